// CHARMM parameter file reader: sections, continuation lines, comments,
// CMAP blocks, appending, and what a failed read leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "fftest_util.h"
#include "forcefield/dazuro.h"

namespace {

// Atom types for the small files written in these tests.
void addTypes(CdaZuro& ff)
{
    const char* names[] = {"CT1", "CT2", "NH1", "C", "O", "HA"};
    for (const char* n : names) ff.AddParaType(n, 12.0, 0, 0, 0);
}

// A CMAP block of grid size n in CHARMM's layout (rows of 5+5+5+5+4 values
// for n = 24), with a comment line before each row; value = row + col/100.
std::string cmapBlock(int n)
{
    std::string s = "C NH1 CT1 C NH1 CT1 C NH1 " + std::to_string(n) + " ! backbone\n";
    char v[32];
    for (int i = 0; i < n; i++) {
        s += "\n!" + std::to_string(-180 + i * 360 / n) + "\n";
        int col = 0;
        while (col < n) {
            for (int k = 0; k < 5 && col < n; k++, col++) {
                snprintf(v, sizeof(v), " %.2f", i + col / 100.0);
                s += v;
            }
            s += "\n";
        }
    }
    return s;
}

}  // namespace

TEST(FFCharmmPrm, NonbondedHeadContinuedWithHyphen)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm",
                      "* title line 1 2 3\n"
                      "NONBONDED nbxmod 5 atom cdiel fshift vatom vdistance vfswitch -\n"
                      "cutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0 e14fac 1.0 wmin 1.5\n"
                      "CT1 0.0 -0.02 2.275 0.0 -0.01 1.9 ! alkane\n");
    CdaZuro ff;
    addTypes(ff);
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    ASSERT_EQ(ff.m_vdws.size(), 1u);
    EXPECT_STREQ(ff.m_vdws[0].m_type.c_str(), "CT1");
    EXPECT_STREQ(ff.m_vdws[0].m_comment, "alkane");
    EXPECT_STREQ(ff.m_name.c_str(), "CHARMM Force Field");

    // blanks or a comment after the hyphen: it still continues the line
    for (const char* tail : {" ", "\t ", " ! the cutoffs follow", "! the cutoffs follow"}) {
        fftest::writefile(dir / "b.prm",
                          std::string("NONBONDED nbxmod 5 atom cdiel fshift vatom vdistance vfswitch -") + tail +
                              "\n"
                              "cutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0 e14fac 0.5 wmin 1.5\n"
                              "CT1 0.0 -0.02 2.275\n");
        fftest::LogCapture log;
        EXPECT_TRUE(ff.ReadRaraCharmmPara((dir / "b.prm").c_str(), false)) << tail << "\n" << log.text();
        EXPECT_FALSE(log.has("**")) << tail << "\n" << log.text();
        EXPECT_EQ(ff.m_vdws.size(), 1u) << tail;
        EXPECT_EQ(ff.m_e14fac, 0.5) << tail;
    }
}

