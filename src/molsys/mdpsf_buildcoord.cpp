// CmdPSF_Editor: positions for atoms that have none.
//
// First the internal-coordinate tables of the patches applied to the
// residues and of the residue templates place what they can, residue by
// residue, repeating passes while atoms get placed (an entry needs three
// placed partners, so placements open the way for others).  Template
// positions whose bond angles disagree badly with the force field are then
// refitted from the topology, and with `finish` the atoms the tables could
// not place are fitted from their bonds and angles (reference b0 and theta0
// of the force field), one at a time with the tables again after each; an
// atom with one placed bond partner and nothing else goes at b0 in a random
// direction.  Bonds of built atoms left far from their length (a ring
// closed against atoms that stay) are mended: an atom placed from another
// entry of the tables, or the ring's built atoms relaxed (RelaxAtoms,
// mdpsf_buildmend.cpp).
//
// Lengths in Angstrom; angles in radians here, degrees in the force field.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdbondgraph.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_icplace.h"
#include "molsys/mdpsf_links.h"
#include "molsys/mdpsf_residue.h"

namespace {

using mdconst::kPi;
using mdconst::kTwoPi;
// An atom placed from a template is refitted when one of the angles it
// ends misses its reference by more than this (degrees).
const double TEMPLATE_ANGLE_TOL = 30.0;

// A patch applied to the residue (or to a residue next to it, whose '-'
// and '+' names reach it), with the views its names stand in.
struct PatchUse {
    CmdFFTopRes* x = nullptr;
    bool two = false;
    CmdPSF_Residue a, b, prev, next;  // a: the residue patched (the first of two)

    tic_site_ site() const
    {
        tic_site_ s;
        if (two) {
            s.first = &a;
            s.second = &b;
        } else {
            s.cur = &a;
            s.prev = prev.isEmpty() ? nullptr : &prev;
            s.next = next.isEmpty() ? nullptr : &next;
        }
        return s;
    }
};

bool sameResidue(const tresidue_id_& id, const CmdPSF_Residue& r)
{
    return !r.isEmpty() && id.resid == r.m_resid && id.icode == r.m_icode && id.seg == r.m_segname;
}

// A residue with the residues before and after it in the chain of its
// segment (those it is linked to, whatever their numbers), the templates of
// the three and the patches applied there.  A neighbour that is absent,
// empty or has no template takes no part in the templates' placements (its
// pointer is null).
struct ResidueContext {
    CmdPSF_Residue cur, prev, next;
    CmdFFTopRes* tcur = nullptr;
    CmdFFTopRes* tprev = nullptr;
    CmdFFTopRes* tnext = nullptr;
    const CmdPSF_Residue* pprev = nullptr;
    const CmdPSF_Residue* pnext = nullptr;
    std::vector<PatchUse> patches;
    // the atoms of the patches' entries, in ascending order: the templates'
    // entries over the same four atoms give way to them
    std::vector<tic_atoms_> replaced;

    ResidueContext(const CmdPSF* psf, CdaZuro* ff, int atom) : cur(psf->GetResidue(atom))
    {
        if (cur.isEmpty() || !ff) return;
        tcur = ff->GetResidue(cur.m_resname);
        if (!tcur) return;
        psflinks::LinkedNeighbours(*psf, ff, cur, &prev, &next);
        if (!prev.isEmpty()) tprev = ff->GetResidue(prev.m_resname);
        if (!next.isEmpty()) tnext = ff->GetResidue(next.m_resname);
        if (tprev && tprev->m_atoms.empty()) tprev = nullptr;
        if (tnext && tnext->m_atoms.empty()) tnext = nullptr;
        if (tprev) pprev = &prev;
        if (tnext) pnext = &next;
        findPatches(psf, ff);
    }
    // pprev and pnext point into the object itself
    ResidueContext(const ResidueContext&) = delete;
    ResidueContext& operator=(const ResidueContext&) = delete;

    // The patches recorded on this residue, on both residues of a link
    // that holds it, and on its neighbours, whose residues still carry the
    // names they had when patched.
    void findPatches(const CmdPSF* psf, CdaZuro* ff)
    {
        for (const tpatch_record_& r : psf->m_patches) {
            const bool here = sameResidue(r.res[0], cur) || (r.two && sameResidue(r.res[1], cur)) ||
                              (!r.two && (sameResidue(r.res[0], prev) || sameResidue(r.res[0], next)));
            if (!here) continue;
            PatchUse u;
            u.x = ff->GetPResidue(r.patch);
            if (!u.x || u.x->m_ics.empty()) continue;
            u.two = r.two;
            u.a = psf->GetResidue(r.res[0].seg, r.res[0].resid, r.res[0].icode);
            if (u.a.isEmpty() || !(u.a.m_resname == r.resname[0])) continue;
            if (r.two) {
                u.b = psf->GetResidue(r.res[1].seg, r.res[1].resid, r.res[1].icode);
                if (u.b.isEmpty() || !(u.b.m_resname == r.resname[1])) continue;
            } else {
                psf->GetChainNeighbours(u.a, &u.prev, &u.next);
            }
            patches.push_back(u);
        }
        // a later patch before an earlier one: its entries come first
        std::reverse(patches.begin(), patches.end());
        for (const PatchUse& u : patches) {
            const tic_site_ s = u.site();
            for (const CmdFFTopIC& e : u.x->m_ics) {
                const tic_atoms_ q = ResolveIC(psf, s, e);
                if (q[0] >= 0 && q[1] >= 0 && q[2] >= 0 && q[3] >= 0) replaced.push_back(SortedIC(q));
            }
        }
    }

    // The patches' entries, then the residue's own template, then the
    // previous residue's template (its '+' names are atoms of this
    // residue), then the next residue's ('-' names).  True when one of
    // them placed the atom.
    bool place(CmdPSF* psf, const CdaZuro* ff, int atom) const
    {
        if (!tcur) return false;
        for (const PatchUse& u : patches)
            if (FitAtomByICsite(u.x, psf, u.site(), atom, ff)) return true;
        CmdPSF_Atom* a = &psf->m_atoms[(size_t)atom];
        const std::vector<tic_atoms_>* skip = replaced.empty() ? nullptr : &replaced;
        if (FitAtomByICcur(tcur, psf, &cur, pprev, pnext, a, ff, skip)) return true;
        if (tprev && FitAtomByICnext(tprev, psf, pprev, nullptr, &cur, a, ff, skip)) return true;
        if (tnext && FitAtomByIClead(tnext, psf, pnext, &cur, nullptr, a, ff, skip)) return true;
        return false;
    }

    // Every position the same entries give the atom as things stand.
    void positions(CmdPSF* psf, const CdaZuro* ff, int atom, std::vector<CmdXYZCoord>* out) const
    {
        if (!tcur) return;
        for (const PatchUse& u : patches) PositionsByIC(u.x, psf, u.site(), atom, ff, nullptr, out);
        tic_site_ own;
        own.cur = &cur;
        own.prev = pprev;
        own.next = pnext;
        PositionsByIC(tcur, psf, own, atom, ff, &replaced, out);
        if (tprev) {
            tic_site_ s;
            s.cur = pprev;
            s.next = &cur;
            PositionsByIC(tprev, psf, s, atom, ff, &replaced, out);
        }
        if (tnext) {
            tic_site_ s;
            s.cur = pnext;
            s.prev = &cur;
            PositionsByIC(tnext, psf, s, atom, ff, &replaced, out);
        }
    }

