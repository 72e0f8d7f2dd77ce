// The dynamics loop: trajectory frames, energy, integrator and coupling,
// step lines, energy-profile frames, run-rate reports and restart files,
// step after step until the last step or a stop request.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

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
// prints its line whatever nprint says) and the last step (the energy table outlives the run); constant
// pressure reads the virial at every step (DoEnergy sees to that).
bool energiesRead(const CmdCtrlPara& cp, long step, long first, long last, bool always)
{
    return always || step == last || due(step, cp.nprint) ||
           (due(step, cp.frqene) && cp.enefile.isNotEmpty()) || restartAfter(cp, step, first, last);
}

}  // namespace

bool CmdCore::CheckRunSettings(const CmdCtrlPara& cp) const
{
    const char* why = nullptr;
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
    if (!why && cp.itcouplingtype == TCOUPLING_LANGEVIN && !LangevinFrictionUsable()) return false;
    if (!why) return NonbondSetupUsable(cp);
    CsysUtility::logpfs("** cannot run dynamics: %s\n", why);
    return false;
}

// Atoms read from a structure file or built from templates have friction 0,
// which the Langevin thermostat does not act on.
bool CmdCore::LangevinFrictionUsable() const
{
    int mobile = 0, still = 0;
    for (int i = 0; i < m_natoms; i++) {
        if (m_ifixed[(size_t)i] == 1) continue;
        mobile++;
        if (!(m_fric[(size_t)m_listsN2O[(size_t)i]] > 0.0)) still++;
    }
    if (still == 0) return true;
    if (still == mobile) {
        CsysUtility::logpfs("** cannot run dynamics: every atom has Langevin friction 0, so the Langevin thermostat "
                            "would not act; give them friction with lngfric (select=) or atom fric\n");
        return false;
    }
    CsysUtility::logpfs("* %d of %d moving atoms have Langevin friction 0: the Langevin thermostat does not act on "
                        "them; give them friction with lngfric (select=) or atom fric\n",
                        still, mobile);
    return true;
}

void CmdCore::LogRunHeader(const CmdCtrlPara& cp, double last) const
{
    CsysUtility::logpfs("<<\n<<Running %ld steps simulation with timestep %g ps\n", (long)(last - m_curstep + 1.0),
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
        const CmdCoupling& c = m_coupling;
        CsysUtility::logpfs("<< Pressure coupling type: %s\n", cp.GetPcoupingName().c_str());
        CsysUtility::logpfs("<< Mass of virtual particles: %g %g %g\n", c.m_massP[0], c.m_massP[1], c.m_massP[2]);
        CsysUtility::logpfs("<< Reference pressure: %g %g %g\n", c.m_refP[0], c.m_refP[4], c.m_refP[8]);
    }
    if (cp.nstepnewtrjfile > 0)
        CsysUtility::logpf(" trajectory file will be splitted for every %d steps\n", cp.nstepnewtrjfile);
}

bool CmdCore::WriteEneFrame(const CmdCtrlPara& cp, long step, double timestep)
{
    std::vector<CmdString> names;
    std::vector<double> values;
    for (const CmdReactCoord& rc : m_reactcoords) {
        if ((int)names.size() >= CmdEneFile::MAXRC) break;
        names.push_back(rc.m_name);
        values.push_back(rc.m_value);
    }
    return AgreedResult(m_enefile.WriteEneFrame(step, timestep, m_bene, m_ene, (int)names.size(), names.data(),
                                                values.data(),
                                                [](int slot) { return CmdCore::getEneTermName(slot); }, cp));
}

bool CmdCore::RunValuesFinite(long step) const
{
    int lo = 0, hi = 0;
    ProcRange(&lo, &hi);
    int bad[2] = {INT_MAX, INT_MAX};   // first atom (topology order), first energy slot
    for (int i = lo; i < hi; i++) {
        const double* x = m_x.data() + 3L * i;
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]))
            bad[0] = std::min(bad[0], m_listsN2O[(size_t)i]);
    }
    for (int k = 0; k <= ENE_KINETIC && bad[1] == INT_MAX; k++)
        if (m_bene[k] && !std::isfinite(m_ene[k])) bad[1] = k;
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

