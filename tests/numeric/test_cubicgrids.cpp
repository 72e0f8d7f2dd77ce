// Cell grids: binning and its invariants, the size check, the group form,
// the spatial order, the division among processes and the search build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"
#include "numeric_testutil.h"

namespace {

// every cell's entries as a vector, cell order
std::vector<std::vector<int>> cellsOf(const CmdCore_CubicGrids& g)
{
    int nx, ny, nz;
    g.GetDimensions(&nx, &ny, &nz);
    std::vector<std::vector<int>> out;
    const tmdcore_grid* c = g.GetGrids();
    for (int k = 0; k < nx * ny * nz; k++) out.emplace_back(c[k].atoms, c[k].atoms + c[k].count);
    return out;
}

}  // namespace

TEST(CubicGrids, CountingSortInvariants)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-7.0, 9.0);
    std::vector<double> x(3 * 500);
    for (double& v : x) v = u(gen);
    CmdCore_CubicGrids g;
    g.SetGridWidth(1.5, 2.0, 2.5);
    ASSERT_TRUE(g.BuildGrids(500, x.data(), true));
    int nx, ny, nz;
    g.GetDimensions(&nx, &ny, &nz);
    double o[3];
    g.GetOrigin(o);
    EXPECT_NEAR(o[0], *std::min_element(x.begin(), x.end()) - 1e-10, 1.0);  // below every point
    const auto cells = cellsOf(g);
    std::vector<int> seen(500, 0);
    const int* prevEnd = nullptr;
    const tmdcore_grid* c = g.GetGrids();
    for (int k = 0; k < nx * ny * nz; k++) {
        if (prevEnd) EXPECT_EQ(c[k].atoms, prevEnd);  // ranges follow one another
        prevEnd = c[k].atoms + c[k].count;
        EXPECT_TRUE(std::is_sorted(cells[(size_t)k].begin(), cells[(size_t)k].end()));
        for (int e : cells[(size_t)k]) {
            seen[(size_t)e]++;
            int i[3];
            g.GetIGrid(&x[(size_t)(3 * e)], i, i + 1, i + 2);
            EXPECT_EQ((i[0] * ny + i[1]) * nz + i[2], k);
        }
    }
    for (int s : seen) EXPECT_EQ(s, 1);
}

TEST(CubicGrids, OnePointPlaneAndGates)
{
    const double same[9] = {1, 2, 3, 1, 2, 3, 1, 2, 3};
    CmdCore_CubicGrids g;
    ASSERT_TRUE(g.BuildGrids(3, same, true));
    int n[3];
    g.GetDimensions(n, n + 1, n + 2);
    EXPECT_EQ(n[0] * n[1] * n[2], 1);
    EXPECT_EQ(g.GetGrids()[0].count, 3);
    EXPECT_FALSE(g.IsMarkedForRebuild());
    // not marked, not forced: nothing changes even though the points moved
    const double moved[6] = {0, 0, 0, 10, 10, 10};
    ASSERT_TRUE(g.BuildGrids(2, moved, false));
    EXPECT_EQ(g.GetGrids()[0].count, 3);
    // no points: nothing changes, the mark included
    g.MarkNeedRebuild();
    ASSERT_TRUE(g.BuildGrids(0, moved, true));
    EXPECT_TRUE(g.IsMarkedForRebuild());
    EXPECT_EQ(g.GetGrids()[0].count, 3);
    // a point left of the origin has a negative index
    int i[3];
    const double left[3] = {-5, 2, 3};
    g.GetIGrid(left, i, i + 1, i + 2);
    EXPECT_LT(i[0], 0);
}

TEST(CubicGrids, InvalidSizeFailsWithFourLines)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double far[3];
        double width;
    } cases[] = {
        {{nan, 0, 0}, 1.0},       // not a number
        {{2000, 2000, 400}, 1.0}, // 1.6e9 A^3
        {{1e6, 0, 0}, 1e-6},      // a thin box of too many cells (count in 64 bits)
    };
    for (const Case& c : cases) {
        numtest::LogCapture log;
        const double x[6] = {0, 0, 0, c.far[0], c.far[1], c.far[2]};
        CmdCore_CubicGrids g;
        g.SetGridWidth(c.width, c.width, c.width);
        EXPECT_FALSE(g.BuildGrids(2, x, true));
        EXPECT_TRUE(log.has("Error: invalid system size\n"));
        EXPECT_TRUE(log.has("    xlen="));
        EXPECT_TRUE(log.has("    xmin="));
        EXPECT_TRUE(log.has("    xmax="));
    }
    // 1e9 A^3 itself passes
    const double x[6] = {0, 0, 0, 1000 - 2e-10, 1000 - 2e-10, 1000 - 2e-10};
    CmdCore_CubicGrids g;
    g.SetGridWidth(10, 10, 10);
    EXPECT_TRUE(g.BuildGrids(2, x, true));
}

