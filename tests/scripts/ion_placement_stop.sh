#!/bin/bash
# A long random ion placement (a neutral ion: every move is accepted, so a
# chain of 100 million moves runs far longer than the test) tells its
# progress, and a SIGTERM stops it at the next trial: the stop line on
# standard error and in the log, the script stopped, the stop protocol's
# lines and status (1: no dynamics ran), on two threads and on two
# processes (the signal to one of them).  Templates: the hand-written ions
# of tests/commands/data.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SRC/tests/commands/data"

cat > pair.pdb <<EOF2
ATOM      1  SOD SOD S   1       3.000   0.000   0.000  1.00  0.00      S
ATOM      2  CLA CLA S   2      -3.000   0.000   0.000  1.00  0.00      S
END
EOF2
cat > long.inp <<EOF2
loadrtf file=$D/ions.rtf
loadprm file=$D/ions.prm
loadmsf pair.pdb fmt=pdb build
cell type=cubic a=30
nonbond type=pme nbcutoff=10 nblcutoff=12 kapa=0.34 ftx=32 fty=32 ftz=32
addion ion=NEU method=random mctry=100000000
echo after the placement
EOF2

# stopped NAME RC [shared]: what a stopped placement leaves (a shared run:
# process 0's log does not name a signal another process got)
stopped() {
    local name=$1 rc=$2 shared=${3:-}
    check "$name: status 1 (no dynamics ran; status $rc)" [ "$rc" -eq 1 ]
    local said
    said=$(grep '^<< addion stopped on a signal after ' err.txt)
    check "$name: one stop line on standard error" [ "$(grep -c '^<< addion stopped on a signal' err.txt)" -eq 1 ]
    check "$name: it names the moves and the ion" \
        grep -qE '^<< addion stopped on a signal after [0-9]+ of 100000000 accepted moves of ion NEU \([0-9]+ tried\): the ion stays at its last accepted place$' err.txt
    check "$name: the same line once in the log" [ "$(grep -cxF -- "$said" long.log)" -eq 1 ]
    check "$name: the script stopped" bash -c '! grep -q "^after the placement" long.log'
    [ -n "$shared" ] || check "$name: the log says why" has long.log "<< the script stopped on SIGTERM while no dynamics ran"
    check "$name: the stop protocol's lines" has err.txt "<< TaVir: cleaned up and terminated properly."
    check "$name: stopped properly" has err.txt "TaViR terminated properly."
}

rm -f long.log*
timeout --foreground 120 "$TAVIR_MT" -nt 2 long.inp > out.txt 2> err.txt &
pid=$!
wait_for long.log " addion: ion NEU, "
check "threads: a long placement tells its progress" \
    grep -qE '^ addion: ion NEU, [0-9]+ of 100000000 moves accepted, [0-9]+ tried, [0-9]+ s$' long.log
kill -TERM "$pid"
wait "$pid"
stopped "threads" $?

if command -v mpirun > /dev/null; then
    rm -f long.log*
    timeout 120 mpirun --allow-run-as-root --oversubscribe -np 2 "$TAVIR" long.inp > out.txt 2> err.txt &
    job=$!
    wait_for long.log " addion: ion NEU, "
    pids=($(own_pids "^$TAVIR long.inp"))
    check "two processes place the ion" [ "${#pids[@]}" -eq 2 ]
    kill -TERM "${pids[1]}"
    wait "$job"
    stopped "two processes" $? shared
else
    echo "mpirun is not installed: the run on two processes is left out"
fi
finish
