// CmdReactCoord: the value of every kind and the geometric primitives with
// their gradients (distance, angle, dihedral of group centres).
#include <cmath>
#include <vector>

#include "base/predef.h"
#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord.h"
#include "numeric/mdxyzcoord.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kPi;

// The callers choose the argument order for its direction: sub(b, a, d) gives the vector from a to
// b, and the signs of the gradients below rest on that.
inline void sub(const double* a, const double* b, double* r)
{
    r[0] = a[0] - b[0];
    r[1] = a[1] - b[1];
    r[2] = a[2] - b[2];
}
inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The result must not overlap an input: r[0] is stored before a[0] and b[0] are read for the other
// two components.
inline void cross(const double* a, const double* b, double* r)
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}
inline void setv(double* r, double x, double y, double z)
{
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

// Unweighted spread of group atoms: rms of z about its mean (zOnly) or rms
// distance from the plain mean; not a number for an empty group.
double spread(const CmdPSF_AtomGroup& g, const double* x, const int* map, bool zOnly)
{
    const int n = g.size();
    double c[3] = {0.0, 0.0, 0.0};
    for (int a : g.m_atoms)
        for (int d = 0; d < 3; ++d) c[d] += x[3 * map[a] + d];
    // For an empty group this is 0/0, so the mean and then the result become not a number, with no
    // trap and no special case.
    for (double& v : c) v /= n;
    double s = 0.0;
    for (int a : g.m_atoms) {
        const double* p = x + 3 * map[a];
        if (zOnly) {
            s += (p[2] - c[2]) * (p[2] - c[2]);
        } else {
            double r[3];
            sub(p, c, r);
            s += dot(r, r);
        }
    }
    // Atoms at z = 1 and z = 3 have mean 2 and s = 2, so with zOnly the result is sqrt(2 / 2) = 1.
    // Masses play no part.
    return std::sqrt(s / n);
}

// A group made whole in a periodic cell, as compact arrays in group order
// that `g` (the indices 0 .. n-1) reads through the identity map.  The
// whole form differs from the raw positions by cell vectors only.
struct twholegroup_ {
    std::vector<double> x, m;
    std::vector<int> map;
    CmdPSF_AtomGroup g;
    // The vectors get their final sizes here because wholePositions writes straight into x. The
    // weights start at 1.0 and keep that value when m0 is null.
    twholegroup_(CmdReactCoord& rc, int k, const double* x0, const double* m0, const int* map0,
                 const CmdCrystalUnit& cell)
        : x((size_t)3 * (size_t)rc.m_groups[(size_t)k].size()), m((size_t)rc.m_groups[(size_t)k].size(), 1.0),
          map((size_t)rc.m_groups[(size_t)k].size())
    {
        const CmdPSF_AtomGroup& src = rc.m_groups[(size_t)k];
        const int n = src.size();
        rc.wholePositions(k, x0, map0, cell, x.data());
        for (int k = 0; k < n; ++k) {
            map[(size_t)k] = k;
            g.Add(k);
            // Masses are looked up by atom number through map0, then stored by group position. For
            // a group {7, 9}, entry 1 takes m0[map0[9]], while g holds 1 and map[1] is 1.
            if (m0) m[(size_t)k] = m0[map0[src.m_atoms[(size_t)k]]];
        }
    }
};

// how many group centres the value of a kind reads
int centresOf(int kind)
{
    // CalcValue uses this count to bound its loop over centres. It must not exceed 4, the number
    // of slots in the array there.
    switch (kind) {
    case CmdReactCoord::RC_DIST: case CmdReactCoord::RC_ZCOM: case CmdReactCoord::RC_YCOM:
    case CmdReactCoord::RC_XCOM:
        return 2;
    case CmdReactCoord::RC_ANGLE:
        return 3;
    case CmdReactCoord::RC_DIHE:
        return 4;
    case CmdReactCoord::RC_ZRANGE: case CmdReactCoord::RC_ZBLOCK: case CmdReactCoord::RC_ZWALL:
    case CmdReactCoord::RC_RRANGE: case CmdReactCoord::RC_RBLOCK: case CmdReactCoord::RC_RWALL:
    case CmdReactCoord::RC_POS: case CmdReactCoord::RC_PAXIS: case CmdReactCoord::RC_DIST2LINE:
    case CmdReactCoord::RC_DIST2PLANE:
        return 1;
    default:
        // The gyration and RMSD kinds end here: they work on the atoms themselves, so no centre is
        // computed for them.
        return 0;
    }
}

}  // namespace

// ============================================================ primitives

