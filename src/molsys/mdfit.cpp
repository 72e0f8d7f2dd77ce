// CmdReactCoord: rigid-body fit of a reference set onto the current
// positions, and the RMSD with its gradient.
//
// The fit is the optimal weighted superposition in closed form: the unit
// quaternion of the largest eigenvalue of the 4x4 key matrix built from the
// correlation of the centred sets (always a proper rotation, so mirror
// images are never "fitted" by a reflection, and half turns are found like
// any other rotation).  The 4x4 eigenproblem is solved by cyclic Jacobi
// rotations, whose cost does not depend on the number of atoms.
#include <cmath>

#include "molsys/mdreactcoord.h"

namespace {

const double WEIGHT_FLOOR = 1e-10;  // amu; below it the weights are all 1

// total mass of the listed atoms
double listMass(const double* mass, const int* list, int n, const int* map)
{
    double w = 0.0;
    for (int k = 0; k < n; ++k) w += mass[map[list[k]]];
    return w;
}

void identityFit(tmdrc_fit_* fit)
{
    for (int k = 0; k < 9; ++k) fit->rot[k] = (k % 4 == 0) ? 1.0 : 0.0;
    for (int k = 0; k < 3; ++k) fit->t1[k] = fit->t2[k] = 0.0;
}

// Eigenvalues w and eigenvectors (columns of v) of the symmetric 4x4 a,
// which is destroyed.
void jacobi4(double a[4][4], double v[4][4], double w[4])
{
    for (int p = 0; p < 4; ++p)
        for (int q = 0; q < 4; ++q) v[p][q] = p == q ? 1.0 : 0.0;
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = 0.0, diag = 0.0;
        for (int p = 0; p < 4; ++p) {
            diag += a[p][p] * a[p][p];
            for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
        }
        if (!(off > 1e-36 * diag)) break;  // also stops on an all-zero matrix
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 4; ++q) {
                if (a[p][q] == 0.0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 4; ++k) {  // a := a J (columns p, q)
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 4; ++k) {  // a := J^T a (rows p, q)
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    for (int p = 0; p < 4; ++p) w[p] = a[p][p];
}

// The rotation R maximising trace(R U), U[a][b] = sum w (p - cp)[a] (x - cx)[b]:
// R (p - cp) + cx then comes nearest x.
void bestRotation(const double u[9], double rot[9])
{
    const double sxx = u[0], sxy = u[1], sxz = u[2], syx = u[3], syy = u[4], syz = u[5], szx = u[6],
                 szy = u[7], szz = u[8];
    double n[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
    double v[4][4], w[4];
    jacobi4(n, v, w);
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (w[k] > w[best]) best = k;
    double q0 = v[0][best], qx = v[1][best], qy = v[2][best], qz = v[3][best];
    const double len = std::sqrt(q0 * q0 + qx * qx + qy * qy + qz * qz);
    q0 /= len;
    qx /= len;
    qy /= len;
    qz /= len;
    rot[0] = q0 * q0 + qx * qx - qy * qy - qz * qz;
    rot[1] = 2.0 * (qx * qy - q0 * qz);
    rot[2] = 2.0 * (qx * qz + q0 * qy);
    rot[3] = 2.0 * (qx * qy + q0 * qz);
    rot[4] = q0 * q0 - qx * qx + qy * qy - qz * qz;
    rot[5] = 2.0 * (qy * qz - q0 * qx);
    rot[6] = 2.0 * (qx * qz - q0 * qy);
    rot[7] = 2.0 * (qy * qz + q0 * qx);
    rot[8] = q0 * q0 - qx * qx - qy * qy + qz * qz;
}

// the fitted reference position of atom index i
inline void fitted(const tmdrc_fit_* fit, const double* p, double* y)
{
    const double a = p[0] + fit->t1[0], b = p[1] + fit->t1[1], c = p[2] + fit->t1[2];
    const double* r = fit->rot;
    y[0] = r[0] * a + r[1] * b + r[2] * c + fit->t2[0];
    y[1] = r[3] * a + r[4] * b + r[5] * c + fit->t2[1];
    y[2] = r[6] * a + r[7] * b + r[8] * c + fit->t2[2];
}

}  // namespace

void CmdReactCoord::rigidgetcenterlist(const double* x, const double* mass, const int* list, int n, const int* map,
                                       double c[3])
{
    c[0] = c[1] = c[2] = 0.0;
    if (n <= 0) return;
    const double wt = mass ? listMass(mass, list, n, map) : 0.0;
    const bool weighted = wt > WEIGHT_FLOOR;
    for (int k = 0; k < n; ++k) {
        const int i = map[list[k]];
        const double w = weighted ? mass[i] : 1.0;
        c[0] += w * x[3 * i];
        c[1] += w * x[3 * i + 1];
        c[2] += w * x[3 * i + 2];
    }
    const double inv = 1.0 / (weighted ? wt : (double)n);
    c[0] *= inv;
    c[1] *= inv;
    c[2] *= inv;
}

void CmdReactCoord::rigidfitlist(const double* ref, const double* x, const int* list, int n, const int* map,
                                 const double* mass, tmdrc_fit_* fit, bool sameCentre, bool noRotation)
{
    identityFit(fit);
    if (n < 2) return;
    const double* w = (mass && listMass(mass, list, n, map) >= WEIGHT_FLOOR) ? mass : nullptr;
    double cx[3], cp[3];
    rigidgetcenterlist(x, w, list, n, map, cx);
    rigidgetcenterlist(ref, w, list, n, map, cp);
    if (sameCentre)
        for (int k = 0; k < 3; ++k) cp[k] = cx[k];
    for (int k = 0; k < 3; ++k) {
        fit->t2[k] = cx[k];
        fit->t1[k] = -cp[k];
    }
    if (noRotation) return;
    double u[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < n; ++k) {
        const int i = map[list[k]];
        const double wi = w ? w[i] : 1.0;
        const double p[3] = {ref[3 * i] - cp[0], ref[3 * i + 1] - cp[1], ref[3 * i + 2] - cp[2]};
        const double q[3] = {wi * (x[3 * i] - cx[0]), wi * (x[3 * i + 1] - cx[1]), wi * (x[3 * i + 2] - cx[2])};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) u[3 * a + b] += p[a] * q[b];
    }
    bestRotation(u, fit->rot);
}

double CmdReactCoord::rigidrmsdlist(const double* ref, const double* x, const int* fitlist, int nfit,
                                    const int* list, int n, const int* map, const double* mass, tmdrc_fit_* fit,
                                    bool refit, bool sameCentre, bool noRotation)
{
    if (refit) rigidfitlist(ref, x, fitlist, nfit, map, mass, fit, sameCentre, noRotation);
    const double wt = (mass && n > 0) ? listMass(mass, list, n, map) : 0.0;
    const bool weighted = wt >= WEIGHT_FLOOR;
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        const int i = map[list[k]];
        double y[3];
        fitted(fit, ref + 3 * i, y);
        const double dx = y[0] - x[3 * i], dy = y[1] - x[3 * i + 1], dz = y[2] - x[3 * i + 2];
        s += (weighted ? mass[i] : 1.0) * (dx * dx + dy * dy + dz * dz);
    }
    return std::sqrt(s / (weighted ? wt : (double)n));
}

void CmdReactCoord::rigidrmsdlistforce(double f, double r, const double* ref, const double* x, const int* fitlist,
                                       int nfit, const int* list, int n, const int* map, const double* mass,
                                       tmdrc_fit_* fit, double* grad, bool refit, bool sameCentre,
                                       bool noRotation)
{
    if (refit) rigidfitlist(ref, x, fitlist, nfit, map, mass, fit, sameCentre, noRotation);
    if (!(r >= 0.001) || n <= 0) return;
    const double wt = mass ? listMass(mass, list, n, map) : 0.0;
    const bool weighted = wt >= WEIGHT_FLOOR;
    const double scale = f / (r * (weighted ? wt : (double)n));
    for (int k = 0; k < n; ++k) {
        const int i = map[list[k]];
        double y[3];
        fitted(fit, ref + 3 * i, y);
        const double g = scale * (weighted ? mass[i] : 1.0);
        grad[3 * i] += g * (x[3 * i] - y[0]);
        grad[3 * i + 1] += g * (x[3 * i + 1] - y[1]);
        grad[3 * i + 2] += g * (x[3 * i + 2] - y[2]);
    }
}
