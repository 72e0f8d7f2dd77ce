#!/usr/bin/env bash
# DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP, equilibrated coordinates) on
# 1, 2, 4 and 8 processes: `mpirun -np N tavir` beside GROMACS with N
# thread-MPI ranks of one thread each (`gmx_d mdrun -ntmpi N -ntomp 1`,
# double precision, and `gmx` in mixed precision), the two engines
# alternating at every count.  Same system and settings: PME (cutoff 12 A,
# switch from 10 A, grid 64^3, order 6, kappa 0.2603 /A = the value
# GROMACS derives from ewald-rtol 1e-5 at 1.2 nm), bonds to hydrogen
# constrained, 2 fs, NVE.  Ours: ns/day of the steady steps (a second runmd
# after 10 warm-up steps, its last run-rate report); GROMACS: -resethway.
# Printed per count: both rates, the ratio ours/GROMACS double and our
# parallel efficiency ns/day(N) / (N ns/day(1)).
#
#   bench/mpi_dhfr.sh [build dir] [steps] [counts]   (defaults: build, 200, "1 2 4 8")
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-200}
counts=${3:-"1 2 4 8"}
prog=$build/tavir
dhfr_need mpi_dhfr "$prog"
command -v mpirun > /dev/null || { echo "mpi_dhfr: no mpirun"; exit 1; }
dhfr_tmpdir
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

cat > "$tmp/run.inp" <<INP
$(dhfr_equil_load)
$(dhfr_pme_line 0.2603)
shake bondH
build core integrator=leapfrog timestep=0.002 randseed=1
ensemble nve
runmd nstep=10 nprint=0
runmd nstepmore=$steps nprint=0
INP

# ours N: ns/day of the steady steps on N processes
ours() {
  local n=$1 dir="$tmp/ours$1"
  mkdir -p "$dir" && cp "$tmp/run.inp" "$dir/"
  (cd "$dir" && mpirun --allow-run-as-root --oversubscribe -np "$n" "$prog" run.inp > out.txt 2>&1) || {
    echo "mpi_dhfr ours np $n: the run failed"; tail -3 "$dir/run.log" 2> /dev/null; return 1; }
  dhfr_run_rate "$dir/run.log" nsday
}

rtol=1e-5
dhfr_mdp "$steps" "$rtol" "nstcalcenergy = 100" > "$tmp/run.mdp"

# peer BINARY N: ns/day of GROMACS on N thread-MPI ranks of one thread
peer() {
  local gmx=$1 n=$2 dir="$tmp/gmx_$(basename "$1")_$2"
  mkdir -p "$dir"
  dhfr_gmx_run "$gmx" "$dir" "$tmp/run.mdp" "$dir/out.txt" "$n" 1 -resethway || { echo ""; return 0; }
  dhfr_gmx_nsday "$dir/md.log"
}

gmxd=$(dhfr_gmx --double) || gmxd=""
gmxm=$(dhfr_gmx) || gmxm=""
[[ -z $gmxd ]] && echo "mpi_dhfr: GROMACS double not available: ours alone"
[[ -z $gmxm ]] && echo "mpi_dhfr: GROMACS mixed not available"
one=""
for n in $counts; do
  o=$(ours "$n" | tail -1)
  gd=""; gm=""
  [[ -n $gmxd ]] && gd=$(peer "$gmxd" "$n")
  [[ -n $gmxm ]] && gm=$(peer "$gmxm" "$n")
  [[ $n == 1 ]] && one=$o
  python3 - "$n" "$o" "${gd:-}" "${gm:-}" "${one:-}" <<'PY'
import sys
n, o, gd, gm, one = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
f = lambda s: float(s) if s else None
n, o, gd, gm, one = int(n), f(o), f(gd), f(gm), f(one)
line = "mpi_dhfr np %d: ours %s ns/day" % (n, "%.3f" % o if o else "failed")
line += ", GROMACS double %s" % ("%.3f" % gd if gd else "n/a")
line += ", GROMACS mixed %s" % ("%.3f" % gm if gm else "n/a")
if o and gd:
    line += ", ours/double %.2f" % (o / gd)
if o and one:
    line += ", efficiency %.0f%%" % (100.0 * o / (n * one))
print(line)
PY
done
