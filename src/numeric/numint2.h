// Small containers of atom indices: an int pair, a list of ints with sorted
// insertion, a sorted list of int pairs without repeats, and a list of reals.
#ifndef TAVIR_NUMINT2_H
#define TAVIR_NUMINT2_H

#include <vector>

// An ordered pair of ints, (-1, -1) when default-constructed.
class CnumInt2 {
public:
    int first;
    int second;

    CnumInt2() : first(-1), second(-1) {}
    CnumInt2(int a, int b) : first(a), second(b) {}
    virtual ~CnumInt2() {}

    // Puts the smaller value first.
    void sort()
    {
        if (first >= second) {
            const int t = first;
            first = second;
            second = t;
        }
    }
    // 0 gives first, anything else second (an index other than 1 is reported).
    int& operator[](int i);
};

class CnumVectorInt {
public:
    CnumVectorInt() {}
    virtual ~CnumVectorInt() {}

    int& operator[](unsigned long i) { return m_data[i]; }
    const int& operator[](unsigned long i) const { return m_data[i]; }
    unsigned long size() const { return m_data.size(); }
    void clear() { m_data.clear(); }
    void push_back(int v) { m_data.push_back(v); }
    void Add(int v) { m_data.push_back(v); }
    // Removes element i; an index at or past the end does nothing.
    void remove(unsigned long i)
    {
        if (i < m_data.size()) m_data.erase(m_data.begin() + i);
    }
    // Index of the last element equal to v, -1 when there is none.
    int GetIndex(int v) const;
    // Inserts v in front of the first element that is >= v, or appends it.
    void addAsscending(int v);
    // As addAsscending, but a value already present is not added again.
    void addAsscendingNoDuplicate(int v);
    // True when some b of B and some x of this list agree modulo m (the
    // language's remainder, sign of the dividend); m = 0 compares the values.
    bool IsContainAnyMemberInB(const CnumVectorInt* B, int m) const;

private:
    std::vector<int> m_data;
};

// Pairs (a, b) kept in ascending order of a, then b, without repeats.
// (a, b) and (b, a) are different pairs for the ordering; GetIndex finds either.
class CnumVectorInt2 {
public:
    CnumVectorInt2() {}
    virtual ~CnumVectorInt2() {}

    unsigned long size() const { return m_first.size(); }
    void clear()
    {
        m_first.clear();
        m_second.clear();
    }
    int GetFirst(unsigned long i) const { return m_first[i]; }
    int GetSecond(unsigned long i) const { return m_second[i]; }
    // Index of the last pair equal to (a, b) or (b, a), -1 when none.
    int GetIndex(int a, int b) const;
    void addAsscendingNoDuplicate(int a, int b);

private:
    std::vector<int> m_first;
    std::vector<int> m_second;
};

class CnumVectorReal {
public:
    CnumVectorReal() {}
    virtual ~CnumVectorReal() {}

    double& operator[](unsigned long i) { return m_data[i]; }
    const double& operator[](unsigned long i) const { return m_data[i]; }
    unsigned long size() const { return m_data.size(); }
    void clear() { m_data.clear(); }
    void push_back(double v) { m_data.push_back(v); }
    void Add(double v) { m_data.push_back(v); }
    void remove(unsigned long i)
    {
        if (i < m_data.size()) m_data.erase(m_data.begin() + i);
    }

private:
    std::vector<double> m_data;
};

#endif
