// The message-passing layer.  In the message-passing build the transfers go
// through MPI on MPI_COMM_WORLD once MpiInit has run; in the threaded build,
// and before MpiInit / after MpiFinalize, the layer is one process.  While a
// per-host shared-memory segment is attached, sums and broadcasts are handed
// to mpiutility_shm.cpp.
#include "base/mpiutility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility_internal.h"

// ------------------------------------------------------------ static state

int CmpiUtility::m_nnode = 1;
// Together with m_nnode = 1 this makes the process rank 0 of one until MpiInit runs, so block
// splits and tests against a root work before it.
int CmpiUtility::m_inode = 0;
int CmpiUtility::m_itypeparallel = 0;
#ifdef TAVIR_MPI
// ranks print once MpiInit (rank 0) or EnableOutput has said so
bool CmpiUtility::m_breplicaoutput = false;
#else
// the threaded build is one process and always prints
bool CmpiUtility::m_breplicaoutput = true;
#endif
CmdString CmpiUtility::m_shostname;
// Scratch shared by the reductions, in doubles. It grows through PreAllocBuf, which does not keep
// the old contents, so a pointer taken from it goes stale at the next larger request.
double* CmpiUtility::m_tdata = nullptr;
int CmpiUtility::m_nsize_tdata_allocated = 0;
int CmpiUtility::m_iAllocMem = 0;
// Tables indexed by rank and filled by MpiInit: the position of a rank within its run of ranks on
// one host, and the rank that begins that run.
int* CmpiUtility::m_isubnode = nullptr;
int* CmpiUtility::m_imotnode = nullptr;
int CmpiUtility::m_nsubnodes = 1;
tmpi_request_* CmpiUtility::m_sendR = nullptr;

double CmpiUtility::m_icBcast = 0, CmpiUtility::m_icSumm = 0, CmpiUtility::m_icASum = 0;
double CmpiUtility::m_icBarrier = 0, CmpiUtility::m_icIsend = 0, CmpiUtility::m_icIrecv = 0;
double CmpiUtility::m_tsizeBcast = 0, CmpiUtility::m_tsizeSumm = 0, CmpiUtility::m_tsizeASum = 0;
// Unlike the sizes above, which are in bytes, these two count doubles; printsummary multiplies
// them by 8 when it prints.
double CmpiUtility::m_tsizeIsend = 0, CmpiUtility::m_tsizeIrecv = 0;
double CmpiUtility::m_bytesSent = 0;
double CmpiUtility::m_bytesTransposed = 0;
double CmpiUtility::m_timeBcast = 0, CmpiUtility::m_timeSumm = 0, CmpiUtility::m_timeASum = 0;
double CmpiUtility::m_timeBarrier = 0;

int* CmpiUtility::m_pshmii = nullptr;
// A non-null segment is what makes SumToRoot, SumToAll and Bcast try the shared-memory path before
// MPI.
void* CmpiUtility::m_pshm = nullptr;
int CmpiUtility::m_shm_id = -1;
int CmpiUtility::m_shm_size = 0;

namespace {
// Kind of handle held in a tmpi_request_ (its last byte).
enum { kReqNone = 0, kReqLoopback = 1, kReqMpi = 2 };
// The handle itself is copied in from byte 0, so it must be shorter than m_handle or the kind
// would overwrite its last byte.
const int kReqKindByte = (int)sizeof(tmpi_request_::m_handle) - 1;
}  // namespace

namespace tavirmpi {

#ifdef TAVIR_MPI
// Set by MpiInit and cleared by MpiFinalize. The transfers test it to choose between MPI and the
// one-process path.
bool g_mpiactive = false;

void PutMpiRequest(tmpi_request_* req, MPI_Request r)
{
    // The whole handle is cleared first and the kind written last. In the other order the clearing
    // would wipe the kind and the waits would skip or refuse the request.
    memset(req->m_handle, 0, sizeof(req->m_handle));
    memcpy(req->m_handle, &r, sizeof(r));
    req->m_handle[kReqKindByte] = kReqMpi;
}
#endif

// Seconds from one of two clocks with different origins, so only differences mean anything, and
// both readings of an interval must fall on the same side of a change of g_mpiactive.
double WallTime()
{
#ifdef TAVIR_MPI
    if (g_mpiactive) return MPI_Wtime();
#endif
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + 1e-6 * (double)tv.tv_usec;
}

#ifdef TAVIR_MPI
// The library's own waits poll without end: a process waiting for a slower
// one keeps its core busy, so neither that slower process nor another
// program can have it.  Here a wait polls for the spin time, then sleeps
// between polls (10 us at first, doubling up to 50 us: a long wait ends at
// most ~50 us late), and the core is free while it sleeps.
int PollWait(int n, MPI_Request* r)
{
    int done = 0;
    // Transfers that are already complete return here, before the clock is read or the spin time
    // is looked up.
    int err = MPI_Testall(n, r, &done, MPI_STATUSES_IGNORE);
    if (done || err != MPI_SUCCESS) return err;
    // Microseconds to seconds: 200 becomes 0.0002. With 0 the polling loop ends at once and the
    // wait goes straight to sleeping.
    const double spin = 1e-6 * CmpiUtility::SpinMicroseconds();
    const double t0 = MPI_Wtime();
    while (!done && err == MPI_SUCCESS && MPI_Wtime() - t0 < spin)
        err = MPI_Testall(n, r, &done, MPI_STATUSES_IGNORE);
    long ns = 10000;
    while (!done && err == MPI_SUCCESS) {
        struct timespec ts = {0, ns};
        nanosleep(&ts, nullptr);
        // The sleeps run 10000, 20000, 40000, 50000, 50000 ns and so on: 20000 is still below
        // 25000 and doubles, while 40000 is not and goes to the cap.
        ns = ns < 25000 ? 2 * ns : 50000;
        err = MPI_Testall(n, r, &done, MPI_STATUSES_IGNORE);
    }
    return err;
}

// The handle comes by value, so completion resets only this copy. The caller's variable still
// holds the old handle and must not be waited for again.
int PollWait(MPI_Request r) { return PollWait(1, &r); }
#endif

}  // namespace tavirmpi

using namespace tavirmpi;

