// The periodic cell: lattice types, shape matrix, free parameters of the
// pressure coupling, the stored cell record, FFT sizes and the report.
#include "numeric/mdcrystalunit.h"

#include <cstdlib>
#include <cstring>

#include "base/mdconstants.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "numeric/nummatrixutility.h"

namespace {
// In degrees. An angle this close to 90 is taken as exactly 90, because cos(90 deg) computed in
// radians is about 6e-17 rather than 0 and would leave tiny off-diagonal elements in a
// right-angled cell.
const double kTol = 1e-10;

// Image order of the 26 neighbours: the first 13 and their inverses.
const int kImages26[26][3] = {{-1, -1, -1}, {-1, 0, -1}, {-1, 1, -1}, {0, -1, -1}, {0, 0, -1},  {0, 1, -1}, {-1, -1, 0},
                              {-1, 0, 0},   {-1, 1, 0},  {0, -1, 0},  {0, 1, 0},   {-1, -1, 1}, {-1, 0, 1}, {-1, 1, 1},
                              {0, -1, 1},   {0, 0, 1},   {0, 1, 1},   {1, 1, 1},   {1, 0, 1},   {1, -1, 1}, {1, 1, 0},
                              {1, 0, 0},    {1, -1, 0},  {1, 1, -1},  {1, 0, -1},  {1, -1, -1}};
// The truncated octahedron (diagonal d, off-diagonals -0.2 d): 8 neighbours
// across the hexagonal faces and 6 across the square faces.
const int kImages14[14][3] = {{-1, -1, -1}, {-1, 0, -1}, {0, -1, -1}, {0, 0, -1}, {-1, -1, 0}, {-1, 0, 0}, {0, -1, 0},
                              {0, 1, 0},    {0, 0, 1},   {0, 1, 1},   {1, 1, 1},  {1, 0, 1},   {1, 1, 0},  {1, 0, 0}};

// The position in this table is the lattice type number that LatticeType returns, so the order
// must not change. Having a keyword does not mean a type can be built: "hexa" is type 3, which
// Init refuses.
const char* kTypeKeywords[10] = {"cubic", "tetr", "rect", "hexa", "rhom", "orth", "octa", "mono", "tric", "user"};

// The mean of three lengths that is the length itself when the three are
// equal ((a + a + a) / 3 is not always a): a cell rebuilt from the lengths
// a run saved then has the shape matrix the run had (exact continuation).
double meanOfThree(double a, double b, double c) { return a + ((b - a) + (c - a)) / 3.0; }

// These are the types that have a case in Init, CheckXTL, SetXTL, GetXTL and GetForceTensor. A new
// type needs a case in all five before it is admitted here, since the last four end the program on
// a type they do not know.
bool IsBuildableType(int type)
{
    return type == 0 || type == 1 || type == 2 || type == 5 || type == 6;
}

// A cell parameter must be a finite number whose square is finite too (the
// metric tensor holds products of lengths).
bool UsableParameter(int i, double v)
{
    // With this bound a product such as a * a stays at or below 1e200 and a * b * c at or below
    // 1e300, both inside the range of a double. Zero passes this test.
    if (std::isfinite(v) && std::fabs(v) <= 1e100) return true;
    CsysUtility::logpfs("** periodic cell parameter %d (%g) is not a usable number\n", i + 1, v);
    return false;
}

// For the default branch of the switches over m_type. An unset cell (type -1) lands here too, so
// PutXTL, GetXTL and GetForceTensor may be called only after a lattice type has been set.
[[noreturn]] void UnknownTypeStop()
{
    CsysUtility::logpfs("Unknown crystal cell type, or not implemented yet!!!!\n");
    std::exit(11);
}
}  // namespace

CmdCrystalUnit::CmdCrystalUnit()
{
    // Set here because ResetUnset deliberately leaves the centre alone.
    m_center[0] = m_center[1] = m_center[2] = 0.0;
    m_volume = 0.0;
    ResetUnset();
}

