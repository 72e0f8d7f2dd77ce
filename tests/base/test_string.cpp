// CmdString: storage and growth, number printing, comparisons, searches,
// edits, wildcard matching and the binary string record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/testutil.h"

namespace {

using tavirtest::captureLog;

// Flushes what is still buffered, then reads from the first byte to the end of the file, so a test
// can compare everything written. The position is left at the end: a caller that goes on to load
// from the file must rewind first, and it still has to close the file.
std::vector<unsigned char> fileBytes(FILE* fp)
{
    fflush(fp);
    rewind(fp);
    std::vector<unsigned char> b;
    // An int and not a char, so that EOF stays distinct from a data byte of 0xff.
    int c;
    while ((c = fgetc(fp)) != EOF) b.push_back((unsigned char)c);
    return b;
}

// Hands back a temporary file already rewound, so the caller reads from the first byte. The result
// is null when tmpfile fails, which is why the tests assert on it before use; the caller closes
// it, and closing deletes it.
FILE* fileWith(const std::vector<unsigned char>& bytes)
{
    FILE* fp = tmpfile();
    if (fp) {
        fwrite(bytes.data(), 1, bytes.size(), fp);
        rewind(fp);
    }
    return fp;
}

} // namespace

// ----------------------------------------------------------------- storage

TEST(StringStorage, FreshStringIsEmptyWithTwelveByteBuffer)
{
    CmdString s;
    EXPECT_EQ(s.len(), 0);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.isNotEmpty());
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.capacity(), 12u);

    s.Set("abcdefghijk");   // 11 characters fit with their NUL
    EXPECT_EQ(s.capacity(), 12u);
    s.Set("abcdefghijkl");  // 12 need the next multiple of 4 above 12
    EXPECT_EQ(s.capacity(), 16u);
    EXPECT_STREQ(s.c_str(), "abcdefghijkl");

    s.clear();  // the buffer is kept
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.capacity(), 16u);
    s.clearandreleasebuffer();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.capacity(), 12u);
}

TEST(StringStorage, GrowthRoundsToNextMultipleOfFourAndKeepsText)
{
    // The expected capacity is the first multiple of 4 above n, but at least 12, so the NUL always
    // has room: 11 characters fit in 12 bytes, 12 need 16, 15 still fit in 16, and 16 need 20.
    struct { unsigned long n, cap; } cases[] = {
        {5, 12}, {11, 12}, {12, 16}, {13, 16}, {15, 16}, {16, 20}, {100, 104},
    };
    for (auto& c : cases) {
        CmdString s("abc");
        s.AllocateBuf(c.n);
        EXPECT_EQ(s.capacity(), c.cap) << "n=" << c.n;
        EXPECT_STREQ(s.c_str(), "abc");
    }
    // built one character at a time: the buffer follows the text by 4s
    CmdString t;
    for (int i = 1; i <= 30; ++i) {
        t.Append('x');
        // The integer division rounds down before the 4 is added: length 15 gives 3 * 4 + 4 = 16,
        // length 16 gives 20. Below 12 the rule would give less than the starting buffer (8 for
        // length 5), hence the separate case.
        unsigned long want = i < 12 ? 12 : (unsigned long)(i / 4) * 4 + 4;
        EXPECT_EQ(t.capacity(), want) << "length " << i;
        EXPECT_GT(t.capacity(), (unsigned long)t.len());
    }
    // the buffer never shrinks
    t.Set("a");
    // 32 is what length 30 had reached: 30 / 4 = 7, and 7 * 4 + 4 = 32.
    EXPECT_EQ(t.capacity(), 32u);
}

TEST(StringStorage, CopiesAreDeepAndSelfReferenceIsSafe)
{
    CmdString a("hello");
    CmdString b(a);
    // If the copy shared its buffer with a, this would change a as well.
    b.Append(" world");
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(b.c_str(), "hello world");
    a = a;
    EXPECT_STREQ(a.c_str(), "hello");
    // Source and target are one buffer, and the first appended character lands on the NUL that
    // ends the source. A copy that ran until it met that NUL would not stop, so the length has to
    // be settled beforehand.
    a.Append(a);
    EXPECT_STREQ(a.c_str(), "hellohello");
    // The pointer leads into the string's own buffer, at the second "hello". Emptying or releasing
    // the buffer before the text is read would lose it.
    a.Set(a.c_str() + 5);
    EXPECT_STREQ(a.c_str(), "hello");
    CmdString n(nullptr);
    EXPECT_TRUE(n.isEmpty());
}

