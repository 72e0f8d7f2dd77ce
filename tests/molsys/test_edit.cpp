// Renumbering, reordering, insertion and deletion of atoms: every list that
// names atoms (terms, groups, thermostat groups, SHAKE pairs) follows the
// atoms, and the failures leave the system as it was.  The systems are
// small chains written by hand in this file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys_testutil.h"

using molsystest::LogCapture;

namespace {

// n atoms named A0, A1, ... in segment S, residue 1, along x
CmdPSF chain(int n)
{
    CmdPSF psf;
    for (int k = 0; k < n; ++k) {
        molsystest::addAtom(&psf, {1.5 * k, 0, 0, 12.0, 0.0, 1.7, "S", 1});
        // The name records the atom's starting index, so after an edit the list from names() shows
        // which original atom now sits at each position.
        psf.m_atoms.back().m_name = ("A" + std::to_string(k)).c_str();
    }
    return psf;
}

// 6-atom chain with every kind of term, each carrying parameter indices
CmdPSF chainWithTerms()
{
    CmdPSF psf = chain(6);
    for (int k = 0; k < 5; ++k) {
        psf.m_bonds.push_back(CmdPSF_Bond(k, k + 1));
        // The tens digit marks the kind of term and the units digit its first atom: bond 2-3
        // carries 12, angle 2-3-4 carries 22. A surviving term can therefore be recognised by its
        // parameter even after its atom indices have changed.
        psf.m_bonds.back().m_itype = 10 + k;
    }
    for (int k = 0; k < 4; ++k) {
        psf.m_angls.push_back(CmdPSF_Angl(k, k + 1, k + 2));
        psf.m_angls.back().m_itype = 20 + k;
    }
    for (int k = 0; k < 3; ++k) {
        psf.m_dihes.push_back(CmdPSF_Dihe(k, k + 1, k + 2, k + 3));
        // Dihedrals and impropers hold a list of parameters rather than one. Two entries per
        // dihedral, such as {32, 42} for 2-3-4-5, show that the whole list travels with the term.
        psf.m_dihes.back().m_itypes = {30 + k, 40 + k};
    }
    // The atoms are deliberately not in ascending order, so a renumbering that sorted them or
    // swapped their roles would show up in the checks.
    psf.m_imprs.push_back(CmdPSF_Impr(2, 1, 3, 4));
    psf.m_imprs.back().m_itypes = {50};
    psf.m_imprs.push_back(CmdPSF_Impr(4, 3, 5, 2));
    psf.m_imprs.back().m_itypes = {51};
    // This map runs over atoms 0 to 4 and the next over 2 to 5, so deleting atom 1 hits only the
    // first. Only the second is given a parameter, which identifies it as the survivor.
    psf.m_cmaps.push_back(CmdPSF_Cmap(0, 1, 2, 3, 1, 2, 3, 4));
    psf.m_cmaps.push_back(CmdPSF_Cmap(2, 3, 4, 5, 2, 3, 4, 5));
    psf.m_cmaps.back().m_itype = 3;
    return psf;
}

std::vector<std::string> names(const CmdPSF& psf)
{
    std::vector<std::string> v;
    for (const CmdPSF_Atom& a : psf.m_atoms) v.push_back(a.m_name.c_str());
    return v;
}

std::vector<int> groupOf(const CmdPSF_AtomGroup& g) { return g.m_atoms; }

CmdPSF_AtomGroup group(const std::vector<int>& a, const char* name = "")
{
    CmdPSF_AtomGroup g(a);
    g.SetName(name);
    return g;
}

// A plain substring search: other output may surround the text, but a newline included in the
// searched text ties the match to the end of a log line.
bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

void expectIndicesDense(const CmdPSF& psf)
{
    // Each atom stores its own position in the list, and every edit that moves atoms has to
    // rewrite it.
    for (int k = 0; k < psf.GetAtomCount(); ++k) EXPECT_EQ(psf.m_atoms[(size_t)k].m_index, k);
}

}  // namespace

