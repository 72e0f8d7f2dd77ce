// CmdCrystalUnit: the periodic cell of a simulation (lattice type, lengths in
// Angstrom and angles in degrees, the symmetric shape matrix H whose columns
// are the lattice vectors, its inverse, the volume) and its first shell of
// image translations, with wrapping into the cell and minimum-image distances.
//
// Only the lattice types that the shape check knows are ever built: cubic (0),
// tetragonal (1), rectangular (2), orthorhombic (5) and the truncated
// octahedron (6). The right-angled types 0, 1, 2 and 5 wrap per axis around
// the box centre; the octahedron wraps through its image translations.
//
// The minimum-image search and the wrapping of single coordinates are inline
// and allocation-free: the nonbonded and grid code call them per atom.
#ifndef TAVIR_MDCRYSTALUNIT_H
#define TAVIR_MDCRYSTALUNIT_H

#include <cmath>
#include <cstdio>

#include "numeric/mdcore_records.h"
#include "numeric/mdxyzcoord.h"

class CmdString;

class CmdCrystalUnit {
public:
    enum { kMaxImages = 26 };
    // translations outside the first shell that the reach test measures
    // (a from 0 to 3, b and c from -3 to 3, one of each inverse pair)
    enum { kMaxShellProbes = 4 * 7 * 7 };

    // ---- state (public: the pressure coupling and the trajectory readers
    //      write the shape matrix or the cell parameters and then rebuild) ----
    int m_type;                           // lattice type; -1 = not set
    double m_center[3];                   // box centre, Angstrom
    double m_xcell[6];                    // a, b, c (Angstrom), alpha, beta, gamma (degrees)
    double m_xcell_stored[6];             // copy taken by StoreABC
    double m_xcell_ref[6];                // reference copy taken by Init (rectangular scaling)
    double m_xtlabc[6];                   // H, lower triangle h11, h21, h22, h31, h32, h33 (Angstrom)
    double m_xtlinv[6];                   // inverse of H, same layout (1/Angstrom)
    double m_volume;                      // Angstrom^3
    double m_frac2orth[9];                // F: fractional -> Cartesian (a along x, b in the xy plane), row-major
    double m_orth2frac[9];                // inverse of F
    int m_ndegfree;                       // free cell parameters of the lattice type (pressure coupling)
    int m_nimgtrans;                      // image translations in use: 26, 14 (octahedron), 0 before Init
    int m_imgtrans_index[kMaxImages][3];  // (i, j, k) of each image, in image order
    bool m_imgtrans_half[kMaxImages];     // half-list flag of each image
    double m_imgtrans[kMaxImages][3];     // H (i, j, k), Angstrom
    double m_minboxlength;                // length of the shortest translation; -1 before the first Build
    bool m_bshapeok;                      // H was invertible when last built (a singular H is never used)

    CmdCrystalUnit();
    virtual ~CmdCrystalUnit() {}

    // ---- set-up ----------------------------------------------------------
    // Type -1 makes the cell unset (no periodicity) and returns false; the
    // types without a shape rule (3, 4, 7, 8, 9 and others) and non-finite
    // values are refused with a message, leaving the cell unchanged.
    bool Init(int type, const double* p);
    // Keyword: "cubic" (whole word) or a word beginning with "tetr", "rect",
    // "hexa", "rhom", "orth", "octa", "mono", "tric" or "user", any case.
    bool Init(const CmdString& keyword, const double* p);
    bool Init(const char* keyword, const double* p);
    // The lattice type a keyword names (the rule of Init), -1 for none;
    // logs nothing.
    static int LatticeType(const char* keyword);
    // Lattice type `type` (0 cubic, 1 tetragonal, 2 rectangular, 5
    // orthorhombic, 6 truncated octahedron) takes parameter i (0-2 the
    // edges a, b, c, 3-5 the angles) as a value of its own; the others
    // follow from these (b and c of a cube are a).
    static bool UsesParameter(int type, int i);
    // Copies a valid cell (not its centre); an invalid one gives false.
    bool Init(const CmdCrystalUnit* other);
    bool Init(const CmdCrystalUnit& other) { return Init(&other); }
    bool Update(const double* p);
    void Extend(double da, double db, double dc);
    void PutXTL(const double* params);
    // the cell again from H (m_xtlabc) as it stands
    void sync();
    // The cell again from its type and parameters as Init builds it, the
    // reference lengths kept: a cell that the pressure coupling moved then
    // has, to the last bit, the shape matrix, volume and angles of the cell
    // that a state file of it gives (the file stores the type and the
    // parameters), so that a run continued from its state goes on exactly.
    void Reinit();
    void StoreABC();
    void Build(bool recompute);
    void ComputeXTLABC();
    void CheckXTL();
    void ComputeXTLINV();
    void xtlabc2xcell();
    void SetXTL(const double* params, double* xtl);
    void GetXTL(double* params);
    void GetForceTensor(const double* tensor, double* out);

