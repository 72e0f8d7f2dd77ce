// The FFT seam of the Ewald grid: the only file that sees the FFT library's
// module headers and the build switches around them.
#include "force/mdfft.h"

#include <algorithm>

#include <fftw3.h>

#include "base/mdsysutility.h"

#ifdef TAVIR_MPI
#include <fftw3-mpi.h>
#include <mpi.h>

#include "base/mpiutility.h"
#endif
#include "threads/omputility.h"

namespace {

const unsigned kPlanFlags = FFTW_ESTIMATE | FFTW_DESTROY_INPUT;

#ifdef TAVIR_MPI
// The library's MPI module needs a running message-passing layer; a
// process without one (a unit-test program, or before start-up) plans
// serially.
bool MpiRunning()
{
    int init = 0, fin = 0;
    MPI_Initialized(&init);
    MPI_Finalized(&fin);
    return init && !fin;
}

MPI_Comm Communicator(bool shared)
{
    return shared && CmpiUtility::IsParallel() ? MPI_COMM_WORLD : MPI_COMM_SELF;
}

void EnsureMpiModule()
{
    // start-up initialises the module too; a second initialisation is harmless
    static bool done = false;
    if (!done) fftw_mpi_init();
    done = true;
}
#endif

#ifdef TAVIR_MT
// FFTW's parallel loops run as tasks of the thread team (no threads of
// its own, and a preempted thread holds up only the piece it has begun)
void teamLoop(void* (*work)(char*), char* jobdata, size_t elsize, int njobs, void*)
{
    TeamTasks(njobs, [&](int k) { work(jobdata + elsize * (size_t)k); });
}

void EnsureThreadsModule()
{
    static bool done = false;
    if (!done) {
        fftw_init_threads();
        fftw_threads_set_callback(teamLoop, nullptr);
    }
    done = true;
}
#endif

// The real grid keeps its padded rows (2 (nz/2 + 1) slots) also in a serial
// plan, so that every build spreads onto the same layout.
void PlanSerial(int nx, int ny, int nz, double* real, double* cplx, fftw_plan* fwd, fftw_plan* bwd)
{
    const int n[3] = {nx, ny, nz};
    const int rembed[3] = {nx, ny, 2 * (nz / 2 + 1)};
    const int cembed[3] = {nx, ny, nz / 2 + 1};
    fftw_complex* c = reinterpret_cast<fftw_complex*>(cplx);
    *fwd = fftw_plan_many_dft_r2c(3, n, 1, real, rembed, 1, 0, c, cembed, 1, 0, kPlanFlags);
    *bwd = fftw_plan_many_dft_c2r(3, n, 1, c, cembed, 1, 0, real, rembed, 1, 0, kPlanFlags);
}

}  // namespace

void CmdFFT_Free::operator()(void* p) const { fftw_free(p); }

bool CmdFFT_R2C3D::LocalShare(int nx, int ny, int nz, bool shared, tmdfft_share_* s)
{
    if (nx < 1 || ny < 1 || nz < 1) return false;
    const long nzc = nz / 2 + 1;
    s->local_nx = nx;
    s->local_x_start = 0;
    s->local_ny = ny;
    s->local_y_start = 0;
    s->alloc_local = (long)nx * ny * 2 * nzc;
    s->transposed = false;
#ifdef TAVIR_MPI
    if (MpiRunning()) {
        EnsureMpiModule();
        ptrdiff_t n0 = 0, x0 = 0, n1 = 0, y0 = 0;
        const ptrdiff_t count =
            fftw_mpi_local_size_3d_transposed(nx, ny, nzc, Communicator(shared), &n0, &x0, &n1, &y0);
        s->local_nx = (int)n0;
        s->local_x_start = (int)x0;
        s->local_ny = (int)n1;
        s->local_y_start = (int)y0;
        s->alloc_local = count > 0 ? 2 * (long)count : 1;
        s->transposed = true;
    }
#else
    (void)shared;
#endif
    return true;
}

