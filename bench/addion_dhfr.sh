#!/usr/bin/env bash
# Ion placement on the protein of DHFR (JAC, waters deleted: 2489 atoms,
# net charge -11) in its cubic 62.23 A cell at gridsize 0.5 (about 1.9
# million grid points); PME as in the reference energies (cutoff 12 A,
# kappa 0.34 /A).  Prints the seconds of the grid, of the potentials at all
# grid points, and of the whole `addion ion=SOD nbest=20 report` command,
# with the cost of the potentials in energy evaluations.
#
#   bench/addion_dhfr.sh [build dir]      (default: build)
#
# The grid and potential seconds are the program's own timers (iongrid,
# ionpotential) from the timing summary of the log; the whole command is
# the wall-clock difference of two runs (load + energy with and without the
# addion line), one energy the difference of runs with 1 and 6 energies.
# One process, one thread.  The last line carries the figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=${1:-$root/build}
prog=$build/tavir
dhfr_need addion_dhfr "$prog" "build the program first (cmake --build $build --target tavir)"
dhfr_tmpdir

cat > "$tmp/load.inp" <<EOF2
$(dhfr_source_load)
delete select="resname TIP3"
cell type=cubic a=62.23 b=62.23 c=62.23 alpha=90 beta=90 gamma=90
nonbond type=pme nbcutoff=12 nblcutoff=14 swcutoff=10 kapa=0.34
energy
EOF2
{ cat "$tmp/load.inp"; for _ in 1 2 3 4 5; do echo energy; done; } > "$tmp/energy6.inp"
{ cat "$tmp/load.inp"; echo "addion ion=SOD nbest=20 report gridsize=0.5"; } > "$tmp/addion.inp"

# fastest of three runs of a script, in seconds (a shared machine is noisy)
once() { (cd "$tmp" && OMP_NUM_THREADS=1 "$prog" "$1.inp" > "$1.out" 2>&1); }
run() { dhfr_fastest 3 once "$1"; }
timer() { awk -v n="$2" '$NF == n && $1 ~ /^[0-9.]+$/ { print $1; exit }' "$tmp/$1.log"; }

a=$(run load) || { echo "addion_dhfr: the load and energy run failed"; tail -5 "$tmp/load.log"; exit 1; }
run energy6 > /dev/null || { echo "addion_dhfr: the energy runs failed"; tail -5 "$tmp/energy6.log"; exit 1; }
c=$(run addion) || { echo "addion_dhfr: addion failed"; tail -5 "$tmp/addion.log"; exit 1; }
grid=$(timer addion iongrid)
pot=$(timer addion ionpotential)
npts=$(grep -o "total [0-9]* ion accessible grids" "$tmp/addion.log" | awk '{print $2}')
whole=$(echo "$c - $a" | bc -l)
# one energy: the program's own energy timer (total / count) of the 6-energy
# run; wall-clock differences of whole runs drown in a shared machine's noise
ene=$(awk '$NF == "energy" && $1 ~ /^[0-9.]+$/ { print $1 / $3; exit }' "$tmp/energy6.log")
printf "addion_dhfr: %s grid points; grid %.2f s, potentials %.2f s (%.1f energy evaluations of %.3f s), whole addion %.2f s\n" \
  "$npts" "$grid" "$pot" "$(echo "$pot / $ene" | bc -l)" "$ene" "$whole"
