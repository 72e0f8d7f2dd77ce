// The 3-vector: dihedrals against an independent atan2 formula, the box tests,
// angles, rotations and the reported misuse.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "numeric/mdxyzcoord.h"
#include "numeric_testutil.h"

namespace {
// Checks the 3-vector class with small cases whose answers can be worked out by hand, plus
// pseudo-random vectors for dihedrals and angle rounding. Dihedrals are held against a separate
// formula built from plain arrays, so an error in the class's own vector arithmetic cannot cancel
// out. Misuse is checked through the log: a capture object is created before the faulty call and
// its text is searched afterwards.
const double kPi = 3.141592653589793;
using V = CmdXYZCoord;

// IUPAC dihedral of p1-p2-p3-p4 by the atan2 form, written independently
// of the class: phi = atan2(|b2| b1.(b2 x b3), (b1 x b2).(b2 x b3)).
double RefDihedral(const V& p1, const V& p2, const V& p3, const V& p4) {
  auto sub = [](const V& a, const V& b) { return std::array<double, 3>{a.x - b.x, a.y - b.y, a.z - b.z}; };
  auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const auto b1 = sub(p2, p1), b2 = sub(p3, p2), b3 = sub(p4, p3);
  const auto n1 = cross(b1, b2), n2 = cross(b2, b3);
  // Both arguments carry the same positive factor, so atan2 keeps the sign and needs no division.
  // For p4 = (0,1,1) in the table below, b1 = (-1,0,0), n2 = (1,0,0) and n1 = (0,0,-1), giving
  // atan2(-1, 0) = -pi/2.
  return std::atan2(std::sqrt(dot(b2, b2)) * dot(b1, n2), dot(n1, n2));
}
}  // namespace

TEST(XYZCoord, DihedralSignAndSpecialArrangements) {
  struct Case {
    V p4;
    double expect;
  } cases[] = {
      {V(0.0, 1.0, 1.0), -kPi / 2},  // IUPAC sign
      {V(0.0, 1.0, -1.0), kPi / 2},
      {V(1.0, 1.0, 0.0), 0.0},   // planar cis
      {V(-1.0, 1.0, 0.0), -kPi},  // planar trans
  };
  const V p1(1.0, 0.0, 0.0), p2, p3(0.0, 1.0, 0.0);
  V any;
  for (const Case& c : cases) {
    // The trans case must come out as -pi; the equivalent angle +pi would fail, because the
    // comparison does not wrap.
    EXPECT_NEAR(any.Dihedral_Rad(p1, p2, p3, c.p4), c.expect, 1e-12);
    EXPECT_NEAR(any.Dihedral(&p1, &p2, &p3, &c.p4), c.expect * 57.29577951308232, 1e-9);
  }
}

TEST(XYZCoord, DihedralMatchesIndependentFormula) {
  numtest::Lcg r(7);
  V any;
  for (int i = 0; i < 200; i++) {
    V p[4];
    for (V& q : p) q.Set(3 * r.next(), 3 * r.next(), 3 * r.next());
    EXPECT_NEAR(any.Dihedral_Rad(p[0], p[1], p[2], p[3]), RefDihedral(p[0], p[1], p[2], p[3]), 1e-9) << i;
  }
}

