// The cell, the nonbonded method and the energy-term selection:
//
//   cell|crystal|pbc|pbcbox type=cubic a=62.23 [b= c= alpha= beta= gamma=]
//   nonbond|nbond [type=cutoff|pme] [nblcutoff=14] [nbcutoff=12] [swcutoff=10] [eps=1]
//                 [kapa|kappa|beta=0.34] [ftx|nftx=] [fty|nfty=] [ftz|nftz=] [bsorder=6]
//   nbsoft [distance]
//   skipene [all] [bond] [angle] [urey] [dihedral] [improper] [cmap] [ewex] [nb14] [nb]
//           [nbimg] [elec] [vdw] [pme] [reset]
//
// All settings but the cell live in the run-control parameters (g_mdcp) and
// reach the engine at its next build, minimisation or energy evaluation.
#include <cmath>
#include <cstdio>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"

using cmdutil::kNone;

// ===================================================================== cell

bool CmdCmd::cmd_pbcbox()
{
    CmdString type;
    double v[6] = {0, 0, 0, 0, 0, 0};  // a, b, c (A), alpha, beta, gamma (degrees)
    const char* keys[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (int i = 1; i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &type, CmdString("type"))) continue;
        bool taken = false;
        for (int k = 0; k < 6 && !taken; k++) taken = GetWordValue(i, &v[k], CmdString(keys[k]));
        if (!taken) GatherUnkWord(i);
    }
    TellUnkWords();
    bool ok = false;
    if (g_psf) {
        // a lattice type the cell cannot build, or values that make no cell
        // of it, fail the command and leave the cell as it was
        if (CmdCrystalUnit::LatticeType(type.c_str()) >= 0) {
            CmdCrystalUnit trial(g_psf->m_box);
            if (!trial.Init(type, v)) {
                CsysUtility::logpfs("** cell: type=%s with a=%g b=%g c=%g makes no periodic cell; the cell stays as "
                                    "it was\n",
                                    type.c_str(), v[0], v[1], v[2]);
                g_psf->m_box.Print(CsysUtility::m_fplog);
                return false;
            }
        }
        ok = g_psf->SetupPBCBox(type, v);
        if (CmpiUtility::IsOutputEnable()) g_psf->m_box.Print(CsysUtility::m_fplog);
    }
    // the engine's cell changes only together with the system's
    if (!ok) return true;
    if (g_core) ok = enginehook::SetupPBCBox(type, v, ok);
    if (ok) CsysUtility::logpf("setup PBC box ok\n");
    return true;
}

// ================================================================== nonbond

