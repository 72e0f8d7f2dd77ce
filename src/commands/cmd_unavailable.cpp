// Command handlers whose subsystems are not part of the program yet.  Each
// reports that its command is not available and fails, so that a script
// stops cleanly at it.  A handler that becomes available moves out of this
// file into the file of its subsystem.
#include "base/mdsysutility.h"
#include "interp/mdcmd.h"

namespace {

bool notAvailable(const CmdCmd* c)
{
    CsysUtility::logpfs("** command %s is not available in this build\n",
                        c->m_words.empty() ? "" : c->m_words[0].c_str());
    return false;
}

} // namespace


bool CmdCmd::cmd_savesetup() { return notAvailable(this); }

bool CmdCmd::cmd_addion() { return notAvailable(this); }

bool CmdCmd::cmd_buildionacc() { return notAvailable(this); }

bool CmdCmd::cmd_loadsetup() { return notAvailable(this); }

bool CmdCmd::cmd_buildpmf() { return notAvailable(this); }

bool CmdCmd::cmd_steer() { return notAvailable(this); }

