#!/bin/bash
# Inputs named by a FIFO.  With no process writing it, the program waits
# for a writer (it says so in the log) and one SIGTERM ends the wait
# through the program's stop: the command fails, the program cleans up
# and ends with 1, standard error ends with the stop lines, and the FIFO
# stays a FIFO.  That holds for every reader of an input: loadstate,
# include, loadcrd, loadsetup, the script named on the command line, and
# the setup file of a continued run; on two processes a SIGTERM to either
# of them ends the wait.  With a writer the FIFO reads as the file it
# sends: every input command of the guide's list gives what it gives on the
# plain file, on two threads and on two processes, and leaves no temporary
# copy behind; a damaged file sent through a FIFO fails the command as the
# file does.  A trajectory, and an output a continued run writes on, are
# refused as a FIFO before anything is read (no writer, no wait).  termpeek
# reads a profile through a FIFO as the file.  The FIFOs are made with
# mkfifo in the scratch folder; every writer runs under a timeout that also
# holds its open, and those still waiting when their reader has gone are
# ended.  Fixture: the water box of examples/ and a short run of it.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
command -v mkfifo > /dev/null || { echo "SKIP: no mkfifo"; exit 77; }
fresh_fifo() { rm -rf devs && mkdir devs && mkfifo devs/fifo1; }
fresh_fifo || { echo "SKIP: FIFOs cannot be made here"; exit 77; }
MPI=(timeout 120 mpirun --allow-run-as-root --oversubscribe -np 2)

# send FILE FIFO: a writer of FILE into FIFO in the background; the timeout
# holds its open too, so that a writer whose reader never comes ends.
# reap: ends the writers still waiting (their reader failed before it read)
# and waits for them; also when the test ends.
writers_pids=()
send() {
    timeout 60 sh -c 'exec cat "$1" > "$2"' writer "$1" "$2" &
    writers_pids+=($!)
}
reap() {
    local p
    for p in "${writers_pids[@]}"; do kill "$p" 2> /dev/null; done
    for p in "${writers_pids[@]}"; do wait "$p" 2> /dev/null; done
    writers_pids=()
}
trap 'reap; rm -rf "$WORK"' EXIT

prep="$(water_box)"
printf '%s\nrunmd nstep=5 frqene=1 enefile=w.ene frqtrj=1 trjfile=w.trj rstfile=w.rst\nsavesetup w.mds\nsavestate w.st\nsavecrd w.crd fmt=charmm\n%s\n' \
    "$prep" 'savepdb w.pdb
savepsf w.psf fmt=charmm
savemsf w.msf' > make.inp
timeout 120 "$TAVIR_MT" -nt 1 make.inp > make.txt 2>&1
[ -s w.st ] && [ -s w.mds ] && [ -s w.ene ] && [ -s w.msf ] || { fail "the files for the readers were not written"; finish; }

# settled LOG PATTERN: up to 30 s for LOG to hold a line matching PATTERN
settled() {
    local k
    for k in $(seq 150); do
        grep -q "$2" "$1" 2> /dev/null && return 0
        sleep 0.2
    done
    return 1
}

