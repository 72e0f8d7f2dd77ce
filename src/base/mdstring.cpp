// CmdString: storage, comparisons, searches, edits, wildcards, the binary
// record, and the parsing operations used by every text reader.
#include "base/mdstring.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/mdsysutility.h"

namespace {

inline bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// ASCII-only case folding; the locale must never change how names compare
inline char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Bytes outside A-Z and a-z match only when they are identical, so an accented letter in UTF-8
// differs from its upper-case form.
inline bool sameNoCase(char a, char b) { return a == b || foldAscii(a) == foldAscii(b); }

inline bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// true for an empty text or one of only C white space: the one case in which
// a "%d"/"%lf" conversion counts as failed
bool onlyWhiteSpace(const char* s)
{
    // A null pointer counts as blank, which makes the conversions below fail on it instead of
    // handing it to sscanf.
    if (!s) return true;
    for (; *s; ++s)
        if (!isspace((unsigned char)*s)) return false;
    return true;
}

// False means there was nothing to convert. A text such as "abc" returns true and leaves *v as it
// was, so a caller that needs a known value sets it beforehand. Characters after the number are
// ignored: "12abc" gives 12.
bool convInt(const char* s, int* v)
{
    if (onlyWhiteSpace(s)) return false;
    int t;
    if (sscanf(s, "%d", &t) == 1) *v = t;
    return true;
}

// Follows the rules of convInt: false for blank text, true with *v unchanged when no number starts
// the text.
bool convLong(const char* s, long* v)
{
    if (onlyWhiteSpace(s)) return false;
    long t;
    if (sscanf(s, "%ld", &t) == 1) *v = t;
    return true;
}

// Follows the rules of convInt as well. The number goes through a local first, so *v changes only
// after a successful conversion.
bool convReal(const char* s, double* v)
{
    if (onlyWhiteSpace(s)) return false;
    double t;
    if (sscanf(s, "%lf", &t) == 1) *v = t;
    return true;
}

// compares n bytes ignoring ASCII case
bool equalNoCase(const char* a, const char* b, unsigned long n)
{
    // Both sides must have n readable bytes unless a mismatch comes earlier, so callers compare
    // the lengths first or rely on a terminating NUL to end the loop.
    for (unsigned long i = 0; i < n; ++i)
        if (!sameNoCase(a[i], b[i])) return false;
    return true;
}

// normalises a group of numbers ("1,2,3", "(1 2 3)", "1 --2 3") into its
// words; false unless exactly n words result
bool splitNumberGroup(const CmdString& text, std::vector<CmdString>* words, size_t n)
{
    // Works on a copy, so the caller's text keeps its commas and brackets. The quotes have to go
    // before the bracket test, because in "(1, 2, 3)" with its quotes the first character is the
    // quote and the bracket would stay.
    CmdString s(text);
    s.replace(",", " ", true);
    s.replace("\t", " ", true);
    s.replace("--", "", true);
    s.replace("  ", " ", true);
    s.trim();
    s.tackoffquote();
    if (s.len() > 0 && s[0] == '(') s.removeleft(1);
    if (s.isEndWith(')')) s.removelast(1);
    s.splitIntoArgs(words);
    // The match is exact: two or four words fail a request for three. Doubled commas do not count
    // as an empty word, since "1,,2" becomes "1  2" and then "1 2".
    return words->size() == n;
}

// The word count is checked before a target is written, so a wrong count changes none of them. The
// targets are then filled in order, and a blank word found later leaves the earlier ones already
// set.
bool toRealGroup(const CmdString& text, double** targets, size_t n)
{
    std::vector<CmdString> words;
    if (!splitNumberGroup(text, &words, n)) return false;
    for (size_t i = 0; i < n; ++i)
        if (!convReal(words[i].c_str(), targets[i])) return false;
    return true;
}

bool toIntGroup(const CmdString& text, int** targets, size_t n)
{
    std::vector<CmdString> words;
    if (!splitNumberGroup(text, &words, n)) return false;
    for (size_t i = 0; i < n; ++i)
        if (!convInt(words[i].c_str(), targets[i])) return false;
    return true;
}

} // namespace

// ======================================================================
// storage

CmdString::CmdString() : m_capacity(0), m_str(nullptr)
{
    clear();
}

CmdString::CmdString(const char* s) : m_capacity(0), m_str(nullptr)
{
    // one allocation: the 12-byte start buffer, or the growth rule's size
    // for a longer text
    unsigned long n = s ? strlen(s) : 0;
    AllocateBuf(n > 8 ? n : 8);
    if (n) memcpy(m_str, s, n);
    m_str[n] = 0;
}

CmdString::CmdString(const CmdString& s) : CmdString(s.c_str()) {}

CmdString::~CmdString()
{
    free(m_str);
}

// Makes room for n characters and the NUL after them, keeping the present text. The size is the
// next multiple of four above n: 8 gives 12, 11 gives 12, 12 gives 16. The buffer does not shrink
// here. A reallocation invalidates pointers obtained from c_str(), so a caller holding one into
// this text must save its offset first.
CmdString& CmdString::AllocateBuf(unsigned long n)
{
    // The capacity includes the NUL, so it has to be strictly greater than n: a 12-byte buffer
    // holds 11 characters.
    if (m_str && m_capacity > n) return *this;
    unsigned long size = (n / 4) * 4 + 4;
    char* p = (char*)malloc(size);
    CsysUtility::AccertMemAlloc("m_str", p);
    if (m_str) {
        // The whole old buffer fits, because its capacity is at most n here and the new size is
        // greater than n.
        memcpy(p, m_str, m_capacity);
        free(m_str);
    } else {
        p[0] = 0;
    }
    m_str = p;
    m_capacity = size;
    return *this;
}

// Takes exactly n bytes and adds the NUL itself, so s need not be terminated at n. memmove is
// needed because source and destination may overlap, as when a text is set to its own tail.
void CmdString::assign(const char* s, unsigned long n)
{
    // s may lie inside this buffer; then n < capacity and no reallocation happens
    AllocateBuf(n);
    memmove(m_str, s, n);
    m_str[n] = 0;
}

// Adds n bytes at the end, which may come from this very text. Appending "ab" to itself has l = 2,
// off = 0 and n = 2: the buffer is enlarged if needed, and the two bytes are copied from the new
// buffer to offset 2, giving "abab". Reading through the old pointer after the reallocation would
// touch freed memory.
void CmdString::appendbytes(const char* s, unsigned long n)
{
    if (n == 0) return;
    unsigned long l = len();
    if (s >= m_str && s < m_str + m_capacity) {
        // appending a piece of itself: keep its offset across a reallocation
        unsigned long off = (unsigned long)(s - m_str);
        AllocateBuf(l + n);
        memmove(m_str + l, m_str + off, n);
    } else {
        AllocateBuf(l + n);
        memcpy(m_str + l, s, n);
    }
    // The NUL goes in last, since a self-append may have overwritten the old one while copying.
    m_str[l + n] = 0;
}

CmdString& CmdString::operator=(const CmdString& s)
{
    if (this != &s) Set(s.c_str());
    return *this;
}

CmdString& CmdString::operator=(const char* s) { return Set(s); }
CmdString& CmdString::operator=(char c) { return Set(c); }

