// Interactive script input in a message-passing run: rank 0 reads the answer
// and every rank stores the same value (the sharing the program's start-up
// installs). Runs as a single process under ctest,
// and as a real job with
//     mpirun -np 3 test_script_mpi
// (standard input reaches rank 0 only; every other rank sees an empty input
// here, so a rank that read for itself would store the default instead).
#include <gtest/gtest.h>

#include <string>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/mpi_testenv.h"
#include "interp/mdstartup.h"
#include "script/mdstringvarlist.h"
#include "script/miscmathexpr.h"
#include "scriptvals_testutil.h"

namespace {

// the script variables the tests define and read
CmdStringVarList s_vars;

// message passing around all tests, with the input sharing the program's
// start-up installs
const ::testing::Environment* const g_mpienv =
    ::testing::AddGlobalTestEnvironment(new tavirtest::MpiEnvironment(tavirShareCollectiveInput));

TEST(VarListMpi, EveryRankStoresRankZerosAnswer)
{
    CmiscMathExpr::InitStaticMembers();
    s_vars.Clear();
    const bool reader = CmpiUtility::GetNodeID() == 0;
    ASSERT_TRUE(scriptvalstest::FeedStdin(reader ? "20\n-3\n\n7.5\n" : ""));
    const char* expect[] = {"10", "1", "5", "7.5", "5"};   // the last: input has ended
    int mismatches = 0;
    for (const char* want : expect) {
        EXPECT_TRUE(s_vars.Add("g=gettext(5,1,10)"));
        CmdString got;
        s_vars.GetValue("g", &got);
        if (!(got == want)) mismatches++;
    }
    // every rank's outcome counts, though only rank 0 prints
    CmpiUtility::MpiAllSummation(&mismatches, 1);
    EXPECT_EQ(mismatches, 0);
    s_vars.Clear();
}

}  // namespace
