// Small dense matrices and symmetric eigenproblems.
#include "numeric/nummatrixutility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "base/mdsysutility.h"
#include "base/predef.h"

namespace {
// index of (i, k) in lower packed storage, any order of i and k
inline int LowIdx(int i, int k)
{
    // Row i starts after the i(i+1)/2 entries of the rows above it. Both (2, 1) and (1, 2) give
    // 2*3/2 + 1 = 4.
    return i >= k ? i * (i + 1) / 2 + k : k * (k + 1) / 2 + i;
}
}  // namespace

// Inverts by adjugate over determinant. When the determinant is below 1e-10 in magnitude, r is
// still overwritten, with the unscaled adjugate, so callers must look at ok. All reads of m are
// finished before r is written, so r may be the same array as m.
bool CnumMatrixUtility::MatrixInverse33(double* r, const double* m, bool& ok)
{
    // cofactors C_ij; the adjugate is their transpose
    const double c00 = m[4] * m[8] - m[5] * m[7];
    // The minus sign of the odd cofactors is folded into the order of the two products.
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double c10 = m[2] * m[7] - m[1] * m[8];
    const double c11 = m[0] * m[8] - m[2] * m[6];
    const double c12 = m[1] * m[6] - m[0] * m[7];
    const double c20 = m[1] * m[5] - m[2] * m[4];
    const double c21 = m[2] * m[3] - m[0] * m[5];
    const double c22 = m[0] * m[4] - m[1] * m[3];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    r[0] = c00;
    r[1] = c10;
    r[2] = c20;
    r[3] = c01;
    r[4] = c11;
    r[5] = c21;
    r[6] = c02;
    r[7] = c12;
    r[8] = c22;
    ok = std::fabs(det) >= 1e-10;  // false also for a determinant that is not a number
    if (ok) {
        const double f = 1.0 / det;
        for (int i = 0; i < 9; i++) r[i] *= f;
    }
    return ok;
}

double CnumMatrixUtility::MatrixDet33(const double* m, double& det)
{
    det = m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    return det;
}

void CnumMatrixUtility::AddVector(const double* a, const double* b, double* r, int n)
{
    for (int i = 0; i < n; i++) r[i] = a[i] + b[i];
}

double CnumMatrixUtility::VectorDotProduct(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; i++) s += a[i] * b[i];
    return s;
}

void CnumMatrixUtility::MatrixTransverse(const double* a, double* t, int rows, int cols)
{
    // Element (i, j) moves to (j, i), and a row of t has rows entries. For a 2x3 input a[1] goes
    // to t[2]. The two arrays must not overlap.
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) t[j * rows + i] = a[i * cols + j];
}

// The packed order is 00, 10, 11, 20, 21, 22, so each off-diagonal value is written twice. r must
// not overlap l, because r[2] is stored before l[2] is read.
void CnumMatrixUtility::GetMatrix33FromLowerTri(double* r, const double* l)
{
    r[0] = l[0];
    r[1] = l[1];
    r[2] = l[3];
    r[3] = l[1];
    r[4] = l[2];
    r[5] = l[4];
    r[6] = l[3];
    r[7] = l[4];
    r[8] = l[5];
}

// All nine elements are formed because the product of two symmetric matrices is in general not
// symmetric. r must not overlap a or b.
void CnumMatrixUtility::L33xL33(double* r, const double* a, const double* b)
{
    // r = b * a, both symmetric: b = [b0 b1 b3; b1 b2 b4; b3 b4 b5]
    r[0] = b[0] * a[0] + b[1] * a[1] + b[3] * a[3];
    r[1] = b[0] * a[1] + b[1] * a[2] + b[3] * a[4];
    r[2] = b[0] * a[3] + b[1] * a[4] + b[3] * a[5];
    r[3] = b[1] * a[0] + b[2] * a[1] + b[4] * a[3];
    r[4] = b[1] * a[1] + b[2] * a[2] + b[4] * a[4];
    r[5] = b[1] * a[3] + b[2] * a[4] + b[4] * a[5];
    r[6] = b[3] * a[0] + b[4] * a[1] + b[5] * a[3];
    r[7] = b[3] * a[1] + b[4] * a[2] + b[5] * a[4];
    r[8] = b[3] * a[3] + b[4] * a[4] + b[5] * a[5];
}

