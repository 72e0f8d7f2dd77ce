// The grid loops of particle-mesh Ewald: spreading the charges, the
// reciprocal sum over the complex grid, gathering the gradients.
//
// Spreading and gathering are instantiated per spline order, so that the
// innermost (z) loop has a fixed length and unrolls; an atom whose z-planes
// do not wrap takes a contiguous run of its grid row.
//
// In tavir_mt each step is one loop over the thread team: gathering by
// blocks of atoms (each atom's records and gradient written by one thread),
// spreading by blocks of x planes (each grid point written by one thread,
// in atom order), the reciprocal sum by blocks of rows with per-thread sums
// added in thread order.  A grid held whole takes five loops an
// evaluation: the splines (eight atoms at a time) by pieces of the atoms;
// spreading and the forward plane transforms by pieces of the x planes;
// the x transforms, the sum and the x transforms back by y rows; the
// backward plane transforms; the gathering.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/mdtimer.h"
#include "force/mdnbkernel.h"
#include "force/mdpme.h"
#include "force/mdpme_avx2.h"
#include "force/mdpme_avx512.h"
#include "force/mdpme_spline.h"
#include "threads/omputility.h"

namespace {

// signed frequency of index j on an axis of K points
inline int Signed(int j, int K) { return j < (K + 1) / 2 ? j : j - K; }
// frequency of the conjugate partner of index j (x and y axes)
inline int Mirrored(int j, int K) { return K - j < (K + 1) / 2 ? K - j : -j; }

// the virial sums of one coefficient: Y k_a k_b, less U on the diagonal
inline void AddVirial(double* V, double Y, double U, const double* k)
{
    V[0] += Y * k[0] * k[0] - U;
    V[1] += Y * k[0] * k[1];
    V[2] += Y * k[0] * k[2];
    V[3] += Y * k[1] * k[1] - U;
    V[4] += Y * k[1] * k[2];
    V[5] += Y * k[2] * k[2] - U;
}

}  // namespace

// -------------------------------------------------------------------- splines

template <int N>
inline bool CmdCore_PME::MissesSlabT(int b) const
{
    // planes b + 1 - N/2 .. b + N - N/2, modulo nx, against the slab
    const int nx = m_nfftx;
    const int d = ((b + 1 - N / 2 - m_local_x_start) % nx + nx) % nx;
    return d >= m_local_nx && d + N <= nx;
}

// The splines of the atoms list[0..n) (first + k for k < n when list is
// null), eight at a time across the lanes (the weights of the vector form
// that runs, if any).  Cull (a divided grid): an atom none of whose x-planes
// lies in this process's slab keeps only its base index, which is all that
// spreading and gathering read of it before they skip it; the atoms that
// stay fill the lanes.  The first atom with a coordinate that is not
// finite, or -1.
template <int N, bool Cull>
int CmdCore_PME::SplinesLanesListT(const double* x, const int* list, int first, int n)
{
    constexpr int W = 8;
    const double* R = m_xtlinv;
    const int K[3] = {m_nfftx, m_nffty, m_nfftz};
    double t[3][W], A[3][N * W], E[3][N * W];
    int js[W];
    int lanes = 0;
    auto flush = [&]() {
        for (int k = lanes; k < W; k++) t[0][k] = t[1][k] = t[2][k] = 0.0;  // unused lanes
        for (int a = 0; a < 3; a++)
            if (!(m_gridform == NBK_AVX512 && pme_weights8_avx512(N, t[a], A[a], E[a])) &&
                !(m_gridform == NBK_AVX2 && pme_weights8_avx2(N, t[a], A[a], E[a])))
                pmespline::WeightsLanesT<N, W>(t[a], A[a], E[a]);
        for (int k = 0; k < lanes; k++) {
            const tBspline_Mx_Ex& w = m_BSMA[(size_t)js[k]];
            double* const M[3] = {w.Mx, w.My, w.Mz};
            double* const D[3] = {w.Ex, w.Ey, w.Ez};
            for (int a = 0; a < 3; a++)
                for (int p = 0; p < N; p++) {
                    M[a][p] = A[a][p * W + k];
                    D[a][p] = E[a][p * W + k];
                }
        }
        lanes = 0;
    };
    for (int i = 0; i < n; i++) {
        const int j = list ? list[i] : first + i;
        const double r[3] = {x[3 * j], x[3 * j + 1], x[3 * j + 2]};
        if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) return j;
        int* base = &m_BSMA_ixyz[3 * (size_t)j];
        double tx;
        base[0] = pmespline::BaseIndex(R[0] * r[0] + R[1] * r[1] + R[2] * r[2], K[0], &tx);
        if (Cull && MissesSlabT<N>(base[0])) continue;
        t[0][lanes] = tx;
        for (int a = 1; a < 3; a++)
            base[a] = pmespline::BaseIndex(R[3 * a] * r[0] + R[3 * a + 1] * r[1] + R[3 * a + 2] * r[2], K[a],
                                           &t[a][lanes]);
        js[lanes++] = j;
        if (lanes == W) flush();
    }
    if (lanes > 0) flush();
    return -1;
}

