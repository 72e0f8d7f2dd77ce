// Message-passing layer as one process (threaded build): gates, names, the
// block rule, host groups, and the sums, broadcasts and transfers that are
// identities or copies on one process.  Rank and count are set by hand where a
// rule of several processes is checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/testutil.h"

namespace {

// Restores rank, count, replica type and output gate after a test.
class MpiUtility : public ::testing::Test {
protected:
    // gtest calls this before each test body, so the values saved are the ones in force before the
    // test sets a rank or count by hand. They are static members shared by the whole process, and
    // a change left behind would reach the next test.
    void SetUp() override
    {
        m_node = CmpiUtility::m_inode;
        m_nnode = CmpiUtility::m_nnode;
        m_repm = CmpiUtility::m_itypeparallel;
        m_out = CmpiUtility::m_breplicaoutput;
    }
    // Runs even when an ASSERT_ has ended the test body early, so a hand-set count such as the 17
    // ranks of BlockPartition cannot leak. The members are written directly, which puts back
    // exactly what SetUp read.
    void TearDown() override
    {
        CmpiUtility::m_inode = m_node;
        CmpiUtility::m_nnode = m_nnode;
        CmpiUtility::m_itypeparallel = m_repm;
        CmpiUtility::m_breplicaoutput = m_out;
    }
    int m_node = 0, m_nnode = 1, m_repm = 0;
    bool m_out = true;
};

}  // namespace

TEST_F(MpiUtility, SingleProcessGates)
{
    EXPECT_EQ(CmpiUtility::GetNodeID(), 0);
    EXPECT_EQ(CmpiUtility::GetNumNodes(), 1);
    EXPECT_TRUE(CmpiUtility::IsOutputEnable());
    EXPECT_TRUE(CmpiUtility::IsMainNode());
    EXPECT_TRUE(CmpiUtility::IsFullFunc());
    EXPECT_FALSE(CmpiUtility::IsParallel());
    EXPECT_EQ(CmpiUtility::ErrorV(), 1);
    EXPECT_STREQ(CmpiUtility::GetNodeIdString().c_str(), "000000");
    // The rank goes in front of the extension, without the zero padding that GetNodeIdString uses.
    EXPECT_STREQ(CmpiUtility::GetFileName("out.dat").c_str(), "out0.dat");
    EXPECT_EQ(CmpiUtility::GetAveNum(10), 10);
    // Starting from -1, a call that left either output unwritten would fail the checks. One
    // process owns the whole half-open range 0 to 10.
    int s = -1, e = -1;
    CmpiUtility::GetIstartIend(10, &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 10);

    // Null argument pointers are accepted here. The checks after it describe a host group of one:
    // index 0 within the group, and rank 0 as its first rank.
    EXPECT_TRUE(CmpiUtility::MpiInit(nullptr, nullptr));
    EXPECT_EQ(CmpiUtility::m_nsubnodes, 1);
    EXPECT_EQ(CmpiUtility::m_isubnode[0], 0);
    EXPECT_EQ(CmpiUtility::m_imotnode[0], 0);
    EXPECT_FALSE(CmpiUtility::m_shostname.isEmpty());
    // In declaration order the later tests go on using sums, broadcasts and transfers after this
    // call, so finalizing must leave the layer usable.
    EXPECT_TRUE(CmpiUtility::MpiFinalize());
}

