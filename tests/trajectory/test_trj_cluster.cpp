// The cluster search of one frame: the mean square radius, the most compact
// cluster of a seed with its tie rules, greedy taking across seeds, seeds
// without enough partners, images, and the limit on the exhaustive search;
// any group may seed, so the clusters do not depend on the groups' order
// (every order against a brute force).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/trj_testutil.h"

using namespace trjtest;

namespace {

TEST(TrjCluster, MeanSquareRadiusOfIndexedPoints)
{
    const double p[12] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 9, 9, 9};
    const int idx[3] = {0, 1, 2};
    // mean (2/3, 2/3, 0): (8/9 + 20/9 + 20/9) / 3
    EXPECT_NEAR(CmdTrjIo::CalcRadiusGyrationS(idx, 3, p), 16.0 / 9.0, 1e-12);
    const int two[2] = {3, 3};
    EXPECT_EQ(CmdTrjIo::CalcRadiusGyrationS(two, 2, p), 0.0);
}

TEST(TrjCluster, SmallestClusterOfASeedAndItsTies)
{
    // seed 0 at the origin; 1 and 2 at distance 1 on either side, 3 at 0.5
    const double p[12] = {0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0.5, 0};
    double msr = 0.0;
    std::vector<int> best = CmdTrjIo::FindSmallestCluster(p, {0, 1, 2, 3}, 2, &msr);
    EXPECT_EQ(best, (std::vector<int>{0, 3}));
    EXPECT_NEAR(msr, 0.0625, 1e-12);
    // 1 and 2 tie: the first N candidates win
    best = CmdTrjIo::FindSmallestCluster(p, {0, 1, 2}, 2, &msr);
    EXPECT_EQ(best, (std::vector<int>{0, 1}));
    best = CmdTrjIo::FindSmallestCluster(p, {0, 2, 1}, 2, &msr);
    EXPECT_EQ(best, (std::vector<int>{0, 2}));
    // of three: {0, 3, 1} and {0, 3, 2} tie at 10/36, {0, 1, 2} is 2/3; the
    // first candidates win a tie, a later choice (highest position first)
    // wins only when strictly smaller
    best = CmdTrjIo::FindSmallestCluster(p, {0, 3, 1, 2}, 3, &msr);
    EXPECT_EQ(best, (std::vector<int>{0, 3, 1}));
    EXPECT_NEAR(msr, 10.0 / 36.0, 1e-12);
    best = CmdTrjIo::FindSmallestCluster(p, {0, 1, 2, 3}, 3, &msr);
    EXPECT_EQ(best, (std::vector<int>{0, 3, 2}));
}

// log lines of SearchCluser that name clusters
std::vector<std::string> clusterLines(const std::string& log)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = log.find("##Frame", at)) != std::string::npos) {
        const size_t end = log.find('\n', at);
        out.push_back(log.substr(at, end - at));
        at = end;
    }
    return out;
}

TEST(TrjCluster, GreedyRoundsTakeTheMostCompactFirst)
{
    // groups: a pair 0.4 apart (residues 10, 11), a pair 1 apart (12, 13),
    // a lone group (14) and one that can only join the second pair (15, of
    // another segment)
    const double p[18] = {0, 0, 0, 0.4, 0, 0, 5, 5, 5, 6, 5, 5, 20, 20, 20, 6.9, 5, 5};
    const std::vector<CmdString> labels = {"A:10", "A:11", "A:12", "A:13", "A:14", "B:15"};
    LogCapture log;
    CmdTrjIo::SearchCluser(3, 1.5, 6, 0, p, 2.0, 2, labels);
    const std::vector<std::string> lines = clusterLines(log.text());
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_EQ(lines[0], "##Frame 3 time 1.5 ps:   0 rg=  0.2000  ires: A:10 A:11");
    // 12-13 (rg 0.5) against 13-15 (rg 0.45): the tighter one first
    EXPECT_EQ(lines[1], "##Frame 3 time 1.5 ps:   1 rg=  0.4500  ires: A:13 B:15");
    EXPECT_TRUE(log.has("start to searching for ifrm 3...\n"));
}

TEST(TrjCluster, ThreeInARowFormTheirClusterWhicheverGroupIsInTheMiddle)
{
    // residues 6 A apart on a line, radius 7: only the middle one reaches
    // both others, so it alone can seed the cluster of three
    for (int middle = 0; middle < 3; middle++) {
        double p[9] = {};
        int end = 0;
        for (int g = 0; g < 3; g++) p[3 * g] = g == middle ? 6.0 : 12.0 * end++;
        LogCapture log;
        CmdTrjIo::SearchCluser(0, 0.0, 3, 0, p, 7.0, 3, {"A:1", "A:2", "A:3"});
        const std::vector<std::string> lines = clusterLines(log.text());
        ASSERT_EQ(lines.size(), 1u) << "middle group " << middle << "\n" << log.text();
        // msr 2 * 36 / 3 = 24 A^2
        EXPECT_EQ(lines[0], "##Frame 0 time 0 ps:   0 rg=  4.8990  ires: A:1 A:2 A:3") << "middle group " << middle;
    }
}

