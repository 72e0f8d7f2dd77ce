// Script reading and execution: folding into entries, labels and the echo,
// if/elif/else chains, while loops, goto, include, abort and the failure line.
// The scripts are written by hand in the tests.
#include <gtest/gtest.h>

#include "cmd_testutil.h"

using cmdtest::CmdTest;
using cmdtest::PrintedLines;

namespace {

// Drives the script interpreter mostly through Run, which hands a script text over and gives back
// three things: whether it succeeded, the captured log, and whether the script ended aborted. The
// last is independent of success: quit gives true and not aborted, abort gives true and aborted, a
// failing line gives false and aborted. A few tests call CmdCmd directly, where the folded entries
// or a special log stream are needed.
class CmdScript : public CmdTest {};

TEST_F(CmdScript, FoldingJoinsContinuationsAndDropsComments)
{
    CmdCmd cmd;
    std::vector<CmdString> raw = {
        "# a comment line",                    // 1: dropped whole
        "  echo \"a # b\"   # trailing note",  // 2: # inside quotes stays
        "",                                    // 3
        "echo one \\",                         // 4: continues ...
        "   # a comment between",              // 5: ... over a comment line
        "   two",                              // 6
        "   #",                                // 7
        "last",                                // 8
    };
    cmd.FoldLines(raw);
    ASSERT_EQ(cmd.m_entries.size(), 3u);
    EXPECT_STREQ(cmd.m_entries[0].m_text.c_str(), "echo \"a # b\"");
    // The join leaves two blanks between the words whatever the indentation of the continued line;
    // the comment line in between adds nothing.
    EXPECT_STREQ(cmd.m_entries[1].m_text.c_str(), "echo one  two");
    EXPECT_STREQ(cmd.m_entries[2].m_text.c_str(), "last");
    EXPECT_EQ(cmd.GetEntryLineNo(0), 2);
    EXPECT_EQ(cmd.GetEntryLineNo(1), 4);
    EXPECT_EQ(cmd.GetEntryLineNo(2), 8);
}

TEST_F(CmdScript, FailureLineNamesFirstPhysicalLineOfEntry)
{
    std::string log;
    bool aborted = false;
    EXPECT_FALSE(Run("echo fine\n\nnosuchcommand \\\n# note\n  arg1\necho never\n", &log,
                     &aborted));
    EXPECT_TRUE(aborted);
    EXPECT_NE(log.find("** failed on line 3 in file run.inp\n\tcmd: \"nosuchcommand  arg1\" in "
                       "file run.inp\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("never"), std::string::npos);
    // the unknown command is named just before the failure line
    EXPECT_NE(log.find("** unknown command nosuchcommand\n** failed on line 3"), std::string::npos) << log;
}

TEST_F(CmdScript, EmptyScriptRunsNothingAndSucceeds)
{
    // Starts as true so that the check for false shows the flag was really written by Run.
    bool aborted = true;
    EXPECT_TRUE(Run("", nullptr, &aborted));
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(Run("# only a comment\n\n", nullptr, &aborted));
}

TEST_F(CmdScript, MissingScriptFails)
{
    cmdtest::LogCapture cap;
    CmdCmd cmd;
    EXPECT_FALSE(cmd.RunScript(CmdString("no_such_file.inp"), true));
    EXPECT_TRUE(cap.has("* failed on loading input file \"no_such_file.inp\"\n"));
}

TEST_F(CmdScript, OverlongLineAfterTheCheckedHeadFailsTheWholeScript)
{
    // the reader checks the first 100 lines on opening; a later line that is
    // too long must not leave the lines before it to run as a script
    std::string text;
    for (int i = 0; i < 120; i++) text += "x" + std::to_string(i) + "=1\n";
    text += "echo " + std::string(250000, 'y') + "\n";
    std::string log;
    bool aborted = false;
    EXPECT_FALSE(Run(text, &log, &aborted));
    // A false result alone would also come from a script that failed halfway; x0 still undefined
    // shows that not even its first line ran.
    EXPECT_EQ(Var("x0"), "<undefined>");
    EXPECT_NE(log.find("* failed on loading input file \"run.inp\"\n"), std::string::npos) << log;
}

TEST_F(CmdScript, LabelsEchoEvenWhenCommandEchoIsOff)
{
    std::string log;
    // At -1 the echo of commands is off, yet what a command prints still reaches the log.
    CsysUtility::m_mainargv.verbose = -1;
    EXPECT_TRUE(Run(":start\necho hello\n", &log));
    EXPECT_NE(log.find("#Tavir> :start\n"), std::string::npos);
    EXPECT_EQ(log.find("#Tavir> echo hello"), std::string::npos);
    EXPECT_NE(log.find("hello\n"), std::string::npos);
}

TEST_F(CmdScript, EchoShowsLineBeforeSubstitution)
{
    std::string log;
    EXPECT_TRUE(Run("x=4\necho value $x\necho -h hidden\n", &log));
    EXPECT_NE(log.find("#Tavir> echo value $x\n"), std::string::npos);
    EXPECT_NE(log.find("value 4\n"), std::string::npos);
    // The -h option hides the echo of its own line only; the text it prints still appears.
    EXPECT_EQ(log.find("#Tavir> echo -h"), std::string::npos);
    EXPECT_NE(log.find("hidden\n"), std::string::npos);
}

// One chain written in the four ways the interpreter accepts.
struct ChainCase {
    const char* name;
    // It has to print one for 1, two for 2 and other for 3, since all chains share one table of
    // expected output.
    const char* script;   // uses $x
};

const ChainCase kChains[] = {
    {"braces on the line",
     "if ($x == 1) {\n echo one\n}\nelif ($x == 2) {\n echo two\n}\nelse {\n echo other\n}\n"},
    {"braces on their own lines",
     "if ($x == 1)\n{\n echo one\n}\nelif ($x == 2)\n{\n echo two\n}\nelse\n{\n echo other\n}\n"},
    {"one-line branches", "if ($x == 1) echo one\nelif ($x == 2) echo two\nelse echo other\n"},
    {"no blank before the bracket",
     "if($x == 1) {\n echo one\n}\nelif($x == 2) {\n echo two\n}\nelse if($x > 0) {\n echo "
     "other\n}\n"},
};

TEST_F(CmdScript, IfChainsTakeExactlyOneBranch)
{
    // Indexed by x itself, so slot 0 is a filler that the loop from 1 to 3 doesn't use.
    const char* expect[] = {"", "one\n", "two\n", "other\n"};
    for (const ChainCase& c : kChains) {
        for (int x = 1; x <= 3; x++) {
            std::string log;
            // The closing echo shows that control goes on after the chain. With x=2 the expected
            // output is "two" and then "end".
            const std::string script = "x=" + std::to_string(x) + "\n" + c.script + "echo end\n";
            ASSERT_TRUE(Run(script, &log)) << c.name << " x=" << x << "\n" << log;
            // Comparing the whole output, not searching in it, is what catches a second branch
            // being run as well.
            EXPECT_EQ(PrintedLines(log), std::string(expect[x]) + "end\n")
                << c.name << " x=" << x << "\n" << log;
        }
    }
}

TEST_F(CmdScript, NestedBlocksAndWhileAtFirstEntry)
{
    std::string log;
    // a condition on an undefined variable fails its line
    EXPECT_FALSE(Run("while ($i < 3) {\n  i++\n}\n", &log));
    // Defined from outside the script so that the while stays its very first entry; an i=0 line
    // would take that place.
    g_varl.Add(CmdString("i"), 0, 0);
    ASSERT_TRUE(Run("while ($i < 3) {\n"
                    "  if ($i == 1) {\n"
                    "    echo middle $i\n"
                    "  }\n"
                    "  else {\n"
                    "    echo edge $i\n"
                    "  }\n"
                    "  i++\n"
                    "}\n"
                    "echo done $i\n",
                    &log))
        << log;
    // The passes see i as 0, 1 and 2; the test fails at 3, which is the value the last echo shows.
    EXPECT_EQ(PrintedLines(log), "edge 0\nmiddle 1\nedge 2\ndone 3\n");
}

TEST_F(CmdScript, WhileWithBraceOnNextLineAndFalseStart)
{
    std::string log;
    ASSERT_TRUE(Run("n=2\nwhile ($n > 0)\n{\n echo n=$n\n n--\n}\nwhile ($n > 0) {\n echo "
                    "never\n}\necho out\n",
                    &log))
        << log;
    // The first loop leaves n at 0, so the second is false from the start and its body must be
    // skipped whole.
    EXPECT_EQ(PrintedLines(log), "n=2\nn=1\nout\n");
    EXPECT_NE(log.find(" while test is false\n"), std::string::npos);
}

TEST_F(CmdScript, BlockErrors)
{
    // Most cases set x first, because an undefined variable in a condition would fail the line by
    // itself and hide the syntax error meant here. In the goto case the jump passes over the while
    // line, so the closing brace finds no opener to go back to.
    struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"echo a\n}\n", "** no matched left brace found\n"},
        {"x=1\nif ($x == 1)\necho a\n", "** error if sentence: if ($x == 1), missing then or command\n"},
        {"x=1\nif $x == 1 echo a\n", "** bad if sentence: if $x == 1 echo a\n"},
        {"x=1\nwhile ($x == 1)\necho a\n", "** no left brace found for while ($x == 1)\n"},
        {"x=1\nwhile ($x == 1) {\necho a\n", "** failed to locate right brace for while ($x == 1) {\n"},
        {"x=1\nif ($x == 1 {\necho a\n}\n", "** no right bracket ')' found\n"},
        {"goto inside\nwhile (1 == 1) {\n:inside\necho a\n}\n", "** no matched left brace found\n"},
    };
    for (const auto& c : cases) {
        std::string log;
        bool aborted = false;
        EXPECT_FALSE(Run(c.script, &log, &aborted)) << c.script;
        EXPECT_TRUE(aborted);
        EXPECT_NE(log.find(c.message), std::string::npos) << c.script << "\n" << log;
    }
}

TEST_F(CmdScript, StopRequestEndsScriptBeforeNextEntry)
{
    std::string log;
    bool aborted = false;
    g_mdcp.SetStopRequest(true);
    // A stop request is no failure: the run returns true, and only the aborted flag tells that
    // entries were left out.
    EXPECT_TRUE(Run("echo never\n", &log, &aborted));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(log.find("never"), std::string::npos);
}

TEST_F(CmdScript, GotoFindsLabelWithoutItsColon)
{
    std::string log;
    // The label is found although its case differs from the word given to goto; the echo keeps it
    // as written.
    ASSERT_TRUE(Run("goto there\necho skipped\n:There\necho reached\n", &log)) << log;
    EXPECT_EQ(PrintedLines(log), "reached\n");
    EXPECT_NE(log.find("#Tavir> :There\n"), std::string::npos);

    bool aborted = false;
    EXPECT_FALSE(Run("goto nowhere\n", &log, &aborted));
    EXPECT_NE(log.find("** no label :nowhere found\n"), std::string::npos);
    EXPECT_FALSE(Run("goto\n", &log, &aborted));
}

TEST_F(CmdScript, AbortAndQuitEndScript)
{
    std::string log;
    bool aborted = false;
    // The quotes around the message are not printed. Quit takes its unquoted words as the message
    // in the same way, but leaves the aborted flag false.
    EXPECT_TRUE(Run("abort \"bad thing\"\necho never\n", &log, &aborted));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(PrintedLines(log), "bad thing\n");
    EXPECT_TRUE(Run("quit all done\necho never\n", &log, &aborted));
    EXPECT_FALSE(aborted);
    EXPECT_EQ(PrintedLines(log), "all done\n");
    // a one-line branch that ends the script
    EXPECT_TRUE(Run("x=2\nif ($x > 1) abort\necho never\n", &log, &aborted));
    EXPECT_TRUE(aborted);
}

TEST_F(CmdScript, IncludeRunsScriptsInOrderAndStopsAtFailure)
{
    cmdtest::WriteFile(m_dir / "a.inp", "echo in a\nquit\necho not in a\n");
    cmdtest::WriteFile(m_dir / "b.inp", "echo in b\nabort\n");
    cmdtest::WriteFile(m_dir / "bad.inp", "echo in bad\nnosuchcommand x\n");
    std::string log;
    bool aborted = false;
    // quit and abort end only the included script
    ASSERT_TRUE(Run("include a.inp b.inp\necho back\n", &log, &aborted)) << log;
    EXPECT_FALSE(aborted);
    EXPECT_EQ(PrintedLines(log), "in a\nin b\nback\n");
    // a failing script: the next one is not run, the include line fails
    EXPECT_FALSE(Run("loadscript bad.inp a.inp\necho never\n", &log, &aborted));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(log.find("in a"), std::string::npos);
    // Both levels report: first the line within the included script, then the include line of the
    // script that called it.
    EXPECT_NE(log.find("** failed on line 2 in file bad.inp"), std::string::npos);
    EXPECT_NE(log.find("** failed on line 1 in file run.inp"), std::string::npos);
}

TEST_F(CmdScript, IncludeOfItselfStopsCleanly)
{
    std::string log;
    bool aborted = false;
    // Run stores its text as run.inp, so this line loads itself again and again until the nesting
    // limit fails it.
    EXPECT_FALSE(Run("include run.inp\n", &log, &aborted));
    EXPECT_TRUE(aborted);
    EXPECT_NE(log.find("** scripts nested more than"), std::string::npos);
}

// A log that cannot be written (a full device) fails the script at the
// command it happened in: nothing after it runs, and standard error, the
// one stream left, says why.
TEST_F(CmdScript, LogThatCannotBeWrittenStopsTheScript)
{
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    cmdtest::WriteFile(m_dir / "run.inp", "echo first\necho made > made.txt\necho last\n");
    // Opening the full device succeeds; it is the writing that fails, so the error turns up only
    // once the script logs something.
    FILE* full = fopen(dev.full().c_str(), "w");
    ASSERT_NE(full, nullptr);
    FILE* const saved = CsysUtility::m_fplog;
    CmpiUtility::EnableOutput(true);
    // From here until the saved stream is put back no ASSERT may be used, as it would leave the
    // test with the log still on the full device.
    CsysUtility::m_fplog = full;
    testing::internal::CaptureStderr();
    CmdCmd cmd;
    const bool ok = cmd.RunScript(CmdString("run.inp"), false);
    const std::string err = testing::internal::GetCapturedStderr();
    // Must be asked before the stream is restored: the same call reports false once the saved log
    // is back, as the last check shows.
    EXPECT_TRUE(CsysUtility::LogWriteFailed());
    // Restored before fclose so that the log pointer never refers to a closed file.
    CsysUtility::m_fplog = saved;
    fclose(full);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(cmd.m_bAborted);
    // The second command would have created this file, so its absence shows that the script
    // stopped at the first echo.
    EXPECT_FALSE(cmdtest::FileExists(m_dir / "made.txt"));
    EXPECT_NE(err.find("** failed on writing the log file"), std::string::npos) << err;
    EXPECT_FALSE(CsysUtility::LogWriteFailed());  // the console log writes again
}

TEST_F(CmdScript, LoneBraceOnlyAfterBlockOpener)
{
    std::string log;
    bool aborted = false;
    // An echo opens no block, so the brace is read as an ordinary command line and refused as a
    // bad variable name.
    EXPECT_FALSE(Run("echo a\n{\necho b\n", &log, &aborted));
    EXPECT_NE(log.find("** invalid variable name {"), std::string::npos);
}

} // namespace
