// The SHAKE constraint command: fills the molecular system's list of
// constrained pairs from bonds or angle ends, empties it, switches SHAKE on
// and off, sets the iteration settings and prints them.  An engine takes the
// list and the settings over when it is built.
//
//   shake [bond|angle|bondH|anglH|angleH|release|clear|on|enable|off|disable|print]
//         [cmd=...] [enable=on] [tol=1e-6] [maxite=500] [scale=1] [ref=para]
//         [append] [select=<group 1>] [select=<group 2>]
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"

namespace {

enum class ShakeSub { None, Release, Off, On, Bond, Angle, BondH, AnglH, Print, Unknown };

// The iteration settings and the switch live in the run-control parameters.
struct tshake_opts_ : CmdCtrlPara {
    CmdString cmd;               // subcommand
    CmdString ref{"para"};       // "para": force-field references, else current distances
    bool append = false;         // keep the pairs already defined
    CmdString select1, select2;  // group selections
    int nselect = 0;
};

// the first select= is group 1, every later one group 2
void addSelection(tshake_opts_& o, const CmdString& sel)
{
    (o.nselect++ == 0 ? o.select1 : o.select2) = sel;
}

const CmdKeyTable<tshake_opts_> kShakeKeys(
    "shake", {
                 {"cmd|method|type", &tshake_opts_::cmd, "",
                  "bond, angle, bondH, anglH, release, on, off or print (also as the first word)"},
                 {"enable", &tshake_opts_::bshake, "on", "SHAKE on or off (any shake command switches it on first)"},
                 {"tol", &tshake_opts_::shaketol, "1e-6", "tolerance"},
                 {"maxite", &tshake_opts_::shakemaxite, "500", "iteration limit"},
                 {"ref", &tshake_opts_::ref, "para", "para: lengths from the force field, else the current distances"},
                 {"scale", &tshake_opts_::shakescale, "1", "scaling factor"},
                 {"append", &tshake_opts_::append, "off", "keep the pairs already defined"},
                 {"select", CmdKeyTo<tshake_opts_, CmdString>{addSelection}, "all atoms",
                  "group 1, then group 2 (pairs between them)"},
             });

const struct {
    const char* word;
    ShakeSub sub;
} kShakeSubs[] = {
    {"bond", ShakeSub::Bond},       {"angle", ShakeSub::Angle},   {"bondH", ShakeSub::BondH},
    {"anglH", ShakeSub::AnglH},     {"angleH", ShakeSub::AnglH},  {"release", ShakeSub::Release},
    {"clear", ShakeSub::Release},   {"on", ShakeSub::On},         {"enable", ShakeSub::On},
    {"off", ShakeSub::Off},         {"disable", ShakeSub::Off},   {"print", ShakeSub::Print},
};

ShakeSub subcommandOf(const CmdString& w)
{
    if (w.isEmpty()) return ShakeSub::None;
    for (const auto& t : kShakeSubs)
        if (w.isSameNoCase(t.word)) return t.sub;
    return ShakeSub::Unknown;
}

// "bond|angle|..." for the message of an unknown subcommand
CmdString subcommandWords()
{
    CmdString words;
    for (const auto& t : kShakeSubs) {
        if (words.isNotEmpty()) words += "|";
        words += t.word;
    }
    return words;
}

bool addsPairs(ShakeSub s)
{
    return s == ShakeSub::Bond || s == ShakeSub::Angle || s == ShakeSub::BondH || s == ShakeSub::AnglH;
}

// One group from a selection; a selection that does not evaluate fails
// rather than quietly giving an empty group (which would change the form of
// the command).
bool formGroup(const CmdString& selection, CmdPSF_AtomGroup* group)
{
    if (selection.isEmpty() || group->Set(selection, g_psf)) return true;
    CsysUtility::logpfs("** invalid selection expr: %s\n", selection.c_str());
    return false;
}

// The two groups of a subcommand that adds pairs, checked before anything
// changes: bond and angle need atoms in group 1; bondH and anglH take the
// hydrogen atoms as group 1.
bool formGroups(const tshake_opts_& o, ShakeSub sub, CmdPSF_AtomGroup* g1, CmdPSF_AtomGroup* g2)
{
    const bool hydrogens = sub == ShakeSub::BondH || sub == ShakeSub::AnglH;
    if (hydrogens && o.select1.isNotEmpty())
        CsysUtility::logpf("* %s takes the hydrogen atoms; selection %s not used\n", o.cmd.c_str(),
                           o.select1.c_str());
    if (!formGroup(hydrogens ? CmdString("hydrogen") : o.select1, g1)) return false;
    if (!formGroup(o.select2, g2)) return false;
    if (!hydrogens && g1->size() == 0) {
        CsysUtility::logpfs("** no atoms selected\n");
        return false;
    }
    return true;
}

int addPairs(ShakeSub sub, const CmdPSF_AtomGroup& g1, const CmdPSF_AtomGroup& g2, bool fromFF)
{
    const bool bonds = sub == ShakeSub::Bond || sub == ShakeSub::BondH;
    if (g2.size() > 0)
        return bonds ? g_psf->AddShakeInvolveBond(&g1, &g2, g_ffPara, fromFF)
                     : g_psf->AddShakeInvolveAngle(&g1, &g2, g_ffPara, fromFF);
    return bonds ? g_psf->AddShakeInvolveBond(&g1, g_ffPara, fromFF)
                 : g_psf->AddShakeInvolveAngle(&g1, g_ffPara, fromFF);
}

void countReport(int before)
{
    const int now = (int)g_psf->m_shakepairs.size();
    if (before < 1) CsysUtility::logpf(" total %d shake pairs defined\n", now);
    else CsysUtility::logpf(" total %d shake pairs added\n", now - before);
}

}  // namespace

