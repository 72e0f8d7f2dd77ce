// Knot forces, the path restraint and the five path-update rules.
//
// A knot whose weight, force constant or tangent is zero has no mean force,
// displacement or perpendicular direction: the updates leave it out rather
// than move it by a division by zero.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bias/mdfourierpath.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kPi;

// x^n for n >= 0; x^0 = 1, also for x = 0
double ipow(double x, int n)
{
    // A negative n skips the loop and gives 1. CalcdUdLambda meets this at restraint order 1,
    // where it asks for x^-1, and its factor n - 1 = 0 then cancels the term.
    double r = 1.0;
    for (int i = 0; i < n; i++) r *= x;
    return r;
}

} // namespace

// ------------------------------------------------------------ knot forces

void CmdFourierPath::AddKnotsForce(const double* f, double lambda, double w, double, bool withMetric,
                                   const double* m)
{
    if (m_knotCounts.empty()) return;
    // knot e + 1 must exist: lambda = 1, below 0 or not a number has no pair
    if (!(lambda >= 0.0 && lambda < 1.0)) {
        // The flag limits the message to the first rejected sample; later ones are dropped
        // silently.
        if (!m_bWarnedLambdaRange) {
            printf("\n@@ warning: lambda=%g lies outside [0, 1), the sample is not added to the knots"
                   " (this and later such samples are ignored)\n",
                   lambda);
            m_bWarnedLambdaRange = true;
        }
        return;
    }
    const int N = m_nknots;
    const size_t d = (size_t)m_ndim;
    const double h = 1.0 / N;
    int e = (int)floor(lambda / h);
    if (e > N - 1) e = N - 1;   // lambda just below 1 may round up to N
    // r stays in units of lambda: knot e + 1 receives at most h of a sample
    const double r = lambda - e * h;
    // For N = 10 and lambda = 0.37, e = 3 and r = 0.07: knot 3 takes 0.93 of the count and knot 4
    // takes 0.07. The two shares sum to 1, so an accepted sample raises the total count by exactly
    // 1.
    m_knotCounts[e] += 1.0 - r;
    m_knotCounts[e + 1] += r;
    m_knotWeights[e] += w * (1.0 - r);
    m_knotWeights[e + 1] += w * r;
    // The metric is summed without w, so its mean is taken over m_knotCounts, not m_knotWeights.
    // MinimizePathDisplacement does that division.
    if (withMetric && m) {
        for (size_t k = 0; k < d * d; k++) {
            m_knotMetrics[e * d * d + k] += (1.0 - r) * m[k];
            m_knotMetrics[(e + 1) * d * d + k] += r * m[k];
        }
    }
    for (size_t j = 0; j < d; j++) {
        // The sum holds w * f and m_knotWeights holds w under the same shares, so their quotient
        // is the weighted mean force that the updates use.
        m_knotForces[e * d + j] += w * (1.0 - r) * f[j];
        m_knotForces[(e + 1) * d + j] += w * r * f[j];
    }
}

double CmdFourierPath::CalcdUdLambda(int, double lambda, double* U, const double* q, double* dUdq, double* dUdQ,
                                     double* d2Udqdl, double* d2Udl2, double* d2Udq2)
{
    // This must come first: the loop reads m_qLambda, m_dqLambda and m_d2qLambda, which have to
    // belong to this lambda.
    CalcQlambda(lambda);
    const int n = m_restraintOrder;
    double dUdl = 0.0;
    *U = 0.0;
    *d2Udl2 = 0.0;
    // U is the sum of k * (Q - q)^n. Its second derivative by lambda has two parts per dimension,
    // one from the slope of the path squared and one from its curvature. With n = 2, k = 3, Q = 5
    // and q = 4, x is 1, so U gains 3, dUdq is -6 and dUdQ is 6.
    for (int j = 0; j < m_ndim; j++) {
        const double k = m_kforce[j], dq = m_dqLambda[j];
        const double x = m_qLambda[j] - q[j];   // Q - q
        *U += k * ipow(x, n);
        dUdq[j] = n * k * ipow(-x, n - 1);
        dUdQ[j] = n * k * ipow(x, n - 1);
        d2Udqdl[j] = (1 - n) * n * k * ipow(x, n - 2) * dq;
        d2Udq2[j] = n * (n - 1) * k * ipow(-x, n - 2);
        *d2Udl2 += n * (n - 1) * k * ipow(x, n - 2) * dq * dq + n * k * ipow(x, n - 1) * m_d2qLambda[j];
        // Chain rule: dU/dQ times dQ/dlambda, summed over the dimensions.
        dUdl += n * k * ipow(x, n - 1) * dq;
    }
    return dUdl;
}