TEST(StringStorage, SetForms)
{
    CmdString s("old");
    // A null pointer empties the string; it does not leave "old" in place.
    EXPECT_STREQ(s.Set((const char*)nullptr).c_str(), "");
    // With a count, 0 or less gives empty text, and a count beyond the end stops at the end: 10
    // characters of "abc" are "abc".
    EXPECT_STREQ(s.Set("abc", 0).c_str(), "");
    EXPECT_STREQ(s.Set("abc", -2).c_str(), "");
    EXPECT_STREQ(s.Set("abc", 10).c_str(), "abc");
    EXPECT_STREQ(s.Set("abcdef", 2).c_str(), "ab");
    EXPECT_STREQ(s.Set('x').c_str(), "x");
    // A NUL character gives an empty string, not a string of length 1.
    EXPECT_STREQ(s.Set('\0').c_str(), "");
    s = 'q';
    EXPECT_STREQ(s.c_str(), "q");
    // The argument's type picks the meaning: a char is stored as that character, while a long or
    // an int is written out in decimal.
    EXPECT_STREQ(s.Set(-3L).c_str(), "-3");
    EXPECT_STREQ(s.Set(42).c_str(), "42");
}

TEST(StringStorage, NumbersPrintWithSixSignificantDigits)
{
    // Six digits do not carry every value: 1234567 prints as 1.23457e+06, so the text cannot be
    // read back as the same number. Negative zero keeps its sign.
    struct { double v; const char* text; } cases[] = {
        {0.1, "0.1"}, {2.5, "2.5"}, {1e-7, "1e-07"}, {1234567.0, "1.23457e+06"}, {-0.0, "-0"},
    };
    for (auto& c : cases) {
        CmdString s;
        EXPECT_STREQ(s.Set(c.v).c_str(), c.text);
    }
}

TEST(StringStorage, FormatHasNoLengthLimit)
{
    // Long enough to overrun a formatting buffer of modest fixed size; a cut result would fail
    // both the length and the end check below.
    std::string big(20000, 'a');
    CmdString s;
    s.format("[%s|%d]", big.c_str(), 7);
    // The 4 are the characters around the long text: "[", "|", "7" and "]".
    EXPECT_EQ(s.len(), 20000 + 4);
    EXPECT_TRUE(s.isHead("[aaa"));
    EXPECT_TRUE(s.isEndWith("a|7]"));

    s.format("%s_%d", "CA", 12);
    EXPECT_STREQ(s.c_str(), "CA_12");
    // arguments may be the string itself
    s.format("%s/%s", s.c_str(), s.c_str());
    EXPECT_STREQ(s.c_str(), "CA_12/CA_12");
}

// ------------------------------------------------------------- comparisons

TEST(StringCompare, EqualityForms)
{
    CmdString ab("ab");
    // The count limits the other text, not this one: "abc" with 2 is compared as "ab" and matches,
    // with 3 it is "abc" and does not. A count past the end, as in the 5 below, takes the whole
    // text.
    EXPECT_TRUE(ab.isSame("abc", 2));
    EXPECT_FALSE(ab.isSame("abc", 3));
    EXPECT_TRUE(ab.isSame("ab", 5));
    EXPECT_FALSE(ab.isSame((const char*)nullptr));
    EXPECT_FALSE(ab == (const char*)nullptr);
    EXPECT_TRUE(ab != (const char*)nullptr);
    EXPECT_TRUE(ab == CmdString("ab"));
    EXPECT_TRUE(ab != "AB");
    EXPECT_TRUE(ab.isSameNoCase("AB"));
    EXPECT_TRUE(ab.isSameNoCase(CmdString("aBc"), 2));
    EXPECT_FALSE(ab.isSameNoCase((const char*)nullptr));
    // only ASCII letters fold: 0xC4 and 0xE4 stay different
    EXPECT_FALSE(CmdString("\xc4").isSameNoCase("\xe4"));

    EXPECT_TRUE(CmdString("a").isOneOfNoCase("B", "A"));
    EXPECT_TRUE(CmdString("").isOneOfNoCase(""));
    EXPECT_TRUE(CmdString("f").isOneOfNoCase("a", "b", "c", "d", "e", "F"));
    EXPECT_FALSE(CmdString("g").isOneOfNoCase("a", "b", "c", "d", "e", "F"));
    std::vector<CmdString> none, list{"x", "Y"};
    // An empty list offers no candidate, so even an empty string is not found in it, whereas a
    // single empty candidate, as above, does match.
    EXPECT_FALSE(CmdString("").isOneOfNoCase(&none));
    EXPECT_TRUE(CmdString("y").isOneOfNoCase(&list));

    CmdString x("x");
    // So a condition written as !x is taken for "x" and skipped for an empty string, the reverse
    // of what the same form means for a pointer.
    EXPECT_TRUE(!x);  // true when NOT empty
    EXPECT_FALSE(!CmdString());
}

