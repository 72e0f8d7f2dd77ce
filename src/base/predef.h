// Shared definitions of every unit of the program: the real type and the
// numeric constants.
#ifndef TAVIR_PREDEF_H
#define TAVIR_PREDEF_H

// The real type of all arithmetic (8-byte floating point).
typedef double tavirreal;
// Real type of interpolation tables.
typedef double TAVIR_INTERREAL;

// 2^-52, tolerance of numeric tests.
static const double MACEPSILONd = 2.220446049250313e-16;
// The largest finite 8-byte real.
static const double MACMAXd = 1.7976931348623157e+308;

// Release text of the version banner.
#define TAVIR_VERSION_STRING "v2.00 (Oct 20, 2012)"

#endif