// ---------------------------------------------------------------- helpers

void CmdFourierPath::KnotTangent(int i, double* t) const
{
    // The tangent is the lambda derivative of the straight line plus the sine series, so a * sin(k
    // * pi * lambda) contributes a * k * pi * cos(k * pi * lambda). It depends on m_qA, m_qB and
    // m_coefs, not on m_knots, so moving knots leaves it unchanged until the end points or the
    // coefficients change.
    const double lambda = (double)i / m_nknots;
    for (int j = 0; j < m_ndim; j++) {
        double v = m_qB[j] - m_qA[j];
        const double* a = &m_coefs[(size_t)j * m_nterms];
        for (int k = 1; k <= m_nterms; k++) v += a[k - 1] * k * kPi * cos(k * lambda * kPi);
        t[j] = v;
    }
}

bool CmdFourierPath::Perpendicular(const double* v, const double* t, double* p) const
{
    // Subtracts the projection of v on t. For v = (3, 4) and t = (2, 0), vt = 6 and tt = 4, so p =
    // (0, 4). t need not have unit length.
    double vt = 0.0, tt = 0.0;
    for (int j = 0; j < m_ndim; j++) {
        vt += v[j] * t[j];
        tt += t[j] * t[j];
    }
    if (!(tt > 0.0)) return false;
    for (int j = 0; j < m_ndim; j++) p[j] = v[j] - vt / tt * t[j];
    return true;
}

bool CmdFourierPath::KnotDisplacement(int i, double* d) const
{
    // Inverts the order 2 restraint, whose force is 2 * k * x: a force sum of 12 with w = 2 and k
    // = 3 gives a displacement of 1. One zero force constant rejects the whole knot, and d may
    // then be partly filled.
    const double w = m_knotWeights[i];
    if (w == 0.0) return false;
    for (int j = 0; j < m_ndim; j++) {
        if (m_kforce[j] == 0.0) return false;
        d[j] = m_knotForces[(size_t)i * m_ndim + j] / (2.0 * w * m_kforce[j]);
    }
    return true;
}

void CmdFourierPath::PrintKnots(const char* tag, int step) const
{
    for (int i = 0; i <= m_nknots; i++) {
        printf("\n%s%d", tag, step);
        for (int j = 0; j < m_ndim; j++) printf(" %g ", m_knots[(size_t)i * m_ndim + j]);
    }
}

// ---------------------------------------------------- mean-force updates

void CmdFourierPath::MinimizePath(int step, double cutoff, double stepSize, double*)
{
    const int N = m_nknots;
    if (N < 2 || m_knots.empty()) return;
    const size_t d = (size_t)m_ndim;
    bool any = false;
    for (int i = 1; i < N; i++) any = any || m_knotCounts[i] > cutoff;
    if (!any) return;
    double maxF = 0.0;
    for (int i = 1; i < N; i++) {
        if (!(m_knotCounts[i] > cutoff) || m_knotWeights[i] == 0.0) continue;
        maxF = std::max(maxF, GetLenght(&m_knotForces[i * d]) / fabs(m_knotWeights[i]));
    }
    // This also guards the division by maxF below, which is still zero when no sampled knot has a
    // usable weight.
    if (maxF < 0.001) return;
    int moved = 0;
    // Free ends move along with the interior knots, but maxF was taken from the interior knots
    // alone.
    const int first = m_bEndsFixed ? 1 : 0, last = m_bEndsFixed ? N - 1 : N;
    for (int i = first; i <= last; i++) {
        if (!(m_knotCounts[i] > cutoff) || m_knotWeights[i] == 0.0) continue;
        // Scaling by maxF makes stepSize the length of the largest interior move. With maxF = 4
        // and stepSize = 0.1, a mean force component of 2 shifts the coordinate by 0.05.
        for (size_t j = 0; j < d; j++)
            m_knots[i * d + j] -= stepSize / maxF * (m_knotForces[i * d + j] / m_knotWeights[i]);
        moved++;
    }
    printf("\n@@rebuild path @%d", step);
    printf("\n@@ %d knots updated\n", moved);
    CalculateFourierPath(m_knots.data(), N - 1);
}

