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
ASPP applied twice, which must change nothing); GLYP and PROP; a cysteine
added with residue add and bridged to the first by DISU; PHE 5 mutated to
TYR, which must keep all 18 cross terms.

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
    ("GLYP and PROP",
     "segment patch segn=PROA last=CTER\n"
     "residue patch residue=\"PROA 6\" presn=GLYP\n"
     "residue patch residue=\"PROA 13\" presn=PROP\n",
     lambda m, T: (patch(m, T, "CTER", 20), patch(m, T, "GLYP", 6), patch(m, T, "PROP", 13))),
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


def main():
    check = tm.Checks()
    found = tm.program_and_shared("aa20_vac")
    if not found:
        return tm.SKIP
    prog, shared = found
    d = os.path.join(shared, "data", "aa20_vac")
    try:
        import parmed  # noqa: F401
    except ImportError as e:
        print("skipped: a tool is missing:", e)
        return tm.SKIP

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
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
