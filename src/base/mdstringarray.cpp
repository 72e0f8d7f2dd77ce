// String list and the index sorts.
#include "base/mdstringarray.h"

void CmdStringArray::AddWithoutReduplication(const CmdString& s)
{
    // On a match the stored spelling stays: adding "ABC" after "abc" changes nothing.
    if (findnocase(s) < 0) m_strs.push_back(s);
}

int CmdStringArray::findnocase(const CmdString& s) const
{
    for (size_t i = 0; i < m_strs.size(); ++i)
        if (m_strs[i].isSameNoCase(s)) return (int)i;
    return -1;
}

CmdString CmdStringArray::toString(const CmdString& sep) const
{
    CmdString r;
    for (size_t i = 0; i < m_strs.size(); ++i) {
        // The separator goes before each element but the first, so a single element comes out bare
        // and an empty list gives an empty text.
        if (i > 0) r.Append(sep);
        r.Append(m_strs[i]);
    }
    return r;
}

void CmdStringArray::SplitString(const CmdString& text)
{
    // Words are collected apart and then inserted at the end, so elements already held keep their
    // indices.
    std::vector<CmdString> words;
    text.splitIntoArgs(&words);
    m_strs.insert(m_strs.end(), words.begin(), words.end());
}

namespace {

// the one selection procedure behind all four sorts; descending when desc
template <typename T>
void selectionByIndex(const T* keys, int* idx, int n, int first, int m, bool desc)
{
    // Comparing m with n - first avoids overflow in first + m: n 10, first 8 and a huge m give end
    // 10.
    int end = (m > n - first) ? n : first + m;
    for (int k = first; k < end; ++k) {
        for (int l = k + 1; l < n; ++l) {
            // Both keys are read afresh because an exchange changes idx[k]. Keys {3, 1, 2}
            // ascending with m 2 take idx from 0,1,2 to 1,0,2 and then 1,2,0.
            T a = keys[idx[l]], b = keys[idx[k]];
            // a NaN compares false either way and so never moves
            if (desc ? (a > b) : (a < b)) {
                int t = idx[k];
                idx[k] = idx[l];
                idx[l] = t;
            }
        }
    }
}

void identity(int* idx, int n)
{
    for (int i = 0; i < n; ++i) idx[i] = i;
}

} // namespace

void CUtilityMath::QuickSortA(const int* keys, int* idx, int n, int m)
{
    if (n <= 0) return;
    // Done even when m is 0 or less, so idx still holds valid positions.
    identity(idx, n);
    if (m > 0) selectionByIndex(keys, idx, n, 0, m, false);
}

void CUtilityMath::QuickSortD(const int* keys, int* idx, int n, int m)
{
    if (n <= 0) return;
    identity(idx, n);
    if (m > 0) selectionByIndex(keys, idx, n, 0, m, true);
}

void CUtilityMath::QuickSortA(const double* keys, int* idx, int n, int m, int first)
{
    if (n <= 0) return;
    if (first < 0) first = 0;
    // A later block relies on idx from the earlier call: first 0, m 5, then first 5, m 5 on the
    // same keys orders ten positions.
    if (first == 0) identity(idx, n);
    if (m > 0 && first < n) selectionByIndex(keys, idx, n, first, m, false);
}

void CUtilityMath::QuickSortD(const double* keys, int* idx, int n, int m, int first)
{
    if (n <= 0) return;
    if (first < 0) first = 0;
    if (first == 0) identity(idx, n);
    if (m > 0 && first < n) selectionByIndex(keys, idx, n, first, m, true);
}

int CUtilityMath::GetMaxIndex(const int* keys, int n)
{
    if (n <= 0) return -1;
    int best = 0;
    // The strict comparison keeps the earlier position: {4, 9, 9} gives 1.
    for (int i = 1; i < n; ++i)
        if (keys[i] > keys[best]) best = i;
    return best;
}

int CUtilityMath::GetMinIndex(const int* keys, int n)
{
    if (n <= 0) return -1;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (keys[i] < keys[best]) best = i;
    return best;
}
