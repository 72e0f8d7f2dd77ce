/*
 * Moves per-atom triples of doubles between processes, derives some of the lists that steer those
 * moves, and accounts for the bytes sent and the time spent. A transfer runs in two halves:
 * StartFamilies lays out one message per peer, packs and posts it, and EndFamilies waits and
 * unpacks. The second half relies on the offsets, receive buffer and request slots the first left
 * in the object, so each start needs its end, with the same families and direction, before another
 * start. ExchangeIndexed uses the same buffers and slots for a self-contained round. The account
 * takes differences of running counters, so StartAccount has to precede ReportAccount.
 */
#include "engine/mdexchange.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"

// RecvSlot finds the receive half from the size of m_reqs, so that size must stay twice the number
// of peers.
void CmdExchange::Allocate(int P)
{
    m_main.Allocate(P);
    m_pmeextra.Allocate(P);
    m_reqs.assign(2 * (size_t)P, tmpi_request_());
}

// Swapping with an empty temporary gives the memory back, which a plain clear need not do. The
// requests must have been waited for, since posted messages still use these buffers. The
// registered PME pointers stay as they are.
void CmdExchange::Release()
{
    m_main = CmdExchangeLists();
    m_pmeextra = CmdExchangeLists();
    std::vector<tmpi_request_>().swap(m_reqs);
    std::vector<double>().swap(m_sendbuf);
    std::vector<double>().swap(m_recvbuf);
}

// ------------------------------------------------------------- transfers

namespace {

// Borrowed pointers into one family's arrays, r for receive and s for send, then l the atoms, c
// the counts and s the starts per peer. They go stale once the family's vectors are resized.
struct Sides {
    const int *rl, *rc, *rs, *sl, *sc, *ss;
    long nrecv, nsend;
};

// Reversing only swaps which pointers play the receive and the send role, so the lists themselves
// are neither copied nor changed.
Sides sidesOf(const CmdExchangeLists& f, bool reverse)
{
    Sides s;
    const int P = (int)f.m_nrecvatoms.size();
    if (!reverse) {
        s = {f.m_recvatomslist.data(), f.m_nrecvatoms.data(), f.m_recvatomlistIs.data(),
             f.m_sendatomslist.data(), f.m_nsendatoms.data(), f.m_sendatomlistIs.data(), 0, 0};
    } else {
        s = {f.m_sendatomslist.data(), f.m_nsendatoms.data(), f.m_sendatomlistIs.data(),
             f.m_recvatomslist.data(), f.m_nrecvatoms.data(), f.m_recvatomlistIs.data(), 0, 0};
    }
    s.nrecv = P > 0 ? (long)s.rs[P - 1] + s.rc[P - 1] : 0;
    s.nsend = P > 0 ? (long)s.ss[P - 1] + s.sc[P - 1] : 0;
    return s;
}

// Walks the messages of families fams[0..nf) on their send side (send) or
// receive side: for every atom of family k to or from peer q, in message
// order, f(row, p) with row the atom's place in the buffer (in atoms, from
// at[q] on) and p the atom's 3 values in array a of family k, for each a.
template <class F>
void forEachSlot(double* const* arrays, int narr, const CmdExchangeLists* const* fams, int nf, bool reverse,
                 bool send, int P, std::vector<long>& at, F f)
{
    for (int k = 0; k < nf; k++) {
        const Sides s = sidesOf(*fams[k], reverse);
        const int *first = send ? s.ss : s.rs, *count = send ? s.sc : s.rc, *list = send ? s.sl : s.rl;
        // With one array per family, family 0 uses arrays[0] and family 1 arrays[1].
        double* const* arr = arrays + (size_t)k * narr;
        for (int q = 0; q < P; q++)
            for (int j = first[q]; j < first[q] + count[q]; j++) {
                // The cursor of peer q carries on from one family to the next. If it stands at 5
                // and family 0 has two atoms for q, they take rows 5 and 6 and family 1 continues
                // at row 7. It advances once per atom, so the atom's arrays share a row.
                const long row = at[(size_t)q]++;
                for (int a = 0; a < narr; a++) f(row, a, arr[a] + 3 * (size_t)list[j]);
            }
    }
}

// Grows with a fifth to spare, so slowly rising atom counts don't reallocate each time: a request
// for 100 gives 123. It never shrinks. Growing may move the storage, so it has to come before
// taking pointers into the buffer or posting messages.
void growBuffer(std::vector<double>& b, long n)
{
    if ((long)b.size() < n) b.resize((size_t)(1.2 * (double)n) + 3);
}

}  // namespace

