// Parameter entries: parsing of entry lines, the own format's record lines,
// the 1-4 getters and the flat copies for the force code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "forcefield/dazuro_records.h"

namespace {

// Feeds single entry lines to the set methods of the record types and checks the stored fields,
// the text that format writes and the flat structs that copyTo fills. The comment of an entry is
// passed to set apart from its words, and format puts it back after a '#'. Optional columns that
// are missing are stored as marker values such as -1, which the getters and predicates interpret.
// Type numbers are not resolved by set, so the matching tests assign them by hand.
std::string fmt(const CdaZuro_Bond& r)
{
    char buf[DAZURO_LINEBUFSIZE];
    r.format(buf);
    return buf;
}

}  // namespace

TEST(FFRecords, BondLineAndItsFormat)
{
    CdaZuro_Bond b;
    ASSERT_TRUE(b.set(CmdString("CT1 CT1 222.5 1.5300"), CmdString("alkane")));
    EXPECT_DOUBLE_EQ(b.m_k, 222.5);
    EXPECT_DOUBLE_EQ(b.m_b0, 1.53);
    EXPECT_EQ(b.m_itype1, -1);  // set never resolves
    EXPECT_EQ(fmt(b), "BOND_TYPE      CT1      CT1   222.500000     1.530000  #alkane");
    tmdcore_type_bond_ rec;
    b.copyTo(&rec);
    EXPECT_DOUBLE_EQ(rec.k, 222.5);
    EXPECT_DOUBLE_EQ(rec.b0, 1.53);
}

TEST(FFRecords, AngleUreyBradleyColumns)
{
    // Both Urey-Bradley columns are needed, which makes seven words; otherwise both fields hold
    // -1.
    struct {
        const char* line;
        double kub, s0;
    } cases[] = {
        {"NH1 CT1 C 50.0 107.0 35.0 2.42", 35.0, 2.42},
        {"NH1 CT1 C 50.0 107.0 35.0", -1, -1},  // six words: the sixth is ignored
        {"NH1 CT1 C 50.0 107.0", -1, -1},
    };
    for (auto& c : cases) {
        CdaZuro_Angl a;
        ASSERT_TRUE(a.set(CmdString(c.line), CmdString())) << c.line;
        EXPECT_DOUBLE_EQ(a.m_kub, c.kub) << c.line;
        EXPECT_DOUBLE_EQ(a.m_s0, c.s0) << c.line;
        // The sign of s0 decides whether the term exists. The sign of kub cannot, since a real
        // term may have a negative constant.
        EXPECT_EQ(a.HasUreyBradley(), c.s0 >= 0) << c.line;
        tmdcore_type_urey_ u;
        a.copyTo(&u);
        // The -1 markers reach the flat struct unchanged, so code that reads it has to recognise
        // them.
        EXPECT_DOUBLE_EQ(u.k, c.kub);
        EXPECT_DOUBLE_EQ(u.s0, c.s0);
    }
    // a negative force constant is a real Urey-Bradley term (CHARMM27 P-ON2-P)
    CdaZuro_Angl neg;
    ASSERT_TRUE(neg.set(CmdString("P ON2 P 15.0 140.0 -40.0 2.80"), CmdString()));
    EXPECT_TRUE(neg.HasUreyBradley());
    char buf[DAZURO_LINEBUFSIZE];
    CdaZuro_Angl plain;
    plain.set(CmdString("NH1 CT1 C 50.0 107.0"), CmdString("c"));
    // An absent term is written out as two -1 columns, not left off the line.
    plain.format(buf);
    EXPECT_STREQ(buf,
                 "ANGL_TYPE      NH1      CT1        C    50.000000   107.000000    -1.000000    -1.000000  #c");
}

