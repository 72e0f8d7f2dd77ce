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
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtimer.h"
#include "commands/cmd_common.h"
#include "engine/mdctrlpara.h"
#include "forcefield/dazuro.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"

namespace {

bool isCharmmFormat(const CmdString& fmt)
{
    return fmt.isSameNoCase("chm") || fmt.isSameNoCase("charmm");
}

}  // namespace

namespace {

// The words of the load and save commands of force-field files.
struct tfffile_opts_ {
    bool append = false;
    CmdString fmt, fname;
};

std::vector<CmdKey<tfffile_opts_>> fileKeys(bool load)
{
    std::vector<CmdKey<tfffile_opts_>> keys;
    if (load) keys.push_back({"append", &tfffile_opts_::append, "off", "add to the force field loaded"});
    keys.push_back({"format|fmt", &tfffile_opts_::fmt, load ? "chm" : "tavir", load ? "chm or charmm" : "tavir"});
    keys.push_back(
        {"filename|file", &tfffile_opts_::fname, "", load ? "the file (also as the first word)" : "the file"});
    return keys;
}

const CmdKeyTable<tfffile_opts_> kLoadffprmKeys("loadffprm", fileKeys(true));
const CmdKeyTable<tfffile_opts_> kLoadfftopKeys("loadfftop", fileKeys(true));
const CmdKeyTable<tfffile_opts_> kSaveffparaKeys("saveffprm", fileKeys(false));
const CmdKeyTable<tfffile_opts_> kSavefftopKeys("savefftop", fileKeys(false));

// The words of a load command of a CHARMM file of the given kind
// ("parameter", "topology") and the checks of file and format; on success the
// force field to read into exists.
bool loadCommandReady(CmdCmd* c, const CmdKeyTable<tfffile_opts_>& keys, const char* kind, bool* append,
                      CmdString* fname)
{
    tfffile_opts_ o;
    o.fmt = "chm";
    // a first word without "=" is the file name, as in the other load commands
    keys.Read(c, &o, cmdutil::LeadingWord(c, &o.fname));
    *append = o.append;
    *fname = o.fname;
    const CmdString& fmt = o.fmt;
    if (fname->isEmpty() || !CsysUtility::IsFileExist(fname->c_str())) {
        const CmdString why = CsysUtility::MissingFileCause(fname->c_str());
        CsysUtility::logpfs("** no file \"%s\" found%s\n", fname->c_str(), why.isEmpty() ? " " : why.c_str());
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

// The e14fac of a parameter file's NONBONDED head becomes the run's 1-4
// electrostatic scale, unless the script set that (nonbond nb14fact=).  A
// file loaded afresh without e14fac stands for 1; an appended one without
// it keeps the scale.  A scale other than 1, and a change, are told.
void takeE14Fac(const CdaZuro& ff, const CmdString& fname, bool append)
{
    if (!ff.m_hase14fac && append) return;
    const double v = ff.m_hase14fac ? ff.m_e14fac : 1.0;
    const double was = g_mdcp.nb14fact;
    if (cmdutil::Nb14FactSetByScript()) {
        if (ff.m_hase14fac && v != was)
            CsysUtility::logpfs("* parameter file \"%s\" gives e14fac %.10g: the 1-4 electrostatics stay scaled by "
                                "%.10g, as nonbond nb14fact= set it\n",
                                fname.c_str(), v, was);
        return;
    }
    g_mdcp.nb14fact = v;
    if (v == 1.0 && was == 1.0) return;
    if (ff.m_hase14fac)
        CsysUtility::logpfs("* the 1-4 electrostatics are scaled by %.10g, the e14fac of parameter file \"%s\" "
                            "(nonbond nb14fact= sets another scale)\n",
                            v, fname.c_str());
    else
        CsysUtility::logpfs("* the 1-4 electrostatics are scaled by 1 again (was %.10g): parameter file \"%s\" "
                            "gives no e14fac\n",
                            was, fname.c_str());
}

}  // namespace

bool CmdCmd::cmd_loadffprm()
{
    bool append = false;
    CmdString fname;
    if (!loadCommandReady(this, kLoadffprmKeys, "parameter", &append, &fname)) return false;
    CmdTimerUtility::start("loadFFpara");
    const bool ok = g_ffPara->ReadRaraCharmmPara(fname.c_str(), append);
    CmdTimerUtility::stop("loadFFpara");
    if (!ok) {
        // a parameter file names atom types that only a topology defines
        if (g_ffPara->GetNumAtomTypes() == 0)
            CsysUtility::logpfs("** no atom type is loaded: the entries of parameter file \"%s\" name atom types "
                                "that the MASS lines of a topology file define; load the topology (loadrtf) before "
                                "the parameters\n",
                                fname.c_str());
        return false;
    }
    takeE14Fac(*g_ffPara, fname, append);
    CsysUtility::logpf("Loaded force field parameters successfully\n");
    return true;
}

bool CmdCmd::cmd_loadfftop()
{
    bool append = false;
    CmdString fname;
    if (!loadCommandReady(this, kLoadfftopKeys, "topology", &append, &fname)) return false;
    CmdTimerUtility::start("loadFFmtf");
    const bool ok = g_ffPara->ReadTopsCharmm(fname.c_str(), append);
    CmdTimerUtility::stop("loadFFmtf");
    if (ok) {
        CsysUtility::logpf("Loaded force field topology file successfully\n");
        return true;
    }
    CsysUtility::logpfs("** Something went wrong on loading top file %s\n", fname.c_str());
    // a stream read before the topology whose types its templates use
    if (g_ffPara->GetNumAtomTypes() == 0)
        CsysUtility::logpfs("** no atom type is loaded: the templates of \"%s\" use atom types that the MASS lines of "
                            "another topology file (or the ATOMS section of a parameter file) define; load that file "
                            "first, then this one with append\n",
                            fname.c_str());
    return false;
}

// The words of a save command: format, file; then the checks every save
// makes.  False (with its message) when the save cannot go on.
static bool saveWords(CmdCmd* c, const CmdKeyTable<tfffile_opts_>& keys, CmdString* fname, const char* what)
{
    tfffile_opts_ o;
    o.fmt = "tavir";
    keys.Read(c, &o);
    *fname = o.fname;
    const CmdString& fmt = o.fmt;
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
    if (!saveWords(this, kSaveffparaKeys, &fname, "parameters")) return false;
    return cmdutil::OnFileWriter([&]() -> bool {
        if (!g_ffPara->WriteRara(fname.c_str())) return false;
        CsysUtility::logpf("Force field parameters are stored to file \"%s\" successfully\n", fname.c_str());
        return true;
    });
}

bool CmdCmd::cmd_savefftop()
{
    CmdString fname;
    if (!saveWords(this, kSavefftopKeys, &fname, "topologies")) return false;
    return cmdutil::OnFileWriter([&]() -> bool {
        if (!g_ffPara->WriteTop(fname.c_str())) return false;
        CsysUtility::logpf("Force field topologies are stored to file \"%s\" successfully\n", fname.c_str());
        return true;
    });
}
