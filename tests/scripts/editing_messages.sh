#!/bin/bash
# Edits and loads that name what they act on, and refusals that name what
# is wrong and the way out, on the real systems, each case a script whose
# status and lines are checked:
#   - residue IDs with an insertion code in residue= and residue2= (the
#     1a2c fragment of ins_code_ext_psf: residues 1H..1A before 1, 14A..14M
#     after 14): mutate, patch one residue and two, add after the last
#     residue (refused next to its terminal patch; without one, 3A and 3B
#     follow ala_ala_ala's 3 and are built as a chain); a word after the ID (an insertion code written apart, a
#     second number) is refused naming the word, and nothing is edited;
#   - a residue added next to a terminal patch says how to extend a chain,
#     with the patch's name where this run applied it (ala_ala_ala built
#     from its PDB) and without it for a PSF loaded with its patches;
#   - a patch that names atoms of three residues is refused once;
#   - a restraint between a mutated residue and an atom elsewhere, which
#     loses its residue group, is said to have lost that group;
#   - force-field files: a MASS line appended that repeats a loaded type is
#     taken as that type, numbered or MASS -1 (a stream loaded twice), one
#     that differs is refused naming both files and lines; an
#     unknown type of one parameter file is named after its load and not
#     again after later appends;
#   - coordinates matched by name: a PDB that names its waters HOH against
#     the PSF's TIP3 is refused saying that the residue name counts too;
#   - an own-format file with a negative mass is refused naming the atom
#     (a massless atom, mass 0, loads);
#   - a purine made a pyrimidine says that the new base needs a
#     minimization (a DNA strand of the CHARMM27 templates of adk); a base
#     mutated whose phosphate's O1P and O2P have the other hand than the
#     templates' (alike, they give P no hand) keeps them without a word;
#   - a DNA strand written with the PDB's hydrogen names (H2' and H2'' the
#     other way round): renamed in the RNA order, two atoms of a residue
#     share a name and the build is refused naming both; in the DNA order
#     (through a free name) every hydrogen takes its place and the energy
#     is that of the strand loaded under CHARMM's names;
#   - ACED and CT2 on one residue make a cross term the CMAP section has no
#     map for: said once per command, without asking for a CMAP section.
# Each case on tavir_mt with a team of two and on two processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
I="$TAVIR_SHARED/data/ins_code_ext_psf"
T="$TAVIR_SHARED/data/tip3p_box"
K="$TAVIR_SHARED/data/adk"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
for f in "$A/ala_ala_ala.pdb" "$I/1a2c_ins_code.psf" "$T/waterbox-3-site.pdb" "$K/top_all27_prot_na.rtf" \
    "$W/toppar_water_ions.prm"; do
    [ -f "$f" ] || {
        echo "SKIP: the shared data these systems come from is absent ($f)"
        exit 77
    }
done
both_programs

ins="loadrtf $I/top_all36_prot.rtf\nloadprm $I/par_all36m_prot.prm\nloadpsf $I/1a2c_ins_code.psf fmt=charmm"
ala="loadrtf $A/top_all22_prot.inp\nloadprm $A/par_all22_prot.inp"
alapsf="$ala\nloadpsf $A/ala_ala_ala.psf fmt=charmm\nloadcrd $A/ala_ala_ala.crd fmt=charmm"
alabuilt="$ala\nloadmsf $A/ala_ala_ala.pdb fmt=pdb build\nsegment patch segn=AAL first=NTER last=CTER"
dna="loadrtf $K/top_all27_prot_na.rtf\nloadprm $K/par_all27_prot_na.prm\nloadmsf $PWD/seed.pdb fmt=pdb build"
dna+="\nresidue add residue=\"DNAA 2\" newresn=CYT\nsegment patch segn=DNAA first=5TER last=3TER"
dna+="\nresidue patch residue=\"DNAA 1\" presn=DEO2\nresidue patch residue=\"DNAA 2\" presn=DEO1\nbuild unknowncrd"
cp "$DATA/builds/dip_seed.pdb" dip.pdb
cat > seed.pdb << 'EOF'
ATOM      1  O5' GUA A   1       0.000   0.000   0.000  1.00  0.00      DNAA
ATOM      2  C5' GUA A   1       1.440   0.000   0.000  1.00  0.00      DNAA
ATOM      3  C4' GUA A   1       1.967   1.411   0.000  1.00  0.00      DNAA
EOF

