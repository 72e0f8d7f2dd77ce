// The AVX2 forms of the Ewald grid's per-atom spreading and gathering and of
// the splines (see mdpme_avx2.h).  A row of n z points takes (n + 3)/4
// registers, the last one filled to n points; a row that wraps to the start
// of its grid row goes point by point.  The products of the y and z weights
// are formed once per atom, so a point costs one multiply-add when
// spreading, two when gathering, as in the AVX-512 form.
#include "force/mdpme_avx2.h"

#if defined(__AVX2__) && defined(__FMA__)

#include "force/mdnbmath_avx2.h"
#include "force/mdpme_spline.h"

using namespace nbavx2;

namespace {

// a row of N points: NV registers, R points in the last one
template <int N> struct Row {
    static constexpr int NV = (N + 3) / 4;
    static constexpr int R = N - 4 * (NV - 1);
    static __m256i lastMask()
    {
        return _mm256_set_epi64x(R > 3 ? -1 : 0, R > 2 ? -1 : 0, R > 1 ? -1 : 0, -1);
    }
    // the points from r, 0 beyond the N-th
    static void load(const double* r, V* v)
    {
        for (int k = 0; k < NV - 1; k++) v[k] = _mm256_loadu_pd(r + 4 * k);
        const double* last = r + 4 * (NV - 1);
        v[NV - 1] = R == 4 ? _mm256_loadu_pd(last) : _mm256_maskload_pd(last, lastMask());
    }
    // the N points to r, nothing beyond them
    static void store(double* r, const V* v)
    {
        for (int k = 0; k < NV - 1; k++) _mm256_storeu_pd(r + 4 * k, v[k]);
        double* last = r + 4 * (NV - 1);
        const V w = v[NV - 1];
        const __m128d lo = _mm256_castpd256_pd128(w);
        if (R == 4) {
            _mm256_storeu_pd(last, w);
        } else if (R == 3) {
            _mm_storeu_pd(last, lo);
            _mm_store_sd(last + 2, _mm256_extractf128_pd(w, 1));
        } else if (R == 2) {
            _mm_storeu_pd(last, lo);
        } else {
            _mm_store_sd(last, lo);
        }
    }
    // point p of the row at r lies at r + off[p]: the row wraps to its
    // start after point nz - 1 (z0 + N > nz)
    static void wrapOffsets(long z0, int nz, long* off)
    {
        for (int p = 0; p < N; p++) off[p] = z0 + p < nz ? p : p - (long)nz;
    }
};

template <int N>
void spreadT(double* grid, const long* xoff, const long* yoff, long z0, int nz, const double* wx, const double* My,
             const double* Mz)
{
    typedef Row<N> RW;
    constexpr int NV = RW::NV;
    const bool wraps = z0 + N > nz;
    V mz[NV];
    RW::load(Mz, mz);
    V yz[N][NV];
    for (int py = 0; py < N; py++)
        for (int k = 0; k < NV; k++) yz[py][k] = _mm256_mul_pd(set1(My[py]), mz[k]);
    long off[N] = {};
    if (wraps) RW::wrapOffsets(z0, nz, off);
    for (int px = 0; px < N; px++) {
        if (xoff[px] < 0) continue;
        const V w = set1(wx[px]);
        double* plane = grid + xoff[px] + z0;
        for (int py = 0; py < N; py++) {
            double* r = plane + yoff[py];
            if (!wraps) {
                V v[NV];
                RW::load(r, v);
                for (int k = 0; k < NV; k++) v[k] = _mm256_fmadd_pd(w, yz[py][k], v[k]);
                RW::store(r, v);
            } else {
                alignas(32) double p[4 * NV];
                for (int k = 0; k < NV; k++) _mm256_store_pd(p + 4 * k, yz[py][k]);
                for (int q = 0; q < N; q++) {
                    const __m128d s = _mm_fmadd_sd(_mm_set_sd(wx[px]), _mm_set_sd(p[q]), _mm_set_sd(r[off[q]]));
                    _mm_store_sd(r + off[q], s);
                }
            }
        }
    }
}

template <int N>
void gatherT(const double* grid, const long* xoff, const long* yoff, long z0, int nz, const double* Mx,
             const double* My, const double* Mz, const double* Ex, const double* Ey, const double* Ez, double* f)
{
    typedef Row<N> RW;
    constexpr int NV = RW::NV;
    const bool wraps = z0 + N > nz;
    long off[N] = {};
    if (wraps) RW::wrapOffsets(z0, nz, off);
    // per x plane the rows weighted by My and by Ey, then the x weights
    V a[NV], b[NV], c[NV];
    for (int k = 0; k < NV; k++) a[k] = b[k] = c[k] = zero();
    for (int px = 0; px < N; px++) {
        if (xoff[px] < 0) continue;
        const double* plane = grid + xoff[px] + z0;
        V sm[NV], se[NV];
        for (int k = 0; k < NV; k++) sm[k] = se[k] = zero();
        for (int py = 0; py < N; py++) {
            const double* r = plane + yoff[py];
            V v[NV];
            if (!wraps) {
                RW::load(r, v);
            } else {
                alignas(32) double p[4 * NV] = {};
                for (int q = 0; q < N; q++) p[q] = r[off[q]];
                for (int k = 0; k < NV; k++) v[k] = _mm256_load_pd(p + 4 * k);
            }
            const V my = set1(My[py]), ey = set1(Ey[py]);
            for (int k = 0; k < NV; k++) {
                sm[k] = _mm256_fmadd_pd(my, v[k], sm[k]);
                se[k] = _mm256_fmadd_pd(ey, v[k], se[k]);
            }
        }
        const V ex = set1(Ex[px]), mx = set1(Mx[px]);
        for (int k = 0; k < NV; k++) {
            a[k] = _mm256_fmadd_pd(ex, sm[k], a[k]);
            b[k] = _mm256_fmadd_pd(mx, se[k], b[k]);
            c[k] = _mm256_fmadd_pd(mx, sm[k], c[k]);
        }
    }
    V mz[NV], ez[NV];
    RW::load(Mz, mz);
    RW::load(Ez, ez);
    V fa = _mm256_mul_pd(a[0], mz[0]), fb = _mm256_mul_pd(b[0], mz[0]), fc = _mm256_mul_pd(c[0], ez[0]);
    for (int k = 1; k < NV; k++) {
        fa = _mm256_fmadd_pd(a[k], mz[k], fa);
        fb = _mm256_fmadd_pd(b[k], mz[k], fb);
        fc = _mm256_fmadd_pd(c[k], ez[k], fc);
    }
    f[0] = hsum(fa);
    f[1] = hsum(fb);
    f[2] = hsum(fc);
}

}  // namespace

