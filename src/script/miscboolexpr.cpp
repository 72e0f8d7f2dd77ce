// Boolean expression trees of the script's conditions.
#include "script/miscboolexpr.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/mdstringarray.h"
#include "base/mdsysutility.h"
#include "script/mdstringvarlist.h"
#include "script/miscmathexpr.h"
#include "script/miscexprtree.h"

// Turns the text of a test into a tree and calculates its truth value. SetExpr cuts a text at its
// and/or operators, a leading not or an enclosing bracket, and hands each piece through AddChild
// to a child's SetExpr; a text with nothing to cut becomes a leaf. Calc then walks the tree,
// substitutes the variables into a leaf just before Evaluate reads it, and leaves the value in
// result, which means something only when Calc returned true. Leaves rewrite orgExpr while they
// are calculated, so a tree serves one calculation and a repeated test needs a fresh SetExpr.
std::vector<CmdString> CmiscBoolExpr::m_op1;
std::vector<CmdString> CmiscBoolExpr::m_sop;

namespace {

// Absolute tolerance of numeric comparisons.
const double kCompareTol = 1e-5;

// Passed to compareNumbers and compareTexts as a plain int, since the header cannot name an enum
// of this unnamed namespace.
enum CompareKind { kEq, kNe, kGe, kLe, kGt, kLt, kHead, kIsOneOf };

struct Comparison {
    const char* word;
    CompareKind kind;
};

// Tried in this order; the first that splits the leaf into exactly two sides
// is the comparison, so ">=" must come before ">".
const Comparison kComparisons[] = {
    {"==", kEq},          {"!=", kNe},      {">=", kGe},         {"<=", kLe},
    {">", kGt},           {"<", kLt},       {".eq.", kEq},       {".ne.", kNe},
    {".ge.", kGe},        {".le.", kLe},    {".gt.", kGt},       {".lt.", kLt},
    {".beginwith.", kHead}, {".head.", kHead}, {".isoneof.", kIsOneOf}};

enum TestKind { kFile, kDir, kVar, kEmpty, kOs };

struct Test {
    const char* prefix;   // the trailing blank belongs to the prefix
    TestKind kind;
};

// The blank in each prefix keeps "-f " from matching "-file x", so the order of these entries does
// not matter.
const Test kTests[] = {{"-f ", kFile}, {"-file ", kFile}, {"-d ", kDir},
                       {"-var ", kVar}, {"-z ", kEmpty},  {"-os ", kOs}};

bool isBinaryOp(const CmdString& s)
{
    for (const CmdString& e : CmiscBoolExpr::m_op1)
        if (s == e) return true;
    return false;
}

}  // namespace

CmiscBoolExpr::CmiscBoolExpr() : parent(nullptr), result(false) {}

CmiscBoolExpr::~CmiscBoolExpr() {}

// Clears the tables before filling them, so that a second call does not double the entries.
void CmiscBoolExpr::InitStaticMembers()
{
    m_op1.clear();
    m_sop.clear();
    for (const char* s : {"||", "&&", ".or.", ".and."}) m_op1.push_back(CmdString(s));
    for (const char* s : {".not.", "!"}) m_sop.push_back(CmdString(s));
}

bool CmiscBoolExpr::isOperators1(CmdString s)
{
    return isBinaryOp(s);
}

// Counts the ancestors by the parent links and stops at kExprMaxNesting + 1, which is enough for
// the caller's test against the limit.
int CmiscBoolExpr::nestingDepth() const
{
    int depth = 0;
    for (const CmiscBoolExpr* p = parent; p && depth <= kExprMaxNesting; p = p->parent) depth++;
    return depth;
}

// The child is built in place, so its chain of parents is valid while SetExpr runs. A later
// emplace_back may relocate finished children, and the parent pointers of their own children then
// lead nowhere; nothing may follow parent after the build.
bool CmiscBoolExpr::AddChild(CmdString text)
{
    children.emplace_back();
    return children.back().SetExpr(text, this);
}

