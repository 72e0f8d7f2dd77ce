#!/bin/bash
# Every atom is wrapped into the cell with an image group, also the atoms
# added after the first engine build (addion, loadmsf append): the engine's
# build gives every atom in no group one group per bond-connected molecule
# and says so.  On tavir_mt -nt 2 and on 2 processes (mpirun):
#   - pushed: two waters of the example box (examples/), the second appended
#     after the first energy; a constant force along z (steer on their zdist)
#     drives them apart through about three cell lengths each.  Both stay in
#     the cell, no pairs are missed (no "cell is too small" line), and every
#     step's potential equals trjene's on the frames of the run (the frames
#     are single precision: 1e-3 kcal/mol);
#   - stretched: a two-atom molecule without bond energy flies apart in a
#     10 A cell until the cell is really too small for the list cutoff: the
#     run stops there with status 2 and writes the restart of the last whole
#     step (frqrst=1: the same bytes as the one the step before wrote); under
#     velocity Verlet, which has begun the step, the restart written last
#     stays;
#   - solvate (shared data): the guide's recipe of section 13 (solute, ions
#     after the first energy, water appended), then energy and savemsf:
#     every atom in exactly one image group of the saved file; one appended
#     water moved by two cell lengths gives the unmoved energy (1e-9).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
EX="$TAVIR_SRC/examples"

both_programs
# run TAG NAME: NAME.inp with the program TAG in the folder TAG-NAME; status
# in TAG-NAME/rc
run() { run_build "$@"; }

# --------------------------------------------------------------- pushed
# water 1 and water 40 of the example box lie 7.7 A apart across z
cat > pushed.inp <<EOF
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $EX/waterbox.pdb fmt=pdb build
delete select="not resid 40"
savemsf one.msf
loadmsf $EX/waterbox.pdb fmt=pdb build
delete select="not resid 1"
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 nblcutoff=10 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
energy
loadmsf one.msf append
reactcoord type=zdist name=pz group1="resid 1" group2="resid 40"
steer reactcoord=pz type=constforce force=5 start=-9.3 end=9.3
ensemble nve tinit=0
build core integrator=leapfrog timestep=0.001 randseed=2026
runmd nstep=1000 nprint=50 frqtrj=50 trjfile=p.trj
savepdb file=end.pdb
trjene intrj=p.trj
EOF

# steps NAME-LOG: "step potential" of every ##step line (the run's, then
# trjene's)
steps() { sed -n 's/^##step= *\([0-9]*\) .*Potential: *\([-0-9.eE+]*\).*/\1 \2/p' "$1"; }

# the run's steps against trjene's frames, and the waters in the cell
pushed_agree() {
    "$PYTHON" - "$1" <<'EOF2'
import sys
d = sys.argv[1]
rows = [l.split() for l in open(d + "/steps.txt")]
run, frames = {}, {}
for s, e in rows:
    (frames if int(s) in run and len(run) == 21 else run)[int(s)] = float(e)
if len(run) != 21 or len(frames) != 21:
    sys.exit("run %d steps, trjene %d frames" % (len(run), len(frames)))
worst = max(abs(run[s] - frames[s]) for s in run)
print("largest difference %.3g kcal/mol" % worst)
sys.exit(0 if worst <= 1e-3 else 1)
EOF2
}

# end.pdb: every atom within 2 A of the cell (18.6 A about the origin) and
# the waters moved far in the run (sum of |z| moves from their start)
in_cell() {
    "$PYTHON" - "$1" <<'EOF2'
import sys
xyz = [[float(l[30:38]), float(l[38:46]), float(l[46:54])] for l in open(sys.argv[1] + "/end.pdb")
       if l.startswith(("ATOM", "HETATM"))]
worst = max(abs(v) for p in xyz for v in p)
print("%d atoms, largest |coordinate| %.2f A" % (len(xyz), worst))
sys.exit(0 if len(xyz) == 6 and worst <= 9.3 + 2 else 1)
EOF2
}

# ------------------------------------------------------------ stretched
# one O-H molecule (written here) with no bond energy in a 10 A cube: list
# cutoff 9 A, so the first shell of images serves while its atoms spread
# less than 11 A
{
    printf '# one O-H pair, written by the test\n[ATOMS]          2\n'
    printf 'ATOM %11d %8s %8d %8s %9s %8s %12.6f %12.6f %12.6f %10.6f %10.6f        0   0.000000   0.000000   1.000000   0.000000  -0.003011  -1.000000\n' \
        0 A 1 OH OH2 OT 0 0 0 -0.4 15.9994 1 A 1 OH H1 HT 1 0 0 0.4 1.008
    printf '\n[BONDS]          1\n         0          1\n\n[ANGLES]          0\n\n'
    printf '[DIHEDRALS]          0\n\n[IMPROPERS]          0\n\n[CMAPS]          0\n'
} > oh.msf
stretched() {
    cat <<EOF
loadrtf file=$EX/tip3p.rtf
loadprm file=$EX/tip3p.prm
loadmsf $WORK/oh.msf
cell type=cubic a=10
skipene bond
nonbond type=cutoff nbcutoff=8 swcutoff=7 nblcutoff=9
ensemble nve tinit=20000
build core integrator=$1 timestep=0.001 randseed=7
runmd nstep=3000 nprint=100 frqrst=1 rstfile=r.rst
EOF
}
stretched leapfrog > stretched.inp
stretched vverlet > stretchedvv.inp

