// CHARMM topology reader: MASS records and their numbers, residue and patch
// blocks, term generation and the messages of the finishing step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fftest_util.h"
#include "forcefield/dazuro.h"

namespace {

const char* TYPES =
    "MASS -1 HN 1.008 H\nMASS -1 NH1 14.007 N\nMASS -1 CT1 12.011 C\nMASS -1 HA 1.008 H\n"
    "MASS -1 C 12.011 C\nMASS -1 O 15.999 O\n";

// Reads a topology made of TYPES and the given block text.
bool readTop(CdaZuro& ff, fftest::ScratchDir& dir, const std::string& blocks, bool append = false)
{
    fftest::writefile(dir / "t.rtf", std::string(append ? "" : TYPES) + blocks);
    return ff.ReadTopsCharmm((dir / "t.rtf").c_str(), append);
}

std::vector<int> V(std::initializer_list<int> l)
{
    return std::vector<int>(l);
}

// A chain N-CA-C with HN on N and O on C.
const char* CHAIN =
    "RESI CHN 0.0\nGROUP\nATOM N NH1 -0.3\nATOM HN HN 0.3\nATOM CA CT1 0.0\nATOM C C 0.5\nATOM O O -0.5\n"
    "BOND N HN N CA CA C C O\n";

}  // namespace

TEST(FFCharmmTop, FixtureTemplates)
{
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false)) << log.text();
    EXPECT_TRUE(log.has("## Total 11 atom types load\n"));
    ASSERT_EQ(ff.m_atomtypes.size(), 11u);
    for (int k = 0; k < 11; k++) EXPECT_EQ(ff.m_atomtypes[k].m_charmmid, k + 1);  // MASS -1 numbered in order
    EXPECT_STREQ(ff.m_atomtypes[ff.GetTypeAtom("NH3")].m_element.c_str(), "O");  // carried from the line before
    EXPECT_STREQ(ff.m_atomtypes[0].m_comment, "amide hydrogen");
    ASSERT_EQ(ff.m_residues.size(), 3u);
    ASSERT_EQ(ff.m_presidues.size(), 1u);

    const CmdFFTopRes* ala = ff.GetResidue("ala");
    ASSERT_NE(ala, nullptr);
    EXPECT_FALSE(ala->m_bpatch);
    EXPECT_EQ(ala->m_atoms.size(), 10u);
    EXPECT_EQ(ala->m_groups.size(), 3u);
    EXPECT_EQ(ala->m_groups[1].size(), 4);
    EXPECT_STREQ(ala->m_patchfirst.c_str(), "NTER");  // the DEFA line
    EXPECT_STREQ(ala->m_patchlast.c_str(), "NONE");
    EXPECT_EQ(ala->m_bonds.size(), 2u * 10);  // nine single bonds, the double bond last
    EXPECT_STREQ(ala->m_bonds[18].c_str(), "O");
    EXPECT_EQ(ala->m_bonds_next.size(), 2u);
    EXPECT_EQ(ala->m_ibonds.size(), 2u * 9);
    EXPECT_EQ(ala->m_imprs_prev.size(), 4u);
    EXPECT_EQ(ala->m_imprs_next.size(), 4u);
    EXPECT_TRUE(ala->m_iimprs.empty());
    EXPECT_EQ(ala->m_iangls.size(), 3u * 14);  // generated
    EXPECT_EQ(ala->m_idihes.size(), 4u * 15);
    EXPECT_EQ(ala->m_cmaps.size(), 8u);
    EXPECT_EQ(ala->m_ics.size(), 10u);
    EXPECT_TRUE(ala->m_ics[0].IsImproper());
    EXPECT_DOUBLE_EQ(ala->m_ics[6].m_dihe, -118.0);
    EXPECT_EQ(ala->m_acceptors.size(), 2u);

    const CmdFFTopRes* tip = ff.GetResidue("TIP3");
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->m_bautoangl);  // an ANGLE line
    EXPECT_FALSE(tip->m_bautodihe);
    EXPECT_EQ(tip->m_iangls, V({1, 0, 2}));
    EXPECT_TRUE(tip->m_idihes.empty());
    EXPECT_STREQ(tip->m_patchfirst.c_str(), "NONE");
    EXPECT_EQ(tip->m_acceptors.size(), 2u);
    EXPECT_TRUE(tip->m_acceptors[1].isEmpty());

    const CmdFFTopRes* nter = ff.GetPResidue("NTER");
    ASSERT_NE(nter, nullptr);
    EXPECT_TRUE(nter->m_bpatch);
    EXPECT_EQ(nter->m_delatoms.size(), 1u);
    EXPECT_TRUE(nter->m_ibonds.empty());  // patches keep names only
    EXPECT_EQ(nter->m_bonds.size(), 6u);
    EXPECT_EQ(ff.GetResidue("NTER"), nullptr);
}

