// The Fourier-path restart file: a round trip with and without knots, a file
// of the other byte order written by Python (data/fopath_be.rst), the old
// layout, every refusal with its message and the path left as it was, the
// copy kept per step without a shell, and writes that fail without harming
// the file already there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bias/mdfourierpath.h"
#include "bias_testutil.h"

namespace {

using namespace biastest;

// A path of 2 variables, 3 sine terms and 4 knot intervals whose every
// saved value is distinct.
void fill(CmdFourierPath& p, int ndim = 2, int nterms = 3, int nknots = 4)
{
    // A failed ASSERT_TRUE returns from fill only, not from the test that called it. The last
    // argument ends up in m_bAllDims, so a filled path has that flag set.
    ASSERT_TRUE(p.InitDimension(ndim, nterms, nknots, true));
    double x = 0.125;
    // These are all the arrays that snapshot compares; one left out here would keep its initial
    // contents and could no longer show a load that skips it.
    std::vector<double>* arrays[] = {&p.m_qA,      &p.m_qB,         &p.m_qAMin,      &p.m_qAMax,    &p.m_qBMin,
                                     &p.m_qBMax,   &p.m_qLambda,    &p.m_dqLambda,   &p.m_d2qLambda, &p.m_kforce,
                                     &p.m_coefs,   &p.m_knotForces, &p.m_knotCounts, &p.m_knots,    &p.m_knotWeights,
                                     &p.m_knotAux, &p.m_knotMetrics};
    // Values run on across the arrays: with the default sizes there are 86 of them, from 1.125 to
    // 86.125. Each is exact in binary, so a round trip can be compared with ==, and arrays read in
    // the wrong order show up.
    for (std::vector<double>* a : arrays)
        for (double& v : *a) v = (x += 1.0);
    p.m_bRstFlag1 = true;
    p.m_bEndsFixed = false;
    // A path fresh from InitDimension has 0.1 here, so 0.3 tells a loaded factor from an untouched
    // one.
    p.m_smoothFactor = 0.3;
}

// Everything the file carries, for "the path is unchanged" comparisons.
std::vector<std::vector<double>> snapshot(const CmdFourierPath& p)
{
    // Flags and sizes are cast to double so that everything fits one type and a single == covers
    // it. With the sizes included, a refused load that had already resized the path would be
    // noticed too.
    return {p.m_qA,         p.m_qB,        p.m_qAMin,      p.m_qAMax,
            p.m_qBMin,      p.m_qBMax,     p.m_qLambda,    p.m_dqLambda,
            p.m_d2qLambda,  p.m_kforce,    p.m_coefs,      p.m_knotForces,
            p.m_knotCounts, p.m_knots,     p.m_knotWeights, p.m_knotAux,
            p.m_knotMetrics,
            {(double)p.m_bRstFlag1, (double)p.m_bRstFlag2, (double)p.m_bEndsFixed, (double)p.m_bAllDims,
             p.m_smoothFactor, (double)p.m_ndim, (double)p.m_nterms, (double)p.m_nknots}};
}

// Each test runs with m_dir as its working folder, so the bare file names used below all land
// there. The old working folder is kept in m_cwd, and TearDown returns to it before the members
// are destroyed.
class FourierPathRst : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(m_cwd, sizeof(m_cwd)));
        ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(m_cwd), 0); }
    // the bytes of a file written by the program at step
    std::string written(int step, bool withKnots)
    {
        // Every call builds the same path, so two results differ only through step and withKnots.
        // The file w.rst stays behind in the scratch folder and is overwritten by the next call.
        CmdFourierPath p;
        fill(p);
        p.m_rstFileName = "w.rst";
        // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_TRUE(p.SaveRstFile(step, withKnots, false));
        return tavirtest::readfile("w.rst");
    }
    ScratchDir m_dir;
    WriterGuard m_guard;
    LogCapture m_log;
    char m_cwd[4096];
};

