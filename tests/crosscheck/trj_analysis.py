#!/usr/bin/python3
"""Trajectory analyses against MDAnalysis, numpy and brute force.

Inputs are own-format files written here with the Python struct writer of
tests/trajectory/trjfiles.py (built from the documented layout, not from
tavir's code), from coordinates MDAnalysis reads in ../shared/data or from
seeded displacements:

- adk (adk_dims.dcd, 98 frames, no cell): every frame's coordinates after
  trjreadnextframe (savecrd) equal MDAnalysis's within 1e-5 A; trjcalc dist,
  angle and dihe of residue mass centres (center_of_mass, calc_angles,
  calc_dihedrals), position, rgy (unweighted, numpy) and rmsd (mass-weighted
  fit on CA to adk_open.crd as REF1, align.rotation_matrix with masses)
  within 1e-5 A / 1e-6 rad on every frame; trjout cuts byte-equal to the
  chosen frames.
- tip125_triclinic (10 frames): coordinates after loadcrd fmt=trj time=t
  of every frame equal MDAnalysis's within 1e-5 A.
- tip3p_box, 10 frames of seeded displacements in the 30 A cell: the RDF of
  the oxygens equals a numpy replay of the binning on MDAnalysis
  minimum-image distances (2e-5 relative per row) and the histogram rebuilt
  from InterRDF counts at b/100 on the in-memory Universe (0.5 % where
  g > 0.2); a centergroup rewrite with trjfmt=charmm, read by MDAnalysis,
  holds the chosen frames, the group's mass centre at the origin modulo the
  cell, every water whole and the centres of their bounding boxes within
  one cell, each water moved by whole cell vectors from the recentred input;
  11 frames of a 1 fs run every 20 steps, cut to DCD and recentred into DCD
  without frqtrj or timestep, read by MDAnalysis: every frame at its own
  time (dt 0.02 ps), the cut with its coordinates bit for bit;
  trjsearchnears lines and association times (those still open at the end
  counted to the last frame) equal a Python replay on
  minimum-image distances (one centre and three); trjclustersearch on 12
  waters equals a brute-force replay with itertools.combinations; calc volt
  at random points of the first frame equals the numpy sum of 332.0716 q/r
  over the charges and their images within 10 A.
- adk with its force field: trjene's bonded terms of frames 0 and 97 equal
  vacuum-dcd-frame0/97 of reference-energies.json (1e-6 relative, Cmap
  1e-3), and every frame's potential equals `energy` after loadcrd fmt=trj
  of that frame.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import itertools
import os
import sys
import tempfile
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "trajectory"))
import topomodel as tm  # noqa: E402
import trjfiles  # noqa: E402

NOCELL = [-1.0, -1.0, -1.0, 90.0, 90.0, 90.0]
LENGTH_TOL = 1e-5   # A: float32 coordinates, 5 decimals of a CRD file
ANGLE_TOL = 1e-6    # rad


def near(a, b, tol):
    import numpy as np
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and float(np.max(np.abs(a - b))) <= tol


def table(path):
    """Rows of a result file: the numbers of each line before '#'."""
    rows = []
    for line in open(path):
        w = line.split("#")[0].split()
        if w:
            rows.append([float(v) for v in w])
    return rows


def crd_coordinates(path):
    import numpy as np
    import parmed
    return np.array(parmed.charmm.CharmmCrdFile(path).coordinates).reshape(-1, 3)


def msf_text(u, box=None):
    """The own system file of an MDAnalysis Universe, bonds included."""
    out = []
    if box is not None:
        out.append("[BOX] orthorhombic %.8f %.8f %.8f 90 90 90" % tuple(box))
    out.append("[ATOMS] %d" % u.atoms.n_atoms)
    for k, a in enumerate(u.atoms):
        out.append("ATOM %d %s %d %s %s %s 0.0 0.0 0.0 %.6f %.6f 0 0.0 1.0 1.0 0.0 0.0 -1.0" %
                   (k, a.segid or "A", a.resid, a.resname, a.name, a.type, a.charge, a.mass))
    bonds = [(b.atoms[0].index, b.atoms[1].index) for b in u.bonds]
    out.append("[BONDS] %d" % len(bonds))
    out += ["%d %d" % b for b in bonds]
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------- adk

def check_adk(check, prog, data, w):
    import numpy as np
    import MDAnalysis as mda
    from MDAnalysis.analysis import align
    from MDAnalysis.lib.distances import calc_angles, calc_dihedrals
    d = os.path.join(data, "adk")
    trj, ref = os.path.join(w, "adk.trj"), os.path.join(w, "adk.ref")
    if not check("adk: DCD converted", trjfiles.dcd_to_kivel(os.path.join(d, "adk_dims.dcd"), trj, ref) == 0):
        return
    u = mda.Universe(os.path.join(d, "adk.psf"), os.path.join(d, "adk_dims.dcd"))
    nf = u.trajectory.n_frames
    groups = {"a": "resid 10", "b": "resid 50", "c": "resid 150", "e": "resid 200", "p": "resid 20:30"}
    script = ("loadrtf file=%s/top_all27_prot_na.rtf\nloadprm file=%s/par_all27_prot_na.prm\n"
              "loadpsf file=%s/adk.psf fmt=charmm\nloadcrd %s/adk_open.crd fmt=chm copy2ref1\n"
              "trjin file=adk.trj\n" % (d, d, d, d))
    sel = lambda *ks: " ".join('group%d="%s"' % (i + 1, groups[k]) for i, k in enumerate(ks))  # noqa: E731
    script += "trjcalc dist %s output=dist.dat\n" % sel("a", "c")
    script += "trjcalc angle %s output=angle.dat\n" % sel("a", "b", "c")
    script += "trjcalc dihe %s output=dihe.dat\n" % sel("a", "b", "c", "e")
    script += "trjcalc position %s output=pos.dat\n" % sel("p")
    script += 'trjcalc rgy group1="name CA" output=rgy.dat\n'
    script += 'trjcalc rmsd group1="name CA" output=rmsd.dat\n'
    script += "trjout file=cut.trj timestart=10 timeend=40 timestride=5\n"
    for k in range(nf):
        script += "trjreadnextframe\nsavecrd file=f%03d.crd fmt=chm\n" % k
    # every frame's energy, and each frame's energy after loading it by its time
    script += "energy\ntrjene intrj=adk.trj\n"
    for ts in u.trajectory:
        script += "loadcrd adk.trj fmt=trj time=%.9g\nenergy\necho E $pottot\n" % ts.time
    ok, log = tm.run_tavir(prog, script, w, "adk")
    if not check("adk: tavir runs the analyses", ok):
        return
    ag = {k: u.select_atoms(v) for k, v in groups.items()}
    ca = u.select_atoms("name CA")
    uref = mda.Universe(os.path.join(d, "adk.psf"), os.path.join(d, "adk_open.crd"))
    rca = uref.select_atoms("name CA")
    rpos = rca.positions.astype(np.float64)
    rcom = np.average(rpos, axis=0, weights=rca.masses)
    want = {"dist": [], "angle": [], "dihe": [], "pos": [], "rgy": [], "rmsd": [], "time": []}
    bad_xyz = []
    for k, ts in enumerate(u.trajectory):
        c = {key: a.center_of_mass().astype(np.float64) for key, a in ag.items()}
        want["time"].append(ts.time)
        want["dist"].append(np.linalg.norm(c["c"] - c["a"]))
        want["angle"].append(float(calc_angles(c["a"], c["b"], c["c"])))
        want["dihe"].append(float(calc_dihedrals(c["a"], c["b"], c["c"], c["e"])))
        want["pos"].append(c["p"])
        x = ca.positions.astype(np.float64)
        want["rgy"].append(np.sqrt(np.mean(np.sum((x - x.mean(axis=0)) ** 2, axis=1))))
        xcom = np.average(x, axis=0, weights=ca.masses)
        _, rmsd = align.rotation_matrix(x - xcom, rpos - rcom, weights=ca.masses)
        want["rmsd"].append(rmsd)
        got = crd_coordinates(os.path.join(w, "f%03d.crd" % k))
        if not near(got, ts.positions, LENGTH_TOL):
            bad_xyz.append(k)
    check("adk: %d frames, every coordinate after trjreadnextframe" % nf, not bad_xyz, bad_xyz[:5])
    for name, tol in (("dist", LENGTH_TOL), ("angle", ANGLE_TOL), ("dihe", ANGLE_TOL), ("rgy", LENGTH_TOL),
                      ("rmsd", LENGTH_TOL)):
        rows = table(os.path.join(w, name + ".dat"))
        got = [r[1] for r in rows]
        times = [r[0] for r in rows]
        diff = max(abs(a - b) for a, b in zip(got, want[name])) if len(rows) == nf else -1.0
        check("adk: trjcalc %s on %d frames (largest difference %.2g)" % (name, len(rows), diff),
              len(rows) == nf and near(got, want[name], tol) and near(times, want["time"], 6e-4))
    rows = table(os.path.join(w, "pos.dat"))
    check("adk: trjcalc position", len(rows) == nf and near([r[1:4] for r in rows], want["pos"], LENGTH_TOL))
    check_adk_energies(check, d, log, nf)
    # cuts: frames at 10, 15, ..., 40 ps, byte for byte
    raw = open(trj, "rb").read()
    n = u.atoms.n_atoms
    size = 12 * n + 52
    times = [float(np.float32(t)) for t in want["time"]]
    chosen = [k for k, t in enumerate(times) if 10 - 1e-5 < t < 40 + 1e-5 and
              min(t % 5.0, 5.0 - t % 5.0) < 1e-5]
    expect = raw[:64] + b"".join(raw[64 + k * size:64 + (k + 1) * size] for k in chosen)
    check("adk: trjout cut of %d frames byte-equal" % len(chosen),
          len(chosen) == 7 and open(os.path.join(w, "cut.trj"), "rb").read() == expect)


def energy_tables(log):
    """trjene's frames: (step, potential, {term: value}) from the log."""
    import re
    out = []
    lines = log.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"##step= (-?\d+) time= \S+ ps Potential: (\S+) kcal/mol", line)
        if not m:
            continue
        terms = {}
        for t in lines[i + 1:i + 12]:
            if t.startswith("##step=") or t.startswith("Total "):
                break
            for name, v in re.findall(r"(\w+)\s*=\s*([-+0-9.eE]+)", t):
                terms[name] = float(v)
        out.append((int(m.group(1)), float(m.group(2)), terms))
    return out


