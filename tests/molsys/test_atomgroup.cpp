// Atom groups: renumbering, centres, principal axes, rotations, the grid
// volume, and the text and binary forms.  All systems are made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mdtxtfile.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"

namespace {

using molsystest::AtomSpec;
using molsystest::LogCapture;
using molsystest::ScratchFile;

const double PI = 3.141592653589793;

CmdPSF_AtomGroup groupOf(std::vector<int> v) { return CmdPSF_AtomGroup(v); }

TEST(AtomGroup, ListOperations)
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{0, 0, 0, 1, 0, 1, "A", 1}, {1, 0, 0, 1, 0, 1, "A", 1},
                                {2, 0, 0, 1, 0, 1, "B", 7}});
    CmdPSF_AtomGroup g;
    EXPECT_EQ(g.GetDataBuffer(), nullptr);
    EXPECT_EQ(g.GetLastAtomIndex(), -1);
    EXPECT_EQ(g.GetFirstAtomIres(&psf), -1);
    EXPECT_TRUE(g.GetFirstAtomSegn(&psf).IsEmpty());
    g.Add(2);
    EXPECT_EQ(g.SetAll(&psf), 3);  // appends without clearing
    EXPECT_EQ(g.m_atoms, (std::vector<int>{2, 0, 1, 2}));
    EXPECT_EQ(g.GetFirstAtomIres(&psf), 7);
    EXPECT_STREQ(g.GetFirstAtomSegn(&psf).c_str(), "B");
    g.Remove(2);
    EXPECT_EQ(g.m_atoms, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(g.IsInGroup(1));
    const std::vector<CmdPSF_Atom> atoms = g.GetAtoms(&psf);
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_DOUBLE_EQ(atoms[2].m_crd.x, 2.0);
    g.SetName("core");
    g.clear();
    EXPECT_EQ(g.size(), 0);
    EXPECT_STREQ(g.m_name.c_str(), "core");
}

TEST(AtomGroup, ReduceMod)
{
    CmdPSF_AtomGroup g = groupOf({0, 1, 2});
    const int map[3] = {1, -1, 0};
    EXPECT_TRUE(g.ReduceMod(map, 3));
    EXPECT_EQ(g.m_atoms, (std::vector<int>{1, 0}));

    LogCapture log;
    CmdPSF_AtomGroup h = groupOf({0, 1, 3, 2});
    EXPECT_FALSE(h.ReduceMod(map, 3));
    EXPECT_NE(log.text().find("**overflowed on mode atoms group\n"), std::string::npos);
    // the entries before the bad one are renumbered, the rest stay as they were
    EXPECT_EQ(h.m_atoms, (std::vector<int>{1, 3, 2}));
}

TEST(AtomGroup, Centres)
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{1, 2, 3, 0, -1, 1, "A", 1},
                                {2, 0, 0, 0, 1, 1, "A", 1},
                                {0, 4, 0, 0, -1, 1, "A", 1}});
    double q = 0;
    CmdXYZCoord c = groupOf({0}).GetChargeCenter(&psf, &q);
    EXPECT_TRUE(c.IsEqual(CmdXYZCoord(1.0, 2.0, 3.0)));
    EXPECT_DOUBLE_EQ(q, -1.0);
    // neutral pair: the undivided sum of q r
    c = groupOf({1, 2}).GetChargeCenter(&psf, &q);
    EXPECT_TRUE(c.IsEqual(CmdXYZCoord(2.0, -4.0, 0.0)));
    EXPECT_DOUBLE_EQ(q, 0.0);
    // massless atoms: the zero vector
    double m = -1;
    EXPECT_TRUE(groupOf({0, 1, 2}).GetMassCenterPSF(&psf, &m).IsZero());
    EXPECT_EQ(m, 0.0);

    psf.m_atoms[0].m_mass = 1.0;
    psf.m_atoms[1].m_mass = 3.0;
    const CmdPSF_AtomGroup g = groupOf({0, 1});
    EXPECT_TRUE(g.GetMassCenter(&psf).IsEqual(CmdXYZCoord(1.75, 0.5, 0.75)));
    EXPECT_DOUBLE_EQ(g.GetTotalMass(&psf), 4.0);
    EXPECT_DOUBLE_EQ(g.GetNetCharge(&psf), 0.0);
    std::vector<CmdPSF_Atom*> ptrs = {&psf.m_atoms[0], &psf.m_atoms[1]};
    EXPECT_TRUE(CmdPSF_AtomGroup::GetMassCenter(ptrs, &m).IsEqual(CmdXYZCoord(1.75, 0.5, 0.75)));
    EXPECT_DOUBLE_EQ(m, 4.0);

    // the same through the engine's flat arrays, atoms stored in reverse order
    const double xyz[9] = {0, 4, 0, 2, 0, 0, 1, 2, 3};
    const double mass[3] = {0, 3, 1};
    const int map[3] = {2, 1, 0};
    EXPECT_TRUE(g.GetMassCenter(xyz, mass, map).IsEqual(CmdXYZCoord(1.75, 0.5, 0.75)));
}

