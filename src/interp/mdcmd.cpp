// Script reading and execution: folding a file into entries, the run loop,
// labels, the command echo, if/elif/else chains and while loops.
#include "interp/mdcmd.h"

#include <cstdio>

#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "bias/mdfourierpath.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "interp/mdstartup.h"
#include "script/miscboolexpr.h"
#include "trajectory/mdtrjio.h"

#include "script/mdstringvarlist.h"

// Reads a script file, folds its lines into entries and runs them one after another, with m_pc as
// the index of the current entry. ReadScript fills the entries through FoldLines, RunEntries
// passes them to _doCmd, and that handles labels, if, else and while itself before replacing
// variables and handing on ordinary commands. Flow control works by moving m_pc; the loop adds one
// after a successful entry, so a jump is set to the entry before the one that runs next. Positions
// of block ends are found when an if or while first runs and are kept in the entries.
CmdPSF* g_psf = nullptr;
CdaZuro* g_ffPara = nullptr;
CmdCore* g_core = nullptr;
CmdFourierPath g_fopath;
CmdTrjIo g_trj;

CmdStringVarList g_varl;
CmdCtrlPara g_mdcp;

// ------------------------------------------------------------- entries

CmdCmdEntry::CmdCmdEntry()
    : m_whileopen(-1), m_whileclose(-1), m_blockopen(-1), m_blockend(-1), m_nextbranch(-1),
      m_chainend(-1)
{
}

CmdCmdEntry::CmdCmdEntry(const CmdString& text) : CmdCmdEntry() { m_text = text; }

CmdCmdEntry::~CmdCmdEntry() {}

// --------------------------------------------------------- interpreter

CmdCmd::CmdCmd() : m_pc(0), m_keylist(nullptr), m_bAborted(false), m_includeDepth(0) {}

CmdCmd::~CmdCmd() {}

// Only sets the pointers to null and frees nothing, so it belongs before the objects are created;
// later it would lose them. releaseGlobalVars is the counterpart that deletes.
void CmdCmd::InitGlobalVars()
{
    g_psf = nullptr;
    g_core = nullptr;
    g_ffPara = nullptr;
}

void CmdCmd::releaseGlobalVars()
{
    // The progress goes to standard output with puts, not through the log functions. The pointers
    // are set to null after deletion, so a second call does no harm.
    const bool trace = CsysUtility::m_mainargv.verbose > 0;
    if (trace) puts("_before release psf");
    delete g_psf;
    g_psf = nullptr;
    if (trace) puts("_before release ff");
    delete g_ffPara;
    g_ffPara = nullptr;
    if (trace) puts("_before release mdcore");
    delete g_core;
    g_core = nullptr;
    if (trace) puts("_before done release globalvars");
}

// m_entrylines runs parallel to m_entries and holds line numbers counted from 1. That leaves 0
// free to mean "no such entry", which CurrentPlace turns into an empty string.
int CmdCmd::GetEntryLineNo(int i) const
{
    if (i < 0 || i >= (int)m_entrylines.size()) return 0;
    return m_entrylines[i];
}

CmdString CmdCmd::CurrentPlace() const
{
    const int line = GetEntryLineNo(m_pc);
    if (line < 1 || m_path.isEmpty()) return CmdString();
    return CmdString().format("line %d of %s", line, m_path.c_str());
}

// ------------------------------------------------------------- reading

namespace {
// How the interpreter takes the lines of a script: comments (from a "#"
// outside double quotes) are not read and may hold any bytes (a Latin-1
// name); the rest may hold UTF-8 text (file names, printed text) but no
// other byte outside ASCII.
size_t scriptReadPart(const char* line)
{
    CmdString l(line);
    l.RemoveComments('#');
    return (size_t)l.len();
}
const CmdTxtFile::treadrule_ kScriptRule = {scriptReadPart, true, "comments (after #)"};
}  // namespace

bool CmdCmd::RunScript(const CmdString& path, bool announce)
{
    if (!ReadScript(path, announce)) {
        // the other processes of a shared run learn it at their first entry
        CmdString why;
        why.format(" to read %s: %s", path.c_str(), CsysUtility::m_lastfailure.c_str());
        bool stop = false;
        // The entry index is -1 because no entry was reached. The outcome of this meeting is not
        // used: the script has failed here either way.
        tavirAgreeScriptPoint({SCRIPT_FAILED, m_includeDepth, -1}, why, &stop);
        return false;
    }
    return RunEntries(path);
}

