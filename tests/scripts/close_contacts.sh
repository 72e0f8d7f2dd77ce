#!/bin/bash
# Two atoms nearer than the first interval of the nonbonded tables (which
# interpolates from a knot at r = 0 and holds no pair energy): the
# evaluation fails with the nearest such pair named, for `energy` and for a
# run, on every table path, electrostatics and program; -notab computes the
# pair exactly (a huge positive energy), and a pair just beyond the interval
# is computed from the tables.  Two TIP3P waters of the example's force
# field whose oxygens stand 0.01 A apart (the others 0.9 A or more), cutoff
# 8 A at 100 points per A: the first interval reaches 8/sqrt(800) = 0.283 A.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
ex="$TAVIR_SRC/examples"

# pdb DZ: the second oxygen DZ A above the first
pdb() {
    printf 'CRYST1   18.600   18.600   18.600  90.00  90.00  90.00 P 1           1\n'
    printf 'ATOM      1  OH2 TIP3W   1       0.000   0.000   0.000  1.00  0.00      WAT  O\n'
    printf 'ATOM      2  H1  TIP3W   1       0.957   0.000   0.000  1.00  0.00      WAT  H\n'
    printf 'ATOM      3  H2  TIP3W   1      -0.240   0.927   0.000  1.00  0.00      WAT  H\n'
    printf 'ATOM      4  OH2 TIP3W   2       0.000   0.000  %6.3f  1.00  0.00      WAT  O\n' "$1"
    printf 'ATOM      5  H1  TIP3W   2       0.000   0.000   0.967  1.00  0.00      WAT  H\n'
    printf 'ATOM      6  H2  TIP3W   2       0.000  -0.927   0.250  1.00  0.00      WAT  H\n'
    printf 'END\n'
}
pdb 0.010 > near.pdb
pdb 0.300 > apart.pdb

# script PDB NONBOND LAST: the waters, the nonbonded line, the last command
script() {
    cat <<EOF
loadrtf file=$ex/tip3p.rtf
loadprm file=$ex/tip3p.prm
loadmsf $1 fmt=pdb build
cell type=cubic a=18.6
$2
$3
EOF
}
PME="nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20"
CUT="nonbond type=cutoff nbcutoff=8 swcutoff=7"
RUN="build core integrator=leapfrog timestep=0.001
runmd nstep=10 nprint=1"
NEAR="** atoms 1 and 4 are 0.01 A apart, inside the first interval of the nonbonded tables (below 0.283 A), where the tables hold no pair energy"

# name | pdb | nonbond line | last command | flags | fails (1) or not (0) | text the log holds
cases=(
    "pme|near.pdb|$PME|energy||1|$NEAR"
    "pme-nonbopt|near.pdb|$PME|energy|-nonbopt|1|$NEAR"
    "cutoff|near.pdb|$CUT|energy||1|$NEAR"
    "run|near.pdb|$PME|$RUN||1|** the energy cannot be evaluated at step 0: the run stops"
    "notab|near.pdb|$PME|energy|-notab|0|## Potential: 5.8"
    "apart|apart.pdb|$PME|energy||0|## Potential: "
)
MPIRUN=(timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2)
runs=("tavir_mt -nt 1:$TAVIR_MT -nt 1" "tavir_mt -nt 2:$TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir on 2 processes:${MPIRUN[*]} $TAVIR")
for r in "${runs[@]}"; do
    prog=${r%%:*}
    cmd=${r#*:}
    for c in "${cases[@]}"; do
        IFS='|' read -r tag file nb last flags fails want <<< "${c//$'\n'/\\n}"
        script "$file" "$nb" "$(printf '%b' "$last")" > "$tag.inp"
        rm -f "$tag.log"
        timeout 300 $cmd $flags "$tag.inp" -o "$tag.log" > "$tag.out" 2>&1
        st=$?
        if [ "$fails" = 1 ]; then
            check "$prog: $tag fails with status 2" [ $st -eq 2 ]
            check "$prog: $tag names the pair" has "$tag.log" "$NEAR"
            check "$prog: $tag prints no potential" bash -c "! grep -q 'Potential' $tag.log"
        else
            check "$prog: $tag succeeds" [ $st -eq 0 ]
            # the pair's energy is a huge positive number, not an absurd negative one
            pot=$(sed -n 's/^## Potential: \([^ ]*\) kcal.*/\1/p' "$tag.log")
            check "$prog: $tag gives a large positive potential ($pot)" \
                "$PYTHON" -c "import sys; sys.exit(0 if float('$pot') > 1e4 else 1)"
        fi
        check "$prog: $tag says: $want" has "$tag.log" "$want"
    done
done

finish
