#!/usr/bin/env bash
# A 1 A potential map of DHFR (JAC, 23,558 atoms, cubic 62.23 A; PME, cutoff
# 12 A, kappa 0.34 /A): the seconds of the map (63^3 = 250,047 probes), the
# probes per second, and the time of one energy evaluation of the same
# system, with the map's cost in energy evaluations (target: below 30).
#
#   bench/calcvoltage.sh [build dir]      (default: build)
#
# Times are wall-clock differences of whole runs of the message-passing
# build on one process: load + 1 energy (A), load + 6 energies (B), load +
# 1 energy + the map (C); one energy = (B - A) / 5, the map = C - A.  Each
# run is repeated three times and the fastest kept.
#
# It needs a program that builds the engine and computes energies (energy,
# cell, nonbond, calcvoltage); until then it says so and exits with 2.
# The last line carries the figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=${1:-$root/build}
prog=$build/tavir
dhfr_need calcvoltage "$prog" "build the program first (cmake --build $build --target tavir)"
dhfr_tmpdir

cat > "$tmp/load.inp" <<EOF
$(dhfr_source_load)
cell type=cubic a=62.23 b=62.23 c=62.23 alpha=90 beta=90 gamma=90
nonbond type=pme nbcutoff=12 nblcutoff=14 swcutoff=10 kapa=0.34
energy
EOF
{ cat "$tmp/load.inp"; for _ in 1 2 3 4 5; do echo energy; done; } > "$tmp/energy6.inp"
{ cat "$tmp/load.inp"; echo "calcvoltage start=-31,-31,-31 end=31,31,31 stride=1,1,1 out=map.dat"; } > "$tmp/map.inp"

# fastest of three runs of a script, in seconds; fails when a run fails
once() { (cd "$tmp" && "$prog" "$1.inp" > "$1.out" 2>&1); }
run() { dhfr_fastest 3 once "$1"; }

if ! a=$(run load); then
  if grep -q "is not available in this build\|please build or load a MD system first" "$tmp/load.log" 2>/dev/null; then
    echo "calcvoltage: this build cannot compute energies yet (MD engine); the map benchmark waits for it"
    exit 2
  fi
  echo "calcvoltage: the load and energy run failed:"; tail -5 "$tmp/load.log" 2>/dev/null; exit 1
fi
b=$(run energy6) || { echo "calcvoltage: the energy runs failed"; tail -5 "$tmp/energy6.log"; exit 1; }
c=$(run map) || {
  if grep -q "does not provide" "$tmp/map.log" 2>/dev/null; then
    echo "calcvoltage: the engine does not compute potentials at points yet; the map benchmark waits for it"
    exit 2
  fi
  echo "calcvoltage: the map run failed"; tail -5 "$tmp/map.log"; exit 1
}
npts=$(wc -l < "$tmp/map.dat")
ene=$(echo "($b - $a) / 5" | bc -l)
map=$(echo "$c - $a" | bc -l)
printf "one energy: %.3f s; map: %.3f s for %d points\n" "$ene" "$map" "$npts"
printf "calcvoltage dhfr 1 A map, PME 12 A, 1 process: %.2f s, %.0f points/s, one energy %.3f s, map = %.1f energies (target < 30)\n" \
  "$map" "$(echo "$npts / $map" | bc -l)" "$ene" "$(echo "$map / $ene" | bc -l)"
