// The atoms of a parallel run divided among the processes: the choice of
// every atom's process, the renumbering of the internal order into one
// contiguous block per process, the ownership of the terms, the atoms the
// own pair lists reach, and the transfers of positions, gradients and
// energies between the processes.  On one process only the spatial resort
// of the atoms lives here.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "threads/mdteamtasks.h"

namespace {

// new[k] = old[order[k]] for width values per atom
template <class T> void permuteArray(std::vector<T>& v, const int* order, int n, int width, std::vector<T>& tmp)
{
    if (v.size() < (size_t)n * (size_t)width) return;
    tmp.resize((size_t)n * (size_t)width);
    for (int k = 0; k < n; k++)
        for (int d = 0; d < width; d++) tmp[(size_t)k * width + d] = v[(size_t)order[k] * width + d];
    std::copy(tmp.begin(), tmp.end(), v.begin());
}

bool finitePositions(const double* x, int n, int* bad)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(x[3 * i]) || !std::isfinite(x[3 * i + 1]) || !std::isfinite(x[3 * i + 2])) {
            *bad = i;
            return false;
        }
    return true;
}

}  // namespace

bool CmdCore::AddsGlobalTerms() { return !CmpiUtility::IsParallel() || CmpiUtility::IsMainNode(); }

bool CmdCore::AgreedResult(bool ok)
{
    if (!CmpiUtility::IsParallel()) return ok;
    int v = ok ? 1 : 0;
    CmpiUtility::MpiBcast(&v, 1, 0);
    return v != 0;
}

bool CmdCore::WriteTrajectoryFrame(const CmdCtrlPara& cp, long step, double dt)
{
    return WriteTrajectoryFrameWith(m_trjout, cp, step, dt);
}

bool CmdCore::WriteTrajectoryFrameWith(const tmdcore_trjout_& out, const CmdCtrlPara& cp, long step, double dt)
{
    if (!out.write) return true;
    GatherToWriter(false);
    return AgreedResult(out.write(cp, step, dt));
}

double* CmdCore::GlobalTermGradient()
{
    if (AddsGlobalTerms()) return m_grad;
    m_gradother.resize(3 * (size_t)m_natoms);
    return m_gradother.data();
}

// ------------------------------------------------------------ transfers

void CmdCore::GatherPositions()
{
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return;
    CmdTimerUtility::Start(tm_sendrecvX);
    CmpiUtility::MpiAllGatherBlocks(m_x.data(), m_iastarts.data(), m_iaends, 3);
    CmdTimerUtility::Stop(tm_sendrecvX);
    int lo, hi;
    ProcRange(&lo, &hi);
    m_exchange.AddGathered(24.0 * (m_natoms - (hi - lo)));
}

void CmdCore::GatherAtomArrays()
{
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return;
    GatherPositions();
    for (std::vector<double>* v : {&m_xc, &m_vx, &m_vx_new, &m_vx_prev})
        CmpiUtility::MpiAllGatherBlocks(v->data(), m_iastarts.data(), m_iaends, 3);
    GatherListReference();
}

void CmdCore::GatherListReference()
{
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return;
    CmpiUtility::MpiAllGatherBlocks(m_xHeuristic.data(), m_iastarts.data(), m_iaends, 3);
}

void CmdCore::GatherToWriter(bool velocities)
{
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return;
    m_exchange.BeginPhase();
    CmdTimerUtility::Start(tm_sendrecvX);
    CmpiUtility::MpiGatherBlocks(m_x.data(), m_iastarts.data(), m_iaends, 3, 0);
    // a state written whole carries the reference of the lists
    if (velocities)
        for (std::vector<double>* v :
             {&m_xc, &m_vx, &m_vx_new, &m_vx_prev, m_bcarryprevlists ? &m_xHeuristicPrev : &m_xHeuristic})
            CmpiUtility::MpiGatherBlocks(v->data(), m_iastarts.data(), m_iaends, 3, 0);
    CmdTimerUtility::Stop(tm_sendrecvX);
    m_exchange.EndPhase(CmdExchange::PH_GATHER);
}

