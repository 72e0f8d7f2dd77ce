// State (restart) files of the engine on the small water fixture of
// mdcore_testutil.h: the byte layout, a round trip of every part, a file of
// the other byte order, which velocities are written, bad files (cut at
// every length, a coordinate that is not a number, another atom count) that
// change nothing, the step-only query, the restart file's temporary name
// and ".prev" copy, and the test that tells a whole state file from a cut
// one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdstatehead.h"
#include "engine_testutil.h"
#include "mdcore_testutil.h"

using namespace enginetest;

namespace {

// The parts of an engine a state block carries.
struct Snapshot {
    std::vector<double> x, vnew, v;
    double curstep, stepstart;
    bool initiated;
    double next;  // the generator's next number
    double xT, vT, fT;
    double cell[6];
    int celltype;
    explicit Snapshot(const CmdCore& c)
        : x(c.m_x.begin(), c.m_x.begin() + 3 * c.m_natoms), vnew(c.m_vx_new), v(c.m_vx), curstep(c.m_curstep),
          stepstart(c.m_stepstart), initiated(c.m_bvelnew_initiated), xT(c.m_coupling.m_xT), vT(c.m_coupling.m_vT),
          fT(c.m_coupling.m_fT), celltype(c.m_cell.m_type)
    {
        CmdRandomMach r = c.m_random;
        next = r.GenRanNum(0);
        c.m_cell.GetXCell(cell);
    }
    bool operator==(const Snapshot& o) const
    {
        // m_vx is derived: a load sets it to the velocities read
        return x == o.x && vnew == o.vnew && curstep == o.curstep && stepstart == o.stepstart &&
               initiated == o.initiated && next == o.next && xT == o.xT && vT == o.vT && fT == o.fT &&
               celltype == o.celltype && std::memcmp(cell, o.cell, sizeof(cell)) == 0;
    }
};

class StateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeWater(m_psf, m_ff);
        m_cp.iensembletype = 2;
        m_cp.itcouplingtype = 3;
        m_cp.timestep = 0.0005;
        m_cp.nprint = 0;
        m_cp.rstfile = "";
        LogCapture log;
        ASSERT_TRUE(m_core.InitSystem(&m_psf, &m_ff, m_cp));
        ASSERT_TRUE(m_core.BuildMDSystem(&m_psf, &m_ff, m_cp));
        ASSERT_TRUE(m_core.DoMD(m_cp, 20));  // half-step velocities, step 21
        m_core.m_coupling.m_xT = 0.25;
        m_core.m_coupling.m_vT = -1e-3;
        m_core.m_coupling.m_fT = 7.5;
        m_core.m_stepstart = 300;
    }
    std::string Save(bool velocities = true)
    {
        const std::string path = m_dir / "state.rst";
        FILE* fp = fopen(path.c_str(), "wb");
        EXPECT_TRUE(m_core.SaveState(m_cp, m_core.m_curstep, fp, velocities, false, false, false));
        fclose(fp);
        return ReadWhole(path);
    }
    // into the engine of the integrator `integrator` (-1: the settings' own)
    bool Load(const std::string& bytes, bool velocities = true, bool others = true, int integrator = -1)
    {
        const std::string path = m_dir / "load.rst";
        WriteWhole(path, bytes);
        FILE* fp = fopen(path.c_str(), "rb");
        const bool ok = m_core.LoadState(fp, velocities, others, false, nullptr,
                                         integrator < 0 ? m_cp.iintegrationtype : integrator);
        fclose(fp);
        return ok;
    }
    // the engine moved on from the saved state
    void Disturb()
    {
        m_core.m_x[0] += 1.0;
        m_core.m_vx_new[4] = 0.5;
        m_core.m_vx[4] = 0.5;
        m_core.m_random.GenRanNum(0);
        m_core.m_curstep = 999;
        m_core.m_stepstart = 1;
        m_core.m_bvelnew_initiated = false;
        m_core.m_coupling.m_vT = 3;
        double box[6] = {20, 20, 20, 90, 90, 90};
        m_core.m_cell.Init(0, box);
    }

    GlobalsGuard m_guard;
    ScratchDir m_dir;
    CmdPSF m_psf;
    CdaZuro m_ff;
    CmdCtrlPara m_cp;
    CmdCore m_core;
};

