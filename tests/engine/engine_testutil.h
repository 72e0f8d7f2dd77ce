// Helpers of the engine tests: a scratch directory, a capture of the log,
// whole-file reads and the process settings a test may change.
#ifndef TAVIR_TEST_ENGINE_TESTUTIL_H
#define TAVIR_TEST_ENGINE_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"
#include "common/testutil.h"

namespace enginetest {

using tavirtest::LogCapture;
using tavirtest::ScratchDir;

inline std::string ReadWhole(const std::string& path) { return tavirtest::readfile(path); }
inline bool WriteWhole(const std::string& path, const std::string& data) { return tavirtest::writefile(path, data); }

// Keeps the settings of the command line and of the process layout that
// the file writers read, and puts them back at the end.
class GlobalsGuard {
public:
    GlobalsGuard() : m_backup(CsysUtility::m_mainargv.backup), m_inode(CmpiUtility::m_inode)
    {
        CsysUtility::m_mainargv.backup = false;
    }
    ~GlobalsGuard()
    {
        CsysUtility::m_mainargv.backup = m_backup;
        CmpiUtility::m_inode = m_inode;
    }

private:
    bool m_backup;
    int m_inode;
};

}  // namespace enginetest

#endif
