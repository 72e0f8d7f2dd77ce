// The Langevin piston of constant-pressure leap-frog dynamics: the free
// parameters of the periodic cell move as particles with masses, friction
// and random forces, driven by the difference between the pressure tensor
// and the reference pressure, while a Hoover thermostat (the "T piston")
// holds the temperature.  The box rate and the particles are iterated to
// consistency in a few passes; then SHAKE, the start positions and the
// velocities follow the new box.  Fixed atoms stay where they are: the
// cell and the other atoms move around them.
//
// Units: pressures atm, volumes A^3, energies kcal/mol, dt AKMA time units;
// piston velocities are the change of a cell parameter per step (A).
#include <cmath>

#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "base/predef.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdcore_team.h"
#include "numeric/nummatrixutility.h"

namespace {

const double kPressureUnit = 68568.26110958394;  // kcal/mol/A^3 -> atm
const double kAtmA3 = 1.4584007e-5;              // atm A^3 -> kcal/mol
const double kHalfBoltzmann = 0.0009935955;      // kcal/mol/K
const double kSurfTension = 0.005066251369154433;

// r = Q w with Q[r][c] stored at 3c + r, the layout of the box products
void applyBoxRate(const double* q, const double* w, double* r)
{
    for (int a = 0; a < 3; a++) r[a] = q[a] * w[0] + q[3 + a] * w[1] + q[6 + a] * w[2];
}

// r = Q^T w
void applyBoxRateT(const double* q, const double* w, double* r)
{
    for (int a = 0; a < 3; a++) r[a] = q[3 * a] * w[0] + q[3 * a + 1] * w[1] + q[3 * a + 2] * w[2];
}

}  // namespace

double CmdCore::DoNPTCouplingCalcDelpr(double* t, double pfac)
{
    double s[10];
    SumOverAtomRanges<10>(s, [&](int first, int end, double* acc) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double m = m_mass[(size_t)i];
            const double* vn = m_vx_new.data() + 3 * (size_t)i;
            double* v = m_vx.data() + 3 * (size_t)i;
            for (int a = 0; a < 3; a++)
                for (int b = 0; b < 3; b++) acc[3 * a + b] += m * vn[a] * vn[b];
            acc[9] += m * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int a = 0; a < 3; a++) v[a] = vn[a];
        }
    });
    SumPressureParts(s, 10, tm_mpisum5);
    for (int k = 0; k < 9; k++) t[k] = -0.25 * pfac * s[k];
    return s[9];
}

double CmdCore::DoNPTCouplingCalcDelp(double* t, double pfac, const double* qa, const double* qb)
{
    const double dt = m_dt, fric = m_coupling.m_vT * m_dt;
    double s[10];
    SumOverAtomRanges<10>(s, [&](int first, int end, double* acc) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const size_t o = 3 * (size_t)i;
            double* v = m_vx.data() + o;
            double* x = m_x.data() + o;
            const double* vp = m_vx_prev.data() + o;
            const double* vn = m_vx_new.data() + o;
            const double* xc = m_xc.data() + o;
            const double u[3] = {0.5 * (v[0] + vp[0]), 0.5 * (v[1] + vp[1]), 0.5 * (v[2] + vp[2])};
            double qu[3];
            applyBoxRate(qa, u, qu);
            for (int a = 0; a < 3; a++) v[a] = vn[a] - qu[a] - fric * u[a];
            const double c[3] = {0.5 * (x[0] + xc[0]), 0.5 * (x[1] + xc[1]), 0.5 * (x[2] + xc[2])};
            double qc[3];
            applyBoxRate(qb, c, qc);
            for (int a = 0; a < 3; a++) x[a] = xc[a] + dt * v[a] + qc[a];
            const double m = m_mass[(size_t)i];
            acc[9] += m * (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (int a = 0; a < 3; a++)
                for (int b = 0; b < 3; b++) acc[3 * a + b] += m * v[a] * v[b];
        }
    });
    SumPressureParts(s, 10, tm_mpisum6);
    for (int k = 0; k < 9; k++) t[k] = 0.25 * pfac * s[k];
    return s[9];
}

