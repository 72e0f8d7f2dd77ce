// Process-wide services of CsysUtility: printing, the log and dump files,
// file opening with backup, binary transfers, memory accounting and system
// information.
#include "base/mdsysutility.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/mpiutility.h"
#include "base/predef.h"

#include "tavir_buildtime.h"
#ifndef TAVIR_BUILD_TIME
#define TAVIR_BUILD_TIME "unknown"
#endif

// ------------------------------------------------------------------ statics

FILE* CsysUtility::m_fplog = stdout;
CmdString CsysUtility::m_fnlog;
FILE* CsysUtility::m_fpdump = nullptr;
tmain_argv_ CsysUtility::m_mainargv;
double CsysUtility::m_memused = 0;
int CsysUtility::m_memprval = 1048576;
bool CsysUtility::m_bFFTW = false;
CmdString CsysUtility::m_lastfailure;

namespace {

// A failed open of the dump file is reported once, not on every dump.
bool s_dumpopenfailed = false;

// The log file's failure was told (once, on standard error); its last
// flush or its close failed.  The failure of the open stream itself is its
// error flag, which a failed write sets and nothing here clears.
bool s_logfailtold = false;
bool s_logclosefailed = false;

// The log is the standard output (no log file named, or none could be
// opened) on this process, which prints: what the standard output refuses
// (a pipe whose reader has gone) is lost from the log.  The errno of its
// first failed write, which stdio forgets.
bool s_consolelog = false;
int s_consoleerr = 0;

bool isConsoleLog(FILE* fp) { return s_consolelog && fp == stdout && CsysUtility::m_fplog == stdout; }

// Why the standard output failed when the write that failed did not say
// (a printer that writes to the log stream directly): a pipe or socket
// whose reader has gone reports an error condition on its descriptor.
int consoleCause()
{
    if (s_consoleerr != 0) return s_consoleerr;
    struct pollfd p;
    p.fd = STDOUT_FILENO;
    p.events = POLLOUT;
    p.revents = 0;
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) s_consoleerr = EPIPE;
    return s_consoleerr;
}

bool isLogFileStream(FILE* fp)
{
    return fp && fp == CsysUtility::m_fplog && ((fp != stdout && fp != stderr) || isConsoleLog(fp));
}

// Says that the log cannot be written (errno of the failure in err, 0
// when unknown).  Standard error is the one place left to say it.
void tellLogFailure(int err)
{
    // given up for a stop: said once when the log closes
    if (s_logfailtold || CsysUtility::_logstreamgaveup()) return;
    s_logfailtold = true;
    // the stream knows the cause of a failed write of any printer
    if (err == 0) err = s_consolelog ? consoleCause() : CsysUtility::_logstreamerror();
    fprintf(stderr, "** failed on writing %s%s%s: the run stops\n", CsysUtility::LogDescription().c_str(),
            err ? ": " : "", err ? strerror(err) : "");
    fflush(stderr);
}

// After a write to the log file that returned n (negative: failed, with
// errno err), flushed here when flush is set: a failure is told at once.
void checkLogWrite(FILE* fp, int n, int err, bool flush)
{
    if (n < 0 && ferror(fp)) {
        if (fp == stdout && s_consoleerr == 0) s_consoleerr = err;
        tellLogFailure(err);
    }
    errno = 0;
    if (flush && fflush(fp) != 0) {
        if (fp == stdout && s_consoleerr == 0) s_consoleerr = errno;
        tellLogFailure(errno);
    }
    if (ferror(fp)) tellLogFailure(0);
}

// A format that prints a failure or warning line: its first character
// after leading newlines is '*'.
bool isFailureFormat(const char* fmt)
{
    while (*fmt == '\n') fmt++;
    return *fmt == '*';
}

// printf into a string whose size is measured first.
std::string vformat(const char* fmt, va_list ap)
{
    va_list ap2;
    va_copy(ap2, ap);
    const int n = vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    if (n <= 0) return std::string();
    std::string s((size_t)n + 1, '\0');
    vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize((size_t)n);
    return s;
}

