// CmdCore_CubicGrids: a uniform cell list.  The axis-aligned box spanned by a
// set of points is cut into cells of given widths (Angstrom), and every cell
// lists the entries of the points that fall into it.  Every neighbour search
// of the program goes through it: the engine's pair-list and dividing grids,
// the image-atom search, the pair-list clusters of the nonbonded terms, and
// the short-lived searches of the molecular system (selections by distance,
// close contacts), and the scans by distance of the trajectory analyses
// (radial distributions, cluster contacts) and of the potential maps.
//
// Cell (ix, iy, iz) is element (ix*ny + iy)*nz + iz: x slowest, z fastest.
// A point p lies in the cell of the truncated offsets (p - origin)/width; the
// origin is the smallest coordinate minus 1e-10 on each axis, so every point
// falls into a cell and points in one plane still give one cell on that axis.
// Within a cell the entries stand in ascending order.  Storage only grows.
//
// What an entry means depends on the build form: a point index, a position
// in an index list, or a position in an image-atom list.
//
// Failure: a build whose box is not a number, negative, larger than 1e9 A^3,
// or would need more cells than fit in memory logs four lines ("Error:
// invalid system size" with extents, origin and largest coordinates) and
// returns false with the previous cells kept.  The caller decides: the
// engine ends the program, commands fail.  The search build (for the
// molecular system's searches) and the point build (for scans by distance)
// never fail: they bin only finite points and widen their cells instead.
#ifndef TAVIR_MDCUBICGRIDS_H
#define TAVIR_MDCUBICGRIDS_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/mdcore_records.h"

class CmdCrystalUnit;

// Runs fn(ctx, t) once for every t in [0, ntasks), possibly side by side,
// and returns when all have finished: the engine passes its thread team's
// task runner, so that code of this level spreads work over the team
// without depending on it.
typedef void (*tmdtaskrunner_)(int ntasks, void (*fn)(void*, int), void* ctx);

// One cell: its entries inside the grid's shared index list.
struct tmdcore_grid {
    int* atoms;  // first entry of the cell in the grid's index list
    int count;   // number of entries
};

class CmdCore_CubicGrids {
public:
    CmdCore_CubicGrids();
    virtual ~CmdCore_CubicGrids();

    // ------------------------------------------------------------ settings
    void SetGridWidth(double wx, double wy, double wz);  // Angstrom; takes effect at the next build
    void MarkNeedRebuild() { m_bneedrebuild = true; }
    bool IsMarkedForRebuild() const { return m_bneedrebuild; }

    // ------------------------------------------------------------- queries
    void GetOrigin(double* x, double* y, double* z) const;
    void GetOrigin(double* o) const { GetOrigin(o, o + 1, o + 2); }
    void GetDimensions(int* nx, int* ny, int* nz) const;
    tmdcore_grid* GetGrids() { return m_grids.empty() ? nullptr : m_grids.data(); }
    const tmdcore_grid* GetGrids() const { return m_grids.empty() ? nullptr : m_grids.data(); }
    double GetWidthX() const { return m_dx; }
    double GetWidthY() const { return m_dy; }
    double GetWidthZ() const { return m_dz; }
    int64_t GetCellCount() const { return (int64_t)m_nx * m_ny * m_nz; }
    // floor((p - origin)/width) per axis, not clipped to the grid (far
    // points give indices well outside it, never an overflow)
    void GetIGrid(const double* p, int* ix, int* iy, int* iz) const;

