// CmdPSF: the bonded-term lists without changing the atoms: canonical
// ordering, existence tests, the angles and dihedrals a list implies and the
// check of the declared lists against them, the per-atom exclusion tables of
// the nonbonded code, and the check of bond lengths and angles against the
// force field's reference values.
//
// Lengths in Angstrom, angles in degrees in the reports.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdbondgraph.h"
#include "molsys/mdpsf.h"

namespace {

// Orders the bonded-term lists, searches them, derives angles from bonds and dihedrals from
// angles, and reports where declared lists or geometry do not fit. Sorting first brings the atoms
// of bonds, angles and dihedrals into a canonical direction, then orders the list by atom indices;
// impropers and cross terms keep their inner order. BuildBondtable files the end pairs of the
// terms in per-atom tables, which isBond then reads, so the tables must be rebuilt after the lists
// change. The force-field checks look up entries, log what is out of tolerance and gather missing
// parameters by type in MissingTypes, printed once at the end.
template <class T>
bool keyLess(const T& a, const T& b)
{
    return std::tie(a.m_i, a.m_j, a.m_k, a.m_l) < std::tie(b.m_i, b.m_j, b.m_k, b.m_l);
}

// The terms without parameters, gathered by their atoms' type names (ends
// in canonical order): one line per missing type, not one per term, for a
// missing bond type leaves many terms without parameters.
class MissingTypes
{
public:
    // Only the pointer is kept, so the text must outlive this object; the callers here pass
    // literals.
    explicit MissingTypes(const char* kind) : m_kind(kind) {}
    void Add(std::vector<std::string> types, int term, const std::string& atoms)
    {
        // A term reads the same from either end, so the smaller of the two readings becomes the
        // key: {"B", "A"} and {"A", "B"} are both counted under {"A", "B"}.
        std::vector<std::string> back(types.rbegin(), types.rend());
        if (back < types) types.swap(back);
        auto it = m_seen.find(types);
        if (it == m_seen.end()) {
            // The map is ordered by name, so m_order separately keeps the order in which types
            // were first met, which is the order of the report.
            m_order.push_back(types);
            m_seen.emplace(types, Entry{1, term, atoms});
        } else {
            // The term number and atoms of the first occurrence stay as they are; later ones only
            // raise the count.
            it->second.count++;
        }
    }
    void Report() const
    {
        for (const std::vector<std::string>& t : m_order) {
            // Add fills m_order and m_seen together, so at() finds an entry for each listed type.
            const Entry& e = m_seen.at(t);
            std::string names;
            for (const std::string& n : t) names += (names.empty() ? "" : " -- ") + n;
            CsysUtility::logpfs(" *no FF parameter for %s type %s: %d %s%s (the first: %s %d %s)\n", m_kind,
                                names.c_str(), e.count, m_kind, e.count == 1 ? "" : "s", m_kind, e.term,
                                e.atoms.c_str());
        }
    }

private:
    struct Entry {
        int count;
        int term;
        std::string atoms;
    };
    const char* m_kind;
    std::vector<std::vector<std::string>> m_order;
    std::map<std::vector<std::string>, Entry> m_seen;
};

}  // namespace

// ================================================================= sorting

void CmdPSF::SortBonds()
{
    if (m_bonds.empty()) return;
    // The ends are ordered before the list is. Otherwise bonds 7-3 and 3-7 would have different
    // keys and could end up far apart in the list.
    for (CmdPSF_Bond& b : m_bonds) b.Sort();
    std::sort(m_bonds.begin(), m_bonds.end(), [](const CmdPSF_Bond& p, const CmdPSF_Bond& q) {
        if (p.m_i != q.m_i) return p.m_i < q.m_i;
        return p.m_j < q.m_j;
    });
}

void CmdPSF::SortAngles()
{
    if (m_angls.empty()) return;
    // Only the ends may change places. The vertex stays in the middle, and the list is then
    // ordered by first end, vertex and last end.
    for (CmdPSF_Angl& a : m_angls) a.Sort();
    std::sort(m_angls.begin(), m_angls.end(), [](const CmdPSF_Angl& p, const CmdPSF_Angl& q) {
        if (p.m_i != q.m_i) return p.m_i < q.m_i;
        if (p.m_j != q.m_j) return p.m_j < q.m_j;
        return p.m_k < q.m_k;
    });
}

