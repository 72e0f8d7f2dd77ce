#!/bin/bash
# Runs that fail end their `runmd` command, not the program: coordinates
# that stop being finite numbers, a run that blows up so far that no
# neighbour list can be built, an energy that cannot be evaluated (two atoms
# at one position: `minimize` fails alike, at its step 0), an energy term
# that is no number or has overflowed (a charge of 1e200; named, by
# `energy`, `runmd` and `minimize` alike), and numbers of
# the run keys that are not numbers in range.  Each fails the script (status 2) with its "** " line, closes the
# log, runs no later line of the script and leaves the last restart file it
# wrote; on one process of each build and on two processes.  Fixture: the
# example water box of examples/ (216 TIP3P waters).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
EX="$TAVIR_SRC/examples"

setup() {  # $1: the coordinates
    water_box "$1"
    echo "ensemble nvt tcoupling=langevin tref=300 tinit=300"
}
# water 2's oxygen on water 1's
awk '/^ATOM/ && $2 == 1 { xyz = substr($0, 31, 24) } /^ATOM/ && $2 == 4 { $0 = substr($0, 1, 30) xyz substr($0, 55) } 1' \
    "$EX/waterbox.pdb" > overlap.pdb
check "overlap fixture" bash -c '[ "$(grep "^ATOM      [14] " overlap.pdb | cut -c31-54 | sort -u | wc -l)" -eq 1 ]'

# the restart file's step (the step the run goes on with) and whether all
# its coordinates are finite numbers
rst_step() {
    "$PYTHON" - "$1" <<'EOF2'
import math, struct, sys
b = open(sys.argv[1], "rb").read()
n = struct.unpack_from("<i", b, 16)[0]
x = struct.unpack_from("<%dd" % (3 * n), b, 112)
print("%g %s" % (struct.unpack_from("<d", b, 20)[0], all(math.isfinite(v) for v in x)))
EOF2
}

# an Ewald setting in range whose reciprocal sum is no number
NAN_PME="nonbond type=pme nbcutoff=8 swcutoff=7 kappa=1e-200 bsorder=6 ftx=20 fty=20 ftz=20"
NAN_TERM="** the energy term EwKsum is not a finite number"
# a charge out of scale (set before the engine is built again): its
# energies are finite numbers far past any real system's, and each of
# energy, runmd and minimize names the term that overflowed
OVER_CHARGE='atom charge select="atomindex 0" value=1e200;build core'
OVER_TERM="** the energy term NBtot overflows (2.25989e+201 kcal/mol)"
# case: name, pdb, lines after the set-up (";" between them), the failure
# line, the restart's step
cases=(
    "nan|$EX/waterbox.pdb|runmd nstep=0 rstfile=keep.rst;ensemble nvt tcoupling=nosehoover tmass=1e-300;runmd nstep=50 nprint=1 frqrst=1 rstfile=keep.rst|** the run stops at step 1: atom 1 has a coordinate that is not a finite number|1"
    "blowup|$EX/waterbox.pdb|runmd nstep=200 nprint=10 timestep=0.02 frqrst=1 rstfile=keep.rst|** the neighbour lists cannot be built at step 2: the run stops|2"
    "overlap|overlap.pdb|runmd nstep=20 nprint=10 rstfile=keep.rst|** the energy cannot be evaluated at step 0: the run stops|none"
    "minimize|overlap.pdb|minimize nstep=20 nprint=10|** the energy cannot be evaluated at step 0: the minimization stops|none"
    "kappa energy|$EX/waterbox.pdb|$NAN_PME;energy|$NAN_TERM|none"
    "kappa runmd|$EX/waterbox.pdb|runmd nstep=5 rstfile=keep.rst;$NAN_PME;runmd nstepmore=20 nprint=10 rstfile=keep.rst|$NAN_TERM|6"
    "kappa minimize|$EX/waterbox.pdb|$NAN_PME;minimize nstep=20 nprint=10|$NAN_TERM|none"
    "charge energy|$EX/waterbox.pdb|$OVER_CHARGE;energy|$OVER_TERM|none"
    "charge runmd|$EX/waterbox.pdb|$OVER_CHARGE;runmd nstep=5 nprint=1 rstfile=keep.rst|$OVER_TERM|none"
    "charge minimize|$EX/waterbox.pdb|$OVER_CHARGE;minimize nstep=20 nprint=1|$OVER_TERM|none"
)
runs=("$TAVIR_MT -nt 2" "$TAVIR")
command -v mpirun > /dev/null && runs+=("mpirun --allow-run-as-root --oversubscribe -np 2 $TAVIR")
for run in "${runs[@]}"; do
    for c in "${cases[@]}"; do
        IFS='|' read -r name pdb lines line step <<< "$c"
        tag="$name ($(basename "${run%% *}") ${run#* })"
        rm -f keep.rst* run.log*
        { setup "$pdb"; echo "$lines" | tr ';' '\n'; echo "echo after the run"; } > run.inp
        timeout 120 $run run.inp > out.txt 2> err.txt
        rc=$?
        check "$tag: the script fails with 2" [ "$rc" -eq 2 ]
        check "$tag: its line" has run.log "$line"
        check "$tag: the script stops there" bash -c "! grep -q '^after the run' run.log"
        check "$tag: the log is closed in order" has run.log ">> End at "
        # a term that is no number, or has overflowed, is named, not an
        # atom's coordinate, nor a list the positions it threw away break
        case "${name%% *}" in kappa | charge)
            check "$tag: no atom is blamed" bash -c "! grep -q 'coordinate that is not a finite number' run.log"
            check "$tag: one cause" [ "$(grep -c '^\*\* the energy term' run.log)" -eq 1 ]
            check "$tag: no other cause" bash -c "! grep -q -e 'neighbour lists' -e 'gradient is not' run.log" ;;
        esac
        # no number is printed with a digit for every power of ten
        check "$tag: no line of 30 digits" bash -c "! grep -qE '[0-9]{30}' run.log"
        if [ "$step" = none ]; then
            check "$tag: no restart file" [ ! -e keep.rst ]
        else
            check "$tag: the last good restart stays" [ "$(rst_step keep.rst)" = "$step True" ]
        fi
    done
done

# numbers of the run keys that are not numbers in range fail the command
# before anything runs
for word in nstep=abc nstep=nan nstep=inf nstep=1e30 nstep=-5 nstep=2.5 tref=-300 tref=1e30 tref=abc; do
    key=${word%%=*}
    case $key in
    nstep) range="a whole number from 0 to 2147483647" ;;
    tref) range="a number from 0 to 100000" ;;
    esac
    { setup "$EX/waterbox.pdb"; echo "runmd nstep=5 $word"; echo "echo after the run"; } > run.inp
    "$TAVIR_MT" -nt 2 run.inp > out.txt 2> err.txt
    check "runmd $word: fails with 2" [ $? -eq 2 ]
    check "runmd $word: names the key and its range" has run.log "** $word: $key takes $range"
    check "runmd $word: runs nothing" bash -c "! grep -q 'Running' run.log"
done
finish
