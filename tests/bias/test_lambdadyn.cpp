// Lambda-dynamics state: the Langevin table against numpy (data/gamma.txt),
// the random forces and how many uniform numbers they take, the lambda
// mappings, the unit-sphere force and the printed layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/mdlambdadyn.h"
#include "bias_testutil.h"

namespace {

using namespace biastest;

// Drives CmdLambdaDyn through its setters and compares the arrays it fills with values worked out
// here. Each quantity is a flat vector indexed by variable, and m_Gamma holds four such rows one
// after the other. The calls build on each other: Init sizes the arrays, masses and friction go in
// next, InitGammas derives the table from them, and the force calls then read it. The caller hands
// in the uniform random numbers, which is why expected random forces can be written in closed
// form.
const double kTwoPi = 6.283185307179586;

TEST(LambdaDyn, GammaTableEqualsItsFormulas)
{
    Table t("gamma.txt");
    ASSERT_TRUE(t.ok());
    CmdLambdaDyn ld;
    ld.Init(3);
    ld.SetMass(t["mass"].data());
    ld.SetFrictionFactor(t["beta"].data());
    ld.InitGammas(t.one("dt"), t.one("tbath"));
    EXPECT_EQ(ld.m_tbath, t.one("tbath"));
    const char* rows[4] = {"G0", "G1", "G2", "G3"};
    // The table is stored row by row, so G2 of variable 1 is m_Gamma[2 * 3 + 1], entry 7.
    for (int r = 0; r < 4; r++)
        for (int j = 0; j < 3; j++) EXPECT_TRUE(Near(ld.m_Gamma[r * 3 + j], t[rows[r]][j], kTightTol)) << rows[r] << j;
    // the variable without friction keeps the plain coefficients
    EXPECT_EQ(ld.m_Gamma[1], 0.0);
    // Row 1 reduces to dt / M without friction; the 50 is the mass variable 1 must have in
    // gamma.txt.
    EXPECT_EQ(ld.m_Gamma[3 + 1], t.one("dt") / 50.0);
    // without Langevin dynamics every variable has them
    ld.SetLangevin(false);
    // Needs only the time step: the rows become 0, dt / M, 1 and dt, here with dt = 0.5.
    ld.lambdalnggammald(0.5);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(ld.m_Gamma[j], 0.0);
        EXPECT_EQ(ld.m_Gamma[3 + j], 0.5 / t["mass"][j]);
        EXPECT_EQ(ld.m_Gamma[6 + j], 1.0);
        EXPECT_EQ(ld.m_Gamma[9 + j], 0.5);
    }
}

TEST(LambdaDyn, RandomForcesTakeTwoNumbersPerPair)
{
    CmdLambdaDyn ld;
    ld.Init(3);
    const double mass[3] = {10.0, 40.0, 90.0};
    ld.SetMass(mass);
    ld.SetFrictionFactor(5.0);
    ld.InitGammas(1.0, 300.0);
    // a fifth number would be NaN: it must not be read for N = 3
    const double u[5] = {0.3, 0.7, 0.2, 0.9, NAN};
    ld.lngvRandomForces(u);
    // Box-Muller: u[0] sets the amplitude of variables 0 and 1 and u[1] their angle. Variable 2
    // starts a new pair from u[2] and u[3], whose sine half has no taker.
    const double r0 = sqrt(-2.0 * log(0.3)) * ld.m_Gamma[0], r2 = sqrt(-2.0 * log(0.2)) * ld.m_Gamma[2];
    EXPECT_DOUBLE_EQ(ld.m_fRands[0], r0 * cos(kTwoPi * 0.7));
    // the second of a pair keeps the first one's amplitude
    EXPECT_DOUBLE_EQ(ld.m_fRands[1], r0 * sin(kTwoPi * 0.7));
    EXPECT_DOUBLE_EQ(ld.m_fRands[2], r2 * cos(kTwoPi * 0.9));
    // the force of the free form: F - E + R
    const double f[3] = {1.0, 2.0, 3.0};
    ld.InitForces(f);
    // Variable 1 then expects 2.0 - 0.5 = 1.5 before its random force is added.
    ld.m_Elambdas[1] = 0.5;
    ld.doForces_noConstrain(0, u);
    double out[3];
    ld.GetForces(out);
    EXPECT_DOUBLE_EQ(out[1], 1.5 + ld.m_fRands[1]);
}

