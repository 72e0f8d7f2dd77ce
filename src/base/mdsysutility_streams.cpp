// Streams that a stop can end, and that remember why a write failed: the
// program's output streams (files, devices, FIFOs, sockets, the log).
// Their writes go through a stdio cookie over a
// descriptor that never blocks: while the target takes nothing (a FIFO whose
// reader reads nothing) the write waits for room in short polls and asks,
// between them, whether a stop of the program was asked; once the target has
// taken nothing for a second after that, the write fails, and the program's
// stop goes on (a blocking write would hold it until the system's default
// action ends the process).  Each stream remembers the errno of its first
// failed write, which stdio itself forgets: a writer's failure line names
// the cause ("No space left on device", "File too large") also when the
// failed write was an early one, found only at the close, and the log's
// also when it was one of a printer that writes to the log stream directly.
//
// An input named by a FIFO is read whole, once, into a private file that
// its reader then reads, seeks and measures as it does any file; in a run
// shared by several processes process 0 reads it and the others get copies.
#include "base/mdsysutility.h"
#include "base/mpiutility.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct twatched_ {
    int fd;
    int err;       // errno of the first failed write, 0 while none failed
    bool gaveup;   // a stop ended a write: every later write fails at once
    FILE* fp;      // the stream over it
};

// A stop waits this long for a target that takes nothing (ms), polled in
// slices of kPollMs: a reader that is only slow gets its bytes.
const int kStopGraceMs = 1000;
const int kPollMs = 100;

bool (*s_stopAsked)() = nullptr;

// Writes that found no reader at the other end (EPIPE), counted for
// ReadersGone.
std::atomic<long> s_readersGone{0};

// The log's stream when it is one of these: its errno and descriptor are
// asked for.  Set and cleared on the main flow, where the log is opened and
// closed.
twatched_* s_log = nullptr;

// The open streams of this kind, for StreamErrno.
std::mutex s_liveLock;
std::vector<twatched_*> s_live;

twatched_* liveStream(FILE* fp)
{
    if (!fp) return nullptr;
    std::lock_guard<std::mutex> hold(s_liveLock);
    for (twatched_* w : s_live)
        if (w->fp == fp) return w;
    return nullptr;
}

bool stopAsked() { return s_stopAsked != nullptr && s_stopAsked(); }

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// All n bytes, or fewer after a failure (stdio then marks the stream failed).
ssize_t watchedWrite(void* cookie, const char* buf, size_t n)
{
    twatched_* w = static_cast<twatched_*>(cookie);
    size_t done = 0;
    long long stopSeen = -1;   // when a stop was first seen with no room
    while (done < n && !w->gaveup) {
        const ssize_t k = ::write(w->fd, buf + done, n - done);
        if (k > 0) {
            done += (size_t)k;
            stopSeen = -1;
            continue;
        }
        const int e = k < 0 ? errno : EIO;
        if (e == EINTR) continue;
        if (e != EAGAIN && e != EWOULDBLOCK) {
            if (w->err == 0) w->err = e;
            if (e == EPIPE) s_readersGone++;
            break;
        }
        if (stopAsked()) {
            if (stopSeen < 0) stopSeen = nowMs();
            else if (nowMs() - stopSeen >= kStopGraceMs) {
                w->gaveup = true;
                if (w->err == 0) w->err = ECANCELED;
                break;
            }
        }
        struct pollfd p;
        p.fd = w->fd;
        p.events = POLLOUT;
        p.revents = 0;
        poll(&p, 1, kPollMs);
    }
    if (done < n) {
        if (w->err == 0) w->err = EIO;
        errno = w->err;
    }
    return (ssize_t)done;
}

// Positions as on the descriptor: a device seeks as it would, a FIFO refuses.
int watchedSeek(void* cookie, off64_t* pos, int whence)
{
    const off_t at = ::lseek(static_cast<twatched_*>(cookie)->fd, (off_t)*pos, whence);
    if (at < 0) return -1;
    *pos = (off64_t)at;
    return 0;
}

int watchedClose(void* cookie)
{
    twatched_* w = static_cast<twatched_*>(cookie);
    if (w == s_log) s_log = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_liveLock);
        s_live.erase(std::remove(s_live.begin(), s_live.end(), w), s_live.end());
    }
    const int r = ::close(w->fd);
    delete w;
    return r == 0 ? 0 : -1;
}

}  // namespace

void CsysUtility::SetStopQuery(bool (*asked)()) { s_stopAsked = asked; }

long CsysUtility::ReadersGone() { return s_readersGone.load(); }

