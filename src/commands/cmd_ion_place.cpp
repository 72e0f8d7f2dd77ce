// The parts of ion placement that drive the MD engine: the electrostatic
// energy with the ion at a point, the new engine for the system with the
// ion, and the random method's placements and Monte-Carlo chain.
#include <cmath>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "commands/cmd_ion.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

namespace cmdion {

bool IonEnergyAt(CmdCore* core, CmdPSF* psf, const CmdPSF_AtomGroup& ion, const CmdXYZCoord* p, double* e)
{
    if (p) ion.Translateto(psf, *p);
    if (!core->UpdateCoord(psf, false)) return false;
    bool failed = false;
    core->DoHeuristicUpdate(g_mdcp, 0.0, true, true, true, &failed);
    if (failed) {
        CsysUtility::logpfs("** the neighbour lists cannot be built with the ion in place\n");
        return false;
    }
    if (!core->CheckImageReach(g_mdcp, 0, true)) return false;
    core->DoEnergy(g_mdcp, 0.0);
    if (core->EnergyFailed()) {
        CsysUtility::logpfs("** the energy with the ion in place cannot be computed\n");
        return false;
    }
    *e = core->GetEnergyEle(false);
    return true;
}

std::unique_ptr<CmdCore> NewIonEngine()
{
    std::unique_ptr<CmdCore> core(new CmdCore);
    if (!core->InitSystem(g_psf, g_ffPara, g_mdcp)) {
        CsysUtility::logpfs("** failed to initialise MD core\n");
        return nullptr;
    }
    const int missing = g_psf->GetUnassignedCoordsCount(nullptr);
    if (missing > 0) {
        CsysUtility::logpfs("** there are %d atoms missing coordinates\n", missing);
        return nullptr;
    }
    if (!core->BuildMDSystem(g_psf, g_ffPara, g_mdcp)) {
        CsysUtility::logpfs("** failed to build MD core\n");
        return nullptr;
    }
    return core;
}

bool RandomFreePlace(CmdPSF* psf, CmdPSF_AtomGroup* ion, double clearance, int maxTries, const CmdString& name)
{
    const CmdCrystalUnit& cell = psf->m_box;
    for (int t = 0; t < maxTries; ++t) {
        const double u1 = CsysUtility::GetRandInRange(0.0, 1.0);
        const double u2 = CsysUtility::GetRandInRange(0.0, 1.0);
        const double u3 = CsysUtility::GetRandInRange(0.0, 1.0);
        ion->Translateto(psf, CmdXYZCoord(cell.GetA() * u1, cell.GetB() * u2, cell.GetC() * u3));
        psf->Image2Cell(ion);
        if (psf->GetCloseContactsFor(&ion->m_atoms, clearance, true, nullptr, false) == 0) return true;
    }
    TellNoRoom(CmdString().format("no random place for ion %s lay %g A (the largest atom radius plus the ion's) "
                                  "from every atom in %d tries",
                                  name.c_str(), clearance, maxTries));
    return false;
}

bool RandomMonteCarlo(CmdCore* core, CmdPSF* psf, CmdPSF_AtomGroup* ion, double clearance, int mctry,
                      const CmdString& name)
{
    double e = 0.0;
    if (!IonEnergyAt(core, psf, *ion, nullptr, &e)) return false;
    std::vector<CmdXYZCoord> saved;
    // a place far better than any other would reject every move for ever
    int rejectedInRow = 0;
    for (int accepted = 0; accepted < mctry;) {
        if (rejectedInRow >= kMaxPlaceTries) {
            CsysUtility::logpf(" Monte Carlo moves of ion %s stopped after %d rejections in a row\n", name.c_str(),
                               rejectedInRow);
            break;
        }
        psf->StoreCoordinates(saved);
        if (!RandomFreePlace(psf, ion, clearance, kMaxPlaceTries, name)) return false;
        double e1 = 0.0;
        if (!IonEnergyAt(core, psf, *ion, nullptr, &e1)) return false;
        const double de = e1 - e;
        if (de <= 0.0 || CsysUtility::GetRandInRange(0.0, 1.0) < std::exp(-mdconst::kBeta300 * de)) {
            e = e1;
            ++accepted;
            rejectedInRow = 0;
        } else {
            psf->RestoreCoordinates(saved);
            ++rejectedInRow;
        }
    }
    return true;
}

}  // namespace cmdion
