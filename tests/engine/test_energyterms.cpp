// The energy-term table: lookup and sums by type and name, cut texts, the
// width rule of the values and the printed layout.
#include <gtest/gtest.h>

#include <string>

#include "engine/mdenergyterms.h"
#include "engine_testutil.h"

namespace {

std::string printed(const CmdEnergyTerms& t)
{
    return tavirtest::printedText([&](FILE* fp) { t.print(fp); });
}

}  // namespace

TEST(EnergyTerms, LookupSumsAndCutNames)
{
    // A default-built term already has a type and a name, so both can be read before anything is
    // assigned.
    CmdEnergyTerm d;
    EXPECT_STREQ(d.m_type, "unknown");
    EXPECT_STREQ(d.m_name, "user");
    CmdEnergyTerms t;
    t.AddTerm("BOND", "total", 5.0);
    // Type and name match whatever their case, and AddTerm overwrites a match: one entry remains,
    // holding 1.0 rather than 6.0.
    t.AddTerm("bond", "Total", 1.0);
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0].m_value, 1.0);
    // AppendTerm does not look for a match, so this second bond/total entry makes the type sum 1.0
    // + 2.0 = 3.0.
    t.AppendTerm("bond", "total", 2.0);
    t.AppendTerm("angle", "a1", 4.0);
    EXPECT_EQ(t.size(), 3);
    EXPECT_EQ(t.GetEnergyByType("Bond"), 3.0);
    EXPECT_EQ(t.GerEnergyByname("A1"), 4.0);
    EXPECT_EQ(t.GetEnergyByType("none"), 0.0);
    const std::string longName(30, 'n');
    t.AddTerm("x", longName.c_str(), 8.0);
    EXPECT_EQ(t[3].GetLenName(), 23);
    EXPECT_EQ(t.GerEnergyByname(longName.substr(0, 23).c_str()), 8.0);
    EXPECT_EQ(t.GerEnergyByname(longName.c_str()), 8.0);  // cut the same way
    // Reset zeroes the values but keeps the four entries; only clear empties the table.
    t.Reset();
    EXPECT_EQ(t.size(), 4);
    EXPECT_EQ(t.GetEnergyByType("bond"), 0.0);
    t.clear();
    EXPECT_EQ(t.size(), 0);
}

TEST(EnergyTerms, ValueWidthAndLayout)
{
    const struct {
        double v;
        // These widths fit ceil(log10(v)) + 1, e.g. 22.25 gives 2 + 1 = 3; a negative value gets
        // 1.
        int len;
    } cases[] = {{-500, 1}, {1.0, 1}, {9.5, 2}, {10, 2}, {22.25, 3}, {123.4, 4}, {1e20, 21}};
    for (const auto& c : cases) EXPECT_EQ(CmdEnergyTerm("t", "n", c.v).GetLenValue(), c.len) << c.v;

    CmdEnergyTerms t;
    EXPECT_EQ(printed(t), "\n");
    t.AppendTerm("b", "Bond", 1.5);
    // The widest value sets the column for all terms, here 3, as the longest name, Dihedral, does
    // with 8.
    t.AppendTerm("b", "Angle", 22.25);
    t.AppendTerm("b", "Dihedral", -3.0);
    t.AppendTerm("b", "Impr", 0.5);
    t.AppendTerm("b", "Cmap", 1.0);
    // name in 8 columns, value in 3 + 7 columns with 6 decimals; 4 to a line
    EXPECT_EQ(printed(t), "    Bond=   1.500000     Angle=  22.250000  Dihedral=  -3.000000      Impr=   0.500000\n"
                          "    Cmap=   1.000000\n");
    // One huge value switches every term to exponent form, Cmap included.
    t.AppendTerm("b", "Big", 1e20);
    EXPECT_NE(printed(t).find("    Cmap=   1.000000e+00       Big=   1.000000e+20\n"), std::string::npos)
        << printed(t);
}
