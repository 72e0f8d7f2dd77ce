// SHAKE pairs of the molecular system: choice of the pairs from bonds and
// angle ends by one or two atom groups, and their reference lengths from
// the force field or the current geometry.  Systems and force-field entries
// written here by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"
#include "topo_testutil.h"

using molsystest::LogCapture;
using topotest::addAtom;

namespace {

// Methyl carbon 0 with hydrogens 1, 2, 3 and a second carbon 4; the
// bonds in the order 0-4, 0-1, 2-0, 0-3.
struct Methyl {
    CdaZuro ff;
    CmdPSF psf;
    Methyl()
    {
        topotest::addTypes(&ff, {"CT3", "CT2", "HA3"});
        topotest::addEntry(ff.m_bonds, "CT3 HA3 322.0 1.111");
        topotest::addEntry(ff.m_bonds, "CT2 CT3 222.5 1.528");
        topotest::addEntry(ff.m_angls, "HA3 CT3 HA3 35.5 108.40 5.40 1.802");
        topotest::addEntry(ff.m_angls, "CT2 CT3 HA3 34.6 110.10 22.53 2.179");
        ff.CheckAndBuild_para();
        addAtom(&psf, "C1", "CT3", 0, 0, 0);
        addAtom(&psf, "H1", "HA3", 1.0, 0, 0);
        addAtom(&psf, "H2", "HA3", 0, 1.2, 0);
        addAtom(&psf, "H3", "HA3", 0, 0, 1.3);
        addAtom(&psf, "C2", "CT2", -1.5, 0, 0);
        psf.m_bonds = {CmdPSF_Bond(0, 4), CmdPSF_Bond(0, 1), CmdPSF_Bond(2, 0), CmdPSF_Bond(0, 3)};
        psf.m_angls = {CmdPSF_Angl(1, 0, 2), CmdPSF_Angl(1, 0, 3), CmdPSF_Angl(2, 0, 3), CmdPSF_Angl(4, 0, 1),
                       CmdPSF_Angl(4, 0, 2), CmdPSF_Angl(4, 0, 3)};
    }
};

CmdPSF_AtomGroup group(std::vector<int> atoms) { return CmdPSF_AtomGroup(atoms); }

std::vector<std::tuple<int, int, double>> pairsOf(const CmdPSF& p)
{
    std::vector<std::tuple<int, int, double>> v;
    for (const tshake_pair_& s : p.m_shakepairs) v.emplace_back(s.i, s.j, s.length);
    return v;
}

}  // namespace

TEST(Shake, BondsOfTheMethylHydrogensOnceEachInBondOrder)
{
    Methyl m;
    const CmdPSF_AtomGroup h = group({1, 2, 3});
    // not yet parameterised: the references come through the type names
    EXPECT_EQ(m.psf.AddShakeInvolveBond(&h, &m.ff, true), 3);
    using P = std::vector<std::tuple<int, int, double>>;
    EXPECT_EQ(pairsOf(m.psf), (P{{0, 1, 1.111}, {2, 0, 1.111}, {0, 3, 1.111}}));
    // the same call again doubles every pair; nothing tests for duplicates
    EXPECT_EQ(m.psf.AddShakeInvolveBond(&h, &m.ff, true), 3);
    EXPECT_EQ(m.psf.m_shakepairs.size(), 6u);
    EXPECT_EQ(std::get<1>(pairsOf(m.psf)[4]), 0);

    // current distances instead of the force field
    m.psf.m_shakepairs.clear();
    EXPECT_EQ(m.psf.AddShakeInvolveBond(&h, &m.ff, false), 3);
    EXPECT_EQ(pairsOf(m.psf), (P{{0, 1, 1.0}, {2, 0, 1.2}, {0, 3, 1.3}}));
}

