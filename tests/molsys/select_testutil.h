// Helpers of the selection tests: a small hand-made system of three
// segments and the selection of a text as a list of indices.
#ifndef TAVIR_TEST_MOLSYS_SELECT_TESTUTIL_H
#define TAVIR_TEST_MOLSYS_SELECT_TESTUTIL_H

#include <string>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/selectexpr.h"

namespace seltest {

struct Spec {
    const char* seg;
    int resid;
    const char* resname;
    const char* name;
    double mass, charge;
    double x, y, z;
    bool set;   // coordinates given
};

inline void addAtom(CmdPSF* psf, const Spec& s)
{
    CmdPSF_Atom a;
    if (s.set) {
        const double p[3] = {s.x, s.y, s.z};
        a.SetCrd(p);
    }
    a.m_segname = s.seg;
    a.m_resid = s.resid;
    a.m_resname = s.resname;
    a.m_name = s.name;
    a.m_mass = s.mass;
    a.m_charge = s.charge;
    a.m_index = psf->GetAtomCount();
    psf->m_atoms.push_back(a);
}

// Written by hand for these tests (positions in A):
//   segment A: ALA 1 (N CA CB HA) and GLY 2 (N CA HN) along x from 0 to 4.5
//   segment B: LIG 1 (C1 C2 and an atom named AND) near x = 11, water 5 near x = 15
//   segment C: ALA 1 (one CA at x = 30) and UNK 2 (one massless atom without coordinates)
inline void makeSmallSystem(CmdPSF* psf)
{
    static const Spec atoms[] = {
        {"A", 1, "ALA", "N", 14.007, -0.30, 0.0, 0.0, 0.0, true},         // 0
        {"A", 1, "ALA", "CA", 12.011, 0.10, 1.5, 0.0, 0.0, true},         // 1
        {"A", 1, "ALA", "CB", 12.011, -0.27, 1.5, 1.5, 0.0, true},        // 2
        {"A", 1, "ALA", "HA", 1.008, 0.09, 1.5, -1.0, 0.0, true},         // 3
        {"A", 2, "GLY", "N", 14.007, -0.47, 3.0, 0.0, 0.0, true},         // 4
        {"A", 2, "GLY", "CA", 12.011, 0.07, 4.5, 0.0, 0.0, true},         // 5
        {"A", 2, "GLY", "HN", 1.008, 0.31, 3.0, 1.0, 0.0, true},          // 6
        {"B", 1, "LIG", "C1", 12.0, 0.0, 10.0, 0.0, 0.0, true},           // 7
        {"B", 1, "LIG", "C2", 12.0, 0.0, 11.5, 0.0, 0.0, true},           // 8
        {"B", 1, "LIG", "AND", 15.999, -0.50, 12.0, 1.0, 0.0, true},      // 9
        {"B", 5, "WAT", "OH2", 15.9994, -0.834, 15.0, 0.0, 0.0, true},    // 10
        {"B", 5, "WAT", "H1", 1.008, 0.417, 15.9572, 0.0, 0.0, true},     // 11
        {"B", 5, "WAT", "H2", 1.008, 0.417, 14.76, 0.93, 0.0, true},      // 12
        {"C", 1, "ALA", "CA", 12.011, 0.0, 30.0, 0.0, 0.0, true},         // 13
        {"C", 2, "UNK", "X", 0.0, 0.0, 0.0, 0.0, 0.0, false},             // 14
    };
    for (const Spec& s : atoms) addAtom(psf, s);
}

// the indices a text selects; {-1} when the selection fails
inline std::vector<int> select(const CmdPSF& psf, const std::string& text)
{
    std::vector<int> out;
    if (!psf.doSelect(CmdString(text.c_str()), &out)) return {-1};
    return out;
}

inline std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int k = from; k <= to; k++) v.push_back(k);
    return v;
}

}  // namespace seltest

#endif