    // One pass over the residue's atoms without coordinates, in residue
    // order; an atom placed counts as placed for the atoms after it.
    std::vector<int> placeUnknown(CmdPSF* psf, const CdaZuro* ff) const
    {
        std::vector<int> placed;
        if (!tcur) return placed;
        for (int k = 0; k < cur.GetAtomCount(); ++k) {
            const int a = cur.m_atoms[(unsigned)k];
            if (psf->m_atoms[(size_t)a].IsCrdInitiated()) continue;
            if (place(psf, ff, a)) placed.push_back(a);
        }
        return placed;
    }
};

bool validBondEntry(const CdaZuro* ff, int e) { return e >= 0 && e < (int)ff->m_bonds.size(); }
bool validAnglEntry(const CdaZuro* ff, int e) { return e >= 0 && e < (int)ff->m_angls.size(); }

// A bond of built atoms farther than this from its b0 is mended where the
// geometry allows, and named when it stays so (Angstrom).
const double BAD_BOND = 0.3;
// The unplaced atoms named on the line that reports them.
const int NAMED_UNPLACED = 10;

// One build of the atoms without coordinates: the internal coordinates of
// the templates and patches pass after pass, then the atom that the bonds
// and angles of the topology place best, then the internal coordinates
// again from there, until nothing more can be placed.  Bonds of built atoms
// left far from their length are mended between the rounds.
class UnknownBuild
{
public:
    UnknownBuild(CmdPSF& psf, CdaZuro* ff, bool fit, const std::vector<int>& unknown, bool (*stop)())
        : m_psf(psf),
          m_ed(psf),
          m_ff(ff),
          m_fit(fit),
          m_n(psf.GetAtomCount()),
          m_list(unknown),
          m_pending(new bool[(size_t)m_n]),
          m_built((size_t)m_n, 0),
          m_fitted((size_t)m_n, 0),
          m_bonds(psf),
          m_ring((size_t)m_n, -1),
          m_stop(stop)
    {
        SetZero(m_pending.get(), m_n);
        for (int a : unknown) {
            m_pending[(size_t)a] = true;
            m_built[(size_t)a] = 1;
        }
    }

    void Run()
    {
        for (;;) {
            icPasses(m_list);
            if (Stopped()) return;
            if (mendBonds()) continue;
            if (!m_fit) break;
            // a ring is closed as soon as its last atom is fitted, before
            // the atoms around it are placed
            int fitted = 0;
            for (int a = fitOne(); a >= 0; a = fitOne()) {
                ++fitted;
                icPasses(around(a));
                if (Stopped()) return;
                if (mendBonds()) break;
            }
            if (fitted == 0) break;
        }
    }

    // a stop was asked between two passes (asked once a pass, until it is)
    bool Stopped()
    {
        if (!m_stopped && m_stop) m_stopped = m_stop();
        return m_stopped;
    }
    const std::vector<int>& Unplaced() const { return m_list; }
    const std::vector<char>& Built() const { return m_built; }
    // the atoms placed by fitting to their bond partners, not by internal
    // coordinates
    int FittedCount() const
    {
        int n = 0;
        for (int a = 0; a < m_n; ++a) n += m_built[(size_t)a] && m_fitted[(size_t)a] && placed(a) ? 1 : 0;
        return n;
    }

private:
    CmdPSF& m_psf;
    CmdPSF_Editor m_ed;
    CdaZuro* m_ff;
    bool m_fit;
    int m_n;
    std::vector<int> m_list;             // atoms still without coordinates
    std::unique_ptr<bool[]> m_pending;   // per atom: in m_list
    std::vector<char> m_built;           // per atom: this build places it
    std::vector<char> m_fitted;          // per atom: placed last by fitting, not by internal coordinates
    CmdBondGraph m_bonds;                // the system's bonds, per atom
    std::set<size_t> m_mended;           // bonds mended once
    std::set<size_t> m_strained;         // angles eased once
    std::vector<signed char> m_ring;     // per atom: on a ring (1), not (0), not asked (-1)
    bool (*m_stop)();                    // asked between passes; null: never
    bool m_stopped = false;

    bool placed(int a) const { return m_psf.m_atoms[(size_t)a].IsCrdInitiated(); }

    // Internal-coordinate passes over the pending atoms of `work` while they
    // place atoms; each atom placed is kept, or refitted from its angles
    // when they are far off, and leaves the list.
    void icPasses(std::vector<int> work)
    {
        while (!work.empty() && !Stopped()) {
            const int count = m_ed.BuildUnknownCoords_(m_ff, work, m_pending.get(), m_stop, &m_stopped);
            std::vector<int> rest;
            for (int a : work) {
                if (m_pending[(size_t)a]) {
                    rest.push_back(a);
                } else {
                    m_fitted[(size_t)a] = 0;
                    m_ed.FitAtomParaAid(a, m_ff, true);
                }
            }
            work.swap(rest);
            if (count == 0) break;
        }
        // a pass places whole residues, listed in work or not
        std::vector<int> rest;
        for (int a : m_list)
            if (m_pending[(size_t)a]) rest.push_back(a);
        m_list.swap(rest);
    }

    // The listed atoms whose internal coordinates atom a may have opened:
    // those of its residue, of the residues next to it in its chain and of
    // the residues it is bonded to.
    std::vector<int> around(int a) const
    {
        std::vector<const CmdPSF_Atom*> near{&m_psf.m_atoms[(size_t)a]};
        for (int p : m_bonds.NeighboursOf(a)) near.push_back(&m_psf.m_atoms[(size_t)p]);
        std::vector<int> work;
        for (int k : m_list) {
            const CmdPSF_Atom& x = m_psf.m_atoms[(size_t)k];
            for (const CmdPSF_Atom* r : near)
                if (x.m_segname == r->m_segname && std::abs(x.m_resid - r->m_resid) <= 1) {
                    work.push_back(k);
                    break;
                }
        }
        return work;
    }

    int placedPartners(int a) const
    {
        int n = 0;
        for (int p : m_bonds.NeighboursOf(a)) n += placed(p) ? 1 : 0;
        return n;
    }

    // Fits one listed atom from its placed bond partners and the angles it
    // ends: an atom that closes a ring (two placed partners) first, then a
    // heavy atom of a ring, then any heavy atom, then any, each in list
    // order, so that the hydrogens come after the atoms around them, and
    // a ring is laid out before its substituents: the internal coordinates
    // then put these on the hands they give (a sugar built from the atom
    // of another residue it is linked to, without its link's entries).
    // The atom leaves the list; -1 when none can be fitted.
    int fitOne()
    {
        for (int pass = 0; pass < 4; ++pass)
            for (size_t k = 0; k < m_list.size(); ++k) {
                const int a = m_list[k];
                const int np = placedPartners(a);
                const bool h = m_psf.m_atoms[(size_t)a].IsHydrogen();
                if (np == 0 || (pass == 0 && np < 2) || (pass == 1 && (h || !inRing(a))) || (pass == 2 && h))
                    continue;
                if (!m_ed.FitAtomParaAid(a, m_ff, false)) continue;
                m_list.erase(m_list.begin() + (long)k);
                m_pending[(size_t)a] = false;
                m_fitted[(size_t)a] = 1;
                return a;
            }
        return -1;
    }

