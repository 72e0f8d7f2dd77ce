// The dynamics loop: trajectory frames, the integrator's two calls around
// the neighbour update and the energy, step lines, energy-profile frames,
// run-rate reports and restart files, step after step until the last step
// or a stop request.
#include "engine/mdrundriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdintegrator.h"

namespace {

// The MD-running flag and the run timer on every way out of a run.
class RunGuard {
public:
    RunGuard(const CmdCtrlPara& cp, int timer) : m_cp(cp), m_timer(timer) { CmdTimerUtility::Start(timer); }
    ~RunGuard()
    {
        if (m_running) m_cp.SetMDRunning(false);
        if (m_timer >= 0) CmdTimerUtility::Stop(m_timer);
    }
    void SetRunning()
    {
        m_running = true;
        m_cp.SetMDRunning(true);
    }
    // the timer stops before the final report, the flag stays to the end
    void StopTimer()
    {
        if (m_timer >= 0) CmdTimerUtility::Stop(m_timer);
        m_timer = -1;
    }

private:
    const CmdCtrlPara& m_cp;
    int m_timer;
    bool m_running = false;
};

bool due(long step, int period) { return period > 0 && step % period == 0; }

// a periodic restart file is written after this step of the run first..last
bool restartAfter(const CmdCtrlPara& cp, long step, long first, long last)
{
    return (step > 0 || step > first) && due(step, cp.frqrst) && step != last;
}

// the first step from `from` on that is a multiple of every (every > 0)
long firstDue(long from, int every) { return (from + every - 1) / every * every; }

// The steps whose energies something reads: the step lines, the energy
// profile, the steps after which a restart file is written (the run checks
// their values), the steps the integrator reads (the first leap-frog step
// prints its line whatever nprint says), the first step (a term that is no
// finite number fails the run there, named) and the last step (the energy
// table outlives the run); constant pressure reads the virial at every step
// (DoEnergy sees to that).
bool energiesRead(const CmdCtrlPara& cp, long step, long first, long last, bool always)
{
    return always || step == first || step == last || due(step, cp.nprint) ||
           (due(step, cp.frqene) && cp.enefile.isNotEmpty()) || restartAfter(cp, step, first, last);
}

}  // namespace

void CmdRunDriver::LogRunHeader(const CmdCtrlPara& cp, double last) const
{
    CsysUtility::logpfs("<<\n<<Running %ld steps simulation with timestep %g ps\n", (long)(last - m_core.m_curstep + 1.0),
                        cp.timestep);
    CsysUtility::logpfs("<< Integrator: %s\n", cp.GetIntegratorType().c_str());
    CsysUtility::logpfs("<< Ensemble: %s\n", cp.GetEnsembleName().c_str());
    if (cp.itcouplingtype != TCOUPLING_NONE) {
        CsysUtility::logpfs("<< Thermostat type: %s\n", cp.GetTcoupingName().c_str());
        CsysUtility::logpfs("<< Temperature of reservoir: %g K\n", cp.tref);
        if (cp.itcouplingtype == TCOUPLING_BERENDSEN) CsysUtility::logpfs("<< Strength of coupling: %g ps\n", cp.timeTcoup);
        if (cp.itcouplingtype == TCOUPLING_NOSEHOOVER) CsysUtility::logpfs("<< Mass of virtual particle: %g\n", cp.tmass);
    }
    if (cp.iensembletype == ENSEMBLE_NPT) {
        const CmdCoupling& c = m_core.m_coupling;
        CsysUtility::logpfs("<< Pressure coupling type: %s\n", cp.GetPcoupingName().c_str());
        CsysUtility::logpfs("<< Mass of virtual particles: %g %g %g\n", c.m_massP[0], c.m_massP[1], c.m_massP[2]);
        CsysUtility::logpfs("<< Reference pressure: %g %g %g\n", c.m_refP[0], c.m_refP[4], c.m_refP[8]);
    }
    if (cp.nstepnewtrjfile > 0)
        CsysUtility::logpf(" trajectory file will be splitted for every %d steps\n", cp.nstepnewtrjfile);
}

