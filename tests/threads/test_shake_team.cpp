// SHAKE on the thread team: the groups are split among the threads, and a
// pass on any team gives the coordinates (and the velocity half its
// velocities) of one thread bit for bit (groups fewer than threads
// included); the report caps hold per thread and pass and
// over the object's life, while turned pairs are still corrected along their
// current direction and pairs without mobile mass are skipped, never NaN.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "engine/mdshake.h"
#include "threads/omputility.h"
#include "threads/team.h"

using tavirtest::LogCapture;

namespace {

struct Table {
    std::vector<tshake_pair_> pairs;
    std::vector<double> xc, x, invmass;
    std::vector<int> fixed;
};

// ngroups molecules of 2..6 atoms (chains, and a closing bond on every
// third: a triangle-like ring), unit-ish masses, 1 A bonds, positions moved
// off their lengths by up to 0.08 A; a few fixed atoms.
Table makeTable(int ngroups, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Table t;
    int a0 = 0;
    for (int g = 0; g < ngroups; ++g) {
        const int m = 2 + (int)(gen() % 5);
        for (int k = 0; k < m; ++k) {
            // a zigzag: a ring closure over three atoms is a firm triangle
            const double base[3] = {4.0 * g + 0.5 * (k % 2), 0.8 * k, 0.6 * (k % 3)};
            for (int c = 0; c < 3; ++c) t.xc.push_back(base[c]);
            t.invmass.push_back(1.0 / (1.0 + 15.0 * (k % 2)));
            t.fixed.push_back(gen() % 40 == 0 ? 1 : 0);
        }
        for (int k = 0; k + 1 < m; ++k) {
            const double* p = &t.xc[3 * (size_t)(a0 + k)];
            const double* q = p + 3;
            const double d2 = std::pow(p[0] - q[0], 2) + std::pow(p[1] - q[1], 2) + std::pow(p[2] - q[2], 2);
            t.pairs.push_back({a0 + k, a0 + k + 1, std::sqrt(d2)});
        }
        if (m >= 3 && g % 3 == 0) {
            const double* p = &t.xc[3 * (size_t)a0];
            const double* q = &t.xc[3 * (size_t)(a0 + 2)];
            const double d2 = std::pow(p[0] - q[0], 2) + std::pow(p[1] - q[1], 2) + std::pow(p[2] - q[2], 2);
            t.pairs.push_back({a0, a0 + 2, std::sqrt(d2)});
        }
        a0 += m;
    }
    t.x = t.xc;
    for (size_t k = 0; k < t.x.size(); ++k)
        if (!t.fixed[k / 3]) t.x[k] += 0.05 * u(gen);
    return t;
}

std::vector<double> pass(const Table& t, int team, CmdShake* s)
{
    Team tm(team);
    std::vector<double> x = t.x;
    const int n = (int)t.invmass.size();
    s->DoShakeByGroup(n, x.data(), t.xc.data(), t.invmass.data(), t.fixed.data(), nullptr, false, nullptr, nullptr,
                      nullptr);
    return x;
}

int unsatisfied(const CmdShake& s, const std::vector<double>& x, double tol)
{
    int bad = 0;
    for (const tshake_pair_& p : s.GetPairs()) {
        double r2 = 0;
        for (int c = 0; c < 3; ++c) r2 += std::pow(x[3 * (size_t)p.i + c] - x[3 * (size_t)p.j + c], 2);
        if (!(std::fabs(p.length - r2) < 2 * tol * p.length)) ++bad;
    }
    return bad;
}

}  // namespace