namespace {

// Error code of a failed transfer of the one-process layer.
const int kLoopbackError = 1;

#ifdef TAVIR_MPI
// Counts and offsets, in units of the transfer, of the blocks
// starts[j]..ends[j]-1 of width units each, one block per process.
void blockLayout(const int* starts, const int* ends, int width, int nnode, std::vector<int>* counts,
                 std::vector<int>* displs)
{
    // A block 10..13 (starts 10, ends 14) of width 3 gets count 12 and offset 30. The products are
    // int, so the array measured in transfer units must stay below 2^31.
    counts->resize((size_t)nnode);
    displs->resize((size_t)nnode);
    for (int j = 0; j < nnode; ++j) {
        (*counts)[(size_t)j] = width * (ends[j] - starts[j]);
        (*displs)[(size_t)j] = width * starts[j];
    }
}
#endif

#ifdef TAVIR_MPI
bool s_mpifinalized = false;   // MPI cannot be started again
// the channel of the grid transposes: a copy of the world's communicator,
// whose messages never match those of the other transfers
MPI_Comm s_gridcomm = MPI_COMM_NULL;
MPI_Comm ChannelComm(int channel)
{
    // Until MpiInit has made the copy, and after MpiFinalize has freed it, the grid channel falls
    // back to the world. Both ends of a transfer must name the same channel, since messages do not
    // cross communicators.
    return channel == CmpiUtility::CH_GRID && s_gridcomm != MPI_COMM_NULL ? s_gridcomm : MPI_COMM_WORLD;
}

// Strictly smaller, not equal: the last byte of m_handle is taken by the kind.
static_assert(sizeof(MPI_Request) < sizeof(tmpi_request_::m_handle),
              "tmpi_request_ too small for MPI_Request");
#endif

// Point-to-point transfers of a one-process group: a send to rank 0 is
// delivered to a receive from rank 0, in posting order.
struct tloopback_ {
    // Number stored in the caller's request, by which LoopWait finds the entry again. The first
    // one given out is 1.
    int id;
    bool send;
    // The caller's own memory, not a copy: data moves when the second of the two transfers is
    // posted, so a send buffer must stay unchanged and a receive buffer alive until then.
    double* buf;
    int n;
    bool done;
    int err;
};
// Matched entries stay in the list with their result until LoopWait takes them out, because the
// wait may come long after the match.
std::vector<tloopback_> s_loop;
int s_loopid = 0;

void PutLoopRequest(tmpi_request_* req, int id)
{
    memset(req->m_handle, 0, sizeof(req->m_handle));
    memcpy(req->m_handle, &id, sizeof(id));
    req->m_handle[kReqKindByte] = kReqLoopback;
}

int LoopPost(bool send, double* buf, int n, int peer, tmpi_request_* req)
{
    // The group has one process, so rank 0 is the sole possible peer. An empty transfer may have a
    // null buffer. A refused post returns before req is written, so the returned code has to be
    // checked before req is used.
    if (peer != 0 || n < 0 || (n > 0 && !buf)) return kLoopbackError;
    tloopback_ t{++s_loopid, send, buf, n, false, 0};
    // match with the oldest pending transfer of the other direction
    for (size_t i = 0; i < s_loop.size(); ++i) {
        tloopback_& o = s_loop[i];
        if (o.done || o.send == send) continue;
        // Either side may be posted first, so the roles are sorted out here: s is the sender and r
        // the receiver, whichever of the two is the new one.
        const tloopback_& s = send ? t : o;
        const tloopback_& r = send ? o : t;
        // Sending 5 doubles to a receive of 3 copies nothing and marks both sides failed. Sending
        // 3 to a receive of 5 is fine and leaves the last two elements as they were.
        const int err = s.n > r.n ? kLoopbackError : 0;   // message longer than the receive buffer
        if (!err && s.n > 0) memmove(r.buf, s.buf, sizeof(double) * (size_t)s.n);
        o.done = t.done = true;
        o.err = t.err = err;
        break;
    }
    // Appended after the search, since growing the vector could move its entries and invalidate
    // the reference to the partner while it is still being updated.
    s_loop.push_back(t);
    if (req) PutLoopRequest(req, t.id);
    // Zero means the transfer was posted. A length mismatch found while matching is kept in the
    // entry and comes out of LoopWait.
    return 0;
}

int LoopWait(int id)
{
    for (size_t i = 0; i < s_loop.size(); ++i) {
        if (s_loop[i].id != id) continue;
        // an unmatched transfer would never complete: report it instead of waiting
        const int err = s_loop[i].done ? s_loop[i].err : kLoopbackError;
        // Removing the entry makes a number good for one wait; a second wait finds nothing and
        // gets the error below. It also keeps an unmatched transfer that was given up from pairing
        // with a later post.
        s_loop.erase(s_loop.begin() + (long)i);
        return err;
    }
    return kLoopbackError;
}

// Sums buf element by element over the ranks; the total replaces buf on root, and on the MPI path
// the other ranks keep their own contribution. It is collective, so every rank must call it with
// the same count and root.
template <class T>
bool SumToRoot(T* buf, int count, int root)
{
    if (count < 0 || (count > 0 && !buf)) return false;
#ifdef TAVIR_MPI
    // through the host's segment while there is one; false: it is gone on every rank
    if (CmpiUtility::m_pshm && ShmSummation(buf, count, root)) return true;
#endif
    CmpiUtility::PreAllocBuf((int)ScratchElems<T>(count));
    const double t0 = WallTime();
#ifdef TAVIR_MPI
    if (g_mpiactive) {
        // Fetched after PreAllocBuf, which may have replaced the buffer. The timer also starts
        // after it, so an allocation is not counted as transfer time.
        void* scratch = CmpiUtility::m_tdata;
        MPI_Request r;
        if (MPI_Ireduce(buf, scratch, count, TypeOf<T>(), MPI_SUM, root, MPI_COMM_WORLD, &r) == MPI_SUCCESS &&
            PollWait(r) == MPI_SUCCESS && CmpiUtility::m_inode == root)
            memcpy(buf, scratch, sizeof(T) * (size_t)count);
    }
#else
    (void)root;
#endif
    CmpiUtility::m_timeSumm += WallTime() - t0;
    CmpiUtility::m_tsizeSumm += (double)count * sizeof(T);
    // The root receives, so it adds nothing to the bytes sent, while the size of the sum is
    // counted on every rank.
    if (CmpiUtility::m_inode != root) CmpiUtility::m_bytesSent += (double)count * sizeof(T);
    CmpiUtility::m_icSumm += 1;
    return true;
}

// Declared ahead because SumToAll, which comes before the definition, calls it.
template <class T> bool Bcast(T* buf, int count, int root);

template <class T>
bool SumToAll(T* buf, int count)
{
    if (count < 0 || (count > 0 && !buf)) return false;
#ifdef TAVIR_MPI
    // with a segment: a sum to rank 0 and a broadcast from it, each keeping
    // its own statistics; only the call is counted here
    if (CmpiUtility::m_pshm && ShmSummation(buf, count, 0)) {
        // The first step left the total on rank 0 alone; without this broadcast the other ranks
        // would go on with something else than the sum.
        Bcast(buf, count, 0);
        CmpiUtility::m_icASum += 1;
        return true;
    }
#endif
    CmpiUtility::PreAllocBuf((int)ScratchElems<T>(count));
    const double t0 = WallTime();
#ifdef TAVIR_MPI
    // Without MPI the buffer already holds the sum over the one process, so nothing is moved, yet
    // the call is still counted in the statistics below.
    if (g_mpiactive) {
        void* scratch = CmpiUtility::m_tdata;
        MPI_Request r;
        // The result arrives in the scratch and is copied over buf only after both the start and
        // the wait succeeded, so a failed reduction leaves the rank's own values in place.
        if (MPI_Iallreduce(buf, scratch, count, TypeOf<T>(), MPI_SUM, MPI_COMM_WORLD, &r) == MPI_SUCCESS &&
            PollWait(r) == MPI_SUCCESS)
            memcpy(buf, scratch, sizeof(T) * (size_t)count);
    }
#endif
    CmpiUtility::m_timeASum += WallTime() - t0;
    CmpiUtility::m_tsizeASum += (double)count * sizeof(T);
    CmpiUtility::m_bytesSent += (double)count * sizeof(T);
    CmpiUtility::m_icASum += 1;
    return true;
}

template <class T>
bool Bcast(T* buf, int count, int root)
{
    if (count < 0 || (count > 0 && !buf)) return false;
#ifdef TAVIR_MPI
    // A false result means the segment did not carry the data, and the broadcast goes on through
    // MPI.
    if (CmpiUtility::m_pshm && ShmBcast(buf, count, root)) return true;
#endif
    const double t0 = WallTime();
#ifdef TAVIR_MPI
    MPI_Request r;
    if (g_mpiactive && MPI_Ibcast(buf, count, TypeOf<T>(), root, MPI_COMM_WORLD, &r) == MPI_SUCCESS) PollWait(r);
#else
    (void)root;
#endif
    CmpiUtility::m_tsizeBcast += (double)count * sizeof(T);
    // A broadcast of 1000 doubles adds 8000 to m_tsizeBcast on every rank, but 8000 to m_bytesSent
    // on the root alone.
    if (CmpiUtility::m_inode == root) CmpiUtility::m_bytesSent += (double)count * sizeof(T);
    CmpiUtility::m_timeBcast += WallTime() - t0;
    CmpiUtility::m_icBcast += 1;
    return true;
}

// Here n is the number of elements from one rank, not the total. On root, recv needs room for n
// times the number of ranks, and the block of rank j lands at recv + n * j.
template <class T>
bool Gather(T* send, int n, T* recv, int root)
{
    if (n < 0) return false;
#ifdef TAVIR_MPI
    if (g_mpiactive) {
        MPI_Request r;
        if (MPI_Igather(send, n, TypeOf<T>(), recv, n, TypeOf<T>(), root, MPI_COMM_WORLD, &r) == MPI_SUCCESS)
            PollWait(r);
        if (CmpiUtility::m_inode != root) CmpiUtility::m_bytesSent += (double)n * sizeof(T);
        return true;
    }
#else
    (void)root;
#endif
    // With one process the gathered array is that process's own block. The buffers may be the
    // same, where nothing needs doing, or overlap, which memmove allows.
    if (n > 0 && send != recv) memmove(recv, send, sizeof(T) * (size_t)n);
    return true;
}

// As Gather, but every rank receives the whole array, so recv needs room for n times the number of
// ranks everywhere.
template <class T>
bool AllGather(T* send, int n, T* recv)
{
    if (n < 0) return false;
#ifdef TAVIR_MPI
    if (g_mpiactive) {
        MPI_Request r;
        if (MPI_Iallgather(send, n, TypeOf<T>(), recv, n, TypeOf<T>(), MPI_COMM_WORLD, &r) == MPI_SUCCESS)
            PollWait(r);
        CmpiUtility::m_bytesSent += (double)n * sizeof(T);
        return true;
    }
#endif
    if (n > 0 && send != recv) memmove(recv, send, sizeof(T) * (size_t)n);
    return true;
}

}  // namespace

