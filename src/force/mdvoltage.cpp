// The electrostatic potential of point charges at probe points (see the
// header).
#include "force/mdvoltage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "force/mdpme.h"
#include "force/mdvoltage_kernel.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"
#include "threads/omputility.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kCoulomb;

bool finite(const double* v, long long n, const char* what)
{
    for (long long k = 0; k < n; k++) {
        if (std::isfinite(v[k])) continue;
        CsysUtility::logpfs("** the potential map: %s %lld has a coordinate that is not a finite number\n", what,
                            k / 3 + 1);
        return false;
    }
    return true;
}

// The box [lo, hi] around the n points (with weights w: those of a weight
// other than 0); the point 0 when there is none.
void boundingBox(int n, const double* x, const double* w, double* lo, double* hi)
{
    bool any = false;
    for (int d = 0; d < 3; d++) lo[d] = hi[d] = 0.0;
    for (int i = 0; i < n; i++) {
        if (w && w[i] == 0.0) continue;
        for (int d = 0; d < 3; d++) {
            const double v = x[3LL * i + d];
            lo[d] = any ? std::min(lo[d], v) : v;
            hi[d] = any ? std::max(hi[d], v) : v;
        }
        any = true;
    }
}

double boxDist2(const double* y, const double* lo, const double* hi)
{
    double d2 = 0.0;
    for (int d = 0; d < 3; d++) {
        const double g = y[d] < lo[d] ? lo[d] - y[d] : (y[d] > hi[d] ? y[d] - hi[d] : 0.0);
        d2 += g * g;
    }
    return d2;
}

// The charges and their images that lie within rc of the box [lo, hi]
// (all probes), in a cell grid of `width`: positions and C q per source in
// the grid's entry order, so that the sources of one z row of cells stand
// together.
struct SourceGrid {
    CmdCore_CubicGrids grid;
    std::vector<double> x, y, z, q;
    double o[3] = {0, 0, 0}, w[3] = {1, 1, 1};
    int n[3] = {0, 0, 0};

    void Build(int natoms, const double* xa, const double* qa, const CmdCrystalUnit& cell, double C, const double* lo,
               const double* hi, double rc, double width)
    {
        const int nimg = cell.IsValid() ? cell.GetNumImgTrans() : 0;
        const double* T = cell.GetImgTransMat();
        std::vector<double> xyz, cq;
        for (int i = 0; i < natoms; i++) {
            if (qa[i] == 0.0) continue;  // adds nothing anywhere
            for (int t = -1; t < nimg; t++) {
                double s[3];
                for (int d = 0; d < 3; d++) s[d] = xa[3LL * i + d] + (t < 0 ? 0.0 : T[3 * t + d]);
                if (boxDist2(s, lo, hi) >= rc * rc) continue;
                xyz.insert(xyz.end(), s, s + 3);
                cq.push_back(C * qa[i]);
            }
        }
        const int ns = (int)cq.size();
        grid.BuildPointGrid(ns, xyz.data(), width);
        grid.GetOrigin(o);
        w[0] = grid.GetWidthX();
        w[1] = grid.GetWidthY();
        w[2] = grid.GetWidthZ();
        grid.GetDimensions(n, n + 1, n + 2);
        const double* e = grid.GetEntryXyz();
        const int* id = grid.GetEntries();
        x.resize((size_t)ns);
        y.resize((size_t)ns);
        z.resize((size_t)ns);
        q.resize((size_t)ns);
        for (int k = 0; k < ns; k++) {
            x[(size_t)k] = e[3LL * k];
            y[(size_t)k] = e[3LL * k + 1];
            z[(size_t)k] = e[3LL * k + 2];
            q[(size_t)k] = cq[(size_t)id[k]];
        }
    }
    // the cells [*c0, *c1] of axis a that meet [v0, v1]; false: none
    bool Range(double v0, double v1, int a, int* c0, int* c1) const
    {
        const double f0 = std::floor((v0 - o[a]) / w[a]), f1 = std::floor((v1 - o[a]) / w[a]);
        if (n[a] < 1 || f1 < 0.0 || f0 > n[a] - 1.0) return false;
        *c0 = f0 < 0.0 ? 0 : (int)f0;
        *c1 = f1 > n[a] - 1.0 ? n[a] - 1 : (int)f1;
        return true;
    }
    // the distance from cell c of axis a to [v0, v1]
    double Gap(int c, int a, double v0, double v1) const
    {
        // a hair less than the exact gap, so that rounding of the cell
        // edges never drops a source that the cell's binning took in
        const double c0 = o[a] + c * w[a], c1 = c0 + w[a], slack = 1e-9 * (1.0 + w[a]);
        const double gap = c1 < v0 ? v0 - c1 : (c0 > v1 ? c0 - v1 : 0.0);
        return gap > slack ? gap - slack : 0.0;
    }
};

