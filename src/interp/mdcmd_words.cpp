// Command words: the key=value readers of script commands and of the
// program's command-line options.
//
// A script word matches a key when it begins with the key and "=" (case
// ignored); the value is everything after the "=", untrimmed.  A number must
// be the whole value, written as the program's files write numbers (decimal,
// base/mdnumtext.h: no "0x10", "1.5.2", "1abc", "nan" or "inf"), finite and
// in the key's range; anything else is reported with the key and the range
// and ends the command (CmdBadValue), before its handler acts on it.  Flag readers also take the bare key, and
// a flag's value must be one of its on or off words (FlagWords).
// Words that no reader of a command accepts are gathered and reported once
// per command, and the report ends the command the same way.
#include <climits>
#include <cmath>

#include "base/mdnumtext.h"
#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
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

// A flag's value is one of two fixed sets of words (case ignored): a word
// outside both is a mistake ("restart=n") and is refused, never read as on.
const char* const kFlagOnWords[] = {"on", "true", "yes", "1", "enable"};
const char* const kFlagOffWords[] = {"off", "false", "no", "0", "disable"};

bool isFlagOnWord(const CmdString& v)
{
    for (const char* w : kFlagOnWords)
        if (v.isSameNoCase(w)) return true;
    return false;
}

// the empty value is off as well
bool isFlagOffWord(const CmdString& v)
{
    if (v.isEmpty()) return true;
    for (const char* w : kFlagOffWords)
        if (v.isSameNoCase(w)) return true;
    return false;
}

// The whole value as one integer of [lo, hi] in the decimal form of the
// files (the command-line options).
bool isWholeInteger(const CmdString& v, long lo, long hi, long* out)
{
    long x = 0;
    if (ReadLongField(v.c_str(), &x) != NUM_OK || x < lo || x > hi) return false;
    *out = x;
    return true;
}

// A script flag: the bare key or "k=<on word>" sets it, "k=<off word>" clears
// it, any other value fails the command; `reversed` flags store the opposite.
bool readScriptFlag(const std::vector<CmdString>& words, int i, const CmdString& key, bool* v,
                    bool reversed)
{
    if (i < 0 || i >= (int)words.size() || key.isEmpty()) return false;
    CmdString value;
    if (keyValue(words[i], key, &value)) {
        CmdString bare = value;
        bare.tackoffquote();
        const bool on = isFlagOnWord(bare);
        if (!on && !isFlagOffWord(bare)) CmdCmd::BadValue(key + "=" + value, key, CmdCmd::FlagWords());
        *v = on != reversed;
        return true;
    }
    if (words[i].isSameNoCase(key)) {
        *v = !reversed;
        return true;
    }
    return false;
}

// ------------------------------------------------------- checked numbers

// Keys whose values have a range of their own in every command that reads
// them.  Other numbers need only be finite and fit their type.
struct tkey_range_ {
    const char* key;
    double lo, hi;   // hi infinite: no upper bound
    bool whole;      // a count, also where it is held in a double
    bool above = false;  // lo itself is outside the range
};
const double kNoBound = HUGE_VAL;
const tkey_range_ kKeyRanges[] = {
    // the last step of a run and the steps to add
    {"nstep", 0.0, CmdCtrlPara::kMaxStep, true},
    {"nstepmore", 0.0, CmdCtrlPara::kMaxStep, true},
    // temperatures, K
    {"tref", 0.0, 1e5, false},
    {"reft", 0.0, 1e5, false},
    {"tbath", 0.0, 1e5, false},
    {"tinit", 0.0, 1e5, false},
    {"tfinal", 0.0, 1e5, false},
    // steps between steering report records (0: no report)
    {"frqreport", 0.0, (double)INT_MAX, true},
    // the dimensions and beads of a Fourier path
    {"ndim", 1.0, 2147483647.0, true},
    {"nbead", 1.0, 2147483647.0, true},
    // the first step of the minimizer, Angstrom: none moves nothing
    {"hstep", 0.0, kNoBound, false, true},
    // piston masses (0 holds the cell parameter)
    {"pmass", 0.0, kNoBound, false},
    {"pmxx", 0.0, kNoBound, false},
    {"pmyy", 0.0, kNoBound, false},
    {"pmzz", 0.0, kNoBound, false},
    {"pmxy", 0.0, kNoBound, false},
    {"pmxz", 0.0, kNoBound, false},
    {"pmyz", 0.0, kNoBound, false},
    // atoms per particle of a radial distribution
    {"natomref", 1.0, (double)INT_MAX, true},
    {"natomr", 1.0, (double)INT_MAX, true},
    {"natomtar", 1.0, (double)INT_MAX, true},
    {"natomt", 1.0, (double)INT_MAX, true},
};

