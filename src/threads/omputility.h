// CompUtility: the thread runtime of tavir_mt.
//
// tavir_mt runs its hot loops on one team of threads inside one process.  The
// team is sized once at start-up (OmpInit); every parallel loop afterwards
// runs with exactly m_nthrds threads, numbered 0..m_nthrds-1, and asks this
// class for its thread number, the team size and its block of an index range.
// The vocabulary is that of the message-passing layer CmpiUtility: a thread
// number stands where a rank stands there, the team size where the process
// count stands, and both divide an index range by the same block rule.
//
// tavir (the message-passing build) runs every loop on one thread: there the
// same class stands for a team of one (thread 0 of 1, one block covering the
// whole range, folds that leave the arrays as they are), so that kernels,
// the engine and the commands are written once for both builds.
//
// The engine's loops run as tasks of RunTasks (TeamRun, TeamFor): task t
// stands for thread t of the team whichever thread runs it, so a thread
// that the system preempts on a busy machine delays only the task it holds.
//
// TAVIR_OMP(clauses) is the one way code outside this folder writes an
// OpenMP directive: TAVIR_OMP(parallel for schedule(static)) stands for
// `#pragma omp parallel for schedule(static)` in tavir_mt and for nothing in
// tavir, which is compiled without OpenMP.  kThreadedBuild tells the two
// builds apart where a value, not a directive, differs.
//
// A file that includes this header is compiled once per build: its content
// depends on the build.  Code that is compiled once for both builds must not
// include it (the build stops with an error if it does).
#ifndef TAVIR_OMPUTILITY_H
#define TAVIR_OMPUTILITY_H

#if !defined(TAVIR_MT) && !defined(TAVIR_MPI)
#error "threads/omputility.h depends on the build: compile this file once per build"
#endif

#include <signal.h>

#include <atomic>
#include <new>
#include <type_traits>

#define TAVIR_OMP_STRING_(...) #__VA_ARGS__
#ifdef TAVIR_MT
#define TAVIR_OMP(...) _Pragma(TAVIR_OMP_STRING_(omp __VA_ARGS__))
constexpr bool kThreadedBuild = true;
#else
#define TAVIR_OMP(...)
constexpr bool kThreadedBuild = false;
#endif

// The zero fills SetZero live in base/mdsysutility.h, below every layer
// that clears arrays; in tavir_mt this layer lends them the team when the
// program is loaded (each fill a TeamFor over its range).

// FFT plans made after this call use the whole thread team (tavir_mt, whose
// start-up has initialised FFTW's thread support); nothing in tavir.
void FftwPlanWithTeam();

class CompUtility {
public:
    CompUtility() {}
    virtual ~CompUtility();

    // ------------------------------------------------------------- team
    // Sizes the thread team from the thread count of the command line
    // (CsysUtility::m_mainargv.nthreads; below 1: one thread per processor).
    // The arguments are not used (start-up passes 0 and null).  True when the
    // team got the requested size; otherwise m_nthrds keeps the size obtained.
    // Call once, from serial code, before any other parallel work.  tavir:
    // the team is one thread, always obtained.
    static bool OmpInit(int argc, char** argv);
    // The calling thread's number in the current team: inside a task of
    // RunTasks the task's number; 0 outside a parallel region and a task.
    static int GetNodeID();
    // Inside a parallel region: stops the program with a message when the
    // region runs on another number of threads than m_nthrds (every
    // per-thread table and block of the program is sized for m_nthrds).
    // Nothing inside a task of RunTasks (a task stands for its thread
    // number whatever thread runs it) and in tavir.
    static void CheckTeam();
    // While one lives, the stop signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM)
    // are blocked in the calling thread, and threads it starts inherit the
    // block: worker threads are started under one, so that only the main
    // flow sees a stop request.  Nothing in tavir.
    class SignalsBlocked {
    public:
        SignalsBlocked();
        ~SignalsBlocked();
        SignalsBlocked(const SignalsBlocked&) = delete;
        SignalsBlocked& operator=(const SignalsBlocked&) = delete;

    private:
        sigset_t m_old;
    };
    // The team size m_nthrds; logs a warning pair on every call while the
    // team was not sized as requested.
    static int GetNumNodes();
    // The processor count of the machine.
    static int GetNumCPUs();
    // The largest team a run may ask for: four threads per processor, and
    // no more than the thread runtime allows (1 in tavir).
    static int MaxTeam();
    // v[0] + ... + v[T-1], T asked from GetNumNodes before each element (0
    // when T < 1).
    static int GetSum(int* v);

    // ------------------------------------------------------------- blocks
    // Block [istart, iend) of 0..n-1 of the calling thread / of thread t:
    // with d = n / m_nthrds in double, thread t starts at int(t*d + 0.5) (0
    // for thread 0) and ends at int((t+1)*d + 0.5), both at most n.  The
    // blocks tile 0..n-1 in thread order and differ in size by at most one;
    // a thread may get an empty block when n < m_nthrds.  This is the rule
    // of CmpiUtility::GetIstartIendI with threads in place of ranks.
    // GetIstartIend belongs inside parallel regions (outside: block 0);
    // GetIstartIendI may be called anywhere.  Null outputs are skipped.
    static void GetIstartIend(int n, int* istart, int* iend);
    static void GetIstartIendI(int n, int* istart, int* iend, int t);