void CmdPSF::SortCmap()
{
    // Only the first dihedral is the key: it identifies the residue's phi.
    std::sort(m_cmaps.begin(), m_cmaps.end(), [](const CmdPSF_Cmap& p, const CmdPSF_Cmap& q) {
        for (int k = 0; k < 4; ++k)
            if (p.m_atoms[k] != q.m_atoms[k]) return p.m_atoms[k] < q.m_atoms[k];
        // Terms with the same first four atoms compare as equal, and std::sort does not promise to
        // keep their relative order.
        return false;
    });
}

// ========================================================= existence tests

bool CmdPSF::isBondExist(int a, int b) const
{
    for (const CmdPSF_Bond& t : m_bonds)
        if ((t.m_i == a && t.m_j == b) || (t.m_i == b && t.m_j == a)) return true;
    return false;
}

bool CmdPSF::isAngleExist(int a, int b, int c) const
{
    for (const CmdPSF_Angl& t : m_angls)
        if (t.IsSame(a, b, c)) return true;
    return false;
}

bool CmdPSF::isDihedralExist(int a, int b, int c, int d) const
{
    for (const CmdPSF_Dihe& t : m_dihes)
        if (t.isSame(a, b, c, d)) return true;
    return false;
}

bool CmdPSF::isImproperExist(int a, int b, int c, int d) const
{
    // The atoms must match position by position. CmdPSF_Impr::isSame, by contrast, accepts the
    // three outer atoms in any order.
    for (const CmdPSF_Impr& t : m_imprs)
        if (t.m_i == a && t.m_j == b && t.m_k == c && t.m_l == d) return true;
    return false;
}

// =============================================================== deletions

// ======================================================= angles from bonds

void CmdPSF::BuildAnglesFromBonds(const std::vector<CmdPSF_Bond>* bonds, std::vector<CmdPSF_Angl>* angles)
{
    angles->clear();
    const size_t n = bonds->size();
    int out[3];
    // Each pair of bonds is tried once, so the work grows with the square of the bond count. Bonds
    // 0-1, 1-2 and 1-3 give the angles 2-1-0, 3-1-0 and 3-1-2. Writing a + 1 < n keeps an empty
    // list from wrapping the unsigned n - 1.
    for (size_t a = 0; a + 1 < n; ++a)
        for (size_t c = a + 1; c < n; ++c)
            if ((*bonds)[c].IsAngle((*bonds)[a], out)) angles->emplace_back(out);
}

// ======================================================= exclusion tables

void CmdPSF::BuildBondtable(bool with14)
{
    if (m_bonds.empty()) return;
    ReleaseBondtable();
    const int n = GetAtomCount();
    // a term naming an atom outside the system (a stale list) adds nothing
    auto add = [&](int a, int b) {
        if (a < 0 || b < 0 || a >= n || b >= n) return;
        // A pair is filed once, under its lower atom, which is where isBond looks: the pair 9, 4
        // puts 9 into the table of atom 4.
        if (a < b)
            m_atoms[(size_t)a].AddAI2BondTable(b);
        else
            m_atoms[(size_t)b].AddAI2BondTable(a);
    };
    for (const CmdPSF_Bond& t : m_bonds) add(t.m_i, t.m_j);
    // An angle contributes its two ends, the atoms two bonds apart; its vertex pairs come from the
    // bond list.
    for (const CmdPSF_Angl& t : m_angls) add(t.m_i, t.m_k);
    if (with14)
        for (const CmdPSF_Dihe& t : m_dihes) add(t.m_i, t.m_l);
}

namespace {

// an unordered atom pair as one key
unsigned long long pairKey(int a, int b)
{
    // Ordering the pair first makes (5, 2) and (2, 5) the same key, with 2 in the upper 32 bits
    // and 5 in the lower.
    if (a > b) std::swap(a, b);
    // The casts to unsigned come before widening, so the lower half cannot sign-extend into the
    // upper one.
    return ((unsigned long long)(unsigned)a << 32) | (unsigned)b;
}

void sortUnique(std::vector<unsigned long long>* v)
{
    // std::unique removes only adjacent repeats, so the sort must come first. holds() needs the
    // sorted order as well.
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
}

bool holds(const std::vector<unsigned long long>& sorted, unsigned long long k)
{
    return std::binary_search(sorted.begin(), sorted.end(), k);
}

}  // namespace