// Deleting one inner atom drops every term through it, moves the later
// atoms down by one, and keeps the parameters of the terms that stay.
TEST(EditDelete, OneAtomRemovesItsTermsAndRenumbers)
{
    CmdPSF psf = chainWithTerms();
    LogCapture log;
    // With atom 1 gone, atom 0 stays and 2, 3, 4, 5 become 1, 2, 3, 4. All indices expected below
    // follow from this shift.
    ASSERT_TRUE(CmdPSF_Editor(psf).DeleteAtoms({1}, true));
    EXPECT_EQ(names(psf), (std::vector<std::string>{"A0", "A2", "A3", "A4", "A5"}));
    expectIndicesDense(psf);

    // Bonds 0-1 and 1-2 go. The old 2-3, 3-4 and 4-5 become 1-2, 2-3 and 3-4 and keep their order,
    // hence parameters 12, 13 and 14.
    ASSERT_EQ(psf.GetBondCount(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(psf.m_bonds[(size_t)k].m_i, k + 1);
        EXPECT_EQ(psf.m_bonds[(size_t)k].m_j, k + 2);
        EXPECT_EQ(psf.m_bonds[(size_t)k].m_itype, 12 + k);
    }
    ASSERT_EQ(psf.GetAnglCount(), 2);
    EXPECT_TRUE(psf.m_angls[0].IsSame(1, 2, 3));
    EXPECT_EQ(psf.m_angls[0].m_itype, 22);
    EXPECT_TRUE(psf.m_angls[1].IsSame(2, 3, 4));
    // Of the three dihedrals only 2-3-4-5 avoids atom 1; it becomes 1-2-3-4.
    ASSERT_EQ(psf.GetDiheCount(), 1);
    EXPECT_TRUE(psf.m_dihes[0].isSame(1, 2, 3, 4));
    EXPECT_EQ(psf.m_dihes[0].m_itypes, (std::vector<int>{32, 42}));
    ASSERT_EQ(psf.GetImprCount(), 1);
    // The survivor was 4, 3, 5, 2, and each place is mapped by itself to 3, 2, 4, 1. The four
    // members are compared one by one because the role of each atom in an improper depends on its
    // place.
    EXPECT_EQ(psf.m_imprs[0].m_i, 3);
    EXPECT_EQ(psf.m_imprs[0].m_j, 2);
    EXPECT_EQ(psf.m_imprs[0].m_k, 4);
    EXPECT_EQ(psf.m_imprs[0].m_l, 1);
    EXPECT_EQ(psf.m_imprs[0].m_itypes, (std::vector<int>{51}));
    ASSERT_EQ(psf.GetCmapCount(), 1);
    const int want[8] = {1, 2, 3, 4, 1, 2, 3, 4};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(psf.m_cmaps[0].m_atoms[k], want[k]);
    EXPECT_EQ(psf.m_cmaps[0].m_itype, 3);
    // The deletion mark is working state of the edit and must not remain set on the atoms that
    // stay.
    for (const CmdPSF_Atom& a : psf.m_atoms) EXPECT_FALSE(a.m_bDelete);

    const std::string t = log.text();
    for (const char* line : {"Total 1 atoms to be deleted\n", " Total 1 atoms removed\n",
                             " Total 2 bonds removed\n", " Total 2 angles removed\n",
                             " Total 2 dihedrals removed\n", " Total 1 improper dihedrals removed\n",
                             " Total 1 cmap removed\n", " done reassign bonds\n", " done reassign cmaps\n"})
        EXPECT_TRUE(has(t, line)) << line << "in\n" << t;
}

// Deleting the last atom still drops the terms that reach it, yet nothing is logged. The chain has
// no user clusters here; an emptied one would be named even in quiet mode.
TEST(EditDelete, QuietWithoutVerbose)
{
    CmdPSF psf = chainWithTerms();
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(psf).DeleteAtoms({5}, false));
    EXPECT_EQ(psf.GetAtomCount(), 5);
    EXPECT_EQ(log.text(), "");
}

// A repeated index deletes one atom: the request counts two, the removal one.
TEST(EditDelete, RepeatedIndexDeletesOnce)
{
    CmdPSF psf = chainWithTerms();
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(psf).DeleteAtoms({2, 2}, true));
    EXPECT_EQ(psf.GetAtomCount(), 5);
    // The first line reports the length of the request, before duplicates are merged; the second
    // reports the atoms that really left.
    EXPECT_TRUE(has(log.text(), "Total 2 atoms to be deleted\n"));
    EXPECT_TRUE(has(log.text(), " Total 1 atoms removed\n"));
}

