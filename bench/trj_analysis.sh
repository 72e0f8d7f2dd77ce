#!/bin/bash
# Trajectory analysis speed: 100 frames of the 48k-atom TIP3P box
# (../shared/data/waterbox_tip3p_scaling/water48k, seeded displacements of
# 0.2 A), written once in the own format for tavir (the Python struct writer
# of tests/trajectory/trjfiles.py) and once as a DCD (MDAnalysis's writer)
# for MDAnalysis.  Two analyses, each beside the same one in MDAnalysis:
#   trjcalc dist of the mass centres of two residues  vs  a loop over
#                                                          u.trajectory
#   trjclacrdf of the oxygens, R 8 A, bins of 0.1 A    vs  InterRDF
# tavir's time is the analysis command's own timer in the log's timing
# report, the median of three runs; MDAnalysis's is the analysis alone (the
# Universe made beforehand), the median of three runs (InterRDF: one run,
# it takes minutes).
#   usage: bench/trj_analysis.sh [build dir] [frames]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
frames=${2:-100}
prog=$build/tavir_mt
data=$here/../../shared/data/waterbox_tip3p_scaling
[ -x "$prog" ] || { echo "build $prog first (cmake --build $build --target tavir_mt)"; exit 1; }
[ -d "$data" ] || { echo "no shared data at $data"; exit 1; }
tmp=$(mktemp -d)
trap '[ -n "$KEEP" ] || rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$prog" "$data" "$tmp" "$frames" "$here/../tests/trajectory" <<'PY'
import os, subprocess, sys, time, warnings
warnings.simplefilter("ignore")
import numpy as np
import MDAnalysis as mda
from MDAnalysis.analysis.rdf import InterRDF
prog, data, tmp, nframes, trjdir = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sys.path.insert(0, trjdir)
import trjfiles

u0 = mda.Universe(data + "/water48k.psf", data + "/water48k_equil.gro")
n = u0.atoms.n_atoms
box = [float(v) for v in u0.dimensions]
rng = np.random.default_rng(48)
x0 = u0.atoms.positions.astype(np.float64)
frames = [(x0 + rng.normal(0.0, 0.2, size=x0.shape)).astype(np.float32) for _ in range(nframes)]
t0 = time.perf_counter()
trjfiles.write_kivel_frames(tmp + "/w.trj", n, [(x, box, 1000 * (f + 1), np.float32(f + 1)) for f, x in enumerate(frames)])
write_own = time.perf_counter() - t0
with mda.Writer(tmp + "/w.dcd", n) as wr:
    for x in frames:
        u0.atoms.positions = x
        u0.dimensions = box
        wr.write(u0.atoms)
lines = ["[BOX] orthorhombic %.8f %.8f %.8f 90 90 90" % tuple(box[:3]), "[ATOMS] %d" % n]
for k, a in enumerate(u0.atoms):
    lines.append("ATOM %d %s %d %s %s %s 0.0 0.0 0.0 %.6f %.6f 0 0.0 1.0 1.0 0.0 0.0 -1.0" %
                 (k, a.segid, a.resid, a.resname, a.name, a.type, a.charge, a.mass))
open(tmp + "/w.msf", "w").write("\n".join(lines) + "\n")

sel1, sel2 = "segid W1 and resid 100", "segid W2 and resid 12000"
load = "loadmsf w.msf\ntrjin file=w.trj\n"
dist = load + 'trjcalc dist group1="%s" group2="%s" output=d.dat\n' % (sel1, sel2)
rdf = load + 'trjclacrdf reference="name OH2" cutoff=8 binsize=0.1 output=g.dat\n'

def run(script, name, timer):
    """tavir's own time of the analysis: its named timer in the log"""
    open(os.path.join(tmp, name + ".inp"), "w").write(script)
    r = subprocess.run([prog, name + ".inp"], cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        sys.exit("tavir failed on " + name)
    for line in open(os.path.join(tmp, name + ".log")):
        w = line.split()
        if len(w) == 5 and w[4] == timer:
            return float(w[0])
    sys.exit("no timer %s in %s.log" % (timer, name))

def median3(script, name, timer):
    return sorted(run(script, name, timer) for _ in range(3))[1]

t_dist = median3(dist, "dist", "trjcalc")
t_rdf = median3(rdf, "rdf", "trjcalcrg")

u = mda.Universe(data + "/water48k.psf", tmp + "/w.dcd")
a, b = u.select_atoms(sel1), u.select_atoms(sel2)
assert a.n_atoms == 3 and b.n_atoms == 3
def mda_dist():
    out = []
    for ts in u.trajectory:
        out.append(np.linalg.norm(a.center_of_mass() - b.center_of_mass()))
    return out
def timed(f, runs=3):
    ts = []
    for _ in range(runs):
        t0 = time.perf_counter()
        v = f()
        ts.append(time.perf_counter() - t0)
    return sorted(ts)[runs // 2], v
m_dist, d_mda = timed(mda_dist)
ox = u.select_atoms("name OH2")
def mda_rdf():
    r = InterRDF(ox, ox, nbins=80, range=(0.0, 8.0), exclusion_block=(1, 1))
    r.run()
    return r.results.rdf
m_rdf, _ = timed(mda_rdf, 1)

d_ours = [float(l.split()[1]) for l in open(tmp + "/d.dat")]
agree = max(abs(p - q) for p, q in zip(d_ours, d_mda))
print("%d atoms (%d oxygens), %d frames; own-format file written in %.2f s" % (n, ox.n_atoms, nframes, write_own))
print("dist of two residue mass centres: largest difference from MDAnalysis %.1e A" % agree)
print("trjcalc dist:  tavir %.3f s, MDAnalysis loop %.3f s, ratio %.2f (MDAnalysis / tavir)" % (t_dist, m_dist, m_dist / t_dist))
print("trjclacrdf R 8 A: tavir %.3f s, MDAnalysis InterRDF %.3f s, ratio %.2f (MDAnalysis / tavir)" % (t_rdf, m_rdf, m_rdf / t_rdf))
PY
