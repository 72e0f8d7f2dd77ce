// Start-up, shut-down and the signal protocol of tavir and tavir_mt.  The
// differences between the message-passing and the threaded build are kept in
// this unit.
#include "interp/mdstartup.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

#include <fftw3.h>
#ifdef TAVIR_MPI
// the C interface of MPI only: the build links its C library
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <fftw3-mpi.h>
#endif
#include "threads/omputility.h"

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"
#include "molsys/selectexpr.h"
#include "interp/mdcmd.h"
#include "script/miscboolexpr.h"
#include "script/miscmathexpr.h"
#include "script/mdstringvarlist.h"

namespace {

CmdTimer* s_timer = nullptr;   // main's wall-clock timer
CmdCmd* s_cmd = nullptr;       // main's interpreter

// What the signal handler recorded.  Written by the handler, read and cleared
// by the main flow at its safe points.
volatile sig_atomic_t s_sigPending = 0;     // first signal not yet acted upon
volatile sig_atomic_t s_sigDuringMD = 0;    // dynamics or a minimisation ran then
volatile sig_atomic_t s_sigNohts = 0;       // it came with termination handling off
volatile sig_atomic_t s_sigFirstSec = 0;    // monotonic seconds of its arrival
volatile sig_atomic_t s_nohts = 0;          // copy of the -nohts option

const int kHandledSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT,
                               SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGTERM};

bool isTermSignal(int sig) { return sig == SIGINT || sig == SIGQUIT || sig == SIGTERM; }
bool isFaultSignal(int sig)
{
    return sig == SIGSEGV || sig == SIGFPE || sig == SIGBUS || sig == SIGILL;
}

// The signal's name; unknown numbers are named SIGSYS (async-signal-safe)
const char* signalName(int sig)
{
    switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGSEGV: return "SIGSEGV";
    default: return "SIGSYS";
    }
}

int monotonicSeconds()
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return (int)ts.tv_sec;
}