def check_adk_energies(check, d, log, nf):
    import json
    ref = {r["id"]: r["energies"] for r in json.load(open(os.path.join(d, "reference-energies.json")))["references"]}
    tables = energy_tables(log)
    if not check("adk: trjene evaluates %d frames" % len(tables), len(tables) == nf):
        return
    names = (("Bond", "bond"), ("Angle", "angle"), ("Urey", "urey_bradley"), ("Dihedral", "dihedral"),
             ("ImprDihe", "improper"))
    for k, rid in ((0, "vacuum-dcd-frame0"), (nf - 1, "vacuum-dcd-frame97")):
        got, want = tables[k][2], ref[rid]
        worst = max(abs(got.get(a, float("nan")) - want[b]) / abs(want[b]) for a, b in names)
        cm = abs(got.get("Cmap", 0.0) - want["cmap"])
        check("adk: trjene frame %d bonded terms equal %s (largest relative %.2g)" % (k, rid, worst),
              worst <= 1e-6 and cm <= 1e-3)
    after = [float(line.split()[1]) for line in log.splitlines() if line.startswith("E ")]
    diffs = [abs(a - t[1]) / max(abs(a), 1.0) for a, t in zip(after, tables)]
    check("adk: every trjene potential equals energy after loadcrd fmt=trj of its frame",
          len(after) == nf and max(diffs) <= 1e-7, max(diffs) if diffs else None)