TEST(Shake, TwoGroupFormTakesOnlyCrossingBonds)
{
    Methyl m;
    const CmdPSF_AtomGroup g1 = group({0, 4}), g2 = group({1, 2});
    EXPECT_EQ(m.psf.AddShakeInvolveBond(&g1, &g2, &m.ff, false), 2);
    // 0-4 lies inside g1 and is left out; 2-0 keeps the bond's own order
    using P = std::vector<std::tuple<int, int, double>>;
    EXPECT_EQ(pairsOf(m.psf), (P{{0, 1, 1.0}, {2, 0, 1.2}}));
    // the groups swapped give the same pairs
    m.psf.m_shakepairs.clear();
    m.psf.AddShakeInvolveBond(&g2, &g1, &m.ff, false);
    EXPECT_EQ(pairsOf(m.psf), (P{{0, 1, 1.0}, {2, 0, 1.2}}));
}

TEST(Shake, AngleEndsBySelectionOfTheEnds)
{
    Methyl m;
    // the vertex takes no part: selecting the carbon 0 picks no angle
    const CmdPSF_AtomGroup c = group({0});
    EXPECT_EQ(m.psf.AddShakeInvolveAngle(&c, &m.ff, false), 0);
    const CmdPSF_AtomGroup h1 = group({1});
    EXPECT_EQ(m.psf.AddShakeInvolveAngle(&h1, &m.ff, false), 3);
    using P = std::vector<int>;
    std::vector<int> ends;
    for (const tshake_pair_& s : m.psf.m_shakepairs) {
        ends.push_back(s.i);
        ends.push_back(s.j);
    }
    EXPECT_EQ(ends, (P{1, 2, 1, 3, 4, 1}));
    EXPECT_NEAR(m.psf.m_shakepairs[0].length, std::sqrt(1.0 + 1.44), 1e-12);

    // two groups: one end in each
    m.psf.m_shakepairs.clear();
    const CmdPSF_AtomGroup hs = group({1, 2}), c2 = group({4});
    EXPECT_EQ(m.psf.AddShakeInvolveAngle(&hs, &c2, &m.ff, false), 2);
    EXPECT_EQ(m.psf.m_shakepairs[0].i, 4);
    EXPECT_EQ(m.psf.m_shakepairs[1].j, 2);
}

TEST(Shake, AngleReferenceFromTheLawOfCosines)
{
    CdaZuro ff;
    topotest::addTypes(&ff, {"OT", "HT"});
    topotest::addEntry(ff.m_bonds, "OT HT 450.0 1.0");
    topotest::addEntry(ff.m_angls, "HT OT HT 55.0 90.0");
    ff.CheckAndBuild_para();
    CmdPSF p;
    addAtom(&p, "OH2", "OT", 0, 0, 0);
    addAtom(&p, "H1", "HT", 0.9, 0, 0);
    addAtom(&p, "H2", "HT", 0, 0.9, 0);
    p.m_bonds = {CmdPSF_Bond(0, 1), CmdPSF_Bond(0, 2)};
    p.m_angls = {CmdPSF_Angl(1, 0, 2)};
    const CmdPSF_AtomGroup all = group({0, 1, 2});

    // Read without parameter assignment (the own format's reader): the
    // entries come through the type names, the same as after assignment.
    EXPECT_NEAR(p.GetAngleShakeRef(&p.m_angls[0], &ff), std::sqrt(2.0), 1e-12);
    EXPECT_EQ(p.AddShakeInvolveAngle(&all, &ff, true), 1);
    p.m_shakepairs.clear();
    ASSERT_TRUE(p.BuildPara(&ff));
    EXPECT_NEAR(p.GetAngleShakeRef(&p.m_angls[0], &ff), std::sqrt(2.0), 1e-12);
    EXPECT_EQ(p.AddShakeInvolveAngle(&all, &ff, true), 1);
    EXPECT_NEAR(p.m_shakepairs[0].length, std::sqrt(2.0), 1e-12);
    // the bond reference by the entry index, as assigned
    EXPECT_DOUBLE_EQ(p.GetBondShakeRef(&p.m_bonds[1], &ff), 1.0);

    // an atom whose type the force field lacks: no arm, no reference, a
    // message and no pair
    p.m_shakepairs.clear();
    p.m_atoms[2].m_itype = -1;
    p.m_atoms[2].m_typename = "HX";
    LogCapture log;
    EXPECT_DOUBLE_EQ(p.GetAngleShakeRef(&p.m_angls[0], &ff), -1.0);
    EXPECT_EQ(p.AddShakeInvolveAngle(&all, &ff, true), 0);
    EXPECT_NE(log.text().find("* no reference value available for shake pair 1 -- 2\n"), std::string::npos)
        << log.text();
    EXPECT_TRUE(p.m_shakepairs.empty());
}

