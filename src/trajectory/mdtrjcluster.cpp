// Cluster search over trajectories.
//
// Each frame: the mass centres of the G cluster-search groups and their
// images (point (t + 1) G + g is group g moved by translation t), a cell
// grid of width R/3 over all of them, and for every real group j its contact
// list (every other point within R, in the grid's scan order).  A pair of
// real groups stands in the lists of both, so that any group may seed the
// cluster it centres, whatever the groups' order.  Clusters are then
// taken in rounds: every seed that is neither used nor excluded offers its
// most compact cluster of N points among itself and its free partners
// (cached until a taken cluster touches its contact list); the smallest
// mean square radius below 1e5 A^2 wins (ties: the lowest seed), and its
// groups are used for the rest of the frame.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "molsys/mdatomgroup.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"
#include "trajectory/mdtrjio.h"

namespace {

const double kNoCluster = 100000.0;  // A^2: a mean square radius never taken

double choices(long long L, int k)
{
    if (k < 0 || k > L) return 0.0;
    double c = 1.0;
    for (int i = 1; i <= k; i++) c = c * (double)(L - k + i) / (double)i;
    return c;
}

// The enumeration of FindSmallestCluster: positions are filled from the
// highest down; `chosen` holds the seed then the pool entries picked so far.
struct ClusterSearch {
    const double* points;
    const int* pool;
    int nmember;
    std::vector<int> chosen;
    double best;
    std::vector<int> bestmembers;

    void run(int level, int maxpos)
    {
        const int left = nmember - 1 - level;  // positions still to fill, this one included
        if (left == 0) {
            const double v = CmdTrjIo::CalcRadiusGyrationS(chosen.data(), nmember, points);
            if (v < best) {
                best = v;
                bestmembers = chosen;
            }
            return;
        }
        for (int pos = maxpos; pos >= left - 1; pos--) {
            chosen[(size_t)level + 1] = pool[pos];
            run(level + 1, pos - 1);
        }
    }
};

// A seed with more choices than the limit keeps its nearest partners, in
// their order; returns true when it had to.
bool limitCandidates(const double* points, std::vector<int>* cand, int nmember, long long maxchoices)
{
    const long long L = (long long)cand->size() - 1;
    if (choices(L, nmember - 1) <= (double)maxchoices) return false;
    long long keep = nmember - 1;
    while (keep + 1 <= L && choices(keep + 1, nmember - 1) <= (double)maxchoices) keep++;
    const double* s = points + 3LL * (*cand)[0];
    std::vector<int> order((size_t)L);
    std::iota(order.begin(), order.end(), 1);
    auto d2 = [&](int k) {
        const double* p = points + 3LL * (*cand)[(size_t)k];
        return (p[0] - s[0]) * (p[0] - s[0]) + (p[1] - s[1]) * (p[1] - s[1]) + (p[2] - s[2]) * (p[2] - s[2]);
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return d2(a) < d2(b); });
    order.resize((size_t)keep);
    std::sort(order.begin(), order.end());
    std::vector<int> out(1, (*cand)[0]);
    for (int k : order) out.push_back((*cand)[(size_t)k]);
    cand->swap(out);
    return true;
}

bool touches(const std::vector<int>& contacts, const std::vector<int>& cluster, int G)
{
    for (int e : contacts)
        for (int m : cluster)
            if (e % G == m % G) return true;
    return false;
}

}  // namespace

double CmdTrjIo::CalcRadiusGyrationS(const int* indices, int n, const double* points)
{
    if (n < 1) return 0.0;
    double m[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; i++)
        for (int d = 0; d < 3; d++) m[d] += points[3LL * indices[i] + d];
    for (double& v : m) v /= n;
    double s = 0.0;
    for (int i = 0; i < n; i++)
        for (int d = 0; d < 3; d++) {
            const double e = points[3LL * indices[i] + d] - m[d];
            s += e * e;
        }
    return s / n;
}

std::vector<int> CmdTrjIo::FindSmallestCluster(const double* points, const std::vector<int>& candidates, int nmember,
                                               double* msr)
{
    ClusterSearch cs;
    cs.points = points;
    cs.nmember = nmember;
    cs.bestmembers.assign(candidates.begin(), candidates.begin() + nmember);
    cs.best = CalcRadiusGyrationS(cs.bestmembers.data(), nmember, points);
    cs.pool = candidates.data() + 1;
    cs.chosen.assign((size_t)nmember, candidates[0]);
    cs.run(0, (int)candidates.size() - 2);
    *msr = cs.best;
    return cs.bestmembers;
}

void CmdTrjIo::BuildContactListInCluser(std::vector<std::vector<int>>* lists, int ngroups, int npoints,
                                        const double* points, double radius)
{
    lists->assign((size_t)ngroups, std::vector<int>());
    if (ngroups < 1) return;
    CmdCore_CubicGrids grid;
    grid.BuildPointGrid(npoints, points, radius / 3.0);
    const int reach = grid.GetReach(radius);
    int dim[3];
    grid.GetDimensions(dim, dim + 1, dim + 2);
    const double R2 = radius * radius;
    const int* idx = grid.GetEntries();
    const double* q = grid.GetEntryXyz();
    for (int j = 0; j < ngroups; j++) {
        const double* p = points + 3LL * j;
        std::vector<int>& list = (*lists)[(size_t)j];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
        int c[3];
        grid.GetClampedCell(p, c);
        int lo[3], hi[3];
        for (int d = 0; d < 3; d++) {
            lo[d] = std::max(0, c[d] - reach);
            hi[d] = std::min(dim[d], c[d] + reach + 1) - 1;
        }
        for (int ix = lo[0]; ix <= hi[0]; ix++)
            for (int iy = lo[1]; iy <= hi[1]; iy++) {
                // the cells of one z row are contiguous
                const int end = grid.GetCellEnd(grid.GetCellIndex(ix, iy, hi[2]));
                for (int a = grid.GetCellBegin(grid.GetCellIndex(ix, iy, lo[2])); a < end; a++) {
                    const int e = idx[a];
                    if (e == j) continue;
                    const double dx = p[0] - q[3LL * a], dy = p[1] - q[3LL * a + 1], dz = p[2] - q[3LL * a + 2];
                    if (dx * dx + dy * dy + dz * dz <= R2) list.push_back(e);
                }
            }
    }
}

