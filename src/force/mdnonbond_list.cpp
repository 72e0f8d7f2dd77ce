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
#include <cmath>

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

// Orders the points of one set (primary atoms, or image positions) in
// clusters: appends their slots (entry k of the set at slot order) to
// m_slotatom / m_slotimage and the column tables of the set.
namespace {

// Column width of the clustering: 8 atoms per cube at the density of the
// points' bounding box (each extent taken as at least 4 A), 3 to 12 A.
double columnWidth(const std::vector<double>& pts, int n)
{
    double vol = 1.0;
    for (int d = 0; d < 3; d++) {
        double lo = n > 0 ? pts[(size_t)d] : 0.0, hi = lo;
        for (int k = 1; k < n; k++) {
            lo = std::min(lo, pts[(size_t)(3 * k + d)]);
            hi = std::max(hi, pts[(size_t)(3 * k + d)]);
        }
        vol *= std::max(hi - lo, 4.0);
    }
    const double rho = std::max(n, 1) / vol;
    return std::min(std::max(std::cbrt(8.0 / rho), 3.0), 12.0);
}

}  // namespace

// Appends the clusters of count points (pts from point first): a grid of
// columns of width w, columns x slowest, the points of a column by z, cut
// into runs of 8 (the last padded).  entryAtom and entryImage give the atom
// and translation of entry k; primary sets record the column table.  With
// parts (a part number from 0 to nparts - 1 per entry) the parts are
// clustered apart on the same columns, every cluster of a part before any
// of the next (m_colsets = nparts: the column table lists the columns of
// part 0, then those of part 1, ...).
bool CmdCore_NonBondTerms::ClusterSet(const std::vector<double>& pts, int first, int count, bool primary, double w,
                                      const int* entryAtom, const int* entryImage, const unsigned char* parts,
                                      int nparts)
{
    if (count <= 0) return true;
    double zlo = pts[(size_t)(3 * first + 2)], zhi = zlo;
    for (int k = 1; k < count; k++) {
        zlo = std::min(zlo, pts[(size_t)(3 * (first + k) + 2)]);
        zhi = std::max(zhi, pts[(size_t)(3 * (first + k) + 2)]);
    }
    m_colgrid.SetGridWidth(w, w, std::isfinite(zhi - zlo) ? zhi - zlo + 1.0 : 1.0);
    if (!m_colgrid.BuildGrids(count, &pts[(size_t)(3 * first)], true)) return false;
    int n[3];
    m_colgrid.GetDimensions(n, n + 1, n + 2);
    if (primary) {
        m_colgrid.GetOrigin(m_colorigin);
        m_colnx = n[0];
        m_colny = n[1];
    }
    const tmdcore_grid* cells = m_colgrid.GetGrids();
    const int sets = parts ? nparts : 1;
    if (primary) m_colsets = sets;
    std::vector<int> e;
    for (int set = 0; set < sets; set++)
        for (int c = 0; c < n[0] * n[1] * n[2]; c++) {
            e.clear();
            for (int k = 0; k < cells[c].count; k++) {
                const int a = cells[c].atoms[k];
                if (sets == 1 || parts[a] == set) e.push_back(a);
            }
            std::sort(e.begin(), e.end(), [&](int a, int b) {
                const double za = pts[(size_t)(3 * (first + a) + 2)], zb = pts[(size_t)(3 * (first + b) + 2)];
                return za != zb ? za < zb : a < b;
            });
            if (primary) m_colfirst.push_back((int)(m_slotatom.size() / 8));
            for (size_t k = 0; k < e.size(); k += 8)
                for (size_t s = k; s < k + 8; s++) {
                    const int entry = s < e.size() ? e[s] : -1;
                    m_slotatom.push_back(entry < 0 ? -1 : entryAtom[entry]);
                    m_slotimage.push_back(entry < 0 || primary ? -1 : entryImage[entry]);
                    m_slotimgindex.push_back(entry < 0 || primary ? -1 : entry);
                }
            if (primary && set == 0 && c + 1 == n[0] * n[1] * n[2]) m_nownclusters = (int)(m_slotatom.size() / 8);
        }
    if (primary) m_colfirst.push_back((int)(m_slotatom.size() / 8));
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
    std::vector<double> pts((size_t)(3 * (nprim + nimg)));
    std::vector<int> atom((size_t)std::max(nprim, nimg)), image((size_t)std::max(nimg, 1));
    // own atoms, then the ghosts of a parallel run
    for (int k = 0; k < nprim; k++) atom[(size_t)k] = k < nown ? lo + k : at.ghosts[k - nown];
    for (int k = 0; k < nprim; k++)
        for (int d = 0; d < 3; d++) pts[(size_t)(3 * k + d)] = at.x[3 * atom[(size_t)k] + d];
    for (int k = 0; k < nimg; k++)
        for (int d = 0; d < 3; d++)
            pts[(size_t)(3 * (nprim + k) + d)] = at.x[3 * img[k].atom + d] + T[3 * img[k].image + d];
    m_colwidth = columnWidth(pts, nprim);
    m_slotatom.clear();
    m_slotimage.clear();
    m_slotimgindex.clear();
    m_colfirst.clear();
    // A parallel run: the own atoms and the ghosts in clusters of their
    // own, the own ones first; no pair of two ghosts is evaluated here, so
    // the halves of ghosts list nothing.  The pair rule gives a pair of an
    // own atom and a ghost to the lower rank of the two: the ghosts of
    // higher ranks are clustered apart from the others, which only the
    // images of own atoms search, so that a pair is searched by one process.
    m_nownclusters = 0;
    std::vector<unsigned char> parts;
    if (at.shared && nprim > nown) {
        parts.assign((size_t)nprim, 0);
        for (int k = nown; k < nprim; k++) parts[(size_t)k] = atom[(size_t)k] >= hi ? 1 : 2;
    }
    if (!ClusterSet(pts, 0, nprim, true, m_colwidth, atom.data(), nullptr, parts.empty() ? nullptr : parts.data(), 3))
        return false;
    m_nprimclusters = (int)(m_slotatom.size() / 8);
    if (m_colsets == 1) m_nownclusters = m_nprimclusters;
    for (int k = 0; k < nimg; k++) {
        atom[(size_t)k] = img[k].atom;
        image[(size_t)k] = img[k].image;
    }
    if (!ClusterSet(pts, nprim, nimg, false, m_colwidth, atom.data(), image.data(), nullptr, 1)) return false;
    m_nclusters = (int)(m_slotatom.size() / 8);
    m_nprimhalves = 2 * m_nprimclusters;
    m_atomslot.assign((size_t)at.natoms, -1);
    for (int s = 0; s < 8 * m_nprimclusters; s++)
        if (m_slotatom[(size_t)s] >= 0) m_atomslot[(size_t)m_slotatom[(size_t)s]] = s;
    return true;
}

