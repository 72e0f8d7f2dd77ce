// Process-wide services: logging and the log file, file opening with backup,
// byte-swapping binary reads, memory accounting and system information.
//
// Everything lives in static members of CsysUtility; every process of a
// parallel run holds its own copy.  NewArray and GrowArray below are the one
// way the program allocates its array members.
#ifndef TAVIR_MDSYSUTILITY_H
#define TAVIR_MDSYSUTILITY_H

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/mdstring.h"

class CmdRandomMach;

// Command-line settings of the program, filled once at start-up by the
// command-line parser.  The defaults here are those of a run without options.
struct tmain_argv_ {
    int verbose;        // verbose level: above 0 adds trace/allocation lines, below 0 silences the echo
    int nthreads;       // requested thread count (threaded build only)
    int repm;           // replica-exchange type; not 0 = replica mode
    int flush;          // flush the engine's output at once
    bool shm;           // per-host shared memory for the sums
    bool nohts;         // leave termination signals to their default action
    bool cuda;          // stored only
    bool backup;        // move existing output files aside before overwriting them
    double nstep;       // last step of a restarted run (-1: not given)
    double nstepmore;   // further steps of a restarted run (-1: not given)
    CmdString inputfile;
    CmdString logfile;
    CmdString mdsfile;  // system-setup file: selects the restart road
    CmdString rstfile;  // state file of the restart road
    CmdString dumpfile; // debug dump file
    CmdString cmdline;  // the whole command line, words joined by blanks

    tmain_argv_();
};

// Zero fills of one array: p[0] .. p[n-1] set to 0.0 / false / 0; nothing
// when n < 1 or p is null.  The fill only stores zeros: no other work runs
// in its loop, and it returns when every entry is cleared.  In tavir_mt the
// range is spread over the thread team (see SetFillRunner; on the calling
// thread alone inside a parallel region or a task of the team, so that a
// thread may clear exactly its own block of a shared array); in tavir, and
// before the team lends itself, it is one plain loop.  The word form clears
// grids that hold 64 marks per word.
void SetZero(double* p, int n);
void SetZero(bool* p, int n);
void SetZero(uint64_t* p, int n);

// How the fills above spread their range [0, n) over workers: run(n, block,
// p) calls block(p, first, end) for blocks that tile [0, n), and returns
// when every block is done.  The thread layer of tavir_mt installs its team
// here when the program is loaded, so that the code below it (numerics,
// molecular system) clears its arrays on the team without calling upward.
// Null (tavir): the fill is one call over [0, n) on the calling thread.
// Returns the runner it replaces.
typedef void (*tfill_block_)(void* p, int first, int end);
typedef void (*tfill_runner_)(int n, tfill_block_ block, void* p);
tfill_runner_ SetFillRunner(tfill_runner_ run);

class CsysUtility {
public:
    virtual ~CsysUtility();

    // ---------------------------------------------------------------- state
    static FILE* m_fplog;            // the log stream (standard output until InitLogFile)
    static CmdString m_fnlog;        // name of the log file in use
    static FILE* m_fpdump;           // debug dump file, opened by the first dump
    static tmain_argv_ m_mainargv;   // command-line settings
    static double m_memused;         // bytes obtained through NewArray/GrowArray/accounted allocations
    static int m_memprval;           // allocations above this many bytes are logged at verbose > 0
    static bool m_bFFTW;             // FFT plans were made; shut-down cleans the FFT library up
    static CmdRandomMach m_randmac;  // program-wide generator of the script level