// The state of a new cell: no type, lengths -1, right angles, no images.
// The centre is kept.
void CmdCrystalUnit::ResetUnset()
{
    m_type = -1;
    for (int i = 0; i < 3; i++) {
        m_xcell[i] = -1.0;
        m_xcell[i + 3] = 90.0;
    }
    for (int i = 0; i < 6; i++) {
        m_xcell_stored[i] = m_xcell[i];
        m_xcell_ref[i] = m_xcell[i];
        m_xtlabc[i] = 0.0;
        m_xtlinv[i] = 0.0;
    }
    m_volume = 0.0;
    for (int i = 0; i < 9; i++) m_frac2orth[i] = m_orth2frac[i] = 0.0;
    m_ndegfree = 0;
    m_nimgtrans = 0;
    for (int j = 0; j < kMaxImages; j++) {
        for (int k = 0; k < 3; k++) {
            m_imgtrans_index[j][k] = 0;
            m_imgtrans[j][k] = 0.0;
        }
        m_imgtrans_half[j] = false;
    }
    // Negative means not known yet; BuildImages fills it in once there are image translations.
    m_minboxlength = -1.0;
    m_bshapeok = false;
}

// Rows are type numbers, columns a, b, c, alpha, beta, gamma. A tetragonal cell reads p[0] and
// p[2] and ignores p[1]. The angles are never read from the input, because the type fixes them.
bool CmdCrystalUnit::UsesParameter(int type, int i)
{
    static const bool used[7][6] = {{1, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
                                    {0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0}};
    return type >= 0 && type < 7 && i >= 0 && i < 6 && used[type][i];
}

// Every refusal comes before m_type is written, so a rejected type or parameter leaves the cell as
// it was. Type -1 clears the cell and also returns false, so false alone does not mean that an
// error was reported. The stored lengths are not touched for a buildable type; StoreABC sets them.
bool CmdCrystalUnit::Init(int type, const double* p)
{
    if (type == -1) {
        // a system without periodicity
        ResetUnset();
        return false;
    }
    if (!IsBuildableType(type)) {
        CsysUtility::logpfs(
            "** periodic cell type %d is not supported: only cubic, tetragonal, rectangular, orthorhombic and "
            "truncated octahedron cells can be built\n",
            type);
        return false;
    }
    // only the values the type uses must be finite
    for (int i = 0; i < 6; i++)
        if (UsesParameter(type, i) && !UsableParameter(i, p[i])) return false;
    // From here on the old cell is being overwritten. If the shape matrix then proves singular,
    // the method returns with the new, unusable values in place; LoadData works on a copy for this
    // reason.
    m_type = type;
    double* x = m_xcell;
    switch (type) {
    case 0:  // cubic
        x[0] = x[1] = x[2] = p[0];
        x[3] = x[4] = x[5] = 90.0;
        m_nimgtrans = 26;
        m_ndegfree = 1;
        break;
    case 1:  // tetragonal
        x[0] = x[1] = p[0];
        x[2] = p[2];
        x[3] = x[4] = x[5] = 90.0;
        m_nimgtrans = 26;
        m_ndegfree = 2;
        break;
    // Has the same lengths and images as type 5, but one degree of freedom instead of three:
    // pressure coupling scales a, b and c together and keeps their proportions.
    case 2:  // rectangular: one common scale
        x[0] = p[0];
        x[1] = p[1];
        x[2] = p[2];
        x[3] = x[4] = x[5] = 90.0;
        m_nimgtrans = 26;
        m_ndegfree = 1;
        break;
    case 5:  // orthorhombic
        x[0] = p[0];
        x[1] = p[1];
        x[2] = p[2];
        x[3] = x[4] = x[5] = 90.0;
        m_nimgtrans = 26;
        m_ndegfree = 3;
        break;
    // About 109.47 degrees, the angle that off-diagonals of -0.2 d in the shape matrix produce.
    case 6:  // truncated octahedron: all angles acos(-1/3)
        x[0] = x[1] = x[2] = p[0];
        x[3] = x[4] = x[5] = std::acos(-1.0 / 3.0) * mdconst::kDegPerRad;
        m_nimgtrans = 14;
        m_ndegfree = 1;
        break;
    }
    // Must precede Build: for type 2, CheckXTL divides by these reference lengths. As they equal
    // the current ones here, the scale of a new rectangular cell is 1.
    for (int i = 0; i < 6; i++) m_xcell_ref[i] = m_xcell[i];
    Build(true);
    return IsValid();
}

// The index of the matching keyword is the type number, or -1 if none matches. The first keyword
// is compared as a whole word, the others only by their head.
int CmdCrystalUnit::LatticeType(const char* keyword)
{
    const CmdString w(keyword);
    if (w.isSameNoCase(kTypeKeywords[0])) return 0;
    for (int t = 1; t < 10; t++)
        if (w.isHeadNoCase(kTypeKeywords[t])) return t;
    return -1;
}

bool CmdCrystalUnit::Init(const char* keyword, const double* p)
{
    const CmdString w(keyword);
    const int type = LatticeType(keyword);
    if (type < 0) {
        CsysUtility::logpfs("Invalid crystall cell type!!!");
        return false;
    }
    // Init(type, p) makes the same test; doing it here first lets the message quote the word the
    // user gave instead of a number.
    if (!IsBuildableType(type)) {
        CsysUtility::logpfs(
            "** periodic cell type \"%s\" is not supported: only cubic, tetragonal, rectangular, orthorhombic and "
            "octahedron cells can be built\n",
            w.c_str());
        return false;
    }
    return Init(type, p);
}

bool CmdCrystalUnit::Init(const CmdString& keyword, const double* p)
{
    return Init(keyword.c_str(), p);
}

// Takes over type and lengths and derives everything else again. The reference lengths become the
// other cell's current lengths, not its reference, so the scale of a rectangular copy restarts at
// 1. The centre is not taken over.
bool CmdCrystalUnit::Init(const CmdCrystalUnit* other)
{
    if (!other || !other->IsValid()) return false;
    m_type = other->m_type;
    m_nimgtrans = other->m_nimgtrans;
    m_ndegfree = other->m_ndegfree;
    for (int i = 0; i < 6; i++) m_xcell[i] = m_xcell_ref[i] = other->m_xcell[i];
    Build(true);
    for (int i = 0; i < 6; i++) m_xcell_stored[i] = m_xcell[i];
    return IsValid();
}

// Changes the lengths but keeps the reference lengths of the last Init. A rectangular cell set up
// as 40, 50, 60 and updated to 44, 55, 66 therefore has scale 1.1 in GetXTL.
bool CmdCrystalUnit::Update(const double* p)
{
    if (m_type == -1) {
        CsysUtility::logpfs("** the periodic cell is not set up yet and cannot be updated\n");
        return false;
    }
    // How many entries of p are read: one for cubic and octahedral cells, three for rectangular
    // ones, and all six, angles included, for types 1 and 5. The caller's array must be that long.
    // All are checked before the first is stored, so a refused update changes nothing.
    const int nuse = (m_type == 0 || m_type == 6) ? 1 : (m_type == 2 ? 3 : 6);
    for (int i = 0; i < nuse; i++)
        if (!UsableParameter(i, p[i])) return false;
    if (m_type == 0 || m_type == 6) {
        m_xcell[0] = m_xcell[1] = m_xcell[2] = p[0];
    } else if (m_type == 2) {
        m_xcell[0] = p[0];
        m_xcell[1] = p[1];
        m_xcell[2] = p[2];
    } else {
        for (int i = 0; i < 6; i++) m_xcell[i] = p[i];
    }
    Build(true);
    return IsValid();
}

void CmdCrystalUnit::Extend(double da, double db, double dc)
{
    m_xcell[0] += da;
    m_xcell[1] += db;
    m_xcell[2] += dc;
    Build(false);
}

// The route of a pressure-coupling step: free parameters to shape matrix, shape matrix to lengths
// and angles, then the derived matrices and images. Build gets false because the shape matrix is
// the source here and must not be computed again from the lengths.
void CmdCrystalUnit::PutXTL(const double* params)
{
    SetXTL(params, m_xtlabc);
    xtlabc2xcell();
    Build(false);
}

// The second half of PutXTL, for when m_xtlabc already holds the new shape. Lengths, volume,
// inverse and images are stale until this has run.
void CmdCrystalUnit::sync()
{
    xtlabc2xcell();
    Build(false);
}

// Rebuilds the cell from its own current lengths, which also puts the angles back to the exact
// values of the type.
void CmdCrystalUnit::Reinit()
{
    if (m_type == -1) return;
    double p[6], ref[6];
    for (int i = 0; i < 6; i++) p[i] = m_xcell[i], ref[i] = m_xcell_ref[i];
    Init(m_type, p);
    // Init has just made the current lengths the reference. Putting the old ones back keeps the
    // scale of a rectangular cell relative to its original size.
    for (int i = 0; i < 6; i++) m_xcell_ref[i] = ref[i];
}

void CmdCrystalUnit::StoreABC()
{
    for (int i = 0; i < 6; i++) m_xcell_stored[i] = m_xcell[i];
}

// Derives volume, conversion matrices, inverse shape and images from m_xcell and m_xtlabc. With
// recompute the shape matrix is first made from the lengths; without it m_xtlabc is kept as it
// stands. The order matters: the inverse and the images are both computed from the shape matrix.
void CmdCrystalUnit::Build(bool recompute)
{
    if (m_type == -1) {
        // nothing to build: the cell stays unset
        if (recompute) CsysUtility::logpfs("** the periodic cell has no lattice type and stays unset\n");
        m_nimgtrans = 0;
        m_bshapeok = false;
        return;
    }
    const double a = m_xcell[0], b = m_xcell[1], c = m_xcell[2];
    double cs[3], sn[3];  // cos and sin of alpha, beta, gamma
    const bool right = IsRectangularBox();
    for (int k = 0; k < 3; k++) {
        const double ang = m_xcell[3 + k];
        if (right || std::fabs(ang - 90.0) < kTol) {
            cs[k] = 0.0;
            sn[k] = 1.0;
        } else {
            cs[k] = std::cos(ang * mdconst::kRadPerDeg);
            sn[k] = std::sin(ang * mdconst::kRadPerDeg);
        }
    }
    // The general formula for a triclinic cell. For the octahedron all cosines are -1/3, so the
    // root is sqrt(1 - 3/9 - 2/27) = 0.7698 and the volume 0.7698 a^3.
    if (right)
        m_volume = a * b * c;
    else
        m_volume =
            a * b * c * std::sqrt(1.0 - cs[0] * cs[0] - cs[1] * cs[1] - cs[2] * cs[2] + 2.0 * cs[0] * cs[1] * cs[2]);
    // fractional -> Cartesian with a along x and b in the xy plane
    double* F = m_frac2orth;
    const double abs = a * b * sn[2];
    F[0] = a;
    F[1] = b * cs[2];
    F[2] = c * cs[1];
    F[3] = 0.0;
    F[4] = b * sn[2];
    F[5] = c * (cs[0] - cs[1] * cs[2]) / sn[2];
    F[6] = 0.0;
    F[7] = 0.0;
    // The height of the cell above the ab plane, volume over base area, which makes the
    // determinant of the matrix equal the volume. A zero base area gives 0 instead of a division
    // by zero.
    F[8] = abs != 0.0 ? m_volume / abs : 0.0;
    CnumMatrixUtility mu;
    bool ok = false;
    mu.MatrixInverse33(m_orth2frac, m_frac2orth, ok);
    // Only clears the matrix. Whether the cell is usable is decided in ComputeXTLINV, through
    // m_bshapeok.
    if (!ok)
        for (int i = 0; i < 9; i++) m_orth2frac[i] = 0.0;
    if (recompute) ComputeXTLABC();
    ComputeXTLINV();
    BuildImages();
}

// H is the symmetric positive square root of the metric tensor G (H H = G),
// so that its columns have the lengths a, b, c and the angles alpha, beta,
// gamma between them.
void CmdCrystalUnit::ComputeXTLABC()
{
    const double a = m_xcell[0], b = m_xcell[1], c = m_xcell[2];
    double cs[3];
    for (int k = 0; k < 3; k++) {
        const double ang = m_xcell[3 + k];
        cs[k] = std::fabs(ang - 90.0) < kTol ? 0.0 : std::cos(ang * mdconst::kRadPerDeg);
    }
    const double G[9] = {a * a,         a * b * cs[2], a * c * cs[1],  //
                         a * b * cs[2], b * b,         b * c * cs[0],  //
                         a * c * cs[1], b * c * cs[0], c * c};
    double lam[3], V[9];
    CnumMatrixUtility mu;
    mu.EigenJacobi(G, 3, lam, V, 50);
    double s[3];
    // Rounding can turn an eigenvalue near zero slightly negative, and its root would be NaN.
    for (int k = 0; k < 3; k++) s[k] = std::sqrt(lam[k] > 0.0 ? lam[k] : 0.0);
    double H[9];
    // H = V sqrt(lambda) V^T, with the eigenvectors in the columns of V.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            H[i * 3 + j] = V[i * 3 + 0] * s[0] * V[j * 3 + 0] + V[i * 3 + 1] * s[1] * V[j * 3 + 1] +
                           V[i * 3 + 2] * s[2] * V[j * 3 + 2];
    // H is symmetric, so only its lower triangle is kept, row by row: 00, 10, 11, 20, 21, 22.
    // Elements 0, 2 and 5 are thus the diagonal throughout the class.
    m_xtlabc[0] = H[0];
    m_xtlabc[1] = H[3];
    m_xtlabc[2] = H[4];
    m_xtlabc[3] = H[6];
    m_xtlabc[4] = H[7];
    m_xtlabc[5] = H[8];
    CheckXTL();
}

// Forces the shape matrix into the exact form of its lattice type, removing the rounding left by
// the eigenvalue solution. GetXTL relies on this, as it reads one element to stand for several
// equal ones.
void CmdCrystalUnit::CheckXTL()
{
    double* h = m_xtlabc;
    switch (m_type) {
    case 0: {
        const double d = meanOfThree(h[0], h[2], h[5]);
        h[0] = h[2] = h[5] = d;
        h[1] = h[3] = h[4] = 0.0;
        break;
    }
    case 1: {
        const double d = 0.5 * (h[0] + h[2]);
        h[0] = h[2] = d;
        h[1] = h[3] = h[4] = 0.0;
        break;
    }
    case 2: {
        const double* r = m_xcell_ref;
        // The mean of the three length ratios is the common scale. With reference 40, 50, 60 and a
        // diagonal of 44, 55, 66 each ratio is 1.1, so f is 1.1 and the diagonal is reproduced.
        const double f = (h[0] / r[0] + h[2] / r[1] + h[5] / r[2]) / 3.0;
        h[0] = f * r[0];
        h[2] = f * r[1];
        h[5] = f * r[2];
        h[1] = h[3] = h[4] = 0.0;
        break;
    }
    case 5: break;
    case 6: {
        const double d = meanOfThree(h[0], h[2], h[5]);
        h[0] = h[2] = h[5] = d;
        h[1] = h[3] = h[4] = -0.2 * d;
        break;
    }
    default:
        // Init refuses every other type, so only a type written into the
        // cell directly can get here
        CsysUtility::logpfs("xtlcheck for type %d has not been implemented yet!!!\n", m_type);
        std::exit(11);
    }
}

void CmdCrystalUnit::ComputeXTLINV()
{
    double H[9], Hi[9];
    Unpack(m_xtlabc, H);
    CnumMatrixUtility mu;
    bool ok = false;
    mu.MatrixInverse33(Hi, H, ok);
    if (ok) {
        // The inverse of a symmetric matrix is symmetric, so the lower triangle is enough, packed
        // in the same order as m_xtlabc.
        m_xtlinv[0] = Hi[0];
        m_xtlinv[1] = Hi[3];
        m_xtlinv[2] = Hi[4];
        m_xtlinv[3] = Hi[6];
        m_xtlinv[4] = Hi[7];
        m_xtlinv[5] = Hi[8];
    } else {
        // a singular (or not finite) shape matrix is reported and never used:
        // the cell is not valid until it is set up again
        CsysUtility::logpfs(
            "** the periodic cell shape matrix is singular (%g %g %g %g %g %g): the cell cannot be used\n", m_xtlabc[0],
            m_xtlabc[1], m_xtlabc[2], m_xtlabc[3], m_xtlabc[4], m_xtlabc[5]);
        for (int i = 0; i < 6; i++) m_xtlinv[i] = 0.0;
    }
    m_bshapeok = ok;
}

// The columns of the shape matrix are the cell vectors; their lengths and mutual angles are the
// cell parameters. For an octahedron with d = 30 the first column is (30, -6, -6): length
// sqrt(972) = 31.18, and cosine with the second column (-180 - 180 + 36) / 972 = -1/3. The free
// parameter d is therefore not the cell length a.
void CmdCrystalUnit::xtlabc2xcell()
{
    double H[9];
    Unpack(m_xtlabc, H);
    double col[3][3], len[3];
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 3; i++) col[k][i] = H[i * 3 + k];
        len[k] = std::sqrt(col[k][0] * col[k][0] + col[k][1] * col[k][1] + col[k][2] * col[k][2]);
        m_xcell[k] = len[k];
    }
    auto angle = [&](int p, int q) {
        double c = (col[p][0] * col[q][0] + col[p][1] * col[q][1] + col[p][2] * col[q][2]) / (len[p] * len[q]);
        // Rounding can carry the cosine of nearly parallel vectors just past 1, where acos returns
        // NaN.
        if (c > 1.0) c = 1.0;
        if (c < -1.0) c = -1.0;
        return std::acos(c) * mdconst::kDegPerRad;
    };
    // Each angle lies between the two vectors it is not named after: alpha between b and c, beta
    // between a and c, gamma between a and b.
    m_xcell[3] = angle(1, 2);
    m_xcell[4] = angle(0, 2);
    m_xcell[5] = angle(0, 1);
}

