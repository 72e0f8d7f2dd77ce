// The CHARMM coordinate reader: standard lines whose trailing columns come
// and go with the line length, the extended layout, several blocks, and the
// result and message of each kind of bad input.
//
// Fixture (tests/molsys/data, written for these tests): three_std70.crd,
// three waters in the standard layout with every line 70 columns long, the
// third atom with residue number 2 in columns 5-9 and 8 in columns 56-59.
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

namespace {

bool loadText(CmdPSF* psf, const std::string& text)
{
    ScratchFile f("t.crd");
    f.write(text);
    return CmdPSF_Reader(*psf).LoadCharmmCrd(f.path(), false);
}

// 50 columns: the standard line without segment, identifier and weighting
const char* const SHORT50 = "    4    9 TIP3 H2     1.00000   1.00000   1.00000";

}  // namespace

TEST(ReadCrd, StandardLinesOf70Columns)
{
    CmdPSF psf;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmCrd(fixture("three_std70.crd").c_str(), false));
    EXPECT_EQ(log.text(), "");
    ASSERT_EQ(psf.GetAtomCount(), 3);
    const struct {
        const char* seg;
        int resid;
        const char* name;
        double x, y, z, b;
    } want[3] = {{"W1", 7, "OH2", -1, 2, 3.5, 0.25}, {"W1", 7, "H1", 0, 0, 0, 0.5}, {"W2", 8, "OH2", 4.12345, -5, 6, 1}};
    for (int k = 0; k < 3; ++k) {
        const CmdPSF_Atom& a = psf.m_atoms[(size_t)k];
        EXPECT_EQ(a.m_index, k);
        EXPECT_STREQ(a.m_segname.c_str(), want[k].seg);
        EXPECT_EQ(a.m_resid, want[k].resid);
        EXPECT_STREQ(a.m_resname.c_str(), "TIP3");
        EXPECT_STREQ(a.m_name.c_str(), want[k].name);
        EXPECT_DOUBLE_EQ(a.m_crd.x, want[k].x);
        EXPECT_DOUBLE_EQ(a.m_crd.y, want[k].y);
        EXPECT_DOUBLE_EQ(a.m_crd.z, want[k].z);
        EXPECT_DOUBLE_EQ(a.m_bfactor, want[k].b);
        // nothing but names, numbers and positions
        EXPECT_EQ(a.m_itype, -1);
        EXPECT_EQ(a.m_mass, 0.0);
        EXPECT_TRUE(a.IsCrdInitiated());
    }
    EXPECT_EQ(psf.GetBondCount(), 0);
}

// Lines of 50 to 69 columns keep what the block's previous line gave for
// the columns they lack (the record defaults for the block's first line).
TEST(ReadCrd, ShortStandardLinesKeepThePreviousColumns)
{
    const std::string l70 = "    1    1 TIP3 OH2   -1.00000   2.00000   3.50000 W1   7      0.25000";
    const std::string text = std::string("    4\n") + SHORT50 + "\n" + l70 + "\n" + SHORT50 + "  \n" +
                             l70.substr(0, 60) + "\n";
    CmdPSF psf;
    ASSERT_TRUE(loadText(&psf, text));
    ASSERT_EQ(psf.GetAtomCount(), 4);
    EXPECT_STREQ(psf.m_atoms[0].m_segname.c_str(), "unk");
    EXPECT_EQ(psf.m_atoms[0].m_resid, 9);
    EXPECT_EQ(psf.m_atoms[0].m_bfactor, -1.0);
    EXPECT_STREQ(psf.m_atoms[1].m_segname.c_str(), "W1");
    EXPECT_EQ(psf.m_atoms[1].m_resid, 7);
    // 52 columns: the segment of the line before, the residue of columns 5-9
    EXPECT_STREQ(psf.m_atoms[2].m_segname.c_str(), "W1");
    EXPECT_EQ(psf.m_atoms[2].m_resid, 9);
    EXPECT_EQ(psf.m_atoms[2].m_bfactor, 0.25);
    // 60 columns: segment and identifier read, weighting kept
    EXPECT_EQ(psf.m_atoms[3].m_resid, 7);
    EXPECT_EQ(psf.m_atoms[3].m_bfactor, 0.25);
}

