#!/bin/bash
# A position a file gives by atom name goes to the atom the file meant:
#   - residue 1 of aa20_vac's PDB (an ALA with the HT1-HT3 of NTER on its N)
#     alone in a segment, capped ACED and CT3: CT3's methyl hydrogens, of
#     the same names, do not take the NTER hydrogens' places ("*" line
#     naming them), build unknowncrd builds them, every bond near its
#     length; with NTER the same hydrogens take the file's places;
#   - that capped residue saved as PDB and built again from it: every cap
#     atom takes the file's place (nothing left to build);
#   - loadcrd of residue 1's PDB by name onto the capped residue: the same
#     three hydrogens left out, keeping the positions they had (the next
#     energy needs no build), the other atoms placed;
#   - the shared systems loaded by name (byres) keep every position:
#     ala3_solv, dhfr, adk, aa20_vac (PDB and CRD) and chl1, and aa20_vac's
#     PDB built from the templates with NTER and CTER.
# tavir_mt with two threads and tavir on two processes, each under timeout.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data"
P="$D/aa20_vac"
for f in "$P/step1_pdbreader.pdb" "$D/ala3_solv/ala3_solv.crd" "$D/dhfr_jac_charmm22/source/5dhfr_cube.pdb" \
    "$D/adk/adk_open.crd" "$D/chl1/chl1.crd"; do
    [ -f "$f" ] || {
        echo "SKIP: the shared data these systems come from is absent ($D)"
        exit 77
    }
done

runs=("tavir_mt -nt 2:timeout 300 $TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir on 2 processes:timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")

prot="loadrtf $P/top_all36_prot.rtf
loadprm $P/par_all36m_prot.prm"
# residue 1 of aa20_vac alone, in its own segment
awk '/^ATOM/ && substr($0, 23, 4) + 0 == 1' "$P/step1_pdbreader.pdb" | sed 's/PROA$/ALA1/' > one.pdb
echo END >> one.pdb
check "residue 1 of aa20_vac holds the NTER hydrogens" [ "$(grep -c ' HT[123] ALA' one.pdb)" = 3 ]

# the line of the log that begins with the words given
said() { grep -F -- "$2" "$1" | head -1; }
# the bond energy an energy command printed
bond() { sed -n 's/^ *Bond= *\([^ ]*\).*/\1/p' "$1" | head -1; }
STRAY="do not take the positions the file gives atoms of their names"