// Reverses the byte order of every number of a state block of n atoms with
// velocities, no groups or coordinates and the reference of the lists: the
// layout, field by field.
std::string Swapped(std::string b, int n)
{
    std::vector<int> widths = {0, 8, 4, 8, 8, 4};  // magic (skipped), stamp, n, steps, cell type
    for (int k = 0; k < 6; k++) widths.push_back(8);
    for (int k = 0; k < 6; k++) widths.push_back(4);
    for (int k = 0; k < 3 * n; k++) widths.push_back(8);
    widths.push_back(4);
    for (int k = 0; k < 3 * n; k++) widths.push_back(8);
    for (int k = 0; k < 2 + 400; k++) widths.push_back(4);
    for (int k = 0; k < 9; k++) widths.push_back(8);
    widths.push_back(4);
    widths.push_back(4);
    widths.push_back(4);                                  // list updates
    for (int k = 0; k < 6 + 3 * n; k++) widths.push_back(8);  // their cell and positions
    size_t at = 8;
    for (int w : widths) {
        for (int k = 0; k < w / 2; k++) std::swap(b[at + k], b[at + w - 1 - k]);
        at += w;
    }
    EXPECT_EQ(at, b.size());
    return b;
}

}  // namespace

TEST_F(StateFile, LayoutOfABlockWithVelocities)
{
    const std::string b = Save();
    const int n = 4;
    const size_t lists = 4 + 48 + 24 * n;  // the reference of the lists the run stepped on
    EXPECT_EQ(b.size(),
              (size_t)(8 + 8 + 4 + 8 + 8 + 4 + 48 + 24 + 24 * n + 4 + 24 * n + (4 + 4 + 1600) + 72 + 4 + 4) + lists);
    EXPECT_EQ(b.substr(0, 8), "TAVIRRST");
    double stamp, step, start;
    int natoms, flags[6];
    std::memcpy(&stamp, &b[8], 8);
    std::memcpy(&natoms, &b[16], 4);
    std::memcpy(&step, &b[20], 8);
    std::memcpy(&start, &b[28], 8);
    std::memcpy(flags, &b[88], 24);
    EXPECT_EQ(stamp, 2.0);
    EXPECT_EQ(natoms, n);
    EXPECT_EQ(step, 21.0);
    EXPECT_EQ(start, 300.0);
    // velocities present, the integrator record (1 + leap-frog's code), the
    // list reference present
    EXPECT_EQ(std::vector<int>(flags, flags + 6), (std::vector<int>{1, 0, 0, 0, 1, 1}));
    // after the first leap-frog step the half-step velocities are written
    double v[3];
    std::memcpy(v, &b[112 + 24 * n + 4], 24);
    EXPECT_EQ(v[0], m_core.m_vx_new[0]);
    EXPECT_NE(m_core.m_vx_new[0], m_core.m_vx[0]);
    // without velocities: flag 0 and neither the flag nor the array, and no
    // list reference (a state of a save point does not continue a run)
    EXPECT_EQ(Save(false).size(), b.size() - 4 - 24 * n - lists);
}

TEST_F(StateFile, RoundTripOfEveryPart)
{
    const Snapshot saved(m_core);
    const std::string b = Save();
    Disturb();
    ASSERT_FALSE(Snapshot(m_core) == saved);
    LogCapture log;
    ASSERT_TRUE(Load(b)) << log.text();
    EXPECT_TRUE(log.has("<< Loading restart point/state at step=21\n"));
    EXPECT_TRUE(Snapshot(m_core) == saved);
    EXPECT_EQ(m_core.m_vx, saved.vnew);
    // the other byte order gives the same engine
    Disturb();
    ASSERT_TRUE(Load(Swapped(b, 4))) << log.text();
    EXPECT_TRUE(Snapshot(m_core) == saved);
}

TEST_F(StateFile, WhatTheLoadFlagsLeave)
{
    const Snapshot saved(m_core);
    const std::string b = Save();
    Disturb();
    const Snapshot moved(m_core);
    LogCapture log;
    // without velocities and other parts: coordinates, cell, start step and
    // the initiated flag only
    ASSERT_TRUE(Load(b, false, false));
    EXPECT_TRUE(log.has("<< skip velocity.....................\n"));
    EXPECT_EQ(std::vector<double>(m_core.m_x.begin(), m_core.m_x.begin() + 12), saved.x);
    EXPECT_EQ(m_core.m_vx_new, moved.vnew);
    EXPECT_EQ(m_core.m_curstep, 999.0);
    EXPECT_EQ(m_core.m_stepstart, 300.0);
    EXPECT_TRUE(m_core.m_bvelnew_initiated);
    EXPECT_EQ(m_core.m_coupling.m_vT, 3.0);
}