TEST(AtomGroup, ExtensionAndCentre)
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{1, -2, 3, 1, 0, 1, "A", 1}, {-1, 4, 0, 1, 0, 1, "A", 1}});
    CmdXYZCoord lo(7.0, 7.0, 7.0), hi(8.0, 8.0, 8.0);
    EXPECT_EQ(CmdPSF_AtomGroup().GetExtension(&lo, &hi, &psf), 0);
    EXPECT_TRUE(lo.IsEqual(CmdXYZCoord(7.0, 7.0, 7.0)));
    EXPECT_TRUE(CmdPSF_AtomGroup().GetCenter(&psf).IsZero());
    EXPECT_EQ(groupOf({0, 1}).GetExtension(&lo, &hi, &psf), 2);
    EXPECT_TRUE(lo.IsEqual(CmdXYZCoord(-1.0, -2.0, 0.0)));
    EXPECT_TRUE(hi.IsEqual(CmdXYZCoord(1.0, 4.0, 3.0)));
    EXPECT_TRUE(groupOf({0, 1}).GetCenter(&psf).IsEqual(CmdXYZCoord(0.0, 1.0, 1.5)));
}

TEST(AtomGroup, PrincipalAxes)
{
    // a single atom: zero tensor, the coordinate axes
    CmdPSF one;
    molsystest::addAtom(&one, {3, 4, 5, 12, 0, 1, "A", 1});
    CmdXYZCoord a1, a2, a3;
    double ev[3];
    {
        LogCapture log;
        groupOf({0}).GetPrincipalAxes(&one, &a1, &a2, &a3, ev);
    }
    EXPECT_TRUE(a1.IsEqual(CmdXYZCoord(1.0, 0.0, 0.0)));
    EXPECT_TRUE(a2.IsEqual(CmdXYZCoord(0.0, 1.0, 0.0)));
    EXPECT_TRUE(a3.IsEqual(CmdXYZCoord(0.0, 0.0, 1.0)));
    EXPECT_EQ(ev[0], 0.0);

    // a rod along (1, 1, 0) with a small bulge along z: the principal axis is
    // the rod, the tertiary axis is the normal of the plane of largest spread
    CmdPSF rod;
    const double s = std::sqrt(0.5);
    molsystest::addAtoms(&rod, {{-2 * s, -2 * s, 0, 1, 0, 1, "A", 1}, {2 * s, 2 * s, 0, 1, 0, 1, "A", 1},
                                {0, 0, 0.5, 1, 0, 1, "A", 1}, {0, 0, -0.5, 1, 0, 1, "A", 1}});
    groupOf({0, 1, 2, 3}).GetPrincipalAxes(&rod, &a1, &a2, &a3, ev);
    EXPECT_NEAR(std::fabs(a1.x), s, 1e-9);
    EXPECT_NEAR(std::fabs(a1.y), s, 1e-9);
    EXPECT_NEAR(a1.z, 0.0, 1e-9);
    EXPECT_NEAR(std::fabs(a2.z), 1.0, 1e-9);
    EXPECT_NEAR(ev[0], 0.5, 1e-9);   // sum of m dz^2
    EXPECT_NEAR(ev[1], 8.0, 1e-9);   // sum of m d^2 along the rod
    EXPECT_NEAR(ev[2], 8.5, 1e-9);
    // flat-array form: the same principal axis
    const double xyz[12] = {-2 * s, -2 * s, 0, 2 * s, 2 * s, 0, 0, 0, 0.5, 0, 0, -0.5};
    const double mass[4] = {1, 1, 1, 1};
    const int map[4] = {0, 1, 2, 3};
    const CmdXYZCoord f = groupOf({0, 1, 2, 3}).GetPrincipalAxes(xyz, mass, map);
    EXPECT_NEAR(std::fabs(f.Dot(a1)), 1.0, 1e-12);

    LogCapture log;
    CmdXYZCoord axes[3];
    double moments[3];
    groupOf({0, 1, 2, 3}).PrintPrincipalAxesPSF(&rod, axes, moments);
    const std::string t = log.text();
    EXPECT_EQ(t.find("Principal monments of inertia, in amu*A^2\n"), 0u);
    EXPECT_NE(t.find(" Eigen values: 0.5 8 8.5\n"), std::string::npos);
    EXPECT_NE(t.find(" MassCenter: 0 0 0 totmass=4\n"), std::string::npos);
    // the report also gives back the moments and axes (the command
    // publishes them as script variables)
    EXPECT_DOUBLE_EQ(moments[1], 8.0);
    EXPECT_NEAR(std::fabs(axes[1].z), 1.0, 1e-9);
}

