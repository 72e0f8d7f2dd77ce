// The exchange of neighbouring atoms in a parallel run, as the engine uses
// it.  A process reads the positions of its own atoms and of the atoms its
// terms reach (its ghosts) and writes gradients on both; only those ghosts
// travel, by point-to-point messages between the processes that share them
// (CmdExchange):
//   - at a list update every process learns the others' boxes, sends them
//     its own atoms near their boxes and gets theirs near its own: the
//     ghosts the grid and the pair lists are built over;
//   - once the pair lists stand, the main family: the atoms the own bonded
//     terms, 1-4 pairs, Ewald exclusions, pair lists and the terms over
//     arbitrary atoms read; the PME-extra family: the atoms the own slab of
//     the reciprocal grid needs beyond those.
// Gradients go back along the same lists with the two sides swapped.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"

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

// ---------------------------------------------------------- ghosts by boxes

void CmdCore::ComputeMinMaxCoordForEachNode()
{
    const int P = CmpiUtility::GetNumNodes();
    int lo, hi;
    ProcRange(&lo, &hi);
    // a process without atoms reports a box that meets nothing
    const double inf = std::numeric_limits<double>::infinity();
    double mine[6] = {inf, inf, inf, -inf, -inf, -inf};
    if (hi > lo)
        for (int d = 0; d < 3; d++) mine[d] = mine[3 + d] = m_x[3 * (size_t)lo + d];
    for (int i = lo + 1; i < hi; i++)
        for (int d = 0; d < 3; d++) {
            mine[d] = std::min(mine[d], m_x[3 * (size_t)i + d]);
            mine[3 + d] = std::max(mine[3 + d], m_x[3 * (size_t)i + d]);
        }
    m_posStartsEnds.resize(6 * (size_t)P);
    CmpiUtility::MpiAllGather(mine, 6, m_posStartsEnds.data());
}

void CmdCore::DoCoordExchangesForHeuristUpdate(const CmdCtrlPara& cp)
{
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    int lo, hi;
    ProcRange(&lo, &hi);
    ComputeMinMaxCoordForEachNode();
    const double c = cp.nblcutoff;
    double* own = &m_posStartsEnds[6 * (size_t)me];
    for (int d = 0; d < 3; d++) {
        own[d] -= c;
        own[3 + d] += c;
    }
    const int ntrans = m_cell.IsValid() ? m_cell.GetNumImgTrans() : 0;
    const double* T = m_cell.GetImgTransMat();
    const bool* half = m_cell.GetImgTransB();
    CmdExchangeLists& f = m_exchange.Family(CmdExchange::MAIN);
    bool* marks = m_exatommarker.get() + lo;
    const double* x = m_x.data() + 3 * (size_t)lo;
    const int n = hi - lo;
    int at = 0;
    for (int k = 0; k < P; k++) {
        f.m_nsendatoms[(size_t)k] = 0;
        if (k == me || n == 0) continue;
        std::fill(marks, marks + n, false);
        const double* box = &m_posStartsEnds[6 * (size_t)k];
        // the pairs of two processes' atoms are listed by the lower rank
        // (images aside): a process of higher rank needs nothing near its box
        if (k < me && CmdExchange::isRectOverlapped(box, box + 3, own, own + 3))
            CmdExchange::MarkInBoxContacts(n, x, marks, box, box + 3, c);
        for (int t = 0; t < ntrans; t++) {
            if (!half[t]) continue;
            const double smin[3] = {box[0] + T[3 * t], box[1] + T[3 * t + 1], box[2] + T[3 * t + 2]};
            const double smax[3] = {box[3] + T[3 * t], box[4] + T[3 * t + 1], box[5] + T[3 * t + 2]};
            if (CmdExchange::isRectOverlapped(smin, smax, own, own + 3))
                CmdExchange::MarkInBoxContacts(n, x, marks, smin, smax, c);
        }
        int cnt = 0;
        for (int i = 0; i < n; i++) cnt += marks[i] ? 1 : 0;
        f.GrowSend(at + cnt);
        for (int i = 0; i < n; i++)
            if (marks[i]) f.m_sendatomslist[(size_t)at++] = lo + i;
        f.m_nsendatoms[(size_t)k] = cnt;
    }
    if (n > 0) std::fill(marks, marks + n, false);
    m_exchange.ExchangeIndexed(m_x.data(), CmdExchange::MAIN, tm_sendrecvX);
    m_ghosts.assign(f.m_recvatomslist.begin(), f.m_recvatomslist.begin() + f.m_nrecvtotal);
}