TEST(StringCompare, HeadsAndEnds)
{
    CmdString s("NSTEP=5");
    EXPECT_TRUE(s.isHead(""));
    EXPECT_TRUE(CmdString().isHead(""));
    EXPECT_FALSE(s.isHead((const char*)nullptr));
    EXPECT_TRUE(s.isHead("NSTEP"));
    EXPECT_FALSE(s.isHead("nstep"));
    EXPECT_TRUE(s.isHeadNoCase("nstep="));
    // The head is one character longer than the text (8 against 7), so it cannot match although
    // the first seven agree.
    EXPECT_FALSE(s.isHeadNoCase("nstep=55"));
    // A null candidate is passed over and does not end the search: "ns" in third place still
    // matches.
    EXPECT_TRUE(s.isHeadNoCase(nullptr, "x", "ns"));
    EXPECT_TRUE(s.isHeadNoCase(CmdString("a"), CmdString("b"), CmdString("c"), CmdString("nS")));
    EXPECT_TRUE(s.isEndWith(""));
    EXPECT_TRUE(s.isEndWith('5'));
    EXPECT_FALSE(CmdString().isEndWith('x'));
    EXPECT_TRUE(s.isEndWith("=5"));
    EXPECT_FALSE(s.isEndWith((const char*)nullptr));
    EXPECT_FALSE(CmdString("xabc").isEndWithNoCase("ABC"));  // compares exactly
    EXPECT_TRUE(CmdString("xabc").isEndWithNoCase("abc"));
}

TEST(StringSearch, Positions)
{
    CmdString s("xABxab");
    // Positions count from 0: x0 A1 B2 x3 a4 b5. The search from the end ignores case, so "AB" is
    // also found at 4; an exact search would have given 1.
    EXPECT_EQ(s.findfromEnd("ab"), 4);
    EXPECT_EQ(s.findfromEnd("AB"), 4);
    // An empty pattern is found nowhere, here and in find, although isHead and isEndWith accept an
    // empty text.
    EXPECT_EQ(s.findfromEnd(""), -1);
    EXPECT_EQ(s.find("ab"), 4);
    EXPECT_EQ(s.find(CmdString("AB")), 1);
    EXPECT_EQ(s.find(""), -1);
    EXPECT_EQ(s.find((const char*)nullptr), -1);
    EXPECT_EQ(s.findNoCase("ab"), 1);
    // The start comes first in the argument list. "AB" begins at 1, before the start of 2, and the
    // "ab" at 4 differs in case, so nothing is found.
    EXPECT_EQ(s.find(2, "AB"), -1);
    EXPECT_EQ(s.find(4, "ab"), 4);
    EXPECT_EQ(s.find(5, "ab"), -1);
    EXPECT_EQ(s.find('x'), 0);
    EXPECT_EQ(s.find(1, 'x'), 3);
    EXPECT_EQ(s.findlast('x'), 3);
    EXPECT_EQ(s.findOr('b', 'B'), 2);
    EXPECT_EQ(s.findOr(3, 'b', 'B'), 5);
    EXPECT_EQ(CmdString("abc").find(5, 'a'), -1);
    // A start equal to the length is already past the last character; like any start beyond it, it
    // gives -1.
    EXPECT_EQ(CmdString("abc").find(3, 'a'), -1);
    EXPECT_EQ(CmdString("aaa").findNot('a'), -1);
    EXPECT_EQ(CmdString("").findNot('a'), -1);
    EXPECT_EQ(CmdString("  \tx").findNot(' ', '\t'), 3);
    // From position 1 both blanks are skipped and y is reached at 3. The result counts from the
    // beginning of the text, not from the start given.
    EXPECT_EQ(CmdString("x  y").findNot(1, ' ', '\t'), 3);
    EXPECT_TRUE(CmdString("a b").HasSpace());
    EXPECT_FALSE(CmdString("a\tb").HasSpace());
}

