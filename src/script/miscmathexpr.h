// Arithmetic of script values: the value of an assignment and each side of a
// comparison in a test.
//
// The text is cut at its operators of lowest precedence first (the comma
// between the arguments of pow and atan2, then + and -, then *, / and %,
// then functions and brackets) into a tree, which is then calculated
// bottom-up in double precision. Text that is not arithmetic makes the
// build or the calculation fail, with its cause in `fault`: brackets that
// do not pair, an operator without its operand, two values side by side, a
// comma anywhere else (a decimal comma "0,5" would otherwise cut the value),
// an operand that is no whole number ("3abc").  ReadValue tells from this
// whether a script value is a number, a text or arithmetic that fails.
// Failures of the arithmetic itself (a division by zero) are also logged;
// nothing here stops the program.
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
    // function given the wrong number of arguments) is logged and leaves
    // its cause in fault; a leaf that is no number fails without a log line,
    // its cause in fault (the text is not arithmetic).
    bool Calc();
    // Reads the number of a leaf: its whole text is one number.
    bool Evaluate();

    // The value of a whole expression: true with a finite value in *v, else
    // false with why it has none in *why (the cause of a text that is no
    // arithmetic, of a calculation that failed, or a result that is not a
    // finite number).
    static bool Compute(const CmdString& text, double* v, CmdString* why);
    // The (trimmed) text is one number as the arithmetic writes it: digits
    // with an optional point and exponent, a sign before them; no "inf",
    // "nan", hexadecimal or trailing characters.
    static bool IsNumberText(const CmdString& text, double* v = nullptr);
    // The text begins like arithmetic: a digit, a sign, "(", a "~" before a
    // number or a bracket ("~5"; "~", "~/run" and "~user/x" are paths), a
    // "." before a digit, or a function and its bracket ("sqrt(",
    // "strlen(").
    static bool BeginsLikeArithmetic(const CmdString& text);

    // What an unquoted script value (an assignment's value, a side of a
    // comparison) is, its text trimmed:
    //   kNumber  it computes; the value in *v
    //   kText    it does not begin like arithmetic ("../run", "abc"); or it
    //            is a list of numbers ("1,0,0", "-2,5"); or it is one word
    //            (no blank, no bracket, no operator at its end nor one other
    //            than "-" at its start) with a part between its operators
    //            that is no number ("1ubq", "2.pdb", "5dhfr/run1", "-nobak",
    //            "3-site", "2*x", "41:50")
    //   kFails   anything else: arithmetic that does not parse or has no
    //            value ("(10*2", "10*2+", "2 3", "1/0", "0,5*2"); why in *why
    // A call of a string function inside (strlen($f)-4, 2*strlen(x)) is
    // the number it gives; a call that gives no number, or whose count is
    // refused, fails the arithmetic.
    enum ValueKind { kNumber, kText, kFails };
    static ValueKind ReadValue(const CmdString& text, double* v, CmdString* why);

    // A script value as an assignment and a side of a test read it: a
    // value that is one call of a string function (strleft($f,strlen($f)-4))
    // is its result, a text (`call` set), and a number too when the result
    // is one; any other value as ReadValue reads it, `text` the trimmed
    // value.
    struct ScriptValue {
        ValueKind kind = kText;
        double number = 0.0;
        CmdString text;
        bool call = false;
        CmdString why;
    };
    static ScriptValue ReadScriptValue(const CmdString& text);
    // Evaluates *text when it is one call of a string function, its counts
    // computed as arithmetic (whole numbers from 0 to 2147483647); false
    // with the cause in *why, the text unchanged, when the call lacks an
    // argument or a count is refused.  Any other text is left as it is.
    static bool CallStringFunction(CmdString* text, CmdString* why);
    // For a refused value that reads as a word meant as text (a letter in
    // it, no blank, no call: "6-31G*"): " (a text goes in quotes:
    // <before>"<value>")"; else empty.
    static CmdString QuoteHint(const CmdString& value, const CmdString& before);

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
    CmdString fault;                      // why SetExpr or Calc failed, else empty

    static std::vector<CmdString> m_op1;   // "+", "-"
    static std::vector<CmdString> m_op2;   // "*", "/", "%"
    static std::vector<CmdString> m_sop;   // prefix operators and functions, searched in order
    static std::vector<CmdString> m_sopm;  // functions whose argument list is parsed into their own node

private:
    void reportBuild(int code, const CmdString& text);
    int nestingDepth() const;
};

#endif
