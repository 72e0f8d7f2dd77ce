// Script variables and the parsing of one assignment text.
#include "script/mdstringvarlist.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mdsysutility.h"
#include "script/miscmathexpr.h"

namespace {

// Longest answer line kept from standard input, in characters.
const int kMaxInputLine = 4095;

// Reads an integer the way "%d" does at the start of a text, but clamps
// instead of overflowing; 0 when the text does not begin with a number.
int readIndex(const char* s)
{
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

// An array index of an assignment: the whole (trimmed) text is one integer
// that fits; false for 1.5, 1e10, 3x or an empty index.
bool readWholeIndex(const CmdString& text, int* idx)
{
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end != 0) return false;
    *idx = (int)v;
    return true;
}

// The number a text begins with, as "%lf" reads it; false when it reads none.
bool readNumber(const CmdString& s, double* x)
{
    return sscanf(s.c_str(), "%lf", x) == 1;
}

CmdString formatReal(double v)
{
    CmdString s;
    s.format("%.12g", v);
    s.trim();
    return s;
}

// gettext(default,min,max): the answer typed on standard input, the default
// for an empty answer (or when the input has ended), clipped to the bounds.
CmdString readInteractive(const CmdString& args)
{
    std::vector<CmdString> parts;
    args.splitIntoArgs(&parts, CmdString(","), true);
    CmdString def, lo, hi;
    if (parts.size() > 0) def = parts[0];
    if (parts.size() > 1) lo = parts[1];
    if (parts.size() > 2) hi = parts[2];

    CmdString answer;
    if (!CmdStringVarList::ReadInputLine(&answer, true) || answer.isEmpty()) return def;
    if (lo.isEmpty() && hi.isEmpty()) return answer;

    double vlo = -DBL_MAX, vhi = DBL_MAX, x = NAN;
    if (lo.isNotEmpty() && !readNumber(lo, &vlo)) vlo = -DBL_MAX;
    if (hi.isNotEmpty() && !readNumber(hi, &vhi)) vhi = DBL_MAX;
    if (!readNumber(answer, &x)) x = NAN;

    if (std::isnan(x)) {
        // an answer that is no number cannot be compared: the lower bound
        // stands in for it, or the upper one when only that is given
        return lo.isNotEmpty() ? lo : hi;
    }
    // an absent bound is no limit (not even for an infinite answer)
    if (!(x >= vlo) && lo.isNotEmpty()) answer = lo;
    if (x > vhi && hi.isNotEmpty()) answer = hi;
    return answer;
}

}  // namespace

// ------------------------------------------------------------ CmdStringVar

CmdStringVar::CmdStringVar() : index(0) {}

CmdStringVar::~CmdStringVar() {}

void CmdStringVar::SetName(CmdString s)
{
    name = s;
    name.trim();
}

void CmdStringVar::SetValue(CmdString s, int idx)
{
    value = s;
    index = idx;
}

void CmdStringVar::SetValue(long v, int idx)
{
    value.format("%ld", v);
    index = idx;
}

void CmdStringVar::SetValue(int v, int idx)
{
    value.format("%d", v);
    index = idx;
}

void CmdStringVar::SetValue(double v, int idx)
{
    value = formatReal(v);
    index = idx;
}

bool CmdStringVar::toInt(int* v) const
{
    return sscanf(value.c_str(), "%d", v) == 1;
}

bool CmdStringVar::toReal(double* v) const
{
    return sscanf(value.c_str(), "%lf", v) == 1;
}

