#!/bin/bash
# The integrator in the state file, on two threads and on two processes.
# Leap-frog keeps its velocities half a step before the positions, velocity
# Verlet on the step: a state records which one wrote it (the fifth content
# flag, 1 + the integrator's code, read here from the layout of the guide),
# and an engine of the other integrator refuses its velocities whole with a
# "**" line that names both (status 2; the restart road likewise), while
# loadstate ... novel takes its coordinates (the line offers coordonly,
# which takes them alone: novel takes the state's step too).  A state without the
# record, as earlier versions wrote it (the flag 0), loads into either
# engine as before and continues to the bytes of the recorded one but the
# record.  System: shared/data/ala_ala_ala in vacuum, SHAKE on bonds to
# hydrogen, 2 fs, constant energy.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
[ -d "$TAVIR_SHARED/data/ala_ala_ala" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

prep() {  # $1 integrator
    ala_system
    cat <<EOF2
nonbond type=cutoff nbcutoff=12 swcutoff=10 nblcutoff=14
shake bondH
build core integrator=$1 timestep=0.002 randseed=2026
ensemble nve tinit=300
EOF2
}

# record FILE: the integrator record of a state file; norecord IN OUT: the
# same file with the record 0
record() { "$PYTHON" -c "import struct; print(struct.unpack_from('6i', open('$1', 'rb').read(), 88)[4])"; }
norecord() {
    "$PYTHON" -c "
b = bytearray(open('$1', 'rb').read()); b[104:108] = bytes(4); open('$2', 'wb').write(bytes(b))"
}
# same_but_record A B: the files differ at most in the record
same_but_record() {
    "$PYTHON" -c "
import sys
a, b = open('$1', 'rb').read(), open('$2', 'rb').read()
sys.exit(0 if len(a) == len(b) and a[:104] == b[:104] and a[108:] == b[108:] else 1)"
}

for p in "${progs[@]}"; do
    tag=${p%%:*}
    for integ in leapfrog vverlet; do
        { prep $integ; echo "runmd nstep=3 nprint=100 rstfile=$integ.rst"; } > $integ.inp
        run_build "$tag" $integ
    done
    L="$tag-leapfrog/leapfrog.rst" V="$tag-vverlet/vverlet.rst"
    check "$tag: the two runs end with status 0" [ "$(cat $tag-leapfrog/rc $tag-vverlet/rc)" = "$(printf '0\n0')" ]
    check "$tag: leap-frog records 1" [ "$(record $L)" = 1 ]
    check "$tag: velocity Verlet records 3" [ "$(record $V)" = 3 ]

    # the state of the other integrator: refused, naming both
    for c in "leapfrog:$V:velocity Verlet:leap-frog" "vverlet:$L:leap-frog:velocity Verlet"; do
        IFS=: read -r engine file filekind enginekind <<< "$c"
        { prep $engine; echo "loadstate $WORK/$file"; echo "echo not reached"; } > other.inp
        run_build "$tag" other
        check "$tag: a state of $filekind into a $enginekind engine fails the script (status 2)" \
            [ "$(cat $tag-other/rc)" = 2 ]
        check "$tag: the line names both integrators" has $tag-other/run.log \
            "** the state holds the velocities of the $filekind integrator, the MD engine integrates with $enginekind ("
        check "$tag: and offers the coordinates alone by their key" has $tag-other/run.log \
            "or take its coordinates alone (loadstate ... coordonly)"

        check "$tag: the script stops there" bash -c "! grep -q '^not reached' $tag-other/run.log"
        rm -rf $tag-other
    done
    # its coordinates alone: the energy of the state's coordinates
    { prep leapfrog; echo "loadstate $WORK/$L"; echo "energy"; } > own.inp
    { prep vverlet; echo "loadstate $WORK/$L novel"; echo "energy"; } > novel.inp
    run_build "$tag" own
    run_build "$tag" novel
    pot() { sed -n 's/^## Potential: \(.*\) kcal\/mol$/\1/p' "$1" | tail -1; }
    check "$tag: loadstate novel takes the coordinates of the other integrator's state" \
        [ "$(cat $tag-novel/rc)" = 0 -a -n "$(pot $tag-own/run.log)" -a "$(pot $tag-own/run.log)" = "$(pot $tag-novel/run.log)" ]

    # the restart road: a setup file of one integrator, a state of the other
    { prep vverlet; echo "savesetup v.mds"; } > setup.inp
    run_build "$tag" setup
    (cd $tag-setup && $(cmdof $tag) v.mds "$WORK/$L" -nstepmore 2 > road.txt 2>&1; echo $? > road.rc)
    check "$tag: the restart road refuses a leap-frog state beside a velocity Verlet setup (status 2)" \
        [ "$(cat $tag-setup/road.rc)" = 2 ]
    check "$tag: and says which file" has $tag-setup/v.log '** failed to load Tavir restart/state file'

    # without the record: continued as before, to the recorded bytes
    for integ in leapfrog vverlet; do
        norecord $tag-$integ/$integ.rst old.rst
        for f in old $integ; do
            { prep $integ; echo "loadstate $WORK/$( [ $f = old ] && echo old.rst || echo $tag-$integ/$integ.rst)"
              echo "runmd nstepmore=3 nprint=100 rstfile=more.rst"; } > $f-more.inp
            run_build "$tag" $f-more
        done
        check "$tag $integ: a state without the record continues as the recorded one" \
            same_but_record $tag-old-more/more.rst $tag-$integ-more/more.rst
        check "$tag $integ: and records the integrator from then on" [ "$(record $tag-old-more/more.rst)" != 0 ]
        rm -rf $tag-old-more $tag-$integ-more
    done
done
finish
