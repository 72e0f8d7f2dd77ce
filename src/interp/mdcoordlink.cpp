// The coordinates and cell shared by the system and its engine (see the
// header).
#include "interp/mdcoordlink.h"

#include <algorithm>
#include <cstring>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

namespace {

// The defining values of a cell, bit for bit (so that NaN compares as
// itself): the lattice type, a, b, c and the angles, the centre and the
// shape matrix.
bool sameCell(const CmdCrystalUnit& a, const CmdCrystalUnit& b)
{
    return a.m_type == b.m_type && a.IsValid() == b.IsValid() &&
           std::memcmp(a.m_xcell, b.m_xcell, sizeof a.m_xcell) == 0 &&
           std::memcmp(a.m_center, b.m_center, sizeof a.m_center) == 0 &&
           std::memcmp(a.m_xtlabc, b.m_xtlabc, sizeof a.m_xtlabc) == 0;
}

// Whether any process saw a change: every process then acts alike.
bool anyProcess(bool mine)
{
    if (!CmpiUtility::IsParallel()) return mine;
    int v = mine ? 1 : 0;
    CmpiUtility::MpiAllSummation(&v, 1);
    return v > 0;
}

// Coordinates of the system's atoms, 3 per atom in its order.
std::vector<double> systemCoordinates(const CmdPSF* psf)
{
    std::vector<double> x(3 * (size_t)psf->GetAtomCount());
    psf->GetCoordinates(x.data());
    return x;
}

}  // namespace

// ------------------------------------------------------------------ copies

void CmdCoordLink::tcopy_::Take(const double* p, int n, const CmdCrystalUnit& c)
{
    x.assign(p, p + 3 * (size_t)n);
    cell = c;
    held = true;
}

bool CmdCoordLink::tcopy_::Differs(const double* p, int n, const CmdCrystalUnit& c) const
{
    if (!held || x.size() != 3 * (size_t)n) return true;
    return (n > 0 && std::memcmp(x.data(), p, x.size() * sizeof(double)) != 0) || !sameCell(cell, c);
}

void CmdCoordLink::TakeSystem(tcopy_* s, const CmdPSF* psf)
{
    s->held = false;
    if (!psf) return;
    const std::vector<double> x = systemCoordinates(psf);
    s->Take(x.data(), psf->GetAtomCount(), psf->m_box);
}

bool CmdCoordLink::SystemDiffers(const tcopy_& s, const CmdPSF* psf)
{
    const std::vector<double> x = systemCoordinates(psf);
    return s.Differs(x.data(), psf->GetAtomCount(), psf->m_box);
}

void CmdCoordLink::TakeEngine(tcopy_* s, const CmdCore* core)
{
    s->held = false;
    if (core && core->GetAtomCount() > 0) s->Take(core->m_x.data(), core->GetAtomCount(), core->m_cell);
}

bool CmdCoordLink::EngineDiffers(const tcopy_& s, const CmdCore* core)
{
    return s.Differs(core->m_x.data(), core->GetAtomCount(), core->m_cell);
}

// ---------------------------------------------------------------- commands

void CmdCoordLink::Before(bool analysis)
{
    if (!analysis) return;
    m_psfBefore = g_psf;
    m_versionBefore = g_psf ? g_psf->GetTopologyVersion() : 0;
    m_serialBefore = g_core ? g_core->GetSerial() : 0;
    TakeSystem(&m_sysBefore, g_psf);
    TakeEngine(&m_engBefore, g_core);
}

// An analysis read its frames into the system or the engine: both get back
// what they held before it, the engine only where its copy changed (an
// engine left alone continues bit for bit).
void CmdCoordLink::PutBack()
{
    CmdPSF* psf = g_psf;
    if (psf && psf == m_psfBefore && psf->GetTopologyVersion() == m_versionBefore && m_sysBefore.held &&
        SystemDiffers(m_sysBefore, psf)) {
        CmdPSF_Atom* atoms = psf->GetAtoms();
        for (int i = 0; i < psf->GetAtomCount(); i++) atoms[i].SetCrd(&m_sysBefore.x[3 * (size_t)i]);
        psf->m_box = m_sysBefore.cell;
    }
    CmdCore* core = g_core;
    const bool same = core && core->GetSerial() == m_serialBefore && m_engBefore.held &&
                      m_engBefore.x.size() == 3 * (size_t)core->GetAtomCount();
    if (!same || !anyProcess(EngineDiffers(m_engBefore, core))) return;
    std::copy(m_engBefore.x.begin(), m_engBefore.x.end(), core->m_x.begin());
    core->m_cell = m_engBefore.cell;
    core->m_bneedupdate = true;
}

