// Packing the bonded terms: the molecular system's parameterised terms and
// the force-field entries they use become the flat kernel tables.
#include "force/mdbondterms.h"

#include <algorithm>
#include <memory>

#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcore_termrecords.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kRadPerDeg;
using mdconst::kPi;

// The force-field entries the terms of one kind use: ascending, no repeats.
// The position of an entry in this list is its index in the packed table.
class UsedEntries {
public:
    // Takes entries in the order terms are met, repeats included. The readers below rely on a
    // sorted list, so finish() has to run after the last add() and before fits(), packed() or
    // indexing.
    void add(int ffIndex) { m_list.push_back(ffIndex); }
    void finish()
    {
        // Sorting comes first because std::unique drops only neighbouring repeats. Entries 7, 3,
        // 7, 12 become 3, 7, 12.
        std::sort(m_list.begin(), m_list.end());
        m_list.erase(std::unique(m_list.begin(), m_list.end()), m_list.end());
    }
    int size() const { return (int)m_list.size(); }
    int operator[](int r) const { return m_list[(size_t)r]; }
    // Binary search for the row of an entry: in the list 3, 7, 12 entry 12 gives 2. It is
    // meaningful only for an entry that was added; another value would give the row of the next
    // larger one without an error.
    int packed(int ffIndex) const
    {
        return (int)(std::lower_bound(m_list.begin(), m_list.end(), ffIndex) - m_list.begin());
    }
    // the largest entry lies inside a list of n entries
    bool fits(size_t n, const char* kind) const
    {
        // After finish() the last element is the largest, so one comparison covers the upper bound
        // of the whole list. With n = 5, entry 4 passes and 5 fails; an empty list passes even
        // when n is 0.
        if (m_list.empty() || (size_t)m_list.back() < n) return true;
        CsysUtility::logpfs("** a %s term names parameter entry %d, the force field holds %d such entries\n", kind,
                            m_list.back(), (int)n);
        return false;
    }

private:
    std::vector<int> m_list;
};

// psi0 of a harmonic improper folded into (-pi, pi], so that the folded
// difference psi - psi0 needs one correction at most
double foldAngle(double a)
{
    // The remainder lies in [-pi, pi], both ends included: 270 degrees becomes -90. The next line
    // moves only the lower end, so -180 becomes +180.
    a = std::remainder(a, 2.0 * kPi);
    return a <= -kPi ? a + 2.0 * kPi : a;
}

}  // namespace

CmdCore_BondTerms::CmdCore_BondTerms()
    : m_nbonds(0), m_nangls(0), m_nureys(0), m_ndihes(0), m_nimprs(0), m_ncmaps(0), m_ntypes_bond(0),
      m_ntypes_angl(0), m_ntypes_urey(0), m_ntypes_dihe(0), m_ntypes_impr(0), m_ntypes_cmap(0), m_bowned(false)
{
}

CmdCore_BondTerms::~CmdCore_BondTerms() { release(); }

void CmdCore_BondTerms::release()
{
    m_nbonds = m_nangls = m_nureys = m_ndihes = m_nimprs = m_ncmaps = 0;
    m_ntypes_bond = m_ntypes_angl = m_ntypes_urey = m_ntypes_dihe = m_ntypes_impr = m_ntypes_cmap = 0;
    // swap with empties: the memory goes back, not only the sizes
    std::vector<tbonded_bond_>().swap(m_bonds);
    std::vector<tbonded_angl_>().swap(m_angls);
    std::vector<tbonded_urey_>().swap(m_ureys);
    std::vector<tbonded_dihe_>().swap(m_dihes);
    std::vector<tbonded_dihe_>().swap(m_imprs);
    std::vector<tbonded_cmap_>().swap(m_cmaps);
    for (std::vector<unsigned char>* f : {&m_icbonds, &m_icangls, &m_icureys, &m_icdihes, &m_icimprs, &m_iccmaps})
        std::vector<unsigned char>().swap(*f);
    std::vector<tbonded_type_bond_>().swap(m_types_bond);
    std::vector<tbonded_type_angl_>().swap(m_types_angl);
    std::vector<tbonded_type_urey_>().swap(m_types_urey);
    std::vector<tbonded_type_dihe_>().swap(m_types_dihe);
    std::vector<tbonded_type_impr_>().swap(m_types_impr);
    std::vector<tbonded_type_cmap_>().swap(m_types_cmap);
    std::vector<int>().swap(m_dihe_types);
    std::vector<int>().swap(m_impr_types);
    std::vector<double>().swap(m_cmap_coef);
    m_bowned = false;
}

