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
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"

namespace {

using s_ = tmdrc_steer_;
const CmdKeyTable<tmdrc_steer_> kSteerKeys(
    "steer", {
                 {"dwellstride", CmdKeyTo<s_, double>{[](s_& o, const double& d) {
                      o.dwellstride = d;
                      o.dwell = true;
                  }},
                  "0.02", "dwell every so far of pulling (value units); the key turns dwelling on"},
                 {"reactcoord", &s_::name, "", "the reaction coordinate"},
                 {"force", &s_::force, "0", "constant force, kcal/mol per value unit"},
                 {"kforce", &s_::kforce, "0", "spring constant, kcal/mol per value unit squared"},
                 {"vel", &s_::vel, "0", "pulling velocity, value units per ns"},
                 {"start", &s_::start, "0", "start of the range of the constant force (value units)"},
                 {"end", &s_::end, "0", "end of that range (value units)"},
                 {"target", &s_::target, "none", "the run ends when the value passes it"},
                 {"start_savestate", &s_::savestart, "0", "first value at which a state is saved"},
                 {"end_savestate", &s_::saveend, "0", "last value at which a state is saved"},
                 {"step_savestate", &s_::savestep, "1", "values between saved states"},
                 {"tol_savestate", &s_::savetol, "0.01", "how near a value must come to be saved"},
                 {"file_savestate", &s_::savebase, "rcstate.bin", "base name of the saved states"},
                 {"type", &s_::type, "constforce", "constforce (constf) or velocity",
                  "constforce|constf|constantforce|constantf|velocity"},
                 {"frqreport", &s_::frqreport, "1", "steps between report lines"},
                 {"fmtreport", &s_::fmtreport, "binary", "text (txt, formated) or binary", "text|txt|formated|binary"},
                 {"filereport", &s_::filereport, "report_rc.out", "the report file"},
                 {"dwellneq", &s_::dwellneq, "1000", "equilibration steps of a dwelling"},
                 {"dwellnga", &s_::dwellnga, "2000", "force-gathering steps of a dwelling"},
                 {"dwellPMF|PMFoutfile", &s_::pmffile, "pmf_rc.out", "the profile of the dwellings"},
             });

using p_ = tmdrc_buildpmf_;
const CmdKeyTable<tmdrc_buildpmf_> kBuildpmfKeys(
    "buildpmf", {
                    {"file|filename", &p_::input, "", "a text steering report of repeated pulls"},
                    {"type", &p_::type, "", "steered, smd, steer or steerw"},
                    {"stride", &p_::stride, "1", "records per block"},
                    {"outputfile", &p_::output, "standard output", "the profile"},
                    {"tref", &p_::tref, "300", "temperature, K"},
                    {"format", &p_::format, "", "text, txt or formated"},
                    {"stepsize", &p_::stepsize, "1", "position increment of one record (value units)"},
                });

}  // namespace

bool CmdCmd::cmd_steer()
{
    tmdrc_steer_ o;
    kSteerKeys.Read(this, &o);
    // the coordinates steered are the system's: an engine alone (from a
    // setup file) has none to give
    if ((!g_psf || g_psf->GetAtomCount() < 1) && g_core && g_core->GetAtomCount() > 0) {
        CsysUtility::logpfs("** steer: no molecular system is loaded, only an MD engine: steer sets up a reaction "
                            "coordinate of the system; load the system (loadmsf) first\n");
        return false;
    }
    // An engine of the system's size that is not the system's would pass
    // for it; one of another size is plainly older than the atoms (steer is
    // then set up for the engine built next, and runmd refuses the old one).
    const bool sameSize = g_psf && g_core && g_core->GetAtomCount() == g_psf->GetAtomCount();
    if (sameSize && cmdutil::RefuseForeignEngine("steer")) return false;
    // the settings go into the system's coordinate (also those made before
    // a refused dwelling or save row); the engine steers its own copies,
    // which the link gives the system's after the command
    const bool ok = CmdSteer::Setup(g_psf, o, g_mdcp.timestep);
    if (g_psf) g_psf->ListsChanged();
    return ok;
}

bool CmdCmd::cmd_buildpmf()
{
    tmdrc_buildpmf_ o;
    kBuildpmfKeys.Read(this, &o);
    return CmdSteer::BuildPMF(o, CsysUtility::isFullFunction());
}