// The integrator record (the fifth content flag, 1 + the integrator's code):
// a block of the other integrator is refused whole when its velocities are
// to be taken, its coordinates alone load; a block without the record (as
// earlier versions wrote it) loads into either as before; a record no
// integrator has is damage.
TEST_F(StateFile, IntegratorRecord)
{
    const int kRecord = 88 + 16;  // the fifth flag
    auto record = [&](const std::string& b) {
        int r;
        std::memcpy(&r, &b[kRecord], 4);
        return r;
    };
    auto withRecord = [&](std::string b, int r) {
        std::memcpy(&b[kRecord], &r, 4);
        return b;
    };
    const Snapshot saved(m_core);
    const std::string lf = Save();
    m_cp.iintegrationtype = INTEG_VVERLET;
    const std::string vv = Save();
    m_cp.iintegrationtype = INTEG_LEAPFROG;
    EXPECT_EQ(record(lf), 1);
    EXPECT_EQ(record(vv), 3);
    // velocity Verlet keeps the on-step velocities
    double v0;
    std::memcpy(&v0, &vv[112 + 24 * 4 + 4], 8);
    EXPECT_EQ(v0, m_core.m_vx[0]);

    struct Case {
        const char* what;
        const std::string* bytes;
        int engine;
    };
    for (const Case& c : {Case{"leap-frog state, velocity Verlet engine", &lf, INTEG_VVERLET},
                          Case{"velocity Verlet state, leap-frog engine", &vv, INTEG_LEAPFROG}}) {
        SCOPED_TRACE(c.what);
        Disturb();
        const Snapshot moved(m_core);
        LogCapture log;
        EXPECT_FALSE(Load(*c.bytes, true, true, c.engine));
        EXPECT_TRUE(Snapshot(m_core) == moved);
        const bool lfFile = c.engine == INTEG_VVERLET;
        EXPECT_TRUE(log.has(lfFile ? "** the state holds the velocities of the leap-frog integrator, the MD engine "
                                     "integrates with velocity Verlet"
                                   : "** the state holds the velocities of the velocity Verlet integrator, the MD "
                                     "engine integrates with leap-frog"))
            << log.text();
        EXPECT_TRUE(log.has(lfFile ? "integrator=leapfrog" : "integrator=vverlet")) << log.text();
        // its coordinates alone: the engine keeps its velocities and their flag
        EXPECT_TRUE(Load(*c.bytes, false, false, c.engine)) << log.text();
        EXPECT_EQ(std::vector<double>(m_core.m_x.begin(), m_core.m_x.begin() + 12), saved.x);
        EXPECT_EQ(m_core.m_vx_new, moved.vnew);
        EXPECT_EQ(m_core.m_bvelnew_initiated, moved.initiated);
    }
    {
        // no record: into either engine as before (past step 0 the
        // velocities count as initiated)
        Disturb();
        LogCapture log;
        EXPECT_TRUE(Load(withRecord(vv, 0), true, true, INTEG_LEAPFROG)) << log.text();
        EXPECT_TRUE(m_core.m_bvelnew_initiated);
        Disturb();
        EXPECT_TRUE(Load(withRecord(lf, 0), true, true, INTEG_VVERLET)) << log.text();
        EXPECT_TRUE(Snapshot(m_core) == saved);
    }
    {
        // a recorded velocity Verlet state gives its flag as written (clear
        // at step 1, before the thermostat's start); without the record the
        // flag is set past step 0, as before
        std::string one = vv;
        const double step1 = 1.0;
        const int clear = 0;
        std::memcpy(&one[20], &step1, 8);
        std::memcpy(&one[112 + 24 * 4], &clear, 4);
        LogCapture log;
        ASSERT_TRUE(Load(one, true, true, INTEG_VVERLET)) << log.text();
        EXPECT_FALSE(m_core.m_bvelnew_initiated);
        ASSERT_TRUE(Load(withRecord(one, 0), true, true, INTEG_VVERLET)) << log.text();
        EXPECT_TRUE(m_core.m_bvelnew_initiated);
    }
    Disturb();
    const Snapshot before(m_core);
    for (int bad : {-1, 4, 7}) {
        LogCapture log;
        EXPECT_FALSE(Load(withRecord(lf, bad)));
        EXPECT_TRUE(log.has("** bad integrator record " + std::to_string(bad) + " in the state file\n")) << log.text();
        EXPECT_TRUE(Snapshot(m_core) == before);
    }
}

