#!/bin/bash
# The restart road after a constant-pressure stage is bit for bit.  Four
# stages: 4 steps at constant volume (Langevin), an NPT stage of L steps
# (Langevin piston), then constant volume again, straight on against k steps
# of it, a setup file and the rest continued by the restart road
# (tavir h.mds h.rst -nstepmore 3).  The straight run writes a restart file
# after the step the split run stops at (frqrst is that step), as exact
# continuation asks.  The final restart files are the same bytes on two
# threads and on two processes.
#
# The piston moves the cell through its shape matrix; the state file keeps
# the cell's lengths and angles.  A cubic cell of length a was rebuilt with
# the shape (a + a + a) / 3, which is not always a (3.6e-15 off for the a
# that tip3p_box reaches after 7 NPT steps), and a truncated octahedron's
# shape, volume and angles came back from its length by another road than
# the piston's.  Table: tip3p_box (855 waters) in its 30 A cube with PME
# 10/8/12, kappa 0.34, a 32^3 grid and order 6 (NPT stages of 3, 7 and 20
# steps, splits 1 and 4 steps after them), and the example water box in a
# truncated octahedron of 24 A (NPT stages of 7 and 8 steps).  Which
# lengths show a difference depends on the rounding of the cell reached;
# these did on two threads before the cell was rebuilt as its state file
# gives it.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
EX="$TAVIR_SRC/examples"
[ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
M=(mpirun --allow-run-as-root --oversubscribe)

system() {  # $1 tip3p (cubic 30) or octa (the example box in an octahedron)
    if [ "$1" = tip3p ]; then
        tip3p_system "" "nonbond type=pme nbcutoff=10 swcutoff=8 nblcutoff=12 kappa=0.34 ftx=32 fty=32 ftz=32 bsorder=6"
    else
        cat <<EOF2
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
cell type=octa a=24
nonbond type=pme nbcutoff=8 swcutoff=7 nblcutoff=9.5 kappa=0.39 bsorder=6 ftx=24 fty=24 ftz=24
EOF2
    fi
}

stages() {  # $1 system, $2 NPT steps
    system "$1"
    cat <<EOF2
lngfric beta=5 select=all
ensemble nvt tcoupling=langevin tref=300
build core integrator=leapfrog timestep=0.001 randseed=2026
runmd nstep=3 nprint=100
ensemble npt tcoupling=langevin tref=300 pmass=500
runmd nstepmore=$2 nprint=1
ensemble nvt tcoupling=langevin tref=300
EOF2
}

# system, NPT steps, constant-volume steps before the split
cases=("tip3p 3 1" "tip3p 7 4" "tip3p 20 4" "octa 7 2" "octa 8 2")
progs=("$TAVIR_MT")
command -v mpirun > /dev/null && progs+=("$TAVIR") || echo "mpirun is not installed: tavir on two processes is skipped"
for prog in "${progs[@]}"; do
    name=$(basename "$prog")
    if [ "$prog" = "$TAVIR_MT" ]; then run=(timeout 300 "$TAVIR_MT" -nt 2); else run=(timeout 300 "${M[@]}" -np 2 "$TAVIR"); fi
    for c in "${cases[@]}"; do
        set -- $c
        sys=$1 npt=$2 k=$3
        split=$((4 + npt + k - 1))  # the last step of the split run
        tag="$name $sys, NPT $npt steps, split $k after"
        rm -rf ./* && mkdir road
        { stages $sys $npt; echo "runmd nstepmore=$((k + 3)) nprint=100 frqrst=$split rstfile=s.rst"; } > s.inp
        { stages $sys $npt; echo "runmd nstepmore=$k nprint=100 frqrst=$split rstfile=h.rst"
          echo "savesetup h.mds"; } > h.inp
        "${run[@]}" s.inp > s.txt 2>&1
        check "$tag: straight run" [ $? -eq 0 ]
        "${run[@]}" h.inp > h.txt 2>&1
        check "$tag: split run and its setup file" [ $? -eq 0 ]
        check "$tag: the piston moved the cell" bash -c "grep -q 'Volume=' h.log"
        (cd road && "${run[@]}" ../h.mds ../h.rst -nstepmore 3 -o r.log > r.txt 2>&1)
        check "$tag: the restart road runs steps $((split + 1)) to $((split + 3))" \
            has road/r.log "from step $((split + 1)) to step $((split + 3))"
        check "$tag: it ends where the straight run ends" cmp -s s.rst road/h.rst
    done
done
finish