# a patch written for three residues: bonds across 1, 2 and 3
cat > three.rtf << 'EOF'
* a patch of three residues
PRES LNK3         0.00
BOND 1C 2N  2C 3N
END
EOF
# MASS lines appended: CHARMM22's H again, alike; and with another mass
grep -m1 '^MASS *1 ' "$A/top_all22_prot.inp" | sed 's/!.*//' > same.rtf
echo "END" >> same.rtf
awk '{ if ($1 == "MASS") $4 = "2.00000"; print }' same.rtf > other.rtf
hline=$(grep -n -m1 '^MASS *1 ' "$A/top_all22_prot.inp" | cut -d: -f1)
# the own-format file of ala_ala_ala with one mass changed
printf "$alapsf\nsavemsf ala.msf\n" > save.inp
timeout 120 "$TAVIR_MT" -nt 2 save.inp > save.txt 2>&1
check "the own-format file of ala_ala_ala" [ -s ala.msf ]
msf_mass() {  # OUT MASS: atom 5 (AAL 1 ALA CA) given that mass, word 12 of its line
    awk -v m="$2" '/^\[ATOMS\]/ { on = 1; print; next } on && ++k == 5 { $12 = m; on = 0 } { print }' ala.msf > "$1"
}
msf_mass minus.msf -1
msf_mass zero.msf 0

# the strand with the phosphate oxygens of residue 2 named the other way
# round: the file's prochiral hand at P, not the templates'
printf "$dna\nsavepdb na.pdb\n" > na.inp
timeout 120 "$TAVIR_MT" -nt 2 na.inp > na.txt 2>&1
awk '/^ATOM/ && substr($0, 23, 4) + 0 == 2 { n = substr($0, 13, 4); if (n == " O1P") n = " O2P"; else if (n == " O2P") n = " O1P"
    $0 = substr($0, 1, 12) n substr($0, 17) } { print }' na.pdb > swapped.pdb
check "the strand with its phosphate oxygens swapped" grep -q "O2P CYT     2" swapped.pdb