TEST_F(StateFile, BadFilesChangeNothing)
{
    const std::string b = Save();
    Disturb();
    const Snapshot before(m_core);
    m_core.m_bdividing = false;
    // every cut of the block, also inside the generator and coupling states
    for (size_t cut = 0; cut < b.size(); cut += (cut < 120 ? 1 : 7)) {
        LogCapture log;
        EXPECT_FALSE(Load(b.substr(0, cut))) << cut;
        EXPECT_TRUE(Snapshot(m_core) == before) << cut;
        EXPECT_EQ(m_core.m_vx, before.v) << cut;
    }
    // a coordinate that is not a number
    std::string nan = b;
    const double q = std::nan("");
    std::memcpy(&nan[112 + 8], &q, 8);
    {
        LogCapture log;
        EXPECT_FALSE(Load(nan));
        EXPECT_TRUE(log.has("** the coordinates of the state file are not all numbers\n")) << log.text();
    }
    // another atom count
    std::string other = b;
    const int three = 3;
    std::memcpy(&other[16], &three, 4);
    {
        LogCapture log;
        EXPECT_FALSE(Load(other));
        EXPECT_TRUE(log.has("# of atoms is 3 != 4 required\n"));
    }
    // another magic, a stamp of neither order
    std::string magic = b, stamp = b;
    magic.replace(0, 8, "TAVIRENE");
    const double three5 = 3.5;
    std::memcpy(&stamp[8], &three5, 8);
    {
        LogCapture log;
        EXPECT_FALSE(Load(magic));
        EXPECT_FALSE(Load(stamp));
        EXPECT_TRUE(log.has("This file is not a valid TAVIR restart file \"TAVIRENE\"!!\n"));
        EXPECT_TRUE(log.has("something went wrong, no proper machine stamp found!!\n"));
    }
    EXPECT_TRUE(Snapshot(m_core) == before);
}

TEST_F(StateFile, StepOnlyQueryChangesNothing)
{
    const std::string b = Save();
    Disturb();
    const Snapshot before(m_core);
    m_core.m_bdividing = false;
    const std::string path = m_dir / "q.rst";
    WriteWhole(path, b);
    FILE* fp = fopen(path.c_str(), "rb");
    double step = -1;
    EXPECT_TRUE(m_core.LoadState(fp, true, true, true, &step, m_cp.iintegrationtype));
    fclose(fp);
    EXPECT_EQ(step, 21.0);
    EXPECT_TRUE(Snapshot(m_core) == before);
    EXPECT_FALSE(m_core.m_bdividing);
}

TEST_F(StateFile, FreshEngineWritesItsOnStepVelocities)
{
    CmdCore fresh;
    LogCapture log;
    ASSERT_TRUE(fresh.InitSystem(&m_psf, &m_ff, m_cp));
    ASSERT_TRUE(fresh.BuildMDSystem(&m_psf, &m_ff, m_cp));
    fresh.m_vx_new.assign(fresh.m_vx_new.size(), 9.0);
    const std::string path = m_dir / "fresh.rst";
    FILE* fp = fopen(path.c_str(), "wb");
    ASSERT_TRUE(fresh.SaveState(m_cp, 0.0, fp, true, false, false, false));
    fclose(fp);
    const std::string b = ReadWhole(path);
    double v;
    std::memcpy(&v, &b[112 + 96 + 4], 8);
    EXPECT_EQ(v, fresh.m_vx[0]);
    int initiated;
    std::memcpy(&initiated, &b[112 + 96], 4);
    EXPECT_EQ(initiated, 0);
}

TEST_F(StateFile, RestartFileReplacesTheOldOneOnlyWhenWritten)
{
    m_cp.rstfile = (m_dir / "run.rst").c_str();
    WriteWhole(m_dir / "run.rst", "old restart");
    m_core.m_nrestartwrites = 0;
    // the first write of a run replaces the file (no backup asked)
    ASSERT_TRUE(m_core.WriteRestart(m_cp, 30, false));
    EXPECT_FALSE(tavirtest::fileexists(m_dir / "run.rst.prev"));
    EXPECT_FALSE(tavirtest::fileexists(m_dir / "run.rst.tmp"));
    const std::string first = ReadWhole(m_dir / "run.rst");
    EXPECT_EQ(first.substr(0, 8), "TAVIRRST");
    // later writes keep the one before as .prev
    ASSERT_TRUE(m_core.WriteRestart(m_cp, 40, true));
    EXPECT_EQ(ReadWhole(m_dir / "run.rst.prev"), first);
    // a write that fails (its temporary name is a directory) keeps both
    const std::string second = ReadWhole(m_dir / "run.rst");
    ASSERT_EQ(mkdir((m_dir / "run.rst.tmp").c_str(), 0755), 0);
    LogCapture log;
    EXPECT_FALSE(m_core.WriteRestart(m_cp, 50, false));
    EXPECT_EQ(ReadWhole(m_dir / "run.rst"), second);
    EXPECT_EQ(ReadWhole(m_dir / "run.rst.prev"), first);
}

