// Nonbonded parameter tables and spline tables: the error-function
// approximation, the tables against their functions (at knots and between),
// the switch, the pair table from the combination rule and NBFIX, the 1-4
// pairs, and the setup-file block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "force/mdnbmath.h"
#include "force/mdnonbond.h"
#include "force/numspline1d.h"
#include "nonbond_testutil.h"

using tavirtest::LogCapture;

namespace {

// the CHARMM force-switched Lennard-Jones energy, written out as published
double vfswitch(double A, double B, double r, double ron, double roff)
{
    if (r <= ron)
        return A * (std::pow(r, -12) - std::pow(ron * roff, -6)) - B * (std::pow(r, -6) - std::pow(ron * roff, -3));
    if (r >= roff) return 0.0;
    const double k12 = std::pow(roff, 6) / (std::pow(roff, 6) - std::pow(ron, 6));
    const double k6 = std::pow(roff, 3) / (std::pow(roff, 3) - std::pow(ron, 3));
    return A * k12 * std::pow(std::pow(r, -6) - std::pow(roff, -6), 2) -
           B * k6 * std::pow(std::pow(r, -3) - std::pow(roff, -3), 2);
}

tmdcore_nbpara_ cutoffPara(double roff = 12.0, double ron = 10.0)
{
    tmdcore_nbpara_ p;
    p.nbcutoff = roff;
    p.swcutoff = ron;
    p.nblcutoff = roff + 2.0;
    p.itypeele = 1;
    return p;
}

}  // namespace

TEST(NbMath, ErfcWithin3e11OfTheLibraryFunctionOn0To6)
{
    double worst = 0.0, worstErf = 0.0;
    for (int k = 0; k <= 600000; k++) {
        const double x = k * 1e-5;
        worst = std::max(worst, std::fabs(nbmath::Erfc(x) - std::erfc(x)));
        worstErf = std::max(worstErf, std::fabs(nbmath::Erf(x) - std::erf(x)));
    }
    EXPECT_LT(worst, 3e-11);
    EXPECT_LT(worstErf, 3e-11);
    EXPECT_NEAR(nbmath::Erfc(-1.0), 2.0 - std::erfc(1.0), 3e-11);
    EXPECT_NEAR(nbmath::Erf(-2.5), -std::erf(2.5), 3e-11);
}

TEST(NbMath, SwitchIsContinuousAtRonAndVanishesAtRoff)
{
    nbmath::SwitchConst s;
    s.Set(10.0, 12.0);
    const double A = 1.2e6, B = 1.1e3;
    double G1, G2;
    const double ron = 10.0, e = 1e-11;
    const double E1 = nbmath::LJSwitch(s, A, B, A * s.k6, B * s.k3, ron - e, (ron - e) * (ron - e), &G1);
    const double E2 = nbmath::LJSwitch(s, A, B, A * s.k6, B * s.k3, ron + e, (ron + e) * (ron + e), &G2);
    EXPECT_NEAR(E1, E2, 1e-13);  // the slope times the step
    EXPECT_NEAR(G1, G2, 1e-6 * std::fabs(G1));
    double G;
    EXPECT_EQ(nbmath::LJSwitch(s, A, B, A * s.k6, B * s.k3, 12.0, 144.0, &G), 0.0);
    EXPECT_EQ(G, 0.0);
    EXPECT_NEAR(nbmath::Elec(1, 3.0, 12.0, 144.0, 12.0, 0.34, &G), 0.0, 1e-15);
    EXPECT_NEAR(G, 0.0, 1e-15);
    for (double r : {2.0, 7.5, 10.0, 11.0, 11.99})
        EXPECT_NEAR(nbmath::LJSwitch(s, A, B, A * s.k6, B * s.k3, r, r * r, &G), vfswitch(A, B, r, 10.0, 12.0),
                    1e-12 * std::max(1.0, std::fabs(vfswitch(A, B, r, 10.0, 12.0))));
}

