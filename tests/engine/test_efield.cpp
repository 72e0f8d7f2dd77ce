// External electric fields: regions along the axis, the energy and
// gradient of charges in every region, continuity at the region borders,
// fields that take no part, and the fields' share of an evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/mdctrlpara.h"
#include "engine/mdelectronicfield.h"

namespace {

const double KV = CmdElectronicField::kKcalPerVolt;  // kcal/mol per e and volt
const double TOL = 1e-12;

CmdElectronicField field(const CmdXYZCoord& a, const CmdXYZCoord& b, double buff, double volt)
{
    CmdElectronicField f;
    f.Init(a, b, buff, volt);
    return f;
}

// energy and gradient of one charge at p through doForce
double one(const CmdElectronicField& f, const CmdXYZCoord& p, double q, double eps, double g[3])
{
    const double x[3] = {p.x, p.y, p.z};
    g[0] = g[1] = g[2] = 0.0;
    return f.doForce(x, &q, g, 0, 1, eps);
}

TEST(ElectricField, PlainFieldAlongX)
{
    const CmdElectronicField f = field(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 0.0, 1.0);
    double g[3];
    EXPECT_NEAR(one(f, CmdXYZCoord(5.0, 3.0, -2.0), 1.0, 1.0, g), 0.5 * KV, TOL);
    EXPECT_NEAR(g[0], 0.1 * KV, TOL);
    EXPECT_EQ(g[1], 0.0);
    EXPECT_EQ(g[2], 0.0);
    EXPECT_EQ(one(f, CmdXYZCoord(-1.0, 0.0, 0.0), 1.0, 1.0, g), 0.0);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_NEAR(one(f, CmdXYZCoord(12.0, 0.0, 0.0), 1.0, 1.0, g), KV, TOL);
    EXPECT_EQ(g[0], 0.0);
    // charge, voltage and dielectric scale it
    EXPECT_NEAR(one(f, CmdXYZCoord(5.0, 0.0, 0.0), -2.0, 4.0, g), -0.25 * KV, TOL);
    EXPECT_NEAR(g[0], -0.05 * KV, TOL);
}

TEST(ElectricField, MovedFieldGivesTheSameForShiftedAtoms)
{
    const CmdXYZCoord shift(100.0, 100.0, 100.0);
    const CmdElectronicField f0 = field(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 2.0, 1.5);
    const CmdElectronicField f1 = field(shift, CmdXYZCoord(110.0, 100.0, 100.0), 2.0, 1.5);
    for (double s : {-3.0, 0.5, 1.9, 5.0, 8.7, 9.9, 14.0}) {
        double g0[3], g1[3];
        const double e0 = one(f0, CmdXYZCoord(s, 1.0, 2.0), 0.7, 1.0, g0);
        const double e1 = one(f1, CmdXYZCoord(s, 1.0, 2.0) + shift, 0.7, 1.0, g1);
        EXPECT_NEAR(e0, e1, 1e-11) << s;
        EXPECT_NEAR(g0[0], g1[0], 1e-11) << s;
    }
}

// Energy and gradient are continuous across the four borders of a field with
// buffers, the gradient vanishes at both end points, and the gradient is
// the derivative of the energy (central differences) in every region.
TEST(ElectricField, BuffersAreContinuousAndGradientIsDerivative)
{
    const CmdElectronicField f = field(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 2.0, 1.0);
    const double h = 1e-7;
    for (double border : {0.0, 2.0, 8.0, 10.0}) {
        double gl[3], gr[3];
        const double el = one(f, CmdXYZCoord(border - h, 0.0, 0.0), 1.0, 1.0, gl);
        const double er = one(f, CmdXYZCoord(border + h, 0.0, 0.0), 1.0, 1.0, gr);
        EXPECT_NEAR(el, er, 1e-6) << border;
        EXPECT_NEAR(gl[0], gr[0], 1e-5) << border;
        if (border == 0.0 || border == 10.0) EXPECT_NEAR(gl[0], 0.0, 1e-5) << border;
    }
    // f = 0.2: 0.1 F before, 0.9 F beyond, quadratic in the buffers
    double g[3];
    EXPECT_NEAR(one(f, CmdXYZCoord(-5.0, 0.0, 0.0), 1.0, 1.0, g), 0.1 * KV, TOL);
    EXPECT_NEAR(one(f, CmdXYZCoord(1.0, 0.0, 0.0), 1.0, 1.0, g), 0.1 * KV * 1.25, TOL);
    EXPECT_NEAR(one(f, CmdXYZCoord(20.0, 0.0, 0.0), 1.0, 1.0, g), 0.9 * KV, TOL);
    for (double s : {-1.0, 0.7, 1.3, 4.0, 8.5, 9.6, 11.0}) {
        const double step = 1e-5;
        double gp[3], gm[3];
        const double ep = one(f, CmdXYZCoord(s + step, 0.3, 0.0), 1.0, 1.0, gp);
        const double em = one(f, CmdXYZCoord(s - step, 0.3, 0.0), 1.0, 1.0, gm);
        one(f, CmdXYZCoord(s, 0.3, 0.0), 1.0, 1.0, g);
        EXPECT_NEAR(g[0], (ep - em) / (2.0 * step), 1e-7) << s;
    }
}

TEST(ElectricField, RegionsOfPoints)
{
    const CmdElectronicField f = field(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 2.0, 1.0);
    struct {
        double x;
        int region;
    } cases[] = {{-0.1, 1}, {0.0, 3}, {1.9, 3}, {2.0, 0}, {8.0, 0}, {8.1, 4}, {10.0, 4}, {10.1, 4}};
    for (const auto& c : cases) EXPECT_EQ(f.GetPosition(CmdXYZCoord(c.x, 5.0, 5.0)), c.region) << c.x;
    // without buffers: before, middle, beyond (reported as 4)
    const CmdElectronicField p = field(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 0.0, 1.0);
    EXPECT_EQ(p.GetPosition(CmdXYZCoord(-1.0, 0.0, 0.0)), 1);
    EXPECT_EQ(p.GetPosition(CmdXYZCoord(1.0, 0.0, 0.0)), 0);
    EXPECT_EQ(p.GetPosition(CmdXYZCoord(11.0, 0.0, 0.0)), 4);
    // a field running down z: before means above the start
    const CmdElectronicField d = field(CmdXYZCoord(0.0, 0.0, 10.0), CmdXYZCoord(0.0, 0.0, 0.0), 1.0, 1.0);
    EXPECT_EQ(d.GetPosition(CmdXYZCoord(0.0, 0.0, 11.0)), 1);
    EXPECT_EQ(d.GetPosition(CmdXYZCoord(0.0, 0.0, 9.5)), 3);
    EXPECT_EQ(d.GetPosition(CmdXYZCoord(0.0, 0.0, 5.0)), 0);
    EXPECT_EQ(d.GetPosition(CmdXYZCoord(0.0, 0.0, -1.0)), 4);
}

// Along a diagonal the region follows x (the first axis along which the
// ends differ) and the energy the distance along the diagonal.
TEST(ElectricField, DiagonalFieldClassifiesByXMeasuresAlongAxis)
{
    const CmdElectronicField f = field(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(6.0, 8.0, 0.0), 0.0, 2.0);
    double g[3];
    // projection at s = 5 of L = 10
    EXPECT_NEAR(one(f, CmdXYZCoord(3.0 + 4.0, 4.0 - 3.0, 7.0), 1.0, 1.0, g), KV, 1e-11);
    EXPECT_NEAR(g[0], 0.2 * KV * 0.6, 1e-11);
    EXPECT_NEAR(g[1], 0.2 * KV * 0.8, 1e-11);
    // x = 7 lies beyond the end's 6, but the projection is in the middle
    EXPECT_EQ(f.GetPosition(CmdXYZCoord(7.0, 1.0, 0.0)), 4);
    EXPECT_NEAR(one(f, CmdXYZCoord(-1.0, -1.0, 0.0), 1.0, 1.0, g), 0.0, TOL);
}

// Without a buffer (also a negative one) the potential starts from 0.
TEST(ElectricField, NoBufferStartsFromZero)
{
    for (double buff : {0.0, -2.0, 1e-11}) {
        const CmdElectronicField f = field(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), buff, 1.0);
        double g[3];
        EXPECT_EQ(one(f, CmdXYZCoord(-1.0, 0.0, 0.0), 1.0, 1.0, g), 0.0) << buff;
        EXPECT_NEAR(one(f, CmdXYZCoord(1e-9, 0.0, 0.0), 1.0, 1.0, g), 0.0, 1e-8) << buff;
        EXPECT_NEAR(one(f, CmdXYZCoord(11.0, 0.0, 0.0), 1.0, 1.0, g), KV, TOL) << buff;
    }
}

