// The leap-frog integrator: its first step, its step and its coupling, from
// the engine's propagation loops (mdcore_integ.cpp).
#include "engine/mdleapfrog.h"

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"

bool CmdLeapFrog::ReadsEnergiesAt(long step) const { return step == 0 && !m_core.m_bvelnew_initiated; }

void CmdLeapFrog::AfterForces(const CmdCtrlPara& cp, long step)
{
    if (step == 0 && !m_core.m_bvelnew_initiated) {
        CsysUtility::logpf("Initiating first step leapflog ......\n");
        FirstStep(cp, 0);
        m_core.m_bvelnew_initiated = true;
    } else {
        Step(cp, step);
    }
}

void CmdLeapFrog::FirstStep(const CmdCtrlPara& cp, long step)
{
    CmdCore& c = m_core;
    c.StoreCurrentPosition(c.m_xc.data(), false);
    c.CalcVelocitiesForFirstStep();
    c.InitLeapFrogLeapBackward();
    if (c.IsShakeEnabled()) {
        c.DoShakeOld(true, true, true);
        c.InitLeapFrogRecalcVelocities();
    }
    c.InitLeapFrogLeapForward();
    if (c.IsShakeEnabled()) {
        c.DoShakeOld(true, true, false);
        c.CalcNewVelAfterShake();
        if (cp.iensembletype == ENSEMBLE_NPT) c.AddConstraintVirial();
    }
    Finish(cp, step, false);
}

void CmdLeapFrog::Step(const CmdCtrlPara& cp, long step)
{
    CmdCore& c = m_core;
    CmdTimerUtility::Start(tm_propogation);
    c.StoreCurrentPosition(c.m_xc.data(), false);
    c.SaveOldVelocity();
    c.DoLeapFrogPropNewVel();
    if (step > 0 && cp.frqstopRT > 0 && step % cp.frqstopRT == 0) c.RemoveOverallMotion(c.m_vx_new.data(), step);
    c.DoLeapFrogPropNewX(c.m_x.data(), c.m_x.data(), c.m_vx_new.data());
    if (c.IsShakeEnabled()) {
        c.DoShakeOld(true, true, true);
        // the unconstrained new velocity, for the constraint virial
        if (cp.iensembletype == ENSEMBLE_NPT) c.StoreAtomRelaventArray(c.m_vx_new.data(), c.m_vx.data(), false);
        c.CalcNewVelAfterShake();
        if (cp.iensembletype == ENSEMBLE_NPT) c.AddConstraintVirial();
    }
    Finish(cp, step, true);
    CmdTimerUtility::Stop(tm_propogation);
}

void CmdLeapFrog::Finish(const CmdCtrlPara& cp, long step, bool apply)
{
    CmdCore& c = m_core;
    c.CalcVelocitiesForKE();
    // a parallel run at constant energy sums the kinetic energy over the
    // processes only for a step whose energies are read: the other steps
    // would wait for every process to throw the sum away
    if (CmpiUtility::IsParallel() && cp.iensembletype == ENSEMBLE_NVE && !c.m_blastenergies) return;
    const double s2 = c.CalcKineticEnergy(cp.itcouplingtype == TCOUPLING_BERENDSEN);
    if (cp.iensembletype == ENSEMBLE_NPT) c.EvaluatePressure();
    Couple(cp, step, s2, apply);
}

void CmdLeapFrog::Couple(const CmdCtrlPara& cp, long step, double ke2, bool apply)
{
    CmdCore& c = m_core;
    // the piston couples from the first step on
    if (cp.iensembletype == ENSEMBLE_NPT) {
        CmdTimerUtility::Start(tm_nptcoupling);
        c.DoNPTCoupling(cp, step);
        CmdTimerUtility::Stop(tm_nptcoupling);
        // the density of the moved cell, whose volume the step reports
        c.CalcDensity();
        return;
    }
    const bool nvt = cp.iensembletype != ENSEMBLE_NVE;
    if (!nvt || !apply) return;
    if (cp.itcouplingtype == TCOUPLING_BERENDSEN) {
        const double lambda = c.BerendsenFactor(cp, ke2);
        c.ScaleVel(c.m_vx_new.data(), lambda);
        c.ReconstrainNewVelocity();
    } else if (cp.itcouplingtype == TCOUPLING_NOSEHOOVER) {
        c.NoseHooverLeapFrog(cp);
    }
}
