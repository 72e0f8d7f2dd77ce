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

#include <map>
#include <optional>
#include <string>
#include <vector>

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
        // the same after the writer's header: a line outside every section
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(loadText(&psf, "# TaViR MSF\n[ATOMSX] 1\n"));
        EXPECT_NE(log.text().find("has a line outside its sections at line 2 (after its header, before its first "
                                  "section): \"[ATOMSX] 1\""),
                  std::string::npos)
            << log.text();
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
    const size_t a0 = base.find("ATOM           0"), a1 = base.find("ATOM           1"),
                 a2 = base.find("ATOM           2");
    const std::string atom0 = base.substr(a0, a1 - a0), atom1 = base.substr(a1, a2 - a1);
    const std::string shake = "0 2 0.95720\n";
    const std::string count = "\" is not a count from 0 to 2147483647";
    struct Case {
        const char* what;
        std::string from, to;
        std::string message;
    } cases[] = {
        {"box with 7 words", "[BOX] orthorhombic 30.00000000", "[BOX] 30.00000000",
         "\" line 3 \"[BOX] 30.00000000"},
        {"box length not a number", "[BOX] orthorhombic 30.00000000", "[BOX] orthorhombic 3O.0",
         "\" line 3 \"[BOX] orthorhombic 3O.0"},
        {"box of an unknown kind", "[BOX] orthorhombic", "[BOX] roundish", "\" line 3 \"[BOX] roundish"},
        {"box followed by a stray line", "[ATOMS]          3", "stray\n[ATOMS]          3",
         "has a line past the end of a section at line 4: \"stray\""},
        {"atom line of 18 words", "  -0.003011   4.500000\n", "  -0.003011\n",
         "has a bad entry of its atoms at line 6 (entry 1 of the [ATOMS] section): it holds 18 words, where an atom "
         "line has 19\n"},
        {"atom line of 20 words: a blank inside a number", "0.417000   1.008000        1",
         "0.417000   1.0 08000        1",
         "has a bad entry of its atoms at line 6 (entry 1 of the [ATOMS] section): it holds 20 words"},
        {"atom charge not a number", "0.417000   1.008000        1", "0.4x7000   1.008000        1",
         "(entry 1 of the [ATOMS] section): the charge \"0.4x7000\" is not a number\n"},
        // atoms are numbered in order: the terms name them by their indices
        {"two atom lines swapped", atom0 + atom1, atom1 + atom0,
         "numbers atom 0 as 1 at line 5: atoms are numbered 0 to 2 in order\n"},
        {"atom 1 numbered 106", "ATOM           1", "ATOM         106",
         "numbers atom 1 as 106 at line 6: atoms are numbered 0 to 2 in order\n"},
        {"atom 1 numbered 2", "ATOM           1", "ATOM           2", "numbers atom 1 as 2 at line 6"},
        {"bond line of one word", bond1, "         0\n",
         "has a bad entry of its bonds at line 11 (entry 1 of the [BONDS] section): it holds 1 words, where 2 are "
         "read\n"},
        {"bond atom not a number", bond1, "         0          x\n",
         "at line 11 (entry 1 of the [BONDS] section): \"x\" is not an atom index from 0 to 2\n"},
        {"bond atom beyond the atoms", bond1, "         0          3\n",
         "at line 11 (entry 1 of the [BONDS] section): \"3\" is not an atom index from 0 to 2\n"},
        {"angle atom negative", "         1         0         2", "         1        -1         2",
         "at line 14 (entry 0 of the [ANGLES] section): \"-1\" is not an atom index"},
        {"cross-term line of 7 words", "[CMAPS]          0", "[CMAPS] 1\n0 1 2 0 1 2 0",
         "at line 21 (entry 0 of the [CMAPS] section): it holds 7 words, where 8 are read\n"},
        {"SHAKE length not a number", shake, "0 2 long\n",
         "at line 28 (entry 1 of the [SHAKEPAIRS] section): the length \"long\" is not a number\n"},
        {"SHAKE atom beyond the atoms", shake, "0 5 0.95720\n",
         "at line 28 (entry 1 of the [SHAKEPAIRS] section): \"5\" is not an atom index"},
        {"cluster without its name", "name: nothing\n", "",
         "\" line 35, after the [CLUSTER] head of line 34, is no \"name: \" line\n"},
        {"cluster with fewer atoms than its count", "3\n         0         1         2\n[CLUSTER]",
         "4\n         0         1         2\n[CLUSTER]",
         "** bad atom group 4 atoms required, 3 found (count in line 32 of"},
        {"image group atom beyond the atoms", "3\n         0         1         2\n[IMGROUP]",
         "3\n         0         1         7\n[IMGROUP]",
         "atom index 7 out of range in the [IMGROUP] section of line 41 (atoms 0 to 2)\n"},
        {"image group atom partly a number", "3\n         0         1         2\n[IMGROUP]",
         "3\n         0         1        2x\n[IMGROUP]", "\": \"2x\" is not an atom index"},
        {"image group count 3x", "[IMGROUP]\n3\n", "[IMGROUP]\n3x\n",
         "** bad atom group at line 42 of \""},
        {"centre group without its count", "[CEGROUP]\n0\n", "[CEGROUP]\n\n",
         "\": \"\" is not a count of atoms (a whole number from 0)\n"},
        {"thermostat line of two numbers", "1000 300 0.5", "1000 300",
         "\" line 48 \"1000 300\" (the thermostat group of line 47) does not begin with three numbers\n"},
        {"restraint", "[REF1]", "[RESTRAINTS]\n[REF1]",
         "** failed on loading restraint: the [RESTRAINT] section of line 53 of MSF file \""},
        {"reaction coordinate", "[REF1]", "[REACTCOORD]\n[REF1]",
         "** failed on loading reaction coordinate: the [REACTCOORD] section of line 53 of MSF file \""},
        {"reference line of two numbers", "-1 -2 -3\n", "-1 -2\n",
         "at line 55 (entry 1 of the [REF1] section): it holds 2 words, where 3 are read\n"},
        // numbers in the one form of the atoms, CRD and PDB readers: no C
        // hexadecimal, "inf" or "nan", nothing after the number
        {"reference x in hexadecimal", "-1 -2 -3\n", "0x10 -2 -3\n",
         "at line 55 (entry 1 of the [REF1] section): its first three words are not all numbers\n"},
        {"reference z infinite", "-1 -2 -3\n", "-1 -2 inf\n",
         "at line 55 (entry 1 of the [REF1] section): its first three words are not all numbers\n"},
        {"SHAKE length in hexadecimal", shake, "0 2 0x1p-1\n",
         "at line 28 (entry 1 of the [SHAKEPAIRS] section): the length \"0x1p-1\" is not a number\n"},
        {"thermostat mass in hexadecimal", "1000 300 0.5", "0x3e8 300 0.5",
         "\" line 48 \"0x3e8 300 0.5\" (the thermostat group of line 47) does not begin with three numbers\n"},
        // nothing but empty lines and comments between the sections
        {"an index pair after the blank line that ends the bonds", "\n\n[ANGLES]", "\n\n0 1\n[ANGLES]",
         "has a line outside its sections at line 13 (after the [BONDS] section of line 9): \"0 1\"\n"},
        {"a section that a file holds once, twice", "\n[ANGLES]", "\n[BONDS] 1\n0 1\n\n[ANGLES]",
         "has a second [BONDS] section at line 13 (the first at line 9)\n"},
        {"a text line between sections", "[CEGROUP]", "some text\n[CEGROUP]",
         "has a line outside its sections at line 38 (after the [CLUSTER] section of line 34): \"some text\"\n"},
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

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        const size_t e = text.find('\n', p);
        out.push_back(text.substr(p, e - p));
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines, size_t from, size_t to)
{
    std::string t;
    for (size_t k = from; k < to && k < lines.size(); ++k) t += lines[k] + "\n";
    return t;
}

