// Conditions of if/elif/while: numeric and text comparisons, tests, the one
// precedence level of and/or, and the failures that fail the script line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "script/mdstringvarlist.h"
#include "script/miscboolexpr.h"
#include "script/miscmathexpr.h"
#include "scriptvals_testutil.h"

using scriptvalstest::LogCapture;
using scriptvalstest::VerboseLevel;

namespace {

// the script variables the tests define and read
CmdStringVarList s_vars;

class BoolExprTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CmiscMathExpr::InitStaticMembers();
        CmiscBoolExpr::InitStaticMembers();
        s_vars.Clear();
    }
    void TearDown() override { s_vars.Clear(); }
    VerboseLevel m_quiet{-1};   // keeps assignment and substitution lines out of the log
};

enum Outcome { kFalse, kTrue, kFails };

Outcome evaluate(const std::string& text)
{
    CmiscBoolExpr e;
    if (!e.SetExpr(text.c_str(), nullptr)) return kFails;
    if (!e.Calc(s_vars)) return kFails;
    return e.result ? kTrue : kFalse;
}

struct Case {
    const char* text;
    Outcome expect;
};

TEST_F(BoolExprTest, Comparisons)
{
    const Case cases[] = {
        // numbers, with an absolute tolerance of 1e-5
        {"1 == 1.000001", kTrue}, {"1 == 1.0001", kFalse}, {"0.00001 == 0", kFalse},
        {"0.00001 != 0", kFalse}, {"1 >= 1.000001", kTrue}, {"1 <= 0.999999", kTrue},
        {"2 .gt. 1", kTrue}, {"2 .LT. 1", kFalse}, {"10 > 9", kTrue}, {"3*2 == 6", kTrue},
        {"(1+2) == 3", kTrue},
        // texts: lower-cased, byte order
        {"a10 > a9", kFalse}, {"abc == ABC", kTrue}, {"abc .ne. abd", kTrue},
        {"strlen(abc) == 3", kTrue},
        // a side that does not compute whole is a text
        {"2.0.1 == 2.0.5", kFalse}, {"2.0.1 == 2.0.1", kTrue}, {"3abc == 3", kFalse},
        {"2 .isoneof. 1 2 3", kTrue},
        {"b .isoneof. a b c", kTrue}, {"d .isoneof. a b c", kFalse},
        {"x .head. xyz", kFalse}, {"xyz .beginwith. X", kTrue},
        // brackets around each side are no bracket around the whole test
        {"(1) == (1)", kTrue}, {"((1+1) == (2))", kTrue}, {"(3) > (12)", kFalse},
        // sides are read as values are: string functions first, commas,
        // words that begin with digits, option-like words, malformed
        // arithmetic (which fails the test rather than compare as a text)
        {"strlen(abcd) > 10", kFalse}, {"strlen(\"abc\") == 3", kTrue}, {"1,0,0 == 1,0,0", kTrue},
        {"0,5 == 0", kFalse}, {"1ubq > 1abc", kTrue}, {"-nobak == -NOBAK", kTrue}, {"2*x == 2*X", kTrue},
        {"5 < 3+", kFails}, {"3+ > 5", kFails}, {"5 < (3", kFails}, {"5 == 1/0", kFails}, {"0,5*2 == 1", kFails},
        {"(1,2) == 1", kFails}, {"2 3 == 2", kFails},
        // quoted sides are never refused: they compare as numbers when they compute
        {"\"3+\" == \"3+\"", kTrue}, {"\"a\" == \"A\"", kTrue}, {"\"1.0\" == 1", kTrue}, {"\"(3\" < 5", kTrue},
        // a == b == c has no "==" comparison, nor any other
        {"1 == 1 == 1", kFails},
        {"abc", kFails},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.text), c.expect) << c.text;
}

TEST_F(BoolExprTest, MessagesOfFailedLeaves)
{
    {
        // a text test between two numbers
        LogCapture log;
        EXPECT_EQ(evaluate("2 .isoneof. 3"), kFails);
        EXPECT_TRUE(log.has(" * Invalid bool expr (math)\n")) << log.text();
    }
    {
        // both sides quoted: the quotes of each side are no quotes around
        // the whole test, and the sides compare
        LogCapture log;
        EXPECT_EQ(evaluate("\"a\" == \"b\""), kFalse);
        EXPECT_EQ(evaluate("\"a == b\""), kFalse);
        EXPECT_EQ(evaluate("\"a == a\""), kTrue);
        EXPECT_EQ(log.text(), "");
    }
    {
        // a side that is arithmetic without a value names the test and its cause
        s_vars.Add("x", 5, 0);
        LogCapture log;
        EXPECT_EQ(evaluate("$x < 3+"), kFails);
        EXPECT_EQ(log.text(), "** test 5 < 3+: 3+ cannot be computed (an operator of \"3+\" stands without its "
                              "operand)\n");
    }
}

