// CmdCmd: the script interpreter.  One object runs one script file: main owns
// the one of the input script, and `include` makes a fresh one for every
// included file.  All of them share the script variables (g_varl) and the
// three current objects below.
//
// A script is read whole into logical lines (entries: comments removed,
// continuation lines joined) and run one entry at a time under a program
// counter that blocks, labels and includes move.  Every command handler is a
// member that reads the words of the current line (m_words, word 0 is the
// command) through the key=value readers and returns true or false; the first
// false ends the script as failed.
#ifndef TAVIR_MDCMD_H
#define TAVIR_MDCMD_H

#include <initializer_list>
#include <vector>

#include "base/mdstring.h"

class CmdPSF;
class CdaZuro;
class CmdCore;
class CmdXYZCoord;
class CmdFourierPath;
class CmdTrjIo;

class CmdStringVarList;
class CmdCtrlPara;
class CmdKeyList;

// The current molecular system, force field and engine.  Heap objects owned
// by the interpreter: a command that replaces one deletes the old one first.
extern CmdPSF* g_psf;
extern CdaZuro* g_ffPara;
extern CmdCore* g_core;
// The run-control parameters of the run.
extern CmdCtrlPara g_mdcp;
// The script variables of this process.
extern CmdStringVarList g_varl;
// The global Fourier path, set up by the fourierpath command; lives for the run.
extern CmdFourierPath g_fopath;
// The trajectory reader of the script: the input files of the trajectory
// commands, the frame cursor over them and the lookup by time.
extern CmdTrjIo g_trj;

// One logical line of a script and the links of the block it belongs to.
// Links are entry indices, -1 until the opening line of the block first runs;
// they are kept for later passes so loops never search their braces again.
class CmdCmdEntry {
public:
    CmdCmdEntry();
    explicit CmdCmdEntry(const CmdString& text);
    virtual ~CmdCmdEntry();

    CmdString m_text;   // trimmed, comments removed, continuations joined
    int m_whileopen;    // on the closing brace of a while body: the while line
    int m_whileclose;   // on a while line: the closing brace of its body
    int m_blockopen;    // on the block end of an if/elif/else branch: its opening line
    int m_blockend;     // on an if/elif/else line: its block end (itself for a one-line branch)
    int m_nextbranch;   // on an if/elif line: the next elif/else line of the chain
    int m_chainend;     // on every opener and block end of an if chain: the last block end
};

// Thrown by the key=value readers when a value is not a number in its
// key's range, after the reader has logged "** key=value: ..." with the key
// and the range, and by TellUnkWords after it has reported words that no key
// took (key empty).  The dispatcher catches it and fails the command, so that
// a handler never acts on a value it could not read or on defaults a
// mistyped key left in place; it never leaves the interpreter.
struct CmdBadValue {
    CmdString key;
};

class CmdCmd {
public:
    CmdCmd();
    virtual ~CmdCmd();

    // ------------------------------------------------------------ state
    std::vector<CmdCmdEntry> m_entries;
    int m_pc;                        // entry being run; commands may move it
    CmdString m_rawline;             // the line handed to _doCmd, before substitution
    CmdString m_line;                // the line after variable substitution
    std::vector<CmdString> m_words;  // words of m_line; word 0 is the command
    CmdString m_unkwords;            // words no argument reader accepted
    std::vector<int> m_unkidx;       // the positions of those words in m_words
    const CmdKeyList* m_keylist;     // the key table the current command read its words with, or null
    std::vector<CmdString> m_badoptvalues;  // command-line option values that are not the number asked for
    bool m_bAborted;                 // ended by abort, a failing command or a stop request
    int m_includeDepth;              // scripts this one runs inside (0: the input script)

    // --------------------------------------- start-up and the command line
    static void InitGlobalVars();
    static void releaseGlobalVars();
    bool ParseMainArgv(int argc, char** argv);
    void printTavirHelp(const CmdString& progname);
    void printTavirVersion();

    // ------------------------------------------------ reading and running
    // Reads and runs a script file: true when it ran to its end, was aborted
    // or was stopped by a signal; false when it cannot be read or a command
    // failed.
    bool RunScript(const CmdString& path, bool announce);
    // The two halves of RunScript.  ReadScript loads and folds the file into
    // m_entries; RunEntries runs them (path is used in messages only).
    bool ReadScript(const CmdString& path, bool announce);
    void FoldLines(const std::vector<CmdString>& rawlines);
    bool RunEntries(const CmdString& path);
    // physical line number (from 1) of the first line of entry i; 0 if unknown
    int GetEntryLineNo(int i) const;
    // where the entry being run stands, for messages that name the line
    // that did something: "line 7 of run.inp" (empty outside a script)
    CmdString CurrentPlace() const;

