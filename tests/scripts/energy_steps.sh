#!/bin/bash
# Dynamics computes the energies only on the steps that read them (step
# lines, energy-profile frames, the first and the last step); the other
# steps take the gradient alone.  A run that prints every 10 steps without
# a profile therefore skips the energy sums on 9 steps of 10, while the same
# run with a profile frame at every step computes them at every step: both
# print the same step lines, and end at the same coordinates and velocities.
# The example water box (PME, SHAKE on the bonds to hydrogen) with leap-frog
# and the Langevin thermostat, and with velocity Verlet and Berendsen
# coupling; tavir_mt on two threads, and tavir on two processes when mpirun
# is there.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
cp "$TAVIR_SRC"/examples/tip3p.* "$TAVIR_SRC"/examples/waterbox.pdb .

# script NAME INTEGRATOR ENSEMBLE [RUN KEYS]: minimization, steps 0 to 35,
# the final coordinates (10 decimals) and a last energy
script() {
    cat <<EOF
loadrtf file=tip3p.rtf
loadprm file=tip3p.prm
loadmsf waterbox.pdb fmt=pdb build
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
minimize sd nstep=20 nprint=10 hstep=0.01
shake bondH
atom fric select=all value=5
build core integrator=$2 timestep=0.002 randseed=2026
ensemble $3 tref=300 tinit=300
runmd nstep=35 nprint=10 rstfile=$1.rst $4
savecrd $1.crd fmt=charmm
energy
EOF
}
# the step lines and energy tables of a log (the lines that start with a
# name and "=" belong to the tables)
steplines() { grep -E '^##step=|^ *[A-Za-z0-9]+= ' "$1"; }

MPIRUN=(mpirun --allow-run-as-root --oversubscribe -np 2)
runs=("tavir_mt:$TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir:${MPIRUN[*]} $TAVIR")
for case in "lf:leapfrog:nvt tcoupling=langevin" "vv:vverlet:nvt tcoupling=berendsen ttcoup=0.1"; do
    IFS=: read -r tag integ ens <<< "$case"
    for r in "${runs[@]}"; do
        prog=${r%%:*}
        cmd=${r#*:}
        for mode in few every; do
            keys=""
            [ $mode = every ] && keys="frqene=1 enefile=$tag$prog.ene"
            script "$tag$prog$mode" "$integ" "$ens" "$keys" > "$tag$prog$mode.inp"
            timeout 300 $cmd "$tag$prog$mode.inp" -o "$tag$prog$mode.log" > "$tag$prog$mode.out" 2>&1
            check "$prog $tag, energies $mode: the run ends with status 0" [ $? -eq 0 ]
        done
        a=$tag${prog}few b=$tag${prog}every
        check "$prog $tag: steps 0, 10, 20, 30 print their lines" [ "$(grep -c '^##step=' "$a.log")" -eq 4 ]
        check "$prog $tag: the same step lines and energy tables" cmp -s <(steplines "$a.log") <(steplines "$b.log")
        check "$prog $tag: the same final coordinates" cmp -s <(grep -v '^\*' "$a.crd") <(grep -v '^\*' "$b.crd")
        check "$prog $tag: the same restart file (positions and velocities)" cmp -s "$a.rst" "$b.rst"
    done
done
finish
