// The cell, the nonbonded method and the energy-term selection:
//
//   cell|crystal|pbc|pbcbox type=cubic a=62.23 [b= c= alpha= beta= gamma=]
//   nonbond|nbond [type=cutoff|pme] [nblcutoff=14] [nbcutoff=10] [swcutoff=8] [eps=1] [nb14fact=1]
//                 [kapa|kappa|beta=0.34] [ftx|nftx=] [fty|nfty=] [ftz|nftz=] [bsorder=6]
//   nbsoft [distance]
//   skipene [all] [bond] [angle] [urey] [dihedral] [improper] [cmap] [ewex] [nb14] [nb]
//           [nbimg] [elec] [vdw] [pme] [reset]
//
// The keys, their defaults and meanings are the tables below.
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
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"

// ===================================================================== cell

namespace {

struct tcell_opts_ {
    CmdString type;
    double a = 0, b = 0, c = 0;             // Angstrom
    double alpha = 0, beta = 0, gamma = 0;  // degrees
};

const CmdKeyTable<tcell_opts_> kCellKeys("cell", {
                                                     {"type", &tcell_opts_::type, "",
                                                      "cubic, tetr..., rect..., orth... or octa..."},
                                                     {"a", &tcell_opts_::a, "", "edge a, A"},
                                                     {"b", &tcell_opts_::b, "", "edge b, A"},
                                                     {"c", &tcell_opts_::c, "", "edge c, A"},
                                                     {"alpha", &tcell_opts_::alpha, "", "angle alpha, degrees"},
                                                     {"beta", &tcell_opts_::beta, "", "angle beta, degrees"},
                                                     {"gamma", &tcell_opts_::gamma, "", "angle gamma, degrees"},
                                                 });

}  // namespace