    bool _doCmd(const CmdString& line, bool echo);   // one logical line
    bool _doCmd(const CmdString& line);              // dispatch of a substituted line
    int locate_pairbrace(int from);
    bool isLineElse(int i);
    bool isNextlineLeftBracet(int i);
    int locate_endblock(int i);

    // the restart road: continues dynamics from a setup file and a state file
    bool RunRestart();
    bool RunMD1(const CmdString& mdsfile, const CmdString& rstfile, int laststep);
    // The last step of the restart road, by the first rule that applies:
    // nstep above 0; curstep + nstepmore (less 1 when curstep is above 0)
    // for nstepmore above 0; the variable "nstep" when it exists (used when
    // it is a count of steps, see StepCount); else the variable "nstepmore"
    // like the option.  False: no rule gave a step, the run-control value
    // stays.  source (when given) names where the last step comes from.
    static bool RestartLastStep(double nstep, double nstepmore, double curstep, const CmdStringVarList& vars,
                                double* last, const char** source = nullptr);
    // A count of steps from the command line (-nstepmore 500, or the
    // variable nstepmore=500 of the restart road): a whole number from 1 to
    // the last step a run can reach, read into *out.  False otherwise, with
    // *why (when given) "<what> takes a whole number of steps from 1 to
    // 2147483647, not "<text>"".
    static bool StepCount(const CmdString& text, double* out, const char* what = nullptr, CmdString* why = nullptr);

    // --------------------------------------------------- key=value readers
    // Word i of the current command against a key (case ignored).  True when
    // the word was accepted; the target is untouched otherwise.  A number
    // must be one whole, finite number in its key's range (an integer key a
    // whole number that its type holds; step counts and temperatures have
    // ranges of their own): any other value throws CmdBadValue.  Commands
    // read their words through their key tables (interp/mdcmdkeys.h), which
    // try a key's aliases in turn with these.
    bool GetWordValue(int i, double* v, const CmdString& key);
    bool GetWordValue(int i, int* v, const CmdString& key);
    bool GetWordValue(int i, long* v, const CmdString& key);
    bool GetWordValue(int i, CmdXYZCoord* v, const CmdString& key);
    bool GetWordValue(int i, CmdString* v, const CmdString& key);
    // A flag: the bare key and the on words set it, the off words and the
    // empty value clear it, any other value throws CmdBadValue (FlagWords).
    bool GetWordValue(int i, bool* v, const CmdString& key);
    // a flag stored reversed: the bare key or an on word clears it
    bool GetWordValueR(int i, bool* v, const CmdString& key);
    // The values a flag takes, for messages: "on, true, yes, 1, enable (on)
    // or off, false, no, 0, disable, nothing (off)".  The command line reads
    // its flag options with the same words.
    static CmdString FlagWords();
    // Word i as a value standing by itself (nbsoft 0.5, verbose 2), checked
    // as a key's value is; `what` names it in the message ("** nbsoft abc:
    // nbsoft takes a finite number") and CmdBadValue is thrown.
    double GetWordReal(int i, const CmdString& what);
    int GetWordInt(int i, const CmdString& what);
    void GatherUnkWord(int i);
    // Logs "** <written>: <key> takes <takes>" and throws CmdBadValue: a
    // value the command cannot use ends it before it acts.
    [[noreturn]] static void BadValue(const CmdString& written, const CmdString& key, const CmdString& takes);
    // Reports the gathered words, if any, with "** unknown or bad
    // arguments: ..." and help: the quoted form of a value that went
    // unquoted (select=resid 1), else the nearest key of the command's key
    // table (or its keys); then throws CmdBadValue: the command fails
    // before it acts.  True when there were none.  Handlers call it (or their key
    // table's Read) once every word is read and before they change anything.
    bool TellUnkWords();

