// CmdReactCoord in a periodic cell: group centres from atoms made whole and
// displacements at their minimum image.
//
// The engine wraps bond-connected groups into the cell, so the raw
// coordinates of a group may be split across the cell walls, and a centre may
// sit a cell vector away from a reference point that was declared on
// unwrapped positions.  Every shift applied here is a whole cell vector,
// constant for the evaluation, so the gradient with respect to a shifted
// position is the gradient with respect to the raw one.
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/mdsysutility.h"
#include "base/predef.h"
#include "molsys/mdreactcoord.h"
#include "numeric/mdcrystalunit.h"

namespace {

// Displacements shorter than half the shortest cell translation are their own
// minimum image in every lattice: they are returned untouched, so a whole
// group in a large cell gives bit for bit the values without a cell.
bool isShort(const CmdCrystalUnit& cell, const double* d)
{
    const double h = 0.5 * cell.GetMinBoxLength();
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < h * h;
}

}  // namespace

bool CmdReactCoord::isPeriodic(const CmdCrystalUnit* cell) { return cell && cell->IsValid(); }

bool CmdReactCoord::MinimumImageRange(const CmdCrystalUnit* cell, double* lo, double* hi, const char** why) const
{
    double radius = 0.0, along[3];
    if (!isPeriodic(cell) || !cell->MinimumImageReach(&radius, along)) return false;
    const bool rect = cell->IsRectangularBox();
    switch (m_itype) {
    case RC_DIST: case RC_RRANGE: case RC_RBLOCK: case RC_RWALL: case RC_POS:
        *lo = 0.0;
        *hi = radius;
        *why = "the largest minimum-image distance in the cell";
        return true;
    case RC_ZCOM: case RC_YCOM: case RC_XCOM: {
        const int k = m_itype == RC_XCOM ? 0 : (m_itype == RC_YCOM ? 1 : 2);
        static const char* const kRect[3] = {"half the cell length along x", "half the cell length along y",
                                             "half the cell length along z"};
        static const char* const kReach[3] = {"the reach of the minimum image along x",
                                              "the reach of the minimum image along y",
                                              "the reach of the minimum image along z"};
        *lo = -along[k];
        *hi = along[k];
        *why = rect ? kRect[k] : kReach[k];
        return true;
    }
    default:
        return false;
    }
}

bool CmdReactCoord::PointInRange(const CmdCrystalUnit* cell, const char* who, const char* point, double v) const
{
    double lo = 0.0, hi = 0.0;
    const char* why = "";
    if (!MinimumImageRange(cell, &lo, &hi, &why) || (v >= lo && v <= hi)) return true;
    CsysUtility::logpfs("** %s%s%s: the %s %g lies beyond the values %s takes in this cell: under the minimum image "
                        "it stays within %g to %g A (%s)\n",
                        who, m_name.isEmpty() ? "" : " ", m_name.c_str(), point, v, GetType(0).c_str(), lo, hi, why);
    return false;
}

bool CmdReactCoord::SteerPointsInRange(const CmdCrystalUnit* cell) const
{
    if (!m_bSteered) return true;
    if (m_isteermode == 0 && !PointInRange(cell, "steer", "start", m_posstart)) return false;
    if (m_target > -1e10 && !PointInRange(cell, "steer", "target", m_target)) return false;
    for (const tmdrc_savestate_& s : m_savestate)
        if (!PointInRange(cell, "steer", "save point", s.pos)) return false;
    return true;
}

bool CmdReactCoord::RestraintPointsInRange(const CmdCrystalUnit* cell) const
{
    switch (m_itype) {
    case RC_DIST: case RC_ZCOM: case RC_YCOM: case RC_XCOM:
        return !m_bRefSet || PointInRange(cell, "restrain", "reference", m_refval);
    case RC_RRANGE: case RC_RBLOCK:
        return PointInRange(cell, "restrain", "lower bound", m_refval) &&
               PointInRange(cell, "restrain", "upper bound", m_upper);
    case RC_RWALL:
        return PointInRange(cell, "restrain", "wall position", m_refval);
    default:
        return true;
    }
}