tmdfft_grid_ CmdFFT_R2C3D::AllocGrid(long n, const char* member, const char* owner)
{
    if (n < 1) n = 1;
    const double bytes = (double)n * sizeof(double);
    if (CsysUtility::m_mainargv.verbose > 0 && bytes > (double)CsysUtility::m_memprval)
        CsysUtility::logpf(">> allocting %g M (%ld %s) for %s in %s\n", bytes / 1048576.0, n, "tavirreal",
                           member, owner);
    tmdfft_grid_ p(fftw_alloc_real((size_t)n));
    CsysUtility::AccertMemAlloc(member, p.get());
    CsysUtility::m_memused += bytes;
    return p;
}

void CmdFFT_R2C3D::Plan(int nx, int ny, int nz, bool shared, double* real, double* cplx, const char* fwdname,
                        const char* bwdname)
{
    Destroy();
    // the library aborts when an allocation of its own fails
    CsysUtility::EnsureRoom(fwdname, CsysUtility::kFFTLibraryRoom);
    CsysUtility::m_bFFTW = true;
    fftw_plan fwd = nullptr, bwd = nullptr;
#ifdef TAVIR_MPI
    if (MpiRunning() && shared && CmpiUtility::IsParallel()) {
        EnsureMpiModule();
        PlanSlabs(nx, ny, nz, real, cplx, fwdname, bwdname);
        return;
    }
    if (MpiRunning()) {
        EnsureMpiModule();
        fftw_complex* c = reinterpret_cast<fftw_complex*>(cplx);
        const MPI_Comm comm = Communicator(shared);
        fwd = fftw_mpi_plan_dft_r2c_3d(nx, ny, nz, real, c, comm, kPlanFlags | FFTW_MPI_TRANSPOSED_OUT);
        bwd = fftw_mpi_plan_dft_c2r_3d(nx, ny, nz, c, real, comm, kPlanFlags | FFTW_MPI_TRANSPOSED_IN);
        // forward: the own x-planes go to every process but the part of
        // the own y-planes; backward the reverse (complex numbers, nz/2+1
        // per row)
        tmdfft_share_ s;
        if (shared && CmpiUtility::IsParallel() && LocalShare(nx, ny, nz, shared, &s)) {
            const double row = 16.0 * (nz / 2 + 1);
            m_fwdbytes = row * s.local_nx * (double)(ny - s.local_ny);
            m_bwdbytes = row * s.local_ny * (double)(nx - s.local_nx);
        }
    } else {
        PlanSerial(nx, ny, nz, real, cplx, &fwd, &bwd);
    }
#else
    (void)shared;
#ifdef TAVIR_MT
    EnsureThreadsModule();
    fftw_plan_with_nthreads(CompUtility::m_nthrds > 0 ? CompUtility::m_nthrds : 1);
#endif
    PlanSerial(nx, ny, nz, real, cplx, &fwd, &bwd);
#endif
    CsysUtility::AccertMemAlloc(fwdname, fwd);
    CsysUtility::AccertMemAlloc(bwdname, bwd);
    m_fwd = fwd;
    m_bwd = bwd;
#ifdef TAVIR_MT
    PlanPasses(nx, ny, nz, real, cplx, fwdname, bwdname);
#endif
}

