#!/usr/bin/python3
"""psf_list_gaps.py IN.psf OUT.psf: writes OUT, the CHARMM PSF IN without
the angles centred in residue 2 and the dihedrals with an end in residue 3,
and prints four numbers counted over OUT's own lists, independently of the
program: the atom pairs two bonds apart (shortest path over the bonds),
those of them that are the ends of no angle, the pairs three bonds apart,
and those of them that are the ends of no dihedral."""
import sys
from collections import deque

lines = open(sys.argv[1]).read().split("\n")

def section(label, numbers=True):
    """index of the head line of a section, its count, the integers of its
    entries (numbers) and the end of the lines they take"""
    for i, l in enumerate(lines):
        w = l.split()
        if len(w) >= 2 and w[1].startswith("!" + label):
            vals, j = [], i + 1
            while lines[j].strip():
                if numbers:
                    vals += [int(x) for x in lines[j].split()]
                j += 1
            return i, int(w[0]), vals, j
    raise SystemExit("no section " + label)

ia, natom, _, _ = section("NATOM", False)
resid = {}
for k in range(natom):
    w = lines[ia + 1 + k].split()
    resid[int(w[0])] = int(w[2])

def rewrite(label, width, per_line, keep):
    i, n, vals, end = section(label)
    terms = [vals[k:k + width] for k in range(0, len(vals), width)]
    terms = [t for t in terms if keep(t)]
    # the file's own field width (8 standard, 10 extended)
    col = len(lines[i].split("!", 1)[0].rstrip())
    out = ["%*d !%s" % (col, len(terms), lines[i].split("!", 1)[1])]
    flat = [a for t in terms for a in t]
    step = width * per_line
    for k in range(0, len(flat), step):
        out.append("".join("%*d" % (col, a) for a in flat[k:k + step]))
    lines[i:end] = out
    return terms

angles = rewrite("NTHETA", 3, 3, lambda t: resid[t[1]] != 2)
dihes = rewrite("NPHI", 4, 2, lambda t: resid[t[0]] != 3 and resid[t[3]] != 3)
_, _, bv, _ = section("NBOND")
open(sys.argv[2], "w").write("\n".join(lines))

nbr = {a: set() for a in resid}
for k in range(0, len(bv), 2):
    nbr[bv[k]].add(bv[k + 1])
    nbr[bv[k + 1]].add(bv[k])
two, three = set(), set()
for a in nbr:
    dist = {a: 0}
    q = deque([a])
    while q:
        u = q.popleft()
        if dist[u] == 3:
            continue
        for v in nbr[u]:
            if v not in dist:
                dist[v] = dist[u] + 1
                q.append(v)
    for b, d in dist.items():
        if a < b and d == 2:
            two.add((a, b))
        if a < b and d == 3:
            three.add((a, b))
ends = lambda t: (min(t[0], t[-1]), max(t[0], t[-1]))
print(len(two), len(two - {ends(t) for t in angles}), len(three), len(three - {ends(t) for t in dihes}))
