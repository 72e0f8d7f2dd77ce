// The domain grid of a parallel run: the factors of the process count, the
// axes they go to by the cell's shape (every row of the table, ties
// included), the grid kept once chosen, the process of an atom from its
// fractions in the cell's frame (also just and far outside the cell, and an
// empty domain), boxes that share a weight equally after a rebalance, and
// the neighbouring boxes of every process.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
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

// Neighbouring boxes, worked out by hand from the walk of the offsets.
//
// The offsets (dx, dy, dz) of a reach (rx, ry, rz) are walked with dz
// fastest; the first half of the walk (dx < 0, or dx = 0 and dy < 0, or
// dx = dy = 0 and dz < 0) meets offsets whose opposite is not yet on the
// record (receive side), the second half their opposites (send side).
//
// 2 x 2 x 2 boxes in a 40 A cube, cutoff 12: reach int(12/40*2) + 1 = 1 on
// every axis.  On two boxes an axis offset of -1 and of +1 reach the same
// box, so box (ix, iy, iz) + offset is the box whose bits are flipped where
// the offset is not 0, and every neighbour repeats.  From process 0 the 13
// receive-side offsets (-1,-1,-1) (-1,-1,0) (-1,-1,1) (-1,0,-1) (-1,0,0)
// (-1,0,1) (-1,1,-1) (-1,1,0) (-1,1,1) (0,-1,-1) (0,-1,0) (0,-1,1) (0,0,-1)
// flip bits 111 110 111 101 100 101 111 110 111 011 010 011 001, that is
// processes 7 6 7 5 4 5 7 6 7 3 2 3 1; the send side (0,0,1) (0,1,-1)
// (0,1,0) (0,1,1) (1,-1,-1) ... (1,1,1) gives 1 3 2 3 7 6 7 5 4 5 7 6 7.
// From process 5 = (1,0,1) the same flips give 2 3 2 0 1 0 2 3 2 6 7 6 4
// and 4 6 7 6 2 3 2 0 1 0 2 3 2.  Every pattern of flips occurs in each
// half, so the walk from any box reaches every other on both sides: all
// overlap flags are set.
//
// 3 x 1 x 1 boxes in a 30 x 20 x 20 cell (process = ix; an offset in y or z
// comes back to the same box, which is never listed):
// - cutoff 8: reach int(8/30*3) + 1 = 1, int(8/20) + 1 = 1, 1: 26 offsets.
//   From process 1 the nine receive offsets with dx = -1 reach process 0,
//   the four with dx = 0 process 1 itself; the nine send offsets with
//   dx = 1 reach process 2.  The walk from box 0 reaches boxes 2 (dx = -1)
//   and 0 on its receive side, from box 2 boxes 2 and 0 (dx = +1) on its
//   send side, never box 1: no overlap flag is set.
// - cutoff 12: reach 2 along x (int(1.2) + 1), 1 along y and z: 44 offsets.
//   From process 1: dx = -2 wraps round to process 2, dx = -1 is process
//   0, so the receive side is nine 2s and nine 0s; the send side dx = 1,
//   dx = 2 gives nine 2s and nine 0s.  From box 2 the receive side reaches
//   box 1 with dx = -1, from box 0 with dx = -2, and the send sides with
//   dx = 2 and dx = 1: every flag is set.
// - cutoff 22: reach 3 along x, 2 along y and z: 174 offsets.  From process
//   0, dx = -3 and dx = 3 wrap onto process 0 itself and are not listed;
//   dx = -2, -1 give 25 1s and 25 2s, dx = 1, 2 the same on the send side;
//   every flag is set (from box 1, dx = -1 reaches 0; from box 2, dx = -2).
TEST(DomainDecompose, NeighbouringBoxesOfEveryProcess)
{
    auto rep = [](std::initializer_list<std::pair<int, int>> runs) {
        std::vector<int> v;
        for (const auto& r : runs) v.insert(v.end(), (size_t)r.second, r.first);
        return v;
    };
    const struct {
        double a, b, c;
        int n, nx, ny, nz;
        double cutoff;
        int rank;
        std::vector<int> recv, send;
        bool overlap;  // the value of every overlap flag
    } cases[] = {
        {40, 40, 40, 8, 2, 2, 2, 12, 0, {7, 6, 7, 5, 4, 5, 7, 6, 7, 3, 2, 3, 1}, {1, 3, 2, 3, 7, 6, 7, 5, 4, 5, 7, 6, 7}, true},
        {40, 40, 40, 8, 2, 2, 2, 12, 5, {2, 3, 2, 0, 1, 0, 2, 3, 2, 6, 7, 6, 4}, {4, 6, 7, 6, 2, 3, 2, 0, 1, 0, 2, 3, 2}, true},
        {30, 20, 20, 3, 3, 1, 1, 8, 1, rep({{0, 9}}), rep({{2, 9}}), false},
        {30, 20, 20, 3, 3, 1, 1, 12, 1, rep({{2, 9}, {0, 9}}), rep({{2, 9}, {0, 9}}), true},
        {30, 20, 20, 3, 3, 1, 1, 12, 0, rep({{1, 9}, {2, 9}}), rep({{1, 9}, {2, 9}}), true},
        {30, 20, 20, 3, 3, 1, 1, 22, 0, rep({{1, 25}, {2, 25}}), rep({{1, 25}, {2, 25}}), true},
    };
    // one object for all: lists and flags of a call replace those of the
    // call before, also where the lists got shorter
    CmdDomainDecompose d;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz) + " cutoff " +
                     std::to_string(c.cutoff) + " rank " + std::to_string(c.rank));
        const CmdCrystalUnit cell = orth(c.a, c.b, c.c);
        d.init(true, &cell, c.n, 0, -1, -1, -1, false);
        ASSERT_EQ(d.m_nx * 100 + d.m_ny * 10 + d.m_nz, c.nx * 100 + c.ny * 10 + c.nz);
        ASSERT_TRUE(d.SetupNeighbouringNodes(&cell, c.cutoff, c.rank));
        EXPECT_EQ(d.m_rnodes, c.recv);
        EXPECT_EQ(d.m_snodes, c.send);
        for (size_t i = 0; i < d.m_rnodes.size(); i++) EXPECT_EQ(d.m_Roverlap[i], c.overlap) << "receive " << i;
        for (size_t i = 0; i < d.m_snodes.size(); i++) EXPECT_EQ(d.m_Soverlap[i], c.overlap) << "send " << i;
    }
    // the form without a rank answers for this process (0 here)
    const CmdCrystalUnit cube = orth(40, 40, 40);
    d.init(true, &cube, 8, 0, -1, -1, -1, false);
    ASSERT_TRUE(d.SetupNeighbouringNodes(&cube, 12));
    EXPECT_EQ(d.m_rnodes, cases[0].recv);
    EXPECT_EQ(d.m_snodes, cases[0].send);
}