const tkey_range_* keyRange(const CmdString& key)
{
    for (const tkey_range_& r : kKeyRanges)
        if (key.isSameNoCase(r.key)) return &r;
    return nullptr;
}

// The value as one finite decimal number, blanks around it allowed,
// nothing else: the one reader of the numbers in the program's files.
bool finiteNumber(const CmdString& v, double* out)
{
    return ReadRealField(v.c_str(), out) == NUM_OK;
}

// Three finite decimal numbers apart by commas or blanks ("1,2,3", "1 2 3",
// "(1,2,3)", quoted or not), each read whole: "1.5.2,0,0" is no vector.
bool threeNumbers(const CmdString& value, double out[3])
{
    CmdString s = value;
    s.trim();
    s.tackoffquote();
    s.trim();
    if (s.len() > 1 && s[0] == '(' && s.isEndWith(')')) s = s.mid(1, (unsigned long)s.len() - 2);
    s.replace(",", " ", true);
    s.replace("\t", " ", true);
    std::vector<CmdString> words;
    s.splitIntoArgs(&words);
    if (words.size() != 3) return false;
    for (int k = 0; k < 3; k++)
        if (!finiteNumber(words[(size_t)k], &out[k])) return false;
    return true;
}

CmdString numberText(double x)
{
    CmdString t;
    t.format("%.15g", x);
    return t;
}

CmdString keyWord(const CmdString& key, const CmdString& value) { return key + "=" + value; }

bool inRange(const tkey_range_& r, double x)
{
    return (r.above ? x > r.lo : x >= r.lo) && x <= r.hi && (!r.whole || x == std::floor(x));
}

// "a whole number from 0 to 2147483647", "a number above 0"
CmdString rangeText(const tkey_range_& r)
{
    CmdString t = r.whole ? "a whole number " : "a number ";
    t += CmdString(r.above ? "above " : (r.hi == kNoBound ? "of at least " : "from ")) + numberText(r.lo);
    if (r.hi != kNoBound) t += CmdString(r.above ? " up to " : " to ") + numberText(r.hi);
    return t;
}

double readReal(const CmdString& key, const CmdString& value, const CmdString& written)
{
    const tkey_range_* r = keyRange(key);
    double x = 0.0;
    if (!finiteNumber(value, &x) || (r && !inRange(*r, x))) {
        if (!r) CmdCmd::BadValue(written, key, CmdString("a finite number"));
        CmdCmd::BadValue(written, key, rangeText(*r));
    }
    return x;
}

