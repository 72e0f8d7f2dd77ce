// Internal-coordinate entries: placement geometry and the completion of
// missing values from the force field's bond and angle parameters.
#include "forcefield/mdfftopic.h"

#include <cmath>

#include "base/mdstring.h"
#include "forcefield/dazuro.h"
#include "forcefield/mdfftop.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_atom.h"
#include "numeric/mdxyzcoord.h"

namespace {

// Angles and dihedrals are held in degrees; CalcP4 converts them just before taking sines and
// cosines.
const double DEG2RAD = 0.017453292519943295;

// Leaves *v alone when the word is not accepted as a number, so a value still NaN from the
// constructor goes on counting as missing.
void readValue(const CmdString& w, double* v)
{
    double d;
    if (dazuroWordToReal(w, &d)) *v = d;
}

}  // namespace

// A value that is not given stays "not a number", which counts as missing.
CmdFFTopIC::CmdFFTopIC()
    : m_bond1(std::nan("")), m_bond2(std::nan("")), m_angl1(std::nan("")), m_angl2(std::nan("")),
      m_dihe(std::nan(""))
{
}

CmdFFTopIC::~CmdFFTopIC() {}

bool CmdFFTopIC::Set(const CmdString& i, const CmdString& j, const CmdString& k, const CmdString& l,
                     const CmdString& bond1, const CmdString& angl1, const CmdString& dihe,
                     const CmdString& angl2, const CmdString& bond2)
{
    m_nameI = i;
    m_nameJ = j;
    m_nameK = k;
    m_nameL = l;
    // An unreadable word is no error here: the member keeps what it held and Complete may fill it
    // later.
    readValue(bond1, &m_bond1);
    readValue(angl1, &m_angl1);
    readValue(dihe, &m_dihe);
    readValue(angl2, &m_angl2);
    readValue(bond2, &m_bond2);
    return true;
}

bool CmdFFTopIC::IsValid() const
{
    return IsValidBond(m_bond1) && IsValidBond(m_bond2) && IsValidAngl(m_angl1) && IsValidAngl(m_angl2) &&
           IsValidDihe(m_dihe);
}

// Places p4 at distance d from p3, with angle theta at p3 between p2 and p4 and dihedral phi about
// the p2-p3 axis, both in degrees. With p1 (1,1,0), p2 (1,0,0), p3 at the origin, d 1 and theta
// 90, phi 0 gives (0,1,0), the side of p1, and phi 180 gives (0,-1,0). On false *p4 is not
// written.
bool CmdFFTopIC::CalcP4(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3, CmdXYZCoord* p4,
                        double d, double theta, double phi)
{
    double u[3] = {p2.x - p3.x, p2.y - p3.y, p2.z - p3.z};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    // Coinciding p2 and p3 give no axis. The negated comparison also turns away a NaN length,
    // which a plain "less than" would let through.
    if (!(lu >= 1e-10)) return false;
    for (int k = 0; k < 3; k++) u[k] /= lu;
    const double a[3] = {p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
    double n[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // As u has unit length, ln is the distance of p1 from the line through p2 and p3; near zero
    // the three are collinear and phi has no reference direction.
    if (!(ln >= 1e-6)) return false;
    for (int k = 0; k < 3; k++) n[k] /= ln;
    // m is the unit part of p1 - p2 perpendicular to the axis, so u, m and n form an orthonormal
    // frame and p4 ends up exactly d from p3.
    const double m[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2], u[0] * n[1] - u[1] * n[0]};
    const double th = theta * DEG2RAD, ph = phi * DEG2RAD;
    const double cu = d * std::cos(th);
    const double cm = d * std::sin(th) * std::cos(ph);
    const double cn = d * std::sin(th) * std::sin(ph);
    p4->x = p3.x + cu * u[0] + cm * m[0] + cn * n[0];
    p4->y = p3.y + cu * u[1] + cm * m[1] + cn * n[1];
    p4->z = p3.z + cu * u[2] + cm * m[2] + cn * n[2];
    return true;
}

// Fills missing bond and angle values from the force field; the dihedral has
// no parameter to come from.  True when all five values are valid after it.
bool CmdFFTopIC::Complete(const CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                          const CmdPSF_Atom* L, const CdaZuro* ff)
{
    // A full entry needs neither the force field nor the atoms' types, so ff may be null in that
    // case.
    if (IsValid()) return true;
    if (!ff) return false;
    const int ti = ff->GetTypeAtom(I->m_typename);
    const int tj = ff->GetTypeAtom(J->m_typename);
    const int tk = ff->GetTypeAtom(K->m_typename);
    const int tl = ff->GetTypeAtom(L->m_typename);
    if (ti < 0 || tj < 0 || tk < 0 || tl < 0) return false;
    int b1, a1;
    // In an improper entry K is the central atom: the first bond is I-K and the first angle I-K-J,
    // instead of I-J and I-J-K. The L side is the same for both kinds.
    if (IsImproper()) {
        b1 = ff->GetTypeBond(ti, tk);
        a1 = ff->GetTypeAngl(ti, tk, tj);
    } else {
        b1 = ff->GetTypeBond(ti, tj);
        a1 = ff->GetTypeAngl(ti, tj, tk);
    }
    const int b2 = ff->GetTypeBond(tk, tl);
    const int a2 = ff->GetTypeAngl(tj, tk, tl);
    // Only missing values are replaced; given ones win over the parameters. What is filled stays
    // in the entry, even when false is returned, and once all five are valid later calls return at
    // the top without looking up their own atoms' types.
    if (!IsValidBond(m_bond1) && b1 >= 0) m_bond1 = ff->m_bonds[b1].m_b0;
    if (!IsValidAngl(m_angl1) && a1 >= 0) m_angl1 = ff->m_angls[a1].m_theta0;
    if (!IsValidBond(m_bond2) && b2 >= 0) m_bond2 = ff->m_bonds[b2].m_b0;
    if (!IsValidAngl(m_angl2) && a2 >= 0) m_angl2 = ff->m_angls[a2].m_theta0;
    return IsValid();
}

bool CmdFFTopIC::FitAtomFirst(CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                              const CmdPSF_Atom* L, const CdaZuro* ff)
{
    // All five values must be valid, although the placement below uses only the first bond, the
    // first angle and the dihedral.
    if (!Complete(I, J, K, L, ff)) return false;
    if (IsImproper()) return CalcP4(L->m_crd, J->m_crd, K->m_crd, &I->m_crd, m_bond1, m_angl1, -m_dihe);
    return CalcP4(L->m_crd, K->m_crd, J->m_crd, &I->m_crd, m_bond1, m_angl1, m_dihe);
}

bool CmdFFTopIC::FitAtomLast(const CmdPSF_Atom* I, const CmdPSF_Atom* J, const CmdPSF_Atom* K,
                             CmdPSF_Atom* L, const CdaZuro* ff)
{
    if (!Complete(I, J, K, L, ff)) return false;
    // L is bound to K in both kinds of entry, so no improper case is needed.
    return CalcP4(I->m_crd, J->m_crd, K->m_crd, &L->m_crd, m_bond2, m_angl2, m_dihe);
}

// ====================================================== template placement

namespace {

// The three partner atoms of an entry, when all are present and placed.
// Names with '-' are atoms of prev, with '+' of next, others of cur.
bool partners(CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev, const CmdPSF_Residue* next,
              const CmdPSF_TypeName& a, const CmdPSF_TypeName& b, const CmdPSF_TypeName& c, CmdPSF_Atom** pa,
              CmdPSF_Atom** pb, CmdPSF_Atom** pc)
{
    const int ia = psf->GetAtomIn(cur, prev, next, a);
    const int ib = psf->GetAtomIn(cur, prev, next, b);
    const int ic = psf->GetAtomIn(cur, prev, next, c);
    if (ia < 0 || ib < 0 || ic < 0) return false;
    CmdPSF_Atom* atoms = psf->GetAtoms();
    *pa = &atoms[ia];
    *pb = &atoms[ib];
    *pc = &atoms[ic];
    // The pointers are already set when this test fails, so callers may use them only after true.
    return (*pa)->IsCrdInitiated() && (*pb)->IsCrdInitiated() && (*pc)->IsCrdInitiated();
}

}  // namespace

bool CmdFFTopRes::FitAtomByICcur(CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                                 const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff)
{
    CmdPSF_Atom *a, *b, *c;
    for (CmdFFTopIC& e : m_ics) {
        if (e.m_nameI == atom->m_name) {
            // The star on the third name marks the entry and is not part of an atom name, so it is
            // taken off before the lookup.
            if (partners(psf, cur, prev, next, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), e.m_nameL, &a, &b, &c))
                return e.FitAtomFirst(atom, a, b, c, ff);
        } else if (e.m_nameL == atom->m_name) {
            if (partners(psf, cur, prev, next, e.m_nameI, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), &a, &b, &c))
                return e.FitAtomLast(a, b, c, atom, ff);
        }
    }
    return false;
}

