// CSelectExpr: the keyword tests of a leaf (one test such as "name CA CB",
// "resid 1:10", "around (resname LIG) cutoff 5").
//
// Range words: N, =N, a:b, <=N, <N, >=N, >N.  Integer ranges are inclusive;
// real ranges are widened by 2^-52 on both sides so that "mass 12" finds
// atoms of mass 12.  A number is read whole, as the files write numbers: a
// word that is not wholly one (1.5.2, 1abc, 1e, 0x10, nan, inf) is refused
// rather than guessed at, naming the word, and so is a geometric keyword
// whose number words are not numbers or whose cutoff is not positive.  A
// residue ID with an insertion code (14A) is no number but a residue.
#include <cfloat>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/mdnumtext.h"
#include "base/mdsysutility.h"
#include "base/predef.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_residue.h"
#include "molsys/selectexpr.h"

namespace {

// Nested selections ("around", the "in" clause) run a selection of their own
// inside a leaf; this bounds how deep such selections may nest.  The depth
// travels with the call, so selections evaluated at the same time never
// share it.
const int kMaxNestedSelections = 64;

struct IntRange {
    int lo, hi;
    bool holds(long v) const { return lo <= v && v <= hi; }
};

struct RealRange {
    double lo, hi;
    // lo - eps < v < hi + eps, written so that the margin is not lost to
    // rounding for values of magnitude above 1
    bool holds(double v) const { return (v - lo) > -MACEPSILONd && (hi - v) > -MACEPSILONd; }
};

// A number word, or the number part of a range word, is read whole as the
// files write numbers (base/mdnumtext.h): "1.5.2", "1abc", "1e", hexadecimal
// numbers, nan and inf are refused, never read in part.  *bad (when given)
// gets the part that is no number.
bool intPart(const std::string& t, int* v, std::string* bad)
{
    if (ReadIntField(t, v) == NUM_OK) return true;
    if (bad && !IsBlankField(t)) *bad = t;  // an empty part: the whole word is named
    return false;
}

bool realPart(const std::string& t, double* v, std::string* bad)
{
    if (ReadRealField(t, v) == NUM_OK) return true;
    if (bad && !IsBlankField(t)) *bad = t;  // an empty part: the whole word is named
    return false;
}

// Range words: N, =N, a:b (the colon not first), <=N, <N, >=N, >N; for
// integers <N ends at N-1 and >N starts at N+1.
bool readIntRange(const CmdString& w, IntRange* r, std::string* bad = nullptr)
{
    std::string s(w.c_str());
    if (bad) *bad = s;
    int lo = 0, hi = 0;
    if (s.compare(0, 2, "<=") == 0) {
        if (!intPart(s.substr(2), &hi, bad)) return false;
        lo = INT_MIN;
    } else if (s.compare(0, 2, ">=") == 0) {
        if (!intPart(s.substr(2), &lo, bad)) return false;
        hi = INT_MAX;
    } else if (s.compare(0, 1, "<") == 0) {
        if (!intPart(s.substr(1), &hi, bad)) return false;
        lo = INT_MIN;
        hi = (int)((unsigned)hi - 1u);  // wraps rather than overflow at INT_MIN
    } else if (s.compare(0, 1, ">") == 0) {
        if (!intPart(s.substr(1), &lo, bad)) return false;
        lo = (int)((unsigned)lo + 1u);
        hi = INT_MAX;
    } else if (s.compare(0, 1, "=") == 0) {
        if (!intPart(s.substr(1), &lo, bad)) return false;
        hi = lo;
    } else {
        const size_t c = s.find(':');
        if (c != std::string::npos && c > 0) {
            if (!intPart(s.substr(0, c), &lo, bad) || !intPart(s.substr(c + 1), &hi, bad)) return false;
        } else {
            if (!intPart(s, &lo, bad)) return false;
            hi = lo;
        }
    }
    r->lo = lo;
    r->hi = hi;
    return true;
}

// as readIntRange; < and > read like <= and >= (the tolerance widens them)
bool readRealRange(const CmdString& w, RealRange* r, std::string* bad = nullptr)
{
    std::string s(w.c_str());
    if (bad) *bad = s;
    double lo = 0.0, hi = 0.0;
    const size_t skip = s.compare(0, 2, "<=") == 0 || s.compare(0, 2, ">=") == 0 ? 2 : 1;
    if (s.compare(0, 1, "<") == 0) {
        if (!realPart(s.substr(skip), &hi, bad)) return false;
        lo = -DBL_MAX;
    } else if (s.compare(0, 1, ">") == 0) {
        if (!realPart(s.substr(skip), &lo, bad)) return false;
        hi = DBL_MAX;
    } else if (s.compare(0, 1, "=") == 0) {
        if (!realPart(s.substr(1), &lo, bad)) return false;
        hi = lo;
    } else {
        const size_t c = s.find(':');
        if (c != std::string::npos && c > 0) {
            if (!realPart(s.substr(0, c), &lo, bad) || !realPart(s.substr(c + 1), &hi, bad)) return false;
        } else {
            if (!realPart(s, &lo, bad)) return false;
            hi = lo;
        }
    }
    r->lo = lo;
    r->hi = hi;
    return true;
}

bool readReal(const CmdString& w, double* v) { return ReadRealField(w.c_str(), v) == NUM_OK; }

// the detail of a refused number word: the keyword and the word
CmdString badWord(const CmdString& key, const std::string& word)
{
    return CmdString((std::string(key.c_str()) + ": \"" + word + "\" is not a number").c_str());
}

template <class R> bool inAny(const std::vector<R>& ranges, double v)
{
    for (const R& r : ranges)
        if (r.holds(v)) return true;
    return false;
}

bool inAnyInt(const std::vector<IntRange>& ranges, long v)
{
    for (const IntRange& r : ranges)
        if (r.holds(v)) return true;
    return false;
}

// A residue range with an insertion code at one end or both (14A:14C,
// 12:14B).  Residues of numbers strictly between its ends are in it; of an
// end's number, with a code, those from (to) the residue of that code in
// the segment's order; without one, all of them.
struct CodeRange {
    int lo = 0, hi = 0;
    char locode = 0, hicode = 0;

