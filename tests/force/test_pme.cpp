// Particle-mesh Ewald on one process, against what it must equal: the Ewald
// k-space sum written out term by term (pme_testutil.h), the derivatives of
// its own energy by finite differences, and the invariances of a periodic
// sum.  The boxes hold 10 random charges; the cells are a plain box and a
// truncated octahedron (whose shape matrix has off-diagonal terms).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "force/mdnbkernel.h"
#include "pme_testutil.h"

using namespace pmetest;
using tavirtest::LogCapture;

namespace {

const double BOX[9] = {20, 0, 0, 0, 22, 0, 0, 0, 24};  // Angstrom, row-major
const double KAPPA = 0.34;                              // 1/A
// A sheared cell whose shape matrix is not symmetric (as a rotated cell
// has): rows and columns of its inverse differ.
const double TRICLINIC[9] = {20, 3, 2, 0, 22, 4, 0, 0, 24};

// The shape matrix of a truncated octahedron of edge 30 A.
std::vector<double> OctaShape()
{
    CmdCrystalUnit cell;
    const double p[6] = {30, 0, 0, 0, 0, 0};
    cell.Init("octa", p);
    std::vector<double> H(9);
    cell.GetXtlABCMatrix(H.data());
    return H;
}

}  // namespace

// The smooth-PME sum converges to the Ewald sum as the grid is refined; at
// a fine grid and order 8 it agrees to 1e-8 relative (measured 3e-11 for
// the box).  Odd orders on even grids (moduli mended at K/2) converge too.
TEST(Pme, ReciprocalEnergyEqualsTheDirectEwaldSum)
{
    struct Case {
        const char* what;
        const double* H;  // null: the truncated octahedron
        bool charged;
        int nx, ny, nz, order;
        double rtol;
    };
    const Case cases[] = {
        {"box, order 8", BOX, false, 64, 66, 72, 8, 1e-8},
        {"box, order 6", BOX, false, 96, 98, 100, 6, 1e-8},
        {"box, order 5 on even grids", BOX, false, 96, 96, 96, 5, 1e-8},
        {"box, order 7 on even grids", BOX, false, 64, 64, 64, 7, 1e-8},
        {"box, order 3 on even grids", BOX, false, 96, 96, 96, 3, 1e-4},
        {"box, charged", BOX, true, 64, 66, 72, 8, 1e-8},
        {"truncated octahedron, order 8", nullptr, false, 80, 80, 80, 8, 1e-8},
        {"sheared cell, order 8", TRICLINIC, false, 72, 72, 72, 8, 1e-8},
    };
    const std::vector<double> octa = OctaShape();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const double* H = k.H ? k.H : octa.data();
        const Charges c = RandomCharges(10, H, k.charged);
        const double direct = DirectEwaldReciprocal(c, H, KAPPA);
        LogCapture log;
        const Result r = Evaluate(c, H, k.nx, k.ny, k.nz, k.order, KAPPA, c.net());
        ASSERT_TRUE(r.ok) << log.text();
        EXPECT_LE(std::fabs(r.ksum - direct), k.rtol * std::fabs(direct)) << r.ksum << " vs " << direct;
    }
}

TEST(Pme, ErrorFallsAsTheGridIsRefined)
{
    const Charges c = RandomCharges(10, BOX, false);
    const double direct = DirectEwaldReciprocal(c, BOX, KAPPA);
    for (int order : {4, 6}) {
        SCOPED_TRACE(order);
        double last = 1e300;
        for (int K : {16, 24, 32, 48, 64}) {
            const Result r = Evaluate(c, BOX, K, K, K, order, KAPPA);
            ASSERT_TRUE(r.ok);
            const double err = std::fabs(r.ksum - direct);
            EXPECT_LT(err, last) << "grid " << K;
            last = err;
        }
        EXPECT_LT(last, 1e-5 * std::fabs(direct));
    }
}

