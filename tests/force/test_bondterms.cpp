// Bonded kernels on tiny hand-made fixtures: energies against the formulas,
// gradients against central differences of the same energies, awkward
// geometries (linear angles, folded impropers, the CMAP seam, zero lengths,
// fixed atoms), and the packing of terms and parameters from a molecular
// system and a force field built in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "bond_testutil.h"
#include "common/testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"

using namespace bondtest;
using tavirtest::NearRel;

namespace {

// a tables object with one bond (atoms 0, 1)
void oneBond(CmdCore_BondTerms& t, double k, double b0)
{
    t.m_bonds = {{0, 1, 0}};
    t.m_types_bond = {{k, b0}};
    t.m_nbonds = 1;
    t.m_ntypes_bond = 1;
}

void oneDihedral(CmdCore_BondTerms& t, const std::vector<tbonded_type_dihe_>& terms)
{
    t.m_dihes = {{0, 1, 2, 3, 0, (int)terms.size()}};
    t.m_types_dihe = terms;
    t.m_dihe_types.clear();
    for (size_t k = 0; k < terms.size(); k++) t.m_dihe_types.push_back((int)k);
    t.m_ndihes = 1;
}

void oneImproper(CmdCore_BondTerms& t, const tbonded_type_impr_& p)
{
    t.m_imprs = {{0, 1, 2, 3, 0, 1}};
    t.m_types_impr = {p};
    t.m_impr_types = {0};
    t.m_nimprs = 1;
}

// d(sum of energies)/dx by central differences, h in A
std::vector<double> numericGradient(const CmdCore_BondTerms& t, Atoms& at, double h)
{
    std::vector<double> g(at.x.size());
    for (size_t k = 0; k < at.x.size(); k++) {
        const double x0 = at.x[k];
        at.x[k] = x0 + h;
        const double ep = totalEnergy(t, at);
        at.x[k] = x0 - h;
        const double em = totalEnergy(t, at);
        at.x[k] = x0;
        g[k] = (ep - em) / (2 * h);
    }
    return g;
}

}  // namespace

// ------------------------------------------------------------- energies

TEST(BondKernels, BondAndUreyBradleyWithoutHalf)
{
    CmdCore_BondTerms t;
    oneBond(t, 300.0, 1.0);
    Atoms at({0, 0, 0, 1.1, 0, 0});
    EXPECT_TRUE(NearRel(3.0, t.calcforce_bonds(at.arrays()), 1e-14));
    // D = 60 along the bond, equal and opposite
    EXPECT_TRUE(NearRel(-60.0, at.g[0], 1e-13));
    EXPECT_TRUE(NearRel(60.0, at.g[3], 1e-13));
    for (int d : {1, 2, 4, 5}) EXPECT_EQ(at.g[(size_t)d], 0.0);

    // the same numbers from the Urey-Bradley record of an angle's end atoms
    CmdCore_BondTerms u;
    u.m_ureys = {{0, 1, 0}};
    u.m_types_urey = {{300.0, 1.0}};
    u.m_nureys = 1;
    at.clearGradient();
    EXPECT_TRUE(NearRel(3.0, u.calcforce_ureys(at.arrays()), 1e-14));
    EXPECT_TRUE(NearRel(60.0, at.g[3], 1e-13));

    // at the equilibrium length: nothing
    Atoms eq({0, 0, 0, 0, 1.0, 0});
    EXPECT_EQ(t.calcforce_bonds(eq.arrays()), 0.0);
    for (double v : eq.g) EXPECT_EQ(v, 0.0);
}

TEST(BondKernels, AngleAtRightAngle)
{
    CmdCore_BondTerms t;
    t.m_angls = {{0, 1, 2, 0}};
    t.m_types_angl = {{50.0, 100.0 * kDeg}};
    t.m_nangls = 1;
    Atoms at({1, 0, 0, 0, 0, 0, 0, 2, 0});
    const double d = -10.0 * kDeg;
    EXPECT_TRUE(NearRel(50.0 * d * d, t.calcforce_angls(at.arrays()), 1e-14));
    // dtheta/dp1 = -(1/|u|) y: moving atom 0 toward atom 2 closes the angle
    EXPECT_TRUE(NearRel(2 * 50.0 * d * -1.0, at.g[1], 1e-13));
    EXPECT_TRUE(NearRel(2 * 50.0 * d * -0.5, at.g[6], 1e-13));
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 3; c++) sum[c] += at.g[(size_t)(3 * i + c)];
    for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-13);
}

