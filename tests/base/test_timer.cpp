// Timers: elapsed-time texts, the timer table with fixed and named timers,
// the timing report and the run-rate report (log captured in a temp file).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "common/testutil.h"

namespace {

using tavirtest::LogCapture;


std::string PrintToString(double reftotal)
{
    return tavirtest::printedText([&](FILE* fp) { CmdTimerUtility::Print(fp, reftotal); });
}

}  // namespace

TEST(Timer, ElapsedTimeText)
{
    const struct {
        double t;
        const char* text;
    } cases[] = {
        {3725.5, "1h2m:5s"}, {59.5, "59.5s"}, {90000, "1d:1h0m:0s"}, {125.9, "2m:5s"},
        {60, "60s"}, {3600, "60m:0s"}, {86400, "24h0m:0s"}, {0.25, "0.25s"},
    };
    for (const auto& c : cases) EXPECT_STREQ(CmdTimer::FormatTime(c.t).c_str(), c.text) << c.t;

    CmdTimer t;
    const std::string s = t.GetTimeString().c_str();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), 's');                      // a fresh timer reads a fraction of a second
    EXPECT_LT(t.GetTime(), 1.0);
}

TEST(Timer, FixedAndNamedTimers)
{
    CmdTimerUtility::Init();
    ASSERT_EQ(CmdTimerUtility::ctimes.size(), 56u);
    EXPECT_STREQ(CmdTimerUtility::ctimes[tm_domd].m_name, "domd");
    EXPECT_STREQ(CmdTimerUtility::ctimes[tm_ene_nbond].m_name, "_ene_nbond");
    EXPECT_STREQ(CmdTimerUtility::ctimes[tm_pme_virE].m_name, "__pme_virE");
    EXPECT_STREQ(CmdTimerUtility::ctimes[tm_mpisumene].m_name, "mpisumene");
    EXPECT_STREQ(CmdTimerUtility::ctimes[tm_others].m_name, "others");
    EXPECT_EQ(CmdTimerUtility::ctimes[tm_shake].m_longest, -1);

    // a stop without start measures from the making of the table
    CmdTimerUtility::Stop(tm_energy);
    EXPECT_EQ(CmdTimerUtility::ctimes[tm_energy].m_count, 1);
    EXPECT_GE(CmdTimerUtility::ctimes[tm_energy].m_longest, 0);
    // ids outside the fixed range are ignored, "others" included
    CmdTimerUtility::Stop(tm_others);
    CmdTimerUtility::Start(1000);
    CmdTimerUtility::Stop(-1);
    EXPECT_EQ(CmdTimerUtility::ctimes[tm_others].m_count, 0);

    // a named "domd" is a new entry after "others", not the fixed timer
    CmdTimerUtility::start("domd");
    CmdTimerUtility::stop("domd");
    ASSERT_EQ(CmdTimerUtility::ctimes.size(), 57u);
    EXPECT_EQ(CmdTimerUtility::ctimes[56].m_count, 1);
    EXPECT_EQ(CmdTimerUtility::ctimes[tm_domd].m_count, 0);
    EXPECT_EQ(CmdTimerUtility::Gettimer("domd"), &CmdTimerUtility::ctimes[56]);
    EXPECT_EQ(CmdTimerUtility::Gettime("domd"), CmdTimerUtility::ctimes[56].m_total);
    EXPECT_EQ(CmdTimerUtility::Gettime("nosuchtimer"), 0);
    EXPECT_EQ(CmdTimerUtility::Gettimer(nullptr), nullptr);

    // names are kept to 127 characters; the full name then no longer matches
    const std::string longname(200, 'n');
    CmdTimerUtility::start(longname.c_str());
    ASSERT_EQ(CmdTimerUtility::ctimes.size(), 58u);
    EXPECT_EQ(std::string(CmdTimerUtility::ctimes[57].m_name), longname.substr(0, 127));
    CmdTimerUtility::start(longname.c_str());
    EXPECT_EQ(CmdTimerUtility::ctimes.size(), 59u);
    CmdTimerUtility::Init();
    EXPECT_EQ(CmdTimerUtility::ctimes.size(), 56u);
}