# ------------------------------------------------------------------- tip125

def check_tip125(check, prog, data, w):
    import MDAnalysis as mda
    d = os.path.join(data, "tip125_triclinic")
    trj, ref = os.path.join(w, "tip.trj"), os.path.join(w, "tip.ref")
    dcd = os.path.join(d, "tip125_tric_C36.dcd")
    if not check("tip125: DCD converted", trjfiles.dcd_to_kivel(dcd, trj, ref) == 0):
        return
    u = mda.Universe(os.path.join(d, "tip125_tric_C36.psf"), dcd)
    open(os.path.join(w, "tip.msf"), "w").write(msf_text(u))
    script = "loadmsf tip.msf\n"
    times = [ts.time for ts in u.trajectory]
    for k, t in enumerate(times):
        script += "loadcrd tip.trj fmt=trj time=%.9g\nsavecrd file=t%02d.crd fmt=chm\n" % (t, k)
    ok, _ = tm.run_tavir(prog, script, w, "tip125")
    if not check("tip125: tavir loads every frame by its time", ok):
        return
    bad = [k for k, ts in enumerate(u.trajectory)
           if not near(crd_coordinates(os.path.join(w, "t%02d.crd" % k)), ts.positions, LENGTH_TOL)]
    check("tip125: %d frames, every coordinate of loadcrd fmt=trj" % len(times), not bad, bad)