// With a report the adders log nothing per pair: they count each pair that
// they leave out by its cause (a pair already defined as such, whatever its
// reference), keep the first few refused ones, and do not add a pair twice.
TEST(Shake, AReportCountsEveryPairByItsCause)
{
    Methyl m;
    m.psf.m_atoms[4].m_typename = "XX";  // C2 without a type: C1-C2 has no reference
    m.psf.m_shakepairs = {{2, 0, 1.111}};  // C1-H2 already defined (the other order)
    const CmdPSF_AtomGroup all = group({0, 1, 2, 3, 4});
    LogCapture log;
    tshake_report_ why;
    EXPECT_EQ(m.psf.AddShakeInvolveBond(&all, &m.ff, true, &why), 2);
    EXPECT_EQ(why.added, 2);
    EXPECT_EQ(why.repeated, 1);
    EXPECT_EQ(why.noref, 1);
    EXPECT_EQ(why.zeroref + why.nocrd, 0);
    using R = std::vector<std::pair<int, int>>;
    EXPECT_EQ(why.refused, (R{{0, 4}}));
    EXPECT_EQ(log.text(), "");
    // the same call again: every pair but the refused one is there already
    tshake_report_ again;
    EXPECT_EQ(m.psf.AddShakeInvolveBond(&all, &m.ff, true, &again), 0);
    EXPECT_EQ(again.repeated, 3);
    EXPECT_EQ(again.noref, 1);
    EXPECT_EQ(m.psf.m_shakepairs.size(), 3u);

    // a pair already defined is told as such even when it has no reference;
    // the refused pairs kept are the first kShown in term order
    m.psf.m_shakepairs = {{4, 0, 1.5}};
    m.psf.m_angls.clear();
    for (int k = 0; k < 6; ++k) m.psf.m_angls.push_back(CmdPSF_Angl(4, 0, 1 + k % 3));
    m.psf.m_angls.push_back(CmdPSF_Angl(4, 1, 0));
    tshake_report_ ends;
    EXPECT_EQ(m.psf.AddShakeInvolveAngle(&all, &m.ff, true, &ends), 0);
    EXPECT_EQ(ends.repeated, 1);  // 4-0, in the list
    EXPECT_EQ(ends.noref, 6);     // a refused pair is refused again when a term names it again
    EXPECT_EQ(ends.refused, (R{{4, 1}, {4, 2}, {4, 3}, {4, 1}}));
    EXPECT_EQ(log.text(), "");

    // current distances: zero lengths and unset atoms by their causes; more
    // refusals than kShown keep the first kShown
    CmdPSF p;
    for (int k = 0; k < 8; ++k) addAtom(&p, "A", "X", 0, 0, 0);
    topotest::addUnset(&p, "U", "X");
    for (int k = 1; k < 8; ++k) p.m_bonds.push_back(CmdPSF_Bond(0, k));
    p.m_bonds.push_back(CmdPSF_Bond(8, 0));
    tshake_report_ geo;
    EXPECT_EQ(p.AddShakeInvolveBond(&all, nullptr, false, &geo), 0);
    EXPECT_EQ(geo.zeroref, 7);  // every bond touches atom 0 of the group
    EXPECT_EQ(geo.nocrd, 1);
    EXPECT_EQ((int)geo.refused.size(), tshake_report_::kShown);
    EXPECT_EQ(geo.refused.front(), (std::pair<int, int>{0, 1}));
}

