// The trajectory commands run as scripts inside the test process, on a
// small hand-written system and own-format files from the independent
// Python writer (tests/trajectory/trjfiles.py): the input list and its
// variables, the frame cursor, cuts and joins byte for byte, recentred
// rewrites, time series lines, calc's variables and potential-map points,
// coordinate loads by time, release, and every refusal with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "interp/cmd_testutil.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/trj_testutil.h"

namespace {

using cmdtest::FileExists;
using cmdtest::ReadFile;
using cmdtest::WriteFile;
using trjtest::FrameDesc;
using trjtest::framesAt;
using trjtest::writeKivel;

// Aggregate-initialised by position, so the field order matters to the brace lists in chain() and
// in the bounding-box test. The struct does not own name: it must point at a literal or static
// text that outlives the vector.
struct AtomSpec {
    int resid;
    const char* name;
    double mass;
    double charge;
};

// The own system file of the atoms (segment W, residue WAT), positions 0,
// with a cell when box > 0.
std::string msfText(const std::vector<AtomSpec>& atoms, double box)
{
    std::string s;
    char line[512];
    // A box of 0 leaves the [BOX] line out altogether, and the system then has no cell. The tests
    // that recentre into the 40 A cell pass 40.0 here and give the trajectory frames the same
    // cell.
    if (box > 0) {
        snprintf(line, sizeof(line), "[BOX] orthorhombic %.8f %.8f %.8f 90 90 90\n", box, box, box);
        s += line;
    }
    snprintf(line, sizeof(line), "[ATOMS] %d\n", (int)atoms.size());
    s += line;
    for (size_t k = 0; k < atoms.size(); k++) {
        const AtomSpec& a = atoms[k];
        // The charge goes before the mass here, the reverse of their order in AtomSpec. The atom
        // index k counts from 0 while the residue numbers come from the caller.
        // CalcPublishesItsValues finds and replaces the literal "0.0 0.0 0.0" after "OT ", so a
        // change to that text must be made there too.
        snprintf(line, sizeof(line),
                 "ATOM %d W %d WAT %s OT 0.0 0.0 0.0 %.6f %.6f 0 0.000000 1.768200 1.000000 0.000000 -0.003011 "
                 "-1.000000\n",
                 (int)k, a.resid, a.name, a.charge, a.mass);
        s += line;
    }
    return s;
}

// n atoms, each its own residue 1 .. n, masses 1 .. n
std::vector<AtomSpec> chain(int n)
{
    // Static, because AtomSpec keeps the bare pointer. Names repeat after twelve atoms, so a
    // selection by resid, not by name, is what picks out one atom of a longer chain.
    static const char* names[] = {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11", "A12"};
    std::vector<AtomSpec> v;
    // The unequal masses let a test tell a mass-weighted centre from a plain mean: atoms 1 and 2
    // weigh 1 and 2, so their mass centre is (x1 + 2 * x2) / 3. Charges are 0.
    for (int k = 0; k < n; k++) v.push_back({k + 1, names[k % 12], (double)(k + 1), 0.0});
    return v;
}

// seeded positions of n atoms in frame f, within 10 A of the origin
std::vector<double> pos(int n, int f)
{
    // The sine gives each coordinate its own value within 8 A, and 0.1 * f shifts the whole frame.
    // No random generator is involved, so the expected values can be computed again from n and f
    // alone. For f = 0 the first coordinate is 0.
    std::vector<double> x(3 * (size_t)n);
    for (int i = 0; i < n; i++)
        for (int d = 0; d < 3; d++) x[3 * (size_t)i + d] = 8.0 * std::sin(0.9 * i + 1.7 * d + 0.31 * f) + 0.1 * f;
    return x;
}

// Builds one frame per step, with the time following from step and dt: step 10 at dt 0.1 is 1 ps.
// tag keeps files apart that share steps or atom counts, and a null cell stands for frames without
// one.
std::vector<FrameDesc> seeded(int n, const std::vector<long>& steps, double dt, int tag,
                              const CmdCrystalUnit* cell = nullptr)
{
    std::vector<std::vector<double>> xyz;
    // The frame number given to pos() is the step plus 37 * tag: step 10 with tag 1 uses f = 47,
    // with tag 2 f = 84. Step 1000 with tag 1 gives f = 1037, a shift of 103.7 A, so a recentring
    // has real work to do.
    for (long s : steps) xyz.push_back(pos(n, (int)s + 37 * tag));
    return framesAt(steps, dt, xyz, cell);
}

// Scripts act on process-wide globals (g_psf, g_core, g_ffPara, g_trj), so what one Run() loads is
// still there for the next Run() of the same test. The fixture empties this state around each
// test, so that the tests do not depend on their order.
class TrjCmds : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        // The trajectory files come from a Python writer, so without an interpreter there is no
        // input to test. The skip returns from SetUp at once, but TearDown still runs; it then
        // stores the initial value of m_backup.
        if (!trjtest::havePython()) GTEST_SKIP() << trjtest::PYTHON << " is not installed";
        // The flag is static and outlives the test, so its value is kept here and put back in
        // TearDown.
        m_backup = CsysUtility::m_mainargv.backup;
        CsysUtility::m_mainargv.backup = false;
        // An input list or cursor left by an earlier test would change ntotframes and feed
        // commands that name no intrj.
        g_trj.clearInTrjfile();
        g_trj.TrjRewind();
    }
    void TearDown() override
    {
        // Deleting a null pointer does nothing, so this also holds for tests that loaded no system
        // or no engine. The pointers are nulled afterwards because the next test looks at the same
        // globals; a test that deletes g_psf itself must null it too, or it would be deleted twice
        // here.
        delete g_psf;
        delete g_core;
        delete g_ffPara;
        g_psf = nullptr;
        g_core = nullptr;
        g_ffPara = nullptr;
        g_trj.clearInTrjfile();
        g_trj.TrjRewind();
        CsysUtility::m_mainargv.backup = m_backup;
        cmdtest::CmdTest::TearDown();
    }
    // the system of n chain atoms in sys.msf, loaded by the first line
    std::string system(int n, double box = 0.0)
    {
        // The file is written when system() is called, but nothing is loaded until the returned
        // line runs in a script. Callers put the line in front of their own commands. A second
        // call in one test overwrites sys.msf.
        WriteFile(m_dir / "sys.msf", msfText(chain(n), box));
        return "loadmsf sys.msf\n";
    }
    // Scripts name their files relative to the test directory, while the test code opens them
    // through this full path; both mean the same file.
    std::string path(const std::string& name) const { return m_dir / name; }
    // The starting value matters only after a skipped SetUp, when the flag was not saved.
    bool m_backup = true;
};

// coordinate d of system atom i
double crd(int i, int d)
{
    // Needs a loaded system, since g_psf is dereferenced unchecked. Coordinates that came from a
    // trajectory passed through float32, so the tests compare this value with (double)(float) of
    // the source number, which allows exact equality.
    const CmdXYZCoord& c = g_psf->GetAtoms()[i].m_crd;
    return d == 0 ? c.x : (d == 1 ? c.y : c.z);
}

// byte range [from, from + n) of a file
std::string bytes(const std::string& text, size_t from, size_t n) { return text.substr(from, n); }

// ------------------------------------------------------------ trjin, cursor