std::string sformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string sformat(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

CmdString tostr(const std::string& s) { return CmdString(s.c_str()); }

// Keeps the first line of a failure text for the other processes.
void noteFailure(const std::string& s)
{
    const size_t b = s.find_first_not_of("\n");
    if (b == std::string::npos) return;
    const size_t e = s.find('\n', b);
    CsysUtility::m_lastfailure = tostr(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    CsysUtility::m_lastfailure.trim();
}

// The failure line of a format that prints one is kept first; then the
// text goes out on the output process only.  The two kinds of printing
// below: straight to one stream, or formatted once for two.
int vprintTo(FILE* fp, bool flush, const char* fmt, va_list ap)
{
    if (isFailureFormat(fmt)) {
        va_list ap2;
        va_copy(ap2, ap);
        noteFailure(vformat(fmt, ap2));
        va_end(ap2);
    }
    if (!CmpiUtility::IsOutputEnable()) return 0;
    errno = 0;
    const int n = vfprintf(fp, fmt, ap);
    if (isLogFileStream(fp)) checkLogWrite(fp, n, errno, flush);
    else if (flush) fflush(fp);
    return n;
}

// false when this process prints nothing
bool formatForOutput(const char* fmt, va_list ap, std::string& s)
{
    s = vformat(fmt, ap);
    if (isFailureFormat(fmt)) noteFailure(s);
    return CmpiUtility::IsOutputEnable();
}

void putFlushed(const std::string& s, FILE* fp)
{
    errno = 0;
    const int put = fputs(s.c_str(), fp);
    if (isLogFileStream(fp)) checkLogWrite(fp, put == EOF ? -1 : 0, errno, true);
    else fflush(fp);
}

bool nonempty(const char* p) { return p != nullptr && p[0] != '\0'; }

// Anything of that name in the directory (file, directory, link).
bool pathtaken(const char* p)
{
    struct stat st;
    return nonempty(p) && lstat(p, &st) == 0;
}

// Where a symbolic link at p points, when it is one that an output must
// not write through: a link to a regular file (an input, another run's
// or another user's file) or to nothing.  A link to a device, FIFO or
// socket names that device and is written through like it, and so are the
// links the system keeps in /dev and /proc (/dev/stdout, /dev/fd/1): they
// name a stream this process holds open.  False for anything else.
bool linkToFile(const char* p, std::string* target)
{
    struct stat l, t;
    if (!nonempty(p) || lstat(p, &l) != 0 || !S_ISLNK(l.st_mode)) return false;
    if (stat(p, &t) == 0 && !S_ISREG(t.st_mode)) return false;
    const std::string path = p;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    char real[PATH_MAX];
    if (realpath(dir.c_str(), real)) {
        const std::string d = real;
        for (const char* sys : {"/dev", "/proc"})
            if (d == sys || d.compare(0, strlen(sys) + 1, std::string(sys) + "/") == 0) return false;
    }
    char buf[4096];
    const ssize_t n = readlink(p, buf, sizeof buf - 1);
    target->assign(buf, n > 0 ? (size_t)n : 0);
    return true;
}

// One rule for every output named by such a link: the file written
// replaces the link and the link's target is left as it was.  With backups
// on the link can be neither moved aside as a file nor kept, so the output
// is refused; false then, said.
bool linkOutputAllowed(const char* p, bool backup, const std::string& target, bool fallback = false)
{
    if (!backup) return true;
    // an output the caller writes elsewhere instead (the log, a table) is
    // not a failure of the command
    CsysUtility::errorp("%s \"%s\" is a symbolic link to \"%s\": with backups on it is neither moved aside nor "
                        "written through; remove the link, or turn backups off (-nobak, disable filebackup) to have "
                        "the new file replace it\n",
                        fallback ? "*" : "**", p, target.c_str());
    return false;
}

// A path that was no symbolic link when the output was checked has become
// one before it was opened (O_NOFOLLOW refused it): it is not written
// through.
void tellLinkAppeared(const char* p)
{
    CsysUtility::errorp("** \"%s\" became a symbolic link after the output was checked and before it was opened: an "
                        "output is never written through a link put in its place; nothing was written\n",
                        p);
}

void tellLinkReplaced(const char* p, const std::string& target)
{
    CsysUtility::logpfs("* \"%s\" was a symbolic link to \"%s\": the file written replaces the link, and \"%s\" "
                        "is left as it was\n",
                        p, target.c_str(), target.c_str());
}

// Local time of t, thread-safe.
bool localtm(time_t t, struct tm& out) { return localtime_r(&t, &out) != nullptr; }

// Takes away the folders made for an output, from its own folder `parent`
// up to `top`, the outermost one made (those left empty).
void removeMadeFolders(const CmdString& parent, const CmdString& top)
{
    for (CmdString d = parent; top.len() > 0 && d.len() > 0; d = CsysUtility::GetDirName(d.c_str())) {
        if (::rmdir(d.c_str()) == 0) CsysUtility::logpf("rmdir %s: nothing was written into it\n", d.c_str());
        if (d == top) break;
    }
}

// Opens an output with open(), and when that fails where the output's
// folder is missing, makes the folder with its parents and tries once
// more.  Folders made for an output that still cannot be opened are taken
// away again (those left empty), so that a failed save leaves nothing
// behind.  The errno of the failure in *err; the outermost folder made for
// an output that opened in *made (empty when none), so that a write that
// fails later can take them away too.
template <class Open>
FILE* openMakingFolders(const char* path, Open open, int* err, CmdString* made = nullptr)
{
    if (made) made->clear();
    errno = 0;
    FILE* fp = open();
    int e = fp ? 0 : errno;
    const CmdString parent = CsysUtility::GetDirName(path);
    if (!fp && parent.len() > 0 && !CsysUtility::IsDirExist(parent.c_str())) {
        // the outermost folder of the path that is not there
        CmdString top, d = parent;
        while (d.len() > 0 && !pathtaken(d.c_str())) {
            top = d;
            const CmdString up = CsysUtility::GetDirName(d.c_str());
            if (up == d) break;
            d = up;
        }
        if (CsysUtility::mkpath(parent)) {
            CsysUtility::logpf("mkdir %s successfully\n", parent.c_str());
            errno = 0;
            fp = open();
            e = fp ? 0 : errno;
        } else {
            // the cause at the first folder, from the outermost one missing
            // down, that cannot be made (those above it mkpath made, and
            // they are taken away below); a plain file where a folder is
            // due is no folder
            const CmdString first = top.len() > 0 ? top : parent;
            std::vector<CmdString> chain;  // from parent up to first
            for (CmdString d = parent; d.len() > 0; d = CsysUtility::GetDirName(d.c_str())) {
                chain.push_back(d);
                if (d == first || CsysUtility::GetDirName(d.c_str()) == d) break;
            }
            e = 0;
            for (size_t k = chain.size(); k-- > 0 && e == 0;) {
                if (CsysUtility::IsDirExist(chain[k].c_str())) continue;
                errno = 0;
                if (::mkdir(chain[k].c_str(), 0777) != 0) e = errno == EEXIST ? ENOTDIR : errno;
            }
            removeMadeFolders(parent, first);
            CsysUtility::logpfs("failed to mkdir %s%s\n", parent.c_str(), CsysUtility::ErrorCause(e).c_str());
        }
        if (!fp) removeMadeFolders(parent, top);
        else if (made) *made = top;
    }
    *err = e;
    return fp;
}

} // namespace

tmain_argv_::tmain_argv_()
    : verbose(0), nthreads(0), repm(0), flush(0), shm(false), nohts(false), cuda(true),
      backup(true), nstep(-1), nstepmore(-1), dumpfile("debugdump.txt")
{
}

CsysUtility::~CsysUtility() {}

// ----------------------------------------------------------------- printing

FILE* CsysUtility::_logstream() { return m_fplog ? m_fplog : stdout; }

int CsysUtility::logp(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = vprintTo(_logstream(), false, fmt, ap);
    va_end(ap);
    return n;
}

int CsysUtility::logpf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = vprintTo(_logstream(), true, fmt, ap);
    va_end(ap);
    return n;
}

int CsysUtility::logpfs(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s;
    const bool out = formatForOutput(fmt, ap, s);
    va_end(ap);
    if (!out) return 0;
    FILE* fp = _logstream();
    putFlushed(s, fp);
    if (fp != stdout) putFlushed(s, stdout);
    return (int)s.size();
}

int CsysUtility::errorp(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s;
    const bool out = formatForOutput(fmt, ap, s);
    va_end(ap);
    if (!out) return 0;
    putFlushed(s, stderr);
    FILE* fp = _logstream();
    if (fp != stdout) putFlushed(s, fp);
    return (int)s.size();
}

int CsysUtility::debugp(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = vfprintf(stdout, fmt, ap);
    va_end(ap);
    fflush(stdout);
    return n;
}

void CsysUtility::ErrorMsg(const char* msg)
{
    errorp("%s on %d\n", msg ? msg : "", CmpiUtility::GetNodeID());
}

// ------------------------------------------------------------- log and dump

bool CsysUtility::InitLogFile(const CmdString& name, bool continued, const std::vector<CmdString>* included)
{
    return InitLogFile(name.c_str(), continued, included);
}