TEST(FFCharmmTop, MassNumbersAcrossFiles)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    fftest::writefile(dir / "a.rtf", "MASS 5 CT1 12.011 C\nMASS -1 HA 1.008 H\n");
    fftest::writefile(dir / "b.rtf", "MASS -1 OT 15.999 O\nMASS 3 HT 1.008 H\n");
    fftest::writefile(dir / "c.rtf", "MASS 6 XX 1.0 H\n");
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "a.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "b.rtf").c_str(), true));
    EXPECT_TRUE(log.has("## Total 2 new atom types loaded\n"));
    EXPECT_EQ(ff.GetTypeAtomCharmm("CT1"), 5);
    EXPECT_EQ(ff.GetTypeAtomCharmm("HA"), 6);
    EXPECT_EQ(ff.GetTypeAtomCharmm("OT"), 7);
    EXPECT_EQ(ff.GetTypeAtomCharmm("HT"), 3);
    // an explicit number already held rejects the file
    EXPECT_FALSE(ff.ReadTopsCharmm((dir / "c.rtf").c_str(), true));
    EXPECT_TRUE(log.has("** MASS number 6 of atom type XX is already used by atom type HA (line 2 of \"" +
                        (dir / "a.rtf") +
                        "\"): a file appended must not number its types as those loaded are; a stream meant for "
                        "appending numbers them MASS -1 (write its MASS lines so), or the residues of the topology "
                        "loaded serve without it\n"));
    EXPECT_TRUE(log.has("** the MASS line 1 of \"" + (dir / "c.rtf") +
                        "\" is refused, and the file is not read past it: MASS 6 XX 1.0 H\n"));
    EXPECT_EQ(ff.GetTypeAtom("XX"), -1);
    // a plain read starts the numbering again
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "c.rtf").c_str(), false));
    EXPECT_EQ(ff.m_atomtypes.size(), 1u);
}

