// The exchange of neighbouring atoms in a parallel run.  A process reads
// the positions of its own atoms and of the atoms its terms reach (its
// ghosts) and writes gradients on both; between two list updates only those
// ghosts travel, by point-to-point messages between the processes that
// share them:
//   - the main family: the atoms the own bonded terms, 1-4 pairs, Ewald
//     exclusions, pair lists and the terms over arbitrary atoms need;
//   - the PME-extra family: the atoms the own slab of the reciprocal grid
//     needs beyond those.
// A family lists, per peer, the atoms this process receives and the atoms
// it sends; q's send segment for p equals p's receive segment for q, so a
// message carries 3 doubles per atom and no indices.  Gradients go back
// along the same lists with the two sides swapped.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"

namespace {

// a list grown to 1.2 times what is needed, never shrunk
void growList(std::vector<int>& v, long need)
{
    if ((long)v.size() < need) v.resize((size_t)(1.2 * (double)need) + 1);
}

void runningStarts(const int* counts, int* starts, int P)
{
    for (int p = 0, s = 0; p < P; p++) {
        starts[p] = s;
        s += counts[p];
    }
}

}  // namespace

// ------------------------------------------------------------ the lists

// The atoms of the terms over arbitrary atoms (restraints, reaction
// coordinates): every process evaluates them alike, so each needs them all.
long CmdCore::MarkGlobalTermAtoms(bool* marks) const
{
    long key = 0;
    for (const std::vector<CmdReactCoord>* list : {&m_restraints, &m_reactcoords})
        for (const CmdReactCoord& rc : *list)
            for (const CmdPSF_AtomGroup& g : rc.m_groups)
                for (int k = 0; k < g.size(); k++) {
                    const int t = g[(unsigned)k];
                    if (t < 0 || t >= m_natoms) continue;
                    if (marks) marks[m_listsO2N[(size_t)t]] = true;
                    key = key * 31 + t + 1;
                }
    return key;
}

// After a division: the atoms the own bonded terms, 1-4 pairs and Ewald
// exclusions reach outside the own block.
void CmdCore::MarkTermAtoms(const CmdCtrlPara& cp)
{
    const int n = m_natoms;
    m_exatommarkerO.reset(new bool[(size_t)n]());
    m_exatommarker.reset(new bool[(size_t)n]());
    m_nmarkedatoms = n;
    int lo, hi;
    ProcRange(&lo, &hi);
    bool* marks = m_exatommarkerO.get();
    m_bondterms.GatherExtAtomLists(marks, lo, hi, m_listsO2N.data());
    m_nonbondterms.GatherExtAtomLists_1(marks, lo, hi, m_listsN2O.data(), m_listsO2N.data(), cp.itypeele);
    m_bexlists = false;
}

// The main family from the terms and the pair lists (after the lists are
// rebuilt): the marked atoms of each peer's block, agreed with the peers.
void CmdCore::BuildExchangeLists_bn()
{
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID(), n = m_natoms;
    int lo, hi;
    ProcRange(&lo, &hi);
    bool* marks = m_exatommarker.get();
    std::copy_n(m_exatommarkerO.get(), n, marks);
    m_nonbondterms.GatherExtAtomLists_2(marks, lo, hi);
    m_nonbondterms.GatherExtAtomLists_3(marks, lo, hi);
    m_globalkey = MarkGlobalTermAtoms(marks);
    for (int i = lo; i < hi; i++) marks[i] = false;
    long total = 0;
    for (int j = 0; j < P; j++) {
        int c = 0;
        if (j != me)
            for (int i = m_iastarts[(size_t)j]; i < m_iaends[j]; i++) c += marks[i] ? 1 : 0;
        m_nrecvatoms[(size_t)j] = c;
        total += c;
    }
    CmpiUtility::MpiAlltoAll(m_nrecvatoms.data(), m_nsendatoms.data(), 1);
    runningStarts(m_nrecvatoms.data(), m_recvatomlistIs.data(), P);
    runningStarts(m_nsendatoms.data(), m_sendatomlistIs.data(), P);
    m_nrecvtotal = (int)total;
    growList(m_recvatomslist, total);
    growList(m_sendatomslist, (long)m_sendatomlistIs[(size_t)P - 1] + m_nsendatoms[(size_t)P - 1]);
    int k = 0;
    for (int j = 0; j < P; j++) {
        if (j == me) continue;
        for (int i = m_iastarts[(size_t)j]; i < m_iaends[j]; i++)
            if (marks[i]) m_recvatomslist[(size_t)k++] = i;
    }
    CmpiUtility::MpiAlltoAllv(m_recvatomslist.data(), m_nrecvatoms.data(), m_recvatomlistIs.data(),
                              m_sendatomslist.data(), m_nsendatoms.data(), m_sendatomlistIs.data());
}