    // ---------------------------------------------------------- printing
    // logp: the log; logpf: the log, flushed; logpfs: the log and, when the log
    // is a file, standard output too; errorp: standard error and, when the log
    // is a file, the log too.  All four print only where output is enabled.
    // debugp prints on every process, to standard output.
    static int logp(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static int logpf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static int logpfs(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static int errorp(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static int debugp(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void ErrorMsg(const char* msg);
    // The last failure or warning line ("** ..." or "* ...") that logp,
    // logpf, logpfs or errorp were given on this process, also where output
    // is not enabled: a process that prints nothing can still tell the
    // others of a shared run why it failed.  Cleared by the caller.
    static CmdString m_lastfailure;

    // ------------------------------------------------------ log and dump
    // A continued run (continued set: the restart road) always keeps the
    // previous log aside, whatever the backup setting of the command line.
    // False, opening nothing, when the log would be one of the run's input
    // files (script, setup or state file of the command-line settings), or
    // one of the scripts in `included` (those the script includes).
    static bool InitLogFile(const char* name, bool continued = false,
                            const std::vector<CmdString>* included = nullptr);
    static bool InitLogFile(const CmdString& name, bool continued = false,
                            const std::vector<CmdString>* included = nullptr);
    // The log goes to the standard output (no log file named): on the
    // process that prints, a write the standard output refuses (a pipe
    // whose reader has gone) is then a failure of the log, as a full disk
    // is for a log file.  Where the log is a file, the standard output
    // carries copies only, and what it refuses is dropped.
    static void UseConsoleLog();
    // "the log file "name"" or "the log (standard output)", for messages
    static CmdString LogDescription();
    // Closes the log file; false when its last text could not be written.
    static bool CloseLogFile();
    // A write to the log file failed (a full file system, a device that
    // takes nothing, a file limit): also the writes of printers that use
    // m_fplog directly.  The first time it finds the failure it says so on
    // standard error; the interpreter then stops the script and the run
    // ends failed, as after any other output that cannot be written.
    static bool LogWriteFailed();
    static void CloseDumpFile();
    static void _printTavirVersion();

    // Debug dumps: xyz holds 3 reals per element, idx (optional) picks the
    // element written on line i.
    static void dump(const double* xyz, int n, const int* idx, const char* tag,
                     double fx, double fy, double fz);
    static void dump(const double* xyz, int n, const int* idx, const char* tag, double f);
    static void dump(const double* xyz, int n, const int* idx, const char* tag);
    static void dump(int i, double x, const char* tag);
    static void dump(double x, const char* tag);
    static void dump(int i, const char* tag);

    // ------------------------------------------------------------ files
    // Inputs that every process of a shared run opens together (a FIFO is
    // read by process 0 alone: fopensharedinput).
    static FILE* openbinfileforread(const char* path);
    static FILE* opentxtfileforread(const char* path);
    // Outputs a run writes as it goes (trajectory, energy profile, log,
    // reports): a symbolic link to a file is replaced, or refused with
    // backups on (see CsysOutFile); a link placed at the path after that
    // check is refused when the file is opened, never written through.
    // fallback: the caller writes elsewhere when the file does not open
    // (the log to the standard output), so a refused link is told as a
    // warning ("*"), not as a failure.
    static FILE* openbinfileforwrite(const char* path, bool backup);
    static FILE* opentxtfileforwrite(const char* path, bool backup, bool fallback = false);
    // An existing file (a continued run's output) opened for update where
    // it is, through a link too; a binary one that is not there is made
    // anew, never through a link.
    static FILE* opentxtfileformodify(const char* path, bool rewind);
    static FILE* openbinfileformodify(const char* path, bool rewind);
    // Tests only: called with the path after an output was checked and
    // before it is opened, to place what a race could place there.
    static void (*m_afteroutputcheck)(const char* path);

    // fopen for outputs: an existing device, FIFO or socket is opened
    // without waiting for a reader ("w", "a" and their "b" forms), so that a
    // FIFO nobody reads fails at once, with a "**" line, instead of holding
    // the program in open() where no stop signal ends it.  Its stream waits
    // for room as a plain one would, but a stop signal (SetStopQuery) ends a
    // write that has found no room for a second: the write fails, so that
    // a reader that holds the FIFO open and reads nothing cannot keep the
    // program from its stop.  A path that is no symbolic link is opened
    // with O_NOFOLLOW, so that a link placed there meanwhile is refused with
    // a "**" line; one that is a link (to a device, or the system's links in
    // /dev and /proc) is opened without truncation first and refused when
    // it leads to a regular file after all (unless a system link).  Anything
    // else: plain fopen.
    static FILE* fopenoutput(const char* path, const char* mode);
    // fopen for inputs ("r", "rb") of this process alone: a FIFO is opened
    // without waiting in open() for a writer; the wait for its writer, and
    // each later wait for more bytes, is a poll that a stop signal
    // (SetStopQuery) ends.  All its writer sends, up to its close, goes into
    // a private unnamed file (in $TMPDIR, else /tmp), which is returned at
    // its start, so that every reader seeks and measures it as a file.
    // Null after a "**" line (a stop, a failed read or copy).  Anything
    // else: plain fopen.
    static FILE* fopeninput(const char* path, const char* mode);
    // fopeninput for an input that every process of a shared run opens at
    // the same point (collective there for a FIFO): process 0 alone reads a
    // FIFO, every process gets its own copy of what it sent, and a stop
    // signal that any process got ends the wait of all.
    static FILE* fopensharedinput(const char* path, const char* mode);
    // How long (microseconds) a thread or process that waits for another
    // polls before it sleeps.  OMP_WAIT_POLICY sets it: "passive" 0,
    // "active" 10000; -1 when it sets none.
    static int WaitPolicyMicroseconds();
    // The poll time without a wait policy, for `waiters` threads or
    // processes on `cores` cores: 2000 when each has a core (a step's waits
    // are shorter, and one that went to sleep wakes late, on a virtual
    // machine by far the most), 50 when they share cores (a waiting one
    // leaves its core to one that works).
    static int DefaultPollMicroseconds(long waiters, long cores);
    // The test of the output streams above and of the log: a stop of the
    // program was asked (a termination signal).  Set once at start-up; until
    // then nothing ends a write.
    static void SetStopQuery(bool (*asked)());
    // How many writes of the output streams above found that their pipe,
    // FIFO or socket had no reader any more (EPIPE), since the start: a
    // caller compares two counts.
    static long ReadersGone();
    // The errno of the first failed write of the log's stream (0 when none
    // failed, or the log is no stream of _watchedstream); its descriptor
    // (-1 then).
    static int _logstreamerror();
    static int _logstreamfd();
    // the log's stream gave its writes up for a stop (nothing read it)
    static bool _logstreamgaveup();
    // The errno of the first failed write of an output stream that the
    // program opened (fopenoutput and the openers that use it, CsysOutFile),
    // until it is closed; 0 when none failed or the stream is another.
    static int StreamErrno(FILE* fp);
    // Why a write to fp just failed: the stream's own first failure
    // (StreamErrno) when it knows one, else errno as the write left it.
    static int WriteErrno(FILE* fp);
    // The descriptor under fp: that of an output stream the program opened
    // (which stdio's fileno does not know), else fileno(fp); -1 for none.
    // A file is measured, cut and grown through it, never by its name: a
    // link put at the name during a run must not lead those changes to its
    // target.
    static int StreamFd(FILE* fp);
    // Makes sure the file under the output fp, when a regular file, can take
    // `bytes` more bytes at the current position: they are written as zeros,
    // flushed, and cut off again on the descriptor, the position left where
    // it was.  False with *err set (the first failed write's errno, see
    // WriteErrno) when the room is not there.  A device, FIFO or socket
    // gets nothing.
    static bool ReserveRoom(FILE* fp, long long bytes, int* err);
    // A descriptor of its own (a duplicate) for the file under fp, which
    // outlives the stream's close; -1 for none.
    static int HoldDescriptor(FILE* fp);
    // Cuts the regular file under fd, a held descriptor, to keep(rfd, size)
    // bytes when that is less than its size (rfd the file open for reading,
    // -1 when it cannot be read; size its size now), and closes fd.  Nothing
    // is done to a device, FIFO or socket, nor when keep gives a negative
    // length.
    static void CutHeld(int fd, long long (*keep)(void* ctx, int rfd, long long size), void* ctx);
    template <class F>
    static void CutHeld(int fd, F keep)
    {
        CutHeld(fd, [](void* ctx, int rfd, long long size) -> long long { return (*static_cast<F*>(ctx))(rfd, size); }, &keep);
    }
    // Closes fp, an output given up after a failed write, and cuts the file
    // under it as CutHeld does (after the close, which writes what stdio
    // still holds).
    template <class F>
    static void CloseCutting(FILE* fp, F keep)
    {
        if (!fp) return;
        const int fd = HoldDescriptor(fp);
        fclose(fp);
        CutHeld(fd, keep);
    }
    // A stream over the descriptor fd (taken over, closed with the stream)
    // that remembers the errno of its first failed write and waits for room
    // without blocking (see fopenoutput).  Null, fd closed, when it cannot
    // be made.  The log's stream (log set) is the one _logstreamerror and
    // _logstreamfd ask about.
    static FILE* _watchedstream(int fd, bool log = false);
    // Moves a regular file aside to path_<modification time> (more "_" until
    // the name is free); false, moving nothing, for anything else.
    static bool BackupFile(const char* path);
    // The path names something other than a regular file or a directory:
    // a device, a FIFO or a socket (written in place, never moved).
    static bool IsSpecialFile(const char* path);
    static bool IsFifo(const char* path);
    // An output that a continued run would read back and write on in place
    // is a FIFO: says so (a "**" line naming what it is) and true.
    static bool TellFifoNotContinued(const char* path, const char* what);
    // The path names the regular file that the log of this run is written
    // to (the same file under any name: compared by device and inode).
    static bool IsLogFile(const char* path);
    // The two paths name one existing file (device and inode agree).
    static bool IsSameFile(const char* a, const char* b);
    static bool isFullFunction();
    static bool IsFileExist(const char* path);
    static bool IsDirExist(const char* path);
    static bool isTavirRSTfile(const CmdString& name);
    static bool isTavirMDSfile(const CmdString& name);
    static bool isTavirENEfile(const CmdString& name);
    // The markers of restart, state, setup and trajectory files are read in
    // any letter case (as files of earlier writers may hold them); one whose
    // 8 bytes `read` are not `magic` exactly is told on a "*" line naming
    // what it heads, so that a marker damaged in a letter's case does not
    // pass unseen.
    static void TellMarkerCase(const char* read, const char* magic, const char* what);
    static bool mkdir(const CmdString& path);
    static bool mkpath(const CmdString& path);
    static bool chdir(const CmdString& path);
    static bool RemoveFile(const CmdString& name);
    static bool RenameFile(const CmdString& from, const CmdString& to);
    static char GetPathSeparator();
    static bool IsAbsolutePath(const char* path);
    static CmdString GetFileExtName(const char* path);
    static CmdString GetFileNameWithoutExt(const char* path);
    static CmdString GetFileModDataTimeString(const char* path);
    // The cause of a failed file operation for the end of a message: ": "
    // and the system's text for the error number e (errno of the failure:
    // "No space left on device", "File too large", ...); empty for 0.
    // ECANCELED: a transfer of the program's own streams given up for a
    // stop signal.
    static CmdString ErrorCause(int e);
    // Why a reader finds no file at the path, for the end of its message:
    // ": " and the system's text for why the path cannot be looked up ("File
    // name too long", "Permission denied", "Not a directory"), or ": it is a
    // folder"; empty when no file of that name exists (or for an empty path).
    static CmdString MissingFileCause(const char* path);
    // Directory part of a path with the usual dirname rules (a/b.txt -> a,
    // /x -> /); empty for a bare file name.
    static CmdString GetDirName(const char* path);

    // Binary transfers; a name, when given, is printed on a short transfer.
    // Bytes between the position of a seekable stream and its end; -1 when
    // the stream cannot tell (a pipe, a device).  The position is kept.
    static long long BytesLeft(FILE* fp);
    static bool fwrite(const void* data, unsigned long itemsize, unsigned long count,
                       FILE* fp, const char* name);
    static bool fread(unsigned int* buf, unsigned long count, FILE* fp, bool swap, const char* name);
    static bool fread(float* buf, unsigned long count, FILE* fp, bool swap, const char* name);
    static bool fread(int* buf, unsigned long count, FILE* fp, bool swap, const char* name);
    static bool fread(double* buf, unsigned long count, FILE* fp, bool swap, const char* name);
    static void swap4_aligned(void* buf, long count);
    static void swap8_aligned(void* buf, long count);

    // ------------------------------------------------- memory accounting
    // Ends the program (status 1) when p is null.  A template, so that the
    // check never looks like a read of the fresh (uninitialised) block.
    template <class T> static void AccertMemAlloc(const char* name, T* p)
    {
        if (p == nullptr) _runOutOfMemory(name);
    }
    [[noreturn]] static void _runOutOfMemory(const char* name);
    // Ends the program as AccertMemAlloc does unless `bytes` can be had
    // now: asked before a library that aborts when an allocation of its own
    // fails (the FFT library), so that the run ends with this message.
    static void EnsureRoom(const char* name, size_t bytes);
    // the room the FFT library is given: its plans and their executions
    // were measured to take under 0.5 MB on grids up to 128^3 with 16
    // threads
    static const size_t kFFTLibraryRoom = 4u << 20;

    // ------------------------------------------------ system information
    static CmdString GetHostName();
    static CmdString GetUsername();
    static CmdString GetCurrentPath();
    static CmdString GetDateTimeStringEx();
    static CmdString GetDateTimeString(bool withdate, double offsetsec);
    static int GetYear();
    static void milliSleep(long ms);
    static void srand(long seed);
    static double randd();
    static int randi(int n);
    static double GetRandInRange(double a, double b);
    static void SetRandSeed(int seed);
    static int GetLength(double x);
    static int GetMaxLength(const double* x, int n);
    // v with `decimals` digits after the point ("%.*f") while its integer
    // part has at most 16 digits (GetLength), as far as a double holds
    // digits; beyond, in exponent form with as many decimals ("%.*e"), so
    // that no line grows with the size of the number
    static CmdString FixedText(double v, int decimals);
    static double GetMachineEpsilonReal();
    static double GetMachineEpsilonFloat();
    static double GetMachineEpsilon();
    static double GetMachineEps();
    static void printNumericLimits();
    // the one-array fill SetZero on each array in turn, first array first
    static void SetZero(double* a, double* b, int n);
    static void SetZero(double* a, double* b, double* c, int n);
    static void SetZero(double* a, double* b, double* c, double* d, int n);
    static void SetZero(double* a, double* b, double* c, double* d, double* e, int n);
    static void SetZero(double* a, double* b, double* c, double* d, double* e, double* f, int n);

private:
    static FILE* _openforwrite(const char* path, bool backup, const char* mode, bool fallback = false);
    // Makes fp, a stream of _watchedstream, the log's stream; false for
    // another stream.
    static bool _watchlog(FILE* fp);
    static bool _isMagicFile(const CmdString& name, const char* magic);
    static FILE* _logstream();
    static void _logAllocation(bool resizing, double bytes, long n, const char* type,
                               const char* member, const char* owner);
    template <class T> friend void NewArray(T*&, long, const char*, const char*, const char*);
    template <class T, class I> friend void GrowArray(T*&, I&, long, const char*, const char*, const char*);
};

// An output file written whole (structure, coordinate, parameter and
// topology files, state, restart and setup files, listings and tables): the
// one way the program replaces a file.  The text goes to a temporary file in
// the target's folder; Commit renames it over the target only after every
// write, the flush and the close succeeded, moving an old target aside
// first when backups are asked for.  A target that exists and is not a
// regular file (a device, a FIFO, a socket) is written in place and never
// renamed or moved aside; a folder, and the log file of this run, are
// refused.  A symbolic link to a regular file (or to nothing) is never
// written through: Commit replaces the link itself (with a "*" line), or,
// with backups on, Open refuses it, naming the link.  Without a successful Commit (a failed write, an early return)
// the temporary file is removed and the target is untouched.
class CsysOutFile {
public:
    CsysOutFile();
    ~CsysOutFile();
    // Opens the temporary file (or the special target); on the process that
    // writes files only.  False, with a message, when it cannot be made.
    // tmpname, when given, is the temporary's fixed name (one a later run
    // can look for); by default a fresh name beside the target is taken.
    bool Open(const char* path, bool backup, bool binary = false, const char* tmpname = nullptr);
    // The caller writes elsewhere when Open fails (a table into the log): a
    // refused link is then told as a warning ("*").
    void SetFallback(bool fallback) { m_fallback = fallback; }
    // Keeps the target being replaced under the name prev (a restart file's
    // previous one): Commit renames an old regular target to prev, or, when
    // backups are asked for, moves an old prev and the old target aside.
    void KeepPrevious(const char* prev) { m_prev = prev ? prev : ""; }
    FILE* fp() const { return m_fp; }
    const char* path() const { return m_path.c_str(); }
    // the target is a device, FIFO or socket, written where it is
    bool inplace() const { return m_inplace; }
    // Marks the output as failed: Commit will then discard it.
    void fail() { m_ok = false; }
    bool ok() const { return m_ok; }
    // Flushes, closes and puts the file in place; false when anything
    // failed (the message names the file), and the target is then as it was.
    bool Commit();
    // After a failed Commit: the errno of the failure (the first failed
    // write's, see CsysUtility::StreamErrno), 0 when unknown.
    int error() const { return m_err; }
    // Closes and removes the temporary file; the target stays as it was.
    void Abandon();

private:
    FILE* m_fp;
    bool m_ok;
    bool m_inplace;  // a special file, written where it is
    bool m_backup;
    int m_err;
    std::string m_path, m_tmp, m_prev;
    CmdString m_madetop;  // the outermost folder made for the file (empty: none)
    bool m_link;           // the target is a symbolic link to a file: Commit replaces the link
    bool m_fallback = false;  // see SetFallback
    std::string m_linkto;  // where that link points

    void keepPrevious();

    CsysOutFile(const CsysOutFile&) = delete;
    CsysOutFile& operator=(const CsysOutFile&) = delete;
};

// Replaces p by a fresh array of n elements (contents undefined) and accounts
// its bytes.  n <= 0 leaves p null.  Arrays are released with FreeArray (or
// delete[]).
template <class T>
void NewArray(T*& p, long n, const char* type, const char* member, const char* owner)
{
    const double bytes = (n > 0 ? (double)n : 0.0) * (double)sizeof(T);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::_logAllocation(false, bytes, n, type, member, owner);
    delete[] p;
    p = nullptr;
    if (n <= 0) return;
    p = new (std::nothrow) T[n];
    CsysUtility::AccertMemAlloc(member, p);
    CsysUtility::m_memused += bytes;
}

// Grows p to n elements when n exceeds its capacity; the old contents are
// not kept.  Buffers refilled every step use it, so they are replaced only
// when a step needs more room than any step before.
template <class T, class I>
void GrowArray(T*& p, I& capacity, long n, const char* type, const char* member, const char* owner)
{
    if (n <= (long)capacity) return;
    const double bytes = (double)n * (double)sizeof(T);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::_logAllocation(p != nullptr, bytes, n, type, member, owner);
    delete[] p;
    p = new (std::nothrow) T[n];
    CsysUtility::AccertMemAlloc(member, p);
    CsysUtility::m_memused += (double)(n - (long)capacity) * (double)sizeof(T);
    capacity = (I)n;
}

// Releases an array made by NewArray or GrowArray and clears the pointer.
template <class T>
void FreeArray(T*& p)
{
    delete[] p;
    p = nullptr;
}

#endif
