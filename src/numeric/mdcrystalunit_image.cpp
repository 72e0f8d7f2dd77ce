// Wrapping points and groups into the periodic cell and the outside test.
#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "numeric/mdcrystalunit.h"

namespace {
inline bool Finite3(double x, double y, double z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}
// Far away points of the general cell are first brought near it through
// their fractional coordinates, so that the image steps that follow are few.
const double kFarFrac = 2.0;
}  // namespace

void CmdCrystalUnit::ReportNonFinite(const char* what, int index, double x, double y, double z)
{
    if (index >= 0)
        CsysUtility::logpfs("** %s %d at (%g, %g, %g) is not a finite position: not wrapped into the periodic cell\n",
                            what, index, x, y, z);
    else
        CsysUtility::logpfs("** %s at (%g, %g, %g) is not a finite position: not wrapped into the periodic cell\n",
                            what, x, y, z);
}

// Only for magnitudes so large that adding whole lengths loses the interval.
double CmdCrystalUnit::FarWrap(double v, double lo, double L)
{
    double r = std::fmod(v - lo, L);
    if (r < 0.0) r += L;
    double nv = lo + r;
    if (nv > lo + L) nv = lo + L;
    if (nv < lo) nv = lo;
    return nv;
}

// ---- single point ---------------------------------------------------------
bool CmdCrystalUnit::Image2CellGeneral(CmdXYZCoord* p) const
{
    if (!IsValid()) return false;
    if (!Finite3(p->x, p->y, p->z)) {
        ReportNonFinite("point", -1, p->x, p->y, p->z);
        return false;
    }
    double d[3] = {p->x - m_center[0], p->y - m_center[1], p->z - m_center[2]};
    bool moved = false;
    double s[3];
    O2F(d, s);
    if (std::fabs(s[0]) > kFarFrac || std::fabs(s[1]) > kFarFrac || std::fabs(s[2]) > kFarFrac) {
        const double n[3] = {std::round(s[0]), std::round(s[1]), std::round(s[2])};
        double t[3];
        F2O(n, t);
        for (int k = 0; k < 3; k++) d[k] -= t[k];
        moved = true;
    }
    // each step strictly shortens d, so the steps end; the bound is a guard
    for (int step = 0; step < 1000; step++) {
        const int j = FirstBetterImageFor(d);
        if (j < 0) break;
        for (int k = 0; k < 3; k++) d[k] += m_imgtrans[j][k];
        moved = true;
    }
    if (moved) {
        p->x = m_center[0] + d[0];
        p->y = m_center[1] + d[1];
        p->z = m_center[2] + d[2];
    }
    return moved;
}

// ---- arrays of points -------------------------------------------------------
int CmdCrystalUnit::Image2CellRect(int n, double* xyz) const
{
    if (!IsValid()) return 0;
    int count = 0;
    int firstbad = -1;
    for (int i = 0; i < n; i++) {
        double* r = xyz + 3 * (long)i;
        if (!Finite3(r[0], r[1], r[2])) {
            if (firstbad < 0) {
                firstbad = i;
                ReportNonFinite("point", i, r[0], r[1], r[2]);
            }
            continue;
        }
        bool moved = false;
        for (int k = 0; k < 3; k++)
            if (WrapAxis(r[k], m_center[k], m_xcell[k]) != 0.0) moved = true;
        if (moved) count++;
    }
    return firstbad >= 0 ? -1 : count;
}

int CmdCrystalUnit::Image2CellGeneral(int n, double* xyz) const
{
    if (!IsValid()) return 0;
    int count = 0;
    int firstbad = -1;
    for (int i = 0; i < n; i++) {
        double* r = xyz + 3 * (long)i;
        if (!Finite3(r[0], r[1], r[2])) {
            if (firstbad < 0) {
                firstbad = i;
                ReportNonFinite("point", i, r[0], r[1], r[2]);
            }
            continue;
        }
        const double d[3] = {r[0] - m_center[0], r[1] - m_center[1], r[2] - m_center[2]};
        const int j = FirstBetterImageFor(d);
        if (j < 0) continue;
        for (int k = 0; k < 3; k++) r[k] += m_imgtrans[j][k];
        count++;
    }
    return firstbad >= 0 ? -1 : count;
}

