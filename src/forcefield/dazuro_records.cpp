// Parameter entries of the force field: parsing of entry lines, the own
// format's record lines and the flat copies for the force code.
#include "forcefield/dazuro_records.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mdnumtext.h"
#include "base/mdsysutility.h"

// Parses the words of parameter lines into entry objects, prints these objects as lines of the own
// text format and copies their numbers into flat records. A line is split into words, the words
// pass through the strict number readers here, and a word that is not a number makes set() return
// false. Several set() methods store names and numbers as they go, so an entry is usable only
// after true came back. Type indices are not filled here: they stay -1 until resolved elsewhere,
// and the matching methods compare these indices, not names. The 1-4 and Urey-Bradley values use
// -1 as the mark for "absent", which the writers and getters rely on.
bool dazuroWordToReal(const CmdString& word, double* v)
{
    return RealWord(word.c_str(), v);
}

bool dazuroWordToInt(const CmdString& word, int* v)
{
    if (IntWord(word.c_str(), v)) return true;
    // a real with an integral value, as some files write multiplicities
    double d;
    if (!dazuroWordToReal(word, &d)) return false;
    // "3.0" passes and gives 3, while "2.5" differs from its floor and is refused. The range is
    // tested before the cast because converting a double outside the range of int is undefined
    // behaviour.
    if (d != std::floor(d) || d < (double)INT_MIN || d > (double)INT_MAX) return false;
    *v = (int)d;
    return true;
}

namespace {

// The limit handed over is one less than the buffer size, and each set method uses this helper, so
// a long source comment cannot run past m_comment.
void copyComment(char* dst, const CmdString& comment)
{
    comment.copyTo(dst, DAZURO_COMMENTSIZE - 1);
}

bool wordToNumber(const CmdString& word, double* v)
{
    return dazuroWordToReal(word, v);
}

// The two overloads let readQuadEntry pick the parser from the type of its multiplicity argument:
// double for CdaZuro_Dihe, int for CdaZuro_Impr.
bool wordToNumber(const CmdString& word, int* v)
{
    return dazuroWordToInt(word, v);
}

// Reads "type1 type2 type3 type4 k n phase" of a dihedral or improper entry;
// the dihedral keeps its multiplicity as a real, the improper as an integer.
template <typename N>
bool readQuadEntry(const CmdString& line, CmdPSF_TypeName* const types[4], double* k, N* n, double* phase)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 7) return false;
    // The names are stored before the numbers are tested, and the && chain below stops at the
    // first bad number, so a refused line can leave the entry partly changed. Words after the
    // seventh are ignored.
    for (int i = 0; i < 4; i++) *types[i] = w[i];
    return dazuroWordToReal(w[4], k) && wordToNumber(w[5], n) && dazuroWordToReal(w[6], phase);
}

// True when the entry's types (t1..t4) equal a-b-c-d read either way round.
bool quadMatches(int t1, int t2, int t3, int t4, int a, int b, int c, int d)
{
    // Only the whole quartet may be reversed: an entry 1-2-3-4 matches 4-3-2-1 but not 4-2-3-1.
    return (t1 == a && t2 == b && t3 == c && t4 == d) || (t1 == d && t2 == c && t3 == b && t4 == a);
}

// The optional 1-4 pair (eps14, r14) of a nonbonded entry starting at word
// `first`; left unset (0, -1) when absent or unreadable.
void readOptional14(const std::vector<CmdString>& w, size_t first, double* eps14, double* r14)
{
    *eps14 = 0;
    *r14 = -1;
    if (w.size() >= first + 2) {
        double e14, rr14;
        // Both words are read into locals first, so the pair is taken whole or not at all. An
        // unreadable word here does not refuse the entry; it only leaves the 1-4 values marked
        // absent.
        if (dazuroWordToReal(w[first], &e14) && dazuroWordToReal(w[first + 1], &rr14)) {
            *eps14 = e14;
            *r14 = rr14;
        }
    }
}

// The length of a formatted line: snprintf's count, or what fitted when cut.
int formattedLength(int n, const char* buf)
{
    // When a line is cut, snprintf returns the length it would have needed, for example 5000,
    // while the buffer holds 4095 characters and the closing null. Returning 5000 would send the
    // caller past the end of the text.
    return n < DAZURO_LINEBUFSIZE ? n : (int)strlen(buf);
}

}  // namespace

// ============================================================ atom type

