// CmdPSF: upkeep of the bonded-term lists without changing the atoms:
// canonical ordering, existence tests, deletions, angles derived from bonds,
// the per-atom exclusion tables of the nonbonded code, and the check of bond
// lengths and angles against the force field's reference values.
//
// Lengths in Angstrom, angles in degrees in the reports.
#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"

namespace {

// Removes every element for which drop() is true, keeping the order of the
// others; returns how many went.
template <class T, class Pred> int removeEvery(std::vector<T>& v, Pred drop)
{
    const size_t before = v.size();
    v.erase(std::remove_if(v.begin(), v.end(), drop), v.end());
    return (int)(before - v.size());
}

// Removes the first element for which match() is true; true when one went.
template <class T, class Pred> bool removeFirst(std::vector<T>& v, Pred match)
{
    for (size_t k = 0; k < v.size(); ++k) {
        if (match(v[k])) {
            v.erase(v.begin() + (long)k);
            return true;
        }
    }
    return false;
}

void count(int* counter, int n)
{
    if (counter) *counter += n;
}

const double RAD2DEG = 57.29577951308232;

}  // namespace

// ================================================================= sorting

void CmdPSF::SortBonds()
{
    if (m_bonds.empty()) return;
    for (CmdPSF_Bond& b : m_bonds) b.Sort();
    std::sort(m_bonds.begin(), m_bonds.end(), [](const CmdPSF_Bond& p, const CmdPSF_Bond& q) {
        if (p.m_i != q.m_i) return p.m_i < q.m_i;
        return p.m_j < q.m_j;
    });
}

void CmdPSF::SortAngles()
{
    if (m_angls.empty()) return;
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
    for (const CmdPSF_Impr& t : m_imprs)
        if (t.m_i == a && t.m_j == b && t.m_k == c && t.m_l == d) return true;
    return false;
}

// =============================================================== deletions

void CmdPSF::DeleteAngle(int a, int b, int c, int* n)
{
    if (removeFirst(m_angls, [&](const CmdPSF_Angl& t) { return t.IsSame(a, b, c); })) count(n, 1);
}

void CmdPSF::DeleteDihe(int j, int k, int* n)
{
    count(n, removeEvery(m_dihes, [&](const CmdPSF_Dihe& t) {
              return (t.m_j == j && t.m_k == k) || (t.m_j == k && t.m_k == j);
          }));
}

void CmdPSF::DeleteDihe(int a, int b, int c, int d, int* n)
{
    if (removeFirst(m_dihes, [&](const CmdPSF_Dihe& t) { return t.isSame(a, b, c, d); })) count(n, 1);
}

void CmdPSF::DeleteImpr(int i, int* n)
{
    count(n, removeEvery(m_imprs, [&](const CmdPSF_Impr& t) { return t.m_i == i; }));
}

void CmdPSF::DeleteImpr(int a, int b, int c, int d, int* n)
{
    if (removeFirst(m_imprs, [&](const CmdPSF_Impr& t) { return t.isSame(a, b, c, d); })) count(n, 1);
}

void CmdPSF::DeleteBond(int a, int b, bool bond, bool angles, bool dihedrals, bool impropers, bool cmaps,
                        int* nBond, int* nAngl, int* nDihe, int* nImpr, int* nCmap)
{
    if (bond &&
        removeFirst(m_bonds, [&](const CmdPSF_Bond& t) {
            return (t.m_i == a && t.m_j == b) || (t.m_i == b && t.m_j == a);
        }))
        count(nBond, 1);
    // The terms built on the bond go also when the bond itself was absent:
    // callers use this to clean up after an earlier removal.
    if (angles) count(nAngl, removeEvery(m_angls, [&](const CmdPSF_Angl& t) { return t.hasBond(a, b); }));
    if (dihedrals) count(nDihe, removeEvery(m_dihes, [&](const CmdPSF_Dihe& t) { return t.hasBond(a, b); }));
    if (impropers) count(nImpr, removeEvery(m_imprs, [&](const CmdPSF_Impr& t) { return t.hasBond(a, b); }));
    if (cmaps) count(nCmap, removeEvery(m_cmaps, [&](const CmdPSF_Cmap& t) { return t.hasBond(a, b); }));
}

// ======================================================= angles from bonds

void CmdPSF::BuildAnglesForBonds(int first, int end, bool withinRange)
{
    if (first < 0) first = 0;
    if (end > (int)m_bonds.size()) end = (int)m_bonds.size();
    if (first >= end) return;
    int out[3];
    // Appending angles never touches the bond list, so references stay valid.
    if (withinRange) {
        for (int i = first; i < end - 1; ++i)
            for (int k = i + 1; k < end; ++k)
                if (m_bonds[(size_t)k].IsAngle(m_bonds[(size_t)i], out)) m_angls.emplace_back(out);
    }
    for (int i = first; i < end; ++i)
        for (int j = 0; j < first; ++j)
            if (m_bonds[(size_t)j].IsAngle(m_bonds[(size_t)i], out)) m_angls.emplace_back(out);
}

