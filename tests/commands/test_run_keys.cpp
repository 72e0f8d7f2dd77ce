// The run-control words of minimize, langevin/ensemble and loadstate, run as
// scripts inside the test process on the two hand-written waters of
// tests/commands/data (mini.rtf/prm types): each minimization method word
// drives the minimizer exactly as a direct call with the variant, fraction
// and seed it names; a new reference temperature recouples the engine and
// scales its velocities by the stated factors (none from 0 K); and the
// loadstate keys take what they name from the state file and nothing else,
// with a cell override that is refused, cell unchanged, when it makes no cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"

namespace {

std::string prepared()
{
    const std::string tests = TAVIR_TEST_DATA;
    const std::string here = tests.substr(0, tests.find_last_of('/'));
    const std::string ff = here + "/forcefield/data/";
    return "loadrtf file=" + ff + "mini.rtf\nloadprm file=" + ff + "mini.prm\nloadmsf file=" + here +
           "/commands/data/water2.msf\n";
}

class RunKeys : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        CsysUtility::m_mainargv.backup = false;  // CmdTest gives the flag back
    }
    void TearDown() override
    {
        Fresh();
        cmdtest::CmdTest::TearDown();
    }
    // no system, force field or engine
    void Fresh()
    {
        cmdtest::ReleaseObjects();
    }
};

bool has(const std::string& log, const std::string& piece) { return log.find(piece) != std::string::npos; }

// every element of b is f times that of a, to rounding
bool scaled(const std::vector<double>& a, const std::vector<double>& b, double f)
{
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); k++)
        if (std::fabs(b[k] - f * a[k]) > 1e-14 * std::fabs(f * a[k]) + 1e-300) return false;
    return true;
}

}  // namespace

