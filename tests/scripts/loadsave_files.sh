#!/bin/bash
# Loading and saving the molecular system with both programs: the Ala3 system
# of the shared data (CHARMM topology, parameters, PSF and CRD) saved as PSF,
# CRD, PDB and MSF, read back (own file, our PSF, our coordinates), the
# X-PLOR form of a PSF saved without force field, the summary variables, and
# the failures that stop a script.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.psf" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }

# a file's text without its "Created date" line
nodate() { grep -v 'Created date:' "$1"; }

cat > save.inp <<EOF
loadrtf file=$A/top_all22_prot.inp
loadprm file=$A/par_all22_prot.inp
loadpsf file=$A/ala_ala_ala.psf fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm
echo natom=\$natom nres=\$nres ncmap=\$ncmap
savepsf out/ala.psf fmt=charmm
savecrd out/ala.crd fmt=chm
savepdb out/ala.pdb
savemsf out/ala.msf
loadmsf out/ala.msf
savemsf again.msf
loadpsf out/ala.psf fmt=chm
loadcrd out/ala.pdb
savepsf again.psf fmt=chm
EOF
printf 'loadmsf out/ala.msf\nsavepsf xplor.psf fmt=chm\n' > xplor.inp
printf 'loadmsf out/ala.msf\nloadpsf typo.psf fmt=charmm\necho after\n' > missing.inp
printf 'loadmsf out/ala.msf\nloadpsf %s/ala_ala_ala.psf fmt=charmm\necho after\n' "$A" > noff.inp
printf 'loadmsf out/ala.msf crdfile=%s/ala_ala_ala.crd\necho after\n' "$A" > crdfmt.inp
printf 'loadmsf out/ala.msf\nsavepsf plain/x.psf fmt=chm\necho after\n' > blocked.inp
printf 'savepdb x.pdb\n' > nothing.inp
echo "a plain file" > plain

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -rf ./*.log* out again.* xplor.psf

    "$prog" $nt save.inp > out.txt 2>&1
    check "$name: loads and saves" [ $? -eq 0 ]
    check "$name: system loaded" has save.log "Loaded MSF file successfully"
    check "$name: coordinates loaded" has save.log " Loaded coordinates file successfully"
    check "$name: summary variables" has save.log "natom=33 nres=3 ncmap=1"
    check "$name: PSF saved" has save.log 'System topology is stored to file "out/ala.psf" successfully'
    check "$name: CRD saved" has save.log 'coordinates are stored to file "out/ala.crd" successfully'
    check "$name: PDB saved" has save.log 'coordinates are stored to file "out/ala.pdb" successfully'
    check "$name: PSF header" has out/ala.psf "PSF EXT CMAP CHEQ"
    check "$name: PSF title count" has out/ala.psf "         4 !NTITLE"
    check "$name: PSF group head" has out/ala.psf "         0         0 !NGRP NST2"
    check "$name: PSF cross-term" has out/ala.psf "         1 !NCRTERM: cross-terms"
    check "$name: CRD count line" has out/ala.crd "        33  EXT"
    check "$name: PDB last atom" has out/ala.pdb "ATOM     33  OT2 ALA     3       9.219   5.692   0.188"
    check "$name: PDB has no END" bash -c "! grep -q '^END' out/ala.pdb"
    check "$name: coordinates by order" has save.log " total 33 of 33 atoms assigned"
    check "$name: own file saves the same again" diff <(nodate out/ala.msf) <(nodate again.msf)
    check "$name: our PSF saves the same again" diff <(nodate out/ala.psf) <(nodate again.psf)
    cp out/ala.msf "ala_$name.msf"

    "$prog" $nt xplor.inp > out.txt 2>&1
    check "$name: PSF without force field" [ $? -eq 0 ]
    check "$name: in the X-PLOR form" has xplor.psf "PSF EXT CMAP CHEQ XPLOR"
    check "$name: with type names" has xplor.psf "ALA      N        NH3"

    "$prog" $nt missing.inp > out.txt 2>&1
    check "$name: missing PSF fails" [ $? -eq 2 ]
    check "$name: missing file named" has missing.log '** no file "typo.psf" found'
    check "$name: the script stops" bash -c "! grep -q '^after' missing.log"

    "$prog" $nt noff.inp > out.txt 2>&1
    check "$name: CHARMM PSF without force field fails" [ $? -eq 2 ]
    check "$name: force field asked for" has noff.log "** no force field loaded"

    "$prog" $nt crdfmt.inp > out.txt 2>&1
    check "$name: coordinate file without format fails" [ $? -eq 2 ]
    check "$name: coordinate format named" has crdfmt.log '** unknown format "" of coordinate file'

    "$prog" $nt blocked.inp > out.txt 2>&1
    check "$name: unwritable PSF fails" [ $? -eq 2 ]
    check "$name: open failure named" has blocked.log '* failed on open file "plain/x.psf" for writing'
    check "$name: no success line" bash -c "! grep -q 'successfully' <(grep -A3 'savepsf plain' blocked.log)"

    "$prog" $nt nothing.inp > out.txt 2>&1
    check "$name: saving nothing fails" [ $? -eq 2 ]
    check "$name: nothing loaded" has nothing.log "MD system is not initiated yet!!"
done
check "both builds save the same system" diff <(nodate ala_tavir_mt.msf) <(nodate ala_tavir.msf)

finish