TEST_F(FourierPathRst, RoundTripWithAndWithoutKnots)
{
    CmdFourierPath a;
    fill(a);
    // No file name is set here, so the path's default, fopath.rst, is used. The arguments are the
    // step, whether knots are written, and whether a copy is kept for that step.
    EXPECT_TRUE(a.SaveRstFile(5000, true, false));
    // header offsets of the layout
    const std::string bytes = tavirtest::readfile("fopath.rst");
    // The sum is 732 bytes: a 28-byte header, ten vectors of 2 doubles, a 4-byte count, 6
    // coefficients, the smoothing factor, another 4-byte count, then the knot arrays for 5 knots,
    // since 4 intervals have 5 ends.
    ASSERT_EQ(bytes.size(), 28u + 8 * 20 + 4 + 8 * 6 + 8 + 4 + 8 * (10 + 5 + 10 + 5 + 10 + 20));
    EXPECT_EQ(bytes.substr(0, 8), "fopath  ");
    // The four flag bytes follow magic (8), stamp (4), version (4) and step (4). The explicit
    // length 4 is needed because the expected string contains zero bytes.
    EXPECT_EQ(std::string(bytes.data() + 20, 4), std::string("\1\0\0\1", 4));
    CmdFourierPath b;
    // Initialised with false where the saved path had true, so the snapshots can match only if
    // m_bAllDims comes from the file.
    ASSERT_TRUE(b.InitDimension(2, 3, 4, false));
    std::string out = Stdout([&] { EXPECT_TRUE(b.LoadRstFile(5000, true)); });
    EXPECT_EQ(snapshot(b), snapshot(a));
    EXPECT_EQ(out, "\n@@@ meta restart file machine stamp code: 2\n@@@ little endian, no swap needed"
                   "\n@@@ file version: 1\n@@@ reading FourierPath restart @ mdstep: 5000");
    // read without the knots: the path comes, the knots stay
    CmdFourierPath c;
    ASSERT_TRUE(c.InitDimension(2, 3, 4, true));
    Stdout([&] { EXPECT_TRUE(c.LoadRstFile(5000, false)); });
    EXPECT_EQ(c.m_coefs, a.m_coefs);
    EXPECT_EQ(c.m_kforce, a.m_kforce);
    EXPECT_EQ(c.m_knots, std::vector<double>(10, 0.0));
    // The smoothing factor is stored with the knot part, so a load without knots leaves the
    // initial 0.1 and not the saved 0.3.
    EXPECT_EQ(c.m_smoothFactor, 0.1);
}

TEST_F(FourierPathRst, FileOfTheOtherByteOrderLoadsWithTheSameValues)
{
    Table t("fopath_be.txt");
    ASSERT_TRUE(t.ok());
    CmdFourierPath p;
    // The sizes row holds ndim, nterms, knot intervals and step, in that order. The path must have
    // the file's sizes before loading, as a mismatch is refused.
    ASSERT_TRUE(p.InitDimension((int)t["sizes"][0], (int)t["sizes"][1], (int)t["sizes"][2], false));
    p.m_rstFileName = DataPath("fopath_be.rst");
    std::string out = Stdout([&] { EXPECT_TRUE(p.LoadRstFile((int)t["sizes"][3], true)); });
    EXPECT_TRUE(Has(out, "\n@@@ meta restart file machine stamp code: 2\n@@@ big endian, need swap")) << out;
    EXPECT_EQ(p.m_bRstFlag1, true);
    EXPECT_EQ(p.m_bRstFlag2, false);
    EXPECT_EQ(p.m_bEndsFixed, false);
    EXPECT_EQ(p.m_bAllDims, true);
    const std::vector<double>* vecs[10] = {&p.m_qA,    &p.m_qB,      &p.m_qAMin,    &p.m_qAMax,     &p.m_qBMin,
                                           &p.m_qBMax, &p.m_qLambda, &p.m_dqLambda, &p.m_d2qLambda, &p.m_kforce};
    // The fixture lays the ten vectors end to end, two values each, so m_kforce (v = 9) is at 18
    // and 19. Comparison is exact because swapping bytes does not round.
    for (int v = 0; v < 10; v++)
        for (int j = 0; j < 2; j++) EXPECT_EQ((*vecs[v])[j], t["vecs"][2 * v + j]) << v;
    EXPECT_EQ(p.m_coefs, t["coefs"]);
    EXPECT_EQ(p.m_smoothFactor, t.one("smooth"));
    EXPECT_EQ(p.m_knotForces, t["knotForces"]);
    EXPECT_EQ(p.m_knotCounts, t["knotCounts"]);
    EXPECT_EQ(p.m_knots, t["knots"]);
    EXPECT_EQ(p.m_knotWeights, t["knotWeights"]);
    EXPECT_EQ(p.m_knotAux, t["knotAux"]);
    EXPECT_EQ(p.m_knotMetrics, t["knotMetrics"]);
}

