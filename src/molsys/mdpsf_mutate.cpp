// CmdPSF_Editor: the mutation of a residue into another kind.
//
// The residue is deleted and one of the new kind is added in its place,
// linked to its neighbours; a terminal patch the residue carried is applied
// to the new one.  Atoms whose place stays valid keep it; every other atom
// is left without coordinates, for the templates' internal coordinates to
// build (build unknowncrd).  What the user attached to the residue's atoms
// (restraints, reaction coordinates, SHAKE pairs, groups, fixed flags,
// reference positions) passes to the atoms of the same names.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"

namespace {

std::string upper(const CmdPSF_TypeName& n) { return CmdString(n.c_str()).mkUpper().c_str(); }

// A residue's bond graph by names: for each of its atoms (upper-case name)
// every bond partner, one of the residue by its name, one of another
// residue as "SEG:RESID:NAME"; and which of all these are heavy atoms.
struct ResidueGraph {
    std::map<std::string, std::set<std::string>> partners;
    std::map<std::string, bool> heavy;

    static bool outside(const std::string& key) { return key.find(':') != std::string::npos; }
    bool isHeavy(const std::string& key) const
    {
        const auto h = heavy.find(key);
        return h != heavy.end() && h->second;
    }
};

ResidueGraph graphOf(const CmdPSF& psf, const CmdPSF_Residue& r)
{
    ResidueGraph g;
    std::vector<char> in((size_t)psf.GetAtomCount(), 0);
    auto key = [&](int a) {
        const CmdPSF_Atom& x = psf.m_atoms[(size_t)a];
        if (in[(size_t)a]) return upper(x.m_name);
        return upper(x.m_segname) + ":" + x.GetResidText().c_str() + ":" + upper(x.m_name);
    };
    for (int k = 0; k < r.GetAtomCount(); ++k) in[(size_t)r.m_atoms[(unsigned)k]] = 1;
    for (int k = 0; k < r.GetAtomCount(); ++k) {
        const int a = r.m_atoms[(unsigned)k];
        g.partners[key(a)];
        g.heavy[key(a)] = !psf.m_atoms[(size_t)a].IsHydrogen();
    }
    const int n = psf.GetAtomCount();
    for (const CmdPSF_Bond& b : psf.m_bonds) {
        if (b.m_i < 0 || b.m_j < 0 || b.m_i >= n || b.m_j >= n) continue;
        for (int s = 0; s < 2; ++s) {
            const int a = s ? b.m_j : b.m_i, p = s ? b.m_i : b.m_j;
            if (!in[(size_t)a]) continue;
            g.partners[key(a)].insert(key(p));
            g.heavy[key(p)] = !psf.m_atoms[(size_t)p].IsHydrogen();
        }
    }
    return g;
}

// The atoms of the rings of `now` that `was` does not close: the rings of
// each bond of the residue that `was` lacks.
std::set<std::string> ringsNotIn(const ResidueGraph& was, const ResidueGraph& now)
{
    std::set<std::string> out;
    for (const auto& a : now.partners)
        for (const std::string& b : a.second) {
            if (ResidueGraph::outside(b) || b < a.first) continue;
            const auto w = was.partners.find(a.first);
            if (w != was.partners.end() && w->second.count(b)) continue;
            // the shortest way back from b to a without the new bond
            std::map<std::string, std::string> from;
            std::deque<std::string> queue(1, b);
            from[b] = b;
            while (!queue.empty() && !from.count(a.first)) {
                const std::string c = queue.front();
                queue.pop_front();
                for (const std::string& d : now.partners.at(c)) {
                    if (ResidueGraph::outside(d) || from.count(d) || (c == b && d == a.first)) continue;
                    from[d] = c;
                    queue.push_back(d);
                }
            }
            if (!from.count(a.first)) continue;
            for (std::string c = a.first; c != b; c = from[c]) out.insert(c);
            out.insert(b);
        }
    return out;
}

// The atoms of the new kind that keep the places they had in the old one.
// An atom's place is defined by the atoms it hangs on, so an atom keeps it
// only where both kinds have its name and
//  - its partners have the same names in both kinds and it lies on no
//    ring that one kind closes and the other does not (the CB of a LEU
//    made PRO sits where the ring cannot reach it, the CG of a PRO made GLN
//    in the ring's pucker), or it is a heavy atom held between two
//    kept heavy atoms that are its partners in both (the N of a residue
//    made PRO between -C and CA, though CD joins it; the CZ of a PHE made
//    TYR between CE1 and CE2);
//  - the partners it hangs on (nearer the residue's links to its chain)
//    are kept;
//  - unless so held, the other atoms hanging on those partners are kept:
//    a hydrogen or a branch beside a rebuilt one was placed around the old
//    branch and would sit in the new one's way (the HB1 and HB2 of an ASP
//    made ASN beside the rebuilt CG; the CG2 of a VAL made THR beside the
//    new OG1).
// Removing an atom can take the grounds of another, so the rules run until
// nothing more goes.
std::set<std::string> keptAtoms(const ResidueGraph& was, const ResidueGraph& now)
{
    std::set<std::string> keep;
    for (const auto& a : now.partners)
        if (was.partners.count(a.first) && was.isHeavy(a.first) == now.isHeavy(a.first)) keep.insert(a.first);

    // depth: bonds from the atoms linked to other residues (those are 1)
    const int far = 1 << 20;
    std::map<std::string, int> depth;
    std::deque<std::string> queue;
    for (const auto& a : now.partners) {
        depth[a.first] = far;
        for (const std::string& p : a.second)
            if (ResidueGraph::outside(p) && depth[a.first] != 1) {
                depth[a.first] = 1;
                queue.push_back(a.first);
            }
    }
    if (queue.empty()) {
        // a residue of its own: grown from the kept heavy atom of most bonds
        std::string root;
        for (const std::string& a : keep)
            if (now.isHeavy(a) && was.partners.at(a) == now.partners.at(a) &&
                (root.empty() || now.partners.at(a).size() > now.partners.at(root).size()))
                root = a;
        if (root.empty()) return std::set<std::string>();
        depth[root] = 1;
        queue.push_back(root);
    }
    while (!queue.empty()) {
        const std::string a = queue.front();
        queue.pop_front();
        for (const std::string& p : now.partners.at(a)) {
            if (ResidueGraph::outside(p) || depth[p] <= depth[a] + 1) continue;
            depth[p] = depth[a] + 1;
            queue.push_back(p);
        }
    }
    // rings that the new kind closes or the old one did: their atoms sat
    // where the ring put them, not where their torsions would
    std::set<std::string> ring = ringsNotIn(was, now);
    for (const std::string& a : ringsNotIn(now, was)) ring.insert(a);
    auto depthOf = [&](const std::string& k) { return ResidueGraph::outside(k) ? 0 : depth.at(k); };
    auto kept = [&](const std::string& k) { return ResidueGraph::outside(k) || keep.count(k) > 0; };

    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = keep.begin(); it != keep.end();) {
            const std::string& x = *it;
            const std::set<std::string>& pw = was.partners.at(x);
            const std::set<std::string>& pn = now.partners.at(x);
            int holders = 0;
            for (const std::string& p : pn) holders += pw.count(p) > 0 && now.isHeavy(p) && kept(p);
            const bool held = now.isHeavy(x) && holders >= 2;
            bool ok = held || (pw == pn && !ring.count(x));
            const int d = depthOf(x);
            for (const std::string& p : pn) {
                if (!ok) break;
                if (depthOf(p) >= d) continue;
                ok = kept(p);
                if (!ok || held || ResidueGraph::outside(p)) continue;
                for (const std::string& q : now.partners.at(p))
                    if (q != x && !ResidueGraph::outside(q) && depthOf(q) >= depthOf(p) && !kept(q)) ok = false;
            }
            if (ok) {
                ++it;
            } else {
                it = keep.erase(it);
                changed = true;
            }
        }
    }
    return keep;
}

