// Vector pieces of the AVX2 kernels (mdnbkernel_avx2.cpp, mdvoltage_avx2.cpp,
// mdpme_avx2.cpp): 4 doubles a register, lane masks as registers of all-ones
// lanes, a horizontal sum, 1/sqrt, exp and the program's erfc.
//
// Include it only from files compiled for AVX2 with FMA; elsewhere it is
// empty.  It includes nothing but the intrinsics and the erfc numbers, so
// that no inline code of the rest of the program is compiled for an
// instruction set that other processors lack.
#ifndef TAVIR_MDNBMATH_AVX2_H
#define TAVIR_MDNBMATH_AVX2_H

#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include "force/mdnberfc.h"

namespace nbavx2 {

typedef __m256d V;

inline V set1(double v) { return _mm256_set1_pd(v); }
inline V zero() { return _mm256_setzero_pd(); }

// lanes of a mask: bits 0..3 of the movemask
inline int bits(V m) { return _mm256_movemask_pd(m); }
// the lanes of v that m keeps, 0 in the others
inline V andm(V m, V v) { return _mm256_and_pd(m, v); }
// m ? b : a, lane by lane
inline V blend(V a, V b, V m) { return _mm256_blendv_pd(a, b, m); }

inline double hsum(V v)
{
    const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2)));
}

// 1/sqrt(s): the single-precision estimate (12 bits) refined by three Newton
// steps (beyond 53 bits before rounding).  Lanes outside the single range
// (s below 1e-30 or above 1e30) take 1/sqrt(s) exactly.
inline V rsqrt(V s)
{
    V y = _mm256_cvtps_pd(_mm_rsqrt_ps(_mm256_cvtpd_ps(s)));
    const V half = set1(0.5), three = set1(1.5);
    const V hs = _mm256_mul_pd(half, s);
    y = _mm256_mul_pd(y, _mm256_fnmadd_pd(hs, _mm256_mul_pd(y, y), three));
    y = _mm256_mul_pd(y, _mm256_fnmadd_pd(hs, _mm256_mul_pd(y, y), three));
    y = _mm256_mul_pd(y, _mm256_fnmadd_pd(hs, _mm256_mul_pd(y, y), three));
    const V out = _mm256_or_pd(_mm256_cmp_pd(s, set1(1e-30), _CMP_LT_OQ), _mm256_cmp_pd(s, set1(1e30), _CMP_GT_OQ));
    if (bits(out)) y = blend(y, _mm256_div_pd(set1(1.0), _mm256_sqrt_pd(s)), out);
    return y;
}

// exp(x) for x <= 0 (0 below about -708, where the result would be
// subnormal)
inline V vexp(V x)
{
    const V n = _mm256_round_pd(_mm256_mul_pd(x, set1(1.4426950408889634)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    V r = _mm256_fnmadd_pd(n, set1(6.93147180369123816490e-01), x);
    r = _mm256_fnmadd_pd(n, set1(1.90821492927058770002e-10), r);
    // Taylor coefficients 1/k!, k = 13 .. 0
    static const double c[14] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                                 1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,     1.0 / 720.0,
                                 1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,        0.5,
                                 1.0,                1.0};
    V p = set1(c[0]);
    for (int k = 1; k < 14; k++) p = _mm256_fmadd_pd(p, r, set1(c[k]));
    // 2^n from its exponent bits (n >= -1022 where the result is kept)
    const V keep = _mm256_cmp_pd(x, set1(-708.0), _CMP_GE_OQ);
    const __m128i ni = _mm256_cvtpd_epi32(_mm256_max_pd(n, set1(-1022.0)));
    const __m256i e = _mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtepi32_epi64(ni), _mm256_set1_epi64x(1023)), 52);
    return andm(keep, _mm256_mul_pd(p, _mm256_castsi256_pd(e)));
}

// erfc(x)/a with x = kappa a (ia = 1/a, ikappa = 1/kappa) in the lanes m,
// by the two branches of the scalar form, each run only when some lane needs
// it.  ex = exp(-x^2) when NEEDEX or some lane takes the large branch;
// otherwise ex is left as it was.  Lanes outside m come out 0.
template <bool NEEDEX> inline V erfcOverA(V x, V ia, V ikappa, V m, V* ex)
{
    const V x2 = _mm256_mul_pd(x, x);
    const V small = _mm256_and_pd(m, _mm256_cmp_pd(x, set1(2.0), _CMP_LT_OQ));
    const V large = _mm256_andnot_pd(small, m);
    const bool anylarge = bits(large) != 0;
    if (NEEDEX || anylarge) *ex = vexp(_mm256_sub_pd(zero(), x2));
    V res = zero();
    if (bits(small)) {
        const V t = _mm256_fmsub_pd(set1(0.5), x2, set1(1.0));
        V p = set1(nbmath::kErfSmall[0]);
        for (int k = 1; k < 16; k++) p = _mm256_fmadd_pd(p, t, set1(nbmath::kErfSmall[k]));
        res = andm(small, _mm256_mul_pd(_mm256_fnmadd_pd(x, p, set1(1.0)), ia));
    }
    if (anylarge) {
        const V t = _mm256_div_pd(_mm256_sub_pd(set1(10.5), x2), _mm256_add_pd(set1(2.5), x2));
        V p = set1(nbmath::kErfcLarge[0]);
        for (int k = 1; k < 13; k++) p = _mm256_fmadd_pd(p, t, set1(nbmath::kErfcLarge[k]));
        // erfc/a = p e / (x a) = p e (1/a)^2 / kappa
        res = blend(res, _mm256_mul_pd(_mm256_mul_pd(p, *ex), _mm256_mul_pd(_mm256_mul_pd(ia, ia), ikappa)), large);
    }
    return res;
}

}  // namespace nbavx2

#endif

#endif
