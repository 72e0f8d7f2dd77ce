#!/bin/bash
# What a residue carried is applied again by name, from the system's record
# of its patches (or, for a system read from a PSF file, from its atoms):
#   - ins_code_ext_psf (a PSF): its neutral C-terminus (CNEU) mutated ARG to
#     ARG stays CNEU, the net charge -3 stays -3;
#   - the alanine dipeptide capped by two residue patch commands, ACED then
#     CT3 and CT3 then ACED, has the cross term segment patch gives, and
#     made VAL keeps both caps and its cross term (28 atoms, 1 CMAP);
#   - two sugars joined by LB14 (tests/scripts/data/builds): residue 2
#     mutated gets LB14 again, not LK14; made GALA after a build, its O4,
#     HO4 and H4 lose their places and are built on GALA's side;
#   - the record in the MSF file: the sugars saved before their build,
#     read back and built have LB14's geometry and no line; read back from
#     a PSF the build names the link it placed without the patch; a patch
#     record naming a residue the atoms lack fails the load; records edited
#     by hand (an unknown patch, a second link patch of the same atoms, a
#     link of other atoms (1-6) on the 1-4 bond, the residues swapped, a one-residue patch given two residues, a record
#     given twice) fail the load naming the line, or, read before the
#     topology, fail the build that would use them;
#   - aa20_vac with a disulfide (and the PSF's NTER and CTER) rebuilt by
#     build msf keeps its atoms, its SG-SG bond and its energy, from the
#     record and from the atoms of a PSF alike;
#   - a first residue capped (ACP, ACPD, NGNE, ACE) mutated to a kind the
#     cap does not fit gets the end patch of the same atoms that fits it
#     (ACE, ACED, NNEU, ACP), or a line naming the cap's atoms it loses,
#     and no failure line;
#   - a patch that only retypes (BETR, retype_beta.rtf: C1 of a sugar to
#     type CB, turned to beta): applied to a built residue it turns C1's O1
#     and H1 over; read back from a PSF, build msf and a mutation find it by
#     its type and keep it, and the energy; so does build msf for a patch
#     giving the phosphorus after it type P2 (DEOP, written here);
#   - DEOS on an interior residue of an RNA strand and DEOR on one of a DNA
#     strand (they retype the phosphate after them) are accepted; DEOS on
#     the last residue fails naming the atom it lacks.
# tavir_mt with two threads and tavir on two processes, each under timeout.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
P="$TAVIR_SHARED/data/aa20_vac"
I="$TAVIR_SHARED/data/ins_code_ext_psf"
K="$TAVIR_SHARED/data/adk"
F="$DATA/builds"
[ -f "$P/step1_pdbreader.psf" ] && [ -f "$I/1a2c_ins_code.psf" ] && [ -f "$K/top_all27_prot_na.rtf" ] || {
    echo "SKIP: the shared data these systems come from is absent ($TAVIR_SHARED/data)"
    exit 77
}

both_programs

c36="loadrtf $P/top_all36_prot.rtf
loadprm $P/par_all36m_prot.prm"
sugars="loadrtf $F/sugars.rtf
loadprm $F/sugars.prm"
na="loadrtf $K/top_all27_prot_na.rtf
loadrtf $F/deoxy_one.rtf append
loadprm $K/par_all27_prot_na.prm"
cp "$F/sugar_seed.pdb" seed.pdb
cp "$DATA/builds/dip_seed.pdb" dip.pdb
cat > link16.rtf << 'EOF'
* a 1-6 link of the sugars of tests/scripts/data/builds/sugars.rtf
*
PRES L16B      0.000  ! 1-6 link: O6 of residue 1 to C1 of residue 2
GROUP
ATOM 1O6  OR   -0.46
DELETE ATOM 1HO6 2O1 2HO1
BOND 1O6 2C1
END
EOF
cat > rna.pdb << 'EOF'
ATOM      1  O5' ADE A   1       0.000   0.000   0.000  1.00  0.00      NUCA
ATOM      2  C5' ADE A   1       1.440   0.000   0.000  1.00  0.00      NUCA
ATOM      3  C4' ADE A   1       1.967   1.411   0.000  1.00  0.00      NUCA
EOF

