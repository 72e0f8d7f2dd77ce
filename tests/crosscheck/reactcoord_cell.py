#!/usr/bin/python3
"""Reaction coordinates in the periodic cell, against MDAnalysis.

The example water box (examples/, 216 TIP3P waters in an 18.6 A cube, PME)
with two waters moved half out of the cell and every atom then wrapped into
it on its own, so that those waters lie split across a face:

- A table of kinds with groups across the faces (dist of two oxygens on
  opposite x faces, zdist of a split water and a water at the far z face,
  angle and dihe of oxygens at several faces, dist of the mass centres of a
  split water and another water): the reaction coordinate the engine prints
  under `energy`, the restraint of the same kind and groups (its energy
  1/2 k (v - ref)^2), `calc` before any evaluation (the split coordinates as
  loaded) and `trjcalc` on an own-format trajectory of the split frame and
  of the same frame with every atom moved by whole cell vectors: each equals
  the value MDAnalysis gives (centre_of_mass with unwrap, calc_bonds,
  calc_angles, calc_dihedrals and minimize_vectors with the box), 2e-5
  relative.  The unweighted radius of gyration (the reaction coordinate,
  `calc` and `trjcalc`) and the principal axis (`calc` and `trjcalc`) of a
  split water and its neighbour across the face equal those of the pair
  made whole.
- A pull through a face: a zdist steered at constant velocity moves a water
  out of the top face, where the engine wraps it to the bottom; the run goes
  on to its target with the report's value, force and work continuous from
  step to step, and the reported value at the DCD frames equals the minimum
  image MDAnalysis computes from them.

tavir_mt runs with -nt 2.  Exit status: 0 agree, 1 differ, 77 skipped
(program, numpy or MDAnalysis missing).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

SKIP = 77
L = 18.6
PN = 69.47694038014538
REL = 2e-5
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "trajectory"))
import trjfiles  # noqa: E402


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


try:
    import numpy as np
    import MDAnalysis as mda
    from MDAnalysis.lib import distances
except ImportError:
    skip("numpy or MDAnalysis is not installed")

warnings.filterwarnings("ignore")
TAVIR_MT = os.environ.get("TAVIR_MT")
SRC = os.environ.get("TAVIR_SRC", os.path.join(HERE, "..", ".."))
EX = os.path.join(SRC, "examples")
if not TAVIR_MT or not os.access(TAVIR_MT, os.X_OK):
    skip("no program")

FAILS = []
BOX = np.array([L, L, L, 90.0, 90.0, 90.0], dtype=np.float32)
MASS = {"O": 15.9994, "H": 1.008}  # the masses of examples/tip3p.rtf


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else "  " + str(detail)))
    if not ok:
        FAILS.append(what)


def close(a, b):
    return abs(a - b) <= REL * max(1.0, abs(b))


HEAD = """loadrtf file={ex}/tip3p.rtf
loadprm file={ex}/tip3p.prm
loadmsf {pdb} fmt=pdb build
cell type=cubic a=18.6
nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20
"""


def run(w, name, text, expect_ok=True):
    with open(os.path.join(w, name + ".inp"), "w") as f:
        f.write(text)
    p = subprocess.run([TAVIR_MT, "-nt", "2", name + ".inp"], cwd=w, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=600)
    logf = os.path.join(w, name + ".log")
    out = open(logf).read() if os.path.exists(logf) else p.stdout.decode(errors="replace")
    if (p.returncode == 0) != expect_ok:
        print(out[-3000:])
        check("%s: exit status %d" % (name, p.returncode), False)
    return out


def split_box(w):
    """The example box with two waters pushed over a face (x and z) until
    the face passes between their atoms, every atom then wrapped into the
    cell on its own (written as split.pdb); the Universe of it."""
    pdb = os.path.join(EX, "waterbox.pdb")
    u = mda.Universe(pdb)
    x = u.atoms.positions.astype(np.float64)
    ox = u.select_atoms("name OH2")
    o0 = ox.positions.copy()

    def water_at(p):
        return int(np.argmin(np.linalg.norm(o0 - np.array(p), axis=1)))

    for r, axis in ((water_at((7.75, 1.55, -1.55)), 0), (water_at((-1.55, 4.65, 7.75)), 2)):
        a = np.sort(x[3 * r:3 * r + 3, axis])
        x[3 * r:3 * r + 3, axis] += L / 2 - 0.5 * (a[1] + a[2])
    x -= L * np.floor((x + L / 2) / L)
    x = np.round(x, 3)  # as the PDB file gives them
    split = [r + 1 for r in range(len(x) // 3) if np.ptp(x[3 * r:3 * r + 3], axis=0).max() > L / 2]
    check("waters %s lie split across a face" % split, len(split) == 2)
    lines, k = [], 0
    for line in open(pdb):
        if line.startswith(("ATOM", "HETATM")):
            line = line[:30] + "%8.3f%8.3f%8.3f" % tuple(x[k]) + line[54:]
            k += 1
        lines.append(line)
    open(os.path.join(w, "split.pdb"), "w").write("".join(lines))
    u.atoms.positions = x
    u.atoms.masses = [MASS[n[0]] for n in u.atoms.names]
    u.dimensions = BOX
    u.atoms.guess_bonds(vdwradii={"O": 1.52, "H": 1.1})
    return u, x, ox, water_at


def reference(u, groups, kind):
    """MDAnalysis: mass centres of the groups made whole, then the value."""
    c = [u.select_atoms(g).center_of_mass(unwrap=True).astype(np.float64)[None, :] for g in groups]
    if kind in ("dist",):
        return float(distances.calc_bonds(c[0], c[1], box=BOX)[0])
    if kind == "zdist":
        return float(distances.minimize_vectors((c[1] - c[0]).astype(np.float32), BOX)[0][2])
    if kind == "angle":
        return float(distances.calc_angles(c[0], c[1], c[2], box=BOX)[0])
    return float(distances.calc_dihedrals(c[0], c[1], c[2], c[3], box=BOX)[0])


def whole(x):
    """Positions of a group smaller than half the cell made whole: each at
    the minimum image of its offset from the first."""
    d = distances.minimize_vectors((x - x[0]).astype(np.float32), BOX).astype(np.float64)
    return x[0] + d


def spread_reference(u, sel):
    """Unweighted radius of gyration of the group made whole."""
    p = whole(u.select_atoms(sel).positions.astype(np.float64))
    return float(np.sqrt(((p - p.mean(0)) ** 2).sum(1).mean()))


def axis_reference(u, sel):
    """MDAnalysis' principal axis of the smallest moment, of the group made whole."""
    g = u.select_atoms(sel)
    keep = g.positions.copy()
    g.positions = whole(keep.astype(np.float64))
    a = g.principal_axes()[-1].astype(np.float64)
    g.positions = keep
    return a