// The gradient is the exact derivative of the PME energy: central
// differences of 1e-5 A agree to 1e-6 kcal/mol/A (truncation ~1e-9,
// rounding ~1e-9).
TEST(Pme, GradientIsTheDerivativeOfTheEnergy)
{
    const std::vector<double> octa = OctaShape();
    struct Case {
        const double* H;
        int K, order;
    };
    const Case cases[] = {{BOX, 32, 6}, {BOX, 30, 5}, {octa.data(), 36, 4}, {TRICLINIC, 32, 7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.order);
        Charges c = RandomCharges(10, k.H, false);
        CmdCore_PME pme;
        ASSERT_TRUE(pme.Setup(k.K, k.K, k.K, KAPPA, k.order, c.n(), true));
        const Result r = EvaluateShape(pme, c, k.H);
        ASSERT_TRUE(r.ok);
        const double h = 1e-5;
        for (int i = 0; i < 3 * c.n(); i++) {
            const double x0 = c.x[i];
            c.x[i] = x0 + h;
            const double ep = EvaluateShape(pme, c, k.H).ksum;
            c.x[i] = x0 - h;
            const double em = EvaluateShape(pme, c, k.H).ksum;
            c.x[i] = x0;
            EXPECT_NEAR(r.grad[i], (ep - em) / (2 * h), 1e-6) << "coordinate " << i;
        }
    }
}

// A strain r -> (1 + e) r of atoms and cell changes the energy by
// -sum_ab W_ab e_ab: each of the nine components against central
// differences of 1e-6.
TEST(Pme, VirialIsMinusTheStrainDerivative)
{
    const std::vector<double> octa = OctaShape();
    for (const double* H0 : {BOX, (const double*)octa.data(), TRICLINIC}) {
        const Charges c0 = RandomCharges(10, H0, false);
        CmdCore_PME pme;
        ASSERT_TRUE(pme.Setup(40, 40, 40, KAPPA, 6, c0.n(), true));
        const Result r = EvaluateShape(pme, c0, H0);
        ASSERT_TRUE(r.ok);
        const double h = 1e-6;
        for (int ab = 0; ab < 9; ab++) {
            double e[2];
            for (int s = 0; s < 2; s++) {
                double F[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                F[ab] += s == 0 ? h : -h;
                double H[9];
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++)
                        H[3 * i + j] = F[3 * i] * H0[j] + F[3 * i + 1] * H0[3 + j] + F[3 * i + 2] * H0[6 + j];
                Charges c = c0;
                for (int a = 0; a < c.n(); a++)
                    for (int i = 0; i < 3; i++)
                        c.x[3 * a + i] = F[3 * i] * c0.x[3 * a] + F[3 * i + 1] * c0.x[3 * a + 1] +
                                         F[3 * i + 2] * c0.x[3 * a + 2];
                e[s] = EvaluateShape(pme, c, H).ksum;
            }
            EXPECT_NEAR(r.virial[ab], -(e[0] - e[1]) / (2 * h), 1e-5 * std::max(1.0, std::fabs(r.virial[ab])))
                << "component " << ab;
        }
    }
}

// Moving every atom by one grid spacing along a cell vector moves the
// charge grid by one plane; the periodic sum does not see it.
TEST(Pme, TranslationByOneGridSpacingChangesNothing)
{
    const std::vector<double> octa = OctaShape();
    for (const double* H : {BOX, (const double*)octa.data(), TRICLINIC}) {
        const Charges c = RandomCharges(10, H, false);
        const int K[3] = {30, 32, 36};
        CmdCore_PME pme;
        ASSERT_TRUE(pme.Setup(K[0], K[1], K[2], KAPPA, 6, c.n(), true));
        const Result r0 = EvaluateShape(pme, c, H);
        for (int a = 0; a < 3; a++) {
            SCOPED_TRACE(a);
            Charges moved = c;
            for (int j = 0; j < c.n(); j++)
                for (int i = 0; i < 3; i++) moved.x[3 * j + i] += H[3 * i + a] / K[a];
            const Result r = EvaluateShape(pme, moved, H);
            EXPECT_NEAR(r.ksum, r0.ksum, 1e-11 * std::fabs(r0.ksum));
            for (size_t i = 0; i < r.grad.size(); i++) EXPECT_NEAR(r.grad[i], r0.grad[i], 1e-9);
        }
    }
}

