// Virial and pressure of constant-pressure dynamics.
//
// One sign convention holds throughout: the virial accumulator (m_virial,
// nine values row-major, kcal/mol) is W[3a+b] = -sum x_a g_b over every
// contribution added to it: the atom virial of the evaluation, the image
// correction of the pair kernels (-P (x) g of each image gradient), the
// reciprocal-space virial and the constraint virial of SHAKE.  Then
// P = (W + K) * 68568.26110958394 / V in atm, K the kinetic tensor.
#include <cmath>
#include <cstdio>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdcore_team.h"

namespace {

const double kPressureUnit = 68568.26110958394;  // kcal/mol/A^3 -> atm

void virialOver(const double* x, const double* g, int first, int end, double* out)
{
    for (int k = 0; k < 9; k++) out[k] = 0.0;
    for (int i = first; i < end; i++) {
        const double* xi = x + 3 * (size_t)i;
        const double* gi = g + 3 * (size_t)i;
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) out[3 * a + b] -= xi[a] * gi[b];
    }
}

}  // namespace

// ------------------------------------------------------------ virial sums

void CmdCore::CalcVirals(const double* x, const double* g, int n, double* out) const
{
    if (n != m_natoms) return virialOver(x, g, 0, n, out);
    SumOverAtomRanges<9>(out, [&](int first, int end, double* s) { virialOver(x, g, first, end, s); });
}

void CmdCore::CalcViralsD(const double* x, const double* g, int n, double* out) const
{
    CalcVirals(x, g, n, out);
}

// Before the gradients go to their owners a process holds its own share of
// the gradient of every atom its terms touched, at positions every process
// shares: its share of the virial runs over all atoms.
void CmdCore::CalcViralsE(const double* x, const double* g, int n, double* out) const
{
    virialOver(x, g, 0, n, out);
}

void CmdCore::SumPressureParts(double* v, int n, int timer) const
{
    if (!CmpiUtility::IsParallel()) return;
    CmdTimerUtility::Start(timer);
    CmpiUtility::MpiAllSummation(v, n);
    CmdTimerUtility::Stop(timer);
}

void CmdCore::DoEnergyVirialInternal(double* out)
{
    if (CmpiUtility::IsParallel())
        CalcViralsE(m_x.data(), m_grad, m_natoms, out);
    else
        CalcVirals(m_x.data(), m_grad, m_natoms, out);
    for (int k = 0; k < 9; k++) m_virial[k] += out[k];
}

// The constraint force of atom i is m_i (v_con - v_free) / dt, that is
// (m_vx_new - m_vx) / m_ScalFacDx; its virial x (x) f is taken at the start
// positions m_xc, where SHAKE imposed the constraint directions.
void CmdCore::AddConstraintVirial()
{
    CalcDxByShake();
    double w[9];
    CalcViralsD(m_xc.data(), m_vx.data(), m_natoms, w);
    for (int k = 0; k < 9; k++) m_virial[k] -= w[k];
}

// ----------------------------------------------------------- pressure

void CmdCore::EvaluatePressure()
{
    m_ene[ENE_VIRIALI] = (m_virial[0] + m_virial[4] + m_virial[8]) * (1.0 / 3.0);
    m_bene[ENE_VIRIALI] = true;
    if (CmpiUtility::IsParallel()) {
        CmdTimerUtility::Start(tm_mpisum);
        CmpiUtility::MpiAllSummation(&m_ene[ENE_VIRIALI], 1);
        CmdTimerUtility::Stop(tm_mpisum);
    }
    CalcPressure();
}

// kinetic tensor of the two half-step velocities around the step
void CmdCore::CalcPressureV()
{
    double K[9];
    SumOverAtomRanges<9>(K, [&](int first, int end, double* k) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double m = 0.5 * m_mass[(size_t)i];
            const double* vp = m_vx_prev.data() + 3 * (size_t)i;
            const double* vn = m_vx_new.data() + 3 * (size_t)i;
            for (int a = 0; a < 3; a++)
                for (int b = a; b < 3; b++) k[3 * a + b] += m * (vp[a] * vp[b] + vn[a] * vn[b]);
        }
    });
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < a; b++) K[3 * a + b] = K[3 * b + a];
    for (int k = 0; k < 9; k++) m_pressure[k] = K[k];
}

void CmdCore::CalcPressure()
{
    CalcPressureV();
    const double V = m_cell.GetVolume();
    const double f = V > 0.0 ? kPressureUnit / V : 0.0;
    for (int k = 0; k < 9; k++) m_pressure[k] = (m_virial[k] + m_pressure[k]) * f;
    SumPressureParts(m_pressure, 9, tm_mpisum8);
    m_ene[ENE_PRESSUREI] = (m_pressure[0] + m_pressure[4] + m_pressure[8]) * (1.0 / 3.0);
    m_bene[ENE_PRESSUREI] = true;
    for (int k = 0; k < 9; k++) m_pressureI[k] = m_pressure[k];
}

void CmdCore::PrintViralInter(FILE* fp) const
{
    if (!fp) return;
    const double* P = m_pressureI;
    const int w = CsysUtility::GetMaxLength(P, 9);
    if (w > 10) {
        fprintf(fp, " PIXX= %15.8e PIYY= %15.8e PIZZ= %15.8e\n", P[0], P[4], P[8]);
        fprintf(fp, " PIXY= %15.8e PIXZ= %15.8e PIYZ= %15.8e\n", P[1], P[2], P[5]);
    } else {
        const int v = w + 10;
        fprintf(fp, " PIXX= %*.4f PIYY= %*.4f PIZZ= %*.4f\n", v, P[0], v, P[4], v, P[8]);
        fprintf(fp, " PIXY= %*.4f PIXZ= %*.4f PIYZ= %*.4f\n", v, P[1], v, P[2], v, P[5]);
    }
    if (m_ene[ENE_DENSITY] > 1e-10) fprintf(fp, " Density= %g g/mL\n", m_ene[ENE_DENSITY]);
}

const char* CmdCore::ConstantPressureRefusal(const CmdCtrlPara& cp) const
{
    if (!m_cell.IsValid() || m_cell.GetNumDegFree() < 1)
        return "constant pressure (NPT) needs a valid periodic cell: set one with the cell command";
    if (cp.iintegrationtype != INTEG_LEAPFROG) return "constant pressure (NPT) needs the leap-frog integrator";
    if (!(cp.tmass > 0.0)) return "constant pressure (NPT) needs a positive thermostat mass tmass";
    return nullptr;
}
