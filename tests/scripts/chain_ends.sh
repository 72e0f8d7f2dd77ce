#!/bin/bash
# The ends of chains through edits:
#   - a terminal patch on a residue linked on the side it ends fails and
#     changes nothing: CTER and NTER on the middle alanine of ala_ala_ala,
#     GLYP on it made a glycine;
#   - a residue added after a 3' end fails: 3TER keeps O3' and bonds H3T to
#     it, so the link to the new residue's P would give O3' a third bond (a
#     DNA strand from the CHARMM27 templates of adk, seeded by three atoms);
#   - the file positions a build set aside for the terminal atoms follow
#     the segment through renumbering (resortresid, resid) and renaming
#     (segn): ala_ala_ala's PDB built, renumbered or renamed, then patched
#     NTER and CTER, places HT1-HT3, OT1 and OT2 where the file had them and
#     has the energy of the system built without the edit.
# Both programs, tavir_mt with a team of one.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
K="$TAVIR_SHARED/data/adk"
[ -f "$A/ala_ala_ala.pdb" ] && [ -f "$K/top_all27_prot_na.rtf" ] || {
    echo "SKIP: the shared data these systems come from is absent ($TAVIR_SHARED/data)"
    exit 77
}

run() {  # PROG SCRIPT: the exit status of the run
    timeout 300 "$1" $(team "$1") "$2" > "${2%.inp}.txt" 2>&1
}

ala=$(ala_system)
cat > seed.pdb << 'EOF'
ATOM      1  O5' GUA A   1       0.000   0.000   0.000  1.00  0.00      DNAA
ATOM      2  C5' GUA A   1       1.440   0.000   0.000  1.00  0.00      DNAA
ATOM      3  C4' GUA A   1       1.967   1.411   0.000  1.00  0.00      DNAA
EOF

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")

    # patch, the residue it goes on (after the edit), the line
    while IFS='|' read -r patch edit line; do
        printf '%s\n%s\nbuild unknowncrd\nenergy\nresidue patch residue="AAL 2" presn=%s\nenergy\n' "$ala" "$edit" \
            "$patch" > mid.inp
        # the refusal ends the script: the second energy comes from a run without it
        run "$prog" mid.inp
        check "$name: $patch inside the chain fails the run" [ $? -eq 2 ]
        check "$name: ... saying $line" has mid.log "$line"
        printf '%s\n%s\nbuild unknowncrd\nenergy\nenergy\n' "$ala" "$edit" > same.inp
        run "$prog" same.inp
        grep '^## Potential' mid.log same.log | sed 's/^[^:]*://' | sort -u > potentials.txt
        check "$name: ... and changes nothing" [ "$(wc -l < potentials.txt)" = 1 ]
    done << 'EOF'
CTER||** patch CTER not applied to residue AAL 2 ALA: it ends a chain at atom C, which is bonded to residue AAL 3 ALA (a terminal patch goes on the last residue of a chain)
NTER||** patch NTER not applied to residue AAL 2 ALA: it ends a chain at atom N, which is bonded to residue AAL 1 ALA (a terminal patch goes on the first residue of a chain)
GLYP|residue mutate residue="AAL 2" newresn=GLY|** patch GLYP not applied to residue AAL 2 GLY: it ends a chain at atom N, which is bonded to residue AAL 1 ALA (a terminal patch goes on the first residue of a chain)
EOF

    printf 'loadrtf %s/top_all27_prot_na.rtf\nloadprm %s/par_all27_prot_na.prm\nloadmsf seed.pdb fmt=pdb build\n%s\n%s\n%s\n' \
        "$K" "$K" 'residue add residue="DNAA 2" newresn=CYT' 'segment patch segn=DNAA first=5TER last=3TER' \
        'residue add residue="DNAA 3" newresn=ADE' > strand.inp
    run "$prog" strand.inp
    check "$name: a residue after the 3' end fails the run" [ $? -eq 2 ]
    check "$name: ... naming the atom that ends the chain" has strand.log \
        "** atom O3' of residue DNAA 2 CYT ends its chain: a patch bonded H3T to it"
    check "$name: ... and the residue not added" has strand.log \
        "** residue DNAA 3 ADE not added: a terminal patch ends the chain where it would be linked"

    # edit, the segment after it
    while IFS='|' read -r edit seg; do
        printf 'loadrtf %s/top_all22_prot.inp\nloadprm %s/par_all22_prot.inp\nloadmsf %s/ala_ala_ala.pdb fmt=pdb build\n%s\nsegment patch segn=%s first=NTER last=CTER\nbuild unknowncrd\nenergy\n' \
            "$A" "$A" "$A" "$edit" "$seg" > ends.inp
        run "$prog" ends.inp
        check "$name: built, '$edit', patched" [ $? -eq 0 ]
        check "$name: ... NTER's atoms where the file had them" has ends.log \
            " 3 atoms added by patch NTER take the positions the file gave them"
        check "$name: ... CTER's atoms where the file had them" has ends.log \
            " 2 atoms added by patch CTER take the positions the file gave them"
        check "$name: ... nothing left to build" has ends.log " there are no uninitiated coordinates in the system"
        grep '^## Potential' ends.log >> built.txt
    done << 'EOF'
|AAL
atom resortresid select="segid AAL" istart=11|AAL
atom resid select="resid 3" seq=7|AAL
atom segn select=all name=PEP|PEP
EOF
    check "$name: the four builds have one energy" [ "$(sort -u built.txt | wc -l)-$(wc -l < built.txt)" = 1-4 ]
    rm -f built.txt
done

finish