TEST_F(TrjCmds, TrjinListsReportsAndPublishes)
{
    // Steps 10, 20 and 30 at 0.1 ps are 1, 2 and 3 ps; the second file goes on with 4 and 5 ps.
    // Together they give the 5 frames and the range 1 to 5 checked below.
    ASSERT_TRUE(writeKivel(path("a.trj"), 3, seeded(3, {10, 20, 30}, 0.1, 1)));
    ASSERT_TRUE(writeKivel(path("b.trj"), 3, seeded(3, {40, 50}, 0.1, 2)));
    std::string log;
    ASSERT_TRUE(Run("trjin file=a.trj file=b.trj\n", &log)) << log;
    EXPECT_EQ(Var("ntotframes"), "5");
    EXPECT_EQ(Var("timestart"), "1");
    EXPECT_EQ(Var("timeend"), "5");
    EXPECT_NE(log.find("Trj file a.trj \t has 3 frames from 1 ps to 3 ps"), std::string::npos) << log;

    // The order of the names decides here: a readable file followed by an absent one fails, while
    // the same pair the other way round succeeds and just reports the absent file.
    EXPECT_FALSE(Run("trjin file=a.trj file=missing.trj\n", &log));
    EXPECT_NE(log.find("** no file \"missing.trj\" found \n"), std::string::npos) << log;
    ASSERT_TRUE(Run("trjin file=missing.trj file=a.trj\n", &log)) << log;
    EXPECT_NE(log.find("file missing.trj is not found\n"), std::string::npos) << log;
    // Without append the new list replaces the old one: 3 frames from a.trj, not 5 + 3.
    EXPECT_EQ(Var("ntotframes"), "3");
    EXPECT_FALSE(Run("trjin file=a.trj format=dcd\n", &log));
    EXPECT_NE(log.find("** format=dcd: format takes QEX, KIVEL or tavir\n"), std::string::npos) << log;
    // The format words are accepted in other letter cases, and fmt works as a second name of the
    // key.
    EXPECT_TRUE(Run("trjin file=a.trj format=qex\ntrjin file=a.trj fmt=Tavir\n", &log)) << log;

    // append keeps the list and rewinds the cursor to its first frame
    ASSERT_TRUE(Run(system(3) + "trjin file=a.trj\ntrjreadnextframe\ntrjreadnextframe\n"
                                "trjin file=b.trj append\ntrjreadnextframe\n",
                    &log))
        << log;
    // 3 frames of a.trj plus 2 of b.trj. Two frames had been read before the append, so a cursor
    // that stayed in place would now give 3 ps; the expected 1 ps shows the rewind.
    EXPECT_EQ(Var("ntotframes"), "5");
    EXPECT_EQ(Var("curmdtime"), "1");
}

// Follows the cursor over the border between two files, past the end, back to the start, and into
// the refusal without a system.
TEST_F(TrjCmds, ReadNextFrameLoadsTheSystemUntilTheEnd)
{
    // Times run on from one file to the next: 0, 0.5 and 1 ps in a, 1.5 and 2 ps in b. The fourth
    // read therefore has to leave a and open b.
    const auto a = seeded(4, {0, 10, 20}, 0.05, 1), b = seeded(4, {30, 40}, 0.05, 2);
    ASSERT_TRUE(writeKivel(path("a.trj"), 4, a));
    ASSERT_TRUE(writeKivel(path("b.trj"), 4, b));
    std::string script = system(4) + "trjin file=a.trj file=b.trj\n";
    std::string log;
    for (int k = 0; k < 4; k++) script += "trjreadnextframe\n";
    ASSERT_TRUE(Run(script, &log)) << log;
    EXPECT_EQ(Var("curmdtime"), "1.5");
    // the fourth frame is the first of b
    for (int i = 0; i < 4; i++)
        for (int d = 0; d < 3; d++)
            EXPECT_EQ(crd(i, d), (double)(float)b[0].xyz[3 * i + d]);
    // The first of these reads takes the fifth and last frame, the second finds nothing. Reaching
    // the end is no error: the command succeeds and publishes -1, which a script can test to leave
    // its loop.
    ASSERT_TRUE(Run("trjreadnextframe\ntrjreadnextframe\n", &log)) << log;
    EXPECT_EQ(Var("curmdtime"), "-1");
    // A further read past the end must give -1 again and not start over; only the rewind below
    // brings the first frame back.
    ASSERT_TRUE(Run("trjreadnextframe\n", &log)) << log;
    EXPECT_EQ(Var("curmdtime"), "-1");
    ASSERT_TRUE(Run("trjrewind\ntrjreadnextframe\n", &log)) << log;
    EXPECT_EQ(Var("curmdtime"), "0");
    // The list still holds frames, so the refusal that follows comes from the absent system alone.
    // Nulling the pointer also keeps TearDown from deleting it again.
    delete g_psf;
    g_psf = nullptr;
    EXPECT_FALSE(Run("trjreadnextframe\n", &log));
    EXPECT_NE(log.find("please build or load a MD system first"), std::string::npos) << log;
}

// -------------------------------------------------------------------- trjout

