// The neighbour search over frames written by the independent writer:
// targets exactly at the three cutoffs, associations that begin, end and
// begin again, the summary, and the layout of several centres with
// periodic images and several files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molsys/mdatomgroup.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

class TrjNear : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePython()) GTEST_SKIP() << PYTHON << " is not installed";
    }
    // Runs the search of the centre atoms over the target atoms (one group
    // each, residue numbers given) and returns the result lines.
    std::string search(const std::vector<std::string>& files, int natoms, const std::vector<int>& centres,
                       const std::vector<int>& targets, const std::vector<int>& resid, CmdCrystalUnit* cell)
    {
        CmdTrjIo r;
        for (const std::string& f : files) r.addInTrjfile(f.c_str(), false);
        std::vector<double> x(3 * (size_t)natoms), m((size_t)natoms, 1.0);
        tmdtrj_target_ t;
        t.natoms = natoms;
        t.x = x.data();
        t.mass = m.data();
        t.cell = cell;
        std::vector<CmdPSF_AtomGroup> cg, tg;
        std::vector<int> cid, tid;
        for (int a : centres) {
            cg.emplace_back(std::vector<int>{a});
            cid.push_back(resid[(size_t)a]);
        }
        for (int a : targets) {
            tg.emplace_back(std::vector<int>{a});
            tid.push_back(resid[(size_t)a]);
        }
        const std::string out = m_dir / "near.dat";
        CmdTrjResult res;
        EXPECT_TRUE(res.Open(out.c_str(), false));
        tmdtrj_window_ w;
        r.TrjSearchNearBatch(w, t, cg, cid, tg, tid, 10.0, 5.0, 6.0, &res, nullptr);
        EXPECT_TRUE(res.Close());
        return tavirtest::readfile(out);
    }
    ScratchDir m_dir;
    GlobalsGuard m_guard;
};

// four atoms: the centre at the origin and three targets on the x axis
std::vector<double> line(double a, double b, double c) { return {0, 0, 0, a, 0, 0, 0, b, 0, 0, 0, c}; }

TEST_F(TrjNear, CutoffsAreStrictAndAssociationsFollowTheListingDistance)
{
    const std::string path = m_dir / "n.trj";
    // target 2 at exactly cutoffd, 3 at cutoffa, 4 at cutoffr; then 2 and 3
    // come close, 3 leaves, 2 leaves and 3 comes back
    ASSERT_TRUE(writeKivel(path, 4,
                           framesAt({1, 2, 3, 4, 5}, 1.0,
                                    {line(10, 5, 6), line(4, 4.5, 6), line(9.5, 11, 6), line(12, 3, 6), line(12, 3, 6)})));
    const std::string got = search({path}, 4, {0}, {1, 2, 3}, {1, 2, 3, 4}, nullptr);
    EXPECT_EQ(got,
              "1.000 1 2  3 5.00 -1 4 6.00 -1\n"
              "2.000 2 3  2 4.00 -1 3 4.50 -1 4 6.00 -1\n"
              "3.000 0 2  2 9.50 -1 4 6.00 -1\n"
              "4.000 1 2  3 3.00 -1 4 6.00 -1\n"
              "5.000 1 2  3 3.00 -1 4 6.00 -1\n"
              "\nTotal 3 neighbors over the timespan in the trajectories\n"
              "nears_      3          1  from          2 to          3\n"
              "nears_      2          2  from          2 to          4\n"
              // still associated at the last frame: counted up to it
              "nears_      3          1  from          4 to          5  open: still associated at the last frame\n"
              "Average associating  time: 1.33333\n"
              "Shortest associating time: 1\n"
              "Longest associating  time: 2\n");
}

TEST_F(TrjNear, SeveralCentresImagesAndFilesEachSummarised)
{
    CmdCrystalUnit cell;
    const double p[6] = {30, 30, 30, 90, 90, 90};
    ASSERT_TRUE(cell.Init(0, p));
    const std::string a = m_dir / "a.trj", b = m_dir / "b.trj";
    // centres: residue 1 at the origin, residue 5 at x = 20; the target
    // (residue 2) at x = -9 is 1 A from residue 5 through the cell
    const std::vector<double> x = {0, 0, 0, 20, 0, 0, -9, 0, 0};
    ASSERT_TRUE(writeKivel(a, 3, framesAt({1}, 1.0, {x}, &cell)));
    ASSERT_TRUE(writeKivel(b, 3, framesAt({2}, 1.0, {x}, &cell)));
    int image = -1;
    const double c[3] = {20, 0, 0}, q[3] = {-9, 0, 0};
    cell.ComputeClosedDistS(c, q, &image);
    ASSERT_GE(image, 0);
    const std::string got = search({a, b}, 3, {0, 1}, {2}, {1, 5, 2}, &cell);
    const std::string img = std::to_string(image);
    // centre 1 never has an association: its times are "none", and it
    // stays out of the overall averages; centre 5's is open from 1 ps
    const auto summary = [](const char* duration, const char* end) {
        return std::string("\nCgroup 1 has total 0 neighbors over the timespan in the trajectories\n"
                           "  Average associating  time: none\n"
                           "  Shortest associating time: none\n"
                           "  Longest associating  time: none\n"
                           "\nCgroup 5 has total 1 neighbors over the timespan in the trajectories\n"
                           "  nears_      2          ") +
               duration + "  from          1 to          " + end +
               "  open: still associated at the last frame\n"
               "  Average associating  time: " + duration + "\n"
               "  Shortest associating time: " + duration + "\n"
               "  Longest associating  time: " + duration + "\n"
               "Overall average associating time: " + duration + "\n"
               "Overall average longest associating time: " + duration + "\n";
    };
    EXPECT_EQ(got, "1 1.000 0 1  2 9.00 -1\n"
                   "5 1.000 1 1  2 1.00 " + img + "\n" + summary("0", "1") +
                   "1 2.000 0 1  2 9.00 -1\n"
                   "5 2.000 1 1  2 1.00 " + img + "\n" + summary("1", "2"));
}

}  // namespace
