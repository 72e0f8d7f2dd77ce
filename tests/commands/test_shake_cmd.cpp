// The shake command as scripts inside the test process: the subcommands
// with their count lines, append and repeated calls, the one- and
// two-group forms, references from the force field or the coordinates, the
// settings and their print, and every refusal (which leaves the pair list
// as it was).  The system is a hand-made ethane-like molecule with a small
// force field written here; one case runs on ala3_solv of the shared data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/topo_testutil.h"

namespace {

using topotest::addAtom;

class ShakeCmd : public cmdtest::CmdTest
{
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_bshake = g_mdcp.bshake;
        m_tol = g_mdcp.shaketol;
        m_scale = g_mdcp.shakescale;
        m_maxite = g_mdcp.shakemaxite;
    }
    void TearDown() override
    {
        delete g_psf;
        delete g_ffPara;
        g_psf = nullptr;
        g_ffPara = nullptr;
        g_mdcp.bshake = m_bshake;
        g_mdcp.shaketol = m_tol;
        g_mdcp.shakescale = m_scale;
        g_mdcp.shakemaxite = m_maxite;
        cmdtest::CmdTest::TearDown();
    }
    // C1 (0) with H 1, 2, 3; C2 (4) with H 5, 6, 7; bonds C1-C2 then the
    // C-H bonds; the six H-C-H and six H-C-C angles
    void ethane()
    {
        g_ffPara = new CdaZuro;
        topotest::addTypes(g_ffPara, {"CT3", "HA3"});
        topotest::addEntry(g_ffPara->m_bonds, "CT3 HA3 322.0 1.111");
        topotest::addEntry(g_ffPara->m_bonds, "CT3 CT3 222.5 1.530");
        topotest::addEntry(g_ffPara->m_angls, "HA3 CT3 HA3 35.5 108.40");
        topotest::addEntry(g_ffPara->m_angls, "CT3 CT3 HA3 34.6 110.10");
        g_ffPara->CheckAndBuild_para();
        g_psf = new CmdPSF;
        const double c[8][3] = {{0, 0, 0},   {-0.4, 1.0, 0}, {-0.4, -0.5, 0.9}, {-0.4, -0.5, -0.9},
                                {1.5, 0, 0}, {1.9, 1.0, 0},  {1.9, -0.5, 0.9},  {1.9, -0.5, -0.9}};
        for (int k = 0; k < 8; ++k)
            addAtom(g_psf, k % 4 ? "H" : "C", k % 4 ? "HA3" : "CT3", c[k][0], c[k][1], c[k][2], 1, "ETH",
                    k % 4 ? 1.008 : 12.011);
        g_psf->m_bonds = {CmdPSF_Bond(0, 4), CmdPSF_Bond(0, 1), CmdPSF_Bond(0, 2), CmdPSF_Bond(0, 3),
                          CmdPSF_Bond(4, 5), CmdPSF_Bond(4, 6), CmdPSF_Bond(4, 7)};
        for (int base : {0, 4}) {
            const int other = 4 - base;
            for (int a = 1; a <= 3; ++a)
                for (int b = a + 1; b <= 3; ++b) g_psf->m_angls.push_back(CmdPSF_Angl(base + a, base, base + b));
            for (int a = 1; a <= 3; ++a) g_psf->m_angls.push_back(CmdPSF_Angl(base + a, base, other));
        }
        ASSERT_TRUE(g_psf->BuildPara(g_ffPara));
    }
    std::string run(const std::string& script)
    {
        std::string log;
        EXPECT_TRUE(Run(script, &log)) << script << "\n" << log;
        return cmdtest::PrintedLines(log);
    }
    void fails(const std::string& script, const std::string& line)
    {
        std::string log;
        EXPECT_FALSE(Run(script, &log)) << script;
        EXPECT_NE(log.find(line), std::string::npos) << script << "\n" << log;
    }
    size_t npairs() const { return g_psf->m_shakepairs.size(); }

