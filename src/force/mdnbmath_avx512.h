// Vector pieces of the AVX-512 kernels (mdnbkernel_avx512.cpp,
// mdvoltage_avx512.cpp): 8 doubles a register, a horizontal sum, 1/sqrt,
// exp and the program's erfc.
//
// Include it only from files compiled for AVX-512 (F, DQ, VL); elsewhere it
// is empty.  It includes nothing but the intrinsics and the erfc numbers, so
// that no inline code of the rest of the program is compiled for an
// instruction set that other processors lack.
#ifndef TAVIR_MDNBMATH_AVX512_H
#define TAVIR_MDNBMATH_AVX512_H

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

// GCC 12's AVX-512 headers pass an undefined register as the unused source
// of unmasked intrinsics and then warn about it (fixed in GCC 13).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "force/mdnberfc.h"

namespace nbavx512 {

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
    const V half = set1(0.5), three = set1(1.5);
    const V hs = _mm512_mul_pd(half, s);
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

// erfc(x)/a with x = kappa a (ia = 1/a, ikappa = 1/kappa) in the lanes m,
// by the two branches of the scalar form, each run only when some lane needs
// it.  ex = exp(-x^2) when NEEDEX or some lane takes the large branch;
// otherwise ex is left as it was.
template <bool NEEDEX> inline V erfcOverA(V x, V ia, V ikappa, K m, V* ex)
{
    const V x2 = _mm512_mul_pd(x, x);
    const K small = _mm512_mask_cmp_pd_mask(m, x, set1(2.0), _CMP_LT_OQ);
    const K large = m & ~small;
    if (NEEDEX || large) *ex = vexp(_mm512_sub_pd(_mm512_setzero_pd(), x2));
    V res = _mm512_setzero_pd();
    if (small) {
        const V t = _mm512_fmsub_pd(set1(0.5), x2, set1(1.0));
        V p = set1(nbmath::kErfSmall[0]);
        for (int k = 1; k < 16; k++) p = _mm512_fmadd_pd(p, t, set1(nbmath::kErfSmall[k]));
        res = _mm512_mask_mov_pd(res, small, _mm512_mul_pd(_mm512_fnmadd_pd(x, p, set1(1.0)), ia));
    }
    if (large) {
        const V t = _mm512_div_pd(_mm512_sub_pd(set1(10.5), x2), _mm512_add_pd(set1(2.5), x2));
        V p = set1(nbmath::kErfcLarge[0]);
        for (int k = 1; k < 13; k++) p = _mm512_fmadd_pd(p, t, set1(nbmath::kErfcLarge[k]));
        // erfc/a = p e / (x a) = p e (1/a)^2 / kappa
        res = _mm512_mask_mov_pd(res, large,
                                 _mm512_mul_pd(_mm512_mul_pd(p, *ex), _mm512_mul_pd(_mm512_mul_pd(ia, ia), ikappa)));
    }
    return res;
}

}  // namespace nbavx512

#endif

#endif
