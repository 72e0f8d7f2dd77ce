// Natural cubic splines and bicubic patches. The spline is checked by the
// properties that define it (interpolation, C2 continuity, zero end
// curvature) and by its error on a cubic; the patch by reproducing arbitrary
// bicubic polynomials, which fixes its 16x16 matrix completely.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/numspline.h"
#include "numeric_testutil.h"

namespace {
double Cubic(double x) { return ((x - 2.0) * x + 1.0) * x + 1.0; }  // x^3 - 2x^2 + x + 1
}  // namespace

TEST(CubicSpline, StraightLineIsExactInsideAndOutside) {
  CnumCubicSpline sp;
  const int n = 6;
  const double x0 = -1.0, h = 0.5;
  std::vector<double> y(n), y2(n);
  for (int k = 0; k < n; k++) y[k] = 3.0 - 2.0 * (x0 + k * h);
  sp.CalcSecondDerivative(h, y.data(), n, y2.data());
  for (double v : y2) EXPECT_NEAR(v, 0.0, 1e-14);
  for (double x : {-2.0, -1.0, -0.3, 0.75, 1.5, 4.0}) {  // before, on, between and beyond the knots
    double d = 0.0;
    EXPECT_NEAR(sp.doInterpolate(x0, h, y.data(), y2.data(), n, x, &d), 3.0 - 2.0 * x, 1e-13) << x;
    EXPECT_NEAR(d, -2.0, 1e-13);
  }
  // two knots: no interior knot, plain linear interpolation
  const double y2k[2] = {1.0, 5.0};
  double yy2[2] = {7, 7};
  sp.CalcSecondDerivative(2.0, y2k, 2, yy2);
  EXPECT_EQ(yy2[0], 0.0);
  EXPECT_EQ(yy2[1], 0.0);
  EXPECT_NEAR(sp.doInterpolate(0.0, 2.0, y2k, yy2, 2, 0.5), 2.0, 1e-15);
}

TEST(CubicSpline, DefiningPropertiesOnACubic) {
  CnumCubicSpline sp;
  const int n = 41;
  const double h = 0.1;  // knots 0 .. 4
  std::vector<double> y(n), y2(n), val(n), der(n);
  for (int k = 0; k < n; k++) y[k] = Cubic(k * h);
  sp.CalcSecondDerivative(h, y.data(), n, y2.data());
  EXPECT_EQ(y2[0], 0.0);
  EXPECT_EQ(y2[n - 1], 0.0);
  sp.doFitting(h, y.data(), n, val.data(), der.data());
  for (int k = 0; k < n; k++) EXPECT_NEAR(val[k], y[k], 1e-12) << k;  // interpolates
  // the last knot uses the last interval and gives the value exactly
  EXPECT_EQ(sp.doInterpolate(0.0, h, y.data(), y2.data(), n, (n - 1) * h), y[n - 1]);
  // first derivative continuous at interior knots (left and right limits agree)
  for (int k = 1; k < n - 1; k++) {
    double dl = 0.0, dr = 0.0;
    sp.doInterpolate(0.0, h, y.data(), y2.data(), n, k * h - 1e-9, &dl);
    sp.doInterpolate(0.0, h, y.data(), y2.data(), n, k * h + 1e-9, &dr);
    EXPECT_NEAR(dl, dr, 1e-6) << k;
    EXPECT_NEAR(der[k], dl, 1e-6) << k;
  }
  // Away from the ends the natural end condition (y'' = 0 where the cubic has
  // y'' = -4 and 20) has died out: between knots of the middle half the
  // spline reproduces the cubic closely, everywhere else within O(h^2).
  double errmid = 0.0, errall = 0.0;
  for (int k = 0; k < n - 1; k++) {
    const double x = (k + 0.5) * h;
    const double e = std::fabs(sp.doInterpolate(0.0, h, y.data(), y2.data(), n, x) - Cubic(x));
    errall = std::fmax(errall, e);
    if (x > 1.0 && x < 3.0) errmid = std::fmax(errmid, e);
  }
  EXPECT_LT(errmid, 1e-6);
  EXPECT_LT(errall, 20.0 * h * h);
}

