// Spline tables of the nonbonded terms, uniform in r^2.
#include "force/numspline1d.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/mdsysutility.h"
#include "base/predef.h"
#include "force/mdnbmath.h"

namespace {

// The context records carry a builder's arguments through the untyped ctx pointer to its row
// function. They borrow the caller's arrays and live on the builder's stack, which suffices
// because BuildRows calls the function only while it runs.
struct LJCtx {
    const tmdcore_type_vdwp_* pairs;
    nbmath::SwitchConst sw;
};
struct ElecCtx {
    int kind;
    double roff, kappa;
};
struct SolvCtx {
    const double *A, *B, *QQ;
    nbmath::SwitchConst sw;
    ElecCtx el;
};

// LJSwitch returns G = (dV/dr)/r, while BuildRows expects dV/dr, hence the factor r.
void ljRow(const nbmath::SwitchConst& sw, double A, double B, double r, double* V, double* dVdr)
{
    double G;
    *V = nbmath::LJSwitch(sw, A, B, A * sw.k6, B * sw.k3, r, r * r, &G);
    *dVdr = G * r;
}

// the electrostatic factor without charges; its derivative in r
void elecFactor(const ElecCtx& e, double r, double* V, double* dVdr)
{
    double G;
    *V = nbmath::Elec(e.kind == 1 ? 1 : 0, 1.0, r, r * r, e.roff, e.kappa, &G);
    *dVdr = G * r;
}

bool checkSwitch(double ron, double roff, const char* what)
{
    // The comparisons are negated so that a NaN fails them too. A ron of 0 passes; a ron equal to
    // roff does not.
    if (!(roff > 0.0) || !std::isfinite(roff) || !(ron >= 0.0) || !(ron < roff)) {
        CsysUtility::logpfs("** %s table: the switching distance %g must lie below the cutoff %g, both positive\n",
                            what, ron, roff);
        return false;
    }
    return true;
}

}  // namespace

// An empty table has spacing 0 and no data. Eval divides by the spacing and checks nothing, so a
// builder must have succeeded before it is called.
CnumCubicSpline1D::CnumCubicSpline1D() : m_h(0.0), m_xmin(0.0), m_xmax(0.0), m_nintervals(0), m_nrows(0) {}

CnumCubicSpline1D::~CnumCubicSpline1D() {}

// Shared by all builders: f supplies value and slope at the knots, and this turns them into
// cubics. The arguments are checked before any member changes, which is what leaves the old table
// intact on refusal.
bool CnumCubicSpline1D::BuildRows(int nrows, double rc, int ppa, RowFunc f, const void* ctx, const char* what)
{
    if (!(rc > 0.0) || !std::isfinite(rc) || ppa < 10 || nrows < 1) {
        CsysUtility::logpfs("** %s table: needs a positive cutoff (%g), at least 10 points per A (%d) and a row\n",
                            what, rc, ppa);
        return false;
    }
    // ppa sets only the number of intervals, since the knots are even in r^2 and not in r. With rc
    // = 10 and ppa = 16, n = 160, a row holds 644 reals and h = 100 / 160 = 0.625 A^2, so the
    // first interval already reaches r = 0.79 A.
    const int n = (int)(rc / (1.0 / ppa));
    const long rowlen = 4L * (n + 1);
    const double bytes = (double)nrows * rowlen * sizeof(double);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::logpf(">> allocting %g M (%d %s) for %s in %s\n", bytes / 1048576.0, (int)(nrows * rowlen),
                           "TAVIR_INTERREAL", "m_data", "CnumCubicSpline1D");
    try {
        // Swapping with an empty vector releases the old storage before the new table is
        // allocated. The slopes go as well because they belong to the old coefficients;
        // BuildSlopes has to be called again after each build.
        CmdAlignedVector<double>().swap(m_slopes);
        CmdAlignedVector<double>().swap(m_data);
        // The zero fill matters: the loop below writes records 0 to n-1 only, and record n must
        // stay zero.
        m_data.assign((size_t)(nrows * rowlen), 0.0);
    } catch (const std::bad_alloc&) {
        CsysUtility::_runOutOfMemory("m_data");
    }
    CsysUtility::m_memused += bytes;
    m_nintervals = n;
    m_nrows = nrows;
    m_xmin = 0.0;
    m_xmax = rc * rc;
    m_h = m_xmax / n;
    const double h = m_h;
    for (int p = 0; p < nrows; p++) {
        double* row = m_data.data() + (long)p * rowlen;
        double V0, D0;
        {
            const double r0 = 2.0 * MACEPSILONd;
            double dV;
            f(ctx, p, r0, &V0, &dV);
            // D is the slope in t, not in r: dV/dt = h dV/ds = h (dV/dr) / (2r). This divides by
            // r, so the first knot cannot sit at r = 0.
            D0 = 0.5 * h * dV / r0;
        }
        for (int k = 0; k < n; k++) {
            const double r1 = std::sqrt((double)(k + 1) * (1.0 / n)) * rc;
            double V1, dV1;
            f(ctx, p, r1, &V1, &dV1);
            const double D1 = 0.5 * h * dV1 / r1;
            double* c = row + 4 * k;
            // These coefficients give f(0) = V0, f(1) = V1, f'(0) = D0 and f'(1) = D1. For V = r^2
            // both slopes equal h and V1 - V0 = h, so c3 = 2h - 2h = 0, c2 = 3h - 2h - h = 0 and
            // c1 = h, the exact straight line in s.
            c[0] = D0 + D1 - 2.0 * (V1 - V0);
            c[1] = 3.0 * (V1 - V0) - 2.0 * D0 - D1;
            c[2] = D0;
            c[3] = V0;
            // Carrying the knot over makes neighbouring intervals share the same V and D, and each
            // knot is evaluated once.
            V0 = V1;
            D0 = D1;
        }
    }
    return true;
}

