// Substitution of script variables inside a text: $name, ${name} and
// $name[index] are replaced by the variables' values.
#include <string>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "script/mdstringvarlist.h"

namespace {

// Characters that end an unbraced name (and are not part of it).
bool endsName(char c)
{
    switch (c) {
    case ' ': case '\t': case '*': case '/': case '%': case '+': case '-': case ',':
    case ';': case '.': case ')': case '"': case '=': case '>': case '<': case ':':
    case '!':
        return true;
    default:
        return false;
    }
}

// End (exclusive) of the unbraced name that starts at pos. A "[" belongs to
// the name; the "]" that balances the brackets met so far ends it and
// belongs to it; a "]" before any "[" ends it and does not.
size_t nameEnd(const std::string& s, size_t pos)
{
    int open = 0, close = 0;
    size_t j = pos;
    for (; j < s.size(); j++) {
        const char c = s[j];
        if (endsName(c)) break;
        if (c == '[') {
            open++;
        } else if (c == ']') {
            if (open == 0) break;
            close++;
            if (open == close) return j + 1;
        }
    }
    return j;
}

}  // namespace

bool doglobalvalreplacement(CmdString* text, const CmdStringVarList& vars, bool verbose)
{
    std::string s(text->c_str());
    if (s.size() < 2) return true;
    const std::string entry = s;   // the text as it was on entry, for messages
    const bool report = verbose && CsysUtility::m_mainargv.verbose >= 0;

    // Right to left: an inserted value lies behind the examination and is
    // never examined again, while a reference further left may take
    // characters of it into its name ($x_$i with i=2 becomes $x_2).
    for (long i = (long)s.size() - 2; i >= 0; i--) {
        if (s[(size_t)i] != '$') continue;
        if ((size_t)i + 1 >= s.size()) continue;   // a "$" at the end is an ordinary character
        if (i > 0 && s[(size_t)i - 1] == '\\') {
            s.erase((size_t)i - 1, 1);   // the escape goes, the "$" stays
            i--;
            continue;
        }

        std::string name;
        size_t end;   // end (exclusive) of the reference
        const bool braced = s[(size_t)i + 1] == '{';
        if (braced) {
            const size_t close = s.find('}', (size_t)i + 2);
            if (close == std::string::npos) {
                text->Set(s.c_str());
                CsysUtility::errorp("** bracket mismatch, no } found in expr: %s\n", entry.c_str());
                return false;
            }
            if (close == (size_t)i + 2) {
                text->Set(s.c_str());
                CsysUtility::errorp("** bad ${} in expr: %s\n", s.c_str());
                return false;
            }
            name = s.substr((size_t)i + 2, close - (size_t)i - 2);
            end = close + 1;
        } else {
            end = nameEnd(s, (size_t)i + 1);
            name = s.substr((size_t)i + 1, end - (size_t)i - 1);
        }

        CmdString value;
        if (!vars.GetValue(CmdString(name.c_str()), &value)) {
            text->Set(s.c_str());
            CsysUtility::errorp("** %s is not defined yet in expr: %s\n", name.c_str(), entry.c_str());
            return false;
        }
        s.replace((size_t)i, end - (size_t)i, value.c_str());
        if (report && !CmdString(name.c_str()).isSameNoCase("scmdline")) {
            if (braced)
                CsysUtility::logpf(" load var: ${%s} = %s\n", name.c_str(), value.c_str());
            else
                CsysUtility::logpf(" load var: $%s = %s\n", name.c_str(), value.c_str());
        }
    }
    text->Set(s.c_str());
    return true;
}
