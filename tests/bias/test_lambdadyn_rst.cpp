// The lambda-dynamics restart file: layout and round trip, a file of the
// other byte order written by Python (data/lambdyn_be.rst), a run saved at
// step 100 and continued in a fresh object that ends bit-identical to the run
// that never stopped, every refusal with its message and the object left as
// it was, the printing-process gate and the copy kept per step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/mdlambdadyn.h"
#include "bias_testutil.h"

namespace {

using namespace biastest;

// Saves CmdLambdaDyn objects to restart files, loads them into other objects and compares whole
// states for exact equality. fill() gives every array entry its own value and snapshot() collects
// arrays and scalars, so a skipped or exchanged array shows as a mismatch. The fixture makes a
// scratch directory current during each test, so bare file names land there. An object must
// already have the right number of variables before it loads, because the count in the file is
// checked against it and not adopted.
void fill(CmdLambdaDyn& ld, int n = 2)
{
    ld.Init(n);
    double x = 0.5;
    for (std::vector<double>* a : {&ld.m_RNORMXL, &ld.m_BVCRT, &ld.m_Xlambdas, &ld.m_Vlambdas, &ld.m_Flambdas,
                                   &ld.m_Mlambdas, &ld.m_Elambdas, &ld.m_Blambdas, &ld.m_oldXlambdas,
                                   &ld.m_preXlambdas, &ld.m_fRands, &ld.m_Gamma})
        for (double& v : *a) v = (x += 1.25);
    ld.m_prtfrq = 9;
    ld.m_tbath = 305.5;
    ld.m_bTempBath = false;
}

// The order matters: the byte-order test flattens this list and compares it with reference values,
// so the arrays keep their sequence and the four scalars stay last. The file name and m_lambdaKind
// are not part of it.
std::vector<std::vector<double>> snapshot(const CmdLambdaDyn& ld)
{
    return {ld.m_RNORMXL,     ld.m_BVCRT,       ld.m_Xlambdas, ld.m_Vlambdas, ld.m_Flambdas, ld.m_Mlambdas,
            ld.m_Elambdas,    ld.m_Blambdas,    ld.m_oldXlambdas, ld.m_preXlambdas, ld.m_fRands, ld.m_Gamma,
            {(double)ld.m_nlambdas, (double)ld.m_prtfrq, ld.m_tbath, (double)ld.m_bTempBath}};
}

class LambdaDynRst : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(m_cwd, sizeof(m_cwd)));
        ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
    }
    // Leaves the scratch directory before the members, m_dir among them, are destroyed.
    void TearDown() override { ASSERT_EQ(chdir(m_cwd), 0); }
    ScratchDir m_dir;
    WriterGuard m_guard;
    LogCapture m_log;
    char m_cwd[4096];
};

TEST_F(LambdaDynRst, LayoutAndRoundTrip)
{
    CmdLambdaDyn a;
    fill(a);
    ASSERT_TRUE(a.SaveRstFile(100, false));
    const std::string bytes = tavirtest::readfile("lambdyn.rst");
    // A 37-byte header, then eleven arrays of one double per variable and the four rows of
    // m_Gamma: 37 + 8 * 30 = 277 bytes for two variables.
    ASSERT_EQ(bytes.size(), 37u + 8 * (11 * 2 + 8));
    EXPECT_EQ(bytes.substr(0, 8), "ilambdyn");
    EXPECT_EQ(bytes[20], 0);
    double tb;
    // The bath temperature fills the last eight header bytes, 29 to 36; offset 29 is not aligned
    // for a double, hence the copy.
    memcpy(&tb, bytes.data() + 29, 8);
    EXPECT_EQ(tb, 305.5);
    CmdLambdaDyn b;
    // Only the size is set here, so whatever matches a afterwards was read from the file.
    b.Init(2);
    LogCapture log;
    ASSERT_TRUE(b.LoadRstFile(100));
    EXPECT_EQ(snapshot(b), snapshot(a));
    EXPECT_EQ(log.text(), "* lambda restart file machine stamp code: 2\n@@@ little endian, no swap needed\n"
                          "@@@ file version: 1\n@@@ reading LambdaDyn restart @ mdstep: 100\n");
    // an object without variables writes and reads the header only
    CmdLambdaDyn none, none2;
    none.m_rstFileName = "none.rst";
    none2.m_rstFileName = "none.rst";
    ASSERT_TRUE(none.SaveRstFile(1, false));
    EXPECT_EQ(tavirtest::readfile("none.rst").size(), 37u);
    EXPECT_TRUE(none2.LoadRstFile(1));
}