// Tables equal their functions at the knots; between knots the error of
// the cubic is measured and bounded (the figure of the tabulated path).
TEST(SplineTables, KnotsExactAndInterpolationErrorBounded)
{
    LogCapture log;
    const double roff = 12.0, ron = 10.0, kappa = 0.34;
    tmdcore_type_vdwp_ rec = {1.2e6, 1.1e3, 0, 0};
    CnumCubicSpline1D lj, el0, el1, ex;
    ASSERT_TRUE(lj.BuildLJTable3(1, &rec, ron, roff, 100));
    ASSERT_TRUE(el0.BuildElecTable3(roff, 100, kappa, 0));
    ASSERT_TRUE(el1.BuildElecTable3(roff, 100, kappa, 1));
    ASSERT_TRUE(ex.BuildElecExTable3(8.0, 100, kappa));
    EXPECT_EQ(lj.GetIntervals(), 1200);
    EXPECT_EQ(lj.GetNdatai(), 4 * 1201);
    EXPECT_NEAR(lj.GetSpacing(), 0.12, 1e-15);
    nbmath::SwitchConst s;
    s.Set(ron, roff);
    struct Row {
        const CnumCubicSpline1D* tab;
        double rmin, rmax;
        double (*f)(double r, double* dfdr);
        double boundE, boundG;
    } rows[] = {
        {&lj, 3.0, roff,
         [](double r, double* d) {
             nbmath::SwitchConst w;
             w.Set(10.0, 12.0);
             double G;
             const double E = nbmath::LJSwitch(w, 1.2e6, 1.1e3, 1.2e6 * w.k6, 1.1e3 * w.k3, r, r * r, &G);
             *d = G * r;
             return E;
         },
         2e-6, 4e-5},
        {&el0, 2.0, roff,
         [](double r, double* d) {
             double G;
             const double E = nbmath::Elec(0, 1.0, r, r * r, 12.0, 0.34, &G);
             *d = G * r;
             return E;
         },
         1e-7, 1e-5},
        {&el1, 2.0, roff,
         [](double r, double* d) {
             double G;
             const double E = nbmath::Elec(1, 1.0, r, r * r, 12.0, 0.34, &G);
             *d = G * r;
             return E;
         },
         1e-7, 1e-5},
        {&ex, 1.0, 8.0,
         [](double r, double* d) {
             const double x = 0.34 * r, f = nbmath::Erf(x) / r;
             *d = (nbmath::kTwoOverSqrtPi * 0.34 * std::exp(-x * x) - f) / r;
             return f;
         },
         1e-7, 1e-5},
    };
    for (const Row& row : rows) {
        const double h = row.tab->GetSpacing();
        double worstE = 0.0, worstG = 0.0, scaleE = 0.0, scaleG = 0.0;
        for (int k = 1; k < row.tab->GetIntervals(); k++) {
            const double sk = k * h, rk = std::sqrt(sk);
            if (rk < row.rmin) continue;
            double d, G;
            const double V = row.f(rk, &d);
            EXPECT_NEAR(row.tab->Eval(0, sk, &G), V, 1e-12 * std::max(1.0, std::fabs(V)));
            EXPECT_NEAR(G, d / rk, 1e-9 * std::max(1.0, std::fabs(d / rk)));
            for (double t : {0.25, 0.5, 0.75}) {
                const double s2 = (k + t) * h, r = std::sqrt(s2);
                if (r >= row.rmax) continue;
                const double Vt = row.f(r, &d);
                worstE = std::max(worstE, std::fabs(row.tab->Eval(0, s2, &G) - Vt));
                worstG = std::max(worstG, std::fabs(G - d / r));
                scaleE = std::max(scaleE, std::fabs(Vt));
                scaleG = std::max(scaleG, std::fabs(d / r));
            }
        }
        // relative to the largest value over the range of distances that
        // nonbonded pairs take (the measured figures are about half these)
        EXPECT_LT(worstE / scaleE, row.boundE) << row.rmin;
        EXPECT_LT(worstG / scaleG, row.boundG) << row.rmin;
        std::printf("table from %g A: largest error %.2e of the energy, %.2e of G\n", row.rmin, worstE / scaleE,
                    worstG / scaleG);
    }
    // the record after the last interval is zero: a pair at the end reads 0
    double G;
    EXPECT_EQ(lj.Eval(0, roff * roff, &G), 0.0);
    EXPECT_EQ(G, 0.0);
}

