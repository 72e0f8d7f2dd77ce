// Temperature coupling: the Berendsen and Nose-Hoover thermostats applied
// after the integrator's new velocities.  The Langevin thermostat lives in
// the propagation factors and random forces of the integrators.
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "base/predef.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdleapfrog.h"
#include "engine/mdvverlet.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kBoltzmann;

// the thermostat factors come from process 0, whose kinetic sums are totals
double fromMain(double v)
{
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiBcast(&v, 1, 0);
    return v;
}

}  // namespace

void CmdCore::InitFreeMotions(const CmdCtrlPara& cp)
{
    if (m_cell.IsValid()) m_cell.InitGlobalTRFR(m_bfreeTR);
    if (HasAtomFixed() || cp.itcouplingtype == TCOUPLING_LANGEVIN)
        for (bool& f : m_bfreeTR) f = true;
}

void CmdCore::CountFreedom(const CmdCtrlPara& cp)
{
    InitFreeMotions(cp);
    CalcNumDegreeFreedom();
}

void CmdCore::InitCoupling(const CmdCtrlPara& cp)
{
    InitFreeMotions(cp);
    if (cp.iensembletype == ENSEMBLE_NPT) {
        for (int k : {ENE_VOLUME, ENE_PRESSUREI, ENE_VIRIALI, ENE_DENSITY}) m_bene[k] = true;
        m_coupling.Init(cp.tbath, cp.timestep, &m_cell, cp.pmass, cp.pgamma, cp.pxx, cp.tref, cp.tmass);
        WarnFrozenPiston();
    } else if (cp.itcouplingtype == TCOUPLING_NOSEHOOVER) {
        m_coupling.Init(cp.tbath, cp.timestep, &m_cell, cp.pmass, cp.pgamma, cp.pxx, cp.tref, cp.tmass);
    }
}

// a piston mass of 0 freezes its cell parameter (as intended for the
// parameters one wants fixed); said once per coupling so it is not a surprise
void CmdCore::WarnFrozenPiston() const
{
    const int F = m_cell.IsValid() ? m_cell.GetNumDegFree() : 0;
    int frozen = 0;
    for (int j = 0; j < F; j++)
        if (!(m_coupling.m_massPmat[j] > MACEPSILONd)) frozen++;
    if (frozen == 0) return;
    if (frozen == F)
        CsysUtility::logpfs("* warning: every piston mass of the cell is 0: the volume will not move (set pmass)\n");
    else
        CsysUtility::logpfs("* warning: %d of the %d piston masses of the cell are 0: those cell parameters will not "
                            "move\n", frozen, F);
}

void CmdCore::ResetTcoupling()
{
    m_coupling.Reset();
    for (CmdCouplingNose& g : m_nosegroups) g.Reset();
}

bool CmdCore::DoCoupling(const CmdCtrlPara& cp, long step, double ke2, bool first, bool apply)
{
    (void)first;
    // the integrator of the run couples as its velocities stand
    if (cp.iintegrationtype == INTEG_LEAPFROG)
        CmdLeapFrog(*this).Couple(cp, step, ke2, apply);
    else if (cp.iintegrationtype == INTEG_VVERLET)
        CmdVelocityVerlet(*this).Couple(cp, step, ke2, apply);
    return true;
}

// lambda = sqrt(1 + (tref - T) (dt / tau) / T_new), T of this step's on-step
// velocities and T_new of the velocities about to be scaled (ke2)
double CmdCore::BerendsenFactor(const CmdCtrlPara& cp, double ke2) const
{
    double tnew = m_ndegf > 0 ? ke2 / (m_ndegf * kBoltzmann) : 0.0;
    if (tnew < 1e-10) tnew = 1.0;
    const double r = 1.0 + (cp.tref - m_ene[ENE_TEMPERATURE]) * (cp.timestep / cp.timeTcoup) / tnew;
    // a factor below 0 cannot be a square: such a step stops the atoms
    return fromMain(r > 0.0 ? std::sqrt(r) : 0.0);
}

// positions from the new half-step velocities, constrained again
void CmdCore::ReconstrainNewVelocity()
{
    DoLeapFrogPropNewX(m_x.data(), m_xc.data(), m_vx_new.data());
    if (IsShakeEnabled()) {
        DoShakeOld(true, true, false);
        CalcNewVelAfterShake();
    }
}

// v_new = v' / (1 + s) by fixed-point iteration, s = dt vT / 2, with the
// thermostat velocity updated from the kinetic energy of each pass.  v' (the
// unthermostatted new half-step velocity) waits in the scratch array, so
// that m_vx_prev keeps the old half step and each pass measures the on-step
// velocities (v_old + v_new) / 2, the quantity the thermostat force
// compares with its target.
void CmdCore::NoseHooverLeapFrog(const CmdCtrlPara& cp)
{
    CmdCoupling& c = m_coupling;
    const double dt = m_dt;
    const double target = kBoltzmann * c.m_refT * m_ndegf;
    double* vfree = m_buffera.data();
    StoreAtomRelaventArray(m_vx_new.data(), vfree, false);
    const double vT0 = c.m_vT;
    c.m_fT = 2.0 * m_ene[ENE_KINETIC] - target;
    c.m_vT = vT0 + dt * c.m_fT / c.m_massT;
    double s = 0.0;
    for (int i = 0; i < cp.ncycnose; i++) {
        const double sold = s;
        s = fromMain(0.5 * dt * c.m_vT);
        if (i >= 1 && std::fabs(s - sold) < cp.tolnosescal) break;
        CalcNewVelWithFact(m_vx_new.data(), vfree, s);
        ReconstrainNewVelocity();
        CalcVelocitiesForKE();
        const double k = CalcKineticEnergyOnly(m_vx.data());
        c.m_fT = k - target;
        c.m_vT = vT0 + dt * c.m_fT / c.m_massT;
    }
    s = fromMain(0.5 * dt * c.m_vT);
    CalcNewVelWithFact(m_vx_new.data(), vfree, s);
    ReconstrainNewVelocity();
    CalcVelocitiesForKE();
    c.m_xT += dt * c.m_vT;
}

void CmdCore::NoseHooverVVerlet(const CmdCtrlPara& cp)
{
    CmdCoupling& c = m_coupling;
    const double dt = m_dt;
    const double target = kBoltzmann * c.m_refT * m_ndegf;
    StoreAtomRelaventArray(m_vx.data(), m_vx_prev.data(), false);  // m_vx_prev holds v'
    const double vh = c.m_vT + 0.5 * dt * c.m_fT / c.m_massT;
    c.m_xT += dt * vh;
    double s = 0.0;
    for (int i = 0; i < cp.ncycnose; i++) {
        const double sold = s;
        s = fromMain(0.5 * dt * c.m_vT);
        if (i >= 1 && std::fabs(s - sold) < cp.tolnosescal) break;
        CalcNewVelWithFact(m_vx.data(), m_vx_prev.data(), s);
        const double k = CalcKineticEnergyOnly(m_vx.data());
        c.m_fT = k - target;
        c.m_vT = vh + 0.5 * dt * c.m_fT / c.m_massT;
    }
    s = fromMain(0.5 * dt * c.m_vT);
    CalcNewVelWithFact(m_vx.data(), m_vx_prev.data(), s);
}
