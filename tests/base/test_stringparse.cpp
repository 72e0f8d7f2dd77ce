// CmdString parsing: numbers, groups and ranges, words and pieces, quotes,
// brackets and comments, substrings, replacement and the in-text functions.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "base/mdnumtext.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/testutil.h"
#include "numeric/mdxyzcoord.h"

namespace {

using tavirtest::captureLog;

// Turns the pieces into standard strings, so a whole list can be compared with a Words literal in
// one check.
std::vector<std::string> plain(const std::vector<CmdString>& v)
{
    std::vector<std::string> r;
    for (const CmdString& s : v) r.push_back(s.c_str());
    return r;
}

using Words = std::vector<std::string>;

} // namespace

// ----------------------------------------------------------------- numbers

TEST(StringNumbers, LeadingNumberRule)
{
    int i = -1;
    // Blank or empty text is the one case here that returns false, and the target stays as it was.
    EXPECT_FALSE(CmdString("").toInt(&i));
    EXPECT_FALSE(CmdString(" \t\n").toInt(&i));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(CmdString(" 42x").toInt(&i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(CmdString("abc").toInt(&i));  // no number: true, target kept
    EXPECT_EQ(i, 42);
    // Reading stops at the first character that cannot belong to an integer, so 12.7 gives 12 and
    // is not rounded.
    EXPECT_TRUE(CmdString("12.7").toInt(&i));
    EXPECT_EQ(i, 12);

    double d = 9;
    EXPECT_FALSE(CmdString(" ").toReal(&d));
    EXPECT_TRUE(CmdString("2.5e3abc").toReal(&d));
    EXPECT_DOUBLE_EQ(d, 2500.0);
    EXPECT_TRUE(CmdString("-0.125").toDouble(&d));
    EXPECT_DOUBLE_EQ(d, -0.125);
    long l = 0;
    // The value does not fit in 32 bits, so this check relies on a 64-bit long.
    EXPECT_TRUE(CmdString("123456789012").toLong(&l));
    EXPECT_EQ(l, 123456789012L);
}

// The one form of numbers in the program's text files, for every reader:
// a field is wholly a decimal number (blanks around it allowed), else it is
// refused whole, never read in part.
TEST(NumberText, FieldsAreWholeDecimalNumbers)
{
    const struct {
        const char* field;
        tnumread_ real, integer;
        double value;
    } cases[] = {
        {"12", NUM_OK, NUM_OK, 12},           {" -0.47 ", NUM_OK, NUM_BAD, -0.47},
        {".5", NUM_OK, NUM_BAD, 0.5},         {"5.", NUM_OK, NUM_BAD, 5},
        {"1.0E-02", NUM_OK, NUM_BAD, 0.01},   {"+3", NUM_OK, NUM_OK, 3},
        {"", NUM_EMPTY, NUM_EMPTY, 0},        {" \t", NUM_EMPTY, NUM_EMPTY, 0},
        {"0x10", NUM_BAD, NUM_BAD, 0},        {"1.2.3", NUM_BAD, NUM_BAD, 0},
        {"abc", NUM_BAD, NUM_BAD, 0},         {"nan", NUM_BAD, NUM_BAD, 0},
        {"inf", NUM_BAD, NUM_BAD, 0},         {"1e400", NUM_BAD, NUM_BAD, 0},
        {"1.5abc", NUM_BAD, NUM_BAD, 0},      {"0  -7", NUM_BAD, NUM_BAD, 0},
        {"-", NUM_BAD, NUM_BAD, 0},           {"e5", NUM_BAD, NUM_BAD, 0},
        {"4294967298", NUM_OK, NUM_BAD, 4294967298.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.field + "\"");
        // Neither target starts with a value from the table, so the checks below prove both that
        // an accepted field is written and that a refused or empty one leaves its target alone.
        double d = -99;
        int i = -99;
        EXPECT_EQ(ReadRealField(c.field, &d), c.real);
        // The integer reader is the stricter one: it refuses "5." and "1.0E-02", which are good
        // reals, and 4294967298, which is beyond an int and would come out as 2 if it were cut to
        // 32 bits.
        EXPECT_EQ(ReadIntField(c.field, &i), c.integer);
        EXPECT_EQ(d, c.real == NUM_OK ? c.value : -99);
        EXPECT_EQ(i, c.integer == NUM_OK ? (int)c.value : -99);
    }
}

TEST(StringNumbers, GroupsOfThree)
{
    // Commas, blanks and tabs separate in any mixture and number, quotes and brackets are dropped
    // even when the closing one is absent, and "--" is deleted, so "1 --2 3" gives 2 and not -2.
    const char* good[] = {"1,2,3", "(1, 2, 3)", "1\t2 3", "\"1 2 3\"", "1 --2 3", "  1 ,, 2 , 3 ",
                          "(1 2 3"};
    for (const char* t : good) {
        double a = 0, b = 0, c = 0;
        EXPECT_TRUE(CmdString(t).toReal3(&a, &b, &c)) << t;
        EXPECT_EQ(a, 1.0) << t;
        EXPECT_EQ(b, 2.0) << t;
        EXPECT_EQ(c, 3.0) << t;
        CmdXYZCoord v;
        EXPECT_TRUE(CmdString(t).toReal3(&v)) << t;
        EXPECT_EQ(v.x, 1.0) << t;
        EXPECT_EQ(v.y, 2.0) << t;
        EXPECT_EQ(v.z, 3.0) << t;
    }
    const char* bad[] = {"1 2", "1 2 3 4", "", "()"};
    for (const char* t : bad) {
        double a = 7, b = 7, c = 7;
        EXPECT_FALSE(CmdString(t).toReal3(&a, &b, &c)) << t;
        // The words are counted before anything is stored: with too few or too many, all three
        // targets keep their 7.
        EXPECT_EQ(a + b + c, 21.0) << t;
    }
    // a word without a number keeps its target and still counts
    double a = 7, b = 7, c = 7;
    EXPECT_TRUE(CmdString("1 x 3").toReal3(&a, &b, &c));
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 7.0);
    EXPECT_EQ(c, 3.0);
    // a single minus survives; only "--" is deleted
    EXPECT_TRUE(CmdString("-1, -2.5, 3e2").toReal3(&a, &b, &c));
    EXPECT_EQ(a, -1.0);
    EXPECT_EQ(b, -2.5);
    EXPECT_EQ(c, 300.0);
}

TEST(StringNumbers, OtherGroupSizes)
{
    double v[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(CmdString("1 2").toReal2(v, v + 1));
    EXPECT_TRUE(CmdString("1 2 3 4").toReal4(v, v + 1, v + 2, v + 3));
    // One word short of four, so the call fails even though all three words are numbers.
    EXPECT_FALSE(CmdString("1 2 3").toReal4(v, v + 1, v + 2, v + 3));
    EXPECT_TRUE(CmdString("1,2,3,4,5").toReal5(v, v + 1, v + 2, v + 3, v + 4));
    // Given in falling order, so the checks on the first and last target cannot pass on values
    // left by the calls above.
    EXPECT_TRUE(CmdString("(6 5 4 3 2 1)").toReal6(v, v + 1, v + 2, v + 3, v + 4, v + 5));
    EXPECT_EQ(v[0], 6.0);
    EXPECT_EQ(v[5], 1.0);
    int i[3] = {0, 0, 0};
    EXPECT_TRUE(CmdString("4,5").toInt2(i, i + 1));
    EXPECT_TRUE(CmdString("7 8 9.9").toInt3(i, i + 1, i + 2));
    EXPECT_EQ(i[0], 7);
    EXPECT_EQ(i[2], 9);
    EXPECT_FALSE(CmdString("7 8").toInt3(i, i + 1, i + 2));
}

TEST(StringNumbers, FixedWidthFields)
{
    int v[3] = {-1, -1, -1};
    // Three fields of width 8 need 24 characters and there are 20, so the call fails before it
    // reads the first field.
    EXPECT_FALSE(CmdString(std::string(20, '1').c_str()).toInts(v, 8, 3));
    EXPECT_EQ(v[0], -1);
    // The fields are cut by position, 8 characters each. Letters without a number do not make the
    // call fail; they leave their target as it was.
    EXPECT_TRUE(CmdString("       1      22     abc").toInts(v, 8, 3));
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 22);
    EXPECT_EQ(v[2], -1);  // no number: kept
    int w[3] = {-1, -1, -1};
    // A blank field does fail, unlike one with letters, and the fields before it have already been
    // stored: the 5 stays in w[0].
    EXPECT_FALSE(CmdString("       5                ").toInts(w, 8, 3));  // blank field
    EXPECT_EQ(w[0], 5);
    EXPECT_EQ(w[1], -1);
    // No fields need no characters, so even empty text is enough.
    EXPECT_TRUE(CmdString("").toInts(w, 8, 0));
    long L[2] = {0, 0};
    EXPECT_TRUE(CmdString("123456789012    -7").toLongs(L, 12, 2) == false);  // 18 < 24
    EXPECT_TRUE(CmdString("123456789012          -7").toLongs(L, 12, 2));
    EXPECT_EQ(L[0], 123456789012L);
    EXPECT_EQ(L[1], -7L);
}

TEST(StringNumbers, IntegerRanges)
{
    struct { const char* t; bool ok; int lo, hi; } cases[] = {
        {"<5", true, INT_MIN, 4},
        {">5", true, 6, INT_MAX},
        {"<=5", true, INT_MIN, 5},
        {">= 5", true, 5, INT_MAX},
        {"=7", true, 7, 7},
        {" 3 : 7 ", true, 3, 7},
        {"-3:-1", true, -3, -1},
        {"5:2", true, 5, 2},         // no order check
        {"9", true, 9, 9},
        {":7", true, 111, 111},      // ":" at 0: one value, no number, min kept, max := min
        {"", false, 111, 222},
        {"<=", false, INT_MIN, 222},  // values written before the failure stay
        {"3:", false, 3, 222},
        {"<x", true, INT_MIN, 221},  // no number: old max still lowered
        {">x", true, 112, INT_MAX},
    };
    for (auto& c : cases) {
        // The two starting values are recognisable, so the results show which bound was written.
        // For "<x" the old 222 is lowered to 221, for ">x" the old 111 is raised to 112. For whole
        // numbers an exclusive bound is turned into an inclusive one by a step of 1: "<5" gives a
        // maximum of 4, ">5" a minimum of 6.
        int lo = 111, hi = 222;
        EXPECT_EQ(CmdString(c.t).toRangeInt(&lo, &hi), c.ok) << '"' << c.t << '"';
        EXPECT_EQ(lo, c.lo) << '"' << c.t << '"';
        EXPECT_EQ(hi, c.hi) << '"' << c.t << '"';
    }
}

TEST(StringNumbers, RealRanges)
{
    struct { const char* t; bool ok; double lo, hi; } cases[] = {
        {"<2.5", true, -DBL_MAX, 2.5},  // "<" reads like "<="
        {"<=2.5", true, -DBL_MAX, 2.5},
        {">1", true, 1, DBL_MAX},
        {"=0.5", true, 0.5, 0.5},
        {"1.5:2", true, 1.5, 2},
        {"x", true, 11, 11},
        {"", false, 11, 22},
    };
    // Reals have no next value to step to, so "<" and ">" store the number as it stands. The open
    // lower side is -DBL_MAX, as DBL_MIN is the smallest positive normal number. For "x" the
    // minimum is kept and copied to the maximum, which gives 11 and 11.
    for (auto& c : cases) {
        double lo = 11, hi = 22;
        EXPECT_EQ(CmdString(c.t).toRangeReal(&lo, &hi), c.ok) << '"' << c.t << '"';
        EXPECT_EQ(lo, c.lo) << '"' << c.t << '"';
        EXPECT_EQ(hi, c.hi) << '"' << c.t << '"';
    }
}

// ------------------------------------------------------------------- words

TEST(StringWords, RemoveFirstWord)
{
    struct { const char* t; const char* word; const char* rest; } cases[] = {
        {"  ab  cd", "ab", " cd"},
        {"\"a b\" c", "a b", "c"},
        {"\"a b\"", "a b", ""},
        {"\"\" x", "x", ""},
        {"\"a b", "\"a", "b"},          // no closing quote: an ordinary character
        {"   ", "", ""},
        {"", "", ""},
        {"a\tb", "a", "b"},
        {"\"a\\\"b\" c", "a\\\"b", "c"},  // escaped quote inside, backslash kept
        {"x\"a b\"y z", "x\"a b\"y", "z"},
        {"\"\"", "", ""},
    };
    for (auto& c : cases) {
        CmdString s(c.t);
        // The call takes the word out of s, so the rest is checked on s itself. One separating
        // character goes with the word: "  ab  cd" leaves " cd" with a blank in front. Empty
        // quotes before another word are skipped, so the first word of "\"\" x" is x.
        CmdString w = s.removefirstword();
        EXPECT_STREQ(w.c_str(), c.word) << c.t;
        EXPECT_STREQ(s.c_str(), c.rest) << c.t;
    }
}

TEST(StringWords, SplitIntoArgs)
{
    struct { const char* t; Words want; } cases[] = {
        {"  a\tb  ", {"a", "b"}},
        {"", {}},
        {" \t ", {}},
        {"a \"\"", {"a", ""}},
        {"\"\" a", {"a"}},
        {"set  a \"x y\"", {"set", "a", "x y"}},
    };
    for (auto& c : cases) {
        // The old entry must be gone afterwards: this form replaces the contents of the list.
        std::vector<CmdString> v{"stale"};
        CmdString s(c.t);
        s.splitIntoArgs(&v);
        EXPECT_EQ(plain(v), c.want) << c.t;
        // Splitting works without using up the text, unlike removefirstword.
        EXPECT_STREQ(s.c_str(), c.t);
    }
}

TEST(StringWords, SplitAtSeparator)
{
    struct { const char* t; const char* sep; Words want; } cases[] = {
        {"a , b,c", ",", {"a ", "b", "c"}},
        {",a", ",", {"", "a"}},
        {"a,", ",", {"a"}},
        {"1x2X3", "x", {"1", "2", "3"}},
        {"\"1x2\"x3", "x", {"\"1x2\"", "3"}},
        {"x1", "x", {"", "1"}},
        {"\"a,b", ",", {"\"a,b"}},      // unclosed quote stops the scan
        {"a AND b", "and", {"a ", "b"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
    };
    // Separators are found without regard to case but not inside quotes, and the quotes stay in
    // the piece. A separator at the front gives an empty first piece, one at the end adds nothing.
    // Blanks after a separator are dropped and those before it are kept, so "a , b,c" begins with
    // "a ".
    for (auto& c : cases) {
        std::vector<CmdString> v{"stale"};
        CmdString(c.t).splitIntoArgs(&v, c.sep, true);
        EXPECT_EQ(plain(v), c.want) << c.t << " at " << c.sep;
    }
    std::vector<CmdString> v{"kept"};
    CmdString("p;q").splitIntoArgs(&v, ";", false);
    // With false as the last argument the pieces are added behind the entries already there.
    EXPECT_EQ(plain(v), (Words{"kept", "p", "q"}));
}

TEST(StringWords, SplitWithBracket)
{
    struct { const char* t; Words seps; Words want; } cases[] = {
        {"(a+b)+c", {"+"}, {"(a+b)", "+", "c"}},
        {"+a", {"+"}, {"+", "a"}},
        {"a+", {"+"}, {"a", "+"}},
        {"", {""}, {""}},
        {" a + b ", {""}, {" a + b "}},
        {" a + b ", {}, {" a + b "}},
        {"a + b", {"+"}, {"a", "+", "b"}},
        {"2*-3", {"*", "-"}, {"2", "*", "-3"}},
        {"a-(b-c)-d", {"-"}, {"a", "-", "(b-c)", "-", "d"}},
        {"a<=b", {"<=", "<"}, {"a", "<=", "b"}},
        {"a<=b", {"<", "<="}, {"a", "<", "=b"}},  // equal positions: list order wins
        {"f(x,y),z", {","}, {"f(x,y)", ",", "z"}},
    };
    // The separators come out as pieces of their own, and those inside brackets do not split. One
    // that directly follows another belongs to the next piece: in "2*-3" the "-" is the sign of 3.
    // Blanks around pieces are trimmed, but a text that is not split keeps its own.
    for (auto& c : cases) {
        std::vector<CmdString> seps;
        for (const std::string& sp : c.seps) seps.push_back(sp.c_str());
        std::vector<CmdString> v{"stale"};
        CmdString s(c.t);
        // A single separator goes through the form that takes one string, any other number,
        // including none, through the form that takes a list, so the table covers both.
        if (seps.size() == 1) s.splitWithBracket(&v, seps[0]);
        else s.splitWithBracket(&v, &seps);
        EXPECT_EQ(plain(v), c.want) << c.t;
    }
}

// ------------------------------------------------ quotes, brackets, comments

TEST(StringBrackets, PairedBracket)
{
    struct { const char* t; int want; } cases[] = {
        {"(a(b)c)d", 6}, {"(a\")\"b)", 6}, {"(a'b)'c)", 7}, {"(ab", -1},
        {"(a\"", -1},   {"(a'", -1},      {"()", 1},       {"(a\"\\\")\"b)", 8},
    };
    // Nested brackets are counted and those inside single or double quotes are ignored: in
    // (a(b)c)d the partner of the first is at 6, not at 4. A quote that does not close hides the
    // rest, so no partner is found.
    for (auto& c : cases) EXPECT_EQ(CmdString(c.t).seektopairedbracket(0), c.want) << c.t;

    int r = 0;
    // The position given must hold the opening bracket itself. Here it is an x, and the call logs
    // that and does not search on to the bracket at 1.
    std::string log = captureLog([&] { r = CmdString("x(a)").seektopairedbracket(0); });
    EXPECT_EQ(r, -1);
    EXPECT_NE(log.find("** bracket '(' is not found at position 0 in string \"x(a)\"\n"),
              std::string::npos)
        << log;
    log = captureLog([&] { r = CmdString("(a)").seektopairedbracket(3); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(log, "");  // past the end: silent
}

TEST(StringBrackets, QuotesAndBracketsAroundText)
{
    struct { const char* t; const char* quote; const char* bracket; } cases[] = {
        {"\"\"a\"\"", "a", "\"\"a\"\""},
        {"\"a\" b", "\"a\" b", "\"a\" b"},
        {"\"a\" \"b\"", "a\" \"b", "\"a\" \"b\""},
        {"\"", "\"", "\""},
        {"((a+b))", "((a+b))", "a+b"},
        {"(a)+(b)", "(a)+(b)", "(a)+(b)"},
        {" ( x ) ", " ( x ) ", "x"},
        {"()", "()", ""},
    };
    // tackoffquote removes one pair, and only looks at the first and last character: "a" "b" loses
    // its outer quotes although they belong to different words. tackoffbracket removes every
    // enclosing pair with the blanks around it, but checks that the first bracket pairs with the
    // last, so (a)+(b) stays whole.
    for (auto& c : cases) {
        CmdString q(c.t), b(c.t);
        EXPECT_STREQ(q.tackoffquote().c_str(), c.quote) << c.t;
        EXPECT_STREQ(b.tackoffbracket().c_str(), c.bracket) << c.t;
    }
    CmdString s("x\"ab\"c'd'");
    // The result is the position after the closing quote: the quotes stand at 1 and 4, so 5.
    EXPECT_EQ(s.seekovernextquotd(1), 5);
    EXPECT_EQ(s.seekovernextquotd(5), -1);
    EXPECT_EQ(s.seekovernextquotd(20), -1);
    // The closing quote is the last character, so the result 9 equals the length; a caller must
    // check it before reading a character there.
    EXPECT_EQ(s.seekovernextquots(6), 9);
    EXPECT_EQ(CmdString("\"a\\\"b\"").seekovernextquotd(0), 6);
}

TEST(StringComments, RemoveAndTruncate)
{
    struct { const char* t; const char* want; } rc[] = {
        {"a ! b", "a "},
        {"\"a!b\" ! c", "\"a!b\" "},
        {"\"a!b ! c", "\"a!b ! c"},  // unclosed quote: nothing cut
        {"abc", "abc"},
        {"!x", ""},
    };
    // The mark and all that follows are cut, and the blank before the mark stays. A mark inside
    // quotes does not count.
    for (auto& c : rc) {
        CmdString s(c.t);
        EXPECT_STREQ(s.RemoveComments('!').c_str(), c.want) << c.t;
    }

    struct { const char* t; const char* text; const char* result; } tb[] = {
        {"abc! xyz", "abc", "xyz"},
        {"abc!x", "abc", ""},
        {"abc! x", "abc", "x"},
        {"abc", "abc", ""},
        {"", "", ""},
    };
    // The string keeps what stands before the mark, and the rest is returned without the mark and
    // the one character after it: "abc! xyz" gives "xyz", and "abc!x" gives an empty text.
    for (auto& c : tb) {
        CmdString s(c.t);
        CmdString r = s.truncateBefore('!');
        EXPECT_STREQ(s.c_str(), c.text) << c.t;
        EXPECT_STREQ(r.c_str(), c.result) << c.t;
    }
    CmdString s("BOND ab # one ! two");
    // With two marks the one that comes first in the text decides, not the one named first: "#"
    // cuts here and the "!" stays in the returned comment.
    CmdString r = s.truncateBefore('!', '#');
    EXPECT_STREQ(s.c_str(), "BOND ab ");
    EXPECT_STREQ(r.c_str(), "one ! two");
}

// ----------------------------------------------------------------- pieces

TEST(StringPieces, SubstringsAndPaths)
{
    CmdString s("abcd");
    // A count beyond the end is cut to what is there, while a start at or past the end gives an
    // empty text.
    EXPECT_STREQ(s.mid(2, 10).c_str(), "cd");
    EXPECT_STREQ(s.mid(5, 1).c_str(), "");
    EXPECT_STREQ(s.mid(4, 1).c_str(), "");
    EXPECT_STREQ(s.mid(1, 2).c_str(), "bc");
    EXPECT_STREQ(s.right(0).c_str(), "");
    EXPECT_STREQ(s.right(-1).c_str(), "");
    EXPECT_STREQ(s.right(2).c_str(), "cd");
    EXPECT_STREQ(s.last(9).c_str(), "abcd");
    EXPECT_STREQ(CmdString("ab").left(10).c_str(), "ab");
    EXPECT_STREQ(s.left(0).c_str(), "");
    EXPECT_STREQ(s.left(3).c_str(), "abc");

    CmdString p("a.b.c");
    EXPECT_STREQ(p.before('.').c_str(), "a");
    EXPECT_STREQ(p.after('.').c_str(), "b.c");
    EXPECT_STREQ(p.beforelast('.').c_str(), "a.b");
    EXPECT_STREQ(p.afterlast('.').c_str(), "c");
    // When the character is absent these functions return an empty text, not the whole one, so a
    // caller cannot tell "not found" from "nothing on that side".
    EXPECT_STREQ(p.before('/').c_str(), "");
    EXPECT_STREQ(p.afterlast('/').c_str(), "");

    struct { const char* t; const char* parent; } paths[] = {
        {"", ""}, {"a", ""}, {"/usr", ""}, {"a/b", ""}, {"ab/c", "ab"},
        {"/a/b/", "/a"}, {"/a/b", "/a"}, {"run/out/x.log", "run/out"},
    };
    // A slash at the end does not count as a level: "/a/b/" and "/a/b" both have the parent "/a".
    for (auto& c : paths) EXPECT_STREQ(CmdString(c.t).GetParentPath().c_str(), c.parent) << c.t;
}

TEST(StringPieces, InsertRemoveReplace)
{
    CmdString s("abc");
    EXPECT_STREQ(s.insert(1, "XY").c_str(), "aXYbc");
    s = "abc";
    EXPECT_STREQ(s.insert(3, "XY").c_str(), "abcXY");
    s = "abc";
    // A position beyond the end appends instead of failing.
    EXPECT_STREQ(s.insert(9, "XY").c_str(), "abcXY");
    s = "abc";
    // The inserted text is the string being changed, so it must be read in full before the
    // characters are moved.
    EXPECT_STREQ(s.insert(0, s).c_str(), "abcabc");

    s = "abcd";
    EXPECT_TRUE(s.remove(1, 10));
    EXPECT_STREQ(s.c_str(), "a");
    s = "abcd";
    // Position 4 equals the length and so names no character. The call returns false and leaves
    // the text alone, whereas too large a count, as above, is cut to the end and succeeds.
    EXPECT_FALSE(s.remove(4, 1));
    EXPECT_FALSE(s.remove(-1, 1));
    EXPECT_STREQ(s.c_str(), "abcd");
    EXPECT_TRUE(s.remove(1, 2));
    EXPECT_STREQ(s.c_str(), "ad");
    // Without a count exactly one character is removed.
    s.remove(0);
    EXPECT_STREQ(s.c_str(), "d");
    s.remove(5);
    s.remove(-1);
    EXPECT_STREQ(s.c_str(), "d");

    struct { const char* t; const char* from; const char* to; bool all; const char* want; } rp[] = {
        {"--5", "--", "+", true, "+5"},
        {"a---b", "--", "+", true, "a+-b"},
        {"a,b,c", ",", " ", false, "a b,c"},
        {"aaaa", "aa", "a", true, "a"},
        {"a    b   c", "  ", " ", true, "a b c"},
        {"1 ----2", "--", "", true, "1 2"},
        {"abc", "", "x", true, "abc"},
        {"xAx", "a", "b", true, "xAx"},   // exact comparison
        {"ab", "b", "bb", true, "abb"},   // a replacement holding its pattern ends, once through
    };
    // Replacing all goes on until the pattern is gone: "aaaa" becomes "aa" and then "a", and four
    // blanks become one. A replacement that contains its pattern would never come to an end that
    // way, so "ab" with "b" to "bb" stops at "abb".
    for (auto& c : rp) {
        CmdString r(c.t);
        EXPECT_STREQ(r.replace(c.from, c.to, c.all).c_str(), c.want) << c.t;
    }
    CmdString c("a,b,c");
    EXPECT_STREQ(c.replace(',', ';', true).c_str(), "a;b;c");
    c = "a,b,c";
    EXPECT_STREQ(c.replace(',', ';', false).c_str(), "a;b,c");
}

// ------------------------------------------------------- string functions

TEST(StringFunctions, LenLeftMid)
{
    struct { const char* t; bool ok; const char* want; } cases[] = {
        {"strlen(abc)", true, "3"},
        {"STRLEN( ab )", true, "4"},
        {"strlen()", true, "0"},
        // quotes that delimit the argument are not part of it
        {"strlen(\"a b\")", true, "3"},
        {"strlen( \"abc\" )", true, "3"},
        {"strlen(\"\")", true, "0"},
        {"strlen(a\"b)", true, "3"},
        {"strleft(hello,2)", true, "he"},
        {"strleft( \"hello\" , 3)", true, "hel"},
        {"strleft(hello,9)", true, "hello"},
        // a count is a whole number from 0: no other count is read as one
        {"strleft(hello,-1)", false, "strleft(hello,-1)"},
        {"strleft(hello,abc)", false, "strleft(hello,abc)"},
        {"strleft(hello,1.5)", false, "strleft(hello,1.5)"},
        {"strleft(hello,2x)", false, "strleft(hello,2x)"},
        {"strleft(hello, 2 )", true, "he"},
        {"strleft(hello,0)", true, ""},
        {"strleft(hello)", false, "strleft(hello)"},
        {"strleft(,2)", false, "strleft(,2)"},
        {"strleft(a,b,2)", true, "a,"},
        {"strmid(hello,1,3)", true, "ell"},
        {"strmid(hello,3)", false, "strmid(hello,3)"},
        {"strmid(hello,0,5)", true, "hello"},
        {"strmid(hello,9,2)", true, ""},
        {"strmid(hello,-1,2)", false, "strmid(hello,-1,2)"},
        {"strmid(hello,1,-2)", false, "strmid(hello,1,-2)"},
        // a comma inside quotes or brackets belongs to its argument
        {"strleft(\"a,b\",2)", true, "a,"},
        {"strmid(\"x,y,z\",1,3)", true, ",y,"},
        // two calls side by side are no one call
        {"strlen(a)+strlen(b)", true, "strlen(a)+strlen(b)"},
        {"strleft(ab,1)+strlen(b)", true, "strleft(ab,1)+strlen(b)"},
        // brackets that do not pair run to the final ")"
        {"strleft(a(b,2)", true, "a("},
        {"strmid(\"hello\",1,3)", true, "ell"},
        // strleft trims an unquoted text; a quoted one keeps its blanks
        {"strleft( ab ,9)", true, "ab"},
        {"strleft( hello , 3)", true, "hel"},
        {"strleft(\" ab \",9)", true, " ab "},
        {"strmid( ab ,0,9)", true, " ab "},
        {"strmid(hello)", false, "strmid(hello)"},
        {"strlen(abc", true, "strlen(abc"},
        {"x strlen(a)", true, "x strlen(a)"},
        {"(a)", true, "(a)"},
        {"", true, ""},
    };
    // False means that a call was recognised but its arguments were refused, and the text is then
    // unchanged. Text that is not one whole call returns true and is also unchanged, so true alone
    // does not prove that anything was computed. The count is taken after the last comma:
    // strleft(a,b,2) has the text "a,b".
    for (auto& c : cases) {
        CmdString s(c.t);
        EXPECT_EQ(s.DoStringFuncInteprating(), c.ok) << c.t;
        EXPECT_STREQ(s.c_str(), c.want) << c.t;
    }
}

// strlen and strmid see the same text in an argument: strlen(A) is the
// length of strmid(A,0,n) for an n beyond it; strleft sees it too, without
// the blanks around an unquoted text.
TEST(StringFunctions, LengthAgreesWithLeftAndMid)
{
    for (const char* a : {"abc", " ab ", "\"abc\"", " \"a b\" ", "\"\"", "a\"b", "\"a,b\""}) {
        CmdString len(("strlen(" + std::string(a) + ")").c_str());
        CmdString left(("strleft(" + std::string(a) + ",99)").c_str());
        CmdString mid(("strmid(" + std::string(a) + ",0,99)").c_str());
        // A refused call leaves its own text in the string, and the comparisons below would then
        // be made on that; hence the stop here.
        ASSERT_TRUE(len.DoStringFuncInteprating() && left.DoStringFuncInteprating() && mid.DoStringFuncInteprating())
            << a;
        EXPECT_EQ(std::string(len.c_str()), std::to_string(mid.len())) << a;
        CmdString trimmed = mid;
        // Only unquoted text loses its outer blanks in strleft, so the expected value is trimmed
        // just for arguments without a quote: " ab " becomes "ab".
        if (std::string(a).find('"') == std::string::npos) trimmed.trim();
        EXPECT_EQ(std::string(left.c_str()), std::string(trimmed.c_str())) << a;
    }
}

// A call that lacks an argument, or a count the reader refuses, says why,
// naming the argument; a count reader of the caller's computes the count.
TEST(StringFunctions, RefusalsSayWhyAndACountReaderComputes)
{
    const struct {
        const char* t;
        const char* why;
    } cases[] = {
        {"strleft(hello)", "strleft takes a text and a count: strleft(text,n)"},
        {"strmid(hello,2)", "strmid takes a text, a start and a count: strmid(text,start,n), counted from 0"},
        {"strleft(hello,-1)", "the count of strleft, -1, is no whole number from 0 to 2147483647"},
        {"strmid(hello,x,1)", "the start of strmid, x, is no whole number from 0 to 2147483647"},
        {"strmid(hello,1,9999999999)", "the count of strmid, 9999999999, is no whole number from 0 to 2147483647"},
    };
    for (const auto& c : cases) {
        CmdString s(c.t), why;
        // A null reader selects the built-in reading of counts, and the second argument receives
        // the reason. 9999999999 is refused as larger than an int, not cut down to one.
        EXPECT_FALSE(s.DoStringFuncInteprating(nullptr, &why)) << c.t;
        EXPECT_STREQ(s.c_str(), c.t);
        EXPECT_STREQ(why.c_str(), c.why) << c.t;
    }
    // a reader that takes "two" as 2
    auto two = [](const CmdString& arg, const char*, int* n, CmdString*) {
        // The argument arrives with the blanks around it, here " two ", and is const, so a copy is
        // trimmed before the comparison.
        CmdString t = arg;
        t.trim();
        if (!t.isSameNoCase("two")) return false;
        *n = 2;
        return true;
    };
    CmdString s("strmid(hello, two ,two)");
    EXPECT_TRUE(s.DoStringFuncInteprating(two));
    // The reader serves both start and count: from position 2 of "hello", two characters are "ll".
    // The built-in reading would refuse the word.
    EXPECT_STREQ(s.c_str(), "ll");
}