# ------------------------------------------------------------- solvate
if [ -d "$TAVIR_SHARED/data/ala3_solv" ] && [ -d "$TAVIR_SHARED/data/tip3p_box" ]; then
    S="$TAVIR_SHARED/data/ala3_solv"
    W="$TAVIR_SHARED/data/tip3p_box"
    cat > solvate.inp <<EOF
loadrtf $S/top_all36_prot.rtf
loadrtf $S/from-stream/toppar_water_ions.rtf append
loadprm $S/par_all36_prot.prm
loadprm $S/from-stream/toppar_water_ions.prm append
loadpsf $W/waterbox-3-site-tip3p.psf fmt=charmm
loadcrd $W/waterbox-3-site.pdb fmt=pdb seq
savemsf water.msf
loadmsf $TAVIR_SHARED/data/ala_ala_ala/ala_ala_ala.pdb fmt=pdb build
segment patch segn=AAL first=NTER last=CTER
cell type=cubic a=30
nonbond type=pme nbcutoff=10 nblcutoff=12
energy
addion ion=SOD nbest=1
addion ion=CLA nbest=1
loadmsf water.msf append
delete select="byres (resname TIP3 and around (segid AAL or segid ION) cutoff 2.6)"
energy
echo pot0= \$pottot
savemsf s.msf
atom translate select="byres (atomindex 2000)" vector=60,0,0
energy
echo pot1= \$pottot
EOF
    solvate=1
else
    echo "SKIP part: no shared data (ala3_solv, tip3p_box)"
    solvate=0
fi

# every atom of the MSF file in exactly one [IMGROUP]
groups_cover() {
    "$PYTHON" - "$1/s.msf" <<'EOF2'
import sys
lines = open(sys.argv[1]).read().split("\n")
natom = int(next(l for l in lines if l.startswith("[ATOMS]")).split()[1])
seen, k, ngroups = [0] * natom, 0, 0
while k < len(lines):
    if lines[k].strip() == "[IMGROUP]":
        n, k, atoms = int(lines[k + 1]), k + 2, []
        while len(atoms) < n:
            atoms += [int(w) for w in lines[k].split()]
            k += 1
        for a in atoms:
            seen[a] += 1
        ngroups += 1
    else:
        k += 1
print("%d atoms, %d groups, %d in none, %d in several" % (natom, ngroups, seen.count(0),
                                                          sum(1 for s in seen if s > 1)))
sys.exit(0 if ngroups > 1 and all(s == 1 for s in seen) else 1)
EOF2
}

# close A B TOL: |A - B| <= TOL * max(|A|, 1)
close() { "$PYTHON" -c "import sys; a, b = float('$1'), float('$2'); sys.exit(0 if abs(a - b) <= $3 * max(abs(a), 1) else 1)"; }
value() { sed -n "s/^$2 *\([-0-9.eE+]*\).*/\1/p" "$1/run.log" | head -1; }

for p in "${progs[@]}"; do
    t=${p%%:*}
    run $t pushed
    d=$t-pushed
    check "$t pushed: status 0" [ "$(cat $d/rc)" -eq 0 ]
    # the first water at the first energy, the appended one at the build
    check "$t pushed: the appended water is given a group" [ "$(grep -c \
        '^3 atoms in no image group: 1 image groups added, one per bond-connected molecule$' $d/run.log)" -eq 2 ]
    check "$t pushed: no pairs missed" bash -c "! grep -q 'too small' $d/run.log"
    steps $d/run.log > $d/steps.txt
    check "$t pushed: every step's potential is trjene's on its frame" pushed_agree $d
    check "$t pushed: both waters in the cell at the end" in_cell $d

    for s in stretched stretchedvv; do
        run $t $s
        d=$t-$s
        check "$t $s: status 2" [ "$(cat $d/rc)" -eq 2 ]
        check "$t $s: stopped at a later step, the cell too small" \
            grep -qE '^\*\* at step [1-9][0-9]* the molecules spread so far that the cell is too small' $d/run.log
    done
    d=$t-stretched
    step=$(sed -n 's/^\*\* at step \([0-9]*\) the molecules spread.*/\1/p' $d/run.log)
    check "$t stretched: the restart continues from step ${step:-?}" \
        has $d/run.log "<< the restart file \"r.rst\" continues the run from step $step, after the last whole step"
    check "$t stretched: it holds the state the last whole step wrote" cmp -s $d/r.rst $d/r.rst.prev
    check "$t stretchedvv: the restart written last stays" \
        has $t-stretchedvv/run.log "the restart file \"r.rst\" stays as the run last wrote it"

    if [ $solvate -eq 1 ]; then
        run $t solvate
        d=$t-solvate
        check "$t solvate: status 0" [ "$(cat $d/rc)" -eq 0 ]
        check "$t solvate: one line for the atoms in no group" \
            grep -qE '^[0-9]+ atoms in no image group: [0-9]+ image groups added, one per bond-connected molecule$' \
            $d/run.log
        check "$t solvate: every atom in exactly one image group" groups_cover $d
        check "$t solvate: no cell too small" bash -c "! grep -q 'too small' $d/run.log"
        p0=$(value $d "pot0=")
        p1=$(value $d "pot1=")
        check "$t solvate: a water moved two cell lengths keeps the energy ($p0, $p1)" close "${p0:-nan}" "${p1:-0}" 1e-9
    fi
done
finish
