// The sections of the own MSF topology text file (see mdpsf_msfformat.h).
#include "molsys/mdpsf_msfformat.h"

#include <cstdlib>
#include <cstring>

#include "molsys/mdpsf.h"
#include "molsys/mdpsf_readutil.h"

namespace msfformat {

const char* const kEndHead = "[END]";

const tmsfsection_ SECTIONS[NMSFKINDS] = {
    {"[BOX]", MSF_BOX, nullptr, 0, false, "box", "cells", true},
    {"[ATOMS]", MSF_ATOMS, "atoms", 0, false, "atoms", nullptr, true},
    {"[BONDS]", MSF_BONDS, "bonds", 2, false, "bonds", nullptr, true},
    {"[ANGLES]", MSF_ANGLES, "angles", 3, false, "angles", nullptr, true},
    {"[DIHEDRALS]", MSF_DIHEDRALS, "dihedrals", 4, false, "dihedrals", nullptr, true},
    {"[IMPROPERS]", MSF_IMPROPERS, "impropers", 4, false, "impropers", nullptr, true},
    {"[CMAPS]", MSF_CMAPS, "cross terms", 8, false, "cmaps", nullptr, true},
    {"[HDONORS]", MSF_HDONORS, "donors", 1, false, "hdonors", nullptr, true},
    {"[HACCEPTORS]", MSF_HACCEPTORS, "acceptors", 1, false, "hacceptors", nullptr, true},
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

const tmsfsection_& Section(tmsfkind_ kind)
{
    for (const tmsfsection_& s : SECTIONS)
        if (s.kind == kind) return s;
    return SECTIONS[0];
}

const tmsfsection_* SectionOf(const CmdString& text)
{
    CmdString line(text);
    line.trimleft();
    if (line.isEmpty()) return nullptr;
    for (const tmsfsection_& s : SECTIONS) {
        if (!line.isHeadNoCase(s.head)) continue;
        const char after = line.c_str()[std::strlen(s.head)];
        if (s.prefix || after == 0 || after == ' ' || after == '\t') return &s;
    }
    return nullptr;
}

CmdString SectionName(const tmsfsection_& s) { return s.prefix ? CmdString(s.head) + "]" : CmdString(s.head); }

void CountsOf(const CmdPSF& psf, bool shake, long counts[NMSFKINDS])
{
    const long natom = (long)psf.m_atoms.size();
    counts[MSF_BOX] = psf.m_box.IsValid() ? 1 : 0;
    counts[MSF_ATOMS] = natom;
    counts[MSF_BONDS] = (long)psf.m_bonds.size();
    counts[MSF_ANGLES] = (long)psf.m_angls.size();
    counts[MSF_DIHEDRALS] = (long)psf.m_dihes.size();
    counts[MSF_IMPROPERS] = (long)psf.m_imprs.size();
    counts[MSF_CMAPS] = (long)psf.m_cmaps.size();
    counts[MSF_HDONORS] = 0;
    counts[MSF_HACCEPTORS] = 0;
    counts[MSF_SHAKE] = shake ? 1 : 0;
    counts[MSF_SHAKEPAIRS] = (long)psf.m_shakepairs.size();
    counts[MSF_CLUSTER] = (long)psf.m_clusters.size();
    counts[MSF_CEGROUP] = 1;
    counts[MSF_IMGROUP] = (long)psf.m_imggroups.size();
    counts[MSF_NOSEGROUP] = (long)psf.m_nosegroups.size();
    counts[MSF_RESTRAINT] = (long)psf.m_restraints.size();
    counts[MSF_REACTCOORD] = (long)psf.m_reactcoords.size();
    counts[MSF_REF1] = psf.m_bRef1 ? natom : 0;
    counts[MSF_REF2] = psf.m_bRef2 ? natom : 0;
}

std::string EndLine(const long counts[NMSFKINDS])
{
    std::string s = kEndHead;
    for (const tmsfsection_& sec : SECTIONS)
        s += " " + std::string(sec.endkey) + "=" + std::to_string(counts[sec.kind]);
    return s;
}

bool ReadEndLine(const CmdString& line, long counts[NMSFKINDS], std::string* why)
{
    std::vector<CmdString> words;
    line.splitIntoArgs(&words);
    bool given[NMSFKINDS] = {};
    for (size_t k = 1; k < words.size(); ++k) {
        const std::string w = words[k].c_str();
        const size_t eq = w.find('=');
        const tmsfsection_* sec = nullptr;
        for (const tmsfsection_& s : SECTIONS)
            if (eq != std::string::npos && w.compare(0, eq, s.endkey) == 0 && std::strlen(s.endkey) == eq) sec = &s;
        int v = 0;
        if (!sec || !molsysread::wholeNumber(w.c_str() + eq + 1, &v) || v < 0) {
            *why = "\"" + w + "\" is not a count of a section (key=n)";
            return false;
        }
        if (given[sec->kind]) {
            *why = "\"" + std::string(sec->endkey) + "\" is given twice";
            return false;
        }
        given[sec->kind] = true;
        counts[sec->kind] = v;
    }
    for (const tmsfsection_& s : SECTIONS)
        if (!given[s.kind]) {
            *why = "it lacks the count \"" + std::string(s.endkey) + "=\"";
            return false;
        }
    return true;
}

int HeaderVersion(const CmdString& line)
{
    // the version is the number after these texts; the writer's lines of
    // version 1 end after them
    static const char* const marks[] = {"# TaViR MSF", "# Generated by TAVIR", "# Created date: "};
    for (const char* m : marks) {
        if (!line.isHead(m)) continue;
        if (m == marks[2]) return 1;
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
