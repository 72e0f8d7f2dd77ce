#!/bin/bash
# String functions inside arithmetic and as counts, paths from the home
# directory, name=value on the command line, and the number forms of keys,
# on tavir_mt with a team of two and on two processes:
#   - with set f = run1.pdb, strleft($f,strlen($f)-4) strips the extension,
#     counts are computed (strleft("abcd",1+1) is ab, strmid counts from 0),
#     strlen inside arithmetic is a number, in assignments and in tests;
#   - ~/run1/x.pdb is a text; t=time=0.012 on the command line holds
#     time=0.012, as the same line in a script does;
#   - a count that is a word, not whole or out of range, a call inside
#     arithmetic that gives no number, atan2(1), x=-- and an unquoted
#     6-31G* fail their line naming the cause, and the script stops there;
#   - keys given a number in a form no file takes (nbcutoff=0xC,
#     timestep=0x1p-10, nstepmore=0x3, vector=1.5.2,0,0, pos=1-2,0,0,
#     origin=0x10,0,0, nbcutoff=nan) fail the command naming the key,
#     before it acts;
#   - a command-line word =5 is refused with status 1.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
both_programs

# run TAG NAME ARGS...: NAME.inp in a folder of its own (see run_in_folder)
run() { run_in_folder "$@"; }

cat > words.inp << 'EOF2'
set f = run1.pdb
g=strleft($f,strlen($f)-4)
n=strlen($f)-4
m=strmid("abcdef",1+1,2)
l=strleft("abcd",1+1)
e=strmid($f,strlen($f)-3,3)
h=~/run1/x.pdb
u=~
q="6-31G*"
if (strlen("abc")+1 == 4) echo FOUR
if (strleft($f,strlen($f)-4) == run1) echo STEM
echo NAMES $g $n $m $l $e $h $u $t $q
EOF2

# name|script lines (after the water box when the name begins with k_)|the message
failing=(
    'count|x=strleft("abcd",abc)|** x=strleft("abcd",abc): strleft("abcd",abc) cannot be computed (the count of strleft, abc, is no number); x is left as it was'
    'whole|x=strleft(abcd,1.5)|(the count of strleft, 1.5, is 1.5, no whole number)'
    'range|x=strmid(abcdef,-1,2)|(the start of strmid, -1, is -1, out of its range 0 to 2147483647)'
    'nocount|x=strleft(abcd)|(strleft takes a text and a count: strleft(text,n))'
    'iftest|if (strleft(abc,2)+1 == 3) echo TAKEN|** test strleft(abc,2)+1 == 3: strleft(abc,2)+1 cannot be computed (strleft(abc,2) gives "ab", which is no number)'
    'basis|b=6-31G*|; b is left as it was (a text goes in quotes: b="6-31G*")'
    'dashes|x=--|** x=--: -- cannot be computed'
    'atan|y=atan2(1)|** y=atan2(1): atan2(1) cannot be computed (Error #arguments in the atan2 function)'
    'k_nbcutoff|nonbond type=pme nbcutoff=0xC|** nbcutoff=0xC: nbcutoff takes a finite number'
    'k_nan|nonbond type=pme nbcutoff=nan|** nbcutoff=nan: nbcutoff takes a finite number'
    'k_timestep|build core timestep=0x1p-10|** timestep=0x1p-10: timestep takes a finite number'
    'k_nstepmore|build core\nrunmd nstepmore=0x3|** nstepmore=0x3: nstepmore takes a whole number from 0 to 2147483647'
    'k_computed|build core\nn=5\nrunmd nstepmore=2*$n|** nstepmore=2*5: nstepmore takes a whole number from 0 to 2147483647'
    'k_vector|atom translate select=all vector=1.5.2,0,0|** vector=1.5.2,0,0: vector takes three finite numbers'
    'k_pos|atom transto select=all pos=1-2,0,0|** pos=1-2,0,0: pos takes three finite numbers'
    'k_origin|atom rotate select=all angle=90 vector=0,0,1 origin=0x10,0,0|** origin=0x10,0,0: origin takes three finite numbers'
    'k_letters|atom translate select=all vector=1abc,0,0|** vector=1abc,0,0: vector takes three finite numbers'
)
for c in "${failing[@]}"; do
    IFS='|' read -r name text want <<< "$c"
    {
        [ "${name#k_}" != "$name" ] && water_box_system
        printf "$text\necho after\n"
    } > "$name.inp"
done

for p in "${progs[@]}"; do
    tag=${p%%:*}
    run "$tag" words t=time=0.012
    log="$tag-words/run.log"
    check "$tag: words run to the end" [ "$(cat "$tag-words/rc")" = 0 ]
    check "$tag: string functions, paths and the command line" \
        has "$log" "NAMES run1 4 cd ab pdb ~/run1/x.pdb ~ time=0.012 6-31G*"
    check "$tag: strlen inside a test's arithmetic" has "$log" "FOUR"
    check "$tag: strleft with a computed count in a test" has "$log" "STEM"

    for c in "${failing[@]}"; do
        IFS='|' read -r name text want <<< "$c"
        run "$tag" "$name"
        log="$tag-$name/run.log"
        check "$tag: $name fails the run" [ "$(cat "$tag-$name/rc")" = 2 ]
        check "$tag: $name says: $want" has "$log" "$want"
        check "$tag: $name stops the script" bash -c "! grep -q -e '^after' -e '^TAKEN' $log"
    done

    # a command-line word whose name is empty
    run "$tag" words =5
    check "$tag: =5 on the command line is refused" [ "$(cat "$tag-words/rc")" = 1 ]
    check "$tag: =5 named" has "$tag-words/out.txt" "** =5: a name=value word defines a script variable"
done

finish
