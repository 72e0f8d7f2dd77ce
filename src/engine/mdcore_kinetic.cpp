// Kinetic energy, temperature, degrees of freedom, initial velocities and
// the centre-of-mass motion of the engine's atoms.
#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdcore_team.h"
#include "engine/mdctrlpara.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kBoltzmann;
using mdconst::kTwoPi;

// freeTR must hold six flags; the first three are the translations along x, y and z, as
// StopRotationTranslation reads them.
int countFreeMotions(const bool* freeTR)
{
    int n = 0;
    for (int k = 0; k < 6; k++) n += freeTR[k] ? 1 : 0;
    return n;
}

// centre of mass from the ten sums; a massless set gives zeros
void finishMassCenter(const double* s, double* center, double* vel, double* angmom, double* mass)
{
    const double M = s[0];
    *mass = M;
    // Zeroing first leaves all outputs defined when the next line returns early. That test is
    // written as a negation so that a NaN mass also returns.
    for (int d = 0; d < 3; d++) center[d] = vel[d] = angmom[d] = 0.0;
    if (!(M > 0.0)) return;
    for (int d = 0; d < 3; d++) {
        center[d] = s[1 + d] / M;
        vel[d] = s[4 + d] / M;
    }
    // L about the centre: L0 - M (c x V)
    const double* c = center;
    const double* V = vel;
    // The sums give the angular momentum about the origin, so the part carried by the centre's own
    // motion is taken off. A single atom of mass 2 at (1, 0, 0) with velocity (0, 3, 0) has s[9] =
    // 6 and M (c x V) = 6, leaving 0 about its own centre.
    angmom[0] = s[7] - M * (c[1] * V[2] - c[2] * V[1]);
    angmom[1] = s[8] - M * (c[2] * V[0] - c[0] * V[2]);
    angmom[2] = s[9] - M * (c[0] * V[1] - c[1] * V[0]);
}

// adds atom a's contribution to the ten centre-of-mass sums
inline void addMassCenter(double* s, const double* x, const double* v, double m)
{
    // Layout shared with finishMassCenter: mass in 0, mass-weighted position in 1 to 3, momentum
    // in 4 to 6, angular momentum about the origin in 7 to 9. Nothing is divided here, so partial
    // sums of threads and processes can simply be added.
    s[0] += m;
    for (int d = 0; d < 3; d++) {
        s[1 + d] += m * x[d];
        s[4 + d] += m * v[d];
    }
    s[7] += m * (x[1] * v[2] - x[2] * v[1]);
    s[8] += m * (x[2] * v[0] - x[0] * v[2]);
    s[9] += m * (x[0] * v[1] - x[1] * v[0]);
}

void logMassCenter(const double* c, const double* V, const double* L, double M)
{
    CsysUtility::logp(" Total Mass %.4f\n", M);
    CsysUtility::logp(" Center of Mass: %.6f %.6f %.6f\n", c[0], c[1], c[2]);
    CsysUtility::logp(" System Velocity: %.6f %.6f %.6f\n", V[0], V[1], V[2]);
    // The energy of the centre's motion alone, not the sum over the atoms.
    CsysUtility::logp(" System Kinetic Energy: %.6f\n", 0.5 * M * (V[0] * V[0] + V[1] * V[1] + V[2] * V[2]));
    CsysUtility::logp(" System Angular Momentum: %.6f %.6f %.6f\n", L[0], L[1], L[2]);
}

}  // namespace

void CmdCore::ProcRange(int* first, int* end) const
{
    // one process owns every atom; in tavir_mt m_iastarts holds the threads'
    // blocks, which are not a process's share
    if (!CmpiUtility::IsParallel() || m_iastarts.empty()) {
        *first = 0;
        *end = m_natoms;
        return;
    }
    // The range is half open: end is one past the last atom, as the loops over it expect.
    const int p = CmpiUtility::GetNodeID();
    *first = m_iastarts[(size_t)p];
    *end = m_iaends[p];
}

// ------------------------------------------------------- kinetic energy