// What it frees is static and shared by the whole program, so the end of any instance takes the
// tables and the scratch away from all users. The pointers are nulled so that a second destructor
// deletes nothing.
CmpiUtility::~CmpiUtility()
{
    ReleaseBuf();
    delete[] m_isubnode;
    delete[] m_imotnode;
    delete[] m_sendR;
    m_isubnode = m_imotnode = nullptr;
    m_sendR = nullptr;
}

// ------------------------------------------------------------ start and end

void CmpiUtility::MakeHostGroups(const CmdString* names, int n, int* subnode, int* motnode, int* groupsize)
{
    // Only neighbours are compared. Hosts a, a, b, a give subnode 0 1 0 0, motnode 0 0 2 3 and
    // groupsize 2 2 1 1: the last a starts a group of its own because b lies between.
    if (n <= 0) return;
    subnode[0] = 0;
    motnode[0] = 0;
    for (int j = 1; j < n; ++j) {
        if (names[j] == names[j - 1]) {
            subnode[j] = subnode[j - 1] + 1;
            motnode[j] = motnode[j - 1];
        } else {
            subnode[j] = 0;
            motnode[j] = j;
        }
    }
    // a group is a run of consecutive ranks starting at its master
    for (int j = 0; j < n;) {
        int k = j + 1;
        while (k < n && motnode[k] == j) ++k;
        for (int i = j; i < k; ++i) groupsize[i] = k - j;
        j = k;
    }
}

#ifdef TAVIR_MPI
namespace {

// The process was started by a launcher (mpirun, or a PMIx or PMI launcher
// such as srun), whose runtime serves it.
bool startedByLauncher()
{
    // Being set is enough; the value of the variable is not looked at.
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "OMPI_MCA_orte_ess_num_procs", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (getenv(v)) return true;
    return false;
}

}  // namespace
#endif