// The receive side of the main family from the terms and the pair lists
// (after the lists are rebuilt): the marked atoms of each peer's block.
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
    CmdExchangeLists& f = m_exchange.Family(CmdExchange::MAIN);
    long total = 0;
    for (int j = 0; j < P; j++) {
        int cnt = 0;
        if (j != me)
            for (int i = m_iastarts[(size_t)j]; i < m_iaends[j]; i++) cnt += marks[i] ? 1 : 0;
        f.m_nrecvatoms[(size_t)j] = cnt;
        total += cnt;
    }
    f.GrowRecv(std::max(total, 1L));
    int k = 0;
    for (int j = 0; j < P; j++) {
        if (j == me) continue;
        for (int i = m_iastarts[(size_t)j]; i < m_iaends[j]; i++)
            if (marks[i]) f.m_recvatomslist[(size_t)k++] = i;
    }
}

// The lists of a list update, after the pair lists: the main family, and
// with PME on a valid cell the slab's lists and the PME-extra family.  Each
// process fills its side of them first; one gathering then agrees whether
// the pair lists and the slab lists went well everywhere, and one
// all-to-all of the counts and one of the atoms give every peer its other
// side.
bool CmdCore::BuildExchangeLists(const CmdCtrlPara& cp, bool listsok)
{
    m_bexlists = false;
    m_bpmeexlists = false;
    if (!CmpiUtility::IsParallel()) return listsok;
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    const bool lists = m_natoms >= 1 && m_nmarkedatoms == m_natoms;
    const bool pme = lists && cp.itypeele == 0 && m_cell.IsValid() && m_pme.IsSlabDivided();
    bool pmeok = true;
    if (listsok && lists) {
        BuildExchangeLists_bn();
        if (pme)
            pmeok = m_pme.FillExchangeSends(m_x.data(), m_natoms, m_iastarts.data(), m_iaends, m_cell,
                                            0.5 * (cp.nblcutoff - cp.nbcutoff));
    }
    // per process: whether its pair lists failed, and its rank when its slab lists did (P when not)
    int mine[2] = {listsok ? 0 : 1, pmeok ? P : me};
    std::vector<int> all(2 * (size_t)P, 0);
    CmpiUtility::MpiAllGather(mine, 2, all.data());
    int failed = 0, first = P;
    for (int j = 0; j < P; j++) {
        failed += all[2 * (size_t)j];
        first = std::min(first, all[2 * (size_t)j + 1]);
    }
    if (failed > 0) return false;
    if (!lists) return true;
    if (!pme) {
        m_exchange.Family(CmdExchange::MAIN).AgreeFromRecv();
        m_bexlists = true;
        return true;
    }
    if (!m_pme.AgreedFailure(pmeok, first)) {
        m_pme.ClearExchangeLists();
        return false;
    }
    m_exchange.AgreeMainAndPme();
    bool* seen = m_exatommarker.get();  // free again once the main family is built
    std::fill(seen, seen + m_natoms, false);
    m_exchange.calcSendRecvCoordinatesDelta(seen);
    m_bpmeexlists = true;
    m_bexlists = true;
    return true;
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
    for (int fam : {CmdExchange::MAIN, CmdExchange::PMEEXTRA}) {
        if (fam == CmdExchange::PMEEXTRA && !m_bpmeexlists) continue;
        const CmdExchangeLists& f = m_exchange.Family(fam);
        for (int j = 0; j < f.m_nrecvtotal; j++) keep[(size_t)f.m_recvatomslist[(size_t)j]] = 1;
    }
    for (int i = 0; i < m_natoms; i++)
        if (!keep[(size_t)i])
            for (int d = 0; d < 3; d++) m_x[3 * (size_t)i + d] = 1.0e7 + 1.0e3 * (i % 1000) + 10.0 * d;
    CoordsChanged();
    m_bhidden = true;
}