void CnumCubicSpline1D::BuildSlopes()
{
    const long nrec = (long)m_nrows * (m_nintervals + 1);
    if (nrec < 1) return;
    double k1, k2, k3;
    // With h = 0.5 the factors are 4, 8 and 12. They must come from SlopeFactors, since another
    // way of forming them could round differently and break the bit-for-bit agreement with the
    // normalized form.
    SlopeFactors(m_h, &k1, &k2, &k3);
    try {
        m_slopes.assign((size_t)(3 * nrec + 4), 0.0);
    } catch (const std::bad_alloc&) {
        CsysUtility::_runOutOfMemory("m_slopes");
    }
    CsysUtility::m_memused += (double)m_slopes.size() * sizeof(double);
    for (long r = 0; r < nrec; r++) {
        const double* c = m_data.data() + 4 * r;
        double* g = m_slopes.data() + 3 * r;
        g[0] = k3 * c[0];
        g[1] = k2 * c[1];
        g[2] = k1 * c[2];
    }
}

void CnumCubicSpline1D::ClearIntervals(int k)
{
    // The clamp keeps the fill inside each row. For k = 2 it clears 8 reals per row of the table
    // and 6 of the slopes. Slopes built afterwards come out zero there too, so either order works.
    k = std::min(k, m_nintervals);
    if (k < 1) return;
    for (int p = 0; p < m_nrows; p++) {
        if (!m_data.empty()) std::fill_n(m_data.data() + (long)p * GetNdatai(), 4 * k, 0.0);
        if (!m_slopes.empty()) std::fill_n(m_slopes.data() + (long)p * GetSlopeNdatai(), 3 * k, 0.0);
    }
}

bool CnumCubicSpline1D::BuildLJTable3(int npairs, const tmdcore_type_vdwp_* pairs, double ron, double roff, int ppa,
                                      bool report)
{
    if (!checkSwitch(ron, roff, "LJ")) return false;
    LJCtx ctx;
    ctx.pairs = pairs;
    ctx.sw.Set(ron, roff);
    // The lambda captures nothing, so that it converts to the plain RowFunc pointer; everything it
    // needs comes through c.
    RowFunc f = [](const void* c, int p, double r, double* V, double* dVdr) {
        const LJCtx& x = *static_cast<const LJCtx*>(c);
        ljRow(x.sw, x.pairs[p].a, x.pairs[p].b, r, V, dVdr);
    };
    if (!BuildRows(npairs, roff, ppa, f, &ctx, "LJ")) return false;
    if (report) CsysUtility::logpf(">> allocating %d reals for LJ tabulated opt\n", npairs * GetNdatai());
    return true;
}

bool CnumCubicSpline1D::BuildElecTable3(double roff, int ppa, double kappa, int kind)
{
    ElecCtx ctx = {kind, roff, kappa};
    RowFunc f = [](const void* c, int, double r, double* V, double* dVdr) {
        elecFactor(*static_cast<const ElecCtx*>(c), r, V, dVdr);
    };
    if (!BuildRows(1, roff, ppa, f, &ctx, "electrostatic")) return false;
    CsysUtility::logpf(">> allocating %d reals for elec tabulated opt\n", GetNdatai());
    return true;
}

bool CnumCubicSpline1D::BuildElecExTable3(double rmax, int ppa, double kappa)
{
    RowFunc f = [](const void* c, int, double r, double* V, double* dVdr) {
        const double kappa = *static_cast<const double*>(c), x = kappa * r;
        // With ef = erf(kappa r)/r the derivative is (2/sqrt(pi) kappa exp(-x^2) - ef) / r, which
        // reuses ef.
        const double ef = nbmath::Erf(x) / r;
        *V = ef;
        *dVdr = (nbmath::kTwoOverSqrtPi * kappa * std::exp(-x * x) - ef) / r;
    };
    if (!BuildRows(1, rmax, ppa, f, &kappa, "Ewald exclusion")) return false;
    CsysUtility::logpf(">> allocating %d reals for elecEx tabulated opt\n", GetNdatai());
    return true;
}

bool CnumCubicSpline1D::BuildSolvTable(int npairs, const double* A, const double* B, const double* QQ, double ron,
                                       double roff, int ppa, int kind, double kappa)
{
    if (!checkSwitch(ron, roff, "class-pair")) return false;
    SolvCtx ctx;
    ctx.A = A;
    ctx.B = B;
    ctx.QQ = QQ;
    ctx.sw.Set(ron, roff);
    ctx.el = ElecCtx{kind, roff, kappa};
    // Value and derivative are combined with the same QQ, so one lookup yields both interactions.
    // The charges are thereby fixed in the table, and a change in A, B or QQ needs a rebuild.
    RowFunc f = [](const void* c, int p, double r, double* V, double* dVdr) {
        const SolvCtx& x = *static_cast<const SolvCtx*>(c);
        double Vl, dl, Ve, de;
        ljRow(x.sw, x.A[p], x.B[p], r, &Vl, &dl);
        elecFactor(x.el, r, &Ve, &de);
        *V = Vl + x.QQ[p] * Ve;
        *dVdr = dl + x.QQ[p] * de;
    };
    if (!BuildRows(npairs, roff, ppa, f, &ctx, "class-pair")) return false;
    CsysUtility::logpf(">> allocating %d reals for solv tabulated opt\n", npairs * GetNdatai());
    return true;
}
