"""An independent model of a CHARMM topology for the building cross-checks.

Atoms are keyed by (segment, residue number, atom name), so two topologies
compare whatever their atom order. A model is read from a PSF (ParmEd), or
built here from the residue and patch templates the way CHARMM builds:
templates and patches come from ParmEd's CharmmParameterSet (atoms, types,
charges, residue bonds and their head/tail links, patch deletions), and the
lines ParmEd does not keep (impropers, cross terms, patch bonds) are read
from the topology text here. Angles and dihedrals of a built model are every
angle and dihedral of its bond graph (rings of three excepted), which is how
CHARMM's generation reproduces every protein PSF of the shared data.
"""
import collections
import importlib
import os
import re
import shutil
import subprocess
import warnings

SKIP = 77


class Checks:
    """Named pass/fail lines; failures() gives the exit status."""

    def __init__(self):
        self.failed = []

    def __call__(self, what, ok, detail=""):
        print(("ok: " if ok else "FAIL: ") + what + ("" if ok else " " + str(detail)))
        if not ok:
            self.failed.append(what)
        return ok

    def status(self):
        print("%d failed" % len(self.failed))
        return 1 if self.failed else 0


def program_and_shared(*folders, tools=()):
    """(program, shared folder) for a cross-check: the program is $TAVIR_MT,
    else $TAVIR, the shared folder $TAVIR_SHARED, else the one beside the
    project, and it has data/<f> for each folder named (data/ itself when
    none is); each Python module named in tools can be imported. None, after
    a line saying what the check lacks, when one is missing. The tools'
    Python warnings are silenced."""
    here = os.path.dirname(os.path.abspath(__file__))
    shared = os.environ.get("TAVIR_SHARED", os.path.join(here, "..", "..", "..", "..", "shared"))
    prog = os.environ.get("TAVIR_MT") or os.environ.get("TAVIR")
    if not prog or not os.access(prog, os.X_OK):
        print("skipped: no tavir program ($TAVIR_MT / $TAVIR)")
        return None
    if not all(os.path.isdir(os.path.join(shared, "data", f)) for f in folders or ("",)):
        print("skipped: no shared data at", shared)
        return None
    warnings.filterwarnings("ignore")
    for tool in tools:
        try:
            importlib.import_module(tool)
        except ImportError as e:
            print("skipped: a tool is missing:", e)
            return None
    return prog, shared


def tavir_command(prog):
    """The words that start prog in a test: tavir_mt ($TAVIR_MT) gets a team
    of one thread (without -nt it takes a thread per core of a machine the
    tests share), tavir runs as it is."""
    return [prog, "-nt", "1"] if prog == os.environ.get("TAVIR_MT") else [prog]


def two_programs(prog):
    """The whole-program runs a table test takes its cases through:
    [(tag, command words)], prog (tavir_mt, $TAVIR_MT, on two threads) and,
    where mpirun and $TAVIR are there, tavir on two processes, each under a
    timeout of 300 s."""
    if prog == os.environ.get("TAVIR_MT"):
        out = [("tavir_mt -nt 2", ["timeout", "300", prog, "-nt", "2"])]
    else:
        out = [(os.path.basename(prog), ["timeout", "300", prog])]
    mpi = os.environ.get("TAVIR")
    if mpi and os.access(mpi, os.X_OK) and shutil.which("mpirun"):
        out.append(("tavir -np 2", ["timeout", "300", "mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "2",
                                    mpi]))
    else:
        print("part skipped: no mpirun or no $TAVIR, the cases run on tavir_mt alone")
    return out


