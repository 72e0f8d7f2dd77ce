// Streams that a stop can end, and that remember why a write failed: the
// program's output streams (files, devices, FIFOs, sockets, the log) and
// the input streams of FIFOs.  Their writes go through a stdio cookie over a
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
#include "base/mdsysutility.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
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

// Up to n bytes as they come; 0 at the end (no writer holds the FIFO any
// more).  While a writer holds it and writes nothing the read waits in
// polls, and a stop of the program ends the wait: the read fails.
ssize_t watchedRead(void* cookie, char* buf, size_t n)
{
    twatched_* w = static_cast<twatched_*>(cookie);
    while (!w->gaveup) {
        const ssize_t k = ::read(w->fd, buf, n);
        if (k >= 0) return k;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (w->err == 0) w->err = errno;
            return -1;
        }
        if (stopAsked()) {
            w->gaveup = true;
            break;
        }
        struct pollfd p;
        p.fd = w->fd;
        p.events = POLLIN;
        p.revents = 0;
        poll(&p, 1, kPollMs);
    }
    if (w->err == 0) w->err = ECANCELED;
    errno = w->err;
    return -1;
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

FILE* CsysUtility::fopeninput(const char* path, const char* mode)
{
    struct stat st;
    if (!path || !path[0]) return nullptr;
    if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode) || !mode || mode[0] != 'r' || strchr(mode, '+'))
        return fopen(path, mode);
    // open() of a FIFO waits for a writer where no signal ends it; with
    // O_NONBLOCK it returns at once, and the wait for the writer's first
    // bytes (or its close) is a poll that asks for a stop between slices
    const int fd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    bool told = false;
    for (;;) {
        struct pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        if (poll(&p, 1, kPollMs) > 0 && p.revents != 0) break;
        if (stopAsked()) {
            ::close(fd);
            errorp("** the wait for a process to write into the FIFO \"%s\" ended on a stop signal: it is not read\n",
                   path);
            errno = ECANCELED;
            return nullptr;
        }
        if (!told) {
            logpfs("* waiting for a process to write into the FIFO \"%s\" (a stop signal ends the wait)\n", path);
            told = true;
        }
    }
    return _watchedstream(fd, false, true);
}

FILE* CsysUtility::_watchedstream(int fd, bool log, bool input)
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
    io.read = input ? watchedRead : nullptr;
    io.write = input ? nullptr : watchedWrite;
    io.seek = watchedSeek;
    io.close = watchedClose;
    FILE* fp = fopencookie(w, input ? "r" : "w", io);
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

int CsysUtility::_logstreamerror() { return s_log ? s_log->err : 0; }

bool CsysUtility::_logstreamgaveup() { return s_log && s_log->gaveup; }

int CsysUtility::_logstreamfd() { return s_log ? s_log->fd : -1; }