// Per-slot charges, types and classes; positions and boxes.
void CmdCore_NonBondTerms::FillSlots(const tmdcore_nbatoms_& at)
{
    const size_t ns = m_slotatom.size();
    m_sx.assign(ns, kPadPos);
    m_sy.assign(ns, kPadPos);
    m_sz.assign(ns, kPadPos);
    m_sq.assign(ns, 0.0);
    m_stype.assign(ns, 0);
    m_scls.assign(ns, -1);
    m_sgx.assign(ns, 0.0);
    m_sgy.assign(ns, 0.0);
    m_sgz.assign(ns, 0.0);
    const bool classes = m_nclasses > 0 && (int)m_atomstabt.size() >= at.natoms;
    for (size_t s = 0; s < ns; s++) {
        const int a = m_slotatom[s];
        if (a < 0) continue;
        m_sq[s] = at.charge[a];
        m_stype[s] = m_atomsvdwt[(size_t)a];
        if (classes) m_scls[s] = m_atomstabt[(size_t)a];
    }
    m_clvalid.assign((size_t)m_nclusters, 0);
    m_clfixed.assign((size_t)m_nclusters, 0);
    m_clown.assign((size_t)m_nclusters, 0);
    int lo, hi;
    NbOwnRange(at, &lo, &hi);
    for (size_t s = 0; s < ns; s++) {
        const int a = m_slotatom[s];
        if (a < 0) continue;
        m_clvalid[s / 8] |= 1u << (s % 8);
        if (lo <= a && a < hi) m_clown[s / 8] |= 1u << (s % 8);
        if (at.ifixed && at.ifixed[a] == 1) m_clfixed[s / 8] |= 1u << (s % 8);
    }
    m_hbox.assign((size_t)(2 * m_nclusters * 8), 0.0);
    m_jbox.assign((size_t)(m_nclusters * 8), 0.0);
    RefreshPositions(at);
}

