// Trajectory files: construction, output names, the frame buffer and the
// time rules shared by the readers.
#include "trajectory/mdtrjio.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "base/mdsysutility.h"

CmdTrjIo::CmdTrjIo()
    : m_fp(nullptr), m_bfirstframe(true), m_outfmt(-1), m_outfrq(0), m_outdt(0.0), m_bheld(false),
      m_dcdstream(nullptr), m_dcdhead(-1), m_dcdframes(0), m_dcdfirst(0), m_dcdlast(0), m_natoms(0), m_nbuf(0),
      m_ifile(0), m_iframe(-1),
      m_nframes(0), m_curstep(-1), m_curtime(-1.0f), m_cursorrefused(false)
{
    std::memset(m_frameheader, 0, sizeof(m_frameheader));
    std::memcpy(m_frameheader, "TAVIRTRJ", 8);
    const int version = 2, hsize = FRAME_HEADER_BYTES;
    // the double 2.0 lets a reader see the writer's byte order
    const double stamp = 2.0;
    std::memcpy(m_frameheader + 8, &version, 4);
    std::memcpy(m_frameheader + 12, &stamp, 8);
    std::memcpy(m_frameheader + 20, &hsize, 4);
    for (int i = 0; i < 6; i++) m_curcell[i] = i < 3 ? -1.0 : 90.0;
}

CmdTrjIo::~CmdTrjIo() { CloseFile(); }

bool CmdTrjIo::CloseFile()
{
    m_bheld = false;
    if (!m_fp) {
        m_outfmt = -1;
        return true;
    }
    // the DCD header learns how many frames the file holds; frames still in
    // the stream's buffer are written here
    errno = 0;
    const bool output = m_outfmt >= 0;
    const long long end = output ? (long long)ftello(m_fp) : -1;
    const bool finished = FinishDcdHeader(m_fp);
    const bool flushed = finished && fflush(m_fp) == 0;
    int err = CsysUtility::WriteErrno(m_fp);
    const int held = output && end >= 0 ? CsysUtility::HoldDescriptor(m_fp) : -1;
    const bool closed = fclose(m_fp) == 0;
    if (flushed && !closed) err = errno;
    m_fp = nullptr;
    m_outfmt = -1;
    if (flushed && closed) {
        if (held >= 0) ::close(held);
        return true;
    }
    CsysUtility::errorp("** failed to close trajectory file \"%s\"%s\n", m_trjfilename.c_str(),
                        CsysUtility::ErrorCause(err).c_str());
    // frames that did not reach the file whole go: it ends with its last
    // whole frame
    CsysUtility::CutHeld(held, [&](int, long long size) {
        const long long whole = WholeFramesEnd(std::min(size, end));
        if (whole < end) m_lostframes = true;
        return whole;
    });
    return false;
}

namespace {

// Where the step suffix goes into an output name: before the last "." of
// the file-name part, or at its end; only the file-name part takes it,
// never a directory.
size_t suffixAt(const std::string& s)
{
    const size_t slash = s.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = s.rfind('.');
    return dot == std::string::npos || dot <= base ? s.size() : dot;
}

}  // namespace

CmdString CmdTrjIo::MakeTrjFileName(const CmdString& name, long step, int interval)
{
    if (interval <= 0) return name;
    std::string s = name.c_str();
    char suffix[32];
    snprintf(suffix, sizeof(suffix), "_%010ld", step);
    s.insert(suffixAt(s), suffix);
    return CmdString(s.c_str());
}

CmdString CmdTrjIo::ResumedFileName(const CmdString& name, long step, int interval, long* start)
{
    *start = step - step % interval;
    const std::string s = name.c_str();
    const size_t at = suffixAt(s);
    const size_t slash = s.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
    const std::string head = s.substr(base, at - base) + "_", tail = s.substr(at);
    // The files are named after the steps they begin at: the latest one
    // begun before step holds the frames before it, also a file begun by a
    // run that started at a step of its own rather than at a multiple of
    // the interval.
    long best = -1;
    if (DIR* d = opendir(dir.c_str())) {
        while (const struct dirent* e = readdir(d)) {
            const std::string f = e->d_name;
            if (f.size() <= head.size() + tail.size() || f.compare(0, head.size(), head) != 0 ||
                f.compare(f.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            const std::string digits = f.substr(head.size(), f.size() - head.size() - tail.size());
            if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
            const long k = std::stol(digits);
            // only a name this writer makes of that step ("_%010ld")
            const CmdString path((s.substr(0, base) + f).c_str());
            if (k < step && k > best && MakeTrjFileName(name, k, interval) == path) best = k;
        }
        closedir(d);
    }
    if (best >= 0) *start = best;
    return MakeTrjFileName(name, *start, interval);
}

void CmdTrjIo::SetTrjFileName(const CmdString& name, long step, int interval)
{
    // a run names its file: a loss of an earlier run's frames is told there
    m_lostframes = false;
    const CmdString full = MakeTrjFileName(name, step, interval);
    if (full != m_trjfilename) {
        CloseFile();
        m_trjfilename = full;
    }
}

bool CmdTrjIo::AllocBuf(long long n)
{
    if (n <= m_nbuf) return true;
    float* p = m_buf.release();
    GrowArray(p, m_nbuf, (long)n, "float", "m_buf", "CmdTrjIo");
    m_buf.reset(p);
    return true;
}

double CmdTrjIo::TimeTolerance(float t)
{
    const float a = std::fabs(t);
    const double ulp = (double)std::nextafter(a, INFINITY) - (double)a;
    return std::fmax(1e-5, 2.0 * ulp);
}

bool CmdTrjIo::TimeMatches(float t, double time) { return std::fabs((double)t - time) < TimeTolerance(t); }

bool CmdTrjIo::IsFrameInWindow(float t, double timestart, double timeend, double timestride)
{
    const double tol = TimeTolerance(t), td = (double)t;
    if (timestart >= 0.0 && !(td > timestart - tol)) return false;
    if (timeend >= 0.0 && !(td < timeend + tol)) return false;
    if (timestride < kMinTimeStride) return true;
    // a float32 time lies on either side of its multiple (0.9 ps is stored
    // as 0.89999998, just below three strides of 0.3)
    const double r = std::fmod(std::fabs(td), timestride);
    return r < tol || timestride - r < tol;
}
