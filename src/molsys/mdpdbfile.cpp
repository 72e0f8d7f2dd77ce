// PDB input: CmdPSF_Reader::LoadPDBFile (the atoms of one model into a new atom
// list) and the system-free scans of CmdPDBfile.
#include "molsys/mdpdbfile.h"
#include "molsys/mdpsf_files.h"

#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdpsf_residue.h"

namespace {

void logAtomListSummary(const CmdPSF* psf, const char* path)
{
    CsysUtility::logp(" total %u atoms in pdbfile %s\n", (unsigned)psf->GetAtomCount(), path);
    std::vector<CmdPSF_Segment> segs;
    psf->GetSegments(&segs);
    CsysUtility::logp(" total %u segments in pdbfile %s\n", (unsigned)segs.size(), path);
    for (const CmdPSF_Segment& s : segs)
        CsysUtility::logp("   segment %8s has %d residues\n", s.m_segname.c_str(), (int)s.m_residues.size());
}

bool isAtomRecord(const CmdString& line) { return line.isHeadNoCase("ATOM") || line.isHeadNoCase("HETATM"); }

// A line that begins with a record name (a letter, then letters, digits or
// blanks up to column 6).  The reader reads nothing of such a line but the
// columns of its atom records, which the atom's parser checks for bytes
// outside ASCII itself: a Latin-1 byte in a REMARK or TITLE line is no
// reason to refuse the file.  A binary file still fails the text check of
// its head, its lines being no records.
bool isRecordLine(const char* line)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(line[0])) return false;
    for (int k = 1; k < 6 && line[k]; ++k)
        if (!letter(line[k]) && !(line[k] >= '0' && line[k] <= '9') && line[k] != ' ') return false;
    return true;
}

}  // namespace

// ========================================================= CmdPSF_Reader

bool CmdPSF_Reader::LoadPDBFile(const CmdString& path, bool summary, int model)
{
    CmdTxtFile file;
    if (!file.Open(path.c_str(), isRecordLine)) {
        CsysUtility::logpfs("** failed to open pdb file %s for reading\n", path.c_str());
        return false;
    }
    m_psf.m_atoms.clear();
    m_psf.TopologyChanged();

    // Some writers put residue numbers above 9999 modulo 10000 in the
    // four columns: a small number (below 1000) right after one of 9000 to
    // 9999 in the same segment counts on from the wrap.  Other drops are
    // numberings that start again, and stay as they are.  Numbers written
    // in five columns or in hybrid-36 are read as they stand.
    CmdPSF_TypeName wrapSeg;
    int wrapOffset = 0, lastRaw = 0;
    bool anyAtom = false;
    int nend = 0;                 // ENDMDL lines seen
    bool atomsAfterEnd = false;   // atom lines since the last ENDMDL (or the start)
    bool complete = false;        // the model's own ENDMDL was reached
    int ndropped = 0;             // atom lines of the model that could not be read
    long lineno = 1, firstBad = 0;  // line in hand; the first unreadable one
    CmdString line, badLine;
    std::string badWhy;  // what is wrong with the first unreadable line
    file.GetFirstLine(&line);
    while (!file.eof()) {
        if (isAtomRecord(line)) {
            atomsAfterEnd = true;
            if (nend == model) {
                // a fresh record per line: a blank occupancy or temperature
                // factor takes the default, not the previous atom's value
                CmdPSF_Atom atom;
                std::string why;
                if (atom.SetByPDBFmt(line, &why)) {
                    const int raw = atom.m_resid;
                    const bool sameSeg = anyAtom && atom.m_segname == wrapSeg;
                    if (!sameSeg) wrapOffset = 0;
                    if (sameSeg && lastRaw >= 9000 && lastRaw <= 9999 && raw >= 0 && raw < 1000) {
                        wrapOffset += CmdPSF_Atom::PDBRESIDWRAP;
                        CsysUtility::logpfs("* pdb file %s: residue %d follows residue %d in segment %s: read as "
                                           "%d (numbers above 9999 are written modulo 10000)\n",
                                           path.c_str(), raw, lastRaw, atom.m_segname.c_str(), raw + wrapOffset);
                    }
                    if (raw <= 9999) atom.m_resid += wrapOffset;
                    anyAtom = true;
                    wrapSeg = atom.m_segname;
                    lastRaw = raw;
                    atom.m_index = m_psf.GetAtomCount();
                    m_psf.m_atoms.push_back(atom);
                } else if (ndropped++ == 0) {
                    firstBad = lineno;
                    badLine = line;
                    badWhy = why;
                }
            }
        } else if (line.isHeadNoCase("ENDMDL")) {
            ++nend;
            atomsAfterEnd = false;
            if (model >= 0 && nend > model) {
                complete = true;
                break;
            }
        }
        file.GetNextLine(&line);
        ++lineno;
    }
    if (file.Failed()) return false;

    // Model k exists when its ENDMDL was met, or when it is the open model
    // at the end of the file: model 0 of a file without ENDMDL, or atom
    // lines after the last ENDMDL.
    const bool exists = model >= 0 && (complete || (model == nend && (nend == 0 || atomsAfterEnd)));
    if (!exists) {
        int nmodels = nend + (atomsAfterEnd ? 1 : 0);
        if (nmodels == 0) nmodels = 1;
        CsysUtility::logpfs("** only %d models found in the PDB file\n", nmodels);
        return false;
    }
    // an atom line that cannot be read would be an atom lost
    if (ndropped > 0) {
        const std::string reason = !badWhy.empty()
                                       ? badWhy
                                       : std::string(
                                             "a field that is not wholly a number, a residue number that is neither a "
                                             "number nor hybrid-36, an insertion code that is not a letter, or a byte "
                                             "outside ASCII");
        CsysUtility::logpfs("** %d atom lines of pdb file %s cannot be read (the first, line %ld: \"%s\"): %s\n",
                            ndropped, path.c_str(), firstBad, badLine.c_str(), reason.c_str());
        return false;
    }
    if (summary) logAtomListSummary(&m_psf, path.c_str());
    return true;
}

// ============================================================ CmdPDBfile

CmdPDBfile::CmdPDBfile() {}

CmdPDBfile::~CmdPDBfile() {}

int CmdPDBfile::GetModelCount(const CmdString& path)
{
    CmdTxtFile file;
    if (!file.Open(path.c_str(), isRecordLine)) {
        CsysUtility::logpfs("** failed to open pdb file %s for reading\n", path.c_str());
        return 0;
    }
    int n = 0;
    CmdString line;
    file.GetFirstLine(&line);
    while (!file.eof()) {
        if (line.isHeadNoCase("ENDMDL")) ++n;
        file.GetNextLine(&line);
    }
    file.Close();
    return n > 0 ? n : 1;
}

bool CmdPDBfile::ParseCryst(const CmdString& line) { return line.isHeadNoCase("CRYST1"); }
