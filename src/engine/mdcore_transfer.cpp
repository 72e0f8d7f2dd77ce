// The engine and the molecular system: coordinates, cell, fixed flags and
// frictions back and forth, reference sets, and the text writer of the
// engine's positions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_writeutil.h"

namespace {

// These values index count[] and hash[] of a term print as well as kTermNames, so their order has
// to agree with the names. ForeignReason walks all three with one counter from 0 to 4 and reports
// the first kind that differs.
enum { TERM_BOND, TERM_ANGLE, TERM_DIHE, TERM_IMPR, TERM_CMAP };
const char* const kTermNames[5] = {"bonds", "angles", "dihedrals", "impropers", "cross terms"};

// The SplitMix64 step. The unsigned overflow is intended, and as each xor-shift and each
// multiplication by an odd number can be undone, two different inputs never give the same result.
unsigned long long mix(unsigned long long x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Each number goes into the running value, so the result depends on the order: 3, 7 and 7, 3 give
// different chains. That is why addTerm settles the orientation of a term first. With n = 0 the
// start value h comes back unchanged.
unsigned long long hashInts(const int* a, int n, unsigned long long h)
{
    for (int k = 0; k < n; k++) h = mix(h ^ (unsigned long long)(unsigned)a[k]);
    return h;
}

// One term into the print of its kind; a reversible term counts in the
// orientation whose atom list is the smaller.
void addTerm(tmdcore_termprint_* p, int kind, const int* atoms, int n, bool reversible)
{
    // A copy, because the caller's atoms are const and may have to be turned round. Eight places
    // hold the largest term, a cross term; n must not exceed them.
    int a[8];
    for (int k = 0; k < n; k++) a[k] = atoms[k];
    const std::reverse_iterator<int*> rb(a + n), re(a + 0);
    // An angle 9-4-2 reads 2-4-9 from its end, which is smaller, so it is stored as 2-4-9 and
    // hashes like an angle that was listed that way round.
    if (reversible && std::lexicographical_compare(rb, re, a + 0, a + n)) std::reverse(a, a + n);
    p->count[kind]++;
    // The hashes of the terms are added up, so the order in which a list holds its terms does not
    // matter. A sum, unlike an xor, also keeps a term that occurs twice from cancelling itself.
    // The kind enters through the start value.
    p->hash[kind] += hashInts(a, n, mix((unsigned long long)kind + 1));
}

// Two names, character for character (inline: every command compares the
// names of all atoms, many thousand of them, with the engine's).
inline bool sameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // This test comes first, so a name that is the beginning of the other fails here, its
        // terminator against a character. Both names must be terminated, as nothing else ends the
        // loop.
        if (*a != *b) return false;
        if (*a == 0) return true;
    }
}

// The atom is the one the engine took: residue number and insertion code,
// atom, residue and segment names.
bool sameAtom(const CmdPSF_Atom& a, int resid, char icode, const char (*names)[CmdPSF_TypeName::MAXLEN + 1])
{
    // names holds segment, residue and atom name in this order, as AtomIdsOf fills it. The number
    // and the insertion code come first, so that a difference there saves the string comparisons.
    return a.m_resid == resid && a.m_icode == icode && sameName(a.m_name.c_str(), names[2]) &&
           sameName(a.m_resname.c_str(), names[1]) && sameName(a.m_segname.c_str(), names[0]);
}

// The system's side of the comparison with CmdCore::TermPrint. Both must pass the same kinds and
// the same reversible flags to addTerm, or equal topologies would get different prints.
tmdcore_termprint_ termPrintOf(const CmdPSF& psf)
{
    tmdcore_termprint_ p;
    for (const CmdPSF_Bond& t : psf.m_bonds) {
        const int a[2] = {t.m_i, t.m_j};
        addTerm(&p, TERM_BOND, a, 2, true);
    }
    for (const CmdPSF_Angl& t : psf.m_angls) {
        const int a[3] = {t.m_i, t.m_j, t.m_k};
        addTerm(&p, TERM_ANGLE, a, 3, true);
    }
    for (const CmdPSF_Dihe& t : psf.m_dihes) {
        const int a[4] = {t.m_i, t.m_j, t.m_k, t.m_l};
        addTerm(&p, TERM_DIHE, a, 4, true);
    }
    for (const CmdPSF_Impr& t : psf.m_imprs) {
        const int a[4] = {t.m_i, t.m_j, t.m_k, t.m_l};
        // Not reversible: an improper listed as l-k-j-i counts as another term than i-j-k-l, and
        // the same holds for the cross terms below.
        addTerm(&p, TERM_IMPR, a, 4, false);
    }
    for (const CmdPSF_Cmap& t : psf.m_cmaps) addTerm(&p, TERM_CMAP, t.m_atoms, 8, false);
    return p;
}