    // atom a lies on a ring of at most eight atoms (known once asked)
    bool inRing(int a)
    {
        signed char& known = m_ring[(size_t)a];
        if (known < 0) {
            known = 0;
            for (int p : m_bonds.NeighboursOf(a))
                if (!ringThrough(a, p).empty()) {
                    known = 1;
                    break;
                }
        }
        return known > 0;
    }

    double b0Of(const CmdPSF_Bond& b) const
    {
        return validBondEntry(m_ff, b.m_itype) ? m_ff->m_bonds[(size_t)b.m_itype].m_b0 : -1.0;
    }

    // a built atom that hangs on atom a alone (a hydrogen): placed again
    // whenever a moves
    bool hangsOn(int h, int a) const
    {
        return m_built[(size_t)h] && m_bonds.NeighboursOf(h).size() == 1 && m_bonds.NeighboursOf(h)[0] == a;
    }

    // How far the bonds of atom a, at position x, lie from their lengths
    // (Angstrom, summed; the worst in *worst), its hanging atoms left out.
    double bondMiss(int a, const CmdXYZCoord& x, double* worst) const
    {
        double sum = 0.0;
        *worst = 0.0;
        for (const CmdPSF_Bond& b : m_psf.m_bonds) {
            if (b.m_i != a && b.m_j != a) continue;
            const int p = b.m_i == a ? b.m_j : b.m_i;
            const double b0 = b0Of(b);
            if (p == a || b0 < 0.0 || !placed(p) || hangsOn(p, a)) continue;
            const double miss = std::fabs(x.DistanceWithPoint(m_psf.m_atoms[(size_t)p].m_crd) - b0);
            sum += miss;
            *worst = std::max(*worst, miss);
        }
        return sum;
    }

    // The built atoms in `atoms` lose their places and are listed again.
    void unplace(const std::vector<int>& atoms)
    {
        for (int h : atoms) {
            if (!m_built[(size_t)h] || !placed(h)) continue;
            m_psf.m_atoms[(size_t)h].ResetCoordinates();
            m_pending[(size_t)h] = true;
            m_list.push_back(h);
        }
        std::sort(m_list.begin(), m_list.end());
    }

    // Places a built atom of the bond i-j again from another entry of the
    // internal coordinates, where one keeps all its bonds to within
    // BAD_BOND of their lengths (the CD of a proline from its ring rather
    // than from the residue before, when phi does not close the ring).
    bool replaceFromIC(int i, int j)
    {
        int best = -1;
        CmdXYZCoord bestx;
        double bestMiss = 0.0;
        for (int a : {i, j}) {
            if (!m_built[(size_t)a]) continue;
            double worst = 0.0;
            const double now = bondMiss(a, m_psf.m_atoms[(size_t)a].m_crd, &worst);
            std::vector<CmdXYZCoord> xs;
            const ResidueContext ctx(&m_psf, m_ff, a);
            ctx.positions(&m_psf, m_ff, a, &xs);
            for (const CmdXYZCoord& x : xs) {
                const double miss = bondMiss(a, x, &worst);
                if (worst > BAD_BOND || miss >= now - 1e-6) continue;
                if (best < 0 || now - miss > bestMiss) {
                    best = a;
                    bestx = x;
                    bestMiss = now - miss;
                }
            }
        }
        if (best < 0) return false;
        m_psf.m_atoms[(size_t)best].m_crd = bestx;
        std::vector<int> hanging;
        for (int h : m_bonds.NeighboursOf(best))
            if (hangsOn(h, best)) hanging.push_back(h);
        unplace(hanging);
        return true;
    }

    // The atoms of the smallest ring that holds the bond i-j (at most
    // eight), from i round to j; empty when the bond is on no such ring.
    std::vector<int> ringThrough(int i, int j) const
    {
        const int MAXRING = 8;
        // the atoms reached, with the atom each was reached from and its
        // depth: a few dozen, whatever the size of the system
        std::unordered_map<int, std::pair<int, int>> from;
        std::vector<int> queue{i};
        from[i] = {-1, 0};
        for (size_t q = 0; q < queue.size(); ++q) {
            const int a = queue[q];
            const int depth = from[a].second;
            if (depth >= MAXRING - 1) continue;
            for (int p : m_bonds.NeighboursOf(a)) {
                if ((a == i && p == j) || from.count(p)) continue;
                from[p] = {a, depth + 1};
                if (p == j) {
                    std::vector<int> ring;
                    for (int k = j; k >= 0; k = from[k].first) ring.push_back(k);
                    return ring;
                }
                queue.push_back(p);
            }
        }
        return {};
    }

    // Closes the ring through the bond i-j: its built heavy atoms, and the
    // placed built atoms beyond them (hydrogens, branches), move to where
    // the bonds and angles of the force field hold and no other atom is
    // touched; the others stay.
    bool closeRing(int i, int j)
    {
        const std::vector<int> ring = ringThrough(i, j);
        std::vector<char> seen((size_t)m_n, 0);
        for (int a : ring) seen[(size_t)a] = 1;
        std::vector<int> movable;
        for (int a : ring)
            if (m_built[(size_t)a] && m_psf.m_atoms[(size_t)a].IsHeavyAtom()) movable.push_back(a);
        if (movable.empty()) return false;
        for (size_t q = 0; q < movable.size(); ++q)
            for (int p : m_bonds.NeighboursOf(movable[q]))
                if (!seen[(size_t)p] && m_built[(size_t)p] && placed(p)) {
                    seen[(size_t)p] = 1;
                    movable.push_back(p);
                }
        m_ed.RelaxAtoms(movable, m_ff);
        return true;
    }

