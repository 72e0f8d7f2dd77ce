// Knot forces, the path restraint and the five update rules: how one sample
// is shared between two knots, every derivative of the restraint against
// central finite differences of the program's own energy and gradient, and a
// table of the update rules on a small path (the gate, which knots move and
// how far, what happens to the accumulators and to the end states).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bias/mdfourierpath.h"
#include "bias_testutil.h"

namespace {

using namespace biastest;

TEST(FourierPathKnots, OneSampleIsSharedBetweenTheKnotsAroundLambda)
{
    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(2, 4, 100, true));
    const double f[2] = {1.0, -1.0}, m[4] = {1.0, 2.0, 3.0, 4.0};
    struct {
        double lambda;
        int e;
        double lower, upper;   // shares of knots e and e + 1
    } cases[] = {{0.5, 50, 1.0, 0.0}, {0.505, 50, 0.995, 0.005}, {0.29, 28, 0.99, 0.01}};
    for (const auto& c : cases) {
        p.ResetKnotsForces();
        p.AddKnotsForce(f, c.lambda, 2.0, 0.0, true, m);
        EXPECT_NEAR(p.m_knotCounts[c.e], c.lower, 1e-12) << c.lambda;
        EXPECT_NEAR(p.m_knotCounts[c.e + 1], c.upper, 1e-12) << c.lambda;
        EXPECT_NEAR(p.m_knotWeights[c.e], 2.0 * c.lower, 1e-12);
        EXPECT_NEAR(p.m_knotForces[2 * c.e + 1], -2.0 * c.lower, 1e-12);
        EXPECT_NEAR(p.m_knotForces[2 * (c.e + 1)], 2.0 * c.upper, 1e-12);
        EXPECT_NEAR(p.m_knotMetrics[4 * c.e + 3], 4.0 * c.lower, 1e-12);
        EXPECT_NEAR(p.m_knotMetrics[4 * (c.e + 1) + 1], 2.0 * c.upper, 1e-12);
    }
    // without the metric flag the metric stays as it was
    p.ResetKnotsForces();
    p.AddKnotsForce(f, 0.5, 1.0, 0.0, false, m);
    EXPECT_EQ(p.m_knotMetrics[200], 0.0);
}

TEST(FourierPathKnots, LambdaOutsideTheKnotsIsIgnoredWithOneWarning)
{
    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(1, 2, 10, true));
    const double f = 1.0;
    std::string out = Stdout([&] {
        for (double l : {1.0, -0.1, 1.5, (double)NAN}) p.AddKnotsForce(&f, l, 1.0, 0.0, false, nullptr);
    });
    EXPECT_EQ(p.m_knotCounts, std::vector<double>(11, 0.0));
    int warnings = 0;
    for (size_t at = out.find("@@ warning"); at != std::string::npos; at = out.find("@@ warning", at + 1)) warnings++;
    EXPECT_EQ(warnings, 1) << out;
    // just below 1 the sample goes to the last two knots
    p.AddKnotsForce(&f, std::nextafter(1.0, 0.0), 1.0, 0.0, false, nullptr);
    EXPECT_NEAR(p.m_knotCounts[9] + p.m_knotCounts[10], 1.0, 1e-12);
}

// Restraint of a three-dimensional path with sine terms at a point off it.
struct Restraint {
    CmdFourierPath p;
    double q[3] = {0.7, -0.4, 1.9};
    explicit Restraint(int order)
    {
        EXPECT_TRUE(p.InitDimension(3, 3, 20, true));
        const double a[3] = {0.0, 0.0, 1.0}, b[3] = {1.5, -1.0, 2.5}, k[3] = {3.0, 5.0, 2.0};
        p.SetStateAQ(a);
        p.SetStateBQ(b);
        p.SetKforce(k);
        const double c[9] = {0.2, -0.1, 0.05, 0.3, 0.0, -0.07, -0.15, 0.1, 0.02};
        for (int i = 0; i < 9; i++) p.m_coefs[i] = c[i];
        p.SetRestraintOrder(order);
    }
    // U, dU/dlambda and the per-dimension outputs at (lambda, q)
    double eval(double lambda, const double* x, double* dUdl, std::vector<double>* dUdq = nullptr,
                std::vector<double>* dUdQ = nullptr, std::vector<double>* d2qdl = nullptr, double* d2l = nullptr,
                std::vector<double>* d2q2 = nullptr)
    {
        std::vector<double> g(3), gQ(3), cross(3), diag(3);
        double U = 0.0, dl2 = 0.0;
        *dUdl = p.CalcdUdLambda(0, lambda, &U, x, g.data(), gQ.data(), cross.data(), &dl2, diag.data());
        if (dUdq) *dUdq = g;
        if (dUdQ) *dUdQ = gQ;
        if (d2qdl) *d2qdl = cross;
        if (d2l) *d2l = dl2;
        if (d2q2) *d2q2 = diag;
        return U;
    }
};

