// The AVX2 form of the cluster-pair kernel (see mdnbkernel.h), for
// processors with AVX2 and FMA but without AVX-512.
//
// This file is compiled for AVX2 with FMA and runs only when the processor
// has them (the caller asks nbk_form first).  It includes nothing but the
// kernel's plain record and the vector pieces of mdnbmath_avx2.h, so no
// inline code of the rest of the program is compiled here for an
// instruction set that other processors lack.
//
// The AVX-512 form's scheme with registers of 4 doubles: a j cluster is two
// quarters of 4 slots; each row is one i atom broadcast against a quarter,
// the cutoff and the list mask become one lane mask (a quarter without a lane
// left is skipped), j gradients gather in registers over the 4 rows and are
// written once per cluster pair, i gradients gather over the whole list of
// the half (both quarters into one register).  The table records of the 4
// lanes are loaded whole and transposed (no gathers: they are slow on some
// of the processors this form is for).  The LJ term of a pair without class
// row is composed from the two LJ shape rows, A lj12 + B lj6, in place of
// the type pair's own row: the same spline, other last bits, and three
// records at one place of small rows in place of rows that do not stay in
// cache.  1/r is the single-precision estimate
// refined by three Newton steps; exp is a degree-13 polynomial after range
// reduction.
#include "force/mdnbkernel.h"

#include <cfloat>

#if defined(__AVX2__) && defined(__FMA__)

#include "force/mdnbkernel_consts.h"
#include "force/mdnbmath_avx2.h"

