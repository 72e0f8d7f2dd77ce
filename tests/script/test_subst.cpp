// Substitution of script variables in a text: reference forms, the right-to-
// left order, the escape, the three failure messages and the load report.
#include <gtest/gtest.h>

#include <string>

#include "base/mdstring.h"
#include "script/mdstringvarlist.h"
#include "script/scriptvals_testutil.h"

using scriptvalstest::LogCapture;
using scriptvalstest::VerboseLevel;

namespace {

// the script variables the tests define and read
CmdStringVarList s_vars;

class SubstTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VerboseLevel quiet(-1);
        s_vars.Clear();
        s_vars.Add("a", 5, 0);
        s_vars.Add("i", 1, 0);
        s_vars.Add("x_1", 7, 0);
        s_vars.Add("arr", 9, 1);
        s_vars.Add("a b", 6, 0);
        s_vars.Add("dollar", CmdString("$a"), 0);
        s_vars.Add("empty", CmdString(""), 0);
        s_vars.AddVerbose("scmdline", "tavir run.inp", 0, false);
    }
    void TearDown() override { s_vars.Clear(); }
};

struct Case {
    const char* text;
    const char* result;
};

TEST_F(SubstTest, References)
{
    VerboseLevel quiet(-1);
    const Case cases[] = {
        {"$a", "5"}, {"${a}", "5"}, {"cost $a.", "cost 5."}, {"$a+$a", "5+5"},
        {"$x_$i", "7"}, {"$arr[1]", "9"}, {"$arr[$i]", "9"}, {"${a b}", "6"},
        {"$A", "5"}, {"($a)", "(5)"}, {"x=$a;", "x=5;"}, {"$a]", "5]"},
        // an inserted value is never examined again
        {"$dollar", "$a"},
        // the escape is removed, the "$" stays
        {"\\$a", "$a"}, {"\\$a $a", "$a 5"},
        // "$" at the end and texts without references are left alone
        {"a$", "a$"}, {"a", "a"}, {"$", "$"}, {"", ""}, {"$$empty", "$"},
    };
    for (const Case& c : cases) {
        CmdString s(c.text);
        EXPECT_TRUE(doglobalvalreplacement(&s, s_vars, true)) << c.text;
        EXPECT_EQ(std::string(s.c_str()), c.result) << c.text;
    }
}

TEST_F(SubstTest, Failures)
{
    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad cases[] = {
        {"$b", "** b is not defined yet in expr: $b\n"},
        {"5$ each", "**  is not defined yet in expr: 5$ each\n"},
        {"${a", "** bracket mismatch, no } found in expr: ${a\n"},
        {"${}", "** bad ${} in expr: ${}\n"},
        {"$a ${b}", "** b is not defined yet in expr: $a ${b}\n"},
    };
    for (const Bad& c : cases) {
        LogCapture log;
        CmdString s(c.text);
        EXPECT_FALSE(doglobalvalreplacement(&s, s_vars, true)) << c.text;
        EXPECT_TRUE(log.has(c.message)) << c.text << " log: " << log.text();
    }
    // the variable list names the missing variable first
    LogCapture log;
    CmdString s("$b");
    doglobalvalreplacement(&s, s_vars, true);
    EXPECT_EQ(log.text(), "** no variable b found\n** b is not defined yet in expr: $b\n");
}

TEST_F(SubstTest, LoadReport)
{
    {
        VerboseLevel level(0);
        LogCapture log;
        CmdString s("$a ${a} $scmdline");
        ASSERT_TRUE(doglobalvalreplacement(&s, s_vars, true));
        EXPECT_EQ(std::string(s.c_str()), "5 5 tavir run.inp");
        // right to left; the command line is never reported
        EXPECT_EQ(log.text(), " load var: ${a} = 5\n load var: $a = 5\n");
    }
    {
        VerboseLevel level(-1);
        LogCapture log;
        CmdString s("$a");
        ASSERT_TRUE(doglobalvalreplacement(&s, s_vars, true));
        EXPECT_EQ(log.text(), "");
    }
    {
        VerboseLevel level(2);
        LogCapture log;
        CmdString s("$a");
        ASSERT_TRUE(doglobalvalreplacement(&s, s_vars, false));
        EXPECT_EQ(log.text(), "");
    }
}

}  // namespace
