// Fixed-width names: the setting rule (cut to 8, then trim), the matching
// rule (same length, ASCII case ignored) and the template markers.
#include <gtest/gtest.h>

#include "base/mdstring.h"
#include "base/mdpsf_typename.h"

namespace {

// An input text and the text expected back. The setting test reads stored as the name kept after
// cutting and trimming; ResidueCodes reuses the pair with stored as the expected one-letter code.
struct SetCase {
    const char* input;
    const char* stored;
};

TEST(TypeName, SettingCutsToEightThenTrims)
{
    const SetCase cases[] = {
        {"  CA  ", "CA"},
        {"\tCB", "CB"},
        {"    ", ""},
        {"", ""},
        {"ABCDEFGHIJ", "ABCDEFGH"},
        {"ABCDEFG ", "ABCDEFG"},
        {"   ABCDEFGH", "ABCDE"},   // cut first: the blanks use up three of the eight
        {"C A", "C A"},           // inner blanks stay
        {"ca\t ", "ca"},          // case is kept
    };
    for (const SetCase& c : cases) {
        // Each input goes in twice, through the text constructor and through assignment from a
        // CmdString to an empty name, so both ways in are held to the same rule.
        CmdPSF_TypeName n(c.input);
        EXPECT_STREQ(n.c_str(), c.stored) << "input \"" << c.input << "\"";
        CmdPSF_TypeName m;
        m = CmdString(c.input);
        EXPECT_STREQ(m.c_str(), c.stored) << "from a string: \"" << c.input << "\"";
    }
    // The cast gives the null pointer the type const char*. A null text makes an empty name.
    CmdPSF_TypeName null((const char*)nullptr);
    EXPECT_TRUE(null.IsEmpty());
    CmdPSF_TypeName n;
    n.Set("  HG12345", 5);  // at most the first 5 characters: "  HG1"
    EXPECT_STREQ(n.c_str(), "HG1");
}

TEST(TypeName, MatchingIgnoresAsciiCaseOnly)
{
    struct MatchCase {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"ca", "CA", true},   {"CA", "CA1", false}, {"CA1", "CA", false}, {"", "", true},
        {"OH2", "oh2", true}, {"C-1", "c-1", true}, {"A@", "a`", false},   {"N", "", false},
    };
    // The pair "A@" and "a`" guards the case folding: '@' (0x40) and '`' (0x60) differ by 0x20,
    // just as 'A' and 'a' do, so folding by that bit without checking for a letter would wrongly
    // call them equal.
    for (const MatchCase& c : cases) {
        const CmdPSF_TypeName a(c.a), b(c.b);
        EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(a != b, !c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(a == c.b, c.equal) << c.a << " vs text " << c.b;
        EXPECT_EQ(a == CmdString(c.b), c.equal) << c.a << " vs string " << c.b;
    }
    // a text is compared as it stands, not trimmed: the lengths differ
    EXPECT_FALSE(CmdPSF_TypeName("CA") == "CA ");
    // A null text on the right must give "not equal" rather than be read.
    EXPECT_FALSE(CmdPSF_TypeName("CA") == (const char*)nullptr);
}

TEST(TypeName, MarkersAndGetName)
{
    struct MarkerCase {
        const char* name;
        const char* base;
        bool lead, next, first, second;
    } cases[] = {
        {"-C", "C", true, false, false, false},  {"+N", "N", false, true, false, false},
        {"1CA", "CA", false, false, true, false}, {"2HB", "HB", false, false, false, true},
        {"*N", "N", false, false, false, false},  {"CA", "CA", false, false, false, false},
        {"--C", "-C", true, false, false, false},  // only one marker goes
    };
    // "*N" loses its star in GetName yet sets none of the four flags; the star has its own query,
    // isFirstStar, tested after the loop.
    for (const MarkerCase& c : cases) {
        const CmdPSF_TypeName n(c.name);
        EXPECT_STREQ(n.GetName().c_str(), c.base) << c.name;
        EXPECT_EQ(n.isLead(), c.lead) << c.name;
        EXPECT_EQ(n.isNext(), c.next) << c.name;
        EXPECT_EQ(n.isFirst(), c.first) << c.name;
        EXPECT_EQ(n.isSecond(), c.second) << c.name;
    }
    EXPECT_TRUE(CmdPSF_TypeName("*N").isFirstStar());
    EXPECT_STREQ(CmdPSF_TypeName("*N").GetNameRemoveFirstStar().c_str(), "N");
    // GetNameRemoveFirstStar strips a star and nothing else, so "-C" stays whole here while
    // GetName turns it into "C".
    EXPECT_STREQ(CmdPSF_TypeName("-C").GetNameRemoveFirstStar().c_str(), "-C");
}

TEST(TypeName, ResidueCodes)
{
    // A name without a code gives one blank, not an empty text, and so does the empty name.
    const SetCase codes[] = {
        {"his", "H"}, {"HSD", " "}, {"TIP3", " "}, {"GUA", "G"}, {"cyt", "C"},
        {"ALA1", "A"}, {"UNK", " "}, {"thy", "T"}, {"", " "},
    };
    for (const SetCase& c : codes)
        EXPECT_STREQ(CmdPSF_TypeName(c.input).GetAbvAA().c_str(), c.stored) << c.input;
    // GetAbv3 keeps the first three characters; a shorter name comes back unpadded.
    EXPECT_STREQ(CmdPSF_TypeName("ALAD").GetAbv3().c_str(), "ALA");
    EXPECT_STREQ(CmdPSF_TypeName("CA").GetAbv3().c_str(), "CA");
}

TEST(TypeName, CopyKeepsBytesAndEditsInPlace)
{
    CmdPSF_TypeName a("ABCDEFGH");
    CmdPSF_TypeName b(a);
    EXPECT_STREQ(b.c_str(), "ABCDEFGH");
    // Each object must own its characters: shortening b leaves a at eight, and clearing a leaves b
    // at 8 - 1 = 7.
    b.RemoveFirstChar();
    EXPECT_STREQ(b.c_str(), "BCDEFGH");
    EXPECT_STREQ(a.c_str(), "ABCDEFGH");
    a.clear();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(b.len(), 7);
}

}  // namespace
