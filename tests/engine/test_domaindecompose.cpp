// The domain grid of a parallel run: the factors of the process count, the
// axes they go to by the cell's shape (every row of the table, ties
// included), the grid kept once chosen, and the process of an atom from its
// fractional coordinates wrapped with floor (also far outside the cell, and
// an empty domain).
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

TEST(DomainDecompose, ProcessOfAtomsWrapsWithFloor)
{
    CmdDomainDecompose d;
    const CmdCrystalUnit cube = orth(30, 30, 30);
    d.init(true, &cube, 8, 0, -1, -1, -1, false);
    // inside, on the upper edge (fraction 1 = cell 0), below 0, far outside
    const std::vector<double> x = {1, 1, 1, 16, 1, 1, 30, 1, 29.9, -1, -1, -1, 301, 16, -299};
    std::vector<int> p(5, -1);
    ASSERT_TRUE(d.MakeDividing(&cube, p.data(), 0, 5, x.data()));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 4);  // ix = 1
    EXPECT_EQ(p[2], 1);  // x wraps to 0, z in the upper half
    EXPECT_EQ(p[3], 7);  // every axis wraps to the upper half
    EXPECT_EQ(p[4], 2);  // 301 (ix 0), 16 (iy 1), -299 (iz 0)
    // every atom in one corner: the other domains stay empty
    std::vector<int> q(3, -1);
    const std::vector<double> corner = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    ASSERT_TRUE(d.MakeDividing(&cube, q.data(), 0, 3, corner.data()));
    EXPECT_EQ(q, std::vector<int>(3, 0));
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
