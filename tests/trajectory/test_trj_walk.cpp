// The frame walk of the trajectory analyses and the input report, on
// own-format files written by the independent writer (trjfiles.py): the
// window, float32 times on a stride, several files with damaged and foreign
// ones, the stop request, and the time series lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mdctrlpara.h"
#include "molsys/mdreactcoord.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

class TrjWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePython()) GTEST_SKIP() << PYTHON << " is not installed";
    }
    // frames of n atoms at the steps, positions seeded by the step and tag
    static std::vector<FrameDesc> seeded(int n, const std::vector<long>& steps, double dt, int tag)
    {
        std::vector<std::vector<double>> xyz;
        for (long s : steps) xyz.push_back(positions(n, (int)s + 100 * tag));
        return framesAt(steps, dt, xyz);
    }
    // the times of the frames a walk takes, and its counts
    std::vector<float> walk(CmdTrjIo* r, const tmdtrj_window_& w, int natoms, tmdtrj_walkcount_* c = nullptr,
                            const CmdCtrlPara* stop = nullptr)
    {
        std::vector<float> times;
        tmdtrj_walk_ cb;
        cb.onframe = [&](const tmdtrj_frame_& f) {
            times.push_back(f.time);
            return (int)tmdtrj_walk_::GO;
        };
        const tmdtrj_walkcount_ got = r->WalkFrames(w, natoms, "the test", stop, cb);
        if (c) *c = got;
        return times;
    }
    ScratchDir m_dir;
    GlobalsGuard m_guard;
};

tmdtrj_window_ window(double start, double end, double stride)
{
    tmdtrj_window_ w;
    w.timestart = start;
    w.timeend = end;
    w.timestride = stride;
    return w;
}

TEST_F(TrjWalk, WindowTakesStartEndAndStride)
{
    // frames at 0, 2.5, ..., 25 ps
    std::vector<long> steps;
    for (long s = 0; s <= 10; s++) steps.push_back(s * 1250);
    const std::string path = m_dir / "w.trj";
    ASSERT_TRUE(writeKivel(path, 3, seeded(3, steps, 0.002, 1)));
    CmdTrjIo r;
    r.addInTrjfile(path.c_str(), true);
    tmdtrj_walkcount_ c;
    EXPECT_EQ(walk(&r, window(10, 20, 5), 3, &c), (std::vector<float>{10.0f, 15.0f, 20.0f}));
    EXPECT_EQ(c.inrange, 5);  // 10, 12.5, 15, 17.5, 20
    EXPECT_EQ(c.taken, 3);
    EXPECT_EQ(walk(&r, window(-1, -1, -1), 3).size(), 11u);
    // timeend 0 is a limit: only the frame at 0
    EXPECT_EQ(walk(&r, window(-1, 0, -1), 3), (std::vector<float>{0.0f}));
    EXPECT_EQ(walk(&r, window(22, -1, -1), 3), (std::vector<float>{22.5f, 25.0f}));
}

TEST_F(TrjWalk, Float32TimesBelowTheirMultipleAreOnTheStride)
{
    std::vector<long> steps;
    for (long s = 0; s < 10; s++) steps.push_back(s);
    const std::string path = m_dir / "f.trj";
    ASSERT_TRUE(writeKivel(path, 2, seeded(2, steps, 0.1, 2)));
    CmdTrjIo r;
    r.addInTrjfile(path.c_str(), true);
    // 0.9 is stored as 0.89999998, just below three strides of 0.3
    const std::vector<float> got = walk(&r, window(-1, -1, 0.3), 2);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], 0.9f);
    EXPECT_LT((double)got[3], 0.9);
    EXPECT_EQ(walk(&r, window(0.9, 0.9, -1), 2), (std::vector<float>{0.9f}));
}

