// Particle-mesh Ewald values at probe points (the potential grid of the last
// evaluation interpolated with each point's own splines), the fractional
// coordinates and the grid comparison of the diagnostics.  With a divided
// grid each process interpolates its slab and the probe operations sum the
// shares over the processes (collective: every process passes the same
// points), so every process gets the whole value.
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "force/mdpme.h"
#include "force/mdpme_spline.h"

// Splines of one point, nothing stored: base indices and, per axis a, the
// weights A[8a ..] and derivatives E[8a ..].
bool CmdCore_PME::PointSplines(const double* r, int* base, double* A, double* E, int ipoint) const
{
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) {
        CsysUtility::logpfs("** PME: probe point %d is not a finite position (%g %g %g)\n", ipoint + 1, r[0], r[1],
                            r[2]);
        return false;
    }
    const double* R = m_xtlinv;
    const int K[3] = {m_nfftx, m_nffty, m_nfftz};
    for (int a = 0; a < 3; a++) {
        const double u = R[3 * a] * r[0] + R[3 * a + 1] * r[1] + R[3 * a + 2] * r[2];
        double t;
        base[a] = pmespline::BaseIndex(u, K[a], &t);
        pmespline::Weights(t, m_bsorder, A + NMAXBSPLINEORDER * a, E + NMAXBSPLINEORDER * a);
    }
    return true;
}

// phi at the point, and (gvec not null) grad phi in 1/A times the grid's units.
double CmdCore_PME::PointSum(const int* base, const double* A, const double* E, double* gvec) const
{
    const int n = m_bsorder, nx = m_nfftx, ny = m_nffty, nz = m_nfftz;
    const long L = 2 * (nz / 2 + 1);
    const double *Mx = A, *My = A + NMAXBSPLINEORDER, *Mz = A + 2 * NMAXBSPLINEORDER;
    const double *Ex = E, *Ey = E + NMAXBSPLINEORDER, *Ez = E + 2 * NMAXBSPLINEORDER;
    int gx[NMAXBSPLINEORDER], gy[NMAXBSPLINEORDER], gz[NMAXBSPLINEORDER];
    pmespline::Planes(base[0], nx, n, gx);
    pmespline::Planes(base[1], ny, n, gy);
    pmespline::Planes(base[2], nz, n, gz);
    const double* grid = m_q.get();
    // each z row is summed once with the z weights (and derivatives), then
    // spread over the x and y factors: n^2 rows instead of n^3 products
    const bool grad = gvec != nullptr;
    double phi = 0.0, fx = 0.0, fy = 0.0, fz = 0.0;
    for (int px = 0; px < n; px++) {
        const int xl = gx[px] - m_local_x_start;
        if (xl < 0 || xl >= m_local_nx) continue;
        for (int py = 0; py < n; py++) {
            const double* row = grid + ((long)xl * ny + gy[py]) * L;
            double s = 0.0, sd = 0.0;
            for (int pz = 0; pz < n; pz++) s += Mz[pz] * row[gz[pz]];
            phi += Mx[px] * My[py] * s;
            if (!grad) continue;
            for (int pz = 0; pz < n; pz++) sd += Ez[pz] * row[gz[pz]];
            fx += Ex[px] * My[py] * s;
            fy += Mx[px] * Ey[py] * s;
            fz += Mx[px] * My[py] * sd;
        }
    }
    if (grad) {
        fx *= nx;
        fy *= ny;
        fz *= nz;
        const double* R = m_xtlinv;
        for (int c = 0; c < 3; c++) gvec[c] = fx * R[c] + fy * R[3 + c] + fz * R[6 + c];
    }
    return phi;
}

namespace {

bool OrderFits(int order)
{
    if (order >= 2 && order <= NMAXBSPLINEORDER) return true;
    CsysUtility::errorp("Error please increase NMAXBSPLINEORDER to %d, and recompile me\n", order);
    return false;
}

}  // namespace

