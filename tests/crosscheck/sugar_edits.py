#!/usr/bin/python3
"""Two sugars joined by a linkage patch, edited, saved and built: the link
and the centres as the patch and the templates give them.

Fixtures of tests/scripts/data/builds (sugars.rtf, made by make_sugars.py):
the glucose-like GLCA, its C4 epimer GALA (O4 axial), its beta anomer
GLCB (O1 equatorial), and two 1-4 links with the same atoms, LK14 (to an
alpha C1) and LB14 (to a beta C1), told apart only by their internal
coordinates.  Each case: three seed atoms of SUG 1, residue add of SUG 2,
the link; then a mutation (none, SUG 2 to GLCA, GALA or GLCB, SUG 1 to
GALA or GLCB) and a save and reload (none, MSF or PSF with CRD), either
before the first build unknowncrd or after it (the mutation then keeps
placed atoms; SUG 1 made GALA turns its O4 over, and SUG 2, linked there,
is built again; SUG 1 made GLCB turns its O1 and H1 over; SUG 2 made GLCB
keeps the hand of its C1 that the link's patch gives); build unknowncrd
at the end.

Checked against the template model of lib/topomodel.py (ParmEd reads the
PSF written): atoms, types, charges, bonds, angles, dihedrals, impropers.
Against the patch's IC lines: the link angle and its two torsions and the
hand of the linked C1 (the improper 1O4 2O5 *2C1 2C2); against the
templates' IC lines: the hand of C4 of each residue (C3 C5 *C4 O4) and of
C1 of SUG 1 (C2 O5 *C1 O1), so that a mutation between epimers or
anomers does not keep the old hand.  A mutation with the record says the link's own patch
is applied again.  A PSF holds no record of its patches: the build then
names the link it placed without the patch's internal coordinates, and a
mutation of the reloaded PSF names the patches its atoms fit as well.

The cases run on tavir_mt with two threads, every sixth on tavir with two
processes as well.

The table of hands (fixtures pyranoses_first.rtf and pyranoses_last.rtf of
make_sugars.py kinds: the same D-aldopyranoses, hexoses and pentoses, alpha
and beta, and the links 14ab and 14bb; polyols_first.rtf and
polyols_last.rtf of make_sugars.py polyols: five cyclitols in one chair and
four pentitols, with the links LI14 and LA51; derived_first.rtf and
derived_last.rtf of make_sugars.py derived: N-acetyl amino sugars and
uronic acids, alpha and beta, with 14ab and 14bb; ketoses_first.rtf and
ketoses_last.rtf of make_sugars.py ketoses: ketohexopyranoses, alpha and
beta, with the links 24ak and 24bk to C2; their improper internal
coordinates written with the substituent first, O4 C3 *C4 C5, or last,
C3 C5 *C4 O4): every mutation of one kind into another of its family, on
a free residue (F), on the first of two (E: its link oxygen taken, the
second residue beyond it), on the second of two (L: its anomeric carbon
linked) and on the middle one of three (M: both linked), each link the
patch of the anomer of the kind it was made for; the aldopyranoses every
pair in both orders, the other families every other pair in each.  One
run takes fifteen pairs of kinds: built, then mutated (edit), saved as MSF
or as PSF with CRD and reloaded first (msf, psf), or reloaded from the PSF
and rebuilt by build msf first (psfbuild), built again.  The hand of every
centre (the sign of the volume its two ring or chain partners and its
heavy substituent span about it) must be that of a template build of the
new kinds, which must be that of the coordinates make_sugars.py builds (a
linked anomeric carbon that of its patch's anomer), residues beyond a
turned link oxygen included, whether or not a record of the link's patch
builds them again.  The cyclitols with the substituent first run on tavir
with two processes as well.

Exit status: 0 agree, 1 differ, 77 skipped (no program or tool).
"""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import topomodel as tm  # noqa: E402

LINKS = ("LK14", "LB14")
MUTATIONS = (None, (2, "GLCA"), (2, "GALA"), (1, "GALA"), (1, "GLCB"), (2, "GLCB"))
# (format of the save, the save before the first build)
ROUTES = ((None, False), ("msf", True), ("psf", True), ("msf", False), ("psf", False))
TORSION_TOL = 0.5  # degrees
# every case runs on tavir_mt with two threads; every this many-th on tavir
# with two processes as well (each such run takes a few times longer)
ON_PROCESSES = 6
NO_RECORD = "was built without the internal coordinates of the patch that made it"