TEST(CubicGrids, ListAndImageForms)
{
    // list form: entries are positions in the list
    std::vector<double> x(3 * 8, 0.0);
    x[3 * 7] = 5.0;
    x[3 * 3] = 0.0;
    const std::vector<int> list = {7, 3};
    CmdCore_CubicGrids g;
    g.SetGridWidth(1, 1, 1);
    ASSERT_TRUE(g.BuildGrids(&list, x.data(), true));
    const auto cells = cellsOf(g);
    EXPECT_EQ(cells.front(), std::vector<int>{1});
    EXPECT_EQ(cells.back(), std::vector<int>{0});
    // image form: positions x[atom] + T[image], entries are list positions
    CmdCrystalUnit cell;
    const double box[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(cell.Init("cubic", box));
    const double* T = cell.GetImgTransMat();
    const tmdcore_imgatom_ img[2] = {{7, 0}, {3, 5}};
    ASSERT_TRUE(g.BuildGrids(2, img, &cell, x.data(), true));
    double o[3];
    g.GetOrigin(o);
    EXPECT_NEAR(o[0], std::min(5.0 + T[0], T[15]), 1e-9);
}

TEST(CubicGrids, GroupsStayWholeInTheCellOfTheirMean)
{
    // points 0..3 on a line 1 A apart; a group of 2 and 3 (topology indices
    // mapped through map) whose mean lies in the cell of point 2
    const double x[12] = {0.5, 0, 0, 1.5, 0, 0, 2.5, 0, 0, 3.5, 0, 0};
    int members[2] = {3, 2};  // topology 3 -> point 2, topology 2 -> point 3
    const int map[4] = {0, 1, 3, 2};
    const tmdcore_atomgroup_ grp[1] = {{2, members}};
    int flags[4];
    CmdCore_CubicGrids g;
    g.SetGridWidth(1, 10, 10);
    ASSERT_TRUE(g.BuildGridsg(4, x, grp, 1, map, flags, true));
    const auto cells = cellsOf(g);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[2], (std::vector<int>{2, 3}));  // group order: map[3], map[2]
    EXPECT_TRUE(cells[3].empty());
    // the spatial order keeps the group together, after the singles of its cell
    int order[4];
    ASSERT_TRUE(g.Sort(x, 4, order, grp, 1, map, flags));
    EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{0, 1, 2, 3}));
}

