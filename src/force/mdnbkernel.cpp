// The portable form of the cluster-pair kernel, pair by pair.  It is the
// reference of the vector forms (same formulas, same order of the lists)
// and runs where the processor has neither AVX-512 nor AVX2 with FMA.  Here
// too the choice of the kernel form.
#include "force/mdnbkernel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "force/mdnbmath.h"

namespace {

// Boxes hold their lowest corner at 0..2 and their highest at 4..6. On each axis at most one of
// the two differences is positive, and an overlap gives 0. With a spanning 0..2 and b spanning
// 5..6 the gap is 3, which adds 9.
inline double boxDist2(const double* a, const double* b)
{
    double s = 0.0;
    for (int d = 0; d < 3; d++) {
        const double g = std::max(0.0, std::max(b[d] - a[4 + d], a[d] - b[4 + d]));
        s += g * g;
    }
    return s;
}

// energy of one pair from a squared-form table row at u = s/h, and
// G = (dE/dr)/r from the slope products of the record (mdnbkernel.h); with
// or without energies the portable form reads these records, so both give
// the same G
inline double tabEval(const tnbkview_* v, const double* row, double u, double* G)
{
    // At u = 3.25 this gives k = 3, t = 0.25 and the record at row + 12. At u = ntab it reads
    // record ntab with t = 0, which is why a row has one record more than it has intervals.
    const int k = (int)u;
    const double t = u - k;
    const double* c = row + 4 * k;
    // Since u = r^2/h, (dE/dr)/r is 2/h times dE/du. The cubic's derivative is c[2] + 2 c[1] t + 3
    // c[0] t^2, so slope2 and slope3 must carry the factors 2 and 3 on top of twooverh.
    const double g2 = v->slope3 * c[0], g1 = v->slope2 * c[1], g0 = v->twooverh * c[2];
    *G = (g2 * t + g1) * t + g0;
    return c[3] + t * (c[2] + t * c[1] + t * t * c[0]);
}

// One pair: adds its energies (ENERGY) and returns G = (dE/dr)/r.
template <bool ENERGY>
inline double pairAnalytic(const tnbkview_* v, double qi, int ti, int j, double r2, double* el, double* lj)
{
    const int tj = v->type[j];
    const double A = v->ljA[ti * v->ljstride + tj], B = v->ljB[ti * v->ljstride + tj];
    // The inverse powers use a, which never falls below soft, while the switching test below still
    // uses the true r2. With soft = 0 a pair at distance 0 would divide by zero; kernelGeneric
    // drops such pairs first.
    const double r = std::sqrt(r2), a = std::max(r, v->soft);
    const double ia = 1.0 / a, ia2 = ia * ia, ia6 = ia2 * ia2 * ia2, ia3 = ia * ia2;
    double E, G;
    // Up to the switching distance this is plain Lennard-Jones plus the constants c3 and c6, which
    // shift the energy but not G.
    if (r2 <= v->ron2) {
        const double ia12 = ia6 * ia6;
        G = -6.0 * ia2 * (2.0 * A * ia12 - B * ia6);
        E = A * ia12 - B * ia6 + B * v->c3 - A * v->c6;
    } else {
        // Both differences vanish at the outer cutoff. The energy is quadratic in them and G
        // linear, so both reach zero there without a jump.
        const double d6 = ia6 - v->roffm6, d3 = ia3 - v->roffm3;
        G = (6.0 * ia3 * B * v->k3 * d3 - 12.0 * ia6 * A * v->k6 * d6) * ia2;
        E = A * v->k6 * d6 * d6 - B * v->k3 * d3 * d3;
    }
    if (ENERGY) *lj += v->vdwscale * E;
    // Scaled before the electrostatic part is added, so that vdwscale = 0 removes only the van der
    // Waals slope.
    G *= v->vdwscale;
    const double Q = v->coulomb * qi * v->q[j];
    if (v->elec == 0) {
        const double x = v->kappa * a, ec = nbmath::Erfc(x) * ia;
        if (ENERGY) *el += Q * ec;
        G -= Q * ia2 * (ec + nbmath::kTwoOverSqrtPi * v->kappa * std::exp(-x * x));
    } else if (v->elec == 1) {
        // With a = r this is Q/r (1 - r/roff)^2: at r = 5 and roff = 10 the bare Q/r is multiplied
        // by 0.25. When elec is 2 neither branch runs and only van der Waals remains.
        if (ENERGY) *el += Q * ia * (1.0 + r2 * (v->iroff2 - 2.0 * ia * v->iroff));
        G += Q * ia * (v->iroff2 - ia2);
    }
    return G;
}

// One pair from the tables; the pairs of the cleared table intervals
// (below uexact) take the exact form.
template <bool ENERGY>
inline double pairTable(const tnbkview_* v, double qi, int ti, int ci, int j, double r2, double* el, double* lj)
{
    const double s = r2 * v->hinv;
    if (s < v->uexact) return pairAnalytic<ENERGY>(v, qi, ti, j, r2, el, lj);
    // At the cutoff, rounding may push r2 * hinv slightly past ntab; the clamp keeps the lookup on
    // the row's last record.
    const double u = std::min(s, (double)v->ntab);
    const int cj = v->cls[j];
    double G;
    // A class row replaces the electrostatic and the LJ row together: its whole energy goes to lj,
    // and neither charges nor vdwscale enter. If either atom has no class, the pair uses the two
    // separate rows below.
    if (v->mode == NBK_TAB4 && ci >= 0 && cj >= 0) {
        const double E = tabEval(v, v->solvtab + v->solvrow[ci * v->clsstride + cj], u, &G);
        if (ENERGY) *lj += E;
        return G;
    }
    double Gl, Ge;
    const double El = tabEval(v, v->ljtab + v->ljrow[ti * v->ljstride + v->type[j]], u, &Gl);
    const double Q = v->coulomb * qi * v->q[j];
    const double Ee = tabEval(v, v->eltab, u, &Ge);
    if (ENERGY) {
        *lj += v->vdwscale * El;
        *el += Q * Ee;
    }
    return Q * Ge + v->vdwscale * Gl;
}

// Gradients are added to whatever gx, gy and gz already hold, so the caller clears them; the
// energies in out are overwritten. With ENERGY false the sums stay 0.
template <bool ENERGY> void kernelGeneric(const tnbkview_* v, tnbkout_* out)
{
    double el = 0.0, lj = 0.0;
    out->bad_i = out->bad_j = -1;
    const bool analytic = v->mode == NBK_ANALYTIC;
    for (int h = v->half_begin; h < v->half_end; h++) {
        const double* hb = v->hbox + NBK_BOX * h;
        for (int e = v->istart[h]; e < v->istart[h + 1]; e++) {
            const int jc = v->pairs[e].j;
            const uint32_t mask = v->pairs[e].mask;
            if (boxDist2(hb, v->jbox + NBK_BOX * jc) > v->boxcut2) continue;
            for (int r = 0; r < NBK_ISIZE; r++) {
                // Row r owns bits 8r to 8r + 7 of the mask: row 2 is bits 16 to 23. An empty row
                // is left before its atom is loaded.
                const uint32_t row = (mask >> (NBK_JSIZE * r)) & 0xffu;
                if (!row) continue;
                // Half 5, row 2 is slot 22, that is slot 6 of cluster 2.
                const int i = NBK_ISIZE * h + r;
                const double xi = v->x[i], yi = v->y[i], zi = v->z[i], qi = v->q[i];
                const int ti = v->type[i], ci = v->cls ? v->cls[i] : -1;
                double gi[3] = {0.0, 0.0, 0.0};
                for (int l = 0; l < NBK_JSIZE; l++) {
                    if (!(row >> l & 1u)) continue;
                    const int j = NBK_JSIZE * jc + l;
                    const double d[3] = {v->x[j] - xi, v->y[j] - yi, v->z[j] - zi};
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                    // Such a pair has no direction and would divide by zero. It is skipped and the
                    // loop goes on, so the caller must check bad_i before using the results.
                    if (r2 < DBL_MIN) {  // at one position: the first such pair is reported
                        if (out->bad_i < 0) out->bad_i = i, out->bad_j = j;
                        continue;
                    }
                    // The negated comparisons also reject an r2 that is not a number. The analytic
                    // form excludes the cutoff itself, the tables include it.
                    if (analytic ? !(r2 < v->rcut2) : !(r2 <= v->rcut2)) continue;
                    const double G = analytic ? pairAnalytic<ENERGY>(v, qi, ti, j, r2, &el, &lj)
                                              : pairTable<ENERGY>(v, qi, ti, ci, j, r2, &el, &lj);
                    v->gx[j] += G * d[0];
                    v->gy[j] += G * d[1];
                    v->gz[j] += G * d[2];
                    // d points from i to j, so atom i takes the opposite of what j received and
                    // each pair's gradients cancel. They are gathered in gi and stored once after
                    // the row.
                    for (int c = 0; c < 3; c++) gi[c] -= G * d[c];
                }
                v->gx[i] += gi[0];
                v->gy[i] += gi[1];
                v->gz[i] += gi[2];
            }
        }
    }
    out->eelec = el;
    out->evdw = lj;
}

}  // namespace

