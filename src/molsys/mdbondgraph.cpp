// The bond graph of a system, the orders that make lists of its atoms whole
// in a periodic cell, and the units a wrap into the cell moves.
#include "molsys/mdbondgraph.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"

CmdBondGraph::CmdBondGraph() : m_natoms(0), m_first(1, 0), m_key(0) {}

CmdBondGraph::CmdBondGraph(const CmdPSF& psf) : CmdBondGraph()
{
    std::vector<int> ij;
    ij.reserve(2 * psf.m_bonds.size());
    for (const CmdPSF_Bond& b : psf.m_bonds) {
        ij.push_back(b.m_i);
        ij.push_back(b.m_j);
    }
    Build(psf.GetAtomCount(), ij);
}

void CmdBondGraph::Build(int natoms, const std::vector<int>& ij)
{
    m_natoms = natoms > 0 ? natoms : 0;
    m_ij.clear();
    for (size_t k = 0; k + 1 < ij.size(); k += 2) {
        const int i = ij[k], j = ij[k + 1];
        if (i < 0 || j < 0 || i >= m_natoms || j >= m_natoms || i == j) continue;
        m_ij.push_back(i);
        m_ij.push_back(j);
    }
    m_first.assign((size_t)m_natoms + 1, 0);
    for (int a : m_ij) m_first[(size_t)a + 1]++;
    for (int a = 0; a < m_natoms; a++) m_first[(size_t)a + 1] += m_first[(size_t)a];
    m_nbr.assign(m_ij.size(), 0);
    std::vector<int> fill(m_first.begin(), m_first.end() - 1);
    for (size_t k = 0; k < m_ij.size(); k += 2) {
        m_nbr[(size_t)fill[(size_t)m_ij[k]]++] = m_ij[k + 1];
        m_nbr[(size_t)fill[(size_t)m_ij[k + 1]]++] = m_ij[k];
    }
    // FNV-1a over the atom count and the bonds kept
    unsigned long long h = 1469598103934665603ULL;
    auto mix = [&h](unsigned v) {
        for (int b = 0; b < 4; b++) {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 1099511628211ULL;
        }
    };
    mix((unsigned)m_natoms);
    for (int a : m_ij) mix((unsigned)a);
    m_key = h;
}

namespace {

// Atoms a branch may unfold into (paths from the centre) before it counts
// as unlike: far above a residue's paths, far below a second of work.
const long BRANCH_BUDGET = 20000;

// The branch from atom a, `d` bonds from the centre, as text: its label,
// then its sub-branches sorted (an atom of a negative label ends it); an atom on the way there already (a ring
// closed) is written by how many bonds back it lies.  depth[x]: x's place
// on the way (-1 off it).  False when the budget is spent.
bool branchText(const CmdBondGraph& g, const std::vector<int>& label, int a, int d, std::vector<int>* depth,
                long* budget, std::string* out)
{
    if (--*budget < 0) return false;
    if (label[(size_t)a] < 0) {
        *out = std::to_string(label[(size_t)a]);
        return true;
    }
    (*depth)[(size_t)a] = d;
    std::vector<std::string> subs;
    for (int p : g.NeighboursOf(a)) {
        const int back = (*depth)[(size_t)p];
        if (back == d - 1) continue;  // the way it came
        std::string sub;
        if (back >= 0)
            sub = "^" + std::to_string(d - back);
        else if (!branchText(g, label, p, d + 1, depth, budget, &sub))
            return false;
        subs.push_back(sub);
    }
    (*depth)[(size_t)a] = -1;
    std::sort(subs.begin(), subs.end());
    *out = std::to_string(label[(size_t)a]) + "(";
    for (const std::string& s : subs) *out += s + ",";
    *out += ")";
    return true;
}

}  // namespace

