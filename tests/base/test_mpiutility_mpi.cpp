// Message-passing layer over MPI.  Runs as a plain single process (the MPI
// singleton) under ctest, and as a real job with
//     mpirun -np 4 test_base_mpi
// where every check compares with what the rank count predicts.  Only rank 0
// prints test results.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace {
int Rank() { return CmpiUtility::GetNodeID(); }
int Size() { return CmpiUtility::GetNumNodes(); }
}

TEST(MpiRuntime, RankCountAndGates)
{
    EXPECT_GE(Size(), 1);
    EXPECT_GE(Rank(), 0);
    EXPECT_LT(Rank(), Size());
    EXPECT_EQ(CmpiUtility::IsOutputEnable(), Rank() == 0);
    EXPECT_EQ(CmpiUtility::IsMainNode(), Rank() == 0);
    EXPECT_EQ(CmpiUtility::IsFullFunc(), Rank() == 0);
    EXPECT_EQ(CmpiUtility::IsParallel(), Size() > 1);
    // the host tables are the same on every rank and name one group per run of ranks
    const int master = CmpiUtility::m_imotnode[Rank()];
    EXPECT_EQ(CmpiUtility::m_isubnode[Rank()], Rank() - master);
    EXPECT_GE(CmpiUtility::m_nsubnodes, 1);
    EXPECT_FALSE(CmpiUtility::m_shostname.isEmpty());
}

TEST(MpiRuntime, FailureMessagesNameTheNode)
{
    // in this build any rank may report a file failure, so the line says which
    // (the threaded build's lines carry no node)
    FILE* saved = CsysUtility::m_fplog;
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    CsysUtility::m_fplog = log;
    EXPECT_EQ(CsysUtility::openbinfileforread("/nonexistent/tavir_no_such_file"), nullptr);
    CsysUtility::m_fplog = saved;
    rewind(log);
    char buf[512] = {0};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, log);
    fclose(log);
    const std::string text(buf, n);
    if (CmpiUtility::IsOutputEnable())
        EXPECT_EQ(text, "* Failed to open file \"/nonexistent/tavir_no_such_file\" for read on node " +
                            std::to_string(Rank()) + ": " + std::strerror(ENOENT) + "\n");
    else
        EXPECT_EQ(text, "");
}

TEST(MpiRuntime, SumsAndBroadcast)
{
    const int N = Size(), r = Rank();
    double d[2] = {1.0 + r, 0.5};
    long l[1] = {(1L << 40) + r};
    int i[1] = {r};
    CmpiUtility::MpiSummation(d, 2, 0);
    CmpiUtility::MpiSummation(l, 1, 0);
    CmpiUtility::MpiSummation(i, 1, 0);
    if (r == 0) {
        EXPECT_EQ(d[0], N * (N + 1) / 2.0);
        EXPECT_EQ(d[1], 0.5 * N);
        EXPECT_EQ(l[0], (long)N * (1L << 40) + (long)N * (N - 1) / 2);
        EXPECT_EQ(i[0], N * (N - 1) / 2);
    } else {
        EXPECT_EQ(d[0], 1.0 + r);   // other ranks keep their own values
        EXPECT_EQ(i[0], r);
    }
    double a[1] = {(double)r};
    int ai[1] = {1};
    CmpiUtility::MpiAllSummation(a, 1);
    CmpiUtility::MpiAllSummation(ai, 1);
    EXPECT_EQ(a[0], N * (N - 1) / 2.0);
    EXPECT_EQ(ai[0], N);

    double b[2] = {r == 0 ? 3.25 : -1.0, r == 0 ? 4.5 : -1.0};
    int bi[1] = {r == 0 ? 42 : -1};
    CmpiUtility::MpiBcast(b, 2, 0);
    CmpiUtility::MpiBcast(bi, 1, 0);
    EXPECT_EQ(b[0], 3.25);
    EXPECT_EQ(b[1], 4.5);
    EXPECT_EQ(bi[0], 42);
    EXPECT_TRUE(CmpiUtility::MpiBarrier());
}