    // The stored cell record of the setup and restart files: the type (4-byte
    // int) and a, b, c, alpha, beta, gamma (6 doubles), in the file's byte
    // order. An unset cell is stored with type -1 and loads as "no cell".
    bool SaveData(FILE* fp) const;
    bool LoadData(FILE* fp, bool swap);

    // ---- queries -----------------------------------------------------------
    bool IsValid() const
    {
        return m_type != -1 && m_xcell[0] > 0.0 && m_xcell[1] > 0.0 && m_xcell[2] > 0.0 && m_bshapeok;
    }
    bool IsRectangularBox() const { return m_type == 0 || m_type == 1 || m_type == 2 || m_type == 5; }
    bool IsCubic() const { return m_type == 0; }
    bool IsTruncatedOcta() const { return m_type == 6; }
    bool IsOrthorhombic() const { return m_type == 0 || m_type == 2; }
    double GetA() const { return m_xcell[0]; }
    double GetB() const { return m_xcell[1]; }
    double GetC() const { return m_xcell[2]; }
    double GetAlpha() const { return m_xcell[3]; }
    double GetBeta() const { return m_xcell[4]; }
    double GetGamma() const { return m_xcell[5]; }
    void GetXCell(double* p) const
    {
        for (int i = 0; i < 6; i++) p[i] = m_xcell[i];
    }
    double GetVolume() const { return m_volume; }
    double GetXTLA() const { return m_xtlabc[0]; }
    double GetXTLB() const { return m_xtlabc[2]; }
    double GetXTLC() const { return m_xtlabc[5]; }
    void GetXtlABCMatrix(double* m) const { Unpack(m_xtlabc, m); }
    void GetXtlInvMatrix(double* m) const { Unpack(m_xtlinv, m); }
    int GetNumDegFree() const { return m_ndegfree; }
    void GetBoxCenter(double* x, double* y, double* z) const
    {
        *x = m_center[0];
        *y = m_center[1];
        *z = m_center[2];
    }
    void GetBoxCenter(double* c) const
    {
        c[0] = m_center[0];
        c[1] = m_center[1];
        c[2] = m_center[2];
    }
    CmdXYZCoord GetBoxCenter() const { return CmdXYZCoord(m_center[0], m_center[1], m_center[2]); }
    CmdCrystalUnit& SetBoxCenter(double x, double y, double z)
    {
        m_center[0] = x;
        m_center[1] = y;
        m_center[2] = z;
        return *this;
    }
    CmdString GetBoxType() const;
    // translation x, y, z then rotation about x, y, z: translations false,
    // rotations true
    void InitGlobalTRFR(bool* f) const
    {
        f[0] = f[1] = f[2] = false;
        f[3] = f[4] = f[5] = true;
    }
    int GetNumImgTrans() const { return m_nimgtrans; }
    const double* GetImgTransMat() const { return &m_imgtrans[0][0]; }
    const bool* GetImgTransB() const { return m_imgtrans_half; }
    double GetMinBoxLength() const { return m_minboxlength; }