bool CmdRunDriver::RunStepOutput(const CmdCtrlPara& cp, long step, long first, long last, double* nextReport,
                                 double done, double remaining, bool* stepWhole)
{
    *stepWhole = false;
    // a print interval of 0 or less prints nothing
    const bool printed = due(step, cp.nprint);
    const bool profile = due(step, cp.frqene) && cp.enefile.isNotEmpty();
    const bool restart = restartAfter(cp, step, first, last);
    bool logFailed = false;
    if (printed) {
        CsysUtility::logp("##step= %ld time= %.3f ps Potential: %s kcal/mol\n", step, step * cp.timestep,
                          CsysUtility::FixedText(m_core.m_ene[ENE_POTENTIAL], 5).c_str());
        m_core.Print(CsysUtility::m_fplog, cp);
        if (cp.bflushlog && CsysUtility::m_fplog) fflush(CsysUtility::m_fplog);
        CsysUtility::logp("\n");
        // a log that can no longer be written (a full disk, a closed pipe)
        // stops the run after this step: the step's other outputs are
        // written, and its restart as the run ends
        logFailed = !CmdCore::AgreedResult(!CsysUtility::LogWriteFailed());
        if (logFailed) CsysUtility::logpfs("** the log file cannot be written: the run stops at step %ld\n", step);
    }
    // a run that blew up writes nothing more, and the last good restart stays
    if ((printed || profile || restart) && !m_core.RunValuesFinite(step)) return false;
    const long gone = CsysUtility::ReadersGone();
    if (profile && !m_core.WriteEneFrame(cp, step, cp.timestep)) {
        // The room was found before the step: a device that refuses now
        // leaves the step without its frame, and the step counts as not
        // done.  A pipe or FIFO whose reader has gone takes no frame from
        // any step: the step itself is whole.
        m_core.TellProfileFailed(m_core.m_enefile, step);
        *stepWhole = !CmdCore::AgreedResult(CsysUtility::ReadersGone() == gone);
        return false;
    }
    if (logFailed) {
        *stepWhole = true;
        return false;
    }
    // the step's steering records, before a restart file that continues
    // after them
    if (!m_core.WriteSteeringRecords()) return false;
    if (step > 0 || step > first) {
        if (*nextReport > 0 && step % (long)*nextReport == 0 && step != (long)cp.nstep) {
            CmdTimerUtility::ReportTimerate(done, cp.timestep, remaining);
            if (*nextReport <= 999999) *nextReport *= 10;
        }
        if (restart) {
            // what the trajectory and the reports buffer goes out first: the
            // restart is always one they continue
            if (!m_core.OutputsWholeForRestart() || !m_core.WriteRestart(cp, step + 1, true)) {
                CsysUtility::logpfs("** failed to write restart file at step %ld\n", step);
                TellRestartLeft(cp);
                return false;
            }
        }
    }
    return true;
}

void CmdRunDriver::TellRestartLeft(const CmdCtrlPara& cp) const
{
    if (m_core.m_restartstep >= 0)
        CsysUtility::errorp("<< the restart file \"%s\" as this run last wrote it continues the run from step %ld\n",
                            cp.rstfile.c_str(), m_core.m_restartstep);
    else
        CsysUtility::errorp("* no restart file of this run was written: \"%s\" does not continue it\n",
                            cp.rstfile.c_str());
}

void CmdRunDriver::WriteRestartBeforeStep(const CmdCtrlPara& cp, long step, bool whole)
{
    if (cp.rstfile.isEmpty()) return;
    if (!whole) {
        CsysUtility::logpfs("* the integrator had begun step %ld: the restart file \"%s\" stays as the run last wrote "
                            "it\n",
                            step, cp.rstfile.c_str());
        return;
    }
    if (!m_core.RunValuesFinite(step - 1)) return;
    // the step renewed its lists before it stopped: the state of the step
    // before goes with that step's list reference
    m_core.m_bcarryprevlists = true;
    const bool written = m_core.WriteRestart(cp, step, false);
    m_core.m_bcarryprevlists = false;
    if (written) {
        CsysUtility::logpfs("<< the restart file \"%s\" continues the run from step %ld, after the last whole step\n",
                            cp.rstfile.c_str(), step);
    } else {
        CsysUtility::logpfs("* failed to write restart file at step %ld\n", step);
        TellRestartLeft(cp);
    }
}

