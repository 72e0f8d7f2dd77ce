// The links between residues as a molecular system has them, the bonds an
// atom type takes, and the patches a residue carries (mdpsf_links.h).
#include "molsys/mdpsf_links.h"

#include <algorithm>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_residue.h"

namespace psflinks {

std::string Upper(const CmdPSF_TypeName& n) { return CmdString(n.c_str()).mkUpper().c_str(); }

std::set<std::string> LinkAtoms(const CmdFFTopRes* t, bool next)
{
    std::set<std::string> out;
    if (!t) return out;
    for (const CmdPSF_TypeName& n : next ? t->m_bonds_next : t->m_bonds_prev)
        if (!n.isLead() && !n.isNext()) out.insert(Upper(n));
    for (const CmdPSF_TypeName& n : next ? t->m_bonds_prev : t->m_bonds_next)
        if ((next ? n.isLead() : n.isNext()) && t->GetAtom(n.GetName()) >= 0) out.insert(Upper(n.GetName()));
    return out;
}

bool JoinsTwo(const CmdFFTopRes* x)
{
    auto marked = [](const CmdPSF_TypeName& n) { return n.isFirst() || n.isSecond(); };
    for (const CmdFFTopAtom& a : x->m_atoms)
        if (marked(a.m_name)) return true;
    return std::any_of(x->m_delatoms.begin(), x->m_delatoms.end(), marked) ||
           std::any_of(x->m_bonds.begin(), x->m_bonds.end(), marked);
}

void LinkedNeighbours(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r, CmdPSF_Residue* prev,
                      CmdPSF_Residue* next)
{
    *prev = CmdPSF_Residue();
    *next = CmdPSF_Residue();
    if (r.isEmpty()) return;
    const CmdFFTopRes* t = ff ? ff->GetResidue(r.m_resname) : nullptr;
    if (!t) {
        psf.GetChainNeighbours(r, prev, next);
        return;
    }
    const std::set<std::string> toPrev = LinkAtoms(t, false), toNext = LinkAtoms(t, true);
    const int n = psf.GetAtomCount();
    std::vector<char> in((size_t)n, 0);
    for (int k = 0; k < r.GetAtomCount(); ++k) in[(size_t)r.m_atoms[(unsigned)k]] = 1;
    bool bonded = false;
    for (const CmdPSF_Bond& b : psf.m_bonds) {
        if (b.m_i < 0 || b.m_j < 0 || b.m_i >= n || b.m_j >= n) continue;
        bonded = bonded || in[(size_t)b.m_i] || in[(size_t)b.m_j];
        if (in[(size_t)b.m_i] == in[(size_t)b.m_j]) continue;
        const int mine = in[(size_t)b.m_i] ? b.m_i : b.m_j, other = mine == b.m_i ? b.m_j : b.m_i;
        const CmdPSF_Atom& o = psf.m_atoms[(size_t)other];
        if (!(o.m_segname == r.m_segname)) continue;
        const std::string name = Upper(psf.m_atoms[(size_t)mine].m_name), partner = Upper(o.m_name);
        // the partner's own template links it the other way (a C to the
        // next N), unless it has none
        const CmdFFTopRes* to = ff->GetResidue(o.m_resname);
        for (int side = 0; side < 2; ++side) {
            CmdPSF_Residue* view = side ? next : prev;
            if (!view->isEmpty() || !(side ? toNext : toPrev).count(name)) continue;
            if (to && !LinkAtoms(to, side == 0).count(partner)) continue;
            *view = psf.GetResidue(o.m_segname, o.m_resid, o.m_icode);
            break;
        }
    }
    // a residue without bonds (atoms read without building), or a side its
    // template names no link atom for: the residues its numbers give
    if (bonded && !toPrev.empty() && !toNext.empty()) return;
    CmdPSF_Residue byPrev, byNext;
    psf.GetChainNeighbours(r, &byPrev, &byNext);
    if (!bonded || toPrev.empty()) *prev = byPrev;
    if (!bonded || toNext.empty()) *next = byNext;
}

std::map<std::string, int> TypeBonds(CdaZuro* ff)
{
    std::map<std::string, int> most;
    if (!ff) return most;
    for (const CmdFFTopRes& t : ff->m_residues) {
        std::vector<int> count(t.m_atoms.size(), 0);
        // a link names the neighbour's atom of the same kind ('+N', '-C'):
        // in a chain of one kind that atom of this residue has it too
        for (const CmdPSF_TypeName& n : t.m_bonds) {
            const int k = t.GetAtom(n.isLead() || n.isNext() ? n.GetName() : n);
            if (k >= 0) count[(size_t)k]++;
        }
        for (size_t k = 0; k < count.size(); ++k) {
            int& m = most[Upper(t.m_atoms[k].m_type)];
            m = std::max(m, count[k]);
        }
    }
    return most;
}

namespace {

// the template bonds atoms named a and b to each other
bool templateBonds(const CmdFFTopRes* t, const CmdPSF_TypeName& a, const CmdPSF_TypeName& b)
{
    if (!t) return false;
    const int i = t->GetAtom(a), j = t->GetAtom(b);
    if (i < 0 || j < 0) return false;
    for (size_t k = 0; k + 1 < t->m_ibonds.size(); k += 2)
        if ((t->m_ibonds[k] == i && t->m_ibonds[k + 1] == j) || (t->m_ibonds[k] == j && t->m_ibonds[k + 1] == i))
            return true;
    return false;
}

bool sameAtom(const CmdPSF_Atom& a, const CmdPSF_Atom& b)
{
    return a.m_resid == b.m_resid && a.m_icode == b.m_icode && a.m_name == b.m_name && a.m_segname == b.m_segname;
}

}  // namespace

int ReportOverBonded(const CmdPSF& psf, const CmdPSF& before, CdaZuro* ff, const std::vector<int>& atoms,
                     const char* what)
{
    if (atoms.empty()) return 0;
    const std::map<std::string, int> most = TypeBonds(ff);
    const int n = psf.GetAtomCount();
    std::vector<int> count((size_t)n, 0);
    for (const CmdPSF_Bond& b : psf.m_bonds) {
        if (b.m_i >= 0 && b.m_i < n) count[(size_t)b.m_i]++;
        if (b.m_j >= 0 && b.m_j < n) count[(size_t)b.m_j]++;
    }
    std::vector<int> list(atoms);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    int over = 0;
    for (int a : list) {
        if (a < 0 || a >= n) continue;
        const CmdPSF_Atom& x = psf.m_atoms[(size_t)a];
        const auto m = most.find(Upper(x.m_typename));
        if (m == most.end() || count[(size_t)a] <= m->second) continue;
        // what it was bonded to before that its template does not make; an
        // atom the edit gave no bond is not its fault
        CmdString already;
        int had = 0;
        for (int k = 0; k < before.GetAtomCount(); ++k) {
            const CmdPSF_Atom& was = before.m_atoms[(size_t)k];
            if (!sameAtom(was, x)) continue;
            const CmdFFTopRes* t = ff->GetResidue(was.m_resname);
            for (const CmdPSF_Bond& b : before.m_bonds) {
                if (b.m_i != k && b.m_j != k) continue;
                had++;
                const CmdPSF_Atom& p = before.m_atoms[(size_t)(b.m_i == k ? b.m_j : b.m_i)];
                const bool inResidue = p.IsSameResidue(was);
                if (inResidue && templateBonds(t, was.m_name, p.m_name)) continue;
                CmdString one;
                if (inResidue)
                    one.format("%s (by a patch)", p.m_name.c_str());
                else
                    one.format("%s of residue %s %s %s", p.m_name.c_str(), p.m_segname.c_str(),
                               p.GetResidText().c_str(), p.m_resname.c_str());
                already += already.isEmpty() ? "" : ", ";
                already += one;
            }
            break;
        }
        // refused only where a bond no template makes (a patch's, a link to
        // another residue) stands in the way
        if (count[(size_t)a] <= had || already.isEmpty()) continue;
        over++;
        CsysUtility::logpfs("** %s: atom %s of residue %s %s %s would have %d bonds, more than its type %s has in any "
                            "residue template (%d)%s%s\n",
                            what, x.m_name.c_str(), x.m_segname.c_str(), x.GetResidText().c_str(),
                            x.m_resname.c_str(), count[(size_t)a], x.m_typename.c_str(), m->second,
                            already.isEmpty() ? "" : "; it is bonded already to ", already.c_str());
    }
    return over;
}

std::set<std::string> DeletedNames(const CmdFFTopRes* x, char side)
{
    std::set<std::string> out;
    for (const CmdPSF_TypeName& d : x->m_delatoms) {
        if (side && d.c_str()[0] != side) continue;
        out.insert(Upper(side ? d.GetName() : d));
    }
    return out;
}

std::set<std::string> AddedNames(const CmdFFTopRes* x, const CmdFFTopRes* t, char side)
{
    std::set<std::string> out;
    for (const CmdFFTopAtom& a : x->m_atoms) {
        if (side && a.m_name.c_str()[0] != side) continue;
        const CmdPSF_TypeName name = side ? a.m_name.GetName() : a.m_name;
        if (!t || t->GetAtom(name) < 0) out.insert(Upper(name));
    }
    return out;
}

namespace {

bool marked(const CmdPSF_TypeName& n) { return n.isLead() || n.isNext(); }

// every plain-named angle (size 3) or dihedral (4) of the list joins atoms
// that bonded(a, b) says are bonded; id gives an atom's id, false when none
template <class Id, class Bonded>
bool chainsBonded(const std::vector<CmdPSF_TypeName>& names, size_t size, Id id, Bonded bonded)
{
    for (size_t k = 0; k + size <= names.size(); k += size) {
        if (std::any_of(names.begin() + (long)k, names.begin() + (long)(k + size), marked)) continue;
        int prev = 0;
        for (size_t m = 0; m < size; ++m) {
            int a = 0;
            if (!id(names[k + m], &a)) return false;
            if (m > 0 && !bonded(prev, a)) return false;
            prev = a;
        }
    }
    return true;
}

}  // namespace

bool CarriesPatch(const CmdPSF& psf, const CmdPSF_Residue& r, const CmdFFTopRes* t, const CmdFFTopRes* x)
{
    if (!t || !x || r.isEmpty() || JoinsTwo(x)) return false;
    const std::set<std::string> gone = DeletedNames(x), added = AddedNames(x, t);
    if (gone.empty() && added.empty()) return false;
    for (const CmdPSF_TypeName& d : x->m_delatoms)
        if (t->GetAtom(d) < 0 || psf.GetAtomIn(r, d) >= 0) return false;
    for (const CmdFFTopAtom& a : x->m_atoms) {
        const int k = psf.GetAtomIn(r, a.m_name);
        if (k < 0 || !(psf.m_atoms[(size_t)k].m_typename == a.m_type)) return false;
    }
    auto id = [&](const CmdPSF_TypeName& n, int* a) { return (*a = psf.GetAtomIn(r, n)) >= 0; };
    auto bonded = [&](int a, int b) { return psf.isBondExist(a, b); };
    return chainsBonded(x->m_bonds, 2, id, bonded) && chainsBonded(x->m_angls, 3, id, bonded) &&
           chainsBonded(x->m_dihes, 4, id, bonded);
}

bool PatchFits(const CmdPSF& psf, const CmdPSF_Residue& r, const CmdPSF_Residue* prev, const CmdPSF_Residue* next,
               const CmdFFTopRes* x)
{
    if (!x || r.isEmpty() || JoinsTwo(x)) return false;
    std::set<int> gone;
    for (const CmdPSF_TypeName& d : x->m_delatoms) {
        const int k = psf.GetAtomIn(r, d);
        if (k < 0) return false;
        gone.insert(k);
    }
    // the atoms it adds get ids below -1
    std::map<std::string, int> added;
    for (const CmdFFTopAtom& a : x->m_atoms)
        if (psf.GetAtomIn(r, a.m_name) < 0) added[Upper(a.m_name)] = -2 - (int)added.size();
    auto id = [&](const CmdPSF_TypeName& n, int* a) {
        const auto f = marked(n) ? added.end() : added.find(Upper(n));
        if (f != added.end()) {
            *a = f->second;
            return true;
        }
        *a = psf.GetAtomIn(&r, prev, next, n);
        return *a >= 0 && !gone.count(*a);
    };
    std::set<std::pair<int, int>> bonds;  // its own, both ways
    for (size_t k = 0; k + 1 < x->m_bonds.size(); k += 2) {
        int a = 0, b = 0;
        if (!id(x->m_bonds[k], &a) || !id(x->m_bonds[k + 1], &b)) return false;
        bonds.insert({a, b});
        bonds.insert({b, a});
    }
    // an added atom is bonded to something
    for (const auto& a : added)
        if (std::none_of(bonds.begin(), bonds.end(), [&](const std::pair<int, int>& b) { return b.first == a.second; }))
            return false;
    auto bonded = [&](int a, int b) { return bonds.count({a, b}) || (a >= 0 && b >= 0 && psf.isBondExist(a, b)); };
    for (size_t k = 0; k + 3 < x->m_imprs.size(); k += 4)
        for (size_t m = 0; m < 4; ++m) {
            int a = 0;
            if (!id(x->m_imprs[k + m], &a)) return false;
        }
    return chainsBonded(x->m_angls, 3, id, bonded) && chainsBonded(x->m_dihes, 4, id, bonded);
}

}  // namespace psflinks
