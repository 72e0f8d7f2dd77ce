// Nonbonded kernels: against pair sums written out here (textbook forms,
// all pairs), the portable against the AVX-512 form, the tables against the
// analytic form, gradients against central differences of the energy, the
// image-pair virial against a strain of the system, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "force/mdimageatoms.h"
#include "force/mdnonbond.h"
#include "nonbond_testutil.h"
#include "numeric/mdcrystalunit.h"

using tavirtest::LogCapture;

namespace {

const double kC = 332.0716;

// A system ready for the kernels: force field, molecule, cell, images,
// arrays, parameter tables and pair lists.
struct Fixture {
    CdaZuro ff;
    CmdPSF psf;
    CmdCrystalUnit cell;
    CmdCore_ImageAtoms img;
    nbtest::Arrays ar;
    CmdCore_NonBondTerms nb;
    tmdcore_nbpara_ p;
    double box = 0.0;

    Fixture(int n, double L, bool periodic, int itypeele, uint64_t seed = 31)
    {
        LogCapture quiet;
        box = L;
        nbtest::smallForceField(&ff);
        nbtest::randomSystem(&psf, n, L, 2.2, periodic, seed, seed % 2 == 1);
        psf.BuildBondtable(true);
        p.nbcutoff = 7.0;
        p.swcutoff = 5.5;
        p.nblcutoff = 8.0;
        p.itypeele = itypeele;
        p.kapa = 0.45;
        p.nnbopt = 3;
        if (periodic) {
            const double c[6] = {L, L, L, 90, 90, 90};
            cell.Init("cubic", c);
        }
        ar.From(psf, &cell, &img);
        EXPECT_TRUE(nb.InitAndBuild(&psf, &ff, ar.q.data(), nullptr, p));
        Rebuild();
    }
    void Rebuild()
    {
        LogCapture quiet;
        if (cell.IsValid()) nbtest::buildImages(&img, cell, ar.x, p.nblcutoff);
        EXPECT_TRUE(nb.BuildNonbondTable2(ar.at, p));
    }
    // one kernel on the current positions; gradients cleared first
    bool Run(int mode, double* el, double* lj, double* vir = nullptr)
    {
        ar.Zero();
        if (mode == 0) return nb.CalcForce_nbonds_all(ar.at, p, el, lj, vir);
        if (mode == 3) return nb.CalcForce_nbonds_all_T3(ar.at, p, el, lj, vir);
        return nb.CalcForce_nbonds_all_T4(ar.at, p, el, lj, vir);
    }
    double Energy(int mode)
    {
        double el, lj;
        EXPECT_TRUE(Run(mode, &el, &lj));
        return el + lj;
    }
    std::vector<double> TotalGrad() const
    {
        std::vector<double> g = ar.grad;
        for (size_t k = 0; k < g.size(); k++) g[k] += ar.gradimg[k];
        return g;
    }
};

// The pair sums as their definitions: every pair i < j that is not
// excluded, every image atom with every atom, each within the cutoff;
// CHARMM force-switched LJ and the electrostatic forms; gradients of all
// atoms (images filed under their atoms).
struct Brute {
    double el = 0.0, lj = 0.0;
    std::vector<double> g;
};

Brute bruteForce(const Fixture& f)
{
    const tmdcore_nbpara_& p = f.p;
    const int n = f.ar.at.natoms;
    Brute b;
    b.g.assign((size_t)(3 * n), 0.0);
    const double roff = p.nbcutoff, ron = p.swcutoff;
    const double soft = p.nbsoft > 0.001 ? p.nbsoft : 0.0;
    auto pair = [&](int i, int j, const double* xi) {
        const double* xj = &f.ar.x[(size_t)(3 * j)];
        const double d[3] = {xj[0] - xi[0], xj[1] - xi[1], xj[2] - xi[2]};
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (!(r2 < roff * roff)) return;
        const double r = std::sqrt(r2), a = std::max(r, soft);
        const int ti = f.nb.m_atomsvdwt[(size_t)i], tj = f.nb.m_atomsvdwt[(size_t)j];
        const tmdcore_type_vdwp_& t = f.nb.m_types_vdwp[(size_t)(std::max(ti, tj) * (std::max(ti, tj) + 1) / 2 +
                                                                std::min(ti, tj))];
        // energy as a function of the distance used (a) and of r: dE/dr by
        // a central difference of the written-out form
        auto energy = [&](double aa, double rr, double* e) {
            double lj;
            if (rr <= ron) {
                lj = t.a * (std::pow(aa, -12) - std::pow(ron * roff, -6)) - t.b * (std::pow(aa, -6) - std::pow(ron * roff, -3));
            } else {
                const double k12 = std::pow(roff, 6) / (std::pow(roff, 6) - std::pow(ron, 6));
                const double k6 = std::pow(roff, 3) / (std::pow(roff, 3) - std::pow(ron, 3));
                lj = t.a * k12 * std::pow(std::pow(aa, -6) - std::pow(roff, -6), 2) -
                     t.b * k6 * std::pow(std::pow(aa, -3) - std::pow(roff, -3), 2);
            }
            const double Q = kC / p.eps * f.ar.q[(size_t)i] * f.ar.q[(size_t)j];
            if (p.itypeele == 0)
                *e = Q * std::erfc(p.kapa * aa) / aa;
            else if (p.itypeele == 1)
                *e = Q / aa * (1.0 + rr * rr * (1.0 / (roff * roff) - 2.0 / (aa * roff)));
            else
                *e = 0.0;
            return lj;
        };
        double e;
        b.lj += energy(a, r, &e);
        b.el += e;
        // G = (dE/dr)/r by a central difference of the written-out form;
        // with the soft clamp the kernels take the derivative in the
        // distance used, at the true distance's region
        const double hs = 1e-6 * a;
        double ep, em;
        const double ljp = energy(a + hs, soft > 0.0 ? r : r + hs, &ep);
        const double ljm = energy(a - hs, soft > 0.0 ? r : r - hs, &em);
        const double dE = (ljp + ep - ljm - em) / (2 * hs);
        const double G = dE / a;
        for (int c = 0; c < 3; c++) {
            b.g[(size_t)(3 * j + c)] += G * d[c];
            b.g[(size_t)(3 * i + c)] -= G * d[c];
        }
    };
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (!f.psf.isBond(i, j)) pair(i, j, &f.ar.x[(size_t)(3 * i)]);
    if (f.cell.IsValid()) {
        const double* T = f.cell.GetImgTransMat();
        for (int k = 0; k < f.img.GetImgAtomCount(); k++) {
            const int a = f.img.m_imgatoms[k].atom, t = f.img.m_imgatoms[k].image;
            const double P[3] = {f.ar.x[(size_t)(3 * a)] + T[3 * t], f.ar.x[(size_t)(3 * a + 1)] + T[3 * t + 1],
                                 f.ar.x[(size_t)(3 * a + 2)] + T[3 * t + 2]};
            for (int j = 0; j < n; j++) pair(a, j, P);
        }
    }
    return b;
}

double maxAbs(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

struct PathGuard {  // restores the kernel form at the end of a test
    const int form = nbk_form();
    ~PathGuard() { nbk_set_form(form); }
};

// the kernel forms the processor runs, the portable one first
std::vector<int> formsHere()
{
    std::vector<int> f;
    for (int k = NBK_PORTABLE; k <= nbk_cpu_form(); k++) f.push_back(k);
    return f;
}

}  // namespace

TEST(NonbondKernels, AnalyticEqualsThePairSumsWrittenOut)
{
    struct Case {
        const char* name;
        bool periodic;
        int itypeele;
        double nbsoft;
    } cases[] = {
        {"vacuum, shifted", false, 1, 0.0},
        {"periodic, shifted", true, 1, 0.0},
        {"periodic, Ewald real space", true, 0, 0.0},
        {"periodic, no electrostatics", true, 2, 0.0},
        {"vacuum, soft minimum distance", false, 2, 2.9},
    };
    PathGuard guard;
    for (const Case& c : cases)
        for (int form : formsHere()) {
            SCOPED_TRACE(std::string(c.name) + " (" + nbk_form_name(form) + " kernel)");
            ASSERT_TRUE(nbk_set_form(form));
            Fixture f(200, 2 * 8.0 + 1.0, c.periodic, c.itypeele);
            f.p.nbsoft = c.nbsoft;
            double el, lj;
            ASSERT_TRUE(f.Run(0, &el, &lj));
            const Brute b = bruteForce(f);
            EXPECT_NEAR(el, b.el, 1e-9 * std::max(1.0, std::fabs(b.el)));
            EXPECT_NEAR(lj, b.lj, 1e-10 * std::max(1.0, std::fabs(b.lj)));
            const std::vector<double> g = f.TotalGrad();
            const double scale = std::max(1.0, maxAbs(b.g));
            for (size_t k = 0; k < g.size(); k++) ASSERT_NEAR(g[k], b.g[k], 2e-7 * scale) << k;
        }
}

TEST(NonbondKernels, VectorFormsAgreeWithThePortableOne)
{
    if (nbk_cpu_form() == NBK_PORTABLE) GTEST_SKIP() << "the processor runs neither AVX2 with FMA nor AVX-512";
    PathGuard guard;
    for (int form : formsHere()) {
        if (form == NBK_PORTABLE) continue;
        for (int itypeele : {0, 1, 2})
            for (int mode : {0, 3, 4}) {
                SCOPED_TRACE(std::string(nbk_form_name(form)) + " itypeele " + std::to_string(itypeele) + " mode " +
                             std::to_string(mode));
                Fixture f(250, 2 * 8.0 + 1.5, true, itypeele, 42);
                // as built; then a shorter cutoff (tables anew, the same
                // lists); then moved atoms (lists anew, the same tables)
                for (int stage = 0; stage < 3; stage++) {
                    SCOPED_TRACE("stage " + std::to_string(stage));
                    if (stage == 1) f.p.nbcutoff = 6.5;
                    if (stage == 2) {
                        for (size_t k = 0; k < f.ar.x.size(); k++) f.ar.x[k] += 0.3 * std::sin(1.7 * (double)k);
                        f.Rebuild();
                    }
                    double e1, l1, e2, l2, v1[9] = {0}, v2[9] = {0};
                    ASSERT_TRUE(nbk_set_form(form));
                    ASSERT_TRUE(f.Run(mode, &e1, &l1, v1));
                    const std::vector<double> g1 = f.TotalGrad();
                    ASSERT_TRUE(nbk_set_form(NBK_PORTABLE));
                    ASSERT_TRUE(f.Run(mode, &e2, &l2, v2));
                    const std::vector<double> g2 = f.TotalGrad();
                    EXPECT_NEAR(e1, e2, 1e-12 * std::max(1.0, std::fabs(e2)));
                    EXPECT_NEAR(l1, l2, 1e-12 * std::max(1.0, std::fabs(l2)));
                    const double scale = std::max(1.0, maxAbs(g2));
                    for (size_t k = 0; k < g1.size(); k++) ASSERT_NEAR(g1[k], g2[k], 1e-11 * scale) << k;
                    for (int k = 0; k < 9; k++) EXPECT_NEAR(v1[k], v2[k], 1e-10 * std::max(1.0, std::fabs(v2[k])));
                }
            }
    }
}

// An evaluation without energies (the steps of a run that read none) gives
// the gradients of the evaluation with energies to the last bit, on every
// path and every kernel form, with and without a cell; its energies are 0
// and it leaves the virial alone.  (Teams of threads: the engine's test on
// real systems.)
TEST(NonbondKernels, WithoutEnergiesTheGradientsAreTheSame)
{
    PathGuard guard;
    for (int form : formsHere())
        for (bool periodic : {true, false})
            for (int itypeele : {0, 1, 2})
                for (int mode : {0, 3, 4}) {
                    if (itypeele == 0 && !periodic) continue;
                    SCOPED_TRACE(std::string(nbk_form_name(form)) + (periodic ? " periodic" : " vacuum") + " itypeele " +
                                 std::to_string(itypeele) + " mode " + std::to_string(mode));
                    ASSERT_TRUE(nbk_set_form(form));
                    Fixture f(250, 2 * 8.0 + 1.5, periodic, itypeele, 83);
                    double e1, l1, e2 = 1, l2 = 1, v1[9] = {0}, v2[9] = {0};
                    ASSERT_TRUE(f.Run(mode, &e1, &l1, v1));
                    const std::vector<double> g1 = f.TotalGrad();
                    f.p.benergy = false;
                    ASSERT_TRUE(f.Run(mode, &e2, &l2, v2));
                    const std::vector<double> g2 = f.TotalGrad();
                    EXPECT_EQ(e2, 0.0);
                    EXPECT_EQ(l2, 0.0);
                    for (double w : v2) EXPECT_EQ(w, 0.0);
                    EXPECT_NE(e1 + l1, 0.0);
                    if (periodic) EXPECT_NE(v1[0], 0.0);
                    for (size_t k = 0; k < g1.size(); k++) ASSERT_EQ(g1[k], g2[k]) << k;
                }
}

// The tables reproduce the analytic kernel within their interpolation
// error; the class-pair rows (T4) within the same.
TEST(NonbondKernels, TablesAgreeWithTheAnalyticForm)
{
    for (int itypeele : {0, 1}) {
        Fixture f(250, 2 * 8.0 + 1.5, true, itypeele, 44);
        double ea, la, e3, l3, e4, l4;
        ASSERT_TRUE(f.Run(0, &ea, &la));
        ASSERT_TRUE(f.Run(3, &e3, &l3));
        ASSERT_TRUE(f.Run(4, &e4, &l4));
        EXPECT_NEAR(e3, ea, 1e-7 * std::fabs(ea));
        EXPECT_NEAR(l3, la, 1e-6 * std::fabs(la));
        EXPECT_NEAR(e4 + l4, ea + la, 1e-6 * (std::fabs(ea) + std::fabs(la)));
        EXPECT_NE(l4, l3);  // the class pairs' electrostatics went to the second output
    }
}

// Every gradient is the derivative of its energy: central differences of
// the energy on the same lists, with the image atoms moving with their atoms.
TEST(NonbondKernels, GradientsAreCentralDifferencesOfTheEnergy)
{
    for (int mode : {0, 3, 4})
        for (int itypeele : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " itypeele " + std::to_string(itypeele));
            Fixture f(200, 2 * 8.0 + 1.0, true, itypeele, 47);
            double el, lj;
            ASSERT_TRUE(f.Run(mode, &el, &lj));
            const std::vector<double> g = f.TotalGrad();
            const double h = 1e-5;
            for (int a = 0; a < 200; a += 13)
                for (int c = 0; c < 3; c++) {
                    double& x = f.ar.x[(size_t)(3 * a + c)];
                    const double x0 = x;
                    x = x0 + h;
                    const double ep = f.Energy(mode);
                    x = x0 - h;
                    const double em = f.Energy(mode);
                    x = x0;
                    const double fd = (ep - em) / (2 * h);
                    EXPECT_NEAR(g[(size_t)(3 * a + c)], fd, 1e-6 * std::max(1.0, std::fabs(fd))) << a << " " << c;
                }
        }
}

