// Energy-profile writer: header and rows, column choice, resumed runs,
// failures, and the files read back by termpeek and compared byte for byte
// with the profile maker of the viewer tests.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mdctrlpara.h"
#include "engine/mdenefile.h"
#include "engine_testutil.h"

using enginetest::GlobalsGuard;
using enginetest::LogCapture;
using enginetest::ReadWhole;
using enginetest::ScratchDir;
using enginetest::WriteWhole;

namespace {

// The engine's slot names of the slots these tests fill.
CmdString SlotName(int i)
{
    static const char* const names[39] = {
        "SteeredW", "SteeredF", "SteeredE", "ExEFE", "RestraintEi", "RestraintEe", "Bond",
        "Angle", "Urey", "Dihedral", "ImprDihe", "Cmap", "Ele14", "VdW14", "Ele", "VdW",
        "NBtot", "EwExcl", "EwKsum", "EwSelf", "EwChar", "EwUtil", "ResCent", "ResDist",
        "ResAngl", "ResDihe", "ResRmsd", "User", "QM", "Potential", "Temperature", "PressureI",
        "VirialI", "Volume", "Density", "PistonPE", "PistonKE", "SurfT", "Kinetic"};
    return (i >= 0 && i < 39) ? names[i] : "UNKN";
}

// Energy slots of one frame.
struct Slots {
    bool present[CmdEneFile::NSLOTS];
    double value[CmdEneFile::NSLOTS];
    Slots(const std::vector<int>& on, double base)
    {
        for (int i = 0; i < CmdEneFile::NSLOTS; i++) {
            present[i] = false;
            value[i] = base + i;
        }
        for (int i : on) present[i] = true;
    }
};

// The run-control settings the writer is given; each test sets what it needs.
CmdCtrlPara& RunControl()
{
    static CmdCtrlPara para;
    return para;
}

bool Frame(CmdEneFile& f, long step, double dt, const Slots& s, const std::vector<CmdString>& rcn = {},
           const std::vector<double>& rcv = {})
{
    return f.WriteEneFrame(step, dt, s.present, s.value, (int)rcn.size(), rcn.data(), rcv.data(),
                           SlotName, RunControl());
}

// A profile parsed back, in this machine's byte order.
struct Profile {
    bool ok = false;
    int stamp = 0;
    std::vector<std::string> names;
    std::vector<std::vector<float>> rows;
    size_t leftover = 0;  // bytes of a cut last row
};

Profile Parse(const std::string& d)
{
    Profile p;
    size_t pos = 16;
    if (d.size() < 16 || d.compare(0, 8, "TAVIRENE") != 0) return p;
    int n;
    std::memcpy(&p.stamp, d.data() + 8, 4);
    std::memcpy(&n, d.data() + 12, 4);
    for (int i = 0; i < n; i++) {
        int len;
        if (pos + 4 > d.size()) return p;
        std::memcpy(&len, d.data() + pos, 4);
        pos += 4;
        if (len < 0 || pos + (size_t)len > d.size()) return p;
        p.names.push_back(d.substr(pos, (size_t)len));
        pos += (size_t)len;
    }
    const size_t rowbytes = 4 * (size_t)n;
    for (; rowbytes && pos + rowbytes <= d.size(); pos += rowbytes) {
        std::vector<float> row((size_t)n);
        std::memcpy(row.data(), d.data() + pos, rowbytes);
        p.rows.push_back(row);
    }
    p.leftover = d.size() - pos;
    p.ok = true;
    return p;
}

std::string Int(int v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Flt(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

class EneFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunControl().brestart = false;
        RunControl().bflushene = true;
        RunControl().frqene = 1000;
        RunControl().enefile = "";
    }
    GlobalsGuard m_guard;
    ScratchDir m_dir;
};

TEST_F(EneFileTest, HeaderBytesOfOneSlot)
{
    const std::string path = m_dir / "one.ene";
    {
        CmdEneFile f;
        f.SetFileName(path.c_str());
        Slots s({6}, 0.0);
        s.value[6] = 1.5;
        ASSERT_TRUE(Frame(f, 1000, 0.002, s));
        s.value[6] = -2.25;
        ASSERT_TRUE(Frame(f, 2000, 0.002, s));
    }
    const std::string want = std::string("TAVIRENE") + Int(2) + Int(2) + Int(12) + "MD Time (ps)" + Int(4) +
                             "Bond" + Flt(2.0f) + Flt(1.5f) + Flt(4.0f) + Flt(-2.25f);
    EXPECT_EQ(ReadWhole(path), want);
}

TEST_F(EneFileTest, MinimizerFileCountsSteps)
{
    const std::string path = m_dir / "min.ene";
    CmdEneFile f;
    f.SetFileName(path.c_str());
    for (long step : {0L, 5L, 10L}) ASSERT_TRUE(Frame(f, step, 0.0, Slots({29}, (double)step)));
    ASSERT_TRUE(f.CloseFile());
    const Profile p = Parse(ReadWhole(path));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.stamp, 2);
    EXPECT_EQ(p.names, (std::vector<std::string>{"MD step", "Potential"}));
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[2][0], 10.0f);
    EXPECT_EQ(p.rows[2][1], 39.0f);  // base 10 + slot 29
    EXPECT_EQ(p.leftover, 0u);
}

