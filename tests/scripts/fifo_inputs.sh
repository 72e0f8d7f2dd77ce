#!/bin/bash
# Inputs named by a FIFO.  With no process writing it, the program waits
# for a writer (it says so in the log) and one SIGTERM ends the wait
# through the program's stop: the command fails, the program cleans up
# and ends with 1, standard error ends with the stop lines, and the FIFO
# stays a FIFO.  That holds for every reader of an input: loadstate,
# include, loadcrd, loadsetup, the script named on the command line, and a
# file that the restart road continues (the energy profile of -restart).
# With a writer the FIFO reads as the file it sends: the command gives what
# it gives on the plain file.  The FIFOs are made with mkfifo in the scratch
# folder.  Fixture: the water box of examples/ and a short run of it.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
command -v mkfifo > /dev/null || { echo "SKIP: no mkfifo"; exit 77; }
fresh_fifo() { rm -rf devs && mkdir devs && mkfifo devs/fifo1; }
fresh_fifo || { echo "SKIP: FIFOs cannot be made here"; exit 77; }

prep="$(water_box)"
printf '%s\nrunmd nstep=5 frqene=1 enefile=w.ene frqtrj=1 trjfile=w.trj rstfile=w.rst\nsavesetup w.mds\nsavestate w.st\nsavecrd w.crd fmt=charmm\n' \
    "$prep" > make.inp
timeout 120 "$TAVIR_MT" -nt 1 make.inp > make.txt 2>&1
[ -s w.st ] && [ -s w.mds ] && [ -s w.ene ] || { fail "the files for the readers were not written"; finish; }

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
    "$TAVIR_MT -nt 1|road|-restart ../w.mds ../w.rst -nstepmore 3 -o r.log||road/r.log"
)
for entry in "${readers[@]}"; do
    IFS='|' read -r prog at words command log <<< "$entry"
    tag="$(basename "${prog%% *}") '${command:-$words}'"
    rm -rf road r.log* && mkdir road
    fresh_fifo
    printf '%s\n%s\necho after\n' "$prep" "${command//DEV/devs/fifo1}" > reads.inp
    fifo=devs/fifo1
    # the profile the road continues is the FIFO
    if [ "$at" = road ]; then
        fifo=road/w.ene
        mkfifo $fifo
    fi
    w=${words//SCRIPT/reads.inp}
    w=${w//DEV/devs/fifo1}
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

# A writer: the FIFO reads as the file it sends.  Each command's result on
# the FIFO and on the plain file: a coordinate file and a state written
# back, an included script's lines, a script run from the command line.
# what the command reads|the command|what the script then writes|its file
writers=(
    "w.crd|loadcrd DEV fmt=charmm|savecrd out.crd fmt=charmm|out.crd"
    "w.st|loadstate DEV|savestate out.st|out.st"
)
for entry in "${writers[@]}"; do
    IFS='|' read -r file command after out <<< "$entry"
    tag="'$command' with a writer"
    for from in file fifo; do
        fresh_fifo
        src=$file
        if [ $from = fifo ]; then
            timeout 60 cat "$file" > devs/fifo1 &
            src=devs/fifo1
        fi
        printf '%s\n%s\n%s\n' "$prep" "${command//DEV/$src}" "$after" > w.inp
        rm -f "$out"
        timeout 120 "$TAVIR_MT" -nt 1 w.inp -nobak > out.txt 2>&1
        rc=$?
        check "$tag: from the $from (status $rc)" [ $rc -eq 0 ]
        wait
        mv "$out" "got_$from"
    done
    # (a coordinate file says when it was made)
    check "$tag: reads what the file holds" \
        cmp -s <(grep -av 'CREATED\|Created' got_file) <(grep -av 'CREATED\|Created' got_fifo)
done
printf 'echo from the fifo\necho its second line\n' > lines.inp
for how in include command-line; do
    fresh_fifo
    timeout 60 cat lines.inp > devs/fifo1 &
    if [ $how = include ]; then
        printf 'include devs/fifo1\necho after\n' > inc.inp
        timeout 60 "$TAVIR_MT" -nt 1 inc.inp -o run.log -nobak > out.txt 2>&1
    else
        timeout 60 "$TAVIR_MT" -nt 1 devs/fifo1 -o run.log -nobak > out.txt 2>&1
    fi
    rc=$?
    check "a script through a FIFO ($how): runs (status $rc)" [ $rc -eq 0 ]
    wait
    check "a script through a FIFO ($how): every line" \
        bash -c "grep -qx 'from the fifo' run.log && grep -qx 'its second line' run.log"
done
finish