// In a 32 A box x = 32 gives the fractional coordinate 1 exactly, and
// x = -1e-300 one that wraps to 1 by rounding (base index K): both are the
// atom at 0.
TEST(Pme, AtomAtFractionalOneIsTheAtomAtZero)
{
    const double H[9] = {32, 0, 0, 0, 32, 0, 0, 0, 32};
    Charges c = RandomCharges(6, H, false);
    c.x[0] = c.x[1] = 0.0;
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(32, 32, 32, KAPPA, 6, c.n(), true));
    const Result r0 = EvaluateShape(pme, c, H);
    for (double v : {32.0, -1e-300}) {
        SCOPED_TRACE(v);
        Charges at1 = c;
        at1.x[0] = v;
        at1.x[1] = v;
        const Result r = EvaluateShape(pme, at1, H);
        EXPECT_NEAR(r.ksum, r0.ksum, 1e-12 * std::fabs(r0.ksum));
        for (size_t i = 0; i < r.grad.size(); i++) EXPECT_NEAR(r.grad[i], r0.grad[i], 1e-10);
    }
}

TEST(Pme, SelfTermIsMinusCKappaQSquaredOverRootPi)
{
    const double H[9] = {25, 0, 0, 0, 25, 0, 0, 0, 25};
    Charges one;
    one.q = {1.7};
    one.x = {3.0, 4.0, 5.0};
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(24, 24, 24, KAPPA, 6, 1, true));
    const double expect = -332.0716 * KAPPA * 1.7 * 1.7 / std::sqrt(kPi);
    LogCapture log;
    EXPECT_NEAR(EvaluateShape(pme, one, H, 1.7).self, expect, 1e-12 * std::fabs(expect));
    EXPECT_NEAR(EvaluateShape(pme, one, H, 1.7, 2.0).self, 0.5 * expect, 1e-12 * std::fabs(expect));
    // only the atoms of the evaluated range count
    Charges c = RandomCharges(10, H, false);
    std::vector<double> g(c.x.size(), 0.0);
    double R[9];
    const double V = Invert33(H, R);
    ASSERT_TRUE(pme.do_pme_shape(c.x.data(), c.q.data(), c.n(), R, V, 0.0, 1.0, g.data(), nullptr, 3, 7));
    double ksum, self, sq = 0.0;
    pme.GetEnergy(&ksum, &self, nullptr, nullptr);
    for (int j = 3; j < 7; j++) sq += c.q[j] * c.q[j];
    EXPECT_NEAR(self, -332.0716 * KAPPA * sq / std::sqrt(kPi), 1e-10);
    for (int j = 0; j < 3 * c.n(); j++)
        if (j < 9 || j >= 21) EXPECT_EQ(g[j], 0.0) << "gradient outside the range at " << j;
}

// A charged system gets the grid's mean taken out, which changes no energy,
// gradient or virial, and a note in the log (once per set-up) instead of a
// background energy.
TEST(Pme, NetChargeIsNotedAndChangesNothing)
{
    const Charges c = RandomCharges(10, BOX, true);
    ASSERT_GT(std::fabs(c.net()), 0.1);
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(32, 32, 32, KAPPA, 6, c.n(), true));
    LogCapture log;
    const Result plain = EvaluateShape(pme, c, BOX, 0.0);
    EXPECT_FALSE(log.has("net charge"));
    const Result corrected = EvaluateShape(pme, c, BOX, c.net());
    EvaluateShape(pme, c, BOX, c.net());
    EXPECT_EQ(log.count("no energy of a neutralising background is added"), 1) << log.text();
    EXPECT_NEAR(corrected.ksum, plain.ksum, 1e-12 * std::fabs(plain.ksum));
    for (size_t i = 0; i < plain.grad.size(); i++) EXPECT_NEAR(corrected.grad[i], plain.grad[i], 1e-10);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(corrected.virial[k], plain.virial[k], 1e-10);
    ASSERT_TRUE(pme.Setup(32, 32, 32, KAPPA, 6, c.n(), true));
    EvaluateShape(pme, c, BOX, c.net());
    EXPECT_EQ(log.count("no energy of a neutralising background is added"), 2);
}

