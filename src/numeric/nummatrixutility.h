// CnumMatrixUtility: dense-matrix arithmetic of the program (3x3 inverse and
// determinant, 3x3 products in full and packed-symmetric storage, general
// products) and two symmetric eigensolvers: diagq (Householder reduction,
// Sturm bisection, inverse iteration) and EigenJacobi (cyclic Jacobi).
//
// Storage: full matrices are row-major. "Lower packed" is the lower triangle
// by rows (a00, a10, a11, a20, a21, a22, ...). diagq takes the upper triangle
// by rows instead (a00, a01, ..., a0n-1, a11, ...), and returns eigenvector k
// at elements k*n .. k*n+n-1. EigenJacobi returns eigenvectors as the columns
// of a row-major n x n matrix.
#ifndef TAVIR_NUMMATRIXUTILITY_H
#define TAVIR_NUMMATRIXUTILITY_H

class CnumMatrixUtility {
public:
    CnumMatrixUtility() {}
    virtual ~CnumMatrixUtility() {}

    // r = inverse of m and ok = true when |det m| >= 1e-10; otherwise ok =
    // false and r holds the unscaled adjugate. Returns ok.
    bool MatrixInverse33(double* r, const double* m, bool& ok);
    double MatrixDet33(const double* m, double& det);
    void AddVector(const double* a, const double* b, double* r, int n);
    double VectorDotProduct(const double* a, const double* b, int n);
    // t (cols x rows) = transpose of a (rows x cols)
    void MatrixTransverse(const double* a, double* t, int rows, int cols);
    void GetMatrix33FromLowerTri(double* r, const double* l);
    // r = b * a (a, b lower packed 3x3; r full)
    void L33xL33(double* r, const double* a, const double* b);
    // r = l * transpose(m) (m full, l lower packed)
    void M33xL33(double* r, const double* m, const double* l);
    // r = transpose(a * b)
    void M33xM33(double* r, const double* a, const double* b);
    // c = s * b, s lower packed n x n
    void MatrixMul2dFormerSymm(double* c, const double* s, const double* b, int n);
    // c = a * s, s lower packed n x n
    void MatrixMul2dLaterSymm(double* c, const double* a, const double* s, int n);
    // c (ra x cb) = a (ra x ca) * b (rb x cb); mismatched inner dimensions
    // end the program with status 11.
    void MatrixMul2d(double* c, const double* a, int ra, int ca, const double* b, int rb, int cb);
    // Eigenvalues nadd .. nadd+nvec-1 (ascending) of the symmetric matrix given
    // as its upper packed triangle (used as work space), into eig[0..nvec-1],
    // with their unit eigenvectors. eig must hold max(n, nadd+nvec) values.
    void diagq(int n, int nvec, double* packed, double* vec, double* eig, int nadd);
    // All eigenvalues (unsorted) into d and eigenvectors into the columns of v.
    // No convergence within maxsweeps sweeps ends the program with status 11.
    void EigenJacobi(const double* a, int n, double* d, double* v, int maxsweeps);
};

#endif