// A type read again (a stream loaded twice, a stream that carries types of
// the topology) is taken whatever its numbering, alike in name, mass and
// element: MASS -1 lines and numbered ones, under the same number or
// another.  One that differs is refused naming both files and lines.
TEST(FFCharmmTop, RepeatedMassLines)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    fftest::writefile(dir / "top.rtf", "MASS 23 C3 12.011 C\nMASS 24 HT 1.008 H\n");
    fftest::writefile(dir / "s.str", "* stream\nread rtf card append\nMASS -1 HT 1.008 H\nMASS -1 OT 15.999 O\nEND\n");
    fftest::writefile(dir / "model.str", "MASS 445 C3 12.011 C\nMASS 446 NX 14.007 N\n");
    fftest::writefile(dir / "other.str", "MASS 447 HX 1.008 H\nMASS 448 C3 14.007 N\n");
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "top.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "s.str").c_str(), true)) << log.text();
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "s.str").c_str(), true)) << log.text();
    EXPECT_TRUE(log.has("* 2 MASS lines of \"" + (dir / "s.str") +
                        "\" repeat atom types loaded already (name, mass and "
                        "element alike): the types loaded serve\n"))
        << log.text();
    EXPECT_EQ(ff.m_atomtypes.size(), 3u);
    EXPECT_EQ(ff.GetTypeAtomCharmm("OT"), 25);
    // the same type under another number: the number loaded stands
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "model.str").c_str(), true)) << log.text();
    EXPECT_TRUE(
        log.has("* 1 of them give the type another MASS number than it has (the first: C3, 445 here, 23 loaded "
                "(line 1 of \"" +
                (dir / "top.rtf") + "\")): the number loaded stands"))
        << log.text();
    EXPECT_EQ(ff.GetTypeAtomCharmm("C3"), 23);
    EXPECT_EQ(ff.GetTypeAtomCharmm("NX"), 446);
    // another type of a name loaded: refused, naming both
    EXPECT_FALSE(ff.ReadTopsCharmm((dir / "other.str").c_str(), true));
    EXPECT_TRUE(
        log.has("** atom type C3 (MASS number 23) is loaded already with mass 12.011 and element C (line 1 of \"" +
                (dir / "top.rtf") + "\"); line 2 of \"" + (dir / "other.str") +
                "\" gives it mass 14.007 and element N: a type appended again must be the one loaded; give "
                "this file's type a name of its own (in its MASS line and in the residues and parameters that "
                "use it), or leave out one of the two files\n"))
        << log.text();
    EXPECT_TRUE(log.has("** the MASS line 2 of \"" + (dir / "other.str") +
                        "\" is refused, and the file is not read past it: MASS 448 C3 14.007 N\n"));
    EXPECT_EQ(ff.GetTypeAtomCharmm("C3"), 23);
}

// A type given once without its element (older CGenFF files) and once with
// it (a ligand's stream, MASS -1) is one type: a missing element agrees with
// any element of the same mass, and the one given is taken, whichever file
// comes first.  Another mass, or two elements that differ, are refused.
TEST(FFCharmmTop, MassWithoutElementAgreesWithOneGiven)
{
    fftest::ScratchDir dir;
    fftest::writefile(dir / "old.rtf", "* older CGenFF\n*\n36 1\nMASS   341 NG2S3     14.00700\nEND\n");
    fftest::writefile(dir / "lig.str",
                      "* ligand\n*\nread rtf card append\n* ligand\n*\n36 1\n"
                      "MASS -1 NG2S3 14.00700 N\nEND\nreturn\n");
    fftest::writefile(dir / "bare.str",
                      "* ligand\n*\nread rtf card append\n* ligand\n*\n36 1\n"
                      "MASS -1 NG2S3 14.00700\nEND\nreturn\n");
    fftest::writefile(dir / "mass.str",
                      "* ligand\n*\nread rtf card append\n* ligand\n*\n36 1\n"
                      "MASS -1 NG2S3 14.00800 N\nEND\nreturn\n");
    fftest::writefile(dir / "elem.str",
                      "* ligand\n*\nread rtf card append\n* ligand\n*\n36 1\n"
                      "MASS -1 NG2S3 14.00700 C\nEND\nreturn\n");
    {
        CdaZuro ff;
        fftest::LogCapture log;
        ASSERT_TRUE(ff.ReadTopsCharmm((dir / "old.rtf").c_str(), false)) << log.text();
        ASSERT_TRUE(ff.ReadTopsCharmm((dir / "lig.str").c_str(), true)) << log.text();
        ASSERT_EQ(ff.m_atomtypes.size(), 1u);
        EXPECT_STREQ(ff.m_atomtypes[0].m_element.c_str(), "N");
        EXPECT_EQ(ff.GetTypeAtomCharmm("NG2S3"), 341);
        // the element given, then none: still N
        ASSERT_TRUE(ff.ReadTopsCharmm((dir / "bare.str").c_str(), true)) << log.text();
        EXPECT_STREQ(ff.m_atomtypes[0].m_element.c_str(), "N");
        EXPECT_FALSE(log.has("**")) << log.text();
        // another element of the same mass, or another mass: refused
        EXPECT_FALSE(ff.ReadTopsCharmm((dir / "elem.str").c_str(), true));
        EXPECT_TRUE(log.has("gives it mass 14.007 and element C: a type appended again must be the one loaded"))
            << log.text();
        EXPECT_FALSE(ff.ReadTopsCharmm((dir / "mass.str").c_str(), true));
        EXPECT_TRUE(log.has("gives it mass 14.008 and element N")) << log.text();
        EXPECT_STREQ(ff.m_atomtypes[0].m_element.c_str(), "N");
    }
    {
        // no element first in the other order: the ligand's N is kept
        CdaZuro ff;
        fftest::LogCapture log;
        ASSERT_TRUE(ff.ReadTopsCharmm((dir / "lig.str").c_str(), false)) << log.text();
        ASSERT_TRUE(ff.ReadTopsCharmm((dir / "old.rtf").c_str(), true)) << log.text();
        ASSERT_EQ(ff.m_atomtypes.size(), 1u);
        EXPECT_STREQ(ff.m_atomtypes[0].m_element.c_str(), "N");
    }
}

