// What the query commands (tell, printnear, calcvoltage) ask of the MD
// engine, in one place.
//
// The engine does not hold atoms yet (enginehook::AtomCount is 0), so every
// hook answers as for an engine without atoms, and the commands refuse what
// needs atoms with their standard message.  Each hook names the engine call
// it stands for (HOOK); once AtomCount is wired, a hook not yet wired fails
// with a "** ..." line instead of answering wrongly.
#ifndef TAVIR_CMD_QUERY_HOOKS_H
#define TAVIR_CMD_QUERY_HOOKS_H

#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_engine_hooks.h"

class CmdCrystalUnit;

namespace queryhook {

inline bool notWired(const char* what)
{
    CsysUtility::logpfs("** the MD engine does not provide %s in this build\n", what);
    return false;
}

// HOOK: *m = g_core->GetTotalMass() (amu)
inline bool TotalMass(double* m)
{
    *m = 0.0;
    return !enginehook::HasAtoms() || notWired("its total mass");
}

// HOOK: *q = g_core->GetTotalCharge() (e)
inline bool TotalCharge(double* q)
{
    *q = 0.0;
    return !enginehook::HasAtoms() || notWired("its total charge");
}

// HOOK: *e = g_core->m_ene[ENE_POTENTIAL] (kcal/mol, the last evaluation's
// "Potential"); asked only of an engine with atoms
inline bool Potential(double* e)
{
    *e = 0.0;
    return notWired("its potential energy");
}

// The engine's arrays that the residue search reads.
struct tenginearrays_ {
    const double* x = nullptr;     // positions, 3 per atom, internal order, Angstrom
    const double* mass = nullptr;  // amu, internal order
    const double* charge = nullptr;  // e, internal order
    const int* o2n = nullptr;      // system index -> internal index
    int natoms = 0;
    const CmdCrystalUnit* cell = nullptr;
};

// HOOK: x = g_core->m_x.data(), mass = g_core->m_mass.data(),
// charge = g_core->m_charge.data(), o2n = g_core->m_listsO2N.data(),
// natoms = g_core->GetAtomCount(), cell = &g_core->m_cell
inline bool Arrays(tenginearrays_* a)
{
    *a = tenginearrays_();
    return notWired("its atom arrays");
}

// HOOK: g_core->DoHeuristicUpdate(g_mdcp, 0, true, true, true), then
// g_core->CalcVoltageAtPoints(n, pts, pot, grad): the potential at the n
// points (kcal/mol/e) and its gradient (3n)
inline bool VoltageAtPoints(int /*n*/, const double* /*pts*/, double* /*pot*/, double* /*grad*/)
{
    return notWired("the potential at points");
}

}  // namespace queryhook

#endif