# program|where the program runs|its words|the log.  SCRIPT is a script
# that reads the FIFO with the command of its case, DEV the FIFO.
readers=(
    "$TAVIR_MT -nt 1|.|SCRIPT -o r.log|loadstate DEV|r.log"
    "$TAVIR_MT -nt 1|.|SCRIPT -o r.log|include DEV|r.log"
    "$TAVIR_MT -nt 1|.|SCRIPT -o r.log|loadcrd DEV fmt=charmm|r.log"
    "$TAVIR_MT -nt 1|.|SCRIPT -o r.log|loadsetup DEV|r.log"
    "$TAVIR|.|SCRIPT -o r.log|loadstate DEV|r.log"
    "$TAVIR_MT -nt 1|.|DEV -o r.log||r.log"
    "$TAVIR_MT -nt 1|road|-restart -mds ../devs/fifo1 -rst ../w.rst -nstepmore 3 -o r.log||road/r.log"
    "$TAVIR_MT -nt 1|.|SCRIPT -o r.log|loadstate DEV|r.log|process"
)
for entry in "${readers[@]}"; do
    IFS='|' read -r prog at words command log shared <<< "$entry"
    tag="$(basename "${prog%% *}") '${command:-$words}'"
    rm -rf road r.log* && mkdir road
    fresh_fifo
    printf '%s\n%s\necho after\n' "$prep" "${command//DEV/devs/fifo1}" > reads.inp
    fifo=devs/fifo1
    w=${words//SCRIPT/reads.inp}
    w=${w//DEV/devs/fifo1}
    if [ -n "$shared" ]; then
        # two processes; the signal goes to one of them (process 1)
        command -v mpirun > /dev/null || continue
        tag="two processes '$command'"
        (exec "${MPI[@]}" "$TAVIR" $w > out.txt 2> err.txt) &
        pid=$!
        settled "$log" '^\* waiting for a process to write into the FIFO'
        procs=($(own_pids "^$TAVIR $w"))
        check "$tag: two processes wait" [ "${#procs[@]}" -eq 2 ]
        check "$tag: process 0 waits for a writer and says so" has "$log" '* waiting for a process to write'
        # (never "kill 0", which would signal this test's own group)
        if [ "${#procs[@]}" -eq 2 ]; then kill -TERM "${procs[1]}"; else kill -TERM "$pid"; fi
        for k in $(seq 300); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
        # what has not ended is killed: the processes, mpirun (a child of
        # its timeout) and the timeout (mpirun killed alone leaves them)
        if kill -0 "$pid" 2> /dev/null; then
            kill -KILL $(own_pids "^$TAVIR $w") $(pgrep -P "$pid") "$pid" 2> /dev/null
        fi
        wait "$pid"
        rc=$?
        check "$tag: a SIGTERM to process 1 ends the wait of both with 1 (status $rc)" [ "$rc" -eq 1 ]
        check "$tag: the wait ended on the stop" has err.txt 'ended on a stop signal: it is not read'
        # (process 0 tells the stop for the job, once, and before the
        # launcher, seeing process 1 gone with status 1, may end it)
        check "$tag: the stop lines, once for the job" \
            [ "$(grep -c '^<< TaVir: cleaned up and terminated properly.' err.txt)" -eq 1 ]
        check "$tag: the script stops" bash -c "! grep -q '^after' '$log'"
        continue
    fi
    (cd "$at" && exec $prog $w > out.txt 2> err.txt) &
    pid=$!
    check "$tag: waits for a writer and says so" settled "$log" '^\* waiting for a process to write into the FIFO'
    check "$tag: the program waits" kill -0 "$pid"
    term_wait "$pid"
    check "$tag: one SIGTERM ends it with 1 (status $rc)" [ "$rc" -eq 1 ]
    check "$tag: the wait ended on the stop" has "$at/err.txt" 'ended on a stop signal: it is not read'
    check "$tag: the stop lines" has "$at/err.txt" $'TaVir received stop signal.\nTaViR terminated properly.'
    check "$tag: through the stop" diff <(sed '/^$/d' "$at/err.txt" | tail -1) \
        <(echo "<< TaVir: cleaned up and terminated properly.")
    check "$tag: the script stops" bash -c "! grep -q '^after' '$log'"
    check "$tag: the FIFO stays a FIFO" [ -p $fifo ]
done

# A writer: the FIFO reads as the file it sends.  Each input command of the
# guide's list on the FIFO and on the plain file, on two threads and on two
# processes (process 0 reads the FIFO, the other gets a copy): the same file
# written back, or the same answer in the log (LOG:its line).  The copies go
# to TMPDIR, where none is left.
# what the writer sends|the lines before (PREP: the water box up to its
# engine, FF: its force field, FEW: one water in the box, with its
# engine)|the command|what the script then writes|its file
head -c 3000 w.st > cut.st
head -c 5000 w.mds > cut.mds
head -c 20000 w.psf > cut.psf
head -c 3000 w.crd > cut.crd
printf 'echo in the include\nloadrtf nosuch.rtf\n' > bad.inp
ex="$TAVIR_SRC/examples"
ff=$(printf 'loadrtf file=%s/tip3p.rtf\nloadprm file=%s/tip3p.prm' "$ex" "$ex")
{ grep -m3 '^ATOM' w.pdb && echo END; } > wat.pdb
few=$(printf '%s\nloadmsf wat.pdb fmt=pdb build\ncell type=cubic a=18.6\n%s\n%s' "$ff" \
    'nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20' \
    'build core integrator=leapfrog timestep=0.001 randseed=2026')
printf '0\n2\n7\n' > idx.txt
printf '1 2 3\n0 0 0\n-4 5 1.5\n' > pts.txt
printf '#   MDstep RC(req) RC(t) Work(kcal) Force(pN)\n0 2.0 2.0 0 0\n1 2.1 2.0 1.0 5\n2 2.2 2.1 3.0 5\n3 2.3 2.2 2.0 5\n4 2.4 2.3 2.5 5\n' \
    > report.txt
writers=(
    "w.st|PREP|loadstate DEV|savestate out.st|out.st"
    "w.mds||loadsetup DEV|savesetup out.mds|out.mds"
    "w.crd|PREP|loadcrd DEV fmt=charmm|savecrd out.crd fmt=charmm|out.crd"
    "w.pdb|PREP|loadpdb DEV fmt=pdb|savecrd out.crd fmt=charmm|out.crd"
    "w.psf|FF|loadpsf DEV fmt=charmm|savemsf out.msf|out.msf"
    "w.msf|FF|loadmsf DEV|savemsf out.msf|out.msf"
    "w.pdb|FF|loadmsf DEV fmt=pdb build|savemsf out.msf|out.msf"
    "w.crd|FF|loadpsf w.psf fmt=charmm crdfile=DEV crdfmt=chm|savecrd out.crd fmt=charmm|out.crd"
    "$ex/tip3p.rtf||loadrtf file=DEV|savemtf file=out.rtf|out.rtf"
    "$ex/tip3p.prm|loadrtf file=$ex/tip3p.rtf|loadprm file=DEV|saveprm file=out.prm|out.prm"
    "wat.pdb|FEW|addion crdfile=DEV crdfmt=pdb gridsize=2|savecrd out.crd fmt=charmm|out.crd"
    "wat.pdb|FEW|buildionacc gridsize=3 ioncrdfile=DEV ioncrdfmt=pdb outpdbfile=acc.pdb outfile=out.txt||out.txt"
    "idx.txt|PREP|defdomain dd in=DEV out=out.txt||out.txt"
    "pts.txt|PREP|calc volt inxyzfile=DEV output=out.dat||out.dat"
    "pts.txt|PREP|calcvoltage infile=DEV out=out.dat||out.dat"
    "report.txt||buildpmf file=DEV type=smd format=text stride=2 stepsize=0.1 outputfile=out.txt||out.txt"
    "w.pdb|PREP|tell nmodel file=DEV|echo models: \$nmodel|LOG:^models: [0-9]"
    "w.st|PREP|tell istep file=DEV|echo step: \$istep|LOG:^step: [0-9]"
)
programs=("$TAVIR_MT -nt 2")
command -v mpirun > /dev/null && programs+=("${MPI[*]} $TAVIR")
# who PROG: the program and its threads or processes, for the messages
who() { case "$1" in *mpirun*) echo "tavir -np 2" ;; *) echo "tavir_mt ${1##*tavir_mt }" ;; esac; }
# with PROG BEFORE: the lines BEFORE with the stand-ins PREP, FF and FEW
with() {
    local b=${1//PREP/$prep}
    b=${b//FEW/$few}
    echo "${b//FF/$ff}"
}
mkdir -p copies
for prog in "${programs[@]}"; do
    who=$(who "$prog")
    for entry in "${writers[@]}"; do
        IFS='|' read -r file before command after out <<< "$entry"
        tag="$who '$command' with a writer"
        rm -f got_file got_fifo
        for from in file fifo; do
            fresh_fifo
            src=$file
            if [ $from = fifo ]; then
                send "$file" devs/fifo1
                src=devs/fifo1
            fi
            printf '%s\n%s\n%s\n' "$(with "$before")" "${command//DEV/$src}" "$after" > w.inp
            rm -f "$out" w.log
            TMPDIR=$PWD/copies timeout 120 $prog w.inp -nobak > out.txt 2>&1 < /dev/null
            rc=$?
            check "$tag: from the $from (status $rc)" [ $rc -eq 0 ]
            reap
            case "$out" in
                LOG:*) grep -a -- "${out#LOG:}" w.log > "got_$from" ;;
                *) mv "$out" "got_$from" ;;
            esac
        done
        # (the text files say when they were made)
        check "$tag: reads what the file holds" \
            bash -c "[ -s got_file ] && cmp -s <(grep -av 'CREATED\|Created\|created' got_file) \
                <(grep -av 'CREATED\|Created\|created' got_fifo)"
    done
    check "$who: no copy of a FIFO is left" [ -z "$(find copies -name 'tavir_fifo_*')" ]

    # The restart road with its setup and state files sent through FIFOs
    # continues as from the files: the same restart file and profile.
    for from in file fifo; do
        rm -rf "road_$from" && mkdir "road_$from" && cp w.ene w.trj "road_$from"
        if [ $from = fifo ]; then
            mkfifo "road_$from/a.mds" "road_$from/b.rst"
            send w.mds "road_$from/a.mds"
            send w.rst "road_$from/b.rst"
        else
            cp w.mds "road_$from/a.mds" && cp w.rst "road_$from/b.rst"
        fi
        (cd "road_$from" && exec timeout 120 $prog -restart -mds a.mds -rst b.rst -nstepmore 3 -o r.log > out.txt 2>&1 < /dev/null)
        rc=$?
        check "$who: the road from the ${from}s continues (status $rc)" [ $rc -eq 0 ]
        reap
    done
    for f in w.rst w.ene w.trj; do
        check "$who: the road from FIFOs writes the $f of the road from files" cmp -s road_file/$f road_fifo/$f
    done

    # Refused before anything is read (no writer comes, nothing waits): a
    # trajectory input, and an output a continued run writes on.
    # the lines before|the command|its line
    refused=(
        "PREP|trjin file=DEV|** trajectory \"devs/fifo1\" is a FIFO: a trajectory is read in several passes"
        "PREP|trjene intrj=DEV|** trajectory \"devs/fifo1\" is a FIFO: "
        "PREP|loadcrd DEV fmt=trj|** trajectory \"devs/fifo1\" is a FIFO: "
        "FF|loadmsf w.psf fmt=charmm crdfile=DEV crdfmt=trj|** trajectory \"devs/fifo1\" is a FIFO: "
        "PREP|trjout intrj=DEV file=o.trj|** trajectory \"devs/fifo1\" is a FIFO: "
        "PREP|trjcalc rgy group1=all intrj=DEV output=o.dat|** trajectory \"devs/fifo1\" is a FIFO: "
    )
    for entry in "${refused[@]}"; do
        IFS='|' read -r before command line <<< "$entry"
        tag="$who '$command'"
        fresh_fifo
        printf '%s\n%s\necho after\n' "$(with "$before")" "${command//DEV/devs/fifo1}" > ref.inp
        rm -f ref.log*
        timeout 120 $prog ref.inp -nobak > out.txt 2>&1 < /dev/null
        rc=$?
        check "$tag: refused, status 2 ($rc)" [ $rc -eq 2 ]
        check "$tag: one line says why" [ "$(grep -cF -- "$line" ref.log)" -eq 1 ]
        check "$tag: nothing waits" bash -c "! grep -q 'waiting for a process' ref.log"
        check "$tag: the script stops" bash -c "! grep -q '^after' ref.log"
    done

    # A reader that fails on what the FIFO sent fails the command as it
    # fails on the file: status 2, the same "**" lines, the script stops.
    # what the writer sends (a damaged file)|the lines before|the command
    damaged=(
        "cut.st|PREP|loadstate DEV"
        "cut.mds||loadsetup DEV"
        "cut.psf|FF|loadpsf DEV fmt=charmm"
        "cut.crd|PREP|loadcrd DEV fmt=charmm"
        "bad.inp||include DEV"
    )
    for entry in "${damaged[@]}"; do
        IFS='|' read -r file before command <<< "$entry"
        tag="$who '$command' of a damaged file"
        for from in file fifo; do
            fresh_fifo
            src=$file
            if [ $from = fifo ]; then
                send "$file" devs/fifo1
                src=devs/fifo1
            fi
            printf '%s\n%s\necho after\n' "$(with "$before")" "${command//DEV/$src}" > bad_run.inp
            rm -f bad_run.log*
            timeout 120 $prog bad_run.inp -nobak > out.txt 2>&1 < /dev/null
            rc=$?
            reap
            check "$tag: from the $from, status 2 ($rc)" [ $rc -eq 2 ]
            check "$tag: from the $from, the script stops" bash -c "! grep -q '^after' bad_run.log"
            grep -a '^\*\*' bad_run.log | sed "s#$src#F#g" > "fails_$from"
        done
        check "$tag: fails as the file fails" bash -c "[ -s fails_file ] && cmp -s fails_file fails_fifo"
    done

    for f in w.ene w.trj; do
        rm -rf road && mkdir road && cp w.ene w.trj road && rm road/$f && mkfifo road/$f
        (cd road && exec timeout 120 $prog -restart ../w.mds ../w.rst -nstepmore 3 -o r.log > out.txt 2>&1 < /dev/null)
        rc=$?
        tag="$who: a continued run whose $f is a FIFO"
        check "$tag: refused, status 2 ($rc)" [ $rc -eq 2 ]
        check "$tag: says why" grep -q "^\*\* [a-z ]* \"$f\" is a FIFO: a continued run finds its place" road/r.log
        check "$tag: the FIFO stays" [ -p road/$f ]
    done
