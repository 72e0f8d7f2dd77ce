#!/usr/bin/python3
"""Reference values of reaction coordinates and restraint energies for
test_reactcoord_crosscheck.cpp, from independent tools.

usage: rc_crosscheck.py <system: aa20_vac | adk> <shared data dir> <output>

Reads the system with MDAnalysis (masses, segments, residues, positions),
chooses atom groups, and writes to <output>:
  atoms N, then per atom: mass x y z ref1(xyz) ref2(xyz) segid resid
  group <name> <n> <indices...>
  check <kind> <g1> <g2> <g3> <g4> <ref> <upper> <k> <P xyz> <Q xyz>
        <value from MDAnalysis> <f32|f64> <value from numpy> <energy> <Ei|Ee>
  paxis <group> <axis xyz of the smallest moment, MDAnalysis>
  perres <kind> <applyto> <ref> <upper> <swcutoff> <k> <origin xyz>
         <point xyz> <vec xyz> <summed energy at REF2 positions>
Values from MDAnalysis's calc_bonds, calc_angles and calc_dihedrals carry its
single-precision conversion (class f32); every other value is double
precision (f64).  Energies are the formulas evaluated here with numpy.
Exits 77 when MDAnalysis or the data are missing.
"""
import os
import sys
import warnings

warnings.simplefilter("ignore")
try:
    import numpy as np
    import MDAnalysis as mda
    from MDAnalysis.analysis import align, rms
    from MDAnalysis.lib import distances
except Exception:  # noqa: BLE001 - any import failure means: no tool
    print("MDAnalysis not available")
    sys.exit(77)

INTERNAL = {"dist", "zcom", "ycom", "xcom", "angle", "dihe", "zrgy", "rgy"}


def load(system, shared):
    d = os.path.join(shared, "data", system)
    rng = np.random.default_rng(20240607)
    if system == "adk":
        u = mda.Universe(os.path.join(d, "adk.psf"), os.path.join(d, "adk_open.crd"))
        x = u.atoms.positions.astype(np.float64)
        traj = mda.Universe(os.path.join(d, "adk.psf"), os.path.join(d, "adk_dims.dcd"))
        traj.trajectory[10]
        r1 = traj.atoms.positions.astype(np.float64)
        traj.trajectory[60]
        r2 = traj.atoms.positions.astype(np.float64)
    else:
        u = mda.Universe(os.path.join(d, "step1_pdbreader.psf"), os.path.join(d, "step1_pdbreader.crd"))
        x = u.atoms.positions.astype(np.float64)
        # references: the structure turned, moved and shaken
        t = 0.7
        rot = np.array([[np.cos(t), -np.sin(t), 0], [np.sin(t), np.cos(t), 0], [0, 0, 1]])
        r1 = x @ rot.T + np.array([3.0, -1.0, 2.0]) + rng.normal(scale=0.4, size=x.shape)
        r2 = x + rng.normal(scale=0.8, size=x.shape)
    return u, x, r1, r2


def com(idx, pos, m):
    w = m[idx]
    return (pos[idx] * w[:, None]).sum(axis=0) / w.sum()


def rmsd_fit(fit, calc, cur, ref, m):
    """RMSD of calc after the best mass-weighted fit of fit (MDAnalysis)."""
    if np.array_equal(fit, calc):
        return rms.rmsd(cur[calc], ref[calc], weights=m[calc], center=True, superposition=True)
    cc, cr = com(fit, cur, m), com(fit, ref, m)
    rot, _ = align.rotation_matrix(ref[fit] - cr, cur[fit] - cc, weights=m[fit])
    y = (ref[calc] - cr) @ np.asarray(rot).T + cc
    w = m[calc]
    return float(np.sqrt((w * ((y - cur[calc]) ** 2).sum(axis=1)).sum() / w.sum()))


def np_angle(a, b, c):
    u, v = a - b, c - b
    return float(np.arccos(np.clip(u @ v / np.linalg.norm(u) / np.linalg.norm(v), -1, 1)))


def np_dihe(a, b, c, d):
    b1, b2, b3 = b - a, c - b, d - c
    n1, n2 = np.cross(b1, b2), np.cross(b2, b3)
    return float(np.arctan2(np.linalg.norm(b2) * (b1 @ n2), n1 @ n2))


def harmonic(v, r, k):
    return 0.5 * k * (v - r) ** 2


def bounded_energy(kind, v, r, u, k, s):
    if kind in ("zrange", "rrange"):
        if v < r:
            return 0.5 * k * (v - r) ** 2
        if v > u:
            return 0.5 * k * (v - u) ** 2
        return 0.0
    if kind in ("zblock", "rblock"):
        if not r < v < u:
            return 0.0
        if kind == "zblock":
            d = v - r if u - v >= v - r else v - u
        else:
            d = v - r if (r > 0.1 and v - r < u - v) else v - u
        return 0.5 * k * d * d
    d = v - r  # walls
    if abs(d) >= u:
        return 0.0
    return 4 * k * ((s / d) ** 12 - (s / d) ** 6 - (s / u) ** 12 + (s / u) ** 6)


