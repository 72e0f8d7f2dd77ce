// The lngfric, stoprt, nosegroup and putcenter commands as scripts inside
// the test process, on a three-atom system written here: frictions of the
// selected atoms and the default, the repeated select, Nose-Hoover groups and
// the centre group with their lines, and the refusals.  (The motion removal
// of stoprt itself is tested on the engine.)
#include <gtest/gtest.h>

#include <string>

#include "engine/mdctrlpara.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/topo_testutil.h"

namespace {

// Runs command scripts inside the test process and checks both the log text and the values left in
// the globals g_psf and g_mdcp. SetUp saves the two g_mdcp settings these commands write and
// TearDown puts them back, so one test's values do not leak into the next. A test that needs atoms
// calls three() once, after any check of the refusal without a system, because three() overwrites
// g_psf without deleting what it held.
class MotionCmds : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_fric = g_mdcp.lngfric;
        m_drift = g_mdcp.centergroupdrifttol;
    }
    void TearDown() override
    {
        delete g_psf;
        // The refusal tests expect a null g_psf at their start, so the pointer is cleared as well
        // as deleted.
        g_psf = nullptr;
        g_mdcp.lngfric = m_fric;
        g_mdcp.centergroupdrifttol = m_drift;
        cmdtest::CmdTest::TearDown();
    }
    // Atom 0 is the oxygen and atoms 1 and 2 are the hydrogens; the index and count checks in the
    // tests rest on this order.
    void three()
    {
        g_psf = new CmdPSF;
        for (int k = 0; k < 3; ++k)
            topotest::addAtom(g_psf, k ? "H" : "O", k ? "HT" : "OT", k, 0, 0, 1, "TIP3", k ? 1.008 : 15.999);
        // A known zero start lets the tests tell an atom the command changed from one it left
        // alone.
        for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_friction = 0.0;
    }
    std::string ok(const std::string& script)
    {
        std::string log;
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Run(script, &log)) << script << "\n" << log;
        return log;
    }
    // The line is searched for as a substring, so the start of a message is enough.
    void fails(const std::string& script, const std::string& line)
    {
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
    }
    double m_fric = 0, m_drift = 0;
};

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST_F(MotionCmds, LngfricSetsTheDefaultAndTheSelectedAtoms)
{
    three();
    std::string log = ok("lngfric beta=5\n");
    EXPECT_TRUE(has(log, " set default langevin friction coefficient to 5\n")) << log;
    EXPECT_TRUE(has(log, " total 0 atoms langevin friction coefficient changed\n")) << log;
    EXPECT_EQ(g_mdcp.lngfric, 5.0);
    for (const CmdPSF_Atom& a : g_psf->m_atoms) EXPECT_EQ(a.m_friction, 0.0);

    // No beta here, so the hydrogens get the default of 5 stored by the previous command.
    log = ok("lngfric select=\"name H\"\n");
    EXPECT_TRUE(has(log, " total 2 atoms langevin friction coefficient changed\n")) << log;
    EXPECT_EQ(g_psf->m_atoms[0].m_friction, 0.0);
    EXPECT_EQ(g_psf->m_atoms[1].m_friction, 5.0);

    // the last select counts, with a warning
    log = ok("lngfric beta=2 select=\"name H\" select=\"name O\"\n");
    EXPECT_TRUE(has(log, "only the last one: name O will be take effect")) << log;
    // Only the oxygen takes 2; the hydrogen keeps its earlier 5, which shows that the first select
    // was dropped.
    EXPECT_EQ(g_psf->m_atoms[0].m_friction, 2.0);
    EXPECT_EQ(g_psf->m_atoms[1].m_friction, 5.0);

    fails("lngfric select=\"name O and\"\n", "** invalid selection expr: name O and");
    fails("lngfric beta=-1\n", "** Langevin friction coefficient must not be negative");
    // The default is 2 from the beta given along with the selects, and the refused -1 did not
    // replace it.
    EXPECT_EQ(g_mdcp.lngfric, 2.0);
}

TEST_F(MotionCmds, LngfricSelectionNeedsASystem)
{
    fails("lngfric select=\"name O\"\n", "Please load a psf first");
}

TEST_F(MotionCmds, StoprtRefusals)
{
    fails("stoprt\n", "Please load a psf first");
    three();
    fails("stoprt print\n", "please build or load a MD system first");
}

TEST_F(MotionCmds, NosegroupAddsGroupsAndRefusesAnEmptyOne)
{
    fails("nosegroup select=\"name O\"\n", "Please load a psf first");
    three();
    std::string log = ok("nosegroup select=\"name H\" tref=310 mass=500 verbose\n");
    EXPECT_TRUE(has(log, "Current Nose group has 2 atoms\n")) << log;
    // The first member is atom 1, the first hydrogen, counted from zero.
    EXPECT_TRUE(has(log, "       #0 atom       1 ")) << log;
    EXPECT_TRUE(has(log, " reference temperature: 310\n")) << log;
    EXPECT_TRUE(has(log, " mass of virtual particle: 500\n")) << log;
    EXPECT_TRUE(has(log, " total 1 independent Nose-Hoover thermostat groups\n")) << log;
    // stored, and said to be applied by no engine built from the system
    EXPECT_TRUE(has(log, "\n* the Nose-Hoover groups are stored with the system (and its MSF file) only: an engine "
                         "built from the system applies none of them"))
        << log;
    // With neither tref nor mass given, the group gets 300 and 1000, and it is appended after the
    // first one.
    log = ok("setnosegroup select=\"name O\"\n");
    EXPECT_TRUE(has(log, " total 2 independent Nose-Hoover thermostat groups\n")) << log;
    // ASSERT stops the test here, as the lines below index both groups.
    ASSERT_EQ(g_psf->m_nosegroups.size(), 2u);
    EXPECT_EQ(g_psf->m_nosegroups[0].m_tref, 310.0);
    EXPECT_EQ(g_psf->m_nosegroups[0].m_qmass, 500.0);
    EXPECT_EQ(g_psf->m_nosegroups[1].m_tref, 300.0);
    EXPECT_EQ(g_psf->m_nosegroups[1].m_qmass, 1000.0);
    fails("nosegroup select=\"name XYZ\"\n", "** bad select expression for Nose group");
    fails("nosegroup select=\"name O\" mass=0\n", "** Nose group needs a positive mass");
    EXPECT_EQ(g_psf->m_nosegroups.size(), 2u);
}

TEST_F(MotionCmds, PutcenterSetsAndClearsTheCentreGroup)
{
    three();
    std::string log = ok("putcenter select=\"name O\" drifttol=2.5\n");
    EXPECT_TRUE(has(log, "Center group has 1 atoms\n")) << log;
    EXPECT_EQ(g_psf->m_cegroup.size(), 1);
    EXPECT_EQ(g_mdcp.centergroupdrifttol, 2.5);
    // Without a select the command empties the group set by putcenter.
    log = ok("setcentergroup\n");
    EXPECT_TRUE(has(log, "Center group undefined\n")) << log;
    EXPECT_EQ(g_psf->m_cegroup.size(), 0);
}
