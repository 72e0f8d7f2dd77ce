// Small matrices and the two symmetric eigensolvers; diagq is checked by
// reconstruction A = V L V^T and against the independent Jacobi solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/nummatrixutility.h"
#include "numeric_testutil.h"

namespace {

// full symmetric n x n -> upper packed by rows
std::vector<double> PackUpper(const std::vector<double>& a, int n) {
  std::vector<double> p;
  // Each row starts at its diagonal element. For n = 3 the order is a00, a01, a02, a11, a12, a22,
  // which is the layout diagq takes.
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) p.push_back(a[i * n + j]);
  return p;
}

std::vector<double> RandomSymmetric(int n, unsigned long long seed, double scale = 1.0) {
  numtest::Lcg r(seed);
  std::vector<double> a(n * n);
  // One draw fills both a[i][j] and a[j][i], so the matrix is symmetric to the last bit, and a
  // fixed seed gives the same matrix on every run.
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) a[i * n + j] = a[j * n + i] = scale * r.next();
  return a;
}

// Q (3x3 orthogonal): rotation about (1, 2, 2)/3 by 0.7 rad,
// Q = c I + s [u]x + (1 - c) u u^T
void Rotation(double* q) {
  // The axis must have unit length for Q to be orthogonal: 1/9 + 4/9 + 4/9 = 1.
  const double u[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, c = std::cos(0.7), s = std::sin(0.7);
  const double ux[9] = {0, -u[2], u[1], u[2], 0, -u[0], -u[1], u[0], 0};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) q[i * 3 + j] = (i == j ? c : 0.0) + s * ux[i * 3 + j] + (1 - c) * u[i] * u[j];
}

double MaxAbs(const std::vector<double>& a) {
  double m = 0.0;
  for (double v : a) m = std::max(m, std::fabs(v));
  return m;
}

// max |A - sum_k lam_k v_k v_k^T| relative to max |A|
double ReconstructionError(const std::vector<double>& a, int n, const std::vector<double>& vec,
                           const std::vector<double>& eig) {
  double err = 0.0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double s = 0.0;
      // Eigenvector k is row k of vec, so component i is vec[k * n + i]. The sum needs all n
      // vectors; a partial set would not rebuild A.
      for (int k = 0; k < n; k++) s += eig[k] * vec[k * n + i] * vec[k * n + j];
      err = std::max(err, std::fabs(s - a[i * n + j]));
    }
  // Dividing by the largest element lets one bound serve matrices of any scale; the floor 1e-300
  // avoids 0 / 0 for a zero matrix.
  return err / std::max(MaxAbs(a), 1e-300);
}

double OrthonormalityError(const std::vector<double>& vec, int n, int nvec) {
  double err = 0.0;
  for (int k = 0; k < nvec; k++)
    for (int l = 0; l < nvec; l++) {
      // Dot product of rows k and l, which should be 1 for the same row and 0 otherwise, so
      // normalization and orthogonality are tested together.
      double s = 0.0;
      for (int i = 0; i < n; i++) s += vec[k * n + i] * vec[l * n + i];
      err = std::max(err, std::fabs(s - (k == l ? 1.0 : 0.0)));
    }
  return err;
}

}  // namespace

TEST(Diagq, DiagonalMatrixGivesSortedAxes) {
  CnumMatrixUtility mu;
  // Packed by rows, this is diag(3, 1, 2). In ascending order the eigenvalues 1, 2, 3 belong to
  // axes 1, 2 and 0, which is what the axis array holds.
  std::vector<double> p = {3, 0, 0, 1, 0, 2}, vec(9), eig(3);
  mu.diagq(3, 3, p.data(), vec.data(), eig.data(), 0);
  const double want[3] = {1, 2, 3};
  const int axis[3] = {1, 2, 0};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(eig[k], want[k], 1e-14);
    // An eigenvector is fixed only up to its sign, so absolute values are compared.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(std::fabs(vec[k * 3 + i]), i == axis[k] ? 1.0 : 0.0, 1e-14);
  }
  std::vector<double> p2 = {3, 0, 0, 1, 0, 2}, vec2(6), eig2(3);
  // Two vectors are requested and the last argument passes over one eigenvalue, so 1 is left out
  // and 2 and 3 are returned. The vector array needs only 2 x 3 numbers.
  mu.diagq(3, 2, p2.data(), vec2.data(), eig2.data(), 1);  // skip the lowest
  EXPECT_NEAR(eig2[0], 2.0, 1e-14);
  EXPECT_NEAR(eig2[1], 3.0, 1e-14);
}