class Out:
    def __init__(self, path):
        self.f = open(path, "w")

    def line(self, *words):
        self.f.write(" ".join(w if isinstance(w, str) else "%.17g" % w for w in words) + "\n")


def main():
    system, shared, path = sys.argv[1], sys.argv[2], sys.argv[3]
    u, x, r1, r2 = load(system, shared)
    m = u.atoms.masses.astype(np.float64)
    out = Out(path)
    out.line("atoms", "%d" % len(u.atoms))
    for i, a in enumerate(u.atoms):
        out.line("atom", m[i], *x[i], *r1[i], *r2[i], a.segid, "%d" % a.resid)

    res = u.residues
    nres = len(res)
    sel = {
        "A": res[1].atoms.indices,
        "B": res[nres // 3].atoms.indices,
        "C": res[nres // 2].atoms.indices,
        "D": res[nres - 2].atoms.indices,
        "F": u.select_atoms("not name H*").indices,
        "G": u.select_atoms("name CA").indices,
        "H": np.concatenate([res[3].atoms.indices, res[nres - 4].atoms.indices]),
    }
    for name, idx in sel.items():
        out.line("group", name, "%d" % len(idx), *["%d" % i for i in idx])
    c = {name: com(idx, x, m) for name, idx in sel.items()}
    mdac = {name: u.atoms[idx].center_of_mass() for name, idx in sel.items()}

    def check(kind, groups, ref, upper, k, p, q, vmda, cls, vnp, e):
        g = list(groups) + ["-"] * (4 - len(groups))
        out.line("check", kind, *g, ref, upper, k, *p, *q, vmda, cls, vnp, e, "Ei" if kind in INTERNAL else "Ee")

    z3 = (0.0, 0.0, 0.0)
    k = 7.5
    # distances, angles, dihedrals of centres: MDAnalysis routines (f32) and numpy
    v = distances.calc_bonds(mdac["A"][None], mdac["C"][None])[0]
    vn = float(np.linalg.norm(c["C"] - c["A"]))
    check("dist", "AC", vn - 1.3, 0, k, z3, z3, v, "f32", vn, harmonic(vn, vn - 1.3, k))
    for axis, kind in enumerate(("xcom", "ycom", "zcom")):
        vm = float(mdac["D"][axis] - mdac["B"][axis])
        vn = float(c["D"][axis] - c["B"][axis])
        check(kind, "BD", 0.5, 0, k, z3, z3, vm, "f64", vn, harmonic(vn, 0.5, k))
    v = distances.calc_angles(mdac["A"][None], mdac["B"][None], mdac["D"][None])[0]
    vn = np_angle(c["A"], c["B"], c["D"])
    check("angle", "ABD", 1.2, 0, k, z3, z3, v, "f32", vn, harmonic(vn, 1.2, k))
    v = distances.calc_dihedrals(*(mdac[n][None] for n in "ABCD"))[0]
    vn = np_dihe(c["A"], c["B"], c["C"], c["D"])
    check("dihe", "ABCD", 0.4, 0, k, z3, z3, v, "f32", vn, harmonic(vn, 0.4, k))
    # the deviation wrapped into (-pi, pi]: a reference 0.3 rad past a full turn
    ref = vn - 2 * np.pi + 0.3 if vn > 0 else vn + 2 * np.pi - 0.3
    d = 0.3 if vn <= 0 else -0.3
    check("dihe", "ABCD", ref, 0, k, z3, z3, v, "f32", vn, 0.5 * k * d * d)
    # RMSD kinds: fit group = RMSD group, and different groups
    for fit, calc in (("F", "F"), ("F", "G"), ("H", "H")):
        v1 = rmsd_fit(sel[fit], sel[calc], x, r1, m)
        check("rmsd", fit + calc, 0.2, 0, k, z3, z3, v1, "f64", v1, harmonic(v1, 0.2, k))
        v2 = rmsd_fit(sel[fit], sel[calc], x, r2, m)
        check("drmsd", fit + calc, 0.1, 0, k, z3, z3, v2 - v1, "f64", v2 - v1, harmonic(v2 - v1, 0.1, k))
    # spreads, unweighted
    for name in ("F", "C"):
        p = x[sel[name]]
        zr = float(np.sqrt(((p[:, 2] - p[:, 2].mean()) ** 2).mean()))
        rg = float(np.sqrt(((p - p.mean(axis=0)) ** 2).sum(axis=1).mean()))
        check("zrgy", name, 0.5, 0, k, z3, z3, zr, "f64", zr, harmonic(zr, 0.5, k))
        check("rgy", name, 3.0, 0, k, z3, z3, rg, "f64", rg, harmonic(rg, 3.0, k))
    # bounded kinds on the centre of C: below, inside near each bound, walls
    zc, sw = float(c["C"][2]), 2.0
    origin = tuple(c["A"] + np.array([0.5, -0.25, 1.0]))
    rc = float(np.linalg.norm(c["C"] - np.array(origin)))
    for kind, v, q in (("z", zc, z3), ("r", rc, origin)):
        cases = [(kind + "range", v + 1.0, v + 4.0, 0.0), (kind + "range", v - 4.0, v - 1.5, 0.0),
                 (kind + "block", v - 1.0, v + 4.0, 0.0), (kind + "block", v - 4.0, v + 1.0, 0.0),
                 (kind + "wall", v - 1.7, 4.0, sw), (kind + "wall", v + 1.2, 3.0, sw)]
        if kind == "r":
            cases.append(("rblock", 0.05, v + 2 * v, 0.0))  # lower bound not above 0.1
        for name, lo, hi, s in cases:
            e = bounded_energy(name, v, lo, hi, k, s)
            check(name, "C", lo, hi, k, (s, 0.0, 0.0), q, v, "f64", v, e)
    # position, line and plane
    refpos = c["B"] + np.array([1.0, -2.0, 0.5])
    v = float(np.linalg.norm(c["B"] - refpos))
    check("pos", "B", 0, 0, k, tuple(refpos), z3, v, "f64", v, 0.5 * k * v * v)
    point, direc = c["A"], np.array([0.48, 0.6, 0.64])
    t = (c["D"] - point) @ direc
    v = float(np.linalg.norm(c["D"] - point - t * direc))
    check("dist2line", "D", v - 0.8, 0, k, tuple(point), tuple(direc), v, "f64", v, harmonic(v, v - 0.8, k))
    dplane = -float(direc @ point)
    v = float(abs(direc @ c["D"] + dplane))
    check("dist2plane", "D", v + 0.6, 0, k, tuple(direc), (dplane, 0.0, 0.0), v, "f64", v, harmonic(v, v + 0.6, k))
    # principal axis of the smallest moment
    ax = u.atoms[sel["F"]].principal_axes()[-1]
    out.line("paxis", "F", *ax)

    # per-residue (and per-atom) forms over all atoms: declared on the
    # positions x, energies at the REF2 positions
    rcom_x = np.array([com(r.atoms.indices, x, m) for r in res])
    rcom_2 = np.array([com(r.atoms.indices, r2, m) for r in res])
    ks = 3.0
    zs = rcom_2[:, 2]
    lo, hi = float(np.percentile(zs, 30)), float(np.percentile(zs, 70))
    org = rcom_x.mean(axis=0)
    rs = np.linalg.norm(rcom_2 - org, axis=1)
    rlo, rhi = float(np.percentile(rs, 25)), float(np.percentile(rs, 75))

    def perres(kind, apply, ref, upper, s, o, p, vec, e):
        out.line("perres", kind, apply, ref, upper, s, ks, *o, *p, *vec, e)

    perres("zrange", "residue", lo, hi, 0, z3, z3, z3, sum(bounded_energy("zrange", v, lo, hi, ks, 0) for v in zs))
    perres("zblock", "residue", lo, hi, 0, z3, z3, z3, sum(bounded_energy("zblock", v, lo, hi, ks, 0) for v in zs))
    zw = float(zs.min()) - 0.5  # every residue above the wall, some beyond the cutoff
    perres("zwall", "residue", zw, 6.0, 1.0, z3, z3, z3,
           sum(bounded_energy("zwall", v, zw, 6.0, ks, 1.0) for v in zs))
    perres("rrange", "residue", rlo, rhi, 0, tuple(org), z3, z3,
           sum(bounded_energy("rrange", v, rlo, rhi, ks, 0) for v in rs))
    perres("rblock", "residue", rlo, rhi, 0, tuple(org), z3, z3,
           sum(bounded_energy("rblock", v, rlo, rhi, ks, 0) for v in rs))
    perres("rwall", "residue", 0.0, 8.0, 1.5, tuple(org), z3, z3,
           sum(bounded_energy("rwall", v, 0.0, 8.0, ks, 1.5) for v in rs))
    perres("pos", "residue", 0, 0, 0, z3, z3, z3,
           float((0.5 * ks * ((rcom_2 - rcom_x) ** 2).sum(axis=1)).sum()))
    perres("pos", "atom", 0, 0, 0, z3, z3, z3, float((0.5 * ks * ((r2 - x) ** 2).sum(axis=1)).sum()))
    lp, lv = org, np.array([0.0, 0.6, 0.8])
    tl = (rcom_2 - lp) @ lv
    dl = np.linalg.norm(rcom_2 - lp - tl[:, None] * lv, axis=1)
    perres("dist2line", "residue", 4.0, 0, 0, z3, tuple(lp), (0.0, 1.2, 1.6),
           float((0.5 * ks * (dl - 4.0) ** 2).sum()))
    dp = np.abs((rcom_2 - lp) @ lv)
    perres("dist2plane", "residue", 2.0, 0, 0, z3, tuple(lp), (0.0, 1.2, 1.6),
           float((0.5 * ks * (dp - 2.0) ** 2).sum()))
    out.f.close()


if __name__ == "__main__":
    main()