bool CmdStringVar::Set(CmdString text)
{
    if (text.len() < 2) return false;
    // the first character is never the separator, so "=5" has no name
    const int sep = text.find(1UL, '=');
    if (sep < 0) return false;

    CmdString nm = text.left((unsigned long)sep);
    nm.trim();
    int idx = 0;
    if (nm.isEndWith(']')) {
        const int open = nm.findlast('[');
        if (open == 0) {
            CsysUtility::logpfs("** invalid varaiable: no name\n");
            return false;
        }
        if (open < 0) {
            CsysUtility::logpfs("** invalid variable expr\n");
            return false;
        }
        CmdString inside = nm.mid((unsigned long)open + 1, (unsigned long)(nm.len() - open - 2));
        inside.trim();
        if (!readWholeIndex(inside, &idx)) {
            CsysUtility::logpfs("** array index \"%s\" of %s is not a whole number in range\n", inside.c_str(),
                                nm.left((unsigned long)open).c_str());
            return false;
        }
        nm = nm.left((unsigned long)open);
        nm.trim();
    }
    SetName(nm);

    CmdString v(text.c_str() + sep + 1);
    v.trim();
    const int n = v.len();
    if (n == 0) {
        SetValue(CmdString(), idx);
        return true;
    }
    if (n > 1 && v[0] == '"' && v[n - 1] == '"') {
        v.tackoffquote();
        SetValue(v, idx);
        return true;
    }
    if (n > 1 && v.isHeadNoCase("gettext(") && v[n - 1] == ')') {
        const int head = (int)strlen("gettext(");
        CmdString args = v.mid((unsigned long)head, (unsigned long)(n - head - 1));
        SetValue(readInteractive(args), idx);
        return true;
    }
    // Arithmetic that has no value (1/0, sqrt(-1), 1e999) or does not parse
    // ("(10*2", "10*2+", "2 3", "0,5*2") fails the line: its text would go
    // on as if it were a number.  Words are texts ("../run", "1ubq",
    // "5dhfr/run1"), and so are lists of numbers ("1,0,0").  A call of a
    // string function is its result as it gives it (strleft($f,3) of
    // "007.pdb" is "007"); one inside arithmetic is a number.
    const CmiscMathExpr::ScriptValue r = CmiscMathExpr::ReadScriptValue(v);
    switch (r.kind) {
    case CmiscMathExpr::kNumber:
        if (r.call) SetValue(r.text, idx);
        else SetValue(r.number, idx);
        return true;
    case CmiscMathExpr::kText:
        SetValue(r.text, idx);
        return true;
    default:
        CsysUtility::logpfs("** %s: %s cannot be computed (%s); %s is left as it was%s\n", text.c_str(), v.c_str(),
                            r.why.c_str(), name.c_str(), CmiscMathExpr::QuoteHint(v, name + "=").c_str());
        return false;
    }
}

// -------------------------------------------------------- CmdStringVarList

CmdStringVarList::CmdStringVarList() {}

CmdStringVarList::~CmdStringVarList() {}

void CmdStringVarList::Clear()
{
    m_vars.clear();
    m_index.clear();
}

// The array index first, then the name with its ASCII letters in lower case
// (as CmdString compares without case); the index ends at the first blank.
std::string CmdStringVarList::key(const CmdString& name, int idx)
{
    std::string k = std::to_string(idx);
    k += ' ';
    for (const char* c = name.c_str(); *c; ++c) k += (*c >= 'A' && *c <= 'Z') ? (char)(*c - 'A' + 'a') : *c;
    return k;
}

int CmdStringVarList::find(const CmdString& name, int idx) const
{
    const auto it = m_index.find(key(name, idx));
    return it == m_index.end() ? -1 : it->second;
}

bool CmdStringVarList::Add(CmdString assignment)
{
    CmdStringVar var;
    if (!var.Set(assignment)) return false;
    return Add_(var, true);
}

bool CmdStringVarList::Add(CmdString name, CmdString value, int idx)
{
    return AddVerbose(name, value, idx, true);
}

bool CmdStringVarList::Add(CmdString name, long value, int idx)
{
    CmdStringVar var;
    var.SetName(name);
    var.SetValue(value, idx);
    return Add_(var, true);
}

bool CmdStringVarList::Add(CmdString name, int value, int idx)
{
    CmdStringVar var;
    var.SetName(name);
    var.SetValue(value, idx);
    return Add_(var, true);
}

bool CmdStringVarList::Add(CmdString name, double value, int idx)
{
    CmdStringVar var;
    var.SetName(name);
    var.SetValue(value, idx);
    return Add_(var, true);
}

bool CmdStringVarList::AddVerbose(CmdString name, CmdString value, int idx, bool report)
{
    CmdStringVar var;
    var.SetName(name);
    var.SetValue(value, idx);
    return Add_(var, report);
}

bool CmdStringVarList::Add_(CmdStringVar var, bool report)
{
    const bool print = report && CsysUtility::m_mainargv.verbose >= 0;
    const int at = find(var.name, var.index);
    if (at >= 0) {
        CmdStringVar& e = m_vars[(size_t)at];
        e.name = var.name;   // the spelling of the latest assignment wins
        e.value = var.value;
        e.index = var.index;
        if (print) {
            if (var.index != 0)
                CsysUtility::logpf("      var$: %s[%d] <-- %s\n", var.name.c_str(), var.index,
                                   var.value.c_str());
            else
                CsysUtility::logpf("      var$: %s <-- %s\n", var.name.c_str(), var.value.c_str());
        }
        return true;
    }
    m_index.emplace(key(var.name, var.index), (int)m_vars.size());
    m_vars.push_back(var);
    if (print) {
        if (var.index != 0)
            CsysUtility::logpf("  new var$: %s[%d] <-- %s\n", var.name.c_str(), var.index,
                               var.value.c_str());
        else
            CsysUtility::logpf("  new var$: %s <-- %s\n", var.name.c_str(), var.value.c_str());
    }
    return true;
}

