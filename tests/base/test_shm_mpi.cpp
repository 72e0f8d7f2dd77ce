// Per-host shared memory of the message-passing layer.  Runs in the same
// executable as the other message-passing tests (their main starts MPI): as
// one process under ctest and on 4 ranks of one host (base_mpi_np4).  Sums
// and broadcasts through the segment are compared with the plain MPI path;
// the values are multiples of 1/4 so every order of addition gives the same
// bits.  Two hosts are imitated on one machine by rewriting the host tables
// (every rank rewrites them alike), which gives one segment per "host".
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/mpiutility_internal.h"
#include "common/testutil.h"

namespace {

int Rank() { return CmpiUtility::GetNodeID(); }
int Size() { return CmpiUtility::GetNumNodes(); }


// Results of one round of sums and broadcasts, and every rank's buffers
// after it (to see that non-root buffers are left alone).
struct tround_ {
    std::vector<double> d, dall, bd, bdlast;
    std::vector<int> i, iall, bi;
    std::vector<long> l;
    std::vector<double> dlast;   // sum of doubles to the last rank
};

const int kCount = 5;

std::vector<double> MyDoubles() {
    std::vector<double> v(kCount);
    for (int k = 0; k < kCount; ++k) v[(size_t)k] = 0.25 * Rank() + k - 1.5;
    return v;
}
std::vector<int> MyInts() {
    std::vector<int> v(kCount);
    for (int k = 0; k < kCount; ++k) v[(size_t)k] = 7 * Rank() - k;
    return v;
}
std::vector<long> MyLongs() {
    std::vector<long> v(kCount);
    for (int k = 0; k < kCount; ++k) v[(size_t)k] = (3L << 40) * (Rank() + 1) + k;
    return v;
}

tround_ Round()
{
    tround_ t;
    const int last = Size() - 1;
    t.d = MyDoubles();
    CmpiUtility::MpiSummation(t.d.data(), kCount, 0);
    t.dlast = MyDoubles();
    CmpiUtility::MpiSummation(t.dlast.data(), kCount, last);
    t.i = MyInts();
    CmpiUtility::MpiSummation(t.i.data(), kCount, 0);
    t.l = MyLongs();
    CmpiUtility::MpiSummation(t.l.data(), kCount, 0);
    t.dall = MyDoubles();
    CmpiUtility::MpiAllSummation(t.dall.data(), kCount);
    t.iall = MyInts();
    CmpiUtility::MpiAllSummation(t.iall.data(), kCount);
    t.bd = MyDoubles();
    CmpiUtility::MpiBcast(t.bd.data(), kCount, 0);
    t.bdlast = MyDoubles();
    CmpiUtility::MpiBcast(t.bdlast.data(), kCount, last);
    t.bi = MyInts();
    CmpiUtility::MpiBcast(t.bi.data(), kCount, 0);
    return t;
}

void ExpectSameRound(const tround_& a, const tround_& b)
{
    EXPECT_EQ(a.d, b.d);
    EXPECT_EQ(a.dlast, b.dlast);
    EXPECT_EQ(a.i, b.i);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.dall, b.dall);
    EXPECT_EQ(a.iall, b.iall);
    EXPECT_EQ(a.bd, b.bd);
    EXPECT_EQ(a.bdlast, b.bdlast);
    EXPECT_EQ(a.bi, b.bi);
}

// The round through the segment against what the values must give.
void ExpectRoundValues(const tround_& t)
{
    const int N = Size(), r = Rank();
    for (int k = 0; k < kCount; ++k) {
        const double dsum = 0.25 * N * (N - 1) / 2 + N * (k - 1.5);
        const size_t K = (size_t)k;
        EXPECT_EQ(t.d[K], r == 0 ? dsum : MyDoubles()[K]);
        EXPECT_EQ(t.dlast[K], r == N - 1 ? dsum : MyDoubles()[K]);
        EXPECT_EQ(t.i[K], r == 0 ? 7 * N * (N - 1) / 2 - N * k : MyInts()[K]);
        EXPECT_EQ(t.l[K], r == 0 ? (3L << 40) * N * (N + 1) / 2 + (long)N * k : MyLongs()[K]);
        EXPECT_EQ(t.dall[K], dsum);
        EXPECT_EQ(t.iall[K], 7 * N * (N - 1) / 2 - N * k);
        EXPECT_EQ(t.bd[K], k - 1.5);
        EXPECT_EQ(t.bdlast[K], 0.25 * (N - 1) + k - 1.5);
        EXPECT_EQ(t.bi[K], -k);
    }
}

