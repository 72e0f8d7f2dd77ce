// Per-host shared memory of the message-passing layer.
//
// The ranks of one host attach one System V segment; a broadcast or a sum
// crosses the network once per host: the ranks of a host exchange their values
// through the segment, and only the host master sends or receives messages.
// The threaded build is one process and has no segment.
#include "base/mpiutility.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/mdsysutility.h"
#include "base/mpiutility_internal.h"

#ifdef TAVIR_MPI
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace {

// The flag words are written and polled by separate processes: every access
// goes to memory, with acquire/release order against the data area.
int LoadFlag(int word)
{
    return __atomic_load_n(CmpiUtility::m_pshmii + word, __ATOMIC_ACQUIRE);
}

void StoreFlag(int word, int v)
{
    __atomic_store_n(CmpiUtility::m_pshmii + word, v, __ATOMIC_RELEASE);
}

void PollPause()
{
    struct timespec ts = {0, 50};
    nanosleep(&ts, nullptr);
}

// Polls a flag word until it reads v (nothing to wait for without a segment).
void WaitFlag(int word, int v)
{
    while (CmpiUtility::m_pshmii && LoadFlag(word) != v) PollPause();
}

}  // namespace

// ------------------------------------------------------------ flag words

void CmpiUtility::ShmMarkUsing()
{
    if (m_pshmii) StoreFlag(1 + tavirmpi::SubRank(), 0);
}

void CmpiUtility::ShmMarkReady()
{
    if (m_pshmii) StoreFlag(1 + tavirmpi::SubRank(), 1);
}

void CmpiUtility::ShmMarkMainUsing()
{
    if (m_pshmii) StoreFlag(0, 0);
}

void CmpiUtility::ShmMarkMainReady()
{
    if (m_pshmii) StoreFlag(0, 1);
}

bool CmpiUtility::ShmIsReady()
{
    return m_pshmii && LoadFlag(1 + tavirmpi::SubRank()) == 1;
}

bool CmpiUtility::ShmIsMainReady()
{
    return m_pshmii && LoadFlag(0) == 1;
}

void CmpiUtility::ShmWaitingUntilReadyI(int subrank)
{
    if (subrank < 0 || subrank >= m_nsubnodes) return;
    WaitFlag(1 + subrank, 1);
}

void CmpiUtility::ShmWaitingMainReady()
{
    WaitFlag(0, 1);
}

void CmpiUtility::ShmUnlock()
{
    if (!m_pshmii || tavirmpi::SubRank() != 0) return;
    WaitFlag(0, 1);
    for (int s = 0; s < m_nsubnodes; ++s) WaitFlag(1 + s, 1);
    for (int s = 0; s < m_nsubnodes; ++s) StoreFlag(1 + s, -1);
    StoreFlag(0, -1);
}

void CmpiUtility::ShmWaitUnlock()
{
    if (m_pshmii) WaitFlag(1 + tavirmpi::SubRank(), -1);
}

// ------------------------------------------------------------ the segment

#ifndef TAVIR_MPI

bool CmpiUtility::CreateShareMem(int n)
{
    CsysUtility::logpfs("* per-host shared memory is not available (%g kB asked); sums and broadcasts use "
                        "message passing\n",
                        n * 8.0 / 1024.0);
    return false;
}

bool CmpiUtility::ReleaseShareMem()
{
    m_pshm = nullptr;
    m_pshmii = nullptr;
    m_shm_id = -1;
    m_shm_size = 0;
    return true;
}

#else

namespace tavirmpi {

int g_shm_failnode = -1;

void ShmDetach()
{
    if (CmpiUtility::m_pshmii) shmdt(CmpiUtility::m_pshmii);
    CmpiUtility::m_pshmii = nullptr;
    CmpiUtility::m_pshm = nullptr;
    CmpiUtility::m_shm_id = -1;
    CmpiUtility::m_shm_size = 0;
}

}  // namespace tavirmpi

using namespace tavirmpi;

namespace {

// Bytes in front of the data area: the main flag word and one word per rank
// of the host group (G), rounded up to 8 so the doubles of the data area are
// aligned.
size_t FlagBytes(int G)
{
    return ((size_t)(G + 1) * 4 + 7) & ~(size_t)7;
}

// Largest host group of the job: the slots of a sum take count * G doubles on
// a host of G ranks, and the decision to grow must be the same on every host.
int s_gmax = 1;

bool Several() { return g_mpiactive && CmpiUtility::m_nnode > 1; }

int MasterOf(int rank) { return CmpiUtility::m_imotnode ? CmpiUtility::m_imotnode[rank] : 0; }

bool IsMaster(int rank) { return CmpiUtility::m_isubnode ? CmpiUtility::m_isubnode[rank] == 0 : rank == 0; }

void ReportFailure(const char* call, int err)
{
    // only rank 0 writes the log: every rank tells the standard error stream
    fprintf(stderr, "** %s failed for the share memory segment at node %d (%s): %s\n", call,
            CmpiUtility::m_inode, CmpiUtility::m_shostname.c_str(), strerror(err));
    fflush(stderr);
}

}  // namespace