namespace {

// A division of the 4 atoms for 2 processes: water 2 (atoms 3, 1 in this
// order, as a run's order may have it) on process 0, the rest on 1, with a
// domain grid of 1 x 1 x 2 boxes whose face moved to 0.4 of the cell.
CmdDivisionState TwoProcesses()
{
    CmdDivisionState d;
    d.m_nprocs = 2;
    d.m_ends = {2, 4};
    d.m_order = {3, 1, 0, 2};
    d.m_grid = true;
    d.m_nx = d.m_ny = 1;
    d.m_nz = 2;
    d.m_facex = {0.0, 1.0};
    d.m_facey = {0.0, 1.0};
    d.m_facez = {0.0, 0.4, 1.0};
    return d;
}

// the bytes of a division block as Write gives them
std::string BlockOf(const CmdDivisionState& d, const std::string& path)
{
    FILE* fp = fopen(path.c_str(), "wb");
    EXPECT_TRUE(d.Write(fp));
    fclose(fp);
    return ReadWhole(path);
}

}  // namespace

// A state block that carries the division of a parallel run (fourth flag
// 1, the division after the reaction-coordinates): read with the rest and
// held for the next division on as many processes; a damaged division
// fails the load with its message and changes nothing.  (On one process
// the engine writes none.)
TEST_F(StateFile, DivisionBlockIsReadAndChecked)
{
    // (a state without the list reference, which would follow the division)
    m_core.m_bneedupdate = true;
    std::string b = Save();
    int flags[6];
    std::memcpy(flags, &b[88], 24);
    ASSERT_EQ(flags[3], 0);
    flags[3] = 1;
    std::memcpy(&b[88], flags, 24);
    const std::string block = BlockOf(TwoProcesses(), m_dir / "block");
    EXPECT_EQ(block.size(), (size_t)(4 + 8 + 16 + 4 + 12 + 8 * (2 + 2 + 3)));
    {
        LogCapture log;
        ASSERT_TRUE(Load(b + block)) << log.text();
        EXPECT_TRUE(m_core.m_carrieddivision.Fits(4, 2));
        EXPECT_FALSE(m_core.m_carrieddivision.Fits(4, 3));
        EXPECT_EQ(m_core.m_carrieddivision.m_order, (std::vector<int>{3, 1, 0, 2}));
        EXPECT_EQ(m_core.m_carrieddivision.m_facez, (std::vector<double>{0.0, 0.4, 1.0}));
        // a state without one leaves none held
        ASSERT_TRUE(Load(Save()));
        EXPECT_TRUE(m_core.m_carrieddivision.IsEmpty());
    }
    struct Case {
        const char* what;
        void (*spoil)(CmdDivisionState*);
    };
    const Case cases[] = {
        {"the number of processes", [](CmdDivisionState* d) { d->m_nprocs = 0; }},
        {"a block end", [](CmdDivisionState* d) { d->m_ends = {3, 2}; }},
        {"the last block end", [](CmdDivisionState* d) { d->m_ends = {2, 3}; }},
        {"the order", [](CmdDivisionState* d) { d->m_order = {3, 1, 0, 3}; }},
        {"the order", [](CmdDivisionState* d) { d->m_order = {3, 1, 0, 4}; }},
        {"the domain grid", [](CmdDivisionState* d) { d->m_nz = 3; }},
        {"the domain faces", [](CmdDivisionState* d) { d->m_facez = {0.0, 1.5, 1.0}; }},
        {"the domain faces", [](CmdDivisionState* d) { d->m_facex = {0.1, 1.0}; }},
    };
    Disturb();
    const Snapshot before(m_core);
    for (const Case& c : cases) {
        CmdDivisionState d = TwoProcesses();
        c.spoil(&d);
        LogCapture log;
        EXPECT_FALSE(Load(b + BlockOf(d, m_dir / "block"))) << c.what;
        EXPECT_TRUE(log.has(std::string("** the division block of the state file is damaged: ") + c.what + "\n"))
            << log.text();
        EXPECT_TRUE(Snapshot(m_core) == before) << c.what;
    }
    // cut anywhere in the division: past its process count, said to end
    // inside the block
    for (size_t cut = 0; cut < block.size(); cut += 5) {
        LogCapture log;
        EXPECT_FALSE(Load(b + block.substr(0, cut))) << cut;
        EXPECT_TRUE(Snapshot(m_core) == before) << cut;
        const std::string of = cut >= 4 ? " of 2 processes and 4 atoms" : "";
        EXPECT_TRUE(log.has("** the division block of the state file is cut short: the file ends inside the block" +
                            of + "\n"))
            << cut << ": " << log.text();
        EXPECT_FALSE(log.has("number of processes")) << cut << ": " << log.text();
    }
    // a fourth flag that is neither 0 nor 1
    flags[3] = 2;
    std::memcpy(&b[88], flags, 24);
    LogCapture log;
    EXPECT_FALSE(Load(b + block));
    EXPECT_TRUE(log.has("** bad content flags in the state file\n")) << log.text();
}

