// The AVX-512 form of the cluster-pair kernel (see mdnbkernel.h).
//
// This file is compiled for AVX-512 (F, DQ, VL) and runs only when the
// processor has it (the caller asks nbk_form first).  It
// includes nothing but the kernel's plain record and the vector pieces of
// mdnbmath_avx512.h, so no inline code of the rest of the program is
// compiled here for an instruction set that other processors lack.
//
// One i-half (4 atoms) against one j cluster (8 atoms, one register per
// coordinate): each row is one i atom broadcast against the 8 j atoms, the
// cutoff and the list mask become one lane mask, j gradients gather in
// registers over the 4 rows and are written once per cluster pair, i
// gradients gather over the whole list of the half.  1/r is a 14-bit
// estimate refined by two Newton steps; exp is a degree-13 polynomial after
// range reduction, scaled by 2^n.
#include "force/mdnbkernel.h"

#include <cfloat>

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include "force/mdnbkernel_consts.h"
#include "force/mdnbmath_avx512.h"

namespace {

using namespace nbavx512;

struct Ops {
    typedef nbavx512::V V;
    static V set1(double d) { return nbavx512::set1(d); }
};
using Consts = CmdNbkVecConsts<Ops>;
using IAtom = tnbk_iatom_;

// The j types of a cluster as lookup indices: 32-bit (gathers), 64-bit
// (table rows in registers) and the lanes whose type is 16 or more.
struct JTypes {
    __m256i t32;
    __m512i t64;
    K hi16;
    explicit JTypes(__m256i t) : t32(t), t64(_mm512_cvtepi32_epi64(t))
    {
        hi16 = _mm512_test_epi64_mask(t64, _mm512_set1_epi64(16));
    }
};

// Entry jt of a row of up to 32 doubles (SMALL: the row in four registers
// and two permutes instead of a gather).
template <bool SMALL> inline V lookupRow(const double* row, const JTypes& jt, K m)
{
    if (!SMALL) return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), m, jt.t32, row, 8);
    const V lo = _mm512_permutex2var_pd(_mm512_load_pd(row), jt.t64, _mm512_load_pd(row + 8));
    const V hi = _mm512_permutex2var_pd(_mm512_load_pd(row + 16), jt.t64, _mm512_load_pd(row + 24));
    return _mm512_mask_blend_pd(jt.hi16, lo, hi);
}

// Entry jt of a row of up to 32 ints (SMALL) as 8 lanes.
template <bool SMALL> inline __m256i lookupRowInt(const int* row, __m256i jt, K m)
{
    if (!SMALL) return _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), m, jt, row, 4);
    const __m512i r = _mm512_permutex2var_epi32(_mm512_load_si512(row), _mm512_castsi256_si512(jt),
                                                 _mm512_load_si512(row + 16));
    return _mm512_castsi512_si256(r);
}

// -------------------------------------------------------------- pair forms

