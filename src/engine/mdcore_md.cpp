// What a dynamics run checks and the engine's pieces its outputs use: the
// settings a run refuses, the energy-profile frame, the finite-value check.
// The run itself is CmdRunDriver's (mdrundriver.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdrundriver.h"

// Decides whether a dynamics run may start, and supplies the checks and output steps used around
// its step loop. Settings pass through a chain that stops at the first refusal and logs it; the
// loop itself is handed to a temporary CmdRunDriver. Reserving, continuing and writing an energy
// profile take their coordinate columns from one helper, so all three see the same names in the
// same order. A run and a minimization keep separate profiles and trajectory outputs in the
// engine, and each is kept off the other's file names.
bool CmdCore::CheckRunSettings(const CmdCtrlPara& cp) const
{
    const char* why = nullptr;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values; the coupling time and thermostat mass below are tested the same way.
    if (!(cp.timestep > 0.0))
        why = "the time step must be positive";
    else if (cp.iintegrationtype == INTEG_VERLET)
        why = "the integrator Verlet does not move the atoms: build the engine with integrator=leapfrog or "
              "integrator=vverlet";
    else if (cp.iintegrationtype != INTEG_LEAPFROG && cp.iintegrationtype != INTEG_VVERLET)
        why = "the integrator code of the run-control parameters is none of leap-frog (0), Verlet (1) and velocity "
              "Verlet (2)";
    else if (cp.iintegrationtype == INTEG_VVERLET && cp.itcouplingtype == TCOUPLING_LANGEVIN)
        why = "the Langevin thermostat needs the leap-frog integrator (velocity Verlet would apply its random "
              "forces without the friction)";
    else if (cp.iensembletype == ENSEMBLE_NPT && ConstantPressureRefusal(cp))
        why = ConstantPressureRefusal(cp);
    else if (cp.itcouplingtype == TCOUPLING_BERENDSEN && cp.iensembletype != ENSEMBLE_NVE && !(cp.timeTcoup > 0.0))
        why = "the Berendsen coupling time ttcoup must be positive";
    else if (cp.itcouplingtype == TCOUPLING_NOSEHOOVER && cp.iensembletype != ENSEMBLE_NVE && !(cp.tmass > 0.0))
        why = "the Nose-Hoover thermostat mass tmass must be positive";
    // From here on the checks log their own message, so they return directly and skip the general
    // line at the end; they run only while no reason has been found.
    if (!why && cp.itcouplingtype == TCOUPLING_LANGEVIN && !LangevinFrictionUsable()) return false;
    if (!why && !BiasPointsInCellRange()) return false;
    if (!why) return NonbondSetupUsable(cp);
    CsysUtility::logpfs("** cannot run dynamics: %s\n", why);
    return false;
}

// A steered pull or a restraint toward a value that the coordinate cannot
// take under the minimum image in the engine's cell (it turns over at the
// cell's bound, and the force with it): refused before the first step.
bool CmdCore::BiasPointsInCellRange() const
{
    // Without a valid cell there is no minimum image to turn over, so no target is refused.
    if (!m_cell.IsValid()) return true;
    for (const CmdReactCoord& rc : m_reactcoords)
        if (!rc.SteerPointsInRange(&m_cell)) return false;
    for (const CmdReactCoord& rc : m_restraints)
        if (!rc.RestraintPointsInRange(&m_cell)) return false;
    return true;
}

// Atoms read from a structure file or built from templates have friction 0,
// which the Langevin thermostat does not act on.
bool CmdCore::LangevinFrictionUsable() const
{
    int mobile = 0, still = 0;
    for (int i = 0; i < m_natoms; i++) {
        if (m_ifixed[(size_t)i] == 1) continue;
        mobile++;
        // The loop runs in the engine's current atom order, which m_ifixed follows, while m_fric
        // is kept in topology order and needs m_listsN2O. The negated test counts a NaN friction
        // as none.
        if (!(m_fric[(size_t)m_listsN2O[(size_t)i]] > 0.0)) still++;
    }
    // This must come before the comparison with mobile: when all atoms are fixed both counts are
    // 0, and the run would otherwise be refused.
    if (still == 0) return true;
    if (still == mobile) {
        CsysUtility::logpfs("** cannot run dynamics: every atom has Langevin friction 0, so the Langevin thermostat "
                            "would not act; give them friction with lngfric (select=) or atom fric\n");
        return false;
    }
    // Partial friction is allowed and only reported: with 20 of 1000 moving atoms at 0 the run
    // goes on.
    CsysUtility::logpfs("* %d of %d moving atoms have Langevin friction 0: the Langevin thermostat does not act on "
                        "them; give them friction with lngfric (select=) or atom fric\n",
                        still, mobile);
    return true;
}