TEST_F(LambdaDynRst, FileOfTheOtherByteOrderLoadsWithTheSameValues)
{
    Table t("lambdyn_be.txt");
    ASSERT_TRUE(t.ok());
    CmdLambdaDyn ld;
    // The sizes row gives the variable count, the step and the print interval, in that order.
    ld.Init((int)t["sizes"][0]);
    ld.m_rstFileName = DataPath("lambdyn_be.rst");
    LogCapture log;
    ASSERT_TRUE(ld.LoadRstFile((int)t["sizes"][1]));
    EXPECT_TRUE(log.has("@@@ big endian, need swap\n"));
    EXPECT_EQ(ld.m_prtfrq, (int)t["sizes"][2]);
    EXPECT_EQ(ld.m_tbath, t.one("tbath"));
    EXPECT_FALSE(ld.m_bTempBath);
    std::vector<double> all;
    for (const auto& a : snapshot(ld)) all.insert(all.end(), a.begin(), a.end());
    // Cuts the flattened snapshot to the length of the reference, dropping the scalars at its end;
    // those the file carries are checked one by one above.
    all.resize(t["arrays"].size());
    EXPECT_EQ(all, t["arrays"]);
}

// 200 steps of two variables on the unit sphere with a Langevin bath; the
// uniform numbers are fixed per step, so a continued run sees the same ones.
struct LambdaRun {
    std::vector<double> u;
    LambdaRun() : u(2 * 200)
    {
        std::mt19937_64 g(99);
        for (double& x : u) x = 1.0 - (double)(g() >> 11) * 0x1.0p-53;
    }
    static void setup(CmdLambdaDyn& ld)
    {
        ld.Init(2);
        ld.SetUnitSphere();
    }
    void steps(CmdLambdaDyn& ld, int from, int to) const
    {
        for (int s = from; s < to; s++) {
            // The force follows the current position, so any difference in a restored value would
            // spread through all later steps.
            const double f[2] = {-0.4 * ld.m_Xlambdas[0], 0.3 * ld.m_Xlambdas[1] * ld.m_Xlambdas[1]};
            ld.InitForces(f);
            // Indexed by the absolute step: step 100 reads u[200] and u[201] in the unbroken and
            // in the continued run alike.
            ld.doForces(0, &u[2 * s]);
            ld.doIntegrate(2.0, 0.0);
        }
    }
};

TEST_F(LambdaDynRst, ContinuedRunIsBitIdentical)
{
    LambdaRun run;
    CmdLambdaDyn whole;
    LambdaRun::setup(whole);
    whole.SetMass(20.0);
    whole.SetFrictionFactor(8.0);
    whole.InitGammas(2.0, 300.0);
    const double l[2] = {0.3, 0.7};
    whole.InitLambdas(l, 3);
    run.steps(whole, 0, 100);
    ASSERT_TRUE(whole.SaveRstFile(100, false));
    // The same object goes on after saving, so the save itself must not disturb its state.
    run.steps(whole, 100, 200);
    // the settings a run gives its object (they are not in the file)
    CmdLambdaDyn resumed;
    LambdaRun::setup(resumed);
    // The resumed object never calls InitLambdas, which gave the first one its kind; GetLambdas
    // needs it to turn coordinates back into lambdas.
    resumed.m_lambdaKind = 3;
    // No masses, friction or coefficient table were set on this object, so the continued steps
    // depend on the file for them.
    ASSERT_TRUE(resumed.LoadRstFile(100));
    run.steps(resumed, 100, 200);
    EXPECT_EQ(resumed.m_Xlambdas, whole.m_Xlambdas);
    EXPECT_EQ(resumed.m_Vlambdas, whole.m_Vlambdas);
    double lw[2], lr[2];
    whole.GetLambdas(lw);
    resumed.GetLambdas(lr);
    EXPECT_EQ(lw[0], lr[0]);
    EXPECT_EQ(lw[1], lr[1]);
}

