// One energy evaluation of DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP,
// equilibrated coordinates, cubic cell of 62.23 A) on 1, 2, 4 and 8 threads
// of tavir_mt's engine: PME with a 64^3 grid, order 6, kappa 0.2603 /A,
// cutoff 12 A with the van der Waals switch from 10 A, list cutoff 14 A,
// the default tables path.  Per team size: the median wall time of one
// evaluation (bonded terms, Ewald exclusions, 1-4 pairs, listed pairs,
// PME), of one evaluation of the gradient alone (the steps of a run that
// read no energy), of one neighbour update (image atoms and pair lists),
// the speedups over one thread and the potential (the same for every team
// to rounding).
//
//   threads_dhfr [shared data dir] [evaluations] [team sizes ...]
//
// The last line carries the figures of every team size.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "threads/omputility.h"

namespace {

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    int threads;
    double energy_ms, forces_ms, update_ms, potential;
};

bool run(const std::string& dir, int threads, int reps, Figures* f)
{
    CompUtility::m_nthrds = threads;
    CdaZuro ff;
    CmdPSF psf;
    if (!ff.ReadTopsCharmm((dir + "/source/top_all22_prot.inp").c_str(), false) ||
        !ff.ReadRaraCharmmPara((dir + "/source/par_all22_prot.inp").c_str(), false) ||
        !CmdPSF_Reader(psf).LoadCharmmPSF((dir + "/derived/dhfr_jac_cmap.psf").c_str(), &ff) ||
        !CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt((dir + "/derived/dhfr_jac_equil.crd").c_str()) || !psf.BuildPara(&ff))
        return false;
    const double c[6] = {62.23, 62.23, 62.23, 90, 90, 90};
    if (!psf.m_box.Init("cubic", c)) return false;
    CmdCtrlPara cp;
    cp.itypeele = 0;
    cp.nbcutoff = 12.0;
    cp.swcutoff = 10.0;
    cp.nblcutoff = 14.0;
    cp.nfftx = cp.nffty = cp.nfftz = 64;
    cp.bsorder = 6;
    cp.kapa = 0.2603;
    CmdCore core;
    if (!core.InitSystem(&psf, &ff, cp) || !core.BuildMDSystem(&psf, &ff, cp)) return false;
    std::vector<double> te, tu;
    bool failed = false;
    for (int k = 0; k < std::max(3, reps / 2); k++) {
        const Clock::time_point t0 = Clock::now();
        core.DoHeuristicUpdate(cp, 0, true, true, false, &failed);
        tu.push_back(seconds(t0));
    }
    if (failed) return false;
    core.DoEnergy(cp, 0);  // tables and PME set-up
    // evaluations with and without the energy sums, alternating
    std::vector<double> tf;
    for (int k = 0; k < reps; k++) {
        Clock::time_point t0 = Clock::now();
        f->potential = core.DoEnergy(cp, 0);
        te.push_back(seconds(t0));
        t0 = Clock::now();
        core.DoEnergy(cp, 0, CmdCore::Eval::Outside, false);
        tf.push_back(seconds(t0));
    }
    if (core.EnergyFailed()) return false;
    f->threads = threads;
    f->energy_ms = 1e3 * median(te);
    f->forces_ms = 1e3 * median(tf);
    f->update_ms = 1e3 * median(tu);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = std::string(argc > 1 ? argv[1] : TAVIR_SHARED_DIR "/data") + "/dhfr_jac_charmm22";
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::vector<int> teams;
    for (int k = 3; k < argc; k++) teams.push_back(std::max(1, std::atoi(argv[k])));
    if (teams.empty()) teams = {1, 2, 4, 8};
    FILE* devnull = std::fopen("/dev/null", "w");
    CsysUtility::m_fplog = devnull;  // keep the readers' and builders' lines out
    CsysUtility::m_mainargv.verbose = -1;
    omp_set_dynamic(0);
    CompUtility::m_bInitiated = true;
    std::vector<Figures> all;
    for (int t : teams) {
        Figures f;
        if (!run(dir, t, reps, &f)) {
            std::printf("threads_dhfr: DHFR could not be evaluated on %d threads (shared data at %s?)\n", t,
                        dir.c_str());
            return 1;
        }
        all.push_back(f);
        std::printf("%2d threads: energy evaluation %8.2f ms (x%.2f)  forces only %8.2f ms (x%.2f)  neighbour "
                    "update %8.2f ms (x%.2f)  Potential %.8f kcal/mol\n",
                    t, f.energy_ms, all[0].energy_ms / f.energy_ms, f.forces_ms, all[0].forces_ms / f.forces_ms,
                    f.update_ms, all[0].update_ms / f.update_ms, f.potential);
        std::fflush(stdout);
    }
    std::printf("DHFR energy evaluation | forces only | neighbour update (ms) by threads:");
    for (const Figures& f : all)
        std::printf(" %d: %.2f | %.2f | %.2f;", f.threads, f.energy_ms, f.forces_ms, f.update_ms);
    std::printf("\n");
    return 0;
}
