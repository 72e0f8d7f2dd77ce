// Run control and dynamics.
//
//   mdcp | mdp  [run keys]          stores the settings of the next runs
//   runmd       [run keys] [timestep=<ps>] [restart]
//                                   stores them and runs dynamics from the
//                                   engine's current step through nstep
//
// Run keys: nstep, nstepmore, nprint, frqrst, frqene, frqcrd, frqtrj,
// frqresort, frqstopRT, randseed, flushlog, flushene, flushtrj, frqnewtrj,
// trjfile, trjfmt (charmm: CHARMM DCD; tavir, qex, kivel, own: the own
// format), rstfile,
// enefile, resetstartstep, tref (reft), iseed.
//
// This file also wires the engine's trajectory hooks to a writer of its own
// (the writer lives above the engine) and publishes "ndegf".
#include <cmath>
#include <memory>
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"
#include "trajectory/mdtrjio.h"

namespace {

// One writer behind one set of the engine's hooks; the writer lives as long
// as the hooks, that is the engine.
void attachWriter(CmdCore* core, tmdcore_trjout_* hooks)
{
    std::shared_ptr<CmdTrjIo> trj = std::make_shared<CmdTrjIo>();
    hooks->setname = [trj](const CmdString& name, long step, int interval) {
        trj->SetTrjFileName(name, step, interval);
    };
    hooks->close = [trj]() { return trj->CloseFile(); };
    hooks->cancontinue = [trj](const CmdCtrlPara& cp, long step, int natoms) {
        return trj->CanContinue(step, natoms, cp);
    };
    hooks->canappend = [trj](const CmdCtrlPara& cp) { return trj->CanAppend(cp); };
    hooks->whole = [trj]() { return trj->Whole(); };
    hooks->openname = [trj]() { return trj->HeldFileName(); };
    hooks->write = [trj, core](const CmdCtrlPara& cp, long step, double dt) {
        return trj->WriteTrjFrame(step, dt, core->m_natoms, core->m_x.data(), core->m_listsO2N.data(), core->m_cell,
                                  core->m_ndegf, cp, nullptr);
    };
}

}  // namespace

void cmdutil::AttachTrajectoryWriter(CmdCore* core)
{
    // the dynamics runs' and the minimizations' trajectories
    attachWriter(core, &core->m_trjout);
    attachWriter(core, &core->m_mintrjout);
}

void cmdutil::PublishDegreesOfFreedom(const CmdCore* core)
{
    if (core) g_varl.Add(CmdString("ndegf"), (double)core->m_ndegf, 0);
}

namespace {

// The run keys set run-control parameters; the others act after the words
// are read.
struct trun_opts_ : CmdCtrlPara {
    double nstepmore = -1;  // below 0: not given
    bool reset = false;
    int iseed = -1;
    CmdString trjfmt;           // the current format's name unless trjfmt= is given
    bool restart = false;
    double oldtref = 0;
};

std::vector<CmdKey<trun_opts_>> runKeys()
{
    using o = trun_opts_;
    return {
        {"nstep", &o::nstep, "1000000", "the last step of the run"},
        {"nstepmore", &o::nstepmore, "", "run this many steps more than the engine's current step (0: none)"},
        {"nprint", &o::nprint, "1000", "steps between step lines and energy tables (0 or less: none)"},
        {"frqrst", &o::frqrst, "10000", "steps between restart files"},
        {"frqene", &o::frqene, "1000", "steps between energy-profile frames"},
        {"frqcrd", &o::frqcrd, "1000", "stored; no output of its own"},
        {"frqtrj", &o::frqtrj, "10000", "steps between trajectory frames"},
        {"frqresort", &o::frqresortcrd, "-1", "steps between spatial re-sorts on one process"},
        {"frqstopRT", &o::frqstopRT, "-1", "steps between removals of overall translation and rotation"},
        {"randseed", &o::irandseed, "314159", "seed of the engine's generator at its next build"},
        {"flushlog", &o::bflushlog, "on", "flush the log after each printed block"},
        {"flushene", &o::bflushene, "on", "flush the energy profile after each frame"},
        {"flushtrj", &o::bflushtrj, "on", "flush the trajectory after each frame"},
        {"frqnewtrj", &o::nstepnewtrjfile, "0", "a new trajectory file every so many steps (0: one file)"},
        {"trjfile", &o::trjfile, "none", "trajectory file"},
        {"trjfmt", &o::trjfmt, "own",
         "trajectory format: charmm (DCD), tavir (qex, kivel, own) the own format", "charmm|tavir|qex|kivel|own"},
        {"rstfile", &o::rstfile, "none", "restart file"},
        {"enefile", &o::enefile, "none", "energy-profile file"},
        {"resetstartstep", &o::reset, "", "the engine's step back to 0"},
        {"tref|reft", &o::tref, "300", "bath temperature, K"},
        {"iseed", &o::iseed, "", "reseeds the current engine's generator now"},
    };
}

std::vector<CmdKey<trun_opts_>> runmdKeys()
{
    std::vector<CmdKey<trun_opts_>> keys = runKeys();
    keys.push_back({"timestep", &trun_opts_::timestep, "0.002", "time step, ps"});
    keys.push_back({"restart", &trun_opts_::restart, "", "continue the output files of a resumed run"});
    return keys;
}

const CmdKeyTable<trun_opts_> kMdcpKeys("mdcp", runKeys());
const CmdKeyTable<trun_opts_> kRunmdKeys("runmd", runmdKeys());

// The last step that nstepmore asks of the current engine: current step
// + nstepmore, less 1 when the engine has run (its current step is the
// step after the last one run); from step 0 with resetstartstep.  No step
// more leaves the last step where it is (the last one run, or 0).
double lastStepOf(const trun_opts_& o)
{
    const double cur = o.reset ? 0.0 : g_core->m_curstep;
    if (o.nstepmore == 0) return cur > 0 ? cur - 1 : 0;
    return cur + o.nstepmore - (cur > 0 ? 1 : 0);
}

// The keys of a run command read into o; the run-control parameters
// follow once every word is read and the steps asked for can be run.
bool readRunKeys(CmdCmd* c, bool runmd, trun_opts_* o)
{
    o->CopySettings(g_mdcp);
    o->trjfmt = g_mdcp.GetTrjFormat();
    o->oldtref = g_mdcp.tref;
    (runmd ? kRunmdKeys : kMdcpKeys).Read(c, o);
    if (g_core && o->nstepmore >= 0) {
        const double last = lastStepOf(*o);
        if (last > CmdCtrlPara::kMaxStep) {
            CsysUtility::logpfs("** nstepmore=%.0f: the run would end at step %.0f, after the last step %.0f a run "
                                "may reach\n",
                                o->nstepmore, last, CmdCtrlPara::kMaxStep);
            return false;
        }
    }
    g_mdcp.CopySettings(*o);
    return true;
}

// What the two commands do after their words: a new bath temperature, the
// trajectory format, the start step, the last step and the engine's seed.
bool applyRunKeys(const trun_opts_& o)
{
    CmdCtrlPara& p = g_mdcp;
    if (std::fabs(p.tref - o.oldtref) > 1e-10 && g_core) {
        CsysUtility::logpf(" change bath temperature from %gK to %gK\n", o.oldtref, p.tref);
        // the Nose-Hoover reference follows the bath as the factors do
        g_core->InitCoupling(p);
        g_core->InitPropFactors(p);
    }
    // the word given (the key table took it), or the current format's name,
    // which keeps a CHARMM setting
    if (o.trjfmt.isNotEmpty()) p.itrjfmt = cmdutil::TrjFormatOfWord(o.trjfmt);
    if (!g_core) return true;
    if (o.reset) {
        CsysUtility::logpf("reset starting step ( was %d) to 0\n", (int)g_core->m_curstep);
        g_core->ResetStartStep();
    }
    // counted from step 0 after a reset
    if (o.nstepmore >= 0) p.nstep = lastStepOf(o);
    if (o.iseed > 0) g_core->m_random.SetSeed(o.iseed);
    return true;
}

// A runmd with no step to run writes the restart file it names all the
// same, as every run ends with one: the engine's state for its next step.
bool restartWithoutSteps()
{
    if (g_mdcp.rstfile.isEmpty()) return true;
    if (cmdutil::RefuseForeignEngine("runmd")) return false;
    return g_core->WriteRestartWithoutSteps(g_mdcp);
}

}  // namespace

