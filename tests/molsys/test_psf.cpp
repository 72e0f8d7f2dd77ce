// The molecular-system container: empty-system answers, residue and segment
// lookups by name, whole-system totals, density and copying.  Systems are
// made by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "base/mdstring.h"
#include "molsys/mdcouplingnose.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"

namespace {

using molsystest::AtomSpec;

// The output arguments start at 5 and 7, so the zeros read back show that the calls write them
// even when there are no atoms.
TEST(Psf, EmptySystem)
{
    const CmdPSF psf;
    EXPECT_EQ(psf.GetAtomCount(), 0);
    EXPECT_EQ(psf.GetAtoms(), nullptr);
    EXPECT_TRUE(psf.GetMassCenter().IsZero());
    double lo[3] = {5, 5, 5}, hi[3] = {5, 5, 5};
    EXPECT_EQ(psf.GetXYZMinMax(lo, hi), 0);
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(lo[d], 0.0);
        EXPECT_EQ(hi[d], 0.0);
    }
    EXPECT_EQ(psf.GetMaxVdWRadius(), 0.0);
    EXPECT_EQ(psf.GetMolVdWRadii(), 0.0);
    int first = 7, last = 7;
    EXPECT_EQ(psf.GetIResRange(first, last), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    // An absent segment gives a first number above its last, so a loop from first to last runs
    // zero times.
    EXPECT_EQ(psf.GetSegmentIresFirst("A"), 9999999);
    EXPECT_EQ(psf.GetSegmentIresLast("A"), -9999999);
    EXPECT_FALSE(psf.m_box.IsValid());
    EXPECT_FALSE(psf.m_bRef1);
    EXPECT_FALSE(psf.m_bRef2);
    EXPECT_EQ(psf.m_cegroup.size(), 0);
}

// Four atoms in three residues: PROT 3 (two atoms), PROT 5 and WAT 1. The masses add up to 12 + 1
// + 14 + 16 = 43 and the charges to -1. Several tests have these numbers written into their
// expectations, so a change here must be carried over to them.
CmdPSF twoSegments()
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{0, 0, 0, 12, 0.5, 1.7, "prot", 3},
                                {1, 0, 0, 1, -0.5, 1.0, "PROT", 3},
                                {0, 2, 0, 14, 0.0, 1.8, "PROT", 5},
                                {0, 0, 4, 16, -1.0, 1.6, "WAT", 1}});
    psf.m_atoms[0].m_resname = "ALA";
    psf.m_atoms[1].m_resname = "GLY";  // residue names are not compared
    psf.m_atoms[2].m_resname = "SER";
    psf.m_atoms[3].m_resname = "TIP3";
    psf.m_atoms[0].m_name = "CA";
    psf.m_atoms[1].m_name = "HA";
    return psf;
}

