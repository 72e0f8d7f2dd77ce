// CmdFFT_R2C3D: the three-dimensional real-to-complex transform pair of the
// Ewald grid, the one place that knows which FFT library module a build
// uses.
//
// tavir (message passing) plans with the library's MPI module, output of the
// forward transform transposed (y slowest), over the processes that share
// the grid; a grid held by one process alone is planned over that process
// only.  tavir_mt plans with the threads module over the thread team, output
// not transposed (x slowest).  Both plan with the estimate and
// destroy-input flags: no measuring at plan time, and the input grid is
// scratch after each transform (the caller rebuilds it every evaluation).
//
// Layouts (nzc = nz/2 + 1, L = 2 nzc):
//   real grid     point (x, y, z) of the x-planes [x0, x0 + nxl) held here at
//                 ((x - x0) ny + y) L + z; slots nz .. L-1 of a row are spare
//   complex grid  transposed:     (my, mx, mz) at ((my - y0) nx + mx) nzc + mz
//                 not transposed: (mx, my, mz) at ((mx - x0) ny + my) nzc + mz
// The transforms are unnormalised: back(forward(f)) = nx ny nz f.
//
// A grid divided among the processes is transformed plane by plane (2D
// transforms of the own x-planes), transposed by messages of the grid
// channel that all go out at once and are waited for by the message-passing
// layer's wait (which sleeps after polling a while), and transformed along
// x over the own y-planes; backward the reverse.
#ifndef TAVIR_MDFFT_H
#define TAVIR_MDFFT_H

#include <memory>
#include <vector>

#include "base/mpiutility.h"

// One complex number, real part first (the FFT library's layout).
typedef double MD_FFT_COMPLEX[2];

// The part of an nx x ny x nz grid that this process holds.
struct tmdfft_share_ {
    int local_nx, local_x_start;  // x-planes of the real grid held here
    int local_ny, local_y_start;  // y-planes of the transposed complex grid held here
    long alloc_local;             // doubles each grid array must hold (at least 1)
    bool transposed;              // complex grid stored y slowest (else x slowest)
};

// Releases grid memory of the FFT library's aligned allocator.
struct CmdFFT_Free {
    void operator()(void* p) const;
};
typedef std::unique_ptr<double[], CmdFFT_Free> tmdfft_grid_;

class CmdFFT_R2C3D {
public:
    CmdFFT_R2C3D() {}
    virtual ~CmdFFT_R2C3D();

    // The share of an nx x ny x nz grid held by this process; `shared`: the
    // grid is divided among all processes of a parallel run (else this
    // process holds all of it).  False for sizes below 1.
    static bool LocalShare(int nx, int ny, int nz, bool shared, tmdfft_share_* share);
    // n doubles of SIMD-aligned memory, counted in the memory total and
    // logged (verbose level above 0) under `member`; ends the program when
    // the memory is not there, as every allocation of the program does.
    static tmdfft_grid_ AllocGrid(long n, const char* member, const char* owner);

    // Destroys any earlier plans and plans both transforms between `real`
    // and `cplx` (arrays of the LocalShare size of the same sizes and
    // `shared`).  Ends the program, through the allocation check, naming
    // `fwdname` or `bwdname`, when the library makes no plan.
    void Plan(int nx, int ny, int nz, bool shared, double* real, double* cplx, const char* fwdname,
              const char* bwdname);
    void Forward();   // real -> cplx
    void Backward();  // cplx -> real
    void Destroy();
    bool IsPlanned() const { return (m_fwd != nullptr && m_bwd != nullptr) || m_bslabs; }

    // tavir_mt (a grid held whole, not transposed): the same transforms in
    // passes that a team divides among itself, each piece on one thread.
    // Forward: the 2D transforms of the real x-planes [xa, xb) into the
    // complex planes, then the x columns of every complex y row; backward
    // the reverse.  A piece's result does not depend on the thread or the
    // team that runs it.  HasPasses is false in tavir.
    bool HasPasses() const { return m_planefwd != nullptr; }
    void ForwardPlanes(int xa, int xb);
    void BackwardPlanes(int xa, int xb);
    // Complex row y (all x, every z) is copied to a buffer of nx (nz/2+1)
    // complex numbers (x slowest), transformed along x there, and copied
    // back.  ReserveRows(T) (from serial code) makes buffers 0..T-1; task
    // t uses buffer t.
    void ReserveRows(int T);
    double* RowBuffer(int t) { return m_rowbufs[(size_t)t].get(); }
    void LoadRow(int y, double* buf) const;
    void StoreRow(int y, const double* buf) const;
    void RowColumns(double* buf, bool forward);

private:
    CmdFFT_R2C3D(const CmdFFT_R2C3D&) = delete;
    CmdFFT_R2C3D& operator=(const CmdFFT_R2C3D&) = delete;
    void* m_fwd = nullptr;  // the library's plans
    void* m_bwd = nullptr;
    // bytes this process hands to the others in the transpose of each
    // transform (0 for a grid it holds alone)
    double m_fwdbytes = 0.0, m_bwdbytes = 0.0;
    void PlanPasses(int nx, int ny, int nz, double* real, double* cplx, const char* fwdname, const char* bwdname);
    void* m_planefwd = nullptr;  // the passes' plans (tavir_mt)
    void* m_planebwd = nullptr;
    void* m_colfwd = nullptr;
    void* m_colbwd = nullptr;
    double* m_real = nullptr;
    double* m_cplx = nullptr;
    int m_nx = 0, m_ny = 0, m_nzc = 0;
    std::vector<tmdfft_grid_> m_rowbufs;  // per task: one complex row of the passes

    // A grid divided among the processes (tavir on several processes).
    void PlanSlabs(int nx, int ny, int nz, double* real, double* cplx, const char* fwdname, const char* bwdname);
    void SlabForward();
    void SlabBackward();
    bool m_bslabs = false;
    // per process p: its first x-plane and count of the real grid, its
    // first y-plane and count of the transposed complex grid
    std::vector<int> m_xs0, m_xn, m_ys0, m_yn;
    void* m_slabplane[2] = {nullptr, nullptr};  // own planes, forward and back (none without planes)
    void* m_slabcol[2] = {nullptr, nullptr};    // x columns of the own y-planes
    std::vector<double> m_sendbuf, m_recvbuf;   // the transposes' messages, peer after peer
    std::vector<long> m_sendat, m_recvat;       // where each peer's message starts (doubles)
    std::vector<tmpi_request_> m_reqs;          // sends to q at q, receives from q at P + q
};

#endif