TEST(FourierPathKnots, RestraintDerivativesEqualFiniteDifferences)
{
    const double h = 1e-5, tol = 1e-6;
    for (int order : {2, 4}) {
        Restraint r(order);
        const double l = 0.41;
        double dUdl, d2l, dummy;
        std::vector<double> g, gQ, cross, diag;
        r.eval(l, r.q, &dUdl, &g, &gQ, &cross, &d2l, &diag);
        double up, dn;
        const double Uup = r.eval(l + h, r.q, &up), Udn = r.eval(l - h, r.q, &dn);
        EXPECT_TRUE(Near(dUdl, (Uup - Udn) / (2 * h), tol)) << order;
        EXPECT_TRUE(Near(d2l, (up - dn) / (2 * h), tol)) << order;
        std::vector<double> gl_up, gl_dn;
        r.eval(l + h, r.q, &dummy, &gl_up);
        r.eval(l - h, r.q, &dummy, &gl_dn);
        for (int j = 0; j < 3; j++) {
            double xp[3] = {r.q[0], r.q[1], r.q[2]}, xm[3] = {r.q[0], r.q[1], r.q[2]};
            xp[j] += h;
            xm[j] -= h;
            std::vector<double> gp, gm;
            const double Up = r.eval(l, xp, &dummy, &gp), Um = r.eval(l, xm, &dummy, &gm);
            EXPECT_TRUE(Near(g[j], (Up - Um) / (2 * h), tol)) << order << " dU/dq " << j;
            EXPECT_TRUE(Near(gQ[j], -(Up - Um) / (2 * h), tol)) << order << " dU/dQ " << j;
            EXPECT_TRUE(Near(diag[j], (gp[j] - gm[j]) / (2 * h), tol)) << order << " d2U/dq2 " << j;
            EXPECT_TRUE(Near(cross[j], (gl_up[j] - gl_dn[j]) / (2 * h), tol)) << order << " d2U/dq dlambda " << j;
        }
    }
}

TEST(FourierPathKnots, RestraintOnThePathIsZeroWithItsCurvature)
{
    Restraint r(2);
    const double l = 0.63;
    double Q[3], dQ[3];
    r.p.GetQLambda(l, Q, dQ);
    double dUdl, d2l;
    std::vector<double> g, gQ, cross, diag;
    const double U = r.eval(l, Q, &dUdl, &g, &gQ, &cross, &d2l, &diag);
    EXPECT_EQ(U, 0.0);
    EXPECT_EQ(dUdl, 0.0);
    double sum = 0.0;
    for (int j = 0; j < 3; j++) {
        const double k = r.p.m_kforce[j];
        EXPECT_EQ(g[j], 0.0);
        EXPECT_EQ(gQ[j], 0.0);
        EXPECT_EQ(diag[j], 2.0 * k);
        EXPECT_DOUBLE_EQ(cross[j], -2.0 * k * dQ[j]);
        sum += 2.0 * k * dQ[j] * dQ[j];
    }
    EXPECT_DOUBLE_EQ(d2l, sum);
}

// ------------------------------------------------------------ update rules

// Path from (0, 0) to (4, 0) with 4 knot intervals, knots at (i, 0); every
// knot with samples pulls by a mean displacement of (0, dy): the tangent is
// along x, so the perpendicular part is the whole displacement.
struct SmallPath {
    CmdFourierPath p;
    SmallPath(const double* counts, bool endsFixed, double dy = 0.1)
    {
        EXPECT_TRUE(p.InitDimension(2, 4, 4, true));
        const double a[2] = {0.0, 0.0}, b[2] = {4.0, 0.0}, k[2] = {1.0, 1.0};
        p.SetStateAQ(a);
        p.SetStateBQ(b);
        p.SetKforce(k);
        p.SetEndsFixed(endsFixed);
        p.InitKnotsCoordinates();
        for (int i = 0; i <= 4; i++) {
            p.m_knotCounts[i] = counts[i];
            p.m_knotWeights[i] = counts[i] > 0 ? 1.0 : 0.0;
            p.m_knotForces[2 * i + 1] = counts[i] > 0 ? 2.0 * dy : 0.0;   // d = F / (2 w k)
        }
    }
    std::string run(int rule, double cutoff, double stepSize)
    {
        return Stdout([&] {
            switch (rule) {
            case 0: p.MinimizePath(3, cutoff, stepSize, nullptr); break;
            case 1: p.MinimizePathv(3, cutoff, stepSize, nullptr); break;
            case 20: p.MinimizePathv20(3, cutoff, stepSize, 0.0, nullptr, false); break;
            case 21: p.MinimizePathv21(3, cutoff, stepSize, 0.0, nullptr, false); break;
            default: p.MinimizePathv22(3, cutoff, stepSize, 0.0, nullptr, false); break;
            }
        });
    }
};