TEST(BondKernels, DihedralTransCisAndTwoTerms)
{
    CmdCore_BondTerms t;
    oneDihedral(t, {{1.0, 1.0, 0.0}});
    Atoms trans(dihedralPoints(kPi)), cis(dihedralPoints(0.0));
    EXPECT_NEAR(t.calcforce_dihes(trans.arrays()), 0.0, 1e-14);
    EXPECT_TRUE(NearRel(2.0, t.calcforce_dihes(cis.arrays()), 1e-14));
    EXPECT_NEAR(CmdCore_BondTerms::calcdihe(&trans.x[0], &trans.x[3], &trans.x[6], &trans.x[9]), kPi, 1e-14);
    EXPECT_NEAR(CmdCore_BondTerms::calcdihe(&cis.x[0], &cis.x[3], &cis.x[6], &cis.x[9]), 0.0, 1e-14);
    const double phi = 60.0 * kDeg;
    Atoms p(dihedralPoints(phi));
    EXPECT_NEAR(CmdCore_BondTerms::calcdihe(&p.x[0], &p.x[3], &p.x[6], &p.x[9]), phi, 1e-14);
    EXPECT_NEAR(CmdCore_BondTerms::calcdihe(&p.x[9], &p.x[6], &p.x[3], &p.x[0]), phi, 1e-14);  // read backwards
    Atoms neg(dihedralPoints(-phi));
    EXPECT_NEAR(CmdCore_BondTerms::calcdihe(&neg.x[0], &neg.x[3], &neg.x[6], &neg.x[9]), -phi, 1e-14);

    // both cosine terms and both derivatives
    oneDihedral(t, {{1.0, 1.0, 0.0}, {0.5, 2.0, kPi}});
    const double e = t.calcforce_dihes(p.arrays());
    EXPECT_TRUE(NearRel(1.0 * (1 + std::cos(phi)) + 0.5 * (1 + std::cos(2 * phi - kPi)), e, 1e-14));
    const double D = -1.0 * std::sin(phi) - 2 * 0.5 * std::sin(2 * phi - kPi);
    double g1[3], g2[3], g3[3], g4[3];
    CmdCore_BondTerms::calcdihe(&p.x[0], &p.x[3], &p.x[6], &p.x[9], g1, g2, g3, g4);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(p.g[(size_t)c], D * g1[c], 1e-13);
        EXPECT_NEAR(p.g[(size_t)(9 + c)], D * g4[c], 1e-13);
    }
}

TEST(BondKernels, HarmonicImproperFoldsTheDifference)
{
    CmdCore_BondTerms t;
    oneImproper(t, {40.0, 0.0, 0});
    Atoms small(dihedralPoints(0.1));
    EXPECT_TRUE(NearRel(0.01 * 40.0, t.calcforce_imprs(small.arrays()), 1e-13));
    // psi0 = -3.1, psi = 3.1: a deviation of 2 pi - 6.2, not 6.2
    oneImproper(t, {40.0, -3.1, 0});
    Atoms across(dihedralPoints(3.1));
    const double d = 6.2 - 2 * kPi;
    EXPECT_TRUE(NearRel(40.0 * d * d, t.calcforce_imprs(across.arrays()), 1e-12));
    // the cosine form of an improper is a dihedral's
    oneImproper(t, {2.0, kPi, 2});
    Atoms c(dihedralPoints(0.7));
    EXPECT_TRUE(NearRel(2.0 * (1 + std::cos(2 * 0.7 - kPi)), t.calcforce_imprs(c.arrays()), 1e-13));
}