bool CmdCmd::cmd_nonbond()
{
    CmdString type;
    for (int i = 1; i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &type, CmdString("type"))) continue;
        if (GetWordValue(i, &g_mdcp.nblcutoff, CmdString("nblcutoff"))) continue;
        if (GetWordValue(i, &g_mdcp.nbcutoff, CmdString("nbcutoff"))) continue;
        if (GetWordValue(i, &g_mdcp.swcutoff, CmdString("swcutoff"))) continue;
        if (GetWordValue(i, &g_mdcp.eps, CmdString("eps"))) continue;
        if (GetWordValue(i, &g_mdcp.kapa, CmdString("kapa"), CmdString("kappa"), CmdString("beta"), kNone, kNone,
                         kNone))
            continue;
        if (GetWordValue(i, &g_mdcp.nfftx, CmdString("ftx"), CmdString("nftx"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &g_mdcp.nffty, CmdString("fty"), CmdString("nfty"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &g_mdcp.nfftz, CmdString("ftz"), CmdString("nftz"), kNone, kNone, kNone, kNone)) continue;
        if (GetWordValue(i, &g_mdcp.bsorder, CmdString("bsorder"))) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    if (!g_psf || g_psf->GetAtomCount() < 1) {
        CsysUtility::logpfs("Please load a psf first\n");
        return false;
    }
    const bool valid = g_psf->m_box.IsValid();
    if (type.isSameNoCase("PME") || (type.isEmpty() && valid)) {
        g_mdcp.itypeele = 0;
        CsysUtility::logpf("  real space accuracy: %g\n", std::erfc(g_mdcp.kapa * g_mdcp.nbcutoff) / g_mdcp.nbcutoff);
    } else if (type.isSameNoCase("cutoff") || type.isEmpty()) {
        g_mdcp.itypeele = 1;
    } else {
        CsysUtility::logpf("unknown nonbond calculation method: %s\n", type.c_str());
        return false;
    }
    // the particle-mesh interpolation has orders 2 to 8
    if (g_mdcp.itypeele == 0 && (g_mdcp.bsorder < 2 || g_mdcp.bsorder > 8)) {
        CsysUtility::logpfs("** B-spline order %d of PME is outside 2..8\n", g_mdcp.bsorder);
        return false;
    }
    if (g_mdcp.itypeele == 0 && !g_mdcp.CheckPmeGridSizes()) return false;
    return g_mdcp.CheckCutoffSetup();
}

// =================================================================== nbsoft

bool CmdCmd::cmd_nbsoft()
{
    if (m_words.size() < 2) {
        CsysUtility::logpf(" nbsoft cutoff %g\n", g_mdcp.nbsoft);
        return true;
    }
    double v;
    if (sscanf(m_words[1].c_str(), "%lf", &v) == 1) g_mdcp.nbsoft = v;
    CsysUtility::logpf(" set nbsoft cutoff to %g\n", g_mdcp.nbsoft);
    if (g_mdcp.nbsoft > 0.001) CsysUtility::logpf(" all NB optimization will be turn off\n");
    return true;
}

// ================================================================== skipene

namespace {

// the skip flags in report order, with their keys and report names
struct SkipKey {
    int flag;
    const char* key;
    const char* alias;
    const char* name;
};
const SkipKey kSkipKeys[] = {
    {ENESKIP_BOND, "bond", "", " Bond"},      {ENESKIP_ANGLE, "angle", "angl", " Angle"},
    {ENESKIP_UREY, "urey", "", " Urey"},      {ENESKIP_DIHE, "dihedral", "dihe", " Dihe"},
    {ENESKIP_IMPR, "improper", "impr", " Impr"}, {ENESKIP_CMAP, "cmap", "", " Cmap"},
    {ENESKIP_EWEX, "ewex", "", " EwEx"},      {ENESKIP_NB14, "nb14", "", " NB14"},
    {ENESKIP_NB, "nb", "", " NB"},            {ENESKIP_NBIMG, "nbimg", "", " NBImg"},
    {ENESKIP_ELEC, "elec", "", " Elec"},      {ENESKIP_VDW, "vdw", "", " VdW"},
    {ENESKIP_PME, "pme", "", " PME"},
};

}  // namespace

bool CmdCmd::cmd_skipene()
{
    bool reset = false;
    for (int i = 1; i < (int)m_words.size(); i++) {
        bool all;
        if (GetWordValue(i, &all, CmdString("all"))) {
            g_mdcp.ResetEneSkip(all);
            continue;
        }
        bool taken = false;
        for (const SkipKey& k : kSkipKeys) {
            taken = GetWordValue(i, &g_mdcp.beneskip[k.flag], CmdString(k.key), CmdString(k.alias), kNone, kNone,
                                 kNone, kNone);
            if (taken) break;
        }
        if (taken) continue;
        if (GetWordValue(i, &reset, CmdString("reset"), CmdString("none"), CmdString("clear"), kNone, kNone, kNone))
            continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    if (reset) g_mdcp.ResetEneSkip(false);
    CmdString names;
    for (const SkipKey& k : kSkipKeys)
        if (g_mdcp.beneskip[k.flag]) names += k.name;
    if (names.isEmpty())
        CsysUtility::logpf(" no energy terms will be skipped\n");
    else
        CsysUtility::logpf(" Energy term:%s will be skipped\n", names.c_str());
    return true;
}
