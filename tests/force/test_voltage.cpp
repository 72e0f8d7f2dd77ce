// The potential of point charges at probe points against sums written out
// here: the cutoff potential against the plain sum over the charges and
// their images within the cutoff (value and gradient), the Ewald potential
// against the direct Ewald sum (real space over images without a cutoff,
// reciprocal space over every k vector) with a 0.5 A PME grid, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/testutil.h"
#include "force/mdpme.h"
#include "force/mdvoltage.h"
#include "force/pme_testutil.h"
#include "numeric/mdcrystalunit.h"

using namespace pmetest;

namespace {

const double L = 20.0;  // cubic cell, Angstrom

CmdCrystalUnit cubic()
{
    CmdCrystalUnit c;
    const double p[6] = {L, L, L, 90, 90, 90};
    c.Init(0, p);
    return c;
}

std::vector<double> probes(int n)
{
    std::vector<double> p;
    for (int k = 0; k < n; k++)
        for (int d = 0; d < 3; d++) p.push_back(L * (0.5 + 0.45 * std::sin(1.3 * k + 2.1 * d + 0.4)));
    return p;
}

// direct sums at one probe: cutoff Coulomb over shifts -1..1, or Ewald
// real space over shifts -2..2 without a cutoff
void realSum(const Charges& c, const double* p, double rc, bool ewald, double kappa, double* v, double* g)
{
    *v = 0.0;
    g[0] = g[1] = g[2] = 0.0;
    const int m = ewald ? 2 : 1;
    for (int j = 0; j < c.n(); j++)
        for (int a = -m; a <= m; a++)
            for (int b = -m; b <= m; b++)
                for (int e = -m; e <= m; e++) {
                    const double d[3] = {p[0] - c.x[3 * j] - a * L, p[1] - c.x[3 * j + 1] - b * L,
                                         p[2] - c.x[3 * j + 2] - e * L};
                    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    if (!ewald && r >= rc) continue;
                    const double phi = ewald ? std::erfc(kappa * r) / r : 1.0 / r;
                    const double dphi = ewald ? -(2.0 * kappa / std::sqrt(kPi) * std::exp(-kappa * kappa * r * r) +
                                                  std::erfc(kappa * r) / r) / r
                                              : -1.0 / (r * r);
                    *v += kCoulomb * c.q[j] * phi;
                    for (int k = 0; k < 3; k++) g[k] += kCoulomb * c.q[j] * dphi * d[k] / r;
                }
}

// the reciprocal Ewald potential C/(pi V) sum_{m != 0} exp(-pi^2 k^2 /
// kappa^2) / k^2 sum_j q_j cos(2 pi k.(p - r_j)), k = m / L
double reciprocalSum(const Charges& c, const double* p, double kappa)
{
    const int M = 12;
    const double V = L * L * L;
    double s = 0.0;
    for (int a = -M; a <= M; a++)
        for (int b = -M; b <= M; b++)
            for (int e = -M; e <= M; e++) {
                if (a == 0 && b == 0 && e == 0) continue;
                const double k[3] = {a / L, b / L, e / L};
                const double k2 = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
                const double w = std::exp(-kPi * kPi * k2 / (kappa * kappa)) / k2;
                double sc = 0.0;
                for (int j = 0; j < c.n(); j++)
                    sc += c.q[j] * std::cos(2.0 * kPi * (k[0] * (p[0] - c.x[3 * j]) + k[1] * (p[1] - c.x[3 * j + 1]) +
                                                         k[2] * (p[2] - c.x[3 * j + 2])));
                s += w * sc;
            }
    return kCoulomb / (kPi * V) * s;
}

TEST(Voltage, CutoffPotentialIsTheSumOverChargesAndImagesWithinTheCutoff)
{
    const double H[9] = {L, 0, 0, 0, L, 0, 0, 0, L};
    const Charges c = RandomCharges(40, H, false);
    const CmdCrystalUnit cell = cubic();
    const std::vector<double> p = probes(30);
    tvoltage_settings_ s;
    s.cutoff = 9.0;
    s.eps = 2.0;
    std::vector<double> pot(30), grad(90);
    ASSERT_TRUE(CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), cell, s, nullptr, 30, p.data(), pot.data(),
                                    grad.data()));
    for (int k = 0; k < 30; k++) {
        double v, g[3];
        realSum(c, &p[3 * k], 9.0, false, 0.0, &v, g);
        EXPECT_NEAR(pot[k], v / 2.0, 1e-10 * std::max(1.0, std::fabs(v))) << k;
        for (int d = 0; d < 3; d++) EXPECT_NEAR(grad[3 * k + d], g[d] / 2.0, 1e-9 * std::max(1.0, std::fabs(g[d])));
    }
    // without a cell only the charges themselves count
    CmdCrystalUnit none;
    std::vector<double> pot0(30), grad0(90);
    ASSERT_TRUE(CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), none, s, nullptr, 30, p.data(), pot0.data(),
                                    grad0.data()));
    double v0 = 0.0;
    for (int j = 0; j < c.n(); j++) {
        const double d[3] = {p[0] - c.x[3 * j], p[1] - c.x[3 * j + 1], p[2] - c.x[3 * j + 2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (r < 9.0) v0 += kCoulomb / 2.0 * c.q[j] / r;
    }
    EXPECT_NEAR(pot0[0], v0, 1e-10 * std::max(1.0, std::fabs(v0)));
}

TEST(Voltage, EwaldPotentialEqualsTheDirectEwaldSum)
{
    const double H[9] = {L, 0, 0, 0, L, 0, 0, 0, L};
    const Charges c = RandomCharges(40, H, false, 777);
    const CmdCrystalUnit cell = cubic();
    const std::vector<double> p = probes(20);
    const double kappa = 0.34;
    CmdCore_PME pme;
    // a 0.5 A grid
    ASSERT_TRUE(pme.Setup(40, 40, 40, kappa, 6, c.n(), true, &cell));
    tvoltage_settings_ s;
    s.cutoff = 9.9;
    s.ewald = true;
    s.kapa = kappa;
    std::vector<double> pot(20), grad(60);
    ASSERT_TRUE(CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), cell, s, &pme, 20, p.data(), pot.data(),
                                    grad.data()));
    std::vector<double> want(20);
    double rms = 0.0;
    for (int k = 0; k < 20; k++) {
        double v, g[3];
        realSum(c, &p[3 * k], 0.0, true, kappa, &v, g);
        want[k] = v + reciprocalSum(c, &p[3 * k], kappa);
        rms += want[k] * want[k];
    }
    rms = std::sqrt(rms / 20);
    for (int k = 0; k < 20; k++) EXPECT_NEAR(pot[k], want[k], 1e-4 * rms) << k;
}

