// The thread runtime of tavir_mt, the team of one of tavir, and the
// zero-fill helpers of both builds.
#include "threads/omputility.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include <fftw3.h>
#ifdef TAVIR_MT
#include <condition_variable>
#include <linux/futex.h>
#include <mutex>
#include <omp.h>
#include <vector>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "threads/mdteamtasks.h"

// ------------------------------------------------------------- zero fills

#ifdef TAVIR_MT

namespace {

// The team's form of the fills of base/: block t of the range is task t.
// Inside a parallel region or a task the fill stays on the calling thread,
// so that a thread clearing its own block never starts other work.
void teamFill(int n, tfill_block_ block, void* p)
{
    if (omp_in_parallel() || CompUtility::InTask()) {
        block(p, 0, n);
        return;
    }
    TeamFor(n, [=](int first, int end) { block(p, first, end); });
}

// Lent when the program is loaded (static initialisation), so that the
// unit tests, which size their teams without OmpInit, fill on the team as
// the program does.
struct TeamFillLender {
    TeamFillLender() { SetFillRunner(teamFill); }
} g_teamFillLender;

}  // namespace

#endif

void FftwPlanWithTeam()
{
#ifdef TAVIR_MT
    fftw_plan_with_nthreads(CompUtility::m_nthrds);
#endif
}

int CompUtility::m_nthrds = 1;
// a team of one needs no sizing: tavir's layer is ready from the start
bool CompUtility::m_bInitiated = !kThreadedBuild;

CompUtility::~CompUtility() {}

namespace {

#ifdef TAVIR_MT

// Folds slices 1..nslices-1 of each of the NA arrays into slice 0, then
// clears those slices when asked.  The columns are divided over the team that
// actually runs the region; with the usual team of m_nthrds threads that is
// exactly the block rule, and should the runtime grant fewer threads the fold
// still covers every column (each column is folded by one thread, in slice
// order, so the sums do not depend on the division).
// NA is a template argument so that the inner loop over the arrays unrolls
// and the column loop stays a plain streaming loop.
template <int NA>
void foldSlices(double* const* arrays, int n, bool bzero)
{
    const int nslices = CompUtility::m_nthrds;
    if (nslices < 2 || n < 1) return;
    const std::ptrdiff_t len = n;
    // task t folds, then clears, its own block of columns in every slice
    TeamFor(n, [&](int is, int ie) {
        for (int k = 1; k < nslices; k++) {
            const std::ptrdiff_t off = (std::ptrdiff_t)k * len;
            for (int j = is; j < ie; j++)
                for (int m = 0; m < NA; m++) arrays[m][j] += arrays[m][off + j];
        }
        if (!bzero) return;
        for (int k = 1; k < nslices; k++)
            for (int m = 0; m < NA; m++) std::fill(arrays[m] + k * len + is, arrays[m] + k * len + ie, 0.0);
    });
}

#endif // TAVIR_MT

template <int NA>
void foldSlicesSerial(double* const* arrays, int n)
{
    const int nslices = CompUtility::m_nthrds;
    if (nslices < 2 || n < 1) return;
    const std::ptrdiff_t len = n;
    for (int k = 1; k < nslices; k++) {
        const std::ptrdiff_t off = (std::ptrdiff_t)k * len;
        for (int j = 0; j < n; j++)
            for (int m = 0; m < NA; m++) arrays[m][j] += arrays[m][off + j];
    }
}

#ifndef TAVIR_MT
// tavir's team is one thread, so there is nothing to fold; the serial fold
// keeps the documented result should a caller have set m_nthrds itself.
template <int NA>
void foldSlices(double* const* arrays, int n, bool bzero)
{
    foldSlicesSerial<NA>(arrays, n);
    if (!bzero || CompUtility::m_nthrds < 2 || n < 1) return;
    const std::ptrdiff_t len = n, nz = (std::ptrdiff_t)(CompUtility::m_nthrds - 1) * len;
    for (int m = 0; m < NA; m++)
        for (std::ptrdiff_t i = 0; i < nz; i++) arrays[m][len + i] = 0.0;
}
#endif

} // namespace

// ------------------------------------------------------------- team

#ifdef TAVIR_MT