    // Mends the first bond of built atoms that lies far from its length
    // and was not mended before; true when atoms moved (and those hanging
    // on them wait to be placed again).
    bool mendBonds()
    {
        for (size_t k = 0; k < m_psf.m_bonds.size(); ++k) {
            const CmdPSF_Bond& b = m_psf.m_bonds[k];
            const int i = b.m_i, j = b.m_j;
            if (i < 0 || j < 0 || i >= m_n || j >= m_n || (!m_built[(size_t)i] && !m_built[(size_t)j])) continue;
            const double b0 = b0Of(b);
            if (b0 < 0.0 || !placed(i) || !placed(j) || m_mended.count(k)) continue;
            const double r = m_psf.m_atoms[(size_t)i].m_crd.DistanceWithPoint(m_psf.m_atoms[(size_t)j].m_crd);
            if (std::fabs(r - b0) <= BAD_BOND) continue;
            m_mended.insert(k);
            if (replaceFromIC(i, j) || (m_fit && closeRing(i, j))) return true;
        }
        // a ring closed against atoms that stay (the ring of a proline
        // whose phi is not its own) strains the angles where it meets them
        if (!m_fit) return false;
        for (size_t k = 0; k < m_psf.m_angls.size(); ++k) {
            const CmdPSF_Angl& t = m_psf.m_angls[k];
            const int i = t.m_i, j = t.m_j, l = t.m_k;
            if (i < 0 || j < 0 || l < 0 || i >= m_n || j >= m_n || l >= m_n) continue;
            if (!m_built[(size_t)i] && !m_built[(size_t)j] && !m_built[(size_t)l]) continue;
            if (!validAnglEntry(m_ff, t.m_itype) || !placed(i) || !placed(j) || !placed(l) || m_strained.count(k))
                continue;
            const CmdXYZCoord& pj = m_psf.m_atoms[(size_t)j].m_crd;
            const double theta = m_psf.m_atoms[(size_t)i].m_crd.AngleWithPoints(m_psf.m_atoms[(size_t)l].m_crd, pj);
            if (std::fabs(theta * mdconst::kDegPerRad - m_ff->m_angls[(size_t)t.m_itype].m_theta0) <= TEMPLATE_ANGLE_TOL) continue;
            m_strained.insert(k);
            if (closeRing(i, j) || closeRing(j, l)) return true;
        }
        return false;
    }
};

// A bond between residues, an atom of which this build placed, that no
// template makes and no patch of the record covers (a glycosidic link of a
// system read from a PSF file, which keeps no record of its patches): its
// atoms went where the residues' own internal coordinates and the bonds put
// them, not where the linkage patch's would.  One line per such bond.
void reportUnrecordedLinks(const CmdPSF& psf, CdaZuro* ff, const std::vector<char>& built)
{
    const int n = psf.GetAtomCount();
    for (const CmdPSF_Bond& b : psf.m_bonds) {
        const int i = b.m_i, j = b.m_j;
        auto placedHere = [&](int a) { return built[(size_t)a] && psf.m_atoms[(size_t)a].IsCrdInitiated(); };
        if (i < 0 || j < 0 || i >= n || j >= n || (!placedHere(i) && !placedHere(j)) || psf.isInSameResidue(i, j))
            continue;
        if (psflinks::ChainLink(ff, psf.m_atoms[(size_t)i], psf.m_atoms[(size_t)j])) continue;
        // a residue without a template has no patch that could have made
        // the link: its atoms were fitted to their bonds, as the total says
        if (!ff->GetResidue(psf.m_atoms[(size_t)i].m_resname) || !ff->GetResidue(psf.m_atoms[(size_t)j].m_resname))
            continue;
        const CmdPSF_Residue ri = psf.GetResidue(i), rj = psf.GetResidue(j);
        bool covered = false;
        for (const tpatch_record_& r : psf.m_patches)
            covered = covered || (r.two && ((psflinks::RecordNames(r, 0, ri) && psflinks::RecordNames(r, 1, rj)) ||
                                            (psflinks::RecordNames(r, 0, rj) && psflinks::RecordNames(r, 1, ri))));
        if (covered) continue;
        const CmdPSF_Atom &a = psf.m_atoms[(size_t)i], &c = psf.m_atoms[(size_t)j];
        CsysUtility::logpfs("* the link %s %s %s %s -- %s %s %s %s was built without the internal coordinates of "
                            "the patch that made it: the system holds no record of that patch (a PSF file keeps "
                            "none; an MSF file does), so its atoms went where the residues' own internal "
                            "coordinates and the bonds put them; check the centres at the link\n",
                            a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(), a.m_name.c_str(),
                            c.m_segname.c_str(), c.GetResidText().c_str(), c.m_resname.c_str(), c.m_name.c_str());
    }
}

// The internal coordinates of the templates of residues this build placed
// atoms in whose bond lengths lie far from the force field's: those atoms
// went at the force field's lengths (IcBondLength).  One line per
// template.
void reportIcLengths(const CmdPSF& psf, CdaZuro* ff, const std::vector<char>& built)
{
    std::set<std::string> seen;
    for (size_t a = 0; a < built.size(); ++a) {
        if (!built[a] || !psf.m_atoms[a].IsCrdInitiated()) continue;
        CmdFFTopRes* t = ff->GetResidue(psf.m_atoms[a].m_resname);
        if (!t || !seen.insert(psflinks::Upper(t->m_name)).second) continue;
        CmdString off;
        std::set<std::string> pairs;
        auto check = [&](const CmdPSF_TypeName& x, const CmdPSF_TypeName& y, double v) {
            const int i = t->GetAtom(x), j = t->GetAtom(y);
            if (i < 0 || j < 0 || !CmdFFTopIC::IsValidBond(v)) return;
            CmdPSF_Atom p, q;
            p.m_typename = t->m_atoms[(size_t)i].m_type;
            q.m_typename = t->m_atoms[(size_t)j].m_type;
            double b0 = -1.0;
            if (IcBondLength(v, &p, &q, ff, &b0) == v || b0 < 0.0) return;
            const std::string key = psflinks::Upper(x) + "-" + psflinks::Upper(y);
            if (!pairs.insert(std::min(psflinks::Upper(x), psflinks::Upper(y)) + "-" +
                              std::max(psflinks::Upper(x), psflinks::Upper(y)))
                     .second)
                return;
            off += CmdString().format(" %s %.3f (%.3f)", key.c_str(), v, b0);
        };
        for (const CmdFFTopIC& e : t->m_ics) {
            const CmdPSF_TypeName k = e.m_nameK.GetNameRemoveFirstStar();
            check(e.m_nameI, e.IsImproper() ? k : e.m_nameJ, e.m_bond1);
            check(k, e.m_nameL, e.m_bond2);
        }
        if (off.isNotEmpty())
            CsysUtility::logpfs("* the internal coordinates of %s give bonds far from their lengths in the force "
                                "field, at which their atoms were built instead (A; the force field's in "
                                "brackets):%s\n",
                                t->m_name.c_str(), off.c_str());
    }
}

// Labels of the atoms by type for CmdBondGraph::HasAlikeBranches: the
// atoms of the residue (in[a]) by their type names, every other atom a
// label of its own that ends a branch.
std::vector<int> branchLabels(const CmdPSF& psf, const std::vector<char>& in)
{
    std::map<std::string, int> types;
    std::vector<int> label((size_t)psf.GetAtomCount());
    for (size_t a = 0; a < label.size(); ++a)
        label[a] = in[a] ? types.emplace(psflinks::Upper(psf.m_atoms[a].m_typename), (int)types.size()).first->second
                         : -1 - (int)a;
    return label;
}

}  // namespace

// ================================================ building from templates

