// Cross-check of the natural cubic spline against SciPy's
// CubicSpline(bc_type="natural") on an irregular table of values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "numeric/numspline.h"

namespace {

// Fits a natural cubic spline to 13 evenly spaced knots, has a Python child process fit the same
// data, and compares values and first derivatives point by point. The numbers travel as text in
// the command line and come back through a pipe, one pair per query point in query order.
bool HaveScipy() {
  return std::system("/usr/bin/python3 -c 'import scipy.interpolate' >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(SplineCrossCheck, NaturalSplineMatchesScipy) {
  if (!HaveScipy()) GTEST_SKIP() << "python3-scipy is not installed: cross-check skipped";
  const int n = 13;
  const double x0 = -1.5, h = 0.37;
  std::vector<double> y(n), y2(n);
  for (int k = 0; k < n; k++) y[k] = std::sin(1.3 * k) + 0.05 * k * k - (k % 3 == 0 ? 0.4 : 0.0);

  CnumCubicSpline sp;
  sp.CalcSecondDerivative(h, y.data(), n, y2.data());

  // points inside every interval and on the knots
  std::vector<double> xs;
  // Four steps per interval give 49 points; every fourth i lands on a knot, while i = 1 gives -1.5
  // + 0.0925 = -1.4075.
  for (int i = 0; i <= 4 * (n - 1); i++) xs.push_back(x0 + 0.25 * h * i);
  std::string xsl;
  for (double v : xs) {
    char b[64];
    // 17 significant digits let a double survive the trip through text unchanged, which the 1e-12
    // comparison relies on.
    std::snprintf(b, sizeof b, "%.17g,", v);
    xsl += b;
  }
  char ybuf[64];
  std::string ylist;
  for (double v : y) {
    std::snprintf(ybuf, sizeof ybuf, "%.17g,", v);
    ylist += ybuf;
  }
  char cmd[8192];
  std::snprintf(cmd, sizeof cmd,
                "/usr/bin/python3 -c 'import numpy as np; from scipy.interpolate import CubicSpline as C;"
                "y=np.array([%s]); x=%.17g+%.17g*np.arange(len(y)); s=C(x,y,bc_type=\"natural\");"
                "q=np.array([%s]);"
                "[print(\"%%.17g %%.17g\"%%(a,b)) for a,b in zip(s(q),s(q,1))]'",
                ylist.c_str(), x0, h, xsl.c_str());
  FILE* p = popen(cmd, "r");
  ASSERT_NE(p, nullptr);
  size_t i = 0;
  double v, d;
  while (std::fscanf(p, "%lf %lf", &v, &d) == 2) {
    ASSERT_LT(i, xs.size());
    double dd = 0.0;
    double ours = sp.doInterpolate(x0, h, y.data(), y2.data(), n, xs[i], &dd);
    EXPECT_TRUE(tavirtest::NearRel(v, ours, 1e-12)) << "x=" << xs[i];
    EXPECT_TRUE(tavirtest::NearRel(d, dd, 1e-10)) << "x=" << xs[i];
    i++;
  }
  pclose(p);
  // A child that dies early merely ends the reading loop, so this count is what turns missing
  // output into a failure.
  EXPECT_EQ(i, xs.size());
}
