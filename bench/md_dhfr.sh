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
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-200}
shared=${TAVIR_SHARED:-$root/../shared}
d=$shared/data/dhfr_jac_charmm22
prog=$build/tavir
[[ -x $prog ]] || { echo "md_dhfr: no program at $prog"; exit 1; }
[[ -d $d ]] || { echo "md_dhfr: no shared data at $shared/data"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ours NAME NONBOND-LINE: ms/step of the stepping (the run's last run-rate
# report less the set-up), peak resident memory of the whole process
ours() {
  local name=$1 nb=$2
  cat > "$tmp/$name.inp" <<INP
loadrtf file=$d/source/top_all22_prot.inp
loadprm file=$d/source/par_all22_prot.inp
loadpsf file=$d/derived/dhfr_jac_cmap.psf fmt=charmm
loadcrd file=$d/derived/dhfr_jac_equil.crd fmt=charmm seq
cell type=cubic a=62.23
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
  ms=$(python3 - "$tmp/$name.log" "$steps" <<'PY'
import re, sys
log = open(sys.argv[1]).read()
# the run-rate report of the second runmd: "... ms/step" or ns/day
m = re.findall(r"([0-9.]+) *ms/step", log)
if m:
    print(m[-1])
else:
    m = re.findall(r"([0-9.e+]+) *steps/day", log)
    print("%.2f" % (86400000.0 / float(m[-1])) if m else "")
PY
)
  mem=$(awk -F: '/Maximum resident/{printf "%.0f", $2 / 1024}' "$tmp/$name.time")
  if [[ -z $ms ]]; then
    echo "md_dhfr $name: no timing in the log"; tail -5 "$tmp/$name.log"; return 1
  fi
  echo "md_dhfr ours $name 1 core 2 fs SHAKE: $ms ms/step, $(python3 -c "print('%.3f' % (2 * 86.4 / $ms))") ns/day, peak memory $mem MB"
  eval "ms_$name=$ms"
}

ours pme "nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=6 ftx=64 fty=64 ftz=64"
ours cutoff "nonbond type=cutoff nbcutoff=12 swcutoff=10"

peer=""
if gmx=$(bash "$shared/tools/gromacs.sh" --double 2>/dev/null); then
  rtol=$(python3 -c 'import math; print(math.erfc(3.4 * 1.2))')
  cat > "$tmp/run.mdp" <<MDP
integrator = md
dt = 0.002
nsteps = $steps
cutoff-scheme = Verlet
nstlist = 10
coulombtype = PME
rcoulomb = 1.2
vdwtype = cut-off
vdw-modifier = force-switch
rvdw-switch = 1.0
rvdw = 1.2
fourier-nx = 64
fourier-ny = 64
fourier-nz = 64
pme-order = 6
ewald-rtol = $rtol
constraints = h-bonds
constraint-algorithm = shake
shake-tol = 1e-6
nstcalcenergy = 1
nstenergy = 0
nstlog = 0
MDP
  if (cd "$tmp" && "$gmx" -quiet grompp -f run.mdp -c "$d/derived/dhfr_jac_equil.gro" -p "$d/derived/dhfr_jac.top" \
        -o run.tpr -maxwarn 5 && "$gmx" -quiet mdrun -s run.tpr -ntmpi 1 -ntomp 1 -nb cpu -pme cpu \
        -notunepme) > "$tmp/gmx.out" 2>&1; then
    gns=$(awk '/^Performance:/{print $2}' "$tmp/md.log")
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