// The pair kernels compute the pairs of a table's first 22 intervals (r
// below sqrt(22 h)) with the exact form (mdnonbond.h).  From there on the
// tables hold a pair's energy within 4e-5 and its G within 4e-4 of the
// exact values, relative to the size of the repulsion and attraction terms
// (of the Coulomb term for the electrostatic rows), at every density from
// the least the command line takes (10 points per A) to the most (500),
// with short and long cutoffs: the LJ rows of TIP3P O-O and H-H and of a
// sulphur-hydrogen pair up to the switching distance (the kink of the force
// switch is another matter: at 10 points per A its interval errs by 2e-3 in
// G), and the Ewald and shifted electrostatic rows up to the cutoff.
TEST(SplineTables, FromTheExactReachOnTheTablesHoldTheirAccuracy)
{
    LogCapture quiet;
    auto rec = [](double eps, double rmin) {
        const double r6 = std::pow(rmin, 6);
        return tmdcore_type_vdwp_{eps * r6 * r6, 2.0 * eps * r6, 0, 0};
    };
    const tmdcore_type_vdwp_ recs[3] = {rec(0.1521, 3.5364), rec(0.046, 0.449), rec(0.1162, 3.3582)};
    const int kExact = CmdCore_NonBondTerms::kExactIntervals;
    for (double roff : {8.0, 12.0, 20.0})
        for (int ppa : {10, 32, 100, 500}) {
            SCOPED_TRACE("cutoff " + std::to_string(roff) + " points per A " + std::to_string(ppa));
            const double ron = roff - 1.5, kappa = 3.2 / roff;
            CnumCubicSpline1D lj, el0, el1;
            ASSERT_TRUE(lj.BuildLJTable3(3, recs, ron, roff, ppa));
            ASSERT_TRUE(el0.BuildElecTable3(roff, ppa, kappa, 0));
            ASSERT_TRUE(el1.BuildElecTable3(roff, ppa, kappa, 1));
            nbmath::SwitchConst sw;
            sw.Set(ron, roff);
            const double h = lj.GetSpacing();
            double worstE = 0.0, worstG = 0.0;
            for (int k = kExact; k < lj.GetIntervals(); k++)
                for (double t : {0.125, 0.375, 0.625, 0.875}) {
                    const double s2 = (k + t) * h, r = std::sqrt(s2);
                    double G, Gt;
                    // (the LJ rows up to the interval of the switching
                    // distance, where the force switch has a kink)
                    for (int row = 0; row < 3 && (k + 1) * h <= ron * ron; row++) {
                        const tmdcore_type_vdwp_& c = recs[row];
                        const double E = nbmath::LJSwitch(sw, c.a, c.b, c.a * sw.k6, c.b * sw.k3, r, s2, &G);
                        const double Et = lj.Eval(row, s2, &Gt);
                        const double ir6 = 1.0 / (s2 * s2 * s2);
                        const double size = (c.a * ir6 + c.b) * ir6, sizeG = (12.0 * c.a * ir6 + 6.0 * c.b) * ir6 / s2;
                        worstE = std::max(worstE, std::fabs(Et - E) / size);
                        worstG = std::max(worstG, std::fabs(Gt - G) / sizeG);
                    }
                    for (int kind = 0; kind < 2; kind++) {
                        const double E = nbmath::Elec(kind, 1.0, r, s2, roff, kappa, &G);
                        const double Et = (kind ? el1 : el0).Eval(0, s2, &Gt);
                        worstE = std::max(worstE, std::fabs(Et - E) * r);
                        worstG = std::max(worstG, std::fabs(Gt - G) * r * s2);
                    }
                }
            EXPECT_LT(worstE, 4e-5);
            EXPECT_LT(worstG, 4e-4);
        }
}

TEST(SplineTables, BadCutoffsAreRefused)
{
    const tmdcore_type_vdwp_ rec = {1.0, 1.0, 0, 0};
    struct Case {
        double ron, roff;
        int ppa;
    } cases[] = {{10, 10, 100}, {12, 10, 100}, {-1, 10, 100}, {5, 0, 100}, {5, -3, 100}, {5, 10, 9}};
    for (const Case& c : cases) {
        LogCapture log;
        CnumCubicSpline1D t;
        EXPECT_FALSE(t.BuildLJTable3(1, &rec, c.ron, c.roff, c.ppa)) << c.ron << " " << c.roff;
        EXPECT_TRUE(log.has("** ")) << log.text();
        EXPECT_EQ(t.GetData(), nullptr);
    }
}

// ------------------------------------------------------------ pair table

