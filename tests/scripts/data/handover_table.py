"""The table of handover_roads.sh: what each hand-over road keeps of a
prepared system, against what the guide says it keeps.

Run in the test's folder with the program's tag (mt, mpi): it reads
TAG-prepare/ (a.mds, a.msf and run.log, the state handed over) and
TAG-<road>/ (p.mds, p.msf where the road has a system, run.log, next.rst)
and compares quantity by quantity

  * in the engine: the setup file the road's script saved after loading,
    read by the independent walker of tests/crosscheck/setup_file.py (the
    layout of the guide), against the one the prepare script handed over;
  * in the molecular system: the MSF text the road's script saved, against
    the one handed over;
  * the energies of the first energy table of each log (5 decimals, the
    reaction coordinate's value as printed);

and prints the table, engine / system per road.  A cell reads "kept" when
what the road holds is the prepared one to the bit, else what stands in
its place (read from the files, so that what the guide says happens is
checked, not assumed).  What it must read is the table of the roads in
docs/guide.md (section 9, "What each road keeps"), whose rows are the
quantities below.  Exit status 1 when a cell differs from the guide.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.environ["TAVIR_SRC"], "tests", "crosscheck"))
import setup_file  # noqa: E402 - the independent walker of setup files

# the roads, in the order of the guide's table: folder and column title
ROADS = [("msf", "MSF"), ("psf", "PSF and CRD"), ("setup", "setup and state"), ("setupmsf", "setup, then MSF"),
         ("msfstate", "MSF, then state")]
# what only the engine holds
ENGINE_ONLY = ("velocities", "random generator", "steering progress", "step", "a run continued")

# the energies that show a quantity at work
TERM_SLOTS = ("Bond", "Angle", "Urey", "Dihedral", "ImprDihe", "Cmap", "VdW14")
CHARGE_SLOTS = ("Ele14", "NBtot")


# ------------------------------------------------------------------ engine

class Engine:
    """The quantities of a setup file, as bytes or values."""

    def __init__(self, path):
        d = open(path, "rb").read()
        f = setup_file.read_setup(d)
        marks = dict(f["walker"].blocks)
        n = self.n = f["n"]
        self.q = {}
        at = marks["atoms"]
        self.q["cell"] = d[at + 16:at + 68]
        ig = marks["image groups"]
        # the per-atom arrays stand right before the image groups
        masses, charges, _, frictions, fixed = (d[ig - 36 * n:ig - 28 * n], d[ig - 28 * n:ig - 20 * n],
                                                d[ig - 20 * n:ig - 12 * n], d[ig - 12 * n:ig - 4 * n],
                                                d[ig - 4 * n:ig])
        self.q["atoms and their order"] = masses
        self.charges = struct.unpack("<%dd" % n, charges)
        self.frictions = struct.unpack("<%dd" % n, frictions)
        self.q["charges"], self.q["frictions"], self.q["fixed atoms"] = charges, frictions, fixed
        self.q["image groups"] = d[ig:marks["bonded"]]
        self.images = self.image_groups(d, ig)
        self.q["bonded terms"] = d[marks["bonded"]:marks["shake"]]
        # the pairs, and the degrees of freedom they leave
        self.q["SHAKE pairs"] = d[marks["shake"]:marks["nose"]] + d[at + 4:at + 8]
        self.npairs = struct.unpack_from("<i", d, marks["shake"])[0]
        self.shake = self.shake_settings(d, marks["run-control"])
        self.q["SHAKE settings"] = self.shake
        self.q["restraints"], self.q["reaction coordinates"], posstart, modes = self.records(d, marks)
        self.state(d, marks["state"], posstart, modes)

    @staticmethod
    def shake_settings(d, ctrl):
        # after the magic, size, version, five cutoffs and the electrostatics
        # type (and the Ewald fields when it is 0), five flags and four ints
        p = ctrl + 60 + (24 if struct.unpack_from("<i", d, ctrl + 56)[0] == 0 else 0) + 5 + 16
        on, _, tol, scale, maxite = struct.unpack_from("<Biddi", d, p)
        return (on, tol, maxite, scale)

    @staticmethod
    def image_groups(d, ig):
        G, D = struct.unpack_from("<ii", d, ig)
        data = struct.unpack_from("<%di" % D, d, ig + 8)
        sizes = struct.unpack_from("<%di" % G, d, ig + 8 + 4 * D)
        out, k = [], 0
        for s in sizes:
            out.append(tuple(data[k:k + s]))
            k += s
        return out

    @staticmethod
    def records(d, marks):
        """The restraint records; the coordinate records with the fields
        that a pull at constant velocity changes as it goes cut out (its
        start, a part of its progress, and the force of its last step, which
        the next step computes anew: no state file holds it); the starts,
        and the coordinates' steering modes."""
        w = setup_file.Walker(d)
        w.p = marks["restraints"]
        for _ in range(w.i32()):
            setup_file.read_coord(w, True)
        restraints = d[marks["restraints"] + 4:w.p]
        w.p = marks["reaction coordinates"]
        coords, progress, modes = b"", b"", []
        for _ in range(w.i32()):
            begin = w.p
            for _ in range(w.i32()):
                setup_file.read_group(w, None)
            setup_file.read_text(w)
            force = w.p + 8  # after the steered flag and the mode: force, k, velocity, start
            start = force + 24
            w.p = begin
            modes.append(setup_file.read_coord(w, False))
            if modes[-1] == 1:
                coords += d[begin:force] + d[force + 8:start] + d[start + 8:w.p]
                progress += d[start:start + 8]
            else:  # a constant force and its range are settings
                coords += d[begin:w.p]
        return restraints, coords, progress, modes

    def state(self, d, s, posstart, modes):
        n = self.n
        self.q["step"] = d[s + 20:s + 28]
        self.step = struct.unpack_from("<d", d, s + 20)[0]
        flags = struct.unpack_from("<6i", d, s + 88)
        p = s + 112
        self.q["coordinates"] = d[p:p + 24 * n]
        self.xyz = struct.unpack_from("<%dd" % (3 * n), d, p)
        p += 24 * n
        self.q["velocities"] = d[p:p + 4 + 24 * n] if flags[0] else b""
        p += (4 + 24 * n) if flags[0] else 0
        p += 8 * n * (flags[1] + flags[2])
        self.q["random generator"] = d[p:p + 1608]
        p += 1608 + 72
        w = setup_file.Walker(d)
        w.p = p
        w.f64s(4 * w.i32())  # thermostat groups
        p = w.p
        self.nrc = w.i32()
        for mode in modes:
            setup_file.read_coord_state(w, mode)
        self.q["steering progress"] = posstart + d[p:w.p]


