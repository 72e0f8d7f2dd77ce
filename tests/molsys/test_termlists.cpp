// Bonded-term lists of the molecular system: canonical sorting, existence
// tests, deletions, angles derived from bonds, the exclusion tables and the
// geometry check against the force field.  Small systems written here by
// hand; the derived angles of the real systems of the shared data.  Their
// exclusion tables against the reference data are in
// test_termlists_crosscheck.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys_testutil.h"
#include "topo_testutil.h"

using molsystest::LogCapture;

namespace {

// n atoms on the x axis, 1 A apart
CmdPSF chain(int n)
{
    CmdPSF psf;
    for (int k = 0; k < n; ++k) topotest::addAtom(&psf, "C", "CT", k, 0, 0);
    return psf;
}

std::vector<std::array<int, 2>> bondsOf(const CmdPSF& p)
{
    std::vector<std::array<int, 2>> v;
    for (const CmdPSF_Bond& b : p.m_bonds) v.push_back({b.m_i, b.m_j});
    return v;
}
std::vector<std::array<int, 3>> anglesOf(const CmdPSF& p)
{
    std::vector<std::array<int, 3>> v;
    for (const CmdPSF_Angl& a : p.m_angls) v.push_back({a.m_i, a.m_j, a.m_k});
    return v;
}
std::vector<std::array<int, 4>> dihesOf(const CmdPSF& p)
{
    std::vector<std::array<int, 4>> v;
    for (const CmdPSF_Dihe& d : p.m_dihes) v.push_back({d.m_i, d.m_j, d.m_k, d.m_l});
    return v;
}
std::vector<std::array<int, 4>> imprsOf(const CmdPSF& p)
{
    std::vector<std::array<int, 4>> v;
    for (const CmdPSF_Impr& d : p.m_imprs) v.push_back({d.m_i, d.m_j, d.m_k, d.m_l});
    return v;
}

}  // namespace

// ------------------------------------------------------------------ sorting

TEST(TermLists, SortBondsAndAnglesCanonicalThenAscending)
{
    CmdPSF p = chain(10);
    p.SortBonds();  // empty lists: nothing
    p.SortAngles();
    p.m_bonds = {CmdPSF_Bond(5, 2), CmdPSF_Bond(1, 3), CmdPSF_Bond(2, 4)};
    p.m_bonds[0].m_itype = 7;
    p.SortBonds();
    EXPECT_EQ(bondsOf(p), (std::vector<std::array<int, 2>>{{1, 3}, {2, 4}, {2, 5}}));
    EXPECT_EQ(p.m_bonds[2].m_itype, 7);  // the parameter travels with its bond

    p.m_angls = {CmdPSF_Angl(7, 3, 1), CmdPSF_Angl(2, 9, 4), CmdPSF_Angl(1, 2, 3), CmdPSF_Angl(1, 3, 5)};
    p.SortAngles();
    EXPECT_EQ(anglesOf(p), (std::vector<std::array<int, 3>>{{1, 2, 3}, {1, 3, 5}, {1, 3, 7}, {2, 9, 4}}));
}

TEST(TermLists, SortCmapKeysOnTheFirstDihedralOnly)
{
    CmdPSF p = chain(12);
    p.m_cmaps = {CmdPSF_Cmap(4, 5, 6, 7, 5, 6, 7, 8), CmdPSF_Cmap(1, 2, 3, 4, 2, 3, 4, 9),
                 CmdPSF_Cmap(1, 2, 3, 4, 2, 3, 4, 5), CmdPSF_Cmap(9, 8, 7, 6, 8, 7, 6, 5)};
    p.SortCmap();
    ASSERT_EQ(p.m_cmaps.size(), 4u);
    // the two records with equal first dihedrals come first, in either order
    std::multiset<int> lastOfFirstTwo = {p.m_cmaps[0].m_atoms[7], p.m_cmaps[1].m_atoms[7]};
    EXPECT_EQ(lastOfFirstTwo, (std::multiset<int>{5, 9}));
    EXPECT_EQ(p.m_cmaps[2].m_atoms[0], 4);
    EXPECT_EQ(p.m_cmaps[3].m_atoms[0], 9);  // not turned around
}