void CmdExchange::MpiStartSendRecvCoordinates(double* const* arrays, int narr, const CmdExchangeLists& f,
                                              bool reverse)
{
    const CmdExchangeLists* fams[1] = {&f};
    StartFamilies(arrays, narr, fams, 1, reverse);
}

// The arguments must describe the same exchange as the start, because the layout of the received
// data is not stored with the messages.
void CmdExchange::MpiEndSendRecvCoordinates(double* const* arrays, int narr, const CmdExchangeLists& f,
                                            bool reverse, bool add)
{
    const CmdExchangeLists* fams[1] = {&f};
    EndFamilies(arrays, narr, fams, 1, reverse, add);
}

// The message to (from) peer q holds, family after family, the segment of
// q of each family; m_sendoff and m_recvoff give where each message starts
// in the buffers (in atoms), per peer and one past the last.  Family k
// reads and writes the narr arrays from arrays + k narr.
void CmdExchange::StartFamilies(double* const* arrays, int narr, const CmdExchangeLists* const* fams, int nf,
                                bool reverse)
{
    // The peer count comes from the first family, so the families passed together must have the
    // same number of peers.
    const int P = (int)fams[0]->m_nrecvatoms.size();
    const int w = 3 * narr;
    m_sendoff.assign((size_t)P + 1, 0);
    m_recvoff.assign((size_t)P + 1, 0);
    for (int k = 0; k < nf; k++) {
        const Sides s = sidesOf(*fams[k], reverse);
        for (int q = 0; q < P; q++) {
            // Counts go one place up so that the running sum below turns them into starts: counts
            // 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
            m_sendoff[(size_t)q + 1] += s.sc[q];
            m_recvoff[(size_t)q + 1] += s.rc[q];
        }
    }
    for (int q = 0; q < P; q++) {
        m_sendoff[(size_t)q + 1] += m_sendoff[(size_t)q];
        m_recvoff[(size_t)q + 1] += m_recvoff[(size_t)q];
    }
    growBuffer(m_recvbuf, w * (long)m_recvoff[(size_t)P]);
    growBuffer(m_sendbuf, w * (long)m_sendoff[(size_t)P]);
    double* sb = m_sendbuf.data();
    std::vector<long>& at = m_packat;
    // The cursors are a copy because packing advances them, while m_sendoff is still needed for
    // the message starts and lengths.
    at.assign(m_sendoff.begin(), m_sendoff.end() - 1);
    forEachSlot(arrays, narr, fams, nf, reverse, true, P, at, [&](long row, int a, const double* p) {
        // An atom's triples from its arrays lie side by side. With two arrays w is 6, so row 5 of
        // the second array starts at 33.
        double* d = sb + w * row + 3 * a;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
    });
    for (int q = 0; q < P; q++) {
        const long sc = m_sendoff[(size_t)q + 1] - m_sendoff[(size_t)q];
        const long rc = m_recvoff[(size_t)q + 1] - m_recvoff[(size_t)q];
        // Empty messages are not posted on either side. Both processes must therefore hold
        // matching counts for each other, or a receive would wait for a message that never comes.
        // The packed data must stay untouched until the wait in EndFamilies.
        if (sc > 0) CmpiUtility::MpiIsend(sb + w * m_sendoff[(size_t)q], (int)(w * sc), q, SendSlot(q));
        if (rc > 0) CmpiUtility::MpiIrecv(m_recvbuf.data() + w * m_recvoff[(size_t)q], (int)(w * rc), q, RecvSlot(q));
    }
}