// Analytic: force-switched LJ of the pair's A, B and the electrostatics of
// kind ELEC; returns G, adds energies into el, lj (lanes m only).
template <int ELEC, bool SOFT, bool SMALL, bool ENERGY>
inline V pairAnalytic(const tnbkview_* v, const Consts& c, const IAtom& ia, const JTypes& jt, V jq, V r2, K m,
                      V* el, V* lj)
{
    const V A = lookupRow<SMALL>(v->ljA + ia.t * c.ljstride, jt, m);
    const V B = lookupRow<SMALL>(v->ljB + ia.t * c.ljstride, jt, m);
    const V rinv = rsqrt(r2);
    const V ainv = SOFT ? _mm512_min_pd(rinv, c.isoft) : rinv;
    const V ia2 = _mm512_mul_pd(ainv, ainv);
    const V ia6 = _mm512_mul_pd(_mm512_mul_pd(ia2, ia2), ia2);
    const V ia3 = _mm512_mul_pd(ainv, ia2);
    // One form for both regions: E = A a (1/a^6 - s6)^2 - B b (1/a^3 - s3)^2 + C,
    // G = (6 B b (1/a^3 - s3)/a^3 - 12 A a (1/a^6 - s6)/a^6)/a^2, with a = b = 1,
    // s = 0, C = B/(ron^3 roff^3) - A/(ron^6 roff^6) inside the switching
    // distance and the switch constants outside it.
    const K inside = _mm512_cmp_pd_mask(r2, c.ron2, _CMP_LE_OQ);
    const V one = set1(1.0), zero = _mm512_setzero_pd();
    const V k6 = _mm512_mask_mov_pd(c.k6, inside, one), k3 = _mm512_mask_mov_pd(c.k3, inside, one);
    const V s6 = _mm512_mask_mov_pd(c.roffm6, inside, zero), s3 = _mm512_mask_mov_pd(c.roffm3, inside, zero);
    const V d6 = _mm512_sub_pd(ia6, s6), d3 = _mm512_sub_pd(ia3, s3);
    const V Asd6 = _mm512_mul_pd(_mm512_mul_pd(A, k6), d6), Bsd3 = _mm512_mul_pd(_mm512_mul_pd(B, k3), d3);
    const V Cin = _mm512_maskz_mov_pd(inside, _mm512_fmsub_pd(B, c.c3, _mm512_mul_pd(A, c.c6)));
    const V E = _mm512_add_pd(_mm512_fmsub_pd(Asd6, d6, _mm512_mul_pd(Bsd3, d3)), Cin);
    const V G = _mm512_mul_pd(
        _mm512_mul_pd(_mm512_fmsub_pd(_mm512_mul_pd(set1(6.0), ia3), Bsd3, _mm512_mul_pd(_mm512_mul_pd(set1(12.0), ia6), Asd6)),
                      ia2),
        c.vdw);
    if (ENERGY) *lj = _mm512_mask3_fmadd_pd(E, c.vdw, *lj, m);
    if (ELEC == 2) return G;
    const V Q = _mm512_mul_pd(set1(ia.q), jq);
    if (ELEC == 1) {
        // (Q/a)(1 + r^2 (1/roff^2 - 2/(a roff))), G (Q/a)(1/roff^2 - 1/a^2)
        const V Qa = _mm512_mul_pd(Q, ainv);
        const V f = _mm512_fnmadd_pd(_mm512_mul_pd(set1(2.0), ainv), c.iroff, c.iroff2);
        const V Ee = _mm512_mul_pd(Qa, _mm512_fmadd_pd(r2, f, set1(1.0)));
        if (ENERGY) *el = _mm512_mask_add_pd(*el, m, *el, Ee);
        return _mm512_fmadd_pd(Qa, _mm512_sub_pd(c.iroff2, ia2), G);
    }
    // Ewald real space: Q erfc(kappa a)/a; G -(Q/a^2)(erfc/a + 2 kappa/sqrt(pi) exp(-kappa^2 a^2))
    const V a = SOFT ? _mm512_max_pd(_mm512_mul_pd(r2, rinv), c.soft) : _mm512_mul_pd(r2, rinv);
    V ex;
    const V ec = erfcOverA<true>(_mm512_mul_pd(c.kappa, a), ainv, c.ikappa, m, &ex);
    if (ENERGY) *el = _mm512_mask3_fmadd_pd(Q, ec, *el, m);
    return _mm512_fnmadd_pd(_mm512_mul_pd(Q, ia2), _mm512_fmadd_pd(c.tsk, ex, ec), G);
}

// The four reals at real idx of base for every lane, transposed: r[0] holds
// the first real of every lane's record, r[3] the fourth.  ALIGNED: the
// records start on 32-byte bounds (the energy tables).
template <bool ALIGNED> inline void laneRecords(const double* base, __m256i idx, V r[4])
{
    alignas(32) int id[8];
    _mm256_store_si256((__m256i*)id, idx);
    // The lane indices are read back from memory: left to itself the
    // compiler takes them out of the register one by one (vmovd/vpextrd, two
    // operations each), which costs the DHFR pair kernel some 5 % more CPU
    // time than one store and eight loads.
    asm("" : "+m"(id));
    auto ld = [base](int k) { return ALIGNED ? _mm256_load_pd(base + k) : _mm256_loadu_pd(base + k); };
    const V z0 = _mm512_insertf64x4(_mm512_castpd256_pd512(ld(id[0])), ld(id[4]), 1);
    const V z1 = _mm512_insertf64x4(_mm512_castpd256_pd512(ld(id[1])), ld(id[5]), 1);
    const V z2 = _mm512_insertf64x4(_mm512_castpd256_pd512(ld(id[2])), ld(id[6]), 1);
    const V z3 = _mm512_insertf64x4(_mm512_castpd256_pd512(ld(id[3])), ld(id[7]), 1);
    const V t0 = _mm512_unpacklo_pd(z0, z1), t1 = _mm512_unpackhi_pd(z0, z1);
    const V t2 = _mm512_unpacklo_pd(z2, z3), t3 = _mm512_unpackhi_pd(z2, z3);
    const __m512i ia = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0), ib = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    r[0] = _mm512_permutex2var_pd(t0, ia, t2);
    r[1] = _mm512_permutex2var_pd(t1, ia, t3);
    r[2] = _mm512_permutex2var_pd(t0, ib, t2);
    r[3] = _mm512_permutex2var_pd(t1, ib, t3);
}

