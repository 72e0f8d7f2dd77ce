// CmdPSF_Reader::LoadCharmmPSF: the CHARMM protein structure file reader.
//
// Two column layouts exist: standard (8-column atom numbers, 4-column names)
// and extended (10-column numbers, 8-column names).  The first atom line
// decides which: its first word ends at column 10 (extended) or 8
// (standard).  The type column holds either the numeric code of the atom's
// type (the number of its MASS record) or, in X-PLOR files, the type name;
// either is resolved through the force field.
//
// CHARMM's own numeric layout is read by the atom record's own table parser.
// X-PLOR files, and numeric files of other writers, are written by several
// programs whose columns from the type on differ (CHARMM pads a type name to
// 6 columns in the extended layout, other writers do not; ParmEd writes
// MASS numbers 6 wide and joins the columns after the mass with three
// blanks), so the fields from the type on are taken as words and set into
// the numeric layout before parsing: the type, the charge and the mass,
// then the move flag, then the two extra reals.  A file's lines hold the
// number of words most of its atom lines hold (3, 4 or 6): a line with
// another (a blank inside a number splits it) is refused, in every layout.
// The way a file is read is decided from all its atom lines before any is
// read.
//
// Each atom line starts from a fresh atom record, and every numeric column
// must hold a number: nothing carries over from the line before.  A blank or
// missing move-flag column reads as 0 (free), as CHARMM's formatted read
// takes it; some writers leave it out.  A move flag is 0 or 1: -1 marks a
// lone pair, which the system cannot hold.  Atoms are numbered 1 to N in
// order.  Term atom numbers must name atoms read before them (1 .. atom
// count).
//
// A section head is its count (two counts for the groups and lone pairs)
// and its label ("!NBOND", "!NBOND:"), whatever follows the label.  A
// section holds exactly the entries its count announces: a count that is
// not a whole number from 0 up, a section that ends early, and entries past
// the count (on the last line or on a line after it) fail the reading; the
// line after a section is blank, the next head or the end of the file.  A
// term listed twice is reported and kept.  Every number of a list is whole
// ("3a" is no atom number).
//
// The atom, bond, angle, dihedral and improper sections are in every PSF
// that CHARMM and other programs write, so a file without one of them was
// cut short; so was one whose header line announces cross terms (CMAP)
// without their section.  Such files are refused.  The donor, acceptor,
// exclusion and group lists are checked against their counts and skipped;
// lone pairs are refused; titles, molecules and other sections are skipped.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdpsf_readutil.h"

// a read may change anything of the system: every count moves
CmdPSF_Reader::CmdPSF_Reader(CmdPSF& psf) : m_psf(psf)
{
    psf.EverythingChanged();
}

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

// A list section: its label, message, what it counts, numbers per entry and
// entries per full line.  The entries of a term section are atom numbers
// and become the system's terms; those of the other lists are skipped.
struct tlistsection_ {
    const char* label;  // of the head, without "!" and a colon
    const char* error;  // the section's failure message (the line follows it)
    const char* what;   // what the section counts
    int natoms;
    int perline;
    bool terms;
};
enum { SEC_BOND, SEC_THETA, SEC_PHI, SEC_IMPHI, SEC_CRTERM, SEC_DON, SEC_ACC, SEC_NNB, SEC_GRP, NLISTSECTIONS };
const tlistsection_ LISTSECTIONS[NLISTSECTIONS] = {
    {"NBOND", "** Error on Charmm PSF format @ BOND", "bonds", 2, 4, true},
    {"NTHETA", "** Error on Charmm PSF format @ ANGLE", "angles", 3, 3, true},
    {"NPHI", "** Error on Charmm PSF format @ DIHE", "dihedrals", 4, 2, true},
    {"NIMPHI", "** Error on Charmm PSF format @ IMPR", "impropers", 4, 2, true},
    {"NCRTERM", "** Error on Charmm PSF format @ CMAP", "cross terms", 8, 1, true},
    {"NDON", "** Error on Charmm PSF format @ DON", "donors", 2, 4, false},
    {"NACC", "** Error on Charmm PSF format @ ACC", "acceptors", 2, 4, false},
    {"NNB", "** Error on Charmm PSF format @ NNB", "non-bonded exclusions", 1, 8, false},
    {"NGRP", "** Error on Charmm PSF format @ GRP", "groups", 3, 3, false},
};
// After the exclusions of the NNB section: one pointer into them per atom.
const tlistsection_ EXCLUSION_POINTERS = {"NNB", "** Error on Charmm PSF format @ NNB", "exclusion pointers", 1, 8,
                                          false};