void CmdCoordLink::After(bool analysis)
{
    if (analysis) PutBack();
    CmdPSF* psf = g_psf;
    CmdCore* core = g_core;
    const bool engine = core && core->GetAtomCount() > 0;
    const unsigned long serial = engine ? core->GetSerial() : 0;
    const bool newEngine = serial != m_serial;
    if (newEngine) m_attached = false;
    if (!engine || !psf || psf->GetAtomCount() < 1 || !core->MatchesAtoms(psf)) {
        Record(psf, engine ? core : nullptr, false);
        return;
    }
    const bool newSystem = psf != m_psf || psf->GetTopologyVersion() != m_version;
    const int dir = Direction(psf, core, newEngine, newSystem);
    if (dir > 0) {
        // every process holds the positions of its own atoms: all of them
        // first
        core->GatherPositions();
        core->CopyCoord2PSF(psf, true);
    } else if (dir < 0) {
        core->UpdateCoord(psf, true);
        // molecules the engine made whole, and its cell where the system
        // has none, come back
        core->CopyCoord2PSF(psf, true);
    }
    m_attached = true;
    NoteOwnLists(psf, core);
    Record(psf, core, true);
}

int CmdCoordLink::Direction(CmdPSF* psf, CmdCore* core, bool newEngine, bool newSystem)
{
    // a new engine changed last (one built from the system holds its
    // coordinates, corrected to the constraints)
    if (newEngine) return 1;
    const int unset = psf->GetUnassignedCoordsCount(nullptr);
    const bool none = unset == psf->GetAtomCount();
    if (m_matched) {
        // the same pairing: the side that changed since the command before
        if (anyProcess(m_eng.held ? EngineDiffers(m_eng, core) : true)) return 1;
        if (m_sys.held && !SystemDiffers(m_sys, psf)) return 0;
        if (newSystem && none) return 1;
    } else if (!m_attached || none) {
        // a system met by an engine read from a setup file, or one read
        // without coordinates: the engine's
        return 1;
    }
    if (unset == 0) return -1;
    // a system with atoms still to be placed keeps them to itself until
    // they are (the engine evaluates no placeholder)
    CsysUtility::logpf("* %d atoms of the system have no coordinates: the MD engine keeps its own until they are "
                       "placed (build unknowncrd)\n",
                       unset);
    return 0;
}

void CmdCoordLink::Record(const CmdPSF* psf, const CmdCore* core, bool matched)
{
    m_psf = psf;
    m_version = psf ? psf->GetTopologyVersion() : 0;
    m_serial = core ? core->GetSerial() : 0;
    m_matched = matched;
    TakeSystem(&m_sys, psf);
    TakeEngine(&m_eng, core);
}

// An engine whose restraints or reaction coordinates are not the system's
// (a setup file of a restrained run beside the system saved before the
// restraint) keeps its own for energies and runs: said once per pairing.
void CmdCoordLink::NoteOwnLists(const CmdPSF* psf, const CmdCore* core)
{
    const unsigned long version = psf->GetTopologyVersion();
    if (m_notedSerial == core->GetSerial() && m_notedVersion == version) return;
    const bool lists = !core->m_restraints.empty() || !core->m_reactcoords.empty() || !psf->m_restraints.empty() ||
                       !psf->m_reactcoords.empty();
    if (!lists || !core->MatchesTerms(psf)) return;
    const CmdString why = core->ForeignReason(psf, CmdCore::MATCH_LISTS);
    if (why.isEmpty()) return;
    m_notedSerial = core->GetSerial();
    m_notedVersion = version;
    CsysUtility::logpfs("* %s: the engine keeps its own for energies and runs (build core builds one with the "
                        "system's)\n",
                        why.c_str());
}
