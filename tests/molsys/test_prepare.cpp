// Steps of preparing a box, on hand-made systems: moving a block of atoms
// in the atom list (the map on ten atoms), removing one residue of every
// overlapping pair, bond-connected cluster-search groups, and the index
// and coordinate text files (round trip, bad lines, a full disk that leaves
// the old file in place).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"
#include "numeric/numint2.h"
#include "template_testutil.h"

using molsystest::LogCapture;
using templtest::addReadAtom;

namespace {

// ten atoms 0..9 of residues 1..10, x = index; bonds 5-6 and 0-9
CmdPSF tenAtoms()
{
    CmdPSF p;
    for (int k = 0; k < 10; ++k) addReadAtom(&p, "A", k + 1, "RES", "X", 1.0 * k);
    p.m_bonds.push_back(CmdPSF_Bond(5, 6));
    p.m_bonds.push_back(CmdPSF_Bond(0, 9));
    p.m_cegroup = CmdPSF_AtomGroup(std::vector<int>{9});
    return p;
}

std::vector<int> order(const CmdPSF& p)
{
    std::vector<int> o;
    for (const CmdPSF_Atom& a : p.m_atoms) o.push_back((int)a.m_crd.x);
    return o;
}

TEST(MoveAtomBlock, TheBlockTakesThePlaceAndEveryIndexFollows)
{
    CmdPSF p = tenAtoms();
    ASSERT_TRUE(CmdPSF_Editor(p).MoveAtomBlock({5, 9}, 0));
    EXPECT_EQ(order(p), (std::vector<int>{5, 9, 0, 1, 2, 3, 4, 6, 7, 8}));
    EXPECT_EQ(p.m_bonds[0].m_i, 0);
    EXPECT_EQ(p.m_bonds[0].m_j, 7);
    EXPECT_EQ(p.m_bonds[1].m_i, 2);
    EXPECT_EQ(p.m_bonds[1].m_j, 1);
    EXPECT_EQ(p.m_cegroup[0], 1);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(p.m_atoms[(size_t)k].m_index, k);

    // beyond N-n: the block goes to the end
    CmdPSF q = tenAtoms();
    ASSERT_TRUE(CmdPSF_Editor(q).MoveAtomBlock({1, 2}, 9));
    EXPECT_EQ(order(q), (std::vector<int>{0, 3, 4, 5, 6, 7, 8, 9, 1, 2}));
    // a place in the middle
    CmdPSF r = tenAtoms();
    ASSERT_TRUE(CmdPSF_Editor(r).MoveAtomBlock({0, 1}, 4));
    EXPECT_EQ(order(r), (std::vector<int>{2, 3, 4, 5, 0, 1, 6, 7, 8, 9}));

    // refused, nothing changed
    CmdPSF s = tenAtoms();
    EXPECT_FALSE(CmdPSF_Editor(s).MoveAtomBlock({1}, -1));
    EXPECT_FALSE(CmdPSF_Editor(s).MoveAtomBlock({1}, 10));
    EXPECT_FALSE(CmdPSF_Editor(s).MoveAtomBlock({}, 0));
    EXPECT_FALSE(CmdPSF_Editor(s).MoveAtomBlock({11}, 0));
    EXPECT_EQ(order(s), order(tenAtoms()));
}

TEST(OverlappingResidues, TheResidueFartherFromTheOriginGoes)
{
    CmdPSF p;
    // residue 1 near the origin, 2 farther, 3 farther still, 4 alone
    for (int r = 1; r <= 3; ++r) {
        addReadAtom(&p, "W", r, "TIP3", "OH2", 1.0 + 0.1 * r);
        addReadAtom(&p, "W", r, "TIP3", "H1", 1.5 + 0.1 * r);
    }
    addReadAtom(&p, "W", 4, "TIP3", "OH2", 50.0);
    // pairs within a residue, and pairs whose residue already went, are passed over
    const std::vector<CnumInt2> pairs = {CnumInt2(0, 1), CnumInt2(0, 2), CnumInt2(2, 4), CnumInt2(1, 5)};
    LogCapture log;
    EXPECT_EQ(CmdPSF_Editor(p).RemoveOverlappingResidues(pairs), 2);
    // 0-2: residue 2 goes; 2-4 passed over; 1-5: residue 3 goes (farther than 1)
    EXPECT_EQ(p.GetAtomCount(), 3);
    EXPECT_EQ(p.m_atoms[0].m_resid, 1);
    EXPECT_EQ(p.m_atoms[2].m_resid, 4);
    // a tie takes the residue of the pair's first atom
    CmdPSF q;
    addReadAtom(&q, "W", 1, "TIP3", "OH2", 1.0);
    addReadAtom(&q, "W", 2, "TIP3", "OH2", -1.0);
    EXPECT_EQ(CmdPSF_Editor(q).RemoveOverlappingResidues({CnumInt2(1, 0)}), 1);
    EXPECT_EQ(q.m_atoms[0].m_resid, 1);
}

TEST(ClusterGroups, BondConnectedGroupsAsTheImageGroupsHaveThem)
{
    CmdPSF p = tenAtoms();
    p.m_bonds.push_back(CmdPSF_Bond(6, 7));
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    p.BuildImgGroupsByBonds(all, false);
    EXPECT_EQ(p.BuildClusterGroupsByBonds(all, false), 7);
    ASSERT_EQ(p.m_csgroups.size(), p.m_imggroups.size());
    for (size_t k = 0; k < p.m_csgroups.size(); ++k) EXPECT_EQ(p.m_csgroups[k].m_atoms, p.m_imggroups[k].m_atoms);
    EXPECT_EQ(p.m_csgroups[0].m_atoms, (std::vector<int>{0, 9}));
    EXPECT_EQ(p.BuildClusterGroupsByBonds({5}, true), 1);
    EXPECT_EQ(p.m_csgroups.size(), 8u);
}

TEST(TextFiles, IndexFileRoundTripAndItsBadLines)
{
    tavirtest::ScratchDir dir;
    CmdPSF p = tenAtoms();
    CmdPSF_AtomGroup g(std::vector<int>{7, 2, 5});
    ASSERT_TRUE(g.SaveIndexFile(CmdString((dir / "sub/idx.txt").c_str()), &p));
    const std::string text = tavirtest::readfile(dir / "sub/idx.txt");
    EXPECT_EQ(text.substr(0, 10), "# 3 atoms\n");
    EXPECT_NE(text.find("\n7  A      8 RES X 7.000 0.000 0.000\n"), std::string::npos) << text;
    CmdPSF_AtomGroup back;
    EXPECT_EQ(back.LoadIndexFile(CmdString((dir / "sub/idx.txt").c_str()), 10), 0);
    EXPECT_EQ(back.m_atoms, g.m_atoms);

    // blank, comment and word lines are skipped, a trailing text ignored
    tavirtest::writefile(dir / "hand.txt", "\n  # note\n 3 anything\nword 4\n\t9\n1");
    EXPECT_EQ(back.LoadIndexFile(CmdString((dir / "hand.txt").c_str()), 10), 0);
    EXPECT_EQ(back.m_atoms, (std::vector<int>{3, 9, 1}));
    // an index outside the system fails the read with its line
    tavirtest::writefile(dir / "bad.txt", "1\n10 X\n");
    LogCapture log;
    EXPECT_EQ(back.LoadIndexFile(CmdString((dir / "bad.txt").c_str()), 10), -2);
    EXPECT_TRUE(log.has("10 X")) << log.text();
    EXPECT_EQ(back.m_atoms, (std::vector<int>{3, 9, 1}));
    // so does a line that begins with a number that is not whole: none is
    // read in part
    for (const char* first : {"0x10", "1.5", "12abc", "+"}) {
        SCOPED_TRACE(first);
        tavirtest::writefile(dir / "part.txt", std::string("1\n") + first + " X\n");
        LogCapture partlog;
        EXPECT_EQ(back.LoadIndexFile(CmdString((dir / "part.txt").c_str()), 10), -2);
        EXPECT_TRUE(partlog.has("** line 2 of index file " + (dir / "part.txt") + " begins with a number that is no "
                                "atom index (a whole number): " + first + " X\n"))
            << partlog.text();
        EXPECT_EQ(back.m_atoms, (std::vector<int>{3, 9, 1}));
    }
    EXPECT_EQ(back.LoadIndexFile(CmdString((dir / "none.txt").c_str()), 10), -1);
}

TEST(TextFiles, CoordinateListingAndAFailedReplace)
{
    tavirtest::ScratchDir dir;
    const std::vector<double> xyz = {1.5, -2, 3e-7, 4, 5, 6};
    const std::string path = dir / "xyz.txt";
    ASSERT_TRUE(CmdPSF_Writer::WriteXYZText(CmdString(path.c_str()), xyz));
    EXPECT_EQ(tavirtest::readfile(path), "1.5 -2 3e-07\n4 5 6\n");
    // a target that cannot be replaced (a folder) is refused before
    // anything is written: it stays, and no temporary file
    const std::string folder = dir / "folder";
    ASSERT_TRUE(CsysUtility::mkdir(CmdString(folder.c_str())));
    LogCapture log;
    EXPECT_FALSE(CmdPSF_Writer::WriteXYZText(CmdString(folder.c_str()), xyz));
    EXPECT_TRUE(log.has("** \"" + folder + "\" is a folder, not a file to write\n")) << log.text();
    EXPECT_TRUE(CsysUtility::IsDirExist(folder.c_str()));
    EXPECT_EQ(tavirtest::temporariesBeside(folder), 0);
    EXPECT_FALSE(CmdPSF_Writer::WriteXYZText(CmdString(""), xyz));
    EXPECT_TRUE(log.has("** failed to open file  for writing\n")) << log.text();
}

}  // namespace
