// Geometric operations of the 3-vector that are too long to live inline.
#include "numeric/mdxyzcoord.h"

#include <cstdio>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdconstants.h"

namespace {
// The same number is held against quantities of other kinds too: angles in radians, products of
// two lengths, the squared length of a normal and a component of a cross product. Changing it
// moves all those thresholds together.
const double kTol = 1e-10;  // lengths, equal components, line parameters
using mdconst::kPi;
const double kHalfPi = 0.5 * kPi;
}  // namespace

// The string reader of a vector lives with the vector, so that the string
// type needs nothing above it.
void CmdXYZCoord::BadIndex(int i)
{
    CsysUtility::logpfs("** invalid CmdXYZCoord::operator[%d]\n", i);
}

// A null or unreadable string leaves its component as it was. The return value speaks for z alone:
// 1 when sz gave a number, 0 when it was null or held no number, and EOF when it ended before one.
int CmdXYZCoord::Set(const char* sx, const char* sy, const char* sz)
{
    double v;
    if (sx && std::sscanf(sx, "%lf", &v) == 1) x = v;
    if (sy && std::sscanf(sy, "%lf", &v) == 1) y = v;
    if (!sz) return 0;
    const int n = std::sscanf(sz, "%lf", &v);
    if (n == 1) z = v;
    return n;
}

int CmdXYZCoord::Set(const CmdString& sx, const CmdString& sy, const CmdString& sz)
{
    return Set(sx.c_str(), sy.c_str(), sz.c_str());
}

// With both arms equally long, their sum is the diagonal of a rhombus and so bisects the angle
// between them. For (2,0,0) and p = (0,5,0), q becomes (0,2,0) and the result is (1,1,0). Arms in
// opposite directions cancel to the zero vector.
CmdXYZCoord CmdXYZCoord::GetHalfVertex(const CmdXYZCoord& p) const
{
    CmdXYZCoord q(p);
    q.ScaletoLength(Length());  // a p shorter than 1e-10 stays as it is
    q += *this;
    q *= 0.5;
    return q;
}

bool CmdXYZCoord::InRangeRcut(const CmdXYZCoord& lo, const CmdXYZCoord& hi, double r) const
{
    const double p[3] = {x, y, z};
    const double l[3] = {lo.x, lo.y, lo.z};
    const double h[3] = {hi.x, hi.y, hi.z};
    // Quick rejection against the box widened by r. The negated test also turns away a coordinate
    // that is not a number.
    for (int k = 0; k < 3; k++)
        if (!(p[k] >= l[k] - r && p[k] <= h[k] + r)) return false;
    // distance to the box on the axes where the point lies outside [lo, hi]
    int nout = 0;
    double d2 = 0.0;
    for (int k = 0; k < 3; k++) {
        double d = 0.0;
        if (p[k] < l[k])
            d = l[k] - p[k];
        else if (p[k] > h[k])
            d = p[k] - h[k];
        else
            continue;
        nout++;
        d2 += d * d;
    }
    // With a single axis outside, the first loop has already shown that the distance is at most r.
    // With two or three, the widened box still includes corners that are too far: for a box 0..10
    // and r = 3, the point (12,12,5) has d2 = 8 < 9 and passes, while (12.5,12.5,5) has 12.5 and
    // fails.
    if (nout <= 1) return true;  // inside, or in a face slab
    return d2 < r * r;           // edge or corner region: rounded
}

// The angle is measured at v, between the arms to this point and to p. A zero-length arm gives pi
// here, whereas AngleWithVector gives 0 for a zero vector.
double CmdXYZCoord::AngleWithPoints(const CmdXYZCoord& p, const CmdXYZCoord& v) const
{
    const CmdXYZCoord r1 = *this - v;
    const CmdXYZCoord r2 = p - v;
    const double c = r1.Dot(r2) / (r1.Length() * r2.Length());
    if (!(c >= -1.0)) return kPi;  // also a zero-length arm (NaN)
    if (c > 1.0) return 0.0;
    return std::acos(c);
}

