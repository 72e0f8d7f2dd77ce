// What the engine keeps between commands and what it refuses, as scripts
// inside the test process on the example water box (examples/: 216 TIP3P
// in an 18.6 A cube, the project's own topology and parameters) and on
// small systems written here; each test names the case it runs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"

namespace {

// examples/ of the project (tests change folder: the path is absolute)
std::string examples()
{
    const std::string data = TAVIR_TEST_DATA;  // <source>/tests/data
    return data.substr(0, data.rfind("/tests/")) + "/examples/";
}

std::string waterBox()
{
    const std::string ex = examples();
    return "loadrtf file=" + ex + "tip3p.rtf\nloadprm file=" + ex + "tip3p.prm\nloadmsf " + ex +
           "waterbox.pdb fmt=pdb build\ncell type=cubic a=18.6\n";
}

// the number after the last `key` in the log; NaN when absent
double after(const std::string& log, const std::string& key)
{
    const size_t at = log.rfind(key);
    return at == std::string::npos ? std::nan("") : std::strtod(log.c_str() + at + key.size(), nullptr);
}

bool has(const std::string& log, const std::string& piece) { return log.find(piece) != std::string::npos; }

// Two state files hold the same bytes but for the velocities-initiated flag
// (a loaded state at a step above 0 counts its velocities as initiated; a
// velocity-Verlet run never sets it): the flag follows the header (112
// bytes) and the coordinates and velocities (24 bytes per atom).
bool sameState(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.size() < 20) return false;
    unsigned n = 0;
    for (int k = 3; k >= 0; k--) n = n * 256 + (unsigned char)a[16 + (size_t)k];
    const size_t flag = 112 + 24 * (size_t)n;
    if (flag + 4 > a.size()) return a == b;
    return a.compare(0, flag, b, 0, flag) == 0 && a.compare(flag + 4, std::string::npos, b, flag + 4) == 0;
}

// every count of both sides
enum tcount_ { SYS_CRD, SYS_SHARED, SYS_NAMES, SYS_LISTS, ENG_CRD, ENG_LISTS, ENG_SHARED };
using tcounts_ = std::array<unsigned long, ENG_SHARED + SHARED_KINDS>;

tcounts_ counts()
{
    tcounts_ c{};
    c[SYS_CRD] = g_psf->GetCoordVersion();
    c[SYS_SHARED] = g_psf->GetSharedVersion();
    c[SYS_NAMES] = g_psf->GetNamesVersion();
    c[SYS_LISTS] = g_psf->GetListsVersion();
    c[ENG_CRD] = g_core->CoordVersion();
    c[ENG_LISTS] = g_core->ListsVersion();
    for (int k = 0; k < SHARED_KINDS; k++) c[ENG_SHARED + k] = g_core->SharedVersion(k);
    return c;
}

// both sides' positions in the system's order (A)
std::vector<double> systemXYZ()
{
    std::vector<double> x(3 * (size_t)g_psf->GetAtomCount());
    g_psf->GetCoordinates(x.data());
    return x;
}

std::vector<double> engineXYZ()
{
    std::vector<double> x(3 * (size_t)g_core->GetAtomCount());
    for (int j = 0; j < g_core->GetAtomCount(); j++)
        std::memcpy(&x[3 * (size_t)j], &g_core->m_x[3 * (size_t)g_core->m_listsO2N[(size_t)j]], 3 * sizeof(double));
    return x;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}


class EngineState : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        CsysUtility::m_mainargv.backup = false;  // CmdTest gives the flag back
    }
    void TearDown() override
    {
        cmdtest::ReleaseObjects();
        cmdtest::CmdTest::TearDown();
    }
    // no objects, and the run-control settings of the test's start
    void Start()
    {
        cmdtest::ReleaseObjects();
        g_mdcp.CopySettings(m_mdcp);
    }
    // a run of the script from that start
    bool Fresh(const std::string& text, std::string* log)
    {
        Start();
        return Run(text, log);
    }
    std::vector<double> SystemCoordinates() const { return systemXYZ(); }
};

const char* kShortCutoffs = "nonbond type=pme nbcutoff=6 swcutoff=5 nblcutoff=7 kappa=0.39 ftx=20 fty=20 ftz=20\n";
const char* kLongCutoffs = "nonbond type=pme nbcutoff=8 swcutoff=7 nblcutoff=9.5 kappa=0.39 ftx=20 fty=20 ftz=20\n";

// the two sides hold the same positions, cell and other data
void expectEqualSides(const std::string& what)
{
    EXPECT_TRUE(sameBits(systemXYZ(), engineXYZ())) << what;
    EXPECT_EQ(0, std::memcmp(g_psf->m_box.m_xcell, g_core->m_cell.m_xcell, sizeof g_core->m_cell.m_xcell)) << what;
    std::vector<double> s, e;
    for (int k = 0; k < SHARED_SHAKE; k++) {
        g_psf->GetShared(k, &s);
        g_core->GetShared(k, &e);
        EXPECT_TRUE(sameBits(s, e)) << what << ": datum " << k;
    }
}

// the water box beside its engine, evaluated once
std::string pairedBox()
{
    return waterBox() + kShortCutoffs + "build core timestep=0.001 randseed=5\nenergy\n";
}

}  // namespace