namespace {

using namespace nbavx2;

struct Ops {
    typedef nbavx2::V V;
    static V set1(double d) { return nbavx2::set1(d); }
};
using Consts = CmdNbkVecConsts<Ops>;
using IAtom = tnbk_iatom_;

// the lane mask of bits b (0..15), from a table: one load
alignas(32) const long long kLaneMasks[16][4] = {
    {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},   {0, 0, -1, 0},   {-1, 0, -1, 0},
    {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1},  {-1, -1, 0, -1},
    {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
inline V laneMask(unsigned b) { return _mm256_load_pd((const double*)kLaneMasks[b]); }

// entries jt[0..3] of a row
inline V lookup4(const double* row, const int* jt) { return _mm256_set_pd(row[jt[3]], row[jt[2]], row[jt[1]], row[jt[0]]); }

// -------------------------------------------------------------- pair forms

// Analytic: force-switched LJ of the pair's A, B and the electrostatics of
// kind ELEC; returns G (any value outside m), adds energies into el, lj
// (lanes m only).
template <int ELEC, bool SOFT, bool ENERGY>
inline V pairAnalytic(const tnbkview_* v, const Consts& c, const IAtom& ia, const int* jt, V jq, V r2, V m, V* el,
                      V* lj)
{
    const double* rowA = v->ljA + ia.t * c.ljstride;
    const double* rowB = v->ljB + ia.t * c.ljstride;
    const V A = lookup4(rowA, jt), B = lookup4(rowB, jt);
    const V rinv = rsqrt(r2);
    const V ainv = SOFT ? _mm256_min_pd(rinv, c.isoft) : rinv;
    const V ia2 = _mm256_mul_pd(ainv, ainv);
    const V ia6 = _mm256_mul_pd(_mm256_mul_pd(ia2, ia2), ia2);
    const V ia3 = _mm256_mul_pd(ainv, ia2);
    // One form for both regions (see the AVX-512 form)
    const V inside = _mm256_cmp_pd(r2, c.ron2, _CMP_LE_OQ);
    const V one = set1(1.0);
    const V k6 = blend(c.k6, one, inside), k3 = blend(c.k3, one, inside);
    const V s6 = _mm256_andnot_pd(inside, c.roffm6), s3 = _mm256_andnot_pd(inside, c.roffm3);
    const V d6 = _mm256_sub_pd(ia6, s6), d3 = _mm256_sub_pd(ia3, s3);
    const V Asd6 = _mm256_mul_pd(_mm256_mul_pd(A, k6), d6), Bsd3 = _mm256_mul_pd(_mm256_mul_pd(B, k3), d3);
    const V Cin = andm(inside, _mm256_fmsub_pd(B, c.c3, _mm256_mul_pd(A, c.c6)));
    const V E = _mm256_add_pd(_mm256_fmsub_pd(Asd6, d6, _mm256_mul_pd(Bsd3, d3)), Cin);
    const V G = _mm256_mul_pd(
        _mm256_mul_pd(
            _mm256_fmsub_pd(_mm256_mul_pd(set1(6.0), ia3), Bsd3, _mm256_mul_pd(_mm256_mul_pd(set1(12.0), ia6), Asd6)),
            ia2),
        c.vdw);
    if (ENERGY) *lj = _mm256_fmadd_pd(andm(m, E), c.vdw, *lj);
    if (ELEC == 2) return G;
    const V Q = _mm256_mul_pd(set1(ia.q), jq);
    if (ELEC == 1) {
        const V Qa = _mm256_mul_pd(Q, ainv);
        const V f = _mm256_fnmadd_pd(_mm256_mul_pd(set1(2.0), ainv), c.iroff, c.iroff2);
        const V Ee = _mm256_mul_pd(Qa, _mm256_fmadd_pd(r2, f, one));
        if (ENERGY) *el = _mm256_add_pd(*el, andm(m, Ee));
        return _mm256_fmadd_pd(Qa, _mm256_sub_pd(c.iroff2, ia2), G);
    }
    // Ewald real space: Q erfc(kappa a)/a; G -(Q/a^2)(erfc/a + 2 kappa/sqrt(pi) exp(-kappa^2 a^2))
    const V a = SOFT ? _mm256_max_pd(_mm256_mul_pd(r2, rinv), c.soft) : _mm256_mul_pd(r2, rinv);
    V ex;
    const V ec = erfcOverA<true>(_mm256_mul_pd(c.kappa, a), ainv, c.ikappa, m, &ex);
    if (ENERGY) *el = _mm256_add_pd(*el, andm(m, _mm256_mul_pd(Q, ec)));
    return _mm256_fnmadd_pd(_mm256_mul_pd(Q, ia2), _mm256_fmadd_pd(c.tsk, ex, ec), G);
}

// The four reals at base + id[l] for the 4 lanes l, transposed: r[0] holds
// the first real of every lane's record, r[3] the fourth.  ALIGNED: the
// records start on 32-byte bounds (the energy tables).
template <bool ALIGNED> inline void laneRecords(const double* base, const unsigned* id, V r[4])
{
    auto ld = [base](unsigned k) { return ALIGNED ? _mm256_load_pd(base + k) : _mm256_loadu_pd(base + k); };
    const V z0 = ld(id[0]), z1 = ld(id[1]), z2 = ld(id[2]), z3 = ld(id[3]);
    const V t0 = _mm256_unpacklo_pd(z0, z1), t1 = _mm256_unpackhi_pd(z0, z1);
    const V t2 = _mm256_unpacklo_pd(z2, z3), t3 = _mm256_unpackhi_pd(z2, z3);
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// One record of a squared-form table per lane (energy and G; records of 4
// reals on 32-byte bounds, c3 c2 c1 c0), as tabRecord of the AVX-512 form.
inline V tabRecord(const double* base, const unsigned* id, V t, const Consts& c, V* G)
{
    V r[4];
    laneRecords<true>(base, id, r);
    const V c3 = r[0], c2 = r[1], c1 = r[2], c0 = r[3];
    const V g2 = _mm256_mul_pd(c.slope3, c3), g1 = _mm256_mul_pd(c.slope2, c2), g0 = _mm256_mul_pd(c.twooverh, c1);
    *G = _mm256_fmadd_pd(_mm256_fmadd_pd(g2, t, g1), t, g0);
    return _mm256_fmadd_pd(_mm256_fmadd_pd(_mm256_fmadd_pd(c3, t, c2), t, c1), t, c0);
}

// G of one slope-form record per lane (records of 3 reals; 4 are loaded,
// the fourth belonging to the next record or to the padding after the last
// row).
inline V slopeRecord(const double* base, const unsigned* id, V t)
{
    V r[4];
    laneRecords<false>(base, id, r);
    return _mm256_fmadd_pd(_mm256_fmadd_pd(r[0], t, r[1]), t, r[2]);
}

// The lanes of v as four indices in memory.  Read back from memory, they
// serve as addresses at once; left to itself the compiler takes the lanes
// out of the register one by one (two operations each, on the port the
// transposes need) and widens them, the largest single cost of the kernel.
struct LaneIds {
    alignas(16) unsigned l[4];
    explicit LaneIds(__m128i v)
    {
        _mm_store_si128((__m128i*)l, v);
        asm("" : "+m"(l));
    }
};

// Tables: LJ row of the type pair and the electrostatic row; with classes
// (T4) a class-pair row for two classed atoms (clsrow: the first reals of
// the quarter's rows for the i atom's class, valid for every lane; cls: the
// quarter's classed slots).  Without energies the slope forms.  G is 0
// outside the lanes mb.
template <bool CLASSES, bool ENERGY>
inline V pairTable(const tnbkview_* v, const Consts& c, const IAtom& ia, const int* jt, const int* clsrow, int jcls,
                   V jq, V r2, int mb, V* el, V* lj)
{
    const V u = _mm256_min_pd(_mm256_mul_pd(r2, c.hinv), c.ntab);
    const __m128i k = _mm256_cvttpd_epi32(u);
    const V t = _mm256_sub_pd(u, _mm256_cvtepi32_pd(k));
    // first real of interval k in a row: 4k, or 3k in the slope forms
    const __m128i kr = ENERGY ? _mm_slli_epi32(k, 2) : _mm_add_epi32(k, _mm_slli_epi32(k, 1));
    int plain = mb;
    V G = zero();
    if (CLASSES && ia.c >= 0) {
        const int cls = mb & jcls;
        if (cls) {
            const LaneIds id(_mm_add_epi32(_mm_load_si128((const __m128i*)clsrow), kr));
            const V cm = laneMask((unsigned)cls);
            V Gc;
            if (ENERGY) {
                const V E = tabRecord(v->solvtab, id.l, t, c, &Gc);
                *lj = _mm256_add_pd(*lj, andm(cm, E));
            } else {
                Gc = slopeRecord(v->solvslope, id.l, t);
            }
            G = andm(cm, Gc);
            plain = mb & ~cls;
        }
    }
    if (plain) {
        // A pair's LJ row is A lj12 + B lj6, the two shape rows on the
        // electrostatic row's intervals: the three records of a lane sit at
        // one place of three small rows that stay in cache, where the rows
        // of the type pairs (megabytes) missed it.  The lanes outside pm
        // read valid types.
        const LaneIds ie(kr);
        const V pm = laneMask((unsigned)plain);
        const V Q = _mm256_mul_pd(set1(ia.q), jq);
        const V A = lookup4(v->ljA + ia.t * c.ljstride, jt), B = lookup4(v->ljB + ia.t * c.ljstride, jt);
        V Gl, Ge;
        if (ENERGY) {
            V G12, G6;
            const V E12 = tabRecord(v->lj12tab, ie.l, t, c, &G12);
            const V E6 = tabRecord(v->lj6tab, ie.l, t, c, &G6);
            const V Ee = tabRecord(v->eltab, ie.l, t, c, &Ge);
            const V El = _mm256_fmadd_pd(A, E12, _mm256_mul_pd(B, E6));
            Gl = _mm256_fmadd_pd(A, G12, _mm256_mul_pd(B, G6));
            *lj = _mm256_fmadd_pd(andm(pm, El), c.vdw, *lj);
            *el = _mm256_fmadd_pd(andm(pm, Q), Ee, *el);
        } else {
            const V G12 = slopeRecord(v->lj12slope, ie.l, t), G6 = slopeRecord(v->lj6slope, ie.l, t);
            Gl = _mm256_fmadd_pd(A, G12, _mm256_mul_pd(B, G6));
            Ge = slopeRecord(v->elslope, ie.l, t);
        }
        G = blend(G, _mm256_fmadd_pd(Q, Ge, _mm256_mul_pd(c.vdw, Gl)), pm);
    }
    return G;
}

// -------------------------------------------------------------- the loop

inline double boxDist2(const double* a, const double* b)
{
    const V alo = _mm256_load_pd(a), ahi = _mm256_load_pd(a + 4);
    const V blo = _mm256_load_pd(b), bhi = _mm256_load_pd(b + 4);
    const V g = _mm256_max_pd(_mm256_max_pd(_mm256_sub_pd(blo, ahi), _mm256_sub_pd(alo, bhi)), zero());
    return hsum(_mm256_mul_pd(g, g));
}

// squared distances of a quarter from one i atom, as the first pass forms them
inline V dist2(V jx, V jy, V jz, const double* xi, V* dx, V* dy, V* dz)
{
    *dx = _mm256_sub_pd(jx, set1(xi[0]));
    *dy = _mm256_sub_pd(jy, set1(xi[1]));
    *dz = _mm256_sub_pd(jz, set1(xi[2]));
    return _mm256_fmadd_pd(*dz, *dz, _mm256_fmadd_pd(*dy, *dy, _mm256_mul_pd(*dx, *dx)));
}

// Half h once more, for the pairs its first pass leaves to others (see the
// AVX-512 form): the first pair at distance 0 (in list order) into out, and
// with the tables every pair of the cleared intervals through the exact
// form.
template <int MODE> void nearPairs(const tnbkview_* v, const Consts& c, int h, tnbkout_* out, double* el, double* lj)
{
    constexpr int cmpcut = MODE == NBK_ANALYTIC ? _CMP_LT_OQ : _CMP_LE_OQ;
    const double* hb = v->hbox + NBK_BOX * h;
    const V tiny = set1(DBL_MIN), uexact = set1(v->uexact);
    for (int e = v->istart[h]; e < v->istart[h + 1]; e++) {
        const int j = v->pairs[e].j;
        if (boxDist2(hb, v->jbox + NBK_BOX * j) > v->boxcut2) continue;
        const int js = NBK_JSIZE * j;
        for (int r = 0; r < 4; r++) {
            const unsigned row8 = (v->pairs[e].mask >> (NBK_JSIZE * r)) & 0xffu;
            if (!row8) continue;
            const int i = NBK_ISIZE * h + r;
            const double xi[3] = {v->x[i], v->y[i], v->z[i]};
            for (int q = 0; q < 2; q++) {
                const int b = (int)(row8 >> (4 * q)) & 0xf;
                if (!b) continue;
                const int s0 = js + 4 * q;
                V dx, dy, dz;
                const V r2 = dist2(_mm256_load_pd(v->x + s0), _mm256_load_pd(v->y + s0), _mm256_load_pd(v->z + s0),
                                   xi, &dx, &dy, &dz);
                const int zero = b & bits(_mm256_cmp_pd(r2, tiny, _CMP_LT_OQ));
                if (zero && out->bad_i < 0) {
                    out->bad_i = i;
                    out->bad_j = s0 + __builtin_ctz((unsigned)zero);
                }
                if (MODE == NBK_ANALYTIC) continue;
                const int m = b & ~zero & bits(_mm256_cmp_pd(r2, c.rcut2, cmpcut));
                int exact = m & bits(_mm256_cmp_pd(_mm256_mul_pd(r2, c.hinv), uexact, _CMP_LT_OQ));
                if (!exact) continue;
                alignas(32) double d[4][4];
                _mm256_store_pd(d[0], dx);
                _mm256_store_pd(d[1], dy);
                _mm256_store_pd(d[2], dz);
                _mm256_store_pd(d[3], r2);
                for (; exact; exact &= exact - 1) {
                    const int l = __builtin_ctz((unsigned)exact);
                    const double G = nbk_exact_pair(v, i, s0 + l, d[3][l], el, lj);
                    v->gx[s0 + l] += G * d[0][l];
                    v->gy[s0 + l] += G * d[1][l];
                    v->gz[s0 + l] += G * d[2][l];
                    v->gx[i] -= G * d[0][l];
                    v->gy[i] -= G * d[1][l];
                    v->gz[i] -= G * d[2][l];
                }
            }
        }
    }
}

template <int MODE, int ELEC, bool SOFT, bool ENERGY> void kernel(const tnbkview_* v, tnbkout_* out)
{
    const Consts c(v);
    V el = zero(), lj = zero();
    double nearel = 0.0, nearlj = 0.0;  // the pairs of nearPairs
    const V r2near = set1(v->r2near);
    constexpr int cmpcut = MODE == NBK_ANALYTIC ? _CMP_LT_OQ : _CMP_LE_OQ;
    for (int h = v->half_begin; h < v->half_end; h++) {
        const int e0 = v->istart[h], e1 = v->istart[h + 1];
        if (e0 == e1) continue;
        const double* hb = v->hbox + NBK_BOX * h;
        IAtom ia[4];
        // an i atom's broadcast position and gradient sums together: one
        // address for all six (the registers do not hold them)
        struct IRow {
            V x, y, z, fx, fy, fz;
        } ir[4];
        for (int r = 0; r < 4; r++) {
            const int i = NBK_ISIZE * h + r;
            ia[r] = IAtom{v->x[i], v->y[i], v->z[i], v->coulomb * v->q[i], v->type[i], v->cls ? v->cls[i] : -1};
            ir[r].x = set1(ia[r].x);
            ir[r].y = set1(ia[r].y);
            ir[r].z = set1(ia[r].z);
            ir[r].fx = ir[r].fy = ir[r].fz = zero();
        }
        // the i atoms' class-pair rows per slot (T4; classless atoms never read theirs)
        const int* clsrow[4] = {nullptr, nullptr, nullptr, nullptr};
        if (MODE == NBK_TAB4)
            for (int r = 0; r < 4; r++)
                clsrow[r] = (ENERGY ? v->clsrow : v->clsrow3) + (size_t)(ia[r].c > 0 ? ia[r].c : 0) * v->nslots;
        int near = 0;  // a listed pair nearer than r2near was seen
        for (int e = e0; e < e1; e++) {
            const int j = v->pairs[e].j;
            const unsigned mask = v->pairs[e].mask;
            if (boxDist2(hb, v->jbox + NBK_BOX * j) > v->boxcut2) continue;
            const int js = NBK_JSIZE * j;
            for (int q = 0; q < 2; q++) {
                // the quarter's rows: bits 4q .. 4q+3 of each row's byte
                const unsigned qrows = (mask >> (4 * q)) & 0x0f0f0f0fu;
                if (!qrows) continue;
                const int s0 = js + 4 * q;
                const V jx = _mm256_load_pd(v->x + s0), jy = _mm256_load_pd(v->y + s0), jz = _mm256_load_pd(v->z + s0);
                const V jq = _mm256_load_pd(v->q + s0);
                const int* jt = v->type + s0;
                const int jcls = MODE == NBK_TAB4 ? bits(_mm256_castsi256_pd(_mm256_cmpgt_epi64(
                                                        _mm256_cvtepi32_epi64(_mm_load_si128((const __m128i*)(v->cls + s0))),
                                                        _mm256_set1_epi64x(-1))))
                                                  : 0;
                V fjx = zero(), fjy = zero(), fjz = zero();
                for (int r = 0; r < 4; r++) {
                    const unsigned b = (qrows >> (NBK_JSIZE * r)) & 0xfu;
                    if (!b) continue;
                    const V dx = _mm256_sub_pd(jx, ir[r].x);
                    const V dy = _mm256_sub_pd(jy, ir[r].y);
                    const V dz = _mm256_sub_pd(jz, ir[r].z);
                    const V r2 = _mm256_fmadd_pd(dz, dz, _mm256_fmadd_pd(dy, dy, _mm256_mul_pd(dx, dx)));
                    const V mv = _mm256_and_pd(laneMask(b), _mm256_cmp_pd(r2, c.rcut2, cmpcut));
                    const int mb = bits(mv);
                    if (!mb) continue;
                    // the pairs nearer than r2near are seen to once per half
                    // (nearPairs), so their lanes may compute here; nearPairs
                    // takes only pairs within the cutoff, so only the rows
                    // with one look (a flag, not the least distance: the
                    // row's work waits on no earlier row)
                    near |= bits(_mm256_and_pd(mv, _mm256_cmp_pd(r2, r2near, _CMP_LT_OQ)));
                    V G;
                    if (MODE == NBK_ANALYTIC)
                        G = andm(mv, pairAnalytic<ELEC, SOFT, ENERGY>(v, c, ia[r], jt, jq, r2, mv, &el, &lj));
                    else
                        G = pairTable<MODE == NBK_TAB4, ENERGY>(v, c, ia[r], jt, MODE == NBK_TAB4 ? clsrow[r] + s0 : nullptr, jcls, jq, r2, mb,
                                                                &el, &lj);
                    fjx = _mm256_fmadd_pd(G, dx, fjx);
                    fjy = _mm256_fmadd_pd(G, dy, fjy);
                    fjz = _mm256_fmadd_pd(G, dz, fjz);
                    ir[r].fx = _mm256_fnmadd_pd(G, dx, ir[r].fx);
                    ir[r].fy = _mm256_fnmadd_pd(G, dy, ir[r].fy);
                    ir[r].fz = _mm256_fnmadd_pd(G, dz, ir[r].fz);
                }
                _mm256_store_pd(v->gx + s0, _mm256_add_pd(_mm256_load_pd(v->gx + s0), fjx));
                _mm256_store_pd(v->gy + s0, _mm256_add_pd(_mm256_load_pd(v->gy + s0), fjy));
                _mm256_store_pd(v->gz + s0, _mm256_add_pd(_mm256_load_pd(v->gz + s0), fjz));
            }
        }
        for (int r = 0; r < 4; r++) {
            const int i = 4 * h + r;
            v->gx[i] += hsum(ir[r].fx);
            v->gy[i] += hsum(ir[r].fy);
            v->gz[i] += hsum(ir[r].fz);
        }
        if (near) nearPairs<MODE>(v, c, h, out, &nearel, &nearlj);
    }
    out->eelec = hsum(el) + nearel;
    out->evdw = hsum(lj) + nearlj;
}

template <bool ENERGY> void dispatch(const tnbkview_* v, tnbkout_* out)
{
    if (v->mode == NBK_TAB3) {
        kernel<NBK_TAB3, 0, false, ENERGY>(v, out);
    } else if (v->mode == NBK_TAB4) {
        kernel<NBK_TAB4, 0, false, ENERGY>(v, out);
    } else if (v->soft > 0.0) {
        if (v->elec == 0) kernel<NBK_ANALYTIC, 0, true, ENERGY>(v, out);
        else if (v->elec == 1) kernel<NBK_ANALYTIC, 1, true, ENERGY>(v, out);
        else kernel<NBK_ANALYTIC, 2, true, ENERGY>(v, out);
    } else {
        if (v->elec == 0) kernel<NBK_ANALYTIC, 0, false, ENERGY>(v, out);
        else if (v->elec == 1) kernel<NBK_ANALYTIC, 1, false, ENERGY>(v, out);
        else kernel<NBK_ANALYTIC, 2, false, ENERGY>(v, out);
    }
}

}  // namespace

bool nbkernel_avx2(const tnbkview_* v, tnbkout_* out)
{
    out->bad_i = out->bad_j = -1;
    v->energy ? dispatch<true>(v, out) : dispatch<false>(v, out);
    return true;
}

bool nbk_rangebits_avx2(const double* x, const double* y, const double* z, int i0, const int* js, int n,
                        double r2max, uint32_t* out)
{
    V ix[4], iy[4], iz[4];
    for (int r = 0; r < 4; r++) {
        ix[r] = set1(x[i0 + r]);
        iy[r] = set1(y[i0 + r]);
        iz[r] = set1(z[i0 + r]);
    }
    const V lim = set1(r2max);
    for (int k = 0; k < n; k++) {
        uint32_t bitsk = 0;
        for (int q = 0; q < 2; q++) {
            const int j = 8 * js[k] + 4 * q;
            const V jx = _mm256_load_pd(x + j), jy = _mm256_load_pd(y + j), jz = _mm256_load_pd(z + j);
            for (int r = 0; r < 4; r++) {
                const V dx = _mm256_sub_pd(jx, ix[r]), dy = _mm256_sub_pd(jy, iy[r]), dz = _mm256_sub_pd(jz, iz[r]);
                const V r2 = _mm256_fmadd_pd(dz, dz, _mm256_fmadd_pd(dy, dy, _mm256_mul_pd(dx, dx)));
                bitsk |= (uint32_t)bits(_mm256_cmp_pd(r2, lim, _CMP_LE_OQ)) << (8 * r + 4 * q);
            }
        }
        out[k] = bitsk;
    }
    return true;
}

#elif defined(__x86_64__)

bool nbkernel_avx2(const tnbkview_*, tnbkout_*) { return false; }
bool nbk_rangebits_avx2(const double*, const double*, const double*, int, const int*, int, double, uint32_t*)
{
    return false;
}

#endif
