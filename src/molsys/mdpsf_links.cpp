// The links between residues as a molecular system has them, the bonds an
// atom type takes, and the patches a residue carries (mdpsf_links.h).
#include "molsys/mdpsf_links.h"

#include <algorithm>
#include <cmath>
#include <tuple>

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

bool ChainLink(CdaZuro* ff, const CmdPSF_Atom& a, const CmdPSF_Atom& b)
{
    if (!ff || a.IsSameResidue(b)) return false;
    const CmdFFTopRes *ta = ff->GetResidue(a.m_resname), *tb = ff->GetResidue(b.m_resname);
    for (int side = 0; side < 2; ++side)
        if (LinkAtoms(ta, side == 1).count(Upper(a.m_name)) && LinkAtoms(tb, side == 0).count(Upper(b.m_name)))
            return true;
    return false;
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

bool Marked(const CmdPSF_TypeName& n) { return n.isLead() || n.isNext(); }

std::set<std::string> AddedNames(const CmdFFTopRes* x, const CmdFFTopRes* t, char side)
{
    std::set<std::string> out;
    for (const CmdFFTopAtom& a : x->m_atoms) {
        if (side && a.m_name.c_str()[0] != side) continue;
        if (!side && Marked(a.m_name)) continue;
        const CmdPSF_TypeName name = side ? a.m_name.GetName() : a.m_name;
        if (!t || t->GetAtom(name) < 0) out.insert(Upper(name));
    }
    return out;
}

namespace {

// every plain-named angle (size 3) or dihedral (4) of the list joins atoms
// that bonded(a, b) says are bonded; id gives an atom's id, false when none
template <class Id, class Bonded>
bool chainsBonded(const std::vector<CmdPSF_TypeName>& names, size_t size, Id id, Bonded bonded)
{
    for (size_t k = 0; k + size <= names.size(); k += size) {
        if (std::any_of(names.begin() + (long)k, names.begin() + (long)(k + size), Marked)) continue;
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
        if (Marked(a.m_name)) continue;  // an atom of a neighbour it retypes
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
    for (const CmdFFTopAtom& a : x->m_atoms) {
        // an atom of a neighbour, retyped: it must be there
        if (Marked(a.m_name) && psf.GetAtomIn(&r, prev, next, a.m_name) < 0) return false;
        if (!Marked(a.m_name) && psf.GetAtomIn(r, a.m_name) < 0) added[Upper(a.m_name)] = -2 - (int)added.size();
    }
    auto id = [&](const CmdPSF_TypeName& n, int* a) {
        const auto f = Marked(n) ? added.end() : added.find(Upper(n));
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

// ------------------------------------------------------------ chain ends

bool EndsChainAt(const CmdFFTopRes* t, const CmdFFTopRes* x, const std::set<std::string>& link)
{
    for (const CmdFFTopAtom& a : x->m_atoms)
        if (a.m_name.isFirst() || a.m_name.isSecond()) return false;
    std::set<std::string> changed;
    for (const CmdPSF_TypeName& d : x->m_delatoms) {
        if (link.count(Upper(d))) return true;
        changed.insert(Upper(d));
    }
    for (const CmdFFTopAtom& a : x->m_atoms)
        if (!Marked(a.m_name) && t->GetAtom(a.m_name) < 0) changed.insert(Upper(a.m_name));
    auto touches = [&](const std::vector<CmdPSF_TypeName>& bonds) {
        for (size_t k = 0; k + 1 < bonds.size(); k += 2) {
            const std::string a = Upper(bonds[k]), b = Upper(bonds[k + 1]);
            if ((link.count(a) && changed.count(b)) || (link.count(b) && changed.count(a))) return true;
        }
        return false;
    };
    return touches(x->m_bonds) || touches(t->m_bonds);
}

int EndOf(const CmdFFTopRes* t, const CmdFFTopRes* x)
{
    for (int side = 0; side < 2; ++side) {
        const std::set<std::string> link = LinkAtoms(t, side == 1);
        if (!link.empty() && EndsChainAt(t, x, link)) return side;
    }
    return -1;
}

// ------------------------------------------------ the record of patches

bool RecordNames(const tpatch_record_& rec, int k, const CmdPSF_Residue& r)
{
    const tresidue_id_& id = rec.res[k];
    return !r.isEmpty() && id.resid == r.m_resid && id.icode == r.m_icode && id.seg == r.m_segname &&
           rec.resname[k] == r.m_resname;
}

bool RecordHolds(const CmdPSF& psf, const tpatch_record_& rec)
{
    for (int k = 0; k < (rec.two ? 2 : 1); ++k)
        if (!RecordNames(rec, k, psf.GetResidue(rec.res[k].seg, rec.res[k].resid, rec.res[k].icode))) return false;
    return true;
}

namespace {

// An atom by residue and name, whether the system holds it or not.
using AtomName = std::tuple<std::string, int, char, std::string>;

// The residues a record names, and those next to a one-residue patch's
// residue in its chain, for the names of the patch's template.
struct RecordSites {
    CmdPSF_Residue a, b, prev, next;
    bool two = false;

    RecordSites(const CmdPSF& psf, CdaZuro* ff, const tpatch_record_& rec) : two(rec.two)
    {
        a = psf.GetResidue(rec.res[0].seg, rec.res[0].resid, rec.res[0].icode);
        if (two)
            b = psf.GetResidue(rec.res[1].seg, rec.res[1].resid, rec.res[1].icode);
        else if (!a.isEmpty())
            LinkedNeighbours(psf, ff, a, &prev, &next);
    }
    // the residue of a template name and the name without its marker;
    // null for a residue that is not there
    const CmdPSF_Residue* of(const CmdPSF_TypeName& n, CmdPSF_TypeName* bare) const
    {
        const bool marked = two ? (n.isFirst() || n.isSecond()) : Marked(n);
        *bare = marked ? n.GetName() : n;
        const CmdPSF_Residue* r = two ? (n.isSecond()  ? &b
                                         : n.isFirst() ? &a
                                                       : nullptr)
                                      : (n.isLead()   ? &prev
                                         : n.isNext() ? &next
                                                      : &a);
        return r && !r->isEmpty() ? r : nullptr;
    }
    AtomName key(const CmdPSF_TypeName& n) const
    {
        CmdPSF_TypeName bare;
        const CmdPSF_Residue* r = of(n, &bare);
        if (!r) return AtomName();
        return AtomName(Upper(r->m_segname), r->m_resid, r->m_icode, Upper(bare));
    }
    // the atoms a patch of two residues bonds one residue to the other by
    std::set<AtomName> links(const CmdFFTopRes* x) const
    {
        std::set<AtomName> out;
        for (size_t k = 0; two && k + 1 < x->m_bonds.size(); k += 2) {
            const CmdPSF_TypeName &p = x->m_bonds[k], &q = x->m_bonds[k + 1];
            if ((p.isFirst() && q.isSecond()) || (p.isSecond() && q.isFirst())) {
                out.insert(key(p));
                out.insert(key(q));
            }
        }
        out.erase(AtomName());
        return out;
    }
};

CmdString residueText(const CmdPSF_Residue& r)
{
    return CmdString().format("%s %s %s", r.m_segname.c_str(), r.GetResidText().c_str(), r.m_resname.c_str());
}

}  // namespace

CmdString RecordText(const tpatch_record_& rec)
{
    CmdString s(rec.patch.c_str());
    for (int k = 0; k < (rec.two ? 2 : 1); ++k)
        s += CmdString().format(" %s %s %s", rec.res[k].seg.c_str(),
                                CmdPSF_Atom::ResidText(rec.res[k].resid, rec.res[k].icode).c_str(),
                                rec.resname[k].c_str());
    return s;
}

CmdString RecordFault(const CmdPSF& psf, CdaZuro* ff, size_t k, int* other)
{
    *other = -1;
    const tpatch_record_& rec = psf.m_patches[k];
    for (int m = 0; m < (rec.two ? 2 : 1); ++m) {
        const tresidue_id_& id = rec.res[m];
        const CmdPSF_Residue r = psf.GetResidue(id.seg, id.resid, id.icode);
        const CmdString text = CmdPSF_Atom::ResidText(id.resid, id.icode);
        if (r.isEmpty()) return CmdString().format("the system has no residue %s %s", id.seg.c_str(), text.c_str());
        if (!(r.m_resname == rec.resname[m]))
            return CmdString().format("residue %s %s is %s, not %s", id.seg.c_str(), text.c_str(), r.m_resname.c_str(),
                                      rec.resname[m].c_str());
    }
    auto sameId = [](const tresidue_id_& p, const tresidue_id_& q) {
        return p.seg == q.seg && p.resid == q.resid && p.icode == q.icode;
    };
    for (size_t j = 0; j < k; ++j) {
        const tpatch_record_& e = psf.m_patches[j];
        if (e.patch == rec.patch && e.two == rec.two && sameId(e.res[0], rec.res[0]) &&
            (!rec.two || sameId(e.res[1], rec.res[1]))) {
            *other = (int)j;
            return CmdString("it repeats a record before it");
        }
    }
    if (!ff) return CmdString();
    const CmdFFTopRes* x = ff->GetPResidue(rec.patch);
    if (!x) return CmdString().format("no topology loaded holds patch %s", rec.patch.c_str());
    if (JoinsTwo(x) != rec.two)
        return CmdString().format("patch %s is applied to %s, the record names %s", rec.patch.c_str(),
                                  rec.two ? "one residue" : "two residues", rec.two ? "two" : "one");
    const RecordSites at(psf, ff, rec);

    // a link of two residues: none of its atoms linked by an earlier patch
    const std::set<AtomName> mine = at.links(x);
    for (size_t j = 0; j < k && !mine.empty(); ++j) {
        const tpatch_record_& e = psf.m_patches[j];
        const CmdFFTopRes* y = e.two ? ff->GetPResidue(e.patch) : nullptr;
        if (!y || !JoinsTwo(y)) continue;
        for (const AtomName& n : RecordSites(psf, ff, e).links(y))
            if (mine.count(n)) {
                *other = (int)j;
                return CmdString().format(
                    "atom %s of residue %s %s is linked by patch %s of a record before it "
                    "already: patch %s would link it twice",
                    std::get<3>(n).c_str(), std::get<0>(n).c_str(),
                    CmdPSF_Atom::ResidText(std::get<1>(n), std::get<2>(n)).c_str(), e.patch.c_str(), rec.patch.c_str());
            }
    }

    // what the records after it delete and add again
    std::set<AtomName> deletedLater, addedLater;
    for (size_t j = k + 1; j < psf.m_patches.size(); ++j) {
        const tpatch_record_& e = psf.m_patches[j];
        const CmdFFTopRes* y = ff->GetPResidue(e.patch);
        if (!y) continue;
        const RecordSites there(psf, ff, e);
        for (const CmdPSF_TypeName& d : y->m_delatoms) deletedLater.insert(there.key(d));
        for (const CmdFFTopAtom& a : y->m_atoms) addedLater.insert(there.key(a.m_name));
    }
    CmdPSF_TypeName bare;
    for (const CmdFFTopAtom& a : x->m_atoms) {
        const CmdPSF_Residue* r = at.of(a.m_name, &bare);
        if (r && psf.GetAtomIn(*r, bare) < 0 && !deletedLater.count(at.key(a.m_name)))
            return CmdString().format("patch %s places atom %s in residue %s, which lacks it", rec.patch.c_str(),
                                      bare.c_str(), residueText(*r).c_str());
    }
    for (const CmdPSF_TypeName& d : x->m_delatoms) {
        const CmdPSF_Residue* r = at.of(d, &bare);
        if (r && psf.GetAtomIn(*r, bare) >= 0 && !addedLater.count(at.key(d)))
            return CmdString().format("patch %s deletes atom %s of residue %s, which the system holds",
                                      rec.patch.c_str(), bare.c_str(), residueText(*r).c_str());
    }
    for (size_t b = 0; b + 1 < x->m_bonds.size(); b += 2) {
        CmdPSF_TypeName p, q;
        const CmdPSF_Residue *rp = at.of(x->m_bonds[b], &p), *rq = at.of(x->m_bonds[b + 1], &q);
        const int i = rp ? psf.GetAtomIn(*rp, p) : -1, j = rq ? psf.GetAtomIn(*rq, q) : -1;
        if (i < 0 || j < 0 || psf.isBondExist(i, j)) continue;
        return CmdString().format(
            "patch %s bonds atom %s of residue %s to atom %s of residue %s, a bond the "
            "system lacks",
            rec.patch.c_str(), p.c_str(), residueText(*rp).c_str(), q.c_str(), residueText(*rq).c_str());
    }
    // A cross term the patch leaves out (an atom it names is not there)
    // while the system holds one on all its other atoms, which no other
    // record's patch gives, was made by a patch the records do not name
    // (ACE's map ends at the next residue's N, ACED's at CT3's NT: ACED in
    // ACE's place): a build from the records would lose it.
    auto givenByAnother = [&](const CmdPSF_Cmap& t) {
        for (size_t j = 0; j < psf.m_patches.size(); ++j) {
            const CmdFFTopRes* y = j == k ? nullptr : ff->GetPResidue(psf.m_patches[j].patch);
            if (!y) continue;
            const RecordSites there(psf, ff, psf.m_patches[j]);
            for (size_t c = 0; c + 7 < y->m_cmaps.size(); c += 8) {
                bool same = true;
                for (int m = 0; m < 8 && same; ++m) {
                    CmdPSF_TypeName n;
                    const CmdPSF_Residue* r = there.of(y->m_cmaps[c + (size_t)m], &n);
                    same = r && psf.GetAtomIn(*r, n) == t.m_atoms[m];
                }
                if (same) return true;
            }
        }
        return false;
    };
    for (size_t c = 0; c + 7 < x->m_cmaps.size(); c += 8) {
        int idx[8];
        int missing = -1;
        for (int m = 0; m < 8; ++m) {
            CmdPSF_TypeName n;
            const CmdPSF_Residue* r = at.of(x->m_cmaps[c + (size_t)m], &n);
            idx[m] = r ? psf.GetAtomIn(*r, n) : -1;
            if (idx[m] < 0 && missing < 0) missing = m;
        }
        if (missing < 0) continue;
        for (const CmdPSF_Cmap& t : psf.m_cmaps) {
            bool same = true;
            for (int m = 0; m < 8 && same; ++m) same = idx[m] < 0 || t.m_atoms[m] == idx[m];
            if (!same || givenByAnother(t)) continue;
            CmdString names;
            for (int m = 0; m < 8; ++m)
                names += CmdString().format("%s%s", m ? " " : "", x->m_cmaps[c + (size_t)m].c_str());
            const CmdPSF_Atom& in = psf.m_atoms[(size_t)t.m_atoms[missing]];
            return CmdString().format(
                "patch %s leaves out its cross term %s on residue %s (atom %s is not there), which the system holds "
                "with atom %s of residue %s %s %s in that place: a patch the records do not name made it, and a build "
                "from the records would lose it",
                rec.patch.c_str(), names.c_str(), residueText(at.a).c_str(), x->m_cmaps[c + (size_t)missing].c_str(),
                in.m_name.c_str(), in.m_segname.c_str(), in.GetResidText().c_str(), in.m_resname.c_str());
        }
    }
    return CmdString();
}

// ------------------------------------ patches shown by a residue's atoms

namespace {

// an atom of residue r on the link atoms `link` is bonded outside r
bool linkedAt(const CmdPSF& psf, const CmdPSF_Residue& r, const std::set<std::string>& link)
{
    const int n = psf.GetAtomCount();
    std::vector<char> in((size_t)n, 0);
    for (int k = 0; k < r.GetAtomCount(); ++k) in[(size_t)r.m_atoms[(unsigned)k]] = 1;
    for (const CmdPSF_Bond& b : psf.m_bonds) {
        if (b.m_i < 0 || b.m_j < 0 || b.m_i >= n || b.m_j >= n || in[(size_t)b.m_i] == in[(size_t)b.m_j]) continue;
        if (link.count(Upper(psf.m_atoms[(size_t)(in[(size_t)b.m_i] ? b.m_i : b.m_j)].m_name))) return true;
    }
    return false;
}

// How many atoms of one-residue patch x at residue r (prev and next its
// neighbours, null when absent) lack the charge x gives them; -1 when one
// of them is missing or of another type than x gives it.
int chargeMisses(const CmdPSF& psf, const CmdFFTopRes* x, const CmdPSF_Residue& r, const CmdPSF_Residue* prev,
                 const CmdPSF_Residue* next)
{
    int misses = 0;
    for (const CmdFFTopAtom& a : x->m_atoms) {
        const int k = psf.GetAtomIn(&r, prev, next, a.m_name);
        if (k < 0 || !(psf.m_atoms[(size_t)k].m_typename == a.m_type)) return -1;
        misses += std::fabs(psf.m_atoms[(size_t)k].m_charge - a.m_charge) > 1e-6;
    }
    return misses;
}

const CmdPSF_Residue* present(const CmdPSF_Residue& r) { return r.isEmpty() ? nullptr : &r; }

// The impropers and cross terms of one-residue patch x at residue r (prev
// and next its neighbours) that the system has; -1 when an improper names
// an atom that is not there (ACE's HN on a proline, which ACP is for).  A
// cross term that does not resolve is left out, as the patch leaves it.
// *lacked (when given) counts those that resolve but the system lacks:
// the patch would add them (ACE's map to +N on a chain capped with ACED).
int termsHeld(const CmdPSF& psf, const CmdFFTopRes* x, const CmdPSF_Residue& r, const CmdPSF_Residue* prev,
              const CmdPSF_Residue* next, int* lacked = nullptr)
{
    int held = 0, absent = 0;
    for (size_t k = 0; k + 3 < x->m_imprs.size(); k += 4) {
        int a[4];
        for (int m = 0; m < 4; ++m)
            if ((a[m] = psf.GetAtomIn(&r, prev, next, x->m_imprs[k + (size_t)m])) < 0) return -1;
        const bool has = psf.isImproperExist(a[0], a[1], a[2], a[3]);
        held += has;
        absent += !has;
    }
    for (size_t k = 0; k + 7 < x->m_cmaps.size(); k += 8) {
        int a[8];
        bool all = true;
        for (int m = 0; m < 8 && all; ++m) all = (a[m] = psf.GetAtomIn(&r, prev, next, x->m_cmaps[k + (size_t)m])) >= 0;
        if (!all) continue;
        const bool has = std::any_of(psf.m_cmaps.begin(), psf.m_cmaps.end(),
                                     [&](const CmdPSF_Cmap& c) { return std::equal(a, a + 8, c.m_atoms); });
        held += has;
        absent += !has;
    }
    if (lacked) *lacked = absent;
    return held;
}

}  // namespace

const CmdFFTopRes* EndPatchShown(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r, const CmdFFTopRes* t,
                                 bool next)
{
    const std::set<std::string> link = LinkAtoms(t, next);
    if (link.empty() || linkedAt(psf, r, link)) return nullptr;
    CmdPSF_Residue before, after;
    LinkedNeighbours(psf, ff, r, &before, &after);
    // of the patches that fit, the one with the fewest charges the atoms
    // lack, then the fewest impropers and cross terms it would add that
    // the system lacks (ACED, not ACE, on a chain whose first residue has
    // no map to the next), then the most the system has, then the most
    // atoms, then the template's own default for that end
    struct Score {
        int misses = -1, lacked = 0, maps = 0, atoms = 0;
        bool better(const Score& o) const
        {
            if (o.misses < 0) return misses >= 0;
            if (misses < 0) return false;
            if (misses != o.misses) return misses < o.misses;
            if (lacked != o.lacked) return lacked < o.lacked;
            if (maps != o.maps) return maps > o.maps;
            return atoms > o.atoms;
        }
    };
    auto score = [&](const CmdFFTopRes* x) {
        Score s;
        if (!x || JoinsTwo(x) || !EndsChainAt(t, x, link)) return s;
        for (const CmdPSF_TypeName& d : x->m_delatoms)
            if (psf.GetAtomIn(r, d) >= 0) return s;
        s.maps = termsHeld(psf, x, r, present(before), present(after), &s.lacked);
        s.misses = s.maps < 0 ? -1 : chargeMisses(psf, x, r, present(before), present(after));
        s.atoms = (int)x->m_atoms.size();
        return s;
    };
    const CmdPSF_TypeName& byDefault = next ? t->m_patchlast : t->m_patchfirst;
    const CmdFFTopRes* best = byDefault.isEmpty() ? nullptr : ff->GetPResidue(byDefault);
    Score top = score(best);
    if (top.misses < 0) best = nullptr;
    for (const CmdFFTopRes& x : ff->m_presidues) {
        const Score s = score(&x);
        if (s.better(top)) {
            top = s;
            best = &x;
        }
    }
    return best;
}

std::vector<const CmdFFTopRes*> PatchesShown(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r,
                                             const CmdFFTopRes* t)
{
    std::vector<std::pair<const CmdFFTopRes*, int>> found;  // with the charges they miss
    if (!t) return {};
    CmdPSF_Residue before, after;
    LinkedNeighbours(psf, ff, r, &before, &after);
    for (const CmdFFTopRes& x : ff->m_presidues) {
        if (EndOf(t, &x) >= 0 || !CarriesPatch(psf, r, t, &x) ||
            termsHeld(psf, &x, r, present(before), present(after)) < 0)
            continue;
        const int misses = chargeMisses(psf, &x, r, present(before), present(after));
        if (misses >= 0) found.push_back({&x, misses});
    }
    // DEOX, which retypes the phosphorus too, rather than DEO5 on a residue
    // that has one
    std::stable_sort(found.begin(), found.end(), [](const std::pair<const CmdFFTopRes*, int>& a,
                                                    const std::pair<const CmdFFTopRes*, int>& b) {
        return a.second != b.second ? a.second < b.second : a.first->m_atoms.size() > b.first->m_atoms.size();
    });
    std::vector<const CmdFFTopRes*> out;
    std::set<std::string> taken;
    for (const auto& f : found) {
        std::set<std::string> names = DeletedNames(f.first);
        for (const std::string& a : AddedNames(f.first, t)) names.insert(a);
        if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return taken.count(n) > 0; }))
            continue;
        taken.insert(names.begin(), names.end());
        out.push_back(f.first);
    }
    return out;
}

char LinkSide(const CmdFFTopRes* x, const CmdPSF_TypeName& mine, const CmdPSF_TypeName& theirs)
{
    for (size_t k = 0; k + 1 < x->m_bonds.size(); k += 2)
        for (int w = 0; w < 2; ++w) {
            const CmdPSF_TypeName& a = x->m_bonds[k + (size_t)w];
            const CmdPSF_TypeName& b = x->m_bonds[k + 1 - (size_t)w];
            if ((a.isFirst() && b.isSecond()) || (a.isSecond() && b.isFirst()))
                if (a.GetName() == mine && b.GetName() == theirs) return a.c_str()[0];
        }
    return 0;
}

std::vector<const CmdFFTopRes*> LinkPatchesShown(const CmdPSF& psf, const CdaZuro* ff, const CmdPSF_Residue& r,
                                                 const CmdPSF_TypeName& mine, const CmdPSF_Residue& other,
                                                 const CmdPSF_TypeName& theirs, char* side)
{
    std::vector<const CmdFFTopRes*> out;
    for (const CmdFFTopRes& x : ff->m_presidues) {
        if (!JoinsTwo(&x)) continue;
        const char s = LinkSide(&x, mine, theirs);
        if (!s) continue;
        // both sides as the patch leaves them: its deleted atoms gone, its
        // atoms there with its types
        bool carried = true;
        for (const char k : {'1', '2'}) {
            const CmdPSF_Residue& v = k == s ? r : other;
            for (const std::string& d : DeletedNames(&x, k))
                carried = carried && psf.GetAtomIn(v, CmdPSF_TypeName(d.c_str())) < 0;
            for (const CmdFFTopAtom& a : x.m_atoms) {
                if (a.m_name.c_str()[0] != k) continue;
                const int i = psf.GetAtomIn(v, a.m_name.GetName());
                carried = carried && i >= 0 && psf.m_atoms[(size_t)i].m_typename == a.m_type;
            }
        }
        if (!carried) continue;
        if (out.empty()) *side = s;
        out.push_back(&x);
    }
    return out;
}

}  // namespace psflinks