// The file's text without the lines [from, to).
std::string without(const std::vector<std::string>& lines, size_t from, size_t to)
{
    return joined(lines, 0, from) + joined(lines, to, lines.size());
}

// The Ala3 system of the version-1 fixture (every kind of section) as the
// writer writes it now, and its SHAKE settings.
std::string writtenAla3()
{
    CmdPSF src;
    std::optional<tshake_settings_> shake;
    EXPECT_TRUE(CmdPSF_Reader(src).LoadTavirMSF(fixture("ala3_version1.msf").c_str(), &shake));
    EXPECT_TRUE(shake.has_value());
    writetest::WriterSetup guard;
    ScratchFile f("ala3.msf");
    EXPECT_TRUE(CmdPSF_Writer(src).WriteTavirMSF(CmdString(f.path()), nullptr, shake ? &*shake : nullptr));
    return readFile(f.path());
}

void expectRefused(const std::string& text, const std::string& message)
{
    CmdPSF psf;
    LogCapture log;
    EXPECT_FALSE(loadText(&psf, text));
    EXPECT_EQ(log.text().rfind("** ", 0), 0u) << log.text();
    EXPECT_NE(log.text().find(message), std::string::npos) << log.text();
}

}  // namespace

// The system the last version wrote, with every kind of section (written
// by the program before its files ended with [END]), loads whole, and a cut
// after its centre group cannot be told from a smaller system: it loads as
// such files always did.  A cut before the centre group is refused.
TEST(ReadMsf, FilesOfVersion1Load)
{
    CmdPSF psf;
    std::optional<tshake_settings_> shake;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadTavirMSF(fixture("ala3_version1.msf").c_str(), &shake)) << log.text();
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(psf.m_box.IsValid());
    EXPECT_EQ(psf.GetAtomCount(), 33);
    EXPECT_EQ(psf.GetBondCount(), 32);
    EXPECT_EQ(psf.GetAnglCount(), 57);
    EXPECT_EQ(psf.GetDiheCount(), 74);
    EXPECT_EQ(psf.GetImprCount(), 5);
    EXPECT_EQ(psf.GetCmapCount(), 1);
    EXPECT_EQ(psf.m_shakepairs.size(), 17u);
    ASSERT_TRUE(shake.has_value());
    EXPECT_EQ(shake->maxite, 700);
    EXPECT_EQ(psf.m_clusters.size(), 1u);
    EXPECT_EQ(psf.m_cegroup.size(), 11);
    EXPECT_EQ(psf.m_imggroups.size(), 3u);
    EXPECT_EQ(psf.m_nosegroups.size(), 1u);
    EXPECT_EQ(psf.m_restraints.size(), 2u);
    EXPECT_EQ(psf.m_reactcoords.size(), 1u);
    EXPECT_TRUE(psf.m_bRef1 && psf.m_bRef2);

    const std::string text = readFile(fixture("ala3_version1.msf"));
    ASSERT_EQ(text.find("[END]"), std::string::npos);
    CmdPSF cut;
    ASSERT_TRUE(loadText(&cut, text.substr(0, text.find("[RESTRAINT]"))));
    EXPECT_EQ(cut.m_restraints.size(), 0u);
    expectRefused(text.substr(0, text.find("[ANGLES]")), "lacks its angles (no [ANGLES] section");
}

