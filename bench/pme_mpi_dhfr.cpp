// Particle-mesh Ewald of DHFR (JAC, 23,558 atoms, cubic 62.23 A) with the
// grid divided among the processes in slabs of x-planes: 64^3 grid, order 6,
// kappa 0.2603 /A.  Every rank owns a block of atoms; the lists are built
// once (margin 1 A), then each timed evaluation is the PME call on the own
// block and the received atoms plus the return of the received atoms'
// gradients to their owners.
//
//   mpirun -np N pme_mpi_dhfr [shared data dir] [evaluations]
//
// Two divisions: even blocks of the file's atom order (every rank's atoms
// spread over the whole box), and the atoms sorted by the slab that holds
// them (the FFT division, whose blocks match the slabs).  Rank 0 prints the
// summed energy beside a one-process evaluation and, on its last line, the
// median wall time of one evaluation (the slowest rank).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "force/mdpme.h"
#include "numeric/mdcrystalunit.h"

#include "dhfr_charges.h"

namespace {

using dhfr_bench::Sys;
using dhfr_bench::load;

const double KAPPA = 0.2603;  // 1/A

// The whole grid on this process: EwKsum + EwSelf (kcal/mol).
double OneProcess(const Sys& s, const CmdCrystalUnit& cell)
{
    const int n = (int)s.q.size();
    CmdCore_PME pme;
    std::vector<double> g(s.x.size(), 0.0);
    double ek = 0.0, es = 0.0;
    if (!pme.Setup(64, 64, 64, KAPPA, 6, n, true) ||
        !pme.do_pme_arrays(s.x.data(), s.q.data(), n, cell, s.net, 1.0, g.data(), nullptr, 0, n))
        return NAN;
    pme.GetEnergy(&ek, &es, nullptr, nullptr);
    return ek + es;
}

struct Run {
    bool ok = false;
    double ms = 0.0, energy = 0.0;  // median wall time of the slowest rank; EwKsum + EwSelf summed
    int recv = 0, maxrecv = 0;
    double phase[7] = {0, 0, 0, 0, 0, 0, 0};  // mean ms on rank 0: splines, spread, fft, solve, back fft, gather, return
};

const int PHASES[6] = {tm_pme_bbsm, tm_pme_fillQ, tm_pme_fft, tm_pme_sumE, tm_pme_rcfft, tm_pme_gaForces};

double timerTotal(int id) { return CmdTimerUtility::ctimes[(size_t)id].m_total; }

// Lists (margin 1 A) for even blocks of s's order, then timed evaluations:
// the own block with the received atoms, and the return of their gradients.
Run TimeRuns(CmdCore_PME& pme, const Sys& s, const CmdCrystalUnit& cell, int reps)
{
    Run run;
    const int n = (int)s.q.size(), P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    std::vector<int> starts((size_t)P), ends((size_t)P);
    for (int j = 0; j < P; j++) CmpiUtility::GetIstartIendI(n, &starts[(size_t)j], &ends[(size_t)j], j);
    const int first = starts[(size_t)me], end = ends[(size_t)me];
    bool good = pme.BuildExchangeLists(s.x.data(), n, starts.data(), ends.data(), cell, 1.0);
    std::vector<double> g(s.x.size(), 0.0), walls, all((size_t)P);
    double before[6], back = 0.0;
    for (int r = 0; good && r <= reps; r++) {
        if (r == 1)
            for (int k = 0; k < 6; k++) before[k] = timerTotal(PHASES[k]);
        std::fill(g.begin(), g.end(), 0.0);
        CmpiUtility::MpiBarrier();
        const auto t0 = std::chrono::steady_clock::now();
        good = pme.do_pme_arrays(s.x.data(), s.q.data(), n, cell, s.net, 1.0, g.data(), nullptr, first, end);
        const auto t1 = std::chrono::steady_clock::now();
        good = good && pme.ReturnGradients(g.data());
        double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r > 0) back += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        CmpiUtility::MpiAllGather(&w, 1, all.data());
        if (r > 0) walls.push_back(*std::max_element(all.begin(), all.end()));  // the first one warms up
    }
    if (!good) return run;
    double e[2];
    pme.GetEnergy(&e[0], &e[1], nullptr, nullptr);
    CmpiUtility::MpiAllSummation(e, 2);
    int recv = pme.GetNumRecvAtoms();
    std::vector<int> allrecv((size_t)P);
    CmpiUtility::MpiAllGather(&recv, 1, allrecv.data());
    std::sort(walls.begin(), walls.end());
    for (int k = 0; k < 6; k++) run.phase[k] = 1e3 * (timerTotal(PHASES[k]) - before[k]) / reps;
    run.phase[6] = 1e3 * back / reps;
    run.ok = true;
    run.ms = 1e3 * walls[walls.size() / 2];
    run.energy = e[0] + e[1];
    run.maxrecv = *std::max_element(allrecv.begin(), allrecv.end());
    for (int v : allrecv) run.recv += v;
    return run;
}

