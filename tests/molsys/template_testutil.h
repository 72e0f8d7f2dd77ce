// Helpers of the tests that build and edit systems from residue templates:
// the hand-written template fixture, atoms keyed by (segment, residue,
// name), the term lists as multisets of keyed tuples, and the angles and
// dihedrals a bond graph implies (the rule CHARMM's generation follows).
#ifndef TAVIR_TEST_MOLSYS_TEMPLATE_TESTUTIL_H
#define TAVIR_TEST_MOLSYS_TEMPLATE_TESTUTIL_H

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"

namespace templtest {

// tests/molsys/data/templates.rtf: written by hand for these tests
// (an absolute path: the command tests run in a scratch folder)
inline std::string fixture()
{
    const std::string tests = TAVIR_TEST_DATA;  // <source>/tests/data
    return tests.substr(0, tests.find_last_of('/')) + "/molsys/data/templates.rtf";
}

inline bool loadTemplates(CdaZuro* ff)
{
    molsystest::LogCapture quiet;
    return ff->ReadTopsCharmm(fixture().c_str(), false);
}

// an atom of a "read" system: names and a position, no type
inline void addReadAtom(CmdPSF* psf, const char* seg, int resid, const char* resname, const char* name, double x,
                        double y = 0.0, double z = 0.0)
{
    CmdPSF_Atom a;
    const double p[3] = {x, y, z};
    a.SetCrd(p);
    a.m_segname = seg;
    a.m_resid = resid;
    a.m_resname = resname;
    a.m_name = name;
    a.m_index = psf->GetAtomCount();
    psf->m_atoms.push_back(a);
}

typedef std::tuple<std::string, int, std::string> Key;
typedef std::vector<Key> Term;

inline Key key(const CmdPSF& p, int a)
{
    const CmdPSF_Atom& at = p.m_atoms[(size_t)a];
    return Key(at.m_segname.c_str(), at.m_resid, at.m_name.c_str());
}

inline int find(const CmdPSF& p, const char* seg, int resid, const char* name)
{
    for (int k = 0; k < p.GetAtomCount(); ++k)
        if (p.m_atoms[(size_t)k].m_segname == seg && p.m_atoms[(size_t)k].m_resid == resid &&
            p.m_atoms[(size_t)k].m_name == name)
            return k;
    return -1;
}

// a term read forward or backward is one term
inline Term canon(Term t)
{
    Term r(t.rbegin(), t.rend());
    return std::min(t, r);
}

inline Term keyed(const CmdPSF& p, std::initializer_list<int> atoms, bool reversible)
{
    Term t;
    for (int a : atoms) t.push_back(key(p, a));
    return reversible ? canon(t) : t;
}

inline std::multiset<Term> bonds(const CmdPSF& p)
{
    std::multiset<Term> s;
    for (const CmdPSF_Bond& b : p.m_bonds) s.insert(keyed(p, {b.m_i, b.m_j}, true));
    return s;
}
inline std::multiset<Term> angles(const CmdPSF& p)
{
    std::multiset<Term> s;
    for (const CmdPSF_Angl& a : p.m_angls) s.insert(keyed(p, {a.m_i, a.m_j, a.m_k}, true));
    return s;
}
inline std::multiset<Term> dihedrals(const CmdPSF& p)
{
    std::multiset<Term> s;
    for (const CmdPSF_Dihe& d : p.m_dihes) s.insert(keyed(p, {d.m_i, d.m_j, d.m_k, d.m_l}, true));
    return s;
}
inline std::multiset<Term> impropers(const CmdPSF& p)
{
    std::multiset<Term> s;
    for (const CmdPSF_Impr& d : p.m_imprs) s.insert(keyed(p, {d.m_i, d.m_j, d.m_k, d.m_l}, false));
    return s;
}
inline std::multiset<Term> cmaps(const CmdPSF& p)
{
    std::multiset<Term> s;
    for (const CmdPSF_Cmap& c : p.m_cmaps) {
        Term t;
        for (int a : c.m_atoms) t.push_back(key(p, a));
        s.insert(t);
    }
    return s;
}

// every angle and dihedral of the bond graph, each once
inline std::multiset<Term> graphAngles(const CmdPSF& p)
{
    std::map<int, std::set<int>> nb;
    for (const CmdPSF_Bond& b : p.m_bonds) {
        nb[b.m_i].insert(b.m_j);
        nb[b.m_j].insert(b.m_i);
    }
    std::multiset<Term> s;
    for (const auto& v : nb)
        for (int i : v.second)
            for (int k : v.second)
                if (i < k) s.insert(keyed(p, {i, v.first, k}, true));
    return s;
}
inline std::multiset<Term> graphDihedrals(const CmdPSF& p)
{
    std::map<int, std::set<int>> nb;
    for (const CmdPSF_Bond& b : p.m_bonds) {
        nb[b.m_i].insert(b.m_j);
        nb[b.m_j].insert(b.m_i);
    }
    std::set<Term> s;
    for (const CmdPSF_Bond& b : p.m_bonds)
        for (int i : nb[b.m_i])
            for (int l : nb[b.m_j])
                if (i != b.m_j && l != b.m_i && i != l) s.insert(keyed(p, {i, b.m_i, b.m_j, l}, true));
    return std::multiset<Term>(s.begin(), s.end());
}

}  // namespace templtest

#endif
