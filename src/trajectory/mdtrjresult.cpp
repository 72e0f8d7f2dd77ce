// The result table of a trajectory analysis (see the header).
#include "trajectory/mdtrjresult.h"

#include <cstdarg>
#include <cstdio>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

// Sends formatted table rows to a file or the log, and raw bytes to a file, on top of CsysOutFile.
// Open picks the destination, printf or Write adds to it and marks a failure, and Close commits
// the file. Table rows sent before Open or after Close are dropped, because the stream pointer is
// null then.
CmdTrjResult::CmdTrjResult() : m_fp(nullptr), m_file(false), m_ok(true) {}

// a table that was never put in place leaves no temporary behind
CmdTrjResult::~CmdTrjResult() {}

bool CmdTrjResult::Open(const CmdString& name, bool backup)
{
    m_name = name;
    m_ok = true;
    m_fp = nullptr;
    m_file = false;
    // a table that cannot be written to its file goes to the log
    m_out.SetFallback(true);
    if (name.isNotEmpty() && CsysUtility::isFullFunction()) {
        if (m_out.Open(name.c_str(), backup)) {
            m_fp = m_out.fp();
            m_file = true;
        } else {
            CsysUtility::logpfs("* the results go to the log instead of \"%s\"\n", name.c_str());
        }
    }
    // Also reached after a failed open; m_fp stays null where output is off.
    if (!m_fp && CmpiUtility::IsOutputEnable()) m_fp = CsysUtility::m_fplog ? CsysUtility::m_fplog : stdout;
    return m_file;
}

void CmdTrjResult::printf(const char* fmt, ...)
{
    if (!m_fp) return;
    va_list ap;
    va_start(ap, fmt);
    // The failure is only remembered here: Close turns it into a failed commit for a file and
    // ignores it for the log.
    if (std::vfprintf(m_fp, fmt, ap) < 0) m_ok = false;
    va_end(ap);
}

bool CmdTrjResult::Close()
{
    // The log stream is flushed but not closed, as logging goes on. A second Close after a file
    // also ends here and returns true, whatever the first returned.
    if (!m_file) {
        if (m_fp) std::fflush(m_fp);
        m_fp = nullptr;
        return true;
    }
    m_fp = nullptr;
    m_file = false;
    // Without this, Commit would not learn of a formatting failure that printf saw.
    if (!m_ok) m_out.fail();
    m_ok = m_out.Commit();
    if (!m_ok)
        CsysUtility::errorp("** failed on writing file \"%s\"%s\n", m_name.c_str(),
                            CsysUtility::ErrorCause(m_out.error()).c_str());
    return m_ok;
}

void CmdTrjResult::NoteStopped(const char* what, long long taken, long long frames)
{
    // Goes through printf, so it must come between Open and Close.
    printf("# stopped on a signal after %lld frames: the later frames are missing from this table\n", taken);
    CmdString where;
    if (m_file)
        where.format("the table in %s", m_name.c_str());
    else
        where = "the table in this log";
    CsysUtility::logpfs("* %s stopped on a signal after %lld of the %lld frames of its trajectories: %s holds only "
                        "those frames\n",
                        what, taken, frames, where.c_str());
}

// ----------------------------------------------------------- CmdTrjOutFile

CmdTrjOutFile::CmdTrjOutFile() {}

CmdTrjOutFile::~CmdTrjOutFile() {}

bool CmdTrjOutFile::Open(const CmdString& name, bool backup)
{
    // Done before the checks, so even a refused Open drops an output still pending.
    Abandon();
    m_name = name;
    if (!CsysUtility::isFullFunction()) return false;
    if (name.isEmpty()) {
        CsysUtility::logpfs("** no output file name given\n");
        return false;
    }
    if (!m_out.Open(name.c_str(), backup, true)) {
        CsysUtility::logpfs("** failed to open file %s for writing\n", name.c_str());
        return false;
    }
    return true;
}

FILE* CmdTrjOutFile::Stream() const { return m_out.fp(); }

int CmdTrjOutFile::Error() const { return m_out.fp() ? CsysUtility::StreamErrno(m_out.fp()) : m_out.error(); }

bool CmdTrjOutFile::Write(const void* p, size_t n)
{
    FILE* fp = m_out.fp();
    if (!fp) return false;
    // A zero-length write skips fwrite and just returns the current state.
    if (n > 0 && std::fwrite(p, 1, n, fp) != n) m_out.fail();
    return m_out.ok();
}

bool CmdTrjOutFile::Close()
{
    // Nothing open, as after Abandon: false without a message.
    if (!m_out.fp()) return false;
    if (m_out.Commit()) return true;
    CsysUtility::errorp("** failed on writing file \"%s\"%s\n", m_name.c_str(),
                        CsysUtility::ErrorCause(m_out.error()).c_str());
    return false;
}

void CmdTrjOutFile::Abandon() { m_out.Abandon(); }