    bool m_bshake = false;
    double m_tol = 0, m_scale = 0;
    int m_maxite = 0;
};

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST_F(ShakeCmd, BondHThenAngleHAppendedAndRepeatedCallsAddNothingTwice)
{
    ethane();
    g_mdcp.bshake = false;
    std::string out = run("shake bondH\n");
    EXPECT_TRUE(has(out, " total 6 shake pairs defined\n")) << out;
    EXPECT_TRUE(g_mdcp.bshake);
    ASSERT_EQ(npairs(), 6u);
    EXPECT_EQ(g_psf->m_shakepairs[0].i, 0);
    EXPECT_EQ(g_psf->m_shakepairs[0].j, 1);
    EXPECT_DOUBLE_EQ(g_psf->m_shakepairs[0].length, 1.111);

    // the H-H angle ends and the H-C-C ends (one end a hydrogen)
    out = run("shake angleH append\n");
    EXPECT_TRUE(has(out, " total 12 shake pairs added\n")) << out;
    EXPECT_EQ(npairs(), 18u);

    // the same call again finds every pair there already
    out = run("shake cmd=anglH append=on\n");
    EXPECT_TRUE(has(out, " 12 shake pairs already defined, not added again\n")) << out;
    EXPECT_TRUE(has(out, " total 0 shake pairs added\n")) << out;
    EXPECT_EQ(npairs(), 18u);
    // and without append the list starts again
    out = run("shake bondH\n");
    EXPECT_TRUE(has(out, " total 6 shake pairs defined\n")) << out;
    EXPECT_EQ(npairs(), 6u);
}

TEST_F(ShakeCmd, OneAndTwoGroupFormsAndTheReferenceSource)
{
    ethane();
    // one group: every bond with an atom in it
    std::string out = run("shake bond select=\"atomi 4\"\n");
    EXPECT_TRUE(has(out, " total 4 shake pairs defined\n")) << out;
    // two groups: only bonds joining them, whichever holds the first atom
    out = run("shake bond select=\"atomi 4\" select=\"atomi 0:2\"\n");
    EXPECT_TRUE(has(out, " total 1 shake pairs defined\n")) << out;
    ASSERT_EQ(npairs(), 1u);
    EXPECT_EQ(g_psf->m_shakepairs[0].i, 0);
    EXPECT_EQ(g_psf->m_shakepairs[0].j, 4);
    EXPECT_DOUBLE_EQ(g_psf->m_shakepairs[0].length, 1.530);
    // angle ends with one end in each group, at the current distance
    out = run("shake angle ref=crd select=\"atomi 1\" select=\"atomi 5:7\"\n");
    EXPECT_TRUE(has(out, " total 0 shake pairs defined\n")) << out;  // 1 and 5 share no angle
    out = run("shake angle ref=crd select=\"atomi 1\" select=\"atomi 2 or atomi 4\"\n");
    EXPECT_TRUE(has(out, " total 2 shake pairs defined\n")) << out;
    ASSERT_EQ(npairs(), 2u);
    EXPECT_NEAR(g_psf->m_shakepairs[0].length,
                g_psf->m_atoms[1].m_crd.DistanceWithPoint(g_psf->m_atoms[2].m_crd), 1e-15);
    // bondH with a second group: hydrogens bonded into it
    out = run("shake bondH select=unused select=\"atomi 4\"\n");
    EXPECT_TRUE(has(out, "* bondH takes the hydrogen atoms; selection unused not used\n")) << out;
    EXPECT_TRUE(has(out, " total 3 shake pairs defined\n")) << out;
}