def torsion(a, b, c, d):
    import numpy as np
    b1 = (c - b) / np.linalg.norm(c - b)
    v, w = a - b - np.dot(a - b, b1) * b1, d - c - np.dot(d - c, b1) * b1
    return math.degrees(math.atan2(np.dot(np.cross(b1, v), w), np.dot(v, w)))


def angle(a, b, c):
    import numpy as np
    u, v = a - b, c - b
    return math.degrees(math.acos(np.dot(u, v) / np.linalg.norm(u) / np.linalg.norm(v)))


def pdb_atoms(path):
    import numpy as np
    x = {}
    for line in open(path):
        if line.startswith(("ATOM", "HETATM")):
            x[(int(line[22:26]), line[12:16].strip())] = np.array(
                [float(line[30:38]), float(line[38:46]), float(line[46:54])])
    return x


def ic_of(T, name, atoms):
    """the dihedral of the IC line of template or patch `name` over atoms
    (as written, the third without its '*')"""
    for names, values in T.text[name]["ics"]:
        if [n.lstrip("*") for n in names] == list(atoms):
            return values[2]
    raise KeyError("%s has no IC line %s" % (name, atoms))


def near(a, b, tol):
    d = abs(a - b) % 360.0
    return min(d, 360.0 - d) <= tol


def script(data, link, mutation, save, early):
    lines = ["loadrtf %s/sugars.rtf" % data, "loadprm %s/sugars.prm" % data, "loadmsf seed.pdb fmt=pdb build",
             'residue add residue="SUG 2" newresn=GLCA',
             'residue patch residue="SUG 1" residue2="SUG 2" presn=%s' % link]
    mutate = ['residue mutate residue="SUG %d" newresn=%s' % mutation] if mutation else []
    reload = []
    if save == "msf":
        reload = ["savemsf saved.msf fmt=tavir", "release msf", "loadmsf saved.msf fmt=tavir"]
    elif save == "psf":
        reload = ["savepsf saved.psf fmt=charmm", "savecrd saved.crd fmt=chm", "release msf",
                  "loadmsf saved.psf fmt=charmm", "loadcrd saved.crd fmt=chm"]
    if early:
        lines += reload + mutate
    else:
        lines += ["build unknowncrd"] + mutate + reload
    lines += ["build unknowncrd", "checkmsf", "savepsf out.psf fmt=charmm", "savepdb out.pdb"]
    return "\n".join(lines) + "\n"


