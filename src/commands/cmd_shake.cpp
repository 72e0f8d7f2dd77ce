// The SHAKE constraint command: fills the molecular system's list of
// constrained pairs from bonds or angle ends, empties it, switches SHAKE on
// and off, sets the iteration settings and prints them.  Only the lines
// that name pairs (bond, angle, bondH, anglH without append) replace the
// list and release empties it; print, on, off and settings keep it.  An
// engine takes the list and the settings over when it is built; runmd
// refuses an engine whose pairs are not the system's.
//
//   shake [bond|angle|bondH|anglH|angleH|release|clear|on|enable|off|disable|print]
//         [cmd=...] [enable=on] [tol=1e-6] [maxite=500] [scale=1] [ref=para]
//         [append] [select=<group 1>] [select=<group 2>]
#include <cstring>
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
                 {"tol", &tshake_opts_::shaketol, "1e-6", "relative tolerance, 1e-12 to 0.01"},
                 {"maxite", &tshake_opts_::shakemaxite, "500", "sweeps per group and pass, 1 or more"},
                 {"ref", &tshake_opts_::ref, "para", "para: lengths from the force field, else the current distances"},
                 {"scale", &tshake_opts_::shakescale, "1", "factor on every correction, above 0 and below 2"},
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

// The ranges of the iteration settings (tshake_settings_), checked before
// the command acts.
void checkRanges(const CmdCmd* c, int from, const tshake_opts_& o)
{
    // the word that set a key last: the value read is its value
    auto written = [c, from](const char* key) {
        CmdString w;
        const size_t n = strlen(key);
        for (int i = from; i < (int)c->m_words.size(); i++) {
            const CmdString& word = c->m_words[(size_t)i];
            if ((size_t)word.len() > n && word[n] == '=' && word.left(n).isSameNoCase(key)) w = word;
        }
        return w;
    };
    const CmdString tol = written("tol"), scale = written("scale"), maxite = written("maxite");
    if (tol.isNotEmpty() && !tshake_settings_::TolFits(o.shaketol))
        CmdCmd::BadValue(tol, "tol", "a number from 1e-12 to 0.01");
    if (scale.isNotEmpty() && !tshake_settings_::ScaleFits(o.shakescale))
        CmdCmd::BadValue(scale, "scale", "a number above 0 and below 2");
    if (maxite.isNotEmpty() && !tshake_settings_::MaxiteFits(o.shakemaxite))
        CmdCmd::BadValue(maxite, "maxite", "a whole number from 1 to 2147483647");
}

// an enable word (enable, enable=off) among the keys
bool enableGiven(const CmdCmd* c, int from)
{
    for (int i = from; i < (int)c->m_words.size(); i++) {
        const CmdString& w = c->m_words[(size_t)i];
        const int eq = w.find('=');
        if ((eq < 0 ? w : w.left((unsigned long)eq)).isSameNoCase("enable")) return true;
    }
    return false;
}

int addPairs(ShakeSub sub, const CmdPSF_AtomGroup& g1, const CmdPSF_AtomGroup& g2, bool fromFF,
             tshake_report_* why)
{
    const bool bonds = sub == ShakeSub::Bond || sub == ShakeSub::BondH;
    if (g2.size() > 0)
        return bonds ? g_psf->AddShakeInvolveBond(&g1, &g2, g_ffPara, fromFF, why)
                     : g_psf->AddShakeInvolveAngle(&g1, &g2, g_ffPara, fromFF, why);
    return bonds ? g_psf->AddShakeInvolveBond(&g1, g_ffPara, fromFF, why)
                 : g_psf->AddShakeInvolveAngle(&g1, g_ffPara, fromFF, why);
}

// "7023 without a reference length in the force field (2488 -- 2490, ...;
// atom indices from 0)": the refusals of a report in one line's worth
CmdString refusalText(const tshake_report_& r, bool withRepeated)
{
    CmdString t;
    auto add = [&t](int n, const char* what) {
        if (n < 1) return;
        if (t.isNotEmpty()) t += ", ";
        t += CmdString().format("%d %s", n, what);
    };
    if (withRepeated) add(r.repeated, "already defined");
    add(r.noref, "without a reference length in the force field");
    add(r.zeroref, "with a reference length of 0");
    add(r.nocrd, "with an atom without coordinates");
    if (!r.refused.empty()) {
        t += " (";
        for (size_t k = 0; k < r.refused.size(); k++)
            t += CmdString().format("%s%d -- %d", k ? ", " : "", r.refused[k].first, r.refused[k].second);
        if (r.Refused() > (int)r.refused.size()) t += ", ...";
        t += "; atom indices from 0)";
    }
    return t;
}

void countReport(int before)
{
    const int now = (int)g_psf->m_shakepairs.size();
    if (before < 1) CsysUtility::logpf(" total %d shake pairs defined\n", now);
    else CsysUtility::logpf(" total %d shake pairs added\n", now - before);
}

