// The ion commands as scripts: buildionacc and build ionacc (guards in
// their order, the ion from a template or a file, the grid files and their
// failures) and addion (its refusals, the best sites of a cation and an
// anion, testonly, nbest 0, the Monte-Carlo chain, the random method with
// its bound).  Templates: tests/commands/data/ions.rtf and ions.prm,
// written by hand for these tests.  The system: one sodium at (3, 0, 0)
// and one chloride at (-3, 0, 0) in a cubic 30 A cell centred at the
// origin, cutoff electrostatics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "commands/cmd_ion.h"
#include "engine/mdctrlpara.h"
#include "engine/mdiontrial.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "interp/cmd_testutil.h"

namespace {

using cmdtest::FileExists;
using cmdtest::ReadFile;
using cmdtest::WriteFile;

std::string dataDir()
{
    const std::string tests = TAVIR_TEST_DATA;  // <source>/tests/data
    return tests.substr(0, tests.find_last_of('/')) + "/commands/data/";
}

const char* const kPair =
    "ATOM      1  SOD SOD S   1       3.000   0.000   0.000  1.00  0.00      S\n"
    "ATOM      2  CLA CLA S   2      -3.000   0.000   0.000  1.00  0.00      S\n"
    "END\n";

const char* const kTwoIons =
    "ATOM      1  SOD SOD X   1       0.000   0.000   0.000  1.00  0.00      X\n"
    "ATOM      2  SOD SOD X   2       5.000   0.000   0.000  1.00  0.00      X\n"
    "END\n";

int lines(const std::string& text)
{
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

int records(const std::string& pdb, const std::string& what)
{
    std::istringstream in(pdb);
    std::string l;
    int n = 0;
    while (std::getline(in, l)) n += l.find(what) != std::string::npos && l.rfind("ATOM", 0) == 0;
    return n;
}

class IonCmds : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        if (!FileExists(dataDir() + "ions.rtf")) GTEST_SKIP() << "fixture absent";
        WriteFile(m_dir / "pair.pdb", kPair);
        WriteFile(m_dir / "two.pdb", kTwoIons);
        m_saved = {g_mdcp.nblcutoff, g_mdcp.nbcutoff, g_mdcp.eps};
        m_ints = {g_mdcp.itypeele, g_mdcp.bnbopt ? 1 : 0};
    }
    void TearDown() override
    {
        cmdtest::ReleaseObjects();
        g_mdcp.nblcutoff = m_saved[0];
        g_mdcp.nbcutoff = m_saved[1];
        g_mdcp.eps = m_saved[2];
        g_mdcp.itypeele = m_ints[0];
        g_mdcp.bnbopt = m_ints[1] != 0;
        cmdtest::CmdTest::TearDown();
    }
    std::string system(double cell = 30.0)
    {
        std::ostringstream s;
        s << "loadrtf file=" << dataDir() << "ions.rtf\nloadprm file=" << dataDir() << "ions.prm\n"
          << "loadmsf pair.pdb fmt=pdb build\ncell type=cubic a=" << cell << "\n"
          << "nonbond type=cutoff nbcutoff=10 nblcutoff=12\n";
        return s.str();
    }
    void fails(const std::string& script, const std::string& line)
    {
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
    }
    bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }
    CmdXYZCoord at(int k) const { return g_psf->m_atoms[(size_t)k].m_crd; }
    std::vector<double> m_saved;
    std::vector<int> m_ints;
};