TEST_F(EneFileTest, ColumnsOfCoordinatesAndSlots)
{
    struct Case {
        int nrc;
        std::vector<int> slots;
        size_t ncol;
    } cases[] = {
        {0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 29, 30, 38}, 21},
        {8, {29, 30, 38}, 10},
        {6, {}, 7},
        {0, {}, 1},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = m_dir / ("cols" + std::to_string(k++) + ".ene");
        std::vector<CmdString> rcn;
        std::vector<double> rcv;
        for (int i = 0; i < c.nrc; i++) {
            rcn.push_back(CmdString().format("rc%d", i + 1));
            rcv.push_back(0.5 * (i + 1));
        }
        Slots s({}, 100.0);
        for (int i : c.slots) s.present[i] = true;
        CmdEneFile f;
        f.SetFileName(path.c_str());
        ASSERT_TRUE(Frame(f, 3000, 0.001, s, rcn, rcv));
        ASSERT_TRUE(Frame(f, 4000, 0.001, s, rcn, rcv));
        ASSERT_TRUE(f.CloseFile());
        const Profile p = Parse(ReadWhole(path));
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.names.size(), c.ncol);
        ASSERT_EQ(p.rows.size(), 2u);  // a lone step column still gets its header once
        EXPECT_EQ(p.rows[1][0], 4.0f);
        const size_t nr = c.nrc < 6 ? (size_t)c.nrc : 6u;
        for (size_t i = 0; i < nr; i++) {
            EXPECT_EQ(p.names[1 + i], "rc" + std::to_string(i + 1));
            EXPECT_EQ(p.rows[0][1 + i], (float)(0.5 * (i + 1)));
        }
        for (size_t j = 0; j < c.slots.size(); j++) {
            EXPECT_EQ(p.names[1 + nr + j], SlotName(c.slots[j]).c_str());
            EXPECT_EQ(p.rows[0][1 + nr + j], (float)(100.0 + c.slots[j]));
        }
    }
}

TEST_F(EneFileTest, FirstFrameFixesTheColumns)
{
    const std::string path = m_dir / "fixed.ene";
    CmdEneFile f;
    f.SetFileName(path.c_str());
    ASSERT_TRUE(Frame(f, 1000, 0.002, Slots({6, 29}, 0.0)));
    // slot 6 no longer present, slot 7 present now: the columns stay
    ASSERT_TRUE(Frame(f, 2000, 0.002, Slots({7, 29}, 1000.0)));
    ASSERT_TRUE(f.CloseFile());
    const Profile p = Parse(ReadWhole(path));
    EXPECT_EQ(p.names, (std::vector<std::string>{"MD Time (ps)", "Bond", "Potential"}));
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[1], (std::vector<float>{4.0f, 1006.0f, 1029.0f}));
}

