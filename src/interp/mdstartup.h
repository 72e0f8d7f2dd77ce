// Start-up, shut-down and signal handling of tavir and tavir_mt.
//
// This unit is the one place where the two builds differ at start-up and
// shut-down (message passing and its FFT module in tavir, the thread team and
// the FFT threads module in tavir_mt); main and the interpreter call the
// helpers below and never test the build themselves.
//
// Signals: the handler only records what arrived (and raises the stop-request
// flag of the run-control parameters so that a running dynamics loop ends at
// its next step); the main flow acts on it at its safe points: before every
// script entry, inside `sleep` and while waiting for keyboard input.
#ifndef TAVIR_MDSTARTUP_H
#define TAVIR_MDSTARTUP_H

#include "base/mdstring.h"

class CmdCmd;
class CmdTimer;

// ------------------------------------------------------------ the builds
// true in tavir_mt (thread count option, no message passing)
bool tavirThreadedBuild();
// the largest thread team the command line may ask for (1 in tavir)
int tavirMaxTeam();

// ------------------------------------------------------- start-up steps
// Message passing (tavir) and the unbuffered keyboard input used by the
// interactive commands; first thing main does.
void tavirRuntimeBegin(int* argc, char*** argv);
// An answer typed for a collective prompt (gettext): process 0 reads it and
// every process of a shared simulation gets it; a replica reads for itself.
// Part of tavirRuntimeBegin.
void tavirShareCollectiveInput();
// main's wall-clock timer and interpreter, which shut-down uses
void tavirSetMainObjects(CmdTimer* timer, CmdCmd* cmd);
// The command line was rejected: release what exists and end message
// passing; main then returns status 1.
void tavirRejectedCommandLine();
// After the command line: FFT message-passing module, output gating, replica
// mode, the log file, the version banner and the start lines.  False when
// the log cannot be made without harm to an input (the command line is then
// rejected).
bool tavirOpenOutput();
// The expression languages' operator tables and the system random seed.
void tavirInitLanguages();
// Just before the script runs: the thread team and the FFT threads module.
void tavirStartThreadLayer();

// Orderly shut-down of logging, objects and message passing.  It does not end
// the process: every caller does that itself.  An empty verdict is a normal
// end; `stopped` says that the verdict is a stop asked by a signal, with
// nothing failed (the program then ends properly, if early).  False when the
// log file could not be written whole (the run then ends as failed, whatever
// the verdict).  `closing`, when given, is the last line the process that
// prints writes on the standard error: it goes out before message passing
// ends, because once one process of a parallel job has ended with a failing
// status the launcher ends the others, and a line still to be written then
// is lost.
bool release_and_exit(const CmdString& verdict, bool stopped = false, const char* closing = nullptr);

// ------------------------------------------------------------- signals
void installSignal();
void actOnSignal(int sig);
// Termination handling on (the default) or off (-nohts: signals are only
// reported, and a repeated one ends the process the system's way).
void tavirSetTerminationHandling(bool on);
// A signal is waiting to be acted upon (local test, no communication).
bool tavirSignalPending();
// A waiting signal asks the run to stop (it is not only a notice that the
// termination handling is disabled).
bool tavirStopPending();
// A stop was asked by a signal during this run (the stop-request flag).
bool tavirStopRequested();
// Safe point: acts on a waiting signal.  All processes of a parallel run
// call it at the same points and take the same decision.  A signal while no
// dynamics ran ends the process here (full shut-down, status 1).  Returns
// true when the run must stop (the stop-request flag is then set).
bool tavirCheckSignals();

// ------------------------------------------------ agreement of a shared run
// Every process of a shared run (several processes, not replicas) runs the
// same script; where one fails, all must fail together, or the others would
// wait in their next collective for ever.  The interpreter meets the other
// processes before every entry of a script, at its end and after a failure.
enum { SCRIPT_ENTRY = 1, SCRIPT_END = 2, SCRIPT_FAILED = 3 };
struct tscript_point_ {
    int state;   // SCRIPT_*
    int depth;   // scripts this one runs inside
    int pc;      // the entry
};
// A safe point of a script (collective in a shared run): acts on signals as
// tavirCheckSignals does, sets *stop when any process asks the run to stop,
// and compares where every process stands.  `where` says where this process
// is (failed: why) for the messages.  False, after a message naming the
// process and the cause, when a process failed or the processes stand at
// different points; every process gets the same answer.
bool tavirAgreeScriptPoint(const tscript_point_& mine, const CmdString& where, bool* stop);

#endif