// An engine evaluated with short cutoffs, then given longer ones: the next
// evaluation of each kind gives the energy of an engine built with them.
TEST_F(EngineState, ChangedCutoffsReachTheEngine)
{
    std::string log;
    ASSERT_TRUE(Fresh(waterBox() + kLongCutoffs + "energy\n", &log)) << log;
    const double fresh = after(log, "## Potential: ");
    struct Case {
        const char* command;
        const char* printed;
    };
    const Case cases[] = {
        {"energy\n", "## Potential: "},
        {"runmd nstep=0 nprint=1 rstfile=r.rst\n", "##step= 0 time= 0.000 ps Potential: "},
        {"minimize nstep=0 nprint=1\n", " Pot= "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Fresh(waterBox() + kShortCutoffs + "energy\n" + kLongCutoffs + c.command, &log)) << log;
        EXPECT_NEAR(after(log, c.printed), fresh, 1e-5) << c.command;
    }
}

// After energy, an edit that keeps the atom count but reorders or replaces
// atoms: commands that take or give coordinates copy nothing and say so,
// runmd refuses, energy builds a new engine; the system keeps the
// coordinates of its atoms.
TEST_F(EngineState, StaleEngineCopiesNothing)
{
    const char* edits[] = {
        "mvatomidx select=\"resid 3\" pos=0\n",
        "sorttop\n",
    };
    struct Command {
        const char* text;
        bool ok;
        double dx;  // the command's own move of every atom along x (A)
    };
    const Command commands[] = {
        {"savepdb file=s.pdb\n", true, 0.0},
        {"tell box\n", true, 0.0},
        {"restrain pos group1=\"name OH2\" k=5\n", true, 0.0},
        {"atom translate select=all vector=1,0,0\n", true, 1.0},
        {"copycrd 2core\n", false, 0.0},
        {"runmd nstep=2 rstfile=r.rst\n", false, 0.0},
    };
    const std::string stale = "* the MD engine was built before atoms of the system were reordered";
    for (const char* edit : edits) {
        std::string log;
        // sorttop needs something out of order: water 3 first
        const std::string setup = waterBox() + "energy\nmvatomidx select=\"resid 3\" pos=0\n" +
                                  (std::string(edit) == "sorttop\n" ? "energy\n" : "");
        for (const Command& c : commands) {
            ASSERT_TRUE(Fresh(setup + edit, &log)) << log;
            const std::vector<double> before = SystemCoordinates();
            EXPECT_EQ(Run(c.text, &log), c.ok) << edit << c.text << log;
            EXPECT_TRUE(has(log, stale) || has(log, "** runmd: the MD engine was built before")) << c.text << log;
            std::vector<double> want = before;
            for (size_t k = 0; k < want.size(); k += 3) want[k] += c.dx;
            EXPECT_EQ(SystemCoordinates(), want) << edit << c.text;
        }
        // the energy command builds the engine for the system as it is now
        ASSERT_TRUE(Fresh(setup + edit, &log)) << log;
        ASSERT_TRUE(Run("energy\n", &log)) << log;
        EXPECT_TRUE(has(log, " mdcore initiated")) << log;
        EXPECT_TRUE(g_core->MatchesSystem(g_psf));
    }
}

