// CmdPSF: angles and dihedrals generated from the bonds, the check of the
// declared lists against what the bonds imply, and the canonical order of
// the dihedral and improper lists.
//
// Generation is incremental: a new bond pairs with the older bonds into
// angles, and a batch of new angles pairs with the older angles (and with
// each other) into dihedrals.  Nothing tests for terms already present, so
// the callers decide what is new.  Generated terms carry no parameters.
#include <algorithm>
#include <tuple>

#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_termindex.h"

namespace {

template <class T>
bool keyLess(const T& a, const T& b)
{
    return std::tie(a.m_i, a.m_j, a.m_k, a.m_l) < std::tie(b.m_i, b.m_j, b.m_k, b.m_l);
}

}  // namespace

// ============================================================== generation

void CmdPSF::AddBond(int i, int j, bool generate)
{
    const int nb0 = (int)m_bonds.size();
    const int na0 = (int)m_angls.size();
    m_bonds.push_back(CmdPSF_Bond(i, j));
    if (!generate) return;
    // only pairs of an old bond and the new one: the old pairs were
    // generated when their later bond came
    BuildAnglesForBonds(nb0, nb0 + 1, false);
    BuildDihedralsForAngles(na0, (int)m_angls.size(), true);
}

void CmdPSF::BuildDihedralsForAngles(int s, int e, bool amongNew)
{
    if (s < 0) s = 0;
    if (e > (int)m_angls.size()) e = (int)m_angls.size();
    if (s >= e) return;
    int d[4];
    if (amongNew) {
        for (int p = s; p < e; ++p)
            for (int q = p + 1; q < e; ++q)
                if (m_angls[(size_t)q].IsDihedral(m_angls[(size_t)p], d)) m_dihes.push_back(CmdPSF_Dihe(d));
    }
    for (int i = s; i < e; ++i)
        for (int j = 0; j < s; ++j)
            if (m_angls[(size_t)j].IsDihedral(m_angls[(size_t)i], d)) m_dihes.push_back(CmdPSF_Dihe(d));
}

// The same terms in the same order as the scans of BuildAnglesForBonds and
// the form above: the index yields, for each new term, exactly the older
// terms that can pair with it, in list order.
void CmdPSF::BuildAnglesForBonds(int first, int end, bool withinRange, CmdPSF_TermIndex* index)
{
    if (!index) {
        BuildAnglesForBonds(first, end, withinRange);
        return;
    }
    if (first < 0) first = 0;
    if (end > (int)m_bonds.size()) end = (int)m_bonds.size();
    if (first >= end) return;
    index->Sync(this);
    int out[3];
    if (withinRange) {
        for (int i = first; i < end - 1; ++i)
            for (int k = i + 1; k < end; ++k)
                if (m_bonds[(size_t)k].IsAngle(m_bonds[(size_t)i], out)) m_angls.emplace_back(out);
    }
    std::vector<int> older;
    for (int i = first; i < end; ++i) {
        index->BondsAt(m_bonds[(size_t)i].m_i, m_bonds[(size_t)i].m_j, first, &older);
        for (int j : older)
            if (m_bonds[(size_t)j].IsAngle(m_bonds[(size_t)i], out)) m_angls.emplace_back(out);
    }
}

void CmdPSF::BuildDihedralsForAngles(int s, int e, bool amongNew, CmdPSF_TermIndex* index)
{
    if (!index) {
        BuildDihedralsForAngles(s, e, amongNew);
        return;
    }
    if (s < 0) s = 0;
    if (e > (int)m_angls.size()) e = (int)m_angls.size();
    if (s >= e) return;
    index->Sync(this);
    int d[4];
    if (amongNew) {
        for (int p = s; p < e; ++p)
            for (int q = p + 1; q < e; ++q)
                if (m_angls[(size_t)q].IsDihedral(m_angls[(size_t)p], d)) m_dihes.push_back(CmdPSF_Dihe(d));
    }
    // an older angle pairs with a new one only when it ends at the new
    // angle's vertex (every overlap IsDihedral accepts has that form)
    std::vector<int> older;
    for (int i = s; i < e; ++i) {
        index->AnglesEndingAt(m_angls[(size_t)i].m_j, s, &older);
        for (int j : older)
            if (m_angls[(size_t)j].IsDihedral(m_angls[(size_t)i], d)) m_dihes.push_back(CmdPSF_Dihe(d));
    }
}

void CmdPSF::BuildDihesFromAngls(const std::vector<CmdPSF_Angl>& angls,
                                 std::vector<CmdPSF_Dihe>& dihes) const
{
    dihes.clear();
    int d[4];
    for (size_t p = 0; p < angls.size(); ++p)
        for (size_t q = p + 1; q < angls.size(); ++q)
            if (angls[q].IsDihedral(angls[p], d)) dihes.push_back(CmdPSF_Dihe(d));
}

// ===================================================================== check

void CmdPSF::BuildRealAnglDiheAndCheck() const
{
    int dup = 0;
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
    BuildDihesFromAngls(angls, dihes);
    if (angls.size() != m_angls.size())
        CsysUtility::logpfs("* Warning: There are #%u angles, but only %u declared\n", (unsigned)angls.size(),
                            (unsigned)m_angls.size());
    if (dihes.size() != m_dihes.size())
        CsysUtility::logpfs("* Warning: There are #%u dihedrals, but only %u declared\n",
                            (unsigned)dihes.size(), (unsigned)m_dihes.size());
}

// ================================================================= ordering

void CmdPSF::SortDihes()
{
    if (m_dihes.empty()) return;
    for (CmdPSF_Dihe& d : m_dihes) d.Sort();
    std::sort(m_dihes.begin(), m_dihes.end(), keyLess<CmdPSF_Dihe>);
}

void CmdPSF::SortImprs()
{
    if (m_imprs.empty()) return;
    std::sort(m_imprs.begin(), m_imprs.end(), keyLess<CmdPSF_Impr>);
}