// Rank 2 of 4 (set by hand): the gates of an ordinary run and of replica mode.
TEST_F(MpiUtility, GatesOfOtherRanksAndReplicaMode)
{
    CmpiUtility::m_nnode = 4;
    CmpiUtility::m_inode = 2;
    CmpiUtility::SetRepmType(0);
    CmpiUtility::EnableOutput(false);
    EXPECT_TRUE(CmpiUtility::IsParallel());
    EXPECT_FALSE(CmpiUtility::IsFullFunc());
    EXPECT_FALSE(CmpiUtility::IsOutputEnable());
    EXPECT_FALSE(CmpiUtility::IsMainNode());

    // Rank 2 of 4 stays set; the type and the output switch change. IsParallel turns false
    // although the count is still 4, because each replica rank acts as a complete run of its own.
    CmpiUtility::SetRepmType(1);
    CmpiUtility::EnableOutput(true);
    EXPECT_EQ(CmpiUtility::GetRepmType(), 1);
    EXPECT_FALSE(CmpiUtility::IsParallel());
    EXPECT_TRUE(CmpiUtility::IsFullFunc());
    EXPECT_TRUE(CmpiUtility::IsOutputEnable());

    CmpiUtility::m_inode = 3;
    EXPECT_STREQ(CmpiUtility::GetNodeIdString().c_str(), "000003");
    EXPECT_STREQ(CmpiUtility::GetFileName("out.dat").c_str(), "out3.dat");
    // With no extension the rank is simply appended.
    EXPECT_STREQ(CmpiUtility::GetFileName("out").c_str(), "out3");
    // Only the last dot counts: neither the one in the directory name nor the one inside a.b may
    // attract the rank number.
    EXPECT_STREQ(CmpiUtility::GetFileName("run.d/a.b.log").c_str(), "run.d/a.b3.log");
}

