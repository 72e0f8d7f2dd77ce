#!/usr/bin/python3
"""calcvoltage on the TIP3P box (../shared/data/tip3p_box, cubic 30 A) at
random points and at copies of some of them one and two cell vectors away,
against numpy sums over the charges read by ParmEd:

- cutoff electrostatics: 332.0716 q/r over the atoms and their images within
  nbcutoff (12 A), to 1e-5 relative;
- particle-mesh Ewald (kappa 0.34 /A, a 0.4 A grid, order 6): the real-space
  sum of 332.0716 q erfc(kappa r)/r within the cutoff plus the reciprocal
  (Ewald) sum over the wave vectors up to |k| = 2.6 /A, to 1e-4 of the
  largest |V|.  (That sum agrees with OpenMM's PME probed by a +-0.1 e test
  charge to 1e-6 relative.)

The potentials come back in volts (factor 0.04336306966851807).  The points
file also tests the reading of parentheses, commas and comment lines.

Skipped (77) while the program cannot build an engine or compute the
potential; exit status 0 agree, 1 differ.
"""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

L = 30.0
CUT = 12.0
KAPPA = 0.34
KMAX = 2.6
VOLT = 0.04336306966851807
CCELEC = 332.0716
NPOINTS = 40
NOT_YET = ("please build or load a MD system first", "does not provide", "is not available in this build")


def points(x):
    """Random probes in the box, at least 0.8 A from every atom (and image)."""
    import numpy as np
    rng = np.random.default_rng(20240611)
    out = []
    while len(out) < NPOINTS:
        p = rng.uniform(-L / 2, L / 2, 3)
        d = x - p
        d -= L * np.round(d / L)
        if np.min(np.linalg.norm(d, axis=1)) > 0.8:
            out.append(p)
    return np.array(out)


def real_space(x, q, p, pme):
    import numpy as np
    from scipy.special import erfc
    v = np.zeros(len(p))
    for k, pk in enumerate(p):
        d = x - pk
        d -= L * np.round(d / L)  # 12 A < L/2: one image at most within the cutoff
        r = np.linalg.norm(d, axis=1)
        m = r < CUT
        v[k] = CCELEC * np.sum(q[m] * (erfc(KAPPA * r[m]) if pme else 1.0) / r[m])
    return v


def reciprocal(x, q, p):
    import numpy as np
    n = int(KMAX * L / (2 * math.pi))
    g = np.arange(-n, n + 1)
    kv = 2 * math.pi / L * np.array(np.meshgrid(g, g, g, indexing="ij")).reshape(3, -1).T
    k2 = np.sum(kv * kv, axis=1)
    keep = (k2 > 0) & (k2 <= KMAX * KMAX)
    kv, k2 = kv[keep], k2[keep]
    s = np.exp(-1j * (x @ kv.T)).T @ q  # structure factor per wave vector
    a = 4 * math.pi / L ** 3 * np.exp(-k2 / (4 * KAPPA * KAPPA)) / k2
    return CCELEC * np.real(np.exp(1j * (p @ kv.T)) @ (a * s))


def table(path):
    import numpy as np
    return np.loadtxt(path).reshape(-1, 4)


def main():
    check = tm.Checks()
    found = tm.program_and_shared("tip3p_box")
    if not found:
        return tm.SKIP
    prog, shared = found
    data = os.path.join(shared, "data")
    try:
        import numpy as np
        import parmed
        import scipy.special  # noqa: F401
    except ImportError as e:
        print("skipped: a tool is missing:", e)
        return tm.SKIP
    psf = os.path.join(data, "tip3p_box", "waterbox-3-site-tip3p.psf")
    pdb = os.path.join(data, "tip3p_box", "waterbox-3-site.pdb")
    q = np.array([a.charge for a in parmed.charmm.CharmmPsfFile(psf).atoms])
    x = parmed.load_file(pdb).coordinates
    x = x - L * np.round(x / L)  # the cell is centred at the origin; the sums do not care
    p = points(x)
    # copies of some points one and two cell vectors away: the same potentials
    p = np.concatenate([p, p[:6] + L * np.array([0, 0, 1]), p[6:12] + L * np.array([-2, 0, 0]),
                        p[12:18] + L * np.array([1, -2, 1])])
    stream = os.path.join(data, "ala3_solv", "from-stream")
    script = "loadrtf file=%s\nloadprm file=%s\n" % (os.path.join(stream, "toppar_water_ions.rtf"),
                                                     os.path.join(stream, "toppar_water_ions.prm"))
    # the PDB names the waters HOH/O: the order is the PSF's
    script += "loadpsf file=%s fmt=charmm\nloadpdb %s seq\n" % (psf, pdb)
    script += "cell type=cubic a=%g b=%g c=%g alpha=90 beta=90 gamma=90\n" % (L, L, L)
    script += "nonbond type=cutoff nbcutoff=%g nblcutoff=%g\nenergy\n" % (CUT, CUT + 2)
    script += "calcvoltage inxyzfile=points.txt out=cut.dat\n"
    script += "nonbond type=pme nbcutoff=%g nblcutoff=%g kapa=%g ftx=75 fty=75 ftz=75 bsorder=6\nenergy\n" % (
        CUT, CUT + 2, KAPPA)
    script += "calcvoltage infile=points.txt out=pme.dat\n"
    with tempfile.TemporaryDirectory() as w:
        with open(os.path.join(w, "points.txt"), "w") as f:
            f.write("# random probes, %d of them, and copies\n" % NPOINTS)
            for k, pk in enumerate(p):
                f.write(("(%.10f, %.10f, %.10f)\n" if k % 2 else "%.10f %.10f %.10f\n") % tuple(pk))
        ok, log = tm.run_tavir(prog, script, w, "volt")
        if not ok and any(s in log for s in NOT_YET):
            print("skipped: this build cannot compute energies or potentials yet (MD engine)")
            return tm.SKIP
        if not check("tavir writes both potential tables", ok):
            return check.status()
        cut, pme = table(os.path.join(w, "cut.dat")), table(os.path.join(w, "pme.dat"))
    check("tables hold the points in file order", np.allclose(cut[:, :3], p, atol=1e-5) and
          np.allclose(pme[:, :3], p, atol=1e-5))
    want = real_space(x, q, p, False) * VOLT
    err = np.max(np.abs(cut[:, 3] - want) / np.maximum(np.abs(want), 1e-3))
    check("cutoff: 332.0716 q/r within 12 A (largest relative difference %.2g)" % err, err <= 1e-5)
    want = (real_space(x, q, p, True) + reciprocal(x, q, p)) * VOLT
    err = np.max(np.abs(pme[:, 3] - want)) / np.max(np.abs(want))
    check("PME: Ewald sum to |k| = 2.6 (largest difference %.2g of max |V|)" % err, err <= 1e-4)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
