"""The readers of one cell of coordinate_link.sh against the engine's
positions after the writer.

Usage: coordinate_link.py FOLDER START WRITER CELL

FOLDER holds the cell's script output (cell.log, eng.xyz, sys.xyz, w.pdb,
w.crd, w.msf, m.pdb, f.trj, p.xyz, f.crd), cut/ (c.pdb, cell.log) and back/
(back.xyz, cell.log).  CELL is the cell edge the writer leaves: a number,
"moved" (any edge but 60) or "trj" (that of the last frame of n.trj).  Each fault is printed; the status is 1 when
there is one.
"""
import math
import os
import re
import struct
import sys

FAULTS = []


def fault(text):
    FAULTS.append(text)
    print("  reader fault: " + text)


def xyz(path):
    return [tuple(float(v) for v in line.split()) for line in open(path) if line.strip()]


def pdb_atoms(path):
    """(resid, name, x, y, z) of the ATOM/HETATM records, by the columns."""
    out = []
    for line in open(path):
        if line.startswith(("ATOM", "HETATM")):
            out.append((int(line[22:26]), line[12:16].strip(), float(line[30:38]), float(line[38:46]),
                        float(line[46:54])))
    return out


def crd_coords(path):
    """The coordinates of a CHARMM CRD (expanded or not) after its count line."""
    lines = [l for l in open(path) if not l.startswith("*")]
    n = int(lines[0].split()[0])
    out = []
    for line in lines[1:1 + n]:
        f = line.split()
        out.append((float(f[4]), float(f[5]), float(f[6])))
    return out


def echoed(log, key):
    if not os.path.exists(log):
        return []
    return [v for v in re.findall(r"^%s (\S+)$" % re.escape(key), open(log).read(), re.M)]


def trj_frames(path):
    b = open(path, "rb").read()
    n = struct.unpack_from("i", b, 12)[0]
    size = 12 * n + 52
    frames = []
    for p in range(64, len(b) - size + 1, size):
        f = struct.unpack_from("<%df" % (3 * n), b, p)
        frames.append([f[3 * i:3 * i + 3] for i in range(n)])
    return frames


def near(a, b, tol):
    return all(abs(p - q) <= tol * max(1.0, abs(q)) for p, q in zip(a, b))


def dist(a, b):
    return math.sqrt(sum((p - q) ** 2 for p, q in zip(a, b)))


