// Arithmetic of script values: precedence, signs, functions, and the errors
// that make a text stay text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "script/miscmathexpr.h"
#include "scriptvals_testutil.h"

using scriptvalstest::LogCapture;

namespace {

class MathExprTest : public ::testing::Test {
protected:
    void SetUp() override { CmiscMathExpr::InitStaticMembers(); }
};

// Builds and calculates; on success the value printed as scripts store it.
bool calc(const char* text, std::string* out, double* v = nullptr)
{
    CmiscMathExpr e;
    if (!e.SetExpr(text, nullptr) || !e.Calc()) return false;
    char buf[64];
    snprintf(buf, sizeof buf, "%.12g", e.value);
    *out = buf;
    if (v) *v = e.value;
    return true;
}

struct Case {
    const char* text;
    const char* value;
};

TEST_F(MathExprTest, ValuesAsStored)
{
    const Case cases[] = {
        // precedence and left association
        {"1+2*3", "7"}, {"(1+2)*3", "9"}, {"8/2/2", "2"}, {"2*3%4", "2"}, {"10/4", "2.5"},
        {"7%3", "1"}, {"-7%3", "-1"}, {"((2))", "2"},
        // signs: a sign after an operator stays with its operand, a leading
        // sign covers the whole product after it
        {"2*-3", "-6"}, {"2/-4", "-0.5"}, {"2--3", "5"}, {"2+-3", "-1"}, {"-2*3", "-6"},
        {"7%(-3)", "1"}, {"-(2+3)*2", "-10"}, {"2---3", "-1"},
        // exponents stay in one piece
        {"1e-5*2", "2e-05"}, {"1E+2", "100"}, {"2.5e-3", "0.0025"},
        // functions, case ignored
        {"pow(2,10)", "1024"}, {"atan2(1,1)", "0.785398163397"}, {"SQRT(16)", "4"},
        {"int(-2.7)", "-2"}, {"floor(-2.7)", "-3"}, {"abs(-3)", "3"}, {"sqrt(4,9)", "2"},
        {"exp(0)+log(1)", "1"}, {"sin(0)+cos(0)", "1"}, {"erfc(0)-erf(0)", "1"},
        {"asin(1)*2", "3.14159265359"}, {"acos(1)", "0"}, {"pow(-2,3)", "-8"},
        {"int(2147483647.9)", "2147483647"}, {"int(-2147483648.5)", "-2147483648"},
        {"log(0)", "-inf"},
        // a leaf is read as far as it reads a number
        {"2^3", "2"}, {"2.pdb", "2"},
        // blanks are removed before cutting, but a single operand is read
        // from the text as written
        {"1 2+3", "15"}, {"1 2 3", "1"}, {" ( 1 + 2 ) ", "3"},
        // a list's value is its first element
        {"1,2,3", "1"},
    };
    for (const Case& c : cases) {
        std::string got;
        EXPECT_TRUE(calc(c.text, &got)) << c.text;
        EXPECT_EQ(got, c.value) << c.text;
    }
}

TEST_F(MathExprTest, BuildErrorsAreNumberedWithTheirText)
{
    struct Err {
        const char* text;
        const char* lines[2];
    };
    const Err cases[] = {
        {"7%-3", {"error math expr 8: \"7%\"\n", "error math expr 3: \"7%-3\"\n"}},
        {"a*", {"error math expr 8: \"a*\"\n", nullptr}},
        {"cos", {"error math expr 7: \"cos\"\n", nullptr}},
        {"1+", {"error math expr 1: \"1+\"\n", nullptr}},
    };
    for (const Err& c : cases) {
        LogCapture log;
        CmiscMathExpr e;
        EXPECT_FALSE(e.SetExpr(c.text, nullptr)) << c.text;
        for (const char* line : c.lines) {
            if (!line) continue;
            EXPECT_TRUE(log.has(line)) << c.text << " log: " << log.text();
        }
    }
    // error 8 comes first: the inner node fails before its parent reports
    LogCapture log;
    CmiscMathExpr e;
    e.SetExpr("7%-3", nullptr);
    EXPECT_LT(log.text().find("expr 8"), log.text().find("expr 3"));
}

TEST_F(MathExprTest, CalculationErrorsAreLoggedAndFail)
{
    const Case cases[] = {
        {"1/0", "Devide by zero"},
        {"1/1e-20", "Devide by zero"},
        {"5%0", "Mod by zero"},
        {"sqrt(-1)", "Error square root on negtive number"},
        {"log(-1)", "Error logarithm on negtive number"},
        {"pow(1,2,3)", "Error #arguments in the pow function"},
        {"atan2(1,2,3)", "Error #arguments in the atan2 function"},
        {"pow(2)", "Unknown self operator pow"},
        {"int(1e10)", "Error int of a value outside the integer range"},
        {"int(log(0))", "Error int of a value outside the integer range"},
        {"int(sqrt(2)*0+acos(2))", "Error int of a value outside the integer range"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CmiscMathExpr e;
        ASSERT_TRUE(e.SetExpr(c.text, nullptr)) << c.text;
        EXPECT_FALSE(e.Calc()) << c.text;
        EXPECT_TRUE(log.has(std::string(" * ") + c.value + "\n")) << c.text << " log: " << log.text();
    }
    // the report opens with the node's text
    LogCapture log;
    CmiscMathExpr e;
    ASSERT_TRUE(e.SetExpr("1/0", nullptr));
    EXPECT_FALSE(e.Calc());
    EXPECT_EQ(log.text(), "Error on math expr: 1/0\n * Devide by zero\n");
}

TEST_F(MathExprTest, UnknownOperatorReportCountsChildren)
{
    LogCapture log;
    CmiscMathExpr e;
    ASSERT_TRUE(e.SetExpr("pow(2)", nullptr));
    EXPECT_FALSE(e.Calc());
    EXPECT_EQ(log.text(), "Error on math expr: pow(2)\n * Unknown self operator pow\n"
                          " number of child: 1\n");
}

TEST_F(MathExprTest, PlainTextFailsQuietly)
{
    for (const char* text : {"abc", "hello world", "file.pdb", "expert"}) {
        LogCapture log;
        std::string got;
        EXPECT_FALSE(calc(text, &got)) << text;
        EXPECT_EQ(log.text(), "") << text;
    }
}

TEST_F(MathExprTest, RandomFunctionsScaleTheirArgument)
{
    for (int i = 0; i < 20; i++) {
        double v = -1;
        std::string got;
        ASSERT_TRUE(calc("rand(2)", &got, &v));
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 2.0);
        ASSERT_TRUE(calc("randsys(3)", &got, &v));
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 3.0);
    }
}

