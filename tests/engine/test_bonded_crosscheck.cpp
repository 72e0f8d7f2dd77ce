// Bonded energies of the real CHARMM systems of ../shared/data against the
// independent reference (reference-energies.json: ParmEd + OpenMM in double
// precision): the engine built from the same files, one evaluation, every
// bonded term within 1e-6 of its value, relative without a floor (the same
// formulas on the same numbers agree far closer; small terms such as the
// 4e-6 kcal/mol of Ala2's impropers are held to it too).  CMAP within 1e-3
// kcal/mol: interpolation schemes of CMAP grids may differ between engines.
// The figures are printed for the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"

namespace {

struct RealRun {
    const char* folder;
    std::vector<const char*> tops, pars;  // in reading order
    const char* psf;
    const char* crd;
    const char* run;  // id of the reference run with these inputs
};

const std::vector<RealRun>& runs()
{
    static const std::vector<RealRun> r = {
        {"ala_ala_ala", {"top_all22_prot.inp"}, {"par_all22_prot.inp"}, "ala_ala_ala.psf", "ala_ala_ala.crd", "vacuum"},
        {"ala_ala_ala", {"top_all22_prot.inp"}, {"par_all22_prot.inp"}, "ala_ala_ala.xpsf", "ala_ala_ala.crd",
         "vacuum-xplor-psf"},
        {"ala2_vac", {"top_all36_prot.rtf"}, {"par_all36m_prot.prm"}, "step1_pdbreader.psf", "step1_pdbreader.crd",
         "vacuum"},
        {"aa20_vac", {"top_all36_prot.rtf"}, {"par_all36m_prot.prm"}, "step1_pdbreader.psf", "step1_pdbreader.crd",
         "vacuum"},
        {"adk", {"top_all27_prot_na.rtf"}, {"par_all27_prot_na.prm"}, "adk.psf", "adk_open.crd", "vacuum-crd"},
        {"dhfr_jac_charmm22", {"source/top_all22_prot.inp"}, {"source/par_all22_prot.inp"},
         "derived/dhfr_jac_cmap.psf", "derived/dhfr_jac.crd", "pme-cmap"},
        {"dhfr_jac_charmm22", {"source/top_all22_prot.inp"}, {"source/par_all22_prot.inp"},
         "derived/dhfr_jac_cmap.psf", "derived/dhfr_jac_equil.crd", "pme-cmap-equil"},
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

// Loads the files of a run and evaluates once; false with the log in *why.
bool evaluate(const std::string& dir, const RealRun& r, CmdCore* core, std::string* why)
{
    enginetest::LogCapture log;
    CdaZuro ff;
    CmdPSF psf;
    CmdCtrlPara cp;
    bool ok = true;
    for (size_t k = 0; k < r.tops.size() && ok; k++) ok = ff.ReadTopsCharmm((dir + r.tops[k]).c_str(), k > 0);
    for (size_t k = 0; k < r.pars.size() && ok; k++) ok = ff.ReadRaraCharmmPara((dir + r.pars[k]).c_str(), k > 0);
    ok = ok && CmdPSF_Reader(psf).LoadCharmmPSF((dir + r.psf).c_str(), &ff) &&
         CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt((dir + r.crd).c_str());
    ok = ok && psf.BuildPara(&ff) && core->InitSystem(&psf, &ff, cp) && core->BuildMDSystem(&psf, &ff, cp);
    if (ok) core->DoEnergy(cp, 0);
    if (!ok) *why = log.text();
    return ok;
}

}  // namespace

TEST(BondedRealData, EveryTermAgreesWithTheReference)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const struct {
        const char* key;
        int slot;
        double tol;
        bool absolute;
    } terms[] = {{"bond", ENE_BOND, 1e-6, false},         {"angle", ENE_ANGLE, 1e-6, false},
                 {"urey_bradley", ENE_UREY, 1e-6, false}, {"dihedral", ENE_DIHEDRAL, 1e-6, false},
                 {"improper", ENE_IMPRDIHE, 1e-6, false}, {"cmap", ENE_CMAP, 1e-3, true}};
    for (const RealRun& r : runs()) {
        SCOPED_TRACE(std::string(r.folder) + " " + r.run);
        const std::string dir = tavirtest::sharedDataDir() + "/" + r.folder + "/";
        tavirtest::Json doc;
        std::string err;
        ASSERT_TRUE(tavirtest::readJsonFile(dir + "reference-energies.json", &doc, &err)) << err;
        const tavirtest::Json* run = findRun(doc, r.run);
        ASSERT_NE(run, nullptr);
        const tavirtest::Json* ref = run->get("energies");
        ASSERT_NE(ref, nullptr);
        CmdCore core;
        std::string why;
        ASSERT_TRUE(evaluate(dir, r, &core, &why)) << why.substr(0, 3000);
        std::printf("%-18s %-16s", r.folder, r.run);
        for (const auto& t : terms) {
            const tavirtest::Json* v = ref->get(t.key);
            ASSERT_TRUE(v && v->kind == tavirtest::Json::Number) << t.key;
            const double got = core.m_ene[t.slot], want = v->number;
            EXPECT_NEAR(got, want, t.absolute ? t.tol : t.tol * std::fabs(want)) << t.key;
            const double rel = std::fabs(got - want) / std::fmax(std::fabs(want), 1e-300);
            std::printf("  %s %.1e", t.key, t.absolute ? std::fabs(got - want) : rel);
        }
        std::printf("\n");
    }
}