TEST(MpiRuntime, GathersAndAllToAll)
{
    const int N = Size(), r = Rank();
    std::vector<int> gi((size_t)N, -1);
    int mine = 10 * r;
    CmpiUtility::MpiGather(&mine, 1, gi.data(), 0);
    if (r == 0) {
        for (int j = 0; j < N; ++j) EXPECT_EQ(gi[(size_t)j], 10 * j);
    }
    std::vector<double> gd((size_t)(2 * N), -1);
    double two[2] = {(double)r, 0.5 * r};
    CmpiUtility::MpiAllGather(two, 2, gd.data());
    for (int j = 0; j < N; ++j) {
        EXPECT_EQ(gd[(size_t)(2 * j)], j);
        EXPECT_EQ(gd[(size_t)(2 * j + 1)], 0.5 * j);
    }

    // rank r sends 100 r + j to rank j
    std::vector<int> send((size_t)N), recv((size_t)N, -1);
    for (int j = 0; j < N; ++j) send[(size_t)j] = 100 * r + j;
    CmpiUtility::MpiAlltoAll(send.data(), recv.data(), 1);
    for (int j = 0; j < N; ++j) EXPECT_EQ(recv[(size_t)j], 100 * j + r);

    // rank r sends j + 1 values to rank j; receives r + 1 from each
    std::vector<int> scount((size_t)N), sdisp((size_t)N), rcount((size_t)N), rdisp((size_t)N);
    std::vector<int> sv, rv((size_t)(N * (r + 1)), -1);
    for (int j = 0; j < N; ++j) {
        scount[(size_t)j] = j + 1;
        sdisp[(size_t)j] = (int)sv.size();
        for (int k = 0; k <= j; ++k) sv.push_back(1000 * r + j);
        rcount[(size_t)j] = r + 1;
        rdisp[(size_t)j] = j * (r + 1);
    }
    CmpiUtility::MpiAlltoAllv(sv.data(), scount.data(), sdisp.data(), rv.data(), rcount.data(), rdisp.data());
    for (int j = 0; j < N; ++j)
        for (int k = 0; k <= r; ++k) EXPECT_EQ(rv[(size_t)(j * (r + 1) + k)], 1000 * j + r);
}

TEST(MpiRuntime, RingOfSends)
{
    const int N = Size(), r = Rank();
    const int next = (r + 1) % N, prev = (r + N - 1) % N;
    double out[3] = {(double)r, r + 0.25, r + 0.5}, in[3] = {-1, -1, -1};
    tmpi_request_ rr, rs;
    EXPECT_EQ(CmpiUtility::MpiIrecv(in, 3, prev, &rr), 0);
    EXPECT_EQ(CmpiUtility::MpiIsend(out, 3, next, &rs), 0);
    EXPECT_EQ(CmpiUtility::MpiWait(&rs), 0);
    EXPECT_EQ(CmpiUtility::MpiWait(&rr), 0);
    EXPECT_EQ(in[0], prev);
    EXPECT_EQ(in[2], prev + 0.5);
}

// Every rank broadcasts / sums its own block of 3-vectors.
TEST(MpiRuntime, BlockSync)
{
    const int N = Size(), r = Rank(), n = 10;
    std::vector<double> p((size_t)(3 * n), -1);
    int s, e;
    CmpiUtility::GetIstartIend(n, &s, &e);
    for (int k = 3 * s; k < 3 * e; ++k) p[(size_t)k] = k;
    CmpiUtility::MpiSync(p.data(), n);
    for (int k = 0; k < 3 * n; ++k) EXPECT_EQ(p[(size_t)k], k);

    std::vector<double> q((size_t)(3 * n), 1.0);
    CmpiUtility::MpiSyncSum(q.data(), n);
    for (int k = 3 * s; k < 3 * e; ++k) EXPECT_EQ(q[(size_t)k], N);   // the owner holds the sum
    (void)r;
}

TEST(MpiRuntime, SummaryIsCollective)
{
    const int N = Size();
    CmpiUtility::m_icIsend = 1;
    CmpiUtility::m_tsizeIsend = 5;
    CmpiUtility::printsummary();
    if (Rank() == 0) {
        EXPECT_EQ(CmpiUtility::m_icIsend, N);
        EXPECT_EQ(CmpiUtility::m_tsizeIsend, 5.0 * N);
    } else {
        EXPECT_EQ(CmpiUtility::m_icIsend, 1);
    }
}

// On ranks other than 0: only the failed checks, marked with the rank, so a
// failure that happens on one rank alone can be found in the job's output.
class RankFailurePrinter : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& r) override
    {
        if (!r.failed()) return;
        fprintf(stderr, "[rank %d] %s:%d: Failure\n%s\n", CmpiUtility::GetNodeID(),
                r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
        fflush(stderr);
    }
};

int main(int argc, char** argv)
{
    CsysUtility::m_mainargv.verbose = -1;   // keep the host lines out of the test listing
    CmpiUtility::MpiInit(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (CmpiUtility::GetNodeID() != 0) {
        ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new RankFailurePrinter);
    }
    int rc = RUN_ALL_TESTS();
    // a failure on any rank fails the job
    CmpiUtility::MpiAllSummation(&rc, 1);
    CmpiUtility::ReleaseBuf();
    CmpiUtility::MpiFinalize();
    return rc != 0 ? 1 : 0;
}