// Each method word gives the minimizer its variant, fuse fraction and seed:
// the positions equal, bit for bit, those of a direct call on an engine
// built the same way.  The Monte-Carlo seed is the minimizer's own (randseed
// here leaves the engine's seed alone).
TEST_F(RunKeys, MinimizationMethodWords)
{
    const struct {
        const char* words;
        const char* line;  // the command's report
        bool mc, fuse;
        double fraction;
        int seed;
        const char* mark;  // a rejection or restore must have happened
    } cases[] = {
        {"sdmc nstep=20 hstep=0.2",
         "do SDMC minimization for 20 steps, with hstep=0.2 tolE=0 tolF=0 tolH=0 iseed=314159\n", true, false, 0.2,
         314159, "Monte Carlo Move rejected"},
        {"mc nstep=20 hstep=0.2 randseed=7",
         "do SDMC minimization for 20 steps, with hstep=0.2 tolE=0 tolF=0 tolH=0 iseed=7\n", true, false, 0.2, 7,
         "Monte Carlo Move rejected"},
        {"type=sdmc nstep=20 hstep=0.5 iseed=11",
         "do SDMC minimization for 20 steps, with hstep=0.5 tolE=0 tolF=0 tolH=0 iseed=11\n", true, false, 0.2, 11,
         "Monte Carlo Move rejected"},
        {"fuse nstep=20 hstep=0.5 enec=0.1",
         "do SD Fuse minimization for 20 steps, with hstep=0.5 tolE=0 tolF=0 tolH=0 eneFuse=10%\n", false, true,
         0.1, 0, "energy change exceed 10.0% changing, restore to last good state"},
        {"xyz nstep=20 hstep=0.5",
         "do SD Fuse minimization for 20 steps, with hstep=0.5 tolE=0 tolF=0 tolH=0 eneFuse=20%\n", false, true, 0.2,
         0, "energy change exceed 20.0% changing, restore to last good state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Fresh();
        const int seed0 = g_mdcp.irandseed;
        std::string log;
        ASSERT_TRUE(Run(prepared() + "energy\nminimize " + c.words + "\n", &log)) << log;
        const double e0 = std::atof(Var("pottot").c_str());
        EXPECT_TRUE(has(log, c.line)) << log;
        EXPECT_TRUE(has(log, c.mark)) << log;
        // a word that is not the fuse minimizer's own name is taken for it, and the log says so
        const bool other = std::string(c.words).rfind("xyz", 0) == 0;
        EXPECT_EQ(has(log, "* minimize: method xyz is none of sd, sdmc (mc) and fuse: taken as fuse\n"), other) << log;
        EXPECT_EQ(g_mdcp.irandseed, seed0);
        const std::vector<double> got(g_core->m_x.begin(), g_core->m_x.begin() + 3 * g_core->GetAtomCount());
        // the minimized positions are the system's too
        ASSERT_TRUE(Run("energy\n", &log)) << log;
        EXPECT_LT(std::atof(Var("pottot").c_str()), e0);

        Fresh();
        ASSERT_TRUE(Run(prepared() + "energy\n", &log)) << log;
        cmdtest::LogCapture quiet;
        ASSERT_TRUE(g_core->DoMinimizeSteepDescent(g_mdcp, c.mc, c.fuse, (int)g_mdcp.nstep, g_mdcp.sdhstep,
                                                   g_mdcp.sdtolE, g_mdcp.sdtolF, g_mdcp.sdtolHstep, c.fraction,
                                                   c.seed));
        const std::vector<double> want(g_core->m_x.begin(), g_core->m_x.begin() + 3 * g_core->GetAtomCount());
        EXPECT_EQ(got, want);
    }
}

// A new reference temperature recouples the engine (its Langevin kT and
// random-force factors, its Nose-Hoover reference) and, when asked, scales
// the velocities: langevin by sqrt(1.2 tnew / told), ensemble by sqrt(f tnew
// / told) with f = velscale (1.2).  From 0 K nothing is scaled.
TEST_F(RunKeys, ReferenceTemperatureRecouplesAndScales)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "atom fric select=all value=5\nbuild core\nensemble nvt tcoupling=langevin tref=300\n",
                    &log))
        << log;
    const struct {
        const char* line;
        double told, tnew, factor;  // factor 0: velocities unchanged
        const char* report;         // null: no scaling report
    } cases[] = {
        {"langevin tref=310 velscal", 300, 310, std::sqrt(310 * 1.2 / 300), " Scaled velocities from 300K to 310K\n"},
        {"langevin tref=310 velscal", 310, 310, 0, nullptr},  // nothing changed: nothing done
        {"donvt tref=320", 310, 320, 0, nullptr},
        {"dolng tref=330 scalvel", 320, 330, std::sqrt(330 * 1.2 / 320), " Scaled velocities from 320K to 330K\n"},
        {"ensemble tref=340 scalvel", 330, 340, std::sqrt(340 * 1.2 / 330),
         " Scaled velocities from 330K to 340K with scaling factor: 1.2\n"},
        {"ensemble tref=300 scalvel velscale=1", 340, 300, std::sqrt(300.0 / 340),
         " Scaled velocities from 340K to 300K with scaling factor: 1\n"},
        {"ensemble tref=400", 300, 400, 0, nullptr},
        {"ensemble tref=0", 400, 0, 0, nullptr},
        {"ensemble tref=300 scalvel", 0, 300, 0, "* velocities not scaled: the old reference temperature is 0K\n"},
    };
    const double kT300 = g_core->m_kT;
    ASSERT_GT(kT300, 0.0);
    const std::vector<double> rf300 = g_core->m_ScalFacRanForce;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<double> v = g_core->m_vx;
        const double kT = g_core->m_kT;
        ASSERT_TRUE(Run(std::string(c.line) + "\n", &log)) << log;
        EXPECT_TRUE(scaled(v, g_core->m_vx, c.factor > 0 ? c.factor : 1.0));
        if (c.report) EXPECT_TRUE(has(log, c.report)) << log;
        else EXPECT_FALSE(has(log, "caled velocities")) << log;
        // the thermostat works at the new temperature
        if (c.told == c.tnew) EXPECT_EQ(g_core->m_kT, kT);
        else EXPECT_NEAR(g_core->m_kT, kT300 * c.tnew / 300.0, 1e-15);
        if (c.tnew > 0) EXPECT_TRUE(scaled(rf300, g_core->m_ScalFacRanForce, std::sqrt(c.tnew / 300.0)));
        if (std::string(c.line).rfind("ensemble", 0) == 0 && c.told != c.tnew) {
            EXPECT_TRUE(has(log, "  old reference temperature: " + std::to_string((int)c.told) + "K\n")) << log;
            EXPECT_TRUE(has(log, "  new reference temperature: " + std::to_string((int)c.tnew) + "K\n")) << log;
        }
    }
    // a Nose-Hoover thermostat takes the new reference as well
    ASSERT_TRUE(Run("ensemble nvt tcoupling=nosehoover tref=300\nensemble tref=350\n", &log)) << log;
    EXPECT_EQ(g_core->m_coupling.m_refT, 350.0);
}

