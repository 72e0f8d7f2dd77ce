// Coordinate sets of the molecular system: copies to flat arrays, saving and
// restoring, reference sets, rigid motions, the cell, and the loading of
// positions from CHARMM CRD files into a loaded structure (the CRD texts are
// written by hand in the standard 70-column and the extended layout).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"

namespace {

using molsystest::LogCapture;
using molsystest::ScratchFile;

// Builds the shared fixture: masses 12, 1 and 16, charges that sum to 0, and residue numbers 1, 1
// and 2. The tests below hard-code values derived from these numbers, so a change here moves
// expectations such as the mass centre and the wrapping counts.
CmdPSF threeAtoms()
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{1, 2, 3, 12, 0.5, 1.7, "A", 1},
                                {-1, 0, 4, 1, -0.25, 1.0, "A", 1},
                                {0, 5, -2, 16, -0.25, 1.6, "A", 2}});
    // The next three settings go to different atoms, so a copy that mixes up indices or fields
    // shows in the array checks.
    psf.m_atoms[1].m_imove = 1;
    psf.m_atoms[2].m_friction = 5.0;
    psf.m_atoms[2].m_weight = 0.5;
    return psf;
}

TEST(CoordSets, ArrayCopies)
{
    const CmdPSF psf = threeAtoms();
    double xyz[9], x[3], y[3], z[3], m[3], q[3], w[3], fr[3];
    int mv[3];
    EXPECT_EQ(psf.GetCoordinates(xyz), 3);
    EXPECT_EQ(psf.CopyXYZ2Array(x, y, z), 3);
    EXPECT_EQ(psf.GetMasses(m), 3);
    // Coordinates lie atom by atom as x, y, z, so entry 3 * i + k is component k of atom i. Entry
    // 5, for example, is z of atom 1, which is 4. Exact comparison works because these small whole
    // numbers have exact double values.
    const double want[9] = {1, 2, 3, -1, 0, 4, 0, 5, -2};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(xyz[k], want[k]);
    EXPECT_EQ(x[1], -1);
    EXPECT_EQ(y[2], 5);
    EXPECT_EQ(z[0], 3);
    EXPECT_EQ(m[2], 16);
    // A second buffer, still unset, so the check on xyz2 cannot pass on values left by the earlier
    // GetCoordinates call.
    double xyz2[9];
    EXPECT_EQ(psf.CopyXYZMQWI2arrays(xyz2, m, q, w, mv, fr), 3);
    EXPECT_EQ(xyz2[5], 4);
    EXPECT_EQ(q[0], 0.5);
    EXPECT_EQ(w[2], 0.5);
    EXPECT_EQ(mv[1], 1);
    EXPECT_EQ(fr[2], 5.0);
}

TEST(CoordSets, ReferenceSetsAndSaving)
{
    CmdPSF psf = threeAtoms();
    EXPECT_EQ(psf.Copy2Ref1(), 3);
    EXPECT_TRUE(psf.m_bRef1);
    // Seven entries for three atoms: StoreCoordinates must set the size itself, not just write
    // into the front.
    std::vector<CmdXYZCoord> saved(7);
    EXPECT_EQ(psf.StoreCoordinates(saved), 3);
    ASSERT_EQ(saved.size(), 3u);
    // The shift comes between the two reference copies, so x of atom 0 is 1 in the first set and
    // 11 in the second. Swapped or shared sets would show.
    psf.Translate(CmdXYZCoord(10.0, 0.0, 0.0));
    EXPECT_EQ(psf.Copy2Ref2(), 3);
    double r1[9], r2[9];
    psf.GetCoordinatesRef1(r1);
    psf.CopyRef2toArray(r2);
    EXPECT_EQ(r1[0], 1);
    EXPECT_EQ(r2[0], 11);
    EXPECT_EQ(psf.RestoreCoordinates(saved), 3);
    EXPECT_EQ(psf.m_atoms[0].m_crd.x, 1);
    EXPECT_EQ(psf.m_atoms[0].m_ref2.x, 11);  // reference sets are not moved

    // With no atoms the copy returns 0 and still sets the flag, so the flag alone does not tell
    // that there are reference positions.
    CmdPSF empty;
    EXPECT_EQ(empty.Copy2Ref2(), 0);
    EXPECT_TRUE(empty.m_bRef2);
}

