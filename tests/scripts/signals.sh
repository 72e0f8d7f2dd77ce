#!/bin/bash
# Termination signals: while the script waits for keyboard input, during a
# long script of pauses, during dynamics, during a trajectory analysis,
# SIGHUP, termination handling disabled, and a fault signal.  Expected lines and statuses are those of the
# stop protocol.  Fixture of the dynamics: the example water box of
# examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
ulimit -c 0   # the fault signal below needs no core file

cat > loop.inp <<'INP'
echo loop starts
i=0
while ($i < 200) {
  sleep 0.1
  i++
}
echo loop ended
INP
printf 'getvar answer prompt="waiting"\necho got $answer\n' > ask.inp
printf '%s\nrunmd nstep=1000000 nprint=10 rstfile=md.rst\necho after\n' "$(water_box)" > md.inp
printf '%s\nminimize nstep=1000000 nprint=100 tolE=0 tolF=0 tolH=0\necho after\n' "$(water_box)" > min.inp

stop_lines=$'TaVir received stop signal.\nTaViR terminated properly.'

# stop_during LOG TEXT SECONDS COMMAND...: runs the command in the
# background, sends it one SIGTERM once TEXT stands in LOG (waiting up to
# SECONDS), and leaves its status in rc
stop_during() {
    local log=$1 text=$2 secs=$3 pid
    shift 3
    "$@" > out.txt 2> err.txt &
    pid=$!
    wait_for "$log" "$text" "$secs"
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
}