TEST_F(EneFileTest, FileNameChanges)
{
    const std::string a = m_dir / "a.ene", b = m_dir / "b.ene";
    CmdEneFile f;
    f.SetFileName(a.c_str());
    ASSERT_TRUE(Frame(f, 1000, 0.002, Slots({6}, 0.0)));
    f.SetFileName(a.c_str());  // same name: same file
    EXPECT_TRUE(f.IsOpen());
    ASSERT_TRUE(Frame(f, 2000, 0.002, Slots({6, 7}, 0.0)));
    f.SetFileName(b.c_str());  // another name: a new file with its own header
    EXPECT_FALSE(f.IsOpen());
    ASSERT_TRUE(Frame(f, 3000, 0.002, Slots({6, 7}, 0.0)));
    ASSERT_TRUE(f.CloseFile());
    const Profile pa = Parse(ReadWhole(a)), pb = Parse(ReadWhole(b));
    EXPECT_EQ(pa.names.size(), 2u);
    EXPECT_EQ(pa.rows.size(), 2u);
    EXPECT_EQ(pb.names.size(), 3u);
    EXPECT_EQ(pb.rows.size(), 1u);

    // without a name of its own the writer takes the run-control one
    RunControl().enefile = (m_dir / "c.ene").c_str();
    CmdEneFile g;
    ASSERT_TRUE(Frame(g, 0, 0.002, Slots({6}, 0.0)));
    EXPECT_STREQ(g.GetFileName().c_str(), (m_dir / "c.ene").c_str());
    g.CloseFile();
    EXPECT_EQ(Parse(ReadWhole(m_dir / "c.ene")).rows.size(), 1u);
}

// A stage goes on with the profile of the stage before only while it is as
// that stage left it; a file cut, removed, replaced or rewritten meanwhile
// is started anew after a "*" line, the old one moved aside (backups on).
TEST_F(EneFileTest, StagesGoOnOnlyWithTheFileTheyLeft)
{
    struct Case {
        const char* what;
        const char* shell;  // what happens to PATH between the stages
        bool anew;
    } cases[] = {
        {"left alone", "true", false},
        {"cut by 10 bytes", "truncate -s -10 PATH", true},
        {"removed", "rm PATH", true},
        {"replaced by a copy", "cp PATH PATH.x && mv PATH.x PATH", true},
        {"touched, as by a rewrite at its size", "touch -d '1 hour' PATH", true},
    };
    CsysUtility::m_mainargv.backup = true;  // the guard puts it back
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir / ("stage" + std::to_string(k++) + ".ene");
        CmdEneFile f;
        f.SetFileName(path.c_str());
        ASSERT_TRUE(Frame(f, 0, 0.002, Slots({6, 29}, 0.0)));
        ASSERT_TRUE(Frame(f, 1000, 0.002, Slots({6, 29}, 1000.0)));
        ASSERT_TRUE(f.EndStage());
        EXPECT_FALSE(f.IsOpen());
        EXPECT_STREQ(f.HeldFileName().c_str(), path.c_str());
        std::string cmd = c.shell;
        for (size_t at; (at = cmd.find("PATH")) != std::string::npos;) cmd.replace(at, 4, "'" + path + "'");
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        const std::string left = ReadWhole(path);
        // the columns a held file goes on with (Kinetic has none there)
        const bool present[CmdEneFile::NSLOTS] = {};
        bool now[CmdEneFile::NSLOTS];
        std::copy(present, present + CmdEneFile::NSLOTS, now);
        now[6] = now[29] = now[38] = true;
        EXPECT_EQ(f.SlotsLeftOut(now), c.anew ? std::vector<int>{} : std::vector<int>{38});
        LogCapture log;
        ASSERT_TRUE(Frame(f, 2000, 0.002, Slots({6, 29, 38}, 2000.0)));
        ASSERT_TRUE(Frame(f, 3000, 0.002, Slots({6, 29, 38}, 3000.0)));
        ASSERT_TRUE(f.CloseFile());
        const Profile p = Parse(ReadWhole(path));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.leftover, 0u);
        std::vector<float> steps;
        for (const std::vector<float>& r : p.rows) steps.push_back(r[0]);
        const std::string said = "* energy profile \"" + path + "\" is not as the stage before left it: this stage "
                                 "starts it anew\n";
        if (!c.anew) {
            EXPECT_EQ(steps, (std::vector<float>{0.0f, 2.0f, 4.0f, 6.0f}));
            EXPECT_EQ(log.text(), "");
            continue;
        }
        EXPECT_EQ(steps, (std::vector<float>{4.0f, 6.0f}));
        EXPECT_EQ(p.names, (std::vector<std::string>{"MD Time (ps)", "Bond", "Potential", "Kinetic"}));
        EXPECT_NE(log.text().find(said), std::string::npos) << log.text();
        // what the stage before left stands beside it
        const bool removed = std::string(c.shell).rfind("rm ", 0) == 0;
        std::string aside;
        const std::string ls = "ls '" + path + "'_* 2> /dev/null";
        if (FILE* pp = popen(ls.c_str(), "r")) {
            char line[4096];
            if (fgets(line, sizeof line, pp)) aside = std::string(line, strcspn(line, "\n"));
            pclose(pp);
        }
        if (removed) {
            EXPECT_EQ(aside, "");
        } else {
            ASSERT_NE(aside, "");
            EXPECT_EQ(ReadWhole(aside), left);
        }
    }
}

