// The domain grid of a parallel run: its dimensions and the process of
// every atom.
#include "engine/mddomaindecompose.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "numeric/mdcrystalunit.h"

CmdDomainDecompose::CmdDomainDecompose() : m_nx(1), m_ny(1), m_nz(1), m_binitiated(false), m_offset(0) {}

CmdDomainDecompose::~CmdDomainDecompose() {}

void CmdDomainDecompose::Factorize(int n, int* s, int* m, int* l)
{
    static const int kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
    std::vector<int> f;
    int rest = std::max(n, 1);
    if (rest != 1) {
        for (;;) {
            const int before = rest;
            for (int p : kPrimes)
                if (rest % p == 0) {
                    rest /= p;
                    f.insert(std::upper_bound(f.begin(), f.end(), p), p);
                }
            if (rest == before) break;
        }
        if (rest != 1) f.insert(std::upper_bound(f.begin(), f.end(), rest), rest);
    }
    while (f.size() < 3) f.insert(f.begin(), 1);
    while (f.size() > 3) {
        const int prod = f[0] * f[1];
        f.erase(f.begin(), f.begin() + 2);
        f.insert(std::upper_bound(f.begin(), f.end(), prod), prod);
    }
    *s = f[0];
    *m = f[1];
    *l = f[2];
}

void CmdDomainDecompose::AssignAxes(int s, int m, int l, double a, double b, double c, int* nx, int* ny, int* nz)
{
    int x = m, y = s, z = l;  // a = b = c, and the cases that share it
    if (a > b && b > c) x = l, y = m, z = s;
    else if (a > c && c > b) x = l, y = s, z = m;
    else if (b > a && a > c) x = m, y = l, z = s;
    else if (b > c && c > a) x = s, y = l, z = m;
    else if (c > a && a > b) x = m, y = s, z = l;
    else if (c > b && b > a) x = s, y = m, z = l;
    else if (a == b && c < a) x = m, y = l, z = s;
    else if (a == c && b > a) x = m, y = l, z = s;
    else if (b == c && a > b) x = l, y = m, z = s;
    else if (b == c && a < b) x = s, y = m, z = l;
    *nx = x;
    *ny = y;
    *nz = z;
}

bool CmdDomainDecompose::init(bool force, const CmdCrystalUnit* cell, int n, int offset, int nx, int ny, int nz,
                              bool report)
{
    if (!force && m_binitiated) return true;
    m_binitiated = true;
    m_offset = offset;
    if (nx > 0 && ny > 0 && nz > 0 && nx * ny * nz == n) {
        m_nx = nx;
        m_ny = ny;
        m_nz = nz;
        if (report) CsysUtility::logpf("## domain decomposing dimensions %d %d %d\n", m_nx, m_ny, m_nz);
        return true;
    }
    const int k = (int)std::lround(std::cbrt((double)std::max(n, 1)));
    if (k * k * k == n) {
        m_nx = m_ny = m_nz = k;
    } else {
        int s, m, l;
        Factorize(n, &s, &m, &l);
        AssignAxes(s, m, l, cell->GetXTLA(), cell->GetXTLB(), cell->GetXTLC(), &m_nx, &m_ny, &m_nz);
    }
    if (report) CsysUtility::logpf("## domain decompose dimension %d %d %d\n", m_nx, m_ny, m_nz);
    return true;
}

namespace {

// the cell index of fraction s along an axis of n cells, wrapped with floor
inline int wrapIndex(double s, int n)
{
    const double f = std::floor(n * s);
    const double w = f - n * std::floor(f / n);
    const int i = (int)w;
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

}  // namespace

bool CmdDomainDecompose::MakeDividing(const CmdCrystalUnit* cell, int* procOf, int first, int end,
                                      const double* x) const
{
    if (!m_binitiated || !cell || !cell->IsValid()) return false;
    double inv[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const bool rect = cell->IsRectangularBox();
    if (!rect) cell->GetXtlInvMatrix(inv);
    const double a = cell->GetA(), b = cell->GetB(), c = cell->GetC();
    for (int i = first; i < end; i++) {
        const double* p = x + 3 * (size_t)(i - first);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            CsysUtility::logpfs("** atom %d has a coordinate that is not a number: the atoms cannot be divided\n",
                                i + 1);
            return false;
        }
        double s[3];
        if (rect) {
            s[0] = p[0] / a;
            s[1] = p[1] / b;
            s[2] = p[2] / c;
        } else {
            for (int d = 0; d < 3; d++) s[d] = inv[3 * d] * p[0] + inv[3 * d + 1] * p[1] + inv[3 * d + 2] * p[2];
        }
        const int ix = wrapIndex(s[0], m_nx), iy = wrapIndex(s[1], m_ny), iz = wrapIndex(s[2], m_nz);
        procOf[i] = m_offset + ix * m_ny * m_nz + iy * m_nz + iz;
    }
    return true;
}
