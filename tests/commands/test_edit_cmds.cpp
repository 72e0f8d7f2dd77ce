// The editing commands as scripts inside the test process: atom (moves,
// names, numbers, properties, coordinates, freezing, listing, and every
// refusal), delete with each term type and its counts, addbond with its
// refusals, mvatomidx and sorttop with the maps they make.  Systems are
// hand-made here or built from tests/molsys/data/templates.rtf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/template_testutil.h"
#include "interp/cmd_testutil.h"

namespace {

using templtest::addReadAtom;
using templtest::find;

class EditCmds : public cmdtest::CmdTest
{
protected:
    void TearDown() override
    {
        cmdtest::ReleaseObjects();
        cmdtest::CmdTest::TearDown();
    }
    // ten atoms 0..9, x = index, residues 1..5 of two atoms each, segment A
    // for residues 1-3 and B for 4-5; bonds i-(i+1) for i = 0..8
    void tenAtoms()
    {
        g_psf = new CmdPSF;
        for (int k = 0; k < 10; ++k)
            addReadAtom(g_psf, k < 6 ? "A" : "B", k / 2 + 1, "RES", k % 2 ? "H" : "C", 1.0 * k, 0.5, -0.5);
        for (int k = 0; k < 9; ++k) g_psf->m_bonds.push_back(CmdPSF_Bond(k, k + 1));
    }
    // a peptide of three ALA from the templates, with atoms placed
    void peptide()
    {
        g_ffPara = new CdaZuro;
        ASSERT_TRUE(templtest::loadTemplates(g_ffPara));
        g_psf = new CmdPSF;
        for (int r = 1; r <= 3; ++r) ASSERT_FALSE(CmdPSF_Editor(*g_psf).AddResidue("P", r, "ALA", g_ffPara).isEmpty());
        for (int k = 0; k < g_psf->GetAtomCount(); ++k) {
            const double xyz[3] = {std::cos(k), std::sin(1.3 * k), 0.1 * k};
            g_psf->m_atoms[(size_t)k].SetCrd(xyz);
        }
    }
    void fails(const std::string& script, const std::string& line)
    {
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
    }
    const CmdXYZCoord& at(int k) const { return g_psf->m_atoms[(size_t)k].m_crd; }
};

TEST_F(EditCmds, AtomMovesTranslateRotateOrient)
{
    tenAtoms();
    std::string log;
    ASSERT_TRUE(Run("atom translate select=all vector=1,0,0\n", &log)) << log;
    EXPECT_NE(log.find(" Translated 1 0 0\n"), std::string::npos);
    EXPECT_EQ(at(0).x, 1.0);
    // the bounding box of atoms 2..3 centred on the point
    ASSERT_TRUE(Run("atom transto select=\"atomi 2:3\" pos=(10,10,10)\n", &log)) << log;
    EXPECT_DOUBLE_EQ(at(2).x + at(3).x, 20.0);
    EXPECT_DOUBLE_EQ(at(2).y, 10.0);
    // a quarter turn about z through the origin: (1, 0, 0) goes to (0, 1, 0)
    g_psf->m_atoms[0].m_crd = CmdXYZCoord(1, 0, 0);
    ASSERT_TRUE(Run("atom rotate select=\"atomi 0\" angle=90 vector=0,0,1 point=0,0,0\n", &log)) << log;
    EXPECT_NEAR(at(0).x, 0.0, 1e-14);
    EXPECT_NEAR(at(0).y, 1.0, 1e-14);
    // about an axis through another point
    ASSERT_TRUE(Run("atom rotate select=\"atomi 0\" theta=180 axisv=0,0,2 origin=1,1,0\n", &log)) << log;
    EXPECT_NEAR(at(0).x, 2.0, 1e-14);
    EXPECT_NEAR(at(0).y, 1.0, 1e-14);
    fails("atom rotate select=all vector=0,0,1\n", "** no valude specified\n");
    fails("atom rotate select=all angle=30\n", "** invalid rotation axis 0 0 0\n");
    // a first word with "=" leaves the subcommand to the key: rotate is an
    // unknown word, which fails the command
    fails("atom select=all rotate angle=30 vector=0,0,1\n", "** unknown or bad arguments: rotate ");

    // orient: the mass centre to the origin, the principal axis onto z
    for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_mass = 1.0 + a.m_index % 3;
    g_psf->m_atoms[5].m_crd.y = 3.0;
    g_psf->m_atoms[7].m_crd.z = 2.0;
    CmdPSF_AtomGroup all;
    all.SetAll(g_psf);
    const CmdXYZCoord c0 = all.GetMassCenterPSF(g_psf, nullptr);
    ASSERT_TRUE(Run("atom orient select=all notranslate\n", &log)) << log;
    const CmdXYZCoord c1 = all.GetMassCenterPSF(g_psf, nullptr);
    EXPECT_NEAR(c1.x, c0.x, 1e-12);
    EXPECT_NEAR(c1.z, c0.z, 1e-12);
    ASSERT_TRUE(Run("atom reorient select=all\n", &log)) << log;
    const CmdXYZCoord c2 = all.GetMassCenterPSF(g_psf, nullptr);
    EXPECT_NEAR(c2.x * c2.x + c2.y * c2.y + c2.z * c2.z, 0.0, 1e-24);
    CmdXYZCoord a1, a2, a3;
    all.GetPrincipalAxes(g_psf, &a1, &a2, &a3);
    EXPECT_NEAR(std::fabs(a1.z), 1.0, 1e-10);
    EXPECT_NEAR(std::fabs(a2.y), 1.0, 1e-10);
    EXPECT_NE(log.find("Principal monments of inertia, in amu*A^2\n"), std::string::npos);
    EXPECT_NE(Var("xax1"), "<undefined>");
    // the published axes are those of the reoriented group
    EXPECT_NEAR(std::fabs(std::atof(Var("Zax1").c_str())), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(std::atof(Var("Yax2").c_str())), 1.0, 1e-9);
}

TEST_F(EditCmds, AtomNamesNumbersAndProperties)
{
    tenAtoms();
    std::string log;
    ASSERT_TRUE(Run("atom segn select=\"segid B\" name=\" WAT \"\n", &log)) << log;
    EXPECT_NE(log.find(" total 4 atoms changed\n"), std::string::npos);
    EXPECT_STREQ(g_psf->m_atoms[9].m_segname.c_str(), "WAT");
    ASSERT_TRUE(Run("atom resn select=\"segid WAT\" name=HOH\natom atomname select=\"atomi 0\" newname=CA\n", &log));
    EXPECT_STREQ(g_psf->m_atoms[6].m_resname.c_str(), "HOH");
    EXPECT_STREQ(g_psf->m_atoms[0].m_name.c_str(), "CA");
    fails("atom atomname select=all name=\"  \"\n", "** new atom name is empty");
    // residues renumbered per segment from the same start
    ASSERT_TRUE(Run("atom resortresid select=all istart=11\n", &log)) << log;
    EXPECT_EQ(g_psf->m_atoms[0].m_resid, 11);
    EXPECT_EQ(g_psf->m_atoms[5].m_resid, 13);
    EXPECT_EQ(g_psf->m_atoms[6].m_resid, 11);
    ASSERT_TRUE(Run("atom resid select=\"atomi 1\" seq=40\n", &log)) << log;
    EXPECT_EQ(g_psf->m_atoms[1].m_resid, 40);
    fails("atom resid select=\"atomi 1\"\n", "** no valude specified\n");
    ASSERT_TRUE(Run("atom charge select=\"atomi 2:3\" value=-0.5\natom mass select=all newmass=12\n"
                    "atom weight select=all weight=0.25\natom fric select=all value=5\n",
                    &log))
        << log;
    EXPECT_EQ(g_psf->m_atoms[3].m_charge, -0.5);
    EXPECT_EQ(g_psf->m_atoms[4].m_charge, 0.0);
    EXPECT_EQ(g_psf->m_atoms[9].m_mass, 12.0);
    EXPECT_EQ(g_psf->m_atoms[9].m_weight, 0.25);
    EXPECT_EQ(g_psf->m_atoms[9].m_friction, 5.0);
    for (const char* s : {"charge", "mass", "weight", "fric"})
        fails(std::string("atom ") + s + " select=all\n", "** no valude specified\n");
    // a negative mass is refused, every mass as it was
    fails("atom mass select=\"atomi 2\" value=-5\n", "** atom mass: -5 is no mass (amu, 0 or more); nothing changed\n");
    EXPECT_EQ(g_psf->m_atoms[2].m_mass, 12.0);
    // so is a negative friction (under every name of the property), as
    // lngfric refuses it; 0 is taken
    for (const char* s : {"fric", "beta", "lngfric"}) {
        fails(std::string("atom ") + s + " select=\"atomi 2\" value=-1\n",
              std::string("** Langevin friction coefficient must not be negative: -1 (atom ") + s +
                  "); nothing changed\n");
        EXPECT_EQ(g_psf->m_atoms[2].m_friction, 5.0);
    }
    ASSERT_TRUE(Run("atom fric select=\"atomi 2\" value=0\n", &log)) << log;
    EXPECT_EQ(g_psf->m_atoms[2].m_friction, 0.0);
    // type needs the force field
    fails("atom type select=all name=CT1\n", "** no force field loaded\n");
    fails("atom rebuildcoord select=all\n", "** no force field loaded\n");
    g_ffPara = new CdaZuro;
    ASSERT_TRUE(templtest::loadTemplates(g_ffPara));
    // a type drives the parameters of the atom's terms: with templates and
    // no parameters none has them, and nothing changes (a retyping with its
    // parameters: tests/scripts/atom_type.sh)
    const CmdPSF_TypeName was = g_psf->m_atoms[0].m_typename;
    fails("atom type select=\"atomi 0\" name=CT1\n",
          "** atom type: with the type CT1 the system has a term that the parameters loaded do not hold (above): "
          "nothing changed\n");
    EXPECT_TRUE(g_psf->m_atoms[0].m_typename == was);
    fails("atom type select=all name=NOPE\n",
          "** atom type: \"NOPE\" is no atom type of the force field loaded (the MASS lines of its topology): nothing "
          "changed\n");
}

TEST_F(EditCmds, AtomCoordinatesFreezingListingAndRefusals)
{
    tenAtoms();
    std::string log;
    ASSERT_TRUE(Run("atom resetcrd select=\"atomi 4\"\n", &log)) << log;
    EXPECT_FALSE(g_psf->m_atoms[4].IsCrdInitiated());
    EXPECT_EQ(g_psf->GetUnassignedCoordsCount(nullptr), 1);
    ASSERT_TRUE(Run("atom freeze select=\"atomi 1:2\"\n", &log)) << log;
    EXPECT_NE(log.find(" total 2 of 10 atoms froze/fixed\n"), std::string::npos);
    EXPECT_EQ(g_psf->m_atoms[1].m_imove, 1);
    EXPECT_EQ(g_psf->m_atoms[3].m_imove, 0);
    // no atom: everything unfrozen, and the line says so
    ASSERT_TRUE(Run("atom fix select=none\n", &log)) << log;
    EXPECT_NE(log.find(" total 0 of 10 atoms froze/fixed\n"), std::string::npos);
    EXPECT_EQ(g_psf->m_atoms[1].m_imove, 0);
    ASSERT_TRUE(Run("atom translate select=none vector=1,1,1\n", &log)) << log;
    EXPECT_NE(log.find(" nothing selected!\n"), std::string::npos);
    // the listing comes before the subcommand is looked at
    EXPECT_FALSE(Run("atom shake select=\"atomi 9\" print\n", &log));
    EXPECT_NE(log.find("invalid command shake\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Total 1 atoms in selection\n   0   B      5 RES H 9.000 0.500 -0.500\n"), std::string::npos)
        << log;
    fails("atom translate vector=1,0,0\n", " ** selection need select argument\n");
    fails("atom translate select=\"bogus 1\" vector=1,0,0\n", "** invalid selection expr: bogus 1\n");
    delete g_psf;
    g_psf = nullptr;
    fails("atom translate select=all vector=1,0,0\n", "Please load a psf first\n");
}

TEST_F(EditCmds, DeleteEachTermTypeWithItsCounts)
{
    peptide();
    std::string log;
    const int c1 = find(*g_psf, "P", 1, "C"), n2 = find(*g_psf, "P", 2, "N"), ca2 = find(*g_psf, "P", 2, "CA");
    // what holds the bond C1-N2, counted here
    int na = 0, nd = 0, ni = 0, nc = 0;
    for (const CmdPSF_Angl& a : g_psf->m_angls) na += a.hasBond(c1, n2);
    for (const CmdPSF_Dihe& d : g_psf->m_dihes) nd += d.hasBond(c1, n2);
    for (const CmdPSF_Impr& d : g_psf->m_imprs) ni += d.hasBond(c1, n2);
    for (const CmdPSF_Cmap& c : g_psf->m_cmaps) nc += c.hasBond(c1, n2);
    ASSERT_TRUE(Run("delete bond select=\"atom P 1 C\" select=\"atom P 2 N\"\n", &log)) << log;
    EXPECT_NE(log.find(" total 1 bonds removed\n total " + std::to_string(na) + " angles removed\n total " +
                       std::to_string(nd) + " dihedrals removed\n total " + std::to_string(ni) +
                       " improper dihedrals removed\n total " + std::to_string(nc) + " cross terms removed\n"),
              std::string::npos)
        << log;
    EXPECT_GT(na * nd * ni * nc, 0);
    // lists of 2, 1 and 2 atoms: four triples, at most one angle each
    ASSERT_TRUE(Run("delete angle select=\"atom P 2 HN\" select=\"atom P 2 CA\" select=\"name C CB and resid 2\"\n",
                    &log));
    EXPECT_NE(log.find(" total 0 angles removed\n"), std::string::npos) << log;
    ASSERT_TRUE(Run("delete angle select=\"atom P 2 N\" select=\"atom P 2 CA\" select=\"name C CB and resid 2\"\n",
                    &log));
    EXPECT_NE(log.find(" total 2 angles removed\n"), std::string::npos) << log;
    // dihedrals about CA2-C2 in both directions; impropers by their first atom
    int about = 0;
    const int cc2 = find(*g_psf, "P", 2, "C");
    for (const CmdPSF_Dihe& d : g_psf->m_dihes) about += (d.m_j == ca2 && d.m_k == cc2) || (d.m_j == cc2 && d.m_k == ca2);
    ASSERT_TRUE(Run("delete dihe select=\"atom P 2 C\" select=\"atom P 2 CA\"\n", &log));
    EXPECT_NE(log.find(" total " + std::to_string(about) + " dihedrals removed\n"), std::string::npos) << log;
    const CmdPSF_Dihe d0 = g_psf->m_dihes[0];
    ASSERT_TRUE(Run("delete dihe4 select=\"atomi " + std::to_string(d0.m_l) + "\" select=\"atomi " +
                        std::to_string(d0.m_k) + "\" select=\"atomi " + std::to_string(d0.m_j) + "\" select=\"atomi " +
                        std::to_string(d0.m_i) + "\"\n",
                    &log));
    EXPECT_NE(log.find(" total 1 dihedrals removed\n"), std::string::npos) << log;
    const CmdPSF_Impr i0 = g_psf->m_imprs[0];
    ASSERT_TRUE(Run("delete impr4 select=\"atomi " + std::to_string(i0.m_i) + "\" select=\"atomi " +
                        std::to_string(i0.m_l) + "\" select=\"atomi " + std::to_string(i0.m_j) + "\" select=\"atomi " +
                        std::to_string(i0.m_k) + "\"\n",
                    &log));
    EXPECT_NE(log.find(" total 1 improper dihedrals removed\n"), std::string::npos) << log;
    ASSERT_TRUE(Run("delete improper select=all\n", &log));
    EXPECT_EQ(g_psf->GetImprCount(), 0);
    // atoms with every term that touches them
    ASSERT_TRUE(Run("delete select=\"resid 3\"\n", &log)) << log;
    EXPECT_NE(log.find("Total 10 atoms to be deleted\n"), std::string::npos);
    EXPECT_EQ(g_psf->GetAtomCount(), 20);
    // selections that are missing or do not evaluate, an unknown type
    fails("delete type=bond select=all\n", " ** bond deleting operation need two select argument\n");
    fails("delete angle select=all select=all\n", " ** angle deleting operation need 3 select argument\n");
    fails("delete dihe4 select=all\n", " ** dihe4 deleting operation need 4 select argument\n");
    fails("delete dihedral select=all\n", " ** dihe4 deleting operation need 2 select argument\n");
    fails("delete impr4 select=all\n", " ** impr4 deleting operation need 4 select argument\n");
    fails("delete type=atom\n", " ** deleting operation need select argument\n");
    fails("delete select=\"bogus 1\"\n", "** invalid selection expr: bogus 1\n");
    fails("delete bond select=all select=\"resid x\"\n", "** invalid selection expr: resid x\n");
    fails("delete water select=all\n", "** unknown subcommand water\n");
    EXPECT_EQ(g_psf->GetAtomCount(), 20);
    g_core = new CmdCore;
    ASSERT_TRUE(Run("delete select=\"atomi 0\"\n", &log));
    EXPECT_NE(log.find(" You need to re-initiate/rebuild MD system !!!!\n"), std::string::npos);
}

TEST_F(EditCmds, AddbondAddsWithItsTermsAndRefusesWhatExists)
{
    tenAtoms();
    std::string log;
    // 0 and 9 close a ring of ten: an angle at each end, and the dihedral of
    // the two (the chain itself has no angles to pair with)
    ASSERT_TRUE(Run("addbond select=\"atomi 0\" select=\"atomi 9\"\n", &log)) << log;
    EXPECT_NE(log.find("Add bond  A      1 RES C  B      5 RES H\n   2 angles added\n   1 dihedrals added\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(g_psf->isBondExist(0, 9));
    const int nb = g_psf->GetBondCount();
    fails("addbond atom1=\"atomi 1\" atom2=\"atomi 0\"\n", "** bond ");
    fails("addbond select=\"atomi 3\" select=\"atomi 3\"\n", "** cannot bond atom");
    fails("addbond select=\"atomi 3 5\" select=\"atomi 3 6\"\n", "** cannot bond atom");
    // the second pair exists: the first is not added either
    fails("addbond atom1=\"atomi 2 8\" atom2=\"atomi 7 9\"\n", "already exists");
    fails("addbond select=\"atomi 2 4:5\" select=\"atomi 6 7\"\n", " ** number of atoms in two selection are mismatch\n");
    fails("addbond select=none select=\"atomi 6\"\n", " ** no atoms in first selection\n");
    fails("addbond select=\"atomi 6\" select=none\n", " ** no atoms in second selection\n");
    fails("addbond select=\"atomi 6\"\n", " ** selection need select argument\n");
    fails("addbond select=\"bogus\" select=\"atomi 6\"\n", "** invalid first selection expr: bogus\n");
    fails("addbond select=\"atomi 6\" atom=\"bogus\"\n", "** invalid section selection expr: bogus\n");
    EXPECT_EQ(g_psf->GetBondCount(), nb);
}

TEST_F(EditCmds, MvatomidxAndSorttopMakeTheirMaps)
{
    tenAtoms();
    std::string log;
    ASSERT_TRUE(Run("mvatomidx select=\"atomi 5 9\" pos=0\n", &log)) << log;
    std::vector<int> order;
    for (const CmdPSF_Atom& a : g_psf->m_atoms) order.push_back((int)a.m_crd.x);
    EXPECT_EQ(order, (std::vector<int>{5, 9, 0, 1, 2, 3, 4, 6, 7, 8}));
    // the bond 5-6 now joins atoms 0 and 7
    EXPECT_TRUE(g_psf->isBondExist(0, 7));
    fails("mvatomidx select=\"atomi 1\"\n", "** invalid position to move\n");
    fails("mvatomidx select=\"atomi 1\" pos=10\n", "** invalid position to move\n");
    fails("mvatomidx select=none pos=1\n", "** no atom selected\n");
    fails("mvatomidx select=\"bogus\" pos=1\n", "** no atom selected\n");

    // segments by first appearance (A: atom 5 leads), residues ascending,
    // the atoms of a residue in their current order (5 before 4, 9 before 8)
    ASSERT_TRUE(Run("sorttop atom=off bond angle=off\n", &log)) << log;
    for (const CmdPSF_Bond& b : g_psf->m_bonds) EXPECT_LT(b.m_i, b.m_j);
    EXPECT_EQ(order[0], (int)g_psf->m_atoms[0].m_crd.x);  // atoms untouched
    ASSERT_TRUE(Run("sortmsf\n", &log)) << log;
    order.clear();
    for (const CmdPSF_Atom& a : g_psf->m_atoms) order.push_back((int)a.m_crd.x);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 5, 4, 6, 7, 9, 8}));
    for (size_t k = 1; k < g_psf->m_bonds.size(); ++k)
        EXPECT_TRUE(g_psf->m_bonds[k - 1].m_i < g_psf->m_bonds[k].m_i ||
                    (g_psf->m_bonds[k - 1].m_i == g_psf->m_bonds[k].m_i &&
                     g_psf->m_bonds[k - 1].m_j <= g_psf->m_bonds[k].m_j));
    delete g_psf;
    g_psf = nullptr;
    fails("sorttop\n", "Please load a psf first\n");
}

}  // namespace
