// Command words: the key=value readers of script commands and of the
// program's command-line options.
//
// A script word matches a key when it begins with the key and "=" (case
// ignored); the value is everything after the "=", untrimmed.  Numbers are
// read with the C conversions; a value that is not a number leaves the target
// as it was, yet the word counts as accepted.  Flag readers also take the bare
// key.  Words that no reader of a command accepts are gathered and reported
// once per command, and the command goes on.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>

#include "base/mdsysutility.h"
#include "interp/mdcmd.h"
#include "numeric/mdxyzcoord.h"

namespace {

// the value of word w for key k, when w is "k=value"
bool keyValue(const CmdString& w, const CmdString& k, CmdString* value)
{
    if (k.isEmpty()) return false;
    const CmdString head = k + "=";
    if (!w.isHeadNoCase(head)) return false;
    *value = w.mid((unsigned long)head.len(), (unsigned long)w.len());
    return true;
}

// the value of word i of a command line for key k, when that word is "k=value"
bool wordKeyValue(const std::vector<CmdString>& words, int i, const CmdString& k, CmdString* value)
{
    if (i < 0 || i >= (int)words.size()) return false;
    return keyValue(words[i], k, value);
}

// "false", "off", "disable" and the empty value turn a script flag off
bool isScriptFalseWord(const CmdString& v)
{
    return v.isEmpty() || v.isSameNoCase("false") || v.isSameNoCase("off") ||
           v.isSameNoCase("disable");
}

// on the command line "0" turns a flag off as well
bool isCommandLineFalseWord(const CmdString& v)
{
    return isScriptFalseWord(v) || v.isSameNoCase("0");
}

// The whole value is one integer that fits: only then is no warning due.
bool isWholeInteger(const CmdString& v, long lo, long hi, long* out)
{
    const char* s = v.c_str();
    char* end = nullptr;
    errno = 0;
    const long x = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || x < lo || x > hi) return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end != 0) return false;
    *out = x;
    return true;
}

// The integer the value begins with, as the C conversion takes it, when it fits.
bool isLeadingInteger(const CmdString& v, long lo, long hi, long* out)
{
    const char* s = v.c_str();
    char* end = nullptr;
    errno = 0;
    const long x = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || x < lo || x > hi) return false;
    *out = x;
    return true;
}

// A script flag: "k=value" sets it unless the value is a false word, the bare
// key sets it; `reversed` flags store the opposite.
bool readScriptFlag(const std::vector<CmdString>& words, int i, const CmdString& key, bool* v,
                    bool reversed)
{
    if (i < 0 || i >= (int)words.size() || key.isEmpty()) return false;
    CmdString value;
    if (keyValue(words[i], key, &value)) {
        *v = isScriptFalseWord(value) == reversed;
        return true;
    }
    if (words[i].isSameNoCase(key)) {
        *v = !reversed;
        return true;
    }
    return false;
}

// Integer keys.  A value such as 1e3 keeps the number it begins with (1), a
// value that is no number keeps the old one; either way the user is told
// which value the key kept, since a silently truncated step count is costly.
template <class T>
void readIntegerValue(const CmdString& key, const CmdString& value, T* v, long lo, long hi)
{
    long x = 0;
    if (isWholeInteger(value, lo, hi, &x)) {
        *v = (T)x;
        return;
    }
    // a leading number that fits is taken as the C conversion takes it
    if (isLeadingInteger(value, lo, hi, &x)) *v = (T)x;
    CsysUtility::logpfs("* %s=%s is not an integer, %s keeps the value %ld\n", key.c_str(),
                        value.c_str(), key.c_str(), (long)*v);
}

// Calls a six-key reader with the keys of a list, six at a time (unused
// slots empty), until one accepts the word.
bool inSixes(std::initializer_list<const char*> keys, const std::function<bool(const CmdString*)>& six)
{
    CmdString k[6];
    int n = 0;
    for (const char* key : keys) {
        k[n++] = key ? key : "";
        if (n < 6) continue;
        if (six(k)) return true;
        for (CmdString& x : k) x.clear();
        n = 0;
    }
    return n > 0 && six(k);
}

} // namespace

// -------------------------------------------------- script-word readers

bool CmdCmd::GetWordValue(int i, double* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    value.toReal(v);
    return true;
}

bool CmdCmd::GetWordValueD(int i, double* v, const CmdString& key)
{
    return GetWordValue(i, v, key);
}

bool CmdCmd::GetWordValue(int i, int* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    readIntegerValue(key, value, v, (long)INT_MIN, (long)INT_MAX);
    return true;
}

