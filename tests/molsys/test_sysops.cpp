// Whole-system operations: appending, replication on a lattice, removal of
// residues outside the cell, sorting by segment and residue, emptying, the
// thermostat groups and deep copies.  All systems are written by hand here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys_testutil.h"

using molsystest::LogCapture;

namespace {

// The default mass of 12 gives atoms equal weight unless a test passes another, so a mass centre
// is the plain mean of the positions.
void add(CmdPSF* psf, const char* name, const char* seg, int resid, double x, double y = 0, double z = 0,
         double mass = 12.0)
{
    molsystest::addAtom(psf, {x, y, z, mass, 0.0, 1.7, seg, resid});
    // The record handed to addAtom carries segment and residue number but no atom name, so the
    // name is set on the atom just appended.
    psf->m_atoms.back().m_name = name;
}

CmdPSF_AtomGroup group(const std::vector<int>& a, const char* name = "")
{
    CmdPSF_AtomGroup g(a);
    g.SetName(name);
    return g;
}

// A label such as "W:5:O" names an atom by segment, residue number and atom name. It stays with
// the atom when indexes change, so a test can compare a system before and after atoms are moved or
// deleted, provided its labels are distinct.
std::string label(const CmdPSF& psf, int k)
{
    const CmdPSF_Atom& a = psf.m_atoms[(size_t)k];
    return std::string(a.m_segname.c_str()) + ":" + std::to_string(a.m_resid) + ":" + a.m_name.c_str();
}

std::vector<std::string> labels(const CmdPSF& psf)
{
    std::vector<std::string> v;
    for (int k = 0; k < psf.GetAtomCount(); ++k) v.push_back(label(psf, k));
    return v;
}

// every bond as the two atoms it joins, by label
std::vector<std::string> bondLabels(const CmdPSF& psf)
{
    std::vector<std::string> v;
    for (const CmdPSF_Bond& b : psf.m_bonds) v.push_back(label(psf, b.m_i) + "-" + label(psf, b.m_j));
    return v;
}

void setBox(CmdPSF* psf, double a)
{
    const double p[6] = {a, a, a, 90, 90, 90};
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on with the
    // box as Init left it.
    ASSERT_TRUE(psf->m_box.Init("cubic", p));
}

}  // namespace

// 100 atoms plus 10 with bond 0-1: atoms 100..109 and bond 100-101; the
// other system's groups, thermostat groups and SHAKE pairs stay behind.
TEST(SysOps, AppendShiftsIndices)
{
    CmdPSF big;
    // Ten atoms go to each residue: k = 0..9 give residue 1 and k = 90..99 give residue 10.
    for (int k = 0; k < 100; ++k) add(&big, "B", "BIG", 1 + k / 10, k);
    big.m_clusters = {group({3}, "mine")};
    CmdPSF small;
    // A segment name that the big system does not use keeps the append from being refused, and the
    // names S0 to S9 let the loop below trace each atom to its new place.
    for (int k = 0; k < 10; ++k) add(&small, ("S" + std::to_string(k)).c_str(), "SML", 1, k);
    small.m_bonds = {CmdPSF_Bond(0, 1)};
    // Type indexes must come through unchanged (4 here, 5 and 6 on the dihedral), while atom
    // indexes move up by 100.
    small.m_bonds[0].m_itype = 4;
    small.m_dihes = {CmdPSF_Dihe(0, 1, 2, 3)};
    small.m_dihes[0].m_itypes = {5, 6};
    small.m_imprs = {CmdPSF_Impr(1, 0, 2, 3)};
    // All eight atom indexes of a cmap have to be shifted; the check on the last one expects 4 +
    // 100 = 104.
    small.m_cmaps = {CmdPSF_Cmap(0, 1, 2, 3, 1, 2, 3, 4)};
    small.m_clusters = {group({0}, "theirs")};
    small.m_imggroups = {group({0, 1})};
    small.m_shakepairs = {{0, 1, 1.0}};
    CmdCouplingNose n;
    n.m_group = group({2});
    small.m_nosegroups = {n};
    // Only the appended system gets a box, so a valid box in the result would mean that it had
    // been taken over.
    setBox(&small, 20);

    ASSERT_TRUE(CmdPSF_Editor(big).Append(&small));
    ASSERT_EQ(big.GetAtomCount(), 110);
    for (int k = 100; k < 110; ++k) {
        EXPECT_EQ(big.m_atoms[(size_t)k].m_name, CmdPSF_TypeName(("S" + std::to_string(k - 100)).c_str()));
        EXPECT_EQ(big.m_atoms[(size_t)k].m_index, k);
    }
    ASSERT_EQ(big.GetBondCount(), 1);
    EXPECT_EQ(big.m_bonds[0].m_i, 100);
    EXPECT_EQ(big.m_bonds[0].m_j, 101);
    EXPECT_EQ(big.m_bonds[0].m_itype, 4);
    EXPECT_TRUE(big.m_dihes[0].isSame(100, 101, 102, 103));
    EXPECT_EQ(big.m_dihes[0].m_itypes, (std::vector<int>{5, 6}));
    EXPECT_EQ(big.m_imprs[0].m_i, 101);
    EXPECT_EQ(big.m_cmaps[0].m_atoms[7], 104);
    ASSERT_EQ(big.m_clusters.size(), 1u);
    EXPECT_STREQ(big.m_clusters[0].GetName().c_str(), "mine");
    EXPECT_TRUE(big.m_imggroups.empty());
    EXPECT_TRUE(big.m_nosegroups.empty());
    EXPECT_TRUE(big.m_shakepairs.empty());
    EXPECT_FALSE(big.m_box.IsValid());
}