TEST(AtomGroup, RotationsAndReorientation)
{
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{1, 0, 0, 1, 0, 1, "A", 1}});
    CmdPSF_AtomGroup g = groupOf({0});
    g.Rotate_InRad(&psf, CmdXYZCoord(0.0, 0.0, 2.0), PI / 2);
    EXPECT_TRUE(psf.m_atoms[0].m_crd.IsEqual(CmdXYZCoord(0.0, 1.0, 0.0)));
    g.Rotate_InRad(&psf, CmdXYZCoord(0.0, 2.0, 0.0), CmdXYZCoord(1.0, 0.0, 0.0), PI);
    EXPECT_TRUE(psf.m_atoms[0].m_crd.IsEqual(CmdXYZCoord(0.0, 3.0, 0.0)));
    g.Translateto(&psf, CmdXYZCoord(1.0, 1.0, 1.0));
    EXPECT_TRUE(psf.m_atoms[0].m_crd.IsEqual(CmdXYZCoord(1.0, 1.0, 1.0)));

    // an arbitrary cluster: afterwards the principal axis lies along z, the
    // secondary along y, and the mass centre is back where it was
    CmdPSF c;
    molsystest::addAtoms(&c, {{1, 2, 3, 12, 0, 1, "A", 1}, {4, 1, 0, 16, 0, 1, "A", 1},
                              {-2, 3, 1, 14, 0, 1, "A", 1}, {0, -1, 5, 1, 0, 1, "A", 1},
                              {3, 3, 3, 32, 0, 1, "A", 1}});
    CmdPSF_AtomGroup all;
    all.SetAll(&c);
    const CmdXYZCoord before = all.GetMassCenter(&c);
    all.ReOrient(&c, false, true, true);
    CmdXYZCoord a1, a2, a3;
    all.GetPrincipalAxes(&c, &a1, &a2, &a3);
    EXPECT_NEAR(std::fabs(a1.z), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(a2.y), 1.0, 1e-9);
    EXPECT_TRUE(all.GetMassCenter(&c).IsEqual(before) ||
                all.GetMassCenter(&c).DistanceWithPoint(before) < 1e-9);

    // already aligned (rod along z): no first rotation, positions only shifted
    CmdPSF rod;
    molsystest::addAtoms(&rod, {{5, 5, -1, 1, 0, 1, "A", 1}, {5, 5, 3, 1, 0, 1, "A", 1}});
    CmdPSF_AtomGroup r;
    r.SetAll(&rod);
    r.ReOrient(&rod, true, true, false);
    EXPECT_TRUE(rod.m_atoms[0].m_crd.IsEqual(CmdXYZCoord(0.0, 0.0, -2.0)));
    EXPECT_TRUE(rod.m_atoms[1].m_crd.IsEqual(CmdXYZCoord(0.0, 0.0, 2.0)));
}

