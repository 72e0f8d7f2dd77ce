#!/bin/bash
# Structure and coordinate files that are damaged, or unusual in a way that
# would make them load as something else, with both programs.  Each case
# is a file made here from the shared data by one edit, and a command that
# reads it: the load fails with status 2 and its message, and the script
# stops; or it loads with the counts the file holds.
#   - a number column that is not wholly a number (PDB x "  1.5abc" and
#     "0  -7.75", a PDB line moved one byte by a two-byte character in its
#     residue name, a CRD x "0.024x0", a PSF charge "0.900000Einf"), a PDB
#     residue field that cannot be read ("A12 ", " nan", blank) or an
#     insertion code outside ASCII; a PSF or MSF section whose count is
#     not that of its entries (below, above, negative, missing, an entry
#     written twice);
#   - residue numbers past 9999: in five columns (23-27) and in hybrid-36;
#   - a Latin-1 byte in a remark, which the reader does not read;
#   - one residue held twice in a segment (waters all numbered 1, Ala3 twice
#     in a PDB and in a CRD file, two segment names the PDB cuts to one, an
#     alternate location given twice): the build is refused with the
#     segment, the residue and the way out; alternate locations given as
#     blocks (A lines, then B lines) build the first alternative;
#   - atoms written without coordinates (9999.999) come back without them,
#     and build unknowncrd places them: the energy is that of the system
#     whose file left those atoms out.
# Shared data: ala_ala_ala (PDB, CRD, PSF), ins_code_ext_psf (PSF); the
# water box of examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
I="$TAVIR_SHARED/data/ins_code_ext_psf"
EX="$TAVIR_SRC/examples"
[ -f "$A/ala_ala_ala.pdb" ] && [ -f "$I/1a2c_ins_code.psf" ] || { echo "SKIP: shared data absent"; exit 77; }

ala="loadrtf file=$A/top_all22_prot.inp
loadprm file=$A/par_all22_prot.inp"
water="loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm"
ins="loadrtf file=$I/top_all36_prot.rtf
loadprm file=$I/par_all36m_prot.prm"
psfcrd="loadpsf $A/ala_ala_ala.psf fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm"

# ------------------------------------------------------------ the files
# pdb_edit OUT LINE COLUMN TEXT: the Ala3 PDB with TEXT written over LINE
# (its n-th ATOM line) from COLUMN (1-based)
pdb_edit() {
    awk -v n="$2" -v c="$3" -v t="$4" '/^ATOM/ && ++k == n { $0 = substr($0, 1, c - 1) t substr($0, c + length(t)) } { print }' \
        "$A/ala_ala_ala.pdb" > "$1"
}
pdb_edit x_letters.pdb 5 31 "  1.5abc"
pdb_edit x_two.pdb 5 31 "0  -7.75"
pdb_edit res_letter.pdb 5 23 "A12 "
pdb_edit res_nan.pdb 5 23 " nan"
pdb_edit res_blank.pdb 5 23 "    "
# a two-byte character: the residue name, and the insertion code
awk '/^ATOM/ && ++k == 5 { $0 = substr($0, 1, 17) "AL\xc3\x85" substr($0, 21) } { print }' "$A/ala_ala_ala.pdb" > shifted.pdb
awk '/^ATOM/ && ++k == 5 { $0 = substr($0, 1, 26) "\xc3\xa9" substr($0, 28) } { print }' "$A/ala_ala_ala.pdb" > icode.pdb
# the CRD (standard layout: x in columns 21-30)
awk '!/^\*/ && ++k == 5 { $0 = substr($0, 1, 20) "   0.024x0" substr($0, 31) } { print }' "$A/ala_ala_ala.crd" > x_crd.crd
# a PSF charge with more after the number; a bond count 4 short
sed '10s/0\.900000E-01/0.900000Einf/' "$I/1a2c_ins_code.psf" > charge.psf
sed 's/^       574 !NBOND/       570 !NBOND/' "$I/1a2c_ins_code.psf" > bonds.psf

# the water box: every residue 1; numbers from 9900 in hybrid-36 and in five columns
"$PYTHON" - "$EX/waterbox.pdb" <<'EOF'
import sys
def hy36(v):
    if v < 10000:
        return "%4d" % v
    v += 10 * 36 ** 3 - 10000
    s = ""
    for _ in range(4):
        s = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36] + s
        v //= 36
    return s
lines = open(sys.argv[1]).read().splitlines(True)
def write(name, edit):
    with open(name, "w") as f:
        for l in lines:
            f.write(edit(l) if l.startswith("ATOM") else l)
