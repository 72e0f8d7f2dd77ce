// CmdPSF: the coordinate sets (current positions, REF1, REF2) and their
// copies to and from flat arrays, the rigid motions of the whole system, the
// periodic cell with the wrapping of image groups.
//
// Positions in Angstrom, masses in amu, charges in e, friction in 1/ps.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"

// ---------------------------------------------------------- array copies

int CmdPSF::CopyXYZ2Array(double* xyz) const
{
    // Atom k fills elements 3k to 3k+2, so atom 2 lands in 6, 7 and 8; the caller's array must
    // have room for three times the atom count.
    for (size_t k = 0; k < m_atoms.size(); ++k) m_atoms[k].m_crd.Copyto(xyz + 3 * k);
    return GetAtomCount();
}

// The same positions split by axis: x, y and z each need one element per atom, and none of them
// may be null.
int CmdPSF::CopyXYZ2Array(double* x, double* y, double* z) const
{
    for (size_t k = 0; k < m_atoms.size(); ++k) {
        x[k] = m_atoms[k].m_crd.x;
        y[k] = m_atoms[k].m_crd.y;
        z[k] = m_atoms[k].m_crd.z;
    }
    return GetAtomCount();
}

int CmdPSF::GetCoordinates(double* xyz) const { return CopyXYZ2Array(xyz); }

int CmdPSF::CopyRef1toArray(double* xyz) const
{
    for (size_t k = 0; k < m_atoms.size(); ++k) m_atoms[k].m_ref1.Copyto(xyz + 3 * k);
    return GetAtomCount();
}

int CmdPSF::GetCoordinatesRef1(double* xyz) const { return CopyRef1toArray(xyz); }

int CmdPSF::CopyRef2toArray(double* xyz) const
{
    for (size_t k = 0; k < m_atoms.size(); ++k) m_atoms[k].m_ref2.Copyto(xyz + 3 * k);
    return GetAtomCount();
}

int CmdPSF::GetCoordinatesRef2(double* xyz) const { return CopyRef2toArray(xyz); }

int CmdPSF::GetMasses(double* m) const
{
    for (size_t k = 0; k < m_atoms.size(); ++k) m[k] = m_atoms[k].m_mass;
    return GetAtomCount();
}

// Gathers the per-atom data in a single pass over the atoms. All six arrays are written
// unconditionally, so each must exist: xyz with three elements per atom, the others with one.
int CmdPSF::CopyXYZMQWI2arrays(double* xyz, double* mass, double* charge, double* weight, int* move,
                               double* friction) const
{
    for (size_t k = 0; k < m_atoms.size(); ++k) {
        const CmdPSF_Atom& a = m_atoms[k];
        a.m_crd.Copyto(xyz + 3 * k);
        mass[k] = a.m_mass;
        charge[k] = a.m_charge;
        weight[k] = a.m_weight;
        move[k] = a.m_imove;
        friction[k] = a.m_friction;
    }
    return GetAtomCount();
}

// ------------------------------------------------- data shared with an engine

void SharedShakeForm(const std::vector<tshake_pair_>& pairs, int natoms, std::vector<double>* v)
{
    // Brings a pair list into one canonical form: unusable pairs dropped, lower index first,
    // sorted, then flattened to triples of i, j and length. The same constraints listed in another
    // order, or with i and j exchanged, give the same vector. With six atoms, (5, 2, 1.0) and (1,
    // 3, 2.0) become 1, 3, 2.0, 2, 5, 1.0.
    std::vector<tshake_pair_> p;
    p.reserve(pairs.size());
    for (const tshake_pair_& q : pairs) {
        if (q.i < 0 || q.j < 0 || q.i >= natoms || q.j >= natoms || q.i == q.j) continue;
        // Written as a negated comparison so that a NaN length fails it too; the second test then
        // removes infinity.
        if (!(q.length > 0.0) || !std::isfinite(q.length)) continue;
        p.push_back({std::min(q.i, q.j), std::max(q.i, q.j), q.length});
    }
    // Length breaks the tie between entries for the same two atoms. Such duplicates are kept, and
    // without the tie-break their order could depend on the input order.
    std::sort(p.begin(), p.end(), [](const tshake_pair_& a, const tshake_pair_& b) {
        return a.i != b.i ? a.i < b.i : (a.j != b.j ? a.j < b.j : a.length < b.length);
    });
    v->clear();
    v->reserve(3 * p.size());
    // The indices travel as doubles, which hold a 32-bit int exactly, so casting them back to int
    // loses nothing.
    for (const tshake_pair_& q : p) v->insert(v->end(), {(double)q.i, (double)q.j, q.length});
}