// Thread t takes block t of [first, end); the first bad atom of the lowest
// block is reported after the loop.
bool CmdCore_PME::Build_BSM(const double* x, int first, int end, const int* n2o)
{
    if (m_bsorder < 2 || m_bsorder > 8) return false;
    const int T = CompUtility::m_nthrds;
    // per thread the first bad atom of its block, then that of the received atoms
    if (m_badatom.size() < (size_t)T + 1) m_badatom.resize((size_t)T + 1);
    std::vector<int>& bad = m_badatom;
    std::fill(bad.begin(), bad.begin() + T + 1, -1);
    TeamRun([&](int t) {
        int a, b;
        CompUtility::GetIstartIend(end - first, &a, &b);
        a += first;
        b += first;
        int r = -1;
        pmespline::WithOrder(m_bsorder, [&](auto o) {
            constexpr int N = decltype(o)::value;
            r = m_bslabs ? SplinesLanesListT<N, true>(x, nullptr, a, b - a) : SplinesLanesT<N>(x, a, b);
        });
        bad[(size_t)t] = r;
    });
    // the received atoms of a divided grid (one thread per process there)
    const int nr = m_bslabs ? m_lists.m_nrecvtotal : 0;
    if (nr > 0) {
        const int* list = m_lists.m_recvatomslist.data();
        int r = -1;
        pmespline::WithOrder(m_bsorder,
                              [&](auto o) { r = SplinesLanesListT<decltype(o)::value, true>(x, list, 0, nr); });
        bad[(size_t)T] = r;
    }
    for (int k = 0; k <= T; k++)
        if (const int j = bad[(size_t)k]; j >= 0) {
            ReportBadAtom(j, n2o, x[3 * j], x[3 * j + 1], x[3 * j + 2]);
            return false;
        }
    return true;
}

// ------------------------------------------------------------------ spreading

// The grid planes of atom j's spline along each axis, wrapped; true when
// its z planes run without wrapping.
template <int N>
inline bool CmdCore_PME::AtomPlanesT(int j, int* gx, int* gy, int* gz) const
{
    return BasePlanesT<N>(&m_BSMA_ixyz[(size_t)(3 * j)], gx, gy, gz);
}

template <int N>
inline bool CmdCore_PME::BasePlanesT(const int* base, int* gx, int* gy, int* gz) const
{
    pmespline::Planes(base[0], m_nfftx, N, gx);
    pmespline::Planes(base[1], m_nffty, N, gy);
    pmespline::Planes(base[2], m_nfftz, N, gz);
    return gz[0] + N <= m_nfftz;
}

template <int N>
inline void CmdCore_PME::SpreadAtomT(double qj, int j, int xa, int xb)
{
    const tBspline_Mx_Ex& w = m_BSMA[(size_t)j];
    SpreadWeightsT<N>(qj, &m_BSMA_ixyz[(size_t)(3 * j)], w.Mx, w.My, w.Mz, xa, xb);
}