bool CmdCmd::cmd_shake()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    tshake_opts_ o;
    o.CopySettings(g_mdcp);
    o.bshake = true;
    kShakeKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.cmd));

    // Everything that can fail is checked before the settings are stored
    // and the list is emptied.
    const ShakeSub sub = subcommandOf(o.cmd);
    if (sub == ShakeSub::Unknown) {
        CsysUtility::logpfs("** unknown shake command %s: shake takes %s\n", o.cmd.c_str(),
                            CmdKeyWords::Offer(subcommandWords().c_str(), o.cmd).c_str());
        return false;
    }
    const bool fromFF = o.ref.isSameNoCase("para");
    CmdPSF_AtomGroup g1, g2;
    if (addsPairs(sub)) {
        if (!formGroups(o, sub, &g1, &g2)) return false;
        if (fromFF && !cmdutil::HaveForceField(g_ffPara)) return false;
        if (!fromFF) enginehook::TakeCoordinates(g_psf);
    }
    // every word but para takes the current distances: the log says which
    if (addsPairs(sub) && !fromFF)
        CsysUtility::logpf(" ref=%s: the reference lengths are the current distances\n", o.ref.c_str());

    g_mdcp.CopySettings(o);
    if (!o.append) g_psf->m_shakepairs.clear();
    const int before = (int)g_psf->m_shakepairs.size();
    switch (sub) {
    case ShakeSub::Release:
        g_psf->m_shakepairs.clear();
        CsysUtility::logpf("all shake setup released\n");
        return true;
    case ShakeSub::Off:
        g_mdcp.bshake = false;
        CsysUtility::logpf("shake disabled\n");
        return true;
    case ShakeSub::On:
        g_mdcp.bshake = true;
        CsysUtility::logpf("shake enabled\n");
        return true;
    case ShakeSub::Print:
        CsysUtility::logpf(" shake tol: %g\n", g_mdcp.shaketol);
        CsysUtility::logpf(" shake scl: %g\n", g_mdcp.shakescale);
        CsysUtility::logpf(" shake ite: %g\n", (double)g_mdcp.shakemaxite);
        CsysUtility::logpf(" total %d shake pairs defined\n", before);
        return true;
    default:
        break;
    }
    if (addsPairs(sub)) {
        addPairs(sub, g1, g2, fromFF);
        // a pair already in the list is not constrained twice
        const int repeated = g_psf->DropRepeatedShakePairs((size_t)before);
        if (repeated > 0) CsysUtility::logpf(" %d shake pairs already defined, not added again\n", repeated);
    }
    countReport(before);
    return true;
}
