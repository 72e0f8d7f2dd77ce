// SHAKE constraints of the engine on hand-made pair tables: group formation
// (against the literal scan written out here), the pass with fixed,
// massless and turned pairs, non-convergence, the report cap, the resort,
// the constraint count, the constraint virial, and the setup-file block
// (round trip, byte-swapped copy, damaged blocks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/mdshake.h"
#include "engine_testutil.h"

using enginetest::LogCapture;

namespace {

using Pairs = std::vector<tshake_pair_>;

// The pairs as (i, j) in stored order.
std::vector<std::pair<int, int>> atomsOf(const CmdShake& s)
{
    std::vector<std::pair<int, int>> v;
    for (const tshake_pair_& p : s.GetPairs()) v.emplace_back(p.i, p.j);
    return v;
}

// The grouping rule as stated: the first ungrouped pair opens a group, and
// scans of the later pairs in table order append every ungrouped pair that
// touches a member, until a scan adds nothing.  Quadratic, for comparison.
void literalGroups(const Pairs& in, Pairs* out, std::vector<int>* idx)
{
    std::vector<char> grouped(in.size(), 0);
    out->clear();
    idx->assign(1, 0);
    for (size_t p = 0; p < in.size(); ++p) {
        if (grouped[p]) continue;
        const size_t first = out->size();
        out->push_back(in[p]);
        grouped[p] = 1;
        for (bool added = true; added;) {
            added = false;
            for (size_t q = p + 1; q < in.size(); ++q) {
                if (grouped[q]) continue;
                bool touches = false;
                for (size_t m = first; m < out->size() && !touches; ++m)
                    touches = in[q].i == (*out)[m].i || in[q].i == (*out)[m].j || in[q].j == (*out)[m].i ||
                              in[q].j == (*out)[m].j;
                if (!touches) continue;
                out->push_back(in[q]);
                grouped[q] = 1;
                added = true;
            }
        }
        idx->push_back((int)out->size());
    }
}

// Atoms on a line, unit mass, none fixed.
struct Atoms {
    std::vector<double> x, xc, invmass;
    std::vector<int> fixed;
    explicit Atoms(int n) : x(3 * (size_t)n, 0.0), xc(3 * (size_t)n, 0.0), invmass((size_t)n, 1.0), fixed((size_t)n, 0) {}
    void put(int a, double px, double py, double pz)
    {
        x[3 * (size_t)a] = xc[3 * (size_t)a] = px;
        x[3 * (size_t)a + 1] = xc[3 * (size_t)a + 1] = py;
        x[3 * (size_t)a + 2] = xc[3 * (size_t)a + 2] = pz;
    }
    double dist(int a, int b) const
    {
        double s = 0;
        for (int c = 0; c < 3; ++c) s += std::pow(x[3 * (size_t)a + c] - x[3 * (size_t)b + c], 2);
        return std::sqrt(s);
    }
    void pass(CmdShake* s)
    {
        s->DoShakeByGroup((int)fixed.size(), x.data(), xc.data(), invmass.data(), fixed.data(), nullptr, false,
                          nullptr, nullptr, nullptr);
    }
};

// |d^2 - r^2| < 2 tol d^2 for every pair (squared lengths as held)
bool allSatisfied(const CmdShake& s, const Atoms& a, double tol)
{
    for (const tshake_pair_& p : s.GetPairs()) {
        const double r = a.dist(p.i, p.j);
        if (!(std::fabs(p.length - r * r) < 2 * tol * p.length)) return false;
    }
    return true;
}

}  // namespace

// ================================================================ groups