// A file-size limit (a full disk alike): a frame that does not fit is cut
// back, so that the file ends with its last whole frame, and the room for
// the next frame (Reserve, before a step moves the atoms) fails with the
// file as its last frame left it.  Each case runs in a child process, whose
// limit ends with it.
TEST_F(EneFileTest, AFrameThatDoesNotFitLeavesTheLastWholeOne)
{
    struct Case {
        const char* what;
        bool reserve, flush;
        const char* fails;  // where the writing stops
    } cases[] = {
        {"frames flushed one by one", false, true, "frame"},
        {"room reserved before each step", true, true, "reserve"},
        {"frames buffered", false, false, "frame"},
    };
    const long limit = 2000;  // bytes
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir / ("limit" + std::to_string(k++) + ".ene");
        const std::string report = path + ".how";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit r = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_FSIZE, &r);
            RunControl().bflushene = c.flush;
            CmdEneFile f;
            f.SetFileName(path.c_str());
            std::string how = "none";
            bool kept = true;  // a reserve that succeeds leaves the file as it was
            for (long s = 0; s < 10000000 && how == "none"; s += 1000) {
                const std::string before = ReadWhole(path);
                if (c.reserve && !f.Reserve(s, 0.002, 0, nullptr, SlotName, RunControl())) {
                    how = "reserve";
                    kept = kept && ReadWhole(path) == before;
                    break;
                }
                if (c.reserve) kept = kept && ReadWhole(path) == before;
                if (!Frame(f, s, 0.002, Slots({6, 29}, (double)s))) how = "frame";
            }
            if (how == "none" && !f.CloseFile()) how = "frame";
            FILE* out = fopen(report.c_str(), "w");
            if (out) {
                fprintf(out, "%s %s %d", how.c_str(), kept ? "kept" : "changed", f.IsOpen() ? 1 : 0);
                fclose(out);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ReadWhole(report), std::string(c.fails) + " kept 0");
        const std::string d = ReadWhole(path);
        const Profile p = Parse(d);
        ASSERT_TRUE(p.ok);
        EXPECT_LE((long)d.size(), limit);
        EXPECT_EQ(p.leftover, 0u);
        ASSERT_GT(p.rows.size(), 100u);
        // every frame written is whole, and they are those of the first steps
        for (size_t i = 0; i < p.rows.size(); i++)
            EXPECT_EQ(p.rows[i], (std::vector<float>{2.0f * i, 1000.0f * i + 6, 1000.0f * i + 29})) << i;
        // flushed frames fail at the first one that does not fit
        if (c.flush) EXPECT_GT((long)d.size() + 12, limit);
    }
}