void SharedGroupsOf(const std::vector<double>& v, std::vector<CmdPSF_AtomGroup>* groups)
{
    // Reads the layout GetShared writes for image groups: a member count followed by that many
    // atom indices, group after group. For 2, 4, 5, 1, 9 the position runs 0, 3, 5 and the result
    // is the groups {4, 5} and {9}.
    groups->clear();
    for (size_t at = 0; at < v.size();) {
        const int size = (int)v[at];
        // A negative count, or one that reaches past the end of the vector, ends the reading;
        // groups already read stay. For 3, 1, 2 the first group would need four elements and only
        // three are there, so no group results.
        if (size < 0 || at + 1 + (size_t)size > v.size()) break;
        std::vector<int> atoms((size_t)size);
        for (int m = 0; m < size; m++) atoms[(size_t)m] = (int)v[at + 1 + (size_t)m];
        groups->emplace_back(atoms.data(), size);
        at += 1 + (size_t)size;
    }
}

// Writes one kind of per-system data as a flat list of doubles that SetShared can read back. The
// vector is emptied first, so an unknown kind yields an empty one.
void CmdPSF::GetShared(int kind, std::vector<double>* v) const
{
    const size_t n = m_atoms.size();
    v->clear();
    switch (kind) {
    case SHARED_REF1:
    case SHARED_REF2: {
        const bool one = kind == SHARED_REF1;
        // An empty vector stands for a reference set that was never filled; passed to SetShared,
        // it leaves the set's flag off there as well.
        if (!(one ? m_bRef1 : m_bRef2)) return;
        v->resize(3 * n);
        for (size_t k = 0; k < n; ++k) (one ? m_atoms[k].m_ref1 : m_atoms[k].m_ref2).Copyto(&(*v)[3 * k]);
        return;
    }
    case SHARED_MASS:
    case SHARED_CHARGE:
    case SHARED_WEIGHT:
    case SHARED_FRICTION:
    case SHARED_FIXED:
        v->resize(n);
        // The atoms' integer m_imove travels as a double here, and SetShared casts it back.
        for (size_t k = 0; k < n; ++k) {
            const CmdPSF_Atom& a = m_atoms[k];
            (*v)[k] = kind == SHARED_MASS     ? a.m_mass
                      : kind == SHARED_CHARGE ? a.m_charge
                      : kind == SHARED_WEIGHT ? a.m_weight
                      : kind == SHARED_FRICTION ? a.m_friction
                                                : (double)a.m_imove;
        }
        return;
    case SHARED_IMGGROUPS:
        for (const CmdPSF_AtomGroup& g : m_imggroups) {
            v->push_back((double)g.size());
            v->insert(v->end(), g.m_atoms.begin(), g.m_atoms.end());
        }
        return;
    case SHARED_SHAKE: {
        // the squared length, as an engine keeps it
        std::vector<tshake_pair_> squared = m_shakepairs;
        // Squares a copy, so m_shakepairs keeps plain lengths. A length of 1.5 goes out as 2.25,
        // and SetShared takes the root to get 1.5 back.
        for (tshake_pair_& p : squared) p.length *= p.length;
        SharedShakeForm(squared, GetAtomCount(), v);
        return;
    }
    default:
        return;
    }
}

