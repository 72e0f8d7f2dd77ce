#!/usr/bin/python3
"""Queries of the system against independent tools.

- tell on adenylate kinase (../shared/data/adk, adk_open.crd), all atoms and
  residues 30-59: natom, nres, nseg, size, pos (box middle), mcenter, mass,
  charge, res, atom against MDAnalysis; ccenter of the lysines against numpy
  sum(q r)/sum(q); orient: the moments are the eigenvalues of MDAnalysis's
  moment_of_inertia() (1e-6 relative) and each axis its eigenvector up to
  sign (|cos| > 1 - 1e-6).  MDAnalysis holds positions in single precision:
  single atoms and extremes agree to 4e-6 A, sums and means to 1e-6.
- tell volume: a numpy count of the same grid (spacing 0.5, origin 5 A below
  the atoms' lowest corner, cells whose point lies closer than Rmin/2 + 1.4
  to an atom) with ParmEd's Rmin/2 radii, within 3 cells.
- tell box and tell density on ala3_solv with its orthorhombic cell (set
  through the own system file): the cell's values, and total mass (ParmEd) /
  (V 0.602214199).
- tell trjsize: (12 N + 52)/1024 Kb a frame, the rate and total of the
  formulas with the default frqtrj and timestep.
- tell nmodel of a 3-model PDB written by MDAnalysis.
- ddtest: eight centres in a cube of edge L all have their nearest neighbour
  at L/2, one centre its own image at L.
- randseed sys iseed=s then randsys(1) equals drand48() after srand48(s) of
  the C library (through ctypes); rand() repeats after the same seed.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import ctypes
import ctypes.util
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

ATOM_TOL = 4e-6  # A: one single-precision position near 40 A
SUM_TOL = 1e-6
REL_TOL = 1e-6
BOX = (32.71195, 32.99596, 33.00715)
SELECTIONS = [("all", "all"), ("resid 30:59", "resid 30:59")]  # tavir, MDAnalysis


def floats(words):
    return [float(w) for w in words]


def near(a, b, tol):
    return len(a) == len(b) and all(abs(x - y) <= tol * max(1.0, abs(y)) for x, y in zip(a, b))


def adk_load(d):
    return ("loadrtf file={0}/top_all27_prot_na.rtf\nloadprm file={0}/par_all27_prot_na.prm\n"
            "loadpsf file={0}/adk.psf fmt=charmm crdfile={0}/adk_open.crd crdfmt=chm\n").format(d)


def adk_queries(k, sel):
    s = 'select="%s"' % sel
    return "\n".join([
        "tell natom %s" % s, "tell nres %s" % s, "tell nseg %s" % s,
        "echo CNT%d $natom $nres $nseg" % k,
        "tell size %s" % s,
        "echo SIZE%d $xmin $ymin $zmin $xmax $ymax $zmax $xext $yext $zext $xavg $yavg $zavg" % k,
        "tell pos %s" % s, "echo POS%d $xce $yce $zce" % k,
        "tell mcenter %s" % s, "echo MC%d $xce $yce $zce" % k,
        "tell mass %s" % s, "tell charge %s" % s, "echo MQ%d $totmass $totcharge" % k,
        "tell res 7 %s" % s, "echo RES%d $resn $iseq $segn $natom" % k,
        "tell atom 100 %s" % s, "echo ATOM%d $atname $atx $aty $atz $atmass $atcharge" % k,
        "tell orient %s" % s,
        "echo OR%d $xev $yev $zev $xax1 $Yax1 $Zax1 $xax2 $Yax2 $Zax2 $xax3 $Yax3 $Zax3" % k,
    ]) + "\n"


def check_adk_selection(check, log, k, g):
    import numpy as np
    what = "adk %s: " % ("all" if k == 0 else "resid 30-59")
    x = g.positions.astype(float)
    check(what + "natom nres nseg", tm.echoed(log, "CNT%d" % k) ==
          [str(len(g)), str(len(g.residues)), str(len(g.segments))], tm.echoed(log, "CNT%d" % k))
    lo, hi = x.min(0), x.max(0)
    want = list(lo) + list(hi) + list(hi - lo) + list(0.5 * (lo + hi))
    got = floats(tm.echoed(log, "SIZE%d" % k))
    check(what + "size", near(got, want, ATOM_TOL), (got, want))
    check(what + "pos (box middle)", near(floats(tm.echoed(log, "POS%d" % k)), list(0.5 * (lo + hi)), ATOM_TOL))
    check(what + "mcenter", near(floats(tm.echoed(log, "MC%d" % k)), list(g.center_of_mass()), SUM_TOL),
          (tm.echoed(log, "MC%d" % k), g.center_of_mass()))
    check(what + "mass and charge",
          near(floats(tm.echoed(log, "MQ%d" % k)), [g.masses.sum(), g.charges.sum()], SUM_TOL))
    r = g.residues[7]
    check(what + "res 7", tm.echoed(log, "RES%d" % k) == [r.resname, str(r.resid), r.segid, str(len(r.atoms))],
          (tm.echoed(log, "RES%d" % k), r.resname, r.resid))
    a = g[100]
    got = tm.echoed(log, "ATOM%d" % k)
    check(what + "atom 100", got[0] == a.name and
          near(floats(got[1:]), list(a.position) + [a.mass, a.charge], ATOM_TOL), (got, a))
    ev, vec = np.linalg.eigh(g.moment_of_inertia())
    got = floats(tm.echoed(log, "OR%d" % k))
    check(what + "orient moments", all(abs(got[i] - ev[i]) <= REL_TOL * ev[i] for i in range(3)), (got[:3], ev))
    cos = [abs(np.dot(got[3 + 3 * i:6 + 3 * i], vec[:, i])) for i in range(3)]
    check(what + "orient axes", all(c > 1 - 1e-6 for c in cos), cos)


def grid_count(x, radius, h):
    """Cells of the volume grid whose point lies strictly inside a sphere."""
    import numpy as np
    lo = x.min(0) - 5.0
    n = ((x.max(0) - x.min(0) + 10.0) / h + 1.0).astype(int)
    flags = np.zeros(n, dtype=bool)
    for p, r in zip(x, radius):
        i0 = np.maximum(np.floor((p - lo - r) / h), 0).astype(int)
        i1 = np.minimum(np.floor((p - lo + r) / h + 1.0), n - 1).astype(int)
        axes = [lo[d] + h * np.arange(i0[d], i1[d] + 1) - p[d] for d in range(3)]
        dx, dy, dz = np.meshgrid(*axes, indexing="ij")
        flags[i0[0]:i1[0] + 1, i0[1]:i1[1] + 1, i0[2]:i1[2] + 1] |= dx * dx + dy * dy + dz * dz < r * r
    return int(flags.sum())


def check_adk(check, prog, shared, w):
    import MDAnalysis as mda
    import numpy as np
    import parmed
    d = os.path.join(shared, "data", "adk")
    script = adk_load(d)
    for k, (ours, _) in enumerate(SELECTIONS):
        script += adk_queries(k, ours)
    script += 'tell ccenter select="resname LYS"\necho CC $xce $yce $zce\n'
    script += "tell volume\necho VOL $molvol\n"
    script += "tell trjsize nstep=500000\necho TRJ $sizeperfrm $sizeperns $sizetot\n"
    ok, log = tm.run_tavir(prog, script, w, "adk")
    if not check("tavir answers the queries on adk", ok):
        return
    u = mda.Universe(os.path.join(d, "adk.psf"), os.path.join(d, "adk_open.crd"))
    for k, (_, theirs) in enumerate(SELECTIONS):
        check_adk_selection(check, log, k, u.select_atoms(theirs))
    lys = u.select_atoms("resname LYS")
    q = lys.charges
    want = (q[:, None] * lys.positions.astype(float)).sum(0) / q.sum()
    check("adk: ccenter of the lysines", near(floats(tm.echoed(log, "CC")), list(want), SUM_TOL))
    params = parmed.charmm.CharmmParameterSet(os.path.join(d, "top_all27_prot_na.rtf"),
                                              os.path.join(d, "par_all27_prot_na.prm"))
    s = parmed.charmm.CharmmPsfFile(os.path.join(d, "adk.psf"))
    s.load_parameters(params)
    cells = grid_count(u.atoms.positions.astype(float), np.array([a.rmin + 1.4 for a in s.atoms]), 0.5)
    got = float(tm.echoed(log, "VOL")[0]) / 0.125
    check("adk: volume is the grid count of numpy (%d cells, tavir %.0f)" % (cells, got), abs(got - cells) <= 3,
          (got, cells))
    frame = (12 * 3341 + 52) / 1024.0
    rate = frame * 1000.0 / (10000 * 0.002) / 1024.0
    check("adk: trjsize formulas", near(floats(tm.echoed(log, "TRJ")), [frame, rate, rate * 1.0 / 1024.0], 1e-11))


def solvated_script(d):
    fs = os.path.join(d, "from-stream")
    s = "loadrtf file=%s\nloadrtf file=%s append\n" % (os.path.join(d, "top_all36_prot.rtf"),
                                                        os.path.join(fs, "toppar_water_ions.rtf"))
    s += "loadprm file=%s\nloadprm file=%s append\n" % (os.path.join(d, "par_all36_prot.prm"),
                                                        os.path.join(fs, "toppar_water_ions.prm"))
    s += "loadpsf file=%s fmt=charmm crdfile=%s crdfmt=chm\n" % (os.path.join(d, "ala3_solv.psf"),
                                                               os.path.join(d, "ala3_solv.crd"))
    return s + "savemsf plain.msf\n"


def boxed(w, name, box):
    text = open(os.path.join(w, "plain.msf")).read()
    at = text.index("[ATOMS]")
    # the cell added by hand is counted on the file's closing line too
    text = text.replace("[END] box=0 ", "[END] box=1 ")
    open(os.path.join(w, name), "w").write(text[:at] + box + text[at:])


def check_cell(check, prog, shared, w):
    import parmed
    d = os.path.join(shared, "data", "ala3_solv")
    ok, _ = tm.run_tavir(prog, solvated_script(d), w, "solvated")
    if not check("tavir loads the solvated system", ok):
        return
    boxed(w, "boxed.msf", "[BOX] orth %.8f %.8f %.8f 90 90 90\n" % BOX)
    boxed(w, "cube.msf", "[BOX] cubic 40 40 40 90 90 90\n")
    ok, log = tm.run_tavir(prog, "loadmsf boxed.msf\ntell box\necho BOX $boxtype $boxa $boxb $boxc $boxvol "
                           "$boxalpha $boxbeta $boxgamma\ntell density\necho DEN $density $volume\n", w, "cell")
    if not check("tavir tells box and density", ok):
        return
    v = BOX[0] * BOX[1] * BOX[2]
    got = tm.echoed(log, "BOX")
    check("ala3_solv: box", got[0] == "Orthorhombic" and near(floats(got[1:]), list(BOX) + [v, 90, 90, 90], 1e-9),
          got)
    mass = sum(a.mass for a in parmed.charmm.CharmmPsfFile(os.path.join(d, "ala3_solv.psf")).atoms)
    check("ala3_solv: density = M / (V 0.602214199)",
          near(floats(tm.echoed(log, "DEN")), [mass / (v * 0.602214199), v], 1e-9), (tm.echoed(log, "DEN"), mass))
    ok, log = tm.run_tavir(prog, "loadmsf cube.msf\nddtest np=8\nddtest np=1\n", w, "ddtest")
    if not check("tavir runs the placement test", ok):
        return
    dists = [float(l.split("dist=")[1]) for l in log.splitlines() if "closed-neighbour is" in l]
    check("ddtest: eight centres at L/2, one at its image L", len(dists) == 9 and
          all(abs(x - 20.0) < 1e-9 for x in dists[:8]) and abs(dists[8] - 40.0) < 1e-9, dists)


def check_files_and_seeds(check, prog, shared, w):
    import MDAnalysis as mda
    d = os.path.join(shared, "data", "adk")
    u = mda.Universe(os.path.join(d, "adk.psf"), os.path.join(d, "adk_open.crd"))
    with mda.Writer(os.path.join(w, "three.pdb"), multiframe=True, n_atoms=len(u.atoms)) as pdb:
        for shift in (0.0, 1.0, 2.0):
            u.atoms.translate([shift, 0.0, 0.0])
            pdb.write(u.atoms)
    script = "tell nmodel file=three.pdb\necho NMODEL $nmodel\n"
    script += "randseed sys iseed=12345\nset s1=randsys(1)\nset s2=randsys(1)\necho SYS $s1 $s2\n"
    script += "randseed iseed=77\nset a=rand(1)\nset b=rand(1)\nrandseed iseed=77\nset c=rand(1)\nset e=rand(1)\n"
    script += "echo RAND $a $b $c $e\n"
    ok, log = tm.run_tavir(prog, script, w, "files")
    if not check("tavir tells models and seeds", ok):
        return
    check("nmodel of a 3-model PDB written by MDAnalysis", tm.echoed(log, "NMODEL") == ["3"], tm.echoed(log, "NMODEL"))
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.drand48.restype = ctypes.c_double
    libc.srand48(ctypes.c_long(12345))
    want = [libc.drand48(), libc.drand48()]
    check("randsys after randseed sys equals drand48 after srand48", near(floats(tm.echoed(log, "SYS")), want, 1e-11),
          (tm.echoed(log, "SYS"), want))
    r = floats(tm.echoed(log, "RAND"))
    check("rand repeats after the same seed", r[0] == r[2] and r[1] == r[3] and r[0] != r[1], r)


def main():
    check = tm.Checks()
    found = tm.program_and_shared("adk", "ala3_solv", tools=("MDAnalysis", "numpy", "parmed"))
    if not found:
        return tm.SKIP
    prog, shared = found
    with tempfile.TemporaryDirectory() as w:
        check_adk(check, prog, shared, w)
        check_cell(check, prog, shared, w)
        check_files_and_seeds(check, prog, shared, w)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
