#!/usr/bin/env bash
# DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP, equilibrated coordinates; PME
# 64^3, order 6, kappa 0.2603 /A, cutoff 12 A, switch from 10 A) on 1, 2, 4
# and 8 threads of tavir_mt.
#
# 1. The engine alone (bench program threads_dhfr): median wall time of one
#    energy evaluation, of one evaluation of the forces alone and of one
#    neighbour update per team size.
# 2. Dynamics: `tavir_mt -nt N` at 2 fs with SHAKE on the bonds to hydrogen,
#    NVE, against GROMACS on one rank of N threads (`gmx_d mdrun -ntmpi 1
#    -ntomp N`, double precision, and `gmx` the same in mixed precision) on
#    the same system and settings (derived .top/.gro, 64^3 grid, pme-order 6,
#    ewald-rtol 1e-5 at 1.2 nm, force switch 1.0-1.2 nm, h-bond
#    constraints), the engines alternating, in three tables:
#    (a) like for like: energies at every step on both sides (ours writes an
#        energy-profile frame at every step, GROMACS nstcalcenergy = 1);
#    (b) as users run them: GROMACS at its defaults (nstcalcenergy 100),
#        ours printing a step line every 100 steps;
#    (busy) table (a) with a busy loop pinned to the last core beside the
#        run, as on a machine shared with another program.
#    ns/day over the steady steps: ours between the step-100 run-rate line
#    and the end of the run, GROMACS with -resethway; each figure the
#    median of the repeats (the load average printed before each), and the
#    ratios ours/GROMACS (above 1: we are faster).
#
# Ours runs once per kernel form of THREADS_DHFR_FORMS (default: the form
# TAVIR_KERNELS names, else every vector form the processor has, e.g. "avx2
# avx512"), each forced by TAVIR_KERNELS, the forms and GROMACS alternating
# within a repeat; every figure is given per form.  The processor's name is
# printed first.
#
# Run it on an otherwise quiet machine: the team sizes share its cores with
# nothing else (but the busy loop of the third table).
#
#   bench/threads_dhfr.sh [build dir] [steps] [evaluations] [repeats]
#                                               (build, 500, 20, 3)
#   THREADS_DHFR_TABLES="a b busy", THREADS_DHFR_TEAMS="1 2 4 8" and
#   THREADS_DHFR_PEERS="double mixed" (the defaults) pick the tables, the
#   team sizes and the GROMACS builds beside ours (the first use of one
#   builds it: see ../shared/tools/gromacs.sh).
#
# The last lines carry the figures of every table and team size.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-500}
reps=${3:-20}
repeats=${4:-3}
tables=(${THREADS_DHFR_TABLES:-a b busy})
prog=$build/bench/threads_dhfr
mt=$build/tavir_mt
[[ -x $prog && -x $mt ]] || { echo "threads_dhfr: build tavir_mt and the bench programs first"; exit 1; }
dhfr_need threads_dhfr "$prog" "build tavir_mt and the bench programs first"
(( steps > 150 )) || { echo "threads_dhfr: give more than 150 steps (the steady part starts at step 100)"; exit 1; }
teams=(${THREADS_DHFR_TEAMS:-1 2 4 8})
forms=($(dhfr_forms "${THREADS_DHFR_FORMS:-}"))
dhfr_tmpdir
echo "threads_dhfr: processor $(dhfr_cpu), $(nproc) cores; kernel forms ${forms[*]}"

for f in "${forms[@]}"; do
  echo "threads_dhfr: the engine alone, kernel form $f (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  TAVIR_KERNELS=$f "$prog" "$shared/data" "$reps" "${teams[@]}" || exit 1
done

# the run: NPRINT step lines, and an energy-profile frame at every step with
# "every"
md_input() {
  local keys="nprint=$1"
  [[ $2 == every ]] && keys+=" frqene=1 enefile=md.ene"
  cat <<INP
$(dhfr_equil_load)
$(dhfr_pme_line 0.2603)
shake bondH
build core integrator=leapfrog timestep=0.002 randseed=1
ensemble nve
runmd nstep=$steps $keys
INP
}
md_input 0 every > "$tmp/md_a.inp"
md_input 100 few > "$tmp/md_b.inp"
cp "$tmp/md_a.inp" "$tmp/md_busy.inp"

