// The box-preparation, cluster and coordinate-set commands as scripts inside
// the test process: replicate, img2box, removeresidueoutsidebox,
// resolveresidueoverlap, defdomain (index file out and in), imggroup and
// clsgroup with their methods, and copycoord; each refusal with its message.
// The cell is set on the system here (the cell command belongs elsewhere).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "molsys/mdpsf.h"
#include "molsys/template_testutil.h"
#include "interp/cmd_testutil.h"

namespace {

using cmdtest::ReadFile;
using cmdtest::WriteFile;
using templtest::addReadAtom;

class BoxCmds : public cmdtest::CmdTest
{
protected:
    void TearDown() override
    {
        delete g_psf;
        delete g_core;
        g_psf = nullptr;
        g_core = nullptr;
        cmdtest::CmdTest::TearDown();
    }
    // n two-atom residues W 1..n along x from x0 (spacing dx), bonded, mass 1
    void waters(int n, double x0, double dx)
    {
        if (!g_psf) g_psf = new CmdPSF;
        for (int r = 1; r <= n; ++r) {
            addReadAtom(g_psf, "W", r, "TIP3", "OH2", x0 + dx * (r - 1), 0.0, 0.0);
            addReadAtom(g_psf, "W", r, "TIP3", "H1", x0 + dx * (r - 1) + 0.5, 0.0, 0.0);
            const int k = g_psf->GetAtomCount();
            g_psf->m_bonds.push_back(CmdPSF_Bond(k - 2, k - 1));
        }
        for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_mass = 1.0;
    }
    void cube(double a)
    {
        const double cell[6] = {a, a, a, 90, 90, 90};
        ASSERT_TRUE(g_psf->SetupPBCBox("cubic", cell));
    }
    void fails(const std::string& script, const std::string& line)
    {
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
    }
};

TEST_F(BoxCmds, ReplicateShiftsResiduesAndCopies)
{
    waters(10, 0.0, 3.0);
    std::string log;
    ASSERT_TRUE(Run("replicate nx=2 ny=1 nz=1 xstride=30\n", &log)) << log;
    EXPECT_NE(log.find("total 1 units replicated in 2x1x1 3d grid\n"), std::string::npos);
    ASSERT_EQ(g_psf->GetAtomCount(), 40);
    EXPECT_EQ(g_psf->m_atoms[20].m_resid, 11);
    EXPECT_EQ(g_psf->m_atoms[39].m_resid, 20);
    EXPECT_DOUBLE_EQ(g_psf->m_atoms[20].m_crd.x, 30.0);
    EXPECT_EQ(g_psf->GetBondCount(), 20);
    EXPECT_EQ(g_psf->m_bonds[10].m_i, 20);
    // the cells in the order (0,1,0), (1,0,0), (1,1,0), residues shifted by spans
    delete g_psf;
    g_psf = nullptr;
    waters(2, 0.0, 1.0);
    ASSERT_TRUE(Run("replicate nx=2 ny=2 stride=\"10 20 30\"\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 16);
    const double x[3] = {0.0, 10.0, 10.0}, y[3] = {20.0, 0.0, 20.0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(g_psf->m_atoms[(size_t)(4 + 4 * c)].m_resid, 1 + 2 * (c + 1)) << c;
        EXPECT_DOUBLE_EQ(g_psf->m_atoms[(size_t)(4 + 4 * c)].m_crd.x, x[c]) << c;
        EXPECT_DOUBLE_EQ(g_psf->m_atoms[(size_t)(4 + 4 * c)].m_crd.y, y[c]) << c;
    }
    fails("replicate nx=0 ny=-1\n", "* Bad x direction replication number");
    fails("replicate ny=0\n", "* Bad y direction replication number");
    EXPECT_EQ(g_psf->GetAtomCount(), 16);
}

TEST_F(BoxCmds, Img2boxAndImggroupWrapWholeGroups)
{
    waters(3, 0.0, 10.0);
    // no groups: one pass, none moved
    std::string log;
    ASSERT_TRUE(Run("img2box\n", &log)) << log;
    EXPECT_EQ(Var("ngt"), "0");
    cube(30.0);
    // residue 3 (centre 20.25) is nearer the cell centre one cell down
    ASSERT_TRUE(Run("imggroup\n", &log)) << log;
    EXPECT_NE(log.find("Making independent groups for image operation by method residue among total 6 atoms "
                       "selected by expr all\nTotal 3 independent groups defined\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("...try 0, total 1 groups translated\n...try 1, total 0 groups translated\n"),
              std::string::npos)
        << log;
    EXPECT_DOUBLE_EQ(g_psf->m_atoms[4].m_crd.x, -10.0);
    EXPECT_DOUBLE_EQ(g_psf->m_atoms[5].m_crd.x, -9.5);
    // a group moves one cell per pass, as a whole
    g_psf->m_atoms[0].m_crd.x = -45.0;
    g_psf->m_atoms[1].m_crd.x = -44.5;
    ASSERT_TRUE(Run("img2box\n", &log)) << log;
    EXPECT_EQ(Var("ngt"), "1");
    EXPECT_DOUBLE_EQ(g_psf->m_atoms[0].m_crd.x, -15.0);
    EXPECT_DOUBLE_EQ(g_psf->m_atoms[1].m_crd.x, -14.5);
    ASSERT_TRUE(Run("imggroup method=bond select=\"resid 1\" select=\"resid 2:3\" append\n", &log)) << log;
    EXPECT_NE(log.find(" multiple select expression specified, only the last one: resid 2:3 will be take effect\n"),
              std::string::npos);
    EXPECT_NE(log.find("Total 2 independent groups added\n"), std::string::npos) << log;
    EXPECT_EQ(g_psf->m_imggroups.size(), 5u);
    ASSERT_TRUE(Run("setimggroup applyto=resid select=\"resid 2\"\n", &log)) << log;
    EXPECT_EQ(g_psf->m_imggroups.size(), 1u);
    fails("imggroup method=atom\n", "** method=atom: method takes residue, resid or bond\n");
    fails("imggroup select=none\n", "warning: no atoms selected by expr: none\n");
}

TEST_F(BoxCmds, ClsgroupMethods)
{
    fails("clsgroup\n", "Please load a psf first\n");
    waters(3, 0.0, 10.0);
    std::string log;
    ASSERT_TRUE(Run("clsgroup\n", &log)) << log;
    EXPECT_NE(log.find("Total 3 cluster searching  groups defined\n"), std::string::npos) << log;
    ASSERT_EQ(g_psf->m_csgroups.size(), 3u);
    EXPECT_EQ(g_psf->m_csgroups[2].m_atoms, (std::vector<int>{4, 5}));
    ASSERT_TRUE(Run("setclsgroup method=reside select=\"resid 1\" append\n", &log)) << log;
    EXPECT_NE(log.find("Total 1 cluster searching  groups added\n"), std::string::npos);
    EXPECT_EQ(g_psf->m_csgroups.size(), 4u);
    fails("clsgroup method=residue\n", "** method=residue: method takes bond, resid or reside (did you mean reside?)\n");
}

TEST_F(BoxCmds, RemoveResiduesOutsideTheCell)
{
    waters(4, -15.0, 10.0);  // residue centres -29.75 (moved below), -4.75, 5.25, 15.25
    g_psf->m_atoms[0].m_crd.x = -30.0;
    g_psf->m_atoms[1].m_crd.x = -29.5;
    fails("removeresidueoutsidebox\n", "** please setup PBC box first\n");
    cube(30.0);
    fails("removeresidueoutsidebox select=none\n", "** no atom selected\n");
    // 2 A more per edge keeps the residues just beyond the faces
    std::string log;
    ASSERT_TRUE(Run("removeresidueoutsidebox ext=2\n", &log)) << log;
    EXPECT_NE(log.find(" Total 1 residues, 2 atoms to be deleted\n"), std::string::npos) << log;
    EXPECT_EQ(g_psf->GetAtomCount(), 6);
    EXPECT_DOUBLE_EQ(g_psf->m_box.GetA(), 30.0);
    ASSERT_TRUE(Run("removeresidueoutsidebox select=all\n", &log)) << log;
    EXPECT_EQ(g_psf->GetAtomCount(), 4);
}

// A negative margin moves the faces in: residue centres -4.75, 5.25 and
// 15.25 in a cube of 30 A, its faces at +-15.  The centre of the cell, not
// the spread of the system, decides: a box written from 0 loses most of its
// residues, with a line saying where the cell is.
TEST_F(BoxCmds, NegativeMarginsAndAShiftedBox)
{
    waters(3, -5.0, 10.0);
    cube(30.0);
    fails("removeresidueoutsidebox ext=-30\n",
          "** ext=-30 leaves no cell to keep residues in: the cell is 30 A "
          "across its nearest faces\n");
    EXPECT_EQ(g_psf->GetAtomCount(), 6);
    std::string log;
    // faces at +-14.5: 15.25 goes, 5.25 stays ...
    ASSERT_TRUE(Run("removeresidueoutsidebox ext=-1\n", &log)) << log;
    EXPECT_NE(log.find(" Total 1 residues, 2 atoms to be deleted\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("* "), std::string::npos) << log;
    // ... until the faces lie at +-5: 5.25 goes too
    ASSERT_TRUE(Run("removeresidueoutsidebox ext=-20\n", &log)) << log;
    EXPECT_NE(log.find(" Total 1 residues, 2 atoms to be deleted\n"), std::string::npos) << log;
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
    EXPECT_DOUBLE_EQ(g_psf->m_box.GetA(), 30.0);

    delete g_psf;
    g_psf = nullptr;
    waters(4, 1.0, 9.0);  // centres 1.25, 10.25, 19.25, 28.25: a box from 0 to 30
    cube(30.0);
    ASSERT_TRUE(Run("removeresidueoutsidebox\n", &log)) << log;
    EXPECT_NE(log.find(" Total 2 residues, 4 atoms to be deleted\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("* "), std::string::npos) << "half is not most\n" << log;
    delete g_psf;
    g_psf = nullptr;
    waters(3, 11.0, 9.0);  // 11.25, 20.25, 29.25
    cube(30.0);
    ASSERT_TRUE(Run("removeresidueoutsidebox\n", &log)) << log;
    EXPECT_NE(log.find("* 2 of the 3 residues selected lie outside the cell, which is centred at (0, 0, 0): "
                       "coordinates that run from 0 to the cell's edges are to be moved to its centre before this "
                       "command, which moves none (atom transto select=all pos=0,0,0)\n"),
              std::string::npos)
        << log;
    // a box no cell would hold whole (27 to 45): nothing is left, so nothing goes
    delete g_psf;
    g_psf = nullptr;
    waters(3, 27.0, 9.0);
    cube(30.0);
    fails("removeresidueoutsidebox\n",
          "** removeresidueoutsidebox would delete every residue of the system (3 of 3 residues selected lie outside "
          "the cell, which is centred at (0, 0, 0)): coordinates that run from 0 to the cell's edges are to be moved "
          "to its centre before this command, which moves none (atom transto select=all pos=0,0,0); nothing "
          "deleted\n");
    EXPECT_EQ(g_psf->GetAtomCount(), 6);
}

// Centred coordinates cut by a negative margin: most residues go, with no
// word of coordinates to move; a margin that leaves nothing is refused.
TEST_F(BoxCmds, ACentredBoxCutByAMargin)
{
    waters(3, -5.0, 10.0);  // centres -4.75, 5.25, 15.25
    cube(30.0);
    std::string log;
    // faces at +-5: 5.25 and 15.25 go
    ASSERT_TRUE(Run("removeresidueoutsidebox ext=-20\n", &log)) << log;
    EXPECT_NE(log.find("* 2 of the 3 residues selected lie outside the cell, which is centred at (0, 0, 0)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
    // faces at +-0.25: the last one would go too
    fails("removeresidueoutsidebox ext=-29.5\n",
          "** removeresidueoutsidebox would delete every residue of the system (1 of 1 residues selected lie outside "
          "the cell, which is centred at (0, 0, 0), its faces moved in by 14.75 A); nothing deleted\n");
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
    ASSERT_TRUE(Run("tell natom\n", &log)) << log;
}

TEST_F(BoxCmds, ResolveOverlapsRemovesTheFartherResidue)
{
    waters(2, 1.0, 0.3);  // residue 2 overlaps residue 1, farther from the origin
    std::string log;
    ASSERT_TRUE(Run("resolveresidueoverlap cutoff=0.5\n", &log)) << log;
    EXPECT_NE(log.find(" total 1 residues removed\n"), std::string::npos) << log;
    EXPECT_EQ(Var("nresr"), "1");
    ASSERT_EQ(g_psf->GetAtomCount(), 2);
    EXPECT_DOUBLE_EQ(g_psf->m_atoms[0].m_crd.x, 1.0);
    // nothing closer: the variable stays
    ASSERT_TRUE(Run("nresr=7\nremoveresidueoverlap select=all cut=0.1\n", &log)) << log;
    EXPECT_NE(log.find(" no overlapping residues found\n"), std::string::npos);
    EXPECT_EQ(Var("nresr"), "7");
    ASSERT_TRUE(Run("resolveresidueoverlap select=\"atomi 0\"\n", &log)) << log;
    EXPECT_NE(log.find(" no enough atoms selected to do an overlapping residue test\n"), std::string::npos);
    fails("resolveresidueoverlap select=\"bogus 2\"\n", "** invalid selection expr: bogus 2\n");
}

TEST_F(BoxCmds, DefdomainWritesAndReadsItsIndexFile)
{
    fails("defdomain name=x select=all\n", "Please load a psf first\n");
    waters(5, 0.0, 2.0);
    std::string log;
    ASSERT_TRUE(Run("defdomain hyd select=\"name H1\" out=hyd.idx print\n", &log)) << log;
    EXPECT_EQ(Var("nasel"), "5");
    EXPECT_NE(log.find(" store indexes to file hyd.idx\n Total 5 atoms in cluster hyd\n   0   W      1 TIP3 H1 "),
              std::string::npos)
        << log;
    const std::string idx = ReadFile(m_dir / "hyd.idx");
    EXPECT_EQ(idx.substr(0, 10), "# 5 atoms\n");
    // read back in a new order, under another name, the bad selection never evaluated
    WriteFile(m_dir / "rev.idx", "# by hand\n9 last\n\n7\n   1 first\n");
    ASSERT_TRUE(Run("defdomain name=rev in=rev.idx select=\"bogus 1\"\n", &log)) << log;
    EXPECT_NE(log.find(" loading indexes from file rev.idx\n"), std::string::npos);
    ASSERT_EQ(g_psf->m_clusters.size(), 2u);
    EXPECT_EQ(g_psf->m_clusters[1].m_atoms, (std::vector<int>{9, 7, 1}));
    ASSERT_TRUE(Run("defdomain name=same in=hyd.idx\n", &log)) << log;
    EXPECT_EQ(g_psf->m_clusters[2].m_atoms, g_psf->m_clusters[0].m_atoms);
    // the same name again replaces its atoms
    ASSERT_TRUE(Run("defdomain name=HYD select=\"atomi 0\"\n", &log)) << log;
    EXPECT_EQ(Var("nasel"), "1");
    EXPECT_EQ(g_psf->m_clusters.size(), 3u);
    WriteFile(m_dir / "bad.idx", "1\n10 too far\n");
    fails("defdomain name=b in=bad.idx\n", "10 too far");
    fails("defdomain name=b in=none.idx\n", "** failed to load index file: none.idx\n");
    fails("defdomain select=all\n", " ** defdomain need name argument\n");
    fails("defdomain name=b\n", " ** defdomain need select argument\n");
    fails("defdomain name=b select=\"bogus 3\"\n", "** invalid selection expr: bogus 3\n");
    EXPECT_EQ(g_psf->m_clusters.size(), 3u);
}

TEST_F(BoxCmds, CopycoordBetweenSets)
{
    waters(2, 1.0, 2.0);
    std::string log;
    ASSERT_TRUE(Run("copycoord toref1\ncopycrd 2ref2 src=psf dst=msf\n", &log)) << log;
    EXPECT_TRUE(g_psf->m_bRef1);
    EXPECT_TRUE(g_psf->m_bRef2);
    EXPECT_EQ(g_psf->m_atoms[2].m_ref1.x, 3.0);
    ASSERT_TRUE(Run("copycoord tofile file=out/xyz.txt\n", &log)) << log;
    EXPECT_EQ(ReadFile(m_dir / "out/xyz.txt"), "1 0 0\n1.5 0 0\n3 0 0\n3.5 0 0\n");
    fails("copycoord toref1 src=psf dst=core\n", "** psf to core is not implemented yet\n");
    fails("copycoord toref2 src=core dst=core\n", "please build or load a MD system first\n");
    fails("copycoord 2core\n", "please build or load a MD system first\n");
    g_core = new CmdCore;  // an engine without atoms is no engine to copy to
    fails("copycoord tomsf\n", "please build or load a MD system first\n");
    fails("copycoord tofile file=x.txt src=core\n", "please build or load a MD system first\n");
    fails("copycoord tofile\n", "** failed to open file  for writing\n");
    fails("copycoord swap\n", "** unknown subcommand swap\n");
    delete g_psf;
    g_psf = nullptr;
    fails("copycoord 2core\n", "Please load a psf first\n");
}

}  // namespace
