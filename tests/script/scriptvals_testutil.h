// Helpers of the script-value tests: a capture of the log, a fixed verbose
// level, and standard input fed from a text.
#ifndef TAVIR_TEST_SCRIPTVALS_TESTUTIL_H
#define TAVIR_TEST_SCRIPTVALS_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "common/testutil.h"

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace scriptvalstest {

using tavirtest::LogCapture;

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
