// Key tables: the keys of a script command, one row per key.
//
// A row names the key and its aliases, the field of the command's options
// that it reads into (the field's type is the key's type), the default as
// the user guide states it and one line of help.  A handler reads its words
// into an options struct, checks them and only then writes settings
// (g_mdcp and the like): a value that cannot be read, a value that no word
// of its key names (a row's `words`), or a word that no key takes, ends the
// command (CmdBadValue) before anything has changed.
//
//     struct tnonbond_opts_ { double nbcutoff; CmdString type; };
//     const CmdKeyTable<tnonbond_opts_> kKeys("nonbond", {
//         {"type", &tnonbond_opts_::type, "pme with a cell", "cutoff or pme"},
//         {"nbcutoff", &tnonbond_opts_::nbcutoff, "10", "nonbonded cutoff, A"},
//     });
//     tnonbond_opts_ o = ...;        // the current settings
//     kKeys.Read(this, &o);          // or kKeys.Take(this, i, &o) word by word
//
// Words are read in their order, so a later word wins.  Every table
// registers itself in CmdKeyList::All(), which lists the keys of every
// command (CmdKeyList::Markdown, tools/keytables).
#ifndef TAVIR_MDCMDKEYS_H
#define TAVIR_MDCMDKEYS_H

#include <initializer_list>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/mdstring.h"
#include "interp/mdcmd.h"
#include "numeric/mdxyzcoord.h"

// The kinds of values; a flag is also set by its bare key.
enum class CmdKeyType { Real, Int, Long, Xyz, Text, Flag, FlagOff };

// A flag stored reversed: "key" or "key=on" clears the field.
template <class T>
struct CmdKeyOff {
    bool T::*field;
};
// A value handed to a function of the options: a key that sets several
// fields at once (pmass sets the six piston masses), in its word's turn.
template <class T, class V>
struct CmdKeyTo {
    void (*set)(T&, const V&);
};

// A text that the options may refuse: the word is taken only when set
// returns true, and is an unknown word otherwise.
template <class T>
struct CmdKeyIf {
    bool (*set)(T&, const CmdString&);
};

template <class T>
struct CmdKey {
    using Field =
        std::variant<double T::*, int T::*, long T::*, CmdXYZCoord T::*, CmdString T::*, bool T::*, CmdKeyOff<T>,
                     CmdKeyTo<T, double>, CmdKeyTo<T, bool>, CmdKeyTo<T, CmdString>, CmdKeyIf<T>>;
    const char* names;  // the key, then its aliases, tried in order: "kapa|kappa|beta"
    Field field;
    const char* def;   // the default as the guide states it ("" for none)
    const char* help;  // one line
    // A text key that takes only some words: "leapfrog|verlet|vv*" (see
    // CmdKeyWords); null for any text.
    const char* words = nullptr;
};

// The words of a key that takes a set of them, written "a|b|vv*": case is
// ignored, and a word ending in "*" takes every value that begins with what
// stands before it.  The empty value stands for the key's default and
// passes.
class CmdKeyWords {
public:
    static bool Takes(const char* words, const CmdString& value);
    // "leapfrog, verlet or vv..." for messages
    static CmdString List(const char* words);
    // The list, and the word nearest to the value when one is near:
    // "leapfrog, verlet or vv... (did you mean verlet?)"
    static CmdString Offer(const char* words, const CmdString& value);
    // A value that no word names fails the command before it acts: "**
    // <written>: <key> takes <words> (did you mean <word>?)" is logged and
    // CmdBadValue thrown.  `written` is the word as the user wrote it
    // ("integrator=langevin").
    static void Check(const CmdString& written, const CmdString& key, const CmdString& value, const char* words);
};

// Edit distance of two words, case ignored (insertions, deletions,
// substitutions and swaps of neighbours each count one).
int CmdWordDistance(const char* a, const char* b);
// The word of the list nearest to `word`: the one word of the list that
// `word` (two letters or more) begins, else one that is near (one edit for
// words of up to four letters, two for longer ones); null otherwise.
const char* CmdNearestWord(const CmdString& word, const std::vector<const char*>& list);

// The rows of several lists one after the other: commands that share keys.
template <class T>
std::vector<CmdKey<T>> CmdKeyRows(std::initializer_list<std::vector<CmdKey<T>>> parts)
{
    std::vector<CmdKey<T>> rows;
    for (const std::vector<CmdKey<T>>& p : parts) rows.insert(rows.end(), p.begin(), p.end());
    return rows;
}

