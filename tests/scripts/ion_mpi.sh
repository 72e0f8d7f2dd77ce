#!/bin/bash
# Ion placement on 1 and on 3 processes: the sites, the Monte-Carlo
# decisions and the random placements are the same on every process and
# the same as on one (the ranking potentials and the random numbers agree
# across processes), the step-0 energy table is that of one process, and
# each output file is written once.  The system: the
# hand-written ion templates of tests/commands/data, a sodium and a chloride
# in a cubic 30 A cell, PME.
source "${TAVIR_SRC:?run this test through ctest}/tests/scripts/data/common.bash"
command -v mpirun > /dev/null || { echo "SKIP: mpirun is not installed"; exit 77; }
D="$TAVIR_SRC/tests/commands/data"
MPIRUN=(mpirun --allow-run-as-root --oversubscribe)

cat > pair.pdb <<EOF
ATOM      1  SOD SOD S   1       3.000   0.000   0.000  1.00  0.00      S
ATOM      2  CLA CLA S   2      -3.000   0.000   0.000  1.00  0.00      S
END
EOF
script() {
    cat <<EOF
loadrtf file=$D/ions.rtf
loadprm file=$D/ions.prm
loadmsf pair.pdb fmt=pdb build
cell type=cubic a=30
nonbond type=pme nbcutoff=10 nblcutoff=12 kapa=0.34 ftx=32 fty=32 ftz=32
randseed iseed=5
energy
addion ion=CLA nbest=4 mc report outpdbfile=$1.pdb
echo VMAX \$vmax
addion ion=SOD method=random mctry=4
savecrd $1.crd fmt=chm
EOF
}
script one > one.inp
script par > par.inp
timeout 120 "${MPIRUN[@]}" -np 1 "$TAVIR" one.inp > one.out 2>&1
check "one process places both ions" [ $? -eq 0 ]
timeout 120 "${MPIRUN[@]}" -np 3 "$TAVIR" par.inp > par.out 2>&1
check "three processes place both ions" [ $? -eq 0 ]
sites() { grep -e '^ best site' -e '^worst site' -e 'Monte Carlo Move' -e '^VMAX' "$1" | sed 's/ele: .*//'; }
check "the same sites, potentials and decisions" diff <(sites one.log) <(sites par.log)
check "some sites were rated" has par.log " best site 0 "
check "the same step-0 energy" diff <(grep -A4 '^## Potential' one.log) <(grep -A4 '^## Potential' par.log)
check "the same places" diff <(grep -v '^\*' one.crd) <(grep -v '^\*' par.crd)
check "each file once (no backups)" [ "$(ls par.* | wc -l)" -eq 5 ]
finish
