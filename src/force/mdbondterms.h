// CmdCore_BondTerms: the bonded part of the force field as the engine
// evaluates it -- bonds, angles, Urey-Bradley 1-3 terms, proper and improper
// dihedrals and CMAP cross terms -- with their energy and gradient kernels.
//
// Packed kernel form.  InitAndBuild copies the molecular system's terms and
// the force field's entries through their copyTo records (numeric/
// mdcore_termrecords.h) and packs them once:
//   * one flat array of term records per kind, in topology order; only terms
//     the force field parameterised are kept (a dihedral or improper with at
//     least one parameter entry);
//   * per kind one compacted parameter table holding exactly the entries
//     that some term uses, in ascending order of their force-field index; a
//     term's itype indexes that table;
//   * a dihedral or improper names its cosine (or harmonic) terms by an
//     offset and a count into one flat index array (m_dihe_types,
//     m_impr_types), whose entries index the parameter table;
//   * the CMAP coefficients of the used grids lie in one flat array.
// Angles in the parameter tables are radians; an improper's psi0 is folded
// into (-pi, pi].  Atom indices in the term records are topology indices.
//
// Kernels.  calcforce_<kind>(arrays, first, end) evaluates the terms
// [first, end) of its kind over flat arrays (tbonded_arrays_): positions and
// gradients interleaved x, y, z per atom in the engine's internal order,
// every atom index mapped through the topology-to-internal list.  It returns
// the energy (kcal/mol) and adds dE/dx (kcal/mol/A) to the gradient array,
// in term order.  No virtual call, lookup or allocation per term.  To spread
// a kind over threads, give each thread a block of terms and its own
// gradient slice (CompUtility's slices, folded in fixed order afterwards)
// and sum the returned energies in thread order.
//
// Energies follow the CHARMM forms without a factor 1/2:
//   bond, Urey-Bradley  k (r - r0)^2
//   angle               k (theta - theta0)^2
//   dihedral            sum over its terms k (1 + cos(n phi - delta))
//   improper            cosine form as a dihedral; n = 0: k (dpsi)^2, with
//                       dpsi = psi - psi0 folded into (-pi, pi]
//   CMAP                bicubic patch of the grid cell holding (phi, psi)
// A term whose atoms are all fixed is skipped.  A bond or Urey-Bradley term
// of zero length, an angle with an arm of zero length and a dihedral whose
// angle is undefined (three atoms on a line) contribute their energy at the
// limiting angle (theta = pi, phi = 0) and no gradient; they are counted in
// tbonded_arrays_::ndegenerate so that the caller can warn.  Nothing yields
// a NaN from finite positions.
#ifndef TAVIR_MDBONDTERMS_H
#define TAVIR_MDBONDTERMS_H

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/mdconstants.h"

class CmdPSF;
class CdaZuro;

// ------------------------------------------------------- packed records

struct tbonded_bond_ {
    int i, j;   // topology indices
    int itype;  // into m_types_bond
};

struct tbonded_angl_ {
    int i, j, k;  // j is the vertex
    int itype;    // into m_types_angl
};

struct tbonded_urey_ {
    int i, k;   // the end atoms of the angle
    int itype;  // into m_types_urey
};

// A proper or improper dihedral: its terms are the parameter indices
// types[first] .. types[first + count - 1] of the kind's index array.
struct tbonded_dihe_ {
    int i, j, k, l;
    int first, count;
};

struct tbonded_cmap_ {
    int atoms[8];  // first dihedral's four atoms, then the second's
    int itype;     // into m_types_cmap
};

struct tbonded_type_bond_ {
    double k;   // kcal/mol/A^2
    double b0;  // A
};

struct tbonded_type_angl_ {
    double k;       // kcal/mol/rad^2
    double theta0;  // rad
};

struct tbonded_type_urey_ {
    double k;   // kcal/mol/A^2 (may be 0: the term is kept)
    double s0;  // A
};

struct tbonded_type_dihe_ {
    double k;      // kcal/mol
    double n;      // multiplicity
    double delta;  // rad
};

struct tbonded_type_impr_ {
    double k;     // kcal/mol, or kcal/mol/rad^2 for the harmonic form
    double psi0;  // rad, in (-pi, pi]
    int n;        // periodicity; 0 = harmonic
};

