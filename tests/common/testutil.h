// Helpers shared by the unit tests of every subsystem: a scratch directory,
// a capture of the log stream, whole-file reads and writes.
#ifndef TAVIR_TEST_COMMON_TESTUTIL_H
#define TAVIR_TEST_COMMON_TESTUTIL_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace tavirtest {

// A fresh directory under /tmp, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/tavir_test_XXXXXX";
        const char* d = mkdtemp(tmpl);
        m_path = d ? d : "/tmp";
    }
    ~ScratchDir()
    {
        if (m_path == "/tmp") return;
        const std::string cmd = "rm -rf '" + m_path + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", m_path.c_str());
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string m_path;
};

// Points the log at a temporary file for the life of the object; text()
// gives back everything logged so far.  Output is enabled unless the test
// examines the output gate itself.
class LogCapture {
public:
    explicit LogCapture(bool enableOutput = true) : m_saved(CsysUtility::m_fplog), m_fp(tmpfile())
    {
        if (enableOutput) CmpiUtility::EnableOutput(true);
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
    std::string Text() const { return text(); }
    bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    int count(const std::string& piece) const
    {
        const std::string t = text();
        int n = 0;
        for (size_t p = t.find(piece); p != std::string::npos; p = t.find(piece, p + 1)) n++;
        return n;
    }

private:
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    FILE* m_saved;
    FILE* m_fp;
};

inline std::string readfile(const std::string& path)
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

inline bool writefile(const std::string& path, const std::string& content)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    const bool ok = fwrite(content.data(), 1, content.size(), fp) == content.size();
    return fclose(fp) == 0 && ok;
}

inline bool fileexists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

} // namespace tavirtest

#endif
