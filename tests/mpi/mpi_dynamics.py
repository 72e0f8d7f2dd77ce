#!/usr/bin/python3
"""Dynamics on several processes against one process, on ala3_solv of the
shared data (alanine tripeptide in water, PME), after 50 steps of the
steepest-descent minimizer on the same processes: 20 steps of each road on
one process and on N, and the coordinates of the final restart files (the
doubles of the binary file, topology order) compared atom by atom.

  langevin  leap-frog, Langevin thermostat, 1 fs, no constraints: 1e-6 A
            (initial velocities and random forces are drawn in topology
            order, the same numbers for any division)
  vverlet   velocity Verlet, Berendsen thermostat, 1 fs: 1e-6 A
  vvshake   velocity Verlet, Nose-Hoover thermostat, SHAKE on bonds to
            hydrogen (positions and velocities), 2 fs: 1e-5 A
  shake     leap-frog, Langevin, SHAKE on bonds to hydrogen, 2 fs: 1e-5 A
  nve       leap-frog at constant energy, SHAKE, 2 fs, energies printed
            every 5 steps: 1e-5 A, and the printed kinetic energies and
            temperatures within 1e-6 relative (the processes sum them only
            for the steps that print)
  npt       leap-frog, Langevin piston (constant pressure), SHAKE, 2 fs:
            1e-5 A (the cell moves alike on every process)
            (the convergence test may stop a group one sweep apart)
  droplet   the shake case with the solvated peptide alone in a cubic
            cell of 70 A (the atoms crowd into a sixth of the cell), 40
            steps: the processes' boxes start from the atom counts and
            follow the pair loads at least once on the way: 1e-5 A
  resort    one process, the atoms resorted in space every 5 steps
            (frqresort=5) against no resort: 1e-6 A
  restart   10 steps on N processes with a setup and a state file, then 9
            more on one process from them, against 20 straight steps on
            one process (and the other way round): 1e-6 A

Arguments: the case and the process counts (comma separated).  Exit status
0 agree, 1 differ, 77 skipped (no shared data, program or mpirun).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
D = None


def prep(d, integrator, thermostat, shake, dt, cell="orth a=32.71195 b=32.99596 c=33.00715", grid=32):
    w = d + "/from-stream"
    lines = ["loadrtf file=%s/top_all36_prot.rtf" % d, "loadrtf file=%s/toppar_water_ions.rtf append" % w,
             "loadprm file=%s/par_all36_prot.prm" % d, "loadprm file=%s/toppar_water_ions.prm append" % w,
             "loadpsf file=%s/ala3_solv.psf fmt=charmm" % d, "loadcrd file=%s/ala3_solv.crd fmt=charmm seq" % d,
             "cell type=" + cell,
             "nonbond type=pme nbcutoff=10 swcutoff=8 nblcutoff=11 kappa=0.34 ftx=%d fty=%d ftz=%d bsorder=5" %
             (grid, grid, grid),
             "atom fric select=all value=5",
             # the crystal waters need relaxing before flexible dynamics;
             # the minimizer runs on the same processes
             "minimize sd nstep=50 nprint=10 hstep=0.01"]
    if shake:
        lines.append("shake bondH")
    lines.append("build core integrator=%s timestep=%g randseed=2026" % (integrator, dt))
    if thermostat == "none":
        lines.append("ensemble nve tinit=300")
    elif thermostat == "piston":
        lines.append("ensemble npt tref=300 tinit=300 pmass=500 pgamma=20 pref=1 tmass=1000")
    else:
        lines.append("ensemble nvt tcoupling=%s tref=300 tinit=300 ttcoup=0.1" % thermostat)
    return lines


def positions(path):
    b = open(path, "rb").read()
    n = struct.unpack("<i", b[16:20])[0]
    return struct.unpack("<%dd" % (3 * n), b[112:112 + 24 * n])


def run(work, tag, lines, ranks, args=None):
    os.makedirs(os.path.join(work, tag), exist_ok=True)
    inp = os.path.join(work, tag, "run.inp")
    with open(inp, "w") as f:
        f.write("\n".join(lines) + "\n")
    cmd = [shutil.which("mpirun"), "--allow-run-as-root", "--oversubscribe", "-np", str(ranks),
           os.environ["TAVIR"]] + (args if args else [inp])
    p = subprocess.run(cmd, cwd=os.path.join(work, tag), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=300)
    if p.returncode != 0:
        log = os.path.join(work, tag, "run.log")
        text = open(log).read()[-2500:] if os.path.exists(log) else p.stdout[-2500:]
        return "%s: exit status %d\n%s" % (tag, p.returncode, text)
    return None


def largest(a, b):
    return max(abs(x - y) for x, y in zip(a, b)) if len(a) == len(b) and a else float("inf")


def straight(work, d, kind, ranks):
    integ, thermo, shake, dt, tol = {"langevin": ("leapfrog", "langevin", False, 0.001, 1e-6),
                                     "vverlet": ("vverlet", "berendsen", False, 0.001, 1e-6),
                                     "vvshake": ("vverlet", "nosehoover", True, 0.002, 1e-5),
                                     "shake": ("leapfrog", "langevin", True, 0.002, 1e-5),
                                     "npt": ("leapfrog", "piston", True, 0.002, 1e-5),
                                     "droplet": ("leapfrog", "langevin", True, 0.002, 1e-5),
                                     "nve": ("leapfrog", "none", True, 0.002, 1e-5)}[kind]
    if kind == "droplet":
        lines = prep(d, integ, thermo, shake, dt, "cubic a=70", 64) + ["runmd nstep=39 rstfile=run.rst"]
    elif kind == "nve":
        lines = prep(d, integ, thermo, shake, dt) + ["runmd nstep=19 nprint=5 rstfile=run.rst"]
    else:
        lines = prep(d, integ, thermo, shake, dt) + ["runmd nstep=19 rstfile=run.rst"]
    bad, res, kin = [], {}, {}
    for n in [1] + ranks:
        err = run(work, "np%d" % n, lines, n)
        if err:
            bad.append(err)
            continue
        res[n] = positions(os.path.join(work, "np%d" % n, "run.rst"))
        if kind == "nve":
            log = open(os.path.join(work, "np%d" % n, "run.log")).read()
            kin[n] = [float(v) for m in re.findall(r"Temperature=\s*(\S+)\s+Kinetic=\s*(\S+)", log) for v in m]
        if kind == "droplet" and n > 1:
            # the division at the first step, then at least one after five
            # list updates
            log = open(os.path.join(work, "np%d" % n, "run.log")).read()
            m = re.findall(r"per division \(largest [0-9]+, ([0-9]+) divisions\)", log)
            if not m or int(m[-1]) < 2:
                bad.append("droplet np %d: no division after the first (%s)" % (n, m[-1] if m else "no report"))
    for n in ranks:
        if 1 in res and n in res:
            dev = largest(res[1], res[n])
            print("%s np %d: largest coordinate difference %.2e A" % (kind, n, dev))
            if not dev <= tol:
                bad.append("%s np %d: %.3e A > %.0e" % (kind, n, dev, tol))
        if kind == "nve" and 1 in kin and n in kin:
            # the minimizer's tables, then steps 0, 5, 10, 15 and 19
            a, b = kin[1], kin[n]
            rel = max(abs(x - y) / max(abs(x), 1.0) for x, y in zip(a, b)) if len(a) == len(b) and a else 1.0
            print("nve np %d: %d kinetic values, largest relative difference %.2e" % (n, len(a), rel))
            if len(a) < 10 or not rel <= 1e-6:
                bad.append("nve np %d: kinetic energies %s against %s" % (n, b, a))
    return bad


def restart(work, d, ranks):
    base = prep(d, "leapfrog", "langevin", False, 0.001)
    bad = []
    err = run(work, "ref", base + ["runmd nstep=19 rstfile=run.rst frqrst=10"], 1)
    if err:
        return [err]
    ref = positions(os.path.join(work, "ref", "run.rst"))
    for first, second in [(n, 1) for n in ranks] + [(1, n) for n in ranks]:
        tag = "a%d_%d" % (first, second)
        half = base + ["runmd nstep=10 rstfile=run.rst frqrst=10", "savesetup x.mds", "savestate x.rst"]
        err = run(work, tag, half, first) or run(
            work, tag, ["loadsetup x.mds", "loadstate x.rst", "runmd nstepmore=9 rstfile=more.rst"], second,
            None)
        if err:
            bad.append(err)
            continue
        dev = largest(ref, positions(os.path.join(work, tag, "more.rst")))
        print("restart written on %d, continued on %d: largest difference %.2e A" % (first, second, dev))
        if not dev <= 1e-6:
            bad.append("restart %d -> %d: %.3e A" % (first, second, dev))
    return bad


def resort(work, d):
    base = prep(d, "leapfrog", "langevin", False, 0.001)
    bad, res = [], {}
    for tag, extra in (("plain", ""), ("resorted", " frqresort=5")):
        err = run(work, tag, base + ["runmd nstep=19 rstfile=run.rst" + extra], 1)
        if err:
            return [err]
        res[tag] = positions(os.path.join(work, tag, "run.rst"))
    log = open(os.path.join(work, "resorted", "run.log")).read()
    if log.count("resort coordinates at step") != 4:
        bad.append("resort: not at steps 0, 5, 10 and 15")
    dev = largest(res["plain"], res["resorted"])
    print("resort every 5 steps: largest difference %.2e A" % dev)
    if not dev <= 1e-6:
        bad.append("resort: %.3e A" % dev)
    return bad


def main():
    kind = sys.argv[1] if len(sys.argv) > 1 else "langevin"
    ranks = [int(v) for v in sys.argv[2].split(",")] if len(sys.argv) > 2 else [3]
    d = os.path.join(SHARED, "ala3_solv")
    prog = os.environ.get("TAVIR")
    if not os.path.exists(os.path.join(d, "ala3_solv.psf")):
        print("shared data not found at %s" % d)
        return SKIP
    if not prog or not os.access(prog, os.X_OK) or not shutil.which("mpirun"):
        print("no tavir or no mpirun")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        if kind == "restart":
            bad = restart(work, d, ranks)
        elif kind == "resort":
            bad = resort(work, d)
        else:
            bad = straight(work, d, kind, ranks)
    for b in bad:
        print("DIFFERS: " + b)
    return 1 if bad else 0


SHARED = os.path.join(os.environ.get("TAVIR_SHARED", os.path.join(os.path.dirname(__file__), "../../../shared")),
                      "data")

if __name__ == "__main__":
    sys.exit(main())