def main():
    folder, start, writer, cell = sys.argv[1:5]
    log = os.path.join(folder, "cell.log")
    eng = xyz(os.path.join(folder, "eng.xyz"))
    if open(os.path.join(folder, "eng.xyz")).read() != open(os.path.join(folder, "sys.xyz")).read():
        fault("the system's coordinates are not the engine's after the writer")
    if eng == xyz(os.path.join(folder, "p.xyz")):
        fault("the writer changed no coordinate (stale)")
    if writer in ("state", "setup", "crd", "pdb"):
        want = crd_coords(os.path.join(folder, "f.crd"))
        if not all(near(a, b, 2e-3 if writer == "pdb" else 1e-4) for a, b in zip(eng, want)):
            fault("the engine does not hold the coordinates the writer loaded")
    atoms = pdb_atoms(os.path.join(folder, "w.pdb"))
    if len(atoms) != len(eng) or not all(near(a[2:], e, 2e-3) for a, e in zip(atoms, eng)):
        fault("savepdb did not write the engine's coordinates")
    if not all(near(c, e, 1e-4) for c, e in zip(crd_coords(os.path.join(folder, "w.crd")), eng)):
        fault("savecrd did not write the engine's coordinates")
    index = {(a[0], a[1]): k for k, a in enumerate(atoms)}
    ca2, ca4, ca18 = index[(2, "CA")], index[(4, "CA")], index[(18, "CA")]

    # the cell: tell box, the MSF and the cell the writer leaves
    told = float(echoed(log, "cell")[0])
    box = [l.split() for l in open(os.path.join(folder, "w.msf")) if l.startswith("[BOX]")]
    if not box or abs(float(box[0][2]) - told) > 1e-6 * told:
        fault("savemsf's cell %s is not tell box's %g" % (box[0][2] if box else "none", told))
    if cell == "trj":
        # the last frame's cell, as the file holds it (single precision)
        b = open(os.path.join(folder, "n.trj"), "rb").read()
        n = struct.unpack_from("i", b, 12)[0]
        size = 12 * n + 52
        last = 64 + ((len(b) - 64) // size - 1) * size
        cell = "%.9g" % struct.unpack_from("<f", b, last + 12 * n)[0]
    if cell == "moved":
        if told == 60:
            fault("the NPT writer's cell did not reach the system")
    elif abs(told - float(cell)) > 1e-6 * float(cell):
        fault("tell box gives %g, the writer left %s" % (told, cell))

    if abs(float(echoed(log, "dist")[0]) - dist(eng[ca2], eng[ca18])) > 1e-3:
        fault("calc dist did not read the engine's coordinates")
    m = re.findall(r"Mass center: (\S+) (\S+) (\S+)", open(log).read())
    if not m or not near([float(v) for v in m[-1]], eng[ca4], 2e-3):
        fault("tell masscenter did not read the engine's coordinates")
    if abs(float(echoed(log, "rmsd")[0])) > 1e-6:
        fault("copycoord toref1 took other coordinates than calc reads (rmsd %s)" % echoed(log, "rmsd")[0])

    ene, built = float(echoed(log, "ene")[0]), float(echoed(log, "built")[0])
    # a setup file of the restrained run brings its engine's restraint, and
    # addion builds an engine of the system's lists
    lists = (start == "lists" and writer != "addion") or writer == "setup"
    if not lists and abs(ene - built) > 1e-6 * max(1.0, abs(ene)):
        fault("build core + energy %g is not the engine's energy %g" % (built, ene))
    if lists and ene == built:
        fault("the engine did not keep its own restraint (%g both)" % ene)

    walk = echoed(log, "walk")
    if writer != "addion":
        frames = trj_frames(os.path.join(folder, "f.trj"))
        want = [dist(f[ca2], f[ca18]) for f in frames[:2]]
        if len(walk) != 2 or not all(abs(float(w) - v) < 1e-3 for w, v in zip(walk, want)):
            fault("the walk's values %s are not the frames' %s" % (walk, want))
        if open(os.path.join(folder, "walk_eng.xyz")).read() != open(os.path.join(folder, "walk_sys.xyz")).read():
            fault("after the walk the system's coordinates are not the engine's")

    # residue mutate (after the walk: at its last frame) moves no other atom
    now = xyz(os.path.join(folder, "walk_eng.xyz" if writer != "addion" else "eng.xyz"))
    mutated = {(a[0], a[1]): a[2:] for a in pdb_atoms(os.path.join(folder, "m.pdb"))}
    moved = [k for k, a in enumerate(atoms) if a[0] != 15 and (a[0], a[1]) in mutated and
             not near(mutated[(a[0], a[1])], now[k], 2e-3)]
    if moved:
        fault("residue mutate moved %d atoms of other residues" % len(moved))

    # delete by distance: the residues the saved coordinates put within reach
    cut = pdb_atoms(os.path.join(folder, "cut", "c.pdb"))
    inner = [a[2:] for a in cut if a[0] == 10]
    reached = {a[0] for a in cut if a[0] != 10 and any(dist(a[2:], b) < 4.0 for b in inner)}
    left = echoed(os.path.join(folder, "cut", "cell.log"), "natom_left")
    want = len([a for a in cut if a[0] not in reached])
    if not left or int(left[0]) != want:
        fault("delete left %s atoms, the coordinates give %d" % (left, want))

    # the setup saved: its positions and cell, read back with the system
    if writer != "addion":
        back = os.path.join(folder, "back")
        saved = os.path.join(back, "back.xyz")
        if not os.path.exists(saved) or open(saved).read() != open(os.path.join(folder, "eng.xyz")).read():
            fault("the saved setup does not hold the engine's coordinates")
        cb = echoed(os.path.join(back, "back.log"), "cell")
        if not cb or abs(float(cb[0]) - told) > 1e-6 * told:
            fault("the saved setup's cell %s is not %g" % (cb, told))
    sys.exit(1 if FAULTS else 0)


if __name__ == "__main__":
    main()