// The PME-extra family: for every peer, the atoms of the PME segment that
// the main segment lacks, in PME order.  Both ends of a pair apply the rule
// to equal segments, so the extra segments agree.
void CmdCore::calcSendRecvCoordinatesDelta(const int* mrl, const int* mrc, const int* mrs, const int* msl,
                                           const int* msc, const int* mss, const int* prl, const int* prc,
                                           const int* prs, const int* psl, const int* psc, const int* pss)
{
    const int P = CmpiUtility::GetNumNodes();
    bool* seen = m_exatommarker.get();  // free again once the main family is built
    std::fill(seen, seen + m_natoms, false);
    auto extra = [&](const int* ml, const int* mc, const int* ms, const int* pl, const int* pc, const int* ps,
                     int* cnt, int* starts, std::vector<int>& out) {
        long need = 0;
        for (int k = 0; k < P; k++) need += pc[k];
        if ((long)out.size() < need) out.resize((size_t)need);
        int at = 0;
        for (int k = 0; k < P; k++) {
            starts[k] = at;
            for (int j = ms[k]; j < ms[k] + mc[k]; j++) seen[ml[j]] = true;
            for (int j = ps[k]; j < ps[k] + pc[k]; j++)
                if (!seen[pl[j]]) out[(size_t)at++] = pl[j];
            for (int j = ms[k]; j < ms[k] + mc[k]; j++) seen[ml[j]] = false;
            cnt[k] = at - starts[k];
        }
    };
    extra(mrl, mrc, mrs, prl, prc, prs, m_nrecvatomsDelt.data(), m_recvatomlistIsDelt.data(), m_recvatomslistDelt);
    extra(msl, msc, mss, psl, psc, pss, m_nsendatomsDelt.data(), m_sendatomlistIsDelt.data(), m_sendatomslistDelt);
}

// The lists of a list update, after the pair lists: the main family, and
// with PME on a valid cell the slab's lists and the PME-extra family.
bool CmdCore::BuildExchangeLists(const CmdCtrlPara& cp)
{
    m_bexlists = false;
    if (!CmpiUtility::IsParallel() || m_natoms < 1 || m_nmarkedatoms != m_natoms) return true;
    BuildExchangeLists_bn();
    m_bpmeexlists = false;
    if (cp.itypeele == 0 && m_cell.IsValid() && m_pme.IsSlabDivided()) {
        const double margin = 0.5 * (cp.nblcutoff - cp.nbcutoff);
        if (!m_pme.BuildExchangeLists(m_x.data(), m_natoms, m_iastarts.data(), m_iaends, m_cell, margin))
            return false;
        calcSendRecvCoordinatesDelta(m_recvatomslist.data(), m_nrecvatoms.data(), m_recvatomlistIs.data(),
                                     m_sendatomslist.data(), m_nsendatoms.data(), m_sendatomlistIs.data(),
                                     m_pme.m_recvatomslist.data(), m_pme.m_nrecvatoms.data(),
                                     m_pme.m_recvatomlistIs.data(), m_pme.m_sendatomslist.data(),
                                     m_pme.m_nsendatoms.data(), m_pme.m_sendatomlistIs.data());
        m_bpmeexlists = true;
    }
    m_bexlists = true;
    return true;
}

// ------------------------------------------------------------- transfers

