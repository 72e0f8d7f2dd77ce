#!/usr/bin/env bash
# Molecular dynamics of DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP) on one
# core: ms/step, ns/day and peak memory of `runmd` at 2 fs with SHAKE on the
# bonds to hydrogen (the waters rigid; tolerance 1e-6), with PME (cutoff
# 12 A, switch from 10 A, grid 64^3, order 6) and with cut-off
# electrostatics; beside them `gmx mdrun` in double precision on one thread
# with the same cutoffs, time step, grid and constraints (h-bonds by SHAKE,
# the same tolerance; the topology converted by ParmEd,
# ../shared/data/dhfr_jac_charmm22/derived), and the ratio ours/GROMACS in
# ns/day (above 1: we are faster).
#
#   bench/md_dhfr.sh [build dir] [steps]     (defaults: build, 200)
#
# Each figure is printed on its own line, the comparison last.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-200}
prog=$build/tavir
dhfr_need md_dhfr "$prog"
dhfr_tmpdir

# ours NAME NONBOND-LINE: ms/step of the stepping (the run's last run-rate
# report less the set-up), peak resident memory of the whole process
ours() {
  local name=$1 nb=$2
  cat > "$tmp/$name.inp" <<INP
$(dhfr_equil_load)
$nb
shake bondH
build core integrator=leapfrog timestep=0.002 randseed=1
ensemble nve
runmd nstep=10 nprint=0
runmd nstepmore=$steps nprint=0
INP
  local t0 t1
  (cd "$tmp" && /usr/bin/time -v "$prog" "$name.inp" > "$name.out" 2> "$name.time")
  local ms mem
  # the second run's own timing: its wall time between the two run headers
  ms=$(dhfr_run_rate "$tmp/$name.log" ms)
  mem=$(awk -F: '/Maximum resident/{printf "%.0f", $2 / 1024}' "$tmp/$name.time")
  if [[ -z $ms ]]; then
    echo "md_dhfr $name: no timing in the log"; tail -5 "$tmp/$name.log"; return 1
  fi
  echo "md_dhfr ours $name 1 core 2 fs SHAKE: $ms ms/step, $(python3 -c "print('%.3f' % (2 * 86.4 / $ms))") ns/day, peak memory $mem MB"
  eval "ms_$name=$ms"
}

ours pme "$(dhfr_pme_line 0.34)"
ours cutoff "nonbond type=cutoff nbcutoff=12 swcutoff=10"

peer=""
if gmx=$(dhfr_gmx --double); then
  dhfr_mdp "$steps" "$(dhfr_rtol_034)" "constraint-algorithm = shake" "shake-tol = 1e-6" "nstcalcenergy = 1" \
    > "$tmp/run.mdp"
  if dhfr_gmx_run "$gmx" "$tmp" "$tmp/run.mdp" "$tmp/gmx.out" 1 1; then
    gns=$(dhfr_gmx_nsday "$tmp/md.log")
    if [[ -n $gns ]]; then
      gms=$(python3 -c "print('%.2f' % (2 * 86.4 / $gns))")
      echo "md_dhfr GROMACS double 1 thread 2 fs SHAKE PME: $gms ms/step, $gns ns/day"
      peer=$(python3 -c "print('md_dhfr ratio ours/GROMACS double (ns/day, PME): %.2f' % ($gms / ${ms_pme:-0}))" 2>/dev/null)
    else
      peer="md_dhfr GROMACS ran but its log has no rate: ours alone"
    fi
  else
    peer="md_dhfr GROMACS run failed: ours alone ($(tail -2 "$tmp/gmx.out" | tr '\n' ' '))"
  fi
else
  peer="md_dhfr GROMACS not available: ours alone"
fi
echo "$peer"