// One CMAP grid of n x n points from -180 degrees: cell (a, b) holds the 16
// coefficients coef[offset + 16 (a n + b) + 4p + q] of t^p u^q.
struct tbonded_type_cmap_ {
    int n;          // grid points per axis
    long offset;    // into m_cmap_coef
    double perdeg;  // cells per degree: n / 360
};

// The flat arrays one kernel call works on.
struct tbonded_arrays_ {
    const double* x = nullptr;    // positions, 3 per atom, internal order, A
    double* grad = nullptr;       // dE/dx, 3 per atom, internal order; kernels add
    const int* o2n = nullptr;     // topology index -> internal index (required)
    const int* ifixed = nullptr;  // per internal atom, 1 = fixed; null: no atom is fixed
    bool owned = false;           // skip the terms this process does not own (parallel run)
    int* ndegenerate = nullptr;   // incremented per degenerate term; may be null
};

class CmdCore_BondTerms {
public:
    CmdCore_BondTerms();
    virtual ~CmdCore_BondTerms();

    // ------------------------------------------------------------ building
    // Packs the parameterised terms of the system with the force field's
    // entries (see above).  Starts with release.  False, with a "** "
    // message and nothing kept, when either is missing or a term names a
    // parameter entry the force field does not hold.
    bool InitAndBuild(const CmdPSF* psf, const CdaZuro* ff);
    // Frees every table; the counts become 0.
    void release();
    // The bonded block of the system setup file (layout in
    // mdbondterms_block.cpp), at the file's position.  SaveSetup: false after
    // the write failure's message.  LoadSetup reads a block (every number
    // byte-reversed when swap) and installs it only when it is whole and
    // every count, atom index (below natoms) and parameter index is in
    // range; otherwise false with a "** " message naming the field, and the
    // tables are as they were.
    bool SaveSetup(FILE* fp) const;
    bool LoadSetup(FILE* fp, bool swap, int natoms);

    // ------------------------------------------------ ownership (parallel)
    // Marks each term as owned when the smallest internal index of its atoms
    // (map: topology -> internal) lies in [lo, hi).  From then on the
    // kernels honour tbonded_arrays_::owned.
    void buildforce_ic(const int* map, int lo, int hi);
    // marks[p] = true for every atom p outside [lo, hi) of an owned term
    // (internal indices; nothing is cleared).
    void GatherExtAtomLists(bool* marks, int lo, int hi, const int* map) const;
    bool HasOwnership() const { return m_bowned; }

    // ------------------------------------------------------------- kernels
    double calcforce_bonds(const tbonded_arrays_& a, int first, int end) const;
    double calcforce_angls(const tbonded_arrays_& a, int first, int end) const;
    double calcforce_ureys(const tbonded_arrays_& a, int first, int end) const;
    double calcforce_dihes(const tbonded_arrays_& a, int first, int end) const;
    double calcforce_imprs(const tbonded_arrays_& a, int first, int end) const;
    double calcforce_cmaps(const tbonded_arrays_& a, int first, int end) const;
    // the same over every term of the kind
    double calcforce_bonds(const tbonded_arrays_& a) const { return calcforce_bonds(a, 0, m_nbonds); }
    double calcforce_angls(const tbonded_arrays_& a) const { return calcforce_angls(a, 0, m_nangls); }
    double calcforce_ureys(const tbonded_arrays_& a) const { return calcforce_ureys(a, 0, m_nureys); }
    double calcforce_dihes(const tbonded_arrays_& a) const { return calcforce_dihes(a, 0, m_ndihes); }
    double calcforce_imprs(const tbonded_arrays_& a) const { return calcforce_imprs(a, 0, m_nimprs); }
    double calcforce_cmaps(const tbonded_arrays_& a) const { return calcforce_cmaps(a, 0, m_ncmaps); }