bool CmdBondGraph::HasAlikeBranches(int centre, const std::vector<int>& label) const
{
    if (centre < 0 || centre >= m_natoms || (int)label.size() < m_natoms) return false;
    const Neighbours nb = NeighboursOf(centre);
    std::vector<int> depth((size_t)m_natoms, -1);
    depth[(size_t)centre] = 0;
    long budget = BRANCH_BUDGET;
    std::vector<std::string> texts(nb.size());
    std::vector<char> done(nb.size(), 0);
    for (size_t i = 0; i < nb.size(); ++i)
        for (size_t j = i + 1; j < nb.size(); ++j) {
            // only neighbours of one label can start alike branches
            if (label[(size_t)nb[i]] != label[(size_t)nb[j]]) continue;
            for (size_t k : {i, j})
                if (!done[k]) {
                    if (!branchText(*this, label, nb[k], 1, &depth, &budget, &texts[k])) return false;
                    done[k] = 1;
                }
            if (texts[i] == texts[j]) return true;
        }
    return false;
}

// A walk over the bonds from the first atom of the list not yet placed,
// level by level: an atom of the list met by the walk is placed by the atom
// of the list the walk came through last (its origin), so that the step
// between the two follows the fewest bonds.  The walk ends when every atom of
// the list is placed or its molecule is done.
void CmdWholeOrder::Make(const CmdBondGraph& graph, const std::vector<int>& list)
{
    m_key = graph.Key();
    m_atoms = list;
    const int n = (int)list.size();
    const int N = graph.GetAtomCount();
    m_order.clear();
    m_parent.clear();
    m_order.reserve((size_t)n);
    m_parent.reserve((size_t)n);
    auto inGraph = [N](int a) { return a >= 0 && a < N; };
    // the list position of each atom (its first), and each atom's origin:
    // -2 not reached yet
    std::vector<int> posOf((size_t)N, -1), origin((size_t)N, -2), queue;
    for (int k = 0; k < n; k++)
        if (inGraph(list[(size_t)k]) && posOf[(size_t)list[(size_t)k]] < 0) posOf[(size_t)list[(size_t)k]] = k;
    std::vector<char> placed((size_t)n, 0);
    int nplaced = 0;
    auto place = [&](int pos, int by) {
        m_order.push_back(pos);
        m_parent.push_back(by);
        placed[(size_t)pos] = 1;
        nplaced++;
    };
    for (int r = 0; r < n && nplaced < n; r++) {
        if (placed[(size_t)r]) continue;
        const int a = list[(size_t)r];
        if (!inGraph(a)) {
            place(r, -1);
            continue;
        }
        if (posOf[(size_t)a] != r) {
            // listed again: placed where it stands first (placed before now)
            place(r, posOf[(size_t)a]);
            continue;
        }
        place(r, -1);
        origin[(size_t)a] = r;
        queue.assign(1, a);
        for (size_t q = 0; q < queue.size() && nplaced < n; q++) {
            const int v = queue[q];
            const int from = origin[(size_t)v];
            for (const int* w = graph.NeighboursBegin(v); w != graph.NeighboursEnd(v); ++w) {
                if (origin[(size_t)*w] != -2) continue;
                const int p = posOf[(size_t)*w];
                if (p >= 0 && !placed[(size_t)p]) {
                    place(p, from);
                    origin[(size_t)*w] = p;
                } else {
                    origin[(size_t)*w] = from;
                }
                queue.push_back(*w);
            }
        }
    }
}

namespace {

// q moved by a cell vector to the image nearest ref; the step's length
double placeNear(const CmdCrystalUnit& cell, const double* ref, double* q)
{
    double d[3] = {q[0] - ref[0], q[1] - ref[1], q[2] - ref[2]};
    const double h = cell.HalfMinBoxLength();
    double l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (l2 < h * h) return std::sqrt(l2);
    cell.MinimumImage(d);
    for (int k = 0; k < 3; k++) q[k] = ref[k] + d[k];
    l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    return std::sqrt(l2);
}

}  // namespace

