// Helpers shared by the command handlers (see the header).
#include "commands/cmd_common.h"

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdstartup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_links.h"
#include "numeric/mdxyzcoord.h"
#include "script/mdstringvarlist.h"

namespace cmdutil {

// Gives command handlers their shared checks, script-variable publishing and agreement between
// processes. The checks log their own message and return a bool; mind its sense, since HaveSystem,
// HaveForceField and PatchRecordsHold return true to go on, while the Refuse functions return true
// to stop. State is shared through g_psf, g_core and g_mdcp. NoteShakeChange has to run after a
// shake line has changed the setup, because RefuseShakeApart compares that snapshot with what the
// system holds later. StopAsked and OnFileWriter communicate in a parallel run, so every process
// must reach them.
int LeadingWord(const CmdCmd* c, CmdString* word)
{
    // "copycoord tofile file=a.txt" gives "tofile" and 2; "copycoord cmd=tofile" gives 1 and
    // leaves *word as it was, for the cmd= key to fill.
    if (c->m_words.size() >= 2 && c->m_words[1].find('=') < 0) {
        *word = c->m_words[1];
        return 2;
    }
    return 1;
}

void AddSelection(CmdString group[4], const CmdString& selection)
{
    // Group 1 is the fallback: it is filled when empty, even if later groups are set, and
    // overwritten when all four are full.
    CmdString* target = &group[0];
    if (group[0].isNotEmpty() && group[1].isNotEmpty() && group[2].isNotEmpty() && group[3].isEmpty())
        target = &group[3];
    else if (group[0].isNotEmpty() && group[1].isNotEmpty() && group[2].isEmpty())
        target = &group[2];
    else if (group[0].isNotEmpty() && group[1].isEmpty())
        target = &group[1];
    *target = selection;
}

bool StopAsked()
{
    int asked = tavirStopPending() || g_mdcp.IsStopRequested() ? 1 : 0;
    // Summing spreads a stop seen by one process: flags 0, 1, 0 become 1 everywhere. A process
    // whose own flag is already set must still take part.
    if (CmpiUtility::IsParallel()) CmpiUtility::MpiAllSummation(&asked, 1);
    return asked > 0;
}

bool HaveSystem(const CmdPSF* psf)
{
    if (psf && psf->GetAtomCount() > 0) return true;
    CsysUtility::logpfs("** Please load a psf first\n");
    return false;
}

bool HaveForceField(const CdaZuro* ff)
{
    if (ff) return true;
    CsysUtility::logpfs("** no force field loaded\n");
    return false;
}

bool PatchRecordsHold(CmdPSF* psf, CdaZuro* ff)
{
    if (!psf || !ff) return true;
    for (size_t k = 0; k < psf->m_patches.size(); ++k) {
        const tpatch_record_& rec = psf->m_patches[k];
        // Only records that still carry a file line are checked; the loop below sets it to 0 once
        // all have passed.
        if (rec.line <= 0) continue;
        int other = -1;
        const CmdString why = psflinks::RecordFault(*psf, ff, k, &other);
        if (why.isEmpty()) continue;
        CmdString that;
        if (other >= 0)
            that.format(" (that record: \"%s\")", psflinks::RecordText(psf->m_patches[(size_t)other]).c_str());
        CsysUtility::logpfs(
            "** the record of patch \"%s\", line %ld of the MSF file the system was read from: %s%s; "
            "nothing done (mend or remove that line of the file; a topology loaded before the file "
            "has the records checked as it is read)\n",
            psflinks::RecordText(rec).c_str(), rec.line, why.c_str(), that.c_str());
        return false;
    }
    // Reached only when no record had a fault, so later calls skip these records. After a failure
    // the lines stay set and the next call checks again.
    for (tpatch_record_& rec : psf->m_patches) rec.line = 0;
    return true;
}

bool Select(const CmdPSF* psf, const CmdString& expression, std::vector<int>* atoms)
{
    atoms->clear();
    if (psf->doSelect(expression, atoms)) return true;
    // Drops whatever the failed evaluation left, so the caller gets an empty list and not part of
    // one.
    atoms->clear();
    CsysUtility::logpfs("** invalid selection expr: %s\n", expression.c_str());
    return false;
}

void PublishSummary(const tpsf_summary_& s)
{
    g_varl.Add(CmdString("nseg"), s.nseg, 0);
    g_varl.Add(CmdString("nres"), s.nres, 0);
    g_varl.Add(CmdString("natom"), s.natom, 0);
    g_varl.Add(CmdString("nbond"), s.nbond, 0);
    g_varl.Add(CmdString("nangl"), s.nangl, 0);
    g_varl.Add(CmdString("ndihe"), s.ndihe, 0);
    g_varl.Add(CmdString("nimpr"), s.nimpr, 0);
    g_varl.Add(CmdString("ncmap"), s.ncmap, 0);
    g_varl.Add(CmdString("nimgroup"), s.nimgroup, 0);
    g_varl.Add(CmdString("netcharge"), s.charge, 0);
    g_varl.Add(CmdString("totmass"), s.mass, 0);
    const char* const centre[3] = {"xce", "yce", "zce"};
    const char* const middle[3] = {"xavg", "yavg", "zavg"};
    const char* const extent[3] = {"xex", "yex", "zex"};
    // Bounds of -10 and 30 on an axis publish a middle of 10 and an extent of 40; the centre comes
    // ready from the summary and may differ from the middle.
    for (int d = 0; d < 3; ++d) {
        g_varl.Add(CmdString(centre[d]), s.center[d], 0);
        g_varl.Add(CmdString(middle[d]), 0.5 * (s.lo[d] + s.hi[d]), 0);
        g_varl.Add(CmdString(extent[d]), s.hi[d] - s.lo[d], 0);
    }
}

void PublishPrincipalAxes(const CmdXYZCoord axes[3], const double moments[3])
{
    g_varl.Add(CmdString("xev"), moments[0], 0);
    g_varl.Add(CmdString("yev"), moments[1], 0);
    g_varl.Add(CmdString("zev"), moments[2], 0);
    const char* names[3][3] = {{"xax1", "Yax1", "Zax1"}, {"xax2", "Yax2", "Zax2"}, {"xax3", "Yax3", "Zax3"}};
    for (int k = 0; k < 3; ++k) {
        g_varl.Add(CmdString(names[k][0]), axes[k].x, 0);
        g_varl.Add(CmdString(names[k][1]), axes[k].y, 0);
        g_varl.Add(CmdString(names[k][2]), axes[k].z, 0);
    }
}

int TrjFormatOfWord(const CmdString& word)
{
    // An empty word gives 0 as well, so a caller that means to keep the current format has to test
    // for it first.
    return word.isOneOfNoCase(CmdString("charmm"), CmdString("chm")) ? 1 : 0;
}

bool& Nb14FactSetByScript()
{
    static bool set = false;
    return set;
}

bool OnFileWriter(const std::function<bool()>& act)
{
    if (!CmpiUtility::IsParallel()) return act();
    int ok = 0;
    // In a parallel run act runs on the main process alone, so it must hold no collective call;
    // the others wait in the broadcast for its result.
    if (CmpiUtility::IsMainNode()) ok = act() ? 1 : 0;
    CmpiUtility::MpiBcast(&ok, 1, 0);
    return ok != 0;
}

}  // namespace cmdutil

