#!/bin/bash
# What the system and its engine both hold, as a table: every datum (the
# coordinates, the cell, the reference sets REF1 and REF2, fixed flags,
# Langevin frictions, masses, charges, image groups) x the commands that
# change it on either side (the system's: copycoord toref1, loadcrd ...
# copy2ref1, atom fix|fric|mass|charge, lngfric, imggroup; the engine's:
# copycoord toref1 src=core dst=core) x what uses it (energy with a
# restraint or reaction coordinate on it, runmd, trjcalc, trjene).  Each
# cell runs twice: with the engine built before the change (A) and with it
# built after the change (B, the engine freshly built from the system);
# what the user gives must agree (1e-9 relative; runs of 3 steps from rest,
# so that the two engines' velocities agree; a charge that leaves its
# nonbonded optimisation class is evaluated by the tables of single atoms,
# 1e-7), and files written must hold the same lines.  SHAKE pairs changed
# after the build (shake bondH, shake off) make runmd refuse with a "**"
# line, which build core lifts.
#
# The cases of the fault the table sweeps: on a run continued after
# copycoord toref1 an RMSD restraint has its energy (not 1/2 k ref^2 at
# every step) and changes the run, and its second part run by other
# scripts from the saved files (MSF, then state; setup and state) ends in
# the same restart file; the value reactcoord type=rmsd prints is
# calc rmsd's; trjcalc rmsd with an engine takes the reference set; and the
# water box of shared data with residue image groups defined after the
# build gives the same energy on every evaluation, with a calc between or
# not, on two processes as on threads (where these crashed).
#
# Shared data ala3_solv (2,776 atoms, minimized first) and tip3p_box, PME;
# tavir_mt -nt 2 runs the whole table, tavir on 2 processes a cell of each
# datum.  Every script runs with TAVIR_CHECK_LINK, under which the link
# compares everything after every command and reports a command that
# changed what it is listed as leaving alone.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
S="$TAVIR_SHARED/data/ala3_solv"
T="$TAVIR_SHARED/data/tip3p_box"
[ -d "$S" ] && [ -d "$T" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs
export TAVIR_CHECK_LINK=1

cat > ff.inp <<EOF
loadrtf file=$S/top_all36_prot.rtf
loadrtf file=$S/from-stream/toppar_water_ions.rtf append
loadprm file=$S/par_all36_prot.prm
loadprm file=$S/from-stream/toppar_water_ions.prm append
EOF
settings='cell type=orth a=32.71195 b=32.99596 c=33.00715
nonbond type=pme nbcutoff=9 swcutoff=7.5 nblcutoff=10 kappa=0.34 bsorder=5 ftx=32 fty=32 ftz=32'
# the minimized system, a moved copy of its coordinates and a short
# trajectory of it
cat > prep.inp <<EOF
include ff.inp
loadpsf file=$S/ala3_solv.psf fmt=charmm
loadcrd file=$S/ala3_solv.crd fmt=charmm seq
$settings
minimize nstep=200 nprint=200
savecrd min.crd fmt=charmm
build core integrator=leapfrog timestep=0.001 randseed=7
runmd nstep=4 nprint=4 frqtrj=1 trjfile=f.trj
savecrd moved.crd fmt=charmm
EOF
printf 'include ff.inp\nloadpsf file=%s/ala3_solv.psf fmt=charmm\nloadcrd file=min.crd fmt=charmm\n%s\n' \
    "$S" "$settings" > s.inp
# the water box moved half a cell, its atoms to be wrapped by the groups
{ tip3p_system; echo "atom translate select=all vector=15,7,0"; } > w.inp

build='build core integrator=leapfrog timestep=0.001 randseed=7'
fit='group1="segid PROA and name CA" group2="segid PROA and not hydrogen"'
rfit='fitgroup="segid PROA and name CA" calcgroup="segid PROA and not hydrogen"'
# a reference set apart from the coordinates, through the current set
via() { echo "loadcrd moved.crd fmt=charmm;$1;loadcrd min.crd fmt=charmm"; }

# users: NAME|SYSTEM|LINES BEFORE THE BUILD|LINES AFTER THE CHANGE ($c: the
# cell's name and side, for the files it writes); lines separated by ;
users=(
    "energy|s|ensemble nve tinit=0|energy;echo val \$pottot"
    "run|s|ensemble nve tinit=0|runmd nstep=3 nprint=3;energy;echo val \$pottot"
    "langevin|s|ensemble nvt tcoupling=langevin tref=300 tinit=0|runmd nstep=3 nprint=3;energy;echo val \$pottot"
    "restraint|s|copycoord toref1;copycoord toref2;restrain rmsd $rfit k=100 ref=0.5;restrain drmsd $rfit k=50 ref=0.2|energy;echo val \$pottot"
    "rc|s|copycoord toref1;reactcoord type=rmsd name=r1 $fit|energy;calc rmsd $fit;echo calcval \$value"
    "trjcalc|s|copycoord toref1;copycoord toref2|trjin file=f.trj;trjcalc rmsd $fit output=\$c.txt;trjin file=f.trj;trjcalc deltrmsd $fit output=\$c.d.txt"
    "center|s||trjin file=f.trj;trjcalc center group1=\"segid PROA\" output=\$c.txt"
    "trjene|s||trjin file=f.trj;trjene"
    "wrap|w||energy;echo val \$pottot;copycoord tofile src=core file=\$c.xyz"
    "wraprun|w|ensemble nve tinit=0|runmd nstep=3 nprint=3;energy;echo val \$pottot"
)
# rows: DATUM|CHANGE ON THE ENGINE'S SIDE (A)|THE SAME ON THE SYSTEM (B;
# empty: as A)|USERS|USERS ON TWO PROCESSES
rows=(
    "coordinates|atom translate select=\"segid PROA\" vector=0.3,0.2,0||energy run|energy"
    "cell|cell type=orth a=33 b=33.2 c=33.1||energy run|energy"
    "ref1|$(via 'copycoord toref1')||restraint rc trjcalc|restraint rc trjcalc"
    "ref1core|$(via 'copycoord toref1 src=core dst=core')|$(via 'copycoord toref1')|restraint rc trjcalc|trjcalc"
    "ref1load|loadcrd moved.crd fmt=charmm copy2ref1;loadcrd min.crd fmt=charmm||restraint rc trjcalc|rc"
    "ref2|$(via 'copycoord toref2')||restraint trjcalc|"
    "ref2load|loadcrd moved.crd fmt=charmm copy2ref2;loadcrd min.crd fmt=charmm||restraint trjcalc|restraint"
    "fixed|atom fix select=\"segid PROA or resid 1:40\"||energy run|run"
    "friction|atom fric select=all value=5||langevin|langevin"
    "lngfric|lngfric beta=5 select=\"segid SOLV\"||langevin|"
    "mass|atom mass select=\"segid PROA and name CA\" value=20||run center|center"
    "charge|atom charge select=\"segid SOLV and resid 1:5 and name OH2\" value=-0.9||energy run trjene|energy"
    "groups|imggroup method=residue||wrap wraprun|wrap"
    "groupspart|imggroup method=bond select=\"resid 1:100\"||wrap|"
)

user() { local u; for u in "${users[@]}"; do [ "${u%%|*}" = "$1" ] && echo "$u"; done; }
lines() { tr ';' '\n' <<< "$1"; }
# cell NAME A|B USER CHANGE: the lines of one cell
cell() {
    local c=$1 side=$2 u f
    u=$(user "$3")
    IFS='|' read -r _ sys pre use <<< "$u"
    echo "echo cellbegin $c"
    echo "include $sys.inp"
    lines "$pre"
    [ "$side" = A ] && echo "$build"
    lines "$4"
    [ "$side" = B ] && echo "$build"
    lines "${use//\$c/$c.$side}"
}

# the numbers a cell gave: its echoed values, the reaction coordinate's,
# the potential and temperature of every step printed (a run's, trjene's)
numbers() {
    section "$1" "$2" | sed -n -e 's/^val //p' -e 's/^calcval //p' -e 's/^ r1= //p' \
        -e 's/^##step= *[0-9]* .*Potential: *\([-0-9.eE+]*\).*/\1/p' \
        -e 's/.* Temperature= *\([-0-9.eE+]*\) .*/\1/p'
}
# agree LIST1 LIST2 TOL: as many numbers, each pair within TOL relative
agree() {
    "$PYTHON" - "$1" "$2" "$3" <<'EOF2'
import sys
a, b = [[float(v) for v in s.split()] for s in sys.argv[1:3]]
tol = float(sys.argv[3])
worst = max([abs(x - y) / max(abs(x), abs(y), 1e-300) for x, y in zip(a, b)] + [0])
print("%d numbers, largest difference %.3g relative" % (len(a), worst))
sys.exit(0 if a and len(a) == len(b) and worst <= tol else 1)
EOF2
}


# the refusals: SHAKE pairs given or switched off after the build
cat > shakeon.inp <<EOF
include s.inp
ensemble nve tinit=0
$build
shake bondH
energy
runmd nstep=3 nprint=3
EOF
cat > shakeoff.inp <<EOF
include s.inp
ensemble nve tinit=0
shake bondH
$build
shake off
runmd nstep=3 nprint=3
EOF
printf 'include shakeon.inp\n' > shakeon_ok.inp
cat > shakebuilt.inp <<EOF
include s.inp
ensemble nve tinit=0
$build
shake bondH
$build
runmd nstep=3 nprint=3
EOF

# the cases: a run continued with an RMSD restraint on a new REF1, beside
# the same run without it
cat > cont.inp <<EOF
include s.inp
$build
runmd nstep=5 nprint=5
copycoord toref1
restrain rmsd $rfit k=100 ref=0.5
savemsf cont.msf
savesetup cont.mds
savestate cont0.rst
runmd nstepmore=5 nprint=1 rstfile=cont.rst
EOF
sed -e '/^restrain/d' -e '/^save/d' -e 's/cont.rst/plain.rst/' cont.inp > plain.inp
# its second part in other scripts, through the saved files: MSF, then
# state; setup and state
cat > handmsf.inp <<EOF
include ff.inp
loadmsf cont.msf
$settings
$build
loadstate cont0.rst
runmd nstepmore=5 nprint=1 rstfile=handmsf.rst
EOF
printf 'loadsetup cont.mds\nloadstate cont0.rst\nrunmd nstepmore=5 nprint=1 rstfile=handsetup.rst\n' \
    > handsetup.inp
# residue groups after the build on the water box, energies with and
# without a calc between
cat > water.inp <<EOF
$(tip3p_system)
build core
imggroup method=residue
energy
echo wat \$pottot
energy
echo wat \$pottot
calc dist group1="resid 1" group2="resid 2"
energy
echo wat \$pottot
imggroup method=residue
calc dist group1="resid 1" group2="resid 2"
energy
echo wat \$pottot
EOF

for p in "${progs[@]}"; do
    t=${p%%:*}
    mkdir -p "$t"
    cp ./*.inp "$t/"
    run_in "$t" "$t" prep.inp
    check "$t prep: ran" [ "$(cat "$t/prep.rc")" = 0 ]

    # the table: every A cell in one script, every B cell in another
    cells=()
    for r in "${rows[@]}"; do
        IFS='|' read -r datum change same us mpius <<< "$r"
        [ "$t" = mpi ] && us=$mpius
        for u in $us; do cells+=("$datum-$u|$u|$change|${same:-$change}"); done
    done
    for side in A B; do
        for c in "${cells[@]}"; do
            IFS='|' read -r name u change same <<< "$c"
            cell "$name" $side "$u" "$([ $side = A ] && echo "$change" || echo "$same")"
        done > "$t/$side.inp"
        run_in "$t" "$t" $side.inp
        check "$t table $side: ran" [ "$(cat "$t/$side.rc")" = 0 ]
    done
    check "$t table: no command changed what it is listed as leaving alone" \
        bash -c "! grep -h '^\*\* link check' $t/A.log $t/B.log"
    for c in "${cells[@]}"; do
        IFS='|' read -r name u _ <<< "$c"
        tol=1e-9
        [ "${name%%-*}" = charge ] && tol=1e-7
        a=$(numbers "$t/A.log" "$name")
        b=$(numbers "$t/B.log" "$name")
        if [ -n "$a$b" ]; then
            said=$(agree "$a" "$b" $tol)
            check "$t $name: as a fresh engine gives ($said)" [ $? = 0 ]
        fi
        for f in txt d.txt xyz; do
            [ -e "$t/$name.B.$f" ] || continue
            check "$t $name: $name.A.$f is what a fresh engine writes" cmp "$t/$name.A.$f" "$t/$name.B.$f"
        done
    done
    # the reaction coordinate's value is calc's
    for name in $(printf '%s\n' "${cells[@]}" | sed -n 's/^\([a-z0-9]*-rc\)|.*/\1/p'); do
        rc=$(section "$t/A.log" "$name" | sed -n 's/^ r1= //p' | head -1)
        calc=$(section "$t/A.log" "$name" | sed -n 's/^calcval //p')
        check "$t $name: reactcoord rmsd prints calc rmsd's value ($rc, $calc)" \
            "$PYTHON" -c "import sys; a, b = float('$rc'), float('$calc'); sys.exit(0 if a > 0.01 and abs(a - b) <= 1e-5 * b else 1)"
    done

    # SHAKE pairs apart: refused, named; a build lifts it
    for s in shakeon shakeoff shakebuilt; do run_in "$t" "$t" $s.inp; done
    check "$t shake bondH after the build: energy evaluates, runmd refuses" \
        grep -q '^\*\* runmd: the MD engine constrains 0 SHAKE pairs (taken when it was built) and the system now holds [1-9][0-9]* with SHAKE on, changed by "shake bondH" on line 4 of shakeon.inp: rebuild it (build core) first' \
        "$t/shakeon.log"
    check "$t shake bondH after the build: status 2 and no step" \
        [ "$(cat "$t/shakeon.rc")" = 2 -a -z "$(grep '^##step=' "$t/shakeon.log")" ]
    check "$t shake off after the build: runmd refuses" \
        grep -q '^\*\* runmd: the MD engine constrains [1-9][0-9]* SHAKE pairs (taken when it was built) and the system now holds [1-9][0-9]* with SHAKE off' \
        "$t/shakeoff.log"
    check "$t shake: the warning says runmd refuses" \
        grep -q '^\* the MD engine already built keeps the SHAKE setup it was built with, and runmd refuses it' \
        "$t/shakeon.log"
    check "$t shake bondH, then build core: runs" [ "$(cat "$t/shakebuilt.rc")" = 0 ]

    # the cases
    run_in "$t" "$t" cont.inp
    run_in "$t" "$t" plain.inp
    check "$t restrained continuation: ran" [ "$(cat "$t/cont.rc")" = 0 -a "$(cat "$t/plain.rc")" = 0 ]
    ee=$(sed -n 's/^ *RestraintEe= *\([-0-9.]*\) .*/\1/p' "$t/cont.log" | sort -u)
    check "$t restrained continuation: RestraintEe is the restraint's ($(echo $ee | cut -c1-60)...)" \
        [ "$(echo "$ee" | wc -l)" -ge 3 ]
    check "$t restrained continuation: the restraint changes the run" bash -c "! cmp -s $t/cont.rst $t/plain.rst"
    for h in handmsf handsetup; do
        run_in "$t" "$t" $h.inp
        check "$t restrained continuation, $h: the run of one script" cmp "$t/cont.rst" "$t/$h.rst"
    done
    run_in "$t" "$t" water.inp
    check "$t water box, groups after the build: ran" [ "$(cat "$t/water.rc")" = 0 ]
    sed -n 's/^wat //p' "$t/water.log" | sort -u > "$t/wat.txt"
    check "$t water box: one energy, with a calc between or not ($(tr '\n' ' ' < "$t/wat.txt"))" \
        [ "$(grep -c . "$t/wat.txt")" = 1 ]
    cp "$t/wat.txt" "$t.wat"
done
if [ ${#progs[@]} = 2 ]; then
    # again on two processes, where it crashed now and then
    for k in 1 2; do
        run_in mpi mpi water.inp
        check "two processes, water box again: ran" [ "$(cat mpi/water.rc)" = 0 ]
        check "two processes, water box again: the energy of threads" \
            bash -c "sed -n 's/^wat //p' mpi/water.log | sort -u | cmp -s - mt.wat"
    done
fi
finish
