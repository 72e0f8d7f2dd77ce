// The bonded energy and gradient kernels: one pass over the packed terms of
// a kind, in term order, reading positions and adding gradients through the
// topology-to-internal list.
#include <cmath>

#include "force/mdbondterms.h"
#include "numeric/numspline.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kPi;
using mdconst::kDegPerRad;

// pointer to the x, y, z of an atom's (internal) index
inline const double* at(const double* x, int i) { return x + 3 * (size_t)i; }

// Adds f * v to the atom's gradient and never assigns, so contributions of terms that share an
// atom sum up. No kernel here clears the array: it must hold zeros or earlier contributions on
// entry. Calls running at once on one array would race wherever their terms share an atom.
inline void addScaled(double* g, int i, double f, const double* v)
{
    double* p = g + 3 * (size_t)i;
    p[0] += f * v[0];
    p[1] += f * v[1];
    p[2] += f * v[2];
}

// Takes internal indices, so callers map their atoms through o2n first. Only a flag of exactly 1
// counts as fixed, and one other atom keeps the whole term; without a flag array nothing is
// skipped.
inline bool allFixed(const int* fx, const int* a, int n)
{
    if (!fx) return false;
    for (int k = 0; k < n; k++)
        if (fx[a[k]] != 1) return false;
    return true;
}

// psi - psi0 in (-pi, pi]; psi in (-pi, pi] and psi0 folded the same way,
// so one correction suffices
inline double foldedDifference(double psi, double psi0)
{
    // For example, psi = 170 and psi0 = -170 degrees give 340, which folds to -20, the short way
    // round; unfolded, a harmonic term would be strained by nearly a full turn.
    double d = psi - psi0;
    if (d > kPi) d -= 2.0 * kPi;
    else if (d <= -kPi) d += 2.0 * kPi;
    return d;
}

// k (r - r0)^2 over the distance of two atoms: bonds and Urey-Bradley terms
// share it, each record giving its two atoms.
template <class Term, class Para, class Atoms>
double distanceTerms(const tbonded_arrays_& a, const Term* t, const Para* par, const unsigned char* own,
                     int first, int end, Atoms atoms, double Para::*r0)
{
    const double* x = a.x;
    double* g = a.grad;
    double e = 0.0;
    int bad = 0;
    for (int n = first; n < end; n++) {
        // The ownership flags run parallel to the terms, not the atoms; a null pointer means every
        // term of the range is computed.
        if (own && !own[n]) continue;
        int ij[2];
        atoms(t[n], ij);
        ij[0] = a.o2n[ij[0]];
        ij[1] = a.o2n[ij[1]];
        // A term among fixed atoms only is left out of the energy as well as the gradient. A term
        // with one moving atom is kept, and its fixed atom receives gradient too.
        if (allFixed(a.ifixed, ij, 2)) continue;
        double gr[3];
        const double r = CmdCore_BondTerms::calcdist(at(x, ij[0]), at(x, ij[1]), gr);
        const Para& p = par[t[n].itype];
        const double d = r - p.*r0;
        e += p.k * d * d;
        // The energy is already added here, so coincident atoms still count with k * r0 * r0; only
        // the gradient is dropped, since the distance has no direction at zero. The negated test
        // also catches a NaN distance.
        if (!(r > 0.0)) {
            bad++;
            continue;
        }
        // dE/dr; with k = 300 and r 0.1 above r0 the energy is 3 and D is 60. The two atoms get
        // opposite multiples of one vector, so the pair adds no net gradient.
        const double D = 2.0 * p.k * d;
        addScaled(g, ij[0], D, gr);
        addScaled(g, ij[1], -D, gr);
    }
    // Added to, not set, so one counter can collect several ranges and kinds; the caller resets
    // it.
    if (a.ndegenerate) *a.ndegenerate += bad;
    return e;
}

}  // namespace

double CmdCore_BondTerms::calcforce_bonds(const tbonded_arrays_& a, int first, int end) const
{
    // Returns before touching the lists when there is nothing to do. The end of the range is not
    // clamped to the number of terms, so the caller must keep it within the list.
    if (m_nbonds <= 0 || first >= end) return 0.0;
    // The lambda picks the atoms and the member pointer the reference length, which lets one loop
    // serve records whose fields are named differently.
    return distanceTerms(a, m_bonds.data(), m_types_bond.data(), a.owned ? m_icbonds.data() : nullptr, first, end,
                         [](const tbonded_bond_& t, int* ij) {
                             ij[0] = t.i;
                             ij[1] = t.j;
                         },
                         &tbonded_type_bond_::b0);
}