TEST(EditDelete, FailuresChangeNothing)
{
    struct Case {
        int natoms;
        std::vector<int> list;
        const char* message;
    };
    // The valid indices of the six-atom chain are 0 to 5, so 6 is the first one out of range. In
    // {1, 6} a valid index comes first: the call must refuse the whole list and not delete atom 1
    // on the way.
    const std::vector<Case> cases = {
        {0, {0}, "**no data yet!\n"},
        {6, {}, "**nothing to delete!\n"},
        {6, {1, 6}, "**overflow, this should not happen, please contact with TAVIR development team!!!\n"},
        {6, {-1}, "**overflow, this should not happen, please contact with TAVIR development team!!!\n"},
    };
    for (const Case& c : cases) {
        CmdPSF psf = c.natoms ? chainWithTerms() : CmdPSF();
        // The cluster is added to the empty system too, where its index 1 names no atom. It must
        // still be there afterwards, so a refused request may not reach the step that prunes
        // groups.
        psf.m_clusters.push_back(group({1}, "one"));
        LogCapture log;
        EXPECT_FALSE(CmdPSF_Editor(psf).DeleteAtoms(c.list, true));
        // The whole log is compared, so a refusal prints its one message and, even with verbose
        // on, no count of atoms to be deleted.
        EXPECT_EQ(log.text(), c.message);
        EXPECT_EQ(psf.GetAtomCount(), c.natoms);
        EXPECT_EQ(psf.GetBondCount(), c.natoms ? 5 : 0);
        EXPECT_EQ(psf.m_clusters.size(), 1u);
        for (const CmdPSF_Atom& a : psf.m_atoms) EXPECT_FALSE(a.m_bDelete);
    }
}

// Every group list shrinks with the atoms; emptied groups leave their list
// (a user cluster by name, even without verbose), the centre group stays.
TEST(EditDelete, GroupsShrinkOrGo)
{
    CmdPSF psf = chainWithTerms();
    psf.m_clusters = {group({0, 1}, "only01"), group({5, 1, 3}, "mixed")};
    psf.m_cegroup = group({0, 1}, "centre");
    psf.m_imggroups = {group({1, 0}), group({4, 2})};
    psf.m_csgroups = {group({3}), group({0})};
    CmdCouplingNose n1, n2;
    n1.m_group = group({0});
    n2.m_group = group({2, 5});
    // Only the second thermostat group gets this value, so finding 310 later proves that the right
    // group was kept along with its settings.
    n2.m_tref = 310;
    psf.m_nosegroups = {n1, n2};
    psf.m_shakepairs = {{0, 2, 1.0}, {3, 4, 1.1}};

    LogCapture log;
    // Atoms 2, 3, 4 and 5 become 0, 1, 2 and 3; any group made up only of atoms 0 and 1 ends up
    // empty.
    ASSERT_TRUE(CmdPSF_Editor(psf).DeleteAtoms({0, 1}, false));
    ASSERT_EQ(psf.m_clusters.size(), 1u);
    EXPECT_STREQ(psf.m_clusters[0].GetName().c_str(), "mixed");
    // From {5, 1, 3} atom 1 drops out, 5 becomes 3 and 3 becomes 1. The members keep their listed
    // order and are not sorted.
    EXPECT_EQ(groupOf(psf.m_clusters[0]), (std::vector<int>{3, 1}));
    EXPECT_EQ(log.text(), "  cluster only01 removed\n");
    EXPECT_EQ(psf.m_cegroup.size(), 0);
    EXPECT_STREQ(psf.m_cegroup.GetName().c_str(), "centre");
    ASSERT_EQ(psf.m_imggroups.size(), 1u);
    EXPECT_EQ(groupOf(psf.m_imggroups[0]), (std::vector<int>{2, 0}));
    ASSERT_EQ(psf.m_csgroups.size(), 1u);
    EXPECT_EQ(groupOf(psf.m_csgroups[0]), (std::vector<int>{1}));
    ASSERT_EQ(psf.m_nosegroups.size(), 1u);
    EXPECT_EQ(psf.m_nosegroups[0].m_tref, 310);
    EXPECT_EQ(groupOf(psf.m_nosegroups[0].m_group), (std::vector<int>{0, 3}));
    // the pair that lost an atom goes, the other follows its atoms
    ASSERT_EQ(psf.m_shakepairs.size(), 1u);
    EXPECT_EQ(psf.m_shakepairs[0].i, 1);
    EXPECT_EQ(psf.m_shakepairs[0].j, 2);
    EXPECT_DOUBLE_EQ(psf.m_shakepairs[0].length, 1.1);
}

