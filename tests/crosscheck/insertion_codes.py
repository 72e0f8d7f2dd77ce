#!/usr/bin/python3
"""Residues told apart by insertion codes, as other programs read them.

The 1A2C fragment of the shared data (ins_code_ext_psf) numbers its 36
residues 1H 1G ... 1A 1 2 ... 14 14A ... 14M 15 ...: ParmEd reading the
original PSF gives the reference (segment, number, insertion code, name of
every atom's residue).  tavir loads the PSF, and must count 36 residues,
select by number every residue of that number (resid 1) and by residue ID
one residue (resid 14A, res PROA 14A), by a range with codes (resid
14A:14C, 1G:1B, ...) the residues from its first to its last in the file's
order, and group the image groups by the 36 residues.  It saves the system as CHARMM PSF, CHARMM CRD, PDB and own MSF,
loads each of its own files again (and builds the PDB from the residue
templates, saving that PSF too), counting 36 residues each time.  ParmEd
reads our PSFs and CRD, ParmEd and MDAnalysis our PDB: every atom's residue
ID must equal the reference (in the built PSF, every residue's, and the
bonds among the atoms both have).  (MDAnalysis reads no insertion code from
a PSF or CRD file, not even the original.)  The built system is then given
its terminal patches (the first residue is 1H, not 1) and residue 14 is
mutated: the new 14 sits between 13 and 14A in the chain, and 15 keeps its
one link, to 14M.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import os
import subprocess
import sys
import tempfile
import warnings

SKIP = 77
failures = []


def check(what, ok, detail=""):
    print("ok:" if ok else "FAIL:", what, "" if ok else detail)
    if not ok:
        failures.append(what)


def compare(what, ref, got):
    diff = next(((i, a, b) for i, (a, b) in enumerate(zip(ref, got)) if a != b), None)
    if len(ref) != len(got):
        diff = ("length", len(ref), len(got))
    check(what, diff is None, "first difference: %s" % (diff,))


def main():
    shared = os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared"))
    prog = os.environ.get("TAVIR_MT")
    if not prog or not os.access(prog, os.X_OK):
        print("skipped: no tavir_mt program ($TAVIR_MT)")
        return SKIP
    d = os.path.join(shared, "data", "ins_code_ext_psf")
    if not os.path.isdir(d):
        print("skipped: no shared data at", d)
        return SKIP
    warnings.filterwarnings("ignore")
    try:
        import parmed
        import MDAnalysis as mda
    except ImportError as e:
        print("skipped: a reader is missing:", e)
        return SKIP

    ref = parmed.charmm.CharmmPsfFile(os.path.join(d, "1a2c_ins_code.psf"))
    ids = [(a.residue.segid, a.residue.number, a.residue.insertion_code, a.residue.name) for a in ref.atoms]
    nres = len(ref.residues)
    in1 = sum(1 for i in ids if i[1] == 1)
    in14a = sum(1 for i in ids if i[1:3] == (14, "A"))
    check("the reference has insertion codes", nres == 36 and in14a > 0, (nres, in14a))

    counts = []
    script = "loadrtf file=%s\nloadprm file=%s\n" % (os.path.join(d, "top_all36_prot.rtf"),
                                                       os.path.join(d, "par_all36m_prot.prm"))
    script += "loadpsf file=%s fmt=charmm\n" % os.path.join(d, "1a2c_ins_code.psf")
    script += "echo COUNT psf $nres\n"
    ranges = ["14A:14C", "1G:1B", "13:14B", "14K:15", "1B:2", "1:14A"]
    for k, sel in enumerate(["resid 1", "resid 14A", "res PROA 14A"] + ["resid " + r for r in ranges]):
        script += 'defdomain s%d select="%s"\necho SELECT %s = $nasel\n' % (k, sel, sel)
    script += "imggroup method=resid\n"
    script += "savepsf o.psf fmt=charmm\nsavecrd o.crd fmt=chm\nsavepdb o.pdb\nsavemsf o.msf\n"
    for f, fmt in [("o.msf", "tavir"), ("o.psf", "charmm"), ("o.pdb", "pdb"), ("o.crd", "chmcrd")]:
        script += "loadmsf %s fmt=%s\necho COUNT %s $nres\n" % (f, fmt, f)
    script += "loadmsf o.pdb fmt=pdb build\necho COUNT built $nres\nsavepsf built.psf fmt=charmm\n"
    script += "segment patch segn=PROA first=NTER last=CTER\n"
    script += 'residue mutate residue="PROA 14" newresn=ALA\nsavepsf edited.psf fmt=charmm\n'

    with tempfile.TemporaryDirectory() as w:
        with open(os.path.join(w, "run.inp"), "w") as f:
            f.write(script)
        r = subprocess.run([prog, "-nt", "1", "run.inp"], cwd=w, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        log = open(os.path.join(w, "run.log")).read() if os.path.exists(os.path.join(w, "run.log")) else ""
        check("tavir loads and saves", r.returncode == 0 and "failed on line" not in log, log[-3000:])
        lines = log.splitlines()
        for what in ["psf", "o.msf", "o.psf", "o.pdb", "o.crd", "built"]:
            check("36 residues: %s" % what, "COUNT %s 36" % what in lines)
        check("resid 1 selects every residue numbered 1", "SELECT resid 1 = %d" % in1 in lines)
        check("resid 14A selects that residue", "SELECT resid 14A = %d" % in14a in lines)
        check("res PROA 14A selects that residue", "SELECT res PROA 14A = %d" % in14a in lines)
        check("one image group per residue", "Total 36 independent groups defined" in lines)
        # a range runs from its first to its last residue in the file's
        # order (one segment), codes included
        order = []
        for i in ids:
            if not order or order[-1] != i:
                order.append(i)

        def matches(rid, word):
            """a bare number names every residue of it, a code one residue"""
            number = int(word.rstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            code = word[len(str(number)):]
            return rid[1] == number and (rid[2] == code or not code)

        for r in ranges:
            lo, hi = r.split(":")
            first = next(k for k, rid in enumerate(order) if matches(rid, lo))
            last = max(k for k, rid in enumerate(order) if matches(rid, hi))
            want = sum(1 for i in ids if i in order[first:last + 1])
            check("resid %s selects its residues in the file's order (%d atoms)" % (r, want),
                  "SELECT resid %s = %d" % (r, want) in lines)

        out = lambda n: os.path.join(w, n)
        resid = lambda r: (r.segid, r.number, r.insertion_code, r.name)
        if os.path.exists(out("o.psf")):
            p = parmed.charmm.CharmmPsfFile(out("o.psf"))
            compare("ParmEd PSF residue IDs", ids, [resid(a.residue) for a in p.atoms])
        # built without the terminal patches: the residues, not every atom
        if os.path.exists(out("built.psf")):
            p = parmed.charmm.CharmmPsfFile(out("built.psf"))
            compare("ParmEd built PSF residues", [resid(r) for r in ref.residues], [resid(r) for r in p.residues])
            # the chain runs through the inserted residues: the bonds among
            # the atoms both have are the same
            key = lambda a: resid(a.residue) + (a.name,)
            bonds = lambda s, keep: sorted(tuple(sorted((key(b.atom1), key(b.atom2)))) for b in s.bonds
                                           if key(b.atom1) in keep and key(b.atom2) in keep)
            both = set(key(a) for a in p.atoms) & set(key(a) for a in ref.atoms)
            compare("ParmEd built PSF bonds", bonds(ref, both), bonds(p, both))
        if os.path.exists(out("edited.psf")):
            p = parmed.charmm.CharmmPsfFile(out("edited.psf"))
            names = {}
            for a in p.atoms:
                names.setdefault((a.residue.number, a.residue.insertion_code), set()).add(a.name)
            check("NTER on the chain's first residue 1H, not on 1",
                  {"HT1", "HT2", "HT3"} <= names.get((1, "H"), set()) and "HT1" not in names.get((1, ""), set()),
                  (sorted(names.get((1, "H"), [])), sorted(names.get((1, ""), []))))
            check("CTER on the last residue 15", {"OT1", "OT2"} <= names.get((15, ""), set()))
            rid = lambda a: (a.residue.number, a.residue.insertion_code)
            partners = lambda r, n, other: sorted("%d%s" % rid(b) for a in p.atoms if rid(a) == r and a.name == n
                                                  for b in a.bond_partners if b.name == other and rid(b) != r)
            check("mutated 14 linked to 13 and 14A", partners((14, ""), "N", "C") == ["13"] and
                  partners((14, ""), "C", "N") == ["14A"], (partners((14, ""), "N", "C"), partners((14, ""), "C", "N")))
            check("15 linked to 14M only", partners((15, ""), "N", "C") == ["14M"], partners((15, ""), "N", "C"))
        if os.path.exists(out("o.crd")):
            c = parmed.charmm.CharmmCrdFile(out("o.crd"))
            compare("ParmEd CRD residue IDs", ["%d%s" % (i[1], i[2]) for i in ids], [s.strip() for s in c.resid])
            compare("ParmEd CRD residue numbers", [i[1] for i in ids], list(c.resno))
        if os.path.exists(out("o.pdb")):
            p = parmed.load_file(out("o.pdb"))
            compare("ParmEd PDB residue IDs", [i[1:] for i in ids],
                    [(a.residue.number, a.residue.insertion_code, a.residue.name) for a in p.atoms])
            u = mda.Universe(out("o.pdb"))
            check("MDAnalysis PDB: 36 residues", len(u.residues) == 36, len(u.residues))
            compare("MDAnalysis PDB residue IDs", [i for i in ids],
                    [(s, int(n), c, rn) for s, n, c, rn in
                     zip(u.atoms.segids, u.atoms.resids, u.atoms.icodes, u.atoms.resnames)])

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