// A file the program writes now names its version on two header lines and
// ends with the [END] line that counts its sections.  Cut before any of its
// sections, or inside one, it is refused naming the place: a section from
// [ATOMS] to [CEGROUP] missing, or the [END] line missing after the last
// section read; the same with its first line edited.  A section taken out
// of a whole file leaves counts that the [END] line does not give.
TEST(ReadMsf, WrittenFileCutOrShortenedIsRefused)
{
    const std::string written = writtenAla3();
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(lines[0], "# TaViR MSF 2");
    ASSERT_EQ(lines[1], "# Generated by TAVIR, MSF 2");
    ASSERT_EQ(lines.back().rfind("[END] box=1 atoms=33 bonds=32 angles=57 ", 0), 0u) << lines.back();
    {
        CmdPSF psf;
        LogCapture log;
        ASSERT_TRUE(loadText(&psf, written)) << log.text();
        EXPECT_EQ(psf.m_restraints.size(), 2u);
    }

    // a cut before each section head: what the program always writes up to
    // the centre group, then the [END] line, are missing
    const std::map<std::string, std::string> always = {
        {"[BOX]", "atoms"},           {"[ATOMS]", "atoms"},           {"[BONDS]", "bonds"},
        {"[ANGLES]", "angles"},       {"[DIHEDRALS]", "dihedrals"},   {"[IMPROPERS]", "impropers"},
        {"[CMAPS]", "cross terms"},   {"[HDONORS]", "donors"},        {"[HACCEPTORS]", "acceptors"},
        {"[SHAKE]", "SHAKE pairs"},   {"[SHAKEPAIRS]", "SHAKE pairs"}, {"[CLUSTER]", "centre group"},
        {"[CEGROUP]", "centre group"}};
    std::vector<size_t> heads;
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].rfind("[", 0) == 0) heads.push_back(k);
    ASSERT_EQ(heads.size(), 23u);  // box to REF2, and the [END] line
    size_t prev = 0;
    for (size_t h : heads) {
        const std::string head = lines[h].substr(0, lines[h].find(']') + 1);
        SCOPED_TRACE("cut before " + lines[h]);
        const auto a = always.find(head);
        for (bool edited : {false, true}) {
            std::vector<std::string> l(lines.begin(), lines.begin() + (long)h);
            if (edited) l[0] = "# a system";
            if (a != always.end())
                expectRefused(joined(l, 0, l.size()), "lacks its " + a->second + " (no ");
            else
                expectRefused(joined(l, 0, l.size()),
                              "without its [END] line, which closes every MSF file of version 2 (its header): the "
                              "file was cut after the " +
                                  lines[prev].substr(0, lines[prev].find(']') + 1) + " section of line " +
                                  std::to_string(prev + 1) + "\n");
        }
        prev = h;
    }

    // cuts inside a section
    const auto at = [&lines](const std::string& head, size_t nth = 0) {
        for (size_t k = 0; k < lines.size(); ++k)
            if (lines[k].rfind(head, 0) == 0 && nth-- == 0) return k;
        return lines.size();
    };
    const size_t img2 = at("[IMGROUP]", 1), rest1 = at("[RESTRAINT]"), ref1 = at("[REF1]"), end = at("[END]");
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } inside[] = {
        {"inside the image groups", joined(lines, 0, img2),
         "the file was cut after the [IMGROUP] section of line " + std::to_string(at("[IMGROUP]") + 1)},
        {"inside a group's indices", joined(lines, 0, img2 + 2) + "         0\n",
         "** bad atom group 10 atoms required, 1 found (count in line " + std::to_string(img2 + 2) + " of \""},
        {"inside a restraint", joined(lines, 0, rest1 + 9),
         "** the restraint record ends before its force constant line"},
        {"inside REF1", joined(lines, 0, ref1 + 10), "ends its REF1 positions at line"},
        {"inside the [END] line", joined(lines, 0, end) + lines[end].substr(0, 40) + "\n", "has a bad [END] line"},
        {"the [END] line without its last count",
         joined(lines, 0, end) + lines[end].substr(0, lines[end].rfind(' ')) + "\n", "it lacks the count \"ref2=\""},
    };
    for (const auto& c : inside) {
        SCOPED_TRACE(c.what);
        expectRefused(c.text, c.message);
    }

    // sections taken out of the whole file
    const size_t nose = at("[NOSEGROUP]"), rest2 = at("[RESTRAINT]", 1), ref2 = at("[REF2]");
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } taken[] = {
        {"an image group", without(lines, img2, img2 + 3),
         "holds 2 image groups ([IMGROUP]) where its [END] line (line " + std::to_string(end - 2) + ") counts 3"},
        {"a restraint", without(lines, rest1, rest2), "holds 1 restraints ([RESTRAINT]) where its [END] line"},
        {"the thermostat group", without(lines, nose, nose + 6), "holds 0 thermostat groups ([NOSEGROUP])"},
        {"the REF2 positions", joined(lines, 0, ref2) + "\n" + lines[end] + "\n",
         "holds 0 REF2 positions ([REF2]) where its [END] line"},
        {"the SHAKE settings", without(lines, at("[SHAKE]"), at("[SHAKE]") + 1), "holds 0 SHAKE settings lines"},
        {"the cell", without(lines, at("[BOX]"), at("[BOX]") + 1), "holds 0 cells ([BOX])"},
        {"a line after the [END] line", written + "0 1\n", "has a line after its [END] line"},
        {"a section after the [END] line", written + "[CLUSTER]\nname: x\n0\n", "has a line after its [END] line"},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.what);
        expectRefused(c.text, c.message);
    }

    // without the writer's header lines the file is one written by hand:
    // the sections it holds, counted by its [END] line when it has one
    CmdPSF byhand;
    EXPECT_TRUE(loadText(&byhand, joined(lines, 3, rest1)));
    EXPECT_EQ(byhand.m_restraints.size(), 0u);
    const std::vector<std::string> plain(lines.begin() + 3, lines.end());
    expectRefused(without(plain, nose - 3, nose + 3), "holds 0 thermostat groups ([NOSEGROUP])");
}

