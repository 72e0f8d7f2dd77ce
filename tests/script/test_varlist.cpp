// Script variables: the value forms of an assignment, names, indices and
// their errors, lookups, the assignment report and interactive input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "script/mdstringvarlist.h"
#include "script/miscboolexpr.h"
#include "script/miscmathexpr.h"
#include "scriptvals_testutil.h"

using scriptvalstest::FeedStdin;
using scriptvalstest::LogCapture;
using scriptvalstest::VerboseLevel;

namespace {

// the script variables the tests define and read
CmdStringVarList s_vars;

class VarListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CmiscMathExpr::InitStaticMembers();
        CmiscBoolExpr::InitStaticMembers();
        s_vars.Clear();
    }
    void TearDown() override { s_vars.Clear(); }

    // the value of NAME or NAME[i]; "<none>" when it is not defined
    static std::string value(const char* name)
    {
        if (!s_vars.IsVar(name)) return "<none>";
        CmdString v;
        s_vars.GetValue(name, &v);
        return v.c_str();
    }
    VerboseLevel m_verbose{0};
};

struct Case {
    const char* assignment;
    const char* value;
};

TEST_F(VarListTest, ValueForms)
{
    const Case cases[] = {
        {"x=5", "5"}, {"x=3/2", "1.5"}, {"x=1/3", "0.333333333333"}, {"x=1e3", "1000"},
        {"x=2*3+1", "7"}, {"x = 2 * 3 ", "6"},
        {"x=hello", "hello"}, {"x=hello world", "hello world"},
        {"x=\"1+1\"", "1+1"}, {"x=\"\"a b\"\"", "a b"}, {"x= \" padded \" ", " padded "},
        // a list of numbers is a text, never its first number
        {"x=1,2", "1,2"}, {"x=7%-3", "1"},
        {"x=", ""}, {"x=   ", ""},
        // in-text string functions, then arithmetic on their result
        {"x=strlen(abcd)", "4"}, {"x=strleft(hello,2)", "he"}, {"x=strmid(hello,1,3)", "ell"},
        {"x=strleft(abcd,0)", ""}, {"x=strmid(abcdef,9,2)", ""}, {"x=strleft(\"1+1\",3)", "1+1"},
        // a value that does not begin like arithmetic is kept as typed
        {"x=a*", "a*"}, {"x=../path", "../path"}, {"x=.pdb", ".pdb"},
        {"x=a=b", "a=b"}, {"x=\"2.pdb\"", "2.pdb"},
    };
    VerboseLevel quiet(-1);
    for (const Case& c : cases) {
        EXPECT_TRUE(s_vars.Add(c.assignment)) << c.assignment;
        EXPECT_EQ(value("x"), c.value) << c.assignment;
    }
}

