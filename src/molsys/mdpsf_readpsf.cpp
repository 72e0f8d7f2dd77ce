// CmdPSF_Reader::LoadCharmmPSF: the CHARMM protein structure file reader.
//
// Two column layouts exist: standard (8-column atom numbers, 4-column names)
// and extended (10-column numbers, 8-column names).  The first atom line
// decides which: its first word ends at column 10 (extended) or 8
// (standard).  The type column holds either the numeric code of the atom's
// type (the number of its MASS record) or, in X-PLOR files, the type name;
// either is resolved through the force field.
//
// The atom columns of the numeric layouts are read by the atom record's own
// table parser.  X-PLOR files are written by several programs whose columns
// after the type name differ (CHARMM pads the name to 6 columns in the
// extended layout, other writers do not), so the fields after the type name
// are taken as words and set into the numeric layout before parsing.
//
// Each atom line starts from a fresh atom record, and every numeric column
// must hold a number: nothing carries over from the line before.  A blank or
// missing move-flag column reads as 0 (free), as CHARMM's formatted read
// takes it; some writers leave it out.  Term atom numbers must name atoms
// read before them (1 .. atom count).
//
// A section holds exactly the entries its count announces: a count that is
// not a whole number from 0 up, a section that ends early, and entries past
// the count (on the last line or on a line after it) fail the reading; the
// line after a section is blank, the next head or the end of the file.  A
// term listed twice is reported and kept.
//
// Only the atom, bond, angle, dihedral, improper and cross-term sections are
// read; titles, donors, acceptors, exclusions, groups, molecules and lone
// pairs are skipped.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdpsf_readutil.h"

CmdPSF_Reader::CmdPSF_Reader(CmdPSF& psf) : m_psf(psf) {}

CmdPSF_Reader::~CmdPSF_Reader() {}

namespace {

enum tpsflayout_ { PSF_UNDECIDED, PSF_STANDARD, PSF_EXTENDED };

// Columns of the numeric-type layouts (characters from 0): where the type
// code starts, where the move flag starts and how wide it is.
struct tpsfcols_ {
    int typecol;    // first column of the type code
    int typewidth;  // width of the type code
    int chargecol;  // first column the charge field reads from
    int movecol;    // first column of the move flag
    int movewidth;
    int chargewidth, masswidth, realwidth;
};
const tpsfcols_ COLS_EXT = {47, 4, 51, 80, 8, 15, 14, 14};
const tpsfcols_ COLS_STD = {29, 4, 34, 62, 8, 14, 14, 14};

// A term section: message, atoms per term, terms per full line.
struct ttermsection_ {
    const char* head;   // second word of the head line, compared without case
    const char* error;  // the section's failure message (the line follows it)
    const char* terms;  // what the section counts
    int natoms;
    int perline;
};
const ttermsection_ TERMSECTIONS[] = {
    {"!NBOND:", "Error on Charmm PSF format @ BOND", "bonds", 2, 4},
    {"!NTHETA:", "Error on Charmm PSF format @ ANGLE", "angles", 3, 3},
    {"!NPHI:", "Error on Charmm PSF format @ DIHE", "dihedrals", 4, 2},
    {"!NIMPHI:", "Error on Charmm PSF format @ IMPR", "impropers", 4, 2},
    {"!NCRTERM:", "Error on Charmm PSF format @ CMAP", "cross terms", 8, 1},
};

using molsysread::column;
using molsysread::isBlankField;

// Integer of a term field: the whole field read as a number; false for a
// blank field, a field that does not begin with a number or one beyond int.
bool termField(const std::string& line, int col, int width, int* v)
{
    const std::string f = column(line, col, width);
    if ((int)f.size() < width || isBlankField(f)) return false;
    const char* p = f.c_str();
    char* end = nullptr;
    errno = 0;
    const long r = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || r < INT_MIN || r > INT_MAX) return false;
    *v = (int)r;
    return true;
}

// A section head, or another labelled line of the file ("!NGRP NST2").
bool isLabelledLine(const std::vector<CmdString>& words)
{
    for (const CmdString& w : words)
        if (w.isHead("!")) return true;
    return false;
}

// The count of a section head: the whole first word, 0 or more; false with
// the message (section, count and line) for anything else.
bool sectionCount(const CmdString& word, const char* what, const char* path, long lineno, int* n)
{
    if (molsysread::wholeNumber(word.c_str(), n) && *n >= 0) return true;
    CsysUtility::logpfs("** Charmm PSF file \"%s\" has a bad count of %s at line %ld: \"%s\" is not a count from 0 "
                        "to 2147483647\n",
                        path, what, lineno, word.c_str());
    return false;
}

