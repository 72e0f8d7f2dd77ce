// The lngfric and stoprt commands as scripts inside the test process, on a
// three-atom system written here: frictions of the selected atoms and the
// default, the repeated select, refusals; stoprt's refusals without a system
// or an engine.  (The removal itself is tested on the engine.)
#include <gtest/gtest.h>

#include <string>

#include "engine/mdctrlpara.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/topo_testutil.h"

namespace {

class MotionCmds : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_fric = g_mdcp.lngfric;
    }
    void TearDown() override
    {
        delete g_psf;
        g_psf = nullptr;
        g_mdcp.lngfric = m_fric;
        cmdtest::CmdTest::TearDown();
    }
    void three()
    {
        g_psf = new CmdPSF;
        for (int k = 0; k < 3; ++k)
            topotest::addAtom(g_psf, k ? "H" : "O", k ? "HT" : "OT", k, 0, 0, 1, "TIP3", k ? 1.008 : 15.999);
        for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_friction = 0.0;
    }
    std::string ok(const std::string& script)
    {
        std::string log;
        EXPECT_TRUE(Run(script, &log)) << script << "\n" << log;
        return log;
    }
    void fails(const std::string& script, const std::string& line)
    {
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
    }
    double m_fric = 0;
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

    log = ok("lngfric select=\"name H\"\n");
    EXPECT_TRUE(has(log, " total 2 atoms langevin friction coefficient changed\n")) << log;
    EXPECT_EQ(g_psf->m_atoms[0].m_friction, 0.0);
    EXPECT_EQ(g_psf->m_atoms[1].m_friction, 5.0);

    // the last select counts, with a warning
    log = ok("lngfric beta=2 select=\"name H\" select=\"name O\"\n");
    EXPECT_TRUE(has(log, "only the last one: name O will be take effect")) << log;
    EXPECT_EQ(g_psf->m_atoms[0].m_friction, 2.0);
    EXPECT_EQ(g_psf->m_atoms[1].m_friction, 5.0);

    fails("lngfric select=\"name O and\"\n", "** invalid selection expr: name O and");
    fails("lngfric beta=-1\n", "** Langevin friction coefficient must not be negative");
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
