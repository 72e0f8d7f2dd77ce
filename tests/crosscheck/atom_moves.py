#!/usr/bin/python3
"""The moves of the atom command against numpy and MDAnalysis.

On adenylate kinase (../shared/data/adk, 3341 atoms): `atom rotate` of a
selection about an axis through a point equals numpy's Rodrigues rotation of
the same atoms (the others unmoved); `atom orient` puts the selection's mass
centre at the origin with its axis of least inertia along z and the next
along y, as MDAnalysis computes the principal axes and moments of the
result, and keeps every distance within the selection; with notranslate the
mass centre stays where it was.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

POS_TOL = 1e-5    # Angstrom: CRD text, positions near 40 A
AXIS_TOL = 1e-6   # 1 - |cos| between an axis and its target
COM_TOL = 1e-4    # Angstrom: MDAnalysis holds positions in single precision


def rodrigues(axis, deg):
    import numpy as np
    n = np.asarray(axis, float) / np.linalg.norm(axis)
    a = math.radians(deg)
    k = np.array([[0, -n[2], n[1]], [n[2], 0, -n[0]], [-n[1], n[0], 0]])
    return math.cos(a) * np.eye(3) + math.sin(a) * k + (1 - math.cos(a)) * np.outer(n, n)


def main():
    check = tm.Checks()
    found = tm.program_and_shared("adk")
    if not found:
        return tm.SKIP
    prog, shared = found
    d = os.path.join(shared, "data", "adk")
    try:
        import MDAnalysis as mda
        import numpy as np
        import parmed
    except ImportError as e:
        print("skipped: a tool is missing:", e)
        return tm.SKIP

    load = "loadrtf file=%s/top_all27_prot_na.rtf\nloadprm file=%s/par_all27_prot_na.prm\n" % (d, d)
    load += "loadpsf file=%s/adk.psf fmt=charmm crdfile=%s/adk_open.crd crdfmt=chm\n" % (d, d)
    psf = parmed.charmm.CharmmPsfFile(os.path.join(d, "adk.psf"))
    x0 = parmed.charmm.CharmmCrdFile(os.path.join(d, "adk_open.crd")).coordinates[0]
    mass = np.array([a.mass for a in psf.atoms])
    sel = np.array([10 <= a.residue.number <= 60 for a in psf.atoms])
    crd = lambda w, n: parmed.charmm.CharmmCrdFile(os.path.join(w, n)).coordinates[0]

    with tempfile.TemporaryDirectory() as w:
        ok, _ = tm.run_tavir(prog, load + "atom rotate select=\"resid 10:60\" angle=37 vector=1,2,3 origin=4,5,6\n"
                             "savecrd rot.crd fmt=chm\n", w, "rotate")
        if check("tavir rotates", ok):
            want = x0.copy()
            p = np.array([4.0, 5.0, 6.0])
            want[sel] = (want[sel] - p) @ rodrigues((1, 2, 3), 37).T + p
            got = crd(w, "rot.crd")
            check("rotate equals numpy's rotation (%d atoms moved)" % sel.sum(),
                  float(np.max(np.abs(want - got))) < POS_TOL, float(np.max(np.abs(want - got))))

        ok, _ = tm.run_tavir(prog, load + "atom orient select=\"resid 10:60\"\nsavecrd orient.crd fmt=chm\n"
                             "savepsf orient.psf fmt=chm\n", w, "orient")
        if check("tavir orients", ok):
            got = crd(w, "orient.crd")
            check("orient leaves the other atoms", float(np.max(np.abs(got[~sel] - x0[~sel]))) < POS_TOL)
            dists = lambda x: np.linalg.norm(x[:, None, :] - x[None, :, :], axis=2)
            check("orient keeps every distance in the selection",
                  float(np.max(np.abs(dists(got[sel]) - dists(x0[sel])))) < POS_TOL)
            u = mda.Universe(os.path.join(w, "orient.psf"), os.path.join(w, "orient.crd"), format="CRD")
            g = u.select_atoms("resid 10:60")
            com = g.center_of_mass()
            check("orient: mass centre at the origin (MDAnalysis)", float(np.max(np.abs(com))) < COM_TOL, com)
            moments, vectors = np.linalg.eigh(g.moment_of_inertia())
            axes = g.principal_axes()  # MDAnalysis: largest moment first
            least, middle = vectors[:, 0], vectors[:, 1]
            check("MDAnalysis and numpy agree on the axes",
                  abs(abs(np.dot(axes[2], least)) - 1) < AXIS_TOL and abs(abs(np.dot(axes[1], middle)) - 1) < AXIS_TOL)
            check("orient: least inertia along z", abs(abs(least[2]) - 1) < AXIS_TOL, least)
            check("orient: next along y", abs(abs(middle[1]) - 1) < AXIS_TOL, middle)

        ok, _ = tm.run_tavir(prog, load + "atom orient select=\"resid 10:60\" notranslate\nsavecrd inplace.crd fmt=chm\n",
                             w, "inplace")
        if check("tavir orients in place", ok):
            got = crd(w, "inplace.crd")
            m = mass[sel][:, None]
            before, after = (m * x0[sel]).sum(0) / m.sum(), (m * got[sel]).sum(0) / m.sum()
            check("orient notranslate keeps the mass centre", float(np.max(np.abs(before - after))) < POS_TOL,
                  (before, after))
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
