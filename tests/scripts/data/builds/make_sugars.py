#!/usr/bin/python3
"""Writes sugars.rtf: the glucose-like residue GLCA, the patch BANO that
turns its anomeric carbon over (O1 equatorial, the beta anomer), the 1-4
linkage patch LK14 (O4 of residue 1 to C1 of residue 2), its epimer GALA
(the galactose-like residue: O4 axial), LB14, the 1-4 link to a residue
2 whose C1 is the beta anomer's (the same atoms as LK14, other internal
coordinates), and GLCB, the beta anomer as a residue of its own, each with internal coordinates measured on a chair built
here from standard bond lengths and angles (C-C 1.52, C-O 1.43, O-H 0.96,
C-H 1.10 A; tetrahedral angles; ring torsions of about 56 degrees).  Run
once by hand; the output is committed.

    /usr/bin/python3 make_sugars.py > sugars.rtf

With the word `kinds` and an order (`first` or `last`) it writes the
D-aldopyranoses in 4C1 chairs, alpha and beta: the hexoses AGLC BGLC
(every heavy substituent equatorial but O1 of the alpha anomer), AGAL BGAL
(O4 axial), AMAN BMAN (O2 axial), AALL BALL (O3 axial), AIDO BIDO (O2, O3
and O4 axial), the pentoses AXYL BXYL (no C6; H51 and H52 on C5), ALYX
BLYX (O2 axial), ARIB BRIB (O3 axial), AARB BARB (O2 and O3 axial), and the
1-4 links 14ab (to an alpha C1) and 14bb (to a beta C1).  The order is
that of the improper internal coordinates of the ring carbons: `first`
writes the substituent first (IC O4 C3 *C4 C5, IC O4 C5 *C4 H4), as the
usual carbohydrate topologies do; `last` writes the ring atoms first and
the substituent last (IC C3 C5 *C4 O4, IC C3 C5 *C4 H4), as sugars.rtf
does.  The parameters are those of sugars.prm.

    /usr/bin/python3 make_sugars.py kinds first > pyranoses_first.rtf
    /usr/bin/python3 make_sugars.py kinds last > pyranoses_last.rtf

With the word `polyols` and an order it writes two more families the same
way: cyclitols, six ring carbons each with a hydroxyl, in one chair (INS0
every hydroxyl equatorial, INS2 O2 axial, IN23 O2 and O3 axial, IN25 O2 and
O5 axial, IN24 O2 and O4 axial), and pentitols, the open chains C1 to C5 all
anti, told apart by the side of the hydroxyls of C2, C3 and C4 (RIBT every
one on the same side as O2 of the first, XYLT O3 on the other, ARBT O2 on
the other, LYXT O2 and O3 on the other), with their links: LI14 (O4 of
cyclitol 1 to C1 of cyclitol 2, whose O1 it takes) and LA51 (O5 of pentitol 1
to C1 of pentitol 2), each with a torsion that places C3 of the second
residue, so that its ring or chain is laid out from the link.

    /usr/bin/python3 make_sugars.py polyols first > polyols_first.rtf
    /usr/bin/python3 make_sugars.py polyols last > polyols_last.rtf

With the word `derived` and an order it writes the N-acetyl amino sugars
(ANAG BNAG: glucose's ring with an acetamido group N, HN, C, O, CT, HT1-HT3
in O2's place; ANGA BNGA its C4 epimer; ANMA BNMA its C2 epimer) and the
uronic acids (AGUA BGUA: glucose's ring with C6 a carboxylate, O61 and O62
in place of O6, HO6, H61 and H62; AGAU BGAU, AMNU BMNU, AIDU BIDU as the
galactose, mannose and idose of make_sugars.py kinds), with the links 14ab
and 14bb; the parameters of their new types are in derived.prm.

    /usr/bin/python3 make_sugars.py derived first > derived_first.rtf
    /usr/bin/python3 make_sugars.py derived last > derived_last.rtf

With the word `ketoses` and an order it writes ketohexopyranoses: the ring
C2 C3 C4 C5 C6 O6 in the chair of the aldopyranoses, C2 holding O2 and the
CH2OH group C1, C6 two hydrogens; alpha (A...: O2 axial) and beta (B...:
C1 axial) of AFRU BFRU (O3, O4 and O5 equatorial), APSI BPSI (O3 axial),
ATAG BTAG (O4 axial), ASOR BSOR (O5 axial), the names labels of this
fixture; with the links 24ak and 24bk (O4 of residue 1 to C2 of residue
2, alpha or beta, taking its O2).

    /usr/bin/python3 make_sugars.py ketoses first > ketoses_first.rtf
    /usr/bin/python3 make_sugars.py ketoses last > ketoses_last.rtf
"""
import math
import numpy as np


def unit(v):
    return v / np.linalg.norm(v)


def place(a, b, c, bond, angle, tors):
    """d with |cd| = bond, angle b-c-d, dihedral a-b-c-d (degrees)."""
    bc = unit(c - b)
    n = unit(np.cross(b - a, bc))
    m = np.cross(n, bc)
    th, ph = math.radians(angle), math.radians(tors)
    d2 = np.array([-bond * math.cos(th), bond * math.sin(th) * math.cos(ph), bond * math.sin(th) * math.sin(ph)])
    return c + d2[0] * bc + d2[1] * m + d2[2] * n


def dist(a, b):
    return float(np.linalg.norm(a - b))


def angle(a, b, c):
    u, v = unit(a - b), unit(c - b)
    return math.degrees(math.acos(max(-1.0, min(1.0, float(np.dot(u, v))))))


def dihedral(a, b, c, d):
    b0, b1, b2 = a - b, c - b, d - c
    b1u = unit(b1)
    v = b0 - np.dot(b0, b1u) * b1u
    w = b2 - np.dot(b2, b1u) * b1u
    x = np.dot(v, w)
    y = np.dot(np.cross(b1u, v), w)
    return math.degrees(math.atan2(y, x))


CC, CO, OH, CH = 1.52, 1.43, 0.96, 1.10
TET = 109.47


def glucose(beta, galacto=False):
    return pyranose(({"C1"} if not beta else set()) | ({"C4"} if galacto else set()))