// Single-threaded plans of one plane and of the x columns of one y row,
// executed on every plane and row of the grids (unaligned forms where a
// plane or a row does not start on a SIMD boundary).
void CmdFFT_R2C3D::PlanPasses(int nx, int ny, int nz, double* real, double* cplx, const char* fwdname,
                              const char* bwdname)
{
#ifdef TAVIR_MT
    const int nzc = nz / 2 + 1;
    const long L = 2L * nzc;
    m_real = real;
    m_cplx = cplx;
    m_nx = nx;
    m_ny = ny;
    m_nzc = nzc;
    const unsigned planeflags = kPlanFlags | ((ny * L * sizeof(double)) % 64 ? FFTW_UNALIGNED : 0u);
    fftw_plan_with_nthreads(1);
    fftw_complex* c = reinterpret_cast<fftw_complex*>(cplx);
    const int n2[2] = {ny, nz};
    const int rembed[2] = {ny, (int)L};
    const int cembed[2] = {ny, nzc};
    m_planefwd = fftw_plan_many_dft_r2c(2, n2, 1, real, rembed, 1, 0, c, cembed, 1, 0, planeflags);
    m_planebwd = fftw_plan_many_dft_c2r(2, n2, 1, c, cembed, 1, 0, real, rembed, 1, 0, planeflags);
    // nzc columns of nx points, nzc apart, in place in a row buffer
    m_rowbufs.clear();
    ReserveRows(1);
    fftw_complex* b = reinterpret_cast<fftw_complex*>(m_rowbufs[0].get());
    const int n1[1] = {nx};
    m_colfwd = fftw_plan_many_dft(1, n1, nzc, b, nullptr, nzc, 1, b, nullptr, nzc, 1, FFTW_FORWARD, kPlanFlags);
    m_colbwd = fftw_plan_many_dft(1, n1, nzc, b, nullptr, nzc, 1, b, nullptr, nzc, 1, FFTW_BACKWARD, kPlanFlags);
    fftw_plan_with_nthreads(CompUtility::m_nthrds > 0 ? CompUtility::m_nthrds : 1);
    CsysUtility::AccertMemAlloc(fwdname, m_planefwd);
    CsysUtility::AccertMemAlloc(bwdname, m_planebwd);
    CsysUtility::AccertMemAlloc(fwdname, m_colfwd);
    CsysUtility::AccertMemAlloc(bwdname, m_colbwd);
#else
    (void)nx, (void)ny, (void)nz, (void)real, (void)cplx, (void)fwdname, (void)bwdname;
#endif
}

void CmdFFT_R2C3D::ForwardPlanes(int xa, int xb)
{
    const long plane = (long)m_ny * 2 * m_nzc;
    for (int x = xa; x < xb; x++)
        fftw_execute_dft_r2c(static_cast<fftw_plan>(m_planefwd), m_real + x * plane,
                             reinterpret_cast<fftw_complex*>(m_cplx + x * plane));
}

void CmdFFT_R2C3D::BackwardPlanes(int xa, int xb)
{
    const long plane = (long)m_ny * 2 * m_nzc;
    for (int x = xa; x < xb; x++)
        fftw_execute_dft_c2r(static_cast<fftw_plan>(m_planebwd), reinterpret_cast<fftw_complex*>(m_cplx + x * plane),
                             m_real + x * plane);
}

void CmdFFT_R2C3D::ReserveRows(int T)
{
    while ((int)m_rowbufs.size() < T) m_rowbufs.push_back(AllocGrid(2L * m_nx * m_nzc, "m_rowbufs", "CmdFFT_R2C3D"));
}

void CmdFFT_R2C3D::LoadRow(int y, double* buf) const
{
    const long n = 2L * m_nzc, plane = n * m_ny;
    const double* src = m_cplx + y * n;
    for (int x = 0; x < m_nx; x++)
        for (long k = 0; k < n; k++) buf[x * n + k] = src[x * plane + k];
}

void CmdFFT_R2C3D::StoreRow(int y, const double* buf) const
{
    const long n = 2L * m_nzc, plane = n * m_ny;
    double* dst = m_cplx + y * n;
    for (int x = 0; x < m_nx; x++)
        for (long k = 0; k < n; k++) dst[x * plane + k] = buf[x * n + k];
}

void CmdFFT_R2C3D::RowColumns(double* buf, bool forward)
{
    fftw_complex* c = reinterpret_cast<fftw_complex*>(buf);
    fftw_execute_dft(static_cast<fftw_plan>(forward ? m_colfwd : m_colbwd), c, c);
}

