#!/bin/bash
# Velocity Verlet with SHAKE constrains the velocities too (the velocity
# half after the second half kick), so that its kinetic energy, temperature
# and thermostat see the motion the pairs allow, as leap-frog's do.  On a
# rigid water box (shared/data/tip3p_box: 855 TIP3P waters, SHAKE on bonds
# to hydrogen, which takes in the H-H bond; PME; 2 fs), 300 steps of each
# integrator from the same start at constant energy, on two threads and on
# two processes: the mean temperature of the two within 1% (the
# unconstrained velocities read 15% high), and the total energy fluctuates
# alike (standard deviations within a factor 1.5; without the velocity
# half, 20 times more), from step 10 on.  Step 0 reports the constrained
# motion too: velocity Verlet's kinetic energy there (that of the drawn
# velocities, constrained) within 1% of leap-frog's first row (the mean of
# its two half-step velocities), where the unconstrained velocities gave
# 50% more; and its total energy from step 0 on fluctuates as leap-frog's
# does (standard deviations within a factor 1.5; with the unconstrained
# row 0, 70 times more).  The velocities
# of the last step, read from the restart file, keep every pair's length
# within the SHAKE tolerance over a step, also under the Nose-Hoover
# thermostat (100 steps): the kinetic energy that the thermostat reads is
# the constrained motion's.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

prep() {  # $1 integrator, $2 steps, $3... ensemble words
    local integ=$1 steps=$2
    shift 2
    tip3p_system
    cat <<EOF2
shake bondH
build core integrator=$integ timestep=0.002 randseed=2026
ensemble $*
runmd nstep=$steps nprint=1000 frqene=1 enefile=run.ene rstfile=run.rst
EOF2
}

# constrained STATE: every water's three constrained pairs (O-H1, O-H2,
# H1-H2; the atoms in that order) change their length by less than the
# SHAKE tolerance (1e-6 of it) within a step of the velocities of the state
# file (read from the layout of the guide)
constrained() {
    "$PYTHON" - "$1" <<'EOF3'
import struct, sys
b = open(sys.argv[1], "rb").read()
n = struct.unpack_from("i", b, 16)[0]
x = struct.unpack_from("%dd" % (3 * n), b, 112)
v = struct.unpack_from("%dd" % (3 * n), b, 112 + 24 * n + 4)
dt = 0.002 * 20.454828284385908
worst = 0.0
for w in range(0, n, 3):
    for i, j in ((w, w + 1), (w, w + 2), (w + 1, w + 2)):
        r = [x[3 * i + c] - x[3 * j + c] for c in range(3)]
        rv = sum(r[c] * (v[3 * i + c] - v[3 * j + c]) for c in range(3))
        worst = max(worst, abs(rv) * dt / sum(c * c for c in r))
print("largest relative length change in a step: %.2e" % worst)
# the tolerance, with the current lengths within theirs of the reference
sys.exit(0 if worst < 2e-6 else 1)
EOF3
}

# ran_constrained DIR: the run in DIR ended with status 0, constrained
ran_constrained() { [ "$(cat "$1/rc")" = 0 ] && constrained "$1/run.rst"; }

# stats PROFILE [FIRST]: mean temperature and standard deviation of
# Potential + Kinetic, from row FIRST (default 10, the step of the row) on;
# then the kinetic energy of row 0
stats() {
    "$TERMPEEK" Temperature Potential Kinetic "$1" | "$PYTHON" -c "
import sys, statistics as st
rows = [list(map(float, l.split())) for l in sys.stdin if l.strip() and not l.startswith('#')]
tail = rows[${2:-10}:]
print(st.mean(r[0] for r in tail), st.pstdev(r[1] + r[2] for r in tail), rows[0][2])"
}
# within A B REL: |A - B| <= REL |B|
within() { "$PYTHON" -c "import sys; sys.exit(0 if abs($1 - $2) <= $3 * abs($2) else 1)"; }

for p in "${progs[@]}"; do
    tag=${p%%:*}
    for integ in leapfrog vverlet; do
        prep $integ 300 nve tinit=240 > $integ.inp
        run_build "$tag" $integ
    done
    check "$tag: both runs end with status 0" [ "$(cat $tag-leapfrog/rc $tag-vverlet/rc)" = "$(printf '0\n0')" ]
    read -r tl el kl < <(stats $tag-leapfrog/run.ene)
    read -r tv ev kv < <(stats $tag-vverlet/run.ene)
    read -r _ el0 _ < <(stats $tag-leapfrog/run.ene 0)
    read -r _ ev0 _ < <(stats $tag-vverlet/run.ene 0)
    echo "$tag: mean T leap-frog $tl K, velocity Verlet $tv K; sd(Etot) $el, $ev kcal/mol ($el0, $ev0 from step 0)"
    echo "$tag: Kinetic at step 0: leap-frog $kl, velocity Verlet $kv kcal/mol"
    check "$tag: the mean temperatures agree within 1%" within "$tv" "$tl" 0.01
    check "$tag: the total energy fluctuates alike" \
        "$PYTHON" -c "import sys; sys.exit(0 if 1 / 1.5 <= $ev / $el <= 1.5 else 1)"
    check "$tag: the kinetic energies of step 0 agree within 1%" within "$kv" "$kl" 0.01
    check "$tag: from step 0 on too" "$PYTHON" -c "import sys; sys.exit(0 if 1 / 1.5 <= $ev0 / $el0 <= 1.5 else 1)"
    check "$tag: velocity Verlet's velocities keep the pairs' lengths" constrained $tag-vverlet/run.rst
    prep vverlet 100 nvt tcoupling=nosehoover tref=300 tinit=300 > nh.inp
    run_build "$tag" nh
    check "$tag: under the Nose-Hoover thermostat too" ran_constrained $tag-nh
    rm -rf $tag-*
done
finish
