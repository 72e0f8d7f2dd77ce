// Particle-mesh Ewald: set-up, storage, per-atom splines and the evaluation
// sequence.  The grid loops are in mdpme_grid.cpp, the probe points and the
// diagnostics in mdpme_points.cpp.
#include "force/mdpme.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "force/mdnbkernel.h"
#include "force/mdpme_spline.h"
#include "numeric/mdcrystalunit.h"

namespace {

using mdconst::kCoulomb;
using mdconst::kInvSqrtPi;
using mdconst::kPi;
// |sum_k M_n(k+1) exp(2 pi i m k/K)|^2 below this has no finite modulus
const double kZeroModulus = 1e-10;

// Per-atom and moduli arrays grow only; each growth is counted and logged.
template <class T>
void GrowVector(std::vector<T>& v, size_t n, const char* type, const char* member)
{
    if (v.size() >= n) return;
    const double bytes = (double)(n - v.size()) * sizeof(T);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::logpf(">> allocting %g M (%ld %s) for %s in %s\n", (double)n * sizeof(T) / 1048576.0, (long)n,
                           type, member, "CmdCore_PME");
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        CsysUtility::_runOutOfMemory(member);
    }
    CsysUtility::m_memused += bytes;
}

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// The reciprocal sum stops at the grid's largest wave vector, |m_a| = K_a/2
// along each reciprocal axis, where the Gaussian exp(-pi^2 m^2/kappa^2)
// weighs exp(-(pi/(2 kappa h))^2) with h the grid spacing across the planes
// of that axis.  Above this weight the terms left out (and the aliasing of
// the interpolation) spoil the sum: measured on random charges at spline
// orders 6 and 8, the energy is off by 5e-5 and more above it, by 1e-5 and
// less below.  A spacing h <= 0.46/kappa keeps below it.  (Order 4 has an
// interpolation error of its own, 5e-4 at kappa h = 0.4: the order is the
// user's choice of accuracy.)
const double kPoorReciprocalWeight = 1e-5;

// A "*" line when kappa asks more of the grid than it resolves.
void WarnPoorReciprocalSum(const CmdCrystalUnit* cell, double kapa, int nx, int ny, int nz)
{
    if (!cell || !cell->IsValid()) return;
    double inv[9];
    cell->GetXtlInvMatrix(inv);
    const int n[3] = {nx, ny, nz};
    double h = 0.0;  // largest spacing, Angstrom
    for (int a = 0; a < 3; a++) {
        const double b = std::sqrt(inv[3 * a] * inv[3 * a] + inv[3 * a + 1] * inv[3 * a + 1] +
                                   inv[3 * a + 2] * inv[3 * a + 2]);
        if (b > 0.0 && n[a] > 0) h = std::max(h, 1.0 / (n[a] * b));
    }
    if (!(h > 0.0)) return;
    const double x = kPi / (2.0 * kapa * h);
    const double weight = std::exp(-x * x);
    if (!(weight > kPoorReciprocalWeight)) return;
    const double hmax = kPi / (2.0 * kapa * std::sqrt(-std::log(kPoorReciprocalWeight)));
    CsysUtility::logpfs("* PME: kappa %g 1/A on a %d x %d x %d grid (spacing up to %.3g A) is poor in reciprocal "
                        "space: the sum stops where its terms still weigh %.2g; a grid spacing below %.3g A (ftx, "
                        "fty, ftz) or a smaller kappa is accurate\n",
                        kapa, nx, ny, nz, h, weight, hmax);
}

}  // namespace

CmdCore_PME::CmdCore_PME()
    : m_volume(0.0), m_bsorder_bm(0), m_nqalloc(0), m_natomsalloc(0), m_nfftx_plan(0), m_nffty_plan(0),
      m_nfftz_plan(0), m_nbsmaalloc(0), m_nfftx(0), m_nffty(0), m_nfftz(0), m_local_nx(0), m_local_x_start(0),
      m_alloc_local(0), m_local_ny(0), m_local_y_start(0), m_btransposed(false), m_bsorder(0), m_natoms(0),
      m_kapa(0.0), m_ewksum(0.0), m_ewself(0.0), m_charges(nullptr), m_bslabs(false), m_bvector(false),
      m_gridform(0), m_ccelec(kCoulomb), m_bchargenoted(false)
{
    for (double& v : m_xtlinv) v = 0.0;
    for (double& v : m_virial) v = 0.0;
    UseVectorGrid(true);
}

