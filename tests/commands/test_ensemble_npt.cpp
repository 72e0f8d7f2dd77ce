// ensemble npt and nosehoover/donpt as scripts inside the test process, on a
// three-atom system written here: the kinds they choose, the piston keys,
// the warning for piston masses of 0, and the refusals (no valid cell,
// velocity Verlet, an unknown barostat), which leave the ensemble as it was.
#include <gtest/gtest.h>

#include <string>

#include "engine/mdctrlpara.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/topo_testutil.h"

namespace {

class EnsembleNpt : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_saved.CopySettings(g_mdcp);
        g_mdcp.iensembletype = 0;
        g_mdcp.itcouplingtype = -1;  // the default: no thermostat named
        g_mdcp.iintegrationtype = 0;
        for (double& m : g_mdcp.pmass) m = 0.0;
        g_psf = new CmdPSF;
        for (int k = 0; k < 3; ++k)
            topotest::addAtom(g_psf, k ? "H" : "O", k ? "HT" : "OT", k, 0, 0, 1, "TIP3", k ? 1.008 : 15.999);
    }
    void TearDown() override
    {
        delete g_psf;
        g_psf = nullptr;
        g_mdcp.CopySettings(m_saved);
        cmdtest::CmdTest::TearDown();
    }
    void cell()
    {
        const double c[6] = {20, 20, 20, 90, 90, 90};
        ASSERT_TRUE(g_psf->m_box.Init("cubic", c));
    }
    std::string ok(const std::string& script)
    {
        std::string log;
        EXPECT_TRUE(Run(script, &log)) << script << "\n" << log;
        return log;
    }
    void refused(const std::string& script, const std::string& line)
    {
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
        EXPECT_EQ(g_mdcp.iensembletype, 0) << script;
    }
    CmdCtrlPara m_saved;
};

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST_F(EnsembleNpt, NptChoosesHooverAndThePistonAndWarnsOfZeroMasses)
{
    cell();
    // masses never given: runmd will refuse them, which is said ahead
    std::string log = ok("ensemble npt pref=2\n");
    EXPECT_EQ(g_mdcp.iensembletype, 1);
    EXPECT_EQ(g_mdcp.itcouplingtype, 1);
    EXPECT_EQ(g_mdcp.ipcouplingtype, 0);
    EXPECT_EQ(g_mdcp.pxx, 2.0);
    EXPECT_FALSE(g_mdcp.bpmassgiven);
    EXPECT_TRUE(has(log, "* the piston masses are not given: runmd refuses constant pressure until they are")) << log;
    // given as 0: taken, with the warning of a volume that does not move
    log = ok("ensemble npt pmass=0\n");
    EXPECT_TRUE(g_mdcp.bpmassgiven);
    EXPECT_TRUE(has(log, "the volume will not move")) << log;
    g_mdcp.bpmassgiven = false;
    ok("ensemble npt pmyz=0\n");
    EXPECT_TRUE(g_mdcp.bpmassgiven);
    g_mdcp.bpmassgiven = false;

    g_mdcp.iensembletype = 0;
    const std::string log2 = ok("donpt pmass=500 pgamma=10 pxx=1.5 tmass=800\n");
    EXPECT_EQ(g_mdcp.iensembletype, 1);
    EXPECT_EQ(g_mdcp.itcouplingtype, 1);
    for (double m : g_mdcp.pmass) EXPECT_EQ(m, 500.0);
    EXPECT_EQ(g_mdcp.pgamma, 10.0);
    EXPECT_EQ(g_mdcp.pxx, 1.5);
    EXPECT_EQ(g_mdcp.tmass, 800.0);
    EXPECT_FALSE(has(log2, "will not move")) << log2;
}

TEST_F(EnsembleNpt, RefusalsLeaveTheEnsemble)
{
    refused("ensemble npt\n", "** constant pressure (NPT) needs a valid periodic cell");
    refused("donpt pmass=500\n", "** constant pressure (NPT) needs a valid periodic cell");
    cell();
    g_mdcp.iintegrationtype = 2;
    refused("ensemble npt\n", "** constant pressure (NPT) needs the leap-frog integrator");
    refused("nosehoover pmass=500\n", "** constant pressure (NPT) needs the leap-frog integrator");
    g_mdcp.iintegrationtype = 0;
    std::string log;
    EXPECT_FALSE(Run("ensemble npt pcoupling=berendsen\n", &log));
    EXPECT_TRUE(has(log, "** pcoupling=berendsen: pcoupling takes piston, langevinpiston or lang...")) << log;
}
