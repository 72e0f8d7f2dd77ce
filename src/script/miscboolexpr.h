// Tests of the script's if, elif and while lines: comparisons of numbers or
// texts, file, directory, variable and emptiness tests, joined by and/or and
// negated by not.
//
// The tree is built from the raw test; script variables are substituted into
// each comparison only when it is calculated, so a variable's value never
// changes the shape of the tree. All binary operators share one precedence
// and associate to the left. Each side of a comparison is read as an
// assignment's value is (CmiscMathExpr::ReadValue, after the string
// functions): numbers on both sides compare with an absolute tolerance of
// 1e-5, anything else as lower-cased text, and a side that is arithmetic
// without a value ("3+", "(1", "1/0") fails the test.  A quoted side, and
// the sides of .head. and .isoneof., are never refused.
#ifndef TAVIR_MISCBOOLEXPR_H
#define TAVIR_MISCBOOLEXPR_H

#include <vector>

#include "base/mdstring.h"

class CmdStringVarList;

class CmiscBoolExpr
{
public:
    CmiscBoolExpr();
    virtual ~CmiscBoolExpr();

    // Fills the operator tables; called once at start-up before any script
    // runs (and on first use when that has not happened).
    static void InitStaticMembers();

    // Builds the subtree of this node from a text; par is the node that builds
    // this one, null for a whole test.
    bool SetExpr(CmdString text, CmiscBoolExpr* par);
    bool AddChild(CmdString text);
    // Calculates this node; on success the value is in result. A comparison
    // leaf has the variables of vars substituted into orgExpr when
    // calculated; the "var" test looks in vars.
    bool Calc(const CmdStringVarList& vars);
    // Calculates a leaf (comparison or test).
    bool Evaluate(const CmdStringVarList& vars);
    // Whether orgExpr splits into exactly two parts at the comparison op.
    bool EvaluateTest(CmdString op);
    static bool isOperators1(CmdString s);

    void WarningErrorExpr(CmdString msg);
    void WarningErrorExpr(CmdString msg, CmdString unused);
    // Debugging dump of the subtree into the log.
    void printexpr(int depth);

    CmdString orgExpr;                    // the node's text, trimmed, without enclosing quotes
    CmdString selfOp;                     // ".not.", "!" or empty
    std::vector<CmiscBoolExpr> children;  // operands in text order
    std::vector<CmdString> ops;           // operators between neighbouring children
    CmiscBoolExpr* parent;                // builder of this node; only for error reports while building
    bool result;                          // the value

    static std::vector<CmdString> m_op1;  // "||", "&&", ".or.", ".and." (case matters)
    static std::vector<CmdString> m_sop;  // ".not.", "!" (case ignored)

private:
    bool compareNumbers(int op, double a, double b);
    bool compareTexts(int op, CmdString a, CmdString b);
    int nestingDepth() const;
};

#endif
