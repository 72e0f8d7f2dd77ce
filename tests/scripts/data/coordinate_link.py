"""The readers of every cell of coordinate_link.sh against the engine's
positions after the writer.

Usage: coordinate_link.py FOLDER

FOLDER holds the logs of the table's scripts (built.log, lists.log: one
part per cell, after "cellbegin START-WRITER"), the files of each cell,
named START-WRITER_... (eng.xyz, sys.xyz, w.pdb, w.crd, w.msf,
walk_eng.xyz, walk_sys.xyz, m.pdb, c.pdb, back.xyz), the prepared ones
(f.trj, n.trj, d.trj, p.xyz, f.crd, nptcell: the edge the NPT run left)
and those of the cell with residue 20 deleted beside the engine
(apart_sys.xyz, apart.pdb, apart.txt).  Prints one line "ok: ..." or
"FAIL: ..." per cell and per comparison, each fault under its cell.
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


def echoed(text, key):
    return re.findall(r"^%s (\S+)$" % re.escape(key), text, re.M)


def trj_frames(path):
    b = open(path, "rb").read()
    n = struct.unpack_from("i", b, 12)[0]
    size = 12 * n + 52
    frames = []
    for p in range(64, len(b) - size + 1, size):
        f = struct.unpack_from("<%df" % (3 * n), b, p)
        frames.append([f[3 * i:3 * i + 3] for i in range(n)])
    return frames


def last_frame_cell(path):
    """The first cell edge of the last frame, as the file holds it (single precision)."""
    b = open(path, "rb").read()
    n = struct.unpack_from("i", b, 12)[0]
    size = 12 * n + 52
    last = 64 + ((len(b) - 64) // size - 1) * size
    return float("%.9g" % struct.unpack_from("<f", b, last + 12 * n)[0])


def near(a, b, tol):
    return all(abs(p - q) <= tol * max(1.0, abs(q)) for p, q in zip(a, b))


def dist(a, b):
    return math.sqrt(sum((p - q) ** 2 for p, q in zip(a, b)))


def sections(path):
    """The parts of a log, by the name after "cellbegin"."""
    out, name = {}, None
    for line in open(path) if os.path.exists(path) else []:
        if line.startswith("cellbegin "):
            name = line.split()[1]
            out[name] = ""
        elif name:
            out[name] += line
    return out


def apart(folder, log):
    """calc and trjcalc with an engine of other atoms: the system's."""
    now = xyz(os.path.join(folder, "apart_sys.xyz"))
    index = {(a[0], a[1]): k for k, a in enumerate(pdb_atoms(os.path.join(folder, "apart.pdb")))}
    ca2, ca18 = index[(2, "CA")], index[(18, "CA")]
    got = echoed(log, "apart")
    if not got or abs(float(got[0]) - dist(now[ca2], now[ca18])) > 1e-3:
        fault("calc gives %s, the system's coordinates %g" % (got, dist(now[ca2], now[ca18])))
    frames = trj_frames(os.path.join(folder, "d.trj"))
    if not frames or len(frames[0]) != len(now):
        fault("d.trj does not hold the system's %d atoms" % len(now))
        return
    path = os.path.join(folder, "apart.txt")
    rows = [l.split() for l in open(path) if l.strip() and not l.startswith("#")] if os.path.exists(path) else []
    want = [dist(f[ca2], f[ca18]) for f in frames]
    if len(rows) != len(want) or not all(abs(float(r[1]) - v) < 1e-3 for r, v in zip(rows, want)):
        fault("trjcalc gives %s, the frames %s" % ([r[1] for r in rows], want))


