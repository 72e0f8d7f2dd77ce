#!/usr/bin/env bash
# DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP, equilibrated coordinates; PME
# 64^3, order 6, kappa 0.2603 /A, cutoff 12 A, switch from 10 A) on 1, 2, 4
# and 8 threads of tavir_mt.
#
# 1. The engine alone (bench program threads_dhfr): median wall time of one
#    energy evaluation and of one neighbour update per team size.
# 2. Dynamics: `tavir_mt -nt N` at 2 fs with SHAKE on the bonds to hydrogen,
#    NVE, against GROMACS on one rank of N threads (`gmx_d mdrun -ntmpi 1
#    -ntomp N`, double precision, and `gmx` the same in mixed precision) on
#    the same system and settings (derived .top/.gro, 64^3 grid, pme-order 6,
#    ewald-rtol 1e-5 at 1.2 nm, force switch 1.0-1.2 nm, h-bond
#    constraints), the engines alternating.  ns/day over the steady steps:
#    ours between the step-100 run-rate line and the end of the run,
#    GROMACS with -resethway; the ratios ours/GROMACS (above 1: we are
#    faster).
#
# Run it on an otherwise idle machine: the team sizes share its cores with
# nothing else.
#
#   bench/threads_dhfr.sh [build dir] [steps] [evaluations]   (build, 500, 20)
#
# The last lines carry the figures of every team size.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-500}
reps=${3:-20}
prog=$build/bench/threads_dhfr
mt=$build/tavir_mt
[[ -x $prog && -x $mt ]] || { echo "threads_dhfr: build tavir_mt and the bench programs first"; exit 1; }
dhfr_need threads_dhfr "$prog" "build tavir_mt and the bench programs first"
(( steps > 150 )) || { echo "threads_dhfr: give more than 150 steps (the steady part starts at step 100)"; exit 1; }
teams=(1 2 4 8)
dhfr_tmpdir

"$prog" "$shared/data" "$reps" "${teams[@]}"

cat > "$tmp/md.inp" <<INP
$(dhfr_equil_load)
$(dhfr_pme_line 0.2603)
shake bondH
build core integrator=leapfrog timestep=0.002 randseed=1
ensemble nve
runmd nstep=$steps nprint=0
INP

# ours N: ns/day between the run-rate line of step 100 and the final one
ours() {
  local n=$1
  (cd "$tmp" && "$mt" -nt "$n" md.inp -o "ours$n.log" > "ours$n.out" 2>&1) || { echo ""; return; }
  python3 - "$tmp/ours$n.log" <<'PY'
import re, sys
rates = re.findall(r"Time escaped: ([0-9.e+-]+)s for ([0-9.e+-]+) steps", open(sys.argv[1]).read())
rates = [(float(t), float(s)) for t, s in rates]
# the report at step 100 counts the steps run so far (101 from step 0)
mid = [r for r in rates if 100 <= r[1] < 1000]
if not mid or rates[-1][1] <= mid[0][1]:
    print("")
else:
    (t0, s0), (t1, s1) = mid[0], rates[-1]
    print("%.3f" % ((s1 - s0) * 0.002 * 1e-3 / ((t1 - t0) / 86400.0)))
PY
}

gmx_d=$(dhfr_gmx --double) || gmx_d=""
gmx_m=$(dhfr_gmx) || gmx_m=""
if [[ -n $gmx_d || -n $gmx_m ]]; then
  rtol=1e-5
  dhfr_mdp "$steps" "$rtol" "tcoupl = no" "pcoupl = no" "nstcalcenergy = 1" > "$tmp/run.mdp"
fi

# peer GMX TAG N: ns/day of GROMACS over the second half of the run
peer() {
  local gmx=$1 tag=$2 n=$3
  [[ -n $gmx ]] || { echo ""; return; }
  local w=$tmp/$tag$n
  mkdir -p "$w"
  if dhfr_gmx_run "$gmx" "$w" "$tmp/run.mdp" "$w/out.txt" 1 "$n" -resethway; then
    dhfr_gmx_nsday "$w/md.log"
  else
    echo ""
  fi
}

declare -A o gd gm
for n in "${teams[@]}"; do
  o[$n]=$(ours "$n")
  gd[$n]=$(peer "$gmx_d" double "$n")
  gm[$n]=$(peer "$gmx_m" mixed "$n")
  echo "threads_dhfr md $n threads: ours ${o[$n]:-failed} ns/day, GROMACS double ${gd[$n]:-n/a}, mixed ${gm[$n]:-n/a}"
done
[[ -n $gmx_d ]] || echo "threads_dhfr: GROMACS double precision not available: ours alone"
[[ -n $gmx_m ]] || echo "threads_dhfr: GROMACS mixed precision not available"
ratio() { [[ -n $1 && -n $2 ]] && python3 -c "print('%.2f' % ($1 / $2))" || echo "n/a"; }
line="threads_dhfr ns/day (2 fs, SHAKE H, PME) ours | gmx_d | ratio | gmx | ratio by threads:"
for n in "${teams[@]}"; do
  line+=" $n: ${o[$n]:-failed} | ${gd[$n]:-n/a} | $(ratio "${o[$n]}" "${gd[$n]}") | ${gm[$n]:-n/a} | $(ratio "${o[$n]}" "${gm[$n]}");"
done
echo "$line"
