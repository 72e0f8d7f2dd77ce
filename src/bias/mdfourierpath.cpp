// The Fourier-series path: set-up, evaluation, geometry, knots and the grid
// file.
#include "bias/mdfourierpath.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/mdsysutility.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kPi;
// Pi squared, the factor that two differentiations of sin(k pi lambda) bring out in CalcQlambda.
const double kPi2 = 9.869604401089358;

// Bytes of the path arrays, or a negative value when they cannot be counted
// in a size_t, exceed the machine's memory or one array would hold more
// entries than an int counts (the zero fills take an int): such a path is
// refused before anything is allocated, rather than touched page by page
// until the system ends the process.
double pathBytes(int ndim, int nterms, int nknots)
{
    // The counts become doubles before they are multiplied, so the products below cannot overflow
    // an int while they are being checked.
    const double d = ndim, k = (double)nknots + 1.0;
    if (k * d * d > (double)INT_MAX || d * nterms > (double)INT_MAX) return -1.0;
    // Ten vectors of d values, the coefficients, and for each knot three d-sized rows (forces,
    // coordinates, aux), a count, a weight and a d by d metric. With ndim 2, nterms 10 and nknots
    // 100 this is 20 + 20 + 101 * 12 = 1252 doubles, or 10016 bytes. An array added to
    // InitDimension has to be added here too.
    const double doubles = 10.0 * d + d * nterms + k * (3.0 * d + 2.0 + d * d);
    const double bytes = doubles * sizeof(double);
    const long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pagesize > 0 && bytes > (double)pages * (double)pagesize) return -1.0;
    // This bound still holds when sysconf reports no page count or page size and the memory test
    // above is skipped.
    if (bytes > 1e18) return -1.0;
    return bytes;
}

// A null source or an array shorter than n leaves the target as it was, without a message. The
// setters below rely on this: after Destroy the arrays are empty, so setting a state or force
// constant on a path with dimensions has no effect until InitDimension has run again.
void copyN(std::vector<double>& to, const double* from, int n)
{
    if (from == nullptr || (int)to.size() < n) return;
    for (int j = 0; j < n; j++) to[j] = from[j];
}

} // namespace

// A new object has no arrays and m_ndim is 0; InitDimension must succeed before end states are set
// or the path is evaluated.
CmdFourierPath::CmdFourierPath()
    : m_bEnabled(false), m_ndim(0), m_restraintOrder(4), m_nterms(0), m_bLeftBound(false),
      m_bRightBound(false), m_smoothFactor(0.1), m_nknots(100), m_bRstFlag1(false), m_bEndsFixed(true),
      m_bRstFlag2(false), m_bAllDims(true), m_bOldRstFmt(false), m_rstFileName("fopath.rst"),
      m_bWarnedLambdaRange(false)
{
}

CmdFourierPath::~CmdFourierPath()
{
    Destroy();
}

void CmdFourierPath::Destroy()
{
    std::vector<double>* arrays[] = {&m_kforce,     &m_qA,          &m_qB,         &m_qAMin,
                                     &m_qAMax,      &m_qBMin,       &m_qBMax,      &m_qLambda,
                                     &m_dqLambda,   &m_d2qLambda,   &m_coefs,      &m_knotForces,
                                     &m_knotCounts, &m_knots,       &m_knotWeights, &m_knotAux,
                                     &m_knotMetrics};
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity. The counts m_ndim, m_nterms and m_nknots are not reset here, so emptiness of the
    // arrays is the sign that there is no path.
    for (std::vector<double>* a : arrays) std::vector<double>().swap(*a);
}

// Discards the current path first, so end states, force constants and coefficients must be set
// again afterwards. The new counts are stored before they are checked: after a false return they
// hold the requested values while the arrays are empty, and the path must not be evaluated.
bool CmdFourierPath::InitDimension(int ndim, int nterms, int nknots, bool allDims)
{
    m_bAllDims = allDims;
    Destroy();
    m_ndim = ndim;
    m_nterms = nterms;
    m_nknots = nknots;
    if (ndim <= 0 || nterms <= 0 || nknots < 1) return false;
    if (pathBytes(ndim, nterms, nknots) < 0) {
        printf("\nRun out of memory");
        return false;
    }
    // N intervals have N + 1 knots, both ends included. The size_t type keeps the products below
    // out of int arithmetic.
    const size_t d = (size_t)ndim, k = (size_t)nknots + 1;
    try {
        std::vector<double>* vectors[] = {&m_kforce, &m_qA,    &m_qB,      &m_qAMin,    &m_qAMax,
                                          &m_qBMin,  &m_qBMax, &m_qLambda, &m_dqLambda, &m_d2qLambda};
        for (std::vector<double>* v : vectors) v->assign(d, 0.0);
        m_coefs.resize(d * (size_t)nterms);
        m_knotForces.resize(k * d);
        m_knotCounts.resize(k);
        m_knots.assign(k * d, 0.0);
        m_knotAux.assign(k * d, 0.0);
        m_knotWeights.resize(k);
        m_knotMetrics.resize(k * d * d);
    } catch (const std::exception&) {
        // An allocation may fail after some arrays already exist; dropping them all avoids a
        // half-built path.
        Destroy();
        printf("\nRun out of memory");
        return false;
    }
    // a new path starts without coefficients and without samples at its
    // knots, cleared as every reset clears the accumulators
    SetZero(m_coefs.data(), (int)m_coefs.size());
    ResetKnotsForces();
    return true;
}

