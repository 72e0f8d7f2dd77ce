#!/bin/bash
# The same script under tavir and tavir_mt gives the same log, apart from
# times, host, process and the lines of the thread team and of the
# message-passing summary.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

cp "$DATA/flow.inp" "$DATA/flow_inc.inp" .
"$TAVIR_MT" -nt 1 flow.inp -o mt.log > /dev/null 2> mt.err
"$TAVIR" flow.inp -o mpi.log > /dev/null 2> mpi.err
check "both logs exist" [ -s mt.log -a -s mpi.log ]
check "logs agree" diff <(stable_log mt.log) <(stable_log mpi.log)
check "closing lines agree" diff mt.err mpi.err
# the filter leaves the script's part and the shut-down lines in place
check "the comparison covers the script" has <(stable_log mt.log) "flow test ends here"
check "the comparison covers the shut-down" has <(stable_log mt.log) "Total core memory used"
finish
