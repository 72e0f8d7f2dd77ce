// The steer and buildpmf commands as scripts inside the test process: the
// keys of steer as a table of lines with what they leave on the coordinate,
// the refusals that change nothing, and buildpmf on hand-made reports and
// on synthetic pulls whose free energy is known (Gaussian work of mean
// F(s) + sigma^2/(2 kB T) and variance sigma^2 gives back F(s)).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mdctrlpara.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdreactcoord.h"

namespace {

class SteerCmd : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_backup = CsysUtility::m_mainargv.backup;
        CsysUtility::m_mainargv.backup = false;
        m_timestep = g_mdcp.timestep;
        g_mdcp.timestep = 0.002;
        CmdPSF psf;
        for (int a = 0; a < 4; ++a) {
            CmdPSF_Atom atom;
            const double p[3] = {1.5 * a, 0.0, 0.0};
            atom.SetCrd(p);
            atom.m_mass = 12.0;
            atom.m_segname = "A";
            atom.m_resid = a + 1;
            atom.m_resname = "ALA";
            atom.m_name = "CA";
            atom.m_index = a;
            psf.m_atoms.push_back(atom);
        }
        CmdPSF_Writer(psf).WriteTavirMSF(CmdString((m_dir / "four.msf").c_str()), nullptr);
    }
    void TearDown() override
    {
        delete g_psf;
        g_psf = nullptr;
        CsysUtility::m_mainargv.backup = m_backup;
        g_mdcp.timestep = m_timestep;
        cmdtest::CmdTest::TearDown();
    }
    // the four atoms with d1 = distance of atoms 0 and 3 declared
    bool RunOnSystem(const std::string& lines, std::string* log)
    {
        delete g_psf;
        g_psf = nullptr;
        return Run("loadmsf four.msf\nreactcoord type=dist name=d1 group1=\"atomi 0\" group2=\"atomi 3\"\n" + lines,
                   log);
    }
    const CmdReactCoord& d1() const { return g_psf->m_reactcoords.at(0); }
    bool m_backup = false;
    double m_timestep = 0.0;
};

TEST_F(SteerCmd, RefusalsChangeNothing)
{
    std::string log;
    delete g_psf;
    g_psf = nullptr;
    EXPECT_FALSE(Run("steer reactcoord=d1 vel=10\n", &log));
    EXPECT_NE(log.find("please load MD system first!!\n"), std::string::npos) << log;

    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"steer reactcoord=zz type=velocity vel=10 target=3", "reactcoord zz is not declared yet\n"},
        {"steer vel=10", "reactcoord  is not declared yet\n"},
        {"steer reactcoord=d1 type=velocity vel=ten", "** vel=ten: vel takes a finite number\n"},
        {"steer reactcoord=d1 type=velocity frqreport=2.5",
         "** frqreport=2.5: frqreport takes a whole number from 0 to 2147483647\n"},
        {"steer reactcoord=d1 type=velocity vel=10 frqreport=-5",
         "** frqreport=-5: frqreport takes a whole number from 0 to 2147483647\n"},
        {"steer reactcoord=d1 type=constvel vel=10",
         "** type=constvel: type takes constforce, constf, constantforce, constantf or velocity\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(RunOnSystem(std::string(c.line) + "\n", &log)) << c.line;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_FALSE(d1().m_bSteered) << c.line;
        EXPECT_EQ(d1().m_velocity, 0.0) << c.line;
        EXPECT_EQ(d1().m_target, -1e10) << c.line;
    }
}

