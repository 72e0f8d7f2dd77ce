// CmdPSF_Reader::LoadCharmmCrd: a CHARMM coordinate (CRD) file read into a new atom
// list (names, residue numbers, segment names, positions in Angstrom and the
// weighting column); no types, charges, masses or terms.
//
// A file is one or more blocks: title lines beginning with "*", a count
// line ("n" or "n EXT"), then n atom lines in the standard or the extended
// layout.  Blank lines between blocks and at the end are passed over; an
// atom line where a count line is due (one more than the block counted, or
// a block without its count) fails the read; after a line that cannot be
// read, a count line heads the next block and any other line ends it.  In
// the standard layout the segment name, the residue identifier and the
// weighting column come and go with the line length; a line without them
// keeps those of the block's previous line.  The atom and residue sequence
// numbers are checked as whole numbers, not kept.  Titles may hold any
// bytes; the rest of the file holds ASCII only.
#include <cmath>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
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

// The count line of a block as the block before it left the reading: a
// count line holds the count and at most one word more (EXT); any longer
// line where a count is due is an atom line, one more than the block before
// counted (or, before the first block, one of a block without its count).
struct tcrdcount_ {
    int count = -1;  // the count of the block before; -1 before the first
    long line = 0;   // its count line
};

// The count of the line in hand (its words) at line lineno; false for a
// line that is no count line, with the message when `say` is set.
bool crdCount(const char* path, const std::vector<CmdString>& words, long lineno, const tcrdcount_& before, int* n,
              bool say = true)
{
    if (!molsysread::wholeNumber(words[0].c_str(), n)) {
        // text of another kind (a PDB file read as CRD) is not an empty block
        if (say) CsysUtility::logpfs("** Not charmm crd file:\"%s\" \n", path);
        return false;
    }
    if (!say) return words.size() <= 2 && *n >= 0;
    if (words.size() > 2) {
        if (before.count >= 0)
            CsysUtility::logpfs("** charmm crd file \"%s\" holds more atoms than its count at line %ld: the count is "
                                "%d (line %ld)\n",
                                path, lineno, before.count, before.line);
        else
            CsysUtility::logpfs("** charmm crd file \"%s\" has no count of atoms at line %ld: a count line (the "
                                "count, and EXT for the extended layout) comes before the atom lines\n",
                                path, lineno);
        return false;
    }
    if (*n < 0) {
        CsysUtility::logpfs("** charmm crd file \"%s\": the atom count in line %ld is %d, not a number of atoms\n",
                            path, lineno, *n);
        return false;
    }
    return true;
}

// How the readers take the lines of a CRD file: titles ("*" lines) are
// not read and may hold any bytes; everything else is read, and holds
// ASCII only.
size_t crdReadPart(const char* line) { return CmdTxtFile::PartBefore(line, "", "*"); }
const CmdTxtFile::treadrule_ kCrdRule = {crdReadPart, false, "titles (lines beginning with *)"};

}  // namespace

bool CmdPSF_Reader::LoadCharmmCrd(const char* path, bool summary)
{
    if (!path) return false;
    m_psf.m_atoms.clear();
    m_psf.TopologyChanged();
    CmdTxtFile file;
    if (!file.Open(path, kCrdRule)) {
        CsysUtility::logpfs("* failed to open file \"%s\" for reading \n", path);
        return false;
    }

    bool ok = true;
    tcrdcount_ block;  // the block before the line in hand
    long lineno = 1;   // of the line in hand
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
        // after a line that failed, only a count line heads another block
        int n = 0;
        if (!crdCount(path, words, lineno, block, &n, ok)) {
            ok = false;
            break;
        }
        block.count = n;
        block.line = lineno;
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
            std::string why;
            const bool parsed = ext ? atom.SetByCharmmCRDFmtl(line, &why) : atom.SetByCharmmCRDFmts(line, &why);
            if (!parsed) {
                CsysUtility::logpfs("** Error, charmm crd file, on parsing \"%s\" (line %ld of \"%s\"): %s\n",
                                    line.c_str(), lineno, path, why.c_str());
                ok = false;
                break;
            }
            atom.m_index = m_psf.GetAtomCount();
            m_psf.m_atoms.push_back(atom);
        }
        file.GetNextLine(&line);
        ++lineno;
    }
    if (file.Failed()) ok = false;
    // a file without any count line (empty, or titles only) holds no system
    if (ok && block.count < 0) {
        CsysUtility::logpfs("** Not charmm crd file:\"%s\" \n", path);
        ok = false;
    }
    if (summary) logAtomListSummary(&m_psf, "charmmcrd file", path);
    return ok;
}

// ------------------------------------------------------- CHARMM CRD file

// Positions and weighting of a whole CRD block: by order when the names
// agree, else as AssignByNameWhereOrderDiffers decides (false: refused,
// nothing changed); the structure's own weights stay.
bool CmdPSF_Reader::commitCrdBlock(const CmdPSF& block)
{
    std::vector<double> weights;
    for (const CmdPSF_Atom& a : m_psf.m_atoms) weights.push_back(a.m_weight);
    const CmdPSF::tnamecheck_ c = m_psf.AssignByNameWhereOrderDiffers(&block, false);
    if (c == CmdPSF::NAMES_REFUSED) return false;
    if (c == CmdPSF::NAMES_MATCHED) {
        for (size_t k = 0; k < m_psf.m_atoms.size(); ++k) m_psf.m_atoms[k].m_weight = weights[k];
        return true;
    }
    for (size_t k = 0; k < m_psf.m_atoms.size(); ++k) {
        const CmdPSF_Atom& b = block.m_atoms[k];
        const double p[3] = {b.m_crd.x, b.m_crd.y, b.m_crd.z};
        // the writers' placeholder 9999.999: no coordinates
        if (b.IsCrdInitiated())
            m_psf.m_atoms[k].SetCrd(p);
        else
            m_psf.m_atoms[k].ResetCoordinates();
        m_psf.m_atoms[k].m_bfactor = b.m_bfactor;
    }
    return true;
}