// A row as documentation: what every table shows of itself.
struct CmdKeyInfo {
    const char* names;
    CmdKeyType type;
    const char* def;
    const char* help;
    const char* words;  // the words a text key takes, or null
};

// The documentation side of a key table; every table is listed in All().
class CmdKeyList {
public:
    CmdKeyList(const CmdKeyList&) = delete;
    CmdKeyList& operator=(const CmdKeyList&) = delete;

    const char* Command() const { return m_command; }
    const std::vector<CmdKeyInfo>& Keys() const { return m_info; }
    // "| key | aliases | type | default | meaning |" rows under a heading with the command
    CmdString Markdown() const;
    static const char* TypeName(CmdKeyType t);
    // The names of a row: the key first, then its aliases.
    static std::vector<CmdString> Names(const char* names);
    // The tables of every command, in the order they were made.
    static const std::vector<const CmdKeyList*>& All();
    // The key of this table nearest to a word that no key took (the part
    // before "=" counts): the key of an everyday name (temperature: tref),
    // else a name within a few edits, else one whose letters hold every
    // letter of the word (ctofnb: nbcutoff); empty when none is near.
    CmdString Nearest(const CmdString& word) const;
    // After the unknown-word report: "** ctofnb=12: did you mean
    // nbcutoff?" for each word with a near key, and the command's keys
    // once when some word has none.
    void TellNearest(const std::vector<CmdString>& words) const;
    // A key (or alias) of this table whose value is any text (not one of
    // a set of words): a value that may hold blanks.
    bool TakesText(const CmdString& key) const;
    // Word i of c read by the flag row `row` alone, through the reader the
    // command uses, into options of their defaults: true when the row took
    // the word, with *on the setting the word asks for (a reversed flag
    // stores the opposite).  A value that is no flag word throws CmdBadValue
    // after its message.  False for a row that is no flag.
    bool ReadFlag(CmdCmd* c, int i, size_t row, bool* on) const
    {
        return m_readflag && row < m_info.size() && m_readflag(this, c, i, row, on);
    }

    // Word i of c read by the row `row` alone, whatever its type, into
    // options of their defaults: true when the row took the word.  A value
    // the row cannot take throws CmdBadValue after its message.
    bool ReadRow(CmdCmd* c, int i, size_t row) const
    {
        return m_readrow && row < m_info.size() && m_readrow(this, c, i, row);
    }

protected:
    using ReadFlagFn = bool (*)(const CmdKeyList*, CmdCmd*, int, size_t, bool*);
    using ReadRowFn = bool (*)(const CmdKeyList*, CmdCmd*, int, size_t);
    CmdKeyList(const char* command, std::vector<CmdKeyInfo> info, ReadFlagFn readflag = nullptr,
               ReadRowFn readrow = nullptr);
    // leaves the list (a table of a test may live on the stack)
    ~CmdKeyList();

private:
    const char* m_command;
    std::vector<CmdKeyInfo> m_info;
    ReadFlagFn m_readflag;
    ReadRowFn m_readrow;
};

template <class T>
class CmdKeyTable : public CmdKeyList {
public:
    CmdKeyTable(const char* command, std::vector<CmdKey<T>> rows)
        : CmdKeyList(command, infoOf(rows), readFlag, readRow), m_rows(std::move(rows))
    {
    }
    const std::vector<CmdKey<T>>& Rows() const { return m_rows; }

    // Word i against every key: true when one took it, its value read into o.
    // The table becomes the one whose keys the unknown-word report offers.
    bool Take(CmdCmd* c, int i, T* o) const
    {
        c->m_keylist = this;
        for (const CmdKey<T>& k : m_rows)
            if (take(c, i, k, o)) return true;
        return false;
    }
    // Words from `from` on: keys into o, the others gathered and reported
    // as unknown, which fails the command (TellUnkWords throws CmdBadValue
    // after the report); true otherwise.
    bool Read(CmdCmd* c, T* o, int from = 1) const
    {
        for (int i = from; i < (int)c->m_words.size(); i++)
            if (!Take(c, i, o)) c->GatherUnkWord(i);
        return c->TellUnkWords();
    }

private:
    std::vector<CmdKey<T>> m_rows;