// The orientation is a property of the structure, not of the frame it is
// given in, nor of the last bits of its coordinates: the cluster turned by
// any rotation, or moved by 1e-12 A, orients to the same coordinates (the
// eigen solver gives each axis either way; the third moment of the masses
// along it picks one).  A group symmetric along its principal axis (no
// third moment there) takes the direction that points along z, whatever
// the last bits.  The tertiary axis (principal x secondary) ends along -x:
// the turn is proper.
TEST(AtomGroup, OrientationIsTheStructuresOwn)
{
    const std::vector<AtomSpec> cluster = {{1, 2, 3, 12, 0, 1, "A", 1}, {4, 1, 0, 16, 0, 1, "A", 1},
                                           {-2, 3, 1, 14, 0, 1, "A", 1}, {0, -1, 5, 1, 0, 1, "A", 1},
                                           {3, 3, 3, 32, 0, 1, "A", 1}};
    auto oriented = [](const std::vector<AtomSpec>& atoms, const CmdXYZCoord& axis, double angle, double nudge) {
        CmdPSF psf;
        molsystest::addAtoms(&psf, atoms);
        CmdPSF_AtomGroup all;
        all.SetAll(&psf);
        all.Rotate_InRad(&psf, axis, angle);
        for (int k = 0; k < psf.GetAtomCount(); k++) psf.m_atoms[k].m_crd.x += nudge * (k % 2 ? 1 : -1);
        all.ReOrient(&psf, true, true, true);
        std::vector<CmdXYZCoord> out;
        for (int k = 0; k < psf.GetAtomCount(); k++) out.push_back(psf.m_atoms[k].m_crd);
        CmdXYZCoord a[3];
        all.GetPrincipalAxes(&psf, &a[0], &a[1], &a[2]);
        EXPECT_NEAR(a[0].z, 1.0, 1e-9);
        EXPECT_NEAR(a[1].y, 1.0, 1e-9);
        EXPECT_NEAR(a[2].x, -1.0, 1e-9);
        return out;
    };
    const std::vector<CmdXYZCoord> first = oriented(cluster, CmdXYZCoord(0, 0, 1), 0.0, 0.0);
    const struct {
        double ax, ay, az, angle, nudge;
    } turns[] = {{0, 0, 1, PI, 0},     {1, 0, 0, PI, 0},  {0, 1, 0, PI / 2, 0}, {1, 2, 3, 2.1, 0},
                 {-3, 1, 0.5, 4.0, 0}, {0, 0, 1, 0, 1e-12}, {1, 1, 1, PI, 1e-12}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.angle);
        const std::vector<CmdXYZCoord> again = oriented(cluster, CmdXYZCoord(t.ax, t.ay, t.az), t.angle, t.nudge);
        for (size_t k = 0; k < first.size(); k++) EXPECT_LT(again[k].DistanceWithPoint(first[k]), 1e-9) << k;
    }

    // a rod of two equal masses along z and a cross of four about it: no
    // third moment along any axis; the principal axis (the rod) points
    // along +z as given, whatever its last bits
    const std::vector<AtomSpec> rodcross = {{0, 0, -3, 10, 0, 1, "A", 1}, {0, 0, 3, 10, 0, 1, "A", 1},
                                            {2, 0, 0, 5, 0, 1, "A", 1},  {-2, 0, 0, 5, 0, 1, "A", 1},
                                            {0, 1, 0, 5, 0, 1, "A", 1},  {0, -1, 0, 5, 0, 1, "A", 1}};
    const std::vector<CmdXYZCoord> sym = oriented(rodcross, CmdXYZCoord(0, 0, 1), 0.0, 0.0);
    EXPECT_NEAR(sym[0].z, -3.0, 1e-9);
    const std::vector<CmdXYZCoord> nudged = oriented(rodcross, CmdXYZCoord(0, 0, 1), 0.0, 1e-12);
    for (size_t k = 0; k < sym.size(); k++) EXPECT_LT(nudged[k].DistanceWithPoint(sym[k]), 1e-9) << k;
}

TEST(AtomGroup, ApplyForceByMass)
{
    CmdPSF_AtomGroup g = groupOf({0, 2});
    const double mass[3] = {1.0, 5.0, 3.0};
    const int map[3] = {0, 1, 2};
    double f[9] = {0};
    const double force[3] = {4.0, -8.0, 2.0};
    g.ApplyForce(force, f, mass, map);
    EXPECT_DOUBLE_EQ(f[0], 1.0);
    EXPECT_DOUBLE_EQ(f[1], -2.0);
    EXPECT_DOUBLE_EQ(f[3], 0.0);
    EXPECT_DOUBLE_EQ(f[6], 3.0);
    const double nomass[3] = {0, 0, 0};
    double g2[9] = {0};
    g.ApplyForce(force, g2, nomass, map);  // nothing to share the force by
    EXPECT_EQ(g2[0], 0.0);
}

