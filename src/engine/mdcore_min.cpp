// Steepest-descent minimization: plain, "fuse" (undo a step whose relative
// energy change is too large) and Monte Carlo (accept a rise with the
// Metropolis probability).  Every iteration halves the step length h; a
// step that lowers the energy (or an accepted Monte-Carlo step) multiplies
// it by 2.4, a net 1.2.
#include <cmath>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdcore_team.h"
#include "engine/mdctrlpara.h"

namespace {

// The MD-running flag and the "domin" timer, cleared on every return.
class MinGuard {
public:
    explicit MinGuard(const CmdCtrlPara& cp) : m_cp(cp)
    {
        CmdTimerUtility::Start(tm_domin);
        m_cp.SetMDRunning(true);
    }
    ~MinGuard()
    {
        m_cp.SetMDRunning(false);
        if (m_timing) CmdTimerUtility::Stop(tm_domin);
    }
    void StopTimer()
    {
        if (m_timing) CmdTimerUtility::Stop(tm_domin);
        m_timing = false;
    }

private:
    const CmdCtrlPara& m_cp;
    bool m_timing = true;
};

// a value every process agrees on: process 0's (the total after the sums)
double agreed(double v)
{
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiBcast(&v, 1, 0);
    return v;
}

}  // namespace

// Gradient residual sqrt(sum |g|^2 / (3 n)) over the mobile atoms
// (kcal/mol/A); 0 when no atom moves.
double CmdCore::MinGradientResidual() const
{
    double s[2];
    SumOverAtomRanges<2>(s, [this](int first, int end, double* acc) {
        double g2 = 0.0, count = 0.0;
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double* g = m_grad + 3 * (size_t)i;
            g2 += g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
            count += 1.0;
        }
        acc[0] = g2;
        acc[1] = count;
    });
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiAllSummation(s, 2);
    return s[1] > 0.0 ? std::sqrt(s[0] / (3.0 * s[1])) : 0.0;
}

// x -= f g for every mobile atom (f in A^2 mol/kcal)
void CmdCore::MinMoveDownhill(double f)
{
    ForAtomRanges([this, f](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (size_t q = 3 * (size_t)i; q < 3 * (size_t)i + 3; q++) m_x[q] -= f * m_grad[q];
        }
    });
}

// The acceptance test of step k > 0 with energy E after Eprev; adapts h.
// True when the step is undone (its positions restored).
static bool rejectStep(bool monteCarlo, bool fuse, double fuseFraction, CmdRandomMach* rng, int k, double E,
                       double Eprev, double* h)
{
    const double dE = E - Eprev;
    if (monteCarlo) {
        if (dE > 0.0) {
            const double r = rng->GenRanNum(0);
            if (r >= std::exp(-mdconst::kBeta300 * dE)) {
                CsysUtility::logpf("\n step %d dE=%g, rand=%g, Monte Carlo Move rejected, hstep=%g\n", k, dE, r, *h);
                return true;
            }
        }
        *h *= 2.4;
        return false;
    }
    const double rel = std::fabs(Eprev) > 1e-10 ? std::fabs((Eprev - E) / Eprev) : 0.0;
    if (fuse && rel > fuseFraction) {
        CsysUtility::logpf("\n step %d energy change exceed %.1f%% changing, restore to last good state, hstep=%g\n",
                           k, 100.0 * fuseFraction, *h);
        return true;
    }
    if (!fuse && rel > 10000) {
        // a warning: the run goes on (a step too long is undone by the
        // shorter ones that follow)
        CsysUtility::logpf("\n step %d energy change %g overflowed", k, Eprev - E);
        CsysUtility::logpfs("\n* energy changed is too large, something went wrong!!\n");
    }
    if (E < Eprev) *h *= 2.4;
    return false;
}

// Step line, energy table, profile and trajectory frames of step k (cp: the
// minimization's outputs).
bool CmdCore::MinStepOutput(const CmdCtrlPara& cp, int k, double E, double Eprev, double Fres, double h)
{
    if (cp.nprint > 0 && k % cp.nprint == 0) {
        CsysUtility::logp("\n##minstep= %8d Pot= %s dPot= %.7g Fres= %.7g hstep= %.7g\n", k,
                          CsysUtility::FixedText(E, 5).c_str(), Eprev - E, Fres, 2 * h);
        PrintEnergy(CsysUtility::m_fplog);
        if (!AgreedResult(!CsysUtility::LogWriteFailed())) {
            CsysUtility::logpfs("** the log file cannot be written: the minimization stops at step %d\n", k);
            return false;
        }
    }
    if (cp.frqene > 0 && k % cp.frqene == 0 && cp.enefile.isNotEmpty() && !WriteEneFrameTo(m_minenefile, cp, k, 0.0)) {
        TellProfileFailed(m_minenefile, k);
        return false;
    }
    if (cp.frqtrj > 0 && k % cp.frqtrj == 0 && cp.trjfile.isNotEmpty() && m_mintrjout.write &&
        !WriteTrajectoryFrameWith(m_mintrjout, cp, k, 0.0)) {
        CsysUtility::logpfs("* failed to write trajectory at step %d\n", k);
        return false;
    }
    return true;
}

bool CmdCore::DoMinimizeSteepDescent(const CmdCtrlPara& cp, bool monteCarlo, bool fuse, int nstep, double hstep,
                                     double tolE, double tolF, double tolH, double fuseFraction, int seed)
{
    return DoMinimizeSteepDescent(cp, cp, monteCarlo, fuse, nstep, hstep, tolE, tolF, tolH, fuseFraction, seed);
}

