#!/bin/bash
# Segment names that differ only by case (PROA and proa) would be one
# segment, names matching without regard to case, so that an edit of one
# reached the other: every file that spells a segment name two ways is
# refused naming both (PSF, MSF, PDB, CRD by loadmsf, CRD and PDB by
# loadcrd), and so are an append and an atom segn that would leave two
# spellings; the same system with two names of other letters loads, and a
# mutation of one residue leaves the other segment's residue of that number.
# Four neon atoms (the neutral "ion" of tests/commands/data), segments
# PROA and PROB (residues 1, 2 each, or 1, 2 and 3, 4), built here; the
# files with proa are those files with PROB spelled proa.  On tavir_mt -nt 2
# and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
I="$TAVIR_SRC/tests/commands/data"
both_programs

ff="loadrtf file=$I/ions.rtf
loadprm file=$I/ions.prm"
# pdb NAME FIRST: the four atoms, PROB numbered from FIRST
pdb() {
    local k=0 r
    for r in "PROA 1" "PROA 2" "PROB $2" "PROB $(($2 + 1))"; do
        printf "ATOM  %5d  NE  NEU X%4d    %8.3f%8.3f%8.3f  1.00  0.00      %-4s\n" $((k + 1)) "${r#* }" \
            "$((3 * k)).0" 0 0 "${r% *}"
        k=$((k + 1))
    done > "$1"
    echo END >> "$1"
}
pdb same.pdb 1
pdb apart.pdb 3
cat > make.inp <<EOF
$ff
loadmsf $WORK/same.pdb fmt=pdb build
savepsf $WORK/same.psf fmt=charmm
savemsf $WORK/same.msf
savecrd $WORK/same.crd fmt=charmm
loadmsf $WORK/apart.pdb fmt=pdb build
savepsf $WORK/apart.psf fmt=charmm
EOF
(timeout 300 "$TAVIR_MT" -nt 2 make.inp > make.txt 2>&1)
check "the two-segment files are written" [ -s same.psf ] && [ -s same.msf ] && [ -s same.crd ] && [ -s apart.psf ]
for f in same.psf same.msf same.crd same.pdb apart.psf; do sed 's/PROB/proa/g' $f > twin.$f; done
# apart.psf with PROA called PROC: its proa joins a system that has PROA
sed 's/PROA/PROC/g; s/PROB/proa/g' apart.psf > other.apart.psf

# case|lines after the force field|the refusal (empty: the script ends well)|what the log holds then
cases=(
    "psf|loadpsf $WORK/twin.same.psf fmt=charmm|** $WORK/twin.same.psf names the segments PROA and proa, which differ only by case|"
    "msf|loadmsf $WORK/twin.same.msf|** $WORK/twin.same.msf names the segments PROA and proa|"
    "pdb|loadmsf $WORK/twin.same.pdb fmt=pdb build|** $WORK/twin.same.pdb names the segments PROA and proa|"
    "crd|loadmsf $WORK/twin.same.crd fmt=chmcrd build|** $WORK/twin.same.crd names the segments PROA and proa|"
    "loadcrd|loadpsf $WORK/same.psf fmt=charmm\nloadcrd $WORK/twin.same.crd fmt=charmm|** $WORK/twin.same.crd names the segments PROA and proa|"
    "loadpdb|loadpsf $WORK/same.psf fmt=charmm\nloadcrd $WORK/twin.same.pdb|** $WORK/twin.same.pdb names the segments PROA and proa|"
    "append|loadpsf $WORK/apart.psf fmt=charmm\nloadpsf $WORK/other.apart.psf fmt=charmm append|** the segment names PROA and proa differ only by case|"
    "segn|loadpsf $WORK/apart.psf fmt=charmm\natom segn select=\"segid PROB\" name=proa|** the segment names PROA and proa differ only by case, and the rename would leave both in the system|"
    "segnall|loadpsf $WORK/apart.psf fmt=charmm\natom segn select=\"segid PROA\" name=proa||segs 2"
    "apart|loadpsf $WORK/apart.psf fmt=charmm||segs 2"
    "mutate|loadpsf $WORK/same.psf fmt=charmm\nloadcrd $WORK/same.crd fmt=charmm\nresidue mutate residue=\"PROA 2\" newresn=CLA\nsavepdb $WORK/m.pdb||segs"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name lines refusal holds <<< "$c"
    printf '%s\n%b\necho segs $nseg\n' "$ff" "$lines" > $name.inp
    for p in "${progs[@]}"; do
        tag=${p%%:*}
        run_build "$tag" $name
        d="$tag-$name"
        if [ -n "$refusal" ]; then
            check "$tag $name: refused" [ "$(cat $d/rc)" != 0 ]
            check "$tag $name: the message names both spellings" has $d/run.log "$refusal"
        else
            check "$tag $name: the script ends well" [ "$(cat $d/rc)" = 0 ]
            check "$tag $name: $holds" has $d/run.log "$holds"
        fi
    done
done
# the mutation reached residue PROA 2 only: PROB 2 is still neon
check "mutate: PROA 2 became chloride, PROB 2 is neon" \
    [ "$(awk '/^ATOM/ {print substr($0,18,4) substr($0,23,4) substr($0,73,4)}' m.pdb | tr -s ' ' | sort | tr '\n' ';')" = "CLA 2PROA;NEU 1PROA;NEU 1PROB;NEU 2PROB;" ]
finish