def run_tavir(prog, script, workdir, name="run", command=None):
    """Runs a script (by the command words given, else by prog as
    tavir_command starts it); (ran without a failed command, log text)."""
    with open(os.path.join(workdir, name + ".inp"), "w") as f:
        f.write(script)
    words = command if command else tavir_command(prog)
    r = subprocess.run(words + [name + ".inp"], cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    logpath = os.path.join(workdir, name + ".log")
    log = open(logpath).read() if os.path.exists(logpath) else ""
    ok = r.returncode == 0 and log != "" and "failed on line" not in log
    if not ok:
        print(r.stdout.decode(errors="replace")[-3000:])
    return ok, log


def echoed(log, tag):
    """The words after the first log line that begins with tag."""
    for line in log.splitlines():
        if line.startswith(tag):
            return line[len(tag):].split()
    return None


def mass_names(rtf_paths):
    """MASS number -> type name of the topology files; a number of -1 is the
    largest number so far plus one, as CHARMM counts."""
    names = {}
    for p in rtf_paths:
        with open(p) as f:
            for line in f:
                w = line.split("!")[0].split()
                if len(w) >= 3 and w[0].upper() == "MASS":
                    n = int(w[1])
                    if n == -1:
                        n = max(names, default=0) + 1
                    names[n] = w[2]
    return names


# ------------------------------------------------------------------ model

def canon(t):
    return min(tuple(t), tuple(reversed(t)))


class Model:
    def __init__(self):
        self.atoms = collections.OrderedDict()  # key -> [type, charge, mass]
        self.resname = {}                       # (seg, resid) -> residue name
        self.bonds = collections.Counter()      # frozenset of two keys
        self.angles = collections.Counter()     # canonical key triples (PSF models only)
        self.dihedrals = collections.Counter()
        self.impropers = collections.Counter()  # key quadruples as written
        self.cmaps = collections.Counter()      # eight keys

    def residue_atoms(self, seg, resid):
        return [k for k in self.atoms if k[0] == seg and k[1] == resid]

    def remove(self, keys):
        keys = set(keys)
        for k in keys:
            self.atoms.pop(k, None)
        for c in (self.bonds, self.angles, self.dihedrals, self.impropers, self.cmaps):
            for t in list(c):
                if any(a in keys for a in t):
                    del c[t]

    def neighbours(self):
        nb = collections.defaultdict(set)
        for b in self.bonds:
            p, q = tuple(b)
            nb[p].add(q)
            nb[q].add(p)
        return nb

    def graph_terms(self):
        """Angles and dihedrals of the bond graph, each once."""
        nb = self.neighbours()
        angles = collections.Counter()
        for j, ends in nb.items():
            ends = sorted(ends)
            for x in range(len(ends)):
                for y in range(x + 1, len(ends)):
                    angles[canon((ends[x], j, ends[y]))] += 1
        dihedrals = set()
        for b in self.bonds:
            j, k = tuple(b)
            for i in nb[j] - {k}:
                for l in nb[k] - {j}:
                    if i != l:
                        dihedrals.add(canon((i, j, k, l)))
        return angles, collections.Counter(dihedrals)


def psf_model(path, type_names=None):
    """A model of a PSF as ParmEd reads it; numeric types mapped to names."""
    import parmed
    s = parmed.charmm.CharmmPsfFile(path)
    m = Model()
    key = lambda a: (a.residue.segid, a.residue.number, a.name)
    for a in s.atoms:
        t = a.type
        if type_names is not None and str(t).lstrip("-").isdigit():
            t = type_names.get(int(t), t)
        m.atoms[key(a)] = [str(t), a.charge, a.mass]
        m.resname[(a.residue.segid, a.residue.number)] = a.residue.name
    for b in s.bonds:
        m.bonds[frozenset((key(b.atom1), key(b.atom2)))] += 1
    for t in s.angles:
        m.angles[canon((key(t.atom1), key(t.atom2), key(t.atom3)))] += 1
    for t in s.dihedrals:
        m.dihedrals[canon((key(t.atom1), key(t.atom2), key(t.atom3), key(t.atom4)))] += 1
    for t in s.impropers:
        m.impropers[(key(t.atom1), key(t.atom2), key(t.atom3), key(t.atom4))] += 1
    for c in s.cmaps:
        m.cmaps[tuple(key(a) for a in (c.atom1, c.atom2, c.atom3, c.atom4, c.atom2, c.atom3, c.atom4,
                                       c.atom5))] += 1
    return m


def compare(check, what, ref, got, built_terms=False):
    """Atoms (type, charge, mass) and every term list, as multisets.
    built_terms: ref's angles and dihedrals come from its bond graph."""
    ok = check(what + ": atom keys", set(ref.atoms) == set(got.atoms),
               "missing %s extra %s" % (sorted(set(ref.atoms) - set(got.atoms))[:4],
                                        sorted(set(got.atoms) - set(ref.atoms))[:4]))
    if ok:
        bad = [k for k in ref.atoms if ref.atoms[k][0] != got.atoms[k][0] or
               abs(ref.atoms[k][1] - got.atoms[k][1]) > 1e-6 or abs(ref.atoms[k][2] - got.atoms[k][2]) > 1e-4]
        check(what + ": atom types, charges, masses", not bad,
              [(k, ref.atoms[k], got.atoms[k]) for k in bad[:4]])
    angles, dihedrals = ref.graph_terms() if built_terms else (ref.angles, ref.dihedrals)
    for name, r, g in (("bonds", ref.bonds, got.bonds), ("angles", angles, got.angles),
                       ("dihedrals", dihedrals, got.dihedrals), ("impropers", ref.impropers, got.impropers),
                       ("cmaps", ref.cmaps, got.cmaps)):
        check("%s: %s (%d)" % (what, name, sum(r.values())), r == g,
              "missing %s extra %s" % (list((r - g).items())[:3], list((g - r).items())[:3]))


# ---------------------------------------------------------- templates

def parse_rtf(paths):
    """Per RESI/PRES name: bonds, impropers, cross terms, deleted bonds and
    internal coordinates as written (names with their markers)."""
    blocks = {}
    cur = None
    for p in paths:
        with open(p) as f:
            for raw in f:
                w = raw.split("!")[0].split()
                if not w:
                    continue
                k = w[0].upper()
                if k[:4] in ("RESI", "PRES"):
                    cur = blocks.setdefault(w[1].upper(), collections.defaultdict(list))
                elif k[:4] == "END" or k[:4] == "MASS" or cur is None:
                    continue
                elif k[:4] in ("BOND", "DOUB", "TRIP", "AROM"):
                    cur["bonds"] += [tuple(w[i:i + 2]) for i in range(1, len(w) - 1, 2)]
                elif k[:4] in ("IMPR", "IMPH"):
                    cur["imprs"] += [tuple(w[i:i + 4]) for i in range(1, len(w) - 3, 4)]
                elif k[:4] == "CMAP":
                    cur["cmaps"] += [tuple(w[i:i + 8]) for i in range(1, len(w) - 7, 8)]
                elif k[:4] == "DELE" and len(w) > 2 and w[1].upper().startswith("BOND"):
                    cur["delbonds"] += [tuple(w[i:i + 2]) for i in range(2, len(w) - 1, 2)]
                elif k[:4] == "DELE" and len(w) > 2 and w[1].upper().startswith("ATOM"):
                    # ParmEd keeps the first name of such a line only
                    cur["delatoms"] += w[2:]
                elif k[:2] == "IC" and len(w) == 10:
                    cur["ics"].append((w[1:5], [float(x) for x in w[5:10]]))
    return blocks


class Templates:
    def __init__(self, rtf_paths, prm_paths):
        from parmed.charmm import CharmmParameterSet
        self.params = CharmmParameterSet(*(list(rtf_paths) + list(prm_paths)))
        self.text = parse_rtf(rtf_paths)

    def mass(self, t):
        return self.params.atom_types[t].mass

    def residue(self, name):
        return self.params.residues[name.upper()]


def _resolve(m, seg, resid, name):
    """A template name of residue (seg, resid): '-' previous, '+' next."""
    r = resid
    if name[0] == "-":
        r, name = resid - 1, name[1:]
    elif name[0] == "+":
        r, name = resid + 1, name[1:]
    k = (seg, r, name)
    return k if k in m.atoms else None


def residue_terms(m, T, seg, resid):
    """The impropers and cross terms of a residue's template that resolve,
    added when absent."""
    lines = T.text.get(m.resname[(seg, resid)].upper(), {})
    for kind, store in (("imprs", m.impropers), ("cmaps", m.cmaps)):
        for names in lines.get(kind, []):
            keys = tuple(_resolve(m, seg, resid, n) for n in names)
            if None not in keys and keys not in store:
                store[keys] += 1


def add_residue(m, T, seg, resid, resname):
    """Atoms and bonds of a template, linked to the residues numbered one
    less and one more; the terms of the three are completed."""
    tpl = T.residue(resname)
    m.resname[(seg, resid)] = tpl.name
    for a in tpl.atoms:
        m.atoms[(seg, resid, a.name)] = [a.type, a.charge, T.mass(a.type)]
    for b in tpl.bonds:
        m.bonds[frozenset(((seg, resid, b.atom1.name), (seg, resid, b.atom2.name)))] += 1
    for other, mine, theirs in ((resid - 1, tpl.head, "tail"), (resid + 1, tpl.tail, "head")):
        if (seg, other) not in m.resname or mine is None:
            continue
        t = getattr(T.residue(m.resname[(seg, other)]), theirs)
        if t is not None and (seg, other, t.name) in m.atoms:
            bond = frozenset(((seg, resid, mine.name), (seg, other, t.name)))
            if bond not in m.bonds:
                m.bonds[bond] += 1
    # links written with a marked name ("O3' +P" of a nucleic acid, whose
    # template ParmEd gives no head), of this residue and of its neighbours
    for r in (resid - 1, resid, resid + 1):
        if (seg, r) not in m.resname:
            continue
        for p, q in T.text.get(m.resname[(seg, r)].upper(), {}).get("bonds", []):
            if p[0] not in "+-" and q[0] not in "+-":
                continue
            k1, k2 = _resolve(m, seg, r, p), _resolve(m, seg, r, q)
            if k1 and k2 and frozenset((k1, k2)) not in m.bonds:
                m.bonds[frozenset((k1, k2))] += 1
    for r in (resid - 1, resid, resid + 1):
        if (seg, r) in m.resname:
            residue_terms(m, T, seg, r)


def build_segment(m, T, seg, residues):
    """A whole segment, as CHARMM generates it: (number, name) pairs."""
    for resid, name in residues:
        add_residue(m, T, seg, resid, name)


def mutate(m, T, seg, resid, newname):
    m.remove(m.residue_atoms(seg, resid))
    add_residue(m, T, seg, resid, newname)


def apply_patch(m, T, pname, sites):
    """A patch on one residue (sites = [(seg, resid)]) or two (names 1..., 2...)."""
    pt = T.params.patches[pname.upper()]
    text = T.text.get(pname.upper(), {})
    two = len(sites) == 2

    def where(name):
        if two:
            if name[0] not in "12":
                return None, name
            return sites[int(name[0]) - 1], name[1:]
        return sites[0], name

    def resolve(name):
        if not two:
            return _resolve(m, sites[0][0], sites[0][1], name)
        site, n = where(name)
        k = site and (site[0], site[1], n)
        return k if k in m.atoms else None

    for a in pt.atoms:
        site, n = where(a.name)
        key = (site[0], site[1], n) if site else None
        if not two and n[0] in "+-":
            # an atom of the residue before or after, which CHARMM retypes
            key = _resolve(m, site[0], site[1], n)
            if key is None:
                raise KeyError("patch %s names %s, which is not there" % (pname, n))
        if key in m.atoms:
            m.atoms[key][0:3] = [a.type, a.charge, T.mass(a.type)]
        elif key is not None:
            m.atoms[key] = [a.type, a.charge, T.mass(a.type)]
    deleted = set(pt.delete_atoms) | set(text.get("delatoms", []))
    m.remove([k for k in (resolve(n) for n in deleted) if k is not None])
    for p, q in text.get("delbonds", []):
        k1, k2 = resolve(p), resolve(q)
        if k1 and k2:
            m.bonds.pop(frozenset((k1, k2)), None)
    for p, q in text.get("bonds", []):
        k1, k2 = resolve(p), resolve(q)
        if k1 and k2 and frozenset((k1, k2)) not in m.bonds:
            m.bonds[frozenset((k1, k2))] += 1
    _patch_terms(m, text, resolve)


def _patch_terms(m, text, resolve):
    for kind, store in (("imprs", m.impropers), ("cmaps", m.cmaps)):
        for names in text.get(kind, []):
            keys = tuple(resolve(n) for n in names)
            if None not in keys and keys not in store:
                store[keys] += 1


def patch_terms_again(m, T, pname, sites):
    """The impropers and cross terms of a one-residue patch applied before
    that resolve now: the map of the cap ACED names the NT that CT3 adds
    after it, and CHARMM gives a residue capped by both the map."""
    _patch_terms(m, T.text.get(pname.upper(), {}), lambda n: _resolve(m, sites[0][0], sites[0][1], n))


def residues_of_pdb(path):
    """(segment, [(resid, name), ...]) per segment of a PDB, in file order."""
    segs = collections.OrderedDict()
    for line in open(path):
        if line.startswith(("ATOM", "HETATM")):
            seg = line[72:76].strip()
            r = (int(line[22:26]), line[17:21].strip())
            lst = segs.setdefault(seg, [])
            if not lst or lst[-1] != r:
                lst.append(r)
    return segs