TEST(Diagq, ZeroMatrixGivesUnitVectorsAndMessage) {
  numtest::LogCapture log;
  CnumMatrixUtility mu;
  // The outputs are filled with 7 beforehand, so the zeros and ones expected below must have been
  // written by the call.
  std::vector<double> p(6, 0.0), vec(6, 7.0), eig(3, 7.0);
  mu.diagq(3, 2, p.data(), vec.data(), eig.data(), 1);
  EXPECT_NE(log.text().find("DiagQ: zero matrix passed, Identity matrix will be returned"), std::string::npos);
  EXPECT_EQ(eig[0], 0.0);
  EXPECT_EQ(eig[1], 0.0);
  // Skipping applies here too: the first unit vector is left out, and the rows are those of axes 1
  // and 2.
  const double want[6] = {0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 6; i++) EXPECT_EQ(vec[i], want[i]);
}

TEST(Diagq, DegeneratePairGivesOrthonormalVectors) {
  // A = Q diag(2, 5, 2) Q^T: the eigenvalue 2 is double
  double q[9];
  Rotation(q);
  const double lam[3] = {2, 5, 2};
  std::vector<double> a(9, 0.0);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) a[i * 3 + j] += q[i * 3 + k] * lam[k] * q[j * 3 + k];
  CnumMatrixUtility mu;
  std::vector<double> p = PackUpper(a, 3), vec(9), eig(3);
  mu.diagq(3, 3, p.data(), vec.data(), eig.data(), 0);
  // Within the plane of the double eigenvalue any orthonormal pair is a valid answer. The vectors
  // are therefore not compared with the columns of Q, only tested for orthonormality and for
  // rebuilding A.
  EXPECT_NEAR(eig[0], 2.0, 1e-13);
  EXPECT_NEAR(eig[1], 2.0, 1e-13);
  EXPECT_NEAR(eig[2], 5.0, 1e-13);
  EXPECT_LT(OrthonormalityError(vec, 3, 3), 1e-12);
  EXPECT_LT(ReconstructionError(a, 3, vec, eig), 1e-12);
}

TEST(Diagq, FullyDegenerateAndDiagonalPairs) {
  CnumMatrixUtility mu;
  // Three shapes of degeneracy: all eigenvalues equal, the equal pair lowest, and the equal pair
  // highest.
  for (const std::vector<double>& a : {std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                       std::vector<double>{2, 0, 0, 0, 2, 0, 0, 0, 5},
                                       std::vector<double>{5, 0, 0, 0, 2, 0, 0, 0, 2}}) {
    std::vector<double> p = PackUpper(a, 3), vec(9), eig(3);
    mu.diagq(3, 3, p.data(), vec.data(), eig.data(), 0);
    EXPECT_LT(OrthonormalityError(vec, 3, 3), 1e-12);
    EXPECT_LT(ReconstructionError(a, 3, vec, eig), 1e-12);
  }
}

