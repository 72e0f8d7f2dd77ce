#!/usr/bin/python3
"""Edits of chains whatever their numbering, against CHARMM's rules.

Chains of ../shared/data (ala_ala_ala, aa20_vac, adk with their CHARMM
PSF and CRD) and two strands built here from the CHARMM27 templates of adk
(a DNA strand GUA CYT ADE THY GUA with 5TER, 3TER and the deoxy patches,
saved by one tavir run and loaded by the others; an RNA strand ADE URA GUA
CYT without terminal patches), each numbered in three layouts: along its
links (as built), against them (the numbers running down the chain, as
common tools write a duplex's second strand) and with a gap (the residues
from one on renumbered one up).  Each case loads a chain, renumbers it
(atom resid), edits it (mutate, add, patch, delete) and saves the PSF.

An edit the chain allows must give, read back by ParmEd (atoms keyed by
segment, residue and name), the topology of the same edit made on the
template model of lib/topomodel.py in the chain's own numbering (along its
links), the keys then renumbered as the layout does: atoms, types,
charges, every bond, impropers and cross terms, angles and dihedrals those
of the bond graph; no atom has more bonds than any residue template of the
topology gives an atom of its type; every bond of an edited residue lies
within 0.3 A of its b0 after build unknowncrd; and a mutated first residue
keeps its N, CA, C and O where they were.  An edit the chain does not allow
(a residue added by number next to an atom that is linked already, 3PHO on
an end 3TER closed) fails the run with its "**" line.

Exit status: 0 agree, 1 differ, 77 skipped (no program, tool or shared data).
"""
import collections
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

BOND_TOL = 0.3  # Angstrom, checkmsf's
DNA = [(1, "GUA"), (2, "CYT"), (3, "ADE"), (4, "THY"), (5, "GUA")]
RNA = [(1, "ADE"), (2, "URA"), (3, "GUA"), (4, "CYT")]
SEED = ["ATOM      1  O5' %s A   1       0.000   0.000   0.000  1.00  0.00      %s",
        "ATOM      2  C5' %s A   1       1.440   0.000   0.000  1.00  0.00      %s",
        "ATOM      3  C4' %s A   1       1.967   1.411   0.000  1.00  0.00      %s"]


def deoxy(name):
    return "DEO1" if name in ("CYT", "THY") else "DEO2"


# ------------------------------------------------------------------ layouts
# name -> (residue number of chain position k, for a chain of n)
LAYOUTS = {
    "along": lambda k, n, gap: k,
    "against": lambda k, n, gap: n + 1 - k + 10,
    "gap": lambda k, n, gap: k if k < gap else k + 1,
}


def renumber_lines(seg, n, number):
    """atom resid lines that renumber positions 1..n by number(k), through
    numbers no residue holds."""
    if all(number(k) == k for k in range(1, n + 1)):
        return ""
    up = ['atom resid select="res %s %d" seq=%d' % (seg, k, k + 100000) for k in range(1, n + 1)]
    down = ['atom resid select="res %s %d" seq=%d' % (seg, k + 100000, number(k)) for k in range(1, n + 1)]
    return "\n".join(up + down) + "\n"


# ------------------------------------------------------------------ systems
class System:
    def __init__(self, seg, n, load, rtf, prm, gap, model):
        self.seg, self.n, self.load, self.rtf, self.prm, self.gap = seg, n, load, rtf, prm, gap
        self.model = model  # T -> the template model of the chain as loaded


def protein(d, psf, crd, rtf, prm, seg, n, gap):
    rtf, prm = os.path.join(d, rtf), os.path.join(d, prm)
    load = "loadrtf file=%s\nloadprm file=%s\nloadpsf file=%s fmt=charmm\nloadcrd file=%s fmt=charmm\n" % (
        rtf, prm, os.path.join(d, psf), os.path.join(d, crd))
    return System(seg, n, load, rtf, prm, gap, lambda T: tm.psf_model(os.path.join(d, psf), tm.mass_names([rtf])))


def strand_model(T, seg, residues, patched):
    m = tm.Model()
    tm.build_segment(m, T, seg, residues)
    if patched:
        tm.apply_patch(m, T, "5TER", [(seg, 1)])
        tm.apply_patch(m, T, "3TER", [(seg, len(residues))])
        for r, name in residues:
            tm.apply_patch(m, T, deoxy(name), [(seg, r)])
    return m


