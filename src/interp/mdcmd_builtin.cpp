// Built-in commands of the interpreter: ending a script, printing, labels,
// included scripts, file backup and restart switches, removing files, shell
// commands, questions to the user, pauses, the verbose level and `set`.
//
// In a parallel run every process runs the same script.  Commands that touch
// files or the shell, or read the keyboard, act once (on the process that
// writes files) and share their outcome, so that all processes take the same
// branch of the script afterwards.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/mdnumtext.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "interp/mdstartup.h"
#include "script/mdstringvarlist.h"

namespace {

// deepest chain of scripts including one another (a script that includes
// itself would otherwise recurse until the stack is gone)
const int kMaxIncludeDepth = 64;

// longest answer kept from the keyboard; the rest of a longer line is dropped
const int kMaxAnswer = 4096;

// Several processes share one simulation: only one of them acts on files and
// the shell.  In replica mode every process acts for itself.
bool sharedRun() { return CmpiUtility::IsParallel(); }

// Only rank 0 has the keyboard: in every run of several processes (replicas
// too) it reads the answers for all of them.
bool severalProcesses() { return CmpiUtility::GetNumNodes() > 1; }

// Runs an action on the process that writes files and gives every process
// its result.
bool onWritingProcess(const std::function<bool()>& act)
{
    if (!sharedRun()) return act();
    int ok = 0;
    if (CmpiUtility::IsMainNode()) ok = act() ? 1 : 0;
    CmpiUtility::MpiBcast(&ok, 1, 0);
    CmpiUtility::MpiBarrier();
    return ok != 0;
}

// A text of one process handed to all (status first, then the bytes as ints,
// the only element types the broadcasts carry).
void broadcastText(int* status, CmdString* text)
{
    if (!severalProcesses()) return;
    int head[2] = {*status, text->len()};
    CmpiUtility::MpiBcast(head, 2, 0);
    *status = head[0];
    std::vector<int> bytes((size_t)head[1] + 1, 0);
    if (CmpiUtility::IsMainNode())
        for (int k = 0; k < head[1]; k++) bytes[(size_t)k] = (unsigned char)(*text)[(unsigned long)k];
    if (head[1] > 0) CmpiUtility::MpiBcast(bytes.data(), head[1], 0);
    if (!CmpiUtility::IsMainNode()) {
        text->clear();
        for (int k = 0; k < head[1]; k++) text->Append((char)bytes[(size_t)k]);
    }
}

// Position of the last occurrence of sep outside double-quoted sections, -1
// when there is none or nothing but blanks follows it.
int lastRedirection(const CmdString& text, const char* sep)
{
    const CmdString s(sep);
    const int n = text.len(), m = s.len();
    int found = -1;
    for (int p = 0; p + m <= n;) {
        if (text[(unsigned long)p] == '"') {
            const int q = text.seekovernextquotd(p);
            if (q < 0) break;
            p = q;
            continue;
        }
        if (text.mid((unsigned long)p, (unsigned long)m) == s) {
            found = p;
            p += m;
            continue;
        }
        p++;
    }
    if (found < 0) return -1;
    CmdString after = text.mid((unsigned long)(found + m), (unsigned long)n);
    after.trim();
    return after.isEmpty() ? -1 : found;
}

// One line from the keyboard.  1: a line (possibly cut at the end of the
// input), 0: the input has ended, -1: a stop request arrived while waiting.
int readKeyboardLine(CmdString* out)
{
    out->clear();
    bool any = false;
    int kept = 0;
    for (;;) {
        if (tavirStopPending()) return -1;
        struct pollfd pfd;
        pfd.fd = 0;
        pfd.events = POLLIN;
        pfd.revents = 0;
        const int r = poll(&pfd, 1, 100);
        if (r < 0) {
            if (errno == EINTR) continue;
            return any ? 1 : 0;
        }
        if (r == 0) continue;
        const int c = getchar();
        if (c == EOF) {
            if (ferror(stdin) && errno == EINTR) {
                clearerr(stdin);
                continue;
            }
            return any ? 1 : 0;
        }
        any = true;
        if (c == '\n') break;
        if (kept < kMaxAnswer) {
            out->Append((char)c);
            kept++;
        }
    }
    if (out->isEndWith('\r')) out->removelast(1);
    return 1;
}

struct tquestion_ {
    std::vector<CmdString> prompts;
    CmdString def, vmin, vmax;
    bool checkfile = false;
    CmdString name;  // the variable that takes the answer
};

const CmdKeyTable<tquestion_> kGetvarKeys(
    "getvar",
    {
        {"name|variable", &tquestion_::name, "input", "the variable that takes the answer (also as the first word)"},
        {"default", &tquestion_::def, "", "the answer of an empty line"},
        {"min", &tquestion_::vmin, "", "the smallest number accepted"},
        {"max", &tquestion_::vmax, "", "the largest number accepted"},
        {"checkfile|chkfile", &tquestion_::checkfile, "off", "ask again until the answer names an existing file"},
        {"prompt|msg", CmdKeyTo<tquestion_, CmdString>{[](tquestion_& q, const CmdString& p) {
             if (p.isNotEmpty()) q.prompts.push_back(p);
         }},
         "", "a line shown before the question (one per key)"},
    });

// Asks on the standard error stream and reads the answer: 1 answered, 0 no
// answer (input ended), -1 stop request.
int askQuestion(const tquestion_& q, CmdString* answer)
{
    for (const CmdString& p : q.prompts) fprintf(stderr, "%s\n", p.c_str());
    if (q.vmin.isNotEmpty()) fprintf(stderr, " the minimal value allow: %s\n", q.vmin.c_str());
    if (q.vmax.isNotEmpty()) fprintf(stderr, " the maximal value allow: %s\n", q.vmax.c_str());
    if (q.def.isNotEmpty()) fprintf(stderr, " the default value will be: %s\n or ", q.def.c_str());
    fprintf(stderr, "please tell it now:");
    fflush(stderr);

    for (;;) {
        int r = readKeyboardLine(answer);
        if (r < 0) return -1;
        while (r > 0 && answer->isEmpty() && q.def.isEmpty()) {
            if (!q.prompts.empty()) {
                fprintf(stderr, " *cannot be empty, please try again:");
                fflush(stderr);
            }
            r = readKeyboardLine(answer);
            if (r < 0) return -1;
        }
        if (r == 0) {
            // the input has ended: the default, when there is one, answers
            if (q.def.isEmpty()) return 0;
            *answer = q.def;
            break;
        }
        if (answer->isEmpty()) {
            *answer = q.def;
            break;
        }
        if (q.vmin.isEmpty() && q.vmax.isEmpty()) break;
        double lo = -1.7976931348623157e308, hi = 1.7976931348623157e308, x = 0.0;
        if (q.vmin.isNotEmpty()) RealWord(q.vmin.c_str(), &lo);
        if (q.vmax.isNotEmpty()) RealWord(q.vmax.c_str(), &hi);
        if (!RealWord(answer->c_str(), &x)) {
            fprintf(stderr, " *invalid value: %s, please try again:", answer->c_str());
            fflush(stderr);
            continue;
        }
        if (x < lo) {
            fprintf(stderr, " *invalid value: %s, the minimal value will be used\n", answer->c_str());
            *answer = q.vmin;
        } else if (x > hi) {
            fprintf(stderr, " *invalid value: %s, the maximal value will be used\n", answer->c_str());
            *answer = q.vmax;
        }
        break;
    }
    while (q.checkfile && !CsysUtility::IsFileExist(answer->c_str())) {
        fprintf(stderr, " *no file %s found, please try again:", answer->c_str());
        fflush(stderr);
        const int r = readKeyboardLine(answer);
        if (r < 0) return -1;
        if (r == 0) return 0;
    }
    return 1;
}

} // namespace

