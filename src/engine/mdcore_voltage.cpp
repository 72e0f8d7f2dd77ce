// CmdCore: the electrostatic potential of the engine's charges at probe
// points (potential maps, ion placement).
#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "force/mdvoltage.h"

bool CmdCore::CalcVoltageAtPoints(const CmdCtrlPara& cp, int n, const double* pts, double* pot, double* grad)
{
    tvoltage_settings_ s;
    s.cutoff = cp.nbcutoff;
    s.eps = cp.eps;
    s.ewald = cp.itypeele == 0;
    s.kapa = cp.kapa;
    s.netcharge = m_netcharge > -1e9 ? m_netcharge : GetTotalCharge();
    if (s.ewald) {
        if (!m_cell.IsValid()) {
            CsysUtility::logpfs("** the potential with Ewald electrostatics needs a periodic cell\n");
            return false;
        }
        // the reciprocal part on the engine's grid; a repeated set-up of the
        // same sizes keeps plans and moduli.  Every process holds the whole
        // grid, so the probe values are complete on each of them.
        if (!m_pme.Setup(cp.nfftx, cp.nffty, cp.nfftz, cp.kapa, cp.bsorder, m_natoms, true, &m_cell)) return false;
    }
    // between list updates a process holds only its own atoms and ghosts
    GatherPositions();
    return ::CalcVoltageAtPoints(m_natoms, m_x.data(), m_charge.data(), m_cell, s, &m_pme, n, pts, pot, grad);
}
