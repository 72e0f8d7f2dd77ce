// Bonded-term records of the molecular system: bonds, angles, proper and
// improper dihedrals and CMAP cross terms.
//
// Each record names its atoms by 0-based index into the system's atom list
// and carries the index of the force-field entry that parameterises it (a
// list of entries for dihedrals and impropers, one per cosine term); -1 means
// no parameter.  The comparisons here are what the generation of angles and
// dihedrals from bonds, the duplicate tests and the sorting rest on.
#ifndef TAVIR_MDPSF_TERMS_H
#define TAVIR_MDPSF_TERMS_H

#include <vector>

// flat records of the force evaluation, filled by copyTo
struct tmdcore_bond_;
struct tmdcore_angl_;
struct tmdcore_urey_;
struct tmdcore_dihe_;
struct tmdcore_impr_;
struct tmdcore_cmap_;

class CmdPSF_Bond
{
public:
    CmdPSF_Bond();
    CmdPSF_Bond(int i, int j);
    explicit CmdPSF_Bond(const int* a);
    virtual ~CmdPSF_Bond();

    // replace the atoms; the parameter index stays
    void Set(int i, int j);
    void Set(const int* a);
    bool IsValidFF() const { return m_itype >= 0; }
    // i < j afterwards
    void Sort();
    // the angle (end, vertex, end) formed with another bond sharing exactly
    // one atom; out is untouched when there is none
    bool IsAngle(const CmdPSF_Bond& other, int out[3]) const;
    void copyTo(tmdcore_bond_* rec) const;

    int m_i, m_j;
    int m_itype;  // bond entry of the force field
};

class CmdPSF_Angl
{
public:
    CmdPSF_Angl();
    CmdPSF_Angl(int i, int j, int k);
    explicit CmdPSF_Angl(const int* a);
    virtual ~CmdPSF_Angl();

    void Set(int i, int j, int k);
    void Set(const int* a);
    bool IsValidFF() const { return m_itype >= 0; }
    // ends ordered: i < k afterwards
    void Sort();
    // same atoms forward or reversed
    bool IsSame(const CmdPSF_Angl& other) const;
    bool IsSame(int a, int b, int c) const;
    bool hasBond(int a, int b) const;
    // the dihedral formed with another angle overlapping in two consecutive atoms
    bool IsDihedral(const CmdPSF_Angl& other, int out[4]) const;
    void copyTo(tmdcore_angl_* rec) const;
    // the Urey-Bradley 1-3 term: end atoms and the angle's own entry
    void copyTo(tmdcore_urey_* rec) const;

    int m_i, m_j, m_k;  // m_j is the vertex
    int m_itype;        // angle entry (also carries the Urey-Bradley constants)
};

class CmdPSF_Dihe
{
public:
    CmdPSF_Dihe();
    CmdPSF_Dihe(int i, int j, int k, int l);
    explicit CmdPSF_Dihe(const int* a);
    virtual ~CmdPSF_Dihe();

    void Set(int i, int j, int k, int l);
    void Set(const int* a);
    bool IsValidFF() const;
    // reversed when l < i
    void Sort();
    bool isSame(const CmdPSF_Dihe& other) const;
    bool isSame(int a, int b, int c, int d) const;
    bool hasBond(int a, int b) const;
    void copyTo(tmdcore_dihe_* rec) const;

    int m_i, m_j, m_k, m_l;     // m_j-m_k is the central bond
    std::vector<int> m_itypes;  // dihedral entries, one per cosine term
};

class CmdPSF_Impr
{
public:
    CmdPSF_Impr();
    CmdPSF_Impr(int i, int j, int k, int l);
    explicit CmdPSF_Impr(const int* a);
    virtual ~CmdPSF_Impr();

    void Set(int i, int j, int k, int l);
    void Set(const int* a);
    bool IsValidFF() const;
    // a is the central atom, b, c, d the others in any order
    bool isSame(int a, int b, int c, int d) const;
    bool hasBond(int a, int b) const;
    void copyTo(tmdcore_impr_* rec) const;

    int m_i, m_j, m_k, m_l;     // m_i is bonded to the other three
    std::vector<int> m_itypes;  // improper entries
};

class CmdPSF_Cmap
{
public:
    CmdPSF_Cmap();
    CmdPSF_Cmap(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);
    explicit CmdPSF_Cmap(const int* a);
    virtual ~CmdPSF_Cmap();

    void Set(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);
    void Set(const int* a);
    bool IsValidFF() const { return m_itype >= 0; }
    bool hasBond(int a, int b) const;
    void copyTo(tmdcore_cmap_* rec) const;

    int m_atoms[8];  // the four atoms of the first dihedral, then of the second
    int m_itype;     // CMAP entry
};

// Replaces every atom index of a term by f(index): the one place that knows
// which members of each record are atom indices (renumbering, appending).
template <class F> void MapAtomIndices(CmdPSF_Bond& t, F f) { t.m_i = f(t.m_i); t.m_j = f(t.m_j); }
template <class F> void MapAtomIndices(CmdPSF_Angl& t, F f)
{
    t.m_i = f(t.m_i);
    t.m_j = f(t.m_j);
    t.m_k = f(t.m_k);
}
template <class F> void MapAtomIndices(CmdPSF_Dihe& t, F f)
{
    t.m_i = f(t.m_i);
    t.m_j = f(t.m_j);
    t.m_k = f(t.m_k);
    t.m_l = f(t.m_l);
}
template <class F> void MapAtomIndices(CmdPSF_Impr& t, F f)
{
    t.m_i = f(t.m_i);
    t.m_j = f(t.m_j);
    t.m_k = f(t.m_k);
    t.m_l = f(t.m_l);
}
template <class F> void MapAtomIndices(CmdPSF_Cmap& t, F f)
{
    for (int& a : t.m_atoms) a = f(a);
}

#endif