// FFTW starts its worker threads on first use from the executing thread:
// they inherit blocked stop signals, as the OpenMP team does.
void CmdFFT_R2C3D::Forward()
{
    if (m_bslabs) {
        SlabForward();
        return;
    }
    CompUtility::SignalsBlocked blocked;
    fftw_execute(static_cast<fftw_plan>(m_fwd));
#ifdef TAVIR_MPI
    CmpiUtility::m_bytesTransposed += m_fwdbytes;
#endif
}

void CmdFFT_R2C3D::Backward()
{
    if (m_bslabs) {
        SlabBackward();
        return;
    }
    CompUtility::SignalsBlocked blocked;
    fftw_execute(static_cast<fftw_plan>(m_bwd));
#ifdef TAVIR_MPI
    CmpiUtility::m_bytesTransposed += m_bwdbytes;
#endif
}

void CmdFFT_R2C3D::Destroy()
{
    if (m_fwd) fftw_destroy_plan(static_cast<fftw_plan>(m_fwd));
    if (m_bwd) fftw_destroy_plan(static_cast<fftw_plan>(m_bwd));
    m_fwd = m_bwd = nullptr;
    m_fwdbytes = m_bwdbytes = 0.0;
    for (void** p : {&m_planefwd, &m_planebwd, &m_colfwd, &m_colbwd, &m_slabplane[0], &m_slabplane[1], &m_slabcol[0],
                     &m_slabcol[1]}) {
        if (*p) fftw_destroy_plan(static_cast<fftw_plan>(*p));
        *p = nullptr;
    }
    m_bslabs = false;
}

// ------------------------------------------------------ a divided grid

// Serial plans of the own x-planes (2D, in place on the real grid's padded
// rows) and of the x columns of the own y-planes of the transposed complex
// grid (in place); every process's share, from the library's distribution.
void CmdFFT_R2C3D::PlanSlabs(int nx, int ny, int nz, double* real, double* cplx, const char* fwdname,
                             const char* bwdname)
{
#ifdef TAVIR_MPI
    tmdfft_share_ s;
    LocalShare(nx, ny, nz, true, &s);
    const int P = CmpiUtility::GetNumNodes();
    int mine[4] = {s.local_x_start, s.local_nx, s.local_y_start, s.local_ny};
    std::vector<int> all(4 * (size_t)P);
    CmpiUtility::MpiAllGather(mine, 4, all.data());
    m_xs0.resize((size_t)P);
    m_xn.resize((size_t)P);
    m_ys0.resize((size_t)P);
    m_yn.resize((size_t)P);
    for (int p = 0; p < P; p++) {
        m_xs0[(size_t)p] = all[4 * (size_t)p];
        m_xn[(size_t)p] = all[4 * (size_t)p + 1];
        m_ys0[(size_t)p] = all[4 * (size_t)p + 2];
        m_yn[(size_t)p] = all[4 * (size_t)p + 3];
    }
    const int nzc = nz / 2 + 1, L = 2 * nzc;
    m_real = real;
    m_cplx = cplx;
    m_nx = nx;
    m_ny = ny;
    m_nzc = nzc;
    const int lnx = s.local_nx, lny = s.local_ny;
    if (lnx > 0) {
        const int n2[2] = {ny, nz};
        const int rembed[2] = {ny, L};
        const int cembed[2] = {ny, nzc};
        fftw_complex* c = reinterpret_cast<fftw_complex*>(real);
        m_slabplane[0] = fftw_plan_many_dft_r2c(2, n2, lnx, real, rembed, 1, ny * L, c, cembed, 1, ny * nzc, kPlanFlags);
        m_slabplane[1] = fftw_plan_many_dft_c2r(2, n2, lnx, c, cembed, 1, ny * nzc, real, rembed, 1, ny * L, kPlanFlags);
        CsysUtility::AccertMemAlloc(fwdname, m_slabplane[0]);
        CsysUtility::AccertMemAlloc(bwdname, m_slabplane[1]);
    }
    if (lny > 0) {
        fftw_complex* c = reinterpret_cast<fftw_complex*>(cplx);
        const fftw_iodim dim = {nx, nzc, nzc};
        const fftw_iodim many[2] = {{lny, nx * nzc, nx * nzc}, {nzc, 1, 1}};
        m_slabcol[0] = fftw_plan_guru_dft(1, &dim, 2, many, c, c, FFTW_FORWARD, kPlanFlags);
        m_slabcol[1] = fftw_plan_guru_dft(1, &dim, 2, many, c, c, FFTW_BACKWARD, kPlanFlags);
        CsysUtility::AccertMemAlloc(fwdname, m_slabcol[0]);
        CsysUtility::AccertMemAlloc(bwdname, m_slabcol[1]);
    }
    // the messages: to (from) q the complex rows of q's (my) y-planes on my
    // (q's) x-planes, the same size both ways
    m_sendat.assign((size_t)P + 1, 0);
    m_recvat.assign((size_t)P + 1, 0);
    for (int q = 0; q < P; q++) {
        const long out = q == CmpiUtility::GetNodeID() ? 0 : 2L * m_yn[(size_t)q] * lnx * nzc;
        const long in = q == CmpiUtility::GetNodeID() ? 0 : 2L * lny * m_xn[(size_t)q] * nzc;
        m_sendat[(size_t)q + 1] = m_sendat[(size_t)q] + out;
        m_recvat[(size_t)q + 1] = m_recvat[(size_t)q] + in;
    }
    m_sendbuf.assign((size_t)std::max(m_sendat[(size_t)P], 1L), 0.0);
    m_recvbuf.assign((size_t)std::max(m_recvat[(size_t)P], 1L), 0.0);
    m_reqs.assign(2 * (size_t)P, tmpi_request_());
    m_fwdbytes = 8.0 * (double)m_sendat[(size_t)P];
    m_bwdbytes = 8.0 * (double)m_recvat[(size_t)P];
    m_bslabs = true;
#else
    (void)nx, (void)ny, (void)nz, (void)real, (void)cplx, (void)fwdname, (void)bwdname;
#endif
}

