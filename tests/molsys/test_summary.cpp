// Segment and residue counts and the system summary: the printed lines and
// the figures given back, which every process gets whether it prints or not
// (the command publishes them as script variables).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mpiutility.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"

namespace {

void add(CmdPSF* psf, const char* seg, int resid, const char* resname, double x, double y, double z, double m,
         double q)
{
    CmdPSF_Atom a;
    a.m_segname = seg;
    a.m_resid = resid;
    a.m_resname = resname;
    const double p[3] = {x, y, z};
    a.SetCrd(p);
    a.m_mass = m;
    a.m_charge = q;
    a.m_index = psf->GetAtomCount();
    psf->m_atoms.push_back(a);
}

// The figures of the last summary() call.
tpsf_summary_ g_last;

// The summary printed into a temporary stream.
std::string summary(const CmdPSF& psf)
{
    FILE* fp = std::tmpfile();
    if (!fp) return std::string();
    g_last = psf.printpsfsummary(fp);
    std::string s;
    std::rewind(fp);
    char buf[512];
    while (std::fgets(buf, sizeof(buf), fp)) s += buf;
    std::fclose(fp);
    return s;
}

}  // namespace

TEST(Summary, CountsFollowSegmentsAndResidueNumbers)
{
    CmdPSF psf;
    // segment A in two blocks, its residue 2 before residue 1; two residue
    // names under one number count as one residue
    add(&psf, "A", 2, "ALA", 0, 0, 0, 1, 0);
    add(&psf, "A", 1, "GLY", 0, 0, 0, 1, 0);
    add(&psf, "B", 1, "HOH", 0, 0, 0, 1, 0);
    add(&psf, "A", 2, "SER", 0, 0, 0, 1, 0);
    add(&psf, "a", 3, "SER", 0, 0, 0, 1, 0);
    EXPECT_EQ(psf.GetSegmentCount(), 2);
    EXPECT_EQ(psf.GetResidueCount(), 4);
    std::vector<CmdPSF_Segment> segs;
    EXPECT_EQ(psf.GetSegments(&segs), 2);
    EXPECT_EQ(segs[0].m_atoms.m_atoms, (std::vector<int>{0, 1, 3, 4}));
    ASSERT_EQ(segs[0].m_residues.size(), 3u);
    EXPECT_EQ(segs[0].m_residues[0].m_resid, 1);
    EXPECT_EQ(segs[0].m_residues[1].m_atoms.m_atoms, (std::vector<int>{0, 3}));
    // appended to what the vector holds
    EXPECT_EQ(psf.GetSegments(&segs), 4);

    CmdPSF empty;
    EXPECT_EQ(empty.GetSegmentCount(), 0);
    EXPECT_EQ(empty.GetResidueCount(), 0);
}

TEST(Summary, PrintedLinesAndVariables)
{
    molsystest::LogCapture log;  // this process prints
    CmdPSF psf;
    add(&psf, "P", 1, "ALA", 1, 2, 3, 3, 0.5);
    add(&psf, "P", 2, "GLY", 3, -2, 5, 1, -1.25);
    psf.m_bonds.push_back(CmdPSF_Bond(0, 1));
    psf.m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{0, 1}));
    EXPECT_EQ(summary(psf),
              "PSF Summary:\n"
              "\t# of segments: 1\n"
              "\t# of residues: 2\n"
              "\t# of atoms: 2\n"
              "\t# of bonds: 1\n"
              "\t# of angles: 0\n"
              "\t# of dihedrals: 0\n"
              "\t# of improper dihedrals: 0\n"
              "\t# of cmaps: 0\n"
              "\t# of img groups: 1\n"
              "\tnet charge: -0.7500\n"
              "\ttotal mass: 4.0000\n"
              "\tmass center: (1.5000,1.0000,3.5000)\n"
              "\tX extension: 2, from 1 to 3\n"
              "\tY extension: 4, from -2 to 2\n"
              "\tZ extension: 2, from 3 to 5\n");
    EXPECT_EQ(g_last.nseg, 1);
    EXPECT_EQ(g_last.nres, 2);
    EXPECT_EQ(g_last.natom, 2);
    EXPECT_EQ(g_last.nbond, 1);
    EXPECT_EQ(g_last.ncmap, 0);
    EXPECT_EQ(g_last.nimgroup, 1);
    EXPECT_DOUBLE_EQ(g_last.charge, -0.75);
    EXPECT_DOUBLE_EQ(g_last.mass, 4.0);
    EXPECT_DOUBLE_EQ(g_last.center[0], 1.5);
    EXPECT_DOUBLE_EQ(g_last.center[2], 3.5);
    EXPECT_DOUBLE_EQ(0.5 * (g_last.lo[0] + g_last.hi[0]), 2.0);
    EXPECT_DOUBLE_EQ(0.5 * (g_last.lo[1] + g_last.hi[1]), 0.0);
    EXPECT_DOUBLE_EQ(g_last.hi[1] - g_last.lo[1], 4.0);
}