def pyranose(axial, pentose=False):
    """a D-aldopyranose in the 4C1 chair: every heavy substituent
    equatorial but those of the ring carbons in `axial`; a pentose has H51
    (equatorial) and H52 (axial) on C5 where a hexose has C6 and H5"""
    x = {}
    x["C1"] = np.array([0.0, 0.0, 0.0])
    x["C2"] = np.array([CC, 0.0, 0.0])
    x["C3"] = place(np.array([0.0, 1.0, 0.0]), x["C1"], x["C2"], CC, 110.5, 0.0)
    # a chair: ring torsions alternating in sign
    x["C4"] = place(x["C1"], x["C2"], x["C3"], CC, 110.5, 55.0)
    x["C5"] = place(x["C2"], x["C3"], x["C4"], CC, 110.0, -54.0)
    x["O5"] = place(x["C3"], x["C4"], x["C5"], CO, 109.5, 56.0)
    ring = ["C1", "C2", "C3", "C4", "C5", "O5"]
    centre = sum(x[r] for r in ring) / 6.0
    normal = np.linalg.svd(np.array([x[r] - centre for r in ring]))[2][2]

    def pair(at, a, b):
        """the axial and the equatorial direction at ring atom at"""
        u1, u2 = unit(x[a] - x[at]), unit(x[b] - x[at])
        bis = -unit(u1 + u2)
        perp = unit(np.cross(u1, u2))
        h = math.radians(TET / 2.0)
        d1 = bis * math.cos(h) + perp * math.sin(h)
        d2 = bis * math.cos(h) - perp * math.sin(h)
        return (d1, d2) if abs(np.dot(d1, normal)) > abs(np.dot(d2, normal)) else (d2, d1)

    subs = {"C1": ("O5", "C2", "O1", "H1"), "C2": ("C1", "C3", "O2", "H2"), "C3": ("C2", "C4", "O3", "H3"),
            "C4": ("C3", "C5", "O4", "H4"), "C5": ("C4", "O5", "H51", "H52") if pentose else ("C4", "O5", "C6", "H5")}
    for at, (a, b, heavy, hyd) in subs.items():
        ax, eq = pair(at, a, b)
        hdir, Hdir = (ax, eq) if at in axial else (eq, ax)
        x[heavy] = x[at] + {"C6": CC, "H51": CH}.get(heavy, CO) * hdir
        x[hyd] = x[at] + CH * Hdir
    hydroxyls = {"O1": ("C1", "C2"), "O2": ("C2", "C3"), "O3": ("C3", "C4"), "O4": ("C4", "C5")}
    if not pentose:
        x["O6"] = place(x["O5"], x["C5"], x["C6"], CO, TET, 60.0)
        x["H61"] = place(x["O5"], x["C5"], x["C6"], CH, TET, 180.0)
        x["H62"] = place(x["O5"], x["C5"], x["C6"], CH, TET, -60.0)
        hydroxyls["O6"] = ("C6", "C5")
    for o, (c, r) in hydroxyls.items():
        x["HO" + o[1]] = place(x[r], x[c], x[o], OH, TET, 180.0)
    return x


def ic(x, names, improper=False):
    i, j, k, l = (x[n] for n in names)
    if improper:
        b1, a1 = dist(i, k), angle(i, k, j)
    else:
        b1, a1 = dist(i, j), angle(i, j, k)
    return b1, a1, dihedral(i, j, k, l), angle(j, k, l), dist(k, l)


def icline(x, names, improper=False, label=None):
    label = label or names
    shown = [("*" + label[2]) if improper else label[2]]
    words = [label[0], label[1], shown[0], label[3]]
    return "IC %-5s %-5s %-5s %-5s %8.4f %9.4f %9.4f %9.4f %8.4f" % (tuple(words) + ic(x, names, improper))


ATOMS = [("C1", "CS", 0.34), ("H1", "HS", 0.09), ("O1", "OH", -0.65), ("HO1", "HO", 0.42),
         ("C2", "CS", 0.14), ("H2", "HS", 0.09), ("O2", "OH", -0.65), ("HO2", "HO", 0.42),
         ("C3", "CS", 0.14), ("H3", "HS", 0.09), ("O3", "OH", -0.65), ("HO3", "HO", 0.42),
         ("C4", "CS", 0.14), ("H4", "HS", 0.09), ("O4", "OH", -0.65), ("HO4", "HO", 0.42),
         ("C5", "CS", 0.11), ("H5", "HS", 0.09), ("O5", "OR", -0.40),
         ("C6", "CS", 0.05), ("H61", "HS", 0.09), ("H62", "HS", 0.09), ("O6", "OH", -0.65), ("HO6", "HO", 0.42)]
RING_IC = [("O5", "C1", "C2", "C3"), ("C1", "C2", "C3", "C4"), ("C2", "C3", "C4", "C5"),
           ("C3", "C4", "C5", "O5"), ("C4", "C5", "O5", "C1"), ("C5", "O5", "C1", "C2")]
IMPR_IC = [("C2", "O5", "C1", "O1"), ("C2", "O5", "C1", "H1"), ("C1", "C3", "C2", "O2"), ("C1", "C3", "C2", "H2"),
           ("C2", "C4", "C3", "O3"), ("C2", "C4", "C3", "H3"), ("C3", "C5", "C4", "O4"), ("C3", "C5", "C4", "H4"),
           ("C4", "O5", "C5", "C6"), ("C4", "O5", "C5", "H5"), ("O6", "C5", "C6", "H61"), ("O6", "C5", "C6", "H62")]
PROPER_IC = [("O5", "C5", "C6", "O6"), ("C2", "C1", "O1", "HO1"), ("C1", "C2", "O2", "HO2"),
             ("C2", "C3", "O3", "HO3"), ("C3", "C4", "O4", "HO4"), ("C5", "C6", "O6", "HO6")]


def residue(name, comment, x):
    """the lines of a residue with the atoms of ATOMS, its internal
    coordinates measured on the coordinates x"""
    out = ["RESI %s %8.3f  ! %s" % (name, abs(sum(q for _, _, q in ATOMS)), comment), "GROUP"]
    out += ["ATOM %-4s %-4s %6.2f" % a for a in ATOMS]
    out += ["BOND C1 C2  C2 C3  C3 C4  C4 C5  C5 O5  O5 C1  C5 C6",
            "BOND C1 O1  C2 O2  C3 O3  C4 O4  C6 O6",
            "BOND O1 HO1  O2 HO2  O3 HO3  O4 HO4  O6 HO6",
            "BOND C1 H1  C2 H2  C3 H3  C4 H4  C5 H5  C6 H61  C6 H62"]
    out += [icline(x, n) for n in RING_IC]
    out += [icline(x, n, True) for n in IMPR_IC]
    return out + [icline(x, n) for n in PROPER_IC]


