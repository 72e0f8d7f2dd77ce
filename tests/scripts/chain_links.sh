#!/bin/bash
# Edits keep the links a chain has, whatever its numbers, and what they can:
#   - a DNA strand built from the CHARMM27 templates of adk (one run saves
#     it; the others load it) numbered against its links (16 down to 12):
#     a residue mutated has the energy of the same mutation on the strand
#     numbered along them, and keeps its deoxy patch (DEO2, or DEO1 for a
#     purine made a pyrimidine); a residue added by number next to an atom
#     linked already, and 3PHO on the end 3TER closed, fail the run naming
#     the atom and the bond already there; build msf fails saying that the
#     strand runs against its numbering;
#   - adk with a gap in its numbers (62 onwards one up): the residue after
#     the gap mutated has the energy of the same mutation without the gap
#     (its peptide bond and cross terms kept);
#   - adk's first residue made ALA, GLY and PRO keeps its backbone: the
#     energy of position restraints on N, CA, C and O is unchanged;
#   - a disulfide of aa20_vac whose one cysteine is mutated: the other is
#     a CYS again (the energy of the same mutations without the disulfide),
#     said on a "*" line;
#   - ala_ala_ala: NTER on a first residue that a mutation patched already
#     is done with one "*" line; a mutated residue keeps its place in the
#     atom order; a restraint that lost its atoms is counted in plain words;
#   - a segment of one ALA capped ACED/CT3 (CHARMM36) gets its cross term.
# tavir_mt with two threads and tavir on two processes, each under timeout.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
K="$TAVIR_SHARED/data/adk"
P="$TAVIR_SHARED/data/aa20_vac"
[ -f "$A/ala_ala_ala.psf" ] && [ -f "$K/adk.psf" ] && [ -f "$P/step1_pdbreader.psf" ] || {
    echo "SKIP: the shared data these systems come from is absent ($TAVIR_SHARED/data)"
    exit 77
}

runs=("tavir_mt -nt 2:timeout 300 $TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir on 2 processes:timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")

na="loadrtf $K/top_all27_prot_na.rtf
loadprm $K/par_all27_prot_na.prm"
adk="$na
loadpsf $K/adk.psf fmt=charmm
loadcrd $K/adk_open.crd fmt=charmm"
ala=$(ala_system)
aa20="loadrtf $P/top_all36_prot.rtf
loadprm $P/par_all36m_prot.prm
loadpsf $P/step1_pdbreader.psf fmt=charmm
loadcrd $P/step1_pdbreader.crd fmt=charmm"

# the strand, saved for the runs below
cat > seed.pdb << 'EOF'
ATOM      1  O5' GUA A   1       0.000   0.000   0.000  1.00  0.00      DNAA
ATOM      2  C5' GUA A   1       1.440   0.000   0.000  1.00  0.00      DNAA
ATOM      3  C4' GUA A   1       1.967   1.411   0.000  1.00  0.00      DNAA
EOF
{
    echo "$na"
    echo "loadmsf seed.pdb fmt=pdb build"
    for r in "2 CYT" "3 ADE" "4 THY" "5 GUA"; do set -- $r; echo "residue add residue=\"DNAA $1\" newresn=$2"; done
    echo "segment patch segn=DNAA first=5TER last=3TER"
    for r in "1 DEO2" "2 DEO1" "3 DEO2" "4 DEO1" "5 DEO2"; do set -- $r; echo "residue patch residue=\"DNAA $1\" presn=$2"; done
    echo "build unknowncrd"
    echo "savepsf dna.psf fmt=charmm"
    echo "savecrd dna.crd fmt=chm"
} > strand.inp
timeout 300 "$TAVIR_MT" -nt 1 strand.inp > strand.txt 2>&1
check "the DNA strand is built and saved" [ $? -eq 0 -a -s dna.psf -a -s dna.crd ]
strand="$na
loadpsf dna.psf fmt=charmm
loadcrd dna.crd fmt=charmm"
# residue k of the strand numbered 17-k: 16 (5') down to 12 (3')
against=$(for k in 1 2 3 4 5; do echo "atom resid select=\"res DNAA $k\" seq=$((100 + k))"; done
    for k in 1 2 3 4 5; do echo "atom resid select=\"res DNAA $((100 + k))\" seq=$((17 - k))"; done)