// The atoms of a residue template that bond to the previous residue (next:
// to the next one).  Templates mostly write a link once, from the residue
// before (C +N, O3' +P): the atom a template names in the next residue is
// the one that links its own residue to the previous.
std::set<std::string> linkAtoms(const CmdFFTopRes* t, bool next)
{
    std::set<std::string> out;
    for (const CmdPSF_TypeName& n : next ? t->m_bonds_next : t->m_bonds_prev)
        if (!n.isLead() && !n.isNext()) out.insert(upper(n));
    for (const CmdPSF_TypeName& n : next ? t->m_bonds_prev : t->m_bonds_next)
        if ((next ? n.isLead() : n.isNext()) && t->GetAtom(n.GetName()) >= 0) out.insert(upper(n.GetName()));
    return out;
}

// A one-residue patch that ends a chain at the link atoms given: it deletes
// one of them, or adds or deletes an atom bonded to one (NTER's HT1-HT3 on
// N, CTER's OT1 and OT2 on C, 3TER's H3T on O3', 5TER deleting P).
bool endsChainAt(const CmdFFTopRes* t, const CmdFFTopRes* x, const std::set<std::string>& link)
{
    for (const CmdFFTopAtom& a : x->m_atoms)
        if (a.m_name.isFirst() || a.m_name.isSecond()) return false;
    std::set<std::string> changed;
    for (const CmdPSF_TypeName& d : x->m_delatoms) {
        if (link.count(upper(d))) return true;
        changed.insert(upper(d));
    }
    for (const CmdFFTopAtom& a : x->m_atoms)
        if (t->GetAtom(a.m_name) < 0) changed.insert(upper(a.m_name));
    auto touches = [&](const std::vector<CmdPSF_TypeName>& bonds) {
        for (size_t k = 0; k + 1 < bonds.size(); k += 2) {
            const std::string a = upper(bonds[k]), b = upper(bonds[k + 1]);
            if ((link.count(a) && changed.count(b)) || (link.count(b) && changed.count(a))) return true;
        }
        return false;
    };
    return touches(x->m_bonds) || touches(t->m_bonds);
}