TEST(ReadCrd, WrittenFileReadsBack)
{
    CmdPSF src;
    ASSERT_TRUE(CmdPSF_Reader(src).LoadCharmmCrd(fixture("three_std70.crd").c_str(), false));
    src.m_atoms[1].m_crd.x = 123456.0123456789;
    src.m_atoms[2].m_segname = "LONGSEGN";
    src.m_atoms[2].m_resid = -12;
    writetest::WriterSetup guard;
    ScratchFile f("out.crd");
    ASSERT_TRUE(CmdPSF_Writer(src).WriteCharmmCrd(CmdString(f.path())));
    CmdPSF back;
    ASSERT_TRUE(CmdPSF_Reader(back).LoadCharmmCrd(f.path(), false));
    ASSERT_EQ(back.GetAtomCount(), 3);
    for (int k = 0; k < 3; ++k) {
        const CmdPSF_Atom &a = src.m_atoms[(size_t)k], &b = back.m_atoms[(size_t)k];
        EXPECT_TRUE(a.m_name == b.m_name && a.m_resname == b.m_resname && a.m_segname == b.m_segname);
        EXPECT_EQ(a.m_resid, b.m_resid);
        EXPECT_NEAR(a.m_crd.x, b.m_crd.x, 5e-11);
        EXPECT_NEAR(a.m_crd.y, b.m_crd.y, 5e-11);
        EXPECT_NEAR(a.m_crd.z, b.m_crd.z, 5e-11);
        EXPECT_NEAR(a.m_bfactor, b.m_bfactor, 5e-11);
    }
}