// The case of a mutation that keeps the atom count (aa20_vac, LEU 10 to
// ILE, 19 atoms each): after energy, savepdb copies nothing from the engine.
// Every atom keeps its own position, the atoms the template adds have none.
TEST_F(EngineState, MutationKeepsEveryAtomsPosition)
{
    const std::string d = std::string(TAVIR_SHARED_DIR) + "/data/aa20_vac/";
    if (!cmdtest::FileExists(d + "step1_pdbreader.psf")) GTEST_SKIP() << "shared data absent: " << d;
    std::string log;
    ASSERT_TRUE(Fresh("loadrtf file=" + d + "top_all36_prot.rtf\nloadprm file=" + d +
                          "par_all36m_prot.prm\nloadpsf file=" + d + "step1_pdbreader.psf fmt=charmm crdfile=" + d +
                          "step1_pdbreader.crd crdfmt=chm\nenergy\n",
                      &log))
        << log;
    std::map<std::string, std::array<double, 3>> loaded;
    auto key = [](const CmdPSF_Atom& a) { return std::to_string(a.m_resid) + " " + a.m_name.c_str(); };
    for (const CmdPSF_Atom& a : g_psf->m_atoms) loaded[key(a)] = {a.m_crd.x, a.m_crd.y, a.m_crd.z};
    ASSERT_TRUE(Run("residue mutate residue=\"PROA 10\" newresn=ILE\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 327);
    Run("savepdb file=s.pdb\n", &log);
    EXPECT_TRUE(has(log, "* the MD engine was built before atoms of the system were reordered")) << log;
    int kept = 0, unset = 0;
    for (const CmdPSF_Atom& a : g_psf->m_atoms) {
        const auto at = loaded.find(key(a));
        if (at == loaded.end() || (a.m_resid == 10 && !a.m_bCrdSet)) {
            unset += !a.m_bCrdSet;
            continue;
        }
        EXPECT_EQ(a.m_crd.x, at->second[0]) << key(a);
        EXPECT_EQ(a.m_crd.y, at->second[1]) << key(a);
        EXPECT_EQ(a.m_crd.z, at->second[2]) << key(a);
        kept++;
    }
    EXPECT_EQ(kept + unset, 327);
    EXPECT_GT(kept, 300);
}

// The coordinates a stale engine would have put back: its atom 0 is water
// 1's oxygen, the system's atom 0 is now water 3's.
TEST_F(EngineState, SavedFileHoldsTheSystemsOrder)
{
    std::string log;
    ASSERT_TRUE(Fresh(waterBox() + "energy\nmvatomidx select=\"resid 3\" pos=0\nsavepdb file=s.pdb\n", &log)) << log;
    const std::string pdb = cmdtest::ReadFile((m_dir / "s.pdb").c_str());
    const size_t first = pdb.find("ATOM");
    ASSERT_NE(first, std::string::npos);
    const std::string line = pdb.substr(first, pdb.find('\n', first) - first);
    EXPECT_EQ(line.substr(22, 4), "   3") << line;
    EXPECT_NEAR(std::atof(line.substr(30, 8).c_str()), g_psf->m_atoms[0].m_crd.x, 1e-3) << line;
}

// Particle-mesh Ewald without a cell is refused by every evaluation.
TEST_F(EngineState, PmeNeedsACell)
{
    const std::string ex = examples();
    const std::string load = "loadrtf file=" + ex + "tip3p.rtf\nloadprm file=" + ex + "tip3p.prm\nloadmsf " + ex +
                             "waterbox.pdb fmt=pdb build\nnonbond type=pme nbcutoff=8 swcutoff=7 nblcutoff=9.5\n";
    for (const char* command : {"energy\n", "minimize nstep=2\n", "build core\nrunmd nstep=2 rstfile=r.rst\n"}) {
        std::string log;
        EXPECT_FALSE(Fresh(load + command, &log)) << command;
        EXPECT_TRUE(has(log, "** particle-mesh Ewald needs a periodic cell")) << command << log;
        EXPECT_FALSE(has(log, "##step=") || has(log, "##minstep=")) << command;
    }
}

// Two dipoles (4 A long, charges -0.5 and +0.5 on waters' atom types) in a
// 10 A cube centred at the origin, their centres at x = -3.9 and 3.9 and 3 A
// apart in y: wrapped whole they spread over 11.8 A along x, and a pair
// through two cell lengths meets at 8.7 A.  The rule: the list cutoff plus
// the spread must not exceed two cell lengths (20 A).  What it refuses the
// lattice gives, shifted by 1.2 A so that the molecules wrap near each
// other; what it accepts gives that energy unshifted too.
TEST_F(EngineState, CellTooSmallForTheCutoff)
{
    auto msf = [&](double shift) {
        const double atoms[4][3] = {{-5.9, 0.0, -0.5}, {-1.9, 0.0, 0.5}, {1.9, 3.0, -0.5}, {5.9, 3.0, 0.5}};
        std::string s = "# two dipoles, written by the test\n[ATOMS]          4\n";
        for (int k = 0; k < 4; k++) {
            char line[400];
            snprintf(line, sizeof line,
                     "ATOM %11d %8s %8d %8s %9s %8s %12.6f %12.6f %12.6f %10.6f %10.6f        0   0.000000   0.000000"
                     "   1.000000   0.000000  -0.003011  -1.000000\n",
                     k, k < 2 ? "A" : "B", k < 2 ? 1 : 2, "DIP", k % 2 ? "P" : "N", k % 2 ? "HT" : "OT",
                     atoms[k][0] + shift, atoms[k][1], 0.0, atoms[k][2], 15.9994);
            s += line;
        }
        s += "\n[BONDS]          2\n         0          1\n         2          3\n\n[ANGLES]          0\n\n"
             "[DIHEDRALS]          0\n\n[IMPROPERS]          0\n\n[CMAPS]          0\n";
        return s;
    };
    cmdtest::WriteFile(m_dir / "far.msf", msf(0.0));
    cmdtest::WriteFile(m_dir / "near.msf", msf(1.2));
    const std::string ex = examples();
    auto script = [&](const char* file, const char* cutoffs) {
        return "loadrtf file=" + ex + "tip3p.rtf\nloadprm file=" + ex + "tip3p.prm\nloadmsf " + file +
               "\ncell type=cubic a=10\nskipene bond\nnonbond type=cutoff " + cutoffs + "\nenergy\n";
    };
    struct Case {
        const char* cutoffs;
        bool refused;
    };
    const Case cases[] = {
        {"nbcutoff=9 swcutoff=8 nblcutoff=10", true},
        {"nbcutoff=7.3 swcutoff=6 nblcutoff=8.3", true},
        {"nbcutoff=7 swcutoff=6 nblcutoff=8.1", false},
        {"nbcutoff=5 swcutoff=4 nblcutoff=6", false},
    };
    for (const Case& c : cases) {
        std::string log;
        ASSERT_TRUE(Fresh(script("near.msf", c.cutoffs), &log)) << c.cutoffs << log;
        const double inside = after(log, "## Potential: ");
        EXPECT_EQ(Fresh(script("far.msf", c.cutoffs), &log), !c.refused) << c.cutoffs << log;
        EXPECT_EQ(has(log, "** the cell is too small for the list cutoff"), c.refused) << c.cutoffs << log;
        if (!c.refused) EXPECT_NEAR(after(log, "## Potential: "), inside, 1e-9 * std::fabs(inside)) << c.cutoffs;
    }
}

// Water 1 of the example box moved two cell lengths along x: every command
// that evaluates the energy wraps it back into the cell first (with the
// example's nonbonded settings the list cutoff, 14 A, leaves no room for a
// molecule sticking out by a cell length) and gives the energy of the box
// as it was.
TEST_F(EngineState, MoleculeTwoCellsOutIsWrappedByEveryEvaluation)
{
    const std::string setup =
        waterBox() + "nonbond type=pme nbcutoff=8 swcutoff=7 kappa=0.39 bsorder=6 ftx=20 fty=20 ftz=20\n";
    const std::string moved = "atom translate select=\"resid 1\" vector=37.2,0,0\n";
    auto pottot = [] {
        CmdString v;
        return g_varl.GetValue(CmdString("pottot"), &v) ? std::atof(v.c_str()) : std::nan("");
    };
    std::string log;
    ASSERT_TRUE(Fresh(setup + "energy\n", &log)) << log;
    const double inside = pottot();
    struct Case {
        const char* command;
        const char* printed;
    };
    const Case cases[] = {
        {"energy\n", "## Potential: "},
        {"minimize sd nstep=0 nprint=1\n", " Pot= "},
        {"build core\nrunmd nstep=0 nprint=1 rstfile=r.rst\n", "##step= 0 time= 0.000 ps Potential: "},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Fresh(setup + moved + c.command, &log)) << c.command << log;
        EXPECT_FALSE(has(log, "** the cell is too small")) << c.command << log;
        EXPECT_NEAR(after(log, c.printed), inside, 1e-5) << c.command;
    }
    // the energy command's total to its last digit
    ASSERT_TRUE(Fresh(setup + moved + "energy\n", &log)) << log;
    EXPECT_NEAR(pottot(), inside, 1e-9 * std::fabs(inside));
}

// A run logs no list renewal: not the ones a resort at a later step or a
// restart write calls for, nor (with -vl 1) the ones an atom's movement
// calls for; a minimization logs the latter with -vl 1.
TEST_F(EngineState, ListRenewalsAreLoggedOutsideRunsOnly)
{
    struct Verbose {
        int was = CsysUtility::m_mainargv.verbose;
        Verbose() { CsysUtility::m_mainargv.verbose = 1; }
        ~Verbose() { CsysUtility::m_mainargv.verbose = was; }
    } verbose;
    std::string log;
    ASSERT_TRUE(Fresh(waterBox() + kLongCutoffs +
                          "build core integrator=leapfrog timestep=0.002 randseed=2026\n"
                          "atom fric select=all value=5\nensemble nvt tcoupling=langevin tref=600 tinit=600\n"
                          "runmd nstep=40 nprint=100 frqresort=10 frqrst=20 rstfile=r.rst\n",
                      &log))
        << log;
    EXPECT_TRUE(has(log, " resort coordinates at step 30\n")) << log;
    EXPECT_FALSE(has(log, "Heuristic test")) << log;
    ASSERT_TRUE(Fresh(waterBox() + kShortCutoffs + "minimize sd nstep=100 nprint=1000 hstep=0.1\n", &log)) << log;
    EXPECT_TRUE(has(log, "Heuristic test is true, contact information updated at step ")) << log;
    EXPECT_FALSE(has(log, "Heuristic test initated")) << log;
}

// Every table density serves: the sparser the tables, the farther their
// exact reach (sqrt(22 h): 4.2 A at 10 points per A and this cutoff of 8 A,
// 1.33 A at 100), and the pairs within it are computed exactly.  The
// water box with two oxygens 0.3 A apart (within the tables' first
// interval at 10 points per A) gives the energy of the exact path, 1.1e12
// kcal/mol, to the 12 digits of $pottot at 10, 30 and 100 points per A
// (without the overlap the tables err by 7e-4 kcal/mol at 10), where
// sparse tables were refused once and the overlap failed the evaluation.
TEST_F(EngineState, EveryTableDensityGivesTheExactEnergy)
{
    const std::string ex = examples();
    std::string pdb = cmdtest::ReadFile((ex + "waterbox.pdb").c_str()), log;
    // water 2's oxygen 0.3 A from water 1's (columns 31-54 of the ATOM lines)
    const size_t a1 = pdb.find("ATOM      1 "), a4 = pdb.find("ATOM      4 ");
    ASSERT_NE(a4, std::string::npos);
    char xyz[32];
    std::snprintf(xyz, sizeof xyz, "%8.3f", std::atof(pdb.substr(a1 + 30, 8).c_str()) + 0.3);
    pdb.replace(a4 + 30, 24, std::string(xyz) + pdb.substr(a1 + 38, 16));
    cmdtest::WriteFile(m_dir / "overlap.pdb", pdb);
    const std::string script = "loadrtf file=" + ex + "tip3p.rtf\nloadprm file=" + ex +
                               "tip3p.prm\nloadmsf overlap.pdb fmt=pdb build\ncell type=cubic a=18.6\n" +
                               kLongCutoffs + "energy\n";
    double exact = 0.0;
    for (int perAngstrom : {0, 10, 30, 100}) {
        Start();
        g_mdcp.itabnppan = perAngstrom > 0 ? perAngstrom : 100;
        g_mdcp.btablook = perAngstrom > 0;
        ASSERT_TRUE(Run(script, &log)) << perAngstrom << log;
        const double e = std::atof(Var("pottot").c_str());
        if (perAngstrom == 0) exact = e;
        EXPECT_GT(exact, 1e9);
        EXPECT_NEAR(e, exact, 1e-11 * std::fabs(exact)) << perAngstrom;
    }
}

// Without a cell the density takes the atoms' own volume with the radii of
// the force field, before and after tell volume alike.
TEST_F(EngineState, DensityUsesTheRadii)
{
    const std::string ex = examples();
    std::string log;
    ASSERT_TRUE(Fresh("loadrtf file=" + ex + "tip3p.rtf\nloadprm file=" + ex + "tip3p.prm\nloadmsf " + ex +
                          "waterbox.pdb fmt=pdb build\ntell density\n",
                      &log))
        << log;
    const double before = std::atof(Var("density").c_str());
    ASSERT_TRUE(Run("tell volume\ntell density\n", &log)) << log;
    EXPECT_EQ(std::atof(Var("density").c_str()), before);
    EXPECT_GT(before, 0.3);
    EXPECT_LT(before, 1.2);
    // a system whose types have no radii, without a force field
    delete g_ffPara;
    g_ffPara = nullptr;
    for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_radius = -1.0;
    EXPECT_FALSE(Run("tell density\n", &log));
    EXPECT_TRUE(has(log, "** tell density: 648 atoms have no van der Waals radius")) << log;
}

// An energy evaluation between two steered runs writes no report record
// and moves no centre: the runs end as two runs without it, bit for bit.
TEST_F(EngineState, EnergyLeavesTheSteeringAlone)
{
    const std::string steer = waterBox() + kLongCutoffs +
                              "build core timestep=0.001\n"
                              "reactcoord type=dist name=d1 group1=\"resid 1 and name OH2\" "
                              "group2=\"resid 2 and name OH2\"\n"
                              "steer reactcoord=d1 type=velocity kforce=20 vel=2000 filereport=smd.txt "
                              "fmtreport=text\n"
                              "runmd nstep=3 nprint=1 rstfile=a.rst\n";
    std::string log, plain, withEnergy;
    ASSERT_TRUE(Fresh(steer + "runmd nstepmore=3 rstfile=b.rst\n", &log)) << log;
    plain = cmdtest::ReadFile((m_dir / "smd.txt").c_str());
    const std::string plainRst = cmdtest::ReadFile((m_dir / "b.rst").c_str());
    ASSERT_TRUE(Fresh(steer + "energy\nrunmd nstepmore=3 rstfile=b.rst\n", &log)) << log;
    withEnergy = cmdtest::ReadFile((m_dir / "smd.txt").c_str());
    EXPECT_EQ(withEnergy, plain);
    EXPECT_EQ(cmdtest::ReadFile((m_dir / "b.rst").c_str()), plainRst);
    // steps 0 to 6, one record each
    int records = 0;
    for (char ch : plain) records += ch == '\n';
    EXPECT_EQ(records, 8) << plain;
}

// A steered run of steps 0..6 that writes a restart file after step 3
// against steps 0..3, savestate and runmd nstepmore=3 in the same process
// (the second run renews the neighbour lists at its first step as the
// restart write does), and against a new engine that loads that state and
// continues its report (runmd ... restart): the same report and final
// state, bit for bit, for each integrator.
TEST_F(EngineState, SteeredRunContinuesAsOne)
{
    for (const char* integrator : {"leapfrog", "vverlet"}) {
        const std::string steer = waterBox() + kLongCutoffs + "build core timestep=0.001 integrator=" + integrator +
                                  "\nreactcoord type=dist name=d1 group1=\"resid 1 and name OH2\" "
                                  "group2=\"resid 2 and name OH2\"\n"
                                  "steer reactcoord=d1 type=velocity kforce=20 vel=2000 filereport=smd.txt "
                                  "fmtreport=text\n";
        std::string log;
        ASSERT_TRUE(Fresh(steer + "runmd nstep=6 rstfile=s.rst frqrst=3\n", &log)) << integrator << log;
        const std::string report = cmdtest::ReadFile((m_dir / "smd.txt").c_str());
        const std::string state = cmdtest::ReadFile((m_dir / "s.rst").c_str());
        ASSERT_TRUE(Fresh(steer + "runmd nstep=3 rstfile=a.rst\nsavestate x.rst\nrunmd nstepmore=3 rstfile=b.rst\n",
                          &log))
            << integrator << log;
        EXPECT_EQ(cmdtest::ReadFile((m_dir / "smd.txt").c_str()), report) << integrator;
        EXPECT_TRUE(cmdtest::ReadFile((m_dir / "b.rst").c_str()) == state) << integrator;
        ASSERT_TRUE(Fresh(steer + "runmd nstep=3 rstfile=a.rst\n", &log)) << integrator << log;
        ASSERT_TRUE(Fresh(steer + "loadstate a.rst\nrunmd nstepmore=3 restart rstfile=c.rst\n", &log))
            << integrator << log;
        EXPECT_EQ(cmdtest::ReadFile((m_dir / "smd.txt").c_str()), report) << integrator;
        EXPECT_TRUE(sameState(cmdtest::ReadFile((m_dir / "c.rst").c_str()), state)) << integrator;
    }
}

// A Langevin run needs friction: none at all is refused, some atoms
// without it are counted in a warning.
TEST_F(EngineState, LangevinRunNeedsFriction)
{
    struct Case {
        const char* friction;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"", false, "** cannot run dynamics: every atom has Langevin friction 0"},
        {"atom fric select=\"name OH2\" value=5\n", true,
         "* 432 of 648 moving atoms have Langevin friction 0"},
        {"lngfric beta=5 select=all\n", true, nullptr},
    };
    for (const Case& c : cases) {
        std::string log;
        const bool ok = Fresh(waterBox() + kLongCutoffs + c.friction +
                                  "build core timestep=0.001\nensemble nvt tcoupling=langevin tref=300\n"
                                  "runmd nstep=1 nprint=1 rstfile=r.rst\n",
                              &log);
        EXPECT_EQ(ok, c.ok) << c.friction << log;
        if (c.message) EXPECT_TRUE(has(log, c.message)) << c.friction << log;
        else EXPECT_FALSE(has(log, "Langevin friction 0")) << log;
        EXPECT_EQ(has(log, "##step= 1"), c.ok) << c.friction;
    }
}

