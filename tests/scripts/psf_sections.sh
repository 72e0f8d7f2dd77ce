#!/bin/bash
# CHARMM PSF files as other writers write them, and as they get damaged,
# with both programs (tavir_mt -nt 2, mpirun -np 2 tavir).  Each case is
# shared/data/ala_ala_ala/ala_ala_ala.psf (or its X-PLOR form) with one
# edit, loaded with the system's CRD and its energy evaluated:
#   - section heads of two or four words, or with the label joined to its
#     colon, read the whole system: the energy of the unedited file;
#   - a file cut before its impropers, right after its atoms, or before the
#     cross terms its header announces; a bond atom "3a"; a blank inside a
#     mass; two atom lines swapped, an atom numbered 106; a donor count -1,
#     an exclusion count 1e12; lone pairs: each refused with status 2 and
#     its "**" line, and the script stops;
#   - a file that names no cross terms in its header and ends after its
#     groups (as some writers leave it) loads.
# An atom whose move flag is neither 0 nor 1 (a lone pair's -1 in a saved
# MSF) builds no engine, so savesetup never writes a flag that loadsetup
# refuses.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.psf" ] && [ -f "$A/ala_ala_ala.xpsf" ] || { echo "SKIP: shared data absent"; exit 77; }
P="$A/ala_ala_ala.psf"

ff="loadrtf file=$A/top_all22_prot.inp\nloadprm file=$A/par_all22_prot.inp"
# the energy of the unedited file (its reference, 47.338969 kcal/mol)
E="E 47.33896"

# ------------------------------------------------------------ the files
sed 's/!NBOND: bonds/!NBOND/' "$P" > h_bond2.psf
sed 's/!NBOND: bonds/!NBOND: the bonds/' "$P" > h_bond4.psf
sed 's/!NBOND: bonds/!NBOND:bonds/' "$P" > h_joined.psf
sed 's/!NATOM/!NATOM atoms/; s/!NPHI: dihedrals/!NPHI/; s/!NCRTERM: cross-terms/!NCRTERM/' "$P" > h_more.psf
cut_before() { awk -v h="$2" 'index($0, h) { exit } { print }' "$P" > "$1"; }
cut_before cut_impr.psf '!NIMPHI'
cut_before cut_atoms.psf '!NBOND'
cut_before cut_cmap.psf '!NCRTERM'
# no CMAP in the header, the file ends after its groups: no CMAP term
cut_before stop_grp.psf '!MOLNT'
sed -i '1s/PSF CMAP CHEQ/PSF CHEQ/' stop_grp.psf
awk '/!NBOND/ { b = NR } b && NR == b + 1 { $0 = "      3a" substr($0, 9) } { print }' "$P" > bond_3a.psf
# the X-PLOR form, atom 4's mass 1.00800 written "1. 5"
awk '/!NATOM/ { a = NR } a && NR == a + 4 { sub(/ 1\.00800 /, " 1. 5    ") } { print }' "$A/ala_ala_ala.xpsf" > mass_blank.psf
awk '/!NATOM/ { a = NR } a && NR == a + 2 { l2 = $0; next } a && NR == a + 3 { print; print l2; next } { print }' "$P" > swapped.psf
awk '/!NATOM/ { a = NR } a && NR == a + 6 { $0 = "     106" substr($0, 9) } { print }' "$P" > num106.psf
sed 's/^       5 !NDON/      -1 !NDON/' "$P" > don_neg.psf
sed 's/^       0 !NNB/1000000000000 !NNB/' "$P" > nnb_huge.psf
sed 's/^       0       0 !NUMLP NUMLPH/       1       3 !NUMLP NUMLPH/' "$P" > lonepair.psf
for f in h_bond2 h_bond4 h_joined h_more bond_3a mass_blank swapped num106 don_neg nnb_huge lonepair; do
    check "the file $f.psf is edited" bash -c "! cmp -s $f.psf $P && ! cmp -s $f.psf $A/ala_ala_ala.xpsf"
done

