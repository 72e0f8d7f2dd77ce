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
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"

namespace {

// The step, output and tolerance keys set run-control parameters.
struct tmin_opts_ : CmdCtrlPara {
    CmdString method = "SD";
    CmdString trjfmt = "kivel";
    double fuse = 0.2;   // largest relative energy change of a fuse step
    int seed = 314159;   // Monte-Carlo generator
};

const CmdKeyTable<tmin_opts_> kMinimizeKeys(
    "minimize",
    {
        {"type|method", &tmin_opts_::method, "sd", "sd, sdmc (mc), fuse or any other word fuse (also as the first word)"},
        {"nstep", &tmin_opts_::nstep, "1000000", "steps"},
        {"nprint|frqprint", &tmin_opts_::nprint, "1000", "steps between report lines"},
        {"frqcrd", &tmin_opts_::frqcrd, "1000", "stored; no output of its own"},
        {"trjfile", &tmin_opts_::trjfile, "none", "trajectory file"},
        {"trjfmt", &tmin_opts_::trjfmt, "own", "trajectory format: charmm (DCD), tavir (qex, kivel, own) the own format",
         "charmm|tavir|qex|kivel|own"},
        {"enefile", &tmin_opts_::enefile, "none", "energy-profile file"},
        {"frqene", &tmin_opts_::frqene, "1000", "steps between energy-profile frames"},
        {"frqtrj", &tmin_opts_::frqtrj, "10000", "steps between trajectory frames"},
        {"hstep", &tmin_opts_::sdhstep, "0.02", "initial step, A"},
        {"tolE|etol", &tmin_opts_::sdtolE, "0", "tolerance on the energy change, kcal/mol"},
        {"tolF|ftol", &tmin_opts_::sdtolF, "0", "tolerance on the force"},
        {"tolH|htol", &tmin_opts_::sdtolHstep, "0", "tolerance on the step size"},
        {"eneFuse|enec|fuse", &tmin_opts_::fuse, "0.2", "largest relative energy change of a fuse step"},
        {"iseed|randseed", &tmin_opts_::seed, "314159", "seed of the Monte-Carlo generator"},
    });

// A built engine that matches the system, made when needed.  A current
// engine is replaced only once a new one can be built: a system with atoms,
// a force field and every coordinate.  An engine loaded from a setup file
// serves as it is while no system is loaded (as for energy and runmd).
bool engineForMinimization()
{
    if (g_psf && g_core && g_core->IsBuilt() && g_core->MatchesTerms(g_psf)) return true;
    if (!g_psf && g_core && g_core->IsBuilt() && g_core->GetAtomCount() > 0) return true;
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
    cmdutil::TellEngineReplaced();
    return cmdutil::BuildEngine();
}

}  // namespace

bool CmdCmd::cmd_domin()
{
    tmin_opts_ o;
    o.CopySettings(g_mdcp);
    // The minimization writes a trajectory and a profile only under names
    // given to it: the names, format and intervals of its outputs are its
    // own, and those of the runs stay theirs.
    o.trjfile = o.enefile = "";
    o.brestart = false;
    kMinimizeKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.method));
    o.itrjfmt = cmdutil::TrjFormatOfWord(o.trjfmt);
    {
        const CmdString trjfile = g_mdcp.trjfile, enefile = g_mdcp.enefile;
        const int itrjfmt = g_mdcp.itrjfmt, frqtrj = g_mdcp.frqtrj, frqene = g_mdcp.frqene;
        const bool brestart = g_mdcp.brestart;
        g_mdcp.CopySettings(o);
        g_mdcp.trjfile = trjfile;
        g_mdcp.enefile = enefile;
        g_mdcp.itrjfmt = itrjfmt;
        g_mdcp.frqtrj = frqtrj;
        g_mdcp.frqene = frqene;
        g_mdcp.brestart = brestart;
    }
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
    // every other word names the fuse minimizer; a word that is not its name
    // may be a slip ("minimize steep nstep=50"), so the log says how it was
    // taken
    if (fuse && !o.method.isSameNoCase("fuse"))
        CsysUtility::logpfs("* minimize: method %s is none of sd, sdmc (mc) and fuse: taken as fuse\n",
                            o.method.c_str());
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
    return g_core->DoMinimizeSteepDescent(p, o, mc, fuse, nstep, p.sdhstep, p.sdtolE, p.sdtolF, p.sdtolHstep, o.fuse,
                                          o.seed);
}
