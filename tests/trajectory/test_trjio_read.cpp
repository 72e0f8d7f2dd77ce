// The trajectory reader on own-format files made by an independent writer
// (trjfiles.py, Python struct from the documented layout): the frame cursor,
// damaged and foreign files, float32 times, the lookup by time, and a round
// trip through the project's own writer.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mdctrlpara.h"
#include "molsys/mdpsf.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

// Compares what the reader returns from files of known content with the descriptions those files
// were made from. The fixture turns frame descriptions into files through an external script,
// queueing paths so that one script run can write several. The tests then take the frames back
// through the cursor, the lookup by time, the report and the walk. A queued file exists only after
// makeLater() has run, so that run must come before any read. Expected values pass through float,
// because the files store 32-bit numbers. The last test replaces the script with the project's own
// writer.
class TrjReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePython()) GTEST_SKIP() << PYTHON << " is not installed";
    }

    // An own-format file of the frames, written by trjfiles.py; with later,
    // only its description is written and the file waits for makeLater().
    std::string make(const std::string& name, int natoms, const std::vector<FrameDesc>& frames,
                     const std::string& extra = "", bool later = false)
    {
        const std::string path = m_dir / name;
        EXPECT_TRUE(writeDesc(path + ".desc", natoms, frames, extra));
        // The quotes keep a path that contains blanks together as one argument. The pairs pile up
        // here until the next run of the script.
        m_pending += " '" + path + "' '" + path + ".desc'";
        // This run writes the present file and also every file queued before it, so a test can
        // queue all but its last file and let the last make() write the lot.
        if (!later) makeLater();
        return path;
    }
    void makeLater()
    {
        std::string out;
        EXPECT_EQ(runTrjFiles("write-kivel" + m_pending, &out), 0) << out;
        // Emptied even when the run failed, so that the next run does not write the same files
        // again.
        m_pending.clear();
    }

    // frames of the given steps and time step, seeded by the step and tag
    std::vector<FrameDesc> frames(int natoms, const std::vector<long>& steps, double dt, int tag,
                                  const CmdCrystalUnit* cell = nullptr)
    {
        std::vector<FrameDesc> v;
        for (long s : steps) {
            FrameDesc f;
            f.step = s;
            f.dt = dt;
            // Only the pointer is kept: the cell must outlive the descriptions, at least until the
            // file's description has been written.
            f.cell = cell;
            // The tag keeps files apart that share step numbers: step 20 gives seed 120 with tag 1
            // and 220 with tag 2. A frame taken from the wrong file or step then shows up as wrong
            // coordinates.
            f.xyz = positions(natoms, (int)s + 100 * tag);
            v.push_back(f);
        }
        return v;
    }

    // Atom i of the file is expected in slot o2n[i] of x, or in slot i when o2n is null. The
    // comparison is exact, as float to double loses nothing. A failed ASSERT leaves this helper
    // only; the calling test goes on.
    static void expectFrame(const FrameDesc& f, const double* x, const int* o2n, int natoms)
    {
        for (int i = 0; i < natoms; i++)
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(x[3 * (o2n ? o2n[i] : i) + k], (double)(float)f.xyz[3 * i + k]) << i << " " << k;
    }

    ScratchDir m_dir;
    GlobalsGuard m_guard;
    std::string m_pending;  // arguments of the next write-kivel
};

