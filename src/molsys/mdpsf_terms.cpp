// Bonded-term records: construction and the comparisons on which the term
// lists are built.
#include "molsys/mdpsf_terms.h"

#include <utility>

#include "numeric/mdcore_termrecords.h"

namespace {

// (a, b) is the bond p-q in either direction
inline bool sameBond(int a, int b, int p, int q) { return (a == p && b == q) || (a == q && b == p); }

}  // namespace

// ------------------------------------------------------------------ bond

CmdPSF_Bond::CmdPSF_Bond() : m_i(-1), m_j(-1), m_itype(-1) {}
// The atoms are kept in the order given; only Sort orders them. The entry starts at -1, so
// IsValidFF is false until a parameter is assigned.
CmdPSF_Bond::CmdPSF_Bond(int i, int j) : m_i(i), m_j(j), m_itype(-1) {}
// Reads two consecutive ints, so the array must hold at least that many.
CmdPSF_Bond::CmdPSF_Bond(const int* a) : m_i(a[0]), m_j(a[1]), m_itype(-1) {}
CmdPSF_Bond::~CmdPSF_Bond() {}

void CmdPSF_Bond::Set(int i, int j)
{
    m_i = i;
    m_j = j;
}

void CmdPSF_Bond::Set(const int* a) { Set(a[0], a[1]); }

void CmdPSF_Bond::Sort()
{
    // Only the atoms change places. The parameter entry stays, as a bond is the same from either
    // end.
    if (m_j < m_i) std::swap(m_i, m_j);
}

// The four cases are the four ways in which two bonds can share an atom, and the shared atom goes
// into out[1]. Each case also requires the free ends to differ, so a bond tested against itself or
// its reverse gives no angle. For this bond 1-2 and the other 0-1 the result is 2, 1, 0.
bool CmdPSF_Bond::IsAngle(const CmdPSF_Bond& other, int out[3]) const
{
    const int a1 = m_i, a2 = m_j, b1 = other.m_i, b2 = other.m_j;
    if (a1 == b1 && a2 != b2) {
        out[0] = a2; out[1] = a1; out[2] = b2;
    } else if (a1 == b2 && b1 != a2) {
        out[0] = a2; out[1] = a1; out[2] = b1;
    } else if (b1 == a2 && a1 != b2) {
        out[0] = a1; out[1] = a2; out[2] = b2;
    } else if (a2 == b2 && a1 != b1) {
        out[0] = a1; out[1] = a2; out[2] = b1;
    } else {
        return false;
    }
    return true;
}

void CmdPSF_Bond::copyTo(tmdcore_bond_* rec) const
{
    rec->i = m_i;
    rec->j = m_j;
    rec->itype = m_itype;
}

// ----------------------------------------------------------------- angle

CmdPSF_Angl::CmdPSF_Angl() : m_i(-1), m_j(-1), m_k(-1), m_itype(-1) {}
CmdPSF_Angl::CmdPSF_Angl(int i, int j, int k) : m_i(i), m_j(j), m_k(k), m_itype(-1) {}
CmdPSF_Angl::CmdPSF_Angl(const int* a) : m_i(a[0]), m_j(a[1]), m_k(a[2]), m_itype(-1) {}
CmdPSF_Angl::~CmdPSF_Angl() {}

void CmdPSF_Angl::Set(int i, int j, int k)
{
    m_i = i;
    m_j = j;
    m_k = k;
}

void CmdPSF_Angl::Set(const int* a) { Set(a[0], a[1], a[2]); }

void CmdPSF_Angl::Sort()
{
    // Exchanging the ends alone reverses the whole angle, since the vertex is in the middle.
    if (m_k < m_i) std::swap(m_i, m_k);
}

bool CmdPSF_Angl::IsSame(int a, int b, int c) const
{
    // The vertex must match in both readings: 1-2-3 equals 3-2-1 but not 2-1-3.
    return (a == m_i && b == m_j && c == m_k) || (a == m_k && b == m_j && c == m_i);
}

bool CmdPSF_Angl::IsSame(const CmdPSF_Angl& o) const { return IsSame(o.m_i, o.m_j, o.m_k); }