// loadstate takes the positions always; the velocities unless novel (or
// coordonly); the step and the other states unless noothers (or
// coordvelonly, coordonly).  The cell override changes a, b, c as given, or
// the lattice type; one that makes no cell fails and leaves the cell alone.
TEST_F(RunKeys, LoadstateKeys)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "cell type=rect a=20 b=21 c=22\natom fric select=all value=5\n"
                                 "build core timestep=0.001\nensemble nvt tcoupling=langevin tref=300\n"
                                 "runmd nstep=5 nprint=0\nsavestate s1.rst\nrunmd nstepmore=5 nprint=0\n"
                                 "savestate s2.rst\n",
                    &log))
        << log;
    ASSERT_TRUE(Run("loadstate s2.rst\n", &log)) << log;
    const std::vector<double> x2 = g_core->m_x, v2 = g_core->m_vx;
    const double step2 = g_core->m_curstep;
    ASSERT_TRUE(Run("loadstate s1.rst\n", &log)) << log;
    const std::vector<double> x1 = g_core->m_x, v1 = g_core->m_vx;
    const double step1 = g_core->m_curstep;
    ASSERT_NE(x1, x2);
    ASSERT_NE(v1, v2);
    ASSERT_NE(step1, step2);

    const struct {
        const char* words;
        bool vel, others;  // taken from the file
    } keys[] = {
        {"", true, true},          {"novel", false, true},         {"noothers", true, false},
        {"coordvelonly", true, false}, {"coordvel_only", true, false}, {"coordonly", false, false},
        {"coord_only", false, false},  {"novel noothers", false, false},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.words);
        ASSERT_TRUE(Run("loadstate s2.rst\n", &log)) << log;
        ASSERT_TRUE(Run(std::string("loadstate s1.rst ") + k.words + "\n", &log)) << log;
        EXPECT_TRUE(has(log, "Loaded MD restarting point from file \"s1.rst\" successfully!\n")) << log;
        EXPECT_EQ(g_core->m_x, x1);
        EXPECT_EQ(g_core->m_vx, k.vel ? v1 : v2);
        EXPECT_EQ(g_core->m_curstep, k.others ? step1 : step2);
    }

    const struct {
        const char* words;
        bool ok;
        const char* type;
        double a, b, c;
        const char* message;
    } cells[] = {
        {"boxa=25", true, "Rectangular", 25, 21, 22, nullptr},
        {"boxb=30 boxc=31", true, "Rectangular", 20, 30, 31, nullptr},
        {"boxtype=cubic", true, "Cubic", 20, 20, 20, nullptr},
        {"boxtype=cubic boxa=24", true, "Cubic", 24, 24, 24, nullptr},
        {"boxtype=rect", true, "Rectangular", 20, 21, 22, nullptr},
        {"boxtype=xyz", false, "Rectangular", 20, 21, 22, "** loadstate: boxtype=xyz with the lengths 20 21 22 is no "
                                                           "periodic cell; the cell stays as it was\n"},
        // an edge the lattice does not take is not dropped without a word
        {"boxtype=cubic boxb=30", false, "Rectangular", 20, 21, 22,
         "** loadstate: boxb=30: the cubic cell takes no edge b of its own (it is boxa); the cell stays as it was\n"},
        {"boxtype=tetragonal boxa=24 boxb=30", false, "Rectangular", 20, 21, 22,
         "** loadstate: boxb=30: the tetragonal cell takes no edge b of its own (it is boxa)"},
        {"boxtype=tetragonal boxa=24 boxc=30", true, "Tetragonal", 24, 24, 30, nullptr},
        {"boxtype=octahedron boxc=30", false, "Rectangular", 20, 21, 22,
         "** loadstate: boxc=30: the octahedron cell takes no edge c of its own (it is boxa)"},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(Run(std::string("loadstate s1.rst ") + c.words + "\n", &log), c.ok) << log;
        const CmdCrystalUnit& cell = g_core->m_cell;
        EXPECT_TRUE(cell.IsValid());
        EXPECT_STREQ(cell.GetBoxType().c_str(), c.type);
        EXPECT_EQ(cell.m_xcell[0], c.a);
        EXPECT_EQ(cell.m_xcell[1], c.b);
        EXPECT_EQ(cell.m_xcell[2], c.c);
        if (c.message) EXPECT_TRUE(has(log, c.message)) << log;
        // the positions came in all the same
        EXPECT_EQ(g_core->m_x, x1);
    }
    // the energy after an override is that of the new cell, as the cell
    // command gives it: images within the cutoff come and go with it
    ASSERT_TRUE(Run("nonbond type=cutoff nbcutoff=5.2 swcutoff=4.5 nblcutoff=7.2\nloadstate s1.rst\nenergy\n", &log))
        << log;
    const double wide = std::atof(Var("pottot").c_str());
    ASSERT_TRUE(Run("loadstate s1.rst boxtype=cubic boxa=11\nenergy\n", &log)) << log;
    const double overridden = std::atof(Var("pottot").c_str());
    ASSERT_TRUE(Run("loadstate s1.rst\ncell type=cubic a=11\nenergy\n", &log)) << log;
    const double bycell = std::atof(Var("pottot").c_str());
    EXPECT_GT(std::fabs(overridden - wide), 1e-3);
    EXPECT_NEAR(overridden, bycell, 1e-9 * std::fabs(bycell));

    // an engine without a cell has no lengths to change
    Fresh();
    ASSERT_TRUE(Run(prepared() + "build core\nsavestate v.rst\n", &log)) << log;
    EXPECT_FALSE(Run("loadstate v.rst boxa=30\n", &log));
    EXPECT_TRUE(has(log, "** loadstate: the engine has no periodic cell to change the lengths of: give boxtype too\n"))
        << log;
    EXPECT_FALSE(g_core->m_cell.IsValid());
}