namespace {

// A read of a FIFO ("r", "rb"); anything else opens as it is.
bool isFifoInput(const char* path, const char* mode)
{
    struct stat st;
    return path && path[0] && mode && mode[0] == 'r' && !strchr(mode, '+') && stat(path, &st) == 0 &&
           S_ISFIFO(st.st_mode);
}

// The folder of the private copies: $TMPDIR, else /tmp.
std::string copyFolder()
{
    const char* dir = getenv("TMPDIR");
    return dir && dir[0] ? dir : "/tmp";
}

// An unnamed file of this process alone (made 0600 and removed at once: it
// goes with its stream), for reading and writing; null with errno set.
FILE* privateFile()
{
    std::string name = copyFolder() + "/tavir_fifo_XXXXXX";
    const int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(name.c_str());
    FILE* fp = fdopen(fd, "w+b");
    if (!fp) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return fp;
}

// Bytes a round of the copy takes from the FIFO at most.
const int kRoundBytes = 1 << 18;

// One round of the reading process: up to one poll slice's wait, then what
// the writer has sent, up to the buffer's size.  Before any writer has
// opened the FIFO it reports neither bytes nor an end (poll() says nothing
// of a FIFO that never had a writer; afterwards it says POLLHUP at the
// writer's close).
struct tfifo_round_ {
    long bytes = 0;     // read this round
    bool ended = false; // the writer closed it: nothing more comes
    int err = 0;        // errno of a failed read
};

tfifo_round_ readRound(int fd, char* buf, size_t room, bool* written)
{
    tfifo_round_ r;
    struct pollfd p;
    p.fd = fd;
    p.events = POLLIN;
    p.revents = 0;
    if (poll(&p, 1, kPollMs) <= 0 || p.revents == 0) return r;
    *written = true;
    while ((size_t)r.bytes < room) {
        const ssize_t k = ::read(fd, buf + r.bytes, room - (size_t)r.bytes);
        if (k > 0) {
            r.bytes += (long)k;
        } else if (k == 0) {
            r.ended = true;
            break;
        } else if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) r.err = errno;
            break;
        }
    }
    return r;
}

// All that the writer of the FIFO sends, up to its close, in a private file
// positioned at its start, so that its reader seeks and measures it as a
// file.  The open never waits for a writer in open(), where no signal ends
// the wait: the wait is a poll that asks for a stop between slices (a stop
// ends it with a "**" line), and it says so once.  In a run shared by
// several processes (shared set, called by all of them at the same point)
// process 0 alone reads the FIFO (two readers would split what its writer
// sends) and hands every round to the others, and a stop that any of them
// got ends the wait of all.  Null after a "**" line.
FILE* copyOfFifo(const char* path, bool shared)
{
    const bool reader = !shared || CmpiUtility::IsMainNode();
    int fd = reader ? ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    int readerr = reader && fd < 0 ? errno : 0;
    FILE* copy = privateFile();
    int copyerr = copy ? 0 : errno;
    std::vector<char> buf((size_t)kRoundBytes);
    bool written = false, told = false, stopped = false, readfailed = false, othercopy = false;
    for (;;) {
        tfifo_round_ r;
        if (reader && readerr == 0) {
            r = readRound(fd, buf.data(), buf.size(), &written);
            readerr = r.err;
        }
        // what came, whether it ended or failed, whether a copy failed, and
        // whether a stop was asked
        int state[5] = {(int)r.bytes, r.ended ? 1 : 0, readerr != 0 ? 1 : 0, 0, stopAsked() ? 1 : 0};
        if (shared) {
            if (!reader) state[0] = state[1] = state[2] = 0;
            state[3] = copyerr != 0 ? 1 : 0;
            CmpiUtility::MpiAllSummation(state, 5);
            if (state[0] > 0) {
                std::vector<int> words(((size_t)state[0] + sizeof(int) - 1) / sizeof(int));
                if (reader) memcpy(words.data(), buf.data(), (size_t)state[0]);
                CmpiUtility::MpiBcast(words.data(), (int)words.size(), 0);
                if (!reader) memcpy(buf.data(), words.data(), (size_t)state[0]);
            }
        }
        if (state[0] > 0 && copyerr == 0 && ::fwrite(buf.data(), 1, (size_t)state[0], copy) != (size_t)state[0])
            copyerr = errno ? errno : EIO;
        readfailed = state[2] > 0;
        othercopy = state[3] > 0;
        stopped = state[4] > 0 && state[1] == 0;
        if (state[1] > 0 || readfailed || othercopy || (!shared && copyerr != 0) || stopped) break;
        if (reader && !written && !told) {
            CsysUtility::logpfs("* waiting for a process to write into the FIFO \"%s\" (a stop signal ends the wait)\n",
                                path);
            told = true;
        }
    }
    if (fd >= 0) ::close(fd);
    if (copy && copyerr == 0 && (fflush(copy) != 0 || fseeko(copy, 0, SEEK_SET) != 0)) copyerr = errno ? errno : EIO;
    if (stopped) {
        if (reader)
            CsysUtility::errorp("** the wait for a process to write into the FIFO \"%s\" ended on a stop signal: it "
                                "is not read\n",
                                path);
    } else if (readfailed) {
        if (reader)
            CsysUtility::errorp("** failed to read the FIFO \"%s\"%s\n", path, CsysUtility::ErrorCause(readerr).c_str());
    } else if (copyerr != 0) {
        CsysUtility::errorp("** what the FIFO \"%s\" sends cannot be kept for reading (a temporary file in %s)%s\n",
                            path, copyFolder().c_str(), CsysUtility::ErrorCause(copyerr).c_str());
    } else if (othercopy) {
        CsysUtility::errorp("** what the FIFO \"%s\" sends cannot be kept for reading by another process\n", path);
    } else {
        return copy;
    }
    if (copy) fclose(copy);
    errno = stopped ? ECANCELED : 0;  // said here
    return nullptr;
}

}  // namespace