TEST_F(TrjReadTest, CursorWalksThreeAndTwoFramesThenStopsUntilRewound)
{
    const int n = 4;
    CmdCrystalUnit frameCell;
    const double p[6] = {30.5, 31.25, 32.125, 90, 90, 90};
    frameCell.Init(5, p);
    const auto a = frames(n, {0, 10, 20}, 0.002, 1, &frameCell), b = frames(n, {30, 40}, 0.002, 2);
    CmdTrjIo r;
    // The initialisers run in order: a.trj is queued first, then the call for b.trj writes both
    // files.
    const std::string pa = make("a.trj", n, a, "", true), pb = make("b.trj", n, b);
    r.addInTrjfile(pa.c_str(), true);
    // A file that cannot be found is not taken into the list, hence two entries after three calls.
    r.addInTrjfile((m_dir / "missing.trj").c_str(), false);
    r.addInTrjfile(pb.c_str(), false);
    ASSERT_EQ(r.GetInTrjfiles().size(), 2u);

    // A permutation that is not the identity, so that a reader ignoring it would fail: atom 0 of
    // the file belongs in slot 2, that is x[6] to x[8].
    const int o2n[n] = {2, 0, 3, 1};
    std::vector<FrameDesc> all = a;
    all.insert(all.end(), b.begin(), b.end());
    // The second pass must give the same five frames again, which shows that rewinding goes back
    // to the first file and not just to the start of the last one.
    for (int pass = 0; pass < 2; pass++) {
        CmdCrystalUnit cell;
        const double c0[6] = {10, 10, 10, 90, 90, 90};
        // Starts from 10 in each pass, so the 30.5 expected below can only have come from a frame.
        cell.Init(5, c0);
        std::vector<double> x(3 * n, 0.0);
        for (size_t k = 0; k < all.size(); k++) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), o2n, &cell));
            expectFrame(all[k], x.data(), o2n, n);
            EXPECT_EQ(r.GetCurStep(), all[k].step);
            EXPECT_EQ(r.GetCurTime(), (float)(all[k].step * 0.002));
            // the second file's frames carry no cell: the last one stays
            EXPECT_EQ(cell.GetA(), 30.5);
            EXPECT_EQ(cell.GetC(), 32.125);
            EXPECT_TRUE(cell.IsValid());
        }
        // Past the last frame the time and step fall back to -1, and further calls keep returning
        // false without starting over; only the rewind below makes frames available again.
        EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), o2n, &cell));
        EXPECT_EQ(r.GetCurTime(), -1.0f);
        EXPECT_EQ(r.GetCurStep(), -1);
        EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), o2n, &cell));
        EXPECT_FALSE(r.IsOpen());
        r.TrjRewind();
    }
    r.clearInTrjfile();
    std::vector<double> x(3 * n);
    EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
}

TEST_F(TrjReadTest, PartialLastFrameIsReportedAndTheWholeFramesRead)
{
    const int n = 5;
    const auto f = frames(n, {0, 10}, 0.002, 3);
    const std::string path = make("part.trj", n, f, "tail 0102030405\n");
    // A header of 64 bytes, then 12 * 5 + 52 = 112 bytes per frame: 64 + 224 + 5 = 293. The
    // partial frame therefore starts at byte 288, the number the message must give.
    ASSERT_EQ(tavirtest::readfile(path).size(), (size_t)(64 + 2 * (12 * n + 52) + 5));
    CmdTrjIo r;
    r.addInTrjfile(path.c_str(), true);
    std::vector<double> x(3 * n);
    LogCapture log;
    ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
    // The five bytes at the end are not counted as a frame. The message is already expected after
    // this first read, long before the cursor gets to the damaged end.
    EXPECT_EQ(r.GetNumFramesCurFile(), 2);
    EXPECT_TRUE(log.has("* file " + path + " is corrupted probably: its last 5 bytes, from byte 288 on, are a "
                        "frame of 5 atoms cut short; its 2 whole frames are read\n"))
        << log.text();
    ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
    expectFrame(f[1], x.data(), nullptr, n);
    EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
}