// Expands the free parameters into a packed shape matrix; GetXTL is the inverse. The meaning of p
// depends on the type: for type 2 it is a dimensionless scale of the reference lengths, otherwise
// the entries are diagonal elements.
void CmdCrystalUnit::SetXTL(const double* p, double* h)
{
    for (int i = 0; i < 6; i++) h[i] = 0.0;
    const double* r = m_xcell_ref;
    switch (m_type) {
    case 0: h[0] = h[2] = h[5] = p[0]; break;
    case 1:
        h[0] = h[2] = p[0];
        h[5] = p[1];
        break;
    case 2:
        h[0] = p[0] * r[0];
        h[2] = p[0] * r[1];
        h[5] = p[0] * r[2];
        break;
    case 5:
        h[0] = p[0];
        h[2] = p[1];
        h[5] = p[2];
        break;
    case 6:
        h[0] = h[2] = h[5] = p[0];
        h[1] = h[3] = h[4] = -0.2 * p[0];
        break;
    default: UnknownTypeStop();
    }
}

// Writes only as many entries as the type has degrees of freedom, one to three, and leaves the
// rest of p untouched.
void CmdCrystalUnit::GetXTL(double* p)
{
    const double* h = m_xtlabc;
    switch (m_type) {
    case 0: p[0] = h[0]; break;
    case 1:
        p[0] = h[0];
        p[1] = h[5];
        break;
    // One ratio is enough, since CheckXTL and SetXTL give all three diagonal elements the same
    // scale.
    case 2: p[0] = h[0] / m_xcell_ref[0]; break;
    case 5:
        p[0] = h[0];
        p[1] = h[2];
        p[2] = h[5];
        break;
    case 6: p[0] = h[0]; break;
    default: UnknownTypeStop();
    }
}