int CmdPSF_Editor::BuildUnknownCoords(CdaZuro* ff, bool finish, bool (*stop)(), bool* stopped)
{
    std::vector<int> list;
    const int count = m_psf.GetUnassignedCoordsCount(&list);
    if (count == 0) {
        CsysUtility::logpf(" there are no uninitiated coordinates in the system\n");
        return 0;
    }
    // The refitting reads b0 and theta0 through the terms' parameter
    // indices; a failed assignment leaves some at -1, and those terms are
    // simply not used.
    if (ff) m_psf.BuildPara(ff, false);

    UnknownBuild build(m_psf, ff, finish, list, stop);
    build.Run();
    const std::vector<int>& left = build.Unplaced();
    if (stopped) *stopped = build.Stopped();
    if (build.Stopped()) {
        // what is placed stays; a build asked again goes on from there
        CsysUtility::errorp(
            "<< build unknowncrd stopped on a signal: %d of %d atoms placed, %d left without "
            "coordinates\n",
            count - (int)left.size(), count, (int)left.size());
        return (int)left.size();
    }
    // the atoms the internal coordinates placed, and those fitted to their
    // bond partners (no IC line reaches them: residues without templates,
    // topologies without IC lines)
    const int done = count - (int)left.size(), fitted = build.FittedCount();
    if (fitted == 0)
        CsysUtility::logpf(" total %d atoms of %d unknown coordinates built according to the internal coordinates "
                           "statement of topology\n",
                           done, count);
    else if (fitted == done)
        CsysUtility::logpf(" total %d atoms of %d unknown coordinates built from their placed bond partners at the "
                           "force field's bond lengths and angles (no internal coordinates of the topology place "
                           "them)\n",
                           done, count);
    else
        CsysUtility::logpf(" total %d atoms of %d unknown coordinates built: %d according to the internal coordinates "
                           "statement of topology, %d from their placed bond partners at the force field's bond "
                           "lengths and angles\n",
                           done, count, done - fitted, fitted);
    std::vector<int> built;
    for (int a : list)
        if (m_psf.m_atoms[(size_t)a].IsCrdInitiated()) built.push_back(a);
    int branched = 0;
    const int turned = turnBuiltBranches_(built, &branched);
    if (turned > 0)
        CsysUtility::logpf(" built side chains turned to staggered torsions with fewer contacts in %d of %d "
                           "residues\n",
                           turned, branched);
    if (ff) reportIcLengths(m_psf, ff, build.Built());
    if (ff) ReportBuiltBonds(build.Built(), ff);
    if (ff) reportUnrecordedLinks(m_psf, ff, build.Built());
    if (!left.empty()) {
        CmdString names;
        for (size_t k = 0; k < left.size() && k < (size_t)NAMED_UNPLACED; ++k) {
            const CmdPSF_Atom& a = m_psf.m_atoms[(size_t)left[k]];
            names += CmdString().format("%s%s %s %s %s", k ? ", " : "", a.m_segname.c_str(),
                                        a.GetResidText().c_str(), a.m_resname.c_str(), a.m_name.c_str());
        }
        CsysUtility::logpfs("* %d atoms stay without coordinates: %s%s\n", (int)left.size(), names.c_str(),
                            left.size() > (size_t)NAMED_UNPLACED ? ", ..." : "");
    }
    return (int)left.size();
}

