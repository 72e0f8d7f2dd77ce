#!/bin/bash
# Restraints on a real protein (aa20_vac of the shared data) evaluated by
# 2 and 3 processes (mpirun): the same energies as one process (pottot and both
# restraint slots) and the same forces, seen as the positions after 10
# steps of plain dynamics, whose every step follows them.  Each
# restraint's energy must enter the sum once and its gradient reach each
# atom once, whatever shares the work.
#
# The several-process runs are checked only when the engine accepts several
# processes; while it refuses them ("runs on one process in this build")
# the test says so and skips.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
source "$TAVIR_SRC/tests/scripts/data/restraint_run.bash"
if command -v mpirun > /dev/null; then
    for np in 2 3; do
        mkdir "np$np"
        (cd "np$np" && cp ../run.inp . && timeout 300 mpirun --allow-run-as-root --oversubscribe -np $np "$TAVIR" run.inp \
            > out.txt 2>&1)
        rc=$?
        if grep -q "runs on one process in this build" "np$np/run.log" "np$np/out.txt" 2> /dev/null; then
            echo "SKIP part: the engine refuses $np processes (the division of atoms is not built yet)"
            SKIPPED=1
            continue
        fi
        check "$np processes: status 0" [ $rc -eq 0 ]
        values "np$np/np" "np$np/run.log"
        cp "np$np/x.rst" "np$np/np.x"
        agree one/one "np$np/np" "$np processes against one"
    done
else
    echo "SKIP part: mpirun is not installed"
    SKIPPED=1
fi
if [ "$FAILS" -eq 0 ] && [ "${SKIPPED:-0}" -eq 1 ]; then
    echo "SKIP: the several-process runs could not be checked"
    exit 77
fi
finish
