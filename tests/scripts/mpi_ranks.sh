#!/bin/bash
# A run on 4 processes: every rank runs the script, only rank 0 writes the
# log and the files, a keyboard answer read by rank 0 reaches every rank, and
# a failing shell command fails the script on all ranks alike.
source "${TAVIR_SRC:?run this test through ctest}/tests/scripts/data/common.bash"

command -v mpirun > /dev/null || { echo "SKIP: mpirun is not installed"; exit 77; }
MPIRUN=(mpirun --allow-run-as-root --oversubscribe -np 4)

cat > par.inp <<'INP'
echo one line per run >> shared.txt
exec echo shell ran >> shell.txt
getvar level default=1
if ($level == 7) {
  echo level seven
}
else {
  exec exit 1
}
x=0
while ($x < 5) {
  x++
}
echo x=$x
INP

echo 7 | timeout 120 "${MPIRUN[@]}" "$TAVIR" -vl 1 par.inp > out.txt 2> err.txt
rc=$?
check "4-rank run ends with 0" [ "$rc" -eq 0 ]
check "the log says 4 processes" has par.log "# Initiating Tavir on"
check "rank 0 of 4 writes the log" has par.log "for process 0 of 4"
check "every rank ran to its shut-down" [ "$(grep -c '^_done release_and_exit' out.txt)" -eq 4 ]
check "one log file only" [ "$(ls ./*.log* | wc -l)" -eq 1 ]
check "echo to a file wrote once" diff shared.txt <(echo 'one line per run')
check "the shell command ran once" diff shell.txt <(echo 'shell ran')
check "the answer reached every rank" has par.log "level seven"
check "the script ran to its end" has par.log "x=5"
check "closing lines once" [ "$(grep -c '<< Job done.' err.txt)" -eq 1 ]

# an answer that sends every rank down the failing branch
rm -f ./*.log* shared.txt shell.txt
echo 3 | timeout 120 "${MPIRUN[@]}" "$TAVIR" par.inp > out.txt 2> err.txt
rc=$?
check "a failing command ends all ranks with 2" [ "$rc" -eq 2 ]
check "the failure is in the log" has par.log "** external command ended with exit status 1"
check "verdict once" [ "$(grep -c 'job aborted' err.txt)" -eq 1 ]

# replica mode: every rank writes a log of its own, also without a log name
rm -f ./*.log*
timeout 120 mpirun --allow-run-as-root --oversubscribe -np 2 "$TAVIR" -repm 1 -s par.inp \
    < /dev/null > out.txt 2> err.txt
check "replica logs per rank" [ -s tavir_000000.log -a -s tavir_000001.log ]
finish
