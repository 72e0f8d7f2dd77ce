// Arithmetic of script values: the value of an assignment and each side of a
// comparison in a test.
//
// The text is cut at its operators of lowest precedence first (comma list,
// then + and -, then *, / and %, then functions and brackets) into a tree,
// which is then calculated bottom-up in double precision. Text that is not
// arithmetic makes the build or the calculation fail; callers then keep the
// text as text. Errors go to the log and never stop the program.
#ifndef TAVIR_MISCMATHEXPR_H
#define TAVIR_MISCMATHEXPR_H

#include <vector>

#include "base/mdstring.h"

class CmiscMathExpr
{
public:
    CmiscMathExpr();
    virtual ~CmiscMathExpr();

    // Fills the operator tables; called once at start-up before any script
    // runs (and on first use when that has not happened).
    static void InitStaticMembers();

    // Builds the subtree of this node from a text; par is the node that builds
    // this one, null for a whole expression.
    bool SetExpr(CmdString text, CmiscMathExpr* par);
    bool AddChild(CmdString text);
    // Calculates this node; on success the result is in value.  A failure
    // of arithmetic (a division by zero, the root of a negative number, a
    // function given the wrong number of arguments) leaves its cause in
    // fault; a leaf that is no number fails quietly with fault empty (the
    // text is not arithmetic).
    bool Calc();
    // Reads the number of a leaf.
    bool Evaluate();

    static bool isOperatorsM(CmdString s);
    static bool isOperators1(CmdString s);
    static bool isOperators2(CmdString s);

    void WarningErrorExpr(CmdString msg);
    void WarningErrorExpr(CmdString msg, CmdString operand);
    // Debugging dump of the subtree into the log.
    void printexpr(int depth);

    CmdString orgExpr;                    // text after trimming and bracket removal
    CmdString selfOp;                     // prefix operator or function name, or empty
    std::vector<CmiscMathExpr> children;  // operands or function arguments
    std::vector<CmdString> ops;           // operators between neighbouring children
    CmiscMathExpr* parent;                // builder of this node; only for error reports while building
    double value;                         // calculated value
    CmdString fault;                      // why Calc failed on arithmetic, else empty

    static std::vector<CmdString> m_op1;   // "+", "-"
    static std::vector<CmdString> m_op2;   // "*", "/", "%"
    static std::vector<CmdString> m_sop;   // prefix operators and functions, searched in order
    static std::vector<CmdString> m_sopm;  // functions whose argument list is parsed into their own node

private:
    void reportBuild(int code, const CmdString& text);
    int nestingDepth() const;
};

#endif
