// What the query commands (tell, printnear, calcvoltage) ask of the MD
// engine, in one place.
//
// A hook the engine cannot answer yet (the potential at points needs the
// nonbonded terms) fails with a "** ..." line instead of answering wrongly.
#ifndef TAVIR_CMD_QUERY_HOOKS_H
#define TAVIR_CMD_QUERY_HOOKS_H

#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdctrlpara.h"

class CmdCrystalUnit;

namespace queryhook {

inline bool notWired(const char* what)
{
    CsysUtility::logpfs("** the MD engine does not provide %s in this build\n", what);
    return false;
}

// the engine's total mass (amu); 0 without atoms
inline bool TotalMass(double* m)
{
    *m = enginehook::HasAtoms() ? g_core->GetTotalMass() : 0.0;
    return true;
}

// the engine's total charge (e); 0 without atoms
inline bool TotalCharge(double* q)
{
    *q = enginehook::HasAtoms() ? g_core->GetTotalCharge() : 0.0;
    return true;
}

// the last evaluation's "Potential" (kcal/mol)
inline bool Potential(double* e)
{
    *e = g_core ? g_core->m_ene[ENE_POTENTIAL] : 0.0;
    return true;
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

inline bool Arrays(tenginearrays_* a)
{
    *a = tenginearrays_();
    if (!enginehook::HasAtoms()) return notWired("atom arrays without atoms");
    a->x = g_core->m_x.data();
    a->mass = g_core->m_mass.data();
    a->charge = g_core->m_charge.data();
    a->o2n = g_core->m_listsO2N.data();
    a->natoms = g_core->GetAtomCount();
    a->cell = &g_core->m_cell;
    return true;
}

// The potential at the n points (kcal/mol/e) and its gradient (3n, null:
// not wanted); the
// forced neighbour-list update (DoHeuristicUpdate(g_mdcp, 0, true, true,
// true)) comes first once the engine has nonbonded terms.
inline bool VoltageAtPoints(int n, const double* pts, double* pot, double* grad)
{
    if (!enginehook::HasAtoms()) return notWired("the potential at points without atoms");
    return g_core->CalcVoltageAtPoints(g_mdcp, n, pts, pot, grad);
}

}  // namespace queryhook

#endif