void enginehook::RemindRebuild()
{
    if (g_core) CsysUtility::logpf(" You need to re-initiate/rebuild MD system !!!!\n");
}

int cmdutil::KeepTakenReferences()
{
    if (!g_core || !g_core->MatchesAtoms(g_psf)) return 0;
    const int kept = CmdReactCoord::KeepTakenReferences(&g_psf->m_restraints, g_core->m_restraints);
    // Tells the system its lists changed only when a reference was really taken over.
    if (kept > 0) g_psf->ListsChanged();
    return kept;
}

bool cmdutil::RefuseForeignEngine(const char* command)
{
    // False also means that there is no engine or no system, so a command that needs them checks
    // for them separately.
    if (!g_psf || g_psf->GetAtomCount() < 1 || !enginehook::HasAtoms()) return false;
    const CmdString why = g_core->ForeignReason(g_psf, CmdCore::MATCH_TERMS);
    if (why.isEmpty()) return false;
    CsysUtility::logpfs("** %s: %s: rebuild it (build core) first\n", command, why.c_str());
    return true;
}

namespace {

// the shake line that last changed the system's SHAKE setup, and the setup
// it left (in the form of enginehook::SystemShake, with the switch)
struct tshake_change_ {
    CmdString what;
    // Flat, three numbers to a pair: 30 values are 10 pairs.
    std::vector<double> setup;
    bool on = false;
};
tshake_change_& lastShakeChange()
{
    static tshake_change_ c;
    return c;
}

}  // namespace

