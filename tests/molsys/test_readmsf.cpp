// The own topology (MSF) reader: every section, heads in any case, empty
// groups, a write-and-read round trip, and the message and result of each
// kind of bad input.
//
// Fixture (tests/molsys/data, written for these tests): water_groups.msf,
// one water with a box, two bonds (one with force-field columns), one angle,
// empty dihedral to cross-term sections, two SHAKE pairs, two clusters (one
// empty), an empty centre group, two image groups (one empty), a thermostat
// group, and both reference sets.
#include <gtest/gtest.h>

#include <string>

#include "base/mdstring.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"
#include "read_testutil.h"
#include "write_testutil.h"

using molsystest::LogCapture;
using molsystest::ScratchFile;
using readtest::fixture;
using readtest::readFile;
using readtest::replaceOnce;

namespace {

bool loadText(CmdPSF* psf, const std::string& text)
{
    ScratchFile f("t.msf");
    f.write(text);
    return CmdPSF_Reader(*psf).LoadTavirMSF(f.path());
}

void expectFixture(const CmdPSF& psf)
{
    ASSERT_TRUE(psf.m_box.IsValid());
    EXPECT_DOUBLE_EQ(psf.m_box.GetA(), 30.0);
    EXPECT_DOUBLE_EQ(psf.m_box.GetC(), 32.0);

    ASSERT_EQ(psf.GetAtomCount(), 3);
    const CmdPSF_Atom& h1 = psf.m_atoms[1];
    EXPECT_EQ(h1.m_index, 1);
    EXPECT_STREQ(h1.m_segname.c_str(), "W1");
    EXPECT_EQ(h1.m_resid, 1);
    EXPECT_STREQ(h1.m_resname.c_str(), "TIP3");
    EXPECT_STREQ(h1.m_name.c_str(), "H1");
    EXPECT_STREQ(h1.m_typename.c_str(), "HT");
    EXPECT_EQ(h1.m_itype, -1);  // the force field is attached later
    EXPECT_DOUBLE_EQ(h1.m_crd.x, 1.9572);
    EXPECT_DOUBLE_EQ(h1.m_charge, 0.417);
    EXPECT_DOUBLE_EQ(h1.m_mass, 1.008);
    EXPECT_EQ(h1.m_imove, 1);
    EXPECT_DOUBLE_EQ(h1.m_friction, 2.5);
    EXPECT_DOUBLE_EQ(h1.m_radius, 0.2245);
    EXPECT_DOUBLE_EQ(h1.m_weight, 0.75);
    EXPECT_DOUBLE_EQ(h1.m_bfactor, 4.5);

    ASSERT_EQ(psf.GetBondCount(), 2);
    EXPECT_TRUE(psf.m_bonds[0].m_i == 0 && psf.m_bonds[0].m_j == 1 && psf.m_bonds[0].m_itype == -1);
    ASSERT_EQ(psf.GetAnglCount(), 1);
    EXPECT_TRUE(psf.m_angls[0].m_i == 1 && psf.m_angls[0].m_j == 0 && psf.m_angls[0].m_k == 2);
    EXPECT_EQ(psf.GetDiheCount() + psf.GetImprCount() + psf.GetCmapCount(), 0);
    ASSERT_EQ(psf.m_shakepairs.size(), 2u);
    EXPECT_TRUE(psf.m_shakepairs[1].i == 0 && psf.m_shakepairs[1].j == 2);
    EXPECT_DOUBLE_EQ(psf.m_shakepairs[1].length, 0.9572);

    ASSERT_EQ(psf.m_clusters.size(), 2u);
    EXPECT_STREQ(psf.m_clusters[0].GetName().c_str(), "whole water");
    EXPECT_EQ(psf.m_clusters[0].m_atoms, (std::vector<int>{0, 1, 2}));
    EXPECT_STREQ(psf.m_clusters[1].GetName().c_str(), "nothing");
    EXPECT_EQ(psf.m_clusters[1].size(), 0);
    EXPECT_EQ(psf.m_cegroup.size(), 0);
    ASSERT_EQ(psf.m_imggroups.size(), 2u);
    EXPECT_EQ(psf.m_imggroups[0].size(), 3);
    EXPECT_EQ(psf.m_imggroups[1].size(), 0);
    ASSERT_EQ(psf.m_nosegroups.size(), 1u);
    const CmdCouplingNose& n = psf.m_nosegroups[0];
    EXPECT_EQ(n.m_qmass, 1000.0);
    EXPECT_EQ(n.m_tref, 300.0);
    EXPECT_EQ(n.m_state[0], 0.25);
    EXPECT_EQ(n.m_state[1], 0.125);
    EXPECT_EQ(n.m_state[2], 0.5);
    EXPECT_EQ(n.m_state[3], 0.75);
    EXPECT_EQ(n.m_group.m_atoms, (std::vector<int>{1, 2}));

    EXPECT_TRUE(psf.m_bRef1);
    EXPECT_TRUE(psf.m_bRef2);
    EXPECT_DOUBLE_EQ(psf.m_atoms[2].m_ref1.z, 0.000123456789);
    EXPECT_DOUBLE_EQ(psf.m_atoms[1].m_ref1.y, -2.0);
    EXPECT_DOUBLE_EQ(psf.m_atoms[2].m_ref2.x, 12.0);
}

}  // namespace