    // Command-line option readers: option word w, the word n after it (empty
    // for the last word), used[0] set when w was accepted, used[1] when n was
    // taken as its value.
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, double* v,
                      const CmdString& key);
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, int* v,
                      const CmdString& key);
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, bool* v,
                      const CmdString& key);
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, CmdString* v, const CmdString& key);
    // the same with a list of alias keys, tried in order
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, double* v,
                      std::initializer_list<const char*> keys);
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, int* v,
                      std::initializer_list<const char*> keys);
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, bool* v,
                      std::initializer_list<const char*> keys);
    bool GetWordValue(const CmdString& w, const CmdString& n, bool* used, CmdString* v,
                      std::initializer_list<const char*> keys);

    // ------------------------------------------------- built-in commands
    bool cmd_abort();
    bool cmd_quit();
    bool cmd_echo();
    bool cmd_goto();
    bool cmd_include();
    bool cmd_enable(bool on);
    bool cmd_removefile();
    bool cmd_exec();
    bool cmd_getpid();
    bool cmd_gettext();
    bool cmd_sleep();
    bool cmd_verboselevel();
    bool cmd_getchar();
    bool cmd_set();

    // -------------------------------------------- simulation control commands
    // Makes sure a built engine matching g_psf (same atom count) is current,
    // building one from g_psf and g_ffPara when needed; true without a
    // system (the current engine, if any, stays).  False, with a message,
    // when the engine cannot be built; the new engine then stays current,
    // initialised but not built, and the next call builds it afresh.
    bool trybuildmdcore();
    bool cmd_addelectronicfield();
    bool cmd_calcvoltage();
    bool cmd_domaindecomposetest();
    bool cmd_doenergy();
    bool cmd_dolng();
    bool cmd_domin();
    bool cmd_donpt();
    bool cmd_ensemble();
    bool cmd_lngfric();
    bool cmd_loadstate();
    bool cmd_mdcp();
    bool cmd_nbsoft();
    bool cmd_nonbond();
    bool cmd_pbcbox();
    bool cmd_printnear();
    bool cmd_putcenter();
    bool cmd_randseed();
    bool cmd_runmd();
    bool cmd_savesetup();
    bool cmd_savestate();
    bool cmd_setupnosegroup();
    bool cmd_shake();
    bool cmd_skipene();
    bool cmd_stopRT();
    bool cmd_tell();

    // ---------------------------------------------- system building commands
    bool cmd_addbond();
    bool cmd_addion();
    bool cmd_atom();
    bool cmd_build();
    bool cmd_buildionacc();
    bool cmd_checkmsf();
    bool cmd_copycoord();
    bool cmd_defdomain();
    bool cmd_delete();
    bool cmd_img2box();
    bool cmd_loadcrd();
    bool cmd_loadfftop();
    bool cmd_loadffprm();
    bool cmd_loadmsf();
    bool cmd_loadsetup();
    bool cmd_moveatomidx();
    bool cmd_release();
    bool cmd_removeresidueoutsidebox();
    bool cmd_replicate();
    bool cmd_resolveresidueoverlaped();
    bool cmd_residue();
    bool cmd_savecoord();
    bool cmd_saveffpara();
    bool cmd_savefftop();
    bool cmd_savemsf();
    bool cmd_segment();
    bool cmd_setupClusterSearchGroups();
    bool cmd_setupImgGroups();
    bool cmd_sorttop();

    // ------------------------------------ reaction coordinates and biasing
    bool cmd_buildpmf();
    bool cmd_reactcoord();
    bool cmd_restrain();
    bool cmd_steer();
    bool cmd_fourierpath();
    bool cmd_lambdyn();

    // -------------------------------------------- trajectories and analysis
    bool cmd_calc();
    bool cmd_trjcalc();
    bool cmd_trjcalcRg();
    bool cmd_trjclustersearch();
    bool cmd_trjene();
    bool cmd_trjin();
    bool cmd_trjout();
    bool cmd_trjreadnextframe();
    bool cmd_trjrewind();
    bool cmd_trjsearchnears();

private:
    bool _doIf(const CmdString& line);
    bool _doWhile(const CmdString& line);
    bool _doCloseBrace();
    bool _buildIfChain(int p);
    bool _evalCondition(CmdString rest, const char* what, CmdString* after, bool* value);
    bool _assign(const CmdString& line);
    CmdString _restOfLine() const;
    bool _isBlockOpener(int i) const;

    std::vector<int> m_entrylines;   // physical line number of each entry
    CmdString m_path;                // the script being run (RunEntries)
};

#endif
