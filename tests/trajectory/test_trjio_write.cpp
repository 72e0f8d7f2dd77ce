// The trajectory writer: file names, the three formats read back by an
// independent reader (trjfiles.py: Python struct for the own and the
// per-frame-header formats, MDAnalysis for DCD), the size report, the
// continuation of a resumed run and failed writes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include <cstdint>
#include <cstring>

#include "engine/mdctrlpara.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

CmdCrystalUnit makeCell(int type, double a, double b, double c)
{
    CmdCrystalUnit cell;
    const double p[6] = {a, b, c, 90.0, 90.0, 90.0};
    cell.Init(type, p);
    return cell;
}

class TrjWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_para.frqtrj = 10;
        m_para.nstep = 100;
        m_para.timestep = 0.002;
        m_para.itrjfmt = 0;
        m_para.nstepnewtrjfile = 0;
        m_para.bflushtrj = true;
        m_para.brestart = false;
        // internal order: topology atom i sits at internal index m_o2n[i]
        for (int i = 0; i < kAtoms; i++) m_o2n.push_back((i * 3 + 2) % kAtoms);
    }

    // Writes the frame through the index map: the positions are first put
    // into internal order.
    bool write(CmdTrjIo& w, const FrameDesc& f, FILE* fp = nullptr, int ndegfree = 0)
    {
        const int n = (int)(f.xyz.size() / 3);
        std::vector<double> internal(f.xyz.size());
        const bool mapped = n == kAtoms;
        for (int i = 0; i < n; i++)
            for (int k = 0; k < 3; k++) internal[3 * (mapped ? m_o2n[i] : i) + k] = f.xyz[3 * i + k];
        CmdCrystalUnit unset;
        return w.WriteTrjFrame(f.step, f.dt, n, internal.data(), mapped ? m_o2n.data() : nullptr,
                               f.cell ? *f.cell : unset, ndegfree, m_para, fp);
    }

    FrameDesc frame(long step, const CmdCrystalUnit* cell, int natoms = kAtoms, double dt = 0.002)
    {
        FrameDesc f;
        f.step = step;
        f.dt = dt;
        f.cell = cell;
        f.xyz = positions(natoms, (int)(step / 10) + m_seed);
        return f;
    }

    // trjfiles.py's verdict on the file against the frames
    void check(const char* cmd, const std::string& path, const std::vector<FrameDesc>& frames,
               const std::string& extra = "", int natoms = kAtoms)
    {
        if (!havePython()) GTEST_SKIP() << PYTHON << " is not installed";
        const std::string desc = path + ".desc";
        ASSERT_TRUE(writeDesc(desc, natoms, frames, extra));
        verdict(std::string(cmd) + " '" + path + "' '" + desc + "'");
    }
    // trjfiles.py's verdict on the files its arguments name
    void verdict(const std::string& args)
    {
        if (!havePython()) GTEST_SKIP() << PYTHON << " is not installed";
        std::string out;
        const int rc = runTrjFiles(args, &out);
        if (rc == 77) GTEST_SKIP() << "MDAnalysis for " << PYTHON << " is not installed";
        EXPECT_EQ(rc, 0) << out;
    }

    static constexpr int kAtoms = 7;
    ScratchDir m_dir;
    GlobalsGuard m_guard;
    CmdCtrlPara m_para;
    std::vector<int> m_o2n;
    int m_seed = 0;
};