// Tests neither the cutoff nor distance 0: the caller must already have accepted r2.
double nbk_exact_pair(const tnbkview_* v, int i, int j, double r2, double* el, double* lj)
{
    const int ti = v->type[i];
    return v->energy ? pairAnalytic<true>(v, v->q[i], ti, j, r2, el, lj)
                     : pairAnalytic<false>(v, v->q[i], ti, j, r2, el, lj);
}

// Q already contains the coulomb factor, so it is not applied again here. The slope from tabEval
// is discarded.
double nbk_elec_pair(const tnbkview_* v, double Q, double r2)
{
    const bool analytic = v->mode == NBK_ANALYTIC;
    if (r2 < DBL_MIN || (analytic ? !(r2 < v->rcut2) : !(r2 <= v->rcut2))) return 0.0;
    if (!analytic) {
        const double s = r2 * v->hinv;
        if (!(s < v->uexact)) {
            double G;
            return Q * tabEval(v, v->eltab, std::min(s, (double)v->ntab), &G);
        }
    }
    // the electrostatic part of pairAnalytic
    const double r = std::sqrt(r2), a = std::max(r, v->soft);
    const double ia = 1.0 / a;
    if (v->elec == 0) return Q * (nbmath::Erfc(v->kappa * a) * ia);
    if (v->elec == 1) return Q * ia * (1.0 + r2 * (v->iroff2 - 2.0 * ia * v->iroff));
    return 0.0;
}

