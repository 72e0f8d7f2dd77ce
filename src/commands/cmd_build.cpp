// Building the system and checking it.
//
//   build msf|psf|top                  rebuild the system from the residue templates
//   build core|mdcore [run keys]       a new MD engine from the system and force field
//   build unknowncrd|unknowncoord|unkcrd [method=iconly]
//                                      positions for the atoms that have none
//   build ionacc [gridsize=0.5] [ionname=...]  the ion-accessible grid (as buildionacc)
//   checkmsf [tolbond=0.3] [tolangle=30] [closecontact=0.8]
//
// The run-control keys of `build` (timestep, nstep, nprint, trjfile, ...) go
// into the run-control parameters as soon as they are read, whatever the
// subcommand and whether or not it succeeds.
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_ion.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "interp/mdcmd.h"
#include "script/mdstringvarlist.h"


namespace {

// The local keys of `build`; the run-control keys are stored on the way.
struct tbuild_opts_ {
    CmdString cmd;
    CmdString select = "ALL";
    double gridsize = 0.5;  // ionacc grid spacing, Angstrom
    double rprobe = 1.4;
    CmdString method = "auto";
    bool sort = true;
    CmdString integrator, trjfmt, randtype;
    CmdString ioncrdfile, ioncrdfmt, ionname;
    double ionradius = -1.0;  // Angstrom
    CmdString outpdbfile = "ionacc.pdb", outfile = "ionacc.txt";
};

// The keys that name a run-control field, in the order the command tries them.
bool runKey(CmdCmd* c, int i, tbuild_opts_* o)
{
    return c->GetWordValue(i, &o->integrator, {"integrator", "itype", "type"}) ||
           c->GetWordValue(i, &g_mdcp.timestep, {"timestep", "tstep"}) ||
           c->GetWordValue(i, &g_mdcp.nstep, {"nstep"}) ||
           c->GetWordValue(i, &g_mdcp.nprint, {"nprint"}) ||
           c->GetWordValue(i, &g_mdcp.frqrst, {"frqrst"}) ||
           c->GetWordValue(i, &g_mdcp.frqcrd, {"frqcrd"}) ||
           c->GetWordValue(i, &g_mdcp.divX, {"divX"}) || c->GetWordValue(i, &g_mdcp.divY, {"divY"}) ||
           c->GetWordValue(i, &g_mdcp.divZ, {"divZ"}) ||
           c->GetWordValue(i, &g_mdcp.trjfile, {"trjfile"}) ||
           c->GetWordValue(i, &o->trjfmt, {"trjfmt"}) ||
           c->GetWordValue(i, &g_mdcp.frqtrj, {"frqtrj"}) ||
           c->GetWordValue(i, &g_mdcp.frqene, {"frqene"}) ||
           c->GetWordValue(i, &g_mdcp.rstfile, {"rstfile"}) ||
           c->GetWordValue(i, &g_mdcp.enefile, {"enefile"}) ||
           c->GetWordValue(i, &g_mdcp.frqresortcrd, {"frqresort"}) ||
           c->GetWordValue(i, &g_mdcp.frqstopRT, {"frqstopRT"}) ||
           c->GetWordValue(i, &g_mdcp.irandseed, {"randseed"}) ||
           c->GetWordValue(i, &o->randtype, {"randtype"}) ||
           c->GetWordValue(i, &g_mdcp.bflushlog, {"flushlog"}) ||
           c->GetWordValue(i, &g_mdcp.bflushene, {"flushene"}) ||
           c->GetWordValue(i, &g_mdcp.bflushtrj, {"flushtrj"}) ||
           c->GetWordValue(i, &g_mdcp.nstepnewtrjfile, {"frqnewtrj"});
}

bool ionKey(CmdCmd* c, int i, tbuild_opts_* o)
{
    return c->GetWordValue(i, &o->ioncrdfile, {"ioncrdfile", "file", "crdfile"}) ||
           c->GetWordValue(i, &o->ioncrdfmt, {"ioncrdfmt", "fmt", "crdfmt"}) ||
           c->GetWordValue(i, &o->ionname, {"ionname", "ion"}) ||
           c->GetWordValue(i, &o->ionradius, {"ionradius", "radii", "radius"}) ||
           c->GetWordValue(i, &o->outpdbfile, {"outpdbfile"}) ||
           c->GetWordValue(i, &o->outfile, {"outfile"});
}

tbuild_opts_ parseBuild(CmdCmd* c)
{
    tbuild_opts_ o;
    // the defaults reproduce the current settings
    o.integrator = g_mdcp.GetIntegratorType();
    o.trjfmt = g_mdcp.GetTrjFormat();
    o.randtype = g_mdcp.GetRandType();
    for (int i = cmdutil::LeadingWord(c, &o.cmd); i < (int)c->m_words.size(); i++) {
        if (c->GetWordValue(i, &o.cmd, {"cmd", "command"})) continue;
        if (c->GetWordValue(i, &o.select, {"select"})) continue;
        if (c->GetWordValue(i, &o.gridsize, {"gridsize", "gridstride"})) continue;
        if (c->GetWordValue(i, &o.rprobe, {"rprobe"})) continue;
        if (c->GetWordValue(i, &o.method, {"method"})) continue;
        if (c->GetWordValue(i, &o.sort, {"sort"})) continue;
        if (runKey(c, i, &o) || ionKey(c, i, &o)) continue;
        c->GatherUnkWord(i);
    }
    c->TellUnkWords();
    return o;
}

// The engine settings of `build core`, stored before the engine is made.
void setEngineKinds(const tbuild_opts_& o)
{
    CsysUtility::logpf(" random seed: %d\n", g_mdcp.irandseed);
    CsysUtility::logpf(" random generator type: %s\n", o.randtype.c_str());
    const CmdString& t = o.integrator;
    if (t.isOneOfNoCase(CmdString("vverlet"), CmdString("velocityverlet"), CmdString("vv")) || t.isHeadNoCase("vv"))
        g_mdcp.iintegrationtype = INTEG_VVERLET;
    else if (t.isSameNoCase("verlet"))
        g_mdcp.iintegrationtype = INTEG_VERLET;
    else
        g_mdcp.iintegrationtype = INTEG_LEAPFROG;
    if (o.randtype.isOneOfNoCase(CmdString("lcgs"), CmdString("new"))) {
        g_mdcp.irandtype = 1;
    } else {
        if (!o.randtype.isSameNoCase("old"))
            CsysUtility::logpfs(" unknown random generator type: %s, default type will be used\n",
                                o.randtype.c_str());
        g_mdcp.irandtype = 0;
    }
    g_mdcp.itrjfmt = o.trjfmt.isOneOfNoCase(CmdString("chm"), CmdString("charmm")) ? 1 : 0;
    if (g_mdcp.divX > 1024 || g_mdcp.divY > 1024 || g_mdcp.divZ > 1024) {
        CsysUtility::logpf("** bad topology dividing parameter %g %g %g, reset it to default value 1.0\n",
                           g_mdcp.divX, g_mdcp.divY, g_mdcp.divZ);
        g_mdcp.divX = g_mdcp.divY = g_mdcp.divZ = 1.0;
    }
}

bool buildCore(const tbuild_opts_& o)
{
    if (!cmdutil::HaveSystem(g_psf) || !cmdutil::HaveForceField(g_ffPara)) return false;
    setEngineKinds(o);
    return cmdutil::BuildEngine();
}

cmdion::tionacc_opts_ ionOpts(const tbuild_opts_& o)
{
    cmdion::tionacc_opts_ a;
    a.gridsize = o.gridsize;
    a.crdfile = o.ioncrdfile;
    a.crdfmt = o.ioncrdfmt;
    a.name = o.ionname;
    a.radius = o.ionradius;
    a.outpdbfile = o.outpdbfile;
    a.outfile = o.outfile;
    return a;
}

}  // namespace

