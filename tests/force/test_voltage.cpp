// The potential of point charges at probe points against sums written out
// here: the cutoff potential against the plain sum over the charges and
// their images within the cutoff (value and gradient), the Ewald potential
// against the direct Ewald sum (real space over images without a cutoff,
// reciprocal space over every k vector) with a 0.5 A PME grid, the
// refusals, and the fast paths (clusters of probes, the vector kernel, the
// potentials-only path, the thread team) against plain sums.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <omp.h>

#include <algorithm>

#include "common/testutil.h"
#include "force/mdnbkernel.h"
#include "force/mdpme.h"
#include "force/mdvoltage.h"
#include "force/mdvoltage_kernel.h"
#include "force/pme_testutil.h"
#include "numeric/mdcrystalunit.h"
#include "threads/omputility.h"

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
    // no charge within the cutoff of any probe, or no charge at all
    const double far[6] = {101, 2, 3, 1, 2, 50};
    double pot2[2] = {7, 7}, grad2[6];
    ASSERT_TRUE(CalcVoltageAtPoints(1, x, q, none, s, nullptr, 2, far, pot2, grad2));
    EXPECT_EQ(pot2[0], 0.0);
    EXPECT_EQ(pot2[1], 0.0);
    EXPECT_EQ(grad2[5], 0.0);
    ASSERT_TRUE(CalcVoltageAtPoints(0, x, q, none, s, nullptr, 1, on, pot, nullptr));
    EXPECT_EQ(pot[0], 0.0);
}

// Probes in dense blocks (clusters of many probes) and scattered ones (a
// probe a cluster), one on a charge and one on an image of a charge.
std::vector<double> mixedProbes(const Charges& c)
{
    std::vector<double> p = probes(25);
    for (int a = 0; a < 6; a++)
        for (int b = 0; b < 6; b++)
            for (int e = 0; e < 6; e++) {
                const double v[3] = {3.1 + 0.7 * a, 12.0 + 0.7 * b, 0.2 + 0.7 * e};
                p.insert(p.end(), v, v + 3);
            }
    p.insert(p.end(), c.x.begin(), c.x.begin() + 3);
    const double img[3] = {c.x[3] + L, c.x[4], c.x[5] - L};
    p.insert(p.end(), img, img + 3);
    return p;
}

// The real-space sum at probe p over charges and images (shifts -2..2: a
// probe may lie a cell outside) with r < rc, exact erfc; a probe on a charge
// gets nothing from it.
void plainRealSum(const Charges& c, const double* p, double rc, bool ewald, double kappa, double C, double* v,
                  double* g)
{
    *v = g[0] = g[1] = g[2] = 0.0;
    for (int j = 0; j < c.n(); j++)
        for (int a = -2; a <= 2; a++)
            for (int b = -2; b <= 2; b++)
                for (int e = -2; e <= 2; e++) {
                    const double d[3] = {p[0] - c.x[3 * j] - a * L, p[1] - c.x[3 * j + 1] - b * L,
                                         p[2] - c.x[3 * j + 2] - e * L};
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
                    if (r >= rc || r2 < 1e-20) continue;
                    const double q = C * c.q[j];
                    const double phi = ewald ? std::erfc(kappa * r) / r : 1.0 / r;
                    const double dphi =
                        ewald ? -(2.0 * kappa / std::sqrt(kPi) * std::exp(-kappa * kappa * r2) + phi) / r : -phi / r;
                    *v += q * phi;
                    for (int k = 0; k < 3; k++) g[k] += q * dphi * d[k] / r;
                }
}

bool close(double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, scale); }

