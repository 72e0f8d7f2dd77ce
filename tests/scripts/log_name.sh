#!/bin/bash
# The log file: named after the script, chosen with -o, kept on the console
# with -s, and an older log moved aside unless backups are disabled.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

printf 'echo marker line\n' > run.inp
mkdir -p sub.d
cp run.inp sub.d/job

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -rf ./*.log* out.log sub.d/*.log*

    "$prog" $nt run.inp > out.txt 2> err.txt
    check "$name: log named after the script" has run.log "marker line"
    check "$name: log starts with the command line" \
        bash -c "head -1 run.log | grep -qF '<< Job was invoked by command: $prog ${nt:+$nt }run.inp '"
    check "$name: console names the log" has out.txt '<< Tavir log message will be saved to file "run.log"'
    check "$name: nothing of the script on the console" bash -c '! grep -q "marker line" out.txt'
    # only the message-passing build reports the length of the log name
    if [ "$prog" = "$TAVIR" ]; then
        check "$name: log name length line" has out.txt "log filename len=7 run.log"
    else
        check "$name: no log name length line" bash -c '! grep -q "log filename len" out.txt'
    fi

    "$prog" $nt -o=other.log run.inp > out.txt 2> err.txt
    check "$name: -o names the log" has other.log "marker line"

    "$prog" $nt sub.d/job > out.txt 2> err.txt
    check "$name: script without extension in a dotted directory" has sub.d/job.log "marker line"

    rm -f run.log*
    "$prog" $nt run.inp -s > out.txt 2> err.txt
    check "$name: -s keeps the log on the console" has out.txt "marker line"
    check "$name: -s writes no log file" [ ! -e run.log ]

    # an existing log is moved aside first ...
    "$prog" $nt run.inp > /dev/null 2>&1
    "$prog" $nt run.inp > /dev/null 2>&1
    check "$name: the older log is kept" bash -c 'ls run.log_* > /dev/null 2>&1'
    # ... unless backups are off
    rm -f run.log*
    "$prog" $nt run.inp > /dev/null 2>&1
    "$prog" $nt run.inp -nobak > out.txt 2>&1
    check "$name: -nobak overwrites" bash -c '! ls run.log_* > /dev/null 2>&1'
    check "$name: -nobak is reported" has out.txt "<< *file backup function is disabled"
done
finish