// Every word a NONBONDED head line holds in the files in use (the shared
// data's CHARMM22/27/36 files: nbxmod 5 atom cdiel shift|fshift vatom
// vdistance vswitch|vfswitch cutnb ctofnb ctonnb eps 1.0 e14fac 1.0 wmin) and
// in files written elsewhere (OPLS conversions with geom, CHARMM19 with
// e14fac 0.4, an Amber export with e14fac 0.8333...): the model this
// program computes, the script's cutoffs, or taken over (e14fac); every
// other model refused naming the word, after the whole file was read.
TEST(FFCharmmPrm, NonbondedHeadWords)
{
    struct Case {
        const char* head;      // the head line (a hyphen continues it)
        bool loads;
        double e14fac;         // < 0: none given
        const char* message;   // a line the log holds ("" for none)
    };
    const Case cases[] = {
        {"NONBONDED nbxmod  5 atom cdiel shift vatom vdistance vswitch -\n"
         "cutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0 e14fac 1.0 wmin 1.5",
         true, 1.0, ""},
        {"NONBONDED nbxmod  5 atom cdiel fshift vatom vdistance vfswitch -\n"
         "cutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0 e14fac 0.8333333333333334 wmin 1.5",
         true, 0.8333333333333334, ""},
        {"NBONDS  NBXMOD 5  ATOM CDIEL SWITCH VATOM VDISTANCE VSHIFT CUTNB 8.0 CTOFNB 7.5 CTONNB 6.5 EPS 1.0 "
         "E14FAC 0.4 WMIN 1.5",
         true, 0.4, ""},
        {"NONBONDED cdie fswitch vfsw arith ctexnb 999 cutim 14 inbfrq -1 imgfrq -1 e14f 0.5", true, 0.5, ""},
        {"NONBONDED", true, -1, ""},
        // a hyphen with a blank or a comment after it continues the line
        {"NONBONDED nbxmod 5 atom cdiel vatom - \ncutnb 14.0 e14fac 0.5", true, 0.5, ""},
        {"NONBONDED nbxmod 5 atom cdiel vatom - ! cutoffs next\ncutnb 14.0", true, -1, ""},
        // e14fac twice: the same value is one; two values are refused
        {"NONBONDED e14fac 0.5 -\ncutnb 14.0 e14fac 0.5", true, 0.5, ""},
        {"NONBONDED e14fac 0.5 -\ncutnb 14.0 e14fac 1.0", false, 0.5,
         "gives e14fac 1.0: a second 1-4 electrostatic scale, where the line gave e14fac 0.5 before; give one"},
        {"NONBONDED nbxmod 5 atom cdiel switch vatom vdistance vswitch -\n"
         "cutnb 14.0 ctofnb 12.0 ctonnb 11.5 eps 1.0 e14fac 0.5 wmin 1.5 geom",
         false, 0.5, "gives geom: geometric combination of the Lennard-Jones parameters"},
        {"NONBONDED nbxmod 5 group cdiel", false, -1, "gives group: group-based electrostatic cutoffs"},
        {"NONBONDED nbxmod 5 atom vgroup cdiel", false, -1, "gives vgroup: group-based van der Waals cutoffs"},
        {"NONBONDED nbxmod 5 atom rdiel eps 4.0", false, -1, "gives rdiel: a distance-dependent dielectric"},
        {"NONBONDED nbxmod 5 atom cdiel eps 4.0", false, -1,
         "gives eps 4.0: a dielectric constant other than 1 for these parameters; set the dielectric constant with "
         "nonbond eps="},
        {"NONBONDED nbxmod 3 atom cdiel", false, -1, "gives nbxmod 3: other exclusions than this program's"},
        {"NONBONDED nbxmod -5 atom cdiel", false, -1, "gives nbxmod -5: other exclusions"},
        {"NONBONDED atom cdiel e14fac -1", false, -1, "gives e14fac -1: a negative scale of the 1-4 electrostatics"},
        {"NONBONDED atom cdiel e14fac", false, -1, "gives e14fac: no number after it"},
        {"NONBONDED atom cdiel e14fac half", false, -1, "gives e14fac: no number after it"},
        {"NONBONDED atom cdiel polar 1.0", false, -1,
         "gives polar: a word this program does not read on that line, and one that may change the energy"},
    };
    for (const Case& c : cases) {
        fftest::ScratchDir dir;
        fftest::writefile(dir / "a.prm", std::string("* head words\n*\nBONDS\nCT1 CT2 222.5 1.53\n") + c.head +
                                             "\nCT1 0.0 -0.02 2.275 0.0 -0.01 1.9\nCT2 0.0 -0.055 2.175\nEND\n");
        CdaZuro ff;
        addTypes(ff);
        fftest::LogCapture log;
        EXPECT_EQ(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false), c.loads) << c.head << "\n" << log.text();
        // the entries are read whole either way, and no option becomes one
        EXPECT_EQ(ff.m_vdws.size(), 2u) << c.head;
        EXPECT_EQ(ff.m_hase14fac, c.e14fac >= 0) << c.head;
        if (c.e14fac >= 0) EXPECT_EQ(ff.m_e14fac, c.e14fac) << c.head;
        if (*c.message) {
            EXPECT_TRUE(log.has(std::string("** the NONBONDED line (line 5) of parameter file \"") +
                                (dir / "a.prm") + "\" " + c.message))
                << c.head << "\n" << log.text();
        } else {
            EXPECT_FALSE(log.has("**")) << c.head << "\n" << log.text();
        }
    }
    // a second file read without the option gives none
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm", "NONBONDED e14fac 0.5\nCT1 0.0 -0.02 2.275\n");
    fftest::writefile(dir / "b.prm", "NONBONDED\nCT1 0.0 -0.02 2.275\n");
    CdaZuro ff;
    addTypes(ff);
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    EXPECT_TRUE(ff.m_hase14fac);
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "b.prm").c_str(), true));
    EXPECT_FALSE(ff.m_hase14fac);
}

