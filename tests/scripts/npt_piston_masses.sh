#!/bin/bash
# Constant pressure needs piston masses, on the example water box (216
# TIP3P waters in an 18.6 A cube, PME), on two threads and two processes:
#   - ensemble npt (or nosehoover) without pmass: the command says runmd
#     will refuse, and runmd refuses (status 2, no step), naming pmass and a
#     typical value;
#   - pmass=0 given: runs at constant volume, with its warning; pmass=500
#     (or pmzz alone) given: runs and the cell moves;
#   - setup files: one saved at constant pressure with masses 0 (as files
#     of earlier versions hold them) continues on the restart road and
#     through loadsetup as before, at constant volume; one saved at
#     constant volume with masses 0 gives no masses to a later ensemble
#     npt (refused), one with masses above 0 does.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
both_programs

# box SIZE-LINE: the edge of the last " Box Size:" line of a log
box() { sed -n 's/^ Box Size: \([^ ]*\) .*/\1/p' "$1" | tail -1; }
# stays A / moved A: the edge A is the start's 18.6 A (to 1e-9) or not
stays() { [ -n "$1" ] && awk -v a="$1" 'BEGIN { exit !(a - 18.6 < 1e-9 && 18.6 - a < 1e-9) }'; }
moved() { [ -n "$1" ] && ! stays "$1"; }

# name | ensemble lines | expected: "refused", "fixed" (runs, same cell) or
# "moves" (runs, other cell)
cases=(
    "bare|ensemble npt tcoupling=langevin tref=300|refused"
    "nosehoover|nosehoover tref=300|refused"
    "zero|ensemble npt tcoupling=langevin tref=300 pmass=0|fixed"
    "given|ensemble npt tcoupling=langevin tref=300 pmass=500|moves"
    "onemass|ensemble npt tcoupling=langevin tref=300 pmzz=500|moves"
    "later|ensemble npt tcoupling=langevin tref=300;ensemble pmass=500|moves"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name lines want <<< "$c"
    { water_box; echo "$lines" | tr ';' '\n'; echo "runmd nstep=10 nprint=10"; } > $name.inp
done
# setup files: saved at constant pressure with masses 0, and at constant
# volume with masses 0 and 500
water_box > wb.inp
cat > save0.inp <<EOF2
include wb.inp
ensemble npt tcoupling=langevin tref=300 pmass=0
runmd nstep=5 nprint=5 rstfile=npt0.rst
savesetup npt0.mds
ensemble nvt tcoupling=langevin tref=300
savesetup nvt0.mds
ensemble pmass=500
savesetup nvt500.mds
EOF2
printf 'loadsetup npt0.mds\nloadstate npt0.rst\nrunmd nstepmore=5 nprint=5\n' > load0.inp
printf 'loadsetup nvt0.mds\nensemble npt tcoupling=langevin\nrunmd nstepmore=5 nprint=5\n' > nvt0.inp
printf 'loadsetup nvt500.mds\nensemble npt tcoupling=langevin\nrunmd nstepmore=5 nprint=5\n' > nvt500.inp

refusal='^\*\* runmd: constant pressure (NPT) without piston masses would keep the volume fixed: give them (ensemble npt pmass=500; a few hundred amu suits a box of some thousand atoms), or pmass=0 to run at constant volume on purpose'
for p in "${progs[@]}"; do
    tag=${p%%:*}
    for c in "${cases[@]}"; do
        IFS='|' read -r name lines want <<< "$c"
        run_build "$tag" $name
        d=$tag-$name
        rc=$(cat $d/rc)
        if [ $want = refused ]; then
            check "$tag $name: runmd refuses (status $rc, no step)" [ "$rc" = 2 -a -z "$(grep '^##step=' $d/run.log)" ]
            check "$tag $name: the refusal names pmass and a value" grep -q "$refusal" $d/run.log
            check "$tag $name: the ensemble line says it ahead" \
                grep -q '^\* the piston masses are not given: runmd refuses constant pressure until they are' $d/run.log
            continue
        fi
        check "$tag $name: runs (status $rc)" [ "$rc" = 0 ]
        a=$(box $d/run.log)
        if [ $want = fixed ]; then
            check "$tag $name: the cell stays ($a)" stays "$a"
            check "$tag $name: the zero masses are warned of" grep -q '^\* warning: .*piston mass.* 0' $d/run.log
        else
            check "$tag $name: the cell moves ($a)" moved "$a"
        fi
    done

    d=$tag-files
    mkdir -p $d
    cp wb.inp save0.inp load0.inp nvt0.inp nvt500.inp $d/
    run_in "$tag" $d save0.inp
    check "$tag: the setup files are saved" [ "$(cat $d/save0.rc)" = 0 -a -s $d/npt0.mds -a -s $d/nvt500.mds ]
    (cd $d && $(cmdof $tag) npt0.mds npt0.rst -nstepmore 5 -o road.log > road.out 2>&1; echo $? > road.rc)
    check "$tag: the restart road of an NPT file with masses 0 runs as before (status $(cat $d/road.rc))" \
        [ "$(cat $d/road.rc)" = 0 ]
    check "$tag: ... at constant volume ($(box $d/road.log))" stays "$(box $d/road.log)"
    run_in "$tag" $d load0.inp
    check "$tag: loadsetup and loadstate of that file run as before (status $(cat $d/load0.rc))" \
        [ "$(cat $d/load0.rc)" = 0 ]
    check "$tag: ... at constant volume ($(box $d/load0.log))" stays "$(box $d/load0.log)"
    run_in "$tag" $d nvt0.inp
    check "$tag: an NVT file's zero masses are not given: after ensemble npt runmd refuses" \
        [ "$(cat $d/nvt0.rc)" = 2 ]
    check "$tag: ... with its message" grep -q "$refusal" $d/nvt0.log
    run_in "$tag" $d nvt500.inp
    check "$tag: an NVT file with masses 500: after ensemble npt runmd runs" [ "$(cat $d/nvt500.rc)" = 0 ]
    check "$tag: ... and the cell moves ($(box $d/nvt500.log))" moved "$(box $d/nvt500.log)"
done
finish
