// The image atoms near the primary atoms.
#include "force/mdimageatoms.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "numeric/mdcrystalunit.h"
#include "threads/omputility.h"

namespace {

// squared distance from p to cell k along one axis (cells of width w from
// origin o, widened by slack on both sides)
inline double boxGap(double p, double o, int k, double w, double slack)
{
    const double lo = o + k * w - slack, hi = o + (k + 1) * w + slack;
    const double g = std::max(0.0, std::max(lo - p, p - hi));
    return g * g;
}

}  // namespace

CmdCore_ImageAtoms::CmdCore_ImageAtoms() : m_nimgatoms(0), m_nsize_imageatoms_databuf(0) {}

CmdCore_ImageAtoms::~CmdCore_ImageAtoms() {}

void CmdCore_ImageAtoms::AllocBuf(int n)
{
    if (n < m_nsize_imageatoms_databuf) return;
    const int cap = std::max((int)(1.2 * n), 10000);
    const double bytes = (double)cap * sizeof(tmdcore_imgatom_);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::logpf(m_imgatoms.empty() ? ">> allocting %g M (%d %s) for %s in %s\n"
                                              : ">> extending to %g M (%d %s) for %s in %s\n",
                           bytes / 1048576.0, cap, "tmdcore_imgatom", "m_imgatoms", "CmdCore_ImageAtoms");
    try {
        m_imgatoms.resize((size_t)cap);  // keeps the old entries
    } catch (const std::bad_alloc&) {
        CsysUtility::_runOutOfMemory("m_imgatoms");
    }
    CsysUtility::m_memused += bytes - (double)m_nsize_imageatoms_databuf * sizeof(tmdcore_imgatom_);
    m_nsize_imageatoms_databuf = cap;
}

