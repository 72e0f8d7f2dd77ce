// Checks shared by the structure-file readers.
//
// The atom-line parsers read numbers by the leading-number rule: a field
// that does not begin with a number leaves the value the record already
// holds.  The readers check the numeric columns first, so that such a field
// fails the line instead of giving an atom a stale or default value.
#ifndef TAVIR_MDPSF_READUTIL_H
#define TAVIR_MDPSF_READUTIL_H

#include <cstdlib>
#include <string>

namespace molsysread {

inline bool isBlankField(const std::string& f)
{
    for (char c : f)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// The columns [col, col + width) of the line, or what of them the line holds.
inline std::string column(const std::string& line, int col, int width)
{
    if ((int)line.size() <= col) return std::string();
    return line.substr((size_t)col, (size_t)width);
}

// True when the field is blank (left to the layout's own rules) or begins,
// after blanks, with a number.
inline bool numberOrBlank(const std::string& line, int col, int width, bool integer)
{
    const std::string f = column(line, col, width);
    if (isBlankField(f)) return true;
    const char* p = f.c_str();
    char* end = nullptr;
    if (integer)
        (void)std::strtol(p, &end, 10);
    else
        (void)std::strtod(p, &end);
    return end != p;
}

// The whole word as an int (a count line's count); false for anything else.
inline bool wholeNumber(const char* s, int* v)
{
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (end == s || *end != 0 || n < -2147483647L || n > 2147483647L) return false;
    *v = (int)n;
    return true;
}

}  // namespace molsysread

#endif
