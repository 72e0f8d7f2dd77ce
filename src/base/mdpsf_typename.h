// CmdPSF_TypeName: the fixed-width name of atoms, residues, segments and
// force-field atom types.
//
// At most 8 characters in a 9-byte buffer, no heap memory.  Setting from text
// keeps the first 8 characters and then trims blanks and tabs at both ends;
// two names are equal when they have the same length and the same characters
// with ASCII letter case ignored.  In residue templates the first character
// may be a marker: '-' previous residue, '+' next residue, '1'/'2' first or
// second residue of a two-residue patch, '*' improper form of an internal
// coordinate.
#ifndef TAVIR_MDPSF_TYPENAME_H
#define TAVIR_MDPSF_TYPENAME_H

class CmdString;

class CmdPSF_TypeName
{
public:
    // Longest name, in characters.
    static const int MAXLEN = 8;

    CmdPSF_TypeName();
    CmdPSF_TypeName(const char* s);
    CmdPSF_TypeName(const CmdString& s);
    CmdPSF_TypeName(const CmdPSF_TypeName& o);
    virtual ~CmdPSF_TypeName();

    // copies the stored bytes as they are (no trimming)
    CmdPSF_TypeName& operator=(const CmdPSF_TypeName& o);
    // set by the rule: first 8 characters, then trim; null gives the empty name
    CmdPSF_TypeName& operator=(const char* s);
    CmdPSF_TypeName& operator=(const CmdString& s);
    CmdPSF_TypeName& Set(const char* s);
    // the same from at most the first n characters of s
    CmdPSF_TypeName& Set(const char* s, unsigned long n);
    CmdPSF_TypeName& clear();

    const char* c_str() const { return m_name; }
    const char* str() const { return m_name; }
    const char* GetData() const { return m_name; }
    int len() const;
    bool IsEmpty() const { return m_name[0] == 0; }
    bool isEmpty() const { return m_name[0] == 0; }

    bool isLead() const { return m_name[0] == '-'; }
    bool isNext() const { return m_name[0] == '+'; }
    bool isFirst() const { return m_name[0] == '1'; }
    bool isSecond() const { return m_name[0] == '2'; }
    bool isFirstStar() const { return m_name[0] == '*'; }

    // equality: same length, ASCII case ignored; a null text equals nothing
    bool operator==(const char* s) const;
    bool IsSameName(const char* s) const { return *this == s; }
    bool operator==(const CmdString& s) const;
    bool operator==(const CmdPSF_TypeName& o) const;
    bool operator!=(const CmdPSF_TypeName& o) const { return !(*this == o); }

    // the name without one leading marker ('*', '+', '-', '1' or '2')
    CmdPSF_TypeName GetName() const;
    // the name without a leading '*' (other markers stay)
    CmdPSF_TypeName GetNameRemoveFirstStar() const;
    // the trimmed name cut to 3 characters
    CmdString GetAbv3() const;
    // one-letter residue code, a blank when the name is not in the table
    CmdString GetAbvAA() const;

    CmdPSF_TypeName& trim();
    CmdPSF_TypeName& RemoveFirstChar();

    // The matching rule on two C texts: same length, ASCII case ignored.
    static bool SameNoCase(const char* a, const char* b);

private:
    char m_name[MAXLEN + 1];
};

#endif