TEST_F(SteerCmd, KeysAndDefaults)
{
    std::string log;
    // the defaults: constant force 0, no target, binary report_rc.out
    ASSERT_TRUE(RunOnSystem("steer reactcoord=D1 vel=10 kforce=5\n", &log)) << log;
    EXPECT_TRUE(d1().m_bSteered);
    EXPECT_EQ(d1().m_isteermode, 0);
    EXPECT_EQ(d1().m_steerforce, 0.0);
    EXPECT_EQ(d1().m_target, -1e10);
    EXPECT_EQ(d1().m_reportfmt, 1);
    EXPECT_EQ(d1().m_reportfrq, 1);
    EXPECT_STREQ(d1().m_reportfile.c_str(), "report_rc.out");
    EXPECT_EQ(d1().m_dwellstride, 0);
    EXPECT_TRUE(d1().m_savestate.empty());
    // a constant force has no report, and none is announced
    EXPECT_NE(log.find("constant force steering writes no report file: its energy is SteeredE of the energy table\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("report to file"), std::string::npos) << log;
    ASSERT_TRUE(RunOnSystem("steer reactcoord=d1 type=velocity vel=10 kforce=5\n", &log)) << log;
    EXPECT_NE(log.find("SMD related work and force will be report to file \"report_rc.out\" in binary file format\n"
                       "Please use termpeek tool to check SMD profile in the file\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(RunOnSystem("steer reactcoord=d1 type=velocity vel=10 kforce=5 frqreport=0\n", &log)) << log;
    EXPECT_NE(log.find("SMD report interval 0: no report file is written\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("report to file"), std::string::npos) << log;

    ASSERT_TRUE(RunOnSystem("steer reactcoord=d1 type=velocity kforce=50 vel=500 target=12 filereport=smd.txt "
                            "fmtreport=TXT frqreport=10 start=1 end=2 force=3\n",
                            &log));
    EXPECT_EQ(d1().m_isteermode, 1);
    EXPECT_EQ(d1().m_kforce, 50.0);
    EXPECT_EQ(d1().m_velocity, 500.0);
    EXPECT_EQ(d1().m_target, 12.0);
    EXPECT_EQ(d1().m_reportfmt, 0);
    EXPECT_EQ(d1().m_reportfrq, 10);
    EXPECT_EQ(d1().m_posstart, 1.0);
    EXPECT_EQ(d1().m_posend, 2.0);
    EXPECT_EQ(d1().m_steerforce, 3.0);
    EXPECT_NE(log.find("report to file \"smd.txt\" in text file format\n"), std::string::npos);

    // dwelling from the time step in force; empty names take the defaults
    ASSERT_TRUE(RunOnSystem("steer reactcoord=d1 type=velocity vel=10 dwellstride=0.1 filereport= dwellPMF=\n", &log));
    EXPECT_EQ(d1().m_dwellstride, 5000);
    EXPECT_EQ(d1().m_dwellequil, 1000);
    EXPECT_EQ(d1().m_dwellgather, 2000);
    EXPECT_STREQ(d1().m_pmffile.c_str(), "pmf_rc.out");
    EXPECT_STREQ(d1().m_reportfile.c_str(), "report_rc.out");
    ASSERT_TRUE(RunOnSystem("steer reactcoord=d1 type=velocity vel=10 dwellstride=0.01 dwellneq=0 dwellnga=7 "
                            "PMFoutfile=p.out\n",
                            &log));
    EXPECT_EQ(d1().m_dwellstride, 499);
    EXPECT_EQ(d1().m_dwellgather, 7);
    EXPECT_STREQ(d1().m_pmffile.c_str(), "p.out");

    // save points; none when start and end agree
    ASSERT_TRUE(RunOnSystem("steer reactcoord=d1 start_savestate=1 end_savestate=5 tol_savestate=0.1 "
                            "file_savestate=st\n",
                            &log));
    ASSERT_EQ(d1().m_savestate.size(), 5u);
    EXPECT_STREQ(d1().m_savestate[4].filename.c_str(), "st_4");
    ASSERT_TRUE(RunOnSystem("steer reactcoord=d1 start_savestate=3 end_savestate=3\n", &log));
    EXPECT_TRUE(d1().m_savestate.empty());
}

// A refused dwelling or save row fails the command; what was set before
// stays on the coordinate.
TEST_F(SteerCmd, RefusedDwellingOrSavePointsFail)
{
    std::string log;
    EXPECT_FALSE(RunOnSystem("steer reactcoord=d1 vel=10 dwellstride=0.1\n", &log));
    EXPECT_NE(log.find("* dwelling only supports constant velocity SMD\n"), std::string::npos) << log;
    EXPECT_TRUE(d1().m_bSteered);
    EXPECT_EQ(d1().m_velocity, 10.0);
    EXPECT_FALSE(RunOnSystem("steer reactcoord=d1 type=velocity vel=10 dwellstride=0.1 dwellnga=0\n", &log));
    EXPECT_NE(log.find("* bad dwelling phases"), std::string::npos) << log;
    // each refused save row: one "**" line with its cause, the states set
    // before kept
    const struct {
        const char* keys;
        const char* cause;
    } rows[] = {
        {"start_savestate=1 end_savestate=5 tol_savestate=0.6",
         "** saved states: tol_savestate 0.6 is more than half of step_savestate 1, so one value could be saved as "
         "two states\n"},
        {"start_savestate=1 end_savestate=5 step_savestate=1e-7 tol_savestate=0",
         "** saved states: step_savestate 1e-07 is below 1e-6\n"},
        {"start_savestate=0 end_savestate=1e9 step_savestate=1",
         "** saved states: start_savestate 0 to end_savestate 1e+09 by step_savestate 1 makes 1e+09 states, more "
         "than 1000000\n"},
        {"start_savestate=1 end_savestate=1.5 step_savestate=1 tol_savestate=0.1",
         "** saved states: start_savestate 1 to end_savestate 1.5 by step_savestate 1 makes 1 state, at least 2 are "
         "needed (the step goes from the start towards the end)\n"},
        {"start_savestate=5 end_savestate=1 step_savestate=1",
         "** saved states: start_savestate 5 to end_savestate 1 by step_savestate 1 makes 0 states, at least 2 are "
         "needed (the step goes from the start towards the end)\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keys);
        EXPECT_FALSE(RunOnSystem(std::string("steer reactcoord=d1 start_savestate=1 end_savestate=3 file_savestate=st\n"
                                             "steer reactcoord=d1 ") +
                                     r.keys + "\n",
                                 &log));
        EXPECT_NE(log.find("failed on line 4"), std::string::npos) << log;
        EXPECT_NE(log.find(r.cause), std::string::npos) << log;
        EXPECT_EQ(log.find("bad savestate"), std::string::npos) << log;
        // the rows of the refused command never reached the coordinate
        ASSERT_EQ(d1().m_savestate.size(), 3u);
        EXPECT_STREQ(d1().m_savestate[2].filename.c_str(), "st_2");
    }
}

// Five records with stride 2 and step size 0.1: the first gives the start,
// the other four two blocks at s + 0.1 and s + 0.3.
TEST_F(SteerCmd, BuildPMFBlocks)
{
    cmdtest::WriteFile(m_dir / "r.out", "#   MDstep       RC(req)        RC(t)   Work(kcal)     Force(pN)\n"
                                        "0 2.0 2.0 0 0\n\n1 2.1 2.0 1.0 5\n2 2.2 2.1 3.0 5\nbad line\n"
                                        "3 2.3 2.2 2.0 5\n4 2.4 2.3 2.0 5\n5 2.5 2.3 9.0 5\n");
    std::string log;
    ASSERT_TRUE(Run("buildpmf file=r.out type=smd format=text stride=2 stepsize=0.1 outputfile=pmf.txt\n", &log))
        << log;
    // 2 k T at 300 K with the sampling constant: 1/kT = 1.6773965229801582 mol/kcal there
    const double kT2 = 2.0 / 1.6773965229801582;
    char want[200];
    snprintf(want, sizeof(want), "%g %g %g\n%g %g %g\n", 2.1, 2.0 - 1.0 / kT2, 2.0, 2.3, 2.0, 2.0);
    EXPECT_EQ(cmdtest::ReadFile(m_dir / "pmf.txt"), want);
    EXPECT_NE(log.find("SMD start pos: 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("line 3 \"bad line\" is invalid recorder\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 1 records after the last complete block are not used\n"), std::string::npos) << log;

    const struct {
        const char* line;
        const char* logged;
    } bad[] = {
        {"buildpmf file=none.out type=smd format=text", "* failed to open SMD output file \"none.out\" for read\n"},
        {"buildpmf file=r.out format=text", "** buildpmf: unknown input type \"\""},
        {"buildpmf file=r.out type=smd", "** buildpmf: unknown input format \"\""},
        {"buildpmf file=r.out type=smd format=text stride=0", "** buildpmf: stride (0) must be 1 or more"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(Run(std::string(c.line) + "\n", &log)) << c.line;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }

    // A record whose position or work is no number (in the one form of the
    // program's text files) is refused, naming its line, and the output is
    // left as it was: no free energy is made of a part of the report.
    const struct {
        const char* record;
        const char* said;
    } damaged[] = {
        {"2 2.2 2.1 abc 5", "its work \"abc\""},   {"2 2.2 2.1 1.2.3 5", "its work \"1.2.3\""},
        {"2 2.2 2.1 0x10 5", "its work \"0x10\""}, {"2 2.2 2.1 nan 5", "its work \"nan\""},
        {"2 2.2x 2.1 3.0 5", "its RC(req) \"2.2x\""},
    };
    cmdtest::WriteFile(m_dir / "fe.txt", "before\n");
    for (const auto& d : damaged) {
        cmdtest::WriteFile(m_dir / "d.out", std::string("0 2.0 2.0 0 0\n1 2.1 2.0 1.0 5\n") + d.record + "\n");
        EXPECT_FALSE(Run("buildpmf file=d.out type=smd format=text stride=1 outputfile=fe.txt\n", &log)) << d.record;
        EXPECT_NE(log.find(std::string("** buildpmf: line 3 of \"d.out\" is no record of a steering report: ") +
                           d.said + " is not a number\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(cmdtest::ReadFile(m_dir / "fe.txt"), "before\n");
    }
}

// Two pulls: joined whole, each with its header line, block b pools the
// work of both pulls' records; joined without the second header (steps that
// run back), or with a record written again, the report is refused naming
// the line, and the output is left as it was.
TEST_F(SteerCmd, BuildPMFRepeatedPulls)
{
    const std::string head = "#   MDstep       RC(req)        RC(t)   Work(kcal)     Force(pN)\n";
    const std::string pull1 = "0 2.0 2.0 0 0\n1 2.1 2.0 1.0 5\n2 2.2 2.1 3.0 5\n3 2.3 2.2 2.0 5\n";
    const std::string pull2 = "0 2.0 2.0 0 0\n1 2.1 2.0 2.0 5\n2 2.2 2.1 2.0 5\n3 2.3 2.2 4.0 5\n";
    cmdtest::WriteFile(m_dir / "two.out", head + pull1 + head + pull2);
    std::string log;
    ASSERT_TRUE(Run("buildpmf file=two.out type=smd format=text stride=2 stepsize=0.1 outputfile=pmf.txt\n", &log))
        << log;
    // block 1: work 1, 3, 2, 2 (mean 2, variance 0.5); block 2 is open in
    // each pull (one record): not used
    const double kT2 = 2.0 / 1.6773965229801582;
    char want[200];
    snprintf(want, sizeof(want), "%g %g %g\n", 2.1, 2.0 - 0.5 / kT2, 2.0);
    EXPECT_EQ(cmdtest::ReadFile(m_dir / "pmf.txt"), want);
    EXPECT_NE(log.find(" 2 pulls\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 2 records after the last complete block are not used\n"), std::string::npos) << log;

    const struct {
        const char* what;
        std::string text;
        const char* said;
    } damaged[] = {
        {"joined without the second header", head + pull1 + pull2,
         "** buildpmf: line 6 of \"d.out\" has MDstep 0 after 3 of line 5: the steps of one pull go forward"},
        {"the last record written twice", head + pull1 + "3 2.3 2.2 2.0 5\n",
         "** buildpmf: line 6 of \"d.out\" has MDstep 3 after 3 of line 5"},
        {"a record written again after the next",
         head + "0 2.0 2.0 0 0\n1 2.1 2.0 1.0 5\n2 2.2 2.1 3.0 5\n"
                "1 2.1 2.0 1.0 5\n3 2.3 2.2 2.0 5\n",
         "** buildpmf: line 5 of \"d.out\" has MDstep 1 after 2 of line 4"},
    };
    cmdtest::WriteFile(m_dir / "fe.txt", "before\n");
    for (const auto& d : damaged) {
        cmdtest::WriteFile(m_dir / "d.out", d.text);
        EXPECT_FALSE(Run("buildpmf file=d.out type=smd format=text stride=1 outputfile=fe.txt\n", &log)) << d.what;
        EXPECT_NE(log.find(d.said), std::string::npos) << d.what << "\n" << log;
        EXPECT_EQ(cmdtest::ReadFile(m_dir / "fe.txt"), "before\n") << d.what;
    }
}

// N pulls per position: F(s) comes back at the block centres within the
// statistical error of N samples (the seed is fixed).
TEST_F(SteerCmd, BuildPMFRecoversTheFreeEnergy)
{
    const int npos = 6, n = 4000;
    const double s0 = 3.0, step = 0.01, sigma = 1.2, kT = 310.0 / (300.0 * 1.6773965229801582);
    auto fe = [](double s) { return 2.0 * std::sin(s) + 0.5 * s * s; };
    std::mt19937 gen(12345);
    std::normal_distribution<double> noise(0.0, sigma);
    std::ostringstream r;
    r << "#   MDstep       RC(req)        RC(t)   Work(kcal)     Force(pN)\n";
    r << "0 " << s0 << " " << s0 << " 0 0\n";
    std::vector<double> centre;
    long k = 1;
    for (int b = 1; b <= npos; b++) {
        const double c = s0 + (b - 0.5) * n * step;
        centre.push_back(c);
        for (int i = 0; i < n; i++, k++) {
            char line[128];
            snprintf(line, sizeof(line), "%ld %.10g %.10g %.12g 0\n", k, s0 + k * step, s0 + k * step,
                     fe(c) + sigma * sigma / (2 * kT) + noise(gen));
            r << line;
        }
    }
    cmdtest::WriteFile(m_dir / "pulls.out", r.str());
    std::string log;
    ASSERT_TRUE(Run("buildpmf file=pulls.out type=steered format=txt stride=4000 stepsize=0.01 tref=310 "
                    "outputfile=fe.txt\n",
                    &log))
        << log;
    std::istringstream out(cmdtest::ReadFile(m_dir / "fe.txt"));
    // error of the mean sigma/sqrt(n) and of the variance term
    // sigma^2 sqrt(2/n) / (2 kT): about 0.043 kcal/mol together
    const double tol = 4 * (sigma / std::sqrt(n) + sigma * sigma * std::sqrt(2.0 / n) / (2 * kT));
    for (int b = 0; b < npos; b++) {
        double pos = 0, f = 0, mean = 0;
        ASSERT_TRUE(bool(out >> pos >> f >> mean)) << b;
        EXPECT_NEAR(pos, centre[(size_t)b], 1e-5 * centre[(size_t)b]);
        EXPECT_NEAR(f, fe(centre[(size_t)b]), tol) << b;
    }
    double extra;
    EXPECT_FALSE(bool(out >> extra));
}

}  // namespace