TEST(ShakeGroups, ChainAndSeparatePairOrderedByTheScans)
{
    CmdShake s;
    const Pairs in = {{0, 1, 1.0}, {2, 3, 1.5}, {1, 2, 2.0}, {4, 5, 0.5}};
    LogCapture log;
    ASSERT_TRUE(s.Init0(&in, 6));
    // the seed, then (1,2) in the first scan, then (2,3) in the second
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(atomsOf(s), (V{{0, 1}, {1, 2}, {2, 3}, {4, 5}}));
    EXPECT_EQ(s.GetGroupIndex(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(s.GetGroupAtoms(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(s.GetGroupAtomIndex(), (std::vector<int>{0, 4, 6}));
    EXPECT_EQ(s.GetPairs()[1].length, 4.0);  // squared
    EXPECT_EQ(s.GetPairs()[3].length, 0.25);
    EXPECT_EQ(log.text(), " # of Shake pairs: 4\n # of independent groups in Shake: 2\n");

    // a second call replaces everything; an empty list leaves nothing
    ASSERT_TRUE(s.Init0(&in, 6));
    EXPECT_EQ(s.GetNumPairs(), 4);
    const Pairs none;
    ASSERT_TRUE(s.Init0(&none, 6));
    EXPECT_EQ(s.GetNumPairs(), 0);
    EXPECT_EQ(s.GetNumGroups(), 0);
    EXPECT_TRUE(s.GetGroupAtoms().empty());
}

TEST(ShakeGroups, SameAsTheLiteralScanOnRandomTables)
{
    std::mt19937 gen(7);
    for (int trial = 0; trial < 40; ++trial) {
        const int natoms = 5 + trial * 4;
        std::uniform_int_distribution<int> atom(0, natoms - 1);
        Pairs in;
        const int npairs = 1 + trial * 3;
        while ((int)in.size() < npairs) {
            const int i = atom(gen), j = atom(gen);
            if (i != j) in.push_back({i, j, 1.0 + 0.01 * (double)in.size()});
        }
        Pairs want;
        std::vector<int> wantIdx;
        literalGroups(in, &want, &wantIdx);
        CmdShake s;
        LogCapture log;
        s.Init0(&in, natoms);
        ASSERT_EQ(s.GetGroupIndex(), wantIdx) << "trial " << trial;
        ASSERT_EQ(s.GetNumPairs(), (int)want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(s.GetPairs()[k].i, want[k].i);
            EXPECT_EQ(s.GetPairs()[k].j, want[k].j);
            EXPECT_EQ(s.GetPairs()[k].length, want[k].length * want[k].length);
        }
        // each atom in at most one group's atom list
        std::vector<int> seen((size_t)natoms, 0);
        for (int a : s.GetGroupAtoms()) EXPECT_EQ(++seen[(size_t)a], 1);
    }
}

TEST(ShakeGroups, PairsThatCannotBeHeldAreDroppedWithAMessage)
{
    CmdShake s;
    const Pairs in = {{0, 1, 1.0}, {2, 2, 1.0}, {0, 9, 1.0}, {-1, 0, 1.0}, {1, 2, 0.0}, {1, 2, NAN}, {2, 3, 1.0}};
    LogCapture log;
    s.Init0(&in, 4);
    EXPECT_EQ(s.GetNumPairs(), 2);
    EXPECT_EQ(s.GetNumGroups(), 2);
    EXPECT_EQ(log.count("names no two atoms of the system, dropped"), 3);
    EXPECT_TRUE(log.has("* shake pair 1 -- 2 with reference length 0 dropped\n")) << log.text();
    EXPECT_TRUE(log.has("* shake pair 1 -- 2 with reference length nan dropped\n")) << log.text();
}

// ================================================================= pass

TEST(ShakePass, FixedAtomsAndTheWholeCorrection)
{
    const Pairs one = {{0, 1, 1.0}};
    CmdShake s;
    LogCapture log;
    s.Init0(&one, 2);
    s.SetControl(1e-6, 1, 1.0);  // one sweep: the first correction alone

    Atoms freeA(2), fixedA(2), both(2);
    for (Atoms* a : {&freeA, &fixedA, &both}) {
        a->put(0, 0, 0, 0);
        a->put(1, 1.2, 0, 0);
        a->x[3] = 1.25;  // moved on from the reference
    }
    freeA.pass(&s);
    fixedA.fixed[0] = 1;
    fixedA.pass(&s);
    both.fixed = {1, 1};
    both.pass(&s);

    // equal masses share the correction; a fixed partner leaves all of it
    // to the other atom
    const double moved0 = freeA.x[0], moved1 = freeA.x[3] - 1.25;
    EXPECT_NEAR(moved0, -moved1, 1e-15);
    EXPECT_EQ(fixedA.x[0], 0.0);
    EXPECT_NEAR(fixedA.x[3] - 1.25, moved1 - moved0, 1e-15);
    // both fixed: untouched and not counted as unconverged
    EXPECT_EQ(both.x, (std::vector<double>{0, 0, 0, 1.25, 0, 0}));
    EXPECT_EQ(s.GetLastUnconverged(), 0);

    // with the sweeps it needs, the pair ends at its length
    s.SetControl(1e-10, 500, 1.0);
    fixedA.x[3] = 1.25;
    fixedA.pass(&s);
    EXPECT_NEAR(fixedA.dist(0, 1), 1.0, 1e-9);
    EXPECT_EQ(fixedA.x[0], 0.0);
}

TEST(ShakePass, WaterTriangleAndNoWorkCases)
{
    // a rigid water: O-H, O-H and H-H held (A), masses 16 and 1 amu
    const double b = 0.9572;
    Atoms a(3);
    a.invmass = {1.0 / 16.0, 1.0, 1.0};
    a.put(0, 0, 0, 0);
    a.put(1, b, 0, 0);
    a.put(2, b * std::cos(1.8242), b * std::sin(1.8242), 0);
    const std::vector<double> start = a.x;
    const Pairs w = {{0, 1, b}, {0, 2, b}, {1, 2, a.dist(1, 2)}};
    CmdShake s;
    LogCapture log;
    s.Init0(&w, 3);

    // at the reference lengths, positions at the reference: nothing moves
    a.pass(&s);
    EXPECT_EQ(a.x, start);
    EXPECT_EQ(log.text().find("shake pair"), std::string::npos);

    // a step's displacement: corrected within the tolerance, and the
    // mass-weighted centre stays where the displacement put it
    const double dx[9] = {0.01, -0.02, 0.005, 0.03, 0.01, -0.04, -0.02, 0.035, 0.01};
    for (int k = 0; k < 9; ++k) a.x[(size_t)k] += dx[k];
    std::vector<double> before = a.x;
    a.pass(&s);
    EXPECT_TRUE(allSatisfied(s, a, 1e-6));
    const double m[3] = {16, 1, 1};
    for (int c = 0; c < 3; ++c) {
        double shift = 0;
        for (int k = 0; k < 3; ++k) shift += m[k] * (a.x[3 * (size_t)k + c] - before[3 * (size_t)k + c]);
        EXPECT_NEAR(shift, 0.0, 1e-13);
    }

    // no sweep at all: unchanged
    s.SetControl(1e-6, 0, 1.0);
    before = start;
    for (int k = 0; k < 9; ++k) before[(size_t)k] += dx[k];
    a.x = before;
    a.pass(&s);
    EXPECT_EQ(a.x, before);
}

TEST(ShakePass, NotConvergedIsSaidOncePerPass)
{
    const Pairs w = {{0, 1, 1.0}, {0, 2, 1.0}, {1, 2, 1.6}, {3, 4, 1.0}, {3, 5, 1.0}, {4, 5, 1.6}};
    CmdShake s;
    LogCapture log;
    s.Init0(&w, 6);
    s.SetControl(1e-6, 2, 1.0);
    Atoms a(6);
    for (int m = 0; m < 2; ++m) {
        a.put(3 * m, 10.0 * m, 0, 0);
        a.put(3 * m + 1, 10.0 * m + 1.0, 0, 0);
        a.put(3 * m + 2, 10.0 * m, 1.0, 0);
        a.x[9 * (size_t)m + 3] += 0.3;
        a.x[9 * (size_t)m + 7] -= 0.2;
    }
    a.pass(&s);
    EXPECT_EQ(s.GetLastUnconverged(), 2);
    EXPECT_EQ(log.count("* SHAKE not converged: 2 of 2 groups still moving after 2 sweeps\n"), 1) << log.text();
    // the same positions given enough sweeps converge, and say nothing more
    s.SetControl(1e-6, 500, 1.0);
    a.pass(&s);
    EXPECT_EQ(s.GetLastUnconverged(), 0);
    EXPECT_TRUE(allSatisfied(s, a, 1e-6));
    EXPECT_EQ(log.count("not converged"), 1);
}

TEST(ShakePass, PairsWithoutMobileMassAreSkippedAndReported)
{
    // 0-1 both massless; 2-3 one fixed, one massless; 4-5 ordinary
    const Pairs p = {{0, 1, 1.0}, {2, 3, 1.0}, {4, 5, 1.0}};
    CmdShake s;
    LogCapture log;
    s.Init0(&p, 6);
    Atoms a(6);
    for (int k = 0; k < 6; k += 2) {
        a.put(k, 3.0 * k, 0, 0);
        a.put(k + 1, 3.0 * k + 1.0, 0, 0);
        a.x[3 * (size_t)k + 3] += 0.2;
    }
    a.invmass[0] = a.invmass[1] = a.invmass[3] = 0.0;
    a.fixed[2] = 1;
    const std::vector<double> before = a.x;
    a.pass(&s);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(a.x[(size_t)k], before[(size_t)k]) << k;
    EXPECT_NEAR(a.dist(4, 5), 1.0, 2e-6);
    EXPECT_TRUE(log.has("* shake pair 0: atom 0  atom 1 has no mobile mass, skipped\n")) << log.text();
    EXPECT_TRUE(log.has("* shake pair 1: atom 2  atom 3 has no mobile mass, skipped\n"));
    EXPECT_EQ(s.GetLastUnconverged(), 0);
}

TEST(ShakePass, TurnedPairsUseTheCurrentDirectionBeyondTheReportCap)
{
    // 101 separate pairs whose reference direction is perpendicular to the
    // current one (sigma = 0), then one whose atoms coincide
    const int n = 101;
    Pairs p;
    for (int k = 0; k < n + 1; ++k) p.push_back({2 * k, 2 * k + 1, 1.0});
    CmdShake s;
    LogCapture log;
    s.Init0(&p, 2 * n + 2);
    Atoms a(2 * n + 2);
    for (int k = 0; k < n; ++k) {
        a.put(2 * k, 0, 0, 5.0 * k);
        a.put(2 * k + 1, 0, 1.0, 5.0 * k);
        a.x[3 * (size_t)(2 * k + 1)] = 1.1;  // now along x
        a.x[3 * (size_t)(2 * k + 1) + 1] = 0.0;
    }
    a.put(2 * n, 0, 0, -5);
    a.put(2 * n + 1, 0, 1, -5);
    a.x[3 * (size_t)(2 * n + 1) + 1] = 0.0;  // on top of its partner
    a.pass(&s);

    EXPECT_EQ(log.count("    deviation is too large\n"), 100);
    EXPECT_TRUE(log.has("shake pair 0: atom 0  atom 1\n    deviation is too large\n      x1  0 0 0\n"
                        "      x1c 0 0 0\n      x2  1.1 0 0\n      x2c 0 1 0\n"))
        << log.text().substr(0, 400);
    for (double v : a.x) ASSERT_TRUE(std::isfinite(v));
    // every turned pair is solved along x, the 101st too
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(a.dist(2 * k, 2 * k + 1), 1.0, 2e-6) << k;
        EXPECT_NEAR(a.x[3 * (size_t)(2 * k) + 1], 0.0, 1e-15);
    }
    // the coinciding pair cannot be given a direction: left, never NaN
    EXPECT_EQ(a.dist(2 * n, 2 * n + 1), 0.0);
}

TEST(ShakePass, CoincidingAtomsAreReportedWhileReportsRemain)
{
    const Pairs p = {{0, 1, 1.0}};
    CmdShake s;
    LogCapture log;
    s.Init0(&p, 2);
    Atoms a(2);
    a.put(0, 1, 2, 3);
    a.put(1, 1, 2, 3);
    a.xc[3] = 2.0;
    a.pass(&s);
    EXPECT_TRUE(log.has("    the two atoms coincide, pair skipped\n")) << log.text();
    EXPECT_EQ(a.x, (std::vector<double>{1, 2, 3, 1, 2, 3}));
}

TEST(ShakePass, GlobalSweepsAgreeWithTheGroupPass)
{
    const Pairs w = {{0, 1, 1.0}, {0, 2, 1.0}, {1, 2, 1.6}, {3, 4, 1.2}};
    CmdShake s;
    LogCapture log;
    s.Init0(&w, 5);
    Atoms a(5), g(5), p(5);
    for (Atoms* t : {&a, &g, &p}) {
        t->put(0, 0, 0, 0);
        t->put(1, 1, 0, 0);
        t->put(2, 0, 1, 0);
        t->put(3, 5, 0, 0);
        t->put(4, 6, 0, 0);
        t->x[3] += 0.1;
        t->x[7] -= 0.05;
        t->x[12] += 0.2;
    }
    a.pass(&s);
    s.DoShakeG(5, g.x.data(), g.xc.data(), g.invmass.data(), g.fixed.data(), nullptr, false, nullptr, nullptr,
               nullptr);
    s.DoShakeP(5, p.x.data(), p.xc.data(), p.invmass.data(), p.fixed.data(), nullptr, false, nullptr, nullptr,
               nullptr);
    EXPECT_TRUE(allSatisfied(s, g, 1e-6));
    EXPECT_EQ(g.x, p.x);
    // the groups do not share atoms, so global and per-group sweeps agree
    for (int k = 0; k < 15; ++k) EXPECT_NEAR(g.x[(size_t)k], a.x[(size_t)k], 1e-12);
}

// ========================================= resort, count, virial

TEST(ShakeResort, FollowsThePermutationOfTheAtoms)
{
    const Pairs w = {{0, 1, 1.0}, {1, 2, 1.0}, {3, 4, 1.5}};
    CmdShake s, t;
    LogCapture log;
    s.Init0(&w, 5);
    t.Init0(&w, 5);
    const int old2new[5] = {4, 2, 0, 1, 3};
    ASSERT_TRUE(t.Resort(old2new, 5, nullptr));
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(atomsOf(t), (V{{4, 2}, {2, 0}, {1, 3}}));
    EXPECT_EQ(t.GetGroupAtoms(), (std::vector<int>{4, 2, 0, 1, 3}));

    // the same pass on permuted arrays gives the permuted positions
    Atoms a(5), b(5);
    const double xyz[5][3] = {{0, 0, 0}, {1.1, 0, 0}, {1.1, 0.9, 0}, {4, 0, 0}, {4, 1.7, 0.1}};
    for (int k = 0; k < 5; ++k) {
        a.put(k, xyz[k][0], xyz[k][1], xyz[k][2]);
        b.put(old2new[k], xyz[k][0], xyz[k][1], xyz[k][2]);
    }
    a.x[0] -= 0.05;
    b.x[3 * 4] -= 0.05;
    a.pass(&s);
    b.pass(&t);
    for (int k = 0; k < 5; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a.x[3 * (size_t)k + c], b.x[3 * (size_t)old2new[k] + c]);
}

TEST(ShakeCount, PairsCountAgainstTheDegreesOfFreedomUnlessBothFixed)
{
    const Pairs w = {{0, 1, 1.0}, {1, 2, 1.0}, {3, 4, 1.5}, {5, 6, 1.0}};
    CmdShake s;
    LogCapture log;
    s.Init0(&w, 7);
    const int fixed[7] = {1, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(s.CountConstraints(fixed), 3);
    // a group in topology order through n2o: the identity, then a swap
    const char in[7] = {1, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(s.CountConstraints(fixed, nullptr, in), 2);
    const int n2o[7] = {0, 1, 2, 5, 6, 3, 4};
    EXPECT_EQ(s.CountConstraints(fixed, n2o, in), 2);  // 1-2 and 3-4 (topology 5-6)
    const char none[7] = {0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(s.CountConstraints(nullptr, n2o, none), 0);
}

TEST(ShakeVirial, ConstraintForcesOfAStepAndTheirVirial)
{
    // one leap-frog step of a pair with masses 2 and 3 amu: free drift, the
    // constrained step, then the constraint force and virial
    const Pairs p = {{0, 1, 1.0}};
    CmdShake s;
    LogCapture log;
    s.Init0(&p, 3);
    s.SetControl(1e-12, 500, 1.0);
    const double dt = 0.002 * 20.454828284385908;
    const double mass[3] = {2.0, 3.0, 1.0};
    Atoms a(3);
    for (int k = 0; k < 3; ++k) a.invmass[(size_t)k] = 1.0 / mass[k];
    a.put(0, 0.3, -0.2, 0.1);
    a.put(1, 0.3 + 0.6, -0.2 + 0.8, 0.1);
    a.put(2, 5, 5, 5);
    a.fixed[2] = 1;
    const double vfree[9] = {0.02, -0.01, 0.03, -0.015, 0.04, 0.0, 0.01, 0.01, 0.01};
    for (int k = 0; k < 9; ++k) a.x[(size_t)k] += dt * vfree[k];
    a.pass(&s);
    std::vector<double> vnew(9), f(vfree, vfree + 9), factor(3);
    for (int k = 0; k < 9; ++k) vnew[(size_t)k] = (a.x[(size_t)k] - a.xc[(size_t)k]) / dt;
    for (int k = 0; k < 3; ++k) factor[(size_t)k] = dt / mass[k];
    CmdShake::ConstraintForce(0, 3, vnew.data(), f.data(), factor.data(), a.fixed.data());

    // equal and opposite, along the reference direction; none on the fixed atom
    const double rc[3] = {-0.6, -0.8, 0.0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(f[(size_t)c], -f[3 + (size_t)c], 1e-10);
        EXPECT_EQ(f[6 + (size_t)c], 0.0);
    }
    EXPECT_NEAR(f[0] * rc[1] - f[1] * rc[0], 0.0, 1e-10);
    EXPECT_NEAR(f[2], 0.0, 1e-12);
    EXPECT_GT(std::fabs(f[0]), 1e-3);

    // W = rc (x) f0: symmetric, independent of the origin, added to what
    // the accumulator holds
    double W[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    CmdShake::AddConstraintVirial(0, 3, a.xc.data(), f.data(), W);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(W[3 * r + c] - (r == c ? 1 : 0), rc[r] * f[(size_t)c], 1e-10);
    std::vector<double> shifted = a.xc;
    for (double& v : shifted) v += 17.0;
    double W2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    CmdShake::AddConstraintVirial(0, 3, shifted.data(), f.data(), W2);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(W2[k], W[k], 1e-9);

    // a zero step factor (massless atom) gives no force
    std::vector<double> g = {1, 2, 3};
    const double zero = 0.0, vn[3] = {4, 5, 6};
    CmdShake::ConstraintForce(0, 1, vn, g.data(), &zero, nullptr);
    EXPECT_EQ(g, (std::vector<double>{0, 0, 0}));
}

// ========================================================= setup block

namespace {

std::string blockOf(const CmdShake& s, const int* n2o)
{
    FILE* fp = tmpfile();
    EXPECT_TRUE(s.SaveSetup(fp, 0, n2o));
    const long n = ftell(fp);
    rewind(fp);
    std::string b((size_t)n, '\0');
    EXPECT_EQ(fread(&b[0], 1, (size_t)n, fp), (size_t)n);
    fclose(fp);
    return b;
}

bool loadBlock(CmdShake* s, const std::string& b, int natoms, bool swap)
{
    FILE* fp = tmpfile();
    fwrite(b.data(), 1, b.size(), fp);
    rewind(fp);
    const bool ok = s->LoadSetup(fp, natoms, swap);
    fclose(fp);
    return ok;
}

// the block with every field's bytes reversed, as another machine writes it
std::string swapped(const std::string& b)
{
    std::string o = b;
    size_t at = 0;
    const auto rev = [&](size_t n) {
        for (size_t k = 0; k < n / 2; ++k) std::swap(o[at + k], o[at + n - 1 - k]);
        at += n;
    };
    int32_t npairs;
    memcpy(&npairs, b.data(), 4);
    rev(4);
    for (int k = 0; k < npairs; ++k) {
        rev(4);
        rev(4);
        rev(8);
    }
    if (npairs <= 0) return o;
    int32_t ngroup;
    memcpy(&ngroup, b.data() + at, 4);
    for (int k = 0; k <= ngroup; ++k) rev(4);
    return o;
}

void put32(std::string* b, size_t at, int32_t v) { memcpy(&(*b)[at], &v, 4); }

}  // namespace

TEST(ShakeSetup, BlockRoundTripInTopologyOrderAndByteSwapped)
{
    const Pairs w = {{0, 1, 1.0}, {2, 3, 1.5}, {1, 2, 2.0}, {4, 5, 0.5}};
    CmdShake s;
    LogCapture log;
    s.Init0(&w, 6);
    // internal order differs from the topology: internal a is topology n2o[a]
    const int old2new[6] = {5, 4, 3, 2, 1, 0};
    s.Resort(old2new, 6, nullptr);
    const int n2o[6] = {5, 4, 3, 2, 1, 0};
    const std::string b = blockOf(s, n2o);
    ASSERT_EQ(b.size(), 4 + 4 * 16 + 4 + 2 * 4u);
    int32_t head[2];
    memcpy(head, b.data(), 4);
    EXPECT_EQ(head[0], 4);
    memcpy(head, b.data() + 4, 8);  // first pair, topology order
    EXPECT_EQ(head[0], 0);
    EXPECT_EQ(head[1], 1);

    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "native");
        CmdShake r;
        ASSERT_TRUE(loadBlock(&r, swap ? swapped(b) : b, 6, swap)) << log.text();
        // the state the pairs had before the resort: loaded atoms are in
        // topology order, which is the internal order after a load
        CmdShake fresh;
        fresh.Init0(&w, 6);
        EXPECT_EQ(atomsOf(r), atomsOf(fresh));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.GetPairs()[(size_t)k].length, fresh.GetPairs()[(size_t)k].length);
        EXPECT_EQ(r.GetGroupIndex(), fresh.GetGroupIndex());
        EXPECT_EQ(r.GetGroupAtoms(), fresh.GetGroupAtoms());
        EXPECT_EQ(r.GetGroupAtomIndex(), fresh.GetGroupAtomIndex());
    }
    EXPECT_TRUE(log.has(" # of Shake pairs: 4\n # of independent groups in Shake: 2\n"));

    // no pairs: one int32, and reading it empties the object
    CmdShake empty;
    const std::string e = blockOf(empty, nullptr);
    EXPECT_EQ(e, std::string(4, '\0'));
    CmdShake r;
    ASSERT_TRUE(loadBlock(&r, b, 6, false));
    ASSERT_TRUE(loadBlock(&r, e, 6, false));
    EXPECT_EQ(r.GetNumPairs(), 0);
    EXPECT_EQ(r.GetNumGroups(), 0);
    EXPECT_TRUE(r.GetGroupAtoms().empty());
}

TEST(ShakeSetup, DamagedBlocksFailWithTheirMessage)
{
    const Pairs w = {{0, 1, 1.0}, {2, 3, 1.5}, {1, 2, 2.0}, {4, 5, 0.5}};
    CmdShake s;
    LogCapture quiet;
    s.Init0(&w, 6);
    const std::string b = blockOf(s, nullptr);
    const size_t groupsAt = 4 + 4 * 16;
    struct Case {
        const char* what;
        std::string block;
        int natoms;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated pairs", b.substr(0, 40), 6, "** bad number of shake pairs in shake block of setup file: 4"});
    cases.push_back({"truncated group ends", b.substr(0, b.size() - 2), 6,
                     "** failed on reading group data: the file ends at byte 78, 2 bytes short of it"});
    cases.push_back({"count beyond the file", b, 6, "** bad number of shake pairs in shake block of setup file: 1000000"});
    put32(&cases.back().block, 0, 1000000);
    cases.push_back({"atom beyond the engine", b, 5, "** bad shake pair 3 in setup file: atoms 4 5"});
    cases.push_back({"zero length", b, 6, "** bad shake pair 0 in setup file: atoms 0 1, squared length 0"});
    memset(&cases.back().block[12], 0, 8);
    cases.push_back({"no groups", b, 6, "** bad number of shake groups in setup file: 0 for 4 pairs"});
    put32(&cases.back().block, groupsAt, 0);
    cases.push_back({"falling ends", b, 6, "** bad end 0 of shake group 1 in setup file"});
    put32(&cases.back().block, groupsAt + 8, 0);
    cases.push_back({"ends short of the pairs", b, 6, "** shake groups in setup file end at 3, not at 4 pairs"});
    put32(&cases.back().block, groupsAt, 1);
    cases.push_back({"groups sharing an atom", b, 6, "** shake groups 0 and 1 in setup file share atom 2"});
    put32(&cases.back().block, groupsAt, 2);
    put32(&cases.back().block, groupsAt + 4, 2);
    put32(&cases.back().block, groupsAt + 8, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdShake r;
        const Pairs keep = {{0, 1, 1.0}};
        r.Init0(&keep, 2);
        LogCapture log;
        EXPECT_FALSE(loadBlock(&r, c.block, c.natoms, false));
        EXPECT_TRUE(log.has(c.message)) << log.text();
        // nothing of a bad block is installed
        EXPECT_EQ(r.GetNumPairs(), 1);
    }

    tavirtest::DeviceNodes dev;
    FILE* full = dev.ok() ? fopen(dev.full().c_str(), "wb") : nullptr;
    if (full) {
        setvbuf(full, nullptr, _IONBF, 0);
        LogCapture log;
        EXPECT_FALSE(s.SaveSetup(full, 6, nullptr));
        EXPECT_TRUE(log.has("** failed on writing m_npairs in shake: No space left on device\n")) << log.text();
        fclose(full);
    }
}