# ---------------------------------------------------------------- tip3p box

BOX = 30.0
RDF_R, RDF_B, RDF_S = 12.0, 0.1, 0.001


def water_frames(u, nframes):
    """Seeded displacements of the PDB coordinates: (n, 3) arrays, float32."""
    import numpy as np
    rng = np.random.default_rng(20)
    x0 = u.atoms.positions.astype(np.float64)
    frames = []
    for f in range(nframes):
        x = x0 + rng.normal(0.0, 0.4, size=x0.shape)
        frames.append(x.astype(np.float32))
    return frames


def rdf_replay(oxy_frames):
    """The binning of the distribution on MDAnalysis minimum-image distances."""
    import numpy as np
    from MDAnalysis.lib.distances import distance_array
    K = int((1.0 / RDF_B) * RDF_R)
    h = np.zeros(K + 1)
    box = np.array([BOX, BOX, BOX, 90, 90, 90], dtype=np.float32)
    for x in oxy_frames:
        d = distance_array(x, x, box=box).ravel()
        d = d[(d >= RDF_S) & (d < RDF_R)]
        k = (d * (1.0 / RDF_B)).astype(int)
        f = (d - k * RDF_B) / RDF_B
        np.add.at(h, k, 1.0 - f)
        np.add.at(h, k + 1, f)
    return normalise(h, K)


def normalise(h, K):
    import numpy as np
    S = h[:K].sum()
    v = np.array([1.0] + [12.566370614359172 * RDF_B ** 3 * k * k for k in range(1, K)])
    return (h[:K] / S) * (4.1887902047863905 * RDF_R ** 3) / v


def rdf_from_interrdf(u):
    """Our histogram rebuilt from InterRDF's counts in bins of b/100: each
    fine bin's count sits at its centre and is shared between our edges."""
    import numpy as np
    from MDAnalysis.analysis.rdf import InterRDF
    ox = u.select_atoms("name OH2")
    nfine = int(round(RDF_R / (RDF_B / 100.0)))
    r = InterRDF(ox, ox, nbins=nfine, range=(0.0, RDF_R), exclusion_block=(1, 1))
    r.run()
    K = int((1.0 / RDF_B) * RDF_R)
    h = np.zeros(K + 1)
    centres = r.results.bins
    k = (centres * (1.0 / RDF_B)).astype(int)
    f = (centres - k * RDF_B) / RDF_B
    np.add.at(h, k, r.results.count * (1.0 - f))
    np.add.at(h, k + 1, r.results.count * f)
    return normalise(h, K)


def min_image(d):
    import numpy as np
    return d - BOX * np.round(d / BOX)


