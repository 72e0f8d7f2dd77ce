// Residue templates: lookups, the charge check, the angle and dihedral
// rules, the summary and the own topology text format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fftest_util.h"
#include "forcefield/dazuro.h"

namespace {

// Captures what PrintSummary writes, since it prints to a FILE* and returns no text. A temporary
// file takes the output, which is then read back into a string. The buffer holds at most 4095
// characters plus the terminator, so a longer summary would be cut.
std::string summary(const CmdFFTopRes& r)
{
    FILE* fp = tmpfile();
    r.PrintSummary(fp);
    fflush(fp);
    // The stream was just written to, so it has to be repositioned before it may be read; without
    // this the read would start at the end of the output.
    rewind(fp);
    char buf[4096];
    // One byte is held back so that the terminator below fits even when the buffer fills up.
    const size_t n = fread(buf, 1, sizeof(buf) - 1, fp);
    buf[n] = 0;
    // Closing also deletes the file, as tmpfile() promises, so nothing is left on disk.
    fclose(fp);
    return buf;
}

// Fills the three fields these tests need and leaves the rest as the constructor set them.
CmdFFTopAtom atom(const char* name, const char* type, double q)
{
    CmdFFTopAtom a;
    a.m_name = name;
    a.m_type = type;
    a.m_charge = q;
    return a;
}

}  // namespace

// The list holds HN twice, at 0 and 2, to show which one a lookup returns, and its charges cancel
// to zero, so the tolerance of Check can be read directly from m_charge.
TEST(FFTop, AtomLookupAndChargeCheck)
{
    fftest::LogCapture log;
    CmdFFTopRes r;
    r.m_atoms.push_back(atom("HN", "H", 0.3));
    r.m_atoms.push_back(atom("N", "NH1", -0.3));
    r.m_atoms.push_back(atom("HN", "H", 0.0));
    // Case is ignored, and of the two atoms named HN the first is returned.
    EXPECT_EQ(r.GetAtom("hn"), 0);
    // The sign is part of the name: "-N" does not find the atom N at position 1.
    EXPECT_EQ(r.GetAtom("-N"), -1);
    EXPECT_FALSE(r.IsChargeInitiated());
    EXPECT_TRUE(r.Check());  // no total charge given: nothing to check against
    // The atoms sum to 0.3 - 0.3 + 0.0 = 0, so a stated total of 0.0001 is still within the
    // tolerance while 0.0002 is outside it.
    r.m_charge = 0.0001;
    EXPECT_TRUE(r.Check());
    r.m_charge = 0.0002;
    EXPECT_FALSE(r.Check());
    // A count of one over three calls of Check shows that the two passing calls did not log this
    // message.
    EXPECT_EQ(log.count("**total charge specified is not identical to the summation of partial of atoms"), 1);
    EXPECT_TRUE(log.has("gives 0.0002, its atoms sum to 0.0000\n"));
}

TEST(FFTop, AngleAndDihedralRules)
{
    CmdFFTopRes r;
    // The -7 marks slots that have not been written, which lets the rejected case below prove that
    // it left the output alone.
    int out[4] = {-7, -7, -7, -7};
    const int b35[2] = {3, 5}, b51[2] = {5, 1}, b46[2] = {4, 6};
    // Bonds 3-5 and 5-1 share atom 5, which must land in the middle slot. The ends come out as 1
    // and then 3.
    EXPECT_TRUE(r.isAngle(b35, b51, out));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 3);
    out[0] = -7;
    // Bonds 3-5 and 4-6 have no atom in common, so there is no angle and out[0] keeps its marker.
    EXPECT_FALSE(r.isAngle(b35, b46, out));
    EXPECT_EQ(out[0], -7);

    // Two angles make a dihedral when they overlap in a bond and leave two different end atoms.
    // For example 0-1-2 and 1-0-3 share the bond 0-1, which gives 3-0-1-2. In the ring case the
    // chain would run 0-1-2-0 and end where it began.
    struct {
        int a[3], b[3];
        bool ok;
        int d[4];
    } cases[] = {
        {{0, 1, 2}, {1, 2, 3}, true, {0, 1, 2, 3}},
        {{0, 1, 2}, {1, 0, 3}, true, {3, 0, 1, 2}},
        {{0, 1, 2}, {3, 2, 1}, true, {0, 1, 2, 3}},
        {{1, 2, 3}, {0, 1, 2}, true, {0, 1, 2, 3}},
        {{0, 1, 2}, {0, 2, 1}, false, {0}},  // three-membered ring
        {{0, 1, 2}, {4, 5, 6}, false, {0}},
    };
    for (auto& c : cases) {
        int d[4] = {-1, -1, -1, -1};
        ASSERT_EQ(r.isDihedral(c.a, c.b, d), c.ok);
        // Rejected cases compare only the first slot with its -1 marker; the {0} in their table
        // rows is filler and is not looked at.
        if (c.ok)
            for (int k = 0; k < 4; k++) EXPECT_EQ(d[k], c.d[k]);
        else
            EXPECT_EQ(d[0], -1);
    }
}

