// Script variables: named text values shared by every interpreter of the
// process (the top-level script and every included one).
//
// A value is always text; numbers are stored already formatted ("%d", "%ld",
// "%.12g"). A variable may carry an integer index, so NAME[1] and NAME[2] are
// separate members of one family; NAME and NAME[0] are the same variable.
// Names are compared without regard to ASCII case.
#ifndef TAVIR_MDSTRINGVARLIST_H
#define TAVIR_MDSTRINGVARLIST_H

#include <string>
#include <unordered_map>
#include <vector>

#include "base/mdstring.h"

// One script variable.
class CmdStringVar
{
public:
    CmdStringVar();
    virtual ~CmdStringVar();

    // Parses an assignment text "name=value" or "name[i]=value" into this
    // variable: quoted values are kept verbatim, gettext(default,min,max)
    // reads an answer from standard input, anything else goes through the
    // in-text string functions and is then a number, a text or arithmetic
    // that fails (CmiscMathExpr::ReadValue).  False (nothing parsed) for a
    // text without a name or without "=", for a malformed index ("A]",
    // "[1]") and for arithmetic that fails, each reported.
    bool Set(CmdString text);
    void SetName(CmdString s);
    void SetValue(CmdString s, int idx);
    void SetValue(long v, int idx);
    void SetValue(int v, int idx);
    void SetValue(double v, int idx);   // "%.12g"
    bool toInt(int* v) const;
    bool toReal(double* v) const;

    CmdString name;    // as last assigned, trimmed
    CmdString value;   // the value text
    int index;         // array index; 0 for a plain name
};

// The table of script variables, in order of first definition, with an
// index by name (case folded) and array index, so that a script defining
// many variables takes time in proportion to them.
class CmdStringVarList
{
public:
    CmdStringVarList();
    virtual ~CmdStringVarList();

    // Definitions; each one replaces an existing entry of the same name (case
    // ignored) and index, and reports the assignment in the log unless the
    // verbose level is below 0.
    bool Add(CmdString assignment);
    bool Add(CmdString name, CmdString value, int idx);
    bool Add(CmdString name, long value, int idx);
    bool Add(CmdString name, int value, int idx);
    bool Add(CmdString name, double value, int idx);
    bool AddVerbose(CmdString name, CmdString value, int idx, bool report);
    bool Add_(CmdStringVar var, bool report);

    // Lookups of "NAME" or "NAME[i]".
    bool IsVar(CmdString text) const;
    bool GetValue(CmdString text, CmdString* value) const;

    // Compound update of NAME or NAME[i] in place: the current value, a
    // number, combined with operand by op ('+', '-', '*', '/', '%':
    // floating-point remainder) and stored back as a number under the same
    // name and index. False, without a message, when no such variable exists
    // or op is none of these; false after a "**" line, the value as it was,
    // when the value is a text that is no number ("abc", "") or the result
    // is not a finite number.
    bool ApplyOperator(CmdString target, char op, double operand);
    // The same with the operand as the script gives it (line: the whole
    // assignment, for the messages): arithmetic computed as an assignment's
    // value is; false after a "**" line when it has no value.
    bool ApplyOperator(CmdString target, char op, const CmdString& operand, const CmdString& line);

    void Clear();
    int size() const { return (int)m_vars.size(); }
    const CmdStringVar& at(int i) const { return m_vars[i]; }

    // Splits a lookup text into name and index: "NAME[i]" (with the "[" not
    // the first character) gives NAME and i read as an integer, anything else
    // the whole text and 0. The text is not trimmed.
    static void SplitNameIndex(const CmdString& text, CmdString* name, int* idx);

    // Reads one answer line from standard input without its newline; at most
    // 4095 characters are kept, the rest of a longer line is discarded. False
    // when the input has ended before any character of the line. With
    // collective set and a sharing installed (a run whose processes share one
    // simulation), only the process the sharing names reads and the others
    // get its answer, so every process must make the same call.
    static bool ReadInputLine(CmdString* line, bool collective);
    // How a collective answer is shared among processes: reads() says
    // whether this process reads, share(status, text) hands the reader's
    // status (1 a line, 0 end of input) and text to every process.  Both
    // null (the default): every process reads for itself.
    struct InputSharing {
        bool (*reads)() = nullptr;
        void (*share)(int* status, std::vector<char>* text) = nullptr;
    };
    static void SetInputSharing(const InputSharing& s) { s_sharing = s; }

private:
    // position in m_vars of a name (ASCII case folded) and array index; -1
    // when there is none
    int find(const CmdString& name, int idx) const;
    static std::string key(const CmdString& name, int idx);

    std::vector<CmdStringVar> m_vars;
    static InputSharing s_sharing;
    std::unordered_map<std::string, int> m_index;
};

// Replaces $name, ${name} and $name[i] in *text by the values of the
// variables vars (mdstring_subst.cpp); verbose logs each replacement.  False,
// with a message, on a reference to an undefined variable or a malformed one.
bool doglobalvalreplacement(CmdString* text, const CmdStringVarList& vars, bool verbose);

#endif
