// CmdPSF: the entry points of the selection language (text in, atom indices
// out), the widening of selection flags to whole residues and segments, the
// neighbourhood search behind "around", and the grid of points where ions
// may be placed.
//
// Distances are in Angstrom.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/mdsysutility.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_residue.h"
#include "molsys/selectexpr.h"

namespace {

// A short-lived cell list over the positions of a set of atoms, with cells
// at least as wide as the search radius on every axis, so that every atom
// nearer than the radius to a query point lies in the query's cell or one
// of its neighbours.  Cells are widened beyond the radius when the atoms
// spread so far that radius-wide cells would need too much memory; the
// answers stay the same.  Atoms without a finite position are not binned:
// their distance to anything compares false.
class NearCells
{
public:
    NearCells(const CmdPSF* psf, const std::vector<int>& atoms, double r) : m_psf(psf), m_r2(r * r)
    {
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        bool any = false;
        const int natoms = psf->GetAtomCount();
        for (int a : atoms) {
            if (a < 0 || a >= natoms) continue;
            const CmdXYZCoord& p = psf->m_atoms[(size_t)a].m_crd;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            const double v[3] = {p.x, p.y, p.z};
            for (int d = 0; d < 3; d++) {
                if (!any || v[d] < lo[d]) lo[d] = v[d];
                if (!any || v[d] > hi[d]) hi[d] = v[d];
            }
            any = true;
            m_members.push_back(a);
        }
        if (!any || !(r > 0.0)) {
            m_members.clear();
            return;
        }
        // at most a few cells per binned atom (and never fewer than 4096)
        const double maxCells = std::max(4096.0, 8.0 * (double)m_members.size());
        double w = r;
        for (int tries = 0;; tries++) {
            double cells = 1.0;
            for (int d = 0; d < 3; d++) cells *= std::floor((hi[d] - lo[d] + 1e-10) / w + 1.0);
            if (cells <= maxCells) break;
            if (tries >= 200 || !std::isfinite(cells)) {
                // extents beyond what a grid can hold: one cell with all atoms
                m_brute = true;
                return;
            }
            w *= std::max(1.05, std::cbrt(cells / maxCells));
        }
        m_w = w;
        for (int d = 0; d < 3; d++) {
            m_origin[d] = lo[d] - 1e-10;
            m_n[d] = (int)std::floor((hi[d] - m_origin[d]) / w + 1.0);
        }
        const size_t ncells = (size_t)m_n[0] * (size_t)m_n[1] * (size_t)m_n[2];
        m_start.assign(ncells + 1, 0);
        std::vector<size_t> cellOf(m_members.size());
        for (size_t k = 0; k < m_members.size(); k++) {
            int c[3];
            cellIndex(m_psf->m_atoms[(size_t)m_members[k]].m_crd, c);
            cellOf[k] = flat(c);
            m_start[cellOf[k] + 1]++;
        }
        for (size_t c = 0; c < ncells; c++) m_start[c + 1] += m_start[c];
        m_entries.resize(m_members.size());
        std::vector<size_t> fill(m_start.begin(), m_start.end() - 1);
        for (size_t k = 0; k < m_members.size(); k++) m_entries[fill[cellOf[k]]++] = m_members[k];
    }

    // some binned atom lies nearer than the radius to q
    bool anyNear(const CmdXYZCoord& q) const
    {
        if (m_members.empty()) return false;
        if (m_brute) {
            for (int a : m_members)
                if (m_psf->m_atoms[(size_t)a].m_crd.sDistanceWithPoint(q) < m_r2) return true;
            return false;
        }
        const double v[3] = {q.x, q.y, q.z};
        int from[3], to[3];
        for (int d = 0; d < 3; d++) {
            const double f = std::floor((v[d] - m_origin[d]) / m_w);
            // not a number, or more than one cell outside the grid: nothing near
            if (!(f >= -1.0 && f <= (double)m_n[d])) return false;
            from[d] = std::max(0, (int)f - 1);
            to[d] = std::min(m_n[d] - 1, (int)f + 1);
        }
        for (int ix = from[0]; ix <= to[0]; ix++)
            for (int iy = from[1]; iy <= to[1]; iy++)
                for (int iz = from[2]; iz <= to[2]; iz++) {
                    const int c[3] = {ix, iy, iz};
                    const size_t cell = flat(c);
                    for (size_t e = m_start[cell]; e < m_start[cell + 1]; e++)
                        if (m_psf->m_atoms[(size_t)m_entries[e]].m_crd.sDistanceWithPoint(q) < m_r2) return true;
                }
        return false;
    }

private:
    void cellIndex(const CmdXYZCoord& p, int* c) const
    {
        const double v[3] = {p.x, p.y, p.z};
        for (int d = 0; d < 3; d++) c[d] = std::min(m_n[d] - 1, std::max(0, (int)((v[d] - m_origin[d]) / m_w)));
    }
    size_t flat(const int* c) const
    {
        return ((size_t)c[0] * (size_t)m_n[1] + (size_t)c[1]) * (size_t)m_n[2] + (size_t)c[2];
    }

