// Key tables: the list of every command's table and its markdown form, the
// words of keys that take a set of them, and the nearest key or word to one
// that a command does not know.
#include "interp/mdcmdkeys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mdsysutility.h"

namespace {

// Function-local, so that tables made during static initialisation in any
// order find it built.
std::vector<const CmdKeyList*>& registry()
{
    // It is built inside the first table's constructor, so it is finished before that table is
    // and, for tables of static life, is destroyed after them: the erase in ~CmdKeyList still
    // finds a live vector.
    static std::vector<const CmdKeyList*> tables;
    return tables;
}

}  // namespace

CmdKeyList::CmdKeyList(const char* command, std::vector<CmdKeyInfo> info, ReadFlagFn readflag, ReadRowFn readrow)
    : m_command(command), m_info(std::move(info)), m_readflag(readflag), m_readrow(readrow)
{
    // Only the address is kept, so a table must stay where it was made; the deleted copy
    // operations see to that. At this point the derived table's rows are not built yet, only the
    // members set above.
    registry().push_back(this);
}

CmdKeyList::~CmdKeyList()
{
    std::vector<const CmdKeyList*>& tables = registry();
    // Takes out this one address and keeps the order of the rest; left in, it would dangle for
    // whoever walks All().
    tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
}

const std::vector<const CmdKeyList*>& CmdKeyList::All()
{
    return registry();
}

std::vector<CmdString> CmdKeyList::Names(const char* names)
{
    std::vector<CmdString> out;
    const char* p = names;
    // Cuts at each bar: "kapa|kappa|beta" gives three names, in order. Empty pieces are dropped,
    // so "a||b" gives a and b, and a null or empty text gives an empty list.
    while (p && *p) {
        const char* bar = strchr(p, '|');
        const size_t n = bar ? (size_t)(bar - p) : strlen(p);
        if (n > 0) out.push_back(CmdString(std::string(p, n).c_str()));
        p = bar ? bar + 1 : nullptr;
    }
    return out;
}

const char* CmdKeyList::TypeName(CmdKeyType t)
{
    switch (t) {
    case CmdKeyType::Real: return "number";
    case CmdKeyType::Int:
    case CmdKeyType::Long: return "integer";
    case CmdKeyType::Xyz: return "x,y,z";
    case CmdKeyType::Text: return "text";
    case CmdKeyType::Flag: return "flag";
    case CmdKeyType::FlagOff: return "flag (off)";
    }
    return "";
}

// ------------------------------------------------------------ near words

int CmdWordDistance(const char* a, const char* b)
{
    const int n = (int)strlen(a), m = (int)strlen(b);
    // Keeps both words inside the fixed 41 by 41 table below. 99 is above every limit
    // CmdNearestWord uses, so an overlong word is never near.
    if (n > 40 || m > 40) return 99;
    // d[i][j] is the cost of turning the first i letters of a into the first j letters of b; row 0
    // and column 0 are pure insertions and deletions.
    int d[41][41];
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; };
    for (int i = 0; i <= n; i++) d[i][0] = i;
    for (int j = 0; j <= m; j++) d[0][j] = j;
    for (int i = 1; i <= n; i++) {
        for (int j = 1; j <= m; j++) {
            const int cost = low(a[i - 1]) == low(b[j - 1]) ? 0 : 1;
            int v = d[i - 1][j - 1] + cost;
            if (d[i - 1][j] + 1 < v) v = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < v) v = d[i][j - 1] + 1;
            // Two neighbours swapped count as one edit, taken from the cell before both: "terf"
            // against "tref" reaches d[1][1] + 1 = 1 at i = j = 3, where two substitutions would
            // give 2.
            if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]) &&
                d[i - 2][j - 2] + 1 < v)
                v = d[i - 2][j - 2] + 1;
            d[i][j] = v;
        }
    }
    return d[n][m];
}