TEST_F(MpiUtility, BlockPartition)
{
    const struct {
        int n, nodes;
        // Rank r owns bounds[r] up to but not including bounds[r + 1]. The values fit r * n /
        // nodes rounded to nearest with halves going up: for 10 over 4, the quotients 2.5, 5 and
        // 7.5 give 3, 5 and 8.
        std::vector<int> bounds;   // start of every block, then the end of the last
    } cases[] = {
        {10, 4, {0, 3, 5, 8, 10}},
        {10, 3, {0, 3, 7, 10}},
        {10, 1, {0, 10}},
        {3, 4, {0, 1, 2, 2, 3}},   // more ranks than items: some blocks are empty
        {0, 3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        CmpiUtility::m_nnode = c.nodes;
        for (int r = 0; r < c.nodes; ++r) {
            int s = -1, e = -1;
            // The rank is passed as an argument, so only the count has to be set by hand and
            // m_inode can stay as it is.
            CmpiUtility::GetIstartIendI(c.n, &s, &e, r);
            EXPECT_EQ(s, c.bounds[r]) << c.n << " over " << c.nodes << ", rank " << r;
            EXPECT_EQ(e, c.bounds[r + 1]) << c.n << " over " << c.nodes << ", rank " << r;
        }
    }
    // the blocks always tile 0..n-1 in rank order
    for (int nodes = 1; nodes <= 17; ++nodes) {
        CmpiUtility::m_nnode = nodes;
        // Steps of 7 start at 0, so empty input and fewer items than ranks are covered as well as
        // uneven divisions.
        for (int n = 0; n <= 200; n += 7) {
            int prev = 0;
            for (int r = 0; r < nodes; ++r) {
                int s, e;
                CmpiUtility::GetIstartIendI(n, &s, &e, r);
                // prev holds the end of the preceding rank's block, so a gap or an overlap between
                // neighbours fails here, and the check after the loop catches items lost at the
                // end.
                ASSERT_EQ(s, prev);
                ASSERT_LE(s, e);
                prev = e;
            }
            ASSERT_EQ(prev, n);
        }
    }
    CmpiUtility::m_nnode = 4;
    // 10 / 4 is 2.5 and gives 3, so the fraction is not cut off; 3 is also the largest block in
    // the table above for that case.
    EXPECT_EQ(CmpiUtility::GetAveNum(10), 3);
    EXPECT_EQ(CmpiUtility::GetAveNum(8), 2);
}

TEST_F(MpiUtility, HostGroups)
{
    // The last "a" is deliberately apart from the first two: groups are runs of equal neighbouring
    // names, not all ranks sharing a name.
    const CmdString names[5] = {"a", "a", "b", "b", "a"};
    int sub[5], mot[5], size[5];
    CmpiUtility::MakeHostGroups(names, 5, sub, mot, size);
    // sub is the position within the run, mot the first rank of the run and size its length. Rank
    // 4 therefore opens a new group with 0, 4 and 1 instead of joining ranks 0 and 1.
    EXPECT_EQ(std::vector<int>(sub, sub + 5), (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(std::vector<int>(mot, mot + 5), (std::vector<int>{0, 0, 2, 2, 4}));
    EXPECT_EQ(std::vector<int>(size, size + 5), (std::vector<int>{2, 2, 2, 2, 1}));
    // Both results fit the length plus one, rounded up to a multiple of four: 8 needs 9 and gets
    // 12, while 7 needs exactly 8.
    EXPECT_EQ(CmpiUtility::GetHostNameWidth(8), 12);
    EXPECT_EQ(CmpiUtility::GetHostNameWidth(7), 8);
}

TEST_F(MpiUtility, SumsAndBroadcastsAreIdentities)
{
    // The counters are running totals for the process, so the test compares differences from these
    // starting values.
    const double icSumm = CmpiUtility::m_icSumm, tsizeSumm = CmpiUtility::m_tsizeSumm;
    const double icASum = CmpiUtility::m_icASum, icBcast = CmpiUtility::m_icBcast;
    const double icBarrier = CmpiUtility::m_icBarrier;

    double d[3] = {1.5, -2, 3e10};
    int i[2] = {7, -8};
    // 1L << 40 does not fit in 32 bits, so a sum that passed through int would change it.
    long l[2] = {1L << 40, -5};
    EXPECT_TRUE(CmpiUtility::MpiSummation(d, 3, 0));
    EXPECT_TRUE(CmpiUtility::MpiSummation(i, 2, 0));
    EXPECT_TRUE(CmpiUtility::MpiSummation(l, 2, 0));
    EXPECT_TRUE(CmpiUtility::MpiAllSummation(d, 3));
    EXPECT_TRUE(CmpiUtility::MpiAllSummation(i, 2));
    EXPECT_TRUE(CmpiUtility::MpiBcast(d, 3, 0));
    EXPECT_TRUE(CmpiUtility::MpiBcast(i, 2, 0));
    EXPECT_TRUE(CmpiUtility::MpiBarrier());
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], -2);
    EXPECT_EQ(d[2], 3e10);
    EXPECT_EQ(i[0], 7);
    EXPECT_EQ(i[1], -8);
    EXPECT_EQ(l[0], 1L << 40);
    EXPECT_EQ(l[1], -5);

    EXPECT_EQ(CmpiUtility::m_icSumm - icSumm, 3);
    // m_tsizeSumm counts bytes: 24 for the doubles, 8 for the ints and 16 for the longs where a
    // long has 8 bytes, 48 together. The MpiAllSummation calls do not enter it.
    EXPECT_EQ(CmpiUtility::m_tsizeSumm - tsizeSumm, 3 * 8 + 2 * 4 + 2 * sizeof(long));
    EXPECT_EQ(CmpiUtility::m_icASum - icASum, 2);
    EXPECT_EQ(CmpiUtility::m_icBcast - icBcast, 2);
    EXPECT_EQ(CmpiUtility::m_icBarrier - icBarrier, 1);

    double p[12];
    for (int k = 0; k < 12; ++k) p[k] = k;
    int starts[1] = {0}, ends[1] = {4};
    EXPECT_TRUE(CmpiUtility::MpiSync(p, starts, ends));
    EXPECT_TRUE(CmpiUtility::MpiSyncSum(p, 4));
    for (int k = 0; k < 12; ++k) EXPECT_EQ(p[k], k);
}

TEST_F(MpiUtility, ScratchBufferOnlyGrows)
{
    // Dropping the buffer first makes the next summation allocate, whatever earlier tests left
    // behind. The memory total is read after this, so it excludes the old buffer.
    CmpiUtility::ReleaseBuf();
    const int allocs = CmpiUtility::m_iAllocMem;
    const double mem = CsysUtility::m_memused;
    std::vector<double> v(1000, 1.0);
    CmpiUtility::MpiSummation(v.data(), 1000, 0);
    EXPECT_EQ(CmpiUtility::m_iAllocMem, allocs + 1);
    // The size is held in 8-byte elements, so 1000 of them add 8000 bytes to the memory total.
    EXPECT_EQ(CmpiUtility::m_nsize_tdata_allocated, 1000);
    EXPECT_EQ(CsysUtility::m_memused - mem, 8000);
    CmpiUtility::MpiAllSummation(v.data(), 10);
    std::vector<long> lv(501, 2);
    CmpiUtility::MpiSummation(lv.data(), 400, 0);   // a long takes two 8-byte elements
    EXPECT_EQ(CmpiUtility::m_iAllocMem, allocs + 1);
    // 500 longs need exactly the 1000 elements present, so nothing is allocated; one more long
    // needs 1002 and forces the second allocation.
    CmpiUtility::MpiSummation(lv.data(), 500, 0);
    EXPECT_EQ(CmpiUtility::m_iAllocMem, allocs + 1);
    CmpiUtility::MpiSummation(lv.data(), 501, 0);
    EXPECT_EQ(CmpiUtility::m_iAllocMem, allocs + 2);
    EXPECT_EQ(CmpiUtility::m_nsize_tdata_allocated, 1002);
    // A request below the present size must not shrink the buffer.
    CmpiUtility::PreAllocBuf(10);
    EXPECT_EQ(CmpiUtility::m_nsize_tdata_allocated, 1002);
    CmpiUtility::ReleaseBuf();
    EXPECT_EQ(CmpiUtility::m_nsize_tdata_allocated, 0);
}

TEST_F(MpiUtility, GathersAndExchangesCopy)
{
    int si[3] = {1, 2, 3}, ri[3] = {0, 0, 0};
    EXPECT_TRUE(CmpiUtility::MpiGather(si, 3, ri, 0));
    EXPECT_EQ(std::vector<int>(ri, ri + 3), (std::vector<int>{1, 2, 3}));
    long sl[2] = {4, 5}, rl[2] = {0, 0};
    EXPECT_TRUE(CmpiUtility::MpiGather(sl, 2, rl, 0));
    EXPECT_EQ(rl[1], 5);
    double sd[2] = {0.5, 1.5}, rd[2] = {0, 0};
    EXPECT_TRUE(CmpiUtility::MpiGather(sd, 2, rd, 0));
    EXPECT_EQ(rd[1], 1.5);
    // Cleared so that the result of the gather above cannot satisfy the next check.
    rd[0] = rd[1] = 0;
    EXPECT_TRUE(CmpiUtility::MpiAllGather(sd, 2, rd));
    EXPECT_EQ(rd[0], 0.5);
    int ra[3] = {0, 0, 0};
    EXPECT_TRUE(CmpiUtility::MpiAllGather(si, 3, ra));
    EXPECT_EQ(ra[2], 3);
    int rt[1] = {0};
    // The count is per rank, so with one rank just the first element of si is copied.
    EXPECT_TRUE(CmpiUtility::MpiAlltoAll(si, rt, 1));
    EXPECT_EQ(rt[0], 1);

    int send[5] = {10, 11, 12, 13, 14}, recv[6] = {0, 0, 0, 0, 0, 0};
    // Counts and displacements are in elements: three values from send[1] land at recv[2], and the
    // rest of recv must stay 0.
    int scount[1] = {3}, sdisp[1] = {1}, rcount[1] = {3}, rdisp[1] = {2};
    EXPECT_TRUE(CmpiUtility::MpiAlltoAllv(send, scount, sdisp, recv, rcount, rdisp));
    EXPECT_EQ(std::vector<int>(recv, recv + 6), (std::vector<int>{0, 0, 11, 12, 13, 0}));
    rcount[0] = 2;   // more sent than the receiver takes
    EXPECT_FALSE(CmpiUtility::MpiAlltoAllv(send, scount, sdisp, recv, rcount, rdisp));
}

TEST_F(MpiUtility, SendToSelf)
{
    const double icIsend = CmpiUtility::m_icIsend, tsizeIsend = CmpiUtility::m_tsizeIsend;
    double out[3] = {1, 2, 3}, in[4] = {0, 0, 0, 0};
    tmpi_request_ rs, rr;
    // The receive is posted before its send, and its buffer has room for 4 while 3 arrive. That is
    // allowed, and in[3] keeps its 0.
    EXPECT_EQ(CmpiUtility::MpiIrecv(in, 4, 0, &rr), 0);
    EXPECT_EQ(CmpiUtility::MpiIsend(out, 3, 0, &rs), 0);
    EXPECT_EQ(CmpiUtility::MpiWait(&rs), 0);
    EXPECT_EQ(CmpiUtility::MpiWait(&rr), 0);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[2], 3);
    EXPECT_EQ(in[3], 0);
    EXPECT_EQ(CmpiUtility::m_icIsend - icIsend, 1);
    // Unlike m_tsizeSumm, this total counts elements, not bytes: 3 for three doubles.
    EXPECT_EQ(CmpiUtility::m_tsizeIsend - tsizeIsend, 3);

    // there is no rank 1; a send nobody receives is reported, not waited for
    EXPECT_NE(CmpiUtility::MpiIsend(out, 3, 1, &rs), 0);
    // Starting the send succeeds even without a receiver; the failure appears only in the wait.
    EXPECT_EQ(CmpiUtility::MpiIsend(out, 3, 0, &rs), 0);
    EXPECT_NE(CmpiUtility::MpiWait(&rs), 0);
    // a message longer than the receive buffer fails both sides
    EXPECT_EQ(CmpiUtility::MpiIsend(out, 3, 0, &rs), 0);
    EXPECT_EQ(CmpiUtility::MpiIrecv(in, 2, 0, &rr), 0);
    EXPECT_NE(CmpiUtility::MpiWait(&rr), 0);
    EXPECT_NE(CmpiUtility::MpiWait(&rs), 0);
}