TEST(FFRecords, NonbondedOneFourColumns)
{
    CdaZuro_Vdw v;
    // The values come from words three, four, six and seven; the 0.0 in second and fifth place
    // shows up neither in the checked fields nor in the formatted line.
    ASSERT_TRUE(v.set(CmdString("CT1 0.0 -0.02 2.275 0.0 -0.01 1.9"), CmdString()));
    EXPECT_DOUBLE_EQ(v.m_eps, -0.02);
    EXPECT_DOUBLE_EQ(v.m_r, 2.275);
    EXPECT_DOUBLE_EQ(v.m_eps14, -0.01);
    EXPECT_DOUBLE_EQ(v.GetR14(), 1.9);
    EXPECT_DOUBLE_EQ(v.GetEps14(), -0.01);
    char buf[DAZURO_LINEBUFSIZE];
    v.format(buf);
    EXPECT_STREQ(buf, "VDW_TYPE      CT1    -0.020000     2.275000    -0.010000     1.900000  #");

    CdaZuro_Vdw w;
    ASSERT_TRUE(w.set(CmdString("CT1 0.0 -0.02 2.275"), CmdString()));
    // With no 1-4 columns the getters fall back to the regular radius and well depth.
    EXPECT_DOUBLE_EQ(w.GetR14(), 2.275);
    EXPECT_DOUBLE_EQ(w.GetEps14(), -0.02);
    // Unlike the angle line, this one drops the missing columns, so no marker value appears in the
    // file.
    w.format(buf);
    EXPECT_STREQ(buf, "VDW_TYPE      CT1    -0.020000     2.275000  #");
    // five or six words carry no 1-4 values
    CdaZuro_Vdw x;
    ASSERT_TRUE(x.set(CmdString("CT1 0.0 -0.02 2.275 0.0 -0.01"), CmdString()));
    EXPECT_DOUBLE_EQ(x.m_r14, -1);
    EXPECT_TRUE(v.IsSameReguParaValue(&w));  // the 1-4 values do not count
}

TEST(FFRecords, NbfixWithoutOneFourActsOnOneFourPairs)
{
    CdaZuro_VdwPair p;
    ASSERT_TRUE(p.set(CmdString("SOD CLA -0.083875 3.731"), CmdString()));
    // These are the stored markers for missing 1-4 values; the getters below return the regular
    // pair instead.
    EXPECT_DOUBLE_EQ(p.m_eps14, 0);
    EXPECT_DOUBLE_EQ(p.m_r14, -1);
    EXPECT_DOUBLE_EQ(p.GetEps14(), -0.083875);
    EXPECT_DOUBLE_EQ(p.GetR14(), 3.731);
    tmdcore_type_vdwp_ lj;
    // Arbitrary values that would reveal a write by copyTo to these two fields.
    lj.asw = 7;
    lj.bsw = 8;
    p.copyTo(&lj);
    // The constants are a = |eps| r^12 and b = 2 |eps| r^6, with r used as given, neither halved
    // nor doubled. Here r^6 is about 2697.4, so b is about 452.5 and a about 6.1e5; the tolerances
    // are therefore relative.
    const double r6 = std::pow(3.731, 6);
    EXPECT_NEAR(lj.a, 0.083875 * r6 * r6, 1e-9 * lj.a);
    EXPECT_NEAR(lj.b, 2 * 0.083875 * r6, 1e-9 * lj.b);
    EXPECT_EQ(lj.asw, 7);  // left to the nonbonded set-up
    EXPECT_EQ(lj.bsw, 8);
    // the regular constants serve the 1-4 pairs of such an entry
    tmdcore_type_vdwp14_ lj14;
    p.copyTo(&lj14);
    EXPECT_DOUBLE_EQ(lj14.a, lj.a);
    EXPECT_DOUBLE_EQ(lj14.b, lj.b);

    CdaZuro_VdwPair q;
    ASSERT_TRUE(q.set(CmdString("O HT -0.1 2.9 -0.05 2.7"), CmdString()));
    q.copyTo(&lj14);
    // The entry's own 1-4 values are used, not -0.1 and 2.9: 2 * 0.05 * 2.7^6 is about 38.74.
    EXPECT_NEAR(lj14.b, 2 * 0.05 * std::pow(2.7, 6), 1e-9);
    char buf[DAZURO_LINEBUFSIZE];
    q.format(buf);
    EXPECT_STREQ(buf, "VDW_PAIR        O       HT    -0.100000     2.900000    -0.050000     2.700000  #");
}

