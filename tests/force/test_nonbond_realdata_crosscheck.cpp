// The nonbonded terms of real CHARMM systems against an independent engine:
// ../shared/data/<system>/reference-energies.json gives, for the runs with
// "elec": "fshift" and "vdw": "vfswitch" (cutoff 12 A, switching from 10 A,
// no periodicity), the van der Waals energy with its 1-4 part and the
// electrostatic energy with its 1-4 part (OpenMM's Reference platform in
// double precision, Coulomb constant 332.0716).  Our pair, 1-4 and
// exclusion tables come from our own readers and parameter assignment.
//
// The analytic kernels compute the same formulas: 1e-6 relative (measured:
// below 3e-14).  The tabulated kernels add the interpolation error of their
// tables in r^2 (100 points per A, spacing 0.12 A^2 at 12 A), which grows
// at short distances: measured relative to the reference, electrostatics
// below 2e-7, van der Waals 2e-7 to 4e-6, and 1.5e-4 for the unminimised
// aa20_vac with its close contacts; the bounds are 1e-6 and 2e-4 (the
// figures are printed).
//
// Also the exclusion and 1-4 counts against the reference's own counts of
// the bond graph (pairs_12, pairs_13, pairs_14).  Skipped without ../shared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/testutil.h"
#include "force/mdnonbond.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"

using tavirtest::LogCapture;
using tavirtest::NearRel;

namespace {

struct RealSystem {
    const char* folder;
    const char* run;                  // reference run id (empty: counts only)
    std::vector<const char*> tops;    // files with the MASS lines, in order
    std::vector<const char*> extra;   // types no file declares
    std::vector<const char*> pars;
    const char* psf;
    const char* crd;                  // CHARMM coordinates (empty: none needed)
};

const std::vector<RealSystem>& systems()
{
    static const std::vector<RealSystem> s = {
        {"ala_ala_ala", "cutoff-fshift-vfswitch", {"top_all22_prot.inp"}, {}, {"par_all22_prot.inp"},
         "ala_ala_ala.psf", "ala_ala_ala.crd"},
        {"ala2_vac", "charmm-cutoff", {"top_all36_prot.rtf"}, {}, {"par_all36m_prot.prm"}, "step1_pdbreader.psf",
         "step1_pdbreader.crd"},
        {"aa20_vac", "charmm-cutoff", {"top_all36_prot.rtf"}, {}, {"par_all36m_prot.prm"}, "step1_pdbreader.psf",
         "step1_pdbreader.crd"},
        {"chl1", "cutoff-fshift-vfswitch",
         {"par_all36_lipid.prm", "from-stream/toppar_all36_lipid_cholesterol.rtf"}, {"HGA1", "HGA2"},
         {"par_all36_lipid.prm", "par_all36_cgenff.prm", "from-stream/toppar_all36_lipid_cholesterol.prm"},
         "chl1.psf", "chl1.crd"},
        {"adk", "cutoff-fshift-vfswitch-crd", {"top_all27_prot_na.rtf"}, {}, {"par_all27_prot_na.prm"}, "adk.psf",
         "adk_open.crd"},
        {"ala3_solv", "", {"top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"}, {},
         {"par_all36_prot.prm", "from-stream/toppar_water_ions.prm"}, "ala3_solv.psf", ""},
        {"dhfr_jac_charmm22", "", {"source/top_all22_prot.inp"}, {}, {"source/par_all22_prot.inp"},
         "derived/dhfr_jac_cmap.psf", ""},
    };
    return s;
}

bool load(const RealSystem& s, CdaZuro* ff, CmdPSF* psf, std::string* why)
{
    const std::string d = tavirtest::sharedDataDir() + "/" + s.folder + "/";
    LogCapture log;
    for (size_t k = 0; k < s.tops.size(); k++)
        if (!ff->ReadTopsCharmm((d + s.tops[k]).c_str(), k > 0)) return *why = s.tops[k], false;
    for (const char* t : s.extra) {
        CdaZuro_AtomType a;
        a.m_name = t;
        a.m_mass = 1.008;
        a.m_charmmid = CdaZuro_AtomType::DAZURO_NOCHARMMID;
        ff->m_atomtypes.push_back(a);
    }
    for (size_t k = 0; k < s.pars.size(); k++)
        if (!ff->ReadRaraCharmmPara((d + s.pars[k]).c_str(), k > 0)) return *why = s.pars[k], false;
    if (!CmdPSF_Reader(*psf).LoadCharmmPSF((d + s.psf).c_str(), ff)) return *why = log.text(), false;
    if (*s.crd && !CmdPSF_Reader(*psf).LoadCoordinatesCharmmFmt((d + s.crd).c_str())) return *why = s.crd, false;
    if (!psf->BuildPara(ff)) return *why = "parameters: " + log.text(), false;
    return true;
}

const tavirtest::Json* findRun(const tavirtest::Json& json, const std::string& id)
{
    const tavirtest::Json* refs = json.get("references");
    if (!refs) return nullptr;
    for (const tavirtest::Json& r : refs->items) {
        const tavirtest::Json* rid = r.get("id");
        if (rid && rid->text == id) return &r;
    }
    return nullptr;
}

double number(const tavirtest::Json* obj, const char* key)
{
    const tavirtest::Json* v = obj ? obj->get(key) : nullptr;
    return v && v->kind == tavirtest::Json::Number ? v->number : std::nan("");
}

}  // namespace

