// CmdPSF: atoms of a selection cut into groups (one per atom, one per
// residue, one per bonded cluster) and the system's named user clusters.
//
// A residue here is identified by residue number, insertion code, segment
// name AND residue name, so two residues that share a number but not a name
// stay apart.
#include <algorithm>
#include <new>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdbondgraph.h"
#include "molsys/mdpsf.h"

namespace {

// one mark per atom (or bond), allocated and then cleared by the zero fill;
// the program stops when memory is out
class Marks
{
public:
    Marks(size_t n, const char* name) : m_p(new (std::nothrow) bool[n > 0 ? n : 1])
    {
        CsysUtility::AccertMemAlloc(name, m_p);
        SetZero(m_p, (int)n);
    }
    ~Marks() { delete[] m_p; }
    Marks(const Marks&) = delete;
    Marks& operator=(const Marks&) = delete;
    bool& operator[](size_t i) { return m_p[i]; }

private:
    bool* m_p;
};

bool sameResidue(const CmdPSF_Atom& a, const CmdPSF_Atom& b)
{
    return a.IsSameResidue(b) && a.m_resname == b.m_resname;
}

// Residue groups of a list in the order of their first atoms.  In sorted
// mode a scan stops at the first ungrouped atom of another residue, so a
// residue split into several runs gives one group per run; otherwise each
// scan covers the whole list.  Indices outside the system are passed over.
template <class Sink> void groupByResidue(const CmdPSF* psf, const std::vector<int>& list, bool sorted, Sink sink)
{
    const int natoms = psf->GetAtomCount();
    Marks grouped((size_t)natoms, "bgrouped");
    const size_t n = list.size();
    for (size_t i = 0; i < n; i++) {
        const int a = list[i];
        if (a < 0 || a >= natoms || grouped[(size_t)a]) continue;
        CmdPSF_AtomGroup g;
        g.Add(a);
        grouped[(size_t)a] = true;
        const CmdPSF_Atom& first = psf->m_atoms[(size_t)a];
        for (size_t j = sorted ? i + 1 : 0; j < n; j++) {
            const int b = list[j];
            if (b < 0 || b >= natoms || grouped[(size_t)b]) continue;
            if (sameResidue(first, psf->m_atoms[(size_t)b])) {
                g.Add(b);
                grouped[(size_t)b] = true;
            } else if (sorted) {
                break;
            }
        }
        sink(g);
    }
}

}  // namespace

// ================================================================= by atom

std::vector<CmdPSF_AtomGroup> CmdPSF::GetGroupsByAtom(const std::vector<int>& list) const
{
    std::vector<CmdPSF_AtomGroup> groups;
    groups.reserve(list.size());
    for (int a : list) {
        groups.emplace_back();
        groups.back().Add(a);
    }
    return groups;
}

// ============================================================== by residue

std::vector<CmdPSF_AtomGroup> CmdPSF::GetGroupsByResid(const std::vector<int>& list, bool sorted) const
{
    std::vector<CmdPSF_AtomGroup> groups;
    groupByResidue(this, list, sorted, [&](const CmdPSF_AtomGroup& g) { groups.push_back(g); });
    return groups;
}

int CmdPSF::BuildImgGroupsByResid(const std::vector<int>& list, bool sorted, bool append)
{
    if (!append) m_imggroups.clear();
    const size_t before = m_imggroups.size();
    groupByResidue(this, list, sorted, [&](const CmdPSF_AtomGroup& g) { m_imggroups.push_back(g); });
    SharedChanged();
    return (int)(m_imggroups.size() - before);
}

int CmdPSF::BuildClusterGroupsByResid(const std::vector<int>& list, bool sorted, bool append)
{
    if (!append) m_csgroups.clear();
    const size_t before = m_csgroups.size();
    groupByResidue(this, list, sorted, [&](const CmdPSF_AtomGroup& g) {
        m_csgroups.push_back(g);
        m_csgroups.back().SetName(CmdString(m_atoms[(size_t)g[0]].m_resname.c_str()));
    });
    return (int)(m_csgroups.size() - before);
}

// ============================================================ by bonds