// A grid of n = 4 (90 degrees a cell) whose cell (a, b) holds 10a + b + t + 2u.
TEST(BondKernels, CmapCellsAtTheSeam)
{
    CmdCore_BondTerms t;
    const int n = 4;
    t.m_cmap_coef.assign((size_t)(n * n * 16), 0.0);
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++) {
            double* c = &t.m_cmap_coef[(size_t)(16 * (a * n + b))];
            c[0] = 10 * a + b;
            c[4] = 1.0;  // t
            c[1] = 2.0;  // u
        }
    t.m_types_cmap = {{n, 0, n / 360.0}};
    t.m_cmaps = {{{0, 1, 2, 3, 4, 5, 6, 7}, 0}};
    t.m_ncmaps = 1;
    auto energyAt = [&](double phi, double psi) {
        std::vector<double> x = dihedralPoints(phi), y = dihedralPoints(psi);
        for (double& v : y) v += 10.0;  // the second dihedral apart from the first
        x.insert(x.end(), y.begin(), y.end());
        Atoms at(x);
        return t.calcforce_cmaps(at.arrays());
    };
    EXPECT_NEAR(energyAt(-kPi, -kPi), 0.0, 1e-12);
    EXPECT_NEAR(energyAt(kPi, -kPi), 0.0, 1e-12);   // +180 is cell 0 at t = 0
    EXPECT_NEAR(energyAt(kPi, kPi), 0.0, 1e-12);
    EXPECT_NEAR(energyAt(kPi - 1e-9, -kPi), 31.0, 1e-6);  // cell n-1 near t = 1
    EXPECT_NEAR(energyAt(-kPi / 4, kPi / 4), 10 * 1 + 2 + 0.5 + 2 * 0.5, 1e-12);
}

// ------------------------------------------------------ special geometries

TEST(BondKernels, NearlyLinearAngleKeepsTheTrueGradient)
{
    CmdCore_BondTerms t;
    t.m_angls = {{0, 1, 2, 0}};
    t.m_types_angl = {{40.0, 109.5 * kDeg}};
    t.m_nangls = 1;
    // 1e-4 rad from linear: the gradient is the energy's, no kick on x
    Atoms at({-1.0, 1e-4, 0, 0, 0, 0, 1.2, 0, 0});
    at.clearGradient();
    t.calcforce_angls(at.arrays());
    const std::vector<double> analytic = at.g;
    const std::vector<double> numeric = numericGradient(t, at, 1e-7);
    EXPECT_TRUE(tavirtest::ArrayNearRel(numeric.data(), analytic.data(), 3, 3, 1e-6));
    // on the line: finite energy, no gradient, no NaN
    Atoms line({-1.0, 0, 0, 0, 0, 0, 1.2, 0, 0});
    const double e = t.calcforce_angls(line.arrays());
    EXPECT_TRUE(NearRel(40.0 * std::pow(kPi - 109.5 * kDeg, 2), e, 1e-14));
    for (double v : line.g) EXPECT_EQ(v, 0.0);
}

TEST(BondKernels, ZeroLengthsGiveNoGradientAndAreCounted)
{
    CmdCore_BondTerms t;
    oneBond(t, 300.0, 1.0);
    t.m_ureys = {{0, 1, 0}};
    t.m_types_urey = {{10.0, 2.0}};
    t.m_nureys = 1;
    t.m_angls = {{0, 1, 2, 0}};
    t.m_types_angl = {{50.0, 90.0 * kDeg}};
    t.m_nangls = 1;
    oneDihedral(t, {{1.0, 3.0, 0.0}});
    // atoms 0 and 1 on one point, 2 and 3 on the line through it
    Atoms at({1, 1, 1, 1, 1, 1, 2, 1, 1, 3, 1, 1});
    int degenerate = 0;
    const tbonded_arrays_ a = at.arrays(&degenerate);
    EXPECT_TRUE(NearRel(300.0, t.calcforce_bonds(a), 1e-14));
    EXPECT_TRUE(NearRel(40.0, t.calcforce_ureys(a), 1e-14));
    EXPECT_TRUE(NearRel(50.0 * std::pow(kPi / 2, 2), t.calcforce_angls(a), 1e-14));
    EXPECT_TRUE(NearRel(2.0, t.calcforce_dihes(a), 1e-14));  // phi taken as 0
    EXPECT_EQ(degenerate, 4);
    for (double v : at.g) EXPECT_EQ(v, 0.0);
}

TEST(BondKernels, AllFixedTermsAreSkipped)
{
    CmdCore_BondTerms t;
    oneBond(t, 300.0, 1.0);
    Atoms at({0, 0, 0, 1.1, 0, 0});
    at.fixed = {1, 1};
    EXPECT_EQ(t.calcforce_bonds(at.arrays(nullptr, true)), 0.0);
    for (double v : at.g) EXPECT_EQ(v, 0.0);
    // one mobile atom: the whole term, gradient on the fixed atom included
    at.fixed = {1, 0};
    EXPECT_TRUE(NearRel(3.0, t.calcforce_bonds(at.arrays(nullptr, true)), 1e-14));
    EXPECT_TRUE(NearRel(-60.0, at.g[0], 1e-13));
}