// Builds all tables or none. The packers append to the member vectors, so old content is released
// first, and a failure in a later kind also discards the kinds already packed.
bool CmdCore_BondTerms::InitAndBuild(const CmdPSF* psf, const CdaZuro* ff)
{
    release();
    if (!psf || !ff) {
        CsysUtility::logpfs("** bonded terms need a molecular system and a force field\n");
        return false;
    }
    const bool ok = PackBonds(psf, ff) && PackAngles(psf, ff) && PackDihedrals(psf, ff) &&
                    PackImpropers(psf, ff) && PackCmaps(psf, ff);
    if (!ok) {
        release();
        return false;
    }
    // Sizes its arrays from the term counts, which the packers have set by now.
    AllocateFlags();
    return true;
}

bool CmdCore_BondTerms::PackBonds(const CmdPSF* psf, const CdaZuro* ff)
{
    UsedEntries used;
    tmdcore_bond_ rec;
    for (const CmdPSF_Bond& b : psf->m_bonds) {
        // Skipped terms leave no gap, so a position in m_bonds is not a position in the molecular
        // system's bond list.
        if (!b.IsValidFF()) continue;
        b.copyTo(&rec);
        m_bonds.push_back({rec.i, rec.j, rec.itype});
        used.add(rec.itype);
    }
    used.finish();
    // Has to come before the loop below, which indexes the force field without a check of its own.
    if (!used.fits(ff->m_bonds.size(), "bond")) return false;
    tmdcore_type_bond_ p;
    for (int r = 0; r < used.size(); r++) {
        ff->m_bonds[(size_t)used[r]].copyTo(&p);
        m_types_bond.push_back({p.k, p.b0});
    }
    // Until here itype is a force-field index; packed rows are known only once every term has been
    // seen. Bonds with entries 12, 3, 12 end with types 1, 0, 1 into a table of two rows.
    for (tbonded_bond_& t : m_bonds) t.itype = used.packed(t.itype);
    m_nbonds = (int)m_bonds.size();
    m_ntypes_bond = used.size();
    return true;
}

// Angles and their Urey-Bradley terms: an angle whose entry gives a
// Urey-Bradley distance has one (also with a force constant of 0).
bool CmdCore_BondTerms::PackAngles(const CmdPSF* psf, const CdaZuro* ff)
{
    UsedEntries used, usedUB;
    tmdcore_angl_ rec;
    tmdcore_urey_ urec;
    for (const CmdPSF_Angl& a : psf->m_angls) {
        if (!a.IsValidFF()) continue;
        a.copyTo(&rec);
        m_angls.push_back({rec.i, rec.j, rec.k, rec.itype});
        used.add(rec.itype);
        // The range is tested here because fits() runs only after this loop. An angle with an
        // entry past the end is passed over at this point and makes the whole packing fail below.
        if ((size_t)rec.itype >= ff->m_angls.size() || !ff->m_angls[(size_t)rec.itype].HasUreyBradley()) continue;
        a.copyTo(&urec);
        m_ureys.push_back({urec.i, urec.k, urec.itype});
        // Urey-Bradley rows are numbered apart from the angle rows, so the same force-field entry
        // can be row 5 of one table and row 0 of the other.
        usedUB.add(urec.itype);
    }
    used.finish();
    usedUB.finish();
    if (!used.fits(ff->m_angls.size(), "angle")) return false;
    tmdcore_type_angl_ p;
    for (int r = 0; r < used.size(); r++) {
        ff->m_angls[(size_t)used[r]].copyTo(&p);
        m_types_angl.push_back({p.k, p.theta0 * kRadPerDeg});
    }
    tmdcore_type_urey_ u;
    for (int r = 0; r < usedUB.size(); r++) {
        ff->m_angls[(size_t)usedUB[r]].copyTo(&u);
        m_types_urey.push_back({u.k, u.s0});
    }
    for (tbonded_angl_& t : m_angls) t.itype = used.packed(t.itype);
    for (tbonded_urey_& t : m_ureys) t.itype = usedUB.packed(t.itype);
    m_nangls = (int)m_angls.size();
    m_nureys = (int)m_ureys.size();
    m_ntypes_angl = used.size();
    m_ntypes_urey = usedUB.size();
    return true;
}

namespace {

// The terms of dihedral-like records: the parameterised ones, each with its
// non-negative entries in their order, into one flat index array.
template <class Term, class Rec>
void packDiheLike(const std::vector<Term>& terms, std::vector<tbonded_dihe_>* out, std::vector<int>* types,
                  UsedEntries* used)
{
    Rec rec;
    for (const Term& d : terms) {
        if (!d.IsValidFF()) continue;
        d.copyTo(&rec);
        // The current length of the flat array is the start of this term's range, so it is taken
        // before any entry is pushed. Terms with entries {4, 9} and {2, -1} give the array 4, 9, 2
        // with start 0, count 2 and start 2, count 1.
        tbonded_dihe_ t{rec.i, rec.j, rec.k, rec.l, (int)types->size(), 0};
        for (int e : rec.itypes) {
            // A negative slot is skipped, not taken as the end of the list. A term with no other
            // slots is still stored, with count 0.
            if (e < 0) continue;
            types->push_back(e);
            used->add(e);
            t.count++;
        }
        out->push_back(t);
    }
    used->finish();
}

}  // namespace