TEST(CubicGrids, DividingSkipsEmptyShares)
{
    const double x[15] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    struct Case {
        std::vector<int> ends;
        std::vector<int> expect;
    } cases[] = {
        {{2, 2, 5}, {0, 0, 2, 2, 2}},     // process 1 has an empty share
        {{2, 4, 5}, {0, 0, 1, 1, 2}},
        {{0, 0, 5}, {2, 2, 2, 2, 2}},
        {{5, 5, 5}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        numtest::LogCapture log;
        CmdCore_CubicGrids g;
        g.SetGridWidth(1, 1, 1);
        int node[5];
        ASSERT_TRUE(g.MakeDividing(x, 5, nullptr, nullptr, 0, node, c.ends.data(), 3));
        EXPECT_EQ(std::vector<int>(node, node + 5), c.expect);
        EXPECT_TRUE(log.has("...topology griding nx,ny,nz= 5 1 1\n"));
    }
}

// The search build answers like an all-pairs search, also with far and
// undefined points that a plain grid could not hold.
TEST(CubicGrids, SearchBuildAgreesWithAllPairs)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-12.0, 12.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (int variant = 0; variant < 3; variant++) {
        std::vector<double> x;
        for (int k = 0; k < 400; k++) x.insert(x.end(), {u(gen), u(gen), u(gen)});
        if (variant >= 1) x.insert(x.end(), {1e7, -1e7, 1e7, 9999.999, 9999.999, 9999.999});
        if (variant == 2) x.insert(x.end(), {std::nan(""), 0, 0, inf, 0, 0, -1e308, 1e308, 0});
        const int n = (int)x.size() / 3;
        std::vector<int> list;
        for (int k = 0; k < n; k += 2) list.push_back(k);
        const double r = 1.7;
        CmdCore_CubicGrids g;
        g.BuildSearchGrid((int)list.size(), list.data(), x.data(), r);
        for (int q = 0; q < n; q++) {
            std::vector<int> got, want;
            g.VisitNear(&x[(size_t)(3 * q)], [&](int e) {
                const double* p = &x[(size_t)(3 * list[(size_t)e])];
                const double* a = &x[(size_t)(3 * q)];
                const double d2 = (p[0] - a[0]) * (p[0] - a[0]) + (p[1] - a[1]) * (p[1] - a[1]) +
                                  (p[2] - a[2]) * (p[2] - a[2]);
                if (d2 < r * r) got.push_back(list[(size_t)e]);
                return false;
            });
            for (int b : list) {
                const double* p = &x[(size_t)(3 * b)];
                const double* a = &x[(size_t)(3 * q)];
                const double d2 = (p[0] - a[0]) * (p[0] - a[0]) + (p[1] - a[1]) * (p[1] - a[1]) +
                                  (p[2] - a[2]) * (p[2] - a[2]);
                if (d2 < r * r) want.push_back(b);
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << "variant " << variant << " query " << q;
        }
    }
}

// The point build of the scans by distance: scanning the z-row runs of the
// cells within the reach finds exactly the points within r, the positions
// follow the entries, far points widen the cells instead of failing, and
// points that are not finite are left out.
TEST(CubicGrids, PointBuildScansLikeAllPairs)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (int variant = 0; variant < 3; variant++) {
        std::vector<double> x;
        for (int k = 0; k < 300; k++) x.insert(x.end(), {u(gen), u(gen), u(gen)});
        if (variant >= 1) x.insert(x.end(), {1e7, -1e7, 1e7, 9.0, 9.0, 1e6});
        if (variant == 2) x.insert(x.end(), {std::nan(""), 0, 0, inf, 0, 0});
        const int n = (int)x.size() / 3;
        const double r = 2.5;
        CmdCore_CubicGrids g;
        g.BuildPointGrid(n, x.data(), r / 3.0);
        int dim[3];
        g.GetDimensions(dim, dim + 1, dim + 2);
        EXPECT_LE((double)dim[0] * dim[1] * dim[2], 1048576.0) << "variant " << variant;
        const int nfinite = variant == 2 ? n - 2 : n;
        ASSERT_EQ(g.GetCellEnd(g.GetCellIndex(dim[0] - 1, dim[1] - 1, dim[2] - 1)), nfinite);
        for (int k = 0; k < nfinite; k++)
            for (int d = 0; d < 3; d++)
                ASSERT_EQ(g.GetEntryXyz()[3 * k + d], x[(size_t)(3 * g.GetEntries()[k] + d)]);
        const int reach = g.GetReach(r);
        for (int q = 0; q < nfinite; q++) {
            const double* a = &x[(size_t)(3 * q)];
            int c[3], lo[3], hi[3];
            g.GetClampedCell(a, c);
            for (int d = 0; d < 3; d++) {
                lo[d] = std::max(0, c[d] - reach);
                hi[d] = std::min(dim[d] - 1, c[d] + reach);
            }
            std::vector<int> got, want;
            for (int ix = lo[0]; ix <= hi[0]; ix++)
                for (int iy = lo[1]; iy <= hi[1]; iy++) {
                    const int end = g.GetCellEnd(g.GetCellIndex(ix, iy, hi[2]));
                    for (int j = g.GetCellBegin(g.GetCellIndex(ix, iy, lo[2])); j < end; j++) {
                        const double* p = g.GetEntryXyz() + 3 * j;
                        const double d2 = (p[0] - a[0]) * (p[0] - a[0]) + (p[1] - a[1]) * (p[1] - a[1]) +
                                          (p[2] - a[2]) * (p[2] - a[2]);
                        if (d2 < r * r) got.push_back(g.GetEntries()[j]);
                    }
                }
            for (int b = 0; b < nfinite; b++) {
                const double* p = &x[(size_t)(3 * b)];
                const double d2 = (p[0] - a[0]) * (p[0] - a[0]) + (p[1] - a[1]) * (p[1] - a[1]) +
                                  (p[2] - a[2]) * (p[2] - a[2]);
                if (d2 < r * r) want.push_back(b);
            }
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << "variant " << variant << " query " << q;
        }
    }
}