template <int N>
inline void CmdCore_PME::SpreadWeightsT(double qj, const int* base, const double* Mx, const double* My,
                                        const double* Mz, int xa, int xb)
{
    const int ny = m_nffty, nz = m_nfftz;
    const long L = 2 * (nz / 2 + 1);
    const int x0 = m_local_x_start;
    double* grid = m_q.get();
    int gx[N], gy[N], gz[N];
    const bool zrun = BasePlanesT<N>(base, gx, gy, gz);
    if (m_gridform != NBK_PORTABLE) {
        long xoff[N], yoff[N];
        double wx[N];
        for (int p = 0; p < N; p++) {
            const int xl = gx[p] - x0;
            xoff[p] = xl < xa || xl >= xb ? -1 : (long)xl * ny * L;
            yoff[p] = gy[p] * L;
            wx[p] = qj * Mx[p];
        }
        if (m_gridform == NBK_AVX512 ? pme_spread_atom_avx512(N, grid, xoff, yoff, gz[0], nz, wx, My, Mz)
                                     : pme_spread_atom_avx2(N, grid, xoff, yoff, gz[0], nz, wx, My, Mz))
            return;
    }
    for (int px = 0; px < N; px++) {
        const int xl = gx[px] - x0;
        if (xl < xa || xl >= xb) continue;
        const double wx = qj * Mx[px];
        for (int py = 0; py < N; py++) {
            double* row = grid + ((long)xl * ny + gy[py]) * L;
            const double wxy = wx * My[py];
            if (zrun) {
                double* r = row + gz[0];
                for (int pz = 0; pz < N; pz++) r[pz] += wxy * Mz[pz];
            } else {
                for (int pz = 0; pz < N; pz++) row[gz[pz]] += wxy * Mz[pz];
            }
        }
    }
}

// The atoms [first, end), then the received atoms of a divided grid, onto
// the local x planes [xa, xb).  An atom none of whose x planes lies in
// [xa, xb) is passed over on its base index alone: a thread of a team reads
// the splines of the atoms on its own planes only.
template <int N>
void CmdCore_PME::SpreadT(const double* q, int first, int end, int xa, int xb)
{
    if (xa >= xb) return;
    const int nx = m_nfftx, m = xb - xa, g0 = m_local_x_start + xa;
    const int* base = m_BSMA_ixyz.data();
    // the atom's planes base + 1 - N/2 .. base + N - N/2 (cyclic, base in
    // 0..nx) meet the planes g0 .. g0 + m - 1
    auto meets = [nx, m, g0, base](int j) {
        int s = base[3 * (size_t)j] + 1 - N / 2 - g0;  // first plane, from g0
        s %= nx;
        if (s < 0) s += nx;
        return s < m || s + N > nx;
    };
    for (int j = first; j < end; j++)
        if (q[j] != 0.0 && meets(j)) SpreadAtomT<N>(q[j], j, xa, xb);
    const int nr = m_bslabs ? m_lists.m_nrecvtotal : 0;
    for (int k = 0; k < nr; k++) {
        const int j = m_lists.m_recvatomslist[(size_t)k];
        if (q[j] != 0.0 && meets(j)) SpreadAtomT<N>(q[j], j, xa, xb);
    }
}

void CmdCore_PME::Spread_charges_to_grids2(const double* q, int first, int end)
{
    double* grid = m_q.get();
    const long plane = (long)m_nffty * 2 * (m_nfftz / 2 + 1);
    const int nxl = m_local_nx;
    // padding past the planes, when the FFT library asked for more
    for (long k = (long)nxl * plane; k < m_alloc_local; k++) grid[k] = 0.0;
    TeamRun([&](int) {
        int xa, xb;
        CompUtility::GetIstartIend(nxl, &xa, &xb);
        for (long k = xa * plane; k < xb * plane; k++) grid[k] = 0.0;
        pmespline::WithOrder(m_bsorder, [&](auto o) { SpreadT<decltype(o)::value>(q, first, end, xa, xb); });
    });
}

// The splines of the atoms [first, end), eight at a time across the
// lanes (a grid held whole).  The first atom with a coordinate that is not
// finite, or -1.
template <int N>
int CmdCore_PME::SplinesLanesT(const double* x, int first, int end)
{
    return SplinesLanesListT<N, false>(x, nullptr, first, end - first);
}

