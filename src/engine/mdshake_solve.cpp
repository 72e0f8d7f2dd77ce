// CmdShake: the SHAKE passes.
//
// For a pair (i, j) with squared reference length d2, current separation r
// and reference separation rc, the correction moves i by +g wi rc and j by
// -g wj rc with g = (d2 - r.r) / ((wi + wj) r.rc) * scale / 2, wi the
// inverse mass of a mobile atom (0 for a fixed one).  A pair counts as
// satisfied when |d2 - r.r| < 2 tol d2, which is |r - d| / d < tol to first
// order.  Per-atom skip counters (-1: moved in this sweep, 0: moved in the
// previous one, 1: still since) let a sweep look again only at pairs one of
// whose atoms moved.
//
// In tavir_mt the groups are split among the threads of the team by the
// block rule; groups share no atom, so the threads write disjoint
// coordinates and skip counters, and each group sees exactly the
// arithmetic of one thread.  Reports are gathered per thread and printed
// after the pass in thread (= group) order.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "base/mdsysutility.h"
#include "engine/mdshake.h"
#include "threads/omputility.h"

namespace {

// Reports per worker and pass at most; pairs beyond are handled alike,
// silently.
const int MAXREPORTS = 100;
// tavir_mt: reports of one object at most, over all its passes (a team
// may print MAXREPORTS per thread in every pass).
const int MAXREPORTS_TOTAL = 10000;

void appendf(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* out, const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out->append(buf, (size_t)std::min(n, (int)sizeof buf - 1));
}

void reportPair(std::string* out, int k, int i, int j, const double* x, const double* xc)
{
    const double *a = x + 3 * i, *ac = xc + 3 * i, *b = x + 3 * j, *bc = xc + 3 * j;
    appendf(out, "shake pair %d: atom %d  atom %d\n", k, i, j);
    appendf(out, "    deviation is too large\n");
    appendf(out, "      x1  %g %g %g\n", a[0], a[1], a[2]);
    appendf(out, "      x1c %g %g %g\n", ac[0], ac[1], ac[2]);
    appendf(out, "      x2  %g %g %g\n", b[0], b[1], b[2]);
    appendf(out, "      x2c %g %g %g\n", bc[0], bc[1], bc[2]);
}

}  // namespace

template <class Correct>
bool CmdShake::sweepWith(int p0, int p1, const int* fixed, const Correct& correct)
{
    int* skip = m_iskp.data();
    bool moved = false;
    for (int k = p0; k < p1; ++k) {
        const int i = m_pairs[(size_t)k].i, j = m_pairs[(size_t)k].j;
        const bool fi = fixed && fixed[i] == 1, fj = fixed && fixed[j] == 1;
        if ((fi && fj) || (skip[i] >= 1 && skip[j] >= 1)) continue;
        if (!correct(k, i, j, m_pairs[(size_t)k].length, fi, fj)) continue;
        skip[i] = skip[j] = -1;
        moved = true;
    }
    return moved;
}

