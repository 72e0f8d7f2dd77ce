/*
 * Turns per-peer atom counts into segment starts and totals, and lets every process learn the side
 * of its lists that only its peers know. Agree does the work: it swaps the counts, rebuilds starts
 * and totals with SetStarts, grows the lists, then packs the known segments into one buffer, swaps
 * it and unpacks it into the other side. Allocate has to come first, because the number of peers
 * is taken from the size of the count arrays.
 */
#include "base/mdexchangelists.h"

#include <algorithm>

#include "base/mpiutility.h"

void CmdExchangeLists::Allocate(int P)
{
    for (std::vector<int>* v : {&m_nrecvatoms, &m_recvatomlistIs, &m_nsendatoms, &m_sendatomlistIs})
        v->assign((size_t)std::max(P, 0), 0);
    m_nrecvtotal = m_nsendtotal = 0;
}

void CmdExchangeLists::Clear()
{
    for (std::vector<int>* v : {&m_nrecvatoms, &m_recvatomlistIs, &m_nsendatoms, &m_sendatomlistIs})
        std::fill(v->begin(), v->end(), 0);
    m_nrecvtotal = m_nsendtotal = 0;
}

void CmdExchangeLists::SetStarts()
{
    // Starts are running sums in peer order: counts 3, 0, 2 give starts 0, 3, 3 and the total 5.
    int r = 0, s = 0;
    for (size_t j = 0; j < m_nrecvatoms.size(); j++) {
        m_recvatomlistIs[j] = r;
        m_sendatomlistIs[j] = s;
        r += m_nrecvatoms[j];
        s += m_nsendatoms[j];
    }
    m_nrecvtotal = r;
    m_nsendtotal = s;
}

namespace {

void grow(std::vector<int>& v, long n)
{
    // The slack spares a reallocation at each small rise: a shorter list asked for 10 entries gets
    // 13. resize keeps the entries already there.
    if ((long)v.size() < n) v.resize((size_t)(1.2 * (double)n) + 1);
}

}  // namespace

void CmdExchangeLists::GrowRecv(long n) { grow(m_recvatomslist, n); }

void CmdExchangeLists::GrowSend(long n) { grow(m_sendatomslist, n); }

bool CmdExchangeLists::AgreeFromRecv()
{
    CmdExchangeLists* self = this;
    const bool fromSend = false;
    return Agree(&self, &fromSend, 1);
}

bool CmdExchangeLists::AgreeFromSend()
{
    CmdExchangeLists* self = this;
    const bool fromSend = true;
    return Agree(&self, &fromSend, 1);
}

// The message to peer q holds, family after family, the segment of q of
// the side each family knows; it lands in the other side.
bool CmdExchangeLists::Agree(CmdExchangeLists* const* fams, const bool* fromSend, int n)
{
    if (n < 1) return true;
    // The peer count comes from the first family, so all families must be allocated for the same
    // P.
    const size_t P = fams[0]->m_nrecvatoms.size();
    auto counts = [&](int k, bool known) -> std::vector<int>& {
        return fromSend[k] == known ? fams[k]->m_nsendatoms : fams[k]->m_nrecvatoms;
    };
    // the counts, per peer one per family
    std::vector<int> out(P * (size_t)n), in(P * (size_t)n);
    for (size_t q = 0; q < P; q++)
        for (int k = 0; k < n; k++) out[q * n + (size_t)k] = counts(k, true)[q];
    if (!CmpiUtility::MpiAlltoAll(out.data(), in.data(), n)) return false;
    for (size_t q = 0; q < P; q++)
        for (int k = 0; k < n; k++) counts(k, false)[q] = in[q * n + (size_t)k];
    for (int k = 0; k < n; k++) {
        // This recomputes the starts of the known side too, so its atoms must already lie packed
        // in peer order without gaps.
        fams[k]->SetStarts();
        fams[k]->GrowRecv(std::max(fams[k]->m_nrecvtotal, 1));
        fams[k]->GrowSend(std::max(fams[k]->m_nsendtotal, 1));
    }
    // the atoms
    std::vector<int> sc(P), sd(P), rc(P), rd(P);
    int ns = 0, nr = 0;
    for (size_t q = 0; q < P; q++) {
        sc[q] = rc[q] = 0;
        for (int k = 0; k < n; k++) {
            sc[q] += out[q * n + (size_t)k];
            rc[q] += in[q * n + (size_t)k];
        }
        // Displacements run over all families together: with two families sending 2 and 3 atoms to
        // peer 0, the block for peer 1 begins at 5.
        sd[q] = ns;
        rd[q] = nr;
        ns += sc[q];
        nr += rc[q];
    }
    std::vector<int> sbuf((size_t)std::max(ns, 1)), rbuf((size_t)std::max(nr, 1));
    for (size_t q = 0; q < P; q++) {
        int at = sd[q];
        for (int k = 0; k < n; k++) {
            const CmdExchangeLists& f = *fams[k];
            const int c = out[q * n + (size_t)k];
            std::copy_n(fromSend[k] ? f.SendOf((int)q) : f.RecvOf((int)q), c, sbuf.begin() + at);
            at += c;
        }
    }
    if (!CmpiUtility::MpiAlltoAllv(sbuf.data(), sc.data(), sd.data(), rbuf.data(), rc.data(), rd.data()))
        return false;
    for (size_t q = 0; q < P; q++) {
        int at = rd[q];
        for (int k = 0; k < n; k++) {
            CmdExchangeLists& f = *fams[k];
            const int c = in[q * n + (size_t)k];
            std::vector<int>& to = fromSend[k] ? f.m_recvatomslist : f.m_sendatomslist;
            const int start = fromSend[k] ? f.m_recvatomlistIs[q] : f.m_sendatomlistIs[q];
            // The message carries no family tag; only the same family order on every process puts
            // each piece in its place.
            std::copy_n(rbuf.begin() + at, c, to.begin() + start);
            at += c;
        }
    }
    return true;
}