    // -------------------------------------------------- geometric routines
    // Points are 3 doubles.  calcdist: r = |p2 - p1| and g = dr/dp1 (dr/dp2
    // = -g); g = 0 when r = 0.
    static double calcdist(const double* p1, const double* p2, double* g);
    static double calcdist(const double* p1, const double* p2);
    // The angle p1-p2-p3 (rad, vertex p2) and its gradients.  With the arms
    // on one line the gradient is set to 0 (theta is not differentiable
    // there); an arm of length 0 gives theta = pi, zero gradients and
    // *degenerate = true.
    static double calcangl(const double* p1, const double* p2, const double* p3, double* g1, double* g2,
                           double* g3, bool* degenerate = nullptr);
    static double calcangl(const double* p1, const double* p2, const double* p3);
    // The dihedral p1-p2-p3-p4 (rad, in (-pi, pi]; trans pi, cis 0): b1 =
    // p2 - p1, b2 = p3 - p2, b3 = p4 - p3, m = b1 x b2, n = b2 x b3, phi =
    // atan2(|b2| b1.n, m.n).  Undefined (m or n of zero length): phi = 0,
    // zero gradients and *degenerate = true.
    static double calcdihe(const double* p1, const double* p2, const double* p3, const double* p4, double* g1,
                           double* g2, double* g3, double* g4, bool* degenerate = nullptr);
    static double calcdihe(const double* p1, const double* p2, const double* p3, const double* p4);

    // ---------------------------------------------------------------- state
    int m_nbonds, m_nangls, m_nureys, m_ndihes, m_nimprs, m_ncmaps;  // packed terms of each kind
    std::vector<tbonded_bond_> m_bonds;
    std::vector<unsigned char> m_icbonds;  // owned flags, 4 (n/4) + 4 entries
    std::vector<tbonded_angl_> m_angls;
    std::vector<unsigned char> m_icangls;
    std::vector<tbonded_urey_> m_ureys;
    std::vector<unsigned char> m_icureys;
    std::vector<tbonded_dihe_> m_dihes;
    std::vector<unsigned char> m_icdihes;
    std::vector<tbonded_dihe_> m_imprs;
    std::vector<unsigned char> m_icimprs;
    std::vector<tbonded_cmap_> m_cmaps;
    std::vector<unsigned char> m_iccmaps;
    int m_ntypes_bond, m_ntypes_angl, m_ntypes_urey, m_ntypes_dihe, m_ntypes_impr, m_ntypes_cmap;
    std::vector<tbonded_type_bond_> m_types_bond;
    std::vector<tbonded_type_angl_> m_types_angl;
    std::vector<tbonded_type_urey_> m_types_urey;
    std::vector<tbonded_type_dihe_> m_types_dihe;
    std::vector<tbonded_type_impr_> m_types_impr;
    std::vector<tbonded_type_cmap_> m_types_cmap;
    std::vector<int> m_dihe_types;     // cosine terms of the dihedrals, into m_types_dihe
    std::vector<int> m_impr_types;     // terms of the impropers, into m_types_impr
    std::vector<double> m_cmap_coef;   // coefficients of the used CMAP grids, kcal/mol

private:
    CmdCore_BondTerms(const CmdCore_BondTerms&) = delete;
    CmdCore_BondTerms& operator=(const CmdCore_BondTerms&) = delete;
    bool PackBonds(const CmdPSF* psf, const CdaZuro* ff);
    bool PackAngles(const CmdPSF* psf, const CdaZuro* ff);
    bool PackDihedrals(const CmdPSF* psf, const CdaZuro* ff);
    bool PackImpropers(const CmdPSF* psf, const CdaZuro* ff);
    bool PackCmaps(const CmdPSF* psf, const CdaZuro* ff);
    void AllocateFlags();
    bool m_bowned;  // buildforce_ic has set the owned flags
};

// ================================================== geometric routines

inline double CmdCore_BondTerms::calcdist(const double* p1, const double* p2, double* g)
{
    const double dx = p1[0] - p2[0], dy = p1[1] - p2[1], dz = p1[2] - p2[2];
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double s = r > 0.0 ? 1.0 / r : 0.0;
    g[0] = dx * s;
    g[1] = dy * s;
    g[2] = dz * s;
    return r;
}

inline double CmdCore_BondTerms::calcdist(const double* p1, const double* p2)
{
    double g[3];
    return calcdist(p1, p2, g);
}