TEST_F(ShakeCmd, SettingsSwitchesAndPrint)
{
    ethane();
    run("shake bondH\n");
    // print names no pairs: it keeps them, with or without append
    std::string out = run("shake print\n");
    EXPECT_EQ(out, " shake tol: 1e-06\n shake scl: 1\n shake ite: 500\n total 6 shake pairs defined\n");
    run("shake bondH tol=1e-8 maxite=200 scale=0.9\n");
    out = run("shake print append\n");
    EXPECT_EQ(out, " shake tol: 1e-08\n shake scl: 0.9\n shake ite: 200\n total 6 shake pairs defined\n");

    for (const char* off : {"shake off append\n", "shake off\n"}) {
        out = run(off);
        EXPECT_TRUE(has(out, "shake disabled\n"));
        EXPECT_FALSE(g_mdcp.bshake);
        EXPECT_EQ(npairs(), 6u) << off;
    }
    // print changes nothing, the switch included
    out = run("shake print\n");
    EXPECT_FALSE(g_mdcp.bshake);
    EXPECT_EQ(npairs(), 6u);
    for (const char* on : {"shake on append\n", "shake on\n", "shake enable\n"}) {
        out = run(on);
        EXPECT_TRUE(has(out, "shake enabled\n"));
        EXPECT_TRUE(g_mdcp.bshake);
        EXPECT_EQ(npairs(), 6u) << on;
    }
    // a key alone stores the value and counts the pairs it keeps
    out = run("shake tol=1e-5 maxite=300\n");
    EXPECT_EQ(out, " total 6 shake pairs defined\n");
    EXPECT_EQ(g_mdcp.shaketol, 1e-5);
    EXPECT_EQ(g_mdcp.shakemaxite, 300);
    EXPECT_EQ(npairs(), 6u);
    // release empties the list even with append, and says how many went
    out = run("shake release append\n");
    EXPECT_TRUE(has(out, "all shake setup released\n"));
    EXPECT_TRUE(has(out, "* shake release: the 6 SHAKE pairs defined are removed\n")) << out;
    EXPECT_EQ(npairs(), 0u);
    out = run("shake clear\n");
    EXPECT_FALSE(has(out, "are removed")) << out;  // none were there
    // enable=off fills the list and leaves SHAKE off
    run("shake bondH enable=off\n");
    EXPECT_FALSE(g_mdcp.bshake);
    EXPECT_EQ(npairs(), 6u);
    // a line that names pairs replaces the list: said when pairs go
    out = run("shake bond select=\"atomi 0\"\n");
    EXPECT_TRUE(has(out, "* shake bond: the 6 SHAKE pairs defined before are replaced by these 4 (append adds to "
                         "them)\n"))
        << out;
    EXPECT_EQ(npairs(), 4u);
    EXPECT_TRUE(g_mdcp.bshake);
}

TEST_F(ShakeCmd, RefusalsLeaveThePairsAsTheyWere)
{
    fails("shake bondH\n", "Please load a psf first\n");
    ethane();
    run("shake bondH\n");
    const struct {
        const char* script;
        const char* line;
    } cases[] = {
        {"shake bond\n", "** no atoms selected\n"},
        {"shake angle select=\"resname XYZ\"\n", "** no atoms selected\n"},
        {"shake twist\n", "** unknown shake command twist: shake takes bond, angle, bondH, anglH, angleH, release, "
                          "clear, on, enable, off, disable or print\n"},
        {"shake cmd=bondz\n", "** unknown shake command bondz: shake takes bond, angle, bondH, anglH, angleH, release, "
                              "clear, on, enable, off, disable or print (did you mean bond?)\n"},
        {"shake bonh\n", "or print (did you mean bond?)\n"},
        {"shake bond select=\"atomi 1\" select=\"bogus ((\"\n", "** invalid selection expr: bogus (("},
    };
    for (const auto& c : cases) {
        fails(c.script, c.line);
        EXPECT_EQ(npairs(), 6u) << c.script;
    }
    // references from the force field need one
    delete g_ffPara;
    g_ffPara = nullptr;
    fails("shake bondH\n", "** no force field loaded\n");
    EXPECT_EQ(npairs(), 6u);
    // an atom without coordinates gives no current-distance reference
    g_psf->m_atoms[7].ResetCoordinates();
    std::string out = run("shake bondH ref=crd\n");
    // every word but para means the current distances, and the log says which
    EXPECT_TRUE(has(out, " ref=crd: the reference lengths are the current distances\n")) << out;
    EXPECT_TRUE(has(out, "* shake bondH: 1 of its 6 pairs not added: 1 with an atom without coordinates (4 -- 7; "
                         "atom indices from 0)\n"))
        << out;
    EXPECT_TRUE(has(out, " total 5 shake pairs defined\n")) << out;
}