// The virial W = -sum x (x) g over the atoms (before the image gradients are
// folded in) plus the kernels' image correction equals -dE/d(strain) when
// positions and cell deform together: x -> (1 + e) x.
TEST(NonbondKernels, ImagePairVirialEqualsMinusTheStrainDerivative)
{
    for (int mode : {0, 3}) {
        Fixture f(200, 2 * 8.0 + 0.5, true, 1, 53);
        double el, lj, vir[9] = {0};
        ASSERT_TRUE(f.Run(mode, &el, &lj, vir));
        const int n = f.ar.at.natoms;
        double W[9];
        for (int c = 0; c < 3; c++)
            for (int d = 0; d < 3; d++) {
                double s = 0.0;
                for (int k = 0; k < n; k++) s -= f.ar.x[(size_t)(3 * k + c)] * f.ar.grad[(size_t)(3 * k + d)];
                W[3 * c + d] = s + vir[3 * c + d];
            }
        const std::vector<double> x0 = f.ar.x;
        double T0[CmdCrystalUnit::kMaxImages][3];
        std::copy(&f.cell.m_imgtrans[0][0], &f.cell.m_imgtrans[0][0] + 3 * CmdCrystalUnit::kMaxImages, &T0[0][0]);
        // strain e_ab: component a of every position (and translation) gains
        // e times component b
        auto strained = [&](int a, int b, double e) {
            for (int k = 0; k < n; k++) f.ar.x[(size_t)(3 * k + a)] = x0[(size_t)(3 * k + a)] + e * x0[(size_t)(3 * k + b)];
            for (int t = 0; t < CmdCrystalUnit::kMaxImages; t++) f.cell.m_imgtrans[t][a] = T0[t][a] + e * T0[t][b];
            const double E = f.Energy(mode);
            f.ar.x = x0;
            f.ar.Point();
            std::copy(&T0[0][0], &T0[0][0] + 3 * CmdCrystalUnit::kMaxImages, &f.cell.m_imgtrans[0][0]);
            return E;
        };
        const double h = 1e-6;
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) {
                const double dE = (strained(a, b, h) - strained(a, b, -h)) / (2 * h);
                // dE/de_ab = sum g_a x_b = -W[3b + a]
                EXPECT_NEAR(W[3 * b + a], -dE, 1e-6 * std::max(1.0, std::fabs(dE))) << a << b;
            }
        // without image atoms the accumulator is unchanged
        double none[9] = {0};
        f.p.bskipnbimg = true;
        ASSERT_TRUE(f.Run(mode, &el, &lj, none));
        for (double v : none) EXPECT_EQ(v, 0.0);
    }
}

