#!/bin/bash
# build unknowncrd on residues that have no template (shared/data/ala_ala_ala
# with its residues renamed XAA in the PSF, the atoms of residue 2 reset):
# every atom is fitted to its placed bond partners, and the total line says
# so (not "according to the internal coordinates statement of topology",
# which has no line for them); the links of the chain, which no patch made,
# get no line about a patch's internal coordinates.  The same residues as
# ALA, whose template has IC lines, are still built from them.  On tavir_mt
# with two threads and on tavir with two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.psf" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
both_programs

sed 's/ ALA / XAA /g' "$A/ala_ala_ala.psf" > "$WORK/xaa.psf"
script() {  # $1: the PSF
    printf 'loadrtf %s\nloadprm %s\nloadpsf %s fmt=charmm\nloadcrd %s fmt=charmm seq\natom resetcrd select="resid 2"\nbuild unknowncrd\ncheckmsf\n' \
        "$A/top_all22_prot.inp" "$A/par_all22_prot.inp" "$1" "$A/ala_ala_ala.crd"
}
script "$WORK/xaa.psf" > xaa.inp
script "$A/ala_ala_ala.psf" > ala.inp

for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" xaa
    run_build "$tag" ala
    check "$tag: built without templates" [ "$(cat $tag-xaa/rc)" = 0 ]
    check "$tag: the total says how" has $tag-xaa/run.log \
        " total 10 atoms of 10 unknown coordinates built from their placed bond partners at the force field's bond lengths and angles (no internal coordinates of the topology place them)"
    check "$tag: no line of a patch that made no link" bash -c "! grep -q 'patch that made it' $tag-xaa/run.log"
    check "$tag: no bad bond" has $tag-xaa/run.log " there are no bad bonds"
    check "$tag: with templates, built from their IC lines" has $tag-ala/run.log \
        " total 10 atoms of 10 unknown coordinates built according to the internal coordinates statement of topology"
done
finish