TEST(Voltage, RefusalsAndProbesOnACharge)
{
    const double x[3] = {1, 2, 3}, q[1] = {1.0};
    const double bad[3] = {0, NAN, 0}, on[3] = {1, 2, 3};
    CmdCrystalUnit none;
    tvoltage_settings_ s;
    double pot[1], grad[3];
    tavirtest::LogCapture log;
    EXPECT_FALSE(CalcVoltageAtPoints(1, x, q, none, s, nullptr, 1, bad, pot, grad));
    EXPECT_TRUE(log.has("** the potential map: point 1 has a coordinate that is not a finite number"));
    s.ewald = true;
    EXPECT_FALSE(CalcVoltageAtPoints(1, x, q, none, s, nullptr, 1, on, pot, grad));
    EXPECT_TRUE(log.has("needs the reciprocal-space set-up"));
    s.ewald = false;
    s.cutoff = 0.0;
    EXPECT_FALSE(CalcVoltageAtPoints(1, x, q, none, s, nullptr, 1, on, pot, grad));
    // a probe on the charge itself gets nothing from it
    s.cutoff = 10.0;
    ASSERT_TRUE(CalcVoltageAtPoints(1, x, q, none, s, nullptr, 1, on, pot, grad));
    EXPECT_EQ(pot[0], 0.0);
}

}  // namespace
