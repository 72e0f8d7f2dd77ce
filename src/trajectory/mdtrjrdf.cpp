// Radial distribution function over trajectories.
//
// Target centres go into a cell grid rebuilt every frame; each reference
// centre and each of its images scans only the cells within the cutoff.
// A pair at distance r adds 1 - f to bin k = int(r / b) and f to bin k + 1,
// f = (r - k b) / b, so that its weight is shared between the two nearest
// bin edges.  The table is g_k = (h_k / S) (4/3 pi R^3) / V_k with S the
// sum of the K = int(R / b) bins written, V_0 = 1 and V_k = 4 pi b^3 k^2:
// normalised to the sphere of radius R.
#include <cmath>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "molsys/mdatomgroup.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"

namespace {

void centres(const std::vector<CmdPSF_AtomGroup>& groups, const tmdtrj_target_& t, const int* map,
             std::vector<double>* out)
{
    out->resize(3 * groups.size());
    for (size_t g = 0; g < groups.size(); g++) groups[g].GetMassCenter(t.x, t.mass, map, out->data() + 3 * g);
}

}  // namespace

long long CmdTrjIo::AddRdfPairs(const double* refc, int nref, const double* tarc, int ntar,
                                const CmdCrystalUnit* cell, double cutoff, double startpos, double binsize,
                                std::vector<double>* h)
{
    if (nref < 1 || ntar < 1) return 0;
    const double R2 = cutoff * cutoff, s2 = startpos * startpos, inv = 1.0 / binsize;
    const int K = (int)(inv * cutoff);
    CmdCore_CubicGrids grid;
    // cells of a third of the cutoff: the scanned volume is (7/3)^3 R^3
    // instead of 27 R^3 with cells of the cutoff
    grid.BuildPointGrid(ntar, tarc, cutoff / 3.0);
    const int reach = grid.GetReach(cutoff);
    int dim[3];
    grid.GetDimensions(dim, dim + 1, dim + 2);
    const int nimg = cell && cell->IsValid() ? cell->GetNumImgTrans() : 0;
    const double* T = cell ? cell->GetImgTransMat() : nullptr;
    const double* q = grid.GetEntryXyz();
    double* hist = h->data();
    long long npairs = 0;
    for (int i = 0; i < nref; i++) {
        for (int s = -1; s < nimg; s++) {
            double p[3];
            for (int d = 0; d < 3; d++) p[d] = refc[3LL * i + d] + (s < 0 ? 0.0 : T[3 * s + d]);
            int64_t lo[3], hi[3];
            bool empty = false;
            for (int d = 0; d < 3; d++) {
                const int64_t c = grid.GetRawCell(p[d], d);
                lo[d] = c - reach < 0 ? 0 : c - reach;
                hi[d] = c + reach > dim[d] - 1 ? dim[d] - 1 : c + reach;
                empty = empty || lo[d] > hi[d];
            }
            if (empty) continue;
            for (int64_t ix = lo[0]; ix <= hi[0]; ix++)
                for (int64_t iy = lo[1]; iy <= hi[1]; iy++) {
                    const int64_t c0 = grid.GetCellIndex((int)ix, (int)iy, (int)lo[2]);
                    const int64_t c1 = grid.GetCellIndex((int)ix, (int)iy, (int)hi[2]);
                    // the cells of one z row are contiguous
                    const int end = grid.GetCellEnd(c1);
                    for (int j = grid.GetCellBegin(c0); j < end; j++) {
                        const double dx = p[0] - q[3LL * j], dy = p[1] - q[3LL * j + 1], dz = p[2] - q[3LL * j + 2];
                        const double d2 = dx * dx + dy * dy + dz * dz;
                        if (d2 < s2 || d2 >= R2) continue;
                        const double r = std::sqrt(d2);
                        const int k = (int)(inv * r);
                        const double f = (r - k * binsize) / binsize;
                        hist[k] += 1.0 - f;
                        if (k + 1 <= K) hist[k + 1] += f;
                        npairs++;
                    }
                }
        }
    }
    return npairs;
}

long long CmdTrjIo::TrjCalcRg(const tmdtrj_window_& window, const tmdtrj_target_& target,
                              const std::vector<CmdPSF_AtomGroup>& refgroups,
                              const std::vector<CmdPSF_AtomGroup>& targroups, double cutoff, double startpos,
                              double binsize, CmdTrjResult* out, const CmdCtrlPara* stop)
{
    const int K = (int)((1.0 / binsize) * cutoff);
    std::vector<double> h((size_t)(K > 0 ? K : 0) + 1, 0.0), refc, tarc;
    std::vector<int> identity;
    const int* map = target.o2n;
    if (!map) {
        identity.resize((size_t)target.natoms);
        for (int k = 0; k < target.natoms; k++) identity[(size_t)k] = k;
        map = identity.data();
    }
    long long npairs = 0;
    tmdtrj_walk_ walk;
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        CsysUtility::logpf(" MD time: %g ps\n", (double)fr.time);
        LoadFrame(fr, target);
        centres(targroups, target, map, &tarc);
        centres(refgroups, target, map, &refc);
        npairs += AddRdfPairs(refc.data(), (int)refgroups.size(), tarc.data(), (int)targroups.size(), target.cell,
                              cutoff, startpos, binsize, &h);
        return (int)tmdtrj_walk_::GO;
    };
    const tmdtrj_walkcount_ c = WalkFrames(window, target.natoms, target.whose, stop, walk);
    CsysUtility::logpf("Total %lld frames processed\n", c.taken);
    if (K < 1 || c.taken == 0) return c.taken;
    if (c.cut) out->NoteStopped("the radial distribution", c.taken, c.frames);
    double S = 0.0;
    for (int k = 0; k < K; k++) S += h[(size_t)k];
    // without a pair there is nothing to normalise: the rows stay 0
    if (!(S > 0.0))
        CsysUtility::logpfs("* no pair of centres within %g to %g Angstrom: the distribution is 0\n", startpos, cutoff);
    const double sphere = mdconst::kFourThirdsPi * cutoff * cutoff * cutoff;
    const double b3 = binsize * binsize * binsize;
    for (int k = 0; k < K; k++) {
        const double vk = k == 0 ? 1.0 : mdconst::kFourPi * b3 * (double)k * (double)k;
        const double g = S > 0.0 ? (h[(size_t)k] / S) * sphere / vk : 0.0;
        out->printf("%g %g\n", k * binsize, g);
    }
    (void)npairs;
    return c.taken;
}
