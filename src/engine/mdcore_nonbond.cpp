// The engine's periodic cell and nonbonded terms: the records the nonbonded
// code reads, the set-up of grids and PME, the image groups and the centre
// group, the neighbour-list update and the nonbonded and reciprocal terms
// of an energy evaluation.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "molsys/mdpsf.h"
#include "threads/omputility.h"

bool CmdCore::RebuildPairTables(const CmdCtrlPara& cp)
{
    // the charges in the order the pair terms hold their atoms in
    return m_nonbondterms.BuildTableLookup(m_natoms, m_charge.data(), m_ichargec.data(), NbPara(cp));
}

tmdcore_nbpara_ CmdCore::NbPara(const CmdCtrlPara& cp)
{
    tmdcore_nbpara_ p;
    p.nbcutoff = cp.nbcutoff;
    p.swcutoff = cp.swcutoff;
    p.nblcutoff = cp.nblcutoff;
    p.eps = cp.eps;
    p.nb14fact = cp.nb14fact;
    p.kapa = cp.kapa;
    p.nbsoft = cp.nbsoft;
    p.itypeele = cp.itypeele;
    p.itabnppan = cp.itabnppan;
    p.nnbopt = cp.nnbopt;
    p.btablook = cp.btablook;
    p.bnbopt = cp.bnbopt;
    p.bskipelec = cp.beneskip[ENESKIP_ELEC];
    p.bskipvdw = cp.beneskip[ENESKIP_VDW];
    p.bskipnbimg = cp.beneskip[ENESKIP_NBIMG];
    return p;
}

tmdcore_nbatoms_ CmdCore::NbAtoms()
{
    tmdcore_nbatoms_ a;
    a.natoms = m_natoms;
    a.x = m_x.data();
    a.grad = m_grad;
    a.gradimg = m_gradimg;
    a.charge = m_charge.data();
    a.ifixed = m_nfixed > 0 ? m_ifixed.data() : nullptr;
    a.n2o = m_listsN2O.data();
    a.o2n = m_listsO2N.data();
    const int me = CmpiUtility::IsParallel() ? CmpiUtility::GetNodeID() : 0;
    a.first = CmpiUtility::IsParallel() ? m_iastarts[(size_t)me] : 0;
    a.end = CmpiUtility::IsParallel() ? m_iaends[me] : m_natoms;
    a.shared = CmpiUtility::IsParallel();
    a.ghosts = m_ghosts.data();
    a.nghosts = (int)m_ghosts.size();
    a.cell = &m_cell;
    a.images = &m_imageatoms;
    a.gradslice = CompUtility::m_nthrds > 1 ? 3L * m_natoms : 0;
    return a;
}

// ------------------------------------------------------------------ set-up

bool CmdCore::SetupPBCBox(const CmdString& type, const double* values)
{
    m_cell.Init(type, values);
    CoordsChanged();
    m_bneedupdate = true;
    return m_cell.IsValid();
}

bool CmdCore::SetupNonbondCtrlPara(const CmdCtrlPara& cp)
{
    // the reciprocal grid may skip its agreement only on positions this
    // step's test found finite on every process
    m_pme.SetPositionsAgreedFinite(false);
    const std::array<double, 3> key = NonbondSetupKey(cp);
    m_nbsetupkey.assign(key.begin(), key.end());
    const double w = cp.nblcutoff * 0.3333333333333333;
    m_cubicgrids.SetGridWidth(w, w, w);
    m_imageatoms.GetGrids().SetGridWidth(w, w, w);
    if (CsysUtility::m_mainargv.verbose > 0)
        fprintf(stdout, "_FFT dim: %d x %d x%d BSOrder %d\n", cp.nfftx, cp.nffty, cp.nfftz, cp.bsorder);
    m_nonbondterms.MarkVdwmemoptNeedRebuild();
    // what no kernel can use is refused here already, before a run
    if (!(cp.nbcutoff > 0.0) || !(cp.swcutoff >= 0.0) || !(cp.swcutoff < cp.nbcutoff) ||
        !(cp.nblcutoff >= cp.nbcutoff)) {
        CsysUtility::logpfs("** nonbonded set-up: need 0 <= swcutoff (%g) < nbcutoff (%g) <= nblcutoff (%g)\n",
                            cp.swcutoff, cp.nbcutoff, cp.nblcutoff);
        return false;
    }
    m_pmekey.clear();
    if (cp.itypeele != 0 || !m_cell.IsValid()) return true;  // PME waits for a cell
    return SetupPme(cp);
}

