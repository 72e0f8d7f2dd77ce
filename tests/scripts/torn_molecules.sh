#!/bin/bash
# Molecules split across the faces of the cell (every atom wrapped on its
# own, as other tools write coordinates) are made whole along their bonds
# when the engine is built or takes coordinates from the system, with one
# "*" line counting the atoms moved; a bond that no image makes shorter than
# half the cell is refused, naming it.  tip3p_box of the shared data (855
# TIP3P, cubic 30 A, PME with the reference's settings), on tavir_mt -nt 2
# and on 2 processes (mpirun):
#   - whole: the file's box, the reference energy (1e-5 relative, as the
#     cross-checks of PME);
#   - shifted: every atom moved by 20 A along each axis (64 grid points) and
#     wrapped into [0, 30) on its own: the whole box's energy (1e-9), and the
#     count of atoms moved is that of the hydrogens the wrap put across a
#     face from their oxygen;
#   - hydrogen: one hydrogen moved by a cell length: the same, 1 atom moved;
#   - reloaded: the shifted file read into an engine built on the whole box
#     (loadcrd), the same energy;
#   - refused: a hydrogen moved 14 A along x and y: status 2 and the bond,
#     its length and the cell named; no energy.
source "$TAVIR_SRC/tests/scripts/data/common.bash"
W="$TAVIR_SHARED/data/tip3p_box"
S="$TAVIR_SHARED/data/ala3_solv"
[ -d "$W" ] && [ -d "$S" ] || { echo "SKIP: no shared data (tip3p_box, ala3_solv)"; exit 77; }

two_builds

# the shifted and wrapped file, and the number of hydrogens it puts across
# a face from their oxygen (more than half the cell away along an axis)
moved=$("$PYTHON" - "$W/waterbox-3-site.pdb" shifted.pdb <<'EOF2'
import sys
out, xyz = [], []
for l in open(sys.argv[1]):
    if l.startswith(("ATOM", "HETATM")):
        p = [(float(l[30 + 8 * k:38 + 8 * k]) + 20.0) % 30.0 for k in range(3)]
        xyz.append(p)
        l = l[:30] + "%8.3f%8.3f%8.3f" % tuple(p) + l[54:]
    out.append(l)
open(sys.argv[2], "w").write("".join(out))
print(sum(1 for w in range(0, len(xyz), 3) for h in (1, 2)
          if any(abs(xyz[w + h][k] - xyz[w][k]) > 15 for k in range(3))))
EOF2
)
echo "hydrogens across a face in shifted.pdb: $moved"

# system_lines FILE: the system and the reference's PME settings, coordinates FILE
system_lines() {
    cat <<EOF
loadrtf file=$S/from-stream/toppar_water_ions.rtf
loadprm file=$S/from-stream/toppar_water_ions.prm
loadpsf file=$W/waterbox-3-site-tip3p.psf fmt=charmm
loadcrd file=$1 fmt=pdb seq
cell type=cubic a=30
nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=96 fty=96 ftz=96
EOF
}
{ system_lines "$W/waterbox-3-site.pdb"; printf 'energy\necho pot= $pottot\n'; } > whole.inp
{ system_lines "$WORK/shifted.pdb"; printf 'energy\necho pot= $pottot\n'; } > shifted.inp
{ system_lines "$W/waterbox-3-site.pdb"; printf 'atom translate select="atomindex 1" vector=30,0,0\nenergy\necho pot= $pottot\n'; } \
    > hydrogen.inp
{ system_lines "$W/waterbox-3-site.pdb"; printf 'energy\nloadcrd file=%s fmt=pdb seq\nenergy\necho pot= $pottot\n' \
    "$WORK/shifted.pdb"; } > reloaded.inp
{ system_lines "$W/waterbox-3-site.pdb"; printf 'atom translate select="atomindex 1" vector=14,14,0\nenergy\necho pot= $pottot\n'; } \
    > refused.inp

want=$("$PYTHON" -c "import json; print(next(r for r in json.load(open('$W/reference-energies.json'))['references']
                                             if r['id'] == 'pme')['energies']['total'])")

# close A B TOL: |A - B| <= TOL max(|A|, 1)
close() { "$PYTHON" -c "import sys; a, b = float('$1'), float('$2'); sys.exit(0 if abs(a - b) <= $3 * max(abs(a), 1) else 1)"; }
pot() { sed -n 's/^pot= *\([-0-9.eE+]*\).*/\1/p' "$1/run.log" | tail -1; }
# the "*" line of the atoms moved: "N M" (atoms, molecules)
made_whole() {
    sed -n 's/^\* \([0-9]*\) atoms of \([0-9]*\) molecules split across the faces of the cell moved by cell vectors: the molecules made whole along their bonds$/\1 \2/p' "$1/run.log"
}

for p in "${progs[@]}"; do
    t=${p%%:*}
    for c in whole shifted hydrogen reloaded refused; do run_build $t $c; done
    d=$t-whole
    p0=$(pot $d)
    check "$d: status 0, the reference energy ($p0, $want)" close "${p0:-nan}" "$want" 1e-5
    check "$d: nothing to make whole" bash -c "[ -z \"$(made_whole $d)\" ]"
    for c in shifted hydrogen reloaded; do
        d=$t-$c
        check "$d: status 0" [ "$(cat $d/rc)" -eq 0 ]
        check "$d: the whole box's energy ($(pot $d), $p0)" close "$(pot $d)" "${p0:-0}" 1e-9
    done
    check "$t-shifted: one line, $moved atoms moved" [ "$(made_whole $t-shifted | cut -d' ' -f1)" = "$moved" ]
    check "$t-hydrogen: one line, 1 atom of 1 molecule moved" [ "$(made_whole $t-hydrogen)" = "1 1" ]
    check "$t-reloaded: the file read into the engine is made whole" [ "$(made_whole $t-reloaded | cut -d' ' -f1)" = "$moved" ]
    d=$t-refused
    check "$d: status 2" [ "$(cat $d/rc)" -eq 2 ]
    check "$d: the bond, its length and the cell named" grep -qE \
        '^\*\* the bond of atoms 0 \(WATBOX +1 TIP3 OH2\) and 1 \(WATBOX +1 TIP3 H1\) is [0-9.]+ A long at its nearest image in the Cubic cell 30 x 30 x 30 A' \
        $d/run.log
    check "$d: no energy" bash -c "[ -z \"$(pot $d)\" ]"
done
finish