// A residue of the appended system that the system holds too (segment,
// number and insertion code) would fuse with it: refused, nothing changed.
TEST(SysOps, AppendRefusesResiduesItHolds)
{
    CmdPSF psf;
    add(&psf, "A", "S", 1, 0);
    add(&psf, "B", "S", 2, 1);
    psf.m_bonds = {CmdPSF_Bond(0, 1)};
    const CmdPSF before(psf);
    struct {
        const char* what;
        const char* seg;
        int resid;
        char icode;
        bool accepted;
    } const cases[] = {
        {"same segment and number", "S", 2, 0, false},
        {"segment name in other case", "s", 1, 0, false},
        {"another segment", "T", 1, 0, true},
        {"another number", "S", 3, 0, true},
        {"an insertion code", "S", 2, 'A', true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the two-atom system, since an accepted append
        // would otherwise add a residue that the next case could collide with.
        CmdPSF target(before), other;
        add(&other, "C", c.seg, c.resid, 5);
        other.m_atoms.back().m_icode = c.icode;
        LogCapture log;
        EXPECT_EQ(CmdPSF_Editor(target).Append(&other), c.accepted) << c.what;
        EXPECT_EQ(target.GetAtomCount(), c.accepted ? 3 : 2) << c.what;
        EXPECT_EQ(log.text().find("would fuse into one residue") != std::string::npos, !c.accepted)
            << c.what << "\n" << log.text();
    }
    // the system itself: every residue is shared
    LogCapture log;
    // Source and target are the same object here, so the refusal has to come before any atom is
    // added; labels and bond count are compared to show that.
    EXPECT_FALSE(CmdPSF_Editor(psf).Append(&psf));
    EXPECT_EQ(labels(psf), labels(before));
    EXPECT_EQ(psf.GetBondCount(), 1);
    EXPECT_NE(log.text().find("** residue S 1 unk of the system to append is in the current system too"),
              std::string::npos)
        << log.text();
    CmdPSF empty;
    // With no residues there is nothing to share, so appending an empty system to itself is
    // accepted.
    EXPECT_TRUE(CmdPSF_Editor(empty).Append(&empty));
}

namespace {

// residues 5..7 of segment W, one atom each, mass centre at (1, 2, 3)
CmdPSF threeResidues()
{
    CmdPSF psf;
    add(&psf, "O", "W", 5, 0, 2, 3);
    add(&psf, "O", "W", 6, 1, 2, 3);
    add(&psf, "O", "W", 7, 2, 2, 3);
    // One bond and one cluster are enough to tell the two apart after replication: bonds are
    // repeated in every copy, clusters are not.
    psf.m_bonds = {CmdPSF_Bond(0, 1)};
    psf.m_clusters = {group({0}, "c")};
    return psf;
}

// mass centre of atoms [from, from+n)
CmdXYZCoord centreOf(const CmdPSF& psf, int from, int n)
{
    // Only atoms go into the scratch system. Bonds are left out because their indexes refer to the
    // full system, and the mass centre needs none.
    CmdPSF part;
    for (int k = from; k < from + n; ++k) part.m_atoms.push_back(psf.m_atoms[(size_t)k]);
    return part.GetMassCenter();
}

}  // namespace

TEST(SysOps, ReplicateOnceAlongX)
{
    CmdPSF psf = threeResidues();
    // The counts include the original cell, so 2, 1, 1 makes one copy. Residue numbers rise by the
    // span 7 - 5 + 1 = 3, which turns 5..7 into 8..10.
    CmdPSF_Editor(psf).Replicate3D(2, 1, 1, 30, 0, 0);
    ASSERT_EQ(psf.GetAtomCount(), 6);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(psf.m_atoms[(size_t)(3 + k)].m_resid, 8 + k);
        EXPECT_STREQ(psf.m_atoms[(size_t)(3 + k)].m_segname.c_str(), "W");
        EXPECT_NEAR(psf.m_atoms[(size_t)(3 + k)].m_crd.x, psf.m_atoms[(size_t)k].m_crd.x + 30, 1e-12);
        EXPECT_NEAR(psf.m_atoms[(size_t)(3 + k)].m_crd.y, 2, 1e-12);
    }
    ASSERT_EQ(psf.GetBondCount(), 2);
    // The copied bond follows its own atoms: 0-1 becomes 3-4.
    EXPECT_EQ(psf.m_bonds[1].m_i, 3);
    EXPECT_EQ(psf.m_clusters.size(), 1u);
    EXPECT_EQ(psf.m_clusters[0].size(), 1);
}

