// Removal of overall motion: the translation of a group's mass centre and
// its rigid rotation about it, solved from the group's inertia tensor; the
// same for every mobile atom during a run (frqstopRT), whose rotation a
// periodic system keeps.
#include <cmath>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "engine/mdcore.h"
#include "engine/mdcore_team.h"
#include "engine/mdctrlpara.h"

namespace {

// solves I w = L for a symmetric 3x3 I; false when I is (nearly) singular
// relative to its size, as for one atom or atoms on a line
bool solveInertia(const double I[3][3], const double L[3], double w[3])
{
    const double c00 = I[1][1] * I[2][2] - I[1][2] * I[2][1];
    const double c01 = I[1][2] * I[2][0] - I[1][0] * I[2][2];
    const double c02 = I[1][0] * I[2][1] - I[1][1] * I[2][0];
    const double det = I[0][0] * c00 + I[0][1] * c01 + I[0][2] * c02;
    const double scale = I[0][0] + I[1][1] + I[2][2];
    if (!(scale > 0.0) || std::fabs(det) < 1e-10 * scale * scale * scale) return false;
    const double inv[3][3] = {
        {c00, I[0][2] * I[2][1] - I[0][1] * I[2][2], I[0][1] * I[1][2] - I[0][2] * I[1][1]},
        {c01, I[0][0] * I[2][2] - I[0][2] * I[2][0], I[0][2] * I[1][0] - I[0][0] * I[1][2]},
        {c02, I[0][1] * I[2][0] - I[0][0] * I[2][1], I[0][0] * I[1][1] - I[0][1] * I[1][0]},
    };
    for (int r = 0; r < 3; r++) w[r] = (inv[r][0] * L[0] + inv[r][1] * L[1] + inv[r][2] * L[2]) / det;
    return true;
}

// Takes out of v the velocity V of a set of atoms' mass centre c and, with
// rotation, their rigid rotation about it.  The set is given by two
// callers' functions: sum(f, s) totals, into s[0..9], f(i, acc) over the
// set's atoms i (internal indices), as each worker's partial sums added up;
// each(f) calls f(i) for the set's atoms this worker holds.
template <class Sum, class Each>
void removeMotion(const double* x, double* v, const double* m, const double c[3], const double V[3], bool rotation,
                  const Sum& sum, const Each& each)
{
    double w[3] = {0, 0, 0};
    if (rotation) {
        // angular momentum (3) and inertia tensor (6) about the centre
        double s[10];
        sum(
            [&](size_t i, double* acc) {
                const double r[3] = {x[3 * i] - c[0], x[3 * i + 1] - c[1], x[3 * i + 2] - c[2]};
                const double u[3] = {v[3 * i] - V[0], v[3 * i + 1] - V[1], v[3 * i + 2] - V[2]};
                acc[0] += m[i] * (r[1] * u[2] - r[2] * u[1]);
                acc[1] += m[i] * (r[2] * u[0] - r[0] * u[2]);
                acc[2] += m[i] * (r[0] * u[1] - r[1] * u[0]);
                const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
                acc[3] += m[i] * (r2 - r[0] * r[0]);
                acc[4] += m[i] * (r2 - r[1] * r[1]);
                acc[5] += m[i] * (r2 - r[2] * r[2]);
                acc[6] -= m[i] * r[0] * r[1];
                acc[7] -= m[i] * r[0] * r[2];
                acc[8] -= m[i] * r[1] * r[2];
            },
            s);
        const double I[3][3] = {{s[3], s[6], s[7]}, {s[6], s[4], s[8]}, {s[7], s[8], s[5]}};
        solveInertia(I, s, w);
    }
    each([&](size_t i) {
        const double r[3] = {x[3 * i] - c[0], x[3 * i + 1] - c[1], x[3 * i + 2] - c[2]};
        v[3 * i] -= V[0] + w[1] * r[2] - w[2] * r[1];
        v[3 * i + 1] -= V[1] + w[2] * r[0] - w[0] * r[2];
        v[3 * i + 2] -= V[2] + w[0] * r[1] - w[1] * r[0];
    });
}

}  // namespace