// The patch that ended the old residue's chain on one side, found by the
// atoms it left: its new atoms are there and its deleted ones are not.  The
// template's own default for that end is tried first.  Null when the side
// is linked or no patch fits.
const CmdFFTopRes* endPatchOf(const CmdPSF& psf, const CmdPSF_Residue& r, const ResidueGraph& g,
                              const CmdFFTopRes* t, CdaZuro* ff, bool next)
{
    const std::set<std::string> link = linkAtoms(t, next);
    if (link.empty()) return nullptr;
    for (const std::string& a : link) {
        const auto p = g.partners.find(a);
        if (p == g.partners.end()) continue;
        for (const std::string& q : p->second)
            if (ResidueGraph::outside(q)) return nullptr;  // linked on that side
    }
    auto fits = [&](const CmdFFTopRes* x) {
        if (!x || !endsChainAt(t, x, link)) return false;
        for (const CmdFFTopAtom& a : x->m_atoms)
            if (t->GetAtom(a.m_name) < 0 && psf.GetAtomIn(r, a.m_name) < 0) return false;
        for (const CmdPSF_TypeName& d : x->m_delatoms)
            if (psf.GetAtomIn(r, d) >= 0) return false;
        return true;
    };
    const CmdPSF_TypeName& byDefault = next ? t->m_patchlast : t->m_patchfirst;
    if (!byDefault.isEmpty()) {
        const CmdFFTopRes* x = ff->GetPResidue(byDefault);
        if (fits(x)) return x;
    }
    for (const CmdFFTopRes& x : ff->m_presidues)
        if (fits(&x)) return &x;
    return nullptr;
}

}  // namespace

bool CmdPSF_Editor::fitsChainEnds_(const CmdPSF_Residue& r, const CmdFFTopRes* t, const CmdFFTopRes* x) const
{
    if (!t || !x) return true;
    const int n = m_psf.GetAtomCount();
    std::vector<char> in((size_t)n, 0);
    for (int k = 0; k < r.GetAtomCount(); ++k) in[(size_t)r.m_atoms[(unsigned)k]] = 1;
    for (int side = 0; side < 2; ++side) {
        const std::set<std::string> link = linkAtoms(t, side == 1);
        if (link.empty() || !endsChainAt(t, x, link)) continue;
        for (const CmdPSF_Bond& b : m_psf.m_bonds) {
            if (b.m_i < 0 || b.m_j < 0 || b.m_i >= n || b.m_j >= n || in[(size_t)b.m_i] == in[(size_t)b.m_j]) continue;
            const int mine = in[(size_t)b.m_i] ? b.m_i : b.m_j, other = mine == b.m_i ? b.m_j : b.m_i;
            const CmdPSF_Atom& a = m_psf.m_atoms[(size_t)mine];
            if (!link.count(upper(a.m_name))) continue;
            const CmdPSF_Atom& o = m_psf.m_atoms[(size_t)other];
            CsysUtility::logpfs("** patch %s not applied to residue %s %s %s: it ends a chain at atom %s, which is "
                                "bonded to residue %s %s %s (a terminal patch goes on the %s residue of a chain)\n",
                                x->m_name.c_str(), r.m_segname.c_str(), r.GetResidText().c_str(),
                                r.m_resname.c_str(), a.m_name.c_str(), o.m_segname.c_str(),
                                o.GetResidText().c_str(), o.m_resname.c_str(), side ? "last" : "first");
            return false;
        }
    }
    return true;
}

