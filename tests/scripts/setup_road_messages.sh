#!/bin/bash
# Declarations that cannot work, damaged or missing files, and what the
# setup-file roads do with the command line, on the example water box (216
# TIP3P waters, PME), on two threads and two processes:
#   - restrain and reactcoord with a group that matches no atom, rmsd and
#     drmsd without their reference set, atom fric with a negative
#     friction, loadsetup of a missing file: one "**" line saying which,
#     status 2, nothing run;
#   - a state file whose list-reference block holds a position far
#     outside the cell: refused when it is loaded (loadstate and the
#     restart road alike), naming the file, on both programs (two
#     processes ran on with it, the threads stopped at the first list
#     build);
#   - -notab (and -tabnp) hold over a setup file's table settings, with a
#     "*" line: the energy of the loaded engine is that of an engine built
#     under -notab;
#   - the restart road of a setup file that names no restart file keeps
#     its end state under the setup file's name with .rst and says so;
#     -nobak holds for the restart file of a -restart road run.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
both_programs

water_box > wb.inp
# name | script lines after the system | the "**" line expected
refusals=(
    "dist|restrain dist group1=\"resid 1\" group2=\"resid 999\" ref=3 k=5|** Invalid distance restraint definition: group2=\"resid 999\" matches no atoms"
    "angle|restrain angle k=5|** Invalid angle restraint definition: group1 is not given (a selection of its atoms)"
    "zrange|restrain zrange group1=\"resname XYZ\" applyto=residue ref=1 cutoff=2 k=1|** Invalid ZRange restraint definition: group1=\"resname XYZ\" matches no atoms"
    "rc|reactcoord type=dist group1=\"resid 1\" group2=\"resid 999\" name=d|** Invalid distance reaction coordinate definition: group2=\"resid 999\" matches no atoms"
    "rmsd|restrain rmsd fitgroup=\"resid 1:5\" k=10|** restrain rmsd compares with the reference set REF1, and none is loaded: load one first (loadcrd ref.crd fmt=chm copy2ref1)"
    "drmsd|copycoord toref1;restrain drmsd fitgroup=\"resid 1:5\" k=10|** restrain drmsd compares with the reference sets REF1 and REF2, and REF2 is not loaded: load it first (loadcrd ref2.crd fmt=chm copy2ref2)"
    "rcrmsd|reactcoord type=rmsd group1=\"resid 1:5\" name=r|** reactcoord rmsd compares with the reference set REF1, and none is loaded"
    "fric|atom fric select=\"resid 2\" value=-3|** Langevin friction coefficient must not be negative: -3 (atom fric); nothing changed"
    "missing|loadsetup missing.mds|** file \"missing.mds\" does not exist or cannot be read"
)
for c in "${refusals[@]}"; do
    IFS='|' read -r name lines want <<< "$c"
    { echo "include $PWD/wb.inp"; echo "$lines" | tr ';' '\n'; echo "runmd nstep=2 nprint=1"; } > $name.inp
done

# the system saved with its tables and a run's state (a copy of which gets
# a far list-reference position), and a setup file without a restart file
cat > save.inp <<EOF2
include wb.inp
ensemble nvt tcoupling=langevin tref=300
energy
runmd nstep=10 nprint=10 rstfile=w.rst
savesetup w.mds
EOF2
cat > nors.inp <<EOF2
include wb.inp
ensemble nvt tcoupling=langevin tref=300
savesetup nors.mds
EOF2
printf 'loadsetup w.mds\nloadstate far.rst\nrunmd nstepmore=5 nprint=5\n' > far.inp
printf 'loadsetup w.mds\nenergy\n' > eload.inp
printf 'include wb.inp\nloadstate w.rst\nenergy\n' > ebuilt.inp

# the "##" energy table's Ele and VdW values (or NBtot) of a log, one line
terms() { grep -o -E '(Ele|VdW|NBtot)= *[-0-9.]+' "$1" | tail -3 | tr -s ' ' | tr '\n' ' '; }

for p in "${progs[@]}"; do
    tag=${p%%:*}
    cmd=$(cmdof $tag)
    for c in "${refusals[@]}"; do
        IFS='|' read -r name lines want <<< "$c"
        run_build "$tag" $name
        d=$tag-$name
        check "$tag $name: refused (status $(cat $d/rc), no step)" [ "$(cat $d/rc)" = 2 -a -z "$(grep '^##step=' $d/run.log)" ]
        check "$tag $name: one line says why" [ "$(grep -cF -- "$want" $d/run.log)" = 1 ]
    done

    d=$tag-files
    mkdir -p $d
    cp wb.inp save.inp nors.inp far.inp eload.inp ebuilt.inp $d/
    run_in $tag $d save.inp
    run_in $tag $d nors.inp
    check "$tag: the files are saved" [ "$(cat $d/save.rc)$(cat $d/nors.rc)" = 00 -a -s $d/w.rst -a -s $d/nors.mds ]
    "$PYTHON" - $d/w.rst $d/far.rst <<'EOF3'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