// Each group holds only atom 0, so one deletion empties every list and each prints its own count.
// The log calls the entries of m_clusters user defined clusters and those of m_csgroups just
// clusters, so the two totals, 1 and 2, must not be confused.
TEST(EditDelete, VerboseGroupCounts)
{
    CmdPSF psf = chain(4);
    psf.m_cegroup = group({0});
    psf.m_clusters = {group({0}, "c0")};
    psf.m_imggroups = {group({0})};
    psf.m_csgroups = {group({0}), group({0})};
    CmdCouplingNose n;
    n.m_group = group({0});
    psf.m_nosegroups = {n};
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(psf).DeleteAtoms({0}, true));
    const std::string t = log.text();
    for (const char* line : {" Center group removed\n", " done reassign center group\n", "  cluster c0 removed\n",
                             " Total 1 user defined clusters removed\n", " Total 1 image groups removed\n",
                             " Total 1 Nose groups removed\n", " Total 2 clusters removed\n"})
        EXPECT_TRUE(has(t, line)) << line << "in\n" << t;
}

// The identity map changes no term or group, but drops the groups that
// were already empty; the empty centre group stays and is not reported.
TEST(EditRenumber, IdentityMapOnlyDropsEmptyGroups)
{
    CmdPSF psf = chainWithTerms();
    // The copy is taken before the groups are added, so it serves as the reference for the terms
    // only.
    const CmdPSF before = psf;
    psf.m_clusters = {group({}, "empty"), group({2, 1}, "full")};
    psf.m_imggroups = {group({}), group({3})};
    psf.m_csgroups = {group({})};
    CmdCouplingNose n;
    psf.m_nosegroups = {n};
    psf.m_shakepairs = {{4, 5, 1.0}};
    std::vector<int> map = {0, 1, 2, 3, 4, 5};
    LogCapture log;
    // The map is indexed by the old atom number and holds the new one. This call renumbers what
    // refers to atoms, and the atom list itself is not part of the check.
    CmdPSF_Editor(psf).ReassignAtomIndex(map.data(), 6, true);
    ASSERT_EQ(psf.GetBondCount(), before.GetBondCount());
    for (size_t k = 0; k < psf.m_bonds.size(); ++k) {
        EXPECT_EQ(psf.m_bonds[k].m_i, before.m_bonds[k].m_i);
        EXPECT_EQ(psf.m_bonds[k].m_j, before.m_bonds[k].m_j);
    }
    for (size_t k = 0; k < psf.m_dihes.size(); ++k) EXPECT_TRUE(psf.m_dihes[k].isSame(before.m_dihes[k]));
    ASSERT_EQ(psf.m_clusters.size(), 1u);
    EXPECT_EQ(groupOf(psf.m_clusters[0]), (std::vector<int>{2, 1}));
    ASSERT_EQ(psf.m_imggroups.size(), 1u);
    EXPECT_TRUE(psf.m_csgroups.empty());
    EXPECT_TRUE(psf.m_nosegroups.empty());
    EXPECT_EQ(psf.m_cegroup.size(), 0);
    ASSERT_EQ(psf.m_shakepairs.size(), 1u);
    EXPECT_FALSE(has(log.text(), "Center group"));
    EXPECT_TRUE(has(log.text(), "  cluster empty removed\n"));
}

// A group index outside the map is reported; the group keeps the rest.
TEST(EditRenumber, GroupIndexOutsideMapIsReported)
{
    CmdPSF psf = chain(3);
    psf.m_imggroups = {group({1, 7, 2})};
    // Atom 0 is marked as removed by -1, while 1 and 2 move to 0 and 1. The map has three entries,
    // so the group's index 7 lies beyond it.
    std::vector<int> map = {-1, 0, 1};
    LogCapture log;
    CmdPSF_Editor(psf).ReassignAtomIndex(map.data(), 3, false);
    // The message appears although verbose is off.
    EXPECT_EQ(log.text(), "**overflowed on mode atoms group\n");
    ASSERT_EQ(psf.m_imggroups.size(), 1u);
    EXPECT_EQ(groupOf(psf.m_imggroups[0]), (std::vector<int>{0, 7, 2}));
}