// The result is l times the transpose of m, which for symmetric l is the transpose of m l. r must
// be separate storage.
void CnumMatrixUtility::M33xL33(double* r, const double* m, const double* l)
{
    // r_ij = sum_k l_ik m_jk
    r[0] = l[0] * m[0] + l[1] * m[1] + l[3] * m[2];
    r[1] = l[0] * m[3] + l[1] * m[4] + l[3] * m[5];
    r[2] = l[0] * m[6] + l[1] * m[7] + l[3] * m[8];
    r[3] = l[1] * m[0] + l[2] * m[1] + l[4] * m[2];
    r[4] = l[1] * m[3] + l[2] * m[4] + l[4] * m[5];
    r[5] = l[1] * m[6] + l[2] * m[7] + l[4] * m[8];
    r[6] = l[3] * m[0] + l[4] * m[1] + l[5] * m[2];
    r[7] = l[3] * m[3] + l[4] * m[4] + l[5] * m[5];
    r[8] = l[3] * m[6] + l[4] * m[7] + l[5] * m[8];
}

// The product is stored transposed: r[1] is row 1 of a times column 0 of b. A caller that wants a
// b in row-major order has to transpose or swap indices.
void CnumMatrixUtility::M33xM33(double* r, const double* a, const double* b)
{
    // r_ij = (a b)_ji = sum_k a_jk b_ki
    r[0] = a[0] * b[0] + a[1] * b[3] + a[2] * b[6];
    r[1] = a[3] * b[0] + a[4] * b[3] + a[5] * b[6];
    r[2] = a[6] * b[0] + a[7] * b[3] + a[8] * b[6];
    r[3] = a[0] * b[1] + a[1] * b[4] + a[2] * b[7];
    r[4] = a[3] * b[1] + a[4] * b[4] + a[5] * b[7];
    r[5] = a[6] * b[1] + a[7] * b[4] + a[8] * b[7];
    r[6] = a[0] * b[2] + a[1] * b[5] + a[2] * b[8];
    r[7] = a[3] * b[2] + a[4] * b[5] + a[5] * b[8];
    r[8] = a[6] * b[2] + a[7] * b[5] + a[8] * b[8];
}

void CnumMatrixUtility::MatrixMul2dFormerSymm(double* c, const double* s, const double* b, int n)
{
    SetZero(c, n * n);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            // Taking one element of s at a time lets the inner loop run along rows of b and c. The
            // products accumulate in c, so c must start at zero and must not overlap b.
            const double sik = s[LowIdx(i, k)];
            for (int j = 0; j < n; j++) c[i * n + j] += sik * b[k * n + j];
        }
}

void CnumMatrixUtility::MatrixMul2dLaterSymm(double* c, const double* a, const double* s, int n)
{
    SetZero(c, n * n);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            const double aik = a[i * n + k];
            for (int j = 0; j < n; j++) c[i * n + j] += aik * s[LowIdx(k, j)];
        }
}

void CnumMatrixUtility::MatrixMul2d(double* c, const double* a, int ra, int ca, const double* b, int rb, int cb)
{
    // A mismatch of the inner dimensions ends the process with status 11; there is no error
    // return.
    if (ca != rb) {
        std::fprintf(stderr, "ERROR MULMXN> Invalid matrix dimensions.\n");
        std::fflush(stderr);
        std::exit(11);
    }
    // An empty result leaves c untouched.
    if (ra <= 0 || cb <= 0) return;
    // b transposed, so that the inner loop runs over contiguous memory
    const long nb = (long)rb * cb;
    std::unique_ptr<double[]> btBuf(new (std::nothrow) double[nb > 0 ? nb : 1]);
    CsysUtility::AccertMemAlloc("c", btBuf.get());
    double* bt = btBuf.get();
    MatrixTransverse(b, bt, rb, cb);
    SetZero(c, ra * cb);
    for (int i = 0; i < ra; i++)
        for (int j = 0; j < cb; j++) {
            double s = 0.0;
            for (int k = 0; k < ca; k++) s += a[i * ca + k] * bt[j * rb + k];
            c[i * cb + j] = s;
        }
}

