// CmdPSF: pairs of atoms closer than a cut-off, directly and through the
// periodic images of the system's cell, optionally leaving out bonded (1-2
// and 1-3) pairs.  They serve the clash checks, the ion placement and the
// removal of overlapping residues.
//
// Distances in Angstrom.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "numeric/numint2.h"

namespace {

// A uniform cell list over some atoms of a system.  The cell of a point is
// floor((p - origin) / w) on each axis, the origin lying just below the
// smallest coordinate of the binned atoms; only occupied cells are stored,
// so atoms far apart (an atom still at the unset marker, say) cost nothing
// and no extent is too large.  A query visits the 27 cells around a point,
// x slowest, then y, then z, and each cell's atoms in the order they were
// binned.
class ContactCells
{
public:
    ContactCells(const CmdPSF* psf, const std::vector<int>& atoms, double w) : m_inv(1.0 / w)
    {
        bool any = false;
        for (int a : atoms) {
            const CmdXYZCoord& p = psf->m_atoms[(size_t)a].m_crd;
            if (!finite(p)) continue;
            const double v[3] = {p.x, p.y, p.z};
            for (int d = 0; d < 3; ++d)
                if (!any || v[d] < m_origin[d]) m_origin[d] = v[d];
            any = true;
        }
        for (int d = 0; d < 3; ++d) m_origin[d] -= 1e-10;
        // atoms without a finite position can be nearer than nothing
        for (int a : atoms) {
            const CmdXYZCoord& p = psf->m_atoms[(size_t)a].m_crd;
            if (finite(p)) m_cells[key(p)].push_back(a);
        }
    }

    // calls visit(atom) for every binned atom in the cells around q
    template <class F> void scan(const CmdXYZCoord& q, F visit) const
    {
        if (!finite(q) || m_cells.empty()) return;
        const Key c = key(q);
        for (int64_t ix = c.i[0] - 1; ix <= c.i[0] + 1; ++ix)
            for (int64_t iy = c.i[1] - 1; iy <= c.i[1] + 1; ++iy)
                for (int64_t iz = c.i[2] - 1; iz <= c.i[2] + 1; ++iz) {
                    const auto it = m_cells.find(Key{{ix, iy, iz}});
                    if (it == m_cells.end()) continue;
                    for (int b : it->second) visit(b);
                }
    }

private:
    struct Key {
        int64_t i[3];
        bool operator==(const Key& o) const { return i[0] == o.i[0] && i[1] == o.i[1] && i[2] == o.i[2]; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            uint64_t h = (uint64_t)k.i[0] * 0x9E3779B97F4A7C15ULL;
            h ^= (uint64_t)k.i[1] * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
            h ^= (uint64_t)k.i[2] * 0x165667B19E3779F9ULL + (h << 6) + (h >> 2);
            return (size_t)h;
        }
    };

    static bool finite(const CmdXYZCoord& p)
    {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    }
    Key key(const CmdXYZCoord& p) const
    {
        // Beyond this many cells every point lands in one boundary cell;
        // the distance test stays exact, only the binning gets coarse.
        const double LIMIT = 1e15;
        const double v[3] = {p.x, p.y, p.z};
        Key k;
        for (int d = 0; d < 3; ++d) {
            double f = std::floor((v[d] - m_origin[d]) * m_inv);
            if (!(f > -LIMIT)) f = -LIMIT;
            if (f > LIMIT) f = LIMIT;
            k.i[d] = (int64_t)f;
        }
        return k;
    }

    double m_inv;
    double m_origin[3] = {0, 0, 0};
    std::unordered_map<Key, std::vector<int>, KeyHash> m_cells;
};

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
    const ContactCells cells(psf, binned, std::max(2.0 * std::fabs(cutoff), 2.0));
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
        cells.scan(pa, [&](int b) {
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
            cells.scan(y, [&](int b) {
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