// A value outside its key's range ends the command before it acts: the
// settings and the pairs stay as they were.
TEST_F(ShakeCmd, IterationSettingsOutsideTheirRangesAreRefused)
{
    ethane();
    run("shake bondH tol=1e-8 maxite=200 scale=0.9\n");
    const struct {
        const char* words;
        const char* line;
    } cases[] = {
        {"maxite=0", "** maxite=0: maxite takes a whole number from 1 to 2147483647\n"},
        {"maxite=-5", "** maxite=-5: maxite takes a whole number from 1 to 2147483647\n"},
        {"tol=-1", "** tol=-1: tol takes a number from 1e-12 to 0.01\n"},
        {"tol=0", "** tol=0: tol takes a number from 1e-12 to 0.01\n"},
        {"tol=1e-13", "** tol=1e-13: tol takes a number from 1e-12 to 0.01\n"},
        {"TOL=0.5", "** TOL=0.5: tol takes a number from 1e-12 to 0.01\n"},
        {"scale=0", "** scale=0: scale takes a number above 0 and below 2\n"},
        {"scale=-1", "** scale=-1: scale takes a number above 0 and below 2\n"},
        {"scale=2", "** scale=2: scale takes a number above 0 and below 2\n"},
        // the last word of a key is the value read
        {"tol=1e-6 tol=2", "** tol=2: tol takes a number from 1e-12 to 0.01\n"},
    };
    for (const auto& c : cases) {
        for (const char* sub : {"bondH", "print", "release", "off"}) {
            const std::string line = std::string("shake ") + sub + " " + c.words + "\n";
            fails(line, c.line);
            EXPECT_EQ(npairs(), 6u) << line;
            EXPECT_EQ(g_mdcp.shaketol, 1e-8) << line;
            EXPECT_EQ(g_mdcp.shakemaxite, 200) << line;
            EXPECT_EQ(g_mdcp.shakescale, 0.9) << line;
            EXPECT_TRUE(g_mdcp.bshake) << line;
        }
    }
    // the ends of the ranges are taken
    run("shake bondH tol=1e-12 maxite=1 scale=1.999\n");
    EXPECT_EQ(g_mdcp.shaketol, 1e-12);
    EXPECT_EQ(g_mdcp.shakemaxite, 1);
    run("shake bondH tol=0.01 maxite=2147483647 scale=1e-3\n");
    EXPECT_EQ(g_mdcp.shaketol, 0.01);
    EXPECT_EQ(g_mdcp.shakemaxite, 2147483647);
    EXPECT_EQ(g_mdcp.shakescale, 1e-3);
}