void CmdWholeOrder::Place(const CmdWholeOrder* order, const std::vector<int>& list, const double* x, const int* map,
                          const CmdCrystalUnit& cell, double* out, twhole_gap_* gap)
{
    const int n = (int)list.size();
    const double h = cell.HalfMinBoxLength();
    if (gap) *gap = twhole_gap_();
    auto note = [&](int atom, int by, double len) {
        if (gap && len >= h && len > gap->length) {
            gap->atom = atom;
            gap->by = by;
            gap->length = len;
        }
    };
    const bool ordered = order && order->m_atoms == list && (int)order->m_order.size() == n;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < n; k++) {
        const int pos = ordered ? order->m_order[(size_t)k] : k;
        const int by = ordered ? order->m_parent[(size_t)k] : k - 1;
        double* q = out + 3 * (size_t)pos;
        const double* p = x + 3 * (size_t)map[list[(size_t)pos]];
        for (int d = 0; d < 3; d++) q[d] = p[d];
        if (k > 0) {
            if (by >= 0) {
                note(pos, by, placeNear(cell, out + 3 * (size_t)by, q));
            } else {
                const double c[3] = {sum[0] / k, sum[1] / k, sum[2] / k};
                note(pos, -1, placeNear(cell, c, q));
            }
        }
        for (int d = 0; d < 3; d++) sum[d] += q[d];
    }
}

// ---------------------------------------------------------------- wrap units

CmdWrapUnits& CmdWrapUnits::operator=(const CmdWrapUnits& o)
{
    if (this == &o) return *this;
    m_made = o.m_made;
    m_atoms = o.m_atoms;
    m_first = o.m_first;
    Point();
    return *this;
}

void CmdWrapUnits::Point()
{
    const size_t n = m_first.empty() ? 0 : m_first.size() - 1;
    m_units.assign(n, tmdcore_atomgroup_{0, nullptr});
    for (size_t k = 0; k < n; k++)
        m_units[k] = {m_first[k + 1] - m_first[k], m_atoms.data() + m_first[k]};
}

void CmdWrapUnits::Make(const CmdBondGraph& graph, const tmdcore_atomgroup_* groups, int ngroups)
{
    const int N = graph.GetAtomCount();
    // molecules and groups joined (union by a root per set, paths halved)
    std::vector<int> up((size_t)N);
    std::iota(up.begin(), up.end(), 0);
    auto root = [&up](int a) {
        while (up[(size_t)a] != a) a = up[(size_t)a] = up[(size_t)up[(size_t)a]];
        return a;
    };
    auto join = [&](int a, int b) {
        a = root(a);
        b = root(b);
        if (a != b) up[(size_t)std::max(a, b)] = std::min(a, b);
    };
    for (int k = 0; k < graph.GetBondCount(); k++) join(graph.BondAtom(k, 0), graph.BondAtom(k, 1));
    auto inGraph = [N](int a) { return a >= 0 && a < N; };
    for (int g = 0; g < ngroups; g++) {
        int first = -1;
        for (int m = 0; m < groups[g].count; m++) {
            const int a = groups[g].atoms[m];
            if (!inGraph(a)) continue;
            if (first < 0)
                first = a;
            else
                join(first, a);
        }
    }
    // units numbered in the order of their first groups
    std::vector<int> unitOf((size_t)N, -1);
    int nunits = 0;
    for (int g = 0; g < ngroups; g++)
        for (int m = 0; m < groups[g].count; m++) {
            const int a = groups[g].atoms[m];
            if (!inGraph(a)) continue;
            int& u = unitOf[(size_t)root(a)];
            if (u < 0) u = nunits++;
            break;
        }
    m_first.assign((size_t)nunits + 1, 0);
    for (int a = 0; a < N; a++) {
        const int u = unitOf[(size_t)root(a)];
        if (u >= 0) m_first[(size_t)u + 1]++;
    }
    for (int u = 0; u < nunits; u++) m_first[(size_t)u + 1] += m_first[(size_t)u];
    m_atoms.assign((size_t)m_first[(size_t)nunits], 0);
    std::vector<int> fill(m_first.begin(), m_first.end() - 1);
    for (int a = 0; a < N; a++) {
        const int u = unitOf[(size_t)root(a)];
        if (u >= 0) m_atoms[(size_t)fill[(size_t)u]++] = a;
    }
    Point();
    m_made = true;
}

void CmdWrapUnits::Make(const CmdBondGraph& graph, const std::vector<CmdPSF_AtomGroup>& groups)
{
    const std::vector<tmdcore_atomgroup_> views = CmdPSF_AtomGroup::Views(groups);
    Make(graph, views.data(), (int)views.size());
}
