// The integrator of each kind.
#include "engine/mdintegrator.h"

#include "engine/mdleapfrog.h"
#include "engine/mdvverlet.h"

// The caller owns the result, which keeps a reference to core, so core must outlive it. Check for
// null before use.
std::unique_ptr<CmdIntegrator> CmdIntegrator::Create(IntegratorKind kind, CmdCore& core)
{
    switch (kind) {
        case INTEG_LEAPFROG: return std::make_unique<CmdLeapFrog>(core);
        case INTEG_VVERLET: return std::make_unique<CmdVelocityVerlet>(core);
        default: return nullptr;
    }
}