// Bytes inserted into a frame, written twice or lost shift every frame
// after them: the first frame whose closing words (0, -0, -1, -2, 2) are not
// where the layout puts them ends the file's frames, with a "*" line naming
// it and its byte.  The cursor, the lookup of the last frame, the input
// report and the frame walk take the frames before it alone.  Bytes
// inserted into frame 2 and as many lost from frame 3 leave the last frame
// in place: frame 2 still ends the frames of the cursor, the lookup and the
// walk (the report counts frames by the size and the last frame).
TEST_F(TrjReadTest, AFrameOutOfPlaceEndsTheFramesWithAWarning)
{
    const int n = 5;
    const size_t F = 12 * n + 52;
    const auto f = frames(n, {0, 10, 20, 30}, 0.002, 12);
    const std::string b = tavirtest::readfile(make("good.trj", n, f));
    // Both places lie 20 bytes inside a frame, not at its edge. With F = 112, frame 3 starts at
    // byte 288 and is changed at 308; frame 2 starts at 176 and is changed at 196.
    const size_t in3 = 64 + 2 * F + 20, in2 = 64 + F + 20;
    const struct {
        const char* what;
        std::string bytes;
        int frames;  // read before the frame out of place
        bool reported;
    } cases[] = {
        {"3 bytes inserted into frame 3", b.substr(0, in3) + "abc" + b.substr(in3), 2, true},
        {"8 bytes of frame 3 written twice", b.substr(0, in3) + b.substr(in3 - 8, 8) + b.substr(in3), 2, true},
        {"4 bytes of frame 3 lost", b.substr(0, in3) + b.substr(in3 + 4), 2, true},
        {"4 bytes into frame 2, 4 lost from frame 3",
         b.substr(0, in2) + "wxyz" + b.substr(in2, in3 - in2) + b.substr(in3 + 4), 1, false},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_dir / ("off" + std::to_string(k++) + ".trj");
        ASSERT_TRUE(tavirtest::writefile(path, c.bytes));
        // Frames are numbered from 1 but located from 0: with two good frames the message names
        // frame 3 at byte 64 + 2 * 112 = 288, with one it names frame 2 at byte 176.
        const std::string warn = "* frame " + std::to_string(c.frames + 1) + " of trajectory file " + path +
                                 " (at byte " + std::to_string(64 + c.frames * F) +
                                 ") does not read as a frame of 5 atoms: ";
        CmdTrjIo r;
        r.addInTrjfile(path.c_str(), true);
        std::vector<double> x(3 * n);
        {
            LogCapture log;
            for (int i = 0; i < c.frames; i++) {
                ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
                expectFrame(f[(size_t)i], x.data(), nullptr, n);
            }
            EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
            // Damage of this kind counts as the end of the file's frames, not as a refusal by the
            // cursor.
            EXPECT_FALSE(r.CursorRefused());
            EXPECT_TRUE(log.has(warn)) << log.text();
        }
        {
            LogCapture log;
            CmdPSF psf;
            psf.m_atoms.resize(n);
            // The time -1 asks for the last frame. That has to be the last one before the damage,
            // although the file's size suggests more.
            ASSERT_TRUE(r.TrjGetCoord(-1, &psf, nullptr));
            for (int i = 0; i < n; i++)
                EXPECT_EQ(psf.m_atoms[i].m_crd.x, (double)(float)f[(size_t)c.frames - 1].xyz[3 * i]);
            EXPECT_TRUE(log.has(warn)) << log.text();
        }
        LogCapture log;
        long long nfr = 0;
        double t0 = 0.0, t1 = 0.0;
        r.ReportTrjInfo(&nfr, &t0, &t1);
        if (c.reported) {
            EXPECT_EQ(nfr, c.frames);
            // Compared as floats, since the file holds the time in 32 bits and the product on the
            // right is a double.
            EXPECT_EQ((float)t1, (float)(f[(size_t)c.frames - 1].step * 0.002));
        }
        tmdtrj_walk_ walk;
        std::vector<long> steps;
        walk.onframe = [&](const tmdtrj_frame_& fr) {
            steps.push_back(fr.step);
            return (int)tmdtrj_walk_::GO;
        };
        r.WalkFrames(tmdtrj_window_(), n, "the engine", nullptr, walk);
        EXPECT_EQ(steps.size(), (size_t)c.frames);
        EXPECT_TRUE(log.has(warn)) << log.text();
    }
}

TEST_F(TrjReadTest, MagicInAnyCaseIsAcceptedAndAnyOtherRefused)
{
    const int n = 3;
    const auto f = frames(n, {0}, 0.002, 4);
    const struct {
        const char* magic;
        bool ok;
    } cases[] = {{"QEXTRJFF", true}, {"qextrjff", true}, {"KIVELTRJ", true}, {"KiVeLtRj", true},
                 {"QEXTRJFG", false}, {"QEXTRJF", false}, {"TAVIRTRJ", false}};
    for (const auto& c : cases)
        make(std::string("m_") + c.magic + ".trj", n, f, std::string("magic ") + c.magic + "\n", true);
    // One run of the script writes the files of all the cases.
    makeLater();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magic);
        const std::string path = m_dir / (std::string("m_") + c.magic + ".trj");
        CmdTrjIo r;
        r.addInTrjfile(path.c_str(), true);
        std::vector<double> x(3 * n);
        LogCapture log;
        EXPECT_EQ(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr), c.ok);
        // The whole log is compared, so a refused file must give this one message and nothing
        // besides.
        if (!c.ok)
            EXPECT_EQ(log.text(), "** " + path +
                                      " is not a trajectory of the own format (tavir, magic QEXTRJFF), the only one "
                                      "read back: its first 8 bytes are not the magic QEXTRJFF (or KIVELTRJ)\n");
    }
}