double CmdCore::CalcKineticEnergy(bool withNew)
{
    // Both sums are of m v^2, twice the kinetic energy: s[0] over m_vx and s[1] over m_vx_new.
    double s[2];
    const double* v = m_vx.data();
    const double* vn = m_vx_new.data();
    SumOverAtomRanges<2>(s, [&](int first, int end, double* acc) {
        double s0 = 0.0, s1 = 0.0;
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double m = m_mass[(size_t)i];
            const double* a = v + 3 * (size_t)i;
            s0 += m * (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            if (withNew) {
                const double* b = vn + 3 * (size_t)i;
                s1 += m * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
            }
        }
        acc[0] = s0;
        acc[1] = s1;
    });
    if (CmpiUtility::IsParallel()) {
        // The sum across processes must finish before the temperature is formed, or each process
        // would get one from its own atoms only. Without withNew the second value is not needed
        // and stays out of the message.
        CmdTimerUtility::Start(tm_mpisum);
        CmpiUtility::MpiAllSummation(s, withNew ? 2 : 1);
        CmdTimerUtility::Stop(tm_mpisum);
    }
    // no degree of freedom (every atom fixed): no temperature, not NaN
    m_ene[ENE_TEMPERATURE] = m_ndegf > 0 ? s[0] / (m_ndegf * kBoltzmann) : 0.0;
    // Halved here, whereas the temperature above uses the full sum, since m v^2 summed equals
    // m_ndegf * k * T.
    m_ene[ENE_KINETIC] = 0.5 * s[0];
    m_bene[ENE_TEMPERATURE] = m_bene[ENE_KINETIC] = true;
    // The value for the new velocities is returned unhalved and is not stored in m_ene; only m_vx
    // determines the stored energy and temperature.
    return withNew ? s[1] : 0.0;
}

double CmdCore::CalcKineticEnergyOnly(const double* v) const
{
    // Returns the sum of m v^2, not half of it, for whatever velocity array is passed, and leaves
    // the stored energies alone. A caller wanting the energy must halve it.
    double s;
    SumOverAtomRanges<1>(&s, [&](int first, int end, double* acc) {
        double s0 = 0.0;
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            const double* a = v + 3 * (size_t)i;
            s0 += m_mass[(size_t)i] * (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        }
        acc[0] = s0;
    });
    if (CmpiUtility::IsParallel()) {
        CmdTimerUtility::Start(tm_mpisum);
        CmpiUtility::MpiAllSummation(&s, 1);
        CmdTimerUtility::Stop(tm_mpisum);
    }
    return s;
}

int CmdCore::DegreesOfFreedom() const
{
    // a constraint between two fixed atoms takes nothing away
    const int c = m_shake.CountConstraints(m_ifixed.data());
    // The six overall motions are taken off, then those flagged as free are given back. For 100
    // atoms with 10 fixed, 20 constraints and three free motions: 270 - 20 - 6 + 3 = 247.
    const int n = 3 * (m_natoms - m_nfixed) - c - 6 + countFreeMotions(m_bfreeTR);
    // A small system can go below zero: one mobile atom without constraints or free motions gives
    // 3 - 6 = -3 and is counted as 1. This keeps the divisor of the temperature from turning
    // negative.
    return n < 0 ? 1 : n;
}

int CmdCore::CalcNumDegreeFreedom()
{
    m_ndegf = DegreesOfFreedom();
    CsysUtility::logpf(" # of degree freedom is %d\n", m_ndegf);
    return m_ndegf;
}

void CmdCore::CountRunDegreesOfFreedom(const CmdCtrlPara& cp)
{
    // Comes before the count because DegreesOfFreedom depends on the free-motion flags. The old
    // value is kept so that the log shows a line only when the number changes.
    SetFreeMotions(cp);
    const int before = m_ndegf;
    m_ndegf = DegreesOfFreedom();
    if (m_ndegf != before) CsysUtility::logpf(" # of degree freedom is %d\n", m_ndegf);
}

int CmdCore::CalcNumDegreeFreedom(const CmdPSF_AtomGroup& g) const
{
    int mobile = 0;
    // Marks members by topology index, the numbering of g.m_atoms, while m_ifixed uses the
    // internal one; hence the m_listsO2N lookup below. A repeated atom would be marked once but
    // counted as mobile twice, so the list must hold each atom once.
    std::vector<char> in((size_t)m_natoms, 0);
    for (int a : g.m_atoms) {
        if (a < 0 || a >= m_natoms) continue;
        in[(size_t)a] = 1;
        if (m_ifixed[(size_t)m_listsO2N[(size_t)a]] == 0) mobile++;
    }
    const int c = m_shake.CountConstraints(m_ifixed.data(), m_listsN2O.data(), in.data());
    // The group is treated as a body with its own six overall motions. Three mobile atoms with
    // three constraints and three free motions have 9 - 3 - 6 + 3 = 3.
    const int n = 3 * mobile - c - 6 + countFreeMotions(m_bfreeTR);
    return n < 0 ? 1 : n;
}