// The atoms of a term, reversed when that reads smaller: a term listed
// backwards is the same term.
std::vector<int> termKey(const int* a, int natoms)
{
    std::vector<int> k(a, a + natoms), r(k.rbegin(), k.rend());
    return natoms < 8 && r < k ? r : k;
}

// Reports the terms of one section that are listed more than once (they
// stay, as listed: each counts in the energy).
void tellRepeatedTerms(const std::vector<std::vector<int>>& keys, const std::vector<long>& lines,
                       const char* what, const char* path)
{
    std::vector<size_t> order(keys.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    int repeats = 0;
    size_t first = 0, earlier = 0;  // the repeat met first in the file, and what it repeats
    for (size_t k = 1; k < order.size(); ++k) {
        if (keys[order[k]] != keys[order[k - 1]]) continue;
        size_t e = k - 1;
        while (e > 0 && keys[order[e - 1]] == keys[order[k]]) --e;
        if (repeats++ == 0 || order[k] < first) {
            first = order[k];
            earlier = order[e];
        }
    }
    if (repeats == 0) return;
    std::string atoms;
    for (int a : keys[first]) atoms += " " + std::to_string(a + 1);
    CsysUtility::logpfs("* Charmm PSF file \"%s\" lists %d %s more than once (the first: atoms%s at line %ld, listed "
                        "before at line %ld): each is kept as listed\n",
                        path, repeats, what, atoms.c_str(), lines[first], lines[earlier]);
}

// The layout from the first atom line: column of the first blank after the
// first word.
tpsflayout_ decideLayout(const std::string& line)
{
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return PSF_UNDECIDED;
    const size_t blank = line.find(' ', first);
    if (blank == 10) return PSF_EXTENDED;
    if (blank == 8) return PSF_STANDARD;
    return PSF_UNDECIDED;
}

// An optional sign and digits only, after trimming.
bool isIntegerText(const std::string& f)
{
    size_t a = f.find_first_not_of(" \t"), b = f.find_last_not_of(" \t");
    if (a == std::string::npos) return false;
    if (f[a] == '+' || f[a] == '-') ++a;
    if (a > b) return false;
    for (size_t k = a; k <= b; ++k)
        if (f[k] < '0' || f[k] > '9') return false;
    return true;
}

// Rewrites an X-PLOR atom line into the numeric layout (type code 0) and
// gives the type name.  The name is the word that starts inside the type
// column; the charge, mass, move flag and the two extra reals follow it as
// words.  False when the line does not hold the name, charge and mass.
bool xplorToNumeric(const std::string& line, const tpsfcols_& c, int xplorwidth,
                    std::string* out, CmdPSF_TypeName* tname)
{
    if ((int)line.size() <= c.typecol) return false;
    const size_t w0 = line.find_first_not_of(" \t", (size_t)c.typecol);
    if (w0 == std::string::npos || (int)w0 >= c.typecol + xplorwidth) return false;
    std::vector<CmdString> words;
    CmdString(line.substr(w0).c_str()).splitIntoArgs(&words);
    if (words.size() < 3) return false;
    tname->Set(words[0].c_str());
    const char* move = words.size() > 3 ? words[3].c_str() : "0";
    const char* ech = words.size() > 4 ? words[4].c_str() : "";
    const char* eha = words.size() > 5 ? words[5].c_str() : "";
    // every word must fit its column with one blank before it
    if (words[1].len() >= c.chargewidth || words[2].len() >= c.masswidth ||
        (int)std::string(move).size() >= c.movewidth || (int)std::string(ech).size() >= c.realwidth ||
        (int)std::string(eha).size() >= c.realwidth)
        return false;
    char buf[128];
    std::string tail;
    std::snprintf(buf, sizeof(buf), "%*d", c.typewidth, 0);
    tail = buf;
    tail.append((size_t)(c.chargecol - c.typecol - c.typewidth), ' ');
    std::snprintf(buf, sizeof(buf), "%*s%*s%*s", c.chargewidth, words[1].c_str(), c.masswidth,
                  words[2].c_str(), c.movewidth, move);
    tail += buf;
    if (*ech) {
        std::snprintf(buf, sizeof(buf), "%*s", c.realwidth, ech);
        tail += buf;
    }
    if (*eha) {
        std::snprintf(buf, sizeof(buf), "%*s", c.realwidth, eha);
        tail += buf;
    }
    *out = line.substr(0, (size_t)c.typecol) + tail;
    return true;
}

}  // namespace