write("ones.pdb", lambda l: l[:22] + "   1" + l[26:])
write("hy36.pdb", lambda l: l[:22] + hy36(int(l[22:26]) + 9900) + l[26:])
write("five.pdb", lambda l: l[:22] + "%5d" % (int(l[22:26]) + 9900) + l[27:])
EOF
# alternate locations given as blocks: the side chain of residue 2 as
# altloc A lines, then the same atoms as altloc B lines 0.3 A away (as
# crystal structures list them); and the A block given twice
altblock() {
    awk -v second="$1" '/^ATOM/ && substr($0, 23, 4) == "   2" && substr($0, 13, 4) ~ /^ (CB |HB[123])$/ {
        print substr($0, 1, 16) "A" substr($0, 18)
        b[++n] = substr($0, 1, 16) second substr($0, 18, 13) sprintf("%8.3f", substr($0, 31, 8) + 0.3) substr($0, 39)
        if (substr($0, 13, 4) == " HB3") for (k = 1; k <= n; k++) print b[k]
        next }
        { print }' "$A/ala_ala_ala.pdb"
}
altblock B > altloc.pdb
altblock A > altloc_twice.pdb
# a Latin-1 byte in a remark (a name with an accent), which is not read
{ printf 'REMARK   1 built by J. M\xfcller\n'; cat "$A/ala_ala_ala.pdb"; } > latin1.pdb
# Ala3 twice in one segment: the second copy 20 A away
{ grep '^ATOM' "$A/ala_ala_ala.pdb"
  grep '^ATOM' "$A/ala_ala_ala.pdb" | awk '{ printf "%s%8.3f%s\n", substr($0, 1, 30), substr($0, 31, 8) + 20, substr($0, 39) }'
  echo END; } > two.pdb
{ grep '^\*' "$A/ala_ala_ala.crd"; echo "   66"
  grep -v '^\*' "$A/ala_ala_ala.crd" | tail -n +2
  grep -v '^\*' "$A/ala_ala_ala.crd" | tail -n +2 | awk '{ printf "%s%10.5f%s\n", substr($0, 1, 20), substr($0, 21, 10) + 20, substr($0, 31) }'
} > two.crd
# Ala3 under two segment names that agree in their first four characters,
# the second copy 20 A away, saved as PDB files and put in one
printf '%s\n%s\natom segn name=PROTEINA select=all\nsavepdb a.pdb\natom segn name=PROTEINB select=all\natom translate select=all vector=20,0,0\nsavepdb b.pdb\n' \
    "$ala" "$psfcrd" > cut.inp
timeout 120 "$TAVIR_MT" -nt 1 cut.inp > out.txt 2>&1
grep -h '^ATOM' a.pdb b.pdb > ab.pdb
check "the mutated files" [ -s x_crd.crd -a -s two.crd -a -s five.pdb -a "$(grep -c '^ATOM' ab.pdb)" -eq 66 ]
# the water box saved in the own format (648 bonds, 216 angles), then its
# section counts changed: counts below and above the entries, negative,
# missing, and one bond line written twice
{ water_box_system; echo "savemsf water.msf"; } > wmsf.inp
timeout 120 "$TAVIR_MT" -nt 1 wmsf.inp > out.txt 2>&1
HB=$(grep -n '^\[BONDS\]' water.msf | cut -d: -f1)
HA=$(grep -n '^\[ANGLES\]' water.msf | cut -d: -f1)
check "the saved water box" [ "$(grep -c -e '^\[BONDS\]        648$' -e '^\[ANGLES\]        216$' water.msf)" -eq 2 ]
sed "${HB}s/.*/[BONDS] 640/" water.msf > bonds_low.msf
sed "${HB}s/.*/[BONDS] -1/" water.msf > bonds_neg.msf
sed "${HB}s/.*/[BONDS] 650/" water.msf > bonds_high.msf
sed "$((HB + 1))p" water.msf > bonds_twice.msf
sed "${HA}s/.*/[ANGLES] 200/" water.msf > angles_low.msf
sed "${HA}s/.*/[ANGLES]/" water.msf > angles_none.msf
check "the charge edited" bash -c "! cmp -s charge.psf $I/1a2c_ins_code.psf"

