// The atom command: moves, renames, renumbers, retypes or re-parameterises
// the atoms a selection picks, or marks or rebuilds their coordinates.
//
//   atom translate select=... vector=1,0,0
//   atom transto select=... pos=0,0,0
//   atom rotate select=... angle=90 vector=0,0,1 [origin=x,y,z]
//   atom orient select=... [notranslate]
//   atom resortresid select=... [istart=1]
//   atom segn|resn|atomname select=... name=NEW
//   atom resid select=... seq=5
//   atom type select=... name=CT1
//   atom weight|charge|mass|fric select=... value=...
//   atom resetcrd|rebuildcoord|freeze select=... [print]
//
// The engine's coordinates are taken into the system first and moved atoms
// are given back to it (when an engine of the same size exists).  Other
// changes reach an engine only when it is built again (a new type makes
// the system one the engine was not built for).
#include <cmath>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "numeric/mdxyzcoord.h"

namespace {

const double NOVALUE = -99999.0;  // the real and integer values before a key sets them
const int NOINT = -99999;

struct tatom_opts_ {
    CmdString cmd, select, name;
    bool list = false;
    CmdXYZCoord vector = CmdXYZCoord(0.0, 0.0, 0.0);  // V: translation or rotation axis
    CmdXYZCoord point = CmdXYZCoord(0.0, 0.0, 0.0);   // P: target or rotation centre, Angstrom
    double value = NOVALUE;                           // X: angle (deg), weight, charge (e), mass (amu), friction
    int number = NOINT;                               // N: residue number, first number
    bool translate = true;                            // orient leaves the group at the origin
    double ignored = 0.0;                             // keys read and not used
};

using o_ = tatom_opts_;
const CmdKeyTable<tatom_opts_> kAtomKeys(
    "atom",
    {
        {"cmd|command", &o_::cmd, "", "what to do (also as the first word)"},
        {"select|selection|expr", &o_::select, "", "the atoms"},
        {"print|verbose", &o_::list, "off", "list the atoms"},
        {"vector|axisv", &o_::vector, "0,0,0", "translation or rotation axis (x,y,z)"},
        {"origin|axiso", &o_::point, "0,0,0", "centre of a rotation, A (x,y,z)"},
        {"pos|point", &o_::point, "0,0,0", "target of transto, A (x,y,z)"},
        {"theta|angle", &o_::value, "", "rotation angle, degrees"},
        {"name|newname|newtype", &o_::name, "", "the new segment, residue, atom or type name"},
        {"seq|newseq", &o_::number, "", "the new residue number"},
        {"istart|startseq|ires|start", &o_::number, "", "(resortresid) the first residue number"},
        {"typei|itype", &o_::number, "", "the new type index"},
        {"weight|newweight", &o_::value, "", "the new weight"},
        {"charge|newcharge", &o_::value, "", "the new charge, e"},
        {"mass|newmass", &o_::value, "", "the new mass, amu"},
        {"value", &o_::value, "", "the new weight, charge, mass or friction"},
        {"gridsize", &o_::ignored, "", "read and ignored"},
        {"cutoff|cut", &o_::value, "", "a distance, A"},
        {"rprobe", &o_::ignored, "", "read and ignored"},
        {"notrans|notranslate", CmdKeyOff<tatom_opts_>{&o_::translate}, "",
         "(orient) turn the group in place: its mass centre stays"},
        {"trans|translate", &o_::translate, "on", "(orient) the group's mass centre to the origin"},
    });

tatom_opts_ parseAtomWords(CmdCmd* c)
{
    tatom_opts_ o;
    kAtomKeys.Read(c, &o, cmdutil::LeadingWord(c, &o.cmd));
    return o;
}

bool hasValue(const tatom_opts_& o)
{
    if (std::fabs(o.value - NOVALUE) >= 1e-5) return true;
    CsysUtility::logpfs("** no valude specified\n");
    return false;
}

bool hasNumber(const tatom_opts_& o)
{
    if (o.number != NOINT) return true;
    CsysUtility::logpfs("** no valude specified\n");
    return false;
}

// Moves: translate, transto, rotate, orient.  -1 when the word is none of them.
int moveAtoms(const CmdString& s, const tatom_opts_& o, const CmdPSF_AtomGroup& g)
{
    if (s.isOneOfNoCase(CmdString("translate"), CmdString("trans"), CmdString("transto"), CmdString("translateto"))) {
        CmdXYZCoord v = o.vector;
        if (s.isOneOfNoCase(CmdString("transto"), CmdString("translateto"))) {
            const CmdXYZCoord c = g.GetCenter(g_psf);
            v = CmdXYZCoord(o.point.x - c.x, o.point.y - c.y, o.point.z - c.z);
        }
        g.Translate(g_psf, v);
        CsysUtility::logpf(" Translated %g %g %g\n", v.x, v.y, v.z);
        return 1;
    }
    if (s.isSameNoCase("rotate")) {
        if (!hasValue(o)) return 0;
        const CmdXYZCoord& a = o.vector;
        if (!(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) >= 1e-10)) {
            CsysUtility::logpfs("** invalid rotation axis %g %g %g\n", a.x, a.y, a.z);
            return 0;
        }
        g.Rotate_InRad(g_psf, o.point, o.vector, o.value * mdconst::kRadPerDeg);
        return 1;
    }
    if (s.isOneOfNoCase(CmdString("orient"), CmdString("reorient"))) {
        g.ReOrient(g_psf, o.translate, true, true);
        CmdXYZCoord axes[3];
        double moments[3];
        g.PrintPrincipalAxesPSF(g_psf, axes, moments);
        cmdutil::PublishPrincipalAxes(axes, moments);
        return 1;
    }
    return -1;
}