namespace {

// The asynchronous signals the program handles; the synchronous ones
// (SIGSEGV, SIGFPE, ...) stay deliverable to the thread that raises them.
void stopSignals(sigset_t* set)
{
    sigemptyset(set);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(set, s);
}

}  // namespace

CompUtility::SignalsBlocked::SignalsBlocked()
{
    sigset_t set;
    stopSignals(&set);
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
}

CompUtility::SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }

// ------------------------------------------------------------- task team

namespace {

long futexCall(void* word, int op, int val)
{
    return syscall(SYS_futex, word, op, val, nullptr, nullptr, 0);
}

// The poll time the wait policy sets, or kSpinDefault when it sets none.
const int kSpinDefault = -2;
int spinFromEnvironment()
{
    const int policy = CsysUtility::WaitPolicyMicroseconds();
    return policy >= 0 ? policy : kSpinDefault;
}

// The cores this process may run on.
int coresOfProcess()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

// The poll time without a wait policy, for the team on the process's cores
int defaultSpin()
{
    static const int cores = coresOfProcess();
    return CsysUtility::DefaultPollMicroseconds(CompUtility::m_nthrds, cores);
}

std::atomic<int> s_spinus{-1};

// Worker k of the task team, started by the caller, takes the k-th place
// after the caller's when the runtime binds threads to places
// (OMP_PROC_BIND, OMP_PLACES): the runtime has bound the caller to one
// place, which a worker would otherwise inherit, and the whole team would
// share one core.  Unbound runs keep the caller's set, the process's.
void bindWorker(std::thread& worker, int k)
{
    const int places = omp_get_num_places(), home = omp_get_place_num();
    if (omp_get_proc_bind() == omp_proc_bind_false || places < 1 || home < 0) return;
    const int place = (home + k) % places;
    int ids[CPU_SETSIZE];
    const int n = omp_get_place_num_procs(place);
    if (n < 1 || n > CPU_SETSIZE) return;
    omp_get_place_proc_ids(place, ids);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < n; i++)
        if (ids[i] >= 0 && ids[i] < CPU_SETSIZE) CPU_SET(ids[i], &set);
    pthread_setaffinity_np(worker.native_handle(), sizeof(set), &set);
}

// The task number of the calling thread while it runs a task, else -1.
thread_local int t_task = -1;

// The threads that run the tasks of RunTasks beside the caller.  One job at
// a time: the caller publishes it under a new generation number, wakes the
// threads that sleep, and every thread claims tasks from `claim` (the
// generation in the high 32 bits, the task count and the next task in two
// 16-bit fields below, so that a thread that wakes late cannot claim a task
// of a finished job).  The caller returns when `done` has counted every
// task.  The object and its threads live until the program ends (the
// threads are detached: the program may end from any thread without
// joining them).
struct TaskTeam {
    std::atomic<uint64_t> claim{0};
    std::atomic<uint32_t> gen{0};    // futex word of the sleeping workers
    std::atomic<int32_t> done{0};    // futex word of the sleeping caller
    std::atomic<int> sleepers{0};
    std::atomic<int> callerSleeps{0};
    std::atomic<int> alive{0};
    std::atomic<bool> retire{false};
    int workers = 0;
    void (*fn)(void*, int) = nullptr;  // written by the caller before the job is published
    void* ctx = nullptr;

    // claims and runs tasks of job g until none is left
    void work(uint32_t g)
    {
        for (;;) {
            uint64_t c = claim.load(std::memory_order_acquire);
            const int next = (int)(c & 0xffffu), n = (int)((c >> 16) & 0xffffu);
            if ((uint32_t)(c >> 32) != g || next >= n) return;
            if (!claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) continue;
            t_task = next;
            fn(ctx, next);
            t_task = -1;
            if (done.fetch_add(1, std::memory_order_seq_cst) + 1 == n && callerSleeps.load(std::memory_order_seq_cst))
                futexCall(&done, FUTEX_WAKE_PRIVATE, 1);
        }
    }

    // polls until `word` no longer holds `value` (true), or the spin time is
    // over (false)
    template <class W> static bool spinWhile(const std::atomic<W>& word, W value)
    {
        const int us = CompUtility::SpinMicroseconds();
        if (word.load(std::memory_order_acquire) != value) return true;
        if (us <= 0) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
        for (;;) {
            for (int k = 0; k < 64; k++) {
                if (word.load(std::memory_order_acquire) != value) return true;
                __builtin_ia32_pause();
            }
            if (std::chrono::steady_clock::now() > until) return false;
        }
    }

