// CmdPSF_Writer: the coordinate writers, CHARMM CRD (always the extended layout)
// and PDB, for the whole system or for the atoms of one group.
//
// A group is written in its own order with serial numbers counting its
// positions; the title (cell, date) is the system's either way.  PDB serial
// numbers wrap at 100000 and residue numbers at 10000, segment names are cut
// to the 4 columns of the segment field; the writer reports each once.  A
// value that does not fit its columns (a coordinate below -999.999, a
// residue number below -999 in a PDB file) is refused before anything is
// written.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdpsf_writeutil.h"

using psfwrite::TextSink;

namespace {

// Indices of the atoms to write: all (group null) or the group's, each
// checked against the atom count.
bool pickAtoms(const CmdPSF& psf, const CmdPSF_AtomGroup* group, std::vector<int>* atoms)
{
    atoms->clear();
    const int n = psf.GetAtomCount();
    if (!group) {
        for (int k = 0; k < n; ++k) atoms->push_back(k);
        return true;
    }
    for (int a : group->m_atoms) {
        if (a < 0 || a >= n) {
            CsysUtility::logpfs("** atom index %d of the group is outside the system of %d atoms\n", a, n);
            return false;
        }
        atoms->push_back(a);
    }
    return true;
}

// Warns once per file about written atoms that have no coordinates (they
// are written at the unset marker 9999.999).
void warnUnset(const CmdPSF& psf, const std::vector<int>& atoms, const CmdString& path)
{
    int n = 0;
    const CmdPSF_Atom* first = nullptr;
    for (int k : atoms) {
        const CmdPSF_Atom& a = psf.m_atoms[(size_t)k];
        if (a.IsCrdInitiated()) continue;
        if (n++ == 0) first = &a;
    }
    if (n > 0)
        CsysUtility::logpfs("* %d of %d atoms written to %s have no coordinates (first: %s %s %s %s)\n", n,
                            (int)atoms.size(), path.c_str(), first->m_segname.c_str(), first->GetResidText().c_str(),
                            first->m_resname.c_str(), first->m_name.c_str());
}

// Refuses, before anything is written, an atom with a value that the
// columns of the format cannot hold, naming it and the formats that hold it.
bool valuesFit(const CmdPSF& psf, const std::vector<int>& atoms, bool pdb, const CmdString& path)
{
    for (int k : atoms) {
        const CmdPSF_Atom& a = psf.m_atoms[(size_t)k];
        double v = 0.0;
        const char* what = pdb ? a.PDBOverflow(&v) : a.CrdOverflow(&v);
        if (!what) continue;
        // a CHARMM CRD holds no occupancy (its weighting column is the
        // B-factor): only the own format keeps that
        const bool crdKeepsIt = pdb && std::strncmp(what, "occupancy", 9) != 0;
        const char* keep = crdKeepsIt ? "save it as CHARMM CRD (savecrd ... fmt=charmm) or in the own format (savemsf)"
                                      : "save it in the own format (savemsf), which keeps it";
        CsysUtility::logpfs("** atom %d (%s %s %s %s) has %s %s of %.10g, which the columns of a %s file cannot hold: "
                            "nothing written to %s; %s\n",
                            k + 1, a.m_segname.c_str(), a.GetResidText().c_str(), a.m_resname.c_str(),
                            a.m_name.c_str(), std::strchr("aeiou", what[0]) ? "an" : "a", what, v,
                            pdb ? "PDB" : "CHARMM CRD", path.c_str(), keep);
        return false;
    }
    return true;
}

// Segment names longer than the 4 columns of the PDB segment field are
// written cut: one "*" line names them, another the segments that then
// read back as one.
void warnCutSegments(const CmdPSF& psf, const std::vector<int>& atoms, const CmdString& path)
{
    std::vector<std::string> longNames;     // in the order met
    std::set<std::string> seen;             // every name written, in capitals
    const CmdPSF_TypeName* last = nullptr;  // segments mostly come whole
    for (int k : atoms) {
        const CmdPSF_TypeName& n = psf.m_atoms[(size_t)k].m_segname;
        if (last && *last == n) continue;
        last = &n;
        CmdString up(n.c_str());
        up.mkUpper();
        if (!seen.insert(up.c_str()).second) continue;
        if (n.len() > 4) longNames.push_back(n.c_str());
    }
    if (longNames.empty()) return;
    std::string list;
    for (size_t k = 0; k < longNames.size() && k < 4; ++k)
        list += (k ? ", " : "") + longNames[k] + " as " + longNames[k].substr(0, 4);
    if (longNames.size() > 4) list += ", ...";
    CsysUtility::logpfs("* %d segment names longer than the 4 columns of a PDB segment field are cut in %s: %s\n",
                        (int)longNames.size(), path.c_str(), list.c_str());
    // two names that agree in their first four characters become one segment
    std::set<std::string> cut;
    for (const std::string& full : seen) {
        const std::string c = full.substr(0, 4);
        if (cut.count(c)) continue;
        std::string who;
        int n = 0;
        for (const std::string& other : seen)
            if (other.substr(0, 4) == c) who += (n++ ? ", " : "") + other;
        if (n > 1)
            CsysUtility::logpfs("* segments %s are written as %s in %s and read back as one segment: give them "
                                "names that differ in their first 4 characters (atom segn) to keep them apart\n",
                                who.c_str(), c.c_str(), path.c_str());
        cut.insert(c);
    }
}

bool writeCrd(const CmdPSF& psf, const CmdString& path, const std::vector<int>& atoms)
{
    if (!valuesFit(psf, atoms, false, path)) return false;
    TextSink out;
    if (!out.Open(path)) return false;
    out.printf("* Generated by %s\n", psfwrite::kGeneratedBy);
    out.printf("* PBC box: %s %g %g %g\n", psf.m_box.GetBoxType().c_str(), psf.m_box.m_xcell[0],
               psf.m_box.m_xcell[1], psf.m_box.m_xcell[2]);
    out.printf("* Created date: %s by user: %s on %s\n", psfwrite::titleDate().c_str(),
               CsysUtility::GetUsername().c_str(), CsysUtility::GetHostName().c_str());
    out.printf("*\n%10ld  EXT\n", (long)atoms.size());
    for (size_t k = 0; k < atoms.size() && out.ok(); ++k)
        out.line(psf.m_atoms[(size_t)atoms[k]].FormatChmCrd((int)k + 1));
    if (!out.Close()) return false;
    warnUnset(psf, atoms, path);
    return true;
}

// markers: points written after the atoms as atoms of segment and residue
// "DUM" named markerName, numbered 1, 2, ... (null: none)
bool writePdb(const CmdPSF& psf, const CmdString& path, const std::vector<int>& atoms,
              const std::vector<CmdXYZCoord>* markers = nullptr, const char* markerName = "")
{
    if (!valuesFit(psf, atoms, true, path)) return false;
    TextSink out;
    if (!out.Open(path)) return false;
    out.printf("REMARK    Generated by %s\n", psfwrite::kGeneratedBy);
    out.printf("REMARK    Created date: %s\n", psfwrite::titleDate().c_str());
    const CmdCrystalUnit& box = psf.m_box;
    if (box.IsValid())
        out.printf("CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f\n", box.m_xcell[0], box.m_xcell[1], box.m_xcell[2],
                   box.m_xcell[3], box.m_xcell[4], box.m_xcell[5]);
    int longNames = 0, wrapped = 0, longAtoms = 0;
    const CmdPSF_Atom* firstLong = nullptr;
    const CmdPSF_Atom* firstWrapped = nullptr;
    const CmdPSF_Atom* firstLongAtom = nullptr;
    for (size_t k = 0; k < atoms.size() && out.ok(); ++k) {
        const CmdPSF_Atom& a = psf.m_atoms[(size_t)atoms[k]];
        if (a.m_resname.len() > 4 && longNames++ == 0) firstLong = &a;
        if (a.m_name.len() > 4 && longAtoms++ == 0) firstLongAtom = &a;
        if (a.m_resid > 9999 && wrapped++ == 0) firstWrapped = &a;
        out.line(a.FormatPDB((int)k + 1));
    }
    const size_t nmark = markers ? markers->size() : 0;
    if (nmark > 0) {
        CmdPSF_Atom m;
        m.m_segname = "DUM";
        m.m_resname = "DUM";
        m.m_name = markerName;
        for (size_t k = 0; k < nmark && out.ok(); ++k) {
            m.m_resid = (int)k + 1;
            m.m_crd = (*markers)[k];
            out.line(m.FormatPDB((int)(atoms.size() + k) + 1));
        }
    }
    out.endl();
    if (!out.Close()) return false;
    warnUnset(psf, atoms, path);
    if (longNames > 0)
        CsysUtility::logpfs("* %d atoms have residue names longer than 4 characters, cut in %s (first: %s %s %s)\n",
                            longNames, path.c_str(), firstLong->m_segname.c_str(), firstLong->GetResidText().c_str(),
                            firstLong->m_resname.c_str());
    if (longAtoms > 0)
        CsysUtility::logpfs("* %d atoms have names longer than the 4 columns of a PDB atom name, cut in %s (first: %s "
                            "%s %s %s written as %.4s); the own format (savemsf) and a CHARMM CRD keep them\n",
                            longAtoms, path.c_str(), firstLongAtom->m_segname.c_str(),
                            firstLongAtom->GetResidText().c_str(), firstLongAtom->m_resname.c_str(),
                            firstLongAtom->m_name.c_str(), firstLongAtom->m_name.c_str());
    warnCutSegments(psf, atoms, path);
    if (wrapped > 0)
        CsysUtility::logpfs("* %d atoms have residue numbers above 9999, written modulo 10000 in %s (first: %s %s %s "
                            "as %d); reading the file back, numbers that fall back within a segment count on past "
                            "the wrap, and loadcrd ... byres matches the others by their last four digits\n",
                            wrapped, path.c_str(), firstWrapped->m_segname.c_str(),
                            firstWrapped->GetResidText().c_str(), firstWrapped->m_resname.c_str(),
                            firstWrapped->m_resid % CmdPSF_Atom::PDBRESIDWRAP);
    if (atoms.size() + nmark > 99999)
        CsysUtility::logpfs(
            "number of atoms > 100000, which is overflow the maximum of PDB format, modulated index "
            "assigned\n");
    return true;
}

// Every atom of the system into atoms; false, with a message, when it has none.
bool wholeSystem(const CmdPSF& psf, std::vector<int>* atoms)
{
    if (psf.m_atoms.empty()) {
        CsysUtility::logpfs("system is not initiated yet, please check your setup\n");
        return false;
    }
    pickAtoms(psf, nullptr, atoms);
    return true;
}

}  // namespace

