// The steer and buildpmf commands.
//
//   steer reactcoord=<name> type=velocity kforce=.. vel=.. target=.. ...
//   buildpmf file=<report> type=smd format=text stride=.. outputfile=..
//
// The words are read into the records of bias/mdsteer.h, which do the
// work.
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "bias/mdsteer.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

namespace {

// the keys of steer in their order; true when word i was taken
bool steerKey(CmdCmd* c, int i, tmdrc_steer_* o)
{
    if (c->GetWordValue(i, &o->dwellstride, {"dwellstride"})) {
        o->dwell = true;
        return true;
    }
    return c->GetWordValue(i, &o->name, {"reactcoord"}) || c->GetWordValue(i, &o->force, {"force"}) ||
           c->GetWordValue(i, &o->kforce, {"kforce"}) || c->GetWordValue(i, &o->vel, {"vel"}) ||
           c->GetWordValue(i, &o->start, {"start"}) || c->GetWordValue(i, &o->end, {"end"}) ||
           c->GetWordValue(i, &o->target, {"target"}) ||
           c->GetWordValue(i, &o->savestart, {"start_savestate"}) ||
           c->GetWordValue(i, &o->saveend, {"end_savestate"}) ||
           c->GetWordValue(i, &o->savestep, {"step_savestate"}) ||
           c->GetWordValue(i, &o->savetol, {"tol_savestate"}) ||
           c->GetWordValue(i, &o->savebase, {"file_savestate"}) || c->GetWordValue(i, &o->type, {"type"}) ||
           c->GetWordValue(i, &o->frqreport, {"frqreport"}) || c->GetWordValue(i, &o->fmtreport, {"fmtreport"}) ||
           c->GetWordValue(i, &o->filereport, {"filereport"}) || c->GetWordValue(i, &o->dwellneq, {"dwellneq"}) ||
           c->GetWordValue(i, &o->dwellnga, {"dwellnga"}) ||
           c->GetWordValue(i, &o->pmffile, {"dwellPMF", "PMFoutfile"});
}

bool buildpmfKey(CmdCmd* c, int i, tmdrc_buildpmf_* o)
{
    return c->GetWordValue(i, &o->input, {"file", "filename"}) || c->GetWordValue(i, &o->type, {"type"}) ||
           c->GetWordValue(i, &o->stride, {"stride"}) || c->GetWordValue(i, &o->output, {"outputfile"}) ||
           c->GetWordValue(i, &o->tref, {"tref"}) || c->GetWordValue(i, &o->format, {"format"}) ||
           c->GetWordValue(i, &o->stepsize, {"stepsize"});
}

}  // namespace

bool CmdCmd::cmd_steer()
{
    tmdrc_steer_ o;
    for (int i = 1; i < (int)m_words.size(); ++i)
        if (!steerKey(this, i, &o)) GatherUnkWord(i);
    TellUnkWords();
    if (!CmdSteer::Setup(g_psf, o, g_mdcp.timestep)) return false;
    // the engine steers its own copies: they are taken again, as after a
    // reactcoord declaration
    if (g_core && g_core->MatchesSystem(g_psf)) g_core->UpdateReactionCoords(g_psf);
    return true;
}

bool CmdCmd::cmd_buildpmf()
{
    tmdrc_buildpmf_ o;
    for (int i = 1; i < (int)m_words.size(); ++i)
        if (!buildpmfKey(this, i, &o)) GatherUnkWord(i);
    TellUnkWords();
    return CmdSteer::BuildPMF(o, CsysUtility::isFullFunction());
}