TEST(FFRecords, TooFewWordsOrBadNumbersAreRefused)
{
    CdaZuro_Impr i;
    CdaZuro_Dihe d;
    CdaZuro_Bond b;
    CdaZuro_Angl a;
    // Each of these three lines lacks its last number. The improper has six words here, while the
    // seven-word line at the end of this test is accepted.
    EXPECT_FALSE(i.set(CmdString("HE2 HE2 CE2 CE2 3.0 0"), CmdString()));
    EXPECT_FALSE(d.set(CmdString("X CT1 CT1 X 0.2 3"), CmdString()));
    EXPECT_FALSE(b.set(CmdString("CT1 CT1 222.5"), CmdString()));
    // a word that is not a number, or not finite, refuses the entry
    EXPECT_FALSE(b.set(CmdString("CT1 CT1 abc 1.53"), CmdString()));
    // Common number parsers accept "nan", so finiteness needs a check of its own.
    EXPECT_FALSE(b.set(CmdString("CT1 CT1 nan 1.53"), CmdString()));
    // The whole word must be a number; a valid beginning such as 1.5 is not enough.
    EXPECT_FALSE(b.set(CmdString("CT1 CT1 222.5 1.5x"), CmdString()));
    // A bad seventh word refuses the angle instead of making it one without a Urey-Bradley term.
    EXPECT_FALSE(a.set(CmdString("NH1 CT1 C 50.0 107.0 35.0 zz"), CmdString()));
    EXPECT_FALSE(i.set(CmdString("HE2 HE2 CE2 CE2 3.0 0.5 0.0"), CmdString()));  // multiplicity not integral
    // Zero is a valid multiplicity for an improper, and X is accepted as a type name.
    ASSERT_TRUE(i.set(CmdString("HE2 X X CE2 3.0 0 0.0"), CmdString()));
    EXPECT_EQ(i.m_n, 0);
}

TEST(FFRecords, CommentKeepsAtMost94Characters)
{
    const std::string longc(120, 'c');
    CdaZuro_Bond b;
    ASSERT_TRUE(b.set(CmdString("A B 1 1"), CmdString(longc.c_str())));
    // Reading the field as a C string also shows that the cut comment is terminated after
    // character 94.
    EXPECT_EQ(std::string(b.m_comment), longc.substr(0, 94));
}

TEST(FFRecords, LongTypeNamesAreCutToEight)
{
    CdaZuro_Bond b;
    // The names differ only from the ninth character on, so after the cut they denote the same
    // type.
    ASSERT_TRUE(b.set(CmdString("ABCDEFGHIJ ABCDEFGHXY 1 1"), CmdString()));
    EXPECT_STREQ(b.m_type1.c_str(), "ABCDEFGH");
    EXPECT_TRUE(b.m_type1 == b.m_type2);
}