    static std::vector<CmdKeyInfo> infoOf(const std::vector<CmdKey<T>>& rows)
    {
        std::vector<CmdKeyInfo> info;
        for (const CmdKey<T>& k : rows) {
            const CmdKeyType types[] = {CmdKeyType::Real, CmdKeyType::Int,  CmdKeyType::Long,    CmdKeyType::Xyz,
                                        CmdKeyType::Text, CmdKeyType::Flag, CmdKeyType::FlagOff, CmdKeyType::Real,
                                        CmdKeyType::Flag, CmdKeyType::Text, CmdKeyType::Text};
            info.push_back({k.names, types[k.field.index()], k.def, k.help, k.words});
        }
        return info;
    }

    static bool readFlag(const CmdKeyList* list, CmdCmd* c, int i, size_t row, bool* on)
    {
        const CmdKey<T>& k = static_cast<const CmdKeyTable<T>*>(list)->m_rows[row];
        const CmdKeyType type = list->Keys()[row].type;
        if (type != CmdKeyType::Flag && type != CmdKeyType::FlagOff) return false;
        T o{};
        return take(c, i, k, &o, on);
    }

    static bool readRow(const CmdKeyList* list, CmdCmd* c, int i, size_t row)
    {
        T o{};
        return take(c, i, static_cast<const CmdKeyTable<T>*>(list)->m_rows[row], &o);
    }

    // The aliases in turn, each through the reader of the value's type.
    template <class V>
    static bool any(CmdCmd* c, int i, const char* names, V* v)
    {
        for (const CmdString& n : Names(names))
            if (c->GetWordValue(i, v, n)) return true;
        return false;
    }
    static bool anyOff(CmdCmd* c, int i, const char* names, bool* v)
    {
        for (const CmdString& n : Names(names))
            if (c->GetWordValueR(i, v, n)) return true;
        return false;
    }

    // a text value of a key with words: one of them, or the command fails
    static void checkWord(CmdCmd* c, int i, const CmdKey<T>& k, const CmdString& v)
    {
        if (!k.words) return;
        const CmdString& w = c->m_words[i];
        const int eq = w.find('=');
        CmdKeyWords::Check(w, eq > 0 ? w.left((unsigned long)eq) : w, v, k.words);
    }

    // The row k reads word i into o; a flag row also gives the setting the
    // word asks for in *flag.
    static bool take(CmdCmd* c, int i, const CmdKey<T>& k, T* o, bool* flag = nullptr)
    {
        return std::visit(
            [&](auto f) -> bool {
                using F = decltype(f);
                if constexpr (std::is_same_v<F, CmdKeyOff<T>>) {
                    if (!anyOff(c, i, k.names, &(o->*f.field))) return false;
                    if (flag) *flag = !(o->*f.field);
                    return true;
                } else if constexpr (std::is_same_v<F, bool T::*>) {
                    if (!any(c, i, k.names, &(o->*f))) return false;
                    if (flag) *flag = o->*f;
                    return true;
                } else if constexpr (std::is_same_v<F, CmdKeyTo<T, double>>) {
                    double v = 0.0;
                    if (!any(c, i, k.names, &v)) return false;
                    f.set(*o, v);
                    return true;
                } else if constexpr (std::is_same_v<F, CmdKeyTo<T, bool>>) {
                    bool v = false;
                    if (!any(c, i, k.names, &v)) return false;
                    f.set(*o, v);
                    if (flag) *flag = v;
                    return true;
                } else if constexpr (std::is_same_v<F, CmdKeyIf<T>>) {
                    CmdString v;
                    if (!any(c, i, k.names, &v)) return false;
                    checkWord(c, i, k, v);
                    return f.set(*o, v);
                } else if constexpr (std::is_same_v<F, CmdKeyTo<T, CmdString>>) {
                    CmdString v;
                    if (!any(c, i, k.names, &v)) return false;
                    checkWord(c, i, k, v);
                    f.set(*o, v);
                    return true;
                } else if constexpr (std::is_same_v<F, CmdString T::*>) {
                    // a refused word throws: the options it reached are dropped
                    if (!any(c, i, k.names, &(o->*f))) return false;
                    checkWord(c, i, k, o->*f);
                    return true;
                } else {
                    return any(c, i, k.names, &(o->*f));
                }
            },
            k.field);
    }
};

#endif
