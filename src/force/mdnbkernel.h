// The nonbonded pair kernel over cluster pairs: a plain record of what it
// reads and writes, and its three forms, a portable one, one with AVX2 and
// FMA instructions and one with AVX-512 (see the kernel forms below).  The
// record holds only pointers and numbers, so that each vector form lives in
// a file of its own, compiled for its instruction set and sharing no inline
// code with the rest of the program.
//
// Layout: atoms stand in clusters of 8 slots (the kernel's own order, set
// at each pair-list build); slot s of cluster c is element 8c + s of every
// per-slot array.  An i-half is slots 4h .. 4h+3 (half h of cluster h/2).
// The pairs of i-half h are the entries pairs[istart[h] .. istart[h+1]-1]:
// a j cluster and a mask whose bit 8r + l lets row r of the half meet slot l
// of the j cluster (exclusions, padding, both-fixed pairs and pairs counted
// elsewhere have their bit cleared).  A pair is computed when its bit is set
// and its squared distance passes the cutoff; a cluster pair whose bounding
// boxes lie farther apart than the cutoff is skipped whole.
//
// Units: A, e, kcal/mol; gradients dE/dx in kcal/mol/A, added into gx, gy, gz.
#ifndef TAVIR_MDNBKERNEL_H
#define TAVIR_MDNBKERNEL_H

#include <cstdint>

// one cluster pair of the list
struct tmdcore_clpair_ {
    int j;          // j cluster
    uint32_t mask;  // bit NBK_JSIZE r + l: row r of the i-half with slot l of j
};

// Cluster sizes of the pair list: a j cluster holds NBK_JSIZE atom slots
// and an i-half NBK_ISIZE; the mask of a cluster pair gives NBK_JSIZE bits to
// each row of the i-half.  A cluster's or a half's bounding box is NBK_BOX
// doubles: lowest x y z, 0, highest x y z, 0.
enum { NBK_JSIZE = 8, NBK_ISIZE = 4, NBK_BOX = 8 };
static_assert(NBK_JSIZE * NBK_ISIZE <= 32, "a cluster pair's mask is 32 bits");

enum { NBK_ANALYTIC = 0, NBK_TAB3 = 3, NBK_TAB4 = 4 };

struct tnbkview_ {
    int mode;                 // NBK_ANALYTIC, NBK_TAB3, NBK_TAB4
    int half_begin, half_end; // i-halves to evaluate
    const int* istart;        // per i-half: first entry; one more at the end
    const tmdcore_clpair_* pairs;
    const double *x, *y, *z;  // positions per slot
    const double* q;          // charges per slot, e
    const int* type;          // vdW type per slot
    const int* cls;           // optimisation class per slot, -1 none (NBK_TAB4)
    const double* hbox;       // per i-half: lo x y z, 0, hi x y z, 0
    const double* jbox;       // per cluster: the same over its NBK_JSIZE slots
    double *gx, *gy, *gz;     // gradients per slot
    double rcut2;             // a pair counts when r^2 < rcut2 (analytic) or <= rcut2 (tables)
    double boxcut2;           // cluster pairs whose boxes lie farther apart are skipped
    double coulomb;           // 332.0716/eps, 0 when electrostatics are skipped
    double vdwscale;          // 1, or 0 when van der Waals is skipped
    int energy;               // 1: sum the energies; 0: gradients only (the energies come out 0)
    // A half whose nearest pair lies nearer than sqrt(r2near) is gone over
    // again (rarely: r2near is DBL_MIN for the analytic form, a little above
    // uexact h for the tables): a pair at distance 0 (r^2 < DBL_MIN) fails
    // the evaluation, and with the tables a pair with r^2 (1/h) < uexact
    // takes the exact form, its table records being cleared (mdnonbond.h).
    double r2near;
    double uexact;            // tables: r^2/h below which a pair is computed exactly; 0 analytic
    // analytic form
    int ntypes;
    int ljstride;             // row stride of the type-pair tables: 32 for up to 32 types
    const double *ljA, *ljB;  // A, B of types a, b at a*ljstride + b (kcal/mol A^12, A^6)
    int elec;                 // 0 Ewald real space, 1 shifted, 2 none
    double kappa;             // 1/A
    double soft;              // soft minimum distance, A; 0 none
    double ron2, k3, k6, c3, c6, roffm3, roffm6, iroff, iroff2;
    // tables (squared form, spacing h in A^2, n intervals per row).  A pair
    // at t in interval k of a row takes its energy from the record
    // c3 c2 c1 c0 and G = (dE/dr)/r = (g2 t + g1) t + g0 with g2 = slope3 c3,
    // g1 = slope2 c2, g0 = twooverh c1 (each product rounded once); without
    // energies the kernels read g2 g1 g0 from the slope forms (numspline1d.h),
    // so that both ways give the same G to the last bit.
    double hinv, twooverh, slope2, slope3;
    int ntab;
    const double* ljtab;      // rows of 4(n+1) reals
    const int* ljrow;         // at a*ljstride + b: first real of the type pair's row
    const double* eltab;      // one row, the electrostatic factor
    int ncls;
    int clsstride;            // row stride of solvrow: 16 for up to 16 classes
    const double* solvtab;    // class-pair rows
    const int* solvrow;       // at c*clsstride + d: first real of the class pair's row
    // the same rows in the slope forms: 3(n+1) reals a row
    const double *ljslope, *elslope, *solvslope;
    const int *ljrow3, *solvrow3;
    // the LJ shapes (a row of A = 1, B = 0 and one of A = 0, B = 1, the
    // electrostatic row's intervals): a pair's LJ row is A lj12 + B lj6
    const double *lj12tab, *lj6tab, *lj12slope, *lj6slope;
    // NBK_TAB4: per class c and slot s, at c*nslots + s, the first real of
    // the row of class c with the slot's class (with class 0 for a slot
    // without one), in the energy and the slope forms
    int nslots;
    const int *clsrow, *clsrow3;
};