// A command that was to add pairs and could add none fails in one line
// that names the cause, the count and the first pairs, and leaves the list
// and the settings as they were; one that could add some says what it left
// out, also in one line.
TEST_F(ShakeCmd, PairsWithoutAReferenceAreToldInOneLine)
{
    ethane();
    run("shake bondH\n");
    // the H-C-H angles lose their entry (the H-C-C ones keep theirs)
    g_ffPara->m_angls.erase(g_ffPara->m_angls.begin());
    g_ffPara->CheckAndBuild_para();
    for (CmdPSF_Angl& a : g_psf->m_angls) a.m_itype = -1;

    fails("shake angle select=\"atomi 1:3\" select=\"atomi 1:3\" tol=1e-7\n",
          "** shake angle added none of its 3 pairs: 3 without a reference length in the force field (1 -- 2, 1 -- 3, "
          "2 -- 3; atom indices from 0)\n");
    EXPECT_EQ(npairs(), 6u);
    EXPECT_EQ(g_mdcp.shaketol, 1e-6);
    // more pairs than the line shows, and pairs already defined beside them
    run("shake angle select=\"atomi 1\" select=\"atomi 0\" append\n");  // nothing: 1 and 0 end no angle
    fails("shake angleH select=unused select=\"atomi 1:3 or atomi 5:7\" append\n",
          "** shake angleH added none of its 6 pairs: 6 without a reference length in the force field (1 -- 2, 1 -- "
          "3, 2 -- 3, 5 -- 6, ...; atom indices from 0)\n");
    // the H-C-C ends are added, the others told in one line
    const std::string out = run("shake angleH\n");
    EXPECT_TRUE(has(out, "* shake angleH: 6 of its 12 pairs not added: 6 without a reference length in the force "
                         "field (1 -- 2, 1 -- 3, 2 -- 3, 5 -- 6, ...; atom indices from 0)\n"))
        << out;
    EXPECT_TRUE(has(out, " total 6 shake pairs defined\n")) << out;
    EXPECT_EQ(npairs(), 6u);
    // again: the pairs there already are named as such, not as lacking a
    // reference, and nothing new is added
    std::string log;
    EXPECT_FALSE(Line("shake angleH append\n", &log));
    EXPECT_TRUE(has(log, "** shake angleH added none of its 12 pairs: 6 already defined, 6 without a reference "
                         "length in the force field (1 -- 2, 1 -- 3, 2 -- 3, 5 -- 6, ...; atom indices from 0)\n"))
        << log;
    EXPECT_EQ(npairs(), 6u);
    EXPECT_FALSE(has(out, "no reference value")) << out;
}

TEST_F(ShakeCmd, BondHOnASolvatedPeptide)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string d = tavirtest::sharedDataDir() + "/ala3_solv/";
    std::string out = run("loadrtf file=" + d + "top_all36_prot.rtf\n" + "loadrtf file=" + d +
                          "from-stream/toppar_water_ions.rtf append\n" + "loadprm file=" + d +
                          "par_all36_prot.prm\n" + "loadprm file=" + d +
                          "from-stream/toppar_water_ions.prm append\n" + "loadpsf fmt=charmm file=" + d + "ala3_solv.psf\n" +
                          "shake bondH\nshake bond append select=hydrogen select=\"name OH2\"\n");
    ASSERT_NE(g_psf, nullptr);
    int withH = 0;
    for (const CmdPSF_Bond& b : g_psf->m_bonds)
        if (g_psf->m_atoms[(size_t)b.m_i].IsHydrogen() || g_psf->m_atoms[(size_t)b.m_j].IsHydrogen()) ++withH;
    EXPECT_TRUE(has(out, " total " + std::to_string(withH) + " shake pairs defined\n")) << out;
    // every water O-H bond is there already
    EXPECT_TRUE(has(out, " 1802 shake pairs already defined, not added again\n")) << out;
    EXPECT_TRUE(has(out, " total 0 shake pairs added\n")) << out;
}

namespace {

// tests/commands/data and tests/forcefield/data (absolute: the tests change
// folder)
std::string testData(const std::string& rel)
{
    const std::string tests = TAVIR_TEST_DATA;
    return tests.substr(0, tests.find_last_of('/')) + "/" + rel;
}

std::string miniForceField()
{
    return "loadrtf file=" + testData("forcefield/data/mini.rtf") + "\nloadprm file=" +
           testData("forcefield/data/mini.prm") + "\n";
}

}  // namespace