TEST(FFCharmmTop, BadMassRecordStopsTheRead)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    EXPECT_FALSE(readTop(ff, dir, "MASS -1 HB\nRESI X 0\nATOM A HN 0\n"));
    EXPECT_TRUE(log.has("** MASS recorder must have more than 3 columns\n"));
    EXPECT_TRUE(log.has("** the MASS line 7 of \"" + (dir / "t.rtf") +
                        "\" is refused, and the file is not read past it: MASS -1 HB\n"));
    EXPECT_EQ(ff.m_atomtypes.size(), 6u);
    EXPECT_TRUE(ff.m_residues.empty());
    EXPECT_FALSE(readTop(ff, dir, "MASS -1 HB abc H\n"));  // a mass that is no number
}

namespace {

// Splits a text into lines, as the reader hands a block to the template.
std::vector<CmdString> lines(const std::string& text)
{
    std::vector<CmdString> v;
    size_t start = 0;
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', start)) {
        v.push_back(CmdString(text.substr(start, p - start).c_str()));
        start = p + 1;
    }
    return v;
}

}  // namespace

TEST(FFCharmmTop, GenerationFlags)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(readTop(ff, dir, std::string(CHAIN) + std::string(CHAIN).replace(5, 3, "CH2") + "ANGL HN N CA\n"))
        << log.text();
    const CmdFFTopRes* a = ff.GetResidue("CHN");
    ASSERT_NE(a, nullptr);
    // angles at N, CA, C; dihedrals HN-N-CA-C and N-CA-C-O
    EXPECT_EQ(a->m_iangls, V({1, 0, 2, 0, 2, 3, 2, 3, 4}));
    EXPECT_EQ(a->m_idihes, V({1, 0, 2, 3, 0, 2, 3, 4}));
    const CmdFFTopRes* b = ff.GetResidue("CH2");
    EXPECT_EQ(b->m_iangls, V({1, 0, 2}));  // written only
    EXPECT_TRUE(b->m_idihes.empty());

    // block-level switches (a line beginning with "auto" never reaches a
    // block through the file reader: it is a file-level record there)
    CmdFFTopRes c;
    std::vector<CmdString> blk = lines(std::string(CHAIN).replace(5, 3, "CH3") + "ANGL HN N CA\nAUTOANGLE yes\n");
    c.BuildFromCharmmFormat(blk, CmdPSF_TypeName(), CmdPSF_TypeName(), true, true);
    EXPECT_EQ(c.m_iangls.size(), 9u);  // written + generated, one duplicate removed
    EXPECT_TRUE(log.has("* duplicated angle HN N CA in residue CH3: taken once\n"));
    EXPECT_TRUE(c.m_idihes.empty());  // the ANGL line turned the dihedrals off
    CmdFFTopRes d;
    blk = lines(std::string(CHAIN).replace(5, 3, "CH4") + "AUTOANGLE\nNOAUTODIHE x\n");
    d.BuildFromCharmmFormat(blk, CmdPSF_TypeName(), CmdPSF_TypeName(), true, true);
    EXPECT_TRUE(d.m_bautoangl);  // a one-word line is ignored
    EXPECT_FALSE(d.m_bautodihe);
    EXPECT_EQ(d.m_iangls.size(), 9u);
    EXPECT_TRUE(d.m_idihes.empty());
    CmdFFTopRes e;
    blk = lines(std::string(CHAIN).replace(5, 3, "CH5") + "NOAUTOANGL x\n");
    e.BuildFromCharmmFormat(blk, CmdPSF_TypeName(), CmdPSF_TypeName(), true, true);
    EXPECT_TRUE(e.m_iangls.empty());
    EXPECT_TRUE(e.m_idihes.empty());  // dihedrals come from generated angles only
    EXPECT_EQ(e.m_orglines.size(), blk.size());
}

