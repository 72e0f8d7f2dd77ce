// Steered coordinates on a two-atom distance (atom 1 on the x axis at the
// value): the constant-velocity bookkeeping (spring centre, force, work,
// energy and gradient), dwellings and their PMF records, constant force,
// targets, the text and binary reports with their continuation, and the
// save points.  All numbers are worked out by hand from the definitions in
// src/molsys/mdrcsteer.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bias_testutil.h"
#include "molsys/mdreactcoord.h"

namespace {

using biastest::LogCapture;
using biastest::ScratchDir;

const double kPN = 69.47694038014538;

// dist between atom 0 at the origin and atom 1 at (v, 0, 0)
struct TwoAtoms {
    double x[6] = {0, 0, 0, 1, 0, 0};
    double m[2] = {1, 1};
    int map[2] = {0, 1};
    double grad[6] = {0, 0, 0, 0, 0, 0};
    CmdReactCoord rc;
    TwoAtoms()
    {
        rc.m_itype = CmdReactCoord::RC_DIST;
        rc.m_groups.push_back(CmdPSF_AtomGroup(std::vector<int>{0}));
        rc.m_groups.push_back(CmdPSF_AtomGroup(std::vector<int>{1}));
        rc.m_name = "d1";
        rc.m_bSteered = true;
    }
    // steered at 10 A/ns with force constant k; a report every frq steps
    // (0: none) in format fmt to file
    void steer(double k, int frq, int fmt = 0, const std::string& file = std::string())
    {
        rc.m_isteermode = 1;
        rc.m_kforce = k;
        rc.m_velocity = 10.0;
        rc.m_reportfrq = frq;
        if (frq > 0) {
            rc.m_reportfmt = fmt;
            rc.m_reportfile = file.c_str();
        }
    }
    // one evaluation at value v: the value, then the steering; the step
    // completes (its records are written, `written` says whether they
    // could be) unless complete is false
    double step(long n, double v, const tmdrc_steerrun_& run, bool complete = true)
    {
        x[3] = v;
        for (double& g : grad) g = 0.0;
        rc.CalcValue(x, m, map, nullptr, nullptr);
        const double e = rc.doSteerForce(n, run, grad, x, m, map, nullptr, nullptr, nullptr);
        if (complete) written = rc.WritePendingRecords();
        return e;
    }
    bool written = true;
};

tmdrc_steerrun_ run2fs(bool restart = false) { return tmdrc_steerrun_{0.002, 0, restart}; }

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> v;
    size_t a = 0;
    while (a < text.size()) {
        size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        v.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    return v;
}

class Steer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backup = CsysUtility::m_mainargv.backup;
        CsysUtility::m_mainargv.backup = false;
    }
    void TearDown() override { CsysUtility::m_mainargv.backup = m_backup; }
    std::string path(const char* name) const { return m_dir / name; }
    ScratchDir m_dir;
    bool m_backup = false;
};

// 10 per ns at 2 fs moves the centre 0.00002 a step; the spring force, its
// work, the energy and the gradient follow the centre.
TEST_F(Steer, ConstantVelocityPullsTheSpringCentre)
{
    LogCapture log;
    TwoAtoms a;
    a.steer(5.0, 1, 0, path("r.txt"));
    const double dx = 0.00002;
    double work = 0.0;
    for (long n = 0; n < 1000; n++) {
        const double v = 3.0 - 1e-6 * n;  // lags behind the centre
        const double e = a.step(100 + n, v, run2fs());
        const double centre = 3.0 + n * dx;
        const double f = 5.0 * (centre - v);
        work += dx * f;
        ASSERT_NEAR(a.rc.m_steerforce, f, 1e-12) << n;
        ASSERT_NEAR(e, 0.5 * 5.0 * (centre - v) * (centre - v), 1e-15) << n;
        // the force pulls atom 1 towards the centre, atom 0 the other way
        ASSERT_NEAR(a.grad[3], -f, 1e-12);
        ASSERT_NEAR(a.grad[0], f, 1e-12);
    }
    EXPECT_EQ(a.rc.m_posstart, 3.0);
    EXPECT_EQ(a.rc.m_istep_steered_started, 100.0);
    EXPECT_EQ(a.rc.m_icurstepsteered, 1000);
    EXPECT_NEAR(a.rc.m_posstart + a.rc.m_icurstepsteered * dx, 3.02, 1e-12);
    EXPECT_NEAR(a.rc.m_work, work, 1e-14);
    EXPECT_TRUE(log.has("## Constant velocity SMD started at step 100 pos= 3\n"));
    a.rc.CloseReports();
    const std::vector<std::string> rows = lines(tavirtest::readfile(path("r.txt")));
    ASSERT_EQ(rows.size(), 1001u);
    EXPECT_EQ(rows[0], "#   MDstep       RC(req)        RC(t)   Work(kcal)     Force(pN)");
    // the first record: the centre is the value, no force yet
    char want[200];
    snprintf(want, sizeof(want), "%10ld %12.7g %12.7G %12.7G  %12.7G", 100L, 3.0, 3.0, 0.0, 0.0);
    EXPECT_EQ(rows[1], want);
    const double v999 = 3.0 - 1e-6 * 999, c999 = 3.0 + 999 * dx;
    snprintf(want, sizeof(want), "%10ld %12.7g %12.7G %12.7G  %12.7G", 1099L, c999, v999, work,
             kPN * 5.0 * (c999 - v999));
    EXPECT_EQ(rows[1000], want);
}

