// The Fourier-series path: set-up and its refusals, evaluation on the line
// and with sine terms, the bounds, the lambda of a point (against numpy's
// projection), the reach tests with a dimension the path does not cross, the
// grid file and the knot smoothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "bias/mdfourierpath.h"
#include "bias_testutil.h"

namespace {

using namespace biastest;

const double kPi = 3.141592653589793;

// A two-dimensional path from (1, 2) to (3, -1).
void setupLine(CmdFourierPath& p, int nterms = 4, int nknots = 10)
{
    // ASSERT_TRUE returns from this helper only, so after a failure here the calling test still
    // runs on.
    ASSERT_TRUE(p.InitDimension(2, nterms, nknots, true));
    // B - A is (2, -3): these are the slopes the tests below expect, and sqrt(4 + 9) is the length
    // of the straight path.
    const double a[2] = {1.0, 2.0}, b[2] = {3.0, -1.0}, k[2] = {10.0, 20.0};
    p.SetStateAQ(a);
    p.SetStateBQ(b);
    p.SetKforce(k);
}

TEST(FourierPath, InitDimensionRefusesEmptySizesAndLeavesNoArrays)
{
    // Each row spoils exactly one size, with zero and with a negative value, so a refusal can be
    // traced to that size.
    struct {
        int ndim, nterms, nknots;
    } bad[] = {{0, 4, 10}, {2, 0, 10}, {-1, 3, 10}, {2, 3, 0}, {2, 3, -5}};
    for (const auto& c : bad) {
        CmdFourierPath p;
        // A valid set-up comes first, so that the arrays hold something; only then do the empty
        // arrays below show that a refused call drops them.
        setupLine(p);
        EXPECT_FALSE(p.InitDimension(c.ndim, c.nterms, c.nknots, false)) << c.ndim << " " << c.nterms << " " << c.nknots;
        EXPECT_TRUE(p.m_qA.empty() && p.m_coefs.empty() && p.m_knots.empty() && p.m_knotMetrics.empty());
    }
    // sizes the machine cannot hold are refused before anything is touched
    CmdFourierPath huge;
    // With 200000 dimensions the metrics alone need 101 * 200000 * 200000 doubles, about 32 TB.
    std::string out = Stdout([&] { EXPECT_FALSE(huge.InitDimension(200000, 10, 100, true)); });
    EXPECT_TRUE(Has(out, "\nRun out of memory"));
    EXPECT_TRUE(huge.m_knotMetrics.empty());
}

TEST(FourierPath, ArraysAreSizedAndAccumulatorsZeroed)
{
    CmdFourierPath p;
    setupLine(p, 3, 5);
    // Three terms in two dimensions give 6 coefficients. Five knots mean 6 points, counting both
    // ends, hence 6 counts, 6 * 2 forces and 6 * 2 * 2 metric values.
    EXPECT_EQ(p.m_coefs.size(), 6u);
    EXPECT_EQ(p.m_knotForces.size(), 12u);
    EXPECT_EQ(p.m_knotCounts.size(), 6u);
    EXPECT_EQ(p.m_knotMetrics.size(), 24u);
    for (double x : p.m_knotMetrics) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(p.m_qAMin[1], 2.0);
    EXPECT_EQ(p.m_qBMax[0], 3.0);
}

TEST(FourierPath, WithoutSineTermsThePathIsTheLine)
{
    CmdFourierPath p;
    setupLine(p);
    // No bound is set, so values outside 0 to 1 must extend the line: lambda -0.3 gives the point
    // (0.4, 2.9).
    for (double l : {0.0, 0.3, 1.0, -0.3, 1.4}) {
        p.CalcQlambda(l);
        EXPECT_DOUBLE_EQ(p.m_qLambda[0], 1.0 + 2.0 * l);
        EXPECT_DOUBLE_EQ(p.m_qLambda[1], 2.0 - 3.0 * l);
        EXPECT_EQ(p.m_dqLambda[0], 2.0);
        EXPECT_EQ(p.m_dqLambda[1], -3.0);
        EXPECT_EQ(p.m_d2qLambda[0], 0.0);
    }
}

TEST(FourierPath, BoundsClampLambdaAndStopThePath)
{
    CmdFourierPath p;
    setupLine(p);
    // This sine term makes the curve differ from the line outside 0 to 1. Unbound, lambda -0.3
    // would give x = 0.4 + 0.2 * sin(-0.3 * pi), about 0.24, instead of the 1.0 expected below.
    p.m_coefs[0] = 0.2;
    p.SetLeftBound();
    p.CalcQlambda(-0.3);
    EXPECT_EQ(p.m_qLambda[0], 1.0);
    EXPECT_EQ(p.m_qLambda[1], 2.0);
    // The slope of the series at lambda 0 is 2 + 0.2 * pi, so a zero shows that a clamped path
    // counts as standing still and does not just report the derivative at the end.
    EXPECT_EQ(p.m_dqLambda[0], 0.0);
    EXPECT_EQ(p.m_d2qLambda[0], 0.0);
    // the right end is not bound: the series goes on past B
    p.CalcQlambda(1.2);
    EXPECT_NEAR(p.m_qLambda[0], 1.0 + 2.4 + 0.2 * sin(1.2 * kPi), 1e-14);
    p.SetRightBound();
    p.CalcQlambda(1.2);
    // Clamped to lambda 1 the sine term should vanish, but sin(pi) in doubles is only nearly zero,
    // so B is compared with a tolerance.
    EXPECT_NEAR(p.m_qLambda[0], 3.0, 1e-14);
    EXPECT_EQ(p.m_dqLambda[1], 0.0);
}

TEST(FourierPath, SineTermsAndTheirDerivatives)
{
    CmdFourierPath p;
    setupLine(p, 3);
    const double a[3] = {0.3, -0.1, 0.05};
    // Coefficients are stored dimension by dimension, so with three terms index 3 + k is term k +
    // 1 of the second dimension. The first dimension stays a straight line.
    for (int k = 0; k < 3; k++) p.m_coefs[3 + k] = a[k];
    const double l = 0.37;
    double q[2], dq[2], dqDirect[2];
    p.GetQLambda(l, q, dq);
    p.GetdQdLambda(l, dqDirect);
    double ex = 2.0 - 3.0 * l, dex = -3.0, d2ex = 0.0;
    for (int k = 1; k <= 3; k++) {
        ex += a[k - 1] * sin(k * kPi * l);
        dex += a[k - 1] * k * kPi * cos(k * kPi * l);
        d2ex -= a[k - 1] * k * k * kPi * kPi * sin(k * kPi * l);
    }
    EXPECT_NEAR(q[1], ex, 1e-14);
    EXPECT_NEAR(dq[1], dex, 1e-13);
    EXPECT_NEAR(dqDirect[1], dex, 1e-13);
    // GetQLambda leaves the second derivative in the member array. The tolerance is wider because
    // its terms are scaled by up to (3 * pi)^2, about 89.
    EXPECT_NEAR(p.m_d2qLambda[1], d2ex, 1e-12);
    // the direct derivative ignores the bounds
    p.SetRightBound();
    p.GetdQdLambda(1.5, dqDirect);
    EXPECT_NE(dqDirect[0], 0.0);
}

TEST(FourierPath, RestraintOrderBelowTwoWarnsAndKeepsTwo)
{
    CmdFourierPath p;
    std::string out = Stdout([&] { p.SetRestraintOrder(1); });
    EXPECT_EQ(out, "\n@@ warning: restraint order=1 is too low, set to 2 by default");
    EXPECT_EQ(p.m_restraintOrder, 2);
    out = Stdout([&] { p.SetRestraintOrder(2); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(p.m_restraintOrder, 2);
}

TEST(FourierPath, Qt2LambdaEqualsNumpyProjection)
{
    Table t("qt2lambda.txt");
    // A key that is not in the table yields an empty vector, so without its file the loop below
    // would run zero times and compare nothing.
    ASSERT_TRUE(t.ok());
    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(3, 2, 10, true));
    p.SetStateAQ(t["A"].data());
    p.SetStateBQ(t["B"].data());
    const std::vector<double>& pts = t["points"];
    for (size_t i = 0; i < t["lambda"].size(); i++)
        EXPECT_TRUE(Near(p.Qt2Lambda(&pts[3 * i]), t["lambda"][i], kTightTol)) << i;
    // A = B: no direction, lambda 0
    p.SetStateBQ(t["A"].data());
    EXPECT_EQ(p.Qt2Lambda(&pts[0]), 0.0);
}

TEST(FourierPath, GetLambdaFindsThePathPointOnItsGrid)
{
    CmdFourierPath p;
    setupLine(p, 3);
    // Only the second dimension is bent. The first stays 1 + 2 * lambda, which rises steadily, so
    // no two lambdas share a point and the answer is unique.
    p.m_coefs[3] = 0.4;
    p.m_coefs[4] = -0.2;
    double q[2];
    // All values are multiples of 0.01, because the 1e-12 tolerance can only be met by a lambda
    // that the scan itself visits.
    for (double l : {0.0, 0.01, 0.37, 0.5, 0.93, 1.0}) {
        p.GetQLambda(l, q);
        EXPECT_NEAR(p.GetLambda(q), l, 1e-12) << l;
    }
    // only the first dimension counts: every point with x = Q_0(0.37) matches
    p.m_bAllDims = false;
    p.GetQLambda(0.37, q);
    q[1] += 50.0;
    EXPECT_NEAR(p.GetLambda(q), 0.37, 1e-12);
    // the scan leaves the path vectors at lambda 1
    EXPECT_DOUBLE_EQ(p.m_qLambda[0], 3.0);
}

TEST(FourierPath, ReachTestsLeaveOutDimensionsThePathDoesNotCross)
{
    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(2, 2, 10, true));
    const double a[2] = {0.0, 5.0}, b[2] = {10.0, 5.0};
    p.SetStateAQ(a);
    p.SetStateBQ(b);
    // Tolerances are fractions of the distance from A to B, here 10 in the first dimension: nearA
    // is 0.9 / 10 = 0.09 away from A, nearB 0.05 from B, mid 0.5 from B. The second coordinates
    // are off by 2 and 8 but must not count, as A and B agree there.
    const double nearA[2] = {0.9, 7.0}, nearB[2] = {9.5, -3.0}, mid[2] = {5.0, 5.0};
    EXPECT_TRUE(p.IsReachStateA(0, nearA, 0.1));
    EXPECT_FALSE(p.IsReachStateA(0, nearA, 0.05));
    EXPECT_TRUE(p.IsReachStateB(0, nearB, 0.1));
    EXPECT_FALSE(p.IsReachStateB(0, mid, 0.4));
    EXPECT_TRUE(p.IsReachStateA(0, a, 0.0));
    EXPECT_FALSE(p.IsReachStateA(0, nearA, 0.0));
    CmdFourierPath none;
    // Without dimensions there is nothing to compare, so the test holds and the null point is
    // accepted.
    EXPECT_TRUE(none.IsReachStateA(0, nullptr, 0.0));
}

TEST(FourierPath, KnotsLengthAndReset)
{
    CmdFourierPath p;
    setupLine(p, 2, 4);
    p.InitKnotsCoordinates();
    // Knot 2 of 4 lies at lambda 0.5, so its x is 1 + 2 * 0.5 = 2.
    EXPECT_DOUBLE_EQ(p.m_knots[2 * 2 + 0], 2.0);
    EXPECT_NEAR(p.GetPathLength(), sqrt(13.0), 1e-14);
    p.m_knotCounts[2] = 3.0;
    // Index 5 is 2 * 2 + 1, the second force component of knot 2, and metric index 11 is the last
    // of its four values. The count of knot 3 is the control that a reset of one knot must leave
    // alone.
    p.m_knotForces[5] = 1.0;
    p.m_knotMetrics[2 * 4 + 3] = 7.0;
    p.m_knotCounts[3] = 1.0;
    p.ResetKnotForce(2);
    EXPECT_EQ(p.m_knotCounts[2], 0.0);
    EXPECT_EQ(p.m_knotForces[5], 0.0);
    EXPECT_EQ(p.m_knotMetrics[11], 0.0);
    EXPECT_EQ(p.m_knotCounts[3], 1.0);
    p.ResetKnotForce(99);   // out of range: nothing
    p.ResetKnotsForces();
    EXPECT_EQ(p.m_knotCounts[3], 0.0);
    // Resetting all knots clears what was accumulated but keeps their coordinates.
    EXPECT_DOUBLE_EQ(p.m_knots[2 * 2 + 0], 2.0);
}

TEST(FourierPath, SmoothCurveMovesOnlyPointsAboveTheCutoff)
{
    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(1, 2, 4, true));
    std::vector<double> pts = {0.0, 1.0, 0.0, 1.0, 0.0};
    // All counts are still zero, and a count equal to the cutoff is not above it, so nothing
    // moves.
    std::string out = Stdout([&] { p.SmoothCurve(pts.data(), 5, 0.5, 0.0); });
    EXPECT_EQ(pts, std::vector<double>({0.0, 1.0, 0.0, 1.0, 0.0}));
    EXPECT_EQ(out, "\ntotal 0 nodes were smoothed with smoothing factor 0.5, cutoff_count=0\n");
    // Only points 1 and 2 now exceed the cutoff of 1. Point 3 keeps its value 1.0 because its
    // count is zero.
    p.m_knotCounts[1] = 2.0;
    p.m_knotCounts[2] = 2.0;
    out = Stdout([&] { p.SmoothCurve(pts.data(), 5, 0.5, 1.0); });
    // from the unchanged neighbours: 0.5*0.5*(0+0) + 0.5*1, 0.5*0.5*(1+1) + 0.5*0
    EXPECT_EQ(pts, std::vector<double>({0.0, 0.5, 0.5, 1.0, 0.0}));
    EXPECT_TRUE(Has(out, "total 2 nodes"));
}