// Odd order, even grid: the sum that defines the modulus vanishes at K/2;
// the mean of its neighbours stands in, every modulus is finite.
TEST(Pme, OddOrderOnAnEvenGridHasFiniteModuli)
{
    for (int order : {3, 5, 7}) {
        CmdCore_PME pme;
        ASSERT_TRUE(pme.Setup(16, 17, 18, KAPPA, order, 1, true));
        EXPECT_EQ(pme.BSM(8, 16), 0.0);
        for (const std::vector<double>* bm : {&pme.m_BMX, &pme.m_BMY, &pme.m_BMZ})
            for (double v : *bm) EXPECT_TRUE(std::isfinite(v) && v > 0.0) << order;
        EXPECT_DOUBLE_EQ(pme.m_BMX[8], 0.5 * (pme.m_BMX[7] + pme.m_BMX[9]));
        EXPECT_DOUBLE_EQ(pme.m_BMZ[9], 0.5 * (pme.m_BMZ[8] + pme.m_BMZ[10]));
    }
}

TEST(Pme, BadSetupIsRefusedWithItsMessage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int nx, order, natoms;
        double kappa;
        const char* message;
    };
    const Case cases[] = {
        {32, 1, 5, KAPPA, "** PME spline order 1 is outside 2..8\n"},
        {32, 9, 5, KAPPA, "** PME spline order 9 is outside 2..8\n"},
        {32, 6, 5, 0.0, "** PME kappa 0 is not a positive number\n"},
        {32, 6, 5, nan, "** PME kappa nan is not a positive number\n"},
        {32, 6, -1, KAPPA, "** PME set-up for -1 atoms\n"},
        {5, 6, 5, KAPPA, "** PME grid 5 x 32 x 32 is smaller than the spline order 6\n"},
        {-1, 6, 5, KAPPA, "** PME grid sizes are not set and there is no periodic cell to choose them from\n"},
    };
    for (const Case& k : cases) {
        CmdCore_PME pme;
        LogCapture log;
        EXPECT_FALSE(pme.Setup(k.nx, 32, 32, k.kappa, k.order, k.natoms, true));
        EXPECT_EQ(log.text(), k.message);
        EXPECT_FALSE(pme.m_fft.IsPlanned());
    }
}

TEST(Pme, DefaultGridSizesComeFromTheCell)
{
    CmdCrystalUnit cell;
    const double p[6] = {30, 45, 50, 90, 90, 90};
    ASSERT_TRUE(cell.Init("orth", p));
    CmdCore_PME pme;
    LogCapture log;
    ASSERT_TRUE(pme.Setup(-1, 40, -1, KAPPA, 6, 3, true, &cell));
    EXPECT_EQ(pme.m_nfftx, 32);
    EXPECT_EQ(pme.m_nffty, 40);
    EXPECT_EQ(pme.m_nfftz, 54);
    EXPECT_EQ(log.text(), " PME grid chosen from the cell (30 x 45 x 50 A): 32 x 40 x 54\n");
}

