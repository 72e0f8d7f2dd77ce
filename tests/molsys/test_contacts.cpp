// Close contacts of the molecular system: pairs nearer than a cut-off in
// the whole system, within a list and around a list, directly and through
// the periodic images of the cell, with bonded pairs left out.  Small
// systems written here by hand; a random box is compared with a plain
// all-pairs search written in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys_testutil.h"
#include "numeric/numint2.h"
#include "topo_testutil.h"

using molsystest::LogCapture;
using topotest::addAtom;

namespace {

std::vector<std::pair<int, int>> asPairs(const std::vector<CnumInt2>& v)
{
    std::vector<std::pair<int, int>> out;
    for (const CnumInt2& c : v) out.emplace_back(c.first, c.second);
    return out;
}

bool cubicCell(CmdPSF* p, double a)
{
    const double v[6] = {a, a, a, 90, 90, 90};
    return p->SetupPBCBox(CmdString("cubic"), v);
}

}  // namespace

TEST(Contacts, StrictCutoff)
{
    struct Case {
        double d;
        int expected;
    } cases[] = {{1.5, 0}, {1.5 - 1e-9, 1}, {0.2, 1}, {3.0, 0}};
    for (const Case& c : cases) {
        CmdPSF p;
        addAtom(&p, "A", "X", 0.3, 0.1, 0.2);
        addAtom(&p, "B", "X", 0.3 + c.d, 0.1, 0.2);
        std::vector<CnumInt2> pairs(3);  // emptied first
        EXPECT_EQ(p.GetCloseContacts(1.5, true, &pairs, false), c.expected) << c.d;
        EXPECT_EQ((int)pairs.size(), c.expected);
    }
    // a cut-off of 0.5 still finds a pair split by a cell boundary
    CmdPSF p;
    addAtom(&p, "A", "X", 0, 0, 0);
    addAtom(&p, "B", "X", 1.8, 0, 0);
    addAtom(&p, "C", "X", 2.2, 0, 0);
    std::vector<CnumInt2> pairs;
    EXPECT_EQ(p.GetCloseContacts(0.5, false, &pairs, false), 1);
    EXPECT_EQ(asPairs(pairs), (std::vector<std::pair<int, int>>{{1, 2}}));
}

TEST(Contacts, BondedPairsSkippedDirectlyButNotThroughImages)
{
    CmdPSF p;
    addAtom(&p, "A", "X", 4.6, 0, 0);
    addAtom(&p, "B", "X", -4.6, 0, 0);
    addAtom(&p, "C", "X", 4.6, 0.8, 0);
    addAtom(&p, "D", "X", 0, 3, 0);
    // A-C bonded, A-B 1-3 through D: all excluded directly
    p.m_bonds = {CmdPSF_Bond(0, 2), CmdPSF_Bond(0, 3), CmdPSF_Bond(3, 1)};
    p.m_angls = {CmdPSF_Angl(0, 3, 1)};
    std::vector<CnumInt2> pairs;
    EXPECT_EQ(p.GetCloseContacts(1.0, true, &pairs, false), 0);
    EXPECT_EQ(p.GetCloseContacts(1.0, false, &pairs, false), 1);
    EXPECT_EQ(asPairs(pairs), (std::vector<std::pair<int, int>>{{0, 2}}));
    // in a cubic cell of 10, A and B (a 1-3 pair) meet through an image
    // (0.8 apart); C and B stay 1.13 apart
    ASSERT_TRUE(cubicCell(&p, 10.0));
    EXPECT_EQ(p.GetCloseContacts(1.0, true, &pairs, false), 1);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(std::min(pairs[0].first, pairs[0].second), 0);
    EXPECT_EQ(std::max(pairs[0].first, pairs[0].second), 1);
}

TEST(Contacts, ImageContactReportedOnceThroughAFlaggedImage)
{
    CmdPSF p;
    addAtom(&p, "A", "X", 4.8, 0, 0);
    addAtom(&p, "B", "X", -4.8, 0, 0);
    std::vector<CnumInt2> pairs;
    // without a valid cell only direct contacts: none
    EXPECT_EQ(p.GetCloseContacts(1.0, true, &pairs, false), 0);
    ASSERT_TRUE(cubicCell(&p, 10.0));
    LogCapture log;
    EXPECT_EQ(p.GetCloseContacts(1.0, true, &pairs, true), 1);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_NE(log.text().find(" contact: 0 between ("), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(") : 0.4 angstrom\n"), std::string::npos) << log.text();
    // the descriptions carry the stored positions
    EXPECT_NE(log.text().find(" A      1 RES A 4.800 0.000 0.000"), std::string::npos) << log.text();
    // an atom near its own image is no contact
    CmdPSF q;
    addAtom(&q, "A", "X", 4.9, 0, 0);
    cubicCell(&q, 10.0);
    EXPECT_EQ(q.GetCloseContacts(11.0, false, nullptr, false), 0);
}