CdaZuro_AtomType::CdaZuro_AtomType()
    : m_mass(-1), m_real2(-1), m_int1(-1), m_int2(-1), m_charmmid(DAZURO_NOCHARMMID), m_autoid(false), m_srcline(0)
{
    // An empty string has to be in place from the start, since format() prints m_comment with %s
    // even if no set method ran.
    m_comment[0] = 0;
}

CdaZuro_AtomType::~CdaZuro_AtomType() {}

bool CdaZuro_AtomType::set(const CmdString& line, const CmdString& comment)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 6) return false;
    double mass, real2;
    int i1, i2, id = DAZURO_NOCHARMMID;
    // All numbers go into locals before any member is assigned, so a refused line leaves the atom
    // type as it was.
    if (!dazuroWordToReal(w[1], &mass) || !dazuroWordToReal(w[2], &real2) ||
        !dazuroWordToInt(w[3], &i1) || !dazuroWordToInt(w[4], &i2))
        return false;
    // The seventh word is optional, but if present it must be an integer. Without it id keeps
    // DAZURO_NOCHARMMID and HasCharmmID() is false.
    if (w.size() >= 7 && !dazuroWordToInt(w[6], &id)) return false;
    m_name = w[0];
    m_mass = mass;
    m_real2 = real2;
    m_int1 = i1;
    m_int2 = i2;
    // the writer marks a type without element by "-"
    if (w[5] == "-")
        m_element.clear();
    else
        m_element = w[5];
    m_charmmid = id;
    m_comment[0] = 0;
    copyComment(m_comment, comment);
    return true;
}

// Reads the words after MASS, where the number comes first and the name second, unlike in set().
// The number is stored as read, even if it is -1; m_autoid is not touched here.
bool CdaZuro_AtomType::setByCharmmTop(const CmdString& line, const CmdString& comment)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 3) {
        CsysUtility::logpfs("** MASS recorder must have more than 3 columns\n");
        return false;
    }
    int id;
    double mass;
    if (!dazuroWordToInt(w[0], &id) || !dazuroWordToReal(w[2], &mass)) return false;
    m_charmmid = id;
    m_name = w[1];
    m_mass = mass;
    // without an element word the previous MASS line's element stays
    if (w.size() >= 4) m_element = w[3];
    // The topology line has no values for these three, so they are set to 0, replacing the -1 of
    // the constructor or values from an earlier use of the object.
    m_real2 = 0;
    m_int1 = 0;
    m_int2 = 0;
    copyComment(m_comment, comment);
    return true;
}

int CdaZuro_AtomType::format(char* buf) const
{
    // The "-" for an empty element keeps the column count fixed. Without it, set() would take the
    // MASS number that follows as the element. The leading keyword is not part of what set()
    // expects: its first word is the type name.
    int n = snprintf(buf, DAZURO_LINEBUFSIZE, "ATOM_TYPE %8s %12.6f %12.6f %5d %5d %8s", m_name.c_str(),
                     m_mass, m_real2, m_int1, m_int2, m_element.isEmpty() ? "-" : m_element.c_str());
    if (n < 0 || n >= DAZURO_LINEBUFSIZE) return (int)strlen(buf);
    // The line is built in up to three pieces, with n as the length so far. Each piece is checked
    // before the next is appended, so the size left, DAZURO_LINEBUFSIZE - n, stays positive.
    if (HasCharmmID()) {
        int m = snprintf(buf + n, DAZURO_LINEBUFSIZE - n, " %6d", m_charmmid);
        if (m < 0 || n + m >= DAZURO_LINEBUFSIZE) return (int)strlen(buf);
        n += m;
    }
    int m = snprintf(buf + n, DAZURO_LINEBUFSIZE - n, "  #%s", m_comment);
    if (m < 0 || n + m >= DAZURO_LINEBUFSIZE) return (int)strlen(buf);
    return n + m;
}

// ================================================================= bond

CdaZuro_Bond::CdaZuro_Bond() : m_b0(0), m_k(0), m_itype1(-1), m_itype2(-1)
{
    m_comment[0] = 0;
}

CdaZuro_Bond::~CdaZuro_Bond() {}

bool CdaZuro_Bond::set(const CmdString& line, const CmdString& comment)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 4) return false;
    m_type1 = w[0];
    m_type2 = w[1];
    // The force constant stands before the equilibrium length in the line, the reverse of the
    // member order in the class; format() writes them in the same order.
    if (!dazuroWordToReal(w[2], &m_k)) return false;
    if (!dazuroWordToReal(w[3], &m_b0)) return false;
    copyComment(m_comment, comment);
    return true;
}

