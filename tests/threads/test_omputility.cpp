// Thread runtime of tavir_mt: team sizing, the block rule, the fold of
// per-thread slices and the zero fills.  The reductions are checked against
// plain serial loops for several team sizes; the block rule against the one
// of the message-passing layer.
#include <gtest/gtest.h>
#include <omp.h>
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <new>
#include <thread>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/sysutil_testutil.h"
#include "threads/omputility.h"

using sysutiltest::LogCapture;

namespace {

int countOf(const std::string& text, const std::string& what)
{
    int k = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) k++;
    return k;
}

const char* kWarn1 = "openmp hasn't been initiated yet!!!!\n";
const char* kWarn2 = "please make sure all omp related code must be done after omp initialization\n";

// Restores the layer and the requested thread count after each test, so
// that the tests do not depend on their order.
class OmpUtility : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_nthrds = CompUtility::m_nthrds;
        m_binit = CompUtility::m_bInitiated;
        m_req = CsysUtility::m_mainargv.nthreads;
        m_nnode = CmpiUtility::m_nnode;
    }
    void TearDown() override
    {
        CompUtility::m_nthrds = m_nthrds;
        CompUtility::m_bInitiated = m_binit;
        CsysUtility::m_mainargv.nthreads = m_req;
        CmpiUtility::m_nnode = m_nnode;
    }
    // Sizes the team to t threads the way start-up does.
    static bool initTeam(int t)
    {
        CsysUtility::m_mainargv.nthreads = t;
        return CompUtility::OmpInit(0, nullptr);
    }

private:
    int m_nthrds = 1, m_nnode = 1, m_req = 0;
    bool m_binit = false;
};

// Deterministic pseudo-random stream (64-bit LCG) for the test data.
struct Lcg {
    unsigned long long s;
    explicit Lcg(unsigned long long seed) : s(seed) {}
    unsigned next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (unsigned)(s >> 33);
    }
    double uniform() { return (next() + 0.5) / 2147483648.0; }   // (0, 1)
};

} // namespace

// ------------------------------------------------------------------ team size

TEST_F(OmpUtility, RequestedThreadCountIsObtainedAndReported)
{
    for (int t : {3, 1, 5}) {
        LogCapture log;
        ASSERT_TRUE(initTeam(t)) << log.text();
        EXPECT_EQ(CompUtility::m_nthrds, t);
        EXPECT_TRUE(CompUtility::m_bInitiated);
        EXPECT_EQ(CompUtility::GetNumNodes(), t);
        EXPECT_EQ(log.text(), "Job will be paralleled on " + std::to_string(t) + " processes\n");
        // every later region runs with the team size
        int seen = 0;
#pragma omp parallel
        {
#pragma omp master
            seen = omp_get_num_threads();
        }
        EXPECT_EQ(seen, t);
    }
}

TEST_F(OmpUtility, ZeroThreadCountTakesOneThreadPerProcessor)
{
    LogCapture log;
    ASSERT_TRUE(initTeam(0)) << log.text();
    EXPECT_EQ(CompUtility::m_nthrds, CompUtility::GetNumCPUs());
    EXPECT_EQ(CompUtility::GetNumCPUs(), omp_get_num_procs());
    EXPECT_EQ(log.text(), "Number of threads has not been set.\n"
                          "The thread number will be set automatically according to the system resources.\n"
                          "Job will be paralleled on " + std::to_string(omp_get_num_procs()) + " processes\n");
}

TEST_F(OmpUtility, UninitialisedLayerWarnsOnEveryQuery)
{
    CompUtility::m_nthrds = 1;
    CompUtility::m_bInitiated = false;
    LogCapture log;
    EXPECT_EQ(CompUtility::GetNumNodes(), 1);
    EXPECT_EQ(CompUtility::GetNumNodes(), 1);
    EXPECT_EQ(log.text(), std::string(kWarn1) + kWarn2 + kWarn1 + kWarn2);
}

// GetSum asks for the team size before the first element and after each one.
TEST_F(OmpUtility, GetSumOverThreads)
{
    int v[4] = {4, -1, 9, 100};
    CompUtility::m_nthrds = 3;
    CompUtility::m_bInitiated = false;
    {
        LogCapture log;
        EXPECT_EQ(CompUtility::GetSum(v), 12);
        EXPECT_EQ(countOf(log.text(), kWarn1), 4);
        EXPECT_EQ(countOf(log.text(), kWarn2), 4);
    }
    CompUtility::m_bInitiated = true;
    {
        LogCapture log;
        EXPECT_EQ(CompUtility::GetSum(v), 12);
        EXPECT_EQ(log.text(), "");
    }
    CompUtility::m_nthrds = 0;
    EXPECT_EQ(CompUtility::GetSum(v), 0);
}