TEST(FourierPath, PrintGridPathWritesNtermsPlusOneLines)
{
    ScratchDir dir;
    WriterGuard guard;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // The grid file gets a relative name, so the test works inside the scratch folder and changes
    // back at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CmdFourierPath p;
    setupLine(p, 4);
    const double scale[2] = {2.0, 1.0};
    std::string out = Stdout([&] { p.PrintGridPath(7, scale, true); });
    EXPECT_EQ(out, "\nSave path to file \"path_00000000007.txt\"\n");
    const std::string text = tavirtest::readfile("path_00000000007.txt");
    int lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 5);
    char first[256];
    // At lambda 0 the path is at A = (1, 2). The scale doubles x to 2, while the last two columns
    // hold the unscaled slopes 2 and -3.
    snprintf(first, sizeof(first), "%15g %15g %15g%15g %15g \n", 2.0, 2.0, 0.0, 2.0, -3.0);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), first);
    // one dimension: lambda first
    CmdFourierPath one;
    ASSERT_TRUE(one.InitDimension(1, 2, 4, true));
    const double b = 4.0;
    one.SetStateBQ(&b);
    Stdout([&] { one.PrintGridPath(8, nullptr, false); });
    // Two terms give lines at lambda 0, 0.5 and 1. The second is compared: A was not set and
    // counts as 0, so the value is 0.5 * 4 = 2.
    snprintf(first, sizeof(first), "%15g %15g \n", 0.5, 2.0);
    const std::string t1 = tavirtest::readfile("path_00000000008.txt");
    // The length runs from the first newline to the second, so the piece taken after the first
    // includes the closing newline.
    EXPECT_EQ(t1.substr(t1.find('\n') + 1, t1.find('\n', t1.find('\n') + 1) - t1.find('\n')), first);
    // a file that cannot be opened writes nothing and says nothing of a save
    ASSERT_EQ(mkdir("path_00000000009.txt", 0700), 0);
    LogCapture log;
    // A folder already bears this file name, so opening it for writing fails whatever rights the
    // user has.
    out = Stdout([&] { p.PrintGridPath(9, scale, false); });
    EXPECT_FALSE(Has(out, "Save path"));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(FourierPath, RestartFileNameTakesAnyLength)
{
    CmdFourierPath p;
    const std::string longName(3000, 'x');
    Stdout([&] { p.SetRestartFileName(longName.c_str(), longName.size()); });
    EXPECT_EQ(p.m_rstFileName, longName);
    // The length decides, not the terminating null: three characters of the six are kept.
    std::string out = Stdout([&] { p.SetRestartFileName("abcdef", 3); });
    EXPECT_EQ(p.m_rstFileName, "abc");
    EXPECT_EQ(out, "\nrestart file name abc\n");
}

} // namespace