// Projects a full 3x3 tensor onto the free parameters by the chain rule: each element is weighted
// by how much the matching shape element changes with the parameter, so the weights must agree
// with SetXTL. The output needs room for six values; the unused ones are zero.
void CmdCrystalUnit::GetForceTensor(const double* T, double* out)
{
    for (int i = 0; i < 6; i++) out[i] = 0.0;
    const double* r = m_xcell_ref;
    switch (m_type) {
    case 0: out[0] = T[0] + T[4] + T[8]; break;
    case 1:
        out[0] = T[0] + T[4];
        out[1] = T[8];
        break;
    case 2: out[0] = T[0] * r[0] + T[4] * r[1] + T[8] * r[2]; break;
    case 5:
        out[0] = T[0];
        out[1] = T[4];
        out[2] = T[8];
        break;
    // All six off-diagonals follow d with factor -0.2. With 1 on the diagonal and 0.5 elsewhere
    // the result is 3 - 0.2 * 3 = 2.4.
    case 6: out[0] = T[0] + T[4] + T[8] - 0.2 * (T[1] + T[2] + T[3] + T[5] + T[6] + T[7]); break;
    default: UnknownTypeStop();
    }
}

void CmdCrystalUnit::BuildImages()
{
    const int(*list)[3] = m_type == 6 ? kImages14 : kImages26;
    const int nlist = m_type == 6 ? 14 : 26;
    // Keeps the loops below inside the chosen neighbour table.
    if (m_nimgtrans > nlist) m_nimgtrans = nlist;
    double H[9];
    Unpack(m_xtlabc, H);
    for (int j = 0; j < m_nimgtrans; j++) {
        for (int k = 0; k < 3; k++) m_imgtrans_index[j][k] = list[j][k];
        // The translation is the shape matrix times the lattice index: in a cubic cell of 30 A,
        // (-1, 0, 1) gives (-30, 0, 30). For the octahedron this frame differs from that of
        // m_frac2orth, which lays a along x.
        Mul33(H, list[j][0], list[j][1], list[j][2], m_imgtrans[j]);
    }
    // flag the first image of each mutually inverse pair
    for (int j = 0; j < m_nimgtrans; j++) m_imgtrans_half[j] = true;
    // Each inverse is searched for, as its place in the list follows no fixed offset: (0, -1, 0)
    // is entry 9 of the 26 and its inverse entry 10. Both lists hold complete pairs, so 13 of 26
    // or 7 of 14 images stay flagged, and a loop over the flagged ones meets each pair once.
    for (int j = 0; j < m_nimgtrans; j++) {
        if (!m_imgtrans_half[j]) continue;
        for (int l = j + 1; l < m_nimgtrans; l++)
            if (m_imgtrans_index[l][0] == -m_imgtrans_index[j][0] &&
                m_imgtrans_index[l][1] == -m_imgtrans_index[j][1] && m_imgtrans_index[l][2] == -m_imgtrans_index[j][2])
                m_imgtrans_half[l] = false;
    }
    // The shortest image translation. For an octahedron with d = 30 the hexagonal faces give 31.18
    // and the square faces 36, so the result is 31.18.
    double best = -1.0;
    for (int j = 0; j < m_nimgtrans; j++) {
        const double* t = m_imgtrans[j];
        const double l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (best < 0.0 || l < best) best = l;
    }
    if (m_nimgtrans > 0) m_minboxlength = best;
}

