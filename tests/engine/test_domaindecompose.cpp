// The domain grid of a parallel run: the factors of the process count, the
// axes they go to by the cell's shape (every row of the table, ties
// included), the grid kept once chosen, the process of an atom from its
// fractions in the cell's frame (also just and far outside the cell, and an
// empty domain), and boxes that share a weight equally after a rebalance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/mddomaindecompose.h"
#include "numeric/mdcrystalunit.h"

namespace {

CmdCrystalUnit orth(double a, double b, double c)
{
    CmdCrystalUnit cell;
    const double p[6] = {a, b, c, 90.0, 90.0, 90.0};
    cell.Init("orth", p);
    return cell;
}

TEST(DomainDecompose, FactorsOfTheProcessCount)
{
    const struct {
        int n, s, m, l;
    } cases[] = {{1, 1, 1, 1}, {2, 1, 1, 2}, {6, 1, 2, 3}, {12, 2, 2, 3}, {16, 2, 2, 4}, {24, 2, 3, 4},
                 {53, 1, 1, 53}, {106, 1, 2, 53}, {7, 1, 1, 7}, {210, 5, 6, 7}};
    for (const auto& c : cases) {
        int s, m, l;
        CmdDomainDecompose::Factorize(c.n, &s, &m, &l);
        EXPECT_EQ(s, c.s) << c.n;
        EXPECT_EQ(m, c.m) << c.n;
        EXPECT_EQ(l, c.l) << c.n;
        EXPECT_EQ(s * m * l, c.n);
    }
}

TEST(DomainDecompose, AxesByCellShape)
{
    // factors S=1, M=2, L=3; every row of the assignment table
    const struct {
        double a, b, c;
        int nx, ny, nz;
    } rows[] = {{3, 2, 1, 3, 2, 1}, {3, 1, 2, 3, 1, 2}, {2, 3, 1, 2, 3, 1}, {1, 3, 2, 1, 3, 2},
                {2, 1, 3, 2, 1, 3}, {1, 2, 3, 1, 2, 3}, {2, 2, 2, 2, 1, 3}, {2, 2, 3, 2, 1, 3},
                {2, 2, 1, 2, 3, 1}, {2, 3, 2, 2, 3, 1}, {2, 1, 2, 2, 1, 3}, {3, 2, 2, 3, 2, 1},
                {1, 2, 2, 1, 2, 3}};
    for (const auto& r : rows) {
        int nx, ny, nz;
        CmdDomainDecompose::AssignAxes(1, 2, 3, r.a, r.b, r.c, &nx, &ny, &nz);
        EXPECT_EQ(nx, r.nx) << r.a << " " << r.b << " " << r.c;
        EXPECT_EQ(ny, r.ny) << r.a << " " << r.b << " " << r.c;
        EXPECT_EQ(nz, r.nz) << r.a << " " << r.b << " " << r.c;
    }
}

TEST(DomainDecompose, GridFromCountAndCellKeptOnceChosen)
{
    CmdDomainDecompose d;
    const CmdCrystalUnit box = orth(60, 40, 20);
    EXPECT_TRUE(d.init(false, &box, 6, 0, -1, -1, -1, false));
    EXPECT_EQ(d.m_nx, 3);
    EXPECT_EQ(d.m_ny, 2);
    EXPECT_EQ(d.m_nz, 1);
    // a cube count gives a cube grid; without force the first grid stays
    const CmdCrystalUnit cube = orth(30, 30, 30);
    d.init(false, &cube, 8, 0, -1, -1, -1, false);
    EXPECT_EQ(d.m_nx * 10 + d.m_ny, 32);
    d.init(true, &cube, 8, 0, -1, -1, -1, false);
    EXPECT_EQ(d.m_nx, 2);
    EXPECT_EQ(d.m_ny, 2);
    EXPECT_EQ(d.m_nz, 2);
    d.init(true, &cube, 64, 0, -1, -1, -1, false);
    EXPECT_EQ(d.m_nx * 100 + d.m_ny * 10 + d.m_nz, 444);
    d.init(true, &box, 1000, 0, -1, -1, -1, false);
    EXPECT_EQ(d.m_nx * 10000 + d.m_ny * 100 + d.m_nz, 101010);
    // dimensions whose product is the count are taken as given
    d.init(true, &cube, 6, 0, 1, 6, 1, false);
    EXPECT_EQ(d.m_ny, 6);
}

TEST(DomainDecompose, ProcessOfAtomsInTheCellsFrame)
{
    CmdDomainDecompose d;
    const CmdCrystalUnit cube = orth(30, 30, 30);  // centred on the origin: -15 .. 15
    d.init(true, &cube, 8, 0, -1, -1, -1, false);
    // lower corner, upper x half, just above the upper x face (its group
    // sticks out: it stays with the atoms beside it, not with the opposite
    // face), below the lower faces, far outside
    const std::vector<double> x = {-14, -14, -14, 1, -14, -14, 15.5, -14, 14.9, -16, -16, -16, 301, 1, -299};
    std::vector<int> p(5, -1);
    ASSERT_TRUE(d.MakeDividing(&cube, p.data(), 0, 5, x.data()));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 4);  // ix = 1
    EXPECT_EQ(p[2], 5);  // ix = 1, iz = 1
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[4], 6);  // ix 1, iy 1, iz 0
    // the frame follows the cell's centre
    CmdCrystalUnit moved = orth(30, 30, 30);
    moved.SetBoxCenter(15, 15, 15);
    const std::vector<double> y = {1, 1, 1, 16, 1, 29.9};
    std::vector<int> q(2, -1);
    ASSERT_TRUE(d.MakeDividing(&moved, q.data(), 0, 2, y.data()));
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 5);
    // every atom in one corner: the other domains stay empty
    std::vector<int> r(3, -1);
    const std::vector<double> corner = {-14, -14, -14, -13, -13, -13, -12, -12, -12};
    ASSERT_TRUE(d.MakeDividing(&cube, r.data(), 0, 3, corner.data()));
    EXPECT_EQ(r, std::vector<int>(3, 0));
}

