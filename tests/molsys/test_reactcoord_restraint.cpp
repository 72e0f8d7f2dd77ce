// Restraint energies and forces: the energy of each kind against its
// formula on chosen values (ranges, blocks on both sides, walls at and inside
// the cutoff and at the wall itself, the wrapped dihedral), the first-value
// rule with its log line, and the gradient of every kind against central
// differences of the energy on every atom of groups with unequal masses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "molsys/mdreactcoord.h"
#include "molsys_testutil.h"
#include "rc_testutil.h"

namespace {

using namespace rctest;
using molsystest::LogCapture;

const double PI = 3.141592653589793;

// One atom at height z (z kinds) or at distance z from the origin along z
// (r kinds); returns the restraint energy.
double energyAt(CmdReactCoord rc, double z)
{
    const double x[3] = {0.0, 0.0, z};
    const double m[1] = {2.0};
    const int map[1] = {0};
    rc.m_groups = {group({0})};
    return rc.DoRestrainForce(1, 0, nullptr, x, m, map, nullptr, nullptr);
}

CmdReactCoord bounded(int kind, double r, double u, double k)
{
    CmdReactCoord rc;
    rc.m_itype = kind;
    rc.m_refval = r;
    rc.m_upper = u;
    rc.m_kforce = k;
    rc.m_bRefSet = true;
    return rc;
}

TEST(RestraintEnergy, RangesAndBlocks)
{
    struct Case {
        const char* what;
        int kind;
        double r, u, v, e;
    } cases[] = {
        {"zrange below", CmdReactCoord::RC_ZRANGE, 2, 5, 1, 0.5 * 4 * 1},
        {"zrange inside", CmdReactCoord::RC_ZRANGE, 2, 5, 3, 0},
        {"zrange at the top", CmdReactCoord::RC_ZRANGE, 2, 5, 5, 0},
        {"zrange above", CmdReactCoord::RC_ZRANGE, 2, 5, 6, 0.5 * 4 * 1},
        {"rrange above", CmdReactCoord::RC_RRANGE, 2, 5, 7.5, 0.5 * 4 * 6.25},
        {"zblock middle goes to the lower bound", CmdReactCoord::RC_ZBLOCK, 0, 10, 5, 0.5 * 4 * 25},
        {"zblock upper side", CmdReactCoord::RC_ZBLOCK, 0, 10, 8, 0.5 * 4 * 4},
        {"zblock outside", CmdReactCoord::RC_ZBLOCK, 0, 10, 11, 0},
        {"zblock on the bound", CmdReactCoord::RC_ZBLOCK, 0, 10, 10, 0},
        {"rblock lower bound not above 0.1", CmdReactCoord::RC_RBLOCK, 0, 10, 3, 0.5 * 4 * 49},
        {"rblock nearer the lower bound", CmdReactCoord::RC_RBLOCK, 1, 10, 3, 0.5 * 4 * 4},
        {"rblock middle goes up", CmdReactCoord::RC_RBLOCK, 1, 9, 5, 0.5 * 4 * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(near(energyAt(bounded(c.kind, c.r, c.u, 4.0), c.v), c.e, FORMULA_TOL));
    }
}

TEST(RestraintEnergy, Walls)
{
    const double k = 3.0, s = 2.0, u = 4.0, r = 1.0;
    for (int kind : {CmdReactCoord::RC_ZWALL, CmdReactCoord::RC_RWALL}) {
        CmdReactCoord w = bounded(kind, r, u, k);
        w.m_P[0] = s;
        for (double d : {0.5, 1.5, 3.0, -2.0}) {
            if (d < 0 && kind == CmdReactCoord::RC_RWALL) continue;  // a radius is not below the origin
            const double e = 4 * k * (std::pow(s / d, 12) - std::pow(s / d, 6) - std::pow(s / u, 12) + std::pow(s / u, 6));
            EXPECT_TRUE(near(energyAt(w, r + d), e, FORMULA_TOL)) << d;
        }
        // at the cutoff and beyond: nothing; just inside: the energy tends to
        // 0 while the force does not
        EXPECT_EQ(energyAt(w, r + u), 0.0);
        EXPECT_EQ(energyAt(w, r + u + 1), 0.0);
        EXPECT_LT(std::fabs(energyAt(w, r + u - 1e-9)), 1e-6);
        // at the wall position itself the energy stays finite
        EXPECT_TRUE(std::isfinite(energyAt(w, r)));
        EXPECT_GT(energyAt(w, r), 1e10);
    }
}

TEST(RestraintEnergy, DihedralDeviationIsWrapped)
{
    // centres with a dihedral of -170 degrees against a reference of +170
    const double phi = -170.0 * PI / 180.0;
    Frame f;
    f.n = 4;
    f.x = {1, 0, 0, 0, 0, 0, 0, 0, 1, std::cos(phi), std::sin(phi), 1};
    f.m = {1, 1, 1, 1};
    f.map = {0, 1, 2, 3};
    CmdReactCoord h;
    h.m_itype = CmdReactCoord::RC_DIHE;
    h.m_groups = {group({0}), group({1}), group({2}), group({3})};
    h.m_kforce = 2.0;
    h.m_refval = 170.0 * PI / 180.0;
    h.m_bRefSet = true;
    const double d = 20.0 * PI / 180.0;
    EXPECT_TRUE(near(energy(h, f, f.x), 0.5 * 2.0 * d * d, FORMULA_TOL));
    // exactly opposite: the deviation is +pi, not -pi
    h.m_refval = phi + PI;
    EXPECT_TRUE(near(energy(h, f, f.x), 0.5 * 2.0 * PI * PI, FORMULA_TOL));
}

TEST(RestraintEnergy, FirstValueRule)
{
    Frame f = randomFrame(6, 51);
    CmdReactCoord d;
    d.m_itype = CmdReactCoord::RC_DIST;
    d.m_groups = {range(0, 3), range(3, 6)};
    d.m_kforce = 8.0;
    CmdReactCoord probe = d;
    const double v0 = probe.CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr);
    LogCapture log;
    EXPECT_EQ(d.DoRestrainForce(3, 0, nullptr, f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr), 0.0);
    EXPECT_TRUE(d.m_bRefSet);
    EXPECT_EQ(d.m_refval, v0);
    char line[128];
    std::snprintf(line, sizeof(line), ".....set #3 restraint reference value to %g\n", v0);
    EXPECT_EQ(log.text(), line);
    // from then on the reference stays
    f.x[0] += 0.7;
    probe = d;
    const double v1 = probe.CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr);
    EXPECT_TRUE(near(d.DoRestrainForce(3, 0, nullptr, f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr),
                     0.5 * 8.0 * (v1 - v0) * (v1 - v0), FORMULA_TOL));
    EXPECT_EQ(log.count(".....set"), 1);
}