bool CmdCmd::ReadScript(const CmdString& path, bool announce)
{
    // Emptied before the file is opened, so a failed read leaves no entries of an earlier script
    // behind.
    m_entries.clear();
    m_entrylines.clear();
    CmdTxtFile file;
    if (path.isEmpty() || !file.Open(path.c_str(), kScriptRule)) {
        CsysUtility::logpfs("* failed on loading input file \"%s\"\n", path.c_str());
        return false;
    }
    if (announce) CsysUtility::logpf("Tavir is parsing input file: \"%s\"\n", path.c_str());

    std::vector<CmdString> raw;
    CmdString line;
    file.GetFirstLine(&line);
    while (!file.eof()) {
        raw.push_back(line);
        file.GetNextLine(&line);
    }
    // a line too long to read stops the reader part-way: running the lines
    // before it would run half a script
    const bool unreadable = file.Failed();
    file.Close();
    if (unreadable) {
        CsysUtility::logpfs("* failed on loading input file \"%s\"\n", path.c_str());
        return false;
    }
    FoldLines(raw);

    if (CsysUtility::m_mainargv.verbose > 2) {
        CsysUtility::logpf("#-------- orginal input --------\n");
        for (const CmdString& r : raw) CsysUtility::logpf("%s\n", r.c_str());
        CsysUtility::logpf("#-------- end of orginal input --------\n");
        CsysUtility::logpf("#-------- reorganized input --------\n");
        for (const CmdCmdEntry& e : m_entries) CsysUtility::logpf("%s\n", e.m_text.c_str());
        CsysUtility::logpf("#-------- end of reorganized input --------\n");
    }
    return true;
}

void CmdCmd::FoldLines(const std::vector<CmdString>& rawlines)
{
    m_entries.clear();
    m_entrylines.clear();
    bool continued = false;   // the last kept line ended with a backslash
    for (size_t j = 0; j < rawlines.size(); j++) {
        CmdString s = rawlines[j];
        s.trim();
        // Skipping here leaves `continued` as it was, so a blank or comment line in the middle of
        // a continued command does not break it.
        if (s.isEmpty() || s.isHead("#")) continue;
        s.RemoveComments('#');
        s.trim();
        if (s.isEmpty()) continue;
        // Tested after the comment is removed, so a backslash followed by a comment still
        // continues the line.
        const bool cont = s.isEndWith('\\');
        if (cont) s.removelast(1);
        if (continued && !m_entries.empty()) {
            m_entries.back().m_text.Append(' ');
            m_entries.back().m_text.Append(s);
        } else {
            m_entries.push_back(CmdCmdEntry(s));
            m_entrylines.push_back((int)j + 1);
        }
        continued = cont;
    }
}

// ------------------------------------------------------------- running

bool CmdCmd::RunEntries(const CmdString& path)
{
    m_pc = 0;
    m_path = path;
    for (;;) {
        // Before every entry and at the end, the processes of a shared run
        // meet: they act on signals alike and stop alike when one of them
        // failed or they ran apart.
        const bool inside = m_pc >= 0 && m_pc < (int)m_entries.size();
        // Also true when a command has moved m_pc outside the entries, so the text lookup below is
        // made only with a valid index.
        const bool ending = !inside || m_bAborted || g_mdcp.IsStopRequested();
        CmdString where;
        if (ending)
            where.format("at the end of %s", path.c_str());
        else
            where.format("at line %d of %s (\"%s\")", GetEntryLineNo(m_pc), path.c_str(),
                         m_entries[m_pc].m_text.c_str());
        bool stop = false;
        // The two ways out differ for the caller: false from the meeting is a failure, while an
        // agreed stop ends the script with true. Both set m_bAborted.
        if (!tavirAgreeScriptPoint({ending ? SCRIPT_END : SCRIPT_ENTRY, m_includeDepth, m_pc}, where, &stop)) {
            m_bAborted = true;
            return false;
        }
        if (stop) {
            m_bAborted = true;
            return true;
        }
        if (ending) return true;
        const CmdString text = m_entries[m_pc].m_text;
        // Emptied before the entry runs, so the reason reported for a failure cannot be a message
        // left by an earlier entry.
        CsysUtility::m_lastfailure.clear();
        // a log that can no longer be written fails the entry it happened
        // in (or the first, when the start lines could not be written)
        if (!CsysUtility::LogWriteFailed() && _doCmd(text, true) && !CsysUtility::LogWriteFailed()) {
            // Jumps rely on this step. At the end of a while loop whose opening line is entry 0,
            // m_pc is set to -1 and becomes 0 here, so the condition is evaluated again.
            m_pc++;
            continue;
        }
        if (CsysUtility::LogWriteFailed() && CsysUtility::m_lastfailure.isEmpty())
            CsysUtility::m_lastfailure.format("%s cannot be written", CsysUtility::LogDescription().c_str());
        // The failing command may have left m_pc outside the entries; the message then names the
        // first entry, and an empty text is used if there are none.
        const int pc = (m_pc >= 0 && m_pc < (int)m_entries.size()) ? m_pc : 0;
        const CmdString cmdtext = pc < (int)m_entries.size() ? m_entries[pc].m_text : CmdString();
        CmdString why;
        why.format(" on line %d of %s (\"%s\"): %s", GetEntryLineNo(pc), path.c_str(), cmdtext.c_str(),
                   CsysUtility::m_lastfailure.isNotEmpty() ? CsysUtility::m_lastfailure.c_str() : "no message");
        CsysUtility::logpfs("** failed on line %d in file %s\n\tcmd: \"%s\" in file %s\n",
                            GetEntryLineNo(pc), path.c_str(), cmdtext.c_str(), path.c_str());
        m_bAborted = true;
        tavirAgreeScriptPoint({SCRIPT_FAILED, m_includeDepth, pc}, why, &stop);
        return false;
    }
}