def mda_sel(sel):
    """The tavir selection ("resid N" or "atomindex i") in MDAnalysis words."""
    return " or ".join("resid %s" % n if w == "resid" else "index %s" % n
                       for w, n in (p.split() for p in sel.split(" or ")))


def table_checks(w, u, x, ox, water_at):
    o = lambda p: "atomindex %d" % ox[water_at(p)].index  # noqa: E731
    res = lambda p: "resid %d" % (water_at(p) + 1)  # noqa: E731
    rows = [
        ("dist", "dist", [o((-7.75, -1.55, 1.55)), o((7.75, -1.55, 1.55))]),
        ("zdist", "zdist", [res((-1.55, 4.65, 7.75)), res((-1.55, 4.65, -7.75))]),
        ("angle", "angle", [o((-7.75, 7.75, 1.55)), o((7.75, 7.75, 1.55)), o((7.75, -7.75, 1.55))]),
        ("dihe", "dihe", [o((-7.75, 7.75, -7.75)), o((7.75, 7.75, -7.75)), o((7.75, -7.75, 7.75)),
                          o((-7.75, -7.75, 1.55))]),
        ("comdist", "dist", [res((7.75, 1.55, -1.55)), res((-7.75, 1.55, -1.55))]),
    ]
    # rgy and the principal axis of two waters, one split, side by side
    # across the x face
    pair = "%s or %s" % (res((7.75, 1.55, -1.55)), res((-7.75, 1.55, -1.55)))
    want = {}
    for name, kind, groups in rows:
        want[name] = reference(u, [mda_sel(g) for g in groups], kind)
        raw = [x[u.select_atoms(mda_sel(g)).indices].mean(0) for g in groups]
        print("%-8s MDAnalysis %.6f (raw first two centres %.2f A apart)" %
              (name, want[name], np.linalg.norm(raw[1] - raw[0])))
    want["rgy"] = spread_reference(u, mda_sel(pair))
    praw = x[u.select_atoms(mda_sel(pair)).indices]
    print("rgy      MDAnalysis %.6f (raw %.6f)" % (want["rgy"], np.sqrt(((praw - praw.mean(0)) ** 2).sum(1).mean())))
    axis = axis_reference(u, mda_sel(pair))
    frames = [(x, list(BOX), 10, 0.01)]
    shifted = x + L * np.random.default_rng(7).integers(-2, 3, size=x.shape)
    frames.append((shifted, list(BOX), 20, 0.02))
    trjfiles.write_kivel_frames(os.path.join(w, "split.trj"), len(x), frames)

    gw = lambda gs: " ".join('group%d="%s"' % (k + 1, g) for k, g in enumerate(gs))  # noqa: E731
    text = HEAD.format(ex=EX, pdb="split.pdb")
    # calc first: no engine has evaluated (and wrapped) the coordinates yet
    for name, kind, groups in rows + [("rgy", "rgy", [pair])]:
        text += "calc %s %s\necho calc %s= $value\n" % (kind, gw(groups), name)
        text += "trjcalc %s %s intrj=split.trj output=%s.dat\n" % (kind, gw(groups), name)
    text += 'calc priaxis group1="%s"\necho calc axis= $xax $yax $zax\n' % pair
    text += 'trjcalc priaxis group1="%s" intrj=split.trj output=axis.dat\n' % pair
    # a reaction coordinate without a restraint kind, printed at every energy
    text += 'reactcoord type=rgy name=crgy group1="%s"\n' % pair
    k, ref = 100.0, {}
    for name, kind, groups in rows:
        angle = kind in ("angle", "dihe")
        ref[name] = round(np.degrees(want[name]) - 20.0 if angle else want[name] - 1.0, 6)
        text += "restrain clear\nrestrain %s %s ref=%.6f k=%g\n" % (kind, gw(groups), ref[name], k)
        text += "reactcoord type=%s name=c%s %s\nenergy\n" % (kind, name, gw(groups))
    out = run(w, "table", text)
    restraint = [float(v) for v in re.findall(r"RestraintEi=\s*(\S+)", out)]
    check("five restraint energies printed", len(restraint) == 5, restraint)
    for i, (name, kind, groups) in enumerate(rows):
        v = want[name]
        angle = kind in ("angle", "dihe")
        printed = re.findall(r"\n c%s= (\S+)" % name, out)
        check("%s: reaction coordinate %s = MDAnalysis %.6f" % (name, printed[-1:], v),
              bool(printed) and close(float(printed[-1]), v), printed)
        # the restraint's value from its energy 1/2 k (v - ref)^2, v - ref > 0
        d = np.sqrt(2.0 * restraint[i] / k) if len(restraint) > i else float("nan")
        vr = (np.radians(ref[name]) if angle else ref[name]) + d
        if kind == "dihe":
            vr = (vr + np.pi) % (2 * np.pi) - np.pi
        check("%s: restraint %.6f (from its energy) = MDAnalysis" % (name, vr), close(vr, v))
        m = re.findall(r"\ncalc %s= (\S+)" % name, out)
        got = float(m[0]) if m else float("nan")
        if angle:
            got = np.radians(got)
        check("%s: calc %.6f = MDAnalysis" % (name, got), close(got, v))
        rows_t = [float(l.split()[1]) for l in open(os.path.join(w, name + ".dat")) if l.strip()]
        check("%s: trjcalc %s, split and moved by cell vectors, = MDAnalysis" % (name, rows_t),
              len(rows_t) == 2 and all(close(t, v) for t in rows_t))

    v = want["rgy"]
    printed = re.findall(r"\n crgy= (\S+)", out)
    check("rgy: reaction coordinate %s = MDAnalysis %.6f" % (printed[-1:], v),
          bool(printed) and close(float(printed[-1]), v), printed)
    m = re.findall(r"\ncalc rgy= (\S+)", out)
    check("rgy: calc %s = MDAnalysis" % m[:1], bool(m) and close(float(m[0]), v))
    rows_t = [float(l.split()[1]) for l in open(os.path.join(w, "rgy.dat")) if l.strip()]
    check("rgy: trjcalc %s, split and moved by cell vectors, = MDAnalysis" % rows_t,
          len(rows_t) == 2 and all(close(t, v) for t in rows_t))
    # the axis up to its sign
    same = lambda a: abs(abs(float(np.dot(a, axis))) - 1.0) < REL  # noqa: E731
    m = re.findall(r"\ncalc axis= (\S+) (\S+) (\S+)", out)
    check("paxis: calc %s = MDAnalysis %s" % (m[:1], axis), bool(m) and same(np.array(m[0], dtype=float)))
    rows_t = [np.array(l.split()[4:7], dtype=float) for l in open(os.path.join(w, "axis.dat")) if l.strip()]
    check("paxis: trjcalc %s, split and moved by cell vectors, = MDAnalysis" % rows_t,
          len(rows_t) == 2 and all(same(a) for a in rows_t))


