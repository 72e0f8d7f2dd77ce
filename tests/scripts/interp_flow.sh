#!/bin/bash
# A script with set, echo, if/elif/else, while, goto, include, files and
# abort gives the expected log in both builds.  The expected part of the log
# (data/flow.expected) was written by running data/flow.inp and checked line
# by line by hand.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    rm -f flow*.inp flow*.log* flow_out.txt
    cp "$DATA/flow.inp" "$DATA/flow_inc.inp" .
    "$prog" flow.inp > out.txt 2> err.txt
    rc=$?
    check "$name: abort ends with status 2" [ "$rc" -eq 2 ]
    check "$name: the log holds what the script did" \
        diff <(script_part flow.log) "$DATA/flow.expected"
    check "$name: the file written by echo" diff flow_out.txt <(printf 'first line\nsecond line\n')
    check "$name: rm removed its file" [ ! -e flow_tmp.txt ]
    check "$name: verdict line" has err.txt "<< ***********  job aborted ********"
    check "$name: not terminated properly" has err.txt "<< **Job is not terminated properly!"
done

# 100,000 variables defined by set lines: each is found by name, in time
# proportional to their number (looked up one by one against every earlier
# name, they once took minutes)
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "set v%d = %d\n", i, i; print "echo last $v99999 first $V0" }' > many.inp
timeout 120 "$TAVIR_MT" -nt 1 many.inp > out.txt 2> err.txt
check "100000 set lines run within the time limit" [ $? -eq 0 ]
check "every variable is found" has many.log "last 99999 first 0"
finish
