// Removal of a group's overall motion (the stoprt command's engine call) on
// the bent-water fixture of mdcore_testutil.h plus two free carbons: after
// the removal the group's linear and angular momentum about its mass centre
// are zero (computed here from the engine's arrays), atoms outside the group
// keep their velocities, and a group of one atom only loses its velocity.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "mdcore_testutil.h"

using namespace enginetest;

namespace {

// linear momentum (3) and angular momentum about the mass centre (3) of the
// listed atoms, amu A per AKMA time
std::vector<double> momenta(const CmdCore& c, const std::vector<int>& atoms)
{
    double M = 0, cm[3] = {0, 0, 0}, P[3] = {0, 0, 0}, L[3] = {0, 0, 0};
    for (int a : atoms) {
        const size_t i = (size_t)c.m_listsO2N[(size_t)a];
        M += c.m_mass[i];
        for (int d = 0; d < 3; d++) {
            cm[d] += c.m_mass[i] * c.m_x[3 * i + d];
            P[d] += c.m_mass[i] * c.m_vx[3 * i + d];
        }
    }
    for (double& x : cm) x /= M;
    for (int a : atoms) {
        const size_t i = (size_t)c.m_listsO2N[(size_t)a];
        const double* v = &c.m_vx[3 * i];
        const double r[3] = {c.m_x[3 * i] - cm[0], c.m_x[3 * i + 1] - cm[1], c.m_x[3 * i + 2] - cm[2]};
        L[0] += c.m_mass[i] * (r[1] * v[2] - r[2] * v[1]);
        L[1] += c.m_mass[i] * (r[2] * v[0] - r[0] * v[2]);
        L[2] += c.m_mass[i] * (r[0] * v[1] - r[1] * v[0]);
    }
    return {P[0], P[1], P[2], L[0], L[1], L[2]};
}

}  // namespace

TEST(GroupMotion, RemovesMomentumAndAngularMomentumOfTheGroupOnly)
{
    GlobalsGuard guard;
    CmdPSF psf;
    CdaZuro ff;
    makeWater(psf, ff);
    addAtom(psf, 2.0, 1.0, -1.0, 12.011, 0.0);
    addAtom(psf, -1.5, 2.5, 0.5, 12.011, 0.0);
    CmdCtrlPara cp;
    cp.iensembletype = 2;
    cp.itcouplingtype = 3;
    cp.rstfile = "";
    CmdCore core;
    {
        LogCapture log;
        ASSERT_TRUE(core.InitSystem(&psf, &ff, cp) && core.BuildMDSystem(&psf, &ff, cp)) << log.text();
    }
    const int n = psf.GetAtomCount();
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (double& v : core.m_vx) v = u(gen);
    for (int k = 0; k < 3; k++) core.m_vx[3 * (size_t)core.m_listsO2N[3] + k] = 0.0;  // the massless atom

    const std::vector<int> water = {0, 1, 2}, all = {0, 1, 2, 3, 4, 5};
    const std::vector<double> before = core.m_vx;
    core.RemoveGroupMotion(cp, water);
    for (double m : momenta(core, water)) EXPECT_NEAR(m, 0.0, 1e-12);
    for (int a = 4; a < n; a++)
        for (int k = 0; k < 3; k++) {
            const size_t i = 3 * (size_t)core.m_listsO2N[(size_t)a] + k;
            EXPECT_EQ(core.m_vx[i], before[i]) << a;
        }
    const std::vector<double> p0 = momenta(core, all);
    EXPECT_GT(std::fabs(p0[0]) + std::fabs(p0[1]) + std::fabs(p0[2]), 1e-3);

    core.RemoveGroupMotion(cp, all);
    for (double m : momenta(core, all)) EXPECT_NEAR(m, 0.0, 1e-12);

    // one atom: only its velocity goes (no rotation is defined)
    for (double& v : core.m_vx) v = u(gen);
    core.RemoveGroupMotion(cp, {4});
    for (int k = 0; k < 3; k++) EXPECT_EQ(core.m_vx[3 * (size_t)core.m_listsO2N[4] + k], 0.0);
}