TEST(FFCharmmTop, FinishingMessages)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(readTop(ff, dir,
                        std::string(CHAIN) + "BOND HN HN CA N\nDOUBLE O C\nANGL -C N CA\n"
                                             "PRES PAT 0.0\nATOM N NH1 0\nBOND N N N HN HN N\n"));
    // the residue with the line of its RESI record
    const std::string chn = "CHN (line 7 of " + (dir / "t.rtf") + ")\n";
    EXPECT_TRUE(log.has("** invalid bond HN HN in residue " + chn)) << log.text();
    const std::string once = chn.substr(0, chn.size() - 1) + ": taken once\n";
    EXPECT_TRUE(log.has("* duplicated bond N CA in residue " + once));
    EXPECT_TRUE(log.has("* duplicated bond C O in residue " + once));
    EXPECT_TRUE(log.has("** no atom -C found in residue " + chn));
    const CmdFFTopRes* r = ff.GetResidue("CHN");
    EXPECT_EQ(r->m_bonds.size(), 8u);  // N-HN, N-CA, CA-C, C-O
    EXPECT_EQ(r->m_bonds_doub.size(), 2u);
    EXPECT_EQ(r->m_ibonds, V({0, 1, 0, 2, 2, 3, 3, 4}));
    EXPECT_EQ(r->m_angls.size(), 3u);  // kept by name
    EXPECT_TRUE(r->m_iangls.empty());
    const CmdFFTopRes* p = ff.GetPResidue("PAT");
    EXPECT_EQ(p->m_bonds.size(), 6u);  // a patch keeps them as written
}

