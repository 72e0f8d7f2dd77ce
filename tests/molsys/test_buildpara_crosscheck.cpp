// Parameter assignment on the real systems of the shared data: the dihedral
// cosine terms and Urey-Bradley terms it finds, compared with the counts the
// independent reference gives for the same files (reference-energies.json,
// "topology" of every run).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"

using molsystest::LogCapture;

namespace {

// The integer value of key in every "topology" object of a reference file
// (one object per run; they are equal for runs of one PSF).
std::vector<long> topologyCounts(const tavirtest::Json& json, const std::string& key)
{
    std::vector<const tavirtest::Json*> tops;
    json.findAll("topology", &tops);
    std::vector<long> v;
    for (const tavirtest::Json* t : tops) {
        const tavirtest::Json* n = t->get(key);
        if (n && n->kind == tavirtest::Json::Number) v.push_back((long)n->number);
    }
    return v;
}

struct RealSystem {
    const char* folder;
    std::vector<const char*> tops;  // in the order of the folder's README
    std::vector<const char*> pars;
    const char* psf;
};

}  // namespace

// The reference assigns, like CHARMM, every cosine term of the exact type
// match of a dihedral (else of its X-b-c-X form) and a Urey-Bradley term to
// every angle whose parameter line has one.
TEST(BuildPara, RealSystemsMatchTheReferenceTermCounts)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir();
    const std::vector<RealSystem> systems = {
        {"ala_ala_ala", {"top_all22_prot.inp"}, {"par_all22_prot.inp"}, "ala_ala_ala.psf"},
        {"aa20_vac", {"top_all36_prot.rtf"}, {"par_all36m_prot.prm"}, "step1_pdbreader.psf"},
        {"ala3_solv",
         {"top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"},
         {"par_all36_prot.prm", "from-stream/toppar_water_ions.prm"},
         "ala3_solv.psf"},
    };
    for (const RealSystem& s : systems) {
        SCOPED_TRACE(s.folder);
        const std::string d = data + "/" + s.folder + "/";
        tavirtest::Json json;
        std::string err;
        ASSERT_TRUE(tavirtest::readJsonFile(d + "reference-energies.json", &json, &err)) << err;
        const std::vector<long> terms = topologyCounts(json, "dihedral_terms");
        const std::vector<long> ub = topologyCounts(json, "urey_bradley");
        ASSERT_FALSE(terms.empty()) << "no topology counts in the reference file";
        ASSERT_EQ(ub.size(), terms.size());

        CdaZuro ff;
        CmdPSF psf;
        {
            LogCapture log;
            for (size_t k = 0; k < s.tops.size(); k++)
                ASSERT_TRUE(ff.ReadTopsCharmm((d + s.tops[k]).c_str(), k > 0)) << s.tops[k] << "\n" << log.text();
            for (size_t k = 0; k < s.pars.size(); k++)
                ASSERT_TRUE(ff.ReadRaraCharmmPara((d + s.pars[k]).c_str(), k > 0)) << s.pars[k] << "\n" << log.text();
            ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF((d + s.psf).c_str(), &ff)) << log.text();
        }
        LogCapture log;
        ASSERT_TRUE(psf.BuildPara(&ff)) << log.text();
        EXPECT_EQ(psf.CheckBadAtoms(&ff), 0);
        EXPECT_EQ(log.text(), "");

        long ndihe = 0, nub = 0;
        for (const CmdPSF_Dihe& t : psf.m_dihes) ndihe += (long)t.m_itypes.size();
        for (const CmdPSF_Angl& t : psf.m_angls)
            if (ff.m_angls[t.m_itype].HasUreyBradley()) nub++;
        for (size_t r = 0; r < terms.size(); r++) {
            EXPECT_EQ(ndihe, terms[r]) << "run " << r;
            EXPECT_EQ(nub, ub[r]) << "run " << r;
        }
        for (const CmdPSF_Impr& t : psf.m_imprs) EXPECT_EQ(t.m_itypes.size(), 1u);
        for (const CmdPSF_Cmap& t : psf.m_cmaps) EXPECT_GE(t.m_itype, 0);
    }
}