TEST(FFCharmmPrm, SectionWordsAndEntryLines)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm",
                      "* BONDS in a title is not a section\n"
                      "CT1 CT2 1 1\n"
                      "bonds\n"
                      "CT1 CT2 222.5 1.53 ! lower-case section word\n"
                      "BOND\n"  // not a section word: a short line of the bonds section
                      "CT1\n"
                      "END\n"
                      "ANGLES\n"
                      "NH1 CT1 C 50.0 107.0 35.0 2.42 ! with UB\n"
                      "DIHEDRALS\n"
                      "X CT1 NH1 X 0.0 1 0.0\n"
                      "IMPROPERS\n"  // the CGenFF spelling
                      "O X X C 120 0 0\n"
                      "NBFIX\n"
                      "O HA -0.1 2.9\n"
                      "HBOND CUTHB 0.5\n"
                      "CT1 CT2 9 9\n"
                      "END\n");
    CdaZuro ff;
    addTypes(ff);
    fftest::LogCapture log;
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false)) << log.text();
    ASSERT_EQ(ff.m_bonds.size(), 1u);
    EXPECT_DOUBLE_EQ(ff.m_bonds[0].m_k, 222.5);
    ASSERT_EQ(ff.m_angls.size(), 1u);
    EXPECT_DOUBLE_EQ(ff.m_angls[0].m_kub, 35.0);
    EXPECT_DOUBLE_EQ(ff.m_angls[0].m_s0, 2.42);
    EXPECT_STREQ(ff.m_angls[0].m_comment, "with UB");
    ASSERT_EQ(ff.m_dihes.size(), 1u);
    EXPECT_EQ(ff.m_dihes[0].m_itype1, DAZURO_WILDTYPE);
    ASSERT_EQ(ff.m_imprs.size(), 1u);
    EXPECT_EQ(ff.m_vdwpairs.size(), 1u);
    EXPECT_FALSE(log.has("bad number"));
}

TEST(FFCharmmPrm, CmapBlockWithCommentRows)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm", "CMAP\n" + cmapBlock(24) + "\nNONBONDED\nCT1 0.0 -0.02 2.275\n");
    CdaZuro ff;
    addTypes(ff);
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    ASSERT_EQ(ff.m_cmaps.size(), 1u);
    const CdaZuro_Cmap& m = ff.m_cmaps[0];
    EXPECT_EQ(m.m_n, 24);
    EXPECT_DOUBLE_EQ(m.m_v[0], 0.0);
    EXPECT_DOUBLE_EQ(m.m_v[23], 0.23);
    EXPECT_DOUBLE_EQ(m.m_v[24 * 5 + 7], 5.07);
    EXPECT_DOUBLE_EQ(m.m_v[575], 23.23);
    EXPECT_STREQ(m.m_comment, "backbone");
    EXPECT_EQ(ff.m_vdws.size(), 1u);  // reading goes on after the block
}

