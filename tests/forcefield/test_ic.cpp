// Internal coordinates: the placement geometry, both entry forms, and the
// completion of missing values from the force field.
#include <gtest/gtest.h>

#include <cmath>

#include "fftest_util.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf_atom.h"
#include "molsys/mdpsf_icplace.h"
#include "numeric/mdxyzcoord.h"

namespace {

// 180 divided by pi.
const double RAD2DEG = 57.29577951308232;

double dist(const CmdXYZCoord& a, const CmdXYZCoord& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Angle a-v-b in degrees.
double angle(const CmdXYZCoord& a, const CmdXYZCoord& v, const CmdXYZCoord& b)
{
    // Both vectors start at the vertex v, so the arccosine of their normalised dot product is the
    // angle at v, from 0 to 180 degrees and without a sign. If an arm had no length the result
    // would be NaN, which fails EXPECT_NEAR.
    const double ux = a.x - v.x, uy = a.y - v.y, uz = a.z - v.z;
    const double wx = b.x - v.x, wy = b.y - v.y, wz = b.z - v.z;
    const double c = (ux * wx + uy * wy + uz * wz) / std::sqrt((ux * ux + uy * uy + uz * uz) * (wx * wx + wy * wy + wz * wz));
    return std::acos(c) * RAD2DEG;
}

// IUPAC dihedral p1-p2-p3-p4 in degrees, written out independently.
double dihedral(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3, const CmdXYZCoord& p4)
{
    // The three bond vectors run along the chain from p1 to p4; reversing one of them would change
    // the sign or the offset of the result.
    const double b1[3] = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    const double b2[3] = {p3.x - p2.x, p3.y - p2.y, p3.z - p2.z};
    const double b3[3] = {p4.x - p3.x, p4.y - p3.y, p4.z - p3.z};
    auto cross = [](const double* a, const double* b, double* c) {
        c[0] = a[1] * b[2] - a[2] * b[1];
        c[1] = a[2] * b[0] - a[0] * b[2];
        c[2] = a[0] * b[1] - a[1] * b[0];
    };
    double n1[3], n2[3];
    // These are the normals of the planes p1-p2-p3 and p2-p3-p4; the dihedral is the angle between
    // them, signed about the middle bond.
    cross(b1, b2, n1);
    cross(b2, b3, n2);
    const double lb2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
    // y and x are the sine and cosine of the dihedral, both scaled by the lengths of the two
    // normals. The common factor cancels in atan2, so nothing needs normalising, and the signs
    // give the full range from -180 to 180.
    const double y = lb2 * (b1[0] * n2[0] + b1[1] * n2[1] + b1[2] * n2[2]);
    const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
    return std::atan2(y, x) * RAD2DEG;
}

// Builds an atom from a position and a type name. The type matters only where a missing value is
// looked up in the force field.
CmdPSF_Atom at(double x, double y, double z, const char* type = "CT1")
{
    CmdPSF_Atom a;
    a.m_crd.x = x;
    a.m_crd.y = y;
    a.m_crd.z = z;
    a.m_typename = type;
    return a;
}

// Builds an entry from four names followed by bond 1, angle 1, dihedral, angle 2 and bond 2. The
// line must have at least nine words, because the indexing is not checked. A star before the third
// name selects the improper form.
CmdFFTopIC ic(const char* line)
{
    std::vector<CmdString> w;
    CmdString(line).splitIntoArgs(&w);
    CmdFFTopIC e;
    e.Set(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]);
    return e;
}

}  // namespace

TEST(FFIc, PlacementGeometry)
{
    // With p3 at the origin, p2 above it on y and p1 towards +x, a bond of 1 and an angle of 90
    // put p4 on the unit circle in the xz plane. Dihedral 0 lands on p1's side at (1,0,0), 180
    // opposite at (-1,0,0), and 90 at (0,0,1), which fixes the sign convention.
    const CmdXYZCoord p1(1, 1, 0), p2(0, 1, 0), p3(0, 0, 0);
    struct {
        double phi, x, y, z;
    } cases[] = {{0, 1, 0, 0}, {180, -1, 0, 0}, {90, 0, 0, 1}};
    for (auto& c : cases) {
        CmdXYZCoord p4;
        ASSERT_TRUE(CmdFFTopIC::CalcP4(p1, p2, p3, &p4, 1.0, 90.0, c.phi));
        EXPECT_NEAR(p4.x, c.x, 1e-12) << c.phi;
        EXPECT_NEAR(p4.y, c.y, 1e-12) << c.phi;
        EXPECT_NEAR(p4.z, c.z, 1e-12) << c.phi;
        EXPECT_NEAR(dihedral(p1, p2, p3, p4), c.phi == 180 ? 180 : c.phi, 1e-9);
    }
    CmdXYZCoord p4(7, 8, 9);
    // Three points on one line span no plane to measure the dihedral from, so the placement is
    // refused.
    EXPECT_FALSE(CmdFFTopIC::CalcP4(CmdXYZCoord(0, 2, 0), p2, p3, &p4, 1, 90, 0));  // collinear
    EXPECT_FALSE(CmdFFTopIC::CalcP4(p1, p3, p3, &p4, 1, 90, 0));                    // p2 on p3
    // The start values 7 and 9 are still there: a refused placement does not write to p4.
    EXPECT_EQ(p4.x, 7);
    EXPECT_EQ(p4.z, 9);
}