badexpr='** bad residue expression "PROA'
extend="to extend a chain, add its residues before patching its end"
# the files the cases read, wherever a case runs
F=$PWD
# name|script lines (\n between)|status|lines that must stand (~ between)|a line that must not
CASES=(
    "code apart from the number|$ins\nresidue mutate residue=\"PROA 1 H\" newresn=ALA|2|$badexpr 1 H\": \"H\" after the residue ID 1 names no residue|Mutated"
    "two numbers|$ins\nresidue mutate residue=\"PROA 14 21\" newresn=ALA|2|$badexpr 14 21\": \"21\" after the residue ID 14 names no residue|Mutated"
    "a word after the number (patch)|$ins\nresidue patch residue=\"PROA 14 xyz\" presn=ASPP|2|$badexpr 14 xyz\": \"xyz\" after the residue ID 14|patched"
    "a second residue with a word more|$ins\nresidue patch residue=\"PROA 1\" residue2=\"PROA 14 B\" presn=DISU|2|** bad residue2 expression \"PROA 14 B\"|patched"
    "no number|$ins\nresidue mutate residue=\"PROA H1\" newresn=ALA|2|$badexpr H1\": \"H1\" is no residue ID|Mutated"
    "1G mutated, 1 kept|$ins\nresidue mutate residue=\"PROA 1G\" newresn=ALA\ndefdomain g select=\"res PROA 1G and resname ALA\"\necho G \$nasel\ndefdomain one select=\"res PROA 1 and resname CYM\"\necho ONE \$nasel|0| Mutated PROA 1G PHE to ALA~G 10~ONE 10|"
    "14A patched|$ins\nresidue patch residue=\"PROA 14A\" presn=LSN|0| patched residue PROA 14A LYS with LSN|"
    "two inserted residues joined|$ins\nresidue mutate residue=\"PROA 14B\" newresn=CYS\nresidue mutate residue=\"PROA 14I\" newresn=CYS\nresidue patch residue=\"PROA 14B\" residue2=\"PROA 14I\" presn=DISU\ndefdomain ss select=\"(res PROA 14B or res PROA 14I) and name SG\"\necho SS \$nasel|0| patched residues PROA 14B CYS, PROA 14I CYS with DISU~SS 2|"
    "inserted residues after the last|$ala\nloadmsf $A/ala_ala_ala.pdb fmt=pdb build\nresidue add residue=\"AAL 3A\" newresn=GLY\nresidue add residue=\"AAL 3B\" newresn=GLY\nsegment patch segn=AAL first=NTER last=CTER\nbuild unknowncrd\ncheckmsf\necho BAD \$nbadbonds \$nbadangles \$nbadcontacts|0|<< patched last residue AAL 3B GLY using CTER~BAD 0 0 0|"
    "an inserted residue that exists|$ins\nresidue add residue=\"PROA 1H\" newresn=ALA|2|** residue PROA 1H already exists|added successfully"
    "an inserted residue after a PSF's end|$ins\nresidue add residue=\"PROA 15A\" newresn=GLY|2|not added: ~missing in residue PROA 15 ARG, whose chain a terminal patch ended there; $extend|added successfully"
    "a residue after CTER of a PSF|$alapsf\nresidue add residue=\"AAL 4\" newresn=ALA|2|** residue AAL 4 ALA not added: ~missing in residue AAL 3 ALA, whose chain a terminal patch ended there; $extend|added successfully"
    "a residue after CTER applied here|$alabuilt\nresidue add residue=\"AAL 4\" newresn=ALA|2|missing in residue AAL 3 ALA, whose chain patch CTER ended there; $extend|added successfully"
    "a patch of three residues|$alapsf\nloadrtf $F/three.rtf append\nresidue patch residue=\"AAL 1\" residue2=\"AAL 2\" presn=LNK3|2|** patch LNK3 joins 3 residues (it names atom 3N): a patch is applied to one residue, or to two with residue2=, no more; nothing changed|failed to locate atom"
    "a restraint to another residue|$alapsf\nrestrain dist group1=\"resid 2 and name CB\" group2=\"resid 3 and name CA\" ref=4 k=5\nresidue mutate residue=\"AAL 2\" newresn=GLY|0|* AAL 2 GLY: 1 restraint had a group of atoms all of which GLY lacks, and is gone|held only"
    "a MASS line alike|$ala\nloadrtf $F/same.rtf append|0|* 1 MASS lines of \"$F/same.rtf\" repeat atom types loaded already (name, mass and element alike): the types loaded serve|already used by"
    "a MASS -1 stream loaded twice|loadrtf $I/top_all36_prot.rtf\nloadrtf $I/toppar_water_ions.str append\nloadrtf $I/toppar_water_ions.str append|0|* 17 MASS lines of \"$I/toppar_water_ions.str\" repeat atom types loaded already (name, mass and element alike): the types loaded serve|Duplicated atom type"
    "a MASS line of another mass|$ala\nloadrtf $F/other.rtf append|2|** atom type H (MASS number 1) is loaded already with mass 1.008 and element H (line $hline of \"$A/top_all22_prot.inp\"); line 1 of \"$F/other.rtf\" gives it mass 2 and element H: a type appended again must be the one loaded|already used by"
    "waters named HOH|loadrtf $W/toppar_water_ions.rtf\nloadprm $W/toppar_water_ions.prm\nloadpsf $T/waterbox-3-site-tip3p.psf fmt=charmm\nloadcrd $T/waterbox-3-site.pdb fmt=pdb|2|(a match needs segment, residue id, residue name and atom name): no coordinates assigned (loadcrd ... seq assigns them by order)|"
    "a negative mass|$ala\nloadmsf $F/minus.msf|2|** MSF file \"$F/minus.msf\" gives atom 5 (AAL 1 ALA CA) mass -1 at line |Loaded MSF"
    "a massless atom|$ala\nloadmsf $F/zero.msf\ntell msfinfo\necho N \$natom|0|Loaded MSF file successfully~N 33|"
    "a purine made a pyrimidine|$dna\nresidue mutate residue=\"DNAA 1\" newresn=CYT|0|* DNAA 1 CYT: the new base hangs on N1 where GUA had N9; build unknowncrd places it by the template's torsions whatever the sugar's pucker, so minimize the residue before dynamics|"
    "a pyrimidine made a pyrimidine|$dna\nresidue mutate residue=\"DNAA 2\" newresn=THY|0| Mutated DNAA 2 CYT to THY|the new base hangs"
    "a base mutated beside phosphate oxygens of the other hand|$dna\nloadcrd $F/swapped.pdb fmt=pdb\nresidue mutate residue=\"DNAA 2\" newresn=THY|0| Mutated DNAA 2 CYT to THY|other side of their centre"
)

