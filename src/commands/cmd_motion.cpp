// Removal of overall motion from the engine's velocities:
//
//   stoprt [<selection>] [select=<selection>] [print]
//
// Without a selection every atom forms the group; the group's centre-of-mass
// velocity and its rotation about its mass centre are taken out (fixed atoms
// left out).  "print" is accepted and changes nothing.
#include <numeric>
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "molsys/mdpsf.h"

using cmdutil::kNone;

bool CmdCmd::cmd_stopRT()
{
    CmdString selection;
    int from = cmdutil::LeadingWord(this, &selection);
    bool print = false;
    if (selection.isSameNoCase("print")) {
        selection = "";
        print = true;
    }
    for (int i = from; i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &selection, CmdString("select"), CmdString("selection"), CmdString("expr"), kNone, kNone,
                         kNone))
            continue;
        if (GetWordValue(i, &print, CmdString("print"))) continue;
        GatherUnkWord(i);
    }
    TellUnkWords();
    if (!cmdutil::HaveSystem(g_psf)) return false;
    if (!enginehook::HasAtoms()) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    if (!enginehook::SameSize(g_psf)) {
        CsysUtility::logpfs("# of atoms in MD core is %d, while PSF has %d atoms\n", enginehook::AtomCount(),
                            g_psf->GetAtomCount());
        return false;
    }
    std::vector<int> atoms;
    if (selection.isEmpty()) {
        atoms.resize((size_t)g_psf->GetAtomCount());
        std::iota(atoms.begin(), atoms.end(), 0);
    } else if (!cmdutil::Select(g_psf, selection, &atoms)) {
        return false;
    }
    g_core->RemoveGroupMotion(g_mdcp, atoms);
    return true;
}
