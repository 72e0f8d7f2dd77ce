// The engine's nonbonded terms: the neighbour-list update and its
// displacement test, the terms of an evaluation with their paths and skip
// flags, the reciprocal sum, the virial of the whole Ewald evaluation against
// a strain, and the failures (atoms at one position,
// positions that span no box, cutoffs no kernel can use).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "force/nonbond_testutil.h"

using tavirtest::LogCapture;
using tavirtest::NearRel;

namespace {

class EngineNonbond : public ::testing::Test {
protected:
    // n atoms without bonded terms, at least 2.4 A apart in a box of edge L
    void Make(int n, double L, bool periodic)
    {
        nbtest::smallForceField(&m_ff);
        nbtest::randomSystem(&m_psf, n, L, 2.4, periodic, 97);
        m_psf.m_bonds.clear();
        m_psf.m_angls.clear();
        m_psf.m_dihes.clear();
        for (CmdPSF_Atom& a : m_psf.m_atoms) a.m_bCrdSet = true;
        if (periodic) {
            const double c[6] = {L, L, L, 90, 90, 90};
            ASSERT_TRUE(m_psf.m_box.Init("cubic", c));
        }
        m_cp.nbcutoff = 7.0;
        m_cp.swcutoff = 5.5;
        m_cp.nblcutoff = 9.0;
        m_cp.itypeele = 1;
    }
    bool Build()
    {
        LogCapture log;
        const bool ok = m_core.InitSystem(&m_psf, &m_ff, m_cp) && m_core.BuildMDSystem(&m_psf, &m_ff, m_cp);
        m_log = log.text();
        return ok;
    }
    double Energy()
    {
        bool failed = false;
        m_core.DoHeuristicUpdate(m_cp, 0, true, true, true, &failed);
        EXPECT_FALSE(failed);
        return m_core.DoEnergy(m_cp, 0);
    }
    CmdPSF m_psf;
    CdaZuro m_ff;
    CmdCtrlPara m_cp;
    CmdCore m_core;
    std::string m_log;
};

}  // namespace

TEST_F(EngineNonbond, ListsAreRenewedByTheDisplacementTest)
{
    Make(60, 20.0, false);
    ASSERT_TRUE(Build());
    EXPECT_TRUE(m_core.m_bneedupdate);
    EXPECT_TRUE(m_core.DoHeuristicUpdate(m_cp, 0, true, false, false));  // needed after the build
    EXPECT_EQ(m_core.m_nheuristicupdates, 1);
    EXPECT_FALSE(m_core.DoHeuristicUpdate(m_cp, 1, true, false, false));
    const double h = 0.5 * (m_cp.nblcutoff - m_cp.nbcutoff);  // 1 A
    m_core.m_xHeuristic[3] = 2.0;
    m_core.m_x[3] = 3.0;  // exactly the half skin: not too far
    EXPECT_FALSE(m_core.DoHeuristicUpdate(m_cp, 2, true, false, false));
    m_core.m_x[3] += 1e-9;
    EXPECT_TRUE(m_core.DoHeuristicUpdate(m_cp, 3, true, false, false));
    EXPECT_EQ(m_core.m_nheuristicupdates, 2);
    EXPECT_TRUE(m_core.DoHeuristicUpdate(m_cp, 4, true, true, false));  // forced
    EXPECT_EQ(m_core.m_nheuristicupdates, 1);
    // a diagonal move beyond the half skin in length, not along any axis
    m_core.m_x[6] += 0.8 * h;
    m_core.m_x[7] += 0.8 * h;
    EXPECT_TRUE(m_core.DoHeuristicUpdate(m_cp, 5, true, false, false));
}

// The nonbonded terms join the energy: analytic (tables off), tables, and
// tables with classes (NBtot) agree within the tables' error; the skip
// flags leave their terms out of the next evaluation.
TEST_F(EngineNonbond, TermsPathsAndSkipFlags)
{
    Make(150, 16.0, true);
    ASSERT_TRUE(Build()) << m_log;
    m_cp.btablook = false;
    const double analytic = Energy();
    EXPECT_TRUE(m_core.m_bene[ENE_ELE] && m_core.m_bene[ENE_VDW]);
    const double ele = m_core.m_ene[ENE_ELE], vdw = m_core.m_ene[ENE_VDW];
    EXPECT_NE(ele, 0.0);
    EXPECT_NE(vdw, 0.0);
    EXPECT_TRUE(NearRel(ele + vdw, analytic, 1e-12));
    m_cp.btablook = true;
    m_cp.bnbopt = false;
    EXPECT_TRUE(NearRel(analytic, Energy(), 1e-6));
    m_cp.bnbopt = true;
    EXPECT_TRUE(NearRel(analytic, Energy(), 1e-6));
    EXPECT_EQ(m_core.m_ene[ENE_ELE], 0.0);  // present from before, 0 now
    EXPECT_TRUE(m_core.m_bene[ENE_NBTOT]);
    m_cp.btablook = false;
    m_cp.beneskip[ENESKIP_ELEC] = true;
    Energy();
    EXPECT_EQ(m_core.m_ene[ENE_ELE], 0.0);
    EXPECT_TRUE(NearRel(vdw, m_core.m_ene[ENE_VDW], 1e-12));
    m_cp.ResetEneSkip(false);
    m_cp.beneskip[ENESKIP_NB] = true;
    EXPECT_EQ(Energy(), 0.0);
    m_cp.ResetEneSkip(false);
    m_cp.beneskip[ENESKIP_NBIMG] = true;
    Energy();
    EXPECT_NE(m_core.m_ene[ENE_VDW], vdw);  // the image pairs are gone
}

