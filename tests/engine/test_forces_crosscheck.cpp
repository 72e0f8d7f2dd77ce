// Forces of whole evaluations (bonded and nonbonded terms, PME where the run
// has it) against the independent engine's per-atom forces
// (../shared/data/<system>/forces-<run>.txt, kcal/mol/A): the engine built
// from the same files, the neighbour data renewed, one evaluation, the
// force -dE/dx of every atom.  Analytic path and the default tables path.
//
// Tolerance on the analytic path: 2e-4 kcal/mol/A plus 1e-6 of the
// component (measured: below 1.3e-6 kcal/mol/A).  The tables add their
// error in G = (dE/dr)/r, which grows at close contacts, where the spacing
// of 0.12 A^2 in r^2 is coarse for the steep Lennard-Jones wall: measured
// 3e-4 kcal/mol/A for the minimised ala2_vac, but 0.23% (173 kcal/mol/A) and
// 0.73% of the component for the unminimised aa20_vac and ala3_solv; bound
// 5e-4 kcal/mol/A plus 1% of the component.  Skipped without ../shared.
// The same runs under every kernel form the processor has, against the
// portable form: KernelForms below.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "force/mdnbkernel.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "threads/omputility.h"

using tavirtest::LogCapture;

namespace {

struct ForceRun {
    const char* folder;
    std::vector<const char*> tops, pars;
    const char* psf;
    const char* crd;
    const char* run;
    double cell;  // cubic edge (A), or 0: the orthorhombic cell below, or none
};

const std::vector<ForceRun>& runs()
{
    static const std::vector<ForceRun> r = {
        {"ala_ala_ala", {"top_all22_prot.inp"}, {"par_all22_prot.inp"}, "ala_ala_ala.psf", "ala_ala_ala.crd",
         "cutoff-fshift-vfswitch", -1},
        {"ala2_vac", {"top_all36_prot.rtf"}, {"par_all36m_prot.prm"}, "step1_pdbreader.psf", "step1_pdbreader.crd",
         "charmm-cutoff", -1},
        {"aa20_vac", {"top_all36_prot.rtf"}, {"par_all36m_prot.prm"}, "step1_pdbreader.psf", "step1_pdbreader.crd",
         "charmm-cutoff", -1},
        {"ala3_solv", {"top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"},
         {"par_all36_prot.prm", "from-stream/toppar_water_ions.prm"}, "ala3_solv.psf", "ala3_solv.crd", "pme", 0},
    };
    return r;
}

const tavirtest::Json* findRun(const tavirtest::Json& doc, const std::string& id)
{
    const tavirtest::Json* refs = doc.get("references");
    if (!refs) return nullptr;
    for (const tavirtest::Json& r : refs->items) {
        const tavirtest::Json* i = r.get("id");
        if (i && i->text == id) return &r;
    }
    return nullptr;
}

double num(const tavirtest::Json* o, const char* key) { return o->get(key)->number; }

bool readForces(const std::string& path, int n, std::vector<double>* f)
{
    std::ifstream in(path);
    std::string line;
    f->assign((size_t)(3 * n), 0.0);
    int got = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        int idx;
        double x, y, z;
        if (!(s >> idx >> x >> y >> z) || idx < 1 || idx > n) return false;
        (*f)[(size_t)(3 * (idx - 1))] = x;
        (*f)[(size_t)(3 * (idx - 1) + 1)] = y;
        (*f)[(size_t)(3 * (idx - 1) + 2)] = z;
        got++;
    }
    return got == n;
}

