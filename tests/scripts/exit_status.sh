#!/bin/bash
# Exit statuses and the closing lines on the standard error stream: a script
# that runs to its end, one that fails, the usage and the version requests,
# and the command lines that are rejected.
source "$TAVIR_SRC/tests/scripts/data/common.bash"

printf 'echo hello\nx=1\nif ($x == 1) echo fine\n' > good.inp
printf 'echo before\nnosuchcommand arg\necho after\n' > bad.inp

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    rm -f ./*.log*

    "$prog" $nt good.inp > out.txt 2> err.txt
    check "$name: success gives 0" [ $? -eq 0 ]
    check "$name: success closing lines" diff err.txt \
        <(printf '<< Job done.\n<< Thank you and enjoy the simulation!\n\n')
    check "$name: log of the success" has good.log "fine"

    "$prog" $nt bad.inp > out.txt 2> err.txt
    check "$name: failure gives 2" [ $? -eq 2 ]
    check "$name: failure closing lines" diff err.txt <(printf '%s\n' \
        '<< ***********  job aborted ********' '<< **Job is not terminated properly!' \
        '<< **Please check the lines that begin with ** in the log for more detail.')
    check "$name: failure line in the log" has bad.log '** failed on line 2 in file bad.inp'
    check "$name: failure line on the console" has out.txt '** failed on line 2 in file bad.inp'
    check "$name: nothing after the failure" bash -c "! grep -q '^after' bad.log"

    "$prog" > out.txt 2> err.txt
    check "$name: no argument gives 1" [ $? -eq 1 ]
    check "$name: no argument prints the usage" has out.txt "Usage  : $prog [options]"

    for v in -v -version --VERSION; do
        "$prog" $nt good.inp "$v" > out.txt 2> err.txt
        check "$name: $v gives 1" [ $? -eq 1 ]
        check "$name: $v prints the banner" has out.txt "## Tavir release version: v2.00 (Oct 20, 2012)"
    done
    # -v anywhere, even where another option expects its value
    "$prog" $nt good.inp -o -v > out.txt 2> err.txt
    check "$name: -v as a value gives 1" [ $? -eq 1 ]
    check "$name: -v as a value prints the banner" has out.txt "## Tavir release version"

    "$prog" $nt -h > out.txt 2> err.txt
    check "$name: -h gives 1" [ $? -eq 1 ]
    check "$name: -h prints the usage" has out.txt "     -nohts to disable termination signal handling policy"

    "$prog" $nt -vl 1 > out.txt 2> err.txt
    check "$name: options without a script give 1" [ $? -eq 1 ]
    check "$name: options without a script print the usage" has out.txt "Usage  :"

    "$prog" $nt good.inp bogusword > out.txt 2> err.txt
    check "$name: unknown word gives 1" [ $? -eq 1 ]
    check "$name: unknown word is named" has out.txt "** unknown arguments: bogusword "

    "$prog" $nt -inp missing.inp > out.txt 2> err.txt
    check "$name: missing script gives 1" [ $? -eq 1 ]
    check "$name: missing script is named" has out.txt "**Tavir input file: missing.inp is not found"

    check "$name: rejected command lines write no log" bash -c '! ls missing.log tavir.log 2>/dev/null'
done

# the thread count belongs to the threaded build only
"$TAVIR" good.inp -nt 4 > out.txt 2> err.txt
check "tavir: thread count gives 1" [ $? -eq 1 ]
check "tavir: thread count message" has err.txt "oops, this binary is not a multi-threads version Tavir"
"$TAVIR_MT" good.inp -nt -2 > out.txt 2> err.txt
check "tavir_mt: negative thread count gives 1" [ $? -eq 1 ]
check "tavir_mt: negative thread count message" has err.txt "oops, bad number of threads: -2"
# a team far beyond four threads per processor (or the runtime's limit)
for n in 100000 10000; do
    "$TAVIR_MT" good.inp -nt $n > out.txt 2> err.txt
    check "tavir_mt: $n threads give 1" [ $? -eq 1 ]
    check "tavir_mt: $n threads refused with the bound" has err.txt "oops, bad number of threads: $n, at most "
done
# a thread count that is no number is refused as well, not read as "one
# thread per processor"
for n in abc 2x 1.5; do
    rm -f good.log*
    "$TAVIR_MT" good.inp -nt $n > out.txt 2> err.txt
    check "tavir_mt: -nt $n gives 1" [ $? -eq 1 ]
    check "tavir_mt: -nt $n is named" has err.txt "** option -nt takes a whole number, not \"$n\""
    check "tavir_mt: -nt $n runs nothing" [ ! -e good.log ]
done
"$TAVIR" good.inp -nstepmore=ten > out.txt 2> err.txt
check "tavir: -nstepmore=ten gives 1" [ $? -eq 1 ]
check "tavir: -nstepmore=ten is named" has err.txt '** option -nstepmore takes a number, not "ten"'
"$TAVIR_MT" good.inp -nt 2 > out.txt 2> err.txt
check "tavir_mt: two threads run" [ $? -eq 0 ]
check "tavir_mt: two threads in the log" has good.log "Job will be paralleled on 2 processes"

# a setup file on the command line: the restart road is not available yet
printf 'TAVIRMDS\0\0\0\0\0\0\0\0' > sys.mds
"$TAVIR_MT" -nt 1 sys.mds > out.txt 2> err.txt
check "restart road fails cleanly with 2" [ $? -eq 2 ]
check "restart road message" has sys.log "** failed to open Tavir setup file"
finish