TEST_F(TrjReadTest, FileOfAnotherAtomCountIsSkippedWithAMessage)
{
    const int n = 4;
    const std::string small = make("small.trj", 3, frames(3, {0}, 0.002, 5), "", true);
    const auto good = frames(n, {0, 10}, 0.002, 6);
    const std::string path = make("good.trj", n, good);
    CmdTrjIo r;
    r.addInTrjfile(small.c_str(), true);
    r.addInTrjfile(path.c_str(), false);
    std::vector<double> x(3 * n, 0.0);
    {
        LogCapture log;
        // A refused file uses up one call: it returns false, and the next call goes on with the
        // following file. False alone therefore does not mean that the frames have run out.
        EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
        EXPECT_EQ(log.text(), "** trajectory file " + small + " holds 3 atoms, the engine 4: the file is skipped\n");
    }
    ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
    expectFrame(good[0], x.data(), nullptr, n);

    CmdPSF psf;
    psf.m_atoms.resize(n);
    LogCapture log;
    // Unlike the cursor, the lookup passes over the foreign file within the same call. Time 0.02
    // is step 10 times 0.002, the second frame of the good file.
    ASSERT_TRUE(r.TrjGetCoord(0.02, &psf, nullptr));
    EXPECT_TRUE(log.has("** trajectory file " + small + " holds 3 atoms, the system 4: the file is skipped\n"));
    for (int i = 0; i < n; i++) EXPECT_EQ(psf.m_atoms[i].m_crd.x, (double)(float)good[1].xyz[3 * i]);
}

TEST_F(TrjReadTest, HeaderCountsAreCheckedBeforeAnyAllocation)
{
    // atom counts 0 and -5, and 2^30 atoms in a file of one small frame
    const auto f = frames(2, {0}, 0.002, 7);
    const int counts[] = {0, -5, 1 << 30};
    const std::string good = make("src.trj", 2, f);
    for (int count : counts) {
        SCOPED_TRACE(count);
        const std::string path = m_dir / ("count" + std::to_string(count) + ".trj");
        std::string bytes = tavirtest::readfile(good);
        // Bytes 12 to 15 of the header hold the atom count; the rest of the file stays that of two
        // atoms.
        std::memcpy(&bytes[12], &count, 4);
        ASSERT_TRUE(tavirtest::writefile(path, bytes));
        CmdTrjIo r;
        r.addInTrjfile(path.c_str(), true);
        std::vector<double> x(6);
        LogCapture log;
        // A positive count is also the count asked for, so the two agree and the refusal has to
        // come from the file's size: 2^30 atoms would need over 12 GB per frame, and the file has
        // 140 bytes. As x holds just six values, this call must fail before it stores coordinates.
        EXPECT_FALSE(r.TrjReadNextFrame(count > 0 ? count : 2, x.data(), nullptr, nullptr));
        EXPECT_EQ(r.GetBufCapacity(), 0);
        if (count < 1)
            EXPECT_TRUE(log.has("the only one read back: its header gives " + std::to_string(count) + " atoms\n"))
                << log.text();
        else
            EXPECT_TRUE(log.has("* file " + path + " is corrupted probably: ")) << log.text();
    }
}

TEST_F(TrjReadTest, FrameWithANonFiniteValueIsRefused)
{
    const int n = 2;
    auto f = frames(n, {0, 10, 20}, 0.002, 8);
    // The y coordinate of the second atom in the second frame; the frames on either side stay
    // readable.
    f[1].xyz[4] = std::nan("");
    CmdTrjIo r;
    const std::string path = make("nan.trj", n, f);
    r.addInTrjfile(path.c_str(), true);
    std::vector<double> x(3 * n);
    ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
    LogCapture log;
    EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
    EXPECT_EQ(log.text(), "** frame 2 of trajectory file " + path + " holds a value that is not a finite number\n");
    // The refused frame must leave the caller's array as it was, still holding the first frame.
    // The next call then moves past the bad frame to the third.
    expectFrame(f[0], x.data(), nullptr, n);
    ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), nullptr, nullptr));
    expectFrame(f[2], x.data(), nullptr, n);
}