// One cluster as a set of names with its rg (A).
struct NamedCluster {
    std::set<std::string> names;
    double rg;
};

// the clusters of SearchCluser's lines, in the order taken
std::vector<NamedCluster> parseClusters(const std::string& log)
{
    std::vector<NamedCluster> out;
    for (const std::string& line : clusterLines(log)) {
        NamedCluster c;
        const size_t r = line.find("rg=");
        const size_t i = line.find("ires:");
        c.rg = std::stod(line.substr(r + 3, i - r - 3));
        std::istringstream w(line.substr(i + 5));
        std::string name;
        while (w >> name) c.names.insert(name);
        out.push_back(c);
    }
    return out;
}

// The brute force: of all sets of a seed and N - 1 other free groups within
// R of it (in a cubic cell of side L > 2R, each at its nearest image; L = 0:
// no cell), take the one of the smallest mean square radius, free its
// groups no more, and again, until no seed has enough partners.
std::vector<NamedCluster> bruteForce(const std::vector<double>& x, double L, double R, int N)
{
    const int G = (int)x.size() / 3;
    std::vector<char> used((size_t)G, 0);
    std::vector<NamedCluster> out;
    for (;;) {
        double best = 1e5;
        std::vector<int> bestSet;
        for (int s = 0; s < G; s++) {
            if (used[(size_t)s]) continue;
            // partners of s at their nearest image, relative to s
            std::vector<int> who;
            std::vector<double> rel;
            for (int g = 0; g < G; g++) {
                if (g == s || used[(size_t)g]) continue;
                double d[3], d2 = 0.0;
                for (int k = 0; k < 3; k++) {
                    d[k] = x[3 * (size_t)g + k] - x[3 * (size_t)s + k];
                    if (L > 0.0) d[k] -= L * std::round(d[k] / L);
                    d2 += d[k] * d[k];
                }
                if (d2 > R * R) continue;
                who.push_back(g);
                rel.insert(rel.end(), d, d + 3);
            }
            const int n = (int)who.size();
            if (n < N - 1) continue;
            // every subset of N - 1 partners
            for (unsigned mask = 0; mask < (1u << n); mask++) {
                if (__builtin_popcount(mask) != N - 1) continue;
                std::vector<double> q(3, 0.0);  // the seed at the origin
                std::vector<int> set(1, s);
                for (int k = 0; k < n; k++)
                    if (mask & (1u << k)) {
                        q.insert(q.end(), rel.begin() + 3 * k, rel.begin() + 3 * k + 3);
                        set.push_back(who[(size_t)k]);
                    }
                double m[3] = {0, 0, 0}, v = 0.0;
                for (int a = 0; a < N; a++)
                    for (int k = 0; k < 3; k++) m[k] += q[3 * (size_t)a + k] / N;
                for (int a = 0; a < N; a++)
                    for (int k = 0; k < 3; k++) v += (q[3 * (size_t)a + k] - m[k]) * (q[3 * (size_t)a + k] - m[k]) / N;
                if (v < best) {
                    best = v;
                    bestSet = set;
                }
            }
        }
        if (bestSet.empty()) return out;
        NamedCluster c;
        c.rg = std::sqrt(best);
        for (int g : bestSet) {
            used[(size_t)g] = 1;
            c.names.insert("W:" + std::to_string(g));
        }
        out.push_back(c);
    }
}

