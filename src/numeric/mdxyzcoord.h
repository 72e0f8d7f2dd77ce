// CmdXYZCoord: the 3-vector of the program (positions in Angstrom, directions,
// displacements, box corners) with its catalogue of geometric operations.
// Angles are radians everywhere except Dihedral(), which gives degrees.
// One tolerance, 1e-10, serves lengths, component equality and line tests.
#ifndef TAVIR_MDXYZCOORD_H
#define TAVIR_MDXYZCOORD_H

#include <cmath>
#include <type_traits>

class CmdString;

class CmdXYZCoord {
public:
    double x, y, z;

    // ---- construction and assignment ------------------------------------
    CmdXYZCoord() : x(0.0), y(0.0), z(0.0) {}
    explicit CmdXYZCoord(const CmdXYZCoord* p) : x(p->x), y(p->y), z(p->z) {}
    explicit CmdXYZCoord(const double* a) : x(a[0]), y(a[1]), z(a[2]) {}
    // Integer components only when all three are int, so that mixed literals
    // such as (1.5, 0, 0) pick the double form.
    template <typename I, typename = typename std::enable_if<std::is_same<I, int>::value>::type>
    CmdXYZCoord(I ix, I iy, I iz) : x(ix), y(iy), z(iz)
    {
    }
    CmdXYZCoord(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}
    CmdXYZCoord(const CmdXYZCoord&) = default;
    CmdXYZCoord& operator=(const CmdXYZCoord&) = default;
    virtual ~CmdXYZCoord() {}

