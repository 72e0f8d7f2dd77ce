// Run control and dynamics.
//
//   mdcp | mdp  [run keys]          stores the settings of the next runs
//   runmd       [run keys] [timestep=<ps>] [restart]
//                                   stores them and runs dynamics from the
//                                   engine's current step through nstep
//
// Run keys: nstep, nstepmore, nprint, frqrst, frqene, frqcrd, frqtrj,
// frqresort, frqstopRT, randseed, flushlog, flushene, flushtrj, frqnewtrj,
// trjfile, trjfmt (charmm: CHARMM DCD, any other word: the own format),
// rstfile, enefile, resetstartstep, tref (reft), iseed.
//
// This file also wires the engine's trajectory hooks to a writer of its own
// (the writer lives above the engine) and publishes "ndegf".
#include <cmath>
#include <memory>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"
#include "trajectory/mdtrjio.h"

using cmdutil::kNone;

void cmdutil::AttachTrajectoryWriter(CmdCore* core)
{
    // the writer lives as long as the engine's hooks, that is the engine
    std::shared_ptr<CmdTrjIo> trj = std::make_shared<CmdTrjIo>();
    core->m_trjout.setname = [trj](const CmdString& name, long step, int interval) {
        trj->SetTrjFileName(name, step, interval);
    };
    core->m_trjout.close = [trj]() { return trj->CloseFile(); };
    core->m_trjout.cancontinue = [trj](const CmdCtrlPara& cp, long step, int natoms) {
        return trj->CanContinue(step, natoms, cp);
    };
    core->m_trjout.write = [trj, core](const CmdCtrlPara& cp, long step, double dt) {
        return trj->WriteTrjFrame(step, dt, core->m_natoms, core->m_x.data(), core->m_listsO2N.data(), core->m_cell,
                                  core->m_ndegf, cp, nullptr);
    };
}

void cmdutil::PublishDegreesOfFreedom(const CmdCore* core)
{
    if (core) g_varl.Add(CmdString("ndegf"), (double)core->m_ndegf, 0);
}

namespace {

// The values of a run command that act after its words are read.
struct trun_opts_ {
    double nstepmore = 0;
    bool reset = false;
    int iseed = -1;
    CmdString trjfmt;
    bool restart = false;
    double oldtref = 0;
};

bool runKey(CmdCmd* c, int i, trun_opts_* o, bool runmd)
{
    CmdCtrlPara& p = g_mdcp;
    if (runmd && c->GetWordValue(i, &p.timestep, CmdString("timestep"))) return true;
    return c->GetWordValue(i, &p.nstep, CmdString("nstep")) ||
           c->GetWordValue(i, &o->nstepmore, CmdString("nstepmore")) ||
           c->GetWordValue(i, &p.nprint, CmdString("nprint")) || c->GetWordValue(i, &p.frqrst, CmdString("frqrst")) ||
           c->GetWordValue(i, &p.frqene, CmdString("frqene")) || c->GetWordValue(i, &p.frqcrd, CmdString("frqcrd")) ||
           c->GetWordValue(i, &p.frqtrj, CmdString("frqtrj")) ||
           c->GetWordValue(i, &p.frqresortcrd, CmdString("frqresort")) ||
           c->GetWordValue(i, &p.frqstopRT, CmdString("frqstopRT")) ||
           c->GetWordValue(i, &p.irandseed, CmdString("randseed")) ||
           c->GetWordValue(i, &p.bflushlog, CmdString("flushlog")) ||
           c->GetWordValue(i, &p.bflushene, CmdString("flushene")) ||
           c->GetWordValue(i, &p.bflushtrj, CmdString("flushtrj")) ||
           c->GetWordValue(i, &p.nstepnewtrjfile, CmdString("frqnewtrj")) ||
           c->GetWordValue(i, &p.trjfile, CmdString("trjfile")) ||
           c->GetWordValue(i, &o->trjfmt, CmdString("trjfmt")) ||
           c->GetWordValue(i, &p.rstfile, CmdString("rstfile")) ||
           c->GetWordValue(i, &p.enefile, CmdString("enefile")) ||
           c->GetWordValue(i, &o->reset, CmdString("resetstartstep")) ||
           c->GetWordValue(i, &p.tref, CmdString("tref"), CmdString("reft"), kNone, kNone, kNone, kNone) ||
           c->GetWordValue(i, &o->iseed, CmdString("iseed")) ||
           (runmd && c->GetWordValue(i, &o->restart, CmdString("restart")));
}

trun_opts_ readRunKeys(CmdCmd* c, bool runmd)
{
    trun_opts_ o;
    o.trjfmt = g_mdcp.GetTrjFormat();
    o.oldtref = g_mdcp.tref;
    for (int i = 1; i < (int)c->m_words.size(); i++)
        if (!runKey(c, i, &o, runmd)) c->GatherUnkWord(i);
    c->TellUnkWords();
    return o;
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
    if (o.trjfmt.isNotEmpty()) p.itrjfmt = o.trjfmt.isSameNoCase("charmm") ? 1 : 0;
    if (!g_core) return true;
    if (o.reset) {
        CsysUtility::logpf("reset starting step ( was %d) to 0\n", (int)g_core->m_curstep);
        g_core->ResetStartStep();
    }
    if (o.nstepmore > 0) {
        const double last = g_core->m_curstep + o.nstepmore - (g_core->m_curstep > 0 ? 1 : 0);
        if (last > CmdCtrlPara::kMaxStep) {
            CsysUtility::logpfs("** nstepmore=%.0f: the run would end at step %.0f, after the last step %.0f a run "
                                "may reach\n",
                                o.nstepmore, last, CmdCtrlPara::kMaxStep);
            return false;
        }
        p.nstep = last;
    }
    if (o.iseed > 0) g_core->m_random.SetSeed(o.iseed);
    return true;
}

}  // namespace

bool CmdCmd::cmd_mdcp() { return applyRunKeys(readRunKeys(this, false)); }

bool CmdCmd::cmd_runmd()
{
    if (!g_core || g_core->GetAtomCount() < 1) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    const trun_opts_ o = readRunKeys(this, true);
    g_mdcp.brestart = o.restart;
    if (o.restart) CsysUtility::logpf(" resuming MD run\n");
    if (!applyRunKeys(o)) return false;
    const int bad = g_core->CountBadCoordinates();
    if (bad > 0) {
        CsysUtility::logpfs("** runmd: %d atoms have coordinates that are not numbers\n", bad);
        return false;
    }
    // the run's coordinates could not go back into the system
    if (g_core->IsStaleFor(g_psf)) {
        CsysUtility::logpfs("** runmd: the MD engine was built before atoms of the system were reordered, added, "
                            "removed or read anew: rebuild it (build core) first\n");
        return false;
    }
    const bool ok = g_core->DoMD(g_mdcp, g_mdcp.nstep);
    if (g_core->MatchesSystem(g_psf)) g_core->CopyCoord2PSF(g_psf, true);
    return ok;
}