TEST(NonbondTables, CombinationRuleNbfixAndMergedTypes)
{
    CdaZuro ff;
    nbtest::smallForceField(&ff);
    ff.AddParaType("OY", 12.0, 0, 0, 0);  // the twin of OX without NBFIX
    nbtest::addEntry(ff.m_vdws, "OY 0.0 -0.120 1.700");
    ff.CheckAndBuild_para();
    CmdPSF psf;
    for (int t = 0; t < 6; t++) nbtest::addAtom(&psf, t, 0.0, 3.0 * t, 0, 0);
    CmdCore_NonBondTerms nb;
    LogCapture log;
    const std::vector<double> q(6, 0.0);
    ASSERT_TRUE(nb.InitAndBuild(&psf, &ff, q.data(), nullptr, cutoffPara()));
    // CA and CB merge; OX keeps its identity (NBFIX), and so does its twin OY
    EXPECT_EQ(nb.m_atomsvdwt[0], nb.m_atomsvdwt[1]);
    EXPECT_NE(nb.m_atomsvdwt[3], nb.m_atomsvdwt[5]);
    EXPECT_EQ(nb.m_ntypes_vdwp, 5 * 6 / 2);
    const double eps[6] = {-0.110, -0.110, -0.022, -0.120, -0.200, -0.120};
    const double rh[6] = {2.0, 2.0, 1.32, 1.7, 1.85, 1.7};
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
            const int a = nb.m_atomsvdwt[(size_t)i], b = nb.m_atomsvdwt[(size_t)j];
            const tmdcore_type_vdwp_& r = nb.m_types_vdwp[(size_t)(std::max(a, b) * (std::max(a, b) + 1) / 2 +
                                                                  std::min(a, b))];
            double A, B;
            if ((i == 3 && j == 4) || (i == 4 && j == 3)) {
                A = 0.3 * std::pow(3.3, 12);
                B = 2 * 0.3 * std::pow(3.3, 6);
            } else {
                const double e = std::sqrt(eps[i] * eps[j]), rm = rh[i] + rh[j];
                A = e * std::pow(rm, 12);
                B = 2 * e * std::pow(rm, 6);
            }
            EXPECT_NEAR(r.a, A, 1e-12 * A) << i << " " << j;
            EXPECT_NEAR(r.b, B, 1e-12 * B) << i << " " << j;
        }
}

// The 1-4 pairs are the dihedral ends that are neither 1-2 nor 1-3
// partners (in a five-membered ring some are), each pair once.
TEST(NonbondTables, OneFourPairsAndExclusions)
{
    CdaZuro ff;
    nbtest::smallForceField(&ff);
    CmdPSF psf;
    nbtest::randomSystem(&psf, 24, 20.0, 1.0, false, 5);
    std::set<std::pair<int, int>> p12, p13, p14;
    for (const CmdPSF_Bond& b : psf.m_bonds) p12.insert({std::min(b.m_i, b.m_j), std::max(b.m_i, b.m_j)});
    for (const CmdPSF_Angl& a : psf.m_angls) p13.insert({std::min(a.m_i, a.m_k), std::max(a.m_i, a.m_k)});
    for (const CmdPSF_Dihe& d : psf.m_dihes) {
        const std::pair<int, int> e = {std::min(d.m_i, d.m_l), std::max(d.m_i, d.m_l)};
        if (!p12.count(e) && !p13.count(e)) p14.insert(e);
    }
    EXPECT_LT(p14.size(), psf.m_dihes.size());  // the ring removes some
    CmdCore_NonBondTerms nb;
    LogCapture log;
    std::vector<double> q(24, 0.1);
    ASSERT_TRUE(nb.InitAndBuild(&psf, &ff, q.data(), nullptr, cutoffPara()));
    std::set<std::pair<int, int>> got;
    for (const tmdcore_nonb14& r : nb.m_nonb14s) {
        EXPECT_LT(r.i, r.j);
        got.insert({r.i, r.j});
        // 1-4 constants from the types' 1-4 values (CA has its own)
        const int ti = psf.m_atoms[(size_t)r.i].m_itype, tj = psf.m_atoms[(size_t)r.j].m_itype;
        const double e14[5] = {-0.010, -0.110, -0.022, -0.120, -0.200}, r14[5] = {1.9, 2.0, 1.32, 1.7, 1.85};
        double A, B;
        if ((ti == 3 && tj == 4) || (ti == 4 && tj == 3)) {
            A = 0.3 * std::pow(3.3, 12);  // NBFIX without 1-4 columns acts on 1-4 pairs
            B = 0.6 * std::pow(3.3, 6);
        } else {
            const double e = std::sqrt(e14[ti] * e14[tj]), rm = r14[ti] + r14[tj];
            A = e * std::pow(rm, 12);
            B = 2 * e * std::pow(rm, 6);
        }
        EXPECT_NEAR(nb.m_types_vdwp14[(size_t)r.itype].a, A, 1e-12 * A);
        EXPECT_NEAR(nb.m_types_vdwp14[(size_t)r.itype].b, B, 1e-12 * B);
    }
    EXPECT_EQ(got, p14);
    EXPECT_EQ((int)got.size(), nb.m_nnonb14s);
    // the Ewald exclusions are the 1-2 and 1-3 pairs; the table adds 1-4
    std::set<std::pair<int, int>> ew, bt;
    for (int a = 0; a < 24; a++) {
        for (int k = 0; k < nb.m_ewexcl[(size_t)a].count; k++)
            ew.insert({a, nb.m_ewexcldata[(size_t)(nb.m_ewexcl[(size_t)a].start + k)]});
        for (int k = 0; k < nb.m_bondtable[(size_t)a].count; k++)
            bt.insert({a, nb.m_bondtabledata[(size_t)(nb.m_bondtable[(size_t)a].start + k)]});
    }
    std::set<std::pair<int, int>> e123 = p12;
    e123.insert(p13.begin(), p13.end());
    EXPECT_EQ(ew, e123);
    e123.insert(p14.begin(), p14.end());
    EXPECT_EQ(bt, e123);
    EXPECT_EQ(nb.GetEwexclCount(), (int)ew.size());
}