TEST(CoordSets, UnassignedAndReset)
{
    CmdPSF psf = threeAtoms();
    psf.m_atoms[1].ResetCoordinates();
    // Two stale entries that are not valid indices here: the call must replace the list, not
    // append to it.
    std::vector<int> list = {42, 43};
    EXPECT_EQ(psf.GetUnassignedCoordsCount(&list), 1);
    EXPECT_EQ(list, std::vector<int>{1});
    // The return value counts every atom, including atom 1, which was already unset.
    EXPECT_EQ(psf.ResetCoordinates(), 3);
    EXPECT_EQ(psf.GetUnassignedCoordsCount(&list), 3);
    EXPECT_EQ(list, (std::vector<int>{0, 1, 2}));
    // A null list is allowed when only the count is wanted.
    EXPECT_EQ(psf.GetUnassignedCoordsCount(nullptr), 3);
}

TEST(CoordSets, RigidMotions)
{
    CmdPSF psf;
    molsystest::addAtom(&psf, {1, 0, 0, 0, 0, 1, "A", 1});
    // The axis has length 2, so the result is right only if the rotation does not depend on the
    // axis length. A quarter turn takes (1, 0, 0) to (0, 1, 0), within rounding of the sine and
    // cosine.
    psf.Rotate_InRad(CmdXYZCoord(0.0, 0.0, 2.0), M_PI / 2);  // counter-clockwise seen from +z
    EXPECT_NEAR(psf.m_atoms[0].m_crd.x, 0.0, 1e-12);
    EXPECT_NEAR(psf.m_atoms[0].m_crd.y, 1.0, 1e-12);
    EXPECT_NEAR(psf.m_atoms[0].m_crd.z, 0.0, 1e-12);

    // about an axis through (0, 1, 0): the atom on the axis stays
    psf.Rotate_InRad(CmdXYZCoord(0.0, 1.0, 0.0), CmdXYZCoord(1.0, 1.0, 1.0), 1.234);
    EXPECT_NEAR(psf.m_atoms[0].m_crd.y, 1.0, 1e-12);
    EXPECT_NEAR(psf.m_atoms[0].m_crd.x, 0.0, 1e-12);

    // a zero axis has no direction: nothing moves
    psf.Rotate_InRad(CmdXYZCoord(0.0, 0.0, 0.0), 1.0);
    EXPECT_NEAR(psf.m_atoms[0].m_crd.y, 1.0, 1e-12);

    // masses all 0: the mass centre is the origin, so the move is the point
    psf.TranslateCenterTo(CmdXYZCoord(5.0, 6.0, 7.0));
    // The atom stood at (0, 1, 0), so moving it by (5, 6, 7) gives (5, 7, 7). Taking the atom's
    // own position as the centre would give y = 6 instead.
    EXPECT_NEAR(psf.m_atoms[0].m_crd.x, 5.0, 1e-12);
    EXPECT_NEAR(psf.m_atoms[0].m_crd.y, 7.0, 1e-12);

    // Here the masses count: the centre starts at (11/29, 104/29, 8/29), for example x = (12 * 1 -
    // 1 * 1 + 16 * 0) / 29.
    CmdPSF two = threeAtoms();
    two.TranslateCenterTo(CmdXYZCoord(0.0, 0.0, 0.0));
    EXPECT_TRUE(two.GetMassCenter().IsZero());

    // A half turn about y, which takes (1, 2, 3) to (-1, 2, -3). Entries of 0 and ±1 bring no
    // rounding, so the results are compared exactly.
    const double flip[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    two = threeAtoms();
    two.Rotate(flip);
    EXPECT_EQ(two.m_atoms[0].m_crd.x, -1);
    EXPECT_EQ(two.m_atoms[0].m_crd.z, -3);
}

TEST(CoordSets, CellAndWrapping)
{
    CmdPSF psf = threeAtoms();
    // Before a cell is set there is nothing to wrap into, and the call reports 0 moved groups.
    EXPECT_EQ(psf.TransGroups2PrimaryBox(), 0);
    const double cell[6] = {10, 10, 10, 90, 90, 90};
    EXPECT_TRUE(psf.SetupPBCBox("cubic", cell));
    psf.m_atoms[2].m_crd = CmdXYZCoord(0.0, 27.0, 0.0);
    // Groups hold atom indices and are listed out of atom order. Atom 0 already lies inside the
    // cell, so only the group of atom 2 counts as moved.
    psf.m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{2}));
    psf.m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{0}));
    // each pass moves a group by at most one cell; the command repeats passes
    EXPECT_EQ(psf.TransGroups2PrimaryBox(), 1);
    EXPECT_NEAR(psf.m_atoms[2].m_crd.y, 17.0, 1e-12);
    // Starts at 1 for the pass already made above. With an edge of 10, y goes 27, 17, 7, -3: three
    // moving passes, then one that returns 0 and ends the loop. The limit of 10 keeps a wrapping
    // error from looping forever.
    int passes = 1;
    while (psf.TransGroups2PrimaryBox() > 0 && passes < 10) ++passes;
    EXPECT_EQ(passes, 3);
    EXPECT_NEAR(psf.m_atoms[2].m_crd.y, -3.0, 1e-12);
    EXPECT_EQ(psf.m_atoms[0].m_crd.y, 2.0);
    // A negative edge length must be refused through the return value.
    const double bad[6] = {-1, 10, 10, 90, 90, 90};
    EXPECT_FALSE(psf.SetupPBCBox("cubic", bad));
}