bool CmpiUtility::MpiInit(int* argc, char*** argv)
{
#ifdef TAVIR_MPI
    if (!g_mpiactive && !s_mpifinalized) {
        // A process started on its own is one process.  Left to itself,
        // Open MPI forks a server process for it (orted), which keeps
        // megabyte-sized shared-memory files and a session folder in the
        // temporary folder, with threads of the process connected to it,
        // and tears all of it down again in MPI_Finalize: every start costs
        // seconds, a file-size limit makes MPI_Init fail, and the end of one
        // process hangs on a second one.  One process needs none of it: it
        // runs on its own, with no session folder (those of processes on
        // their own would all share one name and remove it under each
        // other).  Settings the user made stay.
        if (!startedByLauncher()) {
            // Has to come before MPI_Init, which reads these settings from the environment. The
            // final 0 tells setenv not to replace a value that is already there.
            setenv("OMPI_MCA_ess_singleton_isolated", "1", 0);
            setenv("OMPI_MCA_orte_create_session_dirs", "0", 0);
        }
        // a library of the process may have started MPI already
        int started = 0;
        MPI_Initialized(&started);
        if (!started) MPI_Init(argc, argv);
        // Set even when a library had started MPI, so MpiFinalize will end MPI in that case too.
        g_mpiactive = true;
    }
    if (g_mpiactive) {
        MPI_Comm_size(MPI_COMM_WORLD, &m_nnode);
        MPI_Comm_rank(MPI_COMM_WORLD, &m_inode);
        // Duplicating a communicator is collective, so every rank must come through MpiInit. The
        // null test keeps a repeated call from making a second copy.
        if (s_gridcomm == MPI_COMM_NULL) MPI_Comm_dup(MPI_COMM_WORLD, &s_gridcomm);
    }
#else
    (void)argc;
    (void)argv;
    m_nnode = 1;
    m_inode = 0;
#endif
    const int N = m_nnode;
    // This only switches printing on. Other ranks keep the setting they had, which EnableOutput
    // can change.
    if (m_inode == 0) m_breplicaoutput = true;

    m_shostname = CsysUtility::GetHostName();
    if (m_shostname.isEmpty()) {
        fprintf(stderr, "** hostname is null at node %d\n", m_inode);
        fflush(stderr);
    }

    // every rank's host name on rank 0, in buffers of one common width
    std::vector<CmdString> names;
    if (m_inode == 0) {
        names.resize((size_t)N);
        names[0] = m_shostname;
    }
#ifdef TAVIR_MPI
    // Two rounds: rank 0 collects the name lengths to find the longest, then the names themselves
    // in buffers of that common width. Each message carries its sender's rank as the tag, which
    // the receives ask for.
    if (g_mpiactive && N > 1) {
        int maxlen = m_shostname.len();
        MPI_Request r;
        if (m_inode == 0) {
            for (int j = 1; j < N; ++j) {
                int len = 0;
                MPI_Irecv(&len, 1, MPI_INT, j, j, MPI_COMM_WORLD, &r);
                MPI_Wait(&r, MPI_STATUS_IGNORE);
                if (len > maxlen) maxlen = len;
            }
        } else {
            int len = maxlen;
            MPI_Isend(&len, 1, MPI_INT, 0, m_inode, MPI_COMM_WORLD, &r);
            MPI_Wait(&r, MPI_STATUS_IGNORE);
        }
        // The senders need the maximum as well, because each of them sends exactly width
        // characters.
        MPI_Bcast(&maxlen, 1, MPI_INT, 0, MPI_COMM_WORLD);
        const int width = GetHostNameWidth(maxlen);
        std::vector<char> buf((size_t)width, 0);
        if (m_inode == 0) {
            for (int j = 1; j < N; ++j) {
                MPI_Irecv(buf.data(), width, MPI_CHAR, j, j, MPI_COMM_WORLD, &r);
                MPI_Wait(&r, MPI_STATUS_IGNORE);
                // Ends the text inside the buffer whatever arrived, as Set reads up to a
                // terminator.
                buf[(size_t)width - 1] = 0;
                names[(size_t)j].Set(buf.data());
            }
        } else {
            m_shostname.copyTo(buf.data(), width);
            MPI_Isend(buf.data(), width, MPI_CHAR, 0, m_inode, MPI_COMM_WORLD, &r);
            MPI_Wait(&r, MPI_STATUS_IGNORE);
        }
    }
#endif

    // Frees the tables of an earlier call, so MpiInit may run more than once; on the first call
    // the pointers are null and delete does nothing.
    delete[] m_isubnode;
    delete[] m_imotnode;
    delete[] m_sendR;
    m_isubnode = new (std::nothrow) int[N];
    CsysUtility::AccertMemAlloc("m_isubnode", m_isubnode);
    m_imotnode = new (std::nothrow) int[N];
    CsysUtility::AccertMemAlloc("m_imotnode", m_imotnode);
    m_sendR = new (std::nothrow) tmpi_request_[N];
    CsysUtility::AccertMemAlloc("m_sendR", m_sendR);
    std::vector<int> groupsize((size_t)N, 1);

    if (m_inode == 0) {
        // Only rank 0 has the names, so it works out the groups alone; the other ranks get the
        // results from the broadcasts below.
        MakeHostGroups(names.data(), N, m_isubnode, m_imotnode, groupsize.data());
        if (CsysUtility::m_mainargv.verbose >= 0) {
            for (int j = 0; j < N; ++j) {
                // Subrank 0 marks the first rank of a group. Its line shows how many others follow
                // it, so a group of 4 prints 3; the other lines name the rank that leads them.
                if (m_isubnode[j] != 0)
                    CsysUtility::logpf("# MPI replica %d at %s, subrank %d, master ID %d\n", j,
                                       names[(size_t)j].c_str(), m_isubnode[j], m_imotnode[j]);
                else
                    CsysUtility::logpf("# MPI replica %d at %s, subrank %d, #slaves %d\n", j,
                                       names[(size_t)j].c_str(), 0, groupsize[(size_t)j] - 1);
            }
        }
    }

    // the three tables to every rank; counted in volume and time, not in calls
    int* tables[3] = {m_isubnode, m_imotnode, groupsize.data()};
    for (int k = 0; k < 3; ++k) {
        const double t0 = WallTime();
#ifdef TAVIR_MPI
        if (g_mpiactive) MPI_Bcast(tables[k], N, MPI_INT, 0, MPI_COMM_WORLD);
#endif
        (void)tables[k];
        m_tsizeBcast += 4.0 * N;
        m_timeBcast += WallTime() - t0;
    }

    // Must follow the broadcasts: until then the other ranks hold the initial 1 in groupsize.
    m_nsubnodes = groupsize[(size_t)m_inode];
    return true;
}