# the kinds of make_sugars.py kinds: name, the ring carbons whose heavy
# substituent is axial, a pentose
KINDS = []
for _kind, _axial, _pentose in (("GLC", (), False), ("GAL", ("C4",), False), ("MAN", ("C2",), False),
                                ("ALL", ("C3",), False), ("IDO", ("C2", "C3", "C4"), False),
                                ("XYL", (), True), ("LYX", ("C2",), True), ("RIB", ("C3",), True),
                                ("ARB", ("C2", "C3"), True)):
    KINDS += [("A" + _kind, {"C1"} | set(_axial), _pentose), ("B" + _kind, set(_axial), _pentose)]
# each ring carbon: its ring neighbours, its heavy substituent and its
# hydrogen (a pentose's C5: its two hydrogens)
CENTRES = [("C1", "C2", "O5", "O1", "H1"), ("C2", "C1", "C3", "O2", "H2"), ("C3", "C2", "C4", "O3", "H3"),
           ("C4", "C3", "C5", "O4", "H4"), ("C5", "C4", "O5", "C6", "H5")]


def kind(name, axial, pentose, first):
    """the lines of a kind of make_sugars.py kinds, its improper internal
    coordinates with the substituent first or last"""
    atoms = ATOMS if not pentose else ATOMS[:16] + [("C5", "CS", 0.02), ("H51", "HS", 0.09),
                                                    ("H52", "HS", 0.09), ("O5", "OR", -0.40)]
    x = pyranose(axial, pentose)
    what = "alpha" if "C1" in axial else "beta"
    shown = ", ".join("O" + c[1] for c in sorted(axial - {"C1"}))
    out = ["RESI %s %8.3f  ! %s %s, %s" % (name, abs(sum(q for _, _, q in atoms)), what,
                                           "pentose" if pentose else "hexose",
                                           (shown + " axial") if shown else "O2, O3 and O4 equatorial"), "GROUP"]
    out += ["ATOM %-4s %-4s %6.2f" % a for a in atoms]
    if pentose:
        out += ["BOND C1 C2  C2 C3  C3 C4  C4 C5  C5 O5  O5 C1",
                "BOND C1 O1  C2 O2  C3 O3  C4 O4",
                "BOND O1 HO1  O2 HO2  O3 HO3  O4 HO4",
                "BOND C1 H1  C2 H2  C3 H3  C4 H4  C5 H51  C5 H52"]
    else:
        out += residue(name, "", x)[2 + len(ATOMS):6 + len(ATOMS)]
    out += [icline(x, n) for n in RING_IC]
    for c, a, b, sub, h in CENTRES:
        if pentose and c == "C5":
            sub, h = "H51", "H52"
        if first:
            out += [icline(x, (sub, a, c, b), True), icline(x, (sub, b, c, h), True)]
        else:
            out += [icline(x, (a, b, c, sub), True), icline(x, (a, b, c, h), True)]
    if not pentose:
        out += [icline(x, n, True) for n in IMPR_IC if n[2] == "C6"]
    return out + [icline(x, n) for n in PROPER_IC if not (pentose and "C6" in n)]


def linked(phi, psi, beta=False):
    """residue 1 and residue 2 (its C1 bonded to O4 of residue 1)"""
    r1 = glucose(False)
    t = glucose(beta)
    c1 = place(r1["C3"], r1["C4"], r1["O4"], CO, 117.0, psi)
    o5 = place(r1["C4"], r1["O4"], c1, dist(t["C1"], t["O5"]), angle(t["O1"], t["C1"], t["O5"]), phi)
    # the rigid move of the template that lays its O1, C1, O5 on O4, C1', O5'
    src = np.array([t["O1"], t["C1"], t["O5"]])
    dst = np.array([r1["O4"], c1, o5])
    sc, dc = src.mean(0), dst.mean(0)
    u, _, vt = np.linalg.svd((src - sc).T @ (dst - dc))
    d = np.sign(np.linalg.det(vt.T @ u.T))
    rot = vt.T @ np.diag([1, 1, d]) @ u.T
    r2 = {n: rot @ (p - sc) + dc for n, p in t.items() if n not in ("O1", "HO1")}
    return r1, r2


def closest(r1, r2):
    near = {"O4", "C4", "HO4", "C3", "C5", "H4"}
    best = 99.0
    for a, p in r1.items():
        if a == "HO4":
            continue
        for b, q in r2.items():
            if a in near and b in ("C1", "O5", "C2", "H1"):
                continue
            best = min(best, dist(p, q))
    return best


def links(first):
    """the 1-4 links of make_sugars.py kinds: 14ab to an alpha C1 and
    14bb to a beta C1 (the geometry of LK14 and LB14)"""
    imp = [("1O4", "2C2", "2C1", "2O5"), ("1O4", "2O5", "2C1", "2H1")] if first else \
        [("2C2", "2O5", "2C1", "1O4"), ("2C2", "2O5", "2C1", "2H1")]
    out = []
    for name, beta in (("14ab", False), ("14bb", True)):
        phi, psi = max(((p, s) for p in range(-180, 180, 10) for s in range(-180, 180, 10)),
                       key=lambda ps: closest(*linked(ps[0], ps[1], beta)))
        r1, r2 = linked(phi, psi, beta)
        both = {"1" + n: p for n, p in r1.items()}
        both.update({"2" + n: p for n, p in r2.items()})
        out += ["PRES %s      0.000  ! 1-4 link: O4 of residue 1 to the %s C1 of residue 2 (phi %d, psi %d)"
                % (name, "beta" if beta else "alpha", phi, psi),
                "GROUP", "ATOM 1O4  OR   -0.46", "DELETE ATOM 1HO4 2O1 2HO1", "BOND 1O4 2C1"]
        out += [icline(both, n) for n in (("1C3", "1C4", "1O4", "2C1"), ("1C4", "1O4", "2C1", "2O5"),
                                          ("1O4", "2C1", "2O5", "2C5"))]
        out += [icline(both, n, True) for n in imp] + [""]
    return out


