// CmdPSF_Editor: positions for atoms that have none.
//
// First the internal-coordinate tables of the patches applied to the
// residues and of the residue templates place what they can, residue by
// residue, repeating passes while atoms get placed
// (an entry needs three placed partners, so placements open the way for
// others).  Template positions whose bond angles disagree badly with the
// force field are then refitted from the topology, and with `finish` the
// atoms the templates could not place are fitted from their bonds and
// angles (reference b0 and theta0 of the force field); an atom with one
// placed bond partner and nothing else goes at b0 in a random direction.
//
// Lengths in Angstrom; angles in radians here, degrees in the force field.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_icplace.h"
#include "molsys/mdpsf_residue.h"

namespace {

const double DEG2RAD = 0.017453292519943295;
const double RAD2DEG = 57.29577951308232;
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
// segment (numbered one below and one above, or inserted next to it), the
// templates of the three and the patches applied there.  A neighbour that
// is absent, empty or has no template takes no part in the templates'
// placements (its pointer is null).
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
        psf->GetChainNeighbours(cur, &prev, &next);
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

}  // namespace

// ================================================ building from templates

void CmdPSF_Editor::BuildUnknownCoords(CdaZuro* ff, bool finish)
{
    std::vector<int> list;
    const int count = m_psf.GetUnassignedCoordsCount(&list);
    const std::vector<int> unknown = list;
    if (count == 0) {
        CsysUtility::logpf(" there are no uninitiated coordinates in the system\n");
        return;
    }
    // The refitting reads b0 and theta0 through the terms' parameter
    // indices; a failed assignment leaves some at -1, and those terms are
    // simply not used.
    if (ff) m_psf.BuildPara(ff);

    const int n = m_psf.GetAtomCount();
    std::unique_ptr<bool[]> pending(new bool[(size_t)n]);
    SetZero(pending.get(), n);
    for (int a : list) pending[(size_t)a] = true;

    while (!list.empty()) {
        const int placed = BuildUnknownCoords_(ff, list, pending.get());
        std::vector<int> rest;
        for (int a : list) {
            if (pending[(size_t)a])
                rest.push_back(a);
            else
                FitAtomParaAid(a, ff, true);  // keeps it, or refits it from its angles
        }
        list.swap(rest);
        if (placed == 0) break;
    }

    if (finish) {
        // Each placement may give the next atom its partner: start over
        // after every success.
        bool progress = true;
        while (progress && !list.empty()) {
            progress = false;
            for (size_t k = 0; k < list.size(); ++k) {
                if (FitAtomParaAid(list[k], ff, false)) {
                    list.erase(list.begin() + (long)k);
                    progress = true;
                    break;
                }
            }
        }
    }
    CsysUtility::logpf(" total %d atoms of %d unknown coordinates built according to the internal coordinates "
                       "statement of topology\n",
                       count - (int)list.size(), count);
    std::vector<int> built;
    for (int a : unknown)
        if (m_psf.m_atoms[(size_t)a].IsCrdInitiated()) built.push_back(a);
    int branched = 0;
    const int turned = turnBuiltBranches_(built, &branched);
    if (turned > 0)
        CsysUtility::logpf(" built side chains turned to staggered torsions with fewer contacts in %d of %d "
                           "residues\n",
                           turned, branched);
}

int CmdPSF_Editor::BuildUnknownCoords_(CdaZuro* ff, std::vector<int>& list, bool* pending)
{
    const int n = m_psf.GetAtomCount();
    int placed = 0;
    for (size_t k = 0; k < list.size(); ++k) {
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
                                 RAD2DEG;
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
    auto theta0 = [ff](const CmdPSF_Angl* t) { return ff->m_angls[(size_t)t->m_itype].m_theta0 * DEG2RAD; };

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
        trial.RotateAtAxis_InRad(pc, u, DEG2RAD);
        const double score = std::fabs(pe.AngleWithPoints(trial, pc) - phi);
        if (score < best) {
            best = score;
            bestk = k;
        }
    }
    if (bestk > 0) m_psf.m_atoms[(size_t)d].m_crd.RotateAtAxis_InRad(pc, u, bestk * DEG2RAD);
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
        trial.RotateAtAxis_InRad(pb, u, DEG2RAD);
        const double s = score(trial);
        if (s < best) {
            best = s;
            bestk = k;
        }
    }
    if (bestk > 0) m_psf.m_atoms[(size_t)c].m_crd.RotateAtAxis_InRad(pb, u, bestk * DEG2RAD);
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
