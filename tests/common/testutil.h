// Helpers shared by the unit tests of every subsystem: a scratch directory,
// a capture of the log stream, whole-file reads and writes, the shared data
// of real systems, and the tolerance of numeric comparisons.
#ifndef TAVIR_TEST_COMMON_TESTUTIL_H
#define TAVIR_TEST_COMMON_TESTUTIL_H

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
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

// Keeps the command line's backup flag and the process rank that the file
// writers read, and puts them back at the end; backups are off meanwhile.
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

// Runs f with the log captured and returns what it logged.
template <typename F>
std::string captureLog(F f)
{
    LogCapture log;
    f();
    return log.text();
}

// What print(fp) writes into a temporary file.
template <typename F>
std::string printedText(F print)
{
    std::string s;
    FILE* fp = tmpfile();
    if (!fp) return s;
    print(fp);
    fflush(fp);
    rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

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

// Names in the folder of path that begin with its file name and ".tmp": the
// temporary files a whole-file writer leaves behind when it fails to clean up.
inline int temporariesBeside(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string head = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name).compare(0, head.size(), head) == 0) n++;
        closedir(d);
    }
    return n;
}

// Character device nodes made in a scratch folder, so that tests of writers
// never name the system's own devices: "null" (major 1, minor 3: takes
// every write) and "full" (1, 7: every write fails for want of space).
// ok() is false where nodes cannot be made (no privilege for mknod).
class DeviceNodes {
public:
    DeviceNodes()
        : m_null(m_dir / "null"), m_full(m_dir / "full"),
          m_ok(mknod(m_null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
               mknod(m_full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
    {
    }
    bool ok() const { return m_ok; }
    const std::string& null() const { return m_null; }
    const std::string& full() const { return m_full; }
    // the path is still a character device
    static bool isDevice(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }

private:
    ScratchDir m_dir;
    std::string m_null, m_full;
    bool m_ok;
};

#define TAVIR_SKIP_WITHOUT_DEVICE_NODES(nodes)                                                 \
    do {                                                                                       \
        if (!(nodes).ok()) GTEST_SKIP() << "device nodes cannot be made here (mknod refused)"; \
    } while (0)

// While alive, the process can open no new file (the descriptors it has
// stay usable): a file writer then fails to make its output.
class NoNewFiles {
public:
    NoNewFiles()
    {
        m_ok = getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        struct rlimit low = m_saved;
        low.rlim_cur = 3;
        if (m_ok) m_ok = setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~NoNewFiles()
    {
        if (m_ok) setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool ok() const { return m_ok; }

private:
    NoNewFiles(const NoNewFiles&) = delete;
    NoNewFiles& operator=(const NoNewFiles&) = delete;
    struct rlimit m_saved;
    bool m_ok;
};

// ------------------------------------------------------------- shared data

// The real systems of ../shared/data (relative to the repository root; the
// build passes TAVIR_SHARED_DIR).  The data are present when their README is.
inline std::string sharedDataDir() { return std::string(TAVIR_SHARED_DIR) + "/data"; }
inline bool haveSharedData() { return fileexists(sharedDataDir() + "/README.md"); }

// Skips the running test, with the place looked at, when the shared data are
// absent (CTest reports it as skipped).
#define TAVIR_SKIP_WITHOUT_SHARED_DATA()                                                      \
    do {                                                                                       \
        if (!tavirtest::haveSharedData())                                                      \
            GTEST_SKIP() << "shared data not found at " << tavirtest::sharedDataDir();        \
    } while (0)

// ------------------------------------------------------------- tolerance

// got agrees with the reference ref when |ref - got| <= tol * max(|ref|, 1):
// relative for large values, absolute (tol) below 1.
inline bool nearRel(double ref, double got, double tol)
{
    return std::fabs(ref - got) <= tol * std::fmax(std::fabs(ref), 1.0);
}

// The same as a gtest assertion: EXPECT_TRUE(NearRel(ref, got, tol)) prints
// both values and the difference when they disagree.
inline ::testing::AssertionResult NearRel(double ref, double got, double tol)
{
    if (nearRel(ref, got, tol)) return ::testing::AssertionSuccess();
    char buf[160];
    snprintf(buf, sizeof(buf), "%.17g vs reference %.17g (difference %.3g, tolerance %.3g x max(|ref|, 1))",
             got, ref, got - ref, tol);
    return ::testing::AssertionFailure() << buf;
}

// Arrays of n records of ncomp components each (e.g. forces: ncomp = 3)
// agree element by element under nearRel; a failure names the first bad
// record and component and counts the bad elements.
inline ::testing::AssertionResult ArrayNearRel(const double* ref, const double* got, int n, int ncomp,
                                                double tol)
{
    int bad = 0, first = -1;
    for (int i = 0; i < n * ncomp; i++)
        if (!nearRel(ref[i], got[i], tol) && bad++ == 0) first = i;
    if (bad == 0) return ::testing::AssertionSuccess();
    char buf[200];
    snprintf(buf, sizeof(buf), "%d of %d values differ; first at index %d component %d: %.17g vs reference %.17g",
             bad, n * ncomp, first / ncomp, first % ncomp, got[first], ref[first]);
    return ::testing::AssertionFailure() << buf;
}

} // namespace tavirtest

#endif
