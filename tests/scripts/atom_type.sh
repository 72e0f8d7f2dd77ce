#!/bin/bash
# atom type gives atoms a new force-field type, with the parameters it
# calls for, on Ala3 of the shared data (CHARMM22): CB of residue 2 from
# CT3 to CT2.  The energy after it is that of the same system loaded from
# a PSF whose type column gives that atom CT2 (written here by hand from
# the original: its MASS number 24 becomes 23), and so is the energy of the
# PSF and MSF saved after it, read back; an engine built before asks to be
# built again (energy builds one, runmd refuses); a type the force field
# lacks, or one without the parameters of the atom's terms, is refused and
# changes nothing.  On tavir_mt -nt 2 and tavir on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -d "$A" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
both_programs

# the reference: atom 17 (AAL 2 ALA CB) typed 23 (CT2) in the file
awk '$1 == 17 && $5 == "CB" { sub(/ 24 /, " 23 ") } { print }' "$A/ala_ala_ala.psf" > byhand.psf
check "the hand-typed PSF differs from the original in one line" \
    [ "$(diff "$A/ala_ala_ala.psf" byhand.psf | grep -c '^>')" = 1 ]
ff="loadrtf $A/top_all22_prot.inp
loadprm $A/par_all22_prot.inp"
crd="loadcrd $A/ala_ala_ala.crd fmt=charmm"
cat > retype.inp <<EOF
$ff
loadpsf $A/ala_ala_ala.psf fmt=charmm
$crd
energy
atom type select="resid 2 and name CB" name=CT2
energy
savepsf t.psf fmt=charmm
savemsf t.msf
loadpsf $WORK/byhand.psf fmt=charmm
$crd
energy
loadpsf t.psf fmt=charmm
$crd
energy
loadmsf t.msf
energy
EOF
cat > run.inp <<EOF
$ff
loadpsf $A/ala_ala_ala.psf fmt=charmm
$crd
build core
atom type select="resid 2 and name CB" name=CT2
runmd nstep=1
EOF
for t in XYZ SOD; do
    cat > bad$t.inp <<EOF
$ff
loadpsf $A/ala_ala_ala.psf fmt=charmm
$crd
atom type select="resid 2 and name CB" name=$t
EOF
done
# value LOG K: the potential energy of the K-th energy command (E0, E1,
# EREF, EPSF, EMSF: 1 to 5)
value() { grep '^## Potential: ' "$1" | sed -n "$2p" | awk '{print $3}'; }
for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" retype
    d="$tag-retype"
    check "$tag: the script ends well" [ "$(cat $d/rc)" = 0 ]
    check "$tag: one atom given the type CT2" has $d/run.log " total 1 atoms given the type CT2"
    check "$tag: the engine built before is built again" has $d/run.log \
        "* the MD engine was built before the system was edited or read anew: a new one is built for the system"
    e0=$(value $d/run.log 1) e1=$(value $d/run.log 2) eref=$(value $d/run.log 3)
    check "$tag: the energy changes ($e0 -> $e1)" [ -n "$e1" ] && [ "$e0" != "$e1" ]
    check "$tag: ... to that of the PSF typed by hand ($eref)" [ -n "$eref" ] && [ "$e1" = "$eref" ]
    check "$tag: the saved PSF gives it ($(value $d/run.log 4))" [ "$(value $d/run.log 4)" = "$e1" ]
    check "$tag: the saved MSF gives it ($(value $d/run.log 5))" [ "$(value $d/run.log 5)" = "$e1" ]
    check "$tag: the saved PSF types atom 17 CT2 (23)" [ "$(awk '$1 == 17 && $5 == "CB" {print $6}' $d/t.psf)" = 23 ]
    run_build "$tag" run
    check "$tag: runmd after it asks for a new engine" has $tag-run/run.log \
        "** runmd: the MD engine was built before the system was edited or read anew: rebuild it (build core) first"
    run_build "$tag" badXYZ
    check "$tag: a type not loaded is refused" has $tag-badXYZ/run.log \
        '** atom type: "XYZ" is no atom type of the force field loaded (the MASS lines of its topology): nothing changed'
    run_build "$tag" badSOD
    check "$tag: a type without the parameters of the atom's terms is refused, naming one" \
        has $tag-badSOD/run.log 'no bond type "SOD" -- "CT1" found in FF parameters for atom CB and CA'
    check "$tag: ... and changes nothing" has $tag-badSOD/run.log \
        "** atom type: with the type SOD the system has a term that the parameters loaded do not hold (above): nothing changed"
done
finish