// ---- engine groups ----------------------------------------------------------
namespace {
// Mass-weighted centre when the masses are given and add up to at least
// 1e-10, else the centre of the bounding box. False when not finite.
bool GroupCentre(const tmdcore_atomgroup_& g, const double* xyz, const double* masses, const int* map, double* c)
{
    double mt = 0.0;
    double s[3] = {0.0, 0.0, 0.0};
    if (masses) {
        for (int m = 0; m < g.count; m++) {
            const long a = map ? map[g.atoms[m]] : g.atoms[m];
            const double w = masses[a];
            mt += w;
            for (int k = 0; k < 3; k++) s[k] += w * xyz[3 * a + k];
        }
    }
    if (masses && mt >= 1e-10) {
        for (int k = 0; k < 3; k++) c[k] = s[k] / mt;
    } else {
        double lo[3], hi[3];
        for (int m = 0; m < g.count; m++) {
            const long a = map ? map[g.atoms[m]] : g.atoms[m];
            for (int k = 0; k < 3; k++) {
                const double v = xyz[3 * a + k];
                if (m == 0 || v < lo[k]) lo[k] = v;
                if (m == 0 || v > hi[k]) hi[k] = v;
            }
        }
        for (int k = 0; k < 3; k++) c[k] = 0.5 * (lo[k] + hi[k]);
    }
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}
}  // namespace

bool CmdCrystalUnit::FoldNearest(const double* d0, double* t, bool round) const
{
    bool moved = false;
    double d[3] = {d0[0] + t[0], d0[1] + t[1], d0[2] + t[2]};
    double s[3];
    O2F(d, s);
    if (round || std::fabs(s[0]) > kFarFrac || std::fabs(s[1]) > kFarFrac || std::fabs(s[2]) > kFarFrac) {
        const double n[3] = {-std::nearbyint(s[0]), -std::nearbyint(s[1]), -std::nearbyint(s[2])};
        if (n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0) {
            double w[3];
            F2O(n, w);
            for (int k = 0; k < 3; k++) {
                t[k] += w[k];
                d[k] = d0[k] + t[k];
            }
            moved = true;
        }
    }
    // each step strictly shortens d, so the steps end (the first shell holds
    // every translation that can shorten a displacement that no member of it
    // shortens); the bound is a guard
    for (int step = 0; step < 1000; step++) {
        const int j = BestImageFor(d);
        if (j < 0) break;
        for (int k = 0; k < 3; k++) {
            t[k] += m_imgtrans[j][k];
            d[k] = d0[k] + t[k];
        }
        moved = true;
    }
    return moved;
}

bool CmdCrystalUnit::GroupShift(const double* c, double* shift) const
{
    if (IsRectangularBox()) {
        bool moved = false;
        for (int k = 0; k < 3; k++) {
            double v = c[k];
            shift[k] = WrapAxis(v, m_center[k], m_xcell[k]);
            if (shift[k] != 0.0) moved = true;
        }
        return moved;
    }
    // a group a lattice vector of several cells away (an octahedron's
    // 2 a1 - 2 a3) comes in whole at once: wrapped by one translation it
    // would stay outside, and its images out of the first shell's reach
    const double d[3] = {c[0] - m_center[0], c[1] - m_center[1], c[2] - m_center[2]};
    double t[3] = {0.0, 0.0, 0.0};
    if (!FoldNearest(d, t, false)) return false;
    for (int k = 0; k < 3; k++) shift[k] = t[k];
    return true;
}

void CmdCrystalUnit::MinimumImage(double* d) const
{
    if (!IsValid()) return;
    const double h = 0.5 * m_minboxlength;
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < h * h) return;
    const double d0[3] = {d[0], d[1], d[2]};
    double t[3] = {0.0, 0.0, 0.0};
    if (!FoldNearest(d0, t, true)) return;
    for (int k = 0; k < 3; k++) d[k] = d0[k] + t[k];
}

int CmdCrystalUnit::Image2Cell(int ngroups, const tmdcore_atomgroup_* groups, double* xyz, const double* masses,
                               const int* map) const
{
    if (!IsValid()) return 0;
    // right-angled types shift per axis and count the groups moved, the
    // others shift by a whole image translation and count the atoms moved
    const bool rect = IsRectangularBox();
    int count = 0;
    bool bad = false;
    for (int ig = 0; ig < ngroups; ig++) {
        const tmdcore_atomgroup_& g = groups[ig];
        if (g.count <= 0) continue;
        double c[3];
        if (!GroupCentre(g, xyz, masses, map, c)) {
            if (!bad) ReportNonFinite("centre of group", ig, c[0], c[1], c[2]);
            bad = true;
            continue;
        }
        double shift[3];
        if (!GroupShift(c, shift)) continue;
        for (int m = 0; m < g.count; m++) {
            const long a = map ? map[g.atoms[m]] : g.atoms[m];
            for (int k = 0; k < 3; k++)
                if (!rect || shift[k] != 0.0) xyz[3 * a + k] += shift[k];
        }
        count += rect ? 1 : g.count;
    }
    return bad ? -1 : count;
}

