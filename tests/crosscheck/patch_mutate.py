#!/usr/bin/python3
"""Patches, added residues and mutations against CHARMM's rules.

tavir builds the 20-residue peptide of ../shared/data/aa20_vac from its PDB
and the CHARMM36m templates, then edits it with the residue and segment
commands; the PSF it saves is compared (ParmEd, atoms keyed by segment,
residue and name) with the same edits made by the independent template model
of lib/topomodel.py: templates and patches from ParmEd's
CharmmParameterSet, the patch applied by CHARMM's rules (retype, delete,
add atoms, bonds, impropers, cross terms) and every angle and dihedral
enumerated from the bond graph. build_from_templates.py checks that model
against CHARMM's own PSF.

Cases: terminal patches with the protonation patches ASPP, HS2 and LSN (and
ASPP applied twice, which must change nothing); GLYP and PROP on the first
residues of the chains left when residues 1-5 and 7-12 are deleted; a cysteine
added with residue add and bridged to the first by DISU; PHE 5 mutated to
TYR, which must keep all 18 cross terms.

Geometry of edits on the CHARMM system itself (PSF and CRD of aa20_vac):
LEU 10 and LYS 9 mutated to CYS, and PHE added as residue 20 to the chain
ending at 19 (TYR 20 deleted), each followed by build unknowncrd.  Read back
by ParmEd with the parameters of the force field, no atom pair that is not
1-2 or 1-3 comes nearer than 1.5 A unless it was that near before the edit,
and every angle holding an atom of the edited residue is within 15 degrees
of its theta0: a kept atom hanging on an atom of another name (LYS HG1 on
CYS SG), a kept hydrogen beside a new side chain (LEU HB1 against CYS SG)
and a new N following the template's psi into the kept O all break this.

A DNA strand built from a sequence with the CHARMM27 topology of adk (whose
nucleic acids write their internal coordinates as BILD lines): three seed
atoms of GUA 1 from a PDB, CYT 2, ADE 3 and THY 4 added, 5TER and 3TER on
the ends, DEO2 on the purines and DEO1 on the pyrimidines, every other atom
built from the internal coordinates; its PSF equals the template model's,
and checkmsf finds no bad bond, angle or contact.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

SEG = "PROA"


def patch(m, T, name, *residues):
    tm.apply_patch(m, T, name, [(SEG, r) for r in residues])


def terminals(m, T, last=20):
    patch(m, T, "NTER", 1)
    patch(m, T, "CTER", last)


# name, tavir lines after the build, the same edits on the model
CASES = [
    ("terminal and protonation patches",
     "segment patch segn=PROA first=NTER last=CTER\n"
     "residue patch residue=\"PROA 3\" presn=ASPP\n"
     "residue patch residue=\"PROA 7\" presn=HS2\n"
     "residue patch residue=\"PROA 9\" presn=LSN\n"
     "residue patch residue=\"PROA 3\" presn=ASPP\n",
     lambda m, T: (terminals(m, T), patch(m, T, "ASPP", 3), patch(m, T, "HS2", 7), patch(m, T, "LSN", 9))),
    ("GLYP and PROP on the first residues of chains",
     "delete select=\"resid 1:5 or resid 7:12\"\n"
     "segment patch segn=PROA last=CTER\n"
     "residue patch residue=\"PROA 6\" presn=GLYP\n"
     "residue patch residue=\"PROA 13\" presn=PROP\n",
     lambda m, T: (m.remove([k for k in m.atoms if k[1] in range(1, 6) or k[1] in range(7, 13)]),
                   patch(m, T, "CTER", 20), patch(m, T, "GLYP", 6), patch(m, T, "PROP", 13))),
    ("cysteine added and bridged",
     "residue add residue=\"PROA 21\" newresn=CYS\n"
     "segment patch segn=PROA first=NTER last=CTER\n"
     "residue patch residue=\"PROA 2\" residue2=\"PROA 21\" presn=DISU\n",
     lambda m, T: (tm.add_residue(m, T, SEG, 21, "CYS"), terminals(m, T, 21), patch(m, T, "DISU", 2, 21))),
    ("PHE 5 mutated to TYR",
     "segment patch segn=PROA first=NTER last=CTER\n"
     "residue mutate residue=\"PROA 5\" newresn=TYR\n",
     lambda m, T: (terminals(m, T), tm.mutate(m, T, SEG, 5, "TYR"))),
]


# name, tavir lines, the edited residue
GEOMETRY = [
    ("ASN 12 mutated to CYS", "residue mutate residue=\"PROA 12\" newresn=CYS\n", 12),
    ("THR 17 mutated to CYS", "residue mutate residue=\"PROA 17\" newresn=CYS\n", 17),
    ("MET 11 mutated to CYS", "residue mutate residue=\"PROA 11\" newresn=CYS\n", 11),
    ("PHE added after residue 19", "delete select=\"resid 20\"\nresidue add residue=\"PROA 20\" newresn=PHE\n", 20),
]
NEAR = 1.5        # Angstrom
ANGLE_TOL = 15.0  # degrees


def geometry(psf_path, crd_path, names, T):
    """(close pairs by key that are not 1-2 or 1-3, [(key triple, angle - theta0)], unplaced keys)."""
    import math
    import numpy as np
    import parmed
    psf = parmed.charmm.CharmmPsfFile(psf_path)
    crd = parmed.charmm.CharmmCrdFile(crd_path).coordinates[0]
    key = [(a.residue.segid, a.residue.number, a.name) for a in psf.atoms]
    tname = [names[int(a.type)] if str(a.type).lstrip("-").isdigit() else str(a.type) for a in psf.atoms]
    excluded = {frozenset((b.atom1.idx, b.atom2.idx)) for b in psf.bonds}
    excluded |= {frozenset((t.atom1.idx, t.atom3.idx)) for t in psf.angles}
    d = np.linalg.norm(crd[:, None, :] - crd[None, :, :], axis=2)
    close = {frozenset((key[i], key[j])) for i, j in np.argwhere(np.triu(d < NEAR, 1))
             if frozenset((int(i), int(j))) not in excluded}
    angles = []
    for t in psf.angles:
        i, j, k = t.atom1.idx, t.atom2.idx, t.atom3.idx
        u, v = crd[i] - crd[j], crd[k] - crd[j]
        theta = math.degrees(math.atan2(np.linalg.norm(np.cross(u, v)), np.dot(u, v)))
        angles.append(((key[i], key[j], key[k]), theta - T.params.angle_types[(tname[i], tname[j], tname[k])].theteq))
    unplaced = [key[i] for i in range(len(key)) if np.any(np.abs(crd[i]) > 9000)]
    return close, angles, unplaced


def check_geometry(check, prog, d, names, T):
    load = "loadrtf file=%s\nloadprm file=%s\nloadpsf file=%s fmt=charmm\nloadcrd file=%s fmt=charmm\n" % (
        os.path.join(d, "top_all36_prot.rtf"), os.path.join(d, "par_all36m_prot.prm"),
        os.path.join(d, "step1_pdbreader.psf"), os.path.join(d, "step1_pdbreader.crd"))
    before, _, _ = geometry(os.path.join(d, "step1_pdbreader.psf"), os.path.join(d, "step1_pdbreader.crd"), names, T)
    for what, lines, resid in GEOMETRY:
        with tempfile.TemporaryDirectory() as w:
            ok, log = tm.run_tavir(prog, load + lines + "build unknowncrd\nsavepsf out.psf fmt=charmm\n"
                                   "savecrd out.crd fmt=chm\n", w)
            if not check(what + ": tavir edits, builds and saves", ok):
                continue
            close, angles, unplaced = geometry(os.path.join(w, "out.psf"), os.path.join(w, "out.crd"), names, T)
            check(what + ": every atom placed", not unplaced, unplaced[:4])
            new = sorted(tuple(sorted(p)) for p in close - before)
            check(what + ": no new pair nearer than %g A" % NEAR, not new, new[:4])
            off = [(t, round(x, 1)) for t, x in angles if any(k[1] == resid for k in t) and abs(x) > ANGLE_TOL]
            check(what + ": angles of the residue within %g degrees of theta0" % ANGLE_TOL, not off, off[:4])


STRAND = [(1, "GUA"), (2, "CYT"), (3, "ADE"), (4, "THY")]
SEED = ["ATOM      1  O5' GUA A   1       0.000   0.000   0.000  1.00  0.00      DNAA",
        "ATOM      2  C5' GUA A   1       1.440   0.000   0.000  1.00  0.00      DNAA",
        "ATOM      3  C4' GUA A   1       1.967   1.411   0.000  1.00  0.00      DNAA"]


def deoxy(name):
    return "DEO1" if name in ("CYT", "THY") else "DEO2"


def check_strand(check, prog, shared):
    d = os.path.join(shared, "data", "adk")
    rtf, prm = os.path.join(d, "top_all27_prot_na.rtf"), os.path.join(d, "par_all27_prot_na.prm")
    script = "loadrtf file=%s\nloadprm file=%s\nloadmsf file=seed.pdb fmt=pdb build\n" % (rtf, prm)
    script += "".join("residue add residue=\"DNAA %d\" newresn=%s\n" % r for r in STRAND[1:])
    script += "segment patch segn=DNAA first=5TER last=3TER\n"
    script += "".join("residue patch residue=\"DNAA %d\" presn=%s\n" % (i, deoxy(n)) for i, n in STRAND)
    script += ("build unknowncrd\ncheckmsf\necho BAD $nuninit $nbadbonds $nbadangles $nbadcontacts\n"
               "savepsf dna.psf fmt=charmm\n")
    with tempfile.TemporaryDirectory() as w:
        with open(os.path.join(w, "seed.pdb"), "w") as f:
            f.write("\n".join(SEED) + "\n")
        ok, log = tm.run_tavir(prog, script, w, "dna")
        if not check("DNA strand: tavir builds, patches and saves", ok):
            return
        check("DNA strand: every atom built, no bad bond, angle or contact", tm.echoed(log, "BAD") == ["0"] * 4,
              tm.echoed(log, "BAD"))
        T = tm.Templates([rtf], [prm])
        want = tm.Model()
        tm.build_segment(want, T, "DNAA", STRAND)
        patch_strand = [("5TER", 1), ("3TER", 4)] + [(deoxy(n), i) for i, n in STRAND]
        for name, resid in patch_strand:
            tm.apply_patch(want, T, name, [("DNAA", resid)])
        got = tm.psf_model(os.path.join(w, "dna.psf"), tm.mass_names([rtf]))
        tm.compare(check, "DNA strand", want, got, built_terms=True)


def main():
    check = tm.Checks()
    found = tm.program_and_shared("aa20_vac", tools=("parmed",))
    if not found:
        return tm.SKIP
    prog, shared = found
    d = os.path.join(shared, "data", "aa20_vac")
    rtf, prm = os.path.join(d, "top_all36_prot.rtf"), os.path.join(d, "par_all36m_prot.prm")
    names = tm.mass_names([rtf])
    T = tm.Templates([rtf], [prm])
    pdb = os.path.join(d, "step1_pdbreader.pdb")
    base = "loadrtf file=%s\nloadprm file=%s\nloadmsf file=%s fmt=pdb build\n" % (rtf, prm, pdb)
    for what, lines, edit in CASES:
        with tempfile.TemporaryDirectory() as w:
            ok, log = tm.run_tavir(prog, base + lines + "savepsf out.psf fmt=charmm\n", w)
            if not check(what + ": tavir edits and saves", ok):
                continue
            got = tm.psf_model(os.path.join(w, "out.psf"), names)
            want = tm.Model()
            tm.build_segment(want, T, SEG, tm.residues_of_pdb(pdb)[SEG])
            edit(want, T)
            tm.compare(check, what, want, got, built_terms=True)
            if "mutated" in what:
                check(what + ": 18 cross terms", sum(got.cmaps.values()) == 18, sum(got.cmaps.values()))
    check_geometry(check, prog, d, names, T)
    if os.path.isdir(os.path.join(shared, "data", "adk")):
        check_strand(check, prog, shared)
    else:
        print("skipped: DNA strand (no adk folder in the shared data)")
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
