// The radial distribution function: how a pair shares its weight between
// bins, which pairs count (self pairs, images beyond half the cell), and the
// table of a whole walk, also when no pair falls within the range.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "molsys/mdatomgroup.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

std::vector<double> hist(double cutoff, double bin)
{
    return std::vector<double>((size_t)(int)((1.0 / bin) * cutoff) + 1, 0.0);
}

TEST(TrjRdf, APairSharesItsWeightBetweenTheTwoNearestBinEdges)
{
    const double ref[3] = {1.0, 2.0, 3.0}, tar[3] = {1.0, 2.0 + 2.34, 3.0};
    std::vector<double> h = hist(20.0, 0.1);
    ASSERT_EQ(h.size(), 201u);
    EXPECT_EQ(CmdTrjIo::AddRdfPairs(ref, 1, tar, 1, nullptr, 20.0, 0.001, 0.1, &h), 1);
    EXPECT_NEAR(h[23], 0.6, 1e-9);
    EXPECT_NEAR(h[24], 0.4, 1e-9);
    double sum = 0.0;
    for (double v : h) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST(TrjRdf, SelfPairsAndPairsOutsideTheRangeDoNotCount)
{
    // three centres on a line, 1 and 5 A apart; the same set as targets
    const double c[9] = {0, 0, 0, 1, 0, 0, 6, 0, 0};
    std::vector<double> h = hist(5.5, 0.5);
    // pairs (1), (5), (6 beyond the cutoff) both ways; the zero distances stay out
    EXPECT_EQ(CmdTrjIo::AddRdfPairs(c, 3, c, 3, nullptr, 5.5, 0.001, 0.5, &h), 4);
    EXPECT_NEAR(h[2], 2.0, 1e-12);
    EXPECT_NEAR(h[10], 2.0, 1e-12);
    // startpos above 1 leaves the short pair out
    std::vector<double> h2 = hist(5.5, 0.5);
    EXPECT_EQ(CmdTrjIo::AddRdfPairs(c, 3, c, 3, nullptr, 5.5, 1.5, 0.5, &h2), 2);
}

TEST(TrjRdf, ImagesCountOnceForEveryShiftWithinTheCutoff)
{
    CmdCrystalUnit cell;
    const double p[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(cell.Init(0, p));
    const double ref[3] = {1, 5, 5}, tar[3] = {4, 5, 5};
    std::vector<double> h = hist(8.0, 1.0);
    // direct 3 A and through the cell 7 A; the other images lie beyond 8 A
    EXPECT_EQ(CmdTrjIo::AddRdfPairs(ref, 1, tar, 1, &cell, 8.0, 0.001, 1.0, &h), 2);
    EXPECT_NEAR(h[3], 1.0, 1e-12);
    EXPECT_NEAR(h[7], 1.0, 1e-12);
    // the same pair without a cell: once
    std::vector<double> h2 = hist(8.0, 1.0);
    EXPECT_EQ(CmdTrjIo::AddRdfPairs(ref, 1, tar, 1, nullptr, 8.0, 0.001, 1.0, &h2), 1);
}

// A centre without a position (an atom group whose coordinates are not
// numbers) pairs with nothing, as reference or as target.
TEST(TrjRdf, ACentreThatIsNotFinitePairsWithNothing)
{
    const double nan = std::nan("");
    const double c[9] = {0, 0, 0, nan, 0, 0, 2, 0, 0};
    std::vector<double> h = hist(5.0, 0.5);
    EXPECT_EQ(CmdTrjIo::AddRdfPairs(c, 3, c, 3, nullptr, 5.0, 0.001, 0.5, &h), 2);
    for (double v : h) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(h[4], 2.0, 1e-12);
}

class TrjRdfWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePython()) GTEST_SKIP() << PYTHON << " is not installed";
    }
    // the table of TrjCalcRg over one frame of the positions, one atom per group
    std::string table(const std::vector<double>& xyz, double cutoff, double bin, std::string* log)
    {
        const int n = (int)xyz.size() / 3;
        const std::string path = m_dir / "r.trj", out = m_dir / "r.dat";
        EXPECT_TRUE(writeKivel(path, n, framesAt({0}, 0.001, {xyz})));
        CmdTrjIo r;
        r.addInTrjfile(path.c_str(), true);
        std::vector<double> x(xyz.size()), m((size_t)n, 1.0);
        tmdtrj_target_ t;
        t.natoms = n;
        t.x = x.data();
        t.mass = m.data();
        std::vector<CmdPSF_AtomGroup> groups;
        for (int k = 0; k < n; k++) groups.emplace_back(std::vector<int>{k});
        CmdTrjResult res;
        EXPECT_TRUE(res.Open(out.c_str(), false));
        LogCapture cap;
        tmdtrj_window_ w;
        EXPECT_EQ(r.TrjCalcRg(w, t, groups, groups, cutoff, 0.001, bin, &res, nullptr), 1);
        EXPECT_TRUE(res.Close());
        *log = cap.text();
        return tavirtest::readfile(out);
    }
    ScratchDir m_dir;
    GlobalsGuard m_guard;
};

TEST_F(TrjRdfWalk, DefaultsGiveTwoHundredRowsNormalisedToTheSphere)
{
    std::string log;
    const std::string t = table({0, 0, 0, 0, 0, 2.25}, 20.0, 0.1, &log);
    std::istringstream in(t);
    std::vector<std::pair<double, double>> rows;
    double r, g;
    while (in >> r >> g) rows.push_back({r, g});
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows[199].first, 19.9);
    // both pair directions land on 2.2 and 2.3 (weights 0.5 each of 2):
    // g = (1/2) (4/3 pi R^3) / (4 pi b^3 k^2)
    const double sphere = 4.1887902047863905 * 8000.0;
    EXPECT_NEAR(rows[22].second, 0.5 * sphere / (12.566370614359172 * 1e-3 * 22 * 22), 1e-6 * rows[22].second);
    EXPECT_NEAR(rows[23].second, 0.5 * sphere / (12.566370614359172 * 1e-3 * 23 * 23), 1e-6 * rows[23].second);
    EXPECT_EQ(rows[21].second, 0.0);
    EXPECT_NE(log.find("Total 1 frames processed"), std::string::npos);
}

TEST_F(TrjRdfWalk, NoPairInRangeGivesRowsOfZeroAndAWarning)
{
    std::string log;
    const std::string t = table({0, 0, 0, 0, 0, 9}, 5.0, 1.0, &log);
    EXPECT_EQ(t, "0 0\n1 0\n2 0\n3 0\n4 0\n");
    EXPECT_NE(log.find("* no pair of centres within 0.001 to 5 Angstrom: the distribution is 0"), std::string::npos)
        << log;
}

}  // namespace