bool CmiscBoolExpr::SetExpr(CmdString text, CmiscBoolExpr* par)
{
    if (m_op1.empty()) InitStaticMembers();
    parent = par;
    // Children are cut from the root's text, so the tabs need replacing only once.
    if (!par) text.replace('\t', ' ', true);
    text.trim();
    // quotes around the whole text, not those of two quoted sides
    // ("\"a\" == \"b\"" compares a with b)
    while (text.len() > 1 && text[0] == '"' && text.seekovernextquotd(0) == text.len())
        text = text.mid(1, (unsigned long)text.len() - 2);
    orgExpr = text;
    // Brackets are counted for the root alone, because a piece of a text cannot nest deeper than
    // the whole. The node depth is checked at every level, as it also grows without brackets: each
    // "!" of "!!!a" adds a node.
    if ((!par && exprBracketDepth(text) > kExprMaxBracketDepth) || nestingDepth() > kExprMaxNesting) {
        CsysUtility::logpf("** bool expr nested too deeply: \"%s\"\n", orgExpr.c_str());
        return false;
    }

    std::vector<CmdString> parts;
    // The operators come back as parts of their own: "a==1 && b==2" gives "a==1", "&&", "b==2".
    text.splitWithBracket(&parts, &m_op1);
    if (parts.empty()) {
        if (parent) CsysUtility::logpf("error bool expr: \"%s\"\n", parent->orgExpr.c_str());
        return false;
    }

    // The binary operators are cut before a not is looked for, so in "! a==1 && b==2" the not
    // covers only a==1. Within one operand it covers the whole comparison.
    if (parts.size() == 1 && !isBinaryOp(parts[0])) {
        for (const CmdString& e : m_sop) {
            if (!text.isHeadNoCase(e)) continue;
            selfOp = e;
            return AddChild(CmdString(text.c_str() + e.len()));
        }
        // a bracket around the whole text, not two that happen to stand at
        // its ends ("(1) == (1)" is a comparison)
        const int n = text.len();
        if (n >= 2 && text[0] == '(' && text.seektopairedbracket(0) == n - 1)
            return AddChild(text.mid(1, (unsigned long)(n - 2)));
        return true;   // a leaf: comparison or test
    }

    // Operands and operators must alternate and begin and end with an operand, hence an odd count.
    // A single part gets here only when it is a lone operator, and fails.
    bool ok = parts.size() >= 3 && parts.size() % 2 == 1 && !isBinaryOp(parts[0]) &&
              AddChild(parts[0]);
    for (size_t i = 1; ok && i + 1 < parts.size(); i += 2) {
        ok = isBinaryOp(parts[i]) && !isBinaryOp(parts[i + 1]);
        if (!ok) break;
        ops.push_back(parts[i]);
        ok = AddChild(parts[i + 1]);
    }
    if (!ok) {
        // Each enclosing and/or level adds its own line when a child fails, so the log leads from
        // the faulty piece outwards.
        CsysUtility::logpf("error bool expr: \"%s\"\n", orgExpr.c_str());
        return false;
    }
    return true;
}

bool CmiscBoolExpr::Calc(const CmdStringVarList& vars)
{
    // Works strictly from left to right without precedence: "1==1 || 1==2 && 1==2" is true after
    // the first operand, skips the second, and the && then makes it false.
    if (!children.empty()) {
        if (!children[0].Calc(vars)) return false;
        result = children[0].result;
        for (size_t i = 0; i < ops.size(); i++) {
            if (i + 1 >= children.size()) return false;   // a build that stopped part-way
            CmiscBoolExpr& right = children[i + 1];
            if (ops[i] == "&&" || ops[i] == ".and.") {
                // the right side is always calculated
                if (!right.Calc(vars)) return false;
                result = result && right.result;
            } else if (!result) {
                // Reached only while the left side is false. When it is true the right side is
                // skipped, so an undefined variable there does not fail the test.
                if (!right.Calc(vars)) return false;
                result = right.result;
            }
        }
    } else {
        if (!doglobalvalreplacement(&orgExpr, vars, true)) return false;
        if (!Evaluate(vars)) return false;
    }
    if (selfOp.isNotEmpty()) {
        if (children.size() == 1) result = children[0].result;
        if (selfOp == "!" || selfOp == ".not.") result = !result;
    }
    return true;
}

// The tolerance widens ==, >= and <= but leaves > and < exact: 1.000001 and 1 differ by 1e-6, so
// both == and > hold for them.
bool CmiscBoolExpr::compareNumbers(int op, double a, double b)
{
    const double d = fabs(a - b);
    switch (op) {
    case kEq: result = d < kCompareTol; break;
    case kNe: result = d > kCompareTol; break;
    case kGe: result = d < kCompareTol || a > b; break;
    case kLe: result = d < kCompareTol || a < b; break;
    case kGt: result = a > b; break;
    case kLt: result = a < b; break;
    default:
        WarningErrorExpr("Invalid bool expr (math)");
        return false;
    }
    return true;
}

bool CmiscBoolExpr::compareTexts(int op, CmdString a, CmdString b)
{
    a.mkLower();
    b.mkLower();
    a.tackoffquote();
    b.tackoffquote();
    // Byte order of the lowered texts, not numeric order: "file10" sorts before "file9" because
    // '1' is less than '9'.
    const int c = strcmp(a.c_str(), b.c_str());
    switch (op) {
    case kEq: result = c == 0; break;
    case kNe: result = c != 0; break;
    case kGe: result = c >= 0; break;
    case kLe: result = c <= 0; break;
    case kGt: result = c > 0; break;
    case kLt: result = c < 0; break;
    case kHead: result = a.isHeadNoCase(b); break;
    default: {
        CmdStringArray words;
        // The right side is the list of words and the left side the one looked for.
        words.SplitString(b);
        result = words.findnocase(a) >= 0;
        break;
    }
    }
    return true;
}

