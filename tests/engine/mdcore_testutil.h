// A small molecular system and force field built in the test, for the engine
// tests: a bent water (O, H, H) with its two bonds and angle, and a massless
// extra particle without terms.
#ifndef TAVIR_TEST_ENGINE_MDCORE_TESTUTIL_H
#define TAVIR_TEST_ENGINE_MDCORE_TESTUTIL_H

#include <cmath>

#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"

namespace enginetest {

const double kDegree = 3.141592653589793 / 180.0;

inline void addAtom(CmdPSF& psf, double x, double y, double z, double mass, double charge)
{
    CmdPSF_Atom a;
    a.m_crd.x = x;
    a.m_crd.y = y;
    a.m_crd.z = z;
    a.m_bCrdSet = true;
    a.m_mass = mass;
    a.m_charge = charge;
    a.m_index = psf.GetAtomCount();
    psf.m_atoms.push_back(a);
}

// Bond entries 0 (k 450, b0 0.9572) and 1, angle entry 0 (k 55, theta0
// 104.52 degrees, Urey-Bradley 10 / 1.5).  O-H lengths 1.0 and 0.95 A, the
// angle 100 degrees.
inline void makeWater(CmdPSF& psf, CdaZuro& ff)
{
    for (int k = 0; k < 2; k++) {
        ff.m_bonds.emplace_back();
        ff.m_bonds.back().m_k = k == 0 ? 450.0 : 1.0;
        ff.m_bonds.back().m_b0 = 0.9572;
    }
    ff.m_angls.emplace_back();
    ff.m_angls.back().m_k = 55.0;
    ff.m_angls.back().m_theta0 = 104.52;
    ff.m_angls.back().m_kub = 10.0;
    ff.m_angls.back().m_s0 = 1.5;
    addAtom(psf, 0, 0, 0, 15.9994, -0.834);
    addAtom(psf, 1.0, 0, 0, 1.008, 0.417);
    addAtom(psf, 0.95 * std::cos(100 * kDegree), 0.95 * std::sin(100 * kDegree), 0, 1.008, 0.417);
    addAtom(psf, 5, 5, 5, 0.0, 0.0);
    psf.m_bonds.emplace_back(0, 1);
    psf.m_bonds.back().m_itype = 0;
    psf.m_bonds.emplace_back(0, 2);
    psf.m_bonds.back().m_itype = 0;
    psf.m_angls.emplace_back(1, 0, 2);
    psf.m_angls.back().m_itype = 0;
}

// the energies of makeWater's terms, kcal/mol
inline double waterBonds() { return 450.0 * (std::pow(1.0 - 0.9572, 2) + std::pow(0.95 - 0.9572, 2)); }
inline double waterAngle() { return 55.0 * std::pow((100 - 104.52) * kDegree, 2); }
inline double waterUrey()
{
    const double s = std::sqrt(1.0 + 0.95 * 0.95 - 2 * 0.95 * std::cos(100 * kDegree));
    return 10.0 * (s - 1.5) * (s - 1.5);
}

}  // namespace enginetest

#endif
