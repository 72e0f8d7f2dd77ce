// CmdString: the one text type of the program (file names, words of the
// input script, atom and residue names, messages, values of variables).
//
// A NUL-terminated byte string in an owned heap buffer. The length is not
// stored: every operation measures the text up to its first NUL. Blanks are
// the space character; where tabs count too the operation says so. Case-
// insensitive comparisons fold the ASCII letters only (no locale).
#ifndef TAVIR_MDSTRING_H
#define TAVIR_MDSTRING_H

#include <cstdio>
#include <vector>


class CmdString
{
public:
    CmdString();
    CmdString(const char* s);
    CmdString(const CmdString& s);
    virtual ~CmdString();

    // ---- construction, assignment, release
    CmdString& operator=(const CmdString& s);
    CmdString& operator=(const char* s);
    CmdString& operator=(char c);
    CmdString& Set(char c);
    CmdString& Set(const char* s);
    CmdString& Set(const char* s, long n);   // the first min(n, length) characters
    CmdString& Set(int v);                   // "%d"
    CmdString& Set(long v);                  // "%ld"
    CmdString& Set(double v);                // "%g", 6 significant digits
    // printf into the string; the text may have any length
    CmdString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void clear();
    void clearandreleasebuffer();
    // makes room for n characters and the NUL: the buffer grows to the
    // smallest multiple of 4 above n, keeping its old bytes
    CmdString& AllocateBuf(unsigned long n);
    unsigned long capacity() const { return m_capacity; }

    // ---- access and measurement
    const char* c_str() const { return m_str ? m_str : ""; }
    const char* str() const { return c_str(); }
    char operator[](unsigned long i) const { return m_str[i]; }
    char getChar(unsigned long i) const { return m_str[i]; }
    int len() const;
    bool isEmpty() const { return !m_str || m_str[0] == 0; }
    bool isNotEmpty() const { return !isEmpty(); }
    // true when the text is NOT empty (callers rely on this reading)
    bool operator!() const { return isNotEmpty(); }

