// CmdCore_NonBondTerms: the pair lists.
//
// At each list update the atoms of this process are put in clusters of 8 in
// space: the box is cut into columns whose cross-section holds about 8 atoms
// per column height of the same size (cubic clusters at the system's
// density), each column's atoms are sorted by z and cut into runs of 8.  The
// image atoms of the cell get clusters of their own the same way.  Each
// cluster is two i-halves of 4 atoms; the list of an i-half holds the
// primary clusters j (j at or above its own cluster for primary atoms, so
// that each pair is listed once) with at least one pair within the list
// cutoff, each with the mask of the pairs to evaluate: excluded pairs, pairs
// of two fixed atoms, padding and the lower triangle of a cluster with
// itself are cleared.  Image pairs have no exclusion test.  Pairs beyond the
// list cutoff inside a listed cluster pair stay in the mask: the kernels
// apply the cutoff to every pair.
#include <algorithm>
#include <atomic>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/predef.h"
#include "force/mdimageatoms.h"
#include "force/mdnonbond.h"
#include "numeric/mdcrystalunit.h"
#include "threads/omputility.h"

void NbOwnRange(const tmdcore_nbatoms_& at, int* lo, int* hi)
{
    *lo = std::max(0, at.first);
    if (at.shared)
        *hi = std::max(*lo, std::min(at.natoms, at.end));
    else
        *hi = std::min(at.natoms, at.end > at.first ? at.end : at.natoms);
}

