// System setup files: the engine saved whole and loaded back.
//
//   savesetup | savemds | savemdc | savemdcore  <file> | file=<file>  [fmt=binary]
//   loadsetup | loadmds | loadmdc | loadcore | loadmdcore  <file> | file=<file>  [fmt=binary]
//
// savesetup writes the current engine, its run-control settings and its
// state through a temporary file that replaces the target only when every
// write succeeded.  loadsetup reads a whole file into a new engine and a
// scratch copy of the run-control settings and installs both only when the
// file was read to its end: a failed load leaves the engine and the settings
// as they were.
#include <memory>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "interp/mdcmdline_tables.h"

namespace {

struct tsetup_opts_ {
    CmdString file;
    CmdString format = CmdString("binary");  // read, not used: the file has one format
};

std::vector<CmdKey<tsetup_opts_>> setupKeys()
{
    return {
        {"fmt|format", &tsetup_opts_::format, "binary", "file format (the file has one)", "binary"},
        {"file|filename", &tsetup_opts_::file, "", "the setup file (also as the first word)"},
    };
}

const CmdKeyTable<tsetup_opts_> kSavesetupKeys("savesetup", setupKeys());
const CmdKeyTable<tsetup_opts_> kLoadsetupKeys("loadsetup", setupKeys());

tsetup_opts_ readWords(CmdCmd* c, const CmdKeyTable<tsetup_opts_>& keys)
{
    tsetup_opts_ o;
    keys.Read(c, &o, cmdutil::LeadingWord(c, &o.file));
    return o;
}

// The table options of the command line hold over the file's settings:
// those that differ are taken, the engine's tables laid out again, and
// a "*" line says so.  False when the tables cannot be laid out.
bool keepCommandLineTables(const CmdString& path, CmdCtrlPara* cp, CmdCore* core)
{
    const tcmdline_tables_& t = CmdLineTables();
    CmdString said;
    auto note = [&said](const CmdString& what) {
        if (said.isNotEmpty()) said += ", ";
        said += what;
    };
    if (t.notab && cp->btablook) {
        cp->btablook = false;
        note("-notab (the file's pairs come from tables: here they are computed exactly)");
    }
    if (t.nonbopt && cp->bnbopt) {
        cp->bnbopt = false;
        note("-nonbopt (the file's tables have optimisation classes: here none)");
    }
    if (t.tabnp && cp->itabnppan != g_mdcp.itabnppan) {
        note(CmdString().format("-tabnp %d (the file's: %d)", g_mdcp.itabnppan, cp->itabnppan));
        cp->itabnppan = g_mdcp.itabnppan;
    }
    if (t.nnbopt && cp->bnbopt && cp->nnbopt != g_mdcp.nnbopt) {
        note(CmdString().format("-nnbopt %d (the file's: %d)", g_mdcp.nnbopt, cp->nnbopt));
        cp->nnbopt = g_mdcp.nnbopt;
    }
    if (said.isEmpty()) return true;
    CsysUtility::logpfs("* the command line's table options hold over the settings of \"%s\": %s\n", path.c_str(),
                        said.c_str());
    return core->RebuildPairTables(*cp);
}

}  // namespace

bool CmdCmd::cmd_savesetup()
{
    const tsetup_opts_ o = readWords(this, kSavesetupKeys);
    if (!g_core || g_core->GetAtomCount() < 1 || !g_core->IsBuilt()) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    if (o.file.isEmpty()) {
        CsysUtility::logpfs("** savesetup: no file named\n");
        return false;
    }
    // the file would hold an engine of other atoms than the system's
    if (cmdutil::RefuseForeignEngine("savesetup")) return false;
    g_core->GatherListReference();
    int err = 0;
    const bool ok = cmdutil::OnFileWriter([&o, &err]() {
        CsysOutFile out;
        if (!out.Open(o.file.c_str(), CsysUtility::m_mainargv.backup, true)) return false;
        if (!g_core->SaveSetup(g_mdcp, out.fp())) out.fail();
        const bool done = out.Commit();
        err = out.error();
        return done;
    });
    if (ok)
        CsysUtility::logpf("MD system is saved to file \"%s\" successfully!\n", o.file.c_str());
    else
        CsysUtility::errorp("** failed to save MD system to file \"%s\"%s\n", o.file.c_str(),
                            CsysUtility::ErrorCause(err).c_str());
    return ok;
}

bool CmdCmd::cmd_loadsetup()
{
    const tsetup_opts_ o = readWords(this, kLoadsetupKeys);
    CmpiUtility::MpiBarrier();
    const bool exists = o.file.isNotEmpty() && CsysUtility::IsFileExist(o.file.c_str());
    if (!exists)
        CsysUtility::logpfs("** file \"%s\" does not exist or cannot be read%s\n", o.file.c_str(),
                            CsysUtility::MissingFileCause(o.file.c_str()).c_str());
    std::unique_ptr<CmdCore> core;
    std::unique_ptr<CmdCtrlPara> cp;
    if (!cmdutil::LoadSetupFile(exists ? o.file : CmdString(), &core, &cp)) return false;
    g_mdcp.CopySettings(*cp);
    delete g_core;
    g_core = core.release();
    cmdutil::AttachTrajectoryWriter(g_core);
    cmdutil::PublishDegreesOfFreedom(g_core);
    CsysUtility::logpf("Loaded MD system from file \"%s\" successfully!\n", o.file.c_str());
    return true;
}

// Reads a whole setup file into a new engine and a scratch copy of g_mdcp;
// false after a message, with nothing of the current objects changed.
bool cmdutil::LoadSetupFile(const CmdString& path, std::unique_ptr<CmdCore>* core,
                            std::unique_ptr<CmdCtrlPara>* cp)
{
    // a process whose file does not open still takes part in the load,
    // which all processes of a shared run pass or fail together
    FILE* fp = path.isEmpty() ? nullptr : CsysUtility::openbinfileforread(path.c_str());
    std::unique_ptr<CmdCore> c(new CmdCore);
    std::unique_ptr<CmdCtrlPara> p(new CmdCtrlPara);
    p->CopySettings(g_mdcp);
    const bool ok = c->LoadSetup(fp, p.get());
    if (fp) fclose(fp);
    if (!ok) {
        if (fp)
            CsysUtility::logpfs("** failed to load MD system from file \"%s\"; nothing was changed\n", path.c_str());
        return false;
    }
    // The file cannot tell whether its piston masses were given: those of a
    // file written at constant pressure were run with (0 too), so a run
    // from it goes on as it did; masses above 0 were given in any case.
    // Zeros in a file of another ensemble are the defaults.
    bool given = p->iensembletype == ENSEMBLE_NPT;
    for (double m : p->pmass) given = given || m != 0.0;
    p->bpmassgiven = given;
    if (!keepCommandLineTables(path, p.get(), c.get())) {
        CsysUtility::logpfs("** failed to load MD system from file \"%s\"; nothing was changed\n", path.c_str());
        return false;
    }
    *core = std::move(c);
    *cp = std::move(p);
    return true;
}