TEST(FFCharmmTop, RecordFormsAndDefaults)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(readTop(ff, dir,
                        std::string(CHAIN) +
                            "DEFA FIRST NT LAST CT\n"  // after the atoms: applies to this block
                            "BOND N HN CA\n"
                            "ACCEPTOR O\nACCEPTOR O C N\nDONOR HN\n"
                            "PATCH LAST CTX\n"
                            "DELETE BOND N HN CA\n"
                            "IC N CA C O 1.0 2.0 3.0\n"
                            "GROUP 1\nGROUP\nGROUP\n"
                            "DEFA FIRS NT\n"))
        << log.text();
    // each bad line named by the residue and its own line (the file-level
    // DEFA lines between them are counted too)
    const std::string of = " of " + (dir / "t.rtf") + "\n";
    EXPECT_TRUE(log.has("** invalid bond recorder BOND N HN CA in residue CHN in line 16" + of)) << log.text();
    EXPECT_TRUE(log.has("** invalid hydorgen acceptor recorder ACCEPTOR O C N in residue CHN in line 18" + of));
    EXPECT_TRUE(log.has("** invalid hydorgen donor recorder DONOR HN in residue CHN in line 19" + of));
    EXPECT_TRUE(log.has("** invalid delete recorder DELETE BOND N HN CA in residue CHN in line 21" + of));
    EXPECT_TRUE(log.has("** invalid ic recorder IC N CA C O 1.0 2.0 3.0 in residue CHN in line 22" + of));
    EXPECT_TRUE(log.has("** Invalid declare statement in line 26 of \"" + (dir / "t.rtf") + "\": DEFA FIRS NT\n"));
    const CmdFFTopRes* r = ff.GetResidue("CHN");
    EXPECT_EQ(r->m_bonds.size(), 8u);
    EXPECT_EQ(r->m_acceptors.size(), 2u);
    EXPECT_TRUE(r->m_delbonds.empty());
    EXPECT_TRUE(r->m_ics.empty());
    EXPECT_STREQ(r->m_patchfirst.c_str(), "NT");
    EXPECT_STREQ(r->m_patchlast.c_str(), "CTX");
    EXPECT_EQ(r->m_groups.size(), 1u);  // empty groups are not kept
}

// BILD is CHARMM's other word for IC: the nucleic acids of the CHARMM27
// topology write their tables with it.
TEST(FFCharmmTop, BildLinesAreInternalCoordinates)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(readTop(ff, dir,
                        std::string(CHAIN) + "IC N CA C O 1.45 110.0 60.0 120.0 1.23\n"
                                             "BILD HN CA *N C 1.0 120.0 180.0 110.0 1.5\n"))
        << log.text();
    const CmdFFTopRes* r = ff.GetResidue("CHN");
    ASSERT_EQ(r->m_ics.size(), 2u);
    EXPECT_FALSE(r->m_ics[0].IsImproper());
    EXPECT_TRUE(r->m_ics[1].IsImproper());
    EXPECT_TRUE(r->m_ics[1].m_nameI == "HN");
    EXPECT_DOUBLE_EQ(r->m_ics[1].m_dihe, 180.0);
}

// A total charge that the atoms do not add up to fails the read (the
// templates stay) and names the residue and its line; a RESI line without a
// total charge (RESI WEI3 of the CGenFF release) is not checked against one.
TEST(FFCharmmTop, ChargeMismatchFailsButKeepsTheTemplate)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    EXPECT_FALSE(readTop(ff, dir, "RESI Q 1.0\nATOM A HN 0.5\nATOM B HN 0.4998\nRESI R\nATOM A HN 0.1\n"));
    EXPECT_EQ(log.count("**total charge specified is not identical to the summation of partial of atoms"), 1);
    EXPECT_TRUE(log.has("atoms: residue Q (line 7 of " + (dir / "t.rtf") + ") gives 1.0000, its atoms sum to 0.9998\n"))
        << log.text();
    EXPECT_TRUE(log.has("Total 1 error found on checking topologies\n"));
    EXPECT_NE(ff.GetResidue("Q"), nullptr);
    EXPECT_NE(ff.GetResidue("R"), nullptr);

    CdaZuro wei;
    fftest::LogCapture log2;
    EXPECT_TRUE(readTop(wei, dir, "RESI WEI3 ! no total\nATOM A HN 0.2\nATOM B HN -0.2\nRESI Z\nATOM C HN 0.3\n"))
        << log2.text();
    EXPECT_FALSE(log2.has("total charge"));
}