void CmdCore::DoNPTCouplingModXC(const double* qb)
{
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            double* xc = m_xc.data() + 3 * (size_t)i;
            const double* x = m_x.data() + 3 * (size_t)i;
            const double c[3] = {0.5 * (xc[0] + x[0]), 0.5 * (xc[1] + x[1]), 0.5 * (xc[2] + x[2])};
            double qc[3];
            applyBoxRateT(qb, c, qc);
            for (int a = 0; a < 3; a++) xc[a] += qc[a];
        }
    });
}

double CmdCore::DoNPTCouplingNewVel(double* s2)
{
    const double rdt = 1.0 / m_dt;
    double s[2];
    SumOverAtomRanges<2>(s, [&](int first, int end, double* acc) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double f = m_ScalFacV[(size_t)i];
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) {
                m_vx_new[k] = (m_x[k] - m_xc[k]) * rdt;
                m_vx[k] = (m_vx_new[k] + m_vx_prev[k]) * f;
            }
            const double m = m_mass[(size_t)i];
            const double* v = m_vx.data() + 3 * (size_t)i;
            const double* vn = m_vx_new.data() + 3 * (size_t)i;
            acc[0] += m * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            acc[1] += m * (vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2]);
        }
    });
    SumPressureParts(s, 2, tm_mpisum7);
    *s2 = s[1];
    return s[0];
}

// One pass of the cell: the box and the piston velocities back at the start
// of the step, the piston velocities driven by the pressure difference D
// (atm), the random force and the friction; the cell takes its new
// parameters; qa is the mid-step box rate times the inverse start box, qb
// the displacement of the box per step times the inverse mid-step box.
void CmdCore::DoNPTCouplingMoveCell(const CmdCtrlPara& cp, const double* D, const double* H0, const double* velP0,
                                    double V0, double* pmid, double* qa, double* qb)
{
    CmdCoupling& c = m_coupling;
    CnumMatrixUtility mu;
    const int F = m_cell.GetNumDegFree();
    for (int k = 0; k < 6; k++) m_cell.m_xtlabc[k] = H0[k], c.m_velP[k] = velP0[k];
    m_cell.ComputeXTLINV();
    double Hinv0[6], Fm[9], Fc[6];
    for (int k = 0; k < 6; k++) Hinv0[k] = m_cell.m_xtlinv[k];
    mu.M33xL33(Fm, D, Hinv0);
    m_cell.GetForceTensor(Fm, Fc);
    for (int j = 0; j < F; j++) {
        const double pold = c.m_velP[j];
        const double N = CmdCoupling::DoLngRanForce(&m_random, cp.irandgs);
        c.m_velP[j] = pold * c.m_ScalFacPreVP + c.m_scalfacprev[j] * c.m_ScalFacDx * N;
        // a mass at machine precision freezes its parameter
        if (c.m_massPmat[j] > MACEPSILONd)
            c.m_velP[j] += c.m_ScalFacDx * Fc[j] * kAtmA3 * V0 / c.m_massPmat[j];
        else
            c.m_velP[j] = 0.0;
        pmid[j] = (pold + c.m_velP[j]) * c.m_scalfacV;
    }
    double xtl[6] = {0, 0, 0, 0, 0, 0}, xtlmid[6] = {0, 0, 0, 0, 0, 0};
    m_cell.GetXTL(xtl);
    for (int j = 0; j < F; j++) {
        xtl[j] += c.m_velP[j];
        xtlmid[j] = xtl[j] - 0.5 * c.m_velP[j];
    }
    double Hmid[6], Hd[6];
    m_cell.SetXTL(pmid, Hmid);
    mu.L33xL33(qa, Hmid, Hinv0);
    m_cell.SetXTL(c.m_velP, Hd);
    m_cell.PutXTL(xtlmid);
    mu.L33xL33(qb, Hd, m_cell.m_xtlinv);
    m_cell.PutXTL(xtl);
}

