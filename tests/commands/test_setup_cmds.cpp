// The setup-file commands and release, run as scripts inside the test
// process on the hand-written waters of tests/commands/data: a saved engine
// loads without system or force field and gives the same energy; a refused
// load changes neither the engine nor the settings; savesetup without an
// engine fails and a failed write keeps the old file; release by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/mdcore.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"

namespace {

std::string here()
{
    const std::string tests = TAVIR_TEST_DATA;
    return tests.substr(0, tests.find_last_of('/')) + "/commands";
}

std::string prepared()
{
    const std::string ff = here() + "/../forcefield/data/";
    return "loadrtf file=" + ff + "mini.rtf\nloadprm file=" + ff + "mini.prm\nloadmsf file=" + here() +
           "/data/water2.msf\n";
}

class SetupCmds : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_cutoff = g_mdcp.nbcutoff;
        CsysUtility::m_mainargv.backup = false;  // CmdTest gives the flag back
    }
    void TearDown() override
    {
        g_mdcp.nbcutoff = m_cutoff;
        cmdtest::ReleaseObjects();
        cmdtest::CmdTest::TearDown();
    }
    double m_cutoff = 0;
};

}  // namespace

TEST_F(SetupCmds, LoadedEngineNeedsNoSystemAndGivesTheSameEnergy)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "energy\nsavesetup w.mds\n", &log)) << log;
    EXPECT_NE(log.find("MD system is saved to file \"w.mds\" successfully!"), std::string::npos) << log;
    const std::string pot = Var("pottot");
    ASSERT_TRUE(Run("release ff\nrelease psf\n", &log)) << log;
    ASSERT_EQ(g_psf, nullptr);
    ASSERT_EQ(g_ffPara, nullptr);
    ASSERT_TRUE(Run("loadmds file=w.mds\nenergy\nsavemdc w2.mds\n", &log)) << log;
    EXPECT_NE(log.find("Loaded MD system from file \"w.mds\" successfully!"), std::string::npos) << log;
    EXPECT_EQ(Var("pottot"), pot);
    EXPECT_EQ(tavirtest::readfile("w.mds"), tavirtest::readfile("w2.mds"));
}

TEST_F(SetupCmds, RefusedLoadChangesNothing)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "energy\nsavesetup w.mds\n", &log)) << log;
    std::string bytes = tavirtest::readfile("w.mds");
    const int32_t bad = 1 << 30;  // an atom count the file cannot hold
    memcpy(&bytes[20 + 10240], &bad, 4);
    tavirtest::writefile("bad.mds", bytes);
    CmdCore* before = g_core;
    g_mdcp.nbcutoff = 7.25;  // the file holds another cutoff
    EXPECT_FALSE(Run("loadsetup bad.mds\n", &log));
    EXPECT_NE(log.find("** bad number of atoms in setup file"), std::string::npos) << log;
    EXPECT_NE(log.find("nothing was changed"), std::string::npos) << log;
    EXPECT_EQ(g_core, before);
    EXPECT_EQ(g_mdcp.nbcutoff, 7.25);
    EXPECT_FALSE(Run("loadsetup missing.mds\n", &log));
    EXPECT_NE(log.find("** file \"missing.mds\" does not exist or cannot be read"), std::string::npos) << log;
    EXPECT_EQ(g_core, before);
    // a good load replaces both
    ASSERT_TRUE(Run("loadsetup w.mds\n", &log)) << log;
    EXPECT_NE(g_core, before);
    EXPECT_EQ(g_mdcp.nbcutoff, m_cutoff);
}

TEST_F(SetupCmds, SaveNeedsAnEngineAndKeepsTheOldFileOnFailure)
{
    std::string log;
    EXPECT_FALSE(Run("savesetup w.mds\n", &log));
    EXPECT_NE(log.find("please build or load a MD system first"), std::string::npos) << log;
    ASSERT_TRUE(Run(prepared() + "energy\nsavesetup w.mds\n", &log)) << log;
    const std::string good = tavirtest::readfile("w.mds");
    tavirtest::DeviceNodes dev;
    if (dev.ok()) {
        EXPECT_FALSE(Run("savesetup " + dev.full() + "\n", &log));
        EXPECT_NE(log.find("** failed"), std::string::npos) << log;
        EXPECT_TRUE(tavirtest::DeviceNodes::isDevice(dev.full()));
    }
    EXPECT_EQ(tavirtest::readfile("w.mds"), good);
}

TEST_F(SetupCmds, ReleaseNames)
{
    struct tcase_ {
        const char* script;
        bool core, ff, psf;
        const char* message;
        bool ok;
    } cases[] = {
        {"release CORE\n", false, true, true, nullptr, true},
        {"release name=mdsystem\nrelease core\n", false, true, true, "No core yet!", true},
        {"release FFpara\n", true, false, true, nullptr, true},
        {"release ff\nrelease ff\n", true, false, true, "No forcefield parameters yet", true},
        {"release Psf\n", true, true, false, nullptr, true},
        // a misspelt name releases nothing and fails the line
        {"release nonsense\n", true, true, true, "** release: unknown name nonsense (msf, core, ", false},
    };
    for (const tcase_& c : cases) {
        std::string log;
        ASSERT_EQ(Run(prepared() + "energy\n" + c.script, &log), c.ok) << c.script << log;
        EXPECT_EQ(g_core != nullptr, c.core) << c.script;
        EXPECT_EQ(g_ffPara != nullptr, c.ff) << c.script;
        EXPECT_EQ(g_psf != nullptr, c.psf) << c.script;
        if (c.message) EXPECT_NE(log.find(c.message), std::string::npos) << c.script << log;
    }
    // every name needs a system
    std::string log;
    ASSERT_TRUE(Run("release psf\n", &log)) << log;
    EXPECT_FALSE(Run("release psf\n", &log));
    EXPECT_FALSE(Run("release core\n", &log));
    EXPECT_NE(log.find("Please load a psf first"), std::string::npos) << log;
    // without the force field an engine that must be rebuilt is refused
    ASSERT_TRUE(Run(prepared() + "energy\nrelease ff\nrelease core\n", &log)) << log;
    EXPECT_FALSE(Run("energy\n", &log));
    EXPECT_NE(log.find("** no force field loaded"), std::string::npos) << log;
}

// An engine loaded without its system: the log names the random seed the
// file holds (not the one in force before it was read), and steer names the
// system as what is missing.
TEST_F(SetupCmds, EngineLoadedAlone)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "build core randseed=99\nsavesetup w.mds\nrelease psf\n", &log)) << log;
    g_mdcp.irandseed = 314159;
    ASSERT_TRUE(Run("loadsetup w.mds\n", &log)) << log;
    EXPECT_NE(log.find(" initial random seed: 99\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("314159"), std::string::npos) << log;
    EXPECT_EQ(g_mdcp.irandseed, 99);
    EXPECT_FALSE(Run("steer reactcoord=d1 type=velocity vel=10\n", &log));
    EXPECT_NE(log.find("** steer: no molecular system is loaded, only an MD engine: steer sets up a reaction "
                       "coordinate of the system; load the system (loadmsf) first\n"),
              std::string::npos)
        << log;
}
