// Fitting the sine series of the path to samples: the deviations of the
// samples from the straight line A->B are binned by lambda on a grid of
// nterms intervals, empty bins are filled by linear interpolation, and a
// discrete sine transform gives the coefficients, so that the series
// reproduces the binned profile at lambda = m / nterms.
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "bias/mdfourierpath.h"
#include "base/mdconstants.h"
#include "base/mdsysutility.h"

namespace {

using mdconst::kPi;

} // namespace

void CmdFourierPath::AddRawPathData(const double* q)
{
    m_rawData.insert(m_rawData.end(), q, q + m_ndim);
}

void CmdFourierPath::FFTSine(const double* in, double* out, int n)
{
    for (int m = 1; m <= n; m++) {
        double s = 0.0;
        for (int k = 0; k < n; k++) s += in[k] * sin(m * kPi * k / n);
        out[m - 1] = 2.0 * s;
    }
}

bool CmdFourierPath::GetArcLengthLambdas(const double* samples, int count, double* lambdas) const
{
    const size_t d = (size_t)m_ndim;
    auto dist = [&](const double* a, const double* b) {
        return m_bAllDims ? GetLenght(a, b) : fabs(a[0] - b[0]);
    };
    std::vector<double> s((size_t)count + 2, 0.0);
    const double* prev = m_qA.data();
    for (int m = 0; m < count; m++) {
        s[m + 1] = s[m] + dist(&samples[m * d], prev);
        prev = &samples[m * d];
    }
    s[count + 1] = s[count] + dist(prev, m_qB.data());
    const double total = s[count + 1];
    if (!(total > 0.0) || !std::isfinite(total)) return false;
    for (int m = 0; m < count; m++) lambdas[m] = s[m + 1] / total;
    return true;
}

void CmdFourierPath::BinDeviations(int j, const double* samples, const double* lambdas, int count,
                                   std::vector<double>* wOut, std::vector<double>* devOut) const
{
    const int n = m_nterms;
    const double h = 1.0 / n;
    std::vector<double>& w = *wOut;
    std::vector<double>& dev = *devOut;
    // the pass over each dimension starts from empty bins
    SetZero(w.data(), n + 1);
    SetZero(dev.data(), n + 1);
    for (int m = 0; m < count; m++) {
        const double lambda = lambdas[m];
        const double fe = floor((1.0 / h) * lambda);
        if (!(fe >= 0.0 && fe < n)) continue;   // also lambda = 1 and NaN
        const int e = (int)fe;
        const double f = (lambda - e * h) / h;
        const double dv = samples[(size_t)m * m_ndim + j] - (m_qA[j] + (m_qB[j] - m_qA[j]) * lambda);
        w[e] += 1.0 - f;
        dev[e] += (1.0 - f) * dv;
        if (e < n - 1) {
            w[e + 1] += f;
            dev[e + 1] += f * dv;
        }
    }
    for (int k = 0; k < n; k++)
        if (w[k] > 0.5) dev[k] /= w[k];
    // the ends of the path carry no deviation
    dev[0] = 0.0;
    dev[n] = 0.0;
    w[0] = 1.0;
    w[n] = 1.0;
    int last = 0;
    for (int k = 1; k < n; k++) {
        if (w[k] > 0.5) {
            last = k;
            continue;
        }
        int next = k + 1;
        while (!(w[next] > 0.5)) next++;
        const double t = (double)(k - last) / (next - last);
        dev[k] = (1.0 - t) * dev[last] + t * dev[next];
    }
}

void CmdFourierPath::SetCoefsFromDeviations(int j, const std::vector<double>& dev)
{
    const int n = m_nterms;
    std::vector<double> c((size_t)n);
    FFTSine(dev.data(), c.data(), n);
    for (int k = 1; k <= n; k++) m_coefs[(size_t)j * n + k - 1] = c[k - 1] / n;
}

void CmdFourierPath::CalculateFourierPath(const double* samples, int count)
{
    if (count < 1 || m_ndim < 1 || m_coefs.empty()) return;
    try {
        std::vector<double> lambdas((size_t)count), w((size_t)m_nterms + 1), dev((size_t)m_nterms + 1);
        if (!GetArcLengthLambdas(samples, count, lambdas.data())) {
            printf("\n@@ warning: the path samples have no arc length, the path is not refitted\n");
            return;
        }
        // every dimension is binned before the knots move: the samples may
        // be the knots themselves
        for (int j = 0; j < m_ndim; j++) {
            BinDeviations(j, samples, lambdas.data(), count, &w, &dev);
            SetCoefsFromDeviations(j, dev);
        }
    } catch (const std::exception&) {
        printf("\nRun out of memory, path fitting failed");
        return;
    }
    InitKnotsCoordinates();
}

void CmdFourierPath::CalcFourierPath()
{
    if (m_ndim < 1) return;
    CalculateFourierPath(m_rawData.data(), (int)(m_rawData.size() / m_ndim));
    InitKnotsCoordinates();
}

void CmdFourierPath::CalcFourierSinSeries()
{
    if (m_ndim < 1 || m_coefs.empty()) return;
    // the first variable keeps the straight line: it is the abscissa
    for (int k = 0; k < m_nterms; k++) m_coefs[k] = 0.0;
    const size_t d = (size_t)m_ndim;
    const int count = (int)(m_rawData.size() / d);
    const double h = 1.0 / m_nterms;
    try {
        std::vector<double> lambdas((size_t)count), w((size_t)m_nterms + 1), dev((size_t)m_nterms + 1);
        for (int m = 0; m < count; m++) lambdas[m] = Qt2Lambda(&m_rawData[m * d]);
        for (int j = 1; j < m_ndim; j++) {
            BinDeviations(j, m_rawData.data(), lambdas.data(), count, &w, &dev);
            printf("\nRaw data:");
            for (int m = 0; m < count; m++) printf("\n%g %g", m_rawData[m * d], m_rawData[m * d + j]);
            printf("\nMeshed grids data");
            for (int k = 0; k < m_nterms; k++)
                printf("\n%g %g", m_qA[0] + (m_qB[0] - m_qA[0]) * h * k,
                       m_qA[j] + dev[k] + (m_qB[j] - m_qA[j]) * h * k);
            printf("\n\n");
            SetCoefsFromDeviations(j, dev);
        }
    } catch (const std::exception&) {
        printf("\nRun out of memory, path fitting failed");
    }
}