// The lists of the system before the mutation, carried to the atoms of the
// same names in the new residue.  map: old index -> new index (-1: gone).
// A group that held the whole residue holds the whole new one.
void CmdPSF_Editor::carryUserLists_(CmdPSF& before, const std::vector<int>& map, const std::vector<int>& oldAtoms,
                                    const std::vector<int>& newAtoms, const CmdPSF_TypeName& newname,
                                    const CmdString& where)
{
    const int n = (int)map.size();
    std::vector<char> wasIn((size_t)n, 0);
    for (int a : oldAtoms) wasIn[(size_t)a] = 1;
    std::vector<char> taken((size_t)m_psf.GetAtomCount(), 0);
    for (int a : oldAtoms)
        if (map[(size_t)a] >= 0) taken[(size_t)map[(size_t)a]] = 1;
    auto carryGroup = [&](CmdPSF_AtomGroup& g) {
        int held = 0;
        for (int a : g.m_atoms) held += a >= 0 && a < n && wasIn[(size_t)a];
        g.ReduceMod(map.data(), n);
        if (held == (int)oldAtoms.size())
            for (int a : newAtoms)
                if (!taken[(size_t)a]) g.Add(a);
    };
    auto carryGroups = [&](std::vector<CmdPSF_AtomGroup>& list) {
        for (CmdPSF_AtomGroup& g : list) carryGroup(g);
        list.erase(std::remove_if(list.begin(), list.end(), [](const CmdPSF_AtomGroup& g) { return g.size() == 0; }),
                   list.end());
    };
    carryGroups(before.m_clusters);
    carryGroups(before.m_imggroups);
    carryGroups(before.m_csgroups);
    for (CmdCouplingNose& c : before.m_nosegroups) carryGroup(c.m_group);
    before.m_nosegroups.erase(std::remove_if(before.m_nosegroups.begin(), before.m_nosegroups.end(),
                                             [](const CmdCouplingNose& c) { return c.m_group.size() == 0; }),
                              before.m_nosegroups.end());
    if (before.m_cegroup.size() > 0) carryGroup(before.m_cegroup);

    // restraints and reaction coordinates name atoms, not residues
    auto carryCoords = [&](std::vector<CmdReactCoord>& list) {
        const size_t was = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](CmdReactCoord& c) { return !c.ReduceMod(map.data(), n) || !c.IsValid(); }),
                   list.end());
        return (int)(was - list.size());
    };
    const int lostRestraints = carryCoords(before.m_restraints);
    const int lostCoords = carryCoords(before.m_reactcoords);

    // A pair keeps its length only where both atoms keep their types and
    // are bonded (or not) as before.
    int lostPairs = 0, residuePairs = 0;
    std::vector<tshake_pair_> pairs;
    for (tshake_pair_ p : before.m_shakepairs) {
        const bool inResidue = (p.i >= 0 && p.i < n && wasIn[(size_t)p.i]) || (p.j >= 0 && p.j < n && wasIn[(size_t)p.j]);
        residuePairs += inResidue;
        const int i = p.i >= 0 && p.i < n ? map[(size_t)p.i] : -1;
        const int j = p.j >= 0 && p.j < n ? map[(size_t)p.j] : -1;
        bool ok = i >= 0 && j >= 0;
        if (ok && inResidue)
            ok = before.m_atoms[(size_t)p.i].m_typename == m_psf.m_atoms[(size_t)i].m_typename &&
                 before.m_atoms[(size_t)p.j].m_typename == m_psf.m_atoms[(size_t)j].m_typename &&
                 before.isBondExist(p.i, p.j) == m_psf.isBondExist(i, j);
        if (!ok) {
            lostPairs += inResidue;
            continue;
        }
        p.i = i;
        p.j = j;
        pairs.push_back(p);
    }

    m_psf.m_clusters.swap(before.m_clusters);
    m_psf.m_imggroups.swap(before.m_imggroups);
    m_psf.m_csgroups.swap(before.m_csgroups);
    m_psf.m_nosegroups.swap(before.m_nosegroups);
    m_psf.m_cegroup = before.m_cegroup;
    m_psf.m_restraints.swap(before.m_restraints);
    m_psf.m_reactcoords.swap(before.m_reactcoords);
    m_psf.m_shakepairs.swap(pairs);

    if (lostRestraints > 0 || lostCoords > 0)
        CsysUtility::logpf("* %s: %d restraints and %d reaction coordinates held only atoms that %s lacks and are "
                           "gone; declare them again on the new atoms\n",
                           where.c_str(), lostRestraints, lostCoords, newname.c_str());
    if (residuePairs == 0) return;
    int unpaired = 0;
    std::vector<char> paired((size_t)m_psf.GetAtomCount(), 0);
    for (const tshake_pair_& p : m_psf.m_shakepairs) paired[(size_t)p.i] = paired[(size_t)p.j] = 1;
    for (int a : newAtoms) unpaired += !paired[(size_t)a] && m_psf.m_atoms[(size_t)a].IsHydrogen();
    if (lostPairs > 0 || unpaired > 0)
        CsysUtility::logpf("* %s: %d of its SHAKE pairs went with the atoms of the old kind and %d hydrogen atoms "
                           "of %s are in no pair; repeat the shake command (with append) to constrain them\n",
                           where.c_str(), lostPairs, unpaired, newname.c_str());
}

