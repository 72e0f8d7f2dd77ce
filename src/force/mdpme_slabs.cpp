// The Ewald grid divided among the processes of a parallel run in slabs of
// x-planes: the slab table, the division of atoms by slab, the lists of
// atoms whose splines reach another process's slab, the return of the
// gradients gathered for received atoms, and an evaluation for callers that
// hold every position on every process.
//
// An atom of base plane g (its fractional coordinate along the first cell
// vector times nx, rounded down) spreads onto the planes g + 1 - n/2 ..
// g + n - n/2 for spline order n, so it reaches the slab [x0, x0 + c) when
// x0 - (n - n/2) <= g < x0 + c + n/2 - 1.  The lists widen that window by
// e = floor(d/s) + 1 planes on each side, d the distance atoms may move
// between two list builds and s the spacing of the x-planes (the distance
// between neighbouring planes, 1/(nx |first row of R|), also in a
// non-orthogonal cell): a move of d shifts an atom's base plane by at most
// ceil(d/s) <= e planes, so no charge is missed until the next build.
#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "force/mdpme.h"
#include "force/mdpme_spline.h"
#include "numeric/mdcrystalunit.h"


// ------------------------------------------------------------- mode and table

void CmdCore_PME::SetSlabDivision(bool on)
{
    const bool want = on && CmpiUtility::IsParallel();
    if (want == m_bslabs) return;
    m_bslabs = want;
    ClearExchangeLists();
    if (m_bslabs) AllocateListCounts();
    // the share and the plans of the other mode are of no use
    const bool planned = m_fft.IsPlanned();
    m_fft.Destroy();
    m_nfftx_plan = m_nffty_plan = m_nfftz_plan = 0;
    if (planned) AllocateMem_preloadBMA();
}

void CmdCore_PME::AllocateListCounts()
{
    const int P = CmpiUtility::GetNumNodes();
    if (!m_lists.IsAllocated(P)) m_lists.Allocate(P);
}

void CmdCore_PME::ClearExchangeLists()
{
    m_lists.Clear();
    m_reached.Clear();
}

// Every process's first plane and plane count, gathered on process 0 and
// sent to all.
void CmdCore_PME::BuildSlabTable()
{
    const int P = CmpiUtility::GetNumNodes();
    m_local_nxs.assign(2 * (size_t)P, 0);
    int mine[2] = {m_local_nx, m_local_x_start};
    CmpiUtility::MpiGather(&mine[0], 1, m_local_nxs.data(), 0);
    CmpiUtility::MpiGather(&mine[1], 1, m_local_nxs.data() + P, 0);
    CmpiUtility::MpiBcast(m_local_nxs.data(), 2 * P, 0);
    for (int j = 0; j < P; j++)
        CsysUtility::logpf(" node %d take care %d to %d\n", j, m_local_nxs[(size_t)(P + j)],
                           m_local_nxs[(size_t)(P + j)] + m_local_nxs[(size_t)j]);
}

void CmdCore_PME::GetSlabPlanes(int rank, int* first, int* count) const
{
    const int P = (int)m_local_nxs.size() / 2;
    *first = 0;
    *count = 0;
    if (!m_bslabs) {
        if (rank == 0) *count = m_nfftx;
        return;
    }
    if (rank < 0 || rank >= P) return;
    *count = m_local_nxs[(size_t)rank];
    *first = m_local_nxs[(size_t)(P + rank)];
}

int CmdCore_PME::SlabPlane(const double* R, const double* r, int nx)
{
    double t;
    const int g = pmespline::BaseIndex(R[0] * r[0] + R[1] * r[1] + R[2] * r[2], nx, &t);
    return g >= nx ? g - nx : g;
}

bool CmdCore_PME::AllAgree(bool ok) const
{
    // the lowest failing process, or P when none fails
    const int P = CmpiUtility::GetNumNodes();
    int first = ok ? P : CmpiUtility::GetNodeID();
    int all[1] = {first};
    std::vector<int> ranks((size_t)P, P);
    CmpiUtility::MpiAllGather(all, 1, ranks.data());
    return AgreedFailure(ok, *std::min_element(ranks.begin(), ranks.end()));
}