TEST(FFCharmmPrm, CmapOfAnotherSizeIsReadOver)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm", "CMAP\n" + cmapBlock(16) + "NONBONDED\nCT1 0.0 -0.02 2.275\n");
    CdaZuro ff;
    addTypes(ff);
    fftest::LogCapture log;
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    EXPECT_TRUE(ff.m_cmaps.empty());
    EXPECT_EQ(ff.m_vdws.size(), 1u);
    EXPECT_EQ(log.text().find("cmap"), std::string::npos);  // without a message
}

TEST(FFCharmmPrm, TruncatedCmapIsReported)
{
    fftest::ScratchDir dir;
    std::string block = cmapBlock(24);
    block = block.substr(0, block.size() / 2);
    fftest::writefile(dir / "a.prm", "CMAP\n" + block);
    CdaZuro ff;
    addTypes(ff);
    fftest::LogCapture log;
    EXPECT_FALSE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    EXPECT_TRUE(ff.m_cmaps.empty());
    EXPECT_TRUE(log.has("Error on load cmap C NH1 CT1"));
    EXPECT_TRUE(log.has("** 1 parameter entries of file"));
}

TEST(FFCharmmPrm, AppendedFileOverridesAndPlainReadReplaces)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm", "BONDS\nCT1 CT2 100 1.5\nCT1 C 250 1.49\n");
    fftest::writefile(dir / "b.prm", "BONDS\nCT2 CT1 200 1.6\n");
    CdaZuro ff;
    addTypes(ff);
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "b.prm").c_str(), true));
    const int ct1 = ff.GetTypeAtom("CT1"), ct2 = ff.GetTypeAtom("CT2");
    EXPECT_EQ(ff.m_bonds.size(), 2u);  // one entry per atom types: the later replaces the earlier
    EXPECT_DOUBLE_EQ(ff.m_bonds[ff.GetTypeBond(ct1, ct2)].m_k, 200);
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "b.prm").c_str(), false));
    EXPECT_EQ(ff.m_bonds.size(), 1u);
    EXPECT_EQ(ff.m_atomtypes.size(), 6u);  // atom types stay
}

TEST(FFCharmmPrm, WithoutAtomTypesEverythingIsReportedButLoaded)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm", "BONDS\nCT1 CT2 100 1.5\n");
    CdaZuro ff;
    fftest::LogCapture log;
    EXPECT_FALSE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    EXPECT_TRUE(log.has("Unknown type name CT1 in bondtypes\n"));
    EXPECT_TRUE(log.has("Total 1 error found on checking parameters\n"));
    ASSERT_EQ(ff.m_bonds.size(), 1u);
    EXPECT_EQ(ff.m_bonds[0].m_itype1, -1);
}

TEST(FFCharmmPrm, MissingFileLeavesTheForceFieldAlone)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm", "BONDS\nCT1 CT2 100 1.5\n");
    CdaZuro ff;
    addTypes(ff);
    ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    ff.m_name = "mine";
    fftest::LogCapture log;
    EXPECT_FALSE(ff.ReadRaraCharmmPara((dir / "typo.prm").c_str(), false));
    EXPECT_TRUE(log.has("* failed to open file \""));
    EXPECT_EQ(ff.m_bonds.size(), 1u);
    EXPECT_STREQ(ff.m_name.c_str(), "mine");
}