bool CmpiUtility::CreateShareMem(int n)
{
    // every rank must take the same decision: agree on the largest request
    long want = n > 0 ? n : 0;
    if (Several()) MPI_Allreduce(MPI_IN_PLACE, &want, 1, MPI_LONG, MPI_MAX, MPI_COMM_WORLD);
    CsysUtility::logpf("Creating %g kB share memory segment...\n", want * 8.0 / 1024.0);
    if (want <= m_shm_size) return true;

    // the old segment is already marked for removal; its data do not survive
    ShmDetach();

    const int me = m_inode;
    const int G = m_nsubnodes;
    const bool master = IsMaster(me);
    s_gmax = 1;
    if (m_isubnode)
        for (int j = 0; j < m_nnode; ++j)
            if (m_isubnode[j] + 1 > s_gmax) s_gmax = m_isubnode[j] + 1;

    int id = -1;
    if (master) {
        const size_t bytes = FlagBytes(G) + 8 * (size_t)want;
        int err = ENOMEM;
        if (me != g_shm_failnode) {
            for (int attempt = 0; attempt < 100 && id < 0; ++attempt) {
                id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | IPC_EXCL | 0600);
                if (id < 0) err = errno;
            }
        }
        if (id < 0) ReportFailure("shmget", err);
    }
    // the master hands the id (or -1) to the other ranks of its host
    if (Several() && G > 1) {
        MPI_Request r;
        if (master) {
            for (int j = 1; j < G; ++j) {
                MPI_Isend(&id, 1, MPI_INT, me + j, me, MPI_COMM_WORLD, &r);
                MPI_Wait(&r, MPI_STATUS_IGNORE);
            }
        } else {
            const int m = MasterOf(me);
            MPI_Irecv(&id, 1, MPI_INT, m, m, MPI_COMM_WORLD, &r);
            MPI_Wait(&r, MPI_STATUS_IGNORE);
        }
    }

    void* p = nullptr;
    if (id >= 0) {
        if (me == g_shm_failnode) {
            ReportFailure("shmat", EACCES);
        } else {
            p = shmat(id, nullptr, 0);
            if (p == (void*)-1) {
                ReportFailure("shmat", errno);
                p = nullptr;
            }
        }
    }
    if (p && master) {
        int* flags = (int*)p;
        for (int k = 0; k <= G; ++k) __atomic_store_n(flags + k, -1, __ATOMIC_RELEASE);
    }

    // all ranks have attached or given up: from here on the segment lives
    // only as long as the processes that hold it, whatever ends them
    int ok = p != nullptr;
    if (Several()) MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (master && id >= 0) shmctl(id, IPC_RMID, nullptr);

    if (!ok) {
        if (p) shmdt(p);
        CsysUtility::errorp("** share memory segment of %g kB is not available on every host; sums and "
                            "broadcasts use MPI messages\n",
                            want * 8.0 / 1024.0);
        return false;
    }
    m_pshmii = (int*)p;
    m_pshm = (char*)p + FlagBytes(G);
    m_shm_id = id;
    m_shm_size = (int)want;
    return true;
}

bool CmpiUtility::ReleaseShareMem()
{
    if (!m_pshmii) return true;
    ShmDetach();
    MpiBarrier();
    return true;
}

// ------------------------------------------------------------ transfers