// Renaming and renumbering.  -1 when the word is none of them.
int renameAtoms(const CmdString& s, const tatom_opts_& o, const CmdPSF_AtomGroup& g)
{
    if (s.isOneOfNoCase(CmdString("resortresid"), CmdString("resortresidue"), CmdString("resortseq"))) {
        g.ResortResSeq(g_psf, o.number == NOINT ? 1 : o.number);
        return 1;
    }
    int field = -1;
    if (s.isOneOfNoCase(CmdString("segn"), CmdString("segid"), CmdString("segname"))) field = 0;
    if (s.isOneOfNoCase(CmdString("residuename"), CmdString("resn"), CmdString("resname"))) field = 1;
    if (s.isOneOfNoCase(CmdString("atomname"), CmdString("atname"), CmdString("name"))) field = 2;
    if (field >= 0) {
        CmdString name = o.name;
        name.trim();
        const char* what[] = {"segment", "residue", "atom"};
        if (name.isEmpty()) {
            CsysUtility::logpfs("** new %s name is empty", what[field]);
            return 0;
        }
        const CmdPSF_TypeName newName(name.c_str());
        // residues of one number in two segments must not become one
        int a1 = -1, a2 = -1;
        if (field == 0 && g_psf->RenameFusesResidues(g.m_atoms, &newName, nullptr, &a1, &a2)) {
            const CmdString r1 = g_psf->GetAtomResidDesc(a1), r2 = g_psf->GetAtomResidDesc(a2);
            CsysUtility::logpfs("** residues %s and %s would become one residue of segment %s: nothing renamed "
                                "(choose a segment name not in use, or renumber the residues first)\n",
                                r1.c_str(), r2.c_str(), newName.c_str());
            return 0;
        }
        // nor may two spellings of one segment name stand side by side
        if (field == 0) {
            std::vector<CmdPSF_TypeName> was;
            for (int a : g.m_atoms) was.push_back(g_psf->m_atoms[(size_t)a].m_segname);
            for (int a : g.m_atoms) g_psf->m_atoms[(size_t)a].m_segname = newName;
            CmdString s1, s2;
            const bool twins = g_psf->FindSegmentCaseTwins(&s1, &s2);
            for (size_t k = 0; k < was.size(); ++k) g_psf->m_atoms[(size_t)g.m_atoms[k]].m_segname = was[k];
            if (twins) {
                CsysUtility::logpfs("** the segment names %s and %s differ only by case, and the rename would leave "
                                    "both in the system: segment names match without regard to case, so the two "
                                    "would be one segment; nothing renamed (choose another name, or rename every "
                                    "atom of the segment)\n",
                                    s1.c_str(), s2.c_str());
                return 0;
            }
        }
        const std::vector<tresidue_id_> before = g_psf->GetResidueIds();
        if (name.len() > 8)
            CsysUtility::logpfs("* new %s name \"%s\" is longer than 8 characters: cut to \"%s\"\n", what[field],
                                name.c_str(), newName.c_str());
        for (int a : g.m_atoms) {
            CmdPSF_Atom& at = g_psf->m_atoms[(size_t)a];
            (field == 0 ? at.m_segname : field == 1 ? at.m_resname : at.m_name) = newName;
        }
        g_psf->NamesChanged();
        // the file atoms a build set aside are kept by segment and number
        if (field == 0) g_psf->FollowSpareAtoms(before);
        CsysUtility::logpf(" total %d atoms changed\n", g.size());
        return 1;
    }
    if (s.isOneOfNoCase(CmdString("resid"), CmdString("iseq"), CmdString("seq"))) {
        if (!hasNumber(o)) return 0;
        // residues of one segment must not become one
        int a1 = -1, a2 = -1;
        if (g_psf->RenameFusesResidues(g.m_atoms, nullptr, &o.number, &a1, &a2)) {
            const CmdString r1 = g_psf->GetAtomResidDesc(a1), r2 = g_psf->GetAtomResidDesc(a2);
            CsysUtility::logpfs("** residues %s and %s would become one residue numbered %d: nothing renumbered "
                                "(choose a number not in use in the segment, or resortresid)\n",
                                r1.c_str(), r2.c_str(), o.number);
            return 0;
        }
        // a new number names no inserted residue
        const std::vector<tresidue_id_> before = g_psf->GetResidueIds();
        for (int a : g.m_atoms) {
            g_psf->m_atoms[(size_t)a].m_resid = o.number;
            g_psf->m_atoms[(size_t)a].m_icode = 0;
        }
        g_psf->NamesChanged();
        g_psf->FollowSpareAtoms(before);
        return 1;
    }
    return -1;
}