// A state written while the lists stand carries their reference: the
// positions (topology order) and the cell of their last update and the
// count of updates.  Loaded, it is held for the next run (the lists are not
// renewed); a state written when they do not stand carries none, and its
// load renews them.  A damaged or cut reference fails the load with its
// message and changes nothing.
TEST_F(StateFile, ListReferenceIsCarried)
{
    const int n = 4;
    ASSERT_FALSE(m_core.m_bneedupdate);
    m_core.m_nheuristicupdates = 3;
    const std::string b = Save();
    const size_t at = b.size() - (4 + 48 + 24 * n);
    int updates = 0;
    std::memcpy(&updates, &b[at], 4);
    EXPECT_EQ(updates, 3);
    std::vector<double> ref(3 * n);
    std::memcpy(ref.data(), &b[at + 52], 24 * n);
    for (int t = 0; t < n; t++)
        for (int d = 0; d < 3; d++)
            EXPECT_EQ(ref[3 * t + d], m_core.m_xHeuristic[3 * (size_t)m_core.m_listsO2N[t] + d]) << t;
    const Snapshot saved(m_core);
    Disturb();
    m_core.m_bneedupdate = true;
    {
        LogCapture log;
        ASSERT_TRUE(Load(b)) << log.text();
    }
    EXPECT_FALSE(m_core.m_bneedupdate);
    ASSERT_TRUE(m_core.m_carriedlistref.Fits(n));
    EXPECT_EQ(m_core.m_carriedlistref.m_x, ref);
    EXPECT_EQ(m_core.m_carriedlistref.m_updates, 3);
    // written again before any run: the same bytes
    EXPECT_EQ(Save(), b);
    // the lists do not stand: no reference, and its load renews them
    m_core.m_bneedupdate = true;
    const std::string bare = Save();
    EXPECT_EQ(bare.size(), b.size() - (4 + 48 + 24 * n));
    int flags[6];
    std::memcpy(flags, &bare[88], 24);
    EXPECT_EQ(flags[5], 0);
    m_core.m_bneedupdate = false;
    ASSERT_TRUE(Load(bare));
    EXPECT_TRUE(m_core.m_bneedupdate);
    EXPECT_FALSE(m_core.m_carriedlistref.IsHeld());
    // damaged: a position that is no number, a negative count, a flag of 2;
    // and cut anywhere inside the reference
    ASSERT_TRUE(Load(b));
    Disturb();
    const Snapshot before(m_core);
    const double nan = std::nan("");
    std::string spoilt = b;
    std::memcpy(&spoilt[at + 52 + 8 * 5], &nan, 8);
    std::string negative = b;
    const int minus = -1;
    std::memcpy(&negative[at], &minus, 4);
    std::string flagged = b;
    flags[5] = 2;
    std::memcpy(&flagged[88 + 20], &flags[5], 4);
    const struct {
        std::string bytes;
        const char* says;
    } cases[] = {
        {spoilt, "** the list reference block of the state file is damaged: a count, a cell length or a position "
                 "that is no number\n"},
        {negative, "** the list reference block of the state file is damaged"},
        {flagged, "** bad content flags in the state file\n"},
        {b.substr(0, at + 2), "** the list reference block of the state file is cut short"},
        {b.substr(0, b.size() - 1), "** the list reference block of the state file is cut short"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Load(c.bytes)) << c.says;
        EXPECT_TRUE(log.has(c.says)) << log.text();
        EXPECT_TRUE(Snapshot(m_core) == before) << c.says;
    }
    (void)saved;
}

