#!/usr/bin/env bash
# Bonded terms of DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP): one energy and
# gradient evaluation per kind on one core (bonded_dhfr), and its share of a
# full MD step of GROMACS in double precision measured in the same run (one
# thread, PME 64^3 order 6, 12 A cut-off, 2 fs with h-bond constraints).
#
#   bench/bonded_dhfr.sh [build dir]      (default: build)
#
# The last line carries both figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
shared=${TAVIR_SHARED:-$root/../shared}
data=$shared/data
prog=$build/bench/bonded_dhfr
[[ -x $prog ]] || { echo "bonded_dhfr: build the program first (cmake --build $build --target bonded_dhfr)"; exit 1; }
[[ -d $data/dhfr_jac_charmm22 ]] || { echo "bonded_dhfr: no shared data at $data"; exit 1; }

ours=$("$prog" "$data" 300) || { echo "$ours"; exit 1; }
echo "$ours"
total_ms=$(echo "$ours" | sed -n 's/^whole bonded evaluation \([0-9.]*\) ms.*/\1/p')
per_term=$(echo "$ours" | tail -1 | sed 's/^bonded_dhfr us\/term on 1 core: //; s/ (targets.*//')

peer="GROMACS not available"
step_ms=""
if gmx=$(bash "$shared/tools/gromacs.sh" --double 2>/dev/null); then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  rtol=$(python3 -c 'import math; print(math.erfc(3.4 * 1.2))')
  cat > "$tmp/run.mdp" <<MDP
integrator = md
dt = 0.002
nsteps = 50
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
nstcalcenergy = 1
nstenergy = 0
nstlog = 0
MDP
  d=$data/dhfr_jac_charmm22/derived
  if (cd "$tmp" && "$gmx" -quiet grompp -f run.mdp -c "$d/dhfr_jac_equil.gro" -p "$d/dhfr_jac.top" \
        -o run.tpr -maxwarn 5 && "$gmx" -quiet mdrun -s run.tpr -ntmpi 1 -ntomp 1 -nb cpu -pme cpu \
        -notunepme) > "$tmp/gmx.out" 2>&1; then
    # from its rate (ns/day at 2 fs per step): the stepping without set-up
    step_ms=$(awk '/^Performance:/{printf "%.1f", 172.8 / $2}' "$tmp/md.log")
    [[ -n $step_ms ]] && peer="GROMACS double step ${step_ms} ms" || peer="GROMACS ran but its log has no time"
  else
    peer="GROMACS run failed (see its output)"
  fi
fi
share=""
[[ -n $step_ms ]] && share=$(python3 -c "print('%.1f%%' % (100 * $total_ms / $step_ms))")
echo "bonded_dhfr 1 core: us/term $per_term; bonded ${total_ms} ms per evaluation${share:+ = $share of a full step}; $peer"