TEST(LambdaDyn, LambdaMappings)
{
    const double l[2] = {0.3, 0.8};
    double back[2];
    // free coordinates carry lambda itself, whatever the kind
    CmdLambdaDyn free;
    free.Init(2);
    free.InitLambdas(l, 1);
    EXPECT_EQ(free.m_Xlambdas[0], 0.3);
    EXPECT_EQ(free.m_oldXlambdas[1], 0.8);
    EXPECT_EQ(free.m_preXlambdas[1], 0.8);
    free.GetLambdas(back);
    EXPECT_EQ(back[1], 0.8);
    struct {
        int kind;
        double x0;
    } kinds[] = {{1, 2.0 * asin(sqrt(0.3))}, {2, 0.3}, {3, sqrt(0.3)}};
    // Kind 1 stores an angle with lambda = sin^2(x/2), kind 2 lambda itself, kind 3 its square
    // root. For 0.3 the coordinates are about 1.159, 0.3 and 0.548.
    for (const auto& k : kinds) {
        CmdLambdaDyn s;
        s.Init(2);
        // Must come before InitLambdas, which applies the kind's mapping only when this is set.
        s.SetUnitSphere();
        s.InitLambdas(l, k.kind);
        EXPECT_DOUBLE_EQ(s.m_Xlambdas[0], k.x0) << k.kind;
        s.GetLambdas(back);
        EXPECT_NEAR(back[0], 0.3, 1e-15) << k.kind;
        EXPECT_NEAR(back[1], 0.8, 1e-15) << k.kind;
    }
    CmdLambdaDyn none;
    none.Init(0);
    EXPECT_TRUE(none.m_Xlambdas.empty() && none.m_Gamma.empty());
    // A negative count is kept as given while the arrays stay empty, so a loop up to m_nlambdas
    // makes no pass.
    none.Init(-2);
    EXPECT_EQ(none.m_nlambdas, -2);
    EXPECT_TRUE(none.m_Mlambdas.empty());
}

TEST(LambdaDyn, UnitSphereForce)
{
    CmdLambdaDyn ld;
    ld.Init(2);
    ld.SetUnitSphere();
    ld.SetLangevin(false);
    ld.SetMass(4.0);
    // The point lies on the unit circle and the velocity is tangent to it: 0.6 * -0.4 + 0.8 * 0.3
    // = 0.
    const double x = 0.6, y = 0.8, vx = -0.8 * 0.5, vy = 0.6 * 0.5;
    ld.m_Xlambdas = {x, y};
    ld.m_Vlambdas = {vx, vy};
    const double f[2] = {1.0, -2.0};
    ld.InitForces(f);
    // No random numbers are needed with Langevin dynamics off, hence the null pointer.
    ld.doForces(0, nullptr);
    // A = sum (2 x^2 f - v^2 M) / 2S with S = 1
    const double A = (2 * x * x * 1.0 - vx * vx * 4.0 + 2 * y * y * -2.0 - vy * vy * 4.0) / 2.0;
    // Here A = -1.42, giving forces -2.904 and 0.928. Their projection on (x, y) is -1, which is
    // -M v^2 = -4 * 0.25, the pull that holds the motion on the circle.
    EXPECT_DOUBLE_EQ(ld.m_Flambdas[0], 2 * x * (A - 1.0));
    EXPECT_DOUBLE_EQ(ld.m_Flambdas[1], 2 * y * (A + 2.0));
}

TEST(LambdaDyn, PrintLayouts)
{
    LogCapture log;
    CmdLambdaDyn ld;
    ld.Init(2);
    ld.SetMass(10.0);
    ld.SetFrictionFactor(5.0);
    ld.InitGammas(1.0, 300.0);
    ld.m_Xlambdas = {0.25, 0.5};
    ld.m_Vlambdas = {0.001, -2.0};
    ld.m_Flambdas = {3.0, 1e-7};
    ld.SetPrtfrq(0);
    EXPECT_EQ(ld.m_prtfrq, 1);
    ld.SetPrtfrq(-5);
    EXPECT_EQ(ld.m_prtfrq, 1);
    ld.SetPrtfrq(2);
    // With interval 2, step 3 prints nothing and step 4 does.
    ld.Print(3, true, true, true);
    EXPECT_EQ(log.text(), "");
    ld.Print(4, true, true, true);
    char expect[1024];
    snprintf(expect, sizeof(expect),
             "@@ %10d XLambdas \n%12.8f%12.8f@@ %10d Vlambdas \n%12G%12G@@ %10d Flambdas \n%12G%12G\n", 4, 0.25,
             0.5, 4, 0.001, -2.0, 4, 3.0, 1e-7);
    EXPECT_EQ(log.text(), expect);
    LogCapture only;
    // The second flag selects the forces, although their block comes last in the full print.
    ld.Print(6, false, true, false);
    snprintf(expect, sizeof(expect), "@@ %10d Flambdas \n%12G%12G\n", 6, 3.0, 1e-7);
    EXPECT_EQ(only.text(), expect);
    LogCapture gam;
    ld.PrintGammas(9);
    std::string g = "@@ GAMMAs for 2 L-dynamics @ 9\n";
    for (int r = 0; r < 4; r++) {
        g += "       \n";
        for (int j = 0; j < 2; j++) {
            // Every row of the table begins with seven blanks and a line break, and its numbers
            // follow on the next line.
            snprintf(expect, sizeof(expect), "%17.9G", ld.m_Gamma[r * 2 + j]);
            g += expect;
        }
    }
    EXPECT_EQ(gam.text(), g + "\n");
    LogCapture setup;
    ld.PrintSetup();
    EXPECT_EQ(setup.text(), " 2 Lambdas L-dynamics\n Langevine tempbath at 300T\n");
}

TEST(LambdaDyn, RestartFileNameTakesAnyLength)
{
    CmdLambdaDyn ld;
    const std::string longName(2048, 'n');
    std::string out = Stdout([&] { ld.SetRestartFileName(longName.c_str(), longName.size()); });
    EXPECT_EQ(ld.m_rstFileName, longName);
    EXPECT_EQ(out, "\nrestart file name " + longName + "\n");
}

} // namespace