// Loading positions from a CHARMM CRD into a loaded structure.
struct CrdCase {
    const char* what;
    // Not owned: the strings built in the test must outlive the table and stay unchanged while it
    // is used.
    const char* text;
    bool ok;
    const char* message;  // part of the log; null: no check
    // When false, the positions must still equal those of threeAtoms(), so a failed load may not
    // leave a partial update.
    bool moved;           // the positions changed
};

// Fields are found by column: 20 characters of numbers and names, then three coordinates of 10
// characters each. Keep the spacing when editing. The last column is expected in m_bfactor.
const char* const kStd3 =
    "* three atoms, standard layout\n"
    "*\n"
    "    3\n"
    "    1    1 ALA  N     -1.00000   2.50000   0.12500 A    1      0.50000\n"
    "    2    1 ALA  CA     0.00000   0.00000   0.00000 A    1      1.50000\n"
    "    3    2 GLY  O      9.00000   8.00000   7.00000 A    2      2.50000\n";

// Holds the same values as kStd3 in wider columns, marked by EXT after the count, so both layouts
// share one set of expectations.
const char* const kExt3 =
    "* extended\n"
    "*\n"
    "         3  EXT\n"
    "         1         1  ALA       N              -1.0000000000        2.5000000000        0.1250000000  A         1               0.5000000000\n"
    "         2         1  ALA       CA              0.0000000000        0.0000000000        0.0000000000  A         1               1.5000000000\n"
    "         3         2  GLY       O               9.0000000000        8.0000000000        7.0000000000  A         2               2.5000000000\n";

// the three atoms under the names the CRD texts below give them
CmdPSF namedThree()
{
    CmdPSF psf = threeAtoms();
    const char* res[3] = {"ALA", "ALA", "GLY"};
    const char* names[3] = {"N", "CA", "O"};
    for (int k = 0; k < 3; ++k) {
        psf.m_atoms[(size_t)k].m_resname = res[k];
        psf.m_atoms[(size_t)k].m_name = names[k];
    }
    return psf;
}