    // seen: the generation when the thread was made (a job published before
    // the thread runs is still taken)
    void workerLoop(uint32_t seen)
    {
        for (;;) {
            // a thread that starts late may read the generation of its own
            // retirement first
            if (retire.load(std::memory_order_acquire)) break;
            if (!spinWhile(gen, seen)) {
                sleepers.fetch_add(1, std::memory_order_seq_cst);
                while (gen.load(std::memory_order_seq_cst) == seen) futexCall(&gen, FUTEX_WAIT_PRIVATE, (int)seen);
                sleepers.fetch_sub(1, std::memory_order_seq_cst);
            }
            seen = gen.load(std::memory_order_acquire);
            if (retire.load(std::memory_order_acquire)) break;
            work(seen);
        }
        alive.fetch_sub(1, std::memory_order_release);
    }

    // size - 1 workers beside the caller; the stop signals stay blocked in
    // them (only the main flow sees a stop request)
    void resize(int size)
    {
        const int want = std::max(0, size - 1);
        if (want == workers) return;
        retire.store(true, std::memory_order_release);
        gen.fetch_add(1, std::memory_order_seq_cst);
        futexCall(&gen, FUTEX_WAKE_PRIVATE, INT_MAX);
        while (alive.load(std::memory_order_acquire) > 0) std::this_thread::yield();
        retire.store(false, std::memory_order_release);
        CompUtility::SignalsBlocked blocked;
        const uint32_t now = gen.load(std::memory_order_acquire);
        for (int k = 0; k < want; k++) {
            alive.fetch_add(1, std::memory_order_relaxed);
            try {
                std::thread worker([this, now] { workerLoop(now); });
                bindWorker(worker, k + 1);
                worker.detach();
            } catch (const std::exception&) {
                // No room for one more thread (std::system_error when the
                // system cannot map its stack, std::bad_alloc for its
                // state): the team counts the k threads that run, so that
                // a later resize retires exactly those, and the caller
                // meets exhausted memory as from any other allocation.
                alive.fetch_sub(1, std::memory_order_relaxed);
                workers = k;
                throw std::bad_alloc();
            }
        }
        workers = want;
    }

    void run(int n, void (*f)(void*, int), void* c)
    {
        fn = f;
        ctx = c;
        done.store(0, std::memory_order_relaxed);
        const uint32_t g = gen.load(std::memory_order_relaxed) + 1;
        claim.store((uint64_t)g << 32 | (uint64_t)n << 16, std::memory_order_release);
        gen.store(g, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0) futexCall(&gen, FUTEX_WAKE_PRIVATE, INT_MAX);
        work(g);
        // the tasks other threads still run: poll while they finish, sleep
        // when none finished for the spin time
        for (int d; (d = done.load(std::memory_order_acquire)) != n;) {
            if (spinWhile(done, d)) continue;
            callerSleeps.store(1, std::memory_order_seq_cst);
            while ((d = done.load(std::memory_order_seq_cst)) != n) futexCall(&done, FUTEX_WAIT_PRIVATE, d);
            callerSleeps.store(0, std::memory_order_relaxed);
        }
    }
};

TaskTeam& taskTeam()
{
    static TaskTeam* team = new TaskTeam;  // never freed: see TaskTeam
    return *team;
}

}  // namespace

int CompUtility::SpinMicroseconds()
{
    int us = s_spinus.load(std::memory_order_relaxed);
    if (us == -1) {
        us = spinFromEnvironment();
        s_spinus.store(us, std::memory_order_relaxed);
    }
    return us == kSpinDefault ? defaultSpin() : us;
}

void CompUtility::SetSpinMicroseconds(int us) { s_spinus.store(std::max(0, us), std::memory_order_relaxed); }

bool CompUtility::InTask() { return t_task >= 0; }

