// Fitting the sine series to samples, against numpy/scipy fixtures
// (data/make_fixtures.py): a known curve sampled at lambda = m/n gives its
// coefficients back (a DST-I), samples on the line give none, and noisy
// two-dimensional samples with empty bins give the coefficients of numpy's
// binning, gap filling and transform.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bias/mdfourierpath.h"
#include "bias_testutil.h"

namespace {

using namespace biastest;

// The path of the DST fixture: A = (0, 0), B = (1, 0), lambda measured along
// the first variable only.
void setupDst(CmdFourierPath& p, const Table& t)
{
    const int n = (int)t.one("nterms");
    ASSERT_TRUE(p.InitDimension(2, n, 100, false));
    const double a[2] = {0.0, 0.0}, b[2] = {1.0, 0.0};
    p.SetStateAQ(a);
    p.SetStateBQ(b);
}

std::vector<double> dstSamples(const Table& t)
{
    std::vector<double> s;
    for (size_t m = 0; m < t["lambda"].size(); m++) {
        s.push_back(t["lambda"][m]);
        s.push_back(t["x1"][m]);
    }
    return s;
}

TEST(FourierPathFit, SamplesOfASineSeriesGiveItsCoefficientsBack)
{
    Table t("fit_dst.txt");
    ASSERT_TRUE(t.ok());
    CmdFourierPath p;
    setupDst(p, t);
    std::vector<double> s = dstSamples(t);
    // a sample at B has lambda 1 and lands in no bin
    s.push_back(1.0);
    s.push_back(0.0);
    p.CalculateFourierPath(s.data(), (int)s.size() / 2);
    const int n = p.m_nterms;
    for (int k = 0; k < n; k++) {
        EXPECT_NEAR(p.m_coefs[k], 0.0, 1e-14) << k;
        EXPECT_NEAR(p.m_coefs[n + k], t["coefs"][k], kTightTol) << k;
    }
    // the fitted path reproduces the curve, and the knots lie on it
    double q[2];
    for (size_t i = 0; i < t["grid"].size(); i++) {
        p.GetQLambda(t["grid"][i], q);
        EXPECT_NEAR(q[1], t["curve"][i], kTightTol) << t["grid"][i];
    }
    p.GetQLambda(0.37, q);
    EXPECT_NEAR(p.m_knots[2 * 37 + 1], q[1], 1e-15);
}

TEST(FourierPathFit, RawSamplesFitTheSameWays)
{
    Table t("fit_dst.txt");
    ASSERT_TRUE(t.ok());
    const std::vector<double> s = dstSamples(t);
    // ordered raw samples through CalcFourierPath
    CmdFourierPath p;
    setupDst(p, t);
    for (size_t m = 0; m < s.size() / 2; m++) p.AddRawPathData(&s[2 * m]);
    p.CalcFourierPath();
    // the straight-line projection of CalcFourierSinSeries is lambda itself here
    CmdFourierPath r;
    setupDst(r, t);
    for (size_t m = 0; m < s.size() / 2; m++) r.AddRawPathData(&s[2 * m]);
    r.m_coefs[0] = 5.0;   // the first variable keeps the straight line
    const std::string out = Stdout([&] { r.CalcFourierSinSeries(); });
    const int n = p.m_nterms;
    for (int k = 0; k < n; k++) {
        EXPECT_NEAR(p.m_coefs[n + k], t["coefs"][k], kTightTol) << k;
        EXPECT_NEAR(r.m_coefs[n + k], t["coefs"][k], kTightTol) << k;
        EXPECT_EQ(r.m_coefs[k], 0.0);
    }
    EXPECT_EQ(out.rfind("\nRaw data:\n", 0), 0u);
    EXPECT_TRUE(Has(out, "\nMeshed grids data\n0 0\n0.0625 "));
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    p.ClearRawRestrainData();
    EXPECT_TRUE(p.m_rawData.empty());
    // one variable: only its row is zeroed, nothing printed
    CmdFourierPath one;
    ASSERT_TRUE(one.InitDimension(1, 4, 10, true));
    one.m_coefs[2] = 1.0;
    EXPECT_EQ(Stdout([&] { one.CalcFourierSinSeries(); }), "");
    EXPECT_EQ(one.m_coefs[2], 0.0);
}

TEST(FourierPathFit, NoisySamplesWithEmptyBinsMatchNumpy)
{
    Table t("fit_noisy2d.txt");
    ASSERT_TRUE(t.ok());
    CmdFourierPath p;
    const int n = (int)t.one("nterms");
    ASSERT_TRUE(p.InitDimension(2, n, 50, true));
    p.SetStateAQ(t["A"].data());
    p.SetStateBQ(t["B"].data());
    const std::vector<double>& s = t["samples"];
    const int count = (int)s.size() / 2;
    std::vector<double> lambdas(count);
    ASSERT_TRUE(p.GetArcLengthLambdas(s.data(), count, lambdas.data()));
    for (int m = 0; m < count; m++) EXPECT_TRUE(Near(lambdas[m], t["lambdas"][m], kTightTol)) << m;
    p.CalculateFourierPath(s.data(), count);
    for (int k = 0; k < n; k++) {
        EXPECT_NEAR(p.m_coefs[k], t["coefs0"][k], 1e-10) << k;
        EXPECT_NEAR(p.m_coefs[n + k], t["coefs1"][k], 1e-10) << k;
    }
}

TEST(FourierPathFit, SamplesOnTheLineGiveNoSineTerms)
{
    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(2, 8, 20, true));
    const double a[2] = {1.0, -1.0}, b[2] = {4.0, 3.0};
    p.SetStateAQ(a);
    p.SetStateBQ(b);
    p.m_coefs[3] = 0.7;
    std::vector<double> s;
    for (double l : {0.05, 0.2, 0.33, 0.5, 0.61, 0.9}) {
        s.push_back(1.0 + 3.0 * l);
        s.push_back(-1.0 + 4.0 * l);
    }
    p.CalculateFourierPath(s.data(), 6);
    for (double c : p.m_coefs) EXPECT_NEAR(c, 0.0, 1e-14);
}

