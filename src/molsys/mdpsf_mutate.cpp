// CmdPSF_Editor: the mutation of a residue into another kind.
//
// The residue is deleted and one of the new kind is added at its place in
// the atom order, linked to the residues it was linked to (by the bonds the
// system has, whatever their numbers); the patches it carried (a terminal
// patch, a deoxy patch), as the system's record of its patches holds them
// or, without a record, as its atoms show them, are applied to the new one
// by name, and a link a patch of two residues made (a disulfide, a
// sugar's link) is made again where the new kind has its atoms, else its
// partner is restored as its template has it.  Atoms whose place stays
// valid, on the side of their centre the new kind's internal coordinates
// give, keep it; every other atom is left without coordinates, for the
// templates' internal coordinates to build (build unknowncrd).
// What the user attached to the residue's atoms (restraints, reaction
// coordinates, SHAKE pairs, groups, fixed flags, reference positions)
// passes to the atoms of the same names.
#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_links.h"

namespace {

using psflinks::Upper;
using psflinks::LinkAtoms;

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

// ends: the atoms (capitals) that link a residue of its template to the
// previous or the next one.  One of them that is linked to nothing (the N
// of a first residue, under its terminal patch) gets a partner "::NAME"
// outside the residue all the same: the chain's end holds its place as a
// link would, so the backbone of a first residue made ALA stays where it was.
ResidueGraph graphOf(const CmdPSF& psf, const CmdPSF_Residue& r, const std::set<std::string>& ends = {})
{
    ResidueGraph g;
    std::vector<char> in((size_t)psf.GetAtomCount(), 0);
    auto key = [&](int a) {
        const CmdPSF_Atom& x = psf.m_atoms[(size_t)a];
        if (in[(size_t)a]) return Upper(x.m_name);
        return Upper(x.m_segname) + ":" + x.GetResidText().c_str() + ":" + Upper(x.m_name);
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
    for (auto& a : g.partners) {
        if (!ends.count(a.first) || std::any_of(a.second.begin(), a.second.end(), ResidueGraph::outside)) continue;
        a.second.insert("::" + a.first);
        g.heavy["::" + a.first] = true;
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
//    are kept, and were its partners in the old kind too (the N1 of a
//    pyrimidine hangs on C1', the N1 of a purine lies across its ring);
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
                ok = kept(p) && pw.count(p) > 0;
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

// A bond of the residue to another residue that is not a link of its chain:
// one a patch of two residues made (the SG-SG of DISU), or the user's.
struct OtherLink {
    CmdPSF_TypeName mine;                // the residue's atom
    CmdPSF_Atom partner;                 // the other residue's atom, as it was
    const CmdFFTopRes* patch = nullptr;  // the patch that made it; null when none is found
    char side = 0;                       // the residue's side of the patch, '1' or '2'
    bool recorded = false;               // the patch by the system's record, not by the atoms
    CmdString alike;                     // other patches the atoms fit as well (no record)
};

bool sameResidue(const CmdPSF_Residue& a, const CmdPSF_Residue& b)
{
    return !a.isEmpty() && !b.isEmpty() && a.m_resid == b.m_resid && a.m_icode == b.m_icode &&
           a.m_segname == b.m_segname;
}

// The residue of the atom that is linked the other way, looked up again
// in the system as it stands
CmdPSF_Residue residueOf(const CmdPSF& psf, const CmdPSF_Atom& a)
{
    return psf.GetResidue(a.m_segname, a.m_resid, a.m_icode);
}

// record k names the residue's segment, number and insertion code
bool namesId(const tpatch_record_& rec, int k, const CmdPSF_Residue& r)
{
    return rec.res[k].resid == r.m_resid && rec.res[k].icode == r.m_icode && rec.res[k].seg == r.m_segname;
}

// The patch that made the link l of residue r to residue `other`: the one
// the system's record holds, else the ones the atoms of both fit.
void findLinkPatch(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r, const CmdPSF_Residue& other,
                   OtherLink* l)
{
    for (const tpatch_record_& rec : psf.m_patches) {
        if (!rec.two) continue;
        for (int k = 0; k < 2; ++k) {
            const CmdFFTopRes* x = ff->GetPResidue(rec.patch);
            if (!x || !psflinks::RecordNames(rec, k, r) || !psflinks::RecordNames(rec, 1 - k, other)) continue;
            if (psflinks::LinkSide(x, l->mine, l->partner.m_name) != (k ? '2' : '1')) continue;
            l->patch = x;
            l->side = k ? '2' : '1';
            l->recorded = true;
        }
    }
    if (l->recorded) return;
    const std::vector<const CmdFFTopRes*> fit =
        psflinks::LinkPatchesShown(psf, ff, r, l->mine, other, l->partner.m_name, &l->side);
    if (fit.empty()) return;
    l->patch = fit[0];
    for (size_t k = 1; k < fit.size(); ++k) l->alike += CmdString().format(" %s", fit[k]->m_name.c_str());
}

// The names of side `side` of patch x (its atoms, deleted atoms and the
// atoms of its bonds) that residue r lacks, as one text; empty when r has
// them all.
CmdString lacking(const CmdPSF& psf, const CmdPSF_Residue& r, const CmdFFTopRes* x, char side)
{
    std::set<std::string> names = psflinks::DeletedNames(x, side);
    for (const CmdFFTopAtom& a : x->m_atoms)
        if (a.m_name.c_str()[0] == side) names.insert(Upper(a.m_name.GetName()));
    for (const CmdPSF_TypeName& n : x->m_bonds)
        if (n.c_str()[0] == side) names.insert(Upper(n.GetName()));
    CmdString out;
    for (const std::string& n : names)
        if (psf.GetAtomIn(r, CmdPSF_TypeName(n.c_str())) < 0) out += CmdString().format(" %s", n.c_str());
    return out;
}

// A patch of one residue on a residue next to the mutated one that names
// atoms of it with '+' (on the residue before) or '-' (after): the
// phosphate a deoxy patch retypes.  who: that residue, as lines give it.
struct NeighbourPatch {
    const CmdFFTopRes* x;
    bool before;
    CmdString who;
};

// The patches of residues prev and next (empty views: none) that name atoms
// of the residue between them, by the record or by their atoms.
std::vector<NeighbourPatch> neighbourPatches(const CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& prev,
                                             const CmdPSF_Residue& next)
{
    std::vector<NeighbourPatch> out;
    for (const CmdPSF_Residue* v : {&prev, &next}) {
        const bool before = v == &prev;
        if (v->isEmpty()) continue;
        const CmdPSF_Editor::Carried c = CmdPSF_Editor::CarriedBy(psf, *v, ff->GetResidue(v->m_resname), ff);
        std::vector<const CmdFFTopRes*> all(c.others);
        for (const CmdFFTopRes* x : c.ends)
            if (x) all.push_back(x);
        for (const CmdFFTopRes* x : all)
            for (const CmdFFTopAtom& a : x->m_atoms)
                if (before ? a.m_name.isNext() : a.m_name.isLead()) {
                    out.push_back({x, before, CmdString().format("%s %s", v->m_segname.c_str(),
                                                                 v->GetResidText().c_str())});
                    break;
                }
    }
    return out;
}

// The atoms of residue r take the types and charges that the patches of the
// residues next to it give them; a line names them (where: the residue).
void takeNeighbourTypes(CmdPSF& psf, CdaZuro* ff, const CmdPSF_Residue& r, const std::vector<NeighbourPatch>& patches,
                        const CmdString& where)
{
    CmdString names;
    for (const NeighbourPatch& p : patches)
        for (const CmdFFTopAtom& a : p.x->m_atoms) {
            if (!(p.before ? a.m_name.isNext() : a.m_name.isLead())) continue;
            const int k = psf.GetAtomIn(r, a.m_name.GetName());
            if (k < 0) continue;
            CmdPSF_Editor::TakeType(&psf.m_atoms[(size_t)k], a.m_type, a.m_charge, ff);
            names += CmdString().format(" %s (%s of %s)", a.m_name.GetName().c_str(), p.x->m_name.c_str(),
                                        p.who.c_str());
        }
    if (names.isNotEmpty())
        CsysUtility::logpf(" %s: atoms retyped as the patches of the residues next to it have them:%s\n", where.c_str(),
                           names.c_str());
}

}  // namespace

CmdString CmdPSF_Editor::restorePatchSide_(const CmdPSF_Residue& r, const CmdFFTopRes* x, char side, CdaZuro* ff)
{
    const CmdFFTopRes* t = ff->GetResidue(r.m_resname);
    CmdString back;
    CmdPSF_Residue v = m_psf.GetResidue(r.m_segname, r.m_resid, r.m_icode);
    if (!t || v.isEmpty()) return back;
    // the atoms it changed: their template's type and charge
    for (const CmdFFTopAtom& pa : x->m_atoms) {
        if (pa.m_name.c_str()[0] != side) continue;
        const int ti = t->GetAtom(pa.m_name.GetName()), k = m_psf.GetAtomIn(v, pa.m_name.GetName());
        if (ti < 0 || k < 0) continue;
        const CmdFFTopAtom& ta = t->m_atoms[(size_t)ti];
        TakeType(&m_psf.m_atoms[(size_t)k], ta.m_type, ta.m_charge, ff);
    }
    // the atoms it added go
    std::vector<int> gone;
    for (const std::string& n : psflinks::AddedNames(x, t, side)) {
        const int k = m_psf.GetAtomIn(v, CmdPSF_TypeName(n.c_str()));
        if (k >= 0) gone.push_back(k);
    }
    if (!gone.empty()) DeleteAtoms(gone, false);
    // the atoms it deleted come back, with their template's bonds
    if (!gone.empty()) v = m_psf.GetResidue(r.m_segname, r.m_resid, r.m_icode);
    std::vector<CmdPSF_Atom> fresh;
    std::set<int> positions;
    for (const std::string& n : psflinks::DeletedNames(x, side)) {
        const int ti = t->GetAtom(CmdPSF_TypeName(n.c_str()));
        if (ti < 0 || m_psf.GetAtomIn(v, t->m_atoms[(size_t)ti].m_name) >= 0) continue;
        const CmdFFTopAtom& ta = t->m_atoms[(size_t)ti];
        fresh.push_back(NewTemplateAtom(v.m_segname, v.m_resid, v.m_resname, ta.m_name, ta.m_type, ta.m_charge, ff));
        fresh.back().m_icode = v.m_icode;
        positions.insert(ti);
        back += CmdString().format(" %s", ta.m_name.c_str());
    }
    if (fresh.empty()) return back;
    InserAtoms(fresh, v.GetLastAtomIndex() + 1);
    v = m_psf.GetResidue(r.m_segname, r.m_resid, r.m_icode);
    auto at = [&](int ti) { return m_psf.GetAtomIn(v, t->m_atoms[(size_t)ti].m_name); };
    for (size_t k = 0; k + 1 < t->m_ibonds.size(); k += 2) {
        const int p = t->m_ibonds[k], q = t->m_ibonds[k + 1];
        if (!positions.count(p) && !positions.count(q)) continue;
        const int i = at(p), j = at(q);
        if (i >= 0 && j >= 0 && !m_psf.isBondExist(i, j)) AddBond(i, j, true);
    }
    for (size_t k = 0; k + 3 < t->m_iimprs.size(); k += 4) {
        int a[4];
        bool touches = false, all = true;
        for (int m = 0; m < 4; ++m) {
            touches = touches || positions.count(t->m_iimprs[k + (size_t)m]) > 0;
            all = all && (a[m] = at(t->m_iimprs[k + (size_t)m])) >= 0;
        }
        if (touches && all && !m_psf.isImproperExist(a[0], a[1], a[2], a[3])) m_psf.m_imprs.push_back(CmdPSF_Impr(a));
    }
    return back;
}

bool CmdPSF_Editor::fitsChainEnds_(const CmdPSF_Residue& r, const CmdFFTopRes* t, const CmdFFTopRes* x) const
{
    if (!t || !x) return true;
    const int n = m_psf.GetAtomCount();
    std::vector<char> in((size_t)n, 0);
    for (int k = 0; k < r.GetAtomCount(); ++k) in[(size_t)r.m_atoms[(unsigned)k]] = 1;
    for (int side = 0; side < 2; ++side) {
        const std::set<std::string> link = LinkAtoms(t, side == 1);
        if (link.empty() || !psflinks::EndsChainAt(t, x, link)) continue;
        for (const CmdPSF_Bond& b : m_psf.m_bonds) {
            if (b.m_i < 0 || b.m_j < 0 || b.m_i >= n || b.m_j >= n || in[(size_t)b.m_i] == in[(size_t)b.m_j]) continue;
            const int mine = in[(size_t)b.m_i] ? b.m_i : b.m_j, other = mine == b.m_i ? b.m_j : b.m_i;
            const CmdPSF_Atom& a = m_psf.m_atoms[(size_t)mine];
            if (!link.count(Upper(a.m_name))) continue;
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

    if (lostRestraints > 0 || lostCoords > 0) {
        // only the kinds that lost any, each in its number
        auto count = [](int n, const char* one, const char* many) {
            return n > 0 ? CmdString().format("%d %s", n, n == 1 ? one : many) : CmdString();
        };
        const CmdString r = count(lostRestraints, "restraint", "restraints");
        const CmdString c = count(lostCoords, "reaction coordinate", "reaction coordinates");
        // a restraint between the residue and an ion goes too when its
        // residue group loses every atom: the line names the group, not the whole
        CsysUtility::logpf(
            "* %s: %s%s%s had a group of atoms all of which %s lacks, and %s gone; declare %s again "
            "on the new atoms\n",
            where.c_str(), r.c_str(), r.isNotEmpty() && c.isNotEmpty() ? " and " : "", c.c_str(), newname.c_str(),
            lostRestraints + lostCoords == 1 ? "is" : "are", lostRestraints + lostCoords == 1 ? "it" : "them");
    }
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

CmdPSF_Editor::Carried CmdPSF_Editor::CarriedBy(const CmdPSF& psf, const CmdPSF_Residue& r, const CmdFFTopRes* t,
                                                 CdaZuro* ff)
{
    Carried c;
    if (!t) return c;
    bool recorded[2] = {false, false};
    // the atoms the recorded patches delete and add: a patch the atoms show
    // for them is one of those
    std::set<std::string> taken;
    for (const tpatch_record_& rec : psf.m_patches) {
        if (rec.two || !psflinks::RecordNames(rec, 0, r)) continue;
        const CmdFFTopRes* x = ff->GetPResidue(rec.patch);
        if (!x) continue;
        const int side = psflinks::EndOf(t, x);
        if (side >= 0) {
            c.ends[side] = x;
            recorded[side] = true;
            continue;
        }
        if (std::find(c.others.begin(), c.others.end(), x) != c.others.end()) continue;
        c.others.push_back(x);
        for (const std::string& n : psflinks::DeletedNames(x)) taken.insert(n);
        for (const std::string& n : psflinks::AddedNames(x, t)) taken.insert(n);
    }
    for (int side = 0; side < 2; ++side)
        if (!recorded[side]) c.ends[side] = psflinks::EndPatchShown(psf, ff, r, t, side == 1);
    for (const CmdFFTopRes* x : psflinks::PatchesShown(psf, ff, r, t)) {
        std::set<std::string> names = psflinks::DeletedNames(x);
        for (const std::string& n : psflinks::AddedNames(x, t)) names.insert(n);
        if (std::find(c.others.begin(), c.others.end(), x) != c.others.end() ||
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return taken.count(n) > 0; }))
            continue;
        c.others.push_back(x);
    }
    return c;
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
    const CmdFFTopRes* told = ff->GetResidue(old.m_resname);
    const CmdFFTopRes* tlink = told ? told : tnew;
    auto endsOf = [](const CmdFFTopRes* t) {
        std::set<std::string> e = LinkAtoms(t, false);
        for (const std::string& a : LinkAtoms(t, true)) e.insert(a);
        return e;
    };
    const ResidueGraph was = graphOf(m_psf, old, endsOf(tlink));
    const Carried carried = CarriedBy(m_psf, old, told, ff);
    // the residues it is linked to in its chain, two each way, before it goes
    CmdPSF_Residue around[4], beyond;
    psflinks::LinkedNeighbours(m_psf, ff, old, &around[1], &around[2]);
    if (!around[1].isEmpty()) psflinks::LinkedNeighbours(m_psf, ff, around[1], &around[0], &beyond);
    if (!around[2].isEmpty()) psflinks::LinkedNeighbours(m_psf, ff, around[2], &beyond, &around[3]);
    const std::vector<NeighbourPatch> retyping = neighbourPatches(m_psf, ff, around[1], around[2]);
    // and its other links (a disulfide, a link to another segment)
    std::vector<OtherLink> others;
    {
        std::vector<char> in((size_t)m_psf.GetAtomCount(), 0);
        for (int k = 0; k < old.GetAtomCount(); ++k) in[(size_t)old.m_atoms[(unsigned)k]] = 1;
        for (const CmdPSF_Bond& b : m_psf.m_bonds) {
            if (in[(size_t)b.m_i] == in[(size_t)b.m_j]) continue;
            const CmdPSF_Atom& mine = m_psf.m_atoms[(size_t)(in[(size_t)b.m_i] ? b.m_i : b.m_j)];
            const CmdPSF_Atom& o = m_psf.m_atoms[(size_t)(in[(size_t)b.m_i] ? b.m_j : b.m_i)];
            const CmdPSF_Residue ro = residueOf(m_psf, o);
            const std::string name = Upper(mine.m_name);
            if ((sameResidue(ro, around[1]) && LinkAtoms(tlink, false).count(name)) ||
                (sameResidue(ro, around[2]) && LinkAtoms(tlink, true).count(name)))
                continue;
            OtherLink l;
            l.mine = mine.m_name;
            l.partner = o;
            findLinkPatch(m_psf, ff, old, ro, &l);
            others.push_back(l);
        }
    }
    CmdPSF before(m_psf);
    // the records of its patches go with it; those applied again below are
    // recorded anew
    m_psf.m_patches.erase(std::remove_if(m_psf.m_patches.begin(), m_psf.m_patches.end(),
                                         [&](const tpatch_record_& r) {
                                             return namesId(r, 0, old) || (r.two && namesId(r, 1, old));
                                         }),
                          m_psf.m_patches.end());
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
    const int place = *std::min_element(oldAtoms.begin(), oldAtoms.end());
    DeleteAtoms(oldAtoms, false);
    CmdPSF_Residue fresh = addLinked_(segname, resid, icode, newname, ff, true, around);
    if (fresh.isEmpty()) {
        // the new residue cannot be linked: the old one stays
        m_psf = std::move(before);
        CmdString whom;
        for (int k = 1; k < 3; ++k)
            if (!around[k].isEmpty())
                whom += CmdString().format("%s%s %s", whom.isEmpty() ? "" : " or ", segname.c_str(),
                                           around[k].GetResidText().c_str());
        CsysUtility::logpfs("** residue %s %s %s not mutated to %s: its links name atoms that residue %s lacks (the "
                            "residues it is linked to); nothing changed\n",
                            segname.c_str(), id.c_str(), old.m_resname.c_str(), newname.c_str(), whom.c_str());
        return false;
    }
    // at the old residue's place in the atom order, not at the end
    MoveAtomBlock(fresh.m_atoms.m_atoms, place);
    const CmdString where = CmdString().format("%s %s %s", segname.c_str(), id.c_str(), newname.c_str());
    takeNeighbourTypes(m_psf, ff, m_psf.GetResidue(segname, resid, icode), retyping, where);
    for (int side = 0; side < 2; ++side) {
        const CmdFFTopRes* x = carried.ends[side];
        if (!x) continue;
        // a template's own end patch gives way to the new kind's (NTER to PROP or GLYP)
        const CmdPSF_TypeName& mine = side ? told->m_patchlast : told->m_patchfirst;
        const CmdPSF_TypeName& theirs = side ? tnew->m_patchlast : tnew->m_patchfirst;
        CmdPSF_TypeName patch = x->m_name;
        if (patch == mine && !theirs.isEmpty() && ff->GetPResidue(theirs)) patch = theirs;
        const char* end = side ? "last" : "first";
        fresh = m_psf.GetResidue(segname, resid, icode);
        CmdPSF_Residue prev, next;
        psflinks::LinkedNeighbours(m_psf, ff, fresh, &prev, &next);
        auto fits = [&](const CmdFFTopRes* y) {
            return y && psflinks::PatchFits(m_psf, fresh, prev.isEmpty() ? nullptr : &prev,
                                            next.isEmpty() ? nullptr : &next, y);
        };
        // the same patch (or the new kind's own), else an end patch of the
        // new kind that deletes and adds the same atoms (ACE for the ACP of
        // a proline, NNEU for the NGNE of a glycine), of those the one with
        // the same cross terms (ACED for ACPD)
        const CmdFFTopRes* y = fits(ff->GetPResidue(patch)) ? ff->GetPResidue(patch) : nullptr;
        const std::set<std::string> gone = psflinks::DeletedNames(x), added = psflinks::AddedNames(x, told);
        for (size_t k = 0; !y && k < ff->m_presidues.size(); ++k) {
            const CmdFFTopRes* z = &ff->m_presidues[k];
            if (psflinks::JoinsTwo(z) || psflinks::EndOf(tnew, z) != side || psflinks::DeletedNames(z) != gone ||
                psflinks::AddedNames(z, tnew) != added || !fits(z))
                continue;
            y = z;
            for (size_t m = k + 1; m < ff->m_presidues.size() && !(z->m_cmaps == x->m_cmaps); ++m) {
                const CmdFFTopRes* w = &ff->m_presidues[m];
                if (w->m_cmaps == x->m_cmaps && !psflinks::JoinsTwo(w) && psflinks::EndOf(tnew, w) == side &&
                    psflinks::DeletedNames(w) == gone && psflinks::AddedNames(w, tnew) == added && fits(w)) {
                    y = w;
                    break;
                }
            }
        }
        if (y && PatchResidue(segname, resid, y->m_name, ff, icode)) {
            if (y == x || y->m_name == patch)
                CsysUtility::logpf(" %s, the %s residue of its chain as %s was, patched with %s\n", where.c_str(),
                                   end, old.m_resname.c_str(), y->m_name.c_str());
            else
                CsysUtility::logpf(" %s, the %s residue of its chain as %s was, patched with %s, as %s was with %s\n",
                                   where.c_str(), end, old.m_resname.c_str(), y->m_name.c_str(),
                                   old.m_resname.c_str(), x->m_name.c_str());
            continue;
        }
        // the atoms of the old end patch that the new residue has no more
        CmdString lost;
        for (const std::string& a : added)
            if (m_psf.GetAtomIn(fresh, CmdPSF_TypeName(a.c_str())) < 0) lost += CmdString().format(" %s", a.c_str());
        CsysUtility::logpf("* %s is the %s residue of its chain without a terminal patch: %s of %s does not "
                           "apply to it%s%s%s; patch it with residue patch\n",
                           where.c_str(), end, x->m_name.c_str(), old.m_resname.c_str(),
                           lost.isEmpty() ? "" : " (its atoms", lost.c_str(), lost.isEmpty() ? "" : " are gone)");
    }
    for (const CmdFFTopRes* x : carried.others) {
        // the same patch, or one that deletes and adds the same atoms and
        // fits the new kind (DEO1 of a pyrimidine for DEO2 of a purine)
        fresh = m_psf.GetResidue(segname, resid, icode);
        CmdPSF_Residue prev, next;
        psflinks::LinkedNeighbours(m_psf, ff, fresh, &prev, &next);
        auto fits = [&](const CmdFFTopRes* y) {
            return psflinks::PatchFits(m_psf, fresh, prev.isEmpty() ? nullptr : &prev,
                                       next.isEmpty() ? nullptr : &next, y);
        };
        const CmdFFTopRes* y = fits(x) ? x : nullptr;
        const std::set<std::string> gone = psflinks::DeletedNames(x), added = psflinks::AddedNames(x, told);
        for (size_t k = 0; !y && (!gone.empty() || !added.empty()) && k < ff->m_presidues.size(); ++k) {
            const CmdFFTopRes* z = &ff->m_presidues[k];
            if (!psflinks::JoinsTwo(z) && psflinks::EndOf(tnew, z) < 0 && psflinks::DeletedNames(z) == gone &&
                psflinks::AddedNames(z, tnew) == added && fits(z))
                y = z;
        }
        if (y && PatchResidue(segname, resid, y->m_name, ff, icode))
            CsysUtility::logpf(" %s patched with %s, as %s was with %s\n", where.c_str(), y->m_name.c_str(),
                               old.m_resname.c_str(), x->m_name.c_str());
        else
            CsysUtility::logpf("* %s: patch %s, which %s carried, does not apply to %s: not applied\n", where.c_str(),
                               x->m_name.c_str(), old.m_resname.c_str(), newname.c_str());
    }
    for (const OtherLink& l : others) {
        const CmdPSF_Residue other = residueOf(m_psf, l.partner);
        if (other.isEmpty()) continue;
        const CmdString bond = CmdString().format("%s-%s to residue %s %s %s", l.mine.c_str(), l.partner.m_name.c_str(),
                                                  other.m_segname.c_str(), other.GetResidText().c_str(),
                                                  other.m_resname.c_str());
        fresh = m_psf.GetResidue(segname, resid, icode);
        if (!l.patch) {
            // the user's bond: kept where the new kind has the atom
            const int k = m_psf.GetAtomIn(fresh, l.mine), j = m_psf.GetAtomIn(other, l.partner.m_name);
            if (k >= 0 && j >= 0) {
                if (!m_psf.isBondExist(k, j)) AddBond(k, j, true);
                continue;
            }
            CsysUtility::logpf("* %s: its bond %s is gone with atom %s, which %s lacks\n", where.c_str(), bond.c_str(),
                               l.mine.c_str(), newname.c_str());
            continue;
        }
        // the patch's link: its side of the other residue is undone, and
        // the patch applied again where the new kind has its atoms
        const CmdString lacks = lacking(m_psf, fresh, l.patch, l.side);
        const CmdString back = restorePatchSide_(other, l.patch, l.side == '1' ? '2' : '1', ff);
        if (lacks.isEmpty()) {
            const bool first = l.side == '1';
            const CmdPSF_Residue& r1 = first ? fresh : other;
            const CmdPSF_Residue& r2 = first ? other : fresh;
            if (PatchResidue(r1.m_segname, r1.m_resid, r2.m_segname, r2.m_resid, l.patch->m_name, ff)) {
                CsysUtility::logpf(" %s: its bond %s kept, patch %s applied again\n", where.c_str(), bond.c_str(),
                                   l.patch->m_name.c_str());
                if (l.alike.isNotEmpty()) {
                    // a guess is no record: the build does not take its internal coordinates
                    m_psf.m_patches.pop_back();
                    CsysUtility::logpf("* %s: the system holds no record of the patch that made its bond %s (a PSF "
                                       "file keeps none), and its atoms fit%s as well as %s: build unknowncrd "
                                       "places that link without a patch's internal coordinates\n",
                                       where.c_str(), bond.c_str(), l.alike.c_str(), l.patch->m_name.c_str());
                }
                continue;
            }
        }
        CsysUtility::logpf("* %s lacks atoms%s that patch %s names: its bond %s is gone, and that residue is as "
                           "%s has it again%s%s%s\n",
                           where.c_str(), lacks.c_str(), l.patch->m_name.c_str(), bond.c_str(),
                           other.m_resname.c_str(), back.isEmpty() ? "" : " (atoms added:", back.c_str(),
                           back.isEmpty() ? "" : "; build unknowncrd places them)");
    }
    fresh = m_psf.GetResidue(segname, resid, icode);
    // the maps of the caps next to it that reach into it (ACE's +N)
    const int maps = AddRecordedCrossTerms(fresh, ff);
    if (maps > 0)
        CsysUtility::logpf(" %s: %d cross terms of the patches of the residues next to it made again\n", where.c_str(),
                           maps);

    // atoms whose places stay valid keep them
    const std::set<std::string> keep = keptAtoms(was, graphOf(m_psf, fresh, endsOf(tnew)));
    std::vector<CmdPSF_Atom> placed;
    CmdString anew;
    for (const CmdPSF_Atom& a : records) {
        if (keep.count(Upper(a.m_name)))
            placed.push_back(a);
        else if (m_psf.GetAtomIn(fresh, a.m_name) >= 0 && a.IsCrdInitiated())
            anew += CmdString().format(" %s", a.m_name.c_str());
    }
    fresh.AssignCoordinates(placed, &m_psf);
    if (anew.isNotEmpty())
        CsysUtility::logpf(" atoms of %s %s that %s holds otherwise than %s lose their places:%s\n", segname.c_str(),
                           id.c_str(), newname.c_str(), old.m_resname.c_str(), anew.c_str());
    // kept atoms on the hand of the old kind's centres (an epimer, an anomer)
    UnplaceInvertedCentres(fresh, ff, where);

    // what the user set on the old atoms passes to the atoms of the same
    // names: old index -> new by segment, residue and atom name
    using Key = std::tuple<std::string, int, char, std::string>;
    auto keyOf = [](const CmdPSF_Atom& a) {
        return Key(Upper(a.m_segname), a.m_resid, a.m_icode, Upper(a.m_name));
    };
    std::map<Key, int> now;
    for (int k = 0; k < m_psf.GetAtomCount(); ++k) now.emplace(keyOf(m_psf.m_atoms[(size_t)k]), k);
    const int nBefore = before.GetAtomCount();
    std::vector<int> map((size_t)nBefore, -1);
    for (int a = 0; a < nBefore; ++a) {
        const auto f = now.find(keyOf(before.m_atoms[(size_t)a]));
        if (f != now.end()) map[(size_t)a] = f->second;
    }
    const std::vector<int> newAtoms = fresh.m_atoms.m_atoms;
    for (int a : oldAtoms) {
        const int k = map[(size_t)a];
        if (k < 0) continue;
        const CmdPSF_Atom& o = before.m_atoms[(size_t)a];
        CmdPSF_Atom& x = m_psf.m_atoms[(size_t)k];
        x.m_imove = o.m_imove;
        x.m_friction = o.m_friction;
        x.m_ref1 = o.m_ref1;
        x.m_ref2 = o.m_ref2;
    }
    carryUserLists_(before, map, oldAtoms, newAtoms, newname, where);
    return true;
}