// Only the whole block is whole: every shorter cut of it is not, and with a
// byte more it is longer than whole; also with reaction-coordinate records of both kinds
// (with and without the steering part, with force lists and save points)
// and in the other byte order.  Without the kinds of the records the file
// is never called whole, only "cannot be told" or not whole.
TEST_F(StateFile, WholeFileAndEveryCutOfIt)
{
    const std::string plain = Save();
    // a state without the reference of the lists
    m_core.m_bneedupdate = true;
    const std::string bare = Save();
    m_core.m_bneedupdate = false;
    CmdReactCoord steered, free;
    steered.m_isteermode = 1;
    steered.m_dwellF = {1.5, -2.0, 0.25};
    steered.m_dwellF2 = {3.0};
    steered.m_savestate.resize(2);
    free.m_isteermode = 0;
    free.m_dwellF = {4.0, 5.0};
    m_core.m_reactcoords.push_back(steered);
    m_core.m_reactcoords.push_back(free);
    m_core.m_reactcoords.push_back(steered);
    const std::string withrc = Save();
    ASSERT_EQ(withrc.size(), plain.size() + (28 + 40 + 4 + 24 + 4 + 8 + 4 + 24) * 2 + (40 + 4 + 16 + 4 + 4));
    const std::vector<bool> none, kinds = {true, false, true};
    const std::string path = m_dir / "w.rst";
    // a parallel run's state: the division block after the records
    std::string divided = bare;
    int flags[6];
    std::memcpy(flags, &divided[88], 24);
    flags[3] = 1;
    std::memcpy(&divided[88], flags, 24);
    divided += BlockOf(TwoProcesses(), m_dir / "block");
    struct Case {
        const char* what;
        std::string bytes;
        const std::vector<bool>* kinds;
    } cases[] = {{"no coordinates", plain, &none},
                 {"no coordinates, kinds unknown", plain, nullptr},
                 {"three coordinates", withrc, &kinds},
                 {"a division", divided, &none},
                 {"no list reference", bare, &none},
                 {"other byte order", Swapped(plain, 4), &none}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWhole(path, c.bytes));
        EXPECT_EQ(StateFileWholeness(path.c_str(), c.kinds), 1) << c.what;
        long long trailing = 0;
        ASSERT_TRUE(WriteWhole(path, c.bytes + "x"));
        EXPECT_EQ(StateFileWholeness(path.c_str(), c.kinds, &trailing), 2) << c.what;
        EXPECT_EQ(trailing, 1) << c.what;
        for (size_t cut = 0; cut < c.bytes.size(); cut++) {
            ASSERT_TRUE(WriteWhole(path, c.bytes.substr(0, cut)));
            EXPECT_EQ(StateFileWholeness(path.c_str(), c.kinds), 0) << c.what << ", cut to " << cut;
        }
    }
    const std::vector<bool> wrong = {false, false, true};
    ASSERT_TRUE(WriteWhole(path, withrc));
    EXPECT_EQ(StateFileWholeness(path.c_str(), &wrong), 0);
    EXPECT_EQ(StateFileWholeness(path.c_str(), nullptr), -1);
    // a byte more is longer however the records are read
    ASSERT_TRUE(WriteWhole(path, withrc + "x"));
    EXPECT_EQ(StateFileWholeness(path.c_str(), nullptr), -2);
    for (size_t cut = 0; cut < withrc.size(); cut++) {
        ASSERT_TRUE(WriteWhole(path, withrc.substr(0, cut)));
        EXPECT_LE(StateFileWholeness(path.c_str(), nullptr), 0) << "kinds unknown, cut to " << cut;
    }
    EXPECT_EQ(StateFileWholeness((m_dir / "missing.rst").c_str(), nullptr), 0);
}