TEST(AtomGroup, GridVolume)
{
    CmdPSF psf;
    molsystest::addAtom(&psf, {0.3, -0.2, 0.1, 12, 0, 1.5, "A", 1});
    CmdPSF_AtomGroup g;
    g.SetAll(&psf);
    // spacing 0.05 is raised to 0.1; a sphere of radius 1.5 A
    const double v = g.GetVolume(&psf, 0.05, 0.0);
    EXPECT_NEAR(v, 4.0 / 3.0 * PI * 1.5 * 1.5 * 1.5, 0.03 * 14.137);
    EXPECT_NEAR(g.GetVolume(&psf, 0.1, 0.0), v, 1e-12);
    // two atoms far apart overlap nothing: twice the volume
    molsystest::addAtom(&psf, {30.3, -0.2, 0.1, 12, 0, 1.5, "A", 1});
    g.clear();
    g.SetAll(&psf);
    EXPECT_NEAR(g.GetVolume(&psf, 0.1, 0.0), 2 * v, 2e-3 * v);  // cells on the sphere may flip
    EXPECT_EQ(CmdPSF_AtomGroup().GetVolume(&psf, 0.5, 1.4), 0.0);

    LogCapture log;
    // a box of 20000 A at 0.1 A: too many cells per axis
    CmdPSF wide;
    molsystest::addAtoms(&wide, {{0, 0, 0, 1, 0, 1, "A", 1}, {20000, 0, 0, 1, 0, 1, "A", 1}});
    CmdPSF_AtomGroup w;
    w.SetAll(&wide);
    EXPECT_EQ(w.GetVolume(&wide, 0.1, 0.0), -1.0);
    // an atom left at the unset marker: each axis fits, the whole grid does not
    CmdPSF unset;
    molsystest::addAtom(&unset, {0, 0, 0, 1, 0, 1, "A", 1});
    unset.m_atoms.push_back(CmdPSF_Atom());
    CmdPSF_AtomGroup u;
    u.SetAll(&unset);
    EXPECT_EQ(u.GetVolume(&unset, 0.5, 1.4), -1.0);
    EXPECT_NE(log.text().find("** molecule size is too large or some coordinates might be missing\n"),
              std::string::npos);
}

// ---------------------------------------------------------------- files

std::string textOf(const CmdPSF_AtomGroup& g)
{
    ScratchFile f("group.txt");
    FILE* fp = std::fopen(f.path(), "w");
    EXPECT_TRUE(g.SaveToTxt(fp));
    std::fclose(fp);
    return f.read();
}

TEST(AtomGroupFile, TextLayout)
{
    std::vector<int> ten, eleven;
    for (int k = 0; k < 10; ++k) ten.push_back(k);
    eleven = ten;
    eleven.push_back(10);
    const std::string t10 = textOf(groupOf(ten));
    EXPECT_EQ(t10,
              "10\n         0         1         2         3         4         5         6         7"
              "         8         9\n");
    const std::string t11 = textOf(groupOf(eleven));
    EXPECT_EQ(t11.substr(t11.size() - 12), "\n        10\n");
    EXPECT_EQ(textOf(CmdPSF_AtomGroup()), "0\n\n");
}

// Reads one group from text that follows a header line, as the MSF reader does.
bool readText(const std::string& body, CmdPSF_AtomGroup* g)
{
    ScratchFile f("group.txt");
    f.write("[CLUSTER]\n" + body);
    CmdTxtFile file;
    if (!file.Open(f.path())) return false;
    CmdString line;
    file.GetFirstLine(&line);
    return g->LoadFromTxt(&file);
}

TEST(AtomGroupFile, TextRoundTrip)
{
    for (int n : {0, 1, 10, 11, 23}) {
        std::vector<int> v;
        for (int k = 0; k < n; ++k) v.push_back(3 * k + 1);
        CmdPSF_AtomGroup g = groupOf(v), back;
        back.Add(99);
        ASSERT_TRUE(readText(textOf(g), &back)) << n;
        EXPECT_EQ(back.m_atoms, v) << n;
    }
}