// The sources of one cluster of probes (box [lo, hi]): those within rc of
// the box, near ones first.  With Ewald sums the list runs in three bands
// of distance from the box centre (every probe nearer than 2/kappa, mixed,
// every probe beyond), so that most steps of the kernel need one branch of
// erfc; the tail is padded to a multiple of 8 with empty far sources.
struct ClusterList {
    std::vector<std::pair<int, int>> rows;  // runs of candidate entries of the source grid
    std::vector<double> bands;              // 3 bands of 4 arrays (x y z q) of cap each
    size_t cap = 0;
    size_t count[3] = {0, 0, 0};
    std::vector<double> x, y, z, q;

    void Gather(const SourceGrid& g, const double* lo, const double* hi, double rc, double split)
    {
        count[0] = count[1] = count[2] = 0;
        if (!Rows(g, lo, hi, rc)) return;
        size_t total = 0;
        for (const auto& r : rows) total += (size_t)(r.second - r.first);
        if (total > cap) {
            cap = total;
            bands.resize(12 * cap);
        }
        double c[3], h2 = 0.0;
        for (int d = 0; d < 3; d++) {
            c[d] = 0.5 * (lo[d] + hi[d]);
            h2 += 0.25 * (hi[d] - lo[d]) * (hi[d] - lo[d]);
        }
        const double h = std::sqrt(h2), rc2 = rc * rc;
        const double in2 = split > h ? (split - h) * (split - h) : -1.0, out2 = (split + h) * (split + h);
        // branch-free: every candidate is written at its band's end, and
        // the end moves on only for a source within reach
        for (const auto& r : rows)
            for (int e = r.first; e < r.second; e++) {
                const double s[3] = {g.x[(size_t)e], g.y[(size_t)e], g.z[(size_t)e]};
                double dbox = 0.0, d2 = 0.0;
                for (int d = 0; d < 3; d++) {
                    const double gap = std::max(std::max(lo[d] - s[d], s[d] - hi[d]), 0.0);
                    dbox += gap * gap;
                    d2 += (s[d] - c[d]) * (s[d] - c[d]);
                }
                const int b = (d2 >= in2) + (d2 >= out2);
                double* at = bands.data() + 4 * (size_t)b * cap + count[b];
                at[0] = s[0];
                at[cap] = s[1];
                at[2 * cap] = s[2];
                at[3 * cap] = g.q[(size_t)e];
                count[b] += dbox < rc2;
            }
    }
    // the runs of source entries that may lie within rc of [lo, hi]: per
    // column of cells, the z cells that the sphere's slice reaches
    bool Rows(const SourceGrid& g, const double* lo, const double* hi, double rc)
    {
        rows.clear();
        if (g.q.empty()) return false;  // no charge near any probe
        int x0, x1, y0, y1, z0, z1;
        if (!g.Range(lo[0] - rc, hi[0] + rc, 0, &x0, &x1) || !g.Range(lo[1] - rc, hi[1] + rc, 1, &y0, &y1))
            return false;
        for (int ix = x0; ix <= x1; ix++) {
            const double gx = g.Gap(ix, 0, lo[0], hi[0]);
            for (int iy = y0; iy <= y1; iy++) {
                const double gy = g.Gap(iy, 1, lo[1], hi[1]), rest = rc * rc - gx * gx - gy * gy;
                if (rest <= 0.0 || !g.Range(lo[2] - std::sqrt(rest), hi[2] + std::sqrt(rest), 2, &z0, &z1)) continue;
                const int e0 = g.grid.GetCellBegin(g.grid.GetCellIndex(ix, iy, z0));
                const int e1 = g.grid.GetCellEnd(g.grid.GetCellIndex(ix, iy, z1));
                if (e1 > e0) rows.push_back({e0, e1});
            }
        }
        return !rows.empty();
    }
    // the bands joined and padded; the source count
    int Join()
    {
        const size_t n = count[0] + count[1] + count[2], padded = (n + 7) / 8 * 8;
        std::vector<double>* out[4] = {&x, &y, &z, &q};
        for (int d = 0; d < 4; d++) {
            if (out[d]->size() < padded) out[d]->resize(padded);
            double* o = out[d]->data();
            for (int b = 0; b < 3; b++) {
                const double* from = bands.data() + (4 * (size_t)b + d) * cap;
                o = std::copy(from, from + count[b], o);
            }
            std::fill(o, out[d]->data() + padded, d < 3 ? 1e100 : 0.0);
        }
        return (int)padded;
    }
};

