#!/usr/bin/python3
"""Cross-check of steered dynamics on a real vacuum protein (aa20_vac of the
shared data, minimised first, SHAKE on bonds to hydrogen, 2 fs, leap-frog,
Langevin at 300 K): the mass centres of residues 1 and 20 pulled apart.

- Constant velocity (text report every step, CHARMM DCD every step): on every
  row RC(req) = posstart + n dx and Force(pN) = 69.47694038014538 k (RC(req) -
  RC(t)) (printed digits); Work is the running sum of dx F; the final Work
  equals the trapezoid integral of the force over RC(req) within 1 %; RC(t)
  equals the centre distance MDAnalysis computes from the DCD frame of the
  same step (float32 coordinates: 2e-4 A); the run ends at the first row past
  the target, the step the log names.
- Save points of the same run: each file the log names exists; the distance
  numpy computes from its coordinates is the "current pos" of the log line
  and the report's value at the step the line names (the file keeps the
  positions whose value reached the point), that value was within the
  tolerance of its point, `loadstate ... coordonly` + `energy` prints the
  distance of the file, and a closer pass replaced its file without leaving
  a backup of the earlier one.
- Constant force against the same run without steering (same seed): the
  distance ends larger, SteeredE = -F (d1 - start) on every step line, and
  no report is announced or written.
- Dwelling: every PMF record (pos, FE, WORK, avgF, avgF2) recomputed with
  numpy from the report rows by the dwelling bookkeeping.
- Resume: pulls (a text report with dwellings and a binary one) stopped at a
  restart file and continued with `runmd ... restart` in a new process leave
  reports and a PMF file equal, byte for byte, to those of the straight run;
  termpeek reads the binary report with one row per step.

Exit status: 0 agree, 1 differ, 77 skipped (no shared data, program or
MDAnalysis).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
PN = 69.47694038014538


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


try:
    import numpy as np
    import MDAnalysis as mda
except ImportError:
    skip("numpy or MDAnalysis is not installed")

SHARED = os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../shared"))
TAVIR = os.environ.get("TAVIR")
TERMPEEK = os.environ.get("TERMPEEK") or (
    os.path.join(os.environ["TAVIR_BIN_DIR"], "termpeek") if "TAVIR_BIN_DIR" in os.environ else None)
D = os.path.join(SHARED, "data", "aa20_vac")
if not os.path.isdir(D):
    skip("no shared data at " + D)
if not TAVIR or not os.access(TAVIR, os.X_OK):
    skip("no program")

FAILS = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else "  " + str(detail)))
    if not ok:
        FAILS.append(what)


SETUP = """loadrtf file={d}/top_all36_prot.rtf
loadprm file={d}/par_all36m_prot.prm
loadpsf file={d}/step1_pdbreader.psf fmt=charmm
loadcrd file={d}/step1_pdbreader.crd fmt=charmm seq
nonbond type=cutoff nbcutoff=12 swcutoff=10
domin sd nstep=200 nprint=100
shake bondH
atom fric select=all value=5
ensemble nvt tcoupling=langevin tref=300 tinit=300
build core
reactcoord type=dist name=d1 group1="resid 1" group2="resid 20"
"""
K, VEL, DT = 20.0, 2000.0, 0.002
VEL_CV = 10000.0  # fast enough for a pulling work well above the thermal noise
DX = DT * VEL * 0.001  # as the program forms it


def run(w, name, text, prog=None, expect_ok=True):
    inp = os.path.join(w, name + ".inp")
    with open(inp, "w") as f:
        f.write(SETUP.format(d=D) + text)
    p = subprocess.run((prog or [TAVIR]) + [inp], cwd=w, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=900)
    logf = os.path.join(w, name + ".log")
    out = open(logf).read() if os.path.exists(logf) else p.stdout.decode(errors="replace")
    if (p.returncode == 0) != expect_ok:
        print(out[-3000:])
        check("%s: exit status %d" % (name, p.returncode), False)
    return out


def rows_of(path):
    return np.array([[float(x) for x in l.split()] for l in open(path) if l.strip() and not l.startswith("#")])


def com_distance(x, masses, a, b):
    ca = (x[a] * masses[a, None]).sum(0) / masses[a].sum()
    cb = (x[b] * masses[b, None]).sum(0) / masses[b].sum()
    return float(np.linalg.norm(cb - ca))


def state_coordinates(path, n):
    """The step (the first of the two after the atom count) and the positions."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"TAVIRRST"
    off = 8 + 8 + 4 + 8 + 8 + 4 + 48 + 24
    return struct.unpack_from("<d", data, 20)[0], np.frombuffer(data, "<f8", 3 * n, off).reshape(n, 3)


