#!/bin/bash
# Exact continuation through a setup file: on tip3p_box (2565 atoms, PME,
# SHAKE on bonds to hydrogen, 2 fs) steps 0..19 straight against steps
# 0..10, a setup and a state file, and steps 11..19 from them in another
# directory, by the command line (tavir x.mds x.rst -nstepmore 9) and by a
# script (loadsetup, loadstate, runmd): the final restart files are the
# same bytes (steps, cell, coordinates, velocities, generator and coupling
# states).
# Both runs write a restart file every 10 steps (a restart write renews the
# neighbour data, as a continued run's first step does).  Leap-frog with the
# Langevin and with the Nose-Hoover thermostat (every integrator and
# thermostat: exact_continuation.sh).  A road
# that cannot load both files, or whose arguments would run nothing, runs no
# dynamics and ends as failed.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
T="$TAVIR_SHARED/data/tip3p_box"
[ -f "$T/waterbox-3-site-tip3p.psf" ] || { echo "SKIP: shared data absent ($T)"; exit 77; }

prep() {  # $1 integrator, $2 thermostat
    tip3p_system
    cat <<EOF2
shake bondH
atom fric select=all value=5
build core integrator=$1 timestep=0.002
ensemble nvt tcoupling=$2
EOF2
}

for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    nt=$(team "$prog")
    for kind in "leapfrog langevin" "leapfrog nosehoover"; do
        set -- $kind
        tag="$name $1/$2"
        rm -rf ./* && mkdir road script
        { prep "$1" "$2"; echo "runmd nstep=19 rstfile=straight.rst frqrst=10"; } > straight.inp
        { prep "$1" "$2"; echo "runmd nstep=10 rstfile=run.rst frqrst=10"; echo "savesetup x.mds"; echo "savestate x.rst"; } > half.inp
        "$prog" $nt straight.inp > straight.txt 2>&1
        check "$tag: straight run" [ $? -eq 0 ]
        "$prog" $nt half.inp > half.txt 2>&1
        check "$tag: first half, setup and state saved" [ $? -eq 0 ]
        (cd road && "$prog" $nt ../x.mds ../x.rst -nstepmore 9 -o road.log > road.txt 2>&1)
        check "$tag: the road runs" [ $? -eq 0 ]
        check "$tag: the road runs steps 11 to 19" has road/road.log 'from step 11 to step 19'
        check "$tag: the road ends where the straight run ends" cmp -s straight.rst road/run.rst
        printf 'loadsetup ../x.mds\nloadstate ../x.rst\nrunmd nstepmore=9\n' > script/more.inp
        (cd script && "$prog" $nt more.inp > more.txt 2>&1)
        check "$tag: loadsetup and runmd run" [ $? -eq 0 ]
        check "$tag: loadsetup and runmd end where the straight run ends" cmp -s straight.rst script/run.rst
    done
    # failures: no dynamics, exit status 2
    rm -rf ./* && mkdir road
    { prep leapfrog langevin; echo "runmd nstep=3 rstfile=run.rst"; echo "savesetup x.mds"; } > a.inp
    "$prog" $nt a.inp > a.txt 2>&1
    A="$TAVIR_SHARED/data/ala_ala_ala"
    printf 'loadrtf file=%s/top_all22_prot.inp\nloadprm file=%s/par_all22_prot.inp\n' "$A" "$A" > small.inp
    printf 'loadpsf file=%s/ala_ala_ala.psf fmt=charmm crdfile=%s/ala_ala_ala.crd crdfmt=chm\n' "$A" "$A" >> small.inp
    printf 'build core\nsavestate y.rst\n' >> small.inp
    "$prog" $nt small.inp > small.txt 2>&1
    (cd road && "$prog" $nt -mds ../missing.mds -nstepmore 5 -o m.log > m.txt 2>&1)
    check "$name: a missing setup file fails the program" [ $? -eq 2 ]
    check "$name: and says so, naming it" has road/m.log '** failed to open Tavir setup file "../missing.mds"'
    if [ -f y.rst ]; then
        (cd road && "$prog" $nt ../x.mds ../y.rst -nstepmore 5 -o w.log > w.txt 2>&1)
        check "$name: a state of another atom count fails the program" [ $? -eq 2 ]
        check "$name: the count is named as a failure" grep -q '^\*\* # of atoms is .* != 2565 required' road/w.log
        check "$name: no dynamics ran" bash -c "! grep -q 'Running .* steps' road/w.log && [ ! -f road/run.rst ]"
    else
        fail "$name: the small state file was not written ($(tail -3 small.txt))"
    fi
    # arguments that would run nothing: refused with their cause (the
    # setup's last step is 3, its state and run.rst at step 4; big.rst is
    # run.rst at step 2147483600, whose step numbers print whole; only.rst
    # is missing and only.rst.prev, the restart write before it, is there)
    "$PYTHON" -c '
import struct
b = bytearray(open("run.rst", "rb").read())
struct.pack_into("<d", b, 20, 2147483600.0)
open("big.rst", "wb").write(b)'
    cp run.rst only.rst.prev
    refusals=(
        "../x.mds ../big.rst -nstep 2147483000|2|** the run of \"../x.mds\" stands at step 2147483600, after its last step 2147483000 (-nstep): nothing to run"
        "../x.mds ../only.rst -nstepmore 5|1|** state file ../only.rst is missing, but ../only.rst.prev holds the whole state of the restart write before it: rename it to ../only.rst to continue from there"
        "../x.mds ../run.rst -nstep 2|2|** the run of \"../x.mds\" stands at step 4, after its last step 2 (-nstep): nothing to run"
        "../x.mds|2|** the run of \"../x.mds\" stands at step 4, after its last step 3 (the setup file's nstep): nothing to run"
        "../x.mds ../run.rst nstepmore=abc|2|** the variable nstepmore takes a whole number of steps from 1 to 2147483647, not \"abc\": the run of \"../x.mds\" is not continued"
        "../x.mds ../run.rst nstepmore=0|2|** the variable nstepmore takes a whole number of steps from 1 to 2147483647, not \"0\""
        "../x.mds ../run.rst nstepmore=-5|2|** the variable nstepmore takes a whole number of steps from 1 to 2147483647, not \"-5\""
        "../x.mds ../run.rst nstep=2.5|2|** the variable nstep takes a whole number of steps from 1 to 2147483647, not \"2.5\""
        "../x.mds ../run.rst -nstepmore 0|1|** option -nstepmore takes a whole number of steps from 1 to 2147483647, not \"0\""
        "../x.mds ../run.rst -nstepmore -5|1|** option -nstepmore takes a whole number of steps from 1 to 2147483647, not \"-5\""
        "../x.mds -nstep 7.5|1|** option -nstep takes a whole number of steps from 1 to 2147483647, not \"7.5\""
        "../run.rst -nstepmore 5|1|** state file ../run.rst is continued only together with its setup file"
        "../a.inp ../run.rst|1|** state file ../run.rst is continued only together with its setup file"
    )
    for r in "${refusals[@]}"; do
        IFS='|' read -r args status msg <<< "$r"
        rm -f road/*
        (cd road && "$prog" $nt $args -o r.log > out.txt 2>&1)
        check "$name $args: exit status $status" [ $? -eq "$status" ]
        check "$name $args: the cause is named" has road/out.txt "$msg"
        check "$name $args: nothing runs" bash -c "! grep -q -e 'Running .* steps' -e '^##step=' road/out.txt road/r.log 2>/dev/null && [ ! -e road/run.rst ]"
    done
    # a damaged setup file on the road
    head -c 20000 x.mds > cut.mds
    (cd road && "$prog" $nt ../cut.mds -nstepmore 5 -o c.log > c.txt 2>&1)
    check "$name: a cut setup file fails the program" [ $? -eq 2 ]
    check "$name: no dynamics after a cut setup file" bash -c "! grep -q 'Running .* steps' road/c.log"
done
finish