def one_run(check, T, masses, data, prog, tag, command, link, mutation, kinds, want, save, early):
    """one case on one program: the topology, the lines of the log, the
    centres and the link"""
    what = "%s, %s, %s (%s)" % (link, "SUG %d made %s" % mutation if mutation else "no mutation",
                                "no save" if not save else "%s saved %s the first build" %
                                (save.upper(), "before" if early else "after"), tag)
    with tempfile.TemporaryDirectory() as w:
        with open(os.path.join(data, "sugar_seed.pdb")) as f, open(os.path.join(w, "seed.pdb"), "w") as g:
            g.write(f.read())
        ok, log = tm.run_tavir(prog, script(data, link, mutation, save, early), w, command=command)
        if not check(what + ": runs", ok):
            return
        tm.compare(check, what, want, tm.psf_model(os.path.join(w, "out.psf"), masses),
                   built_terms=True)
        recorded = save != "psf" or not early
        if mutation and recorded:
            check(what + ": the mutation applies " + link + " again",
                  "kept, patch %s applied again" % link in log)
        if mutation and not recorded:
            # the atoms fit both links: the first is applied, the other named
            check(what + ": a mutation without record names the patches alike",
                  "its atoms fit LB14 as well as LK14" in log)
        # SUG 1 made GALA turns its O4 over, and with it the
        # residue linked there: built again from the link
        turned = mutation == (1, "GALA") and not early
        if turned:
            check(what + ": the mutation says the residue beyond O4 loses its places",
                  "atoms of the residues linked beyond them (build unknowncrd builds them)" in log)
        # SUG 1 made GLCB (the beta anomer) turns its O1 and H1 over
        if mutation == (1, "GLCB") and not early:
            check(what + ": the mutation says O1 and H1 lose their places",
                  "the internal coordinates of GLCB put them lose their places: O1 HO1 H1 "
                  "(build unknowncrd builds them)" in log)
        built_link = save == "psf" and (early or turned)
        check(what + ": the build names a link without its patch's geometry",
              (NO_RECORD in log) == built_link)
        x = pdb_atoms(os.path.join(w, "out.pdb"))
        # the centres of the templates
        for r in (1, 2):
            want_c4 = ic_of(T, kinds[r], ("C3", "C5", "C4", "O4"))
            got = torsion(x[(r, "C3")], x[(r, "C5")], x[(r, "C4")], x[(r, "O4")])
            check("%s: C4 of SUG %d on the hand of %s (%.1f, IC %.1f)" % (what, r, kinds[r], got, want_c4),
                  near(got, want_c4, 10.0))
        want_c1 = ic_of(T, kinds[1], ("C2", "O5", "C1", "O1"))
        got = torsion(x[(1, "C2")], x[(1, "O5")], x[(1, "C1")], x[(1, "O1")])
        check("%s: C1 of SUG 1 on its hand (%.1f, IC %.1f)" % (what, got, want_c1),
              near(got, want_c1, 10.0))
        if built_link:
            return
        # the link as its patch's IC lines give it
        phi = torsion(x[(1, "C3")], x[(1, "C4")], x[(1, "O4")], x[(2, "C1")])
        psi = torsion(x[(1, "C4")], x[(1, "O4")], x[(2, "C1")], x[(2, "O5")])
        hand = torsion(x[(1, "O4")], x[(2, "O5")], x[(2, "C1")], x[(2, "C2")])
        a = angle(x[(1, "C4")], x[(1, "O4")], x[(2, "C1")])
        wants = (ic_of(T, link, ("1C3", "1C4", "1O4", "2C1")), ic_of(T, link, ("1C4", "1O4", "2C1", "2O5")),
                 ic_of(T, link, ("1O4", "2O5", "2C1", "2C2")))
        check("%s: the link's torsions and the hand of its C1 as %s gives them (%.1f %.1f %.1f, IC "
              "%.1f %.1f %.1f)" % ((what, link, phi, psi, hand) + wants),
              all(near(g, v, TORSION_TOL) for g, v in zip((phi, psi, hand), wants)))
        check("%s: the link angle 117 (%.2f)" % (what, a), abs(a - 117.0) < 0.2)


# ------------------------------------------------------------ the hands

ORDERS = ("first", "last")
# the roads, each the name of the file its run saves at the end: edited in
# place, an MSF read back, a PSF with CRD read back, the same rebuilt by
# build msf (the patches its atoms show) before the edit
HAND_ROADS = ("edit", "msf", "psf", "psfbuild")
# the three seed atoms (C1, C2, C3 of every kind's chair) and the spacing of
# the segments (Angstrom)
SEED = ((0.0, 0.0, 0.0), (1.520, 0.0, 0.0), (2.052, 1.424, 0.0))
SPACING = 30.0
STUCK = "keep their places (they hold a ring or a link)"
# the pairs of kinds one run edits (four segments each: a system of all
# 90 pairs of hexoses builds and edits several times slower)
CHUNK = 15


def generator():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "data", "builds"))
    import make_sugars
    return make_sugars


class Family:
    """the kinds of one family of make_sugars.py, their centres and links:
    centres {centre: (partner, partner, heavy substituent)}; link(kind) the
    patch that joins a residue to the C1 of one of that kind, through the
    oxygen `oxygen` of the first; chair(kind) the generator's coordinates"""

    def __init__(self, name, rtf, kinds, centres, link, oxygen, chair, anomers=False, prm=(), anomeric="C1",
                 seed=("C1", "C2", "C3"), both_orders=False):
        self.name, self.rtf, self.kinds, self.centres = name, rtf, kinds, centres
        self.link, self.oxygen, self.chair = link, oxygen, chair
        # kinds named A... and B... for the alpha and beta anomers, each
        # linked by the patch of its anomer; parameter files beside
        # sugars.prm; the centre a link reaches; the three seed atoms
        self.anomers, self.prm, self.anomeric, self.seed = anomers, prm, anomeric, seed
        # every pair of kinds in both orders of the IC lines (else every
        # other pair in each)
        self.both_orders = both_orders


