// randseed, addelectronicfield, ddtest, printnear and calcvoltage as scripts
// inside the test process: the seeds of both generators, the three field
// slots with their log lines and refusals, the placement test on a cubic
// cell, and the refusals of the two engine queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/template_testutil.h"
#include "base/mdrandom.h"

namespace {

// Runs script lines through Line and fails, then reads the script variables, the captured log and
// the globals the commands changed. Those commands write to process-wide state, so the fixture
// saves the three field slots and the generator state before a test and puts them back afterwards.
// Tests that need a system or an engine create g_psf and g_core themselves. TearDown deletes both
// and nulls the pointers before the base class does its own cleanup.
class Periphery : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_fields[0] = g_mdcp.exelectronicfield0;
        m_fields[1] = g_mdcp.exelectronicfield1;
        m_fields[2] = g_mdcp.exelectronicfield2;
        // The seed read here is the generator's running state, so setting it again in TearDown
        // resumes the sequence where the test found it.
        m_seed = CsysUtility::m_randmac.GetSeed();
    }
    void TearDown() override
    {
        g_mdcp.exelectronicfield0 = m_fields[0];
        g_mdcp.exelectronicfield1 = m_fields[1];
        g_mdcp.exelectronicfield2 = m_fields[2];
        CsysUtility::m_randmac.SetSeed(m_seed);
        delete g_psf;
        delete g_core;
        g_psf = nullptr;
        g_core = nullptr;
        cmdtest::CmdTest::TearDown();
    }
    // Overwrites g_psf without deleting an earlier system, so call it at most once per test. Each
    // residue holds a single OH2 atom.
    void waters(int n)
    {
        g_psf = new CmdPSF;
        for (int r = 1; r <= n; ++r) templtest::addReadAtom(g_psf, "W", r, "TIP3", "OH2", 3.0 * r);
    }

    CmdElectronicField m_fields[3];
    int m_seed = 0;
};

TEST_F(Periphery, SeedsRepeatTheirNumbers)
{
    std::string log;
    ASSERT_TRUE(Line("randseed iseed=42\nset a=rand(1)\nset b=rand(1)\nsetrandseed seed=42\nset c=rand(1)", &log));
    EXPECT_NE(log.find(" change MD random seed to 42\n"), std::string::npos) << log;
    // a and c are both the first draw after seeding with 42, while b is the second draw of the
    // same sequence.
    EXPECT_EQ(Var("a"), Var("c"));
    EXPECT_NE(Var("a"), Var("b"));
    // the system generator: seeded, without a seed word, by the program-wide
    // generator's current seed (its state, which every draw moves on)
    ASSERT_TRUE(Line("randseed iseed=42\nrandseed sys\nset s=randsys(1)", &log));
    // No number is drawn between the two randseed lines, so the state handed over is still 42.
    EXPECT_NE(log.find(" change system random seed to 42\n"), std::string::npos) << log;
    // Seeding the C library here, after the script has run, replays its first draw; the text must
    // then match to the 12 digits of the format.
    srand48(42);
    char want[64];
    snprintf(want, sizeof(want), "%.12g", drand48());
    EXPECT_EQ(Var("s"), want);
    ASSERT_TRUE(Line("randseed system=on iseed=7\nset t=randsys(1)"));
    srand48(7);
    snprintf(want, sizeof(want), "%.12g", drand48());
    EXPECT_EQ(Var("t"), want);
}

