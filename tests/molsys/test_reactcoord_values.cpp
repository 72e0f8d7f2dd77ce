// Reaction coordinates: the kind table, validity, the values of every kind
// on hand-made centres (the edge cases: first pos evaluation, sign of zcom,
// straight angles, planar dihedrals, coincident centres, drmsd of equal
// references, distances to a line and a plane), the index map, and the
// second form on a molecular system.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord.h"
#include "molsys_testutil.h"
#include "rc_testutil.h"

namespace {

using namespace rctest;

const double PI = 3.141592653589793;

// Atoms at the given points, one unit mass each; group k is atom k.
Frame pointsFrame(const std::vector<std::vector<double>>& pts)
{
    Frame f;
    f.n = (int)pts.size();
    for (size_t i = 0; i < pts.size(); ++i) {
        for (int d = 0; d < 3; ++d) f.x.push_back(pts[i][(size_t)d]);
        f.m.push_back(1.0);
        f.map.push_back((int)i);
    }
    f.ref1 = f.x;
    f.ref2 = f.x;
    return f;
}

CmdReactCoord kindOn(int kind, int ngroups)
{
    CmdReactCoord rc;
    rc.m_itype = kind;
    for (int k = 0; k < ngroups; ++k) rc.m_groups.push_back(group({k}));
    return rc;
}

double valueOf(CmdReactCoord& rc, const Frame& f)
{
    return rc.CalcValue(f.x.data(), f.m.data(), f.map.data(), f.ref1.data(), f.ref2.data());
}

TEST(ReactCoordKinds, WordsKeywordsAndNames)
{
    struct Row {
        const char* word;
        int code;
        const char* keyword;
        const char* display;
    } rows[] = {
        {"zrgy", 1, "zrgy", "ZRadiusGy"},   {"RGYZ", 1, "zrgy", "ZRadiusGy"},   {"rgy", 2, "rgy", "RadiusG"},
        {"displacement", 3, "dist", "Distance"}, {"z", 4, "zcom", "Zcom"},     {"YDIS", 5, "ycom", "Ycom"},
        {"xdistance", 6, "xcom", "Xcom"},    {"angl", 8, "angle", "Angle"},    {"Torsion", 9, "dihe", "Dihedral"},
        {"rmsd", 10, "rmsd", "RMSD"},        {"drmsd", 11, "drmsd", "deltRMSD"}, {"RANGEZ", 12, "zrange", "ZRange"},
        {"blockz", 13, "zblock", "ZBlock"},  {"wallz", 14, "zwall", "ZWall"},  {"range", 15, "rrange", "RRange"},
        {"sblock", 16, "rblock", "RBlock"},  {"swall", 17, "rwall", "RWall"},  {"center", 18, "pos", "Postion"},
        {"dist2line", 20, "dist2line", "dist2line"}, {"DIST2PLANE", 21, "dist2plane", "dist2plane"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        CmdReactCoord rc;
        EXPECT_TRUE(rc.SetType(CmdString(r.word)));
        EXPECT_EQ(rc.m_itype, r.code);
        EXPECT_STREQ(rc.GetType(5).c_str(), r.keyword);
        EXPECT_STREQ(rc.GetType().c_str(), r.display);
    }
    // paxis is made by the analysis only; unknown words give kind 0
    for (const char* w : {"paxis", "unk", "", "distance2"}) {
        CmdReactCoord rc;
        rc.m_itype = 3;
        EXPECT_FALSE(rc.SetType(CmdString(w))) << w;
        EXPECT_EQ(rc.m_itype, 0);
    }
    CmdReactCoord rc;
    rc.m_itype = 19;
    EXPECT_STREQ(rc.GetType(0).c_str(), "paxis");
    EXPECT_STREQ(rc.GetType().c_str(), "Principal-Axis");
    for (int code : {0, 7, 22, 99}) {
        rc.m_itype = code;
        EXPECT_STREQ(rc.GetType(0).c_str(), "unk");
        EXPECT_STREQ(rc.GetType().c_str(), "unknown");
    }
}

TEST(ReactCoordKinds, InternalTermsAndValidity)
{
    for (int code = 0; code <= 22; ++code) {
        CmdReactCoord rc;
        rc.m_itype = code;
        const bool internal = (code >= 1 && code <= 6) || code == 8 || code == 9;
        EXPECT_EQ(rc.isInternalTerm(), internal) << code;
        const int need = (code >= 3 && code <= 6) || code == 10 || code == 11 ? 2 : code == 8 ? 3 : code == 9 ? 4 : 1;
        EXPECT_FALSE(rc.IsValid()) << code;  // no groups at all
        for (int k = 0; k < need; ++k) {
            EXPECT_FALSE(rc.IsValid()) << code << " with " << k;
            rc.m_groups.push_back(group({k}));
        }
        EXPECT_TRUE(rc.IsValid()) << code;
        rc.m_groups[(size_t)need - 1].clear();  // an empty required group
        EXPECT_FALSE(rc.IsValid()) << code;
    }
}

TEST(ReactCoordValues, CentreKindsOnHandMadePoints)
{
    // zcom: the same height gives 0, swapping the groups changes the sign
    Frame f = pointsFrame({{0, 0, 1}, {3, 4, 1}, {0, 0, 3.5}});
    CmdReactCoord z = kindOn(CmdReactCoord::RC_ZCOM, 2);
    EXPECT_EQ(valueOf(z, f), 0.0);
    z.m_groups = {group({0}), group({2})};
    EXPECT_DOUBLE_EQ(valueOf(z, f), 2.5);
    z.m_groups = {group({2}), group({0})};
    EXPECT_DOUBLE_EQ(valueOf(z, f), -2.5);
    CmdReactCoord y = kindOn(CmdReactCoord::RC_YCOM, 2), x = kindOn(CmdReactCoord::RC_XCOM, 2);
    EXPECT_DOUBLE_EQ(valueOf(y, f), 4.0);
    EXPECT_DOUBLE_EQ(valueOf(x, f), 3.0);
    CmdReactCoord d = kindOn(CmdReactCoord::RC_DIST, 2);
    EXPECT_DOUBLE_EQ(valueOf(d, f), 5.0);

    // straight angles: the middle centre between the others gives pi
    Frame line = pointsFrame({{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}});
    CmdReactCoord a = kindOn(CmdReactCoord::RC_ANGLE, 3);
    EXPECT_DOUBLE_EQ(valueOf(a, line), PI);
    Frame rounding = pointsFrame({{-0.1, 0, 0}, {0, 0, 0}, {0.3, 1e-17, 0}});
    EXPECT_DOUBLE_EQ(valueOf(a, rounding), PI);
    Frame right = pointsFrame({{1, 0, 0}, {0, 0, 0}, {0, 2, 0}});
    EXPECT_NEAR(valueOf(a, right), PI / 2, 1e-15);

    // planar dihedrals: ends on the same side 0, opposite sides pi
    CmdReactCoord h = kindOn(CmdReactCoord::RC_DIHE, 4);
    EXPECT_NEAR(valueOf(h, pointsFrame({{1, 1, 0}, {0, 0, 0}, {0, 2, 0}, {1, 3, 0}})), 0.0, 1e-15);
    EXPECT_NEAR(std::fabs(valueOf(h, pointsFrame({{1, 1, 0}, {0, 0, 0}, {0, 2, 0}, {-1, 3, 0}}))), PI, 1e-15);
    // the sign: a right-handed turn is positive
    EXPECT_NEAR(valueOf(h, pointsFrame({{1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}})), PI / 2, 1e-15);
}

TEST(ReactCoordValues, CoincidentCentresHaveNoGradient)
{
    const double a[3] = {1, 2, 3};
    double ga[3], gb[3];
    EXPECT_EQ(CmdReactCoord::calcdistanceforce(a, a, ga, gb), 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ga[k] + gb[k] + ga[k] * gb[k], 0.0);
    double gc[3];
    EXPECT_DOUBLE_EQ(CmdReactCoord::calcangleforce(a, a, a, ga, gb, gc), PI);
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(std::isnan(ga[k] + gb[k] + gc[k]));
    // dist with one group: group B repeats group A
    Frame f = randomFrame(4, 1);
    CmdReactCoord d;
    d.m_itype = CmdReactCoord::RC_DIST;
    d.m_groups = {range(0, 4), range(0, 4)};
    d.m_kforce = 10.0;
    d.m_refval = 1.0;
    d.m_bRefSet = true;
    double e = 0.0;
    const std::vector<double> g = analyticGradient(d, f, &e);
    EXPECT_DOUBLE_EQ(e, 5.0);
    for (double v : g) EXPECT_EQ(v, 0.0);
}

TEST(ReactCoordValues, PositionTakesItsReferenceAtTheFirstEvaluation)
{
    Frame f = pointsFrame({{1, 2, 3}, {3, 2, 3}});
    CmdReactCoord p;
    p.m_itype = CmdReactCoord::RC_POS;
    p.m_groups = {range(0, 2)};
    EXPECT_EQ(valueOf(p, f), 0.0);
    EXPECT_TRUE(p.m_bRefPos);
    EXPECT_TRUE(p.m_bRefSet);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.m_grad[0][k], 0.0);
    EXPECT_DOUBLE_EQ(p.m_P[0], 2.0);
    EXPECT_DOUBLE_EQ(p.m_results[2], 3.0);
    // the reference is fixed: moving the group by 0.5 along y gives 0.5
    f.x[1] += 0.5;
    f.x[4] += 0.5;
    EXPECT_DOUBLE_EQ(valueOf(p, f), 0.5);
    EXPECT_DOUBLE_EQ(p.m_grad[0][1], 1.0);
    EXPECT_DOUBLE_EQ(valueOf(p, f), 0.5);
}

TEST(ReactCoordValues, SpreadKindsAreUnweighted)
{
    Frame f = pointsFrame({{0, 0, 0}, {0, 0, 2}, {2, 0, 0}, {2, 0, 2}});
    f.m = {1.0, 100.0, 1.0, 3.0};
    CmdReactCoord zr;
    zr.m_itype = CmdReactCoord::RC_ZRGY;
    zr.m_groups = {range(0, 4)};
    EXPECT_DOUBLE_EQ(valueOf(zr, f), 1.0);
    CmdReactCoord rg = zr;
    rg.m_itype = CmdReactCoord::RC_RGY;
    EXPECT_DOUBLE_EQ(valueOf(rg, f), std::sqrt(2.0));
}

TEST(ReactCoordValues, LinePlaneAndSphere)
{
    Frame f = pointsFrame({{3, 4, 7}});
    CmdReactCoord l = kindOn(CmdReactCoord::RC_DIST2LINE, 1);
    l.m_P[2] = 1.0;   // the z axis through (0, 0, 1)
    l.m_Q[2] = 2.0;   // a direction of any length
    EXPECT_DOUBLE_EQ(valueOf(l, f), 5.0);
    EXPECT_DOUBLE_EQ(l.m_grad[0][0], 0.6);
    EXPECT_DOUBLE_EQ(l.m_grad[0][2], 0.0);
    // the plane z = 5 with a normal of length 2: the value is the distance
    CmdReactCoord p = kindOn(CmdReactCoord::RC_DIST2PLANE, 1);
    p.m_P[2] = 2.0;
    p.m_Q[0] = -10.0;
    EXPECT_DOUBLE_EQ(valueOf(p, f), 2.0);
    EXPECT_DOUBLE_EQ(p.m_grad[0][2], 1.0);
    CmdReactCoord r = kindOn(CmdReactCoord::RC_RRANGE, 1);
    r.m_Q[0] = 3.0;
    r.m_Q[1] = 4.0;
    r.m_Q[2] = 3.0;
    EXPECT_DOUBLE_EQ(valueOf(r, f), 4.0);
    EXPECT_DOUBLE_EQ(r.m_grad[0][2], 1.0);
    CmdReactCoord zw = kindOn(CmdReactCoord::RC_ZWALL, 1);
    EXPECT_DOUBLE_EQ(valueOf(zw, f), 7.0);
}

TEST(ReactCoordValues, RmsdKinds)
{
    Frame f = randomFrame(12, 31);
    CmdReactCoord r;
    r.m_itype = CmdReactCoord::RC_DRMSD;
    r.m_groups = {range(0, 8), range(4, 12)};
    f.ref2 = f.ref1;
    EXPECT_EQ(valueOf(r, f), 0.0);  // REF1 equal to REF2
    EXPECT_GT(r.m_rmsd1, 0.1);
    f = randomFrame(12, 31);
    const double d = valueOf(r, f);
    CmdReactCoord a = r, b = r;
    a.m_itype = b.m_itype = CmdReactCoord::RC_RMSD;
    Frame swapped = f;
    swapped.ref1 = f.ref2;
    EXPECT_NEAR(d, valueOf(b, swapped) - valueOf(a, f), 1e-14);
    EXPECT_DOUBLE_EQ(r.m_rmsd2, a.m_value);
    // without the reference sets (an engine that has none) the value is 0
    EXPECT_EQ(r.CalcValue(f.x.data(), f.m.data(), f.map.data(), f.ref1.data(), nullptr), 0.0);
    EXPECT_EQ(a.CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr), 0.0);
    std::vector<double> g(f.x.size(), 0.0);
    a.m_bRefSet = true;
    a.DoRestrainForce(1, 0, g.data(), f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr);
    for (double v : g) EXPECT_EQ(v, 0.0);
}

