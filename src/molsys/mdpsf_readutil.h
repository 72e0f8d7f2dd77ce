// Checks shared by the structure-file readers.  (The atom-line parsers of
// the atom record take a numeric column only when it is wholly a number.)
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