TEST_F(TrjCmds, TrjoutCutsAndJoinsByteForByte)
{
    const int n = 3;
    // Bytes per frame: 12 for the three float32 coordinates of an atom, and 52 that do not depend
    // on the atom count. With n = 3 a frame takes 88 bytes, and the first one starts after the
    // 64-byte file header.
    const size_t frame = 12 * n + 52;
    std::vector<long> steps;
    for (long s = 0; s <= 40; s++) steps.push_back(s * 250);  // every 0.5 ps to 20 ps
    ASSERT_TRUE(writeKivel(path("a.trj"), n, seeded(n, steps, 0.002, 1)));
    std::string log;
    // The window of 5 to 10 ps holds frames 10 to 20, which are 11. The stride of 1 ps takes every
    // second one of them, at 5, 6, 7, 8, 9 and 10 ps, hence "6 of 11".
    ASSERT_TRUE(Run("trjout file=cut.trj intrj=a.trj timestart=5 timeend=10 timestride=1\n", &log)) << log;
    EXPECT_NE(log.find("total 6 of 11 frames saved to file cut.trj\n"), std::string::npos) << log;
    const std::string in = ReadFile(path("a.trj")), cut = ReadFile(path("cut.trj"));
    // The expected file is put together from the bytes of the input, so a cut that decoded and
    // re-encoded a frame with any difference would show. Frame k begins at 64 + k * 88.
    std::string want = bytes(in, 0, 64);
    for (int k = 10; k <= 20; k += 2) want += bytes(in, 64 + k * frame, frame);
    // Compared inside EXPECT_TRUE, so a failure does not print two binary strings into the test
    // log.
    EXPECT_TRUE(cut == want);

    // two inputs: the first one's header (its magic in lower case), frames
    // in list order; a file of another atom count is left out
    ASSERT_TRUE(writeKivel(path("b.trj"), n, seeded(n, {7, 8}, 0.01, 2), "magic kiveltrj\n"));
    ASSERT_TRUE(writeKivel(path("few.trj"), 2, seeded(2, {9}, 0.01, 3)));
    // few.trj stands between the two good files to show that a skipped input does not end the
    // join. Its frame is missing from both counts: 2 from b.trj and 6 from cut.trj make "8 of 8".
    ASSERT_TRUE(Run("trjout file=join.trj intrj=b.trj intrj=few.trj intrj=cut.trj\n", &log)) << log;
    EXPECT_NE(log.find("** trajectory file few.trj holds 2 atoms, the first input file 3: the file is skipped"),
              std::string::npos)
        << log;
    const std::string b = ReadFile(path("b.trj"));
    // b.trj is taken over whole, with its lower-case magic, and cut.trj follows without its
    // 64-byte header. The output thus has one header, that of the first input.
    EXPECT_TRUE(ReadFile(path("join.trj")) == b + cut.substr(64));
    EXPECT_NE(log.find("total 8 of 8 frames saved to file join.trj"), std::string::npos) << log;
    // the marker taken in its other letter case is said, once for the file
    const std::string told = "* the marker of trajectory file \"b.trj\" reads \"kiveltrj\", not \"KIVELTRJ\"";
    EXPECT_NE(log.find(told), std::string::npos) << log;
    // The first and the last occurrence are at the same place, so the text appears exactly once.
    EXPECT_EQ(log.find(told), log.rfind(told)) << log;

    // an output that does not open, or no output at all, fails; the
    // earlier file stays
    EXPECT_FALSE(Run("trjout file=a.trj/x.trj intrj=a.trj\n", &log));
    EXPECT_NE(log.find("** failed to open file a.trj/x.trj for writing"), std::string::npos) << log;
    EXPECT_FALSE(Run("trjout intrj=a.trj\n", &log));
    EXPECT_NE(log.find("** no output file name given"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(path("a.trj")), in);
}

// Checks the rewrite that moves coordinates, where bytes can no longer be copied: the own format
// is read back frame by frame, the DCD is checked by its record sizes.
TEST_F(TrjCmds, RecentredRewriteInTheOwnFormatAndAsDcd)
{
    const int n = 4;
    CmdCrystalUnit cell;
    // Three edge lengths and three angles. The same 40 A cube is given to the system through
    // system(n, 40.0) below.
    const double c[6] = {40, 40, 40, 90, 90, 90};
    ASSERT_TRUE(cell.Init(5, c));
    const auto frames = seeded(n, {0, 500, 1000}, 0.002, 1, &cell);
    ASSERT_TRUE(writeKivel(path("a.trj"), n, frames));
    std::string log;
    // The interval counts steps, not frames. Steps 0, 500 and 1000 are all multiples of 500, but
    // only 0 and 1000 are multiples of 1000, so own.trj gets 3 frames and own2.trj gets 2.
    ASSERT_TRUE(Run(system(n, 40.0) +
                        "trjout file=own.trj intrj=a.trj centergroup=\"resid 1:2\" frqtrj=500 trjfmt=tavir\n"
                        "trjout file=own2.trj intrj=a.trj centergroup=\"resid 1:2\" frqtrj=1000\n"
                        "trjout file=rec.dcd intrj=a.trj centergroup=\"resid 1:2\" frqtrj=500 trjfmt=charmm\n",
                    &log))
        << log;
    EXPECT_NE(log.find("Recentring to group \"resid 1:2\"\nCenter group has 2 atoms\n"), std::string::npos) << log;
    EXPECT_NE(log.find("total 3 of 3 frames saved to file own.trj"), std::string::npos) << log;
    // only the frames on the interval are written, and counted
    EXPECT_NE(log.find("total 2 of 3 frames saved to file own2.trj"), std::string::npos) << log;
    const std::string own = ReadFile(path("own.trj"));
    // 64 + 3 * (48 + 52) = 364 bytes. The recentred file has the same layout as its input, and the
    // next check wants the same header as well.
    ASSERT_EQ(own.size(), 64 + 3 * (12 * n + 52u));
    EXPECT_EQ(own.substr(0, 64), ReadFile(path("a.trj")).substr(0, 64));
    // the mass centre of residues 1 and 2 (masses 1 and 2) is at the origin
    CmdTrjIo r;
    // A reader of its own, apart from g_trj, so that checking the output does not disturb the list
    // and cursor the commands use.
    r.addInTrjfile(path("own.trj").c_str(), true);
    std::vector<double> x(3 * n);
    for (int f = 0; f < 3; f++) {
        ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
        // (1 * x1 + 2 * x2) / 3 with the masses of chain(). The tolerance is needed because the
        // shifted coordinates were rounded to float32 when written.
        for (int d = 0; d < 3; d++) EXPECT_NEAR((x[d] + 2 * x[3 + d]) / 3.0, 0.0, 1e-5) << f;
        EXPECT_EQ(r.GetCurStep(), 500 * f);
    }
    // the DCD opens with its header record, holds 3 frames with a cell
    const std::string dcd = ReadFile(path("rec.dcd"));
    ASSERT_GT(dcd.size(), 100u);
    // Copied out with memcpy because the bytes in the string need not be aligned for an int32_t. A
    // DCD is a series of Fortran records, each between two 4-byte lengths, so the file starts with
    // the 84 of its header record.
    int32_t first = 0;
    std::memcpy(&first, dcd.data(), 4);
    EXPECT_EQ(first, 84);
    EXPECT_EQ(dcd.substr(4, 4), "CORD");
    // Three records come before the frames: header, title and atom count, 92 + 252 + 12 = 356
    // bytes. A frame is a 48-byte cell record and one record per axis, 56 + 3 * 24 = 128 bytes for
    // 4 atoms, so the file has 356 + 384 = 740.
    const size_t head = (4 + 84 + 4) + (4 + 244 + 4) + (4 + 4 + 4);
    EXPECT_EQ(dcd.size(), head + 3 * ((4 + 48 + 4) + 3 * (4 + 4 * n + 4)));
}

// Molecules are wrapped by the centre of their bounding box, not their mass
// centre: one heavy and one light atom 4 A apart, with the mass centre and
// the box centre on either side of a face of the 40 A cell.
TEST_F(TrjCmds, RecentredMoleculesWrapByTheirBoundingBox)
{
    // The heavy atom weighs 100 and the light one 1, so the mass centre sits almost on the heavy
    // atom. In the first case it is at x = 19.04, inside the face at 20, while the box centre (19
    // + 23) / 2 = 21 is outside. The third case turns this round: 20.96 against 19.
    struct {
        const char* what;
        double heavy[3], light[3];  // positions in the input frame
        double shift[3];            // the translation the rewrite must apply
    } cases[] = {
        {"mass centre inside, box centre beyond +x: moved", {19, 0, 0}, {23, 0, 0}, {-40, 0, 0}},
        {"mass centre inside, box centre beyond -y: moved", {0, -19, 0}, {0, -23, 0}, {0, 40, 0}},
        {"mass centre beyond +z, box centre inside: stays", {0, 0, 21}, {0, 0, 17}, {0, 0, 0}},
    };
    const int nmol = sizeof(cases) / sizeof(cases[0]);
    // With its one atom already at the origin, recentring on this group moves nothing. A shift
    // seen in the output can thus only come from the wrapping.
    std::vector<AtomSpec> atoms = {{1, "C", 1.0, 0.0}};  // the centre group, at the origin
    std::vector<double> x = {0, 0, 0};
    for (int m = 0; m < nmol; m++) {
        // Residue numbers start at 2 because 1 is the centre group. The coordinates must be
        // appended in the same heavy, light order as the atoms, since the frame carries no names.
        atoms.push_back({m + 2, "H1", 100.0, 0.0});
        atoms.push_back({m + 2, "H2", 1.0, 0.0});
        x.insert(x.end(), cases[m].heavy, cases[m].heavy + 3);
        x.insert(x.end(), cases[m].light, cases[m].light + 3);
    }
    const int n = (int)atoms.size();
    WriteFile(m_dir / "mol.msf", msfText(atoms, 40.0));
    CmdCrystalUnit cell;
    const double c[6] = {40, 40, 40, 90, 90, 90};
    ASSERT_TRUE(cell.Init(5, c));
    ASSERT_TRUE(writeKivel(path("a.trj"), n, framesAt({0}, 0.002, {x}, &cell)));
    std::string log;
    // imggroup comes before trjout because it makes the residue the unit that is wrapped; both
    // atoms must then move together. The single frame has step 0, which frqtrj=1 lets through.
    ASSERT_TRUE(Run("loadmsf mol.msf\nimggroup method=resid\n"
                    "trjout file=rec.trj intrj=a.trj centergroup=\"resid 1\" frqtrj=1\n",
                    &log))
        << log;
    CmdTrjIo r;
    r.addInTrjfile(path("rec.trj").c_str(), true);
    std::vector<double> y(3 * (size_t)n);
    ASSERT_TRUE(r.TrjReadNextFrame(n, y.data(), nullptr, nullptr));
    // Atom 0 is the centre group, so molecule m has its heavy atom at 1 + 2 * m and its light one
    // at 2 + 2 * m: for m = 2 these are atoms 5 and 6. Both must show the same shift, or the
    // molecule was torn apart.
    for (int m = 0; m < nmol; m++) {
        SCOPED_TRACE(cases[m].what);
        for (int d = 0; d < 3; d++) {
            EXPECT_NEAR(y[3 * (1 + 2 * m) + d], cases[m].heavy[d] + cases[m].shift[d], 1e-5);
            EXPECT_NEAR(y[3 * (2 + 2 * m) + d], cases[m].light[d] + cases[m].shift[d], 1e-5);
        }
    }
}

// A cut into a DCD, recentred rewrites without frqtrj or timestep: every
// frame of the window, with the step and time it carries (frames of a
// 1 fs run every 20 steps); frqtrj and timestep change them when given.
TEST_F(TrjCmds, TrjoutKeepsEveryFrameWithItsTimeInTheFormatAsked)
{
    const int n = 4;
    CmdCrystalUnit cell;
    const double c[6] = {40, 40, 40, 90, 90, 90};
    ASSERT_TRUE(cell.Init(5, c));
    std::vector<long> steps;
    // Eleven frames at steps 0, 20, ... 200, which is 0 to 0.2 ps at 0.001 ps per step. The
    // spacing of 20 shows whether a rewrite drops frames or renumbers them when no frqtrj is
    // given.
    for (long k = 0; k <= 10; k++) steps.push_back(20 * k);
    const auto frames = seeded(n, steps, 0.001, 1, &cell);
    ASSERT_TRUE(writeKivel(path("a.trj"), n, frames));
    std::string log;
    // The first two commands give no interval and must keep 11 frames. The third keeps steps 0,
    // 100 and 200 and takes its times from the given timestep: 100 * 0.002 = 0.2 ps, where the
    // input has 0.1.
    ASSERT_TRUE(Run(system(n, 40.0) +
                        "trjout file=a1.dcd intrj=a.trj trjfmt=charmm\n"
                        "trjout file=rec.trj intrj=a.trj centergroup=\"resid 1:2\"\n"
                        "trjout file=few.trj intrj=a.trj centergroup=\"resid 1:2\" frqtrj=100 timestep=0.002\n",
                    &log))
        << log;
    EXPECT_NE(log.find("total 11 of 11 frames saved to file a1.dcd"), std::string::npos) << log;
    EXPECT_NE(log.find("total 11 of 11 frames saved to file rec.trj"), std::string::npos) << log;
    EXPECT_NE(log.find("total 3 of 11 frames saved to file few.trj"), std::string::npos) << log;

    // the recentred frames keep their steps and stored times
    const auto readBack = [&](const char* name, std::vector<long>* st, std::vector<float>* t) {
        CmdTrjIo r;
        r.addInTrjfile(path(name).c_str(), true);
        std::vector<double> x(3 * n);
        while (r.TrjReadNextFrame(n, x.data(), nullptr, nullptr)) {
            st->push_back(r.GetCurStep());
            t->push_back(r.GetCurTime());
            EXPECT_NEAR((x[0] + 2 * x[3]) / 3.0, 0.0, 1e-5) << name;
        }
    };
    std::vector<long> st;
    std::vector<float> t, want;
    readBack("rec.trj", &st, &t);
    // Rounded to float just as a stored time is, so the lists can be compared for exact equality.
    for (long s : steps) want.push_back((float)(s * 0.001));
    EXPECT_EQ(st, steps);
    EXPECT_EQ(t, want);
    st.clear();
    t.clear();
    readBack("few.trj", &st, &t);
    EXPECT_EQ(st, (std::vector<long>{0, 100, 200}));
    EXPECT_EQ(t, (std::vector<float>{0.0f, 0.2f, 0.4f}));

    // a DCD, not the own format, whose header gives 11 frames from step 0
    // every 20 steps of 1 fs; frame 3's x record holds its coordinates
    const std::string dcd = ReadFile(path("a1.dcd"));
    // As in the test above, 356 bytes come before the frames and each frame has 128 for 4 atoms;
    // 11 frames make 1764 bytes.
    const size_t head = (4 + 84 + 4) + (4 + 244 + 4) + (4 + 4 + 4), frame = (4 + 48 + 4) + 3 * (4 + 4 * n + 4);
    ASSERT_EQ(dcd.size(), head + 11 * frame);
    EXPECT_EQ(dcd.substr(4, 4), "CORD");
    int32_t w[20];
    // Skips the 4-byte record length and the 4 letters "CORD"; the 80 bytes after them fill the
    // rest of the 84-byte record.
    std::memcpy(w, dcd.data() + 8, sizeof(w));
    EXPECT_EQ(w[0], 11);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 20);
    // The last step written: 10 intervals of 20 steps.
    EXPECT_EQ(w[3], 200);
    float delta;
    // This slot of the integer header holds a float, so its bits are copied and not converted. The
    // division below must give back the step length of 0.001 ps.
    std::memcpy(&delta, &w[9], 4);
    EXPECT_NEAR(delta / 20.454828284385908, 0.001, 1e-9);
    EXPECT_EQ(w[10], 1);
    float x3[n];
    // Past the header and three whole frames, then the 56 bytes of the cell record and the 4-byte
    // length of the x record: 356 + 384 + 60 = 800. The record holds x alone, hence the step of 3
    // through the source coordinates.
    std::memcpy(x3, dcd.data() + head + 3 * frame + 56 + 4, sizeof(x3));
    for (int i = 0; i < n; i++) EXPECT_EQ(x3[i], (float)frames[3].xyz[3 * i]) << i;
}