// The counterpart of GetShared: takes the same flat layouts and stores them in the atoms, the
// image groups or the SHAKE pairs.
void CmdPSF::SetShared(int kind, const std::vector<double>& v)
{
    const size_t n = m_atoms.size();
    // Comes before the size checks, so a call whose vector is then turned down is announced as a
    // change too.
    SharedChanged();
    switch (kind) {
    case SHARED_REF1:
    case SHARED_REF2: {
        // The flag follows the vector's size: only three values per atom, in a system that has
        // atoms, switch the reference set on. Any other size switches it off and leaves the old
        // reference positions in the atoms, where GetShared no longer hands them out.
        const bool one = kind == SHARED_REF1;
        (one ? m_bRef1 : m_bRef2) = v.size() == 3 * n && n > 0;
        if (v.size() != 3 * n) return;
        for (size_t k = 0; k < n; ++k) {
            CmdXYZCoord& r = one ? m_atoms[k].m_ref1 : m_atoms[k].m_ref2;
            r.x = v[3 * k];
            r.y = v[3 * k + 1];
            r.z = v[3 * k + 2];
        }
        return;
    }
    case SHARED_MASS:
    case SHARED_CHARGE:
    case SHARED_WEIGHT:
    case SHARED_FRICTION:
    case SHARED_FIXED:
        // One value per atom or nothing: a vector of another length leaves every atom as it was.
        if (v.size() != n) return;
        for (size_t k = 0; k < n; ++k) {
            CmdPSF_Atom& a = m_atoms[k];
            if (kind == SHARED_FIXED) a.m_imove = (int)v[k];
            else (kind == SHARED_MASS     ? a.m_mass
                  : kind == SHARED_CHARGE ? a.m_charge
                  : kind == SHARED_WEIGHT ? a.m_weight
                                          : a.m_friction) = v[k];
        }
        return;
    case SHARED_IMGGROUPS:
        SharedGroupsOf(v, &m_imggroups);
        return;
    case SHARED_SHAKE:
        m_shakepairs.clear();
        // Takes whole triples only; one or two values left over at the end are ignored. The root
        // undoes the squaring done in GetShared.
        for (size_t at = 0; at + 2 < v.size(); at += 3)
            m_shakepairs.push_back({(int)v[at], (int)v[at + 1], std::sqrt(v[at + 2])});
        return;
    default:
        return;
    }
}

// ------------------------------------------- saving, restoring, resetting

int CmdPSF::StoreCoordinates(std::vector<CmdXYZCoord>& saved) const
{
    // Saves the current positions only; REF1 and REF2 are not part of what RestoreCoordinates can
    // bring back.
    saved.clear();
    saved.reserve(m_atoms.size());
    for (const CmdPSF_Atom& a : m_atoms) saved.push_back(a.m_crd);
    return GetAtomCount();
}

int CmdPSF::RestoreCoordinates(const std::vector<CmdXYZCoord>& saved)
{
    // Works on the part both lists share. With 10 atoms and 8 saved positions, atoms 8 and 9 keep
    // where they are, yet the return value is still the atom count of 10.
    const size_t n = m_atoms.size() < saved.size() ? m_atoms.size() : saved.size();
    for (size_t k = 0; k < n; ++k) m_atoms[k].m_crd = saved[k];
    CoordsChanged();
    return GetAtomCount();
}

int CmdPSF::ResetCoordinates()
{
    for (CmdPSF_Atom& a : m_atoms) a.ResetCoordinates();
    CoordsChanged();
    return GetAtomCount();
}

int CmdPSF::Copy2Ref1()
{
    // REF1 becomes a snapshot: later moves of the system change m_crd and leave it alone. Setting
    // the flag is what lets GetShared give the set out.
    for (CmdPSF_Atom& a : m_atoms) a.m_ref1 = a.m_crd;
    m_bRef1 = true;
    SharedChanged();
    return GetAtomCount();
}

int CmdPSF::Copy2Ref2()
{
    for (CmdPSF_Atom& a : m_atoms) a.m_ref2 = a.m_crd;
    m_bRef2 = true;
    SharedChanged();
    return GetAtomCount();
}

