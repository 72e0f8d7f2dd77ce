// The neighbourhood search behind "around" (direct and through the periodic
// cell's images) checked against an all-pairs search, its edge cases, and
// the grid of points where ions may be placed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"

namespace {

void put(CmdPSF* psf, double x, double y, double z)
{
    molsystest::addAtom(psf, {x, y, z, 12.0, 0.0, 0.0, "A", psf->GetAtomCount() + 1});
}

std::vector<int> around(const CmdPSF& psf, const std::vector<int>& group, double r, bool pbc = true)
{
    std::unique_ptr<bool[]> f(new bool[(size_t)psf.GetAtomCount() + 1]);
    const bool ok = pbc ? psf.doSelectAround_withPBC(&group, r, f.get()) : psf.doSelectAround(&group, r, f.get());
    EXPECT_TRUE(ok);
    std::vector<int> out;
    for (int k = 0; k < psf.GetAtomCount(); k++)
        if (f[(size_t)k]) out.push_back(k);
    return out;
}

// every pair, every image translation
std::vector<int> aroundAllPairs(const CmdPSF& psf, const std::vector<int>& group, double r)
{
    std::vector<bool> in((size_t)psf.GetAtomCount(), false);
    for (int a : group) in[(size_t)a] = true;
    const bool pbc = psf.m_box.IsValid();
    const int nt = pbc ? psf.m_box.GetNumImgTrans() : 0;
    const double* t = psf.m_box.GetImgTransMat();
    std::vector<int> out;
    for (int k = 0; k < psf.GetAtomCount(); k++) {
        if (in[(size_t)k]) continue;
        bool hit = false;
        for (int m : group) {
            for (int j = -1; j < nt && !hit; j++) {
                CmdXYZCoord p = psf.m_atoms[(size_t)k].m_crd;
                if (j >= 0) p = p + CmdXYZCoord(t[3 * j], t[3 * j + 1], t[3 * j + 2]);
                hit = p.sDistanceWithPoint(psf.m_atoms[(size_t)m].m_crd) < r * r;
            }
        }
        if (hit) out.push_back(k);
    }
    return out;
}

// a small deterministic generator (no dependence on the library's own)
struct Lcg {
    unsigned long long s = 12345;
    double next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(s >> 11) / 9007199254740992.0;
    }
};

TEST(SelectAround, StrictCutoffAndGroupNeverSelected)
{
    CmdPSF psf;
    put(&psf, 0, 0, 0);
    put(&psf, 4.9, 0, 0);
    put(&psf, 0, 5.0, 0);
    put(&psf, 0, 0, 0.5);  // a second group atom close to the first
    EXPECT_EQ(around(psf, {0, 3}, 5.0), std::vector<int>{1});
    EXPECT_EQ(around(psf, {}, 5.0), std::vector<int>{});
}

TEST(SelectAround, ImagesOfTheCell)
{
    CmdPSF psf;
    put(&psf, -14.5, 0, 0);
    put(&psf, 14.5, 0, 0);
    EXPECT_EQ(around(psf, {0}, 3.0), std::vector<int>{});  // no cell: 29 A apart
    const double cell[6] = {30, 30, 30, 90, 90, 90};
    ASSERT_TRUE(psf.m_box.Init("cubic", cell));
    EXPECT_EQ(around(psf, {0}, 3.0), std::vector<int>{1});
    EXPECT_EQ(around(psf, {0}, 3.0, false), std::vector<int>{});  // direct search only
}

TEST(SelectAround, EmptySystemAnswersFalse)
{
    CmdPSF psf;
    bool f[1] = {true};
    std::vector<int> g;
    EXPECT_FALSE(psf.doSelectAround_withPBC(&g, 3.0, f));
    EXPECT_FALSE(psf.doSelectAround(&g, 3.0, f));
}

TEST(SelectAround, AgreesWithAllPairsInCells)
{
    const char* types[] = {"cubic", "orthorhombic", "octahedral"};
    const double cells[3][6] = {{30, 30, 30, 90, 90, 90},
                                {24, 31, 40, 90, 90, 90},
                                {36, 36, 36, 109.4712206344907, 109.4712206344907, 109.4712206344907}};
    for (int c = 0; c < 3; c++) {
        CmdPSF psf;
        Lcg rng;
        for (int k = 0; k < 600; k++)   // some atoms outside the cell
            put(&psf, 44 * rng.next() - 22, 44 * rng.next() - 22, 44 * rng.next() - 22);
        ASSERT_TRUE(psf.m_box.Init(types[c], cells[c])) << types[c];
        std::vector<int> group;
        for (int k = 0; k < 600; k += 9) group.push_back(k);
        for (double r : {0.7, 2.5, 5.0, 11.0}) {
            EXPECT_EQ(around(psf, group, r), aroundAllPairs(psf, group, r)) << types[c] << " r=" << r;
        }
    }
}