TEST(NonbondRealData, ExclusionAndOneFourCountsMatchTheBondGraph)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    for (const RealSystem& s : systems()) {
        SCOPED_TRACE(s.folder);
        CdaZuro ff;
        CmdPSF psf;
        std::string why;
        ASSERT_TRUE(load(s, &ff, &psf, &why)) << why;
        tavirtest::Json json;
        ASSERT_TRUE(tavirtest::readJsonFile(tavirtest::sharedDataDir() + "/" + s.folder + "/reference-energies.json",
                                            &json));
        const tavirtest::Json* topo = json.findFirst("topology");
        ASSERT_NE(topo, nullptr);
        std::vector<double> q((size_t)psf.GetAtomCount());
        for (size_t k = 0; k < q.size(); k++) q[k] = psf.m_atoms[k].m_charge;
        CmdCore_NonBondTerms nb;
        LogCapture log;
        ASSERT_TRUE(nb.InitAndBuild(&psf, &ff, q.data(), nullptr, tmdcore_nbpara_()));
        const long p12 = (long)number(topo, "pairs_12"), p13 = (long)number(topo, "pairs_13"),
                   p14 = (long)number(topo, "pairs_14");
        EXPECT_EQ(nb.GetEwexclCount(), p12 + p13);
        EXPECT_EQ(nb.GetNonb14Count(), p14);
        EXPECT_EQ((long)nb.m_bondtabledata.size(), p12 + p13 + p14);
    }
}

TEST(NonbondRealData, CutoffEnergiesAgreeWithTheReference)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    for (const RealSystem& s : systems()) {
        if (!*s.run) continue;
        SCOPED_TRACE(std::string(s.folder) + " " + s.run);
        CdaZuro ff;
        CmdPSF psf;
        std::string why;
        ASSERT_TRUE(load(s, &ff, &psf, &why)) << why;
        tavirtest::Json json;
        ASSERT_TRUE(tavirtest::readJsonFile(tavirtest::sharedDataDir() + "/" + s.folder + "/reference-energies.json",
                                            &json));
        const tavirtest::Json* run = findRun(json, s.run);
        ASSERT_NE(run, nullptr);
        const tavirtest::Json* set = run->get("setting");
        ASSERT_EQ(set->get("elec")->text, "fshift");
        ASSERT_EQ(set->get("vdw")->text, "vfswitch");
        const tavirtest::Json* e = run->get("energies");

        const int n = psf.GetAtomCount();
        std::vector<double> x((size_t)(3 * n)), q((size_t)n), g((size_t)(3 * n)), gi((size_t)(3 * n));
        psf.CopyXYZ2Array(x.data());
        for (int k = 0; k < n; k++) q[(size_t)k] = psf.m_atoms[(size_t)k].m_charge;
        tmdcore_nbpara_ p;
        p.nbcutoff = number(set, "cutoff");
        p.swcutoff = number(set, "switch");
        p.nblcutoff = p.nbcutoff + 2.0;
        p.itypeele = 1;
        p.eps = 1.0;
        p.nb14fact = number(set, "e14fac");
        tmdcore_nbatoms_ at;
        at.natoms = n;
        at.x = x.data();
        at.grad = g.data();
        at.gradimg = gi.data();
        at.charge = q.data();
        at.first = 0;
        at.end = n;
        CmdCore_NonBondTerms nb;
        LogCapture log;
        ASSERT_TRUE(nb.InitAndBuild(&psf, &ff, q.data(), nullptr, p));
        ASSERT_TRUE(nb.BuildNonbondTable2(at, p));
        double el14, lj14;
        ASSERT_TRUE(nb.CalcForce_nbond14s(at, p, &el14, &lj14));
        const double vdw = number(e, "vdw"), vdw14 = number(e, "vdw_14"), elec = number(e, "elec"),
                     elec14 = number(e, "elec_14");
        EXPECT_TRUE(NearRel(vdw14, lj14, 1e-6));
        EXPECT_TRUE(NearRel(elec14, el14, 1e-6));
        for (int mode : {0, 3}) {
            double el, lj;
            ASSERT_TRUE(mode == 0 ? nb.CalcForce_nbonds_all(at, p, &el, &lj, nullptr)
                                  : nb.CalcForce_nbonds_all_T3(at, p, &el, &lj, nullptr));
            SCOPED_TRACE(mode == 0 ? "analytic" : "tables");
            EXPECT_TRUE(NearRel(vdw, lj + lj14, mode == 0 ? 1e-6 : 2e-4));
            EXPECT_TRUE(NearRel(elec, el + el14, 1e-6));
            std::printf("%s %s: VdW %.3e, Ele %.3e relative to the reference\n", s.folder,
                        mode == 0 ? "analytic" : "tables  ", (lj + lj14 - vdw) / vdw, (el + el14 - elec) / elec);
        }
    }
}