TEST_F(EngineNonbond, ReciprocalSumWithEwaldAndACell)
{
    Make(100, 16.0, true);
    m_cp.itypeele = 0;
    m_cp.nfftx = m_cp.nffty = m_cp.nfftz = 24;
    m_cp.bsorder = 6;
    ASSERT_TRUE(Build()) << m_log;
    Energy();
    EXPECT_FALSE(m_core.EnergyFailed());
    EXPECT_TRUE(m_core.m_bene[ENE_EWKSUM] && m_core.m_bene[ENE_EWSELF]);
    EXPECT_LT(m_core.m_ene[ENE_EWSELF], 0.0);
    m_cp.beneskip[ENESKIP_PME] = true;
    Energy();
    EXPECT_EQ(m_core.m_ene[ENE_EWKSUM], 0.0);
    // the gradient of the whole Ewald energy is its derivative
    m_cp.ResetEneSkip(false);
    const double e0 = Energy();
    const double g = m_core.m_grad[4];
    const double x0 = m_core.m_x[4], h = 1e-5;
    m_core.m_x[4] = x0 + h;
    const double ep = m_core.DoEnergy(m_cp, 0);
    m_core.m_x[4] = x0 - h;
    const double em = m_core.DoEnergy(m_cp, 0);
    m_core.m_x[4] = x0;
    EXPECT_NEAR(g, (ep - em) / (2 * h), 1e-6 * std::max(1.0, std::fabs(g))) << e0;
}

TEST_F(EngineNonbond, AtomsAtOnePositionFailTheEvaluation)
{
    Make(40, 20.0, false);
    ASSERT_TRUE(Build());
    for (int c = 0; c < 3; c++) m_core.m_x[(size_t)(3 * 7 + c)] = m_core.m_x[(size_t)(3 * 2 + c)];
    LogCapture log;
    Energy();
    EXPECT_TRUE(m_core.EnergyFailed());
    EXPECT_TRUE(log.has("** atoms 3 and 8 sit at one position") || log.has("** atoms 8 and 3 sit at one position"))
        << log.text();
}

TEST_F(EngineNonbond, PositionsSpanningNoBoxFailTheUpdate)
{
    Make(40, 20.0, false);
    ASSERT_TRUE(Build());
    m_core.m_x[5] = std::numeric_limits<double>::quiet_NaN();
    LogCapture log;
    bool failed = false;
    m_core.DoHeuristicUpdate(m_cp, 0, true, true, true, &failed);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.has("Error: invalid system size\n"));
    EXPECT_TRUE(log.has("    xlen="));
    EXPECT_TRUE(m_core.m_bneedupdate);
}

TEST_F(EngineNonbond, SwitchingAtTheCutoffIsRefusedAtTheBuild)
{
    Make(20, 20.0, false);
    m_cp.swcutoff = m_cp.nbcutoff;
    EXPECT_FALSE(Build());
    EXPECT_NE(m_log.find("** "), std::string::npos) << m_log;
}

// The virial of the whole Ewald evaluation under constant pressure: the
// accumulator alone (the atom virial -sum x (x) g of the real-space and
// exclusion gradients, the image-pair correction and the reciprocal virial)
// is -dE/d(strain) when the cell and the positions stretch together along
// one axis.
TEST_F(EngineNonbond, EwaldVirialIsMinusTheStrainDerivative)
{
    const double L = 16.0;
    Make(100, L, true);
    m_cp.itypeele = 0;
    m_cp.nfftx = m_cp.nffty = m_cp.nfftz = 32;
    m_cp.bsorder = 6;
    m_cp.iensembletype = 1;
    ASSERT_TRUE(Build()) << m_log;
    const int n = m_psf.GetAtomCount();
    Energy();
    ASSERT_FALSE(m_core.EnergyFailed());
    ASSERT_TRUE(m_core.m_bene[ENE_EWKSUM]);
    const std::vector<double> x0(m_core.m_x.begin(), m_core.m_x.begin() + 3 * n);
    double W[3];
    for (int a = 0; a < 3; a++) W[a] = m_core.m_virial[4 * a];
    const double h = 1e-6;
    for (int a = 0; a < 3; a++) {
        double e[2];
        for (int s = 0; s < 2; s++) {
            const double eps = s == 0 ? h : -h;
            double box[6] = {L, L, L, 90, 90, 90};
            box[a] *= 1.0 + eps;
            ASSERT_TRUE(m_core.SetupPBCBox(CmdString("orth"), box));
            for (int i = 0; i < n; i++) m_core.m_x[(size_t)(3 * i + a)] = x0[(size_t)(3 * i + a)] * (1.0 + eps);
            e[s] = Energy();
            for (int i = 0; i < n; i++) m_core.m_x[(size_t)(3 * i + a)] = x0[(size_t)(3 * i + a)];
        }
        const double dE = (e[0] - e[1]) / (2 * h);
        EXPECT_NEAR(W[a], -dE, 1e-5 * std::max(1.0, std::fabs(dE))) << "axis " << a;
    }
}