int CmdPSF::GetUnassignedCoordsCount(std::vector<int>* list) const
{
    // The list is optional and is emptied even when no atom lacks coordinates. It receives
    // zero-based indices in ascending order, and its length equals the returned count.
    if (list) list->clear();
    int n = 0;
    for (size_t k = 0; k < m_atoms.size(); ++k) {
        if (m_atoms[k].IsCrdInitiated()) continue;
        ++n;
        if (list) list->push_back((int)k);
    }
    return n;
}

// ------------------------------------------------------------ rigid motions

void CmdPSF::Translate(const CmdXYZCoord& v)
{
    // Only the current positions move; the reference sets stay behind, so displacements measured
    // against them include this shift.
    for (CmdPSF_Atom& a : m_atoms) a.m_crd += v;
    CoordsChanged();
}

// The shift is target minus present mass centre: with the centre at (1, 0, 0) and a target of (4,
// 0, 0), every atom moves by (3, 0, 0).
void CmdPSF::TranslateCenterTo(const CmdXYZCoord& point) { Translate(point - GetMassCenter()); }

// Applies the matrix to each position as a column vector, so the motion is about the origin. The
// matrix is used as given, without a check that it is a pure rotation.
void CmdPSF::Rotate(const double m[3][3])
{
    for (CmdPSF_Atom& a : m_atoms) {
        // The copy is needed because x is overwritten before y and z are computed from the old
        // position.
        const CmdXYZCoord p = a.m_crd;
        a.m_crd.x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z;
        a.m_crd.y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z;
        a.m_crd.z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z;
    }
    CoordsChanged();
}

// Builds the axis-angle (Rodrigues) matrix for a rotation about an axis through the origin.
// Positive angles turn counter-clockwise seen from the tip of the axis: a quarter turn about z
// takes (1, 0, 0) to (0, 1, 0).
void CmdPSF::Rotate_InRad(CmdXYZCoord axis, double angle)
{
    const double len = std::sqrt(axis.Dot(axis));
    // The length test is negated so that a NaN component is caught along with a vanishing axis;
    // dividing by either would spread NaN or infinity to every atom.
    if (!(len > 1e-10) || !std::isfinite(len) || !std::isfinite(angle)) return;  // no direction: no rotation
    const double x = axis.x / len, y = axis.y / len, z = axis.z / len;
    const double c = std::cos(angle), s = std::sin(angle), C = 1.0 - c;
    const double m[3][3] = {{x * x * C + c, x * y * C - z * s, x * z * C + y * s},
                            {x * y * C + z * s, y * y * C + c, y * z * C - x * s},
                            {x * z * C - y * s, y * z * C + x * s, z * z * C + c}};
    Rotate(m);
}

// Shifts the point to the origin, rotates there and shifts back; the order matters because the
// inner rotation knows only axes through the origin. A quarter turn about z through (1, 0, 0)
// takes an atom at (2, 0, 0) to (1, 0, 0), then (0, 1, 0), then (1, 1, 0).
void CmdPSF::Rotate_InRad(const CmdXYZCoord& point, const CmdXYZCoord& axis, double angle)
{
    Translate(CmdXYZCoord(-point.x, -point.y, -point.z));
    Rotate_InRad(axis, angle);
    Translate(point);
}