def cv_checks(w, out, target, u):
    DX = DT * VEL_CV * 0.001
    r = rows_of(os.path.join(w, "cv.txt"))
    check("cv: one header line", open(os.path.join(w, "cv.txt")).read().count("MDstep") == 1)
    steps, req, val, work, force = r.T
    n = steps - steps[0]
    check("cv: RC(req) = posstart + n dx", np.abs(req - (req[0] + n * DX)).max() < 5e-5,
          np.abs(req - req[0] - n * DX).max())
    check("cv: the first row has no force", abs(req[0] - val[0]) < 1e-5 and force[0] == 0.0)
    f = PN * K * (req - val)
    check("cv: Force = 69.477 k (RC(req) - RC(t))", np.abs(force - f).max() < 2e-2, np.abs(force - f).max())
    wsum = np.cumsum(DX * K * (req - val))
    check("cv: Work = running sum of dx F", np.abs(work - wsum).max() < 1e-3 * max(1, abs(work[-1])),
          np.abs(work - wsum).max())
    trap = np.trapz(force / PN, req)
    check("cv: final work %g = trapezoid integral %g of the force within 1 %%" % (work[-1], trap),
          abs(work[-1] - trap) <= 0.01 * abs(trap))
    check("cv: only the last row is past the target %g" % target, val[-1] > target and (val[:-1] <= target).all())
    m = re.findall(r"## SMD reached target pos at step (\d+)", out)
    check("cv: the log names the step of the last row", m == ["%d" % steps[-1]], m)
    check("cv: the final restart is for the step after", "state at %d step" % (steps[-1] + 1) in out)
    u.load_new(os.path.join(w, "cv.dcd"))
    a, b = u.select_atoms("resid 1"), u.select_atoms("resid 20")
    d = np.array([np.linalg.norm(b.center_of_mass() - a.center_of_mass()) for _ in u.trajectory])
    check("cv: one DCD frame per report row", len(d) == len(val), (len(d), len(val)))
    k = min(len(d), len(val))
    check("cv: RC(t) = centre distance of the DCD frames (MDAnalysis)", np.abs(d[:k] - val[:k]).max() < 2e-4,
          np.abs(d[:k] - val[:k]).max())
    return dict(zip(steps.astype(int), val))


def savepoint_checks(w, out, byStep, u, points, tol):
    masses = u.atoms.masses
    a, b = u.select_atoms("resid 1").indices, u.select_atoms("resid 20").indices
    # a point is saved again on a closer pass: its file holds the last one
    last = {}
    for idx, pos, step, cur in re.findall(r">>>> reactcoord d1 state (\d+) value=(\S+) reached at (\S+) step, "
                                          r"current pos (\S+)\n", out):
        last[idx] = (idx, pos, step, cur, "sp_" + idx)
    check("save points: %d points saved" % len(last), len(last) == len(points), sorted(last))
    check("save points: every save logs its file", out.count(">>>> saved to file") == out.count("reached at"))
    saves = out.count("reached at")
    files = sorted(f for f in os.listdir(w) if f.startswith("sp_"))
    check("save points: %d saves leave the %d point files and no backup" % (saves, len(last)),
          files == sorted("sp_" + i for i in last) and saves > len(last), files)
    for idx, pos, step, cur, name in last.values():
        step = int(float(step))
        p = os.path.join(w, name)
        if not os.path.exists(p):
            check("save point %s: file exists" % name, False)
            continue
        fstep, x = state_coordinates(p, len(masses))
        v = com_distance(x, masses, a, b)
        check("save point %s: value of step %d within %g of %s" % (name, step, tol, pos),
              abs(byStep[step] - float(pos)) < tol and abs(points[int(idx)] - float(pos)) < 1e-5 * points[int(idx)])
        check("save point %s: file holds the positions of step %d, current pos %s, under step %g" % (
            name, step, cur, fstep), fstep == step and abs(v - byStep[step]) < 2e-4 and
              abs(v - float(cur)) < 1e-5 * max(1, v), (fstep, v, byStep[step], cur))
        o = run(w, "load_" + name, "loadstate %s coordonly\nenergy\n" % name)
        got = float(re.findall(r" d1= (\S+)", o)[-1])
        check("save point %s: loadstate + energy prints %g" % (name, v), abs(got - v) < 1e-4 * max(1, v), got)


def pmf_expected(r, neq, nga, stride):
    steps, req, val, work, force = r.T
    f = force / PN
    icur, dwellic, pmf, recs, eq, ga = 0, 0, 0.0, [], [], []
    for i in range(len(steps)):
        if dwellic <= 0 and icur % stride == 0:
            dwellic, eq, ga = neq + nga + 1, [], []
        dwellic -= 1
        if dwellic == 0:
            ds = DX * stride
            avg, avg2 = (np.mean(ga) if ga else 0.0), (np.mean(eq) if eq else 0.0)
            pmf += avg * ds
            recs.append((req[0] + icur * DX + ds / 2, pmf, work[i - 1], avg, avg2))
        if dwellic > nga:
            eq.append(f[i])
        elif dwellic > 0:
            ga.append(f[i])
        if dwellic <= 0:
            icur += 1
    return np.array(recs)