// the part of the line after its command word, trimmed and without quotes
CmdString CmdCmd::_restOfLine() const
{
    // Works on m_line, the text after variable replacement, and on a copy, so the command line
    // itself stays whole.
    CmdString rest = m_line;
    rest.removefirstword();
    rest.trim();
    rest.tackoffquote();
    return rest;
}

namespace {

// `echo -h ...` keeps its own line out of the log
bool isHiddenEcho(const CmdString& line)
{
    if (!line.isHeadNoCase("echo ")) return false;
    CmdString rest = line;
    rest.removeleft(5);
    rest.trimleft();
    if (!rest.isHead("-")) return false;
    const CmdString opt = rest.removefirstword();
    // Position 0 is the dash, so the letter must come after it. It may share the word with other
    // letters: -nh hides the line as -h does.
    return opt.find('h') > 0 || opt.find('H') > 0;
}

// An "else if" line also satisfies isElseLine, so this test has to come first, as it does in
// _doCmd.
bool isIfLine(const CmdString& s)
{
    return s.isHeadNoCase("if ", "elif ", "else if ", "if(", "elif(") || s.isHeadNoCase("else if(");
}

bool isElseLine(const CmdString& s)
{
    return s.isHeadNoCase("else ", "else{") || s.isSameNoCase("else");
}

bool isWhileLine(const CmdString& s) { return s.isHeadNoCase("while ", "while("); }

} // namespace

// Lets _doCmd accept a lone "{" as the start of a block only when the entry before it is an if,
// else or while line. An index outside the entries, such as -1 for a brace on the first entry,
// gives false.
bool CmdCmd::_isBlockOpener(int i) const
{
    if (i < 0 || i >= (int)m_entries.size()) return false;
    CmdString s = m_entries[i].m_text;
    s.trim();
    return isIfLine(s) || isElseLine(s) || isWhileLine(s);
}

// Runs one line and leaves m_pc alone unless the line changes the flow. It calls itself for the
// command on a one-line branch, with echo false because the whole line was already echoed.
// m_rawline then holds only that command, and error messages quote it.
bool CmdCmd::_doCmd(const CmdString& line, bool echo)
{
    m_rawline = line;
    m_line.clear();
    if (line.isEmpty()) return true;

    // A label does nothing when reached. It is logged before the verbosity test, so it shows at
    // any level.
    if (line[0] == ':') {
        CsysUtility::logpf("#Tavir> %s\n", line.c_str());
        return true;
    }
    if (echo && CsysUtility::m_mainargv.verbose >= 0 && !line.isHeadNoCase("gettext") &&
        !isHiddenEcho(line))
        CsysUtility::logpf("#Tavir> %s\n", line.c_str());

    if (isIfLine(line)) return _doIf(line);

    // An else is reached only when the branches before it were false, since a branch that ran
    // jumps past the chain. Nothing is left to test: a bare else or "else {" goes on into its
    // block, and a command on the same line runs at once.
    if (isElseLine(line)) {
        CmdString rest = line;
        rest.removeleft(4);
        rest.trim();
        if (rest.isEmpty() || rest == "{") return true;
        return _doCmd(rest, false);
    }
    if (isWhileLine(line)) return _doWhile(line);
    if (line == "}") return _doCloseBrace();
    // the brace of a block whose opening line stands on the line before
    if (line == "{" && _isBlockOpener(m_pc - 1)) return true;

    // Variables are replaced only for ordinary commands. Conditions never come this far: they are
    // evaluated from their original text with g_varl.
    CmdString sub = line;
    if (!doglobalvalreplacement(&sub, g_varl, true)) return false;
    m_line = sub;
    m_words.clear();
    m_line.splitIntoArgs(&m_words);
    if (m_words.empty()) return true;
    return _doCmd(m_line);
}

