// The CHARMM PSF reader: the layouts (standard or extended, decided at the
// first atom line; numeric type codes or X-PLOR type names), term sections
// that wrap lines, and the message and result of each kind of bad input.
//
// Fixtures (tests/molsys/data, written for these tests): dipep_std.psf,
// dipep_ext.psf, dipep_xplor_std.psf and dipep_xplor_ext.psf hold one
// made-up dipeptide of 8 atoms in the four layouts, with 5 bonds, 7 angles,
// 4 dihedrals, 2 impropers and 1 cross-term, so that every term section
// but the dihedrals ends in a partly filled line.  Variants are made in the tests by editing
// their text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/mdstring.h"
#include "forcefield/dazuro.h"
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

struct ExpectedAtom {
    const char* seg;
    int resid;
    const char* resname;
    const char* name;
    const char* type;
    double charge, mass;
};
const ExpectedAtom ATOMS[8] = {
    {"A", 1, "ALA", "N", "NH1", -0.47, 14.007}, {"A", 1, "ALA", "CA", "CT1", 0.07, 12.011},
    {"A", 1, "ALA", "C", "C", 0.51, 12.011},    {"A", 1, "ALA", "O", "O", -0.51, 15.999},
    {"A", 2, "GLY", "N", "NH1", -0.47, 14.007}, {"A", 2, "GLY", "CA", "CT1", 0.07, 12.011},
    {"A", 2, "GLY", "C", "C", 0.51, 12.011},    {"A", 2, "GLY", "O", "O", -0.51, 15.999},
};

// The whole content of the fixtures, as 0-based atom indices.
void expectDipeptide(const CmdPSF& psf, const CdaZuro& ff)
{
    ASSERT_EQ(psf.GetAtomCount(), 8);
    for (int k = 0; k < 8; ++k) {
        const CmdPSF_Atom& a = psf.m_atoms[(size_t)k];
        const ExpectedAtom& e = ATOMS[k];
        EXPECT_EQ(a.m_index, k);
        EXPECT_STREQ(a.m_segname.c_str(), e.seg) << k;
        EXPECT_EQ(a.m_resid, e.resid) << k;
        EXPECT_STREQ(a.m_resname.c_str(), e.resname) << k;
        EXPECT_STREQ(a.m_name.c_str(), e.name) << k;
        EXPECT_STREQ(a.m_typename.c_str(), e.type) << k;
        EXPECT_EQ(a.m_itype, ff.GetTypeAtom(e.type)) << k;
        EXPECT_DOUBLE_EQ(a.m_charge, e.charge) << k;
        EXPECT_DOUBLE_EQ(a.m_mass, e.mass) << k;
        EXPECT_EQ(a.m_imove, 0);
        EXPECT_FALSE(a.IsCrdInitiated());
    }
    ASSERT_EQ(psf.GetBondCount(), 5);
    const int bonds[5][2] = {{0, 1}, {1, 2}, {2, 3}, {2, 4}, {4, 5}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(psf.m_bonds[(size_t)k].m_i, bonds[k][0]);
        EXPECT_EQ(psf.m_bonds[(size_t)k].m_j, bonds[k][1]);
        EXPECT_EQ(psf.m_bonds[(size_t)k].m_itype, -1);
    }
    ASSERT_EQ(psf.GetAnglCount(), 7);
    const int angls[7][3] = {{0, 1, 2}, {1, 2, 3}, {1, 2, 4}, {3, 2, 4}, {2, 4, 5}, {4, 5, 6}, {5, 6, 7}};
    for (int k = 0; k < 7; ++k)
        EXPECT_TRUE(psf.m_angls[(size_t)k].m_i == angls[k][0] && psf.m_angls[(size_t)k].m_j == angls[k][1] &&
                    psf.m_angls[(size_t)k].m_k == angls[k][2])
            << "angle " << k;
    ASSERT_EQ(psf.GetDiheCount(), 4);
    const int dihes[4][4] = {{0, 1, 2, 3}, {0, 1, 2, 4}, {1, 2, 4, 5}, {3, 2, 4, 5}};
    for (int k = 0; k < 4; ++k) {
        const CmdPSF_Dihe& d = psf.m_dihes[(size_t)k];
        EXPECT_TRUE(d.m_i == dihes[k][0] && d.m_j == dihes[k][1] && d.m_k == dihes[k][2] && d.m_l == dihes[k][3])
            << "dihedral " << k;
        EXPECT_TRUE(d.m_itypes.empty());
    }
    ASSERT_EQ(psf.GetImprCount(), 2);
    EXPECT_TRUE(psf.m_imprs[1].m_i == 6 && psf.m_imprs[1].m_j == 5 && psf.m_imprs[1].m_k == 7 &&
                psf.m_imprs[1].m_l == 4);
    ASSERT_EQ(psf.GetCmapCount(), 1);
    const int cmap[8] = {0, 1, 2, 4, 1, 2, 4, 5};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(psf.m_cmaps[0].m_atoms[k], cmap[k]);
}