TEST(XYZCoord, InRangeRcutRoundsEdgesAndCorners) {
  const V lo(0.0, 0.0, 0.0), hi(1.0, 1.0, 1.0);
  struct Case {
    V p;
    bool in;
  } cases[] = {
      {V(0.5, 0.5, 0.5), true},    // inside
      {V(1.5, 0.5, 0.5), true},    // face slab, outer face inclusive
      {V(-0.5, 0.5, 0.5), true},   // the other side
      {V(1.6, 0.5, 0.5), false},   // beyond the margin
      {V(1.4, 1.4, 0.5), false},   // edge region: 0.32 is not below 0.25
      {V(1.3, 1.3, 0.5), true},    // edge region: 0.18
      {V(1.25, 1.25, 1.25), true}, // corner region: 0.1875
      {V(1.3, 1.3, 1.3), false},   // corner region: 0.27
  };
  // The margin 0.5 becomes 0.25 when squared, and the overshoots past the box are summed as
  // squares: (1.3, 1.3, 0.5) gives 0.09 + 0.09 = 0.18 and is in.
  for (const Case& c : cases) EXPECT_EQ(c.p.InRangeRcut(lo, hi, 0.5), c.in) << c.p.x << " " << c.p.y << " " << c.p.z;
  EXPECT_TRUE(V(0.0, 0.0, 0.0).InRange(lo, hi));
  // The upper bound is exclusive while the lower one, tested just above, is inclusive.
  EXPECT_FALSE(V(1.0, 0.5, 0.5).InRange(lo, hi));
}

TEST(XYZCoord, IsZeroComparesMagnitudes) {
  // Large negative components catch a comparison that forgets the absolute value.
  EXPECT_FALSE(V(-5.0, -5.0, -5.0).IsZero());
  EXPECT_FALSE(V(0.0, -1e-9, 0.0).IsZero());
  EXPECT_TRUE(V(1e-11, -1e-11, 0.0).IsZero());
  EXPECT_TRUE(V().IsZero());
}

TEST(XYZCoord, EqualityToleranceAndNormalize) {
  EXPECT_TRUE(V().IsEqual(V(1e-10, 0.0, 0.0)));
  // The tolerance is tight: a difference of 1e-10 still counts as equal, twice that does not.
  EXPECT_FALSE(V().IsEqual(V(2e-10, 0.0, 0.0)));
  V tiny(1e-11, 0.0, 0.0);
  EXPECT_FALSE(tiny.Normalize());
  // A refused Normalize must leave the vector as it was, hence the exact comparison.
  EXPECT_EQ(tiny.x, 1e-11);
  V nan(std::nan(""), 0.0, 0.0);
  // Every ordered comparison with NaN is false, so a plain "length too small" check would let this
  // vector through.
  EXPECT_FALSE(nan.Normalize());
  V v(0.0, 0.0, 2.0);
  EXPECT_TRUE(v.Normalize());
  EXPECT_TRUE(v.IsEqual(V(0.0, 0.0, 1.0)));
  V w(3.0, 4.0, 0.0);
  EXPECT_TRUE(w.ScaletoLength(10.0));
  EXPECT_TRUE(w.IsEqual(V(6.0, 8.0, 0.0)));
}

TEST(XYZCoord, Angles) {
  const V a(0.3, 0.7, 0.1);
  V neg(a);
  neg.Reverse();
  EXPECT_NEAR(a.AngleWithVector(a), 0.0, 1e-7);  // acos near 1 loses half the digits
  EXPECT_NEAR(a.AngleWithVector(neg), kPi, 1e-7);
  // vectors whose rounded cosine with themselves exceeds 1 still give 0 (and pi)
  numtest::Lcg r(1);
  int found = 0;
  for (int i = 0; i < 10000 && found < 5; i++) {
    const V v(r.next(), r.next(), r.next());
    const double len = v.Length();
    // Only vectors whose cosine rounds above 1 are of interest, since acos returns NaN for such an
    // argument unless it is limited first.
    if (v.Dot(v) / (len * len) <= 1.0) continue;
    found++;
    V nv(v);
    nv.Reverse();
    EXPECT_EQ(v.AngleWithVector(v), 0.0);
    EXPECT_EQ(v.AngleWithVector(nv), kPi);
  }
  // Without this the loop could find no such vector and pass without testing anything.
  EXPECT_GT(found, 0);
  EXPECT_EQ(a.AngleWithVector(V()), 0.0);
  EXPECT_NEAR(a.AngleWithPoints(V(), a), kPi, 0.0);  // this is the vertex
  EXPECT_NEAR(V(1.0, 0.0, 0.0).AngleWithPoints(V(0.0, 1.0, 0.0), V()), kPi / 2, 1e-15);
  EXPECT_NEAR(V(1.0, 0.0, 1.0).AngleWithXYPlane(), kPi / 4, 1e-15);
  // The angle to the plane is unsigned: a vector pointing straight down gives +pi/2.
  EXPECT_NEAR(V(0.0, 0.0, -2.0).AngleWithXYPlane(), kPi / 2, 1e-15);
  EXPECT_EQ(V(1.0, 1.0, 0.0).AngleWithXYPlane(), 0.0);
  EXPECT_EQ(V().AngleWithXYPlane(), 0.0);
  EXPECT_TRUE(V(1.0, 0.0, 0.0).IsAcuteAngleWithVector(V(1.0, 1.0, 0.0)));
  EXPECT_FALSE(V(1.0, 0.0, 0.0).IsAcuteAngleWithVector(V(-1.0, 1.0, 0.0)));
  EXPECT_TRUE(V(1.0, 2.0, 3.0).IsStraightAngleWithVector(V(-2.0, -4.0, -6.0)));
}