TEST(FFRecords, DihedralAndImproperPredicates)
{
    CdaZuro_Dihe d;
    d.m_itype1 = 1;
    d.m_itype2 = 2;
    d.m_itype3 = 3;
    d.m_itype4 = 4;
    EXPECT_TRUE(d.IsTypeFullMatched(1, 2, 3, 4));
    // A dihedral read backwards is the same dihedral, but swapping only the inner two types makes
    // another one.
    EXPECT_TRUE(d.IsTypeFullMatched(4, 3, 2, 1));
    EXPECT_FALSE(d.IsTypeFullMatched(1, 3, 2, 4));
    CdaZuro_Dihe w = d;
    w.m_itype1 = w.m_itype4 = DAZURO_WILDTYPE;
    // A wildcard dihedral has open outer types and is matched by its inner pair, in either order.
    EXPECT_TRUE(w.IsTypeWildMatched(2, 3));
    EXPECT_TRUE(w.IsTypeWildMatched(3, 2));
    EXPECT_FALSE(d.IsTypeWildMatched(2, 3));
    // A wildcard entry that covers the same atoms still counts as a different type from the
    // specific one.
    EXPECT_FALSE(d.IsSameType(&w));

    CdaZuro_Impr i;
    i.m_itype1 = 5;
    i.m_itype2 = i.m_itype3 = DAZURO_WILDTYPE;
    i.m_itype4 = 6;
    // Impropers work the other way round: the inner types are open and the outer pair is matched,
    // in either order.
    EXPECT_TRUE(i.IsTypeWildMatched(5, 6));
    EXPECT_TRUE(i.IsTypeWildMatched(6, 5));
    // Both ends must match, so 5 cannot serve for the 6 as well.
    EXPECT_FALSE(i.IsTypeWildMatched(5, 5));

    tmdcore_type_dihe_ rd;
    d.m_k = 0.2;
    d.m_n = 3;
    d.m_delta = 180;
    d.copyTo(&rd);
    EXPECT_DOUBLE_EQ(rd.k, 0.2);
    EXPECT_DOUBLE_EQ(rd.n, 3);
    EXPECT_DOUBLE_EQ(rd.delta, 180);  // degrees until packed
    tmdcore_type_impr_ ri;
    i.m_k = 20;
    i.m_psi0 = 0;
    i.m_n = 0;
    i.copyTo(&ri);
    EXPECT_EQ(ri.n, 0);
    EXPECT_DOUBLE_EQ(ri.k, 20);
}

TEST(FFRecords, AtomTypeOwnFormatCarriesElementAndMassNumber)
{
    CdaZuro_AtomType t;
    // The CHARMM order is number, name, mass, element; the program's own line starts with the name
    // and ends with element and number.
    ASSERT_TRUE(t.setByCharmmTop(CmdString("23 CT1 12.011 C"), CmdString("aliphatic")));
    EXPECT_EQ(t.m_charmmid, 23);
    EXPECT_DOUBLE_EQ(t.m_mass, 12.011);
    EXPECT_EQ(t.m_int1, 0);
    char buf[DAZURO_LINEBUFSIZE];
    t.format(buf);
    EXPECT_STREQ(buf, "ATOM_TYPE      CT1    12.011000     0.000000     0     0        C     23  #aliphatic");
    // the line as written reads back into the same record
    std::string line(buf + 10);
    // The line was taken from buf + 10, past the nine characters of ATOM_TYPE and one space. What
    // remains is split at '#', because set takes words and comment separately.
    const size_t hash = line.find('#');
    CdaZuro_AtomType u;
    ASSERT_TRUE(u.set(CmdString(line.substr(0, hash).c_str()), CmdString(line.substr(hash + 1).c_str())));
    EXPECT_STREQ(u.m_name.c_str(), "CT1");
    EXPECT_STREQ(u.m_element.c_str(), "C");
    EXPECT_EQ(u.m_charmmid, 23);
    EXPECT_STREQ(u.m_comment, "aliphatic");
    // without MASS number and element
    CdaZuro_AtomType v;
    // A "-" holds the place of an empty element, and the MASS number may be left off. Without the
    // "-" the line is refused, as the last check shows.
    ASSERT_TRUE(v.set(CmdString("DUM 1.0 0 0 0 -"), CmdString()));
    EXPECT_TRUE(v.m_element.isEmpty());
    EXPECT_FALSE(v.HasCharmmID());
    EXPECT_FALSE(v.set(CmdString("DUM 1.0 0 0 0"), CmdString()));
}
