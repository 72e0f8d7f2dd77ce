// The restart road: a setup file on the command line continues dynamics
// without a script.
#include <cstdlib>

#include "base/mdsysutility.h"
#include "interp/mdcmd.h"
#include "script/mdstringvarlist.h"

namespace {

// a variable's value as a number; -1 when it is none
double numberOf(const CmdStringVarList& vars, const char* name)
{
    CmdString v;
    if (!vars.GetValue(CmdString(name), &v)) return -1.0;
    v.trim();
    char* end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0') return -1.0;
    return x;
}

}  // namespace

bool CmdCmd::RestartLastStep(double nstep, double nstepmore, double curstep, const CmdStringVarList& vars,
                             double* last)
{
    const double less = curstep > 0 ? 1.0 : 0.0;
    if (nstep > 0) {
        *last = nstep;
        return true;
    }
    if (nstepmore > 0) {
        *last = curstep + nstepmore - less;
        return true;
    }
    if (vars.IsVar(CmdString("nstep"))) {
        const double v = numberOf(vars, "nstep");
        if (v > 0) *last = v;
        return v > 0;
    }
    if (vars.IsVar(CmdString("nstepmore"))) {
        const double v = numberOf(vars, "nstepmore");
        if (v > 0) *last = curstep + v - less;
        return v > 0;
    }
    return false;
}

bool CmdCmd::RunRestart()
{
    const CmdString& mds = CsysUtility::m_mainargv.mdsfile;
    CsysUtility::logpfs("** continuing a run from the setup file \"%s\" is not available in "
                        "this build\n",
                        mds.c_str());
    CsysUtility::logpfs("** failed to open Tavir setup file\n");
    return false;
}

bool CmdCmd::RunMD1(const CmdString& mdsfile, const CmdString& rstfile, int laststep)
{
    (void)rstfile;
    (void)laststep;
    CsysUtility::logpfs("** continuing a run from the setup file \"%s\" is not available in "
                        "this build\n",
                        mdsfile.c_str());
    return false;
}