    const CmdPSF* m_psf;
    double m_r2;
    double m_w = 1.0;
    bool m_brute = false;          // no grid: every query tests every member
    double m_origin[3] = {0, 0, 0};
    int m_n[3] = {0, 0, 0};
    std::vector<int> m_members;    // binned atoms
    std::vector<size_t> m_start;   // first entry of each cell, and the end
    std::vector<int> m_entries;    // atom indices, cell after cell
};

// Shared by both neighbourhood searches: flags the atoms outside the group
// that lie nearer than r to a group atom, directly or, with images set,
// through one of the cell's image translations.
bool selectNear(const CmdPSF* psf, const std::vector<int>* group, double r, bool* flags, bool images)
{
    const int n = psf->GetAtomCount();
    for (int k = 0; k < n; k++) flags[k] = false;
    if (n == 0) return false;
    if (!group || group->empty()) return true;

    const NearCells cells(psf, *group, r);
    for (int a : *group)
        if (a >= 0 && a < n) flags[a] = true;   // members are skipped by the search

    const bool pbc = images && psf->m_box.IsValid();
    const int ntrans = pbc ? psf->m_box.GetNumImgTrans() : 0;
    const double* trans = pbc ? psf->m_box.GetImgTransMat() : nullptr;
    std::vector<char> found((size_t)n, 0);
    for (int k = 0; k < n; k++) {
        if (flags[k]) continue;
        const CmdXYZCoord& p = psf->m_atoms[(size_t)k].m_crd;
        bool hit = cells.anyNear(p);
        for (int t = 0; !hit && t < ntrans; t++)
            hit = cells.anyNear(CmdXYZCoord(p.x + trans[3 * t], p.y + trans[3 * t + 1], p.z + trans[3 * t + 2]));
        found[(size_t)k] = hit ? 1 : 0;
    }
    for (int k = 0; k < n; k++) flags[k] = found[(size_t)k] != 0;
    return true;
}

}  // namespace

// ================================================================ selection

bool CmdPSF::doSelect(const CmdString& expression, std::vector<int>* out) const
{
    return doSelect(expression, out, 0);
}

bool CmdPSF::doSelect(const CmdString& expression, std::vector<int>* out, int nesting) const
{
    CSelectExpr root;
    if (!root.SetExpr(expression, nullptr)) {
        CsysUtility::logpf("* empty selection expr: %s\n", expression.c_str());
        return false;
    }
    if (!root.Calc(this, nesting)) return false;
    const unsigned char* f = root.GetFlags();
    const int n = GetAtomCount();
    for (int k = 0; k < n; k++)
        if (f[k]) out->push_back(k);
    return true;
}

std::vector<int> CmdPSF::doSelect(const CmdString& expression) const
{
    std::vector<int> out;
    if (!doSelect(expression, &out)) out.clear();
    return out;
}

bool CmdPSF_AtomGroup::Set(const CmdString& expression, const CmdPSF* psf, int nesting)
{
    if (expression.isEmpty()) return true;
    m_atoms.clear();
    if (!psf) return false;
    return psf->doSelect(expression, &m_atoms, nesting);
}

void CmdPSF::doSelectExtResidue(unsigned char* flags) const
{
    std::vector<CmdPSF_Segment> segs;
    GetSegments(&segs);
    for (const CmdPSF_Segment& s : segs) {
        for (const CmdPSF_Residue& r : s.m_residues) {
            bool any = false;
            for (int a : r.m_atoms.m_atoms) any = any || flags[a];
            if (!any) continue;
            for (int a : r.m_atoms.m_atoms) flags[a] = 1;
        }
    }
}

