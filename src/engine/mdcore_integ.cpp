// The per-atom propagation loops the integrators (CmdLeapFrog in
// mdleapfrog.cpp, plain or the Brunger-Brooks-Karplus form under the
// Langevin thermostat, and CmdVelocityVerlet in mdvverlet.cpp) are made
// of, their per-atom factors, the Langevin random forces and the SHAKE call
// of a step.  Every per-atom loop runs over this process's range (in tavir_mt:
// over every thread's range at once) and leaves fixed atoms alone unless it
// says otherwise.
#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdcore_team.h"
#include "engine/mdctrlpara.h"
#include "engine/mdleapfrog.h"
#include "engine/mdvverlet.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kAkmaPerPs;
using mdconst::kBoltzmann;
using mdconst::kTwoPi;

}  // namespace

// ------------------------------------------------------ propagation factors

void CmdCore::InitPropFactors(const CmdCtrlPara& cp)
{
    // The factors follow from the reference temperature and the time step, so they must be set
    // again whenever either changes. m_amass multiplies where a mass would divide, so it acts as
    // the inverse mass.
    m_kT = cp.tref * kBoltzmann;
    m_dt = cp.timestep * kAkmaPerPs;
    const bool langevin = cp.itcouplingtype == TCOUPLING_LANGEVIN;
    for (int i = 0; i < m_natoms; i++) {
        const size_t k = (size_t)i;
        if (!langevin) {
            // Without friction the three factors reduce the shared loops to plain leap-frog:
            // DoLeapFrogPropNewVel gives v - dt * m_amass * gradient, and CalcVelocitiesForKE
            // takes the simple mean of the two half-step velocities.
            m_ScalFacDx[k] = m_dt * m_amass[k];
            m_ScalFacPreV[k] = 1.0;
            m_ScalFacV[k] = 0.5;
            continue;
        }
        // Two numberings meet here: m_fric and m_ScalFacRanForce are indexed by topology order t,
        // the other factors and the masses by the internal index k. Mixing them would give an atom
        // the friction of another one.
        const size_t t = (size_t)m_listsN2O[k];
        // a negative friction would make the random force imaginary
        const double g = std::max(0.0, m_fric[t] * cp.timestep);
        // The friction term is centred on the step, half of it on each side, which gives the
        // divisor 1 + g/2. With g = 0.2 the old velocity is scaled by 0.9 / 1.1 = 0.818, the
        // gradient term is divided by 1.1, and m_ScalFacV becomes 0.5 * sqrt(1.1) = 0.524. With g
        // = 0 all three equal the factors of the plain branch.
        m_ScalFacDx[k] = m_dt / (1.0 + 0.5 * g) * m_amass[k];
        m_ScalFacPreV[k] = (1.0 - 0.5 * g) / (1.0 + 0.5 * g);
        m_ScalFacV[k] = 0.5 * std::sqrt(1.0 + 0.5 * g);
        // Standard deviation of each component of the random force. As g is friction times step,
        // dividing by m_dt outside the root leaves a force that grows as the step shrinks. A zero
        // step gives no force instead of a division by zero.
        m_ScalFacRanForce[t] = m_dt > 0.0 ? std::sqrt(2.0 * m_kT * m_mass[k] * g) / m_dt : 0.0;
    }
}

// ------------------------------------------------------------ small pieces

void CmdCore::StoreCurrentPosition(double* dst, bool all)
{
    // The copy keeps the atoms' offsets, so dst is laid out like the full coordinate array even if
    // only one process's part is written. Fixed atoms are copied too.
    int first = 0, end = m_natoms;
    if (!all && CmpiUtility::IsParallel()) ProcRange(&first, &end);
    std::copy(m_x.data() + 3 * (size_t)first, m_x.data() + 3 * (size_t)end, dst + 3 * (size_t)first);
}

void CmdCore::RestorePosition(bool all)
{
    // Reads back m_xc, so the same range must have been stored there before; with all false in a
    // parallel run, the atoms of other processes keep what m_x holds.
    int first = 0, end = m_natoms;
    if (!all && CmpiUtility::IsParallel()) ProcRange(&first, &end);
    std::copy(m_xc.data() + 3 * (size_t)first, m_xc.data() + 3 * (size_t)end, m_x.data() + 3 * (size_t)first);
}

void CmdCore::StoreAtomRelaventArray(const double* src, double* dst, bool all)
{
    int first = 0, end = m_natoms;
    if (!all && CmpiUtility::IsParallel()) ProcRange(&first, &end);
    std::copy(src + 3 * (size_t)first, src + 3 * (size_t)end, dst + 3 * (size_t)first);
}