bool CmdPSF_Angl::hasBond(int a, int b) const
{
    // Only the two bonds through the vertex count; the ends m_i and m_k are not taken as bonded to
    // each other.
    return sameBond(a, b, m_i, m_j) || sameBond(a, b, m_j, m_k);
}

// Two angles form a dihedral when they share a bond and each has its vertex at a different end of
// it. The four cases cover the shared bond at either side of this angle and the other angle
// written in either direction. For this angle 1-2-3, both 0-1-2 and 2-1-0 give 0, 1, 2, 3.
bool CmdPSF_Angl::IsDihedral(const CmdPSF_Angl& o, int out[4]) const
{
    const int a1 = m_i, a2 = m_j, a3 = m_k, b1 = o.m_i, b2 = o.m_j, b3 = o.m_k;
    if (b1 == a2 && b2 == a3 && b3 != a1) {
        out[0] = a1; out[1] = a2; out[2] = a3; out[3] = b3;
    } else if (b2 == a1 && b3 == a2 && b1 != a3) {
        out[0] = b1; out[1] = a1; out[2] = a2; out[3] = a3;
    } else if (b2 == a1 && b1 == a2 && b3 != a3) {
        out[0] = b3; out[1] = a1; out[2] = a2; out[3] = a3;
    } else if (b3 == a2 && b2 == a3 && b1 != a1) {
        out[0] = a1; out[1] = a2; out[2] = a3; out[3] = b1;
    } else {
        // Also reached by angles with the same vertex, and by two angles of a three-membered ring,
        // where the free ends would be the same atom.
        return false;
    }
    return true;
}

void CmdPSF_Angl::copyTo(tmdcore_angl_* rec) const
{
    rec->i = m_i;
    rec->j = m_j;
    rec->k = m_k;
    rec->itype = m_itype;
}

void CmdPSF_Angl::copyTo(tmdcore_urey_* rec) const
{
    rec->i = m_i;
    rec->k = m_k;
    rec->itype = m_itype;
}

// -------------------------------------------------------------- dihedral

CmdPSF_Dihe::CmdPSF_Dihe() : m_i(-1), m_j(-1), m_k(-1), m_l(-1) {}
CmdPSF_Dihe::CmdPSF_Dihe(int i, int j, int k, int l) : m_i(i), m_j(j), m_k(k), m_l(l) {}
CmdPSF_Dihe::CmdPSF_Dihe(const int* a) : m_i(a[0]), m_j(a[1]), m_k(a[2]), m_l(a[3]) {}
CmdPSF_Dihe::~CmdPSF_Dihe() {}

void CmdPSF_Dihe::Set(int i, int j, int k, int l)
{
    m_i = i;
    m_j = j;
    m_k = k;
    m_l = l;
}

void CmdPSF_Dihe::Set(const int* a) { Set(a[0], a[1], a[2], a[3]); }

bool CmdPSF_Dihe::IsValidFF() const
{
    // One assigned entry is enough. A new dihedral has an empty list and so is not valid.
    for (int t : m_itypes)
        if (t >= 0) return true;
    return false;
}

void CmdPSF_Dihe::Sort()
{
    // Both pairs must be swapped, since exchanging the ends alone would name a different chain of
    // atoms. 5-2-3-1 becomes 1-3-2-5.
    if (m_l < m_i) {
        std::swap(m_i, m_l);
        std::swap(m_j, m_k);
    }
}

bool CmdPSF_Dihe::isSame(int a, int b, int c, int d) const
{
    // Compares the chain as read forward and then backward; no other order of the four atoms is
    // the same dihedral.
    return (a == m_i && b == m_j && c == m_k && d == m_l) ||
           (a == m_l && b == m_k && c == m_j && d == m_i);
}

bool CmdPSF_Dihe::isSame(const CmdPSF_Dihe& o) const { return isSame(o.m_i, o.m_j, o.m_k, o.m_l); }

bool CmdPSF_Dihe::hasBond(int a, int b) const
{
    // The three consecutive links of the chain are tested, each in either direction.
    return sameBond(a, b, m_i, m_j) || sameBond(a, b, m_j, m_k) || sameBond(a, b, m_k, m_l);
}

void CmdPSF_Dihe::copyTo(tmdcore_dihe_* rec) const
{
    rec->i = m_i;
    rec->j = m_j;
    rec->k = m_k;
    rec->l = m_l;
    rec->itypes = m_itypes;
}

