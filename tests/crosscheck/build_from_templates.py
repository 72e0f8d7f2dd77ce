#!/usr/bin/python3
"""Systems built from residue templates against the PSFs CHARMM made.

For aa20_vac and ala2_vac (CHARMM36m) and ala_ala_ala (CHARMM22 + CMAP):
tavir reads the PDB, builds it from the templates (loadmsf ... build),
patches the segment ends with NTER/CTER, which must place the atoms they
add (HT1-HT3, OT1, OT2) where the PDB has them, so that every atom stands at
the PDB's position (read back from a saved CRD by ParmEd); then it takes the
CRD's coordinates by residue and name, and saves a PSF. ParmEd reads both PSFs: atoms keyed by
(segment, residue, name) have equal types, charges and masses; bonds,
angles, dihedrals, impropers and cross terms are equal as multisets of keyed
tuples. The same system built by the independent template model of
lib/topomodel.py must equal CHARMM's PSF too (it is the oracle of the patch
and mutation check).

On aa20_vac, the hydrogens are then unset and rebuilt (build unknowncrd):
each must sit at the geometry of an internal-coordinate entry of its
residue's template (MDAnalysis distances, angles, dihedrals) or, when it was
fitted, at the force field's b0 from its bonded atom. checkmsf's counts of
bad bonds, angles and contacts at tight tolerances equal numpy's counts.

The energy of the built systems against reference-energies.json waits for
the MD engine; it is reported as pending.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

SYSTEMS = [
    ("aa20_vac", ["top_all36_prot.rtf"], ["par_all36m_prot.prm"], "step1_pdbreader"),
    ("ala2_vac", ["top_all36_prot.rtf"], ["par_all36m_prot.prm"], "step1_pdbreader"),
    ("ala_ala_ala", ["top_all22_prot.inp"], ["par_all22_prot.inp"], "ala_ala_ala"),
]
CRD_TOL = 1.5e-5     # the CRD files carry 10 (EXT) or 5 decimals
PDB_TOL = 1e-9       # a PDB's 3 decimals come back from our 10-decimal CRD unchanged
IC_DIST_TOL = 1e-3   # Angstrom: MDAnalysis holds positions in single precision
IC_ANGLE_TOL = 0.05  # degrees
B0_TOL = 1e-3        # Angstrom


def build_script(d, tops, prms, stem, seg):
    s = "".join("loadrtf file=%s\n" % os.path.join(d, t) for t in tops)
    s += "".join("loadprm file=%s\n" % os.path.join(d, p) for p in prms)
    s += "loadmsf file=%s fmt=pdb build\n" % os.path.join(d, stem + ".pdb")
    s += "segment patch segn=%s first=NTER last=CTER\n" % seg
    s += "savecrd frompdb.crd fmt=chm\n"
    s += "loadcrd %s fmt=chm byres\n" % os.path.join(d, stem + ".crd")
    return s + "savepsf built.psf fmt=charmm\nsavecrd built.crd fmt=chm\n"


def coordinates(path, names_psf):
    """key -> position of a CRD read by ParmEd with the keys of a PSF."""
    import parmed
    crd = parmed.charmm.CharmmCrdFile(path)
    out = {}
    for i in range(len(crd.atname)):
        out[(crd.segid[i].strip(), int(crd.resno[i]), crd.atname[i].strip())] = tuple(crd.coordinates[0][i])
    return out


def pdb_positions(path):
    """key -> position of the ATOM records of a PDB (fixed columns)."""
    out = {}
    with open(path) as f:
        for line in f:
            if line.startswith(("ATOM", "HETATM")):
                key = (line[72:76].strip(), int(line[22:26]), line[12:16].strip())
                out[key] = (float(line[30:38]), float(line[38:46]), float(line[46:54]))
    return out


def oracle(T, pdb):
    m = tm.Model()
    segs = tm.residues_of_pdb(pdb)
    for seg, residues in segs.items():
        tm.build_segment(m, T, seg, residues)
        tm.apply_patch(m, T, "NTER", [(seg, residues[0][0])])
        tm.apply_patch(m, T, "CTER", [(seg, residues[-1][0])])
    return m


def geometry(u):
    from MDAnalysis.lib import distances as dist
    pos = u.atoms.positions.astype("float64")
    return (lambda a, b: float(dist.calc_bonds(pos[a], pos[b])),
            lambda a, b, c: math.degrees(float(dist.calc_angles(pos[a], pos[b], pos[c]))),
            lambda a, b, c, d: math.degrees(float(dist.calc_dihedrals(pos[a], pos[b], pos[c], pos[d]))))


def at_ic_geometry(key, index, resname, T, g):
    """True when an internal-coordinate entry of the templates of key's
    residue and its neighbours places key where it is."""
    bond, angle, dihe = g
    seg, resid, _ = key
    me = index[key]
    for r in (resid - 1, resid, resid + 1):
        if (seg, r) not in resname:
            continue
        for names, v in T.text.get(resname[(seg, r)].upper(), {}).get("ics", []):
            improper = names[2].startswith("*")
            keys = []
            for n in names:
                n = n.lstrip("*")
                rr = r - 1 if n[0] == "-" else r + 1 if n[0] == "+" else r
                keys.append(index.get((seg, rr, n.lstrip("-+"))))
            if None in keys or me not in (keys[0], keys[3]):
                continue
            i, j, k, l = keys
            if abs(v[2]) < 1e-9 and (abs(v[0]) < 1e-9 or abs(v[4]) < 1e-9):
                continue  # an entry without values: CHARMM fills it from the parameters
            dphi = abs((dihe(i, j, k, l) - v[2] + 180.0) % 360.0 - 180.0)
            if me == keys[3]:
                ok = abs(bond(k, l) - v[4]) < IC_DIST_TOL and abs(angle(j, k, l) - v[3]) < IC_ANGLE_TOL
            else:
                ok = (abs(bond(i, k) - v[0]) < IC_DIST_TOL and abs(angle(i, k, j) - v[1]) < IC_ANGLE_TOL) \
                    if improper else (abs(bond(i, j) - v[0]) < IC_DIST_TOL and abs(angle(i, j, k) - v[1]) < IC_ANGLE_TOL)
            if ok and dphi < IC_ANGLE_TOL:
                return True
    return False


def type_name(atom, names):
    """The atom-type name of a PSF atom: the X-PLOR form holds the name, the
    numeric form the MASS number (our PSF of a topology with MASS -1 is
    written in the X-PLOR form)."""
    t = str(atom.type)
    return names[int(t)] if t.lstrip("-").isdigit() else t


def check_unknowncrd(check, prog, d, case, T, names, w):
    folder, tops, prms, stem = case
    script = build_script(d, tops, prms, stem, "PROA")
    script += "atom resetcrd select=hydrogen\nbuild unknowncrd\nsavecrd rebuilt.crd fmt=chm\n"
    ok, log = tm.run_tavir(prog, script, w, "rebuild")
    if not check(folder + ": hydrogens unset and rebuilt", ok):
        return
    import MDAnalysis as mda
    import parmed
    u = mda.Universe(os.path.join(w, "built.psf"), os.path.join(w, "rebuilt.crd"), format="CRD")
    psf = parmed.charmm.CharmmPsfFile(os.path.join(w, "built.psf"))
    index = {(a.residue.segid, a.residue.number, a.name): a.idx for a in psf.atoms}
    resname = {(a.residue.segid, a.residue.number): a.residue.name for a in psf.atoms}
    g = geometry(u)
    nic = nb0 = 0
    bad = []
    for a in psf.atoms:
        if a.mass > 2.5:
            continue
        key = (a.residue.segid, a.residue.number, a.name)
        if at_ic_geometry(key, index, resname, T, g):
            nic += 1
            continue
        partner = a.bond_partners[0]
        t1, t2 = type_name(a, names), type_name(partner, names)
        if abs(g[0](a.idx, partner.idx) - T.params.bond_types[(t1, t2)].req) < B0_TOL:
            nb0 += 1
        else:
            bad.append(key)
    print("  rebuilt hydrogens: %d at template internal coordinates, %d fitted at b0" % (nic, nb0))
    check(folder + ": every rebuilt hydrogen at IC geometry or at b0", not bad and nic > 0, bad[:5])


def check_counts(check, prog, d, case, T, names, w):
    """checkmsf against numpy on the built system with its CRD coordinates."""
    import numpy as np
    import parmed
    folder, tops, prms, stem = case
    tb, ta, tc = 0.02, 2.0, 2.2
    script = build_script(d, tops, prms, stem, "PROA")
    script += "checkmsf tolbond=%g tolangle=%g closecontact=%g\n" % (tb, ta, tc)
    script += "echo COUNTS $nbadatoms $nuninit $nbadbonds $nbadangles $nbadcontacts\n"
    ok, log = tm.run_tavir(prog, script, w, "check")
    words = tm.echoed(log, "COUNTS")
    if not check(folder + ": checkmsf runs", ok and words is not None):
        return
    psf = parmed.charmm.CharmmPsfFile(os.path.join(w, "built.psf"))
    crd = parmed.charmm.CharmmCrdFile(os.path.join(w, "built.crd")).coordinates[0]
    t = lambda a: type_name(a, names)
    nbond = sum(1 for b in psf.bonds if abs(np.linalg.norm(crd[b.atom1.idx] - crd[b.atom2.idx]) -
                                           T.params.bond_types[(t(b.atom1), t(b.atom2))].req) > tb)
    nangle = 0
    for an in psf.angles:
        u = crd[an.atom1.idx] - crd[an.atom2.idx]
        v = crd[an.atom3.idx] - crd[an.atom2.idx]
        theta = math.degrees(math.atan2(np.linalg.norm(np.cross(u, v)), np.dot(u, v)))
        nangle += abs(theta - T.params.angle_types[(t(an.atom1), t(an.atom2), t(an.atom3))].theteq) > ta
    excluded = {frozenset((b.atom1.idx, b.atom2.idx)) for b in psf.bonds}
    excluded |= {frozenset((an.atom1.idx, an.atom3.idx)) for an in psf.angles}
    dmat = np.linalg.norm(crd[:, None, :] - crd[None, :, :], axis=2)
    close = np.argwhere(np.triu(dmat < tc, 1))
    ncontact = sum(1 for i, j in close if frozenset((int(i), int(j))) not in excluded)
    expect = [0, 0, nbond, nangle, ncontact]
    print("  numpy counts (bonds, angles, contacts):", expect[2:])
    check(folder + ": checkmsf counts equal numpy's", [int(x) for x in words] == expect, (words, expect))


def main():
    check = tm.Checks()
    found = tm.program_and_shared(tools=("MDAnalysis", "numpy", "parmed"))
    if not found:
        return tm.SKIP
    prog, shared = found
    for case in SYSTEMS:
        folder, tops, prms, stem = case
        d = os.path.join(shared, "data", folder)
        if not os.path.isdir(d):
            print("skipped system (absent):", folder)
            continue
        rtfs = [os.path.join(d, t) for t in tops]
        names = tm.mass_names(rtfs)
        T = tm.Templates(rtfs, [os.path.join(d, p) for p in prms])
        pdb = os.path.join(d, stem + ".pdb")
        seg = list(tm.residues_of_pdb(pdb))[0]
        with tempfile.TemporaryDirectory() as w:
            ok, log = tm.run_tavir(prog, build_script(d, tops, prms, stem, seg), w)
            if not check(folder + ": tavir builds, patches and saves", ok):
                continue
            ref = tm.psf_model(os.path.join(d, stem + ".psf"), names)
            got = tm.psf_model(os.path.join(w, "built.psf"), names)
            tm.compare(check, folder + " built vs CHARMM's PSF", ref, got)
            tm.compare(check, folder + " template oracle vs CHARMM's PSF", oracle(T, pdb), ref, built_terms=True)
            # the atoms the patches add stand where the PDB has them; nothing is left to build
            frompdb, inpdb = coordinates(os.path.join(w, "frompdb.crd"), got), pdb_positions(pdb)
            off = sorted(k for k in set(frompdb) | set(inpdb) if k not in frompdb or k not in inpdb or
                         max(abs(p - q) for p, q in zip(frompdb[k], inpdb[k])) > PDB_TOL)
            check(folder + ": built and patched, every atom at the PDB's position (%d atoms)" % len(inpdb), not off,
                  off[:4])
            want, have = coordinates(os.path.join(d, stem + ".crd"), ref), coordinates(os.path.join(w, "built.crd"), got)
            far = [k for k in want if k not in have or max(abs(p - q) for p, q in zip(want[k], have[k])) > CRD_TOL]
            check(folder + ": coordinates taken by residue and name", not far, far[:4])
            if folder == "aa20_vac":
                check_unknowncrd(check, prog, d, case, T, names, w)
                check_counts(check, prog, d, case, T, names, w)
        print("pending: %s energy of the built system against reference-energies.json waits for the MD engine"
              % folder)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