// ------------------------------------------------------ initial velocities

void CmdCore::InitVelocity(const CmdCtrlPara& cp, double T)
{
    CsysUtility::logp("Generate Velocities for temperature %G\n", T);
    // The loop further down writes only this process's range, so without this the entries of other
    // atoms would keep old velocities.
    if (CmpiUtility::IsParallel()) std::fill(m_vx.begin(), m_vx.end(), 0.0);
    const size_t n = (size_t)m_natoms;
    // Block k holds one number for each atom, at U[k * n + i], so the buffer needs room for 6n
    // values.
    double* U = m_buffera.data();  // six blocks of n: U0 .. U5
    // every process draws the numbers of all atoms, so that an atom's
    // velocity does not depend on which process owns it
    for (size_t i = 0; i < n; i++) {
        // Fixed atoms use up no numbers, so fixing one atom changes the numbers, and with them the
        // velocities, of the atoms after it.
        if (m_ifixed[i] == 1) continue;
        for (int k = 0; k < 6; k++) U[k * n + i] = m_random.GenRanNum(cp.irandgs);
    }
    ForAtomRanges([&](int first, int end) {
        for (int ii = first; ii < end; ii++) {
            const size_t i = (size_t)ii;
            double* v = &m_vx[3 * i];
            if (m_ifixed[i] == 1) {
                v[0] = v[1] = v[2] = 0.0;
                continue;
            }
            // Spread of one velocity component in the Maxwell distribution, sqrt(kT / m), with
            // m_amass as the inverse mass; lighter atoms get larger velocities.
            const double sigma = std::sqrt(T * m_amass[i] * kBoltzmann);
            // Each component uses its own pair of blocks: x takes 0 and 1, y takes 2 and 3, z
            // takes 4 and 5. Only the cosine value of each Box-Muller pair is used.
            for (int d = 0; d < 3; d++)
                v[d] = std::sqrt(-2.0 * std::log(U[(2 * d) * n + i])) * sigma *
                       std::cos(kTwoPi * U[(2 * d + 1) * n + i]);
        }
    });
    // The drift is removed before the energy is computed, so the logged temperature excludes it.
    // The velocities are not rescaled afterwards, so that temperature scatters around T, the more
    // so for few atoms.
    StopRotationTranslation(m_vx.data(), true);
    CalcKineticEnergy(false);
    CsysUtility::logpf(" initial temperature: %g\n", m_ene[ENE_TEMPERATURE]);
}

// ---------------------------------------------------- centre-of-mass motion

void CmdCore::CalcMassCenter(int n, const double* x, const double* v, const double* m, double* center, double* vel,
                             double* angmom, double* mass) const
{
    double s[10];
    SumOverAtomRanges<10>(s, [&](int first, int end, double* acc) {
        double a[10] = {0.0};
        // Capping the range at n limits the sums to the first n atoms even where a thread's or
        // process's block reaches further.
        for (int i = first; i < std::min(end, n); i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            addMassCenter(a, x + 3 * (size_t)i, v + 3 * (size_t)i, m[i]);
        }
        std::copy(a, a + 10, acc);
    });
    // In a parallel run every process has to make this call, because the totals are summed across
    // them before the division by the mass. All of them then get the same centre.
    if (CmpiUtility::IsParallel()) {
        CmdTimerUtility::Start(tm_mpisum4);
        CmpiUtility::MpiAllSummation(s, 10);
        CmdTimerUtility::Stop(tm_mpisum4);
    }
    finishMassCenter(s, center, vel, angmom, mass);
    logMassCenter(center, vel, angmom, *mass);
}