void CmdFourierPath::MinimizePathv(int step, double cutoff, double stepSize, double*)
{
    const int N = m_nknots;
    if (N < 2 || m_knots.empty()) return;
    const size_t d = (size_t)m_ndim;
    bool any = false;
    for (int i = 1; i < N; i++) any = any || m_knotCounts[i] > cutoff;
    if (!any) return;
    // These buffers are shared by all calls of the lambda below, so p is valid only until the next
    // call.
    std::vector<double> f(d), t(d), p(d);
    // the perpendicular part of knot i's mean force into p; false when it has none
    auto perpendicularForce = [&](int i) {
        if (!(m_knotCounts[i] > cutoff) || m_knotWeights[i] == 0.0) return false;
        for (size_t j = 0; j < d; j++) f[j] = m_knotForces[i * d + j] / m_knotWeights[i];
        KnotTangent(i, t.data());
        return Perpendicular(f.data(), t.data(), p.data());
    };
    double maxF = 0.0;
    for (int i = 1; i < N; i++)
        if (perpendicularForce(i)) maxF = std::max(maxF, GetLenght(p.data()));
    if (maxF < 0.001) return;
    int moved = 0;
    const int first = m_bEndsFixed ? 1 : 0, last = m_bEndsFixed ? N - 1 : N;
    for (int i = first; i <= last; i++) {
        // Recomputes p for this knot. The result matches the first pass although earlier knots
        // have moved, because neither the forces nor the tangent read m_knots.
        if (!perpendicularForce(i)) continue;
        for (size_t j = 0; j < d; j++) m_knots[i * d + j] -= stepSize / maxF * p[j];
        moved++;
    }
    printf("\n@@rebuild path @%d", step);
    printf("\n@@ %d knots updated", moved);
    CalculateFourierPath(m_knots.data(), N - 1);
}

// -------------------------------------------------- displacement updates

void CmdFourierPath::MinimizePathv20(int step, double cutoff, double stepSize, double, double*, bool useMetric)
{
    // Rule 20 starts once one interior knot passes the cutoff, moves the less sampled knots by a
    // reduced amount and then resets the forces of all knots.
    MinimizePathDisplacement(20, step, cutoff, stepSize, useMetric);
}

void CmdFourierPath::MinimizePathv21(int step, double cutoff, double stepSize, double, double*, bool useMetric)
{
    // Rule 21 moves only knots above the cutoff and resets just those it moved, so the others go
    // on collecting samples.
    MinimizePathDisplacement(21, step, cutoff, stepSize, useMetric);
}

void CmdFourierPath::MinimizePathv22(int step, double cutoff, double stepSize, double, double*, bool useMetric)
{
    // Rule 22 moves and resets like rule 20, but starts only when no interior knot is below the
    // cutoff.
    MinimizePathDisplacement(22, step, cutoff, stepSize, useMetric);
}

bool CmdFourierPath::UpdateGate(int rule, double cutoff) const
{
    const int N = m_nknots;
    if (N < 2 || m_knots.empty()) return false;
    // rule 22 waits until every interior knot has its samples, the others
    // go on as soon as any one has
    if (rule == 22) {
        for (int i = 1; i < N; i++)
            if (m_knotCounts[i] < cutoff) return false;
        return true;
    }
    for (int i = 1; i < N; i++)
        if (m_knotCounts[i] > cutoff) return true;
    return false;
}

double CmdFourierPath::MaxPerpendicularDisplacement(double cutoff, bool useMetric) const
{
    const size_t d = (size_t)m_ndim;
    std::vector<double> dv(d), g(d), t(d), p(d);
    double maxF = 0.0;
    // End knots are left out, and the result stays 0 when no interior knot qualifies.
    for (int i = 1; i < m_nknots; i++) {
        if (!(m_knotCounts[i] > cutoff) || !KnotDisplacement(i, dv.data())) continue;
        if (useMetric) {
            const double* M = &m_knotMetrics[i * d * d];
            for (size_t r = 0; r < d; r++) {
                g[r] = 0.0;
                for (size_t c = 0; c < d; c++) g[r] += M[r * d + c] * dv[c];
            }
            // With Euclidean lengths, dv = (1, 0) and g = (3, 4) give lg = 5 and ld = 1, so dv
            // becomes (0.6, 0.8). If g is zero, dv keeps its direction.
            const double lg = GetLenght(g.data()), ld = GetLenght(dv.data());
            // the metric turns the displacement and keeps its length
            if (lg > 0.0)
                for (size_t j = 0; j < d; j++) dv[j] = g[j] * ld / lg;
        }
        KnotTangent(i, t.data());
        if (Perpendicular(dv.data(), t.data(), p.data())) maxF = std::max(maxF, GetLenght(p.data()));
    }
    return maxF;
}