bool CmdCore_PME::AgreeBeforeGrid(bool ok, bool sharedok)
{
    const bool agreed = m_bfiniteagreed;
    m_bfiniteagreed = false;
    if (!agreed) return AllAgree(ok);
    if (!sharedok) return false;
    if (!ok) {
        // the shared arguments hold and every position is finite: only an
        // inconsistent state fails here, and the other processes are
        // already on their way into the transforms
        CsysUtility::logpfs("** PME: the splines failed on node %d on positions agreed finite: the run is aborted\n",
                            CmpiUtility::GetNodeID());
        CmpiUtility::MpiAbort(2);
    }
    return true;
}

bool CmdCore_PME::AgreedFailure(bool ok, int first) const
{
    if (first < CmpiUtility::GetNumNodes() && ok)
        CsysUtility::logpfs("** PME: the evaluation cannot go on: it failed on node %d\n", first);
    return first >= CmpiUtility::GetNumNodes();
}

// ------------------------------------------------------------ division by slab

bool CmdCore_PME::MakeDividing(const double* x, int natoms, int* assign, const CmdCrystalUnit& cell) const
{
    if (!cell.IsValid()) {
        CsysUtility::logpfs("** the FFT division needs a valid periodic cell\n");
        return false;
    }
    if (m_nfftx < 1 || (m_bslabs && m_local_nxs.empty())) {
        CsysUtility::logpfs("** the FFT division needs the PME set-up\n");
        return false;
    }
    double R[9];
    cell.GetXtlInvMatrix(R);
    const int P = (int)m_local_nxs.size() / 2;
    // owner of every plane: the first process whose slab holds it
    std::vector<int> owner((size_t)m_nfftx, 0);
    if (m_bslabs)
        for (int j = P - 1; j >= 0; j--)
            for (int g = 0; g < m_local_nxs[(size_t)j]; g++) {
                const int p = m_local_nxs[(size_t)(P + j)] + g;
                if (p >= 0 && p < m_nfftx) owner[(size_t)p] = j;
            }
    for (int i = 0; i < natoms; i++) {
        const double* r = x + 3 * (long)i;
        if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) {
            CsysUtility::logpfs("** the FFT division: atom %d has a coordinate that is not a finite number\n", i + 1);
            return false;
        }
        assign[i] = owner[(size_t)SlabPlane(R, r, m_nfftx)];
    }
    return true;
}

// ----------------------------------------------------------------- the lists

bool CmdCore_PME::BuildExchangeLists(const double* x, int natoms, const int* starts, const int* ends,
                                     const CmdCrystalUnit& cell, double margin)
{
    if (!m_bslabs) {
        ClearExchangeLists();
        return true;
    }
    if (!AllAgree(FillExchangeSends(x, natoms, starts, ends, cell, margin))) {
        ClearExchangeLists();
        return false;
    }
    return m_lists.AgreeFromSend();
}

