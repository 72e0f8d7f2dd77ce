#!/bin/bash
# Constant pressure on shared/data/tip3p_box (855 waters in a 30 A cube,
# PME, SHAKE on bonds to hydrogen, the Langevin piston), 20 steps at 2 fs
# with the first three waters fixed, on two threads and on two processes:
#   - every energy-profile row gives Density and Volume of one cell:
#     Density x Volume x 0.602214199 is the total mass of the PSF (the rows
#     read from the layout of the guide, float32: 1e-6); so does every step
#     line, its Density= against its Box Size (their printed digits: 2e-5).
#     The density of the cell before the piston's move was 1e-4 off;
#   - fixed atoms stay where they are while the cell and the other atoms
#     move (the final restart file against the coordinates of the PDB).
source "$TAVIR_SRC/tests/scripts/data/common.bash"
T="$TAVIR_SHARED/data/tip3p_box"
W="$TAVIR_SHARED/data/ala3_solv/from-stream"
[ -d "$T" ] && [ -d "$W" ] || { echo "SKIP: shared data absent ($TAVIR_SHARED/data)"; exit 77; }
both_programs

{ tip3p_system; cat <<EOF2; } > npt.inp
shake bondH
atom fix select="resid 1:3"
build core integrator=leapfrog timestep=0.002 randseed=2026
ensemble npt tref=300 tinit=300 pmass=500 pgamma=20 pref=1 tmass=1000
runmd nstep=20 nprint=5 frqene=1 enefile=run.ene rstfile=run.rst
EOF2
mass=$(psf_masses $T/waterbox-3-site-tip3p.psf | "$PYTHON" -c "import sys; print(repr(sum(float(l) for l in sys.stdin)))")

for p in "${progs[@]}"; do
    tag=${p%%:*}
    run_build "$tag" npt
    d=$tag-npt
    check "$tag: the run ends with status 0" [ "$(cat $d/rc)" = 0 ]
    check "$tag: every profile row, Density and Volume of one cell" "$PYTHON" - $d/run.ene $mass <<'EOF3'
import struct, sys
b = open(sys.argv[1], "rb").read()
assert b[:8] == b"TAVIRENE"
C = struct.unpack_from("i", b, 12)[0]
at, names = 16, []
for k in range(C):
    n = struct.unpack_from("i", b, at)[0]
    names.append(b[at + 4:at + 4 + n].decode())
    at += 4 + n
rows = [struct.unpack_from("%df" % C, b, p) for p in range(at, len(b), 4 * C)]
v, d = names.index("Volume"), names.index("Density")
M = float(sys.argv[2])
off = [abs(r[v] * r[d] * 0.602214199 / M - 1) for r in rows]
print(len(rows), "rows, largest relative difference %.1e" % max(off))
sys.exit(0 if len(rows) == 21 and max(off) < 1e-6 else 1)
EOF3
    check "$tag: every step line, Density of its Box Size" "$PYTHON" - $d/run.log $mass <<'EOF3'
import re, sys
text = open(sys.argv[1]).read()
boxes = [float(a) for a in re.findall(r" Box Size: (\S+) \S+ \S+\n", text)]
dens = [float(x) for x in re.findall(r" Density= (\S+) g/mL\n", text)]
M = float(sys.argv[2])
off = [abs(M / (a ** 3 * 0.602214199) / r - 1) for a, r in zip(boxes, dens)]
print(len(boxes), "step lines, largest relative difference %.1e" % max(off))
sys.exit(0 if len(boxes) == len(dens) == 5 and max(off) < 2e-5 else 1)
EOF3
    check "$tag: fixed atoms stay, the others and the cell move" "$PYTHON" - $d/run.rst $T/waterbox-3-site.pdb <<'EOF3'
import struct, sys
b = open(sys.argv[1], "rb").read()
n = struct.unpack_from("i", b, 16)[0]
a = struct.unpack_from("d", b, 40)[0]
x = struct.unpack_from("%dd" % (3 * n), b, 112)
pdb = [l for l in open(sys.argv[2]) if l.startswith(("ATOM", "HETATM"))]
x0 = [float(l[30 + 8 * c:38 + 8 * c]) for l in pdb for c in range(3)]
fixed = max(abs(x[k] - x0[k]) for k in range(27))
free = min(max(abs(x[3 * i + c] - x0[3 * i + c]) for c in range(3)) for i in range(9, n))
print("cell %.6f A; fixed atoms moved %.1e A, every other atom at least %.1e A" % (a, fixed, free))
sys.exit(0 if fixed < 1e-9 and free > 1e-6 and abs(a - 30) > 1e-4 else 1)
EOF3
done
finish