// Set-up warns when kappa asks more of the grid than it resolves (the
// Gaussian still weighs more than 1e-5 at the grid's largest wave vector),
// and only then: measured against the Ewald sum written out, the warned
// settings are the inaccurate ones at the orders 6 (the default) and 8.
// (Order 4 adds an interpolation error of its own, 5e-4 at kappa h = 0.4,
// which a finer grid or a higher order mends.)
TEST(Pme, PoorReciprocalAccuracyIsWarnedOf)
{
    CmdCrystalUnit cell;
    const double p[6] = {20, 22, 24, 90, 90, 90};
    ASSERT_TRUE(cell.Init("orth", p));
    const Charges c = RandomCharges(10, BOX, false);
    struct Case {
        int K, order;
        double kappa;
        bool warned;
    };
    const Case cases[] = {
        {64, 6, 0.34, false}, {24, 6, 0.34, false}, {32, 6, 0.5, false}, {48, 8, 0.8, false},
        {16, 6, 0.34, true},  {24, 6, 0.5, true},   {32, 6, 1.0, true},  {24, 8, 0.8, true},
    };
    double worstQuiet = 0.0, bestWarned = 1e300;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.K) + " " + std::to_string(k.kappa));
        const double direct = DirectEwaldReciprocal(c, BOX, k.kappa);
        CmdCore_PME pme;
        LogCapture log;
        ASSERT_TRUE(pme.Setup(k.K, k.K, k.K, k.kappa, k.order, c.n(), true, &cell));
        const bool warned = log.text().find("* PME: kappa ") != std::string::npos;
        EXPECT_EQ(warned, k.warned) << log.text();
        const Result r = EvaluateShape(pme, c, BOX);
        ASSERT_TRUE(r.ok);
        const double err = std::fabs(r.ksum - direct) / std::fabs(direct);
        if (warned) bestWarned = std::min(bestWarned, err);
        else worstQuiet = std::max(worstQuiet, err);
    }
    EXPECT_LT(worstQuiet, bestWarned);
    EXPECT_LT(worstQuiet, 1e-5);
    // the line names the grid, its spacing and the spacing that is accurate
    CmdCore_PME pme;
    LogCapture log;
    ASSERT_TRUE(pme.Setup(16, 16, 16, 0.34, 6, c.n(), true, &cell));
    EXPECT_EQ(log.text(), "* PME: kappa 0.34 1/A on a 16 x 16 x 16 grid (spacing up to 1.5 A) is poor in reciprocal "
                          "space: the sum stops where its terms still weigh 7.6e-05; a grid spacing below 1.36 A "
                          "(ftx, fty, ftz) or a smaller kappa is accurate\n");
}

// A coordinate that is not a number stops the evaluation before anything
// touches the grid or the gradient, naming the atom (by its topology
// number when the map is given).
TEST(Pme, NonFiniteCoordinateStopsNamingTheAtom)
{
    Charges c = RandomCharges(10, BOX, false);
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(24, 24, 24, KAPPA, 6, c.n(), true));
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(bad);
        Charges b = c;
        b.x[3 * 3 + 1] = bad;
        double R[9];
        const double V = Invert33(BOX, R);
        std::vector<double> g(b.x.size(), 0.0);
        std::vector<int> n2o(b.q.size());
        for (int j = 0; j < b.n(); j++) n2o[j] = 2 * j;
        LogCapture log;
        if (std::isfinite(bad)) {
            // far away but finite: wrapped into the cell like any other
            EXPECT_TRUE(pme.do_pme_shape(b.x.data(), b.q.data(), b.n(), R, V, 0, 1, g.data(), nullptr, 0, b.n()));
            continue;
        }
        EXPECT_FALSE(pme.do_pme_shape(b.x.data(), b.q.data(), b.n(), R, V, 0, 1, g.data(), nullptr, 0, b.n()));
        EXPECT_FALSE(pme.do_pme_shape(b.x.data(), b.q.data(), b.n(), R, V, 0, 1, g.data(), nullptr, 0, b.n(),
                                      nullptr, n2o.data()));
        const std::string t = log.text();
        EXPECT_NE(t.find("** PME: atom 4 has a coordinate that is not a finite number"), std::string::npos) << t;
        EXPECT_NE(t.find("** PME: atom 7 has a coordinate that is not a finite number"), std::string::npos) << t;
        for (double v : g) EXPECT_EQ(v, 0.0);
    }
}

TEST(Pme, EvaluationNeedsSetupRangeAndCell)
{
    const Charges c = RandomCharges(4, BOX, false);
    std::vector<double> g(c.x.size(), 0.0);
    CmdCrystalUnit cell;
    const double p[6] = {20, 22, 24, 90, 90, 90};
    ASSERT_TRUE(cell.Init("orth", p));
    CmdCore_PME pme;
    LogCapture log;
    EXPECT_FALSE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, 0, 1, g.data(), nullptr, 0, c.n()));
    EXPECT_TRUE(log.has("** PME is not set up\n"));
    ASSERT_TRUE(pme.Setup(16, 16, 16, KAPPA, 4, c.n(), true));
    EXPECT_FALSE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, 0, 1, g.data(), nullptr, 2, 5));
    EXPECT_TRUE(log.has("** PME: atom range 2..5 does not fit 4 atoms\n"));
    EXPECT_FALSE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), CmdCrystalUnit(), 0, 1, g.data(), nullptr, 0, 4));
    EXPECT_TRUE(log.has("** PME needs a valid periodic cell\n"));
    EXPECT_FALSE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, 0, 0.0, g.data(), nullptr, 0, 4));
    EXPECT_TRUE(log.has("** PME: dielectric constant 0 or net charge 0 is not usable\n"));
    EXPECT_TRUE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, 0, 1, g.data(), nullptr, 0, 4));
}

