#!/bin/bash
# Ordinary files a new user hands over, each run by both programs with the
# command the user would type: a VMD-order PSF with a CHARMM CRD (names are
# checked and the atoms placed by residue and name), a topology that lacks
# one atom type (one line per missing name), a truncated CRD and PSF (line
# numbers and the counts), MASS numbers that cannot be followed, a type
# given without its element and then with it, parameter files with
# four-character section heads and unknown heads, a NONBONDED head continued
# by a hyphen with a comment after it (and one giving e14fac twice), and a
# residue without a total charge.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
V="$TAVIR_SHARED/data/aa20_vac"
[ -f "$A/ala_ala_ala.vpsf" ] && [ -f "$V/top_all36_prot.rtf" ] || { echo "SKIP: no shared data"; exit 77; }

# fixtures cut from the shared files
grep -v '^MASS  *-1  *CT1 ' "$V/top_all36_prot.rtf" > noct1.rtf
head -n 20 "$A/ala_ala_ala.crd" > cut.crd
head -n 25 "$A/ala_ala_ala.psf" > cut.psf
printf 'MASS 2147483647 CT1 12.011 C\nMASS -1 HA 1.008 H\n' > overflow.rtf
printf 'MASS -1 CT 12.011 C\nMASS -1 HC 1.008 H\nMASS -1 OH 15.999 O\n' > opls.rtf
# the same entries under the heads of two other spellings
for spelling in "BOND ANGLE DIHEDRAL IMPROPER NONBONDED" "BONDS THETAS PHI IMPHI NBONDS"; do
    set -- $spelling
    {
        printf '* %s\n*\n%s\nCT HC 340.0 1.09\nCT CT 268.0 1.529\n' "$1" "$1"
        printf '%s\nHC CT HC 33.0 107.8\nHC CT CT 37.5 110.7\nCT CT OH 50.0 109.5\n' "$2"
        printf '%s\nHC CT CT HC 0.15 3 0.0\nX CT CT X 0.1 3 0.0\n' "$3"
        printf '%s\nOH X X CT 1.0 0 0.0\n' "$4"
        printf '%s\nCT 0.0 -0.066 1.96\nHC 0.0 -0.03 1.40\nOH 0.0 -0.17 1.75\nEND\n' "$5"
    } > "opls_$1.prm"
done
sed 's/^THETAS$/ANGELS/' opls_BONDS.prm > typo.prm
# an older CGenFF type without its element, then a ligand's with it
printf 'MASS   341 NG2S3     14.00700\n' > cgenff_old.rtf
printf 'MASS -1 NG2S3 14.00700 N ! ligand\nMASS -1 NG2S3X 14.00700 N\n' > ligand.rtf
# a NONBONDED head continued by a hyphen with blanks or a comment after it,
# and one that gives e14fac twice
{
    printf '* opls\n*\nBONDS\nCT HC 340.0 1.09\n'
    printf 'NONBONDED nbxmod 5 atom cdiel vatom - \ncutnb 14.0 ctofnb 12.0 - ! the cutoffs\neps 1.0 e14fac 0.5\n'
    printf 'CT 0.0 -0.066 1.96\nHC 0.0 -0.03 1.40\nEND\n'
} > hyphen.prm
sed 's/^eps 1.0 e14fac 0.5$/eps 1.0 e14fac 0.5 e14fac 1.0/' hyphen.prm > e14twice.prm
printf 'MASS -1 HN 1.008 H\nRESI WEI3\nATOM A HN 0.2\nATOM B HN -0.2\nRESI BAD 1.0\nATOM C HN 0.5\n' > charge.rtf