// The stride in steps, truncated in doubles, and the refusals.
TEST_F(Steer, DwellingSetup)
{
    struct Case {
        int mode;
        double vel, stride;
        int neq, nga;
        bool ok;
        int steps;
        const char* logged;
    } cases[] = {
        {1, 10, 0.1, 1000, 2000, true, 5000, "SMD will do a dwelling for every 5000 MD steps pulling\n"},
        {1, 10, 0.01, 1000, 2000, true, 499, "SMD will do a dwelling for every 499 MD steps pulling\n"},
        {1, -10, 0.1, 0, 5, true, 5000, "  Dwelling for 0 steps equilibration and 5 steps data gathering\n"},
        {0, 10, 0.1, 1000, 2000, false, 0, "* dwelling only supports constant velocity SMD\n"},
        {1, 0, 0.1, 1000, 2000, false, 0, "* stride= 0.1  SMD_velocity= 0\n"},
        {1, 10, 0.00001, 1000, 2000, false, 0, "* bad dwelling stride or SMD velocity is invalid\n"},
        {1, 10, 0.1, 1000, 0, false, 0, "* bad dwelling phases: 1000 steps equilibration"},
        {1, 10, 0.1, -1, 10, false, 0, "* bad dwelling phases: -1 steps equilibration"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CmdReactCoord rc;
        rc.m_isteermode = c.mode;
        rc.m_velocity = c.vel;
        EXPECT_EQ(rc.SetupDwelling(c.stride, c.neq, c.nga, "p.out", 0.002), c.ok) << c.logged;
        EXPECT_EQ(rc.m_dwellstride, c.steps) << c.logged;
        EXPECT_TRUE(log.has(c.logged)) << log.text();
    }
}

// 1000 + 2000 dwelling steps gather 1000 and 2000 forces and the PMF record
// follows at the 3001st; the centre stands still meanwhile, then pulls on
// for a stride before the next dwelling.
TEST_F(Steer, DwellingGathersAndWritesThePMF)
{
    LogCapture log;
    TwoAtoms a;
    a.steer(2.0, 0);
    ASSERT_TRUE(a.rc.SetupDwelling(0.1, 1000, 2000, path("pmf.out").c_str(), 0.002));
    double feq = 0.0, fga = 0.0;
    for (long n = 0; n < 3000; n++) {
        const double v = 1.0 + 0.001 * (n % 7);
        a.step(n, v, run2fs());
        (n < 1000 ? feq : fga) += 2.0 * (1.0 - v);
        ASSERT_EQ(a.rc.m_icurstepsteered, 0);
        ASSERT_EQ(a.rc.m_ipmfstatus, 0);
    }
    EXPECT_EQ(a.rc.m_dwellF2.size(), 1000u);
    EXPECT_EQ(a.rc.m_dwellF.size(), 2000u);
    EXPECT_EQ(a.rc.m_work, 0.0);
    a.step(3000, 1.0, run2fs());
    EXPECT_EQ(a.rc.m_ipmfstatus, 1);
    EXPECT_EQ(a.rc.m_icurstepsteered, 1);
    EXPECT_TRUE(log.has("### dwelling on at step 0\n"));
    EXPECT_TRUE(log.has("\n### dwelling off at step 3000\n# total 1000 equil force gathered\n"
                        "# total 2000 force gathered\n"));
    const double ds = 0.00002 * 5000, avgF = fga / 2000, avgF2 = feq / 1000;
    EXPECT_NEAR(a.rc.m_dwellPMF, avgF * ds, 1e-14);
    // pulling until the next dwelling, which starts 5000 pulling steps on
    for (long n = 3001; n < 3001 + 4999; n++) a.step(n, 1.0, run2fs());
    EXPECT_EQ(a.rc.m_icurstepsteered, 5000);
    EXPECT_FALSE(log.has("### dwelling on at step 8000\n"));
    a.step(8000, 1.0, run2fs());
    EXPECT_TRUE(log.has("### dwelling on at step 8000\n"));
    EXPECT_EQ(a.rc.m_icurstepsteered, 5000);
    a.rc.CloseReports();
    char row[200];
    snprintf(row, sizeof(row), "%12G   %12G %12G %12G %12G\n", 1.0 + ds / 2, avgF * ds, 0.0, avgF, avgF2);
    EXPECT_EQ(tavirtest::readfile(path("pmf.out")),
              std::string("#        pos    FE(kcal/mol)        WORK         avgF        avgF2\n") + row);
}

// An empty equilibration phase reports its mean as 0; a PMF record that
// cannot be written when its step completes closes the files and fails.
TEST_F(Steer, DwellingEdgesAndPMFFailure)
{
    ASSERT_TRUE(tavirtest::writefile(path("plainfile"), "x"));
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    for (const std::string& pmf : {dev.full(), path("plainfile") + "/pmf.out"}) {
        LogCapture log;
        TwoAtoms a;
        a.steer(2.0, 1, 0, path("r.txt"));
        ASSERT_TRUE(a.rc.SetupDwelling(0.1, 0, 2, pmf.c_str(), 0.002));
        a.step(0, 1.5, run2fs());
        a.step(1, 1.5, run2fs());
        EXPECT_EQ(a.rc.m_ipmfstatus, 0);
        EXPECT_NE(a.rc.m_fpreport.Get(), nullptr);
        a.step(2, 1.5, run2fs());
        EXPECT_EQ(a.rc.m_ipmfstatus, 1) << pmf;  // made, and written when the step completed:
        EXPECT_FALSE(a.written) << pmf;           // that failed
        EXPECT_TRUE(log.has("# average of equil force is 0\n")) << log.text();
        EXPECT_TRUE(log.has(std::string("** failed to write PMF file \"") + pmf + "\"")) << log.text();
        if (pmf == dev.full()) EXPECT_TRUE(log.has(pmf + "\": No space left on device\n")) << log.text();
        EXPECT_EQ(a.rc.m_fpreport.Get(), nullptr);
        EXPECT_EQ(a.rc.m_fppmf.Get(), nullptr);
    }
}

// A step that does not complete writes no record: the report keeps the
// records of the steps that completed, in their order, and a record of a
// step made but dropped never appears.
TEST_F(Steer, RecordsOfAStepThatFailsAreNotWritten)
{
    LogCapture log;
    TwoAtoms a;
    a.steer(5.0, 1, 0, path("r.txt"));
    a.step(0, 3.0, run2fs());
    a.step(1, 3.0, run2fs());
    a.step(2, 3.0, run2fs(), false);   // made, not yet written
    EXPECT_EQ(lines(tavirtest::readfile(path("r.txt"))).size(), 3u);
    a.rc.DropPendingRecords();          // the step failed
    a.rc.CloseReports();
    const std::vector<std::string> rows = lines(tavirtest::readfile(path("r.txt")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].substr(0, 10), "         0");
    EXPECT_EQ(rows[2].substr(0, 10), "         1");
}

// Inside [start, end] the energy is -F (v - start) and the force pushes the
// value up for F > 0; outside nothing acts.  Nothing else changes.
TEST_F(Steer, ConstantForce)
{
    const struct {
        double v, e, g;
    } cases[] = {{1.5, -2.0 * 0.5, 2.0}, {1.0, 0.0, 2.0}, {3.0, -2.0 * 2.0, 2.0}, {0.99, 0, 0}, {3.01, 0, 0}};
    for (const auto& c : cases) {
        TwoAtoms a;
        a.rc.m_isteermode = 0;
        a.rc.m_steerforce = 2.0;
        a.rc.m_posstart = 1.0;
        a.rc.m_posend = 3.0;
        EXPECT_NEAR(a.step(7, c.v, run2fs()), c.e, 1e-14) << c.v;
        // the gradient on atom 1 is -F along x (its force +F pushes it out)
        EXPECT_NEAR(a.grad[3], -c.g, 1e-14) << c.v;
        EXPECT_FALSE(a.rc.m_bsteered_started);
        EXPECT_EQ(a.rc.m_work, 0.0);
        EXPECT_EQ(a.rc.m_fpreport.Get(), nullptr);
    }
    TwoAtoms off;
    off.rc.m_bSteered = false;
    off.rc.m_steerforce = 2.0;
    off.rc.m_posend = 3.0;
    EXPECT_EQ(off.step(0, 1.0, run2fs()), 0.0);
    EXPECT_EQ(off.grad[3], 0.0);
}

// The work of the report is the sum of dReq x F over its rows, row by row:
// a step whose centre moved on adds its dReq with its own force, a step
// whose centre stood still (dwelling, the first step) adds nothing.
TEST_F(Steer, WorkIsTheSumOfCentreMovesTimesForce)
{
    for (const bool dwell : {false, true}) {
        LogCapture log;
        TwoAtoms a;
        a.steer(10.0, 1, 0, path("w.txt"));
        a.rc.m_velocity = 1000.0;  // 0.002 a step
        // a dwelling every 10 pulling steps: 2 steps of equilibration, 3 of gathering
        if (dwell) ASSERT_TRUE(a.rc.SetupDwelling(0.02, 2, 3, path("w.pmf").c_str(), 0.002));
        for (long n = 0; n < 60; n++) a.step(n, 1.0 + 0.0005 * std::sin(0.7 * n), run2fs());
        a.rc.CloseReports();
        std::vector<double> req, work, force;
        for (const std::string& row : lines(tavirtest::readfile(path("w.txt")))) {
            double s, r, v, w, f;
            if (std::sscanf(row.c_str(), "%lf %lf %lf %lf %lf", &s, &r, &v, &w, &f) != 5) continue;
            req.push_back(r);
            work.push_back(w);
            force.push_back(f / kPN);
        }
        ASSERT_EQ(req.size(), 60u);
        int still = 0;
        double sum = 0.0;
        for (size_t i = 1; i < req.size(); i++) {
            const double dreq = req[i] - req[i - 1];
            if (std::fabs(dreq) < 1e-9) still++;
            sum += dreq * force[i];
            // the printed digits (7) of the centre and the force
            ASSERT_NEAR(work[i], sum, 1e-6 * (double)i + 1e-6) << (dwell ? "dwelling" : "continuous") << " row " << i;
        }
        EXPECT_EQ(work[0], 0.0);
        // dwellings at steps 0, 15, 30 and 45, each of 6 rows at one centre
        EXPECT_EQ(still, dwell ? 4 * 5 : 0);
        EXPECT_NEAR(a.rc.m_work, work.back(), 1e-6 * std::fabs(work.back()));
    }
}

TEST(SteerTarget, BothModesBothDirections)
{
    const struct {
        int mode;
        double vel, start, end, target, value;
        bool reached;
    } cases[] = {
        {1, 10, 0, 0, 12, 12.01, true},  {1, 10, 0, 0, 12, 11.99, false}, {1, 10, 0, 0, 12, 12, false},
        {1, -10, 0, 0, 5, 4.99, true},   {1, -10, 0, 0, 5, 5.01, false},  {0, 0, 5, 20, 12, 12.5, true},
        {0, 0, 5, 20, 12, 11.5, false},  {0, 0, 20, 5, 12, 11.5, true},   {0, 0, 20, 5, 12, 12.5, false},
        {1, 10, 0, 0, -1e10, 1e9, false}, {0, 0, 20, 5, -1e10, -1e12, false},
    };
    for (const auto& c : cases) {
        CmdReactCoord rc;
        rc.m_bSteered = true;
        rc.m_isteermode = c.mode;
        rc.m_velocity = c.vel;
        rc.m_posstart = c.start;
        rc.m_posend = c.end;
        rc.m_target = c.target;
        rc.m_value = c.value;
        EXPECT_EQ(rc.isReachTarget(), c.reached) << c.mode << " " << c.target << " " << c.value;
    }
    CmdReactCoord plain;  // never steered: no target
    plain.m_value = 1e30;
    EXPECT_FALSE(plain.isReachTarget());
}

// A text report at step 5000 with interval 10 continues after the row of
// 4990; what followed that row goes.
TEST_F(Steer, TextReportContinues)
{
    const std::string r = path("r.txt");
    std::string old = "#   MDstep       RC(req)        RC(t)   Work(kcal)     Force(pN)\n";
    for (int s = 4900; s <= 5020; s += 10) old += std::to_string(s) + "  1 2 3 4\n";
    ASSERT_TRUE(tavirtest::writefile(r, old));
    LogCapture log;
    TwoAtoms a;
    a.steer(1.0, 10, 0, r);
    a.rc.m_bsteered_started = true;  // as a state file leaves it
    a.rc.m_posstart = 2.0;
    a.rc.m_icurstepsteered = 4000;
    a.step(5000, 2.1, run2fs(true));
    a.rc.CloseReports();
    EXPECT_TRUE(log.has("# successfully located SMD output continuing point at step 5000 in file")) << log.text();
    const std::vector<std::string> rows = lines(tavirtest::readfile(r));
    ASSERT_EQ(rows.size(), 12u);  // header, 4900 .. 4990, 5000
    EXPECT_EQ(rows[10], "4990  1 2 3 4");
    EXPECT_EQ(rows[11].substr(0, 10), "      5000");

    // a report without that row is not touched and stays closed
    ASSERT_TRUE(tavirtest::writefile(r, "# nothing\n10 1 2 3 4\n"));
    LogCapture log2;
    a.step(6000, 2.1, run2fs(true));
    EXPECT_TRUE(log2.has("** failed to seek over 6000 in steering report \"" + r + "\"\n")) << log2.text();
    EXPECT_EQ(a.rc.m_fpreport.Get(), nullptr);
    EXPECT_EQ(tavirtest::readfile(r), "# nothing\n10 1 2 3 4\n");
}

// A symbolic link put at the report's name during the run (the report
// moved to another name, a link to an input put in its place): the room
// for each record is found and given back on the open file, never through
// the name; the link's target stays as it was, in both formats.
TEST_F(Steer, ALinkPutAtTheReportsNameDuringARunIsNotFollowed)
{
    for (int fmt : {0, 1}) {
        SCOPED_TRACE(fmt ? "binary" : "text");
        const std::string r = path(fmt ? "r.bin" : "r.txt"), kept = r + ".kept", target = path("input.txt");
        ASSERT_TRUE(tavirtest::writefile(target, "an input that must survive"));
        TwoAtoms a;
        a.steer(1.0, 1, fmt, r);
        for (long n = 0; n < 4; n++) {
            if (n == 2) {
                ASSERT_EQ(link(r.c_str(), kept.c_str()), 0);
                ASSERT_EQ(unlink(r.c_str()), 0);
                ASSERT_EQ(symlink("input.txt", r.c_str()), 0);
            }
            if (n > 0) ASSERT_TRUE(a.rc.ReserveReport(n));
            a.step(n, 1.0, run2fs());
            ASSERT_TRUE(a.written);
        }
        EXPECT_TRUE(a.rc.FlushReports());
        a.rc.CloseReports();
        EXPECT_EQ(tavirtest::readfile(target), "an input that must survive");
        const std::string d = tavirtest::readfile(kept);
        // the header and four records: text lines, or the binary head (magic,
        // stamp, count, five names) and rows of five floats
        if (fmt == 0) EXPECT_EQ(lines(d).size(), 5u);
        else EXPECT_EQ(d.size(), (size_t)(16 + 5 * 4 + 7 + 7 + 5 + 10 + 9 + 4 * 20));
    }
}

std::string binaryReport(bool swapped, const std::vector<float>& steps)
{
    auto i32 = [swapped](int32_t v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        if (swapped) u = __builtin_bswap32(u);
        return std::string((const char*)&u, 4);
    };
    auto f32 = [swapped](float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        if (swapped) u = __builtin_bswap32(u);
        return std::string((const char*)&u, 4);
    };
    std::string s = "TAVIRENE" + i32(2) + i32(5);
    for (const char* n : {"MD Step", "RC(req)", "RC(t)", "Work(kcal)", "Force(pN)"})
        s += i32((int32_t)strlen(n)) + n;
    for (float st : steps) {
        s += f32(st);
        for (int k = 1; k < 5; k++) s += f32(st * 0.001f + k);
    }
    return s;
}

// The binary report: its header and records in the energy-profile layout;
// a file of the other byte order is continued in that order.
TEST_F(Steer, BinaryReportWritesAndContinuesEitherOrder)
{
    const std::string r = path("r.bin");
    {
        TwoAtoms a;
        a.steer(1.0, 2, 1, r);
        for (long n = 0; n < 4; n++) a.step(n, 1.0 - 0.01 * n, run2fs());
        a.rc.CloseReports();
        const std::string want = binaryReport(false, {});
        const std::string got = tavirtest::readfile(r);
        ASSERT_EQ(got.size(), want.size() + 2 * 20);
        EXPECT_EQ(got.substr(0, want.size()), want);
        float rec[5];
        memcpy(rec, got.data() + want.size() + 20, 20);
        const double c = 1.0 + 2 * 0.00002, v = 0.98;
        EXPECT_EQ(rec[0], 2.0f);
        EXPECT_EQ(rec[1], (float)c);
        EXPECT_EQ(rec[2], (float)v);
        EXPECT_EQ(rec[4], (float)(kPN * (c - v)));
    }
    for (bool swapped : {false, true}) {
        ASSERT_TRUE(tavirtest::writefile(r, binaryReport(swapped, {0, 10, 20, 30})));
        LogCapture log;
        TwoAtoms a;
        a.steer(1.0, 10, 1, r);
        a.rc.m_bsteered_started = true;
        a.step(20, 1.0, run2fs(true));
        a.rc.CloseReports();
        // rows 0 and 10 stay, then ours for 20 in the file's order
        const std::string want = binaryReport(swapped, {0, 10});
        const std::string got = tavirtest::readfile(r);
        ASSERT_EQ(got.size(), want.size() + 20) << swapped;
        EXPECT_EQ(got.substr(0, want.size()), want);
        uint32_t u;
        memcpy(&u, got.data() + want.size(), 4);
        if (swapped) u = __builtin_bswap32(u);
        float step;
        memcpy(&step, &u, 4);
        EXPECT_EQ(step, 20.0f) << swapped;
    }
}

// A resumed PMF file continues after the record one stride back; the first
// dwelling of a pull has none and starts the file again.
TEST_F(Steer, PMFContinues)
{
    const std::string p = path("pmf.out");
    ASSERT_TRUE(tavirtest::writefile(p, "#        pos    FE(kcal/mol)        WORK         avgF        avgF2\n"
                                        "      1.0005   0 0 0 0\n      1.0015   1 1 1 1\n      1.0025   2 2 2 2\n"));
    LogCapture log;
    TwoAtoms a;
    a.steer(1.0, 0);  // dx 0.00002, stride 50 steps = 0.001
    ASSERT_TRUE(a.rc.SetupDwelling(0.001, 0, 1, p.c_str(), 0.002));
    a.rc.m_dwellstride = 50;  // whatever the division rounds to
    a.rc.m_bsteered_started = true;
    a.rc.m_posstart = 1.0;
    a.rc.m_icurstepsteered = 50;  // the second dwelling: record at 1.0015
    a.step(100, 1.0, run2fs(true));
    a.step(101, 1.0, run2fs(true));
    EXPECT_EQ(a.rc.m_ipmfstatus, 1) << log.text();
    a.rc.CloseReports();
    const std::vector<std::string> rows = lines(tavirtest::readfile(p));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "      1.0005   0 0 0 0");
    EXPECT_EQ(rows[2].substr(0, 12), "      1.0015");
}

