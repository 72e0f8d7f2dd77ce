// One bonded energy-and-gradient evaluation of DHFR (JAC, 23,558 atoms,
// CHARMM22 with the 157 CMAP terms of the derived PSF), per kind of term, on
// one core: the engine built from the shared data as the energy command
// builds it, each kernel timed over repeated calls (median), the time per
// term in microseconds.
//
//   bonded_dhfr [shared data dir] [repetitions]
//
// Also checks what it times: the summed bonded energy against the
// independent reference of the run pme-cmap-equil.  The last line carries
// the figures per kind and the whole evaluation's share of a full MD step of
// GROMACS in double precision on one core (about 39 ms for DHFR).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"

namespace {

bool build(const std::string& dir, CmdCore* core)
{
    CdaZuro ff;
    CmdPSF psf;
    CmdCtrlPara cp;
    return ff.ReadTopsCharmm((dir + "/source/top_all22_prot.inp").c_str(), false) &&
           ff.ReadRaraCharmmPara((dir + "/source/par_all22_prot.inp").c_str(), false) &&
           CmdPSF_Reader(psf).LoadCharmmPSF((dir + "/derived/dhfr_jac_cmap.psf").c_str(), &ff) &&
           CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt((dir + "/derived/dhfr_jac_equil.crd").c_str()) && psf.BuildPara(&ff) &&
           core->InitSystem(&psf, &ff, cp) && core->BuildMDSystem(&psf, &ff, cp);
}

// median wall time of one call, seconds
double median(const std::function<void()>& f, int reps)
{
    std::vector<double> t;
    for (int r = 0; r < reps; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = std::string(argc > 1 ? argv[1] : TAVIR_SHARED_DIR "/data") + "/dhfr_jac_charmm22";
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    CmdTimerUtility::Init();
    FILE* devnull = std::fopen("/dev/null", "w");
    CsysUtility::m_fplog = devnull;  // keep the readers' summaries out
    CmdCore core;
    const bool ok = build(dir, &core);
    CsysUtility::m_fplog = stdout;
    if (!ok) {
        std::printf("bonded_dhfr: cannot build DHFR from %s\n", dir.c_str());
        return 1;
    }
    const CmdCore_BondTerms& b = core.m_bondterms;
    const tbonded_arrays_ a = core.BondedArrays(nullptr);
    double sink = 0.0;
    struct Kind {
        const char* name;
        int count;
        std::function<double()> run;
    } kinds[] = {
        {"bond", b.m_nbonds, [&] { return b.calcforce_bonds(a); }},
        {"angle", b.m_nangls, [&] { return b.calcforce_angls(a); }},
        {"urey", b.m_nureys, [&] { return b.calcforce_ureys(a); }},
        {"dihedral", b.m_ndihes, [&] { return b.calcforce_dihes(a); }},
        {"improper", b.m_nimprs, [&] { return b.calcforce_imprs(a); }},
        {"cmap", b.m_ncmaps, [&] { return b.calcforce_cmaps(a); }},
    };
    double energy = 0.0, total = 0.0;
    std::string last;
    std::printf("DHFR bonded terms, %d atoms, %d repetitions, median per call:\n", core.GetAtomCount(), reps);
    for (Kind& k : kinds) {
        energy += k.run();
        for (int w = 0; w < 5; w++) sink += k.run();  // warm the caches
        const double t = median([&] { sink += k.run(); }, reps);
        total += t;
        std::printf("  %-9s %6d terms  %8.1f us  %6.4f us/term\n", k.name, k.count, 1e6 * t, 1e6 * t / k.count);
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%s%s %.4f", last.empty() ? "" : ", ", k.name, 1e6 * t / k.count);
        last += buf;
    }
    const double ref = 620.8933498091666 + 1249.3000113825503 + 164.7301299591553 + 882.5672343754042 +
                       75.26490911065059 - 199.99750345179373;  // pme-cmap-equil, kcal/mol
    std::printf("bonded energy %.6f kcal/mol, reference %.6f (difference %.1e); gradients summed %g\n", energy, ref,
                energy - ref, sink * 0.0);
    std::printf("whole bonded evaluation %.3f ms = %.1f%% of a 39 ms GROMACS double step on one core\n", 1e3 * total,
                100.0 * 1e3 * total / 39.0);
    std::printf("bonded_dhfr us/term on 1 core: %s (targets: bond/angle < 0.05, dihedral < 0.2)\n", last.c_str());
    std::fclose(devnull);
    return 0;
}