// The [END] line of another version of the program: one written before a
// kind of section was added lacks its count, one written after names kinds
// this program does not read.  Either loads while every section the file
// holds is counted right; the line is refused where it lacks the count of
// a section the file holds, or counts sections this program cannot read.
TEST(ReadMsf, EndLineOfOtherVersions)
{
    const std::vector<std::string> lines = linesOf(writtenAla3());
    const std::string end = lines.back();
    const auto withEnd = [&lines](const std::string& endline) {
        return joined(lines, 0, lines.size() - 1) + endline + "\n";
    };
    const auto cut = [&end](const std::string& key) {  // the line without one key=n word
        const size_t at = end.find(" " + key + "=");
        return end.substr(0, at) + end.substr(end.find(' ', at + 1));
    };
    std::string reversed;  // the keys in the other order
    for (size_t k = end.find(' '); k != std::string::npos; k = end.find(' ', k + 1))
        reversed = " " + end.substr(k + 1, end.find(' ', k + 1) - k - 1) + reversed;
    reversed = "[END]" + reversed;

    for (const std::string& endline : {cut("hdonors") + " later=0", reversed, cut("hacceptors")}) {
        SCOPED_TRACE(endline);
        CmdPSF psf;
        LogCapture log;
        ASSERT_TRUE(loadText(&psf, withEnd(endline))) << log.text();
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(psf.m_restraints.size(), 2u);
    }
    const struct {
        std::string endline;
        std::string message;
    } refused[] = {
        {cut("restraints"), "has a bad [END] line at line " + std::to_string(lines.size()) +
                                ": it lacks the count \"restraints=\" of the 2 restraints ([RESTRAINT]) the file holds"},
        {end + " later=2", "it counts later=2, a kind of section that this program does not read"},
        {end + " later=0 later=0", "\"later\" is given twice"},
        {end + " later=", "\"later=\" is not a count of a section (key=n)"},
        {end + " =0", "\"=0\" is not a count of a section (key=n)"},
        {end + " bonds=32", "\"bonds\" is given twice"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.endline);
        expectRefused(withEnd(c.endline), c.message);
    }
}
