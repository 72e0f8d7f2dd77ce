// CMAP entries: reading a grid, its derivative grids and the bicubic
// coefficients of every cell, and its text in the own parameter format.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/mdsysutility.h"
#include "forcefield/dazuro_records.h"
#include "numeric/numspline.h"

// A size of zero stands for no grid: BuildDerivativeMat returns at once and copyTo copies no
// coefficients. The type indices start at -1, which is no valid index.
CdaZuro_Cmap::CdaZuro_Cmap() : m_n(0)
{
    for (int k = 0; k < 8; k++) m_itypes[k] = -1;
    m_comment[0] = 0;
}

CdaZuro_Cmap::CdaZuro_Cmap(const CdaZuro_Cmap& o)
{
    *this = o;
}

// The tables are copied whole, whatever m_n is. A member added to the class must be added here
// too, and the copy constructor then follows, as it uses this operator.
CdaZuro_Cmap& CdaZuro_Cmap::operator=(const CdaZuro_Cmap& o)
{
    if (this == &o) return *this;
    memcpy(m_v, o.m_v, sizeof(m_v));
    memcpy(m_dvdi, o.m_dvdi, sizeof(m_dvdi));
    memcpy(m_dvdj, o.m_dvdj, sizeof(m_dvdj));
    memcpy(m_d2vdidj, o.m_d2vdidj, sizeof(m_d2vdidj));
    memcpy(m_coef, o.m_coef, sizeof(m_coef));
    m_n = o.m_n;
    m_srcfile = o.m_srcfile;
    m_srcline = o.m_srcline;
    for (int k = 0; k < 8; k++) {
        m_itypes[k] = o.m_itypes[k];
        m_types[k] = o.m_types[k];
    }
    memcpy(m_comment, o.m_comment, sizeof(m_comment));
    return *this;
}

CdaZuro_Cmap::~CdaZuro_Cmap() {}

// The text holds eight type names, the grid size n and n * n values, so a grid of 24 needs 585
// words. m_n and the names are set only after every value has been read; a failure midway may
// already have changed part of m_v.
bool CdaZuro_Cmap::set(const CmdString& text, const CmdString& comment)
{
    std::vector<CmdString> w;
    text.splitIntoArgs(&w);
    if (w.size() < 9) return false;
    int n;
    if (!dazuroWordToInt(w[8], &n)) return false;
    // a periodic spline needs two points at least; the tables hold 32 at most
    if (n < 2 || n > TAVIR_CMAP_MAXGRID) return false;
    if (w.size() < (size_t)(n * n + 9)) return false;
    for (int k = 0; k < n * n; k++)
        if (!dazuroWordToReal(w[9 + k], &m_v[k])) return false;
    for (int k = 0; k < 8; k++) m_types[k] = w[k];
    m_n = n;
    comment.copyTo(m_comment, DAZURO_COMMENTSIZE - 1);
    // Must come last, since it works from m_n and m_v.
    BuildDerivativeMat();
    return true;
}