// Positions of every slot from the engine's coordinates, and the boxes of
// the halves and clusters (padding left out).
void CmdCore_NonBondTerms::RefreshPositions(const tmdcore_nbatoms_& at)
{
    const double* T = at.cell ? at.cell->GetImgTransMat() : nullptr;
    const int ns = (int)m_slotatom.size();
    for (int s = 0; s < ns; s++) {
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
    for (int h = 0; h < 2 * m_nclusters; h++) {
        double* b = &m_hbox[(size_t)(8 * h)];
        for (int d = 0; d < 3; d++) {
            b[d] = kPadPos;
            b[4 + d] = -kPadPos;
        }
        for (int s = 4 * h; s < 4 * h + 4; s++) {
            if (m_slotatom[(size_t)s] < 0) continue;
            for (int d = 0; d < 3; d++) {
                b[d] = std::min(b[d], P[d][s]);
                b[4 + d] = std::max(b[4 + d], P[d][s]);
            }
        }
    }
    for (int c = 0; c < m_nclusters; c++) {
        const double *h0 = &m_hbox[(size_t)(16 * c)], *h1 = h0 + 8;
        double* b = &m_jbox[(size_t)(8 * c)];
        for (int d = 0; d < 3; d++) {
            b[d] = std::min(h0[d], h1[d]);
            b[4 + d] = std::max(h0[4 + d], h1[4 + d]);
        }
    }
}

// ---------------------------------------------------------- cluster pairs

namespace {

// squared distance between two boxes (lo x y z, 0, hi x y z, 0)
inline double boxDist2(const double* a, const double* b)
{
    const double gx = std::max(0.0, std::max(b[0] - a[4], a[0] - b[4]));
    const double gy = std::max(0.0, std::max(b[1] - a[5], a[1] - b[5]));
    const double gz = std::max(0.0, std::max(b[2] - a[6], a[2] - b[6]));
    return gx * gx + gy * gy + gz * gz;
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
        n += boxDist2(a, boxes + 8 * (size_t)j) < r2 ? 1 : 0;
    }
    out.resize(n);
}

}  // namespace

// The primary clusters within the list cutoff of box bx (lo x y z, 0, hi
// x y z, 0) into candj (for a primary cluster ci only those at or above
// it, and in a parallel run only own clusters and those of the ghosts of
// higher ranks): column by column, within the reach that the column's
// distance across x and y leaves along z.  The search runs once per
// cluster, with the box of its two halves; each half then keeps the
// clusters near its own box.
void CmdCore_NonBondTerms::CollectCandidates(const double* bx, int ci, bool primary, double rl,
                                             const std::vector<double>& zmax, std::vector<int>& candj) const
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
                j = (int)(std::lower_bound(zmax.begin() + j, zmax.begin() + ce, zlo) - zmax.begin());
            else
                while (j < ce && zmax[(size_t)j] < zlo) j++;
            for (; j < ce && m_jbox[(size_t)(8 * j + 2)] <= zhi; j++) {
                const size_t n = candj.size();
                candj.push_back(j);
                if (!(boxDist2(bx, &m_jbox[(size_t)(8 * j)]) < rl2)) candj.resize(n);
            }
        }
    }
}

// Thread t lists block t of the halves into its own scratch; the blocks are
// joined in thread order, so the lists are those of a single thread.
void CmdCore_NonBondTerms::BuildClusterPairs(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p)
{
    const double rl = p.nblcutoff;
    const int nhalves = 2 * m_nclusters;
    m_istart.assign((size_t)(nhalves + 1), 0);
    m_cpairs.clear();
    m_nnonbondsdata = m_nnonbondsdataimg = 0;
    m_ncomputedslots = 0;
    // z range of every primary cluster, for the search along a column
    std::vector<double> zmax((size_t)m_nprimclusters);
    for (int c = 0; c < m_nprimclusters; c++) zmax[(size_t)c] = m_jbox[(size_t)(8 * c + 6)];
    const int T = CompUtility::m_nthrds;
    if (m_scratch.size() < (size_t)T) m_scratch.resize((size_t)T);
    std::vector<int> hfirst((size_t)T + 1, 0);
    for (int t = 0; t < T; t++) CompUtility::GetIstartIendI(nhalves, &hfirst[(size_t)t], &hfirst[(size_t)t + 1], t);
    CompAllocGuard guard;
    TAVIR_OMP(parallel num_threads(T))
    {
        CompUtility::CheckTeam();
        const int t = CompUtility::GetNodeID();
        guard.Run([&] {
            ListScratch& w = m_scratch[(size_t)t];
            w.entryOf.assign((size_t)m_nclusters, -1);
            ListHalves(hfirst[(size_t)t], hfirst[(size_t)t + 1], at, rl, zmax, w);
        });
    }
    guard.Rethrow();
    size_t np = 0;
    for (int t = 0; t < T; t++) {
        const ListScratch& w = m_scratch[(size_t)t];
        for (int h = hfirst[(size_t)t]; h < hfirst[(size_t)t + 1]; h++) {
            m_istart[(size_t)h] = (int)np;
            np += (size_t)w.npairs[(size_t)(h - hfirst[(size_t)t])];
        }
        m_nnonbondsdata += w.nprim;
        m_nnonbondsdataimg += w.nimg;
        m_ncomputedslots += w.nslots;
    }
    m_istart[(size_t)nhalves] = (int)np;
    m_cpairs.resize(np);
    TAVIR_OMP(parallel for schedule(static, 1) num_threads(T))
    for (int t = 0; t < T; t++) {
        const ListScratch& w = m_scratch[(size_t)t];
        if (!w.pairs.empty())
            std::copy(w.pairs.begin(), w.pairs.end(), m_cpairs.begin() + m_istart[(size_t)hfirst[(size_t)t]]);
    }
}