void CmdCore::SaveOldVelocity()
{
    // The swap saves a copy but leaves the older velocities in m_vx_new, which must be overwritten
    // before they are read as new. A data() pointer taken before the swap follows its buffer and
    // afterwards belongs to the other vector. The parallel branch copies, and m_vx_new stays as it
    // was.
    if (!CmpiUtility::IsParallel()) {
        m_vx_prev.swap(m_vx_new);
        return;
    }
    StoreAtomRelaventArray(m_vx_new.data(), m_vx_prev.data(), false);
}

void CmdCore::DoLeapFrogPropStoreVel()
{
    // Keeps the half-step velocities as they are before constraints change m_vx_new; CalcDxByShake
    // takes its difference against this copy.
    StoreAtomRelaventArray(m_vx_new.data(), m_vx.data(), false);
}

void CmdCore::DoLeapFrogPropNewX(double* out, const double* base, const double* vel)
{
    // out and base may be the same array, as in DoVVerletPropagatePos, because each component
    // reads only its own old value. Fixed atoms are not written, so a separate out must already
    // hold their positions.
    const double dt = m_dt;
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) out[k] = base[k] + dt * vel[k];
        }
    });
}

void CmdCore::DoLeapFrogPropNewVel()
{
    // The __restrict promises hold because the new velocities, the previous ones and the gradient
    // are separate arrays; passing overlapping storage here would let the compiler reorder reads
    // and writes wrongly.
    double* __restrict vn = m_vx_new.data();
    const double* __restrict vp = m_vx_prev.data();
    const double* __restrict g = m_grad;
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            // m_grad is the energy gradient, the negative of the force, hence the minus sign.
            // Friction enters only through the two factors, so the loop serves both forms of
            // leap-frog.
            const double a = m_ScalFacPreV[(size_t)i], b = m_ScalFacDx[(size_t)i];
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) vn[k] = a * vp[k] - b * g[k];
        }
    });
}

void CmdCore::CalcNewVelAfterShake()
{
    // Velocities are rebuilt from the distance actually moved, which includes the shift made by
    // the constraints. m_xc must still hold the positions at the start of the step. With m_dt =
    // 0.04, a move of 0.002 gives 0.05. Fixed atoms are set to zero here, not skipped.
    const double rdt = 1.0 / m_dt;
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            const bool fixed = m_ifixed[(size_t)i] == 1;
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++)
                m_vx_new[k] = fixed ? 0.0 : (m_x[k] - m_xc[k]) * rdt;
        }
    });
}

void CmdCore::CalcDxByShake()
{
    // On entry m_vx must hold the unconstrained half-step velocities and m_vx_new the constrained
    // ones. Dividing their difference by the factor that turns a force into a velocity change
    // yields the constraint force, which replaces m_vx. Until CalcVelocitiesForKE runs, m_vx
    // therefore holds no velocities.
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            const double f = m_ScalFacDx[(size_t)i];
            // A zero factor, from a zero inverse mass or a zero step, would divide by zero; such
            // an atom gets no constraint force.
            const bool zero = m_ifixed[(size_t)i] == 1 || f == 0.0;
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++)
                m_vx[k] = zero ? 0.0 : (m_vx_new[k] - m_vx[k]) / f;
        }
    });
}

void CmdCore::CalcVelocitiesForKE()
{
    double* __restrict v = m_vx.data();
    const double* __restrict vn = m_vx_new.data();
    const double* __restrict vp = m_vx_prev.data();
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            // For the plain form this is the mean of the velocities half a step before and after
            // the positions; under Langevin the factor is larger to make up for the damping in
            // them.
            const double s = m_ScalFacV[(size_t)i];
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) v[k] = (vn[k] + vp[k]) * s;
        }
    });
}

void CmdCore::CalcNewVelWithFact(double* v, const double* base, double s)
{
    // v is both input and output: it enters as the term to be scaled and leaves as base - s * v. A
    // second call therefore does not repeat the first.
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) v[k] = base[k] - s * v[k];
        }
    });
}

void CmdCore::DoShakeOld(bool correctX, bool, bool)
{
    // The flag swaps the roles of the two position arrays: true hands over m_x as the first set
    // and m_xc as the second, false the reverse.
    double* x = correctX ? m_x.data() : m_xc.data();
    const double* xc = correctX ? m_xc.data() : m_x.data();
    CmdTimerUtility::Start(tm_shake);
    m_shake.DoShakeByGroup(m_natoms, x, xc, m_amass.data(), m_ifixed.data(), m_listsO2N.data(), false,
                           m_iastarts.data(), m_iaends, nullptr);
    CmdTimerUtility::Stop(tm_shake);
}

void CmdCore::DoShakeVelocities(double* v)
{
    CmdTimerUtility::Start(tm_shake);
    m_shake.DoShakeVelocities(m_natoms, m_x.data(), v, m_amass.data(), m_ifixed.data(), m_dt);
    CmdTimerUtility::Stop(tm_shake);
}

