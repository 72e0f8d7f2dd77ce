// Arithmetic of script values: precedence, signs, functions, and the causes
// of a text that is no arithmetic.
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

const char* const kComma = "a comma stands outside the arguments of pow and atan2 (the decimal point is \".\")";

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
        {"int(-2.7)", "-2"}, {"floor(-2.7)", "-3"}, {"abs(-3)", "3"},
        {"exp(0)+log(1)", "1"}, {"sin(0)+cos(0)", "1"}, {"erfc(0)-erf(0)", "1"},
        {"asin(1)*2", "3.14159265359"}, {"acos(1)", "0"}, {"pow(-2,3)", "-8"},
        {"int(2147483647.9)", "2147483647"}, {"int(-2147483648.5)", "-2147483648"},
        {"log(0)", "-inf"},
        // a sign after the remainder stays with its operand too
        {"7%-3", "1"}, {"7%+3", "1"},
        // blanks between operators and operands are free
        {" ( 1 + 2 ) ", "3"}, {"sqrt (16)", "4"}, {"2 * - 3", "-6"},
        // the arguments of pow and atan2 are the one list arithmetic takes
        {"pow(2, 1+2)", "8"}, {"atan2(0,-1)", "3.14159265359"},
    };
    for (const Case& c : cases) {
        std::string got;
        EXPECT_TRUE(calc(c.text, &got)) << c.text;
        EXPECT_EQ(got, c.value) << c.text;
    }
}

// A text that begins like arithmetic and does not parse is no arithmetic:
// the build or the calculation fails with its cause (what a failed
// assignment names), and nothing is logged (a test then compares it as
// text).
TEST_F(MathExprTest, TextThatDoesNotParseNamesItsCause)
{
    const Case cases[] = {
        {"(10*2", "its brackets do not pair: a '(' is never closed"},
        {"(1/0", "its brackets do not pair: a '(' is never closed"},
        {"sqrt(4", "its brackets do not pair: a '(' is never closed"},
        {"2*(3+4))", "its brackets do not pair: a ')' closes no '('"},
        {")1(", "its brackets do not pair: a ')' closes no '('"},
        {"10*2+", "an operator of \"10*2+\" stands without its operand"},
        {"1+", "an operator of \"1+\" stands without its operand"},
        {"a*", "an operator of \"a*\" stands without its operand"},
        {"cos", "\"cos\" has an operator without its operand"},
        {"2 3", "two values stand side by side with no operator between them"},
        {"1 2+3", "two values stand side by side with no operator between them"},
        {"(1) (2)", "two values stand side by side with no operator between them"},
        {"3abc", "\"3abc\" is no number"},
        {"2.pdb", "\"2.pdb\" is no number"},
        {"2^3", "\"2^3\" is no number"},
        {"1+2x", "\"2x\" is no number"},
        {"1e", "\"1e\" is no number"},
        {"inf", "\"inf\" is no number"},
        {"0x10", "\"0x10\" is no number"},
        {"", "it is empty"},
        // a comma outside pow and atan2 would cut the value at it
        {"1,2,3", kComma}, {"0,5*2", kComma}, {"-2,5", kComma}, {"(1,2)", kComma}, {"-(1,2)", kComma},
        {"pow((1,2),3)", kComma}, {"sin(1,2,3)", "sin takes one argument"},
        {"sqrt(4,9)", "sqrt takes one argument"},
        {"pow(2,3+)", "an operator of \"3+\" stands without its operand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        double v = 0.0;
        CmdString why;
        EXPECT_FALSE(CmiscMathExpr::Compute(c.text, &v, &why));
        EXPECT_EQ(std::string(why.c_str()), c.value);
        EXPECT_EQ(log.text(), "");
    }
    // what does compute, and a result that is no finite number
    double v = 0.0;
    CmdString why;
    EXPECT_TRUE(CmiscMathExpr::Compute("2*(3+4)", &v, &why));
    EXPECT_EQ(v, 14.0);
    EXPECT_FALSE(CmiscMathExpr::Compute("exp(1000)", &v, &why));
    EXPECT_EQ(std::string(why.c_str()), "the result is not a finite number");
}

TEST_F(MathExprTest, NumberTextsAreWholeNumbers)
{
    const struct {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"5", true, 5}, {" -2.5 ", true, -2.5}, {"+.5", true, 0.5}, {"3.", true, 3}, {"1e3", true, 1000},
        {"1E-2", true, 0.01}, {"", false, 0}, {"-", false, 0}, {".", false, 0}, {"3abc", false, 0},
        {"1 2", false, 0}, {"nan", false, 0}, {"1e+", false, 0}, {"--1", false, 0},
    };
    for (const auto& c : cases) {
        double v = 0.0;
        EXPECT_EQ(CmiscMathExpr::IsNumberText(c.text, &v), c.number) << c.text;
        if (c.number) EXPECT_EQ(v, c.value) << c.text;
    }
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
        // one argument of the two: said as the count, not as an unknown operator
        {"pow(2)", "Error #arguments in the pow function"},
        {"atan2(1)", "Error #arguments in the atan2 function"},
        {"ATAN2(0.5)", "Error #arguments in the atan2 function"},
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

TEST_F(MathExprTest, OneArgumentOfTwoIsReportedAsTheCount)
{
    LogCapture log;
    CmiscMathExpr e;
    ASSERT_TRUE(e.SetExpr("atan2(1)", nullptr));
    EXPECT_FALSE(e.Calc());
    EXPECT_EQ(log.text(), "Error on math expr: atan2(1)\n * Error #arguments in the atan2 function\n");
    EXPECT_EQ(log.text().find("Unknown self operator"), std::string::npos);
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