void CmdCore_NonBondTerms::ListHalves(int hb, int he, const tmdcore_nbatoms_& at, double rl,
                                      const std::vector<double>& zmax, ListScratch& w) const
{
    const double rl2 = rl * rl - MACEPSILONd;
    w.pairs.clear();
    w.npairs.assign((size_t)std::max(0, he - hb), 0);
    w.nprim = w.nimg = w.nslots = 0;
    w.candcluster = -1;
    for (int h = hb; h < he; h++) {
        if (m_slotatom[(size_t)(4 * h)] < 0) continue;  // a half of padding only
        const bool primary = h < m_nprimhalves;
        if (primary && h / 2 >= m_nownclusters) continue;  // ghosts only: see ClusterAtoms
        if (w.candcluster != h / 2) {
            CollectCandidates(&m_jbox[(size_t)(8 * (h / 2))], h / 2, primary, rl, zmax, w.clcand);
            w.candcluster = h / 2;
        }
        const double* hbx = &m_hbox[(size_t)(8 * h)];
        nearBoxes(hbx, w.clcand, m_jbox.data(), rl2, w.candj);
        w.candbits.resize(w.candj.size());
        nbk_rangebits(m_sx.data(), m_sy.data(), m_sz.data(), 4 * h, w.candj.data(), (int)w.candj.size(), rl2,
                      w.candbits.data());
        // fields written in place: a record built aside and copied whole
        // stalls on the store forwarding of its halves
        w.entries.resize(w.candj.size());
        size_t ne = 0;
        for (size_t k = 0; k < w.candj.size(); k++) {
            const uint32_t mask = CandidateMask(h, w.candj[k]);
            if (!(mask & w.candbits[k])) continue;
            HalfEntry& e = w.entries[ne++];
            e.j = w.candj[k];
            e.mask = mask;
            e.inrange = w.candbits[k];
        }
        w.entries.resize(ne);
        if (primary) ApplyExclusions(h, at, w);
        // keep the cluster pairs with a pair within the list cutoff
        std::sort(w.entries.begin(), w.entries.end(), [](const HalfEntry& a, const HalfEntry& b) { return a.j < b.j; });
        const size_t np0 = w.pairs.size();
        size_t np = np0;
        w.pairs.resize(np + w.entries.size());
        for (const HalfEntry& e : w.entries) {
            const int inside = popcount32(e.mask & e.inrange);
            if (inside == 0) continue;
            (primary ? w.nprim : w.nimg) += inside;
            w.nslots += popcount32(e.mask);
            tmdcore_clpair_& cp = w.pairs[np++];
            cp.j = e.j;
            cp.mask = e.mask;
        }
        w.npairs[(size_t)(h - hb)] = (int)(np - np0);
        w.pairs.resize(np);
    }
}

// The mask of the pairs of half h and cluster j to evaluate, before the
// exclusions: padding, the lower triangle of a primary cluster with itself
// and pairs of two fixed atoms are left out.
uint32_t CmdCore_NonBondTerms::CandidateMask(int h, int j) const
{
    const int ci = h / 2, hh = h & 1;
    const uint32_t rows = (m_clvalid[(size_t)ci] >> (4 * hh)) & 0xFu, lanes = m_clvalid[(size_t)j];
    uint32_t mask = rowBytes(rows) * lanes;
    if (h < m_nprimhalves && j == ci) {
        // slot 4 hh + r meets only the later slots of its own cluster
        for (int r = 0; r < 4; r++) {
            const uint32_t later = (0xFFu << (4 * hh + r + 1)) & 0xFFu;
            mask &= ~((~later & 0xFFu) << (8 * r));
        }
    }
    const uint32_t fi = (m_clfixed[(size_t)ci] >> (4 * hh)) & 0xFu, fj = m_clfixed[(size_t)j];
    if (fi && fj) mask &= ~(rowBytes(fi) * fj);
    return mask;
}

