// What the system-building commands ask of the MD engine, in one place.
//
// The molecular system and the engine each hold coordinates, a cell,
// reference sets, per-atom properties and image groups; while the engine's
// atoms are the system's, the two are one between commands
// (interp/mdcoordlink.h keeps them so after every command), and a handler
// reads and edits the system's alone.
#ifndef TAVIR_CMD_ENGINE_HOOKS_H
#define TAVIR_CMD_ENGINE_HOOKS_H

#include <vector>

#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "molsys/mdpsf.h"
#include "interp/mdcmd.h"

namespace enginehook {

// atoms of the current engine; 0 without one
inline int AtomCount() { return g_core ? g_core->GetAtomCount() : 0; }

// an engine exists and holds atoms
inline bool HasAtoms() { return g_core != nullptr && AtomCount() > 0; }

// an engine exists whose atoms are the system's: the same atoms in the same
// order (its terms and lists may differ)
inline bool Matches(const CmdPSF* psf) { return psf != nullptr && HasAtoms() && g_core->MatchesAtoms(psf); }

// An engine of the system's size whose atoms are not the system's: says
// that nothing is copied and the engine must be rebuilt; true when it did.
inline bool WarnIfStale(const CmdPSF* psf)
{
    if (!HasAtoms() || !g_core->IsStaleFor(psf)) return false;
    g_core->CheckSystemMatch(psf, "");
    return true;
}

// the engine's positions (and cell) into the system
inline bool CopyToSystem(CmdPSF* psf, bool withCell) { return g_core && g_core->CopyCoord2PSF(psf, withCell); }

// the system's positions (and cell) into the engine, neighbour data marked
// for a rebuild
inline bool UpdateCoord(const CmdPSF* psf, bool withCell) { return g_core && g_core->UpdateCoord(psf, withCell); }

// The SHAKE pairs an engine built now would take (none with SHAKE off), in
// the form of SHARED_SHAKE.
inline void SystemShake(const CmdPSF* psf, std::vector<double>* v)
{
    v->clear();
    if (psf && g_mdcp.bshake) psf->GetShared(SHARED_SHAKE, v);
}

// The engine matches the system and its SHAKE pairs are not those (*sys,
// *eng: both sides' pairs in that form).
inline bool ShakeApart(const CmdPSF* psf, std::vector<double>* sys, std::vector<double>* eng)
{
    if (!Matches(psf)) return false;
    SystemShake(psf, sys);
    g_core->GetShared(SHARED_SHAKE, eng);
    return *sys != *eng;
}

// the engine's positions into its reference set 1 or 2
inline void CopyToReference(int set)
{
    if (!g_core) return;
    if (set == 1)
        g_core->CopyCoord2Ref1();
    else
        g_core->CopyCoord2Ref2();
}

// The engine's cell from a lattice keyword and a, b, c, alpha, beta, gamma;
// true when it is valid (without an engine: the system's outcome).
inline bool SetupPBCBox(const CmdString& type, const double* values, bool systemOk)
{
    return g_core ? g_core->SetupPBCBox(type, values) : systemOk;
}

// the engine's cell into the log
inline void PrintCell()
{
    if (g_core) g_core->m_cell.Print(CsysUtility::m_fplog);
}

// the engine's positions in system atom order (through its index map), 3
// per atom (Angstrom); false when it holds none
inline bool Positions(std::vector<double>* xyz)
{
    if (!HasAtoms()) return false;
    const int n = g_core->GetAtomCount();
    xyz->resize(3 * (size_t)n);
    for (int j = 0; j < n; j++) {
        const double* p = &g_core->m_x[3 * (size_t)g_core->m_listsO2N[(size_t)j]];
        for (int d = 0; d < 3; d++) (*xyz)[3 * (size_t)j + d] = p[d];
    }
    return true;
}

// After a change of the topology: the engine built before it is stale.
void RemindRebuild();

}  // namespace enginehook

#endif