TEST(Contacts, AmongAList)
{
    CmdPSF p;
    addAtom(&p, "A", "X", 0, 0, 0);
    addAtom(&p, "B", "X", 0.5, 0, 0);
    addAtom(&p, "C", "X", 0.9, 0, 0);
    addAtom(&p, "D", "X", 5, 0, 0);
    std::vector<CnumInt2> pairs(2);
    const std::vector<int> none;
    EXPECT_EQ(p.GetCloseContactsAmong(&none, 1.0, true, &pairs, false), 0);
    EXPECT_TRUE(pairs.empty());
    const std::vector<int> one = {1};
    EXPECT_EQ(p.GetCloseContactsAmong(&one, 1.0, true, &pairs, false), 0);
    // the list order gives the outer order; each pair once, lower index first
    const std::vector<int> list = {2, 0, 3};
    LogCapture log;
    EXPECT_EQ(p.GetCloseContactsAmong(&list, 1.0, true, &pairs, true), 1);
    EXPECT_EQ(asPairs(pairs), (std::vector<std::pair<int, int>>{{0, 2}}));
    // descriptions without coordinates here
    EXPECT_NE(log.text().find(" contact: 0 between ( A      1 RES A) and ( A      1 RES C) : 0.9 angstrom\n"),
              std::string::npos)
        << log.text();
}

TEST(Contacts, ForAListListedAtomFirst)
{
    CmdPSF p;
    addAtom(&p, "A", "X", 0, 0, 0);
    addAtom(&p, "B", "X", 0.1, 0, 0);  // listed with A: never a contact
    addAtom(&p, "C", "X", -0.5, 0, 0);
    addAtom(&p, "D", "X", 9.6, 0, 0);  // through the image only
    addAtom(&p, "E", "X", 3, 0, 0);
    p.m_bonds = {CmdPSF_Bond(2, 0)};
    const std::vector<int> list = {1, 0};
    std::vector<CnumInt2> pairs;
    EXPECT_EQ(p.GetCloseContactsFor(&list, 1.0, true, &pairs, false), 1);
    EXPECT_EQ(asPairs(pairs), (std::vector<std::pair<int, int>>{{1, 2}}));  // 0-2 is bonded
    cubicCell(&p, 10.0);
    EXPECT_EQ(p.GetCloseContactsFor(&list, 1.0, true, &pairs, false), 3);
    // B: C directly, D through an image; A: D through an image (no bond test there)
    EXPECT_EQ(asPairs(pairs), (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {0, 3}}));
    const std::vector<int> empty;
    EXPECT_EQ(p.GetCloseContactsFor(&empty, 1.0, true, &pairs, false), 0);
    EXPECT_TRUE(pairs.empty());
}

TEST(Contacts, FarAndUnsetAtomsNeedNoHugeGrid)
{
    CmdPSF p;
    addAtom(&p, "A", "X", 0, 0, 0);
    addAtom(&p, "B", "X", 0.5, 0, 0);
    topotest::addUnset(&p, "C", "X");
    addAtom(&p, "D", "X", -1e12, 3e11, 0);
    topotest::addUnset(&p, "E", "X");
    std::vector<CnumInt2> pairs;
    // the two unset atoms sit on one marker position: a contact like any other
    EXPECT_EQ(p.GetCloseContacts(1.0, true, &pairs, false), 2);
    EXPECT_EQ(asPairs(pairs), (std::vector<std::pair<int, int>>{{0, 1}, {2, 4}}));
    p.m_atoms[3].m_crd.x = std::nan("");
    EXPECT_EQ(p.GetCloseContacts(1.0, true, &pairs, false), 2);
}

// Against an all-pairs search on a random box: direct pairs i < j, and for
// every flagged image m the pairs (i, j != i) with x_j within the cut-off
// of x_i + T_m; each pair in the order of discovery may differ, so sets
// are compared.
TEST(Contacts, RandomBoxAgreesWithAllPairs)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    CmdPSF p;
    for (int k = 0; k < 400; ++k) addAtom(&p, "A", "X", u(gen), u(gen), u(gen));
    for (int k = 0; k + 1 < 400; k += 2) p.m_bonds.push_back(CmdPSF_Bond(k, k + 1));
    ASSERT_TRUE(cubicCell(&p, 20.0));
    const double rc = 2.2;

    std::multiset<std::pair<int, int>> expected;
    const int ntrans = p.m_box.GetNumImgTrans();
    const double* T = p.m_box.GetImgTransMat();
    const bool* half = p.m_box.GetImgTransB();
    for (int i = 0; i < 400; ++i) {
        const CmdXYZCoord& xi = p.m_atoms[(size_t)i].m_crd;
        for (int j = i + 1; j < 400; ++j)
            if (topotest::dist(xi, p.m_atoms[(size_t)j].m_crd) < rc && !(j == i + 1 && i % 2 == 0))
                expected.insert({i, j});
        for (int m = 0; m < ntrans; ++m) {
            if (!half[m]) continue;
            const CmdXYZCoord y(xi.x + T[3 * m], xi.y + T[3 * m + 1], xi.z + T[3 * m + 2]);
            for (int j = 0; j < 400; ++j)
                if (j != i && topotest::dist(y, p.m_atoms[(size_t)j].m_crd) < rc) expected.insert({i, j});
        }
    }
    std::vector<CnumInt2> pairs;
    const int n = p.GetCloseContacts(rc, true, &pairs, false);
    std::multiset<std::pair<int, int>> got;
    for (const CnumInt2& c : pairs) got.insert({c.first, c.second});
    EXPECT_EQ(n, (int)expected.size());
    EXPECT_TRUE(got == expected);
    ASSERT_GT(expected.size(), 50u);

    // the list form over every atom finds the same
    std::vector<int> all(400);
    for (int k = 0; k < 400; ++k) all[(size_t)k] = k;
    EXPECT_EQ(p.GetCloseContactsAmong(&all, rc, true, nullptr, false), n);
}