void CmdTrjIo::SearchCluser(int iframe, double time, int ngroups, int nimagepoints, const double* points,
                            double radius, int nmember, const std::vector<CmdString>& labels, long long maxchoices)
{
    const int G = ngroups;
    std::vector<std::vector<int>> contacts;
    BuildContactListInCluser(&contacts, G, G + nimagepoints, points, radius);
    std::vector<char> used((size_t)G, 0), excluded((size_t)G, 0);
    std::vector<double> cached((size_t)G, -1.0);
    std::vector<std::vector<int>> cachedCluster((size_t)G);
    CsysUtility::logpf("start to searching for ifrm %d...\n", iframe);
    std::vector<std::vector<int>> taken;
    std::vector<double> takenMsr;
    int limited = 0;
    std::vector<int> cand;
    for (int round = 0; round < G; round++) {
        double b = kNoCluster;
        int bestSeed = -1;
        for (int s = 0; s < G; s++) {
            if (used[(size_t)s] || excluded[(size_t)s] || (int)contacts[(size_t)s].size() < nmember - 1) continue;
            cand.assign(1, s);
            for (int e : contacts[(size_t)s])
                if (!used[(size_t)(e % G)]) cand.push_back(e);
            if ((int)cand.size() < nmember) {
                excluded[(size_t)s] = 1;
                continue;
            }
            if (cached[(size_t)s] < 0.0) {
                if (limitCandidates(points, &cand, nmember, maxchoices)) limited++;
                cachedCluster[(size_t)s] = FindSmallestCluster(points, cand, nmember, &cached[(size_t)s]);
            }
            if (cached[(size_t)s] < b) {
                b = cached[(size_t)s];
                bestSeed = s;
            }
        }
        if (bestSeed < 0) break;
        const std::vector<int> best = cachedCluster[(size_t)bestSeed];
        taken.push_back(best);
        takenMsr.push_back(b);
        for (int g = 0; g < G; g++) {
            if (used[(size_t)g] || excluded[(size_t)g] || (int)contacts[(size_t)g].size() < nmember - 1 ||
                cached[(size_t)g] < 0.0)
                continue;
            if (touches(contacts[(size_t)g], best, G)) cached[(size_t)g] = -1.0;
        }
        for (int m : best) used[(size_t)(m % G)] = 1;
    }
    if (limited > 0)
        CsysUtility::logpfs("* frame %d: %d seeds had more than %lld choices of partners; each kept its nearest\n",
                            iframe, limited, maxchoices);
    std::vector<int> members;
    for (size_t k = 0; k < taken.size(); k++) {
        members.clear();
        for (int m : taken[k]) members.push_back(m % G);
        std::sort(members.begin(), members.end());
        std::string line;
        for (int g : members) line += std::string(" ") + labels[(size_t)g].c_str();
        CsysUtility::logpf("##Frame %d time %g ps:%4d rg=%8.4f  ires:%s\n", iframe, time, (int)k,
                           std::sqrt(takenMsr[k]), line.c_str());
    }
}

long long CmdTrjIo::TrjCluserSearch(const tmdtrj_window_& window, const tmdtrj_target_& target,
                                    const std::vector<CmdPSF_AtomGroup>& groups, const std::vector<CmdString>& labels,
                                    double radius, int nmember, const CmdCtrlPara* stop)
{
    std::vector<int> identity;
    const int* map = target.o2n;
    if (!map) {
        identity.resize((size_t)target.natoms);
        for (int k = 0; k < target.natoms; k++) identity[(size_t)k] = k;
        map = identity.data();
    }
    const int G = (int)groups.size();
    std::vector<double> points;
    int iframe = 0;
    CsysUtility::logpf("searching clusters ...\n");
    tmdtrj_walk_ walk;
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        LoadFrame(fr, target);
        const CmdCrystalUnit* cell = target.cell;
        const int K = cell && cell->IsValid() ? cell->GetNumImgTrans() : 0;
        points.assign(3 * (size_t)G * (size_t)(K + 1), 0.0);
        for (int g = 0; g < G; g++) groups[(size_t)g].GetMassCenter(target.x, target.mass, map, &points[3 * (size_t)g]);
        const double* T = K > 0 ? cell->GetImgTransMat() : nullptr;
        for (int t = 0; t < K; t++)
            for (int g = 0; g < G; g++)
                for (int d = 0; d < 3; d++)
                    points[3 * ((size_t)(t + 1) * G + g) + d] = points[3 * (size_t)g + d] + T[3 * t + d];
        SearchCluser(iframe, fr.time, G, K * G, points.data(), radius, nmember, labels);
        iframe++;
        return (int)tmdtrj_walk_::GO;
    };
    const tmdtrj_walkcount_ c = WalkFrames(window, target.natoms, target.whose, stop, walk);
    CsysUtility::logpf("Total %lld frames searched\n", c.taken);
    return c.taken;
}