// One record of a squared-form table per lane, at real idx of base: the
// value, and G = (g2 t + g1) t + g0 with the slope products of the record
// (mdnbkernel.h).  A record is 4 reals on a 32-byte boundary (c3 c2 c1 c0):
// the 8 records are loaded whole and transposed into four registers.  Every
// idx must address a record (the callers keep masked lanes on valid rows).
inline V tabRecord(const double* base, __m256i idx, V t, const Consts& c, V* G)
{
    V r[4];
    laneRecords<true>(base, idx, r);
    const V c3 = r[0], c2 = r[1], c1 = r[2], c0 = r[3];
    // the slope products as the slope form holds them, then the same two
    // multiply-adds as slopeRecord
    const V g2 = _mm512_mul_pd(c.slope3, c3), g1 = _mm512_mul_pd(c.slope2, c2), g0 = _mm512_mul_pd(c.twooverh, c1);
    *G = _mm512_fmadd_pd(_mm512_fmadd_pd(g2, t, g1), t, g0);
    return _mm512_fmadd_pd(_mm512_fmadd_pd(_mm512_fmadd_pd(c3, t, c2), t, c1), t, c0);
}

// G of one slope-form record per lane, at real idx of base (records of 3
// reals; 4 are loaded, the fourth belonging to the next record or to the
// padding after the last row).
inline V slopeRecord(const double* base, __m256i idx, V t)
{
    V r[4];
    laneRecords<false>(base, idx, r);
    const V g2 = r[0], g1 = r[1], g0 = r[2];
    return _mm512_fmadd_pd(_mm512_fmadd_pd(g2, t, g1), t, g0);
}

// Tables: LJ row of the type pair and the electrostatic row; with classes
// (T4) a class-pair row for two classed atoms.  Without energies the slope
// forms.
template <bool CLASSES, bool SMALL, bool ENERGY>
inline V pairTable(const tnbkview_* v, const Consts& c, const IAtom& ia, const JTypes& jt, __m256i jc, K jcls, V jq,
                   V r2, K m, V* el, V* lj)
{
    const V u = _mm512_min_pd(_mm512_mul_pd(r2, c.hinv), c.ntab);
    const __m256i k = _mm512_cvttpd_epi32(u);
    const V t = _mm512_sub_pd(u, _mm512_cvtepi32_pd(k));
    // first real of interval k in a row: 4k, or 3k in the slope forms
    const __m256i kr = ENERGY ? _mm256_slli_epi32(k, 2) : _mm256_add_epi32(k, _mm256_slli_epi32(k, 1));
    K plain = m;
    V G = _mm512_setzero_pd();
    if (CLASSES && ia.c >= 0) {
        const K cls = m & jcls;
        if (cls) {
            // a lane without class reads entry 15 of the padded row: a valid row
            const int* rows = (ENERGY ? v->solvrow : v->solvrow3) + ia.c * c.clsstride;
            const __m256i row = SMALL ? _mm512_castsi512_si256(_mm512_permutexvar_epi32(
                                            _mm512_castsi256_si512(jc), _mm512_load_si512(rows)))
                                      : _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), cls, jc, rows, 4);
            const __m256i idx = _mm256_add_epi32(_mm256_maskz_mov_epi32(cls, row), kr);
            V Gc;
            if (ENERGY) {
                const V E = tabRecord(v->solvtab, idx, t, c, &Gc);
                *lj = _mm512_mask_add_pd(*lj, cls, *lj, E);
            } else {
                Gc = slopeRecord(v->solvslope, idx, t);
            }
            G = _mm512_mask_mov_pd(G, cls, Gc);
            plain = m & ~cls;
        }
    }
    if (plain) {
        const int* rows = (ENERGY ? v->ljrow : v->ljrow3) + ia.t * c.ljstride;
        const __m256i row = _mm256_maskz_mov_epi32(plain, lookupRowInt<SMALL>(rows, jt.t32, plain));
        const V Q = _mm512_mul_pd(set1(ia.q), jq);
        V Gl, Ge;
        if (ENERGY) {
            const V El = tabRecord(v->ljtab, _mm256_add_epi32(row, kr), t, c, &Gl);
            const V Ee = tabRecord(v->eltab, kr, t, c, &Ge);
            *lj = _mm512_mask3_fmadd_pd(El, c.vdw, *lj, plain);
            *el = _mm512_mask3_fmadd_pd(Q, Ee, *el, plain);
        } else {
            Gl = slopeRecord(v->ljslope, _mm256_add_epi32(row, kr), t);
            Ge = slopeRecord(v->elslope, kr, t);
        }
        G = _mm512_mask_mov_pd(G, plain, _mm512_fmadd_pd(Q, Ge, _mm512_mul_pd(c.vdw, Gl)));
    }
    return G;
}