// Reads "(condition) rest" after a keyword: evaluates the condition and gives
// what follows it.  Messages name the keyword kind in `what` ("if"/"while").
bool CmdCmd::_evalCondition(CmdString rest, const char* what, CmdString* after, bool* value)
{
    rest.trim();
    if (!rest.isHead("(")) {
        CsysUtility::logpfs("** bad %s sentence: %s\n", what, m_rawline.c_str());
        return false;
    }
    // Finds the bracket that pairs with the first one, so conditions may hold brackets of their
    // own. In "(a > 1) echo x" it is at index 6: the first 7 characters are the condition and
    // "echo x" is what follows. *value and *after are set only when the evaluation succeeds.
    const int close = rest.seektopairedbracket(0);
    if (close <= 0) {
        CsysUtility::logpfs("** no right bracket ')' found\n");
        return false;
    }
    CmdString cond = rest.left((unsigned long)close + 1);
    cond.tackoffbracket();
    CmiscBoolExpr expr;
    if (!expr.SetExpr(cond, nullptr)) return false;
    if (!expr.Calc(g_varl)) return false;
    *value = expr.result;
    *after = rest.mid((unsigned long)close + 1, (unsigned long)rest.len());
    after->trim();
    return true;
}

bool CmdCmd::_doIf(const CmdString& line)
{
    const int p = m_pc;
    if (p < 0 || p >= (int)m_entries.size()) {
        CsysUtility::logpfs("** if sentence outside a script: %s\n", m_rawline.c_str());
        return false;
    }
    // The first if of a chain links its whole chain. An elif reached later, or the same if in a
    // further round of a loop, finds its end already known.
    if (m_entries[p].m_blockend < 0 && !_buildIfChain(p)) return false;

    CmdString rest = line;
    if (rest.isHeadNoCase("if")) rest.removeleft(2);
    else if (rest.isHeadNoCase("elif")) rest.removeleft(4);
    else rest.removeleft(7);
    rest.trim();

    CmdString after;
    bool value = false;
    if (!_evalCondition(rest, "if", &after, &value)) return false;
    // The rest may be empty only when the block's brace stands on the next line.
    if (after.isEmpty() && !isNextlineLeftBracet(p)) {
        CsysUtility::logpfs("** error if sentence: %s, missing then or command\n",
                            m_rawline.c_str());
        return false;
    }
    // For a block m_pc goes to its closing brace without running it, and for a one-line branch it
    // stays. The run loop's step then leads to the next elif or else, or past the chain.
    if (!value) {
        m_pc = m_entries[p].m_blockend;
        return true;
    }
    CsysUtility::logpf(" if test is true\n");
    // The block's entries follow in the normal run, and its closing brace makes the jump to the
    // chain's end.
    if (after.isEmpty() || after == "{") return true;
    CsysUtility::logpf(" do command: %s\n", after.c_str());
    if (!_doCmd(after, false)) return false;
    // a one-line branch that ran skips the other branches of its chain
    if (m_pc == p) m_pc = m_entries[p].m_chainend;
    return true;
}

// Walks from the first if over the elif and else entries that follow directly, linking openers
// with their ends. With "if (a) {" at 0, "}" at 2, "else {" at 3 and "}" at 5, the members are 0,
// 2, 3 and 5, and each gets chain end 5. If a is true, the brace at 2 sends m_pc to 5 and the run
// goes on at 6; if false, m_pc becomes 2 and entry 3 is next.
bool CmdCmd::_buildIfChain(int p)
{
    int e = locate_endblock(p);
    if (e < 0) return false;
    std::vector<int> members;
    m_entries[p].m_blockend = e;
    m_entries[e].m_blockopen = p;
    members.push_back(p);
    members.push_back(e);
    int opener = p;
    int k = e + 1;
    while (k < (int)m_entries.size() && isLineElse(k)) {
        members.push_back(k);
        m_entries[opener].m_nextbranch = k;
        const int f = locate_endblock(k);
        if (f < 0) return false;
        members.push_back(f);
        m_entries[k].m_blockend = f;
        m_entries[f].m_blockopen = k;
        opener = k;
        e = f;
        k = f + 1;
    }
    for (int m : members) m_entries[m].m_chainend = e;
    return true;
}