CmdString CmdCrystalUnit::GetBoxType() const
{
    switch (m_type) {
    case -1: return CmdString("Unknown");
    case 0: return CmdString("Cubic");
    case 1: return CmdString("Tetragonal");
    case 2: return CmdString("Rectangular");
    case 3: return CmdString("Hexaagonal");
    case 4: return CmdString("Rhombohedral");
    case 5: return CmdString("Orthorhombic");
    case 6: return CmdString("Octahedron");
    case 9: return CmdString("User defined");
    default: return CmdString("unk");
    }
}

// The record is the type as an int followed by six doubles, and LoadData must read it in that
// order. Reference lengths are not part of it, so a reloaded rectangular cell takes its loaded
// lengths as reference.
bool CmdCrystalUnit::SaveData(FILE* fp) const
{
    if (!fp) return false;
    int type = m_type;
    double x[6];
    for (int i = 0; i < 6; i++) x[i] = m_xcell[i];
    if (!CsysUtility::fwrite(&type, sizeof(int), 1, fp, "type of PBC unit cell")) return false;
    if (!CsysUtility::fwrite(x, sizeof(double), 6, fp, "cell parameter")) return false;
    return true;
}

bool CmdCrystalUnit::LoadData(FILE* fp, bool swap)
{
    if (!fp) return false;
    int type = 0;
    double x[6];
    if (!CsysUtility::fread(&type, 1, fp, swap, "type of PBC unit cell")) return false;
    if (!CsysUtility::fread(x, 6, fp, swap, "cell parameter")) return false;
    // Handled before Init, which returns false for type -1, whereas a stored unset cell is a
    // successful load.
    if (type == -1) {
        // stored from a system without periodicity
        ResetUnset();
        return true;
    }
    if (!IsBuildableType(type)) {
        CsysUtility::logpfs("** the stored periodic cell has type %d, which cannot be built\n", type);
        return false;
    }
    // The record is tried on a copy, so a bad one leaves this cell unchanged. Starting from a copy
    // also carries over what Init does not set, such as the centre.
    CmdCrystalUnit trial(*this);
    if (!trial.Init(type, x)) {
        CsysUtility::logpfs("** the stored periodic cell (type %d: %g %g %g %g %g %g) is not a valid cell\n", type,
                            x[0], x[1], x[2], x[3], x[4], x[5]);
        return false;
    }
    *this = trial;
    return true;
}