TEST(ReadMsf, EverySection)
{
    CmdPSF psf;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadTavirMSF(fixture("water_groups.msf").c_str())) << log.text();
    expectFixture(psf);
    EXPECT_EQ(log.text(), "");
}

TEST(ReadMsf, HeadsAreMatchedWithoutCaseAfterBlanks)
{
    std::string text = readFile(fixture("water_groups.msf"));
    text = replaceOnce(text, "[ATOMS]", "[atoms]");
    text = replaceOnce(text, "[BONDS]", "  [Bonds]");
    text = replaceOnce(text, "[CLUSTER]", "\t[cluster]");
    text = replaceOnce(text, "name: whole", "NAME: whole");
    CmdPSF psf;
    ASSERT_TRUE(loadText(&psf, text));
    expectFixture(psf);
}

// Sections a file may leave out or leave empty.
TEST(ReadMsf, MissingAndEmptySections)
{
    const std::string atoms = readFile(fixture("water_groups.msf"));
    const std::string atomsOnly = atoms.substr(atoms.find("[ATOMS]"), atoms.find("[BONDS]") - atoms.find("[ATOMS]"));
    {
        // no box: the cell stays unset; bonds 0 directly followed by angles
        CmdPSF psf;
        ASSERT_TRUE(loadText(&psf, atomsOnly + "[BONDS] 0\n[ANGLES] 1\n1 0 2\n"));
        EXPECT_FALSE(psf.m_box.IsValid());
        EXPECT_EQ(psf.GetBondCount(), 0);
        EXPECT_EQ(psf.GetAnglCount(), 1);
        EXPECT_FALSE(psf.m_bRef1);
    }
    {
        // no atoms at all; "[ATOMSX]" is no head, its line is passed over
        CmdPSF psf;
        molsystest::addAtoms(&psf, {{0, 0, 0, 1, 0, 1, "X", 7}});
        LogCapture log;
        ASSERT_TRUE(loadText(&psf, "# nothing\n[ATOMSX] 1\nATOM 0 a 1 b c d 0 0 0 0 0 0 0 0 0 0 0 0\n"));
        EXPECT_EQ(psf.GetAtomCount(), 0);
        EXPECT_EQ(log.text(), "");
    }
    {
        // comment lines may follow a section's last entry; the last section
        // may end the file without a line end
        CmdPSF psf;
        ASSERT_TRUE(loadText(&psf, atomsOnly + "[BONDS] 1\n0 1\n# the water's bonds\n[ANGLES] 1\n1 0 2"));
        EXPECT_EQ(psf.GetBondCount(), 1);
        EXPECT_EQ(psf.GetAnglCount(), 1);
    }
}

