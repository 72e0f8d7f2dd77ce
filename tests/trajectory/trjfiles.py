#!/usr/bin/python3
"""Independent reader and writer of the trajectory files, for the tests.

Helper of tests/trajectory/test_trjio_*.cpp, which run it with
/usr/bin/python3.  The own format and the per-frame-header format are built
here with `struct` from their documented layouts (docs/guide.md, "Trajectory
files"), not from tavir's code; CHARMM DCD files are read with MDAnalysis.

A description file (DESC) tells what a trajectory holds, one item a line:
  natoms N
  magic TEXT            own format: the magic to write (default QEXTRJFF)
  timestep DT           per-frame header: run-control time step, ps
  dcd FRQTRJ NSTEP NDEGFREE
  frame STEP DT         a new frame; its time is STEP * DT (double, then float32)
  cell A B C ALPHA BETA GAMMA
  shape VALID TYPE H11 H21 H22 H31 H32 H33
  xyz X Y Z             N of these per frame, in topology order
  tail HEX              bytes appended after the last frame (write-kivel)

Commands (exit 0 on success, 1 on a mismatch, 77 when MDAnalysis is missing):
  check-kivel TRJ DESC  the file equals, byte for byte, the own format of DESC
  check-pfh TRJ DESC    the same for the per-frame-header format
  check-dcd DCD DESC [DCD DESC ...]
                        MDAnalysis reads DESC's frames, counts, time step, the
                        times of the frames (from the first frame's step) and
                        the cell
  write-kivel OUT DESC [OUT DESC ...]
                        writes each DESC in the own format
  (write_kivel_frames, imported by the cross-checks: frames from arrays)
  dcd-to-kivel DCD OUT REF
                        reads a CHARMM DCD with MDAnalysis and writes its frames
                        in the own format (step = istart + i * nsavc, time =
                        MDAnalysis's time in ps); REF gets, in native order,
                        int32 natoms, int32 nframes, then per frame float32 time,
                        6 x float64 a b c alpha beta gamma (-1 -1 -1 90 90 90
                        without a cell) and natoms x 3 float32 coordinates
"""
import struct
import sys


class Frame:
    def __init__(self, step, dt):
        self.step = step
        self.dt = dt
        self.cell = [-1.0, -1.0, -1.0, 90.0, 90.0, 90.0]
        self.shape = (0, 0, [0.0] * 6)
        self.xyz = []


class Desc:
    def __init__(self, path):
        self.natoms = 0
        self.magic = b"QEXTRJFF"
        self.timestep = 0.0
        self.dcd = (0, 0, 0)
        self.frames = []
        self.tail = b""
        with open(path) as f:
            for line in f:
                w = line.split()
                if not w:
                    continue
                key, vals = w[0], w[1:]
                if key == "natoms":
                    self.natoms = int(vals[0])
                elif key == "magic":
                    self.magic = vals[0].encode().ljust(8, b"\0")[:8]
                elif key == "timestep":
                    self.timestep = float(vals[0])
                elif key == "dcd":
                    self.dcd = tuple(int(v) for v in vals)
                elif key == "frame":
                    self.frames.append(Frame(int(vals[0]), float(vals[1])))
                elif key == "cell":
                    self.frames[-1].cell = [float(v) for v in vals]
                elif key == "shape":
                    self.frames[-1].shape = (int(vals[0]), int(vals[1]), [float(v) for v in vals[2:8]])
                elif key == "xyz":
                    self.frames[-1].xyz.append([float(v) for v in vals])
                elif key == "tail":
                    self.tail = bytes.fromhex(vals[0])
                else:
                    raise ValueError("unknown line: " + line)


