// Helpers shared by the command handlers (see the header).
#include "commands/cmd_common.h"

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "commands/cmd_engine_hooks.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "interp/mdcmd.h"

namespace cmdutil {

const CmdString kNone;

int LeadingWord(const CmdCmd* c, CmdString* word)
{
    if (c->m_words.size() >= 2 && c->m_words[1].find('=') < 0) {
        *word = c->m_words[1];
        return 2;
    }
    return 1;
}

bool HaveSystem(const CmdPSF* psf)
{
    if (psf && psf->GetAtomCount() > 0) return true;
    CsysUtility::logpfs("Please load a psf first\n");
    return false;
}

bool HaveForceField(const CdaZuro* ff)
{
    if (ff) return true;
    CsysUtility::logpfs("** no force field loaded\n");
    return false;
}

bool Select(const CmdPSF* psf, const CmdString& expression, std::vector<int>* atoms)
{
    atoms->clear();
    if (psf->doSelect(expression, atoms)) return true;
    atoms->clear();
    CsysUtility::logpfs("** invalid selection expr: %s\n", expression.c_str());
    return false;
}

bool OnFileWriter(const std::function<bool()>& act)
{
    if (!CmpiUtility::IsParallel()) return act();
    int ok = 0;
    if (CmpiUtility::IsMainNode()) ok = act() ? 1 : 0;
    CmpiUtility::MpiBcast(&ok, 1, 0);
    return ok != 0;
}

}  // namespace cmdutil

void enginehook::RemindRebuild()
{
    if (g_core) CsysUtility::logpf(" You need to re-initiate/rebuild MD system !!!!\n");
}
