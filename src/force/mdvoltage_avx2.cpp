// The AVX2 form of the probe kernel (see mdvoltage_kernel.h), for processors
// with AVX2 and FMA.
//
// This file is compiled for AVX2 with FMA and runs only when the processor
// has them (the caller asks nbk_form first).  It includes nothing but the
// kernel's plain record and the vector pieces of mdnbmath_avx2.h, so no
// inline code of the rest of the program is compiled here for an
// instruction set that other processors lack.
//
// The AVX-512 form's scheme with 4 sources a step: one probe broadcast
// against them, the cutoff and the probe-on-a-charge test one lane mask, a
// step without a lane left skipped, the sums in registers until the probe's
// list ends.
#include "force/mdvoltage_kernel.h"

#if defined(__AVX2__) && defined(__FMA__)

#include "force/mdnbmath_avx2.h"
#include "force/mdvoltage_loop.h"

namespace {

using namespace nbavx2;

struct Consts {
    V rc2, tiny, kappa, ikappa, tsk;
    explicit Consts(const tprobekview_* v)
        : rc2(set1(v->rc2)), tiny(set1(1e-20)), kappa(set1(v->kappa)),
          ikappa(set1(v->kappa > 0.0 ? 1.0 / v->kappa : 0.0)), tsk(set1(nbmath::kTwoOverSqrtPi * v->kappa))
    {
    }
};

// one probe against the whole list: s = potential, gradient x y z
template <bool EWALD, bool GRAD> inline void probeSum(const tprobekview_* v, const Consts& c, const double* p, double* s)
{
    const V px = set1(p[0]), py = set1(p[1]), pz = set1(p[2]);
    V pot = zero(), gx = pot, gy = pot, gz = pot;
    for (int j = 0; j < v->nsrc; j += 4) {
        const V dx = _mm256_sub_pd(px, _mm256_loadu_pd(v->sx + j));
        const V dy = _mm256_sub_pd(py, _mm256_loadu_pd(v->sy + j));
        const V dz = _mm256_sub_pd(pz, _mm256_loadu_pd(v->sz + j));
        const V r2 = _mm256_fmadd_pd(dz, dz, _mm256_fmadd_pd(dy, dy, _mm256_mul_pd(dx, dx)));
        const V m = _mm256_and_pd(_mm256_cmp_pd(r2, c.rc2, _CMP_LT_OQ), _mm256_cmp_pd(r2, c.tiny, _CMP_GE_OQ));
        if (!bits(m)) continue;
        const V q = andm(m, _mm256_loadu_pd(v->sq + j));
        const V ia = rsqrt(r2);
        V e, G = zero();
        if (EWALD) {
            V ex = zero();
            e = erfcOverA<GRAD>(_mm256_mul_pd(c.kappa, _mm256_mul_pd(r2, ia)), ia, c.ikappa, m, &ex);
            // masked: a lane on a charge has 1/r infinite
            if (GRAD) G = andm(m, _mm256_mul_pd(_mm256_mul_pd(q, _mm256_mul_pd(ia, ia)), _mm256_fmadd_pd(c.tsk, ex, e)));
        } else {
            e = andm(m, ia);
            if (GRAD) G = _mm256_mul_pd(_mm256_mul_pd(q, e), _mm256_mul_pd(e, e));
        }
        pot = _mm256_fmadd_pd(q, e, pot);
        if (GRAD) {
            // G holds -(dV/dr)/r (0 outside m): the gradient is -G d
            gx = _mm256_fnmadd_pd(G, dx, gx);
            gy = _mm256_fnmadd_pd(G, dy, gy);
            gz = _mm256_fnmadd_pd(G, dz, gz);
        }
    }
    s[0] = hsum(pot);
    s[1] = hsum(gx);
    s[2] = hsum(gy);
    s[3] = hsum(gz);
}

template <bool EWALD, bool GRAD> struct ProbeSum {
    const tprobekview_* v;
    const Consts c;
    explicit ProbeSum(const tprobekview_* view) : v(view), c(view) {}
    void operator()(const double* p, double* s) const { probeSum<EWALD, GRAD>(v, c, p, s); }
};

}  // namespace

bool probekernel_avx2(const tprobekview_* v)
{
    probeloop::runForm<ProbeSum>(v);
    return true;
}

#elif defined(__x86_64__)

bool probekernel_avx2(const tprobekview_*) { return false; }

#endif