// The minimizer does not keep SHAKE distances and says so.
TEST_F(EngineState, MinimizerWarnsOfShake)
{
    for (bool shake : {true, false}) {
        std::string log;
        ASSERT_TRUE(Fresh(waterBox() + kLongCutoffs + (shake ? "shake bondH\n" : "") + "minimize nstep=1\n", &log))
            << log;
        EXPECT_EQ(has(log, "* SHAKE constraints are not applied during minimization: the 648 constrained"), shake)
            << log;
    }
}

// What makes an engine another system's, each named where runmd refuses
// it (and energy or minimize then builds the system's own engine, saying
// why): a bond deleted since the engine was built; an engine read from a
// setup file with a system that has since changed a mass, or been
// reordered after the engine was found to be its own.  An engine read from
// a setup file whose atoms and terms are the system's but whose restraints
// or reaction coordinates are not (the system gained one after the setup
// was saved) gives the system its lists, which one "*" line names: from
// then on both hold the engine's, runmd runs it, energy and minimize
// evaluate it, and build core builds one with the same lists.  The setup
// file's own system runs on the loaded engine.
TEST_F(EngineState, ForeignEngineIsNamed)
{
    const std::string built = waterBox() + kLongCutoffs + "energy\n";
    const std::string saved = built + "savesetup w.mds\n";
    struct Case {
        std::string script;
        const char* reason;  // null: the engine is the system's
        bool ownLists;       // the reason is the lists': the system takes the engine's
    };
    const Case cases[] = {
        {built + "delete bond select=\"resid 1 and name H1\" select=\"resid 1 and name H2\"\n",
         "the MD engine's bonds are not the system's (648 in the engine, 647 in the system)", false},
        {saved + "restrain dist group1=\"resid 1\" group2=\"resid 2\" ref=3 k=1\nloadsetup w.mds\n",
         "the MD engine's restraints are not the system's (0 in the engine, 1 in the system)", true},
        {saved + "reactcoord type=dist name=d1 group1=\"resid 1\" group2=\"resid 2\"\nloadsetup w.mds\n",
         "the MD engine's reaction coordinates are not the system's (0 in the engine, 1 in the system)", true},
        // both lists differ: both named
        {saved + "restrain dist group1=\"resid 1\" group2=\"resid 2\" ref=3 k=1\n"
                 "reactcoord type=dist name=d1 group1=\"resid 1\" group2=\"resid 2\"\nloadsetup w.mds\n",
         "the MD engine's restraints are not the system's (0 in the engine, 1 in the system), and the MD engine's "
         "reaction coordinates are not the system's (0 in the engine, 1 in the system)",
         true},
        {saved + "atom mass select=\"resid 2 and name OH2\" value=16.5\nloadsetup w.mds\n",
         "the MD engine's atoms are not the system's, or not in its order: atom 4 (WAT 2 TIP3 OH2) has the mass "
         "16.5 in the system, 15.9994 in the engine",
         false},
        {saved + "loadsetup w.mds\nenergy\nmvatomidx select=\"resid 3\" pos=0\n",
         "the MD engine was built before atoms of the system were reordered, added, removed or renamed: atom 1 "
         "(WAT 3 TIP3 OH2) is not the engine's",
         false},
        {saved + "loadsetup w.mds\n", nullptr, false},
    };
    for (const Case& c : cases) {
        std::string log;
        const bool serves = c.reason == nullptr || c.ownLists;
        ASSERT_TRUE(Fresh(c.script, &log)) << c.script << log;
        if (c.ownLists) {
            EXPECT_TRUE(has(log, std::string("* ") + c.reason + ": the system takes the engine's, which energies and "
                                                                 "runs use from now on"))
                << log;
            EXPECT_TRUE(g_psf->m_restraints.empty() && g_psf->m_reactcoords.empty()) << c.script;
        }
        EXPECT_EQ(Run("runmd nstep=1 nprint=1 rstfile=r.rst\n", &log), serves) << c.script << log;
        if (!serves)
            EXPECT_TRUE(has(log, std::string("** runmd: ") + c.reason + ": rebuild it (build core) first")) << log;
        for (const char* builder : {"energy\n", "minimize nstep=1 nprint=1\n"}) {
            ASSERT_TRUE(Fresh(c.script, &log)) << c.script << log;
            ASSERT_TRUE(Run(builder, &log)) << builder << log;
            EXPECT_EQ(has(log, " mdcore initiated"), !serves) << c.script << builder << log;
            if (!serves) EXPECT_TRUE(has(log, std::string("* ") + c.reason + ": a new one is built")) << log;
            EXPECT_TRUE(g_core->MatchesSystem(g_psf)) << c.script << builder;
            EXPECT_TRUE(g_core->MatchesTerms(g_psf)) << c.script << builder;
        }
        if (!c.ownLists) continue;
        ASSERT_TRUE(Run("build core\n", &log)) << log;
        EXPECT_TRUE(g_core->MatchesSystem(g_psf)) << c.script;
    }
}