// A team smaller than asked for (OMP_THREAD_LIMIT) is reported and kept.  Run
// in a child process by the test below, since the limit is read only when the
// runtime starts.
TEST_F(OmpUtility, DISABLED_ThreadLimitChild)
{
    CompUtility::m_bInitiated = false;
    {
        LogCapture log;
        EXPECT_FALSE(initTeam(4));
        EXPECT_EQ(CompUtility::m_nthrds, 2);
        EXPECT_FALSE(CompUtility::m_bInitiated);
        EXPECT_EQ(log.text(), "****Failed to get total number of threads initiated\n"
                              "****# of set is 4, # of get is 2\n");
    }
    {
        LogCapture log;
        EXPECT_EQ(CompUtility::GetNumNodes(), 2);
        EXPECT_EQ(log.text(), std::string(kWarn1) + kWarn2);
    }
    // The fold still covers every column when fewer threads run than there
    // are slices.
    CompUtility::m_nthrds = 4;
    const int n = 11;
    std::vector<double> a(4 * n);
    for (int i = 0; i < 4 * n; i++) a[i] = i;
    CompUtility::Summation(a.data(), n, true);
    for (int j = 0; j < n; j++) EXPECT_EQ(a[j], 4.0 * j + 6.0 * n) << j;
    for (int i = n; i < 4 * n; i++) EXPECT_EQ(a[i], 0.0) << i;
}

// Runs the disabled case `name` of this executable in a child process with
// the environment settings `env` (read only when the runtime starts); its
// exit status and output.
static int runChild(const std::string& env, const std::string& name, std::string* text)
{
    char exe[4096];
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (len <= 0) return -1;
    exe[len] = '\0';
    char out[] = "/tmp/tavir_ompchild_XXXXXX";
    const int fd = mkstemp(out);
    if (fd < 0) return -1;
    close(fd);
    const std::string cmd = env + " '" + exe + "' --gtest_also_run_disabled_tests --gtest_filter=OmpUtility." + name +
                            " > '" + out + "' 2>&1";
    const int rc = system(cmd.c_str());
    *text = sysutiltest::readfile(out);
    remove(out);
    return rc;
}