namespace {

CmdString slotName(int slot) { return CmdCore::getEneTermName(slot); }

}  // namespace

void CmdCore::EneFileCoordinates(std::vector<CmdString>* names, std::vector<double>* values) const
{
    for (const CmdReactCoord& rc : m_reactcoords) {
        // Coordinates beyond MAXRC are left out without a message. Names and values stop at the
        // same entry, so their lengths stay equal.
        if ((int)names->size() >= CmdEneFile::MAXRC) break;
        names->push_back(rc.m_name);
        if (values) values->push_back(rc.m_value);
    }
}

bool CmdCore::WriteEneFrame(const CmdCtrlPara& cp, long step, double timestep)
{
    // Comes before the write, so the note on missing columns precedes the first frame. A
    // minimization calls WriteEneFrameTo with its own file and so never gets this note.
    NoteProfileColumns(cp);
    return WriteEneFrameTo(m_enefile, cp, step, timestep);
}

bool CmdCore::WriteEneFrameTo(CmdEneFile& file, const CmdCtrlPara& cp, long step, double timestep)
{
    std::vector<CmdString> names;
    std::vector<double> values;
    EneFileCoordinates(&names, &values);
    // m_bene tells which slots of m_ene hold a term of this evaluation.
    return AgreedResult(file.WriteEneFrame(step, timestep, m_bene, m_ene, (int)names.size(), names.data(),
                                           values.data(), slotName, cp));
}

bool CmdCore::ReserveEneFrame(const CmdCtrlPara& cp, long step, double timestep)
{
    std::vector<CmdString> names;
    EneFileCoordinates(&names, nullptr);
    // Only the names are needed here; values are passed when the frame is written.
    return AgreedResult(m_enefile.Reserve(step, timestep, (int)names.size(), names.data(), slotName, cp));
}

void CmdCore::TellProfileFailed(const CmdEneFile& file, long step) const
{
    // The cause follows the step number with no separator, so FailureCause has to bring its own.
    CsysUtility::logpfs("** failed to write energy profile at step %ld%s\n", step, file.FailureCause().c_str());
}

bool CmdCore::EndStageProfile(CmdEneFile& file) { return AgreedResult(file.EndStage()); }

void CmdCore::NoteRunProfile(const CmdCtrlPara& cp)
{
    // The flag is set by a minimization that ended with a profile of its own; clearing it here
    // gives one message per such minimization, not one per run.
    if (!m_bminprofilenew) return;
    m_bminprofilenew = false;
    const char* min = m_minenefile.GetFileName().c_str();
    if (cp.frqene > 0 && cp.enefile.isNotEmpty())
        CsysUtility::logpf("# the rows of this run go to the energy profile \"%s\" (\"%s\" is the minimization's: "
                           "the enefile of minimize is its own)\n",
                           cp.enefile.c_str(), min);
    else
        CsysUtility::logpfs("* this run writes no energy profile: \"%s\" is the minimization's (the enefile of "
                            "minimize is its own); give runmd enefile= (and frqene=) for the run's rows\n",
                            min);
}

bool CmdCore::StageOutputsUsable(const CmdCtrlPara& out, bool minimization)
{
    const tmdcore_trjout_& own = minimization ? m_mintrjout : m_trjout;
    const tmdcore_trjout_& other = minimization ? m_trjout : m_mintrjout;
    const CmdEneFile& otherene = minimization ? m_enefile : m_minenefile;
    const char* stage = minimization ? "the minimization" : "the run";
    const char* owner = minimization ? "the dynamics runs" : "a minimization";
    // Collected rather than returned at once, so that a trajectory clash does not hide a profile
    // clash and AgreedResult is reached on every path.
    bool ok = true;
    if (out.frqtrj > 0 && out.trjfile.isNotEmpty()) {
        // An unset openname means that the other stage has no trajectory output to clash with. The
        // stage's own canappend is asked only once the name is known to be free.
        if (other.openname && other.openname() == out.trjfile) {
            CsysUtility::logpfs("** %s cannot write \"%s\": it is the trajectory of %s of this engine (name another "
                                "trjfile)\n",
                                stage, out.trjfile.c_str(), owner);
            ok = false;
        } else if (own.canappend && !own.canappend(out)) {
            ok = false;
        }
    }
    if (out.frqene > 0 && out.enefile.isNotEmpty() && otherene.HeldFileName() == out.enefile) {
        CsysUtility::logpfs("** %s cannot write \"%s\": it is the energy profile of %s of this engine (name "
                            "another enefile)\n",
                            stage, out.enefile.c_str(), owner);
        ok = false;
    }
    return AgreedResult(ok);
}

