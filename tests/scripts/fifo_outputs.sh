#!/bin/bash
# Outputs named by a FIFO.  With no process reading it, every writer gives
# up at once (no wait in open(), which no stop signal would end) with the
# message that nobody reads it: the command fails and the script stops
# (trjcalc, as for any output it cannot open, puts its results in the
# log), and the FIFO stays a FIFO with nothing left beside it.  With a reader, the writer writes through
# it: the reader gets the bytes the same command writes into a plain file.
# With a reader that holds the FIFO open and reads nothing, the writes wait,
# and one SIGTERM ends them through the program's stop.
# The FIFOs are made with mkfifo in the scratch folder.  Fixture: the water
# box of examples/ (and a short run of it for the trajectory commands, more
# than a FIFO holds).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
command -v mkfifo > /dev/null || { echo "SKIP: no mkfifo"; exit 77; }
fresh_fifo() { rm -rf devs && mkdir devs && mkfifo devs/fifo1; }
fresh_fifo || { echo "SKIP: FIFOs cannot be made here"; exit 77; }

prep="$(water_box_system)
energy"
printf '%s\nrunmd nstep=12 frqtrj=1 trjfile=w.trj rstfile=w.rst\n' "$prep" > traj.inp
timeout 120 "$TAVIR_MT" -nt 2 traj.inp > traj.txt 2>&1
[ -s w.trj ] || { fail "the trajectory for the analysis commands was not written"; finish; }

# writer|status: 2, the command fails; 0, trjcalc puts its results in the
# log when its output does not open, as for any output it cannot open
writers=(
    "savestate DEV|2"
    "savesetup DEV|2"
    "savepdb file=DEV|2"
    "savepsf DEV fmt=charmm|2"
    "savecrd DEV fmt=charmm|2"
    "echo a line > DEV|2"
    "echo a line >> DEV|2"
    "runmd nstep=2 frqrst=1 rstfile=DEV|2"
    "runmd nstep=2 frqene=1 enefile=DEV rstfile=r.rst|2"
    "runmd nstep=2 frqtrj=1 trjfile=DEV rstfile=r.rst|2"
    "trjcalc rgy group1=\"all\" intrj=w.trj output=DEV|0"
    "trjout file=DEV intrj=w.trj|2"
)

# no reader: each writer alone gives up at once
for prog in "$TAVIR_MT -nt 1" "$TAVIR"; do
    name=$(basename "${prog%% *}")
    for bak in "" -nobak; do
        for entry in "${writers[@]}"; do
            IFS='|' read -r w want <<< "$entry"
            # the message-passing build, slow to start, on the state file only
            [ "$name" = tavir ] && [ "${w%% *}" != savestate ] && continue
            tag="$name${bak:+ $bak} '$w'"
            printf '%s\n%s\necho after\n' "$prep" "${w//DEV/devs/fifo1}" > fifo.inp
            rm -f fifo.log*
            fresh_fifo
            timeout 60 $prog fifo.inp $bak > out.txt 2> err.txt
            rc=$?
            check "$tag: ends with $want without waiting (status $rc)" [ $rc -eq "$want" ]
            check "$tag: says nobody reads the FIFO" \
                has err.txt '** no process reads the FIFO "devs/fifo1": nothing can be written to it'
            if [ "$want" -eq 2 ]; then
                check "$tag: the script stops" bash -c "! grep -q '^after' fifo.log"
            else
                check "$tag: the script goes on" grep -q '^after' fifo.log
            fi
            check "$tag: the FIFO stays a FIFO" [ -p devs/fifo1 ]
            check "$tag: nothing beside it" [ "$(ls devs)" = fifo1 ]
        done
    done
done

