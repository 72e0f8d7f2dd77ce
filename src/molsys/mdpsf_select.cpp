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
#include "numeric/mdcubicgrids.h"

namespace {

// Shared by both neighbourhood searches: flags the atoms outside the group
// that lie nearer than r to a group atom, directly or, with images set,
// through one of the cell's image translations.
bool selectNear(const CmdPSF* psf, const std::vector<int>* group, double r, bool* flags, bool images)
{
    const int n = psf->GetAtomCount();
    // Cleared before any return, so flags never keeps old values. An empty system then gives
    // false, an empty group true with nothing flagged.
    SetZero(flags, n);
    if (n == 0) return false;
    if (!group || group->empty()) return true;

    // a short-lived cell list of the group's atoms, cells at least r wide
    std::vector<double> x((size_t)(3 * n));
    psf->CopyXYZ2Array(x.data());
    std::vector<int> members;
    members.reserve(group->size());
    // Indices outside the system are dropped here, because the members index x and flags unchecked
    // below.
    for (int a : *group)
        if (a >= 0 && a < n) members.push_back(a);
    CmdCore_CubicGrids cells;
    cells.BuildSearchGrid((int)members.size(), members.data(), x.data(), r);
    const double r2 = r * r;
    auto anyNear = [&](const double* q) {
        // The grid hands over e, a position in members and not an atom index. The comparison is
        // strict, so an atom exactly at r is not near.
        return cells.VisitNear(q, [&](int e) {
            const double* p = &x[(size_t)(3 * members[(size_t)e])];
            const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            return dx * dx + dy * dy + dz * dz < r2;
        });
    };
    for (int a : members) flags[a] = true;  // members are skipped by the search

    const bool pbc = images && psf->m_box.IsValid();
    const int ntrans = pbc ? psf->m_box.GetNumImgTrans() : 0;
    const double* trans = pbc ? psf->m_box.GetImgTransMat() : nullptr;
    // Group atoms are never examined and stay 0 here; the copy at the end thereby clears the marks
    // they were given in flags.
    std::vector<char> found((size_t)n, 0);
    for (int k = 0; k < n; k++) {
        if (flags[k]) continue;
        const double* p = &x[(size_t)(3 * k)];
        bool hit = anyNear(p);
        // Images are tried only when the atom is not near where it stands. Shifting the tested
        // atom instead of the group lets one cell list serve all translations.
        for (int t = 0; !hit && t < ntrans; t++) {
            const double q[3] = {p[0] + trans[3 * t], p[1] + trans[3 * t + 1], p[2] + trans[3 * t + 2]};
            hit = anyNear(q);
        }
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

// Indices are appended in ascending order and out is not emptied first, so a caller who wants only
// this selection passes an empty vector. On failure nothing has been added.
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

// A failed selection and one that matches nothing both give an empty list; the overloads returning
// bool tell them apart.
std::vector<int> CmdPSF::doSelect(const CmdString& expression) const
{
    std::vector<int> out;
    if (!doSelect(expression, &out)) out.clear();
    return out;
}

bool CmdPSF_AtomGroup::Set(const CmdString& expression, const CmdPSF* psf, int nesting)
{
    // An empty expression keeps the atoms already in the group and counts as success. In all other
    // cases the old atoms are gone, even when the selection fails.
    if (expression.isEmpty()) return true;
    m_atoms.clear();
    if (!psf) return false;
    return psf->doSelect(expression, &m_atoms, nesting);
}

// Widens in place: one flagged atom of residue 14 flags all of 14 but not 14A, which is a residue
// of its own. flags needs an entry for every atom of the system.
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
    // Only direct distances count here, so an atom that is near just across the cell boundary is
    // not flagged.
    return selectNear(this, group, r, flags, false);
}

// ================================================================ ion grid

bool CmdPSF::BuildIonsAccessibleGrids(const CmdPSF_AtomGroup* group, double distance, double spacing,
                                      std::vector<CmdXYZCoord>& points) const
{
    points.clear();
    // Without a valid cell there is nothing to lay a grid over; that is success with no points.
    if (!m_box.IsValid()) return true;
    const double s = spacing > 0.1 ? spacing : 0.1;   // also for a spacing that is no number
    const CmdXYZCoord c = m_box.GetBoxCenter();
    const double o[3] = {c.x - 0.5 * m_box.GetA(), c.y - 0.5 * m_box.GetB(), c.z - 0.5 * m_box.GetC()};
    // Both ends of an edge get a point when the spacing divides it: 50 A at 0.5 gives 101 points,
    // the last at offset 50. The counts stay doubles until the size limit has been checked, so an
    // oversized one is never converted to int.
    const double dnx = std::trunc(m_box.GetA() / s + 1.0);
    const double dny = std::trunc(m_box.GetB() / s + 1.0);
    const double dnz = std::trunc(m_box.GetC() / s + 1.0);
    const double total = dnx * dny * dnz;
    // one byte per point; a cell of 100 A at the finest spacing is 1e9 points
    if (!(total <= 1.0e9)) {
        CsysUtility::logpfs("** too many grid points (%g) for ion placement; use a larger spacing\n", total);
        return false;
    }
    const int nx = (int)dnx, ny = (int)dny, nz = (int)dnz;
    std::vector<char> open;
    // Even below the limit up to 1e9 bytes are asked for, and a failed allocation becomes the same
    // message and a false return.
    try {
        open.assign((size_t)total, 1);
    } catch (...) {
        CsysUtility::logpfs("** too many grid points (%g) for ion placement; use a larger spacing\n", total);
        return false;
    }
    // The last index runs fastest: with ny = 4 and nz = 5, point (1, 2, 3) is at (1 * 4 + 2) * 5 +
    // 3 = 33.
    auto at = [&](int i, int j, int k) -> char& { return open[((size_t)i * (size_t)ny + (size_t)j) * (size_t)nz + (size_t)k]; };
    auto point = [&](int i, int j, int k) { return CmdXYZCoord(o[0] + i * s, o[1] + j * s, o[2] + k * s); };

    // The grid is a rectangular block, so points of it that the cell does not cover are closed
    // first.
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++)
                if (m_box.isPointOutsideBox(point(i, j, k))) at(i, j, k) = 0;

    // The first entry is for the atom where it stands; the image translations follow it.
    std::vector<CmdXYZCoord> trans(1, CmdXYZCoord());
    const double* t = m_box.GetImgTransMat();
    for (int m = 0; m < m_box.GetNumImgTrans(); m++) trans.push_back(CmdXYZCoord(t[3 * m], t[3 * m + 1], t[3 * m + 2]));

    const int natoms = GetAtomCount();
    for (int g = 0; group && g < group->size(); g++) {
        const int a = (*group)[(unsigned)g];
        if (a < 0 || a >= natoms) continue;
        const CmdPSF_Atom& atom = m_atoms[(size_t)a];
        // The distance is kept from the atom's radius, not its centre. A point exactly at cut
        // stays open.
        const double cut = distance + atom.m_radius;
        const double c2 = cut * cut;
        // Steps to search either way: a cut of 3.2 at spacing 0.5 gives trunc(7.4) = 7, enough to
        // cover the sphere from the grid point at or below the atom.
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
                // Converted to int only when the range is not empty. With 101 points, an image at
                // index -20 and J = 7 give f = 0 and e = -13, so it is skipped.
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
    // Points are added only here, so every false return above leaves the list empty.
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++)
                if (at(i, j, k)) points.push_back(point(i, j, k));
    return true;
}