for p in "${progs[@]}"; do
    tag=${p%%:*}
    k=0
    for c in "${CASES[@]}"; do
        IFS='|' read -r what lines status musts mustnot <<< "$c"
        k=$((k + 1))
        printf "$lines\necho after\n" > "case$k.inp"
        run_build "$tag" "case$k"
        rc=$(cat "$tag-case$k/rc")
        log="$tag-case$k/run.log"
        check "$tag $what: status $status (got $rc)" [ "$rc" -eq "$status" ]
        IFS='~' read -ra lines_ <<< "$musts"
        for l in "${lines_[@]}"; do
            check "$tag $what: says \"$l\"" has "$log" "$l"
        done
        [ -z "$mustnot" ] || check "$tag $what: no \"$mustnot\"" bash -c "! grep -qF -- '$mustnot' '$log'"
        [ "$status" -eq 0 ] || check "$tag $what: the script stops" bash -c "! grep -q '^after' '$log'"
    done

    # ---------------------------------- unknown types, named after one load
    # the ions' parameters without their topology: OX and the others are
    # unknown after their file, and named no more after two appends
    printf "$ala\nloadprm $W/toppar_water_ions.prm append\nloadprm $A/par_all22_prot.inp append\nloadprm $W/toppar_water_ions.prm append\n" \
        > unknown.inp
    run_build "$tag" unknown
    log="$tag-unknown/run.log"
    check "$tag unknown types: the loads run" [ "$(cat "$tag-unknown/rc")" -eq 0 ]
    check "$tag unknown types: OX named once ($(grep -c 'Unknown type name OX ' "$log"))" \
        [ "$(grep -c 'Unknown type name OX ' "$log")" -eq 1 ]
    check "$tag unknown types: their entries counted once" \
        [ "$(grep -c 'parameter entries name atom types that are not loaded' "$log")" -eq 1 ]

    # ---------------------------------- a DNA strand under the PDB's names
    # strand.pdb: three nucleotides built from the templates, CHARMM's names;
    # pdbnames.pdb: the same with H2' and H2'' named as PDB files name them
    patch='segment patch segn=DNAA first=5TER last=3TER\nresidue patch residue="DNAA 1" presn=DEO2'
    patch+='\nresidue patch residue="DNAA 2" presn=DEO1\nresidue patch residue="DNAA 3" presn=DEO2'
    ff="loadrtf $K/top_all27_prot_na.rtf\nloadprm $K/par_all27_prot_na.prm"
    printf "$ff\nloadmsf $F/seed.pdb fmt=pdb build\nresidue add residue=\"DNAA 2\" newresn=CYT\n%s\n" \
        'residue add residue="DNAA 3" newresn=ADE' > strand.inp
    printf "$patch\nbuild unknowncrd\nsavepdb $F/strand.pdb\n" >> strand.inp
    run_build "$tag" strand
    awk '/^ATOM/ { n = substr($0, 13, 4); if (n == " H2'"'"'") n = "H2'"''"'"; else if (n == "H2'"''"'") n = " H2'"'"'"
        $0 = substr($0, 1, 12) n substr($0, 17) } { print }' strand.pdb > pdbnames.pdb
    check "$tag DNA: the strand, and under the PDB's names" \
        [ "$(grep -c "^ATOM.* H2' " pdbnames.pdb)" -eq 3 -a "$(cmp -s strand.pdb pdbnames.pdb; echo $?)" -eq 1 ]
    rename="loadmsf $F/pdbnames.pdb fmt=pdb nobuild"
    printf "$ff\n$rename\n%s\n%s\nbuild msf\n" 'atom atomname select="name H2'"'"'" name=H2'"''" \
        'atom atomname select="name HO2'"'"'" name=H2'"'" > rna.inp
    run_build "$tag" rna
    check "$tag DNA in the RNA order: refused" [ "$(cat "$tag-rna/rc")" -eq 2 ]
    check "$tag DNA in the RNA order: naming residue and atom" has "$tag-rna/run.log" \
        "** residue DNAA 1 GUA holds atom H2'' twice (atoms 26 and 27 of the file) without an alternate location to tell them apart"
    printf "$ff\n$rename\n%s\n%s\n%s\nbuild msf\n$patch\nsavepdb $F/renamed.pdb\nenergy\n" \
        'atom atomname select="name H2'"''"'" name=H2X' 'atom atomname select="name H2'"'"'" name=H2'"''" \
        'atom atomname select="name H2X" name=H2'"'" > dna.inp
    printf "$ff\nloadmsf $F/strand.pdb fmt=pdb build\n$patch\nenergy\n" > charmm.inp
    run_build "$tag" dna
    run_build "$tag" charmm
    check "$tag DNA in the DNA order: built" [ "$(cat "$tag-dna/rc")" -eq 0 -a "$(cat "$tag-charmm/rc")" -eq 0 ]
    e1=$(grep '^## Potential' "$tag-dna/run.log") e2=$(grep '^## Potential' "$tag-charmm/run.log")
    check "$tag DNA in the DNA order: the energy under CHARMM's names ($e1, $e2)" [ -n "$e1" -a "$e1" = "$e2" ]
    pos() { grep "^ATOM.* H2'" "$1" | awk '{ print substr($0, 13, 4), substr($0, 31, 24) }'; }
    check "$tag DNA in the DNA order: H2' and H2'' where CHARMM's names had them" \
        [ -n "$(pos strand.pdb)" -a "$(pos renamed.pdb)" = "$(pos strand.pdb)" ]

    # ---------------------------------- caps whose cross term has no map
    printf "loadrtf $I/top_all36_prot.rtf\nloadprm $I/par_all36m_prot.prm\nloadmsf $F/dip.pdb fmt=pdb build\n" > caps.inp
    printf "segment patch segn=DIP first=ACED last=CT2\nbuild unknowncrd\ncheckmsf\nenergy\n" >> caps.inp
    run_build "$tag" caps
    log="$tag-caps/run.log"
    check "$tag ACED/CT2: the engine is refused" [ "$(cat "$tag-caps/rc")" -eq 2 ]
    check "$tag ACED/CT2: the map missing said once by checkmsf and once by energy" \
        [ "$(grep -c '^\* the parameter files loaded hold CMAP maps, but none for the atom types of these cross terms' "$log")" -eq 2 ]
    check "$tag ACED/CT2: no call for a CMAP section loaded" bash -c "! grep -q 'load the parameter file with the CMAP section' '$log'"
done
finish
