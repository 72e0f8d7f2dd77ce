// CmdLeapFrog: the leap-frog integrator (plain, or the Brunger-Brooks-Karplus
// form under the Langevin thermostat), with SHAKE, the thermostats and the
// Langevin piston.  Velocities are kept at half steps: m_vx_prev and
// m_vx_new around the step, m_vx the on-step estimate for the kinetic energy.
#ifndef TAVIR_MDLEAPFROG_H
#define TAVIR_MDLEAPFROG_H

#include "engine/mdintegrator.h"

class CmdLeapFrog : public CmdIntegrator {
public:
    using CmdIntegrator::CmdIntegrator;
    IntegratorKind Kind() const override { return INTEG_LEAPFROG; }
    bool Start(const CmdCtrlPara&, long) override { return true; }
    // nothing moves before the forces
    void BeforeForces(const CmdCtrlPara&, long) override {}
    // the first step of a new run from on-step velocities, else one step
    void AfterForces(const CmdCtrlPara& cp, long step) override;
    // the first step prints its line
    bool ReadsEnergiesAt(long step) const override;
    void Couple(const CmdCtrlPara& cp, long step, double ke2, bool apply) override;

    // the half-step velocities of the first step from the on-step ones
    void FirstStep(const CmdCtrlPara& cp, long step);
    void Step(const CmdCtrlPara& cp, long step);

private:
    // the on-step velocities, the kinetic energy, the pressure at constant
    // pressure, and the coupling (the thermostat only when apply)
    void Finish(const CmdCtrlPara& cp, long step, bool apply);
};

#endif