TEST(TrjFileName, StepSuffixGoesIntoTheFileNameOnly)
{
    const struct {
        const char* name;
        long step;
        int interval;
        const char* want;
    } cases[] = {
        {"run.trj", 20000, 50000, "run_0000020000.trj"},
        {"run.trj", 0, 50000, "run_0000000000.trj"},
        {"run.trj", 20000, 0, "run.trj"},
        {"run", 50000, 50000, "run_0000050000"},
        {".trj", 5, 1, ".trj_0000000005"},
        {"run.x.trj", 1, 1, "run.x_0000000001.trj"},
        {"out.d/run", 5, 1, "out.d/run_0000000005"},
        {"out.d/run.trj", 5, 1, "out.d/run_0000000005.trj"},
        {"a.b/.hidden", 7, 1, "a.b/.hidden_0000000007"},
        {"./run", 3, 1, "./run_0000000003"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CmdTrjIo::MakeTrjFileName(c.name, c.step, c.interval).c_str(), c.want) << c.name;
}

TEST_F(TrjWriteTest, SameNameKeepsTheFileOpenAndANewNameStartsANewFile)
{
    CmdTrjIo w;
    const std::string base = m_dir / "run.trj";
    m_para.nstepnewtrjfile = 20;
    w.SetTrjFileName(base.c_str(), 0, 20);
    ASSERT_TRUE(write(w, frame(0, nullptr)));
    ASSERT_TRUE(write(w, frame(10, nullptr)));
    w.SetTrjFileName(base.c_str(), 0, 20);
    EXPECT_TRUE(w.IsOpen());
    w.SetTrjFileName(base.c_str(), 20, 20);
    EXPECT_FALSE(w.IsOpen());
    ASSERT_TRUE(write(w, frame(20, nullptr)));
    ASSERT_TRUE(w.CloseFile());
    const long long one = 12LL * kAtoms + 52;
    EXPECT_EQ(tavirtest::readfile(m_dir / "run_0000000000.trj").size(), (size_t)(64 + 2 * one));
    EXPECT_EQ(tavirtest::readfile(m_dir / "run_0000000020.trj").size(), (size_t)(64 + one));
}

TEST_F(TrjWriteTest, OwnFormatIsReadByteForByte)
{
    const CmdCrystalUnit cubic = makeCell(0, 31.5, 0, 0), rect = makeCell(5, 20.25, 30.5, 40.125);
    const std::string path = m_dir / "own.trj";
    CmdTrjIo w;
    w.SetTrjFileName(path.c_str(), 0, 0);
    const std::vector<FrameDesc> frames = {frame(0, &cubic), frame(10, nullptr), frame(20, &rect)};
    for (const FrameDesc& f : frames) ASSERT_TRUE(write(w, f));
    // a step that is no multiple of the interval writes nothing
    ASSERT_TRUE(write(w, frame(25, &rect)));
    EXPECT_TRUE(w.IsOpen());
    ASSERT_TRUE(w.CloseFile());
    check("check-kivel", path, frames);

    // the run's last due frame closes the file; the name comes from the
    // run control when none was set
    CmdTrjIo w2;
    m_para.trjfile = (m_dir / "last.trj").c_str();
    m_para.nstep = 105;
    const std::vector<FrameDesc> last = {frame(100, &cubic, kAtoms, 0.0)};
    ASSERT_TRUE(write(w2, last[0]));
    EXPECT_FALSE(w2.IsOpen());
    check("check-kivel", m_dir / "last.trj", last);
}

TEST_F(TrjWriteTest, PerFrameHeaderIsReadByteForByteAndKeepsTheLastValidCell)
{
    m_para.itrjfmt = 2;
    m_para.timestep = 0.0015;
    const CmdCrystalUnit cubic = makeCell(0, 31.5, 0, 0), rect = makeCell(5, 20.25, 30.5, 40.125);
    const std::string path = m_dir / "pfh.trj";
    CmdTrjIo w;
    w.SetTrjFileName(path.c_str(), 0, 0);
    // the first frame has no cell: its cell fields stay zero
    const std::vector<FrameDesc> frames = {frame(0, nullptr), frame(10, &cubic), frame(20, nullptr),
                                           frame(30, &rect), frame(40, nullptr)};
    for (const FrameDesc& f : frames) ASSERT_TRUE(write(w, f));
    ASSERT_TRUE(w.CloseFile());
    check("check-pfh", path, frames, "timestep 0.0015\n");
    const std::string bytes = tavirtest::readfile(path);
    ASSERT_EQ(bytes.size(), 5u * (216 + 12 * kAtoms));
    // the machine stamp is the double 2.0
    double stamp = 0.0;
    std::memcpy(&stamp, bytes.data() + 12, 8);
    EXPECT_EQ(stamp, 2.0);
}

TEST_F(TrjWriteTest, DcdIsReadByMDAnalysisWithItsCellAndTimeStep)
{
    m_para.itrjfmt = 1;
    m_para.nstep = 30;
    const CmdCrystalUnit cubic = makeCell(0, 31.5, 0, 0), rect = makeCell(5, 20.25, 30.5, 40.125),
                         octa = makeCell(6, 36.0, 0, 0);
    // the octahedron's shape matrix has off-diagonal terms
    ASSERT_LT(octa.m_xtlabc[1], 0.0);
    const CmdCrystalUnit* cells[] = {&cubic, &rect, &octa, nullptr};
    std::string args;
    for (const CmdCrystalUnit* cell : cells) {
        SCOPED_TRACE(cell ? cell->m_type : -1);
        const std::string path = m_dir / ("cell" + std::to_string(cell ? cell->m_type : -1) + ".dcd");
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        // frames at step 0 and at the interval: the header comes once
        std::vector<FrameDesc> frames;
        for (long s = 0; s <= 30; s += 10) frames.push_back(frame(s, cell));
        for (const FrameDesc& f : frames) ASSERT_TRUE(write(w, f, nullptr, 21));
        EXPECT_FALSE(w.IsOpen());

        const std::string bytes = tavirtest::readfile(path);
        ASSERT_GT(bytes.size(), 92u);
        EXPECT_EQ(bytes.find("CORD"), 4u);
        EXPECT_EQ(bytes.find("CORD", 5), std::string::npos);
        int32_t w32[20];
        std::memcpy(w32, bytes.data() + 8, sizeof(w32));
        // the frames written, the first step, the interval, the last step
        EXPECT_EQ(w32[0], 4);
        EXPECT_EQ(w32[1], 0);
        EXPECT_EQ(w32[2], 10);
        EXPECT_EQ(w32[3], 30);
        EXPECT_EQ(w32[7], 21);
        EXPECT_EQ((uint32_t)w32[9], 0x3D2790E2u);
        EXPECT_EQ(w32[10], cell ? 1 : 0);
        EXPECT_EQ(w32[19], 33);
        const size_t head = 92 + 252 + 12;
        const size_t perframe = (cell ? 56 : 0) + 3 * (8 + 4 * kAtoms);
        EXPECT_EQ(bytes.size(), head + 4 * perframe);
        EXPECT_EQ(bytes.compare(92 + 8, 2, "* "), 0);
        ASSERT_TRUE(writeDesc(path + ".desc", kAtoms, frames, "dcd 10 30 21\n"));
        args += " '" + path + "' '" + path + ".desc'";
    }
    verdict("check-dcd" + args);
}

// The header of a DCD file tells the frames it holds and the step of its
// first one: a run continued from step 40, or stopped early, or a file of a
// run that starts a new file every few steps, gives readers the right times.
TEST_F(TrjWriteTest, DcdHeaderCountsTheFramesFromTheFirstStep)
{
    m_para.itrjfmt = 1;
    const struct {
        const char* what;
        long first, last, nstep;  // frames every 10 steps from first to last
        bool byclose;             // the file is closed before the run's end
    } cases[] = {
        {"continued run", 40, 100, 100, false},
        {"stopped early", 0, 20, 100, true},
        {"one frame", 70, 70, 75, false},
    };
    std::string args;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_para.nstep = (double)c.nstep;
        const std::string path = m_dir / (std::to_string(c.first) + "_" + std::to_string(c.last) + ".dcd");
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        std::vector<FrameDesc> frames;
        for (long s = c.first; s <= c.last; s += 10) frames.push_back(frame(s, nullptr));
        for (const FrameDesc& f : frames) ASSERT_TRUE(write(w, f));
        EXPECT_EQ(w.IsOpen(), c.byclose);
        ASSERT_TRUE(w.CloseFile());
        const std::string bytes = tavirtest::readfile(path);
        ASSERT_GT(bytes.size(), 92u);
        int32_t w32[20];
        std::memcpy(w32, bytes.data() + 8, sizeof(w32));
        EXPECT_EQ(w32[0], (int32_t)frames.size());
        EXPECT_EQ(w32[1], c.first);
        EXPECT_EQ(w32[2], 10);
        EXPECT_EQ(w32[3], c.last);
        ASSERT_TRUE(writeDesc(path + ".desc", kAtoms, frames, "dcd 10 100 0\n"));
        args += " '" + path + "' '" + path + ".desc'";
    }
    verdict("check-dcd" + args);
}