done

# A copy that cannot be kept fails the command with its cause.
fresh_fifo
send w.st devs/fifo1
printf '%s\nloadstate devs/fifo1\necho after\n' "$prep" > keep.inp
TMPDIR=$PWD/nosuch timeout 120 "$TAVIR_MT" -nt 2 keep.inp -nobak > out.txt 2>&1
rc=$?
reap
check "no room for the copy: status 2 ($rc)" [ $rc -eq 2 ]
check "no room for the copy: the cause" \
    has keep.log "** what the FIFO \"devs/fifo1\" sends cannot be kept for reading (a temporary file in $PWD/nosuch): No such file or directory"

# termpeek reads a profile through a FIFO as the file: the listing and the
# columns; with no writer it says that it waits, on standard error, and a
# SIGTERM ends the wait with its line and status 1.
for args in "-l" "0 Potential" "-p 2 0"; do
    fresh_fifo
    send w.ene devs/fifo1
    timeout 60 "$TERMPEEK" $args devs/fifo1 > fifo.txt 2> err.txt
    rc=$?
    reap
    "$TERMPEEK" $args w.ene > file.txt
    check "termpeek $args of a FIFO: status 0 ($rc)" [ $rc -eq 0 ]
    check "termpeek $args of a FIFO: as of the file" diff <(sed 's#devs/fifo1#F#g' fifo.txt) <(sed 's#w.ene#F#g' file.txt)