// Writes the frames of steps first, first + 1000, ..., last of an earlier
// run (with the reaction coordinates rcn).
void EarlierRun(const std::string& path, long first, long last, const std::vector<int>& on,
                const std::vector<CmdString>& rcn = {})
{
    CmdEneFile f;
    f.SetFileName(path.c_str());
    const std::vector<double> rcv(rcn.size(), 2.5);
    for (long s = first; s <= last; s += 1000) ASSERT_TRUE(Frame(f, s, 0.002, Slots(on, (double)s), rcn, rcv));
    ASSERT_TRUE(f.CloseFile());
}

TEST_F(EneFileTest, ResumeContinuesAfterTheLastEarlierFrame)
{
    const std::string path = m_dir / "resume.ene";
    EarlierRun(path, 0, 12000, {6, 29});
    RunControl().brestart = true;
    CmdEneFile f;
    f.SetFileName(path.c_str());
    LogCapture log;
    ASSERT_TRUE(Frame(f, 11000, 0.002, Slots({6, 29}, -5.0)));
    ASSERT_TRUE(f.CloseFile());
    EXPECT_EQ(log.text(), "# successfully located ene file continuing point at step 11000 in file \"" + path + "\"\n");
    const Profile p = Parse(ReadWhole(path));
    // the row of 11000 is replaced and the earlier run's later rows are cut
    // off: the file ends with the continued run's last frame
    ASSERT_EQ(p.rows.size(), 12u);
    EXPECT_EQ(p.rows[10], (std::vector<float>{20.0f, 10006.0f, 10029.0f}));
    EXPECT_EQ(p.rows[11], (std::vector<float>{22.0f, 1.0f, 24.0f}));
    EXPECT_EQ(p.leftover, 0u);
}

// A resumed run writes the columns of the file it continues: those an
// earlier stage had present when the file began (here Angle and Volume,
// which the resumed run no longer has), not those present now (Kinetic),
// whether the writer is fresh or was told the file can be continued first.
TEST_F(EneFileTest, ResumeKeepsTheColumnsOfTheFile)
{
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked first" : "not checked first");
        const std::string path = m_dir / (checked ? "cols1.ene" : "cols0.ene");
        const std::vector<CmdString> rc(1, "dist");
        EarlierRun(path, 0, 12000, {6, 7, 29, 33}, rc);
        const std::string earlier = ReadWhole(path);
        RunControl().brestart = true;
        CmdEneFile f;
        f.SetFileName(path.c_str());
        const std::vector<double> rcv(1, 7.5);
        if (checked) EXPECT_TRUE(f.CanContinue(11000, 0.002, 1, rc.data(), SlotName, RunControl()));
        ASSERT_TRUE(Frame(f, 11000, 0.002, Slots({6, 29, 38}, -5.0), rc, rcv));
        ASSERT_TRUE(f.CloseFile());
        const Profile p = Parse(ReadWhole(path));
        EXPECT_EQ(p.names, (std::vector<std::string>{"MD Time (ps)", "dist", "Bond", "Angle", "Potential", "Volume"}));
        ASSERT_EQ(p.rows.size(), 12u);
        EXPECT_EQ(p.rows[11], (std::vector<float>{22.0f, 7.5f, 1.0f, 2.0f, 24.0f, 28.0f}));
        // the frames before the resume point are the earlier run's bytes
        EXPECT_EQ(ReadWhole(path).substr(0, earlier.size() - 2 * 24), earlier.substr(0, earlier.size() - 2 * 24));
    }
}

TEST_F(EneFileTest, ResumeAtStepZeroStartsANewFile)
{
    const std::string path = m_dir / "zero.ene";
    EarlierRun(path, 0, 3000, {6});
    RunControl().brestart = true;
    CmdEneFile f;
    f.SetFileName(path.c_str());
    ASSERT_TRUE(Frame(f, 0, 0.002, Slots({7, 8}, 0.0)));
    ASSERT_TRUE(f.CloseFile());
    const Profile p = Parse(ReadWhole(path));
    EXPECT_EQ(p.names.size(), 3u);
    EXPECT_EQ(p.rows.size(), 1u);
}