    // -------------------------------------------------------------- builds
    // Each build happens when force is set or the grid is marked, and only
    // for at least one point; it clears the mark.  False: invalid size.
    // n points, x y z each; entries are point indices.
    bool BuildGrids(int n, const double* x, bool force);
    // The same cells and entries (in the same order), computed by ntasks
    // tasks of run: each bins a block of the points, the counts of the
    // blocks are laid out cell by cell in block order.  Storage grows by a
    // fifth when it must and is kept.
    bool BuildGrids(int n, const double* x, bool force, int ntasks, tmdtaskrunner_ run);
    // the same from three coordinate arrays (builds only when marked)
    bool BuildGrids(int n, const double* xs, const double* ys, const double* zs);
    // image positions x[atom] + T[image] of n image atoms; entries are
    // positions in the image list
    bool BuildGrids(int n, const tmdcore_imgatom_* list, const CmdCrystalUnit* cell, const double* x, bool force);
    // the atoms named by the list at x[3*atom]; entries are positions in the list
    bool BuildGrids(const std::vector<int>* list, const double* x, bool force);
    // n points keeping each group whole: a group's members (topology indices,
    // map[a] their point) all go to the cell of the plain mean of their
    // points, after the single points of that cell; flags: n ints of work
    // (the work ints cleared by ntasks tasks of run when one is given)
    bool BuildGridsg(int n, const double* x, const tmdcore_atomgroup_* groups, int ngroups, const int* map,
                     int* flags, bool force, int ntasks = 1, tmdtaskrunner_ run = nullptr);
    // The pair-list grid of a parallel run: the atoms start..end-1 of this
    // process and then the received atoms recvlist[0..nrecv-1] (entries are
    // atom indices) over the bounds given (lowest x y z, highest x y z; all
    // processes may agree on them), or with bounds null over those atoms' own.
    bool BuildGridsOf(int n, const double* x, const int* recvlist, int nrecv, int start, int end,
                      const double* bounds, bool force);

    // Spatial order of the n points, groups kept whole: order[k] is the point
    // that takes place k when the cells are walked x slowest, z fastest.
    bool Sort(const double* x, int n, int* order, const tmdcore_atomgroup_* groups, int ngroups, const int* map,
              int* flags, int ntasks = 1, tmdtaskrunner_ run = nullptr);
    // Gives each of n atoms a process by walking the cells: process k takes
    // the atoms visited while the running count is below ends[k] (cumulative,
    // one per process); a process whose share is empty gets no atom.
    bool MakeDividing(const double* x, int n, const CmdCrystalUnit* cell, const tmdcore_atomgroup_* groups,
                      int ngroups, int* nodeOf, const int* ends, int nnodes);

    // ----------------------------------------------------- search build
    // For neighbourhood searches of radius r: bins the finite points among
    // x[3*list[k]] (entries are positions k in the list) in cells at least r
    // wide on every axis.  When the points spread so far that such cells
    // would be too many, the widths grow and far points are binned into the
    // boundary cells, which keeps every answer: all points within r of a
    // query lie in the 3x3x3 block around its (clamped) cell.
    void BuildSearchGrid(int nlist, const int* list, const double* x, double r);
    // calls visit(entry) for the entries in the 3x3x3 cells around q until
    // visit returns true; true when it did
    template <class F> bool VisitNear(const double* q, F visit) const
    {
        if (m_nsearch <= 0) return false;
        int lo[3], hi[3];
        const int n[3] = {m_nx, m_ny, m_nz};
        for (int a = 0; a < 3; a++) {
            const int c = ClampedCell(q[a], a);
            if (c < 0) return false;  // not a number
            lo[a] = c > 0 ? c - 1 : 0;
            hi[a] = c < n[a] - 1 ? c + 1 : n[a] - 1;
        }
        for (int ix = lo[0]; ix <= hi[0]; ix++)
            for (int iy = lo[1]; iy <= hi[1]; iy++)
                for (int iz = lo[2]; iz <= hi[2]; iz++) {
                    const tmdcore_grid& g = m_grids[(size_t)((ix * m_ny + iy) * m_nz + iz)];
                    for (int e = 0; e < g.count; e++)
                        if (visit(g.atoms[e])) return true;
                }
        return false;
    }

