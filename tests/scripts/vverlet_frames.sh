#!/bin/bash
# Velocity Verlet writes the trajectory frames leap-frog writes, on the
# example water box (examples/: 216 TIP3P, PME, 1 fs, constant energy), on
# two threads and on two processes: step 0's too (it wrote none, the run
# starting its loop at step 1), from the positions the run starts with (the
# same bytes as leap-frog's frame), and in a run of nstep=0 (which wrote no
# trajectory, so that the restart road with -restart then failed); the
# restart road continues that trajectory.  A CHARMM DCD trajectory of it is
# read back by MDAnalysis; own-format ones by an independent struct reader
# (the documented layout).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
M=(mpirun --allow-run-as-root --oversubscribe)


progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "mpirun is not installed: tavir on two processes is skipped"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then run=(timeout 300 "$TAVIR_MT" -nt 2); else run=(timeout 300 "${M[@]}" -np 2 "$TAVIR"); fi
    rm -rf ./*
    for integ in leapfrog vverlet; do
        for n in 0 20; do
            { water_box_system
              echo "build core integrator=$integ timestep=0.001 randseed=2026"
              echo "ensemble nve"
              echo "runmd nstep=$n nprint=20 frqtrj=5 trjfile=$integ$n.trj rstfile=$integ$n.rst"
              echo "savesetup $integ$n.mds"; } > $integ$n.inp
            "${run[@]}" $integ$n.inp > $integ$n.txt 2>&1
            check "$name $integ nstep=$n: runs" [ $? -eq 0 ]
        done
        check "$name $integ: nstep=0 writes the frame of step 0" [ "$(own_trj_steps ${integ}0.trj)" = "0" ]
        check "$name $integ: nstep=20 the frames of steps 0 to 20" [ "$(own_trj_steps ${integ}20.trj)" = "0 5 10 15 20" ]
        (mkdir road_$integ && cp ${integ}0.* road_$integ/ && cd road_$integ &&
         "${run[@]}" -restart ${integ}0.mds ${integ}0.rst -nstepmore 10 -o road.log > out.txt 2>&1)
        check "$name $integ: the restart road after nstep=0 runs" [ $? -eq 0 ]
        check "$name $integ: and continues its trajectory" [ "$(own_trj_steps road_$integ/${integ}0.trj)" = "0 5 10" ]
    done
    check "$name: velocity Verlet's frame of step 0 is leap-frog's" \
        [ "$(frame_bytes vverlet20.trj 0)" = "$(frame_bytes leapfrog20.trj 0)" ]

    { water_box_system
      echo "build core integrator=vverlet timestep=0.001 randseed=2026"
      echo "ensemble nve"
      echo "runmd nstep=20 nprint=20 frqtrj=5 trjfile=vv.dcd trjfmt=charmm"; } > dcd.inp
    "${run[@]}" dcd.inp > dcd.txt 2>&1
    check "$name: velocity Verlet to DCD" [ $? -eq 0 ]
    if "$PYTHON" -c 'import MDAnalysis' 2> /dev/null; then
        times=$("$PYTHON" -W ignore -c "
from MDAnalysis.coordinates.DCD import DCDReader
r = DCDReader('vv.dcd')
print(r.n_frames, ' '.join('%g' % round(ts.time, 6) for ts in r))")
        check "$name: MDAnalysis reads the frames of steps 0 to 20 ($times)" [ "$times" = "5 0 0.005 0.01 0.015 0.02" ]
    else
        echo "MDAnalysis is not installed: the DCD frames are not read back"
    fi
done
finish
