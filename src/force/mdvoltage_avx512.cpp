// The AVX-512 form of the probe kernel (see mdvoltage_kernel.h).
//
// This file is compiled for AVX-512 (F, DQ, VL) and runs only when the
// processor has it (the caller asks nbk_form first).  It
// includes nothing but the kernel's plain record and the vector pieces of
// mdnbmath_avx512.h, so no inline code of the rest of the program is
// compiled here for an instruction set that other processors lack.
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

#include "force/mdnbmath_avx512.h"
#include "force/mdvoltage_loop.h"

namespace {

using namespace nbavx512;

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
            e = erfcOverA<GRAD>(_mm512_mul_pd(c.kappa, _mm512_mul_pd(r2, ia)), ia, c.ikappa, m, &ex);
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

template <bool EWALD, bool GRAD> struct ProbeSum {
    const tprobekview_* v;
    const Consts c;
    explicit ProbeSum(const tprobekview_* view) : v(view), c(view) {}
    void operator()(const double* p, double* s) const { probeSum<EWALD, GRAD>(v, c, p, s); }
};

}  // namespace

bool probekernel_avx512(const tprobekview_* v)
{
    probeloop::runForm<ProbeSum>(v);
    return true;
}

#elif defined(__x86_64__)

bool probekernel_avx512(const tprobekview_*) { return false; }

#endif
