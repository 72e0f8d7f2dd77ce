#!/bin/bash
# frqstopRT takes out the overall motion it names, on two threads and on
# two processes, under leap-frog and velocity Verlet.  The momentum and the
# angular momentum about the mass centre are computed here from the
# velocities and coordinates of the final restart file (the layout of the
# guide) and the masses of the PSF, against a run without frqstopRT from the
# same start (the velocities drawn for a system without a cell keep their
# overall motion).
#   - shared/data/ala_ala_ala in vacuum, SHAKE on bonds to hydrogen,
#     frqstopRT=10, 20 steps: the last step removed translation and rotation,
#     both left below 1e-6 of the run's without it (at rounding);
#   - shared/data/tip3p_box in its cell with the Langevin thermostat,
#     frqstopRT=5, 5 steps: the translation is removed (the cell keeps the
#     rotation, which is no motion of a periodic system).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
A="$TAVIR_SHARED/data/ala_ala_ala"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$A" ] && [ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

prep() {  # $1 ala or water, $2 integrator, $3 steps, $4 frqstopRT
    if [ "$1" = ala ]; then
        ala_system
        echo "nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14"
        echo "shake bondH"
        echo "build core integrator=$2 timestep=0.002 randseed=2026"
        echo "ensemble nve tinit=300"
    else
        tip3p_system
        cat <<EOF2
shake bondH
atom fric select=all value=5
build core integrator=$2 timestep=0.002 randseed=2026
ensemble nvt tcoupling=langevin tref=300 tinit=300
EOF2
    fi
    echo "runmd nstep=$3 nprint=1000 frqstopRT=$4 rstfile=run.rst"
}

# momenta PSF STATE: |P| (amu A per AKMA time) and |L| about the mass centre
momenta() {
    psf_masses "$1" | "$PYTHON" -c "
import struct, sys
m = [float(l) for l in sys.stdin]
n = len(m)
b = open('$2', 'rb').read()
assert struct.unpack_from('i', b, 16)[0] == n
x = struct.unpack_from('%dd' % (3 * n), b, 112)
v = struct.unpack_from('%dd' % (3 * n), b, 112 + 24 * n + 4)
M = sum(m)
c = [sum(m[i] * x[3 * i + d] for i in range(n)) / M for d in range(3)]
P = [sum(m[i] * v[3 * i + d] for i in range(n)) for d in range(3)]
L = [0.0, 0.0, 0.0]
for i in range(n):
    r = [x[3 * i + d] - c[d] for d in range(3)]
    u = v[3 * i:3 * i + 3]
    L[0] += m[i] * (r[1] * u[2] - r[2] * u[1])
    L[1] += m[i] * (r[2] * u[0] - r[0] * u[2])
    L[2] += m[i] * (r[0] * u[1] - r[1] * u[0])
print(sum(p * p for p in P) ** 0.5, sum(l * l for l in L) ** 0.5)"
}
# small A B: A is below 1e-6 of B, and B is no zero
small() { "$PYTHON" -c "import sys; sys.exit(0 if $1 < 1e-6 * $2 and $2 > 0 else 1)"; }

cases=("ala leapfrog 20 10" "ala vverlet 20 10" "water leapfrog 5 5")
for p in "${progs[@]}"; do
    tag=${p%%:*}
    for c in "${cases[@]}"; do
        set -- $c
        psf=$A/ala_ala_ala.psf
        [ $1 = water ] && psf=$T/waterbox-3-site-tip3p.psf
        prep $1 $2 $3 $4 > stop.inp
        prep $1 $2 $3 -1 > free.inp
        run_build "$tag" stop
        run_build "$tag" free
        what="$tag $1 $2"
        check "$what: both runs end with status 0" [ "$(cat $tag-stop/rc $tag-free/rc)" = "$(printf '0\n0')" ]
        read -r ps ls < <(momenta $psf $tag-stop/run.rst)
        read -r pf lf < <(momenta $psf $tag-free/run.rst)
        echo "$what: |P| $ps against $pf, |L| $ls against $lf"
        check "$what: the momentum is taken out" small "$ps" "$pf"
        if [ $1 = ala ]; then
            check "$what: the angular momentum too" small "$ls" "$lf"
            check "$what: the log says both" has $tag-stop/run.log \
                "...removing global translation and rotation at step 20"
        else
            check "$what: the log says the translation" has $tag-stop/run.log "...removing global translation at step 5"
        fi
        rm -rf $tag-stop $tag-free
    done
done
finish