// An integer of the type's range [lo, hi]: written as an integer, or as a
// real with a whole value (1e3).
template <class T> T readInteger(const CmdString& key, const CmdString& value, long lo, long hi, const CmdString& written)
{
    CmdString lotext, hitext;
    lotext.format("%ld", lo);
    hitext.format("%ld", hi);
    double dlo = (double)lo, dhi = (double)hi;
    if (const tkey_range_* r = keyRange(key)) {
        if (r->lo > dlo) {
            dlo = r->lo;
            lotext = numberText(r->lo);
        }
        if (r->hi < dhi) {
            dhi = r->hi;
            hitext = numberText(r->hi);
        }
    }
    long n = 0;
    const tnumread_ got = ReadLongField(value.c_str(), &n);
    if (got == NUM_OK) {
        if ((double)n >= dlo && (double)n <= dhi) return (T)n;
    } else {
        double x = 0.0;
        // -(double)lo is 2^31 or 2^63 exactly: every whole x below it fits
        if (finiteNumber(value, &x) && x == std::floor(x) && x >= dlo && x <= dhi && x < -(double)lo) return (T)x;
    }
    CmdCmd::BadValue(written, key, CmdString("a whole number from ") + lotext + " to " + hitext);
}

} // namespace

// -------------------------------------------------- script-word readers

void CmdCmd::BadValue(const CmdString& written, const CmdString& key, const CmdString& takes)
{
    CsysUtility::logpfs("** %s: %s takes %s\n", written.c_str(), key.c_str(), takes.c_str());
    throw CmdBadValue{key};
}

CmdString CmdCmd::FlagWords()
{
    CmdString on, off;
    for (const char* w : kFlagOnWords) on += CmdString(on.isEmpty() ? "" : ", ") + w;
    for (const char* w : kFlagOffWords) off += CmdString(off.isEmpty() ? "" : ", ") + w;
    return on + " (on) or " + off + ", nothing (off)";
}

bool CmdCmd::GetWordValue(int i, double* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    *v = readReal(key, value, keyWord(key, value));
    return true;
}

bool CmdCmd::GetWordValue(int i, int* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    *v = readInteger<int>(key, value, (long)INT_MIN, (long)INT_MAX, keyWord(key, value));
    return true;
}

bool CmdCmd::GetWordValue(int i, long* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    *v = readInteger<long>(key, value, LONG_MIN, LONG_MAX, keyWord(key, value));
    return true;
}

