#!/usr/bin/python3
"""Energy and forces of one distance restraint between the mass centres of
two atom groups, from OpenMM's CustomCentroidBondForce (Reference platform,
double precision), for test_reactcoord_crosscheck.cpp.

usage: rc_openmm.py <input> <output>
input:  "k r0" (kcal/mol/A^2, A), "n", n lines "mass x y z" (A), then two
        lines "count indices..." for the two groups
output: the energy (kcal/mol), then one line "fx fy fz" (kcal/mol/A) per atom
Exits 77 when OpenMM is missing.
"""
import sys
import warnings

warnings.simplefilter("ignore")
try:
    import openmm as mm
    import openmm.unit as unit
except Exception:  # noqa: BLE001 - no OpenMM, no check
    print("OpenMM not available")
    sys.exit(77)


def main():
    words = open(sys.argv[1]).read().split()
    at = 0

    def take(n):
        nonlocal at
        v = words[at:at + n]
        at += n
        return v

    k, r0 = (float(v) for v in take(2))
    n = int(take(1)[0])
    masses, pos = [], []
    for _ in range(n):
        m, x, y, z = (float(v) for v in take(4))
        masses.append(m)
        pos.append(mm.Vec3(x, y, z) * 0.1)  # nm
    groups = []
    for _ in range(2):
        c = int(take(1)[0])
        groups.append([int(v) for v in take(c)])

    system = mm.System()
    for m in masses:
        system.addParticle(m)
    force = mm.CustomCentroidBondForce(2, "0.5*kr*(distance(g1,g2)-r0)^2")
    force.addGlobalParameter("kr", k * 4.184 * 100.0)  # kJ/mol/nm^2
    force.addGlobalParameter("r0", r0 * 0.1)
    for g in groups:
        force.addGroup(g)  # weighted by the particle masses
    force.addBond([0, 1], [])
    system.addForce(force)
    context = mm.Context(system, mm.VerletIntegrator(0.001), mm.Platform.getPlatformByName("Reference"))
    context.setPositions(pos)
    state = context.getState(getEnergy=True, getForces=True)
    with open(sys.argv[2], "w") as out:
        out.write("%.17g\n" % state.getPotentialEnergy().value_in_unit(unit.kilocalorie_per_mole))
        for f in state.getForces().value_in_unit(unit.kilocalorie_per_mole / unit.angstrom):
            out.write("%.17g %.17g %.17g\n" % (f[0], f[1], f[2]))


if __name__ == "__main__":
    main()
