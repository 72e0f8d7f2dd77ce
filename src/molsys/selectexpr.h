// CSelectExpr: one node of a parsed atom-selection expression.
//
// A selection is one line of text such as
//     name CA and resid 1:10
//     not byres (around (resname LIG) cutoff 5)
// made of keyword tests joined by binary operators ("and", "or", "&&", "||",
// ".and.", ".or."), prefix operators ("not ", "!", ".not.", "byres ",
// ".byres.", "byseg ", ".byseg.") and parentheses.  SetExpr parses the text
// into a tree (operands are children held by value), Calc evaluates the tree
// against a molecular system into one flag byte per atom (1 = selected).
//
// Binary operators have no precedence: they apply strictly from left to
// right, so "a or b and c" is "(a or b) and c".  Operators are found as
// plain, case-sensitive substrings outside parentheses; upper-case "AND" is
// therefore part of a keyword test, while a lower-case "or" inside a word
// (e.g. "coordx") splits it.  Keywords are matched without regard to case.
//
// The entry points are CmdPSF::doSelect and CmdPSF_AtomGroup::Set; a tree
// lives for one selection.  Distances are in Angstrom, masses in amu,
// charges in e.
#ifndef TAVIR_SELECTEXPR_H
#define TAVIR_SELECTEXPR_H

#include <memory>
#include <vector>

#include "base/mdstring.h"

class CmdPSF;

class CSelectExpr
{
public:
    CSelectExpr();
    // copies text, prefix, children and operators; never the parent or the
    // flags (copies are made only while parsing)
    CSelectExpr(const CSelectExpr& o);
    CSelectExpr(CSelectExpr&& o) noexcept;
    CSelectExpr& operator=(const CSelectExpr& o);
    CSelectExpr& operator=(CSelectExpr&& o) noexcept;
    virtual ~CSelectExpr();

    // Fills the operator tables; start-up calls it once.  Parsing fills
    // them itself when nobody did.
    static void InitStaticMembers();

    // Parses text into this node and its subtree; parent is null for the
    // root.  An empty text fails (silently at the root); a malformed one
    // logs "error selection expr" for every enclosing operator node.
    bool SetExpr(CmdString text, CSelectExpr* parent);
    // appends a new child and parses text into it (the child stays on failure)
    bool AddChild(const CmdString& text);
    // text equals one of the binary operators, ASCII case ignored
    static bool isOperators(const CmdString& text);

    // Evaluates the subtree into this node's flags (one byte per atom of
    // psf); after success only this node holds flags.  nesting counts the
    // selections this one runs inside ("around", "in"), 0 for a selection of
    // its own; a leaf refuses to nest deeper than 64.
    bool Calc(const CmdPSF* psf, int nesting = 0);
    // evaluates a leaf's keyword test into its flags
    bool Evaluate(const CmdPSF* psf, int nesting = 0);

    void WarningErrorExpr(const CmdString& msg, const CmdString& detail) const;
    void WarningErrorExpr(const CmdString& msg) const;
    // releases this node's flags
    void ReleaseMemory();
    // debugging dump of the subtree to the log
    void printexpr(int depth) const;

    // the flags of the last evaluation; null before it
    const unsigned char* GetFlags() const { return m_flags.get(); }

    CmdString m_expr;                     // this node's text, trimmed, quotes removed
    CmdString m_prefix;                   // prefix operator as in m_sop; empty for none
    std::vector<CSelectExpr> m_children;  // operands in text order
    std::vector<CmdString> m_operators;   // operator i joins child i and child i+1
    CSelectExpr* m_parent;                // only valid while parsing
    std::unique_ptr<unsigned char[]> m_flags;  // one byte per atom

    static std::vector<CmdString> m_OP;   // binary operators
    static std::vector<CmdString> m_sop;  // prefix operators

private:
    int nestingDepth() const;
    bool allocFlags(int natoms);
    void copyFrom(const CSelectExpr& o);
    bool evaluateKeyword(const CmdPSF* psf, const std::vector<CmdString>& words, int nesting);
};

#endif