def families(ms):
    pyr = {"C1": ("O5", "C2", "O1"), "C2": ("C1", "C3", "O2"), "C3": ("C2", "C4", "O3"),
           "C4": ("C3", "C5", "O4"), "C5": ("C4", "O5", "C6")}
    kinds = {name: (axial, pentose) for name, axial, pentose in ms.KINDS}

    def link_of(kind):
        return "14ab" if kind[0] == "A" else "14bb"

    def chair(kind):
        return ms.pyranose(*kinds[kind])
    cyc = {c: (a, b, o) for c, a, b, o, _ in ms.CYC_CENTRES}
    pen = {c: (a, b, o) for c, a, b, o, _ in ms.PEN_CENTRES}
    cyclitols, pentitols = dict(ms.CYCLITOLS), dict(ms.PENTITOLS)
    derived = {name: (axial, change) for name, axial, change in ms.DERIVED}
    amino = dict(pyr, C2=("C1", "C3", "N"))

    def derived_chair(kind):
        return ms.derived_coords(*derived[kind])
    ketoses = dict(ms.KETOSES)
    keto = {c: (a, b, o) for c, a, b, o, _ in ms.K_CENTRES if c != "C6"}
    return [Family("hexoses", "pyranoses", [k for k, _, p in ms.KINDS if not p], pyr, link_of, "O4", chair, True,
                   both_orders=True),
            Family("pentoses", "pyranoses", [k for k, _, p in ms.KINDS if p], pyr, link_of, "O4", chair, True,
                   both_orders=True),
            Family("amino sugars", "derived", [k for k, _, c in ms.DERIVED if c == "amino"], amino, link_of, "O4",
                   derived_chair, True, ("derived.prm",)),
            Family("uronic acids", "derived", [k for k, _, c in ms.DERIVED if c == "uronic"], pyr, link_of, "O4",
                   derived_chair, True, ("derived.prm",)),
            Family("ketoses", "ketoses", list(ketoses), keto, lambda k: "24ak" if k[0] == "A" else "24bk", "O4",
                   lambda k: ms.ketose(ketoses[k]), True, (), "C2", ("C2", "C3", "C4")),
            Family("cyclitols", "polyols", list(cyclitols), cyc, lambda k: "LI14", "O4",
                   lambda k: ms.cyclitol(cyclitols[k])),
            Family("pentitols", "polyols", list(pentitols), pen, lambda k: "LA51", "O5",
                   lambda k: ms.pentitol(pentitols[k]))]


def volume(x, key, fam, centre, substituent=None):
    """the sign of the volume about centre of residue key (segment,
    resid): +1 or -1"""
    import numpy as np
    a, b, s = fam.centres[centre]
    c = x[key + (centre,)]
    sub = substituent if substituent is not None else x[key + (s,)]
    return 1 if np.dot(x[key + (a,)] - c, np.cross(x[key + (b,)] - c, sub - c)) > 0 else -1


def seg_atoms(path):
    import numpy as np
    x = {}
    for line in open(path):
        if line.startswith(("ATOM", "HETATM")):
            x[(line[72:76].strip(), int(line[22:26]), line[12:16].strip())] = np.array(
                [float(line[30:38]), float(line[38:46]), float(line[46:54])])
    return x


def family_cases(kinds):
    """(segment, its kinds before, its kinds after, the residue mutated)
    for every ordered pair of kinds: free (F), the first of two (E: its
    link oxygen taken), the last of two (L: its C1 linked) and the middle
    one of three (M: both)"""
    cases = []
    for k, (s, t) in enumerate((s, t) for s in kinds for t in kinds if s != t):
        cases += [("F%d" % k, [s], [t], 1), ("E%d" % k, [s, s], [t, s], 1), ("L%d" % k, [s, s], [s, t], 2),
                  ("M%d" % k, [s, s, s], [s, t, s], 2)]
    return cases


