// Langevin friction per atom group: forty carbon-like atoms on a grid 40 A
// apart (no pair within the 7 A cutoff, no bonded terms), twenty of them
// with friction 20/ps and twenty without, under the Langevin thermostat at
// 300 K.  The group with friction starts at rest and is brought to the bath
// temperature; the group without keeps its velocities exactly, since it
// feels neither friction nor random force.  The temperatures are computed
// here from the velocities.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "force/nonbond_testutil.h"

using namespace enginetest;

TEST(GroupFriction, TheGroupWithFrictionReachesTheBathAndTheOtherKeepsItsVelocities)
{
    GlobalsGuard guard;
    CdaZuro ff;
    nbtest::smallForceField(&ff);
    CmdPSF psf;
    const int n = 40;
    for (int k = 0; k < n; k++) {
        nbtest::addAtom(&psf, 0, 0.0, 40.0 * (k % 4), 40.0 * ((k / 4) % 4), 40.0 * (k / 16));
        psf.m_atoms[(size_t)k].m_bCrdSet = true;
        psf.m_atoms[(size_t)k].m_friction = k % 2 == 0 ? 20.0 : 0.0;
    }
    CmdCtrlPara cp;
    cp.itypeele = 1;
    cp.nbcutoff = 7.0, cp.swcutoff = 5.5, cp.nblcutoff = 9.0;
    cp.iensembletype = 0;
    cp.itcouplingtype = 0;
    cp.tref = cp.tbath = 300.0;
    cp.timestep = 0.001;
    cp.rstfile = "";
    cp.nprint = 0;
    CmdCore core;
    LogCapture log;
    ASSERT_TRUE(core.InitSystem(&psf, &ff, cp) && core.BuildMDSystem(&psf, &ff, cp)) << log.text();
    // the atoms with friction at rest, the others with a velocity each
    std::vector<double> v0(3 * (size_t)n, 0.0);
    for (int i = 0; i < n; i++) {
        if (psf.m_atoms[(size_t)core.m_listsN2O[(size_t)i]].m_friction > 0.0) continue;
        for (int c = 0; c < 3; c++) v0[3 * (size_t)i + (size_t)c] = 0.01 * (1 + (i + c) % 5) * (c == 1 ? -1 : 1);
    }
    core.m_vx = v0;
    const double kB = 0.001987191;
    double sum = 0.0;
    int samples = 0;
    for (long step = 0; step < 6000; step += 10) {
        ASSERT_TRUE(core.DoMD(cp, (double)(step + 9))) << log.text();
        if (step < 1000) continue;  // 1 ps to reach the bath
        double twoKe = 0.0;
        for (int i = 0; i < n; i++) {
            if (psf.m_atoms[(size_t)core.m_listsN2O[(size_t)i]].m_friction == 0.0) continue;
            for (int c = 0; c < 3; c++) twoKe += 12.0 * std::pow(core.m_vx[3 * (size_t)i + (size_t)c], 2);
        }
        sum += twoKe / (3 * (n / 2) * kB);
        samples++;
    }
    const double mean = sum / samples;
    EXPECT_NEAR(mean, 300.0, 30.0);
    for (int i = 0; i < n; i++) {
        if (psf.m_atoms[(size_t)core.m_listsN2O[(size_t)i]].m_friction > 0.0) continue;
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(core.m_vx[3 * (size_t)i + (size_t)c], v0[3 * (size_t)i + (size_t)c], 1e-12) << i;
    }
}
