#!/bin/bash
# Ion placement under mpirun: on one process both ions are placed; on three
# the engine (which runs on one process in this build) is refused with its
# message on every process, the script fails, and nothing is written.  The
# system: the hand-written ion templates of tests/commands/data, a sodium
# and a chloride in a cubic 30 A cell, PME.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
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
check "three processes refuse the engine" [ $? -ne 0 ]
check "with the message" has par.log "the MD engine runs on one process in this build"
check "no coordinates written" [ ! -e par.crd ]
check "no site file written" [ ! -e par.pdb ]
finish