// Grid sizes whose prime factors the FFT library handles fastest, with about
// one grid point per Angstrom: a power of two within [x - 0.2, 1.25 x], else a
// product of 2s and 3s there, else an even product of 2s, 3s and 5s >= x - 0.2.
int CmdCrystalUnit::GetBestFFTWDim(double x)
{
    // Written as a negated comparison because every comparison with NaN is false. It also keeps
    // the conversion to int below in range.
    if (!(x < 100000.0)) return -1;  // also NaN
    const int n0 = x < 0.0 ? 0 : (int)x;
    // The margin lets a length just above a good size keep it: 32.1 still gives 32, while 32.5
    // moves on to 36.
    const double lo = x - 0.2;
    const double hi = x / 0.8;
    auto smooth = [](int n, bool with5) {
        // Zero is divisible by 2 for ever, so without this test the first loop would not end; n0
        // is 0 for lengths below 1.
        if (n <= 0) return false;
        while (n % 2 == 0) n /= 2;
        while (n % 3 == 0) n /= 3;
        if (with5)
            while (n % 5 == 0) n /= 5;
        return n == 1;
    };
    // First choice, a power of two: for x = 30 the window is 29.8 to 37.5 and the result 32. The
    // test n >= 2 is needed because 0 and 1 also pass the bit test.
    for (int n = n0; n <= 99999 && n <= hi; n++) {
        if (n >= 2 && n >= lo && (n & (n - 1)) == 0) return n;
    }
    // Second choice: for x = 70 no power of two lies between 69.8 and 87.5, and 72 = 8 * 9 is the
    // first even product of 2s and 3s.
    for (int n = n0; n <= 99999 && n <= hi; n++) {
        if (n >= lo && n % 2 == 0 && smooth(n, false)) return n;
    }
    // Last choice, without the upper limit of the window: x = 8.5 finds nothing up to 10.6 in the
    // passes above and gets 10 = 2 * 5.
    for (int n = n0; n <= 99999; n++) {
        if (n >= lo && n % 2 == 0 && smooth(n, true)) return n;
    }
    return -1;
}

