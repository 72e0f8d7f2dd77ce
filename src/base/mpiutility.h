// CmpiUtility: the process-wide message-passing layer.
//
// It starts and ends message passing, knows this process's rank and the
// process count, decides which processes print and write files, groups the
// processes by host, and wraps every collective and point-to-point transfer of
// the program (broadcasts, sums to one rank or to all, gathers, all-to-all,
// barriers, non-blocking sends and receives of doubles), counting calls, bytes
// and seconds for the communication summary.
//
// The same interface serves one process: in the threaded build, and in the
// message-passing build before MpiInit or after MpiFinalize, every operation
// acts on a group of one process (rank 0 of 1): sums and broadcasts leave the
// buffers as they are, gathers copy, a send to rank 0 is received by a
// receive from rank 0.
//
// Every collective must be called by every process in the same order with the
// same counts and root.  The header is free of the MPI headers: a pending
// transfer is held in the opaque tmpi_request_ and completed with MpiWait.
#ifndef TAVIR_MPIUTILITY_H
#define TAVIR_MPIUTILITY_H

#include <vector>

#include "base/mdstring.h"

// A pending non-blocking transfer (MpiIsend/MpiIrecv); complete it with
// CmpiUtility::MpiWait.  The storage holds the message-passing library's
// request handle.
struct tmpi_request_ {
    alignas(8) unsigned char m_handle[16];
};

class CmpiUtility
{
public:
    virtual ~CmpiUtility();

    // ------------------------------------------------------------ state
    static int m_nnode;                 // number of processes
    static int m_inode;                 // this process's rank
    static int m_itypeparallel;         // replica-exchange type; not 0 = every process runs its own simulation
    static bool m_breplicaoutput;       // this process prints log output
    static CmdString m_shostname;       // this process's host name
    static double* m_tdata;             // scratch buffer of the sums (8-byte elements)
    static int m_nsize_tdata_allocated; // its capacity in 8-byte elements
    static int m_iAllocMem;             // times the scratch buffer was (re)allocated
    static int* m_isubnode;             // per rank: subrank within its host group (0 = host master)
    static int* m_imotnode;             // per rank: rank of its host master
    static int m_nsubnodes;             // ranks in this process's host group
    static tmpi_request_* m_sendR;      // per rank: send requests of broadcasts through shared memory

    // statistics of the communication summary (per process)
    static double m_icBcast, m_icSumm, m_icASum, m_icBarrier, m_icIsend, m_icIrecv;   // calls
    static double m_tsizeBcast, m_tsizeSumm, m_tsizeASum;                            // bytes
    static double m_tsizeIsend, m_tsizeIrecv;                                        // doubles sent/received
    static double m_timeBcast, m_timeSumm, m_timeASum, m_timeBarrier;                // seconds
    // Bytes of payload this process has handed over for the others since the
    // start: its own contribution to every sum and gather, the data of every
    // broadcast it roots, its segments of the all-to-all transfers and every
    // point-to-point message it sent (whatever route the library takes).
    static double m_bytesSent;
    // Bytes the distributed FFTs of this process hand to the others in
    // their transposes (the library's own messages, not in m_bytesSent).
    static double m_bytesTransposed;

    // per-host shared memory segment; null / -1 / 0 while there is none
    static int* m_pshmii;               // flag words at the start of the segment
    static void* m_pshm;                // data area after the flag words
    static int m_shm_id;
    static int m_shm_size;              // capacity of the data area in doubles

    // ------------------------------------------------- start and end
    // Starts message passing and the layer (rank, count, host groups).
    static bool MpiInit(int* argc, char*** argv);
    static bool MpiFinalize();
    // Ends every process of the job with the status code (a process that
    // cannot take part in the collectives any more); returns only where
    // message passing is not running.
    static void MpiAbort(int code);

    // ------------------------------------------------- gates and ranks
    // Every process prints when all is set, else only rank 0.
    static void EnableOutput(bool all);
    static bool IsOutputEnable() { return m_breplicaoutput; }
    static void SetRepmType(int type) { m_itypeparallel = type; }
    static int GetRepmType() { return m_itypeparallel; }
    static int GetNodeID() { return m_inode; }
    static int GetNumNodes() { return m_nnode; }
    static bool IsMainNode() { return m_inode == 0; }
    // Several processes share one simulation.
    static bool IsParallel() { return m_itypeparallel == 0 && m_nnode > 1; }
    // This process writes files: rank 0, or every rank in replica mode.
    static bool IsFullFunc() { return m_inode == 0 || m_itypeparallel != 0; }
    static int ErrorV() { return 1; }
    // True in the message-passing build (tavir), false in the threaded one.
    static bool IsMessagePassingBuild();
    // " on node <rank>" for the failure messages of the message-passing
    // build, where any rank may report; empty in the threaded build, which
    // is one process.
    static CmdString GetNodeTag();