// Symmetric eigenproblem in three stages: Householder reduction to a
// tridiagonal matrix, bisection on Sturm sequences for the wanted eigenvalues,
// and inverse iteration for their vectors, which are then transformed back.
// The matrix is first scaled by its Frobenius norm so that every eigenvalue
// lies in [-1, 1].
void CnumMatrixUtility::diagq(int n, int nvec, double* a, double* vec, double* eig, int nadd)
{
    // On entry a holds the upper triangle packed by rows, and it is destroyed: first scaled, then
    // overwritten with reflection vectors. nadd is the number of lowest eigenvalues to skip. eig
    // needs room for nadd + nvec values, not just nvec, because the skipped ones are computed
    // there too. Eigenvector k is row k of vec, n values long.
    if (n <= 0 || nvec <= 0) return;
    if (nadd < 0 || nadd + nvec > n) {
        CsysUtility::logpfs("** diagq: eigenvalues %d to %d asked of a matrix of order %d\n", nadd, nadd + nvec - 1, n);
        return;
    }
    const double ETA = MACEPSILONd;
    const double THETA = MACMAXd;
    const double DEL1 = ETA * 0.01;
    const double DELTA = ETA * ETA * 100.0;
    const double SMALL = ETA * ETA * 0.01;
    // A numerator of at most DELBIG over a pivot of at least DELTA gives at most 0.00025 THETA,
    // which keeps the back substitution from overflowing.
    const double DELBIG = DELTA * THETA * 0.00025;
    const double TOLER = 100.0 * ETA;

    // seven work vectors of n values
    double local[7 * 9];
    double* buf = local;
    std::unique_ptr<double[]> heap;
    // The stack array covers orders up to 9; heap owns the larger buffer and frees it on each
    // return path.
    if (n > 9) {
        const double bytes = 56.0 * n;
        heap.reset(new (std::nothrow) double[7 * (long)n]);
        CsysUtility::AccertMemAlloc("bufmem", heap.get());
        buf = heap.get();
        CsysUtility::m_memused += bytes;
        if (CsysUtility::m_mainargv.verbose > 0 && bytes > CsysUtility::m_memprval)
            CsysUtility::logpf(">> resizing to %g M (%d %s) for %s in %s\n", bytes / 1048576.0, 7 * n, "tavirreal",
                               "bufmem", "CnumMatrixUtility");
    }
    for (long i = 0; i < 7L * n; i++) buf[i] = 0.0;
    double* A = buf;          // diagonal of the tridiagonal matrix
    double* B = buf + n;      // squared off-diagonals, later the elimination multipliers
    double* P = buf + 2 * n;  // Householder scratch, later the pivots of the upper factor
    double* W = buf + 3 * n;  // reflection vector, later the off-diagonals
    double* Q = buf + 4 * n;  // first super-diagonal of the upper factor
    double* R = buf + 5 * n;  // second super-diagonal of the upper factor
    double* Y = buf + 6 * n;  // the iterate
    for (long i = 0; i < (long)nvec * n; i++) vec[i] = 0.0;

    // row offsets of the upper packed storage
    auto idx = [n](int i, int j) { return i * n - i * (i - 1) / 2 + (j - i); };
    // Only the upper triangle exists, so indices below the diagonal are mirrored. For n = 4, (1,
    // 2) and (2, 1) both map to 1*4 - 0 + 1 = 5.
    auto sym = [&](int i, int j) -> double& { return i <= j ? a[idx(i, j)] : a[idx(j, i)]; };
    const int npack = n * (n + 1) / 2;

    double amax = 0.0;
    for (int i = 0; i < npack; i++)
        if (std::fabs(a[i]) > amax) amax = std::fabs(a[i]);
    // Elements no larger than ETA count as zero, which also keeps 1 / amax finite. The vectors
    // returned are unit vectors, row k having its 1 at position nadd + k.
    if (!(amax > ETA)) {
        CsysUtility::logpfs("DiagQ: zero matrix passed, Identity matrix will be returned\n");
        for (int k = 0; k < nvec; k++) {
            eig[k] = 0.0;
            vec[k * n + nadd + k] = 1.0;
        }
        return;
    }

    // scale by the Frobenius norm
    const double rs = 1.0 / amax;
    // Dividing by the largest element first keeps the squares from overflowing or vanishing.
    double soff = 0.0, sdiag = 0.0;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            const double v = rs * a[idx(i, j)];
            if (i == j)
                sdiag += v * v;
            else
                soff += v * v;
        }
    // Off-diagonal squares count twice because only one triangle is stored. For [3 4; 4 3], soff =
    // 1 and sdiag = 1.125 give sqrt(3.125) / 0.25 = 7.07, the root of 50.
    const double fnorm = std::sqrt(2.0 * (soff + 0.5 * sdiag)) / rs;
    for (int i = 0; i < npack; i++) a[i] *= 1.0 / fnorm;

    // Householder reduction; the reflection vector of row i is kept in the row
    for (int i = 0; i <= n - 2; i++) {
        B[i] = 0.0;
        A[i] = a[idx(i, i)];
        double s2 = 0.0;
        for (int j = i + 2; j < n; j++) s2 += a[idx(i, j)] * a[idx(i, j)];
        // The row is already tridiagonal to working accuracy, so no reflection is made. Row n - 2
        // always comes here, since it has nothing beyond its off-diagonal. Clearing the stored
        // element keeps the off-diagonal value from being taken for part of a reflection vector in
        // the back transformation.
        if (s2 < SMALL) {
            B[i] = a[idx(i, i + 1)];
            a[idx(i, i + 1)] = 0.0;
            continue;
        }
        const double ai1 = a[idx(i, i + 1)];
        const double S = std::sqrt(ai1 * ai1 + s2);
        // Giving g the sign of ai1 makes the terms under the root add instead of cancel. A row
        // part (3, 4) has S = 5, W = (0.894, 0.447) and new off-diagonal -5; W has unit length,
        // and I - 2ww' turns (3, 4) into (-5, 0).
        const double g = ai1 > 0.0 ? 1.0 : -1.0;
        W[i + 1] = std::sqrt((std::fabs(ai1) / S + 1.0) * 0.5);
        a[idx(i, i + 1)] = W[i + 1];
        for (int j = i + 2; j < n; j++) {
            W[j] = g * a[idx(i, j)] / (2.0 * S * W[i + 1]);
            a[idx(i, j)] = W[j];
        }
        B[i] = -g * S;
        // trailing block A := (I - 2ww')A(I - 2ww') = A - 2(wq' + qw'), q = Aw - (w.Aw)w
        double wp = 0.0;
        for (int j = i + 1; j < n; j++) {
            double p = 0.0;
            for (int k = i + 1; k < n; k++) p += sym(j, k) * W[k];
            P[j] = p;
            wp += W[j] * p;
        }
        // P must be complete for all j before the update below starts, because that update
        // overwrites the elements the products were read from.
        for (int j = i + 1; j < n; j++) P[j] -= wp * W[j];
        for (int j = i + 1; j < n; j++)
            for (int k = j; k < n; k++) a[idx(j, k)] -= 2.0 * (W[j] * P[k] + P[j] * W[k]);
    }
    A[n - 1] = a[idx(n - 1, n - 1)];
    B[n - 1] = 0.0;
    // The Sturm recurrence needs squared off-diagonals and the inverse iteration needs signed
    // ones, so both are kept. W is free for this because the reflection vectors are stored in a.
    for (int i = 0; i < n; i++) {
        W[i] = B[i];
        B[i] = B[i] * B[i];
    }

    // bisection on Sturm sequences for the lowest nadd + nvec eigenvalues
    const int m = nadd + nvec;
    // During the bisection eig[j] is an upper bound for eigenvalue j, at first the end of the
    // scaled range.
    for (int i = 0; i < m; i++) eig[i] = 1.0;
    // The lower bound is carried over from one eigenvalue to the next, which is valid because they
    // are found in ascending order.
    double x1 = -1.0;
    for (int i = 0; i < m; i++) {
        double x2 = 1.0;
        for (int j = i; j < m; j++)
            if (eig[j] < x2) x2 = eig[j];
        eig[i] = x2;
        for (int iter = 0; iter < 2000; iter++) {
            const double w = std::fabs(x1 - x2);
            // Stops when the interval is no wider than ETA, or is that narrow relative to its
            // midpoint.
            if (!(w > ETA && std::fabs(0.5 * (x1 + x2)) <= w / ETA)) break;
            const double x = 0.5 * (x1 + x2);
            // L = (number of eigenvalues below x) - 1
            int L = n - 1;
            int k = 0;
            // f runs through the ratios of successive leading minors of T - x I, and the number of
            // negative terms equals the number of eigenvalues below x. For diagonal (0, 0),
            // off-diagonal 0.5 and x = 0.25 the terms are -0.25 and 0.75, so L ends at 0: one
            // eigenvalue, -0.5, lies below.
            double f = A[0] - x;
            while (true) {
                if (std::fabs(f) < ETA) {
                    // a vanishing term and the huge one after it count as one sign change
                    L--;
                    k += 2;
                    if (k > n - 1) break;
                    f = A[k] - x;
                    continue;
                }
                if (f > ETA) L--;
                k++;
                if (k > n - 1) break;
                f = A[k] - x - B[k - 1] / f;
            }
            // At most i eigenvalues lie below x, so eigenvalue i is not below it and x becomes the
            // lower bound.
            if (L < i) {
                x1 = x;
            } else {
                x2 = x;
                eig[i] = x;
                // Eigenvalues up to number L lie below x, so the bound is noted for a later search
                // too. The index is clamped to the last one wanted: with m = 3 and L = 5 it goes
                // to eig[2].
                eig[L < m - 1 ? L : m - 1] = x;
            }
        }
        eig[i] = x2;
    }
    for (int k = 0; k < nvec; k++) eig[k] = eig[nadd + k];

    // inverse iteration on the tridiagonal matrix (diagonal A, off-diagonal W)
    double rnd = 8388605.0;
    const double two23 = 8388608.0, two22 = 4194304.0;
    int ndeg = 0;
    // Solves U y = Y in place from the last row up, U having the three diagonals P, Q and R. Only
    // the direction of the result matters, so the whole vector may be rescaled midway.
    auto backsub = [&]() {
        for (int j = n - 1; j >= 0; j--) {
            double num = Y[j];
            if (j + 1 < n) num -= Q[j] * Y[j + 1];
            if (j + 2 < n) num -= R[j] * Y[j + 2];
            if (std::fabs(num) > DELBIG) {
                for (int l = 0; l < n; l++) Y[l] *= 1.0 / DELBIG;
                num *= 1.0 / DELBIG;
            }
            double div = P[j];
            // A pivot near zero is expected, since lam is nearly an eigenvalue; the floor avoids a
            // division by zero and still lets the eigenvector component dominate.
            if (std::fabs(div) < DELTA) div = DELTA;
            Y[j] = num / div;
        }
    };
    for (int k = 0; k < nvec; k++) {
        const double lam = eig[k];
        // ndeg is the number of directly preceding vectors in the same cluster of close
        // eigenvalues. Three equal eigenvalues get 0, 1 and 2.
        if (k > 0 && std::fabs(eig[k - 1] - lam) < TOLER)
            ndeg++;
        else
            ndeg = 0;
        // T - lam I = L U by elimination with row interchanges. An interchanged
        // step leaves the off-diagonal itself as its pivot, which is how the
        // forward solve below recognises it (a kept pivot is larger in magnitude).
        double u = A[0] - lam;
        double v = W[0];
        for (int j = 0; j <= n - 2; j++) {
            const double sub = W[j];
            const double dnext = A[j + 1] - lam;
            const double snext = W[j + 1];
            double mult;
            // The active row is (u, v, 0) and the next one (sub, dnext, snext). The larger leading
            // element becomes the pivot, so no multiplier exceeds 1 in magnitude.
            if (std::fabs(u) > std::fabs(sub)) {
                mult = sub / u;
                P[j] = u;
                Q[j] = v;
                R[j] = 0.0;
                u = dnext - mult * v;
                v = snext;
            } else {
                // Here u is no larger than sub, so both are negligible when sub is, and a
                // multiplier of 1 avoids 0 / 0.
                mult = std::fabs(sub) <= ETA ? 1.0 : u / sub;
                P[j] = sub;
                Q[j] = dnext;
                R[j] = snext;
                const double nu = v - mult * dnext;
                v = -mult * snext;
                u = nu;
            }
            B[j] = mult;
        }
        P[n - 1] = u;
        Q[n - 1] = 0.0;
        R[n - 1] = 0.0;

        if (ndeg == 0) {
            for (int j = 0; j < n; j++) Y[j] = 1.0;
        } else {
            for (int j = 0; j < n; j++) {
                // The fixed seed makes runs repeatable. Values lie in [-1, 1); the first is
                // 8376311 / 4194304 - 1 = 0.997. Clustered eigenvalues have nearly the same
                // factors, so a common start vector would give nearly the same solution again.
                rnd = std::fmod(4099.0 * rnd, two23);
                Y[j] = rnd / two22 - 1.0;
            }
        }
        // The start vector is taken as already solved with L, so this pass needs only U; the
        // second pass uses both factors.
        backsub();
        // Repeats the recorded interchanges and eliminations on Y in their original order, with
        // the multipliers from B.
        for (int j = 0; j <= n - 2; j++) {
            if (P[j] == W[j]) {
                const double t = Y[j];
                Y[j] = Y[j + 1];
                Y[j + 1] = t;
            }
            Y[j + 1] -= B[j] * Y[j];
        }
        backsub();
        // Removes the components along the earlier vectors of the cluster. Those are still in the
        // tridiagonal basis, which is why the back transformation waits until all vectors are
        // done.
        for (int mm = 1; mm <= ndeg; mm++) {
            const double* vp = vec + (long)(k - mm) * n;
            double d = 0.0;
            for (int j = 0; j < n; j++) d += vp[j] * Y[j];
            for (int j = 0; j < n; j++) Y[j] -= d * vp[j];
        }
        double ymax = 0.0;
        for (int j = 0; j < n; j++)
            if (std::fabs(Y[j]) > ymax) ymax = std::fabs(Y[j]);
        // Dividing by the largest component first keeps the sum of squares from overflowing.
        if (ymax > 0.0) {
            double s = 0.0;
            for (int j = 0; j < n; j++) s += (Y[j] / ymax) * (Y[j] / ymax);
            const double f = 1.0 / (ymax * std::sqrt(s));
            for (int j = 0; j < n; j++) {
                Y[j] *= f;
                if (std::fabs(Y[j]) < DEL1) Y[j] = 0.0;
            }
        }
        for (int j = 0; j < n; j++) vec[(long)k * n + j] = Y[j];
    }

    // back to the original basis: apply the reflections last to first
    for (int k = 0; k < nvec; k++) {
        double* y = vec + (long)k * n;
        // Row n - 2 has no reflection, so n - 3 is the last one made. Reflection i changes
        // components i + 1 and up, as y := y - 2 (w.y) w.
        for (int i = n - 3; i >= 0; i--) {
            double d = 0.0;
            for (int j = i + 1; j < n; j++) d += a[idx(i, j)] * y[j];
            for (int j = i + 1; j < n; j++) y[j] -= 2.0 * d * a[idx(i, j)];
        }
        double s = 0.0;
        for (int j = 0; j < n; j++) s += y[j] * y[j];
        if (s > 0.0) {
            const double f = 1.0 / std::sqrt(s);
            for (int j = 0; j < n; j++) y[j] *= f;
        }
    }
    // Undoes the scaling of the matrix; the eigenvectors do not depend on it.
    for (int k = 0; k < m; k++) eig[k] *= fnorm;
}