void CmdCrystalUnit::Print(FILE* fp) const
{
    if (!fp) return;
    if (!IsValid()) {
        std::fprintf(fp, " box is not initiated yet!\n");
        return;
    }
    std::fprintf(fp, " type: %s\n", GetBoxType().c_str());
    std::fprintf(fp, " XCell : %g %g %g %g %g %g\n", m_xcell[0], m_xcell[1], m_xcell[2], m_xcell[3], m_xcell[4],
                 m_xcell[5]);
    std::fprintf(fp, " Volume: %g\n", m_volume);
    std::fprintf(fp, " xtlABC: %g %g %g %g %g %g\n", m_xtlabc[0], m_xtlabc[1], m_xtlabc[2], m_xtlabc[3], m_xtlabc[4],
                 m_xtlabc[5]);
    std::fprintf(fp, " xtlINV: %g %g %g %g %g %g\n", m_xtlinv[0], m_xtlinv[1], m_xtlinv[2], m_xtlinv[3], m_xtlinv[4],
                 m_xtlinv[5]);
    std::fprintf(fp, " # of image trans: %d\n", m_nimgtrans);
    // The column after the three indices is 1 for the flagged image of each inverse pair and 0 for
    // its partner.
    if (CsysUtility::m_mainargv.verbose > 0) {
        for (int j = 0; j < m_nimgtrans; j++)
            std::fprintf(fp, "   %2d: %2d %2d %2d , %d , %12.6f %12.6f %12.6f\n", j, m_imgtrans_index[j][0],
                         m_imgtrans_index[j][1], m_imgtrans_index[j][2], m_imgtrans_half[j] ? 1 : 0, m_imgtrans[j][0],
                         m_imgtrans[j][1], m_imgtrans[j][2]);
        std::fprintf(fp, "# minima length of box is: %g angstrom\n", m_minboxlength);
    }
}
