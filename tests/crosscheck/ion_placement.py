#!/usr/bin/python3
"""The ion commands on adenylate kinase (../shared/data/adk, net charge -4,
3341 atoms; SOD from its own topology) in a cubic cell of 80 A centred at the
origin, against numpy/scipy:

- buildionacc: the grid points recomputed (origin at the centre minus half
  the cell, trunc(L/s + 1) points per axis, both faces of the cell, distance
  at least r_ion + r_atom to every atom and its 26 images, radii Rmin/2 from
  ParmEd's CharmmParameterSet) equal the text list as a set; MDAnalysis reads
  the PDB as the system plus one DUM atom on each point.
- addion with cutoff electrostatics: vmin, vmax, vavg, vsig equal numpy's
  Coulomb sum (332.0716 q/r within the cutoff over the atoms and their 26
  images) over the accessible points, to 1e-6 relative; the logged best
  sites are numpy's greedy choice (lowest potential first for the cation,
  each at least 2 r_ion from those chosen, minimum image); each ion sits on
  numpy's best site of the system it joined; after four SOD, ParmEd reads a
  neutral PSF with the ions in segment ION numbered 1 to 4, no ion closer
  than r_ion + r_atom to an atom nor 2 r_ion to another ion.
- addion with PME (kappa 0.34 /A, a 0.625 A grid): vmax (the best site of a
  chloride) and vmin (that of a sodium) equal OpenMM's potential there,
  (E(probe +1) - E(probe -1))/2 for a probe particle without Lennard-Jones
  (its self terms cancel; OpenMM adds no neutralising-background term, as the
  references leave it out), to 1e-4 relative (the PME error of the grid;
  OpenMM's Coulomb constant scaled to 332.0716).
- method=random: every placement in the cell, no atom nearer than R + r_ion;
  the ion's electrostatic energy (q times the potential of the rest) at the
  best site is below that of each random placement.

Skipped (77) without the program, the shared data or the tools; exit status
0 agree, 1 differ.
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

L = 80.0
S = 1.5
CUT = 10.0
KAPPA = 0.34
NFFT = 128
CCELEC = 332.0716
VOLT = 0.04336306966851807


def images(x):
    import numpy as np
    t = np.array([(i, j, k) for i in (-1, 0, 1) for j in (-1, 0, 1) for k in (-1, 0, 1)], float) * L
    return (x[None, :, :] + t[:, None, :]).reshape(-1, 3), len(t)


def grid(x, rad, rion):
    """Accessible points in grid order (first axis slowest)."""
    import numpy as np
    from scipy.spatial import cKDTree
    n = int(L / S + 1.0)
    g = -L / 2 + S * np.arange(n)
    g = g[g <= L / 2 + 1e-12]
    pts = np.array(np.meshgrid(g, g, g, indexing="ij")).reshape(3, -1).T
    xi, m = images(x)
    cut = np.tile(rad, m) + rion
    d = cKDTree(pts).sparse_distance_matrix(cKDTree(xi), float(cut.max()), output_type="coo_matrix")
    free = np.ones(len(pts), bool)
    free[d.row[d.data < cut[d.col]]] = False
    return pts[free]


def potential(x, q, p):
    import numpy as np
    from scipy.spatial import cKDTree
    xi, m = images(x)
    qi = np.tile(q, m)
    d = cKDTree(p).sparse_distance_matrix(cKDTree(xi), CUT, output_type="coo_matrix")
    keep = (d.data < CUT) & (d.data > 1e-10)
    v = np.zeros(len(p))
    np.add.at(v, d.row[keep], CCELEC * qi[d.col[keep]] / d.data[keep])
    return v


def greedy(p, v, ascending, spacing, want):
    import numpy as np
    order = np.argsort(v if ascending else -v, kind="stable")
    out = []
    for k in order:
        ok = True
        for s in out:
            d = p[k] - p[s]
            d -= L * np.round(d / L)
            ok = ok and float(d @ d) >= spacing * spacing
        if ok:
            out.append(k)
            if len(out) == want:
                break
    return out


def logged(log, name):
    m = re.findall(r"^%s (\S+)$" % name, log, re.M)
    return float(m[-1]) if m else float("nan")


def sites(log):
    return [tuple(map(float, t)) for t in re.findall(r"^ best site \d+\s+\(\s*(\S+)\s+(\S+)\s+(\S+)\)", log, re.M)]


def mindist(a, b):
    import numpy as np
    d = a[:, None, :] - b[None, :, :]
    d -= L * np.round(d / L)
    return np.linalg.norm(d, axis=2)


def openmm_potentials(x, q, probes):
    """kcal/(mol e) at each probe point, from OpenMM's PME energies of a +-1 probe."""
    import numpy as np
    import openmm as mm
    from openmm import unit as u
    nb = mm.NonbondedForce()
    nb.setNonbondedMethod(mm.NonbondedForce.PME)
    nb.setCutoffDistance(CUT / 10.0)
    nb.setPMEParameters(KAPPA * 10.0, NFFT, NFFT, NFFT)
    nb.setUseDispersionCorrection(False)
    sysm = mm.System()
    sysm.setDefaultPeriodicBoxVectors(mm.Vec3(L / 10, 0, 0), mm.Vec3(0, L / 10, 0), mm.Vec3(0, 0, L / 10))
    for qi in q:
        sysm.addParticle(1.0)
        nb.addParticle(float(qi), 0.1, 0.0)
    sysm.addParticle(1.0)
    probe = nb.addParticle(1.0, 0.1, 0.0)
    sysm.addForce(nb)
    ctx = mm.Context(sysm, mm.VerletIntegrator(0.001), mm.Platform.getPlatformByName("Reference"))
    # OpenMM's Coulomb constant in kcal A/(mol e^2).  Its PME energy of a
    # charged box holds no neutralising-background term (the energy of a lone
    # charge changes with kappa by just that term), so there is none to take out.
    c_omm = 138.935456 / 4.184 * 10.0
    out = []
    for p in probes:
        ctx.setPositions(np.vstack([x, p]) / 10.0)
        e = []
        for sign in (1.0, -1.0):
            nb.setParticleParameters(probe, sign, 0.1, 0.0)
            nb.updateParametersInContext(ctx)
            e.append(ctx.getState(getEnergy=True).getPotentialEnergy().value_in_unit(u.kilocalorie_per_mole))
        out.append((e[0] - e[1]) / 2.0 * CCELEC / c_omm)
    return out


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
        import scipy.spatial  # noqa: F401
    except ImportError as e:
        print("skipped: a tool is missing:", e)
        return tm.SKIP
    params = parmed.charmm.CharmmParameterSet(os.path.join(d, "top_all27_prot_na.rtf"),
                                              os.path.join(d, "par_all27_prot_na.prm"))
    psf = parmed.charmm.CharmmPsfFile(os.path.join(d, "adk.psf"))
    x = parmed.charmm.CharmmCrdFile(os.path.join(d, "adk_open.crd")).coordinates[0]
    q = np.array([a.charge for a in psf.atoms])
    psf.load_parameters(params)  # numeric types resolved through the topology's MASS numbers
    rad = np.array([a.rmin for a in psf.atoms])
    rion = params.atom_types["SOD"].rmin
    load = "loadrtf file=%s/top_all27_prot_na.rtf\nloadprm file=%s/par_all27_prot_na.prm\n" % (d, d)
    load += "loadpsf file=%s/adk.psf fmt=charmm crdfile=%s/adk_open.crd crdfmt=chm\n" % (d, d)
    load += "cell type=cubic a=%g\nnonbond type=cutoff nbcutoff=%g nblcutoff=%g\n" % (L, CUT, CUT + 2)

    with tempfile.TemporaryDirectory() as w:
        ok, log = tm.run_tavir(prog, load + "buildionacc ion=SOD gridsize=%g\n" % S, w, "grid")
        if check("tavir writes the grid", ok):
            want = grid(x, rad, rion)
            got = np.loadtxt(os.path.join(w, "ionacc.txt")).reshape(-1, 3)
            same = len(got) == len(want) and np.allclose(got, want, atol=1e-6)
            check("the text list is numpy's set of points (%d, numpy %d)" % (len(got), len(want)), same)
            u = mda.Universe(os.path.join(w, "ionacc.pdb"))
            dum = u.select_atoms("resname DUM")
            check("MDAnalysis reads the system plus one DUM per point",
                  len(u.atoms) == len(x) + len(want) and len(dum) == len(want) and
                  np.allclose(dum.positions, want, atol=2e-3) and np.allclose(u.atoms.positions[:len(x)], x, atol=2e-3))

        add = "".join("addion ion=SOD gridsize=%g nbest=4 report\nsavecrd ion%d.crd fmt=chm\n"
                      "echo VMIN $vmin\necho VMAX $vmax\necho VAVG $vavg\necho VSIG $vsig\n" % (S, k) for k in range(4))
        ok, log = tm.run_tavir(prog, load + "energy\n" + add + "savepsf neutral.psf fmt=charmm\n", w, "add")
        if not check("tavir adds four SOD", ok):
            return check.status()
        chunks = log.split(" building ion SOD accessible points with:")[1:]
        cur_x, cur_q, cur_r = x, q, rad
        for k in range(4):
            p = grid(cur_x, cur_r, rion)
            v = potential(cur_x, cur_q, p)
            want = np.array([v.min(), v.max(), v.mean(), v.std()]) * VOLT
            got = np.array([logged(chunks[k], n) for n in ("VMIN", "VMAX", "VAVG", "VSIG")])
            err = float(np.max(np.abs(got - want) / np.abs(want)))
            check("ion %d: vmin vmax vavg vsig are numpy's (largest relative difference %.2g)" % (k + 1, err),
                  err <= 1e-6, (got, want))
            best = greedy(p, v, True, 2 * rion, 4)
            got_sites = np.array(sites(chunks[k]))
            check("ion %d: the logged best sites are numpy's greedy choice" % (k + 1),
                  got_sites.shape == (4, 3) and np.allclose(got_sites, p[best], atol=1e-3), (got_sites, p[best]))
            xk = parmed.charmm.CharmmCrdFile(os.path.join(w, "ion%d.crd" % k)).coordinates[0]
            check("ion %d sits on numpy's best site" % (k + 1), np.allclose(xk[-1], p[best[0]], atol=1e-4),
                  (xk[-1], p[best[0]]))
            cur_x, cur_q, cur_r = xk, np.append(cur_q, 1.0), np.append(cur_r, rion)
        out = parmed.charmm.CharmmPsfFile(os.path.join(w, "neutral.psf"))
        ions = [a for a in out.atoms if a.residue.segid == "ION"]
        check("ParmEd reads a neutral PSF with SOD 1..4 in segment ION",
              abs(sum(a.charge for a in out.atoms)) < 1e-6 and [a.residue.number for a in ions] == [1, 2, 3, 4] and
              all(a.residue.name == "SOD" for a in ions))
        xi = cur_x[-4:]
        gap_atoms = float(np.min(mindist(xi, x) - (rad[None, :] + rion)))
        dd = mindist(xi, xi) + np.eye(4) * 1e9
        check("no ion closer than r_ion + r_atom to an atom (margin %.3f) nor 2 r_ion to another" % gap_atoms,
              gap_atoms >= -1e-6 and float(dd.min()) >= 2 * rion - 1e-6)
        best_pos = parmed.charmm.CharmmCrdFile(os.path.join(w, "ion0.crd")).coordinates[0][-1]
        e_best = potential(x, q, best_pos[None, :])[0]

        pme = "nonbond type=pme nbcutoff=%g nblcutoff=%g kapa=%g ftx=%d fty=%d ftz=%d\nenergy\n" % (
            CUT, CUT + 2, KAPPA, NFFT, NFFT, NFFT)
        probe = "".join("addion ion=%s gridsize=%g nbest=1 testonly outpdbfile=%s.pdb\necho %s $%s\n" % (
            ion, S, ion, tag, tag) for ion, tag in (("CLA", "vmax"), ("SOD", "vmin")))
        ok, log = tm.run_tavir(prog, load + pme + probe, w, "pme")
        if check("tavir rates the sites with PME", ok):
            try:
                import openmm  # noqa: F401
                pairs = (("CLA", "vmax"), ("SOD", "vmin"))
                probes = []
                for ion, tag in pairs:
                    site = mda.Universe(os.path.join(w, ion + ".pdb")).select_atoms("resname DUM").positions[0]
                    probes.append(np.round((site + L / 2) / S) * S - L / 2)  # the grid point of the 3 decimals
                for (ion, tag), site, want in zip(pairs, probes, openmm_potentials(x, q, probes)):
                    got = logged(log, tag)
                    check("PME: %s %.6f V equals OpenMM's %.6f V at %s" % (tag, got, want * VOLT, site),
                          abs(got - want * VOLT) <= 1e-4 * abs(want * VOLT))
            except ImportError:
                print("skipped: OpenMM is missing, no PME comparison")

        rnd = "".join("randseed iseed=%d\naddion ion=SOD method=random mctry=%d\nsavecrd r%d.crd fmt=chm\n"
                      "delete select=\"segid ION\"\n" % (11 + 7 * k, k % 2, k) for k in range(3))
        ok, log = tm.run_tavir(prog, load + "energy\n" + rnd, w, "random")
        if check("tavir places SOD at random three times", ok):
            for k in range(3):
                xr = parmed.charmm.CharmmCrdFile(os.path.join(w, "r%d.crd" % k)).coordinates[0]
                pos = xr[-1]
                gap = float(np.min(mindist(pos[None, :], x)) - (max(rad.max(), rion) + rion))
                inside = bool(np.all(np.abs(pos) <= L / 2 + 1e-6))
                e_rnd = potential(x, q, pos[None, :])[0]
                check("random %d: in the cell, clear of atoms by R + r_ion (margin %.3f), energy %.3f above the "
                      "best site's %.3f" % (k, gap, e_rnd, e_best), inside and gap >= -1e-6 and e_rnd > e_best)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