TEST(FFCharmmTop, UnknownAndDuplicatedAtomTypes)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    // types of a force field that is not loaded: reported, not an error
    EXPECT_TRUE(readTop(ff, dir, "RESI G 0\nATOM A CC3162 0\nPRES P 0\nATOM B OC301 0\n"));
    EXPECT_TRUE(log.has("** unknown atom type CC3162 in residue G (line 7 of ")) << log.text();
    EXPECT_TRUE(log.has("** unknown atom type OC301 in patching residue P (line 9 of "));
    EXPECT_TRUE(log.has("* 2 template atoms have atom types that are not loaded\n"));
    // a second definition of a type name, otherwise than the first, is an
    // error naming both lines
    EXPECT_FALSE(readTop(ff, dir, "MASS -1 ct1 12.0 C\nMASS -1 CT1 12.0 C\n", true));
    EXPECT_TRUE(
        log.has("** atom type CT1 (MASS number 3) is loaded already with mass 12.011 and element C (line 3 "
                "of \"" +
                (dir / "t.rtf") + "\"); line 1 of \"" + (dir / "t.rtf") +
                "\" gives it mass 12 and element C: a type appended again must be the one loaded;"))
        << log.text();
    EXPECT_EQ(log.count("** Duplicated atom type "), 0);
    // without any atom type, every template atom is an error
    CdaZuro bare;
    fftest::writefile(dir / "n.rtf", "RESI G 0\nATOM A CT1 0\n");
    EXPECT_FALSE(bare.ReadTopsCharmm((dir / "n.rtf").c_str(), false));
    EXPECT_TRUE(log.has("Total 1 error found on checking topologies\n"));
}

TEST(FFCharmmTop, RepeatedReadsAndMissingFile)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
    EXPECT_EQ(ff.m_residues.size(), 6u);  // templates are only appended
    EXPECT_EQ(ff.GetResidue("GLY"), &ff.m_residues[1]);  // the copy read first
    EXPECT_FALSE(ff.ReadTopsCharmm((dir / "typo.rtf").c_str(), false));
    EXPECT_TRUE(log.has("* failed to open file \""));
    EXPECT_EQ(ff.m_atomtypes.size(), 11u);
    // a file of MASS records only adds types
    fftest::writefile(dir / "m.rtf", "MASS -1 ZN 65.37 ZN\n");
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "m.rtf").c_str(), true));
    EXPECT_EQ(ff.m_atomtypes.size(), 12u);
    EXPECT_EQ(ff.GetTypeAtomCharmm("ZN"), 12);
    EXPECT_EQ(ff.m_residues.size(), 6u);
}

TEST(FFCharmmTop, ParametersFollowANewTopology)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadRaraCharmmPara(fftest::fixture("mini.prm").c_str(), false));
    // the same types in another order: the parameters must point at the new positions
    fftest::writefile(dir / "r.rtf",
                      "MASS -1 OT 15.9994 O\nMASS -1 HT 1.008 H\nMASS -1 HC 1.008 H\nMASS -1 NH3 14.007 N\n"
                      "MASS -1 O 15.999 O\nMASS -1 C 12.011 C\nMASS -1 CT3 12.011 C\nMASS -1 CT1 12.011 C\n"
                      "MASS -1 NH1 14.007 N\nMASS -1 HA 1.008 H\nMASS -1 HN 1.008 H\n");
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "r.rtf").c_str(), false)) << log.text();
    const int ot = ff.GetTypeAtom("OT"), ht = ff.GetTypeAtom("HT");
    EXPECT_EQ(ot, 0);
    const int b = ff.GetTypeBond(ot, ht);
    ASSERT_GE(b, 0);
    EXPECT_DOUBLE_EQ(ff.m_bonds[b].m_b0, 0.9572);
}