TEST_F(TrjWriteTest, SizeReportAtTheFirstFrameOfEachOwnFormatFile)
{
    struct Case {
        int natoms, frqtrj, newfile;
        double nstep, dt;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {1000, 1000, 100000, 500000, 0.002,
         {"\n<< Trajectory frame size: 11.7695 Kb\n<<    i.e.  5.7 Mb/ns for every 1000 step writting out\n",
          "<<\n<< Total size of the TRJ file will be about 5.76 Mb for 1 ns simulation\n\n"}},
        {100000, 1000, 1000000, 1e7, 0.002,
         {"<<    i.e.  572.2 Mb/ns for every 1000 step writting out\n",
          "<<\n<< Total size of the TRJ file will be about 11.18 Gb for 20 ns simulation\n",
          "<<\n<<  for every 1000000 steps, file will be about 1.12 Gb\n\n"}},
        {1000, 10, 0, 200, 0.0, {"<<\n<< Total size of the TRJ file will be about 0.24 Mb for 200 steps simulation\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.natoms);
        m_para.frqtrj = c.frqtrj;
        m_para.nstep = c.nstep;
        m_para.nstepnewtrjfile = c.newfile;
        CmdTrjIo w;
        w.SetTrjFileName((m_dir / "size.trj").c_str(), 0, 0);
        LogCapture log;
        FrameDesc f = frame(0, nullptr, c.natoms, c.dt);
        ASSERT_TRUE(write(w, f));
        for (const std::string& s : c.want) EXPECT_NE(log.text().find(s), std::string::npos) << log.text();
        f.step = c.frqtrj;
        ASSERT_TRUE(write(w, f));
        EXPECT_EQ(log.count("Trajectory frame size"), 1);
    }
}

TEST_F(TrjWriteTest, ResumedRunContinuesAfterItsFrameAndCutsTheRest)
{
    const CmdCrystalUnit cubic = makeCell(0, 31.5, 0, 0);
    const std::string path = m_dir / "res.trj";
    m_para.frqtrj = 1000;
    m_para.nstep = 5000;
    std::vector<FrameDesc> old;
    {
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        for (long s = 0; s <= 5000; s += 1000) {
            old.push_back(frame(s, &cubic));
            ASSERT_TRUE(write(w, old.back()));
        }
    }
    // a partial frame at the end is cut as well
    {
        FILE* fp = fopen(path.c_str(), "ab");
        ASSERT_TRUE(fp);
        fputs("garbage", fp);
        fclose(fp);
    }
    // the resumed run restarts at step 3000 and ends at 4000: the old frames
    // of steps 3000 to 5000 must not survive
    m_para.brestart = true;
    m_para.nstep = 4000;
    m_seed = 7;
    std::vector<FrameDesc> want(old.begin(), old.begin() + 3);
    CmdTrjIo w;
    w.SetTrjFileName(path.c_str(), 0, 0);
    LogCapture log;
    for (long s = 3000; s <= 4000; s += 1000) {
        want.push_back(frame(s, &cubic));
        ASSERT_TRUE(write(w, want.back()));
    }
    EXPECT_TRUE(log.has("# successfully located trajectory file continuing point at step 3000 in file \"" + path +
                        "\"\n"))
        << log.text();
    check("check-kivel", path, want);
}

TEST_F(TrjWriteTest, ResumeWithoutItsFrameOrInAnotherFormatFails)
{
    const std::string path = m_dir / "res.trj";
    m_para.frqtrj = 1000;
    m_para.nstep = 3000;
    {
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        for (long s = 0; s <= 3000; s += 1000) ASSERT_TRUE(write(w, frame(s, nullptr)));
    }
    const std::string before = tavirtest::readfile(path);
    m_para.brestart = true;
    m_para.nstep = 9000;
    {
        // no frame of step 4000 to continue after
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        LogCapture log;
        EXPECT_FALSE(write(w, frame(5000, nullptr)));
        EXPECT_EQ(log.text(), "** trajectory file \"" + path +
                                  "\" holds no frame of step 4000: it cannot be continued\n"
                                  "* failed to seek to 5000 step in trj writeout\n");
        EXPECT_FALSE(w.IsOpen());
    }
    {
        // a frame of another atom count does not continue the file
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        LogCapture log;
        EXPECT_FALSE(write(w, frame(4000, nullptr, kAtoms + 1)));
        EXPECT_EQ(log.text(), "** trajectory file " + path + " holds 7 atoms, the engine 8: it cannot be continued\n"
                              "* failed to seek to 4000 step in trj writeout\n");
    }
    {
        m_para.itrjfmt = 1;
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        LogCapture log;
        EXPECT_FALSE(write(w, frame(4000, nullptr)));
        EXPECT_EQ(log.text(), "** trajectory file \"" + path +
                                  "\" is CHARMM DCD (trjfmt=charmm): only trajectories of the own format are "
                                  "continued in place (-restart, runmd ... restart)\n"
                                  "** to go on, run without -restart (in a script: runmd without restart): the "
                                  "trajectory, energy profile and reports are then written anew, the old files moved "
                                  "aside first unless file backups are off (-nobak)\n"
                                  "* failed to seek to 4000 step in trj writeout\n");
    }
    EXPECT_EQ(tavirtest::readfile(path), before);
}

TEST_F(TrjWriteTest, OnlyDueFramesOnTheWritingProcessAreWritten)
{
    const std::string path = m_dir / "rank.trj";
    CmdTrjIo w;
    w.SetTrjFileName(path.c_str(), 0, 0);
    CmpiUtility::m_inode = 1;
    EXPECT_TRUE(write(w, frame(0, nullptr)));
    CmpiUtility::m_inode = 0;
    EXPECT_TRUE(write(w, frame(5, nullptr)));
    m_para.frqtrj = 0;
    EXPECT_TRUE(write(w, frame(0, nullptr)));
    EXPECT_FALSE(tavirtest::fileexists(path));
    EXPECT_FALSE(w.IsOpen());
}

TEST_F(TrjWriteTest, CallerStreamTakesTheFramesAndStaysOpen)
{
    FILE* fp = tmpfile();
    ASSERT_TRUE(fp);
    CmdTrjIo w;
    m_para.nstep = 10;
    ASSERT_TRUE(write(w, frame(0, nullptr), fp));
    ASSERT_TRUE(write(w, frame(10, nullptr), fp));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(ftello(fp), 64 + 2 * (12 * kAtoms + 52));
    EXPECT_EQ(fclose(fp), 0);
}

TEST_F(TrjWriteTest, FailedOpenWriteOrCloseIsReported)
{
    const CmdCrystalUnit cubic = makeCell(0, 31.5, 0, 0);
    ASSERT_TRUE(tavirtest::writefile(m_dir / "plain", "x"));
    {
        const std::string path = m_dir / "plain/sub/x.trj";
        CmdTrjIo w;
        w.SetTrjFileName(path.c_str(), 0, 0);
        LogCapture log;
        EXPECT_FALSE(write(w, frame(0, nullptr)));
        EXPECT_TRUE(log.has("warning: failed to open trj file \"" + path + "\" for write\n")) << log.text();
    }
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    for (int fmt = 0; fmt < 3; fmt++) {
        for (bool flush : {true, false}) {
            SCOPED_TRACE(fmt * 10 + flush);
            m_para.itrjfmt = fmt;
            m_para.bflushtrj = flush;
            m_para.nstep = 10;
            CmdTrjIo w;
            w.SetTrjFileName(dev.full().c_str(), 0, 0);
            LogCapture log;
            // small frames stay in the stream's buffer without the flush:
            // then the close at the run's last frame fails
            bool ok = write(w, frame(0, &cubic));
            if (ok) ok = write(w, frame(10, &cubic));
            EXPECT_FALSE(ok);
            EXPECT_FALSE(w.IsOpen());
            // with the cause
            const std::string cause = "\"" + dev.full() + "\": No space left on device\n";
            EXPECT_TRUE(log.has("** failed to write trajectory file " + cause) ||
                        log.has("** failed to close trajectory file " + cause))
                << log.text();
        }
    }
    EXPECT_TRUE(tavirtest::DeviceNodes::isDevice(dev.full()));
}

// Frames buffered (flushtrj=off) under a file-size limit, each case in a
// child process whose limit ends with it.  A frame that would pass the limit
// fails before anything of it is written: the frames before it reach the
// file whole, and the file holds every frame written (the restart of that
// step continues it).  A limit that comes down while frames are still
// buffered loses some of them: the file is cut back to its last whole frame
// and says it no longer holds every frame written (no restart continues
// it), after a line that says so.  The file is measured and cut on its open
// descriptor: a symbolic link put at its name meanwhile leads none of it
// to the link's target.
TEST_F(TrjWriteTest, BufferedFramesUnderAFileSizeLimitEndWhole)
{
    const long bytes = 12L * kAtoms + CmdTrjIo::KIVEL_FRAME_EXTRA, head = 64;  // of a frame, of the header
    struct Case {
        const char* what;
        long buffered;  // frames written before the limit is set
        long limit;     // bytes
        const char* report;
        long size;      // of the file left
        bool swap;      // a link to an input put at the name before the limit (the file kept as "kept")
    } cases[] = {
        {"a frame that would pass the limit", 0, head + 3 * bytes + bytes / 2, "3 whole", head + 3 * bytes, false},
        {"the limit comes down under buffered frames", 3, head + bytes + bytes / 2, "3 lost", head + bytes, false},
        // the file is cut on its open descriptor, never through its name
        {"a link put at the name, then the limit", 3, head + bytes + bytes / 2, "3 lost", head + bytes, true},
    };
    const std::string target = m_dir / "input.txt", kept = m_dir / "kept.trj";
    ASSERT_TRUE(tavirtest::writefile(target, "an input that must survive"));
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir / ("limit" + std::to_string(k) + ".trj");
        const std::string report = m_dir / ("limit" + std::to_string(k++) + ".how");
        m_para.bflushtrj = false;
        m_para.nstep = 1000000;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            CmdTrjIo w;
            w.SetTrjFileName(path.c_str(), 0, 0);
            long written = 0;
            for (; written < c.buffered && write(w, frame(10 * written, nullptr)); written++) {}
            if (c.swap && (link(path.c_str(), kept.c_str()) != 0 || unlink(path.c_str()) != 0 ||
                           symlink("input.txt", path.c_str()) != 0))
                _exit(3);
            struct rlimit r = {(rlim_t)c.limit, (rlim_t)c.limit};
            setrlimit(RLIMIT_FSIZE, &r);
            for (; written < 1000 && write(w, frame(10 * written, nullptr)); written++) {}
            FILE* out = fopen(report.c_str(), "w");
            if (out) {
                fprintf(out, "%ld %s", written, w.Whole() ? "whole" : "lost");
                fclose(out);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(tavirtest::readfile(report), c.report);
        struct stat st;
        ASSERT_EQ(stat(c.swap ? kept.c_str() : path.c_str(), &st), 0);
        EXPECT_EQ((long)st.st_size, c.size);
        EXPECT_EQ(tavirtest::readfile(target), "an input that must survive");
    }
}

TEST_F(TrjWriteTest, BackupMovesOnlyARegularFileAside)
{
    // an old trajectory is moved aside; a name that is not a regular file
    // (here a link to a null device) is written through and left as it is
    CsysUtility::m_mainargv.backup = true;
    const std::string path = m_dir / "old.trj", link = m_dir / "null.trj";
    ASSERT_TRUE(tavirtest::writefile(path, "old"));
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    ASSERT_EQ(symlink(dev.null().c_str(), link.c_str()), 0);
    for (const std::string& p : {path, link}) {
        CmdTrjIo w;
        w.SetTrjFileName(p.c_str(), 0, 0);
        ASSERT_TRUE(write(w, frame(0, nullptr)));
        ASSERT_TRUE(w.CloseFile());
    }
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::vector<std::string> names;
    DIR* d = opendir(m_dir.path().c_str());
    ASSERT_TRUE(d);
    for (const dirent* e = readdir(d); e; e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // old.trj, its backup and the link
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& s) { return s.rfind("old.trj_", 0) == 0; }),
              1);
    EXPECT_EQ(tavirtest::readfile(path).size(), (size_t)(64 + 12 * kAtoms + 52));
}

}  // namespace