bool CsysUtility::InitLogFile(const char* name, bool continued, const std::vector<CmdString>* included)
{
    const char* given = name ? name : "";
    const bool replica = !CmpiUtility::IsParallel() && CmpiUtility::GetNumNodes() > 1;
    if (!replica) {
        m_fnlog.Set(given);
        if (CmpiUtility::IsFullFunc() && CmpiUtility::IsMessagePassingBuild())
            printf("log filename len=%d %s\n", (int)strlen(given), m_fnlog.c_str());
    } else {
        // one log per replica: name_<rank>.ext
        std::string n = GetFileNameWithoutExt(given).c_str();
        n += "_";
        n += CmpiUtility::GetNodeIdString().c_str();
        n += ".";
        n += GetFileExtName(given).c_str();
        m_fnlog.Set(n.c_str());
    }

    if (m_fplog && m_fplog != stdout) fclose(m_fplog);
    m_fplog = stdout;
    s_logfailtold = s_logclosefailed = s_consolelog = false;  // a failure of an earlier log is not this one's

    // The log is made (truncated, or the old one moved aside) before any
    // input is read: a log that is one of the run's inputs would destroy it.
    // Every process tests it, so that all of them refuse together.
    for (const CmdString* in : {&m_mainargv.inputfile, &m_mainargv.mdsfile, &m_mainargv.rstfile}) {
        if (!IsSameFile(m_fnlog.c_str(), in->c_str()) || IsSpecialFile(in->c_str())) continue;
        errorp("** the log file \"%s\" is the input file \"%s\" of this run: choose another log name\n",
               m_fnlog.c_str(), in->c_str());
        return false;
    }
    for (size_t k = 0; included && k < included->size(); k++) {
        const CmdString& in = (*included)[k];
        if (!IsSameFile(m_fnlog.c_str(), in.c_str()) || IsSpecialFile(in.c_str())) continue;
        errorp("** the log file \"%s\" is the script \"%s\" that the input file includes: choose another log "
               "name\n",
               m_fnlog.c_str(), in.c_str());
        return false;
    }
    if (!CmpiUtility::IsFullFunc()) return true;

    FILE* fp = nullptr;
    if (!m_fnlog.isEmpty()) {
        const bool backup = continued ? true : m_mainargv.backup;
        // the log goes to the standard output when its file does not open
        fp = opentxtfileforwrite(m_fnlog.c_str(), backup, true);
    }
    // the log's own stream remembers why a write failed (see _watchedstream);
    // when it cannot be had (no descriptor left for its copy), the plain
    // stream stays the log
    if (fp != nullptr && !_watchlog(fp) && fileno(fp) >= 0) {
        if (FILE* watched = _watchedstream(dup(fileno(fp)), true)) {
            fclose(fp);
            fp = watched;
        }
    }
    if (fp == nullptr) {
        m_fplog = stdout;
        UseConsoleLog();
        printf("<< Tavir log message will be print to stdout/screen\n");
    } else {
        m_fplog = fp;
        if (isFullFunction())
            printf("<< Tavir log message will be saved to file \"%s\"\n", m_fnlog.c_str());
    }
    fflush(stdout);
    logpf("<< Job was invoked by command: %s\n", m_mainargv.cmdline.c_str());
    return true;
}

void CsysUtility::UseConsoleLog()
{
    s_consolelog = CmpiUtility::IsOutputEnable();
    s_consoleerr = 0;
}

CmdString CsysUtility::LogDescription()
{
    if (s_consolelog) return CmdString("the log (standard output)");
    CmdString s;
    s.format("the log file \"%s\"", m_fnlog.c_str());
    return s;
}

bool CsysUtility::LogWriteFailed()
{
    // a log that nothing read when a stop came is given up with the stop,
    // which ends the run or the script itself: no failure of its own
    if (isLogFileStream(m_fplog) && ferror(m_fplog) && !_logstreamgaveup()) {
        tellLogFailure(0);
        return true;
    }
    return s_logclosefailed;
}

bool CsysUtility::CloseLogFile()
{
    if (m_fplog && m_fplog != stdout) {
        errno = 0;
        bool ok = fflush(m_fplog) == 0 && !ferror(m_fplog);
        int err = _logstreamerror();
        if (err == 0) err = errno;
        const bool gaveup = _logstreamgaveup();
        if (fclose(m_fplog) != 0) {
            if (ok) err = errno;
            ok = false;
        }
        if (!ok && gaveup) {
            // given up for a stop: the stop is what ended the run
            fprintf(stderr, "<< nothing read the log file \"%s\" when the stop came: its last lines were not "
                            "written\n",
                    m_fnlog.c_str());
            fflush(stderr);
        } else if (!ok) {
            tellLogFailure(err);
            s_logclosefailed = true;
        }
    } else if (isConsoleLog(m_fplog)) {
        // what the standard output refused, now or before, is missing
        // from the log
        errno = 0;
        if (fflush(stdout) != 0 || ferror(stdout)) {
            if (s_consoleerr == 0) s_consoleerr = errno;
            tellLogFailure(consoleCause());
            s_logclosefailed = true;
        }
    }
    s_consolelog = false;
    m_fplog = stdout;
    return !s_logclosefailed;
}

void CsysUtility::CloseDumpFile()
{
    if (m_fpdump) {
        fflush(m_fpdump);
        fclose(m_fpdump);
        m_fpdump = nullptr;
    }
}

void CsysUtility::_printTavirVersion()
{
    logpf("## Tavir release version: %s\n", TAVIR_VERSION_STRING);
    logpf("##            Built time: %s\n", TAVIR_BUILD_TIME);
    logpf("##             Precision: %s\n", "Double float");
    logpf("##             long type: %d-bits\n", (int)(sizeof(long) * 8));
    logpf("##              int type: %d-bits\n", (int)(sizeof(int) * 8));
    logpf("##\n");
}

namespace {
// Opens the dump file on first use; null where nothing may be dumped.
FILE* dumpstream()
{
    if (!CmpiUtility::IsOutputEnable()) return nullptr;
    if (CsysUtility::m_fpdump == nullptr && !s_dumpopenfailed) {
        CsysUtility::m_fpdump =
            CsysUtility::opentxtfileforwrite(CsysUtility::m_mainargv.dumpfile.c_str(), false);
        if (CsysUtility::m_fpdump == nullptr) s_dumpopenfailed = true;
    }
    return CsysUtility::m_fpdump;
}
} // namespace

void CsysUtility::dump(const double* xyz, int n, const int* idx, const char* tag,
                       double fx, double fy, double fz)
{
    FILE* fp = dumpstream();
    if (!fp) return;
    const char* t = tag ? tag : "";
    fprintf(fp, "#%s\n", t);
    if (!xyz) return;
    for (int i = 0; i < n; i++) {
        const long k = idx ? idx[i] : i;
        fprintf(fp, "%s %8d%12.5f%12.5f%12.5f\n", t, i, xyz[3 * k] * fx, xyz[3 * k + 1] * fy,
                xyz[3 * k + 2] * fz);
    }
}

void CsysUtility::dump(const double* xyz, int n, const int* idx, const char* tag, double f)
{
    dump(xyz, n, idx, tag, f, f, f);
}

void CsysUtility::dump(const double* xyz, int n, const int* idx, const char* tag)
{
    dump(xyz, n, idx, tag, 1.0, 1.0, 1.0);
}

void CsysUtility::dump(int i, double x, const char* tag)
{
    FILE* fp = dumpstream();
    if (fp) fprintf(fp, "%s %d %12.5f\n", tag ? tag : "", i, x);
}

void CsysUtility::dump(double x, const char* tag)
{
    FILE* fp = dumpstream();
    if (fp) fprintf(fp, "%s %12.5f\n", tag ? tag : "", x);
}

void CsysUtility::dump(int i, const char* tag)
{
    FILE* fp = dumpstream();
    if (fp) fprintf(fp, "%s %10d\n", tag ? tag : "", i);
}

// -------------------------------------------------------------------- files

namespace {
// The log of this run named as an input: it would be read while it grows
// (a script reading its own echo).  Every process decides by the log's
// name, the one that writes it also by the open file (any other name).
bool refusedAsInput(const char* path)
{
    const CmdString& log = CsysUtility::m_fnlog;
    const bool named = log.isNotEmpty() && !CsysUtility::IsSpecialFile(log.c_str()) &&
                       CsysUtility::IsSameFile(log.c_str(), path);
    if (!named && !CsysUtility::IsLogFile(path)) return false;
    CsysUtility::errorp("** \"%s\" is the log file of this run: it cannot be read as an input\n", path);
    return true;
}
}  // namespace

