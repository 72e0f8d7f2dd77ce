// One particle-mesh Ewald evaluation of DHFR (JAC, 23,558 atoms, cubic
// 62.23 A box): 64^3 grid, order 6, kappa 0.34 /A, timed over repeated
// evaluations with the split into splines, spreading, the two FFTs, the
// reciprocal sum and the gathering (the engine's PME timers), on one thread
// and then on a thread team (by default one thread per processor).
//
//   pme_dhfr [shared data dir] [evaluations] [team size (default: one
//            thread per processor)]
//
// Also checks the figure it times: EwKsum + EwSelf at the reference run's
// own settings (192^3, order 5) against the independent engine's
// elec_reciprocal.  The "pme_dhfr:" lines are the time of one evaluation.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "force/mdpme.h"
#include "numeric/mdcrystalunit.h"
#include "threads/omputility.h"

#include "dhfr_charges.h"

namespace {

using dhfr_bench::Sys;
using dhfr_bench::load;

double timerTotal(int id) { return CmdTimerUtility::ctimes[(size_t)id].m_total; }

// One evaluation; false on failure.
bool evaluate(CmdCore_PME& pme, const Sys& s, const CmdCrystalUnit& cell, std::vector<double>& g, double* e)
{
    std::fill(g.begin(), g.end(), 0.0);
    double vir[9], self;
    const int n = (int)s.q.size();
    if (!pme.do_pme_arrays(s.x.data(), s.q.data(), n, cell, s.net, 1.0, g.data(), vir, 0, n)) return false;
    pme.GetEnergy(e, &self, nullptr, nullptr);
    *e += self;
    return true;
}

// Repeated evaluations at 64^3, order 6 with the team of the moment: the
// split by the engine's PME timers and the median wall time.
bool timeRuns(const Sys& s, const CmdCrystalUnit& cell, int reps, FILE* devnull, const char* label)
{
    const int n = (int)s.q.size();
    std::vector<double> g(s.x.size());
    double e = 0.0;
    CmdCore_PME pme;
    CsysUtility::m_fplog = devnull;
    const bool ok = pme.Setup(64, 64, 64, 0.34, 6, n, true) && evaluate(pme, s, cell, g, &e);
    CsysUtility::m_fplog = stdout;
    if (!ok) return false;
    const int ids[6] = {tm_pme_bbsm, tm_pme_fillQ, tm_pme_fft, tm_pme_sumE, tm_pme_rcfft, tm_pme_gaForces};
    double before[6], after[6];
    for (int k = 0; k < 6; k++) before[k] = timerTotal(ids[k]);
    std::vector<double> walls;
    for (int r = 0; r < reps; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        evaluate(pme, s, cell, g, &e);
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    for (int k = 0; k < 6; k++) after[k] = 1e3 * (timerTotal(ids[k]) - before[k]) / reps;
    std::sort(walls.begin(), walls.end());
    const double median = 1e3 * walls[walls.size() / 2];
    std::printf("64^3 order 6 kappa 0.34, %s: EwKsum+EwSelf %.6f kcal/mol, %d evaluations\n", label, e, reps);
    std::printf("mean ms: splines %.2f  spread %.2f  fft %.2f  solve %.2f  back fft %.2f  gather %.2f\n", after[0],
                after[1], after[2], after[3], after[4], after[5]);
    std::printf("pme_dhfr: one evaluation %.2f ms on %s (median; splines+spread %.2f, fft %.2f, solve %.2f, "
                "gather %.2f)\n", median, label, after[0] + after[1], after[2] + after[4], after[3], after[5]);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = std::string(argc > 1 ? argv[1] : TAVIR_SHARED_DIR "/data") + "/dhfr_jac_charmm22";
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    CmdTimerUtility::Init();
    FILE* devnull = std::fopen("/dev/null", "w");
    CsysUtility::m_fplog = devnull;  // keep the readers' summaries out
    Sys s;
    const bool ok = load(dir, &s);
    CsysUtility::m_fplog = stdout;
    if (!ok) {
        std::printf("pme_dhfr: cannot load DHFR from %s\n", dir.c_str());
        return 1;
    }
    CmdCrystalUnit cell;
    const double box[6] = {62.23, 62.23, 62.23, 90, 90, 90};
    cell.Init("cubic", box);
    const int n = (int)s.q.size();
    std::vector<double> g(s.x.size());
    double e = 0.0;

    // the reference's own settings first: is the timed code right?
    {
        CmdCore_PME ref;
        CsysUtility::m_fplog = devnull;  // the net-charge note
        if (!ref.Setup(192, 192, 192, 0.34, 5, n, true) || !evaluate(ref, s, cell, g, &e)) return 1;
        CsysUtility::m_fplog = stdout;
        const double openmm = -482312.4008559066;  // pme-cmap-equil elec_reciprocal, kcal/mol
        std::printf("192^3 order 5: EwKsum+EwSelf %.6f, reference %.6f, relative difference %.2e\n", e, openmm,
                    std::fabs(e - openmm) / std::fabs(openmm));
    }

    // one thread, then the whole team of the threaded build (its FFT plans
    // take the team when they are made)
    if (!timeRuns(s, cell, reps, devnull, "1 thread")) return 1;
    CsysUtility::m_mainargv.nthreads = argc > 3 ? std::max(1, std::atoi(argv[3])) : CompUtility::GetNumCPUs();
    CsysUtility::m_fplog = devnull;  // the team's start-up lines
    CompUtility::OmpInit(0, nullptr);
    CsysUtility::m_fplog = stdout;
    if (CompUtility::m_nthrds > 1) {
        char label[32];
        std::snprintf(label, sizeof(label), "%d threads", CompUtility::m_nthrds);
        if (!timeRuns(s, cell, reps, devnull, label)) return 1;
    }
    std::fclose(devnull);
    return 0;
}
