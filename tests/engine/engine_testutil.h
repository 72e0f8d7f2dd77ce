// Helpers of the engine tests: a scratch directory, a capture of the log,
// whole-file reads and the run-control settings a test may change.
#ifndef TAVIR_TEST_ENGINE_TESTUTIL_H
#define TAVIR_TEST_ENGINE_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"

namespace enginetest {

// A fresh directory under /tmp, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/tavir_engine_XXXXXX";
        const char* d = mkdtemp(tmpl);
        m_path = d ? d : "/tmp";
    }
    ~ScratchDir()
    {
        const std::string cmd = "rm -rf '" + m_path + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", m_path.c_str());
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Points the log at a temporary file while the object lives; text() gives
// back what was logged.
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

private:
    FILE* m_saved;
    FILE* m_fp;
};

inline std::string ReadWhole(const std::string& path)
{
    std::string s;
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

inline bool WriteWhole(const std::string& path, const std::string& data)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    const bool ok = fwrite(data.data(), 1, data.size(), fp) == data.size();
    return fclose(fp) == 0 && ok;
}

// Keeps the settings of g_mdcp, of the command line and of the process
// layout that the file writers read, and puts them back at the end.
class GlobalsGuard {
public:
    GlobalsGuard()
        : m_restart(g_mdcp.brestart), m_flushene(g_mdcp.bflushene), m_frqene(g_mdcp.frqene),
          m_enefile(g_mdcp.enefile), m_backup(CsysUtility::m_mainargv.backup),
          m_inode(CmpiUtility::m_inode)
    {
        CsysUtility::m_mainargv.backup = false;
    }
    ~GlobalsGuard()
    {
        g_mdcp.brestart = m_restart;
        g_mdcp.bflushene = m_flushene;
        g_mdcp.frqene = m_frqene;
        g_mdcp.enefile = m_enefile;
        CsysUtility::m_mainargv.backup = m_backup;
        CmpiUtility::m_inode = m_inode;
    }

private:
    bool m_restart, m_flushene;
    int m_frqene;
    CmdString m_enefile;
    bool m_backup;
    int m_inode;
};

}  // namespace enginetest

#endif