double CmdXYZCoord::AngleWithVector(const CmdXYZCoord& p) const
{
    const double g = Length() * p.Length();
    if (g < kTol) return 0.0;
    double c = Dot(p) / g;
    if (c > 1.0) return 0.0;
    if (c < -1.0) return kPi;
    return std::acos(c);
}

// The double next below 1 already has an arc cosine near 1.5e-8, so this holds only when the
// computed cosine reaches 1 or when the product of the lengths is below the tolerance.
bool CmdXYZCoord::IsZeroAngleWithVector(const CmdXYZCoord& p) const
{
    return std::fabs(AngleWithVector(p)) < kTol;
}

bool CmdXYZCoord::IsStraightAngleWithVector(const CmdXYZCoord& p) const
{
    return std::fabs(std::fabs(AngleWithVector(p)) - kPi) < kTol;
}

bool CmdXYZCoord::IsZeroOrStaightAngleWithVector(const CmdXYZCoord& p) const
{
    return IsZeroAngleWithVector(p) || IsStraightAngleWithVector(p);
}

bool CmdXYZCoord::IsAcuteAngleWithVector(const CmdXYZCoord& p) const
{
    if (Length() * p.Length() < kTol) return true;
    return AngleWithVector(p) < kHalfPi;
}

double CmdXYZCoord::AngleWithPlane(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3) const
{
    CmdXYZCoord n = p2 - p1;
    n.Cross(p3 - p1);
    const double m = AngleWithVector(n);
    return m > kHalfPi ? m - kHalfPi : m + kHalfPi;
}

// The absolute value of z makes the result the same above and below the plane, from 0 to pi/2.
// atan2 needs no division, so a vector along z is no special case.
double CmdXYZCoord::AngleWithXYPlane() const
{
    return std::atan2(std::fabs(z), std::sqrt(x * x + y * y));
}

// Uses only its four arguments, not this vector. The angle lies between the normals of the planes
// p1-p2-p3 and p2-p3-p4. If three consecutive points are collinear, one normal vanishes and the
// result is not a number, which passes both range tests.
double CmdXYZCoord::Dihedral_Rad(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3,
                                 const CmdXYZCoord& p4) const
{
    const CmdXYZCoord a = p1 - p2;
    const CmdXYZCoord b = p3 - p2;
    const CmdXYZCoord c = p3 - p4;
    CmdXYZCoord n1(a);
    n1.Cross(b);
    CmdXYZCoord n2(b);
    n2.Cross(c);
    const double cs = n1.Dot(n2) / std::sqrt(n1.SMagnitude() * n2.SMagnitude());
    if (cs > 1.0) return 0.0;
    if (cs < -1.0) return -kPi;
    const double phi = std::acos(cs);
    // The arc cosine has no sign; the side of the second plane on which p1 lies supplies it. For
    // (1,0,0), (0,0,0), (0,0,1), (0,1,1), n2 is (1,0,0) and a.n2 = 1, giving +pi/2. A flat trans
    // arrangement has a.n2 = 0 and gives -pi.
    return a.Dot(n2) > 0.0 ? phi : -phi;
}

double CmdXYZCoord::Dihedral(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3,
                             const CmdXYZCoord& p4) const
{
    return Dihedral_Rad(p1, p2, p3, p4) * mdconst::kDegPerRad;
}

// Dividing by d.d lets d have any length except zero. For the point (3,4,0), d = (2,0,0) and p at
// the origin, t = 6/4 = 1.5 and the foot is (3,0,0).
CmdXYZCoord CmdXYZCoord::ProjectAtLine(const CmdXYZCoord* d, const CmdXYZCoord* p) const
{
    const double t = (*this - *p).Dot(*d) / d->Dot(*d);
    return CmdXYZCoord(p->x + t * d->x, p->y + t * d->y, p->z + t * d->z);
}

CmdXYZCoord CmdXYZCoord::ProjectAtLine(const double* d, const double* p) const
{
    const CmdXYZCoord dd(d), pp(p);
    return ProjectAtLine(&dd, &pp);
}

double CmdXYZCoord::DistanceWidthLine(const CmdXYZCoord* d, const CmdXYZCoord* p) const
{
    return ProjectAtLine(d, p).DistanceWithPoint(this);
}