void CmdCore_PME::UseVectorGrid(bool on)
{
    m_bvector = on;
    m_gridform = on ? nbk_form() : NBK_PORTABLE;
}

// The plans go first: they refer to the grids.
CmdCore_PME::~CmdCore_PME() { m_fft.Destroy(); }

// ------------------------------------------------------------------ set-up

bool CmdCore_PME::ChooseGridSizes(const CmdCrystalUnit* cell, int* nx, int* ny, int* nz)
{
    if (*nx >= 1 && *ny >= 1 && *nz >= 1) return true;
    if (!cell || !cell->IsValid()) {
        CsysUtility::logpfs("** PME grid sizes are not set and there is no periodic cell to choose them from\n");
        return false;
    }
    const int best[3] = {cell->GetBestFFTX(), cell->GetBestFFTY(), cell->GetBestFFTZ()};
    int* n[3] = {nx, ny, nz};
    for (int a = 0; a < 3; a++) {
        if (*n[a] >= 1) continue;
        if (best[a] < 1) {
            CsysUtility::logpfs("** no FFT grid size found for a cell length of %g A\n", cell->m_xcell[a]);
            return false;
        }
        *n[a] = best[a];
    }
    CsysUtility::logpfs(" PME grid chosen from the cell (%g x %g x %g A): %d x %d x %d\n", cell->GetA(),
                        cell->GetB(), cell->GetC(), *nx, *ny, *nz);
    return true;
}

bool CmdCore_PME::CheckGridSizes(int nx, int ny, int nz)
{
    // far beyond any cell the cutoffs allow at the usual spacing of about 1 A
    const double kMaxPoints = 1073741824.0;
    const double points = (nx > 0 ? (double)nx : 1.0) * (ny > 0 ? (double)ny : 1.0) * (nz > 0 ? (double)nz : 1.0);
    if (points <= kMaxPoints) return true;
    CsysUtility::logpfs("** PME grid %d x %d x %d has more than %.0f points\n", nx, ny, nz, kMaxPoints);
    return false;
}

bool CmdCore_PME::Setup(int nx, int ny, int nz, double kapa, int order, int natoms, bool alloc,
                        const CmdCrystalUnit* cell)
{
    if (order < 2 || order > NMAXBSPLINEORDER) {
        CsysUtility::logpfs("** PME spline order %d is outside %d..%d\n", order, 2, NMAXBSPLINEORDER);
        return false;
    }
    if (!PositiveFinite(kapa)) {
        CsysUtility::logpfs("** PME kappa %g is not a positive number\n", kapa);
        return false;
    }
    if (natoms < 0) {
        CsysUtility::logpfs("** PME set-up for %d atoms\n", natoms);
        return false;
    }
    if (!ChooseGridSizes(cell, &nx, &ny, &nz) || !CheckGridSizes(nx, ny, nz)) return false;
    // every atom's n planes must be distinct and wrap at most once
    if (nx < order || ny < order || nz < order) {
        CsysUtility::logpfs("** PME grid %d x %d x %d is smaller than the spline order %d\n", nx, ny, nz, order);
        return false;
    }
    WarnPoorReciprocalSum(cell, kapa, nx, ny, nz);
    m_nfftx = nx;
    m_nffty = ny;
    m_nfftz = nz;
    m_kapa = kapa;
    m_bsorder = order;
    m_natoms = natoms;
    m_bchargenoted = false;
    if (alloc) AllocateMem_preloadBMA();
    if (m_bslabs) {
        CsysUtility::logpf(" FFT dim: %d x %d x %d, natoms: %d\n", nx, ny, nz, natoms);
        AllocateListCounts();
    }
    return true;
}

