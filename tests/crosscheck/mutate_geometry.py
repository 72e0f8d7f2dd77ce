#!/usr/bin/python3
"""Mutations in a packed protein: the structure built after them, and what
the user had set on the mutated residues.

tavir loads adenylate kinase (../shared/data/adk: PSF and CRD, CHARMM27),
constrains every bond to hydrogen (shake bondH, an engine built to count
them, then SHAKE off), declares position restraints on the backbone atoms
(one per atom and one per residue), moves the whole protein by 0.33 A (so
that the restraints hold energy), and takes the energy. It then mutates one residue at a time, each followed by build
unknowncrd, over every kind the templates give a protein (a table: the
residue, its new kind), among them the mutations that used to put atoms on
kept ones (LEU to CYS, ILE, ARG and PRO, VAL and THR both ways, ASP and ASN
both ways, LYS to GLU, GLU to GLN, PHE to HSD, MET to LEU, ALA to PRO) and
the first and last residues of the chain (NTER, CTER). The residues are
chosen where the new kind fits among its neighbours in one of its staggered
side-chain conformations, so that a sound build exists. The energy is taken
again, the system saved, and an engine built with SHAKE on.

Read back by ParmEd (atoms keyed by segment, residue and name), with the
force field's parameters:
  - every atom placed; no pair of atoms that are not 1-2 or 1-3 nearer
    than 1.5 A unless it was as near before; every bond holding an atom of
    a mutated residue within 0.25 A of its b0, every such angle within 25
    degrees of its theta0;
  - the mutated first and last residues keep their terminal patches (HT1-
    HT3 without HN, OT1 and OT2 without O, charges +1 and -1), and the net
    charge changes by what the templates of the new kinds change;
  - the restraint energy is unchanged (the backbone atoms keep their
    places and their restraints);
  - the SHAKE pairs the engine takes after the mutations are those of
    the original PSF's bonds to hydrogen whose atoms are still there, of
    the same types and bonded (counted from the two PSFs here).

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

SEG = "4AKE"
# residue, new kind (its kind in adk in the comment)
MUTATIONS = [
    (153, "CYS"),  # LEU
    (89, "THR"),   # VAL
    (64, "VAL"),   # THR
    (115, "ILE"),  # LEU
    (158, "ASN"),  # ASP
    (102, "ASP"),  # ASN
    (192, "GLU"),  # LYS
    (70, "GLN"),   # GLU
    (81, "HSD"),   # PHE
    (45, "ARG"),   # LEU
    (53, "LEU"),   # MET
    (58, "PRO"),   # LEU
    (203, "PRO"),  # ALA
    (182, "LYS"),  # ILE
    (202, "TRP"),  # VAL
    (162, "TYR"),  # GLU
    (42, "HSE"),   # GLY
    (6, "HSP"),    # LEU
    (2, "MET"),    # ARG
    (14, "ALA"),   # GLY
    (93, "GLY"),   # ALA
    (142, "PHE"),  # VAL
    (30, "SER"),   # SER made THR below first: SER from THR
    (1, "LEU"),    # MET, first residue (NTER)
    (214, "ALA"),  # GLY, last residue (CTER)
]
PRE = [(30, "THR")]  # made before the table, so that SER is a target
NEAR = 1.5        # Angstrom
BOND_TOL = 0.25   # Angstrom
ANGLE_TOL = 25.0  # degrees


def geometry(psf_path, crd_path, names, T, edited):
    """(close pairs by key that are not 1-2 or 1-3 with an atom of an edited
    residue, bond and angle deviations of the terms holding one, unplaced
    keys, the ParmEd structure)."""
    import numpy as np
    import parmed
    psf = parmed.charmm.CharmmPsfFile(psf_path)
    crd = parmed.charmm.CharmmCrdFile(crd_path).coordinates[0]
    key = [(a.residue.segid, a.residue.number, a.name) for a in psf.atoms]
    tname = [names[int(a.type)] if str(a.type).lstrip("-").isdigit() else str(a.type) for a in psf.atoms]
    excluded = {frozenset((b.atom1.idx, b.atom2.idx)) for b in psf.bonds}
    excluded |= {frozenset((t.atom1.idx, t.atom3.idx)) for t in psf.angles}
    mine = [i for i, k in enumerate(key) if k[1] in edited]
    d = np.linalg.norm(crd[mine][:, None, :] - crd[None, :, :], axis=2)
    close = set()
    for r, j in np.argwhere(d < NEAR):
        i = mine[r]
        if i != j and frozenset((i, int(j))) not in excluded:
            close.add(frozenset((key[i], key[j])))
    bonds, angles = [], []
    for b in psf.bonds:
        i, j = b.atom1.idx, b.atom2.idx
        if key[i][1] in edited or key[j][1] in edited:
            req = T.params.bond_types[(tname[i], tname[j])].req
            bonds.append(((key[i], key[j]), float(np.linalg.norm(crd[i] - crd[j])) - req))
    for t in psf.angles:
        i, j, k = t.atom1.idx, t.atom2.idx, t.atom3.idx
        if not any(key[a][1] in edited for a in (i, j, k)):
            continue
        u, v = crd[i] - crd[j], crd[k] - crd[j]
        theta = math.degrees(math.atan2(np.linalg.norm(np.cross(u, v)), np.dot(u, v)))
        angles.append(((key[i], key[j], key[k]), theta - T.params.angle_types[(tname[i], tname[j], tname[k])].theteq))
    unplaced = [key[i] for i in range(len(key)) if np.any(np.abs(crd[i]) > 9000)]
    return close, bonds, angles, unplaced, psf, tname


def hydrogen_pairs(psf, tname):
    """Bonds to hydrogen as {frozenset of two keys: (type, type) by key}."""
    out = {}
    for b in psf.bonds:
        if b.atom1.element == 1 or b.atom2.element == 1 or b.atom1.name.startswith("H") or \
                b.atom2.name.startswith("H"):
            k1 = (b.atom1.residue.segid, b.atom1.residue.number, b.atom1.name)
            k2 = (b.atom2.residue.segid, b.atom2.residue.number, b.atom2.name)
            out[frozenset((k1, k2))] = {k1: tname[b.atom1.idx], k2: tname[b.atom2.idx]}
    return out


def main():
    check = tm.Checks()
    found = tm.program_and_shared("adk", tools=("numpy", "parmed"))
    if not found:
        return tm.SKIP
    prog, shared = found
    d = os.path.join(shared, "data", "adk")
    rtf, prm = os.path.join(d, "top_all27_prot_na.rtf"), os.path.join(d, "par_all27_prot_na.prm")
    names = tm.mass_names([rtf])
    T = tm.Templates([rtf], [prm])
    script = ("loadrtf file=%s\nloadprm file=%s\nloadpsf file=%s fmt=charmm\nloadcrd file=%s fmt=charmm\n"
              % (rtf, prm, os.path.join(d, "adk.psf"), os.path.join(d, "adk_open.crd")))
    script += "".join('residue mutate residue="%s %d" newresn=%s\nbuild unknowncrd\n' % (SEG, r, k) for r, k in PRE)
    # the SHAKE pairs as an engine takes them; the restraints' energies
    # without SHAKE, which would move the atoms
    script += ("savepsf pre.psf fmt=charmm\nsavecrd pre.crd fmt=chm\nshake bondH\nenergy\nshake off append\n"
               'restrain pos group1="name N CA C O" applyto=atom k=5 verbose=off\n'
               'restrain pos group1="name N CA C O" applyto=residue k=20 verbose=off\n'
               "atom translate select=all vector=0.3,0.1,0.1\nenergy\n")
    script += "".join('residue mutate residue="%s %d" newresn=%s\nbuild unknowncrd\n' % (SEG, r, k)
                      for r, k in MUTATIONS)
    script += "energy\natom translate select=all vector=-0.3,-0.1,-0.1\nsavepsf out.psf fmt=charmm\n" \
              "savecrd out.crd fmt=chm\nshake on append\nbuild core\n"
    with tempfile.TemporaryDirectory() as w:
        with open(os.path.join(w, "run.inp"), "w") as f:
            f.write(script)
        try:
            r = subprocess.run(tm.tavir_command(prog) + ["run.inp"], cwd=w, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=600)
        except subprocess.TimeoutExpired:
            check("tavir mutates, builds and saves within 600 s", False)
            return check.status()
        logpath = os.path.join(w, "run.log")
        log = open(logpath).read() if os.path.exists(logpath) else ""
        if not check("tavir mutates, builds and saves", r.returncode == 0 and "failed on line" not in log,
                     r.stdout.decode(errors="replace")[-2000:]):
            return check.status()

        edited = {r for r, _ in MUTATIONS}
        before, _, _, _, psf0, t0 = geometry(os.path.join(w, "pre.psf"), os.path.join(w, "pre.crd"), names, T,
                                             edited)
        close, bonds, angles, unplaced, psf1, t1 = geometry(os.path.join(w, "out.psf"), os.path.join(w, "out.crd"),
                                                             names, T, edited)
        check("every atom placed", not unplaced, unplaced[:4])
        for res, kind in MUTATIONS:
            what = "%s %d made %s" % (SEG, res, kind)
            new = sorted(tuple(sorted(p)) for p in close - before if any(k[1] == res for k in p))
            check(what + ": no new pair nearer than %g A" % NEAR, not new, new[:4])
            off = [(t, round(x, 2)) for t, x in bonds if any(k[1] == res for k in t) and abs(x) > BOND_TOL]
            check(what + ": bonds within %g A of b0" % BOND_TOL, not off, off[:4])
            off = [(t, round(x, 1)) for t, x in angles if any(k[1] == res for k in t) and abs(x) > ANGLE_TOL]
            check(what + ": angles within %g degrees of theta0" % ANGLE_TOL, not off, off[:4])

        atoms = {(a.residue.number, a.name) for a in psf1.atoms}
        check("the first residue keeps NTER", {(1, n) for n in ("HT1", "HT2", "HT3")} <= atoms and (1, "HN") not in atoms)
        check("the last residue keeps CTER", {(214, "OT1"), (214, "OT2")} <= atoms and (214, "O") not in atoms)
        # the charge of each end as its template and patch make it, and the
        # system's as the templates of the new kinds change it
        for res, want in ((1, 1.0), (214, -1.0)):
            q = sum(a.charge for a in psf1.atoms if a.residue.number == res)
            check("residue %d keeps the charge of its terminus" % res, abs(q - want) < 1e-6, q)
        kinds = {a.residue.number: a.residue.name for a in psf0.atoms}
        want = sum(a.charge for a in psf0.atoms) + sum(
            sum(a.charge for a in T.residue(k).atoms) - sum(a.charge for a in T.residue(kinds[r]).atoms)
            for r, k in MUTATIONS)
        charge = sum(a.charge for a in psf1.atoms)
        check("the net charge changes as the new kinds' templates do", abs(charge - want) < 1e-6, (charge, want))

        restraint = [float(x) for x in re.findall(r"RestraintEe=\s*(\S+)", log)]
        check("two energies with restraints", len(restraint) == 2 and restraint[0] > 1.0, restraint)
        if len(restraint) == 2:
            check("the restraint energy of the kept backbone is unchanged",
                  abs(restraint[0] - restraint[1]) <= 1e-6 * max(abs(restraint[0]), 1.0), restraint)

        pairs = [int(x) for x in re.findall(r"# of Shake pairs:\s*(\d+)", log)]
        h0, h1 = hydrogen_pairs(psf0, t0), hydrogen_pairs(psf1, t1)
        kept = sum(1 for p, types in h0.items() if p in h1 and h1[p] == types)
        check("SHAKE pairs: every bond to hydrogen before", len(pairs) == 2 and pairs[0] == len(h0), (pairs, len(h0)))
        check("SHAKE pairs: those whose atoms, types and bond remain", len(pairs) == 2 and pairs[1] == kept,
              (pairs, kept))
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