def cell(folder, log, start, writer):
    """The readers of one cell."""
    f = lambda name: os.path.join(folder, "%s-%s_%s" % (start, writer, name))
    eng = xyz(f("eng.xyz"))
    if open(f("eng.xyz")).read() != open(f("sys.xyz")).read():
        fault("the system's coordinates are not the engine's after the writer")
    if eng == xyz(os.path.join(folder, "p.xyz")):
        fault("the writer changed no coordinate (stale)")
    if writer in ("state", "setup", "setupmsf", "relsetupmsf", "statemsf", "statepsf", "crd", "pdb"):
        want = crd_coords(os.path.join(folder, "f.crd"))
        if not all(near(a, b, 2e-3 if writer == "pdb" else 1e-4) for a, b in zip(eng, want)):
            fault("the engine does not hold the coordinates the writer loaded")
    atoms = pdb_atoms(f("w.pdb"))
    if len(atoms) != len(eng) or not all(near(a[2:], e, 2e-3) for a, e in zip(atoms, eng)):
        fault("savepdb did not write the engine's coordinates")
    if not all(near(c, e, 1e-4) for c, e in zip(crd_coords(f("w.crd")), eng)):
        fault("savecrd did not write the engine's coordinates")
    index = {(a[0], a[1]): k for k, a in enumerate(atoms)}
    ca2, ca4, ca18 = index[(2, "CA")], index[(4, "CA")], index[(18, "CA")]

    # the cell: tell box, the MSF and the cell the writer leaves (the NPT
    # state's, the last frame's, a moved one after an NPT run, else 60)
    told = float(echoed(log, "cell")[0])
    box = [l.split() for l in open(f("w.msf")) if l.startswith("[BOX]")]
    if not box or abs(float(box[0][2]) - told) > 1e-6 * told:
        fault("savemsf's cell %s is not tell box's %g" % (box[0][2] if box else "none", told))
    if writer == "nptrun":
        if told == 60:
            fault("the NPT writer's cell did not reach the system")
    else:
        edge = {"nptstate": lambda: float(open(os.path.join(folder, "nptcell")).read()),
                "trj": lambda: last_frame_cell(os.path.join(folder, "n.trj"))}.get(writer, lambda: 60.0)()
        if abs(told - edge) > 1e-6 * edge:
            fault("tell box gives %g, the writer left %g" % (told, edge))

    if abs(float(echoed(log, "dist")[0]) - dist(eng[ca2], eng[ca18])) > 1e-3:
        fault("calc dist did not read the engine's coordinates")
    m = re.findall(r"Mass center: (\S+) (\S+) (\S+)", log.partition("#Tavir> tell masscenter")[2])
    if not m or not near([float(v) for v in m[0]], eng[ca4], 2e-3):
        fault("tell masscenter did not read the engine's coordinates")
    if abs(float(echoed(log, "rmsd")[0])) > 1e-6:
        fault("copycoord toref1 took other coordinates than calc reads (rmsd %s)" % echoed(log, "rmsd")[0])

    ene, built = float(echoed(log, "ene")[0]), float(echoed(log, "built")[0])
    # a setup file of the restrained run brings its engine's restraint to
    # the system read beside it too, so an engine built from the system
    # restrains alike
    if abs(ene - built) > 1e-6 * max(1.0, abs(ene)):
        fault("build core + energy %g is not the engine's energy %g" % (built, ene))

    walk = echoed(log, "walk")
    if writer != "addion":
        frames = trj_frames(os.path.join(folder, "f.trj"))
        want = [dist(fr[ca2], fr[ca18]) for fr in frames[:2]]
        if len(walk) != 2 or not all(abs(float(w) - v) < 1e-3 for w, v in zip(walk, want)):
            fault("the walk's values %s are not the frames' %s" % (walk, want))
        if open(f("walk_eng.xyz")).read() != open(f("walk_sys.xyz")).read():
            fault("after the walk the system's coordinates are not the engine's")

    # residue mutate (after the walk: at its last frame) moves no other atom
    now = xyz(f("walk_eng.xyz") if writer != "addion" else f("eng.xyz"))
    mutated = pdb_atoms(f("m.pdb"))
    where = {(a[0], a[1]): a[2:] for a in mutated}
    moved = [k for k, a in enumerate(atoms) if a[0] != 15 and (a[0], a[1]) in where and
             not near(where[(a[0], a[1])], now[k], 2e-3)]
    if moved:
        fault("residue mutate moved %d atoms of other residues" % len(moved))

    # delete by distance: the residues the coordinates it read (those of
    # m.pdb) put within reach go, every other atom stays
    inner = [a[2:] for a in mutated if a[0] == 10]
    reached = {a[0] for a in mutated if a[0] != 10 and any(dist(a[2:], b) < 4.0 for b in inner)}
    left = sorted((a[0], a[1]) for a in pdb_atoms(f("c.pdb")))
    want = sorted((a[0], a[1]) for a in mutated if a[0] not in reached)
    if not reached or left != want:
        fault("delete left %d atoms, the coordinates give %d (residues %s within reach)" %
              (len(left), len(want), sorted(reached)))

    # the setup saved: its positions and cell, read back
    if writer != "addion":
        saved = f("back.xyz")
        if not os.path.exists(saved) or open(saved).read() != open(f("eng.xyz")).read():
            fault("the saved setup does not hold the engine's coordinates")
        cb = echoed(log, "backcell")
        if not cb or abs(float(cb[0]) - told) > 1e-6 * told:
            fault("the saved setup's cell %s is not %g" % (cb, told))


def report(what, check, *args):
    """One line for a check: ok, or FAIL after its faults (also an exception)."""
    before = len(FAULTS)
    try:
        check(*args)
    except Exception as e:  # a missing or short file of a cell that did not run
        fault("%s: %s" % (type(e).__name__, e))
    print(("ok: " if len(FAULTS) == before else "FAIL: ") + what)


def main():
    folder = sys.argv[1]
    tag = os.path.basename(os.path.normpath(folder))
    logs = {s: sections(os.path.join(folder, s + ".log")) for s in ("built", "lists")}
    writers = [n.split("-", 1)[1] for n in logs["built"] if n.startswith("built-")]
    for start in ("built", "lists"):
        for w in writers:
            report("%s %s %s: every reader" % (tag, start, w), cell, folder,
                   logs[start].get("%s-%s" % (start, w), ""), start, w)
    report("%s apart: calc and trjcalc use the system's coordinates" % tag, apart, folder,
           logs["built"].get("apart", ""))

    # with the same writer the same system energy on both starts without
    # the restraint (restrain clear after build core), where the writer's
    # result does not follow the restraint's force
    for w in writers:
        if w in ("run", "nptrun", "min", "setup", "setupmsf", "relsetupmsf", "statemsf", "statepsf",
                 "addion"):
            continue
        a, b = (echoed(logs[s].get("%s-%s" % (s, w), ""), "bare") for s in ("built", "lists"))

        def same():
            if not a or a != b:
                fault("%s and %s" % (a, b))
        report("%s %s: build core + energy alike on both starts" % (tag, w), same)
    sys.exit(1 if FAULTS else 0)


if __name__ == "__main__":
    main()
