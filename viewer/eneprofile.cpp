#include "eneprofile.h"

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kMagic[] = "TAVIRENE";
const std::int32_t kStamp = 2;
const long long kHeadBytes = 16;   // magic, stamp, term count

std::uint32_t Swapped32(std::uint32_t w)
{
    return (w >> 24) | ((w >> 8) & 0x0000ff00u) | ((w << 8) & 0x00ff0000u) | (w << 24);
}

}  // namespace

void Complain(const char* fmt, ...)
{
    std::fflush(stdout);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

void swap4_aligned(void* p, std::size_t nwords)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < nwords; ++i, b += 4) {
        std::uint32_t w;
        std::memcpy(&w, b, 4);
        w = Swapped32(w);
        std::memcpy(b, &w, 4);
    }
}

namespace {

volatile std::sig_atomic_t g_stopWait = 0;

void StopWait(int) { g_stopWait = 1; }

// A FIFO opened without waiting in open() for its writer: the wait for the
// writer's first bytes (or its close) says so on the standard error stream,
// and a SIGINT or SIGTERM ends it.  Reads then block as on any pipe.  Null,
// with errno set, when it does not open; ECANCELED when a signal ended the
// wait.
std::FILE* OpenFifoOnceWritten(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct sigaction stop, oldint, oldterm;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = StopWait;
    sigemptyset(&stop.sa_mask);
    g_stopWait = 0;
    sigaction(SIGINT, &stop, &oldint);
    sigaction(SIGTERM, &stop, &oldterm);
    bool told = false;
    for (;;) {
        struct pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        if (poll(&p, 1, 100) > 0 && p.revents != 0) break;
        if (g_stopWait) break;
        if (!told) {
            Complain("* waiting for a process to write into the FIFO %s (a stop signal ends the wait)\n",
                         path);
            told = true;
        }
    }
    sigaction(SIGINT, &oldint, nullptr);
    sigaction(SIGTERM, &oldterm, nullptr);
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* fp = nullptr;
    if (!g_stopWait && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) fp = fdopen(fd, "rb");
    if (!fp) {
        const int e = g_stopWait ? ECANCELED : errno;
        close(fd);
        errno = e;
    }
    return fp;
}

}  // namespace