def near_replay(centres, targets, times, cutoffd, cutoffa, cutoffr):
    """Frame lines (without the image index) and summary of trjsearchnears."""
    import numpy as np
    batch = len(centres) > 1
    state = {c: {"cur": [], "done": []} for c, _ in centres}
    lines = []
    for f, t in enumerate(times):
        for cid, cx in centres:
            near = []
            for tid, tx in targets:
                d = np.linalg.norm(min_image(cx[f] - tx[f]))
                if d * d < cutoffd * cutoffd:
                    near.append((tid, d))
            nr = sum(1 for _, d in near if d * d < cutoffr * cutoffr)
            head = ("%d " % cid if batch else "") + "%.3f %d %d " % (t, nr, len(near))
            lines.append(head + "".join(" %d %.2f" % (r, d) for r, d in near))
            st = state[cid]
            ids = [r for r, _ in near]
            keep = []
            for r, s in st["cur"]:
                (keep.append((r, s)) if r in ids else st["done"].append((r, s, t)))
            st["cur"] = keep
            for r, d in near:
                if r not in [c for c, _ in st["cur"]] and d * d < cutoffa * cutoffa:
                    st["cur"].append((r, t))
    return lines, state


def strip_images(text, batch):
    """The frame lines of tavir's output without the image index."""
    out = []
    for line in text.splitlines():
        w = line.split()
        if not w or not w[0][0].isdigit() or (batch and "." not in w[1]) or (not batch and "." not in w[0]):
            continue
        n0 = 4 if batch else 3
        head = " ".join(w[:n0]) + " "
        rest = w[n0:]
        out.append(head + "".join(" %s %s" % (rest[i], rest[i + 1]) for i in range(0, len(rest), 3)))
    return out


def cluster_replay(points_of_frame, G, R, N, labels):
    """Greedy compact clusters with every choice tried by itertools, any group
    a seed; each cluster's groups named by their labels, in the groups'
    order."""
    import numpy as np
    lines = []
    shifts = [np.array([i, j, k]) * BOX for i in (-1, 0, 1) for j in (-1, 0, 1) for k in (-1, 0, 1)
              if (i, j, k) != (0, 0, 0)]
    for f, real in enumerate(points_of_frame):
        pts = [p for p in real] + [p + s for s in shifts for p in real]
        P = np.array(pts)
        contacts = [[e for e in range(len(pts)) if e != j and np.sum((P[j] - P[e]) ** 2) <= R * R]
                    for j in range(G)]

        def msr(ids):
            q = P[list(ids)]
            return float(np.mean(np.sum((q - q.mean(axis=0)) ** 2, axis=1)))
        used, excluded, taken = set(), set(), []
        for _ in range(G):
            best, bseed, bmembers = 100000.0, -1, None
            for s in range(G):
                if s in used or s in excluded or len(contacts[s]) < N - 1:
                    continue
                cand = [e for e in contacts[s] if e % G not in used]
                if len(cand) + 1 < N:
                    excluded.add(s)
                    continue
                v, members = min((msr((s,) + c), (s,) + c) for c in itertools.combinations(cand, N - 1))
                if v < best:
                    best, bseed, bmembers = v, s, members
            if bseed < 0:
                break
            taken.append((best, bmembers))
            used.update(m % G for m in bmembers)
        for k, (v, members) in enumerate(taken):
            ires = [labels[g] for g in sorted(m % G for m in members)]
            lines.append("##Frame %d time %g ps:%4d rg=%8.4f  ires:%s" %
                         (f, float(np.float32(f + 1)), k, np.sqrt(v), "".join(" " + r for r in ires)))
    return lines