namespace {
// A file opened for reading, or the message that says why not.
FILE* openForRead(const char* path, const char* mode)
{
    if (nonempty(path) && refusedAsInput(path)) return nullptr;
    errno = 0;
    FILE* fp = nonempty(path) ? CsysUtility::fopensharedinput(path, mode) : nullptr;
    const int err = errno;
    // a FIFO that gave nothing has said why
    if (!fp && !CsysUtility::IsFifo(path))
        CsysUtility::errorp("* Failed to open file \"%s\" for read%s%s\n", path ? path : "",
                            CmpiUtility::GetNodeTag().c_str(), CsysUtility::ErrorCause(err).c_str());
    return fp;
}
}  // namespace

FILE* CsysUtility::openbinfileforread(const char* path) { return openForRead(path, "rb"); }

FILE* CsysUtility::opentxtfileforread(const char* path) { return openForRead(path, "r"); }

FILE* CsysUtility::openbinfileforwrite(const char* path, bool backup)
{
    return _openforwrite(path, backup, "wb");
}

FILE* CsysUtility::opentxtfileforwrite(const char* path, bool backup, bool fallback)
{
    if (!isFullFunction()) return nullptr;
    return _openforwrite(path, backup, "w", fallback);
}

void (*CsysUtility::m_afteroutputcheck)(const char* path) = nullptr;

FILE* CsysUtility::fopenoutput(const char* path, const char* mode)
{
    struct stat st, lst;
    const bool writes = mode && (mode[0] == 'w' || mode[0] == 'a') && !strchr(mode, '+');
    if (!writes) return nonempty(path) ? fopen(path, mode) : nullptr;
    if (!nonempty(path)) return nullptr;
    const bool link = lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode);
    const bool special = stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (special && S_ISSOCK(st.st_mode)) {
        errorp("** \"%s\" is a socket: no file can be written there\n", path);
        errno = 0;  // said here
        return nullptr;
    }
    const int append = mode[0] == 'a' ? O_APPEND : 0;
    if (m_afteroutputcheck) m_afteroutputcheck(path);
    if (!special && !link) {
        // a file: its stream remembers why a write failed (StreamErrno); a
        // link put in its place since the look above is not followed
        const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | (append ? append : O_TRUNC);
        const int fd = ::open(path, flags, 0666);
        if (fd < 0 && errno == ELOOP) {
            tellLinkAppeared(path);
            errno = 0;  // said here
            return nullptr;
        }
        return _watchedstream(fd);
    }
    // A device or FIFO, or a link the caller lets through (to one of them,
    // or one of the system's links in /dev and /proc).  O_NONBLOCK makes
    // open() of a FIFO without a reader fail with ENXIO instead of waiting;
    // the stream keeps it (its writes wait by polling).  Nothing is cut
    // before the node opened is known: a regular file reached instead (a
    // link swapped in meanwhile) is refused untouched.
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | append);
    if (fd < 0) {
        if (errno == ENXIO && special && S_ISFIFO(st.st_mode)) {
            errorp("** no process reads the FIFO \"%s\": nothing can be written to it\n", path);
            errno = 0;  // said here
        }
        return nullptr;
    }
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        std::string target;
        if (linkToFile(path, &target) || !link) {
            ::close(fd);
            if (linkToFile(path, &target))
                tellLinkAppeared(path);
            else
                errorp("** \"%s\" became a regular file after the output was checked as a device or FIFO and "
                       "before it was opened: nothing was written\n",
                       path);
            errno = 0;  // said here
            return nullptr;
        }
        // a system link to a file (standard output sent to a file)
        const int flags = fcntl(fd, F_GETFL);
        if ((flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) || (!append && ftruncate(fd, 0) != 0)) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return nullptr;
        }
    }
    return _watchedstream(fd);
}

FILE* CsysUtility::_openforwrite(const char* path, bool backup, const char* mode, bool fallback)
{
    const char* p = path ? path : "";
    // the run's own log stays the log: another output would truncate it
    if (IsLogFile(p)) {
        errorp("** \"%s\" is the log file of this run: it cannot be replaced by another output\n", p);
        return nullptr;
    }
    // A link to a file is replaced, never written through (see
    // linkOutputAllowed): it goes before the new file is made.
    std::string linkto;
    const bool link = linkToFile(p, &linkto);
    if (link) {
        if (!linkOutputAllowed(p, backup, linkto, fallback)) {
            errorp("* Failed to open file \"%s\" for writing%s\n", p, CmpiUtility::GetNodeTag().c_str());
            return nullptr;
        }
        if (::unlink(p) != 0) {
            const int err = errno;
            errorp("* Failed to open file \"%s\" for writing%s%s\n", p, CmpiUtility::GetNodeTag().c_str(),
                   ErrorCause(err).c_str());
            return nullptr;
        }
        tellLinkReplaced(p, linkto);
    }
    // An old file that cannot be moved aside is kept: overwriting it would
    // lose the very data the backup was asked to protect.  Only a regular
    // file is moved: a device, FIFO or socket is written where it is.
    if (backup && nonempty(p) && IsFileExist(p) && !IsSpecialFile(p) && !BackupFile(p)) {
        errorp("* failed to backup file \"%s\"%s\n", p, CmpiUtility::GetNodeTag().c_str());
        errorp("* Failed to open file \"%s\" for writing%s\n", p, CmpiUtility::GetNodeTag().c_str());
        return nullptr;
    }
    int err = 0;
    FILE* fp = openMakingFolders(p, [&] { return nonempty(p) ? fopenoutput(p, mode) : nullptr; }, &err);
    if (!fp) {
        errorp("* Failed to open file \"%s\" for writing%s%s\n", p, CmpiUtility::GetNodeTag().c_str(),
               ErrorCause(err).c_str());
        // the cause stays in errno for the caller's own line
        errno = err;
    }
    return fp;
}

FILE* CsysUtility::opentxtfileformodify(const char* path, bool rewind)
{
    FILE* fp = nonempty(path) ? fopen(path, "r+") : nullptr;
    if (!fp) {
        errorp("* Failed to open file \"%s\" for append%s\n", path ? path : "",
               CmpiUtility::GetNodeTag().c_str());
        return nullptr;
    }
    if (rewind) fseeko(fp, 0, SEEK_SET);
    return fp;
}

FILE* CsysUtility::openbinfileformodify(const char* path, bool rewind)
{
    FILE* fp = nullptr;
    if (nonempty(path) && IsFileExist(path)) {
        fp = fopen(path, "rb+");
    } else if (nonempty(path)) {
        // made here, exclusively: never through a link
        const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        fp = fd >= 0 ? fdopen(fd, "wb+") : nullptr;
        if (fd >= 0 && !fp) ::close(fd);
    }
    if (!fp) {
        // the cause stays in errno for the caller's own line
        const int err = errno;
        errorp("* Failed to open file \"%s\" for append%s%s\n", path ? path : "",
               CmpiUtility::GetNodeTag().c_str(), ErrorCause(err).c_str());
        errno = err;
        return nullptr;
    }
    if (rewind) fseeko(fp, 0, SEEK_SET);
    return fp;
}

