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
# Energies every 100 steps on both sides (our nprint, GROMACS
# nstcalcenergy).  Each count is run REPEATS times, the engines alternating
# within a repeat, and the median taken (the load average is printed before
# each count).  Printed per count: the medians of both rates, the ratio
# ours/GROMACS double, our parallel efficiency ns/day(N) / (N ns/day(1)),
# the bytes each of our processes sent per step and per list update (mean
# over the processes, from the run's traffic report) and our PME time per
# step (process 0's timer) with the part of it in the agreement before the
# grid work and the forward transform, where process 0 waits for the others
# (mostly the spread of the pair kernel's times; in dynamics the agreement is
# left out and the wait falls just before the transposes, `mpisync` too).
#
# Ours runs once per kernel form of MPI_DHFR_FORMS (default: the form
# TAVIR_KERNELS names, else every vector form the processor has, e.g. "avx2
# avx512"), each forced by TAVIR_KERNELS, the forms and GROMACS alternating
# within a repeat; every figure is given per form, after the processor's
# name.
#
# MPI_DHFR_MT=1 runs `tavir_mt -nt N` on the same input beside them (the
# same count of threads as of processes), MPI_DHFR_BUSY=1 keeps the last
# core busy (a loop pinned to it, as on a machine shared with another
# program) through every run of every engine.
#
#   bench/mpi_dhfr.sh [build dir] [steps] [counts] [repeats]
#   (defaults: build, 200, "1 2 4 8", 3)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-200}
counts=${3:-"1 2 4 8"}
repeats=${4:-3}
prog=$build/tavir
mt=$build/tavir_mt
dhfr_need mpi_dhfr "$prog"
withmt=${MPI_DHFR_MT:-0}
[[ $withmt != 0 && ! -x $mt ]] && { echo "mpi_dhfr: no program at $mt"; exit 1; }
command -v mpirun > /dev/null || { echo "mpi_dhfr: no mpirun"; exit 1; }
dhfr_tmpdir
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
forms=($(dhfr_forms "${MPI_DHFR_FORMS:-}"))
echo "mpi_dhfr: processor $(dhfr_cpu), $(nproc) cores; kernel forms ${forms[*]}"

cat > "$tmp/run.inp" <<INP
$(dhfr_equil_load)
$(dhfr_pme_line 0.2603)
shake bondH
build core integrator=leapfrog timestep=0.002 randseed=1
ensemble nve
runmd nstep=10 nprint=0
runmd nstepmore=$steps nprint=100
INP

# ours N FORM: "ns/day bytes-per-step bytes-per-update pme-ms-per-step
# pme-wait-ms-per-step" of the steady steps on N processes, kernel form FORM
ours() {
  local n=$1 dir="$tmp/ours$1"
  mkdir -p "$dir" && cp "$tmp/run.inp" "$dir/"
  (cd "$dir" && TAVIR_KERNELS=$2 mpirun --allow-run-as-root --oversubscribe -x TAVIR_KERNELS -np "$n" "$prog" run.inp \
    > out.txt 2>&1) || {
    echo "mpi_dhfr ours np $n: the run failed"; tail -3 "$dir/run.log" 2> /dev/null; return 1; }
  echo "$(dhfr_run_rate "$dir/run.log" nsday) $(python3 - "$dir/run.log" <<'PY'
import re, sys
log = open(sys.argv[1]).read()
b = re.findall(r"bytes sent per process: ([0-9]+) per step \(largest [0-9]+\), ([0-9]+) per list update", log)
t = re.findall(r"^ *([0-9.]+) +[0-9.]+ +([0-9]+) +[0-9.]+ +_ene_pme$", log, re.M)
w = re.findall(r"^ *([0-9.]+) +[0-9.]+ +([0-9]+) +[0-9.]+ +mpisync$", log, re.M)
f = re.findall(r"^ *([0-9.]+) +[0-9.]+ +([0-9]+) +[0-9.]+ +__pme_fft$", log, re.M)
per = lambda r: 1000.0 * float(r[-1][0]) / int(t[-1][1]) if r and t and int(t[-1][1]) else 0.0
print("%s %s %.2f %.2f" % (b[-1][0] if b else "0", b[-1][1] if b else "0", per(t), per(w) + per(f)))
PY
)"
}

