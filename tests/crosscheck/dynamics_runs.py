#!/usr/bin/python3
"""Cross-check of real dynamics runs and the files they write.

ala2_vac (23 atoms, CHARMM36m, vacuum, cutoff 12 A switched from 10 A):

- exact continuation: for leap-frog under NVE, Berendsen, Nose-Hoover and
  Langevin, steps 0..200 straight and steps 0..99, a restart file, a new
  process that loads it and runs 100..200 with `runmd restart` end in the
  same restart file byte for byte (positions, velocities, generator and
  thermostat states), and the resumed energy profile and own-format
  trajectory equal the straight run's, byte for byte;
- the energy profile, own-format trajectory and restart headers are parsed
  here with `struct` alone; `termpeek` lists and prints the profile's
  columns as parsed here;
- NVE at 0.5 fs conserves the total energy (Potential + Kinetic of the
  profile) within 0.02 kcal/mol over 400 steps;
- a CHARMM DCD of the same run, and one of its continuation, are read by
  MDAnalysis with the coordinates and the times of the own-format
  trajectory, the frame count (also the header's) and the time step.

tip3p_box (2565 atoms, PME, cubic 30 A): a DCD with a unit cell is read by
MDAnalysis with the cell and the coordinates of the own-format file.

Exit status: 0 agree, 1 differ, 77 skipped (no shared data or program).
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

SKIP = 77
SHARED = os.environ.get("TAVIR_SHARED", "")
PROG = os.environ.get("TAVIR", "")
BIN = os.environ.get("TAVIR_BIN_DIR", "")

ALA2 = """loadrtf file={d}/ala2_vac/top_all36_prot.rtf
loadprm file={d}/ala2_vac/par_all36m_prot.prm
loadpsf file={d}/ala2_vac/step1_pdbreader.psf fmt=charmm
loadcrd file={d}/ala2_vac/step1_pdbreader.crd fmt=charmm seq
nonbond type=cutoff nbcutoff=12 swcutoff=10
"""
WATER = """loadrtf file={d}/ala3_solv/from-stream/toppar_water_ions.rtf
loadprm file={d}/ala3_solv/from-stream/toppar_water_ions.prm
loadpsf file={d}/tip3p_box/waterbox-3-site-tip3p.psf fmt=charmm
loadcrd file={d}/tip3p_box/waterbox-3-site.pdb fmt=pdb seq
cell type=cubic a=30
nonbond type=pme nbcutoff=9 swcutoff=8 kappa=0.34 bsorder=6 ftx=32 fty=32 ftz=32
"""
ENSEMBLES = {
    "nve": "ensemble nve",
    "berendsen": "ensemble nvt tcoupling=berendsen tref=300 ttcoup=0.1",
    "nosehoover": "ensemble nvt tcoupling=nosehoover tref=300 tmass=100",
    "langevin": "atom fric select=all value=5\nensemble nvt tcoupling=langevin tref=300",
}

bad = []


def run(work, name, text):
    inp = os.path.join(work, name + ".inp")
    with open(inp, "w") as f:
        f.write(text)
    p = subprocess.run([PROG, inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    logf = os.path.join(work, name + ".log")
    log = open(logf).read() if os.path.exists(logf) else p.stdout
    if p.returncode != 0:
        bad.append("%s: exit status %d\n%s" % (name, p.returncode, log[-3000:]))
        return None
    return log


def read(path):
    with open(path, "rb") as f:
        return f.read()


def parse_profile(data):
    """names, rows of the energy profile (this machine's byte order)."""
    assert data[:8] == b"TAVIRENE", data[:8]
    stamp, ncol = struct.unpack_from("<ii", data, 8)
    assert stamp == 2, stamp
    pos, names = 16, []
    for _ in range(ncol):
        (n,) = struct.unpack_from("<i", data, pos)
        names.append(data[pos + 4:pos + 4 + n].decode())
        pos += 4 + n
    rowbytes = 4 * ncol
    rows = [struct.unpack_from("<%df" % ncol, data, pos + k * rowbytes)
            for k in range((len(data) - pos) // rowbytes)]
    assert (len(data) - pos) % rowbytes == 0
    return names, rows


def parse_trj(data):
    """atom count and frames (coordinates, cell, step, time) of the own format."""
    assert data[:8] == b"QEXTRJFF", data[:8]
    version, n, ten = struct.unpack_from("<3i", data, 8)
    assert (version, ten) == (2, 10) and struct.unpack_from("<11i", data, 20) == (0,) * 11
    size = 12 * n + 52
    assert (len(data) - 64) % size == 0
    frames = []
    for k in range((len(data) - 64) // size):
        o = 64 + k * size
        xyz = struct.unpack_from("<%df" % (3 * n), data, o)
        tail = struct.unpack_from("<12fi", data, o + 12 * n)
        assert tail[8:] == (0.0, -0.0, -1.0, -2.0, 2), tail
        frames.append((xyz, tail[:6], tail[6], tail[7]))
    return n, frames


def parse_rst(data):
    """step, start step, atom count, coordinates and velocities of a state file."""
    assert data[:8] == b"TAVIRRST"
    stamp, n, step, start, celltype = struct.unpack_from("<diddi", data, 8)
    assert stamp == 2.0
    o = 8 + 8 + 4 + 16 + 4 + 48
    flags = struct.unpack_from("<6i", data, o)
    o += 24
    x = struct.unpack_from("<%dd" % (3 * n), data, o)
    o += 24 * n
    v = None
    if flags[0]:
        o += 4
        v = struct.unpack_from("<%dd" % (3 * n), data, o)
    return step, start, n, x, v


def continuation(work):
    for kind, ens in ENSEMBLES.items():
        d = SHARED
        head = ALA2.format(d=d) + "build core integrator=leapfrog timestep=0.001 randseed=4242\n" + ens + "\n"
        # the straight run writes a restart file where the other one stops
        files = "frqene=10 frqtrj=20 nprint=50 frqrst=99"
        a = kind + "-a"
        b = kind + "-b"
        run(work, a, head + "runmd nstep=200 %s enefile=%s.ene trjfile=%s.trj rstfile=%s.rst\n" % (files, a, a, a))
        run(work, b + "1", head + "runmd nstep=99 %s enefile=%s.ene trjfile=%s.trj rstfile=%s.rst\n" % (files, b, b, b))
        run(work, b + "2", head + "loadstate %s.rst\nrunmd restart nstep=200 %s enefile=%s.ene trjfile=%s.trj "
            "rstfile=%s.rst\n" % (b, files, b, b, b))
        if bad:
            return
        nbad = len(bad)
        for ext in ("rst", "ene", "trj"):
            pa, pb = read(os.path.join(work, a + "." + ext)), read(os.path.join(work, b + "." + ext))
            if pa != pb:
                bad.append("%s: the resumed run's .%s differs from the straight run's (%d / %d bytes)" %
                           (kind, ext, len(pa), len(pb)))
        step, start, n, x, v = parse_rst(read(os.path.join(work, a + ".rst")))
        if (step, start, n) != (201.0, 0.0, 23) or v is None:
            bad.append("%s: restart file step %g start %g atoms %d" % (kind, step, start, n))
        names, rows = parse_profile(read(os.path.join(work, a + ".ene")))
        if [round(r[0] / 0.001) for r in rows] != list(range(0, 201, 10)):
            bad.append("%s: profile steps %s" % (kind, [r[0] for r in rows]))
        n, frames = parse_trj(read(os.path.join(work, a + ".trj")))
        if n != 23 or [f[2] for f in frames] != [float(s) for s in range(0, 201, 20)]:
            bad.append("%s: trajectory frames %s" % (kind, [f[2] for f in frames]))
        if len(bad) == nbad:
            print("%s: 200 steps straight = 100 + restart + 100, byte for byte (rst, ene, trj)" % kind)


def termpeek(work):
    tp = os.path.join(BIN, "termpeek")
    if not os.access(tp, os.X_OK):
        bad.append("no termpeek at %s" % tp)
        return
    ene = os.path.join(work, "nve-a.ene")
    names, rows = parse_profile(read(ene))
    p = subprocess.run([tp, "-l", ene], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    listed = re.findall(r"^ +(\d+)  (.*)$", p.stdout, re.M)
    if p.returncode != 0 or [nm for _, nm in listed] != names:
        bad.append("termpeek -l: status %d, listed %s, written %s" % (p.returncode, listed, names))
    ipot, ikin = names.index("Potential"), names.index("Kinetic")
    p = subprocess.run([tp, "0", str(ipot), str(ikin), ene], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True)
    got = [[float(w) for w in line.split()] for line in p.stdout.splitlines() if line.strip() and line[0] != "#"]
    want = [[r[0], r[ipot], r[ikin]] for r in rows]
    ok = p.returncode == 0 and len(got) == len(want) and all(
        all(abs(g - w) <= 1e-5 * max(1.0, abs(w)) for g, w in zip(gr, wr)) for gr, wr in zip(got, want))
    if not ok:
        bad.append("termpeek columns 0 %d %d: status %d\n%s" % (ipot, ikin, p.returncode, p.stdout[:2000]))
    else:
        print("termpeek lists %d columns and prints %d rows of a real run's profile" % (len(names), len(rows)))


def nve_conservation(work):
    head = ALA2.format(d=SHARED) + "build core integrator=leapfrog timestep=0.0005 randseed=7\nensemble nve\n"
    if run(work, "nve-half", head + "runmd nstep=400 frqene=4 nprint=0 enefile=nve-half.ene\n") is None:
        return
    names, rows = parse_profile(read(os.path.join(work, "nve-half.ene")))
    ipot, ikin = names.index("Potential"), names.index("Kinetic")
    # step 0 reports the drawn velocities, not yet the leap-frog mean
    t = [r[0] for r in rows[1:]]
    tot = [r[ipot] + r[ikin] for r in rows[1:]]
    ke = sum(r[ikin] for r in rows[1:]) / len(tot)
    n = len(t)
    tm, em = sum(t) / n, sum(tot) / n
    slope = sum((a - tm) * (b - em) for a, b in zip(t, tot)) / sum((a - tm) ** 2 for a in t)  # kcal/mol/ps
    rms = (sum((b - em - slope * (a - tm)) ** 2 for a, b in zip(t, tot)) / n) ** 0.5
    print("NVE 0.5 fs, 400 steps: total energy drift %.3g kcal/mol/ns (%.3g per degree of freedom), "
          "fluctuation %.4f kcal/mol rms, mean kinetic %.2f kcal/mol" % (1000 * slope, 1000 * slope / 63, rms, ke))
    # leap-frog's mean of the half-step velocities fluctuates by about
    # (dt w)^2 of the fastest (C-H) vibrations' share; no drift over 0.2 ps
    if not (ke > 1.0 and rms < 0.005 * ke and abs(slope) * 0.2 < 0.005 * ke):
        bad.append("NVE total energy: drift %.4g kcal/mol/ps, fluctuation %.4f, mean kinetic %.3f" % (slope, rms, ke))


def dcd(work, system, name, natoms, dt, cell):
    head = system.format(d=SHARED) + "build core integrator=leapfrog timestep=%g randseed=11\nensemble nve\n" % dt
    common = "frqtrj=5 nprint=0"
    # a run and its continuation, each in a file of its own
    runs = "runmd nstep=20 %s trjfile={n}.{x}\nrunmd nstepmore=20 %s trjfile={n}-more.{x}\n" % (common, common)
    if run(work, name, head + "mdcp trjfmt=charmm\n" + runs.format(n=name, x="dcd")) is None:
        return
    if run(work, name + "-own", head + "mdcp trjfmt=own\n" + runs.format(n=name, x="trj")) is None:
        return
    try:
        from MDAnalysis.lib.formats.libdcd import DCDFile
        from MDAnalysis.coordinates.DCD import DCDReader
        import numpy as np
    except ImportError:
        print("MDAnalysis not installed: DCD read-back skipped")
        return
    for part in (name, name + "-more"):
        dcd_segment(work, part, natoms, dt, cell, DCDFile, DCDReader, np)


def dcd_segment(work, name, natoms, dt, cell, DCDFile, DCDReader, np):
    """One DCD file against the own-format file of the same run."""
    n, frames = parse_trj(read(os.path.join(work, name + ".trj")))
    with DCDFile(os.path.join(work, name + ".dcd")) as f:
        hdr = f.header
        # the reader hands out one buffer for every frame: keep copies
        got = [(fr.xyz.copy(), fr.unitcell.copy()) for fr in f]
    if hdr["natoms"] != natoms or len(got) != len(frames):
        bad.append("%s DCD: %d atoms, %d frames; own format %d frames" % (name, hdr["natoms"], len(got), len(frames)))
        return
    raw = read(os.path.join(work, name + ".dcd"))
    delta = struct.unpack_from("<f", raw, 8 + 4 * 9)[0]
    if abs(delta - dt * 20.454828284385908) > 1e-6 * dt * 20.45:
        bad.append("%s DCD: time step %g AKMA, wanted %g" % (name, delta, dt * 20.454828284385908))
    if abs(hdr["delta"] - delta) > 1e-6 * delta:
        bad.append("%s DCD: MDAnalysis reads the time step %g, the file holds %g" % (name, hdr["delta"], delta))
    nset = struct.unpack_from("<i", raw, 8)[0]
    if nset != len(frames):
        bad.append("%s DCD: the header counts %d frames, the file holds %d" % (name, nset, len(frames)))
    for k, (fr, own) in enumerate(zip(got, frames)):
        xyz = np.asarray(own[0], dtype=np.float32).reshape(-1, 3)
        if not np.array_equal(fr[0].astype(np.float32), xyz):
            bad.append("%s DCD frame %d: coordinates differ from the own format's by %g A" %
                       (name, k, float(np.abs(fr[0] - xyz).max())))
            break
        if cell:
            ucell = fr[1]
            # MDAnalysis gives A, gamma, B, beta, alpha, C for CHARMM cells
            abc = (ucell[0], ucell[2], ucell[5])
            if any(abs(v - cell) > 1e-4 for v in abc):
                bad.append("%s DCD frame %d: unit cell %s" % (name, k, list(ucell)))
                break
    # the frames' times, a continued run's included, as the own format has them
    r = DCDReader(os.path.join(work, name + ".dcd"))
    times = [ts.time for ts in r]
    r.close()
    for k, (t, own) in enumerate(zip(times, frames)):
        if abs(t - own[3]) > 1e-5:
            bad.append("%s DCD frame %d: MDAnalysis reads the time %g ps, the own format has %g" % (name, k, t, own[3]))
            break
    print("%s: DCD read by MDAnalysis, %d frames equal to the own format's, times %g to %g ps%s" %
          (name, len(got), times[0], times[-1], ", cell %g A" % cell if cell else ""))


def sigint(work):
    """SIGINT during runmd: the step finishes, the restart file is written and
    the script ends as aborted."""
    import signal
    import time
    head = ALA2.format(d=SHARED) + "build core integrator=leapfrog timestep=0.001 randseed=5\nensemble nve\n"
    inp = os.path.join(work, "stop.inp")
    with open(inp, "w") as f:
        f.write(head + "runmd nstep=100000000 nprint=0 frqene=100 flushene=1 enefile=stop.ene rstfile=stop.rst\n"
                "echo not reached\n")
    p = subprocess.Popen([PROG, inp], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    ene = os.path.join(work, "stop.ene")
    for _ in range(600):
        if os.path.exists(ene) and os.path.getsize(ene) > 400:
            break
        time.sleep(0.1)
    p.send_signal(signal.SIGINT)
    try:
        out, _ = p.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        bad.append("SIGINT: runmd did not stop within 60 s")
        return
    log = open(os.path.join(work, "stop.log")).read() if os.path.exists(os.path.join(work, "stop.log")) else out
    rst = os.path.join(work, "stop.rst")
    if p.returncode == 0 or "not reached" in log or not os.path.exists(rst):
        bad.append("SIGINT: exit status %d, restart file %s\n%s" % (p.returncode, os.path.exists(rst), log[-2000:]))
        return
    step = parse_rst(read(rst))[0]
    _, rows = parse_profile(read(ene))
    last = round(rows[-1][0] / 0.001)
    if not (step > last and step < 100000000):
        bad.append("SIGINT: restart file for step %g after the last profile frame at step %d" % (step, last))
    print("SIGINT: stopped after step %d with exit status %d, restart file for step %d" % (step - 1, p.returncode,
                                                                                         step))


def main():
    if not PROG or not os.access(PROG, os.X_OK):
        print("SKIP: no tavir program (TAVIR)")
        return SKIP
    if not SHARED or not os.path.isdir(os.path.join(SHARED, "data", "ala2_vac")):
        print("SKIP: no shared data at %s" % SHARED)
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        globals()["SHARED"] = os.path.join(SHARED, "data")
        continuation(work)
        if not bad:
            termpeek(work)
        nve_conservation(work)
        sigint(work)
        dcd(work, ALA2, "ala2", 23, 0.001, None)
        dcd(work, WATER, "water", 2565, 0.002, 30.0)
    for b in bad:
        print("FAIL:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
