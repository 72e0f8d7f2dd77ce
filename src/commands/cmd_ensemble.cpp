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
#include <cmath>
#include <cstring>
#include <strings.h>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"

using cmdutil::kNone;

namespace {

bool engineWithAtoms() { return g_core && g_core->GetAtomCount() > 0; }

// The reason constant pressure cannot be chosen now, or null.  The cell is
// the engine's once it exists, before that the system's.
const char* constantPressureRefusal()
{
    const CmdCtrlPara& p = g_mdcp;
    if (engineWithAtoms()) return g_core->ConstantPressureRefusal(p);
    if (!g_psf || !g_psf->m_box.IsValid())
        return "constant pressure (NPT) needs a valid periodic cell: set one with the cell command";
    if (p.iintegrationtype != 0) return "constant pressure (NPT) needs the leap-frog integrator";
    return nullptr;
}

bool refuseConstantPressure(const char* why)
{
    CsysUtility::logpfs("** %s; the ensemble stays %s\n", why, g_mdcp.GetEnsembleName().c_str());
    return false;
}

// A zero piston mass keeps its cell parameter where it is; an engine warns
// per cell parameter when it is coupled.
void warnFrozenPiston()
{
    const CmdCtrlPara& p = g_mdcp;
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
    if (t.isSameNoCase("npt") || t.isSameNoCase("cpt")) return 1;
    if (t.isSameNoCase("nvt")) return 0;
    if (t.isSameNoCase("nve")) return 2;
    return -1;
}

int thermostatKind(const CmdString& t)
{
    if (t.isSameNoCase("nosehoover") || t.isSameNoCase("nose") || t.isSameNoCase("hoover") ||
        startsWithNoCase(t, "nose"))
        return 1;
    if (t.isSameNoCase("langevin") || t.isSameNoCase("lng")) return 0;
    if (startsWithNoCase(t, "bere")) return 2;
    if (t.isSameNoCase("none")) return 3;
    return -1;
}

// the Langevin piston is the only barostat
bool barostatKind(const CmdString& t)
{
    return t.isSameNoCase("piston") || t.isSameNoCase("langevinpiston") || startsWithNoCase(t, "lang");
}

// The piston and temperature keys that ensemble and nosehoover share.
bool couplingKey(CmdCmd* c, int i)
{
    CmdCtrlPara& p = g_mdcp;
    double all = 0;
    if (c->GetWordValue(i, &all, CmdString("pmass"))) {
        for (double& m : p.pmass) m = all;
        return true;
    }
    const char* const pm[6] = {"pmxx", "pmyy", "pmzz", "pmxy", "pmxz", "pmyz"};
    for (int k = 0; k < 6; k++)
        if (c->GetWordValue(i, &p.pmass[k], CmdString(pm[k]))) return true;
    return c->GetWordValue(i, &p.pgamma, CmdString("pgamma")) || c->GetWordValue(i, &p.pxx, CmdString("pxx")) ||
           c->GetWordValue(i, &p.pyy, CmdString("pyy")) || c->GetWordValue(i, &p.pzz, CmdString("pzz")) ||
           c->GetWordValue(i, &p.tmass, CmdString("tmass"));
}

bool temperatureKey(CmdCmd* c, int i)
{
    CmdCtrlPara& p = g_mdcp;
    return c->GetWordValue(i, &p.tbath, CmdString("tbath")) || c->GetWordValue(i, &p.tref, CmdString("tref")) ||
           c->GetWordValue(i, &p.tinit, CmdString("tinit")) || c->GetWordValue(i, &p.tfinal, CmdString("tfinal"));
}

struct tensemble_opts_ {
    CmdString ensemble, tcoupling, pcoupling;
    double velscale = 1.2;
    bool rescale = false;
};

bool ensembleKey(CmdCmd* c, int i, tensemble_opts_* o)
{
    CmdCtrlPara& p = g_mdcp;
    const CmdString n = kNone;
    if (c->GetWordValue(i, &o->ensemble, CmdString("type"))) return true;
    if (temperatureKey(c, i)) return true;
    if (c->GetWordValue(i, &o->velscale, CmdString("velscale"), CmdString("vscal"), n, n, n, n) ||
        c->GetWordValue(i, &p.timeTcoup, CmdString("ttcoup")) || c->GetWordValue(i, &p.ncycnose, CmdString("ncyc")) ||
        c->GetWordValue(i, &p.tolnosescal, CmdString("tolscal")) ||
        c->GetWordValue(i, &o->rescale, CmdString("scalvel"), CmdString("velscal"), n, n, n, n) ||
        c->GetWordValue(i, &o->tcoupling, CmdString("tcoupling"), CmdString("tcouplingtype"), CmdString("tctype"),
                        CmdString("tcoup"), n, n) ||
        c->GetWordValue(i, &o->pcoupling, CmdString("pcoupling"), CmdString("pcouplingtype"), CmdString("pctype"),
                        CmdString("pcoup"), n, n))
        return true;
    double pref = 0;
    if (c->GetWordValue(i, &pref, CmdString("pref"))) {
        p.pxx = p.pyy = p.pzz = pref;
        return true;
    }
    return couplingKey(c, i);
}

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
    o.ensemble = p.GetEnsembleName();
    o.tcoupling = p.GetTcoupingName();
    o.pcoupling = p.GetPcoupingName();
    const int oldens = p.iensembletype, oldt = p.itcouplingtype, oldp = p.ipcouplingtype;
    const double oldtref = p.tref;
    for (int i = cmdutil::LeadingWord(this, &o.ensemble); i < (int)m_words.size(); i++)
        if (!ensembleKey(this, i, &o)) GatherUnkWord(i);
    TellUnkWords();