def build_strand(check, prog, w, rtf, prm, seg, residues, patched):
    """Builds a strand from three seed atoms and the templates, saved as
    <seg>.psf and <seg>.crd in w; the load lines of a run, or None."""
    with open(os.path.join(w, seg + ".pdb"), "w") as f:
        f.write("\n".join(s % (residues[0][1], seg) for s in SEED) + "\n")
    script = "loadrtf file=%s\nloadprm file=%s\nloadmsf %s.pdb fmt=pdb build\n" % (rtf, prm, seg)
    script += "".join('residue add residue="%s %d" newresn=%s\n' % (seg, r, k) for r, k in residues[1:])
    if patched:
        script += "segment patch segn=%s first=5TER last=3TER\n" % seg
        script += "".join('residue patch residue="%s %d" presn=%s\n' % (seg, r, deoxy(k)) for r, k in residues)
    script += "build unknowncrd\nsavepsf %s.psf fmt=charmm\nsavecrd %s.crd fmt=chm\n" % (seg, seg)
    ok, _ = tm.run_tavir(prog, script, w, "build_" + seg)
    if not check("%s strand built and saved" % seg, ok):
        return None
    return "loadrtf file=%s\nloadprm file=%s\nloadpsf file=%s/%s.psf fmt=charmm\nloadcrd file=%s/%s.crd " \
           "fmt=charmm\n" % (rtf, prm, w, seg, w, seg)


# -------------------------------------------------------------- model edits
def mutate(seg, r, kind, patches=()):
    """The residue made kind, then the patches given (name) on it."""
    def edit(m, T):
        tm.mutate(m, T, seg, r, kind)
        for p in patches:
            tm.apply_patch(m, T, p, [(seg, r)])
    return edit


def same(m, T):
    pass


def deleted(seg, r):
    def edit(m, T):
        m.remove(m.residue_atoms(seg, r))
    return edit


def chain_of(seg, r, kind):
    def edit(m, T):
        tm.add_residue(m, T, seg, r, kind)
    return edit


# ------------------------------------------------------------------- checks
def type_bonds(T):
    """The most bonds a residue template gives an atom of each type, its
    links to the neighbours counted (the names CHARMM marks with + and -)."""
    most = collections.defaultdict(int)
    for name, res in T.params.residues.items():
        count = collections.Counter()
        for b in res.bonds:
            count[b.atom1.name] += 1
            count[b.atom2.name] += 1
        for p, q in T.text.get(name.upper(), {}).get("bonds", []):
            for x in (p, q):
                if x[0] in "+-":
                    x = x[1:]
                if (p[0] in "+-" or q[0] in "+-") and any(a.name == x for a in res.atoms):
                    count[x] += 1
        for link in (res.head, res.tail):
            if link is not None:
                count[link.name] += 1
        for a in res.atoms:
            most[a.type] = max(most[a.type], count[a.name])
    return most


def remap(model, seg, number):
    """The model with the residues of seg renumbered by number(k)."""
    def key(k):
        return (k[0], number(k[1]), k[2]) if k[0] == seg else k
    out = tm.Model()
    for k, v in model.atoms.items():
        out.atoms[key(k)] = v
    for (s, r), name in model.resname.items():
        out.resname[(s, number(r)) if s == seg else (s, r)] = name
    for field in ("bonds", "impropers", "cmaps"):
        src, dst = getattr(model, field), getattr(out, field)
        for t, c in src.items():
            if field == "bonds":
                dst[frozenset(key(a) for a in t)] += c
            else:
                dst[tuple(key(a) for a in t)] += c
    return out


def geometry(w, T, names, edited):
    """(bonds of the edited residues beyond BOND_TOL of b0, bonds per atom
    above the type's most, coordinates by key)."""
    import numpy as np
    import parmed
    psf = parmed.charmm.CharmmPsfFile(os.path.join(w, "out.psf"))
    crd = parmed.charmm.CharmmCrdFile(os.path.join(w, "out.crd")).coordinates[0]
    key = [(a.residue.segid, a.residue.number, a.name) for a in psf.atoms]
    tname = [names[int(a.type)] if str(a.type).lstrip("-").isdigit() else str(a.type) for a in psf.atoms]
    off = []
    for b in psf.bonds:
        i, j = b.atom1.idx, b.atom2.idx
        if key[i][1] in edited or key[j][1] in edited:
            d = float(np.linalg.norm(crd[i] - crd[j])) - T.params.bond_types[(tname[i], tname[j])].req
            if abs(d) > BOND_TOL:
                off.append(((key[i], key[j]), round(d, 2)))
    most = type_bonds(T)
    over = [(key[a.idx], tname[a.idx], len(a.bond_partners)) for a in psf.atoms
            if len(a.bond_partners) > most.get(tname[a.idx], 99)]
    return off, over, {key[i]: crd[i] for i in range(len(key))}


