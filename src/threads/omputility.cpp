// The thread runtime of tavir_mt, the team of one of tavir, and the
// zero-fill helpers of both builds.
#include "threads/omputility.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include <fftw3.h>
#ifdef TAVIR_MT
#include <omp.h>
#endif

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

// ------------------------------------------------------------- zero fills

#ifdef TAVIR_MT

// Inside a parallel region the fill stays on the calling thread whatever the
// nesting setting of the runtime, so that a thread clearing its own block
// never spawns a team of its own.
void SetZero(double* p, int n)
{
    if (n < 1 || !p) return;
#pragma omp parallel for schedule(static) num_threads(CompUtility::m_nthrds) if (!omp_in_parallel())
    for (int i = 0; i < n; i++) p[i] = 0.0;
}

void SetZero(bool* p, int n)
{
    if (n < 1 || !p) return;
#pragma omp parallel for schedule(static) num_threads(CompUtility::m_nthrds) if (!omp_in_parallel())
    for (int i = 0; i < n; i++) p[i] = false;
}

#else

void SetZero(double* p, int n)
{
    if (n < 1 || !p) return;
    for (int i = 0; i < n; i++) p[i] = 0.0;
}

void SetZero(bool* p, int n)
{
    if (n < 1 || !p) return;
    for (int i = 0; i < n; i++) p[i] = false;
}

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
#pragma omp parallel num_threads(nslices)
    {
        int is, ie;
        CmpiUtility::GetBlock(n, omp_get_num_threads(), omp_get_thread_num(), &is, &ie);
        for (int k = 1; k < nslices; k++) {
            const std::ptrdiff_t off = (std::ptrdiff_t)k * len;
            for (int j = is; j < ie; j++)
                for (int m = 0; m < NA; m++) arrays[m][j] += arrays[m][off + j];
        }
    }
    if (!bzero) return;
    const std::ptrdiff_t nz = (std::ptrdiff_t)(nslices - 1) * len;
    for (int m = 0; m < NA; m++) {
        double* p = arrays[m] + len;
#pragma omp parallel for schedule(static) num_threads(nslices)
        for (std::ptrdiff_t i = 0; i < nz; i++) p[i] = 0.0;
    }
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

void CompUtility::CheckTeam()
{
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

int CompUtility::GetNodeID() { return omp_get_thread_num(); }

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
    CmpiUtility::GetBlock(n, m_nthrds, omp_get_thread_num(), istart, iend);
}

#else // the team of one of tavir

CompUtility::SignalsBlocked::SignalsBlocked() {}
CompUtility::SignalsBlocked::~SignalsBlocked() {}

void CompUtility::CheckTeam() {}

bool CompUtility::OmpInit(int, char**)
{
    m_nthrds = 1;
    m_bInitiated = true;
    return true;
}

int CompUtility::GetNodeID() { return 0; }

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