// Keeps the host tables, the failure switch and the segment of a test to itself.
class SharedMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int N = Size();
        m_sub.assign(CmpiUtility::m_isubnode, CmpiUtility::m_isubnode + N);
        m_mot.assign(CmpiUtility::m_imotnode, CmpiUtility::m_imotnode + N);
        m_nsub = CmpiUtility::m_nsubnodes;
    }
    void TearDown() override
    {
        CmpiUtility::ReleaseShareMem();
        tavirmpi::g_shm_failnode = -1;
        for (size_t j = 0; j < m_sub.size(); ++j) {
            CmpiUtility::m_isubnode[j] = m_sub[j];
            CmpiUtility::m_imotnode[j] = m_mot[j];
        }
        CmpiUtility::m_nsubnodes = m_nsub;
    }
    // Host groups of the given sizes over ranks 0..N-1 (sizes add up to N).
    static void ImitateHosts(const std::vector<int>& sizes)
    {
        int j = 0;
        for (int g : sizes) {
            for (int s = 0; s < g; ++s, ++j) {
                CmpiUtility::m_isubnode[j] = s;
                CmpiUtility::m_imotnode[j] = j - s;
                if (j == Rank()) CmpiUtility::m_nsubnodes = g;
            }
        }
    }
    static bool HostMaster() { return CmpiUtility::m_isubnode[Rank()] == 0; }

    std::vector<int> m_sub, m_mot;
    int m_nsub = 1;
};

}  // namespace

// Ranks as they are placed (one host under mpirun on one machine).
TEST_F(SharedMemory, SameResultsAsMessagePassing)
{
    ASSERT_EQ(CmpiUtility::m_pshm, nullptr);
    const tround_ plain = Round();
    ExpectRoundValues(plain);

    ASSERT_TRUE(CmpiUtility::CreateShareMem(6 * kCount * Size()));
    ASSERT_NE(CmpiUtility::m_pshm, nullptr);
    EXPECT_EQ((uintptr_t)CmpiUtility::m_pshm % 8, 0u);
    EXPECT_GE((char*)CmpiUtility::m_pshm - (char*)CmpiUtility::m_pshmii, 4 * (CmpiUtility::m_nsubnodes + 1));
    const tround_ shm = Round();
    ExpectSameRound(plain, shm);
    ExpectRoundValues(shm);
    EXPECT_EQ(CmpiUtility::m_shm_size, 6 * kCount * Size());   // large enough: no growth
}

TEST_F(SharedMemory, TwoHosts)
{
    const int N = Size();
    if (N < 2) GTEST_SKIP() << "needs at least 2 ranks";
    ImitateHosts({N / 2, N - N / 2});
    const tround_ plain = Round();
    ASSERT_TRUE(CmpiUtility::CreateShareMem(64));
    const int far = N / 2;   // master of the host without rank 0
    const double sent = CmpiUtility::m_tsizeSumm;
    std::vector<double> d = MyDoubles();
    CmpiUtility::MpiSummation(d.data(), kCount, 0);
    // only the far master sends, one partial sum of its host
    EXPECT_EQ(CmpiUtility::m_tsizeSumm - sent, Rank() == far ? 8.0 * kCount : 0.0);
    ExpectSameRound(plain, Round());
}

// A host of N-1 ranks and a host of one: the larger group decides the growth
// on both hosts, so every rank grows the segment inside the same sum.
TEST_F(SharedMemory, GrowthIsAgreedAcrossUnevenHosts)
{
    const int N = Size();
    if (N >= 2) ImitateHosts({N - 1, 1});
    ASSERT_TRUE(CmpiUtility::CreateShareMem(2));
    const int G = N >= 2 ? N - 1 : 1;
    const int c = 40;
    std::vector<double> v((size_t)c), mine((size_t)c);
    for (int k = 0; k < c; ++k) v[(size_t)k] = mine[(size_t)k] = Rank() + 0.5 * k;
    tavirtest::LogCapture log(false);
    CmpiUtility::MpiSummation(v.data(), c, 0);
    EXPECT_EQ(CmpiUtility::m_shm_size, c * G);
    if (Rank() == 0) {
        EXPECT_NE(log.Text().find("Creating "), std::string::npos);
        for (int k = 0; k < c; ++k) EXPECT_EQ(v[(size_t)k], N * (N - 1) / 2.0 + N * 0.5 * k);
    } else {
        EXPECT_EQ(v, mine);
    }
    // a smaller sum reuses the segment and the scratch buffer
    const int id = CmpiUtility::m_shm_id, allocs = CmpiUtility::m_iAllocMem;
    CmpiUtility::MpiSummation(v.data(), c / 2, 0);
    EXPECT_EQ(CmpiUtility::m_shm_id, id);
    EXPECT_EQ(CmpiUtility::m_iAllocMem, allocs);
    // a broadcast longer than the data area grows it too
    std::vector<double> b((size_t)(c * G + 3), Rank() == 0 ? 2.5 : -1.0);
    CmpiUtility::MpiBcast(b.data(), (int)b.size(), 0);
    EXPECT_EQ(CmpiUtility::m_shm_size, (int)b.size());
    EXPECT_EQ(b, std::vector<double>(b.size(), 2.5));
}