// Seven copies in the order (0,0,1), (0,1,0), ..., (1,1,1), the m-th with
// residue numbers shifted by m spans (span 3 here).
TEST(SysOps, ReplicateCubeOrder)
{
    CmdPSF psf = threeResidues();
    // Steps of different magnitude show in the centre which axes were shifted. For m = 5 the cell
    // is (1,0,1), so the centre is (11, 2, 1003) and the first residue number is 5 + 15 = 20.
    const double dx = 10, dy = 100, dz = 1000;
    CmdPSF_Editor(psf).Replicate3D(2, 2, 2, dx, dy, dz);
    ASSERT_EQ(psf.GetAtomCount(), 24);
    // z runs fastest and x slowest. The cell (0,0,0) is absent because it is the original, which
    // keeps atoms 0 to 2, so copy m starts at atom 3m.
    const int cells[7][3] = {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    for (int m = 1; m <= 7; ++m) {
        SCOPED_TRACE(m);
        const CmdXYZCoord c = centreOf(psf, 3 * m, 3);
        EXPECT_NEAR(c.x, 1 + cells[m - 1][0] * dx, 1e-9);
        EXPECT_NEAR(c.y, 2 + cells[m - 1][1] * dy, 1e-9);
        EXPECT_NEAR(c.z, 3 + cells[m - 1][2] * dz, 1e-9);
        EXPECT_EQ(psf.m_atoms[(size_t)(3 * m)].m_resid, 5 + 3 * m);
    }
    EXPECT_EQ(psf.GetBondCount(), 8);
}

TEST(SysOps, ReplicateWithZeroCountChangesNothing)
{
    // A count below 1 on any axis cancels the whole replication, even where the other axes ask for
    // copies; 1, 1, 1 is just the original cell.
    const std::vector<std::vector<int>> counts = {{2, 2, 0}, {0, 1, 1}, {1, 1, 1}, {2, -1, 2}};
    for (const std::vector<int>& n : counts) {
        CmdPSF psf = threeResidues();
        CmdPSF_Editor(psf).Replicate3D(n[0], n[1], n[2], 5, 5, 5);
        EXPECT_EQ(psf.GetAtomCount(), 3);
        EXPECT_EQ(psf.GetBondCount(), 1);
    }
}

// A residue goes or stays as a whole, by where its mass centre lies: the
// cubic cell of 10 A is centred on the origin, so x must stay within 5.
TEST(SysOps, RemoveResiduesOutsideBox)
{
    CmdPSF psf;
    add(&psf, "C1", "P", 1, 4.5);
    add(&psf, "C2", "P", 1, 5.8);   // centre 5.15: out
    add(&psf, "C1", "P", 2, 4.0);
    add(&psf, "C2", "P", 2, 5.5);   // centre 4.75: in
    add(&psf, "C1", "Q", 1, -9.0);  // out, but not in the group
    add(&psf, "C1", "P", 3, 0.0, 0.0, -7.0);  // out
    // Bond 0-1 goes with its residue. The other two join surviving atoms, one of them across
    // segments, and must be renumbered from 2-3 and 3-4 to 0-1 and 1-2.
    psf.m_bonds = {CmdPSF_Bond(0, 1), CmdPSF_Bond(2, 3), CmdPSF_Bond(3, 4)};
    setBox(&psf, 10);
    CmdPSF_AtomGroup g = group({0, 1, 2, 3, 5});

    // The copy loses its box, so the call must stop at the message and delete nothing, although
    // some residues lie outside the cell used below.
    CmdPSF same = psf;
    same.m_box = CmdCrystalUnit();
    {
        LogCapture log;
        CmdPSF_Editor(same).RemoveResidueOutsideBox(g, true);
        EXPECT_EQ(log.text(), "** pbc box is invalid, please setup crystal box first\n");
        EXPECT_EQ(same.GetAtomCount(), 6);
    }

    LogCapture log;
    // The last argument governs only the line that counts residues and atoms to be deleted, not
    // the deletion itself.
    CmdPSF_Editor(psf).RemoveResidueOutsideBox(g, false);
    EXPECT_EQ(labels(psf), (std::vector<std::string>{"P:2:C1", "P:2:C2", "Q:1:C1"}));
    EXPECT_EQ(bondLabels(psf), (std::vector<std::string>{"P:2:C1-P:2:C2", "P:2:C2-Q:1:C1"}));
    // the deletion itself always reports its progress
    EXPECT_TRUE(log.text().find(" Total 3 atoms removed\n") != std::string::npos) << log.text();
    EXPECT_TRUE(log.text().find(" Total 2 residues") == std::string::npos);
}

TEST(SysOps, RemoveResiduesOutsideBoxVerboseAndNothingOutside)
{
    CmdPSF psf;
    add(&psf, "C1", "P", 1, 9.0);
    add(&psf, "C2", "P", 1, 9.0);
    add(&psf, "C1", "P", 2, 0.0);
    setBox(&psf, 10);
    {
        LogCapture log;
        CmdPSF_Editor(psf).RemoveResidueOutsideBox(group({0, 1, 2}), true);
        EXPECT_TRUE(log.text().find(" Total 1 residues, 2 atoms to be deleted\n") == 0) << log.text();
        EXPECT_EQ(psf.GetAtomCount(), 1);
    }
    LogCapture log;
    // Index 0 now means the atom of residue 2, which moved down when the two atoms before it were
    // removed. It lies at the origin, so nothing is out, and the exact log text shows that no
    // deletion report follows.
    CmdPSF_Editor(psf).RemoveResidueOutsideBox(group({0}), true);
    EXPECT_EQ(log.text(), " Total 0 residues, 0 atoms to be deleted\n");
    EXPECT_EQ(psf.GetAtomCount(), 1);
}

// Segment B first (first appearance), then A with residue 1 before 2;
// every bond still joins the same two atoms.
TEST(SysOps, SortAtomsBySegmentAndResidue)
{
    CmdPSF psf;
    add(&psf, "X", "B", 4, 0);
    add(&psf, "N", "A", 2, 1);
    add(&psf, "C", "A", 2, 2);
    add(&psf, "N", "A", 1, 3);
    add(&psf, "Y", "B", 4, 4);
    add(&psf, "C", "A", 1, 5);
    // The sort moves old atoms 0, 4, 3, 5, 1, 2 to places 0 to 5, so bond 5-1 has to become 3-4.
    // Atoms of one residue keep their relative order, as N before C shows.
    psf.m_bonds = {CmdPSF_Bond(1, 2), CmdPSF_Bond(3, 5), CmdPSF_Bond(5, 1), CmdPSF_Bond(0, 4)};
    psf.m_cegroup = group({5, 0});
    const std::vector<std::string> bonds = bondLabels(psf);

    CmdPSF_Editor(psf).SortAtoms();
    EXPECT_EQ(labels(psf), (std::vector<std::string>{"B:4:X", "B:4:Y", "A:1:N", "A:1:C", "A:2:N", "A:2:C"}));
    EXPECT_EQ(bondLabels(psf), bonds);
    // Groups are renumbered as well and keep their own order: {5, 0} becomes {3, 0}.
    EXPECT_EQ(label(psf, psf.m_cegroup[0]), "A:1:C");
    EXPECT_EQ(label(psf, psf.m_cegroup[1]), "B:4:X");
    for (int k = 0; k < psf.GetAtomCount(); ++k) EXPECT_EQ(psf.m_atoms[(size_t)k].m_index, k);

    // sorting again changes nothing
    const std::vector<std::string> sorted = labels(psf);
    const std::vector<int> b0 = {psf.m_bonds[0].m_i, psf.m_bonds[0].m_j};
    CmdPSF_Editor(psf).SortAtoms();
    EXPECT_EQ(labels(psf), sorted);
    EXPECT_EQ(psf.m_bonds[0].m_i, b0[0]);
    EXPECT_EQ(psf.m_bonds[0].m_j, b0[1]);

    CmdPSF empty;
    LogCapture log;
    CmdPSF_Editor(empty).SortAtoms();
    EXPECT_EQ(log.text(), "");
}

TEST(SysOps, ClearKeepsThermostatsClustersShakeAndBox)
{
    // The starting system already brings one bond and one cluster, which the checks after Clear
    // rely on.
    CmdPSF psf = threeResidues();
    psf.m_angls = {CmdPSF_Angl(0, 1, 2)};
    psf.m_dihes = {CmdPSF_Dihe(0, 1, 2, 0)};
    psf.m_imprs = {CmdPSF_Impr(0, 1, 2, 0)};
    psf.m_cmaps = {CmdPSF_Cmap()};
    psf.m_cegroup = group({1});
    psf.m_imggroups = {group({1})};
    psf.m_csgroups = {group({1})};
    psf.AddNoseGroup(group({0}), 500, 310);
    psf.m_shakepairs = {{0, 1, 1.0}};
    psf.m_bRef1 = true;
    setBox(&psf, 10);
    psf.Clear();
    EXPECT_EQ(psf.GetAtomCount(), 0);
    // Counts cannot be negative, so a sum of zero proves that every one of these lists is empty.
    EXPECT_EQ(psf.GetBondCount() + psf.GetAnglCount() + psf.GetDiheCount() + psf.GetImprCount() +
                  psf.GetCmapCount(),
              0);
    EXPECT_EQ(psf.m_cegroup.size(), 0);
    EXPECT_TRUE(psf.m_imggroups.empty());
    EXPECT_TRUE(psf.m_csgroups.empty());
    EXPECT_EQ(psf.m_nosegroups.size(), 1u);
    EXPECT_EQ(psf.m_clusters.size(), 1u);
    EXPECT_EQ(psf.m_shakepairs.size(), 1u);
    EXPECT_TRUE(psf.m_bRef1);
    EXPECT_TRUE(psf.m_box.IsValid());
}

TEST(SysOps, AddNoseGroupCopiesTheGroup)
{
    CmdPSF psf = threeResidues();
    CmdPSF_AtomGroup g = group({2, 0}, "solute");
    // The second argument becomes m_qmass and the third m_tref; the state values start at zero.
    psf.AddNoseGroup(g, 250, 298.15);
    psf.AddNoseGroup(CmdPSF_AtomGroup(), 1000, 300);  // an empty group is taken too
    // Changing the caller's group after the call must not reach the stored one, which still holds
    // {2, 0} in the order given.
    g.Add(1);
    ASSERT_EQ(psf.m_nosegroups.size(), 2u);
    const CmdCouplingNose& n = psf.m_nosegroups[0];
    EXPECT_EQ(n.m_qmass, 250);
    EXPECT_EQ(n.m_tref, 298.15);
    for (double s : n.m_state) EXPECT_EQ(s, 0.0);
    EXPECT_EQ(n.m_group.m_atoms, (std::vector<int>{2, 0}));
    EXPECT_STREQ(n.m_group.GetName().c_str(), "solute");
    EXPECT_EQ(psf.m_nosegroups[1].m_group.size(), 0);
}

TEST(SysOps, CopiesAreDeep)
{
    CmdPSF psf = threeResidues();
    psf.m_dihes = {CmdPSF_Dihe(0, 1, 2, 0)};
    psf.m_dihes[0].m_itypes = {1};
    psf.AddNoseGroup(group({1}), 1000, 300);
    psf.m_shakepairs = {{0, 1, 1.0}};
    setBox(&psf, 12);
    CmdPSF copy(psf);
    // The edits reach into nested containers too, such as the type list of a dihedral and the
    // atoms of a thermostat group, because a copy that shared those would pass a test on the outer
    // lists alone.
    copy.m_atoms[0].m_name = "Z";
    copy.m_atoms[0].m_crd.x = 99;
    copy.m_dihes[0].m_itypes.push_back(2);
    copy.m_nosegroups[0].m_group.Add(2);
    copy.m_clusters[0].Add(2);
    copy.m_shakepairs[0].length = 2;
    EXPECT_STREQ(psf.m_atoms[0].m_name.c_str(), "O");
    EXPECT_EQ(psf.m_atoms[0].m_crd.x, 0);
    EXPECT_EQ(psf.m_dihes[0].m_itypes.size(), 1u);
    EXPECT_EQ(psf.m_nosegroups[0].m_group.size(), 1);
    EXPECT_EQ(psf.m_clusters[0].size(), 1);
    EXPECT_EQ(psf.m_shakepairs[0].length, 1.0);
    EXPECT_TRUE(copy.m_box.IsValid());
    EXPECT_EQ(copy.m_box.GetA(), 12);
}
