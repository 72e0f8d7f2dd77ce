// The portable probe kernel and the choice of form (see mdvoltage_kernel.h).
#include "force/mdvoltage_kernel.h"

#include <cmath>

#include "force/mdnbkernel.h"
#include "force/mdnbmath.h"
#include "force/mdvoltage_loop.h"

namespace {

// the pair terms of one probe: potential v and gradient g
template <bool EWALD, bool GRAD> void probeSum(const tprobekview_* v, const double* p, double* out)
{
    const double k = v->kappa, tsk = nbmath::kTwoOverSqrtPi * k;
    double pot = 0.0, gx = 0.0, gy = 0.0, gz = 0.0;
    for (int j = 0; j < v->nsrc; j++) {
        const double dx = p[0] - v->sx[j], dy = p[1] - v->sy[j], dz = p[2] - v->sz[j];
        const double r2 = dx * dx + dy * dy + dz * dz;
        // The negated test also skips a probe whose distance came out NaN. A pair with r2 equal to
        // rc2 is already outside, and the lower bound keeps the divisions by r and r2 below
        // finite.
        if (!(r2 < v->rc2) || r2 < 1e-20) continue;
        const double r = std::sqrt(r2), q = v->sq[j];
        double e, G = 0.0;
        if (EWALD) {
            e = nbmath::Erfc(k * r) / r;
            // Here G is (dV/dr)/r, the opposite sign to G in the vector forms, so the gradient
            // below adds G d.
            if (GRAD) G = -(q / r2) * (tsk * std::exp(-k * k * r2) + e);
        } else {
            e = 1.0 / r;
            // With q = 2 and a probe 2 A from the charge along x, G = -2 / (4 * 2) = -0.25 and gx
            // gains -0.5, which is -q/r^2.
            if (GRAD) G = -q / (r2 * r);
        }
        pot += q * e;
        if (GRAD) {
            gx += G * dx;
            gy += G * dy;
            gz += G * dz;
        }
    }
    out[0] = pot;
    out[1] = gx;
    out[2] = gy;
    out[3] = gz;
}

template <bool EWALD, bool GRAD> struct ProbeSum {
    const tprobekview_* v;
    explicit ProbeSum(const tprobekview_* view) : v(view) {}
    void operator()(const double* p, double* s) const { probeSum<EWALD, GRAD>(v, p, s); }
};

}  // namespace

void probekernel_generic(const tprobekview_* v) { probeloop::runForm<ProbeSum>(v); }

void probekernel(const tprobekview_* v)
{
    const int form = nbk_form();
    // A form that returns false has written nothing, so control can fall through to the portable
    // one.
    if (form == NBK_AVX512 && probekernel_avx512(v)) return;
    if (form == NBK_AVX2 && probekernel_avx2(v)) return;
    probekernel_generic(v);
}

#if !defined(__x86_64__)
bool probekernel_avx512(const tprobekview_*) { return false; }
bool probekernel_avx2(const tprobekview_*) { return false; }
#endif