TEST_F(SharedMemory, RequestNotAboveCapacityChangesNothing)
{
    ASSERT_TRUE(CmpiUtility::CreateShareMem(100));
    const int id = CmpiUtility::m_shm_id;
    void* p = CmpiUtility::m_pshm;
    tavirtest::LogCapture log(false);
    // ranks may ask for different sizes: the largest counts everywhere
    EXPECT_TRUE(CmpiUtility::CreateShareMem(Rank() == 0 ? 100 : 50));
    EXPECT_EQ(CmpiUtility::m_shm_id, id);
    EXPECT_EQ(CmpiUtility::m_pshm, p);
    EXPECT_EQ(CmpiUtility::m_shm_size, 100);
    if (Rank() == 0) EXPECT_EQ(log.Text(), "Creating 0.78125 kB share memory segment...\n");
    EXPECT_TRUE(CmpiUtility::CreateShareMem(Rank() == Size() - 1 ? 200 : 10));
    EXPECT_EQ(CmpiUtility::m_shm_size, 200);
}

// The segment is private to the user and already marked for removal while
// the ranks use it, so it cannot outlive them.
TEST_F(SharedMemory, SegmentIsPrivateAndMarkedForRemoval)
{
    ASSERT_TRUE(CmpiUtility::CreateShareMem(128));
    const int id = CmpiUtility::m_shm_id;
    EXPECT_GE(id, 0);
    CmpiUtility::MpiBarrier();
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_NE(ds.shm_perm.mode & SHM_DEST, 0u);
    EXPECT_EQ((int)ds.shm_nattch, CmpiUtility::m_nsubnodes);
    EXPECT_GE(ds.shm_segsz, 8u * 128 + 4u * (CmpiUtility::m_nsubnodes + 1));
    CmpiUtility::MpiBarrier();   // every rank has looked before anyone detaches
    CmpiUtility::ReleaseShareMem();
    EXPECT_EQ(CmpiUtility::m_pshm, nullptr);
    EXPECT_EQ(CmpiUtility::m_shm_id, -1);
    // gone once every rank has detached
    EXPECT_NE(shmctl(id, IPC_STAT, &ds), 0);
}

// A rank that cannot create or attach its host's segment makes every rank
// fall back to plain message passing.
TEST_F(SharedMemory, FailureFallsBackOnEveryRank)
{
    const int N = Size();
    if (N >= 2) ImitateHosts({N / 2, N - N / 2});
    const tround_ plain = Round();
    // a subrank that cannot attach, the master of the second host, rank 0
    for (int fail : {N - 1, N / 2, 0}) {
        tavirmpi::g_shm_failnode = fail;
        testing::internal::CaptureStderr();
        const bool made = CmpiUtility::CreateShareMem(64);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(made) << "failing rank " << fail;
        EXPECT_EQ(CmpiUtility::m_pshm, nullptr);
        EXPECT_EQ(CmpiUtility::m_shm_size, 0);
        if (Rank() == fail) EXPECT_NE(err.find("failed for the share memory segment"), std::string::npos) << err;
        if (Rank() == 0) EXPECT_NE(err.find("** share memory segment of 0.5 kB is not available"), std::string::npos);
        ExpectSameRound(plain, Round());
    }
    // a segment that cannot grow inside a sum: the sum goes by messages
    tavirmpi::g_shm_failnode = -1;
    ASSERT_TRUE(CmpiUtility::CreateShareMem(1));
    tavirmpi::g_shm_failnode = N - 1;
    testing::internal::CaptureStderr();
    std::vector<double> d = MyDoubles();
    CmpiUtility::MpiSummation(d.data(), kCount, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d, plain.d);
    EXPECT_EQ(CmpiUtility::m_pshm, nullptr);
}