void CmdFourierPath::SetKforce(const double* k) { copyN(m_kforce, k, m_ndim); }

// Overwrites the min and max of A as well, so SetStateAQMin and SetStateAQMax have to be called
// after this one to take effect. SetStateBQ behaves the same way for B.
void CmdFourierPath::SetStateAQ(const double* q)
{
    copyN(m_qA, q, m_ndim);
    copyN(m_qAMin, q, m_ndim);
    copyN(m_qAMax, q, m_ndim);
}

void CmdFourierPath::SetStateAQMin(const double* q) { copyN(m_qAMin, q, m_ndim); }

void CmdFourierPath::SetStateAQMax(const double* q) { copyN(m_qAMax, q, m_ndim); }

void CmdFourierPath::SetStateBQ(const double* q)
{
    copyN(m_qB, q, m_ndim);
    copyN(m_qBMin, q, m_ndim);
    copyN(m_qBMax, q, m_ndim);
}

void CmdFourierPath::SetStateBQMin(const double* q) { copyN(m_qBMin, q, m_ndim); }

void CmdFourierPath::SetStateBQMax(const double* q) { copyN(m_qBMax, q, m_ndim); }

void CmdFourierPath::SetRestraintOrder(int n)
{
    if (n < 2) {
        printf("\n@@ warning: restraint order=%d is too low, set to 2 by default", n);
        n = 2;
    }
    m_restraintOrder = n;
}

void CmdFourierPath::SetRestartFileName(const char* name, unsigned long len)
{
    // strnlen stops at len, so the name needs no terminating zero within that length. A null name
    // gives an empty file name.
    m_rstFileName = name ? std::string(name, strnlen(name, len)) : std::string();
    printf("\nrestart file name %s\n", m_rstFileName.c_str());
}

// ------------------------------------------------------------ evaluation

void CmdFourierPath::CalcQlambda(double lambda)
{
    bool clamped = false;
    // Only a lambda strictly beyond the bound is clamped: exactly 0 or 1 keeps its derivatives.
    // Without a bound the series is simply evaluated outside [0, 1].
    if (m_bLeftBound && lambda < 0.0) {
        lambda = 0.0;
        clamped = true;
    }
    if (m_bRightBound && lambda > 1.0) {
        lambda = 1.0;
        clamped = true;
    }
    for (int j = 0; j < m_ndim; j++) {
        // Start from the straight line A to B and add the sine terms, which vanish at lambda 0 and
        // 1 apart from rounding, so the coefficients cannot move the ends. With A = 0, B = 1, one
        // coefficient 0.1 and lambda 0.5, q is 0.5 + 0.1 = 0.6, dq is 1 and d2q is about -0.987.
        double q = m_qA[j] + lambda * (m_qB[j] - m_qA[j]);
        double dq = m_qB[j] - m_qA[j];
        double d2q = 0.0;
        const double* a = &m_coefs[(size_t)j * m_nterms];
        for (int k = 1; k <= m_nterms; k++) {
            const double s = sin(k * kPi * lambda), c = cos(k * kPi * lambda);
            q += a[k - 1] * s;
            dq += a[k - 1] * k * kPi * c;
            d2q += -a[k - 1] * k * k * kPi2 * s;
        }
        m_qLambda[j] = q;
        // at a clamped end the path stands still
        m_dqLambda[j] = clamped ? 0.0 : dq;
        m_d2qLambda[j] = clamped ? 0.0 : d2q;
    }
}

// The evaluation also replaces m_qLambda, m_dqLambda and m_d2qLambda, so values left there by an
// earlier CalcQlambda are lost.
void CmdFourierPath::GetQLambda(double lambda, double* q)
{
    CalcQlambda(lambda);
    for (int j = 0; j < m_ndim; j++) q[j] = m_qLambda[j];
}

void CmdFourierPath::GetQLambda(double lambda, double* q, double* dq)
{
    CalcQlambda(lambda);
    for (int j = 0; j < m_ndim; j++) {
        q[j] = m_qLambda[j];
        dq[j] = m_dqLambda[j];
    }
}