double CmdXYZCoord::DistanceWidthLine(const double* d, const double* p) const
{
    return ProjectAtLine(d, p).DistanceWithPoint(this);
}

// Moves this vector itself. (a, b, c) must have unit length, since only then is s the signed
// distance to the plane ax + by + cz + e = 0. With (0,0,1,-2), a point at z = 5 has s = 3 and
// lands at z = 2; ReflectAtPlane takes it to z = -1.
CmdXYZCoord& CmdXYZCoord::ProjectAtPlane(double a, double b, double c, double e)
{
    const double s = a * x + b * y + c * z + e;
    x -= s * a;
    y -= s * b;
    z -= s * c;
    return *this;
}

CmdXYZCoord& CmdXYZCoord::ReflectAtPlane(double a, double b, double c, double e)
{
    const double s2 = 2.0 * (a * x + b * y + c * z + e);
    x -= s2 * a;
    y -= s2 * b;
    z -= s2 * c;
    return *this;
}

CmdXYZCoord& CmdXYZCoord::ReflectAtPoint(const CmdXYZCoord& p)
{
    x = 2.0 * p.x - x;
    y = 2.0 * p.y - y;
    z = 2.0 * p.z - z;
    return *this;
}

// Gives a vector perpendicular to this one but not of unit length, so callers scale it. For
// (2,7,4) it is (1,0,-0.5), whose dot product is 2 - 2 = 0.
CmdXYZCoord CmdXYZCoord::GetVertex() const
{
    if (std::fabs(z) >= kTol) return CmdXYZCoord(1.0, 0.0, -x / z);
    return CmdXYZCoord(0.0, 0.0, 1.0);
}

// The point is on the line a-b when its line parameters agree on every axis
// along which the line advances; on an axis along which the line does not
// advance the point must agree with a instead.
bool CmdXYZCoord::IsInline(const CmdXYZCoord* a, const CmdXYZCoord* b) const
{
    const double d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    const double r[3] = {x - a->x, y - a->y, z - a->z};
    double t[3];
    bool used[3];
    for (int k = 0; k < 3; k++) {
        used[k] = std::fabs(d[k]) >= kTol;
        if (!used[k]) {
            if (std::fabs(r[k]) > kTol) return false;
            continue;
        }
        t[k] = r[k] / d[k];
    }
    int first = -1;
    for (int k = 0; k < 3; k++) {
        if (!used[k]) continue;
        if (first < 0)
            first = k;
        else if (!(std::fabs(t[first] - t[k]) < kTol))
            return false;
    }
    // The parameter is not limited to 0..1, so points beyond a or b count as well: (3,6,0) has t =
    // 1.5 on both used axes of the line (0,0,0)-(2,4,0). If a and b coincide, only a point at a
    // gets here.
    return true;
}

// The order of the factors sets the direction: (0,0,0), (1,0,0), (1,1,0), counterclockwise seen
// from +z, give (0,0,-1). The overloads for four and five points inherit this sense.
CmdXYZCoord CmdXYZCoord::GetNormalFromPoint(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3) const
{
    CmdXYZCoord n = p3 - p2;
    n.Cross(p2 - p1);
    n.Normalize();
    return n;
}

CmdXYZCoord CmdXYZCoord::GetNormalFromPoint(const double* p1, const double* p2, const double* p3) const
{
    const CmdXYZCoord a(p1), b(p2), c(p3);
    CmdXYZCoord n = c - b;
    n.Cross(b - a);
    const double n2 = n.SMagnitude();
    // n2 is a squared length, so the points are logged once the cross product is shorter than
    // 1e-5. Unless it is exactly zero, it is still scaled to unit length.
    if (n2 < kTol) {
        CsysUtility::logpfs("%10.5f%10.5f%10.5f\n", p1[0], p1[1], p1[2]);
        CsysUtility::logpfs("%10.5f%10.5f%10.5f\n", p2[0], p2[1], p2[2]);
        CsysUtility::logpfs("%10.5f%10.5f%10.5f\n", p3[0], p3[1], p3[2]);
        CsysUtility::logpfs("zero vector\n\n");
    }
    // Collinear points have no normal: the zero vector is returned for them.
    if (n2 > 0.0) n *= 1.0 / std::sqrt(n2);
    return n;
}