// The atoms in the order of the slab that holds them (the FFT division):
// rank j's even block is then nearly the atoms of its slab.
Sys SortedBySlab(const CmdCore_PME& pme, const Sys& s, const CmdCrystalUnit& cell)
{
    const int n = (int)s.q.size();
    std::vector<int> assign((size_t)n, 0), order((size_t)n);
    pme.MakeDividing(s.x.data(), n, assign.data(), cell);
    for (int i = 0; i < n; i++) order[(size_t)i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return assign[(size_t)a] < assign[(size_t)b]; });
    Sys t;
    t.net = s.net;
    for (int i : order) {
        t.q.push_back(s.q[(size_t)i]);
        t.x.insert(t.x.end(), {s.x[3 * (size_t)i], s.x[3 * (size_t)i + 1], s.x[3 * (size_t)i + 2]});
    }
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    CmpiUtility::MpiInit(&argc, &argv);
    const std::string dir = std::string(argc > 1 ? argv[1] : TAVIR_SHARED_DIR "/data") + "/dhfr_jac_charmm22";
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    CmdTimerUtility::Init();
    FILE* devnull = std::fopen("/dev/null", "w");
    CsysUtility::m_fplog = devnull;  // readers' summaries, slab table, net-charge note
    Sys s;
    int ok = load(dir, &s) ? 1 : 0;
    CmpiUtility::MpiAllSummation(&ok, 1);
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    if (ok != P) {
        if (me == 0) std::printf("pme_mpi_dhfr: cannot load DHFR from %s\n", dir.c_str());
        CmpiUtility::MpiFinalize();
        return 1;
    }
    CmdCrystalUnit cell;
    const double box[6] = {62.23, 62.23, 62.23, 90, 90, 90};
    cell.Init("cubic", box);
    const int n = (int)s.q.size();

    const double one = me == 0 ? OneProcess(s, cell) : 0.0;
    bool good = true;
    {
        // even blocks of the file's order, then the atoms sorted by slab
        CmdCore_PME pme;
        pme.SetSlabDivision(true);
        good = pme.Setup(64, 64, 64, KAPPA, 6, n, true);
        const Run blocks = good ? TimeRuns(pme, s, cell, reps) : Run();
        const Sys sorted = good ? SortedBySlab(pme, s, cell) : s;
        const Run slabs = good && blocks.ok ? TimeRuns(pme, sorted, cell, reps) : Run();
        good = good && blocks.ok && slabs.ok;
        CsysUtility::m_fplog = stdout;
        if (me == 0 && good) {
            std::printf("64^3 order 6 kappa %.4f on %d ranks: EwKsum+EwSelf %.6f kcal/mol, one process %.6f, "
                        "relative difference %.1e\n",
                        KAPPA, P, slabs.energy, one, std::fabs(slabs.energy - one) / std::fabs(one));
            std::printf("even blocks: %.2f ms, received atoms %d in all, at most %d on a rank\n", blocks.ms,
                        blocks.recv, blocks.maxrecv);
            std::printf("atoms by slab: %.2f ms, received atoms %d in all, at most %d on a rank\n", slabs.ms,
                        slabs.recv, slabs.maxrecv);
            const double* f = slabs.phase;
            std::printf("atoms by slab, rank 0 mean ms: splines %.2f  spread %.2f  fft %.2f  solve %.2f  back fft "
                        "%.2f  gather %.2f  gradient return %.2f\n", f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
            std::printf("pme_mpi_dhfr: %d ranks, one evaluation %.2f ms (atoms by slab; even blocks %.2f ms; median "
                        "of %d)\n", P, slabs.ms, blocks.ms, reps);
        } else if (me == 0) {
            std::printf("pme_mpi_dhfr: the evaluation failed\n");
        }
    }
    std::fclose(devnull);
    CmpiUtility::MpiFinalize();
    return good ? 0 : 1;
}