// Computes the derivative afresh instead of calling CalcQlambda, which keeps the method const and
// leaves the stored evaluation untouched.
void CmdFourierPath::GetdQdLambda(double lambda, double* dq) const
{
    for (int j = 0; j < m_ndim; j++) {
        double v = m_qB[j] - m_qA[j];
        const double* a = &m_coefs[(size_t)j * m_nterms];
        for (int k = 1; k <= m_nterms; k++) v += a[k - 1] * k * kPi * cos(k * kPi * lambda);
        dq[j] = v;
    }
}

double CmdFourierPath::GetLenght(const double* v) const
{
    double s = 0.0;
    for (int j = 0; j < m_ndim; j++) s += v[j] * v[j];
    return sqrt(s);
}

double CmdFourierPath::GetLenght(const double* a, const double* b) const
{
    double s = 0.0;
    for (int j = 0; j < m_ndim; j++) s += (a[j] - b[j]) * (a[j] - b[j]);
    return sqrt(s);
}

void CmdFourierPath::ProjectionAtLine(const double* p, const double* d, double* out) const
{
    double pd = 0.0, dd = 0.0;
    for (int j = 0; j < m_ndim; j++) {
        pd += p[j] * d[j];
        dd += d[j] * d[j];
    }
    // Dividing by d squared means d need not have unit length; a zero d gives a zero projection.
    // For p = (3, 4) and d = (2, 0), f is 6 / 4 = 1.5 and the result is (3, 0).
    const double f = dd > 0.0 ? pd / dd : 0.0;
    for (int j = 0; j < m_ndim; j++) out[j] = d[j] * f;
}

// Uses the straight line only, not the sine terms. The result is not capped at 1: with A = 0 and B
// = 2, q = 3 gives 1.5, and q = -1 gives 0.5.
double CmdFourierPath::Qt2Lambda(const double* q) const
{
    const double len = GetLenght(m_qB.data(), m_qA.data());
    if (!(len > 0.0)) return 0.0;
    double s = 0.0;
    for (int j = 0; j < m_ndim; j++) s += (q[j] - m_qA[j]) * (m_qB[j] - m_qA[j]) / len;
    // |P - A| / |B - A| with P = A + s u: a point before A counts forward
    return fabs(s) / len;
}

double CmdFourierPath::GetLambda(const double* q)
{
    double best = GetLenght(q, m_qA.data());
    double result = 0.0;
    // On return the stored evaluation belongs to lambda 1, the last grid point, not to the lambda
    // returned.
    for (int k = 1; k <= 100; k++) {
        const double lambda = 0.01 * k;
        CalcQlambda(lambda);
        const double d = m_bAllDims ? GetLenght(q, m_qLambda.data()) : fabs(q[0] - m_qLambda[0]);
        // The strict comparison keeps the smaller lambda when two grid points are equally near.
        if (d < best) {
            best = d;
            result = lambda;
        }
    }
    return result;
}

bool CmdFourierPath::IsReachStateA(int, const double* q, double frac) const
{
    for (int j = 0; j < m_ndim; j++) {
        const double span = fabs(m_qB[j] - m_qA[j]);
        if (span == 0.0) continue;   // a dimension the path does not cross
        // The deviation is relative to the span in this dimension: with A = 0, B = 10 and frac
        // 0.1, q may lie up to 1 away on either side. If A equals B in every dimension, nothing is
        // tested and the result is true.
        if (fabs(q[j] - m_qA[j]) / span > frac) return false;
    }
    return true;
}

bool CmdFourierPath::IsReachStateB(int, const double* q, double frac) const
{
    for (int j = 0; j < m_ndim; j++) {
        const double span = fabs(m_qB[j] - m_qA[j]);
        if (span == 0.0) continue;
        if (fabs(q[j] - m_qB[j]) / span > frac) return false;
    }
    return true;
}

// Adds the straight chords between neighbouring knots, so it measures the knots as they stand, not
// the sine series. Without knots the length is 0.
double CmdFourierPath::GetPathLength() const
{
    double len = 0.0;
    for (int i = 1; i <= m_nknots && !m_knots.empty(); i++)
        len += GetLenght(&m_knots[(size_t)(i - 1) * m_ndim], &m_knots[(size_t)i * m_ndim]);
    return len;
}

// ----------------------------------------------------------------- knots

void CmdFourierPath::InitKnotsCoordinates()
{
    if (m_knots.empty()) return;
    for (int i = 0; i <= m_nknots; i++) {
        // The cast avoids integer division, which would put every knot but the last at lambda 0.
        CalcQlambda((double)i / m_nknots);
        for (int j = 0; j < m_ndim; j++) m_knots[(size_t)i * m_ndim + j] = m_qLambda[j];
    }
}

