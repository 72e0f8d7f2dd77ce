// A uniform cell grid over a set of points (trajectory analyses, probe
// points of potential maps):
// origin at the smallest coordinate of each axis less 1e-10, int(extent /
// width) + 1 cells per axis, cell (ix, iy, iz) at index (ix ny + iy) nz + iz,
// and the points of each cell in ascending index, copied contiguously.
//
// The cell width asked for is widened when the grid would hold more cells
// than its limit (points spread over a very large box), so that any spread
// of finite points gives a grid; a caller that scans by distance takes the
// number of cells to scan from the width in use (Reach).
#ifndef TAVIR_NUMCELLGRID_H
#define TAVIR_NUMCELLGRID_H

#include <algorithm>
#include <cmath>
#include <vector>

class CnumCellGrid {
public:
    // Builds over n points, 3 doubles each (finite); width in Angstrom (> 0).
    void Build(const double* p, int n, double width)
    {
        m_n = n > 0 ? n : 0;
        double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
        for (int d = 0; d < 3; d++) {
            lo[d] = hi[d] = m_n > 0 ? p[d] : 0.0;
            for (int i = 1; i < m_n; i++) {
                lo[d] = std::min(lo[d], p[3LL * i + d]);
                hi[d] = std::max(hi[d], p[3LL * i + d]);
            }
            m_origin[d] = lo[d] - 1e-10;
        }
        // no more cells than a few per point (and never fewer than 2^20
        // allowed): a wider cell only means more points per scanned cell
        const double maxcells = std::max(8.0 * m_n, 1048576.0);
        m_width = width > 0.0 ? width : 1.0;
        for (int grow = 0; grow < 4000; grow++) {
            double cells = 1.0;
            for (int d = 0; d < 3; d++) cells *= std::floor((hi[d] - m_origin[d]) / m_width) + 1.0;
            if (cells <= maxcells) break;
            m_width *= 1.25;
        }
        for (int d = 0; d < 3; d++) m_dim[d] = (int)((hi[d] - m_origin[d]) / m_width) + 1;
        const long long ncell = (long long)m_dim[0] * m_dim[1] * m_dim[2];
        m_start.assign((size_t)ncell + 1, 0);
        m_cellof.resize((size_t)m_n);
        for (int i = 0; i < m_n; i++) {
            int c[3];
            CellOf(p + 3LL * i, c);
            const long long k = ((long long)c[0] * m_dim[1] + c[1]) * m_dim[2] + c[2];
            m_cellof[(size_t)i] = k;
            m_start[(size_t)k + 1]++;
        }
        for (long long k = 0; k < ncell; k++) m_start[(size_t)k + 1] += m_start[(size_t)k];
        m_index.resize((size_t)m_n);
        m_xyz.resize(3 * (size_t)m_n);
        std::vector<int> fill(m_start.begin(), m_start.end() - 1);
        for (int i = 0; i < m_n; i++) {
            const int at = fill[(size_t)m_cellof[(size_t)i]]++;
            m_index[(size_t)at] = i;
            for (int d = 0; d < 3; d++) m_xyz[3 * (size_t)at + d] = p[3LL * i + d];
        }
    }

    // cell indices floor((p - origin) / width) of a point, clamped into
    // the grid (points of the grid fall inside it anyway)
    void CellOf(const double* p, int* c) const
    {
        for (int d = 0; d < 3; d++) {
            const double f = std::floor((p[d] - m_origin[d]) / m_width);
            c[d] = f < 0.0 ? 0 : (f >= m_dim[d] ? m_dim[d] - 1 : (int)f);
        }
    }
    // unclamped cell index along axis d; may lie outside [0, dim)
    long long RawCell(double v, int d) const
    {
        const double f = std::floor((v - m_origin[d]) / m_width);
        if (f < -1e15) return -1000000000000000LL;
        if (f > 1e15) return 1000000000000000LL;
        return (long long)f;
    }
    // cells to scan on each side so that every point within r is seen
    int Reach(double r) const
    {
        const double k = std::ceil(r / m_width - 1e-12);
        return k < 1.0 ? 1 : (int)k;
    }

    double Width() const { return m_width; }
    const double* Origin() const { return m_origin; }
    int Dim(int d) const { return m_dim[d]; }
    // points of cell k: positions [Begin(k), End(k)) of Index()/Xyz()
    int Begin(long long k) const { return m_start[(size_t)k]; }
    int End(long long k) const { return m_start[(size_t)k + 1]; }
    long long Cell(int ix, int iy, int iz) const { return ((long long)ix * m_dim[1] + iy) * m_dim[2] + iz; }
    const std::vector<int>& Index() const { return m_index; }
    const double* Xyz() const { return m_xyz.data(); }

private:
    int m_n = 0;
    double m_width = 1.0;
    double m_origin[3] = {0.0, 0.0, 0.0};
    int m_dim[3] = {1, 1, 1};
    std::vector<int> m_start;
    std::vector<long long> m_cellof;
    std::vector<int> m_index;
    std::vector<double> m_xyz;
};

#endif