// The y coordinates of the knots in the printed table of one tag.
std::vector<double> knotYs(const std::string& out, const std::string& tag)
{
    std::vector<double> ys;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(tag, 0) != 0) continue;
        std::istringstream ws(line.substr(tag.size()));
        double x, y;
        ws >> x >> y;
        ys.push_back(y);
    }
    return ys;
}

int knotsUpdated(const std::string& out)
{
    const size_t at = out.find("\n@@ ");
    const size_t k = out.find(" knots updated");
    if (at == std::string::npos || k == std::string::npos) return -1;
    const size_t start = out.rfind("@@ ", k);
    return atoi(out.c_str() + start + 3);
}

TEST(FourierPathUpdates, EveryRuleOnASmallPath)
{
    const double some[5] = {5, 5, 0, 5, 5}, under[5] = {0, 5, 2, 5, 0}, all[5] = {5, 5, 5, 5, 5};
    const double few[5] = {0, 4, 4, 4, 0}, enough[5] = {0, 5, 5, 5, 0};
    struct {
        const char* what;
        int rule;
        const double* counts;
        bool endsFixed;
        int updated;                  // -1: the rule does nothing and prints nothing
        std::vector<double> movedY;   // knot y after the move (rules 20-22), empty: not checked
        std::vector<double> countsAfter;
    } cases[] = {
        {"mean force, ends fixed", 0, some, true, 2, {}, {5, 5, 0, 5, 5}},
        {"mean force, ends free", 0, some, false, 4, {}, {5, 5, 0, 5, 5}},
        {"mean force, no knot above the cutoff", 0, few, true, -1, {}, {0, 4, 4, 4, 0}},
        {"perpendicular force, ends fixed", 1, some, true, 2, {}, {5, 5, 0, 5, 5}},
        {"v20: a knot under the cutoff moves in proportion", 20, under, true, 3,
         {0, -0.05, -0.025, -0.05, 0}, {0, 0, 0, 0, 0}},
        {"v21: only knots above the cutoff, their accumulators zeroed", 21, under, true, 2,
         {0, -0.05, 0, -0.05, 0}, {0, 0, 2, 0, 0}},
        {"v22: waits while one interior knot is short", 22, under, true, -1, {}, {0, 5, 2, 5, 0}},
        {"v22: every interior knot has its samples", 22, enough, true, 3, {0, -0.05, -0.05, -0.05, 0},
         {0, 0, 0, 0, 0}},
        {"v20: ends free move A and B", 20, all, false, 5, {-0.05, -0.05, -0.05, -0.05, -0.05}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SmallPath s(c.counts, c.endsFixed);
        const std::vector<double> coefs = s.p.m_coefs;
        const std::string out = s.run(c.rule, 4.0, 0.5);
        if (c.updated < 0) {
            EXPECT_EQ(out, "") << c.what;
            EXPECT_EQ(s.p.m_coefs, coefs) << c.what;
        } else {
            EXPECT_EQ(knotsUpdated(out), c.updated) << c.what << "\n" << out;
            // moving every knot and both ends alike leaves the path straight
            if (c.endsFixed || c.rule < 20) EXPECT_NE(s.p.m_coefs, coefs) << c.what;
        }
        if (!c.movedY.empty()) {
            const std::vector<double> ys = knotYs(out, "aupdate3");
            ASSERT_EQ(ys.size(), 5u) << c.what;
            for (int i = 0; i < 5; i++) EXPECT_NEAR(ys[i], c.movedY[i], 1e-12) << c.what << " knot " << i;
        }
        for (int i = 0; i < 5; i++) EXPECT_EQ(s.p.m_knotCounts[i], c.countsAfter[i]) << c.what << " knot " << i;
        const bool endsMove = !c.endsFixed && (c.rule == 20 || c.rule == 21 || c.rule == 22) && c.updated > 0;
        EXPECT_EQ(s.p.m_qA[1], endsMove ? -0.05 : 0.0) << c.what;
        EXPECT_EQ(s.p.m_qB[1], endsMove ? -0.05 : 0.0) << c.what;
    }
}

TEST(FourierPathUpdates, MessagesOfTheMeanForceAndDisplacementRules)
{
    SmallPath a(std::vector<double>{5, 5, 0, 5, 5}.data(), true);
    std::string out = a.run(0, 4.0, 0.5);
    EXPECT_EQ(out, "\n@@rebuild path @3\n@@ 2 knots updated\n");
    SmallPath b(std::vector<double>{5, 5, 0, 5, 5}.data(), true);
    out = b.run(1, 4.0, 0.5);
    EXPECT_EQ(out, "\n@@rebuild path @3\n@@ 2 knots updated");
    const double under[5] = {0, 5, 2, 5, 0};
    for (int rule : {20, 21}) {
        SmallPath s(under, true);
        out = s.run(rule, 4.0, 0.5);
        EXPECT_TRUE(Has(out, "\nbupdate3 0  0 ")) << out;
        EXPECT_TRUE(Has(out, "\n@@rebuild path @3\n@@ max |force| 0.1\n@@ "));
        EXPECT_TRUE(Has(out, rule == 20 ? "\n@@ fdiv 0.25" : "\n@@ fdiv 0.2"));
        EXPECT_TRUE(Has(out, "\n@@ old path len 4"));
        EXPECT_TRUE(Has(out, "\n@@ smoothing path by factor 0.1"));
        EXPECT_TRUE(Has(out, rule == 20 ? "\n@@ new path len: " : "\n@@ new path len "));
        EXPECT_TRUE(Has(out, "\n@@ path len div: "));
        EXPECT_TRUE(Has(out, "\nnupdate3"));
        EXPECT_EQ(out.back(), '\n');
    }
}

TEST(FourierPathUpdates, ZeroWeightsForceConstantsAndLengthsAreNoDivisions)
{
    // a zero force constant leaves every displacement undefined: nothing moves
    const double all[5] = {5, 5, 5, 5, 5};
    SmallPath k0(all, true);
    k0.p.m_kforce[0] = 0.0;
    EXPECT_EQ(k0.run(20, 4.0, 0.5), "");
    // a knot with samples but no weight is left out, the others move
    SmallPath w0(all, true);
    w0.p.m_knotWeights[2] = 0.0;
    std::string out = w0.run(20, 4.0, 0.5);
    EXPECT_EQ(knotsUpdated(out), 2);
    SmallPath m0(all, true);
    m0.p.m_knotWeights[2] = 0.0;
    EXPECT_EQ(knotsUpdated(m0.run(0, 4.0, 0.5)), 2);
    // knots never placed: the old path has no length, the ratio is reported as 0
    SmallPath flat(all, true);
    std::fill(flat.p.m_knots.begin(), flat.p.m_knots.end(), 0.0);
    out = flat.run(20, 4.0, 0.5);
    EXPECT_TRUE(Has(out, "\n@@ old path len 0"));
    EXPECT_TRUE(Has(out, "\n@@ path len div: 0"));
    EXPECT_FALSE(Has(out, "nan") || Has(out, "inf"));
    // A = B with no sine terms: no tangent, no move
    SmallPath still(all, true);
    still.p.SetStateBQ(still.p.m_qA.data());
    EXPECT_EQ(still.run(1, 4.0, 0.5), "");
}

TEST(FourierPathUpdates, MetricTurnsTheDisplacementAndIsAveragedOnce)
{
    const double all[5] = {5, 5, 5, 5, 5};
    SmallPath s(all, true);
    // a metric that maps y onto the diagonal: g = (dy, dy), d = g |d| / |g|
    for (int i = 0; i <= 4; i++) {
        double* M = &s.p.m_knotMetrics[4 * i];
        M[0] = 5.0; M[1] = 5.0; M[2] = 0.0; M[3] = 5.0;   // 5 x [[1, 1], [0, 1]]
    }
    const std::string out = Stdout([&] { s.p.MinimizePathv20(3, 4.0, 0.5, 0.0, nullptr, true); });
    // the first pass used the turned displacement: its perpendicular part is 0.1/sqrt(2)
    EXPECT_TRUE(Has(out, "\n@@ max |force| 0.0707107")) << out;
}

} // namespace