void CmdCore_PME::ComputeModuli(std::vector<double>& bm, int K)
{
    GrowVector(bm, (size_t)K, "double", &bm == &m_BMX ? "m_BMX" : &bm == &m_BMY ? "m_BMY" : "m_BMZ");
    std::vector<char> zero((size_t)K, 0);
    for (int j = 0; j < K; j++) {
        bm[(size_t)j] = BSM(j, K);
        zero[(size_t)j] = bm[(size_t)j] == 0.0;
    }
    // An odd order on an even K has no modulus at m = K/2: its neighbours'
    // mean stands in for it.
    for (int j = 0; j < K; j++)
        if (zero[(size_t)j]) bm[(size_t)j] = 0.5 * (bm[(size_t)((j + K - 1) % K)] + bm[(size_t)((j + 1) % K)]);
}

void CmdCore_PME::AllocateMem_preloadBMA()
{
    CmdTimerUtility::Start(tm_pme_allocMem);
    const bool neworder = m_bsorder != m_bsorder_bm;
    if (neworder || m_nfftx != m_nfftx_plan) ComputeModuli(m_BMX, m_nfftx);
    if (neworder || m_nffty != m_nffty_plan) ComputeModuli(m_BMY, m_nffty);
    if (neworder || m_nfftz != m_nfftz_plan) ComputeModuli(m_BMZ, m_nfftz);
    m_bsorder_bm = m_bsorder;
    GrowVector(m_expx, (size_t)m_nfftx, "double", "m_expx");
    GrowVector(m_expy, (size_t)m_nffty, "double", "m_expy");
    GrowVector(m_expz, (size_t)(m_nfftz / 2 + 1), "double", "m_expz");

    const bool newsizes = m_nfftx != m_nfftx_plan || m_nffty != m_nffty_plan || m_nfftz != m_nfftz_plan;
    bool regrown = false;
    if (newsizes) {
        tmdfft_share_ s;
        CmdFFT_R2C3D::LocalShare(m_nfftx, m_nffty, m_nfftz, m_bslabs, &s);
        m_local_nx = s.local_nx;
        m_local_x_start = s.local_x_start;
        m_local_ny = s.local_ny;
        m_local_y_start = s.local_y_start;
        m_alloc_local = s.alloc_local;
        m_btransposed = s.transposed;
        if (m_nqalloc < m_alloc_local) {
            m_fft.Destroy();
            m_q = CmdFFT_R2C3D::AllocGrid(m_alloc_local, "m_q", "CmdCore_PME");
            m_rcq = CmdFFT_R2C3D::AllocGrid(m_alloc_local, "m_rcq", "CmdCore_PME");
            m_nqalloc = m_alloc_local;
            regrown = true;
        }
    }
    if (newsizes || regrown || !m_fft.IsPlanned()) {
        m_fft.Plan(m_nfftx, m_nffty, m_nfftz, m_bslabs, m_q.get(), m_rcq.get(), "m_fft_r2c_3d", "m_fft_c2r_3d");
        m_nfftx_plan = m_nfftx;
        m_nffty_plan = m_nffty;
        m_nfftz_plan = m_nfftz;
        if (m_bslabs) BuildSlabTable();
    }
    PointAtomRecords(m_natoms);
    CmdTimerUtility::Stop(tm_pme_allocMem);
}

// Storage for natoms atoms at the current order, and every record pointed
// into it (the arrangement depends on the order and the atom count).
void CmdCore_PME::PointAtomRecords(int natoms)
{
    const int n = m_bsorder;
    const size_t N = natoms > 0 ? (size_t)natoms : 0;
    GrowVector(m_BSMA_data, N * 6 * n, "double", "m_BSMA_data");
    GrowVector(m_BSMA_ixyz, N * 3, "__IXYZ", "m_BSMA_ixyz");
    GrowVector(m_BSMA, N, "tBspline_Mx_Ex", "m_BSMA");
    m_nbsmaalloc = (long)m_BSMA_data.size();
    if ((int)N > m_natomsalloc) m_natomsalloc = (int)N;
    double* w = m_BSMA_data.data();
    double* d = w + 3 * n * N;
    for (size_t j = 0; j < N; j++) {
        tBspline_Mx_Ex& r = m_BSMA[j];
        r.Mx = w + 3 * n * j;
        r.My = r.Mx + n;
        r.Mz = r.Mx + 2 * n;
        r.Ex = d + 3 * n * j;
        r.Ey = r.Ex + n;
        r.Ez = r.Ex + 2 * n;
    }
}

