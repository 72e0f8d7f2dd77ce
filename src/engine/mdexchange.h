// CmdExchange: the exchange of neighbouring atoms between the processes of
// a parallel run.  The engine asks it for the positions of its ghosts
// (atoms of other processes its terms read) and sends the ghosts' gradients
// home through it; nothing else in the engine posts a message for atoms.
//
// It holds the families of exchange lists (base/mdexchangelists.h):
//   - MAIN: at a list update first the atoms near the other processes'
//     boxes (what their grids and pair lists need), then, once the pair
//     lists stand, the atoms the own terms really read;
//   - PMEEXTRA: the atoms the own slab of the reciprocal grid needs beyond
//     the main family;
//   - PME: the reciprocal grid's own lists (kept by CmdCore_PME, registered
//     here);
//   - PMEBACK: of those, the atoms whose splines reached the receiving
//     process's slab in the last evaluation (also kept by CmdCore_PME),
//     along which its gradients travel back;
// the request slots (one per peer and direction) and the packing buffers
// shared by every transfer, and the account of the bytes sent.
//
// One exchange is a start, which packs and posts every message, and an end,
// which waits for them and copies or adds what arrived; at most one
// exchange is in flight, and messages between two processes match in
// posting order.  Swapping a family's two sides (reverse) sends the other
// way: that is how gradients go home.
#ifndef TAVIR_MDEXCHANGE_H
#define TAVIR_MDEXCHANGE_H

#include <vector>

#include "base/mdexchangelists.h"
#include "base/mpiutility.h"

class CmdExchange {
public:
    enum { MAIN = 0, PMEEXTRA = 1, PME = 2, PMEBACK = 3, NFAMILIES = 4 };

    // counts of the families and request slots for P processes
    void Allocate(int P);
    void Release();
    void SetPmeLists(CmdExchangeLists* pme, CmdExchangeLists* back)
    {
        m_pme = pme;
        m_pmeback = back;
    }
    CmdExchangeLists& Family(int f)
    {
        return f == MAIN ? m_main : f == PMEEXTRA ? m_pmeextra : f == PME ? *m_pme : *m_pmeback;
    }
    const CmdExchangeLists& Family(int f) const
    {
        return f == MAIN ? m_main : f == PMEEXTRA ? m_pmeextra : f == PME ? *m_pme : *m_pmeback;
    }

    // -------------------------------------------------------- transfers
    // One exchange of 3 doubles per atom and array: start packs the send
    // side's atoms of every array (narr arrays, 3 doubles per atom each)
    // and posts every message; end waits and copies (add: adds) what
    // arrived into the arrays at the receive side's atoms.
    void MpiStartSendRecvCoordinates(double* const* arrays, int narr, const CmdExchangeLists& f, bool reverse);
    void MpiEndSendRecvCoordinates(double* const* arrays, int narr, const CmdExchangeLists& f, bool reverse,
                                   bool add);
    // one array along a family; End waits under the timer
    void Start(double* a, int family, bool reverse);
    void End(double* a, int family, bool reverse, bool add, int timer);
    void Exchange(double* a, int family, bool reverse, bool add, int timer);
    // two families at once, a1 along family1 and a2 along family2 (they
    // may be one array): one message per peer carries both (one wait
    // instead of two)
    void ExchangeTwo(double* a1, int family1, double* a2, int family2, bool reverse, bool add, int timer);
    // Collective.  The send side of the family is filled (counts and
    // atoms): the counts go all-to-all, then each message carries the
    // atoms' indices with their positions, so the receive side is learnt
    // from the messages and the positions land at once (one round of
    // messages less than agreeing the lists first).
    bool ExchangeIndexed(double* x, int family, int timer);
    // Collective.  The main family's receive side and the PME family's send
    // side are filled: the peers learn the other sides of both in one
    // all-to-all of the counts and one of the atoms (AgreeFromRecv of the
    // one and AgreeFromSend of the other at once).  False when the
    // message-passing layer fails.
    bool AgreeMainAndPme();

    // ------------------------------------------------- the lists' content
    // Two boxes (lowest and highest corner) overlap: their extents meet on
    // x, y and z; touching counts.
    static bool isRectOverlapped(const double* minA, const double* maxA, const double* minB, const double* maxB);
    // Marks, among n atoms at x (3 per atom) not marked yet, those whose
    // squared distance to the box [bmin, bmax] is below c^2 (strictly).
    static void MarkInBoxContacts(int n, const double* x, bool* marks, const double* bmin, const double* bmax,
                                  double c);
    // The PME-extra family: per peer the atoms of the PME family's segment
    // that the main family's segment lacks, in PME order, on both sides;
    // seen: natoms flags, false on entry and on return.
    void calcSendRecvCoordinatesDelta(bool* seen);

    // ------------------------------------------------- traffic account
    // Bytes this process sent (CmpiUtility::m_bytesSent) are booked to the
    // phase they were sent in: list updates and divisions are bracketed by
    // Begin/EndPhase, everything else of a run counts for its steps.
    enum { PH_UPDATE = 0, PH_DIVISION = 1, PH_GATHER = 2, NPHASES = 3 };
    void BeginPhase();
    void EndPhase(int phase);
    // bytes of positions received whole (every process's block onto every
    // process), booked by the engine's gathers
    void AddGathered(double bytes) { m_gathered += bytes; }
    // a run starts; at its end (collective) the log lines of the account:
    // bytes sent per process per step, per list update and per division
    // (mean and largest over the processes), and positions gathered whole;
    // then the bytes per step by what they carry (positions and gradients
    // of each family, the reciprocal grid's transposes); then the seconds
    // of the run in each stage timer, least, mean and most over the
    // processes (the waits in the exchanges and sums show the imbalance)
    void StartAccount();
    void ReportAccount(long steps);

private:
    CmdExchangeLists m_main, m_pmeextra;
    CmdExchangeLists* m_pme = nullptr;
    CmdExchangeLists* m_pmeback = nullptr;
    // the request slots: the send to peer q at q, the receive from q at P + q
    // (waited for together)
    std::vector<tmpi_request_> m_reqs;
    tmpi_request_* SendSlot(int q) { return &m_reqs[(size_t)q]; }
    tmpi_request_* RecvSlot(int q) { return &m_reqs[m_reqs.size() / 2 + (size_t)q]; }
    std::vector<double> m_sendbuf, m_recvbuf;
    // where each peer's message starts in the buffers (in atoms), and the
    // packing cursors
    std::vector<long> m_sendoff, m_recvoff, m_packat;
    void StartFamilies(double* const* arrays, int narr, const CmdExchangeLists* const* fams, int nf, bool reverse);
    void EndFamilies(double* const* arrays, int narr, const CmdExchangeLists* const* fams, int nf, bool reverse,
                     bool add);
    double m_runstart = 0.0, m_phasestart = 0.0, m_gathered = 0.0;
    double m_phase[NPHASES] = {0.0, 0.0, 0.0};
    int m_nphase[NPHASES] = {0, 0, 0};
    bool m_inphase = false;
    // bytes sent outside the phases along each family: positions, gradients
    double m_carried[NFAMILIES][2] = {};
    double m_fftstart = 0.0;
    // every fixed timer's total at the start of the run
    std::vector<double> m_timerstart;
    void ReportTimesPerProcess();
};

#endif