def kinds(first):
    out = ["* D-aldopyranoses in 4C1 chairs and two 1-4 links, their improper internal coordinates with the",
           "* substituent %s, for the tests of tavir (tests/scripts/data/builds/make_sugars.py); not a force"
           % ("first" if first else "last"),
           "* field.  Parameters: sugars.prm.", "*", "MASS -1 CS  12.01100 C", "MASS -1 OR  15.99900 O",
           "MASS -1 OH  15.99900 O", "MASS -1 HS   1.00800 H", "MASS -1 HO   1.00800 H", ""]
    for name, axial, pentose in KINDS:
        out += kind(name, axial, pentose, first) + [""]
    print("\n".join(out + links(first) + ["END"]))


# ------------------------------------------------------------ polyols

# the cyclitols and pentitols of make_sugars.py polyols: name, the carbons
# whose hydroxyl is axial (cyclitols) or on the other side (pentitols)
CYCLITOLS = [("INS0", set()), ("INS2", {"C2"}), ("IN23", {"C2", "C3"}), ("IN25", {"C2", "C5"}),
             ("IN24", {"C2", "C4"})]
PENTITOLS = [("RIBT", set()), ("XYLT", {"C3"}), ("ARBT", {"C2"}), ("LYXT", {"C2", "C3"})]


def tetrahedral(x, at, a, b):
    """the two directions of the free bonds of a tetrahedral atom at with
    bond partners a and b: (the one on the right of a-at-b, the other)"""
    u1, u2 = unit(x[a] - x[at]), unit(x[b] - x[at])
    bis = -unit(u1 + u2)
    perp = unit(np.cross(u1, u2))
    h = math.radians(TET / 2.0)
    return bis * math.cos(h) + perp * math.sin(h), bis * math.cos(h) - perp * math.sin(h)


def cyclitol(axial):
    """a cyclohexanehexol in a chair: every hydroxyl equatorial but those
    of the carbons in `axial`"""
    # the torsion that closes a chair of six equal bonds and angles
    theta = 111.0
    tor = math.degrees(math.acos(-math.cos(math.radians(theta)) / (1.0 + math.cos(math.radians(theta)))))
    x = {"C1": np.array([0.0, 0.0, 0.0]), "C2": np.array([CC, 0.0, 0.0])}
    x["C3"] = place(np.array([0.0, 1.0, 0.0]), x["C1"], x["C2"], CC, theta, 0.0)
    x["C4"] = place(x["C1"], x["C2"], x["C3"], CC, theta, tor)
    x["C5"] = place(x["C2"], x["C3"], x["C4"], CC, theta, -tor)
    x["C6"] = place(x["C3"], x["C4"], x["C5"], CC, theta, tor)
    ring = ["C%d" % k for k in range(1, 7)]
    centre = sum(x[r] for r in ring) / 6.0
    normal = np.linalg.svd(np.array([x[r] - centre for r in ring]))[2][2]
    for k in range(1, 7):
        at, a, b = "C%d" % k, "C%d" % (k % 6 + 1), "C%d" % ((k + 4) % 6 + 1)
        d1, d2 = tetrahedral(x, at, a, b)
        ax, eq = (d1, d2) if abs(np.dot(d1, normal)) > abs(np.dot(d2, normal)) else (d2, d1)
        o, h = (ax, eq) if at in axial else (eq, ax)
        x["O%d" % k] = x[at] + CO * o
        x["H%d" % k] = x[at] + CH * h
    for k in range(1, 7):
        x["HO%d" % k] = place(x["C%d" % (k % 6 + 1)], x["C%d" % k], x["O%d" % k], OH, TET, 180.0)
    return x


def pentitol(other):
    """a pentitol, the chain C1 to C5 all anti; the hydroxyls of C2, C3
    and C4 on one side of the zigzag's plane but those of the carbons in
    `other`"""
    x = {"C1": np.array([0.0, 0.0, 0.0]), "C2": np.array([CC, 0.0, 0.0])}
    x["C3"] = place(np.array([0.0, 1.0, 0.0]), x["C1"], x["C2"], CC, 110.5, 180.0)
    x["C4"] = place(x["C1"], x["C2"], x["C3"], CC, 110.5, 180.0)
    x["C5"] = place(x["C2"], x["C3"], x["C4"], CC, 110.5, 180.0)
    for k in (2, 3, 4):
        at = "C%d" % k
        # one side of the plane for every carbon alike: the zigzag turns the
        # sense of a-at-b at every step, so the sides alternate with k
        d1, d2 = tetrahedral(x, at, "C%d" % (k - 1), "C%d" % (k + 1))
        if k % 2:
            d1, d2 = d2, d1
        o, h = (d2, d1) if at in other else (d1, d2)
        x["O%d" % k] = x[at] + CO * o
        x["H%d" % k] = x[at] + CH * h
    x["O1"] = place(x["C3"], x["C2"], x["C1"], CO, TET, 180.0)
    x["H11"] = place(x["C3"], x["C2"], x["C1"], CH, TET, 60.0)
    x["H12"] = place(x["C3"], x["C2"], x["C1"], CH, TET, -60.0)
    x["O5"] = place(x["C3"], x["C4"], x["C5"], CO, TET, 180.0)
    x["H51"] = place(x["C3"], x["C4"], x["C5"], CH, TET, 60.0)
    x["H52"] = place(x["C3"], x["C4"], x["C5"], CH, TET, -60.0)
    for k in range(1, 6):
        nb = "C%d" % (k + 1 if k < 5 else 4)
        x["HO%d" % k] = place(x[nb], x["C%d" % k], x["O%d" % k], OH, TET, 180.0)
    return x


CYC_ATOMS = []
for _k in range(1, 7):
    CYC_ATOMS += [("C%d" % _k, "CS", 0.14), ("H%d" % _k, "HS", 0.09), ("O%d" % _k, "OH", -0.65),
                  ("HO%d" % _k, "HO", 0.42)]
PEN_ATOMS = [("C1", "CS", 0.05), ("H11", "HS", 0.09), ("H12", "HS", 0.09), ("O1", "OH", -0.65), ("HO1", "HO", 0.42)]
for _k in (2, 3, 4):
    PEN_ATOMS += [("C%d" % _k, "CS", 0.14), ("H%d" % _k, "HS", 0.09), ("O%d" % _k, "OH", -0.65),
                  ("HO%d" % _k, "HO", 0.42)]