// The force field, structure, cell and settings of run fr, as the
// independent engine had them (fatal test failures when a file fails).
void loadRun(const ForceRun& fr, CdaZuro* ff, CmdPSF* psf, CmdCtrlPara* cp)
{
    const std::string d = tavirtest::sharedDataDir() + "/" + fr.folder + "/";
    tavirtest::Json json;
    ASSERT_TRUE(tavirtest::readJsonFile(d + "reference-energies.json", &json));
    const tavirtest::Json* run = findRun(json, fr.run);
    ASSERT_NE(run, nullptr);
    const tavirtest::Json* set = run->get("setting");
    {
        LogCapture log;
        for (size_t k = 0; k < fr.tops.size(); k++) ASSERT_TRUE(ff->ReadTopsCharmm((d + fr.tops[k]).c_str(), k > 0));
        for (size_t k = 0; k < fr.pars.size(); k++)
            ASSERT_TRUE(ff->ReadRaraCharmmPara((d + fr.pars[k]).c_str(), k > 0));
        ASSERT_TRUE(CmdPSF_Reader(*psf).LoadCharmmPSF((d + fr.psf).c_str(), ff));
        ASSERT_TRUE(CmdPSF_Reader(*psf).LoadCoordinatesCharmmFmt((d + fr.crd).c_str()));
        ASSERT_TRUE(psf->BuildPara(ff)) << log.text();
    }
    const bool pme = set->get("elec")->text == "pme";
    if (pme) {
        const tavirtest::Json* box = set->get("box");
        const double c[6] = {box->items[0].number, box->items[1].number, box->items[2].number, 90, 90, 90};
        ASSERT_TRUE(psf->m_box.Init("orth", c));
        const tavirtest::Json* g = set->get("grid");
        cp->nfftx = (int)g->items[0].number;
        cp->nffty = (int)g->items[1].number;
        cp->nfftz = (int)g->items[2].number;
        cp->kapa = num(set, "alpha_per_angstrom");
        cp->bsorder = (int)num(set, "pme_spline_order");
    }
    cp->itypeele = pme ? 0 : 1;
    cp->nbcutoff = num(set, "cutoff");
    cp->swcutoff = num(set, "switch");
    cp->nblcutoff = cp->nbcutoff + 2.0;
}

// Run fr loaded, with its reference forces and an engine built on it
// (fatal test failures when a step fails).
struct LoadedRun {
    CdaZuro ff;
    CmdPSF psf;
    CmdCtrlPara cp;
    std::vector<double> ref;
    CmdCore core;
    int n = 0;
};

void loadRunAndEngine(const ForceRun& fr, LoadedRun* L)
{
    loadRun(fr, &L->ff, &L->psf, &L->cp);
    if (::testing::Test::HasFatalFailure()) return;
    L->n = L->psf.GetAtomCount();
    const std::string d = tavirtest::sharedDataDir() + "/" + fr.folder + "/";
    ASSERT_TRUE(readForces(d + "forces-" + fr.run + ".txt", L->n, &L->ref));
    LogCapture log;
    ASSERT_TRUE(L->core.InitSystem(&L->psf, &L->ff, L->cp) && L->core.BuildMDSystem(&L->psf, &L->ff, L->cp))
        << log.text();
}

// The force components of the engine's last evaluation farther from the
// reference than the bound of the pair path (analytic: 2e-4 + 1e-6 of the
// component; tables: 5e-4 + 1e-2 of it); the largest difference and the
// largest relative to the component (floor 1) into worst, worstrel.
int offReference(const LoadedRun& L, bool analytic, double* worst = nullptr, double* worstrel = nullptr)
{
    int bad = 0;
    double w = 0.0, wr = 0.0;
    for (int t = 0; t < L.n; t++) {
        const int i = L.core.m_listsO2N[(size_t)t];
        for (int c = 0; c < 3; c++) {
            const double f = -L.core.m_grad[3 * i + c], want = L.ref[(size_t)(3 * t + c)];
            const double diff = std::fabs(f - want);
            w = std::max(w, diff);
            wr = std::max(wr, diff / std::max(1.0, std::fabs(want)));
            if (diff > (analytic ? 2e-4 + 1e-6 * std::fabs(want) : 5e-4 + 1e-2 * std::fabs(want))) bad++;
        }
    }
    if (worst) *worst = w;
    if (worstrel) *worstrel = wr;
    return bad;
}

// A list update and a full evaluation of the engine with settings cp
// (fatal test failures when either fails); the potential energy.
double updateAndEvaluate(CmdCore& core, const CmdCtrlPara& cp)
{
    bool failed = false;
    LogCapture log;
    core.DoHeuristicUpdate(cp, 0, true, true, false, &failed);
    EXPECT_FALSE(failed);
    if (failed) return 0.0;
    const double pot = core.DoEnergy(cp, 0);
    EXPECT_FALSE(core.EnergyFailed()) << log.text();
    return pot;
}

}  // namespace