// The cutoffs the grids were laid out for: the pair search reaches three
// grid cells, a third of the list cutoff each.
std::array<double, 3> CmdCore::NonbondSetupKey(const CmdCtrlPara& cp)
{
    return {cp.nblcutoff, cp.nbcutoff, cp.swcutoff};
}

// The reciprocal sum for the current settings and cell: set up again only
// when the grid, kappa, the order or the atom count changed.
bool CmdCore::SetupPme(const CmdCtrlPara& cp)
{
    const std::array<double, 6> key = {(double)cp.nfftx, (double)cp.nffty, (double)cp.nfftz, cp.kapa,
                                       (double)cp.bsorder, (double)m_natoms};
    if (!m_pmekey.empty() && std::equal(key.begin(), key.end(), m_pmekey.begin(), m_pmekey.end())) return true;
    m_pmekey.clear();
    // on several processes the grid is shared among them in slabs
    m_pme.SetSlabDivision(CmpiUtility::IsParallel());
    if (!m_pme.Setup(cp.nfftx, cp.nffty, cp.nfftz, cp.kapa, cp.bsorder, m_natoms, true, &m_cell)) return false;
    m_pmekey.assign(key.begin(), key.end());
    return true;
}

// --------------------------------------------------------- groups and cell

int CmdCore::TransGroups2PrimaryBox()
{
    if (!m_cell.IsValid() || m_nImgGroups < 1) return 0;
    CoordsChanged();
    const std::vector<tmdcore_atomgroup_>& units = WrapUnits().Units();
    const int nunits = (int)units.size();
    if (CompUtility::m_nthrds > 1) {
        // the units share no atom: the team wraps blocks of them side by
        // side, unless a position is not a number (the one-thread pass
        // names the first unit that has one)
        std::atomic<bool> bad{false};
        TeamFor(m_natoms, [&](int a, int b) {
            for (long k = 3L * a; k < 3L * b; k++)
                if (!std::isfinite(m_x[(size_t)k])) bad.store(true, std::memory_order_relaxed);
        });
        if (!bad.load()) {
            std::atomic<int> moved{0};
            TeamFor(nunits, [&](int u0, int u1) {
                moved += m_cell.Image2Cell(u1 - u0, units.data() + u0, m_x.data(), nullptr, m_listsO2N.data());
            });
            return moved.load();
        }
    }
    return m_cell.Image2Cell(nunits, units.data(), m_x.data(), nullptr, m_listsO2N.data());
}

const CmdWrapUnits& CmdCore::WrapUnits()
{
    if (!m_wrapunits.IsMade()) {
        m_wrapunits.Make(m_bondgraph, m_ImgGroups.data(), m_nImgGroups);
        m_splitknown = false;
    }
    return m_wrapunits;
}

void CmdCore::UpdateCenterGroup(const CmdPSF* psf) { m_centergroup = psf->m_cegroup; }

