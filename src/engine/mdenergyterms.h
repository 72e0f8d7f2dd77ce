// CmdEnergyTerms: a small table of named, typed energy values with lookup by
// type or name, sums and a compact printout; CmdEnergyTerm is one entry.
// A self-contained utility beside the engine's fixed energy slots.
//
// Texts keep at most 23 characters (longer ones are cut when stored, and
// lookups compare with the cut text); type and name are compared without
// regard to case.  Values are kcal/mol or whatever the caller stores.
#ifndef TAVIR_MDENERGYTERMS_H
#define TAVIR_MDENERGYTERMS_H

#include <cstdio>
#include <vector>

class CmdEnergyTerm {
public:
    enum { TEXTLEN = 24 };  // buffer of a type or a name, terminator included

    CmdEnergyTerm();  // type "unknown", name "user", value 0
    CmdEnergyTerm(const char* type, const char* name, double value);
    virtual ~CmdEnergyTerm();

    bool IsType(const char* text) const;
    bool IsName(const char* text) const;
    int GetLenName() const;
    // 1 plus the number of times the value can be multiplied by 0.1 while
    // it is still above 1 before the multiplication (1 for values up to 1)
    int GetLenValue() const;

    char m_type[TEXTLEN];
    char m_name[TEXTLEN];
    double m_value;
};

class CmdEnergyTerms {
public:
    CmdEnergyTerms();
    virtual ~CmdEnergyTerms();

    // replaces the value of the entry with this type and name, else appends
    void AddTerm(const char* type, const char* name, double value);
    void AppendTerm(const char* type, const char* name, double value);
    double GetEnergyByType(const char* type) const;   // sum; 0 when none
    double GerEnergyByname(const char* name) const;   // sum; 0 when none
    void Reset();  // every value 0, entries kept
    void clear();  // no entries
    int size() const { return (int)m_terms.size(); }
    const CmdEnergyTerm& operator[](int i) const { return m_terms[(size_t)i]; }
    // four entries to a line, "name= value" (only where output is enabled)
    void print(FILE* fp) const;

private:
    std::vector<CmdEnergyTerm> m_terms;
};

#endif