TEST(CoordSets, LoadCharmmCrd)
{
    // Drops the last atom line while the count still says 3, so the reader runs out after 2 atoms.
    const std::string cut = std::string(kStd3).substr(0, std::string(kStd3).rfind("    3    2"));
    // The first block puts every atom at (1, 1, 1) with weighting 0, so the shared expectations
    // hold only if the second block wins.
    const std::string two = std::string("* first block\n    3\n") +
                            "    1    1 ALA  N      1.00000   1.00000   1.00000 A    1      0.00000\n"
                            "    2    1 ALA  CA     1.00000   1.00000   1.00000 A    1      0.00000\n"
                            "    3    2 GLY  O      1.00000   1.00000   1.00000 A    2      0.00000\n\n" +
                            kStd3;
    // The replacement is also 10 characters wide, so later columns stay in place and only x of the
    // third atom is unreadable. The two good lines before it must not change the structure either.
    const std::string badnum = std::string(kStd3).replace(std::string(kStd3).find("   9.00000"), 10, "    nine! ");
    // the last atom line written twice: the block is not taken
    const std::string twice = std::string(kStd3) + std::string(kStd3).substr(std::string(kStd3).rfind("    3    2"));
    const CrdCase cases[] = {
        {"standard layout", kStd3, true, nullptr, true},
        {"extended layout", kExt3, true, nullptr, true},
        {"a later block overwrites", two.c_str(), true, nullptr, true},
        {"empty file", "", false, "Not charmm crd file:\"", false},
        {"titles only", "* a title\n*\n", false, "Not charmm crd file:\"", false},
        {"count is not a number", "* t\nthree\n", false, "Not charmm crd file:\"", false},
        {"count -1", "* t\n   -1\n", false, "\": the atom count in line 2 is -1, not a number of atoms\n", false},
        {"count mismatch", "* t\n    4\n", false,
         "there are 4 atoms in crd file, which does not match to the number 3 in PSF", false},
        {"file breaks off", cut.c_str(), false, "Error charmm crd file & 2 atom\n", false},
        {"bad number", badnum.c_str(), false, "Error, charmm crd file, on parsing \"", false},
        {"an atom line more than the count", twice.c_str(), false,
         "\" holds more atoms than its count at line 7: the count is 3 (line 3)\n", false},
    };
    for (const CrdCase& c : cases) {
        // A fresh structure per case, so positions loaded by one case cannot satisfy or spoil the
        // next.
        CmdPSF psf = namedThree();
        ScratchFile f("in.crd");
        f.write(c.text);
        LogCapture log;
        EXPECT_EQ(CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt(f.path()), c.ok) << c.what << ": " << log.text();
        if (c.message) EXPECT_NE(log.text().find(c.message), std::string::npos) << c.what << ": " << log.text();
        if (c.moved) {
            EXPECT_EQ(psf.m_atoms[0].m_crd.x, -1.0) << c.what;
            EXPECT_EQ(psf.m_atoms[0].m_crd.y, 2.5) << c.what;
            EXPECT_EQ(psf.m_atoms[0].m_crd.z, 0.125) << c.what;
            EXPECT_EQ(psf.m_atoms[0].m_bfactor, 0.5) << c.what;
            EXPECT_TRUE(psf.m_atoms[0].m_bCrdSet) << c.what;
        } else {
            const CmdPSF orig = threeAtoms();
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(psf.m_atoms[(size_t)k].m_crd.IsEqual(orig.m_atoms[(size_t)k].m_crd)) << c.what << k;
        }
    }
    // Standard lines of 50 to 69 characters carry no weighting column: the
    // positions are read and the weighting is the record default, as the
    // one scratch record of the block holds it.
    std::string shortLines = "* t\n    3\n";
    // The lines are 52, 57 and 50 characters long; the last ends right after z, the shortest
    // length that still holds all coordinates.
    for (const char* l : {"    1    1 ALA  N     -1.00000   2.50000   0.12500 A",
                          "    2    1 ALA  CA     0.00000   0.00000   0.00000 A    1",
                          "    3    2 GLY  O      9.00000   8.00000   7.00000"})
        shortLines += std::string(l) + "\n";
    CmdPSF psf = namedThree();
    // A value other than the default, so the final check proves that the load wrote -1 rather than
    // leaving the field alone.
    for (CmdPSF_Atom& a : psf.m_atoms) a.m_bfactor = 3.0;
    ScratchFile f("short.crd");
    f.write(shortLines.c_str());
    LogCapture log;
    EXPECT_TRUE(CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt(f.path())) << log.text();
    EXPECT_EQ(psf.m_atoms[0].m_crd.x, -1.0);
    EXPECT_EQ(psf.m_atoms[2].m_crd.z, 7.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(psf.m_atoms[(size_t)k].m_bfactor, -1.0) << k;
}

TEST(CoordSets, LoadCharmmCrdRefusals)
{
    CmdPSF empty;
    ScratchFile f("in.crd");
    // The file itself is valid, so the first refusal can only come from the structure having no
    // atoms.
    f.write(kStd3);
    LogCapture log;
    EXPECT_FALSE(CmdPSF_Reader(empty).LoadCoordinatesCharmmFmt(f.path()));
    EXPECT_NE(log.text().find("No structure loaded yet, please load PSF first!!\n"), std::string::npos);
    CmdPSF psf = threeAtoms();
    // A null path must give false, just as a file that cannot be opened does.
    EXPECT_FALSE(CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt(nullptr));
    EXPECT_FALSE(CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt("/nonexistent/none.crd"));
    EXPECT_NE(log.text().find("* failed to open file \"/nonexistent/none.crd\" for reading \n"), std::string::npos);
}

}  // namespace
