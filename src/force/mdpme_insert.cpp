// Particle-mesh Ewald for a few charges placed among others that stay put
// (trial placements of an ion): the grid's response to one unit charge, and
// the reciprocal energy the few add, split into their energy in the others'
// potential and their own grid energy.
//
// The reciprocal energy of the grid charges Q is E = (C/2) Q.(A Q), A the
// convolution that the transforms and the influence function make; the
// potential grid of an evaluation is A Q.  With Q = Q_o + Q_f (others, few):
//     E(Q) - E(Q_o) = C Q_f.(A Q_o) + (C/2) Q_f.(A Q_f),
// the first term the few charges' splines over the others' potential, the
// second a double sum over their splines with the response r = A e_0 to one
// unit charge at grid point 0: (A Q_f)(m) = sum_m' Q_f(m') r(m - m').
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "force/mdpme.h"
#include "force/mdpme_spline.h"
#include "numeric/mdcrystalunit.h"

bool CmdCore_PME::GridResponse(const CmdCrystalUnit& cell, std::vector<double>* response)
{
    if (!IsReady() || m_bslabs || !cell.IsValid()) {
        CsysUtility::logpfs("** PME: the grid response needs a set-up grid held whole and a valid cell\n");
        return false;
    }
    cell.GetXtlInvMatrix(m_xtlinv);
    m_volume = cell.GetVolume();
    const int nx = m_nfftx, ny = m_nffty, nz = m_nfftz;
    const long L = 2 * (nz / 2 + 1);
    double* grid = m_q.get();
    // one unit charge less the mean: the zero-frequency coefficient is 0,
    // as the mean of a charged system's grid is taken out
    const double mean = 1.0 / ((double)nx * ny * nz);
    for (long k = 0; k < m_alloc_local; k++) grid[k] = 0.0;
    for (long r = 0; r < (long)nx * ny; r++)
        for (int z = 0; z < nz; z++) grid[r * L + z] = -mean;
    grid[0] += 1.0;
    const bool energy = m_benergy;
    m_benergy = false;
    bool ok = true;
    if (m_fft.HasPasses()) {
        m_fft.ForwardPlanes(0, m_local_nx);
        RunPasses(nullptr, &ok);
    } else {
        RunTransforms(0.0, nullptr, &ok);
    }
    m_benergy = energy;
    response->assign((size_t)nx * ny * nz, 0.0);
    for (long r = 0; r < (long)nx * ny; r++)
        for (int z = 0; z < nz; z++) (*response)[(size_t)(r * nz + z)] = grid[r * L + z];
    return ok;
}

bool CmdCore_PME::InsertedEnergy(int n, const double* xyz, const double* q, const std::vector<double>& response,
                                 double* e) const
{
    *e = 0.0;
    const int nx = m_nfftx, ny = m_nffty, nz = m_nfftz, N = m_bsorder;
    if (!IsReady() || m_bslabs || response.size() != (size_t)nx * ny * nz) {
        CsysUtility::logpfs("** PME: the energy of placed charges needs the grid response of this set-up\n");
        return false;
    }
    // every charge's base indices and weights along the three axes
    std::vector<int> base(3 * (size_t)n);
    std::vector<double> A(3 * NMAXBSPLINEORDER * (size_t)n), E(3 * NMAXBSPLINEORDER * (size_t)n);
    double cross = 0.0;
    for (int a = 0; a < n; a++) {
        int* b = &base[3 * (size_t)a];
        double* Aa = &A[3 * NMAXBSPLINEORDER * (size_t)a];
        double* Ea = &E[3 * NMAXBSPLINEORDER * (size_t)a];
        if (!PointSplines(xyz + 3 * a, b, Aa, Ea, a)) return false;
        cross += q[a] * PointSum(b, Aa, Ea, nullptr);
    }
    // (1/2) sum_ab q_a q_b sum over offsets o = p - p' of the products of
    // the weights along each axis (Cx, Cy, Cz) times r at the planes' offset
    const int K[3] = {nx, ny, nz};
    const int span = 2 * N - 1;
    double C[3][2 * NMAXBSPLINEORDER - 1];
    int idx[3][2 * NMAXBSPLINEORDER - 1];
    double self = 0.0;
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++) {
            for (int ax = 0; ax < 3; ax++) {
                const double* Wa = &A[3 * NMAXBSPLINEORDER * (size_t)a + NMAXBSPLINEORDER * ax];
                const double* Wb = &A[3 * NMAXBSPLINEORDER * (size_t)b + NMAXBSPLINEORDER * ax];
                const int d = base[3 * (size_t)a + ax] - base[3 * (size_t)b + ax];
                for (int o = 0; o < span; o++) {
                    const int off = o - (N - 1);  // p - p'
                    double c = 0.0;
                    for (int p = 0; p < N; p++) {
                        const int pp = p - off;
                        if (pp >= 0 && pp < N) c += Wa[p] * Wb[pp];
                    }
                    C[ax][o] = c;
                    int g = (d + off) % K[ax];
                    if (g < 0) g += K[ax];
                    idx[ax][o] = g;
                }
            }
            double s = 0.0;
            for (int ox = 0; ox < span; ox++)
                for (int oy = 0; oy < span; oy++) {
                    const double cxy = C[0][ox] * C[1][oy];
                    const double* row = &response[((size_t)idx[0][ox] * ny + (size_t)idx[1][oy]) * nz];
                    double t = 0.0;
                    for (int oz = 0; oz < span; oz++) t += C[2][oz] * row[idx[2][oz]];
                    s += cxy * t;
                }
            self += q[a] * q[b] * s;
        }
    *e = m_ccelec * (cross + 0.5 * self);
    return true;
}
