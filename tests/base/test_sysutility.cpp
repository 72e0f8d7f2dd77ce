// Printing gate, log file, allocation accounting and system information.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"
#include "sysutil_testutil.h"

using sysutiltest::LogCapture;
using sysutiltest::ScratchDir;
using sysutiltest::readfile;
using sysutiltest::writefile;

namespace {

// Keeps the verbose level of one test from leaking into the next.
struct VerboseLevel {
    explicit VerboseLevel(int v) : m_old(CsysUtility::m_mainargv.verbose)
    {
        CsysUtility::m_mainargv.verbose = v;
    }
    // The destructor puts the old level back, so it also happens when a failed ASSERT returns from
    // the test early.
    ~VerboseLevel() { CsysUtility::m_mainargv.verbose = m_old; }
    int m_old;
};

} // namespace

TEST(SysUtility, CommandLineRecordDefaults)
{
    // A fresh record is checked rather than CsysUtility::m_mainargv, which other tests here
    // change.
    const tmain_argv_ a;
    EXPECT_EQ(a.verbose, 0);
    EXPECT_EQ(a.nthreads, 0);
    EXPECT_EQ(a.repm, 0);
    EXPECT_EQ(a.flush, 0);
    EXPECT_FALSE(a.shm);
    EXPECT_FALSE(a.nohts);
    EXPECT_TRUE(a.cuda);
    EXPECT_TRUE(a.backup);
    EXPECT_EQ(a.nstep, -1);
    EXPECT_EQ(a.nstepmore, -1);
    EXPECT_STREQ(a.dumpfile.c_str(), "debugdump.txt");
    EXPECT_TRUE(a.inputfile.isEmpty() && a.logfile.isEmpty() && a.mdsfile.isEmpty() &&
                a.rstfile.isEmpty() && a.cmdline.isEmpty());
}

TEST(SysUtility, AllocationLineOnlyAboveOneMiBAtVerboseOne)
{
    // The limit is exclusive: 131072 doubles of 8 bytes are 1048576 bytes, exactly 1 MiB, and stay
    // silent. One more double gives 1048584 bytes, printed as 1.00001 M, and at verbose 0 even
    // that prints nothing.
    const struct {
        int verbose;
        long n;
        bool logged;
    } cases[] = {{1, 131072, false}, {1, 131073, true}, {0, 131073, false}, {0, 10, false}};
    for (const auto& c : cases) {
        VerboseLevel vl(c.verbose);
        LogCapture log;
        double* x = nullptr;
        // m_memused is a running total shared by the whole program, so only its change across the
        // call can be compared.
        const double before = CsysUtility::m_memused;
        NewArray(x, c.n, "tavirreal", "m_x", "CmdCore");
        ASSERT_NE(x, nullptr);
        x[c.n - 1] = 1.0;  // the whole block is usable
        EXPECT_EQ(CsysUtility::m_memused - before, (double)c.n * sizeof(double));
        FreeArray(x);
        // The log is read after FreeArray and compared whole, so freeing must print nothing
        // either.
        const std::string expect = c.logged ? ">> allocting 1.00001 M (131073 tavirreal) for m_x in CmdCore\n" : "";
        EXPECT_EQ(log.text(), expect) << "verbose " << c.verbose << " n " << c.n;
    }
}

TEST(SysUtility, NewArrayOfNothingIsEmpty)
{
    int* p = nullptr;
    NewArray(p, 4, "int", "m_list", "CmdTest");
    ASSERT_NE(p, nullptr);
    // The total is read once the four ints are counted. The call for zero elements must then
    // return null and leave the total alone, neither adding nor subtracting.
    const double before = CsysUtility::m_memused;
    NewArray(p, 0, "int", "m_list", "CmdTest");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CsysUtility::m_memused, before);
}

TEST(SysUtility, GrowArrayOnlyGrows)
{
    VerboseLevel vl(1);
    LogCapture log;
    double* p = nullptr;
    // A null pointer with capacity 0 is the starting state. GrowArray takes both by reference and
    // updates them together.
    int cap = 0;
    GrowArray(p, cap, 100, "tavirreal", "m_buf", "CmdTest");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cap, 100);
    double* const first = p;
    const double before = CsysUtility::m_memused;
    // A request below the capacity, 80 against 100, leaves both the block and the capacity as they
    // were.
    GrowArray(p, cap, 80, "tavirreal", "m_buf", "CmdTest");
    EXPECT_EQ(p, first);
    EXPECT_EQ(cap, 100);
    GrowArray(p, cap, 150, "tavirreal", "m_buf", "CmdTest");
    EXPECT_EQ(cap, 150);
    // Growing from 100 to 150 charges only the difference, 50 doubles or 400 bytes. The capacity
    // becomes exactly what was asked for, with no extra room.
    EXPECT_EQ(CsysUtility::m_memused - before, 50.0 * sizeof(double));
    EXPECT_EQ(log.text(), "");  // all small
    // 262144 doubles are 2097152 bytes, or 2 MiB, which is over the limit and gives the one line
    // expected in the whole log.
    GrowArray(p, cap, 262144, "tavirreal", "m_buf", "CmdTest");
    EXPECT_EQ(log.text(), ">> resizing to 2 M (262144 tavirreal) for m_buf in CmdTest\n");
    FreeArray(p);
}

