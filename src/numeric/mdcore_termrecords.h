// Flat records of the bonded terms and of the force-field parameters in use:
// the copied form.
//
// The force evaluation never works on the molecular system's term objects or
// on the force field's named entries: copyTo of the term classes and of the
// force-field entries copies them into these fixed-layout records, and the
// force code builds its own packed kernel tables from the copies.  The
// records sit below the molecular system and the force field (both fill
// them) and include nothing of either.
//
// Atom indices are 0-based topology indices.  A parameter index is an index
// into the force field's list of that kind; negative: no parameter.  Every
// field keeps one unit for its whole life: energies kcal/mol, lengths
// Angstrom, angles degrees as the force field holds them.  The packed kernel
// form (radians, compacted parameter indices, flat index arrays) is another
// record, made from these by the bonded-term builder.
#ifndef TAVIR_MDCORE_TERMRECORDS_H
#define TAVIR_MDCORE_TERMRECORDS_H

#include <vector>

// ---------------------------------------------------------------- terms

struct tmdcore_bond_ {
    int i, j;   // the two atoms
    int itype;  // bond parameter
};

struct tmdcore_angl_ {
    int i, j, k;  // j is the vertex
    int itype;    // angle parameter
};

// Urey-Bradley 1-3 term of an angle: its constants live in the angle's entry.
struct tmdcore_urey_ {
    int i, k;   // the two end atoms of the angle
    int itype;  // the angle's parameter index
};

// A dihedral with one parameter index per term of its cosine series, in the
// order the force field assigned them, negative entries included.  Copies are
// deep.  (The list is the copied form; the kernels get one flat record per
// cosine term from the builder.)
struct tmdcore_dihe_ {
    int i, j, k, l;
    std::vector<int> itypes;
};

struct tmdcore_impr_ {
    int i, j, k, l;
    std::vector<int> itypes;
};

struct tmdcore_cmap_ {
    int atoms[8];  // first dihedral's four atoms, then the second's
    int itype;     // CMAP grid
};

// ----------------------------------------------------------- parameters

// E = k (b - b0)^2, no factor 1/2.
struct tmdcore_type_bond_ {
    double k;   // kcal/mol/A^2
    double b0;  // A
};

// E = k (theta - theta0)^2.
struct tmdcore_type_angl_ {
    double k;       // kcal/mol/rad^2
    double theta0;  // degrees
};

// E = k (s - s0)^2 over the 1-3 distance; (-1, -1) when the angle has none.
struct tmdcore_type_urey_ {
    double k;   // kcal/mol/A^2
    double s0;  // A
};

// E = k (1 + cos(n phi - delta)).
struct tmdcore_type_dihe_ {
    double k;      // kcal/mol
    double n;      // multiplicity, held as a real
    double delta;  // phase, degrees
};

// n = 0: harmonic k (psi - psi0)^2; otherwise the cosine form of a dihedral.
struct tmdcore_type_impr_ {
    double k;     // kcal/mol (/rad^2 for the harmonic form)
    double psi0;  // degrees
    int n;        // periodicity, 0 = harmonic
};

// Largest CMAP grid: points per dihedral axis, and cells of the coefficient table.
#define TAVIR_CMAP_MAXGRID 32
#define TAVIR_CMAP_MAXCELLS (TAVIR_CMAP_MAXGRID * TAVIR_CMAP_MAXGRID)

// Bicubic patches of one CMAP grid: cell (a, b) (a along the first dihedral,
// b along the second) is cell a*n + b; its coefficient 4p + q multiplies
// t^p u^q, t and u being the local coordinates (0..1, in grid steps) along
// the first and the second dihedral.  Only cells 0 .. n*n-1 are meaningful.
struct tmdcore_type_cmap_ {
    int n;                                  // grid points per axis
    double coef[TAVIR_CMAP_MAXCELLS * 16];  // kcal/mol
};

// Lennard-Jones pair constants, E = a/r^12 - b/r^6; asw and bsw are a and b
// rescaled for the force-switched form (prepared by the nonbonded terms).
struct tmdcore_type_vdwp_ {
    double a, b;      // kcal/mol A^12, kcal/mol A^6
    double asw, bsw;  // a roff^6/(roff^6-ron^6), b roff^3/(roff^3-ron^3)
};

// Lennard-Jones constants of 1-4 pairs, E = a/r^12 - b/r^6.
struct tmdcore_type_vdwp14_ {
    double a, b;
};

#endif
