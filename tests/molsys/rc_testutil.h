// Helpers of the reaction-coordinate and restraint tests: deterministic
// random structures on flat arrays, rotations, the identity map, and a
// central finite-difference gradient of a restraint's energy.
#ifndef TAVIR_TEST_RC_TESTUTIL_H
#define TAVIR_TEST_RC_TESTUTIL_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "molsys/mdreactcoord.h"

namespace rctest {

// Tolerances used throughout (relative, with a floor of 1).
const double EXACT_TOL = 1e-12;  // the same arithmetic done two ways
const double FORMULA_TOL = 1e-10; // energies against their formula
const double FD_TOL = 1e-6;      // analytic gradients against central differences

inline bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b))); }

// A small linear congruential generator, so every run sees the same numbers.
class Lcg {
public:
    explicit Lcg(uint64_t seed) : m_s(seed) {}
    double uniform()  // [0, 1)
    {
        m_s = m_s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(m_s >> 11) / 9007199254740992.0;
    }
    double range(double a, double b) { return a + (b - a) * uniform(); }

private:
    uint64_t m_s;
};

// A structure on flat arrays: positions, masses, both reference sets.
struct Frame {
    int n = 0;
    std::vector<double> x, m, ref1, ref2;
    std::vector<int> map;  // identity unless a test permutes it
};

inline Frame randomFrame(int n, uint64_t seed, double box = 10.0)
{
    Lcg r(seed);
    Frame f;
    f.n = n;
    f.x.resize(3 * (size_t)n);
    f.ref1.resize(3 * (size_t)n);
    f.ref2.resize(3 * (size_t)n);
    f.m.resize((size_t)n);
    f.map.resize((size_t)n);
    for (int i = 0; i < n; ++i) {
        for (int d = 0; d < 3; ++d) {
            f.x[3 * i + d] = r.range(-box, box);
            f.ref1[3 * i + d] = f.x[3 * i + d] + r.range(-1.5, 1.5);
            f.ref2[3 * i + d] = f.x[3 * i + d] + r.range(-1.5, 1.5);
        }
        f.m[(size_t)i] = r.range(1.0, 16.0);
        f.map[(size_t)i] = i;
    }
    return f;
}

// Rodrigues rotation (row order) by angle about a unit axis.
inline void rotation(const double axis[3], double angle, double r[9])
{
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    const double m[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                         t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                         t * x * z - s * y, t * y * z + s * x, t * z * z + c};
    for (int k = 0; k < 9; ++k) r[k] = m[k];
}

inline void apply(const double r[9], const double shift[3], const double* p, double* out)
{
    for (int a = 0; a < 3; ++a) out[a] = r[3 * a] * p[0] + r[3 * a + 1] * p[1] + r[3 * a + 2] * p[2] + shift[a];
}

inline CmdPSF_AtomGroup group(std::initializer_list<int> atoms) { return CmdPSF_AtomGroup(std::vector<int>(atoms)); }

inline CmdPSF_AtomGroup range(int first, int end)
{
    CmdPSF_AtomGroup g;
    for (int a = first; a < end; ++a) g.Add(a);
    return g;
}

// Energy of a restraint at the frame's positions (the restraint is copied,
// so the first-value rule of the original is not touched).
inline double energy(const CmdReactCoord& rc, const Frame& f, const std::vector<double>& x)
{
    CmdReactCoord c(rc);
    return c.DoRestrainForce(1, 0, nullptr, x.data(), f.m.data(), f.map.data(), f.ref1.data(), f.ref2.data());
}

// Central-difference gradient of the restraint energy at every coordinate.
inline std::vector<double> fdGradient(const CmdReactCoord& rc, const Frame& f, double h = 1e-5)
{
    std::vector<double> g(f.x.size(), 0.0), x = f.x;
    for (size_t k = 0; k < x.size(); ++k) {
        const double keep = x[k];
        x[k] = keep + h;
        const double ep = energy(rc, f, x);
        x[k] = keep - h;
        const double em = energy(rc, f, x);
        x[k] = keep;
        g[k] = (ep - em) / (2.0 * h);
    }
    return g;
}

inline std::vector<double> analyticGradient(const CmdReactCoord& rc, const Frame& f, double* e = nullptr)
{
    CmdReactCoord c(rc);
    std::vector<double> g(f.x.size(), 0.0);
    const double v = c.DoRestrainForce(1, 0, g.data(), f.x.data(), f.m.data(), f.map.data(), f.ref1.data(),
                                       f.ref2.data());
    if (e) *e = v;
    return g;
}

}  // namespace rctest

#endif
