// The constants of one pair-kernel evaluation as vector registers, and the
// i atom of one row: the same for every vector form of the kernel, each of
// which instantiates them with its own register type and broadcast (OPS:
// a type V and a static V set1(double)).
//
// Only templates and a plain record: nothing here is compiled until a form
// built for its instruction set instantiates it.
#ifndef TAVIR_MDNBKERNEL_CONSTS_H
#define TAVIR_MDNBKERNEL_CONSTS_H

#include "force/mdnberfc.h"
#include "force/mdnbkernel.h"

template <class OPS> struct CmdNbkVecConsts {
    typedef typename OPS::V V;
    V rcut2, ron2, k3, k6, c3, c6, roffm3, roffm6, iroff, iroff2, kappa, ikappa, isoft, soft, vdw, twooverh, slope2,
        slope3, hinv, ntab, tsk;  // tsk: 2 kappa / sqrt(pi)
    int ljstride, clsstride;
    explicit CmdNbkVecConsts(const tnbkview_* v)
    {
        rcut2 = OPS::set1(v->rcut2);
        ron2 = OPS::set1(v->ron2);
        k3 = OPS::set1(v->k3);
        k6 = OPS::set1(v->k6);
        c3 = OPS::set1(v->c3);
        c6 = OPS::set1(v->c6);
        roffm3 = OPS::set1(v->roffm3);
        roffm6 = OPS::set1(v->roffm6);
        iroff = OPS::set1(v->iroff);
        iroff2 = OPS::set1(v->iroff2);
        kappa = OPS::set1(v->kappa);
        ikappa = OPS::set1(v->kappa > 0.0 ? 1.0 / v->kappa : 0.0);
        soft = OPS::set1(v->soft);
        isoft = OPS::set1(v->soft > 0.0 ? 1.0 / v->soft : __builtin_inf());
        vdw = OPS::set1(v->vdwscale);
        twooverh = OPS::set1(v->twooverh);
        slope2 = OPS::set1(v->slope2);
        slope3 = OPS::set1(v->slope3);
        hinv = OPS::set1(v->hinv);
        ntab = OPS::set1((double)v->ntab);
        tsk = OPS::set1(nbmath::kTwoOverSqrtPi * v->kappa);
        ljstride = v->ljstride;
        clsstride = v->clsstride;
    }
};

// The i atom of one row.
struct tnbk_iatom_ {
    double x, y, z, q;  // q includes the Coulomb factor
    int t, c;
};

#endif
