#!/bin/bash
# A run's path depends neither on how often it writes restart files nor on
# where it was split: on two threads and on two processes.
#
# A state file carries the positions and the cell of the last update of
# the neighbour lists; a run continued from it (or in the same process)
# builds the same lists again at its first step and renews them where the
# straight run does.  So, with N = 6 steps:
#   - a run of N steps ends in the same restart file with frqrst 0, 1, 2,
#     3, N and a period beyond the run;
#   - a run of 2N steps ends in the same restart file with frqrst 0, 1, 3
#     and N, and so does one split at N: N steps with frqrst g, savesetup
#     and savestate, and the restart road for N more (which goes on with
#     the setup file's period g), for g = 0, 1, 3 and N;
#   - the same in one script (runmd nstep=N, then runmd nstepmore=N), and
#     split at a step no period divides (4, with frqrst=3);
#   - velocity Verlet (water box): 2N straight with frqrst 0 and 1 against
#     the road split at N;
#   - nor on the other outputs: 2N steps on the water box end in the same
#     restart file whatever the step lines, the energy profile and the
#     trajectory ask for (each at every step, at a period and not at all),
#     under leap-frog at constant energy, velocity Verlet with Nose-Hoover
#     and leap-frog at constant pressure with Langevin friction.
# Systems of the shared data, at constant energy: aa20_vac (327 atoms in
# vacuum, 12 A cutoff, minimized first) and tip3p_box (855 waters, PME),
# with SHAKE on bonds to hydrogen at 2 fs.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
V="$TAVIR_SHARED/data/aa20_vac"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$V" ] && [ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

# aa20_vac minimized once, the start of its runs
aa20_minimized

prep() {  # $1 system, $2 integrator, $3 ensemble lines (default: constant energy)
    if [ "$1" = aa20 ]; then
        aa20_system "$WORK/aa20_min.crd"
    else
        tip3p_system
    fi
    cat <<EOF2
shake bondH
build core integrator=${2:-leapfrog} timestep=0.002 randseed=2026
${3:-ensemble nve tinit=300}
EOF2
}

# road TAG NAME: steps N+1..2N from the setup and state NAME-half wrote
road() {
    mkdir -p $1-road
    (cd $1-road && $(cmdof "$1") ../$1-$2/x.mds ../$1-$2/x.rst -nstepmore $N -o road.log > out.txt 2>&1)
    echo $? > $1-road/rc
}

# same WHAT REF FILE...: every file the bytes of REF (status 0 from every run)
same() {
    local what=$1 ref=$2 f
    shift 2
    for f in "$@"; do
        check "$what: ${f%/*} ran" [ "$(cat "${f%/*}/rc")" = 0 ]
        check "$what: ${f%/*} ends in the bytes of ${ref%/*}" cmp -s "$ref" "$f"
    done
}

N=6
for p in "${progs[@]}"; do
    tag=${p%%:*}
    for sys in aa20 water; do
        # N steps: the same last restart file whatever the period
        for f in 0 1 2 3 $N 100; do
            { prep $sys; echo "runmd nstep=$N nprint=1 frqrst=$f rstfile=end.rst"; } > n$f.inp
            run_build "$tag" n$f
        done
        same "$tag $sys: $N steps, frqrst 0 1 2 3 $N 100" $tag-n0/end.rst \
            $tag-n1/end.rst $tag-n2/end.rst $tag-n3/end.rst $tag-n$N/end.rst $tag-n100/end.rst
        # 2N steps straight whatever the period
        for f in 0 1 3 $N; do
            { prep $sys; echo "runmd nstep=$((2 * N)) nprint=1 frqrst=$f rstfile=end.rst"; } > s$f.inp
            run_build "$tag" s$f
        done
        same "$tag $sys: $((2 * N)) steps, frqrst 0 1 3 $N" $tag-s0/end.rst $tag-s1/end.rst $tag-s3/end.rst \
            $tag-s$N/end.rst
        # split at N: the restart road after a first part with frqrst g
        for g in 0 1 3 $N; do
            { prep $sys; echo "runmd nstep=$N nprint=1 frqrst=$g rstfile=end.rst"
              echo "savesetup x.mds"; echo "savestate x.rst"; } > h$g.inp
            run_build "$tag" h$g
            road "$tag" h$g
            check "$tag $sys: the road after frqrst=$g runs steps $((N + 1)) to $((2 * N))" \
                has $tag-road/road.log "from step $((N + 1)) to step $((2 * N))"
            same "$tag $sys: split at $N after frqrst=$g" $tag-s0/end.rst $tag-road/end.rst
            rm -rf $tag-road
        done
        # split in one script, at N and at 4 (frqrst=3 wrote a file at 3)
        { prep $sys; echo "runmd nstep=$N nprint=1 frqrst=1 rstfile=end.rst"
          echo "runmd nstepmore=$N nprint=1 frqrst=0 rstfile=end.rst"; } > one.inp
        { prep $sys; echo "runmd nstep=4 nprint=1 frqrst=3 rstfile=end.rst"
          echo "runmd nstepmore=$((2 * N - 4)) nprint=1 frqrst=3 rstfile=end.rst"; } > four.inp
        run_build "$tag" one
        run_build "$tag" four
        same "$tag $sys: split in one script" $tag-s0/end.rst $tag-one/end.rst $tag-four/end.rst
        rm -rf $tag-n* $tag-s* $tag-h* $tag-one $tag-four
    done
    # velocity Verlet: its resumed run evaluates the positions it starts
    # from once more, on the lists of the straight run
    for f in 0 1; do
        { prep water vverlet; echo "runmd nstep=$((2 * N)) nprint=1 frqrst=$f rstfile=end.rst"; } > v$f.inp
        run_build "$tag" v$f
    done
    { prep water vverlet; echo "runmd nstep=$N nprint=1 frqrst=0 rstfile=end.rst"
      echo "savesetup x.mds"; echo "savestate x.rst"; } > vh.inp
    run_build "$tag" vh
    road "$tag" vh
    same "$tag water vverlet: frqrst 0 and 1, split at $N" $tag-v0/end.rst $tag-v1/end.rst $tag-road/end.rst
    rm -rf $tag-v* $tag-road
    # the other outputs, each at every step, at a period and not at all
    outs=("nprint=1" "nprint=5" "nprint=100" "nprint=100 enefile=e.ene frqene=1" "nprint=100 enefile=e.ene frqene=4"
          "nprint=100 trjfile=t.trj frqtrj=1" "nprint=100 trjfile=t.trj frqtrj=5"
          "nprint=7 frqrst=5 enefile=e.ene frqene=3 trjfile=t.trj frqtrj=2")
    for run in "leapfrog|ensemble nve tinit=300" "vverlet|ensemble nvt tcoupling=nosehoover tinit=300 tref=300" \
        "leapfrog|ensemble npt tcoupling=langevin tinit=300 tref=300 pref=1 pmass=500
lngfric beta=5 select=all"; do
        integ=${run%%|*}
        desc=${run#*|}
        ends=()
        for k in "${!outs[@]}"; do
            { prep water "$integ" "$desc"; echo "runmd nstep=$((2 * N)) ${outs[$k]} rstfile=end.rst"; } > o$k.inp
            run_build "$tag" o$k
            ends+=("$tag-o$k/end.rst")
        done
        same "$tag water $integ, ${desc%%$'\n'*}: the outputs asked for" "${ends[@]}"
        rm -rf $tag-o*
    done
done
finish
