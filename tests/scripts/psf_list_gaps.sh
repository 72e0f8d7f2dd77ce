#!/bin/bash
# A CHARMM PSF whose angle and dihedral lists do not cover its bonds, as a
# tool that lists only some terms leaves it: shared/data/ala_ala_ala's PSF
# with the angles centred in residue 2 and the dihedrals that end in
# residue 3 left out (data/psf_list_gaps.py).  loadpsf says on one "*" line
# how many atom pairs two and three bonds apart the lists leave out, as an
# independent count over the file's bonds (breadth first, in Python) finds
# them; the exclusions and 1-4 pairs still come from the lists, so the file
# as written by CHARMM and the cut one give other energies, and each keeps
# its own from run to run.  The file as written says nothing.  Both
# programs (tavir_mt -nt 2, mpirun -np 2 tavir).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.psf" ] || { echo "SKIP: shared data absent"; exit 77; }

"$PYTHON" "$DATA/psf_list_gaps.py" "$A/ala_ala_ala.psf" cut.psf > counts.txt
check "the cut file written" [ $? -eq 0 -a -s cut.psf ]
read -r two twoleft three threeleft < counts.txt
check "the cut leaves pairs out ($twoleft two apart, $threeleft three apart)" [ "${twoleft:-0}" -gt 0 -a "${threeleft:-0}" -gt 0 ]
line="* the angles and dihedrals of \"cut.psf\" do not cover its bonds: $twoleft of its $two atom pairs two bonds apart are the ends of no angle and $threeleft of its $three pairs three bonds apart the ends of no dihedral; exclusions and 1-4 pairs come from these lists, so those pairs interact in full"

for psf in "$A/ala_ala_ala.psf" cut.psf; do
    printf 'loadrtf file=%s/top_all22_prot.inp\nloadprm file=%s/par_all22_prot.inp\nloadpsf %s fmt=charmm\nloadcrd %s/ala_ala_ala.crd fmt=charmm\nenergy\n' \
        "$A" "$A" "$psf" "$A" > "$(basename "$psf" .psf).inp"
done
for p in "${progs[@]}"; do
    tag=${p%%:*}
    prog=${p#*:}
    for f in ala_ala_ala cut; do
        rm -f $f.log*
        $prog $f.inp > $f.out 2>&1
        check "$tag $f: loads (status $?)" grep -q '^## Potential' $f.log
    done
    check "$tag: the file as written says nothing" bash -c "! grep -q 'do not cover its bonds' ala_ala_ala.log"
    check "$tag: the cut file's line gives the counts" has cut.log "$line"
    check "$tag: one line" [ "$(grep -c 'do not cover its bonds' cut.log)" -eq 1 ]
    e_full=$(grep '^## Potential' ala_ala_ala.log)
    e_cut=$(grep '^## Potential' cut.log)
    check "$tag: the file as written keeps its reference energy ($e_full)" has ala_ala_ala.log "## Potential: 47.33896"
    check "$tag: the pairs left out interact in full: another energy ($e_cut)" [ "$e_full" != "$e_cut" ]
    [ "$tag" = mt ] && mt_cut=$e_cut
    check "$tag: the cut file's energy is the same on both programs" [ "$e_cut" = "$mt_cut" ]
done
finish