TEST(NonbondKernels, SkipFlagsLeaveTheirTermsOut)
{
    Fixture f(200, 2 * 8.0 + 1.0, true, 1, 59);
    double el, lj, el2, lj2;
    ASSERT_TRUE(f.Run(0, &el, &lj));
    f.p.bskipelec = true;
    ASSERT_TRUE(f.Run(0, &el2, &lj2));
    EXPECT_EQ(el2, 0.0);
    EXPECT_DOUBLE_EQ(lj2, lj);
    f.p.bskipelec = false;
    f.p.bskipvdw = true;
    for (int mode : {0, 3, 4}) {
        ASSERT_TRUE(f.Run(mode, &el2, &lj2));
        EXPECT_EQ(lj2, 0.0);
        EXPECT_NEAR(el2, el, 1e-7 * std::fabs(el));
    }
    // image pairs skipped: the energy of the same system without its cell
    f.p.bskipvdw = false;
    f.p.bskipnbimg = true;
    ASSERT_TRUE(f.Run(0, &el2, &lj2));
    CmdCore_NonBondTerms alone;
    nbtest::Arrays ar = f.ar;
    ar.at.cell = nullptr;
    ar.at.images = nullptr;
    ar.Point();
    LogCapture quiet;
    tmdcore_nbpara_ p = f.p;
    ASSERT_TRUE(alone.InitAndBuild(&f.psf, &f.ff, ar.q.data(), nullptr, p));
    ASSERT_TRUE(alone.BuildNonbondTable2(ar.at, p));
    double el3, lj3;
    ASSERT_TRUE(alone.CalcForce_nbonds_all(ar.at, p, &el3, &lj3, nullptr));
    EXPECT_NEAR(el2, el3, 1e-10 * std::fabs(el3));
    EXPECT_NEAR(lj2, lj3, 1e-10 * std::fabs(lj3));
    EXPECT_NE(el2, el);
}

