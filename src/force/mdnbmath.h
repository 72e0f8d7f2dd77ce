// Pair functions of the nonbonded terms, shared by the analytic kernels, the
// spline-table builders and the tests: the program's one approximation of
// the complementary error function, the CHARMM force-switched
// Lennard-Jones form, and the electrostatic forms.
//
// Every function returns the pair energy (kcal/mol) and sets G = (dE/dr)/r
// (kcal/mol/A^2), so that the gradient of atom j is G (x_j - x_i).
#ifndef TAVIR_MDNBMATH_H
#define TAVIR_MDNBMATH_H

#include <cmath>

#include "force/mdnberfc.h"
#include "base/mdconstants.h"

namespace nbmath {

using mdconst::kCoulomb;

inline double ErfSmallPoly(double t)
{
    double p = kErfSmall[0];
    for (int k = 1; k < 16; k++) p = p * t + kErfSmall[k];
    return p;
}

inline double ErfcLargePoly(double t)
{
    double p = kErfcLarge[0];
    for (int k = 1; k < 13; k++) p = p * t + kErfcLarge[k];
    return p;
}

// erfc(x), within 3e-11 of the exact function for x >= 0.
inline double Erfc(double x)
{
    const double ax = std::fabs(x);
    if (ax >= 2.0) {
        const double x2 = x * x;
        const double e = ErfcLargePoly((10.5 - x2) / (2.5 + x2)) * std::exp(-x2) / ax;
        return x < 0.0 ? 2.0 - e : e;
    }
    return 1.0 - x * ErfSmallPoly(0.5 * x * x - 1.0);
}

// erf(x) by the same two branches (the small one without the cancellation
// of 1 - erfc).
inline double Erf(double x)
{
    const double ax = std::fabs(x);
    if (ax > 2.0) {
        const double x2 = x * x;
        const double e = 1.0 - ErfcLargePoly((10.5 - x2) / (2.5 + x2)) * std::exp(-x2) / ax;
        return x < 0.0 ? -e : e;
    }
    return x * ErfSmallPoly(0.5 * x * x - 1.0);
}

// Constants of the force-switched Lennard-Jones form for ron < roff.
struct SwitchConst {
    double ron2, roff2;
    double roffm3, roffm6;     // roff^-3, roff^-6
    double c3, c6;             // 1/(ron^3 roff^3), 1/(ron^6 roff^6)
    double k3, k6;             // B' = B k3, A' = A k6
    void Set(double ron, double roff)
    {
        ron2 = ron * ron;
        roff2 = roff * roff;
        const double ron3 = ron2 * ron, roff3 = roff2 * roff;
        roffm3 = 1.0 / roff3;
        roffm6 = roffm3 * roffm3;
        c3 = 1.0 / (ron3 * roff3);
        c6 = c3 * c3;
        k3 = roff3 / (roff3 - ron3);
        k6 = roff3 * roff3 / (roff3 * roff3 - ron3 * ron3);
    }
};

// Force-switched LJ of a pair with E = A/r^12 - B/r^6 inside ron: a is the
// (possibly clamped) distance, r2 the true squared distance for the region
// test; asw, bsw the switch-scaled constants.
inline double LJSwitch(const SwitchConst& s, double A, double B, double asw, double bsw, double a, double r2,
                       double* G)
{
    const double ia2 = 1.0 / (a * a), ia6 = ia2 * ia2 * ia2, ia3 = std::sqrt(ia6);
    if (r2 <= s.ron2) {
        const double ia12 = ia6 * ia6;
        *G = -6.0 * ia2 * (2.0 * A * ia12 - B * ia6);
        return A * ia12 - B * ia6 + B * s.c3 - A * s.c6;
    }
    const double d6 = ia6 - s.roffm6, d3 = ia3 - s.roffm3;
    *G = (6.0 * ia3 * bsw * d3 - 12.0 * ia6 * asw * d6) * ia2;
    return asw * d6 * d6 - bsw * d3 * d3;
}

// Electrostatics of a pair with charge product Q (Coulomb factor included):
// kind 0 Ewald real space erfc(kappa a)/a, kind 1 the shifted form
// (Q/r)(1 - r/roff)^2, any other kind nothing.  a is the (possibly clamped)
// distance, r2 the true squared distance.
inline double Elec(int kind, double Q, double a, double r2, double roff, double kappa, double* G)
{
    if (kind == 0) {
        const double x = kappa * a, ec = Erfc(x) / a;
        *G = -(Q / (a * a)) * (ec + kTwoOverSqrtPi * kappa * std::exp(-x * x));
        return Q * ec;
    }
    if (kind == 1) {
        const double iroff2 = 1.0 / (roff * roff);
        *G = (Q / a) * (iroff2 - 1.0 / (a * a));
        return (Q / a) * (1.0 + r2 * (iroff2 - 2.0 / (a * roff)));
    }
    *G = 0.0;
    return 0.0;
}

}  // namespace nbmath

#endif
