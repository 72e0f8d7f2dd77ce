// The PDB reader: models, the columns of ATOM and HETATM records (chain and
// segment identifiers, blank occupancy and temperature factor), the model
// count and the record tests of CmdPDBfile.
//
// Fixture (tests/molsys/data, written for these tests): two_models.pdb, two
// models closed by ENDMDL; model 0 holds an ATOM line with segment PROT and
// occupancy 0.5, one with blank occupancy and temperature factor and a
// HETATM line with chain B and no segment; model 1 holds two ATOM lines,
// the second without chain identifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/mdstring.h"
#include "molsys/mdpdbfile.h"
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

const char* const ATOM1 = "ATOM      1  N   ALA A   1       1.000   2.000   3.000  0.50 10.00      PROT N";

bool loadText(CmdPSF* psf, const std::string& text, int model)
{
    ScratchFile f("t.pdb");
    f.write(text);
    return CmdPSF_Reader(*psf).LoadPDBFile(CmdString(f.path()), false, model);
}

}  // namespace

TEST(ReadPdb, FirstModel)
{
    CmdPSF psf;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadPDBFile(CmdString(fixture("two_models.pdb").c_str()), false, 0));
    ASSERT_EQ(psf.GetAtomCount(), 3);
    const CmdPSF_Atom &n = psf.m_atoms[0], &ca = psf.m_atoms[1], &o = psf.m_atoms[2];
    EXPECT_STREQ(n.m_name.c_str(), "N");
    EXPECT_STREQ(n.m_resname.c_str(), "ALA");
    EXPECT_STREQ(n.m_segname.c_str(), "PROT");  // the segment identifier wins over the chain
    EXPECT_EQ(n.m_resid, 1);
    EXPECT_DOUBLE_EQ(n.m_crd.z, 3.0);
    EXPECT_DOUBLE_EQ(n.m_weight, 0.5);
    EXPECT_DOUBLE_EQ(n.m_bfactor, 10.0);
    EXPECT_TRUE(n.IsCrdInitiated());
    // blank occupancy and temperature factor: the defaults, not the line before
    EXPECT_DOUBLE_EQ(ca.m_weight, 1.0);
    EXPECT_DOUBLE_EQ(ca.m_bfactor, -1.0);
    // HETATM read like ATOM; chain B without a segment identifier
    EXPECT_STREQ(o.m_name.c_str(), "O");
    EXPECT_STREQ(o.m_segname.c_str(), "B");
    EXPECT_EQ(o.m_resid, 2);
    EXPECT_EQ(o.m_index, 2);
    EXPECT_EQ(log.text(), "");
}

TEST(ReadPdb, SecondModelStopsAtItsEnd)
{
    CmdPSF psf;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadPDBFile(CmdString(fixture("two_models.pdb").c_str()), false, 1));
    ASSERT_EQ(psf.GetAtomCount(), 2);
    EXPECT_DOUBLE_EQ(psf.m_atoms[0].m_crd.x, 11.0);
    EXPECT_STREQ(psf.m_atoms[0].m_segname.c_str(), "A");
    EXPECT_STREQ(psf.m_atoms[1].m_segname.c_str(), "");  // neither chain nor segment
    EXPECT_EQ(psf.m_atoms[1].m_index, 1);
}

