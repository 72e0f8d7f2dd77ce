#!/bin/bash
# A run continued after a constant-pressure stage.  The example water box
# (examples/: 216 TIP3P, PME, SHAKE on bonds to hydrogen, 2 fs) runs at
# constant volume, then under NPT, then at constant volume (Langevin) or
# constant energy with an energy profile, a trajectory and restart files:
# straight to step 40 against to step 30, a setup file, and steps 31..40
# continued in place by the restart road (-restart) and by a script
# (loadsetup, loadstate, runmd restart).  The restart file, the energy
# profile and the trajectory are the straight run's, byte for byte, on two
# threads and on two processes.  The tables and the profile after the NPT
# stage hold no pressure, virial, volume or density (nothing computes them
# there), and a profile whose columns the run cannot write stops the road
# before its first step and is left as it was.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
M=(mpirun --allow-run-as-root --oversubscribe)

stages() {  # $1 the ensemble words of the last stage, $2 its step count
    # the engine takes the SHAKE pairs when it is built
    water_box "" 0.002
    cat <<EOF2
shake bondH
build core
ensemble nvt tcoupling=langevin tref=300
runmd nstep=4 nprint=5
ensemble npt tcoupling=langevin pmass=500 tref=300
runmd nstepmore=6 nprint=5
ensemble $1
runmd nstepmore=$2 nprint=5 frqene=5 enefile=run.ene frqtrj=5 trjfile=run.trj frqrst=10 rstfile=run.rst
EOF2
}

# after the last "<< Ensemble:" line of a log
last_stage() { sed -n '/^<< Ensemble:/h; /^<< Ensemble:/!H; ${x;p}' "$1"; }

progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "mpirun is not installed: tavir on two processes is skipped"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then run=("$TAVIR_MT" -nt 2); else run=(timeout 300 "${M[@]}" -np 2 "$TAVIR"); fi
    for last in "nvt tcoupling=langevin tref=300" "nve"; do
        tag="$name ${last%% *}"
        rm -rf ./* && mkdir straight split road script
        { stages "$last" 30; } > straight/run.inp
        { stages "$last" 20; echo "savesetup run.mds"; } > split/run.inp
        (cd straight && "${run[@]}" run.inp > out.txt 2>&1)
        check "$tag: straight run" [ $? -eq 0 ]
        (cd split && "${run[@]}" run.inp > out.txt 2>&1)
        check "$tag: run to step 30 and its setup file" [ $? -eq 0 ]
        check "$tag: the NPT stage shows its pressure" has split/run.log "PressureI="
        last_stage straight/run.log > after.txt
        check "$tag: the last stage of the log has its tables" has after.txt "Temperature="
        check "$tag: no pressure, virial, volume or density after it" \
            bash -c "! grep -E -q 'PressureI|VirialI|Volume|Density' after.txt"
        check "$tag: nor in the profile" bash -c "! '$TERMPEEK' -l straight/run.ene | grep -E -q 'PressureI|VirialI|Volume|Density'"
        cp split/run.mds split/run.rst split/run.ene split/run.trj road/
        cp split/run.mds split/run.rst split/run.ene split/run.trj script/
        (cd road && "${run[@]}" -restart run.mds run.rst -nstepmore 10 -o road.log > out.txt 2>&1)
        check "$tag: the restart road runs" [ $? -eq 0 ]
        check "$tag: the restart road runs steps 31 to 40" has road/road.log "from step 31 to step 40"
        check "$tag: and logs no failure" bash -c "! grep -q '^\*\*' road/road.log"
        printf 'loadsetup run.mds\nloadstate run.rst\nrunmd nstepmore=10 restart\n' > script/more.inp
        (cd script && "${run[@]}" more.inp > out.txt 2>&1)
        check "$tag: loadsetup, loadstate and runmd restart run" [ $? -eq 0 ]
        for d in road script; do
            for f in run.rst run.ene run.trj; do
                check "$tag: $d: $f is the straight run's" cmp -s straight/$f $d/$f
            done
        done
    done
    # a column that names nothing this run writes: refused before the first
    # step, every file left as it was
    rm -rf road && mkdir road && cp split/run.mds split/run.rst split/run.trj road/
    sed 's/Potential/Potentiax/' split/run.ene > road/run.ene
    (cd road && md5sum run.ene run.trj > before.md5
     "${run[@]}" -restart run.mds run.rst -nstepmore 10 -o road.log > out.txt 2>&1)
    check "$name: a profile of foreign columns fails the road" [ $? -eq 2 ]
    check "$name: the column is named" has road/road.log \
        '** energy profile "run.ene" has the column "Potentiax", which is neither a reaction coordinate nor an energy term of this run: it cannot be continued'
    check "$name: before the first step" bash -c "! grep -q '^##step=' road/road.log"
    check "$name: the files are left as they were" bash -c "cd road && md5sum -c --quiet before.md5"
done
finish