// ---- outside test -----------------------------------------------------------
bool CmdCrystalUnit::isPointOutsideBox(const CmdXYZCoord& p, double grow) const
{
    const double r[3] = {p.x, p.y, p.z};
    if (IsRectangularBox()) {
        for (int k = 0; k < 3; k++) {
            const double h = 0.5 * (m_xcell[k] + grow);
            if (!(r[k] >= m_center[k] - h && r[k] <= m_center[k] + h)) return true;
        }
        return false;
    }
    const double d[3] = {r[0] - m_center[0], r[1] - m_center[1], r[2] - m_center[2]};
    if (grow == 0.0) return FirstBetterImageFor(d) >= 0;
    // Each image translation t of the octahedron crosses one of its faces,
    // the plane halfway to the image: d lies beyond it, moved out by grow/2,
    // when its component along -t exceeds |t|/2 + grow/2.
    for (int j = 0; j < m_nimgtrans; j++) {
        const double* t = m_imgtrans[j];
        const double len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (-(d[0] * t[0] + d[1] * t[1] + d[2] * t[2]) > 0.5 * len * (len + grow)) return true;
    }
    return false;
}

// ---- shifts by whole cell vectors from the origin ----------------------------
bool CmdCrystalUnit::Imagetounit(double* r) const
{
    if (!IsValid()) return false;
    if (!Finite3(r[0], r[1], r[2])) {
        ReportNonFinite("point", -1, r[0], r[1], r[2]);
        return false;
    }
    auto unit = [](double v, double L) {
        double nv = v - std::floor(v / L) * L;
        if (nv >= L || nv < 0.0) nv = 0.0;  // rounding at the ends of [0, L)
        return nv;
    };
    bool moved = false;
    if (IsRectangularBox()) {
        for (int k = 0; k < 3; k++) {
            const double nv = unit(r[k], m_xcell[k]);
            if (nv != r[k]) {
                r[k] = nv;
                moved = true;
            }
        }
        return moved;
    }
    double s[3];
    Orth2Frac(r, s);
    for (int k = 0; k < 3; k++) {
        const double ns = unit(s[k], 1.0);
        if (ns != s[k]) {
            s[k] = ns;
            moved = true;
        }
    }
    if (moved) Frac2Orth(s, r);
    return moved;
}

bool CmdCrystalUnit::ImageShiftOf(const CmdXYZCoord& c, CmdXYZCoord* shift) const
{
    if (!shift || !IsValid()) return false;
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) {
        ReportNonFinite("centre of atom group", -1, c.x, c.y, c.z);
        return false;
    }
    const double d[3] = {c.x - m_center[0], c.y - m_center[1], c.z - m_center[2]};
    const int j = BestImageFor(d);
    if (j < 0) return false;
    *shift = CmdXYZCoord(m_imgtrans[j][0], m_imgtrans[j][1], m_imgtrans[j][2]);
    return true;
}

// ---- reach of the first shell ---------------------------------------------
void CmdCrystalUnit::SpreadsAlong(int n, const double* xyz, int m, const double* dirs, double* lo, double* hi)
{
    for (int k = 0; k < m; k++) {
        const double* u = dirs + 3 * (long)k;
        double l = HUGE_VAL, h = -HUGE_VAL;
        for (int i = 0; i < n; i++) {
            const double* r = xyz + 3 * (long)i;
            const double p = u[0] * r[0] + u[1] * r[1] + u[2] * r[2];
            l = std::min(l, p);
            h = std::max(h, p);
        }
        lo[k] = l;
        hi[k] = h;
    }
}

namespace {

struct tpositions_ {
    int n;
    const double* xyz;
};

void spreadsOfPositions(void* ctx, int m, const double* dirs, double* out)
{
    const tpositions_* p = static_cast<const tpositions_*>(ctx);
    double lo[CmdCrystalUnit::kMaxShellProbes], hi[CmdCrystalUnit::kMaxShellProbes];
    CmdCrystalUnit::SpreadsAlong(p->n, p->xyz, m, dirs, lo, hi);
    for (int k = 0; k < m; k++) out[k] = hi[k] - lo[k];
}

}  // namespace