// ------------------------------------------------------- leap-frog, first step

void CmdCore::CalcVelocitiesForFirstStep()
{
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            const size_t a = (size_t)i;
            if (m_ifixed[a] == 1) continue;
            const double b = 0.5 * m_dt * m_amass[a];
            // The half step back adds the gradient and the half step forward subtracts it, so it
            // cancels in their sum. CalcVelocitiesForKE then returns the starting m_vx exactly:
            // under Langevin the product is (1 + g/2) * (1 + m_ScalFacPreV) / 2 = 1, and in the
            // plain form (v + v) * 0.5 = v.
            const double s = 2.0 * m_ScalFacV[a];
            for (size_t k = 3 * a; k < 3 * a + 3; k++) {
                m_vx_prev[k] = s * m_vx[k] + b * m_grad[k];
                m_vx_new[k] = s * m_ScalFacPreV[a] * m_vx[k] - b * m_grad[k];
            }
        }
    });
}

void CmdCore::InitLeapFrogLeapBackward()
{
    // Moves m_x in place to one step earlier. The current positions must be in m_xc first, since
    // the two following InitLeapFrog helpers read them from there.
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) m_x[k] -= m_dt * m_vx_prev[k];
        }
    });
}

void CmdCore::InitLeapFrogRecalcVelocities()
{
    // Expects the current positions in m_xc and the earlier ones in m_x. If the earlier ones have
    // been constrained, the backward velocities found here obey the constraints too.
    const double rdt = 1.0 / m_dt;
    // both passes read only the thread's own atoms: one loop
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) m_vx_prev[k] = (m_xc[k] - m_x[k]) * rdt;
        }
        // Starts from the m_vx_prev just rebuilt, so it must follow the first loop. The forward
        // half-step velocities go to m_vx, not to m_vx_new.
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double a = m_ScalFacPreV[(size_t)i], b = m_ScalFacDx[(size_t)i];
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++)
                m_vx[k] = a * m_vx_prev[k] - b * m_grad[k];
        }
    });
}

// The base is m_xc because m_x may hold the positions one step back; starting from m_x would end
// at the current positions instead of the next.
void CmdCore::InitLeapFrogLeapForward() { DoLeapFrogPropNewX(m_x.data(), m_xc.data(), m_vx_new.data()); }

// ---------------------------------------------------------- velocity Verlet

void CmdCore::DoVVerletPropagateVelhalf(long)
{
    // Advances the velocities by half a step only; a full step needs this once with the gradient
    // at the old positions and once with that at the new ones.
    const double h = 0.5 * m_dt;
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double b = h * m_amass[(size_t)i];
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) m_vx[k] -= b * m_grad[k];
        }
    });
}

void CmdCore::DoVVerletPropagatePos(long) { DoLeapFrogPropNewX(m_x.data(), m_x.data(), m_vx.data()); }

void CmdCore::CalcNewVelAfterShakeVV(const double* xfree)
{
    // xfree must be the positions after propagation but before the constraints. Only the shift
    // made by the constraints is added: with m_dt = 0.04, a shift of -0.001 changes the velocity
    // by -0.025.
    const double rdt = 1.0 / m_dt;
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (size_t k = 3 * (size_t)i; k < 3 * (size_t)i + 3; k++) m_vx[k] += (m_x[k] - xfree[k]) * rdt;
        }
    });
}

// ------------------------------------------------- the integrators' steps

void CmdCore::InitLeapFrog(const CmdCtrlPara& cp, long step) { CmdLeapFrog(*this).FirstStep(cp, step); }
// The integrator object lives for this one call, so whatever must last from step to step has to be
// kept in CmdCore.
void CmdCore::DoLeapFrogProp(const CmdCtrlPara& cp, long step) { CmdLeapFrog(*this).Step(cp, step); }
bool CmdCore::InitVVerlet(const CmdCtrlPara& cp, long step) { return CmdVelocityVerlet(*this).Start(cp, step); }
void CmdCore::DoVVerletPropagateStage1(const CmdCtrlPara& cp, long step)
{
    CmdVelocityVerlet(*this).BeforeForces(cp, step);
}
void CmdCore::DoVVerletPropagateStage2(const CmdCtrlPara& cp, long step)
{
    CmdVelocityVerlet(*this).AfterForces(cp, step);
}

// ------------------------------------------------------ Langevin random forces

