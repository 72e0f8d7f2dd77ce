// Building the engine and the energy command.
//
//   energy | calcenergy | doenergy  [type=<text>]
//
// The first command that needs the engine builds it from the current
// molecular system and force field (trybuildmdcore); energy then evaluates
// every term once at the current coordinates, logs the table and sets the
// script variables pottot (the potential) and potele (the electrostatic
// energy with the 1-4 and Ewald-exclusion parts), both kcal/mol.
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"

namespace {

struct tenergy_opts_ {
    CmdString type;  // read; changes nothing
};

const CmdKeyTable<tenergy_opts_> kEnergyKeys("energy", {
                                                           {"type", &tenergy_opts_::type, "", "read and ignored"},
                                                       });

// Only a built engine serves energies and runs; one left initialised by a
// failed build, or one that is not the system's (other atoms, atoms
// reordered, added or removed since, other bonded terms), is built afresh.
// An engine whose restraints or reaction coordinates are not the system's
// keeps its own: a run continued from its files goes on as it was.
bool matchesSystem(const CmdCore* core, const CmdPSF* psf)
{
    return core && core->IsBuilt() && core->MatchesTerms(psf);
}

bool assignParameters()
{
    if (!g_ffPara) {
        CsysUtility::logpfs("** no force field loaded: read its topology and parameter files before the engine is "
                            "built\n");
        return false;
    }
    CmdTimerUtility::start("buildCore");
    const bool ok = g_psf->BuildPara(g_ffPara);
    CmdTimerUtility::stop("buildCore");
    CsysUtility::logpf(" done buildCore\n");
    if (!ok) CsysUtility::logpfs("** force-field parameters are missing for the system (see above)\n");
    return ok;
}

}  // namespace

bool cmdutil::BuildEngine()
{
    cmdutil::KeepTakenReferences();
    delete g_core;
    g_core = nullptr;
    g_core = new CmdCore;
    cmdutil::AttachTrajectoryWriter(g_core);
    CsysUtility::logpf(" mdcore initiated\n");
    if (!assignParameters()) return false;

    CmdTimerUtility::start("mdinit");
    const bool filled = g_core->InitSystem(g_psf, g_ffPara, g_mdcp);
    CmdTimerUtility::stop("mdinit");
    CsysUtility::logpf(" done mdinit\n");
    if (!filled) {
        CsysUtility::logpfs("** failed to initialise MD core\n");
        return false;
    }
    const int missing = g_psf->GetUnassignedCoordsCount(nullptr);
    if (missing > 0) {
        CsysUtility::logpfs("** there are %d atoms missing coordinates\n", missing);
        return false;
    }
    if (!g_core->BuildMDSystem(g_psf, g_ffPara, g_mdcp)) {
        CsysUtility::logpfs("** failed to build MD core\n");
        return false;
    }
    cmdutil::PublishDegreesOfFreedom(g_core);
    return true;
}

bool CmdCmd::trybuildmdcore()
{
    if (!g_psf) return true;
    if (matchesSystem(g_core, g_psf)) return true;
    cmdutil::TellEngineReplaced();
    return cmdutil::BuildEngine();
}

bool CmdCmd::cmd_doenergy()
{
    tenergy_opts_ o;
    kEnergyKeys.Read(this, &o);

    if (!g_psf && !g_core) {
        CsysUtility::logpfs("** energy: no molecular system and no MD engine; load a system and its force field "
                            "first\n");
        return false;
    }
    if (!trybuildmdcore()) return false;
    if (!g_core->IsBuilt()) {
        CsysUtility::logpfs("** energy: the MD engine is not built; load the system again\n");
        return false;
    }
    const int bad = g_core->CountBadCoordinates();
    if (bad > 0) {
        CsysUtility::logpfs("** energy: %d atoms have coordinates that are not numbers\n", bad);
        return false;
    }
    // the neighbour data of the current coordinates: the lists a run left
    // (or a loaded state carries) as that run would step on them, else
    // renewed; positions that span no valid box fail the command (the
    // grid's four lines are in the log)
    bool listsFailed = false;
    const bool rebuilt = g_core->RebuildListsFromReference(g_mdcp, 0.0, &listsFailed);
    if (!listsFailed) g_core->DoHeuristicUpdate(g_mdcp, 0.0, true, !rebuilt, true, &listsFailed);
    if (listsFailed) {
        CsysUtility::logpfs("** energy: the neighbour lists cannot be built for these coordinates\n");
        return false;
    }
    if (!g_core->CheckImageReach(g_mdcp, 0, true)) return false;
    const double pot = g_core->DoEnergy(g_mdcp, 0.0);
    if (g_core->EnergyFailed()) {
        CsysUtility::logpfs("** energy: the energy could not be evaluated (see above)\n");
        return false;
    }
    g_core->CalcDensity();
    CsysUtility::logp("\n## Potential: %.8g kcal/mol\n", pot);
    g_core->Print(CsysUtility::m_fplog, g_mdcp);
    g_varl.Add(CmdString("pottot"), pot, 0);
    g_varl.Add(CmdString("potele"), g_core->GetEnergyEle(true), 0);
    return true;
}
