// Natural cubic splines on a uniform grid and bicubic patches.
#include "numeric/numspline.h"

#include <cmath>
#include <new>

#include "base/mdsysutility.h"

CnumCubicSpline::CnumCubicSpline() : m_buf(nullptr), m_nbuf(0), m_buf2(nullptr), m_nbuf2(0) {}

CnumCubicSpline::~CnumCubicSpline()
{
    delete[] m_buf;
    delete[] m_buf2;
}

bool CnumCubicSpline::AllocateBuf(unsigned long n)
{
    if (n > m_nbuf) {
        delete[] m_buf;
        m_buf = new (std::nothrow) double[n + 1];
        CsysUtility::AccertMemAlloc("m_buf", m_buf);
        m_nbuf = n + 1;
    }
    return true;
}

bool CnumCubicSpline::AllocateBuf2(unsigned long n)
{
    if (n > m_nbuf2) {
        delete[] m_buf2;
        m_buf2 = new (std::nothrow) double[n + 1];
        CsysUtility::AccertMemAlloc("m_buf2", m_buf2);
        m_nbuf2 = n + 1;
    }
    return true;
}

// The natural spline's second derivatives M_k solve
//   M_{k-1} + 4 M_k + M_{k+1} = 6 (y_{k+1} - 2 y_k + y_{k-1}) / h^2,
// M_0 = M_{n-1} = 0; written here divided by 2 and solved by one forward
// elimination and one back substitution.
void CnumCubicSpline::CalcSecondDerivative(double h, const double* y, int n, double* y2)
{
    if (n <= 0) return;
    if (n < 2) {
        y2[0] = 0.0;
        return;
    }
    AllocateBuf(n);
    double* u = m_buf;
    const double rh = 1.0 / h;
    y2[0] = 0.0;
    u[0] = 0.0;
    for (int k = 1; k <= n - 2; k++) {
        const double p = 0.5 * y2[k - 1] + 2.0;
        y2[k] = -0.5 / p;
        const double d = (y[k - 1] + y[k + 1] - 2.0 * y[k]) * rh;
        u[k] = (3.0 * rh * d - 0.5 * u[k - 1]) / p;
    }
    y2[n - 1] = 0.0;
    for (int k = n - 2; k >= 0; k--) y2[k] = y2[k] * y2[k + 1] + u[k];
}

double CnumCubicSpline::doInterpolate(double x0, double h, const double* y, const double* y2, int n, double x,
                                      double* dydx) const
{
    const double rh = 1.0 / h;
    // interval index, clamped before the conversion so that far-away points and
    // NaN never overflow the integer
    const double kd = (x - x0) * rh;
    int k;
    if (!(kd >= 0.0))
        k = 0;
    else if (kd >= (double)(n - 2))
        k = n - 2;
    else
        k = (int)kd;
    if (k < 0) k = 0;
    // A + B = 1; the smaller weight is computed and the larger taken as its
    // complement, so that a point on a knot gets the weights 0 and 1 exactly
    double A = (x0 + (k + 1) * h - x) * rh;
    double B = (x - x0 - k * h) * rh;
    if (A < B)
        B = 1.0 - A;
    else
        A = 1.0 - B;
    const double v = A * y[k] + B * y[k + 1] + h * h / 6.0 * ((A * A * A - A) * y2[k] + (B * B * B - B) * y2[k + 1]);
    if (dydx)
        *dydx =
            (y[k + 1] - y[k]) * rh - (3.0 * A * A - 1.0) / 6.0 * h * y2[k] + (3.0 * B * B - 1.0) / 6.0 * h * y2[k + 1];
    return v;
}

void CnumCubicSpline::doFitting(double h, const double* y, int n, double* values, double* derivatives)
{
    if (n <= 0) return;
    AllocateBuf2(n);
    CalcSecondDerivative(h, y, n, m_buf2);
    if (n < 2) {
        values[0] = y[0];
        derivatives[0] = 0.0;
        return;
    }
    double x = 0.0;
    for (int k = 0; k < n; k++) {
        values[k] = doInterpolate(0.0, h, y, m_buf2, n, x, derivatives + k);
        x += h;
    }
}

// ---------------------------------------------------------------------------
// Bicubic patch. In one dimension the cubic a0 + a1 t + a2 t^2 + a3 t^3 with
// value f0, f1 and slope d0, d1 at t = 0 and 1 has
//   a0 = f0, a1 = d0, a2 = -3 f0 + 3 f1 - 2 d0 - d1, a3 = 2 f0 - 2 f1 + d0 + d1,
// i.e. a = H (f0, f1, d0, d1). The bicubic coefficients are the tensor
// product c_ij = sum_ab H_ia H_jb F_ab, where F_ab is the corner datum with
// t-kind a and u-kind b (value or derivative, at 0 or 1). Flattening F into
// the input order (y, yt, yu, ytu; corners (0,0), (1,0), (1,1), (0,1)) gives a
// fixed 16 x 16 integer matrix, built here at compile time.
namespace {
constexpr int kHermite[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};

struct BicubicWeights {
    int w[16][16];
};

constexpr BicubicWeights MakeBicubicWeights()
{
    BicubicWeights r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int a = 0; a < 4; a++)
                for (int b = 0; b < 4; b++) {
                    const int kind = (a >= 2 ? 1 : 0) + (b >= 2 ? 2 : 0);  // 0 y, 1 yt, 2 yu, 3 ytu
                    const int at1 = a & 1, bu1 = b & 1;                    // corner at t = 1 / u = 1
                    const int corner = at1 == 0 ? (bu1 == 0 ? 0 : 3) : (bu1 == 0 ? 1 : 2);
                    r.w[4 * i + j][4 * kind + corner] += kHermite[i][a] * kHermite[j][b];
                }
    return r;
}

constexpr BicubicWeights kBicubic = MakeBicubicWeights();
}  // namespace

CnumBiCubicInterpolation::CnumBiCubicInterpolation()
{
    for (int i = 0; i < 16; i++) m_c[i] = 0.0;
}

double* CnumBiCubicInterpolation::ComputeCMat(const double* y, const double* yt, const double* yu, const double* ytu,
                                              double* c)
{
    double x[16];
    for (int k = 0; k < 4; k++) {
        x[k] = y[k];
        x[4 + k] = yt[k];
        x[8 + k] = yu[k];
        x[12 + k] = ytu[k];
    }
    for (int i = 0; i < 16; i++) {
        double s = 0.0;
        for (int k = 0; k < 16; k++) s += (double)kBicubic.w[i][k] * x[k];
        m_c[i] = s;
    }
    if (c)
        for (int i = 0; i < 16; i++) c[i] = m_c[i];
    return c;
}
