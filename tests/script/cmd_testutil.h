// Helpers of the interpreter tests: a scratch directory, a capture of the
// log, and a run of a script given as text.
#ifndef TAVIR_TEST_CMD_TESTUTIL_H
#define TAVIR_TEST_CMD_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"
#include "script/mdcmd.h"
#include "script/miscboolexpr.h"
#include "script/miscmathexpr.h"
#include "script/mdstringvarlist.h"

namespace cmdtest {

// A fresh directory under /tmp, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/tavir_cmd_XXXXXX";
        const char* d = mkdtemp(tmpl);
        m_path = d ? d : "/tmp";
    }
    ~ScratchDir()
    {
        const std::string cmd = "rm -rf '" + m_path + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", m_path.c_str());
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Points the log at a temporary file for the life of the object; text()
// gives back everything logged so far.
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

// Lines of the log that a script printed itself: the command echo, the
// variable reports and the block traces are left out.
inline std::string PrintedLines(const std::string& log)
{
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("#Tavir> ", 0) == 0 || line.rfind(" load var:", 0) == 0 ||
            line.find("var$:") != std::string::npos || line == " if test is true" ||
            line == " while test is false" || line.rfind(" do ", 0) == 0 ||
            line.rfind("Tavir is parsing", 0) == 0)
            continue;
        out += line + "\n";
    }
    return out;
}

// Common state of the interpreter tests: language tables, verbose level 0,
// no stop request, an empty variable table.
class CmdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CmiscMathExpr::InitStaticMembers();
        CmiscBoolExpr::InitStaticMembers();
        m_verbose = CsysUtility::m_mainargv.verbose;
        CsysUtility::m_mainargv.verbose = 0;
        g_mdcp.SetStopRequest(false);
        g_varl.Clear();
        m_cwd = getcwd(m_cwdbuf, sizeof(m_cwdbuf)) ? m_cwdbuf : "";
        if (chdir(m_dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    }
    void TearDown() override
    {
        CsysUtility::m_mainargv.verbose = m_verbose;
        g_mdcp.SetStopRequest(false);
        g_varl.Clear();
        if (!m_cwd.empty() && chdir(m_cwd.c_str()) != 0) ADD_FAILURE() << "chdir back";
    }
    // Runs a script written to a file of the given name; the result of
    // RunScript, the log in `log` and the interpreter's aborted flag.
    bool Run(const std::string& text, std::string* log = nullptr, bool* aborted = nullptr,
             const std::string& name = "run.inp")
    {
        WriteFile(m_dir / name, text);
        LogCapture cap;
        CmdCmd cmd;
        const bool ok = cmd.RunScript(CmdString(name.c_str()), true);
        if (log) *log = cap.text();
        if (aborted) *aborted = cmd.m_bAborted;
        return ok;
    }
    std::string Var(const char* name)
    {
        CmdString v;
        if (!g_varl.IsVar(CmdString(name))) return "<undefined>";
        g_varl.GetValue(CmdString(name), &v);
        return v.c_str();
    }

    ScratchDir m_dir;
    int m_verbose = 0;
    std::string m_cwd;
    char m_cwdbuf[4096];
};

}  // namespace cmdtest

#endif