// A text report or PMF file with a line longer than a text line may be
// (200000 characters) is refused before the record is sought any further,
// with its own message, and nothing is cut; a line of just that length is
// read as any other.
TEST_F(Steer, ContinuationRefusesOverlongLines)
{
    const std::string head = "#   MDstep       RC(req)        RC(t)   Work(kcal)     Force(pN)\n";
    const struct {
        const char* what;
        std::string line;  // a comment line before the records
        bool refused;
    } cases[] = {
        {"at the limit", "#" + std::string(199999, 'x'), false},
        {"one past it", "#" + std::string(200000, 'x'), true},
        {"a million", std::string(1000000, '7'), true},
    };
    for (const auto& c : cases) {
        // the text report, continued at step 5000 after the row of 4990
        const std::string r = path("r.txt");
        std::string old = head + c.line + "\n";
        for (int st = 4900; st <= 5020; st += 10) old += std::to_string(st) + "  1 2 3 4\n";
        ASSERT_TRUE(tavirtest::writefile(r, old));
        TwoAtoms a;
        a.steer(1.0, 10, 0, r);
        a.rc.m_bsteered_started = true;
        a.rc.m_posstart = 2.0;
        a.rc.m_icurstepsteered = 4000;
        LogCapture log;
        EXPECT_EQ(a.rc.StartReports(5000, 5100, run2fs(true), false), !c.refused) << c.what << log.text();
        const std::string said = "** line 2 of steering report \"" + r + "\" is longer than 200000 characters: the "
                                 "file cannot be continued\n";
        EXPECT_EQ(log.has(said), c.refused) << c.what << log.text();
        EXPECT_FALSE(log.has("holds no record")) << c.what << log.text();
        a.step(5000, 2.1, run2fs(true));
        a.rc.CloseReports();
        const std::string now = tavirtest::readfile(r);
        if (c.refused) {
            EXPECT_EQ(now, old) << c.what;
        } else {
            EXPECT_EQ(now.substr(0, now.find("4990  1 2 3 4\n")), old.substr(0, old.find("4990  1 2 3 4\n")));
            EXPECT_NE(now.find("4990  1 2 3 4\n      5000"), std::string::npos) << c.what;
        }

        // the PMF file, continued after its record at 1.0015
        const std::string p = path("pmf.out");
        const std::string pmf = "#        pos    FE(kcal/mol)        WORK         avgF        avgF2\n" + c.line +
                                "\n      1.0005   0 0 0 0\n      1.0015   1 1 1 1\n      1.0025   2 2 2 2\n";
        ASSERT_TRUE(tavirtest::writefile(p, pmf));
        TwoAtoms b;
        b.steer(1.0, 0);
        ASSERT_TRUE(b.rc.SetupDwelling(0.001, 0, 1, p.c_str(), 0.002));
        b.rc.m_dwellstride = 50;
        b.rc.m_bsteered_started = true;
        b.rc.m_posstart = 1.0;
        b.rc.m_icurstepsteered = 50;
        LogCapture log2;
        EXPECT_EQ(b.rc.StartReports(100, 200, run2fs(true), false), !c.refused) << c.what << log2.text();
        EXPECT_EQ(log2.has("** line 2 of PMF file \"" + p + "\" is longer than 200000 characters"), c.refused)
            << c.what << log2.text();
        EXPECT_FALSE(log2.has("holds no record")) << c.what;
        if (c.refused) EXPECT_EQ(tavirtest::readfile(p), pmf) << c.what;
    }
}

