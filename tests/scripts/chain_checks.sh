#!/bin/bash
# What building and checking say about a chain and what saving cuts, on
# ala_ala_ala of the shared data, with both programs:
#   - its third residue renumbered 4 (the file's C of 2 and N of 4 stay
#     1.339 A apart, as python computes from the file): the build names
#     the gap, the distance and the way to link them; checkmsf counts the
#     unlinked C-N pair as a bad contact, though it lies beyond the contact
#     distance; renumbered back with atom resid and built again, the chain
#     is whole and checkmsf finds nothing;
#   - its second residue removed (a real gap): the build names the gap and
#     nothing more, and checkmsf finds no pair at bond length;
#   - listed against its numbering (3, 2, 1): the build says the strand
#     runs backwards; renumbered after that build and built again, it says
#     nothing, for its links lie at bonding distance;
#   - a parameter file without the C-NH1 bond: checkmsf names that type
#     once, counts its two bonds, and checks the angles with their own
#     parameters (none bad), where it listed every angle before;
#   - savepdb of an occupancy beyond its columns advises the own format,
#     which keeps it (loaded back: the same weight); of an atom name of six
#     characters, a line says it is cut, and the record holds four;
#   - resolveresidueoverlap with two waters on the peptide: a line names
#     the peptide residues it deleted, exactly those that are gone from the
#     saved file (python compares the files).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.pdb" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
PY=${PYTHON:-/usr/bin/python3}

run() {  # PROG SCRIPT: the exit status of the run
    timeout 300 "$1" $(team "$1") "$2" > "${2%.inp}.txt" 2>&1
}
ff="loadrtf $A/top_all22_prot.inp
loadprm $A/par_all22_prot.inp"

# the file with residue 3 numbered 4, with residue 2 left out, and listed 3, 2, 1
awk '/^ATOM/ && substr($0, 23, 4) == "   3" { $0 = substr($0, 1, 22) "   4" substr($0, 27) } { print }' \
    "$A/ala_ala_ala.pdb" > gap4.pdb
awk '!(/^ATOM/ && substr($0, 23, 4) == "   2")' "$A/ala_ala_ala.pdb" > gap2.pdb
sed -e 's/^\(ATOM.\{18\}\)   1 /\1   X /; s/^\(ATOM.\{18\}\)   3 /\1   1 /; s/^\(ATOM.\{18\}\)   X /\1   3 /' \
    "$A/ala_ala_ala.pdb" > backwards.pdb
# C of residue 2 to N of residue 3 in the file, A
cn=$("$PY" - "$A/ala_ala_ala.pdb" <<'EOF'
import sys
at = {}
for l in open(sys.argv[1]):
    if l.startswith("ATOM"):
        at[(int(l[22:26]), l[12:16].strip())] = [float(l[30 + 8 * k:38 + 8 * k]) for k in range(3)]
print("%.2f" % sum((a - b) ** 2 for a, b in zip(at[(2, "C")], at[(3, "N")])) ** 0.5)
EOF
)
grep -v '^NH1  C     370.000     1.3450' "$A/par_all22_prot.inp" > nocn.prm

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")

    # ------------------------------------------------ a gap at bond length
    cat > gap4.inp <<EOF