// The own format keeps no parameter assignment: the angle references come
// from the force field all the same.  Two waters of tests/commands/data.
TEST_F(ShakeCmd, RigidWaterAfterLoadingTheOwnFormat)
{
    const std::string out = run(miniForceField() + "loadmsf file=" + testData("commands/data/water2.msf") +
                                "\nshake bondH\nshake angle select=\"resname TIP3 and hydrogen\" append\n");
    EXPECT_TRUE(has(out, " total 4 shake pairs defined\n")) << out;
    EXPECT_TRUE(has(out, " total 2 shake pairs added\n")) << out;
    ASSERT_EQ(npairs(), 6u);
    // 0.9572 A arms at 104.52 degrees
    const double hh = 2.0 * 0.9572 * std::sin(0.5 * 104.52 * 3.141592653589793 / 180.0);
    EXPECT_NEAR(g_psf->m_shakepairs[4].length, hh, 1e-12);
    EXPECT_EQ(g_psf->m_shakepairs[5].i, 4);
    EXPECT_EQ(g_psf->m_shakepairs[5].j, 5);
}

// A shake after the engine is built says that the engine keeps what it was
// built with, and that runmd refuses it when its pairs are no longer those
// an engine built now would take (other pairs, SHAKE switched off); one that
// changes nothing says nothing.
TEST_F(ShakeCmd, AChangeAfterTheEngineIsBuiltIsTold)
{
    const std::string note = "* the MD engine already built keeps the SHAKE setup it was built with";
    const std::string refused = note + ", and runmd refuses it: build core builds one with this setup";
    std::string out = run(miniForceField() + "loadmsf file=" + testData("commands/data/water2.msf") +
                          "\nshake bondH\n");
    EXPECT_FALSE(has(out, note)) << out;  // no engine yet
    out = run("build core\nshake print append\nshake bondH\n");
    EXPECT_FALSE(has(out, note)) << out;  // the same pairs again
    // print and on name no pairs: nothing to tell
    out = run("shake print\nshake on\n");
    EXPECT_FALSE(has(out, note)) << out;
    const struct {
        const char* line;
        bool refused;
    } cases[] = {{"shake anglH append\n", true},
                 {"shake bondH tol=1e-7\n", false},
                 {"shake off append\n", true},
                 {"shake release\n", true}};
    for (const auto& c : cases) {
        out = run(c.line);
        EXPECT_TRUE(has(out, note)) << c.line << out;
        EXPECT_EQ(has(out, refused), c.refused) << c.line << out;
    }
    EXPECT_TRUE(has(out, "(0 pairs, SHAKE on)")) << out;  // every shake switches it on
    delete g_core;
    g_core = nullptr;
}

// The road through the own format gives the pairs of the road through the
// CHARMM PSF, on a peptide in water of the shared data.
TEST_F(ShakeCmd, RigidWaterTheSameAfterSavingAndLoadingTheSystem)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string d = tavirtest::sharedDataDir() + "/ala3_solv/";
    const std::string ff = "loadrtf file=" + d + "top_all36_prot.rtf\n" + "loadrtf file=" + d +
                           "from-stream/toppar_water_ions.rtf append\n" + "loadprm file=" + d +
                           "par_all36_prot.prm\n" + "loadprm file=" + d + "from-stream/toppar_water_ions.prm append\n";
    const std::string shake = "shake bondH\nshake angle select=\"resname TIP3 and hydrogen\" append\n"
                              "shake anglH append\n";
    run(ff + "loadpsf fmt=charmm file=" + d + "ala3_solv.psf\nsavemsf file=a.msf\n" + shake);
    const std::vector<tshake_pair_> direct = g_psf->m_shakepairs;
    ASSERT_GT(direct.size(), 1000u);
    const std::string out = run("loadmsf file=a.msf\n" + shake);
    EXPECT_FALSE(has(out, "no reference")) << out;
    const std::vector<tshake_pair_>& loaded = g_psf->m_shakepairs;
    ASSERT_EQ(loaded.size(), direct.size());
    for (size_t k = 0; k < direct.size(); ++k) {
        EXPECT_EQ(loaded[k].i, direct[k].i) << k;
        EXPECT_EQ(loaded[k].j, direct[k].j) << k;
        EXPECT_EQ(loaded[k].length, direct[k].length) << k;
    }
}