bool CmdCore_PME::SplineAndSpread(const double* x, const double* q, int first, int end, const int* n2o,
                                  double netcharge)
{
    if (m_bsorder < 2 || m_bsorder > 8 || m_bslabs) return false;
    double* grid = m_q.get();
    const long L = 2 * (m_nfftz / 2 + 1);
    const long plane = (long)m_nffty * L;
    const int nxl = m_local_nx;
    const int nz = m_nfftz;
    // The splines in four pieces per thread, taken as threads come free: a
    // thread that the system holds up delays a small piece only.
    const int T = CompUtility::m_nthrds;
    const int pieces = T > 1 ? 4 * T : 1;
    if (m_badatom.size() < (size_t)pieces) m_badatom.resize((size_t)pieces);
    std::vector<int>& bad = m_badatom;
    const int n = end - first;
    TeamTasks(pieces, [&](int k) {
        const int a = first + (int)((long)n * k / pieces), b = first + (int)((long)n * (k + 1) / pieces);
        pmespline::WithOrder(m_bsorder,
                              [&](auto o) { bad[(size_t)k] = SplinesLanesT<decltype(o)::value>(x, a, b); });
    });
    for (int k = 0; k < pieces; k++)
        if (const int j = bad[(size_t)k]; j >= 0) {
            ReportBadAtom(j, n2o, x[3 * j], x[3 * j + 1], x[3 * j + 2]);
            return false;
        }
    // with the passes (tavir_mt), a charged grid's mean goes and the planes
    // are transformed by the pieces that spread them
    const bool passes = m_fft.HasPasses();
    const bool charged = passes && std::fabs(netcharge) > kNetChargeTol;
    const double mean = charged ? netcharge / ((double)m_nfftx * m_nffty * m_nfftz) : 0.0;
    if (charged) NoteNetCharge(netcharge);
    for (long k = (long)nxl * plane; k < m_alloc_local; k++) grid[k] = 0.0;
    // a piece of planes reads every atom's base plane: one piece per thread
    const int slabs = T < nxl ? T : nxl;
    TeamTasks(slabs, [&](int k) {
        const int xa = (int)((long)nxl * k / slabs), xb = (int)((long)nxl * (k + 1) / slabs);
        for (long i = xa * plane; i < xb * plane; i++) grid[i] = 0.0;
        pmespline::WithOrder(m_bsorder, [&](auto o) { SpreadT<decltype(o)::value>(q, first, end, xa, xb); });
        if (!passes) return;
        if (charged)
            for (long r = (long)xa * m_nffty; r < (long)xb * m_nffty; r++) {
                double* row = grid + r * L;
                for (int z = 0; z < nz; z++) row[z] -= mean;
            }
        m_fft.ForwardPlanes(xa, xb);
    });
    return true;
}

// ------------------------------------------------------------- reciprocal sum

// E = (1/(2 pi V)) sum_{m != 0} exp(-pi^2 |k|^2/kappa^2)/|k|^2 B(m) |S(m)|^2,
// k = mx R[0] + my R[1] + mz R[2] (rows of R); the half-complex grid stores
// 0 <= mz <= nz/2, and every coefficient with 0 < mz < (nz+1)/2 also stands
// for its conjugate partner.  The virial sums collect
// U (2 (1/|k|^2 + pi^2/kappa^2) k_a k_b - delta_ab).
bool CmdCore_PME::PrepareSum()
{
    const int nx = m_nfftx, ny = m_nffty, nz = m_nfftz, nzc = nz / 2 + 1;
    const double f = 9.869604401089358 / (m_kapa * m_kapa);
    const double* R = m_xtlinv;
    // A right-angled cell factorises exp(-f |k|^2) by axis: three short
    // tables (moduli included) instead of one exponential per coefficient.
    const bool diag = R[1] == 0.0 && R[2] == 0.0 && R[3] == 0.0 && R[5] == 0.0 && R[6] == 0.0 && R[7] == 0.0;
    if (diag) {
        auto gauss = [f](double k) { return std::exp(-f * k * k); };
        for (int i = 0; i < nx; i++) m_expx[(size_t)i] = gauss(Signed(i, nx) * R[0]) * m_BMX[(size_t)i];
        for (int i = 0; i < ny; i++) m_expy[(size_t)i] = gauss(Signed(i, ny) * R[4]) * m_BMY[(size_t)i];
        for (int i = 0; i < nzc; i++) m_expz[(size_t)i] = gauss(i * R[8]) * m_BMZ[(size_t)i];
    }
    const int T = CompUtility::m_nthrds;
    if (m_teamsums.size() < 7 * (size_t)T) m_teamsums.resize(7 * (size_t)T);
    std::fill(m_teamsums.begin(), m_teamsums.begin() + 7 * T, 0.0);
    return diag;
}

