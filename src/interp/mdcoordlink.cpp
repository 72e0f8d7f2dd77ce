// The coordinates and cell shared by the system and its engine (see the
// header).
#include "interp/mdcoordlink.h"

#include <cstdlib>
#include <cstring>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdcore.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

namespace {

// bit for bit, so that NaN compares as itself
bool sameBits(const double* a, const double* b)
{
    return std::memcmp(a, b, 3 * sizeof(double)) == 0;
}

// The defining values of a cell, bit for bit: the lattice type, a, b, c
// and the angles, the centre and the shape matrix.
bool sameCell(const CmdCrystalUnit& a, const CmdCrystalUnit& b)
{
    return a.m_type == b.m_type && a.IsValid() == b.IsValid() &&
           std::memcmp(a.m_xcell, b.m_xcell, sizeof a.m_xcell) == 0 &&
           std::memcmp(a.m_center, b.m_center, sizeof a.m_center) == 0 &&
           std::memcmp(a.m_xtlabc, b.m_xtlabc, sizeof a.m_xtlabc) == 0;
}

// two lists of numbers, bit for bit
bool sameList(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Whether any process saw a change: every process then acts alike.
bool anyProcess(bool mine)
{
    if (!CmpiUtility::IsParallel()) return mine;
    int v = mine ? 1 : 0;
    CmpiUtility::MpiAllSummation(&v, 1);
    return v > 0;
}

// the data of tshared_ as the check's lines name them
const char* const kSharedNames[SHARED_SHAKE] = {"REF1", "REF2", "masses", "charges", "weights", "frictions",
                                                "fixed flags", "image groups"};

// the engine's position of the system's atom j
const double* enginePosition(const CmdCore* core, int j)
{
    return &core->m_x[3 * (size_t)core->m_listsO2N[(size_t)j]];
}

}  // namespace

// ------------------------------------------------------------------ copies

void CmdCoordLink::TakeSystem(tcopy_* s, const CmdPSF* psf)
{
    const int n = psf->GetAtomCount();
    s->x.resize(3 * (size_t)n);
    for (int j = 0; j < n; j++) psf->m_atoms[(size_t)j].m_crd.Copyto(&s->x[3 * (size_t)j]);
    s->cell = psf->m_box;
    s->held = true;
}

bool CmdCoordLink::SystemDiffers(const tcopy_& s, const CmdPSF* psf)
{
    const int n = psf->GetAtomCount();
    if (!s.held || s.x.size() != 3 * (size_t)n || !sameCell(s.cell, psf->m_box)) return true;
    for (int j = 0; j < n; j++) {
        const CmdXYZCoord& c = psf->m_atoms[(size_t)j].m_crd;
        const double p[3] = {c.x, c.y, c.z};
        if (!sameBits(p, &s.x[3 * (size_t)j])) return true;
    }
    return false;
}

// in the system's order, so that a new internal order of the engine's
// atoms is no change
void CmdCoordLink::TakeEngine(tcopy_* s, const CmdCore* core)
{
    const int n = core->GetAtomCount();
    s->x.resize(3 * (size_t)n);
    for (int j = 0; j < n; j++) std::memcpy(&s->x[3 * (size_t)j], enginePosition(core, j), 3 * sizeof(double));
    s->cell = core->m_cell;
    s->held = true;
}

bool CmdCoordLink::EngineDiffers(const tcopy_& s, const CmdCore* core)
{
    const int n = core->GetAtomCount();
    bool differs = !s.held || s.x.size() != 3 * (size_t)n || !sameCell(s.cell, core->m_cell);
    for (int j = 0; j < n && !differs; j++) differs = !sameBits(enginePosition(core, j), &s.x[3 * (size_t)j]);
    return anyProcess(differs);
}

// ---------------------------------------------------------------- commands

void CmdCoordLink::Before(int use)
{
    if (use != LINK_ANALYSIS) return;
    const CmdPSF* psf = g_psf;
    const CmdCore* core = g_core;
    m_psfBefore = psf;
    m_versionBefore = psf ? psf->GetTopologyVersion() : 0;
    m_serialBefore = core ? core->GetSerial() : 0;
    m_sysBefore.held = m_engBefore.held = false;
    if (psf) TakeSystem(&m_sysBefore, psf);
    if (core && core->GetAtomCount() > 0) {
        TakeEngine(&m_engBefore, core);
        m_listsBefore = core->TakeListState();
    }
}

// An analysis read its frames into the system or the engine: both get back
// what they held before it, the engine only where its copy changed (an
// engine left alone continues bit for bit).
void CmdCoordLink::PutBack()
{
    CmdPSF* psf = g_psf;
    if (psf && psf == m_psfBefore && psf->GetTopologyVersion() == m_versionBefore && SystemDiffers(m_sysBefore, psf)) {
        for (int j = 0; j < psf->GetAtomCount(); j++) psf->m_atoms[(size_t)j].SetCrd(&m_sysBefore.x[3 * (size_t)j]);
        psf->m_box = m_sysBefore.cell;
        psf->CoordsChanged();
    }
    CmdCore* core = g_core;
    const bool same = core && core->GetSerial() == m_serialBefore && m_engBefore.held &&
                      m_engBefore.x.size() == 3 * (size_t)core->GetAtomCount();
    if (!same) return;
    if (EngineDiffers(m_engBefore, core)) {
        for (int j = 0; j < core->GetAtomCount(); j++)
            std::memcpy(&core->m_x[3 * (size_t)core->m_listsO2N[(size_t)j]], &m_engBefore.x[3 * (size_t)j],
                        3 * sizeof(double));
        core->m_cell = m_engBefore.cell;
        core->CoordsChanged();
    }
    // the lists the frames were evaluated on give way to those the engine
    // stood on before (built again from their reference when next used)
    core->PutListState(m_listsBefore);
}

void CmdCoordLink::After(int use, const char* command)
{
    // a debugging aid, read once: everything compared after every command
    static const bool check = getenv("TAVIR_CHECK_LINK") != nullptr;
    if (use == LINK_KEEPS && !check) return;
    m_check = check;
    m_checking = use == LINK_KEEPS;
    m_command = command;
    if (use == LINK_ANALYSIS) PutBack();
    CmdPSF* psf = g_psf;
    CmdCore* core = g_core;
    const bool engine = core && core->GetAtomCount() > 0;
    const unsigned long serial = engine ? core->GetSerial() : 0;
    const bool newEngine = serial != m_serial;
    if (newEngine) Seen("the engine");
    // a new engine counts its changes from its own start
    if (newEngine)
        for (tshared_copy_& d : m_shared) d.held = false;
    if (newEngine) m_lists.held = false;
    // an engine read from a setup file has not taken a system as its own;
    // the first system read after it (a new object: an edit keeps the
    // object) is the one it takes, not one loaded before it that it met
    // first
    if (newEngine) m_waiting = engine && !core->KnowsItsSystem();
    const bool readAnew = psf && psf != m_psf;
    const bool newSystem = readAnew || (psf && psf->GetTopologyVersion() != m_version);
    if (readAnew || (psf == nullptr) != (m_psf == nullptr) || newSystem) Seen("the system");
    if (m_waiting && readAnew && engine) core->ForgetSystem();
    m_psf = psf;
    m_version = psf ? psf->GetTopologyVersion() : 0;
    m_serial = serial;
    if (!engine || !psf || psf->GetAtomCount() < 1 || !Pairs(psf, core)) {
        // nothing passes between the two: nothing to hold
        if (m_matched) Seen("the pairing of the system and the engine");
        m_matched = m_sys.held = m_eng.held = m_lists.held = false;
        for (tshared_copy_& d : m_shared) d.held = false;
        return;
    }
    // what differs from the copies of the command before (a new pairing
    // changed both sides), compared only where a count moved
    const bool engineMoved = !m_matched || newEngine || core->CoordVersion() != m_engCrd;
    const bool systemMoved = !m_matched || newSystem || psf->GetCoordVersion() != m_sysCrd;
    const bool engineChanged = (engineMoved || m_check) && (!m_matched || newEngine || EngineDiffers(m_eng, core));
    const bool systemChanged = (systemMoved || m_check) && (!m_matched || SystemDiffers(m_sys, psf));
    if (engineChanged && !engineMoved) Uncounted("engine's coordinates or cell");
    if (systemChanged && !systemMoved) Uncounted("system's coordinates or cell");
    if (engineChanged) Seen("the engine's coordinates or cell");
    if (systemChanged) Seen("the system's coordinates or cell");
    const bool waits = m_waiting && readAnew;
    const int dir = Direction(psf, newEngine, newSystem, waits, engineChanged, systemChanged);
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
    // the other data: at a new pairing the side that stands for the
    // coordinates (a system read without coordinates takes the engine's,
    // a system with atoms still to be placed gives its own), else each the
    // way it changed
    const bool pairing = !m_matched || newSystem;
    const bool unplaced = pairing && psf->GetUnassignedCoordsCount(nullptr) == psf->GetAtomCount();
    const int stand = newEngine || waits || unplaced ? 1 : pairing ? -1 : 0;
    LinkShared(psf, core, stand);
    // the pairs of an engine whose building failed are none yet
    if (stand > 0 && core->IsBuilt()) TakeEngineShake(psf, core);
    // the first system read beside it, or one that gave it coordinates,
    // ends the wait of an engine read from a setup file
    if (waits || dir < 0) m_waiting = false;
    LinkLists(psf, core, stand);
    if (dir != 0 || systemChanged) TakeSystem(&m_sys, psf);
    if (dir != 0 || engineChanged) TakeEngine(&m_eng, core);
    // the counts after the link's own changes
    m_sysCrd = psf->GetCoordVersion();
    m_sysShared = psf->GetSharedVersion();
    m_engCrd = core->CoordVersion();
    m_matched = true;
}

bool CmdCoordLink::Pairs(const CmdPSF* psf, const CmdCore* core)
{
    const tpairkey_ key = {core->GetSerial(), (unsigned long)core->GetAtomCount(), psf->GetTopologyVersion(),
                           psf->GetNamesVersion(), psf->GetSharedVersion(), core->SharedVersion(SHARED_MASS)};
    const bool known = m_pairsHeld && key == m_pairKey;
    if (known && !m_check) return m_pairs;
    const bool pairs = core->MatchesAtoms(psf);
    if (known && pairs != m_pairs) Uncounted("atoms' names");
    m_pairKey = key;
    m_pairs = pairs;
    m_pairsHeld = true;
    return pairs;
}

void CmdCoordLink::LinkShared(CmdPSF* psf, CmdCore* core, int stand)
{
    std::vector<double>& s = m_scratchSys;
    std::vector<double>& e = m_scratchEng;
    // the system's data are gathered and compared only when its count moved
    bool sysMoved = stand != 0 || psf->GetSharedVersion() != m_sysShared;
    for (const tshared_copy_& d : m_shared) sysMoved = sysMoved || !d.held;
    for (int k = 0; k < SHARED_SHAKE; k++) {
        tshared_copy_& d = m_shared[k];
        bool sysChanged = false;
        if (sysMoved || m_check) {
            psf->GetShared(k, &s);
            sysChanged = !d.held || !sameList(s, d.agreed);
            if (sysChanged && !sysMoved) Uncounted((CmdString("system's ") + kSharedNames[k]).c_str());
        }
        bool engChanged = !d.held || core->SharedVersion(k) != d.version;
        if (m_check) {
            core->GetShared(k, &e);
            if (!engChanged && !sameList(e, d.agreed)) {
                Uncounted((CmdString("engine's ") + kSharedNames[k]).c_str());
                engChanged = true;
            }
        }
        if (sysChanged || engChanged) Seen(kSharedNames[k]);
        const int dir = stand != 0 ? stand : engChanged ? 1 : sysChanged ? -1 : 0;
        if (dir > 0) {
            // the system's unless it changed: the data agreed
            core->GetShared(k, &e);
            if (!sameList(e, sysChanged ? s : d.agreed)) psf->SetShared(k, e);
            d.agreed.swap(e);
        } else if (dir < 0) {
            // every atom in an image group, as an engine built now groups
            // them (the system's too: the groups are the system's)
            if (k == SHARED_IMGGROUPS && psf->CompleteOwnImgGroups(true) > 0) psf->GetShared(k, &s);
            core->GetShared(k, &e);
            if (!sameList(e, s) && core->SetShared(k, s) && k == SHARED_FIXED) core->CountRunDegreesOfFreedom(g_mdcp);
            d.agreed.swap(s);
        }
        d.version = core->SharedVersion(k);
        d.held = true;
    }
}

void CmdCoordLink::TakeEngineShake(CmdPSF* psf, const CmdCore* core)
{
    std::vector<double> e, s;
    core->GetShared(SHARED_SHAKE, &e);
    enginehook::SystemShake(psf, &s);
    if (sameList(e, s)) return;
    // an engine without pairs: SHAKE off, the system's list kept for a
    // later build that switches it on
    if (!e.empty()) psf->SetShared(SHARED_SHAKE, e);
    g_mdcp.bshake = !e.empty();
}

void CmdCoordLink::Uncounted(const char* what) const
{
    CsysUtility::logpfs("** link check: after %s the %s changed without its count\n", m_command, what);
}

void CmdCoordLink::Seen(const char* what)
{
    if (m_checking)
        CsysUtility::logpfs("** link check: %s changed %s, though it is listed as changing neither the system nor "
                            "its engine\n",
                            m_command, what);
}

int CmdCoordLink::Direction(const CmdPSF* psf, bool newEngine, bool newSystem, bool waits, bool engineChanged,
                            bool systemChanged) const
{
    // a new engine changed last (one built from the system holds its
    // coordinates, corrected to the constraints); so did one that changed
    // in the same pairing, whether the system changed too or not
    if (newEngine || (m_matched && engineChanged)) return 1;
    if (!systemChanged) return 0;
    const int unset = psf->GetUnassignedCoordsCount(nullptr);
    // a system read beside an engine read from a setup file that waits for
    // it, or one read without coordinates: the engine's
    if (waits || ((newSystem || !m_matched) && unset == psf->GetAtomCount())) return 1;
    if (unset == 0) return -1;
    // a system with atoms still to be placed keeps them to itself until
    // they are (the engine evaluates no placeholder)
    CsysUtility::logpf(
        "* %d atoms of the system have no coordinates: the MD engine keeps its own until they are "
        "placed (build unknowncrd)\n",
        unset);
    return 0;
}

// The lists' definitions are compared only when a count moved (a large
// system's restraints cost more to compare than most commands).
void CmdCoordLink::LinkLists(CmdPSF* psf, CmdCore* core, int stand)
{
    tlists_copy_& d = m_lists;
    const bool sysMoved = !d.held || stand != 0 || psf->GetListsVersion() != d.sysVersion;
    const bool engMoved = !d.held || stand != 0 || core->ListsVersion() != d.engVersion;
    if (!sysMoved && !engMoved && !m_check) return;
    static const char* const names[2] = {"restraints", "reaction coordinates"};
    CmdString told;  // what differed at the pairing
    for (int k = 0; k < 2; k++) {
        const bool restraint = k == 0;
        std::vector<CmdReactCoord>& sl = restraint ? psf->m_restraints : psf->m_reactcoords;
        std::vector<CmdReactCoord>& el = restraint ? core->m_restraints : core->m_reactcoords;
        std::vector<double>& s = m_scratchSys;
        std::vector<double>& e = m_scratchEng;
        CmdReactCoord::DefinitionPrint(sl, restraint, &s);
        CmdReactCoord::DefinitionPrint(el, restraint, &e);
        const bool sysChanged = !d.held || !sameList(s, d.agreed[k]);
        const bool engChanged = !d.held || !sameList(e, d.agreed[k]);
        if (sysChanged && !sysMoved) Uncounted((CmdString("system's ") + names[k]).c_str());
        if (engChanged && !engMoved) Uncounted((CmdString("engine's ") + names[k]).c_str());
        if (sysChanged || engChanged) Seen(names[k]);
        if (sameList(s, e)) {
            d.agreed[k].swap(s);
            continue;
        }
        // both changed: the engine's, as for the other data
        const int dir = stand != 0 ? stand : engChanged ? 1 : -1;
        if (stand != 0) {
            CmdString why;
            if (sl.size() != el.size())
                why.format("the MD engine's %s are not the system's (%d in the engine, %d in the system)", names[k],
                           (int)el.size(), (int)sl.size());
            else
                why.format("the MD engine's %s are not the system's (%d each, defined otherwise)", names[k],
                           (int)el.size());
            told = told.isEmpty() ? why : told + ", and " + why;
        }
        if (dir > 0) {
            // the definitions: the engine's progress stays its own, and an
            // entry the system defines alike stays as the system has it
            std::vector<CmdReactCoord> defs;
            defs.reserve(el.size());
            for (size_t j = 0; j < el.size(); j++)
                defs.push_back(j < sl.size() && sl[j].SameDefinition(el[j], restraint) ? sl[j] : el[j].Definition());
            sl.swap(defs);
            psf->ListsChanged();
            d.agreed[k].swap(e);
        } else {
            if (restraint)
                core->UpdateRestrains(psf);
            else
                core->UpdateReactionCoords(psf);
            d.agreed[k].swap(s);
        }
    }
    if (told.isNotEmpty())
        CsysUtility::logpfs("* %s: %s, which energies and runs use from now on (restrain, reactcoord and steer "
                            "change both)\n",
                            told.c_str(),
                            stand > 0 ? "the system takes the engine's" : "the MD engine takes the system's");
    d.sysVersion = psf->GetListsVersion();
    d.engVersion = core->ListsVersion();
    d.held = true;
}
