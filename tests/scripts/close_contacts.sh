#!/bin/bash
# Pairs nearer than the nonbonded tables' exact reach (sqrt(22 h) of the
# tables' spacing h in r^2: 1.33 A at the cutoff of 8 A and 100 points per
# A) take the exact form on every path: `energy`, the first step of a run,
# `trjene` of its frame and the first step of `minimize` give the energy of
# -notab, and a minimization of 200 steps moves the atoms apart (the pair
# beyond 0.8 A) without a "**" line (two atoms at one position fail the
# evaluation: run_failures.sh).
#
# Two rigid TIP3P waters of the example's force field (PME 8/7), in contact
# O-O at 0.25 A (the tables' first interval), 0.32 and 0.38 A (where the
# tables gave energies of the wrong sign, -1.4e11 for +6.4e10) and 1.14 A
# (just inside the reach, where they were 12 kcal/mol off) and O-H at 0.349
# A (a minimization pulled those atoms together); and, with
# the shared data, tip3p_box in a truncated octahedron of 36 A whose
# wrapping makes a few overlaps (PME 10/8/12: the tables gave -775 kcal/mol
# on threads and +698,203 on two processes for the exact 4.8e8).  tavir_mt
# on 1 and 2 threads, tavir on 2 processes; the -notab reference on one
# thread.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
ex="$TAVIR_SRC/examples"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"

