#!/bin/bash
# Loading and saving on 4 processes: every rank loads the system and sets the
# summary variables (so that a script branching on them goes the same way on
# every rank), each file is written once, and a save that fails fails on
# every rank alike, without a hang; so does a load of a damaged file.
source "${TAVIR_SRC:?run this test through ctest}/tests/scripts/data/common.bash"
command -v mpirun > /dev/null || { echo "SKIP: mpirun is not installed"; exit 77; }
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -f "$A/ala_ala_ala.psf" ] || { echo "SKIP: shared data absent ($A)"; exit 77; }
MPIRUN=(mpirun --allow-run-as-root --oversubscribe -np 4)

cat > par.inp <<EOF
loadrtf file=$A/top_all22_prot.inp
loadprm file=$A/par_all22_prot.inp
loadpsf file=$A/ala_ala_ala.psf fmt=charmm crdfile=$A/ala_ala_ala.crd crdfmt=chm
if (\$natom == 33) {
  savepdb ala.pdb
}
savepsf ala.psf fmt=chm
savemsf ala.msf
savepsf plain/x.psf fmt=chm
echo after
savemsf late.msf
EOF
echo "a plain file" > plain

timeout 120 "${MPIRUN[@]}" "$TAVIR" par.inp > out.txt 2> err.txt
rc=$?
check "a failed save ends all ranks with 2 (no hang)" [ "$rc" -eq 2 ]
check "the branch on natom was taken" has par.log 'coordinates are stored to file "ala.pdb" successfully'
check "PSF written" has ala.psf "        33 !NATOM"
check "MSF written" has ala.msf "[ATOMS]         33"
check "each file once (no backups)" [ "$(ls ala.* | wc -l)" -eq 3 ]
check "the failure is in the log once" [ "$(grep -c '* failed on open file "plain/x.psf" for writing' par.log)" -eq 1 ]
check "the script stopped there" bash -c "! grep -q '^after' par.log"
check "no rank went on" [ ! -e late.msf ]

# an MSF whose bond count is below its entries fails on every rank alike,
# told once
sed 's/^\[BONDS\] .*/[BONDS] 30/' ala.msf > short.msf
printf 'loadmsf short.msf\necho after\n' > bad.inp
timeout 120 "${MPIRUN[@]}" "$TAVIR" bad.inp > out.txt 2> err.txt
rc=$?
check "a damaged MSF ends all ranks with 2 (no hang)" [ "$rc" -eq 2 ]
check "its count refused once" [ "$(grep -c '^\*\* MSF file "short.msf" holds more bonds than its count at line' bad.log)" -eq 1 ]
check "and the script stopped" bash -c "! grep -q '^after' bad.log"
finish