bool CmdFFTopRes::FitAtomByICnext(CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                                  const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff)
{
    CmdPSF_Atom *a, *b, *c;
    for (CmdFFTopIC& e : m_ics) {
        // The atom's own name carries no marker, so an entry's "+N" is matched as "N". The partner
        // names keep theirs, because partners resolves them relative to cur, not to the atom's
        // residue.
        if (e.m_nameI.isNext() && e.m_nameI.GetName() == atom->m_name) {
            if (partners(psf, cur, prev, next, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), e.m_nameL, &a, &b, &c))
                return e.FitAtomFirst(atom, a, b, c, ff);
        } else if (e.m_nameL.isNext() && e.m_nameL.GetName() == atom->m_name) {
            if (partners(psf, cur, prev, next, e.m_nameI, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), &a, &b, &c))
                return e.FitAtomLast(a, b, c, atom, ff);
        }
    }
    return false;
}

bool CmdFFTopRes::FitAtomByIClead(CmdPSF* psf, const CmdPSF_Residue* cur, const CmdPSF_Residue* prev,
                                  const CmdPSF_Residue* next, CmdPSF_Atom* atom, const CdaZuro* ff)
{
    CmdPSF_Atom *a, *b, *c;
    for (CmdFFTopIC& e : m_ics) {
        if (e.m_nameI.isLead() && e.m_nameI.GetName() == atom->m_name) {
            // the fourth name loses one marker of any kind here
            if (partners(psf, cur, prev, next, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), e.m_nameL.GetName(),
                         &a, &b, &c))
                return e.FitAtomFirst(atom, a, b, c, ff);
        } else if (e.m_nameL.isLead() && e.m_nameL.GetName() == atom->m_name) {
            // Unlike the fourth name in the branch above, the first name is passed with its
            // marker, so partners can still pick the neighbouring residue from it.
            if (partners(psf, cur, prev, next, e.m_nameI, e.m_nameJ, e.m_nameK.GetNameRemoveFirstStar(), &a, &b, &c))
                return e.FitAtomLast(a, b, c, atom, ff);
        }
    }
    // Reached when no entry has the atom at an end with the lead marker, or when none that does
    // has all its partners placed.
    return false;
}
