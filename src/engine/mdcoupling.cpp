// Coupling state of the engine: thermostat variable and Langevin piston.
#include "engine/mdcoupling.h"

#include <cmath>

#include "base/mdsysutility.h"
#include "base/predef.h"
#include "numeric/mdcrystalunit.h"
#include "base/mdrandom.h"
#include "base/mdconstants.h"

namespace {

using mdconst::kAkmaPerPs;
using mdconst::kBoltzmann;
using mdconst::kTwoPi;

}  // namespace

// All numbers start at zero except the factor 0.5 and the three iteration passes. Until Init has
// met a valid cell with free parameters, the piston thus has no mass, no random force and no
// velocity.
CmdCoupling::CmdCoupling()
    : m_timestep(0), m_timestep_cal(0), m_massT(0), m_refT(0), m_xT(0), m_vT(0), m_fT(0), m_gammaP(0),
      m_KBT(0), m_ScalFacDx(0), m_ScalFacPreVP(0), m_scalfacV(0.5), m_bsurftensor(false), m_bconZ(false),
      m_SurfTensor(0), m_nIter(3), m_bfTinit(false)
{
    for (int k = 0; k < 9; k++) m_massP[k] = m_refP[k] = 0.0;
    for (int k = 0; k < 6; k++) m_velP[k] = m_massPmat[k] = m_scalfacprev[k] = 0.0;
}

CmdCoupling::~CmdCoupling() {}

void CmdCoupling::Init(double tbath, double timestep, CmdCrystalUnit* cell, const double* pmass, double pgamma,
                       double pref, double tref, double tmass)
{
    m_refT = tref;
    m_massT = tmass;
    // The thermostat's values are already set at this point, so a system without a usable cell
    // still gets its thermostat. The piston's fields keep what they held before.
    if (!cell || !cell->IsValid() || cell->GetNumDegFree() < 1) return;
    SetPRef(pref);
    m_gammaP = pgamma;
    m_KBT = tbath * kBoltzmann;
    m_timestep_cal = timestep * kAkmaPerPs;
    SetPMass(pmass);
    // Needs the full tensor that SetPMass has just filled, and the loop below needs the reduced
    // masses it yields.
    cell->GetForceTensor(m_massP, m_massPmat);
    for (double& v : m_velP) v = 0.0;
    const int nfree = cell->GetNumDegFree();
    for (int j = 0; j < 6; j++) {
        m_scalfacprev[j] = 0.0;
        // Parameters beyond the free ones, or with almost no mass, get no random force; this also
        // keeps the division by the mass finite.
        if (j < nfree && m_massPmat[j] > MACEPSILONd)
            m_scalfacprev[j] =
                std::sqrt((2.0 / m_massPmat[j]) * m_KBT * (pgamma * timestep)) / m_timestep_cal;
    }
    // Here the time step stays in ps to match the frequency in 1/ps. With 20 per ps and 0.002 ps,
    // half is 0.02 and m_ScalFacPreVP becomes 0.98 / 1.02, about 0.961.
    const double half = 0.5 * pgamma * timestep;
    m_ScalFacDx = m_timestep_cal * m_timestep_cal / (1.0 + half);
    m_ScalFacPreVP = (1.0 - half) / (1.0 + half);
    m_scalfacV = 0.5;
}

// Clears only the moving state; masses, reference values and factors from Init remain valid.
void CmdCoupling::Reset()
{
    m_fT = m_vT = m_xT = 0.0;
    for (double& v : m_velP) v = 0.0;
    m_bfTinit = false;
}

void CmdCoupling::SetPMass(double x)
{
    for (double& m : m_massP) m = x;
}

void CmdCoupling::SetPMass(const double* p)
{
    // xx, yy, zz, xy, xz, yz into the symmetric row-major tensor
    const int at[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 6; k++) {
        // For xy (k = 3) the two lines fill elements 1 and 3; on the diagonal both hit the same
        // element.
        m_massP[3 * at[k][0] + at[k][1]] = p[k];
        m_massP[3 * at[k][1] + at[k][0]] = p[k];
    }
}

