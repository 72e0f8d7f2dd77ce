// The query command tell as scripts inside the test process, on a
// hand-made system: segment PROA of twelve ALA residues (N, CA, C, O along
// x) and segment WAT of two TIP3 waters.  The frame (positional words,
// keys, unknown words and subcommands), the counts and identities, the
// geometry, the cell, files and run queries, each refusal with its message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/template_testutil.h"

namespace {

using templtest::addReadAtom;

class Tell : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_frqtrj = g_mdcp.frqtrj;
        m_timestep = g_mdcp.timestep;
        m_logfile = CsysUtility::m_mainargv.logfile;
        g_psf = new CmdPSF;
        const char* names[4] = {"N", "CA", "C", "O"};
        const double mass[4] = {14.0, 12.0, 12.0, 16.0}, charge[4] = {-0.5, 0.25, 0.75, -0.5};
        for (int r = 1; r <= 12; ++r)
            for (int k = 0; k < 4; ++k) {
                addReadAtom(g_psf, "PROA", r, "ALA", names[k], 4.0 * (r - 1) + k, 0.0, 0.0);
                g_psf->m_atoms.back().m_mass = mass[k];
                g_psf->m_atoms.back().m_charge = charge[k];
            }
        for (int r = 1; r <= 2; ++r) {
            addReadAtom(g_psf, "WAT", r, "TIP3", "OH2", 10.0 * r, 10.0, 0.0);
            addReadAtom(g_psf, "WAT", r, "TIP3", "H1", 10.0 * r + 1.0, 10.0, 0.0);
            addReadAtom(g_psf, "WAT", r, "TIP3", "H2", 10.0 * r, 11.0, 0.0);
            const int n = g_psf->GetAtomCount();
            g_psf->m_atoms[(size_t)n - 3].m_mass = 16.0;
            g_psf->m_atoms[(size_t)n - 3].m_charge = -0.8;
            for (int k = 2; k >= 1; --k) {
                g_psf->m_atoms[(size_t)n - k].m_mass = 1.0;
                g_psf->m_atoms[(size_t)n - k].m_charge = 0.4;
            }
        }
    }
    void TearDown() override
    {
        delete g_psf;
        delete g_core;
        delete g_ffPara;
        g_psf = nullptr;
        g_core = nullptr;
        g_ffPara = nullptr;
        g_mdcp.frqtrj = m_frqtrj;
        g_mdcp.timestep = m_timestep;
        CsysUtility::m_mainargv.logfile = m_logfile;
        cmdtest::CmdTest::TearDown();
    }
    void cube(double a)
    {
        const double cell[6] = {a, a, a, 90, 90, 90};
        ASSERT_TRUE(g_psf->SetupPBCBox("cubic", cell));
    }

    int m_frqtrj = 0;
    double m_timestep = 0.0;
    CmdString m_logfile;
};

// ================================================================ frame

TEST_F(Tell, SubcommandWordIndexAndKeys)
{
    fails("tell", "** unknown get subcommand \n");
    fails("tell nosuch", "** unknown get subcommand nosuch\n");
    // id= takes a whole number as the files write it (0x10 read as 0 answered for the first)
    fails("tell atomcharge id=0x10", "** id=0x10: id takes a whole number\n");
    fails("tell atomcharge id=4abc", "** id=4abc: id takes a whole number\n");
    ASSERT_TRUE(Line("tell natom"));
    EXPECT_EQ(Var("natom"), "54");
    ASSERT_TRUE(Line("tell cmd=NATOMS select=\"segid WAT\""));
    EXPECT_EQ(Var("natom"), "6");
    // the subcommand by cmd= alone, the index by id=
    ASSERT_TRUE(Line("tell select=\"segid WAT\" cmd=res id=1"));
    EXPECT_EQ(Var("iseq"), "2");
    // a positional index, also when it is no number (index 0)
    ASSERT_TRUE(Line("tell res 3"));
    EXPECT_EQ(Var("iseq"), "4");
    std::string log;
    ASSERT_TRUE(Line("tell natom foo", &log));
    EXPECT_EQ(log.find("unknown or bad"), std::string::npos);
    // keys the subcommand does not use are accepted silently; an unknown
    // word after the keys is reported and fails the query, which publishes
    // nothing
    ASSERT_TRUE(Line("tell natom select=\"resid 1 and segid PROA\" cutoff=3", &log));
    EXPECT_EQ(Var("natom"), "4");
    EXPECT_FALSE(Line("tell natom select=\"segid WAT\" cutoff=3 bar", &log));
    EXPECT_NE(log.find("** unknown or bad arguments: bar"), std::string::npos) << log;
    EXPECT_EQ(Var("natom"), "4");
    fails("tell natom select=none", "** no atoms in selection: none\n");
    fails("tell natom select=\"\"", "** no atoms in selection: \n");
    delete g_psf;
    g_psf = nullptr;
    fails("tell natom", "Please load a psf first\n");
}

