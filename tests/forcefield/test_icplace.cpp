// Placing atoms of a molecular system from the internal-coordinate tables of
// residue templates: an atom of the template's own residue, one of the next
// residue ('+' names) and one of the previous residue ('-' names).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fftest_util.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_icplace.h"

namespace {

const double RAD2DEG = 57.29577951308232;

double dist(const CmdXYZCoord& a, const CmdXYZCoord& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

double angle(const CmdXYZCoord& a, const CmdXYZCoord& v, const CmdXYZCoord& b)
{
    const double ux = a.x - v.x, uy = a.y - v.y, uz = a.z - v.z;
    const double wx = b.x - v.x, wy = b.y - v.y, wz = b.z - v.z;
    return std::acos((ux * wx + uy * wy + uz * wz) /
                     std::sqrt((ux * ux + uy * uy + uz * uz) * (wx * wx + wy * wy + wz * wz))) *
           RAD2DEG;
}

double dihedral(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3, const CmdXYZCoord& p4)
{
    const double b1[3] = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    const double b2[3] = {p3.x - p2.x, p3.y - p2.y, p3.z - p2.z};
    const double b3[3] = {p4.x - p3.x, p4.y - p3.y, p4.z - p3.z};
    const double n1[3] = {b1[1] * b2[2] - b1[2] * b2[1], b1[2] * b2[0] - b1[0] * b2[2], b1[0] * b2[1] - b1[1] * b2[0]};
    const double n2[3] = {b2[1] * b3[2] - b2[2] * b3[1], b2[2] * b3[0] - b2[0] * b3[2], b2[0] * b3[1] - b2[1] * b3[0]};
    const double lb2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
    return std::atan2(lb2 * (b1[0] * n2[0] + b1[1] * n2[1] + b1[2] * n2[2]),
                      n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]) *
           RAD2DEG;
}

// ALA 1 - GLY 2 of the fixture templates; the backbone and a few more atoms
// placed by hand, the rest unset.
class TwoResidues : public ::testing::Test {
protected:
    void SetUp() override
    {
        fftest::LogCapture log;
        ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
        ASSERT_TRUE(ff.ReadRaraCharmmPara(fftest::fixture("mini.prm").c_str(), false));
        add("ALA", ala);
        add("GLY", gly);
        place("ALA", "N", 0.0, 0.0, 0.0);
        place("ALA", "CA", 1.46, 0.0, 0.0);
        place("ALA", "C", 2.0, 1.44, 0.0);
        place("GLY", "N", 3.3, 1.55, 0.3);
        place("GLY", "CA", 4.0, 2.8, 0.5);
        place("GLY", "HN", 3.8, 0.7, 0.1);
        r1 = psf.GetResidue(CmdPSF_TypeName("PROA"), 1);
        r2 = psf.GetResidue(CmdPSF_TypeName("PROA"), 2);
        ASSERT_EQ(r1.GetAtomCount(), 10);
        ASSERT_EQ(r2.GetAtomCount(), 7);
    }
    void add(const char* resname, std::vector<int>& list)
    {
        const CmdFFTopRes* t = ff.GetResidue(resname);
        ASSERT_NE(t, nullptr);
        for (const CmdFFTopAtom& ta : t->m_atoms) {
            CmdPSF_Atom a;
            a.m_name = ta.m_name;
            a.m_typename = ta.m_type;
            a.m_resname = resname;
            a.m_segname = "PROA";
            a.m_resid = resname[0] == 'A' ? 1 : 2;
            a.m_index = (int)psf.m_atoms.size();
            list.push_back(a.m_index);
            psf.m_atoms.push_back(a);
        }
    }
    CmdPSF_Atom& at(const char* resname, const char* name)
    {
        const std::vector<int>& list = resname[0] == 'A' ? ala : gly;
        return psf.m_atoms[psf.GetAtomIn(list, CmdPSF_TypeName(name))];
    }
    void place(const char* resname, const char* name, double x, double y, double z)
    {
        CmdPSF_Atom& a = at(resname, name);
        a.m_crd = CmdXYZCoord(x, y, z);
        a.m_bCrdSet = true;
    }

    CdaZuro ff;
    CmdPSF psf;
    std::vector<int> ala, gly;  // atom indices of the two residues
    CmdPSF_Residue r1, r2;      // their views
};

}  // namespace

TEST_F(TwoResidues, OwnResidueAtomFromANeighbourPartner)
{
    // ALA O from "+N CA *C O": the fourth atom, its first partner in GLY
    CmdFFTopRes* t = ff.GetResidue("ALA");
    CmdPSF_Atom& o = at("ALA", "O");
    ASSERT_TRUE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &o, &ff));
    EXPECT_NEAR(dist(at("ALA", "C").m_crd, o.m_crd), 1.23, 1e-6);
    EXPECT_NEAR(angle(at("ALA", "CA").m_crd, at("ALA", "C").m_crd, o.m_crd), 121.0, 1e-6);
    EXPECT_NEAR(std::fabs(dihedral(at("GLY", "N").m_crd, at("ALA", "CA").m_crd, at("ALA", "C").m_crd, o.m_crd)),
                180.0, 1e-6);
    EXPECT_TRUE(o.IsCrdInitiated());

    // ALA CB from "N C *CA CB": the improper form with the dihedral 122
    CmdPSF_Atom& cb = at("ALA", "CB");
    ASSERT_TRUE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &cb, &ff));
    EXPECT_NEAR(dist(at("ALA", "CA").m_crd, cb.m_crd), 1.54, 1e-6);
    EXPECT_NEAR(angle(cb.m_crd, at("ALA", "CA").m_crd, at("ALA", "C").m_crd), 111.0, 1e-6);
    EXPECT_NEAR(dihedral(at("ALA", "N").m_crd, at("ALA", "C").m_crd, at("ALA", "CA").m_crd, cb.m_crd), 122.0, 1e-6);
}

