#!/bin/bash
# RMSD per call: our RMSD restraint (closed-form fit, value and gradient)
# beside MDAnalysis rms.rmsd (QCP, value only) on the same atoms, the heavy
# atoms of the DHFR protein (../shared/data/dhfr_jac_charmm22, derived PSF
# and CRD; the reference is the equilibrated CRD); also the cost of one
# position restraint per residue on the same atoms.
#   usage: bench/rmsd_speed.sh [build dir] [calls]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
calls=${2:-2000}
prog=$build/bench/rmsd_speed
data=$here/../../shared/data/dhfr_jac_charmm22/derived
[ -x "$prog" ] || { echo "build $prog first (cmake --build $build --target rmsd_speed)"; exit 1; }
[ -d "$data" ] || { echo "no shared data at $data"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$data" "$tmp/atoms.txt" "$calls" > "$tmp/mda.txt" 2> "$tmp/py.err" <<'PY' || { cat "$tmp/py.err"; exit 1; }
import sys, time, warnings
warnings.simplefilter("ignore")
import numpy as np
import MDAnalysis as mda
from MDAnalysis.analysis import rms
d, out, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])
u = mda.Universe(d + "/dhfr_jac_cmap.psf", d + "/dhfr_jac.crd")
r = mda.Universe(d + "/dhfr_jac_cmap.psf", d + "/dhfr_jac_equil.crd")
sel = "protein and not name H*"
g, gr = u.select_atoms(sel), r.select_atoms(sel)
x, ref, m = g.positions.astype(np.float64), gr.positions.astype(np.float64), g.masses.astype(np.float64)
with open(out, "w") as f:
    f.write("%d\n" % len(g))
    for i in range(len(g)):
        f.write("%.17g %.17g %.17g %.17g %.17g %.17g %.17g %d\n" % (m[i], *x[i], *ref[i], g[i].resid))
v = rms.rmsd(x, ref, weights=m, center=True, superposition=True)
t0 = time.perf_counter()
for _ in range(calls):
    rms.rmsd(x, ref, weights=m, center=True, superposition=True)
t = (time.perf_counter() - t0) / calls * 1e6
print("%.10f %.3f" % (v, t))
PY
read -r mda_rmsd mda_us < "$tmp/mda.txt"
ours=$("$prog" "$tmp/atoms.txt" "$calls")
echo "$ours"
echo "MDAnalysis rms.rmsd $mda_rmsd"
us=$(echo "$ours" | awk '/value\+gradient/ {print $5}')
echo "RMSD per call, $(head -1 "$tmp/atoms.txt") atoms: ours (value+gradient) $us us, MDAnalysis rms.rmsd (QCP, value) $mda_us us, ratio $(awk -v a="$us" -v b="$mda_us" 'BEGIN{printf "%.2f\n", a/b}')"