// The two triangles run through their shared edge c2-c4 in opposite directions, which makes their
// normals point to the same side. Both are unit vectors, so the larger triangle gets no more
// weight.
CmdXYZCoord CmdXYZCoord::GetNormalFromPoint(const CmdXYZCoord& c1, const CmdXYZCoord& c2, const CmdXYZCoord& c3,
                                            const CmdXYZCoord& c4) const
{
    CmdXYZCoord n = GetNormalFromPoint(c4, c1, c2);
    n += GetNormalFromPoint(c3, c4, c2);
    n.Normalize();
    return n;
}

// The four triangles form a closed fan about c2 with the rim c4, c1, c5, c3. Each must keep its
// point order, or its normal would be subtracted from the sum instead of added.
CmdXYZCoord CmdXYZCoord::GetNormalFromPoint(const CmdXYZCoord& c1, const CmdXYZCoord& c2, const CmdXYZCoord& c3,
                                            const CmdXYZCoord& c4, const CmdXYZCoord& c5) const
{
    CmdXYZCoord n = GetNormalFromPoint(c4, c1, c2);
    n += GetNormalFromPoint(c1, c5, c2);
    n += GetNormalFromPoint(c5, c3, c2);
    n += GetNormalFromPoint(c3, c4, c2);
    n.Normalize();
    return n;
}

// Solve A.v = |A| cos(alpha), B.v = |B| cos(beta) for vy and vz as linear
// functions of vx, then |v| = 1 gives a quadratic in vx with two roots, the
// two mirror images of the wanted direction about the plane of A and B.
CmdXYZCoord CmdXYZCoord::VectorWith2Angles(const CmdXYZCoord& a, double alpha, const CmdXYZCoord& b, double beta,
                                           bool largerfirst)
{
    const double ca = a.Length() * std::cos(alpha);
    const double cb = b.Length() * std::cos(beta);
    // Determinant of the two equations for vy and vz, equal to the x component of a x b. It
    // vanishes when a and b are parallel or their plane contains the x axis.
    const double g = b.z * a.y - b.y * a.z;
    double r1, r2;
    if (std::fabs(g) < kTol) {
        CsysUtility::logpfs("divide by zero, Vectorwit\n");
        r1 = 1.0;
    } else {
        r1 = 1.0 / g;
    }
    if (std::fabs(-g) < kTol) {
        CsysUtility::logpfs("divide by zero, Vectorwit\n");
        r2 = 1.0;
    } else {
        r2 = 1.0 / (-g);
    }
    // vy = p0 + p1*vx, vz = q0 + q1*vx
    const double p0 = (ca * b.z - a.z * cb) * r1;
    const double p1 = (a.z * b.x - a.x * b.z) * r1;
    const double q0 = (b.y * ca - a.y * cb) * r2;
    const double q1 = (a.y * b.x - b.y * a.x) * r2;
    const double k2 = 1.0 + p1 * p1 + q1 * q1;
    const double k1 = 2.0 * (p0 * p1 + q0 * q1);
    const double k0 = p0 * p0 + q0 * q0 - 1.0;
    double disc = k1 * k1 - 4.0 * k2 * k0;
    // Below zero, no unit vector meets both angles, or rounding has spoilt a double root. The
    // result then keeps both dot products but is longer than 1: a = (0,1,0), b = (0,0,1) and both
    // angles 30 degrees give disc = -2 and v = (0, 0.866, 0.866).
    if (disc < 0.0) disc = 0.0;
    const double sq = std::sqrt(disc);
    const double lo = (-k1 - sq) / (2.0 * k2);
    const double hi = (-k1 + sq) / (2.0 * k2);
    auto make = [&](double vx) { return CmdXYZCoord(vx, p0 + p1 * vx, q0 + q1 * vx); };
    CmdXYZCoord v = make(largerfirst ? hi : lo);
    CmdXYZCoord m = v - a;
    m.Cross(b - a);
    // s equals -v.(a x b), so its sign tells on which side of the plane of a and b the root lies;
    // the other root lies on the opposite side. With those a and b and both angles 60 degrees, the
    // roots are (+-0.707, 0.5, 0.5): largerfirst ends with -0.707, the other choice with +0.707.
    const double s = v.Dot(m);
    if (largerfirst) {
        if (!(s > 0.0)) v = make(lo);
    } else {
        if (s >= 0.0) v = make(hi);
    }
    return v;
}