// A new force-field type for the atoms.  Types choose the parameters of
// every term the atoms take part in, so the new ones must have them all:
// tried on a copy first, and nothing changes when one is missing.  An
// engine built before keeps the old parameters: the system counts as
// edited, so that energy builds a new engine and a run asks for one.
int retype(const tatom_opts_& o, const CmdPSF_AtomGroup& g)
{
    if (!cmdutil::HaveForceField(g_ffPara)) return 0;
    CmdString name = o.name;
    name.trim();
    const CmdPSF_TypeName type(name.c_str());
    if (name.isEmpty() || name.len() > CmdPSF_TypeName::MAXLEN || g_ffPara->GetTypeAtom(type) < 0) {
        CsysUtility::logpfs("** atom type: \"%s\" is no atom type of the force field loaded (the MASS lines of its "
                            "topology): nothing changed\n",
                            name.c_str());
        return 0;
    }
    CmdPSF trial(*g_psf);
    for (int a : g.m_atoms) trial.m_atoms[(size_t)a].m_typename = type;
    if (!trial.BuildPara(g_ffPara, true)) {
        CsysUtility::logpfs("** atom type: with the type %s the system has a term that the parameters loaded do not "
                            "hold (above): nothing changed\n",
                            type.c_str());
        return 0;
    }
    for (int a : g.m_atoms) g_psf->m_atoms[(size_t)a].m_typename = type;
    g_psf->BuildPara(g_ffPara, false);
    g_psf->TopologyChanged();
    CsysUtility::logpf(" total %d atoms given the type %s\n", g.size(), type.c_str());
    return 1;
}

// Per-atom properties.  -1 when the word is none of them.
int setProperties(const CmdString& s, const tatom_opts_& o, const CmdPSF_AtomGroup& g)
{
    if (s.isSameNoCase("type")) return retype(o, g);
    const bool fric = s.isOneOfNoCase(CmdString("fric"), CmdString("beta"), CmdString("lngfric"));
    int field = fric ? 3 : -1;
    if (s.isSameNoCase("weight")) field = 0;
    if (s.isSameNoCase("charge")) field = 1;
    if (s.isSameNoCase("mass")) field = 2;
    if (field < 0) return -1;
    if (!hasValue(o)) return 0;
    // a negative mass would turn the forces around in every integrator
    if (field == 2 && !(o.value >= 0.0)) {
        CsysUtility::logpfs("** atom mass: %g is no mass (amu, 0 or more); nothing changed\n", o.value);
        return 0;
    }
    // a negative friction would pump energy in (the Langevin thermostat
    // reads it as 0 otherwise): refused as lngfric refuses it
    if (field == 3 && !(o.value >= 0.0)) {
        CsysUtility::logpfs("** Langevin friction coefficient must not be negative: %G (atom %s); nothing changed\n",
                            o.value, s.c_str());
        return 0;
    }
    for (int a : g.m_atoms) {
        CmdPSF_Atom& at = g_psf->m_atoms[(size_t)a];
        double* f[] = {&at.m_weight, &at.m_charge, &at.m_mass, &at.m_friction};
        *f[field] = o.value;
    }
    g_psf->SharedChanged();
    // the engine takes the values after the command (CmdCoordLink)
    return 1;
}

