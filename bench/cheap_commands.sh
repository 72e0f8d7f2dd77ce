#!/usr/bin/env bash
# What a command that changes neither the system nor its engine costs: on
# DHFR (JAC, 23,558 atoms, PME) after `energy`, a loop of N cheap commands
# (default 5,000) beside the same script without the loop, on tavir_mt with
# 2 threads and on tavir with 2 processes.  Two loops: `set x = $i`, which
# the command table lists as changing neither side (the link passes it
# by), and `tell pid`, which is not listed so and goes through the whole
# link (what any other command that changes nothing costs).  Each script
# runs R times (default 3) and the shortest wall time counts (a shared
# machine is noisy); the load average is printed before and after.
#
#   bench/cheap_commands.sh [build dir] [N] [R]
#
# The last line holds the figures: per program the seconds with and
# without the loops and the cost of one command of each loop in
# microseconds beyond an assignment.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
n=${2:-5000}
reps=${3:-3}
dhfr_need cheap_commands "$build/tavir_mt"
dhfr_need cheap_commands "$build/tavir"
dhfr_tmpdir

prologue() {
  dhfr_equil_load
  dhfr_pme_line 0.34
  echo "build core integrator=leapfrog timestep=0.002 randseed=1"
  echo "energy"
}
{ prologue; echo "stop"; } > "$tmp/plain.inp"
# loop_script BODY: the loop of n commands BODY after the prologue
loop_script() {
  prologue
  echo "i=0"
  echo "while (\$i < $n) {"
  echo "  $1"
  echo "  i++"
  echo "}"
  echo "stop"
}
loop_script "set x = \$i" > "$tmp/loop.inp"
loop_script "tell pid" > "$tmp/tell.inp"
# the same loop of assignments alone, which the dispatcher does not see as
# commands: what the loop costs without the command table
loop_script "x=\$i" > "$tmp/assign.inp"

run() { (cd "$tmp" && "$@" > /dev/null 2>&1); }
echo "cheap_commands: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
line=""
for prog in "mt:$build/tavir_mt -nt 2" \
  "mpi:mpirun --allow-run-as-root --oversubscribe -np 2 $build/tavir"; do
  tag=${prog%%:*}
  cmd=${prog#*:}
  if [[ $tag == mpi ]] && ! command -v mpirun > /dev/null; then
    line+=" mpi: no mpirun;"
    continue
  fi
  # shellcheck disable=SC2086
  p=$(dhfr_fastest "$reps" run $cmd plain.inp) || { echo "cheap_commands: $tag plain run failed"; exit 1; }
  # shellcheck disable=SC2086
  l=$(dhfr_fastest "$reps" run $cmd loop.inp) || { echo "cheap_commands: $tag loop run failed"; exit 1; }
  # shellcheck disable=SC2086
  a=$(dhfr_fastest "$reps" run $cmd assign.inp) || { echo "cheap_commands: $tag assignment run failed"; exit 1; }
  # shellcheck disable=SC2086
  t=$(dhfr_fastest "$reps" run $cmd tell.inp) || { echo "cheap_commands: $tag tell loop run failed"; exit 1; }
  us=$(python3 -c "print('%.1f' % (1e6 * ($l - $a) / $n))")
  ust=$(python3 -c "print('%.1f' % (1e6 * ($t - $a) / $n))")
  echo "cheap_commands $tag: without the loop $(printf %.2f "$p") s, with $n set $(printf %.2f "$l") s, with $n tell pid $(printf %.2f "$t") s, with $n assignments $(printf %.2f "$a") s"
  line+=" $tag: plain $(printf %.2f "$p") s, set loop $(printf %.2f "$l") s, tell loop $(printf %.2f "$t") s, assignment loop $(printf %.2f "$a") s, set $us us/command, tell pid $ust us/command beyond an assignment;"
done
echo "cheap_commands: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cheap_commands DHFR 23558 atoms, $n commands after energy:${line%;}"