// ------------------------------------------------------ ending a script

bool CmdCmd::cmd_abort()
{
    const CmdString rest = _restOfLine();
    m_pc = (int)m_entries.size();
    if (rest.isNotEmpty()) CsysUtility::logpf("%s\n", rest.c_str());
    m_bAborted = true;
    return true;
}

bool CmdCmd::cmd_quit()
{
    const CmdString rest = _restOfLine();
    m_pc = (int)m_entries.size();
    if (rest.isNotEmpty()) CsysUtility::logpf("%s\n", rest.c_str());
    return true;
}

// ---------------------------------------------------------------- echo

bool CmdCmd::cmd_echo()
{
    CmdString text = m_line;
    text.removefirstword();
    text.trim();
    CmdString target;
    bool append = false;
    int cut = lastRedirection(text, ">>");
    if (cut >= 0) {
        append = true;
        target = text.mid((unsigned long)cut + 2, (unsigned long)text.len());
        text = text.left((unsigned long)cut);
    } else if ((cut = lastRedirection(text, ">")) >= 0) {
        target = text.mid((unsigned long)cut + 1, (unsigned long)text.len());
        text = text.left((unsigned long)cut);
    }
    target.trim();
    target.tackoffquote();

    text.trimleft();
    bool console = false, newline = true;
    if (text.isHead("-")) {
        const CmdString opt = text.removefirstword();
        console = opt.find('s') > 0 || opt.find('S') > 0;
        newline = !(opt.find('n') > 0 || opt.find('N') > 0);
    }
    text.trim();
    text.tackoffquote();

    if (target.isNotEmpty()) {
        return onWritingProcess([&]() -> bool {
            // the log of this run is written through its own stream: ">>"
            // adds the text there, ">" (which would erase the log) is refused
            if (CsysUtility::IsLogFile(target.c_str())) {
                if (!append) {
                    CsysUtility::logpfs("** echo > would erase \"%s\", the log file of this run: use >> to add "
                                        "to it\n",
                                        target.c_str());
                    return false;
                }
                CsysUtility::logpf(newline ? "%s\n" : "%s", text.c_str());
                return true;
            }
            // ">>" adds to the file where it is; ">" writes a new one whole
            CsysOutFile out;
            FILE* fp = nullptr;
            if (append && CsysUtility::IsFileExist(target.c_str()))
                fp = CsysUtility::fopenoutput(target.c_str(), "a");
            else if (out.Open(target.c_str(), false))
                fp = out.fp();
            if (!fp) {
                CsysUtility::logpfs("** failed to open file %s for writing\n", target.c_str());
                return false;
            }
            const int w = fprintf(fp, newline ? "%s\n" : "%s", text.c_str());
            bool closed;
            int err = 0;
            if (fp == out.fp()) {
                if (w < 0) out.fail();
                closed = out.Commit();
                err = out.error();
            } else {
                errno = 0;
                closed = fflush(fp) == 0;
                err = CsysUtility::WriteErrno(fp);
                if (fclose(fp) != 0) {
                    if (closed) err = errno;
                    closed = false;
                }
            }
            if (w < 0 || !closed) {
                CsysUtility::errorp("** failed on writing file %s%s\n", target.c_str(),
                                    CsysUtility::ErrorCause(err).c_str());
                return false;
            }
            return true;
        });
    }
    if (console && CsysUtility::m_fplog != stdout) {
        if (CmpiUtility::IsOutputEnable()) {
            printf(newline ? "%s\n" : "%s", text.c_str());
            fflush(stdout);
        }
    } else {
        CsysUtility::logpf(newline ? "%s\n" : "%s", text.c_str());
    }
    return true;
}