TEST(FFIc, BuiltAtomsReproduceTheirEntries)
{
    CmdPSF_Atom I = at(0.3, -1.2, 0.4), J = at(1.1, 0.2, -0.3), K = at(2.4, 0.1, 0.5), L = at(3.0, 1.3, 1.1);
    // normal form: place L from I, J, K, and I from J, K, L
    CmdFFTopIC n = ic("A B C D 1.53 111.5 -63.2 108.7 1.09");
    // The null force field is accepted because the entry gives all of its values.
    ASSERT_TRUE(FitAtomLast(&n, &I, &J, &K, &L, nullptr));
    EXPECT_NEAR(dist(K.m_crd, L.m_crd), 1.09, 1e-6);
    EXPECT_NEAR(angle(J.m_crd, K.m_crd, L.m_crd), 108.7, 1e-6);
    EXPECT_NEAR(dihedral(I.m_crd, J.m_crd, K.m_crd, L.m_crd), -63.2, 1e-6);
    ASSERT_TRUE(FitAtomFirst(&n, &I, &J, &K, &L, nullptr));
    EXPECT_NEAR(dist(I.m_crd, J.m_crd), 1.53, 1e-6);
    EXPECT_NEAR(angle(I.m_crd, J.m_crd, K.m_crd), 111.5, 1e-6);
    EXPECT_NEAR(dihedral(I.m_crd, J.m_crd, K.m_crd, L.m_crd), -63.2, 1e-6);

    // improper form: bond 1 is I-K and angle 1 is I-K-J
    CmdFFTopIC m = ic("A B *C D 1.35 117.0 -150.0 121.0 1.23");
    ASSERT_TRUE(m.IsImproper());
    ASSERT_TRUE(FitAtomFirst(&m, &I, &J, &K, &L, nullptr));
    EXPECT_NEAR(dist(I.m_crd, K.m_crd), 1.35, 1e-6);
    EXPECT_NEAR(angle(I.m_crd, K.m_crd, J.m_crd), 117.0, 1e-6);
    EXPECT_NEAR(dihedral(I.m_crd, J.m_crd, K.m_crd, L.m_crd), -150.0, 1e-6);
    // The star changes only the first half of the entry; bond 2 is still K-L and angle 2 still
    // J-K-L.
    ASSERT_TRUE(FitAtomLast(&m, &I, &J, &K, &L, nullptr));
    EXPECT_NEAR(dist(K.m_crd, L.m_crd), 1.23, 1e-6);
    EXPECT_NEAR(angle(J.m_crd, K.m_crd, L.m_crd), 121.0, 1e-6);
    EXPECT_NEAR(dihedral(I.m_crd, J.m_crd, K.m_crd, L.m_crd), -150.0, 1e-6);
}