double CmdReactCoord::calcdistanceforce(const double* a, const double* b, double* ga, double* gb)
{
    double d[3];
    sub(b, a, d);
    const double r = std::sqrt(dot(d, d));
    // coincident points: the distance has no direction, so no gradient
    if (!(r > 0.0)) {
        setv(ga, 0.0, 0.0, 0.0);
        setv(gb, 0.0, 0.0, 0.0);
        // The negated test also catches a distance that is not a number, which is handed back as
        // it is with zero gradients.
        return r;
    }
    // The gradient is the unit vector along the line. For a at the origin and b = (0, 0, 2), r is
    // 2, gb is (0, 0, 1) and ga is (0, 0, -1).
    for (int k = 0; k < 3; ++k) {
        gb[k] = d[k] / r;
        ga[k] = -gb[k];
    }
    return r;
}

// Gives the angle at b, in radians, between the arms to a and c. With a = (1, 0, 0), b at the
// origin and c = (0, 2, 0), t is 0 and s is -1, so ga is (0, -1, 0), gc is (-0.5, 0, 0) and gb is
// (0.5, 1, 0).
double CmdReactCoord::calcangleforce(const double* a, const double* b, const double* c, double* ga, double* gb,
                                     double* gc)
{
    double u[3], v[3];
    sub(a, b, u);
    sub(c, b, v);
    const double lu = std::sqrt(dot(u, u)), lv = std::sqrt(dot(v, v));
    // An arm of no length has no direction and would be divided by below, so the angle is set to
    // pi with zero gradients.
    if (!(lu > 0.0) || !(lv > 0.0)) {
        setv(ga, 0.0, 0.0, 0.0);
        setv(gb, 0.0, 0.0, 0.0);
        setv(gc, 0.0, 0.0, 0.0);
        return kPi;
    }
    const double luv = lu * lv;
    const double t = dot(u, v) / luv;
    // Rounding can push the cosine just past 1 in size, where acos gives not a number. The two
    // tests that follow replace that result with the limit angle.
    double angle = std::acos(t);
    if (t < -1.0) angle = kPi;
    if (t > 1.0) angle = 0.0;
    // near a straight angle the derivative of acos is kept finite
    const double one = std::fabs(t) > 0.999 ? 1.0 + MACEPSILONd - t * t : 1.0 - t * t;
    const double s = -1.0 / std::sqrt(one);
    for (int k = 0; k < 3; ++k) {
        ga[k] = s * (v[k] / luv - t * u[k] / (lu * lu));
        gc[k] = s * (u[k] / luv - t * v[k] / (lv * lv));
        // Shifting all three points together leaves the angle unchanged, so the gradients must sum
        // to zero and the middle one follows from the others.
        gb[k] = -ga[k] - gc[k];
    }
    return angle;
}

// phi = atan2(|b2| b1.(b2 x b3), (b1 x b2).(b2 x b3)) with the analytic
// derivatives of the four points (they sum to zero).
double CmdReactCoord::calcdihedralforce(const double* a, const double* b, const double* c, const double* d,
                                        double* ga, double* gb, double* gc, double* gd)
{
    double b1[3], b2[3], b3[3], m[3], n[3];
    sub(b, a, b1);
    sub(c, b, b2);
    sub(d, c, b3);
    cross(b1, b2, m);
    cross(b2, b3, n);
    const double lb2 = std::sqrt(dot(b2, b2));
    // Both arguments carry the same factor |m||n|, so neither normal needs scaling, and atan2
    // keeps the sign of the turn. For b1 = (1, 0, 0), b2 = (0, 0, 1), b3 = (0, 1, 0) they are -1
    // and 0, which gives -pi/2.
    const double phi = std::atan2(lb2 * dot(b1, n), dot(m, n));
    const double mm = dot(m, m), nn = dot(n, n);
    // When three successive points lie on one line, a plane normal vanishes and the divisions by
    // mm or nn below have no meaning. The gradients are then zero, and phi is still returned.
    if (!(mm > 0.0) || !(nn > 0.0) || !(lb2 > 0.0)) {
        setv(ga, 0.0, 0.0, 0.0);
        setv(gb, 0.0, 0.0, 0.0);
        setv(gc, 0.0, 0.0, 0.0);
        setv(gd, 0.0, 0.0, 0.0);
        return phi;
    }
    const double fa = -lb2 / mm, fd = lb2 / nn;
    // p and q are the parts of b1 and b3 along b2, as fractions of b2. They share the end
    // gradients out between the two middle points.
    const double p = dot(b1, b2) / (lb2 * lb2), q = dot(b3, b2) / (lb2 * lb2);
    for (int k = 0; k < 3; ++k) {
        ga[k] = fa * m[k];
        gd[k] = fd * n[k];
        gb[k] = -(1.0 + p) * ga[k] + q * gd[k];
        gc[k] = -(1.0 + q) * gd[k] + p * ga[k];
    }
    return phi;
}