TEST(XYZCoord, PlanesLinesAndNormals) {
  V up(0.0, 0.0, 3.0), down(0.0, 0.0, -3.0);
  // The four numbers are the coefficients of 0x + 0y + 1z - 1 = 0, the plane z = 1. Starting from
  // both sides of it shows that the signed distance is used.
  up.ProjectAtPlane(0.0, 0.0, 1.0, -1.0);
  down.ProjectAtPlane(0.0, 0.0, 1.0, -1.0);
  EXPECT_TRUE(up.IsEqual(V(0.0, 0.0, 1.0)));
  EXPECT_TRUE(down.IsEqual(V(0.0, 0.0, 1.0)));
  V refl(0.0, 0.0, 3.0);
  // The point lies 2 above the plane, so it moves by twice that: 3 - 4 = -1.
  refl.ReflectAtPlane(0.0, 0.0, 1.0, -1.0);
  EXPECT_TRUE(refl.IsEqual(V(0.0, 0.0, -1.0)));

  const V d(1.0, 1.0, 0.0), p0(0.0, 0.0, 5.0);
  // The direction d is not of unit length, so the projection must divide by its square:
  // (2,0,-5).(1,1,0) = 2, over 2 gives 1, and the foot is p0 + d = (1,1,5).
  const V foot = V(2.0, 0.0, 0.0).ProjectAtLine(&d, &p0);
  EXPECT_TRUE(foot.IsEqual(V(1.0, 1.0, 5.0)));
  EXPECT_NEAR(V(2.0, 0.0, 0.0).DistanceWidthLine(&d, &p0), std::sqrt(27.0), 1e-12);

  const V a(1.0, 1.0, 1.0), b(3.0, 5.0, 1.0);  // the line runs parallel to the xy plane
  EXPECT_TRUE(V(2.0, 3.0, 1.0).IsInLine(a, b));
  // The line has no z extent, so the z offset has to be compared directly and not as a ratio of
  // differences.
  EXPECT_FALSE(V(2.0, 3.0, 1.5).IsInLine(a, b));
  EXPECT_FALSE(V(2.0, 3.5, 1.0).IsInLine(a, b));
  // This point lies at parameter -1, before a, so the test covers the infinite line and not just
  // the segment.
  EXPECT_TRUE(V(-1.0, -3.0, 1.0).IsInLine(a, b));

  V any;
  // The sign is part of the contract: the normal is opposite to (p2 - p1) x (p3 - p1), which would
  // be +z here.
  EXPECT_TRUE(any.GetNormalFromPoint(V(), V(1.0, 0.0, 0.0), V(0.0, 1.0, 0.0)).IsEqual(V(0.0, 0.0, -1.0)));
  const V g = V(0.3, -2.0, 0.7).GetVertex();
  EXPECT_NEAR(g.Dot(V(0.3, -2.0, 0.7)), 0.0, 1e-15);
}

