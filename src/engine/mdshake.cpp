// CmdShake: taking over the pairs, forming the independent groups, following
// a resort of the atoms, the constraint count of the degrees of freedom and
// the constraint virial.
#include "engine/mdshake.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"

CmdShake::CmdShake()
    : m_tol(1e-6), m_scale(1.0), m_maxite(500), m_npairs(0), m_niskpalloc(0), m_ngroup(0), m_nunconverged(0),
      m_nreports(0)
{
}

CmdShake::~CmdShake() {}

void CmdShake::SetControl(double tol, int maxite, double scale)
{
    m_tol = tol;
    m_maxite = maxite;
    m_scale = scale;
}

void CmdShake::clear()
{
    m_npairs = 0;
    m_ngroup = 0;
    m_pairs.clear();
    m_iatom.clear();
    m_group_iatom.clear();
    m_groupidx.clear();
    m_nunconverged = 0;
}

// ================================================================ groups

bool CmdShake::Init0(const std::vector<tshake_pair_>* pairs, int natoms)
{
    clear();
    if (!pairs || pairs->empty()) return true;

    // A pair that names no atom of the engine, or has no length to hold,
    // would index outside the arrays or divide by zero in every pass.
    m_pairs.reserve(pairs->size());
    for (const tshake_pair_& p : *pairs) {
        if (p.i < 0 || p.j < 0 || p.i >= natoms || p.j >= natoms || p.i == p.j) {
            CsysUtility::logpfs("* shake pair %d -- %d names no two atoms of the system, dropped\n", p.i, p.j);
            continue;
        }
        if (!(p.length > 0.0) || !std::isfinite(p.length)) {
            CsysUtility::logpfs("* shake pair %d -- %d with reference length %g dropped\n", p.i, p.j, p.length);
            continue;
        }
        m_pairs.push_back(tshake_pair_{p.i, p.j, p.length * p.length});
    }
    m_npairs = (int)m_pairs.size();
    if (m_npairs == 0) return true;
    CsysUtility::logpf(" # of Shake pairs: %d\n", m_npairs);
    formGroups(natoms);
    CsysUtility::logpf(" # of independent groups in Shake: %d\n", m_ngroup);
    BuildGroupIatoms(natoms);
    return true;
}

namespace {

int findRoot(std::vector<int>& parent, int a)
{
    while (parent[(size_t)a] != a) {
        parent[(size_t)a] = parent[(size_t)parent[(size_t)a]];
        a = parent[(size_t)a];
    }
    return a;
}

}  // namespace

// The order of the groups and of the pairs inside them is the order of the
// scans: the first ungrouped pair in table order opens a group, and repeated
// scans of the later pairs in table order append every pair that touches an
// atom of the group so far, until a scan adds nothing.  Scanning only the
// pairs of the seed's connected component gives the same order, since no
// other pair can ever join, and keeps the cost near linear.
void CmdShake::formGroups(int natoms)
{
    std::vector<int> parent((size_t)natoms);
    for (int a = 0; a < natoms; ++a) parent[(size_t)a] = a;
    for (const tshake_pair_& p : m_pairs) {
        const int ri = findRoot(parent, p.i), rj = findRoot(parent, p.j);
        if (ri != rj) parent[(size_t)std::max(ri, rj)] = std::min(ri, rj);
    }
    // components numbered by their first pair in table order
    std::vector<int> compOfRoot((size_t)natoms, -1), compOfPair((size_t)m_npairs);
    int ncomp = 0;
    for (int k = 0; k < m_npairs; ++k) {
        int& c = compOfRoot[(size_t)findRoot(parent, m_pairs[(size_t)k].i)];
        if (c < 0) c = ncomp++;
        compOfPair[(size_t)k] = c;
    }
    std::vector<int> start((size_t)ncomp + 1, 0), members((size_t)m_npairs);
    for (int c : compOfPair) start[(size_t)c + 1]++;
    for (int c = 0; c < ncomp; ++c) start[(size_t)c + 1] += start[(size_t)c];
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (int k = 0; k < m_npairs; ++k) members[(size_t)fill[(size_t)compOfPair[(size_t)k]]++] = k;
    }

    std::vector<char> inGroup((size_t)natoms, 0), grouped((size_t)m_npairs, 0);
    std::vector<tshake_pair_> ordered;
    ordered.reserve((size_t)m_npairs);
    m_groupidx.assign(1, 0);
    for (int c = 0; c < ncomp; ++c) {
        const int* first = members.data() + start[(size_t)c];
        const int* last = members.data() + start[(size_t)c + 1];
        const auto take = [&](int k) {
            const tshake_pair_& p = m_pairs[(size_t)k];
            ordered.push_back(p);
            grouped[(size_t)k] = 1;
            inGroup[(size_t)p.i] = inGroup[(size_t)p.j] = 1;
        };
        take(*first);
        for (bool added = true; added;) {
            added = false;
            for (const int* q = first + 1; q != last; ++q) {
                const tshake_pair_& p = m_pairs[(size_t)*q];
                if (grouped[(size_t)*q] || !(inGroup[(size_t)p.i] || inGroup[(size_t)p.j])) continue;
                take(*q);
                added = true;
            }
        }
        m_groupidx.push_back((int)ordered.size());
    }
    m_pairs.swap(ordered);
    m_ngroup = ncomp;
}

