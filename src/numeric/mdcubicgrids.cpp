// Uniform cell lists: binning by a two-pass counting sort over one shared
// index list, the group-preserving and parallel forms, the spatial order,
// the division of atoms among processes, the search build of the
// molecular system's neighbourhood searches and the point build of the
// scans by distance.
#include "numeric/mdcubicgrids.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "base/mdsysutility.h"
#include "numeric/mdcrystalunit.h"

namespace {

const double kMaxVolume = 1e9;            // A^3: a larger box is not a system
const double kMaxCells = 268435456.0;     // 2^28 cells of 16 bytes: 4 GB
const double kBoundEps = 1e-10;           // origin below the smallest coordinate, Angstrom

bool finite3(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Grows v to at least n elements (to n*grow when it has to grow), with the
// memory log of large allocations; an allocation that fails ends the program.
template <class T>
void growVector(std::vector<T>& v, int64_t n, double grow, const char* type, const char* member)
{
    if ((int64_t)v.size() >= n) return;
    const int64_t want = std::max<int64_t>(n, (int64_t)((double)n * grow));
    const double bytes = (double)want * (double)sizeof(T);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::logpf(v.empty() ? ">> allocting %g M (%d %s) for %s in %s\n"
                                     : ">> resizing to %g M (%d %s) for %s in %s\n",
                           bytes / 1048576.0, (int)want, type, member, "CmdCore_CubicGrids");
    const double old = (double)v.size() * (double)sizeof(T);
    try {
        std::vector<T>().swap(v);  // old contents are not kept
        v.resize((size_t)want);
    } catch (const std::bad_alloc&) {
        CsysUtility::_runOutOfMemory(member);
    }
    CsysUtility::m_memused += bytes - old;
}

}  // namespace

CmdCore_CubicGrids::CmdCore_CubicGrids()
    : m_ngrids_data(0), m_ngrids(0), m_nx(0), m_ny(0), m_nz(0), m_xmin(0.0), m_ymin(0.0), m_zmin(0.0),
      m_dx(1.0), m_dy(1.0), m_dz(1.0), m_bneedrebuild(true), m_nsearch(0)
{
}

CmdCore_CubicGrids::~CmdCore_CubicGrids() {}

void CmdCore_CubicGrids::SetGridWidth(double wx, double wy, double wz)
{
    m_dx = wx;
    m_dy = wy;
    m_dz = wz;
}

void CmdCore_CubicGrids::GetOrigin(double* x, double* y, double* z) const
{
    *x = m_xmin;
    *y = m_ymin;
    *z = m_zmin;
}

void CmdCore_CubicGrids::GetDimensions(int* nx, int* ny, int* nz) const
{
    *nx = m_nx;
    *ny = m_ny;
    *nz = m_nz;
}

void CmdCore_CubicGrids::GetIGrid(const double* p, int* ix, int* iy, int* iz) const
{
    const double o[3] = {m_xmin, m_ymin, m_zmin}, w[3] = {m_dx, m_dy, m_dz};
    int* out[3] = {ix, iy, iz};
    for (int a = 0; a < 3; a++) {
        double f = std::floor((p[a] - o[a]) * (1.0 / w[a]));
        // far or undefined points stay far outside the grid, without overflow
        if (!(f > -1e9)) f = -1e9;
        if (f > 1e9) f = 1e9;
        *out[a] = (int)f;
    }
}

// ------------------------------------------------------------- binning

void CmdCore_CubicGrids::ReportInvalidSize(const Bounds& b) const
{
    const double o[3] = {b.lo[0] - kBoundEps, b.lo[1] - kBoundEps, b.lo[2] - kBoundEps};
    CsysUtility::logpfs("Error: invalid system size\n");
    CsysUtility::logpfs("    xlen=%g, ylen=%g, zlen=%g\n", b.hi[0] - o[0], b.hi[1] - o[1], b.hi[2] - o[2]);
    CsysUtility::logpfs("    xmin=%g, ymin=%g, zmin=%g\n", o[0], o[1], o[2]);
    CsysUtility::logpfs("    xmax=%g, ymax=%g, zmax=%g\n", b.hi[0], b.hi[1], b.hi[2]);
}

bool CmdCore_CubicGrids::SetupCells(const Bounds& b, int nentries)
{
    const double o[3] = {b.lo[0] - kBoundEps, b.lo[1] - kBoundEps, b.lo[2] - kBoundEps};
    const double ext[3] = {b.hi[0] - o[0], b.hi[1] - o[1], b.hi[2] - o[2]};
    const double volume = ext[0] * ext[1] * ext[2];
    if (!(volume >= 0.0) || volume > kMaxVolume) {
        ReportInvalidSize(b);
        return false;
    }
    const double w[3] = {m_dx, m_dy, m_dz};
    double n[3], cells = 1.0;
    for (int a = 0; a < 3; a++) {
        n[a] = std::floor(ext[a] * (1.0 / w[a]) + 1.0);
        cells *= n[a];
    }
    // the product in floating point: the cell count of a fine grid over a
    // large box does not fit an int
    if (!(cells >= 1.0) || cells > kMaxCells) {
        ReportInvalidSize(b);
        CsysUtility::logpfs("    %g cells of %g x %g x %g A are more than a grid can hold\n", cells, w[0], w[1], w[2]);
        return false;
    }
    InstallShape(o, n, nentries);
    m_nsearch = 0;
    return true;
}

// origin and cell counts of a checked shape; the cell and entry arrays
// grow to hold them
void CmdCore_CubicGrids::InstallShape(const double* origin, const double* n, int nentries)
{
    m_xmin = origin[0];
    m_ymin = origin[1];
    m_zmin = origin[2];
    m_nx = (int)n[0];
    m_ny = (int)n[1];
    m_nz = (int)n[2];
    const int64_t ncells = (int64_t)m_nx * m_ny * m_nz;
    if (m_ngrids < ncells) {
        growVector(m_grids, ncells, 1.2, "tmdcore_grid", "m_grids");
        m_ngrids = (int)m_grids.size();
    }
    if (m_ngrids_data < nentries) {
        // a grid that must grow again (more points than ever) keeps a fifth in reserve
        growVector(m_grids_data, nentries, m_ngrids_data > 0 ? 1.2 : 1.0, "int", "m_grids_data");
        m_ngrids_data = (int)m_grids_data.size();
    }
}

int CmdCore_CubicGrids::CellOf(const double* p) const
{
    // truncation equals floor inside the grid; the clamp only guards rounding
    int ix = (int)((p[0] - m_xmin) * (1.0 / m_dx));
    int iy = (int)((p[1] - m_ymin) * (1.0 / m_dy));
    int iz = (int)((p[2] - m_zmin) * (1.0 / m_dz));
    ix = std::min(std::max(ix, 0), m_nx - 1);
    iy = std::min(std::max(iy, 0), m_ny - 1);
    iz = std::min(std::max(iz, 0), m_nz - 1);
    return (ix * m_ny + iy) * m_nz + iz;
}

// Places n items (item k: cell cellOf[k], entry entryOf[k] or k when null)
// cell by cell, keeping the item order within each cell.
void CmdCore_CubicGrids::CountingSort(int n, const int* cellOf, const int* entryOf)
{
    const int ncells = m_nx * m_ny * m_nz;
    for (int c = 0; c < ncells; c++) m_grids[(size_t)c].count = 0;
    for (int k = 0; k < n; k++) m_grids[(size_t)cellOf[k]].count++;
    int* next = m_grids_data.data();
    for (int c = 0; c < ncells; c++) {
        m_grids[(size_t)c].atoms = next;
        next += m_grids[(size_t)c].count;
        m_grids[(size_t)c].count = 0;
    }
    for (int k = 0; k < n; k++) {
        tmdcore_grid& g = m_grids[(size_t)cellOf[k]];
        g.atoms[g.count++] = entryOf ? entryOf[k] : k;
    }
}

template <class P> bool CmdCore_CubicGrids::BinPoints(int n, P point)
{
    Bounds b;
    for (int a = 0; a < 3; a++) {
        b.lo[a] = std::numeric_limits<double>::infinity();
        b.hi[a] = -std::numeric_limits<double>::infinity();
    }
    double p[3];
    for (int k = 0; k < n; k++) {
        point(k, p);
        for (int a = 0; a < 3; a++) {
            // a coordinate that is not a number poisons the bounds, so that
            // the size check catches it
            if (std::isnan(p[a])) b.lo[a] = b.hi[a] = p[a];
            if (p[a] < b.lo[a]) b.lo[a] = p[a];
            if (p[a] > b.hi[a]) b.hi[a] = p[a];
        }
    }
    if (!SetupCells(b, n)) return false;
    if ((int)m_work.size() < n) m_work.resize((size_t)n);
    for (int k = 0; k < n; k++) {
        point(k, p);
        m_work[(size_t)k] = CellOf(p);
    }
    CountingSort(n, m_work.data(), nullptr);
    m_bneedrebuild = false;
    return true;
}

bool CmdCore_CubicGrids::BuildGrids(int n, const double* x, bool force)
{
    if (n < 1 || !(force || m_bneedrebuild)) return true;
    return BinPoints(n, [x](int k, double* p) {
        p[0] = x[3 * k];
        p[1] = x[3 * k + 1];
        p[2] = x[3 * k + 2];
    });
}

namespace {

// f(t) for t in [0, ntasks) through the runner (in order when there is none)
template <class F> void runTasks(tmdtaskrunner_ run, int ntasks, F& f)
{
    if (!run || ntasks < 2) {
        for (int t = 0; t < ntasks; t++) f(t);
        return;
    }
    run(ntasks, [](void* c, int t) { (*static_cast<F*>(c))(t); }, &f);
}

// block t of ntasks over [0, n)
inline void taskBlock(int n, int ntasks, int t, int* first, int* end)
{
    *first = (int)((int64_t)n * t / ntasks);
    *end = (int)((int64_t)n * (t + 1) / ntasks);
}

}  // namespace

bool CmdCore_CubicGrids::BuildGrids(int n, const double* x, bool force, int ntasks, tmdtaskrunner_ run)
{
    if (n < 1 || !(force || m_bneedrebuild)) return true;
    // a small set is binned faster by one thread
    if (ntasks < 2 || !run || n < 1024) return BuildGrids(n, x, force);
    // the bounds of each block; a coordinate that is not a number poisons
    // its axis, as in the one-thread build
    if ((int)m_blockbounds.size() < 6 * ntasks) m_blockbounds.resize((size_t)(6 * ntasks));
    double* bb = m_blockbounds.data();
    auto bounds = [&](int t) {
        int first, end;
        taskBlock(n, ntasks, t, &first, &end);
        double* lo = bb + 6 * t;
        double* hi = lo + 3;
        for (int a = 0; a < 3; a++) {
            lo[a] = std::numeric_limits<double>::infinity();
            hi[a] = -std::numeric_limits<double>::infinity();
        }
        for (int k = first; k < end; k++)
            for (int a = 0; a < 3; a++) {
                const double v = x[3 * (size_t)k + a];
                if (std::isnan(v)) lo[a] = hi[a] = v;
                if (v < lo[a]) lo[a] = v;
                if (v > hi[a]) hi[a] = v;
            }
    };
    runTasks(run, ntasks, bounds);
    Bounds b;
    for (int a = 0; a < 3; a++) {
        b.lo[a] = std::numeric_limits<double>::infinity();
        b.hi[a] = -std::numeric_limits<double>::infinity();
    }
    for (int t = 0; t < ntasks; t++)
        for (int a = 0; a < 3; a++) {
            const double lo = bb[6 * t + a], hi = bb[6 * t + 3 + a];
            if (std::isnan(lo) || std::isnan(b.lo[a])) {
                b.lo[a] = b.hi[a] = std::isnan(lo) ? lo : b.lo[a];
                continue;
            }
            b.lo[a] = std::min(b.lo[a], lo);
            b.hi[a] = std::max(b.hi[a], hi);
        }
    if (!SetupCells(b, n)) return false;
    if ((int)m_work.size() < n) m_work.resize((size_t)n + n / 5);
    // each block's cells, counted per cell as they are found
    const int ncells = m_nx * m_ny * m_nz;
    const size_t need = (size_t)ncells * (size_t)ntasks;
    if (m_blockcount.size() < need) m_blockcount.resize(need + need / 5);
    int* cnt = m_blockcount.data();
    auto cells = [&](int t) {
        int first, end;
        taskBlock(n, ntasks, t, &first, &end);
        int* row = cnt + (size_t)t * ncells;
        std::fill(row, row + ncells, 0);
        for (int k = first; k < end; k++) {
            const int c = CellOf(x + 3 * (size_t)k);
            m_work[(size_t)k] = c;
            row[c]++;
        }
    };
    runTasks(run, ntasks, cells);
    CountingSortTasks(n, ntasks, run);
    m_bneedrebuild = false;
    return true;
}

// CountingSort of the items 0..n-1 (cells in m_work) by ntasks blocks of
// items, each block's items counted per cell in its row of m_blockcount:
// the cells take their entries block after block, and each block places
// its own items.
void CmdCore_CubicGrids::CountingSortTasks(int n, int ntasks, tmdtaskrunner_ run)
{
    const int ncells = m_nx * m_ny * m_nz;
    int* cnt = m_blockcount.data();
    int next = 0;
    for (int c = 0; c < ncells; c++) {
        m_grids[(size_t)c].atoms = m_grids_data.data() + next;
        const int start = next;
        for (int t = 0; t < ntasks; t++) {
            int& v = cnt[(size_t)t * ncells + c];
            const int k = v;
            v = next;
            next += k;
        }
        m_grids[(size_t)c].count = next - start;
    }
    auto place = [&](int t) {
        int first, end;
        taskBlock(n, ntasks, t, &first, &end);
        int* row = cnt + (size_t)t * ncells;
        int* data = m_grids_data.data();
        for (int k = first; k < end; k++) data[row[m_work[(size_t)k]]++] = k;
    };
    runTasks(run, ntasks, place);
}

bool CmdCore_CubicGrids::BuildGrids(int n, const double* xs, const double* ys, const double* zs)
{
    if (n < 1 || !m_bneedrebuild) return true;
    return BinPoints(n, [xs, ys, zs](int k, double* p) {
        p[0] = xs[k];
        p[1] = ys[k];
        p[2] = zs[k];
    });
}

bool CmdCore_CubicGrids::BuildGrids(int n, const tmdcore_imgatom_* list, const CmdCrystalUnit* cell,
                                    const double* x, bool force)
{
    if (n < 1 || !(force || m_bneedrebuild)) return true;
    const double* T = cell->GetImgTransMat();
    return BinPoints(n, [list, T, x](int k, double* p) {
        const int a = list[k].atom, t = list[k].image;
        for (int d = 0; d < 3; d++) p[d] = x[3 * a + d] + T[3 * t + d];
    });
}

bool CmdCore_CubicGrids::BuildGrids(const std::vector<int>* list, const double* x, bool force)
{
    if (!list || list->empty() || !(force || m_bneedrebuild)) return true;
    const int* l = list->data();
    return BinPoints((int)list->size(), [l, x](int k, double* p) {
        for (int d = 0; d < 3; d++) p[d] = x[3 * l[k] + d];
    });
}

// ---------------------------------------------------------- group form

bool CmdCore_CubicGrids::BuildGridsg(int n, const double* x, const tmdcore_atomgroup_* groups, int ngroups,
                                     const int* map, int* flags, bool force, int ntasks, tmdtaskrunner_ run)
{
    if (n < 1 || !(force || m_bneedrebuild)) return true;
    auto clear = [&](int t) {
        int first, end;
        taskBlock(n, ntasks, t, &first, &end);
        std::fill(flags + first, flags + end, 0);
    };
    runTasks(run, std::max(ntasks, 1), clear);
    auto member = [&](int g, int m) { return map ? map[groups[g].atoms[m]] : groups[g].atoms[m]; };
    int nitems = 0;
    for (int g = 0; g < ngroups; g++)
        for (int m = 0; m < groups[g].count; m++) {
            const int k = member(g, m);
            if (k >= 0 && k < n) {
                flags[k] = 1;
                nitems++;
            }
        }
    for (int k = 0; k < n; k++) nitems += flags[k] != 1;
    // bounds, size check and cell counts over all points
    Bounds b;
    for (int a = 0; a < 3; a++) {
        b.lo[a] = std::numeric_limits<double>::infinity();
        b.hi[a] = -std::numeric_limits<double>::infinity();
    }
    for (int k = 0; k < n; k++)
        for (int a = 0; a < 3; a++) {
            const double v = x[3 * k + a];
            if (std::isnan(v)) b.lo[a] = b.hi[a] = v;
            if (v < b.lo[a]) b.lo[a] = v;
            if (v > b.hi[a]) b.hi[a] = v;
        }
    if (!SetupCells(b, nitems)) return false;
    // items: the single points in ascending order, then each group's members
    // in the group's order, all in the cell of the group's plain mean
    std::vector<int> cellOf((size_t)nitems), entryOf((size_t)nitems);
    int it = 0;
    for (int k = 0; k < n; k++)
        if (flags[k] != 1) {
            cellOf[(size_t)it] = CellOf(x + 3 * k);
            entryOf[(size_t)it++] = k;
        }
    for (int g = 0; g < ngroups; g++) {
        double c[3] = {0.0, 0.0, 0.0};
        int cnt = 0;
        for (int m = 0; m < groups[g].count; m++) {
            const int k = member(g, m);
            if (k < 0 || k >= n) continue;
            for (int a = 0; a < 3; a++) c[a] += x[3 * k + a];
            cnt++;
        }
        if (cnt == 0) continue;
        for (int a = 0; a < 3; a++) c[a] /= cnt;
        const int cell = CellOf(c);
        for (int m = 0; m < groups[g].count; m++) {
            const int k = member(g, m);
            if (k < 0 || k >= n) continue;
            cellOf[(size_t)it] = cell;
            entryOf[(size_t)it++] = k;
        }
    }
    CountingSort(it, cellOf.data(), entryOf.data());
    m_bneedrebuild = false;
    return true;
}

bool CmdCore_CubicGrids::Sort(const double* x, int n, int* order, const tmdcore_atomgroup_* groups, int ngroups,
                              const int* map, int* flags, int ntasks, tmdtaskrunner_ run)
{
    if (n < 1) return true;
    if (!BuildGridsg(n, x, groups, ngroups, map, flags, true, ntasks, run)) return false;
    // the cells' entries follow one another in cell order
    const tmdcore_grid* g = m_grids.data();
    const int ncells = m_nx * m_ny * m_nz;
    int k = 0;
    for (int c = 0; c < ncells; c++)
        for (int e = 0; e < g[c].count && k < n; e++) order[k++] = g[c].atoms[e];
    return true;
}

bool CmdCore_CubicGrids::MakeDividing(const double* x, int n, const CmdCrystalUnit*, const tmdcore_atomgroup_*, int,
                                      int* nodeOf, const int* ends, int nnodes)
{
    if (n < 1 || nnodes < 1) return true;
    if (!BuildGrids(n, x, true)) return false;
    CsysUtility::logpf("...topology griding nx,ny,nz= %d %d %d\n", m_nx, m_ny, m_nz);
    int c = 0, k = 0;
    for (int ix = 0; ix < m_nx; ix++)
        for (int iy = 0; iy < m_ny; iy++)
            for (int iz = 0; iz < m_nz; iz++) {
                const tmdcore_grid& g = m_grids[(size_t)((ix * m_ny + iy) * m_nz + iz)];
                for (int e = 0; e < g.count; e++) {
                    // a process whose share is used up, or empty, takes no
                    // further atom: the walk moves on to the next process
                    // with room (the last one takes any rest)
                    bool moved = false;
                    while (k < nnodes - 1 && c >= ends[k]) {
                        k++;
                        moved = true;
                    }
                    if (moved && CsysUtility::m_mainargv.verbose > 0)
                        CsysUtility::logpf("divvvv atomidx %d  h,k,l= %d %d %d\n", c, ix, iy, iz);
                    nodeOf[g.atoms[e]] = k;
                    c++;
                }
            }
    return true;
}

// --------------------------------------------------------- parallel form

bool CmdCore_CubicGrids::BuildGridsOf(int n, const double* x, const int* recvlist, int nrecv, int start, int end,
                                      const double* bounds, bool force)
{
    if (!(force || m_bneedrebuild)) return true;
    m_bneedrebuild = false;
    const double inf = std::numeric_limits<double>::infinity();
    double mine[6] = {inf, inf, inf, -inf, -inf, -inf};
    auto widen = [&](const double* p) {
        for (int a = 0; a < 3; a++) {
            const double v = p[a];
            if (std::isnan(v)) mine[a] = mine[3 + a] = v;
            mine[a] = std::min(mine[a], v);
            mine[3 + a] = std::max(mine[3 + a], v);
        }
    };
    if (bounds) {
        for (int a = 0; a < 6; a++) mine[a] = bounds[a];
    } else {
        for (int k = start; k < end; k++) widen(x + 3 * k);
        for (int r = 0; r < nrecv; r++) widen(x + 3 * recvlist[r]);
        // nothing to bin: one empty cell at the origin
        if (std::max(0, end - start) + std::max(0, nrecv) == 0)
            for (double& v : mine) v = 0.0;
    }
    if (n < 1) return true;
    Bounds b;
    for (int a = 0; a < 3; a++) {
        b.lo[a] = mine[a];
        b.hi[a] = mine[3 + a];
    }
    if (!SetupCells(b, n)) return false;
    const int nbin = std::max(0, end - start) + std::max(0, nrecv);
    if ((int)m_work.size() < 2 * nbin) m_work.resize((size_t)(2 * nbin));
    int* cellOf = m_work.data();
    int* entryOf = m_work.data() + nbin;
    int it = 0;
    for (int k = start; k < end; k++) {
        cellOf[it] = CellOf(x + 3 * k);
        entryOf[it++] = k;
    }
    for (int r = 0; r < nrecv; r++) {
        cellOf[it] = CellOf(x + 3 * recvlist[r]);
        entryOf[it++] = recvlist[r];
    }
    CountingSort(it, cellOf, entryOf);
    return true;
}

// ------------------------------------------------------------ search build

int CmdCore_CubicGrids::ClampedCell(double v, int axis) const
{
    const double o[3] = {m_xmin, m_ymin, m_zmin}, w[3] = {m_dx, m_dy, m_dz};
    const int n[3] = {m_nx, m_ny, m_nz};
    if (std::isnan(v)) return -1;
    if (n[axis] == 1) return 0;
    const double f = std::floor((v - o[axis]) / w[axis]);
    if (std::isnan(f)) return -1;
    if (f < 0.0) return 0;
    if (f > (double)(n[axis] - 1)) return n[axis] - 1;
    return (int)f;
}

void CmdCore_CubicGrids::BuildSearchGrid(int nlist, const int* list, const double* x, double r)
{
    m_nsearch = 0;
    m_nx = m_ny = m_nz = 0;
    std::vector<int> use;
    use.reserve((size_t)std::max(nlist, 0));
    for (int k = 0; k < nlist; k++)
        if (finite3(x + 3 * list[k])) use.push_back(k);
    if (use.empty() || !(r > 0.0)) return;
    const int m = (int)use.size();
    // The core box: all points, or, when they spread too far for cells of
    // width r, the central 98% on each axis.  Points outside the core go to
    // the boundary cells: clamping moves no two points more than one cell
    // further apart, so the 3x3x3 block of a query still holds every point
    // within r.
    const double cap = std::max(4096.0, 8.0 * m);
    double lo[3], hi[3];
    std::vector<double> v((size_t)m);
    for (int a = 0; a < 3; a++) {
        for (int i = 0; i < m; i++) v[(size_t)i] = x[3 * list[use[(size_t)i]] + a];
        const auto mm = std::minmax_element(v.begin(), v.end());
        lo[a] = *mm.first;
        hi[a] = *mm.second;
    }
    auto countCells = [&](double w, double* n) {
        double cells = 1.0;
        for (int a = 0; a < 3; a++) {
            const double ext = hi[a] - lo[a] + kBoundEps;
            n[a] = std::isfinite(ext / w) ? std::floor(ext / w + 1.0) : 1.0;
            cells *= n[a];
        }
        return cells;
    };
    double n[3];
    if (countCells(r, n) > cap && m > 50) {
        for (int a = 0; a < 3; a++) {
            for (int i = 0; i < m; i++) v[(size_t)i] = x[3 * list[use[(size_t)i]] + a];
            const int ilo = m / 100, ihi = m - 1 - m / 100;
            std::nth_element(v.begin(), v.begin() + ilo, v.end());
            lo[a] = v[(size_t)ilo];
            std::nth_element(v.begin(), v.begin() + ihi, v.end());
            hi[a] = v[(size_t)ihi];
        }
    }
    double w = r;
    for (int tries = 0; countCells(w, n) > cap && tries < 2000; tries++) w *= std::max(1.05, std::cbrt(countCells(w, n) / cap));
    m_dx = m_dy = m_dz = w;
    const double origin[3] = {lo[0] - kBoundEps, lo[1] - kBoundEps, lo[2] - kBoundEps};
    InstallShape(origin, n, m);
    std::vector<int> cellOf((size_t)m);
    for (int i = 0; i < m; i++) {
        const double* p = x + 3 * list[use[(size_t)i]];
        cellOf[(size_t)i] = (ClampedCell(p[0], 0) * m_ny + ClampedCell(p[1], 1)) * m_nz + ClampedCell(p[2], 2);
    }
    CountingSort(m, cellOf.data(), use.data());
    m_nsearch = m;
    m_bneedrebuild = true;  // a search build is no grid for the other forms
}

// ------------------------------------------------------------- point build

void CmdCore_CubicGrids::BuildPointGrid(int n, const double* x, double width)
{
    n = std::max(n, 0);
    if ((int)m_work.size() < n) m_work.resize((size_t)n);
    // the finite points, in ascending order, take the first places of m_work
    int m = 0;
    double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; i++) {
        const double* p = x + 3LL * i;
        if (!finite3(p)) continue;
        for (int a = 0; a < 3; a++) {
            lo[a] = m == 0 ? p[a] : std::min(lo[a], p[a]);
            hi[a] = m == 0 ? p[a] : std::max(hi[a], p[a]);
        }
        m_work[(size_t)m++] = i;
    }
    // no more cells than a few per point (and never fewer than 2^20
    // allowed): a wider cell only means more points per scanned cell
    const double maxcells = std::max(8.0 * m, 1048576.0);
    double w = width > 0.0 && std::isfinite(width) ? width : 1.0;
    double n3[3];
    for (int grow = 0; grow < 4000; grow++) {
        double cells = 1.0;
        for (int a = 0; a < 3; a++) {
            n3[a] = std::floor((hi[a] - lo[a] + kBoundEps) / w) + 1.0;
            cells *= n3[a];
        }
        if (cells <= maxcells) break;
        w *= 1.25;
    }
    m_dx = m_dy = m_dz = w;
    m_xmin = lo[0] - kBoundEps;
    m_ymin = lo[1] - kBoundEps;
    m_zmin = lo[2] - kBoundEps;
    m_nx = (int)n3[0];
    m_ny = (int)n3[1];
    m_nz = (int)n3[2];
    const int64_t ncells = (int64_t)m_nx * m_ny * m_nz;
    if (m_ngrids < ncells) {
        growVector(m_grids, ncells, 1.2, "tmdcore_grid", "m_grids");
        m_ngrids = (int)m_grids.size();
    }
    if (m_ngrids_data < std::max(m, 1)) {
        growVector(m_grids_data, std::max(m, 1), 1.0, "int", "m_grids_data");
        m_ngrids_data = (int)m_grids_data.size();
    }
    std::vector<int> cellOf((size_t)m);
    for (int k = 0; k < m; k++) {
        int c[3];
        GetClampedCell(x + 3LL * m_work[(size_t)k], c);
        cellOf[(size_t)k] = (c[0] * m_ny + c[1]) * m_nz + c[2];
    }
    CountingSort(m, cellOf.data(), m_work.data());
    m_entryxyz.resize(3 * (size_t)m);
    for (int k = 0; k < m; k++) {
        const double* p = x + 3LL * m_grids_data[(size_t)k];
        for (int a = 0; a < 3; a++) m_entryxyz[3 * (size_t)k + a] = p[a];
    }
    m_nsearch = 0;
    m_bneedrebuild = true;  // a point build is no grid for the other forms
}