TEST(Diagq, RandomSymmetricReconstructsAndAgreesWithJacobi) {
  CnumMatrixUtility mu;
  struct Case {
    int n;
    unsigned long long seed;
    double scale;
  } cases[] = {{3, 1, 1.0}, {3, 2, 1e6}, {3, 3, 1e-4}, {1, 7, 1.0}, {2, 6, 1.0}, {5, 4, 1.0}, {12, 5, 3.0}};  // n = 12 uses heap scratch
  for (const Case& c : cases) {
    const int n = c.n;
    const std::vector<double> a = RandomSymmetric(n, c.seed, c.scale);
    std::vector<double> p = PackUpper(a, n), vec(n * n), eig(n);
    mu.diagq(n, n, p.data(), vec.data(), eig.data(), 0);
    EXPECT_LT(ReconstructionError(a, n, vec, eig), 1e-12) << "n=" << n << " seed=" << c.seed;
    EXPECT_LT(OrthonormalityError(vec, n, n), 1e-12);
    for (int k = 1; k < n; k++) EXPECT_LE(eig[k - 1], eig[k]);
    std::vector<double> d(n), v(n * n);
    mu.EigenJacobi(a.data(), n, d.data(), v.data(), 50);
    // EigenJacobi does not return its eigenvalues in ascending order, while diagq does, so they
    // must be sorted before being compared by position.
    std::sort(d.begin(), d.end());
    // The tolerance is absolute, so it has to grow with the matrix: for n = 3 and scale 1e6 it is
    // 3e-6.
    for (int k = 0; k < n; k++) EXPECT_NEAR(eig[k], d[k], 1e-12 * c.scale * n) << k;
  }
}

TEST(Diagq, ScalingScalesEigenvaluesOnly) {
  CnumMatrixUtility mu;
  const std::vector<double> a = RandomSymmetric(3, 11);
  std::vector<double> big(a);
  for (double& x : big) x *= 1e6;
  std::vector<double> p1 = PackUpper(a, 3), p2 = PackUpper(big, 3), v1(9), v2(9), e1(3), e2(3);
  mu.diagq(3, 3, p1.data(), v1.data(), e1.data(), 0);
  mu.diagq(3, 3, p2.data(), v2.data(), e2.data(), 0);
  for (int k = 0; k < 3; k++) {
    // An absolute 1e-7 after scaling by 1e6 corresponds to 1e-13 in the unscaled eigenvalues.
    EXPECT_NEAR(e2[k], 1e6 * e1[k], 1e-7);
    double dot = 0.0;
    for (int i = 0; i < 3; i++) dot += v1[k * 3 + i] * v2[k * 3 + i];
    // Both are unit vectors, so a dot product of magnitude 1 means the same direction up to sign.
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-12);
  }
}

TEST(EigenJacobi, DiagonalReturnsAtOnceAndRandomDecomposes) {
  CnumMatrixUtility mu;
  const double a[9] = {4, 0, 0, 0, -1, 0, 0, 0, 2};
  double d[3], v[9];
  mu.EigenJacobi(a, 3, d, v, 50);
  // Indices 0, 4 and 8 are the diagonal, so v must be exactly the identity. The eigenvalues below
  // keep the order of the diagonal, 4, -1, 2, unsorted.
  for (int i = 0; i < 9; i++) EXPECT_EQ(v[i], (i % 4 == 0) ? 1.0 : 0.0);
  EXPECT_EQ(d[0], 4.0);
  EXPECT_EQ(d[1], -1.0);
  EXPECT_EQ(d[2], 2.0);

  // The sweeps stop once the off-diagonal sum is below 1e-10, which bounds
  // the residual of A v = d v.
  const std::vector<double> r = RandomSymmetric(4, 21);
  double d4[4], v4[16];
  mu.EigenJacobi(r.data(), 4, d4, v4, 50);
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) {  // A v_k = d_k v_k, v_k the columns
      double s = 0.0;
      // Here vector k is read down column k, whereas diagq stores it as row k; swapping the two
      // indices would test the transpose.
      for (int j = 0; j < 4; j++) s += r[i * 4 + j] * v4[j * 4 + k];
      EXPECT_NEAR(s, d4[k] * v4[i * 4 + k], 1e-10);
    }
}