// Cyclic Jacobi: rotate away each off-diagonal element in turn until their
// sum vanishes. The rotation angle t = tan(phi) is the smaller root of
// t^2 + 2 theta t - 1 = 0 with theta = (d_q - d_p) / (2 a_pq).
void CnumMatrixUtility::EigenJacobi(const double* ain, int n, double* d, double* v, int maxsweeps)
{
    // ain is a full row-major matrix and is only copied; the rotations use the diagonal and upper
    // triangle of the copy. Eigenvalues come out in d unsorted, with eigenvector k in column k of
    // v.
    if (n <= 0) return;
    const double ETA = MACEPSILONd;
    std::unique_ptr<double[]> aBuf(new (std::nothrow) double[(long)n * n]);
    CsysUtility::AccertMemAlloc("a", aBuf.get());
    std::unique_ptr<double[]> bBuf(new (std::nothrow) double[n]);
    CsysUtility::AccertMemAlloc("b", bBuf.get());
    std::unique_ptr<double[]> zBuf(new (std::nothrow) double[n]);
    CsysUtility::AccertMemAlloc("z", zBuf.get());
    double* a = aBuf.get();
    double* b = bBuf.get();
    double* z = zBuf.get();
    for (long i = 0; i < (long)n * n; i++) a[i] = ain[i];
    for (int p = 0; p < n; p++) {
        for (int q = 0; q < n; q++) v[p * n + q] = p == q ? 1.0 : 0.0;
        // b keeps the diagonal from the start of the sweep and z collects its changes, while d is
        // the running value.
        b[p] = d[p] = a[p * n + p];
        z[p] = 0.0;
    }
    // Equals x = c g - s h and y = s g + c h, because 1 - s tau = c; written as corrections to the
    // old values it loses less to rounding.
    auto rot = [](double& x, double& y, double s, double tau) {
        const double g = x, h = y;
        x = g - s * (h + g * tau);
        y = h + s * (g - h * tau);
    };
    for (int sweep = 1; sweep <= maxsweeps; sweep++) {
        double sm = 0.0;
        for (int p = 0; p < n - 1; p++)
            for (int q = p + 1; q < n; q++) sm += std::fabs(a[p * n + q]);
        // The limit is absolute, not relative to the size of the matrix, and is tested at the
        // start of a sweep.
        if (std::fabs(sm) < 1e-10) return;
        // The first three sweeps rotate away only the larger elements. For n = 3 and sm = 0.9 the
        // limit is 0.02.
        const double thresh = sweep < 4 ? 0.2 * sm / ((double)n * n) : 0.0;
        for (int p = 0; p < n - 1; p++) {
            for (int q = p + 1; q < n; q++) {
                double& apq = a[p * n + q];
                const double g = 100.0 * std::fabs(apq);
                if (sweep >= 5 && g < ETA) {
                    apq = 0.0;
                    continue;
                }
                // With a zero threshold this still skips an element that is exactly zero, which
                // would otherwise be a divisor below.
                if (!(std::fabs(apq) > thresh)) continue;
                double h = d[q] - d[p];
                double t;
                if (g < ETA && std::fabs(h) > g) {
                    t = apq / h;  // theta so large that t ~ 1/(2 theta)
                } else {
                    const double theta = 0.5 * h / apq;
                    // For [2 1; 1 2], theta = 0 gives t = 1, and the diagonal becomes 2 - 1 = 1
                    // and 2 + 1 = 3.
                    t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                    if (theta < 0.0) t = -t;
                }
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                h = t * apq;
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                apq = 0.0;
                // Three loops are needed to stay in the upper triangle: a partner of p or q is
                // read from its column or its row, depending on which side of p and q index j
                // falls.
                for (int j = 0; j < p; j++) rot(a[j * n + p], a[j * n + q], s, tau);
                for (int j = p + 1; j < q; j++) rot(a[p * n + j], a[j * n + q], s, tau);
                for (int j = q + 1; j < n; j++) rot(a[p * n + j], a[q * n + j], s, tau);
                for (int j = 0; j < n; j++) rot(v[j * n + p], v[j * n + q], s, tau);
            }
        }
        for (int p = 0; p < n; p++) {
            // Rebuilding d from the summed changes limits the rounding error gathered over many
            // small updates.
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
    // Running out of sweeps ends the process, so maxsweeps must be at least 1 even for a diagonal
    // matrix.
    std::fprintf(stderr, "ERROR in Jacobi Eigenvalues,too many iterations. Iteration time=%d\n", maxsweeps);
    std::fflush(stderr);
    std::exit(11);
}