TEST(StringTests, WholeTextPredicates)
{
    struct { const char* t; bool number, varname; } cases[] = {
        {" -x", true, false},   {".5", true, false},    {"+1", false, false},
        {"   ", false, false},  {"", false, false},     {"\t7", true, false},
        {"a-1_b", false, true}, {"1a", true, false},    {"a b", false, false},
        {"Z", false, true},     {"_a", false, false},
    };
    // IsANumber only looks at how the text begins after blanks and tabs: a digit, "-" or "." is
    // enough, so " -x" and "1a" pass while "+1" does not. It does not promise that the text can be
    // read as a number. A variable name must begin with a letter.
    for (auto& c : cases) {
        CmdString s(c.t);
        EXPECT_EQ(s.IsANumber(), c.number) << '"' << c.t << '"';
        EXPECT_EQ(s.isValidVarName(), c.varname) << '"' << c.t << '"';
    }
    // Only spaces count as blanks here: a tab makes the test fail, and an empty string passes only
    // in isEmptyOrBlanks.
    EXPECT_TRUE(CmdString("  ").isBlanks());
    EXPECT_FALSE(CmdString("").isBlanks());
    EXPECT_FALSE(CmdString(" \t").isBlanks());
    EXPECT_TRUE(CmdString("").isEmptyOrBlanks());
    EXPECT_FALSE(CmdString(" \t").isEmptyOrBlanks());
    EXPECT_TRUE(CmdString("abc~").isAscii());
    EXPECT_FALSE(CmdString("ab\x80").isAscii());
}

// ------------------------------------------------------------------- edits

TEST(StringEdit, TrimsAndCase)
{
    CmdString s("   ");
    // The trim functions for one side return how many characters they removed, tabs included, and
    // change the string in place.
    EXPECT_EQ(s.trimleft(), 3);
    EXPECT_STREQ(s.c_str(), "");
    s = " \ta b \t";
    EXPECT_STREQ(s.trim().c_str(), "a b");
    s = "x \t ";
    EXPECT_EQ(s.trimright(), 3);
    EXPECT_STREQ(s.c_str(), "x");
    // Nothing but blanks: trimming from the right has to stop at the start of the text, with all
    // three characters removed.
    s = " \t ";
    EXPECT_EQ(s.trimright(), 3);
    EXPECT_STREQ(s.c_str(), "");
    s = " a\tb c ";
    EXPECT_STREQ(s.removeblank().c_str(), "abc");
    s = "aZ_\xe4";
    // Only the ASCII letters change; the byte 0xe4 passes through both conversions as it is.
    EXPECT_STREQ(s.mkUpper().c_str(), "AZ_\xe4");
    EXPECT_STREQ(s.mkLower().c_str(), "az_\xe4");
}

TEST(StringEdit, CutsPadsAndJoins)
{
    struct { const char* t; int op; unsigned long n; const char* want; } cases[] = {
        {"abc", 0, 3, ""},   {"ab", 0, 3, "ab"},   {"abc", 0, 1, "ab"},       // removelast
        {"abc", 1, 5, ""},   {"abc", 1, 1, "bc"},  {"abc", 1, 0, "abc"},      // removeleft
        {"abc", 2, 5, "abc  "}, {"abcdef", 2, 5, "abcdef"},                   // pad
    };
    // The two cuts differ when asked for more than there is: removelast(3) leaves "ab" whole,
    // while removeleft(5) empties "abc". Padding only lengthens, so "abcdef" padded to 5 stays as
    // it is.
    for (auto& c : cases) {
        CmdString s(c.t);
        if (c.op == 0) s.removelast(c.n);
        else if (c.op == 1) s.removeleft(c.n);
        else s.extLenwithspacepad((int)c.n);
        EXPECT_STREQ(s.c_str(), c.want) << c.t << " op " << c.op << " n " << c.n;
    }
    CmdString a("ab");
    CmdString b = a + 'c' + "de" + CmdString("f");
    EXPECT_STREQ(a.c_str(), "ab");
    EXPECT_STREQ(b.c_str(), "abcdef");
    // Null pointers of both kinds append nothing, and each call returns the string itself, so the
    // chain works on a.
    a.Append((const char*)nullptr).Append((const CmdString*)nullptr).Append("");
    a += "x";
    a += CmdString("y");
    EXPECT_STREQ(a.c_str(), "abxy");

    char buf[4];
    // The 4 is the size of the whole buffer with its NUL, so at most 3 characters are copied and
    // the result is ended even when the text is cut.
    CmdString("abcdef").copyTo(buf, 4);
    EXPECT_STREQ(buf, "abc");
    CmdString("ab").copyTo(buf, 4);
    EXPECT_STREQ(buf, "ab");
    CmdString("abc").copyTo(buf, 4);
    EXPECT_STREQ(buf, "abc");
}