def main():
    check = tm.Checks()
    found = tm.program_and_shared("ala_ala_ala", "aa20_vac", "adk", tools=("numpy", "parmed"))
    if not found:
        return tm.SKIP
    prog, shared = found
    data = os.path.join(shared, "data")
    na_rtf = os.path.join(data, "adk", "top_all27_prot_na.rtf")
    na_prm = os.path.join(data, "adk", "par_all27_prot_na.prm")
    with tempfile.TemporaryDirectory() as strands:
        dna = build_strand(check, prog, strands, na_rtf, na_prm, "DNAA", DNA, True)
        rna = build_strand(check, prog, strands, na_rtf, na_prm, "RNAA", RNA, False)
        systems = {
            "ala3": protein(os.path.join(data, "ala_ala_ala"), "ala_ala_ala.psf", "ala_ala_ala.crd",
                            "top_all22_prot.inp", "par_all22_prot.inp", "AAL", 3, 3),
            "aa20": protein(os.path.join(data, "aa20_vac"), "step1_pdbreader.psf", "step1_pdbreader.crd",
                            "top_all36_prot.rtf", "par_all36m_prot.prm", "PROA", 20, 11),
            "adk": protein(os.path.join(data, "adk"), "adk.psf", "adk_open.crd", "top_all27_prot_na.rtf",
                           "par_all27_prot_na.prm", "4AKE", 214, 62),
        }
        if dna:
            systems["dna"] = System("DNAA", 5, dna, na_rtf, na_prm, 3, lambda T: strand_model(T, "DNAA", DNA, True))
        if rna:
            systems["rna"] = System("RNAA", 4, rna, na_rtf, na_prm, 3, lambda T: strand_model(T, "RNAA", RNA, False))

        # system, layouts, the edit (numbers as chain positions {k}), the
        # model's edit (positions) or the refusal's line, the positions edited
        A, D, R = "AAL", "DNAA", "RNAA"
        cases = [
            ("ala3", "along against gap", 'residue mutate residue="AAL {2}" newresn=GLY', mutate(A, 2, "GLY"), [2]),
            ("ala3", "along against gap", 'residue mutate residue="AAL {1}" newresn=SER',
             mutate(A, 1, "SER", ["NTER"]), [1]),
            ("ala3", "along against gap", 'residue mutate residue="AAL {3}" newresn=SER',
             mutate(A, 3, "SER", ["CTER"]), [3]),
            ("ala3", "along against gap", 'residue patch residue="AAL {1}" presn=NTER', same, []),
            # the new residue is built from its neighbour before it, not fitted to the one after
            ("ala3", "along", 'delete select="res AAL {2}"\nresidue add residue="AAL {2}" newresn=ALA',
             same, []),
            ("ala3", "against", 'residue add residue="AAL 14" newresn=ALA',
             "** atom C of residue AAL 13 ALA is linked to atom N of residue AAL 12 ALA already", []),
            ("ala3", "gap", 'residue add residue="AAL 3" newresn=ALA',
             "** atom C of residue AAL 2 ALA is linked to atom N of residue AAL 4 ALA already", []),
            ("aa20", "along against gap", 'residue mutate residue="PROA {10}" newresn=ALA',
             mutate("PROA", 10, "ALA"), [10]),
            ("aa20", "along against gap", 'residue mutate residue="PROA {11}" newresn=ALA',
             mutate("PROA", 11, "ALA"), [11]),
            ("aa20", "against", 'delete select="res PROA {10}"\nresidue add residue="PROA {10}" newresn=LEU',
             "** atom C of residue PROA 20 MET is linked to atom N of residue PROA 19 ASN already", []),
            ("aa20", "along against", 'residue mutate residue="PROA {1}" newresn=GLY',
             mutate("PROA", 1, "GLY", ["GLYP"]), [1]),
            ("aa20", "along against", 'residue mutate residue="PROA {20}" newresn=ALA',
             mutate("PROA", 20, "ALA", ["CTER"]), [20]),
            # a disulfide whose one cysteine is mutated: the other is a CYS again
            ("aa20", "along against", 'residue mutate residue="PROA {16}" newresn=CYS\n'
             'residue patch residue="PROA {2}" residue2="PROA {16}" presn=DISU\n'
             'residue mutate residue="PROA {2}" newresn=ALA',
             lambda m, T: (mutate("PROA", 16, "CYS")(m, T), mutate("PROA", 2, "ALA")(m, T)), [2, 16]),
            ("adk", "against gap", 'residue mutate residue="4AKE {62}" newresn=ASP', mutate("4AKE", 62, "ASP"),
             [62]),
            ("adk", "along against", 'residue mutate residue="4AKE {1}" newresn=ALA',
             mutate("4AKE", 1, "ALA", ["NTER"]), [1]),
            ("adk", "against gap", 'residue mutate residue="4AKE {214}" newresn=ALA',
             mutate("4AKE", 214, "ALA", ["CTER"]), [214]),
            ("adk", "against", 'residue add residue="4AKE 225" newresn=ALA',
             "** atom C of residue 4AKE 224 MET is linked to atom N of residue 4AKE 223 ARG already", []),
            ("ala3", "along against gap", 'delete select="res AAL {2}"', deleted(A, 2), []),
            ("dna", "along against gap", 'delete select="res DNAA {3}"', deleted(D, 3), []),
            ("dna", "along against gap", 'residue mutate residue="DNAA {3}" newresn=GUA',
             mutate(D, 3, "GUA", ["DEO2"]), [3]),
            ("dna", "along against gap", 'residue mutate residue="DNAA {3}" newresn=CYT',
             mutate(D, 3, "CYT", ["DEO1"]), [3]),
            ("dna", "along against gap", 'residue mutate residue="DNAA {1}" newresn=ADE',
             mutate(D, 1, "ADE", ["5TER", "DEO2"]), [1]),
            ("dna", "along against gap", 'residue mutate residue="DNAA {5}" newresn=THY',
             mutate(D, 5, "THY", ["3TER", "DEO1"]), [5]),
            ("dna", "along against", 'residue patch residue="DNAA {5}" presn=3TER', same, []),
            ("dna", "along against", 'residue patch residue="DNAA {5}" presn=3PHO',
             "would have 3 bonds, more than its type ON2 has in any residue template (2); it is bonded already to "
             "H3T (by a patch)", []),
            ("rna", "along", 'residue add residue="RNAA 5" newresn=URA', chain_of(R, 5, "URA"), [5]),
            ("rna", "along against", 'residue mutate residue="RNAA {2}" newresn=CYT', mutate(R, 2, "CYT"), [2]),
            ("rna", "against", 'residue add residue="RNAA 10" newresn=URA',
             "** atom P of residue RNAA 11 CYT is linked to atom O3' of residue RNAA 12 GUA already", []),
            ("rna", "gap", 'residue add residue="RNAA 3" newresn=URA',
             "** atom O3' of residue RNAA 2 URA is linked to atom P of residue RNAA 4 GUA already", []),
        ]
        templates = {}
        for sysname, layouts, lines, want, edited in cases:
            s = systems.get(sysname)
            if s is None:
                continue
            if s.rtf not in templates:
                templates[s.rtf] = (tm.Templates([s.rtf], [s.prm]), tm.mass_names([s.rtf]))
            T, names = templates[s.rtf]
            for layout in layouts.split():
                number = lambda k, f=LAYOUTS[layout], s=s: f(k, s.n, s.gap)  # noqa: E731
                edit = lines
                for k in range(s.n, 0, -1):
                    edit = edit.replace("{%d}" % k, str(number(k)))
                what = "%s %s: %s" % (sysname, layout, edit.replace("\n", "; "))
                script = s.load + "savecrd in.crd fmt=chm\n" + renumber_lines(s.seg, s.n, number) + edit + "\n"
                refused = isinstance(want, str)
                if not refused:
                    script += "build unknowncrd\nsavepsf out.psf fmt=charmm\nsavecrd out.crd fmt=chm\n"
                with tempfile.TemporaryDirectory() as w:
                    ok, log = tm.run_tavir(prog, script, w)
                    if refused:
                        check(what + ": refused", not ok and want in log and "failed on line" in log,
                              [line for line in log.splitlines() if line.startswith("**")][:3])
                        continue
                    if not check(what + ": edited, built and saved", ok):
                        continue
                    model = s.model(T)
                    want(model, T)
                    got = tm.psf_model(os.path.join(w, "out.psf"), names)
                    tm.compare(check, what, remap(model, s.seg, number), got, built_terms=True)
                    off, over, xyz = geometry(w, T, names, {number(k) for k in edited})
                    check(what + ": no atom with more bonds than its type takes", not over, over[:4])
                    check(what + ": bonds of the edited residues within %g A of b0" % BOND_TOL, not off, off[:4])
                    if 1 in edited and "mutate" in lines and s.seg != "DNAA":
                        import parmed
                        before = parmed.charmm.CharmmCrdFile(os.path.join(w, "in.crd"))
                        at = {(r, n): before.coordinates[0][i] for i, (r, n) in
                              enumerate(zip(before.resno, before.atname))}
                        moved = [n for n in ("N", "CA", "C", "O")
                                 if max(abs(xyz[(s.seg, number(1), n)] - at[(1, n)])) > 1e-6]
                        check(what + ": N, CA, C and O of the first residue kept", not moved, moved)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