// Own planes transformed; to each q its y-planes of them, y after y and
// plane after plane; from each p its planes of my y-planes, which land at
// their x in the transposed grid; then the x columns.
void CmdFFT_R2C3D::SlabForward()
{
    const int P = (int)m_xn.size(), me = CmpiUtility::GetNodeID(), ny = m_ny, nx = m_nx;
    const long zc = 2L * m_nzc;  // doubles of one complex row
    const int lnx = m_xn[(size_t)me], lny = m_yn[(size_t)me];
    if (m_slabplane[0]) fftw_execute(static_cast<fftw_plan>(m_slabplane[0]));
    const double* planes = m_real;
    double* out = m_cplx;
    for (int p = 0; p < P; p++)
        if (m_recvat[(size_t)p + 1] > m_recvat[(size_t)p])
            CmpiUtility::MpiIrecv(m_recvbuf.data() + m_recvat[(size_t)p],
                                  (int)(m_recvat[(size_t)p + 1] - m_recvat[(size_t)p]), p, &m_reqs[(size_t)(P + p)],
                                  CmpiUtility::CH_GRID);
    for (int q = 0; q < P; q++) {
        if (m_sendat[(size_t)q + 1] == m_sendat[(size_t)q]) continue;
        double* d = m_sendbuf.data() + m_sendat[(size_t)q];
        for (int y = m_ys0[(size_t)q]; y < m_ys0[(size_t)q] + m_yn[(size_t)q]; y++)
            for (int x = 0; x < lnx; x++, d += zc) std::copy_n(planes + ((long)x * ny + y) * zc, zc, d);
        CmpiUtility::MpiIsend(m_sendbuf.data() + m_sendat[(size_t)q], (int)(m_sendat[(size_t)q + 1] - m_sendat[(size_t)q]),
                              q, &m_reqs[(size_t)q], CmpiUtility::CH_GRID);
    }
    for (int y = 0; y < lny; y++)
        for (int x = 0; x < lnx; x++)
            std::copy_n(planes + ((long)x * ny + m_ys0[(size_t)me] + y) * zc, zc,
                        out + ((long)y * nx + m_xs0[(size_t)me] + x) * zc);
    CmpiUtility::MpiWaitAll(m_reqs.data(), (int)m_reqs.size());
    for (int p = 0; p < P; p++) {
        const long rows = (long)m_xn[(size_t)p] * zc;
        if (p == me || rows == 0) continue;
        const double* v = m_recvbuf.data() + m_recvat[(size_t)p];
        for (int y = 0; y < lny; y++, v += rows) std::copy_n(v, rows, out + ((long)y * nx + m_xs0[(size_t)p]) * zc);
    }
    if (m_slabcol[0]) fftw_execute(static_cast<fftw_plan>(m_slabcol[0]));
#ifdef TAVIR_MPI
    CmpiUtility::m_bytesTransposed += m_fwdbytes;
#endif
}