bool CmdCoupling::PistonDiffers(const double* pmass, double pgamma, double pref) const
{
    const int at[6] = {0, 4, 8, 1, 2, 5};  // xx, yy, zz, xy, xz, yz in the tensor
    for (int k = 0; k < 6; k++)
        if (m_massP[at[k]] != pmass[k]) return true;
    // Exact comparison works because Init stores these values without arithmetic. One pressure
    // element is enough, since SetPRef puts the same value on the whole diagonal.
    return m_gammaP != pgamma || m_refP[0] != pref;
}

void CmdCoupling::SetPRef(double x)
{
    // Elements 0, 4 and 8 are the diagonal of the 3 x 3 tensor.
    for (int k = 0; k < 9; k++) m_refP[k] = (k % 4 == 0) ? x : 0.0;
}

double CmdCoupling::DoLngRanForce(CmdRandomMach* rng, int stream)
{
    // The Box-Muller transform; u1 must be above zero for the logarithm. The sine partner is not
    // kept, so each call uses up two draws and leaves nothing behind for the next.
    const double u1 = rng->GenRanNum(stream);
    const double u2 = rng->GenRanNum(stream);
    return std::cos(kTwoPi * u2) * std::sqrt(-2.0 * std::log(u1));
}

bool CmdCoupling::SaveState(FILE* fp) const
{
    // The order of the fields must match LoadState; the first failed write ends the chain.
    return CsysUtility::fwrite(&m_xT, sizeof(double), 1, fp, "m_xT") &&
           CsysUtility::fwrite(&m_vT, sizeof(double), 1, fp, "m_vT") &&
           CsysUtility::fwrite(&m_fT, sizeof(double), 1, fp, "m_fT") &&
           CsysUtility::fwrite(m_velP, sizeof(double), 6, fp, "m_velP");
}

bool CmdCoupling::LoadState(FILE* fp, bool swap)
{
    // Everything is read into a local array and checked first, so a short record or a value that
    // is not finite leaves the current state untouched.
    double v[9];
    if (!CsysUtility::fread(&v[0], 1, fp, swap, "position of particle of T piston") ||
        !CsysUtility::fread(&v[1], 1, fp, swap, "velicity of particle of T piston") ||
        !CsysUtility::fread(&v[2], 1, fp, swap, "oldforce of particle of T piston") ||
        !CsysUtility::fread(&v[3], 6, fp, swap, "velocities of particles of P piston"))
        return false;
    for (double x : v)
        if (!std::isfinite(x)) {
            CsysUtility::logpfs("** coupling state holds a value that is not a number\n");
            return false;
        }
    m_xT = v[0];
    m_vT = v[1];
    m_fT = v[2];
    for (int k = 0; k < 6; k++) m_velP[k] = v[3 + k];
    return true;
}

void CmdCoupling::print() const
{
    printf("m_bconZ=%d\n", m_bconZ ? 1 : 0);
    printf("m_bsurftensor=%d\n", m_bsurftensor ? 1 : 0);
    printf("m_fT=%g \n", m_fT);
    printf("m_gammaP=%g\n", m_gammaP);
    printf("m_KBT=%g\n", m_KBT);
    printf("m_massP=%g %g %g\n", m_massP[0], m_massP[1], m_massP[2]);
    printf("m_massPmat=%g %g %g\n", m_massPmat[0], m_massPmat[1], m_massPmat[2]);
    printf("m_massT=%g\n", m_massT);
    printf("m_nIter=%d\n", m_nIter);
    printf("m_refP=%g %g %g\n", m_refP[0], m_refP[4], m_refP[8]);
    printf("m_refT=%g\n", m_refT);
    printf("m_ScalFacDx=%g\n", m_ScalFacDx);
    printf("m_scalfacprev=%g %g %g\n", m_scalfacprev[0], m_scalfacprev[1], m_scalfacprev[2]);
    printf("m_scalfacV=%g\n", m_scalfacV);
    printf("m_SurfTensor=%g\n", m_SurfTensor);
    printf("m_timestep=%g\n", m_timestep);
    printf("m_timestep_cal=%g\n", m_timestep_cal);
    printf("m_velP=%g %g %g\n", m_velP[0], m_velP[1], m_velP[2]);
    printf("m_vT=%g, m_xt=%g\n", m_vT, m_xT);
}