def check_water(check, prog, data, w):
    import numpy as np
    import MDAnalysis as mda
    from MDAnalysis.coordinates.memory import MemoryReader
    d = os.path.join(data, "tip3p_box")
    psf = os.path.join(d, "waterbox-3-site-tip3p.psf")
    u0 = mda.Universe(psf, os.path.join(d, "waterbox-3-site.pdb"))
    frames = water_frames(u0, 10)
    cell = [BOX, BOX, BOX, 90.0, 90.0, 90.0]
    n = u0.atoms.n_atoms
    trjfiles.write_kivel_frames(os.path.join(w, "w.trj"), n,
                                [(x, cell, 500 * (f + 1), np.float32(f + 1)) for f, x in enumerate(frames)])
    # a 1 fs run's frames every 20 steps, rewritten without frqtrj or timestep
    fs_frames = water_frames(u0, 11)
    fs_times = [np.float32(0.001 * 20 * k) for k in range(11)]
    trjfiles.write_kivel_frames(os.path.join(w, "fs.trj"), n,
                                [(x, cell, 20 * k, fs_times[k]) for k, x in enumerate(fs_frames)])
    open(os.path.join(w, "w.msf"), "w").write(msf_text(u0, (BOX, BOX, BOX)))
    centres = "resid 1:3"
    script = ("loadmsf w.msf\ntrjin file=w.trj\n"
              'trjclacrdf reference="name OH2" cutoff=%g binsize=%g output=rdf.dat\n' % (RDF_R, RDF_B) +
              'trjout file=rec.dcd centergroup="resid 7" timestride=2 trjfmt=charmm frqtrj=500 timestep=0.002\n'
              'trjout file=rec.trj centergroup="resid 7" timestride=2 trjfmt=tavir frqtrj=500 timestep=0.002\n'
              'trjsearchnears centergroup="resid 1" targetgroups="all" cutoffd=3.3 cutoffa=3.0 cutoffr=3.1'
              ' output=near1.dat\n'
              'trjsearchnears centergroup="%s" targetgroups="resid 4:855" cutoffd=3.4 cutoffa=2.9'
              ' cutoffr=3.2 output=near3.dat\n' % centres +
              'clsgroup method=resid select="resid 1:12"\n'
              "trjclustersearch ngroups=3 radius=11\n"
              "trjout file=fs.dcd intrj=fs.trj trjfmt=charmm\n"
              'trjout file=fsrec.dcd intrj=fs.trj centergroup="resid 7" trjfmt=charmm\n')
    ok, log = tm.run_tavir(prog, script, w, "water")
    if not check("tip3p: tavir runs the analyses", ok):
        return
    # the distribution
    got = np.array(table(os.path.join(w, "rdf.dat")))
    ox = [x[u0.select_atoms("name OH2").indices].astype(np.float64) for x in frames]
    replay = rdf_replay(ox)
    rel = np.abs(got[:, 1] - replay) / np.maximum(np.abs(replay), 1e-300)
    check("tip3p: RDF equals the numpy replay (%d rows, 2e-5 relative; largest %.2g)" % (len(replay), np.max(rel)),
          len(got) == len(replay) and bool(np.all((rel <= 2e-5) | (replay == got[:, 1]))), float(np.max(rel)))
    um = mda.Universe(psf, np.array(frames), format=MemoryReader, dimensions=cell)
    inter = rdf_from_interrdf(um)
    mask = inter > 0.2
    rel2 = np.abs(got[mask, 1] - inter[mask]) / inter[mask]
    check("tip3p: RDF equals InterRDF's counts rebuilt (%d rows with g > 0.2, 0.5%%; largest %.2g)" %
          (int(mask.sum()), np.max(rel2)),
          bool(np.all(rel2 <= 5e-3)), float(np.max(rel2)))
    check_rewrite(check, w, frames[1::2], u0)
    check_dcd_times(check, w, "fs.dcd", fs_times, fs_frames)
    check_dcd_times(check, w, "fsrec.dcd", fs_times, None)
    check_rewrite(check, w, fs_frames, u0, "fsrec.dcd", None)
    check_volt(check, prog, data, w, frames[0].astype(np.float64))
    check_near(check, w, frames, u0)
    # clusters of 3 of the first 12 waters
    G = 12
    res = u0.residues[:G]
    pts = [[x[r.atoms.indices].astype(np.float64).T.dot(r.atoms.masses) / r.atoms.masses.sum() for r in res]
           for x in frames]
    want = cluster_replay(pts, G, 11.0, 3, ["%s:%d" % (r.segid, r.resid) for r in res])
    gotl = [line for line in log.splitlines() if line.startswith("##Frame")]
    check("tip3p: trjclustersearch equals the brute force (%d clusters)" % len(want), gotl == want and bool(want),
          "\n".join(a + " | " + b for a, b in zip(gotl, want) if a != b)[:2000])


