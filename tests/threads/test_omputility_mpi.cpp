// The thread layer of tavir, the message-passing build: a team of one with
// the interface of tavir_mt's, so that code written once for both builds runs
// serially here.  TAVIR_OMP directives expand to nothing (this file is built
// without OpenMP and with -Wall: a stray `#pragma omp` would warn).
#include <gtest/gtest.h>

#include <vector>

#include "threads/omputility.h"

static_assert(!kThreadedBuild, "the message-passing objects are the unthreaded build");

TEST(OmpTeamOfOne, OneThreadOneBlock)
{
    ASSERT_TRUE(CompUtility::OmpInit(0, nullptr));
    EXPECT_EQ(CompUtility::GetNumNodes(), 1);
    EXPECT_EQ(CompUtility::GetNodeID(), 0);
    EXPECT_TRUE(CompUtility::m_bInitiated);
    EXPECT_GE(CompUtility::GetNumCPUs(), 1);
    int v[1] = {7};
    EXPECT_EQ(CompUtility::GetSum(v), 7);
    for (int n : {0, 1, 103}) {
        int is = -1, ie = -1;
        CompUtility::GetIstartIend(n, &is, &ie);
        EXPECT_EQ(is, 0);
        EXPECT_EQ(ie, n);
        CompUtility::GetIstartIendI(n, &is, &ie, 0);
        EXPECT_EQ(is, 0);
        EXPECT_EQ(ie, n);
    }
}

TEST(OmpTeamOfOne, FoldsLeaveTheResultAsItIs)
{
    std::vector<double> a = {1.0, 2.0, 3.0}, b = a, c = a;
    CompUtility::Summation(a.data(), 3, true);
    CompUtility::Summation(a.data(), b.data(), c.data(), 3, true);
    CompUtility::SummationS(a.data(), b.data(), c.data(), 3);
    EXPECT_EQ(a, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(c, (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(OmpTeamOfOne, DirectivesCompileToSerialLoops)
{
    const int n = 1000;
    std::vector<double> x(n);
    double sum = 0.0;
    TAVIR_OMP(parallel for schedule(static) reduction(+ : sum))
    for (int i = 0; i < n; i++) {
        x[i] = i;
        sum += i;
    }
    TAVIR_OMP(parallel)
    {
        int is, ie;
        CompUtility::GetIstartIend(n, &is, &ie);
        for (int i = is; i < ie; i++) x[i] *= 2.0;
    }
    EXPECT_EQ(sum, 0.5 * n * (n - 1));
    EXPECT_EQ(x[n - 1], 2.0 * (n - 1));
    FftwPlanWithTeam();   // nothing to do without threads
}