TEST_F(EneFileTest, ResumeFailures)
{
    const std::string seekfail = "* failed to seek over 11000 MD step in ene file\n";
    const std::string foreign = "** energy profile \"PATH\" has the column ";
    struct Case {
        const char* what;
        long first, last;       // earlier run; first > last: no earlier file
        std::vector<int> slots;
        int earlierrc, nrc;     // reaction coordinates of the earlier and the resumed run
        size_t cut;             // bytes cut from the earlier file's end
        const char* rename;     // a column name of the earlier file changed to this one
        std::string log;
    } cases[] = {
        {"a coordinate the file has not", 0, 12000, {6, 29}, 0, 1, 0, nullptr,
         foreign + "\"Bond\" where this run writes its reaction coordinate \"dist\": it cannot be continued\n" +
             seekfail},
        {"a coordinate the run has not", 0, 12000, {6, 29}, 1, 0, 0, nullptr,
         foreign + "\"dist\", which is neither a reaction coordinate nor an energy term of this run: it cannot be "
                   "continued\n" + seekfail},
        {"no column for the coordinate", 0, 12000, {}, 0, 1, 0, nullptr,
         "** energy profile \"PATH\" has no column of the reaction coordinate \"dist\": it cannot be continued\n" +
             seekfail},
        {"a column of no energy term", 0, 12000, {6, 29}, 0, 0, 0, "Bxnd",
         foreign + "\"Bxnd\", which is neither a reaction coordinate nor an energy term of this run: it cannot be "
                   "continued\n" + seekfail},
        {"another step column", 0, 12000, {6, 29}, 0, 0, 0, "MD Time (fs)",
         "** energy profile \"PATH\" begins with the column \"MD Time (fs)\" where this run writes \"MD Time (ps)\": "
         "it cannot be continued\n" + seekfail},
        {"missing file", 1, 0, {6, 29}, 0, 0, 0, nullptr, "** \"PATH\" is not an energy profile\n" + seekfail},
        {"file shorter than the resume point", 0, 5000, {6, 29}, 0, 0, 0, nullptr,
         "** energy profile \"PATH\" holds no frame of step 10000: it cannot be continued\n" + seekfail},
        {"resume row cut", 0, 10000, {6, 29}, 0, 0, 2, nullptr,
         "** energy profile \"PATH\" holds no frame of step 10000: it cannot be continued\n" + seekfail},
        {"file cut in its header", 0, 10000, {6, 29}, 0, 0, 12 * 11 + 9, nullptr,
         "** energy profile \"PATH\" has a damaged header\n" + seekfail},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir / ("fail" + std::to_string(k++) + ".ene");
        RunControl().brestart = false;
        const std::vector<CmdString> dist(1, "dist");
        if (c.first <= c.last)
            EarlierRun(path, c.first, c.last, c.slots, std::vector<CmdString>(dist.begin(), dist.begin() + c.earlierrc));
        std::string before = ReadWhole(path);
        if (c.cut) before.resize(before.size() - c.cut);
        if (c.rename) {
            // the first energy column (a name of 4 characters), or the step column
            const std::string from = c.rename[0] == 'M' ? "MD Time (ps)" : "Bond";
            const size_t at = before.find(from);
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(from.size(), std::string(c.rename).size());
            before.replace(at, from.size(), c.rename);
        }
        if (c.cut || c.rename) ASSERT_TRUE(WriteWhole(path, before));
        RunControl().brestart = true;
        std::string want = c.log;
        for (size_t at = want.find("PATH"); at != std::string::npos; at = want.find("PATH")) want.replace(at, 4, path);
        std::vector<CmdString> rcn(dist.begin(), dist.begin() + c.nrc);
        std::vector<double> rcv(rcn.size(), 3.5);
        CmdEneFile f;
        f.SetFileName(path.c_str());
        {
            // the check before a resumed run's first step says the same
            LogCapture log;
            EXPECT_FALSE(f.CanContinue(11000, 0.002, c.nrc, rcn.data(), SlotName, RunControl()));
            if (c.first <= c.last) EXPECT_EQ(log.text() + seekfail, want);
        }
        LogCapture log;
        EXPECT_FALSE(Frame(f, 11000, 0.002, Slots({6, 29}, 0.0), rcn, rcv));
        EXPECT_EQ(log.text(), want);
        f.CloseFile();
        EXPECT_EQ(ReadWhole(path), before);  // nothing written on a failed resume
    }
}