// The restraints or the reaction coordinates of a list, in order: kind,
// atom groups and (coordinates only: restraints keep no name in the setup
// file) name.
unsigned long long listPrint(const std::vector<CmdReactCoord>& list, bool names)
{
    // Unlike a term print, this value chains the entries, so the same restraints in another order
    // give another print. The length is the start value.
    unsigned long long h = mix(list.size());
    for (const CmdReactCoord& rc : list) {
        h = mix(h ^ (unsigned long long)(unsigned)rc.m_itype);
        h = mix(h ^ rc.m_groups.size());
        // The group's size goes in ahead of its atoms, so that the groups {1, 2}, {3} and {1}, {2,
        // 3} do not run together into the same sequence.
        for (const CmdPSF_AtomGroup& g : rc.m_groups) h = hashInts(g.m_atoms.data(), g.size(), mix(h ^ g.m_atoms.size()));
        if (!names) continue;
        CmdString name(rc.m_name);
        // Done on a copy, so that names differing only in what trim() removes count as equal while
        // the list itself stays untouched.
        name.trim();
        for (const char* c = name.c_str(); *c; c++) h = mix(h ^ (unsigned char)*c);
    }
    return h;
}

CmdString listReason(const char* what, const std::vector<CmdReactCoord>& engine,
                     const std::vector<CmdReactCoord>& system, bool names)
{
    // Stays empty when the lists agree; ForeignReason takes an empty text as a match. Sizes are
    // compared before the prints, so the message can give both numbers when they differ.
    CmdString why;
    if (engine.size() != system.size())
        why.format("the MD engine's %s are not the system's (%d in the engine, %d in the system)", what,
                   (int)engine.size(), (int)system.size());
    else if (listPrint(engine, names) != listPrint(system, names))
        why.format("the MD engine's %s are not the system's (%d each, of other kinds, atoms or names)", what,
                   (int)engine.size());
    return why;
}

}  // namespace

// The engine's side of termPrintOf. The atom indices are used as they stand in m_bondterms,
// without the O2N or N2O lists, so the two prints can agree only if the terms carry the system's
// own numbering.
tmdcore_termprint_ CmdCore::TermPrint() const
{
    tmdcore_termprint_ p;
    const CmdCore_BondTerms& b = m_bondterms;
    for (int k = 0; k < b.m_nbonds; k++) {
        const int a[2] = {b.m_bonds[(size_t)k].i, b.m_bonds[(size_t)k].j};
        addTerm(&p, TERM_BOND, a, 2, true);
    }
    for (int k = 0; k < b.m_nangls; k++) {
        const tbonded_angl_& t = b.m_angls[(size_t)k];
        const int a[3] = {t.i, t.j, t.k};
        addTerm(&p, TERM_ANGLE, a, 3, true);
    }
    for (int k = 0; k < b.m_ndihes; k++) {
        const tbonded_dihe_& t = b.m_dihes[(size_t)k];
        const int a[4] = {t.i, t.j, t.k, t.l};
        addTerm(&p, TERM_DIHE, a, 4, true);
    }
    for (int k = 0; k < b.m_nimprs; k++) {
        const tbonded_dihe_& t = b.m_imprs[(size_t)k];
        const int a[4] = {t.i, t.j, t.k, t.l};
        addTerm(&p, TERM_IMPR, a, 4, false);
    }
    for (int k = 0; k < b.m_ncmaps; k++) addTerm(&p, TERM_CMAP, b.m_cmaps[(size_t)k].atoms, 8, false);
    return p;
}

// The identities are in the system's atom order, not the engine's internal one, so ForeignReason
// can compare entry t directly with atom t of the system.
std::vector<CmdCore::tatomid_> CmdCore::AtomIdsOf(const CmdPSF& psf)
{
    std::vector<tatomid_> ids(psf.m_atoms.size());
    for (size_t t = 0; t < ids.size(); t++) {
        const CmdPSF_Atom& a = psf.m_atoms[t];
        tatomid_& id = ids[t];
        id.resid = a.m_resid;
        id.icode = a.m_icode;
        const CmdPSF_TypeName* names[3] = {&a.m_segname, &a.m_resname, &a.m_name};
        // strncpy fills the rest of the field with zeros. The field has room for MAXLEN characters
        // and a terminator, which sameName relies on.
        for (int k = 0; k < 3; k++) std::strncpy(id.names[k], names[k]->c_str(), sizeof id.names[k]);
    }
    return ids;
}

