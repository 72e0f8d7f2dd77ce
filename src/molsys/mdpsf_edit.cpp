// CmdPSF_Editor: renumbering of every atom-index list through one old-to-new map,
// and the three edits of the atom list built on it: reordering, insertion
// and deletion.
//
// Everything that names atoms by position (term lists, groups, thermostat
// groups, restraints, reaction coordinates, SHAKE pairs) goes through
// ReassignAtomIndex, so an edit of the atom list is one map plus one call.  The atom records carry two things
// that depend on their position: their own index, set to the new position
// after every edit, and the exclusion table, a cache in the old numbering
// that is emptied (its users rebuild it from the term lists).
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"

// an edit may change anything of the system: every count moves
CmdPSF_Editor::CmdPSF_Editor(CmdPSF& psf) : m_psf(psf)
{
    psf.EverythingChanged();
}

CmdPSF_Editor::~CmdPSF_Editor() {}

namespace {

// new index of atom a; an index that names no atom of the map has no new one
inline int remap(const int* map, int n, int a) { return (a >= 0 && a < n) ? map[a] : -1; }

// Reduces every group of the list and removes the emptied ones, keeping
// the order of the others; returns how many went.
template <class T, class G>
int reduceGroups(std::vector<T>& list, G groupOf, const int* map, int n)
{
    size_t out = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        CmdPSF_AtomGroup& g = groupOf(list[k]);
        g.ReduceMod(map, n);
        if (g.size() == 0) continue;
        if (out != k) list[out] = list[k];
        ++out;
    }
    const int removed = (int)(list.size() - out);
    list.erase(list.begin() + (long)out, list.end());
    return removed;
}

CmdPSF_AtomGroup& self(CmdPSF_AtomGroup& g) { return g; }

// Renumbers every coordinate of the list and removes those that overflowed
// or lost a group their kind needs, keeping the order of the others;
// returns how many went.
int reduceCoords(std::vector<CmdReactCoord>& list, const int* map, int n)
{
    size_t out = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        const bool ok = list[k].ReduceMod(map, n);
        if (!ok || !list[k].IsValid()) continue;
        if (out != k) list[out] = std::move(list[k]);
        ++out;
    }
    const int removed = (int)(list.size() - out);
    list.erase(list.begin() + (long)out, list.end());
    return removed;
}
CmdPSF_AtomGroup& noseGroup(CmdCouplingNose& c) { return c.m_group; }

// Keeps, in order, the terms none of whose atoms is marked; returns how
// many went.
template <class T, class F>
int dropMarked(std::vector<T>& terms, F touches)
{
    const size_t before = terms.size();
    terms.erase(std::remove_if(terms.begin(), terms.end(), touches), terms.end());
    return (int)(before - terms.size());
}

// atom records' own index from their position, exclusion tables emptied
void settleAtoms(std::vector<CmdPSF_Atom>& atoms, size_t from)
{
    for (size_t k = from; k < atoms.size(); ++k) {
        atoms[k].m_index = (int)k;
        atoms[k].m_bondtable.clear();
    }
}

}  // namespace

// ============================================================== renumbering