// A state holds the states of the engine's parts that carry one: loaded into
// an engine whose reaction coordinates are others (more, none, one of
// another kind) it is refused whole, naming the block and both counts, and
// nothing of it is installed; noothers takes its coordinates alone; the
// engine it belongs to takes it all.
TEST_F(EngineState, StateOfAnotherEngineLoadsNothing)
{
    const std::string base = waterBox() + kLongCutoffs + "build core timestep=0.001\n";
    const std::string d1 = "reactcoord type=dist name=d1 group1=\"resid 1 and name OH2\" group2=\"resid 2 and name OH2\"\n";
    const std::string pull = "steer reactcoord=d1 type=velocity kforce=20 vel=2000 filereport=smd.txt fmtreport=text\n";
    const std::string two = d1 + pull + "reactcoord type=dist name=d2 group1=\"resid 3 and name OH2\" "
                                        "group2=\"resid 4 and name OH2\"\n";
    std::string log;
    ASSERT_TRUE(Fresh(base + d1 + pull + "runmd nstep=3 rstfile=a.rst\n", &log)) << log;
    const char* fits = "the state is not this engine's, nothing was loaded";
    struct Case {
        std::string engine;
        const char* words;
        std::string refusal;  // empty: loaded
        double step;          // the engine's step after the load
    };
    const Case cases[] = {
        {two, "", "** the reaction-coordinate block of the state holds 1 record, the MD engine has 2 reaction "
                  "coordinates: " + std::string(fits), 0},
        {"", "", "** the reaction-coordinate block of the state holds 1 record, the MD engine has 0 reaction "
                 "coordinates: " + std::string(fits), 0},
        {d1, "", "** the reaction-coordinate records of the state are of other kinds than the MD engine's (steered "
                 "at constant velocity or not): " + std::string(fits), 0},
        {two, " noothers", "", 0},
        {d1 + pull, "", "", 4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Fresh(base + c.engine, &log)) << log;
        const size_t n = 3 * (size_t)g_core->GetAtomCount();
        const std::vector<double> before(g_core->m_x.begin(), g_core->m_x.begin() + n);
        const std::vector<CmdReactCoord> rcs = g_core->m_reactcoords;
        EXPECT_EQ(Run(std::string("loadstate a.rst") + c.words + "\n", &log), c.refusal.empty()) << c.engine << log;
        const std::vector<double> after(g_core->m_x.begin(), g_core->m_x.begin() + n);
        EXPECT_EQ(g_core->m_curstep, c.step) << c.engine;
        if (!c.refusal.empty()) {
            EXPECT_TRUE(has(log, c.refusal)) << log;
            EXPECT_EQ(after, before) << c.engine;
        } else {
            EXPECT_NE(after, before) << c.engine;
        }
        // the steering progress is the file's only when the whole state was taken
        for (size_t k = 0; k < rcs.size(); k++)
            if (c.step == 0) EXPECT_EQ(g_core->m_reactcoords[k].m_work, rcs[k].m_work) << c.engine;
    }
}