TEST_F(EneFileTest, ResumeRefusesAnotherByteOrderAndAnotherFile)
{
    const std::string seekfail = "* failed to seek over 11000 MD step in ene file\n";
    const std::string path = m_dir / "order.ene";
    EarlierRun(path, 0, 12000, {6, 29});
    const std::string native = ReadWhole(path);
    std::string swapped = native;
    std::swap(swapped[8], swapped[11]);
    std::swap(swapped[9], swapped[10]);
    std::string other = native;
    other.replace(0, 8, "TAVIRXXX");
    struct Case {
        std::string bytes, log;
    } cases[] = {
        {swapped, "** energy profile \"" + path + "\" was written in the other byte order: it cannot be continued here\n" +
                      seekfail},
        {other, "** \"" + path + "\" is not an energy profile\n" + seekfail},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWhole(path, c.bytes));
        RunControl().brestart = true;
        CmdEneFile f;
        f.SetFileName(path.c_str());
        LogCapture log;
        EXPECT_FALSE(Frame(f, 11000, 0.002, Slots({6, 29}, 0.0)));
        EXPECT_EQ(log.text(), c.log);
        f.CloseFile();
        EXPECT_EQ(ReadWhole(path), c.bytes);  // nothing written, nothing cut
    }
}

// A symbolic link put at the profile's name while a run writes it (the
// file moved to another name, here a second hard link, and the link to an
// input put in its place, between two frames): the room for each frame is
// found and given back on the open file, never through the name, so the
// link's target stays as it was and the frames go on into the file.
TEST_F(EneFileTest, ALinkPutAtTheNameDuringARunIsNotFollowed)
{
    const std::string path = m_dir / "run.ene", kept = m_dir / "kept.ene", target = m_dir / "input.txt";
    ASSERT_TRUE(WriteWhole(target, "an input that must survive"));
    CmdEneFile f;
    f.SetFileName(path.c_str());
    for (long s = 0; s <= 3000; s += 1000) {
        if (s == 2000) {
            ASSERT_EQ(link(path.c_str(), kept.c_str()), 0);
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(symlink("input.txt", path.c_str()), 0);
        }
        ASSERT_TRUE(f.Reserve(s, 0.002, 0, nullptr, SlotName, RunControl()));
        ASSERT_TRUE(Frame(f, s, 0.002, Slots({6}, (double)s)));
    }
    ASSERT_TRUE(f.CloseFile());
    EXPECT_EQ(ReadWhole(target), "an input that must survive");
    const Profile p = Parse(ReadWhole(kept));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.rows.size(), 4u);
    EXPECT_EQ(p.leftover, 0u);
}

TEST_F(EneFileTest, OpenAndWriteFailures)
{
    {
        // a path below a plain file cannot be made
        ASSERT_TRUE(WriteWhole(m_dir / "plain", "x"));
        const std::string path = m_dir / "plain/sub/x.ene";
        CmdEneFile f;
        f.SetFileName(path.c_str());
        LogCapture log;
        EXPECT_FALSE(Frame(f, 0, 0.002, Slots({6}, 0.0)));
        EXPECT_NE(log.text().find("* failed to open file \"" + path + "\" for writing\n"), std::string::npos)
            << log.text();
    }
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    {
        CmdEneFile f;
        f.SetFileName(dev.full().c_str());
        LogCapture log;
        EXPECT_FALSE(Frame(f, 0, 0.002, Slots({6}, 0.0)));
        EXPECT_EQ(log.text(),
                  "** failed to write energy profile \"" + dev.full() + "\": No space left on device\n");
    }
    {
        // frames not flushed one by one fail when the run pushes them out
        RunControl().bflushene = false;
        CmdEneFile f;
        EXPECT_TRUE(f.Flush());  // nothing open
        f.SetFileName(dev.full().c_str());
        LogCapture log;
        EXPECT_TRUE(Frame(f, 0, 0.002, Slots({6}, 0.0)));
        EXPECT_TRUE(Frame(f, 1000, 0.002, Slots({6}, 0.0)));
        EXPECT_FALSE(f.Flush());
        EXPECT_EQ(log.text(),
                  "** failed to write energy profile \"" + dev.full() + "\": No space left on device\n");
        EXPECT_FALSE(f.IsOpen());
        EXPECT_TRUE(f.CloseFile());  // said once
        f.SetFileName(dev.null().c_str());
        EXPECT_TRUE(Frame(f, 0, 0.002, Slots({6}, 0.0)));
        EXPECT_TRUE(f.Flush());
    }
    EXPECT_TRUE(tavirtest::DeviceNodes::isDevice(dev.full()));
    EXPECT_TRUE(tavirtest::DeviceNodes::isDevice(dev.null()));
}