// What an engine built now would take over.
struct tshake_setup_ {
    std::vector<tshake_pair_> pairs;
    tshake_settings_ settings;
    static tshake_setup_ Now() { return {g_psf->m_shakepairs, g_mdcp.GetShakeSettings()}; }
    bool Same(const tshake_setup_& o) const
    {
        if (settings != o.settings || pairs.size() != o.pairs.size()) return false;
        for (size_t k = 0; k < pairs.size(); k++)
            if (pairs[k].i != o.pairs[k].i || pairs[k].j != o.pairs[k].j || pairs[k].length != o.pairs[k].length)
                return false;
        return true;
    }
    void Restore() const
    {
        g_psf->m_shakepairs = pairs;
        g_mdcp.SetShakeSettings(settings);
    }
};

// The subcommand's own part; false when it fails (the caller puts the setup
// back).
bool runSubcommand(ShakeSub sub, const tshake_opts_& o, const CmdPSF_AtomGroup& g1, const CmdPSF_AtomGroup& g2,
                   bool fromFF, int before)
{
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
    case ShakeSub::None:
        // settings alone: the pairs stay, counted
        CsysUtility::logpf(" total %d shake pairs defined\n", before);
        return true;
    default:
        break;
    }
    if (addsPairs(sub)) {
        // a pair already in the list is not constrained twice
        tshake_report_ why;
        addPairs(sub, g1, g2, fromFF, &why);
        const int asked = why.added + why.repeated + why.Refused();
        // A command that was to add pairs and could add none of them leaves
        // the system without the constraints asked for: it fails, in one
        // line however many pairs it names.
        if (why.added == 0 && why.Refused() > 0) {
            CsysUtility::logpfs("** shake %s added none of its %d pairs: %s\n", o.cmd.c_str(), asked,
                                refusalText(why, true).c_str());
            return false;
        }
        if (why.repeated > 0) CsysUtility::logpf(" %d shake pairs already defined, not added again\n", why.repeated);
        if (why.Refused() > 0)
            CsysUtility::logpfs("* shake %s: %d of its %d pairs not added: %s\n", o.cmd.c_str(), why.Refused(),
                                asked, refusalText(why, false).c_str());
    }
    countReport(before);
    return true;
}

}  // namespace

bool CmdCmd::cmd_shake()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    tshake_opts_ o;
    o.CopySettings(g_mdcp);
    o.bshake = true;
    const int from = cmdutil::LeadingWord(this, &o.cmd);
    kShakeKeys.Read(this, &o, from);
    checkRanges(this, from, o);
    // print shows the setup and changes nothing: it does not switch SHAKE
    // on (which, with the pairs it keeps, would constrain them again after
    // shake off) unless enable= says so
    if (subcommandOf(o.cmd) == ShakeSub::Print && !enableGiven(this, from)) o.bshake = g_mdcp.bshake;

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
        if (!fromFF) enginehook::WarnIfStale(g_psf);
    }
    // every word but para takes the current distances: the log says which
    if (addsPairs(sub) && !fromFF)
        CsysUtility::logpf(" ref=%s: the reference lengths are the current distances\n", o.ref.c_str());

    // A line that names no pairs (print, on, off, settings alone) keeps the
    // list: emptying it would leave an engine built later, or the one
    // built already, without the constraints the script gave.  A line that
    // names pairs replaces the list unless append is given; release
    // empties it.  Either says so when pairs defined before are gone.
    const bool replaces = addsPairs(sub) && !o.append;
    const tshake_setup_ was = tshake_setup_::Now();
    g_mdcp.CopySettings(o);
    if (replaces) g_psf->m_shakepairs.clear();
    const int before = (int)g_psf->m_shakepairs.size();
    if (!runSubcommand(sub, o, g1, g2, fromFF, before)) {
        was.Restore();
        return false;
    }
    const int had = (int)was.pairs.size(), now = (int)g_psf->m_shakepairs.size();
    if (sub == ShakeSub::Release && had > 0)
        CsysUtility::logpfs("* shake %s: the %d SHAKE pairs defined are removed\n", o.cmd.c_str(), had);
    else if (replaces && had > 0 && !tshake_setup_{g_psf->m_shakepairs, was.settings}.Same(was))
        CsysUtility::logpfs("* shake %s: the %d SHAKE pairs defined before are replaced by these %d (append adds to "
                            "them)\n",
                            o.cmd.c_str(), had, now);
    if (!tshake_setup_::Now().Same(was)) {
        const CmdString place = CurrentPlace();
        const CmdString where = place.isEmpty() ? CmdString() : CmdString(" on ") + place;
        cmdutil::NoteShakeChange(CmdString("\"") + m_line + "\"" + where);
    }
    // an engine takes its constraints when it is built: with other pairs
    // runmd refuses it (cmdutil::RefuseShakeApart)
    std::vector<double> sys, eng;
    if (enginehook::HasAtoms() && !tshake_setup_::Now().Same(was))
        CsysUtility::logpfs("* the MD engine already built keeps the SHAKE setup it was built with%s: build core "
                            "builds one with this setup (%d pairs, SHAKE %s)\n",
                            enginehook::ShakeApart(g_psf, &sys, &eng) ? ", and runmd refuses it" : "",
                            (int)g_psf->m_shakepairs.size(), g_mdcp.bshake ? "on" : "off");
    return true;
}