// Coordinates marked unset or rebuilt.  -1 when the word is none of them.
int resetCoordinates(const CmdString& s, const CmdPSF_AtomGroup& g)
{
    if (s.isOneOfNoCase(CmdString("resetcrd"), CmdString("resetcoord"), CmdString("unsetcoord"))) {
        // unset for every test (build unknowncrd, checkmsf), not just moved to the marker
        for (int a : g.m_atoms) g_psf->m_atoms[(size_t)a].ResetCoordinates();
        g_psf->CoordsChanged();
        return 1;
    }
    if (s.isSameNoCase("rebuildcoord")) {
        if (!cmdutil::HaveForceField(g_ffPara)) return 0;
        CmdPSF_Editor(*g_psf).BuildCoords(g_ffPara, &g);
        return 1;
    }
    return -1;
}

void freezeAtoms(const CmdPSF_AtomGroup& g)
{
    for (CmdPSF_Atom& a : g_psf->m_atoms) a.m_imove = 0;
    for (int a : g.m_atoms) g_psf->m_atoms[(size_t)a].m_imove = 1;
    g_psf->SharedChanged();
    CsysUtility::logpf(" total %d of %d atoms froze/fixed\n", g.size(), g_psf->GetAtomCount());
}

bool isAtomSubcommand(const CmdString& s)
{
    static const char* const words[] = {
        "translate", "trans", "transto", "translateto", "rotate", "orient", "reorient", "resortresid",
        "resortresidue", "resortseq", "segn", "segid", "segname", "residuename", "resn", "resname", "atomname",
        "atname", "name", "resid", "iseq", "seq", "type", "weight", "fric", "beta", "lngfric", "charge", "mass",
        "resetcrd", "resetcoord", "unsetcoord", "rebuildcoord", "freeze", "fix"};
    for (const char* w : words)
        if (s.isSameNoCase(w)) return true;
    return false;
}

void listAtoms(const CmdPSF_AtomGroup& g)
{
    CsysUtility::logpf(" Total %d atoms in selection\n", g.size());
    for (int k = 0; k < g.size(); ++k)
        CsysUtility::logpf("   %d  %s\n", k, g_psf->GetAtomDesc(g[(unsigned)k], true).c_str());
}

}  // namespace

bool CmdCmd::cmd_atom()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    const tatom_opts_ o = parseAtomWords(this);
    enginehook::WarnIfStale(g_psf);
    if (o.select.isEmpty()) {
        CsysUtility::logpf(" ** selection need select argument\n");
        CsysUtility::logpf(" for example:  atom <cmd> ... select=\"type H*\"\n");
        return false;
    }
    CmdPSF_AtomGroup g;
    if (!g.Set(o.select, g_psf)) {
        CsysUtility::logpfs("** invalid selection expr: %s\n", o.select.c_str());
        return false;
    }
    if (o.list) listAtoms(g);
    const CmdString& s = o.cmd;
    if (!isAtomSubcommand(s)) {
        CsysUtility::logpfs("invalid command %s\n", s.c_str());
        return false;
    }
    if (s.isOneOfNoCase(CmdString("freeze"), CmdString("fix"))) {
        freezeAtoms(g);
        return true;
    }
    if (g.size() == 0) {
        CsysUtility::logpf(" nothing selected!\n");
        return true;
    }
    int done = moveAtoms(s, o, g);
    if (done < 0) done = renameAtoms(s, o, g);
    if (done < 0) done = setProperties(s, o, g);
    if (done < 0) done = resetCoordinates(s, g);
    return done == 1;
}