// Removes the two blanks that follow the 6-column type field of every atom
// line of an extended X-PLOR file, as writers that do not pad the type name
// to six columns leave the line.
std::string unpadXplorTypes(const std::string& text)
{
    std::string out;
    size_t p = 0;
    bool inAtoms = false;
    int left = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(p, e - p);
        if (inAtoms && left > 0) {
            line.erase(51, 2);
            --left;
        }
        if (line.find("!NATOM") != std::string::npos) {
            inAtoms = true;
            left = std::atoi(line.c_str());
        }
        out += line + "\n";
        p = e + 1;
    }
    return out;
}

// The text read as a PSF file into psf, with the force field ff; what the
// reading logged in *log.
bool readText(const std::string& text, const CdaZuro* ff, CmdPSF* psf, std::string* log)
{
    ScratchFile f("t.psf");
    f.write(text);
    LogCapture cap;
    const bool ok = CmdPSF_Reader(*psf).LoadCharmmPSF(f.path(), ff);
    *log = cap.text();
    return ok;
}

// The text is refused, and the log holds the message.
void expectRefused(const std::string& text, const CdaZuro* ff, const std::string& message)
{
    CmdPSF psf;
    std::string log;
    EXPECT_FALSE(readText(text, ff, &psf, &log));
    EXPECT_NE(log.find(message), std::string::npos) << log;
}

// A file's text, and the message it is refused with (null: it loads).
struct TextCase {
    const char* what;
    std::string text;
    const char* message;
};

struct LayoutCase {
    const char* what;
    std::string text;
};

std::vector<LayoutCase> layoutCases()
{
    const std::string std_ = readFile(fixture("dipep_std.psf"));
    const std::string ext = readFile(fixture("dipep_ext.psf"));
    const std::string xstd = readFile(fixture("dipep_xplor_std.psf"));
    const std::string xext = readFile(fixture("dipep_xplor_ext.psf"));
    return {
        {"standard, numeric types", std_},
        {"extended, numeric types", ext},
        {"standard, X-PLOR type names", xstd},
        {"extended, X-PLOR type names padded to 6 columns", xext},
        {"extended, X-PLOR type names not padded", unpadXplorTypes(xext)},
        // the header's flags play no part in the layout: 8-column numbers
        // under an EXT header are read as standard
        {"standard lines under an EXT header", replaceOnce(std_, "PSF CMAP", "PSF EXT CMAP")},
        // type names are recognised without the XPLOR flag too
        {"extended X-PLOR without the XPLOR flag", replaceOnce(xext, "PSF EXT CMAP XPLOR", "PSF EXT")},
        // lower-case section heads
        {"lower-case heads", replaceOnce(replaceOnce(std_, "!NATOM", "!natom"), "!NBOND:", "!nbond:")},
    };
}

}  // namespace

