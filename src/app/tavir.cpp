// Main program of tavir (message-passing build) and tavir_mt (threaded
// build).  Both run the same start-up, one of two roads (the input script, or
// the restart road when a setup file was given) and the same shut-down; the
// helpers of the start-up unit hide what differs between the builds.
//
// Exit status: 0 when the script or the restart road ran to its end, 2 when
// it failed or was aborted (also by a stop signal during dynamics) or its
// log file could not be written, 1 when the command line was rejected or
// only the usage or the version was asked for, 1 when a termination signal
// arrived while no dynamics ran, and 1 after the out-of-memory message.  The processes of a parallel run end
// alike: a failure on one of them fails the script on all.
#include <cstdio>
#include <new>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "base/mdtimer.h"
#include "interp/mdcmd.h"
#include "interp/mdstartup.h"

int main(int argc, char** argv)
{
    tavirRuntimeBegin(&argc, &argv);
    installSignal();

    CmdTimer timer;
    CmdTimerUtility::Init();
    CmdCmd cmd;
    tavirSetMainObjects(&timer, &cmd);
    CmdCmd::InitGlobalVars();

    // a command line that one process of a job rejects ends them all
    CsysUtility::m_lastfailure.clear();
    const bool parsed = cmd.ParseMainArgv(argc, argv) && tavirOpenOutput();
    if (!CmpiUtility::AgreeSucceeded(parsed, CsysUtility::m_lastfailure)) {
        tavirRejectedCommandLine();
        return 1;
    }
    tavirInitLanguages();
    tavirStartThreadLayer();

    const tmain_argv_& a = CsysUtility::m_mainargv;
    bool ok = false;
    try {
        if (a.mdsfile.isEmpty()) ok = cmd.RunScript(a.inputfile, true);
        else ok = cmd.RunRestart();
    } catch (const std::bad_alloc&) {
        // outside the commands (reading the script, the restart road)
        CsysUtility::_runOutOfMemory(a.mdsfile.isEmpty() ? "the input script" : "the restart road");
    }
    // a stop requested during the last command of the script
    if (tavirCheckSignals()) cmd.m_bAborted = true;

    const bool failed = !ok || cmd.m_bAborted;
    // a script or a run that a signal stopped, with nothing failed, ends
    // early but properly
    const bool stopped = ok && failed && tavirStopRequested();
    if (a.verbose > 0) puts("_before release_and_exit");
    const bool logged = release_and_exit(failed ? CmdString(stopped ? " job stopped on a signal" : " job aborted")
                                                : CmdString(),
                                         stopped);
    if (CsysUtility::m_mainargv.verbose > 0) puts("_done release_and_exit");
    fflush(stdout);
    return failed || !logged ? 2 : 0;
}