n = struct.unpack_from("i", b, 16)[0]
# the list-reference block ends the file: its positions are the last 3n doubles
struct.pack_into("d", b, len(b) - 24 * n, 1e9)
open(sys.argv[2], "wb").write(b)
EOF3
    run_in $tag $d far.inp
    far='** the list reference block of the state file "far.rst" is damaged: atom 1 stands at 1e+09'
    check "$tag damaged list reference, loadstate: refused (status $(cat $d/far.rc), no step)" \
        [ "$(cat $d/far.rc)" = 2 -a -z "$(grep '^##step=' $d/far.log)" ]
    check "$tag damaged list reference, loadstate: the line names the file" grep -qF -- "$far" $d/far.log
    (cd $d && $cmd w.mds far.rst -nstepmore 3 -o farroad.log > farroad.out 2>&1; echo $? > farroad.rc)
    check "$tag damaged list reference, restart road: refused (status $(cat $d/farroad.rc))" \
        [ "$(cat $d/farroad.rc)" = 2 -a -z "$(grep '^##step=' $d/farroad.log)" ]
    check "$tag damaged list reference, restart road: the line names the file" grep -qF -- "$far" $d/farroad.log

    # -notab over the file's tables: the energy of an engine built under
    # -notab at the same positions
    (cd $d && $cmd -notab eload.inp > eload.out 2>&1 && $cmd -notab ebuilt.inp > ebuilt.out 2>&1)
    check "$tag -notab over a setup file: said" \
        grep -q '^\* the command line.s table options hold over the settings of "w.mds": -notab' $d/eload.log
    check "$tag -notab over a setup file: the pairs computed exactly ($(terms $d/eload.log))" \
        bash -c "grep -q 'VdW=' $d/eload.log && ! grep -q 'NBtot=' $d/eload.log"
    check "$tag -notab over a setup file: the energy of an engine built under -notab" \
        [ "$(terms $d/eload.log)" = "$(terms $d/ebuilt.log)" ]
    (cd $d && $cmd -tabnp 200 eload.inp -o tabnp.log > tabnp.out 2>&1)
    check "$tag -tabnp over a setup file: said" grep -q -- '-tabnp 200 (the file.s: 100)' $d/tabnp.log
    (cd $d && $cmd -notab w.mds w.rst -nstepmore 2 -o notabroad.log > notabroad.out 2>&1)
    check "$tag -notab on the restart road: said" \
        grep -q '^\* the command line.s table options hold over the settings of "w.mds": -notab' $d/notabroad.log

    # the restart road of a setup file without a restart file
    (cd $d && $cmd nors.mds -nstepmore 3 -o nors1.log > nors1.out 2>&1; echo $? > nors1.rc)
    check "$tag road without rstfile: runs (status $(cat $d/nors1.rc))" [ "$(cat $d/nors1.rc)" = 0 ]
    check "$tag road without rstfile: says where the end state goes" \
        grep -q '^\* "nors.mds" names no restart file (rstfile): the end state of this run goes to "nors.rst"' $d/nors1.log
    check "$tag road without rstfile: nors.rst continues from step 4" grep -q '<< Saving system state at 4 step to restart file "nors.rst"' $d/nors1.log
    # continued with -restart: the old restart file is moved aside, unless -nobak
    (cd $d && $cmd -restart nors.mds nors.rst -nstepmore 2 -o nors2.log > nors2.out 2>&1; echo $? > nors2.rc)
    check "$tag -restart road: runs, the old restart file moved aside" \
        [ "$(cat $d/nors2.rc)" = 0 -a "$(ls $d | grep -c '^nors.rst_')" = 1 ]
    (cd $d && $cmd -restart -nobak nors.mds nors.rst -nstepmore 2 -o nors3.log > nors3.out 2>&1; echo $? > nors3.rc)
    check "$tag -restart -nobak road: runs, the restart file replaced in place" \
        [ "$(cat $d/nors3.rc)" = 0 -a "$(ls $d | grep -c '^nors.rst_')" = 1 ]
    check "$tag -restart -nobak road: nors.rst continues from step 8" \
        grep -q '<< Saving system state at 8 step to restart file "nors.rst"' $d/nors3.log
done
finish