def check_volt(check, prog, data, w, x):
    """calc volt with cutoff electrostatics (nbcutoff 10 A) at random points of
    the first frame against the numpy sum over the charges and their images."""
    import numpy as np
    import parmed
    q = np.array([a.charge for a in parmed.charmm.CharmmPsfFile(
        os.path.join(data, "tip3p_box", "waterbox-3-site-tip3p.psf")).atoms])
    rng = np.random.default_rng(7)
    pts = []
    while len(pts) < 30:
        p = rng.uniform(-BOX / 2, BOX / 2, 3)
        if np.min(np.linalg.norm(min_image(x - p), axis=1)) > 0.8:
            pts.append(p)
    open(os.path.join(w, "pts.txt"), "w").write("".join("%.10f %.10f %.10f\n" % tuple(p) for p in pts))
    fs = os.path.join(data, "ala3_solv", "from-stream")
    script = ("loadrtf file=%s/toppar_water_ions.rtf\nloadprm file=%s/toppar_water_ions.prm\nloadmsf w.msf\n"
              "loadcrd w.trj fmt=trj time=1\nbuild core\ncalc volt inxyzfile=pts.txt output=v.dat\n" % (fs, fs))
    ok, _ = tm.run_tavir(prog, script, w, "volt")
    if not check("tip3p: calc volt runs on the engine", ok):
        return
    got = np.loadtxt(os.path.join(w, "v.dat")).reshape(-1, 4)
    want = []
    for p in pts:
        r = np.linalg.norm(min_image(x - p), axis=1)
        m = r < 10.0
        want.append(332.0716 * np.sum(q[m] / r[m]) * 0.04336306966851807)
    want = np.array(want)
    err = np.max(np.abs(got[:, 3] - want) / np.maximum(np.abs(want), 1e-3))
    check("tip3p: calc volt equals the numpy cutoff sum (%d points, largest relative %.2g)" % (len(pts), err),
          len(got) == len(pts) and err <= 1e-5)


def check_dcd_times(check, w, name, times, frames):
    """A DCD that trjout wrote of every frame: MDAnalysis reads them all, each
    at the time it carried, and (frames given) with its coordinates."""
    import numpy as np
    from MDAnalysis.coordinates.DCD import DCDReader
    r = DCDReader(os.path.join(w, name))
    got = [ts.time for ts in r]
    same = frames is None or all(np.array_equal(ts.positions, frames[k]) for k, ts in enumerate(r))
    dt = r.dt
    r.close()
    check("%s: MDAnalysis reads %d frames, dt %.6g ps, each at its time%s" %
          (name, len(got), dt, "" if frames is None else " with its coordinates"),
          len(got) == len(times) and near(got, [float(t) for t in times], 1e-6) and abs(dt - 0.02) < 1e-7 and same,
          got)


def check_rewrite(check, w, frames, u0, dcd="rec.dcd", own="rec.trj"):
    """frames: the input frames the rewrite chose; own: the own-format
    rewrite of the same frames, or None."""
    import numpy as np
    from MDAnalysis.coordinates.DCD import DCDReader
    r = DCDReader(os.path.join(w, dcd))
    ok = check("tip3p: MDAnalysis reads the recentred DCD %s (%d frames)" % (dcd, r.n_frames),
               r.n_frames == len(frames))
    cg = u0.select_atoms("resid 7")
    bad = []
    for f, ts in enumerate(r):
        if not ok:
            break
        y = ts.positions.astype(np.float64)
        x = frames[f].astype(np.float64)
        c = x[cg.indices].T.dot(cg.masses) / cg.masses.sum()
        cy = y[cg.indices].T.dot(cg.masses) / cg.masses.sum()
        if not near(min_image(cy), [0, 0, 0], 1e-4):
            bad.append("frame %d: centre %s" % (f, cy))
        if ts.dimensions is None or not near(ts.dimensions, [BOX, BOX, BOX, 90, 90, 90], 1e-4):
            bad.append("frame %d: cell %s" % (f, ts.dimensions))
        wc = []
        for res in u0.residues:
            i = res.atoms.indices
            shift = y[i] - (x[i] - c)
            # whole: every atom of the water moved by the same whole cell vectors
            if not near(shift - shift[0], np.zeros_like(shift), 1e-3) or not near(min_image(shift[0]), [0, 0, 0], 1e-3):
                bad.append("frame %d: residue %d not moved whole by cell vectors" % (f, res.resid))
                break
            # the centre of its bounding box lies in the cell
            wc.append((y[i].max(axis=0) + y[i].min(axis=0)) / 2)
        wc = np.array(wc)
        if np.any(wc.max(axis=0) - wc.min(axis=0) > BOX + 1e-3):
            bad.append("frame %d: waters spread over more than one cell" % f)
    r.close()
    check("tip3p: %s: centre at the origin, waters whole and within one cell" % dcd, not bad, bad[:5])
    if own is None:
        return
    # the own-format rewrite holds the same frames
    raw = open(os.path.join(w, own), "rb").read()
    n = u0.atoms.n_atoms
    size = 12 * n + 52
    same = len(raw) == 64 + len(frames) * size
    if same:
        r = DCDReader(os.path.join(w, dcd))
        for f, ts in enumerate(r):
            y = np.frombuffer(raw[64 + f * size:64 + f * size + 12 * n], dtype=np.float32).reshape(-1, 3)
            same = same and np.array_equal(y, ts.positions)
        r.close()
    check("tip3p: the own-format rewrite holds the DCD's frames", same)