PEN_ATOMS += [("C5", "CS", 0.05), ("H51", "HS", 0.09), ("H52", "HS", 0.09), ("O5", "OH", -0.65), ("HO5", "HO", 0.42)]
# each centre of a family: its two chain or ring partners, its hydroxyl
# oxygen and its hydrogen
CYC_CENTRES = [("C%d" % k, "C%d" % ((k + 4) % 6 + 1), "C%d" % (k % 6 + 1), "O%d" % k, "H%d" % k) for k in range(1, 7)]
PEN_CENTRES = [("C%d" % k, "C%d" % (k - 1), "C%d" % (k + 1), "O%d" % k, "H%d" % k) for k in (2, 3, 4)]


def centre_ics(x, centres, first):
    out = []
    for c, a, b, sub, h in centres:
        if first:
            out += [icline(x, (sub, a, c, b), True), icline(x, (sub, b, c, h), True)]
        else:
            out += [icline(x, (a, b, c, sub), True), icline(x, (a, b, c, h), True)]
    return out


def cyclitol_kind(name, axial, first):
    x = cyclitol(axial)
    shown = ", ".join("O" + c[1] for c in sorted(axial))
    out = ["RESI %s    0.000  ! cyclitol, %s" % (name, (shown + " axial") if shown else "every hydroxyl equatorial"),
           "GROUP"]
    out += ["ATOM %-4s %-4s %6.2f" % a for a in CYC_ATOMS]
    out += ["BOND C1 C2  C2 C3  C3 C4  C4 C5  C5 C6  C6 C1",
            "BOND C1 O1  C2 O2  C3 O3  C4 O4  C5 O5  C6 O6",
            "BOND O1 HO1  O2 HO2  O3 HO3  O4 HO4  O5 HO5  O6 HO6",
            "BOND C1 H1  C2 H2  C3 H3  C4 H4  C5 H5  C6 H6"]
    out += [icline(x, ("C%d" % ((k + 4) % 6 + 1), "C%d" % k, "C%d" % (k % 6 + 1), "C%d" % ((k + 1) % 6 + 1)))
            for k in range(1, 7)]
    out += centre_ics(x, CYC_CENTRES, first)
    return out + [icline(x, ("C%d" % (k % 6 + 1), "C%d" % k, "O%d" % k, "HO%d" % k)) for k in range(1, 7)]


def pentitol_kind(name, other, first):
    x = pentitol(other)
    shown = ", ".join("O" + c[1] for c in sorted(other))
    out = ["RESI %s    0.000  ! pentitol, %s" % (name, (shown + " on the other side") if shown else
                                                  "O2, O3 and O4 on one side"), "GROUP"]
    out += ["ATOM %-4s %-4s %6.2f" % a for a in PEN_ATOMS]
    out += ["BOND C1 C2  C2 C3  C3 C4  C4 C5",
            "BOND C1 O1  C2 O2  C3 O3  C4 O4  C5 O5",
            "BOND O1 HO1  O2 HO2  O3 HO3  O4 HO4  O5 HO5",
            "BOND C1 H11  C1 H12  C2 H2  C3 H3  C4 H4  C5 H51  C5 H52"]
    out += [icline(x, n) for n in (("O1", "C1", "C2", "C3"), ("C1", "C2", "C3", "C4"), ("C2", "C3", "C4", "C5"),
                                   ("C3", "C4", "C5", "O5"))]
    out += centre_ics(x, PEN_CENTRES, first)
    out += [icline(x, n, True) for n in (("O1", "C2", "C1", "H11"), ("O1", "C2", "C1", "H12"),
                                         ("O5", "C4", "C5", "H51"), ("O5", "C4", "C5", "H52"))]
    return out + [icline(x, ("C%d" % (k + 1 if k < 5 else 4), "C%d" % k, "O%d" % k, "HO%d" % k))
                  for k in range(1, 6)]


def joined(r1, t, o, c, nb, phi, psi):
    """residue 2 (template t without O1 and HO1) with its C1 bonded to
    oxygen o of residue 1 (carbon c); nb: the atom of residue 2 that takes
    the torsion psi"""
    c1 = place(r1[nb[0]], r1[c], r1[o], CO, 117.0, psi)
    x2 = place(r1[c], r1[o], c1, dist(t["C1"], t[nb[1]]), angle(t["O1"], t["C1"], t[nb[1]]), phi)
    src = np.array([t["O1"], t["C1"], t[nb[1]]])
    dst = np.array([r1[o], c1, x2])
    sc, dc = src.mean(0), dst.mean(0)
    u, _, vt = np.linalg.svd((src - sc).T @ (dst - dc))
    d = np.sign(np.linalg.det(vt.T @ u.T))
    rot = vt.T @ np.diag([1, 1, d]) @ u.T
    return {n: rot @ (p - sc) + dc for n, p in t.items() if n not in ("O1", "HO1")}


def polyol_link(name, comment, r1, t, o, c, before, nb, imp):
    """a link patch: oxygen o of residue 1 (on carbon c, after carbon
    `before`) to C1 of residue 2, phi and psi where the residues stand
    farthest apart"""
    def gap(r2):
        return min(dist(p, q) for a, p in r1.items() for b, q in r2.items()
                   if a not in (o, c, "H" + o, before) and b not in ("C1", nb, "H1", "H11", "H12"))
    phi, psi = max(((p, s) for p in range(-180, 180, 10) for s in range(-180, 180, 10)),
                   key=lambda ps: gap(joined(r1, t, o, c, (before, nb), ps[0], ps[1])))
    r2 = joined(r1, t, o, c, (before, nb), phi, psi)
    both = {"1" + n: p for n, p in r1.items()}
    both.update({"2" + n: p for n, p in r2.items()})
    out = ["PRES %s      0.000  ! %s (phi %d, psi %d)" % (name, comment, phi, psi),
           "GROUP", "ATOM 1%-3s OR   -0.46" % o, "DELETE ATOM 1HO%s 2O1 2HO1" % o[1:], "BOND 1%s 2C1" % o]
    out += [icline(both, n) for n in (("1" + before, "1" + c, "1" + o, "2C1"), ("1" + c, "1" + o, "2C1", "2" + nb),
                                      ("1" + o, "2C1", "2" + nb, "2C3"))]
    return out + [icline(both, n, True) for n in imp] + [""]