# name | script | expected exit (0 ok, 1 failed) | text the log holds | text it must not hold
cases=(
    "vmdorder|loadrtf $A/top_all22_prot.inp\nloadprm $A/par_all22_prot.inp\nloadpsf $A/ala_ala_ala.vpsf fmt=charmm\nloadcrd $A/ala_ala_ala.crd fmt=charmm\nsavepdb v.pdb|0|coordinates assigned by residue id and atom name|assigned by order"
    "vmdorder2| total 33 of 33 atoms assigned||"
    "vmdcrdfile|loadrtf $A/top_all22_prot.inp\nloadprm $A/par_all22_prot.inp\nloadpsf $A/ala_ala_ala.vpsf fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm\nsavepdb w.pdb|0|coordinates assigned by residue id and atom name|assigned by order"
    "notype|loadrtf noct1.rtf\nloadprm $V/par_all36m_prot.prm|0|Unknown type name CT1 in bondtypes and 502 more places|"
    "notype2|** unknown atom type CT1 in residue ALA (line 94 of noct1.rtf) and 28 more template atoms||"
    "cutcrd|loadrtf $A/top_all22_prot.inp\nloadprm $A/par_all22_prot.inp\nloadpsf $A/ala_ala_ala.psf fmt=charmm\nloadcrd cut.crd fmt=charmm|1|** charmm crd file \"cut.crd\" ends at line 20: expected 33 atoms (count in line 4), found 16|on parsing \"\""
    "cutpsf|loadrtf $A/top_all22_prot.inp\nloadprm $A/par_all22_prot.inp\nloadpsf cut.psf fmt=charmm|1|** Charmm PSF file \"cut.psf\" ends its atoms at line 25: expected 33 atoms (count in line 7), found 18|"
    "overflow|loadrtf overflow.rtf|1|** no MASS number is left after 2147483647 for atom type HA|"
    "overflow2|** the MASS line 2 of \"overflow.rtf\" is refused, and the file is not read past it: MASS -1 HA 1.008 H||"
    "oplsheads|loadrtf opls.rtf\nloadprm opls_BOND.prm\nsaveprm file=opls.out|0|Loaded force field parameters successfully|bad number"
    "oldheads|loadrtf opls.rtf\nloadprm opls_BONDS.prm\nsaveprm file=old.out|0|Loaded force field parameters successfully|bad number"
    "unknownhead|loadrtf opls.rtf\nloadprm typo.prm|0|** unknown section ANGELS in line 6 of parameter file \"typo.prm\": its lines are skipped|bad number"
    "unknownhead2|* 3 lines under unknown section heads of parameter file \"typo.prm\" skipped||"
    "elementless|loadrtf cgenff_old.rtf\nloadrtf ligand.rtf append|0|Loaded force field topology file successfully|**"
    "elementless2|* 1 MASS lines of \"ligand.rtf\" repeat atom types loaded already||"
    "hyphen|loadrtf opls.rtf\nloadprm hyphen.prm|0|* the 1-4 electrostatics are scaled by 0.5, the e14fac of parameter file \"hyphen.prm\"|**"
    "e14twice|loadrtf opls.rtf\nloadprm e14twice.prm|1|** the NONBONDED line (line 5) of parameter file \"e14twice.prm\" gives e14fac 1.0: a second 1-4 electrostatic scale, where the line gave e14fac 0.5 before; give one|"
    "charge|loadrtf charge.rtf|1|residue BAD (line 5 of charge.rtf) gives 1.0000, its atoms sum to 0.5000|WEI3"
)

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    for c in "${cases[@]}"; do
        IFS='|' read -r tag text status want wantnot <<< "$c"
        if [ -n "$text" ] && [ "${text:0:1}" != "*" ] && [ "${text:0:1}" != " " ]; then
            printf "$text\n" > "$tag.inp"
            rm -f "$tag.log"*
            "$prog" $nt "$tag.inp" > out.txt 2>&1
            st=$?
            log="$tag.log"
            if [ "$status" = 0 ]; then
                check "$name: $tag runs" [ $st -eq 0 ]
            else
                check "$name: $tag fails the run" [ $st -ne 0 ]
            fi
        else
            # a further line of the case before it
            want=$text
        fi
        check "$name: $tag says: $want" has "$log" "$want"
        [ -n "$wantnot" ] && check "$name: $tag does not say: $wantnot" bash -c "! grep -qF -- '$wantnot' $log"
    done

    # the atoms of the VMD-order PSF got their own coordinates: those of the
    # PDB written in that order
    for pdb in v.pdb w.pdb; do
    check "$name: $pdb holds the atoms' own coordinates" "$PYTHON" - $pdb "$A/ala_ala_ala_vmd.pdb" <<'PY'
import sys
def read(p):
    return {(l[12:16].strip(), int(l[22:26])): tuple(float(l[c:c + 8]) for c in (30, 38, 46))
            for l in open(p) if l.startswith(("ATOM", "HETATM"))}
a, b = read(sys.argv[1]), read(sys.argv[2])
sys.exit(0 if len(a) == 33 and a.keys() == b.keys() and
         all(abs(x - y) < 1e-3 for k in a for x, y in zip(a[k], b[k])) else 1)
PY
    done
    # both spellings give every entry: 2 bonds, 3 angles, 2 dihedrals
    for f in opls.out old.out; do
        check "$name: $f holds every entry" [ "$(grep -c '^BOND_TYPE' $f) $(grep -c '^ANGL_TYPE' $f) $(grep -c '^DIHE_TYPE' $f)" = "2 3 2" ]
    done
    check "$name: both spellings give the same force field" diff <(grep -v '^#' opls.out) <(grep -v '^#' old.out)
    check "$name: one line per missing type name" [ "$(grep -c 'Unknown type name CT1' notype.log)" -eq 1 ]
done

finish