void CmpiUtility::MpiAbort(int code)
{
#ifdef TAVIR_MPI
    // Done first because MPI_Abort is not expected to return. Where MPI is not active the method
    // simply comes back, so a caller cannot count on it to end the process.
    ShmDetach();
    if (g_mpiactive) MPI_Abort(MPI_COMM_WORLD, code);
#endif
    (void)code;
}

bool CmpiUtility::MpiFinalize()
{
#ifdef TAVIR_MPI
    // a segment still attached (an early end) goes with this process: it was
    // marked for removal when every rank of the host had attached it
    ShmDetach();
    if (g_mpiactive) {
        // The copy must be freed while MPI still runs, as no communicator can be freed after
        // MPI_Finalize.
        if (s_gridcomm != MPI_COMM_NULL) MPI_Comm_free(&s_gridcomm);
        MPI_Finalize();
        g_mpiactive = false;
        s_mpifinalized = true;
    }
#endif
    return true;
}

// ------------------------------------------------------------ gates and blocks

void CmpiUtility::EnableOutput(bool all)
{
    m_breplicaoutput = all || m_inode == 0;
}

int CmpiUtility::GetAveNum(int n)
{
    const int N = m_nnode > 0 ? m_nnode : 1;
    // Division rounded up, for n from 0: 10 items on 4 ranks give 3, and 8 items give 2.
    return n / N + (n % N != 0 ? 1 : 0);
}

void CmpiUtility::GetIstartIend(int n, int* istart, int* iend)
{
    GetIstartIendI(n, istart, iend, m_inode);
}

void CmpiUtility::GetIstartIendI(int n, int* istart, int* iend, int rank)
{
    GetBlock(n, m_nnode, rank, istart, iend);
}

// The conversions truncate, so a fractional part of exactly one half goes up.
void CmpiUtility::GetBlock(int n, int parts, int part, int* istart, int* iend)
{
    // For 10 items in 4 parts x is 2.5 and the bounds are 0, 3, 5, 8, 10, so the sizes are 3, 2,
    // 3, 2. The end of one part and the start of the next come from the same expression, so blocks
    // leave no gap and do not overlap. With more parts than items some blocks are empty: 2 items
    // in 4 parts give bounds 0, 1, 1, 2, 2.
    const int N = parts > 0 ? parts : 1;
    const double x = (double)n / (double)N;
    int s = part == 0 ? 0 : (int)(part * x + 0.5);
    int e = (int)((part + 1) * x + 0.5);
    // Keeps a part number past the last one inside the array: it gets the empty block n..n.
    if (s > n) s = n;
    if (e > n) e = n;
    if (istart) *istart = s;
    if (iend) *iend = e;
}

CmdString CmpiUtility::GetNodeIdString()
{
    CmdString s;
    s.format("%06d", m_inode);
    return s;
}

bool CmpiUtility::IsMessagePassingBuild()
{
#ifdef TAVIR_MPI
    return true;
#else
    return false;
#endif
}

CmdString CmpiUtility::GetNodeTag()
{
    CmdString s;
    if (IsMessagePassingBuild()) s.format(" on node %d", m_inode);
    return s;
}

CmdString CmpiUtility::GetFileName(const CmdString& name)
{
    CmdString ext = CsysUtility::GetFileExtName(name.c_str());
    CmdString s = CsysUtility::GetFileNameWithoutExt(name.c_str());
    CmdString rank;
    rank.format("%d", m_inode);
    // The rank goes between the stem and the extension: stem out with extension log becomes
    // out3.log on rank 3. Ranks thus write to different files.
    s.Append(rank);
    if (ext.isNotEmpty()) {
        s.Append('.');
        s.Append(ext);
    }
    return s;
}

// ------------------------------------------------------------ collectives

bool CmpiUtility::MpiBarrier()
{
    const double t0 = WallTime();
#ifdef TAVIR_MPI
    MPI_Request r;
    if (g_mpiactive && MPI_Ibarrier(MPI_COMM_WORLD, &r) == MPI_SUCCESS) PollWait(r);
#endif
    m_icBarrier += 1;
    m_timeBarrier += WallTime() - t0;
    return true;
}

bool CmpiUtility::MpiBcast(int* buf, int count, int root) { return Bcast(buf, count, root); }
bool CmpiUtility::MpiBcast(double* buf, int count, int root) { return Bcast(buf, count, root); }

bool CmpiUtility::MpiSummation(int* buf, int count, int root) { return SumToRoot(buf, count, root); }
bool CmpiUtility::MpiSummation(long* buf, int count, int root) { return SumToRoot(buf, count, root); }
bool CmpiUtility::MpiSummation(double* buf, int count, int root) { return SumToRoot(buf, count, root); }

bool CmpiUtility::MpiAllSummation(int* buf, int count) { return SumToAll(buf, count); }
bool CmpiUtility::MpiAllSummation(double* buf, int count) { return SumToAll(buf, count); }

bool CmpiUtility::MpiAllMax(double* buf, int count)
{
    if (count < 0 || (count > 0 && !buf)) return false;
#ifdef TAVIR_MPI
    // One process already holds its maximum, so buf and the statistics stay untouched. Otherwise
    // the reduction works in place and needs no scratch, and it is counted among the
    // all-reductions.
    if (g_mpiactive && m_nnode > 1) {
        const double t0 = WallTime();
        MPI_Request r;
        if (MPI_Iallreduce(MPI_IN_PLACE, buf, count, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD, &r) == MPI_SUCCESS)
            PollWait(r);
        m_timeASum += WallTime() - t0;
        m_tsizeASum += 8.0 * count;
        m_bytesSent += 8.0 * count;
        m_icASum += 1;
    }
#endif
    return true;
}

bool CmpiUtility::MpiGather(int* send, int n, int* recv, int root) { return Gather(send, n, recv, root); }
bool CmpiUtility::MpiGather(long* send, int n, long* recv, int root) { return Gather(send, n, recv, root); }
bool CmpiUtility::MpiGather(double* send, int n, double* recv, int root) { return Gather(send, n, recv, root); }