def polyols(first):
    out = ["* Cyclitols and pentitols and a link of each, their improper internal coordinates with the",
           "* substituent %s, for the tests of tavir (tests/scripts/data/builds/make_sugars.py); not a force"
           % ("first" if first else "last"),
           "* field.  Parameters: sugars.prm.", "*", "MASS -1 CS  12.01100 C", "MASS -1 OR  15.99900 O",
           "MASS -1 OH  15.99900 O", "MASS -1 HS   1.00800 H", "MASS -1 HO   1.00800 H", ""]
    for name, axial in CYCLITOLS:
        out += cyclitol_kind(name, axial, first) + [""]
    for name, other in PENTITOLS:
        out += pentitol_kind(name, other, first) + [""]
    cimp = [("1O4", "2C2", "2C1", "2C6"), ("1O4", "2C6", "2C1", "2H1")] if first else \
        [("2C2", "2C6", "2C1", "1O4"), ("2C2", "2C6", "2C1", "2H1")]
    out += polyol_link("LI14", "link: O4 of cyclitol 1 to C1 of cyclitol 2, equatorial at both", cyclitol(set()),
                       cyclitol(set()), "O4", "C4", "C3", "C2", cimp)
    pimp = [("1O5", "2C2", "2C1", "2H11"), ("1O5", "2C2", "2C1", "2H12")]
    out += polyol_link("LA51", "link: O5 of pentitol 1 to C1 of pentitol 2", pentitol(set()), pentitol(set()),
                       "O5", "C5", "C4", "C2", pimp)
    print("\n".join(out + ["END"]))


# ------------------------------------------------ amino sugars, uronic acids

AMINO = [("NAG", set()), ("NGA", {"C4"}), ("NMA", {"C2"})]
URONIC = [("GUA", set()), ("GAU", {"C4"}), ("MNU", {"C2"}), ("IDU", {"C2", "C3", "C4"})]
# name, the ring carbons whose heavy substituent is axial, the change
DERIVED = []
for _kind, _axial, _change in [(k, a, "amino") for k, a in AMINO] + [(k, a, "uronic") for k, a in URONIC]:
    DERIVED += [("A" + _kind, {"C1"} | set(_axial), _change), ("B" + _kind, set(_axial), _change)]


def derived_coords(axial, change):
    """the hexose's chair with O2 an acetamido group (amino) or C6 a
    carboxylate (uronic)"""
    x = pyranose(axial)
    if change == "amino":
        x["N"] = x.pop("O2")
        del x["HO2"]
        x["C"] = place(x["H2"], x["C2"], x["N"], 1.345, 123.0, 180.0)
        x["HN"] = place(x["H2"], x["C2"], x["N"], 0.997, 117.0, 0.0)
        x["O"] = place(x["C2"], x["N"], x["C"], 1.230, 122.5, 0.0)
        x["CT"] = place(x["C2"], x["N"], x["C"], 1.490, 116.5, 180.0)
        for h, t in (("HT1", 180.0), ("HT2", 60.0), ("HT3", -60.0)):
            x[h] = place(x["N"], x["C"], x["CT"], 1.111, 109.5, t)
    else:
        for n in ("O6", "HO6", "H61", "H62"):
            del x[n]
        x["O61"] = place(x["O5"], x["C5"], x["C6"], 1.260, 118.0, 60.0)
        x["O62"] = place(x["O5"], x["C5"], x["C6"], 1.260, 118.0, -120.0)
    return x


def derived_kind(name, axial, change, first):
    x = derived_coords(axial, change)
    what = "alpha" if "C1" in axial else "beta"
    shown = ", ".join(("N" if c == "C2" and change == "amino" else "O" + c[1]) for c in sorted(axial - {"C1"}))
    if change == "amino":
        atoms = [a for a in ATOMS if a[0] not in ("O2", "HO2")]
        atoms += [("N", "NS", -0.47), ("HN", "HN", 0.31), ("C", "CC", 0.51), ("O", "OC", -0.51),
                  ("CT", "CT", -0.34), ("HT1", "HA", 0.09), ("HT2", "HA", 0.09), ("HT3", "HA", 0.09)]
    else:
        atoms = [a for a in ATOMS if a[0] not in ("O6", "HO6", "H61", "H62", "C6")]
        atoms += [("C6", "CC", 0.52), ("O61", "OC", -0.76), ("O62", "OC", -0.76)]
    total = abs(sum(q for _, _, q in atoms)) if abs(sum(q for _, _, q in atoms)) < 1e-9 else sum(q for _, _, q in atoms)
    out = ["RESI %s %8.3f  ! %s %s, %s" % (name, total, what, "N-acetyl amino sugar" if change == "amino"
                                           else "uronic acid", (shown + " axial") if shown
                                           else "every heavy substituent of C2, C3 and C4 equatorial"), "GROUP"]
    out += ["ATOM %-4s %-4s %6.2f" % a for a in atoms]
    bonds = ["BOND C1 C2  C2 C3  C3 C4  C4 C5  C5 O5  O5 C1  C5 C6",
             "BOND C1 O1  C3 O3  C4 O4  O1 HO1  O3 HO3  O4 HO4",
             "BOND C1 H1  C2 H2  C3 H3  C4 H4  C5 H5"]
    if change == "amino":
        bonds += ["BOND C2 N  N HN  N C  C O  C CT  CT HT1  CT HT2  CT HT3",
                  "BOND C6 O6  O6 HO6  C6 H61  C6 H62"]
    else:
        bonds += ["BOND C2 O2  O2 HO2  C6 O61  C6 O62"]
    out += bonds
    out += [icline(x, n) for n in RING_IC]
    for c, a, b, sub, h in CENTRES:
        if c == "C2" and change == "amino":
            sub = "N"
        if first:
            out += [icline(x, (sub, a, c, b), True), icline(x, (sub, b, c, h), True)]
        else:
            out += [icline(x, (a, b, c, sub), True), icline(x, (a, b, c, h), True)]
    if change == "amino":
        out += [icline(x, n, True) for n in IMPR_IC if n[2] == "C6"]
        out += [icline(x, n) for n in PROPER_IC if "O2" not in n]
        out += [icline(x, ("C1", "C2", "N", "C")), icline(x, ("H2", "C2", "N", "HN")),
                icline(x, ("C2", "N", "C", "CT")), icline(x, ("CT", "N", "C", "O"), True),
                icline(x, ("N", "C", "CT", "HT1")), icline(x, ("HT1", "C", "CT", "HT2"), True),
                icline(x, ("HT1", "C", "CT", "HT3"), True)]
    else:
        out += [icline(x, ("O5", "C5", "C6", "O61")), icline(x, ("O61", "C5", "C6", "O62"), True)]
        out += [icline(x, n) for n in PROPER_IC if "C6" not in n]
    return out