void CmdCore_PME::Scalar_SumMPI()
{
    const bool diag = PrepareSum();
    const int ns = m_btransposed ? m_local_ny : m_local_nx;
    const int nt = m_btransposed ? m_nfftx : m_nffty;
    const long nzc = m_nfftz / 2 + 1;
    MD_FFT_COMPLEX* c = reinterpret_cast<MD_FFT_COMPLEX*>(m_rcq.get());
    std::vector<double>& sums = m_teamsums;
    TeamRun([&](int t) {
        int sa, sb;
        CompUtility::GetIstartIend(ns, &sa, &sb);
        double* S = &sums[7 * (size_t)t];
        if (m_benergy)
            ScalarSumRows<true>(sa, sb, 0, nt, diag, S, S + 1, c, nt * nzc, nzc);
        else
            ScalarSumRows<false>(sa, sb, 0, nt, diag, S, S + 1, c, nt * nzc, nzc);
    });
    StoreSums();
}

// Task t's energy and virial sums, added in task order.
void CmdCore_PME::StoreSums()
{
    const int T = CompUtility::m_nthrds;
    const std::vector<double>& sums = m_teamsums;
    double E = 0.0, V[6] = {0, 0, 0, 0, 0, 0};
    for (int t = 0; t < T; t++) {
        E += sums[7 * (size_t)t];
        for (int a = 0; a < 6; a++) V[a] += sums[7 * (size_t)t + 1 + (size_t)a];
    }
    m_ewksum = 0.5 * E;
    for (int a = 0; a < 6; a++) m_virial[a] = 0.5 * V[a];
}

template <bool ENERGY>
void CmdCore_PME::ScalarSumRows(int sa, int sb, int ta, int tb, bool diag, double* Eout, double* Vout,
                                MD_FFT_COMPLEX* c, long sstride, long tstride)
{
    const int nx = m_nfftx, ny = m_nffty, nz = m_nfftz, nzc = nz / 2 + 1;
    const double f = 9.869604401089358 / (m_kapa * m_kapa);
    const double g = 0.3183098861837907 / m_volume;
    const double* R = m_xtlinv;
    // slow and middle axes of the complex grid's storage
    const int s0 = m_btransposed ? m_local_y_start : m_local_x_start;
    double E = 0.0, V[6] = {0, 0, 0, 0, 0, 0};
    for (int s = sa; s < sb; s++) {
        for (int t = ta; t < tb; t++) {
            const int ix = m_btransposed ? t : s0 + s;
            const int iy = m_btransposed ? s0 + s : t;
            const int mx = Signed(ix, nx), my = Signed(iy, ny);
            const int mxp = Mirrored(ix, nx), myp = Mirrored(iy, ny);
            const bool nyquist = mxp != -mx || myp != -my;
            const double rowfac = g * (diag ? m_expx[(size_t)ix] * m_expy[(size_t)iy]
                                            : m_BMX[(size_t)ix] * m_BMY[(size_t)iy]);
            MD_FFT_COMPLEX* row = c + s * sstride + t * tstride;
            for (int z = (ix == 0 && iy == 0) ? 1 : 0; z < nzc; z++) {
                const double k[3] = {mx * R[0] + my * R[3] + z * R[6], mx * R[1] + my * R[4] + z * R[7],
                                     mx * R[2] + my * R[5] + z * R[8]};
                const double k2 = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
                const double ik2 = 1.0 / k2;
                const double X = rowfac * ik2 * (diag ? m_expz[(size_t)z] : std::exp(-f * k2) * m_BMZ[(size_t)z]);
                if (!ENERGY) {
                    row[z][0] *= X;
                    row[z][1] *= X;
                    continue;
                }
                const double U = (row[z][0] * row[z][0] + row[z][1] * row[z][1]) * X;
                const double Y = 2.0 * (ik2 + f) * U;
                // the conjugate partner's vector is -k, whose products are
                // k's, unless a middle index makes it differ
                const bool partner = z > 0 && z < (nz + 1) / 2;
                const double w = partner && !nyquist ? 2.0 : 1.0;
                E += partner ? 2.0 * U : U;
                AddVirial(V, w * Y, w * U, k);
                if (partner && nyquist) {
                    const double kp[3] = {mxp * R[0] + myp * R[3] - z * R[6], mxp * R[1] + myp * R[4] - z * R[7],
                                          mxp * R[2] + myp * R[5] - z * R[8]};
                    AddVirial(V, Y, U, kp);
                }
                row[z][0] *= X;
                row[z][1] *= X;
            }
        }
    }
    *Eout += E;
    for (int a = 0; a < 6; a++) Vout[a] += V[a];
}