int CmdPSF_Editor::UnplaceInvertedCentres(const CmdPSF_Residue& r, CdaZuro* ff, const CmdString& where,
                                          const CmdString& by)
{
    const CmdString source = by.isNotEmpty() ? by : CmdString(r.m_resname.c_str());
    if (r.isEmpty() || !ff) return 0;
    const ResidueContext ctx(&m_psf, ff, r.m_atoms[0u]);
    if (!ctx.tcur) return 0;
    // the improper entries at their sites: the patches', then the
    // template's at the centres no patch entry names (the C1 of a sugar
    // under its link's patch takes its hand from the patch) and over atoms
    // no patch entry replaces
    std::vector<std::pair<const CmdFFTopIC*, tic_atoms_>> entries;
    std::set<int> patched;  // centres
    for (const PatchUse& u : ctx.patches)
        for (const CmdFFTopIC& e : u.x->m_ics) {
            if (!e.IsImproper()) continue;
            const tic_atoms_ q = ResolveIC(&m_psf, u.site(), e);
            entries.push_back({&e, q});
            if (q[2] >= 0) patched.insert(q[2]);
        }
    tic_site_ own;
    own.cur = &ctx.cur;
    own.prev = ctx.pprev;
    own.next = ctx.pnext;
    for (const CmdFFTopIC& e : ctx.tcur->m_ics) {
        if (!e.IsImproper()) continue;
        const tic_atoms_ q = ResolveIC(&m_psf, own, e);
        if (std::find(ctx.replaced.begin(), ctx.replaced.end(), SortedIC(q)) == ctx.replaced.end() &&
            !patched.count(q[2]))
            entries.push_back({&e, q});
    }
    const int n = m_psf.GetAtomCount();
    std::vector<char> in((size_t)n, 0);
    for (int k = 0; k < r.GetAtomCount(); ++k) in[(size_t)r.m_atoms[(unsigned)k]] = 1;
    const CmdBondGraph bonds(m_psf);
    const CmdPSF_Atom* at = m_psf.GetAtoms();
    auto placed = [&](int a) { return a >= 0 && at[a].IsCrdInitiated(); };
    auto hydrogens = [&](int k) {
        int h = 0;
        for (int p : bonds.NeighboursOf(k)) h += at[p].IsHydrogen();
        return h;
    };
    // a dihedral that takes a side: away from 0 and 180 degrees by this much
    const double HANDED = 30.0;
    auto handed = [&](double d) { return std::fabs(d) > HANDED && std::fabs(d) < 180.0 - HANDED; };
    auto wanted = [](const CmdFFTopIC* e) {
        double want = std::fmod(e->m_dihe, 360.0);
        if (want > 180.0) want -= 360.0;
        if (want < -180.0) want += 360.0;
        return want;
    };
    // The atoms by type, but each centre an entry gives a hand unlike any
    // other: two branches alike atom for atom that hold such centres (the
    // two ways round the ring of an inositol from one of its carbons, the
    // two halves of a ribitol from its C3) may differ in their hands, and
    // the centre between them keeps a side of its own.
    std::vector<int> kinds = branchLabels(m_psf, in);
    const int unlike = 1 << 24;
    for (const auto& entry : entries) {
        const int centre = entry.second[2];
        if (centre >= 0 && in[(size_t)centre] && hydrogens(centre) <= 1 && handed(wanted(entry.first)))
            kinds[(size_t)centre] = unlike + centre;
    }
    // The centres on the other hand than an entry gives.  An entry names
    // the centre (starred) and three of its partners in either order: the
    // substituent last (C3 C5 *C4 O4) or first (O4 C3 *C4 C5); its sign
    // tells the centre's hand whichever atom it places.
    std::vector<int> wrong;
    for (const auto& entry : entries) {
        const tic_atoms_& q = entry.second;
        const int centre = q[2];
        if (!placed(q[0]) || !placed(q[1]) || !placed(centre) || !placed(q[3]) || !in[(size_t)centre]) continue;
        // two hydrogens on a centre make none (the HB1 and HB2 of a methylene)
        if (hydrogens(centre) > 1) continue;
        // nor two alike substituents of any kind: swapped, they give the
        // same molecule (the O1P and O2P of a phosphate)
        if (bonds.HasAlikeBranches(centre, kinds)) continue;
        const double want = wanted(entry.first);
        const double got = CmdXYZCoord().Dihedral(at[q[0]].m_crd, at[q[1]].m_crd, at[centre].m_crd, at[q[3]].m_crd);
        if (!handed(want) || !handed(got) || (want > 0.0) == (got > 0.0)) continue;
        if (std::find(wrong.begin(), wrong.end(), centre) == wrong.end()) wrong.push_back(centre);
    }
    // A bond from the residue to another that a patch of the record made
    // (its internal coordinates build the other side again).
    const CmdPSF_Residue* self = &r;
    auto recorded = [&](int other) {
        const CmdPSF_Residue ro = m_psf.GetResidue(other);
        for (const tpatch_record_& rec : m_psf.m_patches)
            if (rec.two && ((psflinks::RecordNames(rec, 0, *self) && psflinks::RecordNames(rec, 1, ro)) ||
                            (psflinks::RecordNames(rec, 0, ro) && psflinks::RecordNames(rec, 1, *self))))
                return true;
        return false;
    };
    int placedIn = 0;
    for (int k = 0; k < r.GetAtomCount(); ++k) placedIn += placed(r.m_atoms[(unsigned)k]) ? 1 : 0;
    CmdString gone, stuck, swung;
    int count = 0, beyond = 0, carried = 0;
    for (const int centre : wrong) {
        // Each partner of the centre with what hangs on it, away from the
        // centre.  A branch that comes back to the centre (a ring) or runs
        // on along the chain (a link the templates make) holds its place; a
        // substituent may go, and one that runs on through a patch's link
        // (the O4 of a sugar and the residue joined to it) goes whole,
        // built again from the link's patch.  The two smallest such
        // branches swap sides (the O2 and H2 of an open chain's C2, not the
        // chain's two ends); with fewer than two the centre keeps its hand.
        struct Sub {
            std::vector<int> atoms;
            bool unrecorded = false;  // runs on through a link no patch of the record made
        };
        std::vector<Sub> subs;
        for (int atom : bonds.NeighboursOf(centre)) {
            Sub b;
            b.atoms.push_back(atom);
            std::vector<char> seen((size_t)n, 0);
            seen[(size_t)atom] = seen[(size_t)centre] = 1;
            bool free = in[(size_t)atom];
            for (size_t k = 0; k < b.atoms.size() && free; ++k)
                for (int p : bonds.NeighboursOf(b.atoms[k])) {
                    if (p == centre && b.atoms[k] != atom) free = false;
                    if (seen[(size_t)p]) continue;
                    seen[(size_t)p] = 1;
                    if (psflinks::ChainLink(ff, at[b.atoms[k]], at[p])) free = false;
                    if (in[(size_t)b.atoms[k]] && !in[(size_t)p] && !recorded(p)) b.unrecorded = true;
                    b.atoms.push_back(p);
                }
            if (free) subs.push_back(b);
        }
        if (subs.size() > 2) {
            std::stable_sort(subs.begin(), subs.end(),
                             [](const Sub& a, const Sub& b) { return a.atoms.size() < b.atoms.size(); });
            subs.resize(2);
        }
        // heavy atoms before hydrogens, as the names are listed
        if (subs.size() == 2 && at[subs[0].atoms[0]].IsHydrogen() && !at[subs[1].atoms[0]].IsHydrogen())
            std::swap(subs[0], subs[1]);
        int leaving = 0;
        for (const Sub& b : subs)
            for (int a : b.atoms) leaving += in[(size_t)a] && placed(a) ? 1 : 0;
        // never a residue without three placed atoms to build from
        if (subs.size() < 2 || placedIn - leaving < 3) {
            stuck += CmdString().format(" %s", at[centre].m_name.c_str());
            continue;
        }
        if (subs[0].unrecorded || subs[1].unrecorded) {
            // A link no record holds (a system read from a PSF file) has
            // no internal coordinates to build the residues beyond it
            // again: the two branches swap sides whole, turned half round
            // the line that halves the angle between their bonds, and every
            // residue beyond keeps its own centres.
            const CmdXYZCoord c = at[centre].m_crd;
            const CmdXYZCoord u0 = at[subs[0].atoms[0]].m_crd - c, u1 = at[subs[1].atoms[0]].m_crd - c;
            const double l0 = u0.Length(), l1 = u1.Length();
            if (l0 <= 0.0 || l1 <= 0.0) {
                stuck += CmdString().format(" %s", at[centre].m_name.c_str());
                continue;
            }
            CmdXYZCoord axis = u0 / l0 + u1 / l1;
            const double la = axis.Length();
            if (la < 1e-6) {
                stuck += CmdString().format(" %s", at[centre].m_name.c_str());
                continue;
            }
            axis *= 1.0 / la;
            for (const Sub& b : subs)
                for (int a : b.atoms) {
                    if (!placed(a)) continue;
                    const CmdXYZCoord v = at[a].m_crd - c;
                    // a half turn about the axis: v -> 2 (axis . v) axis - v
                    CmdXYZCoord w = axis;
                    w *= 2.0 * axis.Dot(v);
                    m_psf.m_atoms[(size_t)a].m_crd = c + w - v;
                    if (in[(size_t)a])
                        swung += CmdString().format(" %s", at[a].m_name.c_str());
                    else
                        carried++;
                }
            continue;
        }
        for (const Sub& b : subs)
            for (int a : b.atoms) {
                if (!placed(a)) continue;
                m_psf.m_atoms[(size_t)a].ResetCoordinates();
                if (in[(size_t)a]) {
                    gone += CmdString().format(" %s", at[a].m_name.c_str());
                    placedIn--;
                } else {
                    beyond++;
                }
                count++;
            }
    }
    if (swung.isNotEmpty())
        CsysUtility::logpf("* %s: atoms on the other side of their centre than the internal coordinates of %s put "
                           "them are turned over with the residues linked beyond them, which keep their own "
                           "centres (no patch of the system's record builds that link again):%s, and %d atoms "
                           "beyond\n",
                           where.c_str(), source.c_str(), swung.c_str(), carried);
    if (gone.isNotEmpty())
        CsysUtility::logpf("* %s: atoms on the other side of their centre than the internal coordinates of %s put "
                           "them lose their places:%s%s (build unknowncrd builds them)\n",
                           where.c_str(), source.c_str(), gone.c_str(),
                           beyond ? CmdString().format(", and %d atoms of the residues linked beyond them", beyond).c_str()
                                  : "");
    if (stuck.isNotEmpty())
        CsysUtility::logpf("* %s: centres with the other hand than the internal coordinates of %s give, whose atoms "
                           "keep their places (they hold a ring or a link):%s\n",
                           where.c_str(), source.c_str(), stuck.c_str());
    return count;
}

int CmdPSF_Editor::BuildUnknownCoords_(CdaZuro* ff, std::vector<int>& list, bool* pending, bool (*stop)(),
                                       bool* stopped)
{
    const int n = m_psf.GetAtomCount();
    int placed = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        // a pass over many residues takes seconds: a stop is heard within it
        // (at the same atoms on every process)
        if (stop && k > 0 && k % STOP_STRIDE == 0 && stop()) {
            if (stopped) *stopped = true;
            break;
        }
        const int a = list[k];
        // atoms of a residue placed earlier in this pass are no longer pending
        if (a < 0 || a >= n || !pending[a]) continue;
        const ResidueContext ctx(&m_psf, ff, a);
        for (int p : ctx.placeUnknown(&m_psf, ff)) {
            // only pending atoms count, so that every pass that counts
            // something shrinks the pending set
            if (p >= 0 && p < n && pending[p]) {
                pending[p] = false;
                ++placed;
            }
        }
    }
    return placed;
}