// ---------------------------------------------------------- spline functions

double CmdCore_PME::BSplineMn(double x, int n)
{
    if (n < 1 || x < 0.0 || x > n) return 0.0;
    if (n == 1) return x < 1.0 ? 1.0 : 0.0;
    if (n == 2) return 1.0 - std::fabs(x - 1.0);
    return (x * BSplineMn(x, n - 1) + (n - x) * BSplineMn(x - 1.0, n - 1)) / (n - 1);
}

double CmdCore_PME::dBSplineMn(double x, int n)
{
    if (n < 2) return 0.0;
    return BSplineMn(x, n - 1) - BSplineMn(x - 1.0, n - 1);
}

double CmdCore_PME::BSM(int m, int K) const
{
    const int n = m_bsorder;
    if (n < 2 || n > NMAXBSPLINEORDER || K < 1) return 0.0;
    // M_n(k + 1) for k = 0 .. n-2: the weights at t = 0, in reverse
    double A[NMAXBSPLINEORDER], E[NMAXBSPLINEORDER];
    pmespline::Weights(0.0, n, A, E);
    double c = 0.0, s = 0.0;
    for (int k = 0; k <= n - 2; k++) {
        const double phi = mdconst::kTwoPi * (double)m * k / K;
        const double w = A[n - 2 - k];
        c += w * std::cos(phi);
        s += w * std::sin(phi);
    }
    const double den = c * c + s * s;
    return den < kZeroModulus ? 0.0 : 1.0 / den;
}

// ------------------------------------------------------------- per-atom splines

void CmdCore_PME::ReportBadAtom(int j, const int* n2o, double x, double y, double z)
{
    CsysUtility::logpfs("** PME: atom %d has a coordinate that is not a finite number (%g %g %g)\n",
                        n2o ? n2o[j] + 1 : j + 1, x, y, z);
}

bool CmdCore_PME::AtomSplines(int j, double x, double y, double z, const int* n2o)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        ReportBadAtom(j, n2o, x, y, z);
        return false;
    }
    const double* R = m_xtlinv;
    const int K[3] = {m_nfftx, m_nffty, m_nfftz};
    tBspline_Mx_Ex& rec = m_BSMA[(size_t)j];
    double* A[3] = {rec.Mx, rec.My, rec.Mz};
    double* E[3] = {rec.Ex, rec.Ey, rec.Ez};
    for (int a = 0; a < 3; a++) {
        const double u = R[3 * a] * x + R[3 * a + 1] * y + R[3 * a + 2] * z;
        double t;
        m_BSMA_ixyz[(size_t)(3 * j + a)] = pmespline::BaseIndex(u, K[a], &t);
        pmespline::Weights(t, m_bsorder, A[a], E[a]);
    }
    return true;
}

bool CmdCore_PME::MakeBSplineInterpolationMatrixA(const double* x, const double* y, const double* z)
{
    if (!IsReady()) return false;
    if (m_natomsalloc < m_natoms) PointAtomRecords(m_natoms);
    for (int j = 0; j < m_natoms; j++)
        if (!AtomSplines(j, x[j], y[j], z[j], nullptr)) return false;
    return true;
}

// ------------------------------------------------------------------ evaluation

bool CmdCore_PME::IsReady() const
{
    return m_fft.IsPlanned() && m_bsorder >= 2 && m_bsorder == m_bsorder_bm && m_nfftx == m_nfftx_plan &&
           m_nffty == m_nffty_plan && m_nfftz == m_nfftz_plan;
}

bool CmdCore_PME::do_pme_arrays(const double* x, const double* q, int natoms, const CmdCrystalUnit& cell,
                                double netcharge, double eps, double* grad, double* virial9, int first, int end,
                                const tpme_probes_* probes, const int* n2o)
{
    if (!cell.IsValid()) {
        CsysUtility::logpfs("** PME needs a valid periodic cell\n");
        return false;
    }
    double R[9];
    cell.GetXtlInvMatrix(R);
    return do_pme_shape(x, q, natoms, R, cell.GetVolume(), netcharge, eps, grad, virial9, first, end, probes, n2o);
}

