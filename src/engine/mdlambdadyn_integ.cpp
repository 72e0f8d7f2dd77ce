// Lambda-dynamics integrators: the leap-frog steps of all variables with a
// prepared force (free or on the unit sphere), and the LeapFrogGo forms that
// prepare the force from the caller's dU/dlambda: one angle variable, one
// direct variable with periodic or bounded lambda, or all variables on the
// unit sphere by iterating the mid-step velocities.
//
// Langevin leap-frog with the table of lambdalnggammald:
//   V' = G2 V + G1 (F + R),  X' = X + dt V'
// the first step from positions and velocities:
//   X' = X + 2 dt G3 G2 V + G2 b F / M,  V' = (X' - X) / dt
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/mdlambdadyn.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kPi;
using mdconst::kTwoPi;
// Advances the lambda variables by one leap-frog step, in two families. The doIntegrate forms use
// the force that doForces left in m_Flambdas, with the random part already in it, and end by
// sending rank 0's coordinates to all ranks. The LeapFrogGo forms take dU/dlambda and build the
// force themselves, for variable 0 alone or for all variables on the sphere. Both read the table
// m_Gamma, so InitGammas must have run with the same dt. The step's starting coordinates and
// velocities are kept in m_oldXlambdas and m_BVCRT.
const double kQuarterBoltzmann = mdconst::kBoltzmann / 4.0;

} // namespace

// Scales X to unit length and takes the radial part out of V, so that the velocity is tangent to
// the sphere. For X = (3, 4) and V = (1, 0), s = 25, t = 3 and d = 0.2, which gives X = (0.6, 0.8)
// and V = (0.128, -0.096), whose product with X is 0. X must not be all zeros.
void CmdLambdaDyn::Normalise()
{
    const int N = m_nlambdas;
    double s = 0.0, t = 0.0;
    for (int j = 0; j < N; j++) {
        s += m_Xlambdas[j] * m_Xlambdas[j];
        t += m_Xlambdas[j] * m_Vlambdas[j];
    }
    const double d = 1.0 / sqrt(s);
    for (int j = 0; j < N; j++) {
        // Saved before scaling because the velocity line needs the unscaled coordinate.
        m_RNORMXL[j] = m_Xlambdas[j];
        m_Xlambdas[j] = d * m_Xlambdas[j];
        m_Vlambdas[j] = d * (m_Vlambdas[j] - t * d * d * m_RNORMXL[j]);
    }
}

// ------------------------------------------------- prepared-force family

void CmdLambdaDyn::doIntegrate_noConstrain(double dt, double)
{
    for (int j = 0; j < m_nlambdas; j++) {
        m_oldXlambdas[j] = m_Xlambdas[j];
        m_BVCRT[j] = m_Vlambdas[j];
        // G1 already contains dt / M, so the dt argument does not enter the Langevin velocity; it
        // has to match the table's.
        if (m_bLangevin) m_Vlambdas[j] = G(1, j) * m_Flambdas[j] + G(2, j) * m_Vlambdas[j];
        else m_Vlambdas[j] += dt * m_Flambdas[j] / m_Mlambdas[j];
        // Uses the new velocity, so V must be updated first.
        m_Xlambdas[j] += dt * m_Vlambdas[j];
    }
    Broadcast();
}

void CmdLambdaDyn::doIntegrate(double dt, double x)
{
    if (m_bUnconstrained) {
        doIntegrate_noConstrain(dt, x);
        return;
    }
    for (int j = 0; j < m_nlambdas; j++) {
        m_oldXlambdas[j] = m_Xlambdas[j];
        m_BVCRT[j] = m_Vlambdas[j];
        if (m_bLangevin) m_Vlambdas[j] = G(1, j) * m_Flambdas[j] + G(2, j) * m_Vlambdas[j];
        else m_Vlambdas[j] += dt * m_Flambdas[j] / m_Mlambdas[j];
        m_Xlambdas[j] += dt * m_Vlambdas[j];
    }
    // Comes before the broadcast, so the ranks receive coordinates that are already on the sphere.
    Normalise();
    Broadcast();
}