# ------------------------------------------------------------------ system

class System:
    """The quantities of an MSF text file."""

    SIZES = {"BONDS": 2, "ANGLES": 3, "DIHEDRALS": 4, "IMPROPERS": 4, "CMAPS": 8}

    def __init__(self, path):
        self.q = {}
        lines = open(path).read().split("\n")
        sections, name = {}, None
        for line in lines:
            if line.startswith("["):
                name = line[1:line.index("]")]
                sections.setdefault(name, []).append([line])
            elif name and not line.startswith("#"):
                sections[name][-1].append(line)

        def body(name):
            return [l for blk in sections.get(name, []) for l in blk[1:] if l.strip()]
        atoms = [l.split() for l in body("ATOMS")]
        self.q["atoms and their order"] = [(a[2], a[3], a[4], a[5], a[6], float(a[11])) for a in atoms]
        self.charges = [float(a[10]) for a in atoms]
        self.q["charges"] = self.charges
        self.q["fixed atoms"] = [a[12] for a in atoms]
        self.frictions = [float(a[13]) for a in atoms]
        self.q["frictions"] = self.frictions
        self.xyz = [float(v) for a in atoms for v in a[7:10]]
        self.q["coordinates"] = self.xyz
        self.q["bonded terms"] = [(k, tuple(l.split()[:m])) for k, m in self.SIZES.items() for l in body(k)]
        self.pairs = [tuple(l.split()) for l in body("SHAKEPAIRS")]
        self.q["SHAKE pairs"] = self.pairs
        self.shake = self.q["SHAKE settings"] = sections.get("SHAKE", [[""]])[0][0]
        self.q["restraints"] = ["\n".join(b) for b in sections.get("RESTRAINT", [])]
        self.q["reaction coordinates"] = ["\n".join(b) for b in sections.get("REACTCOORD", [])]
        self.images = [tuple(int(v) for l in b[2:] for v in l.split()) for b in sections.get("IMGROUP", [])]
        self.q["image groups"] = self.images
        self.q["cell"] = sections.get("BOX", [[""]])[0][0]