# pdb KIND D: water 1 at the origin, water 2 turned away from it with its
# oxygen D A above water 1's oxygen (oo) or hydrogen H1 (oh)
pdb() {
    "$PYTHON" - "$1" "$2" <<'EOF2'
import sys
kind, d = sys.argv[1], float(sys.argv[2])
w1 = [("OH2", 0.0, 0.0, 0.0), ("H1", 0.9572, 0.0, 0.0), ("H2", -0.23999, 0.92663, 0.0)]
o = (0.0, 0.0, d) if kind == "oo" else (0.9572, 0.0, d)
sign = -1.0 if kind == "oo" else 1.0  # water 2: mirrored through the z axis (oo), or shifted (oh)
w2 = [(n, o[0] + sign * x, o[1] + sign * y, o[2] + z) for n, x, y, z in w1]
print("CRYST1   18.600   18.600   18.600  90.00  90.00  90.00 P 1           1")
for k, (n, x, y, z) in enumerate(w1 + w2):
    print("ATOM  %5d  %-3s TIP3W%4d    %8.3f%8.3f%8.3f  1.00  0.00      WAT  %s" % (k + 1, n, k // 3 + 1, x, y, z, n[0]))
print("END")
EOF2
}
PME8="nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20"
waters() {  # PDB
    printf 'loadrtf file=%s/tip3p.rtf\nloadprm file=%s/tip3p.prm\nloadmsf %s fmt=pdb build\ncell type=cubic a=18.6\n%s\n' \
        "$ex" "$ex" "$1" "$PME8"
}
octa() { tip3p_system "cell type=octa a=36" "nonbond type=pme nbcutoff=10 swcutoff=8 nblcutoff=12"; }
# the paths, each from the same coordinates (PDB): energy, a run's first
# step and its frame (trjene), then 200 steps of minimization
paths() {
    cat <<EOF2
energy
build core integrator=leapfrog timestep=0.001
runmd nstep=0 nprint=1 trjfile=c.trj frqtrj=1 rstfile=c.rst
trjene intrj=c.trj
loadcrd file=$1 fmt=pdb seq
minimize nstep=200 nprint=200 frqtrj=0
savepdb file=min.pdb
EOF2
}
# the potential of the first 4 energy tables of a log (energy, step 0 of
# the run, the frame, step 0 of the minimization)
pots() { grep -oE 'Potential= +[^ ]+' "$1" | head -4 | awk '{ print $2 }'; }
# agree A B REL ABS: the numbers of files A and B agree within REL x |B| + ABS
agree() {
    "$PYTHON" - "$@" <<'EOF2'
import sys
a, b = ([float(x) for x in open(f).read().split()] for f in sys.argv[1:3])
rel, ab = float(sys.argv[3]), float(sys.argv[4])
sys.exit(0 if len(a) == len(b) == 4 and all(abs(x - y) <= rel * abs(y) + ab for x, y in zip(a, b)) else 1)
EOF2
}
# nearest PDB CUTOFF [A B]: atoms A and B (from 1) of the PDB lie farther
# apart than CUTOFF A; without A and B, the nearest pair of atoms of
# different residues does, by minimum image in the cell of CRYST1 (through
# MDAnalysis, the coordinates taken into its frame of the cell)
nearest() {
    "$PYTHON" - "$@" <<'EOF2'
import sys
import numpy as np
f, cut = sys.argv[1], float(sys.argv[2])
lines = open(f).read().splitlines()
atoms = [l for l in lines if l.startswith("ATOM")]
x = np.array([[float(l[30:38]), float(l[38:46]), float(l[46:54])] for l in atoms])
if len(sys.argv) > 3:
    a, b = int(sys.argv[3]) - 1, int(sys.argv[4]) - 1
    sys.exit(0 if np.linalg.norm(x[a] - x[b]) > cut else 1)
from MDAnalysis.lib.distances import self_capped_distance
from MDAnalysis.lib.mdamath import triclinic_vectors
res = np.array([int(l[22:26]) for l in atoms])
dims = np.array([float(v) for v in next(l for l in lines if l.startswith("CRYST1"))[6:54].split()])
# the program's cell of that shape is symmetric: its lattice vectors are the
# rows of the matrix with the diagonal d and the off-diagonals -0.2 d
d = dims[0] / np.sqrt(1.08)
H = d * (np.eye(3) * 1.2 - 0.2)
y = (x @ np.linalg.inv(H)) @ triclinic_vectors(dims)
pairs, dist = self_capped_distance(y, cut, box=dims)
bad = [r for (i, j), r in zip(pairs, dist) if res[i] != res[j]]
print("pairs of different waters within %g A: %d" % (cut, len(bad)))
sys.exit(0 if not bad else 1)
EOF2
}

cases=("oo 0.25 1 4" "oo 0.32 1 4" "oh 0.349 2 4" "oo 0.38 1 4" "oo 1.14 1 4")
for c in "${cases[@]}"; do
    set -- $c
    pdb "$1" "$2" > "$1$2.pdb"
    { waters "$1$2.pdb"; paths "$1$2.pdb"; } > "$1$2.inp"
    "$TAVIR_MT" -nt 1 -notab "$1$2.inp" -o "ref$1$2.log" > /dev/null 2>&1
    check "-notab $1 $2 A: runs" [ $? -eq 0 ]
    pots "ref$1$2.log" > "ref$1$2.pot"
done
have_octa=0
if [ -f "$T/waterbox-3-site-tip3p.psf" ] && "$PYTHON" -c 'import MDAnalysis' 2> /dev/null; then
    have_octa=1
    { octa; paths "$T/waterbox-3-site.pdb"; } > octa.inp
    "$TAVIR_MT" -nt 1 -notab octa.inp -o refocta.log > /dev/null 2>&1
    check "-notab octahedron: runs" [ $? -eq 0 ]
    pots refocta.log > refocta.pot
    check "-notab octahedron: the wrapped box holds overlaps" \
        "$PYTHON" -c "import sys; sys.exit(0 if float(open('refocta.pot').read().split()[0]) > 1e8 else 1)"
else
    echo "SKIP (octahedron): shared data ($T) or MDAnalysis absent"
fi

MPIRUN=(timeout 300 mpirun --allow-run-as-root --oversubscribe -np 2)
runs=("tavir_mt -nt 1:$TAVIR_MT -nt 1" "tavir_mt -nt 2:$TAVIR_MT -nt 2")
command -v mpirun > /dev/null && runs+=("tavir on 2 processes:${MPIRUN[*]} $TAVIR")
for r in "${runs[@]}"; do
    prog=${r%%:*}
    cmd=${r#*:}
    for c in "${cases[@]}"; do
        set -- $c
        tag="$prog: $1 $2 A"
        rm -f min.pdb
        timeout 300 $cmd "$1$2.inp" -o "$1$2.log" > /dev/null 2>&1
        check "$tag: succeeds" [ $? -eq 0 ]
        pots "$1$2.log" > "$1$2.pot"
        # the pairs beyond the reach come from the tables (within 1e-3
        # kcal/mol here); the tables print 9 digits of the largest
        check "$tag: energy, run, trjene and minimize give the -notab energy ($(head -1 "$1$2.pot"))" \
            agree "$1$2.pot" "ref$1$2.pot" 1e-7 1e-3
        check "$tag: no \"**\" line" bash -c "! grep -q '^\*\*' '$1$2.log'"
        check "$tag: the minimization moves the pair beyond 0.8 A" nearest min.pdb 0.8 "$3" "$4"
    done
    if [ $have_octa = 1 ]; then
        rm -f min.pdb
        timeout 300 $cmd octa.inp -o octa.log > /dev/null 2>&1
        check "$prog: octahedron: succeeds" [ $? -eq 0 ]
        pots octa.log > octa.pot
        # an unminimized box of 855 waters: the tables' error of the pairs
        # beyond the reach is 0.2 kcal/mol
        check "$prog: octahedron: energy, run, trjene and minimize give the -notab energy ($(head -1 octa.pot))" \
            agree octa.pot refocta.pot 1e-9 1.0
        check "$prog: octahedron: no \"**\" line" bash -c "! grep -q '^\*\*' octa.log"
        check "$prog: octahedron: the minimization moves the waters beyond 0.8 A" nearest min.pdb 0.8
    fi
done
finish