void CmdCore::MoveCenterGroup2Center(const CmdCtrlPara& cp)
{
    if (m_centergroup.size() < 1) return;
    double c[3];
    int lo = 0, hi = m_natoms;
    if (CmpiUtility::IsParallel()) {
        // each process weighs its own atoms of the group; the sums meet
        ProcRange(&lo, &hi);
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < m_centergroup.size(); k++) {
            const int i = m_listsO2N[(size_t)m_centergroup[(unsigned)k]];
            if (i < lo || i >= hi) continue;
            for (int d = 0; d < 3; d++) s[d] += m_mass[(size_t)i] * m_x[3 * (size_t)i + d];
            s[3] += m_mass[(size_t)i];
        }
        CmpiUtility::MpiAllSummation(s, 4);
        for (int d = 0; d < 3; d++) c[d] = s[3] > MACEPSILONd ? s[d] * (1.0 / s[3]) : s[d];
    } else {
        m_centergroup.GetMassCenter(m_x.data(), m_mass.data(), m_listsO2N.data(), c);
    }
    const double tol = cp.centergroupdrifttol;
    if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] <= tol * tol) return;
    CoordsChanged();
    TeamFor(hi - lo, [&](int first, int end) {
        for (int i = lo + first; i < lo + end; i++)
            for (int d = 0; d < 3; d++) m_x[3 * (size_t)i + d] -= c[d];
    });
}

// ---------------------------------------------------- neighbour-list update

bool CmdCore::BuildImgAtoms()
{
    if (!m_cell.IsValid()) return true;
    CmdTimerUtility::Start(tm_build_ImgAtoms);
    // a parallel run grids its own atoms and its ghosts: the positions of
    // the other atoms are not current here
    const bool par = CmpiUtility::IsParallel();
    int lo, hi;
    ProcRange(&lo, &hi);
    const bool ok = par ? m_cubicgrids.BuildGridsOf(m_natoms, m_x.data(), m_ghosts.data(), (int)m_ghosts.size(), lo,
                                                    hi, nullptr, true)
                        : m_cubicgrids.BuildGrids(m_natoms, m_x.data(), true, CompUtility::m_nthrds,
                                                                        &CompUtility::RunTasks);
    if (ok)
        m_imageatoms.BuildImageAtoms(true, &m_cell, &m_cubicgrids, m_x.data(), m_natoms,
                                     par ? m_iastarts.data() : nullptr, par ? m_iaends : nullptr);
    CmdTimerUtility::Stop(tm_build_ImgAtoms);
    return ok;
}

bool CmdCore::UpdateNonbondLists(const CmdCtrlPara& cp)
{
    CmdTimerUtility::Start(tm_build_NBlist);
    const bool ok = (CmpiUtility::IsParallel() ||
                     m_cubicgrids.BuildGrids(m_natoms, m_x.data(), false, CompUtility::m_nthrds, &CompUtility::RunTasks)) &&
                    m_nonbondterms.BuildNonbondTable2(NbAtoms(), NbPara(cp));
    CmdTimerUtility::Stop(tm_build_NBlist);
    return ok;
}

bool CmdCore::MovedFar(int i, double h, double h2) const
{
    const double* a = m_x.data() + 3 * (size_t)i;
    const double* b = m_xHeuristic.data() + 3 * (size_t)i;
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    if (std::fabs(d[0]) > h || std::fabs(d[1]) > h || std::fabs(d[2]) > h) return true;
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > h2;
}

bool CmdCore::DoHeuristTest_(const CmdCtrlPara& cp, bool* finite) const
{
    const double h = 0.5 * (cp.nblcutoff - cp.nbcutoff), h2 = h * h;
    int first, end;
    ProcRange(&first, &end);
    if (CmpiUtility::IsParallel()) {
        // each process tests its own atoms; any moved atom renews every
        // list.  The same sum says whether any process holds a position
        // that is not finite.
        int flags[2] = {0, 0};
        for (int i = first; i < end && !flags[0]; i++) flags[0] = MovedFar(i, h, h2) ? 1 : 0;
        if (finite)
            for (long k = 3L * first; k < 3L * end && !flags[1]; k++) flags[1] = std::isfinite(m_x[(size_t)k]) ? 0 : 1;
        CmpiUtility::MpiAllSummation(flags, finite ? 2 : 1);
        if (finite) *finite = flags[1] == 0;
        return flags[0] > 0;
    }
    // the team's blocks: one atom that moved far decides
    std::atomic<bool> moved{false};
    TeamFor(end - first, [&](int a, int b) {
        for (int i = first + a; i < first + b && !moved.load(std::memory_order_relaxed); i++)
            if (MovedFar(i, h, h2)) moved.store(true, std::memory_order_relaxed);
    });
    return moved.load();
}