    const int ens = ensembleKind(o.ensemble);
    if (ens < 0) {
        CsysUtility::logpfs("** unknown ensemble type %s\n", o.ensemble.c_str());
        return false;
    }
    if (ens == 1) {
        const char* why = constantPressureRefusal();
        if (why) return refuseConstantPressure(why);
        if (o.tcoupling.isEmpty()) o.tcoupling = "nosehoover";
        if (o.pcoupling.isEmpty()) o.pcoupling = "piston";
    }
    if (ens == 0 && o.tcoupling.isEmpty()) o.tcoupling = "langevin";
    if (ens == 2) o.tcoupling = "none";
    p.iensembletype = ens;
    const int tc = thermostatKind(o.tcoupling);
    if (tc < 0) {
        CsysUtility::logpfs("** unknown Tcoupling type %s\n", o.tcoupling.c_str());
        return false;
    }
    p.itcouplingtype = tc;
    if (ens == 1) {
        if (!barostatKind(o.pcoupling)) {
            CsysUtility::logpfs("** unknown Pcoupling type %s\n", o.pcoupling.c_str());
            return false;
        }
        p.ipcouplingtype = 0;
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
    p.iensembletype = 0;
    bool rescale = false;
    for (int i = 1; i < (int)m_words.size(); i++) {
        if (temperatureKey(this, i)) continue;
        if (GetWordValue(i, &rescale, CmdString("velscal"), CmdString("scalvel"), kNone, kNone, kNone, kNone))
            continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    const bool trefChanged = std::fabs(p.tref - oldtref) > 1e-10;
    if ((oldens == 0 && !trefChanged) || !engineWithAtoms()) return true;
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
    for (int i = 1; i < (int)m_words.size(); i++)
        if (!couplingKey(this, i) && !temperatureKey(this, i)) GatherUnkWord(i);
    TellUnkWords();
    const char* why = constantPressureRefusal();
    if (why) return refuseConstantPressure(why);
    CmdCtrlPara& p = g_mdcp;
    p.iensembletype = 1;
    p.itcouplingtype = 1;
    p.ipcouplingtype = 0;
    warnFrozenPiston();
    return true;
}