void CmdShake::BuildGroupIatoms(int natoms)
{
    m_iatom.clear();
    m_group_iatom.clear();
    if (m_ngroup < 1) return;
    m_iatom.reserve((size_t)std::min(natoms, 2 * m_npairs));
    m_group_iatom.assign(1, 0);
    std::vector<int> atoms;
    for (int g = 0; g < m_ngroup; ++g) {
        atoms.clear();
        for (int k = m_groupidx[(size_t)g]; k < m_groupidx[(size_t)g + 1]; ++k) {
            atoms.push_back(m_pairs[(size_t)k].i);
            atoms.push_back(m_pairs[(size_t)k].j);
        }
        std::sort(atoms.begin(), atoms.end());
        atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());
        m_iatom.insert(m_iatom.end(), atoms.begin(), atoms.end());
        m_group_iatom.push_back((int)m_iatom.size());
    }
}

void CmdShake::AllocISkp(int natoms)
{
    if (m_niskpalloc >= natoms) return;
    m_iskp.assign((size_t)natoms, 0);
    m_niskpalloc = natoms;
}

// ================================================================ resort

bool CmdShake::Resort(const int* old2new, int /*natoms*/, int* /*ignored*/)
{
    if (m_npairs <= 0 || !old2new) return true;
    for (tshake_pair_& p : m_pairs) {
        p.i = old2new[p.i];
        p.j = old2new[p.j];
    }
    for (int& a : m_iatom) a = old2new[a];
    return true;
}

// ==================================================== degrees of freedom

int CmdShake::CountConstraints(const int* fixed, const int* n2o, const char* inGroup) const
{
    int c = 0;
    for (const tshake_pair_& p : m_pairs) {
        if (fixed && fixed[p.i] == 1 && fixed[p.j] == 1) continue;
        if (inGroup) {
            const int ti = n2o ? n2o[p.i] : p.i, tj = n2o ? n2o[p.j] : p.j;
            if (!inGroup[ti] || !inGroup[tj]) continue;
        }
        ++c;
    }
    return c;
}

// ====================================================== constraint virial

void CmdShake::ConstraintForce(int first, int end, const double* vnew, double* f, const double* scalfacdx,
                               const int* fixed)
{
    for (int i = first; i < end; ++i) {
        // a massless atom has a zero factor and feels no force
        if ((fixed && fixed[i] == 1) || scalfacdx[i] == 0.0) {
            f[3 * i] = f[3 * i + 1] = f[3 * i + 2] = 0.0;
            continue;
        }
        const double s = 1.0 / scalfacdx[i];
        for (int k = 3 * i; k < 3 * i + 3; ++k) f[k] = (vnew[k] - f[k]) * s;
    }
}

void CmdShake::AddConstraintVirial(int first, int end, const double* xc, const double* f, double* W)
{
    double w[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = first; i < end; ++i) {
        const double* r = xc + 3 * i;
        const double* g = f + 3 * i;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) w[3 * a + b] += r[a] * g[b];
    }
    for (int k = 0; k < 9; ++k) W[k] += w[k];
}