TEST_F(TrjWalk, FilesInListOrderSkippingForeignAndDamagedOnes)
{
    const std::string a = m_dir / "a.trj", b = m_dir / "b.trj", few = m_dir / "few.trj";
    ASSERT_TRUE(writeKivel(a, 4, seeded(4, {0, 10, 20}, 0.01, 1)));
    // a partial frame after the two whole ones of b
    ASSERT_TRUE(writeKivel(b, 4, seeded(4, {30, 40}, 0.01, 2), "tail 0102030405\n"));
    ASSERT_TRUE(writeKivel(few, 3, seeded(3, {50}, 0.01, 3)));
    CmdTrjIo r;
    r.addInTrjfile(a.c_str(), true);
    r.addInTrjfile(few.c_str(), false);
    r.addInTrjfile(b.c_str(), false);
    std::vector<std::string> opened, closed;
    std::vector<int> files;
    tmdtrj_walk_ cb;
    cb.onfile = [&](const CmdString& name, int n) {
        opened.push_back(name.c_str());
        EXPECT_EQ(n, 4);
    };
    cb.onfileend = [&](const CmdString& name) { closed.push_back(name.c_str()); };
    cb.onframe = [&](const tmdtrj_frame_& f) {
        files.push_back(f.ifile);
        EXPECT_EQ(f.natoms, 4);
        EXPECT_EQ(f.step, (long)(f.time * 100.0f + 0.5f));
        return (int)tmdtrj_walk_::GO;
    };
    LogCapture log;
    // natoms 0: the first readable file's count
    const tmdtrj_walkcount_ c = r.WalkFrames(window(-1, -1, -1), 0, "the first file", nullptr, cb);
    EXPECT_EQ(c.taken, 5);
    EXPECT_EQ(files, (std::vector<int>{0, 0, 0, 2, 2}));
    EXPECT_EQ(opened, (std::vector<std::string>{a, b}));
    EXPECT_EQ(closed, opened);
    EXPECT_TRUE(log.has("** trajectory file " + few + " holds 3 atoms, the first file 4: the file is skipped"))
        << log.text();
    EXPECT_TRUE(log.has("file " + b + " is corrupted probably")) << log.text();
    EXPECT_FALSE(r.IsOpen());

    // NEXTFILE leaves the rest of a file, STOP every further frame and file
    int seen = 0;
    cb.onframe = [&](const tmdtrj_frame_&) {
        return ++seen == 1 ? (int)tmdtrj_walk_::NEXTFILE : (int)tmdtrj_walk_::STOP;
    };
    const std::string c2 = m_dir / "c.trj";
    ASSERT_TRUE(writeKivel(c2, 4, seeded(4, {60}, 0.01, 4)));
    r.addInTrjfile(c2.c_str(), false);
    opened.clear();
    closed.clear();
    EXPECT_EQ(r.WalkFrames(window(-1, -1, -1), 4, "the engine", nullptr, cb).taken, 2);
    EXPECT_EQ(opened, (std::vector<std::string>{a, b}));
    EXPECT_EQ(closed, opened);
}

TEST_F(TrjWalk, StopRequestEndsTheFramesButNotTheFileStations)
{
    const std::string a = m_dir / "a.trj", b = m_dir / "b.trj";
    ASSERT_TRUE(writeKivel(a, 2, seeded(2, {0, 1, 2}, 1.0, 1)));
    ASSERT_TRUE(writeKivel(b, 2, seeded(2, {3, 4}, 1.0, 2)));
    CmdTrjIo r;
    r.addInTrjfile(a.c_str(), true);
    r.addInTrjfile(b.c_str(), false);
    CmdCtrlPara para;
    int frames = 0, ends = 0;
    tmdtrj_walk_ cb;
    cb.onframe = [&](const tmdtrj_frame_&) {
        if (++frames == 2) para.SetStopRequest(true);
        return (int)tmdtrj_walk_::GO;
    };
    cb.onfileend = [&](const CmdString&) { ends++; };
    const tmdtrj_walkcount_ c = r.WalkFrames(window(-1, -1, -1), 2, "the engine", &para, cb);
    EXPECT_EQ(c.taken, 2);
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(c.cut);  // frames were left: the results must say so
    // a stop at the last frame leaves nothing out
    para.SetStopRequest(false);
    frames = 0;
    cb.onframe = [&](const tmdtrj_frame_&) {
        if (++frames == 5) para.SetStopRequest(true);
        return (int)tmdtrj_walk_::GO;
    };
    const tmdtrj_walkcount_ all = r.WalkFrames(window(-1, -1, -1), 2, "the engine", &para, cb);
    EXPECT_EQ(all.taken, 5);
    EXPECT_TRUE(all.stopped);
    EXPECT_FALSE(all.cut);
}