bool CmpiUtility::MpiAllGather(int* send, int n, int* recv) { return AllGather(send, n, recv); }
bool CmpiUtility::MpiAllGather(double* send, int n, double* recv) { return AllGather(send, n, recv); }

// Here n is the count for one pair of ranks: elements n * j to n * j + n - 1 of send go to rank j,
// and both arrays need n times the number of ranks.
bool CmpiUtility::MpiAlltoAll(int* send, int* recv, int n)
{
    if (n < 0) return false;
#ifdef TAVIR_MPI
    if (g_mpiactive) {
        MPI_Request r;
        if (MPI_Ialltoall(send, n, MPI_INT, recv, n, MPI_INT, MPI_COMM_WORLD, &r) == MPI_SUCCESS) PollWait(r);
        // The block a rank keeps for itself is not sent: n = 10 on 4 ranks counts 4 * 10 * 3 = 120
        // bytes.
        m_bytesSent += 4.0 * n * (m_nnode - 1);
        return true;
    }
#endif
    if (n > 0 && send != recv) memmove(recv, send, sizeof(int) * (size_t)n);
    return true;
}

bool CmpiUtility::MpiAlltoAllv(int* send, int* sendcounts, int* senddispls, int* recv, int* recvcounts,
                               int* recvdispls)
{
#ifdef TAVIR_MPI
    if (g_mpiactive) {
        MPI_Request r;
        if (MPI_Ialltoallv(send, sendcounts, senddispls, MPI_INT, recv, recvcounts, recvdispls, MPI_INT,
                           MPI_COMM_WORLD, &r) == MPI_SUCCESS)
            PollWait(r);
        for (int j = 0; j < m_nnode; ++j)
            if (j != m_inode) m_bytesSent += 4.0 * sendcounts[j];
        return true;
    }
#endif
    // With one process only entry 0 of the tables applies. More data than the receive count allows
    // is refused before anything is copied.
    const int n = sendcounts[0];
    if (n < 0 || n > recvcounts[0]) return false;
    if (n > 0) memmove(recv + recvdispls[0], send + senddispls[0], sizeof(int) * (size_t)n);
    return true;
}

// ------------------------------------------------------------ point to point

int CmpiUtility::MpiIsend(double* buf, int n, int dest, tmpi_request_* req, int channel)
{
    m_icIsend += 1;
    m_tsizeIsend += n;
    // Messages to oneself and those on the grid channel stay out of this total, although the two
    // counters above include them.
    if (dest != m_inode && channel == CH_WORLD) m_bytesSent += 8.0 * n;
#ifdef TAVIR_MPI
    if (g_mpiactive) {
        MPI_Request r = MPI_REQUEST_NULL;
        // The tag is the sender's rank, and MpiIrecv asks for its source as the tag; change one
        // and the other must follow. The buffer must stay unchanged until the request has been
        // waited for.
        const int err = MPI_Isend(buf, n, MPI_DOUBLE, dest, m_inode, ChannelComm(channel), &r);
        if (req) PutMpiRequest(req, r);
        return err;
    }
#endif
    return LoopPost(true, buf, n, dest, req);
}

int CmpiUtility::MpiIrecv(double* buf, int n, int source, tmpi_request_* req, int channel)
{
    m_icIrecv += 1;
    m_tsizeIrecv += n;
#ifdef TAVIR_MPI
    if (g_mpiactive) {
        MPI_Request r = MPI_REQUEST_NULL;
        const int err = MPI_Irecv(buf, n, MPI_DOUBLE, source, source, ChannelComm(channel), &r);
        if (req) PutMpiRequest(req, r);
        return err;
    }
#endif
    (void)channel;
    // The one-process layer keeps a single queue for both channels, so transfers pair up in
    // posting order whatever channel they name.
    return LoopPost(false, buf, n, source, req);
}

int CmpiUtility::MpiWait(tmpi_request_* req)
{
    if (!req) return kLoopbackError;
    const int kind = req->m_handle[kReqKindByte];
    // Clearing the kind makes the request single-use: another MpiWait reports an error, and
    // MpiWaitAll skips it. The handle bytes stay and are read below.
    req->m_handle[kReqKindByte] = kReqNone;
    if (kind == kReqLoopback) {
        int id;
        memcpy(&id, req->m_handle, sizeof(id));
        return LoopWait(id);
    }
#ifdef TAVIR_MPI
    if (kind == kReqMpi && g_mpiactive) {
        MPI_Request r;
        memcpy(&r, req->m_handle, sizeof(r));
        return PollWait(r);
    }
#endif
    return kLoopbackError;
}

int CmpiUtility::MpiWaitAll(tmpi_request_* reqs, int n)
{
    int err = 0;
#ifdef TAVIR_MPI
    // the pending transfers of the library, waited for together
    static std::vector<MPI_Request> pending;
    // The list is static and keeps its capacity, so repeated waits of similar size allocate
    // nothing. Being shared, it must be emptied here, and two calls must not run at the same time.
    pending.clear();
#endif
    for (int k = 0; k < n; k++) {
        tmpi_request_* req = reqs + k;
        const int kind = req->m_handle[kReqKindByte];
        // An unused or already completed slot is no error here, unlike in MpiWait, so an array
        // that is only partly filled can be passed whole.
        if (kind == kReqNone) continue;
        req->m_handle[kReqKindByte] = kReqNone;
        if (kind == kReqLoopback) {
            int id;
            memcpy(&id, req->m_handle, sizeof(id));
            // Codes are combined by bits, so a non-zero result says that something failed but is
            // not necessarily the code of any one transfer.
            err |= LoopWait(id);
        }
#ifdef TAVIR_MPI
        else if (kind == kReqMpi && g_mpiactive) {
            MPI_Request r;
            memcpy(&r, req->m_handle, sizeof(r));
            pending.push_back(r);
        }
#endif
        else {
            err |= kLoopbackError;
        }
    }
#ifdef TAVIR_MPI
    if (!pending.empty()) err |= PollWait((int)pending.size(), pending.data());
#endif
    return err;
}

namespace {

// The wait policy's poll time, else the default for the run's processes
// on this machine (as the launcher says, else all) and its cores.
int spinFromEnvironment()
{
    const int policy = CsysUtility::WaitPolicyMicroseconds();
    // Zero counts as a set policy, meaning no polling; a negative value leads on to the default.
    if (policy >= 0) return policy;
    const char* local = getenv("OMPI_COMM_WORLD_LOCAL_SIZE");
    // A missing, zero or non-numeric variable falls back to the total number of processes: "8"
    // gives 8, "abc" is read as 0 and gives m_nnode.
    const int here = local && atoi(local) > 0 ? atoi(local) : CmpiUtility::m_nnode;
    return CsysUtility::DefaultPollMicroseconds(here, sysconf(_SC_NPROCESSORS_ONLN));
}

// Negative means not yet worked out.
int s_spinus = -1;

}  // namespace