// The transforms and the reciprocal sum as passes of the team (tavir_mt, a
// grid held whole; the forward planes were transformed by the spreading
// tasks): task t takes the complex y rows of its block through the x
// transforms, the sum and back, then the x planes of its block through the
// backward plane transforms.  Which task runs which row or plane does not
// change a number, and the sums are added in row order.
void CmdCore_PME::RunPasses(const tpme_probes_* probes, bool* probesok)
{
    CmdTimerUtility::Start(tm_pme_sumE);
    const bool diag = PrepareSum();
    const int nx = m_nfftx, ny = m_nffty;
    const long nzc = m_nfftz / 2 + 1;
    // the sums row by row, added in row order after the loop: the same
    // for every team
    if (m_rowsums.size() < 7 * (size_t)ny) m_rowsums.resize(7 * (size_t)ny);
    std::vector<double>& rows = m_rowsums;
    std::fill(rows.begin(), rows.begin() + 7 * ny, 0.0);
    m_fft.ReserveRows(CompUtility::m_nthrds);
    TeamRun([&](int t) {
        int ya, yb;
        CompUtility::GetIstartIend(ny, &ya, &yb);
        // row y's x columns, copied out for the transforms and the sum
        double* buf = m_fft.RowBuffer(t);
        MD_FFT_COMPLEX* c = reinterpret_cast<MD_FFT_COMPLEX*>(buf);
        for (int y = ya; y < yb; y++) {
            double* S = &rows[7 * (size_t)y];
            m_fft.LoadRow(y, buf);
            m_fft.RowColumns(buf, true);
            if (m_benergy)
                ScalarSumRows<true>(0, nx, y, y + 1, diag, S, S + 1, c, nzc, 0);
            else
                ScalarSumRows<false>(0, nx, y, y + 1, diag, S, S + 1, c, nzc, 0);
            m_fft.RowColumns(buf, false);
            m_fft.StoreRow(y, buf);
        }
    });
    for (int y = 0; y < ny; y++)
        for (int k = 0; k < 7; k++) m_teamsums[(size_t)k] += rows[7 * (size_t)y + k];
    StoreSums();
    CmdTimerUtility::Stop(tm_pme_sumE);
    CmdTimerUtility::Start(tm_pme_rcfft);
    TeamFor(m_local_nx, [&](int xa, int xb) { m_fft.BackwardPlanes(xa, xb); });
    CmdTimerUtility::Stop(tm_pme_rcfft);
    if (probes && probes->n > 0 && probes->pot)
        *probesok = GetPotentialAtPoints(probes->n, probes->xyz, probes->q, probes->pot);
}

// ------------------------------------------------------------------ gathering

// the gradient of atom j from its sums along the grid axes (in grid units)
inline void CmdCore_PME::AddGatheredGradient(double* grad, double s, int j, double fx, double fy, double fz) const
{
    const double* R = m_xtlinv;
    for (int c = 0; c < 3; c++) grad[3 * j + c] += s * (fx * R[c] + fy * R[3 + c] + fz * R[6 + c]);
}