TEST(Shake, MissingReferencesAreReportedAndSkipped)
{
    Methyl m;
    // a bond whose types have no entry: -1, message, no pair; the next
    // bonds still go in
    m.psf.m_atoms[4].m_typename = "HA3";  // C2 now an HA3: no HA3-HA3 bond entry
    m.psf.m_bonds.insert(m.psf.m_bonds.begin(), CmdPSF_Bond(4, 1));
    const CmdPSF_AtomGroup h = group({1});
    LogCapture log;
    EXPECT_DOUBLE_EQ(m.psf.GetBondShakeRef(&m.psf.m_bonds[0], &m.ff), -1.0);
    EXPECT_EQ(m.psf.AddShakeInvolveBond(&h, &m.ff, true), 1);
    EXPECT_NE(log.text().find("* no reference value available for shake pair 4 -- 1\n"), std::string::npos);
    EXPECT_EQ(m.psf.m_shakepairs[0].i, 0);
    EXPECT_EQ(m.psf.GetBondShakeRef(&m.psf.m_bonds[0], nullptr), -1.0);
}

TEST(Shake, CurrentGeometryReferencesNeedNoForceField)
{
    CmdPSF p;
    addAtom(&p, "A", "X", 0, 0, 0);
    addAtom(&p, "B", "X", 0, 0, 0);  // on top of A: a reference of 0
    topotest::addUnset(&p, "C", "X");
    addAtom(&p, "D", "X", 0, 3, 4);
    // more angles than bonds: every angle is looked at
    p.m_bonds = {CmdPSF_Bond(0, 1)};
    p.m_angls = {CmdPSF_Angl(0, 1, 2), CmdPSF_Angl(1, 2, 3), CmdPSF_Angl(2, 3, 0), CmdPSF_Angl(2, 0, 3)};
    const CmdPSF_AtomGroup all = group({0, 1, 2, 3, 77});  // an index outside the system is ignored
    LogCapture log;
    // a zero length holds nothing apart: refused with its message
    EXPECT_EQ(p.AddShakeInvolveBond(&all, nullptr, false), 0);
    EXPECT_NE(log.text().find("* zero reference length for shake pair 0 -- 1, not added\n"), std::string::npos)
        << log.text();
    // the distance to an atom without coordinates is no reference
    EXPECT_EQ(p.AddShakeInvolveAngle(&all, nullptr, false), 1);
    EXPECT_NE(log.text().find("* no coordinates for shake pair 0 -- 2, not added\n"), std::string::npos);
    EXPECT_NE(log.text().find("* no coordinates for shake pair 2 -- 0, not added\n"), std::string::npos);
    EXPECT_NE(log.text().find("* no coordinates for shake pair 2 -- 3, not added\n"), std::string::npos);
    using P = std::vector<std::tuple<int, int, double>>;
    EXPECT_EQ(pairsOf(p), (P{{1, 3, 5.0}}));
    EXPECT_EQ(log.text().find("no reference"), std::string::npos);

    CmdPSF empty;
    EXPECT_EQ(empty.AddShakeInvolveBond(&all, nullptr, false), 0);
}

TEST(Shake, RepeatedPairsAfterAPlaceGoInEitherOrder)
{
    CmdPSF p;
    // pairs before place 3 are kept as they are, their own repeat included
    p.m_shakepairs = {{0, 1, 1.0}, {1, 0, 1.0}, {2, 3, 1.5}, {1, 0, 2.0}, {4, 5, 1.0}, {3, 2, 1.0}, {5, 4, 1.0},
                      {0, 2, 1.0}};
    EXPECT_EQ(p.DropRepeatedShakePairs(3), 3);
    using P = std::vector<std::tuple<int, int, double>>;
    EXPECT_EQ(pairsOf(p), (P{{0, 1, 1.0}, {1, 0, 1.0}, {2, 3, 1.5}, {4, 5, 1.0}, {0, 2, 1.0}}));
    EXPECT_EQ(p.DropRepeatedShakePairs(5), 0);
    EXPECT_EQ(p.DropRepeatedShakePairs(99), 0);
}
