// Constant-pressure dynamics on small fixtures built in the test: a rigid
// dimer (carbon and oxygen masses, one bond at its rest length of 1.2 A held
// by SHAKE, no charges) spinning about its centre of mass in a cubic cell of
// 30 A.  Such a molecule pushes on no wall: the virial of the constraint
// force cancels its rotational kinetic tensor, so the pressure trace stays
// near 0 while the kinetic part alone is not.  A piston mass of 0 keeps the
// volume; a positive one moves it; the piston energies join the table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "mdcore_testutil.h"

using namespace enginetest;

namespace {

const double kMass[2] = {12.011, 15.999};
const double kLength = 1.2;
const double kPressureUnit = 68568.26110958394;

class Pressure : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ff.m_bonds.emplace_back();
        m_ff.m_bonds.back().m_k = 0.0;  // SHAKE alone holds the length
        m_ff.m_bonds.back().m_b0 = kLength;
        addAtom(m_psf, 15.0, 15.0, 15.0, kMass[0], 0.0);
        addAtom(m_psf, 15.0 + kLength, 15.0, 15.0, kMass[1], 0.0);
        m_psf.m_bonds.emplace_back(0, 1);
        m_psf.m_bonds.back().m_itype = 0;
        m_psf.m_shakepairs = {{0, 1, kLength}};
        const double c[6] = {30, 30, 30, 90, 90, 90};
        ASSERT_TRUE(m_psf.m_box.Init("cubic", c));
        m_cp.bshake = true;
        m_cp.itypeele = 1;
        m_cp.nbcutoff = 8, m_cp.swcutoff = 6, m_cp.nblcutoff = 9;
        m_cp.iensembletype = 1;
        m_cp.itcouplingtype = 1;
        m_cp.timestep = 0.001;
        m_cp.rstfile = "";
        m_cp.nprint = 0;
    }
    void Build()
    {
        LogCapture log;
        ASSERT_TRUE(m_core.InitSystem(&m_psf, &m_ff, m_cp)) << log.text();
        ASSERT_TRUE(m_core.BuildMDSystem(&m_psf, &m_ff, m_cp)) << log.text();
        m_buildLog = log.text();
        // spin about the centre of mass in the xy plane, no net momentum
        const double w = 0.3;  // rad per AKMA time
        const double rc = kLength * kMass[1] / (kMass[0] + kMass[1]);
        m_core.m_vx.assign(m_core.m_vx.size(), 0.0);
        m_core.m_vx[1] = -w * rc;
        m_core.m_vx[4] = w * (kLength - rc);
    }
    GlobalsGuard m_guard;
    CmdPSF m_psf;
    CdaZuro m_ff;
    CmdCtrlPara m_cp;
    CmdCore m_core;
    std::string m_buildLog;
};

}  // namespace

TEST_F(Pressure, SpinningRigidDimerExertsNoPressureAndZeroPistonMassKeepsTheVolume)
{
    Build();
    EXPECT_NE(m_buildLog.find("the volume will not move"), std::string::npos) << m_buildLog;
    const double V0 = m_core.m_cell.GetVolume();
    for (long step = 0; step < 20; step++) {
        m_core.m_curstep = (double)step;
        LogCapture log;
        ASSERT_TRUE(m_core.DoMD(m_cp, (double)step)) << log.text();
        // kinetic trace of the step: twice the kinetic energy, in atm
        const double kin = 2.0 * m_core.m_ene[ENE_KINETIC] * kPressureUnit / V0 / 3.0;
        ASSERT_GT(kin, 0.1);
        EXPECT_LT(std::fabs(m_core.m_ene[ENE_PRESSUREI]), 1e-3 * kin) << "step " << step;
        EXPECT_NEAR(m_core.m_ene[ENE_VIRIALI] * kPressureUnit / V0, -kin, 1e-3 * kin);
        EXPECT_EQ(m_core.m_cell.GetVolume(), V0);
        EXPECT_EQ(m_core.m_cell.GetA(), 30.0);
    }
    for (int slot : {ENE_VOLUME, ENE_DENSITY, ENE_PRESSUREI, ENE_VIRIALI, ENE_PISTONPE, ENE_PISTONKE})
        EXPECT_TRUE(m_core.m_bene[slot]) << CmdCore::getEneTermName(slot).c_str();
    // the printout carries both piston energies and the pressure lines
    const std::string path = ::testing::TempDir() + "pressure_print.txt";
    FILE* fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    m_core.Print(fp, m_cp);
    fclose(fp);
    const std::string text = ReadWhole(path);
    for (const char* word : {"PistonPE=", "PistonKE=", "PressureI=", " Box Size: 30.000000", " PIXX=", " PIXY=",
                             " Density="})
        EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
}

// A light piston under an inner pressure far above the reference lets the
// cell grow: the volume moves, a free parameter of a cubic cell keeps the
// cell cubic, and the piston kinetic energy is positive.
TEST_F(Pressure, PistonWithMassMovesTheCell)
{
    for (double& m : m_cp.pmass) m = 50.0;
    m_cp.pxx = -5000.0;
    Build();
    EXPECT_EQ(m_buildLog.find("will not move"), std::string::npos) << m_buildLog;
    const double V0 = m_core.m_cell.GetVolume();
    LogCapture log;
    ASSERT_TRUE(m_core.DoMD(m_cp, 30.0)) << log.text();
    EXPECT_GT(m_core.m_cell.GetVolume(), V0);
    EXPECT_EQ(m_core.m_cell.GetA(), m_core.m_cell.GetB());
    EXPECT_EQ(m_core.m_cell.GetA(), m_core.m_cell.GetC());
    EXPECT_GT(m_core.m_ene[ENE_PISTONKE], 0.0);
    EXPECT_DOUBLE_EQ(m_core.m_ene[ENE_VOLUME], m_core.m_cell.GetVolume());
    // the rigid bond survives the moving box
    double d2 = 0;
    for (int c = 0; c < 3; c++) d2 += std::pow(m_core.m_x[3 + (size_t)c] - m_core.m_x[(size_t)c], 2);
    EXPECT_NEAR(d2, kLength * kLength, 2e-6 * d2);
}

TEST_F(Pressure, RunsTheCouplingCannotDriveAreRefused)
{
    struct Case {
        const char* what;
        void (*set)(CmdCtrlPara&, CmdPSF&);
        const char* message;
    } cases[] = {
        {"velocity Verlet", [](CmdCtrlPara& p, CmdPSF&) { p.iintegrationtype = 2; },
         "constant pressure (NPT) needs the leap-frog integrator"},
        {"no cell", [](CmdCtrlPara&, CmdPSF& s) { s.m_box.Init(-1, nullptr); },
         "constant pressure (NPT) needs a valid periodic cell"},
        {"thermostat mass", [](CmdCtrlPara& p, CmdPSF&) { p.tmass = 0; },
         "constant pressure (NPT) needs a positive thermostat mass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF psf = m_psf;
        CmdCtrlPara cp;
        cp.CopySettings(m_cp);
        c.set(cp, psf);
        CmdCore core;
        LogCapture log;
        ASSERT_TRUE(core.InitSystem(&psf, &m_ff, cp) && core.BuildMDSystem(&psf, &m_ff, cp)) << log.text();
        const std::vector<double> x(core.m_x.begin(), core.m_x.begin() + 6);
        EXPECT_FALSE(core.DoMD(cp, 5.0));
        EXPECT_TRUE(log.has(c.message)) << log.text();
        EXPECT_EQ(std::vector<double>(core.m_x.begin(), core.m_x.begin() + 6), x);
    }
}