TEST(ReadPsf, LayoutsGiveTheSameSystem)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.what);
        ScratchFile f("t.psf");
        f.write(c.text);
        CmdPSF psf;
        LogCapture log;
        ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF(f.path(), &ff)) << log.text();
        expectDipeptide(psf, ff);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ReadPsf, ExtendedLineWithExtraRealsAndBlankMoveFlag)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    std::string text = readFile(fixture("dipep_ext.psf"));
    // atom 1 with the two CHEQ reals, atom 2 with its move flag blanked
    const std::string a1 = "         1 A        1        ALA      N          54      -0.470000     14.007000       0";
    const std::string a2 = "         2 A        1        ALA      CA         22       0.070000     12.011000       0";
    ASSERT_NE(text.find(a1), std::string::npos);
    ASSERT_NE(text.find(a2), std::string::npos);
    text = replaceOnce(text, a1, a1.substr(0, 80) + "       1       0.25000 -0.301140E-02");
    text = replaceOnce(text, a2, a2.substr(0, 80) + "        ");
    ScratchFile f("t.psf");
    f.write(text);
    CmdPSF psf;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF(f.path(), &ff));
    EXPECT_EQ(psf.m_atoms[0].m_imove, 1);
    EXPECT_DOUBLE_EQ(psf.m_atoms[0].m_ech, 0.25);
    EXPECT_DOUBLE_EQ(psf.m_atoms[0].m_eha, -0.301140E-02);
    EXPECT_EQ(psf.m_atoms[1].m_imove, 0);
    // lines without the CHEQ columns read them as 0
    EXPECT_EQ(psf.m_atoms[1].m_ech, 0.0);
    EXPECT_EQ(psf.m_atoms[1].m_eha, 0.0);
}

TEST(ReadPsf, WrittenFileReadsBack)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    CmdPSF psf;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF(fixture("dipep_xplor_std.psf").c_str(), &ff));
    psf.m_atoms[3].m_imove = 1;
    psf.m_atoms[3].m_ech = 0.5;
    psf.m_atoms[3].m_eha = -0.0030114;
    writetest::WriterSetup guard;
    ScratchFile f("out.psf");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteCharmmPSF(CmdString(f.path()), &ff));
    CmdPSF back;
    ASSERT_TRUE(CmdPSF_Reader(back).LoadCharmmPSF(f.path(), &ff));
    EXPECT_EQ(back.m_atoms[3].m_imove, 1);
    EXPECT_DOUBLE_EQ(back.m_atoms[3].m_ech, 0.5);
    EXPECT_DOUBLE_EQ(back.m_atoms[3].m_eha, -0.0030114);
    back.m_atoms[3].m_imove = 0;
    expectDipeptide(back, ff);
}

TEST(ReadPsf, KeepsWhatIsNotInTheFile)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{0, 0, 0, 1, 0, 1, "X", 7}, {1, 0, 0, 1, 0, 1, "X", 7}});
    psf.m_bonds.push_back(CmdPSF_Bond(0, 1));
    psf.m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{0, 1}));
    psf.m_shakepairs.push_back(tshake_pair_{0, 1, 1.0});
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF(fixture("dipep_std.psf").c_str(), &ff));
    expectDipeptide(psf, ff);
    EXPECT_EQ(psf.m_imggroups.size(), 1u);
    EXPECT_EQ(psf.m_shakepairs.size(), 1u);
}

// Terms name atoms by their numbers, so the atom lines are numbered 1 to N
// in order: a number out of place is refused with the line and both numbers.
TEST(ReadPsf, AtomsOutOfOrderAreRefused)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    const std::string std_ = readFile(fixture("dipep_std.psf"));
    const std::string ext = readFile(fixture("dipep_ext.psf"));
    const std::string a2 = "       2 A    1    ALA  CA     22       0.070000     12.011000       0\n";
    const std::string a3 = "       3 A    1    ALA  C      20       0.510000     12.011000       0\n";
    const TextCase cases[] = {
        {"atom 4 numbered 5", replaceOnce(std_, "       4 A    1    ALA  O", "       5 A    1    ALA  O"),
         "numbers atom 4 as 5 at line 10: atoms are numbered 1 to 8 in order\n"},
        {"two atom lines swapped", replaceOnce(std_, a2 + a3, a3 + a2),
         "numbers atom 2 as 3 at line 8: atoms are numbered 1 to 8 in order\n"},
        {"atom 6 numbered 106", replaceOnce(ext, "         6 A        2", "       106 A        2"),
         "numbers atom 6 as 106 at line 12: atoms are numbered 1 to 8 in order\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(c.text, &ff, c.message);
    }
}