void CmdPSF_Editor::BuildCoords(CdaZuro* ff, const CmdPSF_AtomGroup* group)
{
    if (!group || group->size() == 0) return;
    const int n = m_psf.GetAtomCount();
    std::vector<int> list(group->GetDataBuffer(), group->GetDataBuffer() + group->size());
    // an index outside the system is never pending, so it stays unbuilt
    std::unique_ptr<bool[]> pending(new bool[(size_t)n]);
    SetZero(pending.get(), n);
    for (int a : list)
        if (a >= 0 && a < n) pending[(size_t)a] = true;

    int placed = 0;
    do {
        placed = BuildCoords_(ff, list, pending.get());
        std::vector<int> rest;
        for (int a : list)
            if (a < 0 || a >= n || pending[(size_t)a]) rest.push_back(a);
        list.swap(rest);
    } while (placed > 0 && !list.empty());

    CsysUtility::logpf(" total %d atoms of %d request coordinates rebuilt according to the internal coordinates "
                       "statement of topology\n",
                       group->size() - (int)list.size(), group->size());
}

int CmdPSF_Editor::BuildCoords_(CdaZuro* ff, std::vector<int>& list, bool* pending)
{
    const int n = m_psf.GetAtomCount();
    int placed = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        const int a = list[k];
        if (a < 0 || a >= n || !pending[a]) continue;
        const ResidueContext ctx(&m_psf, ff, a);
        // placed again whether or not it has a position
        if (ctx.place(&m_psf, ff, a)) {
            pending[a] = false;
            ++placed;
        }
    }
    return placed;
}

// ================================================ fitting from the topology

bool CmdPSF_Editor::FitAtomParaAid(int a, const CdaZuro* ff, bool check)
{
    const int n = m_psf.GetAtomCount();
    if (a < 0 || a >= n || !ff) return false;
    auto placedAtom = [&](int k) { return k >= 0 && k < n && m_psf.m_atoms[(size_t)k].IsCrdInitiated(); };

    if (check) {
        bool off = false;
        for (const CmdPSF_Angl& t : m_psf.m_angls) {
            if (!validAnglEntry(ff, t.m_itype)) continue;
            if ((t.m_i == a) == (t.m_k == a)) continue;  // not an end (or both ends)
            const int e = t.m_i == a ? t.m_k : t.m_i;
            if (!placedAtom(e) || !placedAtom(t.m_j)) continue;
            const double theta = m_psf.m_atoms[(size_t)a].m_crd.AngleWithPoints(m_psf.m_atoms[(size_t)e].m_crd,
                                                                                m_psf.m_atoms[(size_t)t.m_j].m_crd) *
                                 mdconst::kDegPerRad;
            // a measured angle that is not a number counts as off
            if (!(std::fabs(theta - ff->m_angls[(size_t)t.m_itype].m_theta0) <= TEMPLATE_ANGLE_TOL)) {
                off = true;
                break;
            }
        }
        if (!off) return true;
    }

    // Placed bond partners and angles that a ends with both other atoms
    // placed; terms without parameters give no reference and are not used.
    std::vector<const CmdPSF_Bond*> B;
    for (const CmdPSF_Bond& t : m_psf.m_bonds) {
        if (!validBondEntry(ff, t.m_itype)) continue;
        if ((t.m_i == a) == (t.m_j == a)) continue;
        if (placedAtom(t.m_i == a ? t.m_j : t.m_i)) B.push_back(&t);
    }
    if (B.empty()) return false;
    std::vector<const CmdPSF_Angl*> A;
    for (const CmdPSF_Angl& t : m_psf.m_angls) {
        if (!validAnglEntry(ff, t.m_itype)) continue;
        if ((t.m_i == a) == (t.m_k == a)) continue;
        const int e = t.m_i == a ? t.m_k : t.m_i;
        if (placedAtom(e) && placedAtom(t.m_j)) A.push_back(&t);
    }

    const CmdPSF_Bond* bond = B[0];
    const int partner = bond->m_i == a ? bond->m_j : bond->m_i;
    const double b0 = ff->m_bonds[(size_t)bond->m_itype].m_b0;
    auto endOf = [a](const CmdPSF_Angl* t) { return t->m_i == a ? t->m_k : t->m_i; };
    auto theta0 = [ff](const CmdPSF_Angl* t) { return ff->m_angls[(size_t)t->m_itype].m_theta0 * mdconst::kRadPerDeg; };

    if (!check && B.size() >= 2) return fitBetween_(a, B, A, ff);
    if (!check && A.empty() && B.size() == 1) return FitAtom(partner, a, b0);
    if (!check && A.size() == 1) {
        const int v = A[0]->m_j;
        if (partner != v) return false;
        return FitAtom(endOf(A[0]), v, a, b0, theta0(A[0]));
    }
    if (B.size() != 1) return false;
    const int v = A.empty() ? -1 : A[0]->m_j;
    if (A.size() == 2) {
        if (partner != v || A[1]->m_j != v) return false;
        return FitAtom(endOf(A[0]), v, a, b0, theta0(A[0]), endOf(A[1]), theta0(A[1]));
    }
    if (A.size() == 3) {
        if (partner != v || A[1]->m_j != v || A[2]->m_j != v) return false;
        return FitAtom(endOf(A[0]), v, a, b0, theta0(A[0]), endOf(A[1]), theta0(A[1]), endOf(A[2]), theta0(A[2]));
    }
    return false;
}