    // ---- equality
    bool isSame(const char* s) const;
    bool isSame(const CmdString& s) const;
    bool operator==(const char* s) const { return isSame(s); }
    bool operator==(const CmdString& s) const { return isSame(s); }
    bool operator!=(const char* s) const { return !isSame(s); }
    bool operator!=(const CmdString& s) const { return !isSame(s); }
    // the text equals the first n characters of s (all of s when shorter)
    bool isSame(const char* s, unsigned long n) const;
    bool isSame(const CmdString& s, unsigned long n) const;
    bool isSameNoCase(const char* s) const;
    bool isSameNoCase(const CmdString& s) const;
    bool isSameNoCase(const char* s, unsigned long n) const;
    bool isSameNoCase(const CmdString& s, unsigned long n) const;
    bool isOneOfNoCase(const CmdString& a) const;
    bool isOneOfNoCase(const CmdString& a, const CmdString& b) const;
    bool isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c) const;
    bool isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                       const CmdString& d) const;
    bool isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                       const CmdString& d, const CmdString& e) const;
    bool isOneOfNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                       const CmdString& d, const CmdString& e, const CmdString& f) const;
    bool isOneOfNoCase(const std::vector<CmdString>* list) const;

    // ---- beginning and end
    bool isHead(const char* s) const;
    bool isHead(const CmdString& s) const;
    bool isHeadNoCase(const char* s) const;
    bool isHeadNoCase(const CmdString& s) const;
    bool isHeadNoCase(const char* a, const char* b) const;
    bool isHeadNoCase(const char* a, const char* b, const char* c) const;
    bool isHeadNoCase(const char* a, const char* b, const char* c, const char* d) const;
    bool isHeadNoCase(const char* a, const char* b, const char* c, const char* d,
                      const char* e) const;
    bool isHeadNoCase(const CmdString& a, const CmdString& b) const;
    bool isHeadNoCase(const CmdString& a, const CmdString& b, const CmdString& c) const;
    bool isHeadNoCase(const CmdString& a, const CmdString& b, const CmdString& c,
                      const CmdString& d) const;
    bool isEndWith(char c) const;
    bool isEndWith(const char* s) const;
    bool isEndWithNoCase(const char* s) const;   // compares exactly, as isEndWith

    // ---- searching: positions from 0, -1 when nothing is found
    int find(char c) const;
    int find(unsigned long start, char c) const;
    int findlast(char c) const;
    int findOr(char a, char b) const;
    int findOr(unsigned long start, char a, char b) const;
    int findNot(char c) const;
    int findNot(char a, char b) const;
    int findNot(unsigned long start, char a, char b) const;
    int find(const char* s) const;
    int find(const CmdString& s) const;
    int find(unsigned long start, const char* s) const;
    int find(unsigned long start, const CmdString& s) const;
    int findNoCase(const char* s) const;
    int findNoCase(const CmdString& s) const;
    int findfromEnd(const CmdString& s) const;   // last occurrence, case ignored
    bool HasSpace() const;

    // ---- tests of the whole text
    bool isAscii() const;
    bool isBlanks() const;
    bool isEmptyOrBlanks() const;
    bool IsANumber() const;
    bool isValidVarName() const;

    // ---- edits in place
    int trimleft();
    int trimright();
    CmdString& trim();
    CmdString& removeblank();
    CmdString& mkUpper();
    CmdString& mkLower();
    CmdString& Append(char c);
    CmdString& Append(const char* s);
    CmdString& Append(const CmdString& s);
    CmdString& Append(const CmdString* s);
    CmdString& operator+=(const char* s) { return Append(s); }
    CmdString& operator+=(const CmdString& s) { return Append(s); }
    CmdString& removelast(unsigned long n);
    CmdString& removeleft(unsigned long n);
    CmdString& extLenwithspacepad(int n);

    // ---- new strings from old
    CmdString operator+(char c) const;
    CmdString operator+(const char* s) const;
    CmdString operator+(const CmdString& s) const;
    // copies into dest[n]: whole text if shorter than n, else n-1 chars; NUL-ended
    void copyTo(char* dest, long n) const;

    // ---- wildcard matching: "*" any run, "?" one character
    bool wildcmp(const char* pattern) const;             // case significant
    bool wildcmp(const CmdString& pattern) const;        // case ignored
    bool wildcmpNoCase(const char* pattern) const;
    bool wildcmpNoCase(const CmdString& pattern) const;
    bool wildcmpNoCaseESC(const char* pattern) const;    // backslash escapes
    bool wildcmpNoCaseESC(const CmdString& pattern) const;

    // ---- binary record: int32 byte count (writer's byte order), then the bytes
    bool SaveData(FILE* fp) const;
    bool LoadData(FILE* fp, bool swap);

    // ---- numbers ("%d", "%ld", "%lf" at the start of the text). False only
    // for an empty or all-white-space text; a text not starting with a number
    // gives true and leaves the target as it was.
    bool toInt(int* v) const;
    bool toLong(long* v) const;
    bool toReal(double* v) const;
    bool toDouble(double* v) const;
    // groups of numbers separated by blanks, tabs or commas, optionally in
    // quotes and parentheses; exactly the right count of words is required
    bool toReal2(double* a, double* b) const;
    bool toReal3(double* a, double* b, double* c) const;
    // into any point with members x, y, z (CmdXYZCoord); false for null
    template <class Point> bool toReal3(Point* p) const { return p && toReal3(&p->x, &p->y, &p->z); }
    bool toReal4(double* a, double* b, double* c, double* d) const;
    bool toReal5(double* a, double* b, double* c, double* d, double* e) const;
    bool toReal6(double* a, double* b, double* c, double* d, double* e, double* f) const;
    bool toInt2(int* a, int* b) const;
    bool toInt3(int* a, int* b, int* c) const;
    // count fixed-width fields of width characters
    bool toInts(int* v, unsigned width, unsigned count) const;
    bool toLongs(long* v, unsigned width, unsigned count) const;
    // "<=x", ">=x", "<x", ">x", "=x", "a:b" or "x"
    bool toRangeInt(int* vmin, int* vmax) const;
    bool toRangeReal(double* vmin, double* vmax) const;

    // ---- words and pieces
    CmdString removefirstword();
    void splitIntoArgs(std::vector<CmdString>* args) const;
    void splitIntoArgs(std::vector<CmdString>* args, const CmdString& sep, bool clear = true) const;
    void splitWithBracket(std::vector<CmdString>* out, const CmdString& sep) const;
    // Pieces and separators in order, not splitting inside parentheses.
    // With wholeWords, a separator made of letters only ("and", "or") counts
    // only where no letter, digit or '_' touches it ("bfactor" holds none).
    void splitWithBracket(std::vector<CmdString>* out, const std::vector<CmdString>* seps,
                          bool wholeWords = false) const;

    // ---- quotes, brackets, comments
    CmdString& tackoffquote();
    CmdString& tackoffbracket();
    int seektopairedbracket(int pos) const;
    int seekovernextquotd(int pos) const;
    int seekovernextquots(int pos) const;
    CmdString& RemoveComments(char c);
    CmdString truncateBefore(char c);
    CmdString truncateBefore(char a, char b);

    // ---- pieces of the text
    CmdString before(char c) const;
    CmdString after(char c) const;
    CmdString beforelast(char c) const;
    CmdString afterlast(char c) const;
    CmdString left(unsigned long n) const;
    CmdString right(long n) const;
    CmdString last(long n) const;
    CmdString mid(unsigned long pos, unsigned long n) const;
    CmdString GetParentPath() const;

    // ---- edits in place
    CmdString& insert(int pos, const CmdString& s);
    CmdString& remove(int pos);
    bool remove(int pos, int n);
    CmdString& replace(char from, char to, bool all);
    CmdString& replace(const CmdString& from, const CmdString& to, bool all);

    // ---- in-text string functions: strlen(A), strleft(A,n), strmid(A,start,n)
    // A is taken as it stands, blanks included (strleft trims an unquoted
    // A); an A that is one quoted text is that text without its quotes.
    // Positions count from 0: strmid(hello,1,3) is "ell".  A count or start
    // is read by `count` (the whole argument, "what" naming it in *why:
    // "the count of strleft"); without one, it must be a whole number from 0
    // to 2147483647 as it stands.  The text is replaced by the result when
    // it is one call; false, the text unchanged and the cause in *why, when
    // the call lacks an argument or `count` refuses one.  A text that is no
    // call is left as it is (true).
    using StringFuncCount = bool (*)(const CmdString& arg, const char* what, int* n, CmdString* why);
    bool DoStringFuncInteprating(StringFuncCount count = nullptr, CmdString* why = nullptr);
    // The length of the head ("strlen(", "strleft(", "strmid(", case
    // ignored) that the text begins at `at` with; 0 when none.
    int StringFuncHead(int at = 0) const;
    // The position of the ")" that closes the bracket at `open`, brackets
    // inside double quotes aside; -1 when none does.
    int ClosingBracket(int open) const;

private:
    // sets the text from n bytes at s (s may point into this buffer)
    void assign(const char* s, unsigned long n);
    void appendbytes(const char* s, unsigned long n);
    int closingquote(int pos, char q) const;
    bool matchpattern(const char* pattern, bool nocase, bool esc) const;

    unsigned long m_capacity;  // bytes of the buffer
    char* m_str;               // the text, NUL-terminated
};

#endif