// Points 1..5 step 1 tolerance 0.1; a pass comes again only closer.
TEST(SaveState, PointsAreReachedAndImproved)
{
    LogCapture log;
    CmdReactCoord rc;
    rc.m_name = "d1";
    ASSERT_TRUE(rc.InitSaveState(0, 1, 5, 1, 0.1, "st"));
    const struct {
        double v;
        bool saved;
        const char* file;
        bool first;  // the point's first pass (an older file is moved aside)
    } row[] = {{2.95, true, "st_2", true}, {3.02, true, "st_2", false}, {2.97, false, "", false},
               {0.5, false, "", false},    {0.95, true, "st_0", true},  {5.05, true, "st_4", true},
               {5.2, false, "", false},    {1.5, false, "", false}};
    for (const auto& c : row) {
        rc.m_value = c.v;
        CmdString f;
        bool first = !c.first;
        EXPECT_EQ(rc.isReachSaveState(&f, 42, &first), c.saved) << c.v;
        if (c.saved) {
            EXPECT_STREQ(f.c_str(), c.file);
            EXPECT_EQ(first, c.first) << c.v;
        }
    }
    EXPECT_EQ(rc.m_savestate[2].nreach, 2);
    EXPECT_EQ(rc.m_savestate[2].best, 3.02);
    EXPECT_TRUE(log.has(">>>> reactcoord d1 state 2 value=3 reached at 42 step, current pos 2.95\n"));
    // tolerance: above half a step refused, exactly half accepted
    EXPECT_FALSE(rc.InitSaveState(0, 1, 5, 1, 0.51, "st"));
    ASSERT_TRUE(rc.InitSaveState(0, 1, 5, 1, 0.5, "st"));
    rc.m_value = 2.6;  // too far from 2, reaches 3
    CmdString f;
    EXPECT_TRUE(rc.isReachSaveState(&f, 1));
    EXPECT_STREQ(f.c_str(), "st_2");
    // a decreasing row
    ASSERT_TRUE(rc.InitSaveState(0, 5, 1, -1, 0.1, "dn"));
    rc.m_value = 3.96;
    EXPECT_TRUE(rc.isReachSaveState(&f, 1));
    EXPECT_STREQ(f.c_str(), "dn_1");
    rc.m_value = 5.05;  // before the first point of the row
    EXPECT_TRUE(rc.isReachSaveState(&f, 1));
    EXPECT_STREQ(f.c_str(), "dn_0");
    rc.m_value = 6.5;
    EXPECT_FALSE(rc.isReachSaveState(&f, 1));
}