TEST(NonbondKernels, TwoAtomsAtOnePositionAreAnError)
{
    PathGuard guard;
    for (int form : formsHere()) {
        SCOPED_TRACE(nbk_form_name(form));
        ASSERT_TRUE(nbk_set_form(form));
        Fixture f(60, 20.0, false, 1, 61);
        // atoms 0 and 30 are not excluded from each other
        for (int c = 0; c < 3; c++) f.ar.x[(size_t)(90 + c)] = f.ar.x[(size_t)c];
        f.Rebuild();
        LogCapture log;
        double el = 1, lj = 1;
        EXPECT_FALSE(f.Run(0, &el, &lj));
        EXPECT_TRUE(log.has("** atoms 1 and 31 sit at one position") || log.has("** atoms 31 and 1 sit at one position"))
            << log.text();
        EXPECT_EQ(el, 0.0);
        EXPECT_EQ(lj, 0.0);
        for (double g : f.ar.grad) ASSERT_EQ(g, 0.0);
        EXPECT_FALSE(f.Run(3, &el, &lj));
    }
    // a 1-4 pair
    Fixture f(12, 20.0, false, 1, 67);
    const tmdcore_nonb14& r = f.nb.m_nonb14s[0];
    for (int c = 0; c < 3; c++) f.ar.x[(size_t)(3 * r.j + c)] = f.ar.x[(size_t)(3 * r.i + c)];
    LogCapture log;
    double el, lj;
    EXPECT_FALSE(f.nb.CalcForce_nbond14s(f.ar.at, f.p, &el, &lj));
    EXPECT_TRUE(log.has("(a 1-4 pair) sit at one position")) << log.text();
}

