// The restrain and reactcoord commands.
//
//   restrain [kind] key=value ...      declares restraints; "restrain clear"
//                                      (reset, release) removes them all
//   reactcoord type=<kind> key=value ...
//                                      "reactcoord clear" (reset, release)
//                                      removes them all
//
// The words are read into a declaration record; the molecular system does
// the declaring (mdreactcoord_declare.h).  A key whose value should be a
// number (or three numbers) and holds none is reported and fails the
// command, so that a mistyped value never turns into a silent 0.
//
// The engine evaluates its own copies of the system's two lists, which the
// link keeps the system's while the engine's atoms are the system's.
#include <cstdlib>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdcore.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord_declare.h"
#include "numeric/mdxyzcoord.h"

namespace {

using d_ = tmdrc_declare_;
using dtext_ = CmdKeyTo<d_, CmdString>;
using dreal_ = CmdKeyTo<d_, double>;

// the keys both commands share
std::vector<CmdKey<d_>> commonKeys()
{
    return {
        {"type", &d_::kindword, "", "the kind (also as the first word)"},
        {"name", &d_::name, "", "its name"},
        {"select", dtext_{[](d_& o, const CmdString& s) { cmdutil::AddSelection(o.group, s); }}, "",
         "the next group not yet given"},
        {"group1", dtext_{[](d_& o, const CmdString& s) { o.group[0] = s; }}, "", "group 1"},
        {"group2", dtext_{[](d_& o, const CmdString& s) { o.group[1] = s; }}, "", "group 2"},
        {"group3", dtext_{[](d_& o, const CmdString& s) { o.group[2] = s; }}, "", "group 3"},
        {"group4", dtext_{[](d_& o, const CmdString& s) { o.group[3] = s; }}, "", "group 4"},
        {"verbose", &d_::verbose, "on", "list the atoms of every group"},
        {"groupfit|fitgroup", dtext_{[](d_& o, const CmdString& s) { o.group[0] = s; }}, "",
         "the group fitted (group 1)"},
        {"groupcalc|calcgroup", dtext_{[](d_& o, const CmdString& s) { o.group[1] = s; }}, "",
         "the group measured (group 2)"},
    };
}

void setReference(d_& o, const double& v)
{
    o.refval = v;
    o.refgiven = true;
}

std::vector<CmdKey<d_>> restrainKeys()
{
    return CmdKeyRows<d_>(
        {commonKeys(),
         {
             {"refvalue|ref|refval", dreal_{setReference}, "0", "reference; lower bound (angle, dihe: degrees)"},
             {"pos|start|startpos", dreal_{setReference}, "", "as refvalue"},
             {"cutoff|end|endpos", &d_::upper, "0", "upper bound; wall cutoff"},
             {"swcutoff", &d_::swcutoff, "0", "switch distance of the walls"},
             {"origin|center", &d_::origin, "", "centre of the spherical kinds (x,y,z)"},
             {"k|kfor|kforce", &d_::kforce, "0", "force constant"},
             {"applyto|method", &d_::applyto, "", "residue (resid): one per residue; atom: one per atom",
              "residue|resid|atom"},
             {"sorted", &d_::sorted, "on", "a residue's atoms follow each other in the selection"},
             {"initnow|init", &d_::init, "on", "take the reference from the current structure"},
             {"lineorg|point", &d_::linept, "", "a point of the line or plane (x,y,z)"},
             {"linevec|linev|normal|vec", &d_::linevec, "", "line direction, plane normal (x,y,z)"},
         }});
}

const CmdKeyTable<d_> kRestrainKeys("restrain", restrainKeys());
const CmdKeyTable<d_> kReactcoordKeys("reactcoord", commonKeys());

// ------------------------------------------------------------ engine hooks

// The engine evaluates its own copies of the system's lists: while its
// atoms are the system's the link (interp/mdcoordlink.h) gives it the
// system's after the command, so a handler changes the system's alone.
// An engine with no system beside it (read from a setup file) has only
// its own.
bool engineAlone() { return g_core && g_core->GetAtomCount() > 0 && (!g_psf || g_psf->GetAtomCount() < 1); }

// Empties one list (restraints or reaction coordinates) of the system and,
// of an engine loaded alone, the engine's; the count of entries removed.
int clearLists(std::vector<CmdReactCoord> CmdPSF::*system, std::vector<CmdReactCoord> CmdCore::*engine)
{
    int had = 0;
    if (g_psf) {
        had = (int)(g_psf->*system).size();
        (g_psf->*system).clear();
        g_psf->ListsChanged();
    }
    if (engineAlone()) {
        had += (int)(g_core->*engine).size();
        (g_core->*engine).clear();
        g_core->ListsChanged();
    }
    return had;
}

// restrain, before declaring: current values and references come from the
// running structure, which the system holds while the engine's atoms are
// its own (an engine of other atoms is named)
void engineCoordinatesToSystem() { enginehook::WarnIfStale(g_psf); }

// A declaration needs the system's atoms; an engine loaded alone has no
// names to select them by.
bool hasSystem(const char* command)
{
    if (g_psf && g_psf->GetAtomCount() > 0) return true;
    if (engineAlone())
        CsysUtility::logpfs("** %s: no molecular system is loaded, only an MD engine: %s declares on the system's "
                            "atoms, and the engine takes what the system holds; load the system (loadmsf) first\n",
                            command, command);
    else
        CsysUtility::logpfs("please load molecule first\n");
    return false;
}

// reactcoord clear (reset, release), as a first word or as type=
bool isRemoval(const CmdString& word)
{
    return word.isOneOfNoCase(CmdString("clear"), CmdString("reset"), CmdString("release"));
}

}  // namespace

bool CmdCmd::cmd_restrain()
{
    tmdrc_declare_ o;
    int first = 1;
    // a first word without "=" is the kind
    if (m_words.size() > 1 && m_words[1].find('=') < 0) {
        o.kindword = m_words[1];
        first = 2;
    }
    kRestrainKeys.Read(this, &o, first);

    if (CmdReactCoordDeclare::RestrainKind(o.kindword) == 0) {
        const int had = clearLists(&CmdPSF::m_restraints, &CmdCore::m_restraints);
        CsysUtility::logpf(had > 0 ? " all restraints are removed\n" : "*There is no restraints in the system\n");
        return true;
    }
    if (!hasSystem("restrain")) return false;
    engineCoordinatesToSystem();
    const bool ok = CmdReactCoordDeclare::Restrain(g_psf, o);
    g_psf->ListsChanged();
    return ok;
}

bool CmdCmd::cmd_reactcoord()
{
    tmdrc_declare_ o;
    int first = 1;
    // a removal word may come first; a kind comes as type=
    if (m_words.size() > 1 && m_words[1].find('=') < 0 && isRemoval(m_words[1])) {
        o.kindword = m_words[1];
        first = 2;
    }
    kReactcoordKeys.Read(this, &o, first);
    if (isRemoval(o.kindword)) {
        const int had = clearLists(&CmdPSF::m_reactcoords, &CmdCore::m_reactcoords);
        CsysUtility::logpf(had > 0 ? " all reaction coordinates are removed\n"
                                   : "*There is no reaction coordinates in the system\n");
        return true;
    }
    if (!hasSystem("reactcoord")) return false;
    const bool ok = CmdReactCoordDeclare::ReactCoord(g_psf, o);
    g_psf->ListsChanged();
    return ok;
}