TEST(RestraintEnergy, SpreadKindsHaveEnergyAndNoForce)
{
    const Frame f = randomFrame(5, 61);
    for (int kind : {CmdReactCoord::RC_ZRGY, CmdReactCoord::RC_RGY}) {
        CmdReactCoord rc;
        rc.m_itype = kind;
        rc.m_groups = {range(0, 5)};
        rc.m_kforce = 3.0;
        rc.m_refval = 1.0;
        rc.m_bRefSet = true;
        double e = 0.0;
        const std::vector<double> g = analyticGradient(rc, f, &e);
        CmdReactCoord probe = rc;
        const double v = probe.CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr);
        EXPECT_TRUE(near(e, 1.5 * (v - 1.0) * (v - 1.0), FORMULA_TOL));
        for (double x : g) EXPECT_EQ(x, 0.0);
    }
}

// Every kind with a force: analytic gradient against central differences.
TEST(RestraintForce, EveryKindMatchesFiniteDifferences)
{
    const Frame f = randomFrame(14, 71, 4.0);
    struct Case {
        int kind;
        std::vector<CmdPSF_AtomGroup> groups;
        double ref, upper, p0;
    } cases[] = {
        {CmdReactCoord::RC_DIST, {range(0, 3), range(3, 7)}, 1.0, 0, 0},
        {CmdReactCoord::RC_ZCOM, {range(0, 3), range(3, 7)}, 0.5, 0, 0},
        {CmdReactCoord::RC_YCOM, {range(0, 3), range(3, 7)}, 0.5, 0, 0},
        {CmdReactCoord::RC_XCOM, {range(0, 3), range(3, 7)}, 0.5, 0, 0},
        {CmdReactCoord::RC_ANGLE, {range(0, 3), range(3, 6), range(6, 9)}, 1.0, 0, 0},
        {CmdReactCoord::RC_DIHE, {range(0, 3), range(3, 6), range(6, 9), range(9, 12)}, 2.5, 0, 0},
        {CmdReactCoord::RC_RMSD, {range(0, 14), range(0, 14)}, 0.3, 0, 0},
        {CmdReactCoord::RC_DRMSD, {range(2, 12), range(2, 12)}, 0.1, 0, 0},
        {CmdReactCoord::RC_ZRANGE, {range(4, 9)}, 3.0, 5.0, 0},
        {CmdReactCoord::RC_ZBLOCK, {range(4, 9)}, -3.0, 5.0, 0},
        {CmdReactCoord::RC_ZWALL, {range(4, 9)}, -1.0, 8.0, 1.5},
        {CmdReactCoord::RC_RRANGE, {range(4, 9)}, 5.0, 9.0, 0},
        {CmdReactCoord::RC_RBLOCK, {range(4, 9)}, 0.5, 9.0, 0},
        {CmdReactCoord::RC_RWALL, {range(4, 9)}, 0.2, 8.0, 1.5},
        {CmdReactCoord::RC_POS, {range(1, 6)}, 0, 0, 0},
        {CmdReactCoord::RC_DIST2LINE, {range(1, 6)}, 1.0, 0, 0},
        {CmdReactCoord::RC_DIST2PLANE, {range(1, 6)}, 0.5, 0, 0},
    };
    for (const Case& c : cases) {
        CmdReactCoord rc;
        rc.m_itype = c.kind;
        SCOPED_TRACE(rc.GetType().c_str());
        rc.m_groups = c.groups;
        rc.m_kforce = 7.0;
        rc.m_refval = c.ref;
        rc.m_upper = c.upper;
        rc.m_bRefSet = true;
        rc.m_P[0] = c.p0;
        if (c.kind == CmdReactCoord::RC_RRANGE || c.kind == CmdReactCoord::RC_RBLOCK || c.kind == CmdReactCoord::RC_RWALL) {
            rc.m_Q[0] = 0.5;
            rc.m_Q[1] = -1.0;
            rc.m_Q[2] = 0.25;
        }
        if (c.kind == CmdReactCoord::RC_POS) {
            rc.m_P[0] = 1.0;
            rc.m_P[1] = 2.0;
            rc.m_P[2] = -0.5;
            rc.m_bRefPos = true;
        }
        if (c.kind == CmdReactCoord::RC_DIST2LINE) {
            rc.m_P[1] = 1.0;
            rc.m_Q[0] = 0.6;
            rc.m_Q[2] = 0.8;
        }
        if (c.kind == CmdReactCoord::RC_DIST2PLANE) {
            rc.m_P[0] = 0.48;
            rc.m_P[1] = 0.6;
            rc.m_P[2] = 0.64;
            rc.m_Q[0] = -0.3;
        }
        double e = 0.0;
        const std::vector<double> ga = analyticGradient(rc, f, &e);
        EXPECT_GT(std::fabs(e), 1e-3);  // the case really has a force
        const std::vector<double> gf = fdGradient(rc, f);
        double gmax = 0.0;
        for (double v : gf) gmax = std::fmax(gmax, std::fabs(v));
        for (size_t k = 0; k < ga.size(); ++k)
            EXPECT_LE(std::fabs(ga[k] - gf[k]), FD_TOL * std::fmax(1.0, gmax)) << "coordinate " << k;
    }
}

