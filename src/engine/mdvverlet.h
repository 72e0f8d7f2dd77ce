// CmdVelocityVerlet: the velocity Verlet integrator, with SHAKE on the
// positions after the drift and on the velocities after the second half
// kick, and the Berendsen or Nose-Hoover thermostat.  Velocities are on the
// step (m_vx).
#ifndef TAVIR_MDVVERLET_H
#define TAVIR_MDVVERLET_H

#include "engine/mdintegrator.h"

class CmdVelocityVerlet : public CmdIntegrator {
public:
    using CmdIntegrator::CmdIntegrator;
    IntegratorKind Kind() const override { return INTEG_VVERLET; }
    // The forces of the start positions (at step 0 the step-0 report and
    // profile frame: false when that frame cannot be written).
    bool Start(const CmdCtrlPara& cp, long first) override;
    // step 0 is the start itself
    long FirstStep(long first) const override { return first == 0 ? 1 : first; }
    // half kick and drift (constrained)
    void BeforeForces(const CmdCtrlPara& cp, long step) override;
    // half kick, constrained velocities, kinetic energy, thermostat
    void AfterForces(const CmdCtrlPara& cp, long step) override;
    bool ReadsEnergiesAt(long) const override { return false; }
    bool StartsLists() const override { return true; }
    // the first half kick and the drift come before the forces
    bool StateWholeBeforeForces() const override { return false; }
    void Couple(const CmdCtrlPara& cp, long step, double ke2, bool apply) override;
};

#endif
