#!/bin/bash
# Outputs whose reader goes away: a write into a pipe or FIFO that nobody
# reads any more fails as the refused write it is (no end by SIGPIPE).
#  - standard output piped into head, the log a file: the standard output
#    carries copies only, the run goes on to its end (status 0), its log
#    whole and its restart file that of the same run unpiped;
#  - the log itself on the standard output (-s) piped into head: the log
#    cannot be written, the run stops after its last whole step with the
#    restart file of that step (the restart of a run of that many steps,
#    byte for byte) and the profile frame of that step, status 2;
#  - a profile, a trajectory and a PDB written into a FIFO whose reader
#    stops after a few bytes: the command fails naming the cause, a run
#    after its last whole step with that step's restart file, the FIFO
#    stays a FIFO.
# On tavir_mt with two threads and tavir on two processes.  Under mpirun
# the launcher forwards the standard output: when its reader goes, mpirun
# may end the job with SIGTERM, which stops the run as any stop does (its
# restart file written); the launcher's own exit status is not checked
# there, nor the ranks' last lines it may not forward.  The FIFOs are made with mkfifo in the scratch folder.  Fixture:
# the water box of examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
command -v mkfifo > /dev/null || { echo "SKIP: no mkfifo"; exit 77; }
fresh_fifo() { rm -rf devs && mkdir devs && mkfifo devs/fifo1; }
fresh_fifo || { echo "SKIP: FIFOs cannot be made here"; exit 77; }
both_programs

prep="$(water_box)
ensemble nvt tcoupling=langevin tref=300 tinit=300"
# run.inp: the run of N steps with the extra run keys K, then a line that
# must not run when the run fails
script() { printf '%s\nrunmd nstep=%s nprint=10 rstfile=p.rst %s\necho after\n' "$prep" "$1" "${2:-}"; }

# same_as_run TAG PROG N: the restart file p.rst is that of a plain run of
# N steps, byte for byte
same_as_run() {
    mkdir -p ref && script "$3" > ref/run.inp
    (cd ref && rm -f p.rst* && timeout 300 $2 run.inp > out.txt 2>&1)
    check "$1: the restart is that of a run of $3 steps" cmp -s p.rst ref/p.rst
}