    // ------------------------------------------------- index blocks
    // n / (process count), rounded up.
    static int GetAveNum(int n);
    // Block [istart, iend) of 0..n-1 of this rank / of the given rank:
    // rank r starts at int(r*x + 0.5) (0 for rank 0) and ends at
    // int((r+1)*x + 0.5), x = n / count in double, both at most n.
    static void GetIstartIend(int n, int* istart, int* iend);
    static void GetIstartIendI(int n, int* istart, int* iend, int rank);
    // The block rule itself, for part `part` of `parts` over 0..n-1: the
    // ranks here and the threads of the threaded build divide ranges by it.
    static void GetBlock(int n, int parts, int part, int* istart, int* iend);

    // ------------------------------------------------- names
    // The rank as "%06d".
    static CmdString GetNodeIdString();
    // The name with the rank inserted before its extension: out.dat -> out3.dat.
    static CmdString GetFileName(const CmdString& name);

    // ------------------------------------------------- collectives
    static bool MpiBarrier();
    static bool MpiBcast(int* buf, int count, int root);
    static bool MpiBcast(double* buf, int count, int root);
    // Element-wise sum of all ranks' buffers into the root's buffer; the
    // other ranks' buffers are unchanged.
    static bool MpiSummation(int* buf, int count, int root);
    static bool MpiSummation(long* buf, int count, int root);
    static bool MpiSummation(double* buf, int count, int root);
    // Element-wise sum into every rank's buffer.
    static bool MpiAllSummation(int* buf, int count);
    static bool MpiAllSummation(double* buf, int count);
    // Element-wise largest value into every rank's buffer.
    static bool MpiAllMax(double* buf, int count);
    // n values from every rank, in rank order, into recv of the root / of all.
    static bool MpiGather(int* send, int n, int* recv, int root);
    static bool MpiGather(long* send, int n, long* recv, int root);
    static bool MpiGather(double* send, int n, double* recv, int root);
    static bool MpiAllGather(int* send, int n, int* recv);
    static bool MpiAllGather(double* send, int n, double* recv);
    // n ints to and from every rank; per-rank counts and displacements (in ints).
    static bool MpiAlltoAll(int* send, int* recv, int n);
    static bool MpiAlltoAllv(int* send, int* sendcounts, int* senddispls, int* recv, int* recvcounts,
                             int* recvdispls);

    // ------------------------------------------------- point to point
    // Non-blocking transfer of n doubles; the tag is the sender's rank.
    // Return 0 on success, else the library's error code.  Transfers on
    // the grid channel (the PME grid's transposes) never match those of the
    // world channel, so both may be in flight at once; their bytes are not
    // counted in m_bytesSent (the grid counts them in m_bytesTransposed).
    enum { CH_WORLD = 0, CH_GRID = 1 };
    static int MpiIsend(double* buf, int n, int dest, tmpi_request_* req, int channel = CH_WORLD);
    static int MpiIrecv(double* buf, int n, int source, tmpi_request_* req, int channel = CH_WORLD);
    // Waits until the transfer of req is complete; 0 on success.
    static int MpiWait(tmpi_request_* req);
    // Waits until every transfer of reqs[0..n) is complete (slots that hold
    // none, never posted or already waited for, are passed over); 0 on
    // success.
    static int MpiWaitAll(tmpi_request_* reqs, int n);
    // How long (microseconds) a wait for other processes (a transfer, a
    // collective) polls before it sleeps between polls, so that a process
    // waiting for a slower one leaves its core to that one or to another
    // program.  Taken from OMP_WAIT_POLICY at the first wait, as the
    // threads of the threaded build do: "passive" 0, "active" 10000; else
    // 2000 when the machine has a core for each of the run's processes on
    // it, 50 when it has fewer.
    static int SpinMicroseconds();
    static void SetSpinMicroseconds(int us);