void CmdCore::SumGradientsToOwners()
{
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return;
    CmdTimerUtility::Start(tm_sendrecvDx);
    CmpiUtility::MpiSumBlocksToOwners(m_grad, m_iastarts.data(), m_iaends, 3);
    CmdTimerUtility::Stop(tm_sendrecvDx);
}

void CmdCore::SumEnergiesAllProcesses(const CmdCtrlPara& cp)
{
    m_bstopagreed = cp.IsStopRequested();
    // the positions agreed finite at this step's list test serve this evaluation only
    m_pme.SetPositionsAgreedFinite(false);
    if (!CmpiUtility::IsParallel()) return;
    CmdTimerUtility::Start(tm_mpisum);
    // one sum per evaluation: the flags of the slots present, the failure
    // and the stop request (a signal to one process stops them all at the
    // same step), and with energies wanted slots 0-29 too; the virial
    // accumulator keeps this process's share (the pressure sums it).  A step
    // without energies throws its sums away, so they do not travel.
    const int NE = 30, NF = 32;
    double buf[NE + NF];
    double* flags = buf + NE;
    for (int k = 0; k < NE; k++) flags[k] = m_bene[k] ? 1.0 : 0.0;
    flags[30] = m_benergyfailed ? 1.0 : 0.0;
    flags[31] = m_bstopagreed ? 1.0 : 0.0;
    if (m_bwantenergy) {
        // the restraints and steered coordinates are evaluated alike on
        // every process and counted on process 0
        if (!AddsGlobalTerms())
            for (int k : {ENE_STEEREDW, ENE_STEEREDF, ENE_STEEREDE, ENE_RESTRAINTEI, ENE_RESTRAINTEE}) m_ene[k] = 0.0;
        std::copy(m_ene, m_ene + NE, buf);
        CmpiUtility::MpiAllSummation(buf, NE + NF);
        std::copy(buf, buf + NE, m_ene);
    } else {
        CmpiUtility::MpiAllSummation(flags, NF);
    }
    for (int k = 0; k < NE; k++) m_bene[k] = flags[k] > 0.5;
    m_benergyfailed = flags[30] > 0.5;
    m_bstopagreed = flags[31] > 0.5;
    CmdTimerUtility::Stop(tm_mpisum);
}

// ------------------------------------------------------------- division