bool CmdCmd::GetWordValue(int i, long* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    readIntegerValue(key, value, v, LONG_MIN, LONG_MAX);
    return true;
}

bool CmdCmd::GetWordValue(int i, CmdXYZCoord* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    value.toReal3(v);
    return true;
}

bool CmdCmd::GetWordValue(int i, CmdString* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    value.tackoffquote();
    *v = value;
    return true;
}

bool CmdCmd::GetWordValue(int i, bool* v, const CmdString& key)
{
    return readScriptFlag(m_words, i, key, v, false);
}

bool CmdCmd::GetWordValueR(int i, bool* v, const CmdString& key)
{
    return readScriptFlag(m_words, i, key, v, true);
}

// ------------------------------------------------------ six-key forms

#define TAVIR_SIX_KEYS(reader)                                              \
    {                                                                       \
        const CmdString* keys[6] = {&k1, &k2, &k3, &k4, &k5, &k6};          \
        for (const CmdString* k : keys)                                     \
            if (k->isNotEmpty() && reader(i, v, *k)) return true;           \
        return false;                                                       \
    }

bool CmdCmd::GetWordValue(int i, double* v, const CmdString& k1, const CmdString& k2,
                          const CmdString& k3, const CmdString& k4, const CmdString& k5,
                          const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValue)

bool CmdCmd::GetWordValueD(int i, double* v, const CmdString& k1, const CmdString& k2,
                           const CmdString& k3, const CmdString& k4, const CmdString& k5,
                           const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValueD)

bool CmdCmd::GetWordValue(int i, int* v, const CmdString& k1, const CmdString& k2,
                          const CmdString& k3, const CmdString& k4, const CmdString& k5,
                          const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValue)

bool CmdCmd::GetWordValue(int i, long* v, const CmdString& k1, const CmdString& k2,
                          const CmdString& k3, const CmdString& k4, const CmdString& k5,
                          const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValue)

bool CmdCmd::GetWordValue(int i, CmdXYZCoord* v, const CmdString& k1, const CmdString& k2,
                          const CmdString& k3, const CmdString& k4, const CmdString& k5,
                          const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValue)

bool CmdCmd::GetWordValue(int i, CmdString* v, const CmdString& k1, const CmdString& k2,
                          const CmdString& k3, const CmdString& k4, const CmdString& k5,
                          const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValue)

bool CmdCmd::GetWordValue(int i, bool* v, const CmdString& k1, const CmdString& k2,
                          const CmdString& k3, const CmdString& k4, const CmdString& k5,
                          const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValue)

bool CmdCmd::GetWordValueR(int i, bool* v, const CmdString& k1, const CmdString& k2,
                           const CmdString& k3, const CmdString& k4, const CmdString& k5,
                           const CmdString& k6)
TAVIR_SIX_KEYS(GetWordValueR)

#undef TAVIR_SIX_KEYS

// ------------------------------------------------------ key-list forms

#define TAVIR_KEY_LIST(reader)                                                          \
    {                                                                                   \
        return inSixes(keys, [&](const CmdString* k) {                                  \
            return reader(i, v, k[0], k[1], k[2], k[3], k[4], k[5]);                    \
        });                                                                             \
    }

bool CmdCmd::GetWordValue(int i, double* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValue)

bool CmdCmd::GetWordValueD(int i, double* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValueD)

bool CmdCmd::GetWordValue(int i, int* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValue)

bool CmdCmd::GetWordValue(int i, long* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValue)

bool CmdCmd::GetWordValue(int i, CmdXYZCoord* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValue)

bool CmdCmd::GetWordValue(int i, CmdString* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValue)

bool CmdCmd::GetWordValue(int i, bool* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValue)

bool CmdCmd::GetWordValueR(int i, bool* v, std::initializer_list<const char*> keys)
TAVIR_KEY_LIST(GetWordValueR)

#undef TAVIR_KEY_LIST

// ------------------------------------------------- selections, unknowns

bool CmdCmd::SetSelection(int i, CmdString& s1, CmdString& s2, CmdString& s3, CmdString& s4)
{
    CmdString* target = &s1;
    if (s1.isNotEmpty() && s2.isNotEmpty() && s3.isNotEmpty() && s4.isEmpty()) target = &s4;
    else if (s1.isNotEmpty() && s2.isNotEmpty() && s3.isEmpty()) target = &s3;
    else if (s1.isNotEmpty() && s2.isEmpty()) target = &s2;
    return GetWordValue(i, target, CmdString("select"));
}

void CmdCmd::GatherUnkWord(int i)
{
    if (i < 0 || i >= (int)m_words.size()) return;
    m_unkwords.Append(m_words[i]);
    m_unkwords.Append(" ");
}

