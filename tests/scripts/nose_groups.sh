#!/bin/bash
# Nose-Hoover groups of `nosegroup` are stored with the system and its MSF
# file, and nothing applies them, as the command says on its "*" line: two
# groups (reft=200 and 400) under the Nose-Hoover thermostat, with leap-frog,
# with velocity Verlet and at constant pressure, give the restart file and
# the setup file of the same run without them, byte for byte, on the script
# road and on the MSF road (the groups read back from the MSF file, the
# engine built from it, against the MSF saved without them); the setup
# file thus holds no group.  On tavir_mt
# with two threads and tavir on two processes.  Fixture: the water box of
# examples/.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
both_programs

groups='nosegroup select="resid 1:100" reft=200
nosegroup select="resid 101:216" reft=400 tmass=500'
run='runmd nstep=20 nprint=10 rstfile=run.rst'
told='^\* the Nose-Hoover groups are stored with the system (and its MSF file) only: an engine built from the system applies none of them'
# kind|the engine and its thermostat
kinds=(
    "leapfrog|build core integrator=leapfrog timestep=0.001 randseed=2026;ensemble nvt tcoupling=nosehoover tref=300 tinit=300 tmass=2000"
    "vverlet|build core integrator=vverlet timestep=0.001 randseed=2026;ensemble nvt tcoupling=nosehoover tref=300 tinit=300 tmass=2000"
    "npt|build core integrator=leapfrog timestep=0.001 randseed=2026;nosehoover tref=300 tmass=2000 pmass=500"
)
for k in "${kinds[@]}"; do
    IFS='|' read -r kind engine <<< "$k"
    engine=$(echo "$engine" | tr ';' '\n')
    # the script road, with and without the groups; the system saved as MSF
    printf '%s\n%s\n%s\nsavemsf sys.msf\nsavesetup run.mds\n%s\n' "$(water_box_system)" "$groups" "$engine" "$run" \
        > $kind-with.inp
    printf '%s\n%s\nsavemsf sys.msf\nsavesetup run.mds\n%s\n' "$(water_box_system)" "$engine" "$run" \
        > $kind-without.inp
    # the MSF road: the groups come back from the file (or not)
    for m in with without; do
        printf 'loadrtf file=%s\nloadprm file=%s\nloadmsf ../%s-%s.msf\n%s\n%s\nsavemsf back.msf\n' \
            "$TAVIR_SRC/examples/tip3p.rtf" \
            "$TAVIR_SRC/examples/tip3p.prm" "$kind" "$m" "$engine" "$run" > $kind-msf-$m.inp
    done
done

for p in "${progs[@]}"; do
    tag=${p%%:*}
    for k in "${kinds[@]}"; do
        kind=${k%%|*}
        t="$tag $kind"
        run_build "$tag" $kind-with
        run_build "$tag" $kind-without
        with=$tag-$kind-with without=$tag-$kind-without
        check "$t: status 0" [ "$(cat $with/rc)$(cat $without/rc)" = 00 ]
        check "$t: the groups are declared" grep -q "total 2 independent Nose-Hoover thermostat groups" $with/run.log
        check "$t: the command says they are not applied, each time" [ "$(grep -c "$told" $with/run.log)" -eq 2 ]
        check "$t: the MSF file keeps them" [ "$(grep -c '^\[NOSEGROUP\]' $with/sys.msf)" -eq 2 ]
        check "$t: the setup file holds no group" cmp -s $with/run.mds $without/run.mds
        check "$t: the run is that without groups" cmp -s $with/run.rst $without/run.rst

        for m in with without; do
            cp $tag-$kind-$m/sys.msf $kind-$m.msf
            run_build "$tag" $kind-msf-$m
        done
        check "$t MSF road: status 0" [ "$(cat $tag-$kind-msf-with/rc)$(cat $tag-$kind-msf-without/rc)" = 00 ]
        check "$t MSF road: the groups read back" [ "$(grep -c '^\[NOSEGROUP\]' $tag-$kind-msf-with/back.msf)" -eq 2 ]
        check "$t MSF road: the run is that without groups" \
            cmp -s $tag-$kind-msf-with/run.rst $tag-$kind-msf-without/run.rst
    done
done
finish