// The positions of the ghosts; with the reciprocal sum to come, the
// PME-extra positions travel in the same messages (a message of the
// library's larger sizes moves only while both processes are inside the
// library, so a transfer left open over the pair kernel gains nothing and
// costs a wait of its own).
// When the terms over arbitrary atoms now read other atoms than the lists
// were made for, the lists are made again from the pair lists that stand
// (every process evaluates those terms alike, so all see the change).
void CmdCore::ExchangeGhostPositions(const CmdCtrlPara& cp)
{
    if (m_bexlists && !UsesExchangeLists()) {
        m_exchange.BeginPhase();
        BuildExchangeLists(cp);
        m_exchange.EndPhase(CmdExchange::PH_UPDATE);
    }
    if (!UsesExchangeLists()) {
        // no lists since the last division (an evaluation outside a list
        // update): every position, as the system holds them
        GatherPositions();
        return;
    }
    HideUnlistedAtoms();
    if (m_bpmeexlists && PmeRuns(cp))
        m_exchange.ExchangeTwo(m_x.data(), CmdExchange::MAIN, m_x.data(), CmdExchange::PMEEXTRA, false, false,
                               tm_sendrecvX);
    else
        m_exchange.Exchange(m_x.data(), CmdExchange::MAIN, false, false, tm_sendrecvX);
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
    m_exchange.Exchange(m_grad, CmdExchange::MAIN, true, true, tm_sendrecvDx);
}

// After an evaluation under the check: every position valid again.
void CmdCore::RestoreHiddenAtoms()
{
    if (!m_bhidden) return;
    m_bhidden = false;
    GatherPositions();
}

// ------------------------------------------------------------ image groups

// After a division or a change of the units: the units this process holds
// whole, and the units whose atoms lie on several processes (the same list
// everywhere).
void CmdCore::FindSplitImageGroups()
{
    m_owngroups.clear();
    m_splitgroups.clear();
    if (!CmpiUtility::IsParallel()) return;
    const std::vector<tmdcore_atomgroup_>& units = WrapUnits().Units();
    m_splitknown = true;
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    auto owner = [&](int topo) {
        const int i = m_listsO2N[(size_t)topo];
        return (int)(std::upper_bound(m_iaends, m_iaends + P, i) - m_iaends);
    };
    for (int u = 0; u < (int)units.size(); u++) {
        const tmdcore_atomgroup_& grp = units[(size_t)u];
        if (grp.count <= 0) continue;
        const int p = owner(grp.atoms[0]);
        bool whole = true;
        for (int m = 1; m < grp.count && whole; m++) whole = owner(grp.atoms[m]) == p;
        if (!whole)
            m_splitgroups.push_back(u);
        else if (p == me)
            m_owngroups.push_back(grp);
    }
}

void CmdCore::WrapImageGroupsParallel()
{
    if (!m_cell.IsValid()) return;
    // each process wraps its own atoms: counted on all, whichever moved
    CoordsChanged();
    WrapUnits();
    if (!m_splitknown) FindSplitImageGroups();
    const std::vector<tmdcore_atomgroup_>& units = m_wrapunits.Units();
    m_cell.Image2Cell((int)m_owngroups.size(), m_owngroups.data(), m_x.data(), nullptr, m_listsO2N.data());
    if (m_splitgroups.empty()) return;
    // the box of each split unit from its parts: -lowest and highest
    // coordinate of the own atoms, the largest of every process
    int lo, hi;
    ProcRange(&lo, &hi);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> box(6 * m_splitgroups.size(), -inf);
    for (size_t s = 0; s < m_splitgroups.size(); s++) {
        const tmdcore_atomgroup_& grp = units[(size_t)m_splitgroups[s]];
        for (int m = 0; m < grp.count; m++) {
            const int i = m_listsO2N[(size_t)grp.atoms[m]];
            if (i < lo || i >= hi) continue;
            for (int d = 0; d < 3; d++) {
                box[6 * s + d] = std::max(box[6 * s + d], -m_x[3 * (size_t)i + d]);
                box[6 * s + 3 + d] = std::max(box[6 * s + 3 + d], m_x[3 * (size_t)i + d]);
            }
        }
    }
    CmpiUtility::MpiAllMax(box.data(), (int)box.size());
    for (size_t s = 0; s < m_splitgroups.size(); s++) {
        const double* b = &box[6 * s];
        const double c[3] = {0.5 * (b[3] - b[0]), 0.5 * (b[4] - b[1]), 0.5 * (b[5] - b[2])};
        double shift[3];
        if (!std::isfinite(c[0] + c[1] + c[2]) || !m_cell.GroupShift(c, shift)) continue;
        const tmdcore_atomgroup_& grp = units[(size_t)m_splitgroups[s]];
        for (int m = 0; m < grp.count; m++) {
            const int i = m_listsO2N[(size_t)grp.atoms[m]];
            if (i < lo || i >= hi) continue;
            for (int d = 0; d < 3; d++)
                if (shift[d] != 0.0) m_x[3 * (size_t)i + d] += shift[d];
        }
    }
}