// ==================================================================== build

bool CmdCmd::cmd_build()
{
    const tbuild_opts_ o = parseBuild(this);
    const CmdString& s = o.cmd;
    if (s.isOneOfNoCase(CmdString("msf"), CmdString("psf"), CmdString("top"))) {
        if (!cmdutil::HaveSystem(g_psf) || !cmdutil::HaveForceField(g_ffPara)) return false;
        CmdTimerUtility::start("buildpsf");
        const bool ok = g_psf->Build(g_psf, g_ffPara);
        CmdTimerUtility::stop("buildpsf");
        return ok;
    }
    if (s.isOneOfNoCase(CmdString("core"), CmdString("mdcore"))) return buildCore(o);
    if (s.isOneOfNoCase(CmdString("unknowncrd"), CmdString("unknowncoord"), CmdString("unkcrd"))) {
        if (!cmdutil::HaveSystem(g_psf) || !cmdutil::HaveForceField(g_ffPara)) return false;
        g_psf->BuildUnknownCoords(g_ffPara, !o.method.isSameNoCase("iconly"));
        return true;
    }
    if (s.isSameNoCase("ionacc")) return cmdion::IonAccessibleGrid(ionOpts(o));
    CsysUtility::logpfs("** unknown subcommand %s\n", s.c_str());
    return false;
}