def kivel_bytes(d):
    n = d.natoms
    out = [d.magic + struct.pack("=3i", 2, n, 10) + struct.pack("=11i", *([0] * 11))]
    for fr in d.frames:
        coords = [c for a in fr.xyz for c in a]
        out.append(struct.pack("=%df" % (3 * n), *coords))
        out.append(struct.pack("=6f", *fr.cell))
        out.append(struct.pack("=ff", float(fr.step), fr.step * fr.dt))
        out.append(struct.pack("=4f", 0.0, -0.0, -1.0, -2.0))
        out.append(struct.pack("=i", 2))
    return b"".join(out) + d.tail


def pfh_bytes(d):
    n = d.natoms
    out = []
    kept_size, kept_type, kept_four, kept_shape = 0, 0, 0, [0.0] * 6
    for fr in d.frames:
        valid, ltype, shape = fr.shape
        if valid:
            kept_size, kept_type, kept_four, kept_shape = 12 * n, ltype, 4, shape
        h = b"TAVIRTRJ" + struct.pack("=i", 2) + struct.pack("=d", 2.0) + struct.pack("=i", 216)
        h += struct.pack("=iiii", kept_size, n, fr.step, 0)
        h += struct.pack("=f", fr.step * d.timestep) + b"\0" * 4
        h += struct.pack("=hh", kept_type, kept_four) + struct.pack("=6d", *kept_shape)
        h += b"\0" * 116
        assert len(h) == 216
        out.append(h)
        out.append(struct.pack("=%df" % (3 * n), *[c for a in fr.xyz for c in a]))
    return b"".join(out)


def compare(path, want):
    with open(path, "rb") as f:
        got = f.read()
    if got == want:
        print("ok %d bytes" % len(got))
        return 0
    for i in range(min(len(got), len(want))):
        if got[i] != want[i]:
            print("first difference at byte %d: got %02x, want %02x" % (i, got[i], want[i]))
            break
    print("sizes: got %d, want %d" % (len(got), len(want)))
    return 1


def f32(x):
    return struct.unpack("=f", struct.pack("=f", x))[0]


def check_dcd(path, d):
    try:
        import numpy as np
        from MDAnalysis.lib.formats.libdcd import DCDFile
        from MDAnalysis.coordinates.DCD import DCDReader
    except ImportError:
        print("MDAnalysis not available")
        return 77
    bad = []
    frqtrj, nstep, ndegfree = d.dcd
    with DCDFile(path) as f:
        h = f.header
        # the reader hands out one buffer for every frame: keep copies
        frames = [(fr.xyz.copy(), fr.unitcell.copy()) for fr in f]
    if h["natoms"] != d.natoms:
        bad.append("natoms %d" % h["natoms"])
    # the file counts its frames' times from the step of its first frame
    first = d.frames[0].step if d.frames else 0
    if h["nsavc"] != frqtrj or h["istart"] != first:
        bad.append("nsavc %d istart %d" % (h["nsavc"], h["istart"]))
    if struct.unpack("=I", struct.pack("=f", h["delta"]))[0] != 0x3D2790E2:
        bad.append("delta %r" % h["delta"])
    periodic = any(fr.shape[0] for fr in d.frames)
    if bool(h["is_periodic"]) != periodic:
        bad.append("is_periodic %r" % h["is_periodic"])
    if len(frames) != len(d.frames):
        bad.append("frames %d of %d" % (len(frames), len(d.frames)))
    for k, (got, want) in enumerate(zip(frames, d.frames)):
        xyz = np.array(want.xyz, dtype=np.float32)
        if not np.array_equal(got[0], xyz):
            bad.append("frame %d coordinates" % k)
        if periodic and not np.array_equal(got[1], np.array(want.shape[2])):
            bad.append("frame %d unit cell %r" % (k, list(got[1])))
    r = DCDReader(path)
    if r.n_frames != len(d.frames) or abs(r.ts.dt - frqtrj * 0.002) > 1e-6 * frqtrj:
        bad.append("reader frames %d dt %r" % (r.n_frames, r.ts.dt))
    for k, ts in enumerate(r):
        want_t = d.frames[k].step * d.frames[k].dt
        if abs(ts.time - want_t) > 1e-6 * max(abs(want_t), 1.0):
            bad.append("frame %d time %r, not %r" % (k, ts.time, want_t))
        if periodic:
            want = np.array(d.frames[k].cell)
            if ts.dimensions is None or not np.allclose(ts.dimensions, want, rtol=0, atol=1e-4):
                bad.append("frame %d dimensions %r" % (k, ts.dimensions))
        elif ts.dimensions is not None and np.any(ts.dimensions[:3] > 0):
            bad.append("frame %d has dimensions %r" % (k, ts.dimensions))
    r.close()
    print("\n".join(bad) if bad else "ok %d frames" % len(frames))
    return 1 if bad else 0