// Probe points at the atoms, with the atoms' charges, see what the atoms
// see: the gathered gradient, and potentials whose half sum is the energy.
TEST(Pme, ProbePointsSampleTheAtomsPotential)
{
    const std::vector<double> octa = OctaShape();
    const Charges c = RandomCharges(10, octa.data(), false);
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(32, 32, 32, KAPPA, 6, c.n(), true));
    std::vector<double> pot(c.q.size(), -1.0), pgrad(c.x.size(), -1.0);
    tpme_probes_ probes;
    probes.n = c.n();
    probes.xyz = c.x.data();
    probes.q = c.q.data();
    probes.pot = pot.data();
    probes.grad = pgrad.data();
    double R[9];
    const double V = Invert33(octa.data(), R);
    std::vector<double> g(c.x.size(), 0.0);
    ASSERT_TRUE(pme.do_pme_shape(c.x.data(), c.q.data(), c.n(), R, V, 0, 1, g.data(), nullptr, 0, c.n(), &probes));
    double ksum, half = 0.0;
    pme.GetEnergy(&ksum, nullptr, nullptr, nullptr);
    for (double p : pot) half += 0.5 * p;
    EXPECT_NEAR(half, ksum, 1e-10 * std::fabs(ksum));
    for (size_t i = 0; i < g.size(); i++) EXPECT_NEAR(pgrad[i], g[i], 1e-10);
    // the field form: no charge, any factor
    std::vector<double> x(10), y(10), z(10), fx(10), fy(10), fz(10);
    for (int j = 0; j < 10; j++) {
        x[j] = c.x[3 * j];
        y[j] = c.x[3 * j + 1];
        z[j] = c.x[3 * j + 2];
    }
    ASSERT_TRUE(pme.GetElectricfield(10, x.data(), y.data(), z.data(), fx.data(), fy.data(), fz.data(), 332.0716));
    for (int j = 0; j < 10; j++) EXPECT_NEAR(c.q[j] * fy[j], g[3 * j + 1], 1e-10);
    // a point at fractional coordinate 1 is the point at 0; no points: outputs untouched
    const double p0[3] = {0, 0, 0}, q1 = 1.0;
    double pw[3] = {octa[0], octa[3], octa[6]};  // first lattice vector: fractional (1, 0, 0)
    double a0, a1, untouched = 7.0;
    ASSERT_TRUE(pme.GetPotentialAtPoints(1, p0, &q1, &a0));
    ASSERT_TRUE(pme.GetPotentialAtPoints(1, pw, &q1, &a1));
    EXPECT_NEAR(a0, a1, 1e-10 * std::fabs(a0));
    ASSERT_TRUE(pme.GetPotentialAtPoints(0, p0, &q1, &untouched));
    EXPECT_EQ(untouched, 7.0);
    // a point that is not a position is refused by name
    pw[2] = std::numeric_limits<double>::quiet_NaN();
    LogCapture log;
    EXPECT_FALSE(pme.GetForceAtPoints(1, pw, &q1, pgrad.data(), 1.0));
    EXPECT_TRUE(log.has("** PME: probe point 1 is not a finite position")) << log.text();
}

