// The steer and buildpmf commands.
//
//   steer reactcoord=<name> type=velocity kforce=.. vel=.. target=.. ...
//   buildpmf file=<report> type=smd format=text stride=.. outputfile=..
//
// The words are read into the records of bias/mdsteer.h, which do the
// work.  A key whose value should be a number and holds none is reported
// and fails the command before anything changes.
#include <climits>
#include <cstdlib>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "bias/mdsteer.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

namespace {

bool badNumber(const CmdCmd* c, int i)
{
    CsysUtility::logpfs("** bad number in %s\n", c->m_words[(size_t)i].c_str());
    return true;
}

// word i as "key=<real>" for one of the keys; a value that is no number
// sets *bad
bool realKey(CmdCmd* c, int i, std::initializer_list<const char*> keys, double* v, bool* bad)
{
    CmdString text;
    if (!c->GetWordValue(i, &text, keys)) return false;
    const char* p = text.c_str();
    char* end = nullptr;
    const double r = std::strtod(p, &end);
    if (end != p && *end == 0)
        *v = r;
    else
        *bad = badNumber(c, i);
    return true;
}

bool intKey(CmdCmd* c, int i, std::initializer_list<const char*> keys, int* v, bool* bad)
{
    CmdString text;
    if (!c->GetWordValue(i, &text, keys)) return false;
    // a whole number and nothing after it
    const char* p = text.c_str();
    char* end = nullptr;
    const long r = std::strtol(p, &end, 10);
    if (end != p && *end == 0 && r >= INT_MIN && r <= INT_MAX)
        *v = (int)r;
    else
        *bad = badNumber(c, i);
    return true;
}

// the keys of steer in their order; true when word i was taken
bool steerKey(CmdCmd* c, int i, tmdrc_steer_* o, bool* bad)
{
    if (realKey(c, i, {"dwellstride"}, &o->dwellstride, bad)) {
        o->dwell = true;
        return true;
    }
    return c->GetWordValue(i, &o->name, {"reactcoord"}) || realKey(c, i, {"force"}, &o->force, bad) ||
           realKey(c, i, {"kforce"}, &o->kforce, bad) || realKey(c, i, {"vel"}, &o->vel, bad) ||
           realKey(c, i, {"start"}, &o->start, bad) || realKey(c, i, {"end"}, &o->end, bad) ||
           realKey(c, i, {"target"}, &o->target, bad) ||
           realKey(c, i, {"start_savestate"}, &o->savestart, bad) ||
           realKey(c, i, {"end_savestate"}, &o->saveend, bad) ||
           realKey(c, i, {"step_savestate"}, &o->savestep, bad) ||
           realKey(c, i, {"tol_savestate"}, &o->savetol, bad) ||
           c->GetWordValue(i, &o->savebase, {"file_savestate"}) || c->GetWordValue(i, &o->type, {"type"}) ||
           intKey(c, i, {"frqreport"}, &o->frqreport, bad) || c->GetWordValue(i, &o->fmtreport, {"fmtreport"}) ||
           c->GetWordValue(i, &o->filereport, {"filereport"}) || intKey(c, i, {"dwellneq"}, &o->dwellneq, bad) ||
           intKey(c, i, {"dwellnga"}, &o->dwellnga, bad) ||
           c->GetWordValue(i, &o->pmffile, {"dwellPMF", "PMFoutfile"});
}

bool buildpmfKey(CmdCmd* c, int i, tmdrc_buildpmf_* o, bool* bad)
{
    return c->GetWordValue(i, &o->input, {"file", "filename"}) || c->GetWordValue(i, &o->type, {"type"}) ||
           intKey(c, i, {"stride"}, &o->stride, bad) || c->GetWordValue(i, &o->output, {"outputfile"}) ||
           realKey(c, i, {"tref"}, &o->tref, bad) || c->GetWordValue(i, &o->format, {"format"}) ||
           realKey(c, i, {"stepsize"}, &o->stepsize, bad);
}

}  // namespace

bool CmdCmd::cmd_steer()
{
    tmdrc_steer_ o;
    bool bad = false;
    for (int i = 1; i < (int)m_words.size(); ++i)
        if (!steerKey(this, i, &o, &bad)) GatherUnkWord(i);
    TellUnkWords();
    if (bad) return false;
    if (!CmdSteer::Setup(g_psf, o, g_mdcp.timestep)) return false;
    // the engine steers its own copies: they are taken again, as after a
    // reactcoord declaration
    if (g_core && g_core->MatchesSystem(g_psf)) g_core->UpdateReactionCoords(g_psf);
    return true;
}

bool CmdCmd::cmd_buildpmf()
{
    tmdrc_buildpmf_ o;
    bool bad = false;
    for (int i = 1; i < (int)m_words.size(); ++i)
        if (!buildpmfKey(this, i, &o, &bad)) GatherUnkWord(i);
    TellUnkWords();
    if (bad) return false;
    return CmdSteer::BuildPMF(o, CsysUtility::isFullFunction());
}
