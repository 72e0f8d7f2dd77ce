// The fourierpath and lambdyn commands run as scripts inside the test
// process: the global path they set up, the run-control fields and the log
// lines, unknown words, capitals, and refusals that leave the path and the
// run-control record as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bias/mdfourierpath.h"
#include "engine/mdctrlpara.h"
#include "interp/cmd_testutil.h"

namespace {

// Tests here write to g_mdcp and g_fopath, which outlive each test, so the fixture puts both in a
// known state before the body runs and again after it.
class BiasPathCmd : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        // The copies must be taken before resetLambdyn below, or TearDown would write the test
        // values back as if they were the saved ones.
        m_saved.masslambda = g_mdcp.masslambda;
        m_saved.betalambda = g_mdcp.betalambda;
        m_saved.reftlambda = g_mdcp.reftlambda;
        m_saved.blambdyn = g_mdcp.blambdyn;
        m_saved.bperiodiclambda = g_mdcp.bperiodiclambda;
        // These numbers are relied on later: a bare lambdyn must print 1000, 50 and 300, and the
        // refusal test checks that they survive. Both flags start off, so a true blambdyn can only
        // come from a command.
        resetLambdyn(1000.0, 50.0, 300.0, false, false);
        g_fopath = CmdFourierPath();
    }
    void TearDown() override
    {
        resetLambdyn(m_saved.masslambda, m_saved.betalambda, m_saved.reftlambda, m_saved.blambdyn,
                     m_saved.bperiodiclambda);
        // The path is not saved as the five fields are; it goes back to a default-constructed one,
        // whatever it held before the test.
        g_fopath = CmdFourierPath();
        cmdtest::CmdTest::TearDown();
    }
    // The two flags are adjacent bools, so swapping them at a call still compiles.
    static void resetLambdyn(double m, double b, double t, bool on, bool periodic)
    {
        g_mdcp.masslambda = m;
        g_mdcp.betalambda = b;
        g_mdcp.reftlambda = t;
        g_mdcp.blambdyn = on;
        g_mdcp.bperiodiclambda = periodic;
    }
    // Holds just the fields that lambdyn is tested on; a test that changes another field of g_mdcp
    // has to restore it itself.
    struct {
        double masslambda, betalambda, reftlambda;
        bool blambdyn, bperiodiclambda;
    } m_saved;
};

TEST_F(BiasPathCmd, FourierpathSetsUpTheGlobalPath)
{
    std::string log;
    ASSERT_TRUE(Run("fourierpath ndim=2 nbead=8 kforce=10,20 astate=0,0.5 bstate=1,2\n", &log)) << log;
    EXPECT_TRUE(g_fopath.m_bEnabled);
    EXPECT_EQ(g_fopath.m_ndim, 2);
    EXPECT_EQ(g_fopath.m_nterms, 8);
    // No word on the command line sets the knots, so 100 is the default.
    EXPECT_EQ(g_fopath.m_nknots, 100);
    EXPECT_TRUE(g_fopath.m_bAllDims);
    EXPECT_EQ(g_fopath.m_kforce, std::vector<double>({10.0, 20.0}));
    EXPECT_EQ(g_fopath.m_qA, std::vector<double>({0.0, 0.5}));
    EXPECT_EQ(g_fopath.m_qBMax, std::vector<double>({1.0, 2.0}));
    // one value fills every dimension, a key not given stands for 0; capitals
    ASSERT_TRUE(Run("FOURIERPATH NDIM=3 kforce=5 BSTATE=2\n", &log)) << log;
    EXPECT_EQ(g_fopath.m_kforce, std::vector<double>(3, 5.0));
    // The run before left 0 and 0.5 here, so three zeros show that a key left out does not keep
    // its earlier value.
    EXPECT_EQ(g_fopath.m_qA, std::vector<double>(3, 0.0));
    EXPECT_EQ(g_fopath.m_qB, std::vector<double>(3, 2.0));
    // no words: one dimension, 32 sine terms, 100 knot intervals
    ASSERT_TRUE(Run("fourierpath\n", &log));
    EXPECT_EQ(g_fopath.m_ndim, 1);
    EXPECT_EQ(g_fopath.m_nterms, 32);
    // 100 intervals have 101 end points, one count for each.
    EXPECT_EQ(g_fopath.m_knotCounts.size(), 101u);
    // an unknown word is reported and fails the command: the path stays
    EXPECT_FALSE(Run("fourierpath ndim=2 foo=1\n", &log));
    EXPECT_NE(log.find("** unknown or bad arguments: foo=1"), std::string::npos) << log;
    // ndim=2 is valid and comes before the bad word, yet the path still has one dimension: nothing
    // is applied until the whole line is accepted.
    EXPECT_EQ(g_fopath.m_ndim, 1);
}

