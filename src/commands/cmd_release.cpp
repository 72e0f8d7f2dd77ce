// Releasing current objects and lists by name.
//
//   release <name> | release name=<name>
//     msf|psf                 the molecular system
//     mdsystem|core|mdcore    the MD engine
//     trj|trjin               the input list of the trajectory commands
//     ff|ffpara               the force field
//     nosegroup               the system's thermostat groups
//     variables|vars          every script variable
//     coordinate(s)|coord(s)  every atom's coordinates become unset
//     restrains|restraints|restraint|restrain
//                             the restraints of the system (and engine)
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdcore.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"
#include "trajectory/mdtrjio.h"

namespace {

struct trelease_opts_ {
    CmdString name;
};

const CmdKeyTable<trelease_opts_> kReleaseKeys("release", {
                                                              {"name", &trelease_opts_::name, "",
                                                               "what is released (also as the first word)"},
                                                          });

}  // namespace

bool CmdCmd::cmd_release()
{
    // every name needs a system, also those that do not concern it
    if (!cmdutil::HaveSystem(g_psf)) return false;
    trelease_opts_ o;
    kReleaseKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.name));
    const CmdString& name = o.name;

    if (name.isOneOfNoCase(CmdString("msf"), CmdString("psf"))) {
        delete g_psf;
        g_psf = nullptr;
    } else if (name.isOneOfNoCase(CmdString("mdsystem"), CmdString("core"), CmdString("mdcore"))) {
        if (!g_core) CsysUtility::logpf("No core yet!\n");
        cmdutil::KeepTakenReferences();
        delete g_core;
        g_core = nullptr;
    } else if (name.isOneOfNoCase(CmdString("trj"), CmdString("trjin"))) {
        g_trj.clearInTrjfile();
    } else if (name.isOneOfNoCase(CmdString("ff"), CmdString("ffpara"))) {
        if (!g_ffPara) CsysUtility::logpf("No forcefield parameters yet\n");
        delete g_ffPara;
        g_ffPara = nullptr;
    } else if (name.isSameNoCase("nosegroup")) {
        g_psf->m_nosegroups.clear();
        enginehook::RemindRebuild();
    } else if (name.isOneOfNoCase(CmdString("variables"), CmdString("vars"))) {
        g_varl.Clear();
    } else if (name.isOneOfNoCase(CmdString("coordinate"), CmdString("coordinates"), CmdString("coord"),
                                  CmdString("coords"))) {
        g_psf->ResetCoordinates();
        CsysUtility::logpf("all atoms coordinates are reset to uninitiated state\n");
    } else if (name.isOneOfNoCase(CmdString("restrains"), CmdString("restraints"), CmdString("restraint"),
                                  CmdString("restrain"))) {
        // the copies of the system's engine go after the command (the
        // link; an engine that is not the system's is built anew before it
        // serves)
        g_psf->m_restraints.clear();
        g_psf->ListsChanged();
    } else {
        // a misspelt name would leave the object it meant in place
        CsysUtility::logpfs("** release: unknown name %s (msf, core, trj, ff, nosegroup, variables, coordinates or "
                            "restraints)\n",
                            name.c_str());
        return false;
    }
    return true;
}