TEST(SysUtilityDeathTest, NullAllocationStopsTheProgram)
{
    CmpiUtility::EnableOutput(true);
    // EXPECT_EXIT runs the call in a child process, so the test program survives the exit. The
    // pattern is matched against the child's standard error, and its star is escaped because it is
    // a regular expression.
    EXPECT_EXIT(CsysUtility::AccertMemAlloc("m_grids", (double*)nullptr), ::testing::ExitedWithCode(1),
                "\\* ran out of memory when allocating m_grids \n");
}

// The wait policy both programs read (any case; other words and none leave
// the default), and the default: a long poll only while each waiter has a core.
TEST(SysUtility, WaitPolicyAndDefaultPoll)
{
    const char* old = getenv("OMP_WAIT_POLICY");
    // The value is copied because setenv and unsetenv may invalidate the text getenv points to.
    // Afterwards the old pointer is only tested for null, which tells an unset variable from an
    // empty one.
    const std::string keep = old ? old : "";
    const struct {
        const char* value;
        int us;
    } cases[] = {{"passive", 0}, {"PASSIVE", 0}, {"active", 10000}, {"Active", 10000}, {"spin", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("OMP_WAIT_POLICY", c.value, 1);
        else
            unsetenv("OMP_WAIT_POLICY");
        EXPECT_EQ(CsysUtility::WaitPolicyMicroseconds(), c.us) << (c.value ? c.value : "(unset)");
    }
    if (old)
        setenv("OMP_WAIT_POLICY", keep.c_str(), 1);
    else
        unsetenv("OMP_WAIT_POLICY");
    EXPECT_EQ(CsysUtility::DefaultPollMicroseconds(1, 8), 2000);
    // Equality still counts as enough cores: 8 on 8 polls for 2000 microseconds, while 9 on 8
    // drops to 50.
    EXPECT_EQ(CsysUtility::DefaultPollMicroseconds(8, 8), 2000);
    EXPECT_EQ(CsysUtility::DefaultPollMicroseconds(9, 8), 50);
}

TEST(SysUtility, GetLengthTable)
{
    // The table fits the base-10 logarithm of the magnitude rounded up and held between 1 and 20.
    // So 100 gives 2, 100.5 gives 3 and 1e30 stops at 20; a minus sign adds nothing.
    const struct {
        double x;
        int len;
    } cases[] = {{0, 1},     {-7, 1},    {10, 1},   {10.5, 2}, {99, 2},  {100, 2},
                 {100.5, 3}, {150, 3},   {-150, 3}, {1000, 3}, {1e30, 20}};
    for (const auto& c : cases) EXPECT_EQ(CsysUtility::GetLength(c.x), c.len) << c.x;
    const double v[] = {3, -250.0, 12};
    // The widest entry is -250.0 with length 3, so the maximum comes from magnitude and not from
    // the largest value.
    EXPECT_EQ(CsysUtility::GetMaxLength(v, 3), 3);
}

TEST(SysUtility, DateTimeWithOffset)
{
    // the clock may tick between the calls: accept either second
    for (const double off : {90.0, 86400.0}) {
        // t0 and t1 enclose both calls, so the second in which the text was made must be among
        // those tried below.
        const time_t t0 = time(nullptr);
        const std::string got = CsysUtility::GetDateTimeString(true, off).c_str();
        const std::string hms = CsysUtility::GetDateTimeString(false, off).c_str();
        const time_t t1 = time(nullptr);
        bool match = false;
        for (time_t t = t0; t <= t1 + 1 && !match; t++) {
            // The offset is added in seconds before the conversion to local time, so 86400 means
            // 24 hours later even where the clocks change in between.
            const time_t when = t + (time_t)off;
            struct tm tm;
            localtime_r(&when, &tm);
            char full[64], part[16];
            strftime(full, sizeof(full), "%Y-%m-%d %H:%M:%S", &tm);
            strftime(part, sizeof(part), "%H:%M:%S", &tm);
            match = got == full && hms.size() == 8;
        }
        EXPECT_TRUE(match) << got << " offset " << off;
    }
    // 19 characters are the ten of the date, a separator and the eight of the time.
    EXPECT_EQ(CsysUtility::GetDateTimeStringEx().len(), 19);
}

TEST(SysUtility, IdentityTexts)
{
    EXPECT_FALSE(CsysUtility::GetHostName().isEmpty());
    EXPECT_FALSE(CsysUtility::GetUsername().isEmpty());
    EXPECT_EQ(CsysUtility::GetCurrentPath().c_str()[0], '/');
}

TEST(SysUtility, RandomRangeIncludesLowerBound)
{
    for (int i = 0; i < 1000; i++) {
        const double r = CsysUtility::GetRandInRange(2.0, 3.0);
        EXPECT_GT(r, 2.0);
        EXPECT_LT(r, 3.0);
    }
}

TEST(SysUtility, PrintingStreams)
{
    LogCapture log;
    CsysUtility::logp("a%d\n", 1);
    CsysUtility::logpf("b%s\n", "x");
    CsysUtility::logpfs("c\n");
    CsysUtility::errorp("d\n");
    // ErrorMsg is given the bare text; the " on 0" and the newline in the expected log are added
    // by the call.
    CsysUtility::ErrorMsg("broken");
    EXPECT_EQ(log.text(), "a1\nbx\nc\nd\nbroken on 0\n");
}

TEST(SysUtility, SerialLogFileNamingAndBackup)
{
    ScratchDir dir;
    // The logs directory does not exist yet in the new scratch directory, so InitLogFile has to
    // create it.
    const std::string name = dir / "logs/run.log";
    FILE* const saved = CsysUtility::m_fplog;
    const CmdString savedcmd = CsysUtility::m_mainargv.cmdline;
    const bool savedbk = CsysUtility::m_mainargv.backup;
    CmpiUtility::EnableOutput(true);
    CsysUtility::m_mainargv.cmdline.Set("tavir run.inp ");

    // first run: the directory is made and the log opens
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(CsysUtility::InitLogFile(name.c_str()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(CsysUtility::m_fplog, stdout);
    EXPECT_STREQ(CsysUtility::m_fnlog.c_str(), name.c_str());
    // The log must be closed before it is read back, so that buffered lines have reached the file.
    // Closing also points m_fplog at stdout again.
    CsysUtility::CloseLogFile();
    EXPECT_EQ(CsysUtility::m_fplog, stdout);
    // the threaded build (these tests) prints no length line; tavir does
    EXPECT_EQ(out.find("log filename len="), std::string::npos) << out;
    EXPECT_NE(out.find("<< Tavir log message will be saved to file \"" + name + "\"\n"),
              std::string::npos);
    EXPECT_EQ(readfile(name), "<< Job was invoked by command: tavir run.inp \n");

    // a continued run keeps the old log even with backups disabled
    CsysUtility::m_mainargv.backup = false;
    ::testing::internal::CaptureStdout();
    CsysUtility::InitLogFile(name.c_str(), true);
    const std::string out2 = ::testing::internal::GetCapturedStdout();
    CsysUtility::CloseLogFile();
    // The match stops at the underscore, which leaves the rest of the backup's name open.
    EXPECT_NE(out2.find("<< Backuped file \"" + name + "\" to \"" + name + "_"), std::string::npos)
        << out2;

    // backups off, no restart: the log is overwritten in place
    writefile(name, "old log\n");
    ::testing::internal::CaptureStdout();
    CsysUtility::InitLogFile(name.c_str());
    const std::string out3 = ::testing::internal::GetCapturedStdout();
    CsysUtility::CloseLogFile();
    EXPECT_EQ(out3.find("Backuped"), std::string::npos);
    EXPECT_EQ(readfile(name), "<< Job was invoked by command: tavir run.inp \n");

    // The checks above are all EXPECTs, so a failed one still reaches these restores of the shared
    // state.
    CsysUtility::m_mainargv.backup = savedbk;
    CsysUtility::m_mainargv.cmdline = savedcmd;
    CsysUtility::m_fplog = saved;
}

// With one descriptor left the log opens on it and stays the log: the
// stream that watches its writes needs a second one, and without it the
// plain stream is kept (not closed, with the run's lines on standard output).
TEST(SysUtility, LogOpensOnTheLastDescriptor)
{
    ScratchDir dir;
    const std::string name = dir / "run.log";
    FILE* const saved = CsysUtility::m_fplog;
    const CmdString savedcmd = CsysUtility::m_mainargv.cmdline;
    CmpiUtility::EnableOutput(true);
    CsysUtility::m_mainargv.cmdline.Set("tavir run.inp ");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    ::testing::internal::CaptureStdout();
    // the lowest free descriptor is the last one the limit leaves
    const int lowest = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest, 0);
    // Closing frees the number again, so it is the one the log will get.
    close(lowest);
    struct rlimit tight = old;
    // The limit is one above the highest usable number: if lowest is 7, a limit of 8 allows 0 to
    // 7. Only the soft limit changes, so the old one can be set again without privileges.
    tight.rlim_cur = (rlim_t)lowest + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool opened = CsysUtility::InitLogFile(name.c_str());
    // This is noted before CloseLogFile, which sets m_fplog back to stdout.
    const bool onfile = CsysUtility::m_fplog != stdout;
    CsysUtility::CloseLogFile();
    // The limit is lifted before the captured output and the log are read, since opening files
    // needs free descriptors.
    setrlimit(RLIMIT_NOFILE, &old);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(onfile) << out;
    EXPECT_EQ(readfile(name), "<< Job was invoked by command: tavir run.inp \n");
    CsysUtility::m_mainargv.cmdline = savedcmd;
    CsysUtility::m_fplog = saved;
}

// A log named like an input of the run (the script, the setup or the state
// file; under another name too) is refused before anything is opened: the
// input stays as it was, with and without backups.
TEST(SysUtility, LogThatIsAnInputIsRefused)
{
    ScratchDir dir;
    const std::string input = dir / "job.log", alias = dir / "alias.log";
    ASSERT_TRUE(writefile(input, "echo the script\n"));
    // A hard link gives the same file a second name, so comparing path texts alone would not
    // recognise the alias as the input.
    ASSERT_EQ(link(input.c_str(), alias.c_str()), 0);
    tmain_argv_& a = CsysUtility::m_mainargv;
    const tmain_argv_ saved = a;
    CmdString tmain_argv_::*slots[] = {&tmain_argv_::inputfile, &tmain_argv_::mdsfile, &tmain_argv_::rstfile};
    for (CmdString tmain_argv_::*slot : slots)
        for (const std::string& log : {input, alias})
            for (bool backup : {true, false}) {
                // The whole record is reset on each pass, so only the slot under test names the
                // input. Three slots, two log names and two backup settings make twelve passes.
                a = saved;
                a.*slot = input.c_str();
                a.backup = backup;
                ::testing::internal::CaptureStderr();
                EXPECT_FALSE(CsysUtility::InitLogFile(log.c_str()));
                const std::string err = ::testing::internal::GetCapturedStderr();
                EXPECT_NE(err.find("** the log file \"" + log + "\" is the input file \"" + input +
                                   "\" of this run: choose another log name\n"),
                          std::string::npos)
                    << err;
                EXPECT_EQ(CsysUtility::m_fplog, stdout);
                EXPECT_EQ(readfile(input), "echo the script\n");
            }
    a = saved;
    // nothing was moved aside either
    int entries = 0;
    // Names starting with a dot are skipped, which leaves out the directory's own two entries.
    // What remains must be job.log and its alias; a new log next to a moved file would make three.
    if (DIR* d = opendir(dir.path().c_str())) {
        while (const dirent* e = readdir(d)) entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 2);
}

TEST(SysUtility, VersionBanner)
{
    LogCapture log;
    CsysUtility::_printTavirVersion();
    const std::string t = log.text();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The build time after it varies and is not compared.
    EXPECT_EQ(t.rfind("## Tavir release version: v2.00 (Oct 20, 2012)\n##            Built time: ", 0), 0u)
        << t;
    EXPECT_NE(t.find("##             Precision: Double float\n##             long type: " +
                     std::to_string(8 * sizeof(long)) + "-bits\n##              int type: 32-bits\n##\n"),
              std::string::npos)
        << t;
}

TEST(CtrlPara, StopFlagsAndDefaults)
{
    CmdCtrlPara p;
    EXPECT_FALSE(p.IsStopRequested());
    EXPECT_FALSE(p.IsMDRunning());
    EXPECT_FALSE(p.brestart);
    EXPECT_TRUE(p.btablook);
    EXPECT_TRUE(p.bnbopt);
    EXPECT_EQ(p.nnbopt, 5);
    EXPECT_EQ(p.itabnppan, 100);
    EXPECT_TRUE(p.bdomaindecompose);
    EXPECT_FALSE(p.bfftdecompose);
    EXPECT_DOUBLE_EQ(p.timestep, 0.002);
    p.SetStopRequest(true);
    p.SetMDRunning(true);
    EXPECT_TRUE(p.IsStopRequested());
    EXPECT_TRUE(p.IsMDRunning());
}