// The settings travel with the pairs in the own format: a file saved with
// them brings them back into a session whose settings differ, and an
// engine built next constrains the pairs (or, saved with SHAKE off, none);
// a file written before files kept them turns SHAKE on with the defaults
// when it holds pairs, and says so; a file without pairs or settings, a
// CHARMM PSF and an append leave the session's settings as they are.
TEST_F(ShakeCmd, SettingsTravelWithThePairsInTheOwnFormat)
{
    const std::string water = testData("commands/data/water2.msf");
    run(miniForceField() + "loadmsf file=" + water +
        "\nshake bondH tol=1e-8 maxite=77 scale=1.25\nsavemsf on.msf\nshake off append\nsavemsf off.msf\n");
    std::string text = cmdtest::ReadFile(m_dir / "on.msf");
    const std::string line = "[SHAKE] on tol=1e-08 maxite=77 scale=1.25\n";
    ASSERT_TRUE(has(text, line + "[SHAKEPAIRS]          4\n")) << text;
    // as written before files kept the settings (and before they ended
    // with the [END] line that counts the SHAKE settings line)
    text.replace(text.find(line), line.size(), "");
    text.erase(text.find("\n[END]") + 1);
    text.replace(text.find("# TaViR MSF 2\n"), 14, "# TaViR MSF\n");
    text.replace(text.find("# Generated by TAVIR, MSF 2\n"), 28, "# Generated by TAVIR\n");
    cmdtest::WriteFile(m_dir / "old.msf", text);

    tshake_settings_ session, saved, defaultsOn;
    session.tol = 3e-7;
    session.maxite = 9;
    session.scale = 0.5;
    saved.on = true;
    saved.tol = 1e-8;
    saved.maxite = 77;
    saved.scale = 1.25;
    defaultsOn.on = true;
    tshake_settings_ savedOff = saved, sessionOn = session;
    savedOff.on = false;
    sessionOn.on = true;
    const std::string told = "* old.msf holds 4 SHAKE pairs but not their settings (a file written before files "
                             "kept them): SHAKE on with tol=1e-06 maxite=500 scale=1\n";
    struct Case {
        const char* what;
        tshake_settings_ before;
        std::string load;
        tshake_settings_ after;
        int enginePairs;
        std::string said;  // the line the load prints; empty: none
    } cases[] = {
        {"saved with SHAKE on", session, "loadmsf on.msf", saved, 4, ""},
        {"saved with SHAKE off", sessionOn, "loadmsf off.msf", savedOff, 0, ""},
        {"written before files kept them", session, "loadmsf old.msf", defaultsOn, 4, told},
        {"no pairs, no settings", sessionOn, "loadmsf " + water, sessionOn, 0, ""},
        {"a CHARMM PSF", session,
         "savepsf w.psf fmt=charmm\nsavecrd w.crd fmt=chm\nloadpsf w.psf fmt=charmm crdfile=w.crd crdfmt=chm",
         session, 0, ""},
        {"appended", session,
         "atom segn name=X1 select=\"segid W1\"\natom segn name=X2 select=\"segid W2\"\n"
         "atom translate select=all vector=20,0,0\nloadmsf on.msf append",
         session, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run("loadmsf file=" + water + "\n");
        g_mdcp.SetShakeSettings(c.before);
        std::string log;
        ASSERT_TRUE(Run(c.load + "\nenergy\n", &log)) << log;
        EXPECT_TRUE(g_mdcp.GetShakeSettings() == c.after);
        EXPECT_EQ(g_core->m_shake.GetNumPairs(), c.enginePairs);
        if (c.said.empty())
            EXPECT_FALSE(has(log, "but not their settings")) << log;
        else
            EXPECT_TRUE(has(log, c.said)) << log;
    }
    delete g_core;
    g_core = nullptr;
}