namespace {

// The spreads of the own atoms of a parallel run, combined over the
// processes: the lowest and the highest projection of every process meet in
// one reduction, so every process finds the spreads of all the atoms.
struct townatoms_ {
    int n;
    const double* x;
};

void processSpreads(void* ctx, int m, const double* dirs, double* out)
{
    const townatoms_* own = static_cast<const townatoms_*>(ctx);
    double lo[CmdCrystalUnit::kMaxShellProbes], buf[2 * CmdCrystalUnit::kMaxShellProbes];
    CmdCrystalUnit::SpreadsAlong(own->n, own->x, m, dirs, lo, buf + m);
    for (int k = 0; k < m; k++) buf[k] = -lo[k];
    CmpiUtility::MpiAllMax(buf, 2 * m);
    for (int k = 0; k < m; k++) {
        const double least = -buf[k];
        out[k] = buf[m + k] - least;
    }
}

}  // namespace

// How far the first shell of images falls short of the list cutoff for the
// atoms as they are (wrapped).  A parallel run measures each process's own
// atoms, the only current entries of its positions, and combines the
// figures, so that every process takes the same decision on them (and the
// one a single process would take).
double CmdCore::ImageShortfall(const CmdCtrlPara& cp) const
{
    if (!CmpiUtility::IsParallel()) return m_cell.FirstShellShortfall(m_natoms, m_x.data(), cp.nblcutoff);
    if (m_natoms < 1) return 0.0;
    int lo, hi;
    ProcRange(&lo, &hi);
    townatoms_ own = {hi - lo, m_x.data() + 3 * (size_t)lo};
    return m_cell.FirstShellShortfall(cp.nblcutoff, &processSpreads, &own);
}

bool CmdCore::DoHeuristicUpdate_(const CmdCtrlPara& cp, double step, bool reimage, double halfskin)
{
    (void)step;
    (void)halfskin;
    CmdTimerUtility::Start(tm_heuristicupdate);
    const bool par = CmpiUtility::IsParallel();
    if (par) m_exchange.BeginPhase();
    // a parallel run: every process wraps its own atoms, then learns its
    // ghosts from the boxes of the others
    if (reimage && m_cell.IsValid()) {
        MoveCenterGroup2Center(cp);
        if (par)
            WrapImageGroupsParallel();
        else
            TransGroups2PrimaryBox();
    }
    // pairs that would need images beyond the first shell (a cell too
    // small for the list cutoff and the molecules as wrapped)
    const bool images = m_cell.IsValid() && !cp.beneskip[ENESKIP_NB] && !cp.beneskip[ENESKIP_NBIMG];
    m_imgshortfall = images ? ImageShortfall(cp) : 0.0;
    if (par && m_nmarkedatoms == m_natoms) DoCoordExchangesForHeuristUpdate(cp);
    m_cubicgrids.MarkNeedRebuild();
    bool ok = BuildImgAtoms() && UpdateNonbondLists(cp);
    // the lists of ghosts and the slab's atoms until the next update, with
    // the outcome agreed by every process (and the pairs of each process
    // reported only then: the report is collective)
    if (par) {
        ok = BuildExchangeLists(cp, ok);
        m_nonbondterms.ReportProcessLoads(ok);
    }
    m_bloadsknown = ok && par;
    if (ok) {
        m_xHeuristicPrev.resize(m_xHeuristic.size());
        m_xHeuristicPrev.swap(m_xHeuristic);
        m_cellHeuristicPrev = m_cellHeuristic;
        m_nheuristicupdatesPrev = m_nheuristicupdates;
        m_blistrefPrev = m_blistref;
        TeamFor(m_natoms, [&](int a, int b) {
            std::copy(m_x.begin() + 3L * a, m_x.begin() + 3L * b, m_xHeuristic.begin() + 3L * a);
        });
        m_cellHeuristic = m_cell;
    }
    m_blistref = ok;
    if (par) m_exchange.EndPhase(CmdExchange::PH_UPDATE);
    CmdTimerUtility::Stop(tm_heuristicupdate);
    return ok;
}