TEST_F(TrjWalk, ReportGivesCountsAndTheOuterTimes)
{
    const std::string one = m_dir / "one.trj", head = m_dir / "head.trj", two = m_dir / "two.trj";
    ASSERT_TRUE(writeKivel(one, 2, seeded(2, {7}, 0.5, 1)));
    ASSERT_TRUE(writeKivel(head, 2, {}));
    ASSERT_TRUE(writeKivel(two, 2, seeded(2, {8, 9}, 0.5, 2), "tail 01020304\n"));
    CmdTrjIo r;
    r.addInTrjfile(one.c_str(), true);
    r.addInTrjfile(head.c_str(), false);
    r.addInTrjfile(two.c_str(), false);
    long long n = -1;
    double t1 = -1, t2 = -1;
    LogCapture log;
    r.ReportTrjInfo(&n, &t1, &t2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(t1, 3.5);
    EXPECT_EQ(t2, 4.5);  // the last whole frame, not the bytes at the end
    EXPECT_TRUE(log.has("Trj file " + one + " \t has 1 frames from 3.5 ps to 3.5 ps\n")) << log.text();
    EXPECT_TRUE(log.has("Trj file " + head + " \t has 0 frames from 0 ps to 0 ps\n")) << log.text();
    EXPECT_TRUE(log.has("Trj file " + two + " \t has 2 frames from 4 ps to 4.5 ps\n")) << log.text();
}

TEST_F(TrjWalk, TimeSeriesLinesOfOneValueAndOfResults)
{
    const int n = 3;
    const std::vector<std::vector<double>> xyz = {{0, 0, 0, 3, 4, 0, 1, 1, 1}, {0, 0, 0, 6, 8, 0, 2, 2, 2}};
    const std::string path = m_dir / "s.trj";
    ASSERT_TRUE(writeKivel(path, n, framesAt({1500, 3000}, 0.002, xyz)));
    CmdTrjIo r;
    r.addInTrjfile(path.c_str(), true);
    std::vector<double> x(3 * n), m = {1.0, 2.0, 1.0};
    const std::vector<int> o2n = {2, 0, 1};  // the target's own order
    tmdtrj_target_ t;
    t.natoms = n;
    t.x = x.data();
    t.mass = m.data();
    t.o2n = o2n.data();
    std::vector<CmdReactCoord> rcs(3);
    rcs[0].m_itype = CmdReactCoord::RC_DIST;
    rcs[0].m_groups = {CmdPSF_AtomGroup(std::vector<int>{0}), CmdPSF_AtomGroup(std::vector<int>{1})};
    rcs[1].m_itype = CmdReactCoord::RC_POS;
    rcs[1].m_nresult = 3;
    rcs[1].m_groups = {CmdPSF_AtomGroup(std::vector<int>{1, 2})};
    // kind 0: the value 0
    const std::string outpath = m_dir / "s.dat";
    CmdTrjResult out;
    ASSERT_TRUE(out.Open(outpath.c_str(), false));
    LogCapture log;
    EXPECT_EQ(r.TrjCalc(window(-1, -1, -1), t, &rcs, &out, nullptr), 2);
    ASSERT_TRUE(out.Close());
    EXPECT_TRUE(log.has("Total 2 frames processed\n"));
    // topology atoms 1 and 2 weigh 1 and 2 (stored at target slots 0 and 1)
    EXPECT_EQ(tavirtest::readfile(outpath),
              "3.000 5  #step 1500\n"
              "3.000 1.6666667 2 0.66666667 #step 1500\n"
              "3.000 0  #step 1500\n"
              "6.000 10  #step 3000\n"
              "6.000 3.3333333 4 1.3333333 #step 3000\n"
              "6.000 0  #step 3000\n");

    // a stop before the walk: the table and the log say that it holds
    // fewer frames than the trajectories
    CmdCtrlPara stop;
    stop.SetStopRequest(true);
    CmdTrjResult cut;
    ASSERT_TRUE(cut.Open(outpath.c_str(), false));
    EXPECT_EQ(r.TrjCalc(window(-1, -1, -1), t, &rcs, &cut, &stop), 0);
    ASSERT_TRUE(cut.Close());
    EXPECT_EQ(tavirtest::readfile(outpath),
              "# stopped on a signal after 0 frames: the later frames are missing from this table\n");
    EXPECT_TRUE(log.has("* trjcalc stopped on a signal after 0 of the 2 frames of its trajectories: the table in " +
                        outpath + " holds only those frames\n"))
        << log.text();
}

}  // namespace