void cmdutil::NoteShakeChange(const CmdString& what)
{
    tshake_change_& c = lastShakeChange();
    c.what = what;
    c.on = g_mdcp.bshake;
    // Read with GetShared and not SystemShake, so the pairs are recorded even when the line
    // switched SHAKE off; RefuseShakeApart reads its side the same way.
    if (g_psf) g_psf->GetShared(SHARED_SHAKE, &c.setup);
}

bool cmdutil::RefuseShakeApart(const char* command)
{
    std::vector<double> sys, eng;
    if (!enginehook::ShakeApart(g_psf, &sys, &eng)) return false;
    // the system's pairs whether or not SHAKE is on (SystemShake gives none
    // when it is off)
    std::vector<double> held;
    g_psf->GetShared(SHARED_SHAKE, &held);
    const int nh = (int)(held.size() / 3), ns = (int)(sys.size() / 3), ne = (int)(eng.size() / 3);
    CmdString holds;
    // With equal counts and SHAKE on, the two numbers alone would look like no difference, so the
    // message says that the pairs themselves differ.
    const bool others = nh == ne && g_mdcp.bshake;  // as many, between other atoms or of other lengths
    holds.format("%d%s with SHAKE %s", nh, others ? " other pairs (between other atoms or of other lengths)" : "",
                 g_mdcp.bshake ? "on" : "off");
    const tshake_change_& c = lastShakeChange();
    // The line is named only while both the switch and every stored number are exactly as it left
    // them; after a change by another road the blame would be wrong.
    if (c.what.isNotEmpty() && c.on == g_mdcp.bshake && c.setup == held) holds += CmdString(", changed by ") + c.what;
    CmdString next;
    // With SHAKE off and 10 pairs held, ns is 0 and nh is 10: a rebuild alone would constrain
    // nothing, so the text tells how to get the pairs back.
    if (ns > 0)
        next.format("constrains the system's %d", ns);
    else if (nh > 0)
        next.format("constrains none (SHAKE is off: shake on switches it on again with the %d pairs)", nh);
    else
        next = "constrains none (give the pairs again first, as shake bondH does)";
    CsysUtility::logpfs("** %s: the MD engine constrains %d SHAKE pairs (taken when it was built) and the system now "
                        "holds %s: rebuild it (build core) first, which then %s\n",
                        command, ne, holds.c_str(), next.c_str());
    return true;
}

void cmdutil::TellEngineReplaced()
{
    // Purely informative: it returns nothing and stops no command.
    if (!g_psf || !enginehook::HasAtoms() || g_core->GetAtomCount() != g_psf->GetAtomCount()) return;
    const CmdString why = g_core->ForeignReason(g_psf, CmdCore::MATCH_TERMS);
    if (why.isNotEmpty()) CsysUtility::logpfs("* %s: a new one is built for the system\n", why.c_str());
}
