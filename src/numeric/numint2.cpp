// Integer pair and list helpers.
#include "numeric/numint2.h"

#include "base/mdsysutility.h"

// Linear-scan lookups and sorted insertions over short integer lists. The searches run backwards
// so that the last match wins, while the insertions run forwards and stop at the first larger
// element. That keeps a list ordered only if it was ordered before the call, and nothing here
// sorts it first. The pair list lives in two parallel vectors that must change together.
int& CnumInt2::operator[](int i)
{
    if (i == 0) return first;
    if (i != 1) CsysUtility::logpf("bad numInt2 index\n");
    return second;
}

int CnumVectorInt::GetIndex(int v) const
{
    // A signed counter lets the loop end below zero and makes an empty list start at -1.
    for (long i = (long)m_data.size() - 1; i >= 0; i--)
        if (m_data[i] == v) return (int)i;
    return -1;
}

void CnumVectorInt::addAsscending(int v)
{
    for (unsigned long i = 0; i < m_data.size(); i++) {
        if (m_data[i] >= v) {
            m_data.insert(m_data.begin() + i, v);
            return;
        }
    }
    m_data.push_back(v);
}

void CnumVectorInt::addAsscendingNoDuplicate(int v)
{
    for (unsigned long i = 0; i < m_data.size(); i++) {
        // On an unsorted list a repeat can slip in: adding 3 to {5, 3} stops at 5 and gives {3, 5,
        // 3}.
        if (m_data[i] == v) return;
        if (m_data[i] > v) {
            m_data.insert(m_data.begin() + i, v);
            return;
        }
    }
    m_data.push_back(v);
}

bool CnumVectorInt::IsContainAnyMemberInB(const CnumVectorInt* B, int m) const
{
    if (!B) return false;
    // every value is congruent to every other modulo 1 (this also keeps
    // INT_MIN % -1 out of the loop)
    if (m == 1 || m == -1) return !B->m_data.empty() && !m_data.empty();
    for (unsigned long i = 0; i < B->m_data.size(); i++) {
        const int b = B->m_data[i];
        for (unsigned long j = 0; j < m_data.size(); j++) {
            const int x = m_data[j];
            // With m = 3, -1 and 2 do not match, since their remainders are -1 and 2.
            if (m == 0 ? b == x : b % m == x % m) return true;
        }
    }
    return false;
}

int CnumVectorInt2::GetIndex(int a, int b) const
{
    for (long i = (long)m_first.size() - 1; i >= 0; i--) {
        if ((m_first[i] == a && m_second[i] == b) || (m_first[i] == b && m_second[i] == a)) return (int)i;
    }
    return -1;
}

void CnumVectorInt2::addAsscendingNoDuplicate(int a, int b)
{
    for (unsigned long i = 0; i < m_first.size(); i++) {
        const int f = m_first[i], s = m_second[i];
        if (f == a && s == b) return;
        if (f > a || (f == a && s > b)) {
            m_first.insert(m_first.begin() + i, a);
            m_second.insert(m_second.begin() + i, b);
            return;
        }
    }
    m_first.push_back(a);
    m_second.push_back(b);
}