// Picks the solution on the side of the plane of a and b that a x b points away from.
CmdXYZCoord CmdXYZCoord::VectorWithVector2Angle2D(const CmdXYZCoord& a, double alpha, const CmdXYZCoord& b,
                                                  double beta) const
{
    return VectorWith2Angles(a, alpha, b, beta, true);
}

// Picks the mirror solution, on the side that a x b points to.
CmdXYZCoord CmdXYZCoord::VectorWithVector2Angle2L(const CmdXYZCoord& a, double alpha, const CmdXYZCoord& b,
                                                  double beta) const
{
    return VectorWith2Angles(a, alpha, b, beta, false);
}

// Rodrigues: v' = cos t v + sin t (u x v) + (1 - cos t)(u.v) u
void CmdXYZCoord::RotateAtAxis_InRad(CmdXYZCoord& u, double theta)
{
    // The caller's axis is normalized in place and stays so after the call.
    u.Normalize();
    const double c = std::cos(theta), s = std::sin(theta);
    // The cross product and f need all three old components, so both are computed before x, y and
    // z are overwritten.
    CmdXYZCoord uxv(u);
    uxv.Cross(*this);
    const double f = (1.0 - c) * u.Dot(*this);
    x = c * x + s * uxv.x + f * u.x;
    y = c * y + s * uxv.y + f * u.y;
    z = c * z + s * uxv.z + f * u.z;
}

void CmdXYZCoord::RotateAtAxis_InRad(const CmdXYZCoord& point, CmdXYZCoord& u, double theta)
{
    *this -= point;
    RotateAtAxis_InRad(u, theta);
    *this += point;
}

void CmdXYZCoord::RotateAtSegment_InRad(const CmdXYZCoord& a, const CmdXYZCoord& b, double theta)
{
    CmdXYZCoord u = b - a;
    RotateAtAxis_InRad(a, u, theta);
}

// Turns in the opposite sense to RotateAtAxis_InRad about +x: a quarter turn takes (0,1,0) to
// (0,0,-1), not (0,0,1). RotateY_InRad and RotateZ_InRad are likewise reversed about their axes.
void CmdXYZCoord::RotateX_InRad(double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    const double ny = y * c + z * s;
    const double nz = z * c - y * s;
    y = ny;
    z = nz;
}

void CmdXYZCoord::RotateY_InRad(double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    const double nx = x * c - z * s;
    const double nz = z * c + x * s;
    x = nx;
    z = nz;
}

void CmdXYZCoord::RotateZ_InRad(double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    const double nx = x * c + y * s;
    const double ny = y * c - x * s;
    x = nx;
    y = ny;
}

// The axis is perpendicular to this vector, so the vector swings by the full theta and keeps its
// length. The axis depends on the vector: (0,0,2) turns about x, and a quarter turn gives
// (0,-2,0).
void CmdXYZCoord::RoateAtOrigin_InRad(double theta)
{
    CmdXYZCoord axis = GetVertex();
    RotateAtAxis_InRad(axis, theta);
}

void CmdXYZCoord::RotateAtPoint_InRad(const CmdXYZCoord& p, double theta)
{
    CmdXYZCoord off = *this - p;
    off.RoateAtOrigin_InRad(theta);
    *this = p + off;
}

// Here the perpendicular from GetVertex is itself the result, scaled to the old length, and not
// the axis as in RoateAtOrigin_InRad. (3,0,4) has length 5 and becomes (4,0,-3).
CmdXYZCoord& CmdXYZCoord::RotateAtOrign90deg()
{
    const double l = Length();
    CmdXYZCoord v = GetVertex();
    v.ScaletoLength(l);
    Copy(v);
    return *this;
}
