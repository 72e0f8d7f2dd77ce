#include "eneprofile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

namespace {

// The most steps a run counts (the engine's limit, 2^31 - 1): the first
// column of a row is a step, or a time that is a step times the time step.
const double kMostSteps = 2147483647.0;

// the spacing of 32-bit floats near x
double Ulp(double x) { return std::fabs(x) * 1.1920929e-7 + 1e-37; }

}  // namespace

bool EneProfileReader::StepAt(long long k, double* step) const
{
    const long long at = k >= 0 ? m_rowstart + k * 4LL * m_nterms : m_size + k * 4LL * m_nterms;
    std::uint32_t w;
    if (m_size < 0 || at < m_rowstart || at + 4 > m_size || pread(fileno(m_fp), &w, 4, (off_t)at) != 4) return false;
    if (m_swapped) w = Swapped32(w);
    float f;
    std::memcpy(&f, &w, 4);
    *step = static_cast<double>(f);
    return std::isfinite(*step);
}

void EneProfileReader::FindShift()
{
    const long long rowbytes = 4LL * m_nterms;
    if (m_size < 0 || rowbytes <= 0) return;
    const long long body = m_size - m_rowstart, whole = body / rowbytes;
    if (body % rowbytes == 0 || whole < 3) return;
    // The steps of the first two rows give the spacing; the row that ends
    // the file (read back from its end) lies on it, as the last of the
    // rows there or the one after them, only when the file ends with a
    // whole row: bytes were then inserted or lost on the way, not cut at
    // the end.  A spacing the floats cannot tell decides nothing.
    double v0, v1, last;
    if (!StepAt(0, &v0) || !StepAt(1, &v1) || !StepAt(-1, &last) || !(v1 > v0) || !(last > v1)) return;
    const double rise = v1 - v0;
    long long n = 0;
    for (long long c = whole - 1; c <= whole && n == 0; c++) {
        const double tol = (double)c * Ulp(v1) + Ulp(v0) + Ulp(last);
        if (tol < rise / 4 && std::fabs(last - (v0 + (double)c * rise)) <= tol) n = c;
    }
    if (n == 0) return;
    // the first row whose step is off the spacing: the damage lies in the
    // row before it (bytes in it after its step) or at its end
    const double grid = (last - v0) / (double)n;
    m_shiftrow = whole - 1;
    for (long long k = 2; k < whole; k++) {
        double v;
        if (!StepAt(k, &v) || std::fabs(v - (v0 + (double)k * grid)) > 2 * Ulp(std::max(std::fabs(v), last))) {
            m_shiftrow = k - 1;
            break;
        }
    }
}

bool EneProfileReader::ReadRow(std::vector<float>& row)
{
    const std::size_t n = static_cast<std::size_t>(m_nterms);
    if (n == 0 || m_broken != NONE || m_ended != NONE) return false;  // a row of nothing would never reach the end
    m_raw.resize(n);
    const std::size_t got = ReadBytes(m_raw.data(), 4 * n);
    if (got < 4 * n) {
        m_cutbytes = static_cast<long long>(got);
        return false;
    }
    if (m_swapped) swap4_aligned(m_raw.data(), n);
    row.resize(n);
    std::memcpy(row.data(), m_raw.data(), 4 * n);
    // The first column holds a step or a time: a number, never below 0, and
    // no further from 0 than the most steps a run counts, each at least the
    // smallest rise seen from row to row.  In a file whose rows do not fill
    // it whole (bytes inserted or lost, or a row cut at the end) the steps
    // must also not run back: a row read out of step with the layout shows
    // there, before it is printed.
    const double step = static_cast<double>(row[0]);
    const bool partial = m_size >= 0 && (m_size - m_rowstart) % static_cast<long long>(4 * n) != 0;
    Break why = NONE;
    if (!(step >= 0.0 && step <= 3.4e38)) why = NOT_A_STEP;
    else if (m_rows == m_shiftrow) why = SHIFTED;
    else if (partial && m_rows > 0 && step < m_laststep) why = RUNS_BACK;
    else if (m_minspacing > 0.0 && step > kMostSteps * m_minspacing) why = TOO_FAR;
    if (why != NONE) {
        m_broken = why;
        m_brokenrow = m_rows;
        m_brokenstep = step;
        return false;
    }
    // A run writes its rows in step order: a row whose step does not come
    // after the one before (a row written again, or another run's rows
    // after these) ends the rows read, as does a row of zero bytes (the
    // end of a file a crash left filled with zeros).  A run continued with
    // resetstartstep starts again at step 0, on a row of its energies (a
    // profile of the step column alone, which no run writes, has none).
    bool zeros = n > 1;
    for (std::uint32_t w : m_raw)
        if (w != 0) zeros = false;
    if (zeros || (m_rows > 0 && !(step > m_laststep) && step != 0.0)) {
        m_ended = zeros ? ZERO_ROW : STEP_BACK;
        m_brokenrow = m_rows;
        m_brokenstep = step;
        return false;
    }
    if (m_rows > 0 && step > m_laststep && (m_minspacing == 0.0 || step - m_laststep < m_minspacing))
        m_minspacing = step - m_laststep;
    m_laststep = step;
    m_rows++;
    return true;
}