TEST(DomainDecompose, RebalanceGivesEveryBoxAnEqualShareOfTheWeight)
{
    // a drop of atoms off the centre of a large cell, and a slab of heavier
    // atoms: after one rebalance every box of 2 x 2 x 2 and of 3 x 2 x 1
    // holds the same weight to within the few atoms a face cuts through
    const CmdCrystalUnit box = orth(120, 100, 80);
    std::vector<double> x, w;
    unsigned seed = 12345u;
    auto uni = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFFFF) / 16777216.0;
    };
    while ((int)w.size() < 6000) {
        const double p[3] = {2 * uni() - 1, 2 * uni() - 1, 2 * uni() - 1};
        if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > 1.0) continue;
        x.push_back(20 + 25 * p[0]);
        x.push_back(-10 + 25 * p[1]);
        x.push_back(5 + 25 * p[2]);
        w.push_back(p[2] > 0.5 ? 3.0 : 1.0);
    }
    const int n = (int)w.size();
    double total = 0.0;
    for (double v : w) total += v;
    for (const int procs : {8, 6}) {
        CmdDomainDecompose d;
        d.init(true, &box, procs, 0, -1, -1, -1, false);
        d.Rebalance(&box, n, x.data(), w.data());
        std::vector<int> p((size_t)n);
        ASSERT_TRUE(d.MakeDividing(&box, p.data(), 0, n, x.data()));
        std::vector<double> share((size_t)procs, 0.0);
        for (int i = 0; i < n; i++) share[(size_t)p[(size_t)i]] += w[(size_t)i];
        for (int k = 0; k < procs; k++) EXPECT_NEAR(share[(size_t)k], total / procs, 0.02 * total / procs) << procs << " " << k;
    }
}

TEST(DomainDecompose, NotANumberIsRefused)
{
    CmdDomainDecompose d;
    const CmdCrystalUnit cube = orth(30, 30, 30);
    d.init(true, &cube, 2, 0, -1, -1, -1, false);
    const std::vector<double> x = {1, 1, 1, std::numeric_limits<double>::quiet_NaN(), 1, 1};
    std::vector<int> p(2, -1);
    EXPECT_FALSE(d.MakeDividing(&cube, p.data(), 0, 2, x.data()));
    const std::vector<double> inf = {std::numeric_limits<double>::infinity(), 1, 1};
    EXPECT_FALSE(d.MakeDividing(&cube, p.data(), 0, 1, inf.data()));
}

}  // namespace
