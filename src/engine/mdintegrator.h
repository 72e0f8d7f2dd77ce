// CmdIntegrator: one kind of integrator of the engine, driven by the run
// loop in two calls per step around the force evaluation.  An integrator
// works on the engine it is made for: its per-atom state, its propagation
// loops (mdcore_integ.cpp), SHAKE (m_shake), the thermostat and the
// Langevin piston (mdcore_coupling.cpp, mdcore_piston.cpp).  The Langevin
// thermostat is the leap-frog integrator with the factors of the
// Brunger-Brooks-Karplus form (CmdCore::InitPropFactors) and the random
// forces of the energy evaluation.  Objects are light: they hold only the
// engine, and all state between steps stays in the engine (restart files
// store it there).
#ifndef TAVIR_MDINTEGRATOR_H
#define TAVIR_MDINTEGRATOR_H

#include <memory>

#include "engine/mdctrlpara.h"

class CmdCore;

class CmdIntegrator {
public:
    explicit CmdIntegrator(CmdCore& core) : m_core(core) {}
    virtual ~CmdIntegrator() = default;
    CmdIntegrator(const CmdIntegrator&) = delete;
    CmdIntegrator& operator=(const CmdIntegrator&) = delete;

    // The integrator of a kind (the stored code of iintegrationtype); null
    // for the Verlet kind, which does not move the atoms, and unknown codes.
    static std::unique_ptr<CmdIntegrator> Create(IntegratorKind kind, CmdCore& core);
    virtual IntegratorKind Kind() const = 0;

    // Before the first step of a run starting at step first; false after a
    // message.
    virtual bool Start(const CmdCtrlPara& cp, long first) = 0;
    // the step the loop of a run from first begins with
    virtual long FirstStep(long first) const { return first; }
    // The two calls of a step: before the force evaluation of step, and
    // after it.
    virtual void BeforeForces(const CmdCtrlPara& cp, long step) = 0;
    virtual void AfterForces(const CmdCtrlPara& cp, long step) = 0;
    // The step's energies are read whatever the outputs ask for.
    virtual bool ReadsEnergiesAt(long step) const = 0;
    // Start builds the neighbour lists of the run's first evaluation (and
    // makes it), so the loop's first step takes them as every later step
    // does.
    virtual bool StartsLists() const { return false; }
    // Before its forces a step has changed no state but the wrapping of
    // the image groups: the state is still the one the last whole step
    // left (a restart file written then continues the run exactly).
    virtual bool StateWholeBeforeForces() const { return true; }
    // After the new velocities: the thermostat, or the piston (only when
    // apply for the thermostat); ke2 = sum m |v|^2 of the velocities the
    // thermostat scales.
    virtual void Couple(const CmdCtrlPara& cp, long step, double ke2, bool apply) = 0;

protected:
    CmdCore& m_core;
};

#endif
