#!/bin/bash
# The message-passing program started on its own (no mpirun) is one
# process: it starts no server process beside it and keeps no files in the
# temporary folder, so that its start and its end depend on nothing else,
# several of them run at once side by side, and a file-size limit does not
# stop its start.  A setting of the user's own for the library stays.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
mkdir tmp
export TMPDIR=$PWD/tmp

printf 'sleep 3\necho after\n' > wait.inp
# children PID: the processes PID started
children() { cat /proc/"$1"/task/*/children 2> /dev/null | tr -s ' \n' ' ' | sed 's/^ *//; s/ *$//'; }

timeout 120 "$TAVIR" wait.inp > out.txt 2>&1 &
pid=$!
sleep 2
kids=$(children "$(children $pid)")   # beside the program timeout started
held=$(find tmp -mindepth 1 | head -3)
wait $pid
rc=$?
check "on its own: runs (status $rc)" [ $rc -eq 0 ]
check "on its own: no process beside it ($kids)" [ -z "$kids" ]
check "on its own: nothing in the temporary folder while it runs ($held)" [ -z "$held" ]
check "on its own: nothing left in the temporary folder" [ -z "$(find tmp -mindepth 1 | head -3)" ]

# eight at once, each refusing a variable of the restart road and each
# running a short script: every one ends as it should
printf '%s\nsavesetup x.mds\nsavestate x.rst\n' "$(water_box)" > make.inp
timeout 120 "$TAVIR_MT" -nt 1 make.inp > make.txt 2>&1
[ -s x.mds ] || { fail "the setup file was not written"; finish; }
printf 'echo alone\n' > echo.inp
for k in 1 2 3 4 5 6 7 8; do
    mkdir -p at$k
    (cd at$k && timeout 120 "$TAVIR" ../x.mds ../x.rst nstepmore=0 -o r.log > out.txt 2>&1; echo $? > status) &
    (cd at$k && timeout 120 "$TAVIR" ../echo.inp -o e.log > eout.txt 2>&1; echo $? > estatus) &
done
wait
for k in 1 2 3 4 5 6 7 8; do
    check "side by side $k: the refusal ends with 2" [ "$(cat at$k/status)" = 2 ]
    check "side by side $k: with its cause" has at$k/out.txt '** the variable nstepmore takes a whole number of steps'
    check "side by side $k: the script runs" [ "$(cat at$k/estatus)" = 0 ]
done

# a file-size limit (200 blocks) lower than the library's files were
(ulimit -f 200 && timeout 120 "$TAVIR" echo.inp -o lim.log > lim.txt 2>&1)
rc=$?
check "under a file-size limit: starts and runs (status $rc)" [ $rc -eq 0 ]
check "under a file-size limit: the script ran" grep -qx alone lim.log

# the user's own setting stays: Open MPI then serves the process by a
# server process
if command -v ompi_info > /dev/null; then
    OMPI_MCA_ess_singleton_isolated=0 timeout 120 "$TAVIR" wait.inp > out.txt 2>&1 &
    pid=$!
    # the server is there once the library has started, while the script sleeps
    kids=
    for k in $(seq 100); do
        kids=$(children "$(children $pid)")
        [ -n "$kids" ] || ! kill -0 $pid 2> /dev/null && break
        sleep 0.1
    done
    wait $pid
    check "the user's setting stays: a server process beside it" [ -n "$kids" ]
fi
finish
