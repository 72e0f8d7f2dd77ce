#!/usr/bin/python3
"""Long runs of tip3p_box (855 TIP3P, cubic 30 A, PME, cutoff 9 A switched
from 8 A) with SHAKE on the bonds to hydrogen (the H-H bond included, so the
waters are rigid) at 2 fs: label slow.

- NVE: the drift of the total energy per ns per degree of freedom over 5 ps,
  beside OpenMM's VerletIntegrator (Reference platform, double precision,
  HBonds constraints, rigid water, constraint tolerance 1e-6 like ours) on
  the same system (ParmEd), coordinates, cutoffs, time step and length.  Both
  figures are printed; ours must stay within twice OpenMM's plus
  0.01 kcal/mol/ns per degree of freedom.  (OpenMM's switch acts on the
  energy, ours on the force: the systems differ there, not in the
  integration.)
- NPT at 300 K and 1 atm with the Langevin piston: the mean density after
  10 ps, over 40 ps, must lie in 0.96 .. 1.02 g/mL (TIP3P with these cutoffs
  and no long-range correction is near 0.98 - 1.00); the figure is printed.

Exit status: 0 agree, 1 differ, 77 skipped (no shared data or program; the
OpenMM comparison alone is skipped without OpenMM).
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
NWAT = 855
NDEGF = 3 * 3 * NWAT - 3 * NWAT - 3  # three constraints per water, no net motion
DT, NVE_STEPS = 0.002, 2500

WATER = """loadrtf file={d}/ala3_solv/from-stream/toppar_water_ions.rtf
loadprm file={d}/ala3_solv/from-stream/toppar_water_ions.prm
loadpsf file={d}/tip3p_box/waterbox-3-site-tip3p.psf fmt=charmm
loadcrd file={d}/tip3p_box/waterbox-3-site.pdb fmt=pdb seq
cell type=cubic a=30
nonbond type=pme nbcutoff=9 swcutoff=8 nblcutoff=10.5 kappa=0.34 bsorder=6 ftx=32 fty=32 ftz=32
shake bondH
"""
bad = []


def run(work, name, text):
    with open(os.path.join(work, name + ".inp"), "w") as f:
        f.write(text)
    p = subprocess.run([PROG, name + ".inp"], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        bad.append("%s: exit status %d\n%s" % (name, p.returncode, p.stdout[-2000:]))
        return None
    return profile(os.path.join(work, name + ".ene"))


def ours_nve(work):
    r = run(work, "nve", WATER.format(d=os.path.join(SHARED, "data")) +
            "build core integrator=leapfrog timestep=%g randseed=3\nensemble nve tinit=240\n"
            "runmd nstep=%d nprint=0 frqene=10 enefile=nve.ene\n" % (DT, NVE_STEPS))
    if not r:
        return None
    names, rows = r
    ip, ik = names.index("Potential"), names.index("Kinetic")
    t = [x[0] for x in rows[1:]]
    e = [x[ip] + x[ik] for x in rows[1:]]
    temp = sum(x[names.index("Temperature")] for x in rows[1:]) / len(t)
    return 1000.0 * fit(t, e) / NDEGF, temp


def openmm_nve():
    try:
        try:
            import openmm
            from openmm import app
            from openmm import unit as u
        except ImportError:  # the older package name
            from simtk import openmm
            from simtk.openmm import app
            from simtk import unit as u
        from parmed.charmm import CharmmParameterSet, CharmmPsfFile
    except ImportError:
        return None
    d = os.path.join(SHARED, "data", "tip3p_box")
    params = CharmmParameterSet(os.path.join(d, "toppar_water_ions.str"))
    psf = CharmmPsfFile(os.path.join(d, "waterbox-3-site-tip3p.psf"))
    pdb = app.PDBFile(os.path.join(d, "waterbox-3-site.pdb"))
    psf.box = [30, 30, 30, 90, 90, 90]
    system = psf.createSystem(params, nonbondedMethod=app.PME, nonbondedCutoff=0.9 * u.nanometer,
                              switchDistance=0.8 * u.nanometer, constraints=app.HBonds, rigidWater=True)
    for f in system.getForces():
        if isinstance(f, openmm.NonbondedForce):
            f.setPMEParameters(3.4, 32, 32, 32)
            f.setUseDispersionCorrection(False)
    integ = openmm.VerletIntegrator(DT * u.picoseconds)
    integ.setConstraintTolerance(1e-6)
    ctx = openmm.Context(system, integ, openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions(pdb.positions)
    ctx.setVelocitiesToTemperature(300 * u.kelvin, 3)
    t, e = [], []
    for k in range(NVE_STEPS // 10):
        integ.step(10)
        s = ctx.getState(getEnergy=True)
        t.append((k + 1) * 10 * DT)
        e.append((s.getPotentialEnergy() + s.getKineticEnergy()).value_in_unit(u.kilocalories_per_mole))
    return 1000.0 * fit(t, e) / NDEGF


def npt_density(work):
    r = run(work, "npt", WATER.format(d=os.path.join(SHARED, "data")) +
            "build core integrator=leapfrog timestep=0.002 randseed=11\n"
            "ensemble npt tref=300 tinit=300 pmass=500 pgamma=20 pref=1 tmass=1000\n"
            "runmd nstep=25000 nprint=0 frqene=50 enefile=npt.ene\n")
    if not r:
        return
    names, rows = r
    idn, it, ip = names.index("Density"), names.index("Temperature"), names.index("PressureI")
    late = [x for x in rows if x[0] >= 10.0]
    dens = sum(x[idn] for x in late) / len(late)
    temp = sum(x[it] for x in late) / len(late)
    pres = sum(x[ip] for x in late) / len(late)
    print("NPT 300 K, 1 atm, 2 fs SHAKE, 40 ps after 10 ps: mean density %.4f g/mL (start %.4f), "
          "mean temperature %.1f K, mean pressure %.0f atm" % (dens, rows[0][idn], temp, pres))
    if not 0.96 <= dens <= 1.02:
        bad.append("NPT mean density %.4f g/mL" % dens)


def main():
    if not PROG or not os.access(PROG, os.X_OK):
        print("SKIP: no tavir program (TAVIR)")
        return SKIP
    if not os.path.isdir(os.path.join(SHARED, "data", "tip3p_box")):
        print("SKIP: no shared data at %s" % SHARED)
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        npt_density(work)
        ours = ours_nve(work)
        if ours:
            print("NVE 2 fs SHAKE, 5 ps: ours %.4f kcal/mol/ns per degree of freedom (mean %.0f K)" % ours)
        theirs = openmm_nve()
        if theirs is None:
            print("OpenMM or ParmEd not available: the drift is not compared")
        elif ours:
            print("NVE 2 fs constraints, 5 ps: OpenMM VerletIntegrator %.4f kcal/mol/ns per degree of freedom"
                  % theirs)
            if abs(ours[0]) > 2.0 * abs(theirs) + 0.01:
                bad.append("NVE drift %.4f, OpenMM's %.4f kcal/mol/ns per degree of freedom" % (ours[0], theirs))
    for b in bad:
        print("FAIL:", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