bool CmdPSF_Writer::WriteCharmmCrd(const CmdString& path) const
{
    if (!CsysUtility::isFullFunction()) return true;
    std::vector<int> atoms;
    return wholeSystem(m_psf, &atoms) && writeCrd(m_psf, path, atoms);
}

bool CmdPSF_Writer::WriteCoordPDB(const CmdString& path) const
{
    if (!CsysUtility::isFullFunction()) return true;
    std::vector<int> atoms;
    return wholeSystem(m_psf, &atoms) && writePdb(m_psf, path, atoms);
}

bool CmdPSF_Writer::WriteCoordPDB(const CmdString& path, const std::vector<CmdXYZCoord>& markers,
                                  const char* markerName) const
{
    if (!CsysUtility::isFullFunction()) return true;
    std::vector<int> atoms;
    return wholeSystem(m_psf, &atoms) && writePdb(m_psf, path, atoms, &markers, markerName);
}

bool CmdPSF_Writer::WriteCharmmCrd(const CmdString& path, const CmdPSF_AtomGroup& group) const
{
    if (!CsysUtility::isFullFunction()) return true;
    std::vector<int> atoms;
    if (group.GetAtomCount() == 0 || !pickAtoms(m_psf, &group, &atoms)) return false;
    return writeCrd(m_psf, path, atoms);
}

bool CmdPSF_Writer::WriteCoordPDB(const CmdString& path, const CmdPSF_AtomGroup& group) const
{
    if (!CsysUtility::isFullFunction()) return true;
    std::vector<int> atoms;
    if (group.GetAtomCount() == 0 || !pickAtoms(m_psf, &group, &atoms)) return false;
    return writePdb(m_psf, path, atoms);
}