// --------------------------------------------------------------- setup file

namespace {

void buildSmall(CmdCore_NonBondTerms* nb, CmdPSF* psf, CdaZuro* ff, std::vector<double>* q)
{
    nbtest::smallForceField(ff);
    nbtest::randomSystem(psf, 18, 20.0, 1.0, false, 9);
    q->assign(18, 0.0);
    for (int k = 0; k < 18; k++) (*q)[(size_t)k] = psf->m_atoms[(size_t)k].m_charge;
    nb->InitAndBuild(psf, ff, q->data(), nullptr, cutoffPara());
}

void expectSameTables(const CmdCore_NonBondTerms& a, const CmdCore_NonBondTerms& b)
{
    EXPECT_EQ(a.m_atomsvdwt, b.m_atomsvdwt);
    ASSERT_EQ(a.m_ntypes_vdwp, b.m_ntypes_vdwp);
    for (int k = 0; k < a.m_ntypes_vdwp; k++) {
        EXPECT_EQ(a.m_types_vdwp[(size_t)k].a, b.m_types_vdwp[(size_t)k].a);
        EXPECT_EQ(a.m_types_vdwp[(size_t)k].b, b.m_types_vdwp[(size_t)k].b);
    }
    ASSERT_EQ(a.m_nnonb14s, b.m_nnonb14s);
    for (int k = 0; k < a.m_nnonb14s; k++) {
        EXPECT_EQ(a.m_nonb14s[(size_t)k].i, b.m_nonb14s[(size_t)k].i);
        EXPECT_EQ(a.m_nonb14s[(size_t)k].itype, b.m_nonb14s[(size_t)k].itype);
    }
    ASSERT_EQ(a.m_ntypes_vdwp14, b.m_ntypes_vdwp14);
    for (int k = 0; k < a.m_ntypes_vdwp14; k++) EXPECT_EQ(a.m_types_vdwp14[(size_t)k].a, b.m_types_vdwp14[(size_t)k].a);
    EXPECT_EQ(a.m_ewexcldata, b.m_ewexcldata);
    EXPECT_EQ(a.m_bondtabledata, b.m_bondtabledata);
    EXPECT_EQ(a.m_newexcldata, b.m_newexcldata);
    for (size_t k = 0; k < a.m_bondtable.size(); k++) EXPECT_EQ(a.m_bondtable[k].start, b.m_bondtable[k].start);
}

std::string saveBlock(const CmdCore_NonBondTerms& nb, int n, const std::vector<int>& n2o)
{
    std::vector<int> work((size_t)n);
    return tavirtest::printedText([&](FILE* fp) { EXPECT_TRUE(nb.SaveSetup(fp, n, work.data(), n2o.data())); });
}

FILE* fileWith(const std::string& s)
{
    FILE* fp = tmpfile();
    fwrite(s.data(), 1, s.size(), fp);
    rewind(fp);
    return fp;
}

// the block with every item byte-reversed, walking its known layout
std::string swapBlock(const std::string& s, int n)
{
    std::string o = s;
    size_t at = 0;
    auto sw = [&](size_t size, long count) {
        for (long k = 0; k < count; k++, at += size) std::reverse(o.begin() + (long)at, o.begin() + (long)(at + size));
    };
    auto i32 = [&](size_t pos) {
        int32_t v;
        std::memcpy(&v, s.data() + pos, 4);
        return v;
    };
    sw(4, n);
    const int P = i32(at);
    sw(4, 1);
    sw(8, 2L * P);
    const int M = i32(at);
    sw(4, 1);
    sw(4, 3L * M);
    const int Q = i32(at);
    sw(4, 1);
    sw(8, 2L * Q);
    for (int list = 0; list < 2; list++) {
        long sum = 0;
        for (int a = 0; a < n; a++) sum += i32(at + 4 * (size_t)a);
        sw(4, n);
        sw(4, sum);
    }
    EXPECT_EQ(at, s.size());
    return o;
}

}  // namespace