// Returns an empty text if engine and system agree up to the given level, else the first reason
// why not. The levels build on each other: atoms, then terms, then restraints and reaction
// coordinates. Though const, it remembers what it found: m_atomids after a first match by mass and
// m_psfversion after a first match of the terms, which makes later calls stricter.
CmdString CmdCore::ForeignReason(const CmdPSF* psf, tmatch_ level) const
{
    CmdString why;
    if (!psf) return why.format("the MD engine has no molecular system to compare with");
    if (psf->GetAtomCount() != m_natoms)
        return why.format("the MD engine holds %d atoms, the system %d", m_natoms, psf->GetAtomCount());
    if (m_atomids.empty()) {
        // loaded from a setup file: the masses stand for the atoms' names
        for (int t = 0; t < m_natoms; t++) {
            // m_mass is in internal order, so the system's atom t is looked up through m_listsO2N.
            const double me = m_mass[(size_t)m_listsO2N[(size_t)t]];
            const CmdPSF_Atom& a = psf->m_atoms[(size_t)t];
            // The tolerance is relative with a floor: a mass of 12.011 may be off by about 1.2e-4,
            // a mass below 1 by 1e-5.
            if (std::fabs(me - a.m_mass) <= 1e-5 * std::max(1.0, std::fabs(me))) continue;
            return why.format("the MD engine's atoms are not the system's, or not in its order: atom %d (%s %s %s %s) "
                              "has the mass %g in the system, %g in the engine",
                              t + 1, a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(),
                              a.m_name.c_str(), a.m_mass, me);
        }
        // the atoms are this system's: so they stay until its atoms change
        m_atomids = AtomIdsOf(*psf);
    } else {
        for (int t = 0; t < m_natoms; t++) {
            const tatomid_& id = m_atomids[(size_t)t];
            // The comparison is position by position, so exchanging two atoms of different
            // identity is noticed although the count is unchanged.
            if (sameAtom(psf->m_atoms[(size_t)t], id.resid, id.icode, id.names)) continue;
            const CmdPSF_Atom& a = psf->m_atoms[(size_t)t];
            return why.format("the MD engine was built before atoms of the system were reordered, added, removed or "
                              "renamed: atom %d (%s %s %s %s) is not the engine's",
                              t + 1, a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(),
                              a.m_name.c_str());
        }
    }
    if (level == MATCH_ATOMS) return why;
    // Version 0 means that none has been recorded yet, and then the term prints alone decide. With
    // a recorded version a different one is enough for a mismatch, even if the terms would still
    // be equal.
    if (m_psfversion != 0 && m_psfversion != psf->GetTopologyVersion())
        return why.format("the MD engine was built before the system was edited or read anew");
    const tmdcore_termprint_ sys = termPrintOf(*psf);
    for (int k = 0; k < 5; k++) {
        if (sys.count[k] != m_termprint.count[k])
            return why.format("the MD engine's %s are not the system's (%ld in the engine, %ld in the system)",
                              kTermNames[k], m_termprint.count[k], sys.count[k]);
        if (sys.hash[k] != m_termprint.hash[k])
            return why.format("the MD engine's %s are not the system's (%ld each, between other atoms)",
                              kTermNames[k], sys.count[k]);
    }
    // the terms are the system's: so they stay until it is edited
    if (m_psfversion == 0) m_psfversion = psf->GetTopologyVersion();
    if (level == MATCH_TERMS) return why;
    // both lists are named when both differ
    const CmdString rest = listReason("restraints", m_restraints, psf->m_restraints, false);
    const CmdString coords = listReason("reaction coordinates", m_reactcoords, psf->m_reactcoords, true);
    // If only one list differs its reason is returned; if neither does, coords is empty and so is
    // the result.
    if (rest.isEmpty() || coords.isEmpty()) return rest.isEmpty() ? coords : rest;
    return why.format("%s, and %s", rest.c_str(), coords.c_str());
}

bool CmdCore::MatchesAtoms(const CmdPSF* psf) const { return psf && ForeignReason(psf, MATCH_ATOMS).isEmpty(); }