// One piston step after the leap-frog step and its pressure evaluation.
void CmdCore::DoNPTCoupling(const CmdCtrlPara& cp, long step)
{
    CmdCoupling& c = m_coupling;
    m_cell.StoreABC();
    // the processes keep one cell: process 0's shape now and then, against
    // the drift of rounding
    if (CmpiUtility::IsParallel() && step % 100 == 0) {
        CmpiUtility::MpiBcast(m_cell.m_xtlabc, 6, 0);
        m_cell.sync();
    }
    const double V0 = m_cell.GetVolume(), pfac = kPressureUnit / V0;
    const double ET = kHalfBoltzmann * c.m_refT * m_ndegf, dt = m_dt;
    double H0[6], velP0[6], pmid[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 6; k++) H0[k] = m_cell.m_xtlabc[k], velP0[k] = c.m_velP[k];
    const double vT0 = c.m_vT;
    double fT0 = c.m_fT;
    double D0[9], Dr[9], D[9], Qa[9], Qb[9];
    for (int k = 0; k < 9; k++) D0[k] = m_pressure[k] - c.m_refP[k];
    double S = DoNPTCouplingCalcDelpr(Dr, pfac);
    for (int k = 0; k < 9; k++) Dr[k] += D0[k], D[k] = D0[k];
    for (int pass = 0; pass < c.m_nIter; pass++) {
        DoNPTCouplingMoveCell(cp, D, H0, velP0, V0, pmid, Qa, Qb);
        c.m_fT = 2.0 * dt * (0.5 * S - ET) / c.m_massT;
        if ((step == 0 || !c.m_bfTinit) && std::fabs(fT0) < MACEPSILONd) {
            c.m_bfTinit = true;
            fT0 = c.m_fT;
        }
        c.m_vT = 0.5 * (fT0 + c.m_fT) + vT0;
        S = DoNPTCouplingCalcDelp(D, pfac, Qa, Qb);
        for (int k = 0; k < 9; k++) D[k] += Dr[k];
    }
    // the moved cell as its state file gives it back (exact continuation)
    m_cell.Reinit();
    if (IsShakeEnabled()) DoShakeOld(true, true, false);
    DoNPTCouplingModXC(Qb);
    if (IsShakeEnabled()) DoShakeOld(false, true, false);
    double S2 = 0.0;
    const double S1 = DoNPTCouplingNewVel(&S2);
    c.m_fT = 2.0 * dt * (0.5 * S1 - ET) / c.m_massT;
    c.m_vT = 0.5 * (c.m_fT + fT0) + vT0;

    const double Pref = (c.m_refP[0] + c.m_refP[4] + c.m_refP[8]) * (1.0 / 3.0);
    double ke = 0.0;
    for (int j = 0; j < m_cell.GetNumDegFree(); j++) ke += c.m_massPmat[j] * pmid[j] * pmid[j] / (2.0 * dt * dt);
    m_ene[ENE_PISTONKE] = ke + 0.5 * c.m_massT * c.m_vT * c.m_vT;
    m_ene[ENE_VOLUME] = m_cell.GetVolume();
    for (int k = 0; k < 9; k++) m_pressure[k] = c.m_refP[k] + D[k];
    m_ene[ENE_SURFT] = kSurfTension * H0[5] * (m_pressure[8] - 0.5 * (m_pressure[0] + m_pressure[4]));
    m_ene[ENE_PISTONPE] = 2.0 * ET * c.m_xT + Pref * V0 * kAtmA3;
    c.m_xT += dt * c.m_vT + 0.5 * dt * c.m_fT;
    m_bene[ENE_PISTONPE] = m_bene[ENE_PISTONKE] = m_bene[ENE_SURFT] = true;
}