// A head is its count and its label, whatever follows the label: the forms
// other writers use read the whole system.  A head without its count, or
// with two where one is due, is refused naming the section.
TEST(ReadPsf, HeadsAreTakenByCountAndLabel)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    const std::string base = readFile(fixture("dipep_std.psf"));
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no colon, no name", replaceOnce(base, "!NBOND: bonds", "!NBOND")},
        {"no colon, two words after it", replaceOnce(base, "!NBOND: bonds", "!NBOND bonds x")},
        {"a fourth word", replaceOnce(base, "!NBOND: bonds", "!NBOND: the bonds")},
        {"the name joined to the colon", replaceOnce(base, "!NBOND: bonds", "!NBOND:bonds")},
        {"an atom head of three words", replaceOnce(base, "!NATOM", "!NATOM atoms")},
        {"dihedral and cross-term heads without colons",
         replaceOnce(replaceOnce(base, "!NPHI: dihedrals", "!NPHI"), "!NCRTERM: cross-terms", "!NCRTERM")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.text, base);
        CmdPSF psf;
        std::string log;
        ASSERT_TRUE(readText(c.text, &ff, &psf, &log)) << log;
        expectDipeptide(psf, ff);
        EXPECT_EQ(log, "");
    }
    const TextCase bad[] = {
        {"angle head without its count", replaceOnce(base, "       7 !NTHETA", "!NTHETA"),
         "has a bad count of angles at line 20: \"\" is not a count"},
        {"bond head with two counts", replaceOnce(base, "       5 !NBOND", "       5       0 !NBOND"),
         "has a bad count of bonds at line 16: \"5 0\" is not a count"},
        {"atom head without its count", replaceOnce(base, "       8 !NATOM", "!NATOM"),
         "has a bad count of atoms at line 6"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        expectRefused(c.text, &ff, c.message);
    }
}

// A file cut short loses sections that every writer writes (atoms, bonds,
// angles, dihedrals, impropers) or the cross terms its header announces:
// refused, naming the section.  Writers that have no cross terms stop after
// their last section: without CMAP in the header such a file loads.
TEST(ReadPsf, CutFilesAreRefusedNamingTheMissingSection)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    const std::string base = readFile(fixture("dipep_std.psf"));
    const auto cutBefore = [&base](const char* head) {
        const size_t p = base.find(head);
        return base.substr(0, base.rfind('\n', p) + 1);
    };
    const TextCase cases[] = {
        {"empty", "", "lacks its atoms (no !NATOM section; the file ends at line 0)\n"},
        {"title only", cutBefore(" !NATOM"), "lacks its atoms (no !NATOM section; the file ends at line 5)\n"},
        {"right after the atoms", cutBefore(" !NBOND"),
         "lacks its bonds (no !NBOND section; the file ends at line 15)\n"},
        {"atoms without the blank line after them", cutBefore(" !NBOND").substr(0, cutBefore(" !NBOND").size() - 1),
         "lacks its bonds (no !NBOND section; the file ends at line 14)\n"},
        {"before the impropers", cutBefore(" !NIMPHI"),
         "lacks its impropers (no !NIMPHI section; the file ends at line 28)\n"},
        {"before the cross terms its header names", cutBefore(" !NCRTERM"),
         "lacks its cross terms (no !NCRTERM section, though its header line says CMAP; the file ends at line 40)\n"},
        {"before the donors, no CMAP in the header", replaceOnce(cutBefore(" !NDON"), "PSF CMAP", "PSF"), nullptr},
        {"a section missing inside", replaceOnce(base, "       4 !NPHI: dihedrals", "       4 !NFOO: dihedrals"),
         "lacks its dihedrals (no !NPHI section; the file ends at line 43)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.message) {
            expectRefused(c.text, &ff, c.message);
            continue;
        }
        CmdPSF psf;
        std::string log;
        EXPECT_TRUE(readText(c.text, &ff, &psf, &log)) << log;
        EXPECT_EQ(psf.GetImprCount(), 2);
        EXPECT_EQ(psf.GetCmapCount(), 0);
    }
}