// ============================================== counts and identities

TEST_F(Tell, SegmentsResiduesAndTheirIndexes)
{
    ASSERT_TRUE(Line("tell nseg"));
    EXPECT_EQ(Var("nseg"), "2");
    ASSERT_TRUE(Line("tell nres select=\"segid PROA\""));
    EXPECT_EQ(Var("nres"), "12");
    ASSERT_TRUE(Line("tell seg 1"));
    EXPECT_EQ(Var("segn"), "WAT");
    EXPECT_EQ(Var("nres"), "2");
    EXPECT_EQ(Var("natom"), "6");
    EXPECT_EQ(Var("segtype"), "Unknown");
    ASSERT_TRUE(Line("tell segment"));
    EXPECT_EQ(Var("segtype"), "Protein");
    fails("tell seg -1", "** invalid seg index -1\n");
    fails("tell seg 2", "** invalid seg index 2\n");
    // residue indexes are clamped to the first and the last residue
    ASSERT_TRUE(Line("tell res -1"));
    EXPECT_EQ(Var("resn"), "ALA");
    EXPECT_EQ(Var("iseq"), "1");
    EXPECT_EQ(Var("segn"), "PROA");
    EXPECT_EQ(Var("natom"), "4");
    ASSERT_TRUE(Line("tell res 99999"));
    EXPECT_EQ(Var("resn"), "TIP3");
    EXPECT_EQ(Var("iseq"), "2");
    EXPECT_EQ(Var("segn"), "WAT");
    EXPECT_EQ(Var("natom"), "3");
    // the residue of a partial selection counts its selected atoms
    ASSERT_TRUE(Line("tell res 0 select=\"name CA or name C\""));
    EXPECT_EQ(Var("natom"), "2");
    ASSERT_TRUE(Line("tell ires 12"));
    EXPECT_EQ(Var("iseq"), "1");
    fails("tell ires 14", "** invalid residue index 14\n");
    fails("tell iseq -1", "** invalid residue index -1\n");
}

TEST_F(Tell, SequenceLayout)
{
    std::string log;
    // twelve names: ten with blanks between, then two each with a blank
    ASSERT_TRUE(Line("tell sequence select=\"segid PROA\"", &log));
    EXPECT_NE(log.find("segment: PROA 12\nALA ALA ALA ALA ALA ALA ALA ALA ALA ALA\nALA ALA \n"), std::string::npos)
        << log;
    // "abv" as the second word is the index word: full names
    ASSERT_TRUE(Line("tell sequence abv select=\"segid PROA\"", &log));
    EXPECT_NE(log.find("ALA ALA \n"), std::string::npos) << log;
    ASSERT_TRUE(Line("tell seq 0 abv", &log));
    EXPECT_NE(log.find("segment: PROA 12\nAAAAAAAAAAAA\n"), std::string::npos) << log;
    EXPECT_NE(log.find("segment: WAT 2\n"), std::string::npos) << log;
    fails("tell sequence 14", "** invalid residue index 14\n");
    // fifty codes to a line, names padded to the longest
    delete g_psf;
    g_psf = new CmdPSF;
    for (int r = 1; r <= 52; ++r) addReadAtom(g_psf, "P", r, r == 52 ? "LYS" : "GLY", "CA", r);
    ASSERT_TRUE(Line("tell seq abv=on", &log));
    EXPECT_NE(log.find("segment: P 52\n" + std::string(50, 'G') + "\nGK\n"), std::string::npos) << log;
}