    // For each rank j in order: broadcast (MpiSync) or sum to j (MpiSyncSum)
    // of the 3-vectors of j's index block, from the tables or the block rule.
    static bool MpiSync(double* p, int* starts, int* ends);
    static bool MpiSync(double* p, int n);
    static bool MpiSyncSum(double* p, int* starts, int* ends);
    static bool MpiSyncSum(double* p, int n);
    // Every rank's block [3 starts[j], 3 ends[j]) of p (width doubles per
    // index) into the same place on every rank (one all-gather); blocks may
    // be empty.
    static bool MpiAllGatherBlocks(double* p, const int* starts, const int* ends, int width);
    // the same for width bytes per index
    static bool MpiAllGatherBlocks(unsigned char* p, const int* starts, const int* ends, int width);
    // Every rank's block of p (width doubles per index) into the same place
    // of p on the root only (one gather); blocks may be empty.
    static bool MpiGatherBlocks(double* p, const int* starts, const int* ends, int width, int root);
    // p summed element-wise over the ranks, each rank receiving only its own
    // block [width starts[me], width ends[me]) (one reduce-scatter); the rest
    // of p is left as it was on every rank.
    static bool MpiSumBlocksToOwners(double* p, const int* starts, const int* ends, int width);

    // ------------------------------------------------- failures of a shared run
    // One text of every process (up to 511 characters) on every process, in
    // rank order; collective.
    static std::vector<CmdString> MpiAllGatherText(const CmdString& mine);
    // Every process of a shared run says whether a step succeeded; true when
    // all did (at once, with ok, where the run is not shared).  When another
    // process failed and this one did not, the printing process names the
    // first that failed and its cause (its last failure line, or `cause`
    // when given).
    static bool AgreeSucceeded(bool ok, const CmdString& cause = CmdString());
    // "** process <rank> of <count> failed<how>" on the printing process
    // (how: " on line ...", ": <cause>" or empty).
    static void TellFailureOf(int rank, const CmdString& how);

    // ------------------------------------------------- scratch and summary
    // Grows the scratch buffer to n 8-byte elements; it never shrinks.
    static void PreAllocBuf(int n);
    static void ReleaseBuf();
    // Logs the communication summary; collective (sums the send and receive
    // counters onto rank 0).
    static void printsummary();

    // ------------------------------------------------- per-host shared memory
    // The ranks of one host can pass sums and broadcasts through one System V
    // segment, so that only one rank per host (its master) sends or receives
    // messages.  Segment layout for a host group of G ranks: G + 1 flag words
    // (32-bit; the master's "main" word, then one per subrank), padded to a
    // multiple of 8 bytes, then the data area of m_shm_size doubles.  While a
    // segment is attached (m_pshm not null) MpiBcast, MpiSummation and
    // MpiAllSummation go through it; the results are those of the plain path,
    // and sums leave the buffers of every rank but the root unchanged.
    //
    // CreateShareMem: creates or grows the segment to hold n doubles (8 bytes
    // each); collective.  All ranks agree on the largest request, so the size
    // and the decision to grow are the same everywhere.  The segment (mode
    // 0600) is marked for removal as soon as every rank of the host has
    // attached it: it disappears with the last process even when the job is
    // killed.  When any rank fails to create or attach its host's segment,
    // every rank reports false and keeps to plain message passing.  The
    // threaded build has no segment: it logs that and returns false.
    static bool CreateShareMem(int n);
    // Detaches the segment; collective while one exists, else does nothing.
    static bool ReleaseShareMem();
    // Flag words of the segment (-1 released, 0 in use, 1 ready).  They do
    // nothing, or answer false, without a segment.
    static void ShmMarkUsing();          // this rank's word (1 + subrank) = 0
    static void ShmMarkReady();          // this rank's word = 1
    static void ShmMarkMainUsing();      // the main word = 0
    static void ShmMarkMainReady();      // the main word = 1
    static bool ShmIsReady();            // this rank's word reads 1
    static bool ShmIsMainReady();        // the main word reads 1
    // Poll a word, sleeping 50 ns between reads.
    static void ShmWaitingUntilReadyI(int subrank);   // until subrank's word reads 1
    static void ShmWaitingMainReady();                // until the main word reads 1
    // On the host master: waits until the main word and every subrank's word
    // read 1, then sets the subranks' words and last the main word to -1.
    // Other ranks return at once.
    static void ShmUnlock();
    static void ShmWaitUnlock();         // until this rank's word reads -1

    // ------------------------------------------------- helpers
    // Host groups from the host names of ranks 0..n-1: a rank whose name
    // equals that of the rank before it joins that rank's group.  Fills the
    // subrank, the master and the group size of every rank.
    static void MakeHostGroups(const CmdString* names, int n, int* subnode, int* motnode, int* groupsize);
    // Width of the buffer that carries host names of up to len characters and a NUL.
    static int GetHostNameWidth(int len) { return (len / 4) * 4 + 4; }
};

#endif