TEST(ReadPsf, MissingArguments)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    {
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(CmdPSF_Reader(psf).LoadCharmmPSF(nullptr, &ff));
        EXPECT_EQ(log.text(), "");
    }
    {
        CmdPSF psf;
        molsystest::addAtoms(&psf, {{0, 0, 0, 1, 0, 1, "X", 7}});
        LogCapture log;
        EXPECT_FALSE(CmdPSF_Reader(psf).LoadCharmmPSF("/nonexistent/x.psf", &ff));
        EXPECT_NE(log.text().find("* failed open Charmm PSF file \"/nonexistent/x.psf\" for reading \n"),
                  std::string::npos);
        EXPECT_EQ(psf.GetAtomCount(), 1);  // unchanged
    }
}

// Every bad input: false and the section's message.
TEST(ReadPsf, BadInputFailsWithItsMessage)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    const std::string std_ = readFile(fixture("dipep_std.psf"));
    const std::string xstd = readFile(fixture("dipep_xplor_std.psf"));
    const std::string ext = readFile(fixture("dipep_ext.psf"));
    const std::string xext = readFile(fixture("dipep_xplor_ext.psf"));
    const std::string atom3 = "       3 A    1    ALA  C      20       0.510000     12.011000       0";
    const std::string wrong = "Wrong Charmm PSF format @ ATOM \"";
    const std::string cmapLine = "       1       2       3       5       2       3       5       6\n";
    struct Case {
        const char* what;
        const std::string& base;
        std::string from, to;  // the edit of the base text
        std::string message;
        bool withFF;
    } cases[] = {
        {"first word ends at column 9", std_, "       1 A    1", "        1 A   1", "unknown Charmm PSF format\n", true},
        {"charge not a number", std_, atom3, atom3.substr(0, 34) + "         x.510" + atom3.substr(48), wrong, true},
        {"charge NaN", std_, atom3, atom3.substr(0, 34) + "           nan" + atom3.substr(48), wrong, true},
        {"mass blank", std_, atom3, atom3.substr(0, 48) + std::string(14, ' ') + atom3.substr(62), wrong, true},
        {"move flag not a number", std_, atom3, atom3.substr(0, 62) + "       x", wrong, true},
        {"residue number not a number", std_, atom3, atom3.substr(0, 14) + "X   " + atom3.substr(18), wrong, true},
        {"type code not a number", std_, atom3, atom3.substr(0, 29) + "  2x" + atom3.substr(33), wrong, true},
        {"charge a number and more", std_, atom3, atom3.substr(0, 34) + "  0.510000Einf" + atom3.substr(48), wrong,
         true},
        {"residue number a number and more", std_, atom3, atom3.substr(0, 14) + "1'  " + atom3.substr(18), wrong,
         true},
        {"line too short", std_, atom3, atom3.substr(0, 60), wrong, true},
        {"atom count beyond the atom lines", std_, "       8 !NATOM", "      80 !NATOM",
         "\" ends its atoms at line 15: expected 80 atoms (count in line 6), found 8\n", true},
        {"unknown type code", std_, atom3, atom3.substr(0, 29) + "  99" + atom3.substr(33),
         "** the MASS number 99 of atom 3 (", true},
        {"unknown type name", xstd, "  C    C    ", "  C    CX   ",
         "is in no MASS line of the topology files loaded: load the topology or stream file that defines it "
         "(loadrtf ... append) before the PSF\n",
         true},
        {"no force field", std_, "PSF CMAP", "PSF CMAP",
         "** no topology loaded for the atom type of atom 1 (", false},
        {"bond atom above the count", std_, "       5       6\n", "       5       9\n",
         "Error on Charmm PSF format @ BOND in line ", true},
        {"bond atom 0", std_, "       5       6\n", "       0       6\n", "Error on Charmm PSF format @ BOND in line ", true},
        {"bond line cut short", std_, "       5       6\n", "       5\n", "Error on Charmm PSF format @ BOND in line ", true},
        {"angle field blank", std_, "       6       7       8\n", "       6               8\n",
         "Error on Charmm PSF format @ ANGLE in line 23 of ", true},
        {"dihedral field not a number", std_, "       4       3       5       6\n",
         "       4       3       x       6\n", "Error on Charmm PSF format @ DIHE in line 27 of ", true},
        {"improper section runs out", std_, "       2 !NIMPHI", "       5 !NIMPHI",
         "Error on Charmm PSF format @ IMPR\n", true},
        {"improper section runs out: its line", std_, "       2 !NIMPHI", "       5 !NIMPHI",
         "impropers at line 31: expected 5 impropers (count in line 29), found 2\n", true},
        {"cross-term atom above the count", std_, cmapLine, cmapLine.substr(0, 56) + "       9\n",
         "Error on Charmm PSF format @ CMAP in line ", true},
        {"terms without atoms", std_, std_.substr(0, std_.find("       5 !NBOND")), "",
         "Error on Charmm PSF format @ BOND in line ", true},
        // every number of a list whole
        {"bond atom 3a", std_, "       3       4       3       5\n", "      3a       4       3       5\n",
         "Error on Charmm PSF format @ BOND in line 17 of ", true},
        {"angle atom 2x", ext, "         6         7         8\n", "         6        2x         8\n",
         "Error on Charmm PSF format @ ANGLE in line 23 of ", true},
        {"cross-term atom 1e400", ext, "\n         1         2         3         5",
         "\n     1e400         2         3         5",
         "Error on Charmm PSF format @ CMAP in line 42 of ", true},
        // a blank inside the mass: refused whole, not split into mass and move flag
        {"mass 1. 5", std_, atom3, atom3.substr(0, 48) + "        1. 5  " + atom3.substr(62), wrong, true},
        {"X-PLOR mass 1. 5", xext, "0.510000     12.011000       0", "0.510000          1. 5       0", wrong, true},
        {"X-PLOR mass 1. 5, no move flag", xext, "0.510000     12.011000       0", "0.510000          1. 5",
         "atom 3 at line 9 has the move flag 5, where 0 (free) or 1 (fixed) is read\n", true},
        {"move flag 2", std_, atom3, atom3.substr(0, 62) + "       2",
         "atom 3 at line 9 has the move flag 2, where 0 (free) or 1 (fixed) is read\n", true},
        {"move flag -1", std_, atom3, atom3.substr(0, 62) + "      -1",
         "atom 3 at line 9 is a lone pair (move flag -1): lone pairs are not supported\n", true},
        {"lone pairs", std_, "       1 !NCRTERM", "       1       3 !NUMLP NUMLPH\n\n       1 !NCRTERM",
         "holds lone pairs (!NUMLP NUMLPH 1 3 at line 41): lone pairs are not supported\n", true},
        {"lone-pair count not a number", std_, "       1 !NCRTERM",
         "       0      0x !NUMLP NUMLPH\n\n       1 !NCRTERM",
         "has a bad count of lone pairs at line 41: \"0 0x\"", true},
        // the skipped lists hold what their counts say
        {"donor count -1", std_, "       0 !NDON", "      -1 !NDON", "has a bad count of donors at line 32", true},
        {"acceptor count 1e12", std_, "       0 !NACC", "1000000000000 !NACC",
         "has a bad count of acceptors at line 34: \"1000000000000\"", true},
        {"a donor fewer than counted", std_, "       0 !NDON", "       1 !NDON",
         "ends its donors at line 33: expected 1 donors (count in line 32), found 0\n", true},
        {"an acceptor more than counted", std_, "       0 !NACC: acceptors\n",
         "       0 !NACC: acceptors\n       3       0\n", "holds more acceptors than its count at line 35", true},
        {"exclusion count 1", std_, "       0 !NNB", "       1 !NNB",
         "ends its non-bonded exclusions at line 37: expected 1 non-bonded exclusions (count in line 36), found 0\n",
         true},
        {"exclusion pointers one short", std_, "       0 !NNB\n\n",
         "       0 !NNB\n\n       0       0       0       0       0       0       0\n",
         "ends its exclusion pointers at line 38: expected 8 exclusion pointers (count in line 6), found 7\n", true},
        {"group count 2", std_, "       1       0 !NGRP", "       2       0 !NGRP",
         "ends its groups at line 39: expected 2 groups (count in line 38), found 1\n", true},
        {"group count x", std_, "       1       0 !NGRP", "       x       0 !NGRP",
         "has a bad count of groups at line 38: \"x 0\"", true},
        {"a section twice", std_, "       7 !NTHETA", "       1 !NBOND\n       1       2\n\n       7 !NTHETA",
         "has a second !NBOND section at line 20 (the first at line 16)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.base.find(c.from), std::string::npos);
        expectRefused(replaceOnce(c.base, c.from, c.to), c.withFF ? &ff : nullptr, c.message);
    }
}

