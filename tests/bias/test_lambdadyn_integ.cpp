// Lambda-dynamics integrators: periodic and bounded direct lambda, the angle
// variable across pi, the first-step forms, the unit sphere for any number of
// variables, and a two-million-step Langevin run on a flat potential whose
// velocity variance is kT/M and whose lambda histogram is uniform.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/mdlambdadyn.h"
#include "bias_testutil.h"

namespace {

// Moves CmdLambdaDyn objects by single steps or long runs and checks where they end up. Two routes
// are covered: LeapFrogGo and its numbered forms take force, random numbers and step length in one
// call, while doIntegrate and doIntegrateFirstStep work from what the object already holds, filled
// by InitForces and doForces where there is a force. One-variable cases start from plain(), and
// the sphere tests measure each step with sphere(). Random runs draw from Uniform with fixed
// seeds, so a failure repeats.
const double kPi = 3.141592653589793;
const double kBoltzmann = 0.001987191;   // kcal/mol/K

// uniform numbers in (0, 1]
struct Uniform {
    std::mt19937_64 gen;
    explicit Uniform(unsigned long seed) : gen(seed) {}
    // The top 53 bits scaled by 2^-53 lie in [0, 1); subtracting from 1 moves the open end to 0.
    // The smallest result is 2^-53, so the logarithm taken of these numbers stays finite.
    double operator()() { return 1.0 - (double)(gen() >> 11) * 0x1.0p-53; }
    void fill(std::vector<double>& u)
    {
        for (double& x : u) x = (*this)();
    }
};

// One plain variable (no Langevin), mass 2, at X with velocity V.
CmdLambdaDyn plain(double X, double V)
{
    CmdLambdaDyn ld;
    ld.Init(1);
    ld.SetLangevin(false);
    ld.SetMass(2.0);
    ld.m_Xlambdas[0] = X;
    ld.m_Vlambdas[0] = V;
    // A zero bath temperature removes the entropic term of the angle form, leaving only the force
    // passed in.
    ld.m_tbath = 0.0;
    return ld;
}

TEST(LambdaDynInteg, DirectLambdaWrapsOrStopsAtItsEnds)
{
    const double fin = 0.0, dt = 0.5;
    // The velocity is chosen so that one step moves X by 0.05: 0.98 becomes 1.03 and wraps to
    // 0.03.
    CmdLambdaDyn p = plain(0.98, 0.05 / dt);
    p.SetPeriodic();
    p.LeapFrogGo3(0, &fin, nullptr, dt, 0.0, false);
    EXPECT_NEAR(p.m_Xlambdas[0], 0.03, 1e-15);
    // The old position is the one before the step, not shifted along with the wrapped one.
    EXPECT_EQ(p.m_oldXlambdas[0], 0.98);
    CmdLambdaDyn r = plain(0.98, 0.05 / dt);
    r.SetRightBound();
    r.LeapFrogGo3(0, &fin, nullptr, dt, 0.0, false);
    // A bound stops the variable exactly at the end, without reflection, so equality can be asked
    // for.
    EXPECT_EQ(r.m_Xlambdas[0], 1.0);
    CmdLambdaDyn l = plain(0.02, -0.05 / dt);
    l.SetLeftBound();
    l.LeapFrogGo3(0, &fin, nullptr, dt, 0.0, false);
    EXPECT_EQ(l.m_Xlambdas[0], 0.0);
    CmdLambdaDyn w = plain(0.02, -0.05 / dt);
    w.SetPeriodic();
    w.LeapFrogGo3(0, &fin, nullptr, dt, 0.0, false);
    EXPECT_NEAR(w.m_Xlambdas[0], 0.97, 1e-15);
}

TEST(LambdaDynInteg, DirectStepFormsWithAForce)
{
    // the force on X is -dU/dlambda; plain leap-frog and first step
    const double fin = 0.8, dt = 0.5, b = 0.125;
    CmdLambdaDyn a = plain(0.4, 0.1);
    a.LeapFrogGo3(0, &fin, nullptr, dt, b, false);
    // V becomes 0.1 - 0.5 * 0.8 / 2 = -0.1, and X moves with this new velocity to 0.35. The b
    // passed in plays no part outside the first step.
    EXPECT_DOUBLE_EQ(a.m_Vlambdas[0], 0.1 - dt * 0.8 / 2.0);
    EXPECT_DOUBLE_EQ(a.m_Xlambdas[0], 0.4 + dt * a.m_Vlambdas[0]);
    CmdLambdaDyn f = plain(0.4, 0.1);
    f.LeapFrogGo(0, &fin, nullptr, dt, b, true);   // kind 2 by default
    // The first step uses b = dt^2 / 2: the drift of 0.05 and the force term of 0.05 cancel here,
    // so X stays near 0.4 and the velocity derived from the move is about 0.
    EXPECT_DOUBLE_EQ(f.m_Xlambdas[0], 0.4 + dt * 0.1 - b * 0.8 / 2.0);
    EXPECT_DOUBLE_EQ(f.m_Vlambdas[0], (f.m_Xlambdas[0] - 0.4) / dt);
    // The velocity on entry is kept here, since m_Vlambdas now holds the one derived from the
    // move.
    EXPECT_EQ(f.m_BVCRT[0], 0.1);
}

TEST(LambdaDynInteg, AngleVariableContinuesFromMinusPi)
{
    const double fin = 0.0, dt = 0.5;
    CmdLambdaDyn a = plain(3.1, 0.1 / dt);
    a.LeapFrogGo2(0, &fin, nullptr, dt, 0.0, false);
    EXPECT_NEAR(a.m_Xlambdas[0], 3.2 - 2.0 * kPi, 1e-14);
    EXPECT_GT(a.m_Xlambdas[0], -kPi);
    CmdLambdaDyn b = plain(-3.1, -0.1 / dt);
    // LeapFrogGo picks its form by this kind; 1 leads to the same angle wrapping that LeapFrogGo2
    // gives when called directly.
    b.m_lambdaKind = 1;
    b.LeapFrogGo(0, &fin, nullptr, dt, 0.0, false);
    EXPECT_NEAR(b.m_Xlambdas[0], -3.2 + 2.0 * kPi, 1e-14);
    // the chain rule and the entropic term of the angle mapping
    CmdLambdaDyn c = plain(0.7, 0.0);
    c.m_tbath = 300.0;
    const double g = 1.5;
    c.LeapFrogGo2(0, &g, nullptr, dt, 0.0, false);
    const double s = sin(0.7), co = cos(0.7);
    // The first term is the chain rule for lambda = sin^2(x/2), whose derivative is sin(x)/2. The
    // second is the slope of kT/2 * ln(1 + sin^2(x)/4), and its constant is kBoltzmann / 4.
    const double F = -0.5 * s * g + 300.0 * 0.00049679775 * s * co / (1.0 + 0.25 * s * s);
    EXPECT_DOUBLE_EQ(c.m_Vlambdas[0], dt * F / 2.0);
}

TEST(LambdaDynInteg, FreeStepWithoutForceMovesByVelocity)
{
    CmdLambdaDyn ld;
    ld.Init(2);
    ld.SetLangevin(false);
    ld.SetMass(3.0);
    ld.m_Xlambdas = {0.1, 0.2};
    ld.m_Vlambdas = {0.5, -1.0};
    // No force was ever set, so this also relies on Init leaving the forces at zero.
    ld.doIntegrate(0.25, 0.0);
    EXPECT_DOUBLE_EQ(ld.m_Xlambdas[0], 0.1 + 0.125);
    EXPECT_DOUBLE_EQ(ld.m_Xlambdas[1], 0.2 - 0.25);
    EXPECT_EQ(ld.m_Vlambdas[1], -1.0);
    EXPECT_EQ(ld.m_oldXlambdas[0], 0.1);
    ld.doIntegrateFirstStep(0.25, 0.5);
    EXPECT_DOUBLE_EQ(ld.m_Vlambdas[0], 0.5);
}

// Sum of X^2 and X.V of a set of variables.
void sphere(const CmdLambdaDyn& ld, double* norm, double* dot)
{
    *norm = 0.0;
    *dot = 0.0;
    // The norm is the squared length, without a root; a zero dot product means the velocity is
    // tangent to the sphere.
    for (int j = 0; j < ld.m_nlambdas; j++) {
        *norm += ld.m_Xlambdas[j] * ld.m_Xlambdas[j];
        *dot += ld.m_Xlambdas[j] * ld.m_Vlambdas[j];
    }
}

TEST(LambdaDynInteg, UnitSphereStepsKeepTheNorm)
{
    // One generator serves all sizes in turn, so changing the list or the step count changes the
    // numbers that later sizes see.
    Uniform rnd(17);
    for (int n : {2, 3, 12}) {
        // the prepared-force family: doForces then doIntegrate
        CmdLambdaDyn ld;
        ld.Init(n);
        ld.SetUnitSphere();
        ld.SetMass(50.0);
        ld.SetFrictionFactor(10.0);
        ld.InitGammas(0.1, 300.0);
        // Lambdas of 1/n sum to 1, which puts their square roots on the unit sphere. The random
        // numbers come in whole pairs: 2 for n = 2, 4 for n = 3, 12 for n = 12.
        std::vector<double> l(n, 1.0 / n), u(2 * ((n + 1) / 2)), f(n);
        ld.InitLambdas(l.data(), 3);
        double norm, dot;
        for (int step = 0; step < 500; step++) {
            for (int j = 0; j < n; j++) f[j] = -0.2 * (j + 1) * ld.m_Xlambdas[j];
            ld.InitForces(f.data());
            rnd.fill(u);
            // Has to run before each integration, because the constraint part of the force depends
            // on the current positions and velocities.
            ld.doForces(0, u.data());
            // 0.005 is dt^2 / 2 for dt = 0.1.
            if (step == 0) ld.doIntegrateFirstStep(0.1, 0.005);
            else ld.doIntegrate(0.1, 0.0);
            sphere(ld, &norm, &dot);
            ASSERT_NEAR(norm, 1.0, 1e-10) << n << " step " << step;
            ASSERT_NEAR(dot, 0.0, 1e-10) << n << " step " << step;
        }
        // the iterated form, any number of variables
        CmdLambdaDyn it;
        it.Init(n);
        it.SetUnitSphere();
        it.SetMass(50.0);
        it.SetFrictionFactor(10.0);
        it.InitGammas(0.1, 300.0);
        it.InitLambdas(l.data(), 3);
        for (int step = 0; step < 500; step++) {
            for (int j = 0; j < n; j++) f[j] = 0.3 * (j + 1) * it.m_Xlambdas[j];
            rnd.fill(u);
            it.LeapFrogGo(0, f.data(), u.data(), 0.1, 0.005, step == 0);
            sphere(it, &norm, &dot);
            ASSERT_NEAR(norm, 1.0, 1e-10) << n << " step " << step;
        }
    }
}

TEST(LambdaDynInteg, IteratedFormThatRunsAwayLeavesTheLambdas)
{
    // a step far too long for these velocities: the passes diverge
    CmdLambdaDyn ld;
    ld.Init(3);
    ld.SetUnitSphere();
    ld.SetLangevin(false);
    ld.SetMass(1.0);
    const double l[3] = {0.2, 0.3, 0.5}, fin[3] = {50.0, -80.0, 20.0};
    ld.InitLambdas(l, 3);
    ld.m_Vlambdas = {30.0, -40.0, 25.0};
    // Copied after the velocities are set; exact equality below means a step that does not
    // converge writes nothing back.
    const std::vector<double> x = ld.m_Xlambdas, v = ld.m_Vlambdas;
    const std::string out = biastest::Stdout([&] { ld.LeapFrogGo(0, fin, nullptr, 5.0, 0.0, false); });
    EXPECT_TRUE(biastest::Has(out, "\n@@ warning: the unit-sphere lambda step did not converge")) << out;
    EXPECT_EQ(ld.m_Xlambdas, x);
    EXPECT_EQ(ld.m_Vlambdas, v);
}

TEST(LambdaDynInteg, IteratedFormAtRestStaysAtRest)
{
    CmdLambdaDyn ld;
    ld.Init(3);
    ld.SetUnitSphere();
    ld.SetLangevin(false);
    ld.SetMass(5.0);
    const double l[3] = {0.2, 0.3, 0.5}, fin[3] = {0.0, 0.0, 0.0};
    ld.InitLambdas(l, 3);
    const std::vector<double> x = ld.m_Xlambdas;
    ld.LeapFrogGo(0, fin, nullptr, 1.0, 0.0, false);
    for (int j = 0; j < 3; j++) {
        EXPECT_DOUBLE_EQ(ld.m_Xlambdas[j], x[j]);
        EXPECT_EQ(ld.m_Vlambdas[j], 0.0);
    }
}

TEST(LambdaDynInteg, LangevinOnAFlatPeriodicLambdaSamplesTheBath)
{
    const double T = 310.0, M = 1000.0, dt = 1.0;
    CmdLambdaDyn ld;
    ld.Init(1);
    ld.SetMass(M);
    ld.SetFrictionFactor(5.0);
    ld.SetPeriodic();
    ld.InitGammas(dt, T);
    const double l0 = 0.5, fin = 0.0;
    ld.InitLambdas(&l0, 2);
    Uniform rnd(2025);
    double u[2];
    const long steps = 2000000;
    double v2 = 0.0;
    std::vector<long> hist(10, 0);
    for (long s = 0; s < steps; s++) {
        u[0] = rnd();
        u[1] = rnd();
        ld.LeapFrogGo(0, &fin, u, dt, 0.0, false);
        const double v = ld.m_Vlambdas[0], x = ld.m_Xlambdas[0];
        v2 += v * v;
        ASSERT_TRUE(x >= 0.0 && x <= 1.0) << s;
        // x may be exactly 1.0, which would give index 10; the minimum puts it in the last bin.
        hist[std::min(9, (int)(x * 10))]++;
    }
    // Equipartition gives a mean v^2 of kT/M, about 6.16e-4 here. The mean velocity is taken as
    // zero, since the potential is flat.
    const double kTM = kBoltzmann * T / M;
    EXPECT_NEAR(v2 / steps / kTM, 1.0, 0.03);
    // some 5000 independent crossings of the period: 5 standard deviations
    for (int b = 0; b < 10; b++) EXPECT_NEAR(hist[b] / (double)steps, 0.1, 0.02) << "bin " << b;
}

} // namespace