TEST(ReadCrd, BlocksFollowOneAnother)
{
    const std::string l70 = "    1    1 TIP3 OH2   -1.00000   2.00000   3.50000 W1   7      0.25000";
    struct {
        const char* what;
        std::string text;
        int natoms;
    } cases[] = {
        {"two blocks", "* first\n    1\n" + l70 + "\n* second\n*\n    2\n" + l70 + "\n" + l70 + "\n", 3},
        {"an empty block before one", "    0 EXT\n    1\n" + l70 + "\n", 1},
        {"an empty block at the end", "    1\n" + l70 + "\n         0  EXT\n", 1},
        {"a blank line at the end", "    1\n" + l70 + "\n\n", 1},
        {"blank lines between blocks and at the end", "    1\n" + l70 + "\n\n  \n    1\n" + l70 + "\n\t\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF psf;
        LogCapture log;
        EXPECT_TRUE(loadText(&psf, c.text));
        EXPECT_EQ(psf.GetAtomCount(), c.natoms);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ReadCrd, SummaryInTheLog)
{
    CmdPSF psf;
    LogCapture log;
    const std::string path = fixture("three_std70.crd");
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmCrd(path.c_str(), true));
    EXPECT_EQ(log.text(), " total 3 atoms in charmmcrd file " + path + "\n total 2 segments in charmmcrd file " + path +
                              "\n   segment       W1 has 1 residues\n   segment       W2 has 1 residues\n");
}

TEST(ReadCrd, BadInputFailsWithItsMessage)
{
    const std::string l70 = "    1    1 TIP3 OH2   -1.00000   2.00000   3.50000 W1   7      0.25000";
    const std::string ext = "         1         1  TIP3      OH2            -1.0000000000        2.0000000000        "
                            "3.5000000000  W1        7               0.2500000000";
    const std::string parsing = "Error, charmm crd file, on parsing \"";
    const std::string notcrd = "Not charmm crd file:\"";
    struct {
        const char* what;
        std::string text;
        std::string message;
        int natoms;  // atoms read before the failure stay
    } cases[] = {
        {"empty file", "", notcrd, 0},
        {"titles only", "* title\n*\n", notcrd, 0},
        {"blank lines only", "\n  \n\n", notcrd, 0},
        {"a PDB file", "REMARK 1 a structure\nATOM      1  N   ALA A   1      -1.000   2.500   0.125  1.00  0.00\nEND\n",
         notcrd, 0},
        {"count -1", "* title\n   -1\n" + l70 + "\n", "** charmm crd file \"", 0},
        {"file ends inside the block", "    5\n" + l70 + "\n" + l70 + "\n" + l70 + "\n",
         "\" ends at line 4: expected 5 atoms (count in line 1), found 3\n", 3},
        {"x not a number", "    2\n" + l70 + "\n" + l70.substr(0, 20) + "     x.000" + l70.substr(30) + "\n", parsing, 1},
        {"z blank", "    1\n" + l70.substr(0, 40) + "          " + l70.substr(50) + "\n", parsing, 0},
        {"line under 50 columns", "    1\n" + l70.substr(0, 49) + "\n", parsing, 0},
        {"weighting not a number", "    1\n" + l70.substr(0, 60) + "       abc\n", parsing, 0},
        {"extended line under 140 columns", "    1  EXT\n" + l70 + "\n", parsing, 0},
        // the atom and residue numbers are read whole, in both layouts, and
        // the failure names the column
        {"extended residue number abc", "    1  EXT\n" + ext.substr(0, 10) + "       abc" + ext.substr(20) + "\n",
         "\"): the number (columns 11-20) \"       abc\" is not one: it cannot be read whole\n", 0},
        {"extended atom number 1x", "    1  EXT\n" + ext.substr(0, 8) + "1x" + ext.substr(10) + "\n",
         "\"): the number (columns 1-10) \"        1x\" is not one", 0},
        {"standard atom number 1x", "    1\n" + l70.substr(0, 3) + "1x" + l70.substr(5) + "\n",
         "\"): the number (columns 1-5) \"   1x\" is not one", 0},
        {"standard residue number abc", "    1\n" + l70.substr(0, 5) + "  abc" + l70.substr(10) + "\n",
         "\"): the residue number (columns 6-10) \"  abc\" is not one", 0},
        // bytes outside ASCII where the reader reads: the line is named
        {"a Latin-1 byte in a residue name",
         "* a title\n    1\n" + l70.substr(0, 11) + "TI\xfc" "3" + l70.substr(15) + "\n", "** line 3 of file \"", 0},
        // a count line holds the count and at most EXT
        {"an atom line more than the count", "    1\n" + l70 + "\n" + l70 + "\n",
         "\" holds more atoms than its count at line 3: the count is 1 (line 1)\n", 1},
        {"atom lines without their count", "* title\n" + l70 + "\n", "\" has no count of atoms at line 2: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(loadText(&psf, c.text));
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        EXPECT_EQ(psf.GetAtomCount(), c.natoms);
    }
    // a negative count is named with its line, not taken for another format
    {
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(loadText(&psf, "* title\n   -1\n" + l70 + "\n"));
        EXPECT_NE(log.text().find("\": the atom count in line 2 is -1, not a number of atoms\n"), std::string::npos)
            << log.text();
        EXPECT_EQ(log.text().find("Not charmm crd file"), std::string::npos) << log.text();
    }
    {
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(CmdPSF_Reader(psf).LoadCharmmCrd(nullptr, false));
        EXPECT_EQ(log.text(), "");
        EXPECT_FALSE(CmdPSF_Reader(psf).LoadCharmmCrd("/nonexistent/x.crd", false));
        EXPECT_NE(log.text().find("* failed to open file \"/nonexistent/x.crd\" for reading \n"), std::string::npos);
    }
}

// A coordinate is read whole in its columns, in both layouts: a byte lost
// or added inside one, or its decimal point lost, shifts the fields after
// it, and the line is refused naming the field rather than read as an atom
// far from its place.  Full-width and negative coordinates, and the short
// standard line that ends with z, stay as they were.
TEST(ReadCrd, CoordinateDamageFailsNamingTheField)
{
    struct tlayout_ {
        const char* name;
        std::string count;
        std::string line;
        int x0, width;  // 0-based first column of x, width of a coordinate
    } layouts[] = {
        {"standard", "    1", "    1    1 TIP3 OH2   -1.00000   2.00000   3.50000 W1   7      0.25000", 20, 10},
        {"extended", "    1  EXT",
         "         1         1  TIP3      OH2            -1.0000000000        2.0000000000        3.5000000000  "
         "W1        7               0.2500000000",
         40, 20},
    };
    const char* const axes[] = {"x", "y", "z"};
    for (const tlayout_& lay : layouts) {
        {
            SCOPED_TRACE(lay.name);
            CmdPSF psf;
            ASSERT_TRUE(loadText(&psf, lay.count + "\n" + lay.line + "\n"));
            EXPECT_DOUBLE_EQ(psf.m_atoms[0].m_crd.z, 3.5);
        }
        for (int c = 0; c < 3; ++c) {
            const int at = lay.x0 + c * lay.width;
            const size_t point = lay.line.find('.', (size_t)at);
            struct {
                const char* damage;
                std::string text;
                int named;  // the axis the message names
                const char* why;
            } cases[] = {
                {"byte lost", lay.line.substr(0, point + 1) + lay.line.substr(point + 2), c,
                 "does not fill its columns as a number with a decimal point"},
                // runs into the next coordinate, or into the blank after z
                {"byte added", lay.line.substr(0, point + 1) + "7" + lay.line.substr(point + 1), c < 2 ? c + 1 : c,
                 c < 2 ? "is not one" : "after it is not blank"},
                {"decimal point lost", lay.line.substr(0, point) + lay.line.substr(point + 1), c,
                 "does not fill its columns as a number with a decimal point"},
            };
            for (const auto& d : cases) {
                SCOPED_TRACE(std::string(lay.name) + " " + d.damage + " in " + axes[c]);
                const int nat = lay.x0 + d.named * lay.width;
                const std::string field = std::string("the ") + axes[d.named] + " coordinate (columns " +
                                          std::to_string(nat + 1) + "-" + std::to_string(nat + lay.width) + ")";
                CmdPSF psf;
                LogCapture log;
                EXPECT_FALSE(loadText(&psf, "* t\n" + lay.count + "\n" + d.text + "\n"));
                EXPECT_NE(log.text().find("(line 3 of \""), std::string::npos) << log.text();
                EXPECT_NE(log.text().find(field), std::string::npos) << log.text();
                EXPECT_NE(log.text().find(d.why), std::string::npos) << log.text();
                EXPECT_EQ(psf.GetAtomCount(), 0);
            }
        }
    }
    // the forms that are right: full width, negative, an exponent, the
    // standard line that ends with z
    const std::string good[] = {
        std::string("    1    1 TIP3 OH2 ") + "-123.45600" + "1234.56789" + "-1.0000E-2" + " W1   7      0.25000",
        "    1    1 TIP3 OH2   -1.00000   2.00000   3.50000",
    };
    for (const std::string& g : good) {
        SCOPED_TRACE(g);
        CmdPSF psf;
        EXPECT_TRUE(loadText(&psf, "    1\n" + g + "\n"));
    }
}

// Titles are not read: a Latin-1 byte there (a name with an accent) loads.
TEST(ReadCrd, TitlesMayHoldAnyBytes)
{
    const std::string l70 = "    1    1 TIP3 OH2   -1.00000   2.00000   3.50000 W1   7      0.25000";
    CmdPSF psf;
    LogCapture log;
    ASSERT_TRUE(loadText(&psf, "* by J. M\xfcller\n* caf\xc3\xa9\n    1\n" + l70 + "\n")) << log.text();
    EXPECT_EQ(psf.GetAtomCount(), 1);
    EXPECT_EQ(log.text(), "");
}

// After a line that does not parse, the line after it heads a new block.
TEST(ReadCrd, ReadingGoesOnAfterABadLine)
{
    const std::string l70 = "    1    1 TIP3 OH2   -1.00000   2.00000   3.50000 W1   7      0.25000";
    const std::string text = "    3\n" + l70 + "\nbad line\n    1\n" + l70 + "\n";
    CmdPSF psf;
    LogCapture log;
    EXPECT_FALSE(loadText(&psf, text));
    EXPECT_EQ(psf.GetAtomCount(), 2);
    EXPECT_NE(log.text().find("Error, charmm crd file, on parsing \"bad line\" (line 3 of \""), std::string::npos)
        << log.text();
}