bool CmdPSF_Reader::LoadCharmmPSF(const char* path, const CdaZuro* ff)
{
    if (!path) return false;
    CmdTxtFile file;
    if (!file.Open(path)) {
        CsysUtility::logpfs("* failed open Charmm PSF file \"%s\" for reading \n", path);
        return false;
    }
    m_psf.ClearAtomsAndTerms();

    tpsflayout_ layout = PSF_UNDECIDED;
    bool xplorHeader = false;  // the PSF header line carries the XPLOR flag
    bool xplor = false;        // type names in the type column
    bool headerSeen = false;
    CmdString line;
    std::vector<CmdString> words;
    long lineno = 1;  // of the line in hand
    // the next line of a section that still expects n items of which k were
    // read; false, with the message, when the file or the section ends first
    // (a section's lines are never blank)
    auto sectionLine = [&](const char* what, int n, int k, long headline) {
        file.GetNextLine(&line);
        ++lineno;
        if (!file.eof() && !line.isEmptyOrBlanks()) return true;
        CsysUtility::logpfs("** Charmm PSF file \"%s\" ends its %s at line %ld: expected %d %s (count in line "
                            "%ld), found %d\n",
                            path, what, file.eof() ? lineno - 1 : lineno, n, what, headline, k);
        return false;
    };
    // After a section's last entry the next line is blank, the next head
    // or the end of the file; it is left in hand for the loop below.
    auto sectionEnd = [&](const char* what, int n, long headline) {
        file.GetNextLine(&line);
        ++lineno;
        if (file.eof() || line.isEmptyOrBlanks()) return true;
        line.splitIntoArgs(&words);
        if (isLabelledLine(words)) return true;
        CsysUtility::logpfs("** Charmm PSF file \"%s\" holds more %s than its count at line %ld: the count is %d "
                            "(line %ld)\n",
                            path, what, lineno, n, headline);
        return false;
    };
    file.GetFirstLine(&line);
    while (!file.eof()) {
        line.splitIntoArgs(&words);
        if (!headerSeen && !words.empty()) {
            headerSeen = true;
            if (words[0].isSameNoCase("PSF"))
                for (const CmdString& w : words)
                    if (w.isSameNoCase("XPLOR")) xplorHeader = true;
        }

        // ------------------------------------------------------------ atoms
        if (words.size() == 2 && words[1].isSameNoCase("!NATOM")) {
            int n = 0;
            if (!sectionCount(words[0], "atoms", path, lineno, &n)) return false;
            const long headline = lineno;
            for (int k = 0; k < n; ++k) {
                if (!sectionLine("atoms", n, k, headline)) return false;
                std::string s(line.c_str());
                if (layout == PSF_UNDECIDED) {
                    layout = decideLayout(s);
                    if (layout == PSF_UNDECIDED) {
                        CsysUtility::logpfs("unknown Charmm PSF format\n");
                        return false;
                    }
                    const tpsfcols_& c0 = layout == PSF_EXTENDED ? COLS_EXT : COLS_STD;
                    xplor = xplorHeader || !isIntegerText(column(s, c0.typecol, c0.typewidth));
                }
                const bool ext = layout == PSF_EXTENDED;
                const tpsfcols_& c = ext ? COLS_EXT : COLS_STD;

                // the line in the numeric layout
                CmdPSF_TypeName tname;
                bool ok = true;
                if (xplor) {
                    std::string canon;
                    ok = xplorToNumeric(s, c, ext ? 6 : 4, &canon, &tname);
                    if (ok) s = canon;
                } else if ((int)s.size() >= c.movecol &&
                           isBlankField(column(s, c.movecol, c.movewidth))) {
                    // a blank move flag reads as 0 (free), as CHARMM's own
                    // formatted read takes it
                    s.resize((size_t)std::max((int)s.size(), c.movecol + c.movewidth), ' ');
                    s.replace((size_t)c.movecol, (size_t)c.movewidth, "       0");
                }
                CmdPSF_Atom atom;  // a fresh record: nothing carries over from the line before
                if (ok) {
                    const CmdString cs(s.c_str());
                    ok = ext ? atom.SetByCharmmPSFFmtl(cs) : atom.SetByCharmmPSFFmts(cs);
                }
                if (!ok) {
                    CsysUtility::logpfs("Wrong Charmm PSF format @ ATOM \"%s\" (line %ld of \"%s\")\n", line.c_str(),
                                        lineno, path);
                    return false;
                }
                if (atom.m_index != k) CsysUtility::logpfs("Atom indexing error");
                atom.m_index = m_psf.GetAtomCount();

                // the atom types are those of the topology's MASS lines
                const CmdString who = CmdString().format(
                    "atom %d (%s %s %s %s) in line %ld of \"%s\"", k + 1, atom.m_segname.c_str(),
                    atom.GetResidText().c_str(), atom.m_resname.c_str(), atom.m_name.c_str(), lineno, path);
                if (!ff) {
                    CsysUtility::logpfs("** no topology loaded for the atom type of %s: a CHARMM PSF takes its "
                                        "atom types from the MASS lines of the topology; load it first (loadrtf)\n",
                                        who.c_str());
                    return false;
                }
                if (!xplor) {
                    const int code = atom.m_itype;
                    if (!ff->AssignAtomTypeByCharmmTypeID(code, &tname)) {
                        CsysUtility::logpfs("** the MASS number %d of %s is in no MASS line of the topology files "
                                            "loaded: a PSF with type numbers needs the topology it was made "
                                            "with, loaded first (loadrtf)\n",
                                            code, who.c_str());
                        return false;
                    }
                }
                const int itype = ff->GetTypeAtom(tname);
                if (itype < 0) {
                    CsysUtility::logpfs("** the atom type %s of %s is in no MASS line of the topology files "
                                        "loaded: load the topology or stream file that defines it (loadrtf ... "
                                        "append) before the PSF\n",
                                        tname.c_str(), who.c_str());
                    return false;
                }
                atom.m_typename = tname;
                atom.m_itype = itype;
                m_psf.m_atoms.push_back(atom);
            }
            if (!sectionEnd("atoms", n, headline)) return false;
            continue;
        }

        // ------------------------------------------------------------ terms
        if (words.size() == 3) {
            const ttermsection_* sec = nullptr;
            for (const ttermsection_& t : TERMSECTIONS)
                if (words[1].isSameNoCase(t.head)) sec = &t;
            if (sec) {
                int n = 0;
                if (!sectionCount(words[0], sec->terms, path, lineno, &n)) {
                    CsysUtility::logpfs("%s\n", sec->error);
                    return false;
                }
                const int width = layout == PSF_EXTENDED ? 10 : 8;
                const int natom = m_psf.GetAtomCount();
                int done = 0;
                const long headline = lineno;
                std::vector<std::vector<int>> keys;  // of this section's terms, for repeats
                std::vector<long> keylines;
                while (done < n) {
                    if (!sectionLine(sec->terms, n, done, headline)) {
                        CsysUtility::logpfs("%s\n", sec->error);
                        return false;
                    }
                    const std::string s(line.c_str());
                    const int nterms = std::min(sec->perline, n - done);
                    // whatever follows the entries this line owes is more
                    // than the count
                    if (!isBlankField(column(s, nterms * sec->natoms * width, (int)s.size()))) {
                        CsysUtility::logpfs("** Charmm PSF file \"%s\" holds more %s than its count at line %ld: the "
                                            "count is %d (line %ld)\n",
                                            path, sec->terms, lineno, n, headline);
                        CsysUtility::logpfs("%s\n", sec->error);
                        return false;
                    }
                    for (int t = 0; t < nterms; ++t) {
                        // a line that ends between entries ends the section early
                        if (isBlankField(column(s, t * sec->natoms * width, (int)s.size()))) {
                            CsysUtility::logpfs("** Charmm PSF file \"%s\" ends its %s at line %ld: expected %d %s "
                                                "(count in line %ld), found %d\n",
                                                path, sec->terms, lineno, n, sec->terms, headline, done + t);
                            CsysUtility::logpfs("%s\n", sec->error);
                            return false;
                        }
                        int a[8];
                        for (int j = 0; j < sec->natoms; ++j) {
                            const int col = (t * sec->natoms + j) * width;
                            if (!termField(s, col, width, &a[j]) || a[j] < 1 || a[j] > natom) {
                                CsysUtility::logpfs("%s in line %ld of \"%s\": \"%s\"\n", sec->error, lineno, path,
                                                    line.c_str());
                                return false;
                            }
                            --a[j];
                        }
                        keys.push_back(termKey(a, sec->natoms));
                        keylines.push_back(lineno);
                        switch (sec->natoms) {
                        case 2: m_psf.m_bonds.push_back(CmdPSF_Bond(a)); break;
                        case 3: m_psf.m_angls.push_back(CmdPSF_Angl(a)); break;
                        case 8: m_psf.m_cmaps.push_back(CmdPSF_Cmap(a)); break;
                        default:
                            if (sec == &TERMSECTIONS[2])
                                m_psf.m_dihes.push_back(CmdPSF_Dihe(a));
                            else
                                m_psf.m_imprs.push_back(CmdPSF_Impr(a));
                            break;
                        }
                    }
                    done += nterms;
                }
                tellRepeatedTerms(keys, keylines, sec->terms, path);
                if (!sectionEnd(sec->terms, n, headline)) {
                    CsysUtility::logpfs("%s\n", sec->error);
                    return false;
                }
                continue;
            }
        }
        file.GetNextLine(&line);
        ++lineno;
    }
    return !file.Failed();
}