CmdPSF::tlistgaps_ CmdPSF::CountListGaps() const
{
    tlistgaps_ g;
    const CmdBondGraph graph(*this);
    const int n = graph.GetAtomCount();
    // the pairs one, two and three bonds apart by the shortest path
    std::vector<unsigned long long> one, two, three;
    // Walks out from each atom over one, two and three bonds and collects the end pairs. Distances
    // are settled only afterwards, since in a ring the same pair can be reached by paths of
    // different length.
    for (int i = 0; i < n; ++i)
        for (int j : graph.NeighboursOf(i)) {
            if (i < j) one.push_back(pairKey(i, j));
            for (int k : graph.NeighboursOf(j)) {
                if (k == i) continue;
                // This test decides only whether the pair is kept; the walk goes on regardless. On
                // the path 3-1-2-5 the pair (3, 2) is skipped here, yet (3, 5) must still be
                // collected below.
                if (i < k) two.push_back(pairKey(i, k));
                for (int l : graph.NeighboursOf(k))
                    if (l != j && l != i && i < l) three.push_back(pairKey(i, l));
            }
        }
    sortUnique(&one);
    sortUnique(&two);
    sortUnique(&three);
    std::vector<unsigned long long> ends;
    for (const CmdPSF_Angl& a : m_angls) ends.push_back(pairKey(a.m_i, a.m_k));
    sortUnique(&ends);
    for (unsigned long long k : two) {
        // In a three-membered ring each pair is two bonds apart one way round and directly bonded
        // the other way. Such pairs count as bonded and need no angle between them.
        if (holds(one, k)) continue;
        ++g.two;
        // The pair counts as covered if some declared angle has these two atoms as its ends,
        // whatever its vertex.
        if (!holds(ends, k)) ++g.twoLeft;
    }
    // The same buffer now takes the dihedral ends, so the angle ends must be gone first.
    ends.clear();
    for (const CmdPSF_Dihe& d : m_dihes) ends.push_back(pairKey(d.m_i, d.m_l));
    sortUnique(&ends);
    for (unsigned long long k : three) {
        // The shortest path decides: in the five-membered ring 0-1-2-3-4 the atoms 0 and 3 are
        // three bonds apart through 1 and 2 but two through 4, so they are not counted here.
        if (holds(one, k) || holds(two, k)) continue;
        ++g.three;
        if (!holds(ends, k)) ++g.threeLeft;
    }
    return g;
}

void CmdPSF::TellListGaps(const char* file) const
{
    const tlistgaps_ g = CountListGaps();
    // Nothing is logged when the lists cover each of these pairs, which includes a system without
    // any.
    if (g.twoLeft == 0 && g.threeLeft == 0) return;
    CsysUtility::logpfs("* the angles and dihedrals of \"%s\" do not cover its bonds: %ld of its %ld atom pairs two "
                        "bonds apart are the ends of no angle and %ld of its %ld pairs three bonds apart the ends of "
                        "no dihedral; exclusions and 1-4 pairs come from these lists, so those pairs interact in "
                        "full\n",
                        file, g.twoLeft, g.two, g.threeLeft, g.three);
}

void CmdPSF::ReleaseBondtable()
{
    for (CmdPSF_Atom& a : m_atoms) a.m_bondtable.clear();
}

long CmdPSF::GetBondtableSize() const
{
    long n = 0;
    // A pair is filed under one of its atoms only, so the sum does not count it from both sides.
    for (const CmdPSF_Atom& a : m_atoms) n += (long)a.m_bondtable.size();
    return n;
}

// Answers from the tables, not from m_bonds, so BuildBondtable must have run. It is also true for
// the ends of an angle and, if the tables were built with with14, for the ends of a dihedral.
bool CmdPSF::isBond(int a, int b) const
{
    const int lo = std::min(a, b), hi = std::max(a, b);
    // Testing the lower index against 0 and the higher against the atom count covers both atoms.
    if (lo < 0 || hi >= GetAtomCount()) return false;
    return m_atoms[(size_t)lo].IsInBondtable(hi);
}

// ============================================= geometry against the force field