TEST_F(BoolExprTest, AndOrShareOnePrecedence)
{
    const Case cases[] = {
        // (true || false) && false
        {"1 == 1 || 1 == 2 && 1 == 2", kFalse},
        {"1 == 2 && 1 == 2 || 1 == 1", kTrue},
        {"1 == 1 .or. 1 == 2 .and. 1 == 2", kFalse},
        {"(1 == 1 || 1 == 2) && 2 == 2", kTrue},
        {"1 == 1 .AND. 2 == 2", kFails},   // operators are matched with their case
        {"! 1 == 2", kTrue}, {".not. 1 == 1", kFalse}, {".NOT. 1 == 2", kTrue},
        {"!(1 == 1 || 1 == 2)", kFalse},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.text), c.expect) << c.text;
}

TEST_F(BoolExprTest, OrSkipsItsRightSideAndOnlyThen)
{
    {
        LogCapture log;
        EXPECT_EQ(evaluate("1 == 1 || $undef == 2"), kTrue);
        EXPECT_EQ(log.text(), "");
    }
    {
        LogCapture log;
        EXPECT_EQ(evaluate("1 == 2 && $undef == 2"), kFails);
        EXPECT_TRUE(log.has("** undef is not defined yet in expr: $undef == 2\n")) << log.text();
    }
}

TEST_F(BoolExprTest, VariablesAreSubstitutedWhenCalculated)
{
    s_vars.Add("n", 3, 0);
    CmiscBoolExpr e;
    ASSERT_TRUE(e.SetExpr("$n > 2 && $N < 4", nullptr));
    ASSERT_EQ(e.children.size(), 2u);   // the shape comes from the raw text
    ASSERT_TRUE(e.Calc(s_vars));
    EXPECT_TRUE(e.result);
    EXPECT_EQ(std::string(e.children[0].orgExpr.c_str()), "3 > 2");
}

TEST_F(BoolExprTest, FileDirectoryVariableAndEmptinessTests)
{
    char path[] = "/tmp/tavir_boolexpr_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    s_vars.Add("x", CmdString(""), 0);
    s_vars.Add("y", CmdString("text"), 0);
    s_vars.Add("arr", 1, 2);
    const std::string file = path;
    struct FileCase {
        std::string text;
        Outcome expect;
    };
    const FileCase cases[] = {
        {"-f " + std::string(file), kTrue},
        {"-file \"" + file + "\"", kTrue},
        {"!-f " + file, kFalse},
        {"-f " + file + "_missing", kFalse},
        {"-d /tmp", kTrue},
        {"-d " + file, kFalse},
        {"-var y", kTrue},
        {"-VAR arr[2]", kTrue},
        {"-var arr", kFalse},
        {"-z $x", kTrue},
        {"-z $y", kFalse},
        {"-os anything", kFalse},
        {"-q x", kFails},
    };
    for (const FileCase& c : cases) EXPECT_EQ(evaluate(c.text), c.expect) << c.text;
    unlink(path);
}

TEST_F(BoolExprTest, MalformedTestsFailTheBuild)
{
    struct Bad {
        const char* text;
        const char* log;
    };
    const Bad cases[] = {
        {"", ""},   // an empty test fails silently
        {"1 == 1 ||", "error bool expr: \"1 == 1 ||\"\n"},
        {"|| 1 == 1", "error bool expr: \"|| 1 == 1\"\n"},
        {"a || || b", "error bool expr: \"a || || b\"\n"},
        {"!", "error bool expr: \"!\"\n"},
    };
    for (const Bad& c : cases) {
        LogCapture log;
        CmiscBoolExpr e;
        EXPECT_FALSE(e.SetExpr(c.text, nullptr)) << c.text;
        EXPECT_EQ(log.text(), c.log) << c.text;
    }
    // a hostile nesting fails at once
    std::string deep(3000, '(');
    deep += "1 == 1" + std::string(3000, ')');
    LogCapture log;
    CmiscBoolExpr e;
    EXPECT_FALSE(e.SetExpr(deep.c_str(), nullptr));
    EXPECT_TRUE(log.has("** bool expr nested too deeply"));
}

TEST_F(BoolExprTest, EvaluateTestSplitsAtOneOperator)
{
    CmiscBoolExpr e;
    ASSERT_TRUE(e.SetExpr("a == b", nullptr));
    EXPECT_TRUE(e.EvaluateTest("=="));
    EXPECT_FALSE(e.EvaluateTest("!="));
    ASSERT_TRUE(e.SetExpr("a == b == c", nullptr));
    EXPECT_FALSE(e.EvaluateTest("=="));
    EXPECT_TRUE(CmiscBoolExpr::isOperators1("&&"));
    EXPECT_FALSE(CmiscBoolExpr::isOperators1(".AND."));
}

}  // namespace
