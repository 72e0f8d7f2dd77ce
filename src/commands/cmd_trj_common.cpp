// Helpers of the trajectory commands (see the header).
#include "commands/cmd_trj_common.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "molsys/mdpsf.h"
#include "interp/mdcmd.h"

namespace trjcmd {

// An empty kind counts as a bad value too. The message then carries the command name alone,
// without the joining space: "trjcalc" rather than "trjcalc rgyy".
void CheckKind(const char* command, const CmdString& kind, bool calc)
{
    const char* words = CmdTrjQuantity::KindWords(calc);
    if (kind.isNotEmpty() && CmdKeyWords::Takes(words, kind)) return;
    CmdCmd::BadValue(CmdString(command) + (kind.isEmpty() ? "" : " ") + kind, "the quantity",
                     CmdKeyWords::Offer(words, kind));
}

// Without named files the list of the last trjin is used as it stands and nothing is reported. On
// success the named files stay in g_trj after the command.
bool UseInputFiles(const tinput_& in)
{
    if (in.files.empty()) return true;
    // Every name is checked before the list is touched, so a refusal here leaves g_trj as it was.
    for (const CmdString& f : in.files)
        if (CmdTrjIo::RefusesFifo(f)) return false;
    const std::vector<CmdString> before = g_trj.GetInTrjfiles();
    g_trj.clearInTrjfile();
    for (const CmdString& f : in.files) {
        // Growth of the list tells whether the file was taken: with 2 listed before, a size of 3
        // means success and 2 means it was left out.
        const size_t listed = g_trj.GetInTrjfiles().size();
        g_trj.addInTrjfile(f, false);
        if (g_trj.GetInTrjfiles().size() > listed) continue;
        struct stat st;
        // errno holds the cause only when stat itself fails; a file that exists but was not taken
        // gets the fixed text.
        const char* why = stat(f.c_str(), &st) != 0 ? strerror(errno) : "it cannot be opened for reading";
        CsysUtility::logpfs("* input trajectory %s is left out: %s\n", f.c_str(), why);
    }
    if (g_trj.GetInTrjfiles().empty()) {
        CsysUtility::logpfs("** none of the input trajectories named can be opened (see above)\n");
        // the list of the last trjin stays for the next command
        for (const CmdString& f : before) g_trj.addInTrjfile(f, false);
        return false;
    }
    g_trj.ReportTrjInfo(nullptr, nullptr, nullptr);
    return true;
}

// The limits differ: a start of 0 is a real start and is printed, while an end of 0 or below means
// the last frame and a stride up to 1e-5 means every frame.
void LogWindow(const tmdtrj_window_& w)
{
    if (w.timestart > -1e-5)
        CsysUtility::logpf("  time start: %g ps\n", w.timestart);
    else
        CsysUtility::logpf("  from first frame\n");
    if (w.timeend > 0.0)
        CsysUtility::logpf("  time end: %g ps\n", w.timeend);
    else
        CsysUtility::logpf("  to last frame\n");
    if (w.timestride > 1e-5)
        CsysUtility::logpf("  for every %g ps\n", w.timestride);
    else
        CsysUtility::logpf("  for every frame\n");
}

// Without an engine, t points into this object's own vectors and cell, so the Target must outlive
// every use of t, and a copy's t would still point into the original.
bool Target::Make(const CmdPSF* psf)
{
    if (!cmdutil::HaveSystem(psf)) return false;
    const int n = psf->GetAtomCount();
    m_engine = trjhook::EngineTarget(&t);
    if (m_engine) return true;
    m_x.resize(3 * (size_t)n);
    m_mass.resize((size_t)n);
    m_o2n.resize((size_t)n);
    psf->GetCoordinates(m_x.data());
    psf->GetMasses(m_mass.data());
    // The copies are in the system's own atom order, so the map is the identity.
    for (int k = 0; k < n; k++) m_o2n[(size_t)k] = k;
    m_cell = psf->m_box;
    t = tmdtrj_target_();
    t.natoms = n;
    t.x = m_x.data();
    t.mass = m_mass.data();
    t.o2n = m_o2n.data();
    t.cell = &m_cell;
    t.whose = "the system";
    // A reference pointer stays null unless the system has that set; haveReferences in trjcalc
    // relies on this.
    if (psf->m_bRef1) {
        m_ref1.resize(3 * (size_t)n);
        psf->GetCoordinatesRef1(m_ref1.data());
        t.ref1 = m_ref1.data();
    }
    if (psf->m_bRef2) {
        m_ref2.resize(3 * (size_t)n);
        psf->GetCoordinatesRef2(m_ref2.data());
        t.ref2 = m_ref2.data();
    }
    return true;
}

// Only the pointer is kept, so the name must outlive the object; the callers pass string literals.
Timed::Timed(const char* name) : m_name(name) { CmdTimerUtility::start(name); }

Timed::~Timed() { CmdTimerUtility::stop(m_name); }

// A count of 0 passes only after a stop request; -1 fails even then.
bool ReadSome(long long frames) { return frames > 0 || (frames == 0 && g_mdcp.IsStopRequested()); }

// The broadcast is collective, so every process must get here. If process 0 holds false and the
// others true, all return false.
bool Agree(bool ok)
{
    if (!CmpiUtility::IsParallel()) return ok;
    int v = ok ? 1 : 0;
    CmpiUtility::MpiBcast(&v, 1, 0);
    return v != 0;
}

}  // namespace trjcmd