TEST(Timer, TimingReport)
{
    CmdTimerUtility::Init();
    // nothing counted: only the header, no division by a zero reference
    EXPECT_EQ(PrintToString(0), "# timers: 56\n Tot_Time(s)  MaxT_Ite(s)       #Iters      (%)  TaskName\n");

    // half a day in the largest fixed timer: hours
    CmdTimerEx& domd = CmdTimerUtility::ctimes[tm_domd];
    domd.m_total = 43200;
    domd.m_count = 1;
    domd.m_longest = 43200;
    CmdTimerEx& bonds = CmdTimerUtility::ctimes[tm_ene_bonds];
    bonds.m_total = 10800;
    bonds.m_count = 4;
    bonds.m_longest = 2700;
    CmdTimerEx* named = CmdTimerUtility::Gettimer("loadpdb");
    named->m_total = 3600;
    named->m_count = 2;
    named->m_longest = 1800;
    EXPECT_EQ(PrintToString(0),
              "# timers: 57\n"
              " Tot_Time(h)  MaxT_Ite(s)       #Iters      (%)  TaskName\n"
              "    1.000000  1800.000000            2        -  loadpdb\n"
              "   12.000000 43200.000000            1   100.00  domd\n"
              "    3.000000  2700.000000            4    25.00  _ene_bonds\n"
              "total _ene  time: 10800.000000\n");
    // a larger reference total sets the percentages
    EXPECT_NE(PrintToString(86400).find("    50.00  domd\n"), std::string::npos);
    // half an hour: seconds
    domd.m_total = 1800;
    bonds.m_total = 900;
    EXPECT_NE(PrintToString(0).find(" Tot_Time(s)"), std::string::npos);
    CmdTimerUtility::Init();
}

// 1000 steps of 2 fs in 100 s: 864000 steps/day, 1.728 ns/day; 9000 steps to
// go take 900 s.
TEST(Timer, RateReport)
{
    LogCapture log;
    const std::string before = CsysUtility::GetDateTimeString(false, 900).c_str();
    CmdTimerUtility::ReportTimerateElapsed(100, 1000, 0.002, 9000);
    const std::string after = CsysUtility::GetDateTimeString(false, 900).c_str();
    const std::string head =
        "<<\n<< Time escaped: 100s for 1000 steps \n<< MD rate: 864000 steps/day, 1.728 ns/day <========\n";
    const std::string text = log.Text();
    EXPECT_TRUE(text == head + "<< Job will be done at " + before + ", 15 minutes and 0 seconds later\n" ||
                text == head + "<< Job will be done at " + after + ", 15 minutes and 0 seconds later\n")
        << text;
}

TEST(Timer, RateReportForms)
{
    {
        // a minimisation: no time step, nothing left
        LogCapture log;
        CmdTimerUtility::ReportTimerateElapsed(100, 1000, 0, 0);
        EXPECT_EQ(log.Text(), "<<\n<< Time escaped: 100s for 1000 steps \n<<  MD rate: 864000 steps/day <========\n<< \n");
    }
    const struct {
        double left;          // steps left at 864000 steps/day: 10 steps per second
        const char* tail;
    } cases[] = {
        {300, "Job will be done in 30 seconds later\n"},
        {75000, ", 2 hours and 5 minutes later\n"},
        {9000000, ", 10 days and 10.0 hours later\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        CmdTimerUtility::ReportTimerateElapsed(100, 1000, 0.002, c.left);
        const std::string text = log.Text();
        const std::string tail = c.tail;
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
    {
        // nothing done yet: no division trouble in the estimate
        LogCapture log;
        CmdTimerUtility::ReportTimerateElapsed(100, 0, 0.002, 10);
        EXPECT_NE(log.Text().find("<< MD rate: 0 steps/day, 0 ns/day"), std::string::npos);
    }
}