TEST(TrjCluster, EveryOrderOfTheGroupsGivesTheClustersOfABruteForce)
{
    // six groups scattered at random, in space and in a 12 A cubic cell
    // (clusters through its faces); clusters of 2, 3 and 4; every one of the
    // 720 orders of the groups lists the brute force's clusters
    std::mt19937 rng(81);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int nclusters = 0;
    for (int config = 0; config < 6; config++) {
        const bool periodic = config % 2 == 1;
        const double L = periodic ? 12.0 : 0.0, box = periodic ? 12.0 : 9.0, R = periodic ? 5.5 : 4.5;
        const int G = 6;
        std::vector<double> x(3 * G);
        for (double& v : x) v = box * u(rng);
        CmdCrystalUnit cell;
        const double c[6] = {L, L, L, 90, 90, 90};
        if (periodic) ASSERT_TRUE(cell.Init(0, c));
        const int K = periodic ? cell.GetNumImgTrans() : 0;
        for (int N = 2; N <= 4; N++) {
            const std::vector<NamedCluster> want = bruteForce(x, L, R, N);
            nclusters += (int)want.size();
            std::vector<int> order(G);
            std::iota(order.begin(), order.end(), 0);
            do {
                // group k of this order is group order[k] of the brute force
                std::vector<double> p(3 * (size_t)G * (K + 1));
                std::vector<CmdString> labels;
                for (int k = 0; k < G; k++) {
                    for (int d = 0; d < 3; d++) p[3 * (size_t)k + d] = x[3 * (size_t)order[k] + d];
                    labels.push_back(CmdString(("W:" + std::to_string(order[k])).c_str()));
                }
                const double* T = periodic ? cell.GetImgTransMat() : nullptr;
                for (int t = 0; t < K; t++)
                    for (int k = 0; k < G; k++)
                        for (int d = 0; d < 3; d++)
                            p[3 * ((size_t)(t + 1) * G + k) + d] = p[3 * (size_t)k + d] + T[3 * t + d];
                LogCapture log;
                CmdTrjIo::SearchCluser(0, 0.0, G, K * G, p.data(), R, N, labels);
                const std::vector<NamedCluster> got = parseClusters(log.text());
                std::string orderText;
                for (int k : order) orderText += " " + std::to_string(k);
                ASSERT_EQ(got.size(), want.size()) << "config " << config << " N " << N << " order" << orderText
                                                   << "\n" << log.text();
                for (size_t k = 0; k < got.size(); k++) {
                    EXPECT_EQ(got[k].names, want[k].names) << "config " << config << " N " << N << " order"
                                                           << orderText << " cluster " << k;
                    EXPECT_NEAR(got[k].rg, want[k].rg, 6e-5);  // printed to 4 decimals
                }
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
    EXPECT_GT(nclusters, 20);  // the configurations do form clusters
}

TEST(TrjCluster, NoSeedWithEnoughPartnersGivesNoLine)
{
    const double p[9] = {0, 0, 0, 5, 0, 0, 10, 0, 0};
    LogCapture log;
    CmdTrjIo::SearchCluser(0, 0.0, 3, 0, p, 3.0, 2, {"A:1", "A:2", "A:3"});
    EXPECT_TRUE(clusterLines(log.text()).empty());
    LogCapture none;
    CmdTrjIo::SearchCluser(7, 0.0, 0, 0, p, 3.0, 2, {});
    EXPECT_EQ(none.text(), "start to searching for ifrm 7...\n");
}

TEST(TrjCluster, ImagesJoinAndNameTheGroupsTheyCopy)
{
    CmdCrystalUnit cell;
    const double c[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(cell.Init(0, c));
    const int G = 2, K = cell.GetNumImgTrans();
    // the two groups sit at opposite faces: 1 A apart through the cell
    std::vector<double> p(3 * (size_t)G * (K + 1));
    const double g[6] = {0.5, 5, 5, 9.5, 5, 5};
    for (int k = 0; k < 6; k++) p[(size_t)k] = g[k];
    const double* T = cell.GetImgTransMat();
    for (int t = 0; t < K; t++)
        for (int j = 0; j < G; j++)
            for (int d = 0; d < 3; d++) p[3 * ((size_t)(t + 1) * G + j) + d] = g[3 * j + d] + T[3 * t + d];
    LogCapture log;
    CmdTrjIo::SearchCluser(0, 0.0, G, K * G, p.data(), 2.0, 2, {"W:4", "W:7"});
    const std::vector<std::string> lines = clusterLines(log.text());
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_EQ(lines[0], "##Frame 0 time 0 ps:   0 rg=  0.5000  ires: W:4 W:7");
}

TEST(TrjCluster, AnExhaustiveSearchBeyondTheLimitKeepsTheNearestPartners)
{
    // 11 partners spiralling out from a seed, clusters of 4: C(11, 3) = 165
    // choices against a limit of 50, so the seed keeps its 7 nearest
    std::vector<double> p;
    for (int k = 0; k <= 11; k++) {
        const double r = 0.05 * k;
        p.insert(p.end(), {r * std::cos(0.7 * k), r * std::sin(0.7 * k), 0.01 * k});
    }
    std::vector<CmdString> labels;
    for (int k = 0; k <= 11; k++) labels.push_back(CmdString("W:") + CmdString(std::to_string(k).c_str()));
    LogCapture log;
    CmdTrjIo::SearchCluser(0, 0.0, 12, 0, p.data(), 5.0, 4, labels, 50);
    EXPECT_TRUE(log.has("seeds had more than 50 choices of partners; each kept its nearest")) << log.text();
    const std::vector<std::string> lines = clusterLines(log.text());
    ASSERT_EQ(lines.size(), 3u);
    // the innermost points are the most compact
    EXPECT_NE(lines[0].find("ires: W:0 W:1 W:2 W:3"), std::string::npos) << lines[0];
}

}  // namespace