void EneProfileReader::StartRows()
{
    m_rowstart = m_pos;
    FindShift();
}

bool EneProfileReader::TellBrokenRow(const char* path) const
{
    if (m_broken == NONE) return false;
    const long long rowbytes = 4LL * m_nterms;
    const long long extra = m_size >= 0 ? (m_size - m_rowstart) % rowbytes : 0;
    const long long rows = m_size >= 0 ? (m_size - m_rowstart) / rowbytes : m_brokenrow + 1;
    const int columns = static_cast<int>(m_nterms);
    if (m_broken == TOO_FAR)
        Complain("** row %lld of %s breaks the row layout of an energy profile: its first column (the step) reads "
                 "%g, beyond 2147483647 (the most steps a run counts) times %g, the smallest rise between the rows "
                 "before it: no run wrote it\n",
                 m_brokenrow, path, m_brokenstep, m_minspacing);
    else if (m_broken == SHIFTED)
        Complain("** row %lld of %s breaks the row layout of an energy profile: the file holds %lld rows of %d "
                 "columns and %lld bytes more, and its last rows, read back from its end, go on with the steps of "
                 "its first rows: bytes were inserted or lost in this row or right after it\n",
                 m_brokenrow, path, rows, columns, extra);
    else
        Complain("** row %lld of %s breaks the row layout of an energy profile: its first column (the step) reads "
                 "%g%s, while the file holds %lld rows of %d columns and %lld bytes more: bytes were inserted or "
                 "lost before it\n",
                 m_brokenrow, path, m_brokenstep, m_brokenrow > 0 ? " after the steps before it" : "", rows,
                 columns, extra);
    return true;
}

bool EneProfileReader::TellEndedRow(const char* path) const
{
    if (m_broken != NONE || m_ended == NONE) return false;
    const long long at = m_rowstart + m_brokenrow * 4LL * m_nterms;
    if (m_ended == ZERO_ROW)
        Complain(
            "* row %lld of %s (at byte %lld) holds zero bytes only, as the end of a file that a crash left "
            "filled with zeros, and no row of a run: the rows end before it\n",
            m_brokenrow, path, at);
    else
        Complain(
            "* row %lld of %s (at byte %lld) has the step %g after %g of the row before it: the steps of a run "
            "go forward (a row written again, or another run's rows after these; a run continued with "
            "resetstartstep starts again at 0): the rows end before it\n",
            m_brokenrow, path, at, m_brokenstep, m_laststep);
    return true;
}

void EneProfileReader::TellCutRow(const char* path) const
{
    if (m_broken != NONE || m_ended != NONE || m_ioerror || m_cutbytes <= 0) return;
    Complain("* %s ends %lld bytes into row %lld (at byte %lld): a row cut short, as a run that is still writing "
             "the profile or was stopped leaves it, is not printed\n",
             path, m_cutbytes, m_rows, m_pos);
}
