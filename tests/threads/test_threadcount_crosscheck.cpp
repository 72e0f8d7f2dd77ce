// The threaded engine against itself on one thread, on real systems of the
// shared data: for team sizes 2, 3, 4 and 8 one whole evaluation (bonded
// terms, Ewald exclusions, 1-4 and listed pairs, PME) gives every energy
// slot and every gradient component of the team of one to 1e-10 relative
// (floor 1: |a - b| <= 1e-10 max(|a|, 1)); sums are only regrouped by the
// threads.  The same runs check that the threads' pair lists and image atoms
// together are exactly those of one thread, and that fixed atoms end with a
// zero gradient.  The spread PME grid is compared bit for bit.  Skipped
// without ../shared.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/testutil.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "numeric/mdcrystalunit.h"
#include "threads/omputility.h"
#include "threads/team.h"

using tavirtest::LogCapture;

namespace {

const int kTeams[] = {1, 2, 3, 4, 8};
const double kRel = 1e-10;

bool agree(double a, double b) { return std::fabs(a - b) <= kRel * std::max(1.0, std::fabs(a)); }

struct System {
    const char* folder;
    std::vector<const char*> tops, pars;
    const char* psf;
    const char* crd;
    double cell[3];  // orthorhombic edges (A); 0: vacuum
    int grid, order;
    double kappa;
    bool tables;
    bool lists;  // compare the pair lists pair by pair (millions for DHFR: counts only)
};

const std::vector<System>& systems()
{
    static const std::vector<System> s = {
        {"ala3_solv", {"top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"},
         {"par_all36_prot.prm", "from-stream/toppar_water_ions.prm"}, "ala3_solv.psf", "ala3_solv.crd",
         {32.71195, 32.99596, 33.00715}, 36, 5, 0.34, true, true},
        {"adk", {"top_all27_prot_na.rtf"}, {"par_all27_prot_na.prm"}, "adk.psf", "adk_open.crd", {0, 0, 0}, 0, 0, 0,
         false, true},
        {"dhfr_jac_charmm22", {"source/top_all22_prot.inp"}, {"source/par_all22_prot.inp"},
         "derived/dhfr_jac_cmap.psf", "derived/dhfr_jac_equil.crd", {62.23, 62.23, 62.23}, 64, 6, 0.2603, true, false},
    };
    return s;
}

struct Result {
    long npairs = 0, nimgpairs = 0;
    std::vector<double> ene;   // slots 0..29
    std::vector<double> grad;  // topology order
    std::vector<std::pair<int, int>> pairs, imgpairs;  // topology indices
    std::vector<std::pair<int, int>> images;           // (topology atom, translation)
};

bool loadSystem(const System& s, CdaZuro* ff, CmdPSF* psf, CmdCtrlPara* cp)
{
    const std::string d = tavirtest::sharedDataDir() + "/" + s.folder + "/";
    for (size_t k = 0; k < s.tops.size(); k++)
        if (!ff->ReadTopsCharmm((d + s.tops[k]).c_str(), k > 0)) return false;
    for (size_t k = 0; k < s.pars.size(); k++)
        if (!ff->ReadRaraCharmmPara((d + s.pars[k]).c_str(), k > 0)) return false;
    if (!CmdPSF_Reader(*psf).LoadCharmmPSF((d + s.psf).c_str(), ff) ||
        !CmdPSF_Reader(*psf).LoadCoordinatesCharmmFmt((d + s.crd).c_str()) || !psf->BuildPara(ff))
        return false;
    cp->nbcutoff = 12.0;
    cp->swcutoff = 10.0;
    cp->nblcutoff = 14.0;
    cp->btablook = s.tables;
    if (s.cell[0] > 0) {
        const double c[6] = {s.cell[0], s.cell[1], s.cell[2], 90, 90, 90};
        if (!psf->m_box.Init("orth", c)) return false;
        cp->itypeele = 0;
        cp->nfftx = cp->nffty = cp->nfftz = s.grid;
        cp->bsorder = s.order;
        cp->kapa = s.kappa;
    } else {
        cp->itypeele = 1;
    }
    // every 50th atom fixed: the fixed-atom paths of the kernels run too
    for (int j = 0; j < psf->GetAtomCount(); j += 50) psf->m_atoms[(size_t)j].m_imove = 1;
    return true;
}

// One evaluation on a team of t threads, on an engine built for that team
// from the loaded system.
bool evaluate(CmdPSF& psf, const CdaZuro& ff, const CmdCtrlPara& cp, bool lists, int t, Result* r,
              std::string* why)
{
    Team team(t);
    CmdCore core;
    LogCapture log;
    if (!core.InitSystem(&psf, &ff, cp) || !core.BuildMDSystem(&psf, &ff, cp) || !core.UpdateAtomFixed(&psf)) {
        *why = log.text();
        return false;
    }
    bool failed = false;
    core.DoHeuristicUpdate(cp, 0, true, true, false, &failed);
    core.DoEnergy(cp, 0);
    if (failed || core.EnergyFailed()) {
        *why = log.text();
        return false;
    }
    const int n = core.GetAtomCount();
    r->ene.assign(core.m_ene, core.m_ene + 30);
    r->grad.resize(3 * (size_t)n);
    for (int j = 0; j < n; j++)
        for (int c = 0; c < 3; c++)
            r->grad[3 * (size_t)j + c] = core.m_grad[3 * (size_t)core.m_listsO2N[(size_t)j] + c];
    r->npairs = core.m_nonbondterms.GetPairCount();
    r->nimgpairs = core.m_nonbondterms.GetImgPairCount();
    if (!lists) return true;
    std::vector<std::pair<int, int>> p, ip;
    core.m_nonbondterms.GetListedPairs(1e30, &p, &ip);
    const int* n2o = core.m_listsN2O.data();
    for (const auto& q : p) r->pairs.emplace_back(std::min(n2o[q.first], n2o[q.second]), std::max(n2o[q.first], n2o[q.second]));
    std::sort(r->pairs.begin(), r->pairs.end());
    const tmdcore_imgatom_* img = core.m_imageatoms.GetImgAtoms();
    for (int k = 0; k < core.m_imageatoms.GetImgAtomCount(); k++) r->images.emplace_back(n2o[img[k].atom], img[k].image);
    for (const auto& q : ip) r->imgpairs.emplace_back(q.first, n2o[q.second]);
    std::sort(r->imgpairs.begin(), r->imgpairs.end());
    return true;
}

}  // namespace