bool CmdShake::sweepPairs(int p0, int p1, const tshake_arrays_& a, tshake_reports_* rep)
{
    const double tol2 = 2.0 * m_tol;
    const double s = 0.5 * m_scale;
    return sweepWith(p0, p1, a.fixed, [&](int k, int i, int j, double d2, bool fi, bool fj) {
        double* xi = a.x + 3 * i;
        double* xj = a.x + 3 * j;
        const double r[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        const double diff = d2 - r2;
        // satisfied, or not a number: nothing to correct
        if (!(std::fabs(diff) >= tol2 * d2)) return false;

        const double wi = fi ? 0.0 : a.invmass[i], wj = fj ? 0.0 : a.invmass[j];
        if (!(wi + wj > 0.0)) {
            // massless atoms (or one fixed, one massless) cannot be moved
            if (!rep->muted && rep->count < MAXREPORTS) {
                appendf(&rep->text, "* shake pair %d: atom %d  atom %d has no mobile mass, skipped\n", k, i, j);
                ++rep->count;
            }
            return false;
        }
        const double* xci = a.xc + 3 * i;
        const double* xcj = a.xc + 3 * j;
        double rc[3] = {xci[0] - xcj[0], xci[1] - xcj[1], xci[2] - xcj[2]};
        double sigma = r[0] * rc[0] + r[1] * rc[1] + r[2] * rc[2];
        if (!(sigma >= 1e-6 * d2)) {
            // The reference direction is (nearly) perpendicular or opposed to
            // the current one: solving along it would throw the atoms far.
            // The current direction at the reference length takes its place,
            // whether or not the report is still printed.
            const bool report = !rep->muted && rep->count < MAXREPORTS;
            if (report) {
                reportPair(&rep->text, k, i, j, a.x, a.xc);
                ++rep->count;
            }
            if (!(r2 > 1e-12 * d2)) {
                if (report) appendf(&rep->text, "    the two atoms coincide, pair skipped\n");
                return false;
            }
            const double f = std::sqrt(d2) / std::sqrt(r2);
            for (int c = 0; c < 3; ++c) rc[c] = r[c] * f;
            sigma = r2 * f;
        }
        const double g = diff / ((wi + wj) * sigma) * s;
        if (!fi)
            for (int c = 0; c < 3; ++c) xi[c] += g * wi * rc[c];
        if (!fj)
            for (int c = 0; c < 3; ++c) xj[c] -= g * wj * rc[c];
        return true;
    });
}

// The velocity half: the pair's relative velocity along its current
// separation removed (times the scale).
bool CmdShake::sweepVelocities(int p0, int p1, const tshake_velocities_& a)
{
    return sweepWith(p0, p1, a.fixed, [&](int, int i, int j, double d2, bool fi, bool fj) {
        const double* xi = a.x + 3 * i;
        const double* xj = a.x + 3 * j;
        double* vi = a.v + 3 * i;
        double* vj = a.v + 3 * j;
        const double r[3] = {xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
        const double rv = r[0] * (vi[0] - vj[0]) + r[1] * (vi[1] - vj[1]) + r[2] * (vi[2] - vj[2]);
        // satisfied, or not a number: nothing to correct
        if (!(std::fabs(rv) >= a.tol * d2)) return false;
        const double wi = fi ? 0.0 : a.invmass[i], wj = fj ? 0.0 : a.invmass[j];
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (!(wi + wj > 0.0) || !(r2 > 1e-12 * d2)) return false;
        const double g = rv / ((wi + wj) * r2) * m_scale;
        if (!fi)
            for (int c = 0; c < 3; ++c) vi[c] -= g * wi * r[c];
        if (!fj)
            for (int c = 0; c < 3; ++c) vj[c] += g * wj * r[c];
        return true;
    });
}

// Touches only the group's pairs, atoms and skip counters, so that groups
// can be solved side by side.
template <class Sweep>
bool CmdShake::solveGroup(int g, const Sweep& sweep)
{
    const int* atom0 = m_iatom.data() + m_group_iatom[(size_t)g];
    const int* atom1 = m_iatom.data() + m_group_iatom[(size_t)g + 1];
    for (const int* p = atom0; p != atom1; ++p) m_iskp[(size_t)*p] = 0;
    const int p0 = m_groupidx[(size_t)g], p1 = m_groupidx[(size_t)g + 1];
    for (int s = 0; s < m_maxite; ++s) {
        if (!sweep(p0, p1)) return true;
        for (const int* p = atom0; p != atom1; ++p)
            if (m_iskp[(size_t)*p] <= 0) m_iskp[(size_t)*p]++;
    }
    // without a sweep nothing was judged
    return m_maxite <= 0;
}

void CmdShake::finishPass(int nunconverged, const tshake_reports_* reps, int nreps, const char* what)
{
    for (int t = 0; t < nreps; ++t) {
        if (!reps[t].text.empty()) CsysUtility::logpfs("%s", reps[t].text.c_str());
        m_nreports += reps[t].count;
    }
    m_nunconverged = nunconverged;
    if (nunconverged > 0)
        CsysUtility::logpfs("* %s not converged: %d of %d groups still moving after %d sweeps\n", what, nunconverged,
                            m_ngroup, m_maxite);
}

template <class Solve>
void CmdShake::passOverGroups(int natoms, const char* what, const Solve& solve)
{
    AllocISkp(natoms);
    const int T = CompUtility::m_nthrds;
    if (m_reps.size() < (size_t)T) m_reps.resize((size_t)T);
    if (m_unconverged.size() < (size_t)T) m_unconverged.resize((size_t)T);
    std::vector<tshake_reports_>& reps = m_reps;
    std::vector<int>& unconverged = m_unconverged;
    const bool muted = kThreadedBuild && m_nreports >= MAXREPORTS_TOTAL;
    TeamRun([&](int t) {
        int g0, g1;
        CompUtility::GetIstartIend(m_ngroup, &g0, &g1);
        tshake_reports_& rep = reps[(size_t)t];
        rep.text.clear();
        rep.count = 0;
        rep.muted = muted;
        int n = 0;
        for (int g = g0; g < g1; ++g)
            if (SolvesGroup(g) && !solve(g, &rep)) ++n;
        unconverged[(size_t)t] = n;
    });
    int nunconverged = 0;
    for (int t = 0; t < T; t++) nunconverged += unconverged[(size_t)t];
    finishPass(nunconverged, reps.data(), T, what);
}

bool CmdShake::DoShakeByGroup(int natoms, double* x, const double* xc, const double* invmass, const int* fixed,
                              const int* /*o2n*/, bool /*pass*/, const int* /*starts*/, const int* /*ends*/,
                              int* /*count*/)
{
    if (m_npairs <= 0) return true;
    const tshake_arrays_ a{x, xc, invmass, fixed};
    passOverGroups(natoms, "SHAKE", [&](int g, tshake_reports_* rep) {
        return solveGroup(g, [&](int p0, int p1) { return sweepPairs(p0, p1, a, rep); });
    });
    return true;
}

void CmdShake::DoShakeVelocities(int natoms, const double* x, double* v, const double* invmass, const int* fixed,
                                 double dt)
{
    if (m_npairs <= 0) return;
    const tshake_velocities_ a{x, v, invmass, fixed, m_tol / dt};
    passOverGroups(natoms, "SHAKE of the velocities", [&](int g, tshake_reports_*) {
        return solveGroup(g, [&](int p0, int p1) { return sweepVelocities(p0, p1, a); });
    });
}

int CmdShake::sweepAll(int natoms, const tshake_arrays_& a, tshake_reports_* rep)
{
    for (int k = 0; k < natoms; ++k) m_iskp[(size_t)k] = 0;
    std::vector<char> lastMoved((size_t)m_ngroup, 0);
    for (int sweep = 0; sweep < m_maxite; ++sweep) {
        bool any = false;
        for (int g = 0; g < m_ngroup; ++g) {
            if (!SolvesGroup(g)) continue;
            lastMoved[(size_t)g] = sweepPairs(m_groupidx[(size_t)g], m_groupidx[(size_t)g + 1], a, rep);
            any = any || lastMoved[(size_t)g];
        }
        if (!any) return 0;
        for (int k = 0; k < natoms; ++k)
            if (m_iskp[(size_t)k] <= 0) m_iskp[(size_t)k]++;
    }
    int n = 0;
    for (char m : lastMoved) n += m ? 1 : 0;
    return n;
}

bool CmdShake::DoShakeG(int natoms, double* x, const double* xc, const double* invmass, const int* fixed,
                        const int* /*o2n*/, bool /*pass*/, const int* /*starts*/, const int* /*ends*/,
                        int* /*count*/)
{
    if (m_npairs <= 0) return true;
    AllocISkp(natoms);
    // global sweeps run on the calling thread alone: nothing in the
    // engine's steps calls them
    tshake_reports_ rep;
    rep.muted = kThreadedBuild && m_nreports >= MAXREPORTS_TOTAL;
    const int n = sweepAll(natoms, tshake_arrays_{x, xc, invmass, fixed}, &rep);
    finishPass(n, &rep, 1, "SHAKE");
    return true;
}

bool CmdShake::DoShakeP(int natoms, double* x, const double* xc, const double* invmass, const int* fixed,
                        const int* o2n, bool pass, const int* starts, const int* ends, int* count)
{
    return DoShakeG(natoms, x, xc, invmass, fixed, o2n, pass, starts, ends, count);
}