void CmdCore::CalcMassCenterL(const std::vector<int>& atoms, const double* x, const double* v, const double* m,
                              double* center, double* vel, double* angmom, double* mass) const
{
    // The listed atoms are summed by the caller alone, without threads or a sum across processes,
    // so x and v must be valid for every atom of the list. Indices outside the system are skipped.
    double s[10] = {0.0};
    for (int a : atoms) {
        if (a < 0 || a >= m_natoms) continue;
        const size_t i = (size_t)m_listsO2N[(size_t)a];
        if (m_ifixed[i] == 1) continue;
        addMassCenter(s, x + 3 * i, v + 3 * i, m[i]);
    }
    finishMassCenter(s, center, vel, angmom, mass);
    CsysUtility::logp(" # of atoms: %d\n", (int)atoms.size());
    logMassCenter(center, vel, angmom, *mass);
}

void CmdCore::StopRotationTranslation(double* v, bool all)
{
    double c[3], V[3], L[3], M;
    // Fixed atoms are left out of both the mean velocity and the shift below, so the mobile atoms
    // end with no net momentum along the axes that are not free. The angular momentum is worked
    // out and logged, but only the translation is subtracted.
    CalcMassCenter(m_natoms, m_x.data(), v, m_mass.data(), c, V, L, &M);
    // A free axis keeps its drift: with V = (0.2, 0, 0.1) and the z flag set, only 0.2 along x is
    // taken off.
    for (int d = 0; d < 3; d++)
        if (m_bfreeTR[d]) V[d] = 0.0;
    auto shift = [&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (int d = 0; d < 3; d++) v[3 * (size_t)i + d] -= V[d];
        }
    };
    // the threads' ranges cover every atom; a process's range only its own
    if (kThreadedBuild || !all)
        ForAtomRanges(shift);
    else
        shift(0, m_natoms);
}

void CmdCore::StopRotationTranslationL(const CmdPSF_AtomGroup& g, double* v)
{
    double c[3], V[3], L[3], M;
    CalcMassCenterL(g.m_atoms, m_x.data(), v, m_mass.data(), c, V, L, &M);
    for (int d = 0; d < 3; d++)
        if (m_bfreeTR[d]) V[d] = 0.0;
    // The same tests as in CalcMassCenterL, so exactly the atoms that made up the mean are
    // shifted. An atom listed twice would be shifted twice.
    for (int a : g.m_atoms) {
        if (a < 0 || a >= m_natoms) continue;
        const size_t i = (size_t)m_listsO2N[(size_t)a];
        if (m_ifixed[i] == 1) continue;
        for (int d = 0; d < 3; d++) v[3 * i + d] -= V[d];
    }
}

void CmdCore::StopRotationTranslationL(const CmdCtrlPara& cp, const CmdPSF_AtomGroup& g)
{
    // Once leap-frog has set up its half-step velocities, the motion is carried by m_vx_new, and a
    // change to m_vx would not reach the next step. Before that, and for the other integrators,
    // m_vx is the array to correct.
    const bool halfStep = cp.iintegrationtype == INTEG_LEAPFROG && m_bvelnew_initiated;
    StopRotationTranslationL(g, halfStep ? m_vx_new.data() : m_vx.data());
}

// ----------------------------------------------------------------- scaling

void CmdCore::ScaleVel(double* v, double f)
{
    // f applies to velocities, so the kinetic energy changes by its square: 1.1 raises it by 21
    // percent.
    ForAtomRanges([&](int first, int end) {
        for (int i = first; i < end; i++) {
            if (m_ifixed[(size_t)i] == 1) continue;
            for (int d = 0; d < 3; d++) v[3 * (size_t)i + d] *= f;
        }
    });
}

void CmdCore::ScaleVelAll(double told, double tnew)
{
    // Velocities at practically zero temperature cannot be scaled to another one, and the division
    // below would overflow or give NaN; they are left unchanged.
    if (told < 1e-10) return;
    // Temperature goes with the square of the velocity, hence the root: from 270 to 300 the factor
    // is sqrt(300 / 270) = 1.054.
    const double f = std::sqrt(tnew / told);
    // All three arrays get the same factor, so the previous, current and new velocities stay
    // consistent with one another for the next step.
    for (std::vector<double>* v : {&m_vx, &m_vx_prev, &m_vx_new}) {
        double* p = v->data();
        // The range counts components, not atoms, and covers the whole array, fixed atoms
        // included.
        TeamFor((int)v->size(), [&](int first, int end) {
            for (int k = first; k < end; k++) p[k] *= f;
        });
    }
}