# the potential energies a log prints, one a line
pots() { sed -n 's/^## Potential: *\([^ ]*\).*/\1/p' "$1"; }
# the restraint energies
rests() { sed -n 's/.*RestraintEe= *\([^ ]*\).*/\1/p' "$1"; }
# the lines a command printed: from its echo to the next command
said() { awk -v c="#Tavir> $2" 'index($0, c) == 1 {on = 1; next} /^#Tavir> / {on = 0} on' "$1"; }

for r in "${runs[@]}"; do
    name=${r%%:*}
    run=${r#*:}
    go() { $run "$1" > "${1%.inp}.txt" 2>&1 < /dev/null; }
    # alike WHAT A B: the scripts A.inp and B.inp run and print one potential energy
    alike() {
        go "$2.inp"
        check "$name: $1 ($2)" [ $? -eq 0 ]
        go "$3.inp"
        check "$name: $1 ($3)" [ $? -eq 0 ]
        check "$name: ... the same energy ($(pots "$2.log") and $(pots "$3.log"))" \
            [ -n "$(pots "$2.log")" -a "$(pots "$2.log")" = "$(pots "$3.log")" ]
    }

    # ------------------------------------------------ a strand against its links
    for m in "3 GUA DEO2" "3 CYT DEO1"; do
        set -- $m
        printf '%s\nresidue mutate residue="DNAA %d" newresn=%s\nbuild unknowncrd\nenergy\n' "$strand" "$1" "$2" > along.inp
        printf '%s\n%s\nresidue mutate residue="DNAA %d" newresn=%s\nbuild unknowncrd\nenergy\n' "$strand" "$against" \
            $((17 - $1)) "$2" > against.inp
        alike "strand residue $1 made $2, numbered along its links and against them" along against
        check "$name: ... deoxy again" has against.log " DNAA $((17 - $1)) $2 patched with $3, as ADE was with DEO2"
    done
    while IFS='|' read -r edit line; do
        printf '%s\n%s\n%s\nenergy\n' "$strand" "$against" "$edit" > refused.inp
        go refused.inp
        check "$name: '$edit' fails the run" [ $? -eq 2 ]
        check "$name: ... saying $line" has refused.log "$line"
        check "$name: ... and goes no further" bash -c "! grep -q '^## Potential' refused.log"
    done << 'EOF'
residue add residue="DNAA 17" newresn=ADE|** atom O3' of residue DNAA 16 GUA is linked to atom P of residue DNAA 15 CYT already
residue add residue="DNAA 11" newresn=ADE|** atom P of residue DNAA 12 GUA is linked to atom O3' of residue DNAA 13 THY already
residue patch residue="DNAA 12" presn=3PHO|** patch 3PHO not applied to residue DNAA 12 GUA: atom O3' of residue DNAA 12 GUA would have 3 bonds, more than its type ON2 has in any residue template (2); it is bonded already to H3T (by a patch)
build msf|** segment DNAA is linked against its numbering: atom O3' of residue DNAA 16 GUA is bonded to atom P of residue DNAA 15 CYT, which its chain takes as the next residue, and a build links residues in ascending number; renumber the segment along its links (atom resid) and build again
EOF

    # ------------------------------------------------ adk with a gap in its numbers
    printf '%s\nresidue mutate residue="4AKE 62" newresn=ASP\nbuild unknowncrd\nenergy\n' "$adk" > nogap.inp
    printf '%s\ni=214\nwhile ($i >= 62) {\n  j=$i+1\n  atom resid select="resid $i" seq=$j\n  i--\n}\n%s\n' "$adk" \
        'residue mutate residue="4AKE 63" newresn=ASP
build unknowncrd
energy' > gap.inp
    alike "adk 62 made ASP, and numbered 63 after a gap" nogap gap

    # ------------------------------------------------ adk's first residue
    for kind in ALA GLY PRO; do
        printf '%s\nrestrain pos group1="name N CA C O .and. resid 1:3" applyto=atom k=5 verbose=off\n%s\n%s\n' "$adk" \
            'atom translate select=all vector=0.3,0.1,0.1
energy' "residue mutate residue=\"4AKE 1\" newresn=$kind
build unknowncrd
energy" > first.inp
        go first.inp
        check "$name: adk 1 made $kind" [ $? -eq 0 ]
        check "$name: ... its backbone restraints hold the same energy ($(rests first.log | tr '\n' ' '))" \
            [ "$(rests first.log | wc -l)" = 2 -a "$(rests first.log | sort -u | wc -l)" = 1 ]
    done

    # ------------------------------------------------ a disulfide
    printf '%s\nresidue mutate residue="PROA 16" newresn=CYS\n%s\nresidue mutate residue="PROA 2" newresn=ALA\nbuild unknowncrd\nenergy\n' \
        "$aa20" 'residue patch residue="PROA 2" residue2="PROA 16" presn=DISU' > disu.inp
    printf '%s\nresidue mutate residue="PROA 16" newresn=CYS\nresidue mutate residue="PROA 2" newresn=ALA\nbuild unknowncrd\nenergy\n' \
        "$aa20" > plain.inp
    alike "a cysteine of a disulfide made ALA, and of none" disu plain
    check "$name: ... says what became of the other" has disu.log \
        "* PROA 2 ALA lacks atoms HG1 SG that patch DISU names: its bond SG-SG to residue PROA 16 CYS is gone, and that residue is as CYS has it again (atoms added: HG1; build unknowncrd places them)"

    # ------------------------------------------------ ala_ala_ala
    printf '%s\n%s\n%s\n%s\n%s\n' "$ala" 'restrain pos group1="atom AAL 2 CB" k=5' \
        'residue mutate residue="AAL 2" newresn=GLY' 'residue mutate residue="AAL 1" newresn=SER' \
        'residue patch residue="AAL 1" presn=NTER
savepsf ala.psf fmt=charmm' > ala.inp
    go ala.inp
    check "$name: NTER on the first residue mutated" [ $? -eq 0 ]
    check "$name: ... done already, one \"*\" line" \
        [ "$(said ala.log 'residue patch residue="AAL 1" presn=NTER' | grep -c '^\*')" = 1 ]
    check "$name: ... that says so" has ala.log "* residue AAL 1 SER carries patch NTER already: nothing to do"
    check "$name: the lost restraint in plain words" has ala.log \
        "* AAL 2 GLY: 1 restraint had a group of atoms all of which GLY lacks, and is gone; declare it again on the new atoms"
    check "$name: ... no count of none" bash -c "! grep -q ' 0 re' ala.log"
    check "$name: mutated residues keep their places in the atom order" \
        bash -c "awk '/NATOM/ {on = 1; next} /NBOND/ {on = 0} on && NF > 3 {print \$3}' ala.psf | sort -nc"

    # ------------------------------------------------ a cap pair on one residue
    printf 'loadrtf %s/top_all36_prot.rtf\nloadprm %s/par_all36m_prot.prm\n' "$P" "$P" > caps.inp
    cat >> caps.inp << 'EOF'
echo "ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00      DIP" > dip.pdb
echo "ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.00  0.00      DIP" >> dip.pdb
echo "ATOM      3  C   ALA A   1       2.009   1.420   0.000  1.00  0.00      DIP" >> dip.pdb
loadmsf dip.pdb fmt=pdb build
segment patch segn=DIP first=ACED last=CT3
build unknowncrd
energy
savepsf dip.psf fmt=charmm
EOF
    go caps.inp
    check "$name: ACED and CT3 on one ALA" [ $? -eq 0 ]
    check "$name: ... with the cross term of ACED" has caps.log " 1 cross terms of the patches added once both were applied"
    check "$name: ... in the PSF" grep -q '^ *1 !NCRTERM' dip.psf
done

finish