// The result is one of the pointers of the list, not a copy, so the strings behind the list must
// outlive its use.
const char* CmdNearestWord(const CmdString& word, const std::vector<const char*>& list)
{
    // a word cut short ("lang") means the one word it begins ("langevin"),
    // however far a short alias ("lng") is in letters
    const char* begun = nullptr;
    int begins = 0;
    // The strcmp keeps a name repeated in the list from counting as a second match. With two
    // different words begun, the prefix decides nothing and the edit distance below does.
    for (const char* w : list)
        if (word.len() >= 2 && CmdString(w).isHeadNoCase(word) && (!begun || strcmp(begun, w) != 0)) {
            begun = w;
            begins++;
        }
    if (begins == 1) return begun;
    const char* best = nullptr;
    const int limit = word.len() <= 4 ? 1 : 2;
    // Starting one above the limit lets the strict test admit distances up to the limit itself; on
    // a tie the earlier word of the list stays.
    int bestd = limit + 1;
    for (const char* w : list) {
        const int d = CmdWordDistance(word.c_str(), w);
        if (d < bestd) {
            bestd = d;
            best = w;
        }
    }
    return best;
}

namespace {

bool isPrefixWord(const CmdString& w)
{
    // A lone "*" has nothing before it and counts as an ordinary word, not as a prefix that would
    // take every value.
    return w.len() > 1 && w[(unsigned long)w.len() - 1] == '*';
}

}  // namespace

bool CmdKeyWords::Takes(const char* words, const CmdString& value)
{
    if (value.isEmpty()) return true;
    for (const CmdString& w : CmdKeyList::Names(words)) {
        if (isPrefixWord(w)) {
            // For "vv*" the head is "vv", so "VV2" passes and so does "vv" itself.
            const CmdString head = w.left((unsigned long)w.len() - 1);
            if (value.isHeadNoCase(head)) return true;
        } else if (value.isSameNoCase(w)) {
            return true;
        }
    }
    return false;
}

CmdString CmdKeyWords::List(const char* words)
{
    const std::vector<CmdString> ws = CmdKeyList::Names(words);
    CmdString out;
    for (size_t k = 0; k < ws.size(); k++) {
        // The last separator is " or ", the earlier ones commas: a, b or c; with two words just a
        // or b.
        if (k > 0) out += k + 1 == ws.size() ? " or " : ", ";
        out += isPrefixWord(ws[k]) ? ws[k].left((unsigned long)ws[k].len() - 1) + "..." : ws[k];
    }
    return out;
}

CmdString CmdKeyWords::Offer(const char* words, const CmdString& value)
{
    std::vector<CmdString> ws = CmdKeyList::Names(words);
    std::vector<const char*> plain;
    // By reference, since the star is cut off in ws itself and plain then points into those
    // strings; ws must stay unchanged until the nearest word has been copied into the offer.
    for (CmdString& w : ws) {
        if (isPrefixWord(w)) w = w.left((unsigned long)w.len() - 1);
        plain.push_back(w.c_str());
    }
    CmdString offer = List(words);
    if (const char* near = CmdNearestWord(value, plain)) offer += CmdString(" (did you mean ") + near + "?)";
    return offer;
}

void CmdKeyWords::Check(const CmdString& written, const CmdString& key, const CmdString& value, const char* words)
{
    if (!Takes(words, value)) CmdCmd::BadValue(written, key, Offer(words, value));
}

// ------------------------------------------------------------- near keys

namespace {

// Everyday names of a few keys; offered only where the command has the key.
const struct {
    const char* word;
    const char* key;
} kEverydayNames[] = {
    {"temperature", "tref"},
    {"temp", "tref"},
    {"dt", "timestep"},
    {"steps", "nstep"},
};

// true when every letter of `word` occurs in `name` (case ignored)
bool lettersWithin(const CmdString& word, const CmdString& name)
{
    CmdString w = word, n = name;
    w.mkLower();
    n.mkLower();
    // Order and repeats do not count: one "t" in the name answers for every "t" of the word.
    for (unsigned long k = 0; k < (unsigned long)w.len(); k++)
        if (strchr(n.c_str(), w[k]) == nullptr) return false;
    return true;
}

}  // namespace