// Whatever the command, a word that no key takes, a value that cannot be
// read or a value that no word of its key names fails it before it acts:
// the run-control settings (the whole block a setup file stores, and the
// flags beside it), the cell, the SHAKE pairs, the restraints and reaction
// coordinates, the objects and the engine's step and positions are what
// they were, no step runs and no file it names is written.
TEST_F(RunKeys, AWordThatCannotBeReadFailsBeforeTheCommandActs)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "cell type=cubic a=30\natom fric select=all value=5\nshake bondH\n"
                                 "reactcoord type=dist group1=\"atomi 0\" group2=\"atomi 3\" name=d\nbuild core\n"
                                 "ensemble nvt tcoupling=langevin tref=300\nrunmd nstep=2 nprint=1\n",
                    &log))
        << log;
    ASSERT_NE(g_core, nullptr);
    // everything a command of the table could change
    auto settings = []() {
        cmdtest::LogCapture quiet;
        FILE* fp = tmpfile();
        EXPECT_NE(fp, nullptr);
        EXPECT_TRUE(g_mdcp.SaveSetup(fp));
        std::string bytes((size_t)ftell(fp), '\0');
        rewind(fp);
        EXPECT_EQ(fread(&bytes[0], 1, bytes.size(), fp), bytes.size());
        fclose(fp);
        std::ostringstream flags;
        flags << g_mdcp.nbsoft << ' ' << g_mdcp.brestart << ' ' << g_mdcp.divX << ' '
              << CsysUtility::m_mainargv.verbose << ' ' << CsysUtility::m_mainargv.backup << ' '
              << g_psf->m_box.IsValid() << ' ' << g_psf->m_box.GetA() << ' ' << g_psf->m_shakepairs.size() << ' '
              << g_core->m_curstep << ' ' << g_ffPara << ' ' << g_core << ' ' << g_psf->m_restraints.size() << ' '
              << g_psf->m_reactcoords.size() << ' ' << g_core->m_reactcoords.size();
        return bytes + flags.str();
    };
    const std::string before = settings();
    const std::vector<double> x = g_core->m_x;
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"nonbond type=cutoff ctofnb=12 ctonnb=10 cutnb=14", "** unknown or bad arguments: ctofnb=12 ctonnb=10 cutnb=14"},
        {"nonbond nbcutoff=12 swcutoff=ten", "** swcutoff=ten: swcutoff takes a finite number"},
        {"nonbond type=ewald nbcutoff=12", "** unknown nonbond calculation method: ewald (pme or cutoff)"},
        {"ensemble nvt tref=310 temp=310", "** unknown or bad arguments: temp=310"},
        {"ensemble nvt tref=3l0", "** tref=3l0: tref takes a number from 0 to 100000"},
        {"ensemble nvt tref=310 tcoupling=andersen",
         "** tcoupling=andersen: tcoupling takes langevin, lng, nosehoover, nose..., hoover, bere... or none"},
        {"ensemble nph tref=310", "** unknown ensemble type nph"},
        {"langevin tref=310 gamma=5", "** unknown or bad arguments: gamma=5"},
        {"runmd nstep=20 nprnt=1", "** unknown or bad arguments: nprnt=1"},
        {"runmd nstep=20 nprint=one", "** nprint=one: nprint takes a whole number from"},
        {"runmd nstepmore=2147483647 nprint=7", "** nstepmore=2147483647: the run would end at step"},
        {"mdcp nstep=20 frqtrj=10x", "** frqtrj=10x: frqtrj takes a whole number from"},
        {"minimize nstep=20 nprnt=1", "** unknown or bad arguments: nprnt=1"},
        {"minimize sd nstep=twenty", "** nstep=twenty: nstep takes a whole number from 0 to 2147483647"},
        {"cell type=cubic a=40 alpah=90", "** unknown or bad arguments: alpah=90"},
        {"cell type=cubic a=4O", "** a=4O: a takes a finite number"},
        {"cell type=cubc a=40", "** cell: type=cubc is no lattice type"},
        {"shake bondH tolerance=1e-8", "** unknown or bad arguments: tolerance=1e-8"},
        {"shake bondH tol=small", "** tol=small: tol takes a finite number"},
        {"shake bondz tol=1e-8 maxite=10", "** unknown shake command bondz"},
        {"nbsoft 0.5x", "** nbsoft 0.5x: nbsoft takes a finite number"},
        {"skipene bond vdv", "** unknown or bad arguments: vdv"},
        {"enable restart filebakup", "** unknown or bad arguments: filebakup"},
        {"verbose high", "** verbose high: verbose takes a whole number"},
        {"release cor", "** release: unknown name cor"},
        {"build core randtype=mersenne nstep=30", "** randtype=mersenne: randtype takes old, new or lcgs"},
        {"energy nbcutoff=12", "** unknown or bad arguments: nbcutoff=12"},
        // a value that no word of its key names
        {"build core integrator=langevin",
         "** integrator=langevin: integrator takes leapfrog, verlet, vverlet, velocityverlet or vv...\n"},
        {"build core nstep=30 integrator=foo", "** integrator=foo: integrator takes leapfrog"},
        {"build unknowncrd method=ic", "** method=ic: method takes auto or iconly"},
        {"savestate bad.rst fmt=bogus", "** fmt=bogus: fmt takes binary\n"},
        {"savesetup bad.mds fmt=zzz", "** fmt=zzz: fmt takes binary\n"},
        {"loadsetup bad.mds format=text", "** format=text: format takes binary\n"},
        {"restrain pos group1=\"resid 1\" applyto=atoms k=5", "** applyto=atoms: applyto takes residue, resid or atom"},
        {"steer reactcoord=d type=velocity kforce=5 vel=10 frqreport=-5",
         "** frqreport=-5: frqreport takes a whole number from 0 to 2147483647"},
        {"steer reactcoord=d type=velocty kforce=5 vel=10",
         "** type=velocty: type takes constforce, constf, constantforce, constantf or velocity (did you mean "
         "velocity?)"},
        {"steer reactcoord=d type=velocity kforce=5 vel=10 filereport=bad.txt fmtreport=csv",
         "** fmtreport=csv: fmtreport takes text, txt, formated or binary"},
        {"minimize nstep=5 trjfmt=xtc trjfile=bad.trj", "** trjfmt=xtc: trjfmt takes charmm"},
        {"runmd nstep=5 trjfmt=dcd trjfile=bad.dcd frqtrj=1", "** trjfmt=dcd: trjfmt takes charmm"},
        {"addion ion=SOD method=best", "** method=best: method takes bestsite, bs or random"},
        {"addion ion=SOD crdfile=bad.pdb crdfmt=xyz", "** crdfmt=xyz: crdfmt takes pdb, chm or charmm"},
        {"buildionacc ioncrdfmt=crd", "** ioncrdfmt=crd: ioncrdfmt takes pdb, chm or charmm"},
        {"copycoord tofile file=bad.txt src=engine", "** src=engine: src takes msf, psf or core"},
        {"ensemble npt pcoupling=berendsen", "** pcoupling=berendsen: pcoupling takes piston"},
        {"shake bonh", "** unknown shake command bonh: shake takes bond, angle, bondH"},
        // values that would do nothing, or nonsense, and succeed
        {"minimize nstep=5 hstep=0", "** hstep=0: hstep takes a number above 0\n"},
        {"minimize nstep=5 hstep=-1", "** hstep=-1: hstep takes a number above 0\n"},
        {"ensemble npt tref=300 pmass=-1", "** pmass=-1: pmass takes a number of at least 0\n"},
        {"nosehoover pmzz=-5", "** pmzz=-5: pmzz takes a number of at least 0\n"},
        {"nonbond type=pme kappa=2147483648",
         "** nonbond: kappa 2.14748e+09 is outside its range: a number above 0 up to 10 (1/A)\n"},
        {"nonbond kapa=0", "** nonbond: kappa 0 is outside its range: a number above 0 up to 10 (1/A)\n"},
        {"nonbond beta=-0.34", "** nonbond: kappa -0.34 is outside its range: a number above 0 up to 10 (1/A)\n"},
        {"runmd nstepmore=5 restart=nope", "** restart=nope: restart takes on, true, yes, 1, enable (on) or off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(Run(std::string(c.line) + "\necho after\n", &log)) << log;
        EXPECT_TRUE(has(log, c.message)) << log;
        EXPECT_FALSE(has(log, "after\n")) << log;
        EXPECT_FALSE(has(log, "##step=") || has(log, "##minstep=") || has(log, "Potential")) << log;
        EXPECT_EQ(settings(), before);
        EXPECT_EQ(g_core->m_x, x);
        // nor does it write the files it names
        for (const char* f : {"bad.rst", "bad.mds", "bad.txt", "bad.trj", "bad.dcd"})
            EXPECT_FALSE(cmdtest::FileExists((m_dir / f).c_str())) << f;
    }
}