void CmdStringVarList::SplitNameIndex(const CmdString& text, CmdString* name, int* idx)
{
    *idx = 0;
    *name = text;
    if (!text.isEndWith(']')) return;
    const int open = text.findlast('[');
    if (open < 1) return;
    CmdString inside = text.mid((unsigned long)open + 1, (unsigned long)(text.len() - open - 2));
    *idx = readIndex(inside.c_str());
    *name = text.left((unsigned long)open);
}

bool CmdStringVarList::IsVar(CmdString text) const
{
    CmdString nm;
    int idx = 0;
    SplitNameIndex(text, &nm, &idx);
    return find(nm, idx) >= 0;
}

bool CmdStringVarList::GetValue(CmdString text, CmdString* value) const
{
    CmdString nm;
    int idx = 0;
    SplitNameIndex(text, &nm, &idx);
    const int at = find(nm, idx);
    if (at >= 0) {
        *value = m_vars[(size_t)at].value;
        return true;
    }
    if (idx <= 0)
        CsysUtility::logpfs("** no variable %s found\n", nm.c_str());
    else
        CsysUtility::logpfs("** no variable %s[%d] found\n", nm.c_str(), idx);
    return false;
}

bool CmdStringVarList::ApplyOperator(CmdString target, char op, double operand)
{
    if (op != '+' && op != '-' && op != '*' && op != '/' && op != '%') return false;
    if (!IsVar(target)) return false;
    CmdString nm, cur;
    int idx = 0;
    SplitNameIndex(target, &nm, &idx);
    GetValue(target, &cur);
    double x = 0;
    if (!CmiscMathExpr::IsNumberText(cur, &x)) {
        CsysUtility::logpfs("** %s %c= %g: %s holds \"%s\", which is no number; %s is left as it was\n",
                            target.c_str(), op, operand, target.c_str(), cur.c_str(), target.c_str());
        return false;
    }
    switch (op) {
    case '+': x += operand; break;
    case '-': x -= operand; break;
    case '*': x *= operand; break;
    case '/': x /= operand; break;
    default: x = fmod(x, operand); break;
    }
    if (!std::isfinite(x)) {
        CsysUtility::logpfs("** %s %c= %g: the result is not a finite number; %s is left as it was\n", target.c_str(),
                            op, operand, target.c_str());
        return false;
    }
    return Add(nm, x, idx);
}

bool CmdStringVarList::ApplyOperator(CmdString target, char op, const CmdString& operand, const CmdString& line)
{
    double b = 0.0;
    CmdString why, text = operand;
    text.trim();
    if (!CmiscMathExpr::BeginsLikeArithmetic(text)) why = "it is no number";
    if (why.isNotEmpty() || !CmiscMathExpr::Compute(text, &b, &why)) {
        CsysUtility::logpfs("** %s: %s cannot be computed (%s); %s is left as it was\n", line.c_str(), text.c_str(),
                            why.c_str(), target.c_str());
        return false;
    }
    if ((op == '/' || op == '%') && b == 0.0) {
        CsysUtility::logpfs("** division by zero in %s\n", line.c_str());
        return false;
    }
    return ApplyOperator(target, op, b);
}

CmdStringVarList::InputSharing CmdStringVarList::s_sharing;

bool CmdStringVarList::ReadInputLine(CmdString* line, bool collective)
{
    // in replica mode every process runs a script of its own and answers for
    // itself; the start-up installs a sharing only where processes share one
    // simulation and must agree on the answer
    const bool shared = collective && s_sharing.reads && s_sharing.share;
    std::vector<char> buf;
    int status = 0;   // 1: a line (possibly empty) was read; 0: input had ended
    if (!shared || s_sharing.reads()) {
        buf.reserve(128);
        int c;
        bool any = false;
        while ((c = getchar()) != EOF) {
            any = true;
            if (c == '\n') break;
            if ((int)buf.size() < kMaxInputLine) buf.push_back((char)c);
        }
        status = any ? 1 : 0;
    }
    if (shared) s_sharing.share(&status, &buf);
    // a NUL typed into the answer ends the text, as it would in any string
    buf.push_back('\0');
    line->Set(buf.data());
    return status != 0;
}