CmdString CmdKeyList::Nearest(const CmdString& word) const
{
    const int eq = word.find('=');
    // For "ctofnb=12" the search uses "ctofnb"; a word such as "=12" has no key and gets no
    // suggestion.
    const CmdString key = eq >= 0 ? word.left((unsigned long)eq) : word;
    if (key.isEmpty()) return CmdString();
    std::vector<CmdString> names;
    for (const CmdKeyInfo& k : m_info)
        for (const CmdString& n : Names(k.names)) names.push_back(n);
    // an everyday name first: its key is meant even where the letters of
    // another key hold the word (temp: tref, not timestep)
    for (const auto& e : kEverydayNames)
        if (key.isSameNoCase(e.word))
            for (const CmdString& n : names)
                if (n.isSameNoCase(e.key)) return n;
    // Points into names, which must not grow from here on.
    std::vector<const char*> list;
    for (const CmdString& n : names) list.push_back(n.c_str());
    if (const char* near = CmdNearestWord(key, list)) return CmdString(near);
    // a name that holds every letter of the word, nearest in length
    const CmdString* best = nullptr;
    // Admits a length difference of at most 4. "ctofnb" is too many edits from "nbcutoff" for the
    // search above, but all its letters occur there and the lengths differ by 2, so it is found
    // here. Words under four letters are left out, as their few letters fit too many names.
    int bestd = 5;
    if (key.len() >= 4)
        for (const CmdString& n : names) {
            const int d = std::abs((int)n.len() - (int)key.len());
            if (d < bestd && lettersWithin(key, n)) {
                bestd = d;
                best = &n;
            }
        }
    if (best) return *best;
    return CmdString();
}

void CmdKeyList::TellNearest(const std::vector<CmdString>& words) const
{
    bool unmatched = false;
    for (const CmdString& w : words) {
        const CmdString near = Nearest(w);
        if (near.isNotEmpty())
            CsysUtility::logpfs(" ** %s: did you mean %s?\n", w.c_str(), near.c_str());
        else
            unmatched = true;
    }
    if (!unmatched) return;
    CmdString keys;
    for (size_t k = 0; k < m_info.size(); k++) {
        if (k > 0) keys += ", ";
        // Takes the first name untested, so each row has to name at least one key.
        keys += Names(m_info[k].names)[0];
    }
    CsysUtility::logpfs(" ** the keys of %s: %s\n", m_command, keys.c_str());
}

bool CmdKeyList::TakesText(const CmdString& key) const
{
    // Rows read through a setter function count too when their value is text, because their type
    // is also recorded as Text. TellUnkWords relies on this to tell the rest of an unquoted value
    // from a mistyped key.
    for (const CmdKeyInfo& k : m_info)
        if (k.type == CmdKeyType::Text && !k.words)
            for (const CmdString& n : Names(k.names))
                if (n.isSameNoCase(key)) return true;
    return false;
}

CmdString CmdKeyList::Markdown() const
{
    CmdString md;
    md.format("### %s\n\n| key | aliases | type | default | meaning |\n| --- | --- | --- | --- | --- |\n", m_command);
    for (const CmdKeyInfo& k : m_info) {
        const std::vector<CmdString> names = Names(k.names);
        CmdString aliases;
        // Starts at 1, as names[0] fills the key column.
        for (size_t a = 1; a < names.size(); a++) {
            aliases += a > 1 ? ", `" : "`";
            aliases += names[a];
            aliases += "`";
        }
        // a key of a set of words shows them
        CmdString meaning = k.help;
        if (k.words) meaning += CmdString(" (takes ") + CmdKeyWords::List(k.words) + ")";
        CmdString row;
        // The default and help go in as they are: def must be a string, "" for none, and a "|" in
        // either would start a new table cell.
        row.format("| `%s` | %s | %s | %s | %s |\n", names.empty() ? "" : names[0].c_str(), aliases.c_str(),
                   TypeName(k.type), k.def, meaning.c_str());
        md += row;
    }
    return md;
}