$ff
loadmsf gap4.pdb fmt=pdb build
segment patch segn=AAL first=NTER last=CTER
build unknowncrd
checkmsf
echo BAD \$nbadbonds \$nbadangles \$nbadcontacts
atom resid select="resid 4" seq=3
build msf
segment patch segn=AAL first=NTER last=CTER
build unknowncrd
checkmsf
echo AGAIN \$nbadbonds \$nbadangles \$nbadcontacts
EOF
    run "$prog" gap4.inp
    check "$name: a gap at bond length is built" [ $? -eq 0 ]
    check "$name: ... with the gap, the distance and the way to link them" has gap4.log \
        "* segment AAL: residues 2 ALA and 4 ALA are not linked, the numbering has a gap; but C of 2 and N of 4 lie $cn A apart, at bonding distance: to link them, renumber 4 and the residues after it to follow on from 2 (atom resid, or in the file) and build again"
    check "$name: ... one gap line in all" [ "$(grep -c 'the numbering has a gap' gap4.log)" -eq 1 ]
    check "$name: checkmsf counts the unlinked pair, and nothing else" grep -qx "BAD 0 0 1" gap4.log
    check "$name: ... naming it" grep -q '^ \*atoms not bonded at bond length: ( AAL      2 ALA C .*) and ( AAL      4 ALA N .*) : 1\.339.* angstrom, a C-NH1 bond is 1\.345$' gap4.log
    check "$name: renumbered and built again, the chain is whole" grep -qx "AGAIN 0 0 0" gap4.log

    # ------------------------------------------------------- a real gap
    printf '%s\nloadmsf gap2.pdb fmt=pdb build\nsegment patch segn=AAL first=NTER last=CTER\nbuild unknowncrd\ncheckmsf\necho BAD $nbadbonds $nbadangles $nbadcontacts\n' \
        "$ff" > gap2.inp
    run "$prog" gap2.inp
    check "$name: a real gap is built" [ $? -eq 0 ]
    check "$name: ... with a line naming it" grep -qx "\* segment AAL: residues 1 ALA and 3 ALA are not linked, the numbering has a gap" gap2.log
    check "$name: ... and checkmsf finds nothing" grep -qx "BAD 0 0 0" gap2.log

    # ---------------------------------------------- a backwards strand
    cat > back.inp <<EOF
$ff
loadmsf backwards.pdb fmt=pdb build
echo RENUMBER
atom resid select="resid 1" seq=9
atom resid select="resid 3" seq=1
atom resid select="resid 9" seq=3
build msf
build unknowncrd
checkmsf
echo BAD \$nbadbonds \$nbadangles
EOF
    run "$prog" back.inp
    check "$name: a backwards strand renumbered and built again" [ $? -eq 0 ]
    sed -n '1,/^RENUMBER/p' back.log > first.txt
    sed -n '/^RENUMBER/,$p' back.log > second.txt
    check "$name: the first build says it runs backwards" has first.txt \
        "* segment AAL: residue 2 follows residue 3 in the file, but residues are linked in ascending number (1 to 3)"
    check "$name: the second build says nothing of it" bash -c "! grep -q 'in the file, but residues are linked' second.txt"
    check "$name: ... and its links are sound" grep -qx "BAD 0 0" second.txt

    # ------------------------------------------- a missing bond type
    printf 'loadrtf %s/top_all22_prot.inp\nloadprm nocn.prm\nloadpsf %s/ala_ala_ala.psf fmt=charmm\nloadcrd %s/ala_ala_ala.crd fmt=charmm\ncheckmsf\necho BAD $nbadbonds $nbadangles\n' \
        "$A" "$A" "$A" > nocn.inp
    run "$prog" nocn.inp
    check "$name: checkmsf without the C-NH1 bond runs" [ $? -eq 0 ]
    check "$name: ... naming the type once" [ "$(grep -c 'no FF parameter' nocn.log)" -eq 1 ]
    check "$name: ... with its two bonds" has nocn.log " *no FF parameter for bond type C -- NH1: 2 bonds (the first: bond"
    check "$name: ... counting them, and no angle" grep -qx "BAD 2 0" nocn.log

    # --------------------------------------------------------- savepdb
    cat > occ.inp <<EOF
$ff
loadpsf $A/ala_ala_ala.psf fmt=charmm
loadcrd $A/ala_ala_ala.crd fmt=charmm
atom weight select="atomindex 0" value=12345.5
savemsf occ.msf
savepdb occ.pdb
EOF
    run "$prog" occ.inp
    check "$name: an occupancy beyond its columns fails savepdb" [ $? -eq 2 ]
    check "$name: ... advising the own format, which keeps it" has occ.log \
        "** atom 1 (AAL 1 ALA N) has an occupancy (weight) of 12345.5, which the columns of a PDB file cannot hold: nothing written to occ.pdb; save it in the own format (savemsf), which keeps it"
    check "$name: ... no PDB file" [ ! -e occ.pdb ]
    printf '%s\nloadmsf occ.msf\ntell atom 0\necho W $atweight\n' "$ff" > occback.inp
    run "$prog" occback.inp
    check "$name: the own format keeps the occupancy" grep -qx "W 12345.5" occback.log

    cat > long.inp <<EOF