FILE* CsysUtility::fopeninput(const char* path, const char* mode)
{
    if (!path || !path[0]) return nullptr;
    return isFifoInput(path, mode) ? copyOfFifo(path, false) : fopen(path, mode);
}

FILE* CsysUtility::fopensharedinput(const char* path, const char* mode)
{
    if (!path || !path[0]) return nullptr;
    return isFifoInput(path, mode) ? copyOfFifo(path, CmpiUtility::IsParallel()) : fopen(path, mode);
}

FILE* CsysUtility::_watchedstream(int fd, bool log)
{
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    twatched_* w = new (std::nothrow) twatched_{fd, 0, false, nullptr};
    if (!w) {
        ::close(fd);
        return nullptr;
    }
    cookie_io_functions_t io;
    io.read = nullptr;
    io.write = watchedWrite;
    io.seek = watchedSeek;
    io.close = watchedClose;
    FILE* fp = fopencookie(w, "w", io);
    if (!fp) {
        ::close(fd);
        delete w;
        return nullptr;
    }
    w->fp = fp;
    {
        std::lock_guard<std::mutex> hold(s_liveLock);
        s_live.push_back(w);
    }
    if (log) s_log = w;
    return fp;
}

bool CsysUtility::_watchlog(FILE* fp)
{
    twatched_* w = liveStream(fp);
    if (w) s_log = w;
    return w != nullptr;
}

int CsysUtility::StreamErrno(FILE* fp)
{
    const twatched_* w = liveStream(fp);
    return w ? w->err : 0;
}

int CsysUtility::WriteErrno(FILE* fp)
{
    const int e = errno;
    const int own = StreamErrno(fp);
    return own != 0 ? own : e;
}

int CsysUtility::StreamFd(FILE* fp)
{
    if (!fp) return -1;
    if (const twatched_* w = liveStream(fp)) return w->fd;
    return fileno(fp);
}

bool CsysUtility::ReserveRoom(FILE* fp, long long bytes, int* err)
{
    *err = 0;
    const int fd = StreamFd(fp);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || bytes <= 0) return true;
    const std::vector<char> zeros((size_t)bytes, 0);
    errno = 0;
    const off_t at = ftello(fp);
    if (at < 0 || ::fwrite(zeros.data(), 1, zeros.size(), fp) != zeros.size() || fflush(fp) != 0) {
        *err = WriteErrno(fp);
        return false;
    }
    if (ftruncate(fd, at) != 0 || fseeko(fp, at, SEEK_SET) != 0) {
        *err = errno;
        return false;
    }
    return true;
}

int CsysUtility::HoldDescriptor(FILE* fp)
{
    const int under = StreamFd(fp);
    return under >= 0 ? fcntl(under, F_DUPFD_CLOEXEC, 0) : -1;
}

void CsysUtility::CutHeld(int fd, long long (*keep)(void* ctx, int rfd, long long size), void* ctx)
{
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // an output opened for writing only is read through the process's
        // own entry for the descriptor, which is the file itself wherever
        // its name now leads
        int rfd = fd;
        const int mode = fcntl(fd, F_GETFL);
        if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            rfd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat rst;
            if (rfd >= 0 && (fstat(rfd, &rst) != 0 || rst.st_dev != st.st_dev || rst.st_ino != st.st_ino)) {
                ::close(rfd);
                rfd = -1;
            }
        }
        const long long whole = keep(ctx, rfd, (long long)st.st_size);
        if (whole >= 0 && whole < (long long)st.st_size) (void)ftruncate(fd, (off_t)whole);
        if (rfd >= 0 && rfd != fd) ::close(rfd);
    }
    ::close(fd);
}

int CsysUtility::_logstreamerror() { return s_log ? s_log->err : 0; }

bool CsysUtility::_logstreamgaveup() { return s_log && s_log->gaveup; }

int CsysUtility::_logstreamfd() { return s_log ? s_log->fd : -1; }