TEST_F(Tell, AtomsByIndexInTheSelection)
{
    g_psf->m_atoms[5].m_friction = 2.5;
    g_psf->m_atoms[5].m_weight = 0.5;
    g_psf->m_atoms[5].m_radius = 1.9;
    g_psf->m_atoms[5].m_typename = "CT1";
    g_psf->m_atoms[5].m_ref1 = CmdXYZCoord(1.0, 2.0, 3.0);
    g_psf->m_atoms[5].m_ref2 = CmdXYZCoord(-1.0, -2.0, -3.0);
    ASSERT_TRUE(Line("tell atom 1 select=\"resid 2\""));
    const char* want[][2] = {{"atname", "CA"},  {"atx", "5"},       {"aty", "0"},       {"atz", "0"},
                             {"atmass", "12"},  {"atcharge", "0.25"}, {"atgamma", "2.5"}, {"atweight", "0.5"},
                             {"atvdwr", "1.9"}, {"attype", "CT1"},   {"atxref1", "1"},   {"atyref1", "2"},
                             {"atzref1", "3"},  {"atxref2", "-1"},   {"atyref2", "-2"},  {"atzref2", "-3"}};
    for (const auto& w : want) EXPECT_EQ(Var(w[0]), w[1]) << w[0];
    // the first selected atom when no index is given
    ASSERT_TRUE(Line("tell atomname select=\"segid WAT\""));
    EXPECT_EQ(Var("atname"), "OH2");
    ASSERT_TRUE(Line("tell atomxyz 2 select=\"segid WAT\""));
    EXPECT_EQ(Var("aty"), "11");
    ASSERT_TRUE(Line("tell atomm 53"));
    EXPECT_EQ(Var("atmass"), "1");
    ASSERT_TRUE(Line("tell atomcharge id=48"));
    EXPECT_EQ(Var("atcharge"), "-0.8");
    fails("tell atom 54", "** invalid atom index 54\n");
    fails("tell atomn -1", "** invalid atom index -1\n");
}

TEST_F(Tell, MassAndChargeOfSystemOrEngine)
{
    ASSERT_TRUE(Line("tell mass"));
    EXPECT_EQ(Var("totmass"), "684");
    ASSERT_TRUE(Line("tell charge select=\"segid PROA\""));
    EXPECT_EQ(Var("totcharge"), "0");
    ASSERT_TRUE(Line("tell netcharge select=\"name OH2\""));
    EXPECT_EQ(Var("totcharge"), "-1.6");
    // an engine without a system answers for all its atoms (none yet)
    delete g_psf;
    g_psf = nullptr;
    g_core = new CmdCore;
    ASSERT_TRUE(Line("tell tmass"));
    EXPECT_EQ(Var("totmass"), "0");
    ASSERT_TRUE(Line("tell totcharge"));
    EXPECT_EQ(Var("totcharge"), "0");
    delete g_core;
    g_core = nullptr;
    fails("tell mass", "** no MSF or MDcore initiated yet!\n");
}

// ============================================================ geometry

TEST_F(Tell, ExtensionAndCentres)
{
    std::string log;
    ASSERT_TRUE(Line("tell size select=\"segid PROA\"", &log));
    EXPECT_NE(log.find("  ext: 47 0 0\n  min: 0 0 0\n  max: 47 0 0\n"), std::string::npos) << log;
    EXPECT_EQ(Var("xext"), "47");
    EXPECT_EQ(Var("xavg"), "23.5");
    ASSERT_TRUE(Line("tell size select=\"segid WAT and resid 2 and name H1\""));
    EXPECT_EQ(Var("xext"), "0");
    EXPECT_EQ(Var("xavg"), "21");
    EXPECT_EQ(Var("yavg"), "10");
    ASSERT_TRUE(Line("tell center select=\"segid WAT\""));
    EXPECT_EQ(Var("xce"), "15.5");
    EXPECT_EQ(Var("yce"), "10.5");
    ASSERT_TRUE(Line("tell mcenter select=\"resid 1 and segid PROA\"", &log));
    EXPECT_NE(log.find(" Mass center: "), std::string::npos);
    EXPECT_EQ(Var("xce"), "1.55555555556");  // (0*14 + 1*12 + 2*12 + 3*16) / 54
    ASSERT_TRUE(Line("tell ccenter select=\"segid WAT and resid 1 and name OH2\"", &log));
    EXPECT_NE(log.find(" Charge center: 10 10 "), std::string::npos) << log;
    EXPECT_EQ(Var("xce"), "10");
    ASSERT_TRUE(Line("tell orient select=\"segid PROA\""));
    EXPECT_NE(Var("xev"), "<undefined>");
    EXPECT_NE(Var("Zax3"), "<undefined>");
}

