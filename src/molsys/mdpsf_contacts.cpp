// CmdPSF: pairs of atoms closer than a cut-off, directly and through the
// periodic images of the system's cell, optionally leaving out bonded (1-2
// and 1-3) pairs.  They serve the clash checks, the ion placement and the
// removal of overlapping residues.
//
// Distances in Angstrom.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcubicgrids.h"
#include "numeric/numint2.h"

namespace {

enum class Search { All, Among, For };

// The search shared by the three entry points.  outer: the atoms whose
// contacts are sought, in order; binned: the atoms they are tested against;
// member: for Search::For, one flag per atom of the system for the list.
int searchContacts(CmdPSF* psf, Search kind, const std::vector<int>& outer, const std::vector<int>& binned,
                   const std::vector<char>& member, double cutoff, bool skipBonded, std::vector<CnumInt2>* pairs,
                   bool print)
{
    const double r2 = cutoff * cutoff;
    // cells twice the cut-off wide (at least 2 A) keep the grid coarse for
    // small cut-offs; a neighbour cell each way still covers the cut-off
    // (its size: a negative cut-off searches as far as a positive one)
    const int n = psf->GetAtomCount();
    std::vector<double> x((size_t)(3 * n));
    psf->CopyXYZ2Array(x.data());
    CmdCore_CubicGrids cells;
    cells.BuildSearchGrid((int)binned.size(), binned.data(), x.data(), std::max(2.0 * std::fabs(cutoff), 2.0));
    auto scan = [&](const CmdXYZCoord& q, auto visit) {
        const double p[3] = {q.x, q.y, q.z};
        cells.VisitNear(p, [&](int e) {
            visit(binned[(size_t)e]);
            return false;
        });
    };
    const bool valid = psf->m_box.IsValid();
    const int ntrans = valid ? psf->m_box.GetNumImgTrans() : 0;
    const double* T = psf->m_box.GetImgTransMat();
    const bool* half = psf->m_box.GetImgTransB();
    const bool withCoords = kind != Search::Among;
    const CmdPSF_Atom* atoms = psf->GetAtoms();

    int found = 0;
    auto report = [&](int a, int b, double d2) {
        if (pairs) pairs->push_back(CnumInt2(a, b));
        if (print)
            CsysUtility::logpf(" contact: %d between (%s) and (%s) : %g angstrom\n", found,
                               atoms[a].GetDesc(withCoords).c_str(), atoms[b].GetDesc(withCoords).c_str(),
                               std::sqrt(d2));
        ++found;
    };

    for (int a : outer) {
        const CmdXYZCoord& pa = atoms[a].m_crd;
        // direct contacts: each pair once, lower index first (All, Among);
        // a listed atom with an unlisted one (For)
        scan(pa, [&](int b) {
            if (kind == Search::For ? member[(size_t)b] != 0 : b <= a) return;
            const double d2 = atoms[b].m_crd.sDistanceWithPoint(pa);
            if (!(d2 < r2)) return;
            if (skipBonded && psf->isBond(a, b)) return;
            report(a, b, d2);
        });
        // Image contacts: only the outer atom is shifted.  Of an image and
        // its inverse only the flagged one is scanned when both atoms are
        // outer atoms, so that each image contact is found once.
        for (int m = 0; m < ntrans; ++m) {
            if (kind != Search::For && !half[m]) continue;
            const CmdXYZCoord y(pa.x + T[3 * m], pa.y + T[3 * m + 1], pa.z + T[3 * m + 2]);
            scan(y, [&](int b) {
                if (kind == Search::For ? member[(size_t)b] != 0 : b == a) return;
                const double d2 = atoms[b].m_crd.sDistanceWithPoint(y);
                if (d2 < r2) report(a, b, d2);
            });
        }
    }
    return found;
}

// the listed atoms that exist in the system, in list order
std::vector<int> validAtoms(const std::vector<int>* atoms, int natoms)
{
    std::vector<int> out;
    if (!atoms) return out;
    out.reserve(atoms->size());
    for (int a : *atoms)
        if (a >= 0 && a < natoms) out.push_back(a);
    return out;
}

}  // namespace

int CmdPSF::GetCloseContacts(double cutoff, bool skipBonded, std::vector<CnumInt2>* pairs, bool print)
{
    if (pairs) pairs->clear();
    const int n = GetAtomCount();
    if (n == 0 || std::isnan(cutoff)) return 0;
    if (skipBonded) BuildBondtable(false);
    std::vector<int> all((size_t)n);
    for (int k = 0; k < n; ++k) all[(size_t)k] = k;
    return searchContacts(this, Search::All, all, all, std::vector<char>(), cutoff, skipBonded, pairs, print);
}