$ff
loadpsf $A/ala_ala_ala.psf fmt=charmm
loadcrd $A/ala_ala_ala.crd fmt=charmm
atom atomname select="atomindex 4" name=CALPHA
savepdb long.pdb
EOF
    run "$prog" long.inp
    check "$name: a long atom name is saved" [ $? -eq 0 ]
    check "$name: ... with a line saying it is cut" has long.log \
        "* 1 atoms have names longer than the 4 columns of a PDB atom name, cut in long.pdb (first: AAL 1 ALA CALPHA written as CALP); the own format (savemsf) and a CHARMM CRD keep them"
    check "$name: ... as four characters" [ "$(awk '/^ATOM/ && NR > 0 {print substr($0, 13, 4)}' long.pdb | sed -n 5p)" = "CALP" ]

    # ---------------------------------------------- overlapping residues
    # two waters: one on the x-lowest atom of residue 3, nearer the origin
    # (residue 3 goes), one on the x-highest atom of residue 1, farther out
    # (the water goes); the peptide first moved out along x
    cat > ov.inp <<EOF
$ff
loadpsf $A/ala_ala_ala.psf fmt=charmm
loadcrd $A/ala_ala_ala.crd fmt=charmm
atom transto select=all pos=50,0,0
savepdb before_pep.pdb
EOF
    run "$prog" ov.inp
    "$PY" - before_pep.pdb > water.pdb <<'EOF'
import sys
at = [(int(l[22:26]), [float(l[30 + 8 * k:38 + 8 * k]) for k in range(3)])
      for l in open(sys.argv[1]) if l.startswith("ATOM")]
near = min((p for r, p in at if r == 3), key=lambda p: p[0])
far = max((p for r, p in at if r == 1), key=lambda p: p[0])
for n, (o, s) in enumerate(((near, -1), (far, 1))):
    ox = [o[0] + 0.7 * s, o[1], o[2]]
    for k, (atom, d) in enumerate((("OH2", (0, 0, 0)), ("H1", (0.59 * s, 0.76, 0)), ("H2", (0.59 * s, -0.76, 0)))):
        x = [a + b for a, b in zip(ox, d)]
        print("ATOM  %5d %-4s TIP3 %4d    %8.3f%8.3f%8.3f  1.00  0.00      WAT" % (3 * n + k + 1, " " + atom, n + 1, *x))
EOF
    cat > ov2.inp <<EOF
$ff
loadmsf water.pdb fmt=pdb build
savemsf water.msf
loadpsf $A/ala_ala_ala.psf fmt=charmm
loadcrd before_pep.pdb fmt=pdb
loadmsf water.msf append
savepdb before.pdb
resolveresidueoverlap
savepdb after.pdb
EOF
    run "$prog" ov2.inp
    check "$name: resolveresidueoverlap runs" [ $? -eq 0 ]
    named=$(sed -n 's/^\* resolveresidueoverlap deleted [0-9]* residues\{0,1\} that \(is\|are\) not water: //p' ov2.log)
    gone=$("$PY" - before.pdb after.pdb <<'EOF'
import sys
def res(p):
    return [(l[72:76].strip(), l[22:26].strip(), l[17:21].strip()) for l in open(p) if l.startswith("ATOM")]
after = set(res(sys.argv[2]))
seen = []
for r in res(sys.argv[1]):
    if r not in after and r[2] != "TIP3" and r not in seen:
        seen.append(r)
print(", ".join(" ".join(r) for r in seen))
EOF
)
    check "$name: ... a peptide residue went" [ -n "$gone" ]
    check "$name: ... the line names exactly the deleted residues that are not water ($gone)" [ "$named" = "$gone" ]
done

finish
