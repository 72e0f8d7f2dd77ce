// CmdPSF_Atom: the atom record and its line formats.
//
// The column formats (PSF, CRD, PDB) are read through one table per layout:
// each entry names the field, its offset and width (characters from 0) and
// whether the line is refused when the field is empty.  The layout's minimum
// length covers every column that is always there; a column beyond it is read
// only when the line covers it entirely, which is how the trailing columns
// (CHEQ reals, CRD segment, residue identifier and weighting) come and go
// with the line length.
#include "molsys/mdpsf_atom.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mdnumtext.h"
#include "base/mdstring.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf_writeutil.h"

const char* const CmdPSF_Atom::MSFEMPTYNAME = "-";

namespace {

// ------------------------------------------------------------ conversions

// One number out of a field (base/mdnumtext.h): the field, blanks around
// it aside, must be wholly a number: text such as "1.5abc", "0  -7.75" or
// "0.9Einf" is "bad" and makes the line unusable, as is a number that does
// not fit the target or is not finite.  An empty or blank field is "empty".
tnumread_ readInt(const std::string& s, int* v) { return ReadIntField(s, v); }
tnumread_ readReal(const std::string& s, double* v) { return ReadRealField(s, v); }

bool isBlankText(const std::string& s) { return IsBlankField(s); }

// A four-character residue number in the hybrid-36 notation, which goes
// on past 9999 with a letter first: A000 to ZZZZ are 10000 to 1223055,
// a000 to zzzz 1223056 to 2436111.  False for anything else.
bool readHybrid36(const std::string& f, int* v)
{
    if (f.size() != 4) return false;
    const bool upper = f[0] >= 'A' && f[0] <= 'Z', lower = f[0] >= 'a' && f[0] <= 'z';
    if (!upper && !lower) return false;
    long n = 0;
    for (char c : f) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (upper && c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else if (lower && c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else return false;
        n = n * 36 + d;
    }
    const long b3 = 36L * 36 * 36;
    *v = (int)(upper ? n - 10 * b3 + 10000 : n + 16 * b3 + 10000);
    return true;
}

// Columns 23-30 of a PDB atom record: the residue number in 23-26 and the
// insertion code in 27; 28-30 are blank.  A digit in column 27 makes the
// five columns one number (the files of more than 9999 residues), and
// digits that go on into 28-30 make it longer still: the number is read
// whole, never cut to its first five digits.  A number whose first column
// holds a letter is in the hybrid-36 notation; an insertion code is a
// letter, and any other character there makes the line unreadable.
tnumread_ readPdbResid(const std::string& f, int* resid, char* icode)
{
    if (f.size() != 8) return NUM_BAD;
    const char c = f[4];
    if (c >= '0' && c <= '9') {
        size_t end = 5;
        while (end < f.size() && f[end] >= '0' && f[end] <= '9') ++end;
        // a number that runs on into more than the blank columns, or
        // something standing right after it, cannot be told apart
        if (!isBlankText(f.substr(end))) return NUM_BAD;
        int v = 0;
        if (readInt(f.substr(0, end), &v) != NUM_OK) return NUM_BAD;
        *resid = v;
        *icode = 0;
        return NUM_OK;
    }
    const std::string num = f.substr(0, 4);
    if (isBlankText(num)) return NUM_EMPTY;
    int v = 0;
    if (!readHybrid36(num, &v) && readInt(num, &v) != NUM_OK) return NUM_BAD;
    if (c == ' ' || c == '\t')
        *icode = 0;
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        *icode = c;
    else
        return NUM_BAD;
    *resid = v;
    return NUM_OK;
}

// printf into a string of whatever length the values need
CmdString formatLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
CmdString formatLine(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) return CmdString();
    std::string buf((size_t)n + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(&buf[0], (size_t)n + 1, fmt, ap);
    va_end(ap);
    return CmdString(buf.c_str());
}

// ---------------------------------------------------------- column tables

enum tatomfield_ {
    AF_SERIAL,    // 1-based atom number -> m_index
    AF_SEGNAME,
    AF_RESID,     // residue number alone
    AF_RESIDTEXT, // residue ID text: number and insertion code
    AF_PDBRESID,  // PDB residue number and insertion code, columns 23-30
    AF_RESNAME,
    AF_NAME,
    AF_MASSNO,    // MASS number of the type -> m_itype
    AF_CHARGE,
    AF_MASS,
    AF_IMOVE,
    AF_ECH,
    AF_EHA,
    AF_X,
    AF_Y,
    AF_Z,
    AF_BFACTOR,
    AF_WEIGHT,
    AF_SEGID,     // PDB segment identifier: replaces the chain when not empty
    AF_ALTLOC,    // PDB alternate location: one character, blank for none
    AF_NUMBER     // a number column the record does not keep (CRD atom and residue sequence numbers)
};

// The fields in the messages, in the order of tatomfield_.
const char* const kFieldNames[] = {"atom number", "segment name", "residue number", "residue number",
                                   "residue number", "residue name", "atom name", "type number", "charge", "mass",
                                   "move flag", "first extra real", "second extra real", "x coordinate",
                                   "y coordinate", "z coordinate", "B-factor", "weight", "segment name",
                                   "alternate location", "number"};

struct tatomcolumn_ {
    tatomfield_ field;
    int offset;
    int width;
    bool required;
};

struct tatomlayout_ {
    int minlen;                 // shorter lines are refused
    const tatomcolumn_* cols;
    int ncols;
    const char* crdform;        // how the writers put a coordinate: width.decimals
    int zgap;                   // the blank column after the z coordinate (-1: none, a field follows)
};

const tatomcolumn_ g_psfext[] = {
    {AF_SERIAL, 0, 10, true},   {AF_SEGNAME, 11, 8, false}, {AF_RESIDTEXT, 20, 8, true},
    {AF_RESNAME, 29, 8, false}, {AF_NAME, 38, 8, false},    {AF_MASSNO, 47, 4, true},
    {AF_CHARGE, 51, 15, true},  {AF_MASS, 66, 14, true},    {AF_IMOVE, 80, 8, true},
    {AF_ECH, 88, 14, false},    {AF_EHA, 102, 14, false},
};
const tatomcolumn_ g_psfstd[] = {
    {AF_SERIAL, 0, 8, true},    {AF_SEGNAME, 9, 4, false},  {AF_RESIDTEXT, 14, 4, true},
    {AF_RESNAME, 19, 4, false}, {AF_NAME, 24, 4, false},    {AF_MASSNO, 29, 4, true},
    {AF_CHARGE, 34, 14, true},  {AF_MASS, 48, 14, true},    {AF_IMOVE, 62, 8, true},
    {AF_ECH, 70, 14, false},    {AF_EHA, 84, 14, false},
};
const tatomcolumn_ g_crdext[] = {
    {AF_NUMBER, 0, 10, true},   {AF_NUMBER, 10, 10, true},
    {AF_RESNAME, 22, 8, false}, {AF_NAME, 32, 8, false}, {AF_X, 40, 20, true},
    {AF_Y, 60, 20, true},       {AF_Z, 80, 20, true},    {AF_SEGNAME, 102, 8, false},
    {AF_RESIDTEXT, 112, 8, true}, {AF_BFACTOR, 120, 20, true},
};
// The residue sequence number (5, 5) stands in for the residue number until
// the residue identifier column (56, 4) replaces it on a long enough line.
const tatomcolumn_ g_crdstd[] = {
    {AF_NUMBER, 0, 5, true},  {AF_RESID, 5, 5, true},   {AF_RESNAME, 11, 4, false}, {AF_NAME, 16, 4, false},
    {AF_X, 20, 10, true},     {AF_Y, 30, 10, true},       {AF_Z, 40, 10, true},
    {AF_SEGNAME, 51, 4, false}, {AF_RESIDTEXT, 56, 4, true}, {AF_BFACTOR, 60, 10, true},
};
const tatomcolumn_ g_pdb[] = {
    {AF_RESNAME, 17, 4, false}, {AF_NAME, 12, 4, false}, {AF_ALTLOC, 16, 1, false}, {AF_SEGNAME, 21, 1, false},
    {AF_PDBRESID, 22, 8, true}, {AF_X, 30, 8, true},
    {AF_Y, 38, 8, true},        {AF_Z, 46, 8, true},     {AF_WEIGHT, 54, 6, false},
    {AF_BFACTOR, 60, 6, false}, {AF_SEGID, 72, 4, false},
};

#define LAYOUT(minlen, table, form, zgap) {minlen, table, (int)(sizeof(table) / sizeof(table[0])), form, zgap}
const tatomlayout_ g_layout_psfext = LAYOUT(88, g_psfext, "", -1);
const tatomlayout_ g_layout_psfstd = LAYOUT(70, g_psfstd, "", -1);
const tatomlayout_ g_layout_crdext = LAYOUT(140, g_crdext, "20.10", 100);
const tatomlayout_ g_layout_crdstd = LAYOUT(50, g_crdstd, "10.5", 50);
const tatomlayout_ g_layout_pdb = LAYOUT(54, g_pdb, "8.3", -1);
#undef LAYOUT

// A coordinate is written right-aligned with its decimal point, as the
// layout's form says (8.3 in a PDB, 10.5 and 20.10 in a CRD): its last
// column is a digit.  A byte lost inside a coordinate leaves a blank there
// (and the fields after it shifted), a byte added runs it into the next
// field or into the blank column after z, and a lost decimal point makes
// 1.234 read 1234: each would read as a number far from the atom's place.
// False, with *why, for such a field; a blank one is told by the caller.
bool coordinateFillsColumns(const std::string& line, const tatomlayout_& lay, const tatomcolumn_& col,
                            std::string* why)
{
    const std::string f = line.substr((size_t)col.offset, (size_t)col.width);
    if (isBlankText(f)) return true;
    const char lastc = f[f.size() - 1];
    const bool digitEnd = lastc >= '0' && lastc <= '9';
    const bool point = f.find('.') != std::string::npos;
    // a field that holds something else than one number is named as such
    // (the field a byte added before it runs into)
    double v = 0.0;
    if (digitEnd && point && readReal(f, &v) == NUM_BAD) {
        *why = std::string("the ") + kFieldNames[col.field] + " (columns " + std::to_string(col.offset + 1) + "-" +
               std::to_string(col.offset + col.width) + ") \"" + f + "\" is not one: it cannot be read whole";
        return false;
    }
    // the blank between z and the names after it, where the line has it
    const bool gapBlank = col.field != AF_Z || lay.zgap < 0 || (int)line.size() <= lay.zgap ||
                          line[(size_t)lay.zgap] == ' ';
    if (digitEnd && point && gapBlank) return true;
    *why = std::string("the ") + kFieldNames[col.field] + " (columns " + std::to_string(col.offset + 1) + "-" +
           std::to_string(col.offset + col.width) + ") \"" + f + "\" does not fill its columns as a number with a " +
           "decimal point (" + lay.crdform + ")" +
           (gapBlank ? "" : ", column " + std::to_string(lay.zgap + 1) + " after it is not blank") +
           ": a byte lost or added in the line shifts the fields after it";
    return false;
}

// Reads the fields of one layout from a line into the atom, in table order.
// *why (when given) says what is wrong with a line that is refused.
bool parseColumns(CmdPSF_Atom* a, const std::string& line, const tatomlayout_& lay, std::string* why = nullptr)
{
    std::string none;
    if (!why) why = &none;
    // a byte outside ASCII (a name in a multi-byte encoding) moves every
    // column after it: such a line cannot be read by its columns
    int last = 0;
    for (int c = 0; c < lay.ncols; ++c) last = std::max(last, lay.cols[c].offset + lay.cols[c].width);
    for (size_t k = 0; k < line.size() && (int)k < last; ++k)
        if ((unsigned char)line[k] & 0x80) {
            *why = "column " + std::to_string(k + 1) + " holds a byte outside ASCII";
            return false;
        }
    // a line one byte short of the layout lost it inside a coordinate, as
    // often as not: the coordinate the line covers says which
    for (int c = 0; c < lay.ncols; ++c) {
        const tatomcolumn_& col = lay.cols[c];
        if ((col.field == AF_X || col.field == AF_Y || col.field == AF_Z) &&
            (int)line.size() >= col.offset + col.width && !coordinateFillsColumns(line, lay, col, why))
            return false;
    }
    if ((int)line.size() < lay.minlen) {
        *why = "the line has " + std::to_string(line.size()) + " columns, fewer than the " +
               std::to_string(lay.minlen) + " of the layout";
        return false;
    }
    for (int c = 0; c < lay.ncols; ++c) {
        const tatomcolumn_& col = lay.cols[c];
        // the trailing columns come and go with the line length
        if ((int)line.size() < col.offset + col.width) continue;
        const std::string f = line.substr((size_t)col.offset, (size_t)col.width);
        tnumread_ r = NUM_OK;
        int iv = 0;
        switch (col.field) {
        case AF_SEGNAME: a->m_segname.Set(f.c_str()); break;
        case AF_RESNAME: a->m_resname.Set(f.c_str()); break;
        case AF_NAME: a->m_name.Set(f.c_str()); break;
        case AF_ALTLOC: a->m_altloc = isBlankText(f) ? 0 : f[0]; break;
        case AF_SEGID: {
            CmdPSF_TypeName segid(f.c_str());
            if (!segid.IsEmpty()) a->m_segname = segid;
            break;
        }
        case AF_SERIAL:
            iv = a->m_index + 1;
            r = readInt(f, &iv);
            if (r == NUM_OK) {
                if (iv < 1) {  // atom numbers start at 1
                    *why = "the atom number " + std::to_string(iv) + " is below 1";
                    return false;
                }
                a->m_index = iv - 1;
            }
            break;
        case AF_RESID:
            r = readInt(f, &a->m_resid);
            a->m_icode = 0;  // a bare number names no inserted residue
            break;
        case AF_RESIDTEXT:
            if (isBlankText(f))
                r = NUM_EMPTY;
            else if (!CmdPSF_Atom::ParseResidText(f.c_str(), &a->m_resid, &a->m_icode))
                r = NUM_BAD;  // more than a number and a letter ("12AB", "1'", "A12")
            break;
        case AF_PDBRESID: r = readPdbResid(f, &a->m_resid, &a->m_icode); break;
        case AF_MASSNO: r = readInt(f, &a->m_itype); break;
        case AF_IMOVE: r = readInt(f, &a->m_imove); break;
        case AF_CHARGE: r = readReal(f, &a->m_charge); break;
        case AF_MASS: r = readReal(f, &a->m_mass); break;
        case AF_ECH: r = readReal(f, &a->m_ech); break;
        case AF_EHA: r = readReal(f, &a->m_eha); break;
        case AF_X: r = readReal(f, &a->m_crd.x); break;
        case AF_Y: r = readReal(f, &a->m_crd.y); break;
        case AF_Z: r = readReal(f, &a->m_crd.z); break;
        case AF_BFACTOR: r = readReal(f, &a->m_bfactor); break;
        case AF_WEIGHT: r = readReal(f, &a->m_weight); break;
        case AF_NUMBER: r = readInt(f, &iv); break;
        }
        if (r == NUM_BAD || (r == NUM_EMPTY && col.required)) {
            *why = std::string("the ") + kFieldNames[col.field] + " (columns " + std::to_string(col.offset + 1) +
                   "-" + std::to_string(col.offset + col.width) + ") \"" + f + "\" is " +
                   (r == NUM_EMPTY ? "blank" : "not one: it cannot be read whole");
            return false;
        }
    }
    return true;
}

// MSF name word: the placeholder for an empty name, quotes around a name
// with blanks, so that splitting the line into words gives it back.
std::string msfNameWord(const CmdPSF_TypeName& n)
{
    if (n.IsEmpty()) return CmdPSF_Atom::MSFEMPTYNAME;
    std::string s(n.c_str());
    if (s.find_first_of(" \t") != std::string::npos) return "\"" + s + "\"";
    return s;
}

void setMsfName(CmdPSF_TypeName* n, const CmdString& word)
{
    if (word == CmdPSF_Atom::MSFEMPTYNAME)
        n->clear();
    else
        n->Set(word.c_str());
}

}  // namespace

// ------------------------------------------------------------------ record

CmdPSF_Atom::CmdPSF_Atom()
    : m_crd(UNSETCRD, UNSETCRD, UNSETCRD),
      m_ref1(0.0, 0.0, 0.0),
      m_ref2(0.0, 0.0, 0.0),
      m_charge(0.0),
      m_mass(0.0),
      m_weight(1.0),
      m_bfactor(-1.0),
      m_radius(-1.0),
      m_ech(0.0),
      m_eha(-0.0030114),
      m_friction(0.0),
      m_bCrdSet(false),
      m_index(0),
      m_resid(0),
      m_icode(0),
      m_altloc(0),
      m_itype(-1),
      m_imove(0),
      m_bDelete(false),
      m_name("unk"),
      m_resname("unk"),
      m_segname("unk")
{
}

CmdPSF_Atom::~CmdPSF_Atom() {}

bool CmdPSF_Atom::IsCrdInitiated() const
{
    if (m_bCrdSet) return true;
    const double d = std::fabs(m_crd.x - UNSETCRD) + std::fabs(m_crd.y - UNSETCRD) +
                     std::fabs(m_crd.z - UNSETCRD);
    return d > 1e-4;
}

void CmdPSF_Atom::SetCrd(const CmdPSF_Atom* other)
{
    m_crd.x = other->m_crd.x;
    m_crd.y = other->m_crd.y;
    m_crd.z = other->m_crd.z;
    m_bCrdSet = true;
}

void CmdPSF_Atom::SetCrd(const double* xyz)
{
    m_crd.x = xyz[0];
    m_crd.y = xyz[1];
    m_crd.z = xyz[2];
    m_bCrdSet = true;
}

CmdPSF_Atom* CmdPSF_Atom::ResetCoordinates()
{
    m_crd.x = m_crd.y = m_crd.z = UNSETCRD;
    m_bCrdSet = false;
    return this;
}

CmdPSF_Atom* CmdPSF_Atom::UnsetCoord()
{
    m_crd.x = m_crd.y = m_crd.z = UNSETCRD;
    return this;
}

// a NaN mass counts as heavy
bool CmdPSF_Atom::IsHeavyAtom() const { return !(m_mass <= 3.0); }

bool CmdPSF_Atom::IsHydrogen() const
{
    if (m_mass > 0.5 && m_mass < 2.5) return true;
    return m_typename == "H";
}

CmdString CmdPSF_Atom::GetDesc(bool withCoordinates) const
{
    const CmdString id = GetResidText();
    if (withCoordinates)
        return formatLine(" %s %6s %s %s %.3f %.3f %.3f", m_segname.c_str(), id.c_str(),
                          m_resname.c_str(), m_name.c_str(), m_crd.x, m_crd.y, m_crd.z);
    return formatLine(" %s %6s %s %s", m_segname.c_str(), id.c_str(), m_resname.c_str(),
                      m_name.c_str());
}

CmdString CmdPSF_Atom::GetResidText() const { return ResidText(m_resid, m_icode); }

CmdString CmdPSF_Atom::ResidText(int resid, char icode)
{
    if (icode) return formatLine("%d%c", resid, icode);
    return formatLine("%d", resid);
}

bool CmdPSF_Atom::ParseResidText(const char* text, int* resid, char* icode)
{
    if (!text) return false;
    std::string s(text);
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    if (a == std::string::npos) return false;
    s = s.substr(a, b - a + 1);
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    const long r = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || r < INT_MIN || r > INT_MAX) return false;
    // only digits, after an optional sign, before the code
    for (const char* q = (*p == '+' || *p == '-') ? p + 1 : p; q < end; ++q)
        if (*q < '0' || *q > '9') return false;
    char code = 0;
    if (*end) {
        code = *end;
        if (end[1] != 0 || !((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z'))) return false;
    }
    *resid = (int)r;
    *icode = code;
    return true;
}

bool CmdPSF_Atom::IsInBondtable(int a) const
{
    for (size_t k = m_bondtable.size(); k > 0; --k) {
        const int v = m_bondtable[k - 1];
        if (v == a) return true;
        if (v < a) return false;
    }
    return false;
}

void CmdPSF_Atom::AddAI2BondTable(int a)
{
    for (size_t k = 0; k < m_bondtable.size(); ++k) {
        if (m_bondtable[k] == a) return;
        if (m_bondtable[k] > a) {
            m_bondtable.insert(m_bondtable.begin() + (long)k, a);
            return;
        }
    }
    m_bondtable.push_back(a);
}

// ----------------------------------------------------------------- parsers

bool CmdPSF_Atom::SetByCharmmPSFFmtl(const CmdString& line, std::string* why)
{
    const std::string s(line.c_str());
    if ((int)s.size() >= g_layout_psfext.minlen) {
        m_ech = 0.0;
        m_eha = 0.0;
    }
    return parseColumns(this, s, g_layout_psfext, why);
}

bool CmdPSF_Atom::SetByCharmmPSFFmts(const CmdString& line, std::string* why)
{
    const std::string s(line.c_str());
    if ((int)s.size() >= g_layout_psfstd.minlen) {
        m_ech = 0.0;
        m_eha = 0.0;
    }
    return parseColumns(this, s, g_layout_psfstd, why);
}

bool CmdPSF_Atom::SetByCharmmCRDFmtl(const CmdString& line, std::string* why)
{
    return parseColumns(this, std::string(line.c_str()), g_layout_crdext, why);
}

bool CmdPSF_Atom::SetByCharmmCRDFmts(const CmdString& line, std::string* why)
{
    return parseColumns(this, std::string(line.c_str()), g_layout_crdstd, why);
}

bool CmdPSF_Atom::SetByPDBFmt(const CmdString& line, std::string* why)
{
    std::string none;
    if (!why) why = &none;
    std::string s(line.c_str());
    if ((int)s.size() < g_layout_pdb.minlen) {
        *why = "the line has " + std::to_string(s.size()) + " columns, fewer than the " +
               std::to_string(g_layout_pdb.minlen) + " that end the z coordinate";
        return false;
    }
    if (s.size() < 80) s.resize(80, ' ');
    // ATOM and two blanks, or digits there of a serial number past 99999
    const CmdString rec(s.substr(0, 6).c_str());
    const auto serialSpill = [](char c) { return c == ' ' || (c >= '0' && c <= '9'); };
    const bool atom = CmdString(s.substr(0, 4).c_str()).isSameNoCase("ATOM") && serialSpill(s[4]) && serialSpill(s[5]);
    if (!atom && !rec.isSameNoCase("HETATM")) {
        *why = "it is neither an ATOM nor a HETATM record";
        return false;
    }
    return parseColumns(this, s, g_layout_pdb, why);
}

bool CmdPSF_Atom::SetByTavirMSFFmt(const CmdString& line, std::string* why)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    std::string bad;
    if (!why) why = &bad;
    // a blank inside a number would shift every field after it
    if (w.size() != 19) {
        *why = "it holds " + std::to_string(w.size()) + " words, where an atom line has 19";
        return false;
    }

    // read every number first, so that a refused line leaves the record as it was
    int index = m_index, resid = m_resid, imove = m_imove;
    double x = m_crd.x, y = m_crd.y, z = m_crd.z;
    double r[9] = {m_charge, m_mass, m_friction, m_radius, m_weight, m_ech, m_eha, m_bfactor, 0};
    // the word of each number, and what it is
    const auto fails = [&](int k, const char* what) {
        *why = std::string("the ") + what + " \"" + w[(size_t)k].c_str() + "\" is not a number";
        return false;
    };
    static const char* const reals[] = {"friction", "radius", "weight", "first PSF extra real", "second PSF extra real",
                                        "B-factor"};
    if (readInt(w[1].c_str(), &index) == NUM_BAD) return fails(1, "index");
    char icode = m_icode;
    if (!isBlankText(w[3].c_str()) && !ParseResidText(w[3].c_str(), &resid, &icode))
        return fails(3, "residue number");
    if (readReal(w[7].c_str(), &x) == NUM_BAD) return fails(7, "x coordinate");
    if (readReal(w[8].c_str(), &y) == NUM_BAD) return fails(8, "y coordinate");
    if (readReal(w[9].c_str(), &z) == NUM_BAD) return fails(9, "z coordinate");
    if (readReal(w[10].c_str(), &r[0]) == NUM_BAD) return fails(10, "charge");
    if (readReal(w[11].c_str(), &r[1]) == NUM_BAD) return fails(11, "mass");
    if (readInt(w[12].c_str(), &imove) == NUM_BAD) return fails(12, "move flag");
    for (int k = 13; k <= 18; ++k)
        if (readReal(w[k].c_str(), &r[k - 11]) == NUM_BAD) return fails(k, reals[k - 13]);

    m_index = index;
    setMsfName(&m_segname, w[2]);
    m_resid = resid;
    m_icode = icode;
    setMsfName(&m_resname, w[4]);
    setMsfName(&m_name, w[5]);
    setMsfName(&m_typename, w[6]);
    m_crd.x = x;
    m_crd.y = y;
    m_crd.z = z;
    m_charge = r[0];
    m_mass = r[1];
    m_imove = imove;
    m_friction = r[2];
    m_radius = r[3];
    m_weight = r[4];
    m_ech = r[5];
    m_eha = r[6];
    m_bfactor = r[7];
    return true;
}

// -------------------------------------------------------------- formatters

CmdString CmdPSF_Atom::FormatChmPsfL(int serial, int massNumber) const
{
    return formatLine("%10d %-8s %-8s %-8s %-8s %4d %14.6g%14.6g%8d%14.6g%14.6g", serial,
                      m_segname.c_str(), GetResidText().c_str(), m_resname.c_str(), m_name.c_str(), massNumber,
                      m_charge, m_mass, m_imove, m_ech, m_eha);
}

CmdString CmdPSF_Atom::FormatChmPsfL(int serial, const CdaZuro* ff) const
{
    int massno = -1;
    if (ff && m_itype >= 0 && m_itype < (int)ff->m_atomtypes.size() &&
        ff->m_atomtypes[(size_t)m_itype].HasCharmmID())
        massno = ff->m_atomtypes[(size_t)m_itype].m_charmmid;
    return FormatChmPsfL(serial, massno);
}

CmdString CmdPSF_Atom::FormatChmCrd(int serial) const
{
    // the residue number, then the residue ID text with its insertion code
    return formatLine("%10d%10d  %-8s  %-8s%20.10f%20.10f%20.10f  %-8s  %-8s%20.10f", serial,
                      m_resid, m_resname.c_str(), m_name.c_str(), m_crd.x, m_crd.y, m_crd.z,
                      m_segname.c_str(), GetResidText().c_str(), m_bfactor);
}

CmdString CmdPSF_Atom::FormatTavirMSFFmt(int index) const
{
    // every real with the digits that read back the same double (a system
    // saved and loaded again gives the same energy bit for bit), right
    // aligned in the columns of the fixed layout where it fits them
    const auto r = [](double v) { return psfwrite::exactReal(v); };
    return formatLine("ATOM  %10d %8s %8s %8s %8s %8s %12s %12s %12s %10s %10s %8i %10s %10s %10s %10s %10s %10s",
                      index, msfNameWord(m_segname).c_str(), GetResidText().c_str(), msfNameWord(m_resname).c_str(),
                      msfNameWord(m_name).c_str(), msfNameWord(m_typename).c_str(), r(m_crd.x).c_str(),
                      r(m_crd.y).c_str(), r(m_crd.z).c_str(), r(m_charge).c_str(), r(m_mass).c_str(), m_imove,
                      r(m_friction).c_str(), r(m_radius).c_str(), r(m_weight).c_str(), r(m_ech).c_str(),
                      r(m_eha).c_str(), r(m_bfactor).c_str());
}

CmdString CmdPSF_Atom::FormatPDB(int serial) const
{
    // atom name: 4-character names start in column 13 (offset 12), shorter
    // ones one column later, as PDB readers expect
    char name[5] = "    ";
    const int n = m_name.len() < 4 ? m_name.len() : 4;
    if (n == 4)
        std::memcpy(name, m_name.c_str(), 4);
    else
        std::memcpy(name + 1, m_name.c_str(), (size_t)n);
    // residue name: up to three characters right-aligned in columns 18-20
    // as the standard has it, four (TIP3, HSD's relatives, lipids) in
    // columns 18-21 as CHARMM-style files have it; longer names are cut to
    // four (the writer warns)
    char resname[16] = {0};
    if (m_resname.len() <= 3)
        std::snprintf(resname, sizeof resname, "%3s ", m_resname.c_str());
    else
        std::memcpy(resname, m_resname.c_str(), 4);
    // the residue number in columns 23-26 and the insertion code in 27; a
    // number above 9999 is written modulo 10000, as the layout has it and
    // as other readers count on past the wrap (a reader that takes columns
    // 23-27 as one number would read a fifth digit where they see an
    // insertion code).  The writer refuses numbers below -999 (PDBOverflow).
    // Serial numbers wrap at 100000.
    char resfield[16];
    std::snprintf(resfield, sizeof resfield, "%4d%c", m_resid > 9999 ? m_resid % PDBRESIDWRAP : m_resid,
                  m_icode ? m_icode : ' ');
    if (serial >= 100000) serial %= 100000;
    // the segment name in columns 73-76 only, cut to their four characters
    // (the writer warns)
    return formatLine("ATOM  %5d %4s %4s%c%s   %8.3f%8.3f%8.3f%6.2f%6.2f%10.4s", serial, name, resname, ' ',
                      resfield, m_crd.x, m_crd.y, m_crd.z, m_weight, m_bfactor, m_segname.c_str());
}

namespace {

// v printed with fmt ("%8.3f") takes at most width characters, and is a number
bool fits(const char* fmt, double v, int width)
{
    if (!std::isfinite(v)) return false;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, fmt, v);
    return n > 0 && n <= width;
}

}  // namespace

const char* CmdPSF_Atom::PDBOverflow(double* value) const
{
    struct {
        const char* what;
        double v;
        const char* fmt;
        int width;
    } const fields[] = {{"x coordinate", m_crd.x, "%8.3f", 8},       {"y coordinate", m_crd.y, "%8.3f", 8},
                        {"z coordinate", m_crd.z, "%8.3f", 8},       {"occupancy (weight)", m_weight, "%6.2f", 6},
                        {"B-factor", m_bfactor, "%6.2f", 6}};
    for (const auto& f : fields) {
        if (fits(f.fmt, f.v, f.width)) continue;
        if (value) *value = f.v;
        return f.what;
    }
    if (m_resid < -999) {
        if (value) *value = m_resid;
        return "residue number";
    }
    return nullptr;
}

const char* CmdPSF_Atom::CrdOverflow(double* value) const
{
    const double v[4] = {m_crd.x, m_crd.y, m_crd.z, m_bfactor};
    const char* what[4] = {"x coordinate", "y coordinate", "z coordinate", "weighting (B-factor)"};
    for (int k = 0; k < 4; ++k) {
        if (fits("%20.10f", v[k], 20)) continue;
        if (value) *value = v[k];
        return what[k];
    }
    return nullptr;
}
