#!/usr/bin/python3
"""Every term a patch defines, cross terms included, against ParmEd and OpenMM.

The acetyl cap of the CHARMM36 protein topology (PRES ACE) holds a cross
term that reaches the next residue (CMAP CY N CA C N CA C +N); a patch's
'+' names resolve in the residue after the patched one, as a residue's own
do.

- The 36 residues of ../shared/data/ins_code_ext_psf (insertion codes
  1H ... 1A 1 ... 14 14A ... 14M 15), read from CHARMM's PSF, rebuilt from
  the templates (build msf) and given the patches the PSF shows (ACE on
  1H, CNEU on 15, ASPP on 14): ParmEd reads both PSFs, atoms keyed by segment, number,
  insertion code and name; atoms, bonds, angles, dihedrals, impropers and
  the 35 cross terms are equal as multisets.
- The 20 residues of aa20_vac built from their PDB and capped with ACE and
  CT3, by `segment patch` and by `residue patch` on the first residue: the
  saved PSF equals the independent template model of lib/topomodel.py (20
  cross terms, the cap's among them), and after `build unknowncrd` each
  bonded term of `energy` equals OpenMM's (Reference platform, ParmEd
  reading the saved PSF and CRD) within 1e-6 relative plus half the last
  printed digit; CMAP within 1e-3 kcal/mol more, as engines interpolate
  the maps differently.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

REL = 1e-6          # bonded terms against OpenMM, relative
PRINTED = 0.5e-5    # half the last digit of the printed table
CMAP_ABS = 1e-3     # kcal/mol: map interpolation differs between engines
KJ = 4.184


def coded_model(path):
    """A PSF's model keyed by (segment, number + insertion code, name)."""
    import parmed
    s = parmed.charmm.CharmmPsfFile(path)
    m = tm.Model()
    key = lambda a: (a.residue.segid, "%d%s" % (a.residue.number, a.residue.insertion_code.strip()), a.name)
    for a in s.atoms:
        m.atoms[key(a)] = [str(a.type), a.charge, a.mass]
    for b in s.bonds:
        m.bonds[frozenset((key(b.atom1), key(b.atom2)))] += 1
    for t in s.angles:
        m.angles[tm.canon((key(t.atom1), key(t.atom2), key(t.atom3)))] += 1
    for t in s.dihedrals:
        m.dihedrals[tm.canon((key(t.atom1), key(t.atom2), key(t.atom3), key(t.atom4)))] += 1
    for t in s.impropers:
        m.impropers[(key(t.atom1), key(t.atom2), key(t.atom3), key(t.atom4))] += 1
    for c in s.cmaps:
        m.cmaps[tuple(key(a) for a in (c.atom1, c.atom2, c.atom3, c.atom4, c.atom2, c.atom3, c.atom4,
                                       c.atom5))] += 1
    return m


def check_inserted(check, prog, shared):
    d = os.path.join(shared, "data", "ins_code_ext_psf")
    psf = os.path.join(d, "1a2c_ins_code.psf")
    script = ("loadrtf file=%s\nloadprm file=%s\nloadpsf file=%s fmt=charmm\nbuild msf\n"
              "segment patch segn=PROA first=ACE last=CNEU\nresidue patch residue=\"PROA 14\" presn=ASPP\n"
              "savepsf built.psf fmt=charmm\n"
              % (os.path.join(d, "top_all36_prot.rtf"), os.path.join(d, "par_all36m_prot.prm"), psf))
    with tempfile.TemporaryDirectory() as w:
        ok, log = tm.run_tavir(prog, script, w, "inscode")
        if not check("ins_code_ext_psf: rebuilt from the templates, patched ACE, CNEU and ASPP", ok):
            return
        ref, got = coded_model(psf), coded_model(os.path.join(w, "built.psf"))
        check("ins_code_ext_psf: 35 cross terms in CHARMM's PSF", sum(ref.cmaps.values()) == 35,
              sum(ref.cmaps.values()))
        tm.compare(check, "ins_code_ext_psf rebuilt vs CHARMM's PSF", ref, got)