// In replica mode every rank prints the summary with its own counters.
TEST_F(MpiUtility, Summary)
{
    CmpiUtility::m_nnode = 4;
    CmpiUtility::m_inode = 2;
    CmpiUtility::SetRepmType(1);
    CmpiUtility::EnableOutput(true);
    tavirtest::LogCapture log(false);
    CmpiUtility::printsummary();
    // Only the headings are looked for, since the counters printed beside them depend on which
    // tests ran before.
    const std::string text = log.Text();
    for (const char* head : {"# MPI communication summary:\n", " Buffer size: ", "      BCast counts: ",
                             "  Summation counts: ", "  AllReduce counts: ", "    Barrier counts: ",
                             "Total Isend counts: ", "Total Irecv counts: "})
        EXPECT_NE(text.find(head), std::string::npos) << head;

    // an ordinary run: rank 2 neither prints nor writes
    CmpiUtility::SetRepmType(0);
    CmpiUtility::EnableOutput(false);
    // A separate capture, so its empty text speaks for the second call alone.
    tavirtest::LogCapture quiet(false);
    CmpiUtility::printsummary();
    EXPECT_EQ(quiet.Text(), "");
}

TEST_F(MpiUtility, SharedMemoryIsReportedUnavailable)
{
    tavirtest::LogCapture log(false);
    EXPECT_FALSE(CmpiUtility::CreateShareMem(600));
    EXPECT_NE(log.Text().find("* per-host shared memory is not available"), std::string::npos);
    EXPECT_EQ(CmpiUtility::m_pshm, nullptr);
    // Releasing succeeds though nothing was created, so a caller may release after a failed
    // create.
    EXPECT_TRUE(CmpiUtility::ReleaseShareMem());
}