TEST(ForcesRealData, WholeEvaluationMatchesTheReferenceForces)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    for (const ForceRun& fr : runs()) {
        SCOPED_TRACE(std::string(fr.folder) + " " + fr.run);
        LoadedRun L;
        loadRunAndEngine(fr, &L);
        if (HasFatalFailure()) return;
        CmdCtrlPara& cp = L.cp;
        CmdCore& core = L.core;
        for (int path = 0; path < 2; path++) {
            cp.btablook = path == 1;
            updateAndEvaluate(core, cp);
            if (HasFailure()) return;
            double worst = 0.0, worstrel = 0.0;
            EXPECT_EQ(offReference(L, path == 0, &worst, &worstrel), 0) << "largest difference " << worst;
            std::printf("%s %s %s: largest force difference %.2e kcal/mol/A, %.2e of the component\n", fr.folder,
                        fr.run, path == 0 ? "analytic" : "tables", worst, worstrel);
        }
    }
}

// A step that reads no energy evaluates the forces alone (faster kernels, no
// energy sums, no PME energy, no virial): its forces are those of the full
// evaluation at the same positions to the last bit, on DHFR (PME, the
// default tables with optimisation classes, the plain tables, the analytic
// form; one thread and a team of three) and the unminimised aa20_vac in
// vacuum with cutoff electrostatics (the close contacts of a raw structure).
// The energy table keeps the values of the last full evaluation.
TEST(ForcesRealData, StepsWithoutEnergiesGiveTheSameForces)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    struct System {
        const char* folder;
        const char *top, *par, *psf, *crd;
        double cell;  // cubic edge, A (0: vacuum, cutoff electrostatics)
    } systems[] = {
        {"dhfr_jac_charmm22", "source/top_all22_prot.inp", "source/par_all22_prot.inp", "derived/dhfr_jac_cmap.psf",
         "derived/dhfr_jac_equil.crd", 62.23},
        {"aa20_vac", "top_all36_prot.rtf", "par_all36m_prot.prm", "step1_pdbreader.psf", "step1_pdbreader.crd", 0.0},
    };
    struct OneThreadAgain {
        ~OneThreadAgain() { CompUtility::m_nthrds = 1; }
    } again;
    omp_set_dynamic(0);
    for (const System& s : systems)
        for (int team : {1, 3}) {
            const std::string d = tavirtest::sharedDataDir() + "/" + s.folder + "/";
            CdaZuro ff;
            CmdPSF psf;
            CmdCtrlPara cp;
            {
                LogCapture log;
                ASSERT_TRUE(ff.ReadTopsCharmm((d + s.top).c_str(), false));
                ASSERT_TRUE(ff.ReadRaraCharmmPara((d + s.par).c_str(), false));
                ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF((d + s.psf).c_str(), &ff));
                ASSERT_TRUE(CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt((d + s.crd).c_str()));
                ASSERT_TRUE(psf.BuildPara(&ff)) << log.text();
            }
            if (s.cell > 0) {
                const double c[6] = {s.cell, s.cell, s.cell, 90, 90, 90};
                ASSERT_TRUE(psf.m_box.Init("cubic", c));
                cp.itypeele = 0;
                cp.nfftx = cp.nffty = cp.nfftz = 64;
                cp.bsorder = 6;
                cp.kapa = 0.2603;
            } else {
                cp.itypeele = 1;
            }
            cp.nbcutoff = 12.0;
            cp.swcutoff = 10.0;
            cp.nblcutoff = 14.0;
            CompUtility::m_nthrds = team;
            CmdCore core;
            {
                LogCapture log;
                ASSERT_TRUE(core.InitSystem(&psf, &ff, cp) && core.BuildMDSystem(&psf, &ff, cp)) << log.text();
            }
            const int n = psf.GetAtomCount();
            for (int path : {4, 3, 0}) {
                SCOPED_TRACE(std::string(s.folder) + " team " + std::to_string(team) + " path " + std::to_string(path));
                cp.btablook = path != 0;
                cp.bnbopt = path == 4;
                bool failed = false;
                LogCapture log;
                core.DoHeuristicUpdate(cp, 0, true, true, false, &failed);
                ASSERT_FALSE(failed);
                const double pot = core.DoEnergy(cp, 0);
                ASSERT_FALSE(core.EnergyFailed()) << log.text();
                const std::vector<double> full(core.m_grad, core.m_grad + 3 * n);
                const std::vector<double> table(core.m_ene, core.m_ene + ENE_NSLOTS);
                core.DoEnergy(cp, 0, CmdCore::Eval::Outside, false);
                ASSERT_FALSE(core.EnergyFailed()) << log.text();
                int differ = 0;
                double worst = 0.0;
                for (int k = 0; k < 3 * n; k++)
                    if (core.m_grad[k] != full[(size_t)k]) {
                        differ++;
                        worst = std::max(worst, std::fabs(core.m_grad[k] - full[(size_t)k]));
                    }
                EXPECT_EQ(differ, 0) << "largest difference " << worst << " kcal/mol/A";
                for (int k = 0; k < ENE_NSLOTS; k++) EXPECT_EQ(core.m_ene[k], table[(size_t)k]) << "slot " << k;
                EXPECT_EQ(core.m_ene[ENE_POTENTIAL], pot);
            }
        }
}

