// Small helpers the command handlers share: the subcommand word, the
// standard refusals, selections with their failure message and the
// file-writing process of a parallel run.
#ifndef TAVIR_CMD_COMMON_H
#define TAVIR_CMD_COMMON_H

#include <functional>
#include <memory>
#include <vector>

#include "base/mdstring.h"

class CmdCmd;
class CmdCore;
class CmdPSF;
class CdaZuro;
class CmdCore;
class CmdCtrlPara;
class CmdXYZCoord;
struct tpsf_summary_;

namespace cmdutil {

// Word 1 is the subcommand (or file name, or object name) when the command
// has it and it holds no "="; returns the word keys start at (2, else 1).
int LeadingWord(const CmdCmd* c, CmdString* word);

// A select= value into the first free one of four selection texts (groups
// 1 .. 4 in turn; with all four set, group 1 again).
void AddSelection(CmdString group[4], const CmdString& selection);

// A stop asked by a signal, on any process of a shared run: collective, so
// every process asks at the same points of a long command and all of them
// end it at the same one.
bool StopAsked();

// "** Please load a psf first" unless a system with atoms is loaded.
bool HaveSystem(const CmdPSF* psf);
// "** no force field loaded" unless one is.
bool HaveForceField(const CdaZuro* ff);
// The records of patches of an MSF file read before any topology, checked
// against the force field before a command builds from them: false, naming
// the record and its line, for one the system does not bear out.
bool PatchRecordsHold(CmdPSF* psf, CdaZuro* ff);

// The atoms of a selection, ascending; a selection that does not evaluate
// is reported as "** invalid selection expr: %s" and gives false.
bool Select(const CmdPSF* psf, const CmdString& expression, std::vector<int>* atoms);

// The references the current engine's restraint copies took at their
// first evaluation (first value, pos without init) go back into the
// system's restraints, so that they stay fixed through a new engine or a
// saved system; only for an engine whose atoms are the system's, and only
// into the restraint of the same kind and groups.  The number taken.
int KeepTakenReferences();

// A system with atoms is loaded and the current engine (one with atoms) is
// not its engine: "** <command>: <what differs>: rebuild it (build core)
// first" is logged and the result is true (the command fails).  False,
// with nothing said, when the engine may serve: it is the system's, or no
// system is loaded (an engine from a setup file alone).
bool RefuseForeignEngine(const char* command);
// The engine's atoms are the system's but its SHAKE pairs are not those an
// engine built now would take (a shake command, or a system read beside
// it, since it was built; SHAKE switched on or off): "** <command>: the MD
// engine constrains N SHAKE pairs (taken when it was built) and the system
// now holds ...: rebuild it (build core) first ..." is logged, naming what
// both hold, the shake line that changed the system's (while its setup is
// the one that line left) and what a new engine would constrain; the
// result is true.  An engine takes its pairs only when it is built.
bool RefuseShakeApart(const char* command);
// A shake line that changed the system's SHAKE setup: `what` names it
// ("shake off" on line 5 of run.inp) for the refusal above.
void NoteShakeChange(const CmdString& what);

// Says why the current engine, of the system's atom count, is not the
// system's, before a command builds a new one in its place (a count that
// differs tells it plainly).
void TellEngineReplaced();

// A new MD engine from g_psf and g_ffPara replaces the current one (built
// only when every atom has coordinates).  False, with a message, when it
// cannot be built; the new engine then stays current, initialised but not
// built.
bool BuildEngine();

// Gives a new engine its trajectory writer (the engine reaches it through
// its output hooks; the writer lives as long as the engine).
void AttachTrajectoryWriter(CmdCore* core);
// The engine's degrees of freedom as the script variable "ndegf".
void PublishDegreesOfFreedom(const CmdCore* core);
// Publishes the system summary as the script variables nseg, nres, natom,
// nbond, nangl, ndihe, nimpr, ncmap, nimgroup, netcharge, totmass, xce,
// yce, zce, xavg, yavg, zavg, xex, yex, zex.  Every process stores them,
// so that a script branching on them takes the same road on all ranks.
void PublishSummary(const tpsf_summary_& s);

// Publishes principal moments (xev, yev, zev) and axes (xax1, Yax1, Zax1,
// ..., Zax3) of inertia as script variables.
void PublishPrincipalAxes(const CmdXYZCoord axes[3], const double moments[3]);

// The trajectory format a trjfmt= word selects: "charmm" or "chm" CHARMM DCD
// (1), the own format's names the own format (0).  The key tables refuse
// every other word, and "chm" where a command does not take it.
int TrjFormatOfWord(const CmdString& word);

// The run's 1-4 electrostatic scale (g_mdcp.nb14fact) was set by the
// script (nonbond nb14fact=): the e14fac of parameter files loaded after
// that leaves it as it is.
bool& Nb14FactSetByScript();

// Runs a writer on the process that writes files and hands its result to
// every process of a shared run, so that all go on alike.
bool OnFileWriter(const std::function<bool()>& act);

// Reads a whole system setup file into a new engine and a scratch copy of
// the run-control settings of g_mdcp (cmd_setup.cpp); false after a
// message, the current engine and settings untouched.  The caller installs
// both.
bool LoadSetupFile(const CmdString& path, std::unique_ptr<CmdCore>* core, std::unique_ptr<CmdCtrlPara>* cp);

}  // namespace cmdutil

#endif