TEST_F(OmpUtility, TeamSmallerThanRequestedIsReported)
{
    std::string text;
    EXPECT_EQ(runChild("OMP_THREAD_LIMIT=2", "DISABLED_ThreadLimitChild", &text), 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// With threads bound to places (OMP_PROC_BIND, OMP_PLACES), every worker of
// the task team runs on a place of its own: none shares the caller's, as a
// worker started by the bound caller would.  Run in a child process by the
// test below, since the binding is read only when the runtime starts.
TEST_F(OmpUtility, DISABLED_BoundTeamChild)
{
    if (omp_get_num_places() < 2) GTEST_SKIP() << "one place only";
    const int t = std::min(4, omp_get_num_places());
    ASSERT_TRUE(initTeam(t));
    std::atomic<int> ran{0};
    TeamTasks(4 * t, [&](int) { ran.fetch_add(1); });
    ASSERT_EQ(ran.load(), 4 * t);
    // the CPU set of every thread of the process, the caller's apart
    auto cpusOf = [](const std::string& tid) {
        const std::string s = sysutiltest::readfile("/proc/self/task/" + tid + "/status");
        const size_t p = s.find("Cpus_allowed_list:");
        return p == std::string::npos ? std::string() : s.substr(p, s.find('\n', p) - p);
    };
    const std::string self = std::to_string(getpid());
    const std::string caller = cpusOf(self);
    ASSERT_FALSE(caller.empty());
    std::vector<std::string> tids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') tids.push_back(e->d_name);
        closedir(d);
    }
    ASSERT_GE((int)tids.size(), 2 * t - 1);  // the runtime's threads and the workers
    int sharing = 0;
    for (const std::string& tid : tids)
        if (tid != self && cpusOf(tid) == caller) sharing++;
    EXPECT_EQ(sharing, 0) << caller;
}

TEST_F(OmpUtility, BoundTeamUsesItsPlaces)
{
    std::string text;
    EXPECT_EQ(runChild("OMP_PROC_BIND=close OMP_PLACES=cores", "DISABLED_BoundTeamChild", &text), 0) << text;
    EXPECT_TRUE(text.find("[  PASSED  ] 1 test") != std::string::npos ||
                text.find("[  SKIPPED ] 1 test") != std::string::npos)
        << text;
}

// The threads of this process, as the system lists them.
static int liveThreads()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

// A thread of the task team that the system cannot start (an address-space
// limit with room for one more thread stack, not two) reaches the caller as
// std::bad_alloc before any task runs, and the team counts the one thread
// that did start: once memory is back the next job retires exactly that one
// and runs every task on a whole team.  Run in a child process by the test
// below, since the limit and the default stack size are the process's own.
TEST_F(OmpUtility, DISABLED_TeamThreadThatCannotStartChild)
{
    ASSERT_TRUE(initTeam(3));
    const int before = liveThreads();
    const std::string status = sysutiltest::readfile("/proc/self/status");
    const size_t at = status.find("VmSize:");
    ASSERT_NE(at, std::string::npos);
    const unsigned long long vm = std::stoull(status.substr(at + 7)) * 1024ULL;

    const size_t stack = 1UL << 30;  // bytes, the stack of every new thread
    pthread_attr_t saved, big;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_attr_init(&big), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&big, stack), 0);
    ASSERT_EQ(pthread_setattr_default_np(&big), 0);
    struct rlimit old, lim;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    lim = old;
    lim.rlim_cur = (rlim_t)(vm + stack + stack / 2);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lim), 0);
    std::atomic<int> ran{0};
    bool exhausted = false;
    try {
        TeamTasks(6, [&](int) { ran.fetch_add(1); });
    } catch (const std::bad_alloc&) {
        exhausted = true;
    }
    const int during = liveThreads();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
    EXPECT_TRUE(exhausted);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(during, before + 1);

    std::vector<std::atomic<int>> hits(12);
    for (auto& h : hits) h.store(0);
    TeamTasks(12, [&](int t) { hits[(size_t)t].fetch_add(1); });
    for (int t = 0; t < 12; t++) EXPECT_EQ(hits[(size_t)t].load(), 1) << t;
    // the retired thread leaves; the two of the team of three stay
    for (int k = 0; k < 500 && liveThreads() != before + 2; k++) usleep(10000);
    EXPECT_EQ(liveThreads(), before + 2);
}

