#!/bin/bash
# The log file: named after the script, chosen with -o, kept on the console
# with -s, and an older log moved aside unless backups are disabled.  A log
# that would be one of the run's inputs (the script, the setup or the state
# file) is refused before anything is written, and text echoed to the log
# file goes through the log itself: ">>" adds to it, ">" is refused.  A
# script that the input includes is no log either: refused at start-up
# when the include line names it, and as the include's input otherwise.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

printf 'echo marker line\n' > run.inp
mkdir -p sub.d
cp run.inp sub.d/job

# a setup and a state file of a small system (examples/, a water box)
E="$TAVIR_SRC/examples"
cat > setup.inp <<EOF
loadrtf file=$E/tip3p.rtf
loadprm file=$E/tip3p.prm
loadmsf $E/waterbox.pdb fmt=pdb build
cell type=cubic a=18.6
nonbond type=cutoff nbcutoff=8 swcutoff=7
energy
savesetup y.mds
savestate y.rst
EOF
timeout 120 "$TAVIR_MT" -nt 1 setup.inp > setup.txt 2>&1
check "a setup and a state file for the restart road" [ -s y.mds -a -s y.rst ]
cp y.mds y.mds.orig
cp y.rst y.rst.orig

cat > echo.inp <<'EOF'
tell logfilename
echo first line
echo added >> $slogfn
echo second line
echo erased > $slogfn
echo never
EOF

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -rf ./*.log* out.log sub.d/*.log*

    timeout 120 "$prog" run.inp $nt > out.txt 2> err.txt
    check "$name: log named after the script" has run.log "marker line"
    check "$name: log starts with the command line" \
        bash -c "head -1 run.log | grep -qF '<< Job was invoked by command: $prog run.inp '"
    check "$name: console names the log" has out.txt '<< Tavir log message will be saved to file "run.log"'
    check "$name: nothing of the script on the console" bash -c '! grep -q "marker line" out.txt'
    # only the message-passing build reports the length of the log name
    if [ "$prog" = "$TAVIR" ]; then
        check "$name: log name length line" has out.txt "log filename len=7 run.log"
    else
        check "$name: no log name length line" bash -c '! grep -q "log filename len" out.txt'
    fi

    timeout 120 "$prog" -o=other.log run.inp $nt > out.txt 2> err.txt
    check "$name: -o names the log" has other.log "marker line"

    timeout 120 "$prog" sub.d/job $nt > out.txt 2> err.txt
    check "$name: script without extension in a dotted directory" has sub.d/job.log "marker line"

    rm -f run.log*
    timeout 120 "$prog" run.inp -s $nt > out.txt 2> err.txt
    check "$name: -s keeps the log on the console" has out.txt "marker line"
    check "$name: -s writes no log file" [ ! -e run.log ]

    # an existing log is moved aside first ...
    timeout 120 "$prog" run.inp $nt > /dev/null 2>&1
    timeout 120 "$prog" run.inp $nt > /dev/null 2>&1
    check "$name: the older log is kept" bash -c 'ls run.log_* > /dev/null 2>&1'
    # ... unless backups are off
    rm -f run.log*
    timeout 120 "$prog" run.inp $nt > /dev/null 2>&1
    timeout 120 "$prog" run.inp -nobak $nt > out.txt 2>&1
    check "$name: -nobak overwrites" bash -c '! ls run.log_* > /dev/null 2>&1'
    check "$name: -nobak is reported" has out.txt "<< *file backup function is disabled"

    # a log that is an input of the run: refused, every input untouched
    cp run.inp job.log
    cp run.inp keep.inp
    # (the message-passing build, slow to start, with backups off only)
    baks=("" -nobak)
    [ "$prog" = "$TAVIR" ] && baks=(-nobak)
    cases=("job.log" "run.inp -o ./sub.d/../run.inp" "y.mds y.rst -o y.rst" "-mds y.mds -rst y.rst -o y.mds")
    for c in "${cases[@]}"; do
        for bak in "${baks[@]}"; do
            timeout 120 "$prog" $c $bak $nt > out.txt 2> err.txt
            check "$name $c $bak: refused" [ $? -eq 1 ]
            check "$name $c $bak: says why" grep -q '^\*\* the log file ".*" is the input file ".*" of this run' err.txt
            check "$name $c $bak: the scripts are kept" bash -c 'cmp -s job.log keep.inp && cmp -s run.inp keep.inp'
            check "$name $c $bak: the setup and state files are kept" \
                bash -c 'cmp -s y.mds y.mds.orig && cmp -s y.rst y.rst.orig'
            check "$name $c $bak: nothing moved aside" bash -c '! ls ./*_20* > /dev/null 2>&1'
        done
    done

    # a script the input includes, named as the log: refused before the log
    # is made when the include names it, refused as the include's input
    # (with the old file moved aside, kept) when a variable names it
    printf 'echo INC\n' > inc.keep
    printf 'include inc.log\necho after\n' > main.inp
    printf 'set f = inc.log\ninclude $f\necho after\n' > mainvar.inp
    for bak in "${baks[@]}"; do
        rm -f inc.log* main.log*
        cp inc.keep inc.log
        timeout 120 "$prog" main.inp -o inc.log $bak $nt > out.txt 2> err.txt
        check "$name include of the log $bak: refused" [ $? -eq 1 ]
        check "$name include of the log $bak: says why" \
            has err.txt '** the log file "inc.log" is the script "inc.log" that the input file includes'
        check "$name include of the log $bak: the script is kept" cmp -s inc.log inc.keep
        check "$name include of the log $bak: nothing moved aside" bash -c '! ls inc.log_* > /dev/null 2>&1'
    done
    rm -f inc.log*
    cp inc.keep inc.log
    timeout 120 "$prog" mainvar.inp -o inc.log $nt > out.txt 2> err.txt
    check "$name include of the log by a variable: fails with 2" [ $? -eq 2 ]
    check "$name include of the log by a variable: names it" \
        has err.txt '** "inc.log" is the log file of this run: it cannot be read as an input'
    check "$name include of the log by a variable: the script stops" bash -c "! grep -qx after inc.log"
    check "$name include of the log by a variable: the old file is kept aside" \
        bash -c 'cmp -s inc.log_* inc.keep'

    # echo into the log file of the run goes through the log
    rm -f echo.log*
    timeout 120 "$prog" echo.inp $nt > out.txt 2>&1
    check "$name: echo > log fails the script" [ $? -eq 2 ]
    check "$name: echo > log says why" has echo.log \
        '** echo > would erase "echo.log", the log file of this run: use >> to add to it'
    check "$name: the log keeps its text in order" \
        bash -c "grep -x -e 'first line' -e added -e 'second line' echo.log | tr '\n' ' ' | grep -qx 'first line added second line '"
    check "$name: the log keeps its head" bash -c "head -1 echo.log | grep -q '^<< Job was invoked by command'"
    check "$name: the script stops" bash -c "! grep -qx never echo.log"
done

# Two ranks refuse the log together and end promptly; echo into the log of
# a parallel run goes through rank 0's log.
if command -v mpirun > /dev/null; then
    MPIRUN=(timeout 120 mpirun --allow-run-as-root --oversubscribe -np 2 "$TAVIR")
    "${MPIRUN[@]}" job.log -nobak > out.txt 2> err.txt
    check "two ranks: a log that is the script is refused" [ $? -eq 1 ]
    check "two ranks: the script is kept" cmp -s job.log keep.inp
    rm -f echo.log*
    "${MPIRUN[@]}" echo.inp > out.txt 2>&1
    check "two ranks: echo > log fails the job" [ $? -eq 2 ]
    check "two ranks: the log keeps its text in order" \
        bash -c "grep -x -e 'first line' -e added -e 'second line' echo.log | tr '\n' ' ' | grep -qx 'first line added second line '"
else
    echo "note: mpirun is not installed: the two-rank cases are skipped"
fi
finish