# a reader: the bytes it reads are those the command writes into a file
readers=(
    "savepdb file=DEV"
    "savestate DEV"
    "echo a line > DEV"
)
for w in "${readers[@]}"; do
    printf '%s\n%s\n' "$prep" "${w//DEV/plain.out}" > plain.inp
    printf '%s\n%s\n' "$prep" "${w//DEV/devs/fifo1}" > fifo.inp
    rm -f plain.out got.out
    timeout 120 "$TAVIR_MT" -nt 1 plain.inp -nobak > out.txt 2>&1
    fresh_fifo
    timeout 60 cat devs/fifo1 > got.out &
    reader=$!
    sleep 0.5  # the reader waits in its open() before the writer comes
    timeout 60 "$TAVIR_MT" -nt 1 fifo.inp > out.txt 2> err.txt
    rc=$?
    wait $reader
    check "'$w' with a reader: runs (status $rc)" [ $rc -eq 0 ]
    # (a PDB says when it was made)
    check "'$w' with a reader: the reader gets the file's bytes" \
        cmp -s <(grep -v '^REMARK    Created date' got.out) <(grep -v '^REMARK    Created date' plain.out)
    check "'$w' with a reader: the FIFO stays a FIFO" [ -p devs/fifo1 ]
done

# A reader that holds the FIFO open and reads nothing (this shell, through
# descriptor 3): the writer waits for room, and a single SIGTERM ends the
# wait through the stop.  During dynamics (the trajectory) the run stops
# after its last whole step with its restart written and the job ends
# early (status 2); outside dynamics (trjout) the program cleans up and
# ends (status 1).  Neither needs a second signal.
# program|writer|status|what standard error ends with
held=(
    "$TAVIR_MT -nt 2|runmd nstep=100000 nprint=1 frqtrj=1 trjfile=DEV rstfile=held.rst|2|<< ***********  job stopped on a signal ********"
    "$TAVIR|runmd nstep=100000 nprint=1 frqtrj=1 trjfile=DEV rstfile=held.rst|2|<< ***********  job stopped on a signal ********"
    "$TAVIR_MT -nt 1|trjout file=DEV intrj=w.trj|1|<< TaVir: cleaned up and terminated properly."
)
# settled LOG PATTERN TRIES: wait until LOG holds a line matching PATTERN
# and stops growing (the writer has filled the FIFO and waits)
settled() {
    local k a
    for k in $(seq "$3"); do
        sleep 0.2
        [ -s "$1" ] && grep -q "$2" "$1" 2> /dev/null || continue
        a=$(wc -c < "$1")
        sleep 0.5
        [ "$(wc -c < "$1")" -eq "$a" ] && break
    done
}
for entry in "${held[@]}"; do
    IFS='|' read -r prog w want last <<< "$entry"
    tag="$(basename "${prog%% *}") '${w%% *}' into a FIFO held unread"
    printf '%s\n%s\necho after\n' "$prep" "${w//DEV/devs/fifo1}" > held.inp
    rm -f held.log* held.rst*
    fresh_fifo
    exec 3<> devs/fifo1
    $prog held.inp > out.txt 2> err.txt &
    pid=$!
    settled held.log "^#Tavir> ${w%% *}" 100
    check "$tag: the writer waits" kill -0 "$pid"
    term_wait "$pid"
    exec 3>&-
    check "$tag: one SIGTERM ends it with $want (status $rc)" [ "$rc" -eq "$want" ]
    check "$tag: through the stop" diff <(sed '/^$/d' err.txt | tail -1) <(echo "$last")
    check "$tag: the script stops" bash -c "! grep -q '^after' held.log"
    if [ "$want" -eq 2 ]; then
        check "$tag: the restart is written" \
            bash -c "[ -s held.rst ] && grep -q '^<< the run stopped on a signal after step [0-9]*; its restart file \"held.rst\"' err.txt"
    fi
    check "$tag: the FIFO stays a FIFO" [ -p devs/fifo1 ]
done

# A run that has done all its steps and waits at the last write of its
# buffered profile (flushene=off), into a FIFO held full: the signal stops
# it after its last step, and its restart file continues from the step
# after, as the restart of the finished run would.
printf '%s\nrunmd nstep=10 nprint=1 frqene=1 flushene=off enefile=devs/fifo1 rstfile=end.rst\necho after\n' \
    "$prep" > end.inp
# fill_fifo: the FIFO held by descriptor 3 takes nothing more
fill_fifo() {
    "$PYTHON" -c '
import os
fd = os.open("devs/fifo1", os.O_WRONLY | os.O_NONBLOCK)
for chunk in (4096, 1):
    try:
        while True:
            os.write(fd, b"\0" * chunk)
    except BlockingIOError:
        pass
os.close(fd)'
}