int CdaZuro_Bond::format(char* buf) const
{
    int n = snprintf(buf, DAZURO_LINEBUFSIZE, "BOND_TYPE %8s %8s %12.6f %12.6f  #%s", m_type1.c_str(),
                     m_type2.c_str(), m_k, m_b0, m_comment);
    return formattedLength(n, buf);
}

void CdaZuro_Bond::copyTo(tmdcore_type_bond_* rec) const
{
    rec->k = m_k;
    rec->b0 = m_b0;
}

// ================================================================ angle

CdaZuro_Angl::CdaZuro_Angl()
    : m_theta0(0), m_k(0), m_s0(-1), m_kub(-1), m_itype1(-1), m_itype2(-1), m_itype3(-1)
{
    m_comment[0] = 0;
}

CdaZuro_Angl::~CdaZuro_Angl() {}

bool CdaZuro_Angl::set(const CmdString& line, const CmdString& comment)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 5) return false;
    m_type1 = w[0];
    m_type2 = w[1];
    m_type3 = w[2];
    if (!dazuroWordToReal(w[3], &m_k)) return false;
    if (!dazuroWordToReal(w[4], &m_theta0)) return false;
    // Reset first, so that an object used for several lines does not keep the Urey-Bradley term of
    // an earlier angle. The term is read only if both words are there: a line of six words counts
    // as having none.
    m_kub = -1;
    m_s0 = -1;
    if (w.size() >= 7) {
        if (!dazuroWordToReal(w[5], &m_kub)) return false;
        if (!dazuroWordToReal(w[6], &m_s0)) return false;
    }
    copyComment(m_comment, comment);
    return true;
}

int CdaZuro_Angl::format(char* buf) const
{
    // The Urey-Bradley columns are written even when absent, as -1 and -1. Read back by set(),
    // they give m_s0 = -1, so HasUreyBradley() is still false.
    int n = snprintf(buf, DAZURO_LINEBUFSIZE, "ANGL_TYPE %8s %8s %8s %12.6f %12.6f %12.6f %12.6f  #%s",
                     m_type1.c_str(), m_type2.c_str(), m_type3.c_str(), m_k, m_theta0, m_kub, m_s0,
                     m_comment);
    return formattedLength(n, buf);
}

void CdaZuro_Angl::copyTo(tmdcore_type_angl_* rec) const
{
    // Copied without unit conversion: theta0 remains in degrees.
    rec->k = m_k;
    rec->theta0 = m_theta0;
}

// For an angle without the term this copies -1 into both fields, so HasUreyBradley() has to be
// asked before the record is used.
void CdaZuro_Angl::copyTo(tmdcore_type_urey_* rec) const
{
    rec->k = m_kub;
    rec->s0 = m_s0;
}

// ============================================================= dihedral

CdaZuro_Dihe::CdaZuro_Dihe()
    : m_delta(0), m_k(0), m_n(0), m_itype1(-1), m_itype2(-1), m_itype3(-1), m_itype4(-1)
{
    m_comment[0] = 0;
}

CdaZuro_Dihe::~CdaZuro_Dihe() {}

bool CdaZuro_Dihe::set(const CmdString& line, const CmdString& comment)
{
    CmdPSF_TypeName* const types[4] = {&m_type1, &m_type2, &m_type3, &m_type4};
    if (!readQuadEntry(line, types, &m_k, &m_n, &m_delta)) return false;
    copyComment(m_comment, comment);
    return true;
}

int CdaZuro_Dihe::format(char* buf) const
{
    // The multiplicity is printed as a real, matching the double that set() reads; the improper
    // prints an integer instead.
    int n = snprintf(buf, DAZURO_LINEBUFSIZE, "DIHE_TYPE %8s %8s %8s %8s %12.6f %12.6f %12.6f #%s",
                     m_type1.c_str(), m_type2.c_str(), m_type3.c_str(), m_type4.c_str(), m_k, m_n,
                     m_delta, m_comment);
    return formattedLength(n, buf);
}

void CdaZuro_Dihe::copyTo(tmdcore_type_dihe_* rec) const
{
    rec->k = m_k;
    rec->n = m_n;
    rec->delta = m_delta;
}

