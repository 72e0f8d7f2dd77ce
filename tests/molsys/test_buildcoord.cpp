// Building missing coordinates: the geometric fits (bond and angle, turns
// about a bond, random direction), the choice of fit from the placed bonds
// and angles of an atom, the template passes with the internal-coordinate
// entries of the own, previous and next residue, and the rebuilding of a
// group.  Templates, force fields and systems written here by hand; on the
// real 20-residue peptide of the shared data every hydrogen the residue
// templates name is removed, rebuilt, and must reproduce the bond, angle
// and dihedral of one of the template's internal-coordinate entries
// (measured with geometry written out in the test).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"
#include "topo_testutil.h"

using molsystest::LogCapture;
using topotest::addAtom;
using topotest::addUnset;
using topotest::angle;
using topotest::angleDiff;
using topotest::dihedral;
using topotest::dist;

namespace {

const double PI = 3.141592653589793;
const double D2R = 0.017453292519943295;

CmdFFTopIC ic(const char* i, const char* j, const char* k, const char* l, const char* b1, const char* a1,
              const char* d, const char* a2, const char* b2)
{
    CmdFFTopIC e;
    e.Set(i, j, k, l, b1, a1, d, a2, b2);
    return e;
}

// A force field with the types CT and HT (b0 CT-CT 1.53, CT-HT 1.09;
// theta0 CT-CT-CT 112, CT-CT-HT 110, HT-CT-HT 108), and NT, OT and HN for
// the peptide-like template TRI (b0 CT-NT 1.345, CT-OT 1.23, NT-HN 1.0:
// its internal coordinates' lengths are those of the force field) and,
// when given, residue templates.
void makeFF(CdaZuro* ff)
{
    topotest::addTypes(ff, {"CT", "HT", "NT", "OT", "HN"});
    topotest::addEntry(ff->m_bonds, "CT CT 222.0 1.53");
    topotest::addEntry(ff->m_bonds, "CT HT 322.0 1.09");
    topotest::addEntry(ff->m_bonds, "CT NT 370.0 1.345");
    topotest::addEntry(ff->m_bonds, "CT OT 620.0 1.23");
    topotest::addEntry(ff->m_bonds, "NT HN 440.0 1.0");
    topotest::addEntry(ff->m_angls, "CT CT CT 53.0 112.0");
    topotest::addEntry(ff->m_angls, "CT CT HT 34.0 110.0");
    topotest::addEntry(ff->m_angls, "HT CT HT 35.0 108.0");
    ff->CheckAndBuild_para();
}

// Carbons 0 (origin), 1 (along x) and 2 (angle 1-0-2 of 112 degrees), and
// a hydrogen 3 without coordinates bonded to carbon 0; residue "NOTP" has
// no template.  nangles: how many of the angles 1-0-3 and 2-0-3 the
// topology declares.
CmdPSF hydrogenOnCarbon(int nangles, const char* resname = "NOTP")
{
    CmdPSF p;
    addAtom(&p, "C0", "CT", 0, 0, 0, 1, resname);
    addAtom(&p, "C1", "CT", 1.53, 0, 0, 1, resname);
    addAtom(&p, "C2", "CT", 1.53 * std::cos(112 * D2R), 1.53 * std::sin(112 * D2R), 0, 1, resname);
    addUnset(&p, "H", "HT", 1, resname);
    p.m_bonds = {CmdPSF_Bond(0, 1), CmdPSF_Bond(0, 2), CmdPSF_Bond(0, 3)};
    p.m_angls = {CmdPSF_Angl(1, 0, 2)};
    if (nangles >= 1) p.m_angls.push_back(CmdPSF_Angl(1, 0, 3));
    if (nangles >= 2) p.m_angls.push_back(CmdPSF_Angl(2, 0, 3));
    return p;
}

const CmdXYZCoord& pos(const CmdPSF& p, int k) { return p.m_atoms[(size_t)k].m_crd; }

}  // namespace

// ------------------------------------------------------------ geometric fits

