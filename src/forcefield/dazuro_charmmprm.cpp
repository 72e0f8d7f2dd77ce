// Reader of CHARMM parameter files (BONDS, ANGLES, DIHEDRALS, IMPROPER, CMAP,
// NONBONDED, NBFIX sections).  Atom types are not defined here: they come
// from the MASS records of a topology file read before.
#include <memory>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "forcefield/dazuro.h"

namespace {

enum prmsection_ { PRM_NONE, PRM_BONDS, PRM_ANGLES, PRM_DIHES, PRM_IMPRS, PRM_CMAP, PRM_NONB, PRM_NBFIX, PRM_HBOND };

// Section words are whole words, any letter case.  IMPROPERS is the
// spelling of the CGenFF files.
bool sectionWord(const CmdString& w, prmsection_* s)
{
    if (w.isSameNoCase("BONDS")) *s = PRM_BONDS;
    else if (w.isSameNoCase("ANGLES")) *s = PRM_ANGLES;
    else if (w.isSameNoCase("DIHEDRALS")) *s = PRM_DIHES;
    else if (w.isSameNoCase("IMPROPER") || w.isSameNoCase("IMPROPERS")) *s = PRM_IMPRS;
    else if (w.isSameNoCase("CMAP")) *s = PRM_CMAP;
    else if (w.isSameNoCase("NONBONDED")) *s = PRM_NONB;
    else if (w.isSameNoCase("NBFIX")) *s = PRM_NBFIX;
    else if (w.isSameNoCase("HBOND")) *s = PRM_HBOND;
    else return false;
    return true;
}

// Grid size of the CMAP maps of CHARMM parameter files.
const int CHARMM_CMAP_GRID = 24;

}  // namespace

bool CdaZuro::ReadRaraCharmmPara(const char* fname, bool append)
{
    // open first: a mistyped name must not empty the force field
    CmdTxtFile f;
    if (!fname || !f.Open(fname)) {
        CsysUtility::logpfs("* failed to open file \"%s\" for reading\n", fname ? fname : "");
        return false;
    }
    m_name = "CHARMM Force Field";
    if (!append) {
        m_bonds.clear();
        m_angls.clear();
        m_dihes.clear();
        m_imprs.clear();
        m_cmaps.clear();
        m_vdws.clear();
        m_vdwpairs.clear();
    }

    CdaZuro_Bond bond;
    CdaZuro_Angl angl;
    CdaZuro_Dihe dihe;
    CdaZuro_Impr impr;
    std::unique_ptr<CdaZuro_Cmap> cmap(new CdaZuro_Cmap);  // 160 kB: not on the stack
    CdaZuro_Vdw vdw;
    CdaZuro_VdwPair vdwp;
    prmsection_ section = PRM_NONE;
    long nbad = 0;
    long lineno = 0;
    CmdString line, next, comment, rest, word, entry;
    std::vector<CmdString> words;

    f.GetFirstLine(&line);
    while (!f.eof()) {
        lineno++;
        const long firstline = lineno;
        comment = line.truncateBefore('!', '#');
        comment.trimright();
        // a hyphen as the very last character continues the line
        while (line.isEndWith('-') && !f.eof()) {
            f.GetNextLine(&next);
            if (f.eof()) break;
            lineno++;
            next.truncateBefore('!', '#');
            next.trimright();
            line += next;
        }
        rest = line;
        word = rest.removefirstword();
        prmsection_ s;
        if (sectionWord(word, &s)) {
            section = s;
        } else if (word.isNotEmpty() && CmdString(rest).trim().isNotEmpty()) {
            entry = word + " " + rest;
            bool ok = true;
            size_t minwords = 0;
            switch (section) {
            case PRM_BONDS:
                minwords = 4;
                if ((ok = bond.set(entry, comment))) m_bonds.push_back(bond);
                break;
            case PRM_ANGLES:
                minwords = 5;
                if ((ok = angl.set(entry, comment))) m_angls.push_back(angl);
                break;
            case PRM_DIHES:
                minwords = 7;
                if ((ok = dihe.set(entry, comment))) m_dihes.push_back(dihe);
                break;
            case PRM_IMPRS:
                minwords = 7;
                if ((ok = impr.set(entry, comment))) m_imprs.push_back(impr);
                break;
            case PRM_NONB:
                minwords = 4;
                if ((ok = vdw.set(entry, comment))) m_vdws.push_back(vdw);
                break;
            case PRM_NBFIX:
                minwords = 4;
                if ((ok = vdwp.set(entry, comment))) m_vdwpairs.push_back(vdwp);
                break;
            case PRM_CMAP: {
                rest.splitIntoArgs(&words);
                int n = 0;
                if (words.size() != 8 || !dazuroWordToInt(words[7], &n) || n != CHARMM_CMAP_GRID) break;
                // gather the grid values from the following lines; comment
                // lines between the rows do not count
                long nvalues = 0;
                const long nneed = (long)n * n;
                while (nvalues < nneed) {
                    f.GetNextLine(&next);
                    if (f.eof()) break;
                    lineno++;
                    next.truncateBefore('!', '#');
                    next.trim();
                    if (next.isEmpty()) continue;
                    next.splitIntoArgs(&words);
                    nvalues += (long)words.size();
                    entry += " ";
                    entry += next;
                }
                if (cmap->set(entry, comment)) {
                    m_cmaps.push_back(*cmap);
                } else {
                    // a grid cut short or holding a bad value: the file is broken
                    CsysUtility::logpfs("Error on load cmap %s\n", entry.c_str());
                    nbad++;
                }
                break;
            }
            default:  // before the first section, HBOND
                break;
            }
            if (!ok) {
                // too few words is a line of another kind; enough words with
                // a bad number is a broken entry
                entry.splitIntoArgs(&words);
                if (words.size() >= minwords) {
                    CsysUtility::logpfs("** bad number in line %ld of parameter file \"%s\": %s\n", firstline,
                                        fname, entry.c_str());
                    nbad++;
                }
            }
        }
        f.GetNextLine(&line);
    }
    // an over-long line ends the read early: the file was not read whole
    const bool readwhole = !f.Failed();
    f.Close();

    const bool resolved = CheckAndBuild_para();
    if (!readwhole) return false;
    if (nbad > 0) CsysUtility::logpfs("** %ld parameter entries of file \"%s\" refused\n", nbad, fname);
    return resolved && nbad == 0;
}
