#!/usr/bin/python3
"""Replicating, appending, wrapping and pruning against independent emulations.

- replicate: Ala3 (../shared/data/ala_ala_ala) doubled along x; the term
  lists equal those of ParmEd's structure * 2, and the copy's coordinates
  are the original's shifted by the stride (numpy).
- loadmsf ... append: Ala3 followed by the Ala2 of ala2_vac; atoms and term
  lists equal ParmEd's s1 + s2, coordinates the two CRDs one after the other.
- On the solvated Ala3 of ala3_solv (orthorhombic cell, set through the own
  system file), moved by a vector so that residues stick out (the peptide
  across a face for the wrap):
  imggroup/img2box wrap each residue as a whole, the residues of one
  bond-connected molecule as one, by the image translation that brings
  the bounding-box centre nearest the cell centre, one step a pass, as
  numpy does (the peptide moved across a face stays whole); removeresidueoutsidebox removes the residues whose
  mass centre lies outside the cell (also with ext, above and below 0), as
  numpy finds them;
- The 855 waters of tip3p_box cut to a truncated octahedron (a = 30 A) and
  to a cube of 26 A with ext -3, 0 and 3: the waters kept are those whose
  mass centre lies inside the cell with every face moved out by ext/2, as
  numpy finds them from the cell's face normals (the octahedron's from its
  shape matrix, the symmetric square root of the metric tensor), and the
  three margins keep three different counts; waters cut with ext=-2.5 keep
  every centre that far from its images, so checkmsf finds no contact
  across the faces of the octahedron (and some without the margin);
  resolveresidueoverlap on the system replicated onto itself 0.4 A away
  removes of every overlapping pair the residue farther from the origin.
- The water box in a cube of 26 A, on tavir_mt with two threads and tavir
  on two processes: removeresidueoutsidebox with a margin that cuts most
  waters counts them without a word of moving centred coordinates (that
  word comes for the box moved to run from 0), and a margin that would
  leave no water fails and deletes nothing.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import itertools
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

CRD_TOL = 2e-5  # CRD text after our own arithmetic (positions near 30 A)
BOX = (32.71195, 32.99596, 33.00715)
SHIFT = (10.0, 5.0, -7.0)
WRAP_SHIFT = (13.0, 5.0, -7.0)  # the peptide's third residue across the face x = a/2


def index_terms(s):
    """Term lists of a ParmEd structure as sorted atom-index tuples."""
    bonds = sorted(tuple(sorted((b.atom1.idx, b.atom2.idx))) for b in s.bonds)
    angles = sorted(tm.canon((t.atom1.idx, t.atom2.idx, t.atom3.idx)) for t in s.angles)
    dihes = sorted(tm.canon((t.atom1.idx, t.atom2.idx, t.atom3.idx, t.atom4.idx)) for t in s.dihedrals)
    imprs = sorted((t.atom1.idx, t.atom2.idx, t.atom3.idx, t.atom4.idx) for t in s.impropers)
    cmaps = sorted((c.atom1.idx, c.atom2.idx, c.atom3.idx, c.atom4.idx, c.atom5.idx) for c in s.cmaps)
    return {"bonds": bonds, "angles": angles, "dihedrals": dihes, "impropers": imprs, "cmaps": cmaps}


def same_terms(check, what, ref, got):
    r, g = index_terms(ref), index_terms(got)
    for k in r:
        check("%s: %s (%d)" % (what, k, len(r[k])), r[k] == g[k])


def near(a, b, tol=CRD_TOL):
    import numpy as np
    return a.shape == b.shape and float(np.max(np.abs(a - b))) <= tol


def check_replicate_append(check, prog, shared, w):
    import numpy as np
    import parmed
    a3, a2 = os.path.join(shared, "data", "ala_ala_ala"), os.path.join(shared, "data", "ala2_vac")
    s1 = parmed.charmm.CharmmPsfFile(os.path.join(a3, "ala_ala_ala.psf"))
    s2 = parmed.charmm.CharmmPsfFile(os.path.join(a2, "step1_pdbreader.psf"))
    x1 = parmed.charmm.CharmmCrdFile(os.path.join(a3, "ala_ala_ala.crd")).coordinates[0]
    x2 = parmed.charmm.CharmmCrdFile(os.path.join(a2, "step1_pdbreader.crd")).coordinates[0]
    first = "loadrtf file=%s/top_all36_prot.rtf\nloadprm file=%s/par_all36m_prot.prm\n" % (a2, a2)
    first += "loadpsf file=%s/step1_pdbreader.psf fmt=charmm crdfile=%s/step1_pdbreader.crd crdfmt=chm\n" % (a2, a2)
    first += "savemsf ala2.msf\n"
    load3 = "loadrtf file=%s/top_all22_prot.inp\nloadprm file=%s/par_all22_prot.inp\n" % (a3, a3)
    load3 += "loadpsf file=%s/ala_ala_ala.psf fmt=charmm crdfile=%s/ala_ala_ala.crd crdfmt=chm\n" % (a3, a3)
    ok, _ = tm.run_tavir(prog, first, w, "first")
    ok2, _ = tm.run_tavir(prog, load3 + "loadmsf ala2.msf append\nsavepsf app.psf fmt=chm\nsavecrd app.crd fmt=chm\n",
                          w, "append")
    ok3, _ = tm.run_tavir(prog, load3 + "replicate nx=2 xstride=30\nsavepsf rep.psf fmt=chm\nsavecrd rep.crd fmt=chm\n",
                          w, "replicate")
    if not check("tavir appends and replicates", ok and ok2 and ok3):
        return
    app = parmed.charmm.CharmmPsfFile(os.path.join(w, "app.psf"))
    same_terms(check, "append vs ParmEd s1 + s2", s1 + s2, app)
    check("append: names and charges", [(a.name, round(a.charge, 6)) for a in s1.atoms + s2.atoms] ==
          [(a.name, round(a.charge, 6)) for a in app.atoms])
    xa = parmed.charmm.CharmmCrdFile(os.path.join(w, "app.crd")).coordinates[0]
    check("append: coordinates of both in order", near(np.vstack((x1, x2)), xa))
    rep = parmed.charmm.CharmmPsfFile(os.path.join(w, "rep.psf"))
    same_terms(check, "replicate vs ParmEd s * 2", s1 * 2, rep)
    xr = parmed.charmm.CharmmCrdFile(os.path.join(w, "rep.crd")).coordinates[0]
    check("replicate: the copy shifted by the stride", near(np.vstack((x1, x1 + [30.0, 0.0, 0.0])), xr))
    n = len(s1.atoms)
    check("replicate: residue numbers shifted by the span",
          [a.residue.number + 3 for a in s1.atoms] == [a.residue.number for a in rep.atoms[n:]])


# ------------------------------------------------------------- the box

def solvated_script(d):
    fs = os.path.join(d, "from-stream")
    s = "loadrtf file=%s\nloadrtf file=%s append\n" % (os.path.join(d, "top_all36_prot.rtf"),
                                                        os.path.join(fs, "toppar_water_ions.rtf"))
    s += "loadprm file=%s\nloadprm file=%s append\n" % (os.path.join(d, "par_all36_prot.prm"),
                                                        os.path.join(fs, "toppar_water_ions.prm"))
    s += "loadpsf file=%s fmt=charmm crdfile=%s crdfmt=chm\n" % (os.path.join(d, "ala3_solv.psf"),
                                                               os.path.join(d, "ala3_solv.crd"))
    return s + "savemsf plain.msf\n"


def with_box(w):
    """The own system file with the cell of the source tests."""
    text = open(os.path.join(w, "plain.msf")).read()
    at = text.index("[ATOMS]")
    box = "[BOX] orth %.8f %.8f %.8f 90 90 90\n" % BOX
    # the cell added by hand is counted on the file's closing line too
    text = text.replace("[END] box=0 ", "[END] box=1 ")
    open(os.path.join(w, "boxed.msf"), "w").write(text[:at] + box + text[at:])


def residues(psf):
    """Atom-index lists per residue (segment, number, name), in atom order."""
    groups = {}
    for a in psf.atoms:
        groups.setdefault((a.residue.segid, a.residue.number, a.residue.name), []).append(a.idx)
    return list(groups.values())


def molecules(psf, groups):
    """The groups joined along the bonds: the groups of one molecule as one."""
    up = list(range(len(psf.atoms)))

    def root(a):
        while up[a] != a:
            a = up[a]
        return a
    for b in psf.bonds:
        i, j = root(b.atom1.idx), root(b.atom2.idx)
        up[max(i, j)] = min(i, j)
    for g in groups:
        for a in g[1:]:
            i, j = root(g[0]), root(a)
            up[max(i, j)] = min(i, j)
    joined = {}
    for a in range(len(psf.atoms)):
        joined.setdefault(root(a), []).append(a)
    return list(joined.values())


def wrap(x, groups):
    """The image-group wrap: per pass each group takes the image translation
    (26 neighbour cells) bringing its bounding-box centre strictly nearest the
    cell centre; passes until none moves.  Returns the number of moves."""
    import numpy as np
    cells = [np.array(t) * BOX for t in itertools.product((-1, 0, 1), repeat=3) if any(t)]
    moves = 0
    while True:
        moved = 0
        for g in groups:
            c = 0.5 * (x[g].min(axis=0) + x[g].max(axis=0))
            best, d0 = None, float(np.dot(c, c))
            for t in cells:
                d = float(np.dot(c + t, c + t))
                if d < d0:
                    best, d0 = t, d
            if best is not None:
                x[g] += best
                moved += 1
        moves += moved
        if moved == 0:
            return moves


def check_box(check, prog, shared, w):
    import numpy as np
    import parmed
    d = os.path.join(shared, "data", "ala3_solv")
    ok, _ = tm.run_tavir(prog, solvated_script(d), w, "solvated")
    if not check("tavir loads the solvated system", ok):
        return
    with_box(w)
    psf = parmed.charmm.CharmmPsfFile(os.path.join(d, "ala3_solv.psf"))
    x0 = parmed.charmm.CharmmCrdFile(os.path.join(d, "ala3_solv.crd")).coordinates[0] + SHIFT
    mass = np.array([a.mass for a in psf.atoms])
    groups = residues(psf)
    move = "loadmsf boxed.msf\natom translate select=all vector=%g,%g,%g\n" % SHIFT

    wrap_move = "loadmsf boxed.msf\natom translate select=all vector=%g,%g,%g\n" % WRAP_SHIFT
    ok, log = tm.run_tavir(prog, wrap_move + "imggroup\nsavecrd wrapped.crd fmt=chm\nimg2box\necho NGT $ngt\n", w,
                           "wrap")
    if check("tavir wraps the residues", ok):
        xs = parmed.charmm.CharmmCrdFile(os.path.join(d, "ala3_solv.crd")).coordinates[0] + WRAP_SHIFT
        xw = xs.copy()
        nmoves = wrap(xw, molecules(psf, groups))
        got = parmed.charmm.CharmmCrdFile(os.path.join(w, "wrapped.crd")).coordinates[0]
        check("imggroup: wrapped coordinates equal numpy's (%d moves)" % nmoves, near(xw, got))
        check("img2box after a wrap moves nothing", tm.echoed(log, "NGT") == ["0"], tm.echoed(log, "NGT"))
        stretch = max(abs(float(np.linalg.norm(got[b.atom1.idx] - got[b.atom2.idx])) -
                          float(np.linalg.norm(xs[b.atom1.idx] - xs[b.atom2.idx]))) for b in psf.bonds)
        check("imggroup: every bond keeps its length (%.2g A)" % stretch, stretch <= CRD_TOL)

    for ext in (0.0, 1.5, -1.5):
        ok, _ = tm.run_tavir(prog, move + "removeresidueoutsidebox ext=%g\nsavecrd pruned.crd fmt=chm\n" % ext, w,
                             "prune")
        if not check("tavir prunes with ext %g" % ext, ok):
            continue
        half = 0.5 * (np.array(BOX) + ext)
        keep = [i for g in groups for i in g
                if np.all(np.abs((mass[g, None] * x0[g]).sum(axis=0) / mass[g].sum()) <= half)]
        got = parmed.charmm.CharmmCrdFile(os.path.join(w, "pruned.crd")).coordinates[0]
        check("removeresidueoutsidebox ext %g: the residues numpy keeps (%d of %d atoms)" % (ext, len(keep), len(x0)),
              near(x0[keep], got))

    ok, log = tm.run_tavir(prog, "loadmsf boxed.msf\nreplicate nx=2 xstride=0.4\nresolveresidueoverlap cutoff=0.5\n"
                           "savecrd resolved.crd fmt=chm\necho NRESR $nresr\n", w, "overlap")
    if check("tavir resolves overlaps", ok):
        x = parmed.charmm.CharmmCrdFile(os.path.join(d, "ala3_solv.crd")).coordinates[0]
        n = len(x)
        keep = []
        for g in groups:  # each residue against its own copy 0.4 A along x: the one kept
            c = 0.5 * (x[g].min(axis=0) + x[g].max(axis=0))
            cc = c + [0.4, 0.0, 0.0]
            keep.append(("copy", g) if np.dot(c, c) >= np.dot(cc, cc) else ("orig", g))
        # the originals that stay, in atom order, then the copies that stay
        want = np.vstack([x[g] for kind, g in keep if kind == "orig"] +
                         [x[g] + [0.4, 0.0, 0.0] for kind, g in keep if kind == "copy"])
        got = parmed.charmm.CharmmCrdFile(os.path.join(w, "resolved.crd")).coordinates[0]
        check("resolveresidueoverlap: one of each pair, the one nearer the origin, stays",
              len(got) == n and near(want, got), (len(got), n))
        check("resolveresidueoverlap: nresr", tm.echoed(log, "NRESR") == [str(len(groups))], tm.echoed(log, "NRESR"))


# ------------------------------------------------------ cell shapes

# the image translations of the truncated octahedron, in cell vectors: its
# eight hexagonal and six square faces
OCTA_IMAGES = [(-1, -1, -1), (-1, 0, -1), (0, -1, -1), (0, 0, -1), (-1, -1, 0), (-1, 0, 0), (0, -1, 0),
               (0, 1, 0), (0, 0, 1), (0, 1, 1), (1, 1, 1), (1, 0, 1), (1, 1, 0), (1, 0, 0)]


def octa_translations(a):
    """The 14 image translations of the octahedron of edge a: H (i, j, k),
    H the symmetric square root of the metric tensor (angles arccos(-1/3))."""
    import numpy as np
    c = -1.0 / 3.0
    g = a * a * np.array([[1, c, c], [c, 1, c], [c, c, 1]])
    lam, v = np.linalg.eigh(g)
    h = v @ np.diag(np.sqrt(lam)) @ v.T
    return [h @ np.array(t, dtype=float) for t in OCTA_IMAGES]


def inside(c, faces, ext):
    """c (from the cell centre) lies inside the cell whose faces, halfway
    to the images t, are moved out by ext/2."""
    import numpy as np
    return all(-np.dot(c, t) <= 0.5 * np.linalg.norm(t) * (np.linalg.norm(t) + ext) for t in faces)


def check_shapes(check, prog, shared, w):
    import numpy as np
    d = os.path.join(shared, "data", "tip3p_box")
    fs = os.path.join(shared, "data", "ala3_solv", "from-stream")
    load = "loadrtf %s\nloadprm %s\nloadpsf %s fmt=charmm\nloadcrd %s fmt=pdb seq\n" % (
        os.path.join(fs, "toppar_water_ions.rtf"), os.path.join(fs, "toppar_water_ions.prm"),
        os.path.join(d, "waterbox-3-site-tip3p.psf"), os.path.join(d, "waterbox-3-site.pdb"))
    ok, _ = tm.run_tavir(prog, load + "savecrd box.crd fmt=chm\n", w, "waters")
    if not check("tavir loads the water box", ok):
        return
    import parmed
    x = parmed.charmm.CharmmCrdFile(os.path.join(w, "box.crd")).coordinates[0]
    masses = np.array([15.9994, 1.008, 1.008])
    centres = [(masses[:, None] * x[3 * k:3 * k + 3]).sum(axis=0) / masses.sum() for k in range(len(x) // 3)]
    cube = [np.array(t, dtype=float) * 26.0 for t in ((1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1),
                                                      (0, 0, -1))]
    for cell, faces in (("type=octa a=30", octa_translations(30.0)), ("type=cubic a=26", cube)):
        counts = []
        for ext in (-3.0, 0.0, 3.0):
            ok, log = tm.run_tavir(prog, load + "cell %s\nremoveresidueoutsidebox ext=%g\ntell natom\necho N $natom\n"
                                   "savecrd cut.crd fmt=chm\n" % (cell, ext), w, "cut")
            if not check("%s ext %g: tavir cuts the box" % (cell, ext), ok):
                continue
            keep = [k for k, c in enumerate(centres) if inside(c, faces, ext)]
            got = parmed.charmm.CharmmCrdFile(os.path.join(w, "cut.crd")).coordinates[0]
            want = np.vstack([x[3 * k:3 * k + 3] for k in keep])
            check("%s ext %g: the %d waters numpy keeps" % (cell, ext, len(keep)), near(want, got))
            counts.append(len(keep))
        check("%s: ext -3, 0 and 3 keep different counts %s" % (cell, counts), len(set(counts)) == 3)
    # cut without a margin, waters at opposite faces overlap across them
    for ext, want in ((0.0, "some"), (-2.5, "no")):
        ok, log = tm.run_tavir(prog, load + "cell type=octa a=30\nremoveresidueoutsidebox ext=%g\ncheckmsf\n"
                               "echo C $nbadcontacts\n" % ext, w, "margin")
        if check("tavir cuts the octahedron with ext %g" % ext, ok):
            n = tm.echoed(log, "C")
            check("ext %g: %s contacts across the faces (%s)" % (ext, want, n),
                  n is not None and (int(n[0]) > 0) == (want == "some"))


def check_emptying(check, prog, shared, w):
    """The 855 waters of tip3p_box (centred at the origin) in a cube of 26 A,
    on both programs: a margin that cuts most of them says how many, and no
    word of moving coordinates that run from 0 to the edges; the same box
    moved to run from 0 says how to move it back; a margin that would cut
    every water fails and deletes nothing (the load and everything before
    stay, the script stops)."""
    d = os.path.join(shared, "data", "tip3p_box")
    fs = os.path.join(shared, "data", "ala3_solv", "from-stream")
    load = ("loadrtf %s\nloadprm %s\nloadpsf %s fmt=charmm\nloadcrd %s fmt=pdb seq\ncell type=cubic a=26\n" % (
        os.path.join(fs, "toppar_water_ions.rtf"), os.path.join(fs, "toppar_water_ions.prm"),
        os.path.join(d, "waterbox-3-site-tip3p.psf"), os.path.join(d, "waterbox-3-site.pdb")))
    hint = ("coordinates that run from 0 to the cell's edges are to be moved to its centre before this command, "
            "which moves none")
    for tag, command in tm.two_programs(prog):
        ok, log = tm.run_tavir(prog, load + "removeresidueoutsidebox ext=-20\ntell natom\necho N $natom\n", w,
                               "most", command=command)
        if check("%s: a margin of -20 A cuts most waters" % tag, ok):
            n = tm.echoed(log, "N")
            left = (int(n[0]) // 3) if n else -1
            check("%s: ... said as a count, with no word of moving the centred waters (%d kept)" % (tag, left),
                  0 < left < 855 // 2 and
                  "* %d of the 855 residues selected lie outside the cell, which is centred at (0, 0, 0)\n"
                  % (855 - left) in log and hint not in log)
        ok, log = tm.run_tavir(prog, load + "atom transto select=all pos=13,13,13\nremoveresidueoutsidebox\n", w,
                               "fromzero", command=command)
        check("%s: the box moved to run from 0: the count says how to move it" % tag,
              ok and "lie outside the cell, which is centred at (0, 0, 0): " + hint in log)
        ok, log = tm.run_tavir(prog, load + "savecrd before.crd fmt=chm\nremoveresidueoutsidebox ext=-25.99\n"
                               "echo AFTER\n", w, "all", command=command)
        check("%s: a margin that leaves no water fails, deleting nothing" % tag,
              not ok and "** removeresidueoutsidebox would delete every residue of the system (855 of 855 residues "
              "selected lie outside the cell, which is centred at (0, 0, 0), its faces moved in by 12.995 A); "
              "nothing deleted\n" in log and hint not in log and "\nAFTER\n" not in log
              and os.path.getsize(os.path.join(w, "before.crd")) > 0, log[-600:])


def main():
    check = tm.Checks()
    found = tm.program_and_shared("ala_ala_ala", "ala2_vac", "ala3_solv", "tip3p_box", tools=("numpy", "parmed"))
    if not found:
        return tm.SKIP
    prog, shared = found
    with tempfile.TemporaryDirectory() as w:
        check_replicate_append(check, prog, shared, w)
        check_box(check, prog, shared, w)
        check_shapes(check, prog, shared, w)
        check_emptying(check, prog, shared, w)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