// Ewald: the potential and gradient are the plain real-space sum plus the
// mesh part at the probes (a second PME object of the same grid); the
// potentials-only path gives the same potentials.  Cutoff: the plain sum.
TEST(Voltage, ClusteredProbesEqualPlainSumsWithAndWithoutGradients)
{
    const double H[9] = {L, 0, 0, 0, L, 0, 0, 0, L};
    const Charges c = RandomCharges(60, H, true, 4242);
    const CmdCrystalUnit cell = cubic();
    const std::vector<double> p = mixedProbes(c);
    const int n = (int)p.size() / 3;
    for (const bool ewald : {true, false}) {
        SCOPED_TRACE(ewald ? "ewald" : "cutoff");
        tvoltage_settings_ s;
        s.cutoff = 9.5;
        s.eps = 1.5;
        s.ewald = ewald;
        s.kapa = 0.31;
        s.netcharge = c.net();
        CmdCore_PME pme, ref;
        ASSERT_TRUE(pme.Setup(24, 24, 24, s.kapa, 6, c.n(), true, &cell));
        ASSERT_TRUE(ref.Setup(24, 24, 24, s.kapa, 6, c.n(), true, &cell));
        std::vector<double> pot(n), grad(3 * n), pot0(n), rpot(n, 0.0), rgrad(3 * n, 0.0), ones(n, 1.0),
            scratch(3 * c.n(), 0.0);
        ASSERT_TRUE(CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), cell, s, &pme, n, p.data(), pot.data(),
                                        grad.data()));
        ASSERT_TRUE(CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), cell, s, &pme, n, p.data(), pot0.data(),
                                        nullptr));
        if (ewald) {
            tpme_probes_ pr;
            pr.n = n;
            pr.xyz = p.data();
            pr.q = ones.data();
            pr.pot = rpot.data();
            pr.grad = rgrad.data();
            ASSERT_TRUE(ref.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, s.netcharge, s.eps, scratch.data(),
                                          nullptr, 0, c.n(), &pr));
        }
        for (int k = 0; k < n; k++) {
            double v, g[3];
            plainRealSum(c, &p[3 * k], s.cutoff, ewald, s.kapa, kCoulomb / s.eps, &v, g);
            const double want = v + rpot[k];
            EXPECT_TRUE(close(pot[k], want, std::fabs(want))) << k << " " << pot[k] << " " << want;
            EXPECT_TRUE(close(pot0[k], pot[k], std::fabs(want))) << k;
            for (int d = 0; d < 3; d++) {
                const double gw = g[d] + rgrad[3 * k + d];
                EXPECT_TRUE(close(grad[3 * k + d], gw, std::fabs(gw))) << k << " " << d;
            }
        }
    }
}

// A point and its copies whole cell vectors away have one potential and one
// gradient: in the cube with cutoff and Ewald sums, in the truncated
// octahedron (its own image translations, twice) with the cutoff.
TEST(Voltage, EveryCopyOfAPointHasItsValue)
{
    CmdCrystalUnit octa;
    const double po[6] = {30, 0, 0, 0, 0, 0};
    ASSERT_TRUE(octa.Init("octa", po));
    double Ho[9];
    octa.GetXtlABCMatrix(Ho);
    const double Hc[9] = {L, 0, 0, 0, L, 0, 0, 0, L};
    const CmdCrystalUnit cube = cubic();
    for (const int kind : {0, 1, 2}) {  // cube cutoff, cube Ewald, octahedron cutoff
        SCOPED_TRACE(kind);
        const CmdCrystalUnit& cell = kind == 2 ? octa : cube;
        const Charges c = RandomCharges(60, kind == 2 ? Ho : Hc, true, 777);
        const std::vector<double> base = probes(5);
        std::vector<double> p = base;
        const double* T = cell.GetImgTransMat();
        // one cell vector, two of another, and a sum of three
        for (int m = 0; m < 3; m++)
            for (int k = 0; k < 5; k++)
                for (int d = 0; d < 3; d++) {
                    const double t[3] = {T[d], 2.0 * T[3 * 5 + d], T[3 * 2 + d] - T[3 * 7 + d] + T[3 * 11 + d]};
                    p.push_back(base[3 * k + d] + t[m]);
                }
        const int n = (int)p.size() / 3;
        tvoltage_settings_ s;
        s.cutoff = 9.0;
        s.ewald = kind == 1;
        s.kapa = 0.34;
        s.netcharge = c.net();
        CmdCore_PME pme;
        ASSERT_TRUE(pme.Setup(24, 24, 24, s.kapa, 6, c.n(), true, &cell));
        std::vector<double> pot(n), grad(3 * n);
        ASSERT_TRUE(CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), cell, s, &pme, n, p.data(), pot.data(),
                                        grad.data()));
        for (int k = 5; k < n; k++) {
            const int b = k % 5;
            EXPECT_TRUE(close(pot[k], pot[b], std::fabs(pot[b]))) << k << " " << pot[k] << " " << pot[b];
            for (int d = 0; d < 3; d++)
                EXPECT_TRUE(close(grad[3 * k + d], grad[3 * b + d], std::fabs(grad[3 * b + d]))) << k << " " << d;
        }
    }
}