TEST_F(OmpUtility, TeamThreadThatCannotStartIsOutOfMemory)
{
    std::string text;
    EXPECT_EQ(runChild("", "DISABLED_TeamThreadThatCannotStartChild", &text), 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// ------------------------------------------------------------------ blocks

TEST_F(OmpUtility, BlockRuleTable)
{
    struct Case {
        int n, threads;
        std::vector<int> bounds;   // threads + 1 boundaries
    };
    const Case cases[] = {
        {10, 4, {0, 3, 5, 8, 10}},
        {5, 2, {0, 3, 5}},          // 2.5 + 0.5 rounds up to 3
        {7, 3, {0, 2, 5, 7}},
        {2, 4, {0, 1, 1, 2, 2}},    // threads 1 and 3 get nothing
        {0, 3, {0, 0, 0, 0}},
        {9, 1, {0, 9}},
        {1, 7, {0, 0, 0, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        CompUtility::m_nthrds = c.threads;
        for (int t = 0; t < c.threads; t++) {
            int s = -1, e = -1;
            CompUtility::GetIstartIendI(c.n, &s, &e, t);
            EXPECT_EQ(s, c.bounds[t]) << c.n << " over " << c.threads << ", thread " << t;
            EXPECT_EQ(e, c.bounds[t + 1]) << c.n << " over " << c.threads << ", thread " << t;
        }
    }
}

// Both builds divide ranges by one rule: threads here, ranks there.  The
// blocks tile 0..n-1 in order and differ in size by at most one.
TEST_F(OmpUtility, BlockRuleAgreesWithMessagePassingLayer)
{
    for (int T = 1; T <= 17; T++) {
        CompUtility::m_nthrds = T;
        CmpiUtility::m_nnode = T;
        for (int n = 0; n <= 300; n += 7) {
            int prev = 0, smin = n, smax = 0;
            for (int t = 0; t < T; t++) {
                int s, e, sm, em;
                CompUtility::GetIstartIendI(n, &s, &e, t);
                CmpiUtility::GetIstartIendI(n, &sm, &em, t);
                ASSERT_EQ(s, sm) << n << " over " << T;
                ASSERT_EQ(e, em) << n << " over " << T;
                ASSERT_EQ(s, prev);
                ASSERT_LE(s, e);
                smin = std::min(smin, e - s);
                smax = std::max(smax, e - s);
                prev = e;
            }
            ASSERT_EQ(prev, n);
            ASSERT_LE(smax - smin, 1) << n << " over " << T;
        }
    }
}

// Inside a region each thread gets the block of its own number; outside a
// region the caller is thread 0.
TEST_F(OmpUtility, CallingThreadGetsItsOwnBlock)
{
    ASSERT_TRUE(initTeam(4));
    const int n = 103;
    std::vector<int> s(4, -1), e(4, -1), id(4, -1);
#pragma omp parallel
    {
        const int t = omp_get_thread_num();
        id[t] = CompUtility::GetNodeID();
        CompUtility::GetIstartIend(n, &s[t], &e[t]);
    }
    for (int t = 0; t < 4; t++) {
        int s1, e1;
        CompUtility::GetIstartIendI(n, &s1, &e1, t);
        EXPECT_EQ(id[t], t);
        EXPECT_EQ(s[t], s1);
        EXPECT_EQ(e[t], e1);
    }
    int s0, e0;
    CompUtility::GetIstartIend(n, &s0, &e0);
    EXPECT_EQ(CompUtility::GetNodeID(), 0);
    EXPECT_EQ(s0, 0);
    EXPECT_EQ(e0, 26);
}

// The directive macro of code written once for both builds opens a real
// parallel region here, with the team that OmpInit sized.
TEST_F(OmpUtility, DirectiveMacroOpensTheTeam)
{
    static_assert(kThreadedBuild, "the unit tests link the threaded build");
    ASSERT_TRUE(initTeam(3));
    std::vector<int> seen(3, 0);
    double sum = 0.0;
    TAVIR_OMP(parallel reduction(+ : sum))
    {
        seen[CompUtility::GetNodeID()] = omp_get_num_threads();
        sum += 1.0;
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(sum, 3.0);
}

// ------------------------------------------------------------------ reductions

// The energy-and-force pattern of the engine: each thread walks its block of a
// pair list, adds pair forces into its own slice of 3 doubles per atom and its
// energy into a reduction; the slices are folded into slice 0.  The result
// must equal a plain serial loop for every team size.
TEST_F(OmpUtility, ParallelReductionEqualsSerialSum)
{
    const int natom = 257, npair = 4001, len = 3 * natom;
    Lcg rng(12345);
    std::vector<int> ia(npair), ja(npair);
    std::vector<double> fq(npair), fr(npair);
    for (int p = 0; p < npair; p++) {
        ia[p] = rng.next() % natom;
        ja[p] = rng.next() % natom;
        fq[p] = (double)((int)(rng.next() % 801) - 400) * 0.25;   // exact in any order
        fr[p] = rng.uniform() - 0.5;                              // rounding depends on order
    }
    // serial reference
    std::vector<double> fq0(len, 0.0), fr0(len, 0.0);
    double eq0 = 0.0, er0 = 0.0;
    for (int p = 0; p < npair; p++) {
        for (int k = 0; k < 3; k++) {
            fq0[3 * ia[p] + k] += fq[p] * (k + 1);
            fq0[3 * ja[p] + k] -= fq[p] * (k + 1);
            fr0[3 * ia[p] + k] += fr[p] * (k + 1);
            fr0[3 * ja[p] + k] -= fr[p] * (k + 1);
        }
        eq0 += fq[p];
        er0 += fr[p];
    }

    for (int T : {1, 2, 4, 7}) {
        SCOPED_TRACE("threads " + std::to_string(T));
        ASSERT_TRUE(initTeam(T));
        std::vector<double> fqs((size_t)T * len, 0.0), frs((size_t)T * len, 0.0);
        std::vector<int> taken(T, 0);
        double eq = 0.0, er = 0.0;
#pragma omp parallel reduction(+ : eq, er)
        {
            const int t = CompUtility::GetNodeID();
            double* q = fqs.data() + (size_t)t * len;
            double* r = frs.data() + (size_t)t * len;
            int is, ie;
            CompUtility::GetIstartIend(npair, &is, &ie);
            for (int p = is; p < ie; p++) {
                for (int k = 0; k < 3; k++) {
                    q[3 * ia[p] + k] += fq[p] * (k + 1);
                    q[3 * ja[p] + k] -= fq[p] * (k + 1);
                    r[3 * ia[p] + k] += fr[p] * (k + 1);
                    r[3 * ja[p] + k] -= fr[p] * (k + 1);
                }
                eq += fq[p];
                er += fr[p];
            }
            taken[t] = ie - is;
        }
        CompUtility::Summation(fqs.data(), frs.data(), len, true);
        EXPECT_EQ(CompUtility::GetSum(taken.data()), npair);
        EXPECT_EQ(eq, eq0);
        EXPECT_TRUE(tavirtest::NearRel(er0, er, 1e-12));
        for (int i = 0; i < len; i++) ASSERT_EQ(fqs[i], fq0[i]) << i;
        ASSERT_TRUE(tavirtest::ArrayNearRel(fr0.data(), frs.data(), natom, 3, 1e-12));
        for (size_t i = len; i < fqs.size(); i++) {
            ASSERT_EQ(fqs[i], 0.0) << i;
            ASSERT_EQ(frs[i], 0.0) << i;
        }
    }
}

// All forms of the fold give the same slice 0: the several-array forms the
// result of the one-array form on each array, the serial form bit for bit the
// same sums (slices are added in the same order).  Without zeroing the other
// slices are untouched.
TEST_F(OmpUtility, FoldFormsAgree)
{
    const int T = 4, n = 37;
    ASSERT_TRUE(initTeam(T));
    Lcg rng(99);
    std::vector<std::vector<double>> src(6, std::vector<double>(T * n));
    for (auto& v : src)
        for (double& x : v) x = rng.uniform() * 2.0 - 1.0;

    std::vector<std::vector<double>> one = src;
    for (auto& v : one) CompUtility::Summation(v.data(), n, false);
    for (int m = 0; m < 6; m++)
        for (int i = n; i < T * n; i++) ASSERT_EQ(one[m][i], src[m][i]);

    auto same0 = [&](const std::vector<double>& a, const std::vector<double>& b) {
        for (int j = 0; j < n; j++)
            if (a[j] != b[j]) return false;
        return true;
    };
    {
        auto v = src;
        CompUtility::SummationS(v[0].data(), n);
        EXPECT_TRUE(same0(v[0], one[0]));
        EXPECT_EQ(std::vector<double>(v[0].begin() + n, v[0].end()),
                  std::vector<double>(src[0].begin() + n, src[0].end()));
        CompUtility::SummationS(v[1].data(), v[2].data(), v[3].data(), n);
        for (int m = 1; m <= 3; m++) EXPECT_TRUE(same0(v[m], one[m])) << m;
    }
    {
        auto v = src;
        CompUtility::Summation(v[0].data(), v[1].data(), v[2].data(), n, true);
        for (int m = 0; m < 3; m++) {
            EXPECT_TRUE(same0(v[m], one[m])) << m;
            for (int i = n; i < T * n; i++) ASSERT_EQ(v[m][i], 0.0);
        }
    }
    {
        auto v = src;
        CompUtility::Summation(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data(),
                               v[5].data(), n, false);
        for (int m = 0; m < 6; m++) {
            EXPECT_TRUE(same0(v[m], one[m])) << m;
            for (int i = n; i < T * n; i++) ASSERT_EQ(v[m][i], src[m][i]);
        }
    }
    // one thread: nothing to fold, nothing cleared
    ASSERT_TRUE(initTeam(1));
    auto v = src;
    CompUtility::Summation(v[0].data(), n, true);
    CompUtility::SummationS(v[0].data(), n);
    EXPECT_EQ(v[0], src[0]);
}

// ------------------------------------------------------------------ zero fills

TEST_F(OmpUtility, ZeroFills)
{
    ASSERT_TRUE(initTeam(4));
    std::vector<double> d(1000, 7.5);
    bool b[50];
    for (bool& x : b) x = true;

    SetZero(d.data(), 0);
    SetZero(d.data(), -3);
    SetZero(b, 0);
    SetZero(static_cast<double*>(nullptr), 10);
    EXPECT_EQ(d, std::vector<double>(1000, 7.5));
    for (bool x : b) EXPECT_TRUE(x);

    SetZero(d.data(), 999);
    SetZero(b, 49);
    for (int i = 0; i < 999; i++) ASSERT_EQ(d[i], 0.0) << i;
    EXPECT_EQ(d[999], 7.5);
    for (int i = 0; i < 49; i++) ASSERT_FALSE(b[i]) << i;
    EXPECT_TRUE(b[49]);
}

// Called inside a region a fill runs on the calling thread and clears exactly
// the range it is given: each thread clears its own block of a shared grid.
TEST_F(OmpUtility, ZeroFillOfOwnBlockInsideRegion)
{
    ASSERT_TRUE(initTeam(4));
    const int n = 1001;
    std::vector<double> g(n, 1.0);
    std::vector<int> who(n, -1);
#pragma omp parallel
    {
        int is, ie;
        CompUtility::GetIstartIend(n, &is, &ie);
        if (CompUtility::GetNodeID() != 2) SetZero(g.data() + is, ie - is);
        for (int i = is; i < ie; i++) who[i] = CompUtility::GetNodeID();
    }
    for (int i = 0; i < n; i++) ASSERT_EQ(g[i], who[i] == 2 ? 1.0 : 0.0) << i;
}

// ------------------------------------------------------------------ tasks

// Every task of a call runs once, with its number as the thread number and
// its block of a range, whichever thread of the team takes it; more tasks
// than threads, fewer, one, none, on teams resized between calls, with the
// idle threads polling or sleeping at once.
TEST_F(OmpUtility, TasksRunOnceEachWithTheirNumberAndBlock)
{
    const int spin = CompUtility::SpinMicroseconds();
    for (int us : {0, 50}) {
        CompUtility::SetSpinMicroseconds(us);
        for (int T : {4, 2, 7, 1, 3}) {
            ASSERT_TRUE(initTeam(T));
            for (int ntasks : {0, 1, T - 1, T, 3 * T + 1}) {
                SCOPED_TRACE("spin " + std::to_string(us) + " us, team " + std::to_string(T) + ", tasks " +
                             std::to_string(ntasks));
                const int n = 1000;
                std::vector<int> runs(ntasks > 0 ? ntasks : 1, 0), id(runs.size(), -1), s(runs.size()), e(runs.size());
                TeamTasks(ntasks, [&](int t) {
                    runs[t]++;
                    id[t] = CompUtility::GetNodeID();
                    EXPECT_TRUE(CompUtility::InTask());
                    CompUtility::GetIstartIend(n, &s[t], &e[t]);
                });
                EXPECT_FALSE(CompUtility::InTask());
                for (int t = 0; t < ntasks; t++) {
                    int s1, e1;
                    CompUtility::GetIstartIendI(n, &s1, &e1, t);
                    EXPECT_EQ(runs[t], 1) << t;
                    EXPECT_EQ(id[t], t);
                    EXPECT_EQ(s[t], s1);
                    EXPECT_EQ(e[t], e1);
                }
                if (ntasks == 0) EXPECT_EQ(runs[0], 0);
            }
        }
    }
    CompUtility::SetSpinMicroseconds(spin);
}

// A call from inside a task runs its tasks in order on the calling thread
// and gives the outer task its number back; TeamFor covers a range once.
TEST_F(OmpUtility, TasksInsideATaskRunInline)
{
    ASSERT_TRUE(initTeam(4));
    std::vector<std::vector<int>> inner(4);
    std::vector<int> after(4, -1);
    TeamRun([&](int t) {
        TeamTasks(3, [&](int u) { inner[t].push_back(u * 10 + CompUtility::GetNodeID()); });
        after[t] = CompUtility::GetNodeID();
    });
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(inner[t], (std::vector<int>{0, 11, 22})) << t;
        EXPECT_EQ(after[t], t);
    }
    std::vector<int> hits(1003, 0);
    TeamFor(1003, [&](int first, int end) {
        for (int i = first; i < end; i++) hits[i]++;
    });
    EXPECT_EQ(hits, std::vector<int>(1003, 1));
}

// A task is not tied to a thread: when every task but one waits for a
// task that only a free thread can run, the free threads run it.  Task 0
// waits until all other tasks have finished; the others do not wait.
TEST_F(OmpUtility, ATaskThatWaitsForTheOthersDoesNotHoldThemUp)
{
    ASSERT_TRUE(initTeam(3));
    const int ntasks = 12;
    std::atomic<int> finished{0};
    bool waited = false;
    TeamTasks(ntasks, [&](int t) {
        if (t == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (finished.load() < ntasks - 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            waited = finished.load() == ntasks - 1;
            return;
        }
        finished++;
    });
    EXPECT_TRUE(waited);
}