TEST(FFTop, Summary)
{
    CmdFFTopRes r;
    r.m_name = "CBX";
    r.m_atoms.push_back(atom("C", "C", 0));
    // Bonds are kept as a flat list of names, two per bond, so these six names are three bonds.
    const char* bonds[] = {"C", "O", "N", "C", "C", "O"};
    for (const char* n : bonds) r.m_bonds.push_back(CmdPSF_TypeName(n));
    r.m_bonds_doub.push_back(CmdPSF_TypeName("C"));
    r.m_bonds_doub.push_back(CmdPSF_TypeName("O"));
    // The double bond is counted within the total and not on top of it: six names give 3 bonds,
    // the two names in m_bonds_doub give 1 double, and 3 - 1 leaves 2 single.
    EXPECT_EQ(summary(r),
              "name: CBX  \n  first   last \n  number of atoms: 1\n  number of groups: 0\n"
              "  number of bonds: 3\n   single: 2  double: 1 triple: 0 aromatic: 0\n");
    // Clear empties the lists but keeps the residue name.
    r.Clear();
    EXPECT_STREQ(r.m_name.c_str(), "CBX");
    EXPECT_TRUE(r.m_atoms.empty());
    EXPECT_TRUE(r.m_bonds.empty());
}

TEST(FFTop, OwnTopologyFormat)
{
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
    std::vector<CmdString> out;
    ff.GetResidue("GLY")->Format(out);
    // The order of the sections is part of the format here, because the lines are compared
    // position by position.
    std::vector<std::string> expect = {
        "[residue]        GLY            0.0000",
        " atom              N      NH1  -0.4700",
        " atom             HN       HN   0.3100",
        " atom             CA      CT1  -0.0200",
        " atom            HA1       HA   0.0900",
        " atom            HA2       HA   0.0900",
        " atom              C        C   0.5100",
        " atom              O        O  -0.5100",
        " bond              N       HN",
        " bond              N       CA",
        " bond              C       CA",
        " bond              C       +N",
        " bond             CA      HA1",
        " bond             CA      HA2",
        " doublebond        O        C",
        " improper          N       -C       CA       HN",
        " improper          C       CA       +N        O",
        " hdonor           HN        N",
        " hacceptor         O        C",
        " ic               -C       CA       *N       HN  1.35 124 180 114 0.99",
        " ic               -C        N       CA        C  1.35 122 180 110 1.53",
        " ic                N       CA        C       +N  1.46 110 180 117 1.35",
        " ic                N        C      *CA      HA1  1.46 110 120 109 1.08",
        " ic                N        C      *CA      HA2  1.46 110 -120 109 1.08",
        " patch first NTER last NONE",
        " autoangles",
        " autodihedrals",
    };
    // The sizes must agree before the loop, which indexes both lists with the same k.
    ASSERT_EQ(out.size(), expect.size());
    for (size_t k = 0; k < out.size(); k++) EXPECT_EQ(std::string(out[k].c_str()), expect[k]) << k;

    // The same vector is passed again without being emptied, so Format has to replace the old
    // lines; otherwise out[0] further down would still be the GLY header.
    ff.GetResidue("TIP3")->Format(out);
    EXPECT_EQ(std::string(out.back().c_str()), " patch first NONE last NONE");  // no auto lines
    ff.GetPResidue("NTER")->Format(out);
    EXPECT_EQ(std::string(out[0].c_str()), "[presidue]      NTER            1.0000");
    EXPECT_EQ(std::string(out[7].c_str()), " deleteatom       HN");
    // Patches carry no line naming first and last patches, unlike the residues above.
    for (auto& l : out) EXPECT_EQ(std::string(l.c_str()).find(" patch "), std::string::npos);

    CmdFFTopRes bare;
    bare.m_name = "X";
    bare.Format(out);
    // A template whose charge was never set prints the unset marker 9999.999 with four decimals,
    // not zero.
    EXPECT_EQ(std::string(out[0].c_str()), "[residue]          X          9999.9990");
    EXPECT_EQ(std::string(out[1].c_str()), " patch first none last none");
}

TEST(FFTop, WriteTopFile)
{
    fftest::ScratchDir dir;
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(ff.WriteTop((dir / "empty.top").c_str()));
    // Writing a force field without templates succeeds and still creates the file, with no
    // content.
    EXPECT_EQ(fftest::readfile(dir / "empty.top"), "");
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
    ASSERT_TRUE(ff.WriteTop((dir / "a.top").c_str()));
    const std::string text = fftest::readfile(dir / "a.top");
    // The 41 characters are the two line feeds that precede a template and its full header line
    // with the line end.
    EXPECT_EQ(text.substr(0, 41), "\n\n[residue]        ALA            0.0000\n");
    const size_t tip = text.find("[residue]       TIP3");
    const size_t nter = text.find("\n\n[presidue]      NTER");
    ASSERT_NE(tip, std::string::npos);
    ASSERT_NE(nter, std::string::npos);
    EXPECT_LT(tip, nter);  // residues first, then patches
    EXPECT_EQ(text.back(), '\n');
    // Files cannot be created at will under /proc, so opening fails even when the tests run as
    // root.
    EXPECT_FALSE(ff.WriteTop("/proc/tavir/none/a.top"));
    EXPECT_TRUE(log.has("Error, cannot open file \"/proc/tavir/none/a.top\" for write\n"));
    EXPECT_FALSE(ff.WriteTop(nullptr));
}
