// Coordinates assigned by order check the residue and atom names in order:
// a file in another atom order (a VMD PSF against a CHARMM CRD) is assigned
// by residue id and atom name when that places every atom, else by order
// only when that was asked for; otherwise nothing is assigned, after a
// message that gives the count and the first atom that differs.
#include <gtest/gtest.h>

#include <string>

#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"
#include "template_testutil.h"

namespace {

using molsystest::LogCapture;

struct A {
    const char* seg;
    int resid;
    const char* resname;
    const char* name;
    double x;
};

CmdPSF system(std::initializer_list<A> atoms)
{
    CmdPSF psf;
    for (const A& a : atoms) templtest::addReadAtom(&psf, a.seg, a.resid, a.resname, a.name, a.x);
    return psf;
}

double xOf(const CmdPSF& p, int resid, const char* name)
{
    for (const CmdPSF_Atom& a : p.m_atoms)
        if (a.m_resid == resid && a.m_name == name) return a.m_crd.x;
    return -999;
}

}  // namespace

TEST(AssignOrder, NamesInOrderOrByResidueOrWarned)
{
    // the structure: residue 2 in the order C O N
    const CmdPSF target = system({{"P1", 1, "ALA", "N", 0}, {"P1", 1, "ALA", "CA", 0}, {"P1", 2, "ALA", "C", 0},
                                  {"P1", 2, "ALA", "O", 0}, {"P1", 2, "ALA", "N", 0}});
    // the file: residue 2 in the order N C O, another segment name
    const CmdPSF file = system({{"AAL", 1, "ALA", "N", 1}, {"AAL", 1, "ALA", "CA", 2}, {"AAL", 2, "ALA", "N", 3},
                                {"AAL", 2, "ALA", "C", 4}, {"AAL", 2, "ALA", "O", 5}});
    {
        // same names in the same order: by order, without a word
        CmdPSF psf = target;
        LogCapture log;
        const CmdPSF same = system({{"X", 1, "ALA", "N", 1}, {"X", 1, "ALA", "CA", 2}, {"X", 2, "ALA", "C", 3},
                                    {"X", 2, "ALA", "O", 4}, {"X", 2, "ALA", "N", 5}});
        EXPECT_EQ(psf.AssignCoordinates(&same, true), 5);
        EXPECT_EQ(xOf(psf, 2, "N"), 5);
        EXPECT_EQ(log.text(), "");
    }
    {
        // another order: every atom placed by residue and name
        CmdPSF psf = target;
        LogCapture log;
        EXPECT_EQ(psf.AssignCoordinates(&file, true), 5);
        EXPECT_EQ(xOf(psf, 2, "C"), 4);
        EXPECT_EQ(xOf(psf, 2, "O"), 5);
        EXPECT_EQ(xOf(psf, 2, "N"), 3);
        EXPECT_TRUE(log.has("* 3 atoms differ in residue or atom name from the coordinate file's atom in their "
                            "place (first: atom 3 P1      2 ALA C, file: AAL      2 ALA N); coordinates assigned "
                            "by residue id and atom name\n"))
            << log.text();
    }
    const CmdPSF renamed = system({{"P1", 1, "ALA", "N", 1}, {"P1", 1, "ALA", "CA", 2}, {"P1", 2, "ALA", "C", 3},
                                   {"P1", 2, "ALA", "OT1", 4}, {"P1", 2, "ALA", "N", 5}});
    {
        // a name the structure does not have: refused, nothing assigned
        CmdPSF psf = target;
        LogCapture log;
        EXPECT_EQ(psf.AssignCoordinates(&renamed, true), -1);
        EXPECT_EQ(xOf(psf, 2, "O"), 0);
        EXPECT_EQ(xOf(psf, 1, "N"), 0);
        EXPECT_TRUE(
            log.has("** 1 atoms differ in residue or atom name from the coordinate file's atom in their "
                    "place (first: atom 4 P1      2 ALA O, file: P1      2 ALA OT1), and residue id and atom "
                    "name place only 4 of 5 atoms (a match needs segment, residue id, residue name and atom "
                    "name): no coordinates assigned (loadcrd ... seq assigns them by order)\n"))
            << log.text();
    }
    {
        // the same when the order is asked for: by order, with a warning
        CmdPSF psf = target;
        LogCapture log;
        EXPECT_EQ(psf.AssignCoordinates(&renamed, true, true), 5);
        EXPECT_EQ(xOf(psf, 2, "O"), 4);
        EXPECT_EQ(xOf(psf, 1, "N"), 1);
        EXPECT_TRUE(log.has("* 1 atoms differ in residue or atom name from the coordinate file's atom in their "
                            "place (first: atom 4 P1      2 ALA O, file: P1      2 ALA OT1), 1 of them in atom name, "
                            "each taking the position of the file's atom of another name; coordinates assigned "
                            "by order, as asked\n"))
            << log.text();
    }
    {
        // by residue (byres) matches atom names: the file's order is no matter
        CmdPSF psf = target;
        LogCapture log;
        EXPECT_EQ(psf.AssignCoordinates(&file, false), 5);
        EXPECT_EQ(xOf(psf, 2, "C"), 4);
    }
}