TEST_F(BiasPathCmd, FourierpathRefusalsLeaveThePath)
{
    std::string log;
    // Two dimensions and 4 terms differ from the defaults of 1 and 32, so a refusal that reset the
    // path would show as well as one that changed it.
    ASSERT_TRUE(Run("fourierpath ndim=2 nbead=4 kforce=1,2\n", &log));
    const std::vector<double> k = g_fopath.m_kforce;
    // Each message is searched for as part of the log. Of the rows, "1,,2" has an empty middle
    // item that is reported as "", and two values for ndim=3 fit neither one for all nor one for
    // each. The last row passes the range of each key and fails only when the path is set up.
    struct {
        const char* line;
        const char* message;
    } cases[] = {
        // the reader names each key's own range
        {"fourierpath nbead=0", "** nbead=0: nbead takes a whole number from 1 to 2147483647\n"},
        {"fourierpath nbead=abc", "** nbead=abc: nbead takes a whole number from 1 to 2147483647\n"},
        {"fourierpath ndim=-2", "** ndim=-2: ndim takes a whole number from 1 to 2147483647\n"},
        {"fourierpath ndim=3 kforce=1,2", "** fourierpath: kforce takes 1 or 3 values, 2 given"},
        {"fourierpath ndim=2 astate=1,x", "** fourierpath: bad value \"x\" in astate=1,x"},
        {"fourierpath ndim=2 bstate=1,,2", "** fourierpath: bad value \"\" in bstate=1,,2"},
        {"fourierpath ndim=1 kforce=nan", "** fourierpath: bad value \"nan\" in kforce=nan"},
        // the forms no file takes: hexadecimal, a number's prefix
        {"fourierpath ndim=2 kforce=0x10", "** fourierpath: bad value \"0x10\" in kforce=0x10"},
        {"fourierpath ndim=2 astate=0x1p-2,1", "** fourierpath: bad value \"0x1p-2\" in astate=0x1p-2,1"},
        {"fourierpath ndim=2 bstate=1,1.5.2", "** fourierpath: bad value \"1.5.2\" in bstate=1,1.5.2"},
        {"fourierpath ndim=2 kforce=1abc", "** fourierpath: bad value \"1abc\" in kforce=1abc"},
        {"fourierpath ndim=100000 nbead=10", "** fourierpath: cannot set up a path of ndim=100000 and nbead=10"},
    };
    for (const auto& c : cases) {
        bool aborted = false;
        // The echo on the second line must not run, which shows that a refused command stops the
        // script.
        EXPECT_FALSE(Run(std::string(c.line) + "\necho never\n", &log, &aborted)) << c.line;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.line << "\n" << log;
        EXPECT_EQ(log.find("never\n"), std::string::npos);
        EXPECT_EQ(g_fopath.m_ndim, 2) << c.line;
        // The most telling check for lines without nbead: a path rebuilt by them would have 32
        // terms, not 4.
        EXPECT_EQ(g_fopath.m_nterms, 4) << c.line;
        EXPECT_EQ(g_fopath.m_kforce, k) << c.line;
    }
}