// A state file missing beside its temporary name: the temporary is named
// as the one to resume from only when it is whole, else as a part or as
// longer than whole, with the write before it when there is one.
TEST_F(StateFile, MissingStateFileBesideItsTemporary)
{
    const std::string b = Save();
    const std::string name = m_dir / "run.rst";
    const CmdString n(name.c_str());
    {
        LogCapture log;
        EXPECT_FALSE(TellRestartTmp(n, &m_core));  // nothing there
        EXPECT_EQ(log.text(), "");
    }
    ASSERT_TRUE(WriteWhole(name + ".tmp", b));
    {
        LogCapture log;
        EXPECT_TRUE(TellRestartTmp(n, &m_core));
        EXPECT_EQ(log.text(), "** state file " + name + " is missing, but " + name +
                                  ".tmp holds the whole state of the last restart write (the run was stopped "
                                  "between its renames): rename it to " + name + " to continue from it\n");
    }
    for (size_t cut : {(size_t)8, b.size() / 2, b.size() - 1}) {
        ASSERT_TRUE(WriteWhole(name + ".tmp", b.substr(0, cut)));
        const std::string part = "** state file " + name + " is missing, and " + name +
                                 ".tmp holds only part of a state (a restart write that did not end): it cannot be "
                                 "continued from";
        {
            LogCapture log;
            EXPECT_TRUE(TellRestartTmp(n, &m_core)) << cut;
            EXPECT_EQ(log.text(), part + "\n") << cut;
        }
        ASSERT_TRUE(WriteWhole(name + ".prev", b));
        {
            LogCapture log;
            EXPECT_TRUE(TellRestartTmp(n, &m_core)) << cut;
            EXPECT_EQ(log.text(), part + "; " + name + ".prev holds the restart write before it: rename it to " +
                                      name + " to continue from there\n")
                << cut;
        }
        remove((name + ".prev").c_str());
    }
    // a whole state and bytes after it: named as longer than whole
    for (const std::string& more : {std::string("x"), std::string("xyz")}) {
        ASSERT_TRUE(WriteWhole(name + ".tmp", b + more));
        LogCapture log;
        EXPECT_TRUE(TellRestartTmp(n, &m_core));
        EXPECT_EQ(log.text(), "** state file " + name + " is missing, and " + name + ".tmp is longer than a whole " +
                                  "state (" + (more.size() == 1 ? "1 byte follows" : "3 bytes follow") +
                                  " its end, which no restart write leaves): it cannot be continued from\n");
    }
    // records of reaction coordinates: whole beside the engine they are
    // for; without one, not to be told
    CmdReactCoord steered;
    steered.m_isteermode = 1;
    m_core.m_reactcoords.push_back(steered);
    ASSERT_TRUE(WriteWhole(name + ".tmp", Save()));
    {
        LogCapture log;
        EXPECT_TRUE(TellRestartTmp(n, &m_core));
        EXPECT_TRUE(log.has(".tmp holds the whole state of the last restart write")) << log.text();
    }
    {
        LogCapture log;
        EXPECT_TRUE(TellRestartTmp(n, nullptr));
        EXPECT_EQ(log.text(), "** state file " + name + " is missing, and " + name +
                                  ".tmp is there, left by a restart write: its reaction-coordinate records can be "
                                  "checked only with the setup it belongs to (loadsetup, then loadstate " + name +
                                  ") before it is renamed to " + name + "\n");
    }
    // a state file that is there is loaded as it is, whatever lies beside it
    ASSERT_TRUE(WriteWhole(name, b));
    LogCapture log;
    EXPECT_FALSE(TellRestartTmp(n, &m_core));
}

// A loader refuses a whole state with bytes after it, from the stream's
// position (a state file, or the closing block of a setup file), and
// leaves the stream there; records of other kinds than the engine's (a
// steered run's save point loaded coordinates only) are no refusal when
// the block is whole read as either kind.
TEST_F(StateFile, TrailingBytesAreRefusedFromTheStreamPosition)
{
    CmdReactCoord steered;
    steered.m_isteermode = 1;
    steered.m_dwellF = {1.5, -2.0};
    m_core.m_reactcoords.push_back(steered);
    const std::string block = Save();
    const std::string path = m_dir / "t.rst";
    struct Case {
        const char* what;
        std::string head, tail;  // bytes before and after the block
        bool steer;              // the engine's record is steered
        bool refused;
    } const cases[] = {
        {"whole", "", "", true, false},
        {"7 bytes after", "", "trailer", true, true},
        {"after 5 bytes of something else", "12345", "", true, false},
        {"after 5 bytes, 7 after", "12345", "trailer", true, true},
        {"an engine that does not steer", "", "", false, false},
        {"an engine that does not steer, 7 after", "", "trailer", false, true},
        {"cut short", "", "", true, false},
    };
    for (const Case& c : cases) {
        std::string bytes = c.head + block + c.tail;
        if (std::string(c.what) == "cut short") bytes.resize(bytes.size() - 3);
        ASSERT_TRUE(WriteWhole(path, bytes));
        m_core.m_reactcoords[0].m_isteermode = c.steer ? 1 : 0;
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fseek(fp, (long)c.head.size(), SEEK_SET), 0);
        LogCapture log;
        EXPECT_EQ(TellTrailingBytes(fp, &m_core, "state", "t.rst"), c.refused) << c.what;
        EXPECT_EQ(std::ftell(fp), (long)c.head.size()) << c.what;
        std::fclose(fp);
        // the count of bytes after the block is that of the engine's reading
        if (c.refused && c.steer)
            EXPECT_TRUE(log.has("** state file t.rst is longer than a whole state: 7 bytes follow its end, which no "
                                "write leaves; nothing was loaded\n"))
                << c.what << log.text();
        else if (c.refused)
            EXPECT_TRUE(log.has("** state file t.rst is longer than a whole state: ")) << c.what << log.text();
        else
            EXPECT_EQ(log.text(), "") << c.what;
    }
}