bool CmdCore::MatchesTerms(const CmdPSF* psf) const { return psf && ForeignReason(psf, MATCH_TERMS).isEmpty(); }

// The strictest of the three tests: MATCH_LISTS runs through the atom and term checks before it
// compares the lists.
bool CmdCore::MatchesSystem(const CmdPSF* psf) const { return psf && ForeignReason(psf, MATCH_LISTS).isEmpty(); }

// Stale means the same number of atoms but other identities. A system with another number of
// atoms, or none at all, gives false here although it does not match either.
bool CmdCore::IsStaleFor(const CmdPSF* psf) const
{
    return psf && psf->GetAtomCount() == m_natoms && !MatchesAtoms(psf);
}

// The guard in front of the copies between engine and system. With equal atom counts it logs the
// reason and the advice to rebuild, and the caller's failure text is not printed; with a missing
// system or another count it logs the count message followed by that text.
bool CmdCore::CheckSystemMatch(const CmdPSF* psf, const char* failure) const
{
    const CmdString why = ForeignReason(psf, MATCH_ATOMS);
    if (why.isEmpty()) return true;
    if (psf && psf->GetAtomCount() == m_natoms) {
        CsysUtility::logpfs("* %s: nothing is copied between them; rebuild it (build core)\n", why.c_str());
        return false;
    }
    CsysUtility::logpfs("the # of atoms in mdcore != the # of atoms in PSF\n");
    CsysUtility::logpf("%s", failure);
    return false;
}

bool CmdCore::UpdateCoord(const CmdPSF* psf, bool box)
{
    if (!CheckSystemMatch(psf, "** coordinates updating failed\n")) return false;
    // The system's atom j goes to the internal place m_listsO2N[j], as three consecutive numbers.
    // Copying without the list would hand coordinates to the wrong atoms.
    for (int j = 0; j < m_natoms; j++) psf->m_atoms[(size_t)j].m_crd.Copyto(&m_x[3 * (size_t)m_listsO2N[(size_t)j]]);
    CoordsChanged();
    if (box) CopyBoxFromPSF(psf);
    m_bneedupdate = true;
    // A negative result makes the call fail, but by now the positions, and the cell if asked for,
    // have been replaced. Only a failure of the check at the top leaves the engine as it was.
    return MakeMoleculesWhole(psf) >= 0;
}

bool CmdCore::CopyCoord2PSF(CmdPSF* psf, bool box) const
{
    if (!CheckSystemMatch(psf, "** failed to swap coordinates from core to PSF\n")) return false;
    for (int j = 0; j < m_natoms; j++) {
        // The inverse of UpdateCoord: read from the internal place, written to the system's atom
        // j.
        const double* p = &m_x[3 * (size_t)m_listsO2N[(size_t)j]];
        CmdXYZCoord& c = psf->m_atoms[(size_t)j].m_crd;
        c.x = p[0];
        c.y = p[1];
        c.z = p[2];
    }
    psf->CoordsChanged();
    if (box) CopyBox2PSF(psf);
    return true;
}

// The flags in m_bfreeTR are only ever raised here. If no atom is fixed any more, they keep the
// values they had.
bool CmdCore::UpdateAtomFixed(const CmdPSF* psf)
{
    if (!CheckSystemMatch(psf, "** atom fixed updating failed\n")) return false;
    for (int j = 0; j < m_natoms; j++) m_ifixed[(size_t)m_listsO2N[(size_t)j]] = psf->m_atoms[(size_t)j].m_imove;
    CountFixed();
    // fixed atoms leave the system no overall motion to take out; the
    // constraints between mobile atoms stay taken away (the next run counts
    // again for its own settings)
    if (HasAtomFixed())
        for (bool& f : m_bfreeTR) f = true;
    SharedChanged(SHARED_FIXED);
    // Computed last, once the fixed flags, their count and m_bfreeTR are settled.
    m_ndegf = DegreesOfFreedom();
    return true;
}

void CmdCore::CopyBoxFromPSF(const CmdPSF* psf)
{
    // A system without a valid cell leaves the engine's cell in force instead of clearing it.
    if (!psf->m_box.IsValid()) return;
    m_cell = psf->m_box;
    // A new cell is announced like new positions, even when this is called without a coordinate
    // update.
    CoordsChanged();
}