// The CRD read onto a loaded structure (loadpsf ... crdfile=) checks the
// names the same way; the structure's weights stay, the weighting column
// comes with the positions.
TEST(AssignOrder, CrdOntoTheStructure)
{
    const char* crd =
        "* residue 1 in another order\n"
        "*\n"
        "    3\n"
        "    1    1 ALA  CA     2.00000   0.00000   0.00000 A    1      0.50000\n"
        "    2    1 ALA  N      1.00000   0.00000   0.00000 A    1      1.50000\n"
        "    3    2 GLY  O      3.00000   0.00000   0.00000 A    2      2.50000\n";
    molsystest::ScratchFile f("order.crd");
    f.write(crd);
    CmdPSF psf = system({{"A", 1, "ALA", "N", 0}, {"A", 1, "ALA", "CA", 0}, {"A", 2, "GLY", "O", 0}});
    for (CmdPSF_Atom& a : psf.m_atoms) a.m_weight = 7.0;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt(f.path())) << log.text();
    EXPECT_EQ(xOf(psf, 1, "N"), 1.0);
    EXPECT_EQ(xOf(psf, 1, "CA"), 2.0);
    EXPECT_EQ(psf.m_atoms[0].m_bfactor, 1.5);
    for (const CmdPSF_Atom& a : psf.m_atoms) EXPECT_EQ(a.m_weight, 7.0);
    EXPECT_TRUE(log.has("* 2 atoms differ in residue or atom name from the coordinate file's atom in their place "
                        "(first: atom 1 A      1 ALA N, file: A      1 ALA CA); coordinates assigned by residue "
                        "id and atom name\n"))
        << log.text();
}

// A CRD whose names neither agree in order nor place every atom by name fails
// the load and leaves the structure's positions as they were.
TEST(AssignOrder, CrdThatPlacesNoAtomSafelyFails)
{
    const char* crd =
        "* residue 1 renamed\n"
        "*\n"
        "    2\n"
        "    1    1 ALA  N      1.00000   0.00000   0.00000 A    1      0.50000\n"
        "    2    1 ALA  CX     2.00000   0.00000   0.00000 A    1      1.50000\n";
    molsystest::ScratchFile f("renamed.crd");
    f.write(crd);
    CmdPSF psf = system({{"A", 1, "ALA", "N", 0}, {"A", 1, "ALA", "CA", 0}});
    LogCapture log;
    EXPECT_FALSE(CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt(f.path()));
    EXPECT_EQ(xOf(psf, 1, "N"), 0.0);
    EXPECT_EQ(xOf(psf, 1, "CA"), 0.0);
    EXPECT_TRUE(log.has("** 1 atoms differ in residue or atom name from the coordinate file's atom in their place "
                        "(first: atom 2 A      1 ALA CA, file: A      1 ALA CX), and residue id and atom name place "
                        "only 1 of 2 atoms (a match needs segment, residue id, residue name and atom name): no "
                        "coordinates assigned"))
        << log.text();
}