bool CmdCmd::GetWordValue(int i, CmdXYZCoord* v, const CmdString& key)
{
    CmdString value;
    if (!wordKeyValue(m_words, i, key, &value)) return false;
    double xyz[3];
    if (!threeNumbers(value, xyz)) CmdCmd::BadValue(keyWord(key, value), key, CmdString("three finite numbers"));
    v->x = xyz[0];
    v->y = xyz[1];
    v->z = xyz[2];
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

double CmdCmd::GetWordReal(int i, const CmdString& what)
{
    const CmdString value = i >= 0 && i < (int)m_words.size() ? m_words[i] : CmdString();
    return readReal(what, value, what + " " + value);
}

int CmdCmd::GetWordInt(int i, const CmdString& what)
{
    const CmdString value = i >= 0 && i < (int)m_words.size() ? m_words[i] : CmdString();
    return readInteger<int>(what, value, (long)INT_MIN, (long)INT_MAX, what + " " + value);
}

// ------------------------------------------------------------ unknowns

void CmdCmd::GatherUnkWord(int i)
{
    if (i < 0 || i >= (int)m_words.size()) return;
    m_unkwords.Append(m_words[i]);
    m_unkwords.Append(" ");
    m_unkidx.push_back(i);
}

bool CmdCmd::TellUnkWords()
{
    if (m_unkwords.isEmpty()) return true;
    CsysUtility::logpfs("** unknown or bad arguments: %s \n ** in command: %s \n",
                        m_unkwords.c_str(), m_rawline.c_str());
    // A bare word right after a key=value word, with the bare words that
    // follow it, is most likely the rest of a value that holds blanks
    // (select=resid 1): the quoted form is the help.  The other words get
    // the nearest key.
    std::vector<CmdString> others;
    for (size_t k = 0; k < m_unkidx.size();) {
        const int i = m_unkidx[k];
        const CmdString& before = m_words[i >= 1 ? i - 1 : 0];
        const int eq = before.find('=');
        if (i >= 2 && m_words[i].find('=') < 0 && eq > 0 && before.find('"') < 0 && m_keylist &&
            m_keylist->TakesText(before.left((unsigned long)eq))) {
            const CmdString value = before.mid((unsigned long)eq + 1, (unsigned long)before.len());
            CmdString rest;
            size_t j = k;
            for (; j < m_unkidx.size() && m_unkidx[j] == i + (int)(j - k) && m_words[m_unkidx[j]].find('=') < 0; j++)
                rest += CmdString(rest.isEmpty() ? "" : " ") + m_words[m_unkidx[j]];
            const CmdString whole = value.isEmpty() ? rest : value + " " + rest;
            CsysUtility::logpfs(" ** %s: a value that holds blanks goes in quotes: %s\"%s\"\n", rest.c_str(),
                                before.left((unsigned long)eq + 1).c_str(), whole.c_str());
            k = j;
            continue;
        }
        others.push_back(m_words[i]);
        k++;
    }
    if (m_keylist && !others.empty()) m_keylist->TellNearest(others);
    m_unkwords.clear();
    m_unkidx.clear();
    // a mistyped key would leave its setting at the default (a cutoff of 10
    // for ctofnb=12) and the command would act on it: it fails instead,
    // before it acts, as a value that cannot be read does
    throw CmdBadValue{CmdString()};
}

bool CmdCmd::StepCount(const CmdString& text, double* out, const char* what, CmdString* why)
{
    double x = 0.0;
    if (finiteNumber(text, &x) && x >= 1.0 && x <= CmdCtrlPara::kMaxStep && x == std::floor(x)) {
        *out = x;
        return true;
    }
    if (why)
        why->format("%s takes a whole number of steps from 1 to %s, not \"%s\"", what ? what : "a step count",
                    numberText(CmdCtrlPara::kMaxStep).c_str(), text.c_str());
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
    double x = 0.0;
    if (!finiteNumber(value, &x)) {
        // the run would go on with the default and the user never know
        m_badoptvalues.push_back(
            CmdString().format("option %s takes a number, not \"%s\"", key.c_str(), value.c_str()));
        return true;
    }
    *v = x;
    return true;
}

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, int* v,
                          const CmdString& key)
{
    CmdString value;
    if (!takeOptionValue(w, n, key, used, &value)) return false;
    long x = 0;
    // a word that is not a whole number in the range of an int (abc, 4.5,
    // 1e3, a number too large) is refused, not read as the default
    if (!isWholeInteger(value, (long)INT_MIN, (long)INT_MAX, &x)) {
        m_badoptvalues.push_back(
            CmdString().format("option %s takes a whole number, not \"%s\"", key.c_str(), value.c_str()));
        return true;
    }
    *v = (int)x;
    return true;
}

bool CmdCmd::GetWordValue(const CmdString& w, const CmdString& n, bool* used, bool* v,
                          const CmdString& key)
{
    if (key.isEmpty()) return false;
    CmdString value;
    if (keyValue(w, key, &value)) {
        used[0] = true;
        if (isFlagOnWord(value) || isFlagOffWord(value))
            *v = isFlagOnWord(value);
        else
            m_badoptvalues.push_back(CmdString().format("option %s takes %s, not \"%s\"", key.c_str(),
                                                        FlagWords().c_str(), value.c_str()));
        return true;
    }
    if (!w.isSameNoCase(key)) return false;
    used[0] = true;
    // a flag word after the option is its value; anything else is the
    // next option or a file name
    if (n.isNotEmpty() && (isFlagOnWord(n) || isFlagOffWord(n))) {
        *v = isFlagOnWord(n);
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

// The keys of a list in turn, each through the one-key reader.
#define TAVIR_OPTION_KEY_LIST                                                      \
    {                                                                              \
        for (const char* k : keys)                                                 \
            if (k && *k && GetWordValue(w, n, used, v, CmdString(k))) return true; \
        return false;                                                              \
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