int CmpiUtility::SpinMicroseconds()
{
    // Worked out at the first request and then kept. As the default may depend on m_nnode, a first
    // request before MpiInit would fix it for one process.
    if (s_spinus < 0) s_spinus = spinFromEnvironment();
    return s_spinus;
}

// Values below 0 become 0, because a negative one would read as unset and bring the default back.
void CmpiUtility::SetSpinMicroseconds(int us) { s_spinus = us > 0 ? us : 0; }

bool CmpiUtility::MpiSync(double* p, int* starts, int* ends)
{
    // One broadcast per rank, each from the owner of the block, with three doubles per item. Every
    // rank must pass the same tables, since the calls have to agree in count and root.
    for (int j = 0; j < m_nnode; ++j) MpiBcast(p + 3L * starts[j], 3 * (ends[j] - starts[j]), j);
    return true;
}

bool CmpiUtility::MpiSync(double* p, int n)
{
    for (int j = 0; j < m_nnode; ++j) {
        int s, e;
        GetIstartIendI(n, &s, &e, j);
        MpiBcast(p + 3L * s, 3 * (e - s), j);
    }
    return true;
}

bool CmpiUtility::MpiSyncSum(double* p, int* starts, int* ends)
{
    // The opposite of MpiSync: the contributions of all ranks to block j are added up on rank j. A
    // rank then has valid sums in its own block only, and MpiSync can spread them.
    for (int j = 0; j < m_nnode; ++j) {
        PreAllocBuf(ends[j] - starts[j]);
        MpiSummation(p + 3L * starts[j], 3 * (ends[j] - starts[j]), j);
    }
    return true;
}

bool CmpiUtility::MpiSyncSum(double* p, int n)
{
    for (int j = 0; j < m_nnode; ++j) {
        int s, e;
        GetIstartIendI(n, &s, &e, j);
        PreAllocBuf(e - s);
        MpiSummation(p + 3L * s, 3 * (e - s), j);
    }
    return true;
}

bool CmpiUtility::MpiAllGatherBlocks(double* p, const int* starts, const int* ends, int width)
{
    // the doubles as their bytes (the processes of a run share one layout)
    return MpiAllGatherBlocks(reinterpret_cast<unsigned char*>(p), starts, ends, 8 * width);
}

bool CmpiUtility::MpiAllGatherBlocks(unsigned char* p, const int* starts, const int* ends, int width)
{
#ifdef TAVIR_MPI
    if (g_mpiactive && m_nnode > 1) {
        std::vector<int> counts, displs;
        // Counts and offsets are bytes here and must fit an int, so the array has to stay below 2
        // GB.
        blockLayout(starts, ends, width, m_nnode, &counts, &displs);
        const double t0 = WallTime();
        MPI_Request r;
        // In place: each rank's own block must already stand at its final position in p, and the
        // others are filled in around it.
        if (MPI_Iallgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, p, counts.data(), displs.data(), MPI_BYTE,
                            MPI_COMM_WORLD, &r) == MPI_SUCCESS)
            PollWait(r);
        m_timeBcast += WallTime() - t0;
        // Last end minus first start is the total only when the blocks follow one another in rank
        // order without gaps.
        m_tsizeBcast += (double)width * (ends[m_nnode - 1] - starts[0]);
        m_bytesSent += (double)width * (ends[m_inode] - starts[m_inode]);
        m_icBcast += 1;
    }
#else
    (void)p;
    (void)starts;
    (void)ends;
    (void)width;
#endif
    return true;
}

bool CmpiUtility::MpiGatherBlocks(double* p, const int* starts, const int* ends, int width, int root)
{
#ifdef TAVIR_MPI
    if (g_mpiactive && m_nnode > 1) {
        std::vector<int> counts, displs;
        blockLayout(starts, ends, width, m_nnode, &counts, &displs);
        const double t0 = WallTime();
        const int mine = counts[(size_t)m_inode];
        double* at = p + (size_t)width * starts[m_inode];
        MPI_Request r;
        // The root's own block stays where it is in p and the others arrive around it. The other
        // ranks just send their block; the counts and offsets matter on the root alone.
        const int err = m_inode == root ? MPI_Igatherv(MPI_IN_PLACE, 0, MPI_DOUBLE, p, counts.data(), displs.data(),
                                                       MPI_DOUBLE, root, MPI_COMM_WORLD, &r)
                                        : MPI_Igatherv(at, mine, MPI_DOUBLE, nullptr, nullptr, nullptr, MPI_DOUBLE,
                                                       root, MPI_COMM_WORLD, &r);
        if (err == MPI_SUCCESS) PollWait(r);
        m_timeBcast += WallTime() - t0;
        if (m_inode != root) m_bytesSent += 8.0 * mine;
        m_icBcast += 1;
    }
#else
    (void)p;
    (void)starts;
    (void)ends;
    (void)width;
    (void)root;
#endif
    return true;
}

bool CmpiUtility::MpiSumBlocksToOwners(double* p, const int* starts, const int* ends, int width)
{
#ifdef TAVIR_MPI
    if (g_mpiactive && m_nnode > 1) {
        std::vector<int> counts, displs;
        blockLayout(starts, ends, width, m_nnode, &counts, &displs);
        const int mine = counts[(size_t)m_inode];
        // At least one element, so that a rank with an empty block still passes a real buffer.
        PreAllocBuf(mine > 0 ? mine : 1);
        const double t0 = WallTime();
        // the blocks are contiguous from starts[0]
        MPI_Request r;
        // This call takes counts but no offsets: it cuts the array into consecutive pieces by
        // rank, so a gap between blocks would shift every later piece.
        if (MPI_Ireduce_scatter(p + (size_t)width * starts[0], m_tdata, counts.data(), MPI_DOUBLE, MPI_SUM,
                                MPI_COMM_WORLD, &r) == MPI_SUCCESS)
            PollWait(r);
        // Only the rank's own block receives its sum; the rest of p still holds what this rank
        // contributed.
        if (mine > 0) memcpy(p + (size_t)width * starts[m_inode], m_tdata, sizeof(double) * (size_t)mine);
        m_timeSumm += WallTime() - t0;
        m_tsizeSumm += 8.0 * width * (ends[m_nnode - 1] - starts[0]);
        // Everything except the rank's own block: with blocks 0..3 and 4..7 of width 3, each of
        // two ranks counts 8 * 3 * (8 - 4) = 96 bytes.
        m_bytesSent += 8.0 * width * (ends[m_nnode - 1] - starts[0] - (ends[m_inode] - starts[m_inode]));
        m_icSumm += 1;
    }
#else
    (void)p;
    (void)starts;
    (void)ends;
    (void)width;
#endif
    return true;
}