void CmdReactCoord::minimumImage(const CmdCrystalUnit& cell, double* d) { cell.MinimumImage(d); }

void CmdReactCoord::nearestImageOf(const CmdCrystalUnit& cell, const double* ref, double* p)
{
    double d[3] = {p[0] - ref[0], p[1] - ref[1], p[2] - ref[2]};
    if (isShort(cell, d)) return;
    minimumImage(cell, d);
    for (int k = 0; k < 3; ++k) p[k] = ref[k] + d[k];
}

void CmdReactCoord::BindBonds(const CmdBondGraph& graph)
{
    m_whole.resize(m_groups.size());
    for (size_t k = 0; k < m_groups.size(); ++k)
        if (!m_whole[k].IsMadeFor(graph, m_groups[k].m_atoms)) m_whole[k].Make(graph, m_groups[k].m_atoms);
}

// Along the bonds (see CmdWholeOrder) the group is whole however its atoms
// are listed and however large the molecule; a group whose parts are bonded
// to each other through nothing, and lie half a cell apart or more, has no
// one whole form: said once, since its centre then depends on the images.
void CmdReactCoord::wholePositions(int k, const double* x, const int* map, const CmdCrystalUnit& cell, double* out)
{
    const CmdPSF_AtomGroup& g = m_groups[(size_t)k];
    const CmdWholeOrder* order = (size_t)k < m_whole.size() ? &m_whole[(size_t)k] : nullptr;
    twhole_gap_ gap;
    CmdWholeOrder::Place(order, g.m_atoms, x, map, cell, out, &gap);
    if (gap.atom < 0 || *m_wholetold) return;
    *m_wholetold = true;
    const int a = g.m_atoms[(size_t)gap.atom];
    char by[64];
    if (gap.by >= 0)
        std::snprintf(by, sizeof by, "atom %d", g.m_atoms[(size_t)gap.by]);
    else
        std::snprintf(by, sizeof by, "the centre of the atoms placed before it");
    CsysUtility::logpfs("* %s%s%s: group %d (%d atoms) cannot be made whole in the cell: atom %d lies %.4g A from %s "
                        "at the nearest image, not less than half the cell's shortest width (%.4g A), and no bond "
                        "within the group's molecules decides the image; its centre depends on the images taken\n",
                        GetType(0).c_str(), m_name.isEmpty() ? "" : " ", m_name.c_str(), k + 1, g.size(), a,
                        gap.length, by, cell.HalfMinBoxLength());
}

void CmdReactCoord::wholeCentre(int k, const double* x, const double* m, const int* map, const CmdCrystalUnit& cell,
                                double c[3])
{
    const CmdPSF_AtomGroup& g = m_groups[(size_t)k];
    const int n = g.size();
    if (m_wholex.size() < (size_t)3 * (size_t)n) m_wholex.resize((size_t)3 * (size_t)n);
    wholePositions(k, x, map, cell, m_wholex.data());
    double mt = 0.0;
    c[0] = c[1] = c[2] = 0.0;
    for (int j = 0; j < n; ++j) {
        const double w = m[map[g.m_atoms[(size_t)j]]];
        for (int d = 0; d < 3; ++d) c[d] += w * m_wholex[3 * (size_t)j + (size_t)d];
        mt += w;
    }
    // the same rule as the raw centre: massless atoms leave the zero vector
    if (mt > MACEPSILONd)
        for (int d = 0; d < 3; ++d) c[d] /= mt;
}