TEST_F(Periphery, FieldsByIndexWithTheirLines)
{
    std::string log;
    ASSERT_TRUE(Line("addelectronicfield start=(0,0,-20) end=0,0,20 volt=1", &log));
    // Without an index the field goes to slot 0, and the log counts slots from 1.
    EXPECT_NE(log.find("Electronic field 1: \nExternal electronic field: 1V\n"
                       "  start from (0,0,-20) to (0,0,20) with 0 buffer at terminals\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(g_mdcp.exelectronicfield0.IsOk());
    EXPECT_DOUBLE_EQ(g_mdcp.exelectronicfield0.m_pos_end.z, 20.0);
    ASSERT_TRUE(Line("addelectronicfield startpos=\"1 2 3\" endpos=1,2,13 bufflen=2 voltage=-0.5 idx=2", &log));
    EXPECT_NE(log.find("Electronic field 3: \n"), std::string::npos);
    EXPECT_DOUBLE_EQ(g_mdcp.exelectronicfield2.m_voltage, -0.5);
    // The field runs along z from 3 to 13, so a buffer of 2 moves the inner start to 3 + 2 = 5.
    EXPECT_DOUBLE_EQ(g_mdcp.exelectronicfield2.m_pos_bufstart.z, 5.0);
    // a field without voltage is kept but takes no part
    ASSERT_TRUE(Line("addelectronicfield start=0,0,0 end=1,0,0 lenbuff=0.5 volt=0 id=1"));
    EXPECT_FALSE(g_mdcp.exelectronicfield1.IsOk());
    EXPECT_DOUBLE_EQ(g_mdcp.exelectronicfield1.m_len_buff, 0.5);
    // refusals leave the field as it was
    fails("addelectronicfield start=0,0,0 end=1,0,0 volt=2 id=3",
          "** invalid electronic field id, current Tavir only handle 3 EF\n");
    fails("addelectronicfield start=5,5,5 end=5,5,5 volt=2 id=2",
          "** invalid start and end position: from (5,5,5) to (5,5,5)\n");
    fails("addelectronicfield end=1,0,0 volt=nan", "** volt=nan: volt takes a finite number\n");
    // Slot 2 was the target of the refused zero-length field, and slot 0 that of the nan line,
    // which names no index.
    EXPECT_DOUBLE_EQ(g_mdcp.exelectronicfield2.m_voltage, -0.5);
    EXPECT_DOUBLE_EQ(g_mdcp.exelectronicfield0.m_voltage, 1.0);
}

TEST_F(Periphery, DomainPlacementTest)
{
    fails("ddtest np=8", "Please load a psf first\n");
    waters(3);
    fails("ddtest np=8", "** please setup PBC box first\n");
    const double cell[6] = {40, 40, 40, 90, 90, 90};
    ASSERT_TRUE(g_psf->SetupPBCBox("cubic", cell));
    fails("ddtest np=0", "** invalid number of domains 0");
    fails("ddtest np=-3", "** invalid number of domains -3");
    std::string log;
    // Eight domains fit the cell as 2 x 2 x 2, so neighbouring centres lie 40 / 2 = 20 apart in
    // every direction.
    ASSERT_TRUE(Line("ddtest np=8", &log));
    for (int j = 0; j < 8; ++j)
        EXPECT_NE(log.find("domain " + std::to_string(j) + " closed-neighbour is "), std::string::npos) << j;
    EXPECT_NE(log.find("####### rmean: 20 rmin: 20 rmax: 20 "), std::string::npos) << log;
    ASSERT_TRUE(Line("ddtest", &log));
    // A lone domain has only its own periodic image as neighbour, one cell length of 40 away.
    EXPECT_NE(log.find("domain 0 closed-neighbour is 0 dist= 40\n"), std::string::npos) << log;
}

TEST_F(Periphery, EngineQueriesNeedAnEngine)
{
    fails("printnear pos=0,0,0 radius=8", "Please load a psf first\n");
    fails("calcvoltage", "please build or load a MD system first\n");
    waters(3);
    fails("printnear pos=0,0,0 radius=8", "please build or load a MD system first\n");
    // An engine object that was never built must be refused just like a null pointer.
    g_core = new CmdCore;
    fails("printnear pos=0,0,0 radius=8", "please build or load a MD system first\n");
    fails("calcvoltage start=0,0,0 end=10,10,10 stride=1,1,1 out=v.dat", "please build or load a MD system first\n");
    EXPECT_FALSE(cmdtest::FileExists(m_dir / "v.dat"));
}

}  // namespace
