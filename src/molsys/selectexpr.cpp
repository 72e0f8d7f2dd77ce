// CSelectExpr: parsing of a selection text into a tree and the evaluation of
// the tree's inner nodes.  The keyword tests of the leaves are in
// selectexpr_leaf.cpp.
#include "molsys/selectexpr.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/mdsysutility.h"
#include "script/miscexprtree.h"
#include "molsys/mdpsf.h"

// Parsing and evaluation are two passes over the same nodes. SetExpr cuts a text at its binary
// operators, or else peels off one prefix or one pair of parentheses, and AddChild runs SetExpr on
// each part until nothing is left to cut. Calc then works from the leaves up: children fill their
// flags, and the parent merges them and applies its prefix. The operator tables are shared by
// every node and must be filled before the first cut. Calc expects a tree whose SetExpr succeeded.
std::vector<CmdString> CSelectExpr::m_OP;
std::vector<CmdString> CSelectExpr::m_sop;

namespace {

// Whatever this rejects is treated as "and" by Calc, which holds because SetExpr stores only words
// that isOperators accepted.
bool isUnion(const CmdString& op)
{
    return op.isOneOfNoCase(CmdString("||"), CmdString(".or."), CmdString("or"));
}

}  // namespace

// ============================================================ construction

CSelectExpr::CSelectExpr() : m_parent(nullptr) {}

CSelectExpr::CSelectExpr(const CSelectExpr& o) : m_parent(nullptr)
{
    copyFrom(o);
}

// Being noexcept lets std::vector move nodes when m_children grows, instead of copying whole
// subtrees. The moved children still point to the old address as their parent, so m_parent must
// not be followed after parsing.
CSelectExpr::CSelectExpr(CSelectExpr&& o) noexcept
    : m_expr(o.m_expr),
      m_prefix(o.m_prefix),
      m_children(std::move(o.m_children)),
      m_operators(std::move(o.m_operators)),
      m_parent(o.m_parent),
      m_flags(std::move(o.m_flags))
{
}

CSelectExpr& CSelectExpr::operator=(const CSelectExpr& o)
{
    if (this != &o) {
        ReleaseMemory();
        m_parent = nullptr;
        copyFrom(o);
    }
    return *this;
}

CSelectExpr& CSelectExpr::operator=(CSelectExpr&& o) noexcept
{
    if (this != &o) {
        ReleaseMemory();
        m_expr = o.m_expr;
        m_prefix = o.m_prefix;
        m_children = std::move(o.m_children);
        m_operators = std::move(o.m_operators);
        m_parent = o.m_parent;
        m_flags = std::move(o.m_flags);
    }
    return *this;
}

CSelectExpr::~CSelectExpr()
{
    ReleaseMemory();
}

void CSelectExpr::copyFrom(const CSelectExpr& o)
{
    m_expr = o.m_expr;
    m_prefix = o.m_prefix;
    m_children = o.m_children;
    m_operators = o.m_operators;
}

// Entries are appended without clearing, so a second call would duplicate them. The callers in
// this class check that m_OP is empty first.
void CSelectExpr::InitStaticMembers()
{
    for (const char* s : {"&&", "||", ".and.", ".or.", "and", "or"}) m_OP.push_back(CmdString(s));
    // the blank after "not", "byres" and "byseg" belongs to the operator
    for (const char* s : {"!", ".not.", "not ", "byres ", ".byres.", "byseg ", ".byseg."})
        m_sop.push_back(CmdString(s));
}

void CSelectExpr::ReleaseMemory()
{
    m_flags.reset();
}

bool CSelectExpr::allocFlags(int natoms)
{
    ReleaseMemory();
    // At least one byte is requested, so a system without atoms still gets a non-null buffer. The
    // bytes are not initialised, and the caller has to fill them.
    m_flags.reset(new (std::nothrow) unsigned char[natoms > 0 ? natoms : 1]);
    if (!m_flags) {
        CsysUtility::logpf("ran out of memory\n");
        return false;
    }
    return true;
}

// ================================================================= parsing

bool CSelectExpr::isOperators(const CmdString& text)
{
    if (m_OP.empty()) InitStaticMembers();
    return text.isOneOfNoCase(&m_OP);
}

int CSelectExpr::nestingDepth() const
{
    int depth = 0;
    // The root has depth 0 and its child 1. The walk ends one step past the limit, which is enough
    // for the test in SetExpr.
    for (const CSelectExpr* p = m_parent; p && depth <= kExprMaxNesting; p = p->m_parent) depth++;
    return depth;
}

bool CSelectExpr::AddChild(const CmdString& text)
{
    // The child is placed in the vector before it is parsed, so its address holds still while its
    // own descendants look up through it.
    m_children.emplace_back();
    return m_children.back().SetExpr(text, this);
}