TEST(Summary, EmptySystemAndOneAtom)
{
    molsystest::LogCapture log;
    CmdPSF empty;
    const std::string s = summary(empty);
    EXPECT_NE(s.find("\t# of segments: 0\n\t# of residues: 0\n\t# of atoms: 0\n"), std::string::npos);
    EXPECT_NE(s.find("\tnet charge: 0.0000\n\ttotal mass: 0.0000\n\tmass center: (0.0000,0.0000,0.0000)\n"
                     "\tX extension: 0, from 0 to 0\n"),
              std::string::npos);
    EXPECT_EQ(g_last.natom, 0);
    EXPECT_DOUBLE_EQ(g_last.hi[0] - g_last.lo[0], 0.0);

    CmdPSF one;
    add(&one, "A", 1, "ION", 1, 2, 3, 0, 1);
    EXPECT_NE(summary(one).find("\tX extension: 0, from 1 to 1\n\tY extension: 0, from 2 to 2\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(0.5 * (g_last.lo[0] + g_last.hi[0]), 1.0);
    EXPECT_DOUBLE_EQ(0.5 * (g_last.lo[2] + g_last.hi[2]), 3.0);
}

// A process that does not print gets the figures all the same, so that the
// command publishes the same variables on every rank.
TEST(Summary, SilentProcessStillGetsTheFigures)
{
    molsystest::LogCapture log;
    CmdPSF psf;
    add(&psf, "A", 1, "ALA", 0, 0, 0, 1, 0);
    add(&psf, "A", 1, "ALA", 0, 0, 0, 1, 0);
    add(&psf, "A", 1, "ALA", 0, 0, 0, 1, 0);
    g_last.natom = 99;
    const bool printing = CmpiUtility::m_breplicaoutput;
    CmpiUtility::m_breplicaoutput = false;  // as on a rank other than 0
    const std::string s = summary(psf);
    CmpiUtility::m_breplicaoutput = printing;
    EXPECT_EQ(s, "");
    EXPECT_EQ(g_last.natom, 3);
}

// Atoms without coordinates do not enter the centre and extents, and the
// summary says how many have them; a system with none prints neither.
TEST(Summary, UnsetCoordinatesAreLeftOut)
{
    molsystest::LogCapture log;
    CmdPSF psf;
    add(&psf, "P", 1, "ALA", 1, 2, 3, 2, 0);
    add(&psf, "P", 2, "GLY", 0, 0, 0, 2, 0);
    psf.m_atoms[1].UnsetCoord();
    psf.m_atoms[1].m_bCrdSet = false;
    const std::string s = summary(psf);
    EXPECT_NE(s.find("\t1 of 2 atoms have coordinates; centre and extents are theirs\n"
                     "\tmass center: (1.0000,2.0000,3.0000)\n\tX extension: 0, from 1 to 1\n"),
              std::string::npos)
        << s;
    EXPECT_EQ(g_last.nplaced, 1);
    psf.m_atoms[0].UnsetCoord();
    psf.m_atoms[0].m_bCrdSet = false;
    const std::string none = summary(psf);
    EXPECT_NE(none.find("\tno atom has coordinates yet\n"), std::string::npos) << none;
    EXPECT_EQ(none.find("mass center"), std::string::npos) << none;
}