// Every analysis that reads no frame fails, with the cause, and leaves no
// result file; trjin refuses a file of another format and keeps its list.
TEST_F(TrjCmds, AnalysisThatReadsNoFrameFailsWithTheCause)
{
    // One input for each way to end without a frame: a.trj has frames that a window or stride can
    // exclude, few.trj has the wrong atom count, and head.trj is readable but has no frame.
    ASSERT_TRUE(writeKivel(path("a.trj"), 3, seeded(3, {10, 20, 30}, 0.1, 1)));
    ASSERT_TRUE(writeKivel(path("few.trj"), 2, seeded(2, {10}, 0.1, 2)));
    ASSERT_TRUE(writeKivel(path("head.trj"), 3, {}));
    // the start of a CHARMM DCD: its 84-byte header record
    std::string dcd(4 + 84 + 4, '\0');
    const int32_t rec = 84;
    // A Fortran record has its length before and after the data: 84 at byte 0 and again at byte 88
    // = 4 + 84. The rest stays zero, so this is the start of a DCD and not a complete one.
    std::memcpy(&dcd[0], &rec, 4);
    std::memcpy(&dcd[4], "CORD", 4);
    std::memcpy(&dcd[88], &rec, 4);
    WriteFile(m_dir / "run.dcd", dcd);
    std::string log;
    ASSERT_TRUE(Run(system(3), &log)) << log;

    const std::string dcdmsg =
        "** run.dcd is not a trajectory of the own format (tavir, magic QEXTRJFF), the only one read back: it is a "
        "CHARMM DCD file\n";
    const std::string cause = "** no trajectory frame was read: ";
    // message is a std::string because several expected texts are joined from dcdmsg and cause,
    // which also fixes the order in which the reasons are logged.
    struct Case {
        const char* line;
        std::string message;
    };
    const Case cases[] = {
        {"trjcalc rgy group1=\"resid 1:3\" output=out.txt",
         cause + "no input trajectory is listed (trjin file=..., or intrj=... of the command)\n"},
        // a named file that is missing is named, not taken for no file named
        {"trjcalc rgy group1=\"resid 1:3\" intrj=gone.trj output=out.txt",
         "* input trajectory gone.trj is left out: No such file or directory\n"
         "** none of the input trajectories named can be opened (see above)\n"},
        {"trjcalc rgy group1=\"resid 1:3\" intrj=run.dcd output=out.txt",
         dcdmsg + cause + "the input trajectory could not be read (see above)\n"},
        {"trjclacrdf reference=\"resid 1:3\" intrj=few.trj intrj=run.dcd output=out.txt",
         "** trajectory file few.trj holds 2 atoms, the system 3: the file is skipped\n" + dcdmsg + cause +
             "none of the input trajectories could be read (see above)\n"},
        {"trjsearchnears centergroup=\"resid 1\" targetgroups=\"resid 2:3\" intrj=head.trj output=out.txt",
         cause + "the input trajectories hold no frame\n"},
        {"trjout file=out.txt intrj=a.trj timestart=5",
         cause + "no frame lies in the time window (the frames run from 1 to 3 ps)\n"},
        {"trjclustersearch ngroups=2 intrj=a.trj timestride=0.7",
         cause + "no frame of the time window lies on a multiple of the stride 0.7 ps\n"},
        {"trjout file=out.txt intrj=a.trj centergroup=\"resid 1\" frqtrj=7",
         "** no frame of the time window has a step that is a multiple of frqtrj=7: nothing written to out.txt\n"},
    };
    // Listing and then releasing leaves an empty list, so the first case finds no input even
    // though a file had been listed before. The other cases name their own intrj.
    ASSERT_TRUE(Run("trjin file=a.trj\nrelease trj\n", &log)) << log;
    // For the last three trajectory cases a.trj has steps 10, 20, 30 at 1, 2, 3 ps: a start at 5
    // ps is past the end, none of the times is a multiple of 0.7, and none of the steps is a
    // multiple of 7. These cases share one output name, so a file left by one would be noticed.
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(std::string(c.line) + "\n", &log)) << c.line;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.line << "\n" << log;
        EXPECT_FALSE(FileExists(m_dir / "out.txt")) << c.line;
    }
    ASSERT_TRUE(Run("trjin file=head.trj\n", &log)) << log;
    // a.trj alone would be accepted, but the refused DCD makes the whole command void. The list
    // keeps just head.trj, with its 0 frames.
    EXPECT_FALSE(Run("trjin file=a.trj file=run.dcd append\n", &log));
    EXPECT_NE(log.find(dcdmsg), std::string::npos) << log;
    ASSERT_EQ(g_trj.GetInTrjfiles().size(), 1u);
    EXPECT_EQ(Var("ntotframes"), "0");
}

