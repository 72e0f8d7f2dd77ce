// The cell, nonbonded-method, soft-distance and energy-skip commands as
// scripts inside the test process: the cell of the system, the method and
// the cutoff check with its repairs, the real-space accuracy line, and the
// skip words with their report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/template_testutil.h"

namespace {

using templtest::addReadAtom;

class NonbondCmds : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        g_mdcp.nblcutoff = 14.0;
        g_mdcp.nbcutoff = 10.0;
        g_mdcp.swcutoff = 8.0;
        g_mdcp.kapa = 0.34;
        g_mdcp.bsorder = 6;
        g_mdcp.nfftx = g_mdcp.nffty = g_mdcp.nfftz = -1;
        g_mdcp.itypeele = 1;
        g_mdcp.nbsoft = 0.0;
        g_mdcp.ResetEneSkip(false);
    }
    void TearDown() override
    {
        delete g_psf;
        delete g_core;
        g_psf = nullptr;
        g_core = nullptr;
        g_mdcp.ResetEneSkip(false);
        g_mdcp.nfftx = g_mdcp.nffty = g_mdcp.nfftz = -1;
        cmdtest::CmdTest::TearDown();
    }
    void system()
    {
        g_psf = new CmdPSF;
        addReadAtom(g_psf, "W", 1, "TIP3", "OH2", 0.0, 0.0, 0.0);
    }
    bool has(const std::string& log, const std::string& piece) { return log.find(piece) != std::string::npos; }
};

}  // namespace

TEST_F(NonbondCmds, CellOfTheSystem)
{
    system();
    std::string log;
    ASSERT_TRUE(Run("cell type=cubic a=40\n", &log)) << log;
    EXPECT_TRUE(g_psf->m_box.IsValid());
    EXPECT_DOUBLE_EQ(g_psf->m_box.GetA(), 40.0);
    EXPECT_DOUBLE_EQ(g_psf->m_box.GetC(), 40.0);
    EXPECT_EQ(cmdtest::PrintedLines(log).find("setup PBC box ok\n"), cmdtest::PrintedLines(log).rfind("setup PBC box ok\n"));
    EXPECT_TRUE(has(log, "setup PBC box ok\n"));
    // a lattice word the cell does not know, or none, fails the command and
    // leaves the valid cell
    for (const char* line : {"pbcbox type=sphere a=30\n", "cell a=30\n"}) {
        EXPECT_FALSE(Run(line, &log)) << line;
        EXPECT_TRUE(has(log, *line == 'p' ? "** cell: type=sphere is no lattice type (cubic, "
                                          : "** cell: no lattice type given (type=cubic, "))
            << log;
        EXPECT_FALSE(has(log, "setup PBC box ok\n"));
        EXPECT_DOUBLE_EQ(g_psf->m_box.GetA(), 40.0);
    }
    // no system: nothing happens, silently
    delete g_psf;
    g_psf = nullptr;
    ASSERT_TRUE(Run("pbc type=cubic a=30\n", &log)) << log;
    EXPECT_FALSE(has(log, "setup PBC box ok"));
}

// A lattice type that is known but not built, or values that make no cell
// of a known type, fail the command with the cell as it was.
TEST_F(NonbondCmds, CellThatCannotBeMadeFails)
{
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"cell type=hexa a=30 c=40\n", "** periodic cell type \"hexa\" is not supported"},
        {"cell type=rhom a=70\n", "** periodic cell type \"rhom\" is not supported"},
        {"cell type=tric a=20 b=20 c=20 alpha=80 beta=80 gamma=80\n", "** periodic cell type \"tric\" is not supported"},
        {"cell type=cubic a=inf\n", "** a=inf: a takes a finite number"},
        {"crystal type=cubic a=0\n", "** cell: type=cubic with a=0 b=0 c=0 makes no periodic cell"},
        {"cell type=cubic a=-3\n", "** cell: type=cubic with a=-3 b=0 c=0 makes no periodic cell"},
        {"cell type=rect a=20\n", "** cell: type=rect with a=20 b=0 c=0 makes no periodic cell"},
    };
    for (const auto& c : cases) {
        for (bool before : {false, true}) {
            delete g_psf;
            system();
            std::string log;
            if (before) ASSERT_TRUE(Run("cell type=cubic a=40\n", &log)) << log;
            EXPECT_FALSE(Run(c.script, &log)) << c.script << log;
            EXPECT_TRUE(has(log, c.message)) << c.script << log;
            // a type that is not built is the whole cause: no line blames the lengths
            if (has(c.message, "not supported")) EXPECT_FALSE(has(log, "makes no periodic cell")) << c.script << log;
            EXPECT_FALSE(has(log, "setup PBC box ok")) << c.script;
            EXPECT_EQ(g_psf->m_box.IsValid(), before) << c.script;
            EXPECT_EQ(g_psf->m_box.GetA(), before ? 40.0 : -1.0) << c.script;
        }
    }
}

