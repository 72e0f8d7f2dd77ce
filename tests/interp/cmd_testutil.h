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
#include "common/testutil.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"
#include "script/miscboolexpr.h"
#include "script/miscmathexpr.h"
#include "script/mdstringvarlist.h"

namespace cmdtest {

using tavirtest::LogCapture;
using tavirtest::ScratchDir;
inline void WriteFile(const std::string& path, const std::string& text) { tavirtest::writefile(path, text); }
inline std::string ReadFile(const std::string& path) { return tavirtest::readfile(path); }
inline bool FileExists(const std::string& path) { return tavirtest::fileexists(path); }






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

// Deletes the system, the force field and the engine, leaving none.
inline void ReleaseObjects()
{
    delete g_psf;
    delete g_ffPara;
    delete g_core;
    g_psf = nullptr;
    g_ffPara = nullptr;
    g_core = nullptr;
}

// Common state of the interpreter tests: language tables, verbose level 0,
// no stop request, an empty variable table, and the run-control settings
// given back as they were (with the backup flag), so that no test sees another's (cutoffs, cell
// methods, ensembles) whatever order the tests run in.
class CmdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CmiscMathExpr::InitStaticMembers();
        CmiscBoolExpr::InitStaticMembers();
        // what the test found at its start (some tests call SetUp again)
        if (!m_saved) {
            m_mdcp.CopySettings(g_mdcp);
            m_verbose = CsysUtility::m_mainargv.verbose;
            m_backup = CsysUtility::m_mainargv.backup;
            m_cwd = getcwd(m_cwdbuf, sizeof(m_cwdbuf)) ? m_cwdbuf : "";
            m_saved = true;
        }
        CsysUtility::m_mainargv.verbose = 0;
        g_mdcp.SetStopRequest(false);
        g_varl.Clear();
        if (chdir(m_dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    }
    void TearDown() override
    {
        g_mdcp.CopySettings(m_mdcp);
        CsysUtility::m_mainargv.verbose = m_verbose;
        CsysUtility::m_mainargv.backup = m_backup;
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
    // runs one line; its result and log
    bool Line(const std::string& line, std::string* log = nullptr) { return Run(line + "\n", log); }
    // a line that fails with msg in its log
    void fails(const std::string& line, const std::string& msg)
    {
        std::string log;
        EXPECT_FALSE(Line(line, &log)) << line;
        EXPECT_NE(log.find(msg), std::string::npos) << line << "\n" << log;
    }
    std::string Var(const char* name)
    {
        CmdString v;
        if (!g_varl.IsVar(CmdString(name))) return "<undefined>";
        g_varl.GetValue(CmdString(name), &v);
        return v.c_str();
    }

    ScratchDir m_dir;
    CmdCtrlPara m_mdcp;
    bool m_saved = false;
    int m_verbose = 0;
    bool m_backup = true;
    std::string m_cwd;
    char m_cwdbuf[4096];
};

}  // namespace cmdtest

#endif