TEST(FFIc, MissingValuesComeFromTheForceField)
{
    fftest::LogCapture log;
    CdaZuro ff;
    ASSERT_TRUE(ff.ReadTopsCharmm(fftest::fixture("mini.rtf").c_str(), false));
    ASSERT_TRUE(ff.ReadRaraCharmmPara(fftest::fixture("mini.prm").c_str(), false));
    // HN-N-CA-C with bond 1 and angle 1 left open
    CmdPSF_Atom hn = at(0, 0, 0, "HN"), n = at(1.0, 0.1, 0, "NH1"), ca = at(1.6, 1.4, 0.2, "CT1"),
                c = at(3.1, 1.5, 0.1, "C");
    // Zero stands for a value not given. The dihedral, angle 2 and bond 2 are present, so only
    // bond 1 and angle 1 have to be looked up.
    CmdFFTopIC e = ic("HN N CA C 0.0 0.0 180.0 110.0 1.49");
    ASSERT_TRUE(FitAtomFirst(&e, &hn, &n, &ca, &c, &ff));
    // The values found are written back into the entry itself, which is why the later call can do
    // without a force field.
    EXPECT_DOUBLE_EQ(e.m_bond1, 0.997);   // NH1-HN
    EXPECT_DOUBLE_EQ(e.m_angl1, 117.0);   // HN-NH1-CT1
    EXPECT_NEAR(dist(hn.m_crd, n.m_crd), 0.997, 1e-6);
    // the completed entry no longer needs the force field
    hn.m_crd = CmdXYZCoord(9, 9, 9);
    ASSERT_TRUE(FitAtomFirst(&e, &hn, &n, &ca, &c, nullptr));
    EXPECT_NEAR(dist(hn.m_crd, n.m_crd), 0.997, 1e-6);

    // the improper form completes bond I-K and angle I-K-J
    CmdFFTopIC f = ic("HN CA *N C 0.0 0.0 180.0 0.0 0.0");
    // The atoms are passed in the order of the entry's names, so the nitrogen is K, the central
    // atom. The dihedral has to be given; the two bonds and two angles are all zero and get
    // completed, even those that only L depends on.
    ASSERT_TRUE(FitAtomFirst(&f, &hn, &ca, &n, &c, &ff));
    EXPECT_DOUBLE_EQ(f.m_bond1, 0.997);  // HN-NH1
    EXPECT_DOUBLE_EQ(f.m_angl1, 117.0);  // HN-NH1-CT1
    EXPECT_DOUBLE_EQ(f.m_bond2, 1.345);  // NH1-C
    EXPECT_DOUBLE_EQ(f.m_angl2, 120.0);  // CT1-NH1-C
    EXPECT_NEAR(dist(hn.m_crd, n.m_crd), 0.997, 1e-6);
    EXPECT_NEAR(angle(hn.m_crd, n.m_crd, ca.m_crd), 117.0, 1e-6);
    // 180 and -180 are the same dihedral, and rounding decides which one comes out, so the sign is
    // dropped.
    EXPECT_NEAR(std::fabs(dihedral(hn.m_crd, ca.m_crd, n.m_crd, c.m_crd)), 180.0, 1e-6);
}

TEST(FFIc, UncompletableEntriesFail)
{
    CdaZuro ff;
    // One atom type and no bond or angle parameters: any value left open in an entry cannot be
    // completed.
    ff.AddParaType("CT1", 12, 0, 0, 0);
    CmdPSF_Atom I = at(0.3, -1.2, 0.4), J = at(1.1, 0.2, -0.3), K = at(2.4, 0.1, 0.5), L = at(3.0, 1.3, 1.1, "XX");
    const CmdXYZCoord before = I.m_crd;
    // a zero bond 2 is missing even when placing I, and XX has no type
    CmdFFTopIC e = ic("A B C D 1.5 110 60 110 0.0");
    EXPECT_FALSE(FitAtomFirst(&e, &I, &J, &K, &L, &ff));
    EXPECT_EQ(I.m_crd.x, before.x);
    // dihedral ranges: -380 to 360
    const char* bad[] = {"A B C D 1.5 110 370 110 1.5", "A B C D 1.5 110 -390 110 1.5", "A B C D 1.5 110 nan 110 1.5"};
    for (const char* l : bad) {
        CmdFFTopIC b = ic(l);
        // 370 and -390 lie just outside the range. NaN compares false with everything, so a test
        // that only asks for "too low" or "too high" would let it through.
        EXPECT_FALSE(b.IsValid()) << l;
        EXPECT_FALSE(FitAtomFirst(&b, &I, &J, &K, &L, &ff)) << l;
    }
    // -375 is more than a full turn below zero but still within the lower limit of -380.
    CmdFFTopIC ok = ic("A B C D 1.5 110 -375 110 1.5");
    EXPECT_TRUE(ok.IsValid());
    EXPECT_TRUE(FitAtomFirst(&ok, &I, &J, &K, &L, nullptr));  // valid values need no force field
    // degenerate reference atoms
    CmdPSF_Atom J2 = at(0, 0, 0), K2 = at(1, 0, 0), L2 = at(2, 0, 0);
    // The entry has just proved valid, so this failure comes from the geometry: J2, K2 and L2 all
    // lie on the x axis.
    EXPECT_FALSE(FitAtomFirst(&ok, &I, &J2, &K2, &L2, nullptr));
}