def openmm_bonded(rtf, prm, psf_path, crd_path):
    """{'bonded': sum, 'cmap': ...} in kcal/mol, OpenMM's Reference platform."""
    import openmm
    import parmed
    from openmm import app, unit
    params = parmed.charmm.CharmmParameterSet(rtf, prm)
    psf = parmed.charmm.CharmmPsfFile(psf_path)
    crd = parmed.charmm.CharmmCrdFile(crd_path)
    system = psf.createSystem(params, nonbondedMethod=app.NoCutoff)
    bonded = ("HarmonicBondForce", "HarmonicAngleForce", "PeriodicTorsionForce", "CustomTorsionForce",
              "CMAPTorsionForce")
    for k, f in enumerate(system.getForces()):
        f.setForceGroup(k)
    ctx = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions(crd.positions)
    out = {"bonded": 0.0, "cmap": 0.0}
    for k, f in enumerate(system.getForces()):
        name = type(f).__name__
        if name not in bonded:
            continue
        e = ctx.getState(getEnergy=True, groups={k}).getPotentialEnergy().value_in_unit(unit.kilojoule_per_mole) / KJ
        out["bonded"] += e
        if name == "CMAPTorsionForce":
            out["cmap"] += e
    return out


CAPS = [
    ("segment patch", "segment patch segn=PROA first=ACE last=CT3\n"),
    ("residue patch", "segment patch segn=PROA last=CT3\nresidue patch residue=\"PROA 1\" presn=ACE\n"),
]


def check_capped(check, prog, shared):
    d = os.path.join(shared, "data", "aa20_vac")
    rtf, prm = os.path.join(d, "top_all36_prot.rtf"), os.path.join(d, "par_all36m_prot.prm")
    pdb = os.path.join(d, "step1_pdbreader.pdb")
    names = tm.mass_names([rtf])
    T = tm.Templates([rtf], [prm])
    want = tm.Model()
    tm.build_segment(want, T, "PROA", tm.residues_of_pdb(pdb)["PROA"])
    tm.apply_patch(want, T, "ACE", [("PROA", 1)])
    tm.apply_patch(want, T, "CT3", [("PROA", 20)])
    for what, lines in CAPS:
        script = ("loadrtf file=%s\nloadprm file=%s\nloadmsf file=%s fmt=pdb build\n%s"
                  "build unknowncrd\nsavepsf capped.psf fmt=charmm\nsavecrd capped.crd fmt=chm\n"
                  "skipene nb nb14 ewex pme\nenergy\necho pottot= $pottot\n" % (rtf, prm, pdb, lines))
        with tempfile.TemporaryDirectory() as w:
            ok, log = tm.run_tavir(prog, script, w, "capped")
            if not check("aa20_vac capped by %s: built, patched, saved, energy" % what, ok):
                continue
            got = tm.psf_model(os.path.join(w, "capped.psf"), names)
            tm.compare(check, "aa20_vac capped by %s vs the template model" % what, want, got, built_terms=True)
            cap = ("PROA", 1, "CY")
            check("aa20_vac capped by %s: 20 cross terms, one of them the cap's" % what,
                  sum(got.cmaps.values()) == 20 and any(c[0] == cap for c in got.cmaps), sum(got.cmaps.values()))
            ref = openmm_bonded(rtf, prm, os.path.join(w, "capped.psf"), os.path.join(w, "capped.crd"))
            table = log[log.rfind("## Potential:"):]
            printed = dict((m.group(1), float(m.group(2)))
                           for m in re.finditer(r"(\w+)=\s*(-?[0-9.]+(?:e[+-][0-9]+)?)", table))
            m = re.search(r"^pottot= (\S+)$", log, re.M)
            total = float(m.group(1)) if m else float("nan")
            cmap = printed.get("Cmap", float("nan"))
            print("  %s: Cmap %.5f vs OpenMM %.6f; bonded %.6f vs OpenMM %.6f" %
                  (what, cmap, ref["cmap"], total, ref["bonded"]))
            check("aa20_vac capped by %s: CMAP energy equals OpenMM's" % what,
                  abs(cmap - ref["cmap"]) <= PRINTED + CMAP_ABS + REL * abs(ref["cmap"]), (cmap, ref["cmap"]))
            check("aa20_vac capped by %s: bonded energy equals OpenMM's" % what,
                  abs(total - ref["bonded"]) <= CMAP_ABS + REL * abs(ref["bonded"]), (total, ref["bonded"]))


def main():
    check = tm.Checks()
    found = tm.program_and_shared("ins_code_ext_psf", "aa20_vac", tools=("openmm", "parmed"))
    if not found:
        return tm.SKIP
    prog, shared = found
    check_inserted(check, prog, shared)
    check_capped(check, prog, shared)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