    // positions first..last of a segment's residues (ascending number, codes
    // of one number in the segment's order) in the range; last < first
    // when none
    void Span(const std::vector<CmdPSF_Residue>& res, int* first, int* last) const
    {
        const int nr = (int)res.size();
        *first = nr;
        *last = -1;
        int k = 0;
        for (; k < nr && res[(size_t)k].m_resid < lo; k++) {
        }
        if (locode) {
            // the residue of that code, or past every residue of that number
            int c = k;
            while (c < nr && res[(size_t)c].m_resid == lo && res[(size_t)c].m_icode != locode) c++;
            if (c < nr && res[(size_t)c].m_resid == lo) k = c;
            else
                while (k < nr && res[(size_t)k].m_resid == lo) k++;
        }
        *first = k;
        k = nr - 1;
        for (; k >= 0 && res[(size_t)k].m_resid > hi; k--) {
        }
        if (hicode) {
            int c = k;
            while (c >= 0 && res[(size_t)c].m_resid == hi && res[(size_t)c].m_icode != hicode) c--;
            if (c >= 0 && res[(size_t)c].m_resid == hi) k = c;
            else
                while (k >= 0 && res[(size_t)k].m_resid == hi) k--;
        }
        *last = k;
    }
};

// "a:b" where a and b are residue IDs and one of them at least has a code
bool readCodeRange(const CmdString& w, CodeRange* r)
{
    const std::string s(w.c_str());
    const size_t c = s.find(':');
    if (c == std::string::npos || c == 0) return false;
    if (!CmdPSF_Atom::ParseResidText(s.substr(0, c).c_str(), &r->lo, &r->locode)) return false;
    if (!CmdPSF_Atom::ParseResidText(s.substr(c + 1).c_str(), &r->hi, &r->hicode)) return false;
    return r->locode || r->hicode;
}

bool isCutWord(const CmdString& w)
{
    return w.isOneOfNoCase(CmdString("cut"), CmdString("radius"), CmdString("cutoff"));
}

bool isKeyword(const CmdString& k, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (k.isSameNoCase(n)) return true;
    return false;
}

// the whole trimmed name against one trimmed pattern
bool nameMatches(const CmdPSF_TypeName& name, const std::vector<CmdString>& patterns)
{
    CmdString s(name.c_str());
    s.trim();
    for (const CmdString& p : patterns)
        if (s.wildcmpNoCaseESC(p)) return true;
    return false;
}

enum RealField { F_MASS, F_CHARGE, F_WEIGHT, F_RADIUS, F_BFACTOR, F_X, F_Y, F_Z };

double realField(const CmdPSF_Atom& a, RealField f)
{
    switch (f) {
    case F_MASS: return a.m_mass;
    case F_CHARGE: return a.m_charge;
    case F_WEIGHT: return a.m_weight;
    case F_RADIUS: return a.m_radius;
    case F_BFACTOR: return a.m_bfactor;
    case F_X: return a.m_crd.x;
    case F_Y: return a.m_crd.y;
    default: return a.m_crd.z;
    }
}

}  // namespace