void CmdExchange::EndFamilies(double* const* arrays, int narr, const CmdExchangeLists* const* fams, int nf,
                              bool reverse, bool add)
{
    const int P = (int)fams[0]->m_nrecvatoms.size();
    // Sends are waited for along with receives, so both buffers are free for the next start.
    CmpiUtility::MpiWaitAll(m_reqs.data(), (int)m_reqs.size());
    const int w = 3 * narr;
    const double* rb = m_recvbuf.data();
    std::vector<long>& at = m_packat;
    at.assign(m_recvoff.begin(), m_recvoff.end() - 1);
    forEachSlot(arrays, narr, fams, nf, reverse, false, P, at, [&](long row, int a, double* p) {
        const double* v = rb + w * row + 3 * a;
        // An atom may arrive from several peers. Adding sums their contributions, as gradients
        // need, while copying leaves the value unpacked last.
        if (add) {
            p[0] += v[0];
            p[1] += v[1];
            p[2] += v[2];
        } else {
            p[0] = v[0];
            p[1] = v[1];
            p[2] = v[2];
        }
    });
}

void CmdExchange::Start(double* a, int family, bool reverse)
{
    if (!m_inphase) {
        const CmdExchangeLists& f = Family(family);
        // An atom is 3 doubles of 8 bytes, so 1000 atoms count as 24000 bytes. In reverse the
        // receive side is what gets sent. Transfers within a phase are left out, as their bytes
        // are booked to that phase.
        m_carried[family][reverse ? 1 : 0] += 24.0 * (reverse ? f.m_nrecvtotal : f.m_nsendtotal);
    }
    MpiStartSendRecvCoordinates(&a, 1, Family(family), reverse);
}

void CmdExchange::End(double* a, int family, bool reverse, bool add, int timer)
{
    CmdTimerUtility::Start(timer);
    MpiEndSendRecvCoordinates(&a, 1, Family(family), reverse, add);
    CmdTimerUtility::Stop(timer);
}

void CmdExchange::Exchange(double* a, int family, bool reverse, bool add, int timer)
{
    Start(a, family, reverse);
    End(a, family, reverse, add, timer);
}

void CmdExchange::ExchangeTwo(double* a1, int family1, double* a2, int family2, bool reverse, bool add, int timer)
{
    const CmdExchangeLists* fams[2] = {&Family(family1), &Family(family2)};
    double* const arrays[2] = {a1, a2};
    // Each family is booked on its own, although one message per peer carries both.
    if (!m_inphase)
        for (int f : {family1, family2}) {
            const CmdExchangeLists& l = Family(f);
            m_carried[f][reverse ? 1 : 0] += 24.0 * (reverse ? l.m_nrecvtotal : l.m_nsendtotal);
        }
    StartFamilies(arrays, 1, fams, 2, reverse);
    // The timer covers the wait and the unpacking, but not the packing and posting.
    CmdTimerUtility::Start(timer);
    EndFamilies(arrays, 1, fams, 2, reverse, add);
    CmdTimerUtility::Stop(timer);
}