// A NUL character gives the empty text.
CmdString& CmdString::Set(char c)
{
    AllocateBuf(8);
    m_str[0] = c;
    m_str[1] = 0;
    return *this;
}

CmdString& CmdString::Set(const char* s)
{
    if (!s || !s[0]) {
        clear();
        return *this;
    }
    assign(s, strlen(s));
    return *this;
}

// Takes at most n characters and stops earlier at a NUL. strnlen does not look beyond n bytes, so
// s may be a field inside a larger unterminated buffer.
CmdString& CmdString::Set(const char* s, long n)
{
    if (!s || n <= 0) {
        clear();
        return *this;
    }
    unsigned long l = strnlen(s, (size_t)n);
    if (l == 0) clear();
    else assign(s, l);
    return *this;
}

CmdString& CmdString::Set(int v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%d", v);
    return Set(buf);
}

CmdString& CmdString::Set(long v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%ld", v);
    return Set(buf);
}

// "%g" keeps six significant digits, so 1234567.0 is stored as "1.23457e+06"; reading the text
// back does not restore every value exactly.
CmdString& CmdString::Set(double v)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%g", v);
    return Set(buf);
}

CmdString& CmdString::format(const char* fmt, ...)
{
    // Size the text first, so there is no limit on its length. The result is
    // built in a scratch area because the arguments may point into this text.
    char small[512];
    // The first vsnprintf uses up ap, so the second pass for a long text needs its own copy of the
    // arguments. Each path out of the method ends both lists.
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    int n = vsnprintf(small, sizeof(small), fmt ? fmt : "", ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        clear();
        return *this;
    }
    // The count n leaves out the NUL: 511 characters still fit the 512-byte array, while 512 need
    // the heap.
    if ((size_t)n < sizeof(small)) {
        va_end(ap2);
        return Set(small);
    }
    char* big = (char*)malloc((size_t)n + 1);
    CsysUtility::AccertMemAlloc("m_str", big);
    vsnprintf(big, (size_t)n + 1, fmt, ap2);
    va_end(ap2);
    Set(big);
    free(big);
    return *this;
}

// Empties the text but keeps the buffer for the next use. When there is no buffer yet, AllocateBuf
// makes one, so m_str is non-null afterwards; the constructor relies on this.
void CmdString::clear()
{
    AllocateBuf(8);
    m_str[0] = 0;
}

// The pointer and the capacity are reset before clear runs. Otherwise AllocateBuf would see a
// large enough capacity and keep the freed block.
void CmdString::clearandreleasebuffer()
{
    free(m_str);
    m_str = nullptr;
    m_capacity = 0;
    clear();
}

// The length is not stored but counted up to the NUL on each call, so writing a NUL into the
// buffer is enough to shorten the text. Loops keep the result in a local to avoid counting again
// on each step.
int CmdString::len() const
{
    return m_str ? (int)strlen(m_str) : 0;
}

// ======================================================================
// equality

bool CmdString::isSame(const char* s) const
{
    return s && strcmp(c_str(), s) == 0;
}

bool CmdString::isSame(const CmdString& s) const { return isSame(s.c_str()); }

// The limit n applies to s only, while this text must match as a whole: "abc" is the same as
// "abcdef" for n = 3, but "abcdef" is not the same as "abc" for n = 3.
bool CmdString::isSame(const char* s, unsigned long n) const
{
    if (!s) return false;
    unsigned long m = strnlen(s, n);
    return (unsigned long)len() == m && memcmp(c_str(), s, m) == 0;
}

bool CmdString::isSame(const CmdString& s, unsigned long n) const { return isSame(s.c_str(), n); }

bool CmdString::isSameNoCase(const char* s) const
{
    if (!s) return false;
    unsigned long l = len();
    // Equal lengths are established first, so equalNoCase stays within both texts.
    return strlen(s) == l && equalNoCase(c_str(), s, l);
}

bool CmdString::isSameNoCase(const CmdString& s) const { return isSameNoCase(s.c_str()); }

bool CmdString::isSameNoCase(const char* s, unsigned long n) const
{
    if (!s) return false;
    unsigned long m = strnlen(s, n);
    return (unsigned long)len() == m && equalNoCase(c_str(), s, m);
}

bool CmdString::isSameNoCase(const CmdString& s, unsigned long n) const
{
    return isSameNoCase(s.c_str(), n);
}

bool CmdString::isOneOfNoCase(const CmdString& a) const { return isSameNoCase(a); }

bool CmdString::isOneOfNoCase(const CmdString& a, const CmdString& b) const
{
    return isSameNoCase(a) || isSameNoCase(b);
}

bool CmdString::isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c) const
{
    return isSameNoCase(a) || isSameNoCase(b) || isSameNoCase(c);
}

bool CmdString::isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                              const CmdString& d) const
{
    return isSameNoCase(a) || isSameNoCase(b) || isSameNoCase(c) || isSameNoCase(d);
}

bool CmdString::isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                              const CmdString& d, const CmdString& e) const
{
    return isSameNoCase(a) || isSameNoCase(b) || isSameNoCase(c) || isSameNoCase(d) ||
           isSameNoCase(e);
}

bool CmdString::isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                              const CmdString& d, const CmdString& e, const CmdString& f) const
{
    return isSameNoCase(a) || isSameNoCase(b) || isSameNoCase(c) || isSameNoCase(d) ||
           isSameNoCase(e) || isSameNoCase(f);
}

// A null or empty list matches nothing. The whole text is compared with each entry without regard
// to ASCII case, up to the first match.
bool CmdString::isOneOfNoCase(const std::vector<CmdString>* list) const
{
    if (!list) return false;
    for (const CmdString& s : *list)
        if (isSameNoCase(s)) return true;
    return false;
}

// ======================================================================
// beginning and end

bool CmdString::isHead(const char* s) const
{
    if (!s) return false;
    // An empty s is the head of every text, since zero bytes are compared; a null s is the head of
    // none. The length test runs first so that memcmp does not go past the end of this text.
    unsigned long n = strlen(s);
    return (unsigned long)len() >= n && memcmp(c_str(), s, n) == 0;
}

bool CmdString::isHead(const CmdString& s) const { return isHead(s.c_str()); }

bool CmdString::isHeadNoCase(const char* s) const
{
    if (!s) return false;
    unsigned long n = strlen(s);
    return (unsigned long)len() >= n && equalNoCase(c_str(), s, n);
}

bool CmdString::isHeadNoCase(const CmdString& s) const { return isHeadNoCase(s.c_str()); }

bool CmdString::isHeadNoCase(const char* a, const char* b) const
{
    return isHeadNoCase(a) || isHeadNoCase(b);
}

bool CmdString::isHeadNoCase(const char* a, const char* b, const char* c) const
{
    return isHeadNoCase(a) || isHeadNoCase(b) || isHeadNoCase(c);
}

bool CmdString::isHeadNoCase(const char* a, const char* b, const char* c, const char* d) const
{
    return isHeadNoCase(a) || isHeadNoCase(b) || isHeadNoCase(c) || isHeadNoCase(d);
}

bool CmdString::isHeadNoCase(const char* a, const char* b, const char* c, const char* d,
                             const char* e) const
{
    return isHeadNoCase(a) || isHeadNoCase(b) || isHeadNoCase(c) || isHeadNoCase(d) ||
           isHeadNoCase(e);
}

