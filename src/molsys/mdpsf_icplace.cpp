// Placing atoms of the molecular system from the internal-coordinate
// entries of residue templates and of the patches applied to them, with
// missing entry values completed from the force field's bond and angle
// parameters.
#include "molsys/mdpsf_icplace.h"

#include <algorithm>
#include <cmath>

#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "forcefield/mdfftopic.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_atom.h"
#include "numeric/mdxyzcoord.h"

namespace {

// Fills missing bond and angle values from the force field; the dihedral has
// no parameter to come from.  True when all five values are valid after it.
bool complete(CmdFFTopIC* e, const CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
              const CmdPSF_Atom* L, const CdaZuro* ff)
{
    if (e->IsValid()) return true;
    if (!ff) return false;
    const int ti = ff->GetTypeAtom(I->m_typename);
    const int tj = ff->GetTypeAtom(J->m_typename);
    const int tk = ff->GetTypeAtom(K->m_typename);
    const int tl = ff->GetTypeAtom(L->m_typename);
    if (ti < 0 || tj < 0 || tk < 0 || tl < 0) return false;
    int b1, a1;
    if (e->IsImproper()) {
        b1 = ff->GetTypeBond(ti, tk);
        a1 = ff->GetTypeAngl(ti, tk, tj);
    } else {
        b1 = ff->GetTypeBond(ti, tj);
        a1 = ff->GetTypeAngl(ti, tj, tk);
    }
    const int b2 = ff->GetTypeBond(tk, tl);
    const int a2 = ff->GetTypeAngl(tj, tk, tl);
    if (!CmdFFTopIC::IsValidBond(e->m_bond1) && b1 >= 0) e->m_bond1 = ff->m_bonds[b1].m_b0;
    if (!CmdFFTopIC::IsValidAngl(e->m_angl1) && a1 >= 0) e->m_angl1 = ff->m_angls[a1].m_theta0;
    if (!CmdFFTopIC::IsValidBond(e->m_bond2) && b2 >= 0) e->m_bond2 = ff->m_bonds[b2].m_b0;
    if (!CmdFFTopIC::IsValidAngl(e->m_angl2) && a2 >= 0) e->m_angl2 = ff->m_angls[a2].m_theta0;
    return e->IsValid();
}

}  // namespace

double IcBondLength(double ic, const CmdPSF_Atom* a, const CmdPSF_Atom* b, const CdaZuro* ff, double* b0)
{
    if (b0) *b0 = -1.0;
    if (!ff) return ic;
    const int ta = ff->GetTypeAtom(a->m_typename), tb = ff->GetTypeAtom(b->m_typename);
    const int k = ta >= 0 && tb >= 0 ? ff->GetTypeBond(ta, tb) : -1;
    if (k < 0) return ic;
    const double len = ff->m_bonds[(size_t)k].m_b0;
    if (b0) *b0 = len;
    return std::fabs(ic - len) > IC_BOND_TOL ? len : ic;
}

bool FitAtomFirst(CmdFFTopIC* e, CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                  const CmdPSF_Atom* L, const CdaZuro* ff)
{
    if (!complete(e, I, J, K, L, ff)) return false;
    if (e->IsImproper())
        return CmdFFTopIC::CalcP4(L->m_crd, J->m_crd, K->m_crd, &I->m_crd, IcBondLength(e->m_bond1, I, K, ff),
                                  e->m_angl1, -e->m_dihe);
    return CmdFFTopIC::CalcP4(L->m_crd, K->m_crd, J->m_crd, &I->m_crd, IcBondLength(e->m_bond1, I, J, ff),
                              e->m_angl1, e->m_dihe);
}

bool FitAtomLast(CmdFFTopIC* e, const CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                 CmdPSF_Atom* L, const CdaZuro* ff)
{
    if (!complete(e, I, J, K, L, ff)) return false;
    return CmdFFTopIC::CalcP4(I->m_crd, J->m_crd, K->m_crd, &L->m_crd, IcBondLength(e->m_bond2, K, L, ff),
                              e->m_angl2, e->m_dihe);
}

// ====================================================== template placement

