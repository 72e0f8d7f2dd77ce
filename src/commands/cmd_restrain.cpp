// The restrain and reactcoord commands.
//
//   restrain [kind] key=value ...      declares restraints; "restrain clear"
//                                      (reset, release) removes them all
//   reactcoord type=<kind> key=value ...
//
// The words are read into a declaration record; the molecular system does
// the declaring (mdreactcoord_declare.h).  A key whose value should be a
// number (or three numbers) and holds none is reported and fails the
// command, so that a mistyped value never turns into a silent 0.
//
// The engine evaluates its own copies of the system's two lists; the hooks
// below keep the copies of an engine of the system's size in step.
#include <cstdlib>

#include "base/mdstring.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord_declare.h"
#include "numeric/mdxyzcoord.h"
#include "interp/mdcmd.h"

namespace {

// Key words of one value, tried in order (null-terminated).
typedef const char* const tkeys_[7];

const tkeys_ KEY_REF = {"refvalue", "ref", "refval", nullptr};
const tkeys_ KEY_POS = {"pos", "start", "startpos", nullptr};
const tkeys_ KEY_UPPER = {"cutoff", "end", "endpos", nullptr};
const tkeys_ KEY_SWITCH = {"swcutoff", nullptr};
const tkeys_ KEY_ORIGIN = {"origin", "center", nullptr};
const tkeys_ KEY_K = {"k", "kfor", "kforce", nullptr};
const tkeys_ KEY_APPLY = {"applyto", "method", nullptr};
const tkeys_ KEY_SORTED = {"sorted", nullptr};
const tkeys_ KEY_INIT = {"initnow", "init", nullptr};
const tkeys_ KEY_POINT = {"lineorg", "point", nullptr};
const tkeys_ KEY_VEC = {"linevec", "linev", "normal", "vec", nullptr};
const tkeys_ KEY_FIT = {"groupfit", "fitgroup", nullptr};
const tkeys_ KEY_CALC = {"groupcalc", "calcgroup", nullptr};

// word i as "key=value" for one of the keys, read by the word reader of
// the value's type (numbers are checked: one that is not ends the command)
template <class T> bool anyKey(CmdCmd* c, int i, const tkeys_& keys, T* v)
{
    for (int k = 0; keys[k]; ++k)
        if (c->GetWordValue(i, v, CmdString(keys[k]))) return true;
    return false;
}

// the keys both commands share; true when word i was taken
bool commonKey(CmdCmd* c, int i, tmdrc_declare_* o)
{
    tmdrc_declare_& d = *o;
    return c->GetWordValue(i, &d.kindword, CmdString("type")) || c->GetWordValue(i, &d.name, CmdString("name")) ||
           c->SetSelection(i, d.group[0], d.group[1], d.group[2], d.group[3]) ||
           c->GetWordValue(i, &d.group[0], CmdString("group1")) ||
           c->GetWordValue(i, &d.group[1], CmdString("group2")) ||
           c->GetWordValue(i, &d.group[2], CmdString("group3")) ||
           c->GetWordValue(i, &d.group[3], CmdString("group4")) ||
           c->GetWordValue(i, &d.verbose, CmdString("verbose")) || anyKey(c, i, KEY_FIT, &d.group[0]) ||
           anyKey(c, i, KEY_CALC, &d.group[1]);
}

// the keys of restrain only; true when word i was taken
bool restrainKey(CmdCmd* c, int i, tmdrc_declare_* o)
{
    tmdrc_declare_& d = *o;
    if (anyKey(c, i, KEY_REF, &d.refval) || anyKey(c, i, KEY_POS, &d.refval)) {
        d.refgiven = true;
        return true;
    }
    return anyKey(c, i, KEY_UPPER, &d.upper) || anyKey(c, i, KEY_SWITCH, &d.swcutoff) ||
           anyKey(c, i, KEY_ORIGIN, &d.origin) || anyKey(c, i, KEY_K, &d.kforce) ||
           anyKey(c, i, KEY_APPLY, &d.applyto) || anyKey(c, i, KEY_SORTED, &d.sorted) ||
           anyKey(c, i, KEY_INIT, &d.init) || anyKey(c, i, KEY_POINT, &d.linept) ||
           anyKey(c, i, KEY_VEC, &d.linevec);
}

// ------------------------------------------------------------ engine hooks

// an engine whose atoms are the system's
bool engineOfSystemSize() { return g_core && g_core->MatchesSystem(g_psf); }

// restrain, before declaring: current values and references come from the
// running structure
void engineCoordinatesToSystem() { enginehook::TakeCoordinates(g_psf); }

// restrain, after a declaration: the system keeps the references the
// engine's copies took at their first evaluation, then the copies are
// replaced
void refreshEngineRestraints()
{
    if (!engineOfSystemSize()) return;
    cmdutil::KeepTakenReferences();
    g_core->UpdateRestrains(g_psf);
}

// restrain clear: the engine's list goes too; what it held
int clearEngineRestraints()
{
    if (!g_core) return 0;
    const int n = (int)g_core->m_restraints.size();
    g_core->m_restraints.clear();
    return n;
}

// reactcoord, after a declaration
void refreshEngineReactionCoords()
{
    if (engineOfSystemSize()) g_core->UpdateReactionCoords(g_psf);
}

bool hasSystem()
{
    if (g_psf && g_psf->GetAtomCount() > 0) return true;
    CsysUtility::logpfs("please load molecule first\n");
    return false;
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
    for (int i = first; i < (int)m_words.size(); ++i) {
        if (commonKey(this, i, &o) || restrainKey(this, i, &o)) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();

    if (CmdReactCoordDeclare::RestrainKind(o.kindword) == 0) {
        int had = clearEngineRestraints();
        if (g_psf) {
            had += (int)g_psf->m_restraints.size();
            g_psf->m_restraints.clear();
        }
        CsysUtility::logpf(had > 0 ? " all restraints are removed\n" : "*There is no restraints in the system\n");
        return true;
    }
    if (!hasSystem()) return false;
    engineCoordinatesToSystem();
    if (!CmdReactCoordDeclare::Restrain(g_psf, o)) return false;
    refreshEngineRestraints();
    return true;
}

bool CmdCmd::cmd_reactcoord()
{
    tmdrc_declare_ o;
    for (int i = 1; i < (int)m_words.size(); ++i) {
        if (commonKey(this, i, &o)) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    if (!hasSystem()) return false;
    if (!CmdReactCoordDeclare::ReactCoord(g_psf, o)) return false;
    refreshEngineReactionCoords();
    return true;
}