TEST(ReactCoordValues, PrincipalAxisKind)
{
    // a rod along (1, 1, 0)/sqrt 2: the axis of the smallest moment
    Frame f = pointsFrame({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3.001, 0}});
    CmdReactCoord p = kindOn(CmdReactCoord::RC_PAXIS, 1);
    p.m_groups = {range(0, 4)};
    EXPECT_EQ(valueOf(p, f), 0.0);
    EXPECT_NEAR(std::fabs(p.m_results[3]), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(std::fabs(p.m_results[4]), std::sqrt(0.5), 1e-3);
    const double ax = std::acos(p.m_results[3]) * 57.29577951308232;
    EXPECT_NEAR(p.m_results[6], ax, 1e-9);
    EXPECT_NEAR(p.m_results[8], 90.0, 1e-9);
    EXPECT_NEAR(p.m_results[0], 1.5, 1e-3);
}

// The engine's arrays are in its own order: the map sends topology atoms to
// their slots.
TEST(ReactCoordValues, IndexMapIsFollowed)
{
    const Frame f = randomFrame(6, 41);
    Frame g = f;
    for (int i = 0; i < 6; ++i) {
        const int j = (i + 4) % 6;
        g.map[(size_t)i] = j;
        g.m[(size_t)j] = f.m[(size_t)i];
        for (int d = 0; d < 3; ++d) g.x[3 * j + d] = f.x[3 * i + d];
    }
    CmdReactCoord h;
    h.m_itype = CmdReactCoord::RC_DIHE;
    h.m_groups = {group({0, 1}), group({2}), group({3, 4}), group({5})};
    CmdReactCoord h2 = h;
    EXPECT_DOUBLE_EQ(valueOf(h, f), valueOf(h2, g));
}

TEST(ReactCoordValues, SecondFormReadsTheSystem)
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{0, 0, 0, 12, 0, 1, "A", 1}, {0, 0, 3, 4, 0, 1, "A", 1}, {6, 0, 0, 1, 0, 1, "A", 2}});
    CmdReactCoord d;
    d.m_itype = CmdReactCoord::RC_DIST;
    d.m_groups = {group({0, 1}), group({2})};
    EXPECT_DOUBLE_EQ(d.CalcValue(&psf), std::sqrt(36.0 + 0.75 * 0.75));
}

}  // namespace
