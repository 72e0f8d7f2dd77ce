// The stop protocol at its safe points: what the handler records while
// dynamics runs, and what the main flow then prints and decides.  Signals
// are raised in this process with the program's handler installed; the
// paths that end the process are covered by the whole-program tests.
#include <chrono>
#include <csignal>
#include <thread>
#include <gtest/gtest.h>

#include "cmd_testutil.h"
#include "interp/mdstartup.h"

namespace {

class CmdSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        installSignal();
        tavirSetTerminationHandling(true);
        g_mdcp.SetStopRequest(false);
        g_mdcp.SetMDRunning(false);
    }
    void TearDown() override
    {
        g_mdcp.SetStopRequest(false);
        g_mdcp.SetMDRunning(false);
        tavirSetTerminationHandling(true);
        const int sigs[] = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT,
                            SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGTERM};
        for (int s : sigs) signal(s, SIG_DFL);
    }
};

TEST_F(CmdSignal, TerminationDuringDynamicsStopsTheRun)
{
    g_mdcp.SetMDRunning(true);
    raise(SIGTERM);
    // the dynamics loop sees the request at once
    EXPECT_TRUE(g_mdcp.IsStopRequested());
    EXPECT_TRUE(tavirSignalPending());
    EXPECT_TRUE(tavirStopPending());
    // a second one right after is ignored while the run winds down
    raise(SIGTERM);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(tavirCheckSignals());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\n\n<< *TaVir: sigterm signal received, I'm stopping right now.\n"
                   "\n<< TaVir: a run was going when the signal came; it has ended (its last line says after which step), "
                   "and the script stops here.\n");
    EXPECT_FALSE(tavirSignalPending());
    EXPECT_TRUE(g_mdcp.IsStopRequested());
    // nothing more to act upon
    EXPECT_FALSE(tavirCheckSignals());
}

// Each termination signal is named as it was sent.
TEST_F(CmdSignal, TerminationSignalsAreNamed)
{
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "sigint"}, {SIGQUIT, "sigquit"}, {SIGTERM, "sigterm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installSignal();
        g_mdcp.SetStopRequest(false);
        g_mdcp.SetMDRunning(true);
        raise(c.sig);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(tavirCheckSignals());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("\n\n<< *TaVir: ") + c.name +
                           " signal received, I'm stopping right now.\n"
                           "\n<< TaVir: a run was going when the signal came; it has ended (its last line says "
                           "after which step), and the script stops here.\n");
    }
}

TEST_F(CmdSignal, OtherSignalDuringDynamicsIsIgnoredAfterwards)
{
    g_mdcp.SetMDRunning(true);
    raise(SIGHUP);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(tavirCheckSignals());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\nSignal SIGHUP\n\n<< *TaVir: received stop signal SIGSYS.\n"
                   "\n<< TaVir: a run was going when the signal came; it has ended (its last line says after which "
                   "step), the script stops here, and this signal is ignored from now on.\n");
    struct sigaction sa;
    sigaction(SIGHUP, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
}

TEST_F(CmdSignal, DisabledHandlingOnlyReports)
{
    tavirSetTerminationHandling(false);
    raise(SIGINT);
    EXPECT_FALSE(g_mdcp.IsStopRequested());
    EXPECT_FALSE(tavirStopPending());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tavirCheckSignals());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "\n\n<< *TaVir: sigint signal received, I'm stopping right now.\n"
                   "*Termination signal handling scheme is disabled, terminating now!\n");
    // the next one would end the process the system's way
    struct sigaction sa;
    sigaction(SIGINT, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST_F(CmdSignal, SleepEndsEarlyOnAStopRequest)
{
    // the request arrives during a pause of 100 s: the pause ends, and the
    // script stops before its next entry
    cmdtest::ScratchDir dir;
    cmdtest::WriteFile(dir / "s.inp", "sleep 100\necho never\n");
    g_mdcp.SetMDRunning(true);   // so the request stops the script instead of the process
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGQUIT);
    });
    cmdtest::LogCapture cap;
    CmdCmd cmd;
    const auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cmd.RunScript(CmdString((dir / "s.inp").c_str()), false));
    const std::string err = testing::internal::GetCapturedStderr();
    sender.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(s, 10.0);
    EXPECT_TRUE(cmd.m_bAborted);
    EXPECT_FALSE(cap.has("never"));
    EXPECT_NE(err.find("a run was going when the signal came; it has ended"), std::string::npos);
}

} // namespace