bool CmdRunDriver::OutputsBeforeStep(const CmdCtrlPara& cp, long step, long first, bool* writeFailed)
{
    *writeFailed = false;
    // the profile frame of this step is written after the step; whether it
    // can be is found now, while the state the last whole step left stands
    if (due(step, cp.frqene) && cp.enefile.isNotEmpty() && !m_core.ReserveEneFrame(cp, step, cp.timestep)) {
        m_core.TellProfileFailed(m_core.m_enefile, step);
        *writeFailed = true;
        return false;
    }
    // and so for the records of the steering reports
    if (!m_core.m_reactcoords.empty() && !m_core.ReserveSteeringRecords(step)) {
        *writeFailed = true;
        return false;
    }
    if (!due(step, cp.frqtrj) || cp.trjfile.isEmpty() || !m_core.m_trjout.write) return true;
    if (cp.nstepnewtrjfile > 0 && step > first && step % cp.nstepnewtrjfile == 0 && m_core.m_trjout.setname)
        m_core.m_trjout.setname(cp.trjfile, step, cp.nstepnewtrjfile);
    if (!m_core.RunValuesFinite(step)) return false;
    if (m_core.WriteTrajectoryFrame(cp, step, cp.timestep)) return true;
    CsysUtility::logpfs("** failed to write trajectory at step %ld\n", step);
    *writeFailed = true;
    return false;
}

bool CmdRunDriver::StopAskedOfAny(const CmdCtrlPara& cp) const
{
    // the requests as they stand now, joined as the evaluations join them
    // (StopAgreed): one asked during the last writes counts too
    if (!CmpiUtility::IsParallel()) return cp.IsStopRequested();
    int asked = cp.IsStopRequested() ? 1 : 0;
    CmpiUtility::MpiAllSummation(&asked, 1);
    return asked > 0;
}

bool CmdRunDriver::CheckContinuations(const CmdCtrlPara& cp, long first, long last)
{
    bool ok = true;
    if (cp.frqene > 0 && cp.enefile.isNotEmpty()) {
        const long s = firstDue(first, cp.frqene);
        if (s <= last && s > 0 && !m_core.CanContinueEneFile(cp, s, cp.timestep)) ok = false;
    }
    if (cp.frqtrj > 0 && cp.trjfile.isNotEmpty() && m_core.m_trjout.write && m_core.m_trjout.cancontinue) {
        const long s = firstDue(first, cp.frqtrj);
        if (s <= last && s > 0 && !m_core.m_trjout.cancontinue(cp, s, m_core.m_natoms)) ok = false;
    }
    ok = CmdCore::AgreedResult(ok);
    return m_core.StartSteeringReports(cp, first, last, false) && ok;
}

