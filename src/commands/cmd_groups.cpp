// Thermostat and centre groups of the molecular system:
//
//   nosegroup | setnosegroup  [select=] [drifttol=<A>] [verbose] [reft=<K>] [tmass=]
//   putcenter | setcentergroup [select=] [drifttol=<A>] [verbose]
//
// A Nose-Hoover group reaches the engine when it is built again; the centre
// group also goes into a current engine of the same size at once.
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"

using cmdutil::kNone;

namespace {

// the group of a selection; a text that does not parse gives an empty group
// with a message
CmdPSF_AtomGroup groupOf(const CmdString& selection)
{
    CmdPSF_AtomGroup g;
    if (selection.isNotEmpty() && !g.Set(selection, g_psf)) {
        CsysUtility::logpf("* empty selection expr: %s\n", selection.c_str());
        g.clear();
    }
    g.SetName(selection);
    return g;
}

void listAtoms(const CmdPSF_AtomGroup& g)
{
    for (int k = 0; k < g.size(); k++)
        CsysUtility::logpf("       #%d atom %7d %s\n", k, g[(unsigned)k],
                           g_psf->m_atoms[(size_t)g[(unsigned)k]].GetDesc(true).c_str());
}

}  // namespace

bool CmdCmd::cmd_setupnosegroup()
{
    CmdString selection;
    bool verbose = false;
    double tref = 300.0, tmass = 1000.0;  // K; virtual-particle mass as the thermostat's tmass
    for (int i = 1; i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &selection, CmdString("select"))) continue;
        if (GetWordValue(i, &g_mdcp.centergroupdrifttol, CmdString("drifttol"))) continue;
        if (GetWordValue(i, &verbose, CmdString("verbose"))) continue;
        if (GetWordValue(i, &tref, CmdString("reft"), CmdString("tbath"), CmdString("tref"), kNone, kNone, kNone))
            continue;
        if (GetWordValue(i, &tmass, CmdString("tmass"), CmdString("mass"), kNone, kNone, kNone, kNone)) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!(tmass > 0.0) || !(tref >= 0.0)) {
        CsysUtility::logpfs("** Nose group needs a positive mass and a reference temperature of 0 K or more\n");
        return false;
    }
    const CmdPSF_AtomGroup g = groupOf(selection);
    if (g.size() < 1) {
        CsysUtility::logpfs("** bad select expression for Nose group\n");
        return false;
    }
    CsysUtility::logpf("Current Nose group has %d atoms\n", g.size());
    if (verbose) listAtoms(g);
    CsysUtility::logpf(" reference temperature: %g\n", tref);
    CsysUtility::logpf(" mass of virtual particle: %g\n", tmass);
    g_psf->AddNoseGroup(g, tmass, tref);
    CsysUtility::logpf(" total %d independent Nose-Hoover thermostat groups\n", (int)g_psf->m_nosegroups.size());
    if (enginehook::HasAtoms()) CsysUtility::logpf(" You need to re-initiate/rebuild MD system !!!!\n");
    return true;
}

bool CmdCmd::cmd_putcenter()
{
    CmdString selection;
    bool verbose = false;
    for (int i = 1; i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &selection, CmdString("select"))) continue;
        if (GetWordValue(i, &g_mdcp.centergroupdrifttol, CmdString("drifttol"))) continue;
        if (GetWordValue(i, &verbose, CmdString("verbose"))) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    if (!cmdutil::HaveSystem(g_psf)) return false;
    g_psf->m_cegroup = groupOf(selection);
    if (g_psf->m_cegroup.size() < 1) {
        CsysUtility::logpf("Center group undefined\n");
        return true;
    }
    if (enginehook::Matches(g_psf)) g_core->UpdateCenterGroup(g_psf);
    CsysUtility::logpf("Center group has %d atoms\n", g_psf->m_cegroup.size());
    if (verbose) listAtoms(g_psf->m_cegroup);
    return true;
}