bool CSelectExpr::Evaluate(const CmdPSF* psf, int nesting)
{
    if (!psf) return false;
    const int n = psf->GetAtomCount();
    if (!m_flags && !allocFlags(n)) return false;
    if (n > 0) memset(m_flags.get(), 0, (size_t)n);
    CmdString text(m_expr);
    text.trim();

    // tests of the whole text
    if (text.isSameNoCase("all")) {
        if (n > 0) memset(m_flags.get(), 1, (size_t)n);
        return true;
    }
    if (text.isSameNoCase("none")) return true;
    if (text.isSameNoCase("hydrogen")) {
        for (int k = 0; k < n; k++) m_flags[k] = psf->m_atoms[(size_t)k].IsHydrogen() ? 1 : 0;
        return true;
    }
    if (isKeyword(text, {"heavy atoms", "heavy atom", "heavyatom"})) {
        for (int k = 0; k < n; k++) m_flags[k] = psf->m_atoms[(size_t)k].IsHeavyAtom() ? 1 : 0;
        return true;
    }
    if (isKeyword(text, {"nocoord", "unset"})) {
        for (int k = 0; k < n; k++) m_flags[k] = psf->m_atoms[(size_t)k].IsCrdInitiated() ? 0 : 1;
        return true;
    }
    if (isKeyword(text, {"init", "havecoord", "hascoord"})) {
        for (int k = 0; k < n; k++) m_flags[k] = psf->m_atoms[(size_t)k].IsCrdInitiated() ? 1 : 0;
        return true;
    }

    // a user cluster by name (indices read from a file are checked)
    for (const CmdPSF_AtomGroup& g : psf->m_clusters) {
        if (!g.m_name.isSameNoCase(text)) continue;
        for (int a : g.m_atoms)
            if (a >= 0 && a < n) m_flags[a] = 1;
        return true;
    }

    std::vector<CmdString> words;
    text.splitWithBracket(&words, CmdString(" "));
    if (words.size() < 2) {
        WarningErrorExpr(CmdString("No enough arguments in keyword: "), words.empty() ? text : words[0]);
        return false;
    }
    return evaluateKeyword(psf, words, nesting);
}

