#!/bin/bash
# A run's path does not depend on how often it writes restart files where
# the lists it renews are the same, and a first part that wrote none
# continues exactly: on two threads and on two processes.
#
# Every run renews its neighbour lists after step 0, and after each step
# that a restart file is written after (a continued run renews them at its
# first step).  So, with N = 6 steps:
#   - a run of N steps ends in the same restart file with frqrst 0, N and a
#     period beyond the run (none of them writes a file before step N);
#   - a run of 2N steps whose restart period f divides N ends where one
#     split at N does: N steps with frqrst g, savesetup and savestate, and
#     the restart road for N more (which goes on with the setup file's
#     period g): (f, g) = (N, 0) (a first part without restart files),
#     (N, N), (3, 3) (a divisor) and (1, 1).
# Systems of the shared data, leap-frog at constant energy: aa20_vac (327
# atoms in vacuum, 12 A cutoff, minimized first) and tip3p_box (855 waters,
# PME), with SHAKE on bonds to hydrogen at 2 fs.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
V="$TAVIR_SHARED/data/aa20_vac"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$V" ] && [ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

# aa20_vac minimized once, the start of its runs
aa20_minimized

prep() {  # $1 system
    if [ "$1" = aa20 ]; then
        aa20_system "$WORK/aa20_min.crd"
    else
        tip3p_system
    fi
    cat <<EOF2
shake bondH
build core integrator=leapfrog timestep=0.002 randseed=2026
ensemble nve tinit=300
EOF2
}

N=6
for p in "${progs[@]}"; do
    tag=${p%%:*}
    cmd=$(cmdof "$tag")
    for sys in aa20 water; do
        # N steps: the same last restart file whatever period writes none
        # before it
        for f in 0 $N 100; do
            { prep $sys; echo "runmd nstep=$N nprint=1 frqrst=$f rstfile=end.rst"; } > n$f.inp
            run_build "$tag" n$f
        done
        check "$tag $sys: the $N-step runs end with status 0" \
            [ "$(cat $tag-n0/rc $tag-n$N/rc $tag-n100/rc)" = "$(printf '0\n0\n0')" ]
        for f in $N 100; do
            check "$tag $sys: $N steps with frqrst=$f end in the bytes of frqrst=0" \
                cmp -s $tag-n0/end.rst $tag-n$f/end.rst
        done
        # 2N steps straight against N, a split, and N more by the restart road
        for fg in "$N 0" "$N $N" "3 3" "1 1"; do
            set -- $fg
            what="$tag $sys: 2x$N steps with frqrst=$1 against a split at $N whose first part has frqrst=$2"
            { prep $sys; echo "runmd nstep=$((2 * N)) nprint=1 frqrst=$1 rstfile=straight.rst"; } > straight.inp
            { prep $sys; echo "runmd nstep=$N nprint=1 frqrst=$2 rstfile=half.rst"
              echo "savesetup x.mds"; echo "savestate x.rst"; } > half.inp
            run_build "$tag" straight
            run_build "$tag" half
            mkdir -p $tag-road
            (cd $tag-road && $cmd ../$tag-half/x.mds ../$tag-half/x.rst -nstepmore $N -o road.log > out.txt 2>&1)
            echo $? > $tag-road/rc
            check "$what: the three runs end with status 0" \
                [ "$(cat $tag-straight/rc $tag-half/rc $tag-road/rc)" = "$(printf '0\n0\n0')" ]
            check "$what: the road runs steps $((N + 1)) to $((2 * N))" \
                has $tag-road/road.log "from step $((N + 1)) to step $((2 * N))"
            check "$what: the same last restart file" cmp -s $tag-straight/straight.rst $tag-road/half.rst
            rm -rf $tag-straight $tag-half $tag-road
        done
        rm -rf $tag-n*
    done
done
finish