bool CmdCore_PME::GetPotentialAtPoints(int n, const double* xyz, const double* q, double* out)
{
    if (!OrderFits(m_bsorder) || !IsReady()) return false;
    if (n < 1) return true;
    for (int i = 0; i < n; i++) out[i] = 0.0;
    int base[3];
    double A[3 * NMAXBSPLINEORDER], E[3 * NMAXBSPLINEORDER];
    for (int i = 0; i < n; i++) {
        if (!PointSplines(xyz + 3 * i, base, A, E, i)) return false;
        out[i] += m_ccelec * q[i] * PointSum(base, A, E, nullptr);
    }
    if (m_bslabs) CmpiUtility::MpiAllSummation(out, n);
    return true;
}

bool CmdCore_PME::GetForceAtPoints(int n, const double* xyz, const double* q, double* out, double factor)
{
    if (!OrderFits(m_bsorder) || !IsReady()) return false;
    if (n < 1) return true;
    for (int i = 0; i < 3 * n; i++) out[i] = 0.0;
    int base[3];
    double A[3 * NMAXBSPLINEORDER], E[3 * NMAXBSPLINEORDER], g[3];
    for (int i = 0; i < n; i++) {
        if (!PointSplines(xyz + 3 * i, base, A, E, i)) return false;
        PointSum(base, A, E, g);
        for (int c = 0; c < 3; c++) out[3 * i + c] += factor * q[i] * g[c];
    }
    if (m_bslabs) CmpiUtility::MpiAllSummation(out, 3 * n);
    return true;
}

bool CmdCore_PME::GetElectricfield(int n, const double* x, const double* y, const double* z, double* gx,
                                   double* gy, double* gz, double factor)
{
    if (!OrderFits(m_bsorder) || !IsReady()) return false;
    int base[3];
    double A[3 * NMAXBSPLINEORDER], E[3 * NMAXBSPLINEORDER], g[3];
    for (int i = 0; i < n; i++) {
        const double r[3] = {x[i], y[i], z[i]};
        if (!PointSplines(r, base, A, E, i)) return false;
        PointSum(base, A, E, g);
        gx[i] = factor * g[0];
        gy[i] = factor * g[1];
        gz[i] = factor * g[2];
    }
    if (m_bslabs && n > 0) {
        CmpiUtility::MpiAllSummation(gx, n);
        CmpiUtility::MpiAllSummation(gy, n);
        CmpiUtility::MpiAllSummation(gz, n);
    }
    return true;
}

bool CmdCore_PME::BuildFractionalCoords(const double* x, const double* y, const double* z)
{
    const size_t N = m_natoms > 0 ? (size_t)m_natoms : 0;
    m_fracx.assign(N, 0.0);
    m_fracy.assign(N, 0.0);
    m_fracz.assign(N, 0.0);
    const double* R = m_xtlinv;
    std::vector<double>* out[3] = {&m_fracx, &m_fracy, &m_fracz};
    for (size_t j = 0; j < N; j++) {
        if (!std::isfinite(x[j]) || !std::isfinite(y[j]) || !std::isfinite(z[j])) {
            CsysUtility::logpfs("** PME: atom %d has a coordinate that is not a finite number (%g %g %g)\n",
                                (int)j + 1, x[j], y[j], z[j]);
            return false;
        }
        for (int a = 0; a < 3; a++) {
            const double u = R[3 * a] * x[j] + R[3 * a + 1] * y[j] + R[3 * a + 2] * z[j];
            double v = u - std::floor(u);
            if (v >= 1.0) v = 0.0;  // u just below a whole number rounds up to 1
            (*out[a])[j] = v;
        }
    }
    return true;
}

void CmdCore_PME::Compare_Q_array(const double* other) const
{
    if (!m_q) return;
    const int ny = m_nffty, nz = m_nfftz;
    const long L = 2 * (nz / 2 + 1);
    double total = 0.0;
    for (int xl = 0; xl < m_local_nx; xl++) {
        const int x = xl + m_local_x_start;
        for (int y = 0; y < ny; y++)
            for (int z = 0; z < nz; z++) {
                const double mine = m_q[((long)xl * ny + y) * L + z];
                const double theirs = other[((long)x * ny + y) * nz + z];
                const double d = std::fabs(mine - theirs);
                total += d;
                if (d > 1e-5) CsysUtility::logp("QQQ %3d %3d %3d %10G %10G %10G\n", x, y, z, mine, theirs, d);
            }
    }
    CsysUtility::logp("Total div: %g\n", total);
}