// The force on a group is spread by mass fraction: the gradient on each atom
// over its mass is the same for every atom of the group.
TEST(RestraintForce, SpreadByMassFraction)
{
    const Frame f = randomFrame(6, 81);
    CmdReactCoord d;
    d.m_itype = CmdReactCoord::RC_DIST;
    d.m_groups = {range(0, 3), range(3, 6)};
    d.m_kforce = 5.0;
    d.m_bRefSet = true;
    const std::vector<double> g = analyticGradient(d, f);
    for (int a = 1; a < 3; ++a)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[3 * a + k] / f.m[(size_t)a], g[k] / f.m[0], 1e-12);
    // the two groups receive opposite totals
    for (int k = 0; k < 3; ++k) {
        double s = 0;
        for (int a = 0; a < 6; ++a) s += g[3 * a + k];
        EXPECT_NEAR(s, 0.0, 1e-12);
    }
}

TEST(RestraintForce, PositionAtItsReference)
{
    const Frame f = randomFrame(3, 91);
    CmdReactCoord p;
    p.m_itype = CmdReactCoord::RC_POS;
    p.m_groups = {range(0, 3)};
    p.m_kforce = 10.0;
    double e = 1.0;
    std::vector<double> g = analyticGradient(p, f, &e);  // first evaluation: the reference
    EXPECT_EQ(e, 0.0);
    for (double v : g) EXPECT_EQ(v, 0.0);
    CmdReactCoord taken = p;
    taken.CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr);
    g = analyticGradient(taken, f, &e);  // at its reference
    EXPECT_EQ(e, 0.0);
    for (double v : g) EXPECT_FALSE(std::isnan(v));
}

}  // namespace