TEST(FFCharmmPrm, FixtureFile)
{
    CdaZuro ff;
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadRaraCharmmPara(fftest::fixture("mini.prm").c_str(), false));
    EXPECT_EQ(ff.m_bonds.size(), 12u);  // 13 lines, CT1 C given twice
    EXPECT_EQ(ff.m_angls.size(), 20u);
    EXPECT_EQ(ff.m_dihes.size(), 8u);
    EXPECT_EQ(ff.m_imprs.size(), 3u);
    EXPECT_EQ(ff.m_cmaps.size(), 1u);
    EXPECT_EQ(ff.m_vdws.size(), 11u);
    EXPECT_EQ(ff.m_vdwpairs.size(), 2u);
    const int ct1 = ff.GetTypeAtom("CT1"), c = ff.GetTypeAtom("C");
    EXPECT_DOUBLE_EQ(ff.m_bonds[ff.GetTypeBond(c, ct1)].m_k, 251.0);  // the later line
}

// A line too long for the text reader, after the checked head of the file,
// ends the read early: the read fails instead of loading half a file.
TEST(FFCharmmPrm, OverlongLineFailsTheRead)
{
    fftest::ScratchDir dir;
    std::string head = "BONDS\n";
    for (int i = 0; i < 120; i++) head += "! filler line\n";
    const std::string tail = "CT1 CT2 100 1.5\n";
    fftest::writefile(dir / "a.prm", head + "! " + std::string(200001, 'x') + "\n" + tail);
    fftest::writefile(dir / "a.rtf", "MASS -1 CT1 12.011 C\n" + head.substr(6) + "! " +
                                         std::string(200001, 'x') + "\nMASS -1 CT2 12.011 C\n");
    CdaZuro ff;
    addTypes(ff);
    fftest::LogCapture log;
    EXPECT_FALSE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    EXPECT_TRUE(log.has("is longer than 200000 characters"));
    CdaZuro top;
    EXPECT_FALSE(top.ReadTopsCharmm((dir / "a.rtf").c_str(), false));
}

// Section heads are matched on their first four characters (PHI and END
// whole), as files of other projects spell them: BOND/ANGLE/DIHEDRAL of the
// OPLS-AA conversions, THETAS/PHI/IMPHI/NBONDS of older CHARMM files.
TEST(FFCharmmPrm, SectionHeadsByTheirFirstFourCharacters)
{
    struct Case {
        const char* name;
        const char* heads[5];  // bonds, angles, dihedrals, impropers, nonbonded
    };
    const Case cases[] = {
        {"full words", {"BONDS", "ANGLES", "DIHEDRALS", "IMPROPER", "NONBONDED"}},
        {"OPLS-AA spelling", {"BOND", "ANGLE", "DIHEDRAL", "IMPROPERS", "NONBONDED"}},
        {"old CHARMM spelling", {"BOND", "THETAS", "PHI", "IMPHI", "NBONDS"}},
        {"lower case", {"bonds", "thet", "phi", "imph", "nbon"}},
    };
    for (const Case& c : cases) {
        fftest::ScratchDir dir;
        fftest::writefile(dir / "a.prm", std::string("* ") + c.name + "\n*\n" + c.heads[0] +
                                             "\nCT1 CT2 222.5 1.53\n" + c.heads[1] + " ! angles\n" +
                                             "NH1 CT1 C 50.0 107.0\nHA CT1 C 33.0 109.5\n" + c.heads[2] +
                                             "\nX CT1 NH1 X 0.0 1 0.0\n" + c.heads[3] + "\nO X X C 120 0 0\n" +
                                             c.heads[4] + "\nCT1 0.0 -0.02 2.275\nEND\n");
        CdaZuro ff;
        addTypes(ff);
        fftest::LogCapture log;
        EXPECT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false)) << c.name << "\n" << log.text();
        EXPECT_EQ(ff.m_bonds.size(), 1u) << c.name;
        EXPECT_EQ(ff.m_angls.size(), 2u) << c.name;
        EXPECT_EQ(ff.m_dihes.size(), 1u) << c.name;
        EXPECT_EQ(ff.m_imprs.size(), 1u) << c.name;
        EXPECT_EQ(ff.m_vdws.size(), 1u) << c.name;
        EXPECT_FALSE(log.has("bad number")) << c.name;
    }
}