bool CmiscBoolExpr::Evaluate(const CmdStringVarList& vars)
{
    std::vector<CmdString> parts;
    for (const Comparison& cmp : kComparisons) {
        orgExpr.splitIntoArgs(&parts, CmdString(cmp.word), true);
        // A word that does not occur, or occurs more than once, does not give two sides, and the
        // next one in the table is tried.
        if (parts.size() != 2) continue;
        CmdString side[2] = {parts[0], parts[1]};
        double value[2] = {0.0, 0.0};
        bool number[2] = {false, false};
        for (int k = 0; k < 2; k++) {
            CmdString& t = side[k];
            t.trim();
            // Kept before brackets and quotes come off, because ReadScriptValue needs them to
            // judge the text as an assignment's value.
            const CmdString written = t;
            t.tackoffbracket();
            // Judged after the brackets are off, so a quoted text inside brackets counts as quoted
            // too. The length test keeps a lone quote character from matching itself at both ends.
            const bool quoted = t.len() > 1 && t[0] == '"' && t[t.len() - 1] == '"';
            t.tackoffquote();
            CmdString why;
            if (quoted || cmp.kind == kHead || cmp.kind == kIsOneOf) {
                // texts by the writer's choice or by the operator: never
                // refused, numbers when they compute (a call that cannot be
                // made stays the text it is)
                if (t.len() > 1) {
                    // Works on a copy, so a failed call leaves the side's own text untouched.
                    CmdString called = t;
                    if (CmiscMathExpr::CallStringFunction(&called, &why)) t = called;
                }
                // Quotes do not stop a side from being a number: in "1+1" == 2 the quoted side
                // computes to 2 and the two compare as numbers. A failure here only leaves
                // number[k] false.
                number[k] = CmiscMathExpr::Compute(t, &value[k], &why);
                continue;
            }
            // a side is read as an assignment's value would be: a string
            // function is its result (strlen(abcd) > 10 compares 4 with
            // 10), one inside arithmetic a number (strlen($s)+1 == 4);
            // else the text as written, brackets and all ("(1,2)" is no
            // list)
            const CmiscMathExpr::ScriptValue r = CmiscMathExpr::ReadScriptValue(written);
            if (r.kind == CmiscMathExpr::kFails) {
                // compared as a text, malformed arithmetic would take a branch
                CsysUtility::logpfs("** test %s: %s cannot be computed (%s)%s\n", orgExpr.c_str(), r.text.c_str(),
                                    r.why.c_str(), CmiscMathExpr::QuoteHint(r.text, CmdString()).c_str());
                return false;
            }
            if (r.call) t = r.text;
            number[k] = r.kind == CmiscMathExpr::kNumber;
            value[k] = r.number;
        }
        // One number is not enough: with a text on the other side the written texts are compared,
        // so 1+1 enters as "1+1" and not as 2.
        if (number[0] && number[1]) return compareNumbers(cmp.kind, value[0], value[1]);
        return compareTexts(cmp.kind, side[0], side[1]);
    }

    for (const Test& t : kTests) {
        // Tests come after all comparisons, so a text that splits at a comparison word never gets
        // here. A bare "-z" matches nothing, since SetExpr has trimmed the blank its prefix needs.
        if (!orgExpr.isHeadNoCase(t.prefix)) continue;
        orgExpr.removeleft(strlen(t.prefix));
        orgExpr.trim();
        orgExpr.tackoffquote();
        switch (t.kind) {
        case kFile: result = CsysUtility::IsFileExist(orgExpr.c_str()); break;
        case kDir: result = CsysUtility::IsDirExist(orgExpr.c_str()); break;
        // The script gives the bare name here; $NAME would already have been replaced by its
        // value, or have failed in Calc when undefined.
        case kVar: result = vars.IsVar(orgExpr); break;
        case kEmpty: result = orgExpr.isEmpty(); break;
        case kOs: break;   // accepted; the value stays as it was
        }
        return true;
    }

    WarningErrorExpr("Invalid bool expr (self op)");
    return false;
}

bool CmiscBoolExpr::EvaluateTest(CmdString op)
{
    std::vector<CmdString> parts;
    orgExpr.splitIntoArgs(&parts, op, true);
    return parts.size() == 2;
}

void CmiscBoolExpr::WarningErrorExpr(CmdString msg)
{
    CsysUtility::logpf("Error on bool expr: %s\n", orgExpr.c_str());
    if (msg.isNotEmpty()) CsysUtility::logpf(" * %s\n", msg.c_str());
}

void CmiscBoolExpr::WarningErrorExpr(CmdString msg, CmdString)
{
    WarningErrorExpr(msg);
}

// Parents are logged before their children. After Calc the calculated leaves show their
// substituted texts, the skipped ones their original.
void CmiscBoolExpr::printexpr(int depth)
{
    std::vector<const CmdString*> childExprs;
    for (const CmiscBoolExpr& c : children) childExprs.push_back(&c.orgExpr);
    logExprNode(depth, orgExpr, selfOp, childExprs, ops);
    for (CmiscBoolExpr& c : children) c.printexpr(depth + 1);
}
