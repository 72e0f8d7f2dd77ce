// The AVX-512 forms of the Ewald grid's per-atom spreading and gathering
// (see mdpme_avx512.h).  One register holds a row of up to 8 z points
// under a mask of the atom's n lanes (two masks where the row wraps); the products of the y and z weights
// are formed once per atom, so a row costs one load, one multiply-add and
// one store when spreading, one load and two multiply-adds when gathering.
#include "force/mdpme_avx512.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include "force/mdnbmath_avx512.h"
#include "force/mdpme_spline.h"

using namespace nbavx512;

namespace {

// The lanes of a row: [0, s) at z0 onwards, [s, n) from the row's start
// (z0 - nz onwards), s = nz - z0 when the planes wrap.
struct RowLanes {
    K lo, hi;
    long shift;  // from the first part's address to the second's
    RowLanes(int n, long z0, int nz)
    {
        const int s = nz - z0 < n ? (int)(nz - z0) : n;
        lo = (K)((1u << s) - 1u);
        hi = (K)(((1u << n) - 1u) & ~((1u << s) - 1u));
        shift = -(long)nz;
    }
    V load(const double* r) const
    {
        const V v = _mm512_maskz_loadu_pd(lo, r);
        return hi ? _mm512_mask_loadu_pd(v, hi, r + shift) : v;
    }
    void store(double* r, V v) const
    {
        _mm512_mask_storeu_pd(r, lo, v);
        if (hi) _mm512_mask_storeu_pd(r + shift, hi, v);
    }
};

}  // namespace

bool pme_spread_atom_avx512(int n, double* grid, const long* xoff, const long* yoff, long z0, int nz,
                            const double* wx, const double* My, const double* Mz)
{
    const RowLanes rl(n, z0, nz);
    const V mz = _mm512_maskz_loadu_pd((K)((1u << n) - 1u), Mz);
    V yz[8];
    for (int py = 0; py < n; py++) yz[py] = _mm512_mul_pd(set1(My[py]), mz);
    for (int px = 0; px < n; px++) {
        if (xoff[px] < 0) continue;
        const V w = set1(wx[px]);
        double* plane = grid + xoff[px] + z0;
        for (int py = 0; py < n; py++) {
            double* r = plane + yoff[py];
            rl.store(r, _mm512_fmadd_pd(w, yz[py], rl.load(r)));
        }
    }
    return true;
}

bool pme_gather_atom_avx512(int n, const double* grid, const long* xoff, const long* yoff, long z0, int nz,
                            const double* Mx, const double* My, const double* Mz, const double* Ex,
                            const double* Ey, const double* Ez, double* f)
{
    const K lanes = (K)((1u << n) - 1u);
    const RowLanes rl(n, z0, nz);
    // per x plane the rows weighted by My and by Ey, then the x weights
    V a = _mm512_setzero_pd(), b = a, c = a;
    for (int px = 0; px < n; px++) {
        if (xoff[px] < 0) continue;
        const double* plane = grid + xoff[px] + z0;
        V sm = _mm512_setzero_pd(), se = sm;
        for (int py = 0; py < n; py++) {
            const V r = rl.load(plane + yoff[py]);
            sm = _mm512_fmadd_pd(set1(My[py]), r, sm);
            se = _mm512_fmadd_pd(set1(Ey[py]), r, se);
        }
        a = _mm512_fmadd_pd(set1(Ex[px]), sm, a);
        b = _mm512_fmadd_pd(set1(Mx[px]), se, b);
        c = _mm512_fmadd_pd(set1(Mx[px]), sm, c);
    }
    const V mz = _mm512_maskz_loadu_pd(lanes, Mz), ez = _mm512_maskz_loadu_pd(lanes, Ez);
    f[0] = hsum(_mm512_mul_pd(a, mz));
    f[1] = hsum(_mm512_mul_pd(b, mz));
    f[2] = hsum(_mm512_mul_pd(c, ez));
    return true;
}

bool pme_weights8_avx512(int n, const double* t, double* A, double* E)
{
    bool done = false;
    pmespline::WithOrder(n, [&](auto o) {
        pmespline::WeightsLanesT<decltype(o)::value, 8>(t, A, E);
        done = true;
    });
    return done;
}

#else

bool pme_weights8_avx512(int, const double*, double*, double*) { return false; }
bool pme_spread_atom_avx512(int, double*, const long*, const long*, long, int, const double*, const double*,
                            const double*)
{
    return false;
}
bool pme_gather_atom_avx512(int, const double*, const long*, const long*, long, int, const double*,
                            const double*, const double*, const double*, const double*, const double*, double*)
{
    return false;
}

#endif
