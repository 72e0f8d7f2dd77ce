// Built-in commands and the assignment forms of the dispatcher.  Scripts and
// keyboard answers are written by hand in the tests.
#include <chrono>
#include <gtest/gtest.h>

#include "cmd_testutil.h"

using cmdtest::CmdTest;
using cmdtest::PrintedLines;
using cmdtest::ReadFile;

namespace {

class CmdBuiltin : public CmdTest {
protected:
    // Makes standard input read the given text (then end of input).
    void FeedStdin(const std::string& content)
    {
        cmdtest::WriteFile(m_dir / "stdin.txt", content);
        ASSERT_NE(freopen((m_dir / "stdin.txt").c_str(), "r", stdin), nullptr);
    }
};

TEST_F(CmdBuiltin, CommandNamesIgnoreCaseAndNameEqualsIsAssignment)
{
    std::string log;
    ASSERT_TRUE(Run("ECHO upper\nEcho mixed\necho=5\necho $echo\n", &log)) << log;
    EXPECT_EQ(PrintedLines(log), "upper\nmixed\n5\n");
}

TEST_F(CmdBuiltin, AssignmentForms)
{
    std::string log;
    ASSERT_TRUE(Run("x=3\nx+=2\necho a $x\nx%=2\necho b $x\nx*=6\nx-=1\nx/=2\necho c $x\n"
                    "i=7\ni++\ni++\ni--\necho d $i\n"
                    "arr[2]=10\narr[2]+=5\narr[2]++\necho e $arr[2]\n",
                    &log))
        << log;
    EXPECT_EQ(PrintedLines(log), "a 5\nb 1\nc 2.5\nd 8\ne 16\n");
}

TEST_F(CmdBuiltin, AssignmentErrors)
{
    struct {
        const char* script;
        const char* message;   // empty: no message of its own
    } cases[] = {
        {"j++\n", "** j++: no variable j defined\n"},
        {"k+=1\n", "** no variable k defined\n"},
        {"1abc=3\n", "** invalid variable name 1abc\n"},
        {"x=1\nx/=0\n", "** division by zero in x/=0\n"},
        {"foo bar=1\n", "** unknown command foo\n"},
        {"lonelyword\n", "** unknown command lonelyword\n"},
        {"x +=1\n", "** unknown command x\n"},
    };
    for (const auto& c : cases) {
        std::string log;
        bool aborted = false;
        EXPECT_FALSE(Run(c.script, &log, &aborted)) << c.script;
        EXPECT_TRUE(aborted);
        if (*c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << c.script << "\n" << log;
        } else {
            EXPECT_EQ(log.find("** "), log.find("** failed on line")) << c.script << "\n" << log;
        }
    }
}

TEST_F(CmdBuiltin, SetCommand)
{
    std::string log;
    ASSERT_TRUE(Run("set a = 2*3+1\nset t = \"1+1\"\necho $a $t\n", &log)) << log;
    EXPECT_EQ(PrintedLines(log), "7 1+1\n");
    EXPECT_FALSE(Run("set nothing\n", &log));
}

TEST_F(CmdBuiltin, EchoOptionsAndRedirections)
{
    std::string log;
    cmdtest::WriteFile(m_dir / "old.txt", "old content\n");
    ASSERT_TRUE(Run("echo -n no newline\necho next\n"
                    "echo first >> out.txt\n"
                    "echo \"a > b\" >> out.txt\n"
                    "echo replaced > old.txt\n"
                    "echo -n partial > part.txt\n"
                    "echo text >>\n",
                    &log))
        << log;
    // the echo of the next command follows the text without a line end
    EXPECT_NE(log.find("no newline#Tavir> echo next\nnext\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\ntext >>\n"), std::string::npos);
    EXPECT_EQ(ReadFile(m_dir / "out.txt"), "first\na > b\n");
    EXPECT_EQ(ReadFile(m_dir / "old.txt"), "replaced\n");
    EXPECT_EQ(ReadFile(m_dir / "part.txt"), "partial");
    // ">" replaces without a backup
    EXPECT_EQ(system(("ls " + m_dir.path() + " | grep -c old.txt_ > /dev/null").c_str()) == 0,
              false);
    bool aborted = false;
    EXPECT_FALSE(Run("echo x > /proc/no/such/dir/file\n", &log, &aborted));
    EXPECT_NE(log.find("** failed to open file /proc/no/such/dir/file for writing\n"),
              std::string::npos);
}

TEST_F(CmdBuiltin, EchoToConsoleGoesToLogWhenLogIsConsole)
{
    // the log is a file in these tests: -s prints on standard output instead
    std::string log;
    ASSERT_TRUE(Run("echo -s on the console\necho in the log\n", &log));
    EXPECT_EQ(PrintedLines(log), "in the log\n");
}

TEST_F(CmdBuiltin, RemoveFiles)
{
    cmdtest::WriteFile(m_dir / "gone.txt", "x");
    std::string log;
    ASSERT_TRUE(Run("rm missing.txt gone.txt\ndelfile gone.txt\n", &log)) << log;
    EXPECT_FALSE(cmdtest::FileExists(m_dir / "gone.txt"));
    EXPECT_NE(log.find("* No file missing.txt found\n"), std::string::npos);
    EXPECT_NE(log.find("File: gone.txt  removed\n"), std::string::npos);
}

TEST_F(CmdBuiltin, EnableDisable)
{
    std::string log;
    const bool backup = CsysUtility::m_mainargv.backup;
    const bool restart = g_mdcp.brestart;
    ASSERT_TRUE(Run("enable filebackup restart\ndisable FileBak resumerun\n", &log));
    EXPECT_NE(log.find("<< enable file backup function\n<< enable restart resuming file write out\n"),
              std::string::npos);
    EXPECT_NE(log.find("<< disable file backup function\n<< disable restart resuming file write out\n"),
              std::string::npos);
    EXPECT_FALSE(CsysUtility::m_mainargv.backup);
    EXPECT_FALSE(g_mdcp.brestart);
    // a word of neither kind fails the line before either switch moves
    EXPECT_FALSE(Run("enable FileBak resumerun bogus\necho after\n", &log));
    EXPECT_NE(log.find("** unknown or bad arguments: bogus  \n ** in command: enable FileBak "
                       "resumerun bogus \n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("<< enable"), std::string::npos) << log;
    EXPECT_EQ(log.find("after"), std::string::npos) << log;
    EXPECT_FALSE(CsysUtility::m_mainargv.backup);
    EXPECT_FALSE(g_mdcp.brestart);
    // no word at all switches nothing either, and says so
    for (const char* word : {"enable", "disable"}) {
        EXPECT_FALSE(Run(std::string(word) + "\necho after\n", &log));
        EXPECT_NE(log.find(std::string("** ") + word + " names nothing to switch: give filebackup (filebak) or "
                                                       "restart (restartrun, resumerun)\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("after"), std::string::npos) << log;
    }
    CsysUtility::m_mainargv.backup = backup;
    g_mdcp.brestart = restart;
}

TEST_F(CmdBuiltin, ExecReportsShellFailure)
{
    std::string log;
    ASSERT_TRUE(Run("exec touch made.txt\nsystem\n", &log)) << log;
    EXPECT_TRUE(cmdtest::FileExists(m_dir / "made.txt"));
    EXPECT_NE(log.find("<< running extrnal command:\n<< touch made.txt\n"), std::string::npos);
    bool aborted = false;
    EXPECT_FALSE(Run("exec exit 3\necho never\n", &log, &aborted));
    EXPECT_NE(log.find("** external command ended with exit status 3\n"), std::string::npos);
}

TEST_F(CmdBuiltin, SleepClampsItsPause)
{
    std::string log;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Run("sleep 0\nsleep 0.05\n", &log));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(s, 0.06);   // 10 ms + 50 ms
    EXPECT_LT(s, 1.0);
    // a word that is no number of seconds from 0 up fails at once: inf and
    // 1e400 would pause for the longest pause, -1 and abc for none
    for (const char* w : {"inf", "1e400", "-1", "abc", "nan", "2s", "-0.5", "0x1", "0x1p-4", "0.0.1"}) {
        SCOPED_TRACE(w);
        t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(Run(std::string("sleep ") + w + "\necho after\n", &log));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
        EXPECT_NE(log.find(std::string("** sleep ") + w +
                           ": sleep takes a number of seconds of at least 0 (it pauses 0.01 to 100 s)\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("after"), std::string::npos) << log;
    }
}

TEST_F(CmdBuiltin, VerboseLevel)
{
    std::string log;
    ASSERT_TRUE(Run("verboselevel\nvl 3\n", &log));
    EXPECT_NE(log.find("  current verbose level: 0\n"), std::string::npos);
    EXPECT_NE(log.find(" set verbose level to 3\n"), std::string::npos) << log;
    EXPECT_EQ(CsysUtility::m_mainargv.verbose, 3);
    // a level that is no whole number fails the line and keeps the level
    EXPECT_FALSE(Run("verbose abc\n", &log));
    EXPECT_NE(log.find("** verbose abc: verbose takes a whole number from "), std::string::npos) << log;
    EXPECT_EQ(log.find("set verbose level"), std::string::npos) << log;
    EXPECT_EQ(CsysUtility::m_mainargv.verbose, 3);
    // nor a number in a form no file takes
    for (const char* w : {"0x2", "2abc", "1.5.2"}) {
        EXPECT_FALSE(Run(std::string("verbose ") + w + "\n", &log)) << w;
        EXPECT_NE(log.find(std::string("** verbose ") + w + ": verbose takes a whole number from "),
                  std::string::npos)
            << log;
        EXPECT_EQ(CsysUtility::m_mainargv.verbose, 3);
    }
}

TEST_F(CmdBuiltin, GetpidAndEndif)
{
    std::string log;
    ASSERT_TRUE(Run("getpid\nendif\necho $pid\n", &log));
    EXPECT_EQ(PrintedLines(log), std::to_string(getpid()) + "\n");
}

TEST_F(CmdBuiltin, GetvarTakesDefaultOnEmptyAnswer)
{
    FeedStdin("\n12\n");
    std::string log;
    ASSERT_TRUE(Run("getvar temp default=300 prompt=\"the temperature\"\n"
                    "getvar name=steps min=1 max=10\n"
                    "echo $temp $steps\n",
                    &log))
        << log;
    // 12 is above the maximum: the maximum is used
    EXPECT_EQ(PrintedLines(log), "300 10\n");
    // bounds are numbers as the files write them, checked before asking
    for (const char* bound : {"min=0x10", "max=1.5.2", "min=1abc", "max=inf"}) {
        FeedStdin("5\n");
        const std::string b = bound;
        EXPECT_FALSE(Run("getvar n " + b + "\necho never\n", &log)) << bound;
        EXPECT_NE(log.find("** " + b + ": " + b.substr(0, 3) + " takes a finite number\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("never"), std::string::npos) << log;
    }
    // an answer in hexadecimal is no number: asked again, the next is taken
    FeedStdin("0x10\n7\n");
    ASSERT_TRUE(Run("getvar n min=1 max=10\necho $n\n", &log)) << log;
    EXPECT_EQ(PrintedLines(log), "7\n");
}

TEST_F(CmdBuiltin, GetvarEndOfInput)
{
    // no answer and no default: the command fails instead of waiting
    FeedStdin("");
    std::string log;
    bool aborted = false;
    EXPECT_FALSE(Run("get answer\necho never\n", &log, &aborted));
    EXPECT_NE(log.find("** no answer for answer: the input has ended\n"), std::string::npos);
    // with a default the default answers
    FeedStdin("");
    ASSERT_TRUE(Run("get answer default=7\necho $answer\n", &log));
    EXPECT_EQ(PrintedLines(log), "7\n");
    // a checked file name that never comes
    FeedStdin("nofile.txt\n");
    EXPECT_FALSE(Run("get f checkfile\n", &log));
    // without a name the answer is the variable input
    FeedStdin("hello there\n");
    ASSERT_TRUE(Run("get prompt=say\necho $input\n", &log));
    EXPECT_EQ(PrintedLines(log), "hello there\n");
}

// every command exists now; a command that fails still stops the script
TEST_F(CmdBuiltin, FailingCommandsStopTheScript)
{
    const char* cases[][2] = {{"lngfric beta=-1", "** Langevin friction coefficient must not be negative"},
                              {"stoprt", "Please load a psf first"}};
    for (const auto& c : cases) {
        std::string log;
        bool aborted = false;
        EXPECT_FALSE(Run(std::string(c[0]) + "\necho never\n", &log, &aborted)) << c[0];
        EXPECT_TRUE(aborted);
        EXPECT_NE(log.find(c[1]), std::string::npos) << log;
        EXPECT_EQ(log.find("never"), std::string::npos) << log;
    }
}

} // namespace
