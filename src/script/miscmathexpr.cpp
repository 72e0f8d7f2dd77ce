// Arithmetic expression trees of the script language.
#include "script/miscmathexpr.h"
#include "script/miscexprtree.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mdsysutility.h"
#include "base/predef.h"

std::vector<CmdString> CmiscMathExpr::m_op1;
std::vector<CmdString> CmiscMathExpr::m_op2;
std::vector<CmdString> CmiscMathExpr::m_sop;
std::vector<CmdString> CmiscMathExpr::m_sopm;

namespace {

// A whole number text of the arithmetic: digits with an optional point, or
// a point and digits, then an optional exponent; a sign may lead.  Nothing
// else may follow: "3abc", "2.pdb" and "4)" are no numbers.
bool readWholeNumber(const char* s, double* v)
{
    const char* p = s;
    if (*p == '+' || *p == '-') p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9') p++, digits++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits++;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!(*p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') p++;
    }
    if (*p != 0) return false;
    *v = strtod(s, nullptr);
    return true;
}

// Why the brackets of a text do not pair, or null when they do.
const char* unpairedBrackets(const CmdString& s)
{
    int depth = 0;
    for (const char* c = s.c_str(); *c; ++c) {
        if (*c == '(') depth++;
        if (*c == ')' && --depth < 0) return "a ')' closes no '('";
    }
    return depth > 0 ? "a '(' is never closed" : nullptr;
}

bool isOperandEnd(char c) { return isalnum((unsigned char)c) || c == '.' || c == ')' || c == '_'; }
bool isOperandStart(char c) { return isalnum((unsigned char)c) || c == '.' || c == '(' || c == '_'; }

// Two operands with only blanks between them ("2 3", "1 2+3"): the blanks
// are removed before the text is cut, which would join them into another
// number.  A function name before its bracket ("sqrt (4)") is no operand.
bool operandsSideBySide(const CmdString& s)
{
    const char* t = s.c_str();
    for (int i = 1; t[i]; ++i) {
        if (t[i] != ' ' && t[i] != '\t') continue;
        int j = i;
        while (t[j] == ' ' || t[j] == '\t') j++;
        const char a = t[i - 1], b = t[j];
        if (b && isOperandEnd(a) && isOperandStart(b) && !(isalpha((unsigned char)a) && b == '(')) return true;
        i = j - 1;
    }
    return false;
}

// The characters that cut a word into its parts: the operators, the comma,
// and "^" (no operator, but "2^3" is meant as arithmetic).  A sign after the
// "e" of an exponent ("1e-5") stays in its number.
bool cutsWord(const std::string& s, size_t i)
{
    const char c = s[i];
    if (c == '+' || c == '-')
        return !(i >= 2 && (s[i - 1] == 'e' || s[i - 1] == 'E') &&
                 (isdigit((unsigned char)s[i - 2]) || s[i - 2] == '.'));
    return c == '*' || c == '/' || c == '%' || c == ',' || c == '^' || c == '~';
}

// One word that holds a text: no blank and no bracket, no operator at its
// end nor one other than "-" at its start ("-nobak" is an option's name),
// and a part between its operators that is no number: "1ubq", "2.pdb",
// "5dhfr/run1", "3-site", "2*x".  Arithmetic with a fault of its own
// ("10*2+", "(10*2", "2 3", "2**3") is none.
bool isWordWithText(const std::string& s)
{
    if (s.empty() || s.find_first_of(" \t()") != std::string::npos) return false;
    if (strchr("+*/%,^~", s.front()) || strchr("+-*/%,^~", s.back())) return false;
    size_t from = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i < s.size() && !cutsWord(s, i)) continue;
        if (i > from && !CmiscMathExpr::IsNumberText(CmdString(s.substr(from, i - from).c_str())))
            return true;
        from = i + 1;
    }
    return false;
}