TEST_F(NonbondCmds, MethodAndCutoffCheck)
{
    std::string log;
    // no system: the values are stored, the command fails
    EXPECT_FALSE(Run("nonbond nbcutoff=11\n", &log));
    EXPECT_TRUE(has(log, "Please load a psf first\n"));
    EXPECT_EQ(g_mdcp.nbcutoff, 11.0);
    system();
    struct Case {
        const char* script;
        bool ok;
        int itypeele;
        double nbcutoff, nblcutoff, swcutoff;
        const char* line;
    } cases[] = {
        {"nonbond nbcutoff=12\n", true, 1, 12, 14, 8, ""},
        // a rule broken: one line for it, and every setting as it was
        {"nonbond nbcutoff=13.5\n", false, 1, 10, 14, 8,
         "** nonbond: nblcutoff=14 does not reach 1 A beyond nbcutoff=13.5 (give 14.5 or more); the settings stay as "
         "they were\n"},
        {"nonbond nbcutoff=3\n", false, 1, 10, 14, 8,
         "** nonbond: nbcutoff=3 is too short: the nonbonded cutoff is at least 4 A; the settings stay as they were\n"},
        // a cutoff refused is held against the keys given with it alone
        {"nonbond nbcutoff=-5 swcutoff=-4\n", false, 1, 10, 14, 8,
         "** nonbond: swcutoff=-4 does not start 0.5 A inside nbcutoff=-5 (give -5.5 or less)"},
        {"nonbond type=pme swcutoff=11\n", false, 1, 10, 14, 8,
         "** nonbond: swcutoff=11 does not start 0.5 A inside nbcutoff=10 (give 9.5 or less); the settings stay as "
         "they were\n"},
        {"nbond type=pme nbcutoff=10 kappa=0.34\n", true, 0, 10, 14, 8, "  real space accuracy: 1.52"},
        {"nonbond type=Cutoff\n", true, 1, 10, 14, 8, ""},
        {"nonbond type=ewald\n", false, 1, 10, 14, 8, "** unknown nonbond calculation method: ewald (pme or cutoff)\n"},
        {"nonbond type=pme bsorder=9\n", false, 1, 10, 14, 8, "** B-spline order 9 of PME is outside 2..8"},
        {"nonbond type=pme ftx=2147483647\n", false, 1, 10, 14, 8,
         "** PME grid 2147483647 x -1 x -1 has more than 1073741824 points\n"},
        {"nonbond type=pme ftx=1024 fty=1024 ftz=1024\n", true, 0, 10, 14, 8, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(Run(c.script, &log), c.ok) << c.script << log;
        EXPECT_EQ(g_mdcp.itypeele, c.itypeele) << c.script;
        EXPECT_EQ(g_mdcp.nbcutoff, c.nbcutoff) << c.script;
        EXPECT_EQ(g_mdcp.nblcutoff, c.nblcutoff) << c.script;
        EXPECT_EQ(g_mdcp.swcutoff, c.swcutoff) << c.script;
        EXPECT_TRUE(has(log, c.line)) << c.script << log;
    }
    EXPECT_NEAR(std::erfc(3.4) / 10, 1.52e-7, 1e-9);  // the accuracy line of the PME case
    // a negative cutoff alone: its own line, none about the keys not given
    SetUp();
    EXPECT_FALSE(Run("nonbond nbcutoff=-5\n", &log));
    EXPECT_TRUE(has(log, "** nonbond: nbcutoff=-5 is too short")) << log;
    EXPECT_FALSE(has(log, "swcutoff")) << log;
    EXPECT_FALSE(has(log, "nblcutoff")) << log;
    // without a type the cell decides
    SetUp();
    const double cube[6] = {30, 30, 30, 90, 90, 90};
    ASSERT_TRUE(g_psf->SetupPBCBox("cubic", cube));
    ASSERT_TRUE(Run("nonbond\n", &log)) << log;
    EXPECT_EQ(g_mdcp.itypeele, 0);
}

TEST_F(NonbondCmds, SoftDistance)
{
    std::string log;
    ASSERT_TRUE(Run("nbsoft\n", &log));
    EXPECT_TRUE(has(log, " nbsoft cutoff 0\n"));
    ASSERT_TRUE(Run("nbsoft 0.5\n", &log));
    EXPECT_TRUE(has(log, " set nbsoft cutoff to 0.5\n"));
    EXPECT_TRUE(has(log, " all NB optimization will be turn off\n"));
    EXPECT_EQ(g_mdcp.nbsoft, 0.5);
    ASSERT_TRUE(Run("nbsoft 0.001\n", &log));
    EXPECT_TRUE(has(log, " set nbsoft cutoff to 0.001\n"));
    EXPECT_FALSE(has(log, "turn off"));
    // not a number, or a word more: the command fails, the value stays
    EXPECT_FALSE(Run("nbsoft abc\n", &log));
    EXPECT_TRUE(has(log, "** nbsoft abc: nbsoft takes a finite number\n")) << log;
    EXPECT_FALSE(Run("nbsoft 0.3 0.4\n", &log));
    EXPECT_TRUE(has(log, "** unknown or bad arguments: 0.4 ")) << log;
    EXPECT_EQ(g_mdcp.nbsoft, 0.001);
}

TEST_F(NonbondCmds, SkipWordsAndTheirReport)
{
    struct Case {
        const char* script;
        const char* report;
    } cases[] = {
        {"skipene bond pme\n", " Energy term: Bond PME will be skipped\n"},
        {"skipene all bond=false\n",
         " Energy term: Angle Urey Dihe Impr Cmap EwEx NB14 NB NBImg Elec VdW PME will be skipped\n"},
        {"skipene bond reset\n", " no energy terms will be skipped\n"},
        {"skipene angl dihe impr elec vdw nbimg\n", " Energy term: Angle Dihe Impr NBImg Elec VdW will be skipped\n"},
    };
    for (const Case& c : cases) {
        g_mdcp.ResetEneSkip(false);
        std::string log;
        ASSERT_TRUE(Run(c.script, &log)) << c.script;
        EXPECT_TRUE(has(log, c.report)) << c.script << log;
    }
    EXPECT_TRUE(g_mdcp.beneskip[ENESKIP_ELEC]);
    EXPECT_TRUE(g_mdcp.beneskip[ENESKIP_NBIMG]);
    EXPECT_FALSE(g_mdcp.beneskip[ENESKIP_BOND]);
}

// With an engine: the cell command sets the engine's cell too, and energy
// fails (after the grid's four lines) when the coordinates span no box.
class NonbondEngineCmds : public NonbondCmds
{
protected:
    void TearDown() override
    {
        delete g_ffPara;
        g_ffPara = nullptr;
        NonbondCmds::TearDown();
    }
    void withForceField()
    {
        g_ffPara = new CdaZuro;
        g_ffPara->AddParaType("OT", 16.0, 0, 0, 0);
        CdaZuro_Vdw v;
        ASSERT_TRUE(v.set(CmdString("OT 0.0 -0.1521 1.7682"), CmdString()));
        g_ffPara->m_vdws.push_back(v);
        g_ffPara->CheckAndBuild_para();
        g_psf = new CmdPSF;
        for (int k = 0; k < 4; k++) addReadAtom(g_psf, "W", k + 1, "TIP3", "OH2", 3.2 * k, 0.0, 0.0);
        for (CmdPSF_Atom& a : g_psf->m_atoms) {
            a.m_typename = "OT";
            a.m_charge = k_charge(a.m_index);
            a.m_mass = 16.0;
        }
    }
    static double k_charge(int k) { return k % 2 ? 0.4 : -0.4; }
};

TEST_F(NonbondEngineCmds, CellReachesTheEngineAndFarAtomsFailEnergy)
{
    withForceField();
    std::string log;
    ASSERT_TRUE(Run("nonbond type=cutoff nbcutoff=8 swcutoff=6 nblcutoff=10\nenergy\n", &log)) << log;
    ASSERT_NE(g_core, nullptr);
    EXPECT_TRUE(has(log, "NBtot=")) << log;  // the default: tables with classes
    ASSERT_TRUE(Run("cell type=cubic a=25\n", &log)) << log;
    EXPECT_TRUE(g_core->m_cell.IsValid());
    EXPECT_DOUBLE_EQ(g_core->m_cell.GetA(), 25.0);
    EXPECT_TRUE(has(log, "setup PBC box ok\n"));
    // an atom far away: the energy command fails, the program goes on
    g_core->m_x[3] = 3e5;
    g_core->m_x[4] = 3e5;
    const double none[6] = {0, 0, 0, 0, 0, 0};
    g_core->m_cell.Init(-1, none);
    g_core->CoordsChanged();  // as every writer of the engine's positions
    EXPECT_FALSE(Run("energy\n", &log));
    EXPECT_TRUE(has(log, "Error: invalid system size\n")) << log;
    EXPECT_TRUE(has(log, "** energy: the neighbour lists cannot be built")) << log;
}