bool CmdCmd::cmd_pbcbox()
{
    tcell_opts_ o;
    kCellKeys.Read(this, &o);
    const CmdString& type = o.type;
    double v[6] = {o.a, o.b, o.c, o.alpha, o.beta, o.gamma};
    // without a lattice word the cell would keep its old shape whatever the
    // lengths say
    if (CmdCrystalUnit::LatticeType(type.c_str()) < 0) {
        const char* kinds = "cubic, tetragonal, rectangular, orthorhombic or octahedron";
        if (type.isEmpty())
            CsysUtility::logpfs("** cell: no lattice type given (type=%s); the cell stays as it was\n", kinds);
        else
            CsysUtility::logpfs("** cell: type=%s is no lattice type (%s); the cell stays as it was\n", type.c_str(),
                                kinds);
        return false;
    }
    bool ok = false;
    if (g_psf) {
        // a lattice type the cell cannot build, or values that make no cell
        // of it, fail the command and leave the cell as it was
        CmdCrystalUnit trial(g_psf->m_box);
        if (!trial.Init(type, v)) {
            // a lattice type that cannot be built (every one that can takes
            // the edge a) was refused with its own line: the lengths are not
            // the cause
            if (CmdCrystalUnit::UsesParameter(CmdCrystalUnit::LatticeType(type.c_str()), 0))
                CsysUtility::logpfs("** cell: type=%s with a=%g b=%g c=%g makes no periodic cell; the cell stays as "
                                    "it was\n",
                                    type.c_str(), v[0], v[1], v[2]);
            g_psf->m_box.Print(CsysUtility::m_fplog);
            return false;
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

namespace {

// The settings of the nonbonded method live in the run-control parameters.
struct tnonbond_opts_ : CmdCtrlPara {
    CmdString type;
    bool nb14given = false;  // nb14fact= was given: parameter files loaded later keep it
};

void setNb14Fact(tnonbond_opts_& o, const double& v)
{
    o.nb14fact = v;
    o.nb14given = true;
}

const CmdKeyTable<tnonbond_opts_> kNonbondKeys(
    "nonbond",
    {
        {"type", &tnonbond_opts_::type, "pme with a valid cell, else cutoff", "electrostatics: pme or cutoff"},
        {"nblcutoff", &tnonbond_opts_::nblcutoff, "14", "pair-list cutoff, A"},
        {"nbcutoff", &tnonbond_opts_::nbcutoff, "10", "nonbonded cutoff, A"},
        {"swcutoff", &tnonbond_opts_::swcutoff, "8", "start of the van der Waals switch, A"},
        {"eps", &tnonbond_opts_::eps, "1", "dielectric constant"},
        {"nb14fact|e14fac", CmdKeyTo<tnonbond_opts_, double>{setNb14Fact}, "1, or e14fac of the parameter file",
         "scale of the 1-4 electrostatics"},
        {"kapa|kappa|beta", &tnonbond_opts_::kapa, "0.34", "Ewald parameter, 1/A (above 0 up to 10)"},
        {"ftx|nftx", &tnonbond_opts_::nfftx, "-1", "PME grid points along x, -1 chosen from the cell"},
        {"fty|nfty", &tnonbond_opts_::nffty, "-1", "PME grid points along y, -1 chosen from the cell"},
        {"ftz|nftz", &tnonbond_opts_::nfftz, "-1", "PME grid points along z, -1 chosen from the cell"},
        {"bsorder", &tnonbond_opts_::bsorder, "6", "PME B-spline order, 2 to 8"},
    });

}  // namespace

bool CmdCmd::cmd_nonbond()
{
    tnonbond_opts_ o;
    o.CopySettings(g_mdcp);
    kNonbondKeys.Read(this, &o);
    // Beyond this no grid the program can hold resolves the reciprocal sum
    // (a grid spacing of about 0.46/kappa A is needed), and the real-space
    // pairs vanish within a fraction of an Angstrom.
    const double kMaxKappa = 10.0;  // 1/A
    if (!(o.kapa > 0.0 && o.kapa <= kMaxKappa)) {
        CsysUtility::logpfs("** nonbond: kappa %g is outside its range: a number above 0 up to %g (1/A)\n", o.kapa,
                            kMaxKappa);
        return false;
    }
    if (!(o.nb14fact >= 0.0 && std::isfinite(o.nb14fact))) {
        CsysUtility::logpfs("** nonbond: nb14fact=%g is no scale of the 1-4 electrostatics (a number of 0 or more)\n",
                            o.nb14fact);
        return false;
    }
    const CmdString& type = o.type;
    // a method word the command cannot read fails before any value is stored
    if (type.isNotEmpty() && !type.isSameNoCase("PME") && !type.isSameNoCase("cutoff")) {
        CsysUtility::logpfs("** unknown nonbond calculation method: %s (pme or cutoff)\n", type.c_str());
        return false;
    }
    if (!g_psf || g_psf->GetAtomCount() < 1) {
        g_mdcp.CopySettings(o);
        if (o.nb14given) cmdutil::Nb14FactSetByScript() = true;
        CsysUtility::logpfs("Please load a psf first\n");
        return false;
    }
    // the settings are checked whole and taken only when they can work: a
    // refused command leaves every setting as it was
    const bool valid = g_psf->m_box.IsValid();
    o.itypeele = type.isSameNoCase("PME") || (type.isEmpty() && valid) ? 0 : 1;
    if (o.itypeele == 0)
        CsysUtility::logpf("  real space accuracy: %g\n", std::erfc(o.kapa * o.nbcutoff) / o.nbcutoff);
    // the particle-mesh interpolation has orders 2 to 8
    if (o.itypeele == 0 && (o.bsorder < 2 || o.bsorder > 8)) {
        CsysUtility::logpfs("** B-spline order %d of PME is outside 2..8\n", o.bsorder);
        return false;
    }
    if (o.itypeele == 0 && !o.CheckPmeGridSizes()) return false;
    if (!o.CheckCutoffSetup(&g_mdcp)) return false;
    g_mdcp.CopySettings(o);
    if (o.nb14given) cmdutil::Nb14FactSetByScript() = true;
    return true;
}

// =================================================================== nbsoft

bool CmdCmd::cmd_nbsoft()
{
    if (m_words.size() < 2) {
        CsysUtility::logpf(" nbsoft cutoff %g\n", g_mdcp.nbsoft);
        return true;
    }
    // one distance, A; a word that is none, or a second word, fails the
    // command with the distance as it was
    for (int i = 2; i < (int)m_words.size(); i++) GatherUnkWord(i);
    TellUnkWords();
    g_mdcp.nbsoft = GetWordReal(1, CmdString("nbsoft"));
    CsysUtility::logpf(" set nbsoft cutoff to %g\n", g_mdcp.nbsoft);
    if (g_mdcp.nbsoft > 0.001) CsysUtility::logpf(" all NB optimization will be turn off\n");
    return true;
}

// ================================================================== skipene

namespace {

// the skip flags in report order, with their report names
struct SkipKey {
    int flag;
    const char* name;
};
const SkipKey kSkipKeys[] = {
    {ENESKIP_BOND, " Bond"}, {ENESKIP_ANGLE, " Angle"}, {ENESKIP_UREY, " Urey"}, {ENESKIP_DIHE, " Dihe"},
    {ENESKIP_IMPR, " Impr"}, {ENESKIP_CMAP, " Cmap"},   {ENESKIP_EWEX, " EwEx"}, {ENESKIP_NB14, " NB14"},
    {ENESKIP_NB, " NB"},     {ENESKIP_NBIMG, " NBImg"}, {ENESKIP_ELEC, " Elec"}, {ENESKIP_VDW, " VdW"},
    {ENESKIP_PME, " PME"},
};

// The skip flags live in the run-control parameters; `all` sets every one
// in its word's turn, `reset` clears them after every word.
struct tskip_opts_ : CmdCtrlPara {
    bool reset = false;
};
using tskip_flag_ = CmdKeyTo<tskip_opts_, bool>;
template <int F>
void setSkip(tskip_opts_& o, const bool& on)
{
    o.beneskip[F] = on;
}
void setSkipAll(tskip_opts_& o, const bool& on)
{
    o.ResetEneSkip(on);
}

const CmdKeyTable<tskip_opts_> kSkipeneKeys(
    "skipene", {
                   {"all", tskip_flag_{setSkipAll}, "", "skip every term (all=off: none)"},
                   {"bond", tskip_flag_{setSkip<ENESKIP_BOND>}, "off", "skip the bonds"},
                   {"angle|angl", tskip_flag_{setSkip<ENESKIP_ANGLE>}, "off", "skip the angles"},
                   {"urey", tskip_flag_{setSkip<ENESKIP_UREY>}, "off", "skip the Urey-Bradley terms"},
                   {"dihedral|dihe", tskip_flag_{setSkip<ENESKIP_DIHE>}, "off", "skip the dihedrals"},
                   {"improper|impr", tskip_flag_{setSkip<ENESKIP_IMPR>}, "off", "skip the impropers"},
                   {"cmap", tskip_flag_{setSkip<ENESKIP_CMAP>}, "off", "skip the CMAP terms"},
                   {"ewex", tskip_flag_{setSkip<ENESKIP_EWEX>}, "off", "skip the Ewald exclusion correction"},
                   {"nb14", tskip_flag_{setSkip<ENESKIP_NB14>}, "off", "skip the 1-4 pairs"},
                   {"nb", tskip_flag_{setSkip<ENESKIP_NB>}, "off", "skip the nonbonded pairs"},
                   {"nbimg", tskip_flag_{setSkip<ENESKIP_NBIMG>}, "off", "skip the pairs with image atoms"},
                   {"elec", tskip_flag_{setSkip<ENESKIP_ELEC>}, "off", "skip the electrostatics"},
                   {"vdw", tskip_flag_{setSkip<ENESKIP_VDW>}, "off", "skip the van der Waals terms"},
                   {"pme", tskip_flag_{setSkip<ENESKIP_PME>}, "off", "skip the PME reciprocal sum"},
                   {"reset|none|clear", &tskip_opts_::reset, "", "skip nothing, after every other word"},
               });

}  // namespace

bool CmdCmd::cmd_skipene()
{
    tskip_opts_ o;
    o.CopySettings(g_mdcp);
    kSkipeneKeys.Read(this, &o);
    if (o.reset) o.ResetEneSkip(false);
    g_mdcp.CopySettings(o);
    CmdString names;
    for (const SkipKey& k : kSkipKeys)
        if (g_mdcp.beneskip[k.flag]) names += k.name;
    if (names.isEmpty())
        CsysUtility::logpf(" no energy terms will be skipped\n");
    else
        CsysUtility::logpf(" Energy term:%s will be skipped\n", names.c_str());
    return true;
}