using molsysread::column;
using molsysread::isBlankField;

// Integer of a list field: the whole field, blanks around it aside, read as
// a number; false for a blank field, one that holds more than a number
// ("3a", "1e400") or one beyond int.
bool listField(const std::string& line, int col, int width, int* v)
{
    const std::string f = column(line, col, width);
    if ((int)f.size() < width || isBlankField(f)) return false;
    const size_t a = f.find_first_not_of(" \t"), b = f.find_last_not_of(" \t");
    return molsysread::wholeNumber(f.substr(a, b - a + 1).c_str(), v);
}

// A section head: the words before the first word that begins with "!"
// (its counts) and that word's label, upper case, without the "!" and
// anything from a colon on ("!NBOND:bonds" is NBOND).  Title lines ("*",
// "REMARKS") are no heads.
struct tpsfhead_ {
    std::string label;
    std::vector<CmdString> counts;
};
bool readHead(const std::vector<CmdString>& words, tpsfhead_* h)
{
    if (words.empty() || words[0].isHead("*") || words[0].isSameNoCase("REMARKS")) return false;
    for (size_t p = 0; p < words.size(); ++p) {
        if (!words[p].isHead("!")) continue;
        std::string l(words[p].c_str());
        l = l.substr(1, l.find(':') - 1);
        for (char& c : l) c = (char)std::toupper((unsigned char)c);
        h->label = l;
        h->counts.assign(words.begin(), words.begin() + (long)p);
        return true;
    }
    return false;
}