// --------------------------------------------------------- goto, include

bool CmdCmd::cmd_goto()
{
    if (m_words.size() < 2) return false;
    CmdString label = m_words[1];
    if (!label.isHead(":")) label = CmdString(":") + label;
    for (int i = 0; i < (int)m_entries.size(); i++) {
        CmdString t = m_entries[i].m_text;
        if (!t.isHead(":")) continue;
        t.trim();
        if (t.isSameNoCase(label)) {
            m_pc = i - 1;
            return true;
        }
    }
    CsysUtility::logpfs("** no label %s found\n", label.c_str());
    return false;
}

bool CmdCmd::cmd_include()
{
    const std::vector<CmdString> paths(m_words.begin() + (m_words.empty() ? 0 : 1), m_words.end());
    if (paths.empty()) {
        CsysUtility::logpfs("** include: no script named\n");
        m_bAborted = true;
        return false;
    }
    for (const CmdString& path : paths) {
        if (CsysUtility::IsDirExist(path.c_str()) || !CsysUtility::IsFileExist(path.c_str())) {
            CsysUtility::logpfs(CsysUtility::IsDirExist(path.c_str()) ? "** include: %s is a directory, not a script\n"
                                                                        : "** include: no script %s found\n",
                                path.c_str());
            m_bAborted = true;
            return false;
        }
        if (m_includeDepth >= kMaxIncludeDepth) {
            CsysUtility::logpfs("** scripts nested more than %d deep at %s\n", kMaxIncludeDepth,
                                path.c_str());
            m_bAborted = true;
            return false;
        }
        CmdCmd sub;
        sub.m_includeDepth = m_includeDepth + 1;
        const bool ok = sub.RunScript(path, true);
        if (!ok) {
            m_bAborted = true;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------- enable, disable

bool CmdCmd::cmd_enable(bool on)
{
    auto isBackup = [](const CmdString& w) { return w.isSameNoCase("filebackup") || w.isSameNoCase("filebak"); };
    auto isRestart = [](const CmdString& w) {
        return w.isOneOfNoCase(CmdString("restart"), CmdString("restartrun"), CmdString("resumerun"));
    };
    // a line that names nothing to switch would seem to have switched it
    if (m_words.size() < 2) {
        CsysUtility::logpfs("** %s names nothing to switch: give filebackup (filebak) or restart (restartrun, "
                            "resumerun)\n",
                            on ? "enable" : "disable");
        return false;
    }
    // every word known before any switch moves: a misspelt one fails the line
    for (int i = 1; i < (int)m_words.size(); i++)
        if (!isBackup(m_words[i]) && !isRestart(m_words[i])) GatherUnkWord(i);
    TellUnkWords();
    for (int i = 1; i < (int)m_words.size(); i++) {
        if (isBackup(m_words[i])) {
            CsysUtility::m_mainargv.backup = on;
            CsysUtility::logpf(on ? "<< enable file backup function\n"
                                  : "<< disable file backup function\n");
        } else {
            g_mdcp.brestart = on;
            CsysUtility::logpf(on ? "<< enable restart resuming file write out\n"
                                  : "<< disable restart resuming file write out\n");
        }
    }
    return true;
}

// ------------------------------------------------------- files, shell

bool CmdCmd::cmd_removefile()
{
    const std::vector<CmdString> names(m_words.begin() + (m_words.empty() ? 0 : 1), m_words.end());
    return onWritingProcess([&]() -> bool {
        for (const CmdString& name : names) {
            if (!CsysUtility::IsFileExist(name.c_str())) {
                CsysUtility::logpf("* No file %s found\n", name.c_str());
                continue;
            }
            if (!CsysUtility::RemoveFile(name)) {
                CsysUtility::logpfs("** failed to removed file %s\n", name.c_str());
                return false;
            }
            CsysUtility::logp("File: %s  removed\n", name.c_str());
        }
        return true;
    });
}

bool CmdCmd::cmd_exec()
{
    const CmdString command = _restOfLine();
    if (command.isEmpty()) return true;
    CsysUtility::logpf("<< running extrnal command:\n<< %s\n", command.c_str());
    return onWritingProcess([&]() -> bool {
        // what the shell prints comes after what the log holds so far
        fflush(stdout);
        fflush(CsysUtility::m_fplog);
        const int st = system(command.c_str());
        if (st == -1) {
            CsysUtility::logpfs("** failed to start the external command\n");
            return false;
        }
        if (WIFSIGNALED(st)) {
            CsysUtility::logpfs("** external command ended by signal %d\n", WTERMSIG(st));
            return false;
        }
        if (WIFEXITED(st) && WEXITSTATUS(st) != 0) {
            CsysUtility::logpfs("** external command ended with exit status %d\n",
                                WEXITSTATUS(st));
            return false;
        }
        return true;
    });
}

bool CmdCmd::cmd_getpid()
{
    return g_varl.Add(CmdString("pid"), (int)getpid(), 0);
}

// ------------------------------------------------------- questions

bool CmdCmd::cmd_gettext()
{
    tquestion_ q;
    int first = 1;
    if (m_words.size() > 1 && m_words[1].find('=') < 0) {
        q.name = m_words[1];
        first = 2;
    }
    kGetvarKeys.Read(this, &q, first);
    // the bounds are numbers as the files write them, checked before asking
    double bound = 0.0;
    if (q.vmin.isNotEmpty() && !RealWord(q.vmin.c_str(), &bound))
        BadValue(CmdString("min=") + q.vmin, CmdString("min"), CmdString("a finite number"));
    if (q.vmax.isNotEmpty() && !RealWord(q.vmax.c_str(), &bound))
        BadValue(CmdString("max=") + q.vmax, CmdString("max"), CmdString("a finite number"));
    const CmdString& name = q.name;

    CmdString answer;
    int status = 0;
    const bool asks = !severalProcesses() || CmpiUtility::IsMainNode();
    if (asks) status = askQuestion(q, &answer);
    broadcastText(&status, &answer);
    // a stop request: the script loop acts on it before the next entry
    if (status < 0) return true;
    if (status == 0) {
        CsysUtility::logpfs("** no answer for %s: the input has ended\n",
                            name.isEmpty() ? "input" : name.c_str());
        return false;
    }
    if (name.isEmpty()) return g_varl.Add(CmdString("input"), answer, 0);
    if (asks) {
        fprintf(stderr, " %s=%s\n", name.c_str(), answer.c_str());
        fflush(stderr);
    }
    return g_varl.Add(name, answer, 0);
}

bool CmdCmd::cmd_getchar()
{
    CmdString line;
    int status = 0;
    if (!severalProcesses() || CmpiUtility::IsMainNode()) {
        // one character: the first of the next line, or a bare newline
        status = readKeyboardLine(&line);
        if (status > 0 && line.len() > 1) line = line.left(1);
    }
    broadcastText(&status, &line);
    if (status < 0) return true;
    if (status == 0) {
        CsysUtility::logpfs("** no answer for input: the input has ended\n");
        return false;
    }
    return g_varl.Add(CmdString("input"), line, 0);
}

// ------------------------------------------------ sleep, verbose, set

bool CmdCmd::cmd_sleep()
{
    double t = 1.0;
    if (m_words.size() > 1) {
        // one finite number of seconds, 0 or more: a word that is none (abc,
        // -1, inf) would pause for no time or for the longest pause unasked
        const char* s = m_words[1].c_str();
        if (!RealWord(s, &t) || t < 0.0) {
            CsysUtility::logpfs("** sleep %s: sleep takes a number of seconds of at least 0 (it pauses 0.01 to "
                                "100 s)\n",
                                s);
            return false;
        }
    }
    if (!(t <= 100.0)) t = 100.0;
    if (t < 0.01) t = 0.01;
    long ms = (long)(1000.0 * t);
    // short slices, so that a stop request is acted upon without delay
    while (ms > 0 && !tavirStopPending()) {
        const long d = ms < 100 ? ms : 100;
        CsysUtility::milliSleep(d);
        ms -= d;
    }
    return true;
}

bool CmdCmd::cmd_verboselevel()
{
    if (m_words.size() > 1) {
        for (int i = 2; i < (int)m_words.size(); i++) GatherUnkWord(i);
        TellUnkWords();
        CsysUtility::m_mainargv.verbose = GetWordInt(1, CmdString("verbose"));
        CsysUtility::logpf(" set verbose level to %d\n", CsysUtility::m_mainargv.verbose);
    } else {
        CsysUtility::logpf("  current verbose level: %d\n", CsysUtility::m_mainargv.verbose);
    }
    return true;
}

bool CmdCmd::cmd_set()
{
    CmdString rest = m_line;
    rest.removefirstword();
    return g_varl.Add(rest);
}
