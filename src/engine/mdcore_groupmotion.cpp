// Removal of a group's overall motion: the translation of its mass centre
// and its rigid rotation about it, solved from the group's inertia tensor.
#include <cmath>
#include <vector>

#include "engine/mdcore.h"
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
    double L[3] = {0, 0, 0}, I[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (size_t i : in) {
        const double m = m_mass[i];
        const double r[3] = {m_x[3 * i] - c[0], m_x[3 * i + 1] - c[1], m_x[3 * i + 2] - c[2]};
        const double u[3] = {v[3 * i] - V[0], v[3 * i + 1] - V[1], v[3 * i + 2] - V[2]};
        L[0] += m * (r[1] * u[2] - r[2] * u[1]);
        L[1] += m * (r[2] * u[0] - r[0] * u[2]);
        L[2] += m * (r[0] * u[1] - r[1] * u[0]);
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        for (int p = 0; p < 3; p++)
            for (int q = 0; q < 3; q++) I[p][q] += m * ((p == q ? r2 : 0.0) - r[p] * r[q]);
    }
    double w[3] = {0, 0, 0};
    solveInertia(I, L, w);
    for (size_t i : in) {
        const double r[3] = {m_x[3 * i] - c[0], m_x[3 * i + 1] - c[1], m_x[3 * i + 2] - c[2]};
        v[3 * i] -= V[0] + w[1] * r[2] - w[2] * r[1];
        v[3 * i + 1] -= V[1] + w[2] * r[0] - w[0] * r[2];
        v[3 * i + 2] -= V[2] + w[0] * r[1] - w[1] * r[0];
    }
}