void CmdCore::CopyBox2PSF(CmdPSF* psf) const
{
    // The same rule in the other direction: an engine without a valid cell does not wipe the
    // system's box.
    if (!m_cell.IsValid()) return;
    psf->m_box = m_cell;
    psf->CoordsChanged();
}

void CmdCore::CopyCoord2Ref1()
{
    if (m_natoms < 1) return;
    // The flag stands for existing storage: the first call allocates, later ones overwrite.
    // SetShared keeps to this by dropping the flag and the storage together.
    if (!m_bref1) Allocate(m_xref1, 3L * m_natoms, "tavirreal", "m_xref1");
    // The set is kept in internal order like m_x; GetShared and SetShared translate it to and from
    // the system's order.
    std::copy(m_x.begin(), m_x.begin() + 3L * m_natoms, m_xref1.begin());
    m_bref1 = true;
    SharedChanged(SHARED_REF1);
}

void CmdCore::CopyCoord2Ref2()
{
    if (m_natoms < 1) return;
    // Works as in CopyCoord2Ref1, with a flag and storage of its own, so either set can exist
    // without the other.
    if (!m_bref2) Allocate(m_xref2, 3L * m_natoms, "tavirreal", "m_xref2");
    std::copy(m_x.begin(), m_x.begin() + 3L * m_natoms, m_xref2.begin());
    m_bref2 = true;
    SharedChanged(SHARED_REF2);
}

// ------------------------------------------------- data shared with the system

void CmdCore::GetShared(int kind, std::vector<double>* v) const
{
    const int n = m_natoms;
    const int* o2n = m_listsO2N.data();
    // Cleared before anything else, so an empty result stands for a reference set that is not
    // there or a kind that is not known.
    v->clear();
    switch (kind) {
    case SHARED_REF1:
    case SHARED_REF2: {
        const bool one = kind == SHARED_REF1;
        if (!(one ? m_bref1 : m_bref2) || n < 1) return;
        const double* r = (one ? m_xref1 : m_xref2).data();
        v->resize(3 * (size_t)n);
        // If atom 2 sits at internal place 5, r[15] to r[17] go to (*v)[6] to (*v)[8].
        for (int j = 0; j < n; j++) std::copy(r + 3 * (size_t)o2n[j], r + 3 * (size_t)o2n[j] + 3, &(*v)[3 * (size_t)j]);
        return;
    }
    case SHARED_MASS:
    case SHARED_CHARGE:
    case SHARED_WEIGHT:
        v->resize((size_t)n);
        for (int j = 0; j < n; j++) {
            const size_t i = (size_t)o2n[j];
            (*v)[(size_t)j] = kind == SHARED_MASS ? m_mass[i] : kind == SHARED_CHARGE ? m_charge[i] : m_weight[i];
        }
        return;
    case SHARED_FRICTION:  // kept in topology order
        v->assign(m_fric.begin(), m_fric.begin() + n);
        return;
    case SHARED_FIXED:
        v->resize((size_t)n);
        // A double holds every int exactly, so the cast back in SetShared recovers the flag.
        for (int j = 0; j < n; j++) (*v)[(size_t)j] = (double)m_ifixed[(size_t)o2n[j]];
        return;
    case SHARED_IMGGROUPS:
        // Each group is written as its count followed by its atoms: the groups {4, 5, 6} and {9}
        // become 3, 4, 5, 6, 1, 9.
        for (int g = 0; g < m_nImgGroups; g++) {
            const tmdcore_atomgroup_& grp = m_ImgGroups[(size_t)g];
            v->push_back((double)grp.count);
            v->insert(v->end(), grp.atoms, grp.atoms + grp.count);
        }
        return;
    case SHARED_SHAKE: {
        // the pairs hold internal indices and squared lengths
        std::vector<tshake_pair_> pairs = m_shake.GetPairs();
        // pairs is a local copy, so the renumbering leaves the indices inside m_shake internal.
        for (tshake_pair_& p : pairs) {
            p.i = m_listsN2O[(size_t)p.i];
            p.j = m_listsN2O[(size_t)p.j];
        }
        SharedShakeForm(pairs, n, v);
        return;
    }
    default:
        return;
    }
}