// The count of points: an end that is a point in decimals stays one when
// (end - start)/step falls a rounding short of the whole number; a count
// that truly truncates stays truncated.  A file's count is checked, and a
// file of the count truncated without that spare keeps its points.
TEST(SaveState, PointCount)
{
    const struct {
        double start, end, step;
        int expected;  // from a file; 0: a new row
        int points;    // -1: refused
    } cases[] = {
        {7.4, 7.6, 0.1, 0, 3},  {7.6, 7.4, -0.1, 0, 3}, {0.1, 0.7, 0.2, 0, 4}, {0.0, 1.0, 0.3, 0, 4},
        {1.0, 5.0, 1.0, 0, 5},  {0.0, 0.99, 0.1, 0, 10}, {7.4, 7.6, 0.1, 3, 3}, {7.4, 7.6, 0.1, 2, 2},
        {7.4, 7.6, 0.1, 4, -1}, {0.0, 1.0, 0.3, 3, -1},
    };
    for (const auto& c : cases) {
        LogCapture log;
        CmdReactCoord rc;
        const bool ok = rc.InitSaveState(c.expected, c.start, c.end, c.step, 0.01, "p");
        EXPECT_EQ(ok, c.points > 0) << c.start << " " << c.end << " " << c.step << " " << c.expected;
        if (!ok) continue;
        ASSERT_EQ((int)rc.m_savestate.size(), c.points) << c.start << " " << c.end << " " << c.step;
        EXPECT_NEAR(rc.m_savestate.back().pos, c.start + (c.points - 1) * c.step, 1e-12);
    }
}

}  // namespace

