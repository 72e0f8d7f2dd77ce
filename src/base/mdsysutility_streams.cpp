// Output streams that a stop can end: the streams of devices, FIFOs and
// sockets, and the log.  Their writes go through a stdio cookie over a
// descriptor that never blocks: while the target takes nothing (a FIFO whose
// reader reads nothing) the write waits for room in short polls and asks,
// between them, whether a stop of the program was asked; once the target has
// taken nothing for a second after that, the write fails, and the program's
// stop goes on (a blocking write would hold it until the system's default
// action ends the process).  Each stream remembers the errno of its first
// failed write, which stdio itself forgets: the log's failure line names the
// cause also when the failed write was one of a printer that writes to the
// log stream directly.
#include "base/mdsysutility.h"

#include <cerrno>
#include <chrono>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

struct twatched_ {
    int fd;
    int err;       // errno of the first failed write, 0 while none failed
    bool gaveup;   // a stop ended a write: every later write fails at once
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
                if (w->err == 0) w->err = EINTR;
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
    const int r = ::close(w->fd);
    delete w;
    return r == 0 ? 0 : -1;
}

}  // namespace

void CsysUtility::SetStopQuery(bool (*asked)()) { s_stopAsked = asked; }

FILE* CsysUtility::_watchedstream(int fd, bool log)
{
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    twatched_* w = new (std::nothrow) twatched_{fd, 0, false};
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
    if (log) s_log = w;
    return fp;
}

int CsysUtility::_logstreamerror() { return s_log ? s_log->err : 0; }

int CsysUtility::_logstreamfd() { return s_log ? s_log->fd : -1; }