    // ---- coordinate transforms ---------------------------------------------
    void Frac2Orth(const double* s, double* r) const { Mul33(m_frac2orth, s[0], s[1], s[2], r); }
    void Frac2Orth(const int* s, double* r) const { Mul33(m_frac2orth, s[0], s[1], s[2], r); }
    void Orth2Frac(const double* r, double* s) const { Mul33(m_orth2frac, r[0], r[1], r[2], s); }
    void F2O(const double* s, double* r) const { MulSym(m_xtlabc, s[0], s[1], s[2], r); }
    void F2O(const int* s, double* r) const { MulSym(m_xtlabc, s[0], s[1], s[2], r); }
    void TransI2TransF(const double* s, double* r) const { F2O(s, r); }
    void TransI2TransF(const int* s, double* r) const { F2O(s, r); }
    void O2F(const double* r, double* s) const { MulSym(m_xtlinv, r[0], r[1], r[2], s); }
    double SLenFracCoord(const double* s) const
    {
        double r[3];
        Frac2Orth(s, r);
        return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    }
    double LenFracCoord(const double* s) const { return std::sqrt(SLenFracCoord(s)); }
    double GetInvLength(const double* v) const
    {
        double r[3];
        F2O(v, r);
        return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
    // Shifts r by whole cell vectors into the cell spanned from the origin
    // ([0, L) per axis, or fractional [0, 1)); true when it moved.
    bool Imagetounit(double* r) const;

    // ---- FFT grid sizes ------------------------------------------------------
    static int GetBestFFTWDim(double x);
    int GetBestFFTX() const { return GetBestFFTWDim(m_xcell[0]); }
    int GetBestFFTY() const { return GetBestFFTWDim(m_xcell[1]); }
    int GetBestFFTZ() const { return GetBestFFTWDim(m_xcell[2]); }

    void Print(FILE* fp) const;

    // ---- wrapping into the cell ----------------------------------------------
    // A coordinate that is not a finite number is never wrapped: it is
    // reported and the call answers false (or -1 for the counting forms).
    bool Image2Cell(CmdXYZCoord* p) const { return IsRectangularBox() ? Image2CellRect(p) : Image2CellGeneral(p); }
    int Image2Cell(int n, double* xyz) const
    {
        return IsRectangularBox() ? Image2CellRect(n, xyz) : Image2CellGeneral(n, xyz);
    }
    // Wraps each group whole; member m sits at xyz[3*map[m]] (map null: m),
    // masses[map[m]] weigh the centre when given. Right-angled types count
    // the groups moved, the others the atoms moved.
    int Image2Cell(int ngroups, const tmdcore_atomgroup_* groups, double* xyz, const double* masses,
                   const int* map) const;
    // One wrapping step of a group whose bounding-box centre is c: *shift
    // (Angstrom) is the image translation that brings c strictly nearest to
    // the box centre.  False, *shift untouched, on an unset cell, a centre
    // that is not finite (reported) or when no translation brings c nearer.
    bool ImageShiftOf(const CmdXYZCoord& c, CmdXYZCoord* shift) const;

    bool Image2CellRect(CmdXYZCoord* p) const
    {
        if (!IsValid()) return false;
        if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) {
            ReportNonFinite("point", -1, p->x, p->y, p->z);
            return false;
        }
        // no short-circuit: every axis is wrapped
        const bool mx = WrapAxis(p->x, m_center[0], m_xcell[0]) != 0.0;
        const bool my = WrapAxis(p->y, m_center[1], m_xcell[1]) != 0.0;
        const bool mz = WrapAxis(p->z, m_center[2], m_xcell[2]) != 0.0;
        return mx || my || mz;
    }
    bool Image2CellGeneral(CmdXYZCoord* p) const;
    int Image2CellRect(int n, double* xyz) const;
    int Image2CellGeneral(int n, double* xyz) const;

