// The sections of the own MSF topology text file (see mdpsf_msfformat.h).
#include "molsys/mdpsf_msfformat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "molsys/mdpsf_readutil.h"

namespace msfformat {

// Turns the section heads and the [END] line of the MSF text file into typed values and back, with
// one table of section kinds behind it all. A reader passes each head line to SectionOf, adds what
// it read to a tmsfcounts_ with Add, parses the closing line with ReadEndLine, and lets Mismatch
// compare the two tallies. A writer fills the same counts and prints them with EndLine. Both sides
// use the table's keys, so changing a key changes what older files are checked against.
const char* const kEndHead = "[END]";

namespace {
// Every kind, in the order a head line is tested (the first that begins
// the line wins) and the [END] line counts them.
const tmsfsection_ SECTIONS[] = {
    {"[BOX]", MSF_BOX, nullptr, 0, false, "box", "cells", true},
    {"[ATOMS]", MSF_ATOMS, "atoms", 0, false, "atoms", nullptr, true},
    {"[BONDS]", MSF_BONDS, "bonds", 2, false, "bonds", nullptr, true},
    {"[ANGLES]", MSF_ANGLES, "angles", 3, false, "angles", nullptr, true},
    {"[DIHEDRALS]", MSF_DIHEDRALS, "dihedrals", 4, false, "dihedrals", nullptr, true},
    {"[IMPROPERS]", MSF_IMPROPERS, "impropers", 4, false, "impropers", nullptr, true},
    {"[CMAPS]", MSF_CMAPS, "cross terms", 8, false, "cmaps", nullptr, true},
    {"[HDONORS]", MSF_HDONORS, "donors", 1, false, "hdonors", nullptr, true},
    {"[HACCEPTORS]", MSF_HACCEPTORS, "acceptors", 1, false, "hacceptors", nullptr, true},
    {"[PATCHES]", MSF_PATCHES, "patch records", 4, false, "patches", nullptr, true},
    {"[SHAKE]", MSF_SHAKE, nullptr, 0, false, "shake", "SHAKE settings lines", true},
    {"[SHAKEPAIRS]", MSF_SHAKEPAIRS, "SHAKE pairs", 3, false, "shakepairs", nullptr, true},
    {"[CLUSTER]", MSF_CLUSTER, nullptr, 0, false, "clusters", "clusters", false},
    {"[CEGROUP]", MSF_CEGROUP, nullptr, 0, false, "cegroup", "centre groups", true},
    {"[IMGROUP]", MSF_IMGROUP, nullptr, 0, false, "imgroups", "image groups", false},
    {"[NOSEGROUP]", MSF_NOSEGROUP, nullptr, 0, false, "nosegroups", "thermostat groups", false},
    {"[RESTRAINT", MSF_RESTRAINT, nullptr, 0, true, "restraints", "restraints", false},
    {"[REACTCOORD]", MSF_REACTCOORD, nullptr, 0, false, "reactcoords", "reaction coordinates", false},
    {"[REF1]", MSF_REF1, "REF1 positions", 3, false, "ref1", nullptr, true},
    {"[REF2]", MSF_REF2, "REF2 positions", 3, false, "ref2", nullptr, true},
};
// A kind added to NMSFKINDS without a row here stops the build; the counts are indexed by kind,
// and EndLine writes only kinds that have a row.
static_assert(sizeof(SECTIONS) / sizeof(SECTIONS[0]) == NMSFKINDS, "a row for every kind of section");
}  // namespace

const tmsfsection_& Section(tmsfkind_ kind)
{
    for (const tmsfsection_& s : SECTIONS)
        if (s.kind == kind) return s;
    // A kind without a row gets the [BOX] row, since a reference has to be returned.
    return SECTIONS[0];
}

// The result points into the static table, so it stays valid and must not be freed; null means the
// line opens no known section.
const tmsfsection_* SectionOf(const CmdString& text)
{
    CmdString line(text);
    line.trimleft();
    if (line.isEmpty()) return nullptr;
    for (const tmsfsection_& s : SECTIONS) {
        if (!line.isHeadNoCase(s.head)) continue;
        // The head matched, so this index is at most the terminating zero.
        const char after = line.c_str()[std::strlen(s.head)];
        // "[BONDS] 12" opens the bonds, "[BONDS]x" nothing; a prefix row such as "[RESTRAINT"
        // takes whatever follows it.
        if (s.prefix || after == 0 || after == ' ' || after == '\t') return &s;
    }
    return nullptr;
}

CmdString SectionName(const tmsfsection_& s) { return s.prefix ? CmdString(s.head) + "]" : CmdString(s.head); }

// Where the row has no `what`, each call counts as one section or item, whatever `entries` says.
void tmsfcounts_::Add(tmsfkind_ kind, long entries) { n[kind] += Section(kind).what ? entries : 1; }

std::string EndLine(const tmsfcounts_& counts)
{
    std::string s = kEndHead;
    // Zero counts are written too, so that a reader can tell "none" from "not stated".
    for (const tmsfsection_& sec : SECTIONS)
        s += " " + std::string(sec.endkey) + "=" + std::to_string(counts.n[sec.kind]);
    return s;
}

// The first word is skipped unchecked, so the caller must know that this is an [END] line. On
// failure *counts keeps the keys read before the bad one.
bool ReadEndLine(const CmdString& line, tmsfcounts_* counts, std::string* why)
{
    *counts = tmsfcounts_();
    std::vector<CmdString> words;
    line.splitIntoArgs(&words);
    std::vector<std::string> others;  // keys of kinds this program does not read
    for (size_t k = 1; k < words.size(); ++k) {
        const std::string w = words[k].c_str();
        const size_t eq = w.find('=');
        int v = 0;
        // Refuses "atoms" (no sign), "=5" (no key) and "atoms=-1".
        if (eq == 0 || eq == std::string::npos || !molsysread::wholeNumber(w.c_str() + eq + 1, &v) || v < 0) {
            *why = "\"" + w + "\" is not a count of a section (key=n)";
            return false;
        }
        const std::string key = w.substr(0, eq);
        const tmsfsection_* sec = nullptr;
        for (const tmsfsection_& s : SECTIONS)
            if (key == s.endkey) sec = &s;
        // A count of 0 is valid, so the `given` flag and not the number shows a repeat.
        const bool twice = sec ? counts->given[sec->kind]
                               : std::find(others.begin(), others.end(), key) != others.end();
        if (twice) {
            *why = "\"" + key + "\" is given twice";
            return false;
        }
        if (!sec) {
            // a kind of section a later program writes: none was read
            if (v > 0) {
                *why = "it counts " + w + ", a kind of section that this program does not read (a later version "
                       "wrote the file)";
                return false;
            }
            // An unknown key with count 0 loses no data and passes, but is remembered to catch its
            // repeat.
            others.push_back(key);
            continue;
        }
        counts->given[sec->kind] = true;
        counts->n[sec->kind] = v;
    }
    return true;
}

// Null means that the tallies agree. With 10 bonds read, an [END] line without "bonds" returns
// that row with *missing true; "bonds=12" returns it with *missing false.
const tmsfsection_* Mismatch(const tmsfcounts_& read, const tmsfcounts_& end, bool* missing)
{
    *missing = true;
    // This pass runs over all kinds first, so an unstated count is reported ahead of a wrong one.
    for (const tmsfsection_& s : SECTIONS)
        if (!end.given[s.kind] && read.n[s.kind] > 0) return &s;
    *missing = false;
    for (const tmsfsection_& s : SECTIONS)
        if (read.n[s.kind] != end.n[s.kind]) return &s;
    return nullptr;
}

// Returns 0 when the line begins with none of the marks, else at least 1: "# TaViR MSF 2" gives 2.
int HeaderVersion(const CmdString& line)
{
    // the version is the number after these texts; the writer's lines of
    // version 1 end after them
    static const char* const marks[] = {"# TaViR MSF", "# Generated by TAVIR", "# Created date: "};
    for (const char* m : marks) {
        if (!line.isHead(m)) continue;
        if (m == marks[2]) return 1;
        // The generator line may carry other text before "MSF "; without it v stays null and the
        // version is 1.
        const char* v = std::strstr(line.c_str() + std::strlen(m), "MSF ");
        if (m == marks[0]) v = line.c_str() + std::strlen(m);
        else if (v) v += 4;
        int n = 0;
        if (v && molsysread::wholeNumber(CmdString(v).trim().c_str(), &n) && n >= 1) return n;
        return 1;
    }
    return 0;
}

}  // namespace msfformat
