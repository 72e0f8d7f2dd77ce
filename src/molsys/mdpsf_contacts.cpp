// CmdPSF: pairs of atoms closer than a cut-off, directly and through the
// periodic images of the system's cell, optionally leaving out bonded (1-2
// and 1-3) pairs.  They serve the clash checks, the ion placement and the
// removal of overlapping residues.
//
// Distances in Angstrom.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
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
