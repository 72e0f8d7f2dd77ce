// The AVX-512 forms of spreading one atom's charge onto the Ewald grid and
// gathering its gradient back.  A plain interface of pointers and
// numbers: the forms live in a file compiled for that instruction set that
// shares no inline code with the rest of the program, and run only when they
// are the kernel form that runs (nbk_form), on processors that have it.
//
// Row (px, py) of the atom starts at grid + xoff[px] + yoff[py] + z0 and
// holds n (2..8) consecutive points, wrapping to the row's start after
// point nz - 1 (0 <= z0 < nz); xoff[px] < 0 leaves plane px out.
#ifndef TAVIR_MDPME_AVX512_H
#define TAVIR_MDPME_AVX512_H

// grid row (px, py) += wx[px] My[py] Mz (wx: the charge times the x
// weights); false (nothing done) when the program was built without the form
bool pme_spread_atom_avx512(int n, double* grid, const long* xoff, const long* yoff, long z0, int nz,
                            const double* wx, const double* My, const double* Mz);
// f[0..2] = the sums over the atom's points of theta times (Ex My Mz,
// Mx Ey Mz, Mx My Ez); false when the program was built without the form
bool pme_gather_atom_avx512(int n, const double* grid, const long* xoff, const long* yoff, long z0, int nz,
                            const double* Mx, const double* My, const double* Mz, const double* Ex,
                            const double* Ey, const double* Ez, double* f);

// pmespline::WeightsLanesT of order n (2..8) for 8 offsets t at once (A and
// E: 8 n each); false when the program was built without the form
bool pme_weights8_avx512(int n, const double* t, double* A, double* E);

#endif