void CmdPSF::doSelectExtSegment(unsigned char* flags) const
{
    std::vector<CmdPSF_Segment> segs;
    GetSegments(&segs);
    for (const CmdPSF_Segment& s : segs) {
        bool any = false;
        for (int a : s.m_atoms.m_atoms) any = any || flags[a];
        if (!any) continue;
        for (int a : s.m_atoms.m_atoms) flags[a] = 1;
    }
}

// ============================================================ neighbourhood

bool CmdPSF::doSelectAround_withPBC(const std::vector<int>* group, double r, bool* flags) const
{
    return selectNear(this, group, r, flags, true);
}

bool CmdPSF::doSelectAround(const std::vector<int>* group, double r, bool* flags) const
{
    return selectNear(this, group, r, flags, false);
}

// ================================================================ ion grid

void CmdPSF::BuildIonsAccessibleGrids(const CmdPSF_AtomGroup* group, double distance, double spacing,
                                      std::vector<CmdXYZCoord>& points) const
{
    points.clear();
    if (!m_box.IsValid()) return;
    const double s = spacing > 0.1 ? spacing : 0.1;   // also for a spacing that is no number
    const CmdXYZCoord c = m_box.GetBoxCenter();
    const double o[3] = {c.x - 0.5 * m_box.GetA(), c.y - 0.5 * m_box.GetB(), c.z - 0.5 * m_box.GetC()};
    const double dnx = std::trunc(m_box.GetA() / s + 1.0);
    const double dny = std::trunc(m_box.GetB() / s + 1.0);
    const double dnz = std::trunc(m_box.GetC() / s + 1.0);
    const double total = dnx * dny * dnz;
    // one byte per point; a cell of 100 A at the finest spacing is 1e9 points
    if (!(total <= 1.0e9)) {
        CsysUtility::logpfs("** too many grid points (%g) for ion placement; use a larger spacing\n", total);
        return;
    }
    const int nx = (int)dnx, ny = (int)dny, nz = (int)dnz;
    std::vector<char> open;
    try {
        open.assign((size_t)total, 1);
    } catch (...) {
        CsysUtility::logpfs("** too many grid points (%g) for ion placement; use a larger spacing\n", total);
        return;
    }
    auto at = [&](int i, int j, int k) -> char& { return open[((size_t)i * (size_t)ny + (size_t)j) * (size_t)nz + (size_t)k]; };
    auto point = [&](int i, int j, int k) { return CmdXYZCoord(o[0] + i * s, o[1] + j * s, o[2] + k * s); };

    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++)
                if (m_box.isPointOutsideBox(point(i, j, k))) at(i, j, k) = 0;

    std::vector<CmdXYZCoord> trans(1, CmdXYZCoord());
    const double* t = m_box.GetImgTransMat();
    for (int m = 0; m < m_box.GetNumImgTrans(); m++) trans.push_back(CmdXYZCoord(t[3 * m], t[3 * m + 1], t[3 * m + 2]));

    const int natoms = GetAtomCount();
    for (int g = 0; group && g < group->size(); g++) {
        const int a = (*group)[(unsigned)g];
        if (a < 0 || a >= natoms) continue;
        const CmdPSF_Atom& atom = m_atoms[(size_t)a];
        const double cut = distance + atom.m_radius;
        const double c2 = cut * cut;
        const double J = std::trunc(cut / s + 1.0);
        for (const CmdXYZCoord& tr : trans) {
            const CmdXYZCoord q = atom.m_crd + tr;
            const double qc[3] = {std::floor((q.x - o[0]) / s), std::floor((q.y - o[1]) / s),
                                  std::floor((q.z - o[2]) / s)};
            const int nn[3] = {nx, ny, nz};
            int from[3], to[3];
            bool reach = std::isfinite(J);
            for (int d = 0; d < 3 && reach; d++) {
                // clip in doubles first: far images and unset positions stay out of range
                const double f = std::max(0.0, qc[d] - J), e = std::min((double)nn[d], qc[d] + J + 1.0) - 1.0;
                if (!(f <= e)) reach = false;
                from[d] = reach ? (int)f : 0;
                to[d] = reach ? (int)e : -1;
            }
            if (!reach) continue;
            for (int i = from[0]; i <= to[0]; i++)
                for (int j = from[1]; j <= to[1]; j++)
                    for (int k = from[2]; k <= to[2]; k++)
                        if (at(i, j, k) && point(i, j, k).sDistanceWithPoint(q) < c2) at(i, j, k) = 0;
        }
    }
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++)
                if (at(i, j, k)) points.push_back(point(i, j, k));
}
