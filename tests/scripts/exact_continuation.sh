#!/bin/bash
# Exact continuation of dynamics, for each integrator and thermostat (in
# tavir_mt; one of each integrator in tavir), on the example water box
# (examples/: 216 TIP3P, PME, SHAKE on bonds to hydrogen, 1 fs): one run of
# steps 0..8 that writes a restart file after step 4 against steps 0..4, a
# setup and a state file and steps 5..8 taken
#   - in the same process after the state was saved (runmd nstepmore=4),
#   - in another process from the two files by a script (loadsetup,
#     loadstate, runmd),
#   - in another process by the command line (tavir x.mds x.rst -nstepmore 4).
# The final restart files are the same bytes (steps, cell, coordinates,
# velocities and their initiated flag, generator and coupling states), as
# cmp finds them.  Step 0 of a run
# on a new engine gives the energy of the energy command and an energy
# profile with the nonbonded column.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
EX="$TAVIR_SRC/examples"

prep() {  # $1 integrator, $2 ensemble words
    cat <<EOF2
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 nblcutoff=9.5 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
shake bondH
atom fric select=all value=5
build core integrator=$1 timestep=0.001 randseed=2026
ensemble $2 tref=300 tinit=300
EOF2
}

kinds=("leapfrog nvt tcoupling=langevin" "leapfrog nvt tcoupling=nosehoover"
       "leapfrog nvt tcoupling=berendsen" "leapfrog nve"
       "leapfrog npt pmass=500 tmass=1000"
       "vverlet nvt tcoupling=nosehoover" "vverlet nvt tcoupling=berendsen" "vverlet nve")
for prog in "$TAVIR_MT" "$TAVIR"; do
    name=$(basename "$prog")
    run() { if [ "$prog" = "$TAVIR_MT" ]; then "$TAVIR_MT" -nt 2 "$@"; else "$TAVIR" "$@"; fi; }
    # the other build: one kind of each integrator
    [ "$prog" = "$TAVIR" ] && kinds=("${kinds[0]}" "${kinds[5]}")
    for kind in "${kinds[@]}"; do
        set -- $kind
        integ=$1
        shift
        tag="$name $integ/$*"
        rm -rf ./* && mkdir road script
        { prep "$integ" "$*"; echo "runmd nstep=8 nprint=1 rstfile=straight.rst frqrst=4"; } > straight.inp
        { prep "$integ" "$*"; echo "runmd nstep=4 nprint=1 rstfile=half.rst frqrst=100"
          echo "savesetup x.mds"; echo "savestate x.rst"; echo "runmd nstepmore=4 rstfile=more.rst"; } > half.inp
        run straight.inp -o straight.log > straight.txt 2>&1
        check "$tag: straight run" [ $? -eq 0 ]
        run half.inp -o half.log > half.txt 2>&1
        check "$tag: first half, setup and state saved, continued" [ $? -eq 0 ]
        check "$tag: continued in the process after savestate" cmp -s straight.rst more.rst
        (cd road && run ../x.mds ../x.rst -nstepmore 4 -o road.log > road.txt 2>&1)
        check "$tag: the restart road runs steps 5 to 8" has road/road.log 'from step 5 to step 8'
        check "$tag: the restart road ends where the straight run ends" cmp -s straight.rst road/half.rst
        printf 'loadsetup ../x.mds\nloadstate ../x.rst\nrunmd nstepmore=4\n' > script/more.inp
        (cd script && run more.inp -o more.log > more.txt 2>&1)
        check "$tag: loadsetup, loadstate and runmd end where the straight run ends" \
            cmp -s straight.rst script/half.rst
    done
    # step 0 on a new engine, built or loaded from a setup file: every
    # term, as the energy command gives it
    rm -rf ./*
    { prep vverlet nve; echo "energy"; echo "savesetup v.mds"; } > e.inp
    run e.inp -o e.log > e.txt 2>&1
    pot=$(sed -n 's/^## Potential: \([-0-9.]*\) kcal\/mol$/\1/p' e.log)
    printf 'loadsetup v.mds\nrunmd nstep=0 nprint=1 frqene=1 enefile=loaded.ene\n' > loaded.inp
    for integ in vverlet leapfrog loaded; do
        [ $integ = loaded ] || { prep $integ nve; echo "runmd nstep=0 nprint=1 frqene=1 enefile=$integ.ene"; } > $integ.inp
        run $integ.inp -o $integ.log > $integ.txt 2>&1
        step0=$(sed -n 's/^##step= 0 time= 0.000 ps Potential: \([-0-9.]*\) kcal\/mol$/\1/p' $integ.log)
        check "$name $integ: step 0 on a new engine equals energy ($pot, $step0)" \
            "$PYTHON" -c "import sys; sys.exit(0 if abs($pot - ($step0)) < 1e-4 else 1)"
        check "$name $integ: the energy profile has the nonbonded column" \
            bash -c "'$TERMPEEK' -l $integ.ene | grep -q NBtot"
    done
done
finish