bool pme_spread_atom_avx2(int n, double* grid, const long* xoff, const long* yoff, long z0, int nz, const double* wx,
                          const double* My, const double* Mz)
{
    bool done = false;
    pmespline::WithOrder(n, [&](auto o) {
        spreadT<decltype(o)::value>(grid, xoff, yoff, z0, nz, wx, My, Mz);
        done = true;
    });
    return done;
}

bool pme_gather_atom_avx2(int n, const double* grid, const long* xoff, const long* yoff, long z0, int nz,
                          const double* Mx, const double* My, const double* Mz, const double* Ex, const double* Ey,
                          const double* Ez, double* f)
{
    bool done = false;
    pmespline::WithOrder(n, [&](auto o) {
        gatherT<decltype(o)::value>(grid, xoff, yoff, z0, nz, Mx, My, Mz, Ex, Ey, Ez, f);
        done = true;
    });
    return done;
}

bool pme_weights8_avx2(int n, const double* t, double* A, double* E)
{
    bool done = false;
    pmespline::WithOrder(n, [&](auto o) {
        pmespline::WeightsLanesT<decltype(o)::value, 8>(t, A, E);
        done = true;
    });
    return done;
}

#else

bool pme_weights8_avx2(int, const double*, double*, double*) { return false; }
bool pme_spread_atom_avx2(int, double*, const long*, const long*, long, int, const double*, const double*,
                          const double*)
{
    return false;
}
bool pme_gather_atom_avx2(int, const double*, const long*, const long*, long, int, const double*, const double*,
                          const double*, const double*, const double*, const double*, double*)
{
    return false;
}

#endif