// An atom between two placed bond partners p and q (the atom that closes a
// ring) lies on the circle of points at b0 from both; of the circle, whole
// degrees apart, the point where the angles it ends (and its further bonds)
// come nearest their reference values.  Partners too far apart for both
// bonds leave it between them, near the line, for the ring to be closed.
bool CmdPSF_Editor::fitBetween_(int a, const std::vector<const CmdPSF_Bond*>& B,
                                const std::vector<const CmdPSF_Angl*>& A, const CdaZuro* ff)
{
    auto partnerOf = [a](const CmdPSF_Bond* t) { return t->m_i == a ? t->m_j : t->m_i; };
    const CmdXYZCoord p = m_psf.m_atoms[(size_t)partnerOf(B[0])].m_crd;
    const CmdXYZCoord q = m_psf.m_atoms[(size_t)partnerOf(B[1])].m_crd;
    const double bp = ff->m_bonds[(size_t)B[0]->m_itype].m_b0;
    const double bq = ff->m_bonds[(size_t)B[1]->m_itype].m_b0;
    CmdXYZCoord u = q - p;
    const double d = u.Length();
    if (!(d > 1e-6)) return false;
    u.Normalize();
    double along = (d * d + bp * bp - bq * bq) / (2.0 * d);
    double r2 = bp * bp - along * along;
    const double NEAR_LINE = 0.25;  // A off the line where no circle exists
    if (!(r2 > NEAR_LINE * NEAR_LINE)) {
        if (d > bp + bq || !(r2 > 0.0)) along = d * bp / (bp + bq);
        r2 = NEAR_LINE * NEAR_LINE;
    }
    const double r = std::sqrt(r2);
    // v and w span the plane normal to u
    CmdXYZCoord v = std::fabs(u.x) < 0.9 ? CmdXYZCoord(1, 0, 0) : CmdXYZCoord(0, 1, 0);
    const double vu = v.x * u.x + v.y * u.y + v.z * u.z;
    v = CmdXYZCoord(v.x - vu * u.x, v.y - vu * u.y, v.z - vu * u.z);
    v.Normalize();
    const CmdXYZCoord w(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const CmdXYZCoord c(p.x + along * u.x, p.y + along * u.y, p.z + along * u.z);
    auto score = [&](const CmdXYZCoord& x) {
        double miss = 0.0;
        for (const CmdPSF_Angl* t : A) {
            const int e = t->m_i == a ? t->m_k : t->m_i;
            const CmdXYZCoord& pv = m_psf.m_atoms[(size_t)t->m_j].m_crd;
            miss += std::fabs(x.AngleWithPoints(m_psf.m_atoms[(size_t)e].m_crd, pv) -
                              ff->m_angls[(size_t)t->m_itype].m_theta0 * mdconst::kRadPerDeg);
        }
        for (size_t k = 2; k < B.size(); ++k) {
            const double r = x.DistanceWithPoint(m_psf.m_atoms[(size_t)partnerOf(B[k])].m_crd);
            miss += std::fabs(r - ff->m_bonds[(size_t)B[k]->m_itype].m_b0);
        }
        return miss;
    };
    CmdXYZCoord best;
    double bestScore = 0.0;
    for (int k = 0; k < 360; ++k) {
        const double t = k * mdconst::kRadPerDeg;
        const CmdXYZCoord x(c.x + r * (std::cos(t) * v.x + std::sin(t) * w.x),
                            c.y + r * (std::cos(t) * v.y + std::sin(t) * w.y),
                            c.z + r * (std::cos(t) * v.z + std::sin(t) * w.z));
        const double sc = score(x);
        if (k == 0 || sc < bestScore) {
            best = x;
            bestScore = sc;
        }
    }
    m_psf.m_atoms[(size_t)a].m_crd = best;
    return true;
}

bool CmdPSF_Editor::FitAtom(int a, int b, int c, double L, double theta)
{
    const int n = m_psf.GetAtomCount();
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return false;
    const CmdXYZCoord pa = m_psf.m_atoms[(size_t)a].m_crd;
    const CmdXYZCoord pb = m_psf.m_atoms[(size_t)b].m_crd;
    CmdXYZCoord u = pb - pa;
    u.Normalize();  // a zero vector stays zero
    const double s = L * std::sin(kPi - theta);
    const double t = L * std::cos(kPi - theta);
    const CmdXYZCoord w(pb.x + t * u.x, pb.y + t * u.y, pb.z + t * u.z);
    // an offset of length s perpendicular to u, in the xy plane
    CmdXYZCoord p;
    if (std::fabs(u.y) > 1e-10) {
        const double r = u.x / u.y;
        const double f = s / std::sqrt(r * r + 1.0);
        p = CmdXYZCoord(f, -r * f, 0.0);
    } else if (std::fabs(u.x) > 1e-10) {
        const double r = u.y / u.x;
        const double g = s / std::sqrt(r * r + 1.0);
        p = CmdXYZCoord(-r * g, g, 0.0);
    } else {
        p = CmdXYZCoord(s, 0.0, 0.0);
    }
    m_psf.m_atoms[(size_t)c].m_crd = w + p;
    return true;
}

bool CmdPSF_Editor::FitAtom(int b, int c, int d, double L, double theta, int e, double phi)
{
    const int n = m_psf.GetAtomCount();
    if (e < 0 || e >= n || !FitAtom(b, c, d, L, theta)) return false;
    const CmdXYZCoord pc = m_psf.m_atoms[(size_t)c].m_crd;
    const CmdXYZCoord pe = m_psf.m_atoms[(size_t)e].m_crd;
    CmdXYZCoord u = pc - m_psf.m_atoms[(size_t)b].m_crd;
    u.Normalize();
    // Turning about b-c keeps the bond length and the angle b-c-d; search
    // whole degrees for the turn that brings e-c-d nearest phi.
    CmdXYZCoord trial = m_psf.m_atoms[(size_t)d].m_crd;
    double best = std::fabs(pe.AngleWithPoints(trial, pc) - phi);
    int bestk = 0;
    for (int k = 1; k <= 360; ++k) {
        trial.RotateAtAxis_InRad(pc, u, mdconst::kRadPerDeg);
        const double score = std::fabs(pe.AngleWithPoints(trial, pc) - phi);
        if (score < best) {
            best = score;
            bestk = k;
        }
    }
    if (bestk > 0) m_psf.m_atoms[(size_t)d].m_crd.RotateAtAxis_InRad(pc, u, bestk * mdconst::kRadPerDeg);
    return true;
}

bool CmdPSF_Editor::FitAtom(int a, int b, int c, double L, double theta, int d, double phi1, int e, double phi2)
{
    const int n = m_psf.GetAtomCount();
    if (d < 0 || d >= n || e < 0 || e >= n || !FitAtom(a, b, c, L, theta)) return false;
    const CmdXYZCoord pb = m_psf.m_atoms[(size_t)b].m_crd;
    const CmdXYZCoord pd = m_psf.m_atoms[(size_t)d].m_crd;
    const CmdXYZCoord pe = m_psf.m_atoms[(size_t)e].m_crd;
    CmdXYZCoord u = pb - m_psf.m_atoms[(size_t)a].m_crd;
    u.Normalize();
    auto score = [&](const CmdXYZCoord& q) {
        return std::fabs(pd.AngleWithPoints(q, pb) - phi1) + std::fabs(pe.AngleWithPoints(q, pb) - phi2);
    };
    CmdXYZCoord trial = m_psf.m_atoms[(size_t)c].m_crd;
    double best = score(trial);
    int bestk = 0;
    for (int k = 1; k <= 359; ++k) {
        trial.RotateAtAxis_InRad(pb, u, mdconst::kRadPerDeg);
        const double s = score(trial);
        if (s < best) {
            best = s;
            bestk = k;
        }
    }
    if (bestk > 0) m_psf.m_atoms[(size_t)c].m_crd.RotateAtAxis_InRad(pb, u, bestk * mdconst::kRadPerDeg);
    return true;
}

bool CmdPSF_Editor::FitAtom(int a, int b, double L)
{
    const int n = m_psf.GetAtomCount();
    if (a < 0 || b < 0 || a >= n || b >= n) return false;
    const double phi = CsysUtility::GetRandInRange(0.0, kTwoPi);
    const double theta = CsysUtility::GetRandInRange(0.0, kPi);
    const CmdXYZCoord& pa = m_psf.m_atoms[(size_t)a].m_crd;
    m_psf.m_atoms[(size_t)b].m_crd =
        CmdXYZCoord(pa.x + L * std::sin(theta) * std::cos(phi), pa.y + L * std::sin(theta) * std::sin(phi),
                    pa.z + L * std::cos(theta));
    return true;
}