def main():
    w = tempfile.mkdtemp(prefix="tavir_steer_")
    u = mda.Universe(os.path.join(D, "step1_pdbreader.psf"), os.path.join(D, "step1_pdbreader.crd"))

    out = run(w, "probe", "energy\n")
    v0 = float(re.findall(r" d1= (\S+)", out)[-1])
    # constant velocity to a target 1 A further, with save points on the way
    target, tol = v0 + 3.0, 0.05
    start = float("%.6f" % (v0 + 0.2))
    points = [start + 0.4 * i for i in range(4)]
    out = run(w, "cv", "steer reactcoord=d1 type=velocity kforce=%g vel=%g target=%.6f filereport=cv.txt "
              "fmtreport=text start_savestate=%.6f end_savestate=%.6f step_savestate=0.4 tol_savestate=%g "
              "file_savestate=sp\nrunmd nstep=800 timestep=%g nprint=100 trjfile=cv.dcd trjfmt=charmm frqtrj=1 "
              "rstfile=cv.rst iseed=7\n" % (K, VEL_CV, target, start, points[-1] + 1e-4, tol, DT))
    byStep = cv_checks(w, out, target, u)
    savepoint_checks(w, out, byStep, u, points, tol)

    # constant force pushes the distance beyond the free run
    run_words = "runmd nstep=200 timestep=%g nprint=10 rstfile=x.rst iseed=11\nenergy\n" % DT
    free = run(w, "free", run_words)
    cf = run(w, "cf", "steer reactcoord=d1 type=constforce force=2 start=0 end=100\n" + run_words)
    dfree, dcf = float(re.findall(r" d1= (\S+)", free)[-1]), float(re.findall(r" d1= (\S+)", cf)[-1])
    check("constant force: %g beyond the free run's %g" % (dcf, dfree), dcf > dfree + 0.1)
    check("constant force: no report announced or written", "report to file" not in cf and
          not os.path.exists(os.path.join(w, "report_rc.out")))
    lines = re.findall(r"SteeredE=\s*(\S+).*?\n d1= (\S+)", cf, re.S)
    err = max(abs(float(e) + 2.0 * float(d)) for e, d in lines) if lines else 1e9
    check("constant force: SteeredE = -F (d1 - start) on %d step lines" % len(lines), len(lines) >= 20 and err < 5e-4,
          err)

    # dwelling and resume: d1 pulled with dwellings (text), d2 without (binary)
    steer = ("reactcoord type=dist name=d2 group1=\"resid 5\" group2=\"resid 15\"\n"
             "steer reactcoord=d1 type=velocity kforce=%g vel=%g filereport=dw.txt fmtreport=text dwellstride=0.1 "
             "dwellneq=20 dwellnga=30 dwellPMF=pmf.txt\n"
             "steer reactcoord=d2 type=velocity kforce=5 vel=-1000 filereport=d2.bin\n" % (K, VEL))
    md = "runmd timestep=%g nprint=50 frqrst=100 rstfile=%s nstep=%d %s\n"
    ws, wr = os.path.join(w, "straight"), os.path.join(w, "resumed")
    os.mkdir(ws)
    os.mkdir(wr)
    out = run(ws, "s", steer + md % (DT, "s.rst", 260, "iseed=3"))
    stride = int(re.search(r"SMD will do a dwelling for every (\d+) MD steps pulling", out).group(1))
    r = rows_of(os.path.join(ws, "dw.txt"))
    want = pmf_expected(r, 20, 30, stride)
    got = rows_of(os.path.join(ws, "pmf.txt"))
    check("dwelling: %d PMF records, as the bookkeeping gives %d" % (len(got), len(want)),
          len(got) == len(want) and len(got) >= 3)
    if len(got) == len(want) and len(got):
        check("dwelling: PMF records equal the numpy bookkeeping",
              np.allclose(got, want, rtol=2e-5, atol=2e-5), np.abs(got - want).max())
    run(wr, "a", steer + md % (DT, "a.rst", 100, "iseed=3"))
    run(wr, "b", steer + "loadstate a.rst\n" + md % (DT, "b.rst", 260, "restart"))
    for f in ("dw.txt", "pmf.txt", "d2.bin"):
        same = open(os.path.join(ws, f), "rb").read() == open(os.path.join(wr, f), "rb").read()
        check("resume: %s equal to the straight run's" % f, same)
    if TERMPEEK and os.access(TERMPEEK, os.X_OK):
        p = subprocess.run([TERMPEEK, "0", "2", os.path.join(wr, "d2.bin")], stdout=subprocess.PIPE, text=True)
        rows = [l.split() for l in p.stdout.splitlines() if l.strip() and not l.startswith("#")]
        steps = [float(x[0]) for x in rows if len(x) == 2]
        check("termpeek reads the resumed binary report: steps 0..260 once", steps == [float(s) for s in range(261)],
              steps[:5] + steps[-3:])
    if FAILS:
        print("work folder kept: " + w)
    else:
        shutil.rmtree(w, ignore_errors=True)
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