bool CmdCore_PME::SharedArgumentsOk(const double* xtlinv9, double volume, double netcharge, double eps) const
{
    if (!IsReady()) {
        CsysUtility::logpfs("** PME is not set up\n");
        return false;
    }
    bool shapeok = PositiveFinite(volume);
    for (int k = 0; k < 9; k++) shapeok = shapeok && std::isfinite(xtlinv9[k]);
    if (!shapeok) {
        CsysUtility::logpfs("** PME: the periodic cell is not usable (volume %g A^3)\n", volume);
        return false;
    }
    if (!PositiveFinite(eps) || !std::isfinite(netcharge)) {
        CsysUtility::logpfs("** PME: dielectric constant %g or net charge %g is not usable\n", eps, netcharge);
        return false;
    }
    return true;
}

bool CmdCore_PME::CheckedArguments(const double* x, const double* q, const double* grad, int natoms, int first,
                                   int end) const
{
    if (!x || !q || !grad || natoms < 0 || first < 0 || end < first || end > natoms) {
        CsysUtility::logpfs("** PME: atom range %d..%d does not fit %d atoms\n", first, end, natoms);
        return false;
    }
    for (int k = 0; m_bslabs && k < m_lists.m_nrecvtotal; k++)
        if (m_lists.m_recvatomslist[(size_t)k] < 0 || m_lists.m_recvatomslist[(size_t)k] >= natoms) {
            CsysUtility::logpfs("** PME: the exchange lists do not fit %d atoms\n", natoms);
            return false;
        }
    return true;
}

bool CmdCore_PME::do_pme_shape(const double* x, const double* q, int natoms, const double* xtlinv9, double volume,
                               double netcharge, double eps, double* grad, double* virial9, int first, int end,
                               const tpme_probes_* probes, const int* n2o)
{
    // the set-up, the cell, the dielectric and the net charge are the same
    // on every process: a failure there is common to all
    const bool sharedok = SharedArgumentsOk(xtlinv9, volume, netcharge, eps);
    bool ok = sharedok && CheckedArguments(x, q, grad, natoms, first, end);
    // tavir_mt, a grid held whole: the transforms in passes of the team
    const bool passes = !m_bslabs && m_fft.HasPasses();
    CmdTimerUtility::Start(tm_pme_bbsm);
    if (ok) {
        std::memcpy(m_xtlinv, xtlinv9, sizeof(m_xtlinv));
        m_volume = volume;
        m_ewksum = m_ewself = 0.0;
        for (double& v : m_virial) v = 0.0;
        m_charges = q;
        m_ccelec = kCoulomb / eps;
        m_gridform = m_bvector ? nbk_form() : NBK_PORTABLE;
        if (natoms != m_natoms || natoms > m_natomsalloc) {
            m_natoms = natoms;
            PointAtomRecords(natoms);
        }
        // the team passes take the splines in the spreading loop
        if (!passes) ok = Build_BSM(x, first, end, n2o);
    }
    CmdTimerUtility::Stop(tm_pme_bbsm);
    // a divided grid is transformed by all processes together: one that
    // cannot go on stops them all (the first point where a process waits
    // for the others, timed apart from the splines)
    // with positions agreed finite the agreement sends nothing
    const bool talks = m_bslabs && !m_bfiniteagreed;
    if (m_bslabs) {
        CmdTimerUtility::Start(tm_mpisync);
        ok = AgreeBeforeGrid(ok, sharedok);
        CmdTimerUtility::Stop(tm_mpisync);
    }
    if (!ok) return false;
    CmdTimerUtility::Start(tm_pme_fillQ);
    if (!passes)
        Spread_charges_to_grids2(q, first, end);
    else
        ok = SplineAndSpread(x, q, first, end, n2o, netcharge);
    CmdTimerUtility::Stop(tm_pme_fillQ);
    if (!ok) return false;
    // The transposes of the grid wait inside the FFT library for the
    // slowest process, polling on their cores; that wait is taken here
    // instead, where a process sleeps once it has polled a while
    // (CmpiUtility::SpinMicroseconds) and leaves its core to a process that
    // lacks one.
    if (m_bslabs && !talks) {
        CmdTimerUtility::Start(tm_mpisync);
        CmpiUtility::MpiBarrier();
        CmdTimerUtility::Stop(tm_mpisync);
    }
    bool probesok = true;
    if (passes)
        RunPasses(probes, &probesok);
    else
        RunTransforms(netcharge, probes, &probesok);
    if (!probesok) return false;
    CmdTimerUtility::Start(tm_pme_gaForces);
    GatherForcesOnAtoms(grad, m_ccelec, first, end);
    CmdTimerUtility::Stop(tm_pme_gaForces);
    const bool withprobes = probes && probes->n > 0;
    if (withprobes && probes->grad &&
        !GetForceAtPoints(probes->n, probes->xyz, probes->q, probes->grad, m_ccelec))
        return false;

    CmdTimerUtility::Start(tm_pme_selfpart);
    if (m_benergy) SelfPart(first, end);
    CmdTimerUtility::Stop(tm_pme_selfpart);
    ScaleAndStore(virial9);
    return true;
}

