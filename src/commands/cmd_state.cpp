// State (restart) files of the current engine.
//
//   savestate | saverst  <file> [file=] [fmt=binary]
//   loadstate | loadrst  <file> [file=] [fmt=binary] [novel] [noothers]
//            [coordonly] [coordvelonly] [boxtype=] [boxa=] [boxb=] [boxc=]
//
// savestate writes the engine's state at its current step (coordinates,
// velocities, cell, generator, coupling and reaction-coordinate states) to
// a temporary name and renames it over the file, so an old file is never
// left half written.  loadstate reads one back: novel keeps the engine's
// velocities, noothers its step and the other states, coordonly both; a
// boxtype or a box length above 0 then overrides the cell.
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdstatehead.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "numeric/mdcrystalunit.h"

namespace {

struct tstate_opts_ {
    CmdString file, fmt = "binary", boxtype;
    bool novel = false, noothers = false, coordonly = false, coordvelonly = false;
    double boxa = -1.0, boxb = -1.0, boxc = -1.0;  // Angstrom
};

using tstate_key_ = CmdKey<tstate_opts_>;

std::vector<tstate_key_> fileKeys()
{
    return {
        {"fmt|format", &tstate_opts_::fmt, "binary", "file format", "binary"},
        {"file|filename", &tstate_opts_::file, "", "the state file (also as the first word)"},
    };
}

std::vector<tstate_key_> loadKeys()
{
    using o = tstate_opts_;
    return CmdKeyRows<tstate_opts_>(
        {fileKeys(),
         {
             {"novel", &o::novel, "off", "keep the engine's velocities"},
             {"noothers", &o::noothers, "off", "keep the engine's step and its other states"},
             {"coordonly|coord_only", &o::coordonly, "off", "coordinates (and the cell) only"},
             {"coordvelonly|coordvel_only", &o::coordvelonly, "off", "coordinates and velocities only"},
             {"boxtype", &o::boxtype, "", "cell type that overrides the file's"},
             {"boxa", &o::boxa, "-1", "cell edge a that overrides the file's when above 0, A"},
             {"boxb", &o::boxb, "-1", "cell edge b, A"},
             {"boxc", &o::boxc, "-1", "cell edge c, A"},
         }});
}

const CmdKeyTable<tstate_opts_> kSavestateKeys("savestate", fileKeys());
const CmdKeyTable<tstate_opts_> kLoadstateKeys("loadstate", loadKeys());

// Writes the state whole through name + ".tmp" (an old file goes aside
// first when file backup is on; a device is written in place).
bool saveState(const CmdString& name)
{
    CsysOutFile out;
    if (!out.Open(name.c_str(), CsysUtility::m_mainargv.backup, true, (name + ".tmp").c_str())) {
        CsysUtility::logpfs("* failed to open file \"%s\" for writing\n", name.c_str());
        return false;
    }
    if (!g_core->SaveState(g_mdcp, g_core->m_curstep, out.fp(), true, false, false, false)) out.fail();
    if (!out.Commit()) {
        CsysUtility::errorp("** failed on saving MD state to file \"%s\"%s\n", name.c_str(),
                            CsysUtility::ErrorCause(out.error()).c_str());
        return false;
    }
    CsysUtility::logpf("Save MD restarting point to file \"%s\" successfully!\n", name.c_str());
    return true;
}

// The cell of boxtype (else the engine cell's own type) with the engine
// cell's values, a, b and c replaced where given.  False, with the cell as
// it was, when that makes no cell.
bool overrideCell(const tstate_opts_& o)
{
    CmdCrystalUnit& cell = g_core->m_cell;
    if (o.boxtype.isEmpty() && !cell.IsValid()) {
        CsysUtility::logpfs("** loadstate: the engine has no periodic cell to change the lengths of: give boxtype too\n");
        return false;
    }
    double p[6];
    cell.GetXCell(p);
    const double box[3] = {o.boxa, o.boxb, o.boxc};
    const CmdString type = o.boxtype.isNotEmpty() ? o.boxtype : cell.GetBoxType();
    // an edge the lattice type does not take would be dropped without a word
    const int lattice = CmdCrystalUnit::LatticeType(type.c_str());
    static const char* const kEdges[3] = {"boxa", "boxb", "boxc"};
    for (int k = 1; k < 3; k++)
        if (CmdCrystalUnit::UsesParameter(lattice, 0) && box[k] > 1e-5 && !CmdCrystalUnit::UsesParameter(lattice, k)) {
            CsysUtility::logpfs("** loadstate: %s=%g: the %s cell takes no edge %c of its own (it is boxa); the cell "
                                "stays as it was\n",
                                kEdges[k], box[k], type.c_str(), "abc"[k]);
            return false;
        }
    for (int k = 0; k < 3; k++)
        if (box[k] > 1e-5) p[k] = box[k];
    CmdCrystalUnit next(cell);
    if (!next.Init(type, p) || !next.IsValid()) {
        CsysUtility::logpfs("\n** loadstate: boxtype=%s with the lengths %g %g %g is no periodic cell; the cell stays as "
                            "it was\n",
                            type.c_str(), p[0], p[1], p[2]);
        return false;
    }
    cell = next;
    g_core->CoordsChanged();
    g_core->m_bneedupdate = true;
    return true;
}

}  // namespace

bool CmdCmd::cmd_savestate()
{
    tstate_opts_ o;
    for (int i = cmdutil::LeadingWord(this, &o.file); i < (int)m_words.size(); i++)
        if (!kSavestateKeys.Take(this, i, &o)) GatherUnkWord(i);
    // on every process, so that a mistyped key fails the command on all alike
    TellUnkWords();
    if (!g_core || g_core->GetAtomCount() < 1) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    if (o.file.isEmpty()) {
        CsysUtility::logpfs("** savestate: no file name given\n");
        return false;
    }
    if (cmdutil::RefuseForeignEngine("savestate")) return false;
    g_core->GatherListReference();
    return cmdutil::OnFileWriter([&o]() { return saveState(o.file); });
}

bool CmdCmd::cmd_loadstate()
{
    tstate_opts_ o;
    kLoadstateKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.file));
    if (TellRestartTmp(o.file, g_core)) return false;
    FILE* fp = o.file.isEmpty() ? nullptr : CsysUtility::openbinfileforread(o.file.c_str());
    if (!fp) {
        CsysUtility::logpfs("** file \"%s\" does not exist or cannot be read%s\n", o.file.c_str(),
                            CsysUtility::MissingFileCause(o.file.c_str()).c_str());
        return false;
    }
    if (!g_core) {
        fclose(fp);
        CsysUtility::logpfs("** loadstate: there is no MD engine to load the state into: build one from the system "
                            "first (build core) or load a setup file (loadsetup)\n");
        return false;
    }
    // a whole state with more after it is no file a write leaves
    if (TellTrailingBytes(fp, g_core, "state", o.file.c_str())) {
        fclose(fp);
        return false;
    }
    if (o.coordonly) o.novel = o.noothers = true;
    if (o.coordvelonly) o.noothers = true;
    const bool ok =
        g_core->LoadState(fp, !o.novel, !o.noothers, false, nullptr, g_mdcp.iintegrationtype, o.file.c_str());
    fclose(fp);
    // the override applies also after a failed load; a failed override fails the command
    bool cellok = true;
    if (o.boxtype.isNotEmpty() || o.boxa > 0 || o.boxb > 0 || o.boxc > 0) cellok = overrideCell(o);
    if (ok) CsysUtility::logpf("Loaded MD restarting point from file \"%s\" successfully!\n", o.file.c_str());
    return ok && cellok;
}