TEST(Psf, ResidueAndSegmentLookups)
{
    const CmdPSF psf = twoSegments();
    EXPECT_TRUE(psf.isInSameResidue(0, 1));  // prot and PROT, same number
    EXPECT_FALSE(psf.isInSameResidue(1, 2));
    EXPECT_TRUE(psf.isSegmentExist("Prot"));
    EXPECT_FALSE(psf.isSegmentExist("LIG"));
    EXPECT_EQ(psf.GetSegmentIresFirst("PROT"), 3);
    EXPECT_EQ(psf.GetSegmentIresLast("PROT"), 5);
    EXPECT_STREQ(psf.GetResidueName("PROT", 3).c_str(), "ALA");  // its first atom's
    EXPECT_TRUE(psf.GetResidueName("PROT", 4).IsEmpty());       // not "unk"
    EXPECT_TRUE(psf.isResidueExist("wat", 1));
    EXPECT_FALSE(psf.isResidueExist("WAT", 2));
    int first = 0, last = 0;
    // The return value counts atoms, 4, and not the three residues. The range spans both segments:
    // 1 comes from WAT and 5 from PROT.
    EXPECT_EQ(psf.GetIResRange(first, last), 4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(psf.GetAtomIn(std::vector<int>{2, 1, 0}, "ha"), 1);
    // Atom 0 is named CA but is not in the list, so the search stays within the given indices and
    // answers -1.
    EXPECT_EQ(psf.GetAtomIn(std::vector<int>{2, 3}, "CA"), -1);
    EXPECT_STREQ(psf.GetAtomResidDesc(2).c_str(), "PROT 5 SER");
    EXPECT_STREQ(psf.GetAtomResn(3).c_str(), "TIP3");
    EXPECT_STREQ(psf.GetAtomSegn(0), "prot");
}

TEST(Psf, BulkIdentityChanges)
{
    CmdPSF psf = twoSegments();
    EXPECT_EQ(psf.SetAllSegname("X"), 4);
    // The numbers 3, 3, 5, 1 become 13, 13, 15, 11. The former WAT atom now belongs to segment X
    // as well, which makes 11 the lowest number there.
    EXPECT_EQ(psf.AllAtomIncreaseSeq(10), 4);
    EXPECT_EQ(psf.GetSegmentIresFirst("x"), 11);
    EXPECT_EQ(psf.SetAllIRes(2), 4);
    EXPECT_EQ(psf.SetAllResname("UNL"), 4);
    EXPECT_STREQ(psf.GetResidueName("X", 2).c_str(), "UNL");
}

TEST(Psf, Totals)
{
    const CmdPSF psf = twoSegments();
    EXPECT_DOUBLE_EQ(psf.GetTotalCharge(), -1.0);
    EXPECT_DOUBLE_EQ(psf.GetTotalMass(), 43.0);
    const CmdXYZCoord c = psf.GetMassCenter();
    // Each component is the mass-weighted sum over 43: x has 1 * 1, y has 14 * 2 = 28 and z has 16
    // * 4 = 64.
    EXPECT_NEAR(c.x, 1.0 / 43.0, 1e-15);
    EXPECT_NEAR(c.y, 28.0 / 43.0, 1e-15);
    EXPECT_NEAR(c.z, 64.0 / 43.0, 1e-15);
    double lo[3], hi[3];
    EXPECT_EQ(psf.GetXYZMinMax(lo, hi), 4);
    EXPECT_EQ(hi[0], 1.0);
    EXPECT_EQ(hi[1], 2.0);
    EXPECT_EQ(hi[2], 4.0);
    EXPECT_EQ(lo[1], 0.0);
    EXPECT_DOUBLE_EQ(psf.GetMaxVdWRadius(), 1.8);

    // With a total mass of zero there is nothing to divide by. The answer is the zero vector, not
    // the midpoint (2, 2, 2).
    CmdPSF massless;
    molsystest::addAtoms(&massless, {{1, 2, 3, 0, 0, 1, "A", 1}, {3, 2, 1, 0, 0, 1, "A", 1}});
    EXPECT_TRUE(massless.GetMassCenter().IsZero());

    CmdPSF single;
    molsystest::addAtom(&single, {4, 5, 6, 12, 0, 1.7, "A", 1});
    EXPECT_DOUBLE_EQ(single.GetMolVdWRadii(), 1.7);
    // before parameter assignment the radii are -1
    CmdPSF pair;
    molsystest::addAtoms(&pair, {{-3, 0, 0, 1, 0, -1, "A", 1}, {3, 0, 0, 1, 0, -1, "A", 1}});
    // Each atom lies 3 from the centre, and the unassigned radius enters with its sign: 3 + (-1) =
    // 2.
    EXPECT_DOUBLE_EQ(pair.GetMolVdWRadii(), 2.0);
}

TEST(Psf, Density)
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{0, 0, 0, 600, 0, 1.5, "A", 1}, {5, 5, 5, 400, 0, 1.5, "A", 1}});
    const double cell[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(psf.m_box.Init("cubic", cell));
    double v = 0;
    // The cell holds 10 * 10 * 10 = 1000 cubic angstroms. The factor 0.602214199 turns atomic mass
    // units per cubic angstrom into grams per cubic centimetre.
    EXPECT_NEAR(psf.GetDensity(&v), 1000.0 / (1000.0 * 0.602214199), 1e-12);
    // The volume pointer may be null. In that case v keeps the value of the call before, which the
    // next check reads.
    EXPECT_NEAR(psf.GetDensity(nullptr), 1.66054, 1e-5);
    EXPECT_NEAR(v, 1000.0, 1e-9);

    // without a cell: the atoms' own volume (radius + 1.4 A probe, 0.5 A grid)
    CmdPSF free;
    molsystest::addAtom(&free, {0, 0, 0, 100, 0, 1.6, "A", 1});
    const double d = free.GetDensity(&v);
    const double sphere = 4.0 / 3.0 * 3.141592653589793 * 27.0;  // radius 3 A
    // Counting grid points only approximates the sphere, hence the 10 percent margin. The density
    // is then compared with the returned v, so the grid error does not enter that check.
    EXPECT_NEAR(v, sphere, 0.1 * sphere);
    EXPECT_NEAR(d, 100.0 / (v * 0.602214199), 1e-12);
    // nothing to measure: -1
    EXPECT_EQ(CmdPSF().GetDensity(&v), -1.0);
    EXPECT_EQ(v, 0.0);
}