// Turns the run-time energy flag into a template argument, so the pair loop carries no test of it.
void nbkernel_generic(const tnbkview_* v, tnbkout_* out)
{
    if (v->energy)
        kernelGeneric<true>(v, out);
    else
        kernelGeneric<false>(v, out);
}

// A vector form that returns false has done nothing, so falling through to the portable form
// counts no pair twice.
void nbkernel_run(const tnbkview_* v, tnbkout_* out)
{
    const int form = nbk_form();
    if (form == NBK_AVX512 && nbkernel_avx512(v, out)) return;
    if (form == NBK_AVX2 && nbkernel_avx2(v, out)) return;
    nbkernel_generic(v, out);
}

void nbk_rangebits(const double* x, const double* y, const double* z, int i0, const int* js, int n, double r2max,
                   uint32_t* out)
{
    const int form = nbk_form();
    if (form == NBK_AVX512 && nbk_rangebits_avx512(x, y, z, i0, js, n, r2max, out)) return;
    if (form == NBK_AVX2 && nbk_rangebits_avx2(x, y, z, i0, js, n, r2max, out)) return;
    for (int k = 0; k < n; k++) {
        uint32_t bits = 0;
        for (int r = 0; r < NBK_ISIZE; r++)
            for (int l = 0; l < NBK_JSIZE; l++) {
                // With i0 = 12, r = 3, js[k] = 2 and l = 5 this compares slots 15 and 21 and sets
                // bit 29. The limit r2max itself counts as within range.
                const int i = i0 + r, j = NBK_JSIZE * js[k] + l;
                const double dx = x[j] - x[i], dy = y[j] - y[i], dz = z[j] - z[i];
                if (dx * dx + dy * dy + dz * dz <= r2max) bits |= 1u << (NBK_JSIZE * r + l);
            }
        out[k] = bits;
    }
}

// ------------------------------------------------------ kernel forms

