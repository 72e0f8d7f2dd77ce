// The AVX2 forms of spreading one atom's charge onto the Ewald grid,
// gathering its gradient back and the splines of eight atoms, for
// processors with AVX2 and FMA.  The interface of the AVX-512 forms
// (mdpme_avx512.h), in a file compiled for AVX2 with FMA that shares no
// inline code with the rest of the program; they run only when the
// processor has it (nbk_form).
#ifndef TAVIR_MDPME_AVX2_H
#define TAVIR_MDPME_AVX2_H

// as pme_spread_atom_avx512
bool pme_spread_atom_avx2(int n, double* grid, const long* xoff, const long* yoff, long z0, int nz, const double* wx,
                          const double* My, const double* Mz);
// as pme_gather_atom_avx512
bool pme_gather_atom_avx2(int n, const double* grid, const long* xoff, const long* yoff, long z0, int nz,
                          const double* Mx, const double* My, const double* Mz, const double* Ex, const double* Ey,
                          const double* Ez, double* f);
// as pme_weights8_avx512
bool pme_weights8_avx2(int n, const double* t, double* A, double* E);

#endif