// The derivatives come from natural cubic splines through the grid extended
// periodically by half a period on each side: the spline's end conditions
// then lie far from the central nodes, whose derivatives approximate those
// of a periodic spline.
void CdaZuro_Cmap::BuildDerivativeMat()
{
    const int n = m_n;
    if (n < 2) return;
    // For n = 24 this gives h = 12 and 48 padded points, for n = 5 it gives 2 and 9.
    const int h = n / 2;
    const int N = n + 2 * h;
    // One step of n is enough because the arguments run from -h to n + h - 1: with n = 24, -1
    // becomes 23 and 24 becomes 0.
    auto wrap = [n](int i) { return i < 0 ? i + n : (i >= n ? i - n : i); };

    std::unique_ptr<double[]> dvdyBuf(new (std::nothrow) double[(size_t)N * N]);
    CsysUtility::AccertMemAlloc("dvdy", dvdyBuf.get());
    std::unique_ptr<double[]> vBuf(new (std::nothrow) double[N]);
    CsysUtility::AccertMemAlloc("v", vBuf.get());
    std::unique_ptr<double[]> y2Buf(new (std::nothrow) double[N]);
    CsysUtility::AccertMemAlloc("y2", y2Buf.get());
    double* dvdy = dvdyBuf.get();
    double* v = vBuf.get();
    double* y2 = y2Buf.get();
    memset(dvdy, 0, sizeof(double) * (size_t)N * N);

    CnumCubicSpline spline;
    double d;
    // second-index derivatives along every padded row
    for (int r = 0; r < N; r++) {
        const int i = wrap(r - h);
        for (int k = 0; k < N; k++) v[k] = m_v[i * n + wrap(k - h)];
        // The spacing is 1, so the derivatives are per grid step, not per degree.
        spline.CalcSecondDerivative(1.0, v, N, y2);
        // Only the central columns are kept, but for all padded rows, because the cross
        // derivatives below run splines down these columns.
        for (int k = h; k < h + n; k++) {
            d = 0;
            // The point lies on a node, so only the slope d is wanted and the value is dropped.
            spline.doInterpolate(0.0, 1.0, v, y2, N, (double)k, &d);
            dvdy[r * N + k] = d;
        }
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) m_dvdj[i * n + j] = dvdy[(h + i) * N + h + j];

    for (int j = 0; j < n; j++) {
        // first-index derivatives down column j
        for (int k = 0; k < N; k++) v[k] = m_v[wrap(k - h) * n + j];
        spline.CalcSecondDerivative(1.0, v, N, y2);
        for (int i = 0; i < n; i++) {
            d = 0;
            spline.doInterpolate(0.0, 1.0, v, y2, N, (double)(h + i), &d);
            m_dvdi[i * n + j] = d;
        }
        // cross derivatives: first-index derivative of dV/dj
        for (int k = 0; k < N; k++) v[k] = dvdy[k * N + h + j];
        spline.CalcSecondDerivative(1.0, v, N, y2);
        for (int i = 0; i < n; i++) {
            d = 0;
            spline.doInterpolate(0.0, 1.0, v, y2, N, (double)(h + i), &d);
            m_d2vdidj[i * n + j] = d;
        }
    }

    CnumBiCubicInterpolation bicubic;
    double y[4], yt[4], yu[4], ytu[4];
    for (int i = 0; i < n; i++) {
        // The last cell closes the period: with n = 24, row 23 is joined to row 0.
        const int i1 = (i + 1) % n;
        for (int j = 0; j < n; j++) {
            const int j1 = (j + 1) % n;
            // corners (i,j), (i+1,j), (i+1,j+1), (i,j+1)
            const int c[4] = {i * n + j, i1 * n + j, i1 * n + j1, i * n + j1};
            for (int k = 0; k < 4; k++) {
                y[k] = m_v[c[k]];
                yt[k] = m_dvdi[c[k]];
                yu[k] = m_dvdj[c[k]];
                ytu[k] = m_d2vdidj[c[k]];
            }
            // Each cell has 16 coefficients, packed by n: with n = 24, cell (1,2) is number 26 and
            // starts at 416.
            bicubic.ComputeCMat(y, yt, yu, ytu, &m_coef[(i * n + j) * 16]);
        }
    }
}

void CdaZuro_Cmap::copyTo(tmdcore_type_cmap_* rec) const
{
    // The cells are packed by m_n, so a reader of rec must step by rec->n; coef needs room for 16
    // * n * n values.
    rec->n = m_n;
    memcpy(rec->coef, m_coef, sizeof(double) * 16 * (size_t)m_n * m_n);
}

// buf is working space of the caller and must hold DAZURO_LINEBUFSIZE characters.
CmdString CdaZuro_Cmap::format(char* buf) const
{
    CmdString out;
    snprintf(buf, DAZURO_LINEBUFSIZE, "CMAP_TYPE %8s %8s %8s %8s %8s %8s %8s %8s %d \\ #%s\n",
             m_types[0].c_str(), m_types[1].c_str(), m_types[2].c_str(), m_types[3].c_str(),
             m_types[4].c_str(), m_types[5].c_str(), m_types[6].c_str(), m_types[7].c_str(), m_n,
             m_comment);
    out += buf;
    const int nn = m_n * m_n;
    for (int p = 0; p < nn; p++) {
        // %g writes six significant digits, so a value read back may differ slightly from the one
        // held.
        snprintf(buf, DAZURO_LINEBUFSIZE, "%g ", m_v[p]);
        out += buf;
        // The backslash continues the record on the next line; the last value never gets one, so
        // the record ends there.
        if (p % 8 == 0 && p != nn - 1) out += "\\\n";
    }
    return out;
}