// The output of one step after its integration: step line, profile frame,
// run-rate report and restart file.  False after a message when a file
// cannot be written or the values to be written are not finite numbers.
bool CmdCore::RunStepOutput(const CmdCtrlPara& cp, long step, long first, long last, double* nextReport,
                            double done, double remaining)
{
    // a print interval of 0 or less prints nothing
    const bool printed = due(step, cp.nprint);
    const bool profile = due(step, cp.frqene) && cp.enefile.isNotEmpty();
    const bool restart = restartAfter(cp, step, first, last);
    if (printed) {
        CsysUtility::logp("##step= %ld time= %.3f ps Potential: %.5f kcal/mol\n", step, step * cp.timestep,
                          m_ene[ENE_POTENTIAL]);
        Print(CsysUtility::m_fplog, cp);
        if (cp.bflushlog && CsysUtility::m_fplog) fflush(CsysUtility::m_fplog);
        CsysUtility::logp("\n");
    }
    // a run that blew up writes nothing more, and the last good restart stays
    if ((printed || profile || restart) && !RunValuesFinite(step)) return false;
    if (!m_reactcoords.empty() && !SaveStatesAtPoints(cp)) return false;
    if (profile && !WriteEneFrame(cp, step, cp.timestep)) {
        CsysUtility::logpfs("** failed to write energy profile at step %ld\n", step);
        return false;
    }
    if (step > 0 || step > first) {
        if (*nextReport > 0 && step % (long)*nextReport == 0 && step != (long)cp.nstep) {
            CmdTimerUtility::ReportTimerate(done, cp.timestep, remaining);
            if (*nextReport <= 999999) *nextReport *= 10;
        }
        if (restart) {
            if (!WriteRestart(cp, step + 1, true)) {
                CsysUtility::logpfs("* failed to write restart file at step %ld\n", step);
                return false;
            }
            // a run resumed from this file renews its neighbour data at its
            // first step; renewing them here too keeps the two runs bit-equal
            m_bneedupdate = true;
        }
    }
    return true;
}

bool CmdCore::CheckContinuations(const CmdCtrlPara& cp, long first, long last)
{
    bool ok = true;
    if (cp.frqene > 0 && cp.enefile.isNotEmpty()) {
        const long s = firstDue(first, cp.frqene);
        const int nrc = (int)std::min(m_reactcoords.size(), (size_t)CmdEneFile::MAXRC);
        if (s <= last && s > 0 && !m_enefile.CanContinue(s, cp.timestep, nrc, cp)) ok = false;
    }
    if (cp.frqtrj > 0 && cp.trjfile.isNotEmpty() && m_trjout.write && m_trjout.cancontinue) {
        const long s = firstDue(first, cp.frqtrj);
        if (s <= last && s > 0 && !m_trjout.cancontinue(cp, s, m_natoms)) ok = false;
    }
    ok = AgreedResult(ok);
    return StartSteeringReports(cp, first, last, false) && ok;
}

