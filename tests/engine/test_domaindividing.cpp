// Placement of domain centres: the starting lattice, the repulsion and its
// gradient, nearest neighbours through images, and the relaxation rounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/testutil.h"
#include "engine/mddomaindividing.h"
#include "numeric/mdcrystalunit.h"

namespace {

CmdCrystalUnit cube(double a)
{
    CmdCrystalUnit c;
    const double p[6] = {a, a, a, 90.0, 90.0, 90.0};
    c.Init("cubic", p);
    return c;
}

TEST(DomainDividing, EightCentresInACubeAreAlreadyEven)
{
    const CmdCrystalUnit cell = cube(40.0);
    CmdDomainDividing dd;
    dd.init(8, &cell);
    ASSERT_EQ(dd.GetCount(), 8);
    EXPECT_DOUBLE_EQ(dd.GetCutoff(), 40.0);
    tavirtest::LogCapture log;
    EXPECT_TRUE(dd.DoMinimizeSteepDescent1(&cell, 500, 0.15, 1000, 0.2, 1e-6, 1e-6, 1e-6));
    EXPECT_FALSE(log.has("icccc"));  // no round was needed
    for (int j = 0; j < 8; ++j) {
        EXPECT_NEAR(dd.m_rdomain[(size_t)j], 20.0, 1e-9) << j;
        EXPECT_GE(dd.m_idomain[(size_t)j], 0);
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(dd.m_dxdomain[(size_t)3 * j + d], 0.0, 1e-9);
    }
    EXPECT_NEAR(dd.m_rmax - dd.m_rmin, 0.0, 1e-9);
    dd.print();
    EXPECT_TRUE(log.has("domain 7 closed-neighbour is "));
    EXPECT_TRUE(log.has("####### rmean: 20 rmin: 20 rmax: 20 cutoff: "));
}

TEST(DomainDividing, OneCentreSeesItsOwnImage)
{
    const CmdCrystalUnit cell = cube(30.0);
    CmdDomainDividing dd;
    dd.init(1, &cell);
    EXPECT_DOUBLE_EQ(dd.GetCutoff(), 60.0);
    dd.calcnr(&cell);
    EXPECT_NEAR(dd.m_rdomain[0], 30.0, 1e-9);
    EXPECT_EQ(dd.m_idomain[0], 0);
    // the images push from all sides alike
    dd.doenergy(&cell);
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(dd.m_dxdomain[(size_t)d], 0.0, 1e-9);
}

TEST(DomainDividing, LatticeSideAndNothingForNoCentres)
{
    const CmdCrystalUnit cell = cube(64.0);
    CmdDomainDividing dd;
    dd.init(0, &cell);
    EXPECT_EQ(dd.GetCount(), 0);
    EXPECT_EQ(dd.doenergy(&cell), 0.0);
    // 64 centres: side int(64^(1/3)) = 3 in double arithmetic, spacing 16
    dd.init(64, &cell);
    ASSERT_EQ(dd.GetCount(), 64);
    EXPECT_NEAR(dd.m_xdomain[(size_t)3 * 1 + 2] - dd.m_xdomain[2], 16.0, 1e-12);
    EXPECT_NEAR(dd.m_xdomain[(size_t)3 * 3 + 1] - dd.m_xdomain[1], 16.0, 1e-12);   // j = 3: next y row
    EXPECT_NEAR(dd.m_xdomain[(size_t)3 * 9 + 0] - dd.m_xdomain[0], 16.0, 1e-12);   // j = 9: next x plane
}

// The force is minus the gradient of the energy.
TEST(DomainDividing, ForceIsMinusGradient)
{
    const CmdCrystalUnit cell = cube(30.0);
    CmdDomainDividing dd;
    dd.init(5, &cell);
    // off the lattice, whose pairs sit exactly at the cutoff (where the
    // truncated energy jumps)
    const double pos[15] = {1, 2, 3, -7, 4, 8, 12, -11, 0.5, -3, -9, -13, 6, 13, -2};
    for (int k = 0; k < 15; ++k) dd.m_xdomain[(size_t)k] = pos[k];
    dd.SetCutoff(16.0);
    const std::vector<double> x0 = dd.m_xdomain;
    dd.doenergy(&cell);
    const std::vector<double> f = dd.m_dxdomain;
    const double h = 1e-5;
    for (int k = 0; k < 15; ++k) {
        dd.m_xdomain = x0;
        dd.m_xdomain[(size_t)k] += h;
        const double ep = dd.doenergy(&cell);
        dd.m_xdomain = x0;
        dd.m_xdomain[(size_t)k] -= h;
        const double em = dd.doenergy(&cell);
        EXPECT_NEAR(f[(size_t)k], -(ep - em) / (2.0 * h), 1e-6 * std::max(1.0, std::fabs(f[(size_t)k]))) << k;
    }
}

TEST(DomainDividing, CoincidingCentresArePartedAlongX)
{
    const CmdCrystalUnit cell = cube(30.0);
    CmdDomainDividing dd;
    dd.init(2, &cell);
    for (int d = 0; d < 3; ++d) dd.m_xdomain[(size_t)3 + d] = dd.m_xdomain[(size_t)d] = 1.0;
    dd.doenergy(&cell);
    EXPECT_NEAR(dd.m_xdomain[3] - dd.m_xdomain[0], 0.1, 1e-12);
    EXPECT_LT(dd.m_dxdomain[0], 0.0);  // pushed apart along x
    EXPECT_GT(dd.m_dxdomain[3], 0.0);
}

TEST(DomainDividing, RelaxesAnUnevenStartAndAssignsAtoms)
{
    const CmdCrystalUnit cell = cube(30.0);
    CmdDomainDividing dd;
    dd.init(4, &cell);
    tavirtest::LogCapture log;
    dd.DoMinimizeSteepDescent1(&cell, 500, 0.15, 1000, 0.2, 1e-6, 1e-6, 1e-6);
    EXPECT_GT(dd.m_rmin, 0.0);
    EXPECT_LE((dd.m_rmax - dd.m_rmin) / dd.m_rmean, 0.15 + 1e-12);
    // one process: the lattice stays, and every atom goes to a centre
    CmdDomainDividing asg;
    EXPECT_TRUE(asg.build(&cell, 8, 500, 0.15, 1000, 0.2, 1e-6, 1e-6, 1e-6));
    const std::vector<double> atoms = {0.0, 0.0, 0.0, 7.5, 7.5, 7.5, -7.5, 7.5, -7.5, 14.0, -14.0, 14.0};
    std::vector<int> proc(4, -1);
    ASSERT_TRUE(asg.MakeDividing(proc.data(), 4, atoms.data()));
    for (int a = 0; a < 4; ++a) {
        ASSERT_GE(proc[(size_t)a], 0);
        ASSERT_LT(proc[(size_t)a], 8);
        // the chosen centre (or an image of it) is the nearest of all
        const double* c = &asg.m_xdomain[(size_t)3 * proc[(size_t)a]];
        const double* p = &atoms[(size_t)3 * a];
        const double dmine = cell.GetClosedDist(c, p);
        for (int j = 0; j < 8; ++j) EXPECT_LE(dmine, cell.GetClosedDist(&asg.m_xdomain[(size_t)3 * j], p) + 1e-9);
    }
}

}  // namespace