TEST(ElectricField, AtomRangeAndFieldsOfAnEvaluation)
{
    CmdCtrlPara cp;
    const std::vector<double> x = {1.0, 0.0, 0.0, 5.0, 0.0, 0.0, 9.0, 0.0, 0.0};
    const std::vector<double> q = {1.0, -1.0, 0.5};
    std::vector<double> grad(9, 0.0);
    bool present = false;
    // all three inactive, one of them with 1e-10 V
    cp.exelectronicfield1.Init(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 0.0, 1e-10);
    EXPECT_EQ(DoExternalFields(cp, x.data(), q.data(), grad.data(), 0, 3, &present), 0.0);
    EXPECT_FALSE(present);
    EXPECT_EQ(grad, std::vector<double>(9, 0.0));
    // two active fields add; atoms outside the range are left alone
    cp.exelectronicfield0.Init(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 0.0, 1.0);
    cp.exelectronicfield2.Init(CmdXYZCoord(0.0, 0.0, 0.0), CmdXYZCoord(10.0, 0.0, 0.0), 0.0, 2.0);
    const double e = DoExternalFields(cp, x.data(), q.data(), grad.data(), 1, 3, &present);
    EXPECT_TRUE(present);
    EXPECT_NEAR(e, 3.0 * KV * (-0.5 + 0.45), 1e-11);
    EXPECT_EQ(grad[0], 0.0);
    EXPECT_NEAR(grad[3], -3.0 * KV * 0.1, 1e-11);
    EXPECT_NEAR(grad[6], 3.0 * KV * 0.05, 1e-11);
    // the range split between two processes gives the whole once
    std::vector<double> ga(9, 0.0);
    const double e0 = DoExternalFields(cp, x.data(), q.data(), ga.data(), 0, 2, &present);
    const double e1 = DoExternalFields(cp, x.data(), q.data(), ga.data(), 2, 3, &present);
    std::vector<double> gb(9, 0.0);
    EXPECT_NEAR(e0 + e1, DoExternalFields(cp, x.data(), q.data(), gb.data(), 0, 3, &present), 1e-11);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(ga[(size_t)k], gb[(size_t)k], 1e-12);
}

TEST(ElectricField, ZeroLengthFieldContributesNothing)
{
    CmdElectronicField f;
    f.m_voltage = 1.0;  // as a setup file could leave it
    double g[3];
    EXPECT_EQ(one(f, CmdXYZCoord(1.0, 2.0, 3.0), 1.0, 1.0, g), 0.0);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_EQ(f.GetPosition(CmdXYZCoord(1.0, 2.0, 3.0)), 0);
}

}  // namespace