namespace {

// The atoms of two systems of one size whose names differ, compared in
// order: in residue or atom name, in atom name, in residue name; each
// count with the index of its first atom (-1 when none).
struct tnamediffs_ {
    // An atom differing in both names counts once here and once in each of the other two, so this
    // can be less than their sum.
    int any = 0, anyfirst = -1;
    int atom = 0, atomfirst = -1;
    int res = 0, resfirst = -1;
};

// Walks both lists by the index of the first system, so src must hold at least as many atoms; the
// path through assignCoordinates ensures equal counts.
tnamediffs_ countNameMismatches(const CmdPSF* mine, const CmdPSF* src)
{
    tnamediffs_ d;
    auto count = [](bool differs, int k, int* n, int* first) {
        // The post-increment sees zero only at the first difference, so the index is set once and
        // later differences merely raise the count.
        if (differs && (*n)++ == 0) *first = k;
    };
    for (int k = 0; k < mine->GetAtomCount(); ++k) {
        const CmdPSF_Atom& a = mine->m_atoms[(size_t)k];
        const CmdPSF_Atom& b = src->m_atoms[(size_t)k];
        const bool atom = !(a.m_name == b.m_name), res = !(a.m_resname == b.m_resname);
        count(atom || res, k, &d.any, &d.anyfirst);
        count(atom, k, &d.atom, &d.atomfirst);
        count(res, k, &d.res, &d.resfirst);
    }
    return d;
}

}  // namespace

// Places atoms by segment and residue instead of by position in the list, and returns how many
// were placed. That may be fewer than the system has; the caller decides whether a partial result
// is acceptable.
int CmdPSF::AssignByResidue(const CmdPSF* src, int residWrap)
{
    // positions, B-factors and weights come from the file
    CoordsChanged();
    SharedChanged();
    std::vector<CmdPSF_Segment> mine, theirs;
    GetSegments(&mine);
    src->GetSegments(&theirs);
    int n = 0, nwrapped = 0;
    for (const CmdPSF_Segment& seg : mine) n += seg.AssignCoordinates(src, theirs, this, residWrap, &nwrapped);
    // segments named differently in the two files (a CRD's AAL, a PSF's P1)
    // are paired by order when both hold as many
    if (n == 0 && mine.size() == theirs.size()) {
        // The second attempt starts its own tally, so the message below reports only residues from
        // the pairing that was used.
        nwrapped = 0;
        for (size_t k = 0; k < mine.size(); ++k)
            n += mine[k].AssignCoordinates(src, theirs[k], this, residWrap, &nwrapped);
    }
    if (nwrapped > 0)
        CsysUtility::logpfs("* %d residues numbered %d or more took the coordinates of the file's residue of the same "
                            "name whose number agrees modulo %d (the file holds residue numbers modulo %d)\n",
                            nwrapped, residWrap, residWrap, residWrap);
    return n;
}

