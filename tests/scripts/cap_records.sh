#!/bin/bash
# The record of a cap patch in an MSF file must be the cap the system was
# built with: residues 1-3 of aa20_vac (shared data, CHARMM36) capped with
# ACE and CT3 hold 3 cross terms, and build msf from their MSF keeps all
# 3; the same file with ACED in place of ACE (whose map ends at CT3's NT,
# not at the next residue's N) is refused at the load, naming the cross
# term it would lose, where build msf dropped one without a word.  A
# dipeptide capped ACED and CT3 (ACED's map ends at CT3's NT, which CT3's
# own map leaves out) loads as before.  On tavir_mt -nt 2 and tavir on two
# processes.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
P="$TAVIR_SHARED/data/aa20_vac"
[ -d "$P" ] || { echo "SKIP: shared data absent ($P)"; exit 77; }
both_programs

ff="loadrtf $P/top_all36_prot.rtf
loadprm $P/par_all36m_prot.prm"
awk '/^ATOM/ && substr($0, 23, 4) + 0 <= 3' "$P/step1_pdbreader.pdb" > three.pdb
awk '/^ATOM/ && substr($0, 23, 4) + 0 == 1' "$P/step1_pdbreader.pdb" > one.pdb
echo END | tee -a three.pdb >> one.pdb
cat > make.inp <<EOF
$ff
loadmsf $WORK/three.pdb fmt=pdb build
segment patch segn=PROA first=ACE last=CT3
build unknowncrd
savemsf $WORK/ace.msf
loadmsf $WORK/one.pdb fmt=pdb build
segment patch segn=PROA first=ACED last=CT3
build unknowncrd
savemsf $WORK/dipeptide.msf
EOF
(timeout 300 "$TAVIR_MT" -nt 2 make.inp > make.txt 2>&1)
check "the capped systems are written" [ -s ace.msf ] && [ -s dipeptide.msf ]
check "ACE and CT3 recorded" grep -qx "ACE PROA 1 ALA" ace.msf
sed 's/^ACE PROA 1 ALA$/ACED PROA 1 ALA/' ace.msf > aced.msf
line=$(grep -nx "ACED PROA 1 ALA" aced.msf | cut -d: -f1)
# the cross terms of an MSF file: the count of its [CMAPS] head
crossterms() { awk '/^\[CMAPS\]/ {print $2}' "$1"; }
check "three residues capped hold 3 cross terms" [ "$(crossterms ace.msf)" = 3 ]

for f in ace aced dipeptide; do
    printf '%s\nloadmsf %s/%s.msf\nbuild msf\nsavemsf built.msf\n' "$ff" "$WORK" $f > $f.inp
done
for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" ace
    check "$tag: the ACE file loads and builds" [ "$(cat $tag-ace/rc)" = 0 ]
    check "$tag: ... keeping its 3 cross terms" [ "$(crossterms $tag-ace/built.msf)" = 3 ]
    run_build "$tag" aced
    check "$tag: ACED in ACE's place is refused" [ "$(cat $tag-aced/rc)" != 0 ]
    check "$tag: ... naming the cross term it would lose" has $tag-aced/run.log \
        "** MSF file \"$WORK/aced.msf\" has a bad patch record at line $line: \"ACED PROA 1 ALA\": patch ACED leaves out its cross term CY N CA C N CA C NT on residue PROA 1 ALA (atom NT is not there), which the system holds with atom N of residue PROA 2 CYS in that place: a patch the records do not name made it, and a build from the records would lose it"
    check "$tag: ... and builds nothing" [ ! -e $tag-aced/built.msf ]
    run_build "$tag" dipeptide
    check "$tag: the dipeptide ACED-CT3 loads and builds" [ "$(cat $tag-dipeptide/rc)" = 0 ]
    check "$tag: ... with its cross term" [ "$(crossterms $tag-dipeptide/built.msf)" = 1 ]
done
finish