def check_near(check, w, frames, u0):
    import numpy as np

    def com(f, res):
        x = frames[f].astype(np.float64)[res.atoms.indices]
        return x.T.dot(res.atoms.masses) / res.atoms.masses.sum()
    times = [float(np.float32(f + 1)) for f in range(len(frames))]
    nf = len(frames)
    for name, cids, tids, cd, ca, cr in (("near1", [0], range(0, 855), 3.3, 3.0, 3.1),
                                         ("near3", [0, 1, 2], range(3, 855), 3.4, 2.9, 3.2)):
        res = u0.residues
        centres = [(int(res[i].resid), [com(f, res[i]) for f in range(nf)]) for i in cids]
        targets = [(int(res[i].resid), [com(f, res[i]) for f in range(nf)]) for i in tids]
        want, state = near_replay(centres, targets, times, cd, ca, cr)
        text = open(os.path.join(w, name + ".dat")).read()
        got = strip_images(text, len(cids) > 1)
        check("tip3p: trjsearchnears %s frame lines (%d)" % (name, len(want)), got == want,
              "\n".join(a + " | " + b for a, b in zip(got, want) if a != b)[:1500])
        ends = [tuple(float(line.split()[k]) for k in (1, 2, 4, 6)) for line in text.splitlines()
                if line.strip().startswith("nears_")]
        # finished associations, then those still open counted to the last frame
        wends = []
        for c, _ in centres:
            done = state[c]["done"] + [(r, s, times[-1]) for r, s in state[c]["cur"]]
            wends += [(r, float("%g" % (e - s)), float("%g" % s), float("%g" % e)) for r, s, e in done]
        check("tip3p: trjsearchnears %s associations (%d)" % (name, len(wends)),
              sorted(ends) == sorted(wends), (ends[:5], wends[:5]))


def main():
    prog = os.environ.get("TAVIR_MT") or os.environ.get("TAVIR")
    shared = os.environ.get("TAVIR_SHARED", os.path.join(HERE, "..", "..", "..", "shared"))
    data = os.path.join(shared, "data")
    if not prog or not os.path.exists(prog):
        print("tavir program not given (TAVIR_MT)")
        return tm.SKIP
    if not os.path.isdir(os.path.join(data, "adk")):
        print("shared data not found at %s" % data)
        return tm.SKIP
    try:
        warnings.simplefilter("ignore")
        import numpy  # noqa: F401
        import MDAnalysis  # noqa: F401
        import parmed  # noqa: F401
    except ImportError as e:
        print("skipped: %s" % e)
        return tm.SKIP
    check = tm.Checks()
    with tempfile.TemporaryDirectory() as w:
        check_adk(check, prog, data, w)
        check_tip125(check, prog, data, w)
        check_water(check, prog, data, w)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
