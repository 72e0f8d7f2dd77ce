// Helpers of the particle-mesh Ewald tests: small charge boxes, an
// independent Ewald k-space sum written out term by term, and one-call
// evaluations.
#ifndef TAVIR_TEST_FORCE_PME_TESTUTIL_H
#define TAVIR_TEST_FORCE_PME_TESTUTIL_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "force/mdpme.h"
#include "numeric/mdcrystalunit.h"

namespace pmetest {

const double kCoulomb = 332.0716;
const double kPi = 3.141592653589793;

// Charges (e) and positions (Angstrom, 3 per atom) of a test system.
struct Charges {
    std::vector<double> x, q;
    int n() const { return (int)q.size(); }
    double net() const
    {
        double s = 0.0;
        for (double v : q) s += v;
        return s;
    }
};

// n charges in [-1, 1] e at positions spread over (and a little beyond)
// the cell of shape matrix H (row-major, columns the lattice vectors),
// from a fixed linear congruential sequence; neutral unless `charged`.
inline Charges RandomCharges(int n, const double* H, bool charged, uint32_t seed = 12345)
{
    uint64_t s = seed;
    auto next = [&s]() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(s >> 11) / 9007199254740992.0;  // [0, 1)
    };
    Charges c;
    for (int i = 0; i < n; i++) {
        const double u[3] = {1.2 * next() - 0.1, 1.2 * next() - 0.1, 1.2 * next() - 0.1};
        for (int a = 0; a < 3; a++) c.x.push_back(H[3 * a] * u[0] + H[3 * a + 1] * u[1] + H[3 * a + 2] * u[2]);
        c.q.push_back(2.0 * next() - 1.0);
    }
    if (!charged) {
        const double mean = c.net() / n;
        for (double& v : c.q) v -= mean;
    }
    return c;
}

// Inverse (row-major) and determinant of a 3x3 matrix.
inline double Invert33(const double* m, double* inv)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    inv[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    inv[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    inv[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    inv[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    inv[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    inv[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    inv[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    inv[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    inv[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return det;
}

// The Ewald reciprocal energy written out as its definition,
//   E = C/(2 pi V) sum_{m != 0} exp(-pi^2 |k|^2/kappa^2)/|k|^2 |S(m)|^2,
//   k = H^-T m, S(m) = sum_j q_j exp(2 pi i k.r_j),
// over every integer vector m up to the point where the Gaussian factor is
// below 1e-18 (kcal/mol).
inline double DirectEwaldReciprocal(const Charges& c, const double* H, double kappa, double eps = 1.0)
{
    double R[9];
    const double V = std::fabs(Invert33(H, R));
    // |k| >= |m_a| / |column a of H| ... bound each index through the
    // length of the reciprocal rows' dual: |m_a| <= kmax |H column a|
    const double kmax = kappa * std::sqrt(18.0 * std::log(10.0)) / kPi;
    int M[3];
    for (int a = 0; a < 3; a++) {
        const double len = std::sqrt(H[a] * H[a] + H[3 + a] * H[3 + a] + H[6 + a] * H[6 + a]);
        M[a] = (int)std::ceil(kmax * len) + 1;
    }
    const double f = kPi * kPi / (kappa * kappa);
    double E = 0.0;
    for (int mx = -M[0]; mx <= M[0]; mx++)
        for (int my = -M[1]; my <= M[1]; my++)
            for (int mz = -M[2]; mz <= M[2]; mz++) {
                if (mx == 0 && my == 0 && mz == 0) continue;
                double k[3];
                for (int b = 0; b < 3; b++) k[b] = mx * R[b] + my * R[3 + b] + mz * R[6 + b];
                const double k2 = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
                const double w = std::exp(-f * k2) / k2;
                if (w < 1e-18) continue;
                double sr = 0.0, si = 0.0;
                for (int j = 0; j < c.n(); j++) {
                    const double ph = 2.0 * kPi * (k[0] * c.x[3 * j] + k[1] * c.x[3 * j + 1] + k[2] * c.x[3 * j + 2]);
                    sr += c.q[j] * std::cos(ph);
                    si += c.q[j] * std::sin(ph);
                }
                E += w * (sr * sr + si * si);
            }
    return kCoulomb / eps / (2.0 * kPi * V) * E;
}

// Result of one evaluation.
struct Result {
    bool ok = false;
    double ksum = 0.0, self = 0.0;
    std::vector<double> grad;
    double virial[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

inline Result EvaluateShape(CmdCore_PME& pme, const Charges& c, const double* H, double netcharge = 0.0,
                            double eps = 1.0)
{
    double R[9];
    const double V = std::fabs(Invert33(H, R));
    Result r;
    r.grad.assign(3 * c.q.size(), 0.0);
    r.ok = pme.do_pme_shape(c.x.data(), c.q.data(), c.n(), R, V, netcharge, eps, r.grad.data(), r.virial, 0, c.n());
    pme.GetEnergy(&r.ksum, &r.self, nullptr, nullptr);
    return r;
}

// A fresh PME of the given grid, order and kappa over the cell H.
inline Result Evaluate(const Charges& c, const double* H, int nx, int ny, int nz, int order, double kappa,
                       double netcharge = 0.0)
{
    CmdCore_PME pme;
    if (!pme.Setup(nx, ny, nz, kappa, order, c.n(), true)) return Result();
    return EvaluateShape(pme, c, H, netcharge);
}

inline double RelDiff(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1.0); }

}  // namespace pmetest

#endif