// ------------------------------------------------------------ scratch and summary

void CmpiUtility::PreAllocBuf(int n)
{
    // The size is in doubles and requests never shrink the buffer, so after the largest one has
    // been met the calls cost nothing.
    if (n <= m_nsize_tdata_allocated) return;
    m_iAllocMem += 1;
    const double bytes = 8.0 * n;
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::logpf(m_tdata ? ">> resizing to %g M (%d %s) for %s in %s\n"
                                   : ">> allocting %g M (%d %s) for %s in %s\n",
                           bytes / 1048576.0, n, "tavirreal", "m_tdata", "CmpiUtility");
    // Released before the new one is requested, so both are never held at once; the old contents
    // are lost.
    delete[] m_tdata;
    m_tdata = new (std::nothrow) double[n];
    CsysUtility::AccertMemAlloc("m_tdata", m_tdata);
    // Only the growth is added: going from 1000 to 1500 doubles adds 4000 bytes.
    CsysUtility::m_memused += 8.0 * (double)(n - m_nsize_tdata_allocated);
    m_nsize_tdata_allocated = n;
}

void CmpiUtility::ReleaseBuf()
{
    delete[] m_tdata;
    m_tdata = nullptr;
    // Must be reset along with the pointer, or the next PreAllocBuf would take the buffer as still
    // there and leave m_tdata null.
    m_nsize_tdata_allocated = 0;
}

void CmpiUtility::printsummary()
{
    CsysUtility::logpf("# MPI communication summary:\n");
    if (IsFullFunc()) {
        CsysUtility::logpf(" Buffer size: %g KB ReAllocCount: %d\n", m_nsize_tdata_allocated * 8.0 / 1024.0,
                           m_iAllocMem);
        CsysUtility::logpf("      BCast counts: %12g time: %15gs MemSize %gM\n", m_icBcast, m_timeBcast,
                           m_tsizeBcast / 1048576.0);
        CsysUtility::logpf("  Summation counts: %12g time: %15gs MemSize %gM\n", m_icSumm, m_timeSumm,
                           m_tsizeSumm / 1048576.0);
        CsysUtility::logpf("  AllReduce counts: %12g time: %15gs MemSize %gM\n", m_icASum, m_timeASum,
                           m_tsizeASum / 1048576.0);
        CsysUtility::logpf("    Barrier counts: %12g time: %15gs\n", m_icBarrier, m_timeBarrier);
    }
    // These sums are collective and stand outside the printing condition, so every rank must call
    // printsummary even if it prints nothing. They come after the summation line and are not in
    // its figures. On rank 0 the totals replace its own counters.
    MpiSummation(&m_icIsend, 1, 0);
    MpiSummation(&m_icIrecv, 1, 0);
    MpiSummation(&m_tsizeIsend, 1, 0);
    MpiSummation(&m_tsizeIrecv, 1, 0);
    if (IsFullFunc()) {
        CsysUtility::logpf("Total Isend counts: %12g MemSize: %gM\n", m_icIsend, m_tsizeIsend * 8.0 / 1048576.0);
        CsysUtility::logpf("Total Irecv counts: %12g MemSize: %gM\n", m_icIrecv, m_tsizeIrecv * 8.0 / 1048576.0);
    }
}

// ------------------------------------------------- failures of a shared run

std::vector<CmdString> CmpiUtility::MpiAllGatherText(const CmdString& mine)
{
    const int words = 128;   // 512 bytes a text, its terminator included
    const int P = GetNumNodes();
    std::vector<int> send((size_t)words, 0), recv((size_t)words * P, 0);
    // At most 511 bytes are copied into the zeroed buffer, so a longer text is cut and still ends
    // in a zero byte.
    strncpy(reinterpret_cast<char*>(send.data()), mine.c_str(), sizeof(int) * words - 1);
    MpiAllGather(send.data(), words, recv.data());
    std::vector<CmdString> out;
    for (int p = 0; p < P; p++) {
        char* t = reinterpret_cast<char*>(recv.data() + (size_t)words * p);
        t[sizeof(int) * words - 1] = '\0';
        out.push_back(CmdString(t));
    }
    return out;
}

void CmpiUtility::TellFailureOf(int rank, const CmdString& how)
{
    // The text in how follows the word failed directly, so it brings its own separator or is
    // empty.
    CsysUtility::logpfs("** process %d of %d failed%s\n", rank, GetNumNodes(), how.c_str());
}

bool CmpiUtility::AgreeSucceeded(bool ok, const CmdString& cause)
{
    // Collective in a parallel run: every rank must get here, the failed ones too, or the others
    // wait in the gather for good.
    if (!IsParallel()) return ok;
    int mine = ok ? 1 : 0;
    std::vector<int> all((size_t)GetNumNodes(), 0);
    MpiAllGather(&mine, 1, all.data());
    int first = -1;
    // Finds the lowest failed rank. All ranks scan the same gathered array, so they agree on it,
    // and either all return at the next line or all join the second gather.
    for (int p = 0; p < (int)all.size() && first < 0; p++)
        if (!all[(size_t)p]) first = p;
    if (first < 0) return true;
    const CmdString why = cause.isNotEmpty() ? cause : CsysUtility::m_lastfailure;
    // A rank that succeeded sends an empty text, as its last recorded failure has no bearing on
    // this one. The colon is added only when there is a cause to show.
    const std::vector<CmdString> causes = MpiAllGatherText(ok || why.isEmpty() ? CmdString() : CmdString(": ") + why);
    // Reported only when rank 0 itself succeeded. Results 1 1 0 0 on four ranks give first = 2 and
    // a message on process 2 of 4; the failure of rank 3 is not named.
    if (all[0]) TellFailureOf(first, causes[(size_t)first]);
    return false;
}
