#!/bin/bash
# A group's centre in a periodic cell does not depend on the order of its
# atoms in the system's atom list: the group is made whole along the bonds.
# aa20_vac of the shared data (one 327-atom chain), in the order of its PSF
# and with its first residue moved to the end of the atom list (as an edit
# that appends a residue's atoms leaves it; its first atom then follows an
# atom 32 A away, up to 19.5 A along an axis), in cubic cells of 60, 38 and
# 36 A and truncated octahedra of 44 and 40 A (all but the first too small
# to tell that step's image by the minimum image alone): a distance from
# the chain's centre to the C-alpha of residue 10 reads the same value
#   - in the system (calc, the value variable),
#   - in the engine (energy table, and a steered run of two steps),
#   - in trjcalc on the frames of that run,
# as in the PSF's order without a cell, and no group is said to be beyond
# making whole.  On tavir_mt -nt 2 and on 2 processes (mpirun).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
D="$TAVIR_SHARED/data/aa20_vac"
[ -d "$D" ] || { echo "SKIP: no shared data at $D"; exit 77; }

two_builds

# the atoms of residue 1, which mvatomidx moves behind the rest
n1=$(awk 'NF == 10 && $2 == 1' "$D/step1_pdbreader.crd" | wc -l)
natoms=$(awk '!/^\*/ {print $1; exit}' "$D/step1_pdbreader.crd")

# script ORDER CELL: the coordinate's three readings in the cell TYPE-A
# ("none": no cell)
script() {
    local move="" cell=""
    [ "$1" = moved ] && move="mvatomidx select=\"resid 1\" pos=$((natoms - n1))"
    [ "$2" != none ] && cell="cell type=${2%-*} a=${2#*-}"
    cat <<EOF
loadrtf file=$D/top_all36_prot.rtf
loadprm file=$D/par_all36m_prot.prm
loadpsf file=$D/step1_pdbreader.psf fmt=charmm
loadcrd file=$D/step1_pdbreader.crd fmt=charmm seq
$move
$cell
nonbond type=cutoff nbcutoff=10 swcutoff=8 nblcutoff=12
calc dist group1="segid PROA" group2="resid 10 and name CA"
echo value= \$value
reactcoord type=dist name=pc group1="segid PROA" group2="resid 10 and name CA"
ensemble nve tinit=0
energy
steer reactcoord=pc type=constforce force=2 start=0 end=100
runmd timestep=0.00001 nstep=2 nprint=1 frqtrj=1 trjfile=r.trj
trjcalc dist group1="segid PROA" group2="resid 10 and name CA" intrj=r.trj output=d.txt
EOF
}

# run TAG ORDER CELL: in the folder TAG-ORDER-CELL, status in its rc
run() {
    script "$2" "$3" > "$2-$3.inp"
    run_build "$1" "$2-$3"
}

# agree DIR WANT: the system's value within 1e-9 of WANT, every value the
# engine printed (%g) is WANT printed so, and trjcalc's frames (single
# precision) within 1e-6
agree() {
    "$PYTHON" - "$1" "$2" <<'EOF2'
import re, sys
d, want = sys.argv[1], float(sys.argv[2])
log = open(d + "/run.log").read()
value = float(re.search(r"^value= (\S+)", log, re.M).group(1))
engine = re.findall(r"^ pc= (\S+)$", log, re.M)
frames = [float(l.split()[1]) for l in open(d + "/d.txt") if l.strip() and not l.startswith("#")]
print("system %.10g, engine %s, frames %s, wanted %.10g" % (value, " ".join(engine), frames, want))
ok = abs(value - want) <= 1e-9 * max(abs(want), 1)
ok = ok and len(engine) == 4 and all(e == "%g" % want for e in engine)
ok = ok and len(frames) == 3 and all(abs(f - want) <= 1e-6 * max(abs(want), 1) for f in frames)
sys.exit(0 if ok else 1)
EOF2
}

for p in "${progs[@]}"; do
    t=${p%%:*}
    run $t template none
    want=$(sed -n 's/^value= \(\S*\).*/\1/p' $t-template-none/run.log)
    check "$t template order without a cell: status 0 and a value (${want:-none})" \
        [ "$(cat $t-template-none/rc)" -eq 0 -a -n "$want" ]
    for cell in cubic-60 cubic-38 cubic-36 octa-44 octa-40; do
        for order in template moved; do
            d=$t-$order-$cell
            run $t $order $cell
            check "$d: status 0" [ "$(cat $d/rc)" -eq 0 ]
            check "$d: the value of the chain as built" agree $d "${want:-nan}"
            check "$d: every group made whole" bash -c "! grep -q 'cannot be made whole' $d/run.log"
        done
    done
done
finish