    CmdXYZCoord& Set(const double* a)
    {
        x = a[0];
        y = a[1];
        z = a[2];
        return *this;
    }
    CmdXYZCoord& Set(double dx, double dy, double dz)
    {
        x = dx;
        y = dy;
        z = dz;
        return *this;
    }
    template <typename I, typename = typename std::enable_if<std::is_same<I, int>::value>::type>
    CmdXYZCoord& Set(I ix, I iy, I iz)
    {
        x = ix;
        y = iy;
        z = iz;
        return *this;
    }
    // Reads each text with "%lf"; a text that does not convert leaves its
    // component unchanged. Returns the conversion count of the third text.
    int Set(const char* sx, const char* sy, const char* sz);
    int Set(const CmdString& sx, const CmdString& sy, const CmdString& sz);
    CmdXYZCoord& Init(double dx, double dy, double dz) { return Set(dx, dy, dz); }
    void Copy(const CmdXYZCoord& p)
    {
        x = p.x;
        y = p.y;
        z = p.z;
    }
    void Copy(const CmdXYZCoord* p) { Copy(*p); }
    void Copyto(CmdXYZCoord* p) const
    {
        p->x = x;
        p->y = y;
        p->z = z;
    }
    void Copyto(CmdXYZCoord& p) const { Copyto(&p); }
    void Copyto(double* a) const
    {
        a[0] = x;
        a[1] = y;
        a[2] = z;
    }
    void GetValue(double* a) const { Copyto(a); }
    CmdXYZCoord& Reset()
    {
        x = y = z = 0.0;
        return *this;
    }
    void Exchange(CmdXYZCoord& p)
    {
        CmdXYZCoord t(*this);
        Copy(p);
        p.Copy(t);
    }
    void Exchange(CmdXYZCoord* p) { Exchange(*p); }
    // 0 gives x, 1 y, 2 z; any other index is reported and gives z.
    double& operator[](int i)
    {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i != 2) BadIndex(i);
        return z;
    }

    // ---- arithmetic -------------------------------------------------------
    CmdXYZCoord& operator+=(const CmdXYZCoord& p)
    {
        x += p.x;
        y += p.y;
        z += p.z;
        return *this;
    }
    CmdXYZCoord& plus(const CmdXYZCoord& p) { return *this += p; }
    CmdXYZCoord& operator-=(const CmdXYZCoord& p)
    {
        x -= p.x;
        y -= p.y;
        z -= p.z;
        return *this;
    }
    CmdXYZCoord operator+(const CmdXYZCoord& p) const { return CmdXYZCoord(x + p.x, y + p.y, z + p.z); }
    CmdXYZCoord operator-(const CmdXYZCoord& p) const { return CmdXYZCoord(x - p.x, y - p.y, z - p.z); }
    CmdXYZCoord& operator*=(double f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    CmdXYZCoord& Scale(double f) { return *this *= f; }
    CmdXYZCoord operator/=(double d)
    {
        x /= d;
        y /= d;
        z /= d;
        return *this;
    }
    CmdXYZCoord operator/(double d) const
    {
        const double r = 1.0 / d;
        return CmdXYZCoord(x * r, y * r, z * r);
    }
    CmdXYZCoord& Reverse()
    {
        x = -x;
        y = -y;
        z = -z;
        return *this;
    }
    CmdXYZCoord& invert()
    {
        x = 1.0 / x;
        y = 1.0 / y;
        z = 1.0 / z;
        return *this;
    }
    CmdXYZCoord& TranslateX(double d)
    {
        x += d;
        return *this;
    }
    CmdXYZCoord& TranslateY(double d)
    {
        y += d;
        return *this;
    }
    CmdXYZCoord& TranslateZ(double d)
    {
        z += d;
        return *this;
    }
    double Dot(const CmdXYZCoord& p) const { return x * p.x + y * p.y + z * p.z; }
    double Dot(const CmdXYZCoord* p) const { return Dot(*p); }
    // this := this x p
    void Cross(const CmdXYZCoord& p)
    {
        const double cx = y * p.z - z * p.y;
        const double cy = z * p.x - x * p.z;
        const double cz = x * p.y - y * p.x;
        x = cx;
        y = cy;
        z = cz;
    }
    void Cross(const CmdXYZCoord* p) { Cross(*p); }
    // this := M * this, M a row-major 3x3 matrix
    void Rotate(const double* m)
    {
        const double nx = m[0] * x + m[1] * y + m[2] * z;
        const double ny = m[3] * x + m[4] * y + m[5] * z;
        const double nz = m[6] * x + m[7] * y + m[8] * z;
        x = nx;
        y = ny;
        z = nz;
    }

    // ---- comparison, lengths, distances -----------------------------------
    bool IsEqual(const double* a) const
    {
        return std::fabs(x - a[0]) <= 1e-10 && std::fabs(y - a[1]) <= 1e-10 && std::fabs(z - a[2]) <= 1e-10;
    }
    bool IsEqual(const CmdXYZCoord& p) const
    {
        return std::fabs(x - p.x) <= 1e-10 && std::fabs(y - p.y) <= 1e-10 && std::fabs(z - p.z) <= 1e-10;
    }
    bool IsEqual(const CmdXYZCoord* p) const { return IsEqual(*p); }
    bool operator==(const CmdXYZCoord& p) const { return IsEqual(p); }
    // Zero when every component is below 1e-10 in magnitude.
    bool IsZero() const { return std::fabs(x) < 1e-10 && std::fabs(y) < 1e-10 && std::fabs(z) < 1e-10; }
    double SMagnitude() const { return x * x + y * y + z * z; }
    double Magnitude() const { return std::sqrt(SMagnitude()); }
    double Length() const { return Magnitude(); }
    double sDistanceWithPoint(const double* a) const
    {
        const double dx = x - a[0], dy = y - a[1], dz = z - a[2];
        return dx * dx + dy * dy + dz * dz;
    }
    double sDistanceWithPoint(const CmdXYZCoord* p) const
    {
        const double dx = x - p->x, dy = y - p->y, dz = z - p->z;
        return dx * dx + dy * dy + dz * dz;
    }
    double sDistanceWithPoint(const CmdXYZCoord& p) const { return sDistanceWithPoint(&p); }
    double SLength_with(const CmdXYZCoord* p) const { return sDistanceWithPoint(p); }
    double SLength_with(const double* a) const { return sDistanceWithPoint(a); }
    double DistanceWithPoint(const CmdXYZCoord* p) const { return std::sqrt(sDistanceWithPoint(p)); }
    double DistanceWithPoint(const CmdXYZCoord& p) const { return std::sqrt(sDistanceWithPoint(&p)); }
    double DistanceWithPoint(const double* a) const { return std::sqrt(sDistanceWithPoint(a)); }
    double Length_with(const CmdXYZCoord* p) const { return DistanceWithPoint(p); }
    double Length_with(const double* a) const { return DistanceWithPoint(a); }
    // Unit length; refused (false, unchanged) below 1e-10 or when not a number.
    bool Normalize()
    {
        const double l = Length();
        if (!(l >= 1e-10)) return false;
        const double r = 1.0 / l;
        x *= r;
        y *= r;
        z *= r;
        return true;
    }
    bool ScaletoLength(double target)
    {
        const double l = Length();
        if (!(l >= 1e-10)) return false;
        const double f = target / l;
        x *= f;
        y *= f;
        z *= f;
        return true;
    }
    bool ScaletoLength(const CmdXYZCoord& p) { return ScaletoLength(p.Length()); }
    bool ScaletoLength(const CmdXYZCoord* p) { return ScaletoLength(p->Length()); }
    CmdXYZCoord GetHalfVertex(const CmdXYZCoord& p) const;
    // lo <= this < hi on every axis
    bool InRange(const CmdXYZCoord& lo, const CmdXYZCoord& hi) const
    {
        return lo.x <= x && x < hi.x && lo.y <= y && y < hi.y && lo.z <= z && z < hi.z;
    }
    bool InRange(const CmdXYZCoord* lo, const CmdXYZCoord* hi) const { return InRange(*lo, *hi); }
    // Inside the closed box [lo, hi] grown by r with rounded edges and corners.
    bool InRangeRcut(const CmdXYZCoord& lo, const CmdXYZCoord& hi, double r) const;
    bool InRangeRcut(const CmdXYZCoord* lo, const CmdXYZCoord* hi, double r) const { return InRangeRcut(*lo, *hi, r); }

    // ---- angles (radians) -------------------------------------------------
    // Angle at vertex v between this - v and p - v; pi when an arm has no length.
    double AngleWithPoints(const CmdXYZCoord& p, const CmdXYZCoord& v) const;
    double AngleWithPoints(const CmdXYZCoord* p, const CmdXYZCoord* v) const { return AngleWithPoints(*p, *v); }
    double AngleWithVector(const CmdXYZCoord& p) const;
    double AngleWithVector(const CmdXYZCoord* p) const { return AngleWithVector(*p); }
    double AngleWithVector(const double* a) const { return AngleWithVector(CmdXYZCoord(a)); }
    bool IsZeroAngleWithVector(const CmdXYZCoord& p) const;
    bool IsStraightAngleWithVector(const CmdXYZCoord& p) const;
    bool IsZeroOrStaightAngleWithVector(const CmdXYZCoord& p) const;
    bool IsAcuteAngleWithVector(const CmdXYZCoord& p) const;
    bool IsAcuteAngleWithVector(const CmdXYZCoord* p) const { return IsAcuteAngleWithVector(*p); }
    double AngleWithPlane(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3) const;
    // Angle between this vector and the xy plane, in [0, pi/2]; 0 for the zero vector.
    double AngleWithXYPlane() const;
    // Signed dihedral p1-p2-p3-p4 (IUPAC sign); the vector itself takes no part.
    double Dihedral_Rad(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3,
                        const CmdXYZCoord& p4) const;
    double Dihedral_Rad(const CmdXYZCoord* p1, const CmdXYZCoord* p2, const CmdXYZCoord* p3,
                        const CmdXYZCoord* p4) const
    {
        return Dihedral_Rad(*p1, *p2, *p3, *p4);
    }
    // The same in degrees.
    double Dihedral(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3, const CmdXYZCoord& p4) const;
    double Dihedral(const CmdXYZCoord* p1, const CmdXYZCoord* p2, const CmdXYZCoord* p3, const CmdXYZCoord* p4) const
    {
        return Dihedral(*p1, *p2, *p3, *p4);
    }

    // ---- projections, reflections, lines and planes -----------------------
    // Foot of the perpendicular from this onto the line through p along d.
    CmdXYZCoord ProjectAtLine(const CmdXYZCoord* d, const CmdXYZCoord* p) const;
    CmdXYZCoord ProjectAtLine(const double* d, const double* p) const;
    double DistanceWidthLine(const CmdXYZCoord* d, const CmdXYZCoord* p) const;
    double DistanceWidthLine(const double* d, const double* p) const;
    // Plane a*x + b*y + c*z + e = 0 with (a, b, c) its unit normal.
    CmdXYZCoord& ProjectAtPlane(double a, double b, double c, double e);
    CmdXYZCoord& ReflectAtPlane(double a, double b, double c, double e);
    CmdXYZCoord& ReflectAtPoint(const CmdXYZCoord& p);
    CmdXYZCoord& ReflectAtPoint(const CmdXYZCoord* p) { return ReflectAtPoint(*p); }
    // A vector perpendicular to this one (not normalised).
    CmdXYZCoord GetVertex() const;
    bool IsInline(const CmdXYZCoord* a, const CmdXYZCoord* b) const;
    bool IsInLine(const CmdXYZCoord& a, const CmdXYZCoord& b) const { return IsInline(&a, &b); }
    CmdXYZCoord GetNormalFromPoint(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3) const;
    CmdXYZCoord GetNormalFromPoint(const CmdXYZCoord* p1, const CmdXYZCoord* p2, const CmdXYZCoord* p3) const
    {
        return GetNormalFromPoint(*p1, *p2, *p3);
    }
    CmdXYZCoord GetNormalFromPoint(const double* p1, const double* p2, const double* p3) const;
    CmdXYZCoord GetNormalFromPoint(const CmdXYZCoord& c1, const CmdXYZCoord& c2, const CmdXYZCoord& c3,
                                   const CmdXYZCoord& c4) const;
    CmdXYZCoord GetNormalFromPoint(const CmdXYZCoord& c1, const CmdXYZCoord& c2, const CmdXYZCoord& c3,
                                   const CmdXYZCoord& c4, const CmdXYZCoord& c5) const;
    // A unit vector at angle alpha to A and beta to B (one of two mirror images).
    CmdXYZCoord VectorWithVector2Angle2D(const CmdXYZCoord& a, double alpha, const CmdXYZCoord& b, double beta) const;
    CmdXYZCoord VectorWithVector2Angle2L(const CmdXYZCoord& a, double alpha, const CmdXYZCoord& b, double beta) const;

    // ---- rotations (radians) ---------------------------------------------
    // Right-handed rotation about the axis u through the origin; u is
    // normalised in place.
    void RotateAtAxis_InRad(CmdXYZCoord& u, double theta);
    void RotateAtAxis_InRad(CmdXYZCoord* u, double theta) { RotateAtAxis_InRad(*u, theta); }
    void RotateAtAxis_InRad(const CmdXYZCoord& point, CmdXYZCoord& u, double theta);
    void RotateAtSegment_InRad(const CmdXYZCoord& a, const CmdXYZCoord& b, double theta);
    // Fixed-axis rotations by -theta (the vector expressed in axes turned by theta).
    void RotateX_InRad(double theta);
    void RotateY_InRad(double theta);
    void RotateZ_InRad(double theta);
    void RoateAtOrigin_InRad(double theta);
    void RotateAtPoint_InRad(const CmdXYZCoord& p, double theta);
    CmdXYZCoord& RotateAtOrign90deg();

private:
    static void BadIndex(int i);
    static CmdXYZCoord VectorWith2Angles(const CmdXYZCoord& a, double alpha, const CmdXYZCoord& b, double beta,
                                         bool largerfirst);
};

#endif
