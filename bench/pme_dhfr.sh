#!/usr/bin/env bash
# PME of DHFR (JAC, 23,558 atoms, cubic 62.23 A): one evaluation at a 64^3
# grid, order 6, kappa 0.34 /A, on one core, with the split into spreading,
# FFTs, reciprocal sum and gathering; beside it GROMACS in double precision
# doing the same mesh work (its PME mesh cycle accounting per MD step, same
# grid, order and Ewald coefficient, one thread).  Ours runs once more on
# all cores (the threaded build's team: FFTs over the team; the spreading,
# solve and gathering loops share the team where they are threaded).
#
#   bench/pme_dhfr.sh [build dir]      (default: build)
#
# The last line carries the figures.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
shared=${TAVIR_SHARED:-$root/../shared}
data=$shared/data
prog=$build/bench/pme_dhfr
[[ -x $prog ]] || { echo "pme_dhfr: build the program first (cmake --build $build --target pme_dhfr)"; exit 1; }
[[ -d $data/dhfr_jac_charmm22 ]] || { echo "pme_dhfr: no shared data at $data"; exit 1; }

ours=$("$prog" "$data" 100) || { echo "$ours"; exit 1; }
echo "$ours" | grep -v '^ PME:'
ours_ms=$(echo "$ours" | grep 'on 1 thread' | sed -n 's/.*one evaluation \([0-9.]*\) ms.*/\1/p')
ours_all=$(echo "$ours" | grep 'threads (median' | sed -n 's/.*one evaluation \([0-9.]*\) ms on \([0-9]*\) threads.*/\1 ms on \2 threads/p')

peer="GROMACS not available"
if gmx=$(bash "$shared/tools/gromacs.sh" --double 2>/dev/null); then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # erfc(beta rc) = rtol with beta = 3.4 /nm (kappa 0.34 /A) and rc = 1.2 nm
  rtol=$(python3 -c 'import math; print(math.erfc(3.4 * 1.2))')
  cat > "$tmp/run.mdp" <<EOF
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
EOF
  d=$data/dhfr_jac_charmm22/derived
  if (cd "$tmp" && "$gmx" -quiet grompp -f run.mdp -c "$d/dhfr_jac_equil.gro" -p "$d/dhfr_jac.top" \
        -o run.tpr -maxwarn 5 && "$gmx" -quiet mdrun -s run.tpr -ntmpi 1 -ntomp 1 -nb cpu -pme cpu \
        -notunepme) > "$tmp/gmx.out" 2>&1; then
    # per MD step: wall seconds of each line / number of mesh calls
    peer=$(awk '/^ PME mesh /{n=$(NF-3); mesh=$(NF-2)}
                /^ PME spread /{sp=$(NF-2)} /^ PME gather /{ga=$(NF-2)}
                /^ PME 3D-FFT /{ff=$(NF-2)} /^ PME solve Elec /{so=$(NF-2)}
                END{if (n > 0) printf "%.2f ms (spread %.2f, fft %.2f, solve %.2f, gather %.2f)",
                      1e3*mesh/n, 1e3*sp/n, 1e3*ff/n, 1e3*so/n, 1e3*ga/n}' "$tmp/md.log")
    [[ -n $peer ]] || peer="GROMACS ran but its log has no PME breakdown"
  else
    peer="GROMACS run failed (see its output)"
  fi
fi
echo "GROMACS double, 1 thread, PME mesh per step: $peer"
echo "pme_dhfr 64^3 order 6: tavir ${ours_ms} ms per evaluation on 1 thread${ours_all:+, ${ours_all}};" \
     "GROMACS double 1 thread ${peer%% (*}"