bool CmdString::isHeadNoCase(const CmdString& a, const CmdString& b) const
{
    return isHeadNoCase(a) || isHeadNoCase(b);
}

bool CmdString::isHeadNoCase(const CmdString& a, const CmdString& b, const CmdString& c) const
{
    return isHeadNoCase(a) || isHeadNoCase(b) || isHeadNoCase(c);
}

bool CmdString::isHeadNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                             const CmdString& d) const
{
    return isHeadNoCase(a) || isHeadNoCase(b) || isHeadNoCase(c) || isHeadNoCase(d);
}

bool CmdString::isEndWith(char c) const
{
    int l = len();
    return l > 0 && m_str[l - 1] == c;
}

bool CmdString::isEndWith(const char* s) const
{
    if (!s) return false;
    unsigned long n = strlen(s), l = len();
    // The length test has to stand before l - n, which is unsigned and would wrap for an s longer
    // than this text. An empty s is accepted as an ending.
    return l >= n && memcmp(c_str() + (l - n), s, n) == 0;
}

bool CmdString::isEndWithNoCase(const char* s) const { return isEndWith(s); }

// ======================================================================
// searching

int CmdString::find(char c) const { return find(0UL, c); }

// Returns the index counted from the beginning of the text, not from start. A start at or beyond
// the end gives -1.
int CmdString::find(unsigned long start, char c) const
{
    unsigned long l = len();
    for (unsigned long i = start; i < l; ++i)
        if (m_str[i] == c) return (int)i;
    return -1;
}

int CmdString::findlast(char c) const
{
    for (int i = len() - 1; i >= 0; --i)
        if (m_str[i] == c) return i;
    return -1;
}

int CmdString::findOr(char a, char b) const { return findOr(0UL, a, b); }

int CmdString::findOr(unsigned long start, char a, char b) const
{
    unsigned long l = len();
    for (unsigned long i = start; i < l; ++i)
        if (m_str[i] == a || m_str[i] == b) return (int)i;
    return -1;
}

// The single-character form passes c twice, which turns the test for two characters into a test
// for one.
int CmdString::findNot(char c) const { return findNot(0UL, c, c); }

int CmdString::findNot(char a, char b) const { return findNot(0UL, a, b); }

int CmdString::findNot(unsigned long start, char a, char b) const
{
    unsigned long l = len();
    for (unsigned long i = start; i < l; ++i)
        if (m_str[i] != a && m_str[i] != b) return (int)i;
    return -1;
}

int CmdString::find(const char* s) const { return find(0UL, s); }

int CmdString::find(const CmdString& s) const { return find(0UL, s.c_str()); }

int CmdString::find(unsigned long start, const char* s) const
{
    // An empty search text is reported as not found. Without this test strstr would report a match
    // at start.
    if (!s || !s[0]) return -1;
    unsigned long l = len(), n = strlen(s);
    // start is checked against the length before l - start is formed, as that unsigned difference
    // would wrap otherwise.
    if (start >= l || l - start < n) return -1;
    const char* p = strstr(m_str + start, s);
    return p ? (int)(p - m_str) : -1;
}

int CmdString::find(unsigned long start, const CmdString& s) const { return find(start, s.c_str()); }

int CmdString::findNoCase(const char* s) const
{
    if (!s || !s[0]) return -1;
    unsigned long l = len(), n = strlen(s);
    // The bound is written as i + n <= l because l - n would wrap when the search text is the
    // longer one.
    for (unsigned long i = 0; i + n <= l; ++i)
        if (equalNoCase(m_str + i, s, n)) return (int)i;
    return -1;
}

int CmdString::findNoCase(const CmdString& s) const { return findNoCase(s.c_str()); }

// Tries the starting positions from the rightmost that fits down to 0 and ignores ASCII case, so
// the last occurrence wins. In "abAB" a search for "ab" gives 2. A search text longer than this
// one makes the first position negative and gives -1.
int CmdString::findfromEnd(const CmdString& s) const
{
    long n = s.len(), l = len();
    if (n == 0) return -1;
    for (long i = l - n; i >= 0; --i)
        if (equalNoCase(m_str + i, s.c_str(), n)) return (int)i;
    return -1;
}

bool CmdString::HasSpace() const { return find(' ') >= 0; }

// ======================================================================
// tests of the whole text

bool CmdString::isAscii() const
{
    for (const char* p = c_str(); *p; ++p)
        if ((unsigned char)*p >= 0x80) return false;
    return true;
}

bool CmdString::isBlanks() const
{
    return isNotEmpty() && isEmptyOrBlanks();
}

// Blank means the space character alone here. A text holding a tab is not blank by this test,
// although trim would empty it.
bool CmdString::isEmptyOrBlanks() const
{
    for (const char* p = c_str(); *p; ++p)
        if (*p != ' ') return false;
    return true;
}

// Judges by the first character that is neither blank nor tab and reads no further. "  12abc" and
// "-x" pass, while "+5" and an empty text do not, so a true result does not promise that the whole
// text is a number.
bool CmdString::IsANumber() const
{
    for (const char* p = c_str(); *p; ++p) {
        if (isBlankOrTab(*p)) continue;
        return isAsciiDigit(*p) || *p == '-' || *p == '.';
    }
    return false;
}

// The first character must be an ASCII letter, which also rejects the empty text, and the rest may
// be letters, digits, "_" and "-". "a-1" passes and "1a" does not.
bool CmdString::isValidVarName() const
{
    const char* p = c_str();
    if (!isAsciiLetter(p[0])) return false;
    for (; *p; ++p)
        if (!isAsciiLetter(*p) && !isAsciiDigit(*p) && *p != '_' && *p != '-') return false;
    return true;
}

// ======================================================================
// edits in place

int CmdString::trimleft()
{
    int l = len(), i = 0;
    while (i < l && isBlankOrTab(m_str[i])) ++i;
    // The extra byte moves the NUL along with the text. The return value is the number of
    // characters removed, which lets a caller adjust positions it holds.
    if (i > 0) memmove(m_str, m_str + i, (size_t)(l - i) + 1);
    return i;
}

int CmdString::trimright()
{
    // a text of only blanks and tabs is emptied, as trimleft does
    int l = len(), i = l;
    while (i > 0 && isBlankOrTab(m_str[i - 1])) --i;
    if (m_str) m_str[i] = 0;
    return l - i;
}

CmdString& CmdString::trim()
{
    trimleft();
    trimright();
    return *this;
}

// Takes out blanks and tabs inside the text as well as at its ends. The write position d is never
// ahead of the read position p, so compacting in place does not overwrite unread characters.
CmdString& CmdString::removeblank()
{
    char* d = m_str;
    for (const char* p = m_str; *p; ++p)
        if (!isBlankOrTab(*p)) *d++ = *p;
    *d = 0;
    return *this;
}