namespace {

// Records at multiples of the print interval stay in the buffer; the next
// record, or the flush at the end of a run, writes them out.
TEST_F(Steer, ReportsFlushOffThePrintInterval)
{
    TwoAtoms a;
    a.steer(1.0, 1, 0, path("r.txt"));
    const tmdrc_steerrun_ run = {0.002, 2, false};
    a.step(0, 1.0, run);
    // the header is written out when the file is begun, the record of a
    // printed step stays in the buffer
    EXPECT_EQ(lines(tavirtest::readfile(path("r.txt"))).size(), 1u);
    a.step(1, 1.0, run);
    EXPECT_EQ(lines(tavirtest::readfile(path("r.txt"))).size(), 3u);
    a.step(2, 1.0, run);
    EXPECT_EQ(lines(tavirtest::readfile(path("r.txt"))).size(), 3u);
    EXPECT_TRUE(a.rc.FlushReports());
    EXPECT_EQ(lines(tavirtest::readfile(path("r.txt"))).size(), 4u);
    // one header, also when the first record was still in the buffer
    EXPECT_EQ(lines(tavirtest::readfile(path("r.txt")))[0].substr(0, 9), "#   MDste");
    EXPECT_EQ(tavirtest::readfile(path("r.txt")).find("MDstep", 10), std::string::npos);
    EXPECT_NE(a.rc.m_fpreport.Get(), nullptr);
}

}  // namespace