TEST(BuildCoord, BondAndAngleFit)
{
    // b on the z axis: c lies in the xz plane at x = L sin(pi - theta) >= 0
    for (double theta : {0.0, 0.3, PI / 2, 2.0, PI}) {
        CmdPSF p;
        addAtom(&p, "A", "X", 0, 0, 0);
        addAtom(&p, "B", "X", 0, 0, 2);
        addUnset(&p, "C", "X");
        EXPECT_TRUE(CmdPSF_Editor(p).FitAtom(0, 1, 2, 1.5, theta));
        EXPECT_NEAR(pos(p, 2).y, 0.0, 1e-12);
        EXPECT_NEAR(pos(p, 2).x, 1.5 * std::sin(PI - theta), 1e-12);
        EXPECT_GE(pos(p, 2).x, 0.0);
        EXPECT_NEAR(dist(pos(p, 2), pos(p, 1)), 1.5, 1e-12);
    }
    // u along x: the offset is (0, s, 0), so c = (1, 1, 0)
    CmdPSF p;
    addAtom(&p, "A", "X", 0, 0, 0);
    addAtom(&p, "B", "X", 1, 0, 0);
    addUnset(&p, "C", "X");
    CmdPSF_Editor(p).FitAtom(0, 1, 2, 1.0, PI / 2);
    EXPECT_NEAR(pos(p, 2).x, 1.0, 1e-12);
    EXPECT_NEAR(pos(p, 2).y, 1.0, 1e-12);
    EXPECT_NEAR(pos(p, 2).z, 0.0, 1e-12);
    EXPECT_FALSE(p.m_atoms[2].m_bCrdSet);  // only the position is written
    EXPECT_TRUE(p.m_atoms[2].IsCrdInitiated());

    // general directions keep both the length and the angle
    const double dirs[][3] = {{1, 2, 3}, {-0.3, 0.1, 0.9}, {0, -1, 0}, {2, 0, -1}};
    for (const auto& d : dirs) {
        CmdPSF q;
        addAtom(&q, "A", "X", 0.5, -0.2, 0.1);
        addAtom(&q, "B", "X", 0.5 + d[0], -0.2 + d[1], 0.1 + d[2]);
        addUnset(&q, "C", "X");
        CmdPSF_Editor(q).FitAtom(0, 1, 2, 1.09, 109.5 * D2R);
        EXPECT_NEAR(dist(pos(q, 2), pos(q, 1)), 1.09, 1e-12);
        EXPECT_NEAR(angle(pos(q, 0), pos(q, 1), pos(q, 2)), 109.5, 1e-9);
    }
    EXPECT_FALSE(CmdPSF_Editor(p).FitAtom(0, 1, 9, 1.0, 1.0));  // an atom outside the system
}

TEST(BuildCoord, TurnsAboutTheBondAxis)
{
    // seven-argument form: d from b and c, turned so that e-c-d comes near phi
    CmdPSF p = hydrogenOnCarbon(0);
    EXPECT_TRUE(CmdPSF_Editor(p).FitAtom(1, 0, 3, 1.09, 110 * D2R, 2, 110 * D2R));
    EXPECT_NEAR(dist(pos(p, 3), pos(p, 0)), 1.09, 1e-12);
    EXPECT_NEAR(angle(pos(p, 1), pos(p, 0), pos(p, 3)), 110.0, 1e-9);  // kept by the turn
    EXPECT_LT(std::fabs(angle(pos(p, 2), pos(p, 0), pos(p, 3)) - 110.0), 1.0);  // whole-degree search

    // nine-argument form with two further angles: a methyl hydrogen between
    // three carbons 1, 2 and 4 around carbon 0
    CmdPSF q = hydrogenOnCarbon(0);
    const int c4 = addAtom(&q, "C4", "CT", 0, 0, 0);
    // carbon 4 tetrahedral to 1 and 2: found with the seven-argument fit
    CmdPSF_Editor(q).FitAtom(1, 0, c4, 1.53, 109.47 * D2R, 2, 109.47 * D2R);
    EXPECT_TRUE(CmdPSF_Editor(q).FitAtom(1, 0, 3, 1.09, 109.47 * D2R, 2, 109.47 * D2R, c4, 109.47 * D2R));
    EXPECT_NEAR(angle(pos(q, 1), pos(q, 0), pos(q, 3)), 109.47, 1e-9);
    const double miss = std::fabs(angle(pos(q, 2), pos(q, 0), pos(q, 3)) - 109.47) +
                        std::fabs(angle(pos(q, c4), pos(q, 0), pos(q, 3)) - 109.47);
    EXPECT_LT(miss, 10.0);  // the three carbons leave one good spot for the hydrogen
}