// ------------------------------------------------------------------ engine

bool trjhook::EngineTarget(tmdtrj_target_* t)
{
    // an engine of other atoms than the system's is not consulted
    if (!enginehook::HasAtoms() || (g_psf && !enginehook::Matches(g_psf))) return false;
    CmdCore* c = g_core;
    *t = tmdtrj_target_();
    t->natoms = c->GetAtomCount();
    // These pointers are borrowed from the engine's vectors and hold only while those are not
    // resized.
    t->x = c->m_x.data();
    t->mass = c->m_mass.data();
    t->o2n = c->m_listsO2N.data();
    t->cell = &c->m_cell;
    t->ref1 = c->m_bref1 && !c->m_xref1.empty() ? c->m_xref1.data() : nullptr;
    t->ref2 = c->m_bref2 && !c->m_xref2.empty() ? c->m_xref2.data() : nullptr;
    t->whose = "the engine";
    // the frames go into its positions and cell
    c->CoordsChanged();
    // Callers write frames through the bare pointers, which the engine cannot notice, so the
    // update is requested in advance.
    c->m_bneedupdate = true;
    return true;
}

int trjhook::DegreesOfFreedom(int natoms) { return enginehook::HasAtoms() ? g_core->m_ndegf : 3 * natoms; }

// TrjEne takes this as its callback. When the lists or the image check fail, *potential is left
// unwritten.
bool trjhook::FrameEnergy(long step, double* potential)
{
    if (!enginehook::HasAtoms() || !g_core->IsBuilt()) return false;
    // the neighbour data of the frame's coordinates, wrapped into the cell
    // by the engine's image groups as a run wraps its own (a frame recentred
    // or written with molecules outside the cell gives the run's energy)
    bool failed = false;
    g_core->DoHeuristicUpdate(g_mdcp, (double)step, true, true, true, &failed);
    if (failed || !g_core->CheckImageReach(g_mdcp, step, true)) return false;
    *potential = g_core->DoEnergy(g_mdcp, (double)step);
    g_core->CalcDensity();
    return !g_core->EnergyFailed();
}

void trjhook::PrintEnergyTable()
{
    if (g_core) g_core->Print(CsysUtility::m_fplog, g_mdcp);
}

bool trjhook::VoltageAtPoints(int n, const double* xyz, double* pot, double* grad)
{
    // The atom check comes first, so g_core is not touched without an engine and the result is
    // false.
    return enginehook::HasAtoms() && g_core->CalcVoltageAtPoints(g_mdcp, n, xyz, pot, grad);
}