// ------------------------------------------------- the link's change counts
// The counts by which the link between the system and its engine
// (CmdCoordLink) sees after a command that nothing changed: the system's
// of its coordinates and cell, of its other shared data and of its atoms'
// names, the engine's of its positions and cell and of each other datum.
// A command that changes nothing moves none of them; every kind of writer
// moves the count of what it wrote, and the link then makes the other side
// equal to it (which it would not do for a change left uncounted).

// Queries and writers of files leave every count where it was: the link
// after them compares nothing.
TEST_F(EngineState, LinkCountsCommandsThatChangeNothingMoveNoCount)
{
    std::string log;
    ASSERT_TRUE(Fresh(pairedBox(), &log)) << log;
    for (const char* line : {"tell pid", "tell natom", "tell masscenter", "tell box", "savecrd q.crd", "savepdb q.pdb",
                             "savemsf q.msf", "savestate q.rst", "savesetup q.mds", "copycoord tofile file=q.xyz",
                             "copycoord tofile src=core file=r.xyz", "echo nothing", "set y = 1"}) {
        const tcounts_ before = counts();
        EXPECT_TRUE(Line(line, &log)) << line << "\n" << log;
        EXPECT_EQ(before, counts()) << line;
    }
}

// Each kind of writer moves its count (after the lines of `pre`, which set
// up what it changes), and the other side follows it.
TEST_F(EngineState, LinkCountsEveryWriterMovesItsCount)
{
    struct tcase_ {
        const char* pre;
        const char* lines;
        int count;   // the count that moves
        bool moves;  // the positions change
    };
    const tcase_ cases[] = {
        // the system
        {"", "atom translate select=all vector=1.5,0,0", SYS_CRD, true},
        {"", "atom rotate select=\"resid 1:5\" vector=0,0,1 theta=30", SYS_CRD, true},
        {"atom translate select=all vector=1.5,0,0\n", "loadcrd FILE fmt=pdb", SYS_CRD, true},
        {"", "cell type=cubic a=19", SYS_CRD, false},
        {"", "atom mass select=\"resid 1\" value=20", SYS_SHARED, false},
        {"", "atom charge select=\"resid 1 and name OH2\" value=-0.9", SYS_SHARED, false},
        {"", "atom weight select=\"resid 2\" value=0.5", SYS_SHARED, false},
        {"", "atom fric select=\"resid 2\" value=3", SYS_SHARED, false},
        {"", "lngfric beta=7 select=\"resid 3\"", SYS_SHARED, false},
        {"", "atom fix select=\"resid 4\"", SYS_SHARED, false},
        {"atom translate select=all vector=0.5,0,0\n", "copycoord toref1", SYS_SHARED, false},
        {"", "imggroup method=bond", SYS_SHARED, false},
        // the engine
        {"", "runmd nstep=2 nprint=2", ENG_CRD, true},
        {"", "minimize nstep=2 nprint=2", ENG_CRD, true},
        // the system's atoms moved out of the cell: the evaluation wraps them
        {"atom translate select=all vector=12,0,0\n", "energy", ENG_CRD, true},
        {"savestate s.rst\natom translate select=all vector=1,0,0\n", "loadstate s.rst", ENG_CRD, true},
        {"savestate s.rst\n", "loadstate s.rst boxa=19", ENG_CRD, false},
        {"", "copycoord 2core", ENG_CRD, false},
        {"atom translate select=all vector=0.5,0,0\n", "copycoord toref1 src=core dst=core", ENG_SHARED + SHARED_REF1,
         false},
    };
    for (const tcase_& c : cases) {
        std::string log;
        ASSERT_TRUE(Fresh(pairedBox() + c.pre, &log)) << c.pre << log;
        const tcounts_ before = counts();
        const std::vector<double> x0 = systemXYZ();
        std::string lines = c.lines;
        const size_t file = lines.find("FILE");
        if (file != std::string::npos) lines.replace(file, 4, examples() + "waterbox.pdb");
        EXPECT_TRUE(Run(lines + "\n", &log)) << c.lines << "\n" << log;
        EXPECT_NE(before[(size_t)c.count], counts()[(size_t)c.count]) << c.lines;
        if (c.moves) EXPECT_FALSE(sameBits(x0, systemXYZ())) << c.lines;
        expectEqualSides(c.lines);
    }
}