double CmdCore_BondTerms::calcforce_ureys(const tbonded_arrays_& a, int first, int end) const
{
    if (m_nureys <= 0 || first >= end) return 0.0;
    return distanceTerms(a, m_ureys.data(), m_types_urey.data(), a.owned ? m_icureys.data() : nullptr, first, end,
                         [](const tbonded_urey_& t, int* ij) {
                             // Only i and k enter, so the fixed-atom test and the gradient concern
                             // these two alone.
                             ij[0] = t.i;
                             ij[1] = t.k;
                         },
                         &tbonded_type_urey_::s0);
}

double CmdCore_BondTerms::calcforce_angls(const tbonded_arrays_& a, int first, int end) const
{
    if (m_nangls <= 0 || first >= end) return 0.0;
    const double* x = a.x;
    double* g = a.grad;
    const tbonded_angl_* t = m_angls.data();
    const tbonded_type_angl_* par = m_types_angl.data();
    const unsigned char* own = a.owned ? m_icangls.data() : nullptr;
    double e = 0.0;
    int bad = 0;
    for (int n = first; n < end; n++) {
        if (own && !own[n]) continue;
        const int ijk[3] = {a.o2n[t[n].i], a.o2n[t[n].j], a.o2n[t[n].k]};
        if (allFixed(a.ifixed, ijk, 3)) continue;
        double g1[3], g2[3], g3[3];
        bool degenerate;
        const double th = calcangl(at(x, ijk[0]), at(x, ijk[1]), at(x, ijk[2]), g1, g2, g3, &degenerate);
        const tbonded_type_angl_& p = par[t[n].itype];
        const double d = th - p.theta0;
        e += p.k * d * d;
        // Unlike the distance terms, a degenerate angle is counted but not skipped: its gradient
        // is still added, so this relies on calcangl filling g1 to g3 with usable values in that
        // case.
        bad += degenerate ? 1 : 0;
        const double D = 2.0 * p.k * d;
        addScaled(g, ijk[0], D, g1);
        addScaled(g, ijk[1], D, g2);
        addScaled(g, ijk[2], D, g3);
    }
    if (a.ndegenerate) *a.ndegenerate += bad;
    return e;
}

namespace {

// The loop shared by dihedrals and impropers: each four-atom term with its
// run of parameter entries; term(p, angle, &e, &D) adds one entry's energy
// and its derivative dE/dangle.
template <class Param, class Term>
double fourAtomTerms(const tbonded_arrays_& a, int first, int end, const tbonded_dihe_* t, const int* types,
                     const Param* par, const unsigned char* own, Term term)
{
    const double* x = a.x;
    double* g = a.grad;
    double e = 0.0;
    int bad = 0;
    for (int n = first; n < end; n++) {
        if (own && !own[n]) continue;
        const int q[4] = {a.o2n[t[n].i], a.o2n[t[n].j], a.o2n[t[n].k], a.o2n[t[n].l]};
        if (allFixed(a.ifixed, q, 4)) continue;
        double g1[3], g2[3], g3[3], g4[3];
        bool degenerate;
        const double angle =
            CmdCore_BondTerms::calcdihe(at(x, q[0]), at(x, q[1]), at(x, q[2]), at(x, q[3]), g1, g2, g3, g4, &degenerate);
        double D = 0.0;
        // The angle and its gradients are computed once, and the run's entries sum into one D.
        // With first = 4 and count = 2, types[4] and types[5] select the parameters; an empty run
        // leaves energy and D at zero.
        for (int c = t[n].first, last = t[n].first + t[n].count; c < last; c++) term(par[types[c]], angle, &e, &D);
        bad += degenerate ? 1 : 0;
        addScaled(g, q[0], D, g1);
        addScaled(g, q[1], D, g2);
        addScaled(g, q[2], D, g3);
        addScaled(g, q[3], D, g4);
    }
    if (a.ndegenerate) *a.ndegenerate += bad;
    return e;
}

}  // namespace

double CmdCore_BondTerms::calcforce_dihes(const tbonded_arrays_& a, int first, int end) const
{
    if (m_ndihes <= 0 || first >= end) return 0.0;
    // Each entry adds k (1 + cos(n phi - delta)) and its derivative. With k = 1.5, n = 2, delta =
    // 180 and phi = 45 degrees, the argument is -90 degrees: the energy is 1.5 and D is +3.
    return fourAtomTerms(a, first, end, m_dihes.data(), m_dihe_types.data(), m_types_dihe.data(),
                         a.owned ? m_icdihes.data() : nullptr,
                         [](const tbonded_type_dihe_& p, double phi, double* e, double* D) {
                             const double arg = p.n * phi - p.delta;
                             *e += p.k * (1.0 + std::cos(arg));
                             *D -= p.n * p.k * std::sin(arg);
                         });
}