// -------------------------------------------------------------- the loop

inline double boxDist2(const double* a, const double* b)
{
    const __m256d alo = _mm256_load_pd(a), ahi = _mm256_load_pd(a + 4);
    const __m256d blo = _mm256_load_pd(b), bhi = _mm256_load_pd(b + 4);
    const __m256d g = _mm256_max_pd(_mm256_max_pd(_mm256_sub_pd(blo, ahi), _mm256_sub_pd(alo, bhi)),
                                    _mm256_setzero_pd());
    const __m256d g2 = _mm256_mul_pd(g, g);
    const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(g2), _mm256_extractf128_pd(g2, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

// Half h once more, for the pairs its first pass leaves to others (a half
// comes here only when its nearest pair lies below r2near, as hardly a half
// of an equilibrated system does): the first pair at distance 0 (in list order) into
// out, and with the tables every pair of the cleared intervals (r^2 (1/h)
// below uexact, found by the very operations of the first pass) through the
// exact form, its energies into *el, *lj and its gradients into the slots.
template <int MODE> void nearPairs(const tnbkview_* v, const Consts& c, int h, tnbkout_* out, double* el, double* lj)
{
    const int cmpcut = MODE == NBK_ANALYTIC ? _CMP_LT_OQ : _CMP_LE_OQ;
    const double* hb = v->hbox + NBK_BOX * h;
    const V tiny = set1(DBL_MIN), uexact = set1(v->uexact);
    for (int e = v->istart[h]; e < v->istart[h + 1]; e++) {
        const int j = v->pairs[e].j;
        if (boxDist2(hb, v->jbox + NBK_BOX * j) > v->boxcut2) continue;
        const int js = NBK_JSIZE * j;
        const V jx = _mm512_load_pd(v->x + js), jy = _mm512_load_pd(v->y + js), jz = _mm512_load_pd(v->z + js);
        for (int r = 0; r < 4; r++) {
            const K row = (K)(v->pairs[e].mask >> (NBK_JSIZE * r));
            if (!row) continue;
            const int i = NBK_ISIZE * h + r;
            const V dx = _mm512_sub_pd(jx, set1(v->x[i]));
            const V dy = _mm512_sub_pd(jy, set1(v->y[i]));
            const V dz = _mm512_sub_pd(jz, set1(v->z[i]));
            const V r2 = _mm512_fmadd_pd(dz, dz, _mm512_fmadd_pd(dy, dy, _mm512_mul_pd(dx, dx)));
            const K zero = _mm512_mask_cmp_pd_mask(row, r2, tiny, _CMP_LT_OQ);
            if (zero && out->bad_i < 0) {
                out->bad_i = i;
                out->bad_j = js + __builtin_ctz(zero);
            }
            if (MODE == NBK_ANALYTIC) continue;
            const K m = _mm512_mask_cmp_pd_mask(row & ~zero, r2, c.rcut2, cmpcut);
            K exact = _mm512_mask_cmp_pd_mask(m, _mm512_mul_pd(r2, c.hinv), uexact, _CMP_LT_OQ);
            if (!exact) continue;
            alignas(64) double d[4][8];
            _mm512_store_pd(d[0], dx);
            _mm512_store_pd(d[1], dy);
            _mm512_store_pd(d[2], dz);
            _mm512_store_pd(d[3], r2);
            for (; exact; exact &= exact - 1) {
                const int l = __builtin_ctz(exact);
                const double G = nbk_exact_pair(v, i, js + l, d[3][l], el, lj);
                v->gx[js + l] += G * d[0][l];
                v->gy[js + l] += G * d[1][l];
                v->gz[js + l] += G * d[2][l];
                v->gx[i] -= G * d[0][l];
                v->gy[i] -= G * d[1][l];
                v->gz[i] -= G * d[2][l];
            }
        }
    }
}

template <int MODE, int ELEC, bool SOFT, bool SMALL, bool ENERGY> void kernel(const tnbkview_* v, tnbkout_* out)
{
    const Consts c(v);
    V el = _mm512_setzero_pd(), lj = _mm512_setzero_pd();
    double nearel = 0.0, nearlj = 0.0;  // the pairs of nearPairs
    const V r2near = set1(v->r2near);
    const int cmpcut = MODE == NBK_ANALYTIC ? _CMP_LT_OQ : _CMP_LE_OQ;
    for (int h = v->half_begin; h < v->half_end; h++) {
        const int e0 = v->istart[h], e1 = v->istart[h + 1];
        if (e0 == e1) continue;
        const double* hb = v->hbox + NBK_BOX * h;
        IAtom ia[4];
        for (int r = 0; r < 4; r++) {
            const int i = NBK_ISIZE * h + r;
            ia[r] = IAtom{v->x[i], v->y[i], v->z[i], v->coulomb * v->q[i], v->type[i], v->cls ? v->cls[i] : -1};
        }
        V fix[4], fiy[4], fiz[4];
        for (int r = 0; r < 4; r++) fix[r] = fiy[r] = fiz[r] = _mm512_setzero_pd();
        V r2min = set1(__builtin_inf());
        for (int e = e0; e < e1; e++) {
            const int j = v->pairs[e].j;
            const unsigned mask = v->pairs[e].mask;
            if (boxDist2(hb, v->jbox + NBK_BOX * j) > v->boxcut2) continue;
            const int js = NBK_JSIZE * j;
            const V jx = _mm512_load_pd(v->x + js), jy = _mm512_load_pd(v->y + js), jz = _mm512_load_pd(v->z + js);
            const V jq = _mm512_load_pd(v->q + js);
            const JTypes jt(_mm256_load_si256((const __m256i*)(v->type + js)));
            const __m256i jc = MODE == NBK_TAB4 ? _mm256_load_si256((const __m256i*)(v->cls + js)) : jt.t32;
            // the j slots with a class
            const K jcls = MODE == NBK_TAB4 ? _mm256_cmp_epi32_mask(jc, _mm256_setzero_si256(), _MM_CMPINT_NLT) : 0;
            V fjx = _mm512_setzero_pd(), fjy = _mm512_setzero_pd(), fjz = _mm512_setzero_pd();
            for (int r = 0; r < 4; r++) {
                const K row = (K)(mask >> (NBK_JSIZE * r));
                if (!row) continue;
                const V dx = _mm512_sub_pd(jx, set1(ia[r].x));
                const V dy = _mm512_sub_pd(jy, set1(ia[r].y));
                const V dz = _mm512_sub_pd(jz, set1(ia[r].z));
                const V r2 = _mm512_fmadd_pd(dz, dz, _mm512_fmadd_pd(dy, dy, _mm512_mul_pd(dx, dx)));
                // the pairs nearer than r2near are seen to once per half
                // (nearPairs): the table records of their intervals are
                // cleared, and a pair at distance 0 fails the whole
                // evaluation, so their lanes may compute here
                r2min = _mm512_mask_min_pd(r2min, row, r2min, r2);
                const K m = _mm512_mask_cmp_pd_mask(row, r2, c.rcut2, cmpcut);
                if (!m) continue;
                V G;
                if (MODE == NBK_ANALYTIC)
                    G = pairAnalytic<ELEC, SOFT, SMALL, ENERGY>(v, c, ia[r], jt, jq, r2, m, &el, &lj);
                else
                    G = pairTable<MODE == NBK_TAB4, SMALL, ENERGY>(v, c, ia[r], jt, jc, jcls, jq, r2, m, &el, &lj);
                if (MODE == NBK_ANALYTIC) G = _mm512_maskz_mov_pd(m, G);  // the table forms leave 0 outside m
                fjx = _mm512_fmadd_pd(G, dx, fjx);
                fjy = _mm512_fmadd_pd(G, dy, fjy);
                fjz = _mm512_fmadd_pd(G, dz, fjz);
                fix[r] = _mm512_fnmadd_pd(G, dx, fix[r]);
                fiy[r] = _mm512_fnmadd_pd(G, dy, fiy[r]);
                fiz[r] = _mm512_fnmadd_pd(G, dz, fiz[r]);
            }
            _mm512_store_pd(v->gx + js, _mm512_add_pd(_mm512_load_pd(v->gx + js), fjx));
            _mm512_store_pd(v->gy + js, _mm512_add_pd(_mm512_load_pd(v->gy + js), fjy));
            _mm512_store_pd(v->gz + js, _mm512_add_pd(_mm512_load_pd(v->gz + js), fjz));
        }
        for (int r = 0; r < 4; r++) {
            const int i = 4 * h + r;
            v->gx[i] += hsum(fix[r]);
            v->gy[i] += hsum(fiy[r]);
            v->gz[i] += hsum(fiz[r]);
        }
        if (_mm512_cmp_pd_mask(r2min, r2near, _CMP_LT_OQ)) nearPairs<MODE>(v, c, h, out, &nearel, &nearlj);
    }
    out->eelec = hsum(el) + nearel;
    out->evdw = hsum(lj) + nearlj;
}

template <bool SMALL, bool ENERGY> void dispatch(const tnbkview_* v, tnbkout_* out)
{
    if (v->mode == NBK_TAB3) {
        kernel<NBK_TAB3, 0, false, SMALL, ENERGY>(v, out);
    } else if (v->mode == NBK_TAB4) {
        kernel<NBK_TAB4, 0, false, SMALL, ENERGY>(v, out);
    } else if (v->soft > 0.0) {
        if (v->elec == 0) kernel<NBK_ANALYTIC, 0, true, SMALL, ENERGY>(v, out);
        else if (v->elec == 1) kernel<NBK_ANALYTIC, 1, true, SMALL, ENERGY>(v, out);
        else kernel<NBK_ANALYTIC, 2, true, SMALL, ENERGY>(v, out);
    } else {
        if (v->elec == 0) kernel<NBK_ANALYTIC, 0, false, SMALL, ENERGY>(v, out);
        else if (v->elec == 1) kernel<NBK_ANALYTIC, 1, false, SMALL, ENERGY>(v, out);
        else kernel<NBK_ANALYTIC, 2, false, SMALL, ENERGY>(v, out);
    }
}

}  // namespace

bool nbkernel_avx512(const tnbkview_* v, tnbkout_* out)
{
    out->bad_i = out->bad_j = -1;
    // up to 32 types and 16 classes: type-pair rows in registers
    const bool small = v->ljstride == 32 && (v->mode != NBK_TAB4 || v->clsstride == 16);
    if (small)
        v->energy ? dispatch<true, true>(v, out) : dispatch<true, false>(v, out);
    else
        v->energy ? dispatch<false, true>(v, out) : dispatch<false, false>(v, out);
    return true;
}

bool nbk_rangebits_avx512(const double* x, const double* y, const double* z, int i0, const int* js, int n,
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
        const int j = 8 * js[k];
        const V jx = _mm512_load_pd(x + j), jy = _mm512_load_pd(y + j), jz = _mm512_load_pd(z + j);
        uint32_t bits = 0;
        for (int r = 0; r < 4; r++) {
            const V dx = _mm512_sub_pd(jx, ix[r]), dy = _mm512_sub_pd(jy, iy[r]), dz = _mm512_sub_pd(jz, iz[r]);
            const V r2 = _mm512_fmadd_pd(dz, dz, _mm512_fmadd_pd(dy, dy, _mm512_mul_pd(dx, dx)));
            bits |= (uint32_t)_mm512_cmp_pd_mask(r2, lim, _CMP_LE_OQ) << (8 * r);
        }
        out[k] = bits;
    }
    return true;
}

#elif defined(__x86_64__)

bool nbkernel_avx512(const tnbkview_*, tnbkout_*) { return false; }
bool nbk_rangebits_avx512(const double*, const double*, const double*, int, const int*, int, double, uint32_t*)
{
    return false;
}

#endif