// The counts of a section head: from `least` to `most` count words, each a
// whole number from 0 up, into n[0 .. most) (0 for one left out); false
// with the message (section, count and line) for anything else.
bool headCounts(const tpsfhead_& h, size_t least, size_t most, const char* what, const char* path, long lineno,
                int* n)
{
    bool ok = h.counts.size() >= least && h.counts.size() <= most;
    for (size_t k = 0; k < most; ++k) n[k] = 0;
    for (size_t k = 0; ok && k < h.counts.size(); ++k)
        ok = molsysread::wholeNumber(h.counts[k].c_str(), &n[k]) && n[k] >= 0;
    if (ok) return true;
    std::string text;
    for (const CmdString& w : h.counts) text += (text.empty() ? "" : " ") + std::string(w.c_str());
    CsysUtility::logpfs("** Charmm PSF file \"%s\" has a bad count of %s at line %ld: \"%s\" is not a count from 0 "
                        "to 2147483647\n",
                        path, what, lineno, text.c_str());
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

// The fields after the atom name as words: the type (a name, or a MASS
// number in a column wider than the layout's), the charge and the mass,
// then the move flag, then the two extra reals.  The type is the word that
// starts inside the type column (typewidth + 2 columns: names of six
// characters in the extended layout, numbers written six wide); false
// when there is none.
bool fieldWords(const std::string& line, const tpsfcols_& c, int typewidth, std::vector<CmdString>* words)
{
    if ((int)line.size() <= c.typecol) return false;
    const size_t w0 = line.find_first_not_of(" \t", (size_t)c.typecol);
    if (w0 == std::string::npos || (int)w0 >= c.typecol + typewidth) return false;
    CmdString(line.substr(w0).c_str()).splitIntoArgs(words);
    return true;
}

// Rewrites an atom line taken by words (its fields after the name in
// `words`, 3, 4 or 6 of them) into the numeric layout, with type code 0
// (the caller sets the type), so that the atom record's own parser reads
// it.  False when a word is wider than its column.
bool wordsToColumns(const std::string& line, const tpsfcols_& c, const std::vector<CmdString>& words,
                    std::string* out)
{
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

// How a file's atom lines are read, decided from all of them.  CHARMM's
// own numeric layout is read by its columns; X-PLOR type names, and MASS
// numbers in other writers' columns, are read as words after the atom
// name, in the number of fields that most atom lines hold (3: type, charge,
// mass; 4: and the move flag; 6: and the two extra reals), so that a line
// with a blank inside a number holds one field more than the others and is
// refused, whichever the layout.
struct tatomread_ {
    tpsflayout_ layout = PSF_UNDECIDED;
    bool xplor = false;     // type names, not MASS numbers
    bool columns = false;   // CHARMM's columns
    size_t nfields = 0;     // words after the name (not columns)
    int typewidth = 0;      // columns in which a type word starts
};

bool decideAtomRead(const std::vector<std::string>& lines, bool xplorHeader, tatomread_* r)
{
    r->layout = decideLayout(lines[0]);
    if (r->layout == PSF_UNDECIDED) return false;
    const bool ext = r->layout == PSF_EXTENDED;
    const tpsfcols_& c = ext ? COLS_EXT : COLS_STD;
    r->typewidth = ext ? 6 : 4;
    std::vector<CmdString> words;
    const bool typed = fieldWords(lines[0], c, r->typewidth, &words);
    r->xplor = xplorHeader || !typed || !isIntegerText(words[0].c_str());
    if (!r->xplor) {
        // the first line in CHARMM's columns (a blank move flag read as 0)
        std::string s = lines[0];
        if ((int)s.size() >= c.movecol && isBlankField(column(s, c.movecol, c.movewidth))) {
            s.resize((size_t)std::max((int)s.size(), c.movecol + c.movewidth), ' ');
            s.replace((size_t)c.movecol, (size_t)c.movewidth, "       0");
        }
        CmdPSF_Atom a;
        const CmdString cs(s.c_str());
        r->columns = isIntegerText(column(s, c.typecol, c.typewidth)) &&
                     (ext ? a.SetByCharmmPSFFmtl(cs) : a.SetByCharmmPSFFmts(cs));
    }
    if (r->columns) return true;
    // the field count of most lines (of the earlier line on a tie)
    std::map<size_t, long> often;
    std::vector<size_t> order;  // the counts as they first come
    for (const std::string& l : lines) {
        if (!fieldWords(l, c, r->typewidth, &words)) continue;
        if (often[words.size()]++ == 0) order.push_back(words.size());
    }
    r->nfields = 0;
    for (size_t n : order)
        if (r->nfields == 0 || often[n] > often[r->nfields]) r->nfields = n;
    return true;
}

// How the reader takes its lines: titles ("*" lines, X-PLOR's "REMARKS"
// lines) and the name after a section head's label ("!NBOND: bonds") are
// not read and may hold any bytes (a Latin-1 name in a title); everything
// else is read, and holds ASCII only.
size_t psfReadPart(const char* line)
{
    const size_t n = CmdTxtFile::PartBefore(line, "", "*");
    CmdString first(line);
    first = first.removefirstword();
    if (n == 0 || first.isSameNoCase("REMARKS")) return 0;
    // the label: the first word that begins with "!", up to a colon
    const std::string l(line);
    size_t bang = l.find('!');
    while (bang != std::string::npos && bang > 0 && l[bang - 1] != ' ' && l[bang - 1] != '\t')
        bang = l.find('!', bang + 1);
    if (bang == std::string::npos) return n;
    return bang + 1 + std::strcspn(line + bang + 1, ": \t");
}
const CmdTxtFile::treadrule_ kPsfRule = {psfReadPart, false, "titles (lines beginning with * or REMARKS) and the "
                                                             "names after the section labels"};

// The lines of a PSF file with their numbers, and the reading of its lists.
// One line can be held back for the next read: the line after a list that
// may or may not be blank, and a head that ends a section.
class PsfInput
{
public:
    explicit PsfInput(const char* path) : m_path(path) {}
    bool Open() { return m_file.Open(m_path, kPsfRule); }
    // the next line (the held one first); false at the end of the file
    bool Next()
    {
        if (m_held) {
            m_held = false;
            return true;
        }
        if (m_end) return false;
        if (m_lineno == 0)
            m_file.GetFirstLine(&m_line);
        else
            m_file.GetNextLine(&m_line);
        ++m_lineno;
        m_end = m_file.eof();
        if (m_end) m_line = CmdString("");
        return !m_end;
    }
    void Hold() { m_held = true; }
    const CmdString& Line() const { return m_line; }
    // the number of the line in hand; at the end, of the file's last line
    long LineNo() const { return m_end ? m_lineno - 1 : m_lineno; }
    bool Failed() const { return m_file.Failed(); }

    // The next line of a list that still expects n entries of which k
    // were read (its count in line headline); false, with the message,
    // when the file or the list ends first (a list's lines are never
    // blank).
    bool ListLine(const char* what, int n, int k, long headline)
    {
        if (Next() && !m_line.isEmptyOrBlanks()) return true;
        CsysUtility::logpfs("** Charmm PSF file \"%s\" ends its %s at line %ld: expected %d %s (count in line "
                            "%ld), found %d\n",
                            m_path, what, LineNo(), n, what, headline, k);
        return false;
    }

    // After a section's last entry the next line is blank, the next head
    // or the end of the file; a head is held for the reading loop.
    bool SectionEnd(const char* what, int n, long headline)
    {
        if (!Next() || m_line.isEmptyOrBlanks()) return true;
        std::vector<CmdString> words;
        m_line.splitIntoArgs(&words);
        tpsfhead_ h;
        if (readHead(words, &h)) {
            Hold();
            return true;
        }
        CsysUtility::logpfs("** Charmm PSF file \"%s\" holds more %s than its count at line %ld: the count is %d "
                            "(line %ld)\n",
                            m_path, what, m_lineno, n, headline);
        return false;
    }

    // Whether numbers follow: the next line, or the one after a blank
    // line, is a line of a list (held for ReadList).  False at the end of
    // the file, at a second blank line and at a head (held for the reading
    // loop).
    bool DataFollows()
    {
        if (!Next() || (m_line.isEmptyOrBlanks() && !Next()) || m_line.isEmptyOrBlanks()) return false;
        Hold();
        std::vector<CmdString> words;
        m_line.splitIntoArgs(&words);
        tpsfhead_ h;
        return !readHead(words, &h);
    }

    // The n entries of a list (count in line headline), `width` columns a
    // number, sec.perline entries a line; each entry's numbers go to keep
    // (when given).  False, with the message, when the list ends early, a
    // line holds entries past the count, or a number is not whole (for
    // terms: no atom number from 1 to natom).
    bool ReadList(const tlistsection_& sec, int n, long headline, int width, int natom,
                  const std::function<void(const int*)>& keep)
    {
        int done = 0;
        while (done < n) {
            if (!ListLine(sec.what, n, done, headline)) return fail(sec);
            const std::string s(m_line.c_str());
            const int nentries = std::min(sec.perline, n - done);
            // whatever follows the entries this line owes is more than the count
            if (!isBlankField(column(s, nentries * sec.natoms * width, (int)s.size()))) {
                CsysUtility::logpfs("** Charmm PSF file \"%s\" holds more %s than its count at line %ld: the count "
                                    "is %d (line %ld)\n",
                                    m_path, sec.what, m_lineno, n, headline);
                return fail(sec);
            }
            for (int t = 0; t < nentries; ++t) {
                // a line that ends between entries ends the list early
                if (isBlankField(column(s, t * sec.natoms * width, (int)s.size()))) {
                    CsysUtility::logpfs("** Charmm PSF file \"%s\" ends its %s at line %ld: expected %d %s (count in "
                                        "line %ld), found %d\n",
                                        m_path, sec.what, m_lineno, n, sec.what, headline, done + t);
                    return fail(sec);
                }
                int a[8];
                for (int j = 0; j < sec.natoms; ++j) {
                    const int col = (t * sec.natoms + j) * width;
                    if (!listField(s, col, width, &a[j]) || (sec.terms && (a[j] < 1 || a[j] > natom))) {
                        CsysUtility::logpfs("%s in line %ld of \"%s\": \"%s\"\n", sec.error, m_lineno, m_path,
                                            m_line.c_str());
                        return false;
                    }
                }
                if (keep) keep(a);
            }
            done += nentries;
        }
        return true;
    }

private:
    bool fail(const tlistsection_& sec)
    {
        CsysUtility::logpfs("%s\n", sec.error);
        return false;
    }

    const char* m_path;
    CmdTxtFile m_file;
    CmdString m_line;
    long m_lineno = 0;
    bool m_held = false;
    bool m_end = false;
};

}  // namespace

bool CmdPSF_Reader::LoadCharmmPSF(const char* path, const CdaZuro* ff)
{
    if (!path) return false;
    PsfInput in(path);
    if (!in.Open()) {
        CsysUtility::logpfs("* failed open Charmm PSF file \"%s\" for reading \n", path);
        return false;
    }
    m_psf.ClearAtomsAndTerms();

    tpsflayout_ layout = PSF_UNDECIDED;
    bool xplorHeader = false;  // the PSF header line carries the XPLOR flag
    bool cmapHeader = false;   // ... and the CMAP flag: the file has cross terms
    bool xplor = false;        // type names in the type column
    bool headerSeen = false;
    long atomhead = 0;                   // line of the atom head, 0: none yet
    long listhead[NLISTSECTIONS] = {0};  // line of each list's head
    std::vector<CmdString> words;
    auto repeated = [&](const char* label, long first) {
        CsysUtility::logpfs("** Charmm PSF file \"%s\" has a second !%s section at line %ld (the first at line %ld)\n",
                            path, label, in.LineNo(), first);
        return false;
    };
    while (in.Next()) {
        in.Line().splitIntoArgs(&words);
        if (!headerSeen && !words.empty()) {
            headerSeen = true;
            if (words[0].isSameNoCase("PSF"))
                for (const CmdString& w : words) {
                    if (w.isSameNoCase("XPLOR")) xplorHeader = true;
                    if (w.isSameNoCase("CMAP")) cmapHeader = true;
                }
        }
        tpsfhead_ head;
        if (!readHead(words, &head)) continue;
        const long headline = in.LineNo();

        // ------------------------------------------------------------ atoms
        if (head.label == "NATOM") {
            if (atomhead) return repeated("NATOM", atomhead);
            atomhead = headline;
            int n = 0;
            if (!headCounts(head, 1, 1, "atoms", path, headline, &n)) return false;
            // the atom lines first: they are read in the layout most of them have
            std::vector<std::string> lines;
            std::vector<long> linenos;
            for (int k = 0; k < n; ++k) {
                if (!in.ListLine("atoms", n, k, headline)) return false;
                lines.push_back(in.Line().c_str());
                linenos.push_back(in.LineNo());
            }
            tatomread_ how;
            if (n > 0) {
                if (!decideAtomRead(lines, xplorHeader, &how)) {
                    CsysUtility::logpfs("** unknown Charmm PSF format: the first word of the first atom line (line "
                                        "%ld of \"%s\") ends at neither column 8 (standard layout) nor 10 "
                                        "(extended)\n",
                                        linenos[0], path);
                    return false;
                }
                layout = how.layout;
                xplor = how.xplor;
            }
            for (int k = 0; k < n; ++k) {
                const long lineno = linenos[(size_t)k];
                std::string s = lines[(size_t)k];
                const bool ext = layout == PSF_EXTENDED;
                const tpsfcols_& c = ext ? COLS_EXT : COLS_STD;

                // the line in the numeric layout
                CmdPSF_TypeName tname;
                int massno = 0;
                std::string why;
                bool ok = true;
                if (!how.columns) {
                    std::vector<CmdString> words;
                    std::string canon;
                    if (!fieldWords(s, c, how.typewidth, &words)) {
                        ok = false;
                        why = "no atom type starts in columns " + std::to_string(c.typecol + 1) + "-" +
                              std::to_string(c.typecol + how.typewidth);
                    } else if (words.size() != how.nfields ||
                               (how.nfields != 3 && how.nfields != 4 && how.nfields != 6)) {
                        ok = false;
                        why = "it holds " + std::to_string(words.size()) + " fields from the atom type on, where " +
                              (how.nfields == 3 || how.nfields == 4 || how.nfields == 6
                                   ? "the file's atom lines hold " + std::to_string(how.nfields)
                                   : std::string("an atom line holds 3 (type, charge, mass), 4 (and the move flag) "
                                                 "or 6 (and two extra reals)")) +
                              " (a blank inside a number splits it in two)";
                    } else if (!xplor && !molsysread::wholeNumber(words[0].c_str(), &massno)) {
                        ok = false;
                        why = "the type \"" + std::string(words[0].c_str()) +
                              "\" is no MASS number, as the file's other atom lines have";
                    } else if (!wordsToColumns(s, c, words, &canon)) {
                        ok = false;
                        why = "a field is wider than its column";
                    } else {
                        if (xplor) tname.Set(words[0].c_str());
                        s = canon;
                    }
                } else if ((int)s.size() >= c.movecol && isBlankField(column(s, c.movecol, c.movewidth))) {
                    // a blank move flag reads as 0 (free), as CHARMM's own
                    // formatted read takes it
                    s.resize((size_t)std::max((int)s.size(), c.movecol + c.movewidth), ' ');
                    s.replace((size_t)c.movecol, (size_t)c.movewidth, "       0");
                }
                CmdPSF_Atom atom;  // a fresh record: nothing carries over from the line before
                if (ok) {
                    const CmdString cs(s.c_str());
                    ok = ext ? atom.SetByCharmmPSFFmtl(cs, &why) : atom.SetByCharmmPSFFmts(cs, &why);
                    if (!how.columns && !xplor) atom.m_itype = massno;
                }
                if (!ok) {
                    CsysUtility::logpfs("** Wrong Charmm PSF format @ ATOM \"%s\" (line %ld of \"%s\"): %s\n",
                                        lines[(size_t)k].c_str(), lineno, path, why.c_str());
                    return false;
                }
                // terms name atoms by their numbers: a number out of its
                // place would tie them to other atoms
                if (atom.m_index != k) {
                    CsysUtility::logpfs("** Charmm PSF file \"%s\" numbers atom %d as %d at line %ld: atoms are "
                                        "numbered 1 to %d in order\n",
                                        path, k + 1, atom.m_index + 1, lineno, n);
                    return false;
                }
                if (atom.m_imove == -1) {
                    CsysUtility::logpfs("** Charmm PSF file \"%s\": atom %d at line %ld is a lone pair (move flag "
                                        "-1): lone pairs are not supported\n",
                                        path, k + 1, lineno);
                    return false;
                }
                if (atom.m_imove != 0 && atom.m_imove != 1) {
                    CsysUtility::logpfs("** Charmm PSF file \"%s\": atom %d at line %ld has the move flag %d, where "
                                        "0 (free) or 1 (fixed) is read\n",
                                        path, k + 1, lineno, atom.m_imove);
                    return false;
                }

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
            if (!in.SectionEnd("atoms", n, headline)) return false;
            continue;
        }

        // ------------------------------------------------------ lone pairs
        if (head.label == "NUMLP") {
            int n[2];
            if (!headCounts(head, 1, 2, "lone pairs", path, headline, n)) return false;
            if (n[0] > 0 || n[1] > 0) {
                CsysUtility::logpfs("** Charmm PSF file \"%s\" holds lone pairs (!NUMLP NUMLPH %d %d at line %ld): "
                                    "lone pairs are not supported\n",
                                    path, n[0], n[1], headline);
                return false;
            }
            continue;
        }

        if (head.label == "MOLNT") {  // the molecule of each atom: skipped
            int n = 0;
            if (!headCounts(head, 1, 1, "molecules", path, headline, &n)) return false;
            continue;
        }

        // ------------------------------------------------------------ lists
        int s = 0;
        while (s < NLISTSECTIONS && head.label != LISTSECTIONS[s].label) ++s;
        if (s == NLISTSECTIONS) continue;  // titles, molecules and other sections
        const tlistsection_& sec = LISTSECTIONS[s];
        if (listhead[s]) return repeated(sec.label, listhead[s]);
        listhead[s] = headline;
        int n[2];
        if (!headCounts(head, 1, s == SEC_GRP ? 2 : 1, sec.what, path, headline, n)) {
            CsysUtility::logpfs("%s\n", sec.error);
            return false;
        }
        const int width = layout == PSF_EXTENDED ? 10 : 8;
        const int natom = m_psf.GetAtomCount();
        std::vector<std::vector<int>> keys;  // of this section's terms, for repeats
        std::vector<long> keylines;
        std::function<void(const int*)> keep;
        if (sec.terms)
            keep = [&](const int* num) {
                int a[8];
                for (int j = 0; j < sec.natoms; ++j) a[j] = num[j] - 1;
                keys.push_back(termKey(a, sec.natoms));
                keylines.push_back(in.LineNo());
                switch (s) {
                case SEC_BOND: m_psf.m_bonds.push_back(CmdPSF_Bond(a)); break;
                case SEC_THETA: m_psf.m_angls.push_back(CmdPSF_Angl(a)); break;
                case SEC_PHI: m_psf.m_dihes.push_back(CmdPSF_Dihe(a)); break;
                case SEC_IMPHI: m_psf.m_imprs.push_back(CmdPSF_Impr(a)); break;
                default: m_psf.m_cmaps.push_back(CmdPSF_Cmap(a)); break;
                }
            };
        if (!in.ReadList(sec, n[0], headline, width, natom, keep)) return false;
        const tlistsection_* last = &sec;
        int lastn = n[0];
        long lasthead = headline;
        bool ended = false;
        if (s == SEC_NNB) {
            // one pointer per atom follows the exclusions, after a blank
            // line or at once; some writers leave the pointers out
            ended = !in.DataFollows();
            if (!ended && !in.ReadList(EXCLUSION_POINTERS, natom, atomhead, width, natom, nullptr)) return false;
            last = &EXCLUSION_POINTERS;
            lastn = natom;
            lasthead = atomhead;
        }
        if (sec.terms) tellRepeatedTerms(keys, keylines, sec.what, path);
        if (!ended && !in.SectionEnd(last->what, lastn, lasthead)) {
            CsysUtility::logpfs("%s\n", sec.error);
            return false;
        }
    }
    if (in.Failed()) return false;

    // a file cut short: the sections every writer writes, and the cross
    // terms its header announces
    const char* missing = nullptr;
    const char* label = nullptr;
    if (!atomhead) {
        missing = "atoms";
        label = "NATOM";
    }
    for (int s = SEC_BOND; !missing && s <= SEC_IMPHI; ++s)
        if (!listhead[s]) {
            missing = LISTSECTIONS[s].what;
            label = LISTSECTIONS[s].label;
        }
    if (missing) {
        CsysUtility::logpfs("** Charmm PSF file \"%s\" lacks its %s (no !%s section; the file ends at line %ld)\n",
                            path, missing, label, in.LineNo());
        return false;
    }
    if (cmapHeader && !listhead[SEC_CRTERM]) {
        CsysUtility::logpfs("** Charmm PSF file \"%s\" lacks its cross terms (no !NCRTERM section, though its header "
                            "line says CMAP; the file ends at line %ld)\n",
                            path, in.LineNo());
        return false;
    }
    m_psf.TellListGaps(path);
    return true;
}