// The probes in cells of `width`, each non-empty cell one cluster; then
// every cluster's sources and the kernel, clusters spread over the thread
// team.  Every probe's value depends only on its cluster's list, so the
// result is the same for any team size.
void realSpace(const SourceGrid& src, int n, const double* p, double width, const tvoltage_settings_& s, double* pot,
               double* grad)
{
    CmdCore_CubicGrids pg;
    pg.BuildPointGrid(n, p, width);
    std::vector<int> first;
    for (int64_t c = 0; c < pg.GetCellCount(); c++)
        if (pg.GetCellEnd(c) > pg.GetCellBegin(c)) first.push_back(pg.GetCellBegin(c));
    const int ncl = (int)first.size();
    first.push_back(n);
    const double* pxyz = pg.GetEntryXyz();
    const int* ids = pg.GetEntries();
    const double split = s.ewald && s.kapa > 0.0 ? 2.0 / s.kapa : 0.0;
    // the clusters are handed out four at a time to whichever thread asks
    std::atomic<int> next{0};
    TeamRun([&](int) {
        ClusterList list;
        for (int k0; (k0 = next.fetch_add(4, std::memory_order_relaxed)) < ncl;)
        for (int k = k0; k < std::min(k0 + 4, ncl); k++) {
            const int b = first[(size_t)k], e = first[(size_t)k + 1];
            double lo[3], hi[3];
            for (int d = 0; d < 3; d++) lo[d] = hi[d] = pxyz[3LL * b + d];
            for (int i = b + 1; i < e; i++)
                for (int d = 0; d < 3; d++) {
                    lo[d] = std::min(lo[d], pxyz[3LL * i + d]);
                    hi[d] = std::max(hi[d], pxyz[3LL * i + d]);
                }
            list.Gather(src, lo, hi, s.cutoff, split);
            tprobekview_ v;
            v.nsrc = list.Join();
            v.sx = list.x.data();
            v.sy = list.y.data();
            v.sz = list.z.data();
            v.sq = list.q.data();
            v.nprobe = e - b;
            v.pxyz = pxyz + 3LL * b;
            v.ids = ids + b;
            v.pot = pot;
            v.grad = grad;
            v.rc2 = s.cutoff * s.cutoff;
            v.ewald = s.ewald ? 1 : 0;
            v.kappa = s.kapa;
            probekernel(&v);
        }
    });
}

}  // namespace

bool CalcVoltageAtPoints(int natoms, const double* x, const double* q, const CmdCrystalUnit& cell,
                         const tvoltage_settings_& s, CmdCore_PME* pme, int n, const double* points, double* pot,
                         double* grad)
{
    for (int k = 0; k < n; k++) pot[k] = 0.0;
    if (grad)
        for (long long k = 0; k < 3LL * n; k++) grad[k] = 0.0;
    if (n < 1) return true;
    if (!(s.cutoff > 0.0) || !(s.eps > 0.0)) {
        CsysUtility::logpfs("** the potential map needs a cutoff and a dielectric above 0 (%g, %g)\n", s.cutoff, s.eps);
        return false;
    }
    if (!finite(x, 3LL * natoms, "atom") || !finite(points, 3LL * n, "point")) return false;
    // The images of the charges reach the cells next to them only: each
    // probe is taken at its copy in the cell centred on the charges, where
    // the potential is the same.
    std::vector<double> wrapped;
    const double* p = points;
    if (cell.IsValid()) {
        CmdCrystalUnit around(cell);
        double lo[3], hi[3];
        boundingBox(natoms, x, q, lo, hi);
        around.SetBoxCenter(0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2]));
        wrapped.assign(points, points + 3LL * n);
        for (int k = 0; k < n; k++) {
            CmdXYZCoord w(wrapped.data() + 3LL * k);
            around.Image2Cell(&w);
            w.Copyto(wrapped.data() + 3LL * k);
        }
        p = wrapped.data();
    }
    if (s.ewald && !pme) {
        CsysUtility::logpfs("** the potential map with Ewald electrostatics needs the reciprocal-space set-up\n");
        return false;
    }
    double lo[3], hi[3];
    boundingBox(n, p, nullptr, lo, hi);
    // cells of a quarter of the cutoff: a cluster's list is not much more
    // than the sphere around it, and a 1 A map gives 27 probes a cluster at
    // 12 A, which pays for the gathering of the list
    const double width = s.cutoff / 4.0;
    SourceGrid src;
    src.Build(natoms, x, q, cell, kCoulomb / s.eps, lo, hi, s.cutoff, width);
    realSpace(src, n, p, width, s, pot, grad);
    if (!s.ewald) return true;
    std::vector<double> ones((size_t)n, 1.0), rpot((size_t)n, 0.0), rgrad(grad ? 3 * (size_t)n : 0, 0.0),
        scratch(3 * (size_t)(natoms > 0 ? natoms : 0), 0.0);
    tpme_probes_ probes;
    probes.n = n;
    probes.xyz = p;
    probes.q = ones.data();
    probes.pot = rpot.data();
    probes.grad = grad ? rgrad.data() : nullptr;
    // every process holds every position here; with a divided grid the
    // processes share the work and every one gets the summed values
    if (!pme->do_pme_replicated(x, q, natoms, cell, s.netcharge, s.eps, scratch.data(), nullptr, &probes))
        return false;
    for (int k = 0; k < n; k++) pot[k] += rpot[(size_t)k];
    if (grad)
        for (size_t k = 0; k < 3 * (size_t)n; k++) grad[k] += rgrad[k];
    return true;
}