// The new process of the own atoms into m_listsNID[lo..hi) (collective:
// the domain grid's faces, the spatial walk); with the spatial walk process
// 0 places every atom.  False, agreed by every process, for a coordinate
// that is not a finite number.
bool CmdCore::ChooseProcesses(const CmdCtrlPara& cp, bool keep, bool report, bool* fromRoot)
{
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID(), n = m_natoms;
    int lo, hi;
    ProcRange(&lo, &hi);
    int* nid = m_listsNID.data();
    const double* x = m_x.data() + 3 * (size_t)lo;
    *fromRoot = false;
    int bad = -1;
    const bool finite = keep || finitePositions(x, hi - lo, &bad);
    // the lowest failing atom of all processes (n: none)
    std::vector<int> first((size_t)P, n);
    int mine = finite ? n : m_listsN2O[(size_t)(lo + bad)];
    CmpiUtility::MpiAllGather(&mine, 1, first.data());
    const int worst = *std::min_element(first.begin(), first.end());
    if (worst < n) {
        CsysUtility::logpfs("** atom %d has a coordinate that is not a finite number: the atoms cannot be divided "
                            "among the processes\n",
                            worst + 1);
        return false;
    }
    bool ok = true;
    if (keep) {
        for (int i = lo; i < hi; i++) nid[i] = me;
    } else if (cp.bdomaindecompose && m_cell.IsValid()) {
        if (report) CsysUtility::logpf("<< parallel dividing by Domain Decomposing Method\n");
        m_domaindecompose.init(false, &m_cell, P, 0, -1, -1, -1, report);
        // the faces follow the pair kernel's work the lists of the last
        // division gave each atom (the same decision on every process);
        // before any lists, the work guessed from the atoms themselves, so
        // that a system crowding into part of the cell, or a protein in
        // water, starts near balance
        std::vector<double> w((size_t)(hi - lo), 1.0);
        if (!m_bloadsknown) {
            m_nonbondterms.GuessAtomLoads(lo, hi, w.data());
            m_domaindecompose.Rebalance(&m_cell, hi - lo, x, w.data(), 1.0);
        } else {
            m_nonbondterms.OwnAtomLoads(lo, hi, w.data());
            // far from balance the faces go all the way, near it half of it:
            // an atom's work depends on the side of the face it lies on
            double load[2] = {0.0, 0.0};
            for (double v : w) load[0] += v;
            load[1] = load[0];
            CmpiUtility::MpiAllSummation(load, 1);
            CmpiUtility::MpiAllMax(load + 1, 1);
            const double step = load[1] > 1.2 * load[0] / P ? 1.0 : 0.5;
            m_domaindecompose.Rebalance(&m_cell, hi - lo, x, w.data(), step);
        }
        ok = m_domaindecompose.MakeDividing(&m_cell, nid, lo, hi, x);
    } else if (cp.itypeele == 0 && cp.bfftdecompose && m_cell.IsValid() && cp.nfftx > 0) {
        if (report) CsysUtility::logpf("<< parallel dividing by FFT decomposing method\n");
        if (m_pme.IsSlabDivided()) {
            ok = m_pme.MakeDividing(x, hi - lo, nid + lo, m_cell);
        } else {
            // the x-planes in slabs of ceil(nx / P) planes, by the fractional
            // coordinate along the first cell vector, wrapped with floor
            double inv[9];
            m_cell.GetXtlInvMatrix(inv);
            const int nx = cp.nfftx, per = (nx + P - 1) / P;
            for (int i = lo; i < hi; i++) {
                const double* p = m_x.data() + 3 * (size_t)i;
                double u = inv[0] * p[0] + inv[1] * p[1] + inv[2] * p[2];
                u -= std::floor(u);
                const int plane = std::min(nx - 1, std::max(0, (int)std::floor(u * nx)));
                nid[i] = std::min(P - 1, plane / per);
            }
        }
    } else {
        if (report) CsysUtility::logpf("<< parallel dividing by spatial decomposing method\n");
        if (cp.divX >= 1e-5 && cp.divY >= 1e-5 && cp.divZ >= 1e-5) {
            // the walk over the cells of the whole system: process 0 holds
            // every position for it and places every atom
            GatherToWriter(false);
            *fromRoot = true;
            if (CmpiUtility::IsMainNode()) {
                m_cubicgridsdiv.MarkNeedRebuild();
                m_cubicgridsdiv.SetGridWidth(cp.divX, cp.divY, cp.divZ);
                ok = m_cubicgridsdiv.MakeDividing(m_x.data(), n, &m_cell, nullptr, 0, nid, m_iaends, P);
            }
        } else {
            for (int p = 0; p < P; p++) {
                int s, e;
                CmpiUtility::GetIstartIendI(n, &s, &e, p);
                for (int i = std::max(s, lo); i < std::min(e, hi); i++) nid[i] = p;
            }
        }
    }
    return AgreedResult(ok) && ok;
}

// Every process's atoms to their new processes: positions and velocities
// of the atoms that change process travel from the old owner to the new,
// along lists both sides read off the new process of every atom.
void CmdCore::MoveAtomsToNewProcesses()
{
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    const int* nid = m_listsNID.data();
    CmdExchangeLists moving;
    moving.Allocate(P);
    for (int p = 0; p < P; p++)
        for (int i = m_iastarts[(size_t)p]; i < m_iaends[p]; i++) {
            if (p == me && nid[i] != me) moving.m_nsendatoms[(size_t)nid[i]]++;
            if (p != me && nid[i] == me) moving.m_nrecvatoms[(size_t)p]++;
        }
    moving.SetStarts();
    moving.GrowRecv(std::max(moving.m_nrecvtotal, 1));
    moving.GrowSend(std::max(moving.m_nsendtotal, 1));
    std::vector<int> at(moving.m_sendatomlistIs);
    int r = 0;
    for (int p = 0; p < P; p++)
        for (int i = m_iastarts[(size_t)p]; i < m_iaends[p]; i++) {
            if (p == me && nid[i] != me) moving.m_sendatomslist[(size_t)at[(size_t)nid[i]]++] = i;
            if (p != me && nid[i] == me) moving.m_recvatomslist[(size_t)r++] = i;
        }
    double* arrays[5] = {m_x.data(), m_xc.data(), m_vx.data(), m_vx_new.data(), m_vx_prev.data()};
    m_exchange.MpiStartSendRecvCoordinates(arrays, 5, moving, false);
    m_exchange.MpiEndSendRecvCoordinates(arrays, 5, moving, false, false);
}