// Numbers with commas between them and nothing else: "1,0,0", "-2, 5".
bool isListOfNumbers(const std::string& s)
{
    if (s.find(',') == std::string::npos) return false;
    size_t from = 0;
    for (;;) {
        const size_t comma = s.find(',', from);
        const std::string part = s.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!CmiscMathExpr::IsNumberText(CmdString(part.c_str()))) return false;
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// A call of a string function: where it begins and the ")" that ends it.
struct tcall_ {
    int begin, end;
};

// The calls of string functions in a text, each at the start of an operand
// (not "mystrlen(", "x.strlen("); quoted texts and the insides of the calls
// are not searched.  A call whose bracket is never closed ends the search:
// the arithmetic says what is wrong with it.
std::vector<tcall_> stringCalls(const CmdString& s)
{
    std::vector<tcall_> calls;
    bool quoted = false;
    for (int i = 0; i < s.len(); i++) {
        const char c = s[(unsigned long)i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        const char before = i > 0 ? s[(unsigned long)i - 1] : ' ';
        if (isalnum((unsigned char)before) || before == '_' || before == '.') continue;
        const int head = s.StringFuncHead(i);
        if (head == 0) continue;
        const int close = s.ClosingBracket(i + head - 1);
        if (close < 0) break;
        calls.push_back({i, close});
        i = close;
    }
    return calls;
}

// The text with each call replaced by `by(call)`; false at the first call
// for which `by` fails.
template <class F>
bool replaceCalls(const CmdString& s, const std::vector<tcall_>& calls, CmdString* out, F by)
{
    std::string t;
    int at = 0;
    for (const tcall_& c : calls) {
        t.append(s.c_str() + at, (size_t)(c.begin - at));
        CmdString r;
        if (!by(s.mid((unsigned long)c.begin, (unsigned long)(c.end - c.begin + 1)), &r)) return false;
        t += r.c_str();
        at = c.end + 1;
    }
    t += s.c_str() + at;
    *out = t.c_str();
    return true;
}

// The whole (trimmed) text is one call of a string function.
bool isOneCall(const CmdString& t)
{
    const int head = t.StringFuncHead(0);
    if (head == 0 || !t.isEndWith(')')) return false;
    const int close = t.ClosingBracket(head - 1);
    return close < 0 || close == t.len() - 1;
}

// A count or start of strleft and strmid: arithmetic (string functions in
// it computed), a whole number from 0 to 2147483647.
bool scriptCount(const CmdString& arg, const char* what, int* n, CmdString* why)
{
    CmdString t = arg, cause;
    t.trim();
    double x = 0.0;
    const CmiscMathExpr::ValueKind kind = t.isEmpty() ? CmiscMathExpr::kText : CmiscMathExpr::ReadValue(t, &x, &cause);
    if (t.isEmpty()) why->format("%s is missing", what);
    else if (kind == CmiscMathExpr::kText) why->format("%s, %s, is no number", what, t.c_str());
    else if (kind == CmiscMathExpr::kFails) why->format("%s, %s, cannot be computed (%s)", what, t.c_str(), cause.c_str());
    else if (x != std::floor(x)) why->format("%s, %s, is %.12g, no whole number", what, t.c_str(), x);
    else if (x < 0.0 || x > 2147483647.0)
        why->format("%s, %s, is %.12g, out of its range 0 to 2147483647", what, t.c_str(), x);
    else {
        *n = (int)x;
        return true;
    }
    return false;
}

}  // namespace

bool CmiscMathExpr::BeginsLikeArithmetic(const CmdString& text)
{
    const char* s = text.c_str();
    const char c = s[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '(') return true;
    // "~" negates a number; "~/run1/x.pdb", "~user/x" and "~" are paths
    if (c == '~') return (s[1] >= '0' && s[1] <= '9') || (s[1] != 0 && strchr(".(~+-", s[1]) != nullptr);
    if (c == '.') return s[1] >= '0' && s[1] <= '9';
    if (m_sop.empty()) InitStaticMembers();
    for (const CmdString& f : m_sop)
        if (f.len() > 1 && text.isHeadNoCase(f) && s[f.len()] == '(') return true;
    return text.StringFuncHead(0) > 0;
}

CmiscMathExpr::ValueKind CmiscMathExpr::ReadValue(const CmdString& text, double* v, CmdString* why)
{
    CmdString t = text;
    t.trim();
    // a call inside stands for a number when the value's look is told
    // (strlen($f)-4 is arithmetic, strlen($f)x a word)
    CmdString look = t;
    const std::vector<tcall_> calls = stringCalls(t);
    if (!calls.empty())
        replaceCalls(t, calls, &look, [](const CmdString&, CmdString* r) {
            *r = "1";
            return true;
        });
    const std::string s = look.c_str();
    // told apart by their look first, so that no word is calculated (and
    // no failure of arithmetic logged) on its way to being a text
    if (!BeginsLikeArithmetic(look) || isWordWithText(s) || isListOfNumbers(s)) return kText;
    return Compute(t, v, why) ? kNumber : kFails;
}

bool CmiscMathExpr::CallStringFunction(CmdString* text, CmdString* why)
{
    return text->DoStringFuncInteprating(scriptCount, why);
}

CmdString CmiscMathExpr::QuoteHint(const CmdString& value, const CmdString& before)
{
    CmdString t = value;
    t.trim();
    bool letter = false;
    for (const char* c = t.c_str(); *c; c++) {
        if (*c == ' ' || *c == '\t' || *c == '(' || *c == '"') return CmdString();
        if (isalpha((unsigned char)*c)) letter = true;
    }
    if (!letter) return CmdString();
    return CmdString(" (a text goes in quotes: ") + before + "\"" + t + "\")";
}

CmiscMathExpr::ScriptValue CmiscMathExpr::ReadScriptValue(const CmdString& text)
{
    ScriptValue out;
    CmdString t = text;
    t.trim();
    if (isOneCall(t)) {
        out.call = true;
        out.text = t;
        if (!CallStringFunction(&out.text, &out.why)) {
            out.kind = kFails;
            return out;
        }
        out.kind = IsNumberText(out.text, &out.number) ? kNumber : kText;
        return out;
    }
    out.text = t;
    out.kind = ReadValue(t, &out.number, &out.why);
    return out;
}

bool CmiscMathExpr::IsNumberText(const CmdString& text, double* v)
{
    double x = 0.0;
    CmdString s = text;
    s.trim();
    if (!readWholeNumber(s.c_str(), &x)) return false;
    if (v) *v = x;
    return true;
}

bool CmiscMathExpr::Compute(const CmdString& text, double* v, CmdString* why)
{
    // each call of a string function is the number it gives
    CmdString expr = text;
    const std::vector<tcall_> calls = stringCalls(text);
    if (!calls.empty() && !replaceCalls(text, calls, &expr, [why](const CmdString& call, CmdString* r) {
            CmdString res = call;
            if (!CallStringFunction(&res, why)) return false;
            if (!IsNumberText(res)) {
                why->format("%s gives \"%s\", which is no number", call.c_str(), res.c_str());
                return false;
            }
            *r = CmdString("(") + res + ")";
            return true;
        }))
        return false;
    CmiscMathExpr e;
    if (!e.SetExpr(expr, nullptr) || !e.Calc()) {
        *why = e.fault.isNotEmpty() ? e.fault : CmdString("it is no arithmetic");
        return false;
    }
    if (!std::isfinite(e.value)) {
        *why = "the result is not a finite number";
        return false;
    }
    *v = e.value;
    return true;
}

CmiscMathExpr::CmiscMathExpr() : parent(nullptr), value(0) {}

CmiscMathExpr::~CmiscMathExpr() {}

void CmiscMathExpr::InitStaticMembers()
{
    m_op1.clear();
    m_op2.clear();
    m_sop.clear();
    m_sopm.clear();
    for (const char* s : {"+", "-"}) m_op1.push_back(CmdString(s));
    for (const char* s : {"*", "/", "%"}) m_op2.push_back(CmdString(s));
    // searched in order for a prefix: "randsys" must precede "rand", "erfc" "erf"
    for (const char* s : {"-", "~", "+", "pow", "atan2", "abs", "sqrt", "int", "exp", "log",
                          "sin", "cos", "randsys", "rand", "acos", "asin", "floor", "erfc", "erf"})
        m_sop.push_back(CmdString(s));
    for (const char* s : {"pow", "atan2"}) m_sopm.push_back(CmdString(s));
}

bool CmiscMathExpr::isOperatorsM(CmdString s)
{
    for (const CmdString& e : m_sopm)
        if (s.isSameNoCase(e)) return true;
    return false;
}

bool CmiscMathExpr::isOperators1(CmdString s)
{
    return s == "+" || s == "-";
}

bool CmiscMathExpr::isOperators2(CmdString s)
{
    return s == "*" || s == "/" || s == "%";
}

void CmiscMathExpr::reportBuild(int code, const CmdString& text)
{
    // the innermost cause is kept: a node that fails because an operand
    // failed has said nothing new
    if (fault.isNotEmpty()) return;
    if (code == 7) fault.format("\"%s\" has an operator without its operand", text.c_str());
    else fault.format("an operator of \"%s\" stands without its operand", text.c_str());
}

int CmiscMathExpr::nestingDepth() const
{
    int depth = 0;
    for (const CmiscMathExpr* p = parent; p && depth <= kExprMaxNesting; p = p->parent) depth++;
    return depth;
}

bool CmiscMathExpr::AddChild(CmdString text)
{
    children.emplace_back();
    if (children.back().SetExpr(text, this)) return true;
    if (fault.isEmpty()) fault = children.back().fault;
    return false;
}

bool CmiscMathExpr::SetExpr(CmdString text, CmiscMathExpr* par)
{
    if (m_sop.empty()) InitStaticMembers();
    parent = par;
    text.tackoffbracket();
    if ((!par && exprBracketDepth(text) > kExprMaxBracketDepth) || nestingDepth() > kExprMaxNesting) {
        CsysUtility::logpf("** math expr nested too deeply: \"%s\"\n", text.c_str());
        fault = "its brackets are nested too deeply";
        return false;
    }
    if (!par) {
        if (const char* why = unpairedBrackets(text)) {
            fault.format("its brackets do not pair: %s", why);
            return false;
        }
        if (operandsSideBySide(text)) {
            fault = "two values stand side by side with no operator between them";
            return false;
        }
    }

    if (selfOp.isEmpty()) {
        orgExpr = text;
        text.removeblank();
        // "~" is a negation that the +/- level does not cut; the exponent
        // rewrites keep 1e-5 in one piece (undone when the number is read)
        static const char* const rewrites[][2] = {
            {"--", "+"}, {"++", "+"}, {"+-", "-"}, {"*+", "*"},  {"*-", "*~"}, {"/+", "/"},
            {"/-", "/~"}, {"%+", "%"}, {"%-", "%~"}, {"E-", "E~"}, {"e-", "e~"}, {"E+", "E"}, {"e+", "e"}};
        for (const auto& r : rewrites) text.replace(CmdString(r[0]), CmdString(r[1]), true);
    }

    // the argument list of pow and atan2, one child per argument; a comma
    // anywhere else would cut the value at it ("0,5*2" as 0, "sin(1,2)" as
    // sin(1))
    std::vector<CmdString> parts;
    text.splitWithBracket(&parts, CmdString(","));
    if (parts.size() >= 2) {
        if (!isOperatorsM(selfOp)) {
            if (parent && parent->selfOp.len() > 1 && !isOperatorsM(parent->selfOp))
                fault.format("%s takes one argument", parent->selfOp.c_str());
            else
                fault = "a comma stands outside the arguments of pow and atan2 (the decimal point is \".\")";
            return false;
        }
        for (const CmdString& p : parts)
            if (p != "," && !AddChild(p)) return false;
        return true;
    }

    // sums and differences
    text.splitWithBracket(&parts, &m_op1);
    if (parts.size() == 2 && isOperators1(parts[0])) {
        if (selfOp.isNotEmpty()) return AddChild(text);
        selfOp = parts[0];
        return AddChild(parts[1]);
    }
    if (parts.size() >= 2) {
        if (isOperators1(parts[0])) {
            // a leading sign covers the whole product after it
            parts[1] = parts[0] + parts[1];
            parts.erase(parts.begin());
        }
        if (parts.size() % 2 == 0) {
            reportBuild(1, orgExpr);
            return false;
        }
        if (isOperators1(parts[0])) {
            reportBuild(2, orgExpr);
            return false;
        }
        if (!AddChild(parts[0])) {
            reportBuild(3, orgExpr);
            return false;
        }
        for (size_t i = 1; i + 1 < parts.size(); i += 2) {
            if (!isOperators1(parts[i])) {
                reportBuild(4, orgExpr);
                return false;
            }
            ops.push_back(parts[i]);
            if (isOperators1(parts[i + 1])) {
                reportBuild(5, orgExpr);
                return false;
            }
            if (!AddChild(parts[i + 1])) {
                reportBuild(6, orgExpr);
                return false;
            }
        }
        return true;
    }

    // products, quotients and remainders
    text.splitWithBracket(&parts, &m_op2);
    if (parts.empty()) {
        if (parent) reportBuild(7, parent->orgExpr);
        else fault = "it is empty";
        return false;
    }
    if (parts.size() > 1) {
        if (parts.size() % 2 == 0) {
            reportBuild(8, orgExpr);
            return false;
        }
        if (isOperators2(parts[0])) {
            reportBuild(9, orgExpr);
            return false;
        }
        if (!AddChild(parts[0])) {
            reportBuild(10, orgExpr);
            return false;
        }
        for (size_t i = 1; i + 1 < parts.size(); i += 2) {
            if (!isOperators2(parts[i])) {
                reportBuild(11, orgExpr);
                return false;
            }
            ops.push_back(parts[i]);
            if (isOperators2(parts[i + 1])) {
                reportBuild(12, orgExpr);
                return false;
            }
            if (!AddChild(parts[i + 1])) {
                reportBuild(13, orgExpr);
                return false;
            }
        }
        return true;
    }

    // one operand: a function or prefix operator, a bracket, or a number
    for (const CmdString& e : m_sop) {
        if (!text.isHeadNoCase(e)) continue;
        if (selfOp.isNotEmpty()) return AddChild(text);
        selfOp = e;
        CmdString rest(text.c_str() + e.len());
        // multi-argument functions keep their argument list in this node
        if (isOperatorsM(e)) return SetExpr(rest, parent);
        return AddChild(rest);
    }
    const int n = text.len();
    if (n >= 2 && text[0] == '(' && text[n - 1] == ')')
        return AddChild(text.mid(1, (unsigned long)(n - 2)));
    if (selfOp.isNotEmpty()) AddChild(text);
    return true;
}

bool CmiscMathExpr::Evaluate()
{
    orgExpr.replace(CmdString("E~"), CmdString("E-"), true);
    orgExpr.replace(CmdString("e~"), CmdString("e-"), true);
    if (selfOp.isNotEmpty()) return true;
    // the whole leaf is one number, or it is no arithmetic (a text)
    if (!IsNumberText(orgExpr, &value)) {
        fault.format("\"%s\" is no number", orgExpr.c_str());
        return false;
    }
    return true;
}

bool CmiscMathExpr::Calc()
{
    if (children.empty()) {
        if (!Evaluate()) return false;
    } else {
        for (CmiscMathExpr& c : children)
            if (!c.Calc()) {
                fault = c.fault;
                return false;
            }
        value = children[0].value;
        for (size_t i = 0; i < ops.size(); i++) {
            if (i + 1 >= children.size()) return false;   // a build that stopped part-way
            const double r = children[i + 1].value;
            const char op = ops[i][0];
            if (op == '+') {
                value += r;
            } else if (op == '-') {
                value -= r;
            } else if (op == '*') {
                value *= r;
            } else if (op == '/') {
                if (fabs(r) < MACEPSILONd) {
                    WarningErrorExpr("Devide by zero");
                    return false;
                }
                value /= r;
            } else if (op == '%') {
                if (fabs(r) < MACEPSILONd) {
                    WarningErrorExpr("Mod by zero");
                    return false;
                }
                value = fmod(value, r);
            } else {
                return false;
            }
        }
    }
    if (selfOp.isEmpty()) return true;

    if (children.size() <= 1) {
        const double x = value;
        if (selfOp == "-" || selfOp == "~") {
            value = -x;
        } else if (selfOp == "+") {
            value = x;
        } else if (selfOp == "abs") {
            value = fabs(x);
        } else if (selfOp == "int") {
            // truncation toward zero must land in the 32-bit range
            if (!(x > -2147483649.0 && x < 2147483648.0)) {
                WarningErrorExpr("Error int of a value outside the integer range");
                return false;
            }
            value = (double)(int)x;
        } else if (selfOp == "sqrt") {
            if (!(x >= 0)) {
                WarningErrorExpr("Error square root on negtive number");
                return false;
            }
            value = sqrt(x);
        } else if (selfOp == "exp") {
            value = exp(x);
        } else if (selfOp == "log") {
            if (!(x >= 0)) {
                WarningErrorExpr("Error logarithm on negtive number");
                return false;
            }
            value = log(x);
        } else if (selfOp == "sin") {
            value = sin(x);
        } else if (selfOp == "cos") {
            value = cos(x);
        } else if (selfOp == "acos") {
            value = acos(x);
        } else if (selfOp == "asin") {
            value = asin(x);
        } else if (selfOp == "floor") {
            value = floor(x);
        } else if (selfOp == "rand") {
            value = CsysUtility::GetRandInRange(0, x);
        } else if (selfOp == "randsys") {
            value = x * CsysUtility::randd();
        } else if (selfOp == "erfc") {
            value = erfc(x);
        } else if (selfOp == "erf") {
            value = erf(x);
        } else if (isOperatorsM(selfOp)) {
            // pow(2), atan2(1): one argument of the two
            WarningErrorExpr(CmdString("Error #arguments in the ") + selfOp + " function");
            return false;
        } else {
            WarningErrorExpr("Unknown self operator", selfOp);
            return false;
        }
        return true;
    }

    if (selfOp == "pow") {
        if (children.size() != 2) {
            WarningErrorExpr("Error #arguments in the pow function");
            return false;
        }
        value = pow(children[0].value, children[1].value);
        return true;
    }
    if (selfOp == "atan2") {
        if (children.size() != 2) {
            WarningErrorExpr("Error #arguments in the atan2 function");
            return false;
        }
        value = atan2(children[0].value, children[1].value);
        return true;
    }
    WarningErrorExpr("Unknown self operator", selfOp);
    return false;
}

void CmiscMathExpr::WarningErrorExpr(CmdString msg)
{
    fault = msg;
    CsysUtility::logpf("Error on math expr: %s\n", orgExpr.c_str());
    CsysUtility::logpf(" * %s\n", msg.c_str());
}

void CmiscMathExpr::WarningErrorExpr(CmdString msg, CmdString operand)
{
    fault = msg + " " + operand;
    CsysUtility::logpf("Error on math expr: %s\n", orgExpr.c_str());
    CsysUtility::logpf(" * %s %s\n", msg.c_str(), operand.c_str());
    CsysUtility::logpf(" number of child: %d\n", (int)children.size());
    for (size_t i = 0; i < children.size(); i++)
        CsysUtility::debugp("  child %d: %s : has %d child\n", (int)i, children[i].orgExpr.c_str(),
                            (int)children[i].children.size());
}

void CmiscMathExpr::printexpr(int depth)
{
    std::vector<const CmdString*> childExprs;
    for (const CmiscMathExpr& c : children) childExprs.push_back(&c.orgExpr);
    logExprNode(depth, orgExpr, selfOp, childExprs, ops);
    for (CmiscMathExpr& c : children) c.printexpr(depth + 1);
}