// Compares the resolved indices in the stored order only, so A-B-C-D and D-C-B-A count as
// different here, unlike in IsTypeFullMatched. Before the indices are resolved, two entries both
// hold -1 throughout and would compare equal.
bool CdaZuro_Dihe::IsSameType(const CdaZuro_Dihe* o) const
{
    return m_itype1 == o->m_itype1 && m_itype2 == o->m_itype2 && m_itype3 == o->m_itype3 &&
           m_itype4 == o->m_itype4;
}

// The wildcard index is compared like any other number, so an X entry does not match four real
// types here; IsTypeWildMatched covers that case.
bool CdaZuro_Dihe::IsTypeFullMatched(int a, int b, int c, int d) const
{
    return quadMatches(m_itype1, m_itype2, m_itype3, m_itype4, a, b, c, d);
}

bool CdaZuro_Dihe::IsTypeWildMatched(int b, int c) const
{
    // Both ends must be the wildcard. An entry with X at one end only is matched by neither this
    // test nor IsTypeFullMatched for real types.
    if (m_itype1 != DAZURO_WILDTYPE || m_itype4 != DAZURO_WILDTYPE) return false;
    return (m_itype2 == b && m_itype3 == c) || (m_itype2 == c && m_itype3 == b);
}

// ============================================================= improper

CdaZuro_Impr::CdaZuro_Impr()
    : m_psi0(0), m_k(0), m_n(0), m_itype1(-1), m_itype2(-1), m_itype3(-1), m_itype4(-1)
{
    m_comment[0] = 0;
}

CdaZuro_Impr::~CdaZuro_Impr() {}

bool CdaZuro_Impr::set(const CmdString& line, const CmdString& comment)
{
    CmdPSF_TypeName* const types[4] = {&m_type1, &m_type2, &m_type3, &m_type4};
    // The multiplicity must be integral: "2" and "2.0" are both read as 2, and "2.5" refuses the
    // entry.
    if (!readQuadEntry(line, types, &m_k, &m_n, &m_psi0)) return false;
    copyComment(m_comment, comment);
    return true;
}

int CdaZuro_Impr::format(char* buf) const
{
    int n = snprintf(buf, DAZURO_LINEBUFSIZE, "IMPR_TYPE %8s %8s %8s %8s %12.6f %d %12.6f  #%s",
                     m_type1.c_str(), m_type2.c_str(), m_type3.c_str(), m_type4.c_str(), m_k, m_n,
                     m_psi0, m_comment);
    return formattedLength(n, buf);
}

void CdaZuro_Impr::copyTo(tmdcore_type_impr_* rec) const
{
    rec->k = m_k;
    rec->psi0 = m_psi0;
    rec->n = m_n;
}

bool CdaZuro_Impr::IsSameType(const CdaZuro_Impr* o) const
{
    return m_itype1 == o->m_itype1 && m_itype2 == o->m_itype2 && m_itype3 == o->m_itype3 &&
           m_itype4 == o->m_itype4;
}

bool CdaZuro_Impr::IsTypeFullMatched(int a, int b, int c, int d) const
{
    return quadMatches(m_itype1, m_itype2, m_itype3, m_itype4, a, b, c, d);
}

// The mirror image of the dihedral rule: here the middle atoms are the wildcards and the ends
// decide. An entry 5-X-X-7 matches a = 7, d = 5 as well as a = 5, d = 7.
bool CdaZuro_Impr::IsTypeWildMatched(int a, int d) const
{
    if (m_itype2 != DAZURO_WILDTYPE || m_itype3 != DAZURO_WILDTYPE) return false;
    return (m_itype1 == a && m_itype4 == d) || (m_itype1 == d && m_itype4 == a);
}

// ============================================================ nonbonded

CdaZuro_Vdw::CdaZuro_Vdw() : m_eps(0), m_r(0), m_itype(-1), m_eps14(0), m_r14(-1)
{
    m_comment[0] = 0;
}

CdaZuro_Vdw::~CdaZuro_Vdw() {}

bool CdaZuro_Vdw::set(const CmdString& line, const CmdString& comment)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 4) return false;
    m_type = w[0];
    if (!dazuroWordToReal(w[2], &m_eps)) return false;
    if (!dazuroWordToReal(w[3], &m_r)) return false;
    // Word 1 and word 4 are the ignored columns, so the 1-4 pair is words 5 and 6 and needs a line
    // of at least seven words.
    readOptional14(w, 5, &m_eps14, &m_r14);
    copyComment(m_comment, comment);
    return true;
}