TEST(AtomGroupFile, TextErrors)
{
    LogCapture log;
    CmdPSF_AtomGroup g;
    EXPECT_FALSE(readText("3\n 1 2 3 4\n", &g));
    EXPECT_EQ(g.m_atoms, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_NE(log.text().find("** bad atom group 3 atoms required, 4 found (count in line 2 of \""),
              std::string::npos)
        << log.text();
    // every count and index a whole number: a word that is partly one names
    // no atom, and a count such as 3x is no count
    const struct {
        const char* text;
        const char* message;
    } partial[] = {
        {"3\n 1 x 3\n", "** bad atom group at line 3 of \""},
        {"3\n 1 2x 3\n", "\": \"2x\" is not an atom index (a whole number from 0)"},
        {"3x\n 1 2 3\n", "\": \"3x\" is not a count of atoms (a whole number from 0)"},
        {"\n 1 2 3\n", "\": \"\" is not a count of atoms"},
        {"-1\n", "\": \"-1\" is not a count of atoms"},
    };
    for (const auto& c : partial) {
        SCOPED_TRACE(c.text);
        LogCapture cap;
        EXPECT_FALSE(readText(c.text, &g));
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
    }
    EXPECT_FALSE(readText("", &g));                      // no count line
    EXPECT_FALSE(readText("25\n 1 2 3 4 5 6 7 8 9 10\n", &g));  // the file ends early
    EXPECT_EQ(g.size(), 10);
    EXPECT_FALSE(readText("2000000000\n 1\n", &g));      // a huge count does not loop
}

std::string int32(int v)
{
    std::string s(4, '\0');
    std::memcpy(&s[0], &v, 4);
    return s;
}

std::string swapped(int v)
{
    std::string s = int32(v);
    return std::string(s.rbegin(), s.rend());
}

bool loadBinary(const std::string& bytes, CmdPSF_AtomGroup* g, int natoms, bool swap = false)
{
    ScratchFile f("group.bin");
    f.write(bytes);
    FILE* fp = std::fopen(f.path(), "rb");
    const bool ok = g->LoadSetup(fp, "test group", swap, natoms);
    std::fclose(fp);
    return ok;
}

TEST(AtomGroupFile, BinaryRoundTrip)
{
    ScratchFile f("group.bin");
    CmdPSF_AtomGroup g = groupOf({4, 0, 7, 7});
    g.SetName("ligand");
    CmdPSF_AtomGroup unnamed = groupOf({2});
    FILE* fp = std::fopen(f.path(), "wb");
    ASSERT_TRUE(g.SaveSetup(fp, "group"));
    ASSERT_TRUE(CmdPSF_AtomGroup().SaveSetup(fp, "empty group"));
    ASSERT_TRUE(unnamed.SaveSetup(fp, "unnamed group"));
    std::fclose(fp);
    const std::string bytes = f.read();
    EXPECT_EQ(bytes, int32(4) + int32(4) + int32(0) + int32(7) + int32(7) + int32(6) + "ligand" +
                         int32(0) + int32(1) + int32(2) + int32(0));

    fp = std::fopen(f.path(), "rb");
    CmdPSF_AtomGroup a, b = groupOf({1, 2}), c;
    b.SetName("kept");
    c.SetName("old");
    EXPECT_TRUE(a.LoadSetup(fp, "group", false, 8));
    EXPECT_TRUE(b.LoadSetup(fp, "empty group", false, 8));
    EXPECT_TRUE(c.LoadSetup(fp, "unnamed group", false, 8));
    std::fclose(fp);
    EXPECT_EQ(a.m_atoms, g.m_atoms);
    EXPECT_STREQ(a.m_name.c_str(), "ligand");
    EXPECT_EQ(b.size(), 0);  // a block of count 0 empties the group
    EXPECT_EQ(c.m_atoms, (std::vector<int>{2}));
    EXPECT_TRUE(c.m_name.isEmpty());

    // the other byte order
    CmdPSF_AtomGroup d;
    EXPECT_TRUE(loadBinary(swapped(2) + swapped(5) + swapped(1) + swapped(1) + "Z", &d, 8, true));
    EXPECT_EQ(d.m_atoms, (std::vector<int>{5, 1}));
    EXPECT_STREQ(d.m_name.c_str(), "Z");
}

TEST(AtomGroupFile, BinaryBadCountsRefused)
{
    LogCapture log;
    struct BadCase {
        const char* what;
        std::string bytes;
        int natoms;
    } cases[] = {
        {"count beyond the file", int32(1000000) + int32(1) + int32(2), 2000000},
        {"count beyond the atoms", int32(3) + int32(0) + int32(1) + int32(2) + int32(0), 2},
        {"index beyond the atoms", int32(2) + int32(0) + int32(5) + int32(0), 3},
        {"negative index", int32(1) + int32(-1) + int32(0), 3},
        {"negative count", int32(-4), 3},
        {"truncated count", std::string("\x01\x00", 2), 3},
        {"name longer than the file", int32(1) + int32(0) + int32(1000) + "ab", 3},
        {"huge count", int32(2147483647), -1},
    };
    for (const BadCase& c : cases) {
        CmdPSF_AtomGroup g = groupOf({9});
        EXPECT_FALSE(loadBinary(c.bytes, &g, c.natoms)) << c.what;
        EXPECT_EQ(g.m_atoms, (std::vector<int>{9})) << c.what;
    }
    EXPECT_NE(log.text().find("test group"), std::string::npos);
}

}  // namespace