bool CmdCmd::cmd_mdcp()
{
    trun_opts_ o;
    return readRunKeys(this, false, &o) && applyRunKeys(o);
}

bool CmdCmd::cmd_runmd()
{
    if (!g_core || g_core->GetAtomCount() < 1) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    trun_opts_ o;
    if (!readRunKeys(this, true, &o)) return false;
    g_mdcp.brestart = o.restart;
    if (o.restart) CsysUtility::logpf(" resuming MD run\n");
    if (!applyRunKeys(o)) return false;
    // zero steps more is no step, also on an engine that has not run (whose
    // next step, 0, nstep=0 would run)
    if (o.nstepmore == 0) {
        CsysUtility::logpf(" runmd nstepmore=0: no step to run\n");
        return restartWithoutSteps();
    }
    // A last step the engine has run already asks for nothing: said, as
    // nstepmore=0 is.  One before it asks for steps that are past: refused,
    // as the restart road refuses it, instead of running nothing silently.
    const double next = g_core->m_curstep;
    if (g_mdcp.nstep < next - 1) {
        CsysUtility::logpfs("** runmd nstep=%.0f: the run stands at step %.0f, after its last step %.0f: nothing to "
                            "run; give nstepmore=N for N more steps or nstep with a later last step\n",
                            g_mdcp.nstep, next, g_mdcp.nstep);
        return false;
    }
    if (g_mdcp.nstep < next) {
        CsysUtility::logpf(" runmd nstep=%.0f: the run stands at step %.0f, just after its last step: no step to "
                           "run\n",
                           g_mdcp.nstep, next);
        return restartWithoutSteps();
    }
    const int bad = g_core->CountBadCoordinates();
    if (bad > 0) {
        CsysUtility::logpfs("** runmd: %d atoms have coordinates that are not numbers\n", bad);
        return false;
    }
    // an engine that is not the system's would run what the system does not
    // hold, and its coordinates could not go back into the system
    if (cmdutil::RefuseForeignEngine("runmd") || cmdutil::RefuseShakeApart("runmd")) return false;
    // piston masses default to 0, which holds the volume: a run declared at
    // constant pressure without them would be one at constant volume
    if (g_mdcp.iensembletype == ENSEMBLE_NPT && !g_mdcp.bpmassgiven) {
        CsysUtility::logpfs("** runmd: constant pressure (NPT) without piston masses would keep the volume fixed: give "
                            "them (ensemble npt pmass=500; a few hundred amu suits a box of some thousand atoms), or "
                            "pmass=0 to run at constant volume on purpose\n");
        return false;
    }
    // the run's coordinates and cell reach the system after the command
    // (CmdCoordLink); the run counts its degrees of freedom for its keys
    const bool ok = g_core->DoMD(g_mdcp, g_mdcp.nstep);
    cmdutil::PublishDegreesOfFreedom(g_core);
    return ok;
}
