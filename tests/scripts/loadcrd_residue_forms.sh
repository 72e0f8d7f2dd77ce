#!/bin/bash
# Coordinates of one form of a residue loaded onto a system of another:
# a PSF of AAL with HSE at residue 2 and a PDB with HSD there (same atom
# count, HD1 of the file in the place of CG of the system).  The load by
# name is refused, saying the residue names differ and the way on (rename
# the file's residues, loadcrd ... byres, build unknowncrd); loadcrd ... seq
# assigns by order as asked, counting on its "*" line the atoms that differ
# in atom name (and so take another atom's position, which checkmsf finds
# as bad bonds); the way on gives a structure without bad bonds.  Fixture:
# the residues built from the templates of shared/data/ala_ala_ala on the
# backbone of its PDB file.  On tavir_mt with two threads and on tavir with
# two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.pdb" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
both_programs
H=$WORK

ff="loadrtf $A/top_all22_prot.inp
loadprm $A/par_all22_prot.inp"
# the seed: residue 2 as HIS of the given form, its backbone only
for form in HSD HSE; do
    awk -v f=$form '/ALA A   2/ { if ($3 ~ /^(CB|HB)/) next; sub(/ALA/, f) } { print }' "$A/ala_ala_ala.pdb" > $form.seed.pdb
    cat > make$form.inp <<EOF
$ff
loadmsf $H/$form.seed.pdb fmt=pdb build
segment patch segn=AAL first=NTER last=CTER
build unknowncrd
savepdb $H/$form.pdb
savepsf $H/$form.psf fmt=charmm
EOF
done
printf '%s\nloadpsf %s/HSE.psf fmt=charmm\nloadcrd %s/HSD.pdb\n' "$ff" "$H" "$H" > byname.inp
printf '%s\nloadpsf %s/HSE.psf fmt=charmm\nloadcrd %s/HSD.pdb seq\ncheckmsf\n' "$ff" "$H" "$H" > seq.inp
printf '%s\nloadpsf %s/HSE.psf fmt=charmm\nloadcrd %s/renamed.pdb byres\nbuild unknowncrd\ncheckmsf\n' "$ff" "$H" "$H" > way.inp

for p in "${progs[@]}"; do
    tag=${p%%:*}
    rm -f HSD.pdb HSE.pdb HSE.psf
    for form in HSD HSE; do run_build "$tag" make$form; done
    check "$tag: the two forms built" [ "$(cat $tag-makeHSD/rc)$(cat $tag-makeHSE/rc)" = 00 ]
    sed 's/HSD/HSE/' HSD.pdb > renamed.pdb
    for n in byname seq way; do run_build "$tag" $n; done
    check "$tag by name: refused (status 2)" [ "$(cat $tag-byname/rc)" = 2 ]
    check "$tag by name: the residue names and the way on" has $tag-byname/run.log \
        "no coordinates assigned (loadcrd ... seq assigns them by order); 17 of them differ in residue name (first: AAL 2 HSE, file: AAL 2 HSD): seq is right only where the file holds the system's atoms in their order under other names (HOH with O for TIP3 with OH2); for residues of another form (HSD for HSE) rename the file's residues to the system's, load it with loadcrd ... byres and place the atoms it leaves without coordinates with build unknowncrd"
    check "$tag seq: assigned as asked" [ "$(cat $tag-seq/rc)" = 0 ]
    check "$tag seq: the atoms of another name counted, with the first" has $tag-seq/run.log \
        "* 17 atoms differ in residue or atom name from the coordinate file's atom in their place (first: atom 13 AAL      2 HSE N, file: AAL      2 HSD N), 5 of them in atom name, each taking the position of the file's atom of another name (first: atom 21 AAL      2 HSE CG, file: AAL      2 HSD HD1); coordinates assigned by order, as asked"
    check "$tag seq: the structure has bad bonds" has $tag-seq/run.log " number of bad bonds:"
    check "$tag way on: runs" [ "$(cat $tag-way/rc)" = 0 ]
    check "$tag way on: HE2 alone left to build" has $tag-way/run.log " total 39 of 40 atoms assigned"
    check "$tag way on: no bad bonds" has $tag-way/run.log " there are no bad bonds"
done
finish
