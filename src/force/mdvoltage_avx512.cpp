// The AVX-512 form of the probe kernel (see mdvoltage_kernel.h).
//
// This file is compiled for AVX-512 (F, DQ, VL) and runs only when the
// processor has it (the caller asks nbkernel_cpu_has_avx512 first).  It
// includes nothing but the kernel's plain record and the intrinsics, so no
// inline code of the rest of the program is compiled here for an
// instruction set that other processors lack.
//
// One probe broadcast against 8 sources per step: the cutoff and the
// probe-on-a-charge test become one lane mask, a step without a lane left is
// skipped, and the sums stay in registers until the probe's list ends.  1/r
// is a 14-bit estimate refined by two Newton steps; erfc is the program's
// two-branch approximation (each branch runs only when a lane needs it, and
// the caller puts the near sources first so that most steps need one), exp
// a degree-13 polynomial after range reduction, scaled by 2^n.
#include "force/mdvoltage_kernel.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

// GCC 12's AVX-512 headers pass an undefined register as the unused source
// of unmasked intrinsics and then warn about it (fixed in GCC 13).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

namespace {

typedef __m512d V;
typedef __mmask8 K;

inline V set1(double v) { return _mm512_set1_pd(v); }

inline double hsum(V v)
{
    const __m256d s4 = _mm256_add_pd(_mm512_castpd512_pd256(v), _mm512_extractf64x4_pd(v, 1));
    const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(s4), _mm256_extractf128_pd(s4, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2)));
}

// 1/sqrt(s): estimate refined twice (56 bits before rounding)
inline V rsqrt(V s)
{
    V y = _mm512_rsqrt14_pd(s);
    const V three = set1(1.5);
    const V hs = _mm512_mul_pd(set1(0.5), s);
    y = _mm512_mul_pd(y, _mm512_fnmadd_pd(hs, _mm512_mul_pd(y, y), three));
    y = _mm512_mul_pd(y, _mm512_fnmadd_pd(hs, _mm512_mul_pd(y, y), three));
    return y;
}

// exp(x) for x <= 0 (underflows to 0 below about -745)
inline V vexp(V x)
{
    const V n = _mm512_roundscale_pd(_mm512_mul_pd(x, set1(1.4426950408889634)), _MM_FROUND_TO_NEAREST_INT);
    V r = _mm512_fnmadd_pd(n, set1(6.93147180369123816490e-01), x);
    r = _mm512_fnmadd_pd(n, set1(1.90821492927058770002e-10), r);
    // Taylor coefficients 1/k!, k = 13 .. 0
    static const double c[14] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                                 1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,     1.0 / 720.0,
                                 1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,        0.5,
                                 1.0,                1.0};
    V p = set1(c[0]);
    for (int k = 1; k < 14; k++) p = _mm512_fmadd_pd(p, r, set1(c[k]));
    return _mm512_scalef_pd(p, n);
}

// The coefficients of the program's erfc (the same numbers as the scalar
// form's): small branch in t = x^2/2 - 1, erfc = 1 - x p(t); large branch
// in t = (10.5 - x^2)/(2.5 + x^2), erfc = p(t) exp(-x^2)/x.
const double kErfSmall[16] = {
    -1.4032035224456712e-10, 1.13482488917751e-9,   -8.617498358430798e-9, 6.11956771414692e-8,
    -4.045095930301312e-7,   2.475802049697819e-6,  -1.3946273693566559e-5, 7.180100843849646e-5,
    -0.000335143533535935,   0.0014050914236520323, -0.0052348758361573915, 0.017128344571816688,
    -0.048662777449155134,   0.11947913860985195,   -0.2611118609312454,    0.674933236039655};
const double kErfcLarge[13] = {
    -1.2201205764025495e-10, -1.5564657671501534e-9, -4.490267362746573e-9, -3.0445766485050835e-8,
    -1.1840024400226912e-7,  -6.871779329141623e-7,  -3.061421965589381e-6, -1.749052531409422e-5,
    -8.543445442976358e-5,   -0.0005293533969457688, -0.0028857343838634038, -0.026151552248741595,
    0.5404648213488148};

struct Consts {
    V rc2, tiny, kappa, ikappa, tsk;
    explicit Consts(const tprobekview_* v)
        : rc2(set1(v->rc2)), tiny(set1(1e-20)), kappa(set1(v->kappa)),
          ikappa(set1(v->kappa > 0.0 ? 1.0 / v->kappa : 0.0)), tsk(set1(1.1283791670955126 * v->kappa))
    {
    }
};