bool CmdCmd::TellUnkWords()
{
    if (m_unkwords.isEmpty()) return true;
    CsysUtility::logpfs("** unknown or bad arguments: %s \n ** in command: %s \n",
                        m_unkwords.c_str(), m_rawline.c_str());
    m_unkwords.clear();
    return false;
}

// ------------------------------------------------- command-line readers

namespace {

// 0: w is not option k; 1: "k=value" in w; 2: w is k, the value is the next word
int optionValue(const CmdString& w, const CmdString& n, const CmdString& k, CmdString* value)
{
    if (k.isEmpty()) return 0;
    if (keyValue(w, k, value)) return 1;
    if (w.isSameNoCase(k)) {
        *value = n;
        return 2;
    }
    return 0;
}

// The value of option k from w (and the next word n), marking the words used.
bool takeOptionValue(const CmdString& w, const CmdString& n, const CmdString& k, bool* used,
                     CmdString* value)
{
    const int m = optionValue(w, n, k, value);
    if (m == 0) return false;
    used[0] = true;
    if (m == 2) used[1] = true;
    return true;
}

} // namespace

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, double* v,
                          const CmdString& key)
{
    CmdString value;
    if (!takeOptionValue(w, n, key, used, &value)) return false;
    value.toReal(v);
    return true;
}

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, int* v,
                          const CmdString& key)
{
    CmdString value;
    if (!takeOptionValue(w, n, key, used, &value)) return false;
    long x = 0;
    // out-of-range numbers keep the default rather than wrapping around
    // (a value such as 1e3 gives the number it begins with, silently here)
    if (isLeadingInteger(value, (long)INT_MIN, (long)INT_MAX, &x)) *v = (int)x;
    return true;
}

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, bool* v,
                          const CmdString& key)
{
    if (key.isEmpty()) return false;
    CmdString value;
    if (keyValue(w, key, &value)) {
        used[0] = true;
        *v = !isCommandLineFalseWord(value);
        return true;
    }
    if (!w.isSameNoCase(key)) return false;
    used[0] = true;
    if (n.isNotEmpty() && isCommandLineFalseWord(n)) {
        *v = false;
        used[1] = true;
    } else {
        *v = true;
    }
    return true;
}

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, CmdString* v,
                          const CmdString& key)
{
    CmdString value;
    if (!takeOptionValue(w, n, key, used, &value)) return false;
    *v = value;
    return true;
}

#define TAVIR_SIX_OPTION_KEYS                                               \
    {                                                                       \
        const CmdString* keys[6] = {&k1, &k2, &k3, &k4, &k5, &k6};          \
        for (const CmdString* k : keys)                                     \
            if (k->isNotEmpty() && GetWordValue(w, n, used, v, *k)) return true; \
        return false;                                                       \
    }

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, double* v,
                          const CmdString& k1, const CmdString& k2, const CmdString& k3,
                          const CmdString& k4, const CmdString& k5, const CmdString& k6)
TAVIR_SIX_OPTION_KEYS

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, int* v,
                          const CmdString& k1, const CmdString& k2, const CmdString& k3,
                          const CmdString& k4, const CmdString& k5, const CmdString& k6)
TAVIR_SIX_OPTION_KEYS

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, bool* v,
                          const CmdString& k1, const CmdString& k2, const CmdString& k3,
                          const CmdString& k4, const CmdString& k5, const CmdString& k6)
TAVIR_SIX_OPTION_KEYS

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, CmdString* v,
                          const CmdString& k1, const CmdString& k2, const CmdString& k3,
                          const CmdString& k4, const CmdString& k5, const CmdString& k6)
TAVIR_SIX_OPTION_KEYS

#undef TAVIR_SIX_OPTION_KEYS

#define TAVIR_OPTION_KEY_LIST                                                           \
    {                                                                                   \
        return inSixes(keys, [&](const CmdString* k) {                                  \
            return GetWordValue(w, n, used, v, k[0], k[1], k[2], k[3], k[4], k[5]);     \
        });                                                                             \
    }

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, double* v,
                          std::initializer_list<const char*> keys)
TAVIR_OPTION_KEY_LIST

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, int* v,
                          std::initializer_list<const char*> keys)
TAVIR_OPTION_KEY_LIST

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, bool* v,
                          std::initializer_list<const char*> keys)
TAVIR_OPTION_KEY_LIST

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, CmdString* v,
                          std::initializer_list<const char*> keys)
TAVIR_OPTION_KEY_LIST

#undef TAVIR_OPTION_KEY_LIST