void CmdPSF_Editor::ReassignAtomIndex(const int* map, int n, bool verbose)
{
    const auto to = [map, n](int a) { return remap(map, n, a); };
    for (CmdPSF_Bond& b : m_psf.m_bonds) MapAtomIndices(b, to);
    if (verbose) CsysUtility::logpf(" done reassign bonds\n");
    for (CmdPSF_Angl& a : m_psf.m_angls) MapAtomIndices(a, to);
    if (verbose) CsysUtility::logpf(" done reassign angles\n");
    for (CmdPSF_Dihe& d : m_psf.m_dihes) MapAtomIndices(d, to);
    if (verbose) CsysUtility::logpf(" done reassign dihedrals\n");
    for (CmdPSF_Impr& d : m_psf.m_imprs) MapAtomIndices(d, to);
    if (verbose) CsysUtility::logpf(" done reassign improper dihedrals\n");
    for (CmdPSF_Cmap& c : m_psf.m_cmaps) MapAtomIndices(c, to);
    if (verbose) CsysUtility::logpf(" done reassign cmaps\n");

    // The centre group object stays even when it empties: the engine looks
    // it up by place, not by presence in a list.
    if (m_psf.m_cegroup.size() > 0) {
        m_psf.m_cegroup.ReduceMod(map, n);
        if (verbose) {
            if (m_psf.m_cegroup.size() == 0) CsysUtility::logpf(" Center group removed\n");
            CsysUtility::logpf(" done reassign center group\n");
        }
    }

    // user clusters: each one that goes is named, verbose or not, because
    // scripts refer to clusters by name
    int removed = 0;
    {
        size_t out = 0;
        for (size_t k = 0; k < m_psf.m_clusters.size(); ++k) {
            m_psf.m_clusters[k].ReduceMod(map, n);
            if (m_psf.m_clusters[k].size() == 0) {
                CsysUtility::logpf("  cluster %s removed\n", m_psf.m_clusters[k].GetName().c_str());
                ++removed;
                continue;
            }
            if (out != k) m_psf.m_clusters[out] = m_psf.m_clusters[k];
            ++out;
        }
        m_psf.m_clusters.erase(m_psf.m_clusters.begin() + (long)out, m_psf.m_clusters.end());
    }
    if (verbose && removed > 0) CsysUtility::logpf(" Total %d user defined clusters removed\n", removed);

    removed = reduceGroups(m_psf.m_imggroups, self, map, n);
    if (verbose && removed > 0) CsysUtility::logpf(" Total %d image groups removed\n", removed);
    removed = reduceGroups(m_psf.m_nosegroups, noseGroup, map, n);
    if (verbose && removed > 0) CsysUtility::logpf(" Total %d Nose groups removed\n", removed);
    removed = reduceGroups(m_psf.m_csgroups, self, map, n);
    if (verbose && removed > 0) CsysUtility::logpf(" Total %d clusters removed\n", removed);
    removed = reduceCoords(m_psf.m_restraints, map, n);
    if (verbose && removed > 0) CsysUtility::logpf(" Total %d restrains removed\n", removed);
    removed = reduceCoords(m_psf.m_reactcoords, map, n);
    if (verbose && removed > 0) CsysUtility::logpf(" Total %d reaction coordinates removed\n", removed);

    // SHAKE pairs follow their atoms like bonds; a pair that loses an atom
    // constrains nothing any more and goes, so no pair ever names an atom
    // outside the list.
    {
        size_t out = 0;
        for (size_t k = 0; k < m_psf.m_shakepairs.size(); ++k) {
            tshake_pair_ p = m_psf.m_shakepairs[k];
            p.i = remap(map, n, p.i);
            p.j = remap(map, n, p.j);
            if (p.i < 0 || p.j < 0) continue;
            m_psf.m_shakepairs[out++] = p;
        }
        m_psf.m_shakepairs.resize(out);
    }
}

// =============================================================== reordering

void CmdPSF_Editor::ResortAtoms2(const int* map)
{
    const int n = m_psf.GetAtomCount();
    std::vector<int> inverse((size_t)n, -1);
    for (int j = 0; j < n; ++j) {
        const int v = map[j];
        // two old atoms sent to one place would lose one of them
        if (v < 0 || v >= n || inverse[(size_t)v] >= 0) {
            CsysUtility::logpfs(".....bad %d idx %d, this should not happen\n", j, v);
            return;
        }
        inverse[(size_t)v] = j;
    }
    ReassignAtomIndex(map, n, false);
    std::vector<CmdPSF_Atom> atoms;
    atoms.reserve((size_t)n);
    for (int p = 0; p < n; ++p) atoms.push_back(m_psf.m_atoms[(size_t)inverse[(size_t)p]]);
    m_psf.m_atoms.swap(atoms);
    settleAtoms(m_psf.m_atoms, 0);
    m_psf.TopologyChanged();
}

// ================================================================ insertion

bool CmdPSF_Editor::InserAtoms(const std::vector<CmdPSF_Atom>& atoms, int pos)
{
    const int n = m_psf.GetAtomCount();
    const int m = (int)atoms.size();
    if (pos < 0) pos = 0;
    if (pos > n) pos = n;
    if (m == 0) return true;
    m_psf.TopologyChanged();
    if (pos < n) {
        std::vector<int> map((size_t)n);
        for (int k = 0; k < n; ++k) map[(size_t)k] = k < pos ? k : k + m;
        ReassignAtomIndex(map.data(), n, false);
        m_psf.m_atoms.insert(m_psf.m_atoms.begin() + pos, atoms.begin(), atoms.end());
        settleAtoms(m_psf.m_atoms, 0);
    } else {
        m_psf.m_atoms.insert(m_psf.m_atoms.end(), atoms.begin(), atoms.end());
        settleAtoms(m_psf.m_atoms, (size_t)n);
    }
    return true;
}

// ================================================================= deletion

