// Reading trajectories back: the input list, the frame cursor, rewriting
// and the energies of every frame.
//
//   trjin [file=<path> ...] [append] [format=QEX|KIVEL|tavir]
//   trjrewind
//   trjreadnextframe
//   trjout file=<out> [intrjfile=<path> ...] [timestart=] [timeend=]
//          [timestride=] [centergroup=<selection>] [trjfmt=charmm|tavir]
//          [frqtrj=<steps>] [timestep=<ps>]
//   (the frames of the window with their own times, unless frqtrj or
//   timestep asks otherwise)
//   trjene [intrjfile=<path> ...] [timestart=] [timeend=] [timestride=]
//
// trjin publishes ntotframes, timestart and timeend; trjreadnextframe
// publishes curmdtime (-1 after the last frame).
#include <vector>

#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_trj_common.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"
#include "trajectory/mdtrjio.h"

namespace {

void publishList(long long n, double t1, double t2)
{
    g_varl.Add(CmdString("ntotframes"), (long)n, 0);
    g_varl.Add(CmdString("timestart"), t1, 0);
    g_varl.Add(CmdString("timeend"), t2, 0);
}

void reportAndPublish()
{
    long long n = 0;
    double t1 = 0.0, t2 = 0.0;
    g_trj.ReportTrjInfo(&n, &t1, &t2);
    publishList(n, t1, t2);
}

// The frame at the cursor into the system: positions and, from a frame
// with a cell, the system's cell.
bool nextFrameIntoSystem(CmdPSF* psf)
{
    const int n = psf->GetAtomCount();
    std::vector<double> x(3 * (size_t)n);
    // a failed read may have taken the frame's cell
    psf->CoordsChanged();
    if (!g_trj.TrjReadNextFrame(n, x.data(), nullptr, &psf->m_box)) return false;
    CmdPSF_Atom* atoms = psf->GetAtoms();
    for (int i = 0; i < n; i++) atoms[i].SetCrd(&x[3 * (size_t)i]);
    return true;
}

}  // namespace

// -------------------------------------------------------------------- trjin

namespace {

struct ttrjin_opts_ {
    bool append = false;
    CmdString format{"QEX"};
    std::vector<CmdString> files;
};

const CmdKeyTable<ttrjin_opts_> kTrjinKeys(
    "trjin", {
                 {"append", &ttrjin_opts_::append, "off", "add to the input list instead of replacing it"},
                 {"format|fmt", &ttrjin_opts_::format, "QEX", "QEX, KIVEL or tavir: the own format", "QEX|KIVEL|tavir"},
                 {"filename|file",
                  CmdKeyTo<ttrjin_opts_, CmdString>{[](ttrjin_opts_& o, const CmdString& f) { o.files.push_back(f); }},
                  "", "one more trajectory, in the order given"},
             });

}  // namespace

bool CmdCmd::cmd_trjin()
{
    ttrjin_opts_ o;
    kTrjinKeys.Read(this, &o);
    const bool append = o.append;
    const std::vector<CmdString>& files = o.files;

    const CmdString last = files.empty() ? CmdString() : files.back();
    if (!CsysUtility::IsFileExist(last.c_str())) {
        const CmdString why = CsysUtility::MissingFileCause(last.c_str());
        CsysUtility::logpfs("** no file \"%s\" found%s\n", last.c_str(), why.isEmpty() ? " " : why.c_str());
        return false;
    }
    // a file that cannot be read back would count no frames: the list is
    // left as it was
    for (const CmdString& f : files)
        if (CsysUtility::IsFileExist(f.c_str()) && !CmdTrjIo::IsOwnFormatFile(f)) return false;
    if (!append) g_trj.clearInTrjfile();
    for (const CmdString& f : files) {
        if (CsysUtility::IsFileExist(f.c_str()))
            g_trj.addInTrjfile(f, false);
        else
            CsysUtility::logpfs("file %s is not found\n", f.c_str());
    }
    reportAndPublish();
    g_trj.TrjRewind();
    return true;
}

bool CmdCmd::cmd_trjrewind()
{
    for (int i = 1; i < (int)m_words.size(); i++) GatherUnkWord(i);
    TellUnkWords();
    reportAndPublish();
    g_trj.TrjRewind();
    return true;
}

// --------------------------------------------------------- trjreadnextframe

bool CmdCmd::cmd_trjreadnextframe()
{
    for (int i = 1; i < (int)m_words.size(); i++) GatherUnkWord(i);
    TellUnkWords();
    // With an engine of the system's atoms (or alone) the frame goes into
    // it, and so into the system; else straight into the system.
    // A file or frame the cursor refused (another atom count, a value that
    // is no number) fails the command after its message, where it would
    // otherwise read as the end of the list.
    tmdtrj_target_ engine;
    if (trjhook::EngineTarget(&engine)) {
        g_trj.TrjReadNextFrame(engine.natoms, engine.x, engine.o2n, engine.cell);
        g_varl.Add(CmdString("curmdtime"), (double)g_trj.GetCurTime(), 0);
        return !g_trj.CursorRefused();
    }
    if (!g_psf || g_psf->GetAtomCount() < 1) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    // at the end of the list the system keeps the frame last loaded
    nextFrameIntoSystem(g_psf);
    g_varl.Add(CmdString("curmdtime"), (double)g_trj.GetCurTime(), 0);
    return !g_trj.CursorRefused();
}