// Needs no files and no script, so it stands outside the fixture and also runs where Python is
// missing.
TEST(TrjFrameTimes, Float32TimesMatchAndLieOnTheirStride)
{
    // 0.9 ps is stored as 0.89999998, just below three strides of 0.3
    ASSERT_LT((double)0.9f, 0.9);
    // These are 3, 7, 3336 and 6667 strides of 0.3, and each float lies slightly under its decimal
    // value. Taking the plain floor of time over stride would miss them.
    const float below[] = {0.9f, 2.1f, 1000.8f, 2000.1f};
    for (float t : below) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(CmdTrjIo::IsFrameInWindow(t, -1, -1, 0.3));
        EXPECT_TRUE(CmdTrjIo::TimeMatches(t, std::round(t * 10.0) / 10.0));
    }
    EXPECT_FALSE(CmdTrjIo::IsFrameInWindow(1.0f, -1, -1, 0.3));
    // An offset of 0.000004 at 2 ps is still a match, one of 0.0001 is not.
    EXPECT_TRUE(CmdTrjIo::TimeMatches(2.0f, 2.000004));
    EXPECT_FALSE(CmdTrjIo::TimeMatches(2.0f, 2.0001));
    // window 10 to 20 ps every 5 ps
    const struct {
        float t;
        bool in;
    } window[] = {{5.0f, false}, {10.0f, true}, {12.5f, false}, {15.0f, true}, {20.0f, true}, {25.0f, false}};
    // Both ends belong to the window. 12.5 is inside it but off the stride, while 5 and 25 are on
    // the stride but outside.
    for (const auto& w : window) EXPECT_EQ(CmdTrjIo::IsFrameInWindow(w.t, 10, 20, 5), w.in) << w.t;
    // timeend 0 takes only the frames at time 0
    EXPECT_TRUE(CmdTrjIo::IsFrameInWindow(0.0f, -1, 0, -1));
    EXPECT_FALSE(CmdTrjIo::IsFrameInWindow(0.002f, -1, 0, -1));
}

TEST_F(TrjReadTest, LookupByTimeTakesFloat32TimesAndClosesItsFile)
{
    const int n = 3;
    // an empty file first: a negative time takes the last frame of the
    // first file that has frames
    const std::string empty = make("empty.trj", n, {}, "", true);
    const auto a = frames(n, {0, 1, 2, 3, 4}, 0.3, 9);
    // The times are 1000.9 and 2000.3 ps, large enough for the rounding to 32 bits to be far
    // coarser than near 1 ps.
    const auto b = frames(n, {10009, 20003}, 0.1, 10);
    const auto c = frames(n, {1000}, 0.002, 11);
    CmdTrjIo r;
    const std::string pa = make("a.trj", n, a, "", true), pb = make("b.trj", n, b, "", true);
    const std::string pc = make("c.trj", n, c);
    for (const std::string& p : {empty, pa, pb, pc}) r.addInTrjfile(p.c_str(), false);
    ASSERT_EQ(r.GetInTrjfiles().size(), 4u);
    CmdPSF psf;
    // The lookup compares this size with each file's atom count and skips files that differ.
    psf.m_atoms.resize(n);
    const double box[6] = {20, 20, 20, 90, 90, 90};
    psf.m_box.Init(0, box);

    const struct {
        double time;
        const FrameDesc* want;
    } cases[] = {{0.9, &a[3]}, {0.3, &a[1]}, {1000.9, &b[0]}, {2000.3, &b[1]}, {-1, &a[4]},
                 {2.000004, &c[0]}, {2.0001, nullptr}, {0.95, nullptr}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.time);
        LogCapture log;
        EXPECT_EQ(r.TrjGetCoord(k.time, &psf, nullptr), k.want != nullptr);
        // Must hold after a miss as well as after a hit, so it is checked before the two cases
        // part.
        EXPECT_FALSE(r.IsOpen());
        if (!k.want) {
            EXPECT_TRUE(log.has("** no frame at time")) << log.text();
            continue;
        }
        for (int i = 0; i < n; i++) EXPECT_EQ(psf.m_atoms[i].m_crd.z, (double)(float)k.want->xyz[3 * i + 2]);
        char line[128];
        snprintf(line, sizeof(line), "# loaded coordinates and box setup at %ld step, time %g\n", k.want->step,
                 (double)(float)(k.want->step * k.want->dt));
        EXPECT_TRUE(log.has(line)) << log.text();
        // frames without a cell leave the system's cell alone
        EXPECT_EQ(psf.m_box.GetA(), 20.0);
    }
    // the cursor did not move
    EXPECT_EQ(r.GetCurTime(), -1.0f);
    EXPECT_EQ(r.GetCurFileIndex(), 0);
    EXPECT_FALSE(r.TrjGetCoord(0.0, nullptr, nullptr));

    // a stop request ends the search
    CmdCtrlPara para;
    para.SetStopRequest(true);
    // The same time was found above, so this failure comes from the stop request alone.
    EXPECT_FALSE(r.TrjGetCoord(0.9, &psf, &para));
}