// Each section holds exactly what its count says: a count that is not one
// (negative, beyond int, not a number), fewer entries, or more of them
// (on the last line, or on lines after it) fail the reading, naming the
// section, the count and the line; a term listed twice is reported and
// kept.  The counts of a real file edited the way such files get damaged:
// ../shared/data/ins_code_ext_psf (571 atoms, 574 bonds, 1034 angles,
// 1509 dihedrals, 91 impropers, 35 cross terms, X-PLOR types).
TEST(ReadPsf, SectionCountsMatchTheirEntries)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string dir = tavirtest::sharedDataDir() + "/ins_code_ext_psf";
    CdaZuro ff;
    {
        LogCapture log;
        ASSERT_TRUE(ff.ReadTopsCharmm((dir + "/top_all36_prot.rtf").c_str(), false)) << log.text();
    }
    const std::string base = readFile(dir + "/1a2c_ins_code.psf");
    // the text with another count on the line whose head is `head`
    auto count = [](const std::string& text, const std::string& head, const std::string& to) {
        const size_t p = text.find(head);
        const size_t b = text.rfind('\n', p) + 1;
        return text.substr(0, b) + to + text.substr(p);
    };
    // the text with the k-th data line after the head `head` written twice
    auto twice = [](const std::string& text, const std::string& head, int k) {
        size_t p = text.find('\n', text.find(head)) + 1;
        for (int j = 0; j < k; ++j) p = text.find('\n', p) + 1;
        const size_t e = text.find('\n', p) + 1;
        return text.substr(0, e) + text.substr(p, e - p) + text.substr(e);
    };
    const std::string angleTwice = twice(base, " !NTHETA:", 4);
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // the reading fails with it; null: it succeeds
    } const cases[] = {
        {"4 bonds fewer than listed", count(base, " !NBOND:", "       570"),
         "holds more bonds than its count at line 724: the count is 570 (line 581)"},
        {"4 bonds more than listed", count(base, " !NBOND:", "       578"),
         "ends its bonds at line 725: expected 578 bonds (count in line 581), found 574"},
        {"negative dihedral count", count(base, " !NPHI:", "-2147483648"),
         "has a bad count of dihedrals at line 1074: \"-2147483648\" is not a count from 0 to 2147483647"},
        {"angle count beyond int", count(base, " !NTHETA:", "1000000000000"),
         "has a bad count of angles at line 727: \"1000000000000\""},
        {"cross-term count -1", count(base, " !NCRTERM:", "        -1"),
         "has a bad count of cross terms at line 2051"},
        {"atom count not a number", count(base, " !NATOM", "       57x"), "has a bad count of atoms at line 8"},
        {"one atom fewer than listed", count(base, " !NATOM", "       570"),
         "holds more atoms than its count at line 579: the count is 570 (line 8)"},
        {"an angle line twice", angleTwice,
         "holds more angles than its count at line 1072: the count is 1034 (line 727)"},
        {"a dihedral head without its blank line", readtest::replaceOnce(base, "\n\n      1509 !NPHI",
                                                                         "\n      1509 !NPHI"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFile f("t.psf");
        f.write(c.text);
        CmdPSF psf;
        LogCapture log;
        EXPECT_EQ(CmdPSF_Reader(psf).LoadCharmmPSF(f.path(), &ff), c.message == nullptr) << log.text();
        if (c.message) EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    // the angle line twice and counted: read, the three repeats reported
    ScratchFile f("t.psf");
    f.write(count(angleTwice, " !NTHETA:", "      1037"));
    CmdPSF psf;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF(f.path(), &ff)) << log.text();
    EXPECT_EQ(psf.GetAnglCount(), 1037);
    EXPECT_NE(log.text().find("lists 3 angles more than once (the first: atoms 7 9 10 at line 733, listed before at "
                              "line 732): each is kept as listed"),
              std::string::npos)
        << log.text();
}

// Exclusions and 1-4 pairs come from the angle and dihedral lists: the
// pairs two and three bonds apart (shortest path) that the lists leave out
// are counted and told on one "*" line naming the file; lists that cover
// the bonds say nothing.  The dipeptide fixture (bonds 1-2 2-3 3-4 3-5 5-6,
// pairs two apart 1-3 2-4 2-5 4-5 3-6, three apart 1-4 1-5 2-6 4-6) lists
// every angle and every dihedral of its bonds.
TEST(ReadPsf, ListsThatDoNotCoverTheBondsAreTold)
{
    CdaZuro ff;
    readtest::makeTestFF(&ff);
    const std::string base = readFile(fixture("dipep_std.psf"));
    const std::string noDihedral = readtest::replaceOnce(
        readtest::replaceOnce(base, "       4 !NPHI: dihedrals", "       3 !NPHI: dihedrals"),
        "       2       3       5       6       4       3       5       6\n", "       2       3       5       6\n");
    // the angles 2-3-4 and 2-3-5 gone; the one centred on 5 (3-5-6) too
    const std::string fewAngles = readtest::replaceOnce(
        readtest::replaceOnce(base, "       7 !NTHETA: angles", "       4 !NTHETA: angles"),
        "       1       2       3       2       3       4       2       3       5\n"
        "       4       3       5       3       5       6       5       6       7\n",
        "       1       2       3       4       3       5       5       6       7\n");
    const struct {
        const char* what;
        std::string text;
        long two, twoLeft, three, threeLeft;
    } cases[] = {
        {"every angle and dihedral", base, 5, 0, 4, 0},
        {"a dihedral left out", noDihedral, 5, 0, 4, 1},
        {"three angles left out", fewAngles, 5, 3, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF psf;
        std::string log;
        ASSERT_TRUE(readText(c.text, &ff, &psf, &log)) << log;
        const CmdPSF::tlistgaps_ g = psf.CountListGaps();
        EXPECT_EQ(g.two, c.two);
        EXPECT_EQ(g.twoLeft, c.twoLeft);
        EXPECT_EQ(g.three, c.three);
        EXPECT_EQ(g.threeLeft, c.threeLeft);
        const size_t at = log.find("* the angles and dihedrals of \"");
        if (c.twoLeft == 0 && c.threeLeft == 0) {
            EXPECT_EQ(at, std::string::npos) << log;
            continue;
        }
        const std::string tail = "\" do not cover its bonds: " + std::to_string(c.twoLeft) + " of its " +
                                 std::to_string(c.two) + " atom pairs two bonds apart are the ends of no angle and " +
                                 std::to_string(c.threeLeft) + " of its " + std::to_string(c.three) +
                                 " pairs three bonds apart the ends of no dihedral; exclusions and 1-4 pairs come "
                                 "from these lists, so those pairs interact in full\n";
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find(tail, at), std::string::npos) << log;
    }
}
