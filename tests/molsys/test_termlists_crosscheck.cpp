// The exclusion tables of the real systems of the shared data against the
// bond-graph pair counts an independent tool wrote into their
// reference-energies.json.
#include <gtest/gtest.h>

#include <string>

#include "common/json.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"
#include "topo_testutil.h"

using molsystest::LogCapture;

namespace {

// The first number / string stored under key in document order (-1 / "" when
// there is none): the first run's values.
long firstInt(const tavirtest::Json& json, const std::string& key)
{
    const tavirtest::Json* v = json.findFirst(key);
    return v && v->kind == tavirtest::Json::Number ? (long)v->number : -1;
}

std::string firstString(const tavirtest::Json& json, const std::string& key)
{
    const tavirtest::Json* v = json.findFirst(key);
    return v && v->kind == tavirtest::Json::String ? v->text : std::string();
}

}  // namespace

// The exclusion table holds the 1-2 and 1-3 pairs of the bond graph (and
// with the dihedrals the 1-4 pairs), each once: its size is the sum of the
// pair counts of the reference data.
TEST(TermListsRealData, BondtableHoldsTheBondGraphPairs)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    for (const topotest::RealPsf& r : topotest::realPsfSystems()) {
        SCOPED_TRACE(r.dir);
        tavirtest::Json json;
        std::string err;
        ASSERT_TRUE(tavirtest::readJsonFile(topotest::sharedDataDir() + "/" + r.dir + "/reference-energies.json",
                                            &json, &err))
            << err;
        ASSERT_EQ(firstString(json, "psf"), r.psf);  // the counts are those of this PSF
        const long p12 = firstInt(json, "pairs_12");
        const long p13 = firstInt(json, "pairs_13");
        const long p14 = firstInt(json, "pairs_14");
        ASSERT_GE(p12, 0);

        CdaZuro ff;
        CmdPSF psf;
        {
            LogCapture quiet;
            ASSERT_TRUE(topotest::loadRealPsf(r, &ff, &psf));
        }
        ASSERT_EQ((long)psf.GetBondCount(), firstInt(json, "bonds"));
        psf.BuildBondtable(false);
        EXPECT_EQ(psf.GetBondtableSize(), p12 + p13);
        psf.BuildBondtable(true);
        EXPECT_EQ(psf.GetBondtableSize(), p12 + p13 + p14);
    }
}