TEST(FourierPathFit, EdgeCasesOfTheSampleList)
{
    CmdFourierPath p;
    ASSERT_TRUE(p.InitDimension(2, 4, 20, true));
    const double a[2] = {0.0, 0.0}, b[2] = {4.0, 0.0};
    p.SetStateAQ(a);
    p.SetStateBQ(b);
    // one sample: lambda = |s - A| / (|s - A| + |B - s|)
    const double one[2] = {1.0, 1.0};
    double l = -1.0;
    ASSERT_TRUE(p.GetArcLengthLambdas(one, 1, &l));
    EXPECT_DOUBLE_EQ(l, sqrt(2.0) / (sqrt(2.0) + sqrt(10.0)));
    // with the first variable only, samples that do not move along it share lambda
    p.m_bAllDims = false;
    const double same[4] = {1.0, 0.0, 1.0, 3.0};
    double ls[2];
    ASSERT_TRUE(p.GetArcLengthLambdas(same, 2, ls));
    EXPECT_EQ(ls[0], ls[1]);
    // count < 1 changes nothing
    p.m_coefs[1] = 0.5;
    p.CalculateFourierPath(one, 0);
    EXPECT_EQ(p.m_coefs[1], 0.5);
    // no arc length at all (A = B, samples at A): nothing changes, no NaN
    p.SetStateBQ(a);
    const double atA[4] = {0.0, 0.0, 0.0, 0.0};
    std::string out = Stdout([&] { p.CalculateFourierPath(atA, 2); });
    EXPECT_TRUE(Has(out, "no arc length"));
    EXPECT_EQ(p.m_coefs[1], 0.5);
    for (double c : p.m_coefs) EXPECT_FALSE(std::isnan(c));
}

TEST(FourierPathFit, SineTransformOfAConstant)
{
    const int n = 6;
    std::vector<double> in(n, 1.5), out(n, -9.0);
    CmdFourierPath::FFTSine(in.data(), out.data(), n);
    for (int m = 1; m <= n; m++) {
        double s = 0.0;
        for (int k = 0; k < n; k++) s += sin(m * 3.141592653589793 * k / n);
        EXPECT_NEAR(out[m - 1], 3.0 * s, 1e-14) << m;
    }
    CmdFourierPath::FFTSine(in.data(), out.data(), 0);   // nothing
}

} // namespace