namespace {

// Bond-connected groups of a list in the order of their first atoms: each
// group grows by passes over the bond list, in bond order, until a pass adds
// nothing; that order is the order of the group's atoms. The passes only visit
// the bonds that touch the group's component (the atoms reachable through
// bonds from its first atom without crossing an earlier group), which gives
// the same atoms in the same order as passes over every bond, without the
// cost of groups x bonds on large solvated systems.
// Atoms with taken[a] >= 0 (when taken is given) already belong to a group:
// no walk enters them, so a group never crosses into one.
template <class Sink>
void groupByBonds(const CmdPSF* psf, const std::vector<int>& list, Sink sink, const std::vector<int>* taken = nullptr)
{
    const int natoms = psf->GetAtomCount();
    const size_t nbonds = psf->m_bonds.size();
    // bonds of each atom, as a flat list (valid bonds only)
    std::vector<int> first((size_t)natoms + 1, 0), incident;
    auto valid = [&](size_t b, int* p, int* q) {
        *p = psf->m_bonds[b].m_i;
        *q = psf->m_bonds[b].m_j;
        return *p >= 0 && *p < natoms && *q >= 0 && *q < natoms;
    };
    int p, q;
    for (size_t b = 0; b < nbonds; b++)
        if (valid(b, &p, &q)) first[(size_t)p + 1]++, first[(size_t)q + 1]++;
    for (int k = 0; k < natoms; k++) first[(size_t)k + 1] += first[(size_t)k];
    incident.resize((size_t)first[(size_t)natoms]);
    {
        std::vector<int> fill(first.begin(), first.end() - 1);
        for (size_t b = 0; b < nbonds; b++)
            if (valid(b, &p, &q)) incident[(size_t)fill[(size_t)p]++] = (int)b, incident[(size_t)fill[(size_t)q]++] = (int)b;
    }
    Marks grouped((size_t)natoms, "bgrouped");
    if (taken)
        for (int a = 0; a < natoms; a++) grouped[(size_t)a] = (*taken)[(size_t)a] >= 0;
    Marks followed(nbonds, "bbused");  // bond already followed by a component's walk
    std::vector<int> reachedBy((size_t)natoms, -1), groupOf((size_t)natoms, -1);
    std::vector<int> stack, bonds;
    int current = 0;

    for (int a : list) {
        if (a < 0 || a >= natoms || grouped[(size_t)a]) continue;
        // the component's bonds, in bond order
        bonds.clear();
        stack.assign(1, a);
        reachedBy[(size_t)a] = current;
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            for (int k = first[(size_t)x]; k < first[(size_t)x + 1]; k++) {
                const int b = incident[(size_t)k];
                // a bond is followed once, from its first end reached: no
                // later walk comes to it again, since a walk groups every
                // atom it reaches
                if (followed[(size_t)b]) continue;
                followed[(size_t)b] = true;
                bonds.push_back(b);
                valid((size_t)b, &p, &q);
                const int y = p == x ? q : p;
                if (grouped[(size_t)y] || reachedBy[(size_t)y] == current) continue;
                reachedBy[(size_t)y] = current;
                stack.push_back(y);
            }
        }
        std::sort(bonds.begin(), bonds.end());

        CmdPSF_AtomGroup g;
        g.Add(a);
        grouped[(size_t)a] = true;
        groupOf[(size_t)a] = current;
        for (bool grew = true; grew;) {
            grew = false;
            for (int b : bonds) {
                valid((size_t)b, &p, &q);
                const bool gp = grouped[(size_t)p], gq = grouped[(size_t)q];
                int joins = -1;
                if (gp && !gq && groupOf[(size_t)p] == current)
                    joins = q;
                else if (!gp && gq && groupOf[(size_t)q] == current)
                    joins = p;
                if (joins < 0) continue;
                g.Add(joins);
                grouped[(size_t)joins] = true;
                groupOf[(size_t)joins] = current;
                grew = true;
            }
        }
        sink(g);
        current++;
    }
}


}  // namespace

int CmdPSF::BuildImgGroupsByBonds(const std::vector<int>& list, bool append)
{
    if (!append) m_imggroups.clear();
    const size_t before = m_imggroups.size();
    groupByBonds(this, list, [&](const CmdPSF_AtomGroup& g) { m_imggroups.push_back(g); });
    SharedChanged();
    return (int)(m_imggroups.size() - before);
}

int CmdPSF::BuildClusterGroupsByBonds(const std::vector<int>& list, bool append)
{
    if (!append) m_csgroups.clear();
    const size_t before = m_csgroups.size();
    groupByBonds(this, list, [&](const CmdPSF_AtomGroup& g) {
        m_csgroups.push_back(g);
        m_csgroups.back().SetName(CmdString(m_atoms[(size_t)g[0]].m_resname.c_str()));
    });
    return (int)(m_csgroups.size() - before);
}