TEST(EditInsert, PositionsTable)
{
    struct Case {
        int pos;
        std::vector<std::string> order;
        int bondI, bondJ;  // bond A1-A2 afterwards
    };
    // The position is the index the first new atom receives. Values below 0 act like 0 and values
    // above the atom count like the count, so 9 appends just as 3 does. At 2, atom A1 stays at 1
    // while A2 moves past both new atoms to 4, which stretches the bond to 1-4.
    const std::vector<Case> cases = {
        {-3, {"N0", "N1", "A0", "A1", "A2"}, 3, 4},
        {0, {"N0", "N1", "A0", "A1", "A2"}, 3, 4},
        {2, {"A0", "A1", "N0", "N1", "A2"}, 1, 4},
        {3, {"A0", "A1", "A2", "N0", "N1"}, 1, 2},
        {9, {"A0", "A1", "A2", "N0", "N1"}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        CmdPSF psf = chain(3);
        psf.m_bonds.push_back(CmdPSF_Bond(1, 2));
        psf.m_clusters = {group({2, 0}, "g")};
        std::vector<CmdPSF_Atom> add(2);
        add[0].m_name = "N0";
        add[1].m_name = "N1";
        // A bond table brought in by an inserted atom holds indices that mean nothing in this
        // system, so the insertion must leave it empty.
        add[1].m_bondtable = {5};
        ASSERT_TRUE(CmdPSF_Editor(psf).InserAtoms(add, c.pos));
        EXPECT_EQ(names(psf), c.order);
        expectIndicesDense(psf);
        EXPECT_EQ(psf.m_bonds[0].m_i, c.bondI);
        EXPECT_EQ(psf.m_bonds[0].m_j, c.bondJ);
        // the cluster follows A2 and A0 wherever they went
        EXPECT_EQ(psf.m_atoms[(size_t)psf.m_clusters[0][0]].m_name, CmdPSF_TypeName("A2"));
        EXPECT_EQ(psf.m_atoms[(size_t)psf.m_clusters[0][1]].m_name, CmdPSF_TypeName("A0"));
        for (const CmdPSF_Atom& a : psf.m_atoms) EXPECT_TRUE(a.m_bondtable.empty());
    }
    CmdPSF psf = chain(3);
    // Inserting nothing counts as success, not as a failure.
    EXPECT_TRUE(CmdPSF_Editor(psf).InserAtoms({}, 1));
    EXPECT_EQ(psf.GetAtomCount(), 3);
}

TEST(EditResort, ReversalMovesAtomsAndTerms)
{
    CmdPSF psf = chainWithTerms();
    psf.m_cegroup = group({0, 5});
    // Entry k is the new place of atom k. No length is passed, so the map must have one entry for
    // each atom of the system.
    std::vector<int> map = {5, 4, 3, 2, 1, 0};
    LogCapture log;
    CmdPSF_Editor(psf).ResortAtoms2(map.data());
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(names(psf), (std::vector<std::string>{"A5", "A4", "A3", "A2", "A1", "A0"}));
    expectIndicesDense(psf);
    // Bond 0-1 becomes 5-4: both ends are mapped in place, without putting the smaller index
    // first, and the bond keeps its slot and parameter.
    EXPECT_EQ(psf.m_bonds[0].m_i, 5);
    EXPECT_EQ(psf.m_bonds[0].m_j, 4);
    EXPECT_EQ(psf.m_bonds[0].m_itype, 10);
    EXPECT_EQ(groupOf(psf.m_cegroup), (std::vector<int>{5, 0}));
}

TEST(EditResort, BadMapsChangeNothing)
{
    struct Case {
        std::vector<int> map;
        const char* message;
    };
    // The message gives the entry's position in the map and then its value. With four atoms, 4 is
    // just out of range. In {1, 1, 2, 3} entry 0 claims place 1 first, so entry 1 is the one
    // reported.
    const std::vector<Case> cases = {
        {{0, 1, 4, 3}, ".....bad 2 idx 4, this should not happen\n"},
        {{0, -1, 2, 3}, ".....bad 1 idx -1, this should not happen\n"},
        // not a permutation: two atoms to one place
        {{1, 1, 2, 3}, ".....bad 1 idx 1, this should not happen\n"},
    };
    for (const Case& c : cases) {
        CmdPSF psf = chain(4);
        psf.m_bonds.push_back(CmdPSF_Bond(0, 1));
        LogCapture log;
        CmdPSF_Editor(psf).ResortAtoms2(c.map.data());
        EXPECT_EQ(log.text(), c.message);
        // Names and bond are both checked because atoms and terms must stay in step: the map has
        // to be found valid before either is touched.
        EXPECT_EQ(names(psf), (std::vector<std::string>{"A0", "A1", "A2", "A3"}));
        EXPECT_EQ(psf.m_bonds[0].m_i, 0);
        EXPECT_EQ(psf.m_bonds[0].m_j, 1);
    }
}