bool CmdCore::DoHeuristicUpdate(const CmdCtrlPara& cp, double step, bool reimage, bool force, bool report,
                                bool* failed)
{
    const double h = 0.5 * (cp.nblcutoff - cp.nbcutoff);
    bool ok = true, did = false;
    // cutoffs changed since the grids were laid out: grids and lists anew,
    // as a new engine would have them
    // (compared in place: the steps of a run allocate nothing)
    // the reciprocal grid may skip its agreement only on positions this
    // step's test found finite on every process
    m_pme.SetPositionsAgreedFinite(false);
    const std::array<double, 3> key = NonbondSetupKey(cp);
    if (!m_nbsetupkey.empty() && !std::equal(key.begin(), key.end(), m_nbsetupkey.begin(), m_nbsetupkey.end())) {
        m_bneedupdate = true;
        ok = SetupNonbondCtrlPara(cp);
    }
    if (ok && (m_bneedupdate || force)) {
        m_carriedlistref.Clear();
        ok = DoHeuristicUpdate_(cp, step, reimage, h);
        if (report && !force && CsysUtility::m_mainargv.verbose >= 0)
            CsysUtility::logp("Heuristic test initated, contact information updated at step %d\n", (int)step);
        m_bneedupdate = false;
        m_nheuristicupdates = 1;
        did = true;
    } else if (ok) {
        bool finite = false;
        const bool moved = DoHeuristTest_(cp, &finite);
        m_pme.SetPositionsAgreedFinite(finite);
        if (moved) {
            m_carriedlistref.Clear();
            ok = DoHeuristicUpdate_(cp, step, true, h);
            if (report && CsysUtility::m_mainargv.verbose > 0)
                CsysUtility::logp("Heuristic test is true, contact information updated at step %d\n", (int)step);
            m_nheuristicupdates++;
            did = true;
        }
    }
    if (!ok) {
        m_bneedupdate = true;
        if (failed) *failed = true;
    }
    return did;
}

bool CmdCore::RebuildListsFromReference(const CmdCtrlPara& cp, double step, bool* failed)
{
    // the reference a loaded state brought, in the order the atoms have now
    // (a parallel run takes the state's division first)
    if (m_carriedlistref.IsHeld()) {
        if (m_bneedupdate || !m_carriedlistref.Fits(m_natoms)) {
            m_carriedlistref.Clear();
        } else {
            const std::vector<double>& r = m_carriedlistref.m_x;
            for (int t = 0; t < m_natoms; t++)
                for (int d = 0; d < 3; d++)
                    m_xHeuristic[3 * (size_t)m_listsO2N[(size_t)t] + d] = r[3 * (size_t)t + d];
            m_cellHeuristic = m_carriedlistref.m_cell;
            m_nheuristicupdates = m_carriedlistref.m_updates;
            m_blistref = true;
        }
    }
    if (m_bneedupdate || !m_blistref || m_natoms < 1) return false;
    // cutoffs changed since: the set-up and the lists anew
    const std::array<double, 3> key = NonbondSetupKey(cp);
    if (m_nbsetupkey.empty() || !std::equal(key.begin(), key.end(), m_nbsetupkey.begin(), m_nbsetupkey.end()))
        return false;
    // the positions and the cell of the update stand in for the current
    // ones while the lists are built (the molecules are wrapped already:
    // the update that made the reference wrapped them)
    const size_t n3 = 3 * (size_t)m_natoms;
    std::vector<double> now(m_x.begin(), m_x.begin() + (long)n3);
    const CmdCrystalUnit cellNow = m_cell;
    std::copy(m_xHeuristic.begin(), m_xHeuristic.begin() + (long)n3, m_x.begin());
    m_cell = m_cellHeuristic;
    const bool ok = DoHeuristicUpdate_(cp, step, false, 0.5 * (cp.nblcutoff - cp.nbcutoff));
    std::copy(now.begin(), now.end(), m_x.begin());
    m_cell = cellNow;
    if (!ok) {
        m_bneedupdate = true;
        m_carriedlistref.Clear();
        if (failed) *failed = true;
    }
    return ok;
}