# name|file|status|message
CASES=(
    "bond head of two words|h_bond2.psf|0|$E"
    "bond head of four words|h_bond4.psf|0|$E"
    "bond label joined to its colon|h_joined.psf|0|$E"
    "atom head of three words, dihedral and cross-term heads of two|h_more.psf|0|$E"
    "cut before the impropers|cut_impr.psf|2|** Charmm PSF file \"cut_impr.psf\" lacks its impropers (no !NIMPHI section; the file ends at line 111)"
    "cut right after the atoms|cut_atoms.psf|2|** Charmm PSF file \"cut_atoms.psf\" lacks its bonds (no !NBOND section; the file ends at line 41)"
    "cut before the cross terms|cut_cmap.psf|2|** Charmm PSF file \"cut_cmap.psf\" lacks its cross terms (no !NCRTERM section, though its header line says CMAP; the file ends at line 145)"
    "no cross terms announced, ends after the groups|stop_grp.psf|0|E 47.86289"
    "bond atom 3a|bond_3a.psf|2|Error on Charmm PSF format @ BOND in line 43 of \"bond_3a.psf\""
    "a blank inside a mass|mass_blank.psf|2|Wrong Charmm PSF format @ ATOM"
    "two atom lines swapped|swapped.psf|2|** Charmm PSF file \"swapped.psf\" numbers atom 2 as 3 at line 9: atoms are numbered 1 to 33 in order"
    "atom 6 numbered 106|num106.psf|2|** Charmm PSF file \"num106.psf\" numbers atom 6 as 106 at line 13"
    "donor count -1|don_neg.psf|2|** Charmm PSF file \"don_neg.psf\" has a bad count of donors at line 117: \"-1\""
    "exclusion count 1e12|nnb_huge.psf|2|** Charmm PSF file \"nnb_huge.psf\" has a bad count of non-bonded exclusions at line 124"
    "lone pairs|lonepair.psf|2|** Charmm PSF file \"lonepair.psf\" holds lone pairs (!NUMLP NUMLPH 1 3 at line 144): lone pairs are not supported"
)

MPIRUN=(timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2)
runs=("tavir_mt:timeout 300 $TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir:${MPIRUN[*]} $TAVIR")
for r in "${runs[@]}"; do
    prog=${r%%:*}
    cmd=${r#*:}
    for c in "${CASES[@]}"; do
        IFS='|' read -r what file status message <<< "$c"
        rm -f case.log*
        printf "$ff\nloadpsf $file fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm\nenergy\necho E \$pottot\necho after\n" > case.inp
        $cmd case.inp > out.txt 2>&1
        rc=$?
        check "$prog $what: status $status (got $rc)" [ $rc -eq "$status" ]
        check "$prog $what: said" has case.log "$message"
        if [ "$status" -ne 0 ]; then
            check "$prog $what: the script stops" bash -c "! grep -q '^after' case.log"
        fi
    done

    # a saved MSF whose atom 5 carries the lone pair's move flag -1
    rm -f ./*.log* a.msf lp.msf lp.mds
    printf "$ff\nloadpsf $P fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm\nsavemsf a.msf\n" > save.inp
    $cmd save.inp > out.txt 2>&1
    check "$prog: the MSF saved" [ $? -eq 0 -a -s a.msf ]
    awk '$1 == "ATOM" && $2 == 5 { $13 = "-1" } { print }' a.msf > lp.msf
    check "$prog: its flag edited" [ "$(awk '$1 == "ATOM" && $13 == -1' lp.msf | wc -l)" -eq 1 ]
    printf "$ff\nloadmsf lp.msf\nenergy\nsavesetup lp.mds\necho after\n" > lp.inp
    $cmd lp.inp > out.txt 2>&1
    check "$prog: a move flag -1 builds no engine (status 2)" [ $? -eq 2 ]
    check "$prog: ... named" has lp.log "** atom AAL      1 ALA HA has the move flag -1, where 0 (free) or 1 (fixed) is due (-1 marks a lone pair, which is not supported)"
    check "$prog: ... and no setup file is written" [ ! -e lp.mds ]
done
finish