# ours_mt N FORM: ns/day of the steady steps of tavir_mt on N threads
ours_mt() {
  local n=$1 dir="$tmp/mt$1"
  mkdir -p "$dir" && cp "$tmp/run.inp" "$dir/"
  (cd "$dir" && TAVIR_KERNELS=$2 "$mt" -nt "$n" run.inp > out.txt 2>&1) || { echo ""; return 0; }
  dhfr_run_rate "$dir/run.log" nsday
}

# the busy loop: one core kept busy by another program
busy=""
if [[ ${MPI_DHFR_BUSY:-0} != 0 ]]; then
  taskset -c "$(($(nproc) - 1))" bash -c 'while :; do :; done' &
  busy=$!
  trap 'kill "$busy" 2> /dev/null; rm -rf "$tmp"' EXIT
  echo "mpi_dhfr: a loop keeps core $(($(nproc) - 1)) busy through every run"
fi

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
# MPI_DHFR_MIXED=0 leaves the mixed-precision peer out (its first use may
# build it, 10-20 minutes on 8 cores)
gmxm=""
[[ ${MPI_DHFR_MIXED:-1} != 0 ]] && { gmxm=$(dhfr_gmx) || gmxm=""; }
[[ -z $gmxd ]] && echo "mpi_dhfr: GROMACS double not available: ours alone"
[[ -z $gmxm && ${MPI_DHFR_MIXED:-1} != 0 ]] && echo "mpi_dhfr: GROMACS mixed not available"
declare -A one=()
for n in $counts; do
  echo "mpi_dhfr np $n: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  declare -A os=() extra=() mts=()
  gds=""; gms=""
  for ((r = 0; r < repeats; r++)); do
    # ours under every form, then the peers; the forms in reverse order in odd repeats
    order=("${forms[@]}")
    ((r % 2)) && { order=(); for ((k = ${#forms[@]} - 1; k >= 0; k--)); do order+=("${forms[$k]}"); done; }
    for f in "${order[@]}"; do
      o=$(ours "$n" "$f" | tail -1)
      os[$f]+=" ${o%% *}"; extra[$f]="${o#* }"
      [[ $withmt != 0 ]] && mts[$f]+=" $(ours_mt "$n" "$f")"
    done
    [[ -n $gmxd ]] && gds="$gds $(peer "$gmxd" "$n")"
    [[ -n $gmxm ]] && gms="$gms $(peer "$gmxm" "$n")"
  done
  for f in "${forms[@]}"; do
    read -r o gd gm omt <<< "$(python3 - "${os[$f]}" "$gds" "$gms" "${mts[$f]:-}" <<'PY'
import statistics, sys
med = lambda s: "%.4f" % statistics.median([float(v) for v in s.split()]) if s.split() else "-"
print(" ".join(med(a) for a in sys.argv[1:]))
PY
)"
    [[ $o == - ]] && o=""; [[ $gd == - ]] && gd=""; [[ $gm == - ]] && gm=""; [[ $omt == - ]] && omt=""
    [[ $n == 1 ]] && one[$f]=$o
    python3 - "$n" "$o" "${gd:-}" "${gm:-}" "${one[$f]:-}" "${extra[$f]}" "${os[$f]}" "$gds" "${omt:-}" "${mts[$f]:-}" "$f" <<'PY'
import sys
n, o, gd, gm, one, extra, os_, gds, omt, mts, form = sys.argv[1:12]
f = lambda s: float(s) if s else None
n, o, gd, gm, one = int(n), f(o), f(gd), f(gm), f(one)
line = "mpi_dhfr np %d form %s: ours %s ns/day" % (n, form, "%.3f" % o if o else "failed")
line += ", GROMACS double %s" % ("%.3f" % gd if gd else "n/a")
line += ", GROMACS mixed %s" % ("%.3f" % gm if gm else "n/a")
if o and gd:
    line += ", ours/double %.2f" % (o / gd)
if o and one:
    line += ", efficiency %.0f%%" % (100.0 * o / (n * one))
e = extra.split()
if len(e) == 4:
    line += ("; bytes per rank %s per step, %s per list update; our PME %s ms/step (%s of it in the agreement before "
             "the grid and the forward transform, where the processes wait for one another)" % tuple(e))
if omt:
    line += "; tavir_mt on %d threads %.3f ns/day (ours/tavir_mt %.2f)" % (n, float(omt), o / float(omt) if o else 0.0)
print(line)
print("mpi_dhfr np %d form %s: runs ours%s; GROMACS double%s%s" % (n, form, os_, gds, "; tavir_mt" + mts if mts.strip() else ""))
PY
  done
done
echo "mpi_dhfr: processor $(dhfr_cpu); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