void CmdCore::RemoveGroupMotion(const CmdCtrlPara& cp, const std::vector<int>& atoms)
{
    double* v = (cp.iintegrationtype == INTEG_LEAPFROG && m_bvelnew_initiated) ? m_vx_new.data() : m_vx.data();
    std::vector<size_t> in;
    in.reserve(atoms.size());
    for (int a : atoms) {
        if (a < 0 || a >= m_natoms) continue;
        const size_t i = (size_t)m_listsO2N[(size_t)a];
        if (m_ifixed[i] != 1 && m_mass[i] > 0.0) in.push_back(i);
    }
    double M = 0.0, c[3] = {0, 0, 0}, V[3] = {0, 0, 0};
    for (size_t i : in) {
        M += m_mass[i];
        for (int d = 0; d < 3; d++) {
            c[d] += m_mass[i] * m_x[3 * i + d];
            V[d] += m_mass[i] * v[3 * i + d];
        }
    }
    if (!(M > 0.0)) return;
    for (int d = 0; d < 3; d++) {
        c[d] /= M;
        V[d] /= M;
    }
    // the listed atoms, all held here (outside a run every process holds
    // every atom)
    const auto sum = [&](const auto& f, double* s) {
        for (int k = 0; k < 10; k++) s[k] = 0.0;
        for (size_t i : in) f(i, s);
    };
    const auto each = [&](const auto& f) {
        for (size_t i : in) f(i);
    };
    removeMotion(m_x.data(), v, m_mass.data(), c, V, true, sum, each);
}

bool CmdCore::HasOverallRotation() const
{
    double M = 0.0, c[3] = {0, 0, 0};
    for (int i = 0; i < m_natoms; i++) {
        if (m_ifixed[(size_t)i] == 1) continue;
        M += m_mass[(size_t)i];
        for (int d = 0; d < 3; d++) c[d] += m_mass[(size_t)i] * m_x[3 * (size_t)i + d];
    }
    if (!(M > 0.0)) return false;
    for (int d = 0; d < 3; d++) c[d] /= M;
    double s[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < m_natoms; i++) {
        if (m_ifixed[(size_t)i] == 1) continue;
        const double m = m_mass[(size_t)i];
        const double r[3] = {m_x[3 * (size_t)i] - c[0], m_x[3 * (size_t)i + 1] - c[1], m_x[3 * (size_t)i + 2] - c[2]};
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        s[0] += m * (r2 - r[0] * r[0]);
        s[1] += m * (r2 - r[1] * r[1]);
        s[2] += m * (r2 - r[2] * r[2]);
        s[3] -= m * r[0] * r[1];
        s[4] -= m * r[0] * r[2];
        s[5] -= m * r[1] * r[2];
    }
    const double I[3][3] = {{s[0], s[3], s[4]}, {s[3], s[1], s[5]}, {s[4], s[5], s[2]}};
    const double L[3] = {0, 0, 0};
    double w[3];
    return solveInertia(I, L, w);
}

void CmdCore::RemoveOverallMotion(double* v, long step)
{
    // Fixed atoms hold the system in place: the momentum of the mobile ones
    // is no motion of the whole (the run says so at its start).
    if (HasAtomFixed()) return;
    // A periodic system keeps its rotation: only its translation is a motion
    // of the whole.  The mass centre and its motion are logged as before the
    // removal.
    const bool rotation = !m_cell.IsValid();
    CsysUtility::logpf(rotation ? "...removing global translation and rotation at step %d\n"
                                : "...removing global translation at step %d\n",
                       (int)step);
    double c[3], V[3], L[3], M;
    CalcMassCenter(m_natoms, m_x.data(), v, m_mass.data(), c, V, L, &M);
    if (!(M > 0.0)) return;
    // every mobile atom, over the workers' atom ranges (the whole run's
    // velocities of a process are those of its range)
    const auto sum = [&](const auto& f, double* s) {
        SumOverAtomRanges<10>(s, [&](int first, int end, double* acc) {
            for (int i = first; i < end; i++)
                if (m_ifixed[(size_t)i] != 1) f((size_t)i, acc);
        });
        SumPressureParts(s, 10, tm_mpisum4);
    };
    const auto each = [&](const auto& f) {
        ForAtomRanges([&](int first, int end) {
            for (int i = first; i < end; i++)
                if (m_ifixed[(size_t)i] != 1) f((size_t)i);
        });
    };
    removeMotion(m_x.data(), v, m_mass.data(), c, V, rotation, sum, each);
}