// A model exists when its ENDMDL closes it, or when atom lines stand after
// the last ENDMDL (or the file has none and model 0 is asked for).
TEST(ReadPdb, ModelRange)
{
    const std::string two = readFile(fixture("two_models.pdb"));
    const std::string noEnd = std::string(ATOM1) + "\n" + ATOM1 + "\nEND\n";
    const std::string open = two + ATOM1 + "\n";  // a third model without ENDMDL
    const std::string lower = readtest::replaceOnce(two, "ENDMDL", "endmdl");
    struct {
        const char* what;
        const std::string& text;
        int model;
        bool ok;
        int natoms;
        const char* message;
    } cases[] = {
        {"file without ENDMDL, model 0", noEnd, 0, true, 2, nullptr},
        {"file without ENDMDL, model 1", noEnd, 1, false, 0, "** only 1 models found in the PDB file\n"},
        {"two models, model 2", two, 2, false, 0, "** only 2 models found in the PDB file\n"},
        {"two models, model 3", two, 3, false, 0, "** only 2 models found in the PDB file\n"},
        {"negative model", two, -1, false, 0, "** only 2 models found in the PDB file\n"},
        {"open third model", open, 2, true, 1, nullptr},
        {"open third model, model 3", open, 3, false, 0, "** only 3 models found in the PDB file\n"},
        {"ENDMDL in lower case", lower, 1, true, 2, nullptr},
        {"empty file, model 0", std::string(), 0, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF psf;
        LogCapture log;
        EXPECT_EQ(loadText(&psf, c.text, c.model), c.ok);
        EXPECT_EQ(psf.GetAtomCount(), c.natoms);
        if (c.message)
            EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
}

// An atom line that cannot be read fails the load, with the count of such
// lines and the first of them: an atom lost would change the system.
TEST(ReadPdb, UnreadableLineFailsTheLoad)
{
    const std::string a = ATOM1;
    // the residue name with a two-byte character: every column after it
    // moves by one
    const std::string shifted = a.substr(0, 17) + "AL\xc3\x85" + a.substr(20);
    struct {
        const char* what;
        std::string line;
    } bad[] = {
        {"shorter than 54 columns", a.substr(0, 53)},
        {"x blank", a.substr(0, 30) + "        " + a.substr(38)},
        {"z not a number", a.substr(0, 46) + "   x.000" + a.substr(54)},
        {"x a number and letters", a.substr(0, 30) + "  1.5abc" + a.substr(38)},
        {"x two numbers", a.substr(0, 30) + "0  -7.75" + a.substr(38)},
        {"x beyond a double", a.substr(0, 30) + "  1e1000" + a.substr(38)},
        // a byte lost inside a coordinate leaves a blank in its last column
        // and shifts the fields after it; a lost decimal point reads 1000
        {"x lost a decimal", a.substr(0, 35) + a.substr(36)},
        {"y lost its decimal point", a.substr(0, 42) + a.substr(43)},
        {"z lost a decimal", a.substr(0, 51) + a.substr(52)},
        {"x without a decimal point", a.substr(0, 30) + "    1000" + a.substr(38)},
        {"x with a byte added", a.substr(0, 35) + "5" + a.substr(35)},
        {"occupancy not a number", a.substr(0, 54) + "  n.50" + a.substr(60)},
        {"line shifted by a two-byte character", shifted},
        {"residue number not a number", a.substr(0, 22) + "   A" + a.substr(26)},
        {"residue number with a letter before it", a.substr(0, 22) + "A12 " + a.substr(26)},
        {"residue number nan", a.substr(0, 22) + " nan" + a.substr(26)},
        {"residue number blank", a.substr(0, 22) + "    " + a.substr(26)},
        {"residue number in mixed-case hybrid-36", a.substr(0, 22) + "Ab00" + a.substr(26)},
        {"insertion code not a letter", a.substr(0, 26) + "'" + a.substr(27)},
        {"insertion code outside ASCII", a.substr(0, 26) + "\xc3\xa9" + a.substr(28)},
        // a number longer than four columns is read whole or not at all
        {"residue number of five digits and a letter", a.substr(0, 22) + "10000A" + a.substr(28)},
        {"residue number of five digits, a blank and a digit", a.substr(0, 22) + "10000 5" + a.substr(29)},
        {"a Latin-1 byte in the segment identifier", a.substr(0, 72) + "PR\xd6T" + a.substr(76)},
        {"ATOM followed by a letter", "ATOMS " + a.substr(6)},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(loadText(&psf, a + "\n" + b.line + "\n" + a + "\n" + b.line + "\n", 0));
        EXPECT_NE(log.text().find("** 2 atom lines of pdb file "), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(" cannot be read (the first, line 2: \"" + b.line + "\")"), std::string::npos)
            << log.text();
    }
}

// Columns 23-30: a residue number of four columns and a letter as
// insertion code, five columns of digits or more (read whole: 100000 is
// not 10000), or hybrid-36 (A000 is 10000); ATOM followed by digits is a
// serial number past 99999.
TEST(ReadPdb, ResidueNumbersAndInsertionCodes)
{
    const std::string a = ATOM1;
    struct {
        const char* columns;  // from 23, blanks after up to 30
        int resid;
        char icode;
    } cases[] = {
        {"   1 ", 1, 0},          {"  12A", 12, 'A'},       {"  12b", 12, 'b'},      {"-999 ", -999, 0},
        {"10000", 10000, 0},      {"99999", 99999, 0},      {" 1234", 1234, 0},      {"-1234", -1234, 0},
        {"100000", 100000, 0},    {"12345678", 12345678, 0},
        {"A000 ", 10000, 0},      {"A001B", 10001, 'B'},    {"ZZZZ ", 1223055, 0},   {"a000 ", 1223056, 0},
        {"zzzz ", 2436111, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        std::string columns = c.columns;
        columns.resize(8, ' ');
        CmdPSF_Atom b;
        ASSERT_TRUE(b.SetByPDBFmt(CmdString((a.substr(0, 22) + columns + a.substr(30)).c_str())));
        EXPECT_EQ(b.m_resid, c.resid);
        EXPECT_EQ(b.m_icode, c.icode);
        EXPECT_DOUBLE_EQ(b.m_crd.x, 1.0);  // the columns after it stay
    }
    CmdPSF_Atom b;
    EXPECT_TRUE(b.SetByPDBFmt(CmdString(("ATOM12" + a.substr(6)).c_str())));
}

// Residue numbers written modulo 10000 count on past the wrap (9999 then
// 0), with a line; a numbering that starts again (another program's file,
// 6000 then 1) or a wrap in another segment stays as it is.
TEST(ReadPdb, ResidueNumbersWrapOnlyPastTheirLimit)
{
    const std::string a = ATOM1;
    auto line = [&](int resid, const char* seg) {
        char num[8];
        std::snprintf(num, sizeof num, "%4d", resid);
        return a.substr(0, 22) + num + a.substr(26, 46) + seg + a.substr(76) + "\n";
    };
    CmdPSF psf;
    LogCapture log;
    // five columns after 9999 are the number itself
    const std::string five = a.substr(0, 22) + "10000" + a.substr(27, 45) + "NEXT" + a.substr(76) + "\n";
    ASSERT_TRUE(loadText(&psf,
                         line(9998, "PROT") + line(9999, "PROT") + line(0, "PROT") + line(1, "PROT") +
                             line(6000, "PROT") + line(1, "PROT") + line(9999, "WAT ") + line(5, "XX  ") +
                             line(9999, "NEXT") + five + line(3, "NEXT"),
                         0));
    ASSERT_EQ(psf.GetAtomCount(), 11);
    const int want[] = {9998, 9999, 10000, 10001, 16000, 10001, 9999, 5, 9999, 10000, 3};
    for (int k = 0; k < 11; ++k) EXPECT_EQ(psf.m_atoms[(size_t)k].m_resid, want[k]) << k;
    EXPECT_NE(log.text().find("residue 0 follows residue 9999 in segment PROT: read as 10000"), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("follows residue 6000"), std::string::npos);
}

// A byte outside ASCII in a line whose content is not read (a REMARK or
// TITLE in Latin-1) leaves the file readable; in the columns of an atom
// line that are read it refuses the file, naming the line (above); a file
// whose head is no text at all is still refused as such.
TEST(ReadPdb, BytesOutsideAsciiOnlyWhereRead)
{
    const std::string a = ATOM1;
    {
        CmdPSF psf;
        LogCapture log;
        const std::string text = "REMARK   1 structure by J. M\xfcller, caf\xe9 \xb5m\nTITLE     \xe9t\xe9\n" + a +
                                 "\n" + a.substr(0, 76) + "N\xb0\n" + "END\n";
        ASSERT_TRUE(loadText(&psf, text, 0)) << log.text();
        EXPECT_EQ(psf.GetAtomCount(), 2);
        ScratchFile f("m.pdb");
        f.write(text);
        EXPECT_EQ(CmdPDBfile::GetModelCount(CmdString(f.path())), 1);
    }
    {
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(loadText(&psf, "REMARK 1\n\x01\x02\xfe\xff\x80" "binary\n" + a + "\n", 0));
        EXPECT_NE(log.text().find("is not a ASCII text file"), std::string::npos) << log.text();
    }
}

TEST(ReadPdb, WrittenFileReadsBack)
{
    CmdPSF src;
    ASSERT_TRUE(CmdPSF_Reader(src).LoadPDBFile(CmdString(fixture("two_models.pdb").c_str()), false, 0));
    src.m_atoms[1].m_bfactor = 3.25;
    writetest::WriterSetup guard;
    ScratchFile f("out.pdb");
    ASSERT_TRUE(CmdPSF_Writer(src).WriteCoordPDB(CmdString(f.path())));
    CmdPSF back;
    ASSERT_TRUE(CmdPSF_Reader(back).LoadPDBFile(CmdString(f.path()), false, 0));
    ASSERT_EQ(back.GetAtomCount(), 3);
    for (int k = 0; k < 3; ++k) {
        const CmdPSF_Atom &a = src.m_atoms[(size_t)k], &b = back.m_atoms[(size_t)k];
        EXPECT_TRUE(a.m_name == b.m_name && a.m_resname == b.m_resname && a.m_segname == b.m_segname) << k;
        EXPECT_EQ(a.m_resid, b.m_resid);
        EXPECT_NEAR(a.m_crd.x, b.m_crd.x, 5e-4);
        EXPECT_NEAR(a.m_crd.y, b.m_crd.y, 5e-4);
        EXPECT_NEAR(a.m_crd.z, b.m_crd.z, 5e-4);
        EXPECT_NEAR(a.m_weight, b.m_weight, 5e-3);
        EXPECT_NEAR(a.m_bfactor, b.m_bfactor, 5e-3);
    }
}

TEST(ReadPdb, SummaryAndMissingFile)
{
    {
        CmdPSF psf;
        LogCapture log;
        const std::string path = fixture("two_models.pdb");
        ASSERT_TRUE(CmdPSF_Reader(psf).LoadPDBFile(CmdString(path.c_str()), true, 1));
        EXPECT_NE(log.text().find(" total 2 atoms in pdbfile " + path + "\n total 2 segments in pdbfile " + path +
                                  "\n   segment        A has 1 residues\n   segment          has 1 residues\n"),
                  std::string::npos)
            << log.text();
    }
    {
        CmdPSF psf;
        molsystest::addAtoms(&psf, {{0, 0, 0, 1, 0, 1, "X", 7}});
        LogCapture log;
        EXPECT_FALSE(CmdPSF_Reader(psf).LoadPDBFile(CmdString("/nonexistent/x.pdb"), false, 0));
        EXPECT_NE(log.text().find("** failed to open pdb file /nonexistent/x.pdb for reading\n"), std::string::npos);
        EXPECT_EQ(psf.GetAtomCount(), 1);  // untouched
    }
}

TEST(PdbFile, ModelCountAndRecordTests)
{
    EXPECT_EQ(CmdPDBfile::GetModelCount(CmdString(fixture("two_models.pdb").c_str())), 2);
    {
        ScratchFile f("m.pdb");
        f.write("endmdl\nEndMdl\nENDMDL extra\n");
        EXPECT_EQ(CmdPDBfile::GetModelCount(CmdString(f.path())), 3);
        f.write(std::string(ATOM1) + "\n");
        EXPECT_EQ(CmdPDBfile::GetModelCount(CmdString(f.path())), 1);
    }
    {
        LogCapture log;
        EXPECT_EQ(CmdPDBfile::GetModelCount(CmdString("/nonexistent/x.pdb")), 0);
        EXPECT_NE(log.text().find("** failed to open pdb file /nonexistent/x.pdb for reading\n"), std::string::npos);
    }
    EXPECT_TRUE(CmdPDBfile::ParseCryst(CmdString("cryst1   30.000")));
    EXPECT_FALSE(CmdPDBfile::ParseCryst(CmdString("CRYST")));

    // an atom line is read as the loader reads it
    CmdPSF_Atom b;
    EXPECT_TRUE(b.SetByPDBFmt(CmdString(ATOM1)));
    EXPECT_STREQ(b.m_segname.c_str(), "PROT");
    EXPECT_DOUBLE_EQ(b.m_weight, 0.5);
}
