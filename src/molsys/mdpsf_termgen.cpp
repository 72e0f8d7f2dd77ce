// CmdPSF_Editor: terms removed (one by one, or every term holding a bond),
// and angles and dihedrals generated for new bonds and angles.
//
// Generation is incremental: a new bond pairs with the older bonds into
// angles, and a batch of new angles pairs with the older angles (and with
// each other) into dihedrals.  Nothing tests for terms already present, so
// the callers decide what is new.  Generated terms carry no parameters.
#include <algorithm>

#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_termindex.h"

namespace {

// Removes every element for which drop() is true, keeping the order of the
// others; returns how many went.
template <class T, class Pred>
int removeEvery(std::vector<T>& v, Pred drop)
{
    const size_t before = v.size();
    v.erase(std::remove_if(v.begin(), v.end(), drop), v.end());
    return (int)(before - v.size());
}

// Removes the first element for which match() is true; true when one went.
template <class T, class Pred>
bool removeFirst(std::vector<T>& v, Pred match)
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

}  // namespace

// ============================================================== generation

void CmdPSF_Editor::AddBond(int i, int j, bool generate)
{
    const int nb0 = (int)m_psf.m_bonds.size();
    const int na0 = (int)m_psf.m_angls.size();
    m_psf.m_bonds.push_back(CmdPSF_Bond(i, j));
    if (!generate) return;
    // only pairs of an old bond and the new one: the old pairs were
    // generated when their later bond came
    BuildAnglesForBonds(nb0, nb0 + 1, false);
    BuildDihedralsForAngles(na0, (int)m_psf.m_angls.size(), true);
}

void CmdPSF_Editor::BuildDihedralsForAngles(int s, int e, bool amongNew)
{
    if (s < 0) s = 0;
    if (e > (int)m_psf.m_angls.size()) e = (int)m_psf.m_angls.size();
    if (s >= e) return;
    int d[4];
    if (amongNew) {
        for (int p = s; p < e; ++p)
            for (int q = p + 1; q < e; ++q)
                if (m_psf.m_angls[(size_t)q].IsDihedral(m_psf.m_angls[(size_t)p], d))
                    m_psf.m_dihes.push_back(CmdPSF_Dihe(d));
    }
    for (int i = s; i < e; ++i)
        for (int j = 0; j < s; ++j)
            if (m_psf.m_angls[(size_t)j].IsDihedral(m_psf.m_angls[(size_t)i], d))
                m_psf.m_dihes.push_back(CmdPSF_Dihe(d));
}

// The same terms in the same order as the scans of BuildAnglesForBonds and
// the form above: the index yields, for each new term, exactly the older
// terms that can pair with it, in list order.
void CmdPSF_Editor::BuildAnglesForBonds(int first, int end, bool withinRange, CmdPSF_TermIndex* index)
{
    if (!index) {
        BuildAnglesForBonds(first, end, withinRange);
        return;
    }
    if (first < 0) first = 0;
    if (end > (int)m_psf.m_bonds.size()) end = (int)m_psf.m_bonds.size();
    if (first >= end) return;
    index->Sync(&m_psf);
    int out[3];
    if (withinRange) {
        for (int i = first; i < end - 1; ++i)
            for (int k = i + 1; k < end; ++k)
                if (m_psf.m_bonds[(size_t)k].IsAngle(m_psf.m_bonds[(size_t)i], out)) m_psf.m_angls.emplace_back(out);
    }
    std::vector<int> older;
    for (int i = first; i < end; ++i) {
        index->BondsAt(m_psf.m_bonds[(size_t)i].m_i, m_psf.m_bonds[(size_t)i].m_j, first, &older);
        for (int j : older)
            if (m_psf.m_bonds[(size_t)j].IsAngle(m_psf.m_bonds[(size_t)i], out)) m_psf.m_angls.emplace_back(out);
    }
}