struct tnbkout_ {
    double eelec;             // electrostatic energy (NBK_TAB4: of the pairs without class row)
    double evdw;              // LJ energy (NBK_TAB4: plus all of the class-row pairs)
    int bad_i, bad_j;         // slots of a pair at distance 0, the first found (-1: none)
};

// The portable form.
void nbkernel_generic(const tnbkview_* v, tnbkout_* out);
// The exact form of one pair of slots i and j at squared distance r2 (as the
// kernel found it), with the view's constants: adds its energies into *el
// and *lj when the view asks for energies and returns G = (dE/dr)/r.  Both
// forms compute the pairs of the cleared table intervals with it.
double nbk_exact_pair(const tnbkview_* v, int i, int j, double r2, double* el, double* lj);
// The electrostatic energy of one pair with Q = coulomb qi qj at squared
// distance r2, by the view's form (tables, their cleared intervals exact, or
// analytic) as the portable kernel computes it; 0 at or beyond the cutoff
// and at distance 0.  For energies of a few atoms' own pairs.
double nbk_elec_pair(const tnbkview_* v, double Q, double r2);
// For the pair-list build: bit 8r + l of out[k] is set when slot i0 + r and
// slot 8 js[k] + l lie within sqrt(r2max) of each other (positions x, y, z
// per slot, 8 per cluster; i0 a multiple of 4).  Runs the form of nbk_form.
void nbk_rangebits(const double* x, const double* y, const double* z, int i0, const int* js, int n, double r2max,
                   uint32_t* out);
bool nbk_rangebits_avx512(const double* x, const double* y, const double* z, int i0, const int* js, int n,
                          double r2max, uint32_t* out);
bool nbk_rangebits_avx2(const double* x, const double* y, const double* z, int i0, const int* js, int n,
                        double r2max, uint32_t* out);
// The vector forms; false (nothing done) when the program was built
// without them.
bool nbkernel_avx512(const tnbkview_* v, tnbkout_* out);
bool nbkernel_avx2(const tnbkview_* v, tnbkout_* out);
// The form of nbk_form (the portable one where a vector form is missing).
void nbkernel_run(const tnbkview_* v, tnbkout_* out);

// ------------------------------------------------------ kernel forms
// The vector kernels (the pair kernels and the list's range test, the Ewald
// grid's splines, spreading and gathering, the probe kernels) come in three
// forms: portable C++ for any processor, AVX2 with FMA (4 doubles a vector)
// and AVX-512 (F, DQ, VL: 8 doubles).  The program runs one form for all of
// them, the best the processor has unless another is chosen.  The forms
// agree up to rounding: their last bits differ.
enum { NBK_PORTABLE = 0, NBK_AVX2 = 1, NBK_AVX512 = 2, NBK_NFORMS = 3 };
// The best form the processor runs.
int nbk_cpu_form();
// The form the kernels run: the one chosen, else the one that TAVIR_KERNELS
// names if the processor has it, else the processor's best.
int nbk_form();
// Chooses the form; false (nothing changed) when the processor lacks it.
bool nbk_set_form(int form);
// "portable", "avx2", "avx512"; the names the processor runs, best last
// ("portable, avx2"), into buf of n chars.
const char* nbk_form_name(int form);
void nbk_cpu_form_names(char* buf, int n);
// The form that text (a value of TAVIR_KERNELS, in any case) names, on a
// processor whose best form is cpuform: -1 with the reason in why (n chars)
// when the name is unknown or the processor lacks the form.
int nbk_parse_form(const char* text, int cpuform, char* why, int n);
// Chooses the form that the environment variable TAVIR_KERNELS names (the
// processor's best when it is unset or empty): false, with the reason in
// why, when the name is unknown or the processor lacks the form.
bool nbk_choose_form_from_environment(char* why, int n);
// The processor runs AVX-512 (F, DQ, VL).
bool nbkernel_cpu_has_avx512();

#endif