rm -f end.log* end.rst*
fresh_fifo
exec 3<> devs/fifo1
# fill the pipe: every later write waits
fill_fifo
"$TAVIR_MT" -nt 1 end.inp > out.txt 2> err.txt &
pid=$!
settled end.log '^##step= 10 ' 150
check "a run waiting at its last profile write: the writer waits" kill -0 "$pid"
term_wait "$pid"
exec 3>&-
check "a run waiting at its last profile write: stopped by the signal (status $rc)" [ "$rc" -eq 2 ]
check "a run waiting at its last profile write: stopped after its last step" \
    has err.txt '<< the run stopped on a signal after step 10; its restart file "end.rst" continues it from step 11'
check "a run waiting at its last profile write: its restart is that of step 11" \
    has end.log '<< Saving system state at 11 step to restart file "end.rst"'


# The same at the run's last restart write, the restart file the FIFO: the
# run has done its steps and is stopped after its last one, without that
# file; the end tells a stop, not a failure.
printf '%s\nrunmd nstep=10 nprint=1 rstfile=devs/fifo1\necho after\n' "$prep" > rend.inp
rm -f rend.log*
fresh_fifo
exec 3<> devs/fifo1
fill_fifo
"$TAVIR_MT" -nt 1 rend.inp > out.txt 2> err.txt &
pid=$!
settled rend.log '^<< Saving system state at 11 step' 150
check "a run waiting at its last restart write: the writer waits" kill -0 "$pid"
term_wait "$pid"
exec 3>&-
check "a run waiting at its last restart write: stopped by the signal (status $rc)" [ "$rc" -eq 2 ]
check "a run waiting at its last restart write: the stop after its last step, without the file" \
    has err.txt '<< the run stopped on a signal after step 10; its restart file "devs/fifo1" could not be written'
check "a run waiting at its last restart write: the write was given up at the stop" \
    has err.txt '** failed on writing file "devs/fifo1": given up at the stop signal'
check "a run waiting at its last restart write: one story" \
    diff <(sed '/^$/d' err.txt | tail -1) <(echo '<< ***********  job stopped on a signal ********')

# The log itself a FIFO that a reader holds and reads nothing: one SIGTERM
# stops the run after its last whole step with its restart written, and
# the end tells that stop only (the log's last lines are given up with it).
printf '%s\nrunmd nstep=100000 nprint=1 rstfile=lf.rst\necho after\n' "$prep" > lf.inp
for prog in "$TAVIR_MT -nt 2" "$TAVIR"; do
    name=$(basename "${prog%% *}")
    rm -f lf.rst*
    fresh_fifo
    exec 3<> devs/fifo1
    $prog lf.inp -o devs/fifo1 > out.txt 2> err.txt &
    pid=$!
    # a step prints half a kilobyte: the FIFO is full a moment after the log opens
    for k in $(seq 100); do
        grep -q 'log message will be saved' out.txt 2> /dev/null && break
        sleep 0.3
    done
    sleep 3
    check "$name: a log held unread: the run waits" kill -0 "$pid"
    term_wait "$pid"
    exec 3>&-
    tag="$name: a log held unread, then SIGTERM"
    check "$tag: stopped (status $rc)" [ "$rc" -eq 2 ]
    check "$tag: the run stopped after a whole step, its restart written" \
        bash -c "[ -s lf.rst ] && grep -q '^<< the run stopped on a signal after step [0-9]*; its restart file \"lf.rst\"' err.txt"
    check "$tag: the log's lines given up are said" \
        has err.txt '<< nothing read the log file "devs/fifo1" when the stop came: its last lines were not written'
    check "$tag: no failure told" bash -c "! grep -q -e 'job aborted' -e 'failed on writing the log' err.txt"
    check "$tag: one story" diff <(sed '/^$/d' err.txt | tail -1) <(echo '<< ***********  job stopped on a signal ********')
    check "$tag: the FIFO stays a FIFO" [ -p devs/fifo1 ]
done
finish