void CmdPSF_Editor::BuildDihedralsForAngles(int s, int e, bool amongNew, CmdPSF_TermIndex* index)
{
    if (!index) {
        BuildDihedralsForAngles(s, e, amongNew);
        return;
    }
    if (s < 0) s = 0;
    if (e > (int)m_psf.m_angls.size()) e = (int)m_psf.m_angls.size();
    if (s >= e) return;
    index->Sync(&m_psf);
    int d[4];
    if (amongNew) {
        for (int p = s; p < e; ++p)
            for (int q = p + 1; q < e; ++q)
                if (m_psf.m_angls[(size_t)q].IsDihedral(m_psf.m_angls[(size_t)p], d))
                    m_psf.m_dihes.push_back(CmdPSF_Dihe(d));
    }
    // an older angle pairs with a new one only when it ends at the new
    // angle's vertex (every overlap IsDihedral accepts has that form)
    std::vector<int> older;
    for (int i = s; i < e; ++i) {
        index->AnglesEndingAt(m_psf.m_angls[(size_t)i].m_j, s, &older);
        for (int j : older)
            if (m_psf.m_angls[(size_t)j].IsDihedral(m_psf.m_angls[(size_t)i], d))
                m_psf.m_dihes.push_back(CmdPSF_Dihe(d));
    }
}

// ===================================================================== check

// ================================================================= ordering

void CmdPSF_Editor::DeleteAngle(int a, int b, int c, int* n)
{
    if (removeFirst(m_psf.m_angls, [&](const CmdPSF_Angl& t) { return t.IsSame(a, b, c); })) count(n, 1);
}

void CmdPSF_Editor::DeleteDihe(int j, int k, int* n)
{
    count(n, removeEvery(m_psf.m_dihes, [&](const CmdPSF_Dihe& t) {
              return (t.m_j == j && t.m_k == k) || (t.m_j == k && t.m_k == j);
          }));
}

void CmdPSF_Editor::DeleteDihe(int a, int b, int c, int d, int* n)
{
    if (removeFirst(m_psf.m_dihes, [&](const CmdPSF_Dihe& t) { return t.isSame(a, b, c, d); })) count(n, 1);
}

void CmdPSF_Editor::DeleteImpr(int i, int* n)
{
    count(n, removeEvery(m_psf.m_imprs, [&](const CmdPSF_Impr& t) { return t.m_i == i; }));
}

void CmdPSF_Editor::DeleteImpr(int a, int b, int c, int d, int* n)
{
    if (removeFirst(m_psf.m_imprs, [&](const CmdPSF_Impr& t) { return t.isSame(a, b, c, d); })) count(n, 1);
}

void CmdPSF_Editor::DeleteBond(int a, int b, bool bond, bool angles, bool dihedrals, bool impropers, bool cmaps,
                               int* nBond, int* nAngl, int* nDihe, int* nImpr, int* nCmap)
{
    if (bond && removeFirst(m_psf.m_bonds, [&](const CmdPSF_Bond& t) {
            return (t.m_i == a && t.m_j == b) || (t.m_i == b && t.m_j == a);
        }))
        count(nBond, 1);
    // The terms built on the bond go also when the bond itself was absent:
    // callers use this to clean up after an earlier removal.
    if (angles) count(nAngl, removeEvery(m_psf.m_angls, [&](const CmdPSF_Angl& t) { return t.hasBond(a, b); }));
    if (dihedrals) count(nDihe, removeEvery(m_psf.m_dihes, [&](const CmdPSF_Dihe& t) { return t.hasBond(a, b); }));
    if (impropers) count(nImpr, removeEvery(m_psf.m_imprs, [&](const CmdPSF_Impr& t) { return t.hasBond(a, b); }));
    if (cmaps) count(nCmap, removeEvery(m_psf.m_cmaps, [&](const CmdPSF_Cmap& t) { return t.hasBond(a, b); }));
}

void CmdPSF_Editor::BuildAnglesForBonds(int first, int end, bool withinRange)
{
    if (first < 0) first = 0;
    if (end > (int)m_psf.m_bonds.size()) end = (int)m_psf.m_bonds.size();
    if (first >= end) return;
    int out[3];
    // Appending angles never touches the bond list, so references stay valid.
    if (withinRange) {
        for (int i = first; i < end - 1; ++i)
            for (int k = i + 1; k < end; ++k)
                if (m_psf.m_bonds[(size_t)k].IsAngle(m_psf.m_bonds[(size_t)i], out)) m_psf.m_angls.emplace_back(out);
    }
    for (int i = first; i < end; ++i)
        for (int j = 0; j < first; ++j)
            if (m_psf.m_bonds[(size_t)j].IsAngle(m_psf.m_bonds[(size_t)i], out)) m_psf.m_angls.emplace_back(out);
}