bool CmdCore_PME::FillExchangeSends(const double* x, int natoms, const int* starts, const int* ends,
                                    const CmdCrystalUnit& cell, double margin)
{
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    const int first = starts[me], end = ends[me];
    bool ok = cell.IsValid() && std::isfinite(margin) && margin >= 0.0 && (int)m_local_nxs.size() == 2 * P &&
              0 <= first && first <= end && end <= natoms;
    if (!ok)
        CsysUtility::logpfs("** PME lists: no valid cell, set-up, margin (%g A) or atom block %d..%d of %d\n", margin,
                            first, end, natoms);
    double R[9];
    cell.GetXtlInvMatrix(R);
    const int nx = m_nfftx;
    if (ok) {
        m_planework.resize((size_t)(end - first));
        for (int i = first; ok && i < end; i++) {
            const double* r = x + 3 * (long)i;
            ok = std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]);
            if (ok)
                m_planework[(size_t)(i - first)] = SlabPlane(R, r, nx);
            else
                CsysUtility::logpfs("** PME lists: atom %d has a coordinate that is not a finite number\n", i + 1);
        }
    }
    if (!ok) return false;
    // the margin in planes, at most a whole turn
    const double rowlen = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
    const double planes = margin * nx * rowlen;
    const int e = planes >= nx ? nx : (int)std::floor(planes) + 1;
    const int n = m_bsorder, h = n / 2;
    // window of each process: planes lo .. lo + width - 1 (modulo nx)
    std::vector<int> lo((size_t)P, 0), width((size_t)P, 0);
    for (int j = 0; j < P; j++) {
        const int c = m_local_nxs[(size_t)j];
        if (j == me || c <= 0) continue;
        lo[(size_t)j] = m_local_nxs[(size_t)(P + j)] - (n - h) - e;
        width[(size_t)j] = c + n - 1 + 2 * e;
    }
    auto reaches = [&](int g, int j) {
        const int w = width[(size_t)j];
        if (w <= 0) return false;
        if (w >= nx) return true;
        const int d = ((g - lo[(size_t)j]) % nx + nx) % nx;
        return d < w;
    };
    CmdExchangeLists& L = m_lists;
    std::fill(L.m_nsendatoms.begin(), L.m_nsendatoms.end(), 0);
    for (int k = 0; k < end - first; k++)
        for (int j = 0; j < P; j++)
            if (reaches(m_planework[(size_t)k], j)) L.m_nsendatoms[(size_t)j]++;
    L.SetStarts();
    L.GrowSend(std::max(L.m_nsendtotal, 1));
    std::vector<int> fill(L.m_sendatomlistIs);
    for (int k = 0; k < end - first; k++)
        for (int j = 0; j < P; j++)
            if (reaches(m_planework[(size_t)k], j)) L.m_sendatomslist[(size_t)fill[(size_t)j]++] = first + k;
    return true;
}

// -------------------------------------------------------- gradients back home

namespace {

// Whether the spline of order n with base plane g reaches the slab of c
// planes from x0 (of nx): its planes are x0 + d .. x0 + d + n - 1 modulo nx.
inline bool ReachesSlab(int g, int n, int x0, int c, int nx)
{
    if (c <= 0) return false;
    const int d = ((g + 1 - n / 2 - x0) % nx + nx) % nx;
    return d < c || d + n > nx;
}

}  // namespace

void CmdCore_PME::MakeReachedLists()
{
    const CmdExchangeLists& L = m_lists;
    CmdExchangeLists& R = m_reached;
    const int P = (int)L.m_nrecvatoms.size(), me = CmpiUtility::GetNodeID();
    if (!m_bslabs || (int)m_local_nxs.size() != 2 * P) {
        R.Clear();
        return;
    }
    if (!R.IsAllocated(P)) R.Allocate(P);
    R.GrowRecv(std::max(L.m_nrecvtotal, 1));
    R.GrowSend(std::max(L.m_nsendtotal, 1));
    const int n = m_bsorder, nx = m_nfftx;
    const int* base = m_BSMA_ixyz.data();
    int r = 0, s = 0;
    for (int j = 0; j < P; j++) {
        // received from j, judged against the own slab
        R.m_recvatomlistIs[(size_t)j] = r;
        const int* in = L.RecvOf(j);
        for (int k = 0; k < L.m_nrecvatoms[(size_t)j]; k++)
            if (ReachesSlab(base[3 * (size_t)in[k]], n, m_local_x_start, m_local_nx, nx))
                R.m_recvatomslist[(size_t)r++] = in[k];
        R.m_nrecvatoms[(size_t)j] = r - R.m_recvatomlistIs[(size_t)j];
        // sent to j, judged against j's slab
        R.m_sendatomlistIs[(size_t)j] = s;
        const int* out = L.SendOf(j);
        const int x0 = m_local_nxs[(size_t)(P + j)], c = j == me ? 0 : m_local_nxs[(size_t)j];
        for (int k = 0; k < L.m_nsendatoms[(size_t)j]; k++)
            if (ReachesSlab(base[3 * (size_t)out[k]], n, x0, c, nx)) R.m_sendatomslist[(size_t)s++] = out[k];
        R.m_nsendatoms[(size_t)j] = s - R.m_sendatomlistIs[(size_t)j];
    }
    R.m_nrecvtotal = r;
    R.m_nsendtotal = s;
}