void setDisposition(int sig, void (*handler)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Interrupted system calls are restarted: the main flow finds the request
    // at its safe points, and the keyboard reads poll with a time-out.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// async-signal-safe output of a constant text
void rawWrite(const char* s)
{
    size_t n = strlen(s);
    while (n > 0) {
        ssize_t w = write(STDERR_FILENO, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= (size_t)w;
    }
}

void errLine(const char* fmt, const char* arg = nullptr)
{
    fprintf(stderr, fmt, arg);
    fflush(stderr);
}

// The lines of a received signal, as far as they come before the decision
// what to do with it.
void printSignalHeader(int sig)
{
    if (isTermSignal(sig)) {
        // named as the user sent it: sigterm, sigint (Ctrl-C), sigquit
        errLine("\n\n<< *TaVir: %s signal received, I'm stopping right now.\n",
                sig == SIGINT ? "sigint" : (sig == SIGQUIT ? "sigquit" : "sigterm"));
        return;
    }
    // the stop line names SIGHUP as it names an unknown signal
    if (sig == SIGHUP) errLine("\nSignal SIGHUP");
    errLine("\n\n<< *TaVir: received stop signal %s.\n", sig == SIGHUP ? "SIGSYS" : signalName(sig));
}

// An answer typed for a collective prompt: process 0 reads it and every
// process of a shared simulation gets it (a replica reads for itself).
bool answerReader() { return !CmpiUtility::IsParallel() || CmpiUtility::GetNodeID() == 0; }

void shareAnswer(int* status, std::vector<char>* text)
{
    if (!CmpiUtility::IsParallel()) return;
    int head[2] = {*status, (int)text->size()};
    CmpiUtility::MpiBcast(head, 2, 0);
    *status = head[0];
    std::vector<int> chars((size_t)head[1]);
    for (size_t i = 0; i < text->size() && i < chars.size(); i++) chars[i] = (unsigned char)(*text)[i];
    if (head[1] > 0) CmpiUtility::MpiBcast(chars.data(), head[1], 0);
    text->resize((size_t)head[1]);
    for (size_t i = 0; i < chars.size(); i++) (*text)[i] = (char)chars[i];
}

// The scripts that `path` includes by a literal name (include or
// loadscript lines; names built from variables are known only when the line
// runs), and those they include in turn, each once.  Read quietly: the
// script is read for real, with its messages, when it runs.
void listIncludedScripts(const CmdString& path, int depth, std::vector<CmdString>* out)
{
    if (depth > 16 || !CsysUtility::IsFileExist(path.c_str()) || CsysUtility::IsSpecialFile(path.c_str())) return;
    FILE* fp = fopen(path.c_str(), "r");
    if (!fp) return;
    std::vector<CmdString> found;
    char buf[4096];
    while (fgets(buf, sizeof buf, fp)) {
        buf[strcspn(buf, "\r\n")] = '\0';
        CmdString line(buf);
        line.trim();
        std::vector<CmdString> words;
        line.splitIntoArgs(&words);
        if (words.size() < 2 || !(words[0].isSameNoCase("include") || words[0].isSameNoCase("loadscript")))
            continue;
        for (size_t k = 1; k < words.size(); k++) {
            CmdString w = words[k];
            w.tackoffquote();
            if (w.isEmpty() || w.c_str()[0] == '#') break;
            if (w.find('$') >= 0) continue;
            found.push_back(w);
        }
    }
    fclose(fp);
    for (const CmdString& f : found) {
        bool seen = false;
        for (const CmdString& o : *out) seen = seen || CsysUtility::IsSameFile(o.c_str(), f.c_str());
        if (seen || !CsysUtility::IsFileExist(f.c_str())) continue;
        out->push_back(f);
        listIncludedScripts(f, depth + 1, out);
    }
}

} // namespace

// --------------------------------------------------------------- builds

bool tavirThreadedBuild() { return kThreadedBuild; }

int tavirMaxTeam() { return CompUtility::MaxTeam(); }

// ------------------------------------------------------------- start-up

void tavirRuntimeBegin(int* argc, char*** argv)
{
#ifdef TAVIR_MPI
    CmpiUtility::MpiInit(argc, argv);
#else
    (void)argc;
    (void)argv;
#endif
    tavirShareCollectiveInput();
    // Keyboard input is read one byte per read, so that a poll on the
    // descriptor tells the truth about what is waiting (see the interactive
    // commands) and no other reader can swallow it into a buffer.
    setvbuf(stdin, nullptr, _IONBF, 0);
}

void tavirShareCollectiveInput()
{
    CmdStringVarList::InputSharing sharing;
    sharing.reads = answerReader;
    sharing.share = shareAnswer;
    CmdStringVarList::SetInputSharing(sharing);
}

void tavirSetMainObjects(CmdTimer* timer, CmdCmd* cmd)
{
    s_timer = timer;
    s_cmd = cmd;
}

void tavirRejectedCommandLine()
{
#ifdef TAVIR_MPI
    CmpiUtility::MpiFinalize();
#endif
    CmdCmd::releaseGlobalVars();
}

bool tavirOpenOutput()
{
    const tmain_argv_& a = CsysUtility::m_mainargv;
    tavirSetTerminationHandling(!a.nohts);
    CmdString logname = a.logfile;
#ifdef TAVIR_MPI
    fftw_mpi_init();
    CmpiUtility::EnableOutput(a.repm != 0);
    CmpiUtility::SetRepmType(a.repm);
    // every replica writes a log of its own, also when the console was asked for
    if (a.repm != 0 && logname.isEmptyOrBlanks()) logname = "tavir.log";
#endif
    // a log that is a script the input includes would be read as that script
    std::vector<CmdString> included;
    if (logname.isNotEmpty() && a.inputfile.isNotEmpty()) listIncludedScripts(a.inputfile, 0, &included);
    if (logname.isNotEmpty() && !CsysUtility::InitLogFile(logname.c_str(), g_mdcp.brestart, &included)) return false;
    if (logname.isEmpty()) CsysUtility::UseConsoleLog();

    CmdCmd* cmd = s_cmd;
    if (cmd) cmd->printTavirVersion();
    else CsysUtility::_printTavirVersion();

#ifdef TAVIR_MPI
    CsysUtility::logp("# Initiating Tavir on %s for process %d of %d\n",
                      CmpiUtility::m_shostname.c_str(), CmpiUtility::GetNodeID(),
                      CmpiUtility::GetNumNodes());
#else
    CsysUtility::logp("# Initiating Tavir on %s\n", CsysUtility::GetHostName().c_str());
#endif
    CsysUtility::logp("# Tavir started at %s by user %s on %s\n",
                      CsysUtility::GetDateTimeStringEx().c_str(),
                      CsysUtility::GetUsername().c_str(), CsysUtility::GetHostName().c_str());
    CsysUtility::logp("# Current working dir: %s\n", CsysUtility::GetCurrentPath().c_str());
    CsysUtility::logp("# process id: %d\n", (int)getpid());
    return true;
}

void tavirInitLanguages()
{
    CmiscMathExpr::InitStaticMembers();
    CmiscBoolExpr::InitStaticMembers();
    CSelectExpr::InitStaticMembers();
    CsysUtility::srand((long)getpid());
}

void tavirStartThreadLayer()
{
#ifdef TAVIR_MT
    CompUtility::OmpInit(0, nullptr);
    // the library aborts when an allocation of its own fails: a team that
    // leaves it no room ends the run here, with the program's message
    CsysUtility::EnsureRoom("the FFT library", CsysUtility::kFFTLibraryRoom);
    fftw_init_threads();
#endif
}

// ------------------------------------------------------------- shut-down

bool release_and_exit(const CmdString& verdict, bool stopped, const char* closing)
{
    const int verbose = CsysUtility::m_mainargv.verbose;
    CsysUtility::logp("\nTiming summary:\n");
    CmdTimerUtility::Print(CsysUtility::m_fplog, CmdTimerUtility::Gettime("Vediz"));
    CsysUtility::logp("\nTotal core memory used: %.1f M\n", CsysUtility::m_memused / 1048576.0);
    if (s_timer)
        CsysUtility::logp(">> End at %s, elasped time: %s\n",
                          CsysUtility::GetDateTimeStringEx().c_str(),
                          s_timer->GetTimeString().c_str());
#ifdef TAVIR_MPI
    CmpiUtility::printsummary();
    CmpiUtility::ReleaseShareMem();
#endif
    // the engine owns FFT plans: they are destroyed before the library's
    // cleanup, after which no plan may be touched
    if (verbose > 0) puts("_before release Global vars");
    if (s_cmd) CmdCmd::releaseGlobalVars();
    if (verbose > 0) puts("_before release FFTW");
    if (CsysUtility::m_bFFTW) {
#ifdef TAVIR_MPI
        fftw_mpi_cleanup();
#else
        fftw_cleanup();
        fftw_cleanup_threads();
#endif
    }
    if (verbose > 0) puts("_before closelogfile");
    // a log whose text did not all reach its file ends the run failed
    const bool logged = CsysUtility::CloseLogFile();
    CsysUtility::CloseDumpFile();
    // a stop by a signal ends properly when nothing else failed; the lines
    // never say both
    const bool proper = logged && (verdict.isEmpty() || stopped);
    // the processes of a shared run stop together: the process that prints
    // tells it for the job (every replica for itself)
    const bool tells = CsysUtility::isFullFunction();
    if (g_mdcp.IsStopRequested() && tells) {
        errLine("TaVir received stop signal.\n");
        if (proper) errLine("TaViR terminated properly.\n");
    }
    if (tells) {
        if (proper && verdict.isNotEmpty()) {
            fprintf(stderr, "<< *********** %s ********\n", verdict.c_str());
        } else if (!proper) {
            const CmdString said = verdict.isNotEmpty() ? verdict : CmdString(" job aborted");
            fprintf(stderr, "<< *********** %s ********\n", said.c_str());
            fprintf(stderr, "<< **Job is not terminated properly!\n");
            fprintf(stderr, "<< **Please check the lines that begin with ** in the log for more detail.\n");
        } else {
            fprintf(stderr, "<< Job done.\n");
            fprintf(stderr, "<< Thank you and enjoy the simulation!\n\n");
        }
        fflush(stderr);
    }
    fflush(stdout);
    // every process is still running here: ending message passing waits for
    // them all, so none has ended yet
    if (closing && tells) errLine(closing);
#ifdef TAVIR_MPI
    CmpiUtility::ReleaseBuf();
    CmpiUtility::MpiFinalize();
#endif
    return logged;
}

// --------------------------------------------------------------- signals

void installSignal()
{
    for (int sig : kHandledSignals) setDisposition(sig, actOnSignal);
    // A write past the file-size limit (ulimit -f) fails with EFBIG instead
    // of ending the process: the writer reports it, and a run stops as on a
    // full disk, with the restart of its last whole step.
    signal(SIGXFSZ, SIG_IGN);
    // A write into a pipe or FIFO whose reader has gone (a log piped into
    // head, a profile into a FIFO whose reader stopped) fails with EPIPE
    // instead of ending the process: the writer reports it as any refused
    // write.  Caught, not ignored, so that the programs the script starts
    // get the default action back when they are executed.
    setDisposition(SIGPIPE, [](int) {});
    // an output that takes nothing (a FIFO nobody reads) gives its write up
    // once a stop was asked, so that the stop can go on
    CsysUtility::SetStopQuery([] { return tavirStopPending() || g_mdcp.IsStopRequested(); });
}

void tavirSetTerminationHandling(bool on) { s_nohts = on ? 0 : 1; }

void actOnSignal(int sig)
{
    const int saved = errno;
    if (isFaultSignal(sig)) {
        // The faulting instruction cannot be resumed: report, then let the
        // system end the process the way it ends it for this signal.
        rawWrite("\n\n<< *TaVir: received stop signal ");
        rawWrite(signalName(sig));
        rawWrite(".\n");
        if (s_sigPending == 0) s_sigPending = sig;
        signal(sig, SIG_DFL);
        raise(sig);
        errno = saved;
        return;
    }
    if (s_sigPending != 0) {
        // A further signal before the first was acted upon.  While dynamics
        // winds down, termination signals are ignored for 3 seconds and other
        // kinds for good; otherwise the user insists: end the system's way.
        if (s_sigDuringMD && !s_sigNohts) {
            if (isTermSignal(sig) && monotonicSeconds() - s_sigFirstSec >= 3) {
                signal(sig, SIG_DFL);
                raise(sig);
            }
        } else {
            signal(sig, SIG_DFL);
            raise(sig);
        }
        errno = saved;
        return;
    }
    if (s_nohts) {
        // handling disabled: report at the next safe point, and let a repeated
        // signal end the process the system's way
        s_sigNohts = 1;
        s_sigDuringMD = 0;
        s_sigPending = sig;
        signal(sig, SIG_DFL);
        errno = saved;
        return;
    }
    const bool md = g_mdcp.IsMDRunning();
    s_sigNohts = 0;
    s_sigDuringMD = md ? 1 : 0;
    s_sigFirstSec = monotonicSeconds();
    s_sigPending = sig;
    // A running dynamics loop, and the analysis loops, end at their next step
    // or frame when they see the stop request.
    if (isTermSignal(sig) || md) g_mdcp.SetStopRequest(true);
    errno = saved;
}

bool tavirSignalPending() { return s_sigPending != 0; }

bool tavirStopPending() { return s_sigPending != 0 && !s_sigNohts; }

bool tavirStopRequested() { return g_mdcp.IsStopRequested(); }

namespace {

// 0 none, 1 notice only (handling disabled), 2 stop after dynamics, 3 clean
// up and end the process: what a waiting signal asks of this process
int localSignalKind()
{
    const int sig = s_sigPending;
    if (sig == 0) return 0;
    return s_sigNohts ? 1 : (s_sigDuringMD ? 2 : 3);
}

// The action all processes took: any clean-up wins over any stop, a notice
// is this process's own.
int agreedSignalAction(int mine, int anyStop, int anyEnd)
{
    return anyEnd > 0 ? 3 : (anyStop > 0 ? 2 : (mine == 1 ? 1 : 0));
}

// The signal the processes tell of: the first process's that has one (a
// job signalled through its launcher gets it on every process, a job of
// which one process was signalled on that one only).
int agreedSignal(const int* all, int n, int stride, int at)
{
    for (int p = 0; p < n; p++)
        if (all[(size_t)stride * p + at] != 0) return all[(size_t)stride * p + at];
    return 0;
}

// Acts on the agreed action; true when the run must stop.  told is the
// signal the lines name: they are printed once for the job, by the process
// that prints (every replica for itself); what a signal changes in the
// handling of its kind is each process's own.
bool actOnSignals(int action, int told)
{
    const int sig = s_sigPending;
    if (action == 0) return false;
    const bool prints = CmpiUtility::IsFullFunc();

    s_sigPending = 0;
    if (action == 1) {
        // handling disabled: a notice of this process's own signal
        if (sig != 0) {
            printSignalHeader(sig);
            if (isTermSignal(sig))
                errLine("*Termination signal handling scheme is disabled, terminating now!\n");
            else
                errLine("<< *Termination signal handling scheme is disabled, terminating now!\n");
        }
        return false;
    }
    if (told != 0 && prints) printSignalHeader(told);
    if (action == 2) {
        g_mdcp.SetStopRequest(true);
        // The signal came while dynamics or a minimization ran (or wrote its
        // last files): the run has ended by now, at a step boundary, and
        // said so; what is left to stop is the script.
        if (told != 0 && prints)
            errLine(isTermSignal(told) ? "\n<< TaVir: a run was going when the signal came; it has ended (its last "
                                         "line says after which step), and the script stops here.\n"
                                       : "\n<< TaVir: a run was going when the signal came; it has ended (its last "
                                         "line says after which step), the script stops here, and this signal is "
                                         "ignored from now on.\n");
        if (sig != 0) signal(sig, isTermSignal(sig) ? SIG_DFL : SIG_IGN);
        return true;
    }
    // a termination signal to any process stops the job: the process that
    // prints tells it for all (SIGHUP and the others set no stop request)
    if (isTermSignal(told)) g_mdcp.SetStopRequest(true);
    if (prints) errLine("\n<< TaVir: I'm cleaning up ...\n");
    // the log says it too
    if (told != 0) CsysUtility::logpf("\n<< the script stopped on %s while no dynamics ran\n", signalName(told));
    release_and_exit(CmdString(), false, "<< TaVir: cleaned up and terminated properly.\n\n");
    if (sig != 0) signal(sig, SIG_DFL);
    exit(1);
}

}  // namespace

bool tavirCheckSignals()
{
    const int kind = localSignalKind();
    int action = kind, told = s_sigPending;
    if (CmpiUtility::IsParallel()) {
        // The processes share one simulation: all decide the same, whichever
        // of them saw the signal.  Replicas decide each for itself.
        const int P = CmpiUtility::GetNumNodes();
        int mine[2] = {kind, kind == 1 ? 0 : (int)s_sigPending};
        std::vector<int> all((size_t)2 * P);
        CmpiUtility::MpiAllGather(mine, 2, all.data());
        int anyStop = 0, anyEnd = 0;
        for (int p = 0; p < P; p++) {
            anyStop += all[(size_t)2 * p] == 2;
            anyEnd += all[(size_t)2 * p] == 3;
        }
        action = agreedSignalAction(kind, anyStop, anyEnd);
        told = agreedSignal(all.data(), P, 2, 1);
    }
    return actOnSignals(action, told);
}

bool tavirAgreeScriptPoint(const tscript_point_& mine, const CmdString& where, bool* stop)
{
    const int kind = localSignalKind();
    if (!CmpiUtility::IsParallel()) {
        *stop = actOnSignals(kind, s_sigPending) || g_mdcp.IsStopRequested();
        return true;
    }
    const int P = CmpiUtility::GetNumNodes();
    const int n = 6;
    int me[n] = {kind, mine.state, mine.depth, mine.pc, g_mdcp.IsStopRequested() ? 1 : 0,
                 kind == 1 ? 0 : (int)s_sigPending};
    std::vector<int> all((size_t)n * P);
    CmpiUtility::MpiAllGather(me, n, all.data());
    auto at = [&](int p, int k) { return all[(size_t)n * p + k]; };
    int anyStop = 0, anyEnd = 0, stopFlag = 0, failed = -1, apart = -1;
    for (int p = 0; p < P; p++) {
        anyStop += at(p, 0) == 2;
        anyEnd += at(p, 0) == 3;
        stopFlag += at(p, 4);
        if (at(p, 1) == SCRIPT_FAILED && failed < 0) failed = p;
        // every process at the same entry of the same script, or all at its end
        const bool same = at(p, 1) == at(0, 1) && at(p, 2) == at(0, 2) &&
                          (at(p, 1) == SCRIPT_END || at(p, 3) == at(0, 3));
        if (!same && apart < 0) apart = p;
    }
    const bool stopping = actOnSignals(agreedSignalAction(kind, anyStop, anyEnd), agreedSignal(all.data(), P, n, 5));
    *stop = stopping || stopFlag > 0;
    if (*stop) g_mdcp.SetStopRequest(true);
    if (failed >= 0) {
        const std::vector<CmdString> causes =
            CmpiUtility::MpiAllGatherText(mine.state == SCRIPT_FAILED ? where : CmdString());
        // the printing process told its own failure already
        if (at(0, 1) != SCRIPT_FAILED) CmpiUtility::TellFailureOf(failed, causes[(size_t)failed]);
        return false;
    }
    if (apart >= 0) {
        const std::vector<CmdString> points = CmpiUtility::MpiAllGatherText(where);
        CsysUtility::logpfs("** the processes ran apart: process %d is %s, process 0 %s; every process must run "
                            "the same commands\n",
                            apart, points[(size_t)apart].c_str(), points[0].c_str());
        return false;
    }
    return true;
}
