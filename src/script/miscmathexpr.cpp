// Arithmetic expression trees of the script language.
#include "script/miscmathexpr.h"
#include "script/miscexprtree.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/mdsysutility.h"
#include "base/predef.h"

std::vector<CmdString> CmiscMathExpr::m_op1;
std::vector<CmdString> CmiscMathExpr::m_op2;
std::vector<CmdString> CmiscMathExpr::m_sop;
std::vector<CmdString> CmiscMathExpr::m_sopm;

namespace {

}  // namespace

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
    CsysUtility::logpf("error math expr %d: \"%s\"\n", code, text.c_str());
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
    return children.back().SetExpr(text, this);
}

bool CmiscMathExpr::SetExpr(CmdString text, CmiscMathExpr* par)
{
    if (m_sop.empty()) InitStaticMembers();
    parent = par;
    text.tackoffbracket();
    if ((!par && exprBracketDepth(text) > kExprMaxBracketDepth) || nestingDepth() > kExprMaxNesting) {
        CsysUtility::logpf("** math expr nested too deeply: \"%s\"\n", text.c_str());
        return false;
    }

    if (selfOp.isEmpty()) {
        orgExpr = text;
        text.removeblank();
        // "~" is a negation that the +/- level does not cut; the exponent
        // rewrites keep 1e-5 in one piece (undone when the number is read)
        static const char* const rewrites[][2] = {
            {"--", "+"}, {"++", "+"}, {"+-", "-"}, {"*+", "*"},  {"*-", "*~"}, {"/+", "/"},
            {"/-", "/~"}, {"E-", "E~"}, {"e-", "e~"}, {"E+", "E"}, {"e+", "e"}};
        for (const auto& r : rewrites) text.replace(CmdString(r[0]), CmdString(r[1]), true);
    }

    // comma list: one child per element, the value is the first element's
    std::vector<CmdString> parts;
    text.splitWithBracket(&parts, CmdString(","));
    if (parts.size() >= 2) {
        for (const CmdString& p : parts)
            if (p != ",") AddChild(p);
        return true;
    }

    // sums and differences
    text.splitWithBracket(&parts, &m_op1);
    if (parts.size() == 2 && isOperators1(parts[0])) {
        if (selfOp.isNotEmpty()) return AddChild(text);
        selfOp = parts[0];
        AddChild(parts[1]);
        return true;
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
    if (selfOp.isEmpty() && !orgExpr.IsANumber()) return false;
    double v;
    if (sscanf(orgExpr.c_str(), "%lf", &v) == 1) value = v;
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