bool CmdCore_BondTerms::PackDihedrals(const CmdPSF* psf, const CdaZuro* ff)
{
    UsedEntries used;
    packDiheLike<CmdPSF_Dihe, tmdcore_dihe_>(psf->m_dihes, &m_dihes, &m_dihe_types, &used);
    if (!used.fits(ff->m_dihes.size(), "dihedral")) return false;
    tmdcore_type_dihe_ p;
    for (int r = 0; r < used.size(); r++) {
        ff->m_dihes[(size_t)used[r]].copyTo(&p);
        m_types_dihe.push_back({p.k, p.n, p.delta * kRadPerDeg});
    }
    // The terms hold ranges of the flat array, not types, so the renumbering is done on the array
    // and the ranges stay as they are.
    for (int& e : m_dihe_types) e = used.packed(e);
    m_ndihes = (int)m_dihes.size();
    m_ntypes_dihe = used.size();
    return true;
}

bool CmdCore_BondTerms::PackImpropers(const CmdPSF* psf, const CdaZuro* ff)
{
    UsedEntries used;
    packDiheLike<CmdPSF_Impr, tmdcore_impr_>(psf->m_imprs, &m_imprs, &m_impr_types, &used);
    if (!used.fits(ff->m_imprs.size(), "improper")) return false;
    tmdcore_type_impr_ p;
    for (int r = 0; r < used.size(); r++) {
        ff->m_imprs[(size_t)used[r]].copyTo(&p);
        const double psi0 = p.psi0 * kRadPerDeg;
        // Only entries with n == 0 are folded, for instance 190 degrees to -170; for other n the
        // angle is just converted to radians.
        m_types_impr.push_back({p.k, p.n == 0 ? foldAngle(psi0) : psi0, p.n});
    }
    for (int& e : m_impr_types) e = used.packed(e);
    m_nimprs = (int)m_imprs.size();
    m_ntypes_impr = used.size();
    return true;
}

bool CmdCore_BondTerms::PackCmaps(const CmdPSF* psf, const CdaZuro* ff)
{
    UsedEntries used;
    tmdcore_cmap_ rec;
    for (const CmdPSF_Cmap& c : psf->m_cmaps) {
        if (!c.IsValidFF()) continue;
        c.copyTo(&rec);
        tbonded_cmap_ t;
        std::copy(rec.atoms, rec.atoms + 8, t.atoms);
        t.itype = rec.itype;
        m_cmaps.push_back(t);
        used.add(rec.itype);
    }
    used.finish();
    if (!used.fits(ff->m_cmaps.size(), "CMAP")) return false;
    // the copied record holds the largest grid: on the heap, once
    std::unique_ptr<tmdcore_type_cmap_> p(used.size() > 0 ? new tmdcore_type_cmap_ : nullptr);
    for (int r = 0; r < used.size(); r++) {
        ff->m_cmaps[(size_t)used[r]].copyTo(p.get());
        const int n = p->n;
        // n decides how many coefficients are copied from the record, so it is checked before the
        // insert. Returning with half-filled tables is fine here, as InitAndBuild releases them.
        if (n < 1 || n > TAVIR_CMAP_MAXGRID) {
            CsysUtility::logpfs("** CMAP grid %d has %d points per axis (1 to %d)\n", used[r], n,
                                TAVIR_CMAP_MAXGRID);
            return false;
        }
        // Taken before the insert, so it points at this grid's first coefficient. Grids of
        // different sizes can share the array: one with n = 24 takes 24 * 24 * 16 = 9216 values
        // and the next starts at 9216. The last value of the row is grid intervals per degree, 24
        // / 360 = 1/15.
        const long offset = (long)m_cmap_coef.size();
        m_cmap_coef.insert(m_cmap_coef.end(), p->coef, p->coef + (size_t)n * n * 16);
        m_types_cmap.push_back({n, offset, n / 360.0});
    }
    for (tbonded_cmap_& t : m_cmaps) t.itype = used.packed(t.itype);
    m_ncmaps = (int)m_cmaps.size();
    m_ntypes_cmap = used.size();
    return true;
}