# ------------------------------------------------------------------ guide

def guide_table(path):
    """The table of the roads in the guide: per quantity the word of each
    road (what stands before a remark in parentheses)."""
    lines = open(path).read().split("\n")
    head = "| quantity | " + " | ".join(t for _, t in ROADS) + " |"
    if head not in lines:
        raise SystemExit("the guide has no table headed " + head)
    rows = {}
    for line in lines[lines.index(head) + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows[cells[0]] = [c.split(" (")[0] for c in cells[1:]]
    return rows


# ------------------------------------------------------------------ logs

def energy_table(log):
    """The slots of the energy table of the script's last energy command
    (the one after the run in the prepare script, the only one in a
    road's), and the reaction coordinates' values under it."""
    text = open(log, errors="replace").read()
    at = text.rfind("#Tavir> energy\n")
    if at < 0:
        return {}
    part = text[at:text.find("#Tavir>", at + 10)]
    slots = dict(re.findall(r"(\w+)=\s+(-?[0-9.]+)", part))
    slots.update({"rc " + k: v for k, v in re.findall(r"^ (\w+)= (\S+)$", part, re.M)})
    return slots


def step_lines(log):
    return re.findall(r"^##step=.*$", open(log, errors="replace").read(), re.M)


# ------------------------------------------------------------------ cells

def same(a, b, keys):
    return all(a.get(k) == b.get(k) for k in keys)


def close(a, b, rel):
    return len(a) == len(b) and all(abs(x - y) <= rel * max(abs(x), 1e-300) for x, y in zip(a, b))


def engine_cell(q, E0, E, T0, T, rc, next0, nxt, log):
    """What the road's engine holds of quantity q: kept, or what stands in
    its place."""
    if q == "a run continued":
        if rc != 0:
            return "refused" if "cannot run dynamics" in open(log, errors="replace").read() else "failed"
        return "same" if nxt == next0 else "new"
    if E is None:
        return "no engine"
    kept = E.q[q] == E0.q[q]
    # the energies that show a quantity at work
    if q == "bonded terms":
        kept = kept and same(T0, T, TERM_SLOTS)
    if q == "charges":
        kept = kept and same(T0, T, CHARGE_SLOTS)
    if q == "restraints":
        kept = kept and same(T0, T, ("RestraintEi", "RestraintEe"))
    if q == "reaction coordinates":
        kept = kept and same(T0, T, [k for k in T0 if k.startswith("rc ")])
    if q == "steering progress":
        kept = kept and same(T0, T, ("SteeredW", "SteeredF", "SteeredE"))
    if kept:
        return "kept"
    if q == "charges" and close(E.charges, E0.charges, 5e-6):
        return "6 digits"
    if q == "coordinates" and max(abs(x - y) for x, y in zip(E.xyz, E0.xyz)) <= 1e-10:
        return "10 decimals"
    if q == "SHAKE pairs" and E.npairs == 0:
        return "none"
    if q == "SHAKE settings" and E.shake == (0, 1e-6, 500, 1.0):
        return "defaults"
    if q in ("restraints", "reaction coordinates") and not E.q[q] and not any(
            k.startswith("Restraint" if q == "restraints" else "rc ") for k in T):
        return "none"
    if q == "image groups" and [sorted(g) for g in E.images] == [list(range(E.n))]:
        return "per molecule"  # one chain: one group
    if q == "cell" and struct.unpack_from("<i", E.q["cell"])[0] < 0:
        return "none"
    if q == "frictions" and not any(E.frictions):
        return "0"
    if q == "steering progress":
        if E.nrc == 0:
            return "none"
        if T.get("SteeredW") == "0.00000":
            return "anew"
    if q == "step" and E.step == 0:
        return "0"
    if q in ("velocities", "random generator"):
        return "new"
    return "differs"


def system_cell(q, S0, S):
    """What the road's molecular system holds of quantity q ("-": none
    holds it)."""
    if q in ENGINE_ONLY or S is None:
        return "-"
    if S.q[q] == S0.q[q]:
        return "kept"
    if q == "charges" and close(S.charges, S0.charges, 5e-6):
        return "6 digits"
    if q == "coordinates" and max(abs(x - y) for x, y in zip(S.xyz, S0.xyz)) <= 1e-10:
        return "10 decimals"
    if q == "SHAKE pairs" and not S.pairs:
        return "none"
    if q == "SHAKE settings" and S.shake == "[SHAKE] off tol=1e-06 maxite=500 scale=1":
        return "defaults"
    if q in ("restraints", "reaction coordinates") and not S.q[q]:
        return "none"
    if q == "image groups" and len(S.images) == 1:
        return "per molecule"
    if q == "cell" and not S.q[q]:
        return "none"
    if q == "frictions" and not any(S.frictions):
        return "0"
    return "differs"


def main():
    tag = sys.argv[1]
    table = guide_table(os.path.join(os.environ["TAVIR_SRC"], "docs", "guide.md"))
    prep = tag + "-prepare"
    E0 = Engine(os.path.join(prep, "a.mds"))
    S0 = System(os.path.join(prep, "a.msf"))
    T0 = energy_table(os.path.join(prep, "run.log"))
    next0 = open(os.path.join(prep, "next.rst"), "rb").read()
    known = set(E0.q) | {"a run continued"}
    if set(table) != known:
        print("DIFFERS: the guide's table has the rows %s, the test knows %s" % (sorted(table), sorted(known)))
        return 1
    found, want = {}, {}
    for k, (road, _) in enumerate(ROADS):
        d = tag + "-" + road

        def saved(name):
            return os.path.join(d, name) if os.path.exists(os.path.join(d, name)) else None
        rc = int(open(os.path.join(d, "rc")).read())
        log = os.path.join(d, "run.log")
        E = Engine(saved("p.mds")) if saved("p.mds") else None
        S = System(saved("p.msf")) if saved("p.msf") else None
        T = energy_table(log)
        nxt = open(saved("next.rst"), "rb").read() if saved("next.rst") else None
        for q, words in table.items():
            found[(q, road)] = engine_cell(q, E0, E, T0, T, rc, next0, nxt, log) + "/" + system_cell(q, S0, S)
            # the molecular system holds what the guide says where the road gives one
            want[(q, road)] = words[k] + "/" + ("-" if q in ENGINE_ONLY or road == "setup" else words[k])
    width = max(len(q) for q in table)
    cols = [max(len(title), max(len(found[(q, r)]) + 1 for q in table)) for r, title in ROADS]
    print("%s: engine/system per road (kept: to the bit; !: not as the guide says)" % tag)
    print(" ".join(["%-*s" % (width, "quantity")] + ["%-*s" % (c, t) for (r, t), c in zip(ROADS, cols)]))
    bad = []
    for q in table:
        row = ["%-*s" % (width, q)]
        for (road, title), c in zip(ROADS, cols):
            got, w = found[(q, road)], want[(q, road)]
            row.append("%-*s" % (c, got if got == w else got + "!"))
            if got != w:
                bad.append("%s, %s: the guide says %s, the road gives %s" % (title, q, w, got))
        print(" ".join(row).rstrip())
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