// The vector kernels against the portable one on a list with both erfc
// branches, sources beyond the cutoff, a probe on a source and padding.
TEST(Voltage, VectorProbeKernelEqualsThePortableOne)
{
    if (nbk_cpu_form() == NBK_PORTABLE) GTEST_SKIP() << "the processor runs neither AVX2 with FMA nor AVX-512";
    std::vector<double> sx, sy, sz, sq, pxyz;
    for (int j = 0; j < 203; j++) {
        sx.push_back(14.0 * std::sin(0.7 * j));
        sy.push_back(14.0 * std::cos(1.3 * j));
        sz.push_back(14.0 * std::sin(2.9 * j + 1.0));
        sq.push_back(332.0716 * std::cos(0.37 * j));
    }
    for (int j = 203; j < 208; j++) {  // padding
        sx.push_back(1e100);
        sy.push_back(1e100);
        sz.push_back(1e100);
        sq.push_back(0.0);
    }
    for (int i = 0; i < 12; i++) {
        const double v[3] = {3.0 * std::sin(1.1 * i), 3.0 * std::cos(0.9 * i), 0.5 * i - 3.0};
        pxyz.insert(pxyz.end(), v, v + 3);
    }
    pxyz[0] = sx[5], pxyz[1] = sy[5], pxyz[2] = sz[5];
    std::vector<int> ids(12);
    for (int i = 0; i < 12; i++) ids[i] = 11 - i;
    for (int form = NBK_AVX2; form <= nbk_cpu_form(); form++) {
        for (int mode = 0; mode < 4; mode++) {
            SCOPED_TRACE(nbk_form_name(form));
            const bool ewald = mode < 2, grad = mode % 2 == 0;
            std::vector<double> pa(12, -1.0), pb(12, -2.0), ga(36, -1.0), gb(36, -2.0);
            tprobekview_ v{208, sx.data(), sy.data(), sz.data(), sq.data(), 12, pxyz.data(), ids.data(), pa.data(),
                           grad ? ga.data() : nullptr, 12.0 * 12.0, ewald ? 1 : 0, 0.34};
            probekernel_generic(&v);
            v.pot = pb.data();
            v.grad = grad ? gb.data() : nullptr;
            ASSERT_TRUE(form == NBK_AVX512 ? probekernel_avx512(&v) : probekernel_avx2(&v));
            for (int i = 0; i < 12; i++) {
                EXPECT_NEAR(pa[i], pb[i], 1e-12 * std::max(1.0, std::fabs(pa[i]))) << mode << " " << i;
                for (int d = 0; grad && d < 3; d++)
                    EXPECT_NEAR(ga[3 * i + d], gb[3 * i + d], 1e-12 * std::max(1.0, std::fabs(ga[3 * i + d])));
            }
            if (!grad) EXPECT_EQ(gb[0], -2.0);
        }
    }
}

// Probe clusters spread over a team of threads give the values of one
// thread, bit for bit in real space.
TEST(Voltage, TeamsOfThreadsGiveTheValuesOfOne)
{
    const double H[9] = {L, 0, 0, 0, L, 0, 0, 0, L};
    const Charges c = RandomCharges(60, H, false, 99);
    const CmdCrystalUnit cell = cubic();
    const std::vector<double> p = mixedProbes(c);
    const int n = (int)p.size() / 3;
    tvoltage_settings_ s;
    s.cutoff = 9.0;
    std::vector<double> pot1(n), grad1(3 * n);
    ASSERT_TRUE(CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), cell, s, nullptr, n, p.data(), pot1.data(),
                                    grad1.data()));
    omp_set_dynamic(0);
    for (const int t : {2, 4}) {
        CompUtility::m_nthrds = t;
        std::vector<double> pot(n), grad(3 * n);
        const bool ok = CalcVoltageAtPoints(c.n(), c.x.data(), c.q.data(), cell, s, nullptr, n, p.data(), pot.data(),
                                            grad.data());
        CompUtility::m_nthrds = 1;
        ASSERT_TRUE(ok);
        EXPECT_EQ(pot, pot1) << t;
        EXPECT_EQ(grad, grad1) << t;
    }
}

}  // namespace