bool CmdCore::ListsAtRunStart(const CmdCtrlPara& cp, long step, bool* failed)
{
    const bool rebuilt = RebuildListsFromReference(cp, (double)step, failed);
    // the run's own updates replace the state's reference from now on
    m_carriedlistref.Clear();
    if (*failed) return false;
    if (rebuilt && !DoDividingOrResort(cp, step, false)) return false;
    DoHeuristicUpdate(cp, (double)step, true, !rebuilt, true, failed);
    return !*failed;
}

CmdCore::tliststate_ CmdCore::TakeListState() const
{
    tliststate_ s;
    s.x.assign(m_xHeuristic.begin(), m_xHeuristic.begin() + 3L * m_natoms);
    s.cell = m_cellHeuristic;
    s.carried = m_carriedlistref;
    s.updates = m_nheuristicupdates;
    s.ref = m_blistref;
    s.need = m_bneedupdate;
    return s;
}

void CmdCore::PutListState(const tliststate_& s)
{
    if (s.x.size() != 3 * (size_t)m_natoms) return;
    std::copy(s.x.begin(), s.x.end(), m_xHeuristic.begin());
    m_cellHeuristic = s.cell;
    m_carriedlistref = s.carried;
    m_nheuristicupdates = s.updates;
    m_blistref = s.ref;
    m_bneedupdate = s.need;
}

bool CmdCore::ListReferenceToCarry(CmdListReference* r) const
{
    if (m_natoms < 1) return false;
    if (m_bcarryprevlists) {
        if (!m_blistrefPrev || m_xHeuristicPrev.size() < 3 * (size_t)m_natoms) return false;
        r->Take(m_natoms, m_xHeuristicPrev.data(), m_listsO2N.data(), m_cellHeuristicPrev, m_nheuristicupdatesPrev);
        return true;
    }
    if (m_bneedupdate) return false;
    if (m_carriedlistref.Fits(m_natoms)) {
        *r = m_carriedlistref;
        return true;
    }
    if (!m_blistref) return false;
    r->Take(m_natoms, m_xHeuristic.data(), m_listsO2N.data(), m_cellHeuristic, m_nheuristicupdates);
    return true;
}

bool CmdCore::NonbondSetupUsable(const CmdCtrlPara& cp) const
{
    // (every table density serves: the pairs its tables would interpolate
    // poorly, the nearest, take the exact form)
    if (cp.itypeele == 0 && !m_cell.IsValid()) {
        CsysUtility::logpfs("** particle-mesh Ewald needs a periodic cell: set one with the cell command, or choose "
                            "nonbond type=cutoff\n");
        return false;
    }
    return true;
}

bool CmdCore::CheckImageReach(const CmdCtrlPara& cp, long step, bool start)
{
    if (!(m_imgshortfall > 0.0)) return true;
    if (start)
        CsysUtility::logpfs("** the cell is too small for the list cutoff %g A and the molecules as they are wrapped: "
                            "pairs to images beyond the neighbouring cells, up to %.3g A nearer than the cutoff, "
                            "would be missed; enlarge the cell or shorten nblcutoff and nbcutoff\n",
                            cp.nblcutoff, m_imgshortfall);
    else
        CsysUtility::logpfs("** at step %ld the molecules spread so far that the cell is too small for the list cutoff "
                            "%g A: pairs to images beyond the neighbouring cells, up to %.3g A nearer than the "
                            "cutoff, would be missed; enlarge the cell or shorten nblcutoff and nbcutoff\n",
                            step, cp.nblcutoff, m_imgshortfall);
    return false;
}