    // The translation that wraps a group of centre c whole into the cell
    // from any distance: per axis for the right-angled types; for the others
    // the image translations that bring c strictly nearer the box centre,
    // the nearest each time, until none does (a far centre first by whole
    // cell vectors).  False when the group stays where it is.
    bool GroupShift(const double* c, double* shift) const;

    // p lies outside the cell whose every face is moved out by grow/2 (A):
    // the width across each pair of opposite faces grows by grow (a
    // right-angled cell's edges are grow longer), or shrinks for a
    // negative grow.  grow 0 is the cell itself.
    bool isPointOutsideBox(const CmdXYZCoord& p, double grow = 0.0) const;

    // ---- minimum image ---------------------------------------------------------
    // Squared distance between p and the nearest of q and its first-shell
    // images q + T_j; the winning image (-1 for q itself; ties keep the earlier)
    // is stored when image is not null.
    double ComputeClosedDistS(const double* p, const double* q, int* image = nullptr) const
    {
        const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
        double best = dx * dx + dy * dy + dz * dz;
        int ibest = -1;
        for (int j = 0; j < m_nimgtrans; j++) {
            const double ex = dx - m_imgtrans[j][0], ey = dy - m_imgtrans[j][1], ez = dz - m_imgtrans[j][2];
            const double d2 = ex * ex + ey * ey + ez * ez;
            if (d2 < best) {
                best = d2;
                ibest = j;
            }
        }
        if (image) *image = ibest;
        return best;
    }
    double ComputeClosedDistS(const CmdXYZCoord& p, const CmdXYZCoord& q, int* image = nullptr) const
    {
        const double a[3] = {p.x, p.y, p.z}, b[3] = {q.x, q.y, q.z};
        return ComputeClosedDistS(a, b, image);
    }
    // d (A) replaced by its minimum image: the lattice translation that
    // brings it nearest 0.  A displacement shorter than half the shortest
    // image translation is its own minimum image and stays bit for bit.
    // An invalid cell leaves d.
    void MinimumImage(double* d) const;
    // half the shortest image translation (A): displacements shorter than it
    // are their own minimum image; 0 for an invalid cell
    double HalfMinBoxLength() const { return IsValid() ? 0.5 * m_minboxlength : 0.0; }
    double GetClosedDist(const double* p, const double* q) const { return std::sqrt(ComputeClosedDistS(p, q)); }
    double GetClosedDist(const CmdXYZCoord& p, const CmdXYZCoord& q) const
    {
        return std::sqrt(ComputeClosedDistS(p, q));
    }

    // Pairs that the first shell misses: for n positions (A) and a pair
    // distance `reach` (A), the length by which some pair of positions, or
    // of a position and an image of another through a translation outside
    // the first shell, could come nearer than reach: 0 when the positions,
    // their first-shell images and reach find every pair within reach.
    // Conservative: the spread of the positions along the axes (right-
    // angled cells) or along the first-shell translations (the octahedron)
    // and along the missed translation itself bounds every separation; for
    // the farthest two positions on one line along an axis it is exact.  0
    // for an invalid cell.
    double FirstShellShortfall(int n, const double* xyz, double reach) const;
    // The same from spreads the caller measures: spreads(ctx, m, dirs, out)
    // puts max - min of u.x over all the positions into out[k] for each of
    // the m <= kMaxShellProbes unit vectors u = dirs[3k..3k+2], so that
    // positions held in parts (one part per process) can be measured part by
    // part and combined.  It is called once, and a second time only for the
    // translations that the first spreads do not keep far enough.
    typedef void (*SpreadsFn)(void* ctx, int m, const double* dirs, double* out);
    double FirstShellShortfall(double reach, SpreadsFn spreads, void* ctx) const;
    // The lowest and the highest u.x of n positions for each of m unit
    // vectors u = dirs[3k..3k+2] (HUGE_VAL and -HUGE_VAL when n < 1): the
    // measure of one part.
    static void SpreadsAlong(int n, const double* xyz, int m, const double* dirs, double* lo, double* hi);