void CmdLambdaDyn::doIntegrateFirstStep_noConstrain(double dt, double b)
{
    for (int j = 0; j < m_nlambdas; j++) {
        m_oldXlambdas[j] = m_Xlambdas[j];
        m_BVCRT[j] = m_Vlambdas[j];
        const double a = b * m_Flambdas[j] / m_Mlambdas[j];
        if (m_bLangevin) m_Xlambdas[j] += 2.0 * dt * G(3, j) * G(2, j) * m_Vlambdas[j] + G(2, j) * a;
        else m_Xlambdas[j] += dt * m_Vlambdas[j] + a;
        // The velocity is the mean over the step, which the later leap-frog steps continue from.
        // With X = 0.5, V = 0.1, dt = 0.04 and a = 0.001, the plain form gives X = 0.505 and V =
        // 0.005 / 0.04 = 0.125.
        m_Vlambdas[j] = (m_Xlambdas[j] - m_oldXlambdas[j]) / dt;
    }
    Broadcast();
}

void CmdLambdaDyn::doIntegrateFirstStep(double dt, double b)
{
    if (m_bUnconstrained) {
        doIntegrateFirstStep_noConstrain(dt, b);
        return;
    }
    for (int j = 0; j < m_nlambdas; j++) {
        m_oldXlambdas[j] = m_Xlambdas[j];
        m_BVCRT[j] = m_Vlambdas[j];
        const double a = b * m_Flambdas[j] / m_Mlambdas[j];
        if (m_bLangevin) m_Xlambdas[j] += 2.0 * dt * G(3, j) * G(2, j) * m_Vlambdas[j] + G(2, j) * a;
        else m_Xlambdas[j] += dt * m_Vlambdas[j] + a;
        // Taken from the unscaled displacement; Normalise then removes its radial part.
        m_Vlambdas[j] = (m_Xlambdas[j] - m_oldXlambdas[j]) / dt;
    }
    Normalise();
    Broadcast();
}

// ---------------------------------------------------------- LeapFrogGo

void CmdLambdaDyn::LeapFrogGo(int i, const double* fin, const double* u, double dt, double b, bool first)
{
    // The kind alone decides here, not m_bUnconstrained: any kind other than 1 or 2 goes to the
    // sphere.
    if (m_lambdaKind == 1) LeapFrogGo2(i, fin, u, dt, b, first);
    else if (m_lambdaKind == 2) LeapFrogGo3(i, fin, u, dt, b, first);
    else LeapFrogSphere(fin, u, dt, b, first);
}

void CmdLambdaDyn::PrepareForces(const double* fin, const double* u)
{
    for (int j = 0; j < m_nlambdas; j++) m_Flambdas[j] = fin[j];
    // The random forces stay in m_fRands and are added by the callers, since the sphere form needs
    // them apart from the gradient.
    if (m_bLangevin) lngvRandomForces(u);
    for (int j = 0; j < m_nlambdas; j++) m_Flambdas[j] -= m_Elambdas[j];
}

void CmdLambdaDyn::StepVariable0(double dt, double b, bool first)
{
    double& X = m_Xlambdas[0];
    double& V = m_Vlambdas[0];
    const double F = m_Flambdas[0], M = m_Mlambdas[0];
    // Must precede the update: X and V are references, and the first step gets V from the saved
    // coordinate.
    m_oldXlambdas[0] = X;
    m_BVCRT[0] = V;
    if (first) {
        if (m_bLangevin) X = 2.0 * dt * V * G(2, 0) * G(3, 0) + X + G(2, 0) * b * F / M;
        else X = X + dt * V + b * F / M;
        V = (X - m_oldXlambdas[0]) / dt;
    } else {
        if (m_bLangevin) V = G(2, 0) * V + G(1, 0) * F;
        else V = V + dt * F / M;
        X = X + dt * V;
    }
}

void CmdLambdaDyn::LeapFrogGo3(int, const double* fin, const double* u, double dt, double b, bool first)
{
    if (m_nlambdas < 1) return;
    PrepareForces(fin, u);
    m_Flambdas[0] = -fin[0] + (m_bLangevin ? m_fRands[0] : 0.0);
    StepVariable0(dt, b, first);
    double& X = m_Xlambdas[0];
    if (m_bPeriodic) {
        // Shifts by one period at most, 1.03 to 0.03 or -0.02 to 0.98, so a step has to stay
        // shorter than 1.
        if (X > 1.0) X -= 1.0;
        else if (X < 0.0) X += 1.0;
    }
    if (m_bLeftBound && X < 0.0) X = 0.0;
    if (m_bRightBound && X > 1.0) X = 1.0;
}