// Clears only what sampling accumulates; the knot coordinates and m_knotAux stay.
void CmdFourierPath::ResetKnotsForces()
{
    std::vector<double>* acc[] = {&m_knotForces, &m_knotCounts, &m_knotWeights, &m_knotMetrics};
    for (std::vector<double>* a : acc) SetZero(a->data(), (int)a->size());
}

void CmdFourierPath::ResetKnotForce(int i)
{
    if (i < 0 || i > m_nknots || m_knotCounts.empty()) return;
    // Forces take d values per knot and metrics d * d: for d = 3 and knot 2 these are entries 6 to
    // 8 and 18 to 26.
    const size_t d = (size_t)m_ndim;
    std::fill(m_knotForces.begin() + i * d, m_knotForces.begin() + (i + 1) * d, 0.0);
    std::fill(m_knotMetrics.begin() + i * d * d, m_knotMetrics.begin() + (i + 1) * d * d, 0.0);
    m_knotCounts[i] = 0.0;
    m_knotWeights[i] = 0.0;
}

void CmdFourierPath::SmoothCurve(double* points, int count, double factor, double cutoff)
{
    if (count < 1 || m_ndim < 1) return;
    const size_t d = (size_t)m_ndim;
    std::vector<double> fresh;
    try {
        // New values go into a copy while the neighbours are read from points, so a point already
        // smoothed does not influence the next one.
        fresh.assign(points, points + (size_t)count * d);
    } catch (const std::exception&) {
        printf("\nRun out of memory, curve smoothing failed");
        return;
    }
    int nodes = 0;
    // The first and last points never move, and a curve of one or two points stays unchanged. An
    // interior point needs a count above cutoff; with factor 0.1 the values 0, 2, 0 give 0.1 * 0 +
    // 0.9 * 2 = 1.8 in the middle.
    for (int i = 1; i <= count - 2; i++) {
        // the counts are read by point index; a point past the knots has none
        if (i >= (int)m_knotCounts.size() || !(m_knotCounts[i] > cutoff)) continue;
        for (size_t j = 0; j < d; j++)
            fresh[i * d + j] = factor * 0.5 * (points[(i + 1) * d + j] + points[(i - 1) * d + j]) +
                               (1.0 - factor) * points[i * d + j];
        nodes++;
    }
    std::copy(fresh.begin(), fresh.end(), points);
    printf("\ntotal %d nodes were smoothed with smoothing factor %g, cutoff_count=%g\n", nodes, factor, cutoff);
}

// ---------------------------------------------------------------- output

void CmdFourierPath::PrintGridPath(int step, const double* scale, bool withTangent)
{
    if (m_ndim < 1 || m_nterms < 1) return;
    char name[64];
    // The step is padded with zeros to eleven characters, so step 500 gives path_00000000500.txt.
    snprintf(name, sizeof(name), "path_%011d.txt", step);
    // no file on a process that writes none, or after the service's message
    if (!CsysUtility::isFullFunction()) return;
    CsysOutFile out;
    if (!out.Open(name, CsysUtility::m_mainargv.backup)) return;
    FILE* fp = out.fp();
    bool ok = true;
    // The rows follow the number of sine terms, not the knots: 20 terms give 21 rows at a lambda
    // spacing of 0.05.
    for (int i = 0; i <= m_nterms; i++) {
        const double lambda = (double)i / m_nterms;
        CalcQlambda(lambda);
        // Lambda comes first for a single variable and after the coordinates otherwise. In these
        // writes the call stands left of "&& ok", so output continues after an error while ok
        // stays false.
        if (m_ndim == 1) ok = fprintf(fp, "%15g ", lambda) > 0 && ok;
        for (int j = 0; j < m_ndim; j++)
            ok = fprintf(fp, "%15g ", m_qLambda[j] * (scale ? scale[j] : 1.0)) > 0 && ok;
        if (m_ndim > 1) ok = fprintf(fp, "%15g", lambda) > 0 && ok;
        if (withTangent)
            for (int j = 0; j < m_ndim; j++) ok = fprintf(fp, "%15g ", m_dqLambda[j]) > 0 && ok;
        ok = fputc('\n', fp) != EOF && ok;
    }
    // A write error is handed to the file object before Commit, because ok is then overwritten and
    // Commit's result alone decides which message is printed.
    if (!ok) out.fail();
    ok = out.Commit();
    if (!ok) {
        printf("\n**Failed to write path file \"%s\"\n", name);
        return;
    }
    printf("\nSave path to file \"%s\"\n", name);
}

void CmdFourierPath::swap4_aligned(void* p, long n) { CsysUtility::swap4_aligned(p, n); }

void CmdFourierPath::swap8_aligned(void* p, long n) { CsysUtility::swap8_aligned(p, n); }