// -------------------------------------------------------------- improper

CmdPSF_Impr::CmdPSF_Impr() : m_i(-1), m_j(-1), m_k(-1), m_l(-1) {}
CmdPSF_Impr::CmdPSF_Impr(int i, int j, int k, int l) : m_i(i), m_j(j), m_k(k), m_l(l) {}
CmdPSF_Impr::CmdPSF_Impr(const int* a) : m_i(a[0]), m_j(a[1]), m_k(a[2]), m_l(a[3]) {}
CmdPSF_Impr::~CmdPSF_Impr() {}

void CmdPSF_Impr::Set(int i, int j, int k, int l)
{
    m_i = i;
    m_j = j;
    m_k = k;
    m_l = l;
}

void CmdPSF_Impr::Set(const int* a) { Set(a[0], a[1], a[2], a[3]); }

bool CmdPSF_Impr::IsValidFF() const
{
    // An improper without entries, or with none of 0 or above, has no parameter.
    for (int t : m_itypes)
        if (t >= 0) return true;
    return false;
}

bool CmdPSF_Impr::isSame(int a, int b, int c, int d) const
{
    // The central atom has to match in its own place. The other three may stand in any of their
    // six orders, so (4; 1, 2, 3) equals (4; 3, 1, 2) but not (1; 4, 2, 3).
    if (a != m_i) return false;
    const int j = m_j, k = m_k, l = m_l;
    return (b == j && c == k && d == l) || (b == j && c == l && d == k) ||
           (b == k && c == j && d == l) || (b == k && c == l && d == j) ||
           (b == l && c == j && d == k) || (b == l && c == k && d == j);
}

bool CmdPSF_Impr::hasBond(int a, int b) const
{
    // The bonds form a star around m_i, unlike the chain of a proper dihedral, so two outer atoms
    // are not counted as bonded.
    return sameBond(a, b, m_i, m_j) || sameBond(a, b, m_i, m_k) || sameBond(a, b, m_i, m_l);
}

void CmdPSF_Impr::copyTo(tmdcore_impr_* rec) const
{
    rec->i = m_i;
    rec->j = m_j;
    rec->k = m_k;
    rec->l = m_l;
    rec->itypes = m_itypes;
}

// ------------------------------------------------------------------ cmap

CmdPSF_Cmap::CmdPSF_Cmap() : m_itype(-1)
{
    // Index -1 names no atom, so a default record does not point to atom 0 by accident.
    for (int& a : m_atoms) a = -1;
}

CmdPSF_Cmap::CmdPSF_Cmap(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8)
    : m_itype(-1)
{
    Set(a1, a2, a3, a4, a5, a6, a7, a8);
}

CmdPSF_Cmap::CmdPSF_Cmap(const int* a) : m_itype(-1) { Set(a); }

CmdPSF_Cmap::~CmdPSF_Cmap() {}

void CmdPSF_Cmap::Set(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8)
{
    m_atoms[0] = a1;
    m_atoms[1] = a2;
    m_atoms[2] = a3;
    m_atoms[3] = a4;
    m_atoms[4] = a5;
    m_atoms[5] = a6;
    m_atoms[6] = a7;
    m_atoms[7] = a8;
}

void CmdPSF_Cmap::Set(const int* a)
{
    // Reads eight consecutive ints: the four atoms of the first dihedral, then those of the
    // second.
    for (int k = 0; k < 8; ++k) m_atoms[k] = a[k];
}

bool CmdPSF_Cmap::hasBond(int a, int b) const
{
    // The two dihedrals start at offsets 0 and 4 and are tested as separate chains, so the step
    // from m_atoms[3] to m_atoms[4] is not taken for a bond.
    for (int d = 0; d < 2; ++d) {
        const int* p = m_atoms + 4 * d;
        if (sameBond(a, b, p[0], p[1]) || sameBond(a, b, p[1], p[2]) || sameBond(a, b, p[2], p[3]))
            return true;
    }
    return false;
}

void CmdPSF_Cmap::copyTo(tmdcore_cmap_* rec) const
{
    for (int k = 0; k < 8; ++k) rec->atoms[k] = m_atoms[k];
    rec->itype = m_itype;
}
