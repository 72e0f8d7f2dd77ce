// The own topology text format: every residue template, then every patch
// template, each section preceded by two empty lines, one line per record,
// names as read (markers included).  Nothing reads it back; it shows what
// was read from the CHARMM topology files and how.
#include <cstdio>
#include <vector>

#include "base/mdsysutility.h"
#include "forcefield/dazuro.h"

namespace {

// Turns the residue and patch templates held in memory into text and writes that text to a file.
// CdaZuro::WriteTop walks the residue list and then the patch list, has CmdFFTopRes::Format fill
// one shared vector of lines per template, and prints those lines before going on to the next.
// Format does no file work, so open, write and commit failures are dealt with in WriteTop. Bonds,
// angles and the other multi-atom records sit in flat name lists, which Format walks in strides of
// two, three, four or eight names.
const char* orNone(const CmdPSF_TypeName& n)
{
    return n.isEmpty() ? "none" : n.c_str();
}

}  // namespace

void CmdFFTopRes::Format(std::vector<CmdString>& out) const
{
    // The caller's vector is emptied first, so WriteTop can pass the same one for each template
    // without old lines staying in it.
    out.clear();
    CmdString s;
    if (m_bpatch)
        s.format("[presidue]  %8s          %8.4f", m_name.c_str(), m_charge);
    else
        s.format("[residue]   %8s          %8.4f", m_name.c_str(), m_charge);
    out.push_back(s);
    for (size_t k = 0; k < m_atoms.size(); k++) {
        s.format(" atom       %8s %8s %8.4f", m_atoms[k].m_name.c_str(), m_atoms[k].m_type.c_str(),
                 m_atoms[k].m_charge);
        out.push_back(s);
    }
    for (size_t k = 0; k < m_delatoms.size(); k++) {
        s.format(" deleteatom %8s", m_delatoms[k].c_str());
        out.push_back(s);
    }
    // m_bonds lists the single bonds first, then the others
    const long nall = (long)m_bonds.size();
    // These lists count names, two per bond. With 10 names in m_bonds, 2 in m_bonds_doub and 2 in
    // m_bonds_arom, nother is 4 and nsingle is 3, so names 0 to 5 are written as single bonds and
    // the others come from their own lists below.
    const long nother = (long)(m_bonds_doub.size() + m_bonds_trip.size() + m_bonds_arom.size());
    const long nsingle = nall > nother ? (nall - nother) / 2 : 0;
    for (long k = 0; k < nsingle; k++) {
        s.format(" bond       %8s %8s", m_bonds[2 * k].c_str(), m_bonds[2 * k + 1].c_str());
        out.push_back(s);
    }
    // The bound k + 1 < size() leaves out an odd last name and also holds for an empty list, where
    // size() - 1 would wrap around because size_t is unsigned.
    for (size_t k = 0; k + 1 < m_bonds_doub.size(); k += 2) {
        s.format(" doublebond %8s %8s", m_bonds_doub[k].c_str(), m_bonds_doub[k + 1].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 1 < m_bonds_trip.size(); k += 2) {
        s.format(" triplebond %8s %8s", m_bonds_trip[k].c_str(), m_bonds_trip[k + 1].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 1 < m_bonds_arom.size(); k += 2) {
        s.format(" aromatic   %8s %8s", m_bonds_arom[k].c_str(), m_bonds_arom[k + 1].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 1 < m_delbonds.size(); k += 2) {
        s.format(" deletebond %8s %8s", m_delbonds[k].c_str(), m_delbonds[k + 1].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 2 < m_angls.size(); k += 3) {
        s.format(" angle      %8s %8s %8s", m_angls[k].c_str(), m_angls[k + 1].c_str(), m_angls[k + 2].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 3 < m_dihes.size(); k += 4) {
        s.format(" dihedral   %8s %8s %8s %8s", m_dihes[k].c_str(), m_dihes[k + 1].c_str(),
                 m_dihes[k + 2].c_str(), m_dihes[k + 3].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 3 < m_imprs.size(); k += 4) {
        s.format(" improper   %8s %8s %8s %8s", m_imprs[k].c_str(), m_imprs[k + 1].c_str(),
                 m_imprs[k + 2].c_str(), m_imprs[k + 3].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 7 < m_cmaps.size(); k += 8) {
        s.format(" cmap       %8s %8s %8s %8s %8s %8s %8s %8s", m_cmaps[k].c_str(), m_cmaps[k + 1].c_str(),
                 m_cmaps[k + 2].c_str(), m_cmaps[k + 3].c_str(), m_cmaps[k + 4].c_str(),
                 m_cmaps[k + 5].c_str(), m_cmaps[k + 6].c_str(), m_cmaps[k + 7].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 1 < m_donors.size(); k += 2) {
        s.format(" hdonor     %8s %8s", m_donors[k].c_str(), m_donors[k + 1].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k + 1 < m_acceptors.size(); k += 2) {
        s.format(" hacceptor  %8s %8s", m_acceptors[k].c_str(), m_acceptors[k + 1].c_str());
        out.push_back(s);
    }
    for (size_t k = 0; k < m_ics.size(); k++) {
        const CmdFFTopIC& ic = m_ics[k];
        s.format(" ic         %8s %8s %8s %8s  %g %g %g %g %g", ic.m_nameI.c_str(), ic.m_nameJ.c_str(),
                 ic.m_nameK.c_str(), ic.m_nameL.c_str(), ic.m_bond1, ic.m_angl1, ic.m_dihe, ic.m_angl2,
                 ic.m_bond2);
        out.push_back(s);
    }
    if (!m_bpatch) {
        s.format(" patch first %s last %s", orNone(m_patchfirst), orNone(m_patchlast));
        out.push_back(s);
    }
    if (m_bautoangl) out.push_back(CmdString(" autoangles"));
    if (m_bautodihe) out.push_back(CmdString(" autodihedrals"));
}

bool CdaZuro::WriteTop(const char* fname) const
{
    // Nothing is written in this case, yet the result is true, so true alone does not prove that
    // the file exists.
    if (!CsysUtility::isFullFunction()) return true;
    if (!fname || !*fname) return false;
    CsysOutFile out;
    if (!out.Open(fname, CsysUtility::m_mainargv.backup)) {
        CsysUtility::logpfs("Error, cannot open file \"%s\" for write\n", fname);
        return false;
    }
    FILE* fp = out.fp();
    bool ok = true;
    std::vector<CmdString> lines;
    // Both loops and the line loop test ok, so the first failed write ends the whole output.
    for (int pass = 0; pass < 2 && ok; pass++) {
        const std::vector<CmdFFTopRes>& list = pass == 0 ? m_residues : m_presidues;
        for (size_t r = 0; r < list.size() && ok; r++) {
            list[r].Format(lines);
            ok = fputs("\n\n", fp) >= 0;
            for (size_t k = 0; k < lines.size() && ok; k++) ok = fprintf(fp, "%s\n", lines[k].c_str()) >= 0;
        }
    }
    // The result of Commit() overwrites ok, so a write error has to be recorded in out before that
    // call.
    if (!ok) out.fail();
    ok = out.Commit();
    if (!ok)
        CsysUtility::errorp("** failed on writing topologies to file \"%s\"%s\n", fname,
                            CsysUtility::ErrorCause(out.error()).c_str());
    return ok;
}