std::FILE* OpenEneProfileMagic(const char* path)
{
    struct stat st;
    const bool fifo = stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
    // a FIFO is opened once: its bytes come only to the one who reads them
    std::FILE* fp = fifo ? OpenFifoOnceWritten(path) : std::fopen(path, "rb");
    if (!fp && fifo && errno == ECANCELED) {
        Complain("** the wait for a process to write into the FIFO %s ended on a stop signal: it is not read\n",
                    path);
        return nullptr;
    }
    if (!fp) {
        Complain("** failed to open file %s\n", path);
        return nullptr;
    }
    char magic[9];
    std::size_t got = std::fread(magic, 1, 8, fp);
    if (got < 8) {
        if (std::ferror(fp))
            Complain("** failed to read file %s: %s\n", path, std::strerror(errno));
        else
            Complain("** %s is too short to be a TaViR energy profile (%zu bytes)\n", path, got);
        std::fclose(fp);
        return nullptr;
    }
    // compared as a text: a zero byte ends it
    magic[8] = '\0';
    if (std::strcmp(magic, kMagic) != 0) {
        Complain("** %s is not a valid TaViR energy profile\n", path);
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

EneProfileReader::~EneProfileReader()
{
    if (m_fp) std::fclose(m_fp);
}

std::size_t EneProfileReader::ReadBytes(void* buf, std::size_t n)
{
    std::size_t got = std::fread(buf, 1, n, m_fp);
    m_pos += static_cast<long long>(got);
    if (got < n && std::ferror(m_fp)) m_ioerror = true;
    return got;
}

bool EneProfileReader::ReadInt(std::int32_t& v)
{
    std::uint32_t w;
    if (ReadBytes(&w, 4) < 4) return false;
    if (m_swapped) w = Swapped32(w);
    std::memcpy(&v, &w, 4);
    return true;
}

bool EneProfileReader::OpenMagic(const char* path)
{
    m_fp = OpenEneProfileMagic(path);
    m_pos = 8;
    return m_fp != nullptr;
}

bool EneProfileReader::ReadHead(const char* path)
{
    if (!m_fp) return false;
    struct stat st;
    if (fstat(fileno(m_fp), &st) == 0 && S_ISREG(st.st_mode)) m_size = static_cast<long long>(st.st_size);

    std::int32_t stamp;
    if (!ReadInt(stamp)) {
        Complain("** Failed to read machine stamp of %s\n", path);
        return false;
    }
    if (stamp != kStamp) {
        std::uint32_t w;
        std::memcpy(&w, &stamp, 4);
        w = Swapped32(w);
        std::memcpy(&stamp, &w, 4);
        if (stamp != kStamp) {
            Complain("** unknow machine stamp in %s\n", path);
            return false;
        }
        m_swapped = true;
    }
    if (!ReadInt(m_nterms)) {
        Complain("** failed to get number of terms of %s\n", path);
        return false;
    }
    // a profile holds at least its step or time column
    if (m_nterms == 0) {
        Complain("** impossible number of terms 0 in %s: a profile holds at least its step column\n", path);
        return false;
    }
    // every name carries at least its 4-byte length
    if (m_nterms < 0 || (m_size >= 0 && m_nterms > (m_size - kHeadBytes) / 4)) {
        if (m_size >= 0)
            Complain("** impossible number of terms %d in %s: its %lld bytes hold at most %lld names\n",
                        static_cast<int>(m_nterms), path, m_size, (m_size - kHeadBytes) / 4);
        else
            Complain("** impossible number of terms %d in %s\n", static_cast<int>(m_nterms), path);
        return false;
    }
    return true;
}

bool EneProfileReader::ReadName(std::string& name)
{
    name.clear();
    std::int32_t len;
    if (!ReadInt(len) || len < 0) return false;
    if (m_size >= 0 && len > m_size - m_pos) return false;
    // read in chunks so that a pipe claiming a huge name cannot make us
    // allocate more than it actually delivers
    char buf[4096];
    long long left = len;
    while (left > 0) {
        std::size_t want = left < static_cast<long long>(sizeof buf) ? static_cast<std::size_t>(left) : sizeof buf;
        std::size_t got = ReadBytes(buf, want);
        name.append(buf, got);
        if (got < want) return false;
        left -= static_cast<long long>(got);
    }
    return true;
}

bool EneProfileReader::ReadRow(std::vector<float>& row)
{
    const std::size_t n = static_cast<std::size_t>(m_nterms);
    if (n == 0 || m_broken) return false;   // a row of nothing would never reach the end
    m_raw.resize(n);
    if (ReadBytes(m_raw.data(), 4 * n) < 4 * n) return false;
    if (m_swapped) swap4_aligned(m_raw.data(), n);
    row.resize(n);
    std::memcpy(row.data(), m_raw.data(), 4 * n);
    // The first column holds a step or a time: a number, never below 0.  In
    // a file whose rows do not fill it whole (bytes inserted or lost, or a
    // row cut at the end) the steps must also not run back: a row read out
    // of step with the layout shows there, before it is printed.
    const double step = static_cast<double>(row[0]);
    const bool partial = m_size >= 0 && (m_size - m_rowstart) % static_cast<long long>(4 * n) != 0;
    if (!(step >= 0.0 && step <= 3.4e38) || (partial && m_rows > 0 && step < m_laststep)) {
        m_broken = true;
        m_brokenrow = m_rows;
        m_brokenstep = step;
        return false;
    }
    m_laststep = step;
    m_rows++;
    return true;
}

void EneProfileReader::StartRows() { m_rowstart = m_pos; }

bool EneProfileReader::TellBrokenRow(const char* path) const
{
    if (!m_broken) return false;
    const long long rowbytes = 4LL * m_nterms;
    const long long extra = m_size >= 0 ? (m_size - m_rowstart) % rowbytes : 0;
    Complain(
                 "** row %lld of %s breaks the row layout of an energy profile: its first column (the step) reads "
                 "%g%s, while the file holds %lld rows of %d columns and %lld bytes more: bytes were inserted or "
                 "lost before it\n",
                 m_brokenrow, path, m_brokenstep, m_brokenrow > 0 ? " after the steps before it" : "",
                 m_size >= 0 ? (m_size - m_rowstart) / rowbytes : m_brokenrow + 1, static_cast<int>(m_nterms),
                 extra);
    return true;
}