bool CmdCmd::_doWhile(const CmdString& line)
{
    const int p = m_pc;
    if (p < 0 || p >= (int)m_entries.size()) {
        CsysUtility::logpfs("** while sentence outside a script: %s\n", m_rawline.c_str());
        return false;
    }
    CmdCmdEntry& ent = m_entries[p];
    // The closing brace is searched for in the first round only. The link is stored both ways: the
    // opening line needs it to leave the loop, the brace to return.
    if (ent.m_whileclose < 0) {
        CmdString t = m_rawline;
        t.trim();
        int close;
        if (t.isEndWith('{')) {
            close = locate_pairbrace(p + 1);
        } else if (isNextlineLeftBracet(p)) {
            close = locate_pairbrace(p + 2);
        } else {
            CsysUtility::logpfs("** no left brace found for %s\n", m_rawline.c_str());
            return false;
        }
        if (close < 0) {
            CsysUtility::logpfs("** failed to locate right brace for %s\n", m_rawline.c_str());
            return false;
        }
        m_entries[p].m_whileclose = close;
        m_entries[close].m_whileopen = p;
    }
    CmdString rest = line;
    rest.removeleft(5);
    CmdString after;
    bool value = false;
    if (!_evalCondition(rest, "while", &after, &value)) return false;
    // m_pc is put on the closing brace, which is not run, so the step after it leaves the loop
    // instead of returning to the condition.
    if (!value) {
        CsysUtility::logpf(" while test is false\n");
        m_pc = m_entries[p].m_whileclose;
    }
    return true;
}

bool CmdCmd::_doCloseBrace()
{
    const int p = m_pc;
    if (p < 0 || p >= (int)m_entries.size()) {
        CsysUtility::logpfs("** no matched left brace found\n");
        return false;
    }
    const CmdCmdEntry& ent = m_entries[p];
    // Goes to the entry before the while line, so the run loop's step lands on that line and its
    // condition is tested again.
    if (ent.m_whileopen >= 0) {
        m_pc = ent.m_whileopen - 1;
        CsysUtility::logpf(" do %s\n", m_entries[ent.m_whileopen].m_text.c_str());
        return true;
    }
    if (ent.m_chainend >= 0) {
        m_pc = ent.m_chainend;
        return true;
    }
    // Links are made when an if or while runs, so a brace without one has no opener that was run.
    if (ent.m_blockopen < 0) {
        CsysUtility::logpfs("** no matched left brace found\n");
        return false;
    }
    return true;
}

// Starts after the opening brace that is to be matched and returns the index of its partner, or
// -1. For the entries "if (b) {", "x", "}", "}" the first brace closes the inner block, and the
// second finds closed equal to opened and is the answer. A closing brace counts only when it is
// the whole entry, an opening one when it ends the entry.
int CmdCmd::locate_pairbrace(int from)
{
    int opened = 0, closed = 0;
    for (int i = from < 0 ? 0 : from; i < (int)m_entries.size(); i++) {
        CmdString s = m_entries[i].m_text;
        s.trim();
        if (s.isEmpty()) continue;
        if (s.isEndWith('{')) {
            opened++;
        } else if (s == "}") {
            if (closed == opened) return i;
            closed++;
        }
    }
    return -1;
}

// "else if" is caught by the "else " form. An index past the last entry gives false, which ends a
// chain at the end of the script.
bool CmdCmd::isLineElse(int i)
{
    if (i < 0 || i >= (int)m_entries.size()) return false;
    CmdString s = m_entries[i].m_text;
    s.trim();
    return s.isHeadNoCase("else ", "elif ", "else{", "elif(") || s.isSameNoCase("else");
}

bool CmdCmd::isNextlineLeftBracet(int i)
{
    if (i + 1 < 0 || i + 1 >= (int)m_entries.size()) return false;
    CmdString s = m_entries[i + 1].m_text;
    s.trim();
    return s == "{";
}

// Gives the last entry of a branch. The search starts one entry further on when the brace stands
// on its own line, since that brace must not be counted as a nested one.
int CmdCmd::locate_endblock(int i)
{
    if (i < 0 || i >= (int)m_entries.size()) return -1;
    CmdString s = m_entries[i].m_text;
    s.trim();
    if (s.isEmpty()) return -1;
    if (s.isEndWith('{')) {
        const int r = locate_pairbrace(i + 1);
        if (r < 0) CsysUtility::logpfs("** failed to locate right brace1 for %s\n", s.c_str());
        return r;
    }
    if (isNextlineLeftBracet(i)) {
        const int r = locate_pairbrace(i + 2);
        if (r < 0) CsysUtility::logpfs("** failed to locate right brace2 for %s\n", s.c_str());
        return r;
    }
    // Without a brace the branch is a single line and is its own end, so a false condition moves
    // on by just one entry.
    return i;
}
