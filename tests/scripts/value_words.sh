#!/bin/bash
# Script values and test operands as users write them, on tavir_mt with a
# team of two and on two processes:
#   - words that begin with a digit or a sign, paths, option-like and
#     hyphenated names, lists of numbers and a decimal comma are kept as
#     texts by set lines and bare assignments, the same as the same words
#     given on the command line, and reach the commands that take them as
#     they stand (a segment named 1ABC, a residue range 41:50 of the example
#     water box; a residue 14A of a PSF with insertion codes, renamed into
#     that segment);
#   - strlen counts what a quoted text holds;
#   - a comma in arithmetic, and a test whose side is arithmetic that does
#     not parse (in if and while), fail the line naming the cause, and the
#     script stops there.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
I="$TAVIR_SHARED/data/ins_code_ext_psf"
both_programs

# run TAG NAME ARGS...: NAME.inp in a folder of its own (see run_in_folder)
run() { run_in_folder "$@"; }

{
    cat << 'EOF2'
set d = 5dhfr/run1
f=1a2c/x.pdb
set o = -nobak
h=3-site
e=2*x
set s2 = 1ABC
r=12A
set g2 = 41:50
v=1,0,0
w=-2,5
set l = strlen("abc")
k=0,5
echo WORDS $d $f $o $h $e $s2 $r $g2 $v $w $l $k
if ($s == $s2 && $g == $g2 && $d2 == $d) echo SAME AS THE COMMAND LINE
if ($k == 0) echo CUT AT THE COMMA
if (strlen("$s") == 4) echo FOUR
i=0
while ($i < 3) {
  i++
}
echo LOOP $i
EOF2
    water_box_system
    cat << 'EOF2'
atom segn name=$s select=all
savepdb w.pdb select="segid $s and resid $g"
EOF2
} > words.inp

# name|script lines|the line that fails|what it says
failing=(
    'comma|a=0,5*2|1|** a=0,5*2: 0,5*2 cannot be computed (a comma stands outside the arguments of pow and atan2'
    'pair|a=(1,2)|1|** a=(1,2): (1,2) cannot be computed (a comma stands outside the arguments of pow and atan2'
    'arguments|a=sin(1,2,3)|1|** a=sin(1,2,3): sin(1,2,3) cannot be computed (sin takes one argument); a is left as it was'
    'iftest|x=5\nif ($x < 3+) echo TAKEN|2|** test 5 < 3+: 3+ cannot be computed (an operator of "3+" stands without its operand)'
    'whiletest|i=0\nwhile ($i < 3+) {\n  echo TAKEN\n  i++\n}|2|** test 0 < 3+: 3+ cannot be computed'
)
for c in "${failing[@]}"; do
    IFS='|' read -r name text at want <<< "$c"
    printf "$text\necho after\n" > "$name.inp"
done

if [ -f "$I/1a2c_ins_code.psf" ]; then
    cat > insertion.inp << EOF2
loadrtf $I/top_all36_prot.rtf
loadprm $I/par_all36m_prot.prm
loadpsf $I/1a2c_ins_code.psf fmt=charmm
set s = 1ABC
r=14A
defdomain a select="res PROA \$r"
echo BEFORE \$nasel
atom segn name=\$s select="segid PROA"
defdomain b select="res \$s \$r"
echo AFTER \$nasel
residue patch residue="\$s \$r" presn=LSN
EOF2
else
    echo "SKIP part: the PSF with insertion codes is absent ($I)"
fi

for p in "${progs[@]}"; do
    tag=${p%%:*}
    run "$tag" words s=1ABC g=41:50 d2=5dhfr/run1
    log="$tag-words/run.log"
    check "$tag: words run to the end" [ "$(cat "$tag-words/rc")" = 0 ]
    check "$tag: words kept as typed" has "$log" "WORDS 5dhfr/run1 1a2c/x.pdb -nobak 3-site 2*x 1ABC 12A 41:50 1,0,0 -2,5 3 0,5"
    check "$tag: the command line gives the same" has "$log" "SAME AS THE COMMAND LINE"
    check "$tag: a quoted text's length" has "$log" "FOUR"
    check "$tag: a decimal comma is not cut" bash -c "! grep -q '^CUT AT THE COMMA' $log"
    check "$tag: a loop with a test" has "$log" "LOOP 3"
    check "$tag: segment and range select" has "$log" ' 30 of 648 atoms selected by "segid 1ABC and resid 41:50" written'
    # the segment name of the PDB (columns 73-76) on each of the 10 waters' atoms
    check "$tag: the segment name written" [ "$(awk '/^ATOM/ && substr($0, 73, 4) == "1ABC"' "$tag-words/w.pdb" | wc -l)" = 30 ]

    for c in "${failing[@]}"; do
        IFS='|' read -r name text at want <<< "$c"
        run "$tag" "$name"
        log="$tag-$name/run.log"
        check "$tag: $name fails the run" [ "$(cat "$tag-$name/rc")" = 2 ]
        check "$tag: $name says: $want" has "$log" "$want"
        check "$tag: $name names its line" has "$log" "** failed on line $at in file run.inp"
        check "$tag: $name stops the script" bash -c "! grep -q -e '^after' -e '^TAKEN' $log"
    done

    if [ -f insertion.inp ]; then
        run "$tag" insertion
        log="$tag-insertion/run.log"
        check "$tag: a residue of segment 1ABC patched" has "$log" " patched residue 1ABC 14A LYS with LSN"
        before=$(sed -n 's/^BEFORE //p' "$log")
        check "$tag: residue 14A found under both segment names ($before atoms)" \
            bash -c "[ -n '$before' ] && [ '$before' -gt 0 ] && grep -q '^AFTER $before\$' $log"
    fi
done

finish