namespace {

// Indexed by the form's enum value, so the order must match NBK_PORTABLE, NBK_AVX2, NBK_AVX512.
const char* const kFormNames[NBK_NFORMS] = {"portable", "avx2", "avx512"};

int cpuForm()
{
#if defined(__x86_64__)
    // the probe may run from a constructor of a static object, before the
    // library's own processor detection: run that first
    __builtin_cpu_init();
    // All three AVX-512 subsets are required; a processor with only some of them is tried for AVX2
    // with FMA next.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return NBK_AVX512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return NBK_AVX2;
#endif
    return NBK_PORTABLE;
}

// the form of a program that chose none: the one of TAVIR_KERNELS when the
// processor has it (the start-up refuses the others), else the best
int initialForm()
{
    // The reason is dropped here; nbk_choose_form_from_environment reads the variable again and
    // hands it to its caller.
    char why[160];
    const int f = nbk_parse_form(std::getenv("TAVIR_KERNELS"), nbk_cpu_form(), why, (int)sizeof why);
    return f >= 0 ? f : nbk_cpu_form();
}

int& formSlot()
{
    // Initialised on first use, so it also works when called from constructors of static objects.
    // Later changes are plain assignments: choose the form before threads run kernels.
    static int form = initialForm();
    return form;
}

}  // namespace

int nbk_cpu_form()
{
    static const int form = cpuForm();
    return form;
}

int nbk_form() { return formSlot(); }

bool nbk_set_form(int form)
{
    // The forms are numbered from least to most demanding, so every value up to the processor's
    // best is accepted.
    if (form < 0 || form > nbk_cpu_form()) return false;
    formSlot() = form;
    return true;
}

const char* nbk_form_name(int form) { return form >= 0 && form < NBK_NFORMS ? kFormNames[form] : "?"; }

namespace {

// the names of the forms up to best, "portable, avx2", into buf of n chars
void formNamesUpTo(int best, char* buf, int n)
{
    if (n <= 0) return;
    buf[0] = 0;
    for (int f = 0; f <= best && f < NBK_NFORMS; f++) {
        const size_t used = std::strlen(buf);
        // snprintf ends the text within the space left, so a short buffer gets a truncated but
        // terminated list.
        std::snprintf(buf + used, (size_t)n - used, "%s%s", f ? ", " : "", kFormNames[f]);
    }
}

}  // namespace

void nbk_cpu_form_names(char* buf, int n) { formNamesUpTo(nbk_cpu_form(), buf, n); }

// Null or empty text selects cpuform and leaves why empty. The result is only parsed, not made
// current.
int nbk_parse_form(const char* text, int cpuform, char* why, int n)
{
    if (n > 0) why[0] = 0;
    if (!text || !*text) return cpuform;
    int form = -1;
    for (int f = 0; f < NBK_NFORMS; f++)
        if (strcasecmp(text, kFormNames[f]) == 0) form = f;
    char have[64];
    formNamesUpTo(cpuform, have, (int)sizeof have);
    if (form < 0) {
        std::snprintf(why, (size_t)n, "TAVIR_KERNELS=%s names no kernel form: portable, avx2 or avx512 (this processor runs %s)",
                      text, have);
        return -1;
    }
    if (form > cpuform) {
        std::snprintf(why, (size_t)n, "TAVIR_KERNELS=%s asks for a kernel form this processor lacks: it runs %s", text,
                      have);
        return -1;
    }
    return form;
}

bool nbk_choose_form_from_environment(char* why, int n)
{
    const int f = nbk_parse_form(std::getenv("TAVIR_KERNELS"), nbk_cpu_form(), why, n);
    // On a parse failure nbk_set_form is not called, and the form in use stays as it was.
    return f >= 0 && nbk_set_form(f);
}

bool nbkernel_cpu_has_avx512() { return nbk_cpu_form() >= NBK_AVX512; }

#if !defined(__x86_64__)
bool nbkernel_avx512(const tnbkview_*, tnbkout_*) { return false; }
bool nbk_rangebits_avx512(const double*, const double*, const double*, int, const int*, int, double, uint32_t*)
{
    return false;
}
bool nbkernel_avx2(const tnbkview_*, tnbkout_*) { return false; }
bool nbk_rangebits_avx2(const double*, const double*, const double*, int, const int*, int, double, uint32_t*)
{
    return false;
}
#endif