# a trajectory of 51 frames, listed 2000 times: an analysis of 102000
# frames, long enough (seconds) to be stopped part way
printf '%s\nrunmd nstep=50 frqtrj=1 trjfile=w.trj rstfile=w.rst\n' "$(water_box)" > traj.inp
"$TAVIR_MT" -nt 1 traj.inp > /dev/null 2>&1
{ water_box; printf 'trjcalc rgy group1="all" output=calc.dat'; for k in $(seq 2000); do printf ' intrj=w.trj'; done
  printf '\necho after\n'; } > calc.inp

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")

    # SIGTERM during a long script of pauses
    rm -f loop.log*
    stop_during loop.log "#Tavir> sleep 0.1" 20 "$prog" $nt loop.inp
    check "$name: SIGTERM in a loop gives 1" [ "$rc" -eq 1 ]
    check "$name: SIGTERM lines in order" diff err.txt <(printf '%s\n' '' '' \
        "<< *TaVir: sigterm signal received, I'm stopping right now." '' \
        "<< TaVir: I'm cleaning up ..." "$stop_lines" '<< Job done.' \
        '<< Thank you and enjoy the simulation!' '' \
        '<< TaVir: cleaned up and terminated properly.' '')
    check "$name: SIGTERM stopped the loop" bash -c '! grep -q "^loop ended" loop.log'
    check "$name: shut-down completed the log" has loop.log ">> End at"

    # SIGTERM during dynamics: the run ends after a whole step with its
    # restart written, says so once on standard error and in the log, and
    # the program ends early but properly (status 2), never saying both
    rm -f md.log* md.rst*
    stop_during md.log "##step= 10 " 20 "$prog" $nt md.inp
    check "$name: SIGTERM in dynamics gives 2 (status $rc)" [ "$rc" -eq 2 ]
    said=$(grep '^<< the run stopped on a signal after step ' err.txt)
    check "$name: one stop line on standard error" [ "$(grep -c '^<< the run stopped' err.txt)" -eq 1 ]
    check "$name: the same line once in the log" [ "$(grep -cxF -- "$said" md.log)" -eq 1 ]
    next=$(sed -n 's/.*continues it from step \([0-9]*\)$/\1/p' <<< "$said")
    check "$name: the stop line names the restart file" has err.txt 'its restart file "md.rst" continues it from step'
    check "$name: the restart of that step is written" \
        bash -c "[ -s md.rst ] && grep -qF '<< Saving system state at ${next:-x} step to restart file \"md.rst\"' md.log"
    check "$name: the script stops" bash -c '! grep -q "^after" md.log'
    check "$name: a proper, early end" diff <(tail -3 err.txt) <(printf '%s\n' 'TaVir received stop signal.' \
        'TaViR terminated properly.' '<< ***********  job stopped on a signal ********')
    check "$name: no claim of an improper end" bash -c '! grep -q "not terminated properly" err.txt'

    # SIGTERM during a long minimization: it stops at its next step, with
    # the coordinates of that step, says so, and the program ends early but
    # properly (status 2)
    rm -f min.log*
    stop_during min.log "##minstep=      100 " 20 timeout --foreground 300 "$prog" $nt min.inp
    check "$name: SIGTERM in a minimization gives 2 (status $rc)" [ "$rc" -eq 2 ]
    said=$(sed -n 's/^<< the minimization stopped on a signal after step \([0-9]*\), with the coordinates of that step$/\1/p' err.txt)
    check "$name: the minimization says the step it stopped at" [ -n "$said" ]
    check "$name: it stopped at once, not at its end" [ "${said:-1000000}" -lt 1000000 ]
    check "$name: the line is in the log too" has min.log "<< the minimization stopped on a signal after step ${said:-x},"
    check "$name: the script stops after the minimization" bash -c '! grep -q "^after" min.log'
    check "$name: the minimization ends early but properly" \
        diff <(tail -1 err.txt) <(echo '<< ***********  job stopped on a signal ********')

    # SIGTERM during a trjcalc: its table holds the frames read before the
    # stop and says so, as the log does
    rm -f calc.log* calc.dat*
    stop_during calc.log "## result is beeing output to file calc.dat" 60 "$prog" $nt calc.inp
    check "$name: SIGTERM in a trjcalc gives 1 (status $rc)" [ "$rc" -eq 1 ]
    n=$(sed -n 's/^\* trjcalc stopped on a signal after \([0-9]*\) of the 102000 frames of its trajectories: the table in calc.dat holds only those frames$/\1/p' calc.log)
    check "$name: the log says the table was cut (${n:-no line})" [ -n "$n" ]
    check "$name: part way (${n:-no line})" [ "${n:-102000}" -lt 102000 ]
    check "$name: the table says so on its last line" \
        [ "$(tail -1 calc.dat)" = "# stopped on a signal after ${n:-x} frames: the later frames are missing from this table" ]
    check "$name: the table holds those frames" [ "$(grep -vc '^#' calc.dat)" = "${n:-x}" ]

    # SIGTERM while the script waits for keyboard input that never comes
    rm -f ask.log* keys
    mkfifo keys
    "$prog" $nt ask.inp < keys > out.txt 2> err.txt &
    pid=$!
    exec 3> keys   # hold the input open, write nothing
    wait_for err.txt "please tell it now:" 20
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    exec 3>&-
    check "$name: SIGTERM while waiting for input gives 1" [ "$rc" -eq 1 ]
    check "$name: SIGTERM while waiting for input cleans up" \
        has err.txt "<< TaVir: cleaned up and terminated properly."
    check "$name: no answer was stored" bash -c '! grep -q "^got" ask.log'

    # SIGHUP is reported under the name SIGSYS and asks for no stop
    rm -f loop.log*
    "$prog" $nt loop.inp > out.txt 2> err.txt &
    pid=$!
    wait_for loop.log "#Tavir> sleep 0.1" 20
    kill -HUP "$pid"
    wait "$pid"
    check "$name: SIGHUP gives 1" [ $? -eq 1 ]
    check "$name: SIGHUP lines" diff <(head -6 err.txt) <(printf '%s\n' '' 'Signal SIGHUP' '' \
        '<< *TaVir: received stop signal SIGSYS.' '' "<< TaVir: I'm cleaning up ...")
    check "$name: SIGHUP prints no stop lines" bash -c '! grep -q "TaVir received stop signal" err.txt'

    # termination handling disabled: the first SIGINT is reported, the second ends the process
    rm -f loop.log*
    "$prog" $nt -nohts loop.inp > out.txt 2> err.txt &
    pid=$!
    wait_for loop.log "#Tavir> sleep 0.1" 20
    kill -INT "$pid"
    wait_for err.txt "Termination signal handling scheme is disabled" 20
    sleep 0.3
    check "$name: -nohts keeps running after the first SIGINT" kill -0 "$pid"
    kill -INT "$pid"
    wait "$pid"
    rc=$?
    check "$name: -nohts second SIGINT ends the system's way" [ "$rc" -eq 130 ]
    check "$name: -nohts lines" has err.txt "*Termination signal handling scheme is disabled, terminating now!"

    # a fault signal cannot resume: it is reported and ends the process the system's way
    rm -f loop.log*
    "$prog" $nt loop.inp > out.txt 2> err.txt &
    pid=$!
    wait_for loop.log "#Tavir> sleep 0.1" 20
    kill -SEGV "$pid"
    wait "$pid"
    rc=$?
    check "$name: SIGSEGV ends by the signal" [ "$rc" -eq 139 ]
    check "$name: SIGSEGV is reported" has err.txt "<< *TaVir: received stop signal SIGSEGV."
done
finish
