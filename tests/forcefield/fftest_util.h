// Helpers of the force-field tests: a scratch directory, a capture of the
// log, small text files and the paths of the fixtures and the shared data.
#ifndef TAVIR_TEST_FFTEST_UTIL_H
#define TAVIR_TEST_FFTEST_UTIL_H

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace fftest {

// tests/forcefield/data: the hand-written CHARMM-format fixtures.
inline std::string fixture(const std::string& name)
{
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    return here + "/data/" + name;
}

inline std::string testsdir()
{
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    return here.substr(0, here.find_last_of('/'));
}

// ../shared/data, empty when absent.
inline std::string shareddata()
{
    const std::string d = std::string(TAVIR_SHARED_DIR) + "/data";
    struct stat st;
    if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return d;
}

class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/tavir_fftest_XXXXXX";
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

// The log goes to a temporary file for the life of the object.
class LogCapture {
public:
    LogCapture() : m_saved(CsysUtility::m_fplog), m_fp(tmpfile())
    {
        CmpiUtility::EnableOutput(true);
        CsysUtility::m_fplog = m_fp;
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
    bool has(const std::string& s) const { return text().find(s) != std::string::npos; }
    int count(const std::string& s) const
    {
        const std::string t = text();
        int n = 0;
        for (size_t p = t.find(s); p != std::string::npos; p = t.find(s, p + 1)) n++;
        return n;
    }

private:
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

}  // namespace fftest

#endif