bool CsysUtility::BackupFile(const char* path)
{
    struct stat st;
    if (!nonempty(path) || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string cand = path;
    cand += "_";
    cand += GetFileModDataTimeString(path).c_str();
    while (pathtaken(cand.c_str())) cand += "_";
    if (::rename(path, cand.c_str()) != 0) return false;
    logp("<< Backuped file \"%s\" to \"%s\"\n", path, cand.c_str());
    return true;
}

bool CsysUtility::IsSpecialFile(const char* path)
{
    struct stat st;
    return nonempty(path) && stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool CsysUtility::IsFifo(const char* path)
{
    struct stat st;
    return nonempty(path) && stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool CsysUtility::TellFifoNotContinued(const char* path, const char* what)
{
    if (!IsFifo(path)) return false;
    logpfs("** %s \"%s\" is a FIFO: a continued run finds its place in what the file holds and writes on after "
           "it, which a FIFO cannot offer; name a regular file, or run without restart\n",
           what, path);
    return true;
}

bool CsysUtility::isFullFunction() { return CmpiUtility::IsFullFunc(); }

// ------------------------------------------------------ whole output files

namespace {

// A fresh file beside path, made with the permissions a new file gets
// (0666 less the umask) or those of the file it replaces.  With a fixed
// name, an old temporary of that name is overwritten when it is a regular
// file and refused otherwise.
FILE* openTemporary(const std::string& path, const char* fixed, std::string* tmp)
{
    static unsigned long s_serial = 0;
    struct stat old;
    const bool replaces = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd;
        if (fixed) {
            *tmp = fixed;
            struct stat st;
            if (lstat(fixed, &st) == 0 && !S_ISREG(st.st_mode)) {
                // not a temporary this program left: neither written
                // through nor removed
                const bool link = S_ISLNK(st.st_mode);
                const char* what = link ? "a symbolic link" : (S_ISDIR(st.st_mode) ? "a folder" : "no regular file");
                CsysUtility::errorp("** \"%s\", the temporary file of \"%s\", is %s: it is not written%s; remove it\n",
                                    fixed, path.c_str(), what, link ? " through" : "");
                tmp->clear();
                errno = 0;  // said here
                return nullptr;
            }
            fd = ::open(fixed, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
            if (fd < 0 && errno == ELOOP) {
                tellLinkAppeared(fixed);
                tmp->clear();
                errno = 0;  // said here
                return nullptr;
            }
        } else {
            char suffix[64];
            snprintf(suffix, sizeof suffix, ".tmp%ld_%lu", (long)getpid(), ++s_serial);
            *tmp = path + suffix;
            fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        }
        if (fd < 0) {
            if (errno == EEXIST && !fixed) continue;
            tmp->clear();
            return nullptr;
        }
        if (replaces) (void)fchmod(fd, old.st_mode & 07777);
        // the stream remembers why a write failed (StreamErrno)
        FILE* fp = CsysUtility::_watchedstream(fd);
        if (!fp) {
            ::remove(tmp->c_str());
            tmp->clear();
        }
        return fp;
    }
    return nullptr;
}

}  // namespace

CsysOutFile::CsysOutFile() : m_fp(nullptr), m_ok(true), m_inplace(false), m_backup(false), m_err(0), m_link(false) {}

CsysOutFile::~CsysOutFile() { Abandon(); }

bool CsysOutFile::Open(const char* path, bool backup, bool binary, const char* tmpname)
{
    Abandon();
    m_path = path ? path : "";
    m_ok = true;
    m_err = 0;
    m_backup = backup;
    m_inplace = false;
    // text files are written by the process that writes files only, as
    // opentxtfileforwrite does; binary callers choose the process themselves
    if ((!binary && !CsysUtility::isFullFunction()) || m_path.empty()) {
        CsysUtility::errorp("* Failed to open file \"%s\" for writing%s\n", m_path.c_str(),
                            CmpiUtility::GetNodeTag().c_str());
        return false;
    }
    if (CsysUtility::IsDirExist(m_path.c_str())) {
        CsysUtility::errorp("** \"%s\" is a folder, not a file to write\n", m_path.c_str());
        return false;
    }
    if (CsysUtility::IsLogFile(m_path.c_str())) {
        CsysUtility::errorp("** \"%s\" is the log file of this run: it cannot be replaced by another output\n",
                            m_path.c_str());
        return false;
    }
    // a link to a file is replaced by Commit, never written through
    m_link = linkToFile(m_path.c_str(), &m_linkto);
    if (m_link && !linkOutputAllowed(m_path.c_str(), backup, m_linkto, m_fallback)) {
        CsysUtility::errorp("* Failed to open file \"%s\" for writing%s\n", m_path.c_str(),
                            CmpiUtility::GetNodeTag().c_str());
        return false;
    }
    m_inplace = CsysUtility::IsSpecialFile(m_path.c_str());
    errno = 0;
    if (m_inplace) {
        m_fp = CsysUtility::fopenoutput(m_path.c_str(), binary ? "wb" : "w");
        m_err = m_fp ? 0 : errno;
    } else {
        m_fp = openMakingFolders(m_path.c_str(), [&] { return openTemporary(m_path, tmpname, &m_tmp); }, &m_err,
                                 &m_madetop);
    }
    if (!m_fp)
        CsysUtility::errorp("* Failed to open file \"%s\" for writing%s%s\n", m_path.c_str(),
                            CmpiUtility::GetNodeTag().c_str(), CsysUtility::ErrorCause(m_err).c_str());
    return m_fp != nullptr;
}

// The old target goes to m_prev (renamed, or moved aside with the old prev
// under backups); a prev name that is not a regular file is left alone.
void CsysOutFile::keepPrevious()
{
    const char* prev = m_prev.c_str();
    if (m_backup) {
        if (CsysUtility::IsFileExist(prev) && !CsysUtility::IsSpecialFile(prev) && !CsysUtility::BackupFile(prev))
            CsysUtility::errorp("* failed to backup file \"%s\"%s\n", prev, CmpiUtility::GetNodeTag().c_str());
        return;
    }
    if (!CsysUtility::IsFileExist(m_path.c_str())) return;
    if (CsysUtility::IsFileExist(prev) && CsysUtility::IsSpecialFile(prev)) {
        CsysUtility::logpfs("* \"%s\" is not a regular file: \"%s\" is replaced without keeping it there\n", prev,
                            m_path.c_str());
        return;
    }
    if (::rename(m_path.c_str(), prev) != 0)
        CsysUtility::logpfs("* failed to keep \"%s\" as \"%s\"\n", m_path.c_str(), prev);
}

bool CsysOutFile::Commit()
{
    if (!m_fp) return false;
    // a full disk often shows only when the buffer is flushed; the stream
    // knows the cause of its first failed write
    errno = 0;
    bool ok = fflush(m_fp) == 0;
    int err = ok ? 0 : errno;
    ok = ok && m_ok && !ferror(m_fp);
    if (CsysUtility::StreamErrno(m_fp) != 0) err = CsysUtility::StreamErrno(m_fp);
    if (fclose(m_fp) != 0) {
        if (ok || err == 0) err = errno;
        ok = false;
    }
    m_fp = nullptr;
    m_err = ok ? 0 : err;
    if (m_inplace) return ok;
    if (ok && !m_prev.empty()) keepPrevious();
    if (ok && m_backup && CsysUtility::IsFileExist(m_path.c_str()) &&
        !CsysUtility::BackupFile(m_path.c_str())) {
        CsysUtility::errorp("* failed to backup file \"%s\"%s\n", m_path.c_str(), CmpiUtility::GetNodeTag().c_str());
        ok = false;
    }
    if (ok && ::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
        m_err = errno;
        ok = false;
    }
    if (ok && m_link) tellLinkReplaced(m_path.c_str(), m_linkto);
    if (!ok) {
        ::remove(m_tmp.c_str());
        // a failed write (a file-size limit, a full disk) leaves no folder
        // that was made for it
        removeMadeFolders(CsysUtility::GetDirName(m_path.c_str()), m_madetop);
    }
    m_tmp.clear();
    m_madetop.clear();
    return ok;
}

void CsysOutFile::Abandon()
{
    if (m_fp) fclose(m_fp);
    m_fp = nullptr;
    if (!m_inplace && !m_tmp.empty()) {
        ::remove(m_tmp.c_str());
        removeMadeFolders(CsysUtility::GetDirName(m_path.c_str()), m_madetop);
    }
    m_tmp.clear();
    m_madetop.clear();
}

bool CsysUtility::IsSameFile(const char* a, const char* b)
{
    struct stat sa, sb;
    return nonempty(a) && nonempty(b) && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool CsysUtility::IsLogFile(const char* path)
{
    struct stat log, st;
    if (!nonempty(path) || !m_fplog || m_fplog == stdout || m_fplog == stderr) return false;
    // the watched log stream has no descriptor of stdio's own
    const int fd = fileno(m_fplog) >= 0 ? fileno(m_fplog) : _logstreamfd();
    if (fstat(fd, &log) != 0 || !S_ISREG(log.st_mode)) return false;
    return stat(path, &st) == 0 && st.st_dev == log.st_dev && st.st_ino == log.st_ino;
}

bool CsysUtility::IsFileExist(const char* path)
{
    struct stat st;
    return nonempty(path) && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool CsysUtility::IsDirExist(const char* path)
{
    struct stat st;
    return nonempty(path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool CsysUtility::_isMagicFile(const CmdString& name, const char* magic)
{
    // a FIFO is not looked into: its first bytes belong to its reader
    if (name.isEmpty() || IsSpecialFile(name.c_str())) return false;
    FILE* fp = fopen(name.c_str(), "rb");
    if (!fp) return false;
    char head[8];
    const size_t got = ::fread(head, 1, 8, fp);
    fclose(fp);
    if (got != 8) return false;
    for (int i = 0; i < 8; i++) {
        char a = head[i], b = magic[i];
        if (a >= 'a' && a <= 'z') a = (char)(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = (char)(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

void CsysUtility::TellMarkerCase(const char* read, const char* magic, const char* what)
{
    if (memcmp(read, magic, 8) == 0) return;
    char shown[9] = {0};
    for (int i = 0; i < 8; i++) shown[i] = read[i] >= 32 && read[i] <= 126 ? read[i] : '?';
    logpfs("* the marker of %s reads \"%s\", not \"%.8s\": taken in its other letter case\n", what, shown, magic);
}

bool CsysUtility::isTavirRSTfile(const CmdString& name) { return _isMagicFile(name, "TAVIRRST"); }

bool CsysUtility::isTavirMDSfile(const CmdString& name) { return _isMagicFile(name, "TAVIRMDS"); }
// The energy profile's marker is compared exactly, as every reader of a
// profile does (the restart and setup markers in any case).
bool CsysUtility::isTavirENEfile(const CmdString& name)
{
    FILE* fp = name.isEmpty() || IsSpecialFile(name.c_str()) ? nullptr : fopen(name.c_str(), "rb");
    char head[8] = {0};
    const bool exact = fp && ::fread(head, 1, 8, fp) == 8 && memcmp(head, "TAVIRENE", 8) == 0;
    if (fp) fclose(fp);
    return exact;
}

bool CsysUtility::mkdir(const CmdString& path)
{
    if (path.isEmpty()) return false;
    if (IsDirExist(path.c_str())) return true;
    // a directory made meanwhile by another process also counts
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    return IsDirExist(path.c_str());
}

bool CsysUtility::mkpath(const CmdString& path)
{
    if (path.isEmpty()) return false;
    if (IsDirExist(path.c_str())) return true;
    if (!mkdir(path)) {
        const CmdString parent = GetDirName(path.c_str());
        if (parent.isEmpty() || parent.isSame(path)) return false;
        if (!mkpath(parent)) return false;
    }
    return mkdir(path);
}

bool CsysUtility::chdir(const CmdString& path) { return !path.isEmpty() && ::chdir(path.c_str()) == 0; }

bool CsysUtility::RemoveFile(const CmdString& name) { return !name.isEmpty() && ::remove(name.c_str()) == 0; }

bool CsysUtility::RenameFile(const CmdString& from, const CmdString& to)
{
    return !from.isEmpty() && !to.isEmpty() && ::rename(from.c_str(), to.c_str()) == 0;
}

char CsysUtility::GetPathSeparator() { return '/'; }

bool CsysUtility::IsAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

namespace {
// Position of the extension dot: the last "." after the last "/"; -1 if none.
long extdot(const char* p)
{
    if (!p) return -1;
    const char* dot = strrchr(p, '.');
    const char* sep = strrchr(p, '/');
    if (!dot || (sep && dot < sep)) return -1;
    return dot - p;
}
} // namespace

CmdString CsysUtility::GetFileExtName(const char* path)
{
    const long d = extdot(path);
    return d < 0 ? CmdString() : CmdString(path + d + 1);
}

CmdString CsysUtility::GetFileNameWithoutExt(const char* path)
{
    if (!path) return CmdString();
    const long d = extdot(path);
    if (d < 0) return CmdString(path);
    return tostr(std::string(path, (size_t)d));
}

CmdString CsysUtility::GetFileModDataTimeString(const char* path)
{
    struct stat st;
    struct tm t;
    if (!nonempty(path) || stat(path, &st) != 0 || !localtm(st.st_mtime, t)) return CmdString();
    return tostr(sformat("%04d-%02d-%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                         t.tm_hour, t.tm_min, t.tm_sec));
}

CmdString CsysUtility::ErrorCause(int e)
{
    CmdString s;
    // the program's own streams give a transfer up for a stop signal
    if (e == ECANCELED) s = ": given up at the stop signal";
    else if (e != 0) s.format(": %s", strerror(e));
    return s;
}

CmdString CsysUtility::MissingFileCause(const char* path)
{
    struct stat st;
    if (!nonempty(path)) return CmdString();
    if (stat(path, &st) == 0) return S_ISDIR(st.st_mode) ? CmdString(": it is a folder") : CmdString();
    return errno == ENOENT ? CmdString() : ErrorCause(errno);
}

CmdString CsysUtility::GetDirName(const char* path)
{
    if (!nonempty(path)) return CmdString();
    std::string s = path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const size_t k = s.rfind('/');
    if (k == std::string::npos) return CmdString();
    if (k == 0) return CmdString("/");
    s.resize(k);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return tostr(s);
}

// ----------------------------------------------------------- binary transfer

long long CsysUtility::BytesLeft(FILE* fp)
{
    const off_t here = ftello(fp);
    if (here < 0 || fseeko(fp, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(fp);
    if (fseeko(fp, here, SEEK_SET) != 0 || end < here) return -1;
    return (long long)(end - here);
}

bool CsysUtility::fwrite(const void* data, unsigned long itemsize, unsigned long count, FILE* fp,
                         const char* name)
{
    errno = 0;
    const bool ok = fp != nullptr && (count == 0 || (data != nullptr &&
                                                     ::fwrite(data, itemsize, count, fp) == count));
    if (!ok && name) {
        const int err = WriteErrno(fp);
        errorp("** failed on writing %s%s\n", name, ErrorCause(err).c_str());
    }
    return ok;
}

namespace {
template <class T>
bool readitems(T* buf, unsigned long count, FILE* fp, bool swap, const char* name)
{
    const long long at = fp ? (long long)ftello(fp) : -1;
    const size_t got = fp && count > 0 && buf ? ::fread(buf, sizeof(T), count, fp) : 0;
    const bool ok = fp != nullptr && (count == 0 || (buf != nullptr && got == count));
    if (!ok) {
        // the cause: no file, a failed read, or the end of the file
        const int err = errno;
        if (!name) return false;
        if (!fp || !buf)
            CsysUtility::logpfs("** failed on reading %s: no file is open\n", name);
        else if (std::ferror(fp))
            CsysUtility::logpfs("** failed on reading %s at byte %lld: %s\n", name, (long long)ftello(fp),
                                strerror(err));
        else {
            const long long end = (long long)ftello(fp);
            CsysUtility::logpfs("** failed on reading %s: the file ends at byte %lld, %lld bytes short of it\n",
                                name, end, at + (long long)(count * sizeof(T)) - end);
        }
        return false;
    }
    if (swap) {
        if (sizeof(T) == 4) CsysUtility::swap4_aligned(buf, (long)count);
        else CsysUtility::swap8_aligned(buf, (long)count);
    }
    return true;
}
} // namespace

// The four reads differ only in item size; a failure line names the item
// and the cause (the end of the file and where it is, or the read error).
bool CsysUtility::fread(unsigned int* buf, unsigned long count, FILE* fp, bool swap, const char* name)
{
    return readitems(buf, count, fp, swap, name);
}

bool CsysUtility::fread(float* buf, unsigned long count, FILE* fp, bool swap, const char* name)
{
    return readitems(buf, count, fp, swap, name);
}

bool CsysUtility::fread(int* buf, unsigned long count, FILE* fp, bool swap, const char* name)
{
    return readitems(buf, count, fp, swap, name);
}

bool CsysUtility::fread(double* buf, unsigned long count, FILE* fp, bool swap, const char* name)
{
    return readitems(buf, count, fp, swap, name);
}

void CsysUtility::swap4_aligned(void* buf, long count)
{
    unsigned char* b = static_cast<unsigned char*>(buf);
    for (long i = 0; i < count; i++, b += 4) {
        unsigned char t = b[0]; b[0] = b[3]; b[3] = t;
        t = b[1]; b[1] = b[2]; b[2] = t;
    }
}

void CsysUtility::swap8_aligned(void* buf, long count)
{
    unsigned char* b = static_cast<unsigned char*>(buf);
    for (long i = 0; i < count; i++, b += 8) {
        for (int k = 0; k < 4; k++) {
            const unsigned char t = b[k];
            b[k] = b[7 - k];
            b[7 - k] = t;
        }
    }
}

// --------------------------------------------------------- memory accounting

void CsysUtility::_runOutOfMemory(const char* name)
{
    // the threaded build is one process: its line names no node and keeps
    // the blank where the node would stand
    const char* what = name ? name : "";
    if (CmpiUtility::IsMessagePassingBuild() && !CmpiUtility::IsOutputEnable()) {
        // a process that prints nothing else still says why the job ends:
        // the abort below may end process 0 before it can
        fprintf(stderr, "* ran out of memory when allocating %s on node %d\n", what, CmpiUtility::GetNodeID());
        fflush(stderr);
    } else if (CmpiUtility::IsMessagePassingBuild()) {
        errorp("* ran out of memory when allocating %s on node %d\n", what, CmpiUtility::GetNodeID());
    } else {
        errorp("* ran out of memory when allocating %s \n", what);
    }
    // the other processes of a shared run wait in their next collective:
    // they end with this one
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiAbort(1);
    CmpiUtility::MpiFinalize();
    exit(1);
}

void CsysUtility::EnsureRoom(const char* name, size_t bytes)
{
    // volatile: the pair of calls must not be optimised away
    void* volatile room = std::malloc(bytes);
    AccertMemAlloc(name, static_cast<void*>(room));
    std::free(room);
}

void CsysUtility::_logAllocation(bool resizing, double bytes, long n, const char* type,
                                 const char* member, const char* owner)
{
    logpf(resizing ? ">> resizing to %g M (%ld %s) for %s in %s\n"
                   : ">> allocting %g M (%ld %s) for %s in %s\n",
          bytes / 1048576.0, n, type ? type : "", member ? member : "", owner ? owner : "");
}

// -------------------------------------------------------- system information

CmdString CsysUtility::GetHostName()
{
    char buf[2048];
    if (gethostname(buf, sizeof(buf) - 1) != 0) return CmdString("unknown");
    buf[sizeof(buf) - 1] = '\0';
    return CmdString(buf);
}

CmdString CsysUtility::GetUsername()
{
    const uid_t uid = geteuid();
    const struct passwd* pw = getpwuid(uid);
    // containers and NSS-less hosts may run with a uid that has no entry
    if (pw == nullptr || pw->pw_name == nullptr) return tostr(sformat("%lu", (unsigned long)uid));
    return CmdString(pw->pw_name);
}

CmdString CsysUtility::GetCurrentPath()
{
    char buf[10240];
    if (getcwd(buf, sizeof(buf)) == nullptr) return CmdString();
    return CmdString(buf);
}

CmdString CsysUtility::GetDateTimeStringEx()
{
    struct tm t;
    if (!localtm(time(nullptr), t)) return CmdString();
    return tostr(sformat("%04d-%02d-%02d-%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                         t.tm_hour, t.tm_min, t.tm_sec));
}

CmdString CsysUtility::GetDateTimeString(bool withdate, double offsetsec)
{
    struct tm t;
    const time_t when = time(nullptr) + (time_t)offsetsec;
    if (!localtm(when, t)) return CmdString();
    if (withdate)
        return tostr(sformat("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec));
    return tostr(sformat("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec));
}

int CsysUtility::GetYear()
{
    struct tm t;
    if (!localtm(time(nullptr), t)) return 0;
    return t.tm_year + 1900;
}

void CsysUtility::milliSleep(long ms)
{
    if (ms <= 0) return;
    struct timespec req, rem;
    req.tv_sec = ms / 1000;
    req.tv_nsec = (ms % 1000) * 1000000L;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void CsysUtility::srand(long seed) { srand48(seed); }

double CsysUtility::randd() { return drand48(); }

int CsysUtility::randi(int n) { return (int)(n * randd()); }

int CsysUtility::GetLength(double x)
{
    double v = fabs(x);
    if (!(v > 10.0)) return 1;
    int n = 2;
    v *= 0.1;
    while (v > 10.0 && n < 20) {
        n++;
        v *= 0.1;
    }
    return n;
}

CmdString CsysUtility::FixedText(double v, int decimals)
{
    CmdString s;
    s.format(GetLength(v) > 16 ? "%.*e" : "%.*f", decimals, v);
    return s;
}

int CsysUtility::GetMaxLength(const double* x, int n)
{
    int m = 1;
    if (!x) return m;
    for (int i = 0; i < n; i++) {
        const int l = GetLength(x[i]);
        if (l > m) m = l;
    }
    return m;
}

double CsysUtility::GetMachineEpsilonReal() { return DBL_EPSILON; }

double CsysUtility::GetMachineEpsilonFloat() { return 1.1920928955078125e-07; }

namespace {
// Halves a trial value while 1 + trial is still distinguishable from 1;
// the sum goes through a volatile so no wider register hides the rounding.
double halveeps(double start, int& iters)
{
    double eps = start, last = start;
    iters = 0;
    volatile double sum = 1.0 + eps;
    while (sum != 1.0 && iters < 2000) {
        last = eps;
        eps *= 0.5;
        sum = 1.0 + eps;
        iters++;
    }
    return last;
}
} // namespace

double CsysUtility::GetMachineEpsilon()
{
    int it;
    return halveeps(0.01, it);
}

double CsysUtility::GetMachineEps()
{
    int it, it1;
    const double e = halveeps(0.01, it);
    const double e1 = halveeps(1.0, it1);
    printf("Machine Epsion: %G ite=%d\n", e, it);
    printf("              : %g itr=%d\n", e1, it);
    return e;
}

void CsysUtility::printNumericLimits()
{
    typedef std::numeric_limits<char> C;
    typedef std::numeric_limits<int> I;
    typedef std::numeric_limits<float> F;
    typedef std::numeric_limits<tavirreal> R;
    int k = 1;
    printf("%2d char min: %d\n", k++, (int)C::min());
    printf("%2d char max: %d\n", k++, (int)C::max());
    printf("%2d char is signed: %d\n", k++, (int)C::is_signed);
    printf("%2d char digits: %d\n", k++, C::digits);
    printf("%2d int min: %d\n", k++, I::min());
    printf("%2d int max: %d\n", k++, I::max());
    printf("%2d int is signed: %d\n", k++, (int)I::is_signed);
    printf("%2d int digits: %d\n", k++, I::digits);
    printf("%2d int digits10: %d\n", k++, I::digits10);
    printf("%2d float min: %g\n", k++, (double)F::min());
    printf("%2d float max: %g\n", k++, (double)F::max());
    printf("%2d float lowest: %g\n", k++, (double)F::lowest());
    printf("%2d float digits: %d\n", k++, F::digits);
    printf("%2d float digits10: %d\n", k++, F::digits10);
    printf("%2d float epsilon: %g\n", k++, (double)F::epsilon());
    printf("%2d float round error: %g\n", k++, (double)F::round_error());
    printf("%2d float min exponent: %d\n", k++, F::min_exponent);
    printf("%2d float max exponent: %d\n", k++, F::max_exponent);
    printf("%2d float has infinity: %d\n", k++, (int)F::has_infinity);
    printf("%2d float has quiet NaN: %d\n", k++, (int)F::has_quiet_NaN);
    printf("%2d float denorm min: %g\n", k++, (double)F::denorm_min());
    printf("%2d float IEC 559: %d\n", k++, (int)F::is_iec559);
    printf("%2d float round style: %d\n", k++, (int)F::round_style);
    printf("%2d tavirreal size: %d bytes\n", k++, (int)sizeof(tavirreal));
    printf("%2d tavirreal min: %g\n", k++, (double)R::min());
    printf("%2d tavirreal max: %g\n", k++, (double)R::max());
    printf("%2d tavirreal lowest: %g\n", k++, (double)R::lowest());
    printf("%2d tavirreal is signed: %d\n", k++, (int)R::is_signed);
    printf("%2d tavirreal digits: %d\n", k++, R::digits);
    printf("%2d tavirreal digits10: %d\n", k++, R::digits10);
    printf("%2d tavirreal epsilon: %g\n", k++, (double)R::epsilon());
    printf("%2d tavirreal round error: %g\n", k++, (double)R::round_error());
    printf("%2d tavirreal min exponent: %d\n", k++, R::min_exponent);
    printf("%2d tavirreal max exponent: %d\n", k++, R::max_exponent);
    printf("%2d tavirreal min exponent10: %d\n", k++, R::min_exponent10);
    printf("%2d tavirreal max exponent10: %d\n", k++, R::max_exponent10);
    printf("%2d tavirreal has infinity: %d\n", k++, (int)R::has_infinity);
    printf("%2d tavirreal has quiet NaN: %d\n", k++, (int)R::has_quiet_NaN);
    printf("%2d tavirreal denorm min: %g\n", k++, (double)R::denorm_min());
    printf("%2d tavirreal IEC 559: %d\n", k++, (int)R::is_iec559);
    printf("%2d tavirreal round style: %d\n", k++, (int)R::round_style);
}

// ------------------------------------------------------------- zero fills

namespace {

// The thread team's way of running a fill, once the thread layer lent it
// (when the program is loaded; the tests put a recording one in front).
tfill_runner_ s_fillRunner = nullptr;

template <class T> void fillBlock(void* p, int first, int end)
{
    std::fill(static_cast<T*>(p) + first, static_cast<T*>(p) + end, T());
}

template <class T> void zeroFill(T* p, int n)
{
    if (n < 1 || !p) return;
    if (s_fillRunner)
        s_fillRunner(n, fillBlock<T>, p);
    else
        fillBlock<T>(p, 0, n);
}

}  // namespace

tfill_runner_ SetFillRunner(tfill_runner_ run)
{
    const tfill_runner_ before = s_fillRunner;
    s_fillRunner = run;
    return before;
}

void SetZero(double* p, int n) { zeroFill(p, n); }
void SetZero(bool* p, int n) { zeroFill(p, n); }
void SetZero(uint64_t* p, int n) { zeroFill(p, n); }

// one fill per array, first array first
void CsysUtility::SetZero(double* a, double* b, int n)
{
    for (double* p : {a, b}) ::SetZero(p, n);
}

void CsysUtility::SetZero(double* a, double* b, double* c, int n)
{
    for (double* p : {a, b, c}) ::SetZero(p, n);
}

void CsysUtility::SetZero(double* a, double* b, double* c, double* d, int n)
{
    for (double* p : {a, b, c, d}) ::SetZero(p, n);
}

void CsysUtility::SetZero(double* a, double* b, double* c, double* d, double* e, int n)
{
    for (double* p : {a, b, c, d, e}) ::SetZero(p, n);
}

int CsysUtility::WaitPolicyMicroseconds()
{
    const char* p = getenv("OMP_WAIT_POLICY");
    if (p && strcasecmp(p, "passive") == 0) return 0;
    if (p && strcasecmp(p, "active") == 0) return 10000;
    return -1;
}

int CsysUtility::DefaultPollMicroseconds(long waiters, long cores) { return waiters <= cores ? 2000 : 50; }

void CsysUtility::SetZero(double* a, double* b, double* c, double* d, double* e, double* f, int n)
{
    for (double* p : {a, b, c, d, e, f}) ::SetZero(p, n);
}