bool CmdCore::MpiMakeDividing(const CmdCtrlPara& cp, bool keep, bool report)
{
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return true;
    m_nonbondterms.EnableReportLoadingBalance(report);
    CmpiUtility::MpiBarrier();
    // the groups wrapped into the cell first: the domains are regions of
    // the wrapped cell (the list update that follows wraps them anyway)
    if (!keep) WrapImageGroupsParallel();
    const int P = CmpiUtility::GetNumNodes(), n = m_natoms;
    bool fromRoot = false;
    if (!ChooseProcesses(cp, keep, report, &fromRoot)) {
        CsysUtility::logpfs("** the division of the atoms among the processes failed%s\n",
                            CmpiUtility::GetNodeTag().c_str());
        return false;
    }
    // every atom's new process on every process, in as few bytes as the
    // process count allows
    int* nid = m_listsNID.data();
    if (fromRoot) {
        CmpiUtility::MpiBcast(nid, n, 0);
    } else {
        const int width = P <= 256 ? 1 : (P <= 65536 ? 2 : 4);
        std::vector<unsigned char> packed((size_t)width * n);
        int lo, hi;
        ProcRange(&lo, &hi);
        for (int i = lo; i < hi; i++)
            for (int b = 0; b < width; b++) packed[(size_t)width * i + b] = (unsigned char)(nid[i] >> (8 * b));
        CmpiUtility::MpiAllGatherBlocks(packed.data(), m_iastarts.data(), m_iaends, width);
        for (int i = 0; i < n; i++) {
            int v = 0;
            for (int b = 0; b < width; b++) v |= (int)packed[(size_t)width * i + b] << (8 * b);
            nid[i] = v;
        }
    }
    // small image groups and SHAKE groups go whole to the process of their
    // first atom (the same on every process)
    for (int g = 0; g < m_nImgGroups; g++) {
        const tmdcore_atomgroup_& grp = m_ImgGroups[(size_t)g];
        if (grp.count < 2 || grp.count > kWholeGroupAtoms) continue;
        const int p = nid[m_listsO2N[(size_t)grp.atoms[0]]];
        for (int m = 1; m < grp.count; m++) nid[m_listsO2N[(size_t)grp.atoms[m]]] = p;
    }
    const std::vector<int>& ga = m_shake.GetGroupAtoms();
    const std::vector<int>& gi = m_shake.GetGroupAtomIndex();
    for (int g = 0; g + 1 < (int)gi.size(); g++)
        for (int k = gi[(size_t)g] + 1; k < gi[(size_t)g + 1]; k++) nid[ga[(size_t)k]] = nid[ga[(size_t)gi[(size_t)g]]];
    // the new order: process after process, the old order within each
    std::vector<int> counts((size_t)P, 0), place((size_t)P, 0);
    for (int i = 0; i < n; i++) counts[(size_t)nid[i]]++;
    for (int p = 1; p < P; p++) place[(size_t)p] = place[(size_t)p - 1] + counts[(size_t)p - 1];
    for (int i = 0; i < n; i++) m_listsN[(size_t)place[(size_t)nid[i]]++] = i;
    // a fresh division replaces one a state file brought
    if (!keep) m_carrieddivision.Clear();
    InstallDivision(cp, counts, report);
    return true;
}

