#!/usr/bin/env bash
# Nonbonded pairs of DHFR (JAC, 23,558 atoms, cubic 62.23 A) with cutoff
# electrostatics, cutoff 12 A, van der Waals force switch from 10 A, on one
# core: our pair-list build and one energy-and-gradient evaluation per path
# (analytic, tables, tables with classes) as ns per pair inside the cutoff,
# beside GROMACS in double precision on one thread doing the same pair work
# in a 100-step run: its force time per step (pairs, plus its few bonded
# terms) and its pair search per call, from its cycle accounting.
#
# GROMACS has no shifted-force Coulomb (CHARMM's FSHIFT) in its cluster
# kernels; its reaction-field kernel with epsilon-rf = 1 costs the same per
# pair and stands in for it.  Its pair list is buffered automatically
# (verlet-buffer-tolerance), ours at 14 A.  Runs alternate (ours, GROMACS,
# ours, GROMACS) and the better of each pair is printed, since the machine
# is shared.
#
#   bench/nonbond_dhfr.sh [build dir]      (default: build)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=${1:-$root/build}
prog=$build/bench/nonbond_dhfr
dhfr_need nonbond_dhfr "$prog" "build the program first (cmake --build $build --target nonbond_dhfr)"

gmx=$(dhfr_gmx --double) || gmx=""
dhfr_tmpdir
if [[ -n $gmx ]]; then
  cat > "$tmp/run.mdp" <<EOF
integrator = md
dt = 0.002
nsteps = 100
cutoff-scheme = Verlet
nstlist = 10
coulombtype = Reaction-Field
epsilon-rf = 1
rcoulomb = 1.2
vdwtype = cut-off
vdw-modifier = force-switch
rvdw-switch = 1.0
rvdw = 1.2
constraints = h-bonds
nstcalcenergy = 1
nstenergy = 0
nstlog = 0
EOF
  (cd "$tmp" && "$gmx" -quiet grompp -f run.mdp -c "$d/derived/dhfr_jac_equil.gro" -p "$d/derived/dhfr_jac.top" -o run.tpr \
     -maxwarn 5) > "$tmp/grompp.out" 2>&1 || gmx=""
fi

# GROMACS: force ms per step, search ms per call, pair interactions per step
gromacs_run() {
  (cd "$tmp" && rm -f md.log && "$gmx" -quiet mdrun -s run.tpr -ntmpi 1 -ntomp 1 -nb cpu) \
    > "$tmp/mdrun.out" 2>&1 || return 1
  awk '/^ Force /{force=1e3*$(NF-2)/$(NF-3)} /^ Neighbor search /{ns=1e3*$(NF-2)/$(NF-3)}
       /NxN .*Elec\. \+ LJ/{pairs+=$(NF-2)}
       END{if (force > 0) printf "%.2f %.2f %.0f\n", force, ns, pairs*1e6/101}' "$tmp/md.log"
}

best_ours=""
best_gmx=""
for round in 1 2; do
  ours=$("$prog" "$data" 20) || { echo "$ours"; exit 1; }
  line=$(echo "$ours" | tail -1)
  if [[ -z $best_ours ]]; then
    echo "$ours" | head -n -1
    best_ours=$line
  else
    a=$(echo "$best_ours" | sed -n 's/.*analytic \([0-9.]*\),.*/\1/p')
    b=$(echo "$line" | sed -n 's/.*analytic \([0-9.]*\),.*/\1/p')
    awk -v a="$a" -v b="$b" 'BEGIN{exit !(b < a)}' && best_ours=$line
  fi
  if [[ -n $gmx ]]; then
    g=$(gromacs_run) || g=""
    if [[ -n $g ]]; then
      if [[ -z $best_gmx ]] || awk -v a="${best_gmx%% *}" -v b="${g%% *}" 'BEGIN{exit !(b < a)}'; then best_gmx=$g; fi
    fi
  fi
done
echo "$best_ours"
inside=$(echo "$best_ours" | sed -n 's/.* \([0-9]*\) pairs inside.*/\1/p')
if [[ -n $best_gmx ]]; then
  read -r gforce gns gpairs <<< "$best_gmx"
  gnspp=$(awk -v f="$gforce" -v n="$inside" 'BEGIN{printf "%.2f", 1e6*f/n}')
  echo "GROMACS double, 1 thread, reaction-field 12 A + LJ force switch 10-12 A: force ${gforce} ms per step" \
       "(${gpairs} cluster pair interactions), pair search ${gns} ms per call"
  peer="GROMACS double force ${gforce} ms per step = ${gnspp} ns per pair inside 12 A"
else
  peer="GROMACS not available"
fi
ours_ns=$(echo "$best_ours" | sed -n 's/.*ns\/pair \(analytic [0-9.]*, T3 [0-9.]*, T4 [0-9.]*\).*/\1/p')
echo "nonbond_dhfr 12/10 A cutoff, 1 core: tavir ns/pair ${ours_ns}; ${peer}"