TEST_F(IonCmds, GuardsInTheirOrder)
{
    // the spacing before anything else, also without a system
    fails("buildionacc gridsize=0.09\n", "** invalid gridsize 0.09\n");
    fails("build ionacc gridsize=0.05\n", "** invalid gridsize 0.05\n");
    fails("addion gridsize=0.09\n", "** invalid gridsize 0.09\n");
    fails("buildionacc gridsize=0.1\n", "Please load a psf first\n");
    fails("addion\n", "Please load a psf first\n");
    std::string log;
    std::string s = system();
    s = s.substr(0, s.find("cell"));
    ASSERT_TRUE(Run(s, &log)) << log;
    fails("buildionacc ion=SOD\n", "** please setup PBC box first\n");
    fails("build ionacc ion=SOD\n", "** please setup PBC box first\n");
    ASSERT_TRUE(Run("cell type=cubic a=30\n", &log)) << log;
    fails("buildionacc\n", "** failed to build ion\n");
    fails("buildionacc ion=XYZ\n", "** bad ion name XYZ\n");
    fails("buildionacc file=none.pdb fmt=pdb\n", "** file none.pdb not found\n");
    fails("buildionacc file=two.pdb fmt=pdb\n", "** bad ion file, there are multi-types ions in the file two.pdb\n");
    fails("addion file=two.pdb fmt=pdb\n", "** bad ion file, there are multi-types ions found\n");
    // values that are no numbers
    fails("buildionacc ion=SOD radius=nan\n", "** radius=nan: radius takes a finite number\n");
    fails("addion ion=SOD rprobe=nan\n", "** rprobe=nan: rprobe takes a finite number\n");
    // an explicit radius is used as given, the default is the ion's own
    ASSERT_TRUE(Run("buildionacc ion=SOD radius=2 outpdbfile= outfile=\n", &log)) << log;
    EXPECT_TRUE(has(log, "       ion vdw radius 2\n")) << log;
    EXPECT_TRUE(has(log, "       ion charge: 1\n")) << log;
    ASSERT_TRUE(Run("build ionacc ion=CLA outpdbfile= outfile=\n", &log)) << log;
    EXPECT_TRUE(has(log, "       ion vdw radius 2.27\n")) << log;
    EXPECT_FALSE(FileExists("ionacc.pdb") || FileExists("ionacc.txt"));
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
}

TEST_F(IonCmds, GridFilesHoldThePointsAndTheSystemStaysAsItWas)
{
    std::string log;
    ASSERT_TRUE(Run(system() + "buildionacc ion=SOD gridsize=1\n", &log)) << log;
    const size_t p = log.find(" ion accessible grids found\n");
    ASSERT_NE(p, std::string::npos) << log;
    const int n = std::atoi(log.c_str() + log.rfind(' ', p - 1));
    // 31^3 points of the closed cell less those near the two atoms
    EXPECT_GT(n, 29000);
    EXPECT_LT(n, 31 * 31 * 31);
    EXPECT_EQ(lines(ReadFile("ionacc.txt")), n);
    const std::string pdb = ReadFile("ionacc.pdb");
    EXPECT_EQ(records(pdb, " DUM "), n);
    EXPECT_EQ(records(pdb, "ATOM"), n + 2);
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
    // every point keeps r_ion + r_atom from both atoms (and their images)
    std::istringstream in(ReadFile("ionacc.txt"));
    const double rs = 1.36375, rc = 2.27;
    double x, y, z, closest = 1e9;
    while (in >> x >> y >> z) {
        const CmdXYZCoord q(x, y, z);
        closest = std::min(closest, g_psf->m_box.GetClosedDist(q, at(0)) - (rs + rs));
        closest = std::min(closest, g_psf->m_box.GetClosedDist(q, at(1)) - (rs + rc));
    }
    EXPECT_GE(closest, 0.0);
    EXPECT_LT(closest, 1.0);

    // failed writes fail the command; the system is unchanged
    // (a file where a folder should be)
    fails("buildionacc ion=SOD gridsize=2 outpdbfile=pair.pdb/a.pdb\n", "** failed to write pdb file pair.pdb/a.pdb\n");
    fails("buildionacc ion=SOD gridsize=2 outpdbfile= outfile=pair.pdb/a.txt\n",
          "** failed to open file pair.pdb/a.txt for writing\n");
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
}

