// CmdStringArray: an ordered list of texts with lookup ignoring case, joining
// and word splitting. CUtilityMath: index sorts that pick the m smallest or
// largest keys of an array by ordering their positions, never the keys.
#ifndef TAVIR_MDSTRINGARRAY_H
#define TAVIR_MDSTRINGARRAY_H

#include <vector>

#include "base/mdstring.h"

class CmdStringArray
{
public:
    CmdStringArray() {}
    virtual ~CmdStringArray() {}

    int size() const { return (int)m_strs.size(); }
    // copies of element i; i must be below size()
    CmdString operator[](unsigned long i) const { return m_strs[i]; }
    CmdString at(unsigned long i) const { return m_strs[i]; }
    void clear() { m_strs.clear(); }
    void Add(const CmdString& s) { m_strs.push_back(s); }
    void Append(const CmdString& s) { m_strs.push_back(s); }
    // appends unless an element already equals s ignoring case
    void AddWithoutReduplication(const CmdString& s);
    // index of the first element equal to s ignoring case; -1 when none
    int findnocase(const CmdString& s) const;
    // the elements joined with sep between each two
    CmdString toString(const CmdString& sep) const;
    // appends the blank-separated words of text (quotes group words)
    void SplitString(const CmdString& text);

private:
    std::vector<CmdString> m_strs;
};

// Selection sorts over an index array. For each position k to fill, every
// later entry is exchanged into k when its key is strictly smaller (A) or
// larger (D); equal keys are never exchanged directly, so the order among
// ties is this procedure's own (not stable in general). Cost about n*m.
class CUtilityMath
{
public:
    virtual ~CUtilityMath() {}

    // idx := 0..n-1, then idx[0 .. min(n,m)-1] name the smallest keys, smallest first
    static void QuickSortA(const int* keys, int* idx, int n, int m);
    // the same, largest first
    static void QuickSortD(const int* keys, int* idx, int n, int m);
    // With first 0, idx := 0..n-1; otherwise idx is taken as earlier calls
    // left it. Fills idx[first .. min(n, first+m)-1] from positions first..n-1.
    static void QuickSortA(const double* keys, int* idx, int n, int m, int first);
    static void QuickSortD(const double* keys, int* idx, int n, int m, int first);
    // position of the largest / smallest key (lowest position on ties); -1 for n <= 0
    static int GetMaxIndex(const int* keys, int n);
    static int GetMinIndex(const int* keys, int n);
};

#endif
