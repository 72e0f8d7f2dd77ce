#!/usr/bin/python3
"""Long dynamics checks on ala2_vac (23 atoms, CHARMM36m, vacuum; every pair
within the 29 A switching start, so no switching acts and the system is the same as
without a cutoff): label slow.

- NVE energy conservation at 0.5 fs over 10 ps, leap-frog: the drift of the
  total energy per ns per degree of freedom, beside OpenMM's VerletIntegrator
  (Reference platform, double precision) on the same system, parameters
  (ParmEd), coordinates, time step and length.  Ours must be within 1.25
  times OpenMM's plus 0.02 kcal/mol/ns per degree of freedom (both figures
  are printed; each run warms differently as the unminimised structure
  relaxes).
- Thermostats: 40 ps of Langevin and of Nose-Hoover at 300 K hold the mean
  temperature at 300 K within three standard errors of ten block means
  (plus 2 K).

Exit status: 0 agree, 1 differ, 77 skipped (no shared data, program or
OpenMM).
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from enefile import fit, profile  # noqa: E402

SKIP = 77
SHARED = os.environ.get("TAVIR_SHARED", "")
PROG = os.environ.get("TAVIR", "")
NDEGF = 3 * 23 - 6
DT, NSTEP = 0.0005, 20000

ALA2 = """loadrtf file={d}/top_all36_prot.rtf
loadprm file={d}/par_all36m_prot.prm
loadpsf file={d}/step1_pdbreader.psf fmt=charmm
loadcrd file={d}/step1_pdbreader.crd fmt=charmm seq
nonbond type=cutoff nblcutoff=32 nbcutoff=30 swcutoff=29
"""
bad = []


def run(work, name, text):
    with open(os.path.join(work, name + ".inp"), "w") as f:
        f.write(text)
    # a 30 A cutoff: every pair computed exactly, not from tables
    p = subprocess.run([PROG, "-notab", name + ".inp"], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        bad.append("%s: exit status %d\n%s" % (name, p.returncode, p.stdout[-2000:]))
        return None
    return profile(os.path.join(work, name + ".ene"))


def ours_nve(work, d):
    r = run(work, "nve", ALA2.format(d=d) + "build core integrator=leapfrog timestep=%g randseed=3\n"
            "ensemble nve tinit=240\nrunmd nstep=%d nprint=0 frqene=20 enefile=nve.ene\n" % (DT, NSTEP))
    if not r:
        return None
    names, rows = r
    ip, ik = names.index("Potential"), names.index("Kinetic")
    t = [x[0] for x in rows[1:]]
    e = [x[ip] + x[ik] for x in rows[1:]]
    temp = sum(x[names.index("Temperature")] for x in rows[1:]) / len(t)
    return 1000.0 * fit(t, e) / NDEGF, temp


def openmm_nve(d):
    try:
        import openmm
        import openmm.unit as u
        from parmed.charmm import CharmmParameterSet, CharmmPsfFile, CharmmCrdFile
    except ImportError:
        return None
    params = CharmmParameterSet(os.path.join(d, "top_all36_prot.rtf"), os.path.join(d, "par_all36m_prot.prm"))
    psf = CharmmPsfFile(os.path.join(d, "step1_pdbreader.psf"))
    crd = CharmmCrdFile(os.path.join(d, "step1_pdbreader.crd"))
    system = psf.createSystem(params, nonbondedMethod=openmm.app.NoCutoff)
    integ = openmm.VerletIntegrator(DT * u.picoseconds)
    ctx = openmm.Context(system, integ, openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions(crd.positions)
    ctx.setVelocitiesToTemperature(300 * u.kelvin, 3)
    t, e = [], []
    for k in range(NSTEP // 20):
        integ.step(20)
        s = ctx.getState(getEnergy=True)
        t.append((k + 1) * 20 * DT)
        e.append((s.getPotentialEnergy() + s.getKineticEnergy()).value_in_unit(u.kilocalories_per_mole))
    return 1000.0 * fit(t, e) / NDEGF


def thermostat(work, d, kind, line):
    r = run(work, kind, ALA2.format(d=d) + "build core integrator=leapfrog timestep=0.001 randseed=17\n" + line +
            "\nrunmd nstep=40000 nprint=0 frqene=10 enefile=%s.ene\n" % kind)
    if not r:
        return
    names, rows = r
    it = names.index("Temperature")
    temps = [x[it] for x in rows if x[0] >= 5.0]  # after 5 ps
    nb = 10
    size = len(temps) // nb
    blocks = [sum(temps[k * size:(k + 1) * size]) / size for k in range(nb)]
    mean = sum(blocks) / nb
    err = (sum((b - mean) ** 2 for b in blocks) / (nb - 1) / nb) ** 0.5
    print("%s 300 K: mean temperature %.1f K +- %.1f (ten blocks of %.1f ps)" % (kind, mean, err, size * 0.01))
    if abs(mean - 300.0) > 3 * err + 2.0:
        bad.append("%s: mean temperature %.2f K +- %.2f" % (kind, mean, err))


def main():
    if not PROG or not os.access(PROG, os.X_OK):
        print("SKIP: no tavir program (TAVIR)")
        return SKIP
    d = os.path.join(SHARED, "data", "ala2_vac")
    if not os.path.isdir(d):
        print("SKIP: no shared data at %s" % SHARED)
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        ours = ours_nve(work, d)
        theirs = openmm_nve(d)
        if ours:
            print("NVE 0.5 fs, 10 ps: ours %.4f kcal/mol/ns per degree of freedom (mean %.0f K)" % ours)
        if theirs is None:
            print("OpenMM or ParmEd not available: the drift is not compared")
        elif ours:
            print("NVE 0.5 fs, 10 ps: OpenMM VerletIntegrator %.4f kcal/mol/ns per degree of freedom" % theirs)
            # both start from the unminimised structure and warm as it
            # relaxes; their temperatures differ, so a margin remains
            if abs(ours[0]) > 1.25 * abs(theirs) + 0.02:
                bad.append("NVE drift %.4f, OpenMM's %.4f kcal/mol/ns per degree of freedom" % (ours[0], theirs))
        # the atoms have no friction of their own until given one
        thermostat(work, d, "langevin",
                   "atom fric select=all value=10\nbuild core\nensemble nvt tcoupling=langevin tref=300 tinit=300")
        thermostat(work, d, "nosehoover", "ensemble nvt tcoupling=nosehoover tref=300 tinit=300 tmass=50")
    for b in bad:
        print("FAIL:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
