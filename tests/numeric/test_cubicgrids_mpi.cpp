// The pair-list grid of a parallel run: every process bins its own atoms
// (and the atoms it received) over bounds that all processes share, so the
// grids agree in origin and cell counts; a process without atoms takes part
// with empty bounds.  On one process the grid is the serial one.
//     mpirun -np 4 test_numeric_mpi
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/mpi_testenv.h"
#include "numeric/mdcubicgrids.h"

namespace {

const ::testing::Environment* const g_mpienv = ::testing::AddGlobalTestEnvironment(new tavirtest::MpiEnvironment);

}  // namespace

TEST(CubicGridsMpi, SharedBoundsAndAnEmptyProcess)
{
    const int np = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    const int n = 60;
    std::vector<double> x(3 * n);
    for (int k = 0; k < n; k++) {
        x[3 * k] = std::fmod(7.3 * k, 23.0);
        x[3 * k + 1] = std::fmod(3.1 * k, 17.0) - 5.0;
        x[3 * k + 2] = 0.4 * k;
    }
    // process 1 (when there is one) owns nothing; the others share the atoms
    std::vector<int> starts(np), ends(np);
    const int owners = np > 1 ? np - 1 : 1;
    for (int p = 0, o = 0; p < np; p++) {
        const bool empty = np > 1 && p == 1;
        starts[p] = empty ? 0 : n * o / owners;
        ends[p] = empty ? 0 : n * (o + 1) / owners;
        if (!empty) o++;
    }
    // every process also received the first two atoms of the next owner
    std::vector<int> recv;
    for (int k = ends[me]; k < std::min(n, ends[me] + 2) && ends[me] > starts[me]; k++) recv.push_back(k);
    // the bounds every process agrees on: the lowest and highest coordinate
    // of all owned atoms (a process without atoms adds nothing)
    const double inf = std::numeric_limits<double>::infinity();
    double bounds[6] = {-inf, -inf, -inf, -inf, -inf, -inf};
    for (int k = starts[me]; k < ends[me]; k++)
        for (int a = 0; a < 3; a++) {
            bounds[a] = std::max(bounds[a], -x[3 * k + a]);
            bounds[3 + a] = std::max(bounds[3 + a], x[3 * k + a]);
        }
    CmpiUtility::MpiAllMax(bounds, 6);
    for (int a = 0; a < 3; a++) bounds[a] = -bounds[a];
    CmdCore_CubicGrids g, serial;
    g.SetGridWidth(2.5, 2.5, 2.5);
    serial.SetGridWidth(2.5, 2.5, 2.5);
    ASSERT_TRUE(g.BuildGridsOf(n, x.data(), recv.data(), (int)recv.size(), starts[me], ends[me], bounds, true));
    ASSERT_TRUE(serial.BuildGrids(n, x.data(), true));
    double o1[3], o2[3];
    int d1[3], d2[3];
    g.GetOrigin(o1);
    serial.GetOrigin(o2);
    g.GetDimensions(d1, d1 + 1, d1 + 2);
    serial.GetDimensions(d2, d2 + 1, d2 + 2);
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(o1[a], o2[a]);
        EXPECT_EQ(d1[a], d2[a]);
    }
    // this process's atoms and the received ones, each in its serial cell
    std::vector<int> got;
    const tmdcore_grid* c1 = g.GetGrids();
    const tmdcore_grid* c2 = serial.GetGrids();
    for (int c = 0; c < d1[0] * d1[1] * d1[2]; c++)
        for (int e = 0; e < c1[c].count; e++) {
            const int a = c1[c].atoms[e];
            got.push_back(a);
            EXPECT_NE(std::find(c2[c].atoms, c2[c].atoms + c2[c].count, a), c2[c].atoms + c2[c].count);
        }
    std::sort(got.begin(), got.end());
    std::vector<int> want;
    for (int k = starts[me]; k < ends[me]; k++) want.push_back(k);
    want.insert(want.end(), recv.begin(), recv.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}