// trjfmt=charmm writes CHARMM DCD and the own format's names (tavir, qex,
// kivel, own) the own format; a word that names neither (dcd, xtc) fails
// the command with the words it takes, the format as it was.  The files a
// run writes show it: the own format's magic, or DCD's "CORD" record, and
// none for a refused word.
TEST_F(RunKeys, TrajectoryFormatWords)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "atom fric select=all value=5\nbuild core\n", &log)) << log;
    const std::string refused = "trjfmt takes charmm, tavir, qex, kivel or own\n";
    const struct {
        const char* line;
        int itrjfmt;         // after the line
        const char* word;    // the word refused, or null
    } cases[] = {
        {"mdcp trjfmt=CHARMM", 1, nullptr},
        {"mdcp trjfmt=dcd", 1, "dcd"},
        {"mdcp nprint=5", 1, nullptr},  // no word: the setting stays
        {"mdcp trjfmt=tavir", 0, nullptr},
        {"mdcp trjfmt=charmm", 1, nullptr},
        {"mdcp trjfmt=QEX", 0, nullptr},
        {"mdcp trjfmt=xtc", 0, "xtc"},
        {"mdcp trjfmt=Kivel", 0, nullptr},
        {"mdcp trjfmt=own", 0, nullptr},
        {"runmd nstep=0 nprint=0 trjfmt=DCD", 0, "DCD"},
        {"mdcp trjfmt=charmm", 1, nullptr},
        // the format of a minimization's trajectory is its own: the runs' stays
        {"minimize nstep=0 nprint=0 trjfmt=tavir", 1, nullptr},
        {"minimize nstep=0 nprint=0 trjfmt=dcd", 1, "dcd"},
        {"minimize nstep=0 nprint=0", 1, nullptr},
        {"mdcp trjfmt=own", 0, nullptr},
        {"minimize nstep=0 nprint=0 trjfmt=charmm", 0, nullptr},
        {"build core trjfmt=chm", 1, nullptr},
        {"build core trjfmt=dcd", 1, "dcd"},
        {"build core", 1, nullptr},  // no word: the setting stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(std::string(c.line) + "\n", &log), c.word == nullptr) << log;
        EXPECT_EQ(g_mdcp.itrjfmt, c.itrjfmt);
        if (c.word)
            EXPECT_TRUE(has(log, std::string("** trjfmt=") + c.word + ": " +
                                     (std::string(c.line).rfind("build", 0) == 0
                                          ? "trjfmt takes charmm, chm, tavir, qex, kivel or own\n"
                                          : refused)))
                << log;
    }
    // what the runs write
    for (const char* word : {"tavir", "charmm", "dcd"}) {
        SCOPED_TRACE(word);
        const std::string file = std::string("run_") + word + ".dcd";
        const bool ok = Run("runmd nstepmore=2 nprint=0 frqtrj=1 trjfile=" + file + " trjfmt=" + word + "\n", &log);
        EXPECT_EQ(ok, std::string(word) != "dcd") << log;
        if (!ok) {
            EXPECT_FALSE(cmdtest::FileExists((m_dir / file).c_str()));
            continue;
        }
        const std::string bytes = cmdtest::ReadFile((m_dir / file).c_str());
        ASSERT_GT(bytes.size(), 8u);
        if (std::string(word) == "charmm")
            EXPECT_EQ(bytes.substr(4, 4), "CORD");
        else
            EXPECT_EQ(bytes.substr(0, 8), "QEXTRJFF");
    }
}

