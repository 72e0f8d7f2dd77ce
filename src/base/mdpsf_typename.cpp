// CmdPSF_TypeName: fixed-width names (see the header for the rules).
#include "base/mdpsf_typename.h"

#include <cstring>

#include "base/mdstring.h"

namespace {

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

inline bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// true when text begins with prefix, ASCII case ignored
bool headNoCase(const char* text, const char* prefix)
{
    // A text that ends before the prefix does not match: "AL" fails against "ALA", while "ALAX"
    // passes.
    for (; *prefix; ++prefix, ++text) {
        if (*text == 0 || lowerAscii(*text) != lowerAscii(*prefix)) return false;
    }
    return true;
}

// Heads are compared without regard to case, so the mixed-case entries match any spelling. The
// blank code of UNK is also what GetAbvAA returns for a name that matches no entry.
struct tresidue_code_ {
    const char* head;
    const char* code;
};

// One-letter codes; the first entry whose text begins the name decides.
const tresidue_code_ g_aacodes[] = {
    {"ALA", "A"}, {"ARG", "R"}, {"ASN", "N"}, {"ASP", "D"}, {"ASX", "B"},
    {"CYS", "C"}, {"GLN", "Q"}, {"GLU", "E"}, {"GLX", "Z"}, {"GLY", "G"},
    {"HIS", "H"}, {"HIP", "H"}, {"HIE", "H"}, {"HID", "H"},
    {"ILE", "I"}, {"LEU", "L"}, {"LYS", "K"}, {"MET", "M"}, {"PHE", "F"},
    {"PRO", "P"}, {"SER", "S"}, {"THR", "T"}, {"TRP", "W"}, {"TYR", "Y"},
    {"VAL", "V"}, {"UNK", " "},
    {"ADE", "A"}, {"CYT", "C"}, {"GUA", "G"}, {"Ino", "I"}, {"Thy", "T"}, {"URA", "U"},
};

}  // namespace

bool CmdPSF_TypeName::SameNoCase(const char* a, const char* b)
{
    // Null equals nothing, not even another null.
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    }
    // Both texts must end together: "CA" against "CAB" leaves the loop with 'B' unread and is
    // unequal.
    return *a == 0 && *b == 0;
}

CmdPSF_TypeName::CmdPSF_TypeName() { std::memset(m_name, 0, sizeof(m_name)); }

CmdPSF_TypeName::CmdPSF_TypeName(const char* s)
{
    std::memset(m_name, 0, sizeof(m_name));
    Set(s);
}

CmdPSF_TypeName::CmdPSF_TypeName(const CmdString& s)
{
    std::memset(m_name, 0, sizeof(m_name));
    Set(s.c_str());
}

CmdPSF_TypeName::CmdPSF_TypeName(const CmdPSF_TypeName& o)
{
    // Copies all 8 bytes, including any that clear() left behind the terminator; comparisons and
    // len() stop at the first zero and do not see them.
    std::memcpy(m_name, o.m_name, MAXLEN);
    m_name[MAXLEN] = 0;
}

CmdPSF_TypeName::~CmdPSF_TypeName() {}

CmdPSF_TypeName& CmdPSF_TypeName::operator=(const CmdPSF_TypeName& o)
{
    if (this != &o) {
        std::memcpy(m_name, o.m_name, MAXLEN);
        m_name[MAXLEN] = 0;
    }
    return *this;
}

CmdPSF_TypeName& CmdPSF_TypeName::operator=(const char* s) { return Set(s); }

CmdPSF_TypeName& CmdPSF_TypeName::operator=(const CmdString& s) { return Set(s.c_str()); }

CmdPSF_TypeName& CmdPSF_TypeName::Set(const char* s) { return Set(s, (unsigned long)MAXLEN); }

CmdPSF_TypeName& CmdPSF_TypeName::Set(const char* s, unsigned long n)
{
    // The buffer is wiped before s is read, so s must not point into this same name: it would read
    // only zeros.
    std::memset(m_name, 0, sizeof(m_name));
    if (!s) return *this;
    if (n > (unsigned long)MAXLEN) n = MAXLEN;
    // cut first, then trim: "   ABCDEFGH" keeps "ABCDE"
    unsigned long k = 0;
    // Reading stops after n characters, so s needs no terminator when it holds at least n of them.
    // The limit of 8 leaves the ninth byte as the terminator.
    while (k < n && s[k]) {
        m_name[k] = s[k];
        ++k;
    }
    return trim();
}

CmdPSF_TypeName& CmdPSF_TypeName::clear()
{
    m_name[0] = 0;
    return *this;
}

int CmdPSF_TypeName::len() const { return (int)std::strlen(m_name); }

bool CmdPSF_TypeName::operator==(const char* s) const { return SameNoCase(m_name, s); }

bool CmdPSF_TypeName::operator==(const CmdString& s) const { return SameNoCase(m_name, s.c_str()); }

bool CmdPSF_TypeName::operator==(const CmdPSF_TypeName& o) const { return SameNoCase(m_name, o.m_name); }

CmdPSF_TypeName CmdPSF_TypeName::GetName() const
{
    CmdPSF_TypeName r(m_name);
    const char c = m_name[0];
    // The test looks at the character alone, so a digit that belongs to the name goes too: "1HB"
    // gives "HB". Only one marker is dropped, "12A" gives "2A", and the rest is not trimmed again.
    if (c == '*' || c == '+' || c == '-' || c == '1' || c == '2') r.RemoveFirstChar();
    return r;
}

CmdPSF_TypeName CmdPSF_TypeName::GetNameRemoveFirstStar() const
{
    CmdPSF_TypeName r(*this);
    if (r.m_name[0] == '*') r.RemoveFirstChar();
    return r;
}

CmdString CmdPSF_TypeName::GetAbv3() const
{
    CmdString s(m_name);
    s.trim();
    if (s.len() > 3) return s.left(3);
    return s;
}

CmdString CmdPSF_TypeName::GetAbvAA() const
{
    // The match is on the beginning, so longer names find their residue as well: "HISX" gives "H".
    for (const tresidue_code_& e : g_aacodes) {
        if (headNoCase(m_name, e.head)) return CmdString(e.code);
    }
    return CmdString(" ");
}

CmdPSF_TypeName& CmdPSF_TypeName::trim()
{
    // The end is trimmed first; a name of blanks only is then empty and the second loop has
    // nothing to do.
    int n = len();
    while (n > 0 && isBlankOrTab(m_name[n - 1])) m_name[--n] = 0;
    int k = 0;
    while (k < n && isBlankOrTab(m_name[k])) ++k;
    // For "  CA", n is 4 and k is 2: two characters move to the front and the other 7 bytes of the
    // buffer are zeroed.
    if (k > 0) {
        std::memmove(m_name, m_name + k, (size_t)(n - k));
        std::memset(m_name + (n - k), 0, (size_t)(MAXLEN + 1 - (n - k)));
    }
    return *this;
}

CmdPSF_TypeName& CmdPSF_TypeName::RemoveFirstChar()
{
    // The 8 bytes from index 1 on include the terminator at index 8, so the move stays within the
    // 9-byte buffer.
    std::memmove(m_name, m_name + 1, MAXLEN);
    m_name[MAXLEN] = 0;
    return *this;
}
