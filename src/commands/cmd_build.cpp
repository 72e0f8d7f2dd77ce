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
// into the run-control parameters once every word is read, whatever the
// subcommand and whether or not it succeeds.
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_ion.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "script/mdstringvarlist.h"

namespace {

// The keys of `build`: its own and run-control parameters.
struct tbuild_opts_ : CmdCtrlPara {
    CmdString cmd;
    CmdString select = "ALL";
    double gridsize = 0.5;  // ionacc grid spacing, Angstrom
    double rprobe = 1.4;
    CmdString method = "auto";
    bool sort = true;
    CmdString integrator, trjfmt, randtype;
    bool trjfmtGiven = false;
    CmdString ioncrdfile, ioncrdfmt, ionname;
    double ionradius = -1.0;  // Angstrom
    CmdString outpdbfile = "ionacc.pdb", outfile = "ionacc.txt";
};

using o_ = tbuild_opts_;
const CmdKeyTable<tbuild_opts_> kBuildKeys(
    "build",
    {
        {"cmd|command", &o_::cmd, "", "msf (psf, top), core (mdcore), unknowncrd or ionacc (also as the first word)"},
        {"select", &o_::select, "ALL", "read and ignored"},
        {"gridsize|gridstride", &o_::gridsize, "0.5", "(ionacc) grid spacing, A"},
        {"rprobe", &o_::rprobe, "1.4", "read and ignored"},
        {"method", &o_::method, "auto", "(unknowncrd) iconly: internal coordinates only", "auto|iconly"},
        {"sort", &o_::sort, "on", "read and ignored"},
        // the engine and its run-control parameters (core)
        {"integrator|itype|type", &o_::integrator, "leapfrog", "(core) leapfrog, vverlet or verlet",
         "leapfrog|verlet|vverlet|velocityverlet|vv*"},
        {"timestep|tstep", &o_::timestep, "0.002", "time step, ps"},
        {"nstep", &o_::nstep, "1000000", "the last step of a run"},
        {"nprint", &o_::nprint, "1000", "steps between step lines"},
        {"frqrst", &o_::frqrst, "10000", "steps between restart files"},
        {"frqcrd", &o_::frqcrd, "1000", "stored; no output of its own"},
        {"divX", &o_::divX, "1", "cell width of the spatial dividing along x, A"},
        {"divY", &o_::divY, "1", "cell width of the spatial dividing along y, A"},
        {"divZ", &o_::divZ, "1", "cell width of the spatial dividing along z, A"},
        {"trjfile", &o_::trjfile, "none", "trajectory file"},
        {"trjfmt", CmdKeyTo<o_, CmdString>{[](o_& o, const CmdString& w) {
             o.trjfmt = w;
             o.trjfmtGiven = true;
         }},
         "own", "trajectory format: chm or charmm (DCD), tavir (qex, kivel, own) the own format",
         "charmm|chm|tavir|qex|kivel|own"},
        {"frqtrj", &o_::frqtrj, "10000", "steps between trajectory frames"},
        {"frqene", &o_::frqene, "1000", "steps between energy-profile frames"},
        {"rstfile", &o_::rstfile, "none", "restart file"},
        {"enefile", &o_::enefile, "none", "energy-profile file"},
        {"frqresort", &o_::frqresortcrd, "-1", "steps between spatial re-sorts on one process"},
        {"frqstopRT", &o_::frqstopRT, "-1", "steps between removals of overall translation and rotation"},
        {"randseed", &o_::irandseed, "314159", "seed of the engine's generator"},
        {"randtype", &o_::randtype, "old", "(core) generator: old or new (lcgs)", "old|new|lcgs"},
        {"flushlog", &o_::bflushlog, "on", "flush the log after each printed block"},
        {"flushene", &o_::bflushene, "on", "flush the energy profile after each frame"},
        {"flushtrj", &o_::bflushtrj, "on", "flush the trajectory after each frame"},
        {"frqnewtrj", &o_::nstepnewtrjfile, "0", "a new trajectory file every so many steps"},
        // the ion-accessible grid (ionacc)
        {"ioncrdfile|file|crdfile", &o_::ioncrdfile, "", "(ionacc) coordinates of the ions"},
        {"ioncrdfmt|fmt|crdfmt", &o_::ioncrdfmt, "", "(ionacc) format of that file", "pdb|chm|charmm"},
        {"ionname|ion", &o_::ionname, "", "(ionacc) the ion"},
        {"ionradius|radii|radius", &o_::ionradius, "-1", "(ionacc) ion radius, A; -1 from the force field"},
        {"outpdbfile", &o_::outpdbfile, "ionacc.pdb", "(ionacc) the grid as PDB"},
        {"outfile", &o_::outfile, "ionacc.txt", "(ionacc) the grid as text"},
    });

bool isNewRandType(const CmdString& t) { return t.isOneOfNoCase(CmdString("lcgs"), CmdString("new")); }

// Reads the words into o; the run-control parameters follow once every
// word is read (a word that a key with words does not take has failed the
// command by then), whatever the subcommand.
bool parseBuild(CmdCmd* c, tbuild_opts_* o)
{
    o->CopySettings(g_mdcp);
    // the defaults reproduce the current settings
    o->integrator = g_mdcp.GetIntegratorType();
    o->trjfmt = g_mdcp.GetTrjFormat();
    o->randtype = g_mdcp.GetRandType();
    kBuildKeys.Read(c, o, cmdutil::LeadingWord(c, &o->cmd));
    g_mdcp.CopySettings(*o);
    return true;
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
    g_mdcp.irandtype = isNewRandType(o.randtype) ? 1 : 0;
    g_mdcp.itrjfmt = o.trjfmtGiven ? cmdutil::TrjFormatOfWord(o.trjfmt)
                                   : (o.trjfmt.isOneOfNoCase(CmdString("chm"), CmdString("charmm")) ? 1 : 0);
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
    tbuild_opts_ o;
    if (!parseBuild(this, &o)) return false;
    const CmdString& s = o.cmd;
    if (s.isOneOfNoCase(CmdString("msf"), CmdString("psf"), CmdString("top"))) {
        if (!cmdutil::HaveSystem(g_psf) || !cmdutil::HaveForceField(g_ffPara) ||
            !cmdutil::PatchRecordsHold(g_psf, g_ffPara))
            return false;
        CmdTimerUtility::start("buildpsf");
        const bool ok = CmdPSF_Editor(*g_psf).Build(g_psf, g_ffPara);
        CmdTimerUtility::stop("buildpsf");
        return ok;
    }
    if (s.isOneOfNoCase(CmdString("core"), CmdString("mdcore"))) return buildCore(o);
    if (s.isOneOfNoCase(CmdString("unknowncrd"), CmdString("unknowncoord"), CmdString("unkcrd"))) {
        if (!cmdutil::HaveSystem(g_psf) || !cmdutil::HaveForceField(g_ffPara) ||
            !cmdutil::PatchRecordsHold(g_psf, g_ffPara))
            return false;
        const bool iconly = o.method.isSameNoCase("iconly");
        bool stopped = false;
        const int left = CmdPSF_Editor(*g_psf).BuildUnknownCoords(g_ffPara, !iconly, cmdutil::StopAsked, &stopped);
        if (left == 0 || stopped) return true;
        // internal coordinates only: what they cannot reach is left for a
        // build that fits it
        if (iconly) {
            CsysUtility::logpf(" build unknowncrd without method=iconly fits them to their placed bond partners\n");
            return true;
        }
        CsysUtility::logpfs("** build unknowncrd: %d atoms cannot be placed: neither the internal coordinates of "
                            "their templates and patches nor a placed bond partner reach them; give them "
                            "coordinates (loadcrd), or three bonded atoms of their residue to build from\n",
                            left);
        return false;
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

const CmdKeyTable<tcheck_opts_> kCheckmsfKeys(
    "checkmsf",
    {
        {"verbose", &tcheck_opts_::verbose, "on", "read and ignored"},
        {"tolbond|bonderr", &tcheck_opts_::tolbond, "0.3", "a bond this far from its length is bad, A"},
        {"tolangle|angleerr", &tcheck_opts_::tolangle, "30", "an angle this far from its value is bad, degrees"},
        {"closecontact|tolcontact|tolpair|errcontact", &tcheck_opts_::closecontact, "0.8",
         "nonbonded atoms closer than this are a bad contact, A"},
    });

tcheck_opts_ parseCheck(CmdCmd* c)
{
    tcheck_opts_ o;
    kCheckmsfKeys.Read(c, &o);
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
    // the counts below name what is missing, each once
    g_psf->BuildPara(g_ffPara, false);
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
        CsysUtility::logpf(" build unknowncrd places the atoms that internal coordinates or placed bond partners "
                           "reach; the atoms it leaves (it names them) need coordinates from a file (loadcrd), or "
                           "three bonded atoms of their residue placed to build from\n");
        return true;
    }
    CsysUtility::logpf(" checking bad bond for tol: %g angstrom\n", o.tolbond);
    CsysUtility::logpf(" checking bad angle for tol: %g degree\n", o.tolangle);
    CsysUtility::logpf(" checking bad contact for tol: %g Angstrom\n", o.closecontact);
    const int nbonds = g_psf->CheckBadBonds(g_ffPara, o.tolbond);
    const int nangles = g_psf->CheckBadAngles(g_ffPara, o.tolangle);
    // atoms at a bond's length that no bond joins (a chain left unlinked
    // across a gap in its numbering) are bad contacts too, however far
    // beyond the contact distance
    const int nnear = g_psf->GetCloseContacts(o.closecontact, true, nullptr, true);
    const int nunlinked = g_psf->CheckUnbondedAtBondLength(g_ffPara, o.tolbond, o.closecontact);
    const int ncontacts = nnear + nunlinked;
    // cross terms without parameters fail every engine build
    const int ncmaps = g_psf->CheckMissingCmaps(g_ffPara);
    g_varl.Add(CmdString("nbadbonds"), nbonds, 0);
    g_varl.Add(CmdString("nbadangles"), nangles, 0);
    g_varl.Add(CmdString("nbadcontacts"), ncontacts, 0);
    g_varl.Add(CmdString("nbadcmaps"), ncmaps, 0);
    reportCount(nbonds, " number of bad bonds: %d\n", " there are no bad bonds\n");
    reportCount(nangles, " number of bad angles: %d\n", " there are no bad angles\n");
    // the count line names both kinds it adds up, each with its distance (A)
    if (ncontacts > 0)
        CsysUtility::logpf(
            " number of bad contacts: %d (%d pairs of nonbonded atoms nearer than closecontact=%g A, "
            "%d pairs of atoms within tolbond=%g A of a bond's length that no bond joins)\n",
            ncontacts, nnear, o.closecontact, nunlinked, o.tolbond);
    else
        CsysUtility::logpf(" there are no bad contacts (no nonbonded atoms nearer than closecontact=%g A)\n",
                           o.closecontact);
    if (ncmaps > 0) {
        CsysUtility::logpf(" number of cross terms without parameters: %d\n", ncmaps);
        CsysUtility::logpf("%s\n", CmdPSF::NoCmapAdvice(g_ffPara).c_str());
    }
    return true;
}
