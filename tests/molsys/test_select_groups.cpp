// Groups cut from a list of atoms by atom, by residue and by bonded cluster,
// and the named user clusters of the system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"
#include "select_testutil.h"

namespace {

std::vector<std::vector<int>> lists(const std::vector<CmdPSF_AtomGroup>& groups, size_t from = 0)
{
    std::vector<std::vector<int>> out;
    for (size_t k = from; k < groups.size(); k++) out.push_back(groups[k].m_atoms);
    return out;
}

using Lists = std::vector<std::vector<int>>;

// Residues: atoms 0, 2 of A 1 ALA, atom 1 of A 2 GLY, atom 3 of A 1 ALB
// (same number and segment as ALA but another residue name).
void makeResidues(CmdPSF* psf)
{
    seltest::addAtom(psf, {"A", 1, "ALA", "N", 14, 0, 0, 0, 0, true});
    seltest::addAtom(psf, {"A", 2, "GLY", "N", 14, 0, 1, 0, 0, true});
    seltest::addAtom(psf, {"A", 1, "ALA", "CA", 12, 0, 2, 0, 0, true});
    seltest::addAtom(psf, {"A", 1, "ALB", "CB", 12, 0, 3, 0, 0, true});
}

TEST(TopoGroups, ByAtomKeepsRepeats)
{
    CmdPSF psf;
    makeResidues(&psf);
    EXPECT_EQ(lists(psf.GetGroupsByAtom({2, 2, 0})), (Lists{{2}, {2}, {0}}));
    EXPECT_TRUE(psf.GetGroupsByAtom({}).empty());
}

TEST(TopoGroups, ByResidueSortedAndUnsorted)
{
    CmdPSF psf;
    makeResidues(&psf);
    // [A1, B1, A2]: sorted mode stops at the other residue
    EXPECT_EQ(lists(psf.GetGroupsByResid({0, 1, 2}, true)), (Lists{{0}, {1}, {2}}));
    EXPECT_EQ(lists(psf.GetGroupsByResid({0, 1, 2}, false)), (Lists{{0, 2}, {1}}));
    // the residue name is part of the identity
    EXPECT_EQ(lists(psf.GetGroupsByResid({0, 2, 3}, true)), (Lists{{0, 2}, {3}}));
    // the group starts with its first atom, then the rest in list order
    EXPECT_EQ(lists(psf.GetGroupsByResid({2, 1, 0}, false)), (Lists{{2, 0}, {1}}));
    EXPECT_TRUE(psf.GetGroupsByResid({}, false).empty());
}

TEST(TopoGroups, ImageAndClusterSearchGroupsReplaceOrAppend)
{
    CmdPSF psf;
    makeResidues(&psf);
    psf.m_imggroups.resize(3);
    EXPECT_EQ(psf.BuildImgGroupsByResid({0, 1}, true, true), 2);
    EXPECT_EQ(psf.m_imggroups.size(), 5u);
    EXPECT_EQ(lists(psf.m_imggroups, 3), (Lists{{0}, {1}}));
    EXPECT_EQ(psf.BuildImgGroupsByResid({0, 1, 2}, false, false), 2);
    EXPECT_EQ(lists(psf.m_imggroups), (Lists{{0, 2}, {1}}));
    EXPECT_EQ(psf.BuildImgGroupsByResid({}, false, false), 0);
    EXPECT_TRUE(psf.m_imggroups.empty());

    EXPECT_EQ(psf.BuildClusterGroupsByResid({3, 1, 0, 2}, true, false), 3);
    ASSERT_EQ(psf.m_csgroups.size(), 3u);
    EXPECT_EQ(psf.m_csgroups[0].m_name, CmdString("ALB"));
    EXPECT_EQ(psf.m_csgroups[1].m_name, CmdString("GLY"));
    EXPECT_EQ(psf.m_csgroups[2].m_name, CmdString("ALA"));
    EXPECT_EQ(psf.m_csgroups[2].m_atoms, (std::vector<int>{0, 2}));
    EXPECT_EQ(psf.BuildClusterGroupsByResid({1}, true, true), 1);
    EXPECT_EQ(psf.m_csgroups.size(), 4u);
}

// two molecules: 0-1-2-3 (bonds listed against the chain's order) and 4-5;
// atom 6 has no bond
void makeMolecules(CmdPSF* psf)
{
    for (int k = 0; k < 7; k++) seltest::addAtom(psf, {"A", k + 1, "MOL", "C", 12, 0, (double)k, 0, 0, true});
    psf->m_bonds = {CmdPSF_Bond(2, 3), CmdPSF_Bond(1, 2), CmdPSF_Bond(0, 1), CmdPSF_Bond(5, 4)};
}

TEST(TopoGroups, BondedClusters)
{
    CmdPSF psf;
    makeMolecules(&psf);
    // one atom of a molecule brings the whole molecule, in the order the
    // passes over the bond list meet its atoms
    EXPECT_EQ(psf.BuildImgGroupsByBonds({3}, false), 1);
    EXPECT_EQ(lists(psf.m_imggroups), (Lists{{3, 2, 1, 0}}));
    EXPECT_EQ(psf.BuildImgGroupsByBonds({0, 4}, false), 2);
    EXPECT_EQ(lists(psf.m_imggroups), (Lists{{0, 1, 2, 3}, {4, 5}}));
    // atoms grouped earlier in the call start no group
    EXPECT_EQ(psf.BuildImgGroupsByBonds({5, 4, 1, 6}, true), 3);
    EXPECT_EQ(lists(psf.m_imggroups, 2), (Lists{{5, 4}, {1, 2, 0, 3}, {6}}));

    psf.BuildImgGroupsByBonds();
    EXPECT_EQ(lists(psf.m_imggroups), (Lists{{0, 1, 2, 3}, {4, 5}, {6}}));
}

TEST(TopoGroups, CompleteImageGroupsGroupsEveryAtomOnce)
{
    // the groups given, the groups after, groups added, atoms in none,
    // atoms that joined a group
    struct tcase_ {
        Lists given, after;
        int added, loose, joined;
    };
    const tcase_ cases[] = {
        // none given: one group per molecule, as BuildImgGroupsByBonds
        {{}, {{0, 1, 2, 3}, {4, 5}, {6}}, 3, 7, 0},
        // every atom grouped already: nothing changes
        {{{6, 5, 4}, {3, 2, 1, 0}}, {{6, 5, 4}, {3, 2, 1, 0}}, 0, 0, 0},
        // a molecule and a lone atom added after the groups were made
        {{{0, 1, 2, 3}}, {{0, 1, 2, 3}, {4, 5}, {6}}, 2, 3, 0},
        // atoms bonded to a grouped atom join its group, never a group of
        // their own that would split the molecule
        {{{1, 2}, {4}}, {{1, 2, 0, 3}, {4, 5}, {6}}, 1, 4, 3},
        // a molecule split over two groups: the loose atoms join the first
        {{{3}, {0}}, {{3, 1, 2}, {0}, {4, 5}, {6}}, 2, 5, 2},
    };
    for (const tcase_& c : cases) {
        CmdPSF psf;
        makeMolecules(&psf);
        std::vector<CmdPSF_AtomGroup> groups;
        for (const std::vector<int>& l : c.given) {
            groups.emplace_back();
            for (int a : l) groups.back().Add(a);
        }
        molsystest::LogCapture log;
        int loose = -1, joined = -1;
        EXPECT_EQ(psf.CompleteImgGroups(&groups, true, &loose, &joined), c.added);
        EXPECT_EQ(lists(groups), c.after);
        EXPECT_EQ(loose, c.loose);
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(log.text().find(" atoms in no image group: ") != std::string::npos, c.loose > 0) << log.text();
        EXPECT_TRUE(psf.m_imggroups.empty());  // only the list given changes
    }
}

TEST(TopoGroups, WrapUnitsJoinTheGroupsOfAMolecule)
{
    // molecules {0 1 2 3}, {4 5}, {6}: the groups given, the units a wrap
    // moves (each atom once, ascending, in the order of the first groups)
    struct tcase_ {
        Lists given, units;
    };
    const tcase_ cases[] = {
        // one group per molecule: the units are the groups
        {{{6}, {5, 4}, {3, 2, 1, 0}}, {{6}, {4, 5}, {0, 1, 2, 3}}},
        // the residues of a chain: one unit, which moves the chain whole
        {{{0, 1}, {4, 5}, {2, 3}}, {{0, 1, 2, 3}, {4, 5}}},
        // atoms bonded to a group but in none go with it; a molecule with
        // no grouped atom is in no unit
        {{{2}}, {{0, 1, 2, 3}}},
        // a group of two molecules joins them, and so does a shared atom
        {{{6, 4}, {1}, {5, 6}}, {{4, 5, 6}, {0, 1, 2, 3}}},
        // indices outside the system are left out, an empty group too
        {{{}, {9, 6}, {-1}}, {{6}}},
        {{}, {}},
    };
    for (const tcase_& c : cases) {
        CmdPSF psf;
        makeMolecules(&psf);
        std::vector<CmdPSF_AtomGroup> groups;
        for (const std::vector<int>& l : c.given) groups.emplace_back(l);
        EXPECT_EQ(lists(psf.GetWrapUnits(groups)), c.units);
    }
}

TEST(TopoGroups, WrapKeepsAChainOfResidueGroupsWhole)
{
    // the chain 0-1-2-3 along x across the face x = 5 of a 10 A cube, one
    // group per atom (a residue each): the atoms keep their distances, and
    // the chain comes in by one cell vector
    CmdPSF psf;
    makeMolecules(&psf);
    const double cell[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(psf.SetupPBCBox("cubic", cell));
    for (int k = 0; k < 7; k++) psf.m_atoms[(size_t)k].m_crd = CmdXYZCoord(3.0 + 1.5 * k, 0.0, 0.0);
    ASSERT_EQ(psf.BuildImgGroupsByResid({0, 1, 2, 3, 4, 5, 6}, false, false), 7);
    molsystest::LogCapture log;
    // units: the chain (box centre 5.25), molecule 4-5 (9.75), atom 6 (12),
    // each moved by -10 in the first pass
    EXPECT_EQ(psf.WrapImageGroups(), 3);
    const double want[7] = {-7.0, -5.5, -4.0, -2.5, -1.0, 0.5, 2.0};
    for (int k = 0; k < 7; k++) EXPECT_DOUBLE_EQ(psf.m_atoms[(size_t)k].m_crd.x, want[k]) << k;
    EXPECT_EQ(psf.TransGroups2PrimaryBox(), 0);
}

TEST(TopoGroups, AddClusterReplacesByNameIgnoringCase)
{
    CmdPSF psf;
    seltest::makeSmallSystem(&psf);
    molsystest::LogCapture log;
    CmdPSF_AtomGroup abc;
    abc.Add(1);
    abc.Add(2);
    abc.Add(3);
    abc.SetName("ABC");
    EXPECT_TRUE(psf.AddCluster(abc));
    EXPECT_NE(log.text().find(" new cluster: \"ABC\" contains 3 atoms\n"), std::string::npos) << log.text();

    CmdPSF_AtomGroup lower;
    lower.Add(7);
    lower.SetName("abc");
    EXPECT_TRUE(psf.AddCluster(lower));
    ASSERT_EQ(psf.m_clusters.size(), 1u);
    EXPECT_EQ(psf.m_clusters[0].m_name, CmdString("abc"));
    EXPECT_EQ(psf.m_clusters[0].m_atoms, std::vector<int>{7});
    EXPECT_NE(log.text().find(" cluser: abc changed, # atoms: 3 --> 1\n"), std::string::npos) << log.text();

    CmdPSF_AtomGroup nameless;
    nameless.Add(1);
    EXPECT_FALSE(psf.AddCluster(nameless));
    EXPECT_EQ(psf.m_clusters.size(), 1u);
}

TEST(TopoGroups, AddClusterFromExpression)
{
    CmdPSF psf;
    seltest::makeSmallSystem(&psf);
    molsystest::LogCapture log;
    EXPECT_FALSE(psf.AddCluster(CmdString(""), CmdString("name CA")));
    EXPECT_NE(log.text().find(" cluster name is empty\n"), std::string::npos) << log.text();
    EXPECT_FALSE(psf.AddCluster(CmdString("x"), CmdString("")));
    EXPECT_NE(log.text().find(" atom selection expr is empty\n"), std::string::npos) << log.text();
    EXPECT_FALSE(psf.AddCluster(CmdString("x"), CmdString("foo bar")));
    EXPECT_TRUE(psf.m_clusters.empty());

    ASSERT_TRUE(psf.AddCluster(CmdString("water"), CmdString("resname WAT")));
    ASSERT_EQ(psf.m_clusters.size(), 1u);
    EXPECT_EQ(psf.m_clusters[0].m_atoms, (std::vector<int>{10, 11, 12}));
    // the cluster is now a name the selection language knows
    EXPECT_EQ(seltest::select(psf, "WATER or name C1"), (std::vector<int>{7, 10, 11, 12}));
}

}  // namespace