TEST(NonbondSetup, BlockRoundTripsInBothByteOrders)
{
    LogCapture log;
    CmdCore_NonBondTerms nb;
    CmdPSF psf;
    CdaZuro ff;
    std::vector<double> q;
    buildSmall(&nb, &psf, &ff, &q);
    std::vector<int> n2o(18);
    for (int k = 0; k < 18; k++) n2o[(size_t)k] = k;
    const std::string block = saveBlock(nb, 18, n2o);
    for (int swapped = 0; swapped < 2; swapped++) {
        FILE* fp = fileWith(swapped ? swapBlock(block, 18) : block);
        CmdCore_NonBondTerms back;
        EXPECT_TRUE(back.LoadSetup(fp, 18, q.data(), nullptr, swapped != 0, cutoffPara()));
        fclose(fp);
        expectSameTables(nb, back);
    }
    // the van der Waals types are written in topology order
    std::vector<int> rev(18);
    for (int k = 0; k < 18; k++) rev[(size_t)k] = 17 - k;
    const std::string r = saveBlock(nb, 18, rev);
    int32_t first;
    std::memcpy(&first, r.data(), 4);
    EXPECT_EQ(first, nb.m_atomsvdwt[17]);
    // nothing at all for no atoms
    EXPECT_TRUE(saveBlock(nb, 0, n2o).empty());
}

TEST(NonbondSetup, ShortOrDamagedBlocksFailWithAMessage)
{
    LogCapture quiet;
    CmdCore_NonBondTerms nb;
    CmdPSF psf;
    CdaZuro ff;
    std::vector<double> q;
    buildSmall(&nb, &psf, &ff, &q);
    std::vector<int> n2o(18);
    for (int k = 0; k < 18; k++) n2o[(size_t)k] = k;
    const std::string block = saveBlock(nb, 18, n2o);
    for (size_t cut = 0; cut < block.size(); cut += 7) {
        FILE* fp = fileWith(block.substr(0, cut));
        CmdCore_NonBondTerms back;
        LogCapture log;
        EXPECT_FALSE(back.LoadSetup(fp, 18, q.data(), nullptr, false, cutoffPara())) << cut;
        EXPECT_TRUE(log.has("failed on reading") || log.has("damaged")) << log.text();
        fclose(fp);
    }
    // a type of an atom, then the pair-record count (too many for the file,
    // not triangular, the largest int, which once overflowed the search for
    // the type count)
    struct Poke {
        size_t offset;
        int32_t value;
        const char* at;
    } pokes[] = {{0, 99, "atom vdw type"},
                 {0, -1, "atom vdw type"},
                 {4 * 18, -3, "number of vdw type"},
                 {4 * 18, 7, "number of vdw type"},
                 {4 * 18, 2147483647, "number of vdw type"},
                 {4 * 18, 1073741824, "number of vdw type"}};
    for (const Poke& p : pokes) {
        std::string s = block;
        std::memcpy(&s[p.offset], &p.value, 4);
        FILE* fp = fileWith(s);
        CmdCore_NonBondTerms back;
        LogCapture log;
        EXPECT_FALSE(back.LoadSetup(fp, 18, q.data(), nullptr, false, cutoffPara())) << p.offset;
        EXPECT_TRUE(log.has(std::string("** damaged nonbonded block of the setup file at ") + p.at)) << log.text();
        fclose(fp);
    }
}
