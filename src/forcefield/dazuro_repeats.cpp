// Repeated parameter entries: the rule that decides what a parameter line of
// the same atom types as an earlier one does (CdaZuro::MergeRepeatedEntries).
//
// One entry per atom types, whatever the files repeat:
// - a line that repeats an earlier entry of the same types exactly (the
//   same numbers) is taken once, wherever it stands: just below, after
//   other entries, or in a file loaded later with append;
// - a line of the same types with other numbers replaces the earlier entry
//   (bond, angle with its Urey-Bradley term, nonbonded type, NBFIX pair,
//   CMAP grid), told on a "*" line naming both places;
// - the terms of a dihedral or improper are a block of consecutive lines of
//   the same four types; a later block of the same four types (in either
//   direction) replaces the whole earlier set of terms, told the same way,
//   unless each of its lines repeats a term of that set exactly (then it is
//   taken once, as a repeated line).
// Types are compared as the force field resolves them: without regard to
// letter case.
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"

namespace {

// at most this many replacements are told line by line at one load
const int MAX_TOLD = 20;

std::string upper(const CmdPSF_TypeName& n)
{
    std::string s(n.c_str());
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

std::string joined(std::initializer_list<std::string> names)
{
    std::string s;
    for (const std::string& n : names) {
        if (!s.empty()) s += ' ';
        s += n;
    }
    return s;
}

// the same names either way round (a bond, an NBFIX pair, a quartet, a CMAP)
std::string eitherWay(const std::string& forward, const std::string& backward)
{
    return forward < backward ? forward : backward;
}

std::string keyOf(const CdaZuro_Bond& e)
{
    return eitherWay(joined({upper(e.m_type1), upper(e.m_type2)}), joined({upper(e.m_type2), upper(e.m_type1)}));
}
std::string keyOf(const CdaZuro_Angl& e)
{
    return eitherWay(joined({upper(e.m_type1), upper(e.m_type2), upper(e.m_type3)}),
                     joined({upper(e.m_type3), upper(e.m_type2), upper(e.m_type1)}));
}
std::string keyOf(const CdaZuro_Vdw& e)
{
    return upper(e.m_type);
}
std::string keyOf(const CdaZuro_VdwPair& e)
{
    return eitherWay(joined({upper(e.m_type1), upper(e.m_type2)}), joined({upper(e.m_type2), upper(e.m_type1)}));
}
std::string keyOf(const CdaZuro_Cmap& e)
{
    std::string f, b;
    for (int k = 0; k < 8; k++) {
        f += (k ? " " : "") + upper(e.m_types[k]);
        b += (k ? " " : "") + upper(e.m_types[7 - k]);
    }
    return eitherWay(f, b);
}
template <class T>
std::string quartetKey(const T& e)
{
    return eitherWay(joined({upper(e.m_type1), upper(e.m_type2), upper(e.m_type3), upper(e.m_type4)}),
                     joined({upper(e.m_type4), upper(e.m_type3), upper(e.m_type2), upper(e.m_type1)}));
}
std::string keyOf(const CdaZuro_Dihe& e)
{
    return quartetKey(e);
}
std::string keyOf(const CdaZuro_Impr& e)
{
    return quartetKey(e);
}
// one block of terms: the same four names in the same order
template <class T>
bool sameBlock(const T& a, const T& b)
{
    return a.m_type1 == b.m_type1 && a.m_type2 == b.m_type2 && a.m_type3 == b.m_type3 && a.m_type4 == b.m_type4;
}

// the same numbers, as read
bool sameValues(const CdaZuro_Bond& a, const CdaZuro_Bond& b)
{
    return a.m_k == b.m_k && a.m_b0 == b.m_b0;
}
bool sameValues(const CdaZuro_Angl& a, const CdaZuro_Angl& b)
{
    return a.m_k == b.m_k && a.m_theta0 == b.m_theta0 && a.m_kub == b.m_kub && a.m_s0 == b.m_s0;
}
bool sameValues(const CdaZuro_Dihe& a, const CdaZuro_Dihe& b)
{
    return a.m_k == b.m_k && a.m_n == b.m_n && a.m_delta == b.m_delta;
}
bool sameValues(const CdaZuro_Impr& a, const CdaZuro_Impr& b)
{
    return a.m_k == b.m_k && a.m_n == b.m_n && a.m_psi0 == b.m_psi0;
}
bool sameValues(const CdaZuro_Vdw& a, const CdaZuro_Vdw& b)
{
    return a.m_eps == b.m_eps && a.m_r == b.m_r && a.m_eps14 == b.m_eps14 && a.m_r14 == b.m_r14;
}
bool sameValues(const CdaZuro_VdwPair& a, const CdaZuro_VdwPair& b)
{
    return a.m_eps == b.m_eps && a.m_r == b.m_r && a.m_eps14 == b.m_eps14 && a.m_r14 == b.m_r14;
}
bool sameValues(const CdaZuro_Cmap& a, const CdaZuro_Cmap& b)
{
    if (a.m_n != b.m_n) return false;
    for (int k = 0; k < a.m_n * a.m_n; k++)
        if (a.m_v[k] != b.m_v[k]) return false;
    return true;
}

// "line 12 of "par.prm"", or where an entry without a file came from
std::string placeOf(const CmdString& file, long line)
{
    if (line <= 0) return "an entry not read from a parameter file";
    return "line " + std::to_string(line) + " of \"" + std::string(file.c_str()) + "\"";
}

// The tally of one load: repeats taken once, replacements told.
struct Tally {
    long identical = 0;
    long replaced = 0;
    void Replaced(const char* kind, const std::string& names, const std::string& later, const std::string& earlier,
                  const char* what, bool block)
    {
        if (replaced++ < MAX_TOLD)
            CsysUtility::logpfs("* %s %s at %s replaces %s at %s: %s\n", kind, names.c_str(), later.c_str(), what,
                                earlier.c_str(),
                                block ? "a later block of terms of the same four atom types replaces the whole "
                                        "earlier set"
                                      : "a later entry of the same atom types replaces the earlier one");
    }
};

template <class T>
void compact(std::vector<T>* list, const std::vector<char>& dead)
{
    size_t out = 0;
    for (size_t k = 0; k < list->size(); k++) {
        if (dead[k]) continue;
        if (out != k) (*list)[out] = (*list)[k];
        out++;
    }
    list->resize(out);
}

// Entries of one line (bond, angle, nonbonded type, NBFIX, CMAP): the
// entries from `from` on are the file just read.  Before it, only the last
// entry of a set of types is ever looked up (the others are left out too).
template <class T>
void mergeSingles(std::vector<T>* list, size_t from, const char* kind, Tally* tally)
{
    std::unordered_map<std::string, size_t> last;
    std::vector<char> dead(list->size(), 0);
    for (size_t k = 0; k < list->size(); k++) {
        const T& e = (*list)[k];
        const std::string key = keyOf(e);
        auto it = last.find(key);
        if (it != last.end()) {
            const T& was = (*list)[it->second];
            if (k >= from && sameValues(was, e)) {
                dead[k] = 1;  // the same line again: taken once, where it first stood
                tally->identical++;
                continue;
            }
            if (k >= from)
                tally->Replaced(kind, key, placeOf(e.m_srcfile, e.m_srcline), placeOf(was.m_srcfile, was.m_srcline),
                                "the entry", false);
            dead[it->second] = 1;
        }
        last[key] = k;
    }
    compact(list, dead);
}

// Dihedrals and impropers: blocks of consecutive lines of the same four
// names; before `from`, only the last block of a quartet is ever looked up.
template <class T>
void mergeBlocks(std::vector<T>* list, size_t from, const char* kind, Tally* tally)
{
    std::unordered_map<std::string, std::vector<size_t>> set;  // quartet -> its live block
    std::vector<char> dead(list->size(), 0);
    size_t first = 0;
    while (first < list->size()) {
        size_t end = first + 1;
        while (end < list->size() && sameBlock((*list)[end], (*list)[first]) && (end < from) == (first < from)) end++;
        const bool fresh = first >= from;
        std::vector<size_t> block;
        for (size_t k = first; k < end; k++) {
            bool again = false;
            for (size_t j : block)
                if (sameValues((*list)[j], (*list)[k])) again = true;
            if (again && fresh) {
                dead[k] = 1;  // a term written twice in its block counts once
                tally->identical++;
            } else {
                block.push_back(k);
            }
        }
        const std::string key = keyOf((*list)[first]);
        auto it = set.find(key);
        if (it != set.end()) {
            const std::vector<size_t>& was = it->second;
            bool repeat = fresh;
            for (size_t k : block) {
                bool found = false;
                for (size_t j : was)
                    if (sameValues((*list)[j], (*list)[k])) found = true;
                if (!found) repeat = false;
            }
            if (repeat) {
                // each line repeats a term of the set: taken once
                for (size_t k : block) dead[k] = 1;
                tally->identical += (long)block.size();
                first = end;
                continue;
            }
            if (fresh) {
                const T& e = (*list)[block.front()];
                const T& w = (*list)[was.front()];
                const std::string what = "the " + std::to_string(was.size()) + (was.size() == 1 ? " term" : " terms");
                tally->Replaced(kind, key, placeOf(e.m_srcfile, e.m_srcline), placeOf(w.m_srcfile, w.m_srcline),
                                what.c_str(), true);
            }
            for (size_t j : was) dead[j] = 1;
        }
        set[key] = block;
        first = end;
    }
    compact(list, dead);
}

}  // namespace

void CdaZuro::MergeRepeatedEntries(const tparacounts_& before, const char* fname)
{
    Tally tally;
    mergeSingles(&m_bonds, before.bonds, "bond", &tally);
    mergeSingles(&m_angls, before.angls, "angle", &tally);
    mergeBlocks(&m_dihes, before.dihes, "dihedral", &tally);
    mergeBlocks(&m_imprs, before.imprs, "improper", &tally);
    mergeSingles(&m_cmaps, before.cmaps, "CMAP", &tally);
    mergeSingles(&m_vdws, before.vdws, "nonbonded type", &tally);
    mergeSingles(&m_vdwpairs, before.vdwpairs, "NBFIX pair", &tally);
    if (tally.replaced > MAX_TOLD)
        CsysUtility::logpfs(
            "* %ld more entries of parameter file \"%s\" replace earlier entries of the same atom "
            "types (the first %d told)\n",
            tally.replaced - MAX_TOLD, fname, MAX_TOLD);
    if (tally.identical > 0)
        CsysUtility::logpfs(
            "* %ld entries of parameter file \"%s\" repeat an earlier entry of the same atom types "
            "exactly: each is taken once\n",
            tally.identical, fname);
}

CdaZuro::tparacounts_ CdaZuro::ParaCounts() const
{
    tparacounts_ c;
    c.bonds = m_bonds.size();
    c.angls = m_angls.size();
    c.dihes = m_dihes.size();
    c.imprs = m_imprs.size();
    c.cmaps = m_cmaps.size();
    c.vdws = m_vdws.size();
    c.vdwpairs = m_vdwpairs.size();
    return c;
}
