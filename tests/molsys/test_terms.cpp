// Bonded-term records: defaults, the angle and dihedral patterns the term
// generation rests on, sameness tests and sorting.
#include <gtest/gtest.h>

#include <array>

#include "numeric/mdcore_termrecords.h"
#include "molsys/mdpsf_terms.h"

namespace {

// A record built without atoms holds -1 in its atom fields and counts as having no force-field
// parameter until a type index is set.
TEST(Terms, DefaultsAndParameters)
{
    const CmdPSF_Angl a;
    const CmdPSF_Dihe d;
    const CmdPSF_Impr i;
    const CmdPSF_Cmap c;
    EXPECT_EQ(a.m_i, -1);
    EXPECT_EQ(a.m_k, -1);
    EXPECT_EQ(d.m_l, -1);
    EXPECT_EQ(i.m_j, -1);
    EXPECT_EQ(c.m_atoms[7], -1);
    EXPECT_FALSE(a.IsValidFF());
    EXPECT_FALSE(d.IsValidFF());
    EXPECT_FALSE(i.IsValidFF());
    EXPECT_FALSE(c.IsValidFF());

    CmdPSF_Bond b(3, 7);
    b.m_itype = 4;
    b.Set(8, 9);
    EXPECT_EQ(b.m_itype, 4);  // Set keeps the parameter
    EXPECT_TRUE(b.IsValidFF());

    // A dihedral keeps a list of type indices, and one usable entry is enough: {-1, 4} is valid,
    // {-1} alone is not.
    CmdPSF_Dihe p(1, 2, 3, 4);
    p.m_itypes = {-1, 4};
    EXPECT_TRUE(p.IsValidFF());
    p.m_itypes = {-1};
    EXPECT_FALSE(p.IsValidFF());
}

TEST(Terms, AnglesFromBonds)
{
    // Two bonds make an angle when they share exactly one atom, which becomes the middle; the free
    // atom of the bond asked comes first. So 3-7 with 5-3 shares 3 and gives 7-3-5, while 3-7 with
    // 7-3 shares both atoms and gives nothing.
    struct Case {
        int a1, a2, b1, b2;
        bool ok;
        std::array<int, 3> angle;
    } cases[] = {
        {3, 7, 7, 9, true, {3, 7, 9}}, {3, 7, 7, 3, false, {}}, {3, 7, 8, 9, false, {}},
        {3, 7, 3, 5, true, {7, 3, 5}}, {3, 7, 5, 3, true, {7, 3, 5}}, {3, 7, 5, 7, true, {3, 7, 5}},
        {3, 7, 3, 7, false, {}},
    };
    for (const Case& c : cases) {
        // No case uses atom -5, so a write to the output of a rejected pair would show.
        int out[3] = {-5, -5, -5};
        EXPECT_EQ(CmdPSF_Bond(c.a1, c.a2).IsAngle(CmdPSF_Bond(c.b1, c.b2), out), c.ok)
            << c.a1 << "-" << c.a2 << " / " << c.b1 << "-" << c.b2;
        if (c.ok)
            EXPECT_EQ((std::array<int, 3>{out[0], out[1], out[2]}), c.angle);
        else
            EXPECT_EQ(out[0], -5);  // untouched
    }
}

TEST(Terms, DihedralsFromAngles)
{
    // The angles must overlap in a bond that includes both middle atoms. The result keeps the
    // reading direction of the angle asked: 1-2-3 with 2-1-4 overlaps in 1-2 and gives 4-1-2-3,
    // with 2 still before 3.
    struct Case {
        std::array<int, 3> a, b;
        bool ok;
        std::array<int, 4> dihe;
    } cases[] = {
        {{1, 2, 3}, {2, 3, 4}, true, {1, 2, 3, 4}},
        {{1, 2, 3}, {4, 1, 2}, true, {4, 1, 2, 3}},
        {{1, 2, 3}, {2, 1, 4}, true, {4, 1, 2, 3}},
        {{1, 2, 3}, {4, 3, 2}, true, {1, 2, 3, 4}},
        {{1, 2, 3}, {2, 3, 1}, false, {}},  // a ring of three
        {{1, 2, 3}, {5, 6, 7}, false, {}},
    };
    for (const Case& c : cases) {
        int out[4] = {0, 0, 0, 0};
        EXPECT_EQ(CmdPSF_Angl(c.a.data()).IsDihedral(CmdPSF_Angl(c.b.data()), out), c.ok);
        if (c.ok) EXPECT_EQ((std::array<int, 4>{out[0], out[1], out[2], out[3]}), c.dihe);
    }
}

TEST(Terms, SamenessBondsAndSorting)
{
    const CmdPSF_Angl a(1, 2, 3);
    EXPECT_TRUE(a.IsSame(CmdPSF_Angl(3, 2, 1)));
    EXPECT_FALSE(a.IsSame(2, 1, 3));
    EXPECT_TRUE(a.hasBond(2, 1));
    EXPECT_FALSE(a.hasBond(1, 3));

    const CmdPSF_Dihe d(1, 2, 3, 4);
    EXPECT_TRUE(d.isSame(CmdPSF_Dihe(4, 3, 2, 1)));
    EXPECT_FALSE(d.isSame(1, 3, 2, 4));
    EXPECT_TRUE(d.hasBond(4, 3));
    EXPECT_FALSE(d.hasBond(1, 4));

    // The first atom is the centre and has to match; the other three may come in any order. Bonds
    // run from the centre only, so 3-5 counts and 1-2 does not.
    const CmdPSF_Impr im(5, 1, 2, 3);
    EXPECT_TRUE(im.isSame(5, 3, 1, 2));
    EXPECT_TRUE(im.isSame(5, 2, 3, 1));
    EXPECT_FALSE(im.isSame(1, 5, 2, 3));
    EXPECT_TRUE(im.hasBond(3, 5));
    EXPECT_FALSE(im.hasBond(1, 2));

    // The eight atoms are two dihedrals, 1-2-3-4 and 2-3-4-5. Bond 5-4 is found in the second one;
    // 1 and 5 are neighbours in neither.
    const CmdPSF_Cmap c(1, 2, 3, 4, 2, 3, 4, 5);
    EXPECT_TRUE(c.hasBond(5, 4));
    EXPECT_FALSE(c.hasBond(1, 5));

    CmdPSF_Dihe s(9, 8, 7, 2);
    s.m_itypes = {3};
    s.Sort();
    EXPECT_TRUE(s.isSame(2, 7, 8, 9));
    // isSame accepts both directions, so only this check shows that 9-8-7-2 was really turned
    // round.
    EXPECT_EQ(s.m_i, 2);
    EXPECT_EQ(s.m_itypes, std::vector<int>{3});
    // The end atoms decide: 2 is below 9, so the inner 8-7 stays as it is.
    CmdPSF_Dihe u(2, 8, 7, 9);
    u.Sort();
    EXPECT_EQ(u.m_j, 8);
    CmdPSF_Bond b(7, 3);
    b.Sort();
    EXPECT_EQ(b.m_i, 3);
    CmdPSF_Angl g(9, 1, 4);
    g.Sort();
    EXPECT_EQ(g.m_i, 4);
    EXPECT_EQ(g.m_k, 9);
}

TEST(Terms, CopyToFlatRecords)
{
    CmdPSF_Angl a(4, 5, 6);
    a.m_itype = 12;
    tmdcore_angl_ ra;
    tmdcore_urey_ ru;
    a.copyTo(&ra);
    a.copyTo(&ru);
    EXPECT_EQ(ra.j, 5);
    EXPECT_EQ(ra.itype, 12);
    EXPECT_EQ(ru.i, 4);
    EXPECT_EQ(ru.k, 6);
    EXPECT_EQ(ru.itype, 12);  // the angle's own entry carries the Urey-Bradley constants

    CmdPSF_Dihe d(1, 2, 3, 4);
    d.m_itypes = {7, 8};
    tmdcore_dihe_ rd;
    d.copyTo(&rd);
    // Emptying the source list first shows that the flat record holds its own copy.
    d.m_itypes.clear();
    EXPECT_EQ(rd.l, 4);
    EXPECT_EQ(rd.itypes, (std::vector<int>{7, 8}));

    CmdPSF_Cmap c(1, 2, 3, 4, 2, 3, 4, 5);
    // Index 0 is a real entry and must not be confused with the -1 of an unassigned term.
    c.m_itype = 0;
    tmdcore_cmap_ rc;
    c.copyTo(&rc);
    EXPECT_EQ(rc.atoms[4], 2);
    EXPECT_EQ(rc.atoms[7], 5);
    EXPECT_EQ(rc.itype, 0);

    CmdPSF_Bond b(9, 2);
    tmdcore_bond_ rb;
    b.copyTo(&rb);
    EXPECT_EQ(rb.i, 9);
    EXPECT_EQ(rb.itype, -1);
    CmdPSF_Impr im(5, 1, 2, 3);
    im.m_itypes = {3};
    tmdcore_impr_ ri;
    im.copyTo(&ri);
    EXPECT_EQ(ri.i, 5);
    EXPECT_EQ(ri.itypes, std::vector<int>{3});
}

}  // namespace
