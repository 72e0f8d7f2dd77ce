#!/bin/bash
# Restart files at the two edges of a run, on two threads and on two
# processes.
#
# The state after step 0 (the restart file of a run of nstep=0, as a run
# stopped by a signal after step 0 leaves it too) continues the run bit for
# bit: loadstate + runmd nstep=5 restart ends in the bytes of a straight
# runmd nstep=5, with a restart period that divides step 1 and one that
# does not.  Table: tip3p_box (855 waters, PME, rigid by SHAKE on bonds to
# hydrogen, 2 fs) under leap-frog with the Langevin thermostat;
# ala_ala_ala (vacuum, SHAKE on bonds to hydrogen) under velocity Verlet
# at constant energy and with the Nose-Hoover thermostat, whose coupling
# starts at step 1.
#
# A runmd that has no step to run (nstep the last step run, or
# nstepmore=0) still writes the restart file it names and says so: the
# state the engine stands at, as savestate writes it; one without rstfile
# writes none.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
A="$TAVIR_SHARED/data/ala_ala_ala"
[ -d "$T" ] && [ -d "$W" ] && [ -d "$A" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

prep() {  # $1 water or ala, $2 integrator, $3... ensemble words
    local sys=$1 integ=$2
    shift 2
    if [ "$sys" = water ]; then
        tip3p_system
        echo "atom fric select=all value=5"
    else
        ala_system
        echo "nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14"
    fi
    cat <<EOF2
shake bondH
build core integrator=$integ timestep=0.002 randseed=2026
ensemble $* tref=300 tinit=300
EOF2
}

cases=("water leapfrog nvt tcoupling=langevin" "ala vverlet nve" "ala vverlet nvt tcoupling=nosehoover tmass=200")
for p in "${progs[@]}"; do
    tag=${p%%:*}
    for c in "${cases[@]}"; do
        set -- $c
        { prep "$@"; echo "runmd nstep=0 nprint=1 rstfile=r0.rst"; } > zero.inp
        run_build "$tag" zero
        check "$tag $c: the state after step 0 continues the run from step 1" \
            has "$tag-zero/run.log" '<< Saving system state at 1 step to restart file "r0.rst"'
        for frq in 1 3; do
            what="$tag $c, frqrst=$frq"
            { prep "$@"; echo "runmd nstep=5 nprint=1 frqrst=$frq rstfile=s.rst"; } > straight.inp
            { prep "$@"; echo "loadstate ../$tag-zero/r0.rst"
              echo "runmd nstep=5 nprint=1 frqrst=$frq rstfile=s.rst restart"; } > resumed.inp
            for r in straight resumed; do run_build "$tag" $r; done
            check "$what: the runs end with status 0" \
                [ "$(cat "$tag-zero/rc" "$tag-straight/rc" "$tag-resumed/rc")" = "$(printf '0\n0\n0')" ]
            check "$what: resumed from step 1, the run ends in the straight run's bytes" \
                cmp -s "$tag-straight/s.rst" "$tag-resumed/s.rst"
        done
        rm -rf "$tag"-*
    done

    # no step to run: the named restart file all the same, the state
    # savestate writes there; none without rstfile
    { prep ala leapfrog nve
      echo "runmd nstep=4 nprint=100"
      echo "runmd nstep=4"
      echo "savestate end.rst"
      echo "runmd nstep=4 rstfile=again.rst"
      echo "runmd nstepmore=0 rstfile=more.rst"; } > nostep.inp
    run_build "$tag" nostep
    d="$tag-nostep"
    check "$tag: runs without a step end with status 0" [ "$(cat $d/rc)" = 0 ]
    check "$tag: nstep of the last step run says there is no step" \
        has $d/run.log ' runmd nstep=4: the run stands at step 5, just after its last step: no step to run'
    check "$tag: two restart files written, none without rstfile" \
        [ "$(grep -c 'Saving system state' $d/run.log)" = 2 ]
    for f in again more; do
        check "$tag: a runmd without a step writes $f.rst and says so" \
            has $d/run.log "<< Saving system state at 5 step to restart file \"$f.rst\" ..."
        check "$tag: $f.rst holds the state the engine stands at" cmp -s $d/end.rst $d/$f.rst
    done
done
finish
