// The command line: options, positional files told apart by their magics,
// name=value variables, the default log name and the rejections.  These
// tests link the threaded build, so the thread-count option is accepted.
#include <gtest/gtest.h>

#include <string>

#include "cmd_testutil.h"
#include "engine/mdctrlpara.h"

using cmdtest::CmdTest;

namespace {

class CmdLine : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        m_saved = CsysUtility::m_mainargv;
        CsysUtility::m_mainargv = tmain_argv_();
        m_restart = g_mdcp.brestart;
        m_tab = g_mdcp.btablook;
        m_nbopt = g_mdcp.bnbopt;
        m_nnbopt = g_mdcp.nnbopt;
        m_tabnp = g_mdcp.itabnppan;
        cmdtest::WriteFile(m_dir / "run.inp", "echo hi\n");
        // a setup file and a state file begin with their magics (any case)
        cmdtest::WriteFile(m_dir / "sys.mds", std::string("TavirMDS") + std::string(32, '\0'));
        cmdtest::WriteFile(m_dir / "sys2.mds", std::string("TAVIRMDS") + std::string(32, '\0'));
        cmdtest::WriteFile(m_dir / "state.rst", std::string("TAVIRRST") + std::string(32, '\0'));
    }
    void TearDown() override
    {
        CsysUtility::m_mainargv = m_saved;
        g_mdcp.brestart = m_restart;
        g_mdcp.btablook = m_tab;
        g_mdcp.bnbopt = m_nbopt;
        g_mdcp.nnbopt = m_nnbopt;
        g_mdcp.itabnppan = m_tabnp;
        CmdTest::TearDown();
    }
    // Parses the words (the program name is put in front); the log in `log`.
    bool Parse(std::vector<std::string> words, std::string* log = nullptr)
    {
        words.insert(words.begin(), "tavir");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        cmdtest::LogCapture cap;
        CsysUtility::m_mainargv = tmain_argv_();
        CmdCmd cmd;
        const bool ok = cmd.ParseMainArgv((int)argv.size(), argv.data());
        if (log) *log = cap.text();
        return ok;
    }
    const tmain_argv_& A() const { return CsysUtility::m_mainargv; }

    tmain_argv_ m_saved;
    bool m_restart = false, m_tab = true, m_nbopt = true;
    int m_nnbopt = 5, m_tabnp = 100;
};

TEST_F(CmdLine, ScriptByPositionNamesTheLog)
{
    ASSERT_TRUE(Parse({"run.inp"}));
    EXPECT_STREQ(A().inputfile.c_str(), "run.inp");
    EXPECT_STREQ(A().logfile.c_str(), "run.log");
    EXPECT_STREQ(A().dumpfile.c_str(), "debugdump.txt");
    EXPECT_TRUE(A().backup);
    ASSERT_TRUE(Parse({"run.inp", "-s"}));
    EXPECT_STREQ(A().logfile.c_str(), "");
    EXPECT_STREQ(Var("scmdline").c_str(), "tavir run.inp -s ");
}

TEST_F(CmdLine, LogNameOptionSpellings)
{
    const std::vector<std::vector<std::string>> forms = {
        {"run.inp", "-o", "out.log"}, {"-o=out.log", "run.inp"}, {"-O", "out.log", "run.inp"},
        {"run.inp", "-OUT", "out.log"}, {"run.inp", "-of=out.log"}};
    for (const auto& f : forms) {
        ASSERT_TRUE(Parse(f)) << f[0];
        EXPECT_STREQ(A().logfile.c_str(), "out.log") << f[0];
        EXPECT_STREQ(A().inputfile.c_str(), "run.inp") << f[0];
    }
}

TEST_F(CmdLine, DefaultLogNameUsesTheFileNamesDotOnly)
{
    ASSERT_EQ(system(("mkdir -p " + (m_dir / "d.v1") + " && cp " + (m_dir / "run.inp") + " " +
                      (m_dir / "d.v1/script"))
                         .c_str()),
              0);
    ASSERT_TRUE(Parse({"d.v1/script"}));
    EXPECT_STREQ(A().logfile.c_str(), "d.v1/script.log");
    ASSERT_TRUE(Parse({"./d.v1/../run.inp"}));
    EXPECT_STREQ(A().logfile.c_str(), "./d.v1/../run.log");
}

