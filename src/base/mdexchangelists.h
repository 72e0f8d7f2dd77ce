// CmdExchangeLists: one family of exchange lists of a parallel run.
//
// For each peer process it holds, on the receive side, how many atoms this
// process gets from the peer, where the peer's segment starts in the receive
// list and the atoms themselves (internal atom indices), and on the send
// side the same for the own atoms the peer gets from this process.  For
// every two processes p and q, q's send segment for p equals p's receive
// segment for q element by element, so a message between them carries 3
// doubles per atom and no indices.  Index lists grow to 1.2 times what is
// needed and never shrink; entries past the totals are slack.
//
// The engine's families (ghosts, the extra atoms of the reciprocal grid)
// and the reciprocal grid's own lists all have this shape; the transfers
// along them live in the engine's exchange (engine/mdexchange.h).
#ifndef TAVIR_MDEXCHANGELISTS_H
#define TAVIR_MDEXCHANGELISTS_H

#include <cstddef>
#include <vector>

class CmdExchangeLists {
public:
    std::vector<int> m_nrecvatoms, m_recvatomlistIs, m_recvatomslist;
    std::vector<int> m_nsendatoms, m_sendatomlistIs, m_sendatomslist;
    int m_nrecvtotal = 0, m_nsendtotal = 0;

    // counts and starts for P processes, all 0 (the lists are kept)
    void Allocate(int P);
    // every count, start and total 0
    void Clear();
    // P counts and starts allocated
    bool IsAllocated(int P) const { return (int)m_nrecvatoms.size() == P && P > 0; }
    // starts and totals from the counts of both sides
    void SetStarts();
    // grows the receive (send) list to hold n entries (1.2 n when it grows)
    void GrowRecv(long n);
    void GrowSend(long n);
    // Collective.  The receive side is filled (counts, and the atoms at the
    // starts the counts give): the peers learn their send side from it
    // (all-to-all of the counts, then of the atoms).  AgreeFromSend is the
    // reverse.  False when the message-passing layer fails.
    bool AgreeFromRecv();
    bool AgreeFromSend();
    // The same for n families at once, family k from its send side when
    // fromSend[k], else from its receive side: one all-to-all of the counts
    // and one of the atoms for them all.
    static bool Agree(CmdExchangeLists* const* fams, const bool* fromSend, int n);
    // the receive (send) segment of peer j
    const int* RecvOf(int j) const { return m_recvatomslist.data() + m_recvatomlistIs[(size_t)j]; }
    const int* SendOf(int j) const { return m_sendatomslist.data() + m_sendatomlistIs[(size_t)j]; }
};

#endif