for r in "${runs[@]}"; do
    name=${r%%:*}
    run=${r#*:}
    go() { $run "$1" > /dev/null 2>&1; }

    # --------------------------------------------- CT3's methyl, not NTER's
    {
        echo "$prot"
        echo "loadmsf one.pdb fmt=pdb build"
        echo "segment patch segn=ALA1 first=ACED last=CT3"
        echo "build unknowncrd"
        echo "checkmsf"
        echo "energy"
        echo "savepdb capped.pdb"
        echo "loadcrd one.pdb byres"
        echo "savepdb reloaded.pdb"
        echo "build unknowncrd"
        echo "checkmsf"
        echo "energy"
    } > caps.inp
    go caps.inp
    check "$name: ACED and CT3 on residue 1 of a PDB that holds NTER's hydrogens" [ $? -eq 0 ]
    check "$name: ... CT3's HT1-HT3 do not take them, said on a \"*\" line" has caps.log \
        "* patch CT3 on residue ALA1 1 ALA: 3 atoms $STRAY, which lie more than 2.5 times a bond's length from every atom bonded to them that has a position, or no atom bonded to them has a position (the file's atoms of those names are other atoms): ALA1 1 ALA HT1, ALA1 1 ALA HT2, ALA1 1 ALA HT3 (build unknowncrd builds them)"
    check "$name: ... no atom of CT3 takes a place of the file" bash -c "! grep -q 'added by patch CT3 take the positions' caps.log"
    check "$name: ... every bond near its length" [ "$(grep -c 'there are no bad bonds' caps.log)" = 2 ]
    b=$(bond caps.log)
    check "$name: ... the bond energy of a built residue ($b kcal/mol)" awk -v b="$b" 'BEGIN { exit !(b != "" && b < 5) }'
    check "$name: loadcrd by name onto the capped residue leaves the three out" has caps.log \
        "* loadcrd one.pdb: 3 atoms $STRAY, which lie more than 2.5 times a bond's length from every atom bonded to them that has a position (the file's atoms of those names are other atoms): ALA1 1 ALA HT1, ALA1 1 ALA HT2, ALA1 1 ALA HT3 (they keep the positions they had)"
    check "$name: ... and places the others" has caps.log " total 9 of 22 atoms assigned"
    check "$name: ... the three keep the positions they had" \
        [ -n "$(grep ' HT[123] ' capped.pdb)" ] && [ "$(grep ' HT[123] ' capped.pdb)" = "$(grep ' HT[123] ' reloaded.pdb)" ]
    check "$name: ... nothing is left to build" [ "$(grep -c 'there are no uninitiated coordinates' caps.log)" = 1 ]
    check "$name: ... and the energy after it is computed" [ "$(grep -c '^## Potential: ' caps.log)" = 2 ]

    # ------------------------------------------ the file's own atoms, kept
    {
        echo "$prot"
        echo "loadmsf one.pdb fmt=pdb build"
        echo "segment patch segn=ALA1 first=NTER"
        echo "build unknowncrd"
        echo "release msf"
        echo "loadmsf capped.pdb fmt=pdb build"
        echo "segment patch segn=ALA1 first=ACED last=CT3"
        echo "build unknowncrd"
    } > own.inp
    go own.inp
    check "$name: NTER on residue 1, and the capped residue built from its PDB" [ $? -eq 0 ]
    check "$name: ... NTER's hydrogens take the file's places" has own.log \
        " 3 atoms added by patch NTER take the positions the file gave them"
    check "$name: ... every cap atom takes the file's place" has own.log \
        " 6 atoms added by patch CT3 take the positions the file gave them"
    check "$name: ... none left out" bash -c "! grep -q '$STRAY' own.log"
    check "$name: ... nothing left to build" [ "$(grep -c 'there are no uninitiated coordinates' own.log)" = 2 ]

    # ------------------------------------------------ the shared systems
    # NAME FORCE-FIELD-LINES PSF COORDINATES FORMAT
    shared() {
        printf '%s\nloadpsf %s fmt=charmm\nloadcrd %s fmt=%s byres\nbuild unknowncrd\n' "$2" "$3" "$4" "$5" > "$1.inp"
        go "$1.inp"
        check "$name: $1 loaded by name" [ $? -eq 0 ]
        check "$name: ... every position kept" bash -c "! grep -q '$STRAY' $1.log"
        check "$name: ... every atom placed" has "$1.log" " there are no uninitiated coordinates in the system"
    }
    shared aa20_pdb "$prot" "$P/step1_pdbreader.psf" "$P/step1_pdbreader.pdb" pdb
    shared aa20_crd "$prot" "$P/step1_pdbreader.psf" "$P/step1_pdbreader.crd" charmm
    A="$D/ala3_solv"
    shared ala3_solv "loadrtf $A/top_all36_prot.rtf
loadrtf $A/from-stream/toppar_water_ions.rtf append
loadprm $A/par_all36_prot.prm
loadprm $A/from-stream/toppar_water_ions.prm append" "$A/ala3_solv.psf" "$A/ala3_solv.crd" charmm
    shared adk "loadrtf $D/adk/top_all27_prot_na.rtf
loadprm $D/adk/par_all27_prot_na.prm" "$D/adk/adk.psf" "$D/adk/adk_open.crd" charmm
    H="$D/dhfr_jac_charmm22/source"
    shared dhfr "loadrtf $H/top_all22_prot.inp
loadprm $H/par_all22_prot.inp" "$H/5dhfr_cube.psf" "$H/5dhfr_cube.pdb" pdb
    C="$D/chl1"
    # the MASS lines of chl1's types stand in its parameter files
    shared chl1 "loadrtf $C/par_all36_lipid.prm
loadrtf $C/par_all36_cgenff.prm append
loadrtf $C/from-stream/toppar_all36_lipid_cholesterol.rtf append
loadprm $C/par_all36_lipid.prm
loadprm $C/par_all36_cgenff.prm append
loadprm $C/from-stream/toppar_all36_lipid_cholesterol.prm append" "$C/chl1.psf" "$C/chl1.crd" charmm
    printf '%s\nloadmsf %s fmt=pdb build\nsegment patch segn=PROA first=NTER last=CTER\nbuild unknowncrd\n' \
        "$prot" "$P/step1_pdbreader.pdb" > aa20_build.inp
    go aa20_build.inp
    check "$name: aa20_vac's PDB built from the templates" [ $? -eq 0 ]
    check "$name: ... NTER's and CTER's atoms at the file's places" bash -c \
        "grep -q ' 3 atoms added by patch NTER take the positions the file gave them' aa20_build.log &&
         grep -q ' 2 atoms added by patch CTER take the positions the file gave them' aa20_build.log"
    check "$name: ... every atom placed" has aa20_build.log " there are no uninitiated coordinates in the system"
done

finish