void CmdCore::NoteProfileColumns(const CmdCtrlPara& cp)
{
    if (m_bprofilenoted || cp.frqene <= 0 || cp.enefile.isEmpty()) return;
    // Set only past the test above, so a run without a profile does not use up the single note.
    m_bprofilenoted = true;
    const std::vector<int> left = m_enefile.SlotsLeftOut(m_bene);
    if (left.empty()) return;
    CmdString terms;
    for (int slot : left) {
        if (terms.isNotEmpty()) terms += ", ";
        terms += getEneTermName(slot);
    }
    CsysUtility::logpfs("* energy profile \"%s\" goes on with the columns an earlier stage began it with: %s of this "
                        "stage have none there (a new enefile has them)\n",
                        m_enefile.GetFileName().c_str(), terms.c_str());
}

bool CmdCore::CanContinueEneFile(const CmdCtrlPara& cp, long step, double timestep)
{
    std::vector<CmdString> names;
    EneFileCoordinates(&names, nullptr);
    // Not passed through AgreedResult, unlike reserving and writing: the answer is this process's
    // own.
    return m_enefile.CanContinue(step, timestep, (int)names.size(), names.data(), slotName, cp);
}

bool CmdCore::RunValuesFinite(long step) const
{
    int lo = 0, hi = 0;
    ProcRange(&lo, &hi);
    int bad[2] = {INT_MAX, INT_MAX};   // first atom (topology order), first energy slot
    // Does not stop at the first hit, because engine order is not topology order: bad atoms at i=4
    // and i=9 with topology indices 70 and 12 must give 12, reported as atom 13.
    for (int i = lo; i < hi; i++) {
        const double* x = m_x.data() + 3L * i;
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]))
            bad[0] = std::min(bad[0], m_listsN2O[(size_t)i]);
    }
    // Slots are scanned upward, so the first hit is already the lowest; slots not in use are
    // skipped, whatever they hold.
    for (int k = 0; k <= ENE_KINETIC && bad[1] == INT_MAX; k++)
        if (m_bene[k] && !std::isfinite(m_ene[k])) bad[1] = k;
    // No return may come before this gather, since every process has to take part. INT_MAX means
    // none found and loses to a real index: {INT_MAX, 3} and {41, INT_MAX} combine to {41, 3}, and
    // all processes report atom 42 and stop together.
    if (CmpiUtility::IsParallel()) {
        std::vector<int> all(2 * (size_t)CmpiUtility::GetNumNodes());
        CmpiUtility::MpiAllGather(bad, 2, all.data());
        for (size_t p = 0; p < all.size(); p += 2) {
            bad[0] = std::min(bad[0], all[p]);
            bad[1] = std::min(bad[1], all[p + 1]);
        }
    }
    if (bad[0] != INT_MAX)
        CsysUtility::logpfs("** the run stops at step %ld: atom %d has a coordinate that is not a finite number\n",
                            step, bad[0] + 1);
    else if (bad[1] != INT_MAX)
        CsysUtility::logpfs("** the run stops at step %ld: the energy term %s is not a finite number\n", step,
                            getEneTermName(bad[1]).c_str());
    return bad[0] == INT_MAX && bad[1] == INT_MAX;
}

bool CmdCore::DoMD(const CmdCtrlPara& cp, double last)
{
    CoordsChanged();
    return CmdRunDriver(*this).Run(cp, last);
}

bool CmdCore::WriteEndRestart(const CmdCtrlPara& cp, long next)
{
    // a run without a restart file writes none and says nothing of one
    if (cp.rstfile.isNotEmpty())
        CsysUtility::logp("<< Saving system state at %d step to restart file \"%s\" ...\n", (int)next,
                          cp.rstfile.c_str());
    // what the trajectory and the reports buffer goes out first: the restart
    // is always one they continue
    const bool whole = OutputsWholeForRestart();
    // If the buffered outputs could not be completed, no restart is written and the message below
    // is skipped, but the caller still gets false.
    const bool written = whole && WriteRestart(cp, next, false);
    if (!written && whole) CsysUtility::logpfs("** failed to write restart file at step %ld\n", next);
    return written;
}

bool CmdCore::WriteRestartWithoutSteps(const CmdCtrlPara& cp)
{
    // the one write of this run: an older file is moved aside as by a run
    m_nrestartwrites = 0;
    // Goes through the same path as a run's end, so buffered outputs are written out first here
    // too.
    return WriteEndRestart(cp, (long)m_curstep);
}