TEST(BondKernels, KernelsReadThroughTheIndexMap)
{
    CmdCore_BondTerms t;
    oneBond(t, 300.0, 1.0);
    // topology atoms 0 and 1 sit at internal places 2 and 0
    Atoms at({1.1, 0, 0, 9, 9, 9, 0, 0, 0});
    at.o2n = {2, 0, 1};
    EXPECT_TRUE(NearRel(3.0, t.calcforce_bonds(at.arrays()), 1e-14));
    EXPECT_TRUE(NearRel(-60.0, at.g[6], 1e-13));
    EXPECT_TRUE(NearRel(60.0, at.g[0], 1e-13));
    EXPECT_EQ(at.g[3], 0.0);
}

// ------------------------------------------------- gradients of every kind

TEST(BondKernels, GradientsAreTheEnergysDerivatives)
{
    // ten atoms of a crooked chain with every kind of term among them
    Atoms at({0.00, 0.00, 0.00,  1.52, 0.10, -0.05, 2.05, 1.48, 0.12,  3.55, 1.61, 0.31,  4.12, 2.95, 0.05,
              5.60, 3.02, 0.44,  6.21, 4.33, -0.10, 7.70, 4.52, 0.21,  8.05, 5.93, -0.35, 9.48, 6.20, 0.18});
    CmdCore_BondTerms t;
    for (int i = 0; i < 9; i++) t.m_bonds.push_back({i, i + 1, i % 2});
    t.m_types_bond = {{340.0, 1.53}, {410.0, 1.47}};
    for (int i = 0; i < 8; i++) t.m_angls.push_back({i, i + 1, i + 2, i % 2});
    t.m_types_angl = {{50.0, 111.0 * kDeg}, {35.0, 118.0 * kDeg}};
    for (int i = 0; i < 8; i += 2) t.m_ureys.push_back({i, i + 2, 0});
    t.m_types_urey = {{22.5, 2.18}};
    t.m_types_dihe = {{1.6, 1.0, 0.0}, {2.5, 2.0, kPi}, {0.2, 3.0, 0.3}};
    for (int i = 0; i < 7; i++) {
        t.m_dihes.push_back({i, i + 1, i + 2, i + 3, (int)t.m_dihe_types.size(), 1 + i % 3});
        for (int c = 0; c < 1 + i % 3; c++) t.m_dihe_types.push_back(c);
    }
    t.m_types_impr = {{120.0, 0.2, 0}, {3.0, kPi, 2}};
    t.m_imprs = {{2, 1, 3, 0, 0, 1}, {5, 4, 6, 3, 1, 2}};
    t.m_impr_types = {0, 0, 1};
    // a smooth map for the CMAP term from the force field's own fit
    CdaZuro_Cmap map;
    std::string text = "C NH1 CT1 C NH1 CT1 C NH1 24";
    for (int i = 0; i < 24; i++)
        for (int j = 0; j < 24; j++)
            text += " " + std::to_string(0.8 * std::sin(i * kPi / 12) + 0.5 * std::cos(j * kPi / 12 + 0.3) +
                                         0.2 * std::sin((i + j) * kPi / 12));
    ASSERT_TRUE(map.set(CmdString(text.c_str()), CmdString("test")));
    t.m_cmap_coef.assign(map.m_coef, map.m_coef + 24 * 24 * 16);
    t.m_types_cmap = {{24, 0, 24 / 360.0}};
    t.m_cmaps = {{{1, 2, 3, 4, 2, 3, 4, 5}, 0}, {{4, 5, 6, 7, 5, 6, 7, 8}, 0}};
    t.m_nbonds = (int)t.m_bonds.size();
    t.m_nangls = (int)t.m_angls.size();
    t.m_nureys = (int)t.m_ureys.size();
    t.m_ndihes = (int)t.m_dihes.size();
    t.m_nimprs = (int)t.m_imprs.size();
    t.m_ncmaps = (int)t.m_cmaps.size();

    const double e = totalEnergy(t, at);
    ASSERT_TRUE(std::isfinite(e));
    const std::vector<double> analytic = at.g;
    const std::vector<double> numeric = numericGradient(t, at, 1e-5);
    EXPECT_TRUE(tavirtest::ArrayNearRel(numeric.data(), analytic.data(), at.n(), 3, 1e-6));
}