// Pairs nearer than the tables' exact reach, sqrt(22 h) = 7 sqrt(22/700) =
// 1.2410 A here, take the exact form on both table paths, with and without
// energies, in every kernel form: the tables give the analytic kernel's
// energy and gradients but for the interpolation error of the other pairs
// (the first intervals of a table give energies of the wrong sign up to
// 1e11 kcal/mol; a pair left out or counted twice is 1e5 kcal/mol at the
// reach).  Pairs 1-31 and 31-46 of the fixture stand r apart (1-46 r
// sqrt(2)); the cases run from 0.05 A to both sides of the reach (just
// beyond it the tables compute the pairs, within their accuracy there:
// energy 4e-5, force 4e-4).
TEST(NonbondKernels, PairsWithinTheExactReachTakeTheExactForm)
{
    PathGuard guard;
    const double reach = std::sqrt(22.0 * 49.0 / 700.0);
    const double cases[] = {0.05, 0.26, 0.6, reach - 0.002, reach * (1.0 - 1e-13), reach + 0.002};
    for (int form : formsHere())
        for (const double r : cases)
            for (int mode : {3, 4}) {
                const bool beyond = r > reach;
                SCOPED_TRACE(std::string(nbk_form_name(form)) + " r " + std::to_string(r) + " mode " +
                             std::to_string(mode));
                ASSERT_TRUE(nbk_set_form(form));
                Fixture f(60, 20.0, false, 1, 61);
                // atoms 0, 30 and 45 are not excluded from each other
                for (int k = 0; k < 3; k++) {
                    f.ar.x[(size_t)(90 + k)] = f.ar.x[(size_t)k] + (k == 0 ? r : 0.0);
                    f.ar.x[(size_t)(135 + k)] = f.ar.x[(size_t)(90 + k)] + (k == 1 ? r : 0.0);
                }
                f.Rebuild();
                double ea, la, et, lt;
                ASSERT_TRUE(f.Run(0, &ea, &la));
                const std::vector<double> ga = f.TotalGrad();
                ASSERT_TRUE(f.Run(mode, &et, &lt));
                const std::vector<double> gt = f.TotalGrad();
                const double tolE = beyond ? 4e-5 : 1e-6, tolG = beyond ? 4e-4 : 1e-6;
                EXPECT_NEAR(et + lt, ea + la, tolE * std::fabs(ea + la));
                EXPECT_GT(ea + la, 1e4);
                const double scale = maxAbs(ga);
                for (size_t k = 0; k < gt.size(); k++) ASSERT_NEAR(gt[k], ga[k], tolG * scale) << k;
                // the gradients without energies, to the last bit
                f.p.benergy = false;
                ASSERT_TRUE(f.Run(mode, &et, &lt));
                EXPECT_EQ(et + lt, 0.0);
                const std::vector<double> g0 = f.TotalGrad();
                for (size_t k = 0; k < gt.size(); k++) ASSERT_EQ(g0[k], gt[k]) << k;
            }
}