TEST_F(FourierPathRst, OldLayoutHasNoMagicAndNoVersion)
{
    std::string bytes = written(77, true);
    // The version goes first: erasing the magic would move it from offset 12 to offset 4.
    bytes.erase(12, 4);   // the version
    bytes.erase(0, 8);    // the magic
    ASSERT_TRUE(tavirtest::writefile("old.rst", bytes));
    CmdFourierPath a, b;
    fill(a);
    ASSERT_TRUE(b.InitDimension(2, 3, 4, true));
    b.SetOldApr092009RstFmt();
    b.m_rstFileName = "old.rst";
    std::string out = Stdout([&] { EXPECT_TRUE(b.LoadRstFile(77, true)); });
    EXPECT_FALSE(Has(out, "file version"));
    EXPECT_EQ(snapshot(b), snapshot(a));
}

TEST_F(FourierPathRst, RefusalsLeaveThePathAsItWas)
{
    const std::string good = written(5000, true), bare = written(5000, false);
    std::string badStamp = good;
    // Byte 8 is the first byte of the stamp, right after the 8-byte magic.
    badStamp[8] = 3;
    std::string badMagic = good;
    badMagic.replace(0, 8, "notfopat");
    // step, withKnots and oldFlag steer the load; the three sizes are those of the receiving path.
    // The cuts fall inside a field: 14 bytes end within the version (12 to 15), 18 within the step
    // (16 to 19), and 28 + 160 + 4 + 20 = 212 after two and a half of the six coefficients. With
    // the old-layout flag the first bytes of the magic are taken for the stamp.
    struct {
        const char* what;
        std::string bytes;
        int step;
        bool withKnots, oldFlag;
        int ndim, nterms, nknots;
        std::string message;
    } cases[] = {
        {"wrong step", good, 6000, true, false, 2, 3, 4, "\nRequired MD @6000 != 5000 in restart file"},
        {"wrong magic", badMagic, 5000, true, false, 2, 3, 4,
         "\n**This is not a fopath restart file\n**Failed to load fopath restart file"},
        {"cut magic", good.substr(0, 5), 5000, true, false, 2, 3, 4, "\n**Failed to read fopath stamp"},
        {"no stamp", good.substr(0, 8), 5000, true, false, 2, 3, 4, "\n**Failed to read restart file:\"f.rst\", @iCode"},
        {"bad stamp", badStamp, 5000, true, false, 2, 3, 4, "\n**Error machine code"},
        {"no version", good.substr(0, 14), 5000, true, false, 2, 3, 4, "\n**Failed to load data version indicator"},
        {"no step", good.substr(0, 18), 5000, true, false, 2, 3, 4, "\n**Failed to read restart file:\"f.rst\", @iStep"},
        {"old-layout flag on a new file", good, 5000, true, true, 2, 3, 4, "\n**Error machine code"},
        {"other ndim", good, 5000, true, false, 3, 3, 4, "\n**Restart file \"f.rst\" holds ndim=2, the path has 3"},
        {"other nterms", good, 5000, true, false, 2, 5, 4, "\n**Restart file \"f.rst\" holds nterms=3, the path has 5"},
        {"other knot count", good, 5000, true, false, 2, 3, 6, "\n**Restart file \"f.rst\" holds knots=4, the path has 6"},
        {"cut in the coefficients", good.substr(0, 28 + 160 + 4 + 20), 5000, false, false, 2, 3, 4,
         "\n**Failed to read restart file:\"f.rst\", @coefs"},
        {"cut in the knots", good.substr(0, good.size() - 3), 5000, true, false, 2, 3, 4,
         "\n**Failed to read restart file:\"f.rst\", @knots"},
        {"no knots in the file", bare, 5000, true, false, 2, 3, 4,
         "\n**Failed to read restart file:\"f.rst\", @smoothing factor"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(tavirtest::writefile("f.rst", c.bytes));
        CmdFourierPath p;
        fill(p, c.ndim, c.nterms, c.nknots);
        p.m_rstFileName = "f.rst";
        if (c.oldFlag) p.SetOldApr092009RstFmt();
        // Taken after every setter and just before the load, so any difference afterwards comes
        // from the load itself.
        const auto before = snapshot(p);
        // Starts as true so that only a false returned by LoadRstFile passes the check.
        bool ok = true;
        const std::string out = Stdout([&] { ok = p.LoadRstFile(c.step, c.withKnots); });
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(Has(out, c.message)) << c.what << ": " << out;
        // Cuts late in the file matter most here: by then the earlier fields have been read, yet
        // none of them may have reached the path.
        EXPECT_EQ(snapshot(p), before) << c.what;
    }
    // a missing file: the open service reports it
    CmdFourierPath p;
    fill(p);
    p.m_rstFileName = "none.rst";
    EXPECT_FALSE(p.LoadRstFile(5000, true));
    EXPECT_FALSE(p.IsHasRestartFile());
    EXPECT_TRUE(m_log.has("* Failed to open file \"none.rst\" for read"));
}

TEST_F(FourierPathRst, KeepCopyRunsNoShell)
{
    // Quotes, $( ), semicolons and backticks are legal in a file name but special to a shell,
    // which could run the touch commands. There is no slash, so the name stays in the scratch
    // folder.
    const std::string name = "fo\"$(touch pwned); touch pwned2;'x`touch pwned3`.rst";
    CmdFourierPath p;
    fill(p);
    p.m_rstFileName = name;
    EXPECT_TRUE(p.SaveRstFile(5000, true, true));
    EXPECT_TRUE(tavirtest::fileexists(name));
    EXPECT_EQ(tavirtest::readfile(name + "__#5000"), tavirtest::readfile(name));
    EXPECT_TRUE(p.IsHasRestartFile());
    for (const char* f : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(tavirtest::fileexists(f)) << f;
    // a later save replaces the copy of the same step
    p.m_coefs[0] = -1.0;
    // The changed coefficient makes the new bytes differ from the first save, so a stale copy
    // would fail the comparison below.
    EXPECT_TRUE(p.SaveRstFile(5000, true, true));
    EXPECT_EQ(tavirtest::readfile(name + "__#5000"), tavirtest::readfile(name));
}

TEST_F(FourierPathRst, FailedWritesKeepTheOldFile)
{
    // This also leaves w.rst on disk as the file to be preserved. It carries step 1 while the save
    // below uses step 2, so a replaced file could not compare equal.
    const std::string old = written(1, true);
    CmdFourierPath p;
    fill(p);
    p.m_rstFileName = "w.rst";
    // the temporary cannot be made: the old file stays whole
    std::string out = Stdout([&] {
        // The block lasts only as long as the lambda, and mkdir further down needs to create an
        // entry again.
        tavirtest::NoNewFiles block;
        ASSERT_TRUE(block.ok());
        EXPECT_FALSE(p.SaveRstFile(2, true, false));
    });
    EXPECT_TRUE(Has(out, "\n**Failed to write Fourier Path restart file: \"w.rst\"")) << out;
    EXPECT_EQ(tavirtest::readfile("w.rst"), old);
    // the target is a folder: the rename fails and the temporary goes
    ASSERT_EQ(mkdir("dir.rst", 0700), 0);
    p.m_rstFileName = "dir.rst";
    Stdout([&] { EXPECT_FALSE(p.SaveRstFile(2, true, false)); });
    EXPECT_EQ(tavirtest::temporariesBeside("dir.rst"), 0);
    // a path that was never set up is not saved
    CmdFourierPath none;
    // InitDimension was never called on this path; the save has to refuse before any file appears
    // under the name.
    none.m_rstFileName = "none.rst";
    Stdout([&] { EXPECT_FALSE(none.SaveRstFile(1, false, false)); });
    EXPECT_FALSE(tavirtest::fileexists("none.rst"));
}

TEST_F(FourierPathRst, OnlyTheFileWritingProcessWritesAndBackupsAreKept)
{
    CmdFourierPath p;
    fill(p);
    p.m_rstFileName = "r.rst";
    // With a nonzero m_inode the save writes nothing but still returns true, so callers on the
    // other processes do not take it for a failure.
    CmpiUtility::m_inode = 1;
    EXPECT_TRUE(p.SaveRstFile(3, true, true));
    EXPECT_FALSE(tavirtest::fileexists("r.rst"));
    CmpiUtility::m_inode = 0;
    ASSERT_TRUE(tavirtest::writefile("r.rst", "old"));
    // The flag is global to the process, not part of the path, and takes effect because r.rst
    // already exists.
    CsysUtility::m_mainargv.backup = true;
    EXPECT_TRUE(p.SaveRstFile(3, true, false));
    EXPECT_NE(tavirtest::readfile("r.rst"), "old");
    EXPECT_TRUE(m_log.has("<< Backuped file \"r.rst\""));
}

} // namespace
