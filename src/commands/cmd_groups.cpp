// Thermostat and centre groups of the molecular system:
//
//   nosegroup | setnosegroup  [select=] [drifttol=<A>] [verbose] [reft=<K>] [tmass=]
//   putcenter | setcentergroup [select=] [drifttol=<A>] [verbose]
//
// A Nose-Hoover group is kept with the system and its MSF file; no engine
// built from the system applies it.  The centre group also goes into a
// current engine of the same size at once.
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"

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

// The keys of both group commands; drifttol is a run-control parameter.
struct tgroup_opts_ {
    CmdString selection;
    double drifttol = 0.0;  // Angstrom
    bool verbose = false;
    double tref = 300.0;    // K
    double tmass = 1000.0;  // virtual-particle mass as the thermostat's tmass
};

std::vector<CmdKey<tgroup_opts_>> putcenterKeys()
{
    using o = tgroup_opts_;
    return {
        {"select", &o::selection, "none", "the atoms of the group"},
        {"drifttol", &o::drifttol, "1", "drift of the centre group before all atoms are shifted back, A"},
        {"verbose", &o::verbose, "off", "list the atoms of the group"},
    };
}

std::vector<CmdKey<tgroup_opts_>> nosegroupKeys()
{
    std::vector<CmdKey<tgroup_opts_>> keys = putcenterKeys();
    keys.push_back({"reft|tbath|tref", &tgroup_opts_::tref, "300", "reference temperature of the group, K"});
    keys.push_back({"tmass|mass", &tgroup_opts_::tmass, "1000", "mass of the group's virtual particle"});
    return keys;
}

const CmdKeyTable<tgroup_opts_> kNosegroupKeys("nosegroup", nosegroupKeys());
const CmdKeyTable<tgroup_opts_> kPutcenterKeys("putcenter", putcenterKeys());

tgroup_opts_ readGroupKeys(CmdCmd* c, const CmdKeyTable<tgroup_opts_>& keys)
{
    tgroup_opts_ o;
    o.drifttol = g_mdcp.centergroupdrifttol;
    keys.Read(c, &o);
    g_mdcp.centergroupdrifttol = o.drifttol;
    return o;
}

}  // namespace

bool CmdCmd::cmd_setupnosegroup()
{
    const tgroup_opts_ o = readGroupKeys(this, kNosegroupKeys);
    const CmdString& selection = o.selection;
    const bool verbose = o.verbose;
    const double tref = o.tref, tmass = o.tmass;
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
    // The groups are the system's record only: an engine built from the
    // system takes none (its setup and state files then hold none), so a
    // rebuild would not apply them either.
    CsysUtility::logpfs("* the Nose-Hoover groups are stored with the system (and its MSF file) only: an engine built "
                        "from the system applies none of them, nor do its setup and state files hold them; a run "
                        "couples every atom to the one thermostat of ensemble (tref=, tmass=)\n");
    return true;
}

bool CmdCmd::cmd_putcenter()
{
    const tgroup_opts_ o = readGroupKeys(this, kPutcenterKeys);
    const CmdString& selection = o.selection;
    const bool verbose = o.verbose;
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