    // ------------------------------------------------------------- folds
    // Per-thread slices: an array of T*n doubles (T = m_nthrds) holds T
    // consecutive slices of n values; slice t belongs to thread t, slice 0
    // is the result.  Summation adds slices 1..T-1, in that order, into
    // slice 0 in one parallel region (each column j is folded by one thread,
    // so the result does not depend on timing); the several-array forms fold
    // all their arrays in the same region.  With bzero set, slices 1..T-1
    // are cleared afterwards, else they keep their values.  Nothing happens
    // when T < 2.  From serial code only.
    static void Summation(double* a, int n, bool bzero);
    static void Summation(double* a, double* b, int n, bool bzero);
    static void Summation(double* a, double* b, double* c, int n, bool bzero);
    static void Summation(double* a, double* b, double* c, double* d, double* e, double* f, int n,
                          bool bzero);
    // The same fold on the calling thread alone, without clearing.
    static void SummationS(double* a, int n);
    static void SummationS(double* a, double* b, double* c, int n);

    // ------------------------------------------------------------- tasks
    // Runs fn(ctx, t) once for every task t in [0, ntasks) on the team and
    // returns when every task has finished.  A task is not tied to a thread:
    // each thread of the team, the caller included, claims the next task
    // not yet taken until none is left, so a thread that the system has
    // preempted holds up only a task it has already claimed, never the
    // others.  Inside task t, GetNodeID() is t and GetIstartIend gives
    // block t, so code written for "thread t of T" runs unchanged and its
    // result does not depend on which thread ran which task.  Tasks must
    // not wait for one another.  From a task, a further call runs its tasks
    // one after the other on the calling thread.  tavir: the tasks in order
    // on the calling thread.  A task that runs out of memory ends with its
    // std::bad_alloc kept (see CompAllocGuard): the other tasks finish, and
    // RunTasks throws std::bad_alloc on the calling thread.  A thread of the
    // team that the system cannot start (no memory for its stack) is met
    // the same way: std::bad_alloc before any task runs.
    static void RunTasks(int ntasks, void (*fn)(void*, int), void* ctx);
    // The calling thread runs a task of RunTasks.
    static bool InTask();
    // How long (microseconds) an idle thread of the team keeps polling for
    // the next piece of work before it sleeps until woken.  Taken from
    // OMP_WAIT_POLICY at start: "passive" 0, "active" 10000; without it
    // 2000 while the team has no more threads than the process has cores
    // (long enough to bridge the serial gaps of a step: a thread that
    // sleeps wakes late), else 50 (a team sharing its cores leaves them to
    // the threads that work).
    static int SpinMicroseconds();
    static void SetSpinMicroseconds(int us);

    // ------------------------------------------------------------- state
    static int m_nthrds;        // team size T of every parallel loop; 1 before OmpInit (always 1 in tavir)
    static bool m_bInitiated;   // OmpInit obtained the requested size; never cleared
};

// Exhausted memory inside a parallel region or a task of RunTasks: a
// std::bad_alloc may not leave the region or the team's thread (the program
// would end at once), so Run keeps it in the thread and Rethrow raises it
// again on the calling thread after the region or the tasks, where the
// caller of the command reports it.  For region bodies without barriers.
// RunTasks guards every task itself.
class CompAllocGuard {
public:
    template <class F> void Run(F&& body) noexcept
    {
        try {
            body();
        } catch (const std::bad_alloc&) {
            m_failed.store(true);
        }
    }
    void Rethrow() const
    {
        if (m_failed.load()) throw std::bad_alloc();
    }

private:
    std::atomic<bool> m_failed{false};
};

// Runs body(t) once for every t in [0, ntasks) (a task of RunTasks each)
// and returns when all have finished; TeamRun: one task per thread number
// of the team.  tavir: body(0) on the calling thread.
template <class F>
void TeamTasks(int ntasks, F&& body)
{
    using B = typename std::remove_reference<F>::type;
    CompUtility::RunTasks(ntasks, [](void* c, int t) { (*static_cast<B*>(c))(t); },
                          const_cast<void*>(static_cast<const void*>(&body)));
}

template <class F>
void TeamRun(F&& body)
{
    TeamTasks(CompUtility::m_nthrds, body);
}

// body(first, end) over the team: [0, n) cut by the block rule, block t
// being task t.
template <class F>
void TeamFor(int n, F&& body)
{
    if (n < 1) return;
    TeamRun([&](int t) {
        int first, end;
        CompUtility::GetIstartIendI(n, &first, &end, t);
        if (first < end) body(first, end);
    });
}

#endif