namespace {
void runTasksOnTeam(int ntasks, void (*fn)(void*, int), void* ctx)
{
    if (t_task >= 0 || ntasks == 1 || CompUtility::m_nthrds < 2 || omp_in_parallel()) {
        const int outer = t_task;
        for (int t = 0; t < ntasks; t++) {
            t_task = t;
            fn(ctx, t);
        }
        t_task = outer;
        return;
    }
    TaskTeam& team = taskTeam();
    team.resize(CompUtility::m_nthrds);
    // the claim word counts tasks in 16 bits
    for (int first = 0; first < ntasks; first += 0xffff) {
        const int count = std::min(0xffff, ntasks - first);
        if (first == 0) {
            team.run(count, fn, ctx);
            continue;
        }
        struct Shifted {
            void (*fn)(void*, int);
            void* ctx;
            int first;
        } sh = {fn, ctx, first};
        team.run(count, [](void* c, int t) {
            const Shifted* s = static_cast<const Shifted*>(c);
            t_task = s->first + t;
            s->fn(s->ctx, s->first + t);
        }, &sh);
    }
}

}  // namespace

// Every task runs under one guard, so that a std::bad_alloc never leaves a
// thread of the team (nor the caller's share of a job the others still run).
void CompUtility::RunTasks(int ntasks, void (*fn)(void*, int), void* ctx)
{
    if (ntasks < 1) return;
    CompAllocGuard guard;
    struct Guarded {
        void (*fn)(void*, int);
        void* ctx;
        CompAllocGuard* guard;
    } g = {fn, ctx, &guard};
    runTasksOnTeam(ntasks, [](void* c, int t) {
        const Guarded* g = static_cast<const Guarded*>(c);
        g->guard->Run([g, t] { g->fn(g->ctx, t); });
    }, &g);
    guard.Rethrow();
}