namespace {

int atomIndex(const CmdPSF* psf, const CmdPSF_Atom* atom) { return (int)(atom - psf->GetAtoms()); }

// whether the entry over the atom and its three partners is one the
// patches applied have replaced
bool isReplaced(const std::vector<tic_atoms_>* replaced, int self, int a, int b, int c)
{
    if (!replaced || replaced->empty()) return false;
    const tic_atoms_ q = SortedIC({self, a, b, c});
    return std::find(replaced->begin(), replaced->end(), q) != replaced->end();
}

// The three partner atoms of an entry, when all are present and placed
// (and the entry is not replaced).  Names with '-' are atoms of prev, with
// '+' of next, others of cur.
bool partners(CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev, const CmdPSF_Residue* next,
              const CmdPSF_TypeName& a, const CmdPSF_TypeName& b, const CmdPSF_TypeName& c, CmdPSF_Atom** pa,
              CmdPSF_Atom** pb, CmdPSF_Atom** pc, int self, const std::vector<tic_atoms_>* replaced)
{
    const int ia = psf->GetAtomIn(cur, prev, next, a);
    const int ib = psf->GetAtomIn(cur, prev, next, b);
    const int ic = psf->GetAtomIn(cur, prev, next, c);
    if (ia < 0 || ib < 0 || ic < 0) return false;
    if (isReplaced(replaced, self, ia, ib, ic)) return false;
    CmdPSF_Atom* atoms = psf->GetAtoms();
    *pa = &atoms[ia];
    *pb = &atoms[ib];
    *pc = &atoms[ic];
    return (*pa)->IsCrdInitiated() && (*pb)->IsCrdInitiated() && (*pc)->IsCrdInitiated();
}

}  // namespace

bool FitAtomByICcur(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                    const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff,
                    const std::vector<tic_atoms_>* replaced)
{
    const int self = atomIndex(psf, atom);
    CmdPSF_Atom *a, *b, *c;
    for (CmdFFTopIC& e : t->m_ics) {
        if (e.m_nameI == atom->m_name) {
            if (partners(psf, cur, prev, next, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), e.m_nameL, &a, &b, &c,
                         self, replaced))
                return FitAtomFirst(&e, atom, a, b, c, ff);
        } else if (e.m_nameL == atom->m_name) {
            if (partners(psf, cur, prev, next, e.m_nameI, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), &a, &b, &c,
                         self, replaced))
                return FitAtomLast(&e, a, b, c, atom, ff);
        }
    }
    return false;
}

// An atom of a neighbouring residue is placed from the improper entries
// first: they hold it in the plane of atoms that are already placed (the new
// N of a residue added after a kept one in the plane of the kept CA, C and
// O), where a proper entry would turn it by the template's torsion and could
// put it on top of them.
bool FitAtomByICnext(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                     const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff,
                     const std::vector<tic_atoms_>* replaced)
{
    const int self = atomIndex(psf, atom);
    CmdPSF_Atom *a, *b, *c;
    for (int pass = 0; pass < 2; ++pass)
        for (CmdFFTopIC& e : t->m_ics) {
            if (pass == 0 && !e.IsImproper()) continue;
            if (e.m_nameI.isNext() && e.m_nameI.GetName() == atom->m_name) {
                if (partners(psf, cur, prev, next, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), e.m_nameL, &a,
                             &b, &c, self, replaced))
                    return FitAtomFirst(&e, atom, a, b, c, ff);
            } else if (e.m_nameL.isNext() && e.m_nameL.GetName() == atom->m_name) {
                if (partners(psf, cur, prev, next, e.m_nameI, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), &a,
                             &b, &c, self, replaced))
                    return FitAtomLast(&e, a, b, c, atom, ff);
            }
        }
    return false;
}

