// The loop over one cluster's probes and the choice among the four forms
// (Ewald or plain, with or without the gradient), shared by the portable and
// the AVX-512 probe kernels (see mdvoltage_kernel.h).
//
// File-local templates (an unnamed namespace): each file compiles its own
// copies with its own summing type, and no copy built for one instruction
// set can stand in for another's at link time.
#ifndef TAVIR_MDVOLTAGE_LOOP_H
#define TAVIR_MDVOLTAGE_LOOP_H

#include "force/mdvoltage_kernel.h"

namespace probeloop {
namespace {

// SUM<EWALD, GRAD> is made once a call from the record; sum(p, s) sets s to
// the potential and gradient x y z of the probe at p.
template <template <bool, bool> class SUM, bool EWALD, bool GRAD> void run(const tprobekview_* v)
{
    const SUM<EWALD, GRAD> sum(v);
    for (int i = 0; i < v->nprobe; i++) {
        double s[4];
        sum(v->pxyz + 3LL * i, s);
        const long long id = v->ids[i];
        v->pot[id] = s[0];
        if (GRAD)
            for (int d = 0; d < 3; d++) v->grad[3 * id + d] = s[1 + d];
    }
}

template <template <bool, bool> class SUM> void runForm(const tprobekview_* v)
{
    if (v->ewald)
        v->grad ? run<SUM, true, true>(v) : run<SUM, true, false>(v);
    else
        v->grad ? run<SUM, false, true>(v) : run<SUM, false, false>(v);
}

}  // namespace
}  // namespace probeloop

#endif