// ------------------------------------------------------------ energy terms

namespace {

// one term under its timer: false with the kernel's message left in the log
template <class K> bool timed(int timer, K kernel)
{
    CmdTimerUtility::Start(timer);
    const bool ok = kernel();
    CmdTimerUtility::Stop(timer);
    return ok;
}

}  // namespace

// The Ewald exclusion correction, the 1-4 pairs and the listed pairs, each
// with its skip flag and timer; the tables serve both electrostatic forms
// when they are on and no soft distance is set.
double CmdCore::NonbondedTerms(const CmdCtrlPara& cp)
{
    CmdCore_NonBondTerms& nb = m_nonbondterms;
    const tmdcore_nbatoms_ a = NbAtoms();
    tmdcore_nbpara_ p = NbPara(cp);
    p.benergy = m_bwantenergy;
    double sum = 0.0;
    bool ok = true;
    if (cp.itypeele == 0 && nb.GetEwexclCount() > 0 && !cp.beneskip[ENESKIP_EWEX]) {
        double e = 0.0;
        ok = timed(tm_ene_ewexcl, [&] { return cp.btablook ? nb.CalcForce_ewexcls_T3(a, p, &e)
                                                           : nb.CalcForce_ewexcls(a, p, &e); }) && ok;
        m_ene[ENE_EWEXCL] += e;
        m_bene[ENE_EWEXCL] = true;
        sum += e;
    }
    if (nb.GetNonb14Count() > 0 && !cp.beneskip[ENESKIP_NB14]) {
        double el = 0.0, lj = 0.0;
        ok = timed(tm_ene_nbond14, [&] { return nb.CalcForce_nbond14s(a, p, &el, &lj); }) && ok;
        m_ene[ENE_ELE14] += el;
        m_ene[ENE_VDW14] += lj;
        m_bene[ENE_ELE14] = m_bene[ENE_VDW14] = true;
        sum += el + lj;
    }
    if (nb.GetPairCount() + nb.GetImgPairCount() > 0 && !cp.beneskip[ENESKIP_NB]) {
        const bool tables = cp.btablook && (cp.itypeele == 0 || cp.itypeele == 1) && cp.nbsoft < 0.001;
        double el = 0.0, lj = 0.0;
        ok = timed(tm_ene_nbond, [&] {
                 return !tables     ? nb.CalcForce_nbonds_all(a, p, &el, &lj, m_virial)
                        : cp.bnbopt ? nb.CalcForce_nbonds_all_T4(a, p, &el, &lj, m_virial)
                                    : nb.CalcForce_nbonds_all_T3(a, p, &el, &lj, m_virial);
             }) && ok;
        if (tables && cp.bnbopt) {
            m_ene[ENE_NBTOT] += el + lj;
            m_bene[ENE_NBTOT] = true;
        } else {
            m_ene[ENE_ELE] += el;
            m_ene[ENE_VDW] += lj;
            m_bene[ENE_ELE] = m_bene[ENE_VDW] = true;
        }
        sum += el + lj;
    }
    if (!ok) m_benergyfailed = true;
    return sum;
}