// U0..U3 of every mobile atom in topology order, and its partner P: the
// first atom of a pair draws four numbers (P = -1), the second two and
// takes the spare normal number of the first's second Box-Muller pair.
void CmdCore::DrawLangevinNumbers(const CmdCtrlPara& cp)
{
    // The buffer is used as five blocks of n: four of random numbers, then the partners, so it
    // needs room for 5n values. Drawing serially in topology order ties an atom's numbers to
    // neither the internal order nor the number of threads.
    const size_t n = (size_t)m_natoms;
    double* U = m_buffera.data();
    double* P = U + 4 * n;
    long open = -1;  // the first atom of a pair still without partner
    for (size_t t = 0; t < n; t++) {
        // Fixed atoms are passed over before pairing. With five atoms and atom 1 fixed, the pairs
        // are (0, 2) and (3, 4): P[0] = -1, P[2] = 0, P[3] = -1, P[4] = 3. If the mobile count is
        // odd, the last atom has no second and its spare number goes unused.
        if (m_ifixed[(size_t)m_listsO2N[t]] == 1) continue;
        if (open < 0) {
            for (int k = 0; k < 4; k++) U[k * n + t] = m_random.GenRanNum(cp.irandgs);
            P[t] = -1.0;
            open = (long)t;
        } else {
            U[t] = m_random.GenRanNum(cp.irandgs);
            U[n + t] = m_random.GenRanNum(cp.irandgs);
            P[t] = (double)open;
            open = -1;
        }
    }
}

void CmdCore::DoLngRanForce2(const CmdCtrlPara& cp)
{
    // Must run before the threaded loop, since it advances the shared generator and fills the
    // blocks that all threads read.
    DrawLangevinNumbers(cp);
    const size_t n = (size_t)m_natoms;
    const double* U = m_buffera.data();
    const double* P = U + 4 * n;
    // the numbers were drawn above in topology order; each thread only
    // reads them (a partner's spare number too) and writes its own atoms
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const size_t t = (size_t)m_listsN2O[(size_t)i];
            const double f = m_ScalFacRanForce[t];
            // Box-Muller: two uniform numbers give two independent normal ones. The logarithm
            // needs a number above zero. r already contains the atom's force factor f, while the
            // values built from the second pair are multiplied by f separately.
            const double r = std::sqrt(-2.0 * std::log(U[t])) * f;
            const double a = kTwoPi * U[n + t];
            double R[3];
            if (P[t] < 0.0) {
                R[0] = r * std::cos(a);
                R[1] = r * std::sin(a);
                R[2] = std::sqrt(-2.0 * std::log(U[2 * n + t])) * std::cos(kTwoPi * U[3 * n + t]) * f;
            } else {
                const size_t p = (size_t)P[t];
                // The sine here completes the partner's second pair, whose cosine the partner
                // used. It is scaled by this atom's own f, since mass and friction may differ
                // between the two.
                R[0] = std::sqrt(-2.0 * std::log(U[2 * n + p])) * std::sin(kTwoPi * U[3 * n + p]) * f;
                R[1] = r * std::cos(a);
                R[2] = r * std::sin(a);
            }
            // The random force joins the gradient, so this must come after the gradient is
            // computed and before the velocities are advanced. Its sign does not matter, as the
            // distribution is symmetric about zero.
            for (int d = 0; d < 3; d++) m_grad[3 * (size_t)i + d] += R[d];
        }
    });
}

void CmdCore::DoLngRanForce(const CmdCtrlPara& cp)
{
    int first, end;
    ProcRange(&first, &end);
    // Holds the unscaled normal number an even atom leaves for the odd one after it, so the loop
    // must run in order and may skip no draw. Atoms 0, 1, 2 draw 4, 2 and 4 numbers. Scaling by f
    // comes last, so a spare takes the factor of the atom that uses it.
    double spare = 0.0;
    for (int i = 0; i < m_natoms; i++) {
        const bool even = i % 2 == 0;
        // the numbers of atoms outside the range are drawn and dropped, so
        // that every process stays in step with the generator
        double u[4];
        for (int k = 0; k < (even ? 4 : 2); k++) u[k] = m_random.GenRanNum(cp.irandgs);
        const double f = m_ScalFacRanForce[(size_t)i];
        double R[3];
        if (even) {
            const double r1 = std::sqrt(-2.0 * std::log(u[0])), r2 = std::sqrt(-2.0 * std::log(u[2]));
            R[0] = r1 * std::cos(kTwoPi * u[1]);
            R[1] = r1 * std::sin(kTwoPi * u[1]);
            R[2] = r2 * std::cos(kTwoPi * u[3]);
            spare = r2 * std::sin(kTwoPi * u[3]);
        } else {
            const double r = std::sqrt(-2.0 * std::log(u[0]));
            R[0] = spare;
            R[1] = r * std::cos(kTwoPi * u[1]);
            R[2] = r * std::sin(kTwoPi * u[1]);
        }
        if (i < first || i >= end) continue;
        for (int d = 0; d < 3; d++) m_grad[3 * (size_t)i + d] += R[d] * f;
    }
}