TEST(XYZCoord, CollinearNormalFromArraysIsReported) {
  numtest::LogCapture log;
  const double p1[3] = {0, 0, 0}, p2[3] = {1, 1, 1}, p3[3] = {2, 2, 2};
  const V n = V().GetNormalFromPoint(p1, p2, p3);
  EXPECT_NE(log.text().find("zero vector"), std::string::npos);
  EXPECT_TRUE(n.IsZero());
}

TEST(XYZCoord, Rotations) {
  V v(1.0, 0.0, 0.0);
  v.RotateZ_InRad(kPi / 2);  // turns by -theta
  EXPECT_TRUE(v.IsEqual(V(0.0, -1.0, 0.0)));
  V w(1.0, 0.0, 0.0), axis(0.0, 0.0, 2.0);
  // A positive angle turns counterclockwise about the axis, the opposite sense to RotateZ_InRad
  // above.
  w.RotateAtAxis_InRad(axis, kPi / 2);
  EXPECT_TRUE(w.IsEqual(V(0.0, 1.0, 0.0)));
  EXPECT_TRUE(axis.IsEqual(V(0.0, 0.0, 1.0)));  // normalised for the caller
  V s(2.0, 1.0, 0.0);
  // The axis is vertical through (1,1), so the offset (1,0) becomes (-1,0) and the point lands on
  // (0,1,0).
  s.RotateAtSegment_InRad(V(1.0, 1.0, 0.0), V(1.0, 1.0, 5.0), kPi);
  EXPECT_TRUE(s.IsEqual(V(0.0, 1.0, 0.0)));
  V q(0.4, -1.2, 2.5);
  const double len = q.Length();
  q.RotateAtOrign90deg();
  EXPECT_NEAR(q.Length(), len, 1e-12);
  EXPECT_NEAR(q.Dot(V(0.4, -1.2, 2.5)), 0.0, 1e-12);
}

TEST(XYZCoord, VectorAtTwoAnglesGivesTheTwoMirrorImages) {
  const V a(0.0, 1.0, 0.0), b(0.0, 0.0, 1.0);
  const double al = kPi / 3, be = kPi / 3;
  const V d = V().VectorWithVector2Angle2D(a, al, b, be);
  const V l = V().VectorWithVector2Angle2L(a, al, b, be);
  // With a along y and b along z, both 60 degree angles fix y = z = 0.5, leaving x squared = 1 -
  // 0.5 and so two solutions that differ in the sign of x.
  for (const V& v : {d, l}) {
    EXPECT_NEAR(v.Length(), 1.0, 1e-12);
    EXPECT_NEAR(v.AngleWithVector(a), al, 1e-12);
    EXPECT_NEAR(v.AngleWithVector(b), be, 1e-12);
  }
  EXPECT_NEAR(d.x, -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(l.x, std::sqrt(0.5), 1e-12);

  numtest::LogCapture log;
  V().VectorWithVector2Angle2L(V(1.0, 0.0, 0.0), al, V(0.0, 1.0, 0.0), be);  // no x component in a x b
  const std::string t = log.text();
  const size_t first = t.find("divide by zero, Vectorwit\n");
  ASSERT_NE(first, std::string::npos);
  // The message is expected at least twice from the single call, so the search resumes just past
  // the first hit.
  EXPECT_NE(t.find("divide by zero, Vectorwit\n", first + 1), std::string::npos);
}

TEST(XYZCoord, TextsAndBadIndex) {
  V v(1.0, 2.0, 3.0);
  // One unreadable text gives a return value of 1 and keeps the old y, while x and z are still
  // set.
  EXPECT_EQ(v.Set("4.5", "bad", "6"), 1);
  EXPECT_TRUE(v.IsEqual(V(4.5, 2.0, 6.0)));
  EXPECT_EQ(V(1.5, 0, 0).x, 1.5);  // mixed literals pick the double form
  numtest::LogCapture log;
  // An index past the end yields the z component along with the log message.
  EXPECT_EQ(v[3], 6.0);
  EXPECT_NE(log.text().find("** invalid CmdXYZCoord::operator[3]"), std::string::npos);
}