// The division of a loaded state, as the run that wrote it had it: its
// blocks, its internal order and its domain faces.  False when it does not
// keep the SHAKE groups and the small image groups of this engine whole
// (a state of another set-up): then the atoms are divided afresh.
bool CmdCore::TakeCarriedDivision(const CmdCtrlPara& cp, bool report)
{
    const CmdDivisionState& d = m_carrieddivision;
    const int P = CmpiUtility::GetNumNodes();
    int* nid = m_listsNID.data();
    std::vector<int> counts((size_t)P);
    for (int p = 0, k = 0; p < P; p++) {
        counts[(size_t)p] = d.m_ends[(size_t)p] - k;
        for (; k < d.m_ends[(size_t)p]; k++) {
            const int i = m_listsO2N[(size_t)d.m_order[(size_t)k]];
            nid[i] = p;
            m_listsN[(size_t)k] = i;
        }
    }
    bool whole = true;
    for (int g = 0; g < m_nImgGroups && whole; g++) {
        const tmdcore_atomgroup_& grp = m_ImgGroups[(size_t)g];
        if (grp.count < 2 || grp.count > kWholeGroupAtoms) continue;
        for (int m = 1; m < grp.count && whole; m++)
            whole = nid[m_listsO2N[(size_t)grp.atoms[m]]] == nid[m_listsO2N[(size_t)grp.atoms[0]]];
    }
    const std::vector<int>& ga = m_shake.GetGroupAtoms();
    const std::vector<int>& gi = m_shake.GetGroupAtomIndex();
    for (int g = 0; g + 1 < (int)gi.size() && whole; g++)
        for (int k = gi[(size_t)g] + 1; k < gi[(size_t)g + 1] && whole; k++)
            whole = nid[ga[(size_t)k]] == nid[ga[(size_t)gi[(size_t)g]]];
    if (!whole) {
        if (CsysUtility::m_mainargv.verbose > 0)
            CsysUtility::logpf("<< the division of the state file splits groups of this system: the atoms are "
                               "divided afresh\n");
        return false;
    }
    m_nonbondterms.EnableReportLoadingBalance(report);
    if (report) CsysUtility::logpf("<< parallel division of the state file\n");
    d.InstallGrid(&m_domaindecompose);
    InstallDivision(cp, counts, report);
    m_carrieddivision.Clear();
    return true;
}

bool CmdCore::DivisionToCarry(CmdDivisionState* d) const
{
    const int P = CmpiUtility::GetNumNodes();
    if (!CmpiUtility::IsParallel() || m_natoms < 1) return false;
    if (m_bdividing) {
        // not divided since the engine was built or a state loaded
        if (!m_carrieddivision.Fits(m_natoms, P)) return false;
        *d = m_carrieddivision;
        return true;
    }
    d->Take(P, m_iaends, m_natoms, m_listsN2O.data(), m_domaindecompose);
    return true;
}

// The new process of every atom in m_listsNID and the new order in
// m_listsN (counts[p] atoms for process p): the atoms that change process
// travel, the arrays take the new order, and the terms, the marks and the
// image groups follow the new blocks.
void CmdCore::InstallDivision(const CmdCtrlPara& cp, const std::vector<int>& counts, bool report)
{
    const int P = CmpiUtility::GetNumNodes();
    MoveAtomsToNewProcesses();
    for (int p = 0, s = 0; p < P; p++) {
        m_iastarts[(size_t)p] = s;
        s += counts[(size_t)p];
        m_iaends[p] = s;
        if (report && CsysUtility::m_mainargv.verbose >= 0)
            CsysUtility::logpf(" node %d takes %d atoms from %d to %d\n", p, counts[(size_t)p], m_iastarts[(size_t)p],
                               m_iaends[p]);
    }
    ResortCoordinatesA(m_listsN.data());
    int lo, hi;
    ProcRange(&lo, &hi);
    m_bondterms.buildforce_ic(m_listsO2N.data(), lo, hi);
    m_nonbondterms.buildforce_ic(m_listsO2N.data(), lo, hi);
    m_shake.SetOwnRange(lo, hi);
    MarkTermAtoms(cp);
    FindSplitImageGroups();
    m_bloadsknown = false;
    m_bneedupdate = true;
}

