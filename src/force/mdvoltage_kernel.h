// The probe kernel of the potential maps: the potential (and, when asked,
// its gradient) that a list of point charges creates at a cluster of probe
// points.  A plain record of what it reads and writes, and three forms, a
// portable one, one with AVX2 and FMA instructions and one with AVX-512 (the
// one of nbk_form runs); the record holds only pointers and numbers, so that
// each vector form lives in a file of its own, compiled for its instruction
// set.
//
// A source j (position sx, sy, sz; sq = Coulomb factor times charge) adds
// to a probe p with r = |p - s_j| and 1e-20 <= r^2 < rc2:
//     potential  sq erfc(kappa r) / r   (ewald)   or   sq / r
//     gradient   d(potential)/dp
// Pairs outside that range add nothing, so that the list may hold sources
// beyond the cutoff and padding (sq 0 far away); a probe on a charge gets
// nothing from it.  Every probe's sum runs over the list in list order, the
// same in both forms up to rounding.
//
// Units: A, e; potentials in kcal/mol/e, gradients in kcal/mol/e/A.
#ifndef TAVIR_MDVOLTAGE_KERNEL_H
#define TAVIR_MDVOLTAGE_KERNEL_H

struct tprobekview_ {
    int nsrc;                         // sources, a multiple of 8
    const double *sx, *sy, *sz, *sq;  // per source
    int nprobe;                       // probes of the cluster
    const double* pxyz;               // their positions, x y z each
    const int* ids;                   // probe k's slot in pot and grad
    double* pot;                      // set at ids[k]
    double* grad;                     // 3 per slot, set at 3 ids[k]; null: potentials only
    double rc2;                       // cutoff squared, A^2
    int ewald;                        // 1: erfc(kappa r)/r, 0: 1/r
    double kappa;                     // 1/A
};

// The portable form.
void probekernel_generic(const tprobekview_* v);
// The vector forms; false (nothing done) when the program was built
// without them.
bool probekernel_avx512(const tprobekview_* v);
bool probekernel_avx2(const tprobekview_* v);
// The form of nbk_form.
void probekernel(const tprobekview_* v);

#endif