bool CmdExchange::ExchangeIndexed(double* x, int family, int timer)
{
    CmdExchangeLists& f = Family(family);
    const int P = (int)f.m_nrecvatoms.size();
    // A failure here returns before any message is posted, so no request is left pending.
    if (!CmpiUtility::MpiAlltoAll(f.m_nsendatoms.data(), f.m_nrecvatoms.data(), 1)) return false;
    // The receive counts have just changed, and the starts and totals must follow them before
    // buffers are sized and messages placed.
    f.SetStarts();
    f.GrowRecv(std::max(f.m_nrecvtotal, 1));
    growBuffer(m_recvbuf, 4L * f.m_nrecvtotal);
    growBuffer(m_sendbuf, 4L * f.m_nsendtotal);
    double* sb = m_sendbuf.data();
    for (int j = 0; j < f.m_nsendtotal; j++) {
        const int i = f.m_sendatomslist[(size_t)j];
        double* d = sb + 4 * (size_t)j;
        // The index travels as a double, which holds any 32-bit int exactly, so the cast back on
        // arrival restores it.
        d[0] = (double)i;
        d[1] = x[3 * (size_t)i];
        d[2] = x[3 * (size_t)i + 1];
        d[3] = x[3 * (size_t)i + 2];
    }
    for (int q = 0; q < P; q++) {
        const int sc = f.m_nsendatoms[(size_t)q], rc = f.m_nrecvatoms[(size_t)q];
        if (sc > 0) CmpiUtility::MpiIsend(sb + 4 * (size_t)f.m_sendatomlistIs[(size_t)q], 4 * sc, q, SendSlot(q));
        if (rc > 0)
            CmpiUtility::MpiIrecv(m_recvbuf.data() + 4 * (size_t)f.m_recvatomlistIs[(size_t)q], 4 * rc, q,
                                  RecvSlot(q));
    }
    CmdTimerUtility::Start(timer);
    CmpiUtility::MpiWaitAll(m_reqs.data(), (int)m_reqs.size());
    CmdTimerUtility::Stop(timer);
    const double* rb = m_recvbuf.data();
    for (int j = 0; j < f.m_nrecvtotal; j++) {
        const double* v = rb + 4 * (size_t)j;
        // The sender's index is used directly on the local array, so both processes must number
        // the atoms alike. Buffer entry j also becomes list entry j, which keeps the peers'
        // segments at their starts.
        const int i = (int)v[0];
        f.m_recvatomslist[(size_t)j] = i;
        x[3 * (size_t)i] = v[1];
        x[3 * (size_t)i + 1] = v[2];
        x[3 * (size_t)i + 2] = v[3];
    }
    return true;
}

bool CmdExchange::AgreeMainAndPme()
{
    CmdExchangeLists* const fams[2] = {&m_main, m_pme};
    const bool fromSend[2] = {false, true};
    return CmdExchangeLists::Agree(fams, fromSend, 2);
}

// ------------------------------------------------------------- the lists

bool CmdExchange::isRectOverlapped(const double* minA, const double* maxA, const double* minB, const double* maxB)
{
    // A gap along a single axis is enough to separate the boxes.
    for (int d = 0; d < 3; d++)
        if (maxA[d] < minB[d] || maxB[d] < minA[d]) return false;
    return true;
}

// Marks only get added, so calls for several boxes with the same flags build the union of their
// contacts. Coordinates are compared as they stand, without periodic images.
void CmdExchange::MarkInBoxContacts(int n, const double* x, bool* marks, const double* bmin, const double* bmax,
                                    double c)
{
    const double c2 = c * c;
    const double lo[3] = {bmin[0] - c, bmin[1] - c, bmin[2] - c}, hi[3] = {bmax[0] + c, bmax[1] + c, bmax[2] + c};
    for (int i = 0; i < n; i++) {
        if (marks[i]) continue;
        const double* p = x + 3 * (size_t)i;
        // Cheap rejection against the box widened by c. An atom near a widened corner can pass it
        // and still be too far away, hence the distance below.
        if (!(p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] && p[2] >= lo[2] && p[2] <= hi[2]))
            continue;
        double s = 0.0;
        for (int d = 0; d < 3; d++) {
            // The gap is zero between the two faces and otherwise the distance to the nearer one.
            // With c = 5, gaps of 3, 4 and 0 give s = 25, which is not below 25, so the atom stays
            // unmarked.
            const double g = std::max(0.0, std::max(bmin[d] - p[d], p[d] - bmax[d]));
            s += g * g;
        }
        marks[i] = s < c2;
    }
}