// Lines under a head the reader does not know are counted and reported, not
// dropped in silence; reading goes on at the next known head.
TEST(FFCharmmPrm, LinesUnderUnknownHeadsAreReported)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm",
                      "BONDS\nCT1 CT2 222.5 1.53\n"
                      "ANGELS\n"  // misspelt
                      "NH1 CT1 C 50.0 107.0\nHA CT1 C 33.0 109.5\n! a comment\n\n"
                      "THOLE\nCT1 CT2 2.6\n"
                      "NONBONDED\nCT1 0.0 -0.02 2.275\n"
                      "PHIX\n"  // not PHI: an unknown head
                      "X CT1 NH1 X 0.0 1 0.0\nEND\n");
    CdaZuro ff;
    addTypes(ff);
    fftest::LogCapture log;
    EXPECT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false)) << log.text();
    EXPECT_EQ(ff.m_bonds.size(), 1u);
    EXPECT_TRUE(ff.m_angls.empty());
    EXPECT_TRUE(ff.m_dihes.empty());
    EXPECT_EQ(ff.m_vdws.size(), 1u);
    EXPECT_TRUE(log.has("** unknown section ANGELS in line 3 of parameter file")) << log.text();
    EXPECT_TRUE(log.has("** unknown section THOLE in line 8 of parameter file"));
    EXPECT_TRUE(log.has("** unknown section PHIX in line 12 of parameter file"));
    EXPECT_TRUE(log.has("* 4 lines under unknown section heads of parameter file"));
}

// A stream file: its topology part ("read rtf" to END) holds BOND, ANGL and
// CMAP lines that are no parameter heads, and commands stand between parts.
TEST(FFCharmmPrm, StreamFileReadsOnlyItsParameterParts)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.str",
                      "* stream\n*\nread rtf card append\n* topology\n*\n36 1\n"
                      "RESI XX 0.0\nATOM C1 CT1 0.0\nATOM C2 CT2 0.0\nBOND C1 C2\nANGL C1 C2 C1\n"
                      "CMAP -C N CA C N CA C +N\nIMPR C1 C2 C1 C2\nEND\n\n"
                      "read para card flex append\n* parameters\n*\nBONDS\nCT1 CT2 222.5 1.53\nEND\n"
                      "set para\nif ?NUMNODE gt 1 set para node 0\nWRNLEV -1 @PARA\n"
                      "read para card flex append\nNBFIX\nO HA -0.1 2.9\nEND\nreturn\n");
    CdaZuro ff;
    addTypes(ff);
    fftest::LogCapture log;
    EXPECT_TRUE(ff.ReadRaraCharmmPara((dir / "a.str").c_str(), false)) << log.text();
    EXPECT_EQ(ff.m_bonds.size(), 1u);
    EXPECT_TRUE(ff.m_angls.empty());
    EXPECT_TRUE(ff.m_imprs.empty());
    EXPECT_TRUE(ff.m_cmaps.empty());
    EXPECT_EQ(ff.m_vdwpairs.size(), 1u);
    EXPECT_FALSE(log.has("**")) << log.text();
}

// A type missing from the topology is named once, with the count of the
// other places that name it, instead of once per parameter entry.
TEST(FFCharmmPrm, OneLinePerUnknownTypeName)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "a.prm",
                      "BONDS\nCT1 CX 100 1.5\nCX C 100 1.5\nCX CX 100 1.5\nCT1 CT2 100 1.5\n"
                      "ANGLES\nCX CT1 C 50 107\nCT1 CY C 50 107\n");
    CdaZuro ff;
    addTypes(ff);
    fftest::LogCapture log;
    EXPECT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false));
    EXPECT_EQ(log.count("Unknown type name"), 2) << log.text();
    EXPECT_TRUE(log.has("Unknown type name CX in bondtypes and 4 more places\n"));
    EXPECT_TRUE(log.has("Unknown type name CY in angltypes\n"));
    EXPECT_TRUE(log.has("* 5 parameter entries name atom types that are not loaded; they are ignored\n"));
}