int CmdPSF::CheckBadBonds(CdaZuro* ff, double tolerance)
{
    const int natoms = GetAtomCount();
    // Without a force field nff is 0 and the lookup below yields -1, so each bond with valid atoms
    // is counted as missing its parameters.
    const int nff = ff ? (int)ff->m_bonds.size() : 0;
    int nbad = 0;
    MissingTypes missing("bond");
    for (size_t n = 0; n < m_bonds.size(); ++n) {
        const CmdPSF_Bond& b = m_bonds[n];
        // Bonds naming atoms outside the system are passed over and do not enter the returned
        // count.
        if (b.m_i < 0 || b.m_j < 0 || b.m_i >= natoms || b.m_j >= natoms) continue;
        const CmdPSF_Atom& ai = m_atoms[(size_t)b.m_i];
        const CmdPSF_Atom& aj = m_atoms[(size_t)b.m_j];
        // the assignment stops at its first missing entry: the terms after
        // it are looked up here (an index into another force field counts
        // as none)
        const int e = (b.m_itype >= 0 && b.m_itype < nff) ? b.m_itype
                      : ff ? ff->GetTypeBond(ai.m_itype, aj.m_itype) : -1;
        // An entry of 0 or more can only arise with a force field present, so ff may be
        // dereferenced in this branch.
        if (e >= 0) {
            const double d = ai.m_crd.DistanceWithPoint(aj.m_crd);
            const double b0 = ff->m_bonds[(size_t)e].m_b0;
            // a length that is not a number is reported too
            if (!(std::fabs(d - b0) <= tolerance)) {
                CsysUtility::logpfs(" *bond %d \n\t   (%s) \n\t-- (%s) \n\tbond length: %g is out of tolerance to "
                                    "the FF reference value %g\n",
                                    (int)n, ai.GetDesc(true).c_str(), aj.GetDesc(true).c_str(), d, b0);
                ++nbad;
            }
        } else {
            missing.Add({ai.m_typename.c_str(), aj.m_typename.c_str()}, (int)n,
                        "(" + std::string(ai.GetDesc(false).c_str()) + ") -- (" + aj.GetDesc(false).c_str() + ")");
            // The count goes up per bond while the report has one line per type: three bonds of
            // one missing type add 3 here and print a single line.
            ++nbad;
        }
    }
    missing.Report();
    return nbad;
}

int CmdPSF::CheckBadAngles(CdaZuro* ff, double toleranceDeg)
{
    const int natoms = GetAtomCount();
    const int nff = ff ? (int)ff->m_angls.size() : 0;
    int nbad = 0;
    MissingTypes missing("angle");
    for (size_t n = 0; n < m_angls.size(); ++n) {
        const CmdPSF_Angl& a = m_angls[n];
        if (a.m_i < 0 || a.m_j < 0 || a.m_k < 0 || a.m_i >= natoms || a.m_j >= natoms || a.m_k >= natoms)
            continue;
        const CmdPSF_Atom& ai = m_atoms[(size_t)a.m_i];
        const CmdPSF_Atom& aj = m_atoms[(size_t)a.m_j];
        const CmdPSF_Atom& ak = m_atoms[(size_t)a.m_k];
        // The stored entry is used if it lies within this force field's list; otherwise the entry
        // is looked up from the three atom types, vertex in the middle.
        const int e = (a.m_itype >= 0 && a.m_itype < nff) ? a.m_itype
                      : ff ? ff->GetTypeAngl(ai.m_itype, aj.m_itype, ak.m_itype) : -1;
        if (e >= 0) {
            // The measured angle is converted to degrees and set against m_theta0 unconverted, so
            // the reference value and the tolerance must be in degrees too.
            const double theta = ai.m_crd.AngleWithPoints(ak.m_crd, aj.m_crd) * mdconst::kDegPerRad;
            const double theta0 = ff->m_angls[(size_t)e].m_theta0;
            // With a reference of 109.5 and a tolerance of 10, an angle of 121 is off by 11.5 and
            // reported. The negated test also catches a NaN, for which <= is false.
            if (!(std::fabs(theta - theta0) <= toleranceDeg)) {
                CsysUtility::logpfs(
                    " *angle %d\n\t   (%s) \n\t-- (%s) \n\t-- (%s) \n\t angle: %g is out of tolerance "
                    "to the FF reference value %g\n",
                    (int)n, ai.GetDesc(true).c_str(), aj.GetDesc(true).c_str(), ak.GetDesc(true).c_str(), theta,
                    theta0);
                ++nbad;
            }
        } else {
            missing.Add({ai.m_typename.c_str(), aj.m_typename.c_str(), ak.m_typename.c_str()}, (int)n,
                        "(" + std::string(ai.GetDesc(false).c_str()) + ") -- (" + aj.GetDesc(false).c_str() +
                            ") -- (" + ak.GetDesc(false).c_str() + ")");
            ++nbad;
        }
    }
    missing.Report();
    return nbad;
}