TEST_F(IonCmds, NoAccessiblePointGivesEmptyFilesAtTheSmallestSpacing)
{
    std::string log;
    ASSERT_TRUE(Run(system(3.0) + "buildionacc ion=CLA gridsize=0.1\n", &log)) << log;
    EXPECT_TRUE(has(log, " total 0 ion accessible grids found\n")) << log;
    EXPECT_EQ(ReadFile("ionacc.txt"), "");
    EXPECT_EQ(records(ReadFile("ionacc.pdb"), "ATOM"), 2);
    fails("addion ion=CLA\n", "** failed to add ion CLA\n");
}

// A grid too large to hold fails each command before anything is written:
// older output files stay as they were, and the system keeps its atoms.
TEST_F(IonCmds, TooManyGridPointsFailAndWriteNothing)
{
    std::string log;
    ASSERT_TRUE(Run(system(1000.0), &log)) << log;
    WriteFile("old.pdb", "old pdb\n");
    WriteFile("old.txt", "old points\n");
    const char* const scripts[] = {
        "buildionacc ion=SOD gridsize=0.1\n",
        "buildionacc ion=SOD gridsize=0.1 outpdbfile=old.pdb outfile=old.txt\n",
        "build ionacc ion=CLA gridsize=0.1 outpdbfile=old.pdb outfile=old.txt\n",
        "addion ion=SOD gridsize=0.1\n",
    };
    for (const char* script : scripts) {
        fails(script, "** too many grid points (1.0003e+12) for ion placement; use a larger spacing\n");
        EXPECT_FALSE(FileExists("ionacc.pdb") || FileExists("ionacc.txt")) << script;
        EXPECT_EQ(ReadFile("old.pdb"), "old pdb\n") << script;
        EXPECT_EQ(ReadFile("old.txt"), "old points\n") << script;
        EXPECT_EQ(g_psf->GetAtomCount(), 2) << script;
    }
}

TEST_F(IonCmds, AddionNeedsTheEngineOfTheSystem)
{
    std::string log;
    ASSERT_TRUE(Run(system(), &log)) << log;
    fails("addion ion=CLA\n", "please build or load a MD system first\n");
    ASSERT_TRUE(Run("energy\n", &log)) << log;
    CmdPSF_Editor(*g_psf).DeleteAtoms({1}, false);
    fails("addion ion=CLA\n", "** please rerun buildmd commmand first\n");
}