TEST_F(Tell, ResidueSearches)
{
    ASSERT_TRUE(Line("tell farres center=0,0,0"));
    EXPECT_EQ(Var("resexpr"), "PROA 12");
    ASSERT_TRUE(Line("tell closeres pos=(19.5,10,0) masscenter"));
    EXPECT_EQ(Var("resexpr"), "WAT 2");
    ASSERT_TRUE(Line("tell closeres select=\"resid 5 and segid PROA\" center=100,0,0"));
    EXPECT_EQ(Var("resexpr"), "PROA 5");
    // every residue centred on the point: none is farther than 0
    ASSERT_TRUE(Line("tell farres select=\"resid 1 and segid PROA and name CA\" center=1,0,0"));
    EXPECT_EQ(Var("resexpr"), "");
    fails("tell faroutboxres", "** no PBC box setup yet!");
    cube(30.0);  // centred at the origin: x from -15 to 15
    ASSERT_TRUE(Line("tell faroutboxres"));
    EXPECT_EQ(Var("resexpr"), "PROA 12");  // centre 45.5 wraps to -14.5: gains 31
    ASSERT_TRUE(Line("tell faroutboxres select=\"segid PROA and resid 1:4\""));
    EXPECT_EQ(Var("resexpr"), "");
}

TEST_F(Tell, VolumeAndContacts)
{
    for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_radius = 1.0;
    std::string log;
    ASSERT_TRUE(Line("tell volume select=\"segid PROA and resid 1 and name N\" gridsize=0.05 rprobe=0", &log));
    EXPECT_NE(log.find(" too small gridsize, set to 0.1"), std::string::npos) << log;
    EXPECT_NE(log.find(" grid size: 0.1\n"), std::string::npos);
    EXPECT_NEAR(std::stod(Var("molvol")), 4.18879, 0.05);
    // a grid too large to count fails and publishes nothing
    g_psf->m_atoms[0].m_crd.x = 1e9;
    fails("tell calcvol select=\"resid 1\"", "** molecule size is too large");
    EXPECT_NEAR(std::stod(Var("molvol")), 4.18879, 0.05);
    g_psf->m_atoms[0].m_crd.x = 0.0;
    // no cutoff: nothing found, the names of earlier calls kept
    ASSERT_TRUE(Line("tell contacts select=\"segid WAT and resid 1\"", &log));
    EXPECT_NE(log.find(" there are no 0 closed contacts found for the atoms selected\n"), std::string::npos);
    EXPECT_EQ(Var("ncontacts"), "0");
    EXPECT_EQ(Var("segn"), "<undefined>");
    // the water O at (10,10,0) has its own hydrogens 1 A away (no bonds here)
    ASSERT_TRUE(Line("tell contacts cutoff=1.5 select=\"segid WAT and resid 1 and name OH2\""));
    EXPECT_EQ(Var("ncontacts"), "2");
    EXPECT_EQ(Var("segn"), "WAT");
    EXPECT_EQ(Var("iseq"), "1");
    EXPECT_EQ(Var("resn"), "TIP3");
    EXPECT_EQ(Var("atname"), "H1");
    // among the atoms of the second water: O-H1 and O-H2 (H1-H2 is 1.41 apart)
    ASSERT_TRUE(Line("tell contactsamong cut=1.2 select=\"segid WAT and resid 2\""));
    EXPECT_EQ(Var("ncontacts"), "2");
    EXPECT_EQ(Var("ires"), "2");
    EXPECT_EQ(Var("aname"), "OH2");
}

// ============================================== cell, files and run

TEST_F(Tell, CellQueries)
{
    ASSERT_TRUE(Line("tell box"));
    EXPECT_EQ(Var("boxtype"), "Unknown");
    EXPECT_EQ(Var("boxa"), "-1");
    EXPECT_EQ(Var("boxc"), "-1");
    EXPECT_EQ(Var("boxvol"), "0");
    EXPECT_EQ(Var("boxgamma"), "90");
    fails("tell bestfft", "** please init PBC box first\n");
    cube(30.0);
    ASSERT_TRUE(Line("tell box_info"));
    EXPECT_EQ(Var("boxtype"), "Cubic");
    EXPECT_EQ(Var("boxvol"), "27000");
    ASSERT_TRUE(Line("tell bestfftdim"));
    EXPECT_EQ(Var("fftx"), std::to_string(CmdCrystalUnit::GetBestFFTWDim(30.0)));
    std::string log;
    ASSERT_TRUE(Line("tell density", &log));
    EXPECT_NE(log.find(" system volume:  27000 A^3\n"), std::string::npos) << log;
    EXPECT_NEAR(std::stod(Var("density")), 684.0 / (27000.0 * 0.602214199), 1e-10);
    EXPECT_EQ(Var("volume"), "27000");
}