// Decides what may be done with a file of equal atom count. NAMES_IN_ORDER tells the caller to
// copy by position, NAMES_MATCHED that every atom has already been placed by name, and
// NAMES_REFUSED that nothing was assigned.
CmdPSF::tnamecheck_ CmdPSF::AssignByNameWhereOrderDiffers(const CmdPSF* src, bool orderAsked, int residWrap)
{
    const int natom = GetAtomCount();
    const tnamediffs_ d = countNameMismatches(this, src);
    if (d.any == 0) return NAMES_IN_ORDER;
    // AssignByResidue writes straight into the atoms, so a match that places only some of them has
    // to be undone from this copy. It is taken after the name check, which spares systems whose
    // names agree the cost.
    const std::vector<CmdPSF_Atom> saved = m_atoms;
    const int placed = AssignByResidue(src, residWrap);
    const bool all = placed == natom;
    if (!all) m_atoms = saved;
    // " (first: atom 12 P1 3 HSE CG, file: P1 3 HSD HD1)"
    auto firstOf = [&](int k) {
        return CmdString().format("atom %d%s, file:%s", k + 1, m_atoms[(size_t)k].GetDesc(false).c_str(),
                                  src->m_atoms[(size_t)k].GetDesc(false).c_str());
    };
    const CmdString first = firstOf(d.anyfirst);
    if (all) {
        CsysUtility::logpfs("* %d atoms differ in residue or atom name from the coordinate file's atom in their place "
                            "(first: %s); coordinates assigned by residue id and atom name\n",
                            d.any, first.c_str());
        return NAMES_MATCHED;
    }
    // Reached only when matching by name left atoms out: a complete match wins even if the caller
    // asked for order.
    if (orderAsked) {
        // an atom of another name in its place is, as often as not, another
        // atom (HD1 of an HSD on the CG of an HSE): say how many
        CmdString named;
        // The first atom whose atom name differs is spelled out only when it is not the one the
        // message already names as its first.
        if (d.atom == 0)
            named = "none of them in atom name";
        else if (d.atomfirst == d.anyfirst)
            named.format("%d of them in atom name, each taking the position of the file's atom of another name",
                         d.atom);
        else
            named.format("%d of them in atom name, each taking the position of the file's atom of another name "
                         "(first: %s)",
                         d.atom, firstOf(d.atomfirst).c_str());
        CsysUtility::logpfs("* %d atoms differ in residue or atom name from the coordinate file's atom in their place "
                            "(first: %s), %s; coordinates assigned by order, as asked\n",
                            d.any, first.c_str(), named.c_str());
        return NAMES_IN_ORDER;
    }
    // positions of other atoms on these atoms would build a wrong structure;
    // the match needs the residue's name too (a file naming its waters HOH
    // places none of a TIP3 system's)
    CmdString residues;
    if (d.res > 0) {
        const CmdPSF_Atom &a = m_atoms[(size_t)d.resfirst], &b = src->m_atoms[(size_t)d.resfirst];
        residues.format("; %d of them differ in residue name (first: %s %s %s, file: %s %s %s): seq is right only "
                        "where the file holds the system's atoms in their order under other names (HOH with O for "
                        "TIP3 with OH2); for residues of another form (HSD for HSE) rename the file's residues to the "
                        "system's, load it with loadcrd ... byres and place the atoms it leaves without coordinates "
                        "with build unknowncrd",
                        d.res, a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(),
                        b.m_segname.c_str(), b.GetResidText().c_str(), b.m_resname.c_str());
    }
    CsysUtility::logpfs(
        "** %d atoms differ in residue or atom name from the coordinate file's atom in their place "
        "(first: %s), and residue id and atom name place only %d of %d atoms (a "
        "match needs segment, residue id, residue name and atom name): no coordinates assigned "
        "(loadcrd ... seq assigns them by order)%s\n",
        d.any, first.c_str(), placed, natom, residues.c_str());
    // The atoms were put back above, so the system is as it was before the attempt;
    // assignCoordinates turns this into -1.
    return NAMES_REFUSED;
}

// Returns the number of atoms placed, 0 without a source, or -1 when the names disagree and the
// assignment was refused. byName, if given, tells whether matching by name was the method used.
int CmdPSF::AssignCoordinates(const CmdPSF* src, bool inOrder, bool orderAsked, bool keepWeights, int residWrap,
                              bool* byName)
{
    bool named = false;
    if (byName) *byName = false;
    if (!src) return 0;
    // positions, and the weights of a file that has them
    CoordsChanged();
    SharedChanged();
    std::vector<double> weights;
    // Both ways of assigning can overwrite the weights with the file's, so the system's own are
    // set aside first and put back afterwards, whatever the outcome.
    if (keepWeights)
        for (const CmdPSF_Atom& a : m_atoms) weights.push_back(a.m_weight);
    const int n = assignCoordinates(src, inOrder, orderAsked, residWrap, &named);
    if (byName) *byName = named;
    if (keepWeights)
        for (size_t k = 0; k < m_atoms.size(); ++k) m_atoms[k].m_weight = weights[k];
    return n;
}