// One line per unknown atom-type name, with the count of the other template
// atoms that use it, not one line per atom.
TEST(FFCharmmTop, OneLinePerUnknownTypeName)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    std::string blocks;
    for (int r = 0; r < 4; r++)
        blocks += "RESI R" + std::to_string(r) + " 0\nATOM A CX 0\nATOM B CX 0\nATOM C CY 0\nATOM D HN 0\n";
    EXPECT_TRUE(readTop(ff, dir, blocks));
    EXPECT_EQ(log.count("** unknown atom type "), 2) << log.text();
    EXPECT_TRUE(log.has("** unknown atom type CX in residue R0 (line 7 of " + (dir / "t.rtf") +
                        ") and 7 more template atoms\n"));
    EXPECT_TRUE(log.has("** unknown atom type CY in residue R0 (line 7 of " + (dir / "t.rtf") +
                        ") and 3 more template atoms\n"));
    EXPECT_TRUE(log.has("* 12 template atoms have atom types that are not loaded\n"));
}

// MASS -1 after the largest number an int holds has no number to take: the
// read is refused instead of wrapping round to a negative number.
TEST(FFCharmmTop, MassNumberThatCannotBeFollowed)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    fftest::writefile(dir / "a.rtf", "MASS 2147483647 CT1 12.011 C\n");
    ASSERT_TRUE(ff.ReadTopsCharmm((dir / "a.rtf").c_str(), false)) << log.text();
    EXPECT_EQ(ff.GetTypeAtomCharmm("CT1"), 2147483647);
    fftest::writefile(dir / "b.rtf", "MASS -1 HA 1.008 H\n");
    EXPECT_FALSE(ff.ReadTopsCharmm((dir / "b.rtf").c_str(), true));
    EXPECT_TRUE(log.has("** no MASS number is left after 2147483647 for atom type HA\n")) << log.text();
    EXPECT_TRUE(log.has("** the MASS line 1 of"));
    EXPECT_EQ(ff.GetTypeAtom("HA"), -1);
    for (const CdaZuro_AtomType& t : ff.m_atomtypes) EXPECT_GT(t.m_charmmid, 0);
    fftest::writefile(dir / "c.rtf", "MASS 2147483647 CT1 12.011 C\nMASS -1 HA 1.008 H\n");
    EXPECT_FALSE(ff.ReadTopsCharmm((dir / "c.rtf").c_str(), false));
}

// A stream file as system builders ship it (the fixture water_ions.str): the
// topology reader takes its "read rtf" parts only, so the MASS records of
// the parameter part are not read twice, and the parameter reader takes its
// "read para" parts, both up to the "return" that ends the stream; together
// they load the water and the ions.
TEST(FFCharmmTop, StreamFileLoadsByItsParts)
{
    fftest::LogCapture log;
    CdaZuro ff;
    const std::string str = fftest::fixture("water_ions.str");
    ASSERT_TRUE(ff.ReadTopsCharmm(str.c_str(), false)) << log.text();
    ASSERT_TRUE(ff.ReadRaraCharmmPara(str.c_str(), false)) << log.text();
    EXPECT_FALSE(log.has("*")) << log.text();
    // both topology parts, and only they
    ASSERT_EQ(ff.m_atomtypes.size(), 5u);
    const char* types[] = {"HT", "OT", "SOD", "CLA", "OX"};
    for (int k = 0; k < 5; k++) EXPECT_STREQ(ff.m_atomtypes[k].m_name.c_str(), types[k]);
    ASSERT_EQ(ff.m_residues.size(), 4u);
    const CmdFFTopRes* w = ff.GetResidue("TIP3");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_atoms.size(), 3u);
    EXPECT_EQ(w->m_ibonds.size(), 2u * 3);
    // the END of a topology part ends its last residue
    EXPECT_EQ(ff.GetResidue("CLA")->m_atoms.size(), 1u);
    EXPECT_EQ(ff.GetResidue("OH")->m_atoms.size(), 1u);
    EXPECT_TRUE(ff.m_presidues.empty());
    // both parameter parts
    EXPECT_EQ(ff.m_bonds.size(), 2u);
    EXPECT_EQ(ff.m_angls.size(), 1u);
    EXPECT_EQ(ff.m_vdws.size(), 5u);
    EXPECT_EQ(ff.m_vdwpairs.size(), 1u);
}