TEST(NonbondKernels, KernelsRefuseSwitchingAtOrBeyondTheCutoff)
{
    Fixture f(60, 20.0, false, 1, 71);
    struct Case {
        double ron, roff;
    } cases[] = {{7.0, 7.0}, {8.0, 7.0}, {5.0, 0.0}, {5.0, -1.0}};
    for (const Case& c : cases) {
        f.p.swcutoff = c.ron;
        f.p.nbcutoff = c.roff;
        for (int mode : {0, 3}) {
            LogCapture log;
            double el, lj;
            EXPECT_FALSE(f.Run(mode, &el, &lj));
            EXPECT_TRUE(log.has("** ")) << log.text();
        }
        LogCapture log;
        double el, lj;
        EXPECT_FALSE(f.nb.CalcForce_nbond14s(f.ar.at, f.p, &el, &lj));
    }
}

// Tables follow the settings: a larger cutoff, another kappa or eps after a
// first evaluation rebuilds them (and never reads past a row).
TEST(NonbondKernels, TablesAreRebuiltWhenTheSettingsChange)
{
    Fixture f(200, 2 * 8.0 + 1.0, true, 0, 73);
    double e1, l1, ea, la;
    ASSERT_TRUE(f.Run(3, &e1, &l1));
    struct Change {
        double nbcutoff, swcutoff, kapa, eps;
        int itypeele;
    } changes[] = {{7.9, 5.5, 0.45, 1.0, 0}, {7.9, 6.5, 0.45, 1.0, 0}, {7.9, 6.5, 0.3, 1.0, 0},
                   {7.9, 6.5, 0.3, 2.0, 0},  {7.9, 6.5, 0.3, 2.0, 1}};
    for (const Change& c : changes) {
        f.p.nbcutoff = c.nbcutoff;
        f.p.swcutoff = c.swcutoff;
        f.p.kapa = c.kapa;
        f.p.eps = c.eps;
        f.p.itypeele = c.itypeele;
        LogCapture quiet;
        for (int mode : {3, 4}) {
            ASSERT_TRUE(f.Run(mode, &e1, &l1));
            ASSERT_TRUE(f.Run(0, &ea, &la));
            EXPECT_NEAR(e1 + l1, ea + la, 1e-6 * (std::fabs(ea) + std::fabs(la))) << c.nbcutoff << " " << mode;
        }
    }
}

// --------------------------------------------------------------- 1-4 pairs

TEST(NonbondKernels, OneFourPairsAsWrittenOut)
{
    Fixture f(120, 20.0, false, 1, 79);
    f.p.nb14fact = 0.5;
    f.ar.fixed[0] = f.ar.fixed[3] = 1;  // a fixed pair contributes nothing
    f.ar.Zero();
    double el, lj;
    ASSERT_TRUE(f.nb.CalcForce_nbond14s(f.ar.at, f.p, &el, &lj));
    double wel = 0.0, wlj = 0.0;
    const double roff = f.p.nbcutoff, ron = f.p.swcutoff;
    for (const tmdcore_nonb14& r : f.nb.m_nonb14s) {
        if (f.ar.fixed[(size_t)r.i] && f.ar.fixed[(size_t)r.j]) continue;
        const double* a = &f.ar.x[(size_t)(3 * r.i)];
        const double* b = &f.ar.x[(size_t)(3 * r.j)];
        const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2]));
        if (d >= roff) continue;
        const tmdcore_type_vdwp14_& t = f.nb.m_types_vdwp14[(size_t)r.itype];
        if (d <= ron)
            wlj += t.a * (std::pow(d, -12) - std::pow(ron * roff, -6)) - t.b * (std::pow(d, -6) - std::pow(ron * roff, -3));
        else
            wlj += t.a * std::pow(roff, 6) / (std::pow(roff, 6) - std::pow(ron, 6)) * std::pow(std::pow(d, -6) - std::pow(roff, -6), 2) -
                   t.b * std::pow(roff, 3) / (std::pow(roff, 3) - std::pow(ron, 3)) * std::pow(std::pow(d, -3) - std::pow(roff, -3), 2);
        wel += 0.5 * kC * f.ar.q[(size_t)r.i] * f.ar.q[(size_t)r.j] / d * std::pow(1 - d / roff, 2);
    }
    EXPECT_NEAR(el, wel, 1e-12 * std::max(1.0, std::fabs(wel)));
    EXPECT_NEAR(lj, wlj, 1e-12 * std::max(1.0, std::fabs(wlj)));
    // gradients: central differences
    const std::vector<double> g = f.ar.grad;
    auto energy = [&]() {
        double e, l;
        f.ar.Zero();
        f.nb.CalcForce_nbond14s(f.ar.at, f.p, &e, &l);
        return e + l;
    };
    for (int a = 1; a < 120; a += 7)
        for (int c = 0; c < 3; c++) {
            double& x = f.ar.x[(size_t)(3 * a + c)];
            const double x0 = x;
            x = x0 + 1e-5;
            const double ep = energy();
            x = x0 - 1e-5;
            const double em = energy();
            x = x0;
            EXPECT_NEAR(g[(size_t)(3 * a + c)], (ep - em) / 2e-5, 1e-6 * std::max(1.0, std::fabs(g[(size_t)(3 * a + c)])));
        }
}

