// CmdPSF_TermIndex: per-atom term lists of a growing system (see the header).
#include "molsys/mdpsf_termindex.h"

#include "molsys/mdpsf.h"

namespace {

// a term naming an atom outside the system is not indexed: no lookup asks for it
inline bool inRange(int a, size_t n) { return a >= 0 && (size_t)a < n; }

}  // namespace

CmdPSF_TermIndex::CmdPSF_TermIndex() : m_nbonds(0), m_nangls(0), m_ncmaps(0) {}

CmdPSF_TermIndex::~CmdPSF_TermIndex() {}

void CmdPSF_TermIndex::clear()
{
    m_bondsOf.clear();
    m_angleEnds.clear();
    m_cmapsOf.clear();
    m_nbonds = m_nangls = m_ncmaps = 0;
}

void CmdPSF_TermIndex::addAtomSlots(int natoms)
{
    // Slots are only ever added here. Fewer atoms are dealt with by Sync, which calls clear()
    // first, and the three tables keep the same length.
    if ((size_t)natoms <= m_bondsOf.size()) return;
    m_bondsOf.resize((size_t)natoms);
    m_angleEnds.resize((size_t)natoms);
    m_cmapsOf.resize((size_t)natoms);
}

void CmdPSF_TermIndex::Sync(const CmdPSF* psf)
{
    const size_t natoms = (size_t)psf->GetAtomCount();
    // Shrinking is told by sizes alone. After clear() the counters are 0, so the loops below start
    // again at the first term.
    if (psf->m_bonds.size() < m_nbonds || psf->m_angls.size() < m_nangls || psf->m_cmaps.size() < m_ncmaps ||
        natoms < m_bondsOf.size())
        clear();
    // The slots must exist before the loops run, since these test indices against natoms and then
    // index the tables directly.
    addAtomSlots((int)natoms);
    // m_nbonds is both the count taken in and the next index to file, so each atom's list is
    // ascending. BondsAt relies on that order.
    for (; m_nbonds < psf->m_bonds.size(); ++m_nbonds) {
        const CmdPSF_Bond& b = psf->m_bonds[m_nbonds];
        if (inRange(b.m_i, natoms)) m_bondsOf[(size_t)b.m_i].push_back((int)m_nbonds);
        // The inequality keeps a bond from an atom to itself from being filed twice in one list.
        if (b.m_j != b.m_i && inRange(b.m_j, natoms)) m_bondsOf[(size_t)b.m_j].push_back((int)m_nbonds);
    }
    for (; m_nangls < psf->m_angls.size(); ++m_nangls) {
        const CmdPSF_Angl& a = psf->m_angls[m_nangls];
        if (inRange(a.m_i, natoms)) m_angleEnds[(size_t)a.m_i].push_back((int)m_nangls);
        if (a.m_k != a.m_i && inRange(a.m_k, natoms)) m_angleEnds[(size_t)a.m_k].push_back((int)m_nangls);
    }
    for (; m_ncmaps < psf->m_cmaps.size(); ++m_ncmaps) {
        const int a0 = psf->m_cmaps[m_ncmaps].m_atoms[0];
        if (inRange(a0, natoms)) m_cmapsOf[(size_t)a0].push_back((int)m_ncmaps);
    }
}

void CmdPSF_TermIndex::BondsAt(int a, int b, int below, std::vector<int>* out) const
{
    out->clear();
    static const std::vector<int> none;
    const std::vector<int>& la = inRange(a, m_bondsOf.size()) ? m_bondsOf[(size_t)a] : none;
    // With b equal to a the second list is taken as empty, as the first already holds every
    // candidate.
    const std::vector<int>& lb = (b != a && inRange(b, m_bondsOf.size())) ? m_bondsOf[(size_t)b] : none;
    // merge of two ascending lists; a bond holding both atoms is in both
    size_t p = 0, q = 0;
    // For la = {2, 5, 9}, lb = {5, 7} and below = 8 this gives 2, 5, 7. The shared 5 advances both
    // lists, and 9 ends the loop.
    while (p < la.size() || q < lb.size()) {
        int next;
        if (q >= lb.size() || (p < la.size() && la[p] < lb[q]))
            next = la[p++];
        else if (p >= la.size() || lb[q] < la[p])
            next = lb[q++];
        else {
            next = la[p++];
            ++q;
        }
        if (next >= below) break;
        out->push_back(next);
    }
}

void CmdPSF_TermIndex::AnglesEndingAt(int v, int below, std::vector<int>* out) const
{
    out->clear();
    if (!inRange(v, m_angleEnds.size())) return;
    for (int k : m_angleEnds[(size_t)v]) {
        if (k >= below) break;
        out->push_back(k);
    }
}

bool CmdPSF_TermIndex::HasCmap(const CmdPSF* psf, const CmdPSF_Cmap& c) const
{
    if (!inRange(c.m_atoms[0], m_cmapsOf.size())) return false;
    // The stored numbers index psf->m_cmaps, so psf must be the system last synced, with its list
    // unchanged since.
    for (int k : m_cmapsOf[(size_t)c.m_atoms[0]]) {
        const CmdPSF_Cmap& o = psf->m_cmaps[(size_t)k];
        bool same = true;
        for (int t = 0; t < 8 && same; ++t) same = o.m_atoms[t] == c.m_atoms[t];
        if (same) return true;
    }
    return false;
}