bool CmdPSF_Editor::MutateResidue(const CmdPSF_TypeName& segname, int resid, const CmdPSF_TypeName& newname,
                                  CdaZuro* ff, char icode)
{
    if (!ff) {
        CsysUtility::logpfs("** no force field loaded\n");
        return false;
    }
    const CmdPSF_Residue old = m_psf.GetResidue(segname, resid, icode);
    const CmdString id = CmdPSF_Atom::ResidText(resid, icode);
    if (old.isEmpty()) {
        CsysUtility::logpfs("** no residue %s %s found\n", segname.c_str(), id.c_str());
        return false;
    }
    // the template first: without it the residue would go and nothing replace it
    const CmdFFTopRes* tnew = ff->GetResidue(newname);
    if (!tnew) {
        CsysUtility::logpfs("** failed to find residue type for %s\n", newname.c_str());
        return false;
    }
    const std::vector<CmdPSF_Atom> records = old.GetAtoms(&m_psf);
    const ResidueGraph was = graphOf(m_psf, old);
    // the patches that ended its chain, to end the new residue's the same way
    const CmdFFTopRes* told = ff->GetResidue(old.m_resname);
    const CmdFFTopRes* ends[2] = {nullptr, nullptr};
    for (int side = 0; told && side < 2; ++side) ends[side] = endPatchOf(m_psf, old, was, told, ff, side == 1);
    // its neighbours in the chain, two each way, before it goes
    CmdPSF_Residue around[4], beyond;
    m_psf.GetChainNeighbours(old, &around[1], &around[2]);
    if (!around[1].isEmpty()) m_psf.GetChainNeighbours(around[1], &around[0], &beyond);
    if (!around[2].isEmpty()) m_psf.GetChainNeighbours(around[2], &beyond, &around[3]);
    CmdPSF before(m_psf);
    // what the user set is carried over from `before` below: taken out
    // here, the deletion neither trims it nor reports groups it empties
    m_psf.m_clusters.clear();
    m_psf.m_imggroups.clear();
    m_psf.m_csgroups.clear();
    m_psf.m_nosegroups.clear();
    m_psf.m_cegroup.clear();
    m_psf.m_restraints.clear();
    m_psf.m_reactcoords.clear();
    m_psf.m_shakepairs.clear();
    const std::vector<int> oldAtoms = old.m_atoms.m_atoms;
    DeleteAtoms(oldAtoms, false);
    CmdPSF_Residue fresh = addLinked_(segname, resid, icode, newname, ff, true, around);
    if (fresh.isEmpty()) {
        // the new residue cannot be linked: the old one stays
        m_psf = std::move(before);
        auto idOf = [](const CmdPSF_Residue& r, int n) {
            return r.isEmpty() ? CmdPSF_Atom::ResidText(n, 0) : r.GetResidText();
        };
        CsysUtility::logpfs("** residue %s %s %s not mutated to %s: its links name atoms that residue %s %s or "
                            "%s %s lacks (the neighbours of a residue are those of its segment numbered one less "
                            "and one more: copies made by replicate need segments of their own, atom segn); "
                            "nothing changed\n",
                            segname.c_str(), id.c_str(), old.m_resname.c_str(), newname.c_str(), segname.c_str(),
                            idOf(around[1], resid - 1).c_str(), segname.c_str(), idOf(around[2], resid + 1).c_str());
        return false;
    }
    const CmdString where = CmdString().format("%s %s %s", segname.c_str(), id.c_str(), newname.c_str());
    for (int side = 0; side < 2; ++side) {
        if (!ends[side]) continue;
        // a template's own end patch gives way to the new kind's (NTER to PROP or GLYP)
        const CmdPSF_TypeName& mine = side ? told->m_patchlast : told->m_patchfirst;
        const CmdPSF_TypeName& theirs = side ? tnew->m_patchlast : tnew->m_patchfirst;
        CmdPSF_TypeName patch = ends[side]->m_name;
        if (patch == mine && !theirs.isEmpty() && ff->GetPResidue(theirs)) patch = theirs;
        const char* end = side ? "last" : "first";
        if (PatchResidue(segname, resid, patch, ff, icode))
            CsysUtility::logpf(" %s, the %s residue of its chain as %s was, patched with %s\n", where.c_str(), end,
                               old.m_resname.c_str(), patch.c_str());
        else
            CsysUtility::logpf("* %s is the %s residue of its chain without a terminal patch: %s of %s does not "
                               "apply to it; patch it with residue patch\n",
                               where.c_str(), end, ends[side]->m_name.c_str(), old.m_resname.c_str());
    }
    fresh = m_psf.GetResidue(segname, resid, icode);

    // atoms whose places stay valid keep them
    const std::set<std::string> keep = keptAtoms(was, graphOf(m_psf, fresh));
    std::vector<CmdPSF_Atom> placed;
    CmdString anew;
    for (const CmdPSF_Atom& a : records) {
        if (keep.count(upper(a.m_name)))
            placed.push_back(a);
        else if (m_psf.GetAtomIn(fresh, a.m_name) >= 0 && a.IsCrdInitiated())
            anew += CmdString().format(" %s", a.m_name.c_str());
    }
    fresh.AssignCoordinates(placed, &m_psf);
    if (anew.isNotEmpty())
        CsysUtility::logpf(" atoms of %s %s that %s holds otherwise than %s lose their places:%s\n", segname.c_str(),
                           id.c_str(), newname.c_str(), old.m_resname.c_str(), anew.c_str());

    // what the user set on the old atoms passes to their namesakes
    const int nBefore = before.GetAtomCount();
    std::vector<int> map((size_t)nBefore, -1);
    std::vector<char> inOld((size_t)nBefore, 0);
    for (int a : oldAtoms) inOld[(size_t)a] = 1;
    // every other atom kept its order; the new residue went to the end
    int next = 0;
    for (int a = 0; a < nBefore; ++a)
        if (!inOld[(size_t)a]) map[(size_t)a] = next++;
    const std::vector<int> newAtoms = fresh.m_atoms.m_atoms;
    for (int a : oldAtoms) {
        const CmdPSF_Atom& o = before.m_atoms[(size_t)a];
        const int k = m_psf.GetAtomIn(fresh, o.m_name);
        map[(size_t)a] = k;
        if (k < 0) continue;
        CmdPSF_Atom& x = m_psf.m_atoms[(size_t)k];
        x.m_imove = o.m_imove;
        x.m_friction = o.m_friction;
        x.m_ref1 = o.m_ref1;
        x.m_ref2 = o.m_ref2;
    }
    carryUserLists_(before, map, oldAtoms, newAtoms, newname, where);
    return true;
}