bool CSelectExpr::evaluateKeyword(const CmdPSF* psf, const std::vector<CmdString>& words, int nesting)
{
    const int n = psf->GetAtomCount();
    const CmdString& key = words[0];
    const int w = (int)words.size();
    const CmdPSF_Atom* atoms = psf->GetAtoms();

    // --------------------------------------------------------- name patterns
    const bool byName = isKeyword(key, {"name", "atomn", "atomname", "type"});
    const bool byResn = isKeyword(key, {"resn", "residuename", "resname"});
    const bool bySegn = isKeyword(key, {"segname", "chainid", "seg", "segid", "segment", "segn"});
    if (byName || byResn || bySegn) {
        std::vector<CmdString> patterns;
        for (int i = 1; i < w; i++) {
            CmdString p(words[(size_t)i]);
            p.trim();
            patterns.push_back(p);
        }
        for (int k = 0; k < n; k++) {
            const CmdPSF_Atom& a = atoms[k];
            const CmdPSF_TypeName& nm = byName ? a.m_name : (byResn ? a.m_resname : a.m_segname);
            m_flags[k] = nameMatches(nm, patterns) ? 1 : 0;
        }
        return true;
    }

    // ------------------------------------------------ one residue, one atom
    const bool byRes = isKeyword(key, {"res", "residue"});
    if (byRes || key.isSameNoCase("atom")) {
        if (w != (byRes ? 3 : 4)) {
            WarningErrorExpr(CmdString("Wrong arguments in keyword: "), key);
            return false;
        }
        // the residue ID text: a number, and an insertion code when it has one
        int resid = 0;
        char icode = 0;
        if (!CmdPSF_Atom::ParseResidText(words[2].c_str(), &resid, &icode)) {
            WarningErrorExpr(CmdString("Wrong residue id in keyword: "), key);
            return false;
        }
        int found = 0, which = -1;
        for (int k = 0; k < n; k++) {
            const CmdPSF_Atom& a = atoms[k];
            if (a.m_resid != resid || a.m_icode != icode || !(a.m_segname == words[1])) continue;
            if (!byRes && !(a.m_name == words[3])) continue;
            m_flags[k] = 1;
            found++;
            which = k;
        }
        if (!byRes && found != 1) {
            if (which >= 0) memset(m_flags.get(), 0, (size_t)n);
            WarningErrorExpr(CmdString("Wrong Atom expression"));
            return false;
        }
        return true;
    }

    // ---------------------------------------------------- residue numbers
    if (isKeyword(key, {"seq", "residueindex", "resid", "reseq"})) {
        // numbers and ranges match the number whatever the insertion code;
        // a residue ID with a code (14A) matches that residue only; a range
        // with a code at either end (14A:14C, 12:14B) runs in each segment
        // from its first to its last residue in the segment's order
        std::vector<IntRange> ranges;
        std::vector<std::pair<int, char>> ids;
        std::vector<CodeRange> coded;
        for (int i = 1; i < w; i++) {
            const CmdString& word = words[(size_t)i];
            IntRange r;
            int id = 0;
            char code = 0;
            CodeRange cr;
            std::string bad(word.c_str());
            if (CmdPSF_Atom::ParseResidText(word.c_str(), &id, &code) && code) {
                ids.push_back(std::make_pair(id, code));
            } else if (readCodeRange(word, &cr)) {
                coded.push_back(cr);
            } else if (readIntRange(word, &r, &bad)) {  // no letter reads as a number
                ranges.push_back(r);
            } else {
                WarningErrorExpr(CmdString("error range in keyword: "), badWord(key, bad));
                return false;
            }
        }
        for (int k = 0; k < n; k++) {
            bool in = inAnyInt(ranges, atoms[k].m_resid);
            for (size_t j = 0; j < ids.size() && !in; j++)
                in = atoms[k].m_resid == ids[j].first && atoms[k].m_icode == ids[j].second;
            m_flags[k] = in ? 1 : 0;
        }
        if (!coded.empty()) {
            std::vector<CmdPSF_Segment> segs;
            psf->GetSegments(&segs);
            for (const CmdPSF_Segment& seg : segs)
                for (const CodeRange& cr : coded) {
                    int first = 0, last = -1;
                    cr.Span(seg.m_residues, &first, &last);
                    for (int r = first; r <= last; r++) {
                        const CmdPSF_AtomGroup& ra = seg.m_residues[(size_t)r].m_atoms;
                        for (int j = 0; j < ra.size(); j++) m_flags[ra[(unsigned)j]] = 1;
                    }
                }
        }
        return true;
    }

    // ---------------------------------------- positions in a candidate list
    const bool byIndex = isKeyword(key, {"atomi", "atomindex", "atomidx", "bynumber", "atomnumber", "iatom"});
    const bool bySegPos = isKeyword(key, {"isegment", "iseg"});
    const bool byResPos = isKeyword(key, {"resii", "residuei", "ires"});
    if (byIndex || bySegPos || byResPos) {
        int lastRange = w - 1;
        CmdPSF_AtomGroup cand;
        if (w >= 4) {
            if (!words[(size_t)(w - 2)].isSameNoCase("in")) {
                WarningErrorExpr(CmdString("bad iseg expression"), CmdString("bad subkeyword"));
                return false;
            }
            lastRange = w - 3;
            if (nesting + 1 > kMaxNestedSelections) {
                WarningErrorExpr(CmdString("selections nested too deeply in keyword: "), key);
                return false;
            }
            if (!cand.Set(words[(size_t)(w - 1)], psf, nesting + 1)) return false;
        } else {
            cand.SetAll(psf);
        }
        std::vector<IntRange> ranges;
        for (int i = 1; i <= lastRange; i++) {
            IntRange r;
            std::string bad;
            if (!readIntRange(words[(size_t)i], &r, &bad)) {
                WarningErrorExpr(CmdString("error range in keyword: "), badWord(key, bad));
                return false;
            }
            ranges.push_back(r);
        }
        // only the positions that exist are tested: an open range is never walked
        if (byIndex) {
            for (int k = 0; k < cand.size(); k++)
                if (inAnyInt(ranges, k)) m_flags[cand[(unsigned)k]] = 1;
        } else if (bySegPos) {
            std::vector<CmdPSF_Segment> segs;
            cand.BuildSegments(psf, &segs);
            for (size_t s = 0; s < segs.size(); s++) {
                if (!inAnyInt(ranges, (long)s)) continue;
                for (int a : segs[s].m_atoms.m_atoms) m_flags[a] = 1;
            }
        } else {
            std::vector<CmdPSF_Residue> res;
            cand.BuildResidues(psf, &res);
            for (size_t r = 0; r < res.size(); r++) {
                if (!inAnyInt(ranges, (long)r)) continue;
                for (int a : res[r].m_atoms.m_atoms) m_flags[a] = 1;
            }
        }
        return true;
    }

    // ------------------------------------------------- real-valued fields
    struct RealKey {
        const char* names[4];
        RealField field;
    };
    static const RealKey realKeys[] = {
        {{"mass", nullptr, nullptr, nullptr}, F_MASS},
        {{"q", "charge", nullptr, nullptr}, F_CHARGE},
        {{"weight", nullptr, nullptr, nullptr}, F_WEIGHT},
        {{"Rvdw", "vdwR", "radius", "vdwradius"}, F_RADIUS},
        {{"tempfactor", "bfactor", nullptr, nullptr}, F_BFACTOR},
        {{"x", "coordx", nullptr, nullptr}, F_X},
        {{"y", "coordy", nullptr, nullptr}, F_Y},
        {{"z", "coordz", nullptr, nullptr}, F_Z},
    };
    for (const RealKey& rk : realKeys) {
        bool hit = false;
        for (const char* nm : rk.names) hit = hit || (nm && key.isSameNoCase(nm));
        if (!hit) continue;
        std::vector<RealRange> ranges;
        for (int i = 1; i < w; i++) {
            RealRange r;
            std::string bad;
            if (!readRealRange(words[(size_t)i], &r, &bad)) {
                WarningErrorExpr(CmdString("error range in keyword: "), badWord(key, bad));
                return false;
            }
            ranges.push_back(r);
        }
        for (int k = 0; k < n; k++) m_flags[k] = inAny(ranges, realField(atoms[k], rk.field)) ? 1 : 0;
        return true;
    }

    // ------------------------------------------------------------ geometry
    // minimum word count (keyword included), position of the cutoff word
    // (-1: none), number words read (from word 1 on; "around" reads its own)
    int minWords = 0, cutPos = -1, nnum = 0;
    int kind = 0;
    if (isKeyword(key, {"topoint", "toxyz", "point"})) {
        kind = 1, minWords = 6, cutPos = 4, nnum = 3;
    } else if (key.isSameNoCase("toline")) {
        kind = 2, minWords = 9, cutPos = 7, nnum = 6;
    } else if (key.isSameNoCase("toplane")) {
        kind = 3, minWords = 7, cutPos = 5, nnum = 4;
    } else if (key.isSameNoCase("around")) {
        kind = 4, minWords = 4, cutPos = w - 2, nnum = 0;
    } else if (key.isSameNoCase("inrange")) {
        kind = 5, minWords = 7, cutPos = -1, nnum = 6;
    } else if (key.isSameNoCase("inrangercut")) {
        kind = 6, minWords = 8, cutPos = -1, nnum = 7;
    } else {
        WarningErrorExpr(CmdString("Unknown keyword: "), key);
        return false;
    }
    if (w < minWords) {
        WarningErrorExpr(CmdString("No enough arguments in keyword: "), key);
        return false;
    }
    if (cutPos >= 0 && !isCutWord(words[(size_t)cutPos])) {
        WarningErrorExpr(CmdString("bad arguments in keyword: "), key);
        return false;
    }
    double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < nnum; i++) {
        if (!readReal(words[(size_t)(i + 1)], &v[i])) {
            WarningErrorExpr(CmdString("bad arguments in keyword: "), badWord(key, words[(size_t)(i + 1)].c_str()));
            return false;
        }
    }
    double r = 0.0;
    if (cutPos >= 0) {
        const CmdString& cw = words[(size_t)(cutPos + 1)];
        if (!readReal(cw, &r)) {
            WarningErrorExpr(CmdString("bad arguments in keyword: "), badWord(key, cw.c_str()));
            return false;
        }
        if (!(r > 0.0)) {
            WarningErrorExpr(CmdString("bad arguments in keyword: "),
                             CmdString((std::string(key.c_str()) + ": the cutoff \"" + cw.c_str() +
                                        "\" is not above 0").c_str()));
            return false;
        }
    }
    const double r2 = r * r;

    switch (kind) {
    case 1: {
        const CmdXYZCoord p(v[0], v[1], v[2]);
        for (int k = 0; k < n; k++) m_flags[k] = atoms[k].m_crd.sDistanceWithPoint(p) < r2 ? 1 : 0;
        return true;
    }
    case 2: {
        const CmdXYZCoord p0(v[0], v[1], v[2]), d(v[3], v[4], v[5]);
        // a zero direction gives no foot point, and no atom
        for (int k = 0; k < n; k++) {
            const CmdXYZCoord f = atoms[k].m_crd.ProjectAtLine(&d, &p0);
            m_flags[k] = atoms[k].m_crd.sDistanceWithPoint(f) < r2 ? 1 : 0;
        }
        return true;
    }
    case 3: {
        // the distance from the plane ax+by+cz+d=0 is |s|/|n|, s the left
        // side at the atom and n = (a, b, c) of any length; a zero normal
        // makes no plane, and no atom
        const double nn = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        for (int k = 0; k < n; k++) {
            const CmdXYZCoord& q = atoms[k].m_crd;
            const double s = v[0] * q.x + v[1] * q.y + v[2] * q.z + v[3];
            m_flags[k] = s * s < r2 * nn ? 1 : 0;
        }
        return true;
    }
    case 5: {
        const CmdXYZCoord lo(v[0], v[1], v[2]), hi(v[3], v[4], v[5]);
        for (int k = 0; k < n; k++) m_flags[k] = atoms[k].m_crd.InRange(lo, hi) ? 1 : 0;
        return true;
    }
    case 6: {
        const CmdXYZCoord lo(v[0], v[1], v[2]), hi(v[3], v[4], v[5]);
        for (int k = 0; k < n; k++) m_flags[k] = atoms[k].m_crd.InRangeRcut(lo, hi, v[6]) ? 1 : 0;
        return true;
    }
    default:
        break;
    }

    // around: the words between the keyword and the cutoff word form a
    // selection of their own
    CmdString inner;
    for (int i = 1; i <= w - 3; i++) {
        if (i > 1) inner += " ";
        inner += words[(size_t)i];
    }
    std::vector<int> group;
    if (nesting + 1 > kMaxNestedSelections) {
        WarningErrorExpr(CmdString("selections nested too deeply in keyword: "), key);
        return false;
    }
    if (!psf->doSelect(inner, &group, nesting + 1)) return false;
    if (n == 0) return true;
    std::unique_ptr<bool[]> near(new (std::nothrow) bool[(size_t)n]);
    if (!near) {
        CsysUtility::logpf("ran out of memory\n");
        return false;
    }
    psf->doSelectAround_withPBC(&group, r, near.get());
    for (int k = 0; k < n; k++) m_flags[k] = near[(size_t)k] ? 1 : 0;
    return true;
}