// --------------------------------------------------------------- wildcards

TEST(StringWildcard, ThreeFlavours)
{
    // columns: text, pattern, wildcmp(char*) exact case, NoCase, NoCaseESC
    struct { const char* t; const char* p; bool exact, nocase, esc; } cases[] = {
        {"abc", "a?c", true, true, true},
        {"abc", "*", true, true, true},
        {"abc", "a*", true, true, true},
        {"", "", true, true, true},
        {"", "*", true, true, true},
        {"", "?", false, false, false},
        {"abc", "", false, false, false},
        {"abc", "ab", false, false, false},
        {"abc", "A?C", false, true, true},
        {"xa.pdb", "X*.PDB", false, true, true},
        {"xaxb", "*a*b", true, true, true},
        {"abbc", "a*b*c", true, true, true},
        {"aXbXc", "a*c", true, true, true},
        {"x.pdbx", "*.pdb", false, false, false},
        {"mississippi", "*sip*", true, true, true},
        {"mississippi", "m*iss*ppi", true, true, true},
        {"ab", "a**b", true, true, true},
        {"abc", "abc*", true, true, true},
        {"ab", "?*?", true, true, true},
        {"a", "?*?", false, false, false},
        // the escape flavour reads a backslash and the next character as one literal
        {"CA*", "ca\\*", false, false, true},
        {"CA1", "ca\\*", false, false, false},
        {"x?b", "*\\?b", false, false, true},
        {"?xb", "*\\?b", false, false, false},
        {"a\\b", "a\\\\b", false, false, true},
        {"a\\b", "a\\b", true, true, false},   // without escapes a backslash is ordinary
        {"ab", "ab\\", false, false, true},    // a final backslash is dropped
        {"a", "\\A", false, false, true},      // an escaped letter still ignores case
    };
    // A pattern must cover the whole text: "ab" does not match "abc". A "*" may stand for nothing,
    // a "?" needs one character, so "?*?" refuses "a". A "*" must also try again after a false
    // start: for "*sip*" in "mississippi", the "sis" at 3 fails and the match is the "sip" at 6.
    for (auto& c : cases) {
        CmdString s(c.t);
        CmdString pat(c.p);
        EXPECT_EQ(s.wildcmp(c.p), c.exact) << c.t << " ~ " << c.p;
        EXPECT_EQ(s.wildcmpNoCase(c.p), c.nocase) << c.t << " ~ " << c.p;
        EXPECT_EQ(s.wildcmpNoCase(pat), c.nocase) << c.t << " ~ " << c.p;
        EXPECT_EQ(s.wildcmp(pat), c.nocase) << c.t << " ~ " << c.p;  // the string form ignores case
        EXPECT_EQ(s.wildcmpNoCaseESC(c.p), c.esc) << c.t << " ~ " << c.p;
        EXPECT_EQ(s.wildcmpNoCaseESC(pat), c.esc) << c.t << " ~ " << c.p;
    }
}

// ------------------------------------------------------------ binary record

TEST(StringRecord, WritesCountAndBytes)
{
    FILE* fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    // A record is a four-byte count in the machine's own byte order, then that many characters
    // without a NUL. An empty string writes the zero count alone, so the two records take 7 + 4 =
    // 11 bytes.
    EXPECT_TRUE(CmdString("abc").SaveData(fp));
    EXPECT_TRUE(CmdString().SaveData(fp));
    std::vector<unsigned char> want = {3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0};
    // The first byte of an int 1 is 0 on a big-endian machine, where the count 3 ends with its 3
    // instead of starting with it.
    int one = 1;
    if (*(char*)&one == 0) want = {0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0};
    EXPECT_EQ(fileBytes(fp), want);

    // fileBytes has read to the end, so without this the loads would find no data.
    rewind(fp);
    // Both start with other text, so a load that did nothing would show; b also proves that an
    // empty record replaces the old text.
    CmdString a("zz"), b("zz");
    EXPECT_TRUE(a.LoadData(fp, false));
    EXPECT_TRUE(b.LoadData(fp, false));
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(b.c_str(), "");
    fclose(fp);
}