// ================================================================= checkmsf

namespace {

struct tcheck_opts_ {
    bool verbose = true;
    double tolbond = 0.3;        // Angstrom
    double tolangle = 30.0;      // degrees
    double closecontact = 0.8;   // Angstrom
};

tcheck_opts_ parseCheck(CmdCmd* c)
{
    tcheck_opts_ o;
    for (int i = 1; i < (int)c->m_words.size(); i++) {
        if (c->GetWordValue(i, &o.verbose, {"verbose"})) continue;
        if (c->GetWordValue(i, &o.tolbond, {"tolbond", "bonderr"})) continue;
        if (c->GetWordValue(i, &o.tolangle, {"tolangle", "angleerr"})) continue;
        if (c->GetWordValue(i, &o.closecontact, {"closecontact", "tolcontact", "tolpair", "errcontact"})) continue;
        c->GatherUnkWord(i);
    }
    c->TellUnkWords();
    return o;
}

void reportCount(int count, const char* countLine, const char* clearLine)
{
    if (count > 0)
        CsysUtility::logpf(countLine, count);
    else
        CsysUtility::logpf("%s", clearLine);
}

}  // namespace

bool CmdCmd::cmd_checkmsf()
{
    const tcheck_opts_ o = parseCheck(this);
    if (!cmdutil::HaveSystem(g_psf) || !cmdutil::HaveForceField(g_ffPara)) return false;
    g_psf->BuildPara(g_ffPara);
    // the assignment stops at its first missing type: every atom is typed
    // here, so that each one without a type is counted, and only those
    g_psf->AssignAtomTypes(g_ffPara);
    const int nbad = g_psf->CheckBadAtoms(g_ffPara);
    g_varl.Add(CmdString("nbadatoms"), nbad, 0);
    if (nbad > 0) {
        CsysUtility::logpf(" *there are total %d atoms with unknown force filed type\n", nbad);
        CsysUtility::logpf(" Tavir cannot do further checking since there are unknown atom type\n");
        return true;
    }
    const int nunset = g_psf->GetUnassignedCoordsCount(nullptr);
    g_varl.Add(CmdString("nuninit"), nunset, 0);
    if (nunset > 0) {
        CsysUtility::logpf(" there are total %d atoms with unknown coordinates\n", nunset);
        CsysUtility::logpf(" Tavir cannot do further checking since there are unknown coordinates\n");
        CsysUtility::logpf(" please try command: buildunknowncoord to build unknown coordinates\n");
        CsysUtility::logpf(" or to load proper coordinates manually\n");
        return true;
    }
    CsysUtility::logpf(" checking bad bond for tol: %g angstrom\n", o.tolbond);
    CsysUtility::logpf(" checking bad angle for tol: %g degree\n", o.tolangle);
    CsysUtility::logpf(" checking bad contact for tol: %g angstom\n", o.closecontact);
    const int nbonds = g_psf->CheckBadBonds(g_ffPara, o.tolbond);
    const int nangles = g_psf->CheckBadAngles(g_ffPara, o.tolangle);
    const int ncontacts = g_psf->GetCloseContacts(o.closecontact, true, nullptr, true);
    g_varl.Add(CmdString("nbadbonds"), nbonds, 0);
    g_varl.Add(CmdString("nbadangles"), nangles, 0);
    g_varl.Add(CmdString("nbadcontacts"), ncontacts, 0);
    reportCount(nbonds, " number of bad bonds: %d\n", " there are no bad bonds\n");
    reportCount(nangles, " number of bad angles: %d\n", " there are no bad angles\n");
    reportCount(ncontacts, " number of bad contacts: %d\n", " there are no bad contacts\n");
    return true;
}
