#!/bin/bash
# Exact continuation of dynamics on 2 and 3 processes (mpirun): one run of
# steps 0..2S that writes a restart file after step S against steps 0..S,
# a setup and a state file and steps S+1..2S taken
#   - in the same job after the state was saved (runmd nstepmore=S),
#   - in the same job on a new engine from the two files (loadsetup,
#     loadstate, runmd),
#   - in another job by the command line (tavir x.mds x.rst -nstepmore S),
# all on the same number of processes.  The final restart files are the
# same bytes: steps, cell, coordinates, velocities, generator and coupling
# states and the division of the atoms.  The list skin is small
# (1 A) and the start hot (600 K), so that the lists are renewed every few
# steps and the atoms are divided again (every fifth renewal) after step
# S: the continued runs must divide where the straight run does, to the
# same order.  (The runs log none of their list renewals, divisions or
# not.)
# Systems of the shared data: aa20_vac (327 atoms in vacuum, 12 A cutoff,
# minimized first) and tip3p_box (855 waters, PME), both with SHAKE on
# bonds to hydrogen at 2 fs; integrators: leap-frog at constant energy,
# leap-frog with the Langevin thermostat, velocity Verlet with the
# Nose-Hoover thermostat.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
command -v mpirun > /dev/null || { echo "SKIP: mpirun is not installed"; exit 77; }
V="$TAVIR_SHARED/data/aa20_vac"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$V" ] && [ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
M=(mpirun --allow-run-as-root --oversubscribe)

prep() {  # $1 system, $2 integrator, $3... ensemble words
    local sys=$1 integ=$2
    shift 2
    if [ "$sys" = aa20 ]; then
        aa20_system "$WORK/aa20_min.crd"
        cat <<EOF2
shake bondH
atom fric select=all value=5
build core integrator=$integ timestep=0.002 randseed=2026
ensemble $* tref=600 tinit=600
EOF2
    else
        tip3p_system
        cat <<EOF2
shake bondH
atom fric select=all value=5
build core integrator=$integ timestep=0.002 randseed=2026
ensemble $* tref=600 tinit=600
EOF2
    fi
}

# mpi NP DIR ARGS...: tavir on NP processes in DIR
mpi() {
    local np=$1 dir=$2
    shift 2
    (cd "$dir" && timeout 300 "${M[@]}" -np "$np" "$TAVIR" "$@" > out.txt 2>&1)
}

# divisions LOG K: the divisions the K-th run of the log made
divisions() { sed -n 's/.*per division (largest [0-9.]*, \([0-9]*\) divisions).*/\1/p' "$1" | sed -n "$2p"; }

# aa20_vac minimized once (50 steps, one process), the start of its runs
aa20_minimized

S=40
# system, integrator and ensemble, process counts
cases=("aa20|leapfrog nve|2" "aa20|leapfrog nvt tcoupling=langevin|2 3" "aa20|vverlet nvt tcoupling=nosehoover|2"
       "water|leapfrog nve|2" "water|leapfrog nvt tcoupling=langevin|2" "water|vverlet nvt tcoupling=nosehoover|2 3")
for c in "${cases[@]}"; do
    IFS='|' read -r sys kind nps <<< "$c"
    set -- $kind
    integ=$1
    shift
    for np in $nps; do
        tag="$sys $integ/$* on $np processes"
        rm -rf straight half road x.mds x.rst && mkdir straight half road
        { prep $sys $integ "$@"; echo "runmd nstep=$((2 * S)) nprint=10 rstfile=straight.rst frqrst=$S"; } \
            > straight/run.inp
        { prep $sys $integ "$@"; echo "runmd nstep=$S nprint=10 rstfile=half.rst frqrst=100"
          echo "savesetup ../x.mds"; echo "savestate ../x.rst"; echo "runmd nstepmore=$S rstfile=more.rst"
          echo "loadsetup ../x.mds"; echo "loadstate ../x.rst"; echo "runmd nstepmore=$S rstfile=loaded.rst"; } \
            > half/run.inp
        mpi $np straight run.inp
        check "$tag: straight run" [ $? -eq 0 ]
        mpi $np half run.inp
        check "$tag: first half, setup and state saved, continued twice" [ $? -eq 0 ]
        check "$tag: the atoms are divided again after step $S" [ "$(divisions half/run.log 2)" -ge 1 ]
        check "$tag: the runs log no list renewal" bash -c "! grep -q 'Heuristic test' straight/run.log half/run.log"
        check "$tag: continued in the job after savestate" cmp -s straight/straight.rst half/more.rst
        check "$tag: loadsetup, loadstate and runmd end where the straight run ends" \
            cmp -s straight/straight.rst half/loaded.rst
        mpi $np road ../x.mds ../x.rst -nstepmore $S -o road.log
        check "$tag: the restart road runs steps $((S + 1)) to $((2 * S))" \
            has road/road.log "from step $((S + 1)) to step $((2 * S))"
        check "$tag: the restart road takes the division of the state file" \
            has road/road.log "<< parallel division of the state file"
        check "$tag: the restart road ends where the straight run ends" cmp -s straight/straight.rst road/half.rst
    done
done
finish
