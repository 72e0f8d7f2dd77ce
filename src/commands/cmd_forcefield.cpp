// Force-field files: loading CHARMM topology and parameter files into the
// current force field g_ffPara, and saving its parameters and templates in
// the program's own text formats.
//
//   loadffprm | loadprm | loadffpar  [file=]<path> [format=chm] [append]
//   loadfftop | loadrtf | loadmtf    [file=]<path> [format=chm] [append]
//   saveffprm | saveprm | savepara   file=<path> [format=tavir]
//   savefftop | savemtf              file=<path> [format=tavir]
//
// A topology file is read before the parameter files whose type names it
// defines.  A load that fails fails the command (the script stops there).
#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"

namespace {

bool isCharmmFormat(const CmdString& fmt)
{
    return fmt.isSameNoCase("chm") || fmt.isSameNoCase("charmm");
}

}  // namespace

// The words of a load command: append, format, file.
static void loadWords(CmdCmd* c, bool* append, CmdString* fmt, CmdString* fname)
{
    // a first word without "=" is the file name, as in the other load commands
    for (int i = cmdutil::LeadingWord(c, fname); i < (int)c->m_words.size(); i++) {
        if (c->GetWordValue(i, append, {"append"})) continue;
        if (c->GetWordValue(i, fmt, {"format", "fmt"})) continue;
        if (c->GetWordValue(i, fname, {"filename", "file"})) continue;
        c->GatherUnkWord(i);
    }
    c->TellUnkWords();
}

namespace {

// The words of a load command of a CHARMM file of the given kind
// ("parameter", "topology") and the checks of file and format; on success the
// force field to read into exists.
bool loadCommandReady(CmdCmd* c, const char* kind, bool* append, CmdString* fname)
{
    CmdString fmt("chm");
    loadWords(c, append, &fmt, fname);
    if (fname->isEmpty() || !CsysUtility::IsFileExist(fname->c_str())) {
        CsysUtility::logpfs("** no file \"%s\" found \n", fname->c_str());
        return false;
    }
    if (!isCharmmFormat(fmt)) {
        CsysUtility::logpfs("** unknown format \"%s\" of force field %s file (chm or charmm)\n", fmt.c_str(),
                            kind);
        return false;
    }
    if (!g_ffPara) g_ffPara = new CdaZuro;
    return true;
}

}  // namespace

bool CmdCmd::cmd_loadffprm()
{
    bool append = false;
    CmdString fname;
    if (!loadCommandReady(this, "parameter", &append, &fname)) return false;
    CmdTimerUtility::start("loadFFpara");
    const bool ok = g_ffPara->ReadRaraCharmmPara(fname.c_str(), append);
    CmdTimerUtility::stop("loadFFpara");
    if (ok) CsysUtility::logpf("Loaded force field parameters successfully\n");
    return ok;
}

bool CmdCmd::cmd_loadfftop()
{
    bool append = false;
    CmdString fname;
    if (!loadCommandReady(this, "topology", &append, &fname)) return false;
    CmdTimerUtility::start("loadFFmtf");
    const bool ok = g_ffPara->ReadTopsCharmm(fname.c_str(), append);
    CmdTimerUtility::stop("loadFFmtf");
    if (ok)
        CsysUtility::logpf("Loaded force field topology file successfully\n");
    else
        CsysUtility::logpfs("** Something went wrong on loading top file %s\n", fname.c_str());
    return ok;
}

// The words of a save command: format, file; then the checks every save
// makes.  False (with its message) when the save cannot go on.
static bool saveWords(CmdCmd* c, CmdString* fname, const char* what)
{
    const CmdString none;
    CmdString fmt("tavir");
    for (int i = 1; i < (int)c->m_words.size(); i++) {
        if (c->GetWordValue(i, &fmt, {"format", "fmt"})) continue;
        if (c->GetWordValue(i, fname, {"filename", "file"})) continue;
        c->GatherUnkWord(i);
    }
    c->TellUnkWords();
    if (!fmt.isSameNoCase("tavir")) {
        CsysUtility::logpfs("** unknown format \"%s\" for saving force field %s (tavir)\n", fmt.c_str(), what);
        return false;
    }
    if (!g_ffPara) {
        CsysUtility::logpfs("** no force field loaded: no %s to save\n", what);
        return false;
    }
    if (fname->isEmpty()) {
        CsysUtility::logpfs("** no file name given for saving force field %s\n", what);
        return false;
    }
    return true;
}

bool CmdCmd::cmd_saveffpara()
{
    CmdString fname;
    if (!saveWords(this, &fname, "parameters")) return false;
    return cmdutil::OnFileWriter([&]() -> bool {
        if (!g_ffPara->WriteRara(fname.c_str())) return false;
        CsysUtility::logpf("Force field parameters are stored to file \"%s\" successfully\n", fname.c_str());
        return true;
    });
}

bool CmdCmd::cmd_savefftop()
{
    CmdString fname;
    if (!saveWords(this, &fname, "topologies")) return false;
    return cmdutil::OnFileWriter([&]() -> bool {
        if (!g_ffPara->WriteTop(fname.c_str())) return false;
        CsysUtility::logpf("Force field topologies are stored to file \"%s\" successfully\n", fname.c_str());
        return true;
    });
}