// erfc(kappa r)/r in the lanes m (ia = 1/r); ex = exp(-(kappa r)^2) when
// NEEDEX or some lane takes the large branch
template <bool NEEDEX> inline V erfcOverR(const Consts& c, V r2, V ia, K m, V* ex)
{
    const V x = _mm512_mul_pd(c.kappa, _mm512_mul_pd(r2, ia));
    const V x2 = _mm512_mul_pd(x, x);
    const K small = _mm512_mask_cmp_pd_mask(m, x, set1(2.0), _CMP_LT_OQ);
    const K large = m & ~small;
    if (NEEDEX || large) *ex = vexp(_mm512_sub_pd(_mm512_setzero_pd(), x2));
    V res = _mm512_setzero_pd();
    if (small) {
        const V t = _mm512_fmsub_pd(set1(0.5), x2, set1(1.0));
        V p = set1(kErfSmall[0]);
        for (int k = 1; k < 16; k++) p = _mm512_fmadd_pd(p, t, set1(kErfSmall[k]));
        res = _mm512_mask_mov_pd(res, small, _mm512_mul_pd(_mm512_fnmadd_pd(x, p, set1(1.0)), ia));
    }
    if (large) {
        const V t = _mm512_div_pd(_mm512_sub_pd(set1(10.5), x2), _mm512_add_pd(set1(2.5), x2));
        V p = set1(kErfcLarge[0]);
        for (int k = 1; k < 13; k++) p = _mm512_fmadd_pd(p, t, set1(kErfcLarge[k]));
        // erfc/r = p e / (x r) = p e (1/r)^2 / kappa
        res = _mm512_mask_mov_pd(res, large,
                                 _mm512_mul_pd(_mm512_mul_pd(p, *ex), _mm512_mul_pd(_mm512_mul_pd(ia, ia), c.ikappa)));
    }
    return res;
}

// one probe against the whole list: s = potential, gradient x y z
template <bool EWALD, bool GRAD> inline void probeSum(const tprobekview_* v, const Consts& c, const double* p, double* s)
{
    const V px = set1(p[0]), py = set1(p[1]), pz = set1(p[2]);
    V pot = _mm512_setzero_pd(), gx = pot, gy = pot, gz = pot;
    for (int j = 0; j < v->nsrc; j += 8) {
        const V dx = _mm512_sub_pd(px, _mm512_loadu_pd(v->sx + j));
        const V dy = _mm512_sub_pd(py, _mm512_loadu_pd(v->sy + j));
        const V dz = _mm512_sub_pd(pz, _mm512_loadu_pd(v->sz + j));
        const V r2 = _mm512_fmadd_pd(dz, dz, _mm512_fmadd_pd(dy, dy, _mm512_mul_pd(dx, dx)));
        const K m = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(r2, c.rc2, _CMP_LT_OQ), r2, c.tiny, _CMP_GE_OQ);
        if (!m) continue;
        const V q = _mm512_loadu_pd(v->sq + j);
        const V ia = rsqrt(r2);
        V e, G = _mm512_setzero_pd();
        if (EWALD) {
            V ex = _mm512_setzero_pd();
            e = erfcOverR<GRAD>(c, r2, ia, m, &ex);
            if (GRAD) G = _mm512_mul_pd(_mm512_mul_pd(q, _mm512_mul_pd(ia, ia)), _mm512_fmadd_pd(c.tsk, ex, e));
        } else {
            e = ia;
            if (GRAD) G = _mm512_mul_pd(_mm512_mul_pd(q, ia), _mm512_mul_pd(ia, ia));
        }
        pot = _mm512_mask3_fmadd_pd(q, e, pot, m);
        if (GRAD) {
            // G holds -(dV/dr)/r: the gradient is -G d
            gx = _mm512_mask3_fnmadd_pd(G, dx, gx, m);
            gy = _mm512_mask3_fnmadd_pd(G, dy, gy, m);
            gz = _mm512_mask3_fnmadd_pd(G, dz, gz, m);
        }
    }
    s[0] = hsum(pot);
    s[1] = hsum(gx);
    s[2] = hsum(gy);
    s[3] = hsum(gz);
}

template <bool EWALD, bool GRAD> void probeLoop(const tprobekview_* v)
{
    const Consts c(v);
    for (int i = 0; i < v->nprobe; i++) {
        double s[4];
        probeSum<EWALD, GRAD>(v, c, v->pxyz + 3LL * i, s);
        const long long id = v->ids[i];
        v->pot[id] = s[0];
        if (GRAD)
            for (int d = 0; d < 3; d++) v->grad[3 * id + d] = s[1 + d];
    }
}

}  // namespace

bool probekernel_avx512(const tprobekview_* v)
{
    if (v->ewald)
        v->grad ? probeLoop<true, true>(v) : probeLoop<true, false>(v);
    else
        v->grad ? probeLoop<false, true>(v) : probeLoop<false, false>(v);
    return true;
}

#elif defined(__x86_64__)

bool probekernel_avx512(const tprobekview_*) { return false; }

#endif
