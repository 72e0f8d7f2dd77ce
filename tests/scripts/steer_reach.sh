#!/bin/bash
# A steered pull or a restraint toward a value that its coordinate cannot
# take under the minimum image in the cell is refused before any step runs,
# naming the range: half the cell length for zdist (and y, x), the largest
# minimum-image distance (half the cell's diagonal) for dist and the r-kinds.
# The example water box (examples/) with two waters as the groups; the
# issue's case is the 58.3 A cubic cell with zdist and target=45.  A point
# within the range runs as before.  Each case on tavir_mt -nt 2 and on 2
# processes (mpirun).
source "$TAVIR_SRC/tests/scripts/data/common.bash"

both_programs

ZD='reactcoord type=zdist name=pz group1="resid 1" group2="resid 2"'
D='reactcoord type=dist name=pd group1="resid 1" group2="resid 2"'
VEL='type=velocity kforce=50 vel=40000'
RUN=$'ensemble nve tinit=0\nbuild core integrator=leapfrog timestep=0.001 randseed=2026\nrunmd nstep=20 nprint=10'
# name | lines after the water box in its 18.6 A cell | the log line ("" for a run that succeeds)
cases=(
    "issue|cell type=cubic a=58.3
$ZD
steer reactcoord=pz $VEL target=45
$RUN|** steer pz: the target 45 lies beyond the values zcom takes in this cell: under the minimum image it stays within -29.15 to 29.15 A (half the cell length along z)"
    "issuewithin|cell type=cubic a=58.3
$ZD
steer reactcoord=pz $VEL target=25
$RUN|"
    "cellafter|cell type=cubic a=58.3
$ZD
steer reactcoord=pz $VEL target=12
cell type=cubic a=18.6
$RUN|** steer pz: the target 12 lies beyond the values zcom takes in this cell: under the minimum image it stays within -9.3 to 9.3 A (half the cell length along z)"
    "negative|$ZD
steer reactcoord=pz type=velocity kforce=50 vel=-40000 target=-9.31
$RUN|** steer pz: the target -9.31 lies beyond the values zcom takes in this cell"
    "distance|$D
steer reactcoord=pd $VEL target=16.2
$RUN|** steer pd: the target 16.2 lies beyond the values dist takes in this cell: under the minimum image it stays within 0 to 16.1081 A (the largest minimum-image distance in the cell)"
    "distwithin|$D
steer reactcoord=pd $VEL target=16
$RUN|"
    "constforce|$ZD
steer reactcoord=pz type=constforce force=5 start=-10 end=9
$RUN|** steer pz: the start -10 lies beyond the values zcom takes in this cell"
    "savepoints|$ZD
steer reactcoord=pz $VEL target=9 start_savestate=1 end_savestate=12 step_savestate=1
$RUN|** steer pz: the last save point 12 lies beyond the values zcom takes in this cell"
    "restraint|restrain zdist group1=\"resid 1\" group2=\"resid 2\" kforce=10 ref=9.5
$RUN|** restrain: the reference 9.5 lies beyond the values zcom takes in this cell"
    "restraintcell|cell type=cubic a=58.3
restrain zdist group1=\"resid 1\" group2=\"resid 2\" kforce=10 ref=25
cell type=cubic a=18.6
$RUN|** restrain: the reference 25 lies beyond the values zcom takes in this cell"
    "rrange|restrain rrange group1=\"resid 1\" kforce=10 ref=2 cutoff=17 origin=0,0,0
$RUN|** restrain: the upper bound 17 lies beyond the values rrange takes in this cell"
    "restraintwithin|restrain zdist group1=\"resid 1\" group2=\"resid 2\" kforce=10 ref=9
restrain rrange group1=\"resid 1\" kforce=10 ref=2 cutoff=16 origin=0,0,0
$RUN|"
)

for c in "${cases[@]}"; do
    name=${c%%|*}
    rest=${c#*|}
    lines=${rest%|*}
    want=${rest##*|}
    { water_box_system; printf '%s\n' "$lines"; } > "$name.inp"
    for p in "${progs[@]}"; do
        t=${p%%:*}
        run_build "$t" "$name"
        rc=$(cat "$t-$name/rc")
        log="$t-$name/run.log"
        if [ -z "$want" ]; then
            check "$t $name: runs (status 0)" [ $rc -eq 0 ]
            check "$t $name: 20 steps" has "$log" "##step= 20 "
        else
            check "$t $name: refused (status 2)" [ $rc -eq 2 ]
            check "$t $name: $want" has "$log" "$want"
            check "$t $name: before any step" bash -c "! grep -q '^##step=' $log"
        fi
    done
done
# the pull within the range starts where the coordinate stands
check "issuewithin: the pull started" has mt-issuewithin/run.log "## Constant velocity SMD started at step 0"
finish