void CmdCore::MpiStartSendRecvCoordinates(double* a, const int* rl, const int* rc, const int* rs, const int* sl,
                                          const int* sc, const int* ss)
{
    (void)rl;
    const int P = CmpiUtility::GetNumNodes();
    const long nsend = (long)ss[P - 1] + sc[P - 1], nrecv = (long)rs[P - 1] + rc[P - 1];
    if ((long)m_recvbuf.size() < 3 * nrecv) m_recvbuf.resize(3 * (size_t)(1.2 * (double)nrecv) + 3);
    if ((long)m_sendbuf.size() < 3 * nsend) m_sendbuf.resize(3 * (size_t)(1.2 * (double)nsend) + 3);
    double* sb = m_sendbuf.data();
    for (long j = 0; j < nsend; j++) {
        const double* p = a + 3 * (size_t)sl[j];
        sb[3 * j] = p[0];
        sb[3 * j + 1] = p[1];
        sb[3 * j + 2] = p[2];
    }
    for (int q = 0; q < P; q++) {
        if (sc[q] > 0) CmpiUtility::MpiIsend(sb + 3 * (size_t)ss[q], 3 * sc[q], q, &m_sendR[(size_t)q]);
        if (rc[q] > 0) CmpiUtility::MpiIrecv(m_recvbuf.data() + 3 * (size_t)rs[q], 3 * rc[q], q, &m_recvR[(size_t)q]);
    }
}

void CmdCore::MpiEndSendRecvCoordinates(double* a, const int* rl, const int* rc, const int* rs, const int* sl,
                                        const int* sc, const int* ss, bool add)
{
    (void)sl;
    (void)ss;
    const int P = CmpiUtility::GetNumNodes();
    for (int q = 0; q < P; q++) {
        if (sc[q] > 0) CmpiUtility::MpiWait(&m_sendR[(size_t)q]);
        if (rc[q] > 0) CmpiUtility::MpiWait(&m_recvR[(size_t)q]);
    }
    const long nrecv = (long)rs[P - 1] + rc[P - 1];
    const double* rb = m_recvbuf.data();
    if (add) {
        for (long j = 0; j < nrecv; j++) {
            double* p = a + 3 * (size_t)rl[j];
            p[0] += rb[3 * j];
            p[1] += rb[3 * j + 1];
            p[2] += rb[3 * j + 2];
        }
    } else {
        for (long j = 0; j < nrecv; j++) {
            double* p = a + 3 * (size_t)rl[j];
            p[0] = rb[3 * j];
            p[1] = rb[3 * j + 1];
            p[2] = rb[3 * j + 2];
        }
    }
}

// one whole exchange of a family (or of its reverse), the wait under a timer
void CmdCore::ExchangeFamily(double* a, int family, bool reverse, bool add, int timer)
{
    StartFamily(a, family, reverse);
    EndFamily(a, family, reverse, add, timer);
}

void CmdCore::StartFamily(double* a, int family, bool reverse)
{
    const int *rl, *rc, *rs, *sl, *sc, *ss;
    FamilyLists(family, &rl, &rc, &rs, &sl, &sc, &ss);
    if (reverse) MpiStartSendRecvCoordinates(a, sl, sc, ss, rl, rc, rs);
    else MpiStartSendRecvCoordinates(a, rl, rc, rs, sl, sc, ss);
}

void CmdCore::EndFamily(double* a, int family, bool reverse, bool add, int timer)
{
    const int *rl, *rc, *rs, *sl, *sc, *ss;
    FamilyLists(family, &rl, &rc, &rs, &sl, &sc, &ss);
    CmdTimerUtility::Start(timer);
    if (reverse) MpiEndSendRecvCoordinates(a, sl, sc, ss, rl, rc, rs, add);
    else MpiEndSendRecvCoordinates(a, rl, rc, rs, sl, sc, ss, add);
    CmdTimerUtility::Stop(timer);
}