bool FitAtomByIClead(CmdFFTopRes* t, CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                     const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff,
                     const std::vector<tic_atoms_>* replaced)
{
    const int self = atomIndex(psf, atom);
    CmdPSF_Atom *a, *b, *c;
    for (int pass = 0; pass < 2; ++pass)
        for (CmdFFTopIC& e : t->m_ics) {
            if (pass == 0 && !e.IsImproper()) continue;
            if (e.m_nameI.isLead() && e.m_nameI.GetName() == atom->m_name) {
                // the fourth name loses one marker of any kind here
                if (partners(psf, cur, prev, next, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(),
                             e.m_nameL.GetName(), &a, &b, &c, self, replaced))
                    return FitAtomFirst(&e, atom, a, b, c, ff);
            } else if (e.m_nameL.isLead() && e.m_nameL.GetName() == atom->m_name) {
                if (partners(psf, cur, prev, next, e.m_nameI, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), &a,
                             &b, &c, self, replaced))
                    return FitAtomLast(&e, a, b, c, atom, ff);
            }
        }
    return false;
}

// ================================================ entries at a site, by atom

tic_atoms_ ResolveIC(const CmdPSF* psf, const tic_site_& site, const CmdFFTopIC& e)
{
    const CmdPSF_TypeName names[4] = {e.m_nameI, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), e.m_nameL};
    tic_atoms_ q;
    for (int k = 0; k < 4; ++k) {
        if (site.first || site.second)
            q[(size_t)k] = psf->GetAtomIn(site.first, site.second, names[k]);
        else
            q[(size_t)k] = psf->GetAtomIn(site.cur, site.prev, site.next, names[k]);
    }
    return q;
}

tic_atoms_ SortedIC(tic_atoms_ q)
{
    std::sort(q.begin(), q.end());
    return q;
}

namespace {

// Calls place(entry, I, J, K, L, atom is I) for every entry of t with the
// atom at one end and its three partners placed, in table order, until
// place returns true.
template <class F>
void eachPlacingEntry(CmdFFTopRes* t, CmdPSF* psf, const tic_site_& site, int atom,
                      const std::vector<tic_atoms_>* replaced, F place)
{
    CmdPSF_Atom* at = psf->GetAtoms();
    for (CmdFFTopIC& e : t->m_ics) {
        const tic_atoms_ q = ResolveIC(psf, site, e);
        const bool first = q[0] == atom, last = q[3] == atom;
        if (!first && !last) continue;
        bool placed = true;
        for (int k = 0; k < 4; ++k) {
            const int a = q[(size_t)k];
            if (a == atom) continue;
            placed = placed && a >= 0 && at[a].IsCrdInitiated();
        }
        if (!placed) continue;
        if (isReplaced(replaced, q[0], q[1], q[2], q[3])) continue;
        if (place(e, &at[q[0]], &at[q[1]], &at[q[2]], &at[q[3]], first)) return;
    }
}

}  // namespace

bool FitAtomByICsite(CmdFFTopRes* t, CmdPSF* psf, const tic_site_& site, int atom, const CdaZuro* ff)
{
    bool found = false, placed = false;
    eachPlacingEntry(t, psf, site, atom, nullptr,
                     [&](CmdFFTopIC& e, CmdPSF_Atom* I, CmdPSF_Atom* J, CmdPSF_Atom* K, CmdPSF_Atom* L, bool first) {
                         placed = first ? FitAtomFirst(&e, I, J, K, L, ff) : FitAtomLast(&e, I, J, K, L, ff);
                         return found = true;
                     });
    return found && placed;
}

void PositionsByIC(CmdFFTopRes* t, CmdPSF* psf, const tic_site_& site, int atom, const CdaZuro* ff,
                   const std::vector<tic_atoms_>* replaced, std::vector<CmdXYZCoord>* out)
{
    eachPlacingEntry(t, psf, site, atom, replaced,
                     [&](CmdFFTopIC& e, CmdPSF_Atom* I, CmdPSF_Atom* J, CmdPSF_Atom* K, CmdPSF_Atom* L, bool first) {
                         // placed on a copy: the atom itself stays
                         CmdPSF_Atom trial = first ? *I : *L;
                         const bool ok = first ? FitAtomFirst(&e, &trial, J, K, L, ff)
                                               : FitAtomLast(&e, I, J, K, &trial, ff);
                         if (ok) out->push_back(trial.m_crd);
                         return false;
                     });
}