TEST_F(IonCmds, BestSitesOfAnAnionAndACation)
{
    std::string log;
    ASSERT_TRUE(Run(system() + "energy\n", &log)) << log;
    const CmdCore* before = g_core;
    g_mdcp.bnbopt = true;
    ASSERT_TRUE(Run("addion ion=CLA nbest=3 report\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 3);
    EXPECT_NE(g_core, before);
    EXPECT_EQ(g_core->GetAtomCount(), 3);
    // the placement's engine worked without the optimisation classes; the
    // user's setting holds again afterwards
    EXPECT_TRUE(g_mdcp.bnbopt);
    EXPECT_EQ(g_psf->m_atoms[2].m_segname, CmdPSF_TypeName("ION"));
    EXPECT_EQ(g_psf->m_atoms[2].m_resid, 1);
    // the chloride goes next to the sodium, away from the other chloride
    EXPECT_LT(at(2).DistanceWithPoint(at(0)), at(2).DistanceWithPoint(at(1)));
    EXPECT_TRUE(has(log, " best site 0   (")) << log;
    EXPECT_TRUE(has(log, " <--\n")) << log;
    EXPECT_TRUE(has(log, "worst site 2   (")) << log;
    EXPECT_TRUE(has(log, " -->\n")) << log;
    CmdString vmin, vmax;
    ASSERT_TRUE(g_varl.GetValue(CmdString("vmin"), &vmin));
    ASSERT_TRUE(g_varl.GetValue(CmdString("vmax"), &vmax));
    EXPECT_LT(std::atof(vmin.c_str()), 0.0);
    EXPECT_GT(std::atof(vmax.c_str()), 0.0);
    // the engine holds the system's coordinates
    EXPECT_DOUBLE_EQ(g_core->m_x[3 * (size_t)g_core->m_listsO2N[2]], at(2).x);

    ASSERT_TRUE(Run("addion ion=SOD\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 4);
    EXPECT_EQ(g_psf->m_atoms[3].m_resid, 2);
    EXPECT_NEAR(g_psf->GetTotalCharge(), -0.0, 1e-12);
    EXPECT_GE(g_psf->m_box.GetClosedDist(at(3), at(2)), 2 * 1.36375);
}

TEST_F(IonCmds, TestonlyAndNbestZeroAndTheChain)
{
    std::string log;
    ASSERT_TRUE(Run(system() + "energy\n", &log)) << log;
    const CmdCore* before = g_core;
    ASSERT_TRUE(Run("addion ion=CLA nbest=4 testonly report outpdbfile=sites.pdb\n", &log)) << log;
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
    EXPECT_EQ(g_core, before);
    EXPECT_FALSE(has(log, " best site 0")) << log;
    // every best site has its marker, the first included
    const std::string pdb = ReadFile("sites.pdb");
    EXPECT_EQ(records(pdb, " DUM "), 4);
    EXPECT_EQ(records(pdb, "ATOM"), 6);

    // nbest 0: the ion stays where its template put it
    ASSERT_TRUE(Run("addion ion=CLA nbest=0\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 3);
    EXPECT_TRUE(at(2).IsEqual(CmdXYZCoord(0, 0, 0)));

    // with mc and nbest 1 no move is tried
    ASSERT_TRUE(Run("addion ion=NEU mc nbest=1\n", &log)) << log;
    EXPECT_FALSE(has(log, " MC move try site")) << log;
    // a neutral ion: every site has the energy of the first, every move is
    // accepted (x = 1), and its worst sites are the best ones
    ASSERT_TRUE(Run("addion ion=NEU mc nbest=3\n", &log)) << log;
    EXPECT_TRUE(has(log, " MC move try site 2\n")) << log;
    EXPECT_FALSE(has(log, "rejected")) << log;
    EXPECT_TRUE(has(log, "exp(-dE/rt)=1\n")) << log;
    const size_t b0 = log.find(" best site 0   ("), w0 = log.find("worst site 0   (");
    ASSERT_NE(b0, std::string::npos);
    ASSERT_NE(w0, std::string::npos);
    EXPECT_EQ(log.substr(b0 + 16, 34), log.substr(w0 + 16, 34));
    const size_t b2 = log.find(" best site 2   (");
    ASSERT_NE(b2, std::string::npos);
    EXPECT_TRUE(has(log.substr(b2, log.find('\n', b2) - b2), "<--")) << log;
}

TEST_F(IonCmds, RandomPlacementAndItsBound)
{
    std::string log;
    std::string s = system();
    ASSERT_TRUE(Run(s.substr(0, s.find("cell")) + "energy\n", &log)) << log;
    const CmdCore* before = g_core;
    // no cell: nothing changes
    fails("addion ion=SOD method=random\n", "** please setup PBC box first\n");
    EXPECT_EQ(g_psf->GetAtomCount(), 2);
    EXPECT_EQ(g_core, before);
    ASSERT_TRUE(Run("cell type=cubic a=30\n", &log)) << log;
    ASSERT_TRUE(Run("addion ion=SOD method=random mctry=0\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 3);
    EXPECT_EQ(g_core->GetAtomCount(), 3);
    const double clearance = 2.27 + 1.36375;
    EXPECT_GE(g_psf->m_box.GetClosedDist(at(2), at(0)), clearance);
    EXPECT_GE(g_psf->m_box.GetClosedDist(at(2), at(1)), clearance);
    EXPECT_FALSE(g_psf->m_box.isPointOutsideBox(at(2)));
    ASSERT_TRUE(Run("addion ion=CLA method=random mctry=5\n", &log)) << log;
    ASSERT_EQ(g_psf->GetAtomCount(), 4);
    EXPECT_FALSE(g_psf->m_box.isPointOutsideBox(at(3)));

    // a cell with no free place: the bound, and everything as it was
    before = g_core;
    ASSERT_TRUE(Run("cell type=cubic a=4\n", &log)) << log;
    std::string log2;
    EXPECT_FALSE(Run("addion ion=CLA method=random\n", &log2));
    // one line says why, with the tries
    EXPECT_TRUE(has(log2, "** no random place for ion CLA lay ")) << log2;
    EXPECT_TRUE(has(log2, " from every atom in 10000 tries: the system leaves the ion no room")) << log2;
    const std::string own = log2.substr(0, log2.find("** failed on line"));
    EXPECT_EQ(own.find("**"), own.rfind("**")) << log2;
    EXPECT_EQ(g_psf->GetAtomCount(), 4);
    EXPECT_EQ(g_core, before);
}

// Eight ions spread through a 30 A cell (or an octahedron of 34 A), so
// that a placed ion meets pairs within the cutoff and across the faces.
const char* const kEight =
    "ATOM      1  SOD SOD S   1       3.000   0.000   0.000  1.00  0.00      S\n"
    "ATOM      2  CLA CLA S   2      -3.000   0.000   0.000  1.00  0.00      S\n"
    "ATOM      3  SOD SOD S   3       9.000  11.000  -4.000  1.00  0.00      S\n"
    "ATOM      4  CLA CLA S   4     -10.000   8.000  12.000  1.00  0.00      S\n"
    "ATOM      5  SOD SOD S   5      13.500 -12.000   6.000  1.00  0.00      S\n"
    "ATOM      6  CLA CLA S   6      -6.000 -13.000 -13.000  1.00  0.00      S\n"
    "ATOM      7  CLA CLA S   7       1.000   5.000  13.800  1.00  0.00      S\n"
    "ATOM      8  SOD SOD S   8      -1.000  -6.000   7.000  1.00  0.00      S\n"
    "END\n";

// The electrostatic settings of the trial-energy cases.
struct ttrialcase_ {
    const char* name;
    const char* cell;
    const char* nonbond;
    bool tables;
    double soft;  // nbsoft, A
};
const ttrialcase_ kTrialCases[] = {
    {"PME, tables", "cubic a=30", "type=pme nbcutoff=9 nblcutoff=11 kapa=0.34 ftx=32 fty=32 ftz=32 bsorder=6", true, 0},
    {"PME, exact pairs", "cubic a=30", "type=pme nbcutoff=9 nblcutoff=11 kapa=0.34 ftx=30 fty=30 ftz=30 bsorder=4",
     false, 0},
    {"PME, soft pairs", "cubic a=30", "type=pme nbcutoff=9 nblcutoff=11 kapa=0.3 ftx=32 fty=32 ftz=32 bsorder=5",
     true, 0.5},
    {"PME, octahedron", "octa a=34", "type=pme nbcutoff=9 nblcutoff=11 kapa=0.34 ftx=36 fty=36 ftz=36 bsorder=6",
     true, 0},
    {"cutoff, tables", "cubic a=30", "type=cutoff nbcutoff=10 nblcutoff=12", true, 0},
    {"cutoff, exact pairs", "cubic a=30", "type=cutoff nbcutoff=10 nblcutoff=12", false, 0},
};

}  // namespace

// The trial energy of a placed ion from its own terms changes, from place
// to place, as the whole evaluation's electrostatic energy does: pairs by
// tables or exact, soft pairs, PME in a cube and an octahedron, cutoff
// electrostatics.
TEST_F(IonCmds, TrialEnergyOfTheIonsOwnTermsChangesAsTheWholeEnergy)
{
    WriteFile(m_dir / "eight.pdb", kEight);
    const bool tables = g_mdcp.btablook, nbopt = g_mdcp.bnbopt;
    const double soft = g_mdcp.nbsoft;
    for (const ttrialcase_& c : kTrialCases) {
        SCOPED_TRACE(c.name);
        cmdtest::ReleaseObjects();
        g_mdcp.btablook = c.tables;
        std::ostringstream s;
        s << "loadrtf file=" << dataDir() << "ions.rtf\nloadprm file=" << dataDir() << "ions.prm\n"
          << "loadmsf eight.pdb fmt=pdb build\ncell type=" << c.cell << "\nnonbond " << c.nonbond << "\n"
          << "nbsoft " << c.soft << "\naddion ion=CLA method=random mctry=0\n";
        std::string log;
        ASSERT_TRUE(Run(s.str(), &log)) << log;
        const CmdPSF_AtomGroup ion(std::vector<int>{8});
        // as addion rates places: the electrostatic energy apart from the
        // van der Waals one, without the optimisation classes
        g_mdcp.bnbopt = false;
        ASSERT_EQ(CmdIonTrialEnergy::Unsuited(*g_core, g_mdcp, ion.m_atoms).c_str(), std::string());
        std::vector<double> all;
        for (const CmdPSF_Atom& a : g_psf->m_atoms)
            for (double v : {a.m_crd.x, a.m_crd.y, a.m_crd.z}) all.push_back(v);
        CmdIonTrialEnergy own;
        ASSERT_TRUE(own.Setup(*g_core, g_mdcp, ion.m_atoms, all.data()));
        // places near ions, across faces and far from all
        const double places[][3] = {{0.2, 0.3, 0.1},   {7.5, 9.0, -3.0}, {14.9, -14.0, 5.5}, {-14.5, 14.6, 14.8},
                                    {-4.0, -8.0, 6.5}, {11.0, 3.0, -9.0}, {0.5, 4.0, 11.0}, {-7.0, -11.0, -11.5}};
        double whole0 = 0.0, own0 = 0.0;
        for (size_t k = 0; k < sizeof(places) / sizeof(places[0]); ++k) {
            const CmdXYZCoord p(places[k][0], places[k][1], places[k][2]);
            double whole = 0.0, mine = 0.0;
            ASSERT_TRUE(cmdion::IonEnergyAt(g_core, g_psf, ion, &p, &whole));
            ASSERT_TRUE(own.Energy(&places[k][0], &mine));
            if (k == 0) {
                whole0 = whole;
                own0 = mine;
                continue;
            }
            const double dw = whole - whole0, dm = mine - own0;
            EXPECT_NEAR(dm, dw, 1e-9 * std::max(std::fabs(dw), 1.0)) << "place " << k;
            EXPECT_GT(std::fabs(dw), 1e-3) << "place " << k;  // the places differ
        }
    }
    g_mdcp.btablook = tables;
    g_mdcp.nbsoft = soft;
    g_mdcp.bnbopt = nbopt;
}

// The contact test of a moving ion against the others binned once finds
// what the system's own search finds, place by place, in a cube and in an
// octahedron, for an ion of one atom and one of two.
TEST_F(IonCmds, ContactsOfAMovingIonAsTheSystemSearchFindsThem)
{
    WriteFile(m_dir / "eight.pdb", kEight);
    for (const char* cell : {"cubic a=30", "octa a=34"}) {
        SCOPED_TRACE(cell);
        cmdtest::ReleaseObjects();
        std::string log;
        ASSERT_TRUE(Run("loadrtf file=" + dataDir() + "ions.rtf\nloadprm file=" + dataDir() +
                            "ions.prm\nloadmsf eight.pdb fmt=pdb build\nloadmsf two.pdb fmt=pdb build append\n"
                            "cell type=" + std::string(cell) + "\n",
                        &log))
            << log;
        for (const std::vector<int>& atoms : {std::vector<int>{9}, std::vector<int>{8, 9}}) {
            CmdPSF_AtomGroup ion(atoms);
            const double clearance = 4.2;
            const cmdion::CmdIonContacts contacts(g_psf, ion, clearance);
            int free = 0, held = 0;
            unsigned long long r = 12345;
            auto u = [&r] {
                r = r * 6364136223846793005ULL + 1442695040888963407ULL;
                return (double)(r >> 11) / 9007199254740992.0;
            };
            for (int k = 0; k < 3000; ++k) {
                ion.Translateto(g_psf, CmdXYZCoord(40 * u() - 20, 40 * u() - 20, 40 * u() - 20));
                const bool none = g_psf->GetCloseContactsFor(&ion.m_atoms, clearance, true, nullptr, false) == 0;
                ASSERT_EQ(contacts.Free(g_psf, ion), none) << "place " << k;
                (none ? free : held)++;
            }
            EXPECT_GT(free, 100);
            EXPECT_GT(held, 100);
        }
    }
}

// The chain with trial energies from the ion's own terms takes the same
// decisions, so puts the ion at the same place, as whole evaluations do,
// from the same seed; on PME and on cutoff electrostatics.  A dielectric of
// 30 keeps the energy differences between places at a few kT, so that the
// tests of the chain go both ways.
TEST_F(IonCmds, RandomChainOfOwnTermsMatchesWholeEvaluations)
{
    WriteFile(m_dir / "eight.pdb", kEight);
    for (const ttrialcase_& c : {kTrialCases[0], kTrialCases[4]}) {
        SCOPED_TRACE(c.name);
        cmdtest::ReleaseObjects();
        std::ostringstream s;
        s << "loadrtf file=" << dataDir() << "ions.rtf\nloadprm file=" << dataDir() << "ions.prm\n"
          << "loadmsf eight.pdb fmt=pdb build\ncell type=" << c.cell << "\nnonbond " << c.nonbond
          << " eps=30\naddion ion=SOD method=random mctry=0\n";
        std::string log;
        ASSERT_TRUE(Run(s.str(), &log)) << log;
        CmdPSF_AtomGroup ion(std::vector<int>{8});
        const CmdXYZCoord start = at(8);
        const double clearance = g_psf->GetMaxVdWRadius() + 1.36375;
        cmdion::tion_chain_ whole, own;
        // the chains run as in addion, without the optimisation classes
        const bool nbopt = g_mdcp.bnbopt;
        g_mdcp.bnbopt = false;
        CsysUtility::SetRandSeed(77);
        {
            cmdtest::LogCapture cap;
            ASSERT_TRUE(cmdion::RandomMonteCarlo(g_core, g_psf, &ion, clearance, 300, "SOD", true, &whole));
        }
        const CmdXYZCoord byWhole = at(8);
        g_psf->m_atoms[8].m_crd = start;
        CsysUtility::SetRandSeed(77);
        {
            cmdtest::LogCapture cap;
            ASSERT_TRUE(cmdion::RandomMonteCarlo(g_core, g_psf, &ion, clearance, 300, "SOD", false, &own));
            EXPECT_EQ(cap.text(), "");
        }
        EXPECT_FALSE(whole.own);
        EXPECT_TRUE(own.own);
        EXPECT_EQ(whole.accepted, 300);
        EXPECT_EQ(own.accepted, 300);
        // some moves were rejected: the decisions were tested
        EXPECT_GT(whole.tried, 330);
        EXPECT_EQ(own.tried, whole.tried);
        EXPECT_EQ(at(8).x, byWhole.x);
        EXPECT_EQ(at(8).y, byWhole.y);
        EXPECT_EQ(at(8).z, byWhole.z);
        g_mdcp.bnbopt = nbopt;
    }
}