def write_kivel_frames(path, natoms, frames, magic=b"QEXTRJFF"):
    """Own-format file of frames given as (xyz, cell, step, time): xyz holds
    natoms x 3 numbers, cell six (a, b, c, alpha, beta, gamma; -1 -1 -1 90
    90 90 without a cell); time is stored as float32."""
    with open(path, "wb") as fo:
        fo.write(magic + struct.pack("=3i", 2, natoms, 10) + struct.pack("=11i", *([0] * 11)))
        for xyz, cell, step, time in frames:
            flat = [float(c) for a in xyz for c in a]
            assert len(flat) == 3 * natoms
            fo.write(struct.pack("=%df" % (3 * natoms), *flat))
            fo.write(struct.pack("=6f", *cell))
            fo.write(struct.pack("=ff", float(step), time))
            fo.write(struct.pack("=4f", 0.0, -0.0, -1.0, -2.0) + struct.pack("=i", 2))


def dcd_to_kivel(dcd, out, ref):
    try:
        import numpy as np
        from MDAnalysis.coordinates.DCD import DCDReader
    except ImportError:
        print("MDAnalysis not available")
        return 77
    r = DCDReader(dcd)
    h = r._file.header
    n = r.n_atoms
    with open(out, "wb") as fo, open(ref, "wb") as fr:
        fo.write(b"QEXTRJFF" + struct.pack("=3i", 2, n, 10) + struct.pack("=11i", *([0] * 11)))
        fr.write(struct.pack("=ii", n, r.n_frames))
        for i, ts in enumerate(r):
            dims = ts.dimensions
            cell = [-1.0, -1.0, -1.0, 90.0, 90.0, 90.0] if dims is None else [float(v) for v in dims]
            xyz = np.ascontiguousarray(ts.positions, dtype=np.float32)
            step = h["istart"] + i * h["nsavc"]
            fo.write(xyz.tobytes())
            fo.write(struct.pack("=6f", *cell))
            fo.write(struct.pack("=ff", float(step), ts.time))
            fo.write(struct.pack("=4f", 0.0, -0.0, -1.0, -2.0) + struct.pack("=i", 2))
            fr.write(struct.pack("=f", ts.time) + struct.pack("=6d", *cell) + xyz.tobytes())
    r.close()
    print("ok %d atoms %d frames" % (n, i + 1))
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd == "check-kivel":
        return compare(argv[2], kivel_bytes(Desc(argv[3])))
    if cmd == "check-pfh":
        return compare(argv[2], pfh_bytes(Desc(argv[3])))
    if cmd == "check-dcd":
        rc = 0
        for path, desc in zip(argv[2::2], argv[3::2]):
            print(path)
            rc = max(rc, check_dcd(path, Desc(desc)))
        return rc
    if cmd == "write-kivel":
        for path, desc in zip(argv[2::2], argv[3::2]):
            with open(path, "wb") as f:
                f.write(kivel_bytes(Desc(desc)))
        print("ok")
        return 0
    if cmd == "dcd-to-kivel":
        return dcd_to_kivel(argv[2], argv[3], argv[4])
    print("unknown command " + cmd)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
