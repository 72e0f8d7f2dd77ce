#!/bin/bash
# Messages said once and whole.
#  - A restraint and a reaction coordinate whose first group cannot be made
#    whole in the cell (two waters 16 A apart in an 18.6 A box, bonded to
#    nothing between them) are told so once each: not again when the
#    declaration evaluates them twice, nor at the first evaluation of the
#    engine, of a run, or of an engine built anew from the system.  A run
#    on the restart road from the setup file names them as well (the setup
#    file keeps the restraint's name).
#  - loadstate without an engine fails with one "**" line of its own that
#    says how to get an engine, not text glued to the failure line.
# On tavir_mt with two threads and tavir on two processes.  Fixture: the
# water box of examples/ (residue 1 at -7.75 A and residue 130 at +1.55 A
# on each axis).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
both_programs

{
    water_box
    cat <<'EOF2'
restrain dist name=apart group1="resid 1 or resid 130" group2="resid 2" k=1 verbose=off
reactcoord type=dist name=far group1="resid 1 or resid 130" group2="resid 3" verbose=off
energy
runmd nstep=3 nprint=1
energy
build core
energy
EOF2
} > whole.inp
printf '%s\nrunmd nstep=0 rstfile=r.rst\nrelease core\nloadstate r.rst\necho after\n' "$(water_box)" > noengine.inp
sed -n '1,/^reactcoord/p' whole.inp > saved.inp
printf 'runmd nstep=1 rstfile=s.rst\nsavesetup s.mds\n' >> saved.inp

for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" whole
    log=$tag-whole/run.log
    check "$tag: the script runs (status $(cat $tag-whole/rc))" [ "$(cat $tag-whole/rc)" -eq 0 ]
    for name in "dist apart" "dist far"; do
        check "$tag: '$name' cannot be made whole, said once" \
            [ "$(grep -c "^\* $name: group 1 (6 atoms) cannot be made whole in the cell" $log)" -eq 1 ]
    done
    check "$tag: said at the declaration" \
        bash -c "sed -n '/^#Tavir> restrain/,/^#Tavir> energy/p' $log | grep -q 'cannot be made whole'"

    run_build "$tag" saved
    (cd $tag-saved && mkdir road && cd road && $(cmdof $tag) ../s.mds ../s.rst -nstepmore 1 -o road.log > out.txt 2>&1)
    for name in "dist apart" "dist far"; do
        check "$tag: the restart road names '$name' too" \
            [ "$(grep -c "^\* $name: group 1 (6 atoms) cannot be made whole in the cell" $tag-saved/road/road.log)" -eq 1 ]
    done

    run_build "$tag" noengine
    log=$tag-noengine/run.log
    check "$tag loadstate without an engine: fails with 2" [ "$(cat $tag-noengine/rc)" -eq 2 ]
    check "$tag loadstate without an engine: one line that says the way on" grep -qx \
        '\*\* loadstate: there is no MD engine to load the state into: build one from the system first (build core) or load a setup file (loadsetup)' \
        $log
    check "$tag loadstate without an engine: the failure line stands alone" grep -q '^\*\* failed on line 10 in file run.inp' $log
    check "$tag loadstate without an engine: the script stops" bash -c "! grep -q '^after' $log"
done
finish