double CmdCore_BondTerms::calcforce_imprs(const tbonded_arrays_& a, int first, int end) const
{
    if (m_nimprs <= 0 || first >= end) return 0.0;
    return fourAtomTerms(a, first, end, m_imprs.data(), m_impr_types.data(), m_types_impr.data(),
                         a.owned ? m_icimprs.data() : nullptr,
                         [](const tbonded_type_impr_& p, double psi, double* e, double* D) {
                             // The multiplicity selects the form: nonzero gives a cosine series
                             // entry with psi0 as its phase, zero a harmonic well around psi0. One
                             // term's run may mix both.
                             if (p.n != 0) {
                                 const double arg = p.n * psi - p.psi0;
                                 *e += p.k * (1.0 + std::cos(arg));
                                 *D -= p.n * p.k * std::sin(arg);
                             } else {
                                 // The harmonic form is not periodic by itself, so the difference
                                 // must be folded before squaring; the cosine above needs no such
                                 // step.
                                 const double d = foldedDifference(psi, p.psi0);
                                 *e += p.k * d * d;
                                 *D += 2.0 * p.k * d;
                             }
                         });
}

namespace {

// Cell index and local coordinate (0..1) of an angle (rad) on a grid of n
// cells per turn starting at -180 degrees; +180 lands in cell 0 at 0, like
// -180.
inline int cmapCell(double angle, int n, double perdeg, double* local)
{
    // With n = 24 and perdeg = 1/15, an angle of -170 degrees gives A = 10, cell 0 and local
    // 0.667.
    double A = angle * kDegPerRad + 180.0;
    int c = (int)(A * perdeg);
    if (c < 0) {
        c += n;
        A += 360.0;
    } else if (c >= n) {
        // Cell and angle move by one turn together, which keeps the local coordinate consistent
        // only if perdeg equals n / 360. At +180 degrees with n = 24, cell 24 becomes 0 and A
        // becomes 0.
        c -= n;
        A -= 360.0;
    }
    *local = A * perdeg - c;
    return c;
}

}  // namespace

double CmdCore_BondTerms::calcforce_cmaps(const tbonded_arrays_& a, int first, int end) const
{
    if (m_ncmaps <= 0 || first >= end) return 0.0;
    const double* x = a.x;
    const tbonded_cmap_* t = m_cmaps.data();
    const unsigned char* own = a.owned ? m_iccmaps.data() : nullptr;
    const CnumBiCubicInterpolation patch;
    double e = 0.0;
    int bad = 0;
    for (int n = first; n < end; n++) {
        if (own && !own[n]) continue;
        int q[8];
        for (int k = 0; k < 8; k++) q[k] = a.o2n[t[n].atoms[k]];
        if (allFixed(a.ifixed, q, 8)) continue;
        double g[8][3];
        bool deg1, deg2;
        // Atoms 0 to 3 define phi and atoms 4 to 7 define psi, each with its own four gradient
        // vectors.
        const double phi = calcdihe(at(x, q[0]), at(x, q[1]), at(x, q[2]), at(x, q[3]), g[0], g[1], g[2], g[3], &deg1);
        const double psi = calcdihe(at(x, q[4]), at(x, q[5]), at(x, q[6]), at(x, q[7]), g[4], g[5], g[6], g[7], &deg2);
        const tbonded_type_cmap_& p = m_types_cmap[(size_t)t[n].itype];
        double tt, uu;
        const int ca = cmapCell(phi, p.n, p.perdeg, &tt);
        const int cb = cmapCell(psi, p.n, p.perdeg, &uu);
        // Sixteen coefficients per cell, with the phi cell running slowest: for n = 24, ca = 2 and
        // cb = 5 the patch starts 16 * 53 = 848 doubles after the map's offset.
        const double* c = m_cmap_coef.data() + p.offset + 16 * ((size_t)ca * p.n + cb);
        double dEdt, dEdu;
        e += patch.DoInterpolate(c, tt, uu, &dEdt, &dEdu);
        // A term counts once even when both of its dihedrals are degenerate.
        bad += (deg1 || deg2) ? 1 : 0;
        // d(local)/d(angle) = cells per radian
        const double Dphi = dEdt * kDegPerRad * p.perdeg, Dpsi = dEdu * kDegPerRad * p.perdeg;
        // An atom listed in both quartets receives both shares, because the additions accumulate.
        for (int k = 0; k < 4; k++) addScaled(a.grad, q[k], Dphi, g[k]);
        for (int k = 4; k < 8; k++) addScaled(a.grad, q[k], Dpsi, g[k]);
    }
    if (a.ndegenerate) *a.ndegenerate += bad;
    return e;
}