namespace {

// The terms of the dihedral CT1 C NH1 CT1 the force field uses, as "K/n/d"
// words in list order.
std::string termsOf(const CdaZuro& ff)
{
    std::string s;
    for (int k :
         ff.GetTypeDihe(ff.GetTypeAtom("CT1"), ff.GetTypeAtom("C"), ff.GetTypeAtom("NH1"), ff.GetTypeAtom("CT1"))) {
        const CdaZuro_Dihe& d = ff.m_dihes[(size_t)k];
        char w[64];
        snprintf(w, sizeof(w), "%s%g/%g/%g", s.empty() ? "" : " ", d.m_k, d.m_n, d.m_delta);
        s += w;
    }
    return s;
}

}  // namespace

// Repeated dihedral lines: an identical repeat is taken once, wherever it
// stands (just below, after the next entry, written the other way round,
// in a file appended); a later block of the same four types replaces the
// whole earlier set, told on a "*" line naming both places; a line of other
// numbers just below a block is one more term of that block.
TEST(FFCharmmPrm, RepeatedDihedralLines)
{
    const std::string block = "CT1 C NH1 CT1 1.6 1 0.0\nCT1 C NH1 CT1 2.5 2 180.0\nCT1 C NH1 CT1 0.2 3 0.0\n";
    const std::string other = "HA CT1 CT2 HA 0.2 3 0.0\n";
    const std::string both = "1.6/1/0 2.5/2/180 0.2/3/0";
    const struct {
        const char* what;
        std::string first, appended;  // DIHEDRALS lines of a file, and of one appended ("": none)
        const char* terms;
        const char* told;  // a line the log holds ("": no "*" line of a replacement)
    } cases[] = {
        {"as written", block, "", both.c_str(), ""},
        {"third term twice, adjacent", block + "CT1 C NH1 CT1 0.2 3 0.0\n", "", both.c_str(), ""},
        {"third term again after the next entry", block + other + "CT1 C NH1 CT1 0.2 3 0.0\n", "", both.c_str(), ""},
        {"third term again, the other way round", block + other + "CT1 NH1 C CT1 0.2 3 0.0\n", "", both.c_str(), ""},
        {"the block in a file appended", block, block, both.c_str(), ""},
        {"one term again in a file appended", block, "CT1 C NH1 CT1 2.5 2 180.0\n", both.c_str(), ""},
        {"another term just below: one more term", block + "CT1 C NH1 CT1 0.3 4 0.0\n", "",
         "1.6/1/0 2.5/2/180 0.2/3/0 0.3/4/0", ""},
        {"a later block after the next entry", block + other + "CT1 C NH1 CT1 0.4 3 0.0\n", "", "0.4/3/0",
         "* dihedral CT1 C NH1 CT1 at line 6 of"},
        {"a one-line refit appended", block, "CT1 C NH1 CT1 0.4 3 0.0\n", "0.4/3/0",
         "replaces the 3 terms at line 2 of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fftest::ScratchDir dir;
        fftest::writefile(dir / "a.prm", "DIHEDRALS\n" + c.first + "END\n");
        fftest::writefile(dir / "b.prm", "DIHEDRALS\n" + c.appended + "END\n");
        CdaZuro ff;
        addTypes(ff);
        fftest::LogCapture log;
        ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "a.prm").c_str(), false)) << log.text();
        if (!c.appended.empty()) ASSERT_TRUE(ff.ReadRaraCharmmPara((dir / "b.prm").c_str(), true)) << log.text();
        EXPECT_EQ(termsOf(ff), c.terms) << log.text();
        if (*c.told)
            EXPECT_TRUE(log.has(c.told)) << log.text();
        else
            EXPECT_FALSE(log.has("replaces")) << log.text();
    }
}