// Each writer of the restraint and reaction-coordinate lists moves its
// side's count, and the other side then holds the same definitions (a
// reference a restraint takes at its first evaluation is the engine's
// change, which the system takes).
TEST_F(EngineState, LinkCountsListWriters)
{
    const std::string dist = "restrain dist group1=\"resid 1\" group2=\"resid 5\" ref=4 k=3\n";
    const std::string rc = "reactcoord type=dist name=d1 group1=\"resid 2\" group2=\"resid 6\"\n";
    struct tcase_ {
        std::string pre;
        const char* lines;
        int count;  // the count that moves
    };
    const tcase_ cases[] = {
        {"", "restrain dist group1=\"resid 1\" group2=\"resid 5\" ref=4 k=3", SYS_LISTS},
        {"", "restrain pos group1=\"resid 1:3\" applyto=residue k=2", SYS_LISTS},
        {dist, "restrain clear", SYS_LISTS},
        {dist, "release restraints", SYS_LISTS},
        {"", "reactcoord type=rgy name=g group1=\"resid 1:4\"", SYS_LISTS},
        {rc, "reactcoord clear", SYS_LISTS},
        {rc, "steer reactcoord=d1 type=velocity kforce=5 vel=100", SYS_LISTS},
        // the first evaluation takes the references
        {"restrain dist group1=\"resid 1\" group2=\"resid 5\" init=off k=3\n", "energy", ENG_LISTS},
        {"restrain pos group1=\"resid 3\" k=2\n", "energy", ENG_LISTS},
    };
    for (const tcase_& c : cases) {
        std::string log;
        ASSERT_TRUE(Fresh(pairedBox() + c.pre, &log)) << c.pre << log;
        const tcounts_ before = counts();
        EXPECT_TRUE(Run(std::string(c.lines) + "\n", &log)) << c.lines << "\n" << log;
        EXPECT_NE(before[(size_t)c.count], counts()[(size_t)c.count]) << c.lines;
        std::vector<double> s, e;
        for (bool restraint : {true, false}) {
            CmdReactCoord::DefinitionPrint(restraint ? g_psf->m_restraints : g_psf->m_reactcoords, restraint, &s);
            CmdReactCoord::DefinitionPrint(restraint ? g_core->m_restraints : g_core->m_reactcoords, restraint, &e);
            EXPECT_TRUE(sameBits(s, e)) << c.lines << (restraint ? ": restraints" : ": reaction coordinates");
        }
        if (c.count == ENG_LISTS) EXPECT_TRUE(g_psf->m_restraints.at(0).m_bRefSet) << c.lines;
    }
}

// A renamed or renumbered atom is no longer the engine's: the names count
// moves, and the link pairs the two no more (a later move of the system's
// atoms stays the system's).
TEST_F(EngineState, LinkCountsRenamingEndsThePairing)
{
    for (const char* line : {"atom name select=\"resid 1 and name OH2\" name=OX",
                             "atom resid select=\"resid 1\" seq=999", "atom resname select=\"resid 1\" name=WAT"}) {
        std::string log;
        ASSERT_TRUE(Fresh(pairedBox(), &log)) << log;
        const tcounts_ before = counts();
        EXPECT_TRUE(Line(line, &log)) << line << "\n" << log;
        EXPECT_NE(before[SYS_NAMES], counts()[SYS_NAMES]) << line;
        const std::vector<double> engine = engineXYZ();
        EXPECT_TRUE(Line("atom translate select=all vector=1,0,0", &log)) << line << "\n" << log;
        EXPECT_TRUE(sameBits(engine, engineXYZ())) << line;
        EXPECT_FALSE(sameBits(engine, systemXYZ())) << line;
    }
}