bool CmdCore::DoMD(const CmdCtrlPara& cp, double lastStep)
{
    if (!IsBuilt()) {
        CsysUtility::logpfs("** cannot run dynamics: the MD engine is not built\n");
        return false;
    }
    if (!CheckRunSettings(cp)) return false;
    if (!(lastStep <= CmdCtrlPara::kMaxStep)) {
        CsysUtility::logpfs("** cannot run dynamics: the last step %g is after step %.0f, the last a run may reach\n",
                            lastStep, CmdCtrlPara::kMaxStep);
        return false;
    }
    // a run takes the current time step, bath and thermostat settings, also
    // when a command changed them after the engine was built
    InitPropFactors(cp);
    if (cp.itcouplingtype == TCOUPLING_NOSEHOOVER && cp.iensembletype != ENSEMBLE_NPT) {
        m_coupling.m_refT = cp.tref;
        m_coupling.m_massT = cp.tmass;
    }
    // an engine built before constant pressure was chosen (nosehoover does
    // not touch the engine), or one whose time step changed since, gets its
    // piston set up; a continued run keeps the piston's motion
    if (cp.iensembletype == ENSEMBLE_NPT &&
        (!m_bene[ENE_PRESSUREI] || std::fabs(m_coupling.m_timestep_cal - m_dt) > 1e-12 * m_dt)) {
        InitCoupling(cp);
        CalcNumDegreeFreedom();
    }
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiBarrier();
    if (m_trjout.setname) m_trjout.setname(cp.trjfile, (long)m_curstep, cp.nstepnewtrjfile);
    m_enefile.SetFileName(cp.enefile);
    m_nrestartwrites = 0;
    LogRunHeader(cp, lastStep);

    RunGuard guard(cp, tm_domd);
    m_exchange.StartAccount();
    CmdTimerUtility::ct.Restart();
    cp.SetStopRequest(false);
    const long first = (long)m_curstep, last = (long)lastStep;
    // first == last runs that one step, so that nstepmore=1 gives one step
    if (first > last) return true;
    // A resumed run cuts its outputs back to its first step: only when all
    // of them can be continued, and the steering reports open before any
    // step, so that one that cannot be written stops the run at once.
    if (cp.brestart && first > 0 && !CheckContinuations(cp, first, last)) {
        CsysUtility::logpfs("** the run cannot continue its output files: it stops before its first step and "
                            "leaves them as they were\n");
        return false;
    }
    if (!StartSteeringReports(cp, first, last, true)) return false;
    // the settings were checked: the kind has an integrator
    const std::unique_ptr<CmdIntegrator> integrator =
        CmdIntegrator::Create((IntegratorKind)cp.iintegrationtype, *this);
    m_bimgwarned = false;
    if (!integrator || !integrator->Start(cp, first)) return false;
    guard.SetRunning();

    long step = integrator->FirstStep(first);
    double done = (double)(step - first + 1), remaining = (double)(last - step);
    double nextReport = 10;
    // every way out of the loop is taken by every process together
    bool stopped = false, reached = false, failed = false;
    for (; step <= last; step++, done += 1, remaining -= 1) {
        m_curstep = (double)step;
        if (due(step, cp.frqtrj) && cp.trjfile.isNotEmpty() && m_trjout.write) {
            if (cp.nstepnewtrjfile > 0 && step > first && step % cp.nstepnewtrjfile == 0 && m_trjout.setname)
                m_trjout.setname(cp.trjfile, step, cp.nstepnewtrjfile);
            if (!RunValuesFinite(step)) {
                failed = true;
                break;
            }
            if (!WriteTrajectoryFrame(cp, step, cp.timestep)) {
                CsysUtility::logpfs("* failed to write trajectory at step %ld\n", step);
                failed = true;
                break;
            }
        }
        integrator->BeforeForces(cp, step);
        // a parallel division (or a resort of the atoms), then the
        // neighbour data follow the moved atoms.  They are renewed at the
        // first step of every run, so that a run continued in this process
        // goes on as one resumed from its state file; under an integrator
        // that evaluates the end of a step again (velocity Verlet) also at a
        // step after which a restart file is written, whose positions a
        // resumed run evaluates once more on renewed data.
        if (!DoDividingOrResort(cp, step, step == first)) {
            failed = true;
            break;
        }
        const bool renew = step == first || (integrator->EvaluatesEndAgain() &&
                                             (step == last || restartAfter(cp, step, first, last)));
        bool listsFailed = false;
        DoHeuristicUpdate(cp, (double)step, true, renew, true, &listsFailed);
        if (listsFailed) {
            CsysUtility::logpfs("** the neighbour lists cannot be built at step %ld: the run stops\n", step);
            failed = true;
            break;
        }
        if (!CheckImageReach(cp, step, step == first)) {
            failed = true;
            break;
        }
        DoEnergy(cp, (double)step, Eval::DynamicsStep,
                 energiesRead(cp, step, first, last, integrator->ReadsEnergiesAt(step)));
        // an incomplete evaluation would move the atoms without some forces
        if (EnergyFailed()) {
            CsysUtility::logpfs("** the energy cannot be evaluated at step %ld: the run stops\n", step);
            failed = true;
            break;
        }
        // a PMF record of a steered coordinate could not be written
        if (SteeringFailed()) {
            failed = true;
            break;
        }
        integrator->AfterForces(cp, step);
        if (!RunStepOutput(cp, step, first, last, &nextReport, done, remaining)) {
            failed = true;
            break;
        }
        // a steered coordinate past its target ends the run after this step
        if ((step > 0 || step > first) && SteeringTargetReached(step)) {
            reached = true;
            break;
        }
        // a stop asked of any process of a parallel run, as all of them
        // learnt it with this step's energies
        if (CmpiUtility::IsParallel() ? StopAgreed() : cp.IsStopRequested()) {
            CsysUtility::debugp("....terminating signal received\n");
            cp.SetStopRequest(true);
            stopped = true;
            break;
        }
    }
    // a run ended at a target stands at the step after it, so that a
    // following run does not repeat that step
    if (reached) m_curstep = (double)(step + 1);
    else if (!stopped && !failed) m_curstep = (double)(last + 1);
    if (!FlushSteeringReports()) failed = true;
    m_exchange.ReportAccount(step - first);
    // every process holds every atom again (the system takes them back)
    GatherAtomArrays();
    guard.StopTimer();
    // profile frames that were not flushed one by one fail the run here
    // when they cannot be written (those of a failed run are kept too)
    const bool flushed = AgreedResult(m_enefile.Flush());
    // a failed run leaves the last restart it wrote as it is
    if (failed || !flushed) return false;
    // after a stop the run continues with the step after the one finished
    const long next = stopped ? step + 1 : (long)m_curstep;
    if (!RunValuesFinite(next - 1)) return false;
    CsysUtility::logp("<< Saving system state at %d step to restart file \"%s\" ...\n", (int)next, cp.rstfile.c_str());
    if (!WriteRestart(cp, next, false)) {
        CsysUtility::logpfs("* failed to write restart file at step %ld\n", next);
        return false;
    }
    CmdTimerUtility::ReportTimerate((double)((stopped || reached ? step + 1 : last + 1) - first), cp.timestep, 0.0);
    return true;
}