template <int N>
inline void CmdCore_PME::GatherAtomT(double* grad, double factor, int j)
{
    const int nx = m_nfftx, ny = m_nffty, nz = m_nfftz;
    const long L = 2 * (nz / 2 + 1);
    const int x0 = m_local_x_start, nxl = m_local_nx;
    const double* grid = m_q.get();
    const double qj = m_charges[j];
    if (qj == 0.0) return;
    // an own atom whose splines miss this slab (only its base plane is
    // set) gets its share from the processes whose slabs it reaches
    if (m_bslabs && MissesSlabT<N>(m_BSMA_ixyz[3 * (size_t)j])) return;
    const tBspline_Mx_Ex& w = m_BSMA[(size_t)j];
    int gx[N], gy[N], gz[N];
    const bool zrun = AtomPlanesT<N>(j, gx, gy, gz);
    double fx = 0.0, fy = 0.0, fz = 0.0;
    if (m_gridform != NBK_PORTABLE) {
        long xoff[N], yoff[N];
        for (int p = 0; p < N; p++) {
            const int xl = gx[p] - x0;
            xoff[p] = xl < 0 || xl >= nxl ? -1 : (long)xl * ny * L;
            yoff[p] = gy[p] * L;
        }
        double f[3];
        if (m_gridform == NBK_AVX512
                ? pme_gather_atom_avx512(N, grid, xoff, yoff, gz[0], nz, w.Mx, w.My, w.Mz, w.Ex, w.Ey, w.Ez, f)
                : pme_gather_atom_avx2(N, grid, xoff, yoff, gz[0], nz, w.Mx, w.My, w.Mz, w.Ex, w.Ey, w.Ez, f)) {
            AddGatheredGradient(grad, factor * qj, j, f[0] * nx, f[1] * ny, f[2] * nz);
            return;
        }
    }
    for (int px = 0; px < N; px++) {
        const int xl = gx[px] - x0;
        if (xl < 0 || xl >= nxl) continue;
        for (int py = 0; py < N; py++) {
            const double* row = grid + ((long)xl * ny + gy[py]) * L;
            // sums over z of theta Mz and theta Ez, then the x and y weights
            double sm = 0.0, se = 0.0;
            if (zrun) {
                const double* r = row + gz[0];
                for (int pz = 0; pz < N; pz++) {
                    sm += r[pz] * w.Mz[pz];
                    se += r[pz] * w.Ez[pz];
                }
            } else {
                for (int pz = 0; pz < N; pz++) {
                    const double th = row[gz[pz]];
                    sm += th * w.Mz[pz];
                    se += th * w.Ez[pz];
                }
            }
            fx += w.Ex[px] * w.My[py] * sm;
            fy += w.Mx[px] * w.Ey[py] * sm;
            fz += w.Mx[px] * w.My[py] * se;
        }
    }
    AddGatheredGradient(grad, factor * qj, j, fx * nx, fy * ny, fz * nz);
}


template <int N>
void CmdCore_PME::GatherT(double* grad, double factor, int first, int end)
{
    for (int j = first; j < end; j++) GatherAtomT<N>(grad, factor, j);
}

template <int N>
void CmdCore_PME::GatherListT(double* grad, double factor)
{
    for (int k = 0; k < m_lists.m_nrecvtotal; k++) GatherAtomT<N>(grad, factor, m_lists.m_recvatomslist[(size_t)k]);
}

// Thread t gathers block t of [first, end): each atom's gradient is written
// by one thread.
void CmdCore_PME::GatherForcesOnAtoms(double* grad, double factor, int first, int end)
{
    TeamRun([&](int) {
        int a, b;
        CompUtility::GetIstartIend(end - first, &a, &b);
        a += first;
        b += first;
        pmespline::WithOrder(m_bsorder, [&](auto o) { GatherT<decltype(o)::value>(grad, factor, a, b); });
    });
    // the received atoms of a divided grid (one thread per process there)
    if (!m_bslabs || m_lists.m_nrecvtotal == 0) return;
    pmespline::WithOrder(m_bsorder, [&](auto o) { GatherListT<decltype(o)::value>(grad, factor); });
}