// nstepmore=0 runs no step, on an engine that has run and on a new one
// (whose next step, 0, nstep=0 would run); restart takes the flag words, so
// restart=no starts new files as no restart does, and a word of neither
// set runs nothing.
TEST_F(RunKeys, NoStepMoreRunsNothingAndRestartTakesTheFlagWords)
{
    std::string log;
    ASSERT_TRUE(Run(prepared() + "atom fric select=all value=5\nbuild core\n", &log)) << log;
    const std::vector<double> x0 = g_core->m_x;
    ASSERT_TRUE(Run("runmd nstepmore=0 nprint=1\n", &log)) << log;
    EXPECT_EQ(g_core->m_curstep, 0.0);
    EXPECT_EQ(g_core->m_x, x0);
    EXPECT_FALSE(has(log, "##step=")) << log;
    EXPECT_TRUE(has(log, " runmd nstepmore=0: no step to run\n")) << log;

    ASSERT_TRUE(Run("runmd nstep=3 nprint=1\n", &log)) << log;
    ASSERT_EQ(g_core->m_curstep, 4.0);
    const std::vector<double> x4 = g_core->m_x;
    const struct {
        const char* line;
        bool ok;
        bool restart;  // g_mdcp.brestart after it
    } cases[] = {
        {"runmd nstepmore=0 nprint=1 restart", true, true},
        {"runmd nstepmore=0 nprint=1 restart=no", true, false},
        {"runmd nstepmore=0 nprint=1 restart=yes", true, true},
        {"runmd nstepmore=0 nprint=1 restart=0", true, false},
        {"runmd nstepmore=0 nprint=1 restart=1", true, true},
        {"runmd nstepmore=0 nprint=1 restart=off", true, false},
        {"runmd nstepmore=0 nprint=1 restart=n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(std::string(c.line) + "\n", &log), c.ok) << log;
        EXPECT_EQ(g_mdcp.brestart, c.restart);
        EXPECT_EQ(g_core->m_curstep, 4.0);
        EXPECT_EQ(g_core->m_x, x4);
        EXPECT_FALSE(has(log, "##step=")) << log;
        // the last step stays the last one run
        EXPECT_EQ(g_mdcp.nstep, 3.0);
    }
    EXPECT_TRUE(has(log, "** restart=n: restart takes on, true, yes, 1, enable (on) or off, false, no, 0, disable, "
                         "nothing (off)\n"))
        << log;
    // one step more is one step
    ASSERT_TRUE(Run("runmd nstepmore=1 nprint=1 restart=no\n", &log)) << log;
    EXPECT_EQ(g_core->m_curstep, 5.0);
    EXPECT_FALSE(g_mdcp.brestart);
}