// Clears the bits of excluded pairs among the candidates of primary half h.
void CmdCore_NonBondTerms::ApplyExclusions(int h, const tmdcore_nbatoms_& at, ListScratch& w) const
{
    if (m_exclfull.empty()) return;
    for (size_t k = 0; k < w.entries.size(); k++) w.entryOf[(size_t)w.entries[k].j] = (int)k;
    for (int r = 0; r < 4; r++) {
        const int a = m_slotatom[(size_t)(4 * h + r)];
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
            const int e = w.entryOf[(size_t)(sb / 8)];
            if (e >= 0) w.entries[(size_t)e].mask &= ~(1u << (8 * r + sb % 8));
        }
    }
    for (const HalfEntry& e : w.entries) w.entryOf[(size_t)e.j] = -1;
}

bool CmdCore_NonBondTerms::BuildNonbondTable2(const tmdcore_nbatoms_& at, const tmdcore_nbpara_& p)
{
    m_cpairs.clear();
    m_istart.clear();
    m_nnonbondsdata = m_nnonbondsdataimg = 0;
    m_nprimclusters = m_nclusters = m_nprimhalves = 0;
    if (at.natoms < 1) return true;
    if (!ClusterAtoms(at)) return false;
    FillSlots(at);
    BuildClusterPairs(at, p);
    m_listcut2 = m_lastlistcut2 = p.nblcutoff * p.nblcutoff - MACEPSILONd;
    if (m_breportloadingbalance && kThreadedBuild) {
        ReportThreadLoad();
        m_breportloadingbalance = false;
    }
    if (m_breportloadingbalance && CmpiUtility::IsParallel()) {
        const int np = CmpiUtility::GetNumNodes();
        long mine[2] = {m_nnonbondsdata + m_nnonbondsdataimg, m_ncomputedslots};
        std::vector<long> all(2 * (size_t)np, 0);
        CmpiUtility::MpiGather(mine, 2, all.data(), 0);
        m_nnb_allnodes.assign((size_t)np, 0);
        std::vector<long> lanes((size_t)np, 0);
        for (int k = 0; k < np; k++) {
            m_nnb_allnodes[(size_t)k] = all[2 * (size_t)k];
            lanes[(size_t)k] = all[2 * (size_t)k + 1];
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
            double lmean = 0.0;
            for (long v : lanes) lmean += (double)v / np;
            const auto ml = std::minmax_element(lanes.begin(), lanes.end());
            CsysUtility::logpf("<< nonbonds per node: mean %.0f, from %.2f%% to %.2f%%; kernel lanes per node: mean "
                               "%.0f, from %.2f%% to %.2f%%\n",
                               mean, off(*mm.first), off(*mm.second), lmean,
                               lmean > 0.0 ? (*ml.first - lmean) * 100.0 / lmean : 0.0,
                               lmean > 0.0 ? (*ml.second - lmean) * 100.0 / lmean : 0.0);
        }
        m_breportloadingbalance = false;
    }
    return true;
}

// The pairs each thread listed (primary, image, both) and how far the
// busiest lies above the mean, after the list build.
void CmdCore_NonBondTerms::ReportThreadLoad() const
{
    const int T = CompUtility::m_nthrds;
    double S = 0.0;
    for (int t = 0; t < T && t < (int)m_scratch.size(); t++) S += (double)(m_scratch[(size_t)t].nprim + m_scratch[(size_t)t].nimg);
    const double mean = std::max(1.0, S / T);
    double imbalance = 0.0;
    for (int t = 0; t < T && t < (int)m_scratch.size(); t++) {
        const ListScratch& w = m_scratch[(size_t)t];
        const double pct = ((double)(w.nprim + w.nimg) - mean) * 100.0 / mean;
        imbalance = std::max(imbalance, pct);
        CsysUtility::logpf("Thread %3d take nb_pairs %12ld nbimg_pairs %12ld total %12ld nonbonded pairs %5.1f%%\n", t,
                           w.nprim, w.nimg, w.nprim + w.nimg, pct);
    }
    CsysUtility::logpf("<< Loading imbalance %.1f%%\n", imbalance);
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
                    if (!(cp.mask >> (8 * r + l) & 1u)) continue;
                    const int si = 4 * h + r, sj = 8 * cp.j + l;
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
