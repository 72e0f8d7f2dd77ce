// Helpers of the script-value tests: a capture of the log, a fixed verbose
// level, and standard input fed from a text.
#ifndef TAVIR_TEST_SCRIPTVALS_TESTUTIL_H
#define TAVIR_TEST_SCRIPTVALS_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace scriptvalstest {

// Points the log at a temporary file for the life of the object; text() gives
// back everything logged so far (errorp lines included, since the log is then
// a file).
class LogCapture {
public:
    LogCapture() : m_saved(CsysUtility::m_fplog), m_fp(tmpfile())
    {
        CmpiUtility::EnableOutput(true);
        if (m_fp) CsysUtility::m_fplog = m_fp;
    }
    ~LogCapture()
    {
        CsysUtility::m_fplog = m_saved;
        if (m_fp) fclose(m_fp);
    }
    std::string text() const
    {
        std::string s;
        if (!m_fp) return s;
        fflush(m_fp);
        const long pos = ftell(m_fp);
        rewind(m_fp);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), m_fp)) > 0) s.append(buf, n);
        fseek(m_fp, pos, SEEK_SET);
        return s;
    }
    bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }

private:
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    FILE* m_saved;
    FILE* m_fp;
};

// Sets the verbose level for the life of the object.
class VerboseLevel {
public:
    explicit VerboseLevel(int level) : m_saved(CsysUtility::m_mainargv.verbose)
    {
        CsysUtility::m_mainargv.verbose = level;
    }
    ~VerboseLevel() { CsysUtility::m_mainargv.verbose = m_saved; }

private:
    int m_saved;
};

// Makes standard input read the given text (then end of input).
inline bool FeedStdin(const std::string& content)
{
    char path[] = "/tmp/tavir_stdin_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const bool ok = write(fd, content.data(), content.size()) == (ssize_t)content.size();
    close(fd);
    const bool reopened = ok && freopen(path, "r", stdin) != nullptr;
    unlink(path);   // the open stream keeps the data
    return reopened;
}

}  // namespace scriptvalstest

#endif