// The RMSD kinds on a periodic cell.  The fit group and the RMSD group are
// each made whole, the RMSD group moved by the cell vector that brings its
// centre nearest the fit group's, and both copied into compact arrays (with
// their reference positions and masses) that the fit reads through the
// identity map.  With grad the gradient of f * value is added back at the
// atoms' own indices.
void CmdReactCoord::rmsdPeriodic(const double* x, const double* m, const int* map, const double* ref1,
                                 const double* ref2, const CmdCrystalUnit& cell, double f, double* grad)
{
    if (m_groups.size() < 2 || !ref1 || (m_itype == RC_DRMSD && !ref2)) return;
    const CmdPSF_AtomGroup& g0 = m_groups[0];
    const CmdPSF_AtomGroup& g1 = m_groups[1];
    const int n0 = g0.size(), n1 = g1.size(), n = n0 + n1;
    std::vector<double> xc((size_t)3 * (size_t)n), r1((size_t)3 * (size_t)n), r2, mc((size_t)n);
    std::vector<int> ident((size_t)n), at((size_t)n);
    if (ref2) r2.resize((size_t)3 * (size_t)n);
    wholePositions(0, x, map, cell, xc.data());
    wholePositions(1, x, map, cell, xc.data() + 3 * n0);
    for (int k = 0; k < n; ++k) {
        at[(size_t)k] = map[k < n0 ? g0.m_atoms[(size_t)k] : g1.m_atoms[(size_t)(k - n0)]];
        ident[(size_t)k] = k;
        mc[(size_t)k] = m ? m[at[(size_t)k]] : 1.0;
        for (int d = 0; d < 3; ++d) {
            r1[(size_t)(3 * k + d)] = ref1[3 * at[(size_t)k] + d];
            if (ref2) r2[(size_t)(3 * k + d)] = ref2[3 * at[(size_t)k] + d];
        }
    }
    // the RMSD group's centre at the minimum image of the fit group's
    double c0[3], c1[3];
    rigidgetcenterlist(xc.data(), m ? mc.data() : nullptr, ident.data(), n0, ident.data(), c0);
    rigidgetcenterlist(xc.data(), m ? mc.data() : nullptr, ident.data() + n0, n1, ident.data(), c1);
    double t[3] = {c1[0], c1[1], c1[2]};
    nearestImageOf(cell, c0, t);
    for (int k = n0; k < n; ++k)
        for (int d = 0; d < 3; ++d) xc[(size_t)(3 * k + d)] += t[d] - c1[d];

    const double* mm = m ? mc.data() : nullptr;
    const int* l0 = ident.data();
    const int* l1 = ident.data() + n0;
    if (!grad) {
        if (m_itype == RC_RMSD) {
            m_value = rigidrmsdlist(r1.data(), xc.data(), l0, n0, l1, n1, l0, mm, &m_fit1, true, false, false);
            return;
        }
        m_rmsd1 = rigidrmsdlist(r2.data(), xc.data(), l0, n0, l1, n1, l0, mm, &m_fit1, true, false, false);
        m_rmsd2 = rigidrmsdlist(r1.data(), xc.data(), l0, n0, l1, n1, l0, mm, &m_fit2, true, false, false);
        m_value = m_rmsd1 - m_rmsd2;
        return;
    }
    std::vector<double> gc((size_t)3 * (size_t)n, 0.0);
    if (m_itype == RC_RMSD) {
        rigidrmsdlistforce(f, m_value, r1.data(), xc.data(), l0, n0, l1, n1, l0, mm, &m_fit1, gc.data(), false,
                           false, false);
    } else {
        rigidrmsdlistforce(-f, m_rmsd2, r1.data(), xc.data(), l0, n0, l1, n1, l0, mm, &m_fit2, gc.data(), false,
                           false, false);
        rigidrmsdlistforce(f, m_rmsd1, r2.data(), xc.data(), l0, n0, l1, n1, l0, mm, &m_fit1, gc.data(), false,
                           false, false);
    }
    for (int k = 0; k < n; ++k)
        for (int d = 0; d < 3; ++d) grad[3 * at[(size_t)k] + d] += gc[(size_t)(3 * k + d)];
}