// ------------------------------------------------------ Ewald exclusions

TEST(NonbondKernels, EwaldExclusionCorrection)
{
    Fixture f(120, 20.0, false, 0, 83);
    double e, et;
    ASSERT_TRUE(f.nb.CalcForce_ewexcls(f.ar.at, f.p, &e));
    const std::vector<double> g = f.ar.grad;
    f.ar.Zero();
    ASSERT_TRUE(f.nb.CalcForce_ewexcls_T3(f.ar.at, f.p, &et));
    double want = 0.0;
    for (int a = 0; a < 120; a++)
        for (int b = a + 1; b < 120; b++) {
            bool excluded = false;
            for (const CmdPSF_Bond& t : f.psf.m_bonds) excluded |= std::min(t.m_i, t.m_j) == a && std::max(t.m_i, t.m_j) == b;
            for (const CmdPSF_Angl& t : f.psf.m_angls) excluded |= std::min(t.m_i, t.m_k) == a && std::max(t.m_i, t.m_k) == b;
            if (!excluded) continue;
            const double* x = &f.ar.x[(size_t)(3 * a)];
            const double* y = &f.ar.x[(size_t)(3 * b)];
            const double r = std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
            want -= kC * f.ar.q[(size_t)a] * f.ar.q[(size_t)b] * std::erf(f.p.kapa * r) / r;
        }
    EXPECT_NEAR(e, want, 1e-10 * std::fabs(want));
    EXPECT_NEAR(et, e, 1e-8 * std::fabs(e));
    for (size_t k = 0; k < g.size(); k++) EXPECT_NEAR(f.ar.grad[k], g[k], 1e-6 * std::max(1.0, std::fabs(g[k])));
    // an excluded pair beyond the table (8 A) or in its first interval (below
    // 8/sqrt(800) = 0.283 A, interpolated from a knot at r = 0) is evaluated
    // analytically, and two excluded atoms at one position give the finite
    // limit; from the second interval on the table serves
    const tmdcore_ewexcl& s0 = f.nb.m_ewexcl[0];
    ASSERT_GT(s0.count, 0);
    const int b = f.nb.m_ewexcldata[(size_t)s0.start];
    for (double r : {9.0, 0.0, 0.17, 0.3}) {
        f.ar.x[(size_t)(3 * b)] = f.ar.x[0] + r;
        f.ar.x[(size_t)(3 * b + 1)] = f.ar.x[1];
        f.ar.x[(size_t)(3 * b + 2)] = f.ar.x[2];
        f.ar.Zero();
        ASSERT_TRUE(f.nb.CalcForce_ewexcls(f.ar.at, f.p, &e));
        f.ar.Zero();
        ASSERT_TRUE(f.nb.CalcForce_ewexcls_T3(f.ar.at, f.p, &et));
        EXPECT_NEAR(et, e, 1e-8 * std::fabs(e)) << r;
        EXPECT_TRUE(std::isfinite(e));
    }
}

// The primary-only and image-only forms split the whole sum.
TEST(NonbondKernels, PrimaryAndImagePartsAddUpToTheWhole)
{
    Fixture f(200, 2 * 8.0 + 1.0, true, 0, 89);
    for (int mode : {0, 3, 4}) {
        double el, lj, v[9] = {0}, ep, lp, ei, li, vi[9] = {0};
        ASSERT_TRUE(f.Run(mode, &el, &lj, v));
        f.ar.Zero();
        const bool ok = mode == 0 ? f.nb.CalcForce_nbonds(f.ar.at, f.p, &ep, &lp)
                        : mode == 4 ? f.nb.CalcForce_nbonds_T4(f.ar.at, f.p, &ep, &lp)
                                    : true;
        ASSERT_TRUE(ok);
        ASSERT_TRUE(mode == 0   ? f.nb.CalcForce_nbondsImg(f.ar.at, f.p, &ei, &li, vi)
                    : mode == 3 ? f.nb.CalcForce_nbondsImg_T3(f.ar.at, f.p, &ei, &li, vi)
                                : f.nb.CalcForce_nbondsImg_T4(f.ar.at, f.p, &ei, &li, vi));
        if (mode == 3) continue;  // no primary-only table form
        EXPECT_NEAR(ep + ei, el, 1e-9 * std::fabs(el));
        EXPECT_NEAR(lp + li, lj, 1e-9 * std::max(1.0, std::fabs(lj)));
        EXPECT_NE(ei, 0.0);
        for (int k = 0; k < 9; k++) EXPECT_NEAR(vi[k], v[k], 1e-9 * std::max(1.0, std::fabs(v[k])));
    }
}