done
fresh_fifo
"$TERMPEEK" -l devs/fifo1 > fifo.txt 2> err.txt &
pid=$!
check "termpeek without a writer: says that it waits" wait_for err.txt "* waiting for a process to write into the FIFO devs/fifo1"
term_wait "$pid"
check "termpeek without a writer: a SIGTERM ends it with 1 ($rc)" [ "$rc" -eq 1 ]
check "termpeek without a writer: its line" \
    has err.txt "** the wait for a process to write into the FIFO devs/fifo1 ended on a stop signal: it is not read"

printf 'echo from the fifo\necho its second line\n' > lines.inp
for prog in "$TAVIR_MT -nt 1" "${programs[@]}"; do
    for how in include command-line; do
        fresh_fifo
        rm -f run.log*
        send lines.inp devs/fifo1
        if [ $how = include ]; then
            printf 'include devs/fifo1\necho after\n' > inc.inp
            timeout 60 $prog inc.inp -o run.log -nobak > out.txt 2>&1 < /dev/null
        else
            timeout 60 $prog devs/fifo1 -o run.log -nobak > out.txt 2>&1 < /dev/null
        fi
        rc=$?
        tag="$(who "$prog"): a script through a FIFO ($how)"
        check "$tag: runs (status $rc)" [ $rc -eq 0 ]
        reap
        check "$tag: every line, once" \
            bash -c "[ \$(grep -cx 'from the fifo' run.log) -eq 1 ] && [ \$(grep -cx 'its second line' run.log) -eq 1 ]"
    done
done
finish