namespace {

// n threads of the default stack size can run at once: they start, wait
// for each other and end.  The thread runtime ends the program with a
// message of its own when it cannot start a thread of its team; asked
// first, the program ends with its own out-of-memory message instead.
// (With OMP_STACKSIZE the runtime's threads take that size, this test the
// default one.)
bool threadsCanStart(int n)
{
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    if (n < 1) return true;
    Gate gate;
    std::vector<pthread_t> started;
    try {
        started.reserve((size_t)n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool all = true;
    for (int k = 0; k < n && all; k++) {
        pthread_t id;
        all = pthread_create(&id, nullptr, [](void* p) -> void* {
            Gate* g = static_cast<Gate*>(p);
            std::unique_lock<std::mutex> hold(g->m);
            g->cv.wait(hold, [g] { return g->open; });
            return nullptr;
        }, &gate) == 0;
        if (all) started.push_back(id);
    }
    {
        std::lock_guard<std::mutex> hold(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    for (pthread_t id : started) pthread_join(id, nullptr);
    return all;
}

}  // namespace

void CompUtility::CheckTeam()
{
    if (t_task >= 0) return;
    const int got = omp_get_num_threads();
    if (got == m_nthrds) return;
    // a per-thread table indexed past its end or a block left unprocessed
    // would follow: stop instead
#pragma omp critical(tavir_team_size)
    {
        CsysUtility::logpfs("** a parallel loop runs on %d threads instead of the team of %d: the run stops\n",
                            got, m_nthrds);
        std::exit(1);
    }
}

bool CompUtility::OmpInit(int, char**)
{
    int r = CsysUtility::m_mainargv.nthreads;
    if (r < 1) {
        CsysUtility::logp("Number of threads has not been set.\n");
        CsysUtility::logp("The thread number will be set automatically according to the system "
                          "resources.\n");
        r = omp_get_num_procs();
    }
    // one fixed team: no shrinking by the runtime, no nested teams,
    // whatever OMP_* variables say
    omp_set_dynamic(0);
    omp_set_max_active_levels(1);
    omp_set_num_threads(r);
    int got = 1;
    {
        // the workers start with the stop signals blocked and keep them so:
        // only the main flow sees a stop request
        SignalsBlocked blocked;
        if (!threadsCanStart(r - 1)) CsysUtility::_runOutOfMemory("the thread team");
#pragma omp parallel num_threads(r)
        {
#pragma omp barrier
#pragma omp master
            got = omp_get_num_threads();
        }
    }
    m_nthrds = got;
    if (m_nthrds == r) {
        CsysUtility::logp("Job will be paralleled on %d processes\n", m_nthrds);
        m_bInitiated = true;
        return true;
    }
    CsysUtility::logpf("****Failed to get total number of threads initiated\n");
    CsysUtility::logpf("****# of set is %d, # of get is %d\n", r, m_nthrds);
    return false;
}

int CompUtility::GetNodeID() { return t_task >= 0 ? t_task : omp_get_thread_num(); }

int CompUtility::GetNumNodes()
{
    if (!m_bInitiated) {
        CsysUtility::logpf("openmp hasn't been initiated yet!!!!\n");
        CsysUtility::logpf("please make sure all omp related code must be done after omp "
                           "initialization\n");
    }
    return m_nthrds;
}

int CompUtility::GetNumCPUs() { return omp_get_num_procs(); }

int CompUtility::MaxTeam()
{
    const long most = 4L * GetNumCPUs();
    const long limit = omp_get_thread_limit();
    return (int)std::max(1L, std::min(most, limit));
}

int CompUtility::GetSum(int* v)
{
    int s = 0;
    for (int i = 0; i < GetNumNodes(); i++) s += v[i];
    return s;
}

void CompUtility::GetIstartIend(int n, int* istart, int* iend)
{
    CmpiUtility::GetBlock(n, m_nthrds, GetNodeID(), istart, iend);
}

#else // the team of one of tavir

CompUtility::SignalsBlocked::SignalsBlocked() {}
CompUtility::SignalsBlocked::~SignalsBlocked() {}

namespace {
int s_task = -1;
}

void CompUtility::RunTasks(int ntasks, void (*fn)(void*, int), void* ctx)
{
    // a task that runs out of memory: the rest still run, as in tavir_mt
    CompAllocGuard guard;
    const int outer = s_task;
    for (int t = 0; t < ntasks; t++) {
        s_task = t;
        guard.Run([fn, ctx, t] { fn(ctx, t); });
    }
    s_task = outer;
    guard.Rethrow();
}

bool CompUtility::InTask() { return s_task >= 0; }
int CompUtility::SpinMicroseconds() { return 0; }
void CompUtility::SetSpinMicroseconds(int) {}

void CompUtility::CheckTeam() {}

bool CompUtility::OmpInit(int, char**)
{
    m_nthrds = 1;
    m_bInitiated = true;
    return true;
}

int CompUtility::GetNodeID() { return s_task >= 0 ? s_task : 0; }

int CompUtility::GetNumNodes() { return m_nthrds; }

int CompUtility::GetNumCPUs()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

int CompUtility::MaxTeam() { return 1; }

int CompUtility::GetSum(int* v)
{
    int s = 0;
    for (int i = 0; i < m_nthrds; i++) s += v[i];
    return s;
}

void CompUtility::GetIstartIend(int n, int* istart, int* iend)
{
    CmpiUtility::GetBlock(n, m_nthrds, 0, istart, iend);
}

#endif // TAVIR_MT

void TeamTaskRunner(int ntasks, void (*fn)(void*, int), void* ctx) { CompUtility::RunTasks(ntasks, fn, ctx); }
int TeamTaskCount() { return CompUtility::m_nthrds; }

// ------------------------------------------------------------- blocks

void CompUtility::GetIstartIendI(int n, int* istart, int* iend, int t)
{
    CmpiUtility::GetBlock(n, m_nthrds, t, istart, iend);
}

// ------------------------------------------------------------- folds

void CompUtility::Summation(double* a, int n, bool bzero)
{
    double* const arr[1] = {a};
    foldSlices<1>(arr, n, bzero);
}

void CompUtility::Summation(double* a, double* b, int n, bool bzero)
{
    double* const arr[2] = {a, b};
    foldSlices<2>(arr, n, bzero);
}

void CompUtility::Summation(double* a, double* b, double* c, int n, bool bzero)
{
    double* const arr[3] = {a, b, c};
    foldSlices<3>(arr, n, bzero);
}

void CompUtility::Summation(double* a, double* b, double* c, double* d, double* e, double* f, int n,
                            bool bzero)
{
    double* const arr[6] = {a, b, c, d, e, f};
    foldSlices<6>(arr, n, bzero);
}

void CompUtility::SummationS(double* a, int n)
{
    double* const arr[1] = {a};
    foldSlicesSerial<1>(arr, n);
}

void CompUtility::SummationS(double* a, double* b, double* c, int n)
{
    double* const arr[3] = {a, b, c};
    foldSlicesSerial<3>(arr, n);
}
