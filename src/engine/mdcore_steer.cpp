// What a dynamics step asks of the reaction coordinates: once its energy is
// evaluated, the state files of the save points they reached (the positions
// of that evaluation, with the step); once it is done, whether a steered
// one passed its target.  Every process takes the same decisions: the
// process that writes files tells the others how the write went, and the
// target answer of that process holds for all.
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"

namespace {

// The coordinates without velocities: a starting structure along the
// coordinate.  Written whole under a temporary name.  The first pass at a
// point moves an older file aside when backups are asked for; a closer pass
// replaces the point's own file.
bool writeSavePoint(const CmdCore& core, const CmdCtrlPara& cp, const CmdString& name, bool firstPass)
{
    CsysOutFile f;
    if (!f.Open(name.c_str(), firstPass && CsysUtility::m_mainargv.backup, true)) {
        CsysUtility::errorp("* failed to open file \"%s\" for writing\n", name.c_str());
        return false;
    }
    if (!core.SaveState(cp, core.m_curstep, f.fp(), false, false, false, false)) f.fail();
    if (f.Commit()) return true;
    CsysUtility::errorp("** failed on writing file \"%s\"%s\n", name.c_str(),
                        CsysUtility::ErrorCause(f.error()).c_str());
    return false;
}

}  // namespace

bool CmdCore::SaveStatesAtPoints(const CmdCtrlPara& cp)
{
    for (CmdReactCoord& rc : m_reactcoords) {
        CmdString name;
        bool firstPass = false;
        if (!rc.isReachSaveState(&name, m_curstep, &firstPass)) continue;
        GatherToWriter(false);
        int ok = CsysUtility::isFullFunction() ? (writeSavePoint(*this, cp, name, firstPass) ? 1 : 0) : 1;
        if (CmpiUtility::IsParallel()) CmpiUtility::MpiBcast(&ok, 1, 0);
        if (!ok) return false;
        CsysUtility::logpf(">>>> saved to file \"%s\"\n", name.c_str());
    }
    return true;
}

bool CmdCore::SteeringTargetReached(long step) const
{
    bool targets = false;
    int reached = 0;
    for (const CmdReactCoord& rc : m_reactcoords) {
        if (!rc.m_bSteered || rc.m_target <= -1e10) continue;
        targets = true;
        if (!rc.isReachTarget()) continue;
        CsysUtility::logpf("## SMD reached target pos at step %ld\n", step);
        reached = 1;
    }
    // without a target nothing needs to be agreed on
    if (targets && CmpiUtility::IsParallel()) CmpiUtility::MpiBcast(&reached, 1, 0);
    return reached != 0;
}

bool CmdCore::FlushSteeringReports()
{
    bool ok = true;
    for (CmdReactCoord& rc : m_reactcoords)
        if (!rc.FlushReports()) {
            CsysUtility::logpfs("** failed to write out the steering reports of %s\n", rc.m_name.c_str());
            ok = false;
        }
    return AgreedResult(ok);
}

bool CmdCore::WriteSteeringRecords()
{
    // after a record that could not be written, the others are dropped
    bool ok = true;
    for (CmdReactCoord& rc : m_reactcoords) {
        if (ok) ok = rc.WritePendingRecords();
        else rc.DropPendingRecords();
    }
    return AgreedResult(ok);
}

void CmdCore::DropSteeringRecords()
{
    for (CmdReactCoord& rc : m_reactcoords) rc.DropPendingRecords();
}

bool CmdCore::ReserveSteeringRecords(long step)
{
    bool ok = true;
    for (CmdReactCoord& rc : m_reactcoords) ok = rc.ReserveReport(step) && ok;
    return AgreedResult(ok);
}

bool CmdCore::OutputsWholeForRestart()
{
    bool ok = !m_trjout.whole || m_trjout.whole();
    for (CmdReactCoord& rc : m_reactcoords) ok = rc.FlushReports() && ok;
    return AgreedResult(ok);
}

bool CmdCore::StartSteeringReports(const CmdCtrlPara& cp, long first, long last, bool open)
{
    const tmdrc_steerrun_ run = {cp.timestep, cp.nprint, cp.brestart};
    bool ok = true;
    for (CmdReactCoord& rc : m_reactcoords) ok = rc.StartReports(first, last, run, open) && ok;
    return AgreedResult(ok);
}