def derived(first):
    out = ["* N-acetyl amino sugars and uronic acids in 4C1 chairs and two 1-4 links, their improper internal",
           "* coordinates with the substituent %s, for the tests of tavir (tests/scripts/data/builds/" %
           ("first" if first else "last"),
           "* make_sugars.py); not a force field.  Parameters: sugars.prm and derived.prm.", "*",
           "MASS -1 CS  12.01100 C", "MASS -1 OR  15.99900 O", "MASS -1 OH  15.99900 O", "MASS -1 HS   1.00800 H",
           "MASS -1 HO   1.00800 H", "MASS -1 NS  14.00700 N", "MASS -1 HN   1.00800 H", "MASS -1 CC  12.01100 C",
           "MASS -1 OC  15.99900 O", "MASS -1 CT  12.01100 C", "MASS -1 HA   1.00800 H", ""]
    for name, axial, change in DERIVED:
        out += derived_kind(name, axial, change, first) + [""]
    print("\n".join(out + links(first) + ["END"]))


# ------------------------------------------------------------ ketoses

# name, the aldopyranose positions whose heavy substituent is axial (C1:
# the ketose's O2, C2: its O3, C3: O4, C4: O5)
KETOSES = []
for _kind, _axial in (("FRU", ()), ("PSI", ("C2",)), ("TAG", ("C3",)), ("SOR", ("C4",))):
    KETOSES += [("A" + _kind, {"C1"} | set(_axial)), ("B" + _kind, set(_axial))]
K_CENTRES = [("C2", "O6", "C3", "O2", "C1"), ("C3", "C2", "C4", "O3", "H3"), ("C4", "C3", "C5", "O4", "H4"),
             ("C5", "C4", "C6", "O5", "H5"), ("C6", "C5", "O6", "H61", "H62")]
K_ATOMS = [("C1", "CS", 0.05), ("H11", "HS", 0.09), ("H12", "HS", 0.09), ("O1", "OH", -0.65), ("HO1", "HO", 0.42),
           ("C2", "CS", 0.43), ("O2", "OH", -0.65), ("HO2", "HO", 0.42),
           ("C3", "CS", 0.14), ("H3", "HS", 0.09), ("O3", "OH", -0.65), ("HO3", "HO", 0.42),
           ("C4", "CS", 0.14), ("H4", "HS", 0.09), ("O4", "OH", -0.65), ("HO4", "HO", 0.42),
           ("C5", "CS", 0.14), ("H5", "HS", 0.09), ("O5", "OH", -0.65), ("HO5", "HO", 0.42),
           ("C6", "CS", 0.02), ("H61", "HS", 0.09), ("H62", "HS", 0.09), ("O6", "OR", -0.40)]


def ketose(axial):
    """a ketohexopyranose on the aldopyranose chair: its ring atom k the
    aldose's ring atom before it"""
    x = pyranose(axial, True)
    k = {"C2": x["C1"], "C3": x["C2"], "C4": x["C3"], "C5": x["C4"], "C6": x["C5"], "O6": x["O5"],
         "O2": x["O1"], "C1": x["C1"] + CC * unit(x["H1"] - x["C1"]), "O3": x["O2"], "H3": x["H2"],
         "O4": x["O3"], "H4": x["H3"], "O5": x["O4"], "H5": x["H4"], "H61": x["H51"], "H62": x["H52"]}
    k["O1"] = place(k["O6"], k["C2"], k["C1"], CO, TET, 60.0)
    k["H11"] = place(k["O6"], k["C2"], k["C1"], CH, TET, 180.0)
    k["H12"] = place(k["O6"], k["C2"], k["C1"], CH, TET, -60.0)
    k["HO1"] = place(k["C2"], k["C1"], k["O1"], OH, TET, 180.0)
    for o, c, r in (("O2", "C2", "C3"), ("O3", "C3", "C4"), ("O4", "C4", "C5"), ("O5", "C5", "C6")):
        k["HO" + o[1]] = place(k[r], k[c], k[o], OH, TET, 180.0)
    return k


def ketose_kind(name, axial, first):
    x = ketose(axial)
    shown = ", ".join("O%d" % (int(c[1]) + 1) for c in sorted(axial - {"C1"}))
    out = ["RESI %s    0.000  ! %s ketohexopyranose, %s" % (name, "alpha" if "C1" in axial else "beta",
                                                            (shown + " axial") if shown else
                                                            "O3, O4 and O5 equatorial"), "GROUP"]
    out += ["ATOM %-4s %-4s %6.2f" % a for a in K_ATOMS]
    out += ["BOND C2 C3  C3 C4  C4 C5  C5 C6  C6 O6  O6 C2  C2 C1",
            "BOND C1 O1  C2 O2  C3 O3  C4 O4  C5 O5",
            "BOND O1 HO1  O2 HO2  O3 HO3  O4 HO4  O5 HO5",
            "BOND C1 H11  C1 H12  C3 H3  C4 H4  C5 H5  C6 H61  C6 H62"]
    out += [icline(x, n) for n in (("O6", "C2", "C3", "C4"), ("C2", "C3", "C4", "C5"), ("C3", "C4", "C5", "C6"),
                                   ("C4", "C5", "C6", "O6"), ("C5", "C6", "O6", "C2"), ("C6", "O6", "C2", "C3"))]
    out += centre_ics(x, K_CENTRES, first)
    out += [icline(x, ("O6", "C2", "C1", "O1")), icline(x, ("O1", "C2", "C1", "H11"), True),
            icline(x, ("O1", "C2", "C1", "H12"), True)]
    return out + [icline(x, n) for n in (("C2", "C1", "O1", "HO1"), ("C3", "C2", "O2", "HO2"),
                                         ("C4", "C3", "O3", "HO3"), ("C5", "C4", "O4", "HO4"),
                                         ("C6", "C5", "O5", "HO5"))]