TEST(DomainDecompose, NeighbouringBoxesRefusedWithNothingChanged)
{
    const CmdCrystalUnit cube = orth(40, 40, 40);
    CmdDomainDecompose d;
    EXPECT_FALSE(d.SetupNeighbouringNodes(&cube, 12, 0));  // no grid yet
    d.init(true, &cube, 8, 0, -1, -1, -1, false);
    ASSERT_TRUE(d.SetupNeighbouringNodes(&cube, 12, 0));
    const std::vector<int> recv = d.m_rnodes, send = d.m_snodes;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // not a number, negative, a reach of 17 boxes, a process outside the grid
    for (double cutoff : {nan, -1.0, 16.0 * 20.0})
        EXPECT_FALSE(d.SetupNeighbouringNodes(&cube, cutoff, 0)) << cutoff;
    EXPECT_FALSE(d.SetupNeighbouringNodes(&cube, 12, 8));
    EXPECT_FALSE(d.SetupNeighbouringNodes(&cube, 12, -1));
    EXPECT_EQ(d.m_rnodes, recv);
    EXPECT_EQ(d.m_snodes, send);
    // the largest reach taken: 16 boxes
    EXPECT_TRUE(d.SetupNeighbouringNodes(&cube, 15.9 * 20.0, 0));
}

}  // namespace