// The particle-mesh Ewald sum (Ewald electrostatics with a valid cell).
void CmdCore::ReciprocalTerms(const CmdCtrlPara& cp)
{
    if (cp.itypeele != 0 || !m_cell.IsValid() || cp.beneskip[ENESKIP_PME]) return;
    if (!SetupPme(cp)) {
        m_benergyfailed = true;
        return;
    }
    double vir[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double ek = 0.0, es = 0.0;
    m_pme.SetEnergyWanted(m_bwantenergy);
    if (CmpiUtility::IsParallel() && m_bpmeexlists && UsesExchangeLists() && m_pme.IsSlabDivided()) {
        if (!ReciprocalOwnAtoms(cp, vir, &ek, &es)) {
            m_benergyfailed = true;
            return;
        }
    } else if (CmpiUtility::IsParallel()) {
        // the whole sum on every process: each keeps its own atoms'
        // gradients, process 0 the energies and the virial
        double* g = m_gradimg;
        std::fill(g, g + 3L * m_natoms, 0.0);
        if (!ReciprocalAllPositions(cp, g, vir, &ek, &es)) {
            m_benergyfailed = true;
            return;
        }
        int lo, hi;
        ProcRange(&lo, &hi);
        for (long k = 3L * lo; k < 3L * hi; k++) m_grad[k] += g[k];
        if (!AddsGlobalTerms()) {
            ek = es = 0.0;
            std::fill(vir, vir + 9, 0.0);
        }
    } else {
        CmdTimerUtility::Start(tm_ene_pme);
        const bool ok = m_pme.do_pme_arrays(m_x.data(), m_charge.data(), m_natoms, m_cell, m_netcharge, cp.eps,
                                            m_grad, vir, 0, m_natoms, nullptr, m_listsN2O.data());
        CmdTimerUtility::Stop(tm_ene_pme);
        if (!ok) {
            m_benergyfailed = true;
            return;
        }
        m_pme.GetEnergy(&ek, &es, nullptr, nullptr);
    }
    m_ene[ENE_EWKSUM] += ek;
    m_ene[ENE_EWSELF] += es;
    m_bene[ENE_EWKSUM] = m_bene[ENE_EWSELF] = true;
    if (cp.iensembletype == ENSEMBLE_NPT)
        for (int k = 0; k < 9; k++) m_virial[k] += vir[k];
}

// Every process holds every position here; the processes share the grid in
// slabs and every one gets the whole sum's energies, virial and gradients.
bool CmdCore::ReciprocalAllPositions(const CmdCtrlPara& cp, double* grad, double* vir, double* ek, double* es)
{
    CmdTimerUtility::Start(tm_ene_pme);
    const bool ok = m_pme.do_pme_replicated(m_x.data(), m_charge.data(), m_natoms, m_cell, m_netcharge, cp.eps, grad,
                                            vir, nullptr, m_listsN2O.data());
    CmdTimerUtility::Stop(tm_ene_pme);
    if (ok) m_pme.GetEnergy(ek, es, nullptr, nullptr);
    return ok;
}

// The own atoms and the atoms of the slab's receive list on the slabs of
// the grid; then the ghosts' gradients and the shares of the received atoms
// whose splines reached the slab travel home in one message per peer.
// Energies and the virial are this process's shares, summed with the other
// slots.
bool CmdCore::ReciprocalOwnAtoms(const CmdCtrlPara& cp, double* vir, double* ek, double* es)
{
    int lo, hi;
    ProcRange(&lo, &hi);
    double* g = m_gradimg;
    std::fill(g, g + 3L * m_natoms, 0.0);
    CmdTimerUtility::Start(tm_ene_pme);
    const bool ok = m_pme.do_pme_arrays(m_x.data(), m_charge.data(), m_natoms, m_cell, m_netcharge, cp.eps, g, vir,
                                        lo, hi, nullptr, m_listsN2O.data());
    CmdTimerUtility::Stop(tm_ene_pme);
    m_bgradreturned = true;
    if (!ok) {
        m_exchange.Exchange(m_grad, CmdExchange::MAIN, true, true, tm_sendrecvDx);
        return false;
    }
    m_pme.MakeReachedLists();
    m_exchange.ExchangeTwo(m_grad, CmdExchange::MAIN, g, CmdExchange::PMEBACK, true, true, tm_sendrecvDx);
    for (long k = 3L * lo; k < 3L * hi; k++) m_grad[k] += g[k];
    m_pme.GetEnergy(ek, es, nullptr, nullptr);
    return true;
}