bool CmdCore::DoMinimizeSteepDescent(const CmdCtrlPara& cp, const CmdCtrlPara& out, bool monteCarlo, bool fuse,
                                     int nstep, double hstep, double tolE, double tolF, double tolH,
                                     double fuseFraction, int seed)
{
    CoordsChanged();
    if (!NonbondSetupUsable(cp) || !BiasPointsInCellRange()) return false;
    if (IsShakeEnabled())
        CsysUtility::logpfs("* SHAKE constraints are not applied during minimization: the %d constrained distances "
                            "move with the other coordinates\n",
                            m_shake.GetNumPairs());
    CmdRandomMach rng;
    if (monteCarlo) rng.SetSeed(seed);
    // the nonbonded set-up follows changed cutoffs at the neighbour update
    // (DoHeuristicUpdate); a parallel run divides the atoms afresh
    if (!MpiMakeDividing(cp, false, true)) return false;
    MinGuard guard(cp);
    CmdTimerUtility::ct.Restart();
    if (m_mintrjout.setname) m_mintrjout.setname(out.trjfile, 0, 0);
    m_minenefile.SetFileName(out.enefile);
    if (!StageOutputsUsable(out, true)) return false;
    CsysUtility::logpfs("<<\n<<Running %d steps %s energy minimization\n", nstep,
                        monteCarlo ? "SDmc" : (fuse ? "SDfuse" : "SD"));
    int k = 0, klast = -1;
    double h = hstep, Eprev = 0.0, nextReport = 10;
    // a minimization that stops failed: every process holds every atom
    // again, and the profile frames written so far stay
    auto stopFailed = [this]() {
        GatherAtomArrays();
        EndStageProfile(m_minenefile);
        return false;
    };
    while (nstep >= 0 && k <= nstep) {
        // the lists renewed at step 0 with the molecules wrapped into the
        // cell (as an energy evaluation or a run has them), later when an
        // atom moved far
        bool listsFailed = false;
        DoHeuristicUpdate(cp, (double)k, true, k == 0, true, &listsFailed);
        if (listsFailed) {
            CsysUtility::logpfs("** the neighbour lists cannot be built at step %d: the minimization stops\n", k);
            return stopFailed();
        }
        if (!CheckImageReach(cp, k, k == 0)) return stopFailed();
        if (k > 0 && k % (long)nextReport == 0) {
            nextReport *= 10;
            CmdTimerUtility::ReportTimerate(k, 0.0, nstep - k);
        }
        const double E = agreed(DoEnergy(cp, (double)nstep));
        // an evaluation that failed (its message above) left forces out, and
        // an energy beyond any real clash has lost its digits: either ends
        // the minimization as failed, on every process alike (the failure
        // and the energy are agreed)
        const bool huge = !std::isfinite(E) || (k > 0 && std::fabs(E) > CmdEnergyEval::kOverflowEnergy);
        if (EnergyFailed()) {
            CsysUtility::logpfs("** the energy cannot be evaluated at step %d: the minimization stops\n", k);
            return stopFailed();
        }
        if (huge) {
            CsysUtility::logpfs("** the energy at step %d (%g kcal/mol) is too large to go on: the minimization "
                                "stops\n",
                                k, E);
            return stopFailed();
        }
        h *= 0.5;
        if (!(h >= tolH)) {
            CsysUtility::logp("Step size tolerance reached at step %d\n", k);
            break;
        }
        if (!(h >= MACEPSILONd)) {
            CsysUtility::logpf("Step size reached the machine epsilon limit\n");
            break;
        }
        const double Fres = MinGradientResidual();  // agreed by every process
        if (!std::isfinite(Fres)) {
            CsysUtility::logpfs("** the gradient is not a finite number at step %d: the minimization stops\n", k);
            return stopFailed();
        }
        if (k > 0) {
            if (rejectStep(monteCarlo, fuse, fuseFraction, &rng, k, E, Eprev, &h)) {
                RestorePosition(false);
                k--;
                continue;
            }
            if (k > klast && std::fabs(E - Eprev) < tolE) {
                CsysUtility::logp("Energy tolerance reached at step %d\n", k);
                break;
            }
        }
        if (k > klast || k == 0) {
            if (!MinStepOutput(out, k, E, Eprev, Fres, h)) return stopFailed();
            klast = k;
        }
        StoreCurrentPosition(m_xc.data(), false);
        // a stop signal ends the minimization here, at the coordinates of
        // this step (every process of a parallel run learnt of it with
        // this step's energies)
        if (CmpiUtility::IsParallel() ? StopAgreed() : cp.IsStopRequested()) {
            cp.SetStopRequest(true);
            CsysUtility::errorp("<< the minimization stopped on a signal after step %d, with the coordinates of "
                                "that step\n",
                                k);
            break;
        }
        if (!(Fres >= tolF)) {
            CsysUtility::logp("Gradient tolerance reached at step %d\n", k);
            break;
        }
        if (!(Fres >= MACEPSILONd)) {
            CsysUtility::logpf("Gradient reached the machine epsilon limit\n");
            break;
        }
        if (Fres > 1e-10) MinMoveDownhill(h / Fres);
        Eprev = E;
        k++;
    }
    GatherAtomArrays();
    guard.StopTimer();
    CmdTimerUtility::ReportTimerate(k, 0.0, 0.0);
    m_bneedupdate = true;
    // the next run says where its rows go: not into this profile
    if (out.frqene > 0 && out.enefile.isNotEmpty()) m_bminprofilenew = true;
    return EndStageProfile(m_minenefile);
}