for p in "${progs[@]}"; do
    tag=${p%%:*}
    prog=${p#*:}

    # the standard output into head, the log a file
    script 600 > run.inp
    rm -f run.log* p.rst*
    $prog run.inp 2> err.txt | head -5 > head.txt
    rc=${PIPESTATUS[0]}
    # (the launcher forwards the processes' output itself: on a loaded
    # machine it may write after head has gone and end on SIGPIPE, 141, while
    # the processes go on and finish; the checks below show they did)
    if [ "$tag" = mpi ] && [ "$rc" -eq 141 ]; then
        echo "note: mpi | head: the launcher ended on SIGPIPE after head had gone (status 141)"
        rc=0
    fi
    check "$tag | head: the run ends (status $rc)" [ "$rc" -eq 0 ]
    check "$tag | head: head had its lines" [ "$(wc -l < head.txt)" -eq 5 ]
    check "$tag | head: the log is whole" bash -c "grep -q '^after' run.log && grep -q '^>> End at' run.log"
    check "$tag | head: the job says it is done" has err.txt "<< Job done."
    same_as_run "$tag | head" "$prog" 600

    # the log on the standard output into head: the log fails; the step's
    # other outputs (its profile frame) are written
    script 1500 "frqene=10 enefile=prof.ene" > run.inp
    rm -f p.rst* prof.ene*
    $prog -s run.inp 2> err.txt | head -n 300 > head.txt
    rc=${PIPESTATUS[0]}
    said=$(grep -E '^<< the run (failed|stopped on a signal) after step [0-9]+; its restart file "p.rst" continues' err.txt)
    n=$(echo "$said" | sed -nE 's/.* after step ([0-9]+);.*/\1/p' | head -1)
    # (a launcher whose standard output has gone may end before it forwards
    # the processes' last lines: the step is then the one the restart file
    # continues from, less one)
    if [ -z "$n" ] && [ "$tag" = mpi ] && [ -s p.rst ]; then
        n=$(/usr/bin/python3 -c "import struct; print(int(struct.unpack_from('<d', open('p.rst', 'rb').read(), 20)[0]) - 1)")
    fi
    # (on a loaded machine the launcher may also kill the processes before
    # they have written anything: what it does is not the program's)
    if [ -z "$n" ] && [ "$tag" = mpi ] && [ ! -e p.rst ]; then
        echo "note: mpi -s | head: the launcher ended the job before its processes stopped; not checked"
    else
        check "$tag -s | head: the run ends after a whole step with its restart file" [ -n "$n" ]
        if [ "$tag" = mt ]; then
            check "$tag -s | head: the log's failure ends the run with 2 (status $rc)" [ "$rc" -eq 2 ]
            check "$tag -s | head: the cause" \
                has err.txt '** failed on writing the log (standard output): Broken pipe: the run stops'
            check "$tag -s | head: the run failed, told once" [ "$(grep -c '^<< the run failed after step' err.txt)" -eq 1 ]
        fi
        check "$tag -s | head: long before its last step" [ "${n:-1500}" -lt 1500 ]
        # (its last frame due by then: a stop by the launcher comes at any step)
        check "$tag -s | head: the profile ends with that step" \
            [ "$("$TERMPEEK" 0 prof.ene | tail -1 | awk '{printf "%d", $1 * 1000 + 0.5}')" = "$((${n:-1} / 10 * 10))" ]
        [ -n "$n" ] && same_as_run "$tag -s | head" "$prog" "$n"
    fi

    # FIFOs whose reader stops after a few bytes
    # writer keys|failure line|a run
    fifo_cases=(
        "runmd: frqene=1 enefile=DEV|** failed to write energy profile \"DEV\": Broken pipe|run"
        "runmd: frqtrj=1 trjfile=DEV|** failed to write trajectory file \"DEV\": Broken pipe|run"
        "replicate nx=2 ny=2 xstride=20 ystride=20;savepdb file=DEV|** failed on writing file \"DEV\": Broken pipe|"
    )
    for c in "${fifo_cases[@]}"; do
        IFS='|' read -r w line isrun <<< "$c"
        w=${w//DEV/devs/fifo1}
        line=${line//DEV/devs/fifo1}
        if [ -n "$isrun" ]; then
            script 1500 "${w#runmd: }" > run.inp
        else
            printf '%s\n%s\necho after\n' "$prep" "$(echo "$w" | tr ';' '\n')" > run.inp
        fi
        ctag="$tag '${w##*;}' into a FIFO whose reader stops"
        rm -f run.log* p.rst*
        fresh_fifo
        # the reader holds the FIFO open before the writer comes (opened
        # read-write here, which does not wait, and handed over to head):
        # no open() of the writer can find it without a reader
        exec 3<> devs/fifo1
        timeout 60 head -c 3000 <&3 > /dev/null &
        reader=$!
        exec 3<&-
        $prog run.inp > out.txt 2> err.txt
        rc=$?
        wait $reader
        check "$ctag: fails with 2 (status $rc)" [ "$rc" -eq 2 ]
        check "$ctag: names the cause" has err.txt "$line"
        check "$ctag: the script stops" bash -c "! grep -q '^after' run.log"
        check "$ctag: the FIFO stays a FIFO" [ -p devs/fifo1 ]
        [ -n "$isrun" ] || continue
        n=$(sed -nE 's/^<< the run failed after step ([0-9]+); its restart file "p.rst" continues it from step [0-9]+$/\1/p' \
            err.txt)
        check "$ctag: the run ends after a whole step with its restart file" [ -n "$n" ]
        [ -n "$n" ] && same_as_run "$ctag" "$prog" "$n"
    done
done
finish
