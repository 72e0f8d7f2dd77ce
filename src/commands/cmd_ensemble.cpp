// Ensemble and temperature coupling.
//
//   ensemble [nvt|nve|npt] [type=] [tcoupling=langevin|nosehoover|berendsen|none]
//            [pcoupling=piston] [tbath=] [tref=] [tinit=] [tfinal=] [ttcoup=<ps>]
//            [ncyc=] [tolscal=] [velscale=1.2] [scalvel] [tmass=] [pmass=] ...
//   langevin | donvt | dolng  [tbath=] [tref=] [tinit=] [tfinal=] [velscal]
//   nosehoover | donpt        [pmass=] ... [tmass=] [tbath=] [tref=] ...
//
// Constant pressure (the Langevin piston with the Hoover thermostat) needs a
// valid periodic cell and the leap-frog integrator: otherwise NPT is refused
// here with a message and the ensemble stays as it was.  A piston mass of 0
// freezes its cell parameter, which is worth a warning.
#include <strings.h>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"

namespace {

bool engineWithAtoms() { return g_core && g_core->GetAtomCount() > 0; }

// The reason constant pressure cannot be chosen with the settings p, or
// null.  The cell is the engine's once it exists, before that the system's.
const char* constantPressureRefusal(const CmdCtrlPara& p)
{
    if (engineWithAtoms()) return g_core->ConstantPressureRefusal(p);
    if (!g_psf || !g_psf->m_box.IsValid())
        return "constant pressure (NPT) needs a valid periodic cell: set one with the cell command";
    if (p.iintegrationtype != INTEG_LEAPFROG) return "constant pressure (NPT) needs the leap-frog integrator";
    return nullptr;
}

bool refuseConstantPressure(const char* why)
{
    CsysUtility::logpfs("** %s; the ensemble stays %s\n", why, g_mdcp.GetEnsembleName().c_str());
    return false;
}

// A zero piston mass keeps its cell parameter where it is; an engine warns
// per cell parameter when it is coupled.  Masses never given would do the
// same unasked: runmd refuses them (cmd_runmd), which is said here first.
void warnFrozenPiston()
{
    const CmdCtrlPara& p = g_mdcp;
    if (!p.bpmassgiven) {
        CsysUtility::logpfs("* the piston masses are not given: runmd refuses constant pressure until they are "
                            "(pmass=500: a few hundred amu suits a box of some thousand atoms; pmass=0 keeps the "
                            "volume)\n");
        return;
    }
    if (engineWithAtoms() || p.pmass[0] > 0.0 || p.pmass[1] > 0.0 || p.pmass[2] > 0.0) return;
    CsysUtility::logpfs("* warning: the piston masses pmxx, pmyy and pmzz are 0: the volume will not move (set pmass)\n");
}

bool startsWithNoCase(const CmdString& s, const char* prefix)
{
    return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

// -1 for a word that names no kind
int ensembleKind(const CmdString& t)
{
    if (t.isSameNoCase("npt") || t.isSameNoCase("cpt")) return ENSEMBLE_NPT;
    if (t.isSameNoCase("nvt")) return ENSEMBLE_NVT;
    if (t.isSameNoCase("nve")) return ENSEMBLE_NVE;
    return -1;
}

int thermostatKind(const CmdString& t)
{
    if (t.isSameNoCase("nosehoover") || t.isSameNoCase("nose") || t.isSameNoCase("hoover") ||
        startsWithNoCase(t, "nose"))
        return TCOUPLING_NOSEHOOVER;
    if (t.isSameNoCase("langevin") || t.isSameNoCase("lng")) return TCOUPLING_LANGEVIN;
    if (startsWithNoCase(t, "bere")) return TCOUPLING_BERENDSEN;
    if (t.isSameNoCase("none")) return TCOUPLING_NONE;
    return -1;
}

// the Langevin piston is the only barostat
bool barostatKind(const CmdString& t)
{
    return t.isSameNoCase("piston") || t.isSameNoCase("langevinpiston") || startsWithNoCase(t, "lang");
}

// The keys of the three commands set run-control parameters; the kinds
// and the velocity scaling act after the words are read.
struct tensemble_opts_ : CmdCtrlPara {
    CmdString ensemble, tcoupling, pcoupling;
    double velscale = 1.2;
    bool rescale = false;
};
using tensemble_key_ = CmdKey<tensemble_opts_>;
using tensemble_to_ = CmdKeyTo<tensemble_opts_, double>;

template <int K>
void setPistonMass(tensemble_opts_& o, const double& m)
{
    o.pmass[K] = m;
    o.bpmassgiven = true;
}
void setPistonMasses(tensemble_opts_& o, const double& m)
{
    for (double& x : o.pmass) x = m;
    o.bpmassgiven = true;
}
void setPressures(tensemble_opts_& o, const double& p)
{
    o.pxx = o.pyy = o.pzz = p;
}

std::vector<tensemble_key_> temperatureKeys()
{
    using o = tensemble_opts_;
    return {
        {"tbath", &o::tbath, "300", "bath temperature, K"},
        {"tref", &o::tref, "300", "reference temperature, K"},
        {"tinit", &o::tinit, "300", "initial temperature, K"},
        {"tfinal", &o::tfinal, "300", "final temperature, K"},
    };
}

// the piston and the thermostat mass, which ensemble and nosehoover share
std::vector<tensemble_key_> couplingKeys()
{
    using o = tensemble_opts_;
    return {
        {"pmass", tensemble_to_{setPistonMasses}, "0", "all six piston masses"},
        {"pmxx", tensemble_to_{setPistonMass<0>}, "0", "piston mass xx (0 keeps the cell parameter)"},
        {"pmyy", tensemble_to_{setPistonMass<1>}, "0", "piston mass yy"},
        {"pmzz", tensemble_to_{setPistonMass<2>}, "0", "piston mass zz"},
        {"pmxy", tensemble_to_{setPistonMass<3>}, "0", "piston mass xy"},
        {"pmxz", tensemble_to_{setPistonMass<4>}, "0", "piston mass xz"},
        {"pmyz", tensemble_to_{setPistonMass<5>}, "0", "piston mass yz"},
        {"pgamma", &o::pgamma, "20", "piston collision frequency, 1/ps"},
        {"pxx", &o::pxx, "1", "reference pressure xx, atm"},
        {"pyy", &o::pyy, "1", "reference pressure yy, atm"},
        {"pzz", &o::pzz, "1", "reference pressure zz, atm"},
        {"tmass", &o::tmass, "2000", "thermostat mass"},
    };
}

std::vector<tensemble_key_> ensembleKeys()
{
    using o = tensemble_opts_;
    std::vector<tensemble_key_> keys = {
        {"type", &o::ensemble, "nvt", "nvt, nve, npt or cpt (also as the first word)"},
    };
    for (const tensemble_key_& k : temperatureKeys()) keys.push_back(k);
    const std::vector<tensemble_key_> more = {
        {"velscale|vscal", &o::velscale, "1.2", "factor of the new temperature the velocities are scaled to"},
        {"ttcoup", &o::timeTcoup, "0.1", "temperature-coupling time, ps"},
        {"ncyc", &o::ncycnose, "10", "Nose-Hoover cycles"},
        {"tolscal", &o::tolnosescal, "1e-5", "Nose-Hoover scaling tolerance"},
        {"scalvel|velscal", &o::rescale, "off", "scale the velocities to a new reference temperature"},
        {"tcoupling|tcouplingtype|tctype|tcoup", &o::tcoupling, "langevin",
         "thermostat: langevin, nosehoover, berendsen or none", "langevin|lng|nosehoover|nose*|hoover|bere*|none"},
        {"pcoupling|pcouplingtype|pctype|pcoup", &o::pcoupling, "piston", "barostat: piston",
         "piston|langevinpiston|lang*"},
        {"pref", tensemble_to_{setPressures}, "1", "the three reference pressures, atm"},
    };
    keys.insert(keys.end(), more.begin(), more.end());
    for (const tensemble_key_& k : couplingKeys()) keys.push_back(k);
    return keys;
}

std::vector<tensemble_key_> langevinKeys()
{
    std::vector<tensemble_key_> keys = temperatureKeys();
    keys.push_back(
        {"velscal|scalvel", &tensemble_opts_::rescale, "off", "scale the velocities to a new reference temperature"});
    return keys;
}

std::vector<tensemble_key_> nosehooverKeys()
{
    std::vector<tensemble_key_> keys = couplingKeys();
    for (const tensemble_key_& k : temperatureKeys()) keys.push_back(k);
    return keys;
}

const CmdKeyTable<tensemble_opts_> kEnsembleKeys("ensemble", ensembleKeys());
const CmdKeyTable<tensemble_opts_> kLangevinKeys("langevin", langevinKeys());
const CmdKeyTable<tensemble_opts_> kNosehooverKeys("nosehoover", nosehooverKeys());

// Velocities scaled by sqrt(factor tnew / told) for a new reference
// temperature: none from 0 K, where there is nothing to scale from.  The
// report names the factor when `ensemble` asks for one.
void scaleVelocities(double told, double tnew, double factor, bool tellFactor)
{
    if (told < 1e-10) {
        CsysUtility::logpfs("* velocities not scaled: the old reference temperature is %gK\n", told);
        return;
    }
    g_core->ScaleVelAll(told, tnew * factor);
    if (tellFactor)
        CsysUtility::logpf(" Scaled velocities from %gK to %gK with scaling factor: %g\n", told, tnew, factor);
    else
        CsysUtility::logpf(" Scaled velocities from %gK to %gK\n", told, tnew);
}

// The engine follows changed kinds or a changed reference temperature.
void recouple(bool kindsChanged, bool ensembleOrThermostat, double oldtref, const tensemble_opts_& o)
{
    const CmdCtrlPara& p = g_mdcp;
    const bool trefChanged = std::fabs(p.tref - oldtref) > 1e-10;
    if (!(kindsChanged || trefChanged) || !engineWithAtoms()) return;
    CsysUtility::logpf("  reset coupling\n");
    g_core->InitCoupling(p);
    g_core->InitPropFactors(p);
    // the thermostat decides which global motions are free
    g_core->CalcNumDegreeFreedom();
    cmdutil::PublishDegreesOfFreedom(g_core);
    if (ensembleOrThermostat) {
        CsysUtility::logpf(" reset coupling\n");
        g_core->ResetTcoupling();
    }
    if (!trefChanged) return;
    CsysUtility::logpf("  old reference temperature: %gK\n", oldtref);
    CsysUtility::logpf("  new reference temperature: %gK\n", p.tref);
    if (o.rescale) scaleVelocities(oldtref, p.tref, o.velscale, true);
}

}  // namespace

bool CmdCmd::cmd_ensemble()
{
    CmdCtrlPara& p = g_mdcp;
    tensemble_opts_ o;
    o.CopySettings(p);
    o.ensemble = p.GetEnsembleName();
    o.tcoupling = p.GetTcoupingName();
    o.pcoupling = p.GetPcoupingName();
    const int oldens = p.iensembletype, oldt = p.itcouplingtype, oldp = p.ipcouplingtype;
    const double oldtref = p.tref;
    kEnsembleKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.ensemble));

    // Every kind word is read, and constant pressure checked, before any
    // setting is stored: a refused command leaves them all as they were.
    const int ens = ensembleKind(o.ensemble);
    if (ens < 0) {
        CsysUtility::logpfs("** unknown ensemble type %s\n", o.ensemble.c_str());
        return false;
    }
    if (ens == ENSEMBLE_NPT) {
        if (const char* why = constantPressureRefusal(o)) return refuseConstantPressure(why);
        if (o.tcoupling.isEmpty()) o.tcoupling = "nosehoover";
        if (o.pcoupling.isEmpty()) o.pcoupling = "piston";
    }
    if (ens == ENSEMBLE_NVT && o.tcoupling.isEmpty()) o.tcoupling = "langevin";
    if (ens == ENSEMBLE_NVE) o.tcoupling = "none";
    const int tc = thermostatKind(o.tcoupling);
    if (tc < 0) {
        CsysUtility::logpfs("** unknown Tcoupling type %s\n", o.tcoupling.c_str());
        return false;
    }
    if (ens == ENSEMBLE_NPT && !barostatKind(o.pcoupling)) {
        CsysUtility::logpfs("** unknown Pcoupling type %s\n", o.pcoupling.c_str());
        return false;
    }
    p.CopySettings(o);
    p.iensembletype = ens;
    p.itcouplingtype = tc;
    if (ens == ENSEMBLE_NPT) {
        p.ipcouplingtype = PCOUPLING_PISTON;
        warnFrozenPiston();
    }
    const bool ensOrT = p.iensembletype != oldens || p.itcouplingtype != oldt;
    recouple(ensOrT || p.ipcouplingtype != oldp, ensOrT, oldtref, o);
    return true;
}