namespace {

template <class T>
bool SumThroughSegment(T* buf, int c, int root)
{
    CmpiUtility::PreAllocBuf((int)ScratchElems<T>(c));
    const double t0 = WallTime();
    // nobody writes before everybody has finished with the last contents
    CmpiUtility::MpiBarrier();
    const long need = (long)c * s_gmax;
    if (need > CmpiUtility::m_shm_size) {
        // the same decision on every rank (count and largest group are the
        // same everywhere); a sum too large for any segment goes by messages,
        // a failed growth leaves no segment anywhere
        if (need > INT_MAX || !CmpiUtility::CreateShareMem((int)need)) return false;
    }

    const int me = CmpiUtility::m_inode;
    const int G = CmpiUtility::m_nsubnodes;
    const int sub = SubRank();
    const int rootmaster = MasterOf(root);
    const bool farmaster = IsMaster(me) && me != rootmaster;   // master of a host without the root
    T* area = (T*)CmpiUtility::m_pshm;
    const size_t bytes = sizeof(T) * (size_t)c;

    if (me != root && !farmaster && c > 0) memcpy(area + (size_t)sub * c, buf, bytes);
    CmpiUtility::MpiBarrier();

    if (me == root) {
        for (int s = 0; s < G; ++s) {
            if (s == sub) continue;
            const T* slot = area + (size_t)s * c;
            for (int k = 0; k < c; ++k) buf[k] += slot[k];
        }
        // the partial sums of the other hosts, in rank order
        T* part = (T*)CmpiUtility::m_tdata;
        for (int j = 0; j < CmpiUtility::m_nnode; ++j) {
            if (!IsMaster(j) || j == rootmaster) continue;
            MPI_Request r;
            MPI_Irecv(part, c, TypeOf<T>(), j, root, MPI_COMM_WORLD, &r);
            MPI_Wait(&r, MPI_STATUS_IGNORE);
            for (int k = 0; k < c; ++k) buf[k] += part[k];
        }
    } else if (farmaster) {
        // the host's partial sum is formed in the scratch buffer, so this
        // rank's own values stay as they are
        T* part = (T*)CmpiUtility::m_tdata;
        if (c > 0) memcpy(part, buf, bytes);
        for (int s = 1; s < G; ++s) {
            const T* slot = area + (size_t)s * c;
            for (int k = 0; k < c; ++k) part[k] += slot[k];
        }
        MPI_Request r;
        MPI_Isend(part, c, TypeOf<T>(), root, root, MPI_COMM_WORLD, &r);
        MPI_Wait(&r, MPI_STATUS_IGNORE);
        CmpiUtility::m_tsizeSumm += (double)bytes;
    }
    CmpiUtility::m_icSumm += 1;
    CmpiUtility::m_timeSumm += WallTime() - t0;
    return true;
}

template <class T>
bool BcastThroughSegment(T* buf, int c, int root)
{
    const double t0 = WallTime();
    CmpiUtility::MpiBarrier();
    if (c > CmpiUtility::m_shm_size && !CmpiUtility::CreateShareMem(c)) return false;

    const int me = CmpiUtility::m_inode;
    const int rootmaster = MasterOf(root);
    T* area = (T*)CmpiUtility::m_pshm;
    const size_t bytes = sizeof(T) * (size_t)c;

    if (me == root) {
        if (c > 0) memcpy(area, buf, bytes);
        for (int j = 0; j < CmpiUtility::m_nnode; ++j) {
            if (!IsMaster(j) || j == rootmaster) continue;
            MPI_Request r;
            MPI_Isend(area, c, TypeOf<T>(), j, root, MPI_COMM_WORLD, &r);
            PutMpiRequest(&CmpiUtility::m_sendR[j], r);
        }
        for (int j = 0; j < CmpiUtility::m_nnode; ++j) {
            if (!IsMaster(j) || j == rootmaster) continue;
            CmpiUtility::MpiWait(&CmpiUtility::m_sendR[j]);
        }
    } else if (IsMaster(me) && me != rootmaster) {
        MPI_Request r;
        MPI_Irecv(area, c, TypeOf<T>(), root, root, MPI_COMM_WORLD, &r);
        MPI_Wait(&r, MPI_STATUS_IGNORE);
        CmpiUtility::m_tsizeBcast += (double)bytes;
    }
    // the root's copy and the messages are complete before anybody reads
    CmpiUtility::MpiBarrier();
    if (me != root && c > 0) memcpy(buf, area, bytes);
    CmpiUtility::m_icBcast += 1;
    CmpiUtility::m_timeBcast += WallTime() - t0;
    return true;
}

}  // namespace

namespace tavirmpi {

bool ShmSummation(int* buf, int count, int root) { return SumThroughSegment(buf, count, root); }
bool ShmSummation(long* buf, int count, int root) { return SumThroughSegment(buf, count, root); }
bool ShmSummation(double* buf, int count, int root) { return SumThroughSegment(buf, count, root); }
bool ShmBcast(int* buf, int count, int root) { return BcastThroughSegment(buf, count, root); }
bool ShmBcast(double* buf, int count, int root) { return BcastThroughSegment(buf, count, root); }

}  // namespace tavirmpi

#endif