bool CSelectExpr::SetExpr(CmdString text, CSelectExpr* parent)
{
    if (m_OP.empty()) InitStaticMembers();
    m_parent = parent;
    m_prefix.clear();
    m_children.clear();
    m_operators.clear();
    // Tabs are replaced once at the root, since the texts of all children are cut from that
    // result.
    if (!parent) text.replace('\t', ' ', true);
    text.trim();
    text.tackoffquote();
    m_expr = text;

    // Brackets are counted only at the root, as no part can hold deeper ones. The second test also
    // stops long chains of prefixes such as "not not not", which have no brackets.
    if ((!parent && exprBracketDepth(text) > kExprMaxBracketDepth) || nestingDepth() > kExprMaxNesting) {
        CsysUtility::logpf("** selection expr nested too deeply: \"%s\"\n", m_expr.c_str());
        return false;
    }

    std::vector<CmdString> pieces;
    text.splitWithBracket(&pieces, &m_OP, true);

    if (pieces.empty()) {
        if (m_parent) CsysUtility::logpf("error selection expr: \"%s\"\n", m_parent->m_expr.c_str());
        return false;
    }

    if (pieces.size() == 1) {
        // Prefixes are tried only when no binary operator splits the text, so they bind tighter:
        // "not a and b" is cut first and means "(not a) and b".
        for (const CmdString& sop : m_sop) {
            if (!text.isHeadNoCase(sop)) continue;
            m_prefix = sop;
            return AddChild(text.mid((unsigned long)sop.len(), (unsigned long)text.len()));
        }
        const int l = text.len();
        if (l >= 2 && text[0] == '(' && text[(unsigned long)(l - 1)] == ')')
            return AddChild(text.mid(1, (unsigned long)(l - 2)));
        return true;   // a leaf: its keyword is checked when it is evaluated
    }

    // operand, operator, operand, ..., operand
    bool ok = (pieces.size() % 2) == 1;
    // Operands sit at even positions and operators at odd ones. "a and b or c" gives five pieces,
    // hence three children and two operators, and an even count is refused.
    for (size_t k = 0; ok && k < pieces.size(); k++) {
        const bool isOp = isOperators(pieces[k]);
        if ((k % 2 == 1) != isOp) {
            ok = false;
            break;
        }
        if (isOp)
            m_operators.push_back(pieces[k]);
        else if (!AddChild(pieces[k]))
            ok = false;
    }
    if (!ok) {
        CsysUtility::logpf("error selection expr: \"%s\"\n", m_expr.c_str());
        return false;
    }
    return true;
}

// ============================================================== evaluation

bool CSelectExpr::Calc(const CmdPSF* psf, int nesting)
{
    if (!psf) return false;
    const int n = psf->GetAtomCount();
    if (!allocFlags(n)) return false;
    // A leaf is handed over with its buffer already allocated, and Evaluate clears it before
    // testing.
    if (m_children.empty()) return Evaluate(psf, nesting);

    for (CSelectExpr& c : m_children)
        if (!c.Calc(psf, nesting)) return false;

    // The first operand seeds the result. A node made from a prefix or parentheses has one child
    // and no operators, so this copy is its whole merge.
    if (n > 0) memcpy(m_flags.get(), m_children[0].m_flags.get(), (size_t)n);
    // Each operator acts on the result so far. With flags a = 1, b = 0, c = 0, "a or b and c"
    // gives 1 after the first step and 0 after the second.
    for (size_t i = 0; i < m_operators.size() && i + 1 < m_children.size(); i++) {
        const unsigned char* f = m_children[i + 1].m_flags.get();
        if (isUnion(m_operators[i])) {
            for (int k = 0; k < n; k++) m_flags[k] = (m_flags[k] || f[k]) ? 1 : 0;
        } else {
            for (int k = 0; k < n; k++) m_flags[k] = (m_flags[k] && f[k]) ? 1 : 0;
        }
    }
    // The children's flags are merged by now, and freeing them here keeps a large tree from
    // holding a buffer at every node.
    for (CSelectExpr& c : m_children) c.ReleaseMemory();

    if (m_prefix.isNotEmpty()) {
        if (m_prefix.isOneOfNoCase(CmdString("byres "), CmdString(".byres."))) {
            psf->doSelectExtResidue(m_flags.get());
        } else if (m_prefix.isOneOfNoCase(CmdString("byseg "), CmdString(".byseg."))) {
            psf->doSelectExtSegment(m_flags.get());
        } else {
            // The only prefixes left are the forms of "not", so the flags are inverted.
            for (int k = 0; k < n; k++) m_flags[k] = m_flags[k] ? 0 : 1;
        }
    }
    return true;
}

// ================================================================ messages

void CSelectExpr::WarningErrorExpr(const CmdString& msg, const CmdString& detail) const
{
    CsysUtility::logpf("Invalid atom selection expr: %s\n", m_expr.c_str());
    if (msg.isNotEmpty()) CsysUtility::logpf("* %s%s\n", msg.c_str(), detail.c_str());
}

void CSelectExpr::WarningErrorExpr(const CmdString& msg) const
{
    CsysUtility::logpf("Invalid atom selection expr: %s\n", m_expr.c_str());
    if (msg.isNotEmpty()) CsysUtility::logpf("* %s\n", msg.c_str());
}

void CSelectExpr::printexpr(int depth) const
{
    // The pointers refer to texts held by the children, which stay in place during this const
    // call, so nothing is copied.
    std::vector<const CmdString*> childExprs;
    for (const CSelectExpr& c : m_children) childExprs.push_back(&c.m_expr);
    logExprNode(depth, m_expr, m_prefix, childExprs, m_operators);
    for (const CSelectExpr& c : m_children) c.printexpr(depth + 1);
}