void CmdPSF::BuildImgGroupsByBonds()
{
    std::vector<int> all((size_t)GetAtomCount());
    for (size_t k = 0; k < all.size(); k++) all[k] = (int)k;
    BuildImgGroupsByBonds(all, false);
}

int CmdPSF::CompleteImgGroups(std::vector<CmdPSF_AtomGroup>* groups, bool log, int* ungrouped, int* joined) const
{
    const int natoms = GetAtomCount();
    // the group of every atom (the first that lists it), -1 for none
    std::vector<int> owner((size_t)natoms, -1);
    for (size_t k = 0; k < groups->size(); k++)
        for (int a : (*groups)[k].m_atoms)
            if (a >= 0 && a < natoms && owner[(size_t)a] < 0) owner[(size_t)a] = (int)k;
    std::vector<int> loose;
    for (int a = 0; a < natoms; a++)
        if (owner[(size_t)a] < 0) loose.push_back(a);
    if (ungrouped) *ungrouped = (int)loose.size();
    if (joined) *joined = 0;
    if (loose.empty()) return 0;
    // the group a loose atom is bonded to (the first of several)
    std::vector<int> bondedTo((size_t)natoms, -1);
    for (const CmdPSF_Bond& b : m_bonds) {
        const int i = b.m_i, j = b.m_j;
        if (i < 0 || i >= natoms || j < 0 || j >= natoms) continue;
        for (int e = 0; e < 2; e++) {
            const int p = e == 0 ? i : j, q = e == 0 ? j : i;
            const int g = owner[(size_t)q];
            if (owner[(size_t)p] < 0 && g >= 0 && (bondedTo[(size_t)p] < 0 || g < bondedTo[(size_t)p]))
                bondedTo[(size_t)p] = g;
        }
    }
    int added = 0, attached = 0;
    groupByBonds(
        this, loose,
        [&](const CmdPSF_AtomGroup& g) {
            int into = -1;
            for (int a : g.m_atoms) {
                const int t = bondedTo[(size_t)a];
                if (t >= 0 && (into < 0 || t < into)) into = t;
            }
            if (into < 0) {
                groups->push_back(g);
                added++;
                return;
            }
            for (int a : g.m_atoms) (*groups)[(size_t)into].Add(a);
            attached += g.size();
        },
        &owner);
    if (joined) *joined = attached;
    if (log && attached == 0)
        CsysUtility::logpf("%d atoms in no image group: %d image groups added, one per bond-connected molecule\n",
                           (int)loose.size(), added);
    else if (log)
        CsysUtility::logpf("%d atoms in no image group: %d image groups added, one per bond-connected molecule; %d "
                           "atoms joined the groups of the molecules they are bonded to\n",
                           (int)loose.size(), added, attached);
    return added;
}

int CmdPSF::CompleteOwnImgGroups(bool log)
{
    int loose = 0;
    CompleteImgGroups(&m_imggroups, log, &loose);
    if (loose > 0) SharedChanged();
    return loose;
}

std::vector<CmdPSF_AtomGroup> CmdPSF::GetWrapUnits(const std::vector<CmdPSF_AtomGroup>& groups) const
{
    CmdWrapUnits units;
    units.Make(CmdBondGraph(*this), groups);
    std::vector<CmdPSF_AtomGroup> out;
    out.reserve((size_t)units.GetCount());
    for (const tmdcore_atomgroup_& u : units.Units()) out.emplace_back(u.atoms, u.count);
    return out;
}

// ========================================================= user clusters

bool CmdPSF::AddCluster(const CmdPSF_AtomGroup& group)
{
    if (group.m_name.isEmpty()) return false;
    for (CmdPSF_AtomGroup& c : m_clusters) {
        if (!c.m_name.isSameNoCase(group.m_name)) continue;
        const int before = c.size();
        c.m_atoms = group.m_atoms;
        c.m_name = group.m_name;
        CsysUtility::logpf(" cluser: %s changed, # atoms: %d --> %d\n", c.m_name.c_str(), before, c.size());
        return true;
    }
    m_clusters.push_back(group);
    CsysUtility::logpf(" new cluster: \"%s\" contains %d atoms\n", group.m_name.c_str(), group.size());
    return true;
}

bool CmdPSF::AddCluster(const CmdString& name, const CmdString& expression)
{
    if (expression.isEmpty()) {
        CsysUtility::logpf(" atom selection expr is empty\n");
        return false;
    }
    if (name.isEmpty()) CsysUtility::logpf(" cluster name is empty\n");
    CmdPSF_AtomGroup g;
    if (!g.Set(expression, this)) return false;
    g.SetName(name);
    return AddCluster(g);
}