void CmdLambdaDyn::LeapFrogGo2(int, const double* fin, const double* u, double dt, double b, bool first)
{
    if (m_nlambdas < 1) return;
    PrepareForces(fin, u);
    const double s = sin(m_Xlambdas[0]), c = cos(m_Xlambdas[0]);
    // dlambda/dX = sin(X)/2, and the entropic term of the angle mapping
    m_Flambdas[0] = -0.5 * s * fin[0] + (m_bLangevin ? m_fRands[0] : 0.0);
    // This is the derivative of (kT/2) ln(1 + sin^2(X)/4). It reads m_tbath even with Langevin
    // off, so InitGammas is needed in that case too. At X = pi/2 the cosine makes it 0, leaving
    // -0.5 fin[0] and the random force.
    m_Flambdas[0] += m_tbath * kQuarterBoltzmann * s * c / (1.0 + 0.25 * s * s);
    StepVariable0(dt, b, first);
    double& X = m_Xlambdas[0];
    // Back into [-pi, pi): 3.2 becomes -3.083. Lambda does not change, since sin^2(X/2) repeats
    // every 2 pi.
    if (X >= kPi) X -= kTwoPi;
    else if (X < -kPi) X += kTwoPi;
}

void CmdLambdaDyn::LeapFrogSphere(const double* fin, const double* u, double dt, double b, bool first)
{
    const int N = m_nlambdas;
    if (N < 1) return;
    PrepareForces(fin, u);
    // Each pass starts again from these copies, so passes refine one step instead of adding
    // further ones.
    const std::vector<double> x = m_Xlambdas, f = m_Flambdas, vs = m_Vlambdas;
    std::vector<double> vh = m_Vlambdas;
    double h = 0.0, m = 0.0;
    // The constraint force depends on the mid-step velocity, which in turn depends on that force.
    // Each pass computes the force from the estimate vh, takes the step and puts the new mid-step
    // velocity into vh, until the summed change is at most 1e-7. After 200 passes the last result
    // is used if it is finite.
    for (int pass = 0; pass < 200; pass++) {
        double S = 0.0, A = 0.0, T = 0.0;
        for (int j = 0; j < N; j++) S += x[j] * x[j];
        for (int j = 0; j < N; j++) {
            A += (2.0 * x[j] * x[j] * f[j] - vh[j] * vh[j] * m_Mlambdas[j]) / (2.0 * S);
            if (m_bLangevin) T += (vh[j] * m_Blambdas[j] - m_fRands[j]) * x[j] / (2.0 * S);
        }
        h = 0.0;
        m = 0.0;
        double change = 0.0;
        for (int j = 0; j < N; j++) {
            double& X = m_Xlambdas[j];
            double& V = m_Vlambdas[j];
            double& F = m_Flambdas[j];
            const double M = m_Mlambdas[j];
            F = 2.0 * x[j] * (A - f[j]);
            if (m_bLangevin) F += m_fRands[j] + 2.0 * T * x[j];
            m_oldXlambdas[j] = x[j];
            m_BVCRT[j] = vs[j];
            if (first) {
                // the plain first step starts from the previous pass's velocity
                if (m_bLangevin) X = x[j] + 2.0 * dt * vh[j] * G(2, j) * G(3, j) + G(2, j) * b * F / M;
                else X = x[j] + dt * V + b * F / M;
                V = (X - x[j]) / dt;
            } else {
                if (m_bLangevin) V = G(1, j) * F + G(2, j) * vs[j];
                else V = vs[j] + dt * F / M;
                X = x[j] + 0.5 * dt * (vs[j] + V);
            }
            const double mid = 0.5 * (vs[j] + V);
            h += X * X;
            m += X * mid;
            m_RNORMXL[j] = X;
            change += fabs(vh[j] - mid);
            vh[j] = mid;
        }
        if (change <= 1e-7) break;
        // a step too long for the sphere makes the passes run away
        if (!std::isfinite(change)) break;
    }
    // Written as !(h > 0.0) so that a NaN is caught too. The restored force is the prepared
    // gradient f, not the constraint force of the last pass.
    if (!(h > 0.0) || !std::isfinite(h) || !std::isfinite(m)) {
        m_Xlambdas = x;
        m_Vlambdas = vs;
        m_Flambdas = f;
        printf("\n@@ warning: the unit-sphere lambda step did not converge, the lambdas are left as they were\n");
        return;
    }
    const double d = 1.0 / sqrt(h);
    for (int j = 0; j < N; j++) {
        m_Xlambdas[j] = d * m_Xlambdas[j];
        // Removes the radial part as Normalise does, but m was summed with the mid-step velocity
        // rather than with V.
        m_Vlambdas[j] = d * (m_Vlambdas[j] - m * d * d * m_RNORMXL[j]);
    }
}