// Every kernel form the processor runs (forced as a user would, through
// TAVIR_KERNELS) over the shared systems of the reference forces, on the
// three pair paths (tables with optimisation classes, plain tables,
// analytic): the energy terms and forces of the portable form to rounding
// (the tolerances of the forms' own agreement tests: 1e-12 of each term,
// floor 1 kcal/mol; 1e-11 of the largest force component, floor 1
// kcal/mol/A), and the reference forces within the bounds of the test
// above.  A form the processor lacks is skipped with a message.
TEST(KernelForms, EveryFormGivesThePortableEnergiesAndForces)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const char* env = std::getenv("TAVIR_KERNELS");
    const std::string env0 = env ? env : "";
    const int form0 = nbk_form();
    for (int form = NBK_PORTABLE; form < NBK_NFORMS; form++) {
        char why[240];
        setenv("TAVIR_KERNELS", nbk_form_name(form), 1);
        if (!nbk_choose_form_from_environment(why, (int)sizeof why))
            std::printf("kernel form %s skipped: %s\n", nbk_form_name(form), why);
    }
    struct Result {
        std::vector<double> ene, grad;
    };
    for (const ForceRun& fr : runs()) {
        LoadedRun L;
        loadRunAndEngine(fr, &L);
        if (HasFatalFailure()) break;
        CmdCtrlPara& cp = L.cp;
        CmdCore& core = L.core;
        const int n = L.n;
        for (int path : {4, 3, 0}) {
            cp.btablook = path != 0;
            cp.bnbopt = path == 4;
            Result portable;
            for (int form = NBK_PORTABLE; form < NBK_NFORMS; form++) {
                SCOPED_TRACE(std::string(fr.folder) + " path " + std::to_string(path) + " form " +
                             nbk_form_name(form));
                char why[240];
                setenv("TAVIR_KERNELS", nbk_form_name(form), 1);
                if (!nbk_choose_form_from_environment(why, (int)sizeof why)) continue;
                updateAndEvaluate(core, cp);
                if (HasFailure()) return;
                Result r{std::vector<double>(core.m_ene, core.m_ene + ENE_NAMED),
                         std::vector<double>(core.m_grad, core.m_grad + 3 * n)};
                EXPECT_EQ(offReference(L, path == 0), 0);  // the reference forces
                if (form == NBK_PORTABLE) {
                    portable = r;
                    continue;
                }
                ASSERT_EQ(portable.grad.size(), r.grad.size());
                for (int k = ENE_BOND; k <= ENE_POTENTIAL; k++)
                    EXPECT_NEAR(r.ene[(size_t)k], portable.ene[(size_t)k],
                                1e-12 * std::max(1.0, std::fabs(portable.ene[(size_t)k])))
                        << "energy slot " << k;
                double gmax = 0.0, worst = 0.0;
                for (double g : portable.grad) gmax = std::max(gmax, std::fabs(g));
                for (size_t k = 0; k < r.grad.size(); k++)
                    worst = std::max(worst, std::fabs(r.grad[k] - portable.grad[k]));
                EXPECT_LE(worst, 1e-11 * std::max(1.0, gmax));
                std::printf("%s path %d %s: largest force difference to the portable form %.2e kcal/mol/A (largest "
                            "force %.3g)\n",
                            fr.folder, path, nbk_form_name(form), worst, gmax);
            }
        }
    }
    if (env)
        setenv("TAVIR_KERNELS", env0.c_str(), 1);
    else
        unsetenv("TAVIR_KERNELS");
    nbk_set_form(form0);
}