TEST(Matrix33, InverseAndDeterminant) {
  CnumMatrixUtility mu;
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double r[9];
  bool ok = false;
  EXPECT_TRUE(mu.MatrixInverse33(r, id, ok));
  EXPECT_TRUE(ok);
  for (int i = 0; i < 9; i++) EXPECT_EQ(r[i], id[i]);
  const double tiny[9] = {1e-11, 0, 0, 0, 1, 0, 0, 0, 1};
  // The determinant 1e-11 counts as singular, so ok turns false and the division by it is left
  // out: r[0] is 1 * 1 - 0 * 0 = 1.
  mu.MatrixInverse33(r, tiny, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r[0], 1.0);  // the unscaled adjugate
  const double m[9] = {2, -1, 0.5, 0.3, 4, 1, -2, 0.7, 3};
  mu.MatrixInverse33(r, m, ok);
  // The product test makes sense only when ok is true, because otherwise r holds the undivided
  // adjugate.
  ASSERT_TRUE(ok);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += m[i * 3 + k] * r[k * 3 + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  double det;
  // Expansion along the first row: 22.6 + 2.9 + 4.105 = 29.605.
  EXPECT_NEAR(mu.MatrixDet33(m, det), 2 * (12 - 0.7) + 1 * (0.9 + 2) + 0.5 * (0.21 + 8), 1e-13);
}

TEST(Matrix33, PackedAndTransposedProducts) {
  CnumMatrixUtility mu;
  // Six numbers hold a symmetric matrix as the rows of its lower triangle: la stands for the rows
  // (1, 2, 4), (2, 3, 5), (4, 5, 6).
  const double la[6] = {1, 2, 3, 4, 5, 6}, lb[6] = {-1, 0.5, 2, 1, -3, 0.25};
  double A[9], B[9], r[9];
  mu.GetMatrix33FromLowerTri(A, la);
  mu.GetMatrix33FromLowerTri(B, lb);
  const double M[9] = {0.1, 0.2, 0.3, -1, 2, -3, 4, 0, 1};
  auto prod = [](const double* x, const double* y, int i, int j) {
    return x[i * 3] * y[j] + x[i * 3 + 1] * y[3 + j] + x[i * 3 + 2] * y[6 + j];
  };
  // The factors come out in reverse order. As both are symmetric, b a is also (a b)^T, in line
  // with the transposed results of the two products below.
  mu.L33xL33(r, la, lb);  // b a
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(r[i * 3 + j], prod(B, A, i, j));
  mu.M33xM33(r, M, A);  // (M A)^T
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(r[i * 3 + j], prod(M, A, j, i));
  mu.M33xL33(r, M, la);  // l M^T = (M l)^T
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_DOUBLE_EQ(r[i * 3 + j], prod(M, A, j, i));
}

TEST(Matrix, GeneralAndSymmetricProducts) {
  CnumMatrixUtility mu;
  const double a[6] = {1, 2, 3, 4, 5, 6};        // 2 x 3
  const double b[6] = {7, 8, 9, 10, 11, 12};     // 3 x 2
  double c[4];
  mu.MatrixMul2d(c, a, 2, 3, b, 3, 2);
  // The first element is 1 * 7 + 2 * 9 + 3 * 11 = 58.
  const double want[4] = {58, 64, 139, 154};
  for (int i = 0; i < 4; i++) EXPECT_EQ(c[i], want[i]);

  const double s[6] = {1, 2, 3, 4, 5, 6};  // lower packed 3x3
  double S[9];
  mu.GetMatrix33FromLowerTri(S, s);
  const double g[9] = {1, -1, 2, 0, 3, 1, 2, 2, -2};
  double c1[9], c2[9], ref[9];
  mu.MatrixMul2dFormerSymm(c1, s, g, 3);
  mu.MatrixMul2d(ref, S, 3, 3, g, 3, 3);
  // Exact equality is justified because small whole numbers and their sums have no rounding error
  // in double.
  for (int i = 0; i < 9; i++) EXPECT_EQ(c1[i], ref[i]);
  mu.MatrixMul2dLaterSymm(c2, g, s, 3);
  mu.MatrixMul2d(ref, g, 3, 3, S, 3, 3);
  for (int i = 0; i < 9; i++) EXPECT_EQ(c2[i], ref[i]);
}

TEST(MatrixDeathTest, MismatchedDimensionsStopWithoutReadingInput) {
  CnumMatrixUtility mu;
  double a[6] = {0}, b[6] = {0}, c[9];
  // The inner dimensions 3 and 2 differ, so the call ends the process with code 11. EXPECT_EXIT
  // runs it in a child process, which keeps the remaining tests going.
  EXPECT_EXIT(mu.MatrixMul2d(c, a, 2, 3, b, 2, 3), ::testing::ExitedWithCode(11), "Invalid matrix dimensions");
}