// ------------------------------------------------------------------ trjcalc

TEST_F(TrjCmds, TrjcalcWritesOneLinePerFrameAndQuantity)
{
    const int n = 4;
    // One set of coordinates serves both steps, so the two lines of a result differ in time and
    // step only. The four atoms go along x, then y, then z, which makes the distance 1 and both
    // the angle and the dihedral 90 degrees.
    const std::vector<std::vector<double>> xyz = {{0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1}};
    ASSERT_TRUE(writeKivel(path("a.trj"), n, framesAt({100, 200}, 0.01, xyz)));
    std::string log;
    // A frame is read first on purpose: trjcalc must still cover both frames and not go on from
    // the cursor. It also puts coordinates into the system, from which the "current angle" in the
    // log is taken.
    ASSERT_TRUE(Run(system(n) +
                        "trjin file=a.trj\ntrjreadnextframe\n"
                        "trjcalc dist group1=\"resid 1\" group2=\"resid 2\" output=d.dat\n"
                        "trjcalc ANGLE group1=\"resid 1\" group2=\"resid 2\" group3=\"resid 3\" output=a.dat\n"
                        "trjcalc type=position select=\"resid 3:4\" output=p.dat\n"
                        "trjcalc dihe group1=\"resid 1\" group2=\"resid 2\" group3=\"resid 3\" group4=\"resid 4\""
                        " output=h.dat timestart=1.5\n",
                    &log))
        << log;
    EXPECT_EQ(ReadFile(path("d.dat")), "1.000 1  #step 100\n2.000 1  #step 200\n");
    // The file has the angle in radians, 1.5707963, while the log line checked next gives the same
    // angle as 90 degrees.
    EXPECT_EQ(ReadFile(path("a.dat")), "1.000 1.5707963  #step 100\n2.000 1.5707963  #step 200\n");
    EXPECT_NE(log.find("Angle declared:\n   current angle is: 90 \n"), std::string::npos) << log;
    // masses 3 and 4 at (1,1,0) and (1,1,1)
    EXPECT_EQ(ReadFile(path("p.dat")), "1.000 1 1 0.57142857 #step 100\n2.000 1 1 0.57142857 #step 200\n");
    // timestart=1.5 drops the frame at 1 ps, so one line is left.
    EXPECT_EQ(ReadFile(path("h.dat")), "2.000 1.5707963  #step 200\n");
    EXPECT_NE(log.find("## result is beeing output to file d.dat\n"), std::string::npos) << log;

    // refusals
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"trjcalc rmsd group1=\"resid 1:4\"", "** rmsd compares with the reference set REF1, and none is loaded: "
                                               "load one first (loadcrd ref.crd fmt=chm copy2ref1)\n"},
        {"trjcalc dist group1=\"resid 9\"", "** Invalid distance definition: group1=\"resid 9\" matches no atoms\n"},
        {"trjcalc dist group1=\"resid 1\" group2=\"resid 9\"",
         "** Invalid distance definition: group2=\"resid 9\" matches no atoms\n"},
        {"trjcalc rmsd", "** rmsd compares with the reference set REF1"},
        {"trjcalc dist", "** Invalid distance definition: group1 is not given (a selection of its atoms)\n"},
        {"trjcalc dist2line group1=\"resid 1\"", "** Invalid dist2line definition: the direction 0,0,0 has no length"},
        {"trjcalc rdf group1=\"resid 1:4\" natomref=0", "** natomref=0: natomref takes a whole number from 1 to "
                                                       "2147483647\n"},
        {"trjcalc rdf group1=\"resid 1:4\" natomr=abc", "** natomr=abc: natomr takes a whole number from 1 to "
                                                       "2147483647\n"},
        {"trjclacrdf reference=\"resid 1:4\" natomtar=-1", "** natomtar=-1: natomtar takes a whole number from 1 "
                                                          "to 2147483647\n"},
        {"trjcalc rdf group1=\"resid 1:3\" natomref=2",
         "** Invalid radial distribution: natomref=2 does not divide the 3 atoms of the centre selection into "
         "groups\n"},
        {"trjcalc rdf group1=\"resid 1:4\" cutoff=-1", "** invalid radial distribution: cutoff -1"},
        {"trjcalc rdf group1=\"resid 7\"",
         "** Invalid radial distribution: the centre selection group1=\"resid 7\" matches no atoms\n"},
        {"trjclacrdf reference=\"resid 1\" target=\"resid 7\"",
         "** Invalid radial distribution: the target selection target=\"resid 7\" matches no atoms\n"},
    };
    // The search is for a part of the log, so a case may give just the beginning of its message.
    // The system and the trajectory list stay loaded throughout, so what is refused is the setting
    // itself.
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(std::string(c.line) + "\n", &log)) << c.line;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.line << "\n" << log;
    }
    delete g_psf;
    g_psf = nullptr;
    EXPECT_FALSE(Run("trjcalc dist group1=\"resid 1\"\n", &log));
    EXPECT_NE(log.find("\n** Please load a psf first\n"), std::string::npos) << log;
}

