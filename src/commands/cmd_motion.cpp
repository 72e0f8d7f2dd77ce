// Motion and friction commands: stoprt removes overall motion from the
// engine's velocities, lngfric sets Langevin frictions.
//
//   stoprt [<selection>] [select=<selection>] [print]
//
// Without a selection every atom forms the group; the group's centre-of-mass
// velocity and its rotation about its mass centre are taken out (fixed atoms
// left out).  "print" is accepted and changes nothing.
#include <numeric>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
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
    if (enginehook::WarnIfStale(g_psf)) return false;
    if (!enginehook::Matches(g_psf)) {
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

// ================================================================= lngfric
//
//   lngfric [beta=<1/ps>] [select=<selection>]
//
// beta sets the default Langevin friction; the selected atoms receive the
// default now current.  The engine takes the new frictions when it is
// built again.

bool CmdCmd::cmd_lngfric()
{
    double beta = 0.0;  // 1/ps
    int nbeta = 0, nselect = 0;
    CmdString selection, sel;
    for (int i = 1; i < (int)m_words.size(); i++) {
        if (GetWordValue(i, &beta, CmdString("beta"))) {
            ++nbeta;
            continue;
        }
        if (GetWordValue(i, &sel, CmdString("select"))) {
            ++nselect;
            selection = sel;
            continue;
        }
        GatherUnkWord(i);
    }
    TellUnkWords();
    if (nbeta > 0) {
        if (!(beta >= 0.0)) {
            CsysUtility::logpfs("** Langevin friction coefficient must not be negative: %G\n", beta);
            return false;
        }
        CsysUtility::logpf(" set default langevin friction coefficient to %G\n", beta);
        g_mdcp.lngfric = beta;
    }
    if (nselect > 1)
        CsysUtility::logpfs(" multiple select expression specified, only the last one: %s will be take effect\n",
                            selection.c_str());
    std::vector<int> atoms;
    if (selection.isNotEmpty()) {
        if (!cmdutil::HaveSystem(g_psf)) return false;
        if (!cmdutil::Select(g_psf, selection, &atoms)) return false;
    }
    CmdTimerUtility::start("setuplng");
    for (int a : atoms) g_psf->m_atoms[(size_t)a].m_friction = g_mdcp.lngfric;
    CmdTimerUtility::stop("setuplng");
    CsysUtility::logpf(" total %d atoms langevin friction coefficient changed\n", (int)atoms.size());
    return true;
}
