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
    int lo = 0, hi = natoms;
    if (starts && ends && CmpiUtility::IsParallel()) {
        lo = starts[CmpiUtility::GetNodeID()];
        hi = ends[CmpiUtility::GetNodeID()];
    }
    // the images of the atoms [jlo, jhi), in atom and translation order
    auto scan = [&](int jlo, int jhi, std::vector<tmdcore_imgatom_>& out) {
        out.clear();
        for (int j = jlo; j < jhi; j++) {
            for (int l = 0; l < ntrans; l++) {
                if (half && !flag[l]) continue;
                const double P[3] = {x[3 * j] + T[3 * l], x[3 * j + 1] + T[3 * l + 1], x[3 * j + 2] + T[3 * l + 2]};
                int c[3];
                bool outside = false;
                for (int a = 0; a < 3; a++) {
                    const double f = std::floor((P[a] - o[a]) * iw);
                    // also rejects a position that is not a number
                    if (!(f >= -3.0 && f <= n[a] + 2.0)) outside = true;
                    c[a] = outside ? 0 : (int)f;
                }
                if (outside) continue;
                // any atom within R; the cells next to the image's (clamped)
                // cell first, where one usually is, then the whole reach
                auto anyWithin = [&](int reach, bool clamp) {
                    int lo[3], hi[3];
                    for (int a = 0; a < 3; a++) {
                        const int ca = clamp ? std::min(std::max(c[a], 0), n[a] - 1) : c[a];
                        lo[a] = std::max(ca - reach, 0);
                        hi[a] = std::min(ca + reach, n[a] - 1);
                    }
                    for (int ix = lo[0]; ix <= hi[0]; ix++)
                        for (int iy = lo[1]; iy <= hi[1]; iy++)
                            for (int iz = lo[2]; iz <= hi[2]; iz++) {
                                const tmdcore_grid& g = cells[(ix * n[1] + iy) * n[2] + iz];
                                for (int e = 0; e < g.count; e++) {
                                    const double* q = x + 3 * g.atoms[e];
                                    const double dx = P[0] - q[0], dy = P[1] - q[1], dz = P[2] - q[2];
                                    if (dx * dx + dy * dy + dz * dz < R2) return true;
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
    size_t total = 0;
    for (int r = 0; r < nruns; r++) total += m_parts[(size_t)r].size();
    if (total > 0 && (long)total > (long)m_nsize_imageatoms_databuf) AllocBuf((int)total - 1);
    // room kept in each run for the next builds: a fifth more images, and
    // half a run's share of them all (a run near no face may gain some);
    // made again only when less than half of that is left
    const size_t share = total / (size_t)nruns / 2 + 16;
    TeamFor(nruns, [&](int r0, int r1) {
        size_t k = 0;
        for (int u = 0; u < r0; u++) k += m_parts[(size_t)u].size();
        for (int r = r0; r < r1; r++) {
            std::vector<tmdcore_imgatom_>& part = m_parts[(size_t)r];
            std::copy(part.begin(), part.end(), m_imgatoms.begin() + (long)k);
            k += part.size();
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