TEST(BiCubic, ConstantPatch) {
  CnumBiCubicInterpolation bc;
  const double y[4] = {1, 1, 1, 1}, z[4] = {0, 0, 0, 0};
  double c[16];
  EXPECT_EQ(bc.ComputeCMat(y, z, z, z, c), c);
  EXPECT_EQ(bc.ComputeCMat(y, z, z, z), nullptr);
  EXPECT_EQ(c[0], 1.0);
  for (int i = 1; i < 16; i++) EXPECT_EQ(c[i], 0.0) << i;
}

TEST(BiCubic, ReproducesAnyBicubicPolynomial) {
  numtest::Lcg r(3);
  CnumBiCubicInterpolation bc;
  for (int trial = 0; trial < 20; trial++) {
    // p(t, u) = sum a[4i+j] t^i u^j; a bilinear one on the first trial
    double a[16];
    for (int i = 0; i < 16; i++) a[i] = (trial == 0 && (i / 4 > 1 || i % 4 > 1)) ? 0.0 : 5.0 * r.next();
    auto eval = [&](double t, double u, int dt, int du) {  // derivative orders 0 or 1
      double s = 0.0;
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
          if ((dt && i == 0) || (du && j == 0)) continue;
          const double ft = dt ? i * std::pow(t, i - 1) : std::pow(t, i);
          const double fu = du ? j * std::pow(u, j - 1) : std::pow(u, j);
          s += a[4 * i + j] * ft * fu;
        }
      return s;
    };
    const double ct[4] = {0, 1, 1, 0}, cu[4] = {0, 0, 1, 1};  // corner order
    double y[4], yt[4], yu[4], ytu[4];
    for (int k = 0; k < 4; k++) {
      y[k] = eval(ct[k], cu[k], 0, 0);
      yt[k] = eval(ct[k], cu[k], 1, 0);
      yu[k] = eval(ct[k], cu[k], 0, 1);
      ytu[k] = eval(ct[k], cu[k], 1, 1);
    }
    double c[16];
    bc.ComputeCMat(y, yt, yu, ytu, c);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(c[i], a[i], 1e-12) << "trial " << trial << " c" << i;
    for (int s = 0; s < 5; s++) {
      const double t = 0.5 + 0.5 * r.next(), u = 0.5 + 0.5 * r.next();
      double pt = 0.0, pu = 0.0;
      EXPECT_NEAR(bc.DoInterpolate(c, t, u, &pt, &pu), eval(t, u, 0, 0), 1e-12);
      EXPECT_NEAR(pt, eval(t, u, 1, 0), 1e-11);
      EXPECT_NEAR(pu, eval(t, u, 0, 1), 1e-11);
      EXPECT_NEAR(bc.DoInterpolate(y, yt, yu, ytu, t, u), eval(t, u, 0, 0), 1e-12);
    }
  }
}

TEST(BiCubic, CornersTakeTheirData) {
  CnumBiCubicInterpolation bc;
  const double y[4] = {1, 2, 3, 4}, yt[4] = {-1, 0.5, 2, 0}, yu[4] = {0.3, -0.2, 0.7, 1}, ytu[4] = {1, -1, 2, -2};
  double c[16], pt, pu;
  bc.ComputeCMat(y, yt, yu, ytu, c);
  EXPECT_NEAR(bc.DoInterpolate(c, 0, 0, &pt, nullptr), 1.0, 1e-14);
  EXPECT_NEAR(pt, -1.0, 1e-14);
  EXPECT_NEAR(bc.DoInterpolate(c, 1, 0), 2.0, 1e-14);
  EXPECT_NEAR(bc.DoInterpolate(c, 1, 1, nullptr, &pu), 3.0, 1e-14);
  EXPECT_NEAR(pu, 0.7, 1e-14);
  EXPECT_NEAR(bc.DoInterpolate(c, 0, 1), 4.0, 1e-14);
  EXPECT_EQ(c[0], y[0]);
  EXPECT_EQ(c[1], yu[0]);
  EXPECT_EQ(c[4], yt[0]);
}
