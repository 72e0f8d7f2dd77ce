// CmdPSF::LoadCharmmCrd: a CHARMM coordinate (CRD) file read into a new atom
// list (names, residue numbers, segment names, positions in Angstrom and the
// weighting column); no types, charges, masses or terms.
//
// A file is one or more blocks: title lines beginning with "*", a count
// line ("n" or "n EXT"), then n atom lines in the standard or the extended
// layout.  Blank lines between blocks and at the end are passed over.  In the standard layout the segment name, the residue identifier
// and the weighting column come and go with the line length; a line without
// them keeps those of the block's previous line.
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_readutil.h"
#include "molsys/mdpsf_residue.h"

namespace {

// atom, segment and residue counts of a freshly read atom list, to the log
void logAtomListSummary(const CmdPSF* psf, const char* what, const char* path)
{
    CsysUtility::logp(" total %u atoms in %s %s\n", (unsigned)psf->GetAtomCount(), what, path);
    std::vector<CmdPSF_Segment> segs;
    psf->GetSegments(&segs);
    CsysUtility::logp(" total %u segments in %s %s\n", (unsigned)segs.size(), what, path);
    for (const CmdPSF_Segment& s : segs)
        CsysUtility::logp("   segment %8s has %d residues\n", s.m_segname.c_str(), (int)s.m_residues.size());
}

// Every numeric column the line holds begins with a number.
bool numbersAreNumbers(const CmdString& line, bool ext)
{
    using molsysread::numberOrBlank;
    const std::string s(line.c_str());
    if (ext)
        return numberOrBlank(s, 40, 20, false) && numberOrBlank(s, 60, 20, false) &&
               numberOrBlank(s, 80, 20, false) && numberOrBlank(s, 112, 8, true) &&
               numberOrBlank(s, 120, 20, false);
    return numberOrBlank(s, 5, 5, true) && numberOrBlank(s, 20, 10, false) && numberOrBlank(s, 30, 10, false) &&
           numberOrBlank(s, 40, 10, false) && (s.size() < 60 || numberOrBlank(s, 56, 4, true)) &&
           (s.size() < 70 || numberOrBlank(s, 60, 10, false));
}

}  // namespace

bool CmdPSF::LoadCharmmCrd(const char* path, bool summary)
{
    if (!path) return false;
    m_atoms.clear();
    TopologyChanged();
    CmdTxtFile file;
    if (!file.Open(path)) {
        CsysUtility::logpfs("* failed to open file \"%s\" for reading \n", path);
        return false;
    }

    bool ok = true;
    bool anyBlock = false;
    long lineno = 1;  // of the line in hand
    CmdString line;
    std::vector<CmdString> words;
    file.GetFirstLine(&line);
    while (!file.eof()) {
        // titles, and blank lines between blocks or at the end of the file
        line.splitIntoArgs(&words);
        if (line.isHead("*") || words.empty()) {
            file.GetNextLine(&line);
            ++lineno;
            continue;
        }
        // a count line holds a count: text of another kind (a PDB file read
        // as CRD) is not an empty block
        int n = 0;
        if (!molsysread::wholeNumber(words[0].c_str(), &n) || n < 0) {
            CsysUtility::logpfs("Not charmm crd file:\"%s\" \n", path);
            ok = false;
            break;
        }
        anyBlock = true;
        const bool ext = words.size() >= 2 && words[1].isSameNoCase("EXT");
        // one working record per block: a short standard line keeps the
        // segment name and weighting of the line before it
        CmdPSF_Atom atom;
        const long countline = lineno;
        for (int k = 0; k < n; ++k) {
            file.GetNextLine(&line);
            ++lineno;
            if (file.eof()) {
                CsysUtility::logpfs("** charmm crd file \"%s\" ends at line %ld: expected %d atoms (count in line "
                                    "%ld), found %d\n",
                                    path, lineno - 1, n, countline, k);
                ok = false;
                break;
            }
            const bool parsed = numbersAreNumbers(line, ext) &&
                                (ext ? atom.SetByCharmmCRDFmtl(line) : atom.SetByCharmmCRDFmts(line));
            if (!parsed) {
                CsysUtility::logpfs("Error, charmm crd file, on parsing \"%s\" (line %ld of \"%s\")\n", line.c_str(),
                                    lineno, path);
                ok = false;
                break;
            }
            atom.m_index = GetAtomCount();
            m_atoms.push_back(atom);
        }
        file.GetNextLine(&line);
        ++lineno;
    }
    if (file.Failed()) ok = false;
    // a file without any count line (empty, or titles only) holds no system
    if (ok && !anyBlock) {
        CsysUtility::logpfs("Not charmm crd file:\"%s\" \n", path);
        ok = false;
    }
    if (summary) logAtomListSummary(this, "charmmcrd file", path);
    return ok;
}
