// Reader of CHARMM parameter files (BONDS, ANGLES, DIHEDRALS, IMPROPER, CMAP,
// NONBONDED, NBFIX sections) and of the parameter parts of stream files.  Atom types are not defined here: they come
// from the MASS records of a topology file read before.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "forcefield/dazuro.h"
#include "forcefield/dazuro_charmmread.h"

namespace {

enum prmsection_ {
    PRM_NONE,     // before the first section head
    PRM_ATOMS, PRM_BONDS, PRM_ANGLES, PRM_DIHES, PRM_IMPRS, PRM_CMAP, PRM_NONB, PRM_NBFIX, PRM_HBOND,
    PRM_UNKNOWN,  // under a head this reader does not know: lines counted and skipped
    PRM_END,      // after END: only a section head or "read para" resumes
    PRM_RTF       // a topology part of a stream file ("read rtf" to END): skipped
};

// Section heads are matched on their first four characters, any letter
// case, as the parameter files in use rely on: BONDS or BOND, ANGLES or
// THETAS, DIHEDRALS or PHI, IMPROPER(S) or IMPHI, NONBONDED or NBONDS.
// PHI and END are whole words (padded to four characters by a blank).
bool sectionWord(const CmdString& w, prmsection_* s)
{
    struct Head { const char* key; prmsection_ section; };
    static const Head heads[] = {
        {"ATOM", PRM_ATOMS}, {"BOND", PRM_BONDS}, {"ANGL", PRM_ANGLES}, {"THET", PRM_ANGLES},
        {"DIHE", PRM_DIHES}, {"IMPR", PRM_IMPRS}, {"IMPH", PRM_IMPRS},  {"CMAP", PRM_CMAP},
        {"NONB", PRM_NONB},  {"NBON", PRM_NONB},  {"NBFI", PRM_NBFIX},  {"HBON", PRM_HBOND}};
    if (w.isSameNoCase("PHI")) {
        *s = PRM_DIHES;
        return true;
    }
    if (w.isSameNoCase("END")) {
        *s = PRM_END;
        return true;
    }
    if (w.len() < 4) return false;
    for (const Head& h : heads) {
        if (w.isHeadNoCase(h.key)) {
            *s = h.section;
            return true;
        }
    }
    return false;
}

// A line that can only be a section head: one word of four or more
// letters (entry lines start with an atom type and carry numbers).
bool looksLikeHead(const CmdString& word, const CmdString& rest)
{
    if (word.len() < 4 || CmdString(rest).trim().isNotEmpty()) return false;
    for (int k = 0; k < word.len(); k++) {
        const char c = word.getChar(k);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// "read rtf ..." and "read para ..." of a stream file: which part follows.
bool streamPart(const CmdString& word, const CmdString& rest, prmsection_* s)
{
    if (!word.isSameNoCase("read")) return false;
    CmdString r(rest);
    const CmdString what = r.removefirstword();
    if (what.isHeadNoCase("rtf")) *s = PRM_RTF;
    else if (what.isHeadNoCase("para")) *s = PRM_NONE;
    else return false;
    return true;
}

// Grid size of the CMAP maps of CHARMM parameter files.
const int CHARMM_CMAP_GRID = 24;

// The options of a NONBONDED head line ("NONBONDED nbxmod 5 atom cdiel
// fshift vatom vdistance vfswitch cutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0
// e14fac 1.0 wmin 1.5").  Every word that changes the energy is either the
// model this program computes, or taken over (e14fac), or refused; the
// cutoffs and the truncation methods are the script's (nonbond), and the
// list and report settings change nothing.  A word is known by its head of
// four characters (fewer for shorter names), any letter case, as these
// files abbreviate them.
enum nbopt_ {
    NBOPT_NBXMOD,   // the exclusions: only 5 (1-2 and 1-3 excluded, 1-4 apart) is this program's
    NBOPT_MODEL,    // what this program computes anyway (atom, vatom, cdiel, arith)
    NBOPT_SCRIPT,   // truncation method: the script's nonbond command decides
    NBOPT_VALUE,    // a cutoff or a list or report setting with a number: the script's, or nothing
    NBOPT_EPS,      // the dielectric constant: only 1
    NBOPT_E14FAC,   // the 1-4 electrostatic scale: taken over
    NBOPT_REFUSED   // a model this program does not compute
};

struct NbOption {
    const char* head;  // the shortest form the word may take
    nbopt_ kind;
    const char* what;  // for a refused word: what it asks for
};

const NbOption kNbOptions[] = {
    {"nbxm", NBOPT_NBXMOD, nullptr},
    {"atom", NBOPT_MODEL, nullptr},
    {"vato", NBOPT_MODEL, nullptr},
    {"cdie", NBOPT_MODEL, nullptr},
    {"arit", NBOPT_MODEL, nullptr},
    {"swit", NBOPT_SCRIPT, nullptr},
    {"shif", NBOPT_SCRIPT, nullptr},
    {"fswi", NBOPT_SCRIPT, nullptr},
    {"fshi", NBOPT_SCRIPT, nullptr},
    {"vswi", NBOPT_SCRIPT, nullptr},
    {"vshi", NBOPT_SCRIPT, nullptr},
    {"vfsw", NBOPT_SCRIPT, nullptr},
    {"vdis", NBOPT_SCRIPT, nullptr},
    {"cutn", NBOPT_VALUE, nullptr},
    {"ctof", NBOPT_VALUE, nullptr},
    {"cton", NBOPT_VALUE, nullptr},
    {"ctex", NBOPT_VALUE, nullptr},
    {"cuti", NBOPT_VALUE, nullptr},
    {"inbf", NBOPT_VALUE, nullptr},
    {"imgf", NBOPT_VALUE, nullptr},
    {"wmin", NBOPT_VALUE, nullptr},
    {"eps", NBOPT_EPS, nullptr},
    {"e14f", NBOPT_E14FAC, nullptr},
    {"geom", NBOPT_REFUSED,
     "geometric combination of the Lennard-Jones parameters; this program combines them by Lorentz-Berthelot "
     "(arithmetic mean of the radii)"},
    {"grou", NBOPT_REFUSED, "group-based electrostatic cutoffs; this program cuts atom by atom"},
    {"vgro", NBOPT_REFUSED, "group-based van der Waals cutoffs; this program cuts atom by atom"},
    {"rdie", NBOPT_REFUSED, "a distance-dependent dielectric; this program computes a constant one"},
};

std::string fmtReal(double v)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%.10g", v);
    return buf;
}

const NbOption* nbOption(const CmdString& word)
{
    for (const NbOption& o : kNbOptions)
        if (word.isHeadNoCase(o.head)) return &o;
    return nullptr;
}

// Reads the options of a NONBONDED head (the words after the head word,
// continuation hyphens taken out); the 1-4 electrostatic scale, when the
// line gives one, goes to *e14fac with *hase14fac set.  Every refused word
// is told on a "**" line naming the file's line; false when one was.
bool readNonbondedHead(const CmdString& options, const char* fname, long lineno, double* e14fac, bool* hase14fac)
{
    std::vector<CmdString> words;
    CmdString(options).splitIntoArgs(&words);
    bool ok = true;
    bool given14 = false;  // this line gave e14fac already
    auto refuse = [&](const CmdString& word, const char* why) {
        CsysUtility::logpfs("** the NONBONDED line (line %ld) of parameter file \"%s\" gives %s: %s\n", lineno, fname,
                            word.c_str(), why);
        ok = false;
    };
    for (size_t k = 0; k < words.size(); k++) {
        const CmdString& w = words[k];
        if (w == "-") continue;  // a hyphen with a blank after it, which continues nothing
        const NbOption* o = nbOption(w);
        if (!o) {
            refuse(w, "a word this program does not read on that line, and one that may change the energy; remove "
                      "it if it does not");
            continue;
        }
        if (o->kind == NBOPT_REFUSED) {
            refuse(w, o->what);
            continue;
        }
        if (o->kind == NBOPT_MODEL || o->kind == NBOPT_SCRIPT) continue;
        // the other words take a number
        double v = 0.0;
        if (k + 1 >= words.size() || !dazuroWordToReal(words[k + 1], &v)) {
            refuse(w, "no number after it");
            continue;
        }
        const CmdString value = w + " " + words[++k];
        if (o->kind == NBOPT_NBXMOD && v != 5.0)
            refuse(value, "other exclusions than this program's: it excludes the 1-2 and 1-3 pairs and computes "
                          "the 1-4 pairs with their own parameters (nbxmod 5)");
        else if (o->kind == NBOPT_EPS && v != 1.0)
            refuse(value, "a dielectric constant other than 1 for these parameters; set the dielectric constant with "
                          "nonbond eps= and give eps 1.0 here");
        else if (o->kind == NBOPT_E14FAC && v < 0.0)
            refuse(value, "a negative scale of the 1-4 electrostatics");
        else if (o->kind == NBOPT_E14FAC && given14 && v != *e14fac)
            refuse(value, ("a second 1-4 electrostatic scale, where the line gave e14fac " + fmtReal(*e14fac) +
                           " before; give one")
                              .c_str());
        else if (o->kind == NBOPT_E14FAC) {
            *e14fac = v;
            *hase14fac = true;
            given14 = true;
        }
    }
    return ok;
}

}  // namespace

bool CdaZuro::ReadRaraCharmmPara(const char* fname, bool append)
{
    // open first: a mistyped name must not empty the force field
    CmdTxtFile f;
    if (!fname || !f.Open(fname, charmmread::kReadRule)) {
        CsysUtility::logpfs("* failed to open file \"%s\" for reading\n", fname ? fname : "");
        return false;
    }
    m_name = "CHARMM Force Field";
    if (!append) {
        m_unknowntold.clear();
        m_bonds.clear();
        m_angls.clear();
        m_dihes.clear();
        m_imprs.clear();
        m_cmaps.clear();
        m_vdws.clear();
        m_vdwpairs.clear();
    }
    const tparacounts_ before = ParaCounts();

    CdaZuro_Bond bond;
    CdaZuro_Angl angl;
    CdaZuro_Dihe dihe;
    CdaZuro_Impr impr;
    std::unique_ptr<CdaZuro_Cmap> cmap(new CdaZuro_Cmap);  // 160 kB: not on the stack
    CdaZuro_Vdw vdw;
    CdaZuro_VdwPair vdwp;
    prmsection_ section = PRM_NONE;
    long nbad = 0;
    long nskipped = 0;  // entry lines under unknown section heads
    long lineno = 0;
    CmdString line, next, comment, rest, word, entry, spaced;
    std::vector<CmdString> words;
    bool headsok = true;  // no NONBONDED head asked for what this program does not compute
    m_hase14fac = false;
    m_e14fac = 1.0;

    f.GetFirstLine(&line);
    while (!f.eof()) {
        lineno++;
        const long firstline = lineno;
        comment = line.truncateBefore('!', '#');
        comment.trimright();
        // a hyphen as the last character before blanks or a comment
        // continues the line; the options of a head line are read with a
        // blank in its place
        line.trimright();
        spaced = line;
        while (line.isEndWith('-') && !f.eof()) {
            f.GetNextLine(&next);
            if (f.eof()) break;
            lineno++;
            next.truncateBefore('!', '#');
            next.trimright();
            line += next;
            spaced = spaced.left((unsigned long)spaced.len() - 1) + " " + next;
        }
        rest = line;
        word = rest.removefirstword();
        prmsection_ s;
        if (section == PRM_RTF) {
            // the topology part of a stream file ends at its END
            if (word.isSameNoCase("END")) section = PRM_END;
        } else if (streamPart(word, rest, &s)) {
            section = s;
        } else if (sectionWord(word, &s)) {
            section = s;
            if (s == PRM_NONB) {
                spaced.removefirstword();
                if (!readNonbondedHead(spaced, fname, firstline, &m_e14fac, &m_hase14fac)) headsok = false;
            }
        } else if (section == PRM_END) {
            // commands of a stream file between its parts; "return" ends
            // the stream (what follows serves other settings of its variables)
            if (word.isSameNoCase("return")) break;
        } else if (section != PRM_NONE && looksLikeHead(word, rest)) {
            CsysUtility::logpfs("** unknown section %s in line %ld of parameter file \"%s\": its lines are skipped\n",
                                word.c_str(), firstline, fname);
            section = PRM_UNKNOWN;
        } else if (section == PRM_UNKNOWN) {
            if (word.isNotEmpty() && word.getChar(0) != '*') nskipped++;
        } else if (word.isNotEmpty() && CmdString(rest).trim().isNotEmpty()) {
            entry = word + " " + rest;
            bool ok = true;
            size_t minwords = 0;
            switch (section) {
            case PRM_BONDS:
                minwords = 4;
                if ((ok = bond.set(entry, comment))) {
                    bond.m_srcfile = fname;
                    bond.m_srcline = firstline;
                    m_bonds.push_back(bond);
                }
                break;
            case PRM_ANGLES:
                minwords = 5;
                if ((ok = angl.set(entry, comment))) {
                    angl.m_srcfile = fname;
                    angl.m_srcline = firstline;
                    m_angls.push_back(angl);
                }
                break;
            case PRM_DIHES:
                minwords = 7;
                if ((ok = dihe.set(entry, comment))) {
                    dihe.m_srcfile = fname;
                    dihe.m_srcline = firstline;
                    m_dihes.push_back(dihe);
                }
                break;
            case PRM_IMPRS:
                minwords = 7;
                if ((ok = impr.set(entry, comment))) {
                    impr.m_srcfile = fname;
                    impr.m_srcline = firstline;
                    m_imprs.push_back(impr);
                }
                break;
            case PRM_NONB:
                minwords = 4;
                if ((ok = vdw.set(entry, comment))) {
                    vdw.m_srcfile = fname;
                    vdw.m_srcline = firstline;
                    m_vdws.push_back(vdw);
                }
                break;
            case PRM_NBFIX:
                minwords = 4;
                if ((ok = vdwp.set(entry, comment))) {
                    vdwp.m_srcfile = fname;
                    vdwp.m_srcline = firstline;
                    m_vdwpairs.push_back(vdwp);
                }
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
                    cmap->m_srcfile = fname;
                    cmap->m_srcline = firstline;
                    m_cmaps.push_back(*cmap);
                } else {
                    // a grid cut short or holding a bad value: the file is broken
                    CsysUtility::logpfs("Error on load cmap %s\n", entry.c_str());
                    nbad++;
                }
                break;
            }
            default:  // before the first section, ATOMS (MASS lines), HBOND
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
    MergeRepeatedEntries(before, fname);

    const bool resolved = CheckAndBuild_para();
    if (!readwhole) return false;
    if (nskipped > 0)
        CsysUtility::logpfs("* %ld lines under unknown section heads of parameter file \"%s\" skipped\n", nskipped,
                            fname);
    if (nbad > 0) CsysUtility::logpfs("** %ld parameter entries of file \"%s\" refused\n", nbad, fname);
    return resolved && nbad == 0 && headsok;
}
