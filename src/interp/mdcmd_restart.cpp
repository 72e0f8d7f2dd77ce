// The restart road: a setup file on the command line continues dynamics
// without a script.
//
//   tavir run.mds [run.rst] [-nstep N | -nstepmore N] [nstep=N | nstepmore=N]
#include <cmath>

#include <memory>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdstatehead.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"

namespace {

// a variable's value as a count of steps; not a number (NaN) when it is none
double stepsOf(const CmdStringVarList& vars, const char* name)
{
    CmdString v;
    double x = 0.0;
    if (!vars.GetValue(CmdString(name), &v) || !CmdCmd::StepCount(v, &x)) return std::nan("");
    return x;
}

}  // namespace

bool CmdCmd::RestartLastStep(double nstep, double nstepmore, double curstep, const CmdStringVarList& vars,
                             double* last, const char** source)
{
    const double less = curstep > 0 ? 1.0 : 0.0;
    const char* from = nullptr;
    if (nstep > 0) {
        *last = nstep;
        from = "-nstep";
    } else if (nstepmore > 0) {
        *last = curstep + nstepmore - less;
        from = "-nstepmore";
    } else if (vars.IsVar(CmdString("nstep"))) {
        const double v = stepsOf(vars, "nstep");
        if (!std::isnan(v)) {
            *last = v;
            from = "the variable nstep";
        }
    } else if (vars.IsVar(CmdString("nstepmore"))) {
        const double v = stepsOf(vars, "nstepmore");
        if (!std::isnan(v)) {
            *last = curstep + v - less;
            from = "the variable nstepmore";
        }
    }
    if (source) *source = from ? from : "the setup file's nstep";
    return from != nullptr;
}

namespace {

// The setup file into a new engine, the state file (when named) over it,
// and both installed with the file's settings only when everything loaded.
bool loadRoad(const CmdString& mdsfile, const CmdString& rstfile)
{
    std::unique_ptr<CmdCore> core;
    std::unique_ptr<CmdCtrlPara> cp;
    if (!cmdutil::LoadSetupFile(mdsfile, &core, &cp)) {
        CsysUtility::logpfs("** failed to open Tavir setup file \"%s\"\n", mdsfile.c_str());
        return false;
    }
    if (rstfile.isNotEmpty()) {
        if (TellRestartTmp(rstfile, core.get())) return false;
        FILE* fp = CsysUtility::openbinfileforread(rstfile.c_str());
        const bool ok = fp && !TellTrailingBytes(fp, core.get(), "state", rstfile.c_str()) &&
                        core->LoadState(fp, true, true, false, nullptr, cp->iintegrationtype, rstfile.c_str());
        if (fp) fclose(fp);
        if (!ok) {
            CsysUtility::logpfs("** failed to load Tavir restart/state file \"%s\"\n", rstfile.c_str());
            return false;
        }
    }
    g_mdcp.CopySettings(*cp);
    delete g_core;
    g_core = core.release();
    cmdutil::AttachTrajectoryWriter(g_core);
    cmdutil::PublishDegreesOfFreedom(g_core);
    return true;
}

// Dynamics to the last step (this road loads no molecular system to take
// the coordinates).
bool runRoad() { return g_core->DoMD(g_mdcp, g_mdcp.nstep); }

// A setup file that names no restart file would leave the road's run
// without an end state to go on from: it goes to the setup file's name
// with ".rst" in place of its extension ("run.mds": "run.rst"), and the
// log says so before the run.
void keepEndState(const CmdString& mdsfile)
{
    if (g_mdcp.rstfile.isNotEmpty()) return;
    CmdString name = mdsfile;
    const int slash = name.findlast('/');
    const int dot = name.findlast('.');
    if (dot > slash + 1) name = name.left((unsigned long)dot);
    name.Append(".rst");
    if (name == mdsfile) name.Append(".rst");
    g_mdcp.rstfile = name;
    CsysUtility::logpfs("* \"%s\" names no restart file (rstfile): the end state of this run goes to \"%s\"\n",
                        mdsfile.c_str(), name.c_str());
}

}  // namespace

// A failed road fails the program: no dynamics unless both files loaded.
bool CmdCmd::RunRestart()
{
    const tmain_argv_& a = CsysUtility::m_mainargv;
    // a step count given as a variable must be one, as the options' are:
    // one that runs nothing is not passed over for the setup file's nstep
    // (every process has the same command line: all refuse together)
    for (const char* name : {"nstep", "nstepmore"}) {
        CmdString v, why;
        double x = 0.0;
        if (g_varl.IsVar(CmdString(name)) && g_varl.GetValue(CmdString(name), &v) &&
            !StepCount(v, &x, (CmdString("the variable ") + name).c_str(), &why)) {
            CsysUtility::logpfs("** %s: the run of \"%s\" is not continued\n", why.c_str(), a.mdsfile.c_str());
            return false;
        }
    }
    // every process loads its files: all go on only when all of them could
    CsysUtility::m_lastfailure.clear();
    const bool loaded = loadRoad(a.mdsfile, a.rstfile);
    if (!CmpiUtility::AgreeSucceeded(loaded, CsysUtility::m_lastfailure) || !loaded) return false;
    double last = 0;
    const char* source = nullptr;
    if (RestartLastStep(a.nstep, a.nstepmore, g_core->m_curstep, g_varl, &last, &source)) g_mdcp.nstep = last;
    // a last step before the state's step would run nothing and end as if
    // the run had been continued
    if (g_mdcp.nstep < g_core->m_curstep) {
        CsysUtility::logpfs("** the run of \"%s\" stands at step %.0f, after its last step %.0f (%s): nothing to run; "
                            "give -nstepmore N for N more steps or -nstep with a later last step\n",
                            a.mdsfile.c_str(), g_core->m_curstep, g_mdcp.nstep, source);
        return false;
    }
    CsysUtility::logpf("<< continuing the run of \"%s\" from step %.0f to step %.0f\n", a.mdsfile.c_str(),
                       g_core->m_curstep, g_mdcp.nstep);
    keepEndState(a.mdsfile);
    return runRoad();
}

bool CmdCmd::RunMD1(const CmdString& mdsfile, const CmdString& rstfile, int laststep)
{
    CsysUtility::m_memused = 0;
    for (const CmdString& f : {mdsfile, rstfile}) {
        if (f.isNotEmpty() && !CsysUtility::IsFileExist(f.c_str())) {
            CsysUtility::logpfs("** file \"%s\" does not exist or cannot be read%s\n", f.c_str(),
                                CsysUtility::MissingFileCause(f.c_str()).c_str());
            return false;
        }
    }
    if (!loadRoad(mdsfile, rstfile)) return false;
    g_mdcp.nstep = laststep;
    keepEndState(mdsfile);
    return runRoad();
}