TEST_F(LambdaDynRst, RefusalsLeaveTheObjectAsItWas)
{
    CmdLambdaDyn w;
    fill(w);
    w.m_rstFileName = "w.rst";
    ASSERT_TRUE(w.SaveRstFile(100, false));
    const std::string good = tavirtest::readfile("w.rst");
    std::string badMagic = good, badStamp = good;
    badMagic.replace(0, 8, "lambdyn ");
    // Byte 8 is the first of the machine stamp, right after the eight-character magic; 7 is not an
    // accepted code.
    badStamp[8] = 7;
    struct {
        const char* what;
        std::string bytes;
        int step;
        bool oldFlag;
        int n;
        std::string message;
    } cases[] = {
        {"wrong step", good, 200, false, 2, "Required MD @200 != 100 in restart file\n"},
        {"wrong magic", badMagic, 100, false, 2,
         "*This is not a ilambdyn restart file on 0\n*Failed to load ilambdyn restart file on 0\n"},
        {"cut magic", good.substr(0, 3), 100, false, 2, "*Failed to read ilambdyn stamp on 0\n"},
        {"no stamp", good.substr(0, 10), 100, false, 2, "*Failed to read restart file:\"f.rst\", @iCode\n"},
        {"bad stamp", badStamp, 100, false, 2, "*Error machine code\n"},
        {"no version", good.substr(0, 12), 100, false, 2, "**Failed to load data version indicator\n"},
        {"no step", good.substr(0, 19), 100, false, 2, "**Failed to read restart file:\"f.rst\", @iStep\n"},
        {"old-layout flag on a new file", good, 100, true, 2, "*Error machine code\n"},
        {"other count", good, 100, false, 3, "**Restart file \"f.rst\" holds 2 lambdas, the object has 3\n"},
        {"cut header", good.substr(0, 30), 100, false, 2, "**Failed to read restart file:\"f.rst\", @tbath\n"},
        {"cut arrays", good.substr(0, good.size() - 1), 100, false, 2,
         "**Failed to read restart file:\"f.rst\", @arrays\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(tavirtest::writefile("f.rst", c.bytes));
        CmdLambdaDyn ld;
        fill(ld, c.n);
        // For two variables fill() gives the same arrays as the file holds, so this value, 4
        // against the file's 9, is what would betray a header copied before the refusal.
        ld.m_prtfrq = 4;
        ld.m_rstFileName = "f.rst";
        // With the flag set, reading starts at the stamp, so the first four letters of the magic
        // are taken for a machine code and refused.
        if (c.oldFlag) ld.SetOldApr092009RstFmt();
        const auto before = snapshot(ld);
        LogCapture log;
        EXPECT_FALSE(ld.LoadRstFile(c.step)) << c.what;
        EXPECT_TRUE(log.has(c.message)) << c.what << ": " << log.text();
        EXPECT_EQ(snapshot(ld), before) << c.what;
    }
    // old layout read with the flag
    std::string old = good;
    // The old layout has neither version nor magic. The version at bytes 12 to 15 goes first,
    // because erasing the magic would shift it to offset 4.
    old.erase(12, 4);
    old.erase(0, 8);
    ASSERT_TRUE(tavirtest::writefile("old.rst", old));
    CmdLambdaDyn o;
    o.Init(2);
    o.m_rstFileName = "old.rst";
    o.SetOldApr092009RstFmt();
    EXPECT_TRUE(o.LoadRstFile(100));
    EXPECT_EQ(snapshot(o), snapshot(w));
}

TEST_F(LambdaDynRst, PrintingProcessWritesAndKeepsACopyWithoutAShell)
{
    CmdLambdaDyn ld;
    fill(ld);
    CmpiUtility::m_breplicaoutput = false;
    // A process that does not print returns success without writing a file, so callers need not
    // take this for an error.
    EXPECT_TRUE(ld.SaveRstFile(100, true));
    EXPECT_FALSE(tavirtest::fileexists("lambdyn.rst"));
    CmpiUtility::m_breplicaoutput = true;
    EXPECT_TRUE(ld.SaveRstFile(100, true));
    EXPECT_TRUE(ld.IsHasRestartFile());
    // The copy's name is the restart name followed by "__#" and the step, and its bytes are the
    // same.
    EXPECT_EQ(tavirtest::readfile("lambdyn.rst__#100"), tavirtest::readfile("lambdyn.rst"));
    // The semicolon, blanks and $( ) would act as commands on a shell command line; here the whole
    // string has to turn up unchanged as a file name.
    const std::string evil = "l;touch pwned #$(touch pwned2).rst";
    ld.m_rstFileName = evil;
    EXPECT_TRUE(ld.SaveRstFile(7, true));
    EXPECT_TRUE(tavirtest::fileexists(evil + "__#7"));
    EXPECT_FALSE(tavirtest::fileexists("pwned") || tavirtest::fileexists("pwned2"));
    // a failed write reports and keeps the old file
    ld.m_rstFileName = "lambdyn.rst";
    const std::string old = tavirtest::readfile("lambdyn.rst");
    // Changes the state, so that a file overwritten by the failing save would differ from the
    // bytes kept in old.
    ld.m_Xlambdas[0] = -5.0;
    {
        // The block covers only the save; it ends with this scope, before the old file is read
        // back.
        tavirtest::NoNewFiles block;
        ASSERT_TRUE(block.ok());
        EXPECT_FALSE(ld.SaveRstFile(101, false));
    }
    EXPECT_TRUE(m_log.has("**Failed to write LambdaDyn restart file: \"lambdyn.rst\"\n"));
    EXPECT_EQ(tavirtest::readfile("lambdyn.rst"), old);
}

} // namespace