// A second set-up on the same object gives what a fresh object gives:
// a higher order regrows the per-atom storage, a smaller grid keeps the
// larger grid storage and remakes the plans, more atoms at evaluation grow.
TEST(Pme, SetupAgainMatchesAFreshObject)
{
    const Charges c = RandomCharges(10, BOX, false);
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(32, 32, 32, KAPPA, 4, c.n(), true));
    ASSERT_TRUE(EvaluateShape(pme, c, BOX).ok);
    struct Step {
        int K, order, natoms;
    };
    for (const Step& s : {Step{32, 8, c.n()}, Step{24, 6, c.n()}, Step{24, 5, 3}}) {
        SCOPED_TRACE(s.order);
        const long qalloc = pme.m_nqalloc;
        ASSERT_TRUE(pme.Setup(s.K, s.K, s.K, KAPPA, s.order, s.natoms, true));
        EXPECT_GE(pme.m_nqalloc, qalloc);
        const Result again = EvaluateShape(pme, c, BOX);
        const Result fresh = Evaluate(c, BOX, s.K, s.K, s.K, s.order, KAPPA);
        ASSERT_TRUE(again.ok && fresh.ok);
        EXPECT_EQ(again.ksum, fresh.ksum);
        for (size_t i = 0; i < again.grad.size(); i++) EXPECT_EQ(again.grad[i], fresh.grad[i]);
    }
}

// The fractional coordinates come in [0, 1) into arrays the call makes.
TEST(Pme, FractionalCoordinatesAreAllocatedAndWrapped)
{
    const double H[9] = {32, 0, 0, 0, 16, 0, 0, 0, 8};
    const Charges c = RandomCharges(3, H, false);
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(16, 16, 16, KAPPA, 4, 3, true));
    ASSERT_TRUE(EvaluateShape(pme, c, H).ok);
    const double x[3] = {-8.0, 32.0, 40.0}, y[3] = {1.0, 2.0, 3.0}, z[3] = {0.0, -1.0, 9.0};
    ASSERT_TRUE(pme.BuildFractionalCoords(x, y, z));
    ASSERT_EQ(pme.m_fracx.size(), 3u);
    EXPECT_EQ(pme.m_fracx, std::vector<double>({0.75, 0.0, 0.25}));
    EXPECT_EQ(pme.m_fracy, std::vector<double>({1.0 / 16, 2.0 / 16, 3.0 / 16}));
    EXPECT_EQ(pme.m_fracz, std::vector<double>({0.0, 0.875, 0.125}));
}

// The splines, spreading and gathering of every vector form the processor
// runs (AVX2, AVX-512) against the portable loops, orders 2..8, in a box and a sheared cell, with charges
// whose splines wrap along z and charges whose rows run straight: energies
// and gradients agree to rounding.
TEST(Pme, VectorGridMatchesThePortableLoops)
{
    if (nbk_cpu_form() == NBK_PORTABLE) GTEST_SKIP() << "the processor runs neither AVX2 with FMA nor AVX-512";
    const int form0 = nbk_form();
    for (int form = NBK_AVX2; form <= nbk_cpu_form(); form++)
        for (const double* H : {BOX, TRICLINIC})
            for (int order = 2; order <= 8; order++) {
                SCOPED_TRACE(std::string(nbk_form_name(form)) + " order " + std::to_string(order));
                Charges c = RandomCharges(40, H, false);
                // a few atoms at the cell's faces, where the splines wrap
                for (int k = 0; k < 4; k++) c.x[3 * k + 2] = k < 2 ? 0.01 * k : H[8] - 0.02 * k;
                ASSERT_TRUE(nbk_set_form(form));
                CmdCore_PME pme;
                ASSERT_TRUE(pme.Setup(24, 25, 27, KAPPA, order, c.n(), true));
                const Result v = EvaluateShape(pme, c, H);
                pme.UseVectorGrid(false);
                const Result p = EvaluateShape(pme, c, H);
                ASSERT_TRUE(v.ok && p.ok);
                EXPECT_NEAR(v.ksum, p.ksum, 1e-12 * std::fabs(p.ksum));
                double gmax = 0.0;
                for (double g : p.grad) gmax = std::max(gmax, std::fabs(g));
                for (int i = 0; i < 3 * c.n(); i++)
                    EXPECT_NEAR(v.grad[i], p.grad[i], 1e-12 * gmax) << "coordinate " << i;
            }
    nbk_set_form(form0);
}