int CmdPSF::CheckMissingCmaps(const CdaZuro* ff) const
{
    const int natoms = GetAtomCount();
    int nbad = 0;
    MissingTypes missing("cmap");
    for (size_t n = 0; n < m_cmaps.size(); ++n) {
        const int* x = m_cmaps[n].m_atoms;
        int t[8];
        bool inside = true;
        for (int k = 0; k < 8; ++k) {
            // Once one index is outside, inside stays false for the rest of the loop. It also
            // guards the next line, so m_atoms is never read with a bad index.
            inside = inside && x[k] >= 0 && x[k] < natoms;
            t[k] = inside ? m_atoms[(size_t)x[k]].m_itype : -1;
        }
        if (!inside) continue;
        // The lookup goes by the eight atom types and ignores the stored m_itype. Without a force
        // field each term with valid atoms counts as missing.
        if (ff && ff->GetTypeCmap(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]) >= 0) continue;
        std::vector<std::string> types;
        for (int k = 0; k < 8; ++k) types.push_back(m_atoms[(size_t)x[k]].m_typename.c_str());
        // The second atom of the first dihedral stands for the whole term in the message.
        const CmdPSF_Atom& a = m_atoms[(size_t)x[1]];
        missing.Add(types, (int)n, "(" + std::string(a.GetDesc(false).c_str()) + ")");
        ++nbad;
    }
    missing.Report();
    return nbad;
}

void CmdPSF::BuildDihesFromAngls(const std::vector<CmdPSF_Angl>& angls, std::vector<CmdPSF_Dihe>& dihes) const
{
    dihes.clear();
    int d[4];
    // Each pair of angles is tried once, quadratic in their number. In the chain 0-1-2-3 the
    // angles 0-1-2 and 1-2-3 share the bond 1-2 and give the dihedral 0-1-2-3.
    for (size_t p = 0; p < angls.size(); ++p)
        for (size_t q = p + 1; q < angls.size(); ++q)
            if (angls[q].IsDihedral(angls[p], d)) dihes.push_back(CmdPSF_Dihe(d));
}

void CmdPSF::BuildRealAnglDiheAndCheck() const
{
    int dup = 0;
    // Counts matching pairs, not surplus entries: an angle listed three times adds 3, one listed
    // four times adds 6.
    for (size_t p = 0; p < m_angls.size(); ++p)
        for (size_t q = p + 1; q < m_angls.size(); ++q)
            if (m_angls[q].IsSame(m_angls[p])) ++dup;
    if (dup != 0) CsysUtility::logpfs("* Warning: There are #%d duplicate angles in declaration\n", dup);
    dup = 0;
    for (size_t p = 0; p < m_dihes.size(); ++p)
        for (size_t q = p + 1; q < m_dihes.size(); ++q)
            if (m_dihes[q].isSame(m_dihes[p])) ++dup;
    if (dup != 0) CsysUtility::logpfs("* Warning: There are #%d duplicate dihedrals in declaration\n", dup);

    std::vector<CmdPSF_Angl> angls;
    std::vector<CmdPSF_Dihe> dihes;
    BuildAnglesFromBonds(&m_bonds, &angls);
    // The dihedrals are derived from the angles just built from the bonds, so gaps in the declared
    // angles do not carry over into this count.
    BuildDihesFromAngls(angls, dihes);
    // Only the numbers are compared. Lists of equal length with different members give no warning.
    if (angls.size() != m_angls.size())
        CsysUtility::logpfs("* Warning: There are #%u angles, but only %u declared\n", (unsigned)angls.size(),
                            (unsigned)m_angls.size());
    if (dihes.size() != m_dihes.size())
        CsysUtility::logpfs("* Warning: There are #%u dihedrals, but only %u declared\n", (unsigned)dihes.size(),
                            (unsigned)m_dihes.size());
}

void CmdPSF::SortDihes()
{
    if (m_dihes.empty()) return;
    // Each dihedral is turned to its canonical direction first, so that both readings of the same
    // four atoms get the same key.
    for (CmdPSF_Dihe& d : m_dihes) d.Sort();
    std::sort(m_dihes.begin(), m_dihes.end(), keyLess<CmdPSF_Dihe>);
}

void CmdPSF::SortImprs()
{
    if (m_imprs.empty()) return;
    // The atoms inside an improper are not reordered, because m_i is the central atom and its
    // place carries meaning.
    std::sort(m_imprs.begin(), m_imprs.end(), keyLess<CmdPSF_Impr>);
}