void CmdExchange::calcSendRecvCoordinatesDelta(bool* seen)
{
    const CmdExchangeLists& m = m_main;
    const CmdExchangeLists& p = *m_pme;
    CmdExchangeLists& e = m_pmeextra;
    const int P = (int)m.m_nrecvatoms.size();
    // The extra atoms are a subset of the PME ones, so the PME totals bound the space needed.
    e.GrowRecv(std::max(p.m_nrecvtotal, 1));
    e.GrowSend(std::max(p.m_nsendtotal, 1));
    // Per peer, flags the main segment, keeps the unflagged PME atoms and clears the flags again.
    // Main atoms 4 and 7 with PME atoms 7, 9 and 12 leave 9 and 12. Filtering both sides by the
    // same rule in PME order keeps sender and receiver lists matched, without a further message.
    auto extra = [&](const int* ml, const int* mc, const int* ms, const int* pl, const int* pc, const int* ps,
                     int* cnt, int* starts, int* out) {
        int at = 0;
        for (int k = 0; k < P; k++) {
            starts[k] = at;
            for (int j = ms[k]; j < ms[k] + mc[k]; j++) seen[ml[j]] = true;
            for (int j = ps[k]; j < ps[k] + pc[k]; j++)
                if (!seen[pl[j]]) out[at++] = pl[j];
            // Only the flags set for this peer are cleared, which costs far less than wiping the
            // whole array and keeps one peer's atoms from hiding another's.
            for (int j = ms[k]; j < ms[k] + mc[k]; j++) seen[ml[j]] = false;
            cnt[k] = at - starts[k];
        }
        return at;
    };
    e.m_nrecvtotal = extra(m.m_recvatomslist.data(), m.m_nrecvatoms.data(), m.m_recvatomlistIs.data(),
                           p.m_recvatomslist.data(), p.m_nrecvatoms.data(), p.m_recvatomlistIs.data(),
                           e.m_nrecvatoms.data(), e.m_recvatomlistIs.data(), e.m_recvatomslist.data());
    e.m_nsendtotal = extra(m.m_sendatomslist.data(), m.m_nsendatoms.data(), m.m_sendatomlistIs.data(),
                           p.m_sendatomslist.data(), p.m_nsendatoms.data(), p.m_sendatomlistIs.data(),
                           e.m_nsendatoms.data(), e.m_sendatomlistIs.data(), e.m_sendatomslist.data());
}

// ------------------------------------------------------- traffic account

void CmdExchange::BeginPhase()
{
    m_phasestart = CmpiUtility::m_bytesSent;
    m_inphase = true;
}

// The number of closed phases is kept as well, since the report divides by it.
void CmdExchange::EndPhase(int phase)
{
    m_inphase = false;
    m_phase[phase] += CmpiUtility::m_bytesSent - m_phasestart;
    m_nphase[phase]++;
}

// The byte counters and timers keep running across runs, so their present values are stored and
// subtracted later instead of being reset.
void CmdExchange::StartAccount()
{
    m_runstart = CmpiUtility::m_bytesSent;
    m_gathered = 0.0;
    m_fftstart = CmpiUtility::m_bytesTransposed;
    for (auto& f : m_carried) f[0] = f[1] = 0.0;
    for (double& v : m_phase) v = 0.0;
    for (int& v : m_nphase) v = 0;
    // Timers that don't exist yet keep a start of zero, so their whole total will count for this
    // run.
    m_timerstart.assign((size_t)tm_nfixed, 0.0);
    for (int k = 0; k < tm_nfixed && k < (int)CmdTimerUtility::ctimes.size(); k++)
        m_timerstart[(size_t)k] = CmdTimerUtility::ctimes[(size_t)k].m_total;
}

