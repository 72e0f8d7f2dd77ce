// Ranking of ion sites by potential and their spacing: ties, the minimum
// spacing through the cell's images, lists that run out, the continued
// walk, the lazily ranked blocks against a full sort, and the potential
// statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "molsys/mdionsites.h"
#include "numeric/mdcrystalunit.h"

namespace {

std::vector<CmdXYZCoord> line(int n, double step)
{
    std::vector<CmdXYZCoord> p;
    for (int k = 0; k < n; ++k) p.push_back(CmdXYZCoord(k * step, 0.0, 0.0));
    return p;
}

std::vector<int> walk(CmdIonSiteSearch* s, const CmdCrystalUnit& cell, int want)
{
    while (s->Count() < want && s->Next(cell)) {
    }
    return s->Sites();
}

TEST(IonSites, TiesSpacingAndShrinkingLists)
{
    const CmdCrystalUnit none;
    const std::vector<CmdXYZCoord> p = line(6, 1.0);
    const std::vector<double> v = {5, 9, 9, 1, 7, 1};
    // highest first: of the two 9s the earlier; 2 at 1 A is too close
    // (spacing 2 A); the two 1s at the far end tie as well
    CmdIonSiteSearch hi(p, v, false, 4.0);
    EXPECT_EQ(walk(&hi, none, 10), (std::vector<int>{1, 4}));
    EXPECT_EQ(hi.Cursor(), 6);
    EXPECT_FALSE(hi.Next(none));
    CmdIonSiteSearch lo(p, v, true, 4.0);
    EXPECT_EQ(walk(&lo, none, 10), (std::vector<int>{3, 5, 0}));
    // without spacing every point is a site, the order is the ranking
    CmdIonSiteSearch all(p, v, true, 0.0);
    EXPECT_EQ(walk(&all, none, 10), (std::vector<int>{3, 5, 0, 4, 1, 2}));
}

TEST(IonSites, SpacingByMinimumImageAndAContinuedWalk)
{
    CmdCrystalUnit cell;
    const double abc[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(cell.Init("cubic", abc));
    const std::vector<CmdXYZCoord> p = {CmdXYZCoord(-4.5, 0, 0), CmdXYZCoord(4.5, 0, 0), CmdXYZCoord(0, 0, 0)};
    const std::vector<double> v = {3, 2, 1};
    // -4.5 and 4.5 are 1 A apart through the cell's face
    CmdIonSiteSearch s(p, v, false, 4.0);
    ASSERT_TRUE(s.Next(cell));
    EXPECT_EQ(s.Sites(), (std::vector<int>{0}));
    // the walk goes on where it stopped
    ASSERT_TRUE(s.Next(cell));
    EXPECT_EQ(s.Sites(), (std::vector<int>{0, 2}));
    // without the cell they are far apart
    const CmdCrystalUnit none;
    CmdIonSiteSearch t(p, v, false, 4.0);
    EXPECT_EQ(walk(&t, none, 3), (std::vector<int>{0, 1, 2}));
}

TEST(IonSites, BlockRankingEqualsAFullSortAndGreedyChoice)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<CmdXYZCoord> p;
    std::vector<double> v;
    for (int k = 0; k < 5000; ++k) {
        p.push_back(CmdXYZCoord(20 * u(gen), 20 * u(gen), 20 * u(gen)));
        v.push_back(std::floor(50 * u(gen)));  // many ties
    }
    const CmdCrystalUnit none;
    for (bool asc : {true, false}) {
        std::vector<int> order(p.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = (int)k;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return asc ? v[a] < v[b] : v[a] > v[b]; });
        std::vector<int> expect;
        for (int k : order) {
            bool ok = true;
            for (int s : expect) ok = ok && p[k].sDistanceWithPoint(p[s]) >= 9.0;
            if (ok) expect.push_back(k);
        }
        CmdIonSiteSearch s(p, v, asc, 9.0);
        EXPECT_EQ(walk(&s, none, 1 << 30), expect) << asc;
    }
}

TEST(IonSites, PotentialStatisticsUseDivisorN)
{
    const tion_potstats_ s = IonPotentialStats({1, 2, 3, 4});
    EXPECT_EQ(s.vmin, 1.0);
    EXPECT_EQ(s.vmax, 4.0);
    EXPECT_DOUBLE_EQ(s.vavg, 2.5);
    EXPECT_DOUBLE_EQ(s.vsig, std::sqrt(1.25));
    const tion_potstats_ z = IonPotentialStats({});
    EXPECT_EQ(z.vsig, 0.0);
}

}  // namespace