bool CmdPSF_Editor::DeleteAtoms(const std::vector<int>& list, bool verbose)
{
    const int n = m_psf.GetAtomCount();
    if (n < 1) {
        CsysUtility::logpfs("**no data yet!\n");
        return false;
    }
    if (list.empty()) {
        CsysUtility::logpfs("**nothing to delete!\n");
        return false;
    }
    // marks are gathered aside first, so a bad index leaves the system as it was
    std::vector<char> mark((size_t)n, 0);
    for (int a : list) {
        if (a < 0 || a >= n) {
            CsysUtility::logpfs(
                "**overflow, this should not happen, please contact with TAVIR development team!!!\n");
            return false;
        }
        mark[(size_t)a] = 1;
    }
    if (verbose) CsysUtility::logpf("Total %d atoms to be deleted\n", (int)list.size());

    std::vector<int> map((size_t)n);
    int next = 0, nmarked = 0;
    for (int k = 0; k < n; ++k) {
        m_psf.m_atoms[(size_t)k].m_bDelete = mark[(size_t)k] != 0;
        if (mark[(size_t)k]) {
            map[(size_t)k] = -1;
            ++nmarked;
        } else {
            map[(size_t)k] = next++;
        }
    }
    if (verbose) CsysUtility::logpf(" Total %d atoms removed\n", nmarked);

    // the residues that lose atoms, by segment name, number and code
    using ResidueKey = std::tuple<std::string, int, char>;
    auto keyOf = [](const CmdPSF_TypeName& seg, int resid, char icode) {
        return ResidueKey(CmdString(seg.c_str()).mkUpper().c_str(), resid, icode);
    };
    std::set<ResidueKey> losing;
    if (!m_psf.m_patches.empty())
        for (int k = 0; k < n; ++k)
            if (mark[(size_t)k]) {
                const CmdPSF_Atom& a = m_psf.m_atoms[(size_t)k];
                losing.insert(keyOf(a.m_segname, a.m_resid, a.m_icode));
            }
    {
        std::vector<CmdPSF_Atom> kept;
        kept.reserve((size_t)next);
        for (int k = 0; k < n; ++k)
            if (!mark[(size_t)k]) kept.push_back(m_psf.m_atoms[(size_t)k]);
        m_psf.m_atoms.swap(kept);
    }
    m_psf.TopologyChanged();
    // the records of the patches of a residue that is gone go with it: one
    // added again under its ID carries none of them
    if (!losing.empty()) {
        std::set<ResidueKey> left;
        for (const CmdPSF_Atom& a : m_psf.m_atoms) {
            const ResidueKey key = keyOf(a.m_segname, a.m_resid, a.m_icode);
            if (losing.count(key)) left.insert(key);
        }
        auto gone = [&](const tresidue_id_& id) {
            const ResidueKey key = keyOf(id.seg, id.resid, id.icode);
            return losing.count(key) && !left.count(key);
        };
        m_psf.m_patches.erase(std::remove_if(m_psf.m_patches.begin(), m_psf.m_patches.end(),
                                             [&](const tpatch_record_& r) {
                                                 return gone(r.res[0]) || (r.two && gone(r.res[1]));
                                             }),
                              m_psf.m_patches.end());
    }

    // a term index outside the old list touches no atom that is marked
    auto gone = [&](int a) { return a >= 0 && a < n && mark[(size_t)a] != 0; };
    int cnt = dropMarked(m_psf.m_bonds, [&](const CmdPSF_Bond& b) { return gone(b.m_i) || gone(b.m_j); });
    if (verbose) CsysUtility::logpf(" Total %d bonds removed\n", cnt);
    cnt = dropMarked(m_psf.m_angls, [&](const CmdPSF_Angl& a) { return gone(a.m_i) || gone(a.m_j) || gone(a.m_k); });
    if (verbose) CsysUtility::logpf(" Total %d angles removed\n", cnt);
    cnt = dropMarked(m_psf.m_dihes,
                     [&](const CmdPSF_Dihe& d) { return gone(d.m_i) || gone(d.m_j) || gone(d.m_k) || gone(d.m_l); });
    if (verbose) CsysUtility::logpf(" Total %d dihedrals removed\n", cnt);
    cnt = dropMarked(m_psf.m_imprs,
                     [&](const CmdPSF_Impr& d) { return gone(d.m_i) || gone(d.m_j) || gone(d.m_k) || gone(d.m_l); });
    if (verbose) CsysUtility::logpf(" Total %d improper dihedrals removed\n", cnt);
    cnt = dropMarked(m_psf.m_cmaps, [&](const CmdPSF_Cmap& c) {
        for (int a : c.m_atoms)
            if (gone(a)) return true;
        return false;
    });
    if (verbose) CsysUtility::logpf(" Total %d cmap removed\n", cnt);

    ReassignAtomIndex(map.data(), n, verbose);
    settleAtoms(m_psf.m_atoms, 0);
    return true;
}