// The settings are stored, and the log says that nothing drives the lambda
// variables, and what that would need.
TEST_F(BiasPathCmd, LambdynStoresTheSettings)
{
    // Closes the expected output of both runs below, which is compared whole, so an added or
    // missing line fails the test.
    const std::string inert =
        "* no energy term depends on lambda: runs do not move, print or save the lambda variables (no lambdyn.rst)\n"
        "* lambda dynamics needs an energy term coupled to lambda, and no command of this program declares one\n";
    std::string log;
    ASSERT_TRUE(Run("lambdyn\n", &log));
    // A bare lambdyn changes no number but still turns the flag on.
    EXPECT_TRUE(g_mdcp.blambdyn);
    EXPECT_EQ(cmdtest::PrintedLines(log), "lambda dynamics settings stored for the next engine built\n"
                                          "    mass: 1000\n    beta: 50\n    reft: 300\n" + inert);
    ASSERT_TRUE(Run("lambdyn mass=10 beta=5 reft=310 periodic\n", &log));
    EXPECT_EQ(cmdtest::PrintedLines(log), "lambda dynamics settings stored for the next engine built\n"
                                          "    mass: 10\n    beta: 5\n    reft: 310\n    periodic is on\n" + inert);
    EXPECT_EQ(log.find("enabled"), std::string::npos);
    EXPECT_EQ(g_mdcp.masslambda, 10.0);
    EXPECT_EQ(g_mdcp.betalambda, 5.0);
    EXPECT_EQ(g_mdcp.reftlambda, 310.0);
    EXPECT_TRUE(g_mdcp.bperiodiclambda);
    ASSERT_TRUE(Run("lambdyn periodic=off\n", &log));
    // The previous run logged this very text, so the check also depends on Run replacing the
    // contents of log, not adding to them.
    EXPECT_EQ(log.find("periodic is on"), std::string::npos);
    EXPECT_FALSE(g_mdcp.bperiodiclambda);
    // "no" and "0" turn it off as "off" does; a word of neither set fails
    // and leaves the setting
    for (const char* w : {"no", "0"}) {
        // Turned on again in each round, otherwise the second word would find the setting already
        // off and prove nothing.
        ASSERT_TRUE(Run("lambdyn periodic\n", &log));
        ASSERT_TRUE(g_mdcp.bperiodiclambda);
        ASSERT_TRUE(Run(std::string("lambdyn periodic=") + w + "\n", &log)) << log;
        EXPECT_EQ(log.find("periodic is on"), std::string::npos) << w;
        EXPECT_FALSE(g_mdcp.bperiodiclambda) << w;
    }
    // "n" is only the start of "no", and a shortened word is not accepted. mass=30 is valid, but
    // must be dropped along with the bad word.
    EXPECT_FALSE(Run("lambdyn mass=30 periodic=n\n", &log));
    EXPECT_NE(log.find("** periodic=n: periodic takes on, true, yes, 1, enable (on) or off, false, no, 0, disable, "
                       "nothing (off)\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(g_mdcp.bperiodiclambda);
    // Still the 10 from the second run, although the periodic lines since then gave no mass:
    // lambdyn keeps what is not named, where fourierpath goes back to defaults.
    EXPECT_EQ(g_mdcp.masslambda, 10.0);
    // capitals; an unknown word reported fails the command, the mass stays
    ASSERT_TRUE(Run("LAMBDYN MASS=20\n", &log));
    EXPECT_EQ(g_mdcp.masslambda, 20.0);
    EXPECT_NE(log.find("    mass: 20\n"), std::string::npos);
    EXPECT_FALSE(Run("LAMBDYN MASS=30 foo\n", &log));
    EXPECT_EQ(g_mdcp.masslambda, 20.0);
    EXPECT_NE(log.find("** unknown or bad arguments: foo"), std::string::npos) << log;
    EXPECT_EQ(log.find("    mass: 30\n"), std::string::npos);
}

TEST_F(BiasPathCmd, LambdynRefusesValuesThatBreakTheCoefficients)
{
    // The message for values that can be read but break the command's own limits: mass=0 fails
    // because mass must be strictly above 0, while beta and reft may be 0. The reft and inf rows
    // get a message naming the key instead.
    const char* const own = "** lambdyn: mass must be above 0, beta and reft at least 0";
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"lambdyn mass=0", own},
        {"lambdyn mass=-5", own},
        {"lambdyn beta=-1", own},
        {"lambdyn reft=-10", "** reft=-10: reft takes a number from 0 to 100000\n"},
        {"lambdyn mass=inf", "** mass=inf: mass takes a finite number\n"},
    };
    // The settings are not reset between rows, so a value let through by one row would also fail
    // the checks of the rows after it.
    for (const auto& c : cases) {
        const char* line = c.line;
        std::string log;
        EXPECT_FALSE(Run(std::string(line) + "\n", &log)) << line;
        EXPECT_NE(log.find(c.logged), std::string::npos) << line << "\n" << log;
        // An accepted lambdyn sets this flag, so false means that the refusal came before anything
        // was stored.
        EXPECT_FALSE(g_mdcp.blambdyn) << line;
        EXPECT_EQ(g_mdcp.masslambda, 1000.0) << line;
        EXPECT_EQ(g_mdcp.betalambda, 50.0) << line;
        EXPECT_EQ(g_mdcp.reftlambda, 300.0) << line;
    }
}

}  // namespace