TEST_F(SharedMemory, StatisticsOfTheSegmentPaths)
{
    ASSERT_TRUE(CmpiUtility::CreateShareMem(64));
    const double bar = CmpiUtility::m_icBarrier, sum = CmpiUtility::m_icSumm;
    const double bc = CmpiUtility::m_icBcast, as = CmpiUtility::m_icASum;
    double v[2] = {1, 2};
    CmpiUtility::MpiSummation(v, 2, 0);
    EXPECT_EQ(CmpiUtility::m_icSumm - sum, 1);
    EXPECT_EQ(CmpiUtility::m_icBarrier - bar, 2);
    CmpiUtility::MpiAllSummation(v, 2);
    EXPECT_EQ(CmpiUtility::m_icASum - as, 1);
    EXPECT_EQ(CmpiUtility::m_icSumm - sum, 2);
    EXPECT_EQ(CmpiUtility::m_icBcast - bc, 1);
    // releasing is collective (one barrier); without a segment it passes none
    const double bar2 = CmpiUtility::m_icBarrier;
    CmpiUtility::ReleaseShareMem();
    EXPECT_EQ(CmpiUtility::m_icBarrier - bar2, 1);
    CmpiUtility::ReleaseShareMem();
    EXPECT_EQ(CmpiUtility::m_icBarrier - bar2, 1);
}

TEST_F(SharedMemory, FlagWords)
{
    // without a segment nothing waits and nothing is ready
    CmpiUtility::ShmMarkReady();
    EXPECT_FALSE(CmpiUtility::ShmIsReady());
    CmpiUtility::ShmWaitUnlock();
    CmpiUtility::ShmUnlock();

    ASSERT_TRUE(CmpiUtility::CreateShareMem(8));
    const int G = CmpiUtility::m_nsubnodes;
    for (int k = 0; k <= G; ++k) EXPECT_EQ(CmpiUtility::m_pshmii[k], -1);   // released
    CmpiUtility::MpiBarrier();
    CmpiUtility::ShmMarkUsing();
    EXPECT_FALSE(CmpiUtility::ShmIsReady());
    CmpiUtility::MpiBarrier();
    CmpiUtility::ShmMarkReady();
    EXPECT_TRUE(CmpiUtility::ShmIsReady());
    if (HostMaster()) {
        for (int s = 0; s < G; ++s) CmpiUtility::ShmWaitingUntilReadyI(s);
        CmpiUtility::ShmMarkMainUsing();
        EXPECT_FALSE(CmpiUtility::ShmIsMainReady());
        CmpiUtility::ShmMarkMainReady();
        CmpiUtility::ShmWaitingMainReady();
        CmpiUtility::ShmUnlock();
    } else {
        CmpiUtility::ShmUnlock();   // returns at once on a subrank
        CmpiUtility::ShmWaitUnlock();
    }
    CmpiUtility::MpiBarrier();
    for (int k = 0; k <= G; ++k) EXPECT_EQ(CmpiUtility::m_pshmii[k], -1);
}

// Run on demand by tests/scripts/shm_cleanup.sh: every rank is killed while
// the segment is attached; the script then checks that the segment is gone.
TEST_F(SharedMemory, DISABLED_KilledWhileAttached)
{
    const char* idfile = getenv("TAVIR_SHM_ID_FILE");
    if (!idfile) GTEST_SKIP() << "TAVIR_SHM_ID_FILE is not set";
    ASSERT_TRUE(CmpiUtility::CreateShareMem(4096));
    std::vector<int> ids((size_t)Size(), -1);
    CmpiUtility::MpiGather(&CmpiUtility::m_shm_id, 1, ids.data(), 0);
    if (Rank() == 0) {
        // no early return here: the other ranks wait at the barrier below
        FILE* fp = fopen(idfile, "w");
        EXPECT_NE(fp, nullptr);
        if (fp) {
            for (int j = 0; j < Size(); ++j)
                if (CmpiUtility::m_isubnode[j] == 0) fprintf(fp, "%d\n", ids[(size_t)j]);
            EXPECT_EQ(fclose(fp), 0);
        }
    }
    CmpiUtility::MpiBarrier();
    raise(SIGKILL);
}