bool CmdCore_PME::ReturnGradients(double* grad)
{
    if (!m_bslabs) return true;
    MakeReachedLists();
    const CmdExchangeLists& L = m_reached;
    const int P = CmpiUtility::GetNumNodes();
    // received atoms' triples first, then the landing room of the own atoms
    const size_t nout = 3 * (size_t)L.m_nrecvtotal, nin = 3 * (size_t)L.m_nsendtotal;
    if (m_xchgbuf.size() < nout + nin) m_xchgbuf.resize((size_t)(1.2 * (double)(nout + nin)) + 3);
    double* out = m_xchgbuf.data();
    double* in = out + nout;
    for (int k = 0; k < L.m_nrecvtotal; k++)
        for (int c = 0; c < 3; c++) out[3 * (size_t)k + c] = grad[3 * (long)L.m_recvatomslist[(size_t)k] + c];
    std::vector<tmpi_request_> sends((size_t)P), recvs((size_t)P);
    int err = 0;
    for (int j = 0; j < P; j++) {
        if (L.m_nrecvatoms[(size_t)j] > 0)
            err |= CmpiUtility::MpiIsend(out + 3 * (size_t)L.m_recvatomlistIs[(size_t)j],
                                         3 * L.m_nrecvatoms[(size_t)j], j, &sends[(size_t)j]);
        if (L.m_nsendatoms[(size_t)j] > 0)
            err |= CmpiUtility::MpiIrecv(in + 3 * (size_t)L.m_sendatomlistIs[(size_t)j],
                                         3 * L.m_nsendatoms[(size_t)j], j, &recvs[(size_t)j]);
    }
    for (int j = 0; j < P; j++) {
        if (L.m_nrecvatoms[(size_t)j] > 0) err |= CmpiUtility::MpiWait(&sends[(size_t)j]);
        if (L.m_nsendatoms[(size_t)j] > 0) err |= CmpiUtility::MpiWait(&recvs[(size_t)j]);
    }
    for (int k = 0; k < L.m_nsendtotal; k++)
        for (int c = 0; c < 3; c++) grad[3 * (long)L.m_sendatomslist[(size_t)k] + c] += in[3 * (size_t)k + c];
    return err == 0;
}

// ------------------------------------------ every position on every process

bool CmdCore_PME::do_pme_replicated(const double* x, const double* q, int natoms, const CmdCrystalUnit& cell,
                                    double netcharge, double eps, double* grad, double* virial9,
                                    const tpme_probes_* probes, const int* n2o)
{
    if (!m_bslabs)
        return do_pme_arrays(x, q, natoms, cell, netcharge, eps, grad, virial9, 0, natoms, probes, n2o);
    const int P = CmpiUtility::GetNumNodes(), me = CmpiUtility::GetNodeID();
    std::vector<int> starts((size_t)P), ends((size_t)P);
    for (int j = 0; j < P; j++) CmpiUtility::GetIstartIendI(natoms, &starts[(size_t)j], &ends[(size_t)j], j);
    // the engine's lists stay as they are
    CmdExchangeLists keep = m_lists;
    const size_t N3 = 3 * (size_t)(natoms > 0 ? natoms : 0);
    if (m_gradwork.size() < N3) m_gradwork.resize(N3);
    std::fill(m_gradwork.begin(), m_gradwork.begin() + (long)N3, 0.0);
    double vir[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool ok = BuildExchangeLists(x, natoms, starts.data(), ends.data(), cell, 0.0) &&
              do_pme_arrays(x, q, natoms, cell, netcharge, eps, m_gradwork.data(), vir, starts[(size_t)me],
                            ends[(size_t)me], probes, n2o);
    std::swap(m_lists, keep);
    if (!ok) return false;
    // each atom's share of every process, and the energies counted once
    if (N3 > 0) CmpiUtility::MpiAllSummation(m_gradwork.data(), (int)N3);
    double sums[17] = {m_ewksum, m_ewself};
    for (int k = 0; k < 6; k++) sums[2 + k] = m_virial[k];
    for (int k = 0; k < 9; k++) sums[8 + k] = vir[k];
    CmpiUtility::MpiAllSummation(sums, 17);
    m_ewksum = sums[0];
    m_ewself = sums[1];
    for (int k = 0; k < 6; k++) m_virial[k] = sums[2 + k];
    if (virial9)
        for (int k = 0; k < 9; k++) virial9[k] = sums[8 + k];
    for (size_t k = 0; k < N3; k++) grad[k] += m_gradwork[k];
    return true;
}