// The SHAKE settings line: written beside the pairs and read back exactly;
// a file without it leaves them unknown, and bad settings fail the load.
TEST(ReadMsf, ShakeSettings)
{
    CmdPSF src;
    ASSERT_TRUE(CmdPSF_Reader(src).LoadTavirMSF(fixture("water_groups.msf").c_str()));
    {
        // the fixture has no settings line, as files written before it
        CmdPSF psf;
        std::optional<tshake_settings_> shake = tshake_settings_();
        ASSERT_TRUE(CmdPSF_Reader(psf).LoadTavirMSF(fixture("water_groups.msf").c_str(), &shake));
        EXPECT_FALSE(shake.has_value());
    }
    writetest::WriterSetup guard;
    tshake_settings_ saved;
    saved.on = true;
    saved.tol = 1.0 / 3.0 * 1e-6;
    saved.maxite = 2147483647;
    saved.scale = 0.1 + 0.2;
    for (bool on : {true, false}) {
        saved.on = on;
        ScratchFile f("shake.msf");
        ASSERT_TRUE(CmdPSF_Writer(src).WriteTavirMSF(CmdString(f.path()), nullptr, &saved));
        CmdPSF back;
        std::optional<tshake_settings_> shake;
        ASSERT_TRUE(CmdPSF_Reader(back).LoadTavirMSF(f.path(), &shake));
        ASSERT_TRUE(shake.has_value());
        EXPECT_TRUE(*shake == saved);
        EXPECT_EQ(back.m_shakepairs.size(), 2u);
    }

    const std::string base = readFile(fixture("water_groups.msf"));
    const char* bad[] = {
        "[SHAKE] sometimes tol=1e-6 maxite=500 scale=1",
        "[SHAKE] on tol=1e-6 maxite=500",
        "[SHAKE] on tol=1e-6 maxite=500 scale=1 more",
        "[SHAKE] on tol=1e-6 tol=1e-6 scale=1",
        "[SHAKE] on tol=0.5 maxite=500 scale=1",
        "[SHAKE] on tol=1e-6 maxite=0 scale=1",
        "[SHAKE] on tol=1e-6 maxite=500 scale=2",
        "[SHAKE] on tol=1e-6 maxite=5.5 scale=1",
        "[SHAKE] on tol=1e-6x maxite=500 scale=1",
        "[SHAKE] on lot=1e-6 maxite=500 scale=1",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(loadText(&psf, replaceOnce(base, "[SHAKEPAIRS]", std::string(line) + "\n[SHAKEPAIRS]")));
        EXPECT_NE(log.text().find("has bad SHAKE settings at line 26: \"" + std::string(line) + "\""),
                  std::string::npos)
            << log.text();
    }
}

// Groups, thermostat groups and box are added to what the system holds;
// atoms, terms and SHAKE pairs are replaced.
TEST(ReadMsf, AddsGroupsToTheSystem)
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{0, 0, 0, 1, 0, 1, "X", 7}});
    psf.m_bonds.push_back(CmdPSF_Bond(0, 0));
    psf.m_shakepairs.push_back(tshake_pair_{0, 0, 1.0});
    psf.m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{0}));
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadTavirMSF(fixture("water_groups.msf").c_str()));
    EXPECT_EQ(psf.GetAtomCount(), 3);
    EXPECT_EQ(psf.GetBondCount(), 2);
    EXPECT_EQ(psf.m_shakepairs.size(), 2u);
    EXPECT_EQ(psf.m_imggroups.size(), 3u);
}

TEST(ReadMsf, WrittenFileReadsBackExactly)
{
    CmdPSF src;
    ASSERT_TRUE(CmdPSF_Reader(src).LoadTavirMSF(fixture("water_groups.msf").c_str()));
    src.m_atoms[0].m_ref1.x = 1.0 / 3.0;  // needs every digit to come back
    src.m_nosegroups[0].m_state[1] = 2.0 / 3.0;
    writetest::WriterSetup guard;
    ScratchFile f("out.msf");
    ASSERT_TRUE(CmdPSF_Writer(src).WriteTavirMSF(CmdString(f.path()), nullptr));
    CmdPSF back;
    ASSERT_TRUE(CmdPSF_Reader(back).LoadTavirMSF(f.path()));
    ASSERT_EQ(back.GetAtomCount(), 3);
    for (int k = 0; k < 3; ++k) {
        const CmdPSF_Atom &a = src.m_atoms[(size_t)k], &b = back.m_atoms[(size_t)k];
        EXPECT_TRUE(a.m_name == b.m_name && a.m_segname == b.m_segname && a.m_typename == b.m_typename);
        EXPECT_EQ(a.m_crd.x, b.m_crd.x);
        EXPECT_EQ(a.m_charge, b.m_charge);
        EXPECT_EQ(a.m_bfactor, b.m_bfactor);
        EXPECT_EQ(a.m_ref1.x, b.m_ref1.x);
        EXPECT_EQ(a.m_ref2.z, b.m_ref2.z);
    }
    EXPECT_EQ(back.m_nosegroups[0].m_state[1], 2.0 / 3.0);
    // the rest as read from the fixture
    back.m_atoms[0].m_ref1.x = 1.5;
    back.m_nosegroups[0].m_state[1] = 0.125;
    expectFixture(back);
}