// The counterpart of GetShared, with v in the system's atom order. A false result means that the
// kind cannot be set or that a per-atom list has the wrong length; nothing has been changed then.
bool CmdCore::SetShared(int kind, const std::vector<double>& v)
{
    const int n = m_natoms;
    const int* o2n = m_listsO2N.data();
    const bool perAtom = v.size() == (size_t)n;
    switch (kind) {
    case SHARED_REF1:
    case SHARED_REF2: {
        const bool one = kind == SHARED_REF1;
        bool& present = one ? m_bref1 : m_bref2;
        std::vector<double>& r = one ? m_xref1 : m_xref2;
        // A length that does not fit is no error for a reference set but means that there is none,
        // so the empty vector GetShared gives for a missing set removes it here.
        if (v.size() != 3 * (size_t)n || n < 1) {
            present = false;
            // Swapping with a temporary gives the memory back, which clear() would not do.
            std::vector<double>().swap(r);
        } else {
            if (r.size() < 3 * (size_t)n) Allocate(r, 3L * n, "tavirreal", one ? "m_xref1" : "m_xref2");
            for (int j = 0; j < n; j++) std::copy(&v[3 * (size_t)j], &v[3 * (size_t)j] + 3, &r[3 * (size_t)o2n[j]]);
            present = true;
        }
        break;
    }
    case SHARED_MASS:
    case SHARED_CHARGE:
    case SHARED_WEIGHT:
        if (!perAtom) return false;
        for (int j = 0; j < n; j++) {
            const size_t i = (size_t)o2n[j];
            (kind == SHARED_MASS ? m_mass[i] : kind == SHARED_CHARGE ? m_charge[i] : m_weight[i]) = v[(size_t)j];
        }
        if (kind == SHARED_MASS) {
            // The values derived from the masses are renewed only after the whole loop has stored
            // the new ones.
            CalcAMass();
            m_totmass = GetTotalMass();
        }
        if (kind == SHARED_CHARGE) ChargesChanged();
        break;
    case SHARED_FRICTION:
        if (!perAtom) return false;
        std::copy(v.begin(), v.end(), m_fric.begin());
        break;
    case SHARED_FIXED:
        if (!perAtom) return false;
        for (int j = 0; j < n; j++) m_ifixed[(size_t)o2n[j]] = (int)v[(size_t)j];
        CountFixed();
        m_bneedupdate = true;
        break;
    case SHARED_IMGGROUPS: {
        std::vector<CmdPSF_AtomGroup> groups;
        SharedGroupsOf(v, &groups);
        SetImgGroups(groups);
        // Leaves at once, so the SharedChanged call at the end is not reached for this kind.
        return true;
    }
    default:  // SHAKE: the groups of a division and the degrees of freedom follow the pairs
        return false;
    }
    SharedChanged(kind);
    return true;
}

// Renews what depends on the charges, so it has to be called after m_charge holds the new values,
// as SetShared does.
void CmdCore::ChargesChanged()
{
    m_netcharge = GetTotalCharge();
    m_nonbondterms.LeaveClasses(m_natoms, m_charge.data());
    m_bneedupdate = true;
}

// ------------------------------------------------------------ text writers

bool CmdCore::WriteCoord(const char* path) const
{
    // In this case the call reports success without opening a file, so a true result alone does
    // not mean that one was written.
    if (!CsysUtility::isFullFunction()) return true;
    if (m_natoms < 1) {
        CsysUtility::logpfs("no atoms found in the system, please check your setup\n");
        return false;
    }
    psfwrite::TextSink out;
    if (!out.Open(CmdString(path))) return false;
    out.printf("#    Generated by %s\n", psfwrite::kGeneratedBy);
    out.printf("#    Created date: %s\n", psfwrite::titleDate().c_str());
    if (m_cell.IsValid())
        out.printf("[BOX] %g  %g  %g  %g  %g  %g\n", m_cell.GetA(), m_cell.GetB(), m_cell.GetC(), m_cell.GetAlpha(),
                   m_cell.GetBeta(), m_cell.GetGamma());
    out.printf("# format of data section\n");
    out.printf("#       X         Y         Z      weight      fric_co\n");
    out.printf("[X Y Z] %d\n", m_natoms);
    // Atoms are written in the system's order, and the loop ends early once the sink reports an
    // error; Close() then gives the result of the whole write.
    for (int j = 0; j < m_natoms && out.ok(); j++) {
        const size_t i = (size_t)m_listsO2N[(size_t)j];
        const double* p = &m_x[3 * i];
        // Two different indices on purpose: weights are in internal order, frictions in the
        // system's.
        out.printf("%12g %12g %12g %12g %12g\n", p[0], p[1], p[2], m_weight[i], m_fric[(size_t)j]);
    }
    return out.Close();
}