TEST_F(TwoResidues, AtomsOfTheNeighbours)
{
    // GLY N from ALA's "N CA C +N"
    CmdPSF_Atom& n = at("GLY", "N");
    n.m_crd = CmdXYZCoord(9999.999, 9999.999, 9999.999);
    ASSERT_TRUE(FitAtomByICnext(ff.GetResidue("ALA"), &psf, &r1, nullptr, &r2, &n, &ff));
    EXPECT_NEAR(dist(at("ALA", "C").m_crd, n.m_crd), 1.35, 1e-6);
    EXPECT_NEAR(angle(at("ALA", "CA").m_crd, at("ALA", "C").m_crd, n.m_crd), 117.0, 1e-6);
    EXPECT_NEAR(std::fabs(dihedral(at("ALA", "N").m_crd, at("ALA", "CA").m_crd, at("ALA", "C").m_crd, n.m_crd)),
                180.0, 1e-6);

    // ALA C from GLY's "-C CA *N HN": the first atom, in the residue before
    CmdPSF_Atom& c = at("ALA", "C");
    ASSERT_TRUE(FitAtomByIClead(ff.GetResidue("GLY"), &psf, &r2, &r1, nullptr, &c, &ff));
    EXPECT_NEAR(dist(c.m_crd, n.m_crd), 1.35, 1e-6);
    EXPECT_NEAR(angle(c.m_crd, n.m_crd, at("GLY", "CA").m_crd), 124.0, 1e-6);
    EXPECT_NEAR(std::fabs(dihedral(c.m_crd, at("GLY", "CA").m_crd, n.m_crd, at("GLY", "HN").m_crd)), 180.0, 1e-6);
}

TEST_F(TwoResidues, NoEntryThatCanPlace)
{
    CmdFFTopRes* t = ff.GetResidue("ALA");
    // HN needs -C: there is no previous residue
    CmdPSF_Atom& hn = at("ALA", "HN");
    const CmdXYZCoord before = hn.m_crd;
    EXPECT_FALSE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &hn, &ff));
    EXPECT_EQ(hn.m_crd.x, before.x);
    // HB2 needs HB1, which has no coordinates yet; HB1 needs CB
    EXPECT_FALSE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &at("ALA", "HB2"), &ff));
    EXPECT_FALSE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &at("ALA", "HB1"), &ff));
    ASSERT_TRUE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &at("ALA", "CB"), &ff));
    ASSERT_TRUE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &at("ALA", "HB1"), &ff));
    EXPECT_TRUE(FitAtomByICcur(t, &psf, &r1, nullptr, &r2, &at("ALA", "HB2"), &ff));
    // a '+' entry does not place an atom of the own residue, and the other way round
    EXPECT_FALSE(FitAtomByICnext(t, &psf, &r1, nullptr, &r2, &at("GLY", "HA1"), &ff));
    EXPECT_FALSE(FitAtomByIClead(ff.GetResidue("GLY"), &psf, &r2, &r1, nullptr, &at("ALA", "CA"), &ff));
}

TEST_F(TwoResidues, ValuesCompletedFromParameters)
{
    // NTER's "HT1 N CA C" carries zeros: completed from the bonds and angles
    CmdFFTopRes* nter = ff.GetPResidue("NTER");
    ASSERT_NE(nter, nullptr);
    CmdPSF_Atom ht1 = psf.m_atoms[ala[0]];
    ht1.m_name = "HT1";
    ht1.m_typename = "HC";
    ht1.m_crd = CmdXYZCoord(9999.999, 9999.999, 9999.999);
    ht1.m_bCrdSet = false;
    ht1.m_index = (int)psf.m_atoms.size();
    psf.m_atoms.push_back(ht1);
    at("ALA", "N").m_typename = "NH3";
    CmdPSF_Atom* h = &psf.m_atoms.back();
    const CmdPSF_Residue res = psf.GetResidue(CmdPSF_TypeName("PROA"), 1);  // formed again
    ASSERT_EQ(res.GetAtomCount(), 11);
    EXPECT_FALSE(nter->m_ics[0].IsValid());
    ASSERT_TRUE(FitAtomByICcur(nter, &psf, &res, nullptr, nullptr, h, &ff)) << "first ic of NTER";
    EXPECT_NEAR(dist(h->m_crd, at("ALA", "N").m_crd), 1.04, 1e-6);  // NH3-HC
    EXPECT_NEAR(angle(h->m_crd, at("ALA", "N").m_crd, at("ALA", "CA").m_crd), 109.5, 1e-6);
    EXPECT_DOUBLE_EQ(nter->m_ics[0].m_bond2, 1.491);  // CT1-C: the later of the two lines
    EXPECT_TRUE(nter->m_ics[0].IsValid());
}