int CmdPSF::assignCoordinates(const CmdPSF* src, bool inOrder, bool orderAsked, int residWrap, bool* byName)
{
    const int natom = GetAtomCount();
    // Position in the list means something only when both hold the same number of atoms; otherwise
    // the function goes on to matching by residue, even if order was asked for.
    if (inOrder && src->GetAtomCount() == natom) {
        // by order only when the names agree: a file in another atom order
        // (a VMD PSF against a CHARMM CRD) would put other atoms' positions
        // on these atoms
        const tnamecheck_ c = AssignByNameWhereOrderDiffers(src, orderAsked, residWrap);
        *byName = c == NAMES_MATCHED;
        if (c == NAMES_MATCHED) return natom;
        if (c == NAMES_REFUSED) return -1;
        for (size_t k = 0; k < m_atoms.size(); ++k) {
            const CmdPSF_Atom& b = src->m_atoms[k];
            const double p[3] = {b.m_crd.x, b.m_crd.y, b.m_crd.z};
            // the file's placeholder: no coordinates
            if (b.IsCrdInitiated())
                m_atoms[k].SetCrd(p);
            else
                m_atoms[k].ResetCoordinates();
            // B-factor and weight are taken even from an atom whose position is the placeholder.
            m_atoms[k].m_bfactor = b.m_bfactor;
            m_atoms[k].m_weight = b.m_weight;
        }
        return natom;
    }
    if (inOrder) {
        CsysUtility::logpfs("* the coordinates count is not equal to the number of atoms in the PSF\n");
        CsysUtility::logpfs("* will try assignment by residue id\n");
    }
    *byName = true;
    // May place only part of the atoms, and unlike the refused case above, such a partial result
    // is kept.
    return AssignByResidue(src, residWrap);
}

// --------------------------------------------------------- periodic cell

bool CmdPSF::SetupPBCBox(const CmdString& cellType, const double* values)
{
    // The box judges its own input: the return value is read back from it after Init, and an
    // invalid box makes the wrapping functions below do nothing.
    m_box.Init(cellType, values);
    CoordsChanged();
    return m_box.IsValid();
}

// One wrapping step of a topology atom group: the group moves by the image
// translation that brings the centre of its bounding box strictly nearest to
// the box centre. The commands that wrap a system repeat passes until no
// group moves.
bool CmdPSF::Image2Cell(CmdPSF_AtomGroup* group)
{
    if (!group || !m_box.IsValid()) return false;
    CmdXYZCoord shift;
    // No shift means the group already lies at its nearest image. Returning false here is what
    // lets the repeated passes come to an end.
    if (!m_box.ImageShiftOf(group->GetCenter(this), &shift)) return false;
    group->Translate(this, shift);
    return true;
}

namespace {

// Offers each unit one step and returns how many moved; zero means that all of them have settled.
int wrapPass(CmdPSF* psf, std::vector<CmdPSF_AtomGroup>* units)
{
    int moved = 0;
    for (CmdPSF_AtomGroup& u : *units)
        if (psf->Image2Cell(&u)) ++moved;
    return moved;
}

}  // namespace

// A single pass, so a unit that needs several steps may not have arrived yet; WrapImageGroups
// repeats until nothing moves.
int CmdPSF::TransGroups2PrimaryBox()
{
    if (m_imggroups.empty() || !m_box.IsValid()) return 0;
    std::vector<CmdPSF_AtomGroup> units = GetWrapUnits(m_imggroups);
    return wrapPass(this, &units);
}

int CmdPSF::WrapImageGroups()
{
    // Every move brings a unit strictly nearer the cell centre, so the
    // passes end; the bound only guards against coordinates far out of range.
    const int MAXPASSES = 100000;
    std::vector<CmdPSF_AtomGroup> units;
    // The units are worked out once and reused for every pass. Without image groups or a valid
    // cell the list stays empty, the first pass moves nothing and the result is 0.
    if (!m_imggroups.empty() && m_box.IsValid()) units = GetWrapUnits(m_imggroups);
    int total = 0;
    for (int pass = 0; pass < MAXPASSES; ++pass) {
        const int n = wrapPass(this, &units);
        CsysUtility::logp("...try %d, total %d groups translated\n", pass, n);
        // Counts moves, not distinct units: passes that move 5, 2 and 0 units return 7, though the
        // 2 may be among the 5.
        total += n;
        if (n == 0) return total;
    }
    // Reached only if every pass up to the bound still moved something; the positions then stay as
    // the last pass left them.
    CsysUtility::logpfs("* image groups still moving after %d passes\n", MAXPASSES);
    return total;
}