TEST_F(TrjReadTest, LookupSetsACellThatIsSetUp)
{
    const int n = 2;
    CmdCrystalUnit frameCell;
    const double p[6] = {25.5, 26.5, 27.5, 90, 90, 90};
    frameCell.Init(5, p);
    CmdTrjIo r;
    r.addInTrjfile(make("cell.trj", n, frames(n, {0}, 0.002, 12, &frameCell)).c_str(), true);
    CmdPSF open, boxed;
    open.m_atoms.resize(n);
    boxed.m_atoms.resize(n);
    const double box[6] = {20, 21, 22, 90, 90, 90};
    boxed.m_box.Init(5, box);
    LogCapture log;
    ASSERT_TRUE(r.TrjGetCoord(0.0, &boxed, nullptr));
    EXPECT_EQ(boxed.m_box.GetB(), 26.5);
    EXPECT_TRUE(boxed.m_box.IsValid());
    EXPECT_TRUE(log.has("# Box size: 25.5 26.5 27.5\n"));
    ASSERT_TRUE(r.TrjGetCoord(0.0, &open, nullptr));
    // A system whose cell was never set up does not receive one from the frame, yet the reader
    // itself still keeps the frame's cell, as the next check shows.
    EXPECT_EQ(open.m_box.m_type, -1);
    EXPECT_EQ(r.GetCurCell()[2], 27.5);
}

TEST_F(TrjReadTest, OwnWriterAndReaderAgree)
{
    const int n = 6;
    CmdCtrlPara para;
    para.frqtrj = 5;
    para.nstep = 20;
    para.itrjfmt = 0;
    para.brestart = false;
    CmdCrystalUnit cell;
    const double p[6] = {40, 40, 40, 90, 90, 90};
    cell.Init(0, p);
    const int o2n[n] = {5, 3, 1, 0, 2, 4};
    const std::string path = m_dir / "round.trj";
    CmdTrjIo w, r;
    w.SetTrjFileName(path.c_str(), 0, 0);
    std::vector<std::vector<double>> written;
    // Steps 0, 5, 10, 15 and 20 match frqtrj and end at nstep. No call closes the writer: after
    // the frame of the last step it must have closed its file by itself.
    for (long s = 0; s <= 20; s += 5) {
        written.push_back(positions(n, (int)s));
        ASSERT_TRUE(w.WriteTrjFrame(s, 0.002, n, written.back().data(), o2n, cell, 0, para, nullptr));
    }
    EXPECT_FALSE(w.IsOpen());
    r.addInTrjfile(path.c_str(), true);
    std::vector<double> x(3 * n);
    CmdCrystalUnit got;
    got.Init(0, p);
    for (size_t k = 0; k < written.size(); k++) {
        ASSERT_TRUE(r.TrjReadNextFrame(n, x.data(), o2n, &got));
        // Writing and reading use the same o2n, so the two mappings cancel and slot i can be
        // compared directly.
        for (int i = 0; i < 3 * n; i++) EXPECT_EQ(x[i], (double)(float)written[k][i]);
        EXPECT_EQ(r.GetCurStep(), (int)(5 * k));
        EXPECT_TRUE(CmdTrjIo::TimeMatches(r.GetCurTime(), 0.01 * k));
    }
    EXPECT_FALSE(r.TrjReadNextFrame(n, x.data(), o2n, &got));
}

}  // namespace