TEST(ThreadCounts, EveryTeamSizeGivesTheEnergiesGradientsAndListsOfOneThread)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    for (const System& s : systems()) {
        SCOPED_TRACE(s.folder);
        CdaZuro ff;
        CmdPSF psf;
        CmdCtrlPara cp;
        {
            LogCapture log;
            ASSERT_TRUE(loadSystem(s, &ff, &psf, &cp)) << log.text();
        }
        Result one;
        std::string why;
        ASSERT_TRUE(evaluate(psf, ff, cp, s.lists, 1, &one, &why)) << why;
        ASSERT_GT(one.npairs, 0);
        ASSERT_TRUE(!s.lists || !one.pairs.empty());
        // each pair listed once
        EXPECT_TRUE(std::adjacent_find(one.pairs.begin(), one.pairs.end()) == one.pairs.end());
        for (size_t j = 0; j < one.grad.size() / 3; j += 50)
            EXPECT_EQ(std::fabs(one.grad[3 * j]) + std::fabs(one.grad[3 * j + 1]) + std::fabs(one.grad[3 * j + 2]), 0.0)
                << "fixed atom " << j + 1;
        for (int t : kTeams) {
            if (t == 1) continue;
            SCOPED_TRACE("team of " + std::to_string(t));
            Result r;
            ASSERT_TRUE(evaluate(psf, ff, cp, s.lists, t, &r, &why)) << why;
            for (int k = 0; k < 30; k++)
                EXPECT_PRED2(agree, one.ene[(size_t)k], r.ene[(size_t)k])
                    << CmdCore::getEneTermName(k).c_str() << " differs by " << r.ene[(size_t)k] - one.ene[(size_t)k];
            int bad = 0;
            double worst = 0.0;
            for (size_t k = 0; k < one.grad.size(); k++) {
                worst = std::max(worst, std::fabs(one.grad[k] - r.grad[k]));
                if (!agree(one.grad[k], r.grad[k])) bad++;
            }
            EXPECT_EQ(bad, 0) << "largest gradient difference " << worst;
            EXPECT_EQ(r.npairs, one.npairs);
            EXPECT_EQ(r.nimgpairs, one.nimgpairs);
            EXPECT_EQ(r.pairs, one.pairs);
            EXPECT_EQ(r.images, one.images);
            EXPECT_EQ(r.imgpairs, one.imgpairs);
        }
    }
}

// The spread grid of ala3_solv's charges, and of a grid with fewer x planes
// than threads, is the same bit for bit for every team.
TEST(ThreadCounts, SpreadGridIsBitwiseTheSameForEveryTeam)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    CdaZuro ff;
    CmdPSF psf;
    CmdCtrlPara cp;
    {
        LogCapture log;
        ASSERT_TRUE(loadSystem(systems()[0], &ff, &psf, &cp)) << log.text();
    }
    const int n = psf.GetAtomCount();
    std::vector<double> x(3 * (size_t)n), q((size_t)n);
    for (int j = 0; j < n; j++) {
        x[3 * (size_t)j] = psf.m_atoms[(size_t)j].m_crd.x;
        x[3 * (size_t)j + 1] = psf.m_atoms[(size_t)j].m_crd.y;
        x[3 * (size_t)j + 2] = psf.m_atoms[(size_t)j].m_crd.z;
        q[(size_t)j] = psf.m_atoms[(size_t)j].m_charge;
    }
    for (int grid : {36, 5}) {
        SCOPED_TRACE("grid " + std::to_string(grid));
        std::vector<double> ref;
        for (int t : kTeams) {
            Team team(t);
            CmdCore_PME pme;
            LogCapture log;
            ASSERT_TRUE(pme.Setup(grid, grid + 1, grid + 2, 0.34, 4, n, true)) << log.text();
            std::vector<double> grad(3 * (size_t)n, 0.0);
            ASSERT_TRUE(pme.do_pme_arrays(x.data(), q.data(), n, psf.m_box, 0.0, 1.0, grad.data(), nullptr, 0, n))
                << log.text();
            pme.Spread_charges_to_grids2(q.data(), 0, n);
            const std::vector<double> g(pme.GetGrid(), pme.GetGrid() + pme.GetGridLength());
            if (t == 1) {
                ref = g;
                continue;
            }
            EXPECT_TRUE(g == ref) << "team of " << t;
        }
    }
}