TEST(ShakeTeam, AnyTeamGivesTheCoordinatesOfOneThread)
{
    // 2 groups: fewer than most teams; 500 groups: every thread has work
    for (int ngroups : {2, 500}) {
        SCOPED_TRACE(std::to_string(ngroups) + " groups");
        const Table t = makeTable(ngroups, 7u + (unsigned)ngroups);
        CmdShake s;
        LogCapture log;
        ASSERT_TRUE(s.Init0(&t.pairs, (int)t.invmass.size()));
        ASSERT_EQ(s.GetNumGroups(), ngroups);
        const std::vector<double> one = pass(t, 1, &s);
        EXPECT_EQ(unsatisfied(s, one, 1e-6), 0);
        EXPECT_NE(one, t.x);
        for (int team : {2, 3, 4, 8}) {
            const std::vector<double> x = pass(t, team, &s);
            EXPECT_TRUE(x == one) << "team of " << team;
            EXPECT_EQ(s.GetLastUnconverged(), 0) << "team of " << team;
        }
        for (size_t a = 0; a < t.fixed.size(); ++a)
            if (t.fixed[a])
                for (int c = 0; c < 3; ++c) EXPECT_EQ(one[3 * a + c], t.x[3 * a + c]) << "fixed atom " << a;
        EXPECT_EQ(log.text().find("shake pair"), std::string::npos) << log.text().substr(0, 400);
    }
}

// The velocity half: from positions that hold the pairs and random
// velocities, every pair's relative velocity along it is removed to the
// tolerance, the corrections are equal and opposite momenta (the total
// momentum stays), fixed atoms keep their velocities, and any team gives the
// velocities of one thread bit for bit.
TEST(ShakeTeam, VelocitiesAlongThePairsRemovedAlikeOnAnyTeam)
{
    for (int ngroups : {2, 500}) {
        SCOPED_TRACE(std::to_string(ngroups) + " groups");
        const Table t = makeTable(ngroups, 11u + (unsigned)ngroups);
        CmdShake s;
        LogCapture log;
        ASSERT_TRUE(s.Init0(&t.pairs, (int)t.invmass.size()));
        const std::vector<double> x = pass(t, 1, &s);
        const int n = (int)t.invmass.size();
        std::mt19937 gen(3u);
        std::uniform_real_distribution<double> u(-0.02, 0.02);
        std::vector<double> v0(3 * (size_t)n);
        for (double& c : v0) c = u(gen);
        const double dt = 0.002 * 20.454828284385908;
        auto solve = [&](int team) {
            Team tm(team);
            std::vector<double> v = v0;
            s.DoShakeVelocities(n, x.data(), v.data(), t.invmass.data(), t.fixed.data(), dt);
            return v;
        };
        const std::vector<double> one = solve(1);
        EXPECT_EQ(s.GetLastUnconverged(), 0);
        // the start is far from the tolerance for nearly every pair
        int far = 0, pairs = 0;
        for (const tshake_pair_& p : s.GetPairs()) {
            if (t.fixed[(size_t)p.i] && t.fixed[(size_t)p.j]) continue;
            double rv = 0, before = 0;
            for (int c = 0; c < 3; ++c) {
                const double r = x[3 * (size_t)p.i + c] - x[3 * (size_t)p.j + c];
                rv += r * (one[3 * (size_t)p.i + c] - one[3 * (size_t)p.j + c]);
                before += r * (v0[3 * (size_t)p.i + c] - v0[3 * (size_t)p.j + c]);
            }
            EXPECT_LT(std::fabs(rv), s.m_tol * p.length / dt) << p.i << " " << p.j;
            far += std::fabs(before) > 10 * s.m_tol * p.length / dt ? 1 : 0;
            pairs++;
        }
        EXPECT_GT(far, 0.9 * pairs);
        for (int a = 0; a < n; ++a)
            if (t.fixed[(size_t)a])
                for (int c = 0; c < 3; ++c) EXPECT_EQ(one[3 * (size_t)a + c], v0[3 * (size_t)a + c]) << a;
        // every atom free: the corrections are equal and opposite momenta
        {
            const std::vector<int> none((size_t)n, 0);
            std::vector<double> v = v0;
            s.DoShakeVelocities(n, x.data(), v.data(), t.invmass.data(), none.data(), dt);
            for (int c = 0; c < 3; ++c) {
                double P = 0, P0 = 0, scale = 0;
                for (int a = 0; a < n; ++a) {
                    const double m = 1.0 / t.invmass[(size_t)a];
                    P += m * v[3 * (size_t)a + c];
                    P0 += m * v0[3 * (size_t)a + c];
                    scale += m * std::fabs(v0[3 * (size_t)a + c]);
                }
                EXPECT_NEAR(P, P0, 1e-13 * scale) << "component " << c;
            }
        }
        for (int team : {2, 3, 4, 8}) EXPECT_TRUE(solve(team) == one) << "team of " << team;
        EXPECT_FALSE(log.has("not converged")) << log.text();
    }
}