void CmdPSF::BuildAnglesFromBonds(const std::vector<CmdPSF_Bond>* bonds, std::vector<CmdPSF_Angl>* angles)
{
    angles->clear();
    const size_t n = bonds->size();
    int out[3];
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
        if (a < b)
            m_atoms[(size_t)a].AddAI2BondTable(b);
        else
            m_atoms[(size_t)b].AddAI2BondTable(a);
    };
    for (const CmdPSF_Bond& t : m_bonds) add(t.m_i, t.m_j);
    for (const CmdPSF_Angl& t : m_angls) add(t.m_i, t.m_k);
    if (with14)
        for (const CmdPSF_Dihe& t : m_dihes) add(t.m_i, t.m_l);
}

void CmdPSF::ReleaseBondtable()
{
    for (CmdPSF_Atom& a : m_atoms) a.m_bondtable.clear();
}

long CmdPSF::GetBondtableSize() const
{
    long n = 0;
    for (const CmdPSF_Atom& a : m_atoms) n += (long)a.m_bondtable.size();
    return n;
}

bool CmdPSF::isBond(int a, int b) const
{
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (lo < 0 || hi >= GetAtomCount()) return false;
    return m_atoms[(size_t)lo].IsInBondtable(hi);
}

// ============================================= geometry against the force field

int CmdPSF::CheckBadBonds(CdaZuro* ff, double tolerance)
{
    const int natoms = GetAtomCount();
    const int nff = ff ? (int)ff->m_bonds.size() : 0;
    int nbad = 0;
    for (size_t n = 0; n < m_bonds.size(); ++n) {
        const CmdPSF_Bond& b = m_bonds[n];
        if (b.m_i < 0 || b.m_j < 0 || b.m_i >= natoms || b.m_j >= natoms) continue;
        const CmdPSF_Atom& ai = m_atoms[(size_t)b.m_i];
        const CmdPSF_Atom& aj = m_atoms[(size_t)b.m_j];
        // an index into another (or no) force field counts as no parameter
        if (b.m_itype >= 0 && b.m_itype < nff) {
            const double d = ai.m_crd.DistanceWithPoint(aj.m_crd);
            const double b0 = ff->m_bonds[(size_t)b.m_itype].m_b0;
            // a length that is not a number is reported too
            if (!(std::fabs(d - b0) <= tolerance)) {
                CsysUtility::logpfs(" *bond %d \n\t   (%s) \n\t-- (%s) \n\tbond length: %g is out of tolerance to "
                                    "the FF reference value %g\n",
                                    (int)n, ai.GetDesc(true).c_str(), aj.GetDesc(true).c_str(), d, b0);
                ++nbad;
            }
        } else {
            CsysUtility::logpfs(" *no FF parameter for bond %d\n\t   (%s) \n\t-- (%s)\n", (int)n,
                                ai.GetDesc(false).c_str(), aj.GetDesc(false).c_str());
            ++nbad;
        }
    }
    return nbad;
}

int CmdPSF::CheckBadAngles(CdaZuro* ff, double toleranceDeg)
{
    const int natoms = GetAtomCount();
    const int nff = ff ? (int)ff->m_angls.size() : 0;
    int nbad = 0;
    for (size_t n = 0; n < m_angls.size(); ++n) {
        const CmdPSF_Angl& a = m_angls[n];
        if (a.m_i < 0 || a.m_j < 0 || a.m_k < 0 || a.m_i >= natoms || a.m_j >= natoms || a.m_k >= natoms)
            continue;
        const CmdPSF_Atom& ai = m_atoms[(size_t)a.m_i];
        const CmdPSF_Atom& aj = m_atoms[(size_t)a.m_j];
        const CmdPSF_Atom& ak = m_atoms[(size_t)a.m_k];
        if (a.m_itype >= 0 && a.m_itype < nff) {
            const double theta = ai.m_crd.AngleWithPoints(ak.m_crd, aj.m_crd) * RAD2DEG;
            const double theta0 = ff->m_angls[(size_t)a.m_itype].m_theta0;
            if (!(std::fabs(theta - theta0) <= toleranceDeg)) {
                CsysUtility::logpfs(" *angle %d\n\t   (%s) \n\t-- (%s) \n\t-- (%s) \n\t angel: %g is out of tolerance "
                                    "to the FF reference value %g\n",
                                    (int)n, ai.GetDesc(true).c_str(), aj.GetDesc(true).c_str(),
                                    ak.GetDesc(true).c_str(), theta, theta0);
                ++nbad;
            }
        } else {
            CsysUtility::logpfs(" *no FF parameter for angle %d\n\t   (%s) \n\t-- (%s) \n\t-- (%s)\n", (int)n,
                                ai.GetDesc(false).c_str(), aj.GetDesc(false).c_str(), ak.GetDesc(false).c_str());
            ++nbad;
        }
    }
    return nbad;
}