bool CmdRunDriver::Run(const CmdCtrlPara& cp, double lastStep)
{
    if (!m_core.IsBuilt()) {
        CsysUtility::logpfs("** cannot run dynamics: the MD engine is not built\n");
        return false;
    }
    if (!m_core.CheckRunSettings(cp)) return false;
    if (!(lastStep <= CmdCtrlPara::kMaxStep)) {
        CsysUtility::logpfs("** cannot run dynamics: the last step %.0f is after step %.0f, the last a run may reach\n",
                            lastStep, CmdCtrlPara::kMaxStep);
        return false;
    }
    // a run takes the current time step, bath and thermostat settings, also
    // when a command changed them after the engine was built
    m_core.InitPropFactors(cp);
    if (cp.itcouplingtype == TCOUPLING_NOSEHOOVER && cp.iensembletype != ENSEMBLE_NPT) {
        m_core.m_coupling.m_refT = cp.tref;
        m_core.m_coupling.m_massT = cp.tmass;
    }
    // an engine built before constant pressure was chosen (nosehoover does
    // not touch the engine), one that ran without it since (its evaluations
    // dropped the pressure terms), one whose time step changed since, or one
    // whose piston masses, collision frequency or reference pressure were
    // given anew since it was coupled (ensemble npt, then ensemble pmass=500),
    // gets its piston set up; a continued run keeps the piston's motion
    if (cp.iensembletype == ENSEMBLE_NPT &&
        (!m_core.m_bene[ENE_PRESSUREI] ||
         std::fabs(m_core.m_coupling.m_timestep_cal - m_core.m_dt) > 1e-12 * m_core.m_dt ||
         m_core.m_coupling.PistonDiffers(cp.pmass, cp.pgamma, cp.pxx))) {
        m_core.InitCoupling(cp);
        m_core.CalcNumDegreeFreedom();
    }
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiBarrier();
    // A run names its trajectory and profile: the files of the run before
    // that it names again stay open and take its frames; a resumed run
    // reopens them at its first step instead (below)
    if (m_core.m_trjout.setname) m_core.m_trjout.setname(cp.trjfile, (long)m_core.m_curstep, cp.nstepnewtrjfile);
    m_core.m_enefile.SetFileName(cp.enefile);
    m_core.m_nrestartwrites = 0;
    m_core.m_restartstep = -1;
    m_core.m_bprofilenoted = false;

    RunGuard guard(cp, tm_domd);
    m_core.m_exchange.StartAccount();
    CmdTimerUtility::ct.Restart();
    cp.SetStopRequest(false);
    const long first = (long)m_core.m_curstep, last = (long)lastStep;
    // first == last runs that one step, so that nstepmore=1 gives one step;
    // a run with nothing to do says nothing of itself
    if (first > last) return true;
    LogRunHeader(cp, lastStep);
    // the overall motions this run takes out are no degrees of freedom of
    // its temperature (frqstopRT is a key of the run)
    m_core.CountRunDegreesOfFreedom(cp);
    if (cp.frqstopRT > 0 && m_core.HasAtomFixed())
        CsysUtility::logpfs("* frqstopRT=%d: the fixed atoms hold the system in place, it has no overall motion: none "
                            "is removed\n",
                            cp.frqstopRT);
    m_core.NoteRunProfile(cp);
    // A resumed run cuts its outputs back to its first step: only when all
    // of them can be continued, and the steering reports open before any
    // step, so that one that cannot be written stops the run at once.
    if (cp.brestart && first > 0) {
        if (m_core.m_trjout.close) m_core.m_trjout.close();
        m_core.m_enefile.CloseFile();
        if (!CheckContinuations(cp, first, last)) {
            CsysUtility::logpfs("** the run cannot continue its output files: it stops before its first step and "
                                "leaves them as they were\n");
            return false;
        }
    }
    if (!m_core.StageOutputsUsable(cp, false)) return false;
    if (!m_core.StartSteeringReports(cp, first, last, true)) return false;
    // the settings were checked: the kind has an integrator
    const std::unique_ptr<CmdIntegrator> integrator =
        CmdIntegrator::Create((IntegratorKind)cp.iintegrationtype, m_core);
    // an integrator that takes the first step in its start (velocity Verlet
    // from step 0) has its frame written here, as the loop writes it: before
    // the step's forces, from the positions the run starts with
    long step = integrator ? integrator->FirstStep(first) : first;
    for (long s = first; s < step && s <= last; s++) {
        bool writeFailed = false;
        if (!OutputsBeforeStep(cp, s, first, &writeFailed)) return false;
    }
    // a step's steering records are written once it is complete (a
    // velocity Verlet start completes step 0)
    m_core.DropSteeringRecords();
    if (!integrator || !integrator->Start(cp, first)) {
        m_core.DropSteeringRecords();
        return false;
    }
    if (!m_core.WriteSteeringRecords()) return false;
    guard.SetRunning();

    double done = (double)(step - first + 1), remaining = (double)(last - step);
    double nextReport = 10;
    // every way out of the loop is taken by every process together; an
    // output that could not be written ends the run failed, or, when a stop
    // signal came meanwhile (a FIFO whose reader takes nothing gives up its
    // write then), stopped as by that signal
    bool stopped = false, reached = false, failed = false, outputFailed = false, stepBegun = false;
    bool outOfReach = false, stepWhole = false;
    for (; step <= last; step++, done += 1, remaining -= 1) {
        m_core.m_curstep = (double)step;
        bool writeFailed = false;
        if (!OutputsBeforeStep(cp, step, first, &writeFailed)) {
            failed = true;
            outputFailed = stepBegun = writeFailed;
            break;
        }
        integrator->BeforeForces(cp, step);
        // a parallel division (or a resort of the atoms), then the
        // neighbour data follow the moved atoms.  The first step of a run
        // steps on the lists the run that got here stepped on, built again
        // from the positions of their last update (the run's own, or those
        // its state file carries), and renews them where every step does:
        // so a run's path depends neither on where it was split nor on how
        // often it wrote restart files.
        const bool start = step == first && !integrator->StartsLists();
        if (!m_core.DoDividingOrResort(cp, step, start)) {
            failed = true;
            break;
        }
        bool listsFailed = false, divisionFailed = false;
        if (start)
            divisionFailed = !m_core.ListsAtRunStart(cp, step, &listsFailed) && !listsFailed;
        else
            m_core.DoHeuristicUpdate(cp, (double)step, true, false, false, &listsFailed);
        if (listsFailed)
            CsysUtility::logpfs("** the neighbour lists cannot be built at step %ld: the run stops\n", step);
        if (listsFailed || divisionFailed) {
            failed = true;
            break;
        }
        if (!m_core.CheckImageReach(cp, step, step == first)) {
            outOfReach = step > first;
            failed = true;
            break;
        }
        m_core.DoEnergy(cp, (double)step, CmdCore::Eval::DynamicsStep,
                        energiesRead(cp, step, first, last, integrator->ReadsEnergiesAt(step)));
        // an incomplete evaluation would move the atoms without some forces
        if (m_core.EnergyFailed()) {
            CsysUtility::logpfs("** the energy cannot be evaluated at step %ld: the run stops\n", step);
            failed = true;
            break;
        }
        // a PMF record of a steered coordinate could not be written
        if (m_core.SteeringFailed()) {
            failed = true;
            break;
        }
        // a save point keeps the positions whose value reached it, under
        // their step (leap-frog moves them on in AfterForces)
        if (!m_core.m_reactcoords.empty() && !m_core.SaveStatesAtPoints(cp)) {
            failed = true;
            break;
        }
        integrator->AfterForces(cp, step);
        // the terms of this stage are known now (the piston's too)
        m_core.NoteProfileColumns(cp);
        if (!RunStepOutput(cp, step, first, last, &nextReport, done, remaining, &stepWhole)) {
            failed = outputFailed = true;
            // an output of a step that is whole failed (its line in the
            // log, its profile frame): the restart continues after it
            if (stepWhole) {
                m_core.WriteSteeringRecords();
                stepBegun = true;
                m_core.m_curstep = (double)++step;
            }
            break;
        }
        // a steered coordinate past its target ends the run after this step
        if ((step > 0 || step > first) && m_core.SteeringTargetReached(step)) {
            reached = true;
            break;
        }
        // a stop asked of any process of a parallel run, as all of them
        // learnt it with this step's energies
        if (CmpiUtility::IsParallel() ? m_core.StopAgreed() : cp.IsStopRequested()) {
            CsysUtility::debugp("....terminating signal received\n");
            cp.SetStopRequest(true);
            stopped = true;
            break;
        }
    }
    // only a run that failed for nothing but an output may become stopped
    const bool failedOtherwise = failed && !outputFailed;
    // a run ended at a target stands at the step after it, so that a
    // following run does not repeat that step
    if (reached) m_core.m_curstep = (double)(step + 1);
    else if (!stopped && !failed) m_core.m_curstep = (double)(last + 1);
    if (!m_core.FlushSteeringReports()) failed = outputFailed = true;
    m_core.m_exchange.ReportAccount(step - first);
    // every process holds every atom again (the system takes them back)
    m_core.GatherAtomArrays();
    guard.StopTimer();
    // the profile is closed whole, for the next stage; frames that were
    // not flushed one by one fail the run here when they cannot be written
    // (those of a failed run are kept too)
    if (!m_core.EndStageProfile(m_core.m_enefile)) failed = outputFailed = true;
    // an output given up for a stop signal: the run stops there, after the
    // last whole step (a trajectory frame is written before its step runs;
    // a run that finished its loop stands past its last step)
    if (outputFailed && !failedOtherwise && StopAskedOfAny(cp)) {
        failed = false;
        stopped = true;
        cp.SetStopRequest(true);
        if (stepBegun || step > last) step--;
        // the step the restart continues after keeps its steering records
        else m_core.WriteSteeringRecords();
    }
    // the records of a step that did not complete are not written
    m_core.DropSteeringRecords();
    if (failed) {
        // An output that cannot be written (a full disk, a file-size limit)
        // ends the run failed.  When it failed before its step moved the
        // atoms (a trajectory frame, or the room for the step's profile
        // frame), or once the step was whole (its line in the log, or its
        // profile frame into a pipe whose reader has gone), the restart of
        // the last whole step is written all the same, so that no step
        // computed is lost.  A run that failed otherwise leaves the last
        // restart it wrote as it is.
        const long whole = step - 1;
        const bool restartDue = outputFailed && !failedOtherwise && stepBegun && whole >= first &&
                                cp.rstfile.isNotEmpty() && m_core.RunValuesFinite(whole);
        // (outputs that lost what they buffered end before that step)
        if (restartDue && !m_core.OutputsWholeForRestart()) {
            CsysUtility::errorp("<< the run failed after step %ld; its outputs lost what they held for the last "
                                "steps: the restart file \"%s\" stays as the run last wrote it\n",
                                whole, cp.rstfile.c_str());
        } else if (restartDue) {
            CsysUtility::logp("<< Saving system state at %d step to restart file \"%s\" ...\n", (int)(whole + 1),
                              cp.rstfile.c_str());
            if (m_core.WriteRestart(cp, whole + 1, false))
                CsysUtility::errorp("<< the run failed after step %ld; its restart file \"%s\" continues it from "
                                    "step %ld\n",
                                    whole, cp.rstfile.c_str(), whole + 1);
            else {
                CsysUtility::logpfs("* failed to write restart file at step %ld\n", whole + 1);
                TellRestartLeft(cp);
            }
        }
        // a run whose step would miss pairs stops with the restart of the
        // last whole step, so that it can go on with a larger cell or
        // shorter cutoffs
        if (outOfReach) WriteRestartBeforeStep(cp, step, integrator->StateWholeBeforeForces());
        return false;
    }
    // after a stop the run continues with the step after the one finished
    const long next = stopped ? step + 1 : (long)m_core.m_curstep;
    if (!m_core.RunValuesFinite(next - 1)) return false;
    const bool written = m_core.WriteEndRestart(cp, next);
    // A stop asked during these last writes meets a run whose steps are all
    // done: it is told as a stop after its last step, so that the end says
    // one thing.  A restart write given up for a stop (a FIFO whose reader
    // takes nothing) is an output given up for it: the run stops without
    // that file.  A restart that failed otherwise fails the run.
    if (!stopped && StopAskedOfAny(cp)) {
        stopped = true;
        cp.SetStopRequest(true);
    }
    if (!written && !stopped) {
        if (cp.rstfile.isNotEmpty()) TellRestartLeft(cp);
        return false;
    }
    if (stopped) {
        if (!written)
            CsysUtility::errorp("<< the run stopped on a signal after step %ld; its restart file \"%s\" could not be "
                                "written\n",
                                next - 1, cp.rstfile.c_str());
        else if (cp.rstfile.isNotEmpty())
            CsysUtility::errorp("<< the run stopped on a signal after step %ld; its restart file \"%s\" continues it "
                                "from step %ld\n",
                                next - 1, cp.rstfile.c_str(), next);
        else
            CsysUtility::errorp("<< the run stopped on a signal after step %ld; no restart file was named\n",
                                next - 1);
    }
    // the steps done: up to the one the restart continues from
    CmdTimerUtility::ReportTimerate((double)(next - first), cp.timestep, 0.0);
    return true;
}

