#!/usr/bin/python3
"""The system setup file read by an independent reader, and refused when
damaged.

The reader below is written from the file's documented layout (frame,
run-control block "TAVIRPAR", per-atom arrays, image groups, the bonded,
nonbonded and SHAKE blocks, Nose-Hoover groups, closing state block
"TAVIRRST"), not from the program's code.  On ala3_solv (PME, SHAKE on bonds
to hydrogen) it checks:

  * the frame walks to the end of the file exactly, and the run-control
    block is 10240 bytes; with default settings and cutoff electrostatics
    (ala_ala_ala) it holds 408 bytes of data;
  * masses and charges equal ParmEd's for the PSF, the bonded counts equal
    the reference topology counts, the SHAKE pairs are the bonds to hydrogen
    (ParmEd) with their squared lengths from the parameter file;
  * a copy with every integer and real byte-reversed loads, and saving the
    loaded engine gives the original bytes back;
  * a damage table: truncation inside every block, each count set negative
    and to 2^31-1, indices out of range, a bad stamp, a wrong magic.  Each
    file is refused: exit status 1 with a "**" or refusal line, no crash,
    nothing written by the commands after the load.

Exit status: 0 agree, 1 differ, 77 skipped (no shared data, program or ParmEd).
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

SKIP = 77
SHARED = os.path.join(os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "../../../shared")),
                      "data")


class Walker:
    """Walks a setup file; records every number (offset, size) for the
    byte-reversed copy and every count (name, offset) for the damage table."""

    def __init__(self, data):
        self.d = data
        self.p = 0
        self.e = "<"
        self.nums = []     # (offset, size) of every 4- and 8-byte number
        self.counts = []   # (name, offset) of int32 counts and sizes
        self.blocks = []   # (name, start offset)

    def raw(self, n):
        if self.p + n > len(self.d):
            raise ValueError("file ends at %d inside %d bytes wanted" % (len(self.d), n))
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def i32(self, count=None):
        if count:
            self.counts.append((count, self.p))
        self.nums.append((self.p, 4))
        return struct.unpack(self.e + "i", self.raw(4))[0]

    def i32s(self, n):
        return [self.i32() for _ in range(n)]

    def f64(self):
        self.nums.append((self.p, 8))
        return struct.unpack(self.e + "d", self.raw(8))[0]

    def f64s(self, n):
        return [self.f64() for _ in range(n)]

    def u8(self):
        return self.raw(1)[0]

    def mark(self, name):
        self.blocks.append((name, self.p))


def read_ctrl(w):
    w.mark("run-control")
    start = w.p
    assert w.raw(8).upper() == b"TAVIRPAR"
    size = w.i32()
    w.i32()  # version
    w.f64s(5)
    itypeele = w.i32()
    if itypeele == 0:
        w.f64()
        w.i32s(4)
    [w.u8() for _ in range(5)]
    w.i32s(4)
    w.u8(), w.i32(), w.f64(), w.f64(), w.i32(), w.u8()
    w.i32s(4)
    w.f64s(11)
    w.f64s(6)
    w.i32(), w.f64(), w.f64()
    w.i32s(4)
    w.f64(), w.i32s(3)
    w.f64s(4)
    w.i32s(3)
    for name in ("trjfile", "rstfile", "enefile"):
        L = w.i32("slen " + name)
        w.raw(L)
    w.u8(), w.f64s(3), w.u8()
    w.f64()
    for _ in range(3):
        if w.u8():
            w.f64s(8)
    data = w.p - start
    w.raw(max(0, size - data))
    return {"size": size, "data": data, "itypeele": itypeele}


def read_group(w, name):
    n = w.i32(name)
    if n > 0:
        w.i32s(n)
        L = w.i32()
        w.raw(max(L, 0))
    return n


def read_text(w, name=None):
    L = w.i32(name)
    return w.raw(max(L, 0)).decode("latin-1")


def read_coord(w, restraint, named=False):
    """One restraint or reaction-coordinate record; the coordinate's
    steering mode (the state record depends on it).  Files of version
    20120202 and later end a restraint record with its name."""
    for _ in range(w.i32("record group count")):
        read_group(w, None)
    read_text(w)  # kind keyword
    if restraint:
        w.f64()
        if w.i32() != 0:  # reference (and line/plane geometry) stored
            w.f64s(8)
        if named:
            read_text(w)
        return 0
    w.i32()
    mode = w.i32()
    w.f64s(6), w.i32s(2), read_text(w), read_text(w), w.i32s(3), read_text(w), w.f64s(4), read_text(w)
    w.i32("save point count")
    return mode


def read_coord_state(w, mode):
    if mode == 1:
        w.i32(), w.f64s(3)
    w.i32s(2), w.f64s(4)
    w.f64s(w.i32())
    w.f64s(w.i32())
    for _ in range(w.i32()):
        w.f64(), w.i32()


def read_bonded(w):
    w.mark("bonded")
    c = [w.i32(k) for k in ("nbonds", "nangls", "nureys", "ndihes", "nimprs", "ncmaps",
                            "ntypes_bond", "ntypes_angl", "ntypes_urey", "ntypes_dihe", "ntypes_impr",
                            "ntypes_cmap")]
    w.i32s(10)
    out = {"counts": c, "bond0": w.p}
    w.i32s(3 * c[0]), w.f64s(2 * c[6])
    w.i32s(4 * c[1]), w.f64s(2 * c[7])
    w.i32s(3 * c[2]), w.f64s(2 * c[8])
    terms = 0
    for t in range(c[3]):
        w.i32s(4)
        m = w.i32("dihedral length" if t == 0 else None)
        w.i32s(m)
        terms += m
    out["dihedral_terms"] = terms
    w.f64s(3 * c[9])
    for t in range(c[4]):
        w.i32s(4)
        w.i32s(w.i32())
    for _ in range(c[10]):
        w.f64s(2), w.i32()
    w.i32s(9 * c[5])
    for t in range(c[11]):
        w.i32("cmap grid" if t == 0 else None)
        w.f64s(16384)
    return out


def read_nonbonded(w, n):
    w.mark("nonbonded")
    w.i32s(n)
    P = w.i32("vdw pair count")
    w.f64s(2 * P)
    M = w.i32("1-4 pair count")
    w.i32s(3 * M)
    Q = w.i32("1-4 parameter count")
    w.f64s(2 * Q)
    first = w.p
    e = [w.i32("ewexcl count of atom 0" if k == 0 else None) for k in range(n)]
    w.i32s(sum(e))
    b = [w.i32("bondtable count of atom 0" if k == 0 else None) for k in range(n)]
    w.i32s(sum(b))
    return {"n14": M, "ewexcl0": first}


def read_shake(w):
    w.mark("shake")
    npairs = w.i32("shake pair count")
    pairs = []
    if npairs > 0:
        for _ in range(npairs):
            i, j = w.i32(), w.i32()
            pairs.append((i, j, w.f64()))
        ng = w.i32("shake group count")
        w.i32s(ng)
    return pairs


def read_state(w, n, modes=()):
    w.mark("state")
    assert w.raw(8).upper() == b"TAVIRRST"
    w.f64()
    ns = w.i32("state atom count")
    w.f64s(2), w.i32(), w.f64s(6)
    flags = w.i32s(6)
    w.f64s(3 * n)
    if flags[0]:
        w.i32()
        w.f64s(3 * n)
    if flags[1]:
        w.f64s(n)
    if flags[2]:
        w.f64s(n)
    w.i32()
    w.i32s(4 * w.i32())
    w.f64s(9)              # coupling record: thermostat x, v, f and six piston velocities
    w.f64s(4 * w.i32())    # Nose-Hoover group states
    nrc = w.i32()
    assert nrc == len(modes)
    for mode in modes:
        read_coord_state(w, mode)
    if flags[3]:  # written on several processes: their division of the atoms
        P = w.i32("process count")
        w.i32s(P + n)
        if w.i32():
            nx, ny, nz = w.i32s(3)
            w.f64s(nx + 1 + nx * (ny + 1) + nx * ny * (nz + 1))
    if flags[5]:  # the reference of the neighbour lists: update count, cell, positions
        w.i32()
        w.f64s(6 + 3 * n)
    return ns


def read_setup(data):
    w = Walker(data)
    magic = w.raw(8)
    if magic.upper() != b"TAVIRMDS":
        raise ValueError("magic %r" % magic)
    stamp = struct.unpack("<d", data[8:16])[0]
    w.e = "<" if abs(stamp - 2.0) < 1e-3 else ">"
    w.f64()
    version = w.i32()
    f = {"ctrl": read_ctrl(w)}
    w.mark("atoms")
    n = w.i32("number of atoms")
    f["n"] = n
    w.i32("degrees of freedom")
    r1, r2 = w.i32(), w.i32()
    w.i32(), w.f64s(6)
    w.mark("restraints")
    f["restraints"] = [read_coord(w, True, version >= 20120202) for _ in range(w.i32("number of restraints"))]
    read_group(w, "centre group size")
    w.mark("reaction coordinates")
    modes = [read_coord(w, False) for _ in range(w.i32("number of reaction coordinates"))]
    if r1:
        w.f64s(3 * n)
    if r2:
        w.f64s(3 * n)
    f["mass"], f["charge"] = w.f64s(n), w.f64s(n)
    w.f64s(n), w.f64s(n), w.i32s(n)
    w.mark("image groups")
    G = w.i32("image group count")
    D = w.i32("image group data size")
    f["imgdata"] = w.p
    w.i32s(D)
    f["imgsizes"] = w.p
    w.i32s(G)
    f["bonded"] = read_bonded(w)
    f["nonbonded"] = read_nonbonded(w, n)
    f["shake"] = read_shake(w)
    w.mark("nose")
    for _ in range(w.i32("Nose-Hoover group count")):
        w.f64s(2)
        read_group(w, None)
    f["state_n"] = read_state(w, n, modes)
    if w.p != len(data):
        raise ValueError("%d bytes after the state block" % (len(data) - w.p))
    f["walker"] = w
    return f


def byte_reversed(data, w):
    out = bytearray(data)
    for off, size in w.nums:
        out[off:off + size] = data[off:off + size][::-1]
    return bytes(out)


def run(prog, work, text, name, options=()):
    inp = os.path.join(work, name + ".inp")
    with open(inp, "w") as fh:
        fh.write(text)
    p = subprocess.run([prog, "-nt", "1"] + list(options) + [inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       errors="replace", timeout=300)
    logf = os.path.join(work, name + ".log")
    return p.returncode, (open(logf, errors="replace").read() if os.path.exists(logf) else "") + p.stdout


def prepare(prog, work, bad):
    d = os.path.join(SHARED, "ala3_solv")
    script = "\n".join([
        "loadrtf file=%s/top_all36_prot.rtf" % d,
        "loadrtf file=%s/from-stream/toppar_water_ions.rtf append" % d,
        "loadprm file=%s/par_all36_prot.prm" % d,
        "loadprm file=%s/from-stream/toppar_water_ions.prm append" % d,
        "loadpsf file=%s/ala3_solv.psf fmt=charmm" % d,
        "loadcrd file=%s/ala3_solv.crd fmt=charmm seq" % d,
        "cell type=orth a=32.71195 b=32.99596 c=33.00715",
        "nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=100 fty=100 ftz=108",
        "shake bondH",
        "energy",
        "echo built= $pottot",
        "savesetup file=a.mds",
        "release ff",
        "release psf",
        "loadsetup file=a.mds",
        "energy",
        "echo loaded= $pottot",
        "savesetup file=b.mds",
        ""])
    rc, log = run(prog, work, script, "prep", ["-notab"])
    if rc != 0:
        bad.append("preparing ala3_solv: exit %d\n%s" % (rc, log[-3000:]))
        return None
    a = open(os.path.join(work, "a.mds"), "rb").read()
    if a != open(os.path.join(work, "b.mds"), "rb").read():
        bad.append("save, load, save does not give the same bytes")
    built = float(re.search(r"^built= (\S+)$", log, re.M).group(1))
    loaded = float(re.search(r"^loaded= (\S+)$", log, re.M).group(1))
    import json
    with open(os.path.join(d, "reference-energies.json")) as fh:
        ref = next(r for r in json.load(fh)["references"] if r["id"] == "pme")["energies"]["total"]
    # SHAKE moved the hydrogens onto their bond lengths before both
    # evaluations, so the reference (unconstrained coordinates) is met only
    # within the bond energy it removes: compared without SHAKE below
    if abs(loaded - built) > 1e-10 * abs(built):
        bad.append("loaded engine: energy %.12g, built engine %.12g" % (loaded, built))
    print("ala3_solv: energy of the loaded engine %.12g, of the built one %.12g (reference %.10g)" %
          (loaded, built, ref))
    return a


def check_reference_energy(prog, work, bad):
    """Without SHAKE the loaded engine meets the reference total."""
    d = os.path.join(SHARED, "ala3_solv")
    script = "\n".join([
        "loadrtf file=%s/top_all36_prot.rtf" % d,
        "loadrtf file=%s/from-stream/toppar_water_ions.rtf append" % d,
        "loadprm file=%s/par_all36_prot.prm" % d,
        "loadprm file=%s/from-stream/toppar_water_ions.prm append" % d,
        "loadpsf file=%s/ala3_solv.psf fmt=charmm" % d,
        "loadcrd file=%s/ala3_solv.crd fmt=charmm seq" % d,
        "cell type=orth a=32.71195 b=32.99596 c=33.00715",
        "nonbond type=pme nbcutoff=12 swcutoff=10 kappa=0.34 bsorder=5 ftx=100 fty=100 ftz=108",
        "energy", "savesetup file=r.mds", "release ff", "release psf", "loadsetup file=r.mds", "energy",
        "echo loaded= $pottot", ""])
    rc, log = run(prog, work, script, "refe", ["-notab"])
    if rc != 0:
        bad.append("ala3_solv without SHAKE: exit %d\n%s" % (rc, log[-3000:]))
        return
    import json
    with open(os.path.join(d, "reference-energies.json")) as fh:
        ref = next(r for r in json.load(fh)["references"] if r["id"] == "pme")["energies"]["total"]
    loaded = float(re.search(r"^loaded= (\S+)$", log, re.M).group(1))
    if abs(loaded - ref) > 1e-3 + 1e-5 * abs(ref):
        bad.append("loaded engine without SHAKE: %.10g, reference total %.10g" % (loaded, ref))
    print("ala3_solv without SHAKE: loaded engine %.10g, reference %.10g (%.1e relative)" %
          (loaded, ref, (loaded - ref) / ref))


def check_content(f, bad):
    import parmed
    d = os.path.join(SHARED, "ala3_solv")
    s = parmed.charmm.CharmmPsfFile(os.path.join(d, "ala3_solv.psf"))
    ps = parmed.charmm.CharmmParameterSet(os.path.join(d, "top_all36_prot.rtf"),
                                          os.path.join(d, "par_all36_prot.prm"),
                                          os.path.join(d, "toppar_water_ions.str"))
    s.load_parameters(ps)
    if f["n"] != len(s.atoms):
        bad.append("atom count %d, ParmEd %d" % (f["n"], len(s.atoms)))
        return
    dm = max(abs(a.mass - m) for a, m in zip(s.atoms, f["mass"]))
    dq = max(abs(a.charge - q) for a, q in zip(s.atoms, f["charge"]))
    if dm > 1e-12 or dq > 1e-12:
        bad.append("masses or charges differ from ParmEd's: %g amu, %g e" % (dm, dq))
    import json
    with open(os.path.join(d, "reference-energies.json")) as fh:
        topo = json.load(fh)["references"][0]["topology"]
    c = f["bonded"]["counts"]
    want = [topo["bonds"], topo["angles"], topo["urey_bradley"], topo["dihedrals"], topo["impropers"], topo["cmaps"]]
    if c[:6] != want or f["bonded"]["dihedral_terms"] != topo["dihedral_terms"]:
        bad.append("bonded counts %s (%d dihedral terms), reference %s (%d)" %
                   (c[:6], f["bonded"]["dihedral_terms"], want, topo["dihedral_terms"]))
    hbonds = {}
    for b in s.bonds:
        if b.atom1.element == 1 or b.atom2.element == 1:
            hbonds[(min(b.atom1.idx, b.atom2.idx), max(b.atom1.idx, b.atom2.idx))] = b.type.req ** 2
    got = {(min(i, j), max(i, j)): L for i, j, L in f["shake"]}
    if set(got) != set(hbonds):
        bad.append("SHAKE pairs: %d stored, %d bonds to hydrogen" % (len(got), len(hbonds)))
    elif max(abs(got[k] - hbonds[k]) for k in got) > 1e-9:
        bad.append("SHAKE squared lengths differ from the bond parameters")
    if f["ctrl"]["size"] != 10240:
        bad.append("run-control block size %d" % f["ctrl"]["size"])
    if f["state_n"] != f["n"]:
        bad.append("state block atom count %d" % f["state_n"])
    print("ala3_solv: %d atoms, bonded %s, %d SHAKE pairs, masses/charges within %.1e/%.1e of ParmEd" %
          (f["n"], c[:6], len(got), dm, dq))


def check_default_block(prog, work, bad):
    d = os.path.join(SHARED, "ala_ala_ala")
    script = "\n".join(["loadrtf file=%s/top_all22_prot.inp" % d, "loadprm file=%s/par_all22_prot.inp" % d,
                        "loadpsf file=%s/ala_ala_ala.psf fmt=charmm" % d,
                        "loadcrd file=%s/ala_ala_ala.crd fmt=charmm seq" % d, "energy", "savesetup file=c.mds", ""])
    rc, log = run(prog, work, script, "defaults")
    if rc != 0:
        bad.append("ala_ala_ala: exit %d\n%s" % (rc, log[-2000:]))
        return
    f = read_setup(open(os.path.join(work, "c.mds"), "rb").read())
    if f["ctrl"]["data"] != 408 or f["ctrl"]["size"] != 10240:
        bad.append("default run-control block: %d data bytes of %d" % (f["ctrl"]["data"], f["ctrl"]["size"]))
    print("ala_ala_ala: run-control block %d bytes, %d of data" % (f["ctrl"]["size"], f["ctrl"]["data"]))


def damage_cases(data, f):
    w = f["walker"]
    cases = [("wrong magic", b"TAVIRXYZ" + data[8:]),
             ("bad stamp", data[:8] + struct.pack("<d", 3.0) + data[16:])]
    names = [b[0] for b in w.blocks] + ["end"]
    starts = [b[1] for b in w.blocks] + [len(data)]
    for k, name in enumerate(names[:-1]):
        cut = (starts[k] + starts[k + 1]) // 2
        cases.append(("truncated inside %s" % name, data[:cut]))
    cases.append(("without its state block", data[:w.blocks[-1][1]]))
    for name, off in w.counts:
        for v in (-1, 2 ** 31 - 1):
            cases.append(("%s = %d" % (name, v), data[:off] + struct.pack("<i", v) + data[off + 4:]))
    n = f["n"]
    bond0 = f["bonded"]["bond0"]
    cases.append(("bond atom index n", data[:bond0] + struct.pack("<i", n) + data[bond0 + 4:]))
    cases.append(("bond parameter index -1", data[:bond0 + 8] + struct.pack("<i", -1) + data[bond0 + 12:]))
    cases.append(("image group atom index n",
                  data[:f["imgdata"]] + struct.pack("<i", n) + data[f["imgdata"] + 4:]))
    return cases


def check_damage(prog, work, data, f, bad):
    ok = 0
    cases = damage_cases(data, f)
    for k, (name, blob) in enumerate(cases):
        path = os.path.join(work, "dmg%d.mds" % k)
        with open(path, "wb") as fh:
            fh.write(blob)
        out = os.path.join(work, "dmg%d.out" % k)
        rc, log = run(prog, work, "loadsetup file=%s\nsavesetup file=%s\n" % (path, out), "dmg%d" % k)
        if rc not in (1, 2) or os.path.exists(out) or "Loaded MD system" in log or "failed to load MD system" not in log:
            bad.append("damaged file (%s): exit %d, output %s\n%s" % (name, rc, os.path.exists(out), log[-1500:]))
        else:
            ok += 1
    print("damage table: %d of %d damaged files refused cleanly" % (ok, len(cases)))


def main():
    if not os.path.exists(os.path.join(SHARED, "README.md")):
        print("shared data not found at %s" % SHARED)
        return SKIP
    prog = os.environ.get("TAVIR_MT")
    if not prog or not os.access(prog, os.X_OK):
        print("no program: set TAVIR_MT")
        return SKIP
    try:
        import parmed  # noqa: F401
    except ImportError:
        print("ParmEd not available")
        return SKIP
    bad = []
    with tempfile.TemporaryDirectory() as work:
        data = prepare(prog, work, bad)
        if data is not None:
            try:
                f = read_setup(data)
            except (ValueError, AssertionError, struct.error) as e:
                bad.append("the reader cannot walk the file: %s" % e)
                f = None
            if f:
                check_content(f, bad)
                swapped = byte_reversed(data, f["walker"])
                with open(os.path.join(work, "swapped.mds"), "wb") as fh:
                    fh.write(swapped)
                rc, log = run(prog, work, "loadsetup file=swapped.mds\nsavesetup file=back.mds\n", "swapped")
                if rc != 0 or open(os.path.join(work, "back.mds"), "rb").read() != data:
                    bad.append("byte-reversed copy: exit %d, saved copy differs\n%s" % (rc, log[-2000:]))
                else:
                    print("byte-reversed copy loads and saves back to the same bytes")
                check_damage(prog, work, data, f, bad)
        check_default_block(prog, work, bad)
        check_reference_energy(prog, work, bad)
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