// Collective through the gather, so every process has to reach it with the timers in place.
void CmdExchange::ReportTimesPerProcess()
{
    const int P = CmpiUtility::GetNumNodes(), n = tm_nfixed;
    if ((int)m_timerstart.size() != n || (int)CmdTimerUtility::ctimes.size() < n) return;
    std::vector<double> mine((size_t)n), all((size_t)n * P);
    for (int k = 0; k < n; k++) mine[(size_t)k] = CmdTimerUtility::ctimes[(size_t)k].m_total - m_timerstart[(size_t)k];
    CmpiUtility::MpiAllGather(mine.data(), n, all.data());
    CsysUtility::logpf("<< seconds of the run per process: least, mean, most (process), stage\n");
    for (int k = 0; k < n; k++) {
        double lo = all[(size_t)k], hi = lo, sum = 0.0;
        int at = 0;
        for (int p = 0; p < P; p++) {
            const double v = all[(size_t)p * n + k];
            sum += v;
            lo = std::min(lo, v);
            // On a tie the lowest process number is kept.
            if (v > hi) {
                hi = v;
                at = p;
            }
        }
        // Stages that stayed under a millisecond on every process are not printed.
        if (hi < 1e-3) continue;
        CsysUtility::logpf("<< %10.4f %10.4f %10.4f (%d) %s\n", lo, sum / P, hi, at,
                           CmdTimerUtility::ctimes[(size_t)k].m_name);
    }
}

void CmdExchange::ReportAccount(long steps)
{
    const int updates = m_nphase[PH_UPDATE], divisions = m_nphase[PH_DIVISION];
    if (!CmpiUtility::IsParallel()) return;
    const int P = CmpiUtility::GetNumNodes();
    const double total = CmpiUtility::m_bytesSent - m_runstart;
    // The steps get what remains after the three phases: 10000 bytes in total with 4000 in phases
    // over 100 steps make 60 per step. The lower bounds of 1 avoid dividing by zero when a run had
    // no steps, updates or divisions.
    double mine[5] = {(total - m_phase[PH_UPDATE] - m_phase[PH_DIVISION] - m_phase[PH_GATHER]) /
                          (double)std::max(steps, 1L),
                      m_phase[PH_UPDATE] / std::max(updates, 1), m_phase[PH_DIVISION] / std::max(divisions, 1),
                      m_phase[PH_GATHER], m_gathered};
    std::vector<double> all(5 * (size_t)P, 0.0);
    CmpiUtility::MpiAllGather(mine, 5, all.data());
    double mean[5] = {0, 0, 0, 0, 0}, big[5] = {0, 0, 0, 0, 0};
    for (int p = 0; p < P; p++)
        for (int k = 0; k < 5; k++) {
            mean[k] += all[5 * (size_t)p + k] / P;
            big[k] = std::max(big[k], all[5 * (size_t)p + k]);
        }
    CsysUtility::logpf("<< bytes sent per process: %.0f per step (largest %.0f), %.0f per list update (largest %.0f, "
                       "%d updates), %.0f per division (largest %.0f, %d divisions), %.0f for output (largest %.0f); "
                       "positions gathered onto every process: %.0f bytes\n",
                       mean[0], big[0], mean[1], big[1], updates, mean[2], big[2], divisions, mean[3], big[3],
                       mean[4]);
    // what a step's bytes carry (the grid transposes go on a channel of their
    // own, outside the total above)
    const double per = 1.0 / (double)std::max(steps, 1L);
    // Index 0 holds what went forward, positions, and index 1 what went in reverse, gradients.
    double what[5] = {m_carried[MAIN][0] * per,     m_carried[MAIN][1] * per, m_carried[PMEEXTRA][0] * per,
                      m_carried[PMEBACK][1] * per, (CmpiUtility::m_bytesTransposed - m_fftstart) * per};
    std::vector<double> allw(5 * (size_t)P, 0.0);
    CmpiUtility::MpiAllGather(what, 5, allw.data());
    double mw[5] = {0, 0, 0, 0, 0};
    for (int p = 0; p < P; p++)
        for (int k = 0; k < 5; k++) mw[k] += allw[5 * (size_t)p + k] / P;
    CsysUtility::logpf("<< bytes per process per step by content: ghost positions %.0f, ghost gradients %.0f, "
                       "extra positions for the reciprocal grid %.0f, reciprocal gradients %.0f; grid transposes "
                       "%.0f\n",
                       mw[0], mw[1], mw[2], mw[3], mw[4]);
    ReportTimesPerProcess();
}