// Every bad input: false and the section's message.  A counted section
// holds exactly its count of entries, then an empty line, a comment, the
// next head or the end of the file: every other count fails the load,
// naming the file, the section, the count and the line.
TEST(ReadMsf, BadInputFailsWithItsMessage)
{
    const std::string base = readFile(fixture("water_groups.msf"));
    const std::string bond1 = "         0          2 \n";
    const std::string shake = "0 2 0.95720\n";
    const std::string count = "\" is not a count from 0 to 2147483647";
    struct Case {
        const char* what;
        std::string from, to;
        std::string message;
    } cases[] = {
        {"box with 7 words", "[BOX] orthorhombic 30.00000000", "[BOX] 30.00000000", "** failed on [BOX] section\n"},
        {"box length not a number", "[BOX] orthorhombic 30.00000000", "[BOX] orthorhombic 3O.0", "** failed on [BOX] section\n"},
        {"box of an unknown kind", "[BOX] orthorhombic", "[BOX] roundish", "** failed on [BOX] section\n"},
        {"box followed by a stray line", "[ATOMS]          3", "stray\n[ATOMS]          3",
         "has a line past the end of a section at line 4: \"stray\""},
        {"atom line of 18 words", "  -0.003011   4.500000\n", "  -0.003011\n", "** failed on [ATOMS] section 1 recorder\n"},
        {"bond line of one word", bond1, "         0\n", "** failed on [BONDS] section 1 recorder\n"},
        {"bond atom not a number", bond1, "         0          x\n", "** failed on [BONDS] section 1 recorder\n"},
        {"bond atom beyond the atoms", bond1, "         0          3\n", "** failed on [BONDS] section 1 recorder\n"},
        {"angle atom negative", "         1         0         2", "         1        -1         2",
         "** failed on [ANGLES] section 0 recorder\n"},
        {"cross-term line of 7 words", "[CMAPS]          0", "[CMAPS] 1\n0 1 2 0 1 2 0",
         "** failed on [CMAPS] section 0 recorder\n"},
        {"SHAKE length not a number", shake, "0 2 long\n", "** failed on [SHAKEPAIRS] section 1 recorder\n"},
        {"SHAKE atom beyond the atoms", shake, "0 5 0.95720\n", "** failed on [SHAKEPAIRS] section 1 recorder\n"},
        {"cluster without its name", "name: nothing\n", "", "** bad cluster name\n"},
        {"cluster with fewer atoms than its count", "3\n         0         1         2\n[CLUSTER]",
         "4\n         0         1         2\n[CLUSTER]", "** bad atom group 4 atoms required, only 3 found\n"},
        {"image group atom beyond the atoms", "3\n         0         1         2\n[IMGROUP]",
         "3\n         0         1         7\n[IMGROUP]", "** atom index 7 out of range in [IMGROUP] section\n"},
        {"thermostat line of two numbers", "1000 300 0.5", "1000 300", "** failed on [NOSEGROUP] section\n"},
        {"restraint", "[REF1]", "[RESTRAINTS]\n[REF1]", "** failed on loading restraint\n"},
        {"reaction coordinate", "[REF1]", "[REACTCOORD]\n[REF1]", "** failed on loading reaction coordinate\n"},
        {"reference line of two numbers", "-1 -2 -3\n", "-1 -2\n", "** failed on [REF1] section 1 recorder\n"},
        // counts
        {"count below the entries", "[BONDS]          2", "[BONDS] 1",
         "\" holds more bonds than its count at line 11: the count is 1 (line 9)"},
        {"an entry written twice", bond1, bond1 + bond1,
         "\" holds more bonds than its count at line 12: the count is 2 (line 9)"},
        {"count above the entries", "[BONDS]          2", "[BONDS] 3",
         "\" ends its bonds at line 12: expected 3 bonds (count in line 9), found 2"},
        {"count above, the next head follows", "[HDONORS]          0\n\n", "[HDONORS] 1\n",
         "\" ends its donors at line 23: expected 1 donors (count in line 22), found 0"},
        {"count above, the file ends", "12 22 32\n", "",
         "\" ends its REF2 positions at line 60: expected 3 REF2 positions (count in line 58), found 2"},
        {"negative count", "[BONDS]          2", "[BONDS] -1", "\" has a bad count of bonds at line 9: \"-1" + count},
        {"count with letters", "[BONDS]          2", "[BONDS] 2x", "\" has a bad count of bonds at line 9: \"2x" + count},
        {"count as a real", "[BONDS]          2", "[BONDS] 2.0", "\" has a bad count of bonds at line 9: \"2.0" + count},
        {"count beyond int", "[BONDS]          2", "[BONDS] 4294967298",
         "\" has a bad count of bonds at line 9: \"4294967298" + count},
        {"two counts", "[BONDS]          2", "[BONDS] 2 2", "\" has a bad count of bonds at line 9: \"2 2" + count},
        {"head without its count", "[ANGLES]          1", "[ANGLES]", "\" has no count of angles at line 13: [ANGLES]"},
        {"atoms without their count", "[ATOMS]          3", "  [atoms]", "\" has no count of atoms at line 4: [ATOMS]"},
        {"atom count above", "[ATOMS]          3", "[ATOMS] 4",
         "\" ends its atoms at line 8: expected 4 atoms (count in line 4), found 3"},
        {"SHAKE pairs below", "[SHAKEPAIRS]          2", "[SHAKEPAIRS] 1",
         "\" holds more SHAKE pairs than its count at line 28: the count is 1 (line 26)"},
        {"reference count not the atom count", "[REF2] 3", "[REF2] 99",
         "\" has a bad count of REF2 positions at line 58: 99, for 3 atoms"},
        {"group count below its atoms", "[IMGROUP]\n3\n", "[IMGROUP]\n0\n",
         "\" holds more atoms in a [IMGROUP] group than its count at line 43: the count is 0 (line 42)"},
        {"thermostat group count below", "2\n         1         2\n", "0\n         1         2\n",
         "\" holds more atoms in a [NOSEGROUP] group than its count at line 51: the count is 0 (line 50)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(base.find(c.from), std::string::npos);
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(loadText(&psf, replaceOnce(base, c.from, c.to)));
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    {
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(CmdPSF_Reader(psf).LoadTavirMSF(nullptr));
        EXPECT_EQ(log.text(), "");
        EXPECT_FALSE(CmdPSF_Reader(psf).LoadTavirMSF("/nonexistent/x.msf"));
        EXPECT_NE(log.text().find("* failed open Tavir MSF file \"/nonexistent/x.msf\" for reading \n"),
                  std::string::npos);
    }
}

// A file the program wrote holds every section from [ATOMS] to [CEGROUP]:
// one cut at a section boundary, or with a section taken out, fails naming
// it; the same text without the writer's first line (a file written by
// hand) holds the sections it needs.
TEST(ReadMsf, WrittenFileWithoutASectionFails)
{
    CmdPSF src;
    ASSERT_TRUE(CmdPSF_Reader(src).LoadTavirMSF(fixture("water_groups.msf").c_str()));
    writetest::WriterSetup guard;
    ScratchFile f("out.msf");
    ASSERT_TRUE(CmdPSF_Writer(src).WriteTavirMSF(CmdString(f.path()), nullptr));
    const std::string written = readFile(f.path());
    ASSERT_EQ(written.rfind("# TaViR MSF\n", 0), 0u);
    const size_t angles = written.find("[ANGLES]"), dihedrals = written.find("[DIHEDRALS]");
    const size_t cegroup = written.find("[CEGROUP]"), imgroup = written.find("[IMGROUP]");
    ASSERT_TRUE(angles < dihedrals && cegroup < imgroup && imgroup != std::string::npos);
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"cut before the angles", written.substr(0, angles), "lacks its angles (no [ANGLES] section"},
        {"angles taken out", written.substr(0, angles) + written.substr(dihedrals),
         "lacks its angles (no [ANGLES] section"},
        {"cut before the centre group", written.substr(0, cegroup),
         "lacks its centre group (no [CEGROUP] section, which the program writes into every MSF file; the file "
         "ends at line "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF psf;
        {
            LogCapture log;
            EXPECT_FALSE(loadText(&psf, c.text));
            EXPECT_NE(log.text().find("** MSF file \""), std::string::npos) << log.text();
            EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        }
        CmdPSF byhand;
        EXPECT_TRUE(loadText(&byhand, c.text.substr(c.text.find('\n') + 1)));
    }
    // after the centre group the writer's sections depend on the system
    CmdPSF psf;
    EXPECT_TRUE(loadText(&psf, written.substr(0, imgroup)));
}
