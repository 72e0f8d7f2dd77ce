// The restart road: a setup file on the command line continues dynamics
// without a script.  It needs the engine's setup and state loaders and its
// dynamics loop, which are not part of the program yet, so the road ends
// with a message and the run ends as failed.
#include "base/mdsysutility.h"
#include "interp/mdcmd.h"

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