// The own format has no ignored columns, so set() cannot read it: given "A -0.02 2.2 -0.01 1.9" it
// would take 2.2 as the well depth. Here a bad 1-4 word refuses the entry, whereas set() merely
// treats the pair as absent.
bool CdaZuro_Vdw::setTavirFmt(const CmdString& line, const CmdString& comment)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 3) return false;
    m_type = w[0];
    if (!dazuroWordToReal(w[1], &m_eps)) return false;
    if (!dazuroWordToReal(w[2], &m_r)) return false;
    m_eps14 = 0;
    m_r14 = -1;
    if (w.size() >= 5) {
        if (!dazuroWordToReal(w[3], &m_eps14)) return false;
        if (!dazuroWordToReal(w[4], &m_r14)) return false;
    }
    copyComment(m_comment, comment);
    return true;
}

int CdaZuro_Vdw::format(char* buf) const
{
    int n;
    // The same test as in GetR14() and GetEps14(): a 1-4 radius of 0 or less counts as absent, and
    // its columns are left out.
    if (m_r14 > 0)
        n = snprintf(buf, DAZURO_LINEBUFSIZE, "VDW_TYPE %8s %12.6f %12.6f %12.6f %12.6f  #%s",
                     m_type.c_str(), m_eps, m_r, m_eps14, m_r14, m_comment);
    else
        n = snprintf(buf, DAZURO_LINEBUFSIZE, "VDW_TYPE %8s %12.6f %12.6f  #%s", m_type.c_str(), m_eps,
                     m_r, m_comment);
    return formattedLength(n, buf);
}

// Compares the regular values only, with an absolute tolerance of 1e-10; entries that differ just
// in their 1-4 values still count as the same.
bool CdaZuro_Vdw::IsSameReguParaValue(const CdaZuro_Vdw* o) const
{
    return std::fabs(m_eps - o->m_eps) < 1e-10 && std::fabs(m_r - o->m_r) < 1e-10;
}

// =============================================================== NBFIX

CdaZuro_VdwPair::CdaZuro_VdwPair()
    : m_eps(0), m_r(0), m_itype1(-1), m_itype2(-1), m_eps14(0), m_r14(-1)
{
    m_comment[0] = 0;
}

CdaZuro_VdwPair::~CdaZuro_VdwPair() {}

bool CdaZuro_VdwPair::set(const CmdString& line, const CmdString& comment)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.size() < 4) return false;
    m_type1 = w[0];
    m_type2 = w[1];
    if (!dazuroWordToReal(w[2], &m_eps)) return false;
    if (!dazuroWordToReal(w[3], &m_r)) return false;
    // There is no ignored column before the 1-4 pair in this layout, so it starts at word 4.
    readOptional14(w, 4, &m_eps14, &m_r14);
    copyComment(m_comment, comment);
    return true;
}

int CdaZuro_VdwPair::format(char* buf) const
{
    int n;
    if (m_r14 > 0)
        n = snprintf(buf, DAZURO_LINEBUFSIZE, "VDW_PAIR %8s %8s %12.6f %12.6f %12.6f %12.6f  #%s",
                     m_type1.c_str(), m_type2.c_str(), m_eps, m_r, m_eps14, m_r14, m_comment);
    else
        n = snprintf(buf, DAZURO_LINEBUFSIZE, "VDW_PAIR %8s %8s %12.6f %12.6f  #%s", m_type1.c_str(),
                     m_type2.c_str(), m_eps, m_r, m_comment);
    return formattedLength(n, buf);
}

void CdaZuro_VdwPair::copyTo(tmdcore_type_vdwp_* rec) const
{
    const double r6 = m_r * m_r * m_r * m_r * m_r * m_r;
    // With m_eps negative both coefficients come out positive, for an energy a/r^12 - b/r^6. For
    // m_eps = -0.1 and m_r = 2, r6 is 64, a is 409.6 and b is 12.8; at r = 2 this gives 0.1 - 0.2
    // = -0.1, the well depth.
    rec->a = -m_eps * r6 * r6;
    rec->b = -2.0 * m_eps * r6;
}

void CdaZuro_VdwPair::copyTo(tmdcore_type_vdwp14_* rec) const
{
    // Both getters test m_r14 > 0, so depth and distance come from the same set, never one of
    // each. An entry with a 1-4 distance and a 1-4 depth of 0 gives zero coefficients instead of
    // falling back to the regular values.
    const double e = GetEps14(), r = GetR14();
    const double r6 = r * r * r * r * r * r;
    rec->a = -e * r6 * r6;
    rec->b = -2.0 * e * r6;
}