// Room for 4 (n/4) + 4 flags per kind, so that flags can be read four at a
// time; cleared: nothing is owned until buildforce_ic.
void CmdCore_BondTerms::AllocateFlags()
{
    const int counts[6] = {m_nbonds, m_nangls, m_nureys, m_ndihes, m_nimprs, m_ncmaps};
    std::vector<unsigned char>* flags[6] = {&m_icbonds, &m_icangls, &m_icureys, &m_icdihes, &m_icimprs, &m_iccmaps};
    // Five terms get 8 flags and eight get 12, so there is at least one spare flag, which stays 0.
    // A kind without terms keeps an empty array. Both arrays above must list the kinds in the same
    // order.
    for (int k = 0; k < 6; k++)
        if (counts[k] > 0) flags[k]->assign((size_t)(4 * (counts[k] / 4) + 4), 0);
}

// ------------------------------------------------------------- ownership

namespace {

// The termAtoms overloads let the templates below treat every kind alike: they write the term's
// atom indices and return how many. The caller's array needs room for 8, the CMAP case.
int termAtoms(const tbonded_bond_& t, int* a)
{
    a[0] = t.i;
    a[1] = t.j;
    return 2;
}
int termAtoms(const tbonded_angl_& t, int* a)
{
    a[0] = t.i;
    a[1] = t.j;
    a[2] = t.k;
    return 3;
}
// The middle atom of the angle is left out, so it has no say in ownership. With mapped positions
// 10, 2, 11 the angle goes by 2 but its Urey-Bradley term by 10, and the two may belong to
// different ranges.
int termAtoms(const tbonded_urey_& t, int* a)
{
    a[0] = t.i;
    a[1] = t.k;
    return 2;
}
int termAtoms(const tbonded_dihe_& t, int* a)
{
    a[0] = t.i;
    a[1] = t.j;
    a[2] = t.k;
    a[3] = t.l;
    return 4;
}
int termAtoms(const tbonded_cmap_& t, int* a)
{
    std::copy(t.atoms, t.atoms + 8, a);
    return 8;
}

// A term belongs to the range [lo, hi) that holds the smallest mapped position of its atoms.
// Ranges that cover the positions without overlap therefore give each term exactly one owner:
// positions 150, 230, 199 belong to [100, 200) and not to [200, 300).
template <class T>
void markOwned(const std::vector<T>& terms, std::vector<unsigned char>& flags, const int* map, int lo, int hi)
{
    int a[8];
    for (size_t t = 0; t < terms.size(); t++) {
        const int na = termAtoms(terms[t], a);
        int low = map[a[0]];
        for (int k = 1; k < na; k++) low = std::min(low, map[a[k]]);
        flags[t] = (lo <= low && low < hi) ? 1 : 0;
    }
}

// Marks the mapped positions outside [lo, hi) that owned terms touch. Marks are only set, never
// cleared, so calls for several kinds add up in one array, which the caller has to clear
// beforehand. It is indexed by mapped position, not by atom index.
template <class T>
void markExternal(const std::vector<T>& terms, const std::vector<unsigned char>& flags, bool* marks, int lo,
                  int hi, const int* map)
{
    int a[8];
    for (size_t t = 0; t < terms.size(); t++) {
        if (!flags[t]) continue;
        const int na = termAtoms(terms[t], a);
        for (int k = 0; k < na; k++) {
            const int p = map[a[k]];
            if (p < lo || p >= hi) marks[p] = true;
        }
    }
}

}  // namespace

// Needs the tables and flags of a successful InitAndBuild. Every term's flag is written anew, so
// it can be called again when the map or the range changes.
void CmdCore_BondTerms::buildforce_ic(const int* map, int lo, int hi)
{
    markOwned(m_bonds, m_icbonds, map, lo, hi);
    markOwned(m_angls, m_icangls, map, lo, hi);
    markOwned(m_ureys, m_icureys, map, lo, hi);
    markOwned(m_dihes, m_icdihes, map, lo, hi);
    markOwned(m_imprs, m_icimprs, map, lo, hi);
    markOwned(m_cmaps, m_iccmaps, map, lo, hi);
    m_bowned = true;
}

// Reads the flags left by buildforce_ic, so that has to run first, with the same map and range.
// Before it the flags are all 0 and nothing would be marked.
void CmdCore_BondTerms::GatherExtAtomLists(bool* marks, int lo, int hi, const int* map) const
{
    markExternal(m_bonds, m_icbonds, marks, lo, hi, map);
    markExternal(m_angls, m_icangls, marks, lo, hi, map);
    markExternal(m_ureys, m_icureys, marks, lo, hi, map);
    markExternal(m_dihes, m_icdihes, marks, lo, hi, map);
    markExternal(m_imprs, m_icimprs, marks, lo, hi, map);
    markExternal(m_cmaps, m_iccmaps, marks, lo, hi, map);
}