TEST_F(EneFileTest, OnlyTheWritingProcessWrites)
{
    const std::string path = m_dir / "rank1.ene";
    CmpiUtility::m_inode = 1;
    CmdEneFile f;
    f.SetFileName(path.c_str());
    EXPECT_TRUE(Frame(f, 0, 0.002, Slots({6}, 0.0)));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(access(path.c_str(), F_OK) == 0);
}

// ------------------------------------------------------ read by termpeek

std::string RunCommand(const std::string& cmd, int* status)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// The values of the profile maker of the viewer tests: column 0 the step
// (500 per row), column c of row r (137.035999 c - 500)(1 + 0.1 r) 10^(4 (r mod 3) - 4).
double MakerValue(int r, int c)
{
    if (c == 0) return 500.0 * r;
    return (137.035999 * c - 500.0) * (1.0 + 0.1 * r) * std::pow(10.0, 4 * (r % 3) - 4);
}

TEST_F(EneFileTest, TermpeekReadsTheProfile)
{
    const std::string termpeek = TAVIR_BIN_DIR "/termpeek";
    std::string src = __FILE__;
    const std::string maker = src.substr(0, src.rfind('/')) + "/../scripts/data/make_eneprofile.py";
    if (access(termpeek.c_str(), X_OK) != 0) GTEST_SKIP() << "termpeek is not built in " TAVIR_BIN_DIR;

    // a minimizer-style profile with the slots Potential and Kinetic
    const std::string path = m_dir / "peek.ene";
    {
        CmdEneFile f;
        f.SetFileName(path.c_str());
        for (int r = 0; r < 4; r++) {
            Slots s({29, 38}, 0.0);
            s.value[29] = MakerValue(r, 1);
            s.value[38] = MakerValue(r, 2);
            ASSERT_TRUE(Frame(f, 500L * r, 0.0, s));
        }
    }

    int st = 0;
    std::string out = RunCommand("'" + termpeek + "' -l '" + path + "' 2>&1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "Total 3 terms found in file " + path + "\n Idx  Name\n   0  MD step\n   1  Potential\n"
                   "   2  Kinetic\nPlease try command:\n\t" + termpeek + " 0 1 " + path +
                   " > term12.txt  \n  to extract 1st term \"MD step\" and 2nd term \"Potential\" to file term12.txt\n");

    std::string want = "# Kinetic MD step \n";
    for (int r = 0; r < 4; r++) {
        want += CmdString().format("%g %g \n", (double)(float)MakerValue(r, 2), (double)(float)MakerValue(r, 0)).c_str();
    }
    out = RunCommand("'" + termpeek + "' 2 0 '" + path + "' 2>&1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, want);

    // the viewer tests' own maker writes the same bytes from the same layout
    if (access("/usr/bin/python3", X_OK) != 0 || access(maker.c_str(), R_OK) != 0) {
        GTEST_SKIP() << "no python3 or profile maker for the byte comparison";
    }
    const std::string made = m_dir / "made.ene";
    out = RunCommand("/usr/bin/python3 '" + maker + "' '" + made + "' --show 2 0 2>&1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, want);
    EXPECT_TRUE(ReadWhole(made) == ReadWhole(path)) << "the two writers differ";
}

}  // namespace
