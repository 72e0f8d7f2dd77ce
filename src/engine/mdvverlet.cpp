// The velocity Verlet integrator: the start of a run, the stages before
// and after the force evaluation, and its coupling, from the engine's
// propagation loops (mdcore_integ.cpp).
#include "engine/mdvverlet.h"

#include <cstdio>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "engine/mdcore.h"

bool CmdVelocityVerlet::Start(const CmdCtrlPara& cp, long step)
{
    CmdCore& c = m_core;
    // the first half kick needs the forces of every term: the atoms
    // divided or resorted and the lists of the run's first evaluation
    // first (those the run that got here evaluated these positions on)
    if (!c.DoDividingOrResort(cp, step, true)) return false;
    bool listsFailed = false;
    if (!c.ListsAtRunStart(cp, step, &listsFailed)) {
        if (listsFailed)
            CsysUtility::logpfs("** the neighbour lists cannot be built at step %ld: the run stops\n", step);
        return false;
    }
    if (!c.CheckImageReach(cp, step, true)) return false;
    // past step 0 these are the forces of the step before, which that step
    // has already counted: a steered coordinate acts as it did there and
    // does not move on again
    c.DoEnergy(cp, (double)step, step == 0 ? CmdCore::Eval::DynamicsStep : CmdCore::Eval::LastStepAgain);
    // an incomplete evaluation would give the first half kick without
    // some forces
    if (c.EnergyFailed()) {
        CsysUtility::logpfs("** the energy cannot be evaluated at step %ld: the run stops\n", step);
        return false;
    }
    // step 0 reports the motion the pairs allow, as every later step does
    // and as leap-frog's first row does: the velocities drawn for a new
    // engine hold components along the constraints
    if (step == 0 && c.IsShakeEnabled()) c.DoShakeVelocities(c.m_vx.data());
    c.CalcKineticEnergy(false);
    if (step != 0) return true;
    CsysUtility::logp("##step= %ld time= %.3f ps Potential: %s kcal/mol\n", 0L, 0.0,
                      CsysUtility::FixedText(c.m_ene[ENE_POTENTIAL], 5).c_str());
    c.Print(CsysUtility::m_fplog, cp);
    if (cp.bflushlog && CsysUtility::m_fplog) fflush(CsysUtility::m_fplog);
    CsysUtility::logp("\n");
    if (cp.frqene > 0 && cp.enefile.isNotEmpty() && !c.WriteEneFrame(cp, 0, cp.timestep)) {
        c.TellProfileFailed(c.m_enefile, 0);
        return false;
    }
    return true;
}

void CmdVelocityVerlet::BeforeForces(const CmdCtrlPara&, long step)
{
    CmdCore& c = m_core;
    c.StoreCurrentPosition(c.m_xc.data(), false);
    c.DoVVerletPropagateVelhalf(step);
    c.DoVVerletPropagatePos(step);
    if (c.IsShakeEnabled()) {
        c.StoreCurrentPosition(c.m_vx_new.data(), false);
        c.DoShakeOld(true, true, true);
        c.CalcNewVelAfterShakeVV(c.m_vx_new.data());
    }
}

void CmdVelocityVerlet::AfterForces(const CmdCtrlPara& cp, long step)
{
    CmdCore& c = m_core;
    c.DoVVerletPropagateVelhalf(step);
    // the velocity half of the constraints: the kinetic energy, the
    // temperature and the thermostat see the motion the pairs allow
    if (c.IsShakeEnabled()) c.DoShakeVelocities(c.m_vx.data());
    if (step > 0 && cp.frqstopRT > 0 && step % cp.frqstopRT == 0) c.RemoveOverallMotion(c.m_vx.data(), step);
    c.CalcKineticEnergy(false);
    if (step > 1 || c.m_bvelnew_initiated)
        Couple(cp, step, 2.0 * c.m_ene[ENE_KINETIC], true);
    else
        c.m_coupling.m_fT = 2.0 * c.m_ene[ENE_KINETIC] - mdconst::kBoltzmann * c.m_coupling.m_refT * c.m_ndegf;
}

void CmdVelocityVerlet::Couple(const CmdCtrlPara& cp, long, double ke2, bool apply)
{
    CmdCore& c = m_core;
    const bool nvt = cp.iensembletype != ENSEMBLE_NPT && cp.iensembletype != ENSEMBLE_NVE;
    if (!nvt || !apply) return;
    if (cp.itcouplingtype == TCOUPLING_BERENDSEN)
        c.ScaleVel(c.m_vx.data(), c.BerendsenFactor(cp, ke2));
    else if (cp.itcouplingtype == TCOUPLING_NOSEHOOVER)
        c.NoseHooverVVerlet(cp);
}