    // ------------------------------------------------------ point build
    // For scans over the cells within a distance (distributions, contact
    // lists, potential maps): bins the finite points among x[0 .. 3n) in
    // cells `width` wide on every axis (Angstrom); entries are point indices,
    // and the positions are copied in entry order (GetEntryXyz), so that the
    // cells of one z row form one contiguous run of entries and positions.
    // A point that is not finite is left out.  Never fails: when the cells
    // would be more than a few per point (points spread over a very large
    // box) they are widened, and a scan takes its reach from the width in
    // use (GetReach).
    void BuildPointGrid(int n, const double* x, double width);
    const int* GetEntries() const { return m_grids_data.data(); }
    const double* GetEntryXyz() const { return m_entryxyz.data(); }
    int64_t GetCellIndex(int ix, int iy, int iz) const { return ((int64_t)ix * m_ny + iy) * m_nz + iz; }
    // entries [GetCellBegin(c), GetCellEnd(c)) of GetEntries() are cell c's
    int GetCellBegin(int64_t c) const { return (int)(m_grids[(size_t)c].atoms - m_grids_data.data()); }
    int GetCellEnd(int64_t c) const { return GetCellBegin(c) + m_grids[(size_t)c].count; }
    // cells to scan on each side of a point's cell so that every point
    // within r (Angstrom) is seen, for the width along x
    int GetReach(double r) const
    {
        const double k = std::ceil(r / m_dx - 1e-12);
        return k < 1.0 ? 1 : (int)k;
    }
    // the cell index of v along one axis, not clipped to the grid (far
    // values give indices far outside it, never an overflow); inline: the
    // scans ask it per point and image
    int64_t GetRawCell(double v, int axis) const
    {
        const double o = axis == 0 ? m_xmin : axis == 1 ? m_ymin : m_zmin;
        const double w = axis == 0 ? m_dx : axis == 1 ? m_dy : m_dz;
        const double f = std::floor((v - o) / w);
        if (!(f > -1e15)) return -1000000000000000LL;
        if (f > 1e15) return 1000000000000000LL;
        return (int64_t)f;
    }
    // the cell indices of p clipped into the grid (p finite)
    void GetClampedCell(const double* p, int* c) const
    {
        const int n[3] = {m_nx, m_ny, m_nz};
        for (int a = 0; a < 3; a++) {
            const int64_t f = GetRawCell(p[a], a);
            c[a] = f < 0 ? 0 : (f >= n[a] ? n[a] - 1 : (int)f);
        }
    }

private:
    struct Bounds {
        double lo[3], hi[3];
    };
    template <class P> bool BinPoints(int n, P point);
    void InstallShape(const double* origin, const double* n, int nentries);
    bool SetupCells(const Bounds& b, int nentries);
    void CountingSort(int n, const int* cellOf, const int* entryOf);
    void CountingSortTasks(int n, int ntasks, tmdtaskrunner_ run);
    int CellOf(const double* p) const;
    // the cell index along one axis clamped into the grid; -1 for not a number
    int ClampedCell(double v, int axis) const;
    void ReportInvalidSize(const Bounds& b) const;

    int m_ngrids_data;                 // capacity of m_grids_data (entries)
    std::vector<tmdcore_grid> m_grids; // the cells
    std::vector<int> m_grids_data;     // entries of all cells, cell after cell
    int m_ngrids;                      // capacity of m_grids (cells)
    int m_nx, m_ny, m_nz;              // cells per axis
    double m_xmin, m_ymin, m_zmin;     // origin, Angstrom
    double m_dx, m_dy, m_dz;           // cell widths, Angstrom
    bool m_bneedrebuild;
    int m_nsearch;                     // points binned by the last search build
    std::vector<int> m_work;           // cell of each point during a build
    std::vector<int> m_blockcount;     // task build: per task and cell, its points, then its next entry
    std::vector<double> m_blockbounds; // task build: per task, lo x y z and hi x y z of its points
    std::vector<double> m_entryxyz;    // positions in entry order (point build)

    CmdCore_CubicGrids(const CmdCore_CubicGrids&) = delete;
    CmdCore_CubicGrids& operator=(const CmdCore_CubicGrids&) = delete;
};

#endif
