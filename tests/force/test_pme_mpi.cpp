// Particle-mesh Ewald in the message-passing build, whose transforms come
// from the FFT library's MPI module with the complex grid stored transposed
// (y slowest).  A process that holds the whole grid gets the same Ewald sum
// and the same derivatives as the threaded build; under
//     mpirun -np 4 test_force_mpi
// every rank evaluates the whole grid by itself.
#include <gtest/gtest.h>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/mpi_testenv.h"
#include "pme_testutil.h"

using namespace pmetest;

namespace {

const ::testing::Environment* const g_mpienv = ::testing::AddGlobalTestEnvironment(new tavirtest::MpiEnvironment);

const double KAPPA = 0.34;

}  // namespace

TEST(PmeMpi, TransposedGridGivesTheEwaldSumAndItsDerivatives)
{
    const double H[9] = {20, 3, 2, 0, 22, 4, 0, 0, 24};
    Charges c = RandomCharges(10, H, false);
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup(64, 72, 70, KAPPA, 8, c.n(), true));
    EXPECT_TRUE(pme.m_btransposed);
    EXPECT_EQ(pme.m_local_nx, 64);
    EXPECT_EQ(pme.m_local_ny, 72);
    const Result r = EvaluateShape(pme, c, H);
    ASSERT_TRUE(r.ok);
    const double direct = DirectEwaldReciprocal(c, H, KAPPA);
    EXPECT_LE(std::fabs(r.ksum - direct), 1e-8 * std::fabs(direct)) << r.ksum << " vs " << direct;
    const double h = 1e-5;
    for (int i : {0, 4, 8, 29}) {
        const double x0 = c.x[i];
        c.x[i] = x0 + h;
        const double ep = EvaluateShape(pme, c, H).ksum;
        c.x[i] = x0 - h;
        const double em = EvaluateShape(pme, c, H).ksum;
        c.x[i] = x0;
        EXPECT_NEAR(r.grad[i], (ep - em) / (2 * h), 1e-6) << "coordinate " << i;
    }
}