void CmdCore::FamilyLists(int family, const int** rl, const int** rc, const int** rs, const int** sl,
                          const int** sc, const int** ss) const
{
    if (family == EXF_MAIN) {
        *rl = m_recvatomslist.data(), *rc = m_nrecvatoms.data(), *rs = m_recvatomlistIs.data();
        *sl = m_sendatomslist.data(), *sc = m_nsendatoms.data(), *ss = m_sendatomlistIs.data();
    } else if (family == EXF_PMEEXTRA) {
        *rl = m_recvatomslistDelt.data(), *rc = m_nrecvatomsDelt.data(), *rs = m_recvatomlistIsDelt.data();
        *sl = m_sendatomslistDelt.data(), *sc = m_nsendatomsDelt.data(), *ss = m_sendatomlistIsDelt.data();
    } else {
        *rl = m_pme.m_recvatomslist.data(), *rc = m_pme.m_nrecvatoms.data(), *rs = m_pme.m_recvatomlistIs.data();
        *sl = m_pme.m_sendatomslist.data(), *sc = m_pme.m_nsendatoms.data(), *ss = m_pme.m_sendatomlistIs.data();
    }
}

// ------------------------------------------------------- one evaluation

// Whether this evaluation can use the exchange lists: they exist and the
// terms over arbitrary atoms still reach the atoms they were built for.
bool CmdCore::UsesExchangeLists() const
{
    if (!CmpiUtility::IsParallel() || !m_bexlists) return false;
    return MarkGlobalTermAtoms(nullptr) == m_globalkey;
}

// A check for the tests (TAVIR_CHECK_EXCHANGE=1): the positions of the
// atoms neither own nor received are put far out of reach, so a term that
// reads an atom its lists lack gives a wrong energy.
void CmdCore::HideUnlistedAtoms()
{
    static const bool check = getenv("TAVIR_CHECK_EXCHANGE") != nullptr;
    if (!check) return;
    std::vector<char> keep((size_t)m_natoms, 0);
    int lo, hi;
    ProcRange(&lo, &hi);
    for (int i = lo; i < hi; i++) keep[(size_t)i] = 1;
    for (int j = 0; j < m_nrecvtotal; j++) keep[(size_t)m_recvatomslist[(size_t)j]] = 1;
    if (m_bpmeexlists) {
        const int P = CmpiUtility::GetNumNodes();
        const int nd = m_recvatomlistIsDelt[(size_t)P - 1] + m_nrecvatomsDelt[(size_t)P - 1];
        for (int j = 0; j < nd; j++) keep[(size_t)m_recvatomslistDelt[(size_t)j]] = 1;
    }
    for (int i = 0; i < m_natoms; i++)
        if (!keep[(size_t)i])
            for (int d = 0; d < 3; d++) m_x[3 * (size_t)i + d] = 1.0e7 + 1.0e3 * (i % 1000) + 10.0 * d;
    m_bhidden = true;
}

// The positions of the ghosts; with the reciprocal sum to come, the
// PME-extra positions start too and arrive while the internal terms run.
void CmdCore::ExchangeGhostPositions(const CmdCtrlPara& cp)
{
    if (!UsesExchangeLists()) {
        m_bexinflight = false;
        GatherPositions();
        return;
    }
    HideUnlistedAtoms();
    ExchangeFamily(m_x.data(), EXF_MAIN, false, false, tm_sendrecvX);
    m_bexinflight = m_bpmeexlists && PmeRuns(cp);
    if (m_bexinflight) StartFamily(m_x.data(), EXF_PMEEXTRA, false);
}

bool CmdCore::PmeRuns(const CmdCtrlPara& cp) const
{
    return cp.itypeele == 0 && m_cell.IsValid() && !cp.beneskip[ENESKIP_PME];
}

// the ghosts' gradients to their owners (all at once when the lists are
// not in use)
void CmdCore::ReturnGhostGradients()
{
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return;
    if (!UsesExchangeLists()) {
        SumGradientsToOwners();
        return;
    }
    ExchangeFamily(m_grad, EXF_MAIN, true, true, tm_sendrecvDx);
}

// After an evaluation under the check: every position valid again.
void CmdCore::RestoreHiddenAtoms()
{
    if (!m_bhidden) return;
    m_bhidden = false;
    GatherPositions();
}