// The forward transform's steps in reverse: the x columns, the transpose
// back (the same messages the other way), the own planes.
void CmdFFT_R2C3D::SlabBackward()
{
    const int P = (int)m_xn.size(), me = CmpiUtility::GetNodeID(), ny = m_ny, nx = m_nx;
    const long zc = 2L * m_nzc;
    const int lnx = m_xn[(size_t)me], lny = m_yn[(size_t)me];
    if (m_slabcol[1]) fftw_execute(static_cast<fftw_plan>(m_slabcol[1]));
    const double* in = m_cplx;
    double* planes = m_real;
    for (int q = 0; q < P; q++)
        if (m_sendat[(size_t)q + 1] > m_sendat[(size_t)q])
            CmpiUtility::MpiIrecv(m_sendbuf.data() + m_sendat[(size_t)q],
                                  (int)(m_sendat[(size_t)q + 1] - m_sendat[(size_t)q]), q, &m_reqs[(size_t)(P + q)],
                                  CmpiUtility::CH_GRID);
    for (int p = 0; p < P; p++) {
        const long rows = (long)m_xn[(size_t)p] * zc;
        if (m_recvat[(size_t)p + 1] == m_recvat[(size_t)p]) continue;
        double* d = m_recvbuf.data() + m_recvat[(size_t)p];
        for (int y = 0; y < lny; y++, d += rows) std::copy_n(in + ((long)y * nx + m_xs0[(size_t)p]) * zc, rows, d);
        CmpiUtility::MpiIsend(m_recvbuf.data() + m_recvat[(size_t)p], (int)(m_recvat[(size_t)p + 1] - m_recvat[(size_t)p]),
                              p, &m_reqs[(size_t)p], CmpiUtility::CH_GRID);
    }
    for (int y = 0; y < lny; y++)
        for (int x = 0; x < lnx; x++)
            std::copy_n(in + ((long)y * nx + m_xs0[(size_t)me] + x) * zc, zc,
                        planes + ((long)x * ny + m_ys0[(size_t)me] + y) * zc);
    CmpiUtility::MpiWaitAll(m_reqs.data(), (int)m_reqs.size());
    for (int q = 0; q < P; q++) {
        if (q == me || m_sendat[(size_t)q + 1] == m_sendat[(size_t)q]) continue;
        const double* v = m_sendbuf.data() + m_sendat[(size_t)q];
        for (int y = m_ys0[(size_t)q]; y < m_ys0[(size_t)q] + m_yn[(size_t)q]; y++)
            for (int x = 0; x < lnx; x++, v += zc) std::copy_n(v, zc, planes + ((long)x * ny + y) * zc);
    }
    if (m_slabplane[1]) fftw_execute(static_cast<fftw_plan>(m_slabplane[1]));
#ifdef TAVIR_MPI
    CmpiUtility::m_bytesTransposed += m_bwdbytes;
#endif
}

CmdFFT_R2C3D::~CmdFFT_R2C3D() { Destroy(); }