TEST(StringRecord, ReadsByteSwappedCount)
{
    // the twin of the native record: the count in the other byte order
    int one = 1;
    bool little = *(char*)&one == 1;
    // Read without swapping, this count would be 0x03000000, or 50331648, instead of 3. Only the
    // count is turned round; the characters stay in order.
    std::vector<unsigned char> swapped = little ? std::vector<unsigned char>{0, 0, 0, 3, 'a', 'b', 'c'}
                                                : std::vector<unsigned char>{3, 0, 0, 0, 'a', 'b', 'c'};
    FILE* fp = fileWith(swapped);
    ASSERT_NE(fp, nullptr);
    CmdString s;
    EXPECT_TRUE(s.LoadData(fp, true));
    EXPECT_STREQ(s.c_str(), "abc");
    fclose(fp);
}

TEST(StringRecord, ZeroOrNegativeCountGivesEmptyText)
{
    // Four bytes of 0xff are -1 in either byte order, so the test holds on any machine. Such a
    // count is no failure: the load returns true and replaces the old text with an empty one.
    FILE* fp = fileWith({0xff, 0xff, 0xff, 0xff});
    ASSERT_NE(fp, nullptr);
    CmdString s("keep");
    EXPECT_TRUE(s.LoadData(fp, false));
    EXPECT_TRUE(s.isEmpty());
    fclose(fp);
}

TEST(StringRecord, ShortReadKeepsOldText)
{
    int n = 10;
    // The count is copied from an int in memory and so has the machine's own byte order, which is
    // what a load with false expects. It promises 10 characters, and only 3 follow.
    std::vector<unsigned char> bytes((unsigned char*)&n, (unsigned char*)&n + 4);
    bytes.insert(bytes.end(), {'a', 'b', 'c'});
    FILE* fp = fileWith(bytes);
    ASSERT_NE(fp, nullptr);
    CmdString s("old");
    // Starts as true, so the check after the load fails unless the load itself reported the
    // failure.
    bool ok = true;
    std::string log = captureLog([&] { ok = s.LoadData(fp, false); });
    EXPECT_FALSE(ok);
    EXPECT_STREQ(s.c_str(), "old");
    EXPECT_NE(log.find("* failed to load string data\n"), std::string::npos) << log;
    fclose(fp);

    // a huge count from a corrupt file is refused without allocating it
    n = 0x7fffffff;
    // The count is the largest int, so adding 1 for the NUL in int arithmetic would overflow as
    // well.
    std::vector<unsigned char> huge((unsigned char*)&n, (unsigned char*)&n + 4);
    huge.insert(huge.end(), {'x', 'y'});
    fp = fileWith(huge);
    ASSERT_NE(fp, nullptr);
    captureLog([&] { ok = s.LoadData(fp, false); });
    EXPECT_FALSE(ok);
    EXPECT_STREQ(s.c_str(), "old");
    fclose(fp);

    // no count at all
    fp = fileWith({1, 0});
    ASSERT_NE(fp, nullptr);
    captureLog([&] { ok = s.LoadData(fp, false); });
    EXPECT_FALSE(ok);
    EXPECT_STREQ(s.c_str(), "old");
    fclose(fp);
}

TEST(StringRecord, BytesAfterANulAreDropped)
{
    int n = 4;
    std::vector<unsigned char> bytes((unsigned char*)&n, (unsigned char*)&n + 4);
    // The count covers four characters, but the text ends at its first NUL: "ab" stays and the "c"
    // behind it is lost.
    bytes.insert(bytes.end(), {'a', 'b', 0, 'c'});
    FILE* fp = fileWith(bytes);
    ASSERT_NE(fp, nullptr);
    CmdString s;
    EXPECT_TRUE(s.LoadData(fp, false));
    EXPECT_STREQ(s.c_str(), "ab");
    // Four bytes of count and four of text. Were the position left at the NUL, the next record
    // would be read from the wrong place.
    EXPECT_EQ(ftell(fp), 8L);  // the whole record was consumed
    fclose(fp);
}
