// Energy minimization by steepest descent.
//
//   domin | minimize | dominimize | runmin  [sd|fuse|sdmc] [type=<method>]
//         [nstep=] [nprint=] [frqcrd=] [trjfile=] [trjfmt=] [enefile=]
//         [frqene=] [frqtrj=] [hstep=<A>] [tolE=] [tolF=] [tolH=]
//         [eneFuse=0.2] [iseed=314159]
//
// Methods: "sd" plain steepest descent, "sdmc" or "mc" Metropolis
// acceptance of energy rises, any other word "fuse" (undo a step whose
// relative energy change exceeds eneFuse).  The engine is built from the
// system when none matches it; the minimized coordinates go back into the
// system.  The result is the minimizer's.
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

using cmdutil::kNone;

namespace {

struct tmin_opts_ {
    CmdString method = "SD";
    CmdString trjfmt = "kivel";
    double fuse = 0.2;   // largest relative energy change of a fuse step
    int seed = 314159;   // Monte-Carlo generator
};

bool minKey(CmdCmd* c, int i, tmin_opts_* o)
{
    CmdCtrlPara& p = g_mdcp;
    const CmdString n = kNone;
    return c->GetWordValue(i, &o->method, CmdString("type"), CmdString("method"), n, n, n, n) ||
           c->GetWordValue(i, &p.nstep, CmdString("nstep")) ||
           c->GetWordValue(i, &p.nprint, CmdString("nprint"), CmdString("frqprint"), n, n, n, n) ||
           c->GetWordValue(i, &p.frqcrd, CmdString("frqcrd")) ||
           c->GetWordValue(i, &p.trjfile, CmdString("trjfile")) ||
           c->GetWordValue(i, &o->trjfmt, CmdString("trjfmt")) ||
           c->GetWordValue(i, &p.enefile, CmdString("enefile")) ||
           c->GetWordValue(i, &p.frqene, CmdString("frqene")) || c->GetWordValue(i, &p.frqtrj, CmdString("frqtrj")) ||
           c->GetWordValue(i, &p.sdhstep, CmdString("hstep")) ||
           c->GetWordValue(i, &p.sdtolE, CmdString("tolE"), CmdString("etol"), n, n, n, n) ||
           c->GetWordValue(i, &p.sdtolF, CmdString("tolF"), CmdString("ftol"), n, n, n, n) ||
           c->GetWordValue(i, &p.sdtolHstep, CmdString("tolH"), CmdString("htol"), n, n, n, n) ||
           c->GetWordValue(i, &o->fuse, CmdString("eneFuse"), CmdString("enec"), CmdString("fuse"), n, n, n) ||
           c->GetWordValue(i, &o->seed, CmdString("iseed"), CmdString("randseed"), n, n, n, n);
}

// A built engine that matches the system, made when needed.  A current
// engine is replaced only once a new one can be built: a system with atoms,
// a force field and every coordinate.
bool engineForMinimization()
{
    if (g_psf && g_core && g_core->IsBuilt() && g_core->MatchesSystem(g_psf)) return true;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!g_ffPara) {
        CsysUtility::logpfs("** no force field loaded: read its topology and parameter files before the engine is "
                            "built\n");
        return false;
    }
    const int missing = g_psf->GetUnassignedCoordsCount(nullptr);
    if (missing > 0) {
        CsysUtility::logpfs("** there are %d atoms missing coordinates\n", missing);
        return false;
    }
    return cmdutil::BuildEngine();
}

}  // namespace

bool CmdCmd::cmd_domin()
{
    tmin_opts_ o;
    const int start = cmdutil::LeadingWord(this, &o.method);
    for (int i = start; i < (int)m_words.size(); i++)
        if (!minKey(this, i, &o)) GatherUnkWord(i);
    TellUnkWords();
    g_mdcp.itrjfmt = o.trjfmt.isSameNoCase("charmm") ? 1 : 0;
    if (g_mdcp.divX > 1024 || g_mdcp.divY > 1024 || g_mdcp.divZ > 1024) {
        CsysUtility::logpf("** bad topology dividing parameter %g %g %g, reset it to default value 1.0\n",
                           g_mdcp.divX, g_mdcp.divY, g_mdcp.divZ);
        g_mdcp.divX = g_mdcp.divY = g_mdcp.divZ = 1.0;
    }
    if (!engineForMinimization()) return false;
    const int bad = g_core->CountBadCoordinates();
    if (bad > 0) {
        CsysUtility::logpfs("** domin: %d atoms have coordinates that are not numbers\n", bad);
        return false;
    }

    const CmdCtrlPara& p = g_mdcp;
    const int nstep = (int)p.nstep;
    const bool mc = o.method.isSameNoCase("sdmc") || o.method.isSameNoCase("mc");
    const bool fuse = !mc && !o.method.isSameNoCase("sd");
    if (mc)
        CsysUtility::logpf("do SDMC minimization for %d steps, with hstep=%g tolE=%g tolF=%g tolH=%g iseed=%d\n",
                           nstep, p.sdhstep, p.sdtolE, p.sdtolF, p.sdtolHstep, o.seed);
    else if (!fuse)
        CsysUtility::logpf("do SD only minimization for %d steps, with hstep=%g tolE=%g tolF=%g tolH=%g\n", nstep,
                           p.sdhstep, p.sdtolE, p.sdtolF, p.sdtolHstep);
    else
        CsysUtility::logpf("do SD Fuse minimization for %d steps, with hstep=%g tolE=%g tolF=%g tolH=%g "
                           "eneFuse=%g%%\n",
                           nstep, p.sdhstep, p.sdtolE, p.sdtolF, p.sdtolHstep, 100.0 * o.fuse);
    const bool ok = g_core->DoMinimizeSteepDescent(p, mc, fuse, nstep, p.sdhstep, p.sdtolE, p.sdtolF,
                                                   p.sdtolHstep, o.fuse, o.seed);
    if (g_core->MatchesSystem(g_psf)) g_core->CopyCoord2PSF(g_psf, true);
    return ok;
}