// ================================================================ values

double CmdReactCoord::CalcValue(const double* x, const double* m, const int* map, const double* ref1,
                                const double* ref2, const CmdCrystalUnit* cell)
{
    m_value = 0.0;
    // The cases below set only the components they need, RC_ZCOM for one writes a single axis, so
    // whatever the last evaluation left must go first.
    for (auto& g : m_grad) setv(g, 0.0, 0.0, 0.0);
    const int ng = (int)m_groups.size();
    double c[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const int nc = centresOf(m_itype);
    // The cell pointer is followed only where this flag is true, so isPeriodic decides whether a
    // cell is used at all.
    const bool periodic = isPeriodic(cell);
    for (int k = 0; k < ng && k < nc; ++k) {
        if (periodic) {
            wholeCentre(k, x, m, map, *cell, c[k]);
            // each centre at the image nearest the one before it: every
            // vector between successive centres is a minimum image
            if (k > 0 && nc > 1) nearestImageOf(*cell, c[k - 1], c[k]);
        } else {
            m_groups[(size_t)k].GetMassCenter(x, m, map, c[k]);
        }
    }

    switch (m_itype) {
    case RC_ZRGY:
    case RC_RGY:
        if (ng > 0 && periodic) {
            // The compact copy has to live until spread returns, since the atom indices and the
            // map passed on belong to it.
            const twholegroup_ w(*this, 0, x, m, map, *cell);
            m_value = spread(w.g, w.x.data(), w.map.data(), m_itype == RC_ZRGY);
        } else if (ng > 0) {
            m_value = spread(m_groups[0], x, map, m_itype == RC_ZRGY);
        }
        break;
    case RC_DIST:
        m_value = calcdistanceforce(c[0], c[1], m_grad[0], m_grad[1]);
        break;
    case RC_ZCOM:
    case RC_YCOM:
    case RC_XCOM: {
        const int axis = m_itype == RC_ZCOM ? 2 : (m_itype == RC_YCOM ? 1 : 0);
        // The difference is signed, second group minus first: centres at z = 3 and z = 10 give 7,
        // and swapping the groups gives -7.
        m_value = c[1][axis] - c[0][axis];
        m_grad[0][axis] = -1.0;
        m_grad[1][axis] = 1.0;
        break;
    }
    case RC_ANGLE:
        m_value = calcangleforce(c[0], c[1], c[2], m_grad[0], m_grad[1], m_grad[2]);
        break;
    case RC_DIHE:
        m_value = calcdihedralforce(c[0], c[1], c[2], c[3], m_grad[0], m_grad[1], m_grad[2], m_grad[3]);
        break;
    case RC_RMSD:
    case RC_DRMSD:
        if (periodic)
            rmsdPeriodic(x, m, map, ref1, ref2, *cell, 0.0, nullptr);
        else
            rmsdValue(x, m, map, ref1, ref2);
        break;
    case RC_ZRANGE:
    case RC_ZBLOCK:
    case RC_ZWALL:
        m_value = c[0][2];
        m_grad[0][2] = 1.0;
        break;
    case RC_RRANGE:
    case RC_RBLOCK:
    case RC_RWALL: {
        double ga[3];
        if (periodic) nearestImageOf(*cell, m_Q, c[0]);
        // m_Q is a fixed point, so its gradient goes into the scratch array ga. Passing the centre
        // second puts the centre's gradient in m_grad[0].
        m_value = calcdistanceforce(m_Q, c[0], ga, m_grad[0]);
        break;
    }
    case RC_POS:
        // The centre is recorded before nearestImageOf may shift it, so m_results holds the
        // unshifted position while the distance uses the image nearest m_P.
        for (int k = 0; k < 3; ++k) m_results[k] = c[0][k];
        if (m_bRefPos) {
            if (periodic) nearestImageOf(*cell, m_P, c[0]);
            m_value = calcdistanceforce(c[0], m_P, m_grad[0], m_grad[1]);
        } else {
            // the first evaluation fixes the reference position; it is kept
            // (and written to the files) from then on
            for (int k = 0; k < 3; ++k) m_P[k] = c[0][k];
            // This first call returns the 0 set at the top, with zero gradients. Later calls take
            // the branch above and measure from m_P.
            m_bRefPos = true;
            m_bRefSet = true;
        }
        break;
    case RC_PAXIS:
        if (ng > 0 && periodic) {
            const twholegroup_ w(*this, 0, x, m, map, *cell);
            paxisValue(w.g, w.x.data(), w.m.data(), w.map.data(), c[0]);
        } else if (ng > 0) {
            paxisValue(m_groups[0], x, m, map, c[0]);
        }
        break;
    case RC_DIST2LINE:
    case RC_DIST2PLANE:
        lineValue(c[0]);
        break;
    default:
        break;
    }
    return m_value;
}

// Leaves its result in m_value and relies on CalcValue having zeroed it, because the early return
// writes nothing. RC_DRMSD also keeps its two terms in m_rmsd1 and m_rmsd2.
void CmdReactCoord::rmsdValue(const double* x, const double* m, const int* map, const double* ref1,
                              const double* ref2)
{
    // without its reference set there is nothing to compare with: value 0
    if (m_groups.size() < 2 || !ref1 || (m_itype == RC_DRMSD && !ref2)) return;
    const CmdPSF_AtomGroup& f = m_groups[0];
    const CmdPSF_AtomGroup& g = m_groups[1];
    if (m_itype == RC_RMSD) {
        m_value = rigidrmsdlist(ref1, x, f.GetDataBuffer(), f.size(), g.GetDataBuffer(), g.size(), map, m, &m_fit1,
                                true, false, false);
        return;
    }
    m_rmsd1 = rigidrmsdlist(ref2, x, f.GetDataBuffer(), f.size(), g.GetDataBuffer(), g.size(), map, m, &m_fit1, true,
                            false, false);
    m_rmsd2 = rigidrmsdlist(ref1, x, f.GetDataBuffer(), f.size(), g.GetDataBuffer(), g.size(), map, m, &m_fit2, true,
                            false, false);
    // The first term belongs to ref2 and the second to ref1, so the value falls as the structure
    // nears ref2. Terms of 1.5 and 4.0 give -2.5.
    m_value = m_rmsd1 - m_rmsd2;
}

// Fills m_results and leaves m_value at 0: entries 0 to 2 are the centre, 3 to 5 the axis, and 6
// to 8 its angles with x, y and z in degrees. An axis along z gives 90, 90 and 0.
void CmdReactCoord::paxisValue(const CmdPSF_AtomGroup& g, const double* x, const double* m, const int* map,
                               const double* c0)
{
    const CmdXYZCoord axis = g.GetPrincipalAxes(x, m, map);
    const CmdXYZCoord unit[3] = {CmdXYZCoord(1.0, 0.0, 0.0), CmdXYZCoord(0.0, 1.0, 0.0), CmdXYZCoord(0.0, 0.0, 1.0)};
    for (int k = 0; k < 3; ++k) {
        m_results[k] = c0[k];
        m_results[6 + k] = axis.AngleWithVector(unit[k]) * mdconst::kDegPerRad;
    }
    m_results[3] = axis.x;
    m_results[4] = axis.y;
    m_results[5] = axis.z;
}

void CmdReactCoord::lineValue(const double* c0)
{
    CmdXYZCoord foot(c0);
    if (m_itype == RC_DIST2LINE) {
        foot = foot.ProjectAtLine(m_Q, m_P);
    } else {
        // the coefficients are scaled by |(a, b, c)| so that the value is
        // the distance from the plane whatever the normal's length
        const double len = std::sqrt(dot(m_P, m_P));
        // With a zero normal there is no plane to project on, so the value and gradients stay at
        // the zeros CalcValue stored.
        if (!(len > 0.0)) return;
        // The constant term is divided by the same length as the normal, or the plane would move:
        // m_P = (0, 0, 2) with m_Q[0] = 6 is passed as (0, 0, 1) and 3.
        foot.ProjectAtPlane(m_P[0] / len, m_P[1] / len, m_P[2] / len, m_Q[0] / len);
    }
    double f[3], gf[3];
    foot.Copyto(f);
    // Treating the foot point as fixed still gives the full gradient: the foot moves only within
    // the line or plane, at right angles to the distance, so gf can be dropped.
    m_value = calcdistanceforce(c0, f, m_grad[0], gf);
}

double CmdReactCoord::CalcValue(const CmdPSF* psf)
{
    const int n = psf->GetAtomCount();
    if (n < 0) return 0.0;
    std::vector<double> x((size_t)3 * (size_t)n), r1((size_t)3 * (size_t)n), r2((size_t)3 * (size_t)n),
        m((size_t)n);
    std::vector<int> map((size_t)n);
    psf->GetCoordinates(x.data());
    psf->GetCoordinatesRef1(r1.data());
    psf->GetCoordinatesRef2(r2.data());
    psf->GetMasses(m.data());
    // The arrays are filled for all atoms in atom order, so atom number and array position agree
    // and the identity map is enough.
    for (int k = 0; k < n; ++k) map[(size_t)k] = k;
    // The bonds are bound before the evaluation starts, and the graph is built only when the box
    // is periodic.
    if (isPeriodic(&psf->m_box)) BindBonds(CmdBondGraph(*psf));
    return CalcValue(x.data(), m.data(), map.data(), r1.data(), r2.data(), &psf->m_box);
}