// The list's range test of every vector form sets the bits of the portable
// one, but for pairs within rounding of the limit (the forms sum the squares
// in another order): 40 clusters of 8 slots in a 12 A box against the first
// four slots, limit 6.5 A.
TEST(NonbondKernels, RangeBitsOfEveryFormAreThePortableOnes)
{
    PathGuard guard;
    constexpr int ncl = 40;
    alignas(64) double x[8 * ncl], y[8 * ncl], z[8 * ncl];  // the kernels load whole clusters
    for (int s = 0; s < 8 * ncl; s++) {
        x[s] = 12.0 * std::fabs(std::sin(1.7 * s + 0.3));
        y[s] = 12.0 * std::fabs(std::sin(2.3 * s + 1.1));
        z[s] = 12.0 * std::fabs(std::sin(0.9 * s + 2.0));
    }
    std::vector<int> js(ncl);
    for (int k = 0; k < ncl; k++) js[k] = ncl - 1 - k;
    const double r2max = 6.5 * 6.5;
    ASSERT_TRUE(nbk_set_form(NBK_PORTABLE));
    std::vector<uint32_t> want(ncl);
    nbk_rangebits(x, y, z, 4, js.data(), ncl, r2max, want.data());
    int set = 0;
    for (uint32_t b : want) set += __builtin_popcount(b);
    EXPECT_GT(set, 100);
    EXPECT_LT(set, 32 * ncl - 100);
    for (int form : formsHere()) {
        SCOPED_TRACE(nbk_form_name(form));
        ASSERT_TRUE(nbk_set_form(form));
        std::vector<uint32_t> got(ncl, 0xdeadbeefu);
        nbk_rangebits(x, y, z, 4, js.data(), ncl, r2max, got.data());
        for (int k = 0; k < ncl; k++)
            for (int bit = 0; bit < 32; bit++) {
                if ((got[k] >> bit & 1u) == (want[k] >> bit & 1u)) continue;
                const int i = 4 + bit / 8, j = 8 * js[k] + bit % 8;
                const double dx = x[j] - x[i], dy = y[j] - y[i], dz = z[j] - z[i];
                EXPECT_NEAR(dx * dx + dy * dy + dz * dz, r2max, 1e-12 * r2max) << "cluster " << k << " bit " << bit;
            }
    }
}

// The names of TAVIR_KERNELS on processors of each kind: a name in any case,
// unset or empty for the processor's best, and the refusals with their
// messages (a form the processor lacks, a name of none).
TEST(NonbondKernels, KernelFormNamesAndRefusals)
{
    struct Case {
        const char* text;
        int cpu, want;
        const char* why;
    } cases[] = {
        {nullptr, NBK_AVX2, NBK_AVX2, ""},
        {"", NBK_AVX512, NBK_AVX512, ""},
        {"portable", NBK_AVX2, NBK_PORTABLE, ""},
        {"AVX2", NBK_AVX512, NBK_AVX2, ""},
        {"avx512", NBK_AVX512, NBK_AVX512, ""},
        {"avx512", NBK_AVX2, -1,
         "TAVIR_KERNELS=avx512 asks for a kernel form this processor lacks: it runs portable, avx2"},
        {"avx2", NBK_PORTABLE, -1, "TAVIR_KERNELS=avx2 asks for a kernel form this processor lacks: it runs portable"},
        {"sse", NBK_AVX512, -1,
         "TAVIR_KERNELS=sse names no kernel form: portable, avx2 or avx512 (this processor runs portable, avx2, avx512)"},
        {"avx", NBK_AVX2, -1,
         "TAVIR_KERNELS=avx names no kernel form: portable, avx2 or avx512 (this processor runs portable, avx2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        char why[240] = "x";
        EXPECT_EQ(nbk_parse_form(c.text, c.cpu, why, (int)sizeof why), c.want);
        EXPECT_STREQ(why, c.why);
    }
    // a form beyond the processor's is not taken
    PathGuard guard;
    if (nbk_cpu_form() < NBK_AVX512) EXPECT_FALSE(nbk_set_form(NBK_AVX512));
    EXPECT_FALSE(nbk_set_form(NBK_NFORMS));
    EXPECT_FALSE(nbk_set_form(-1));
}
