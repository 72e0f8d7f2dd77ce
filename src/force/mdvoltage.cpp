// The electrostatic potential of point charges at probe points (see the
// header).
#include "force/mdvoltage.h"

#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "force/mdpme.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"

namespace {

const double CCELEC = 332.0716;
const double TWO_OVER_SQRTPI = 1.1283791670955126;

bool finite(const double* v, long long n, const char* what)
{
    for (long long k = 0; k < n; k++) {
        if (std::isfinite(v[k])) continue;
        CsysUtility::logpfs("** the potential map: %s %lld has a coordinate that is not a finite number\n", what,
                            k / 3 + 1);
        return false;
    }
    return true;
}

// The real-space sum of one source position y of charge C q over the probes
// of the grid within the cutoff.
void addSource(const CmdCore_CubicGrids& grid, int reach, const double* y, double cq, const tvoltage_settings_& s,
               double* pot, double* grad)
{
    int dim[3];
    grid.GetDimensions(dim, dim + 1, dim + 2);
    int64_t lo[3], hi[3];
    for (int d = 0; d < 3; d++) {
        const int64_t c = grid.GetRawCell(y[d], d);
        lo[d] = c - reach < 0 ? 0 : c - reach;
        hi[d] = c + reach > dim[d] - 1 ? dim[d] - 1 : c + reach;
        if (lo[d] > hi[d]) return;
    }
    const double rc2 = s.cutoff * s.cutoff, k = s.kapa;
    const double* q = grid.GetEntryXyz();
    const int* idx = grid.GetEntries();
    for (int64_t ix = lo[0]; ix <= hi[0]; ix++)
        for (int64_t iy = lo[1]; iy <= hi[1]; iy++) {
            // the cells of one z row are contiguous
            const int end = grid.GetCellEnd(grid.GetCellIndex((int)ix, (int)iy, (int)hi[2]));
            for (int j = grid.GetCellBegin(grid.GetCellIndex((int)ix, (int)iy, (int)lo[2])); j < end; j++) {
                const double dx = q[3LL * j] - y[0], dy = q[3LL * j + 1] - y[1], dz = q[3LL * j + 2] - y[2];
                const double r2 = dx * dx + dy * dy + dz * dz;
                // a probe on a charge has no finite potential from it
                if (r2 >= rc2 || r2 < 1e-20) continue;
                const double r = std::sqrt(r2);
                double v, g;
                if (s.ewald) {
                    const double e = std::erfc(k * r) / r;
                    v = cq * e;
                    g = -(cq / r2) * (TWO_OVER_SQRTPI * k * std::exp(-k * k * r2) + e);
                } else {
                    v = cq / r;
                    g = -cq / (r2 * r);
                }
                const int p = idx[j];
                pot[p] += v;
                grad[3LL * p] += g * dx;
                grad[3LL * p + 1] += g * dy;
                grad[3LL * p + 2] += g * dz;
            }
        }
}

}  // namespace

bool CalcVoltageAtPoints(int natoms, const double* x, const double* q, const CmdCrystalUnit& cell,
                         const tvoltage_settings_& s, CmdCore_PME* pme, int n, const double* p, double* pot,
                         double* grad)
{
    for (int k = 0; k < n; k++) {
        pot[k] = 0.0;
        grad[3LL * k] = grad[3LL * k + 1] = grad[3LL * k + 2] = 0.0;
    }
    if (n < 1) return true;
    if (!(s.cutoff > 0.0) || !(s.eps > 0.0)) {
        CsysUtility::logpfs("** the potential map needs a cutoff and a dielectric above 0 (%g, %g)\n", s.cutoff, s.eps);
        return false;
    }
    if (!finite(x, 3LL * natoms, "atom") || !finite(p, 3LL * n, "point")) return false;
    if (s.ewald && !pme) {
        CsysUtility::logpfs("** the potential map with Ewald electrostatics needs the reciprocal-space set-up\n");
        return false;
    }
    CmdCore_CubicGrids grid;
    grid.BuildPointGrid(n, p, s.cutoff / 3.0);
    const int reach = grid.GetReach(s.cutoff);
    const int nimg = cell.IsValid() ? cell.GetNumImgTrans() : 0;
    const double* T = cell.GetImgTransMat();
    const double C = CCELEC / s.eps;
    for (int i = 0; i < natoms; i++) {
        const double* xi = x + 3LL * i;
        for (int t = -1; t < nimg; t++) {
            double y[3];
            for (int d = 0; d < 3; d++) y[d] = xi[d] + (t < 0 ? 0.0 : T[3 * t + d]);
            addSource(grid, reach, y, C * q[i], s, pot, grad);
        }
    }
    if (!s.ewald) return true;
    std::vector<double> ones((size_t)n, 1.0), rpot((size_t)n, 0.0), rgrad(3 * (size_t)n, 0.0),
        scratch(3 * (size_t)(natoms > 0 ? natoms : 0), 0.0);
    tpme_probes_ probes;
    probes.n = n;
    probes.xyz = p;
    probes.q = ones.data();
    probes.pot = rpot.data();
    probes.grad = rgrad.data();
    // every process holds every position here; with a divided grid the
    // processes share the work and every one gets the summed values
    if (!pme->do_pme_replicated(x, q, natoms, cell, s.netcharge, s.eps, scratch.data(), nullptr, &probes))
        return false;
    for (int k = 0; k < n; k++) {
        pot[k] += rpot[(size_t)k];
        for (int d = 0; d < 3; d++) grad[3LL * k + d] += rgrad[3 * (size_t)k + d];
    }
    return true;
}