def ketose_links(first):
    """24ak and 24bk: O4 of residue 1 to C2 of residue 2, its O2 taken"""
    imp = [("1O4", "2O6", "2C2", "2C3"), ("1O4", "2C3", "2C2", "2C1")] if first else \
        [("2O6", "2C3", "2C2", "1O4"), ("2O6", "2C3", "2C2", "2C1")]
    out = []
    for name, axial in (("24ak", {"C1"}), ("24bk", set())):
        r1, t = ketose(set()), ketose(axial)
        t1 = {("O1" if n == "O2" else "HO1" if n == "HO2" else "O2" if n == "O1" else "HO2" if n == "HO1"
               else "C1" if n == "C2" else "C2" if n == "C1" else n): p for n, p in t.items()}
        # joined() takes the anomeric carbon as C1 and its oxygen as O1
        r2 = joined(r1, t1, "O4", "C4", ("C3", "O6"), 0.0, 0.0)

        def gap(r2):
            return min(dist(p, q) for a, p in r1.items() for b, q in r2.items()
                       if a not in ("O4", "C4", "HO4", "C3", "C5", "H4") and b not in ("C1", "O6", "C3", "C2"))
        phi, psi = max(((p, q) for p in range(-180, 180, 10) for q in range(-180, 180, 10)),
                       key=lambda ps: gap(joined(r1, t1, "O4", "C4", ("C3", "O6"), ps[0], ps[1])))
        r2 = joined(r1, t1, "O4", "C4", ("C3", "O6"), phi, psi)
        back = {"C1": "C2", "C2": "C1", "O2": "O1", "HO2": "HO1"}
        both = {"1" + n: p for n, p in r1.items()}
        both.update({"2" + back.get(n, n): p for n, p in r2.items()})
        out += ["PRES %s      0.000  ! 2-4 link: O4 of residue 1 to the %s C2 of residue 2 (phi %d, psi %d)"
                % (name, "alpha" if axial else "beta", phi, psi),
                "GROUP", "ATOM 1O4  OR   -0.46", "DELETE ATOM 1HO4 2O2 2HO2", "BOND 1O4 2C2"]
        out += [icline(both, n) for n in (("1C3", "1C4", "1O4", "2C2"), ("1C4", "1O4", "2C2", "2O6"),
                                          ("1O4", "2C2", "2O6", "2C6"))]
        out += [icline(both, n, True) for n in imp] + [""]
    return out


def ketoses(first):
    out = ["* Ketohexopyranoses and two 2-4 links, their improper internal coordinates with the substituent",
           "* %s, for the tests of tavir (tests/scripts/data/builds/make_sugars.py); not a force field."
           % ("first" if first else "last"),
           "* Parameters: sugars.prm.", "*", "MASS -1 CS  12.01100 C", "MASS -1 OR  15.99900 O",
           "MASS -1 OH  15.99900 O", "MASS -1 HS   1.00800 H", "MASS -1 HO   1.00800 H", ""]
    for name, axial in KETOSES:
        out += ketose_kind(name, axial, first) + [""]
    print("\n".join(out + ketose_links(first) + ["END"]))


def main():
    import sys
    if sys.argv[1:2] == ["kinds"]:
        kinds(sys.argv[2:3] == ["first"])
        return
    if sys.argv[1:2] == ["polyols"]:
        polyols(sys.argv[2:3] == ["first"])
        return
    if sys.argv[1:2] == ["derived"]:
        derived(sys.argv[2:3] == ["first"])
        return
    if sys.argv[1:2] == ["ketoses"]:
        ketoses(sys.argv[2:3] == ["first"])
        return
    alpha, beta = glucose(False), glucose(True)
    phi, psi = max(((p, s) for p in range(-180, 180, 10) for s in range(-180, 180, 10)),
                   key=lambda ps: closest(*linked(*ps)))
    r1, r2 = linked(phi, psi)
    both = {"1" + n: p for n, p in r1.items()}
    both.update({"2" + n: p for n, p in r2.items()})
    out = ["* Glucose-like sugars (GLCA, its C4 epimer GALA, its beta anomer GLCB), a beta anomer patch and",
           "* two 1-4 links, for the tests of tavir (tests/scripts/data/builds/make_sugars.py); not a force field.",
           "*", "MASS -1 CS  12.01100 C", "MASS -1 OR  15.99900 O", "MASS -1 OH  15.99900 O",
           "MASS -1 HS   1.00800 H", "MASS -1 HO   1.00800 H", ""]
    out += residue("GLCA", "alpha anomer: O1 axial", alpha)
    out += ["",
            "PRES BANO      0.000  ! beta anomer: O1 equatorial, H1 axial", "GROUP",
            "ATOM C1   CS    0.34", "ATOM O1   OH   -0.65",
            icline(beta, ("C2", "O5", "C1", "O1"), True), icline(beta, ("C2", "O5", "C1", "H1"), True), "",
            "PRES LK14      0.000  ! 1-4 link: O4 of residue 1 to C1 of residue 2 (phi %d, psi %d)" % (phi, psi),
            "GROUP", "ATOM 1O4  OR   -0.46", "DELETE ATOM 1HO4 2O1 2HO1", "BOND 1O4 2C1"]
    lk = [(("1C3", "1C4", "1O4", "2C1"), False), (("1C4", "1O4", "2C1", "2O5"), False),
          (("1O4", "2C1", "2O5", "2C5"), False), (("1O4", "2O5", "2C1", "2C2"), True),
          (("1O4", "2O5", "2C1", "2H1"), True)]
    out += [icline(both, n, imp) for n, imp in lk]
    out += [""] + residue("GALA", "the C4 epimer of GLCA: O4 axial", glucose(False, True))
    bphi, bpsi = max(((p, s) for p in range(-180, 180, 10) for s in range(-180, 180, 10)),
                     key=lambda ps: closest(*linked(ps[0], ps[1], True)))
    b1, b2 = linked(bphi, bpsi, True)
    bboth = {"1" + n: p for n, p in b1.items()}
    bboth.update({"2" + n: p for n, p in b2.items()})
    out += ["",
            "PRES LB14      0.000  ! 1-4 link to a beta C1: O4 of residue 1 to C1 of residue 2 (phi %d, psi %d)"
            % (bphi, bpsi),
            "GROUP", "ATOM 1O4  OR   -0.46", "DELETE ATOM 1HO4 2O1 2HO1", "BOND 1O4 2C1"]
    out += [icline(bboth, n, imp) for n, imp in lk]
    out += [""] + residue("GLCB", "the beta anomer of GLCA: O1 equatorial", beta)
    out += ["", "END"]
    print("\n".join(out))
    print("closest contact between the residues: %.2f A (LK14), %.2f A (LB14)" % (closest(r1, r2), closest(b1, b2)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