# the script lines of the cases, one line with "\n" between them
ala1=${ala//$'\n'/\\n} water1=${water//$'\n'/\\n} ins1=${ins//$'\n'/\\n}
refused="the copies would be built into one residue; give each copy a segment name of its own"
unread="atom lines of pdb file"
# name|script lines (\n between)|status|message
CASES=(
    "x 1.5abc|$ala1\nloadmsf x_letters.pdb fmt=pdb build|2|** 1 $unread x_letters.pdb cannot be read (the first, line 7:"
    "x 0  -7.75|$ala1\n$psfcrd\nloadcrd x_two.pdb|2|** 1 $unread x_two.pdb cannot be read (the first, line 7:"
    "line shifted one byte|$ala1\n$psfcrd\nloadcrd shifted.pdb|2|** 1 $unread shifted.pdb cannot be read"
    "residue A12|$ala1\nloadmsf res_letter.pdb fmt=pdb build|2|** 1 $unread res_letter.pdb cannot be read"
    "residue nan|$ala1\nloadmsf res_nan.pdb fmt=pdb build|2|** 1 $unread res_nan.pdb cannot be read"
    "residue blank|$ala1\nloadmsf res_blank.pdb fmt=pdb build|2|** 1 $unread res_blank.pdb cannot be read"
    "insertion code outside ASCII|$ala1\nloadmsf icode.pdb fmt=pdb build|2|** 1 $unread icode.pdb cannot be read"
    "CRD x 0.024x0|$ala1\n$psfcrd\nloadcrd x_crd.crd fmt=charmm|2|Error, charmm crd file, on parsing"
    "PSF charge 0.900000Einf|$ins1\nloadpsf charge.psf fmt=charmm|2|Wrong Charmm PSF format @ ATOM"
    "PSF bond count 4 short|$ins1\nloadpsf bonds.psf fmt=charmm|2|** Charmm PSF file \"bonds.psf\" holds more bonds than its count at line 724: the count is 570 (line 581)"
    "MSF bond count 8 short|$water1\nloadmsf bonds_low.msf|2|** MSF file \"bonds_low.msf\" holds more bonds than its count at line $((HB + 641)): the count is 640 (line $HB)"
    "MSF bond count -1|$water1\nloadmsf bonds_neg.msf|2|** MSF file \"bonds_neg.msf\" has a bad count of bonds at line $HB: \"-1\" is not a count from 0 to 2147483647"
    "MSF bond count 2 above|$water1\nloadmsf bonds_high.msf|2|** MSF file \"bonds_high.msf\" ends its bonds at line $((HB + 649)): expected 650 bonds (count in line $HB), found 648"
    "MSF bond line twice|$water1\nloadmsf bonds_twice.msf|2|** MSF file \"bonds_twice.msf\" holds more bonds than its count at line $((HB + 649)): the count is 648 (line $HB)"
    "MSF angle count 16 short|$water1\nloadmsf angles_low.msf|2|** MSF file \"angles_low.msf\" holds more angles than its count at line $((HA + 201)): the count is 200 (line $HA)"
    "MSF angles without a count|$water1\nloadmsf angles_none.msf|2|** MSF file \"angles_none.msf\" has no count of angles at line $HA: [ANGLES] is followed by a count"
    "MSF as saved|$water1\nloadmsf water.msf\necho COUNTS \$natom \$nbond \$nangl|0|COUNTS 648 648 216"
    "waters all numbered 1|$water1\nloadmsf ones.pdb fmt=pdb build|2|** segment WAT holds residue 1 TIP3 more than once (its atom OH2 comes again at atom 4 of the file): $refused"
    "Ala3 twice in a PDB|$ala1\nloadmsf two.pdb fmt=pdb build|2|** segment AAL holds residue 1 ALA more than once (its atom N comes again at atom 34 of the file): $refused"
    "Ala3 twice in a CRD|$ala1\nloadmsf two.crd fmt=chmcrd build|2|** segment AAL holds residue 1 ALA more than once (its atom N comes again at atom 34 of the file): $refused"
    "two segments cut to one|$ala1\nloadmsf ab.pdb fmt=pdb build|2|** segment PROT holds residue 1 ALA more than once (its atom N comes again at atom 34 of the file): $refused"
    "one alternate location twice|$ala1\nloadmsf altloc_twice.pdb fmt=pdb build|2|** segment AAL holds residue 2 ALA more than once (its atom CB comes again at atom 21 of the file): $refused"
    "hybrid-36 residue numbers|$water1\nloadmsf hy36.pdb fmt=pdb build\ntell msfinfo\ndefdomain d select=\"resid 10000\"\necho COUNTS \$natom \$nres \$nasel|0|COUNTS 648 216 3"
    "a Latin-1 byte in a remark|$ala1\nloadmsf latin1.pdb fmt=pdb build\ntell msfinfo\necho COUNTS \$natom \$nres|0|COUNTS 30 3"
    "five-digit residue numbers|$water1\nloadmsf five.pdb fmt=pdb build\ntell msfinfo\ndefdomain d select=\"resid 10115\"\necho COUNTS \$natom \$nres \$nasel|0|COUNTS 648 216 3"
)

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    for c in "${CASES[@]}"; do
        IFS='|' read -r what lines status message <<< "$c"
        rm -f case.log*
        printf "$lines\necho after\n" > case.inp
        timeout 120 "$prog" $nt case.inp > out.txt 2>&1
        rc=$?
        check "$name $what: status $status (got $rc)" [ $rc -eq "$status" ]
        check "$name $what: said" has case.log "$message"
        if [ "$status" -ne 0 ]; then
            check "$name $what: the script stops" bash -c "! grep -q '^after' case.log"
        fi
    done

    # ------------------------------------------ alternate locations as blocks
    # the build keeps the first alternative (altloc A): the energy is that
    # of the file without alternate locations
    for f in "$A/ala_ala_ala.pdb" altloc.pdb; do
        printf '%s\nloadmsf %s fmt=pdb build\nsegment patch segn=AAL first=NTER last=CTER\nenergy\ntell msfinfo\necho E $pottot $natom\n' \
            "$ala" "$f" > alt.inp
        rm -f alt.log*
        timeout 120 "$prog" $nt alt.inp > out.txt 2>&1
        check "$name altloc blocks: $(basename "$f") built (status $?)" grep -q '^E ' alt.log
        sed -n 's/^E //p' alt.log >> alt_energies.$name
    done
    e=$(tr '\n' ' ' < alt_energies.$name)
    check "$name altloc blocks: the first alternative's energy, 33 atoms ($e)" \
        awk -v e="$e" 'BEGIN { n = split(e, v, " "); if (n != 4 || v[2] != 33 || v[4] != 33) exit 1
            d = v[3] - v[1]; if (d < 0) d = -d; if (d > 1e-9 * (v[1] < 0 ? -v[1] : v[1]) + 1e-9) exit 1 }'

    # ------------------------------------------- atoms without coordinates
    # the side-chain hydrogens of residue 1 left out of the file: built from
    # the templates; the file saved (9999.999 for them) and read back into
    # a system that has coordinates, they are placed again the same way
    rm -f ./*.log* p.pdb p.crd
    grep -v ' HB[123] ALA A   1' "$A/ala_ala_ala.pdb" > cut.pdb
    cat > unset.inp <<EOF
$ala
loadmsf cut.pdb fmt=pdb build
segment patch segn=AAL first=NTER last=CTER
savepdb p.pdb
savecrd p.crd fmt=charmm
build unknowncrd
energy
echo E0 \$pottot
$psfcrd
loadcrd p.pdb byres
build unknowncrd
energy
echo E1 \$pottot
$psfcrd
loadcrd p.crd fmt=charmm byres
build unknowncrd
energy
echo E2 \$pottot
$psfcrd
loadpsf $A/ala_ala_ala.psf fmt=charmm crdfile=p.crd crdfmt=chm
build unknowncrd
energy
echo E3 \$pottot
EOF
    timeout 120 "$prog" $nt unset.inp > out.txt 2>&1
    check "$name placeholders: the run" [ $? -eq 0 ]
    check "$name placeholders: written" has unset.log "* 3 of 33 atoms written to p.pdb have no coordinates (first: AAL 1 ALA HB1)"
    check "$name placeholders: read back as none" has unset.log \
        "* 3 atoms of p.pdb have no coordinates (written as 9999.999; first: AAL 1 ALA HB1): the atoms they match are left without coordinates (build unknowncrd places them"
    check "$name placeholders: from the CRD too" has unset.log "* 3 atoms of p.crd have no coordinates (written as 9999.999; first: AAL 1 ALA HB1)"
    check "$name placeholders: placed again" [ "$(grep -c ' total 3 atoms of 3 unknown coordinates built' unset.log)" -eq 4 ]
    # the same positions, terms in another order: the same energy to 1e-9
    e=$(sed -n 's/^E[0-3] //p' unset.log | tr '\n' ' ')
    check "$name placeholders: four energies, the built system's ($e)" \
        awk -v e="$e" 'BEGIN { n = split(e, v, " "); if (n != 4) exit 1
            for (k = 2; k <= 4; k++) { d = v[k] - v[1]; if (d < 0) d = -d; if (d > 1e-9 * (v[1] < 0 ? -v[1] : v[1]) + 1e-9) exit 1 } }' 
done
finish
