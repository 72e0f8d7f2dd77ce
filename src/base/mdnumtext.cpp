// Numbers in the program's text files (see the header).
#include "base/mdnumtext.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The field without the blanks around it; empty when anything but the
// characters of a decimal number is left (a blank inside the number among
// them).
std::string numberText(const std::string& s, bool integer)
{
    size_t a = 0, b = s.size();
    while (a < b && isCSpace(s[a])) ++a;
    while (b > a && isCSpace(s[b - 1])) --b;
    const std::string t = s.substr(a, b - a);
    // digits, signs, and for reals the point and the exponent: this keeps
    // out "inf", "nan" and hexadecimal numbers, which no file of the
    // program's formats holds
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || (!integer && (c == '.' || c == 'e' || c == 'E'))))
            return std::string();
    return t;
}

}  // namespace

bool IsBlankField(const std::string& s)
{
    for (char c : s)
        if (!isCSpace(c)) return false;
    return true;
}

tnumread_ ReadLongField(const std::string& s, long* v)
{
    if (IsBlankField(s)) return NUM_EMPTY;
    const std::string t = numberText(s, true);
    if (t.empty()) return NUM_BAD;
    const char* p = t.c_str();
    char* end = nullptr;
    errno = 0;
    const long r = std::strtol(p, &end, 10);
    if (end == p || *end != 0 || errno == ERANGE) return NUM_BAD;
    *v = r;
    return NUM_OK;
}

tnumread_ ReadIntField(const std::string& s, int* v)
{
    long r = 0;
    const tnumread_ got = ReadLongField(s, &r);
    if (got != NUM_OK) return got;
    if (r < INT_MIN || r > INT_MAX) return NUM_BAD;
    *v = (int)r;
    return NUM_OK;
}

tnumread_ ReadRealField(const std::string& s, double* v)
{
    if (IsBlankField(s)) return NUM_EMPTY;
    const std::string t = numberText(s, false);
    if (t.empty()) return NUM_BAD;
    const char* p = t.c_str();
    char* end = nullptr;
    const double r = std::strtod(p, &end);
    if (end == p || *end != 0 || !std::isfinite(r)) return NUM_BAD;
    *v = r;
    return NUM_OK;
}
