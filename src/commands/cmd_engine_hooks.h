// What the system-building commands ask of the MD engine, in one place.
//
// The molecular system and the engine each hold their own coordinates: a
// command that reads or edits the system's coordinates first takes the
// engine's (when an engine of the same atom count exists), and gives its
// changes back afterwards.  The engine does not hold atoms yet, so every
// hook here answers as for an engine without atoms; each names the engine
// call it stands for (HOOK), to be wired when the engine provides it.
#ifndef TAVIR_CMD_ENGINE_HOOKS_H
#define TAVIR_CMD_ENGINE_HOOKS_H

#include <vector>

#include "engine/mdcore.h"
#include "molsys/mdpsf.h"
#include "interp/mdcmd.h"

namespace enginehook {

// HOOK: g_core->GetAtomCount(); 0 while the engine holds no atoms
inline int AtomCount() { return 0; }

// an engine exists and holds atoms
inline bool HasAtoms() { return g_core != nullptr && AtomCount() > 0; }

// an engine exists whose atom count equals the system's
inline bool SameSize(const CmdPSF* psf)
{
    return psf != nullptr && HasAtoms() && AtomCount() == psf->GetAtomCount();
}

// HOOK: g_core->CopyCoord2PSF(psf, withCell): the engine's positions (and
// cell) into the system
inline bool CopyToSystem(CmdPSF* /*psf*/, bool /*withCell*/) { return false; }

// HOOK: g_core->UpdateCoord(psf, withCell): the system's positions (and
// cell) into the engine, neighbour data marked for a rebuild
inline bool UpdateCoord(const CmdPSF* /*psf*/, bool /*withCell*/) { return false; }

// HOOK: g_core->UpdateLangevinFric(psf)
inline void UpdateLangevinFric(const CmdPSF* /*psf*/) {}

// HOOK: g_core->UpdateAtomFixed(psf)
inline void UpdateAtomFixed(const CmdPSF* /*psf*/) {}

// HOOK: g_core->UpdateImgGroups(psf)
inline void UpdateImgGroups(CmdPSF* /*psf*/) {}

// HOOK: g_core->CopyCoord2Ref1() (set 1) / CopyCoord2Ref2() (set 2)
inline void CopyToReference(int /*set*/) {}

// HOOK: g_core->SetupPBCBox(type, values): the engine's cell from a lattice
// keyword and a, b, c, alpha, beta, gamma; true when it is valid.  An engine
// without atoms takes the cell the system took (systemOk).
inline bool SetupPBCBox(const CmdString& /*type*/, const double* /*values*/, bool systemOk) { return systemOk; }

// HOOK: g_core->m_box.Print(CsysUtility::m_fplog): the engine's cell into the log
inline void PrintCell() {}

// HOOK: the engine's positions in system atom order (through its index
// map), 3 per atom (Angstrom); false when it holds none
inline bool Positions(std::vector<double>* /*xyz*/) { return false; }

// The start of a command that reads or edits the system's coordinates.
inline void TakeCoordinates(CmdPSF* psf)
{
    if (SameSize(psf)) CopyToSystem(psf, true);
}

// The end of a command that moved atoms of the system.
inline void GiveCoordinates(const CmdPSF* psf)
{
    if (SameSize(psf)) UpdateCoord(psf, false);
}

// After a change of the topology: the engine built before it is stale.
void RemindRebuild();

}  // namespace enginehook

#endif