int CmdPSF::GetCloseContactsAmong(const std::vector<int>* atoms, double cutoff, bool skipBonded,
                                  std::vector<CnumInt2>* pairs, bool print)
{
    if (pairs) pairs->clear();
    const std::vector<int> list = validAtoms(atoms, GetAtomCount());
    if (list.empty() || std::isnan(cutoff)) return 0;
    if (skipBonded) BuildBondtable(false);
    return searchContacts(this, Search::Among, list, list, std::vector<char>(), cutoff, skipBonded, pairs, print);
}

int CmdPSF::GetCloseContactsFor(const std::vector<int>* atoms, double cutoff, bool skipBonded,
                                std::vector<CnumInt2>* pairs, bool print)
{
    if (pairs) pairs->clear();
    const int n = GetAtomCount();
    const std::vector<int> list = validAtoms(atoms, n);
    if (list.empty() || std::isnan(cutoff)) return 0;
    if (skipBonded) BuildBondtable(false);
    std::vector<int> all((size_t)n);
    for (int k = 0; k < n; ++k) all[(size_t)k] = k;
    std::vector<char> member((size_t)n, 0);
    for (int a : list) member[(size_t)a] = 1;
    return searchContacts(this, Search::For, list, all, member, cutoff, skipBonded, pairs, print);
}

// ================================================ unlinked atoms at bond length

namespace {

// the length taken for two types without a bond entry, A
constexpr double kUnknownBondLength = 2.0;

double bondLength(const CdaZuro* ff, int ti, int tj)
{
    const int e = ff ? ff->GetTypeBond(ti, tj) : -1;
    return e >= 0 ? ff->m_bonds[(size_t)e].m_b0 : kUnknownBondLength;
}

}  // namespace

bool CmdPSF::AtBondLength(const CdaZuro* ff, int i, int j, double slack, double* d, double* b0) const
{
    const int n = GetAtomCount();
    if (i < 0 || j < 0 || i >= n || j >= n) return false;
    const CmdPSF_Atom& a = m_atoms[(size_t)i];
    const CmdPSF_Atom& b = m_atoms[(size_t)j];
    if (!a.IsCrdInitiated() || !b.IsCrdInitiated()) return false;
    *d = a.m_crd.DistanceWithPoint(b.m_crd);
    *b0 = bondLength(ff, a.m_itype, b.m_itype);
    return *d <= *b0 + slack;
}

int CmdPSF::CheckUnbondedAtBondLength(CdaZuro* ff, double slack, double skip)
{
    if (!ff || std::isnan(slack) || slack < 0.0) return 0;
    // the reach: the longest bond between heavy atoms the force field knows
    double longest = kUnknownBondLength;
    for (const CdaZuro_Bond& b : ff->m_bonds) longest = std::max(longest, std::min(b.m_b0, 3.0));
    std::vector<CnumInt2> pairs;
    GetCloseContacts(longest + slack, true, &pairs, false);
    int found = 0;
    std::set<std::pair<int, int>> seen;  // a pair met directly and through an image
    for (const CnumInt2& p : pairs) {
        const int i = std::min(p.first, p.second), j = std::max(p.first, p.second);
        if (m_atoms[(size_t)i].IsHydrogen() || m_atoms[(size_t)j].IsHydrogen() || isBond(i, j)) continue;
        // only types a bond joins: an O and an N across an unlinked peptide
        // bond lie 2.3 A apart, as they do linked
        if (ff->GetTypeBond(m_atoms[(size_t)i].m_itype, m_atoms[(size_t)j].m_itype) < 0) continue;
        if (!seen.insert(std::make_pair(i, j)).second) continue;
        double d = 0.0, b0 = 0.0;
        // an image contact's direct distance is another: only direct pairs
        if (!AtBondLength(ff, i, j, slack, &d, &b0) || d < skip) continue;
        CsysUtility::logpfs(" *atoms not bonded at bond length: (%s) and (%s) : %g angstrom, a %s-%s bond is %g\n",
                            m_atoms[(size_t)i].GetDesc(true).c_str(), m_atoms[(size_t)j].GetDesc(true).c_str(), d,
                            m_atoms[(size_t)i].m_typename.c_str(), m_atoms[(size_t)j].m_typename.c_str(), b0);
        ++found;
    }
    return found;
}