// Net-charge correction, both transforms with the reciprocal sum between
// them, and the probe potentials on the potential grid (probes are the same
// on every process, so a failure there is common to all).
void CmdCore_PME::RunTransforms(double netcharge, const tpme_probes_* probes, bool* probesok)
{
    if (std::fabs(netcharge) > kNetChargeTol) RemoveMeanCharge(netcharge);
    CmdTimerUtility::Start(tm_pme_fft);
    m_fft.Forward();
    CmdTimerUtility::Stop(tm_pme_fft);
    CmdTimerUtility::Start(tm_pme_sumE);
    Scalar_SumMPI();
    CmdTimerUtility::Stop(tm_pme_sumE);
    CmdTimerUtility::Start(tm_pme_rcfft);
    m_fft.Backward();
    CmdTimerUtility::Stop(tm_pme_rcfft);
    if (probes && probes->n > 0 && probes->pot)
        *probesok = GetPotentialAtPoints(probes->n, probes->xyz, probes->q, probes->pot);
}

// A charged system: the grid's mean is taken out, which cancels the
// zero-frequency coefficient and nothing else.  No energy of a neutralising
// background is added; the log says what it would be.
void CmdCore_PME::RemoveMeanCharge(double netcharge)
{
    NoteNetCharge(netcharge);
    const double mean = netcharge / ((double)m_nfftx * m_nffty * m_nfftz);
    const long L = 2 * (m_nfftz / 2 + 1);
    double* g = m_q.get();
    const long rows = (long)m_local_nx * m_nffty;
    for (long r = 0; r < rows; r++) {
        double* row = g + r * L;
        for (int z = 0; z < m_nfftz; z++) row[z] -= mean;
    }
}

void CmdCore_PME::NoteNetCharge(double netcharge)
{
    if (m_bchargenoted) return;
    m_bchargenoted = true;
    const double background = -kPi * netcharge * netcharge * m_ccelec / (2.0 * m_volume * m_kapa * m_kapa);
    CsysUtility::logpfs(" PME: the system carries a net charge of %g e; no energy of a neutralising background "
                        "is added (it would be %g kcal/mol at kappa %g)\n", netcharge, background, m_kapa);
}

void CmdCore_PME::SelfPart(int first, int end)
{
    double s = 0.0;
    for (int j = first; j < end; j++) s += m_charges[j] * m_charges[j];
    m_ewself = -(kInvSqrtPi * m_kapa) * s;
}

void CmdCore_PME::ScaleAndStore(double* virial9)
{
    const double C = m_ccelec;
    m_ewksum *= C;
    m_ewself *= C;
    if (!virial9) return;
    const double* v = m_virial;
    virial9[0] = -C * v[0];
    virial9[1] = virial9[3] = -C * v[1];
    virial9[2] = virial9[6] = -C * v[2];
    virial9[4] = -C * v[3];
    virial9[5] = virial9[7] = -C * v[4];
    virial9[8] = -C * v[5];
}

void CmdCore_PME::GetEnergy(double* e1, double* e2, double* e3, double* e4) const
{
    if (e1) *e1 = m_ewksum;
    if (e2) *e2 = m_ewself;
    if (e3) *e3 = 0.0;
    if (e4) *e4 = 0.0;
}