void CmdCore_ImageAtoms::BuildImageAtoms(bool half, const CmdCrystalUnit* cell, const CmdCore_CubicGrids* grid,
                                         const double* x, int natoms, const int* starts, const int* ends)
{
    m_nimgatoms = 0;
    if (!cell || !cell->IsValid() || natoms < 1) return;
    const int ntrans = cell->GetNumImgTrans();
    const double* T = cell->GetImgTransMat();
    const bool* flag = cell->GetImgTransB();
    double o[3];
    int n[3];
    grid->GetOrigin(o);
    grid->GetDimensions(n, n + 1, n + 2);
    const tmdcore_grid* cells = grid->GetGrids();
    if (!cells || n[0] * n[1] * n[2] < 1) return;
    const double w = grid->GetWidthX(), iw = 1.0 / w, R = 3.0 * w, R2 = R * R;
    // an atom on a cell's face may be filed in the next cell by rounding:
    // the cell boxes are widened by a sliver before the distance test
    const double slack = 1e-6 * w;
    int lo = 0, hi = natoms;
    if (starts && ends && CmpiUtility::IsParallel()) {
        lo = starts[CmpiUtility::GetNodeID()];
        hi = ends[CmpiUtility::GetNodeID()];
    }
    // the translations tried, in order; an image can have an atom within R
    // only in the cells -3 .. n + 2 of each axis (floor of the scaled
    // coordinate v in that range: -3 <= v < n + 3)
    int tried[CmdCrystalUnit::kMaxImages];
    int ntried = 0;
    for (int l = 0; l < ntrans && ntried < CmdCrystalUnit::kMaxImages; l++)
        if (!half || flag[l]) tried[ntried++] = l;
    const double top[3] = {n[0] + 3.0, n[1] + 3.0, n[2] + 3.0};
    // the images of the atoms [jlo, jhi), in atom and translation order
    auto scan = [&](int jlo, int jhi, std::vector<tmdcore_imgatom_>& out) {
        out.clear();
        int cand[CmdCrystalUnit::kMaxImages];
        for (int j = jlo; j < jhi; j++) {
            // the translations whose image lies in that range, without a
            // branch per translation (most images lie far outside); a
            // position that is not a number is in no range
            int ncand = 0;
            for (int k = 0; k < ntried; k++) {
                const int l = tried[k];
                const double v0 = (x[3 * j] + T[3 * l] - o[0]) * iw, v1 = (x[3 * j + 1] + T[3 * l + 1] - o[1]) * iw,
                             v2 = (x[3 * j + 2] + T[3 * l + 2] - o[2]) * iw;
                cand[ncand] = l;
                ncand += (v0 >= -3.0) & (v0 < top[0]) & (v1 >= -3.0) & (v1 < top[1]) & (v2 >= -3.0) & (v2 < top[2]);
            }
            for (int k = 0; k < ncand; k++) {
                const int l = cand[k];
                const double P[3] = {x[3 * j] + T[3 * l], x[3 * j + 1] + T[3 * l + 1], x[3 * j + 2] + T[3 * l + 2]};
                int c[3];
                for (int a = 0; a < 3; a++) c[a] = (int)std::floor((P[a] - o[a]) * iw);
                // any atom within R; the cells next to the image's (clamped)
                // cell first, where one usually is, then the whole reach
                // (cells whose box lies R or more from the image are passed
                // over: none of their atoms could be nearer)
                auto anyWithin = [&](int reach, bool clamp) {
                    int lo[3], hi[3];
                    for (int a = 0; a < 3; a++) {
                        const int ca = clamp ? std::min(std::max(c[a], 0), n[a] - 1) : c[a];
                        lo[a] = std::max(ca - reach, 0);
                        hi[a] = std::min(ca + reach, n[a] - 1);
                    }
                    for (int ix = lo[0]; ix <= hi[0]; ix++) {
                        const double gx = boxGap(P[0], o[0], ix, w, slack);
                        if (!(gx < R2)) continue;
                        for (int iy = lo[1]; iy <= hi[1]; iy++) {
                            const double gy = gx + boxGap(P[1], o[1], iy, w, slack);
                            if (!(gy < R2)) continue;
                            for (int iz = lo[2]; iz <= hi[2]; iz++) {
                                if (!(gy + boxGap(P[2], o[2], iz, w, slack) < R2)) continue;
                                const tmdcore_grid& g = cells[(ix * n[1] + iy) * n[2] + iz];
                                for (int e = 0; e < g.count; e++) {
                                    const double* q = x + 3 * g.atoms[e];
                                    const double dx = P[0] - q[0], dy = P[1] - q[1], dz = P[2] - q[2];
                                    if (dx * dx + dy * dy + dz * dz < R2) return true;
                                }
                            }
                        }
                    }
                    return false;
                };
                if (!anyWithin(1, true) && !anyWithin(3, false)) continue;
                out.push_back(tmdcore_imgatom_{j, l});
            }
        }
    };
    // tavir_mt: the atoms in runs, eight per thread, that the threads take
    // as they come free (the atoms near the faces of the cell, which have
    // images, cost far more than the others), each run into its own buffer;
    // the buffers are joined in run order, so the list is the one of a
    // single thread.  Growth and its log line happen after the loop.
    const int nth = CompUtility::m_nthrds;
    const int nruns = nth > 1 ? std::max(1, std::min(hi - lo, 8 * nth)) : 1;
    if (m_parts.size() < (size_t)nruns) m_parts.resize((size_t)nruns);
    std::atomic<int> next{0};
    TeamRun([&](int) {
        for (int r; (r = next.fetch_add(1, std::memory_order_relaxed)) < nruns;) {
            scan(lo + (int)((long)(hi - lo) * r / nruns), lo + (int)((long)(hi - lo) * (r + 1) / nruns),
                 m_parts[(size_t)r]);
        }
    });
    // each run's place in the list, noted before the runs are copied (a
    // run that makes room for the next builds moves its storage: no thread
    // may read another run's size then)
    if (m_partfirst.size() < (size_t)nruns) m_partfirst.resize((size_t)nruns);
    size_t total = 0;
    for (int r = 0; r < nruns; r++) {
        m_partfirst[(size_t)r] = total;
        total += m_parts[(size_t)r].size();
    }
    if (total > 0 && (long)total > (long)m_nsize_imageatoms_databuf) AllocBuf((int)total - 1);
    // room kept in each run for the next builds: a fifth more images, and
    // half a run's share of them all (a run near no face may gain some);
    // made again only when less than half of that is left
    const size_t share = total / (size_t)nruns / 2 + 16;
    TeamFor(nruns, [&](int r0, int r1) {
        for (int r = r0; r < r1; r++) {
            std::vector<tmdcore_imgatom_>& part = m_parts[(size_t)r];
            std::copy(part.begin(), part.end(), m_imgatoms.begin() + (long)m_partfirst[(size_t)r]);
            if (part.capacity() < part.size() + part.size() / 10 + share / 2)
                part.reserve(part.size() + part.size() / 5 + share);
        }
    });
    m_nimgatoms = (int)total;
}

bool CmdCore_ImageAtoms::BuildCubicGrids(const CmdCrystalUnit* cell, const double* x)
{
    if (!cell || !cell->IsValid()) return true;
    return m_cubicGrids.BuildGrids(m_nimgatoms, GetImgAtoms(), cell, x, true);
}