def pull_checks(w, u, water_at):
    top, below = water_at((1.55, -1.55, 7.75)) + 1, water_at((1.55, -1.55, 4.65)) + 1
    text = HEAD.format(ex=EX, pdb=os.path.join(EX, "waterbox.pdb"))
    text += ("build core integrator=leapfrog timestep=0.001 randseed=2026\natom fric select=all value=5\n"
             "ensemble nvt tcoupling=langevin tref=300\n"
             'reactcoord type=zdist name=up group1="resid %d" group2="resid %d"\n'
             "steer reactcoord=up type=velocity kforce=20 vel=15000 target=7.5 filereport=up.txt fmtreport=text\n"
             "runmd nstep=600 nprint=100 trjfile=up.dcd trjfmt=charmm frqtrj=10 rstfile=up.rst\n" % (below, top))
    out = run(w, "pull", text)
    r = np.array([[float(v) for v in l.split()] for l in open(os.path.join(w, "up.txt"))
                  if l.strip() and not l.startswith("#")])
    step, req, val, work, force = r.T
    check("pull: reached the target 7.5 (%s)" % val[-1:], len(val) > 100 and val[-1] > 7.5 and
          "## SMD reached target pos at step %d" % step[-1] in out)
    # a wrap read as a jump would move the value by a cell length, the
    # force by k times that and the work by dx times that force
    dv, df, dw = (np.abs(np.diff(a)).max() for a in (val, force / PN, work))
    check("pull: the value moves less than 0.1 A a step (%.4f)" % dv, dv < 0.1)
    check("pull: the force changes less than 5 kcal/mol/A a step (%.3f)" % df, df < 5.0)
    check("pull: the work changes less than 1 kcal/mol a step (%.4f)" % dw, dw < 1.0)
    d = mda.Universe(os.path.join(EX, "waterbox.pdb"), os.path.join(w, "up.dcd"))
    t, b = d.select_atoms("resid %d" % top), d.select_atoms("resid %d" % below)
    z, mi = [], {}
    for ts in d.trajectory:
        s = 10 * ts.frame
        z.append(t.positions[0, 2])
        dz = distances.minimize_vectors((t.center_of_mass() - b.center_of_mass())[None, :].astype(np.float32),
                                        BOX)[0][2]
        mi[s] = dz
    check("pull: the pulled water was wrapped through the top face", np.min(np.diff(z)) < -L / 2, z)
    byStep = dict(zip(step.astype(int), val))
    err = max(abs(mi[s] - byStep[s]) for s in mi if s in byStep)
    check("pull: the report's value = MDAnalysis minimum image at %d frames (%.2g)" % (len(mi), err), err < 2e-4)


def main():
    w = tempfile.mkdtemp(prefix="tavir_rccell_")
    u, x, ox, water_at = split_box(w)
    table_checks(w, u, x, ox, water_at)
    pull_checks(w, u, water_at)
    if FAILS:
        print("work folder kept: " + w)
    else:
        shutil.rmtree(w, ignore_errors=True)
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