void CmdCore::ResortCoordinatesA(const int* order)
{
    const int n = m_natoms;
    std::vector<int> itmp, inv((size_t)n);
    std::vector<double> dtmp;
    permuteArray(m_listsN2O, order, n, 1, itmp);
    for (int k = 0; k < n; k++) m_listsO2N[(size_t)m_listsN2O[(size_t)k]] = k;
    for (int k = 0; k < n; k++) inv[(size_t)order[k]] = k;
    if (m_shake.GetNumPairs() > 0) m_shake.Resort(inv.data(), n, nullptr);
    m_nonbondterms.PermuteAtoms(inv.data(), n);
    if (m_bref1) permuteArray(m_xref1, order, n, 3, dtmp);
    if (m_bref2) permuteArray(m_xref2, order, n, 3, dtmp);
    // the gradient blocks follow the positions in m_x and are recomputed
    std::vector<double> x(m_x.begin(), m_x.begin() + 3L * n);
    permuteArray(x, order, n, 3, dtmp);
    std::copy(x.begin(), x.end(), m_x.begin());
    for (std::vector<double>* v : {&m_xc, &m_vx, &m_vx_new, &m_vx_prev}) permuteArray(*v, order, n, 3, dtmp);
    for (std::vector<double>* v :
         {&m_amass, &m_mass, &m_charge, &m_weight, &m_ScalFacDx, &m_ScalFacPreV, &m_ScalFacV})
        permuteArray(*v, order, n, 1, dtmp);
    permuteArray(m_ifixed, order, n, 1, itmp);
    permuteArray(m_ichargec, order, n, 1, itmp);
    m_bneedupdate = true;
}

void CmdCore::ResortCoordinates(long step, bool report)
{
    if (report) m_nonbondterms.EnableReportLoadingBalance();
    m_cubicgridsdiv.MarkNeedRebuild();
    m_cubicgridsdiv.SetGridWidth(4.0, 4.0, 4.0);
    if (!m_cubicgridsdiv.Sort(m_x.data(), m_natoms, m_listsN.data(), m_ImgGroups.data(), m_nImgGroups,
                              m_listsO2N.data(), m_listsNID.data(), TeamTaskCount(), &TeamTaskRunner))
        return;
    ResortCoordinatesA(m_listsN.data());
    CsysUtility::logpf(" resort coordinates at step %ld\n", step);
}

bool CmdCore::DoDividingOrResort(const CmdCtrlPara& cp, long step, bool first)
{
    if (!CmpiUtility::IsParallel()) {
        if (cp.frqresortcrd <= 0 || !(step % cp.frqresortcrd == 0 || first)) return true;
        ResortCoordinates(step, first);
        m_bneedupdate = true;
        return true;
    }
    // Every frqredivide-th list update that the displacement test triggers
    // becomes a division; a run continued from its state file takes the
    // division and the count of updates the file carries, and so divides
    // where the straight run does.
    bool divide = m_bdividing;
    if (!divide && !first && !m_bneedupdate && m_nheuristicupdates > 0 && cp.frqredivide > 0 &&
        m_nheuristicupdates % cp.frqredivide == 0)
        divide = DoHeuristTest_(cp);
    if (!divide) return true;
    CmdTimerUtility::Start(tm_paralleldividing);
    const bool needed = m_bneedupdate;
    m_exchange.BeginPhase();
    const bool carried = m_bdividing && m_carrieddivision.Fits(m_natoms, CmpiUtility::GetNumNodes()) &&
                         TakeCarriedDivision(cp, first);
    const bool ok = carried || MpiMakeDividing(cp, false, first);
    m_exchange.EndPhase(CmdExchange::PH_DIVISION);
    CmdTimerUtility::Stop(tm_paralleldividing);
    if (!ok) return false;
    if (first) CsysUtility::logp("parallel dividing at step %ld\n", step);
    // the state's lists are built again from the reference it carries with
    // its division (unless something changed since the state was loaded);
    // other divisions renew them
    m_bneedupdate = carried && m_carriedlistref.IsHeld() ? needed : true;
    m_bdividing = false;
    return true;
}