# the potential energies a log prints, one a line
pots() { sed -n 's/^## Potential: *\([^ ]*\).*/\1/p' "$1"; }
# vals LOG NAME: the values the log gave the script variable, one a line
vals() { grep -E "var\\$: $2 <-- " "$1" | awk '{print $NF}'; }
# crossterms PSF: the cross-term count of a PSF
crossterms() { awk '/!NCRTERM/ {print $1}' "$1"; }

for p in "${progs[@]}"; do
    name=${p%%:*}
    run=${p#*:}
    go() { $run "$1" > "${1%.inp}.txt" 2>&1 < /dev/null; }

    # ------------------------------------------------ a PSF's neutral C-terminus
    printf 'loadrtf %s\nloadprm %s\nloadpsf %s fmt=charmm\ntell netcharge\n%s\ntell netcharge\n' "$I/top_all36_prot.rtf" \
        "$I/par_all36m_prot.prm" "$I/1a2c_ins_code.psf" 'residue mutate residue="PROA 15" newresn=ARG' > cneu.inp
    go cneu.inp
    check "$name: ins_code_ext_psf PROA 15 made ARG" [ $? -eq 0 ]
    check "$name: ... CNEU again" has cneu.log " PROA 15 ARG, the last residue of its chain as ARG was, patched with CNEU"
    check "$name: ... the net charge -3 before and after ($(vals cneu.log totcharge | tr '\n' ' '))" \
        [ "$(vals cneu.log totcharge | tr '\n' ' ')" = "-3 -3 " ]

    # ------------------------------------------------ the dipeptide's caps
    for order in "ACED CT3" "CT3 ACED"; do
        set -- $order
        printf '%s\nloadmsf dip.pdb fmt=pdb build\n' "$c36" > caps.inp
        printf 'residue patch residue="DIP 1" presn=%s\n' "$1" "$2" >> caps.inp
        printf 'savepsf caps.psf fmt=charmm\nresidue mutate residue="DIP 1" newresn=VAL\ntell natom\necho NATOM $natom\n' \
            >> caps.inp
        echo 'savepsf val.psf fmt=charmm' >> caps.inp
        go caps.inp
        check "$name: $1 then $2 on one ALA, made VAL" [ $? -eq 0 ]
        check "$name: ... the cross term with the second cap" has caps.log \
            " 1 cross terms of the patches added once both were applied"
        check "$name: ... 1 CMAP in the PSF ($(crossterms caps.psf))" [ "$(crossterms caps.psf)" = 1 ]
        check "$name: ... made VAL: both caps again, 28 atoms and 1 CMAP ($(crossterms val.psf))" \
            bash -c "grep -qx 'NATOM 28' caps.log && [ '$(crossterms val.psf)' = 1 ]"
        check "$name: ... $1 kept" has caps.log " patched with $1"
        check "$name: ... $2 kept" has caps.log " patched with $2"
    done

    # ------------------------------------------------ sugars
    link="$sugars
loadmsf seed.pdb fmt=pdb build
residue add residue=\"SUG 2\" newresn=GLCA
residue patch residue=\"SUG 1\" residue2=\"SUG 2\" presn=LB14"
    printf '%s\nbuild unknowncrd\nresidue mutate residue="SUG 2" newresn=GALA\nbuild unknowncrd\ncheckmsf\n' "$link" > gala.inp
    go gala.inp
    check "$name: sugars joined by LB14, residue 2 made GALA after a build" [ $? -eq 0 ]
    check "$name: ... LB14 applied again" has gala.log " SUG 2 GALA: its bond C1-O4 to residue SUG 1 GLCA kept, patch LB14 applied again"
    check "$name: ... glucose's O4 side given up" has gala.log \
        "* SUG 2 GALA: atoms on the other side of their centre than the internal coordinates of GALA put them lose their places: O4 HO4 H4 (build unknowncrd builds them)"
    check "$name: ... and built again" has gala.log " total 3 atoms of 3 unknown coordinates built"
    check "$name: ... checkmsf finds nothing" [ "$(vals gala.log nbadbonds)$(vals gala.log nbadangles)$(vals gala.log nbadcontacts)" = 000 ]

    printf '%s\nsavemsf sug.msf fmt=tavir\nsavepsf sug.psf fmt=charmm\nsavecrd sug.crd fmt=chm\n' "$link" > save.inp
    printf '%s\nloadmsf sug.msf fmt=tavir\nbuild unknowncrd\ncheckmsf\nenergy\n' "$sugars" > frommsf.inp
    printf '%s\nloadmsf sug.psf fmt=charmm\nloadcrd sug.crd fmt=chm\nbuild unknowncrd\n' "$sugars" > frompsf.inp
    printf '%s\nbuild unknowncrd\ncheckmsf\nenergy\n' "$link" > direct.inp
    go save.inp && go frommsf.inp && go frompsf.inp && go direct.inp
    check "$name: the sugars saved before their build, read back and built" [ $? -eq 0 -a -s frommsf.log -a -s frompsf.log ]
    check "$name: ... the MSF holds the record" grep -qx "LB14 SUG 1 GLCA SUG 2 GLCA" sug.msf
    check "$name: ... built from the MSF as built in one run ($(pots frommsf.log) and $(pots direct.log))" \
        [ -n "$(pots direct.log)" -a "$(pots frommsf.log)" = "$(pots direct.log)" ]
    check "$name: ... no line about the link" bash -c "! grep -q 'without the internal coordinates of the patch' frommsf.log"
    check "$name: ... from the PSF the build names the link it placed without LB14" has frompsf.log \
        "* the link SUG 1 GLCA O4 -- SUG 2 GLCA C1 was built without the internal coordinates of the patch that made it"
    sed 's/^LB14 SUG 1 GLCA SUG 2 GLCA$/LB14 SUG 1 GLCA SUG 3 GLCA/' sug.msf > bad.msf
    printf '%s\nloadmsf bad.msf fmt=tavir\n' "$sugars" > bad.inp
    go bad.inp
    check "$name: a patch record naming a residue the atoms lack fails the load" [ $? -eq 2 ]
    check "$name: ... naming the line" bash -c "grep -qF '** MSF file \"bad.msf\" has a bad patch record at line' bad.log"
    # records edited by hand, refused at the load with the topology loaded
    # before (the record is at line $at), and by build unknowncrd when the
    # topology comes after the file (a record given twice needs none: the
    # load refuses it); a line added counts in the [PATCHES] head and on the
    # [END] line
    at=$(grep -nx "LB14 SUG 1 GLCA SUG 2 GLCA" sug.msf | cut -d: -f1)
    more='s/^\(\[PATCHES\] *\)1$/\12/; s/ patches=1 / patches=2 /'
    # a 1-6 link of the same two residues, for a record that names it on
    # their 1-4 bond
    sugars16="$sugars
loadrtf link16.rtf append"
    while IFS='|' read -r what edit line message; do
        sed "$edit" sug.msf > bad.msf
        for order in before after; do
            if [ $order = before ] || [[ $message == *"repeats a record"* ]]; then
                said="** MSF file \"bad.msf\" has a bad patch record at line $line: $message"
            else
                record=${message%%\":*}
                said="** the record of patch $record\", line $line of the MSF file the system was read from: ${message#*\": }"
            fi
            if [ $order = before ]; then
                printf '%s\nloadmsf bad.msf fmt=tavir\nbuild unknowncrd\n' "$sugars16" > bad.inp
            else
                printf 'loadmsf bad.msf fmt=tavir\n%s\nbuild unknowncrd\n' "$sugars16" > bad.inp
            fi
            go bad.inp
            check "$name: $what, topology loaded $order the file: fails" [ $? -eq 2 ]
            check "$name: ... saying so" has bad.log "$said"
            check "$name: ... builds nothing" bash -c "! grep -q 'unknown coordinates built' bad.log"
        done
    done << EOF
an unknown patch|s/^LB14 SUG 1/XXXX SUG 1/|$at|"XXXX SUG 1 GLCA SUG 2 GLCA": no topology loaded holds patch XXXX
a link of other atoms on the 1-4 bond|s/^LB14 SUG 1/L16B SUG 1/|$at|"L16B SUG 1 GLCA SUG 2 GLCA": patch L16B deletes atom HO6 of residue SUG 1 GLCA, which the system holds
a second link patch of the same atoms|s/^\(LB14 SUG 1 GLCA SUG 2 GLCA\)$/\1\nLK14 SUG 1 GLCA SUG 2 GLCA/; $more|$((at + 1))|"LK14 SUG 1 GLCA SUG 2 GLCA": atom O4 of residue SUG 1 is linked by patch LB14 of a record before it already: patch LK14 would link it twice
its residues swapped|s/^LB14 SUG 1 GLCA SUG 2 GLCA$/LB14 SUG 2 GLCA SUG 1 GLCA/|$at|"LB14 SUG 2 GLCA SUG 1 GLCA": patch LB14 deletes atom HO4 of residue SUG 2 GLCA, which the system holds
a patch of one residue given two|s/^LB14 SUG 1/BANO SUG 1/|$at|"BANO SUG 1 GLCA SUG 2 GLCA": patch BANO is applied to one residue, the record names two
a record given twice|s/^\(LB14 SUG 1 GLCA SUG 2 GLCA\)$/\1\n\1/; $more|$((at + 1))|"LB14 SUG 1 GLCA SUG 2 GLCA": it repeats a record before it
EOF

    # ------------------------------------------------ a patch that only retypes
    # BETR (retype_beta.rtf) turns C1 of GLCA over and gives it type CB:
    # applied to a built residue its O1, HO1 and H1 are built again on the
    # beta side (those of a GLCB build); read back from a PSF, build msf and
    # a mutation find it by the type of C1 and keep it
    retype="$sugars
loadrtf $F/retype_beta.rtf append
loadprm $F/retype_beta.prm append"
    printf '%s\nloadmsf seed.pdb fmt=pdb build\nbuild unknowncrd\nresidue patch residue="SUG 1" presn=BETR\n' \
        "$retype" > betr.inp
    printf 'build unknowncrd\nenergy\nsavepsf betr.psf fmt=charmm\nsavecrd betr.crd fmt=chm\nsavepdb betr.pdb\n' >> betr.inp
    sed 's/GLCA/GLCB/' seed.pdb > seedb.pdb
    printf '%s\nloadmsf seedb.pdb fmt=pdb build\nbuild unknowncrd\nsavepdb glcb.pdb\n' "$sugars" > glcb.inp
    printf '%s\nloadmsf betr.psf fmt=charmm\nloadcrd betr.crd fmt=chm\nbuild msf\nenergy\n' "$retype" > betrpsf.inp
    printf 'savepsf rebuilt.psf fmt=charmm\nresidue mutate residue="SUG 1" newresn=GALA\nsavepsf mutated.psf fmt=charmm\n' \
        >> betrpsf.inp
    go betr.inp && go glcb.inp && go betrpsf.inp
    check "$name: BETR on a built GLCA, saved as PSF, read back, build msf, made GALA" [ $? -eq 0 ]
    check "$name: ... the patch turns C1 over" has betr.log \
        "* SUG 1 GLCA: atoms on the other side of their centre than the internal coordinates of GLCA with BETR put them lose their places: O1 HO1 H1 (build unknowncrd builds them)"
    # at1 PDB NAME: the position of atom NAME
    at1() { awk -v n="$2" '/^ATOM/ && $3 == n {print substr($0, 31, 24)}' "$1"; }
    near1() { awk -v a="$(at1 "$1" "$3")" -v b="$(at1 "$2" "$3")" 'BEGIN {split(a, p); split(b, q);
        d = (p[1]-q[1])^2 + (p[2]-q[2])^2 + (p[3]-q[3])^2; exit !(a != "" && d < 0.01^2)}'; }
    check "$name: ... O1 and H1 where a GLCB build puts them ($(at1 betr.pdb O1) / $(at1 glcb.pdb O1))" \
        bash -c "$(declare -f at1 near1); near1 betr.pdb glcb.pdb O1 && near1 betr.pdb glcb.pdb H1"
    check "$name: ... build msf finds BETR by the type of C1" has betrpsf.log \
        " patches applied again, as the atoms of the system show them (it holds no record of them): BETR (SUG 1)"
    check "$name: ... C1 keeps type CB ($(awk '$5 == "C1" {print $6}' rebuilt.psf))" \
        [ "$(awk '$5 == "C1" {print $6}' rebuilt.psf)" = CB ]
    check "$name: ... and the energy ($(pots betr.log) and $(pots betrpsf.log))" \
        [ -n "$(pots betr.log)" -a "$(pots betr.log)" = "$(pots betrpsf.log)" ]
    check "$name: ... made GALA it is patched with BETR again" has betrpsf.log " SUG 1 GALA patched with BETR, as GLCA was with BETR"
    check "$name: ... C1 keeps type CB ($(awk '$5 == "C1" {print $6}' mutated.psf))" \
        [ "$(awk '$5 == "C1" {print $6}' mutated.psf)" = CB ]

    # ------------------------------------------------ a cap that does not fit the new kind
    # a first residue capped, mutated to a kind the cap does not fit: the
    # end patch of the new kind that adds and deletes the same atoms (and
    # has the same cross terms), or a line naming the cap's atoms that are
    # gone; never a "**" line inside the command that succeeds
    for c in "PRO ACP ALA ACE" "PRO ACPD ALA ACED" "GLY NGNE ALA NNEU" "ALA ACE PRO ACP" "GLY NGNE PRO -"; do
        set -- $c
        sed "s/ALA/$1/; s/DIP/PEP/" dip.pdb > cap.pdb
        printf '%s\nloadmsf cap.pdb fmt=pdb build\nresidue add residue="PEP 2" newresn=ALA\n' "$c36" > cap.inp
        printf 'residue add residue="PEP 3" newresn=ALA\nresidue patch residue="PEP 1" presn=%s\nbuild unknowncrd\n' \
            "$2" >> cap.inp
        printf 'residue mutate residue="PEP 1" newresn=%s\nbuild unknowncrd\ncheckmsf\n' "$3" >> cap.inp
        go cap.inp
        check "$name: $1 1 capped with $2, made $3, built" [ $? -eq 0 ]
        check "$name: ... no failure line" [ -z "$(script_part cap.log | grep '^\*\*')" ]
        if [ "$4" = - ]; then
            check "$name: ... the cap's atoms named" has cap.log \
                "* PEP 1 $3 is the first residue of its chain without a terminal patch: $2 of $1 does not apply to it (its atoms HT1 HT2 are gone); patch it with residue patch"
        else
            check "$name: ... capped with $4" has cap.log \
                " PEP 1 $3, the first residue of its chain as $1 was, patched with $4, as $1 was with $2"
        fi
    done

    # ------------------------------------------------ build msf
    printf '%s\nloadpsf %s fmt=charmm\nloadcrd %s fmt=charmm\n%s\n' "$c36" "$P/step1_pdbreader.psf" "$P/step1_pdbreader.crd" \
        'residue mutate residue="PROA 16" newresn=CYS
residue patch residue="PROA 2" residue2="PROA 16" presn=DISU
build unknowncrd
savepsf disu.psf fmt=charmm
savecrd disu.crd fmt=charmm
energy
tell natom
echo NATOM $natom
build msf
tell natom
echo NATOM $natom
energy
savepsf rebuilt.psf fmt=charmm
loadpsf disu.psf fmt=charmm
loadcrd disu.crd fmt=charmm
build msf
tell natom
echo NATOM $natom
energy' > rebuild.inp
    go rebuild.inp
    check "$name: aa20_vac with a disulfide rebuilt, from the record and from a PSF" [ $? -eq 0 ]
    check "$name: ... its 325 atoms kept ($(grep '^NATOM' rebuild.log | tr '\n' ' '))" \
        [ "$(grep -cx 'NATOM 325' rebuild.log)" = 3 ]
    check "$name: ... its energy kept ($(pots rebuild.log | tr '\n' ' '))" \
        [ "$(pots rebuild.log | sort -u | wc -l)" = 1 -a "$(pots rebuild.log | wc -l)" = 3 ]
    check "$name: ... the record's patches named" has rebuild.log \
        " patches applied again, as the system's record holds them: DISU (PROA 2, PROA 16)"
    check "$name: ... the PSF's named" has rebuild.log \
        " patches applied again, as the atoms of the system show them (it holds no record of them): NTER (PROA 1) CTER (PROA 20) DISU (PROA 2, PROA 16)"
    check "$name: ... the SG-SG bond in the rebuilt PSF" "$PYTHON" - rebuilt.psf << 'EOF'
import sys
lines = open(sys.argv[1]).read().split("\n")
n = next(i for i, l in enumerate(lines) if "!NATOM" in l)
sg = {str(i + 1) for i, l in enumerate(lines[n + 1:n + 1 + int(lines[n].split()[0])]) if l.split()[4] == "SG"}
b = next(i for i, l in enumerate(lines) if "!NBOND" in l)
words = " ".join(lines[b + 1:b + 1 + (int(lines[b].split()[0]) + 3) // 4]).split()
sys.exit(0 if any({words[k], words[k + 1]} <= sg for k in range(0, len(words), 2)) else 1)
EOF

    # ------------------------------------------------ deoxy patches of one residue
    printf '%s\nloadmsf rna.pdb fmt=pdb build\n' "$na" > deo.inp
    for k in "2 URA" "3 GUA" "4 CYT"; do set -- $k; echo "residue add residue=\"NUCA $1\" newresn=$2" >> deo.inp; done
    printf 'residue patch residue="NUCA 2" presn=DEOS\ntell netcharge\nresidue patch residue="NUCA 4" presn=DEOS\n' >> deo.inp
    go deo.inp
    rc=$?
    check "$name: DEOS on an interior residue of an RNA strand" has deo.log " patched residue NUCA 2 URA with DEOS"
    check "$name: ... on its last fails" [ $rc -eq 2 ]
    check "$name: ... naming the atom the residue after it would have" has deo.log \
        "** failed to locate atom P of residue NUCA 5, which is absent (named +P in DEOS)"
    sed -i 's/^tell netcharge$/residue patch residue="NUCA 3" presn=DEOR\ntell netcharge/; /NUCA 4" presn=DEOS/d' deo.inp
    go deo.inp
    check "$name: DEOR on an interior residue" [ $? -eq 0 ]
    check "$name: ... accepted" has deo.log " patched residue NUCA 3 GUA with DEOR"

    # a patch that only gives the phosphorus after it a type of its own
    # (P2, written here), through a PSF: build msf finds it by that type
    printf '* gives the phosphorus after a residue type P2 (written for this test)\n*\n' > p2.rtf
    printf 'PRES DEOP 0.000\nGROUP\nATOM +P   P2      1.50\n\nEND\n' >> p2.rtf
    printf '%s\nloadrtf p2.rtf append\nloadmsf rna.pdb fmt=pdb build\n' "$na" > deop.inp
    for k in "2 URA" "3 GUA" "4 CYT"; do set -- $k; echo "residue add residue=\"NUCA $1\" newresn=$2" >> deop.inp; done
    printf 'residue patch residue="NUCA 2" presn=DEOS\nresidue patch residue="NUCA 3" presn=DEOP\n' >> deop.inp
    printf 'savepsf deop.psf fmt=charmm\nrelease msf\nloadmsf deop.psf fmt=charmm\nbuild msf\n' >> deop.inp
    printf 'savepsf deop2.psf fmt=charmm\n' >> deop.inp
    go deop.inp
    check "$name: DEOS and a patch giving +P type P2, through a PSF and build msf" [ $? -eq 0 ]
    check "$name: ... build msf finds both" has deop.log \
        " patches applied again, as the atoms of the system show them (it holds no record of them): DEOS (NUCA 2) DEOP (NUCA 3)"
    ptype() { awk '$2 == "NUCA" && $3 == 4 && $5 == "P" {print $6}' "$1"; }
    # the PSF writes the topology's type numbers: P2 is 183, P 182
    check "$name: ... P of NUCA 4 keeps type P2 ($(ptype deop.psf) / $(ptype deop2.psf))" \
        [ "$(ptype deop.psf)" = 183 -a "$(ptype deop2.psf)" = 183 ]
done

finish
