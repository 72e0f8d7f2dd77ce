// Steering inside the energy evaluation on the water of mdcore_testutil.h:
// an internal coordinate pulled at constant velocity and an external one
// pushed by a constant force fill SteeredE (summed into Potential), the
// pulled one SteeredF and SteeredW; their gradients are those of the
// coordinates alone.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "mdcore_testutil.h"

using namespace enginetest;

namespace {

class SteerEnergy : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeWater(m_psf, m_ff);
        LogCapture log;
        ASSERT_TRUE(m_core.InitSystem(&m_psf, &m_ff, m_cp)) << log.text();
        ASSERT_TRUE(m_core.BuildMDSystem(&m_psf, &m_ff, m_cp)) << log.text();
        m_cp.timestep = 0.002;
    }
    // O-H1 distance, pulled at 1000 per ns with k 10 (internal kind)
    CmdReactCoord pulled() const
    {
        CmdReactCoord rc;
        rc.m_itype = CmdReactCoord::RC_DIST;
        rc.m_groups.push_back(CmdPSF_AtomGroup(std::vector<int>{0}));
        rc.m_groups.push_back(CmdPSF_AtomGroup(std::vector<int>{1}));
        rc.m_name = "oh";
        rc.m_bSteered = true;
        rc.m_isteermode = 1;
        rc.m_kforce = 10.0;
        rc.m_velocity = 1000.0;
        rc.m_reportfrq = 0;
        return rc;
    }
    // distance of H2 from the origin, pushed out by 3 inside [0, 10]
    CmdReactCoord pushed() const
    {
        CmdReactCoord rc;
        rc.m_itype = CmdReactCoord::RC_RRANGE;
        rc.m_groups.push_back(CmdPSF_AtomGroup(std::vector<int>{2}));
        rc.m_name = "r2";
        rc.m_bSteered = true;
        rc.m_isteermode = 0;
        rc.m_steerforce = 3.0;
        rc.m_posstart = 0.0;
        rc.m_posend = 10.0;
        return rc;
    }
    std::vector<double> gradient() const { return std::vector<double>(m_core.m_grad, m_core.m_grad + 12); }
    CmdPSF m_psf;
    CdaZuro m_ff;
    CmdCtrlPara m_cp;
    CmdCore m_core;
};

TEST_F(SteerEnergy, SlotsAndGradients)
{
    const double plain = m_core.DoEnergy(m_cp, 0);
    const std::vector<double> g0 = gradient();
    EXPECT_FALSE(m_core.m_bene[ENE_STEEREDE]);

    // constant force alone: SteeredE, not the two slots of pulling
    m_core.m_reactcoords.push_back(pushed());
    const double pot = m_core.DoEnergy(m_cp, 0);
    EXPECT_NEAR(m_core.m_ene[ENE_STEEREDE], -3.0 * 0.95, 1e-12);
    EXPECT_NEAR(pot, plain - 3.0 * 0.95, 1e-12);
    EXPECT_TRUE(m_core.m_bene[ENE_STEEREDE]);
    EXPECT_FALSE(m_core.m_bene[ENE_STEEREDF]);
    EXPECT_FALSE(m_core.m_bene[ENE_STEEREDW]);
    const double* x = m_core.m_x.data();
    std::vector<double> g = gradient();
    for (int c = 0; c < 3; c++) EXPECT_NEAR(g[6 + c] - g0[6 + c], -3.0 * x[6 + c] / 0.95, 1e-12);

    // and the pulled distance: dynamics step 0 fixes the centre, step 1
    // moves it
    m_core.m_reactcoords.insert(m_core.m_reactcoords.begin(), pulled());
    m_core.DoEnergy(m_cp, 0, CmdCore::Eval::DynamicsStep);
    EXPECT_NEAR(m_core.m_ene[ENE_STEEREDE], -3.0 * 0.95, 1e-12);
    EXPECT_EQ(m_core.m_ene[ENE_STEEREDF], 0.0);
    EXPECT_TRUE(m_core.m_bene[ENE_STEEREDF] && m_core.m_bene[ENE_STEEREDW]);
    const double pot1 = m_core.DoEnergy(m_cp, 1, CmdCore::Eval::DynamicsStep);
    const double dx = 0.002 * 1000 * 0.001, f = 10.0 * dx;
    EXPECT_NEAR(m_core.m_ene[ENE_STEEREDF], f, 1e-12);
    EXPECT_NEAR(m_core.m_ene[ENE_STEEREDW], dx * f, 1e-14);
    EXPECT_NEAR(m_core.m_ene[ENE_STEEREDE], 0.5 * dx * f - 3.0 * 0.95, 1e-12);
    EXPECT_NEAR(pot1, plain + 0.5 * dx * f - 3.0 * 0.95, 1e-12);
    // SteeredF and SteeredW are not part of the potential
    EXPECT_FALSE(m_core.SteeringFailed());
    g = gradient();
    // the spring pulls H1 (at x = 1 from O) outwards: gradient -f along x
    EXPECT_NEAR(g[3] - g0[3], -f, 1e-12);
    EXPECT_NEAR(g[0] - g0[0], f, 1e-12);

    // an evaluation outside dynamics: the spring where the next step will
    // have it (two pulls ahead of the unchanged distance), nothing moved on
    const CmdReactCoord before = m_core.m_reactcoords[0];
    m_core.DoEnergy(m_cp, 2);
    EXPECT_NEAR(m_core.m_ene[ENE_STEEREDF], 2.0 * f, 1e-12);
    EXPECT_NEAR(m_core.m_ene[ENE_STEEREDW], dx * f, 1e-14);
    EXPECT_EQ(m_core.m_reactcoords[0].m_icurstepsteered, before.m_icurstepsteered);
    EXPECT_EQ(m_core.m_reactcoords[0].m_work, before.m_work);
    EXPECT_EQ(m_core.m_reactcoords[0].m_steerforce, before.m_steerforce);
}

}  // namespace