# ours TABLE N FORM: ns/day between the run-rate line of step 100 and the
# final one, under kernel form FORM
ours() {
  local t=$1 n=$2 f=$3
  (cd "$tmp" && TAVIR_KERNELS=$f "$mt" -nt "$n" "md_$t.inp" -o "ours$n.log" > "ours$n.out" 2>&1) || { echo ""; return; }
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

peers=" ${THREADS_DHFR_PEERS:-double mixed} "
gmx_d="" gmx_m=""
[[ $peers == *" double "* ]] && { gmx_d=$(dhfr_gmx --double) || gmx_d=""; }
[[ $peers == *" mixed "* ]] && { gmx_m=$(dhfr_gmx) || gmx_m=""; }
if [[ -n $gmx_d || -n $gmx_m ]]; then
  rtol=1e-5
  dhfr_mdp "$steps" "$rtol" "tcoupl = no" "pcoupl = no" "nstcalcenergy = 1" > "$tmp/run_a.mdp"
  dhfr_mdp "$steps" "$rtol" "tcoupl = no" "pcoupl = no" > "$tmp/run_b.mdp"
  cp "$tmp/run_a.mdp" "$tmp/run_busy.mdp"
fi

# peer GMX TABLE TAG N: ns/day of GROMACS over the second half of the run
peer() {
  local gmx=$1 t=$2 tag=$3 n=$4
  [[ -n $gmx ]] || { echo ""; return; }
  local w=$tmp/$tag$n
  rm -rf "$w"
  mkdir -p "$w"
  if dhfr_gmx_run "$gmx" "$w" "$tmp/run_$t.mdp" "$w/out.txt" 1 "$n" -resethway; then
    dhfr_gmx_nsday "$w/md.log"
  else
    echo ""
  fi
}

# the busy loop of the third table: one core kept busy by another program
busy=""
busy_start() {
  taskset -c "$(($(nproc) - 1))" bash -c 'while :; do :; done' &
  busy=$!
}
busy_stop() {
  [[ -n $busy ]] && kill "$busy" 2> /dev/null && wait "$busy" 2> /dev/null
  busy=""
}
trap 'busy_stop; rm -rf "$tmp"' EXIT

# median of the figures given (empty ones left out)
median() { python3 -c 'import sys, statistics; v = [float(x) for x in sys.argv[1:] if x]; print("%.3f" % statistics.median(v) if v else "")' "$@"; }
declare -A o gd gm
for ((r = 1; r <= repeats; r++)); do
  for t in "${tables[@]}"; do
    [[ $t == busy ]] && busy_start
    echo "threads_dhfr repeat $r table $t: load average $(cut -d' ' -f1-3 /proc/loadavg)"
    for n in "${teams[@]}"; do
      # the engines alternate, the one that starts changing with the repeat
      # ours under every form, then the peers; the reverse order in even repeats
      declare -A a=()
      if ((r % 2)); then
        for f in "${forms[@]}"; do a[$f]=$(ours "$t" "$n" "$f"); done
        b=$(peer "$gmx_d" "$t" double "$n"); c=$(peer "$gmx_m" "$t" mixed "$n")
      else
        c=$(peer "$gmx_m" "$t" mixed "$n"); b=$(peer "$gmx_d" "$t" double "$n")
        for ((k = ${#forms[@]} - 1; k >= 0; k--)); do f=${forms[$k]}; a[$f]=$(ours "$t" "$n" "$f"); done
      fi
      line=""
      for f in "${forms[@]}"; do o[$t,$n,$f]+=" ${a[$f]}"; line+="ours $f ${a[$f]:-failed} ns/day, "; done
      gd[$t,$n]+=" $b"; gm[$t,$n]+=" $c"
      echo "threads_dhfr md table $t $n threads: ${line}GROMACS double ${b:-n/a}, mixed ${c:-n/a}"
    done
    [[ $t == busy ]] && busy_stop
  done
done
[[ -n $gmx_d ]] || echo "threads_dhfr: GROMACS double precision not available: ours alone"
[[ -n $gmx_m ]] || echo "threads_dhfr: GROMACS mixed precision not available"
ratio() { [[ -n $1 && -n $2 ]] && python3 -c "print('%.2f' % ($1 / $2))" || echo "n/a"; }
declare -A title=([a]="(a) energies at every step" [b]="(b) as users run: GROMACS nstcalcenergy 100, ours nprint=100"
  [busy]="(busy) energies at every step, one core busy")
echo "threads_dhfr: processor $(dhfr_cpu); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
for t in "${tables[@]}"; do
  for f in "${forms[@]}"; do
    line="threads_dhfr ${title[$t]}, kernel form $f, ns/day median of $repeats (2 fs, SHAKE H, PME) ours | gmx_d | ratio | gmx | ratio by threads:"
    for n in "${teams[@]}"; do
      m=$(median ${o[$t,$n,$f]}) md=$(median ${gd[$t,$n]}) mm=$(median ${gm[$t,$n]})
      line+=" $n: ${m:-failed} | ${md:-n/a} | $(ratio "$m" "$md") | ${mm:-n/a} | $(ratio "$m" "$mm");"
    done
    echo "$line"
  done
done