// Atoms are matched by order when their residue and atom names agree with
// the structure's; otherwise by residue id and atom name when that places
// every atom, else the load fails.  Each block is parsed into
// scratch space and committed only when complete and followed by a count
// line or the end of the file, so a damaged or cut file changes nothing of
// that block.  A later block of the same file overwrites an earlier one.
bool CmdPSF_Reader::LoadCoordinatesCharmmFmt(const char* path)
{
    if (!path) return false;
    if (m_psf.m_atoms.empty()) {
        CsysUtility::logpfs("No structure loaded yet, please load PSF first!!\n");
        return false;
    }
    CmdTxtFile f;
    if (!f.Open(path, kCrdRule)) {
        CsysUtility::logpfs("* failed to open file \"%s\" for reading \n", path);
        return false;
    }
    const int natom = m_psf.GetAtomCount();
    CmdPSF block;  // the block's atoms: names, positions, weighting in m_bfactor
    std::vector<CmdString> words;
    CmdString line;
    int nblocks = 0;
    tcrdcount_ before;  // the block before the line in hand, read but not yet committed
    long lineno = 1;    // of the line in hand
    // the block read last goes into the system
    auto commit = [&]() {
        if (before.count < 0) return true;
        if (!commitCrdBlock(block)) return false;
        std::vector<int> unset;
        if (block.GetUnassignedCoordsCount(&unset) > 0) {
            const CmdPSF_Atom& a = block.m_atoms[(size_t)unset[0]];
            CsysUtility::logpfs("* %d atoms of %s have no coordinates (written as 9999.999; first: atom %d, %s %s): "
                                "they are left without coordinates (build unknowncrd places them)\n",
                                (int)unset.size(), path, unset[0] + 1, a.m_resname.c_str(), a.m_name.c_str());
        }
        ++nblocks;
        return true;
    };
    f.GetFirstLine(&line);
    while (!f.eof()) {
        // title lines and blank lines between blocks
        line.splitIntoArgs(&words);
        if (line.isHead("*") || words.empty()) {
            f.GetNextLine(&line);
            ++lineno;
            continue;
        }
        int n = 0;
        if (!crdCount(path, words, lineno, before, &n) || !commit()) return false;
        if (n != natom) {
            CsysUtility::logpfs(
                "** Error charmm crd file, there are %d atoms in crd file, which does not match to the number "
                "%u in PSF (line %ld of \"%s\")\n",
                n, (unsigned)natom, lineno, path);
            return false;
        }
        before.count = n;
        before.line = lineno;
        const long countline = lineno;
        const bool ext = words.size() >= 2 && words[1].isSameNoCase("EXT");
        block.m_atoms.clear();
        // a standard line shorter than 70 characters has no weighting
        // column: it keeps the weighting of the line before it (the atom
        // record's default for the block's first line)
        double weighting = CmdPSF_Atom().m_bfactor;
        for (int k = 0; k < n; ++k) {
            if (!f.GetNextLine(&line) || f.eof()) {
                CsysUtility::logpfs("Error charmm crd file & %d atom\n", k);
                CsysUtility::logpfs(
                    "** charmm crd file \"%s\" ends at line %ld: expected %d atoms (count in line "
                    "%ld), found %d\n",
                    path, lineno, n, countline, k);
                return false;
            }
            ++lineno;
            // a field that holds no number leaves its NaN behind and fails the line
            const bool hasWeighting = ext || line.len() >= 70;
            CmdPSF_Atom scratch;
            scratch.m_crd = CmdXYZCoord(NAN, NAN, NAN);
            scratch.m_bfactor = hasWeighting ? NAN : weighting;
            std::string why;
            bool ok = ext ? scratch.SetByCharmmCRDFmtl(line, &why) : scratch.SetByCharmmCRDFmts(line, &why);
            if (ok && !(std::isfinite(scratch.m_crd.x) && std::isfinite(scratch.m_crd.y) &&
                        std::isfinite(scratch.m_crd.z) && std::isfinite(scratch.m_bfactor))) {
                ok = false;
                why = "the line is too short for its coordinates or weighting";
            }
            if (!ok) {
                CsysUtility::logpfs("** Error, charmm crd file, on parsing \"%s\" (line %ld of \"%s\"): %s\n",
                                    line.c_str(), lineno, path, why.c_str());
                return false;
            }
            weighting = scratch.m_bfactor;
            block.m_atoms.push_back(scratch);
        }
        f.GetNextLine(&line);
        ++lineno;
    }
    if (f.Failed() || !commit()) return false;
    if (nblocks == 0) {
        CsysUtility::logpfs("** Not charmm crd file:\"%s\" \n", path);
        return false;
    }
    return true;
}