// ------------------------------------------------------------------ packing

namespace {

// A force field of bonds 0..7, angles, dihedrals 0..9, impropers and one
// CMAP grid, entries told apart by their force constants.
void fillForceField(CdaZuro& ff)
{
    for (int k = 0; k < 8; k++) {
        ff.m_bonds.emplace_back();
        ff.m_bonds.back().m_k = 100.0 + k;
        ff.m_bonds.back().m_b0 = 1.0 + 0.01 * k;
    }
    const double angles[4][4] = {{50, 109.5, -1, -1}, {40, 120, 0.0, 2.5}, {30, 100, 20, 2.44}, {45, 110, -40, 2.0}};
    for (const auto& a : angles) {
        ff.m_angls.emplace_back();
        ff.m_angls.back().m_k = a[0];
        ff.m_angls.back().m_theta0 = a[1];
        ff.m_angls.back().m_kub = a[2];
        ff.m_angls.back().m_s0 = a[3];
    }
    for (int k = 0; k < 10; k++) {
        ff.m_dihes.emplace_back();
        ff.m_dihes.back().m_k = 0.1 * k;
        ff.m_dihes.back().m_n = 1 + k % 3;
        ff.m_dihes.back().m_delta = 180.0;
    }
    for (int k = 0; k < 3; k++) {
        ff.m_imprs.emplace_back();
        ff.m_imprs.back().m_k = 10.0 * (k + 1);
        ff.m_imprs.back().m_psi0 = k == 1 ? 180.0 : 0.0;
        ff.m_imprs.back().m_n = 0;
    }
}

}  // namespace

TEST(BondPacking, TablesHoldTheUsedEntriesInForceFieldOrder)
{
    CdaZuro ff;
    fillForceField(ff);
    CmdPSF psf;
    const int bondTypes[4] = {7, 2, -1, 7};
    for (int k = 0; k < 4; k++) {
        psf.m_bonds.emplace_back(k, k + 1);
        psf.m_bonds.back().m_itype = bondTypes[k];
    }
    const int anglTypes[5] = {0, 1, 2, 3, -1};
    for (int k = 0; k < 5; k++) {
        psf.m_angls.emplace_back(k, k + 1, k + 2);
        psf.m_angls.back().m_itype = anglTypes[k];
    }
    psf.m_dihes.emplace_back(0, 1, 2, 3);
    psf.m_dihes.back().m_itypes = {-1, 4, -1, 9};
    psf.m_dihes.emplace_back(1, 2, 3, 4);
    psf.m_dihes.back().m_itypes = {-1, -1};
    psf.m_dihes.emplace_back(2, 3, 4, 5);
    psf.m_dihes.back().m_itypes = {4};
    const std::vector<std::vector<int>> imprTypes = {{}, {2}, {-1}, {1}, {}};
    for (size_t k = 0; k < imprTypes.size(); k++) {
        psf.m_imprs.emplace_back((int)k, (int)k + 1, (int)k + 2, (int)k + 3);
        psf.m_imprs.back().m_itypes = imprTypes[k];
    }

    CmdCore_BondTerms t;
    tavirtest::LogCapture log;
    ASSERT_TRUE(t.InitAndBuild(&psf, &ff)) << log.text();
    // bonds: entries 2 and 7, in that order; the unparameterised bond left out
    ASSERT_EQ(t.m_nbonds, 3);
    ASSERT_EQ(t.m_ntypes_bond, 2);
    EXPECT_EQ(t.m_types_bond[0].k, 102.0);
    EXPECT_EQ(t.m_types_bond[1].k, 107.0);
    EXPECT_EQ(t.m_bonds[0].itype, 1);
    EXPECT_EQ(t.m_bonds[1].itype, 0);
    EXPECT_EQ(t.m_bonds[2].itype, 1);
    EXPECT_EQ(t.m_bonds[2].i, 3);
    // angles in radians; Urey-Bradley terms where the entry gives a distance
    ASSERT_EQ(t.m_nangls, 4);
    EXPECT_DOUBLE_EQ(t.m_types_angl[0].theta0, 1.911135530933791);
    ASSERT_EQ(t.m_nureys, 3);  // Kub 0 kept; Kub -40 kept; no distance: none
    EXPECT_EQ(t.m_ntypes_urey, 3);
    EXPECT_EQ(t.m_types_urey[0].k, 0.0);
    EXPECT_EQ(t.m_types_urey[0].s0, 2.5);
    EXPECT_EQ(t.m_ureys[0].i, 1);
    EXPECT_EQ(t.m_ureys[0].k, 3);
    // dihedrals: (4, 9) remapped; the one without entries left out
    ASSERT_EQ(t.m_ndihes, 2);
    ASSERT_EQ(t.m_ntypes_dihe, 2);
    EXPECT_EQ(t.m_dihes[0].count, 2);
    EXPECT_EQ(t.m_dihe_types[(size_t)t.m_dihes[0].first], 0);
    EXPECT_EQ(t.m_dihe_types[(size_t)t.m_dihes[0].first + 1], 1);
    EXPECT_EQ(t.m_dihes[1].i, 2);
    EXPECT_EQ(t.m_dihe_types[(size_t)t.m_dihes[1].first], 0);
    EXPECT_DOUBLE_EQ(t.m_types_dihe[1].delta, kPi);
    // impropers: the parameterised ones in topology order, psi0 in (-pi, pi]
    ASSERT_EQ(t.m_nimprs, 2);
    EXPECT_EQ(t.m_imprs[0].i, 1);
    EXPECT_EQ(t.m_imprs[1].i, 3);
    EXPECT_EQ(t.m_types_impr[0].k, 20.0);
    EXPECT_DOUBLE_EQ(t.m_types_impr[0].psi0, kPi);
    EXPECT_EQ(t.m_ncmaps, 0);
    EXPECT_TRUE(t.m_cmaps.empty() && t.m_types_cmap.empty());

    // a second build gives the same tables
    CmdCore_BondTerms again;
    ASSERT_TRUE(again.InitAndBuild(&psf, &ff));
    ASSERT_TRUE(again.InitAndBuild(&psf, &ff));
    EXPECT_EQ(again.m_nbonds, t.m_nbonds);
    EXPECT_EQ(again.m_dihe_types, t.m_dihe_types);
    EXPECT_EQ(again.m_nureys, t.m_nureys);
}