bool CmdCrystalUnit::MinimumImageReach(double* radius, double along[3]) const
{
    *radius = 0.0;
    along[0] = along[1] = along[2] = 0.0;
    if (!IsValid() || m_nimgtrans < 1) return false;
    if (IsRectangularBox()) {
        for (int k = 0; k < 3; k++) along[k] = 0.5 * m_xcell[k];
        *radius = 0.5 * std::sqrt(m_xcell[0] * m_xcell[0] + m_xcell[1] * m_xcell[1] + m_xcell[2] * m_xcell[2]);
        return true;
    }
    // The region is bounded by the planes d.T = |T|^2 / 2 of the first-shell
    // translations T; its corners are where three planes meet inside all
    // the others, and both maxima lie at corners.
    const int n = m_nimgtrans;
    double half[kMaxImages];
    for (int j = 0; j < n; j++) {
        const double* t = m_imgtrans[j];
        half[j] = 0.5 * (t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    }
    double r2 = 0.0;
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++)
            for (int c = b + 1; c < n; c++) {
                const double* A = m_imgtrans[a];
                const double* B = m_imgtrans[b];
                const double* C = m_imgtrans[c];
                // d = (hA (B x C) + hB (C x A) + hC (A x B)) / (A . (B x C))
                const double bc[3] = {B[1] * C[2] - B[2] * C[1], B[2] * C[0] - B[0] * C[2], B[0] * C[1] - B[1] * C[0]};
                const double ca[3] = {C[1] * A[2] - C[2] * A[1], C[2] * A[0] - C[0] * A[2], C[0] * A[1] - C[1] * A[0]};
                const double ab[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
                const double det = A[0] * bc[0] + A[1] * bc[1] + A[2] * bc[2];
                if (std::fabs(det) < 1e-9 * m_volume) continue;
                double d[3];
                for (int k = 0; k < 3; k++) d[k] = (half[a] * bc[k] + half[b] * ca[k] + half[c] * ab[k]) / det;
                bool inside = true;
                for (int j = 0; j < n && inside; j++) {
                    const double* t = m_imgtrans[j];
                    inside = t[0] * d[0] + t[1] * d[1] + t[2] * d[2] <= half[j] * (1.0 + 1e-9);
                }
                if (!inside) continue;
                r2 = std::max(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (int k = 0; k < 3; k++) along[k] = std::max(along[k], std::fabs(d[k]));
            }
    *radius = std::sqrt(r2);
    return true;
}

double CmdCrystalUnit::FirstShellShortfall(int n, const double* xyz, double reach) const
{
    if (n < 1) return 0.0;
    tpositions_ p = {n, xyz};
    return FirstShellShortfall(reach, &spreadsOfPositions, &p);
}

double CmdCrystalUnit::FirstShellShortfall(double reach, SpreadsFn spreads, void* ctx) const
{
    if (!IsValid() || m_nimgtrans < 1) return 0.0;
    // A pair d apart (d in the differences of the positions) meets the image
    // through a lattice translation T at |d - T| >= |u.T| - spread(u) for
    // every unit vector u.  The spreads along the axes (right-angled cells)
    // or the first-shell translations (the octahedron) serve every T; a T
    // they do not keep far enough is tried along its own direction too.
    double u[kMaxImages][3], w[kMaxImages];
    int nu = 0;
    for (int j = 0; j < (IsRectangularBox() ? 3 : m_nimgtrans); j++) {
        double* v = u[nu];
        if (IsRectangularBox()) {
            for (int d = 0; d < 3; d++) v[d] = d == j ? 1.0 : 0.0;
        } else {
            if (!m_imgtrans_half[j]) continue;
            const double* t = m_imgtrans[j];
            const double l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            for (int d = 0; d < 3; d++) v[d] = t[d] / l;
        }
        nu++;
    }
    spreads(ctx, nu, &u[0][0], w);
    // the translations outside the first shell, one of each inverse pair;
    // beyond three cell vectors a translation is farther still.  Those the
    // spreads above keep nearer than reach are measured along their own
    // directions, all in one call.
    double sep[kMaxShellProbes], len[kMaxShellProbes], dirs[3 * kMaxShellProbes], along[kMaxShellProbes];
    bool probe[kMaxShellProbes];
    int nt = 0, np = 0;
    for (int a = 0; a <= 3; a++)
        for (int b = -3; b <= 3; b++)
            for (int c = -3; c <= 3; c++) {
                if (a == 0 && (b < 0 || (b == 0 && c <= 0))) continue;
                bool shell = false;
                for (int j = 0; j < m_nimgtrans && !shell; j++)
                    shell = m_imgtrans_index[j][0] == a && m_imgtrans_index[j][1] == b && m_imgtrans_index[j][2] == c;
                if (shell) continue;
                const int idx[3] = {a, b, c};
                double t[3];
                F2O(idx, t);
                double s = -HUGE_VAL;
                for (int m = 0; m < nu; m++)
                    s = std::max(s, std::fabs(u[m][0] * t[0] + u[m][1] * t[1] + u[m][2] * t[2]) - w[m]);
                sep[nt] = s;
                len[nt] = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                probe[nt] = s < reach;
                if (probe[nt]) {
                    for (int d = 0; d < 3; d++) dirs[3 * np + d] = t[d] / len[nt];
                    np++;
                }
                nt++;
            }
    if (np > 0) spreads(ctx, np, dirs, along);
    double worst = HUGE_VAL;
    for (int k = 0, q = 0; k < nt; k++) {
        double s = sep[k];
        if (probe[k]) s = std::max(s, len[k] - along[q++]);
        worst = std::min(worst, s);
    }
    return std::max(0.0, reach - worst);
}
