// The numbers of the program's one approximation of the complementary error
// function, apart from any code: the scalar functions (mdnbmath.h) and the
// AVX-512 and AVX2 kernels (mdnbmath_avx512.h, mdnbmath_avx2.h) read the
// same tables.  Plain constants
// only, so that files compiled for another instruction set may include it.
#ifndef TAVIR_MDNBERFC_H
#define TAVIR_MDNBERFC_H

namespace nbmath {

const double kTwoOverSqrtPi = 1.1283791670955126;

// Coefficients of the two polynomials, highest power first.
// Small-argument branch (|x| < 2), in t = x^2/2 - 1: erfc(x) = 1 - x p(t).
const double kErfSmall[16] = {
    -1.4032035224456712e-10, 1.13482488917751e-9,   -8.617498358430798e-9, 6.11956771414692e-8,
    -4.045095930301312e-7,   2.475802049697819e-6,  -1.3946273693566559e-5, 7.180100843849646e-5,
    -0.000335143533535935,   0.0014050914236520323, -0.0052348758361573915, 0.017128344571816688,
    -0.048662777449155134,   0.11947913860985195,   -0.2611118609312454,    0.674933236039655};
// Large-argument branch (|x| >= 2), in t = (10.5 - x^2)/(2.5 + x^2):
// erfc(|x|) = p(t) exp(-x^2)/|x|.
const double kErfcLarge[13] = {
    -1.2201205764025495e-10, -1.5564657671501534e-9, -4.490267362746573e-9, -3.0445766485050835e-8,
    -1.1840024400226912e-7,  -6.871779329141623e-7,  -3.061421965589381e-6, -1.749052531409422e-5,
    -8.543445442976358e-5,   -0.0005293533969457688, -0.0028857343838634038, -0.026151552248741595,
    0.5404648213488148};

}  // namespace nbmath

#endif