TEST(BondPacking, EntryBeyondTheForceFieldIsRefused)
{
    CdaZuro ff;
    fillForceField(ff);
    CmdPSF psf;
    psf.m_bonds.emplace_back(0, 1);
    psf.m_bonds.back().m_itype = 8;
    CmdCore_BondTerms t;
    tavirtest::LogCapture log;
    EXPECT_FALSE(t.InitAndBuild(&psf, &ff));
    EXPECT_TRUE(log.has("** a bond term names parameter entry 8, the force field holds 8 such entries")) << log.text();
    EXPECT_EQ(t.m_nbonds, 0);
    EXPECT_FALSE(t.InitAndBuild(nullptr, &ff));
}

TEST(BondPacking, OwnershipFollowsTheLowestInternalIndex)
{
    CmdCore_BondTerms t;
    oneBond(t, 300.0, 1.0);
    t.m_icbonds.assign(4, 0);
    std::vector<int> map(20);
    for (int i = 0; i < 20; i++) map[(size_t)i] = i;
    map[0] = 12;
    map[1] = 5;
    t.buildforce_ic(map.data(), 10, 20);
    EXPECT_EQ(t.m_icbonds[0], 0);
    t.buildforce_ic(map.data(), 0, 10);
    EXPECT_EQ(t.m_icbonds[0], 1);
    bool marks[20] = {};
    t.GatherExtAtomLists(marks, 0, 10, map.data());
    for (int p = 0; p < 20; p++) EXPECT_EQ(marks[p], p == 12) << p;
    // an owned-only evaluation skips what this process does not own
    t.buildforce_ic(map.data(), 10, 20);
    std::vector<double> x(60, 0.0);
    x[3 * 12] = 1.1;
    Atoms at(x);
    at.o2n = map;
    tbonded_arrays_ a = at.arrays();
    a.owned = true;
    EXPECT_EQ(t.calcforce_bonds(a), 0.0);
    a.owned = false;
    EXPECT_TRUE(NearRel(3.0, t.calcforce_bonds(a), 1e-14));
}
