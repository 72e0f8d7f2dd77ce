// The nonbonded pair term of DHFR (JAC, 23,558 atoms, CHARMM22 + CMAP,
// cubic cell of 62.23 A) with cutoff electrostatics: shifted Coulomb and
// force-switched LJ, cutoff 12 A, switching from 10 A, list cutoff 14 A.
// Prints the time of one pair-list build (image atoms and cluster lists),
// the numbers of pairs (listed within the list cutoff, evaluated by the
// kernel, inside the cutoff) and the time of one energy-and-gradient
// evaluation on one core per path (analytic, tables, tables with classes),
// as ns per pair inside the cutoff.
//
//   nonbond_dhfr [shared data dir] [evaluations] [portable|avx2|avx512|fastest] [list builds]
//
// The third argument times that kernel form instead of the fastest one the
// processor has (an empty one: the fastest).  The last line carries the
// figures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "force/mdimageatoms.h"
#include "force/mdnbkernel.h"
#include "force/mdnonbond.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"

namespace {

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool load(const std::string& dir, CdaZuro* ff, CmdPSF* psf)
{
    return ff->ReadTopsCharmm((dir + "/source/top_all22_prot.inp").c_str(), false) &&
           ff->ReadRaraCharmmPara((dir + "/source/par_all22_prot.inp").c_str(), false) &&
           CmdPSF_Reader(*psf).LoadCharmmPSF((dir + "/derived/dhfr_jac_cmap.psf").c_str(), ff) &&
           CmdPSF_Reader(*psf).LoadCoordinatesCharmmFmt((dir + "/derived/dhfr_jac_equil.crd").c_str()) && psf->BuildPara(ff);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = std::string(argc > 1 ? argv[1] : TAVIR_SHARED_DIR "/data") + "/dhfr_jac_charmm22";
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    // a third argument names the kernel form (TAVIR_KERNELS does too)
    if (argc > 3 && std::strcmp(argv[3], "fastest") != 0) {
        char why[240];
        const int form = nbk_parse_form(argv[3], nbk_cpu_form(), why, (int)sizeof why);
        if (form < 0 || !nbk_set_form(form)) {
            std::printf("nonbond_dhfr: %s\n", why);
            return 1;
        }
    }
    FILE* devnull = std::fopen("/dev/null", "w");
    CsysUtility::m_fplog = devnull;  // keep the readers' and builders' lines out
    CdaZuro ff;
    CmdPSF psf;
    if (!load(dir, &ff, &psf)) {
        CsysUtility::m_fplog = stdout;
        std::printf("nonbond_dhfr: cannot load DHFR from %s\n", dir.c_str());
        return 1;
    }
    const int n = psf.GetAtomCount();
    std::vector<double> x((size_t)(3 * n)), q((size_t)n), grad((size_t)(3 * n)), gimg((size_t)(3 * n));
    psf.CopyXYZ2Array(x.data());
    for (int k = 0; k < n; k++) q[(size_t)k] = psf.m_atoms[(size_t)k].m_charge;
    CmdCrystalUnit cell;
    const double box[6] = {62.23, 62.23, 62.23, 90, 90, 90};
    cell.Init("cubic", box);
    // molecules wrapped whole into the cell, as the engine does before a list update
    psf.BuildImgGroupsByBonds();
    std::vector<tmdcore_atomgroup_> groups;
    for (CmdPSF_AtomGroup& g : psf.m_imggroups) groups.push_back(tmdcore_atomgroup_{g.size(), g.GetDataBuffer()});
    cell.Image2Cell((int)groups.size(), groups.data(), x.data(), nullptr, nullptr);

    tmdcore_nbpara_ p;
    p.nbcutoff = 12.0;
    p.swcutoff = 10.0;
    p.nblcutoff = 14.0;
    p.itypeele = 1;
    CmdCore_NonBondTerms nb;
    CmdCore_ImageAtoms img;
    CmdCore_CubicGrids grid;
    grid.SetGridWidth(p.nblcutoff / 3, p.nblcutoff / 3, p.nblcutoff / 3);
    tmdcore_nbatoms_ at;
    at.natoms = n;
    at.x = x.data();
    at.grad = grad.data();
    at.gradimg = gimg.data();
    at.charge = q.data();
    at.first = 0;
    at.end = n;
    at.cell = &cell;
    at.images = &img;
    if (!nb.InitAndBuild(&psf, &ff, q.data(), nullptr, p)) return 1;
    CsysUtility::m_fplog = stdout;

    // list builds: image atoms (grid over the atoms) and the cluster lists
    std::vector<double> tImg, tList;
    const int nbuild = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    for (int r = 0; r < nbuild; r++) {
        Clock::time_point t0 = Clock::now();
        grid.BuildGrids(n, x.data(), true);
        img.BuildImageAtoms(true, &cell, &grid, x.data(), n, nullptr, nullptr);
        tImg.push_back(seconds(t0));
        t0 = Clock::now();
        if (!nb.BuildNonbondTable2(at, p)) return 1;
        tList.push_back(seconds(t0));
    }
    std::vector<std::pair<int, int>> pp, ip;
    nb.GetListedPairs(p.nbcutoff * p.nbcutoff, &pp, &ip);
    const long inside = (long)(pp.size() + ip.size());
    std::printf("DHFR %d atoms, %d image atoms, cell 62.23 A, cutoff 12 A, switch 10 A, list cutoff 14 A\n", n,
                img.GetImgAtomCount());
    std::printf("%d van der Waals types (%d pair records), %d 1-4 pairs, %d Ewald exclusions\n", (int)std::lround((std::sqrt(8.0 * nb.m_ntypes_vdwp + 1) - 1) / 2), nb.m_ntypes_vdwp, nb.GetNonb14Count(), nb.GetEwexclCount());
    std::printf("pair-list build: image atoms %.2f ms, cluster lists %.2f ms (median of %d)\n", 1e3 * median(tImg),
                1e3 * median(tList), nbuild);
    std::printf("pairs: %ld listed within 14 A (%ld primary, %ld image), %ld inside 12 A; "
                "%ld cluster pairs, %ld pair slots evaluated\n",
                nb.GetPairCount() + nb.GetImgPairCount(), nb.GetPairCount(), nb.GetImgPairCount(), inside,
                nb.GetClusterPairCount(), nb.GetComputedPairSlots());

    // the three paths in turn, so that the machine's load falls on all alike;
    // the shortest time is the figure least disturbed by other work
    const char* names[3] = {"analytic", "tables (T3)", "tables with classes (T4)"};
    const int modes[3] = {0, 3, 4};
    std::vector<double> t[3];
    double el[3], lj[3];
    for (int r = 0; r < reps + 1; r++)
        for (int m = 0; m < 3; m++) {
            std::fill(grad.begin(), grad.end(), 0.0);
            std::fill(gimg.begin(), gimg.end(), 0.0);
            double vir[9];
            const Clock::time_point t0 = Clock::now();
            const bool ok = modes[m] == 0   ? nb.CalcForce_nbonds_all(at, p, &el[m], &lj[m], vir)
                            : modes[m] == 3 ? nb.CalcForce_nbonds_all_T3(at, p, &el[m], &lj[m], vir)
                                            : nb.CalcForce_nbonds_all_T4(at, p, &el[m], &lj[m], vir);
            if (!ok) return 1;
            if (r > 0) t[m].push_back(seconds(t0));  // the first call builds tables
        }
    double ns[3], nsmed[3];
    for (int m = 0; m < 3; m++) {
        const double best = *std::min_element(t[m].begin(), t[m].end()), med = median(t[m]);
        ns[m] = 1e9 * best / (double)inside;
        nsmed[m] = 1e9 * med / (double)inside;
        std::printf("%-26s Ele %.6f  VdW %.6f kcal/mol   %.2f ms (median %.2f) per evaluation, %.2f ns (median "
                    "%.2f) per pair inside the cutoff\n",
                    names[m], el[m], lj[m], 1e3 * best, 1e3 * med, ns[m], nsmed[m]);
    }
    std::printf("kernel: %s\n", nbk_form_name(nbk_form()));
    std::printf("nonbond_dhfr: list build %.2f ms; ns/pair analytic %.2f, T3 %.2f, T4 %.2f (best of %d; medians "
                "%.2f, %.2f, %.2f; 1 core, %ld pairs inside 12 A)\n",
                1e3 * (median(tImg) + median(tList)), ns[0], ns[1], ns[2], reps, nsmed[0], nsmed[1], nsmed[2],
                inside);
    std::fclose(devnull);
    return 0;
}