// Arithmetic that has no value fails the assignment with one "**" line and
// leaves the variable as it was: its text taken as the value would go on
// into the script as if it were a number.
TEST_F(VarListTest, ArithmeticWithoutAValueFails)
{
    const struct {
        const char* assignment;
        const char* cause;
    } cases[] = {
        {"y=1/0", "1/0 cannot be computed (Devide by zero)"},
        {"y=2*(3%0)", "2*(3%0) cannot be computed (Mod by zero)"},
        {"y=sqrt(-1)", "sqrt(-1) cannot be computed (Error square root on negtive number)"},
        {"y=log(-2)+1", "log(-2)+1 cannot be computed (Error logarithm on negtive number)"},
        {"y=int(1e10)", "int(1e10) cannot be computed (Error int of a value outside the integer range)"},
        {"y=pow(1,2,3)", "pow(1,2,3) cannot be computed (Error #arguments in the pow function)"},
        {"y=log(0)", "log(0) cannot be computed (the result is not a finite number)"},
        {"y=acos(2)", "acos(2) cannot be computed (the result is not a finite number)"},
        {"y=exp(1000)", "exp(1000) cannot be computed (the result is not a finite number)"},
        {"y[2]=1e999", "1e999 cannot be computed (the result is not a finite number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        s_vars.Clear();
        ASSERT_TRUE(s_vars.Add("y=5"));
        ASSERT_TRUE(s_vars.Add("y[2]=5"));
        LogCapture log;
        EXPECT_FALSE(s_vars.Add(c.assignment));
        EXPECT_TRUE(log.has(std::string("** ") + c.assignment + ": " + c.cause)) << log.text();
        EXPECT_EQ(value("y"), "5");
        EXPECT_EQ(value("y[2]"), "5");
    }
    // the same through the operator forms: no value that is not a number
    s_vars.Clear();
    ASSERT_TRUE(s_vars.Add("y=1e300"));
    LogCapture log;
    EXPECT_FALSE(s_vars.ApplyOperator("y", '*', 1e300));
    EXPECT_TRUE(log.has("** y *= 1e+300: the result is not a finite number; y is left as it was\n")) << log.text();
    EXPECT_EQ(value("y"), "1e+300");
}

// A value that begins like arithmetic (a digit, a sign, a bracket, a
// function) and does not parse fails the line with one "**" line naming the
// expression and the cause, the variable as it was; so does an update of a
// variable that holds a text, or by an operand that is no arithmetic.
TEST_F(VarListTest, ArithmeticThatDoesNotParseFails)
{
    const struct {
        const char* line;  // after substitution: n holds 10, x holds "abc"
        const char* message;
    } cases[] = {
        {"x=(10*2", "** x=(10*2: (10*2 cannot be computed (its brackets do not pair: a '(' is never closed); x is "
                    "left as it was\n"},
        {"y=10*2+", "** y=10*2+: 10*2+ cannot be computed (an operator of \"10*2+\" stands without its operand); y "
                    "is left as it was\n"},
        {"y=(1/0", "** y=(1/0: (1/0 cannot be computed (its brackets do not pair"},
        {"z=sqrt(4", "** z=sqrt(4: sqrt(4 cannot be computed (its brackets do not pair"},
        {"w=2*(3+4))", "** w=2*(3+4)): 2*(3+4)) cannot be computed (its brackets do not pair: a ')' closes no '('"},
        {"m=2 3", "** m=2 3: 2 3 cannot be computed (two values stand side by side"},
        {"y=2^3", "** y=2^3: 2^3 cannot be computed (\"2^3\" is no number); y is left as it was\n"},
        {"y=0,5*2", "** y=0,5*2: 0,5*2 cannot be computed (a comma stands outside the arguments of pow and atan2"},
        {"x+=1", "** x += 1: x holds \"abc\", which is no number; x is left as it was\n"},
        {"n+=2*", "** n+=2*: 2* cannot be computed (an operator of \"2*\" stands without its operand); n is left "
                  "as it was\n"},
        {"n-=abc", "** n-=abc: abc cannot be computed (it is no number); n is left as it was\n"},
        {"n/=0", "** division by zero in n/=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        s_vars.Clear();
        ASSERT_TRUE(s_vars.Add("n=10"));
        ASSERT_TRUE(s_vars.Add("x=abc"));
        for (const char* v : {"y", "z", "w", "m"}) ASSERT_TRUE(s_vars.Add(CmdString(v), CmdString("5"), 0));
        const std::string line = c.line;
        const size_t eq = line.find('=');
        const char op = line[eq - 1];
        LogCapture log;
        if (strchr("+-*/%", op))
            EXPECT_FALSE(s_vars.ApplyOperator(line.substr(0, eq - 1).c_str(), op, line.substr(eq + 1).c_str(),
                                              line.c_str()));
        else
            EXPECT_FALSE(s_vars.Add(c.line));
        const std::string text = log.text();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(value("n"), "10");
        EXPECT_EQ(value("x"), "abc");
        EXPECT_EQ(value("y"), "5");
        EXPECT_EQ(value("m"), "5");
    }
    // the same operator forms with arithmetic that computes
    VerboseLevel quiet(-1);
    ASSERT_TRUE(s_vars.ApplyOperator("n", '+', CmdString("2*3"), CmdString("n+=2*3")));
    EXPECT_EQ(value("n"), "16");
    ASSERT_TRUE(s_vars.ApplyOperator("n", '%', CmdString(" 5 "), CmdString("n%= 5 ")));
    EXPECT_EQ(value("n"), "1");
    // a string function in the operand is the number it gives
    ASSERT_TRUE(s_vars.ApplyOperator("n", '+', CmdString("strlen(abc)*2"), CmdString("n+=strlen(abc)*2")));
    EXPECT_EQ(value("n"), "7");
    LogCapture log;
    EXPECT_FALSE(s_vars.ApplyOperator("n", '+', CmdString("strleft(abc,1)"), CmdString("n+=strleft(abc,1)")));
    EXPECT_TRUE(log.has("** n+=strleft(abc,1): strleft(abc,1) cannot be computed (strleft(abc,1) gives \"a\", "
                        "which is no number); n is left as it was\n"))
        << log.text();
    EXPECT_EQ(value("n"), "7");
}

// Every kind of value, written as the value of an assignment and as a side
// of a test, after substitution as the interpreter does it (n holds 10,
// a[2] holds 3): what the assignment stores, and the test "<value> ==
// <stored>" then holds; or (stored null) the assignment fails the line with
// one "**" line, the variable as it was, and "<value> < 5" fails the test.
TEST_F(VarListTest, ValuesAndTestOperandsTable)
{
    const struct {
        const char* value;
        const char* stored;
    } cases[] = {
        // numbers, exponents, negative numbers
        {"5", "5"}, {"-2.5", "-2.5"}, {"+.5", "0.5"}, {"1e3", "1000"}, {"1E-2", "0.01"}, {"-1e-5*2", "-2e-05"},
        {"2*-3", "-6"}, {"007", "7"},
        // variables and arrays
        {"$n*2", "20"}, {"-$n", "-10"}, {"$a[2]+1", "4"}, {"$n/4", "2.5"},
        // functions: arithmetic, and string functions that count what the value holds
        {"sqrt(16)", "4"}, {"pow(2,10)", "1024"}, {"strlen(abc)", "3"}, {"strlen(\"abc\")", "3"},
        {"STRLEN( ab )", "4"}, {"strleft(\"abcd\",2)", "ab"}, {"strmid(\"abcd\",1,2)", "bc"},
        // commas: a list of numbers is a text; any other comma in arithmetic fails
        {"1,0,0", "1,0,0"}, {"-2,5", "-2,5"}, {"0,5", "0,5"}, {"1, 0, 0", "1, 0, 0"}, {"1ABC,2DEF", "1ABC,2DEF"},
        {"0,5*2", nullptr}, {"(1,2)", nullptr}, {"sin(1,2,3)", nullptr}, {"sqrt(4,9)", nullptr}, {"1,,2", nullptr},
        // words that begin with digits, paths, option-like words, hyphenated names
        {"1ubq", "1ubq"}, {"3fs", "3fs"}, {"2.pdb", "2.pdb"}, {"3abc", "3abc"}, {"1.2.3", "1.2.3"},
        {"0x10", "0x10"}, {"5dhfr/run1", "5dhfr/run1"}, {"1a2c/x.pdb", "1a2c/x.pdb"}, {"../path", "../path"},
        {"/tmp/1abc", "/tmp/1abc"}, {"-nobak", "-nobak"}, {"-v", "-v"}, {"--restart", "--restart"},
        {"3-site", "3-site"}, {"tip3p-water", "tip3p-water"}, {"2*x", "2*x"}, {"1+2x", "1+2x"}, {"1ABC", "1ABC"},
        {"12A", "12A"}, {"41:50", "41:50"}, {"1e5x", "1e5x"}, {"1/0x", "1/0x"},
        // words that are arithmetic: quoted, they stay as typed
        {"41-50", "-9"}, {"\"41-50\"", "41-50"}, {"1E10", "10000000000"}, {"\"1E10\"", "1E10"},
        // arithmetic that does not parse or has no value
        {"(10*2", nullptr}, {"10*2+", nullptr}, {"$n*2+", nullptr}, {"2 3", nullptr}, {"(1/0", nullptr},
        {"sqrt(4", nullptr}, {"2*(3+4))", nullptr}, {"1/0", nullptr}, {"1e999", nullptr}, {"2^3", nullptr},
        {"2**3", nullptr}, {"+abc", nullptr}, {"-", nullptr}, {"5dhfr run1", nullptr}, {"3-", nullptr},
        {"--", nullptr}, {"6-31G*", nullptr},
        // paths from the home directory are texts; "~" before a number negates it
        {"~/run1/x.pdb", "~/run1/x.pdb"}, {"~", "~"}, {"~user/x", "~user/x"}, {"~/", "~/"}, {"~5", "-5"},
        {"~(2+1)", "-3"},
        // string functions inside arithmetic are the numbers they give
        {"strlen($f)-4", "4"}, {"strlen(\"abc\")+1", "4"}, {"2*strlen(abc)", "6"}, {"(strlen(ab))*$n", "20"},
        {"STRLEN(abc)%2", "1"}, {"pow(strlen(ab),3)", "8"}, {"$n-strlen($f)", "2"}, {"strleft(123,2)+1", "13"},
        {"strlen(abc)x", "strlen(abc)x"}, {"strlen(abc)/x", "strlen(abc)/x"},
        {"strleft(abc,2)+1", nullptr}, {"strlen(abc)+", nullptr}, {"2*strmid(abc,0,1)", nullptr},
        // counts computed: whole numbers from 0, words and the rest refused
        {"strleft($f,strlen($f)-4)", "run1"}, {"strleft(\"abcd\",1+1)", "ab"}, {"strmid(\"abcdef\",1+1,2)", "cd"},
        {"strmid($f,strlen($f)-3,3)", "pdb"}, {"strleft(abcd,$n/5)", "ab"}, {"strleft(abcd,pow(2,1))", "ab"},
        {"strleft(abcd,2.0)", "ab"}, {"strleft(abcd,99)", "abcd"}, {"strleft( hello , 3)", "hel"},
        {"strleft(007.pdb,3)", "007"}, {"strleft(abcd,strlen(ab))", "ab"},
        {"strleft(abcd,$a[2])", "abc"}, {"strleft(\"a,b,c\",3)", "a,b"},
        {"strleft(\"abcd\",abc)", nullptr}, {"strleft(\"abcd\",1.5)", nullptr}, {"strleft(\"abcd\",-1)", nullptr},
        {"strleft(\"abcd\",3-5)", nullptr}, {"strmid(abcdef,1,1e10)", nullptr}, {"strmid(abcdef,x,2)", nullptr},
        {"strmid(abcdef,-1,2)", nullptr}, {"strleft(abcd,1+)", nullptr}, {"strleft(abcd,1/0)", nullptr},
        {"strleft(abcd,$n/4)", nullptr}, {"strleft(\"abcd\")", nullptr}, {"strmid(abcdef,2)", nullptr},
        {"strleft(abcd,)", nullptr}, {"strleft(abcd,2x)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        s_vars.Clear();
        {
            VerboseLevel quiet(-1);
            ASSERT_TRUE(s_vars.Add("n=10"));
            ASSERT_TRUE(s_vars.Add("a[2]=3"));
            ASSERT_TRUE(s_vars.Add("x=old"));
            ASSERT_TRUE(s_vars.Add("f=run1.pdb"));
        }
        CmdString line(("x=" + std::string(c.value)).c_str());
        ASSERT_TRUE(doglobalvalreplacement(&line, s_vars, false));
        LogCapture log;
        CmiscBoolExpr test;
        if (c.stored) {
            EXPECT_TRUE(s_vars.Add(line));
            EXPECT_EQ(value("x"), c.stored);
            ASSERT_TRUE(test.SetExpr((std::string(c.value) + " == " + c.stored).c_str(), nullptr));
            EXPECT_TRUE(test.Calc(s_vars));
            EXPECT_TRUE(test.result);
            EXPECT_EQ(log.text().find("**"), std::string::npos) << log.text();
            EXPECT_EQ(log.text().find("Error on math expr"), std::string::npos) << log.text();
        } else {
            EXPECT_FALSE(s_vars.Add(line));
            EXPECT_EQ(value("x"), "old");
            const std::string said = log.text();
            EXPECT_TRUE(log.has("** " + std::string(line.c_str()) + ": ")) << said;
            EXPECT_TRUE(log.has(" cannot be computed (")) << said;
            LogCapture testlog;
            ASSERT_TRUE(test.SetExpr((std::string(c.value) + " < 5").c_str(), nullptr));
            EXPECT_FALSE(test.Calc(s_vars));
            EXPECT_TRUE(testlog.has("** test ")) << testlog.text();
            EXPECT_TRUE(testlog.has(" cannot be computed (")) << testlog.text();
        }
    }
}

// A count of strleft or strmid that cannot be taken fails the line naming
// the argument and why; a call inside arithmetic that gives no number names
// the call; a word meant as text is told to go in quotes.
TEST_F(VarListTest, RefusedCountsAndWordsSayWhich)
{
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"x=strleft(\"abcd\",abc)",
         "** x=strleft(\"abcd\",abc): strleft(\"abcd\",abc) cannot be computed (the count of strleft, abc, is no "
         "number); x is left as it was\n"},
        {"x=strleft(abcd,1.5)", "(the count of strleft, 1.5, is 1.5, no whole number); x is left as it was\n"},
        {"x=strleft(abcd,3-5)", "(the count of strleft, 3-5, is -2, out of its range 0 to 2147483647)"},
        {"x=strmid(abcdef,1,1e10)", "(the count of strmid, 1e10, is 10000000000, out of its range 0 to 2147483647)"},
        {"x=strmid(abcdef,x,2)", "(the start of strmid, x, is no number)"},
        {"x=strleft(abcd,1+)",
         "(the count of strleft, 1+, cannot be computed (an operator of \"1+\" stands without its operand))"},
        {"x=strleft(abcd,)", "(the count of strleft is missing)"},
        {"x=strleft(abcd)", "(strleft takes a text and a count: strleft(text,n))"},
        {"x=strmid(abcdef,2)", "(strmid takes a text, a start and a count: strmid(text,start,n), counted from 0)"},
        {"x=strleft(abc,2)+1", "(strleft(abc,2) gives \"ab\", which is no number)"},
        {"x=6-31G*", "** x=6-31G*: 6-31G* cannot be computed (an operator of \"31G*\" stands without its "
                     "operand); x is left as it was (a text goes in quotes: x=\"6-31G*\")\n"},
        {"x=--", "** x=--: -- cannot be computed ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        s_vars.Clear();
        ASSERT_TRUE(s_vars.AddVerbose(CmdString("x"), CmdString("old"), 0, false));
        LogCapture log;
        EXPECT_FALSE(s_vars.Add(c.line));
        const std::string said = log.text();
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(value("x"), "old");
    }
    // quoted, the word is the text it is; strleft keeps a quoted text's
    // blanks and trims an unquoted one
    VerboseLevel quiet(-1);
    ASSERT_TRUE(s_vars.Add("x=\"6-31G*\""));
    EXPECT_EQ(value("x"), "6-31G*");
    ASSERT_TRUE(s_vars.Add("x=strleft(\" hello \",3)"));
    EXPECT_EQ(value("x"), " he");
    ASSERT_TRUE(s_vars.Add("x=strleft( hello , 3)"));
    EXPECT_EQ(value("x"), "hel");
}

TEST_F(VarListTest, NamesIgnoreCaseAndTheLatestSpellingWins)
{
    LogCapture log;
    EXPECT_TRUE(s_vars.Add("Abc=1"));
    EXPECT_TRUE(s_vars.Add("ABC=2"));
    ASSERT_EQ(s_vars.size(), 1);
    EXPECT_EQ(std::string(s_vars.at(0).name.c_str()), "ABC");
    EXPECT_EQ(value("abc"), "2");
    EXPECT_EQ(log.text(), "  new var$: Abc <-- 1\n      var$: ABC <-- 2\n");
}

TEST_F(VarListTest, IndexedMembersAreSeparateVariables)
{
    LogCapture log;
    EXPECT_TRUE(s_vars.Add("A[2]=5"));
    EXPECT_TRUE(s_vars.Add("A=1"));
    EXPECT_EQ(s_vars.size(), 2);
    EXPECT_TRUE(s_vars.Add("A[0]=7"));
    EXPECT_EQ(s_vars.size(), 2);
    EXPECT_EQ(value("A"), "7");
    EXPECT_EQ(value("a[0]"), "7");
    EXPECT_EQ(value("A[2]"), "5");
    EXPECT_TRUE(s_vars.Add("A[ 3 ]=x"));
    EXPECT_EQ(value("A[3]"), "x");
    EXPECT_TRUE(log.has("  new var$: A[2] <-- 5\n"));
    EXPECT_TRUE(log.has("      var$: A <-- 7\n"));
    // "A[" does not end with "]": it is just a name
    EXPECT_TRUE(s_vars.Add("A[=3"));
    EXPECT_EQ(value("A["), "3");
}

// Many variables: every one found under any spelling of its name, the list
// in order of first definition, a redefinition in place; and in time
// proportional to their number (one by one against every earlier name,
// 300,000 definitions took minutes).
TEST_F(VarListTest, ManyVariablesKeepTheirOrderAndAreFoundQuickly)
{
    VerboseLevel quiet(-1);
    const int n = 300000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        const std::string k = std::to_string(i);
        ASSERT_TRUE(s_vars.Add(CmdString(("Var" + k).c_str()), CmdString(k.c_str()), i % 3));
    }
    for (int i = 0; i < n; i += 2) ASSERT_TRUE(s_vars.Add(CmdString(("vAR" + std::to_string(i)).c_str()), -i, i % 3));
    for (int i = 0; i < n; i++) {
        const std::string k = std::to_string(i);
        const std::string ref = "VAR" + k + (i % 3 ? "[" + std::to_string(i % 3) + "]" : "");
        ASSERT_EQ(value(ref.c_str()), i % 2 ? k : std::to_string(-i)) << ref;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(s_vars.size(), n);
    for (int i = 0; i < n; i += 9973) {
        EXPECT_EQ(s_vars.at(i).index, i % 3);
        EXPECT_EQ(std::string(s_vars.at(i).name.c_str()), (i % 2 ? "Var" : "vAR") + std::to_string(i));
    }
    EXPECT_EQ(value("var1[0]"), "<none>");  // var1 is a member of index 1
    EXPECT_EQ(value("var6"), "-6");
    EXPECT_LT(seconds, 60.0);
    s_vars.Clear();
    EXPECT_EQ(value("var6"), "<none>");
    EXPECT_TRUE(s_vars.Add("var3=again"));
    EXPECT_EQ(s_vars.size(), 1);
}

TEST_F(VarListTest, BadAssignmentsStoreNothing)
{
    struct Bad {
        const char* text;
        const char* log;
    };
    const Bad cases[] = {
        {"A]=3", "** invalid variable expr\n"},
        {"[1]=3", "** invalid varaiable: no name\n"},
        {" [1] =3", "** invalid varaiable: no name\n"},
        {"=5", ""}, {"x", ""}, {"", ""}, {"xy", ""},
    };
    for (const Bad& c : cases) {
        LogCapture log;
        EXPECT_FALSE(s_vars.Add(c.text)) << c.text;
        EXPECT_EQ(log.text(), c.log) << c.text;
    }
    EXPECT_EQ(s_vars.size(), 0);
    // any text before "=" is accepted as a name here
    EXPECT_TRUE(s_vars.Add("a b=1"));
    EXPECT_EQ(value("a b"), "1");
}

TEST_F(VarListTest, NumbersAreStoredFormatted)
{
    VerboseLevel quiet(-1);
    s_vars.Add("i", 42, 0);
    s_vars.Add("l", 5000000000L, 0);
    s_vars.Add("r", 0.1, 0);
    s_vars.Add("t", 1.0 / 3.0, 0);
    s_vars.Add("big", 1e20, 0);
    s_vars.Add("s", CmdString("  kept as is "), 4);
    EXPECT_EQ(value("i"), "42");
    EXPECT_EQ(value("l"), "5000000000");
    EXPECT_EQ(value("r"), "0.1");
    EXPECT_EQ(value("t"), "0.333333333333");
    EXPECT_EQ(value("big"), "1e+20");
    EXPECT_EQ(value("s[4]"), "  kept as is ");
    int iv = 0;
    double rv = 0;
    EXPECT_TRUE(s_vars.at(0).toInt(&iv));
    EXPECT_EQ(iv, 42);
    EXPECT_TRUE(s_vars.at(2).toReal(&rv));
    EXPECT_DOUBLE_EQ(rv, 0.1);
}

TEST_F(VarListTest, LookupMisses)
{
    s_vars.Add("v", 1, 0);
    struct Miss {
        const char* text;
        const char* log;
    };
    const Miss cases[] = {
        {"nope", "** no variable nope found\n"},
        {"nope[0]", "** no variable nope found\n"},
        {"v[3]", "** no variable v[3] found\n"},
        {"v[-1]", "** no variable v found\n"},
    };
    for (const Miss& c : cases) {
        LogCapture log;
        CmdString out("unchanged");
        EXPECT_FALSE(s_vars.IsVar(c.text));
        EXPECT_EQ(log.text(), "") << "IsVar prints nothing";
        EXPECT_FALSE(s_vars.GetValue(c.text, &out));
        EXPECT_EQ(std::string(out.c_str()), "unchanged");
        EXPECT_EQ(log.text(), c.log) << c.text;
    }
}

TEST_F(VarListTest, ReportFollowsTheVerboseLevelAndFlag)
{
    {
        VerboseLevel quiet(-1);
        LogCapture log;
        s_vars.Add("q=1");
        EXPECT_EQ(log.text(), "");
    }
    {
        LogCapture log;
        s_vars.AddVerbose("scmdline", "tavir run.inp", 0, false);
        s_vars.Add("n", 2, 3);
        EXPECT_EQ(log.text(), "  new var$: n[3] <-- 2\n");
    }
    s_vars.Clear();
    EXPECT_EQ(s_vars.size(), 0);
}

TEST_F(VarListTest, CompoundUpdateWorksOnTheElement)
{
    VerboseLevel quiet(-1);
    s_vars.Add("A=10");
    s_vars.Add("A[2]=5");
    s_vars.Add("t=text");
    EXPECT_TRUE(s_vars.ApplyOperator("A[2]", '+', 3));
    EXPECT_EQ(value("A[2]"), "8");
    EXPECT_EQ(value("A"), "10");
    EXPECT_TRUE(s_vars.ApplyOperator("a", '%', 4));
    EXPECT_EQ(value("A"), "2");
    EXPECT_TRUE(s_vars.ApplyOperator("A[2]", '/', 16));
    EXPECT_EQ(value("A[2]"), "0.5");
    EXPECT_FALSE(s_vars.ApplyOperator("t", '-', 1));   // a text is no number
    EXPECT_EQ(value("t"), "text");
    EXPECT_FALSE(s_vars.ApplyOperator("A[5]", '+', 1));
    EXPECT_FALSE(s_vars.ApplyOperator("A", '^', 1));
    EXPECT_EQ(s_vars.size(), 3);
}

TEST_F(VarListTest, InteractiveAnswersAreClippedToTheBounds)
{
    VerboseLevel quiet(-1);
    // answers: 20, -3, empty, 7.5, a word, a long line, then end of input
    const std::string longline(5000, 'a');
    ASSERT_TRUE(FeedStdin("20\n-3\n\n7.5\nwide\n" + longline + "\n42\n 7 \r\n"));
    const Case cases[] = {
        {"g=gettext(5,1,10)", "10"},
        {"g=gettext(5,1,10)", "1"},
        {"g=gettext(5,1,10)", "5"},
        {"g=GETTEXT(5, 1, 10)", "7.5"},
        {"g=gettext(5,,10)", "10"},   // no number: the given bound stands in
        {"g=gettext()", nullptr},     // the long line, cut
        {"g=gettext(,3)", "42"},
        {"g=gettext(x)", " 7 \r"},    // verbatim, no trimming or arithmetic
        {"g=gettext(5,1,10)", "5"},   // input has ended: the default
        {"g=gettext()", ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(s_vars.Add(c.assignment)) << c.assignment;
        if (c.value)
            EXPECT_EQ(value("g"), c.value) << c.assignment;
        else
            EXPECT_EQ(value("g"), std::string(4095, 'a')) << c.assignment;
    }
}

TEST_F(VarListTest, ReadInputLineReportsTheEndOfInput)
{
    ASSERT_TRUE(FeedStdin("one\n\nlast"));
    CmdString line;
    EXPECT_TRUE(CmdStringVarList::ReadInputLine(&line, true));
    EXPECT_EQ(std::string(line.c_str()), "one");
    EXPECT_TRUE(CmdStringVarList::ReadInputLine(&line, true));
    EXPECT_EQ(std::string(line.c_str()), "");
    EXPECT_TRUE(CmdStringVarList::ReadInputLine(&line, false));   // a last line without newline
    EXPECT_EQ(std::string(line.c_str()), "last");
    EXPECT_FALSE(CmdStringVarList::ReadInputLine(&line, true));
    EXPECT_EQ(std::string(line.c_str()), "");
}

}  // namespace