TEST_F(MathExprTest, DeepNestingFailsCleanly)
{
    // brackets: refused before any cutting
    std::string brackets;
    for (int i = 0; i < 5000; i++) brackets += "-(";
    brackets += "1" + std::string(5000, ')');
    // prefix functions without brackets: refused by the depth of the tree
    std::string prefixes;
    for (int i = 0; i < 2000; i++) prefixes += "abs";
    prefixes += "1";
    for (const std::string& text : {brackets, prefixes}) {
        LogCapture log;
        CmiscMathExpr e;
        EXPECT_FALSE(e.SetExpr(text.c_str(), nullptr));
        EXPECT_TRUE(log.has("** math expr nested too deeply"));
    }
    // a nesting a person would write still works
    std::string ok;
    EXPECT_TRUE(calc("-(-(-(-(1))))", &ok));
    EXPECT_EQ(ok, "1");
    EXPECT_TRUE(calc("absabsabs(-2)", &ok));
    EXPECT_EQ(ok, "2");
}

TEST_F(MathExprTest, CopiesKeepTheTree)
{
    CmiscMathExpr e;
    ASSERT_TRUE(e.SetExpr("2*(3+4)", nullptr));
    CmiscMathExpr copy = e;
    ASSERT_TRUE(copy.Calc());
    EXPECT_EQ(copy.value, 14.0);
    EXPECT_EQ(copy.children.size(), 2u);
    EXPECT_EQ(copy.ops.size(), 1u);
}

}  // namespace