    // How far a displacement that is its own minimum image can reach: the
    // largest length (*radius, A) and the largest component along x, y
    // and z (along[0..2], A), the farthest corner and faces of the region
    // of points nearer the origin than any of its images.  Half the cell
    // lengths and half the diagonal in a right-angled cell.  False (zeros)
    // for an invalid cell.
    bool MinimumImageReach(double* radius, double along[3]) const;

    // Wraps one coordinate v into [c - L/2, c + L/2]: a value below the
    // interval ends in [c - L/2, c + L/2), one above it in (c - L/2, c + L/2],
    // as if whole lengths L were added or taken away one at a time. v must be
    // finite and L > 0. Returns the shift applied.
    static double WrapAxis(double& v, double c, double L)
    {
        const double lo = c - 0.5 * L, hi = c + 0.5 * L;
        double nv = v;
        if (v < lo) {
            nv = v + std::ceil((lo - v) / L) * L;
            if (nv < lo)
                nv += L;
            else if (nv - L >= lo)
                nv -= L;
        } else if (v > hi) {
            nv = v - std::ceil((v - hi) / L) * L;
            if (nv > hi)
                nv -= L;
            else if (nv + L <= hi)
                nv += L;
        } else {
            return 0.0;
        }
        if (!(nv >= lo && nv <= hi)) nv = FarWrap(v, lo, L);
        const double shift = nv - v;
        v = nv;
        return shift;
    }

private:
    static void Unpack(const double* l, double* m)
    {
        m[0] = l[0];
        m[1] = l[1];
        m[2] = l[3];
        m[3] = l[1];
        m[4] = l[2];
        m[5] = l[4];
        m[6] = l[3];
        m[7] = l[4];
        m[8] = l[5];
    }
    static void Mul33(const double* m, double x, double y, double z, double* r)
    {
        r[0] = m[0] * x + m[1] * y + m[2] * z;
        r[1] = m[3] * x + m[4] * y + m[5] * z;
        r[2] = m[6] * x + m[7] * y + m[8] * z;
    }
    static void MulSym(const double* l, double x, double y, double z, double* r)
    {
        r[0] = l[0] * x + l[1] * y + l[3] * z;
        r[1] = l[1] * x + l[2] * y + l[4] * z;
        r[2] = l[3] * x + l[4] * y + l[5] * z;
    }
    static double FarWrap(double v, double lo, double L);
    static void ReportNonFinite(const char* what, int index, double x, double y, double z);
    void ResetUnset();
    void BuildImages();
    // index of the image that brings d = p - centre strictly nearest to 0 when
    // added (first of equals), -1 when none beats d itself
    int BestImageFor(const double* d) const
    {
        double best = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        int ibest = -1;
        for (int j = 0; j < m_nimgtrans; j++) {
            const double ex = d[0] + m_imgtrans[j][0], ey = d[1] + m_imgtrans[j][1], ez = d[2] + m_imgtrans[j][2];
            const double d2 = ex * ex + ey * ey + ez * ez;
            if (d2 < best) {
                best = d2;
                ibest = j;
            }
        }
        return ibest;
    }
    // Adds to t (a lattice vector, A) the translations that bring d0 + t
    // nearest 0: whole cell vectors by rounded fractional coordinates when
    // round is set or d0 + t lies farther than two cell vectors, then the
    // image translation that brings it strictly nearest, until none does.
    // True when t changed.
    bool FoldNearest(const double* d0, double* t, bool round) const;
    // index of the first image in image order that brings d strictly nearer
    // to 0, -1 when none does
    int FirstBetterImageFor(const double* d) const
    {
        const double d0 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int j = 0; j < m_nimgtrans; j++) {
            const double ex = d[0] + m_imgtrans[j][0], ey = d[1] + m_imgtrans[j][1], ez = d[2] + m_imgtrans[j][2];
            if (ex * ex + ey * ey + ez * ez < d0) return j;
        }
        return -1;
    }
};

#endif
