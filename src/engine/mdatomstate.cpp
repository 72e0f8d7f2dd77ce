// The engine's per-atom state: the small operations over it alone.
#include "engine/mdatomstate.h"

#include <algorithm>
#include <cmath>

#include "base/predef.h"

double CmdAtomState::TotalMass() const
{
    double s = 0.0;
    for (int i = 0; i < m_natoms; i++) s += m_mass[(size_t)i];
    return s;
}

double CmdAtomState::TotalCharge() const
{
    double s = 0.0;
    for (int i = 0; i < m_natoms; i++) s += m_charge[(size_t)i];
    return s;
}

void CmdAtomState::CalcAMass()
{
    for (int i = 0; i < m_natoms; i++) {
        const double m = m_mass[(size_t)i];
        // A mass of 2 gives 0.5. The zero keeps a massless atom from bringing an infinity into
        // products with the inverse mass. Call this again after m_mass changes.
        m_amass[(size_t)i] = std::fabs(m) > MACEPSILONd ? 1.0 / m : 0.0;
    }
}

void CmdAtomState::CountFixed()
{
    m_nfixed = 0;
    // Only the flag 1 counts; another value, such as -1, adds nothing.
    for (int i = 0; i < m_natoms; i++) m_nfixed += m_ifixed[(size_t)i] == 1 ? 1 : 0;
}

void CmdAtomState::Shift(const double p[3])
{
    // The loop stops at 3n because the gradient slices follow the positions in the same block.
    for (int i = 0; i < m_natoms; i++)
        for (int d = 0; d < 3; d++) m_x[3 * (size_t)i + d] -= p[d];
}

void CmdAtomState::MinMaxCoord(double vmin[3], double vmax[3]) const
{
    if (m_natoms < 1) return;
    // Starting from atom 0 avoids an artificial starting bound, so a single atom gives vmin equal
    // to vmax.
    for (int d = 0; d < 3; d++) vmin[d] = vmax[d] = m_x[(size_t)d];
    for (int i = 1; i < m_natoms; i++)
        for (int d = 0; d < 3; d++) {
            const double v = m_x[3 * (size_t)i + d];
            vmin[d] = std::min(vmin[d], v);
            vmax[d] = std::max(vmax[d], v);
        }
}

void CmdAtomState::IdentityOrder()
{
    for (int i = 0; i < m_natoms; i++) m_listsN[(size_t)i] = m_listsN2O[(size_t)i] = m_listsO2N[(size_t)i] = i;
}

int CmdAtomState::CountBadCoordinates() const
{
    int bad = 0;
    for (int i = 0; i < m_natoms; i++) {
        const double* p = m_x.data() + 3 * (size_t)i;
        // An atom counts once, however many of its components are not finite.
        bad += (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) ? 0 : 1;
    }
    return bad;
}