TEST(SelectAround, FarSpreadAndBadPositionsNeedNoHugeGrid)
{
    CmdPSF psf;
    put(&psf, 0, 0, 0);
    put(&psf, 1e7, -1e7, 1e7);  // a grid of 1-A cells over this would not fit in memory
    put(&psf, 1, 0, 0);
    put(&psf, 1e7 + 1, -1e7, 1e7);
    put(&psf, 1e300, 1e300, -1e300);
    put(&psf, std::numeric_limits<double>::quiet_NaN(), 0, 0);
    put(&psf, std::numeric_limits<double>::infinity(), 0, 0);
    put(&psf, -1e308, 1e308, 0);
    EXPECT_EQ(around(psf, {0, 1, 5, 6}, 1.5), (std::vector<int>{2, 3}));
    EXPECT_EQ(around(psf, {0, 4, 7}, 1.5), (std::vector<int>{2}));
    EXPECT_EQ(around(psf, {0, 1, 2, 3}, 1.5), (std::vector<int>{}));
}

// ---------------------------------------------------------------- ion grid

TEST(IonGrid, NoCellNoPoints)
{
    CmdPSF psf;
    put(&psf, 0, 0, 0);
    CmdPSF_AtomGroup g;
    g.Add(0);
    std::vector<CmdXYZCoord> pts(3);
    psf.BuildIonsAccessibleGrids(&g, 2.0, 1.0, pts);
    EXPECT_TRUE(pts.empty());
}

TEST(IonGrid, PointsPerAxisAndSmallestSpacing)
{
    CmdPSF psf;
    const double cell[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(psf.m_box.Init("cubic", cell));
    std::vector<CmdXYZCoord> pts;
    psf.BuildIonsAccessibleGrids(nullptr, 2.0, 1.0, pts);
    // 11 points per axis from -5 to 5; the faces belong to the cell
    ASSERT_EQ(pts.size(), 11u * 11u * 11u);
    EXPECT_TRUE(pts.front().IsEqual(CmdXYZCoord(-5.0, -5.0, -5.0)));
    EXPECT_TRUE(pts.back().IsEqual(CmdXYZCoord(5.0, 5.0, 5.0)));
    EXPECT_TRUE(pts[1].IsEqual(CmdXYZCoord(-5.0, -5.0, -4.0)));   // k innermost

    const double small[6] = {1, 1, 1, 90, 90, 90};
    ASSERT_TRUE(psf.m_box.Init("cubic", small));
    psf.BuildIonsAccessibleGrids(nullptr, 2.0, 0.05, pts);
    EXPECT_EQ(pts.size(), 11u * 11u * 11u);   // spacing 0.1, not 0.05
}

TEST(IonGrid, ExclusionByDistancePlusRadiusAndImages)
{
    CmdPSF psf;
    molsystest::addAtom(&psf, {0, 0, 0, 12.0, 0.0, 1.5, "A", 1});
    const double cell[6] = {20, 20, 20, 90, 90, 90};
    ASSERT_TRUE(psf.m_box.Init("cubic", cell));
    CmdPSF_AtomGroup g;
    g.Add(0);
    std::vector<CmdXYZCoord> pts;
    psf.BuildIonsAccessibleGrids(&g, 2.0, 0.5, pts);
    auto has = [&](double x, double y, double z) {
        for (const CmdXYZCoord& p : pts)
            if (p.IsEqual(CmdXYZCoord(x, y, z))) return true;
        return false;
    };
    EXPECT_TRUE(has(3.5, 0, 0));    // exactly distance + radius away: stays
    EXPECT_FALSE(has(3.0, 0, 0));
    EXPECT_FALSE(has(0, -2.5, 2.0));
    for (const CmdXYZCoord& p : pts) ASSERT_GE(p.sDistanceWithPoint(CmdXYZCoord(0, 0, 0)), 3.5 * 3.5);

    // an atom near a face removes points on the other side through its image
    psf.m_atoms[0].m_crd = CmdXYZCoord(9.8, 0, 0);
    psf.BuildIonsAccessibleGrids(&g, 2.0, 0.5, pts);
    EXPECT_FALSE(has(-9.5, 0, 0));
    EXPECT_FALSE(has(-7.0, 0, 0));   // 3.2 from the image at -10.2
    EXPECT_TRUE(has(-6.5, 0, 0));    // 3.7 from it
}

}  // namespace

// Selections inside "around" and "in" count their depth per call: a chain of
// nested selections deeper than 64 is refused, a shallow one anywhere below
// that runs, and a refused one leaves nothing behind for the next call.
TEST(SelectAround, NestingDepthIsPerCall)
{
    CmdPSF psf;
    put(&psf, 0, 0, 0);
    put(&psf, 1, 0, 0);
    put(&psf, 5, 0, 0);
    const CmdString one("around (resid 1) cutoff 1.5");
    std::vector<int> out;
    ASSERT_TRUE(psf.doSelect(one, &out));
    EXPECT_EQ(out, (std::vector<int>{1}));

    // 70 nested "around": refused with the message
    std::string deep = "resid 1";
    for (int k = 0; k < 70; k++) deep = "around (" + deep + ") cutoff 100";
    molsystest::LogCapture log;
    out.clear();
    EXPECT_FALSE(psf.doSelect(CmdString(deep.c_str()), &out));
    EXPECT_NE(log.text().find("selections nested too deeply"), std::string::npos);

    // the same one-level selection, started as if it were 64 deep, is
    // refused; started at 63 it runs; a fresh call runs again
    out.clear();
    EXPECT_FALSE(psf.doSelect(one, &out, 64));
    out.clear();
    EXPECT_TRUE(psf.doSelect(one, &out, 63));
    out.clear();
    EXPECT_TRUE(psf.doSelect(one, &out));
    EXPECT_EQ(out, (std::vector<int>{1}));
}