TEST_F(Tell, TrajectorySize)
{
    g_mdcp.frqtrj = 1000;
    g_mdcp.timestep = 0.002;
    delete g_psf;
    g_psf = new CmdPSF;
    for (int k = 0; k < 10000; ++k) addReadAtom(g_psf, "A", k + 1, "ION", "NA", k);
    std::string log;
    ASSERT_TRUE(Line("tell trjsize nstep=1000000", &log));
    const double frame = (12.0 * 10000 + 52.0) / 1024.0, rate = frame * 1000.0 / 2.0 / 1024.0;
    EXPECT_NEAR(std::stod(Var("sizeperfrm")), frame, 1e-9);
    EXPECT_NEAR(std::stod(Var("sizeperns")), rate, 1e-9);
    EXPECT_NEAR(std::stod(Var("sizetot")), rate * 2.0 / 1024.0, 1e-12);
    EXPECT_NEAR(frame, 117.2, 0.05);
    EXPECT_NEAR(rate, 57.2, 0.05);
    EXPECT_NEAR(rate * 2.0 / 1024.0, 0.112, 0.0005);
    EXPECT_NE(log.find("<< Trajectory frame size: 117.238 Kb\n"), std::string::npos) << log;
    EXPECT_NE(log.find("<<    i.e.  57.2 Mb/ns in 1000 step frq write out\n"), std::string::npos);
    EXPECT_NE(log.find("<<   0.112 Gb for 1000000 steps simulation\n"), std::string::npos);
    g_mdcp.frqtrj = 0;
    fails("tell trjsize nstep=10", "** no trajectory rate for frqtrj=0");
    delete g_psf;
    g_psf = nullptr;
    fails("tell trjsize", "please build or load a MD system first\n");
}

TEST_F(Tell, ForceFieldQueries)
{
    fails("tell unknownresidue", "** no force field loaded yet!\n");
    fails("tell ffinfo", "** no force field loaded yet!\n");
    g_psf->m_atoms[0].m_resname = "XYZ";
    ASSERT_TRUE(Line("loadrtf file=" + templtest::fixture()));
    ASSERT_TRUE(Line("tell unknownresiduetype"));
    EXPECT_EQ(Var("nresun"), "1");
    EXPECT_EQ(Var("resun"), "XYZ");
    g_psf->m_atoms[0].m_resname = "ALA";
    ASSERT_TRUE(Line("tell unknownresidue"));
    EXPECT_EQ(Var("nresun"), "0");
    EXPECT_EQ(Var("resun"), "");
    ASSERT_TRUE(Line("tell ff_info"));
}

TEST_F(Tell, FilesAndRun)
{
    // models of a PDB file; a missing file gives 0 and still answers
    const std::string fixtures = templtest::fixture().substr(0, templtest::fixture().find_last_of('/'));
    ASSERT_TRUE(Line("tell nmodel file=" + fixtures + "/two_models.pdb"));  // tests/molsys/data
    EXPECT_EQ(Var("nmodel"), "2");
    ASSERT_TRUE(Line("tell nmodel pdbfile=none.pdb"));
    EXPECT_EQ(Var("nmodel"), "0");
    // the step of a state file whatever its atom count; none from a missing one
    ASSERT_TRUE(Line("tell istep file=missing.rst"));
    EXPECT_EQ(Var("istep"), "<undefined>");
    std::string rst("TAVIRRST", 8);
    const double stamp = 2.0, cur = 125000.0, start = 5.0;
    const int32_t n = 7;
    rst.append((const char*)&stamp, 8).append((const char*)&n, 4).append((const char*)&cur, 8);
    rst.append((const char*)&start, 8);
    cmdtest::WriteFile(m_dir / "run.rst", rst);
    ASSERT_TRUE(Line("tell istep file=run.rst"));
    EXPECT_EQ(Var("istep"), "125000");
    cmdtest::WriteFile(m_dir / "bad.rst", "TAVIRMDS");
    ASSERT_TRUE(Line("tell istep file=bad.rst"));
    EXPECT_EQ(Var("istep"), "125000");
    // the log file name only when the command line gave one
    CsysUtility::m_mainargv.logfile.clear();
    ASSERT_TRUE(Line("tell logfilename"));
    EXPECT_EQ(Var("slogfn"), "<undefined>");
    CsysUtility::m_mainargv.logfile = "run.log";
    ASSERT_TRUE(Line("tell logfilename"));
    EXPECT_EQ(Var("slogfn"), "run.log");
    ASSERT_TRUE(Line("tell processid"));
    EXPECT_EQ(Var("pid"), std::to_string(getpid()));
    fails("tell pot", "please build or load a MD system first\n");
    g_core = new CmdCore;
    fails("tell potential", "please build or load a MD system first\n");
    ASSERT_TRUE(Line("tell msfinfo"));
    EXPECT_EQ(Var("nseg"), "2");
}

}  // namespace