def hand_script(fam, rtf, data, cases):
    """the seeds of the kinds before and after, and the script: a template
    build of the kinds after (ref.pdb); the kinds before built, saved as
    MSF and as PSF with CRD, mutated and built again (edit.pdb); the MSF
    read back, mutated and built (msf.pdb); the PSF and CRD the same
    (psf.pdb), and rebuilt by build msf first (psfbuild.pdb)"""
    def seed(final):
        out = []
        for n, (seg, before, after, _) in enumerate(cases):
            kinds = after if final else before
            for i, (name, (x, y, z)) in enumerate(zip(fam.seed, SEED)):
                out.append("ATOM  %5d  %-3s %-4s    1    %8.3f%8.3f%8.3f  1.00  0.00      %-4s" %
                           (3 * n + i + 1, name, kinds[0], x + SPACING * (n % 10), y + SPACING * (n // 10), z, seg))
        return "\n".join(out) + "\nEND\n"

    def build(final):
        lines = ["loadmsf %s.pdb fmt=pdb build" % ("after" if final else "before")]
        for seg, before, after, _ in cases:
            kinds = after if final else before
            lines += ['residue add residue="%s %d" newresn=%s' % (seg, r + 1, kinds[r]) for r in range(1, len(kinds))]
            # each link the patch of its C1's kind before the mutation
            lines += ['residue patch residue="%s %d" residue2="%s %d" presn=%s' %
                      (seg, r, seg, r + 1, fam.link(before[r])) for r in range(1, len(kinds))]
        return lines + ["build unknowncrd"]

    mutate = ['residue mutate residue="%s %d" newresn=%s' % (seg, m, after[m - 1]) for seg, _, after, m in cases]
    psf = ["release msf", "loadmsf saved.psf fmt=charmm", "loadcrd saved.crd fmt=chm"]
    lines = ["loadrtf %s" % rtf, "loadprm %s/sugars.prm" % data]
    lines += ["loadprm %s/%s append" % (data, p) for p in fam.prm]
    lines += build(True) + ["savepdb ref.pdb", "release msf"]
    lines += build(False) + ["savemsf saved.msf fmt=tavir", "savepsf saved.psf fmt=charmm", "savecrd saved.crd fmt=chm"]
    lines += mutate + ["build unknowncrd", "savepdb edit.pdb", "release msf", "loadmsf saved.msf fmt=tavir"]
    lines += mutate + ["build unknowncrd", "savepdb msf.pdb"] + psf
    lines += mutate + ["build unknowncrd", "savepdb psf.pdb"] + psf + ["build msf"]
    lines += mutate + ["build unknowncrd", "savepdb psfbuild.pdb"]
    return seed(False), seed(True), "\n".join(lines) + "\n"


def hands_of(x, fam, cases):
    """{(segment, resid, centre): sign} of every centre that has a hand"""
    out = {}
    for seg, _, after, _ in cases:
        for r, kind in enumerate(after, 1):
            for c in fam.centres:
                if c == "C5" and (seg, r, "C6") not in x and fam.centres[c][2] == "C6":
                    continue  # a pentose's C5 holds two hydrogens
                sub = x[(seg, r - 1, fam.oxygen)] if r > 1 else None
                out[(seg, r, c)] = volume(x, (seg, r), fam, c, sub if c == fam.anomeric else None)
    return out


def run_hands(check, prog, programs, data):
    ms = generator()
    for fam in families(ms):
        # the hands of the generator's coordinates: kind -> centre -> sign
        chair = {}
        for kind in fam.kinds:
            x = {("K", 1, n): p for n, p in fam.chair(kind).items()}
            chair[kind] = {c: volume(x, ("K", 1), fam, c) for c in fam.centres if ("K", 1, fam.centres[c][2]) in x}
        for o, order in enumerate(ORDERS):
            rtf = os.path.join(data, "%s_%s.rtf" % (fam.rtf, order))
            every = family_cases(fam.kinds)
            if not fam.both_orders:
                # every other pair of kinds (its four segments) in each order
                every = [c for n, c in enumerate(every) if (n // 4) % 2 == o]
            for k in range(0, len(every), 4 * CHUNK):
                cases = every[k:k + 4 * CHUNK]
                what = "hands, %s, pairs %s-%s, substituent %s" % (fam.name, cases[0][0][1:], cases[-1][0][1:], order)
                # on processes, one run: the cyclitols with the substituent
                # first (their centres between alike branches, and the
                # residues beyond a turned link oxygen on the PSF roads)
                on = k == 0 and o == 0 and fam.name == "cyclitols"
                for tag, command in programs if on else programs[:1]:
                    run_chunk(check, prog, command, fam, rtf, data, chair, cases, "%s (%s)" % (what, tag))


def run_chunk(check, prog, command, fam, rtf, data, chair, cases, what):
    """the mutations of cases on every road, against a template build of
    the new kinds"""
    with tempfile.TemporaryDirectory() as w:
        before, after, text = hand_script(fam, rtf, data, cases)
        open(os.path.join(w, "before.pdb"), "w").write(before)
        open(os.path.join(w, "after.pdb"), "w").write(after)
        ok, log = tm.run_tavir(prog, text, w, command=command)
        if not check(what + ": runs", ok):
            return
        want = hands_of(seg_atoms(os.path.join(w, "ref.pdb")), fam, cases)
        got = {road: hands_of(seg_atoms(os.path.join(w, road + ".pdb")), fam, cases) for road in HAND_ROADS}
    # the template build against the generator's (a linked C1: that of
    # the kind its link's patch was chosen for)
    bad = []
    for (seg, r, c), sign in sorted(want.items()):
        before, after = next((b, a) for s, b, a, _ in cases if s == seg)
        kind = after[r - 1]
        if c == fam.anomeric and r > 1 and fam.anomers:
            # a linked anomeric carbon: the anomer of its link's patch, that
            # of the kind before the mutation
            kind = before[r - 1][0] + kind[1:]
        if sign != chair[kind][c]:
            bad.append("%s %d %s" % (seg, r, c))
    check("%s: a template build gives every centre the hand of the generator's (%d centres)" % (what, len(want)),
          not bad, "%d differ: %s" % (len(bad), " ".join(bad[:20])))
    logs = dict(zip(HAND_ROADS, log.split("#Tavir> loadmsf saved.")))
    for road in HAND_ROADS:
        bad = [("%s %d %s" % key) for key, sign in sorted(want.items()) if got[road].get(key) != sign]
        check("%s, %s road: every centre on the hand of a template build of the new kind (%d centres)" %
              (what, road, len(want)), not bad, "%d differ: %s" % (len(bad), " ".join(bad[:20])))
        if road != "psf":
            check("%s, %s road: no centre keeps the old hand" % (what, road), STUCK not in logs[road],
                  " | ".join(line for line in logs[road].splitlines() if STUCK in line)[:600])


def main():
    check = tm.Checks()
    found = tm.program_and_shared(tools=("numpy", "parmed"))
    if not found:
        return tm.SKIP
    prog, _ = found
    data = os.path.join(os.environ.get("TAVIR_SRC", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "tests", "scripts", "data", "builds")
    rtf, prm = os.path.join(data, "sugars.rtf"), os.path.join(data, "sugars.prm")
    T, masses = tm.Templates([rtf], [prm]), tm.mass_names([rtf])
    programs, k = tm.two_programs(prog), 0
    for link in LINKS:
        for mutation in MUTATIONS:
            kinds = {1: "GLCA", 2: "GLCA"}
            if mutation:
                kinds[mutation[0]] = mutation[1]
            want = tm.Model()
            for r in (1, 2):
                tm.add_residue(want, T, "SUG", r, kinds[r])
            tm.apply_patch(want, T, link, [("SUG", 1), ("SUG", 2)])
            for save, early in ROUTES:
                k += 1
                for tag, command in programs if k % ON_PROCESSES == 1 else programs[:1]:
                    one_run(check, T, masses, data, prog, tag, command, link, mutation, kinds, want, save, early)
    run_hands(check, prog, programs, data)
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