// --------------------------------------------------------- existence tests

TEST(TermLists, ExistenceTests)
{
    CmdPSF p = chain(8);
    p.m_bonds = {CmdPSF_Bond(1, 2)};
    p.m_angls = {CmdPSF_Angl(1, 2, 3)};
    p.m_dihes = {CmdPSF_Dihe(1, 2, 3, 4)};
    p.m_imprs = {CmdPSF_Impr(1, 3, 2, 4)};
    struct Case {
        const char* what;
        bool got, expected;
    } cases[] = {
        {"bond 1-2", p.isBondExist(1, 2), true},
        {"bond 2-1", p.isBondExist(2, 1), true},
        {"bond 1-3", p.isBondExist(1, 3), false},
        {"angle 1-2-3", p.isAngleExist(1, 2, 3), true},
        {"angle 3-2-1", p.isAngleExist(3, 2, 1), true},
        {"angle 2-1-3", p.isAngleExist(2, 1, 3), false},
        {"dihedral 4-3-2-1", p.isDihedralExist(4, 3, 2, 1), true},
        {"dihedral 1-3-2-4", p.isDihedralExist(1, 3, 2, 4), false},
        {"improper 1-3-2-4", p.isImproperExist(1, 3, 2, 4), true},
        {"improper 1-2-3-4", p.isImproperExist(1, 2, 3, 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// ------------------------------------------------------------------ deletion

TEST(TermLists, DeletionsRemoveFirstOrEveryAndCount)
{
    CmdPSF p = chain(10);
    p.m_angls = {CmdPSF_Angl(1, 2, 3), CmdPSF_Angl(4, 5, 6), CmdPSF_Angl(3, 2, 1), CmdPSF_Angl(7, 8, 9)};
    p.m_dihes = {CmdPSF_Dihe(1, 2, 3, 4), CmdPSF_Dihe(7, 8, 9, 6), CmdPSF_Dihe(5, 3, 2, 6), CmdPSF_Dihe(4, 3, 2, 1),
                 CmdPSF_Dihe(0, 1, 2, 3)};
    p.m_imprs = {CmdPSF_Impr(5, 1, 2, 3), CmdPSF_Impr(6, 1, 2, 3), CmdPSF_Impr(5, 7, 8, 9),
                 CmdPSF_Impr(1, 5, 2, 3)};

    int n = 0;
    CmdPSF_Editor(p).DeleteAngle(1, 2, 3, &n);  // the first of the two equal angles only
    EXPECT_EQ(n, 1);
    EXPECT_EQ(anglesOf(p), (std::vector<std::array<int, 3>>{{4, 5, 6}, {3, 2, 1}, {7, 8, 9}}));
    CmdPSF_Editor(p).DeleteAngle(2, 1, 3, &n);  // no such angle
    EXPECT_EQ(n, 1);
    CmdPSF_Editor(p).DeleteAngle(9, 8, 7, nullptr);  // reversed; no counter
    EXPECT_EQ(p.m_angls.size(), 2u);

    n = 0;
    CmdPSF_Editor(p).DeleteDihe(2, 3, &n);  // middle pair 2-3 or 3-2: three of them
    EXPECT_EQ(n, 3);
    EXPECT_EQ(dihesOf(p), (std::vector<std::array<int, 4>>{{7, 8, 9, 6}, {0, 1, 2, 3}}));
    CmdPSF_Editor(p).DeleteDihe(6, 9, 8, 7, &n);  // reversed form of the first
    EXPECT_EQ(n, 4);
    EXPECT_EQ(dihesOf(p), (std::vector<std::array<int, 4>>{{0, 1, 2, 3}}));

    n = 0;
    CmdPSF_Editor(p).DeleteImpr(5, 3, 1, 2, &n);  // centre 5, others in any order: the first only
    EXPECT_EQ(n, 1);
    EXPECT_EQ(imprsOf(p), (std::vector<std::array<int, 4>>{{6, 1, 2, 3}, {5, 7, 8, 9}, {1, 5, 2, 3}}));
    CmdPSF_Editor(p).DeleteImpr(5, &n);  // every improper centred on 5
    EXPECT_EQ(n, 2);
    EXPECT_EQ(imprsOf(p), (std::vector<std::array<int, 4>>{{6, 1, 2, 3}, {1, 5, 2, 3}}));
}

TEST(TermLists, DeleteBondRemovesTheTermsOnTheBond)
{
    auto make = []() {
        CmdPSF p = chain(12);
        p.m_bonds = {CmdPSF_Bond(0, 1), CmdPSF_Bond(2, 1), CmdPSF_Bond(1, 2), CmdPSF_Bond(2, 3)};
        p.m_angls = {CmdPSF_Angl(0, 1, 2), CmdPSF_Angl(1, 2, 3), CmdPSF_Angl(0, 2, 1), CmdPSF_Angl(4, 5, 6)};
        p.m_dihes = {CmdPSF_Dihe(0, 1, 2, 3), CmdPSF_Dihe(3, 4, 5, 6), CmdPSF_Dihe(1, 2, 3, 4)};
        p.m_imprs = {CmdPSF_Impr(1, 0, 2, 7), CmdPSF_Impr(2, 3, 4, 1), CmdPSF_Impr(0, 1, 2, 3)};
        p.m_cmaps = {CmdPSF_Cmap(4, 5, 6, 7, 5, 6, 7, 8), CmdPSF_Cmap(8, 9, 10, 11, 0, 3, 2, 1)};
        return p;
    };
    struct Case {
        bool bond, angles, dihedrals, impropers, cmaps;
        std::array<int, 5> counts;  // bonds, angles, dihedrals, impropers, cross terms removed
    } cases[] = {
        {true, true, true, true, true, {1, 3, 2, 2, 1}},
        {false, true, false, false, false, {0, 3, 0, 0, 0}},
        {true, false, false, false, false, {1, 0, 0, 0, 0}},
        {false, false, false, true, true, {0, 0, 0, 2, 1}},
    };
    for (const Case& c : cases) {
        CmdPSF p = make();
        std::array<int, 5> n = {0, 0, 0, 0, 0};
        CmdPSF_Editor(p).DeleteBond(1, 2, c.bond, c.angles, c.dihedrals, c.impropers, c.cmaps, &n[0], &n[1], &n[2],
                                    &n[3], &n[4]);
        EXPECT_EQ(n, c.counts);
        if (c.bond)  // the first bond joining 1 and 2, in either order
            EXPECT_EQ(bondsOf(p), (std::vector<std::array<int, 2>>{{0, 1}, {1, 2}, {2, 3}}));
        if (c.angles)  // 0-2-1 holds the bond too
            EXPECT_EQ(anglesOf(p), (std::vector<std::array<int, 3>>{{4, 5, 6}}));
        if (c.dihedrals) EXPECT_EQ(dihesOf(p), (std::vector<std::array<int, 4>>{{3, 4, 5, 6}}));
        if (c.impropers) EXPECT_EQ(imprsOf(p), (std::vector<std::array<int, 4>>{{0, 1, 2, 3}}));
        if (c.cmaps) {
            ASSERT_EQ(p.m_cmaps.size(), 1u);  // the second dihedral of the other held 2-1
            EXPECT_EQ(p.m_cmaps[0].m_atoms[0], 4);
        }
    }
    // the angles go also when no bond joins the two atoms
    CmdPSF p = make();
    int na = 0;
    CmdPSF_Editor(p).DeleteBond(5, 6, true, true, false, false, false, nullptr, &na, nullptr, nullptr, nullptr);
    EXPECT_EQ(na, 1);
    EXPECT_EQ(p.m_bonds.size(), 4u);
    EXPECT_EQ(anglesOf(p), (std::vector<std::array<int, 3>>{{0, 1, 2}, {1, 2, 3}, {0, 2, 1}}));
}

// ------------------------------------------------------- angles from bonds

TEST(TermLists, AnglesForNewBonds)
{
    CmdPSF p = chain(8);
    p.m_bonds = {CmdPSF_Bond(1, 2), CmdPSF_Bond(2, 3), CmdPSF_Bond(2, 5)};
    CmdPSF_Editor(p).BuildAnglesForBonds(2, 3, true);
    EXPECT_EQ(anglesOf(p), (std::vector<std::array<int, 3>>{{1, 2, 5}, {3, 2, 5}}));
    EXPECT_EQ(p.m_angls[0].m_itype, -1);

    CmdPSF_Editor(p).BuildAnglesForBonds(3, 3, true);  // empty range
    EXPECT_EQ(p.m_angls.size(), 2u);

    // two new bonds: pairs among them only with withinRange, then with the
    // old bonds; nothing tests for angles already present
    p.m_angls.clear();
    p.m_bonds = {CmdPSF_Bond(1, 2), CmdPSF_Bond(2, 3), CmdPSF_Bond(3, 4)};
    CmdPSF_Editor(p).BuildAnglesForBonds(1, 3, false);
    EXPECT_EQ(anglesOf(p), (std::vector<std::array<int, 3>>{{1, 2, 3}}));
    CmdPSF_Editor(p).BuildAnglesForBonds(1, 3, true);
    EXPECT_EQ(anglesOf(p), (std::vector<std::array<int, 3>>{{1, 2, 3}, {4, 3, 2}, {1, 2, 3}}));
}

TEST(TermLists, AnglesFromAWholeBondList)
{
    // a branched molecule: 0-1, 1-2, 1-3, 3-4
    const std::vector<CmdPSF_Bond> bonds = {CmdPSF_Bond(0, 1), CmdPSF_Bond(1, 2), CmdPSF_Bond(1, 3),
                                            CmdPSF_Bond(3, 4)};
    std::vector<CmdPSF_Angl> angles = {CmdPSF_Angl(7, 7, 7)};  // emptied first
    CmdPSF::BuildAnglesFromBonds(&bonds, &angles);
    std::vector<std::array<int, 3>> got;
    for (const CmdPSF_Angl& a : angles) got.push_back({a.m_i, a.m_j, a.m_k});
    // the later bond's free atom first
    EXPECT_EQ(got, (std::vector<std::array<int, 3>>{{2, 1, 0}, {3, 1, 0}, {3, 1, 2}, {4, 3, 1}}));
}

// ------------------------------------------------------- exclusion tables

TEST(TermLists, BondtableOfAChain)
{
    CmdPSF p = chain(5);
    p.m_bonds = {CmdPSF_Bond(1, 0), CmdPSF_Bond(1, 2), CmdPSF_Bond(3, 2)};
    p.m_angls = {CmdPSF_Angl(2, 1, 0), CmdPSF_Angl(1, 2, 3)};
    p.m_dihes = {CmdPSF_Dihe(3, 2, 1, 0)};
    p.BuildBondtable(false);
    EXPECT_EQ(p.m_atoms[0].m_bondtable, (std::vector<int>{1, 2}));
    EXPECT_EQ(p.m_atoms[1].m_bondtable, (std::vector<int>{2, 3}));
    EXPECT_EQ(p.m_atoms[2].m_bondtable, (std::vector<int>{3}));
    EXPECT_TRUE(p.m_atoms[3].m_bondtable.empty());
    EXPECT_EQ(p.GetBondtableSize(), 5);
    EXPECT_TRUE(p.isBond(2, 0));
    EXPECT_FALSE(p.isBond(0, 3));
    EXPECT_FALSE(p.isBond(0, 99));  // outside the system
    p.BuildBondtable(true);
    EXPECT_TRUE(p.isBond(0, 3));
    EXPECT_TRUE(p.isBond(3, 0));
    EXPECT_EQ(p.GetBondtableSize(), 6);

    // without bonds the tables stay as they were; the release empties them
    p.m_bonds.clear();
    p.BuildBondtable(false);
    EXPECT_TRUE(p.isBond(0, 3));
    p.ReleaseBondtable();
    EXPECT_EQ(p.GetBondtableSize(), 0);
    EXPECT_FALSE(p.isBond(0, 1));
}

// ---------------------------------------------------------- geometry check

TEST(TermLists, CheckBadBondsAndAngles)
{
    CdaZuro ff;
    ff.m_bonds.resize(1);
    ff.m_bonds[0].m_b0 = 1.0;
    ff.m_angls.resize(1);
    ff.m_angls[0].m_theta0 = 90.0;

    CmdPSF p;
    topotest::addAtom(&p, "A", "X", 0, 0, 0);
    topotest::addAtom(&p, "B", "X", 1.25, 0, 0);
    topotest::addAtom(&p, "C", "X", 0, 1.5, 0);
    topotest::addAtom(&p, "D", "X", 0, 0, 1.0);
    p.m_bonds = {CmdPSF_Bond(0, 1), CmdPSF_Bond(0, 2), CmdPSF_Bond(0, 3), CmdPSF_Bond(1, 2)};
    for (int k = 0; k < 3; ++k) p.m_bonds[(size_t)k].m_itype = 0;
    p.m_bonds[3].m_itype = -1;  // no parameters: reported whatever its length

    LogCapture log;
    // 1.25 is not more than 0.25 away from 1.0; 1.5 is; 1.0 is exact
    EXPECT_EQ(p.CheckBadBonds(&ff, 0.25), 2);
    const std::string t = log.text();
    EXPECT_NE(t.find(" *bond 1 \n\t   ("), std::string::npos) << t;
    EXPECT_NE(t.find("bond length: 1.5 is out of tolerance to the FF reference value 1\n"), std::string::npos);
    EXPECT_EQ(t.find(" *bond 0 "), std::string::npos);
    // one line per missing type, with the first such term described
    // without coordinates
    EXPECT_NE(t.find(" *no FF parameter for bond type X -- X: 1 bond (the first: bond 3 ( A      1 RES B) -- ( A      "
                     "1 RES C))\n"),
              std::string::npos)
        << t;

    // angles at atom 0: 1-0-2 is 90 degrees, 1-0-3 too, 2-1-3 is not
    p.m_angls = {CmdPSF_Angl(1, 0, 2), CmdPSF_Angl(2, 1, 3), CmdPSF_Angl(1, 0, 3)};
    p.m_angls[0].m_itype = 0;
    p.m_angls[1].m_itype = 0;
    EXPECT_EQ(p.CheckBadAngles(&ff, 5.0), 2);
    const std::string t2 = log.text();
    EXPECT_NE(t2.find(" *angle 1\n\t   ("), std::string::npos);
    EXPECT_NE(t2.find("\t angle: "), std::string::npos);
    EXPECT_NE(t2.find(" *no FF parameter for angle type X -- X -- X: 1 angle (the first: angle 2 ("), std::string::npos)
        << t2;
    EXPECT_EQ(t2.find(" *angle 0\n"), std::string::npos);

    // an index into a force field that does not hold it counts as no parameter
    CdaZuro empty;
    EXPECT_EQ(p.CheckBadBonds(&empty, 0.25), 4);
    EXPECT_EQ(p.CheckBadAngles(nullptr, 5.0), 3);
}

// The assignment of parameters stops at its first missing bond type and
// leaves every later term without its entry: the check looks those up
// itself, so that only the terms of the missing type are reported, on one
// line that counts them.
TEST(TermLists, CheckNamesEachMissingTypeOnce)
{
    CdaZuro ff;
    ff.m_bonds.resize(1);  // C-C only; no C-N
    ff.m_bonds[0].m_b0 = 1.5;
    ff.m_bonds[0].m_itype1 = ff.m_bonds[0].m_itype2 = 0;
    ff.m_angls.resize(1);  // C-C-C only
    ff.m_angls[0].m_theta0 = 180.0;
    ff.m_angls[0].m_itype1 = ff.m_angls[0].m_itype2 = ff.m_angls[0].m_itype3 = 0;

    // N-C-C-C-C-N on a line, every C-C at 1.5: two C-N bonds lack an entry
    CmdPSF p;
    const char* types[] = {"N", "C", "C", "C", "C", "N"};
    for (int k = 0; k < 6; ++k) {
        topotest::addAtom(&p, "A", types[k], 1.5 * k, 0, 0);
        p.m_atoms[(size_t)k].m_itype = types[k][0] == 'C' ? 0 : 1;
    }
    for (int k = 0; k < 5; ++k) p.m_bonds.push_back(CmdPSF_Bond(k, k + 1));
    for (int k = 0; k < 4; ++k) p.m_angls.push_back(CmdPSF_Angl(k, k + 1, k + 2));

    LogCapture log;
    EXPECT_EQ(p.CheckBadBonds(&ff, 0.1), 2);
    EXPECT_EQ(p.CheckBadAngles(&ff, 1.0), 2);
    const std::string t = log.text();
    EXPECT_EQ(log.count(" *no FF parameter for bond type"), 1) << t;
    EXPECT_NE(t.find(" *no FF parameter for bond type C -- N: 2 bonds (the first: bond 0 "), std::string::npos) << t;
    // N-C-C and C-C-N are one type read either way
    EXPECT_EQ(log.count(" *no FF parameter for angle type"), 1) << t;
    EXPECT_NE(t.find(" *no FF parameter for angle type C -- C -- N: 2 angles (the first: angle 0 "), std::string::npos)
        << t;
    EXPECT_EQ(t.find(" *bond "), std::string::npos) << t;
    EXPECT_EQ(t.find(" *angle "), std::string::npos) << t;
}

// ------------------------------------------------------------- real systems


// Without three-membered rings in the bond graph (water's H-H bond makes
// one) the angles derived from the bonds are exactly the PSF's angles.
TEST(TermListsRealData, AnglesFromBondsAreThePsfAngles)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    for (const topotest::RealPsf& r : topotest::realPsfSystems()) {
        const std::string dir = r.dir;
        if (dir != "aa20_vac" && dir != "adk" && dir != "chl1" && dir != "ala_ala_ala") continue;
        SCOPED_TRACE(r.dir);
        CdaZuro ff;
        CmdPSF psf;
        {
            LogCapture quiet;
            ASSERT_TRUE(topotest::loadRealPsf(r, &ff, &psf));
        }
        std::vector<CmdPSF_Angl> derived;
        CmdPSF::BuildAnglesFromBonds(&psf.m_bonds, &derived);
        auto canon = [](const std::vector<CmdPSF_Angl>& v) {
            std::multiset<std::tuple<int, int, int>> s;
            for (const CmdPSF_Angl& a : v) s.insert({std::min(a.m_i, a.m_k), a.m_j, std::max(a.m_i, a.m_k)});
            return s;
        };
        EXPECT_EQ(derived.size(), psf.m_angls.size());
        EXPECT_TRUE(canon(derived) == canon(psf.m_angls));

        // and after sorting, the PSF's angle list is in canonical ascending order
        psf.SortAngles();
        for (size_t k = 1; k < psf.m_angls.size(); ++k) {
            const CmdPSF_Angl &a = psf.m_angls[k - 1], &b = psf.m_angls[k];
            ASSERT_TRUE(std::make_tuple(a.m_i, a.m_j, a.m_k) <= std::make_tuple(b.m_i, b.m_j, b.m_k));
            ASSERT_LT(b.m_i, b.m_k);
        }
    }
}