TEST_F(CmdLine, RestartFilesByTheirMagics)
{
    std::string log;
    ASSERT_TRUE(Parse({"-restart", "sys.mds", "state.rst", "-nobak", "-nstepmore", "1000"}, &log));
    EXPECT_STREQ(A().mdsfile.c_str(), "sys.mds");
    EXPECT_STREQ(A().rstfile.c_str(), "state.rst");
    EXPECT_STREQ(A().inputfile.c_str(), "");
    EXPECT_STREQ(A().logfile.c_str(), "sys.log");
    EXPECT_TRUE(g_mdcp.brestart);
    EXPECT_FALSE(A().backup);  // -nobak holds for a continued run too
    EXPECT_NE(log.find("<< *file backup function is disabled"), std::string::npos);
    EXPECT_DOUBLE_EQ(A().nstepmore, 1000.0);
    EXPECT_DOUBLE_EQ(A().nstep, -1.0);
    g_mdcp.brestart = false;
}

// A positional file that is neither the setup file nor the state file is
// taken as the script only when it reads as one, and never beside a setup
// file: the restart road runs no script.
TEST_F(CmdLine, PositionalFilesThatAreNoScriptAreRefused)
{
    cmdtest::WriteFile(m_dir / "empty.rst", "");
    cmdtest::WriteFile(m_dir / "damaged.rst", std::string("XAVIRRST") + std::string(32, '\0'));
    const struct {
        std::vector<std::string> words;
        const char* line;
    } cases[] = {
        {{"sys.mds", "sys2.mds"},
         "** sys2.mds is neither a setup file, a state file nor a script: it holds binary data"},
        {{"sys.mds", "empty.rst", "-nstepmore", "10"},
         "** empty.rst is neither a setup file, a state file nor a script: it is empty\n"},
        {{"damaged.rst"}, "** damaged.rst is neither a setup file, a state file nor a script: it holds binary data"},
        {{"sys.mds", "state.rst", "run.inp"},
         "** run.inp is neither a setup file nor a state file: the restart road of sys.mds runs no script\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[1 % c.words.size()]);
        std::string log;
        EXPECT_FALSE(Parse(c.words, &log));
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    // a script read by -i stays a script, however short
    cmdtest::WriteFile(m_dir / "blank.inp", "");
    EXPECT_TRUE(Parse({"-i", "blank.inp"}));
}

TEST_F(CmdLine, BackupOffLogsIt)
{
    std::string log;
    ASSERT_TRUE(Parse({"run.inp", "--disablebackup"}, &log));
    EXPECT_FALSE(A().backup);
    EXPECT_NE(log.find("<< *file backup function is disabled\n"), std::string::npos);
}

TEST_F(CmdLine, VariablesAndUnknownWords)
{
    std::string log;
    ASSERT_TRUE(Parse({"run.inp", "temp=300", "label=a"}, &log));
    EXPECT_EQ(Var("temp"), "300");
    EXPECT_EQ(Var("label"), "a");
    EXPECT_FALSE(Parse({"run.inp", "foo", "x=1=2"}, &log));
    EXPECT_NE(log.find("** unknown arguments: foo \n"), std::string::npos) << log;
    EXPECT_NE(log.find("Usage  : tavir [options]"), std::string::npos);
    // the value is all after the first "=", as a script's x=1=2 keeps it;
    // quotes keep an "=" in the name's place out of the cut
    ASSERT_TRUE(Parse({"run.inp", "t=time=0.012", "x==", "e=", "a[2]=5", "q=\"a=b\""}, &log));
    EXPECT_EQ(Var("t"), "time=0.012");
    EXPECT_EQ(Var("x"), "=");
    EXPECT_EQ(Var("e"), "");
    EXPECT_EQ(Var("a[2]"), "5");
    EXPECT_EQ(Var("q"), "\"a=b\"");
    // a word that names no variable fails the command line, naming it
    const struct {
        const char* word;
        const char* says;
    } nameless[] = {
        {"=5", "** =5: a name=value word defines a script variable, and the empty name is no variable name"},
        {"1x=5", "** 1x=5: a name=value word defines a script variable, and 1x is no variable name"},
        {"\"a=b\"=c", "and \"a=b\" is no variable name"},
    };
    for (const auto& c : nameless) {
        EXPECT_FALSE(Parse({"run.inp", c.word}, &log)) << c.word;
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
    }
}

TEST_F(CmdLine, FlagsTakeAnOptionalValue)
{
    ASSERT_TRUE(Parse({"-cuda", "off", "run.inp"}));
    EXPECT_FALSE(A().cuda);
    ASSERT_TRUE(Parse({"-cuda", "run.inp"}));
    EXPECT_TRUE(A().cuda);
    EXPECT_STREQ(A().inputfile.c_str(), "run.inp");
    ASSERT_TRUE(Parse({"run.inp", "-nohts", "-vl", "2", "-repm", "1", "-shm", "-flush=1"}));
    EXPECT_TRUE(A().nohts);
    EXPECT_EQ(A().verbose, 2);
    EXPECT_EQ(A().repm, 1);
    EXPECT_TRUE(A().shm);
    EXPECT_EQ(A().flush, 1);
}

TEST_F(CmdLine, ThreadCountInThisBuild)
{
    ASSERT_TRUE(Parse({"run.inp", "-nt", "4"}));
    EXPECT_EQ(A().nthreads, 4);
    ASSERT_TRUE(Parse({"run.inp", "--nthreads=3"}));
    EXPECT_EQ(A().nthreads, 3);
    ASSERT_TRUE(Parse({"-np", "2", "run.inp"}));
    EXPECT_EQ(A().nthreads, 2);
    testing::internal::CaptureStderr();
    const bool ok = Parse({"run.inp", "-nt", "-2"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("oops, bad number of threads: -2\n"), std::string::npos);
}

// A numeric option whose value is not a number of its kind is refused, as
// an out-of-range thread count is, instead of leaving the default: the
// value named on standard error, also when it was the next word.
TEST_F(CmdLine, NumericOptionsRefuseWordsThatAreNotNumbers)
{
    const struct {
        std::vector<std::string> words;
        const char* said;
    } bad[] = {
        {{"run.inp", "-nt", "abc"}, "** option -nt takes a whole number, not \"abc\"\n"},
        {{"run.inp", "--nthreads=4x"}, "** option --nthreads takes a whole number, not \"4x\"\n"},
        {{"run.inp", "-np", "2.5"}, "** option -np takes a whole number, not \"2.5\"\n"},
        {{"run.inp", "-vl", "1e3"}, "** option -vl takes a whole number, not \"1e3\"\n"},
        {{"run.inp", "-repm", "99999999999"}, "** option -repm takes a whole number, not \"99999999999\"\n"},
        {{"run.inp", "-flush=yes"}, "** option -flush takes a whole number, not \"yes\"\n"},
        {{"run.inp", "-tabnp", "many"}, "** option -tabnp takes a whole number, not \"many\"\n"},
        {{"run.inp", "-nnbopt", ""}, "** option -nnbopt takes a whole number, not \"\"\n"},
        {{"-nstep", "lots", "run.inp"}, "** option -nstep takes a number, not \"lots\"\n"},
        {{"run.inp", "-nstepmore=nan"}, "** option -nstepmore takes a number, not \"nan\"\n"},
        // the forms no file takes, as the keys of commands refuse them
        {{"run.inp", "-nt", "0x2"}, "** option -nt takes a whole number, not \"0x2\"\n"},
        {{"run.inp", "-vl=1abc"}, "** option -vl takes a whole number, not \"1abc\"\n"},
        {{"run.inp", "-nstep", "0x10"}, "** option -nstep takes a number, not \"0x10\"\n"},
        {{"run.inp", "-nstepmore", "0x1p4"}, "** option -nstepmore takes a number, not \"0x1p4\"\n"},
        {{"run.inp", "-nstep", "1.5.2"}, "** option -nstep takes a number, not \"1.5.2\"\n"},
        {{"run.inp", "-nstep=1e"}, "** option -nstep takes a number, not \"1e\"\n"},
        {{"run.inp", "-nstepmore", "inf"}, "** option -nstepmore takes a number, not \"inf\"\n"},
        {{"run.inp", "-vl"}, "** option -vl takes a whole number, not \"\"\n"},
    };
    for (const auto& c : bad) {
        testing::internal::CaptureStderr();
        const bool ok = Parse(c.words);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.said;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
    // numbers of their kind are taken as before
    ASSERT_TRUE(Parse({"run.inp", "-nt", " 3", "-vl=-1", "-nstep", "1e6", "-nstepmore=+250"}));
    EXPECT_EQ(A().nthreads, 3);
    EXPECT_EQ(A().verbose, -1);
    EXPECT_EQ(A().nstep, 1e6);
    EXPECT_EQ(A().nstepmore, 250.0);
}

TEST_F(CmdLine, TableAndOptimisationSettingsAreRepaired)
{
    std::string log;
    ASSERT_TRUE(Parse({"run.inp", "-tabnp", "5", "-nnbopt", "0"}, &log));
    EXPECT_EQ(g_mdcp.itabnppan, 10);
    EXPECT_EQ(g_mdcp.nnbopt, 5);
    EXPECT_NE(log.find("## too few interpolation control points: 5, change it to minimal value 10\n"),
              std::string::npos);
    EXPECT_NE(log.find("* 0 atom types for nonbonded optimization"), std::string::npos);
    ASSERT_TRUE(Parse({"run.inp", "-tabscale=800", "-nonbopt", "-nnbopt", "0", "-notab"}, &log));
    EXPECT_EQ(g_mdcp.itabnppan, 500);
    EXPECT_NE(log.find("## too many interpolation control points: 800, change it to maximal value "
                       "500\n"),
              std::string::npos);
    EXPECT_EQ(log.find("atom types for nonbonded"), std::string::npos);
    EXPECT_FALSE(g_mdcp.bnbopt);
    EXPECT_FALSE(g_mdcp.btablook);
}

TEST_F(CmdLine, RequestsThatRunNothing)
{
    std::string log;
    EXPECT_FALSE(Parse({}, &log));
    EXPECT_NE(log.find("Usage  : tavir [options] [tavir_inputfile.inp] [-o <output/log file>]\n"),
              std::string::npos);
    // the thread lines of this build follow the verbose-level lines
    EXPECT_NE(log.find("bigger means louder\n     -np for declare the # of threads for OpenMP \n"),
              std::string::npos);
    // the defaults it states are the program's
    for (const std::string& line : {"-nnbopt <number> to set total # of atomtype for nonbonded optimization\n"
                                    "          default value is " + std::to_string(CmdCtrlPara().nnbopt) + ",",
                                    "to set # of control points per angstrom for spline interpolation\n"
                                    "          default value is " + std::to_string(CmdCtrlPara().itabnppan) + ","})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // -v anywhere, even as the value of another option
    EXPECT_FALSE(Parse({"run.inp", "-o", "-v"}, &log));
    EXPECT_NE(log.find("## Tavir release version: v2.00 (Oct 20, 2012)\n"), std::string::npos);
    EXPECT_EQ(log.find("Usage"), std::string::npos);
    EXPECT_FALSE(Parse({"--HELP", "run.inp"}, &log));
    EXPECT_NE(log.find("Usage  :"), std::string::npos);
    EXPECT_FALSE(Parse({"/?"}, &log));
    // options only: no script and no setup file
    EXPECT_FALSE(Parse({"-vl", "1"}, &log));
    EXPECT_NE(log.find("Usage  :"), std::string::npos);
    // a script named by option that does not exist
    EXPECT_FALSE(Parse({"-inp", "missing.inp"}, &log));
    EXPECT_NE(log.find("**Tavir input file: missing.inp is not found\n"), std::string::npos);
}

} // namespace