// A quantity, method or grouping word that names nothing fails the command
// with one "**" line naming the words its key takes, and writes nothing: no
// result file of zeros, no groups.
TEST_F(TrjCmds, WordsThatNameNoQuantityFailAndWriteNothing)
{
    const int n = 3;
    ASSERT_TRUE(writeKivel(path("a.trj"), n, seeded(n, {10, 20}, 0.1, 1)));
    std::string log;
    ASSERT_TRUE(Run(system(n) + "imggroup\nclsgroup method=resid\n", &log)) << log;
    // Taken after both grouping commands have run with accepted words. The comparison at the end
    // shows that a refused word neither adds groups nor clears those already made.
    const size_t imggroups = g_psf->m_imggroups.size(), csgroups = g_psf->m_csgroups.size();
    // The list of accepted words in the middle of a message is not checked, just its beginning and
    // its end, so a new quantity does not break this test unless it changes the first or last
    // words.
    const struct {
        const char* line;
        const char* start;  // the "**" line begins so
        const char* end;    // and ends so
    } cases[] = {
        {"trjcalc rgyy group1=\"name A1\" intrj=a.trj output=r.txt", "** trjcalc rgyy: the quantity takes zrgy, ",
         ", rg or rdf (did you mean rgy?)"},
        {"trjcalc type=foo group1=\"name A1\" intrj=a.trj output=r.txt", "** type=foo: type takes zrgy, ",
         ", rg or rdf"},
        {"trjcalc command=distt group1=\"resid 1\" group2=\"resid 2\" intrj=a.trj output=r.txt",
         "** command=distt: command takes zrgy, ", ", rg or rdf (did you mean dist?)"},
        {"trjcalc group1=\"name A1\" intrj=a.trj output=r.txt", "** trjcalc: the quantity takes zrgy, ",
         ", rg or rdf"},
        {"trjcalc priaxis method=foo select=all intrj=a.trj output=r.txt", "** method=foo: method takes ",
         "residue or resid"},
        {"calc priaxis group1=all method=foo", "** method=foo: method takes ", "residue or resid"},
        {"calc foo group1=all", "** calc foo: the quantity takes zrgy, ", ", volt or voltage"},
        {"imggroup method=residues", "** method=residues: method takes ",
         "residue, resid or bond (did you mean residue?)"},
        {"clsgroup method=residue", "** method=residue: method takes ", "bond, resid or reside (did you mean reside?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(Run(std::string(c.line) + "\n", &log));
        // the command's own "**" lines (the script's failure line aside)
        std::vector<std::string> own;
        // Collects the log lines that begin with "** ". A match within a line is passed over, and
        // so is the script's own "** failed on line", which is added to a failing command's
        // message. Moving on by 3 steps over the match just handled.
        size_t at = 0;
        while ((at = log.find("** ", at)) != std::string::npos) {
            if (at == 0 || log[at - 1] == '\n') {
                const std::string line = log.substr(at, log.find('\n', at) - at);
                if (line.rfind("** failed on line", 0) != 0) own.push_back(line);
            }
            at += 3;
        }
        ASSERT_EQ(own.size(), 1u) << log;
        EXPECT_EQ(own[0].rfind(c.start, 0), 0u) << own[0];
        EXPECT_GE(own[0].size(), strlen(c.end));
        // EXPECT_GE does not stop the test, so the length is capped with std::min: for a line
        // shorter than the expected end, substr starts at 0 and the check fails instead of
        // throwing.
        EXPECT_EQ(own[0].substr(own[0].size() - std::min(own[0].size(), strlen(c.end))), c.end) << own[0];
        EXPECT_FALSE(FileExists(m_dir / "r.txt"));
        EXPECT_EQ(log.find("## result is"), std::string::npos) << log;
    }
    EXPECT_EQ(g_psf->m_imggroups.size(), imggroups);
    EXPECT_EQ(g_psf->m_csgroups.size(), csgroups);

    // the right words still run; a missing file among readable ones is
    // named and left out
    ASSERT_TRUE(Run("trjcalc rgy group1=\"name A1\" intrj=gone.trj intrj=a.trj output=r.txt\n"
                    "calc priaxis group1=all method=resid\n",
                    &log))
        << log;
    EXPECT_NE(log.find("* input trajectory gone.trj is left out: No such file or directory\n"), std::string::npos)
        << log;
    // One row for each of the steps 10 and 20, so the absent gone.trj cost no frame of a.trj.
    const std::string rows = ReadFile(path("r.txt"));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
}

// A remainder is treated differently on the two sides: target atoms that fill no group are left
// out with a note, but a centre selection that does not divide evenly is refused.
TEST_F(TrjCmds, RadialDistributionGroupsOfSeveralAtoms)
{
    std::vector<AtomSpec> atoms = chain(10);
    WriteFile(m_dir / "sys.msf", msfText(atoms, 0.0));
    ASSERT_TRUE(writeKivel(path("a.trj"), 10, framesAt({0}, 0.001, {pos(10, 1)})));
    std::string log;
    ASSERT_TRUE(Run("loadmsf sys.msf\ntrjin file=a.trj\n"
                    "trjclacrdf reference=\"resid 1:9\" natomref=3 target=\"resid 1:10\" natomtar=3 cutoff=5"
                    " output=g.dat\n",
                    &log))
        << log;
    EXPECT_NE(log.find("* natomtar=3 does not divide the 10 atoms of the target selection: its last 1 atoms belong "
                       "to no group\n"),
              std::string::npos)
        << log;
    // The note about natomtar starts with a single "* ", which this search does not match; a "** "
    // would mean an error. 9 atoms make 3 centre groups, and 10 atoms make 3 target groups with 1
    // atom over.
    EXPECT_EQ(log.find("** "), std::string::npos) << log;
    EXPECT_NE(log.find("   center group has 9 atoms, 3 groups\n   target group has 10 atoms, 3 groups\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("calc rdf for trajectory:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("## result will be saved to file g.dat\n"), std::string::npos) << log;
    const std::string table = ReadFile(path("g.dat"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 50);
    // The centre selection now has 10 atoms, and 10 = 3 * 3 + 1, the same remainder that was
    // tolerated for the target.
    EXPECT_FALSE(Run("trjclacrdf reference=\"resid 1:10\" natomref=3\n", &log));
    EXPECT_NE(log.find("** Invalid radial distribution: natomref=3 does not divide the 10 atoms of the centre "
                       "selection into groups\n"),
              std::string::npos)
        << log;
}

// --------------------------------------------------------------------- calc

TEST_F(TrjCmds, CalcPublishesItsValues)
{
    std::vector<AtomSpec> atoms = chain(4);
    std::string text = msfText(atoms, 0.0);
    // positions (0,0,0) (2,0,0) (2,2,0) (2,2,2)
    const char* crd[4] = {"0.0 0.0 0.0", "2.0 0.0 0.0", "2.0 2.0 0.0", "2.0 2.0 2.0"};
    for (int k = 0; k < 4; k++) {
        // Finds the line of atom k first, then the zero position in it. The space after the number
        // keeps atom 1 from matching 10 or more. The + 3 steps over "OT ", and 11 is the length of
        // "0.0 0.0 0.0", which each replacement also has.
        const size_t at = text.find("OT 0.0 0.0 0.0", text.find("ATOM " + std::to_string(k) + " "));
        text.replace(at + 3, 11, crd[k]);
    }
    WriteFile(m_dir / "sys.msf", text);
    std::string log;
    // The calc commands share the one variable value, so the script copies it right after each
    // command, before the next one overwrites it.
    ASSERT_TRUE(Run("loadmsf sys.msf\n"
                    "calc distance group1=\"resid 1\" group2=\"resid 2\"\nset d = $value\n"
                    "calc ANGLE group1=\"resid 1\" group2=\"resid 2\" group3=\"resid 3\"\nset a = $value\n"
                    "calc dihe group1=\"resid 1\" group2=\"resid 2\" group3=\"resid 3\" group4=\"resid 4\"\n"
                    "set h = $value\n"
                    "calc rgy group1=\"resid 1:2\"\nset g = $value\n"
                    "calc dist2plane group1=\"resid 4\" point=(0,0,1) normal=(0,0,2)\nset p = $value\n"
                    "calc position group1=\"resid 1:2\"\n",
                    &log))
        << log;
    EXPECT_EQ(Var("d"), "2");
    EXPECT_EQ(Var("a"), "90");
    EXPECT_EQ(Var("h"), "90");
    // Two atoms 2 A apart, each 1 A from their midpoint, give 1 without mass weights; weighted by
    // the masses 1 and 2 it would be about 0.943.
    EXPECT_EQ(Var("g"), "1");
    // Atom 4 has z = 2 and the plane lies at z = 1. The normal was given as (0,0,2), so a distance
    // of 1 needs it scaled to unit length, as the log line shows.
    EXPECT_EQ(Var("p"), "1");
    EXPECT_NE(log.find("Distance to plane: origin 0,0,1, normal vec 0,0,1\n              is: 1 \n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("   current dihedral angle is: 90 \n"), std::string::npos) << log;
    // Here the masses do count: (1 * 0 + 2 * 2) / 3 = 1.3333.
    EXPECT_EQ(Var("xce"), "1.33333333333");
    EXPECT_EQ(Var("yce"), "0");

    EXPECT_FALSE(Run("calc volts\n", &log));
    EXPECT_NE(log.find("** calc volts: the quantity takes zrgy, "), std::string::npos) << log;
    EXPECT_NE(log.find(", volt or voltage (did you mean volt?)\n"), std::string::npos) << log;
    // the potential map needs the engine's charges
    EXPECT_FALSE(Run("calc volt start=(0,0,0) end=(10,10,10) stride=(5,5,5)\n", &log));
    EXPECT_NE(log.find("please build or load a MD system first\n"), std::string::npos) << log;
}

// -------------------------------------------------- coordinates by their time

TEST_F(TrjCmds, CoordinatesOfTheFrameAtAFloat32Time)
{
    const int n = 3;
    std::vector<long> steps;
    for (long s = 0; s < 10; s++) steps.push_back(s);
    // Times 0 to 0.9 ps in steps of 0.1. Stored as float32 they differ slightly from the decimal
    // numbers typed in a script, so an exact comparison in double would miss frames such as 0.9.
    const auto frames = seeded(n, steps, 0.1, 1);
    ASSERT_TRUE(writeKivel(path("a.trj"), n, frames));
    std::string log;
    auto expectFrame = [&](int k) {
        for (int i = 0; i < n; i++)
            for (int d = 0; d < 3; d++)
                EXPECT_EQ(crd(i, d), (double)(float)frames[(size_t)k].xyz[3 * i + d]) << k;
    };
    ASSERT_TRUE(Run(system(n) + "loadcrd a.trj fmt=trj time=0.9\n", &log)) << log;
    expectFrame(9);
    EXPECT_NE(log.find("# loaded coordinates and box setup at 9 step, time 0.9\n"), std::string::npos) << log;
    // With no time given, the expected coordinates are those of frame 9, the last one of the file.
    ASSERT_TRUE(Run("loadcrd file=a.trj format=TRJ\n", &log)) << log;
    expectFrame(9);
    ASSERT_TRUE(Run("loadcrd file=a.trj format=tavirtrj time=0.3 copy2ref1\n", &log)) << log;
    expectFrame(3);
    EXPECT_TRUE(g_psf->m_bRef1);
    // 0.35 lies halfway between the frames at 0.3 and 0.4. The tolerance of the search covers
    // rounding only, so neither neighbour is taken.
    EXPECT_FALSE(Run("loadcrd file=a.trj format=trj time=0.35\n", &log));
    EXPECT_NE(log.find("** no frame at time 0.35 ps in the input trajectory files"), std::string::npos) << log;
    // the input list holds the coordinate file only
    ASSERT_EQ(g_trj.GetInTrjfiles().size(), 1u);
    ASSERT_TRUE(Run("loadmsf sys.msf crdfile=a.trj crdfmt=trj time=0.5\n", &log)) << log;
    expectFrame(5);
    // The time is past the end of the file. The command fails, but a system with the coordinates
    // of frame 5 must still be there afterwards, which expectFrame checks through g_psf.
    EXPECT_FALSE(Run("loadmsf sys.msf crdfile=a.trj crdfmt=trj time=7\n", &log));
    EXPECT_NE(log.find("** failed to load CHARMM format coordinate file a.trj\n"), std::string::npos) << log;
    expectFrame(5);
}

// ------------------------------------------------------------------ release

TEST_F(TrjCmds, ReleaseByName)
{
    ASSERT_TRUE(writeKivel(path("a.trj"), 2, seeded(2, {1}, 1.0, 1)));
    std::string log;
    // No system is loaded yet, and that alone makes the command fail, even for a name that is
    // known.
    EXPECT_FALSE(Run("release trj\n", &log));
    EXPECT_NE(log.find("Please load a psf first\n"), std::string::npos) << log;
    // Names are taken in other letter cases too. Releasing a core or force field that does not
    // exist is reported but does not stop the script, and neither does a rewind of the emptied
    // list.
    ASSERT_TRUE(Run(system(2) + "trjin file=a.trj\nrelease trj\ntrjrewind\nrelease name=CORE\nrelease ffpara\n",
                    &log))
        << log;
    EXPECT_EQ(Var("ntotframes"), "0");
    EXPECT_NE(log.find("No core yet!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("No forcefield parameters yet\n"), std::string::npos) << log;
    EXPECT_FALSE(Run("release whatever\n", &log)) << log;
    EXPECT_NE(log.find("** release: unknown name whatever"), std::string::npos) << log;
    // vars removes the published variables, so ntotframes goes from "0" to undefined. psf comes
    // last because it takes away the system, leaving g_psf null for TearDown.
    ASSERT_TRUE(Run("release coords\nrelease vars\nrelease psf\n", &log)) << log;
    EXPECT_NE(log.find("all atoms coordinates are reset to uninitiated state\n"), std::string::npos) << log;
    EXPECT_EQ(Var("ntotframes"), "<undefined>");
    EXPECT_EQ(g_psf, nullptr);
}

// ----------------------------------------------- searches and engine commands

TEST_F(TrjCmds, SearchesRefuseBadSettingsAndTrjeneNeedsAnEngine)
{
    ASSERT_TRUE(writeKivel(path("a.trj"), 3, seeded(3, {1}, 1.0, 1)));
    std::string log;
    struct Case {
        const char* line;
        const char* message;
    };
    // The first case shows the default radius of 10 in its message. trjene stands last in the
    // list: its input is fine, but loading a system does not yet make an engine.
    const Case cases[] = {
        {"trjclustersearch ngroups=1", "** invalid cluster search: 1 groups (at least 2) within 10 Angstrom"},
        {"trjclustersearch ngroups=3 radius=0", "** invalid cluster search: 3 groups (at least 2) within 0 Angstrom"},
        {"trjsearchnears centergroup=\"resid 1\" targetgroups=\"resid 2\" cutoffa=-1", "** invalid distances"},
        {"trjsearchnears centergroup=\"resid 9\" targetgroups=\"resid 2\"", "Center group definition is invalid\n"},
        {"trjsearchnears centergroup=\"resid 1\" targetgroups=\"resid 9\"", "Target groups definition is invalid\n"},
        {"trjene intrj=a.trj", "please build or load a MD system first\n"},
    };
    ASSERT_TRUE(Run(system(3), &log)) << log;
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(std::string(c.line) + "\n", &log)) << c.line;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.line << "\n" << log;
    }
    // The same command with the smallest allowed number of groups and the default radius runs. The
    // file has one frame, and the log counts frames from 0.
    ASSERT_TRUE(Run("trjclustersearch ngroups=2 intrj=a.trj\n", &log)) << log;
    EXPECT_NE(log.find("Cluster searching for 2 groups in 10 cutoff\n"), std::string::npos) << log;
    EXPECT_NE(log.find("start to searching for ifrm 0...\nTotal 1 frames searched\n"), std::string::npos) << log;
}

// ----------------------------------------------------- with an MD engine

// Ala3 of the shared data with its force field and coordinates; the engine
// is built by `energy`.
std::string loadAla()
{
    // The order matters: topology and parameters come first, then the structure with its
    // coordinates, and energy last, since building the engine needs what the lines before it
    // loaded.
    const std::string d = tavirtest::sharedDataDir() + "/ala_ala_ala/";
    return "loadrtf file=" + d + "top_all22_prot.inp\nloadprm file=" + d + "par_all22_prot.inp\n" + "loadpsf file=" +
           d + "ala_ala_ala.psf fmt=charmm crdfile=" + d + "ala_ala_ala.crd crdfmt=chm\nenergy\n";
}

// the numbers after every "Potential:" of the trjene lines
std::vector<double> potentials(const std::string& log)
{
    std::vector<double> v;
    // Expects a "Potential:" after each "##step=" mark. The + 10 steps over that word, and atof
    // skips the blanks and stops at the first character that is not part of the number.
    for (size_t at = log.find("##step="); at != std::string::npos; at = log.find("##step=", at + 1))
        v.push_back(std::atof(log.c_str() + log.find("Potential:", at) + 10));
    return v;
}

// Runs the commands that need forces and charges on a real peptide, and compares them with a
// second way to the same number: a single-frame energy and a direct Coulomb sum.
TEST_F(TrjCmds, EngineFramesEnergiesAndPotentialMap)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    std::string log;
    ASSERT_TRUE(Run(loadAla(), &log)) << log;
    ASSERT_TRUE(g_core && g_core->IsBuilt());
    const int n = g_psf->GetAtomCount();
    std::vector<double> x0(3 * (size_t)n);
    g_psf->GetCoordinates(x0.data());
    std::vector<std::vector<double>> xyz;
    for (int f = 0; f < 3; f++) {
        std::vector<double> x = x0;
        // Moves each coordinate by at most 0.05 A, enough to give the frames different energies
        // while the structure stays close to the loaded one. The phase depends on f, so the three
        // frames differ from each other.
        for (size_t k = 0; k < x.size(); k++) x[k] += 0.05 * std::sin(1.7 * k + 0.9 * f);
        xyz.push_back(x);
    }
    ASSERT_TRUE(writeKivel(path("a.trj"), n, framesAt({10, 20, 30}, 0.1, xyz)));

    // The frames are at 1, 2 and 3 ps, so a start at 2 leaves steps 20 and 30 and two energies.
    ASSERT_TRUE(Run("trjene intrj=a.trj timestart=2\n", &log)) << log;
    EXPECT_NE(log.find("calc energy  for trajectory:\n  time start: 2 ps\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n##step= 20 time= 2.000 ps Potential: "), std::string::npos) << log;
    EXPECT_NE(log.find("Total 2 frames processed\n"), std::string::npos) << log;
    const std::vector<double> e = potentials(log);
    ASSERT_EQ(e.size(), 2u);
    // each equals the energy of the frame loaded by its time
    for (int f = 1; f < 3; f++) {
        // Frame f is at f + 1 ps, and e starts with frame 1: f = 1 loads 2 ps and is compared with
        // e[0]. Both ways use the float32 coordinates of the file, which permits a relative
        // tolerance as small as 1e-7.
        ASSERT_TRUE(Run("loadcrd a.trj fmt=trj time=" + std::to_string(f + 1) + "\nenergy\n", &log)) << log;
        EXPECT_NEAR(std::atof(Var("pottot").c_str()), e[(size_t)f - 1], 1e-7 * std::fabs(e[(size_t)f - 1])) << f;
    }

    // frames go into the engine; trjcalc reads them there
    ASSERT_TRUE(Run("trjcalc dist group1=\"resid 1\" group2=\"resid 3\" intrj=a.trj output=d.dat\n"
                    "trjreadnextframe\n",
                    &log))
        << log;
    const std::string d = ReadFile(path("d.dat"));
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 3);
    // trjcalc has just read all 3 frames, yet the next read gives the first one at 1 ps: the
    // analysis does not leave the cursor at its end.
    EXPECT_EQ(Var("curmdtime"), "1");
    EXPECT_NEAR(crd(0, 0), (double)(float)xyz[0][0], 1e-12);

    // the potential map: plain Coulomb of every charge within 10 A (no cell)
    WriteFile(m_dir / "p.xyz", "1.5 -2 0.25\n30 30 30\n");
    ASSERT_TRUE(Run("calc volt inxyzfile=p.xyz output=v.dat\n", &log)) << log;
    // Summed over the coordinates now in the system, those of the first frame after
    // trjreadnextframe. Atoms at 10 A or more are left out, as the map does without a cell.
    double want = 0.0;
    for (int i = 0; i < n; i++) {
        const double d[3] = {1.5 - crd(i, 0), -2.0 - crd(i, 1), 0.25 - crd(i, 2)};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (r < 10.0) want += 332.0716 * g_psf->GetAtoms()[i].m_charge / r;
    }
    double x, y, z, v, v2;
    // The first line gives x, y, z and the value. For the second point %*f reads its three
    // coordinates without storing them, and sscanf does not count them, so 5 is the full number of
    // results.
    ASSERT_EQ(std::sscanf(ReadFile(path("v.dat")).c_str(), "%lf %lf %lf %lf %*f %*f %*f %lf", &x, &y, &z, &v, &v2), 5);
    EXPECT_NEAR(v, want * 0.04336306966851807, 1e-5 * std::fabs(want * 0.0434));
    // The second point, at (30, 30, 30), has no atom within 10 A, so its sum is empty and exactly
    // 0.
    EXPECT_EQ(v2, 0.0);
    // grid counts, x slowest; a points file with a short line
    ASSERT_TRUE(Run("calc volt start=(0,0,0) end=(10,10,10) stride=(5,5,5) output=g.dat\n", &log)) << log;
    EXPECT_NE(log.find("Total 3x3x3 grids\nTotal 27 points\n"), std::string::npos) << log;
    const std::string g = ReadFile(path("g.dat"));
    EXPECT_EQ(std::count(g.begin(), g.end(), '\n'), 27);
    EXPECT_EQ(g.substr(0, 6), "0 0 0 ");
    EXPECT_NE(g.find("\n5 0 0 "), std::string::npos);
    WriteFile(m_dir / "bad.xyz", "# points\n\n1 2 3\n4 5\n");
    EXPECT_FALSE(Run("calc volt inxyzfile=bad.xyz\n", &log));
    // The two numbers count differently. The first counts points from 0, passing over the comment
    // and the blank line, so "4 5" is 1; the second is the line in the file, counted from 1, so it
    // is 4.
    EXPECT_NE(log.find("** invalid coordinate at line 1: 2 numbers where a point has 3 (line 4 of bad.xyz)\n"),
              std::string::npos)
        << log;
    // y would have to run from 5 down to 0 with a positive stride. x and z start and end at 0 with
    // stride 0, and the message shows that it is y that is refused.
    EXPECT_FALSE(Run("calc voltage start=(0,5,0) end=(0,0,0) stride=(0,1,0)\n", &log));
    EXPECT_NE(log.find("** Invalid y direction range and stride\n"), std::string::npos) << log;
}

}  // namespace