// ------------------------------------------------------------------- trjout

namespace {

struct tout_opts_ : trjcmd::tinput_ {
    CmdString file, centergroup, trjfmt;
    int frqtrj = 0;
    double timestep = 0.0;
};

std::vector<CmdKey<tout_opts_>> trjoutKeys()
{
    using o = tout_opts_;
    return CmdKeyRows<o>(
        {trjcmd::InputKeys<o>(false, false, false),
         {
             {"filename|file|outfile", &o::file, "", "the trajectory written"},
             {"centergroup", &o::centergroup, "", "recentre every frame on these atoms"},
             {"trjfmt", &o::trjfmt, "own (centergroup: the run's)", "charmm (chm): CHARMM DCD, tavir (qex, kivel, own) the own format",
              "charmm|chm|tavir|qex|kivel|own"},
             {"frqtrj", &o::frqtrj, "every frame", "write only the frames whose step is a multiple of it"},
             {"timestep", &o::timestep, "the frame's time", "time step, ps: a frame's time becomes step x timestep"},
         }});
}

const CmdKeyTable<tout_opts_> kTrjoutKeys("trjout", trjoutKeys());

struct tene_opts_ : trjcmd::tinput_ {
    CmdString unused;
};

std::vector<CmdKey<tene_opts_>> trjeneKeys()
{
    std::vector<CmdKey<tene_opts_>> keys = trjcmd::InputKeys<tene_opts_>(false, false, false);
    keys.push_back({"filename|file", &tene_opts_::unused, "", "read and ignored"});
    return keys;
}

const CmdKeyTable<tene_opts_> kTrjeneKeys("trjene", trjeneKeys());

}  // namespace

bool CmdCmd::cmd_trjout()
{
    tout_opts_ o;
    kTrjoutKeys.Read(this, &o);
    if (!trjcmd::UseInputFiles(o)) return false;
    CsysUtility::logpf("rewrite trajectory for:\n");
    trjcmd::LogWindow(o.window);

    // Without trjfmt a cut stays in the own format and a recentred rewrite
    // takes the run's format; frqtrj and timestep change the frames only
    // when given.
    tmdtrj_rewrite_ how;
    how.itrjfmt = o.trjfmt.isNotEmpty() ? cmdutil::TrjFormatOfWord(o.trjfmt)
                                        : (o.centergroup.isEmpty() ? 0 : g_mdcp.itrjfmt);
    how.frqtrj = o.frqtrj;
    how.timestep = o.timestep;
    const trjcmd::Timed timer("trjout");
    if (o.centergroup.isEmpty()) return trjcmd::Agree(g_trj.TrjOut(o.file, o.window, how, &g_mdcp));
    if (!g_psf || g_psf->GetAtomCount() < 1) {
        CsysUtility::logpfs("** Please load a psf first\n");
        return false;
    }
    trjcmd::Target target;
    if (!target.Make(g_psf)) return false;
    CmdPSF_AtomGroup group;
    group.Set(o.centergroup, g_psf);
    CsysUtility::logpf("Recentring to group \"%s\"\nCenter group has %d atoms\n", o.centergroup.c_str(), group.size());
    how.ndegfree = trjhook::DegreesOfFreedom(target.t.natoms);
    if (group.size() == 0) return trjcmd::Agree(g_trj.TrjOut(o.file, o.window, how, &g_mdcp));

    // the image groups of the system with its atoms in none grouped by
    // bonds, as the engine takes them, wrapped as the engine wraps them:
    // the groups of one molecule as one
    std::vector<CmdPSF_AtomGroup> imggroups = g_psf->m_imggroups;
    g_psf->CompleteImgGroups(&imggroups, true);
    const std::vector<CmdPSF_AtomGroup> units = g_psf->GetWrapUnits(imggroups);
    return trjcmd::Agree(g_trj.TrjOutTransCenter(o.file, o.window, how, group, units, target.t, &g_mdcp));
}

// ------------------------------------------------------------------- trjene

bool CmdCmd::cmd_trjene()
{
    tene_opts_ o;
    kTrjeneKeys.Read(this, &o);
    const trjcmd::tinput_& in = o;
    if (!trjcmd::UseInputFiles(in)) return false;
    tmdtrj_target_ engine;
    if (!g_core || !g_core->IsBuilt() || !trjhook::EngineTarget(&engine)) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    CsysUtility::logpf("calc energy  for trajectory:\n");
    trjcmd::LogWindow(in.window);
    const trjcmd::Timed timer("trjene");
    return trjcmd::ReadSome(g_trj.TrjEne(in.window, engine, trjhook::FrameEnergy, trjhook::PrintEnergyTable, &g_mdcp));
}