namespace {

const double kPadPos = 1e8;  // far position of the padding slots, A

// without the processor's popcount instruction in the build flags the
// builtin is a library call; this is a few register operations
inline int popcount32(uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (int)((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// byte r set to 1 for every bit r of a 4-bit row set: times an 8-bit lane
// set, the lanes repeated in the rows' bytes of a pair mask
inline uint32_t rowBytes(uint32_t rows) { return (rows & 0xFu) * 0x00204081u & 0x01010101u; }

}  // namespace

namespace {

// lo and hi of coordinate d over the points [first, end) of pts (3 per
// point), folded as std::min and std::max from the first point on
void spanOf(const double* pts, int first, int end, int d, double* lo, double* hi)
{
    double a = pts[3 * (size_t)first + d], b = a;
    for (int k = first + 1; k < end; k++) {
        a = std::min(a, pts[3 * (size_t)k + d]);
        b = std::max(b, pts[3 * (size_t)k + d]);
    }
    *lo = a;
    *hi = b;
}

}  // namespace

// Spans of coordinates d0 .. d1-1 of n points (3 per point) over the
// team: each task t notes the span of its block of the points (SpanBlock,
// into part[6 t ...]), FoldSpans folds the blocks in order (the result of
// the fold over all points from the first, also for a point that is not a
// number).
void CmdCore_NonBondTerms::SpanBlock(const double* pts, int n, int d0, int d1, int t, double* part)
{
    int first, end;
    CompUtility::GetIstartIendI(n, &first, &end, t);
    for (int d = d0; d < d1; d++) {
        double* r = &part[6 * (size_t)t + 2 * (size_t)d];
        if (first < end)
            spanOf(pts, first, end, d, r, r + 1);
        else
            r[0] = r[1] = std::nan("");  // marks an empty block
    }
}

void CmdCore_NonBondTerms::FoldSpans(const double* part, int n, int d0, int d1, double* lo, double* hi)
{
    for (int d = d0; d < d1; d++) {
        bool any = false;
        for (int t = 0; t < CompUtility::m_nthrds; t++) {
            int first, end;
            CompUtility::GetIstartIendI(n, &first, &end, t);
            if (first >= end) continue;
            const double a = part[6 * (size_t)t + 2 * (size_t)d], b = part[6 * (size_t)t + 2 * (size_t)d + 1];
            lo[d] = any ? std::min(lo[d], a) : a;
            hi[d] = any ? std::max(hi[d], b) : b;
            any = true;
        }
    }
}

// Column width of the clustering: 8 atoms per cube at the density of the
// n points' bounding box lo .. hi (each extent taken as at least 4 A), 3 to
// 12 A.
double CmdCore_NonBondTerms::ColumnWidth(int n, const double* lo, const double* hi)
{
    double vol = 1.0;
    for (int d = 0; d < 3; d++) vol *= std::max(hi[d] - lo[d], 4.0);
    const double rho = std::max(n, 1) / vol;
    return std::min(std::max(std::cbrt(8.0 / rho), 3.0), 12.0);
}

// Appends the clusters of count points (m_pts from point first): a grid of
// columns of width w, columns x slowest, the points of a column by z, cut
// into runs of 8 (the last padded).  entryAtom and entryImage give the atom
// and translation of entry k; primary sets record the column table.  With
// parts (a part number from 0 to nparts - 1 per entry) the parts are
// clustered apart on the same columns, every cluster of a part before any
// of the next (m_colsets = nparts: the column table lists the columns of
// part 0, then those of part 1, ...).  The columns are shared among the
// team: the clusters of each column are counted first, so that every
// thread writes its columns' slots in place.  zlo, zhi: the span of the
// points along z.
bool CmdCore_NonBondTerms::ClusterSet(int first, int count, bool primary, double w, double zlo, double zhi,
                                      const int* entryAtom, const int* entryImage, const unsigned char* parts,
                                      int nparts)
{
    if (count <= 0) return true;
    const double* P = m_pts.data() + 3 * (size_t)first;
    m_colgrid.SetGridWidth(w, w, std::isfinite(zhi - zlo) ? zhi - zlo + 1.0 : 1.0);
    if (!m_colgrid.BuildGrids(count, P, true, CompUtility::m_nthrds, &CompUtility::RunTasks)) return false;
    int n[3];
    m_colgrid.GetDimensions(n, n + 1, n + 2);
    if (primary) {
        m_colgrid.GetOrigin(m_colorigin);
        m_colnx = n[0];
        m_colny = n[1];
    }
    const tmdcore_grid* cells = m_colgrid.GetGrids();
    const int ncol = n[0] * n[1] * n[2];
    const int sets = parts ? nparts : 1;
    if (primary) m_colsets = sets;
    // entries of each part in each column, then the first cluster of each
    FitSize(m_colcount, (size_t)sets * ncol + 1);
    int* cc = m_colcount.data();
    TeamFor(ncol, [&](int c0, int c1) {
        for (int c = c0; c < c1; c++) {
            if (sets == 1) {
                cc[c] = cells[c].count;
                continue;
            }
            for (int set = 0; set < sets; set++) cc[set * ncol + c] = 0;
            for (int k = 0; k < cells[c].count; k++) cc[parts[cells[c].atoms[k]] * ncol + c]++;
        }
    });
    int next = m_nclusters;
    for (int k = 0; k < sets * ncol; k++) {
        const int cnt = cc[k];
        cc[k] = next;
        next += (cnt + NBK_JSIZE - 1) / NBK_JSIZE;
    }
    cc[sets * ncol] = next;
    if (primary) {
        FitSize(m_colfirst, (size_t)sets * ncol + 1);
        std::copy(cc, cc + sets * ncol + 1, m_colfirst.begin());
        m_nownclusters = sets > 1 ? cc[ncol] : next;
    }
    const size_t nslots = NBK_JSIZE * (size_t)next;
    FitSize(m_slotatom, nslots);
    FitSize(m_slotimage, nslots);
    FitSize(m_slotimgindex, nslots);
    // the columns in runs that the threads take as they come free (the
    // columns of image points differ much in length); every column writes
    // its own slots, so the result does not depend on who took which
    const int ncols = sets * ncol, T = CompUtility::m_nthrds;
    const int per = std::max(1, ncols / (8 * T)), nruns = (ncols + per - 1) / per;
    // which thread meets the longest column changes from build to build:
    // every thread's buffer holds it, with room to grow
    int longest = 0;
    for (int c = 0; c < ncol; c++) longest = std::max(longest, cells[c].count);
    std::atomic<int> nextrun{0};
    TeamRun([&](int t) {
        std::vector<int>& e = m_scratch[(size_t)t].column;
        if (e.capacity() < (size_t)longest) e.reserve((size_t)longest + (size_t)longest / 4);
        for (int r; (r = nextrun.fetch_add(1, std::memory_order_relaxed)) < nruns;)
            for (int sc = r * per; sc < std::min(ncols, (r + 1) * per); sc++) {
                const int set = sc / ncol, c = sc % ncol;
                e.clear();
                for (int k = 0; k < cells[c].count; k++) {
                    const int a = cells[c].atoms[k];
                    if (sets == 1 || parts[a] == set) e.push_back(a);
                }
                std::sort(e.begin(), e.end(), [&](int a, int b) {
                    const double za = P[3 * (size_t)a + 2], zb = P[3 * (size_t)b + 2];
                    return za != zb ? za < zb : a < b;
                });
                const size_t s0 = NBK_JSIZE * (size_t)cc[set * ncol + c], ns = (e.size() + NBK_JSIZE - 1) / NBK_JSIZE * NBK_JSIZE;
                for (size_t s = 0; s < ns; s++) {
                    const int entry = s < e.size() ? e[s] : -1;
                    m_slotatom[s0 + s] = entry < 0 ? -1 : entryAtom[entry];
                    m_slotimage[s0 + s] = entry < 0 || primary ? -1 : entryImage[entry];
                    m_slotimgindex[s0 + s] = entry < 0 || primary ? -1 : entry;
                }
            }
    });
    m_nclusters = next;
    return true;
}

// Orders the atoms [first, end) and the image atoms in clusters of 8.
bool CmdCore_NonBondTerms::ClusterAtoms(const tmdcore_nbatoms_& at)
{
    int lo, hi;
    NbOwnRange(at, &lo, &hi);
    const int nown = std::max(0, hi - lo);
    const int nprim = nown + (at.shared ? at.nghosts : 0);
    const tmdcore_imgatom_* img = nullptr;
    int nimg = 0;
    if (at.cell && at.cell->IsValid() && at.images) {
        img = at.images->GetImgAtoms();
        nimg = at.images->GetImgAtomCount();
    }
    const double* T = nimg > 0 ? at.cell->GetImgTransMat() : nullptr;
    // points: primary atoms, then image positions
    FitSize(m_pts, 3 * (size_t)(nprim + nimg));
    FitSize(m_ptatom, (size_t)std::max(nprim, 1));
    FitSize(m_ptimgatom, (size_t)std::max(nimg, 1));
    FitSize(m_ptimage, (size_t)std::max(nimg, 1));
    FitSize(m_atomslot, (size_t)at.natoms);
    double* pts = m_pts.data();
    int* atom = m_ptatom.data();
    int* imgatom = m_ptimgatom.data();
    int* image = m_ptimage.data();
    int* slotOf = m_atomslot.data();
    // in one pass over the team: the points (own atoms, then the ghosts of
    // a parallel run, then the images) with the spans of each task's block,
    // and the slot table cleared
    const int nt = CompUtility::m_nthrds;
    double* part = TeamSums(12 * nt);
    double* primpart = part;
    double* imgpart = part + 6 * (size_t)nt;
    TeamRun([&](int t) {
        int k0, k1;
        CompUtility::GetIstartIendI(nprim, &k0, &k1, t);
        for (int k = k0; k < k1; k++) {
            atom[k] = k < nown ? lo + k : at.ghosts[k - nown];
            for (int d = 0; d < 3; d++) pts[3 * (size_t)k + d] = at.x[3 * atom[k] + d];
        }
        SpanBlock(pts, nprim, 0, 3, t, primpart);
        CompUtility::GetIstartIendI(nimg, &k0, &k1, t);
        for (int k = k0; k < k1; k++) {
            imgatom[k] = img[k].atom;
            image[k] = img[k].image;
            for (int d = 0; d < 3; d++)
                pts[3 * (size_t)(nprim + k) + d] = at.x[3 * img[k].atom + d] + T[3 * img[k].image + d];
        }
        SpanBlock(pts + 3 * (size_t)nprim, nimg, 2, 3, t, imgpart);
        CompUtility::GetIstartIendI(at.natoms, &k0, &k1, t);
        std::fill(slotOf + k0, slotOf + k1, -1);
    });
    double plo[3] = {0.0, 0.0, 0.0}, phi[3] = {0.0, 0.0, 0.0}, ilo[3] = {0.0, 0.0, 0.0}, ihi[3] = {0.0, 0.0, 0.0};
    FoldSpans(primpart, nprim, 0, 3, plo, phi);
    FoldSpans(imgpart, nimg, 2, 3, ilo, ihi);
    m_colwidth = ColumnWidth(nprim, plo, phi);
    m_nclusters = 0;
    // A parallel run: the own atoms and the ghosts in clusters of their
    // own, the own ones first; no pair of two ghosts is evaluated here, so
    // the halves of ghosts list nothing.  The pair rule gives a pair of an
    // own atom and a ghost to the lower rank of the two: the ghosts of
    // higher ranks are clustered apart from the others, which only the
    // images of own atoms search, so that a pair is searched by one process.
    m_nownclusters = 0;
    const bool byparts = at.shared && nprim > nown;
    if (byparts) {
        FitSize(m_ptpart, (size_t)nprim);
        for (int k = 0; k < nprim; k++) m_ptpart[(size_t)k] = k < nown ? 0 : (atom[k] >= hi ? 1 : 2);
    }
    if (!ClusterSet(0, nprim, true, m_colwidth, plo[2], phi[2], atom, nullptr, byparts ? m_ptpart.data() : nullptr, 3))
        return false;
    m_nprimclusters = m_nclusters;
    if (m_colsets == 1) m_nownclusters = m_nprimclusters;
    if (!ClusterSet(nprim, nimg, false, m_colwidth, ilo[2], ihi[2], imgatom, image, nullptr, 1)) return false;
    m_nprimhalves = 2 * m_nprimclusters;
    TeamFor(NBK_JSIZE * m_nprimclusters, [&](int s0, int s1) {
        for (int s = s0; s < s1; s++)
            if (m_slotatom[(size_t)s] >= 0) slotOf[m_slotatom[(size_t)s]] = s;
    });
    return true;
}

// Per-slot charges, types and classes (padding: far away, no charge);
// which slots hold an atom, a fixed atom, an own atom; positions and boxes.
void CmdCore_NonBondTerms::FillSlots(const tmdcore_nbatoms_& at)
{
    const size_t ns = (size_t)NumSlots(), ncl = (size_t)m_nclusters;
    FitSize(m_sx, ns);
    FitSize(m_sy, ns);
    FitSize(m_sz, ns);
    FitSize(m_sq, ns);
    FitSize(m_stype, ns);
    FitSize(m_scls, ns);
    FitSize(m_clvalid, ncl);
    FitSize(m_clfixed, ncl);
    FitSize(m_clown, ncl);
    FitSize(m_clclassed, ncl);
    FitSize(m_hbox, 16 * ncl);
    FitSize(m_jbox, NBK_BOX * ncl);
    FitSize(m_zmax, (size_t)std::max(m_nprimclusters, 1));
    const bool classes = m_nclasses > 0 && (int)m_atomstabt.size() >= at.natoms;
    m_sclsrowstale = true;
    int lo, hi;
    NbOwnRange(at, &lo, &hi);
    TeamFor(m_nclusters, [&](int c0, int c1) {
        for (int c = c0; c < c1; c++) {
            uint32_t valid = 0, fixed = 0, own = 0, classed = 0;
            for (int l = 0; l < 8; l++) {
                const size_t s = NBK_JSIZE * (size_t)c + l;
                const int a = m_slotatom[s];
                if (a < 0) {
                    m_sx[s] = m_sy[s] = m_sz[s] = kPadPos;
                    m_sq[s] = 0.0;
                    m_stype[s] = 0;
                    m_scls[s] = -1;
                    continue;
                }
                m_sq[s] = at.charge[a];
                m_stype[s] = m_atomsvdwt[(size_t)a];
                m_scls[s] = classes ? m_atomstabt[(size_t)a] : -1;
                valid |= 1u << l;
                if (m_scls[s] >= 0) classed |= 1u << l;
                if (lo <= a && a < hi) own |= 1u << l;
                if (at.ifixed && at.ifixed[a] == 1) fixed |= 1u << l;
            }
            m_clvalid[(size_t)c] = valid;
            m_clfixed[(size_t)c] = fixed;
            m_clown[(size_t)c] = own;
            m_clclassed[(size_t)c] = (uint8_t)classed;
        }
        // the positions and boxes of the same clusters, and the z range of
        // the primary ones for the search along a column
        RefreshClusters(at, c0, c1);
        for (int c = c0; c < std::min(c1, m_nprimclusters); c++) m_zmax[(size_t)c] = m_jbox[(size_t)(NBK_BOX * c + 6)];
    });
}

// Positions of every slot from the engine's coordinates, and the boxes of
// the halves and clusters (padding left out); clusters shared among the
// team.
void CmdCore_NonBondTerms::RefreshPositions(const tmdcore_nbatoms_& at)
{
    TeamFor(m_nclusters, [&](int c0, int c1) { RefreshClusters(at, c0, c1); });
}

// RefreshPositions of the clusters [c0, c1).
void CmdCore_NonBondTerms::RefreshClusters(const tmdcore_nbatoms_& at, int c0, int c1)
{
    const double* T = at.cell ? at.cell->GetImgTransMat() : nullptr;
    for (int s = NBK_JSIZE * c0; s < NBK_JSIZE * c1; s++) {
        const int a = m_slotatom[(size_t)s];
        if (a < 0) continue;
        const int t = m_slotimage[(size_t)s];
        const double* X = at.x + 3 * a;
        if (t < 0) {
            m_sx[(size_t)s] = X[0];
            m_sy[(size_t)s] = X[1];
            m_sz[(size_t)s] = X[2];
        } else {
            m_sx[(size_t)s] = X[0] + T[3 * t];
            m_sy[(size_t)s] = X[1] + T[3 * t + 1];
            m_sz[(size_t)s] = X[2] + T[3 * t + 2];
        }
    }
    const double* P[3] = {m_sx.data(), m_sy.data(), m_sz.data()};
    for (int h = 2 * c0; h < 2 * c1; h++) {
        double* b = &m_hbox[(size_t)(NBK_BOX * h)];
        for (int d = 0; d < 3; d++) {
            b[d] = kPadPos;
            b[4 + d] = -kPadPos;
        }
        for (int s = NBK_ISIZE * h; s < NBK_ISIZE * h + NBK_ISIZE; s++) {
            if (m_slotatom[(size_t)s] < 0) continue;
            for (int d = 0; d < 3; d++) {
                b[d] = std::min(b[d], P[d][s]);
                b[4 + d] = std::max(b[4 + d], P[d][s]);
            }
        }
    }
    for (int c = c0; c < c1; c++) {
        const double *h0 = &m_hbox[(size_t)(16 * c)], *h1 = h0 + 8;
        double* b = &m_jbox[(size_t)(NBK_BOX * c)];
        for (int d = 0; d < 3; d++) {
            b[d] = std::min(h0[d], h1[d]);
            b[4 + d] = std::max(h0[4 + d], h1[4 + d]);
        }
    }
}

// ---------------------------------------------------------- cluster pairs

namespace {

// squared distance between two boxes (lo x y z, 0, hi x y z, 0): per axis
// the gap g = max(b lo - a hi, a lo - b hi), taken as 0 when not above 0
// (also when not a number), and gx^2 + gy^2 + gz^2 added in that order.
// With SSE2 (every x86-64 processor) x and y go in one register and the
// max instruction clamps: the compiler makes the plain form a branch
// around the square, and whether two boxes overlap along an axis is a coin
// toss for the branch predictor (the list build spent a third of its time
// there).  Both forms give the same bits.
inline double boxDist2(const double* a, const double* b)
{
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    // _mm_max_pd(p, q) is p > q ? p : q, so (p, q) = (a lo - b hi, b lo -
    // a hi) is std::max(b lo - a hi, a lo - b hi)
    const __m128d gxy = _mm_max_pd(_mm_max_pd(_mm_sub_pd(_mm_loadu_pd(a), _mm_loadu_pd(b + 4)),
                                              _mm_sub_pd(_mm_loadu_pd(b), _mm_loadu_pd(a + 4))),
                                   zero);
    const __m128d gz = _mm_max_sd(_mm_max_sd(_mm_sub_sd(_mm_load_sd(a + 2), _mm_load_sd(b + 6)),
                                             _mm_sub_sd(_mm_load_sd(b + 2), _mm_load_sd(a + 6))),
                                  zero);
    const __m128d sxy = _mm_mul_pd(gxy, gxy);
    const __m128d s = _mm_add_sd(_mm_add_sd(sxy, _mm_unpackhi_pd(sxy, sxy)), _mm_mul_sd(gz, gz));
    return _mm_cvtsd_f64(s);
#else
    const double gx = std::max(0.0, std::max(b[0] - a[4], a[0] - b[4]));
    const double gy = std::max(0.0, std::max(b[1] - a[5], a[1] - b[5]));
    const double gz = std::max(0.0, std::max(b[2] - a[6], a[2] - b[6]));
    return gx * gx + gy * gy + gz * gz;
#endif
}

// the clusters of cand whose boxes lie within sqrt(r2) of box a, in order,
// into out (no branch per cluster: the near ones are written, the count
// advanced by the test)
inline void nearBoxes(const double* a, const std::vector<int>& cand, const double* boxes, double r2,
                      std::vector<int>& out)
{
    out.resize(cand.size());
    size_t n = 0;
    for (const int j : cand) {
        out[n] = j;
        n += boxDist2(a, boxes + NBK_BOX * (size_t)j) < r2 ? 1 : 0;
    }
    out.resize(n);
}

}  // namespace

// The primary clusters that may lie within the list cutoff of box bx (lo
// x y z, 0, hi x y z, 0) into candj, in their order (for a primary cluster
// ci only those at or above it, and in a parallel run only own clusters
// and those of the ghosts of higher ranks): column by column, the clusters
// within the reach that the column's distance across x and y leaves along
// z.  The search runs once per cluster, with the box of its two halves;
// each half then keeps the clusters near its own box (nearBoxes).  No box
// test here: the reach along z keeps few clusters that the box would not
// (under a tenth), and a half's box lies inside its cluster's, so the
// half's test drops every cluster the cluster's box would (the rounded
// gaps and sums only grow with the exact ones).
void CmdCore_NonBondTerms::CollectCandidates(const double* bx, int ci, bool primary, double rl, const double* zmax,
                                             std::vector<int>& candj) const
{
    const double rl2 = rl * rl - MACEPSILONd;
    auto colOf = [&](double v, int d) {
        const double f = std::floor((v - m_colorigin[d]) / m_colwidth);
        const int n = d == 0 ? m_colnx : m_colny;
        return (int)std::min(std::max(f, 0.0), (double)(n - 1));
    };
    const int x0 = colOf(bx[0] - rl, 0), x1 = colOf(bx[4] + rl, 0);
    const int y0 = colOf(bx[1] - rl, 1), y1 = colOf(bx[5] + rl, 1);
    candj.clear();
    const int ncol = m_colnx * m_colny;
    const int nsets = primary ? std::min(m_colsets, 2) : m_colsets;
    for (int set = 0; set < nsets; set++)
    for (int ix = x0; ix <= x1; ix++) {
        const double cx = m_colorigin[0] + ix * m_colwidth;
        const double gx = std::max(0.0, std::max(cx - bx[4], bx[0] - (cx + m_colwidth)));
        const double leftx = rl2 - gx * gx;
        if (leftx <= 0.0) continue;
        for (int iy = y0; iy <= y1; iy++) {
            const int col = set * ncol + ix * m_colny + iy;
            const int cb = m_colfirst[(size_t)col], ce = m_colfirst[(size_t)(col + 1)];
            if (ce <= cb || (primary && ce <= ci)) continue;
            const double cy = m_colorigin[1] + iy * m_colwidth;
            const double gy = std::max(0.0, std::max(cy - bx[5], bx[1] - (cy + m_colwidth)));
            const double left = leftx - gy * gy;
            if (left <= 0.0) continue;
            const double rz = std::sqrt(left);
            const double zlo = bx[2] - rz, zhi = bx[6] + rz;
            int j = std::max(cb, primary ? ci : cb);
            // a short column is walked; a long one searched
            if (ce - j > 8)
                j = (int)(std::lower_bound(zmax + j, zmax + ce, zlo) - zmax);
            else
                while (j < ce && zmax[j] < zlo) j++;
            for (; j < ce && m_jbox[(size_t)(NBK_BOX * j + 2)] <= zhi; j++) candj.push_back(j);
        }
    }
}

// The halves are listed in runs that the threads take as they come free
// (a run's list depends on nothing but its halves); the runs are joined in
// their order, so the lists are those of a single thread.
void CmdCore_NonBondTerms::BuildClusterPairs(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p)
{
    const double rl = p.nblcutoff;
    const int nhalves = 2 * m_nclusters;
    FitSize(m_istart, (size_t)nhalves + 1);
    FitSize(m_halfinside, (size_t)std::max(nhalves, 1));
    FitSize(m_halfcost, (size_t)nhalves + 1);
    m_ncpairs = 0;
    m_nnonbondsdata = m_nnonbondsdataimg = 0;
    m_ncomputedslots = 0;
    // (the z range of every primary cluster, for the search along a
    // column, was noted with the boxes: FillSlots)
    const int T = CompUtility::m_nthrds;
    // a parallel run notes the rows and lanes it lists, for its ghost lists
    m_blistedmarks = CmpiUtility::IsParallel() && T == 1;
    if (m_blistedmarks) {
        FitSize(m_listedrows, (size_t)std::max(nhalves, 1));
        FitSize(m_listedlanes, 2 * (size_t)std::max(m_nclusters, 1));
        std::fill(m_listedlanes.begin(), m_listedlanes.end(), 0);
    }
    const int nchunks = std::max(1, std::min(nhalves, 16 * T));
    if (m_chunks.size() < (size_t)nchunks) m_chunks.resize((size_t)nchunks);
    std::atomic<int> next{0};
    TeamRun([&](int t) {
        ListScratch& w = m_scratch[(size_t)t];
        FitSize(w.entryOf, (size_t)m_nclusters);
        std::fill(w.entryOf.begin(), w.entryOf.end(), -1);
        w.candcluster = -1;
        for (int c; (c = next.fetch_add(1, std::memory_order_relaxed)) < nchunks;)
            ListHalves((int)((long)nhalves * c / nchunks), (int)((long)nhalves * (c + 1) / nchunks), at, rl, w,
                       m_chunks[(size_t)c]);
    });
    // room for the next builds: every run half as large again as the
    // largest, every work space for the most candidates of a half (made
    // again only when the largest grew by more than a fifth)
    long maxpairs = 0;
    size_t maxcand = 0;
    for (int c = 0; c < nchunks; c++) {
        maxpairs = std::max(maxpairs, m_chunks[(size_t)c].npairs);
        maxcand = std::max(maxcand, m_chunks[(size_t)c].maxcand);
    }
    if (maxpairs > m_chunkroom + m_chunkroom / 5) {
        m_chunkroom = maxpairs;
        for (ListChunk& k : m_chunks)
            if (k.pairs.size() < (size_t)(maxpairs + maxpairs / 2)) {
                k.pairs.reserve((size_t)(maxpairs + maxpairs / 2));
                k.pairs.resize(k.pairs.capacity());
            }
    }
    if (maxcand > m_candroom + m_candroom / 5) {
        m_candroom = maxcand;
        for (ListScratch& w : m_scratch) {
            KeepRoom(w.candj, maxcand);
            KeepRoom(w.clcand, maxcand);
            KeepRoom(w.entries, maxcand);
            KeepRoom(w.candbits, maxcand);
        }
    }
    long np = 0, cost = 0;
    for (int c = 0; c < nchunks; c++) {
        ListChunk& k = m_chunks[(size_t)c];
        const long n = k.npairs, w = k.cost;
        k.npairs = np;  // now the run's first entry of the list
        k.cost = cost;  // and the cost of the halves before it
        np += n;
        cost += w;
        m_nnonbondsdata += k.nprim;
        m_nnonbondsdataimg += k.nimg;
        m_ncomputedslots += k.nslots;
    }
    if ((long)m_cpairs.size() < np) {
        m_cpairs.reserve((size_t)(np + np / 5));
        m_cpairs.resize(m_cpairs.capacity());
    }
    m_ncpairs = np;
    // each run: its halves' first entries (they hold their counts), its pairs
    TeamTasks(nchunks, [&](int c) {
        const ListChunk& k = m_chunks[(size_t)c];
        const int hb = (int)((long)nhalves * c / nchunks), he = (int)((long)nhalves * (c + 1) / nchunks);
        long at0 = k.npairs, cost0 = k.cost;
        for (int h = hb; h < he; h++) {
            const int n = m_istart[(size_t)h];
            m_istart[(size_t)h] = (int)at0;
            at0 += n;
            const long w = m_halfcost[(size_t)h];
            m_halfcost[(size_t)h] = cost0;
            cost0 += w;
        }
        std::copy(k.pairs.begin(), k.pairs.begin() + (at0 - k.npairs), m_cpairs.begin() + k.npairs);
    });
    m_istart[(size_t)nhalves] = (int)np;
    m_halfcost[(size_t)nhalves] = cost;
}

// The kernel spends its time on the rows of a cluster pair with a listed
// lane; a row with a lane outside the optimisation classes takes the full
// table path (two tables and the type lookup), about three times the cost
// of a row of class pairs alone.  Counts only, so that a team size always
// gets the same blocks and the same sums.
inline long CmdCore_NonBondTerms::PairCost(int h, const tmdcore_clpair_& cp) const
{
    // the bytes (rows) of v that are not zero
    auto rows = [](uint32_t v) { return popcount32((((v & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | v) & 0x80808080u); };
    const uint32_t iclassed = (m_clclassed[(size_t)(h / 2)] >> (NBK_ISIZE * (h & 1))) & 0xFu;
    const uint32_t plain = cp.mask & ~(rowBytes(iclassed) * m_clclassed[(size_t)cp.j]);
    return rows(cp.mask) + 2 * rows(plain);
}

// A row's cost (PairCost) is shared evenly among its listed lanes; the
// shares are in 1/840 of a row, which every lane count (1 to 8) divides, so
// that the weights and their sums over the processes are exact.
void CmdCore_NonBondTerms::OwnAtomLoads(int lo, int hi, double* w) const
{
    std::fill(w, w + std::max(0, hi - lo), 0.0);
    auto own = [&](int a) { return a >= lo && a < hi; };
    const int nhalves = 2 * m_nclusters;
    for (int h = 0; h < nhalves && h + 1 < (int)m_istart.size(); h++) {
        const uint32_t iclassed = (m_clclassed[(size_t)(h / 2)] >> (NBK_ISIZE * (h & 1))) & 0xFu;
        // the rows: own atoms, or images of own atoms
        int rowatom[4];
        for (int r = 0; r < 4; r++) {
            const int a = m_slotatom[(size_t)(NBK_ISIZE * h + r)];
            rowatom[r] = own(a) ? a : -1;
        }
        for (int e = m_istart[(size_t)h]; e < m_istart[(size_t)(h + 1)]; e++) {
            const tmdcore_clpair_& cp = m_cpairs[(size_t)e];
            const uint32_t plain = cp.mask & ~(rowBytes(iclassed) * m_clclassed[(size_t)cp.j]);
            const int* lane = &m_slotatom[(size_t)(NBK_JSIZE * cp.j)];
            for (int r = 0; r < 4; r++) {
                const uint32_t row = (cp.mask >> (NBK_JSIZE * r)) & 0xFFu;
                if (!row) continue;
                const double share = 840.0 * ((plain >> (NBK_JSIZE * r) & 0xFFu) ? 3 : 1) / popcount32(row);
                const int a = rowatom[r];
                for (int l = 0; l < 8; l++) {
                    if (!(row >> l & 1u)) continue;
                    const int b = lane[l];
                    const bool ownb = own(b);
                    if (a >= 0 && ownb) {
                        w[a - lo] += 0.5 * share;
                        w[b - lo] += 0.5 * share;
                    } else if (a >= 0) {
                        w[a - lo] += share;
                    } else if (ownb) {
                        w[b - lo] += share;
                    }
                }
            }
        }
    }
}

void CmdCore_NonBondTerms::GuessAtomLoads(int lo, int hi, double* w) const
{
    const bool classes = m_nclasses > 0 && (int)m_atomstabt.size() >= hi;
    for (int i = lo; i < hi; i++) w[i - lo] = classes && m_atomstabt[(size_t)i] >= 0 ? 1.0 : 3.0;
}

long CmdCore_NonBondTerms::KernelCost() const
{
    long c = 0;
    const int nhalves = 2 * m_nclusters;
    for (int h = 0; h < nhalves && h + 1 < (int)m_istart.size(); h++)
        for (int e = m_istart[(size_t)h]; e < m_istart[(size_t)(h + 1)]; e++) c += PairCost(h, m_cpairs[(size_t)e]);
    return c;
}

// The mask of the pairs of half h and cluster j to evaluate, before the
// exclusions: padding, the lower triangle of a primary cluster with itself
// and pairs of two fixed atoms are left out.
inline uint32_t CmdCore_NonBondTerms::CandidateMask(int h, int j) const
{
    const int ci = h / 2, hh = h & 1;
    const uint32_t rows = (m_clvalid[(size_t)ci] >> (NBK_ISIZE * hh)) & 0xFu, lanes = m_clvalid[(size_t)j];
    uint32_t mask = rowBytes(rows) * lanes;
    if (h < m_nprimhalves && j == ci) {
        // slot 4 hh + r meets only the later slots of its own cluster
        for (int r = 0; r < 4; r++) {
            const uint32_t later = (0xFFu << (NBK_ISIZE * hh + r + 1)) & 0xFFu;
            mask &= ~((~later & 0xFFu) << (NBK_JSIZE * r));
        }
    }
    const uint32_t fi = (m_clfixed[(size_t)ci] >> (NBK_ISIZE * hh)) & 0xFu, fj = m_clfixed[(size_t)j];
    if (fi && fj) mask &= ~(rowBytes(fi) * fj);
    return mask;
}

// The cluster pairs of halves [hb, he) into the run c; the count of each
// half goes to m_istart[h] (made its first entry when the runs are joined),
// its kernel cost to m_halfcost[h] (likewise made the cost of the halves
// before it) and its pairs within the list cutoff to m_halfinside[h].
void CmdCore_NonBondTerms::ListHalves(int hb, int he, const tmdcore_nbatoms_& at, double rl, ListScratch& w,
                                      ListChunk& c)
{
    const double rl2 = rl * rl - MACEPSILONd;
    c.npairs = c.nprim = c.nimg = c.nslots = c.cost = 0;
    int* count = m_istart.data();
    long* cost = m_halfcost.data();
    const bool costs = CompUtility::m_nthrds > 1;  // a team of one takes every half
    int* inside = m_halfinside.data();
    size_t maxcand = 0;  // the most candidate clusters of a half
    uint8_t* listedrows = m_blistedmarks ? m_listedrows.data() : nullptr;
    for (int h = hb; h < he; h++) {
        count[h] = inside[h] = 0;
        cost[h] = 0;
        if (listedrows) listedrows[h] = 0;
        if (m_slotatom[(size_t)(NBK_ISIZE * h)] < 0) continue;  // a half of padding only
        const bool primary = h < m_nprimhalves;
        if (primary && h / 2 >= m_nownclusters) continue;  // ghosts only: see ClusterAtoms
        if (w.candcluster != h / 2) {
            CollectCandidates(&m_jbox[(size_t)(NBK_BOX * (h / 2))], h / 2, primary, rl, m_zmax.data(), w.clcand);
            w.candcluster = h / 2;
        }
        const double* hbx = &m_hbox[(size_t)(NBK_BOX * h)];
        nearBoxes(hbx, w.clcand, m_jbox.data(), rl2, w.candj);
        maxcand = std::max(maxcand, w.clcand.size());
        w.candbits.resize(w.candj.size());
        nbk_rangebits(m_sx.data(), m_sy.data(), m_sz.data(), NBK_ISIZE * h, w.candj.data(), (int)w.candj.size(), rl2,
                      w.candbits.data());
        // fields written in place: a record built aside and copied whole
        // stalls on the store forwarding of its halves
        w.entries.resize(w.candj.size());
        size_t ne = 0;
        for (size_t k = 0; k < w.candj.size(); k++) {
            if (!w.candbits[k]) continue;
            const uint32_t mask = CandidateMask(h, w.candj[k]);
            if (!(mask & w.candbits[k])) continue;
            HalfEntry& e = w.entries[ne++];
            e.j = w.candj[k];
            e.mask = mask;
            e.inrange = w.candbits[k];
        }
        w.entries.resize(ne);
        if (primary) ApplyExclusions(h, at, w);
        // keep the cluster pairs with a pair within the list cutoff, by
        // cluster: the search meets the columns and the clusters of each in
        // their order already, so the sort is there for the rule only
        auto byj = [](const HalfEntry& a, const HalfEntry& b) { return a.j < b.j; };
        if (!std::is_sorted(w.entries.begin(), w.entries.end(), byj)) std::sort(w.entries.begin(), w.entries.end(), byj);
        const size_t np0 = (size_t)c.npairs;
        if (c.pairs.size() < np0 + w.entries.size()) {
            c.pairs.reserve(2 * (np0 + w.entries.size()));
            c.pairs.resize(c.pairs.capacity());
        }
        size_t np = np0;
        uint32_t listed = 0;  // the half's pairs within the list cutoff, by row
        uint8_t* lanes = listedrows ? m_listedlanes.data() + (primary ? 0 : 1) : nullptr;
        for (const HalfEntry& e : w.entries) {
            const uint32_t near = e.mask & e.inrange;
            const int in = popcount32(near);
            if (in == 0) continue;
            if (lanes) {
                listed |= near;
                lanes[2 * (size_t)e.j] |= (uint8_t)(near | near >> 8 | near >> 16 | near >> 24);
            }
            (primary ? c.nprim : c.nimg) += in;
            inside[h] += in;
            c.nslots += popcount32(e.mask);
            tmdcore_clpair_& cp = c.pairs[np++];
            cp.j = e.j;
            cp.mask = e.mask;
            if (costs) cost[h] += PairCost(h, cp);
        }
        if (listedrows)
            for (int r = 0; r < 4; r++)
                if (listed >> (NBK_JSIZE * r) & 0xFFu) listedrows[h] |= (uint8_t)(1u << r);
        c.cost += cost[h];
        count[h] = (int)(np - np0);
        c.npairs = (long)np;
    }
    c.maxcand = maxcand;
}

// Clears the bits of excluded pairs among the candidates of primary half h.
void CmdCore_NonBondTerms::ApplyExclusions(int h, const tmdcore_nbatoms_& at, ListScratch& w) const
{
    if (m_exclfull.empty()) return;
    for (size_t k = 0; k < w.entries.size(); k++) w.entryOf[(size_t)w.entries[k].j] = (int)k;
    for (int r = 0; r < 4; r++) {
        const int a = m_slotatom[(size_t)(NBK_ISIZE * h + r)];
        if (a < 0) continue;
        const int ta = at.n2o ? at.n2o[a] : a;
        if (ta < 0 || ta >= (int)m_exclfull.size()) continue;
        const tmdcore_nbondtable& t = m_exclfull[(size_t)ta];
        for (int k = 0; k < t.count; k++) {
            const int tb = m_exclfulldata[(size_t)(t.start + k)];
            const int b = at.o2n ? at.o2n[tb] : tb;
            if (b < 0 || b >= at.natoms) continue;
            const int sb = m_atomslot[(size_t)b];
            if (sb < 0) continue;
            const int e = w.entryOf[(size_t)(sb / NBK_JSIZE)];
            if (e >= 0) w.entries[(size_t)e].mask &= ~(1u << (NBK_JSIZE * r + sb % NBK_JSIZE));
        }
    }
    for (const HalfEntry& e : w.entries) w.entryOf[(size_t)e.j] = -1;
}

bool CmdCore_NonBondTerms::BuildNonbondTable2(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p)
{
    m_ncpairs = 0;
    m_istart.clear();
    m_nnonbondsdata = m_nnonbondsdataimg = 0;
    m_nprimclusters = m_nclusters = m_nprimhalves = 0;
    if (at.natoms < 1) return true;
    if (m_scratch.size() < (size_t)CompUtility::m_nthrds) m_scratch.resize((size_t)CompUtility::m_nthrds);
    if (!ClusterAtoms(at)) return false;
    FillSlots(at);
    BuildClusterPairs(at, p);
    m_listcut2 = m_lastlistcut2 = p.nblcutoff * p.nblcutoff - MACEPSILONd;
    if (m_breportloadingbalance && kThreadedBuild) {
        ReportThreadLoad();
        m_breportloadingbalance = false;
    }
    return true;
}

void CmdCore_NonBondTerms::ReportProcessLoads(bool ok)
{
    if (!ok || !m_breportloadingbalance || !CmpiUtility::IsParallel()) return;
    const int np = CmpiUtility::GetNumNodes();
    long mine[3] = {m_nnonbondsdata + m_nnonbondsdataimg, m_ncomputedslots, KernelCost()};
    std::vector<long> all(3 * (size_t)np, 0);
    CmpiUtility::MpiGather(mine, 3, all.data(), 0);
    m_nnb_allnodes.assign((size_t)np, 0);
    std::vector<long> lanes((size_t)np, 0), costs((size_t)np, 0);
    for (int k = 0; k < np; k++) {
        m_nnb_allnodes[(size_t)k] = all[3 * (size_t)k];
        lanes[(size_t)k] = all[3 * (size_t)k + 1];
        costs[(size_t)k] = all[3 * (size_t)k + 2];
    }
    if (CmpiUtility::IsMainNode()) {
        double mean = 0.0;
        for (long v : m_nnb_allnodes) mean += (double)v / np;
        auto off = [&](long v) { return mean > 0.0 ? ((double)v - mean) * (100.0 / mean) : 0.0; };
        if (m_breportperprocess)
            for (int k = 0; k < np; k++)
                CsysUtility::logpf("<< node %d has %12ld nonbonds, loading imbalance: %.2f%%\n", k,
                                   m_nnb_allnodes[(size_t)k], off(m_nnb_allnodes[(size_t)k]));
        const auto mm = std::minmax_element(m_nnb_allnodes.begin(), m_nnb_allnodes.end());
        auto spread = [&](const std::vector<long>& v, double* m, double* least, double* most) {
            *m = 0.0;
            for (long x : v) *m += (double)x / np;
            const auto e = std::minmax_element(v.begin(), v.end());
            *least = *m > 0.0 ? (*e.first - *m) * 100.0 / *m : 0.0;
            *most = *m > 0.0 ? (*e.second - *m) * 100.0 / *m : 0.0;
        };
        double lmean, l0, l1, cmean, c0, c1;
        spread(lanes, &lmean, &l0, &l1);
        spread(costs, &cmean, &c0, &c1);
        CsysUtility::logpf("<< nonbonds per node: mean %.0f, from %.2f%% to %.2f%%; kernel lanes per node: mean "
                           "%.0f, from %.2f%% to %.2f%%; kernel cost per node: mean %.0f, from %.2f%% to %.2f%%\n",
                           mean, off(*mm.first), off(*mm.second), lmean, l0, l1, cmean, c0, c1);
    }
    m_breportloadingbalance = false;
}

// The pairs (within the list cutoff) of each thread's block of the pair
// kernel, primary and image, and how far the busiest lies above the mean,
// after the list build.
void CmdCore_NonBondTerms::ReportThreadLoad() const
{
    const int T = CompUtility::m_nthrds, nhalves = 2 * m_nclusters;
    std::vector<int> bound((size_t)T + 1);
    KernelBlocks(0, nhalves, T, bound.data());
    std::vector<long> P((size_t)T, 0), Q((size_t)T, 0);
    double S = 0.0;
    for (int t = 0; t < T; t++) {
        for (int h = bound[(size_t)t]; h < bound[(size_t)t + 1]; h++)
            (h < m_nprimhalves ? P : Q)[(size_t)t] += m_halfinside[(size_t)h];
        S += (double)(P[(size_t)t] + Q[(size_t)t]);
    }
    const double mean = std::max(1.0, S / T);
    double imbalance = 0.0;
    for (int t = 0; t < T; t++) {
        const long tot = P[(size_t)t] + Q[(size_t)t];
        const double pct = ((double)tot - mean) * 100.0 / mean;
        imbalance = std::max(imbalance, pct);
        CsysUtility::logpf("Thread %3d take nb_pairs %12ld nbimg_pairs %12ld total %12ld nonbonded pairs %5.1f%%\n", t,
                           P[(size_t)t], Q[(size_t)t], tot, pct);
    }
    CsysUtility::logpf("<< Loading imbalance %.1f%%\n", imbalance);
}

void CmdCore_NonBondTerms::KernelBlocks(int half_begin, int half_end, int T, int* bound) const
{
    const long* cost = m_halfcost.data();
    const long w0 = cost[half_begin], w1 = cost[half_end];
    bound[0] = half_begin;
    bound[T] = half_end;
    for (int t = 1; t < T; t++) {
        const long target = w0 + (w1 - w0) * t / T;
        const long* it = std::lower_bound(cost + bound[t - 1], cost + half_end, target);
        bound[t] = (int)(it - cost);
    }
}

void CmdCore_NonBondTerms::GetListedPairs(double r2max, std::vector<std::pair<int, int>>* pairs,
                                          std::vector<std::pair<int, int>>* imgpairs) const
{
    const int nhalves = 2 * m_nclusters;
    for (int h = 0; h < nhalves && (int)m_istart.size() > h; h++)
        for (int e = m_istart[(size_t)h]; e < m_istart[(size_t)(h + 1)]; e++) {
            const tmdcore_clpair_& cp = m_cpairs[(size_t)e];
            for (int r = 0; r < 4; r++)
                for (int l = 0; l < 8; l++) {
                    if (!(cp.mask >> (NBK_JSIZE * r + l) & 1u)) continue;
                    const int si = NBK_ISIZE * h + r, sj = NBK_JSIZE * cp.j + l;
                    const double dx = m_sx[(size_t)sj] - m_sx[(size_t)si], dy = m_sy[(size_t)sj] - m_sy[(size_t)si],
                                 dz = m_sz[(size_t)sj] - m_sz[(size_t)si];
                    if (dx * dx + dy * dy + dz * dz > r2max) continue;
                    const int a = m_slotatom[(size_t)si], b = m_slotatom[(size_t)sj];
                    if (h < m_nprimhalves) {
                        if (pairs) pairs->emplace_back(std::min(a, b), std::max(a, b));
                    } else if (imgpairs) {
                        imgpairs->emplace_back(m_slotimgindex[(size_t)si], b);
                    }
                }
        }
}
