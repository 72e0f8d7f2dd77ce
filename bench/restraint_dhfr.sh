#!/usr/bin/env bash
# Cost of restraints in dynamics on DHFR (JAC, 23,558 atoms, CHARMM22 +
# CMAP, PME as in md_dhfr.sh, 1 fs, one core): `runmd` of N steps (default
# 500) with an RMSD restraint on the protein heavy atoms (fit group = RMSD
# group, reference: the equilibrated coordinates) and a position restraint
# per protein residue, against the same run without them; the cost per step
# of the restraints in ms and in % of a step (target: under 3 %).  The
# restraints are declared on the positions of a first evaluation, which
# wraps the molecules into the cell: references taken before it would lie a
# cell vector away from the positions the engine evaluates.  Then the
# RMSD per call beside MDAnalysis rms.rmsd (rmsd_speed.sh; target: within 2x).
#
#   bench/restraint_dhfr.sh [build dir] [steps]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/dhfr_common.sh"
build=$(cd "${1:-$root/build}" && pwd)
steps=${2:-500}
prog=$build/tavir
dhfr_need restraint_dhfr "$prog"
dhfr_tmpdir

# run NAME RESTRAINT-LINES: seconds of the timed runmd (wall clock between
# the two echo lines around it)
run() {
  local name=$1 lines=$2
  cat > "$tmp/$name.inp" <<INP
$(dhfr_equil_load)
$(dhfr_pme_line 0.34)
energy
copycoord tomsf
copycoord toref1
$lines
build core integrator=leapfrog timestep=0.001 randseed=1
ensemble nve
runmd nstep=10 nprint=0
exec date +%s.%N > t0.txt
runmd nstepmore=$steps nprint=0
exec date +%s.%N > t1.txt
energy
INP
  (cd "$tmp" && "$prog" "$name.inp" > "$name.out" 2>&1) || { echo "restraint_dhfr: $name run failed"; tail -5 "$tmp/$name.out"; exit 1; }
  python3 -c "print('%.4f' % (float(open('$tmp/t1.txt').read()) - float(open('$tmp/t0.txt').read())))"
}

# each run twice, alternating, and the faster of the two kept: on a shared
# machine the load changes between runs by more than the restraints cost
lines='restrain rmsd fitgroup="segid P1 and not hydrogen" calcgroup="segid P1 and not hydrogen" ref=0 k=10 verbose=off
restrain pos group1="segid P1 and not hydrogen" applyto=residue k=5 verbose=off'
p1=$(run plain "")
r1=$(run restrained "$lines")
p2=$(run plain "")
r2=$(run restrained "$lines")
plain=$(python3 -c "print(min($p1, $p2))")
restr=$(python3 -c "print(min($r1, $r2))")
grep -E "RestraintEe=|RestraintEi=" "$tmp/restrained.log" | tail -1 | sed 's/^/restraint_dhfr last energy: /'
python3 - "$plain" "$restr" "$steps" <<'PY'
import sys
plain, restr, steps = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
a, b = 1e3 * plain / steps, 1e3 * restr / steps
print("restraint_dhfr %d steps, 1 core, PME, 1 fs: without restraints %.2f ms/step, with %.2f ms/step" % (steps, a, b))
print("restraint_dhfr cost of the RMSD and per-residue position restraints: %.3f ms/step, %.2f %% of a step (target < 3 %%)"
      % (b - a, 100 * (b - a) / a))
PY
speed=$(bash "$here/rmsd_speed.sh" "$build")
echo "$speed"
# the same restraints timed alone (value, energy and gradient per call), as
# a share of the step without them: a figure the run-to-run noise of the
# whole runs does not cover
python3 - "$plain" "$steps" <<PY
import re, sys
plain, steps = float(sys.argv[1]), int(sys.argv[2])
m = re.search(r"value\+gradient ([0-9.]+) us/call +([0-9]+) position restraints ([0-9.]+) us/call", """$speed""")
if m:
    us = float(m.group(1)) + float(m.group(3))
    step = 1e6 * plain / steps
    print("restraint_dhfr restraints timed alone: %.1f us per evaluation, %.3f %% of a step" % (us, 100 * us / step))
PY
