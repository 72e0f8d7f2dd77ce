// Restraints and reaction coordinates follow their atoms: deleting atoms
// inside and before their groups shifts the indices and drops what lost a
// needed group (with the counts in the log), a damaged index drops the
// coordinate, and reordering the atoms (sorting by segment and residue, or
// any permutation) leaves every restraint's energy as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdreactcoord.h"
#include "molsys_testutil.h"
#include "rc_testutil.h"

namespace {

using namespace rctest;
using molsystest::LogCapture;

// Ten atoms in two segments whose atoms are interleaved, so sorting moves
// them; masses and positions differ from atom to atom.
CmdPSF interleaved()
{
    CmdPSF psf;
    for (int a = 0; a < 10; ++a)
        molsystest::addAtom(&psf, {0.7 * a, 0.3 * a * a - 2.0, 1.1 * (a % 3), 1.0 + a, 0.0, 1.0,
                                   (a % 2) ? "B" : "A", 1 + (a % 4)});
    return psf;
}

CmdReactCoord make(int kind, std::vector<CmdPSF_AtomGroup> groups, double k = 4.0)
{
    CmdReactCoord rc;
    rc.m_itype = kind;
    rc.m_groups = std::move(groups);
    rc.m_kforce = k;
    rc.m_refval = 0.5;
    rc.m_upper = 2.0;
    rc.m_bRefSet = true;
    return rc;
}

// every restraint's energy on the system's own arrays
std::vector<double> energies(const CmdPSF& psf)
{
    const int n = psf.GetAtomCount();
    std::vector<double> x(3 * (size_t)n), r(3 * (size_t)n), m((size_t)n);
    std::vector<int> map((size_t)n);
    psf.GetCoordinates(x.data());
    psf.GetCoordinatesRef1(r.data());
    psf.GetMasses(m.data());
    for (int k = 0; k < n; ++k) map[(size_t)k] = k;
    std::vector<double> e;
    for (CmdReactCoord rc : psf.m_restraints)
        e.push_back(rc.DoRestrainForce(1, 0, nullptr, x.data(), m.data(), map.data(), r.data(), r.data()));
    return e;
}

TEST(ReactCoordRenumber, DeletionShiftsAndDrops)
{
    CmdPSF psf = interleaved();
    psf.m_restraints = {make(CmdReactCoord::RC_DIST, {group({2, 3}), group({5, 6})}),
                        make(CmdReactCoord::RC_POS, {group({0})}),
                        make(CmdReactCoord::RC_ZRANGE, {group({0, 9})})};
    CmdReactCoord angle = make(CmdReactCoord::RC_ANGLE, {group({1}), group({4}), group({8})});
    psf.m_reactcoords = {angle, make(CmdReactCoord::RC_DIST, {group({7}), group({8, 9})})};
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(psf).DeleteAtoms({0, 4}, true));
    ASSERT_EQ(psf.m_restraints.size(), 2u);
    EXPECT_EQ(psf.m_restraints[0].m_groups[0].m_atoms, std::vector<int>({1, 2}));
    EXPECT_EQ(psf.m_restraints[0].m_groups[1].m_atoms, std::vector<int>({3, 4}));
    EXPECT_EQ(psf.m_restraints[1].m_itype, CmdReactCoord::RC_ZRANGE);  // lost one atom, kept the other
    EXPECT_EQ(psf.m_restraints[1].m_groups[0].m_atoms, std::vector<int>({7}));
    ASSERT_EQ(psf.m_reactcoords.size(), 1u);
    EXPECT_EQ(psf.m_reactcoords[0].m_groups[1].m_atoms, std::vector<int>({6, 7}));
    EXPECT_NE(log.text().find(" Total 1 restrains removed\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(" Total 1 reaction coordinates removed\n"), std::string::npos);
}

TEST(ReactCoordRenumber, DamagedIndexDropsTheCoordinate)
{
    CmdPSF psf = interleaved();
    psf.m_restraints = {make(CmdReactCoord::RC_DIST, {group({2}), group({5, 40})}),
                        make(CmdReactCoord::RC_DIST, {group({2}), group({5})})};
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(psf).DeleteAtoms({9}, true));
    ASSERT_EQ(psf.m_restraints.size(), 1u);
    EXPECT_EQ(psf.m_restraints[0].m_groups[1].m_atoms, std::vector<int>({5}));
    EXPECT_NE(log.text().find("**overflowed on mode atoms group\n"), std::string::npos);
    EXPECT_NE(log.text().find(" Total 1 restrains removed\n"), std::string::npos);
}

TEST(ReactCoordRenumber, ReorderingKeepsEveryEnergy)
{
    CmdPSF psf = interleaved();
    psf.Copy2Ref1();
    for (CmdPSF_Atom& a : psf.m_atoms) a.m_ref1.x += 0.1 * a.m_index;
    psf.m_restraints = {make(CmdReactCoord::RC_DIST, {group({0, 3, 4}), group({7, 1})}),
                        make(CmdReactCoord::RC_DIHE, {group({0}), group({1, 2}), group({5}), group({9})}),
                        make(CmdReactCoord::RC_RMSD, {range(0, 10), group({1, 3, 5, 7})}),
                        make(CmdReactCoord::RC_RRANGE, {group({6, 8})}),
                        make(CmdReactCoord::RC_ZWALL, {group({2, 9})})};
    psf.m_restraints.back().m_P[0] = 1.0;
    psf.m_restraints.back().m_refval = -1.0;
    psf.m_restraints.back().m_upper = 5.0;
    const std::vector<double> before = energies(psf);
    for (double e : before) EXPECT_GT(std::fabs(e), 1e-3);  // each restraint is active
    CmdPSF_Editor(psf).SortAtoms();
    // the atoms really moved
    EXPECT_EQ(std::string(psf.GetAtomSegn(1)), "A");
    const std::vector<double> sorted = energies(psf);
    for (size_t k = 0; k < before.size(); ++k) EXPECT_TRUE(near(before[k], sorted[k], EXACT_TOL)) << k;
    // any permutation
    const int perm[10] = {3, 9, 0, 7, 1, 8, 2, 6, 4, 5};
    CmdPSF_Editor(psf).ResortAtoms2(perm);
    const std::vector<double> permuted = energies(psf);
    for (size_t k = 0; k < before.size(); ++k) EXPECT_TRUE(near(before[k], permuted[k], EXACT_TOL)) << k;
}

TEST(ReactCoordRenumber, CopiesAndClearTakeTheLists)
{
    CmdPSF psf = interleaved();
    psf.m_restraints = {make(CmdReactCoord::RC_DIST, {group({2}), group({5})})};
    psf.m_reactcoords = {make(CmdReactCoord::RC_DIST, {group({2}), group({5})})};
    const CmdPSF copy(psf);
    EXPECT_EQ(copy.m_restraints.size(), 1u);
    EXPECT_EQ(copy.m_reactcoords.size(), 1u);
    psf.Clear();
    EXPECT_TRUE(psf.m_restraints.empty());
    EXPECT_TRUE(psf.m_reactcoords.empty());
}

// The references an evaluated copy took (first value, pos at its first
// evaluation) go back into the declared list, not into other restraints.
TEST(ReactCoordRenumber, TakenReferencesAreKept)
{
    CmdPSF psf = interleaved();
    CmdReactCoord d = make(CmdReactCoord::RC_DIST, {group({2}), group({5})});
    d.m_bRefSet = false;
    CmdReactCoord p = make(CmdReactCoord::RC_POS, {group({1, 3})});
    p.m_bRefSet = false;
    std::vector<CmdReactCoord> declared = {d, p, d};
    std::vector<CmdReactCoord> engine = declared;
    LogCapture log;
    const int n = psf.GetAtomCount();
    std::vector<double> x(3 * (size_t)n), m((size_t)n);
    std::vector<int> map((size_t)n);
    psf.GetCoordinates(x.data());
    psf.GetMasses(m.data());
    for (int k = 0; k < n; ++k) map[(size_t)k] = k;
    for (int j = 0; j < 2; ++j) engine[(size_t)j].DoRestrainForce(j + 1, 0, nullptr, x.data(), m.data(), map.data(), nullptr, nullptr);
    engine[2].m_groups[0] = group({3});  // another restraint now
    engine[2].m_bRefSet = true;
    EXPECT_EQ(CmdReactCoord::KeepTakenReferences(&declared, engine), 2);
    EXPECT_TRUE(declared[0].m_bRefSet);
    EXPECT_EQ(declared[0].m_refval, engine[0].m_refval);
    EXPECT_TRUE(declared[1].m_bRefPos);
    EXPECT_EQ(declared[1].m_P[2], engine[1].m_P[2]);
    EXPECT_FALSE(declared[2].m_bRefSet);
}

}  // namespace