// theta = atan2(|u x v|, u.v) stays accurate at both ends, where acos of the
// cosine loses half the digits.  dtheta/dp1 = -(v - (u.v/u.u) u)/|u x v|,
// the component of v normal to u over |u||v| sin(theta).
inline double CmdCore_BondTerms::calcangl(const double* p1, const double* p2, const double* p3, double* g1,
                                          double* g2, double* g3, bool* degenerate)
{
    const double ux = p1[0] - p2[0], uy = p1[1] - p2[1], uz = p1[2] - p2[2];
    const double vx = p3[0] - p2[0], vy = p3[1] - p2[1], vz = p3[2] - p2[2];
    const double uu = ux * ux + uy * uy + uz * uz, vv = vx * vx + vy * vy + vz * vz;
    const double uv = ux * vx + uy * vy + uz * vz;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const double cc = std::sqrt(cx * cx + cy * cy + cz * cz);
    const bool zeroArm = !(uu > 0.0) || !(vv > 0.0);
    if (degenerate) *degenerate = zeroArm;
    const double theta = zeroArm ? mdconst::kPi : std::atan2(cc, uv);
    if (zeroArm || !(cc > 0.0)) {
        for (int d = 0; d < 3; d++) g1[d] = g2[d] = g3[d] = 0.0;
        return theta;
    }
    const double s = 1.0 / cc, fu = uv / uu, fv = uv / vv;
    g1[0] = -(vx - fu * ux) * s;
    g1[1] = -(vy - fu * uy) * s;
    g1[2] = -(vz - fu * uz) * s;
    g3[0] = -(ux - fv * vx) * s;
    g3[1] = -(uy - fv * vy) * s;
    g3[2] = -(uz - fv * vz) * s;
    for (int d = 0; d < 3; d++) g2[d] = -g1[d] - g3[d];
    return theta;
}

inline double CmdCore_BondTerms::calcangl(const double* p1, const double* p2, const double* p3)
{
    double g1[3], g2[3], g3[3];
    return calcangl(p1, p2, p3, g1, g2, g3);
}

// dphi/dp1 = -|b2|/|m|^2 m, dphi/dp4 = |b2|/|n|^2 n; the middle atoms take
// the combinations that keep the sum zero and the torque zero.
inline double CmdCore_BondTerms::calcdihe(const double* p1, const double* p2, const double* p3, const double* p4,
                                          double* g1, double* g2, double* g3, double* g4, bool* degenerate)
{
    const double b1x = p2[0] - p1[0], b1y = p2[1] - p1[1], b1z = p2[2] - p1[2];
    const double b2x = p3[0] - p2[0], b2y = p3[1] - p2[1], b2z = p3[2] - p2[2];
    const double b3x = p4[0] - p3[0], b3y = p4[1] - p3[1], b3z = p4[2] - p3[2];
    const double mx = b1y * b2z - b1z * b2y, my = b1z * b2x - b1x * b2z, mz = b1x * b2y - b1y * b2x;
    const double nx = b2y * b3z - b2z * b3y, ny = b2z * b3x - b2x * b3z, nz = b2x * b3y - b2y * b3x;
    const double mm = mx * mx + my * my + mz * mz, nn = nx * nx + ny * ny + nz * nz;
    const double bb = b2x * b2x + b2y * b2y + b2z * b2z, b = std::sqrt(bb);
    const double x = mx * nx + my * ny + mz * nz;
    const double y = b * (b1x * nx + b1y * ny + b1z * nz);
    const bool undefined = !(mm > 0.0) || !(nn > 0.0);
    if (degenerate) *degenerate = undefined;
    if (undefined) {
        for (int d = 0; d < 3; d++) g1[d] = g2[d] = g3[d] = g4[d] = 0.0;
        return 0.0;
    }
    const double phi = std::atan2(y, x);
    const double f1 = -b / mm, f4 = b / nn;
    g1[0] = f1 * mx;
    g1[1] = f1 * my;
    g1[2] = f1 * mz;
    g4[0] = f4 * nx;
    g4[1] = f4 * ny;
    g4[2] = f4 * nz;
    // p = (p1-p2).(p3-p2)/|b2|^2, q = (p3-p4).(p3-p2)/|b2|^2
    const double p = -(b1x * b2x + b1y * b2y + b1z * b2z) / bb;
    const double q = -(b3x * b2x + b3y * b2y + b3z * b2z) / bb;
    for (int d = 0; d < 3; d++) {
        const double sv = p * g1[d] - q * g4[d];
        g2[d] = -g1[d] + sv;
        g3[d] = -g4[d] - sv;
    }
    return phi;
}

inline double CmdCore_BondTerms::calcdihe(const double* p1, const double* p2, const double* p3, const double* p4)
{
    double g1[3], g2[3], g3[3], g4[3];
    return calcdihe(p1, p2, p3, p4, g1, g2, g3, g4);
}

#endif