TEST(BuildCoord, RandomDirectionAtBondLengthReproducibleBySeed)
{
    CmdPSF p = hydrogenOnCarbon(0);
    CsysUtility::SetRandSeed(12345);
    EXPECT_TRUE(CmdPSF_Editor(p).FitAtom(0, 3, 1.09));
    const CmdXYZCoord first = pos(p, 3);
    EXPECT_NEAR(dist(first, pos(p, 0)), 1.09, 1e-12);
    CmdPSF_Editor(p).FitAtom(0, 3, 1.09);
    EXPECT_GT(dist(first, pos(p, 3)), 1e-6);  // the next draw goes elsewhere
    CsysUtility::SetRandSeed(12345);
    CmdPSF_Editor(p).FitAtom(0, 3, 1.09);
    EXPECT_NEAR(dist(first, pos(p, 3)), 0.0, 1e-15);
}

// ---------------------------------------------------- fitting from topology

TEST(BuildCoord, FinishFitsAHydrogenByItsPlacedAngles)
{
    CdaZuro ff;
    makeFF(&ff);
    struct Case {
        int nangles;
        const char* how;
    } cases[] = {{2, "seven-argument turn"}, {1, "bond and angle"}, {0, "random direction"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CmdPSF p = hydrogenOnCarbon(c.nangles);
        {
            // without finish no template places it: it stays unset
            LogCapture log;
            CmdPSF_Editor(p).BuildUnknownCoords(&ff, false);
            EXPECT_FALSE(p.m_atoms[3].IsCrdInitiated());
            EXPECT_NE(log.text().find(" total 0 atoms of 1 unknown coordinates built according to the internal "
                                      "coordinates statement of topology\n"),
                      std::string::npos);
        }
        LogCapture log;
        CmdPSF_Editor(p).BuildUnknownCoords(&ff, true);
        EXPECT_NE(log.text().find(" total 1 atoms of 1 unknown"), std::string::npos) << log.text();
        ASSERT_TRUE(p.m_atoms[3].IsCrdInitiated());
        EXPECT_NEAR(dist(pos(p, 3), pos(p, 0)), 1.09, 1e-12);
        if (c.nangles >= 1) EXPECT_NEAR(angle(pos(p, 1), pos(p, 0), pos(p, 3)), 110.0, 1e-9);
        if (c.nangles == 2) EXPECT_LT(std::fabs(angle(pos(p, 2), pos(p, 0), pos(p, 3)) - 110.0), 1.0);
    }
}

TEST(BuildCoord, ParaAidNeedsOnePlacedPartnerOnTheVertex)
{
    CdaZuro ff;
    makeFF(&ff);
    CmdPSF p = hydrogenOnCarbon(1);
    ASSERT_TRUE(p.BuildPara(&ff));
    // the hydrogen's only placed bond partner must be the angle's vertex
    p.m_bonds[2] = CmdPSF_Bond(3, 1);
    p.m_bonds[2].m_itype = p.m_bonds[0].m_itype;
    EXPECT_FALSE(CmdPSF_Editor(p).FitAtomParaAid(3, &ff, false));
    EXPECT_FALSE(p.m_atoms[3].IsCrdInitiated());
    // no placed bond partner at all
    CmdPSF q = hydrogenOnCarbon(1);
    q.m_bonds.pop_back();
    ASSERT_TRUE(q.BuildPara(&ff));
    EXPECT_FALSE(CmdPSF_Editor(q).FitAtomParaAid(3, &ff, false));
    EXPECT_FALSE(CmdPSF_Editor(q).FitAtomParaAid(99, &ff, false));
}

// A ring of five carbons (b0 1.53, theta0 112) placed but for atom 4,
// bonded to 3 and 0: the atom that closes the ring goes at b0 from both
// partners, on the side where the angles it ends come nearest theta0 (the
// pentagon's fifth corner, not its mirror across the line 0-3).  Partners
// too far apart for two bonds: it goes between them and the fit reports it
// placed.
TEST(BuildCoord, AnAtomThatClosesARingGoesAtBondLengthFromBothPartners)
{
    CdaZuro ff;
    makeFF(&ff);
    for (double stretch : {1.0, 1.6}) {
        SCOPED_TRACE(stretch);
        CmdPSF p;
        const double R = 1.53 / (2.0 * std::sin(PI / 5));  // circumradius of the pentagon
        for (int k = 0; k < 4; ++k) {
            const double t = 2.0 * PI * k / 5;
            const double f = k == 3 ? stretch : 1.0;
            addAtom(&p, ("C" + std::to_string(k)).c_str(), "CT", f * R * std::cos(t), f * R * std::sin(t), 0);
        }
        addUnset(&p, "C4", "CT");
        for (int k = 0; k < 5; ++k) p.m_bonds.push_back(CmdPSF_Bond(k, (k + 1) % 5));
        for (int k = 0; k < 5; ++k) p.m_angls.push_back(CmdPSF_Angl(k, (k + 1) % 5, (k + 2) % 5));
        ASSERT_TRUE(p.BuildPara(&ff));
        EXPECT_TRUE(CmdPSF_Editor(p).FitAtomParaAid(4, &ff, false));
        const CmdXYZCoord corner(R * std::cos(8 * PI / 5), R * std::sin(8 * PI / 5), 0);
        if (stretch == 1.0) {
            EXPECT_NEAR(dist(pos(p, 4), pos(p, 0)), 1.53, 1e-9);
            EXPECT_NEAR(dist(pos(p, 4), pos(p, 3)), 1.53, 1e-9);
            EXPECT_LT(dist(pos(p, 4), corner), 0.1);
        } else {
            EXPECT_LT(dist(pos(p, 4), pos(p, 0)) + dist(pos(p, 4), pos(p, 3)), dist(pos(p, 0), pos(p, 3)) + 0.1);
        }
    }
}

// ------------------------------------------------------- template building

namespace {

// Template TRI: atoms N, CA, C, O, H.  O from N, CA, C (last atom of its
// entry); H from N, CA, C (first atom); the peptide-like links: +N from
// this residue's N, CA, C, and -C CA *N H (improper form) for H from the
// previous residue's C, and for the previous residue's C itself.
void addTemplateTRI(CdaZuro* ff)
{
    CmdFFTopRes t;
    t.m_name = "TRI";
    const char* names[] = {"N", "CA", "C", "O", "H"};
    const char* types[] = {"NT", "CT", "CT", "OT", "HN"};
    for (int k = 0; k < 5; ++k) {
        CmdFFTopAtom a;
        a.m_name = names[k];
        a.m_type = types[k];
        t.m_atoms.push_back(a);
    }
    t.m_ics.push_back(ic("N", "CA", "C", "O", "1.45", "110.0", "120.0", "121.0", "1.23"));
    t.m_ics.push_back(ic("-C", "CA", "*N", "H", "1.35", "124.0", "180.0", "115.0", "1.0"));
    t.m_ics.push_back(ic("N", "CA", "C", "+N", "1.45", "110.0", "150.0", "116.0", "1.34"));
    ff->m_residues.push_back(t);
}

// Residue r of segment A named TRI with N, CA, C set (a bent backbone
// shifted along x by 4 A per residue) and O and H without coordinates.
void addTRI(CmdPSF* p, int r)
{
    const double x = 4.0 * (r - 1);
    addAtom(p, "N", "NT", x, 0, 0, r, "TRI");
    addAtom(p, "CA", "CT", x + 1.45, 0, 0, r, "TRI");
    addAtom(p, "C", "CT", x + 1.45 + 1.52 * std::cos(70 * D2R), 1.52 * std::sin(70 * D2R), 0, r, "TRI");
    addUnset(p, "O", "OT", r, "TRI");
    addUnset(p, "H", "HN", r, "TRI");
}

}  // namespace

TEST(BuildCoord, TemplatesPlaceOwnAndLinkedAtoms)
{
    CdaZuro ff;
    makeFF(&ff);
    addTemplateTRI(&ff);
    CmdPSF p;
    addTRI(&p, 1);
    addTRI(&p, 2);
    LogCapture log;
    CmdPSF_Editor(p).BuildUnknownCoords(&ff, false);
    // O of both residues; H only of residue 2 (residue 1 has no previous C)
    EXPECT_NE(log.text().find(" total 3 atoms of 4 unknown coordinates built"), std::string::npos) << log.text();
    for (int r = 0; r < 2; ++r) {
        const int n = 5 * r;
        EXPECT_NEAR(dist(pos(p, n + 2), pos(p, n + 3)), 1.23, 1e-9);
        EXPECT_NEAR(angle(pos(p, n + 1), pos(p, n + 2), pos(p, n + 3)), 121.0, 1e-9);
        EXPECT_NEAR(angleDiff(dihedral(pos(p, n), pos(p, n + 1), pos(p, n + 2), pos(p, n + 3)), 120.0), 0, 1e-9);
    }
    EXPECT_FALSE(p.m_atoms[4].IsCrdInitiated());
    // H of residue 2 from C of residue 1 (K = N, improper form, last atom)
    EXPECT_NEAR(dist(pos(p, 5), pos(p, 9)), 1.0, 1e-9);
    EXPECT_NEAR(angle(pos(p, 6), pos(p, 5), pos(p, 9)), 115.0, 1e-9);
    EXPECT_NEAR(angleDiff(dihedral(pos(p, 2), pos(p, 6), pos(p, 5), pos(p, 9)), 180.0), 0, 1e-9);
}

TEST(BuildCoord, PreviousAndNextResidueTemplates)
{
    CdaZuro ff;
    makeFF(&ff);
    addTemplateTRI(&ff);
    {
        // N of residue 2 only through residue 1's "+N" entry
        CmdPSF p;
        addTRI(&p, 1);
        addTRI(&p, 2);
        p.m_atoms[5].ResetCoordinates();
        const CmdPSF_AtomGroup g(std::vector<int>{5});
        LogCapture log;
        CmdPSF_Editor(p).BuildCoords(&ff, &g);
        EXPECT_NE(log.text().find(" total 1 atoms of 1 request coordinates rebuilt according to the internal "
                                  "coordinates statement of topology\n"),
                  std::string::npos)
            << log.text();
        EXPECT_NEAR(dist(pos(p, 2), pos(p, 5)), 1.34, 1e-9);
        EXPECT_NEAR(angle(pos(p, 1), pos(p, 2), pos(p, 5)), 116.0, 1e-9);
        EXPECT_NEAR(angleDiff(dihedral(pos(p, 0), pos(p, 1), pos(p, 2), pos(p, 5)), 150.0), 0, 1e-9);
    }
    {
        // C of residue 1 only through residue 2's "-C" entry (first atom,
        // improper form): needs N, CA and H of residue 2
        CmdPSF p;
        addTRI(&p, 1);
        addTRI(&p, 2);
        p.m_atoms[9].m_crd = CmdXYZCoord(4.0 - 0.5, -0.8, 0.3);
        p.m_atoms[2].ResetCoordinates();
        LogCapture log;
        CmdPSF_Editor(p).BuildUnknownCoords(&ff, false);
        ASSERT_TRUE(p.m_atoms[2].IsCrdInitiated());
        EXPECT_NEAR(dist(pos(p, 2), pos(p, 5)), 1.35, 1e-9);
        EXPECT_NEAR(angle(pos(p, 2), pos(p, 5), pos(p, 6)), 124.0, 1e-9);
        EXPECT_NEAR(angleDiff(dihedral(pos(p, 2), pos(p, 6), pos(p, 5), pos(p, 9)), 180.0), 0, 1e-9);
    }
}

TEST(BuildCoord, TemplatePositionRefittedOnlyWhenAnglesMissBadly)
{
    CdaZuro ff;
    makeFF(&ff);
    // template CH: H from C0, C1, C2 with the angle H-C0-C1 given per case
    auto run = [&](const char* angH, int nangles) {
        CdaZuro f = ff;
        CmdFFTopRes t;
        t.m_name = "CH";
        t.m_ics.push_back(ic("H", "C0", "C1", "C2", "1.09", angH, "-120.0", "112.0", "1.53"));
        CmdFFTopAtom a;
        a.m_name = "H";
        t.m_atoms.push_back(a);
        f.m_residues.push_back(t);
        CmdPSF p = hydrogenOnCarbon(nangles, "CH");
        LogCapture quiet;
        CmdPSF_Editor(p).BuildUnknownCoords(&f, false);
        return angle(pos(p, 1), pos(p, 0), pos(p, 3));
    };
    // 20 degrees off theta0 (110): kept where the template put it
    EXPECT_NEAR(run("130.0", 2), 130.0, 1e-9);
    // 31 degrees off with two placed angles and one bond: refitted
    EXPECT_NEAR(run("141.0", 2), 110.0, 1e-9);
    // 31 degrees off but only one angle: no refit form applies, kept
    EXPECT_NEAR(run("141.0", 1), 141.0, 1e-9);
}

TEST(BuildCoord, NothingToBuildAndGroupRebuilds)
{
    CdaZuro noTypes;  // a parameter assignment would complain about this one
    CmdPSF p = hydrogenOnCarbon(2);
    p.m_atoms[3].m_crd = CmdXYZCoord(0, 0, 1.09);
    {
        LogCapture log;
        CmdPSF_Editor(p).BuildUnknownCoords(&noTypes, true);
        EXPECT_EQ(log.text(), " there are no uninitiated coordinates in the system\n");
    }
    CdaZuro ff;
    makeFF(&ff);
    addTemplateTRI(&ff);
    CmdPSF q;
    addTRI(&q, 1);
    q.m_atoms[3].m_crd = CmdXYZCoord(7, 7, 7);  // O has a position, wrong
    // listed twice: rebuilt at the first sight, and both entries leave
    const CmdPSF_AtomGroup g(std::vector<int>{3, 3, 99});
    LogCapture log;
    CmdPSF_Editor(q).BuildCoords(&ff, &g);
    EXPECT_NE(log.text().find(" total 2 atoms of 3 request coordinates rebuilt"), std::string::npos) << log.text();
    EXPECT_NEAR(dist(pos(q, 2), pos(q, 3)), 1.23, 1e-9);
    const CmdPSF_AtomGroup empty;
    CmdPSF_Editor(q).BuildCoords(&ff, &empty);  // nothing, not even the log line
    EXPECT_EQ(log.text().find("of 0 request"), std::string::npos);
}

// ----------------------------------------------------------- real system

namespace {

// Whether one internal-coordinate entry of the template tpl, read in the
// residue context (cur, prev, next), names atom `atom` and is reproduced
// by the current positions.
bool reproducesAnEntry(const CmdPSF& p, CmdFFTopRes* tpl, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                       const CmdPSF_Residue* next, int atom)
{
    if (!tpl) return false;
    for (const CmdFFTopIC& e : tpl->m_ics) {
        const int i = p.GetAtomIn(cur, prev, next, e.m_nameI);
        const int j = p.GetAtomIn(cur, prev, next, e.m_nameJ);
        const int k = p.GetAtomIn(cur, prev, next, e.m_nameK.GetNameRemoveFirstStar());
        const int l = p.GetAtomIn(cur, prev, next, e.m_nameL);
        if (i < 0 || j < 0 || k < 0 || l < 0 || (atom != i && atom != l)) continue;
        const CmdXYZCoord &I = pos(p, i), &J = pos(p, j), &K = pos(p, k), &L = pos(p, l);
        const double dihe = dihedral(I, J, K, L);
        if (angleDiff(dihe, e.m_dihe) > 1e-6) continue;
        if (atom == l) {
            if (std::fabs(dist(K, L) - e.m_bond2) < 1e-6 && std::fabs(angle(J, K, L) - e.m_angl2) < 1e-6)
                return true;
        } else if (e.IsImproper()) {
            if (std::fabs(dist(I, K) - e.m_bond1) < 1e-6 && std::fabs(angle(I, K, J) - e.m_angl1) < 1e-6)
                return true;
        } else if (std::fabs(dist(I, J) - e.m_bond1) < 1e-6 && std::fabs(angle(I, J, K) - e.m_angl1) < 1e-6) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(BuildCoordRealData, RebuiltHydrogensReproduceTheTemplateGeometry)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string dir = topotest::sharedDataDir() + "/aa20_vac/";
    CdaZuro ff;
    CmdPSF p;
    {
        LogCapture quiet;
        ASSERT_TRUE(ff.ReadTopsCharmm((dir + "top_all36_prot.rtf").c_str(), false));
        ASSERT_TRUE(ff.ReadRaraCharmmPara((dir + "par_all36m_prot.prm").c_str(), true));
        ASSERT_TRUE(CmdPSF_Reader(p).LoadCharmmPSF((dir + "step1_pdbreader.psf").c_str(), &ff));
        ASSERT_TRUE(CmdPSF_Reader(p).LoadCoordinatesCharmmFmt((dir + "step1_pdbreader.crd").c_str()));
        ASSERT_TRUE(p.BuildPara(&ff));
    }
    // every hydrogen its residue template names (the terminal patches'
    // hydrogens are no template atoms and stay)
    std::vector<int> removed;
    for (int k = 0; k < p.GetAtomCount(); ++k) {
        CmdPSF_Atom& a = p.m_atoms[(size_t)k];
        CmdFFTopRes* t = ff.GetResidue(a.m_resname);
        if (!a.IsHydrogen() || !t || t->GetAtom(a.m_name) < 0) continue;
        a.ResetCoordinates();
        removed.push_back(k);
    }
    ASSERT_GT(removed.size(), 100u);
    LogCapture log;
    CmdPSF_Editor(p).BuildUnknownCoords(&ff, false);
    const std::string expect = " total " + std::to_string(removed.size()) + " atoms of " +
                               std::to_string(removed.size()) + " unknown coordinates built";
    EXPECT_NE(log.text().find(expect), std::string::npos) << log.text();

    int unexplained = 0;
    for (int k : removed) {
        ASSERT_TRUE(p.m_atoms[(size_t)k].IsCrdInitiated()) << p.GetAtomDesc(k, false).c_str();
        const CmdPSF_Residue r = p.GetResidue(k);
        const CmdPSF_Residue prev = p.GetResidue(r.m_segname, r.m_resid - 1);
        const CmdPSF_Residue next = p.GetResidue(r.m_segname, r.m_resid + 1);
        const CmdPSF_Residue* pp = prev.isEmpty() ? nullptr : &prev;
        const CmdPSF_Residue* pn = next.isEmpty() ? nullptr : &next;
        const bool ok = reproducesAnEntry(p, ff.GetResidue(r.m_resname), &r, pp, pn, k) ||
                        (pp && reproducesAnEntry(p, ff.GetResidue(prev.m_resname), pp, nullptr, &r, k)) ||
                        (pn && reproducesAnEntry(p, ff.GetResidue(next.m_resname), pn, &r, nullptr, k));
        if (!ok) {
            ++unexplained;
            ADD_FAILURE() << "no entry reproduced for" << p.GetAtomDesc(k, true).c_str();
        }
    }
    EXPECT_EQ(unexplained, 0);
}