void CmdFourierPath::MinimizePathDisplacement(int rule, int step, double cutoff, double stepSize, bool useMetric)
{
    if (!UpdateGate(rule, cutoff)) return;
    const int N = m_nknots;
    const size_t d = (size_t)m_ndim;
    if (useMetric) {
        // the mean metric of each knot; the division is permanent
        for (int i = 1; i < N; i++) {
            // Knots with next to no samples are skipped to avoid dividing by a count near zero.
            if (!(m_knotCounts[i] >= 0.001)) continue;
            for (size_t k = 0; k < d * d; k++) m_knotMetrics[i * d * d + k] /= m_knotCounts[i];
        }
    }
    // maxF only decides whether to go on and is printed; unlike in MinimizePath, the step is not
    // divided by it.
    const double maxF = MaxPerpendicularDisplacement(cutoff, useMetric);
    if (maxF < 0.001) return;

    std::vector<double> dv(d), t(d), p(d);
    // Taken before anything moves, as the reference for the relative length change printed at the
    // end.
    const double oldLen = GetPathLength();
    PrintKnots("bupdate", step);
    double fdiv = 0.0;
    int updated = 0;
    const int first = m_bEndsFixed ? 1 : 0, last = m_bEndsFixed ? N - 1 : N;
    for (int i = first; i <= last; i++) {
        const double count = m_knotCounts[i];
        if (rule == 21 ? !(count > cutoff) : !(count > 0.5)) continue;
        if (!KnotDisplacement(i, dv.data())) continue;
        // a knot short of the cutoff moves in proportion to its samples
        if (rule != 21 && count < cutoff)
            for (size_t j = 0; j < d; j++) dv[j] *= count / cutoff;
        KnotTangent(i, t.data());
        if (!Perpendicular(dv.data(), t.data(), p.data())) continue;
        for (size_t j = 0; j < d; j++) m_knots[i * d + j] -= stepSize * p[j];
        // Sums the perpendicular lengths before stepSize is applied, so fdiv is not the distance
        // the knots moved.
        fdiv += GetLenght(p.data());
        updated++;
        // The reset has to follow KnotDisplacement, which reads this knot's force sum and weight.
        if (rule == 21) ResetKnotForce(i);
    }
    if (rule != 21) ResetKnotsForces();
    // A and B follow the free end knots before the refit, which measures arc length and deviations
    // from them. Doing it after the loop keeps the tangents of all knots on the old path.
    if (!m_bEndsFixed) {
        for (size_t j = 0; j < d; j++) {
            m_qA[j] = m_knots[j];
            m_qB[j] = m_knots[N * d + j];
        }
    }
    PrintKnots("aupdate", step);
    printf("\n@@rebuild path @%d", step);
    printf("\n@@ max |force| %G", maxF);
    printf("\n@@ %d knots updated", updated);
    printf("\n@@ fdiv %g", fdiv);
    printf("\n@@ old path len %g", oldLen);
    // Smoothing comes before the refit so that the new coefficients describe the smoothed knots.
    SmoothCurve(m_knots.data(), N + 1, m_smoothFactor, cutoff);
    printf("\n@@ smoothing path by factor %g", m_smoothFactor);
    CalculateFourierPath(m_knots.data(), N - 1);
    const double newLen = GetPathLength();
    printf(rule == 20 ? "\n@@ new path len: %g" : "\n@@ new path len %g", newLen);
    // A path growing from 10 to 10.5 prints 0.05; an old length of zero prints 0 instead of
    // dividing by it.
    printf("\n@@ path len div: %g", oldLen > 0.0 ? (newLen - oldLen) / oldLen : 0.0);
    PrintKnots("nupdate", step);
    printf("\n");
}