bool CmdCmd::cmd_dolng()
{
    CmdCtrlPara& p = g_mdcp;
    const int oldens = p.iensembletype;
    const double oldtref = p.tref;
    tensemble_opts_ o;
    o.CopySettings(p);
    kLangevinKeys.Read(this, &o);
    o.iensembletype = ENSEMBLE_NVT;
    p.CopySettings(o);
    const bool rescale = o.rescale;
    const bool trefChanged = std::fabs(p.tref - oldtref) > 1e-10;
    if ((oldens == ENSEMBLE_NVT && !trefChanged) || !engineWithAtoms()) return true;
    g_core->InitCoupling(p);
    g_core->InitPropFactors(p);
    g_core->CalcNumDegreeFreedom();
    cmdutil::PublishDegreesOfFreedom(g_core);
    if (trefChanged && rescale) scaleVelocities(oldtref, p.tref, 1.2, false);
    return true;
}

// The engine is not touched: it takes the settings at its next build,
// recoupling or run.
bool CmdCmd::cmd_donpt()
{
    tensemble_opts_ o;
    o.CopySettings(g_mdcp);
    kNosehooverKeys.Read(this, &o);
    if (const char* why = constantPressureRefusal(o)) return refuseConstantPressure(why);
    g_mdcp.CopySettings(o);
    CmdCtrlPara& p = g_mdcp;
    p.iensembletype = ENSEMBLE_NPT;
    p.itcouplingtype = TCOUPLING_NOSEHOOVER;
    p.ipcouplingtype = PCOUPLING_PISTON;
    warnFrozenPiston();
    return true;
}