// Members that hold lists of their own are filled in the source, then changed in the copy. A
// shared buffer would show up as a changed size or value in the source.
TEST(Psf, CopiesAreDeep)
{
    CmdPSF psf = twoSegments();
    psf.m_atoms[0].AddAI2BondTable(1);
    psf.m_bonds.push_back(CmdPSF_Bond(0, 1));
    CmdPSF_Dihe dihe(0, 1, 2, 3);
    dihe.m_itypes = {4, 5};
    psf.m_dihes.push_back(dihe);
    CmdPSF_AtomGroup g(std::vector<int>{0, 2});
    g.SetName("core");
    psf.m_clusters.push_back(g);
    psf.m_cegroup = g;
    CmdCouplingNose nose;
    nose.m_group = g;
    psf.m_nosegroups.push_back(nose);
    psf.m_shakepairs.push_back({0, 1, 1.09});
    psf.m_bRef1 = true;

    CmdPSF copy(psf);
    copy.m_atoms[0].m_bondtable.push_back(3);
    copy.m_dihes[0].m_itypes.push_back(6);
    copy.m_clusters[0].Add(3);
    copy.m_nosegroups[0].m_group.clear();
    copy.m_shakepairs[0].length = 2.0;
    EXPECT_EQ(psf.m_atoms[0].m_bondtable, (std::vector<int>{1}));
    EXPECT_EQ(psf.m_dihes[0].m_itypes.size(), 2u);
    EXPECT_EQ(psf.m_clusters[0].size(), 2);
    EXPECT_STREQ(copy.m_clusters[0].m_name.c_str(), "core");
    EXPECT_EQ(psf.m_nosegroups[0].m_group.size(), 2);
    EXPECT_EQ(psf.m_shakepairs[0].length, 1.09);
    EXPECT_TRUE(copy.m_bRef1);

    copy = CmdPSF();  // assigning an empty system resets everything
    EXPECT_EQ(copy.GetAtomCount(), 0);
    EXPECT_EQ(copy.GetBondCount() + copy.GetDiheCount(), 0);
    EXPECT_TRUE(copy.m_clusters.empty());
    EXPECT_FALSE(copy.m_bRef1);
}

TEST(Psf, NoseGroupDefaults)
{
    const CmdCouplingNose n;
    EXPECT_EQ(n.m_qmass, 1000.0);
    EXPECT_EQ(n.m_tref, 300.0);
    for (double s : n.m_state) EXPECT_EQ(s, 0.0);
    EXPECT_EQ(n.m_group.size(), 0);
}

}  // namespace