CmdString& CmdString::mkUpper()
{
    for (char* p = m_str; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
    return *this;
}

CmdString& CmdString::mkLower()
{
    for (char* p = m_str; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
    return *this;
}

CmdString& CmdString::Append(char c)
{
    // A NUL would act as the end of the text and add nothing, so it is dropped here.
    if (c == 0) return *this;
    unsigned long l = len();
    AllocateBuf(l + 1);
    m_str[l] = c;
    m_str[l + 1] = 0;
    return *this;
}

CmdString& CmdString::Append(const char* s)
{
    if (s) appendbytes(s, strlen(s));
    return *this;
}

CmdString& CmdString::Append(const CmdString& s) { return Append(s.c_str()); }

CmdString& CmdString::Append(const CmdString* s)
{
    if (s) Append(s->c_str());
    return *this;
}

// Removes n characters from the end. A count greater than the length changes nothing, whereas
// removeleft empties the text in that case.
CmdString& CmdString::removelast(unsigned long n)
{
    unsigned long l = len();
    if (n <= l) m_str[l - n] = 0;
    return *this;
}

CmdString& CmdString::removeleft(unsigned long n)
{
    unsigned long l = len();
    if (n >= l) m_str[0] = 0;
    else if (n > 0) memmove(m_str, m_str + n, l - n + 1);
    return *this;
}

// Pads with blanks up to a length of n characters; it does not cut a longer text. The memset
// overwrites the old NUL, so a new one is written at n.
CmdString& CmdString::extLenwithspacepad(int n)
{
    int l = len();
    if (n <= l) return *this;
    AllocateBuf((unsigned long)n);
    memset(m_str + l, ' ', (size_t)(n - l));
    m_str[n] = 0;
    return *this;
}

// ======================================================================
// new strings from old

CmdString CmdString::operator+(char c) const
{
    CmdString r(*this);
    r.Append(c);
    return r;
}

CmdString CmdString::operator+(const char* s) const
{
    CmdString r(*this);
    r.Append(s);
    return r;
}

CmdString CmdString::operator+(const CmdString& s) const
{
    CmdString r(*this);
    r.Append(s);
    return r;
}

// n is the size of dest including the NUL. With n = 4, "hello" arrives as "hel" and its
// terminator, so a long text is cut and dest ends in a NUL in either branch. A null dest or n < 1
// writes nothing.
void CmdString::copyTo(char* dest, long n) const
{
    if (!dest || n < 1) return;
    unsigned long l = len();
    if (l < (unsigned long)n) {
        memcpy(dest, c_str(), l + 1);
    } else {
        memcpy(dest, c_str(), (size_t)n - 1);
        dest[n - 1] = 0;
    }
}

// ======================================================================
// wildcards

// Matches the text against a pattern of literals, "?" and "*". With esc a
// backslash and the character after it form one literal item (a trailing
// backslash is dropped). Only the latest star is remembered for backtracking,
// which is enough for patterns of literals, "?" and "*".
bool CmdString::matchpattern(const char* pattern, bool nocase, bool esc) const
{
    if (!pattern) pattern = "";
    const char* t = c_str();

    // One step of the pattern, decoded on demand. The flags separate a wildcard from an escaped
    // "*" or "?", which has both flags false and is compared as the plain character c.
    struct Item {
        bool end;
        bool star;   // a plain "*"
        bool any;    // a plain "?"
        char c;
        int next;    // byte position of the following item
    };
    auto itemAt = [&](int p) {
        Item it{false, false, false, 0, p};
        char c = pattern[p];
        if (c == 0) {
            it.end = true;
            return it;
        }
        // With esc, the pattern \*a decodes as a literal "*" followed by "a"; without esc the
        // backslash itself is a literal and the star stays a wildcard.
        if (esc && c == '\\') {
            if (pattern[p + 1] == 0) {
                it.end = true;   // a backslash at the very end is ignored
                return it;
            }
            it.c = pattern[p + 1];
            it.next = p + 2;
            return it;
        }
        it.c = c;
        it.star = (c == '*');
        it.any = (c == '?');
        it.next = p + 1;
        return it;
    };
    auto matches = [&](const Item& it, char tc) {
        if (it.end || it.star) return false;
        if (it.any || it.c == tc) return true;
        return nocase && sameNoCase(it.c, tc);
    };

    int p = 0, ti = 0;
    // before the first star every item must match one character
    while (t[ti]) {
        Item it = itemAt(p);
        if (it.star) break;
        if (!matches(it, t[ti])) return false;
        p = it.next;
        ++ti;
    }
    // resumeP is the item after the latest star, and resumeT is the text position from which to
    // try it next. They are read only after a star has been met: the first loop ends at a star, at
    // a mismatch or at the end of the text, so the first item seen below is a star and sets both.
    int resumeP = 0, resumeT = 0;
    while (t[ti]) {
        Item it = itemAt(p);
        if (it.star) {
            p = it.next;
            // Nothing follows the star, so it takes whatever is left of the text.
            if (itemAt(p).end) return true;
            resumeP = p;
            resumeT = ti + 1;
        } else if (matches(it, t[ti])) {
            p = it.next;
            ++ti;
        } else {
            // The star absorbs one more character and the items after it are tried again. For
            // "a*c" on "abcc", "c" fails at index 1 and matches at index 2. The pattern is then
            // used up with text left over, so the match starts again at index 3 and succeeds.
            p = resumeP;
            ti = resumeT++;
        }
    }
    // The text is used up. What remains of the pattern may only be stars, which match nothing:
    // "ab" fits "ab**" but not "ab?".
    for (;;) {
        Item it = itemAt(p);
        if (!it.star) return it.end;
        p = it.next;
    }
}

bool CmdString::wildcmp(const char* pattern) const { return matchpattern(pattern, false, false); }

bool CmdString::wildcmp(const CmdString& pattern) const
{
    return matchpattern(pattern.c_str(), true, false);
}

bool CmdString::wildcmpNoCase(const char* pattern) const { return matchpattern(pattern, true, false); }

bool CmdString::wildcmpNoCase(const CmdString& pattern) const
{
    return matchpattern(pattern.c_str(), true, false);
}

bool CmdString::wildcmpNoCaseESC(const char* pattern) const
{
    return matchpattern(pattern, true, true);
}

bool CmdString::wildcmpNoCaseESC(const CmdString& pattern) const
{
    return matchpattern(pattern.c_str(), true, true);
}

// ======================================================================
// binary record

bool CmdString::SaveData(FILE* fp) const
{
    int n = len();
    if (!CsysUtility::fwrite(&n, 4, 1, fp, c_str())) return false;
    if (n > 0 && !CsysUtility::fwrite(c_str(), 1, (unsigned long)n, fp, c_str())) return false;
    return true;
}

bool CmdString::LoadData(FILE* fp, bool swap)
{
    int n = 0;
    if (!CsysUtility::fread(&n, 1, fp, swap, "reading string")) return false;
    // A zero or negative count is read as the empty text, and no character bytes are taken from
    // the file.
    if (n <= 0) {
        clear();
        return true;
    }
    // The count comes from the file: read in chunks so that a corrupt count
    // costs no more memory than the bytes the file really holds.
    const size_t chunk = 65536;
    size_t want = (size_t)n, got = 0, cap = 0;
    char* buf = nullptr;
    while (got < want) {
        size_t step = want - got < chunk ? want - got : chunk;
        // One byte more than the data is kept for the NUL. A count of 100000 first reads 65536
        // bytes into a 65537-byte buffer, then doubles that to 131074 bytes for the remaining
        // 34464.
        if (got + step + 1 > cap) {
            size_t ncap = cap ? cap * 2 : (want < chunk ? want + 1 : chunk + 1);
            if (ncap < got + step + 1) ncap = got + step + 1;
            char* nb = (char*)realloc(buf, ncap);
            CsysUtility::AccertMemAlloc("m_str", nb);
            buf = nb;
            cap = ncap;
        }
        size_t r = ::fread(buf + got, 1, step, fp);
        got += r;
        if (r < step) break;
    }
    // The text is replaced only after the full count has arrived, so a short file leaves the old
    // contents in place.
    if (got < want) {
        free(buf);
        CsysUtility::logpf("* failed to load string data\n");
        return false;
    }
    buf[want] = 0;
    // Set copies up to the first NUL, so a record with a NUL among its characters loads as the
    // part before it.
    Set(buf);
    free(buf);
    return true;
}

// ======================================================================
// numbers

bool CmdString::toInt(int* v) const { return convInt(c_str(), v); }
bool CmdString::toLong(long* v) const { return convLong(c_str(), v); }
bool CmdString::toReal(double* v) const { return convReal(c_str(), v); }
bool CmdString::toDouble(double* v) const { return convReal(c_str(), v); }

// Accepts the forms splitNumberGroup understands, such as "1,2" or "(1 2)", and needs exactly two
// numbers. The pointer array lets the forms for two to six numbers share one conversion loop.
bool CmdString::toReal2(double* a, double* b) const
{
    double* t[] = {a, b};
    return toRealGroup(*this, t, 2);
}

bool CmdString::toReal3(double* a, double* b, double* c) const
{
    double* t[] = {a, b, c};
    return toRealGroup(*this, t, 3);
}

bool CmdString::toReal4(double* a, double* b, double* c, double* d) const
{
    double* t[] = {a, b, c, d};
    return toRealGroup(*this, t, 4);
}

bool CmdString::toReal5(double* a, double* b, double* c, double* d, double* e) const
{
    double* t[] = {a, b, c, d, e};
    return toRealGroup(*this, t, 5);
}

bool CmdString::toReal6(double* a, double* b, double* c, double* d, double* e, double* f) const
{
    double* t[] = {a, b, c, d, e, f};
    return toRealGroup(*this, t, 6);
}

bool CmdString::toInt2(int* a, int* b) const
{
    int* t[] = {a, b};
    return toIntGroup(*this, t, 2);
}

bool CmdString::toInt3(int* a, int* b, int* c) const
{
    int* t[] = {a, b, c};
    return toIntGroup(*this, t, 3);
}

// Reads columns of fixed width without needing separators: "  1 23" with width 3 and count 2 gives
// 1 and 23. A text shorter than width * count fails before anything is stored, while a blank
// column fails after the columns before it were written.
bool CmdString::toInts(int* v, unsigned width, unsigned count) const
{
    // The cast makes the product unsigned long before multiplying, where the type is wide enough
    // to hold what unsigned int could not.
    if ((unsigned long)len() < (unsigned long)width * count) return false;
    for (unsigned k = 0; k < count; ++k) {
        CmdString f = mid((unsigned long)k * width, width);
        if (!convInt(f.c_str(), v + k)) return false;
    }
    return true;
}

bool CmdString::toLongs(long* v, unsigned width, unsigned count) const
{
    if ((unsigned long)len() < (unsigned long)width * count) return false;
    for (unsigned k = 0; k < count; ++k) {
        CmdString f = mid((unsigned long)k * width, width);
        if (!convLong(f.c_str(), v + k)) return false;
    }
    return true;
}

// Turns a condition into an inclusive range. "<=5" gives INT_MIN to 5, "<5" gives INT_MIN to 4,
// ">5" gives 6 to INT_MAX, "3:7" gives 3 to 7, and a bare "5" or "=5" gives 5 to 5. The
// two-character operators are tested first, since "<=5" also begins with "<".
bool CmdString::toRangeInt(int* vmin, int* vmax) const
{
    CmdString s(*this);
    s.trim();
    if (s.isHead("<=")) {
        *vmin = INT_MIN;
        return convInt(s.mid(2, s.len()).trim().c_str(), vmax);
    }
    if (s.isHead(">=")) {
        if (!convInt(s.mid(2, s.len()).trim().c_str(), vmin)) return false;
        *vmax = INT_MAX;
        return true;
    }
    if (s.isHead("<")) {
        *vmin = INT_MIN;
        if (!convInt(s.mid(1, s.len()).trim().c_str(), vmax)) return false;
        *vmax = (int)((unsigned)*vmax - 1u);   // wraps rather than overflow at INT_MIN
        return true;
    }
    if (s.isHead(">")) {
        if (!convInt(s.mid(1, s.len()).trim().c_str(), vmin)) return false;
        *vmin = (int)((unsigned)*vmin + 1u);
        *vmax = INT_MAX;
        return true;
    }
    if (s.isHead("=")) {
        if (!convInt(s.mid(1, s.len()).trim().c_str(), vmin)) return false;
        *vmax = *vmin;
        return true;
    }
    // The colon counts as a range mark only with something before it, hence c > 0. The length
    // passed to mid is larger than needed, and mid cuts it to what is left.
    int c = s.find(':');
    if (c > 0) {
        if (!convInt(s.left(c).c_str(), vmin)) return false;
        return convInt(s.mid(c + 1, s.len()).c_str(), vmax);
    }
    if (!convInt(s.c_str(), vmin)) return false;
    *vmax = *vmin;
    return true;
}

bool CmdString::toRangeReal(double* vmin, double* vmax) const
{
    CmdString s(*this);
    s.trim();
    // Real limits have no next lower or higher step, so "<5" and "<=5" both give -DBL_MAX to 5.
    // The operators differ only in how many characters are skipped before the number.
    int skip = s.isHead("<=") || s.isHead(">=") ? 2 : 1;
    if (s.isHead("<")) {
        *vmin = -DBL_MAX;
        return convReal(s.mid(skip, s.len()).trim().c_str(), vmax);
    }
    if (s.isHead(">")) {
        if (!convReal(s.mid(skip, s.len()).trim().c_str(), vmin)) return false;
        *vmax = DBL_MAX;
        return true;
    }
    if (s.isHead("=")) {
        if (!convReal(s.mid(1, s.len()).trim().c_str(), vmin)) return false;
        *vmax = *vmin;
        return true;
    }
    int c = s.find(':');
    if (c > 0) {
        if (!convReal(s.left(c).c_str(), vmin)) return false;
        return convReal(s.mid(c + 1, s.len()).c_str(), vmax);
    }
    if (!convReal(s.c_str(), vmin)) return false;
    *vmax = *vmin;
    return true;
}

// ======================================================================
// words and pieces

// position of the first q after pos that is not preceded by a backslash
// (the character at pos counts as a predecessor); -1 when there is none
int CmdString::closingquote(int pos, char q) const
{
    int l = len();
    for (int j = pos + 1 > 0 ? pos + 1 : 0; j < l; ++j)
        if (m_str[j] == q && (j == 0 || m_str[j - 1] != '\\')) return j;
    return -1;
}

// Cuts the first word off this text and returns it. Blanks and tabs separate words except between
// double quotes, and a word quoted as a whole loses its quotes: from "a b" c, with the quotes, the
// word is a b and c remains. Called on a text of only blanks, it returns an empty string and
// leaves this text empty.
CmdString CmdString::removefirstword()
{
    for (;;) {
        trimleft();
        int l = len();
        if (l == 0) return CmdString();
        CmdString word;
        int i = 0;
        for (;;) {
            if (i >= l) {
                word = *this;
                clear();
                break;
            }
            char c = m_str[i];
            if (isBlankOrTab(c)) {
                word.Set(m_str, i);
                // The separator after the word is removed along with it; further blanks are left
                // to the trimleft of the next call.
                removeleft((unsigned long)i + 1);
                break;
            }
            if (c == '"') {
                int j = closingquote(i, '"');
                // A closed quote is jumped over as a unit, so blanks in it do not end the word. A
                // quote without a partner is an ordinary character: 5" pipe splits into 5" and
                // pipe.
                i = (j >= 0) ? j + 1 : i + 1;
                continue;
            }
            ++i;
        }
        int wl = word.len();
        // Both ends must be quotes for them to be removed, so a word like "a b"c keeps its quotes.
        if (wl >= 2 && word[0] == '"' && word[wl - 1] == '"') {
            word.removelast(1);
            word.removeleft(1);
        }
        // an empty quoted section stands for no word, unless nothing follows
        if (word.isNotEmpty() || isEmpty()) return word;
    }
}

void CmdString::splitIntoArgs(std::vector<CmdString>* args) const
{
    if (!args) return;
    args->clear();
    // The words are cut from a copy, which shrinks with each call until it is empty, so the loop
    // ends and this text stays as it is.
    CmdString s(*this);
    s.trim();
    while (s.isNotEmpty()) args->push_back(s.removefirstword());
}

// Splits at a separator text, ignoring ASCII case and skipping quoted sections. Empty pieces
// between separators are kept: "a,,b" gives "a", "" and "b". A separator at the very end adds no
// empty piece, because the loop stops once the rest is empty. With clear false the pieces are
// added after those already in args.
void CmdString::splitIntoArgs(std::vector<CmdString>* args, const CmdString& sep, bool clear) const
{
    if (!args) return;
    if (clear) args->clear();
    CmdString s(*this);
    s.trim();
    const int L = sep.len();
    while (s.isNotEmpty()) {
        if (L == 0) {   // nothing to split at
            args->push_back(s);
            return;
        }
        int l = s.len(), p = 0, found = -1;
        while (p <= l - L) {
            if (s[p] == '"') {
                int q = s.closingquote(p, '"');
                // After an unclosed quote no further separator is looked for, and the rest becomes
                // one piece.
                if (q < 0) break;
                p = q + 1;
                continue;
            }
            if (equalNoCase(s.c_str() + p, sep.c_str(), L)) {
                found = p;
                break;
            }
            ++p;
        }
        if (found < 0) {
            args->push_back(s);
            return;
        }
        // Quotes stay in the piece, unlike in the split at blanks. The rest is trimmed before the
        // next round, but blanks before the separator remain: "a , b" gives "a " and "b".
        args->push_back(s.left(found));
        s = s.mid(found + L, l);
        s.trim();
    }
}

void CmdString::splitWithBracket(std::vector<CmdString>* out, const CmdString& sep) const
{
    std::vector<CmdString> seps(1, sep);
    splitWithBracket(out, &seps);
}

namespace {

bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool allLetters(const CmdString& s)
{
    for (int k = 0; k < s.len(); ++k) {
        const char c = s.getChar(k);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    // An empty separator is not a word operator, so it must give false here.
    return s.len() > 0;
}

}  // namespace

// Splits an expression at separators that stand outside parentheses and keeps the separators as
// entries of their own. "(a and b) or c" with the separator " or " gives "(a and b)", "or" and
// "c". Operands and separators are trimmed, and those that end up empty are left out.
void CmdString::splitWithBracket(std::vector<CmdString>* out, const std::vector<CmdString>* seps,
                                 bool wholeWords) const
{
    if (!out) return;
    out->clear();
    // With nothing to split at, the whole text is the single entry, just as it stands and without
    // trimming.
    if (!seps || seps->empty() || (seps->size() == 1 && (*seps)[0].isEmpty())) {
        out->push_back(*this);
        return;
    }
    int l = len();
    // s marks how far the search has gone and b where the pending operand begins. They part
    // company when a separator inside parentheses is passed over: s moves on while b stays.
    long s = -1;
    int b = 0;
    for (;;) {
        int best = -1, bestLen = 0;
        for (const CmdString& sp : *seps) {
            if (sp.isEmpty()) continue;
            int i = find((unsigned long)(s + 1), sp);
            if (wholeWords && allLetters(sp)) {
                // a word operator, not the letters inside a longer word
                while (i >= 0 && ((i > 0 && isWordChar(m_str[i - 1])) || isWordChar(m_str[i + sp.len()])))
                    i = find((unsigned long)(i + 1), sp);
            }
            // The leftmost separator wins, and at the same position the one listed first, because
            // the comparison is strict. A separator that begins with another one, such as "<=" and
            // "<", therefore has to come first in the list.
            if (i >= 0 && (best < 0 || i < best)) {
                best = i;
                bestLen = sp.len();
            }
        }
        if (best < 0) break;
        int i = best;
        s = i + bestLen;
        if (i > 0) {
            // Counting from the beginning of the text tells whether position i is inside an open
            // parenthesis. Unequal counts make the separator part of the operand being collected.
            int open = 0, close = 0;
            for (int k = 0; k < i; ++k) {
                if (m_str[k] == '(') ++open;
                else if (m_str[k] == ')') ++close;
            }
            if (open != close) continue;   // inside parentheses
        }
        CmdString operand = mid(b, i - b);
        operand.trim();
        if (operand.isNotEmpty()) out->push_back(operand);
        CmdString op = mid(i, bestLen);
        op.trim();
        if (op.isNotEmpty()) out->push_back(op);
        b = (int)s;
    }
    // What follows the last accepted separator is the final operand. A text without a separator
    // ends up here as a whole, trimmed.
    CmdString rest = mid(b, l);
    rest.trim();
    if (rest.isNotEmpty()) out->push_back(rest);
}

// ======================================================================
// quotes, brackets, comments

CmdString& CmdString::tackoffquote()
{
    for (;;) {
        int l = len();
        if (l < 2 || m_str[0] != '"' || m_str[l - 1] != '"') return *this;
        m_str[l - 1] = 0;
        removeleft(1);
    }
}

CmdString& CmdString::tackoffbracket()
{
    for (;;) {
        trim();
        int l = len();
        // The bracket at the beginning must pair with the very last character. "((a))" becomes
        // "a", but "(a)+(b)" is left alone, since its first bracket closes at index 2 and not at
        // index 6.
        if (l < 2 || m_str[0] != '(' || seektopairedbracket(0) != l - 1) return *this;
        m_str[l - 1] = 0;
        removeleft(1);
    }
}

// Returns the index of the ")" that closes the "(" at pos, or -1. Brackets between single or
// double quotes are not counted, so in ("a)" b) the one after a is passed over. A position outside
// the text gives -1 without a message, another character at pos gives -1 with one.
int CmdString::seektopairedbracket(int pos) const
{
    int l = len();
    if (pos < 0 || pos >= l) return -1;
    if (m_str[pos] != '(') {
        CsysUtility::logpfs("** bracket '(' is not found at position %d in string \"%s\"\n", pos,
                            c_str());
        return -1;
    }
    int open = 1, close = 0;
    for (int i = pos + 1; i < l; ++i) {
        char c = m_str[i];
        if (c == '(') {
            ++open;
        } else if (c == ')') {
            ++close;
            if (open == close) return i;
        } else if (c == '"' || c == '\'') {
            // The index moves to the closing quote and the loop steps past it. Without a closing
            // quote, a bracket after it cannot be told from quoted text, so the search gives up.
            int j = closingquote(i, c);
            if (j < 0) return -1;
            i = j;
        }
    }
    return -1;
}

// Returns the position just behind the next double quote after pos. The character at pos is not
// examined, so pos may stand on the opening quote. When the quote is the last character the result
// equals the length, which is a valid end but not a valid character index.
int CmdString::seekovernextquotd(int pos) const
{
    if (pos >= len()) return -1;
    int j = closingquote(pos, '"');
    return j < 0 ? -1 : j + 1;
}

int CmdString::seekovernextquots(int pos) const
{
    if (pos >= len()) return -1;
    int j = closingquote(pos, '\'');
    return j < 0 ? -1 : j + 1;
}

// Cuts the text at the first c outside double quotes. With "#", the text a "#1" b # note keeps the
// quoted "#1" and loses everything from the second "#". Single quotes give no protection here.
CmdString& CmdString::RemoveComments(char c)
{
    int l = len();
    for (int i = 0; i < l; ++i) {
        if (m_str[i] == '"') {
            int j = closingquote(i, '"');
            if (j < 0) return *this;   // an unclosed quote hides the rest
            i = j;
            continue;
        }
        if (m_str[i] == c) {
            m_str[i] = 0;
            return *this;
        }
    }
    return *this;
}

CmdString CmdString::truncateBefore(char c) { return truncateBefore(c, c); }

// Cuts this text at the first a or b and returns what begins two characters further on: "x, yz"
// cut at "," leaves "x" and returns "yz". If neither character occurs, the text stays whole and
// the result is empty.
CmdString CmdString::truncateBefore(char a, char b)
{
    int p = findOr(a, b);
    if (p < 0) return CmdString();
    int l = len();
    CmdString r;
    // The tail has to be copied before the NUL is written at p, because mid measures the text up
    // to its NUL.
    if (l - p - 1 >= 2) r = mid((unsigned long)p + 2, (unsigned long)l);
    m_str[p] = 0;
    return r;
}

// ======================================================================
// pieces of the text

CmdString CmdString::before(char c) const
{
    int p = find(c);
    return p < 0 ? CmdString() : left((unsigned long)p);
}

CmdString CmdString::after(char c) const
{
    int p = find(c);
    return p < 0 ? CmdString() : mid((unsigned long)p + 1, (unsigned long)len());
}

CmdString CmdString::beforelast(char c) const
{
    int p = findlast(c);
    return p < 0 ? CmdString() : left((unsigned long)p);
}

CmdString CmdString::afterlast(char c) const
{
    int p = findlast(c);
    return p < 0 ? CmdString() : mid((unsigned long)p + 1, (unsigned long)len());
}

// A count greater than the length gives the whole text. Limiting n first also keeps the conversion
// to long from turning a huge count negative.
CmdString CmdString::left(unsigned long n) const
{
    CmdString r;
    unsigned long l = len();
    r.Set(c_str(), (long)(n < l ? n : l));
    return r;
}

CmdString CmdString::right(long n) const
{
    CmdString r;
    long l = len();
    if (n <= 0) return r;
    if (n >= l) r.Set(c_str());
    else r.Set(c_str() + (l - n));
    return r;
}

CmdString CmdString::last(long n) const { return right(n); }

// Returns up to n characters from pos, cut at the end of the text. A pos beyond the end gives an
// empty string, so callers may pass the full length to mean the rest. Comparing l - pos with n
// avoids forming pos + n, which could wrap.
CmdString CmdString::mid(unsigned long pos, unsigned long n) const
{
    CmdString r;
    unsigned long l = len();
    if (pos >= l || n == 0) return r;
    unsigned long k = l - pos < n ? l - pos : n;
    r.Set(c_str() + pos, (long)k);
    return r;
}

CmdString CmdString::GetParentPath() const
{
    int l = len();
    if (l <= 1) return CmdString();
    int end = l - 1;
    // One trailing slash is ignored, so "/x/y/" and "/x/y" both give "/x". The search ends at
    // index 2, which means that a result which is not empty has at least two characters.
    if (m_str[end] == '/') --end;
    for (int i = end; i >= 2; --i)
        if (m_str[i] == '/') return left((unsigned long)i);
    return CmdString();
}

// ======================================================================
// edits in place

CmdString& CmdString::insert(int pos, const CmdString& s)
{
    int l = len();
    if (pos < 0) pos = 0;
    if (pos >= l) return Append(s.c_str());
    CmdString ins(s);   // s may be this string
    unsigned long n = ins.len();
    if (n == 0) return *this;
    AllocateBuf((unsigned long)l + n);
    // The tail moves up first, together with its NUL, to open a gap of n bytes. Copying the new
    // text first would overwrite it.
    memmove(m_str + pos + n, m_str + pos, (size_t)(l - pos) + 1);
    memcpy(m_str + pos, ins.c_str(), n);
    return *this;
}

CmdString& CmdString::remove(int pos)
{
    remove(pos, 1);
    return *this;
}

// Removes at most n characters from pos, limited to what the text holds. The result is false only
// for a pos outside the text; a negative n removes nothing and still gives true.
bool CmdString::remove(int pos, int n)
{
    int l = len();
    if (pos < 0 || pos >= l) return false;
    if (n < 0) n = 0;
    int k = n < l - pos ? n : l - pos;
    memmove(m_str + pos, m_str + pos + k, (size_t)(l - pos - k) + 1);
    return true;
}

CmdString& CmdString::replace(char from, char to, bool all)
{
    if (from == 0) return *this;
    for (char* p = m_str; *p; ++p) {
        if (*p == from) {
            *p = to;
            if (!all) break;
        }
    }
    // a NUL replacement ends the text there, which is what the bytes say
    return *this;
}

// With all set, occurrences formed by an earlier replacement are replaced too, as long as the new
// text does not contain the searched one. Removing "ab" from "aabb" first gives "ab" and then the
// empty text. Replacing "a" by "aa" makes a single pass instead, so "ba" becomes "baa". An empty
// searched text changes nothing.
CmdString& CmdString::replace(const CmdString& fromText, const CmdString& toText, bool all)
{
    const CmdString from(fromText), to(toText);   // either may be this string
    const int L = from.len();
    if (L == 0) return *this;
    // Repeating until no occurrence is left would never end when the
    // replacement holds the searched text; then one left-to-right pass is made.
    const bool repeat = all && to.find(from) < 0;
    int start = 0;
    for (;;) {
        int p = find((unsigned long)start, from);
        if (p < 0) return *this;
        // The part behind the match is saved before the text is cut at p, since the appends write
        // over it.
        CmdString tail = mid((unsigned long)(p + L), (unsigned long)len());
        m_str[p] = 0;
        Append(to);
        Append(tail);
        if (!all) return *this;
        // Nothing before p matched, so a new occurrence must reach into the
        // replacement: searching from here equals searching from the start.
        if (repeat) start = p - L + 1 > 0 ? p - L + 1 : 0;
        else start = p + to.len();
    }
}

// ======================================================================
// in-text string functions

namespace {

// The text a string function works on: its argument as it stands, blanks
// included, or, when the argument is one quoted text, that text without the
// quotes that delimit it (strlen("abc") is 3, as strleft("abc",9) is abc).
// `trimmed`: an unquoted argument without the blanks around it.
CmdString functionText(const CmdString& arg, bool trimmed = false)
{
    CmdString t = arg;
    t.trim();
    // The outer quotes are looked for on a trimmed copy, so blanks around a quoted text do not
    // count as part of it.
    if (t.len() > 1 && t.getChar(0) == '"' && t.getChar((unsigned long)t.len() - 1) == '"') return t.tackoffquote();
    return trimmed ? t : arg;
}

// The "," that ends the text argument before a count: the last one that
// stands outside brackets and quotes, found from the end (a count is
// arithmetic, which may hold a call with commas of its own:
// strleft(a,strlen(b,c))); -1 when none does.
int lastArgComma(const CmdString& a)
{
    int depth = 0;
    bool quoted = false;
    for (int k = a.len() - 1; k >= 0; k--) {
        const char c = a.getChar((unsigned long)k);
        if (c == '"') quoted = !quoted;
        // Going from the end, a quote reached first is a closing one, and everything up to its
        // partner is skipped. In "a,strlen(b,c)" the comma between b and c is met at depth 1, and
        // the one at index 1 at depth 0.
        if (quoted) continue;
        if (c == ')') depth++;
        else if (c == '(') depth--;
        else if (c == ',' && depth == 0) return k;
    }
    return -1;
}

// A count as it stands: a whole number from 0 to 2147483647.
bool plainCount(const CmdString& arg, const char* what, int* n, CmdString* why)
{
    long v = 0;
    char* end = nullptr;
    CmdString t = arg;
    t.trim();
    const char* s = t.c_str();
    bool digits = *s != 0;
    for (const char* c = (*s == '+' ? s + 1 : s); *c; c++)
        if (*c < '0' || *c > '9') digits = false;
    // strtol stops at LONG_MAX for a number that is too long; where long has 64 bits, that value
    // then fails the limit test. A minus sign is no digit, so negative counts are refused before
    // the conversion.
    if (digits) v = strtol(s, &end, 10);
    if (!digits || v > 2147483647L) {
        if (why) why->format("%s, %s, is no whole number from 0 to 2147483647", what, t.c_str());
        return false;
    }
    *n = (int)v;
    return true;
}

}  // namespace

// Returns the length of the function head that stands at this position, bracket included, or 0.
// That is 7 for strlen and strmid and 8 for strleft, so the position plus the result is where the
// argument begins. ASCII case is ignored. The comparison ends at this text's NUL at the latest,
// since the heads contain none.
int CmdString::StringFuncHead(int at) const
{
    if (at < 0 || at >= len()) return 0;
    for (const char* h : {"strlen(", "strleft(", "strmid("})
        if (equalNoCase(m_str + at, h, strlen(h)) && (unsigned long)(len() - at) >= strlen(h)) return (int)strlen(h);
    return 0;
}

// Pairs brackets for the string functions. Unlike seektopairedbracket, it ignores single quotes
// and backslashes, writes no message, and lets an unclosed double quote hide the rest, which gives
// -1.
int CmdString::ClosingBracket(int open) const
{
    const int l = len();
    if (open < 0 || open >= l || m_str[open] != '(') return -1;
    int depth = 0;
    bool quoted = false;
    for (int k = open; k < l; k++) {
        const char c = m_str[k];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') depth++;
        if (c == ')' && --depth == 0) return k;
    }
    return -1;
}

// Replaces this text by the result of the one string function call it consists of. A text that is
// no such call is left alone and gives true. False means a bad argument: the text is then
// unchanged, and why, if given, is filled in here or handed to the count function. A caller may
// pass its own count function to evaluate arithmetic.
bool CmdString::DoStringFuncInteprating(StringFuncCount count, CmdString* why)
{
    const int l = len();
    if (l == 0 || m_str[l - 1] != ')') return true;
    const int head = StringFuncHead(0);
    if (head == 0) return true;
    // Two of the heads are seven characters long, so the fourth letter decides between strlen
    // ("l") and strmid ("m").
    const int kind = head == 7 ? (tolower((unsigned char)m_str[3]) == 'l' ? 0 : 2) : 1;
    // one call: its bracket closes at the end ("strlen(a)+strlen(b)" is
    // two); an argument whose brackets or quotes do not pair ("strlen(a(b)",
    // "strlen(a\"b)") runs to the final ")"
    const int close = ClosingBracket(head - 1);
    if (close >= 0 && close != l - 1) return true;
    // Without a function from the caller, plain whole numbers are the only counts accepted.
    if (!count) count = plainCount;
    static const char* const names[] = {"strlen", "strleft", "strmid"};
    // "strlen)" style overlaps (the ")" inside the head) leave no argument
    CmdString arg = (l - 1 > head) ? mid((unsigned long)head, (unsigned long)(l - 1 - head)) : CmdString();
    if (kind == 0) {
        Set(functionText(arg).len());
        return true;
    }
    const int c = lastArgComma(arg);
    // A comma at index 0 leaves no text before it and is treated like a missing one. An empty text
    // can still be given as a pair of quotes.
    if (c <= 0) {
        if (why)
            why->format("%s takes %s", names[kind],
                        kind == 1 ? "a text and a count: strleft(text,n)"
                                  : "a text, a start and a count: strmid(text,start,n), counted from 0");
        return false;
    }
    int n = 0;
    const CmdString after = arg.mid((unsigned long)c + 1, (unsigned long)arg.len());
    if (kind == 1) {
        if (!count(after, "the count of strleft", &n, why)) return false;
        // strleft( hello ,3) is "hel"; a quoted text keeps its blanks
        CmdString s = functionText(arg.left((unsigned long)c), true);
        // A count beyond the length gives the whole text, and a count of 0 gives the empty one.
        if (n < s.len()) s = s.left((unsigned long)n);
        *this = s;
        return true;
    }
    const CmdString b = arg.left((unsigned long)c);
    // The arguments are taken from the right, so commas in the text itself need no quoting. For
    // strmid(a,b,1,2) the count is 2, the start is 1 and the text is "a,b", which gives ",b".
    const int d = lastArgComma(b);
    if (d <= 0) {
        if (why) why->format("strmid takes a text, a start and a count: strmid(text,start,n), counted from 0");
        return false;
    }
    int start = 0;
    // The start is evaluated before the count, and a failure there skips the count, so why
    // describes the first bad argument.
    if (!count(b.mid((unsigned long)d + 1, (unsigned long)b.len()), "the start of strmid", &start, why) ||
        !count(after, "the count of strmid", &n, why))
        return false;
    *this = functionText(b.left((unsigned long)d)).mid((unsigned long)start, (unsigned long)n);
    return true;
}