TEST(ShakeTeam, ReportCapsPerThreadAndOverTheObjectWhileEveryPairIsCorrected)
{
    // 1000 separate pairs turned by 90 degrees from their reference (the
    // reference direction cannot be used) and one pair without mobile mass
    const int n = 1000;
    Table t;
    for (int k = 0; k < n; ++k) {
        t.pairs.push_back({2 * k, 2 * k + 1, 1.0});
        const double ref[6] = {0, 0, 5.0 * k, 0, 1.0, 5.0 * k};
        const double now[6] = {0, 0, 5.0 * k, 1.1, 0, 5.0 * k};
        t.xc.insert(t.xc.end(), ref, ref + 6);
        t.x.insert(t.x.end(), now, now + 6);
        t.invmass.insert(t.invmass.end(), {1.0, 1.0});
        t.fixed.insert(t.fixed.end(), {0, 0});
    }
    t.pairs.push_back({2 * n, 2 * n + 1, 1.0});
    const double ref[6] = {0, 0, -5, 0, 1, -5}, now[6] = {0, 0, -5, 0, 1.2, -5};
    t.xc.insert(t.xc.end(), ref, ref + 6);
    t.x.insert(t.x.end(), now, now + 6);
    t.invmass.insert(t.invmass.end(), {0.0, 0.0});
    t.fixed.insert(t.fixed.end(), {0, 0});

    CmdShake s;
    {
        LogCapture quiet;
        ASSERT_TRUE(s.Init0(&t.pairs, 2 * n + 2));
    }
    const int team = 4;
    int printed = 0;
    // 100 reports per thread and pass (a turned pair may be reported in
    // several sweeps): 400 a pass, until the object has made 10000; the
    // passes after print nothing
    for (int k = 0; k < 27; ++k) {
        LogCapture log;
        const std::vector<double> x = pass(t, team, &s);
        const int reports = log.count("    deviation is too large\n");
        printed += reports;
        EXPECT_EQ(reports, k < 25 ? 400 : 0) << "pass " << k;
        if (k == 0) {
            // printed after the pass in group order: the first pair of each
            // thread's block (1001 groups: 0, 250, 501, 751) in turn
            const std::string text = log.text();
            size_t at = 0;
            for (int first : {0, 250, 501, 751}) {
                const size_t p = text.find("shake pair " + std::to_string(first) + ": ");
                ASSERT_NE(p, std::string::npos) << first;
                EXPECT_GE(p, at) << first;
                at = p;
            }
        }
        for (double v : x) ASSERT_TRUE(std::isfinite(v)) << "pass " << k;
        // corrected along the current direction (x), also when silent
        for (int p = 0; p < n; ++p) {
            const double dx = x[6 * (size_t)p + 3] - x[6 * (size_t)p];
            ASSERT_NEAR(dx, 1.0, 2e-6) << "pass " << k << " pair " << p;
            ASSERT_EQ(x[6 * (size_t)p + 4], 0.0);
        }
        // the massless pair is left as it was
        EXPECT_EQ(x[6 * (size_t)n + 4], 1.2);
    }
    EXPECT_EQ(printed, 10000);
    EXPECT_GE(s.GetReportCount(), 10000);

    // one thread (and tavir): 100 reports in a pass, in group order
    CmdShake one;
    LogCapture log;
    ASSERT_TRUE(one.Init0(&t.pairs, 2 * n + 2));
    pass(t, 1, &one);
    EXPECT_EQ(log.count("    deviation is too large\n"), 100);
    EXPECT_TRUE(log.has("shake pair 0: atom 0  atom 1\n    deviation is too large\n"));
    EXPECT_FALSE(log.has("shake pair 250: "));
}
