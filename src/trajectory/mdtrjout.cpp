// Rewriting trajectories: cuts, strides and recentred frames, in the own
// format (frames copied as stored, but for what was asked to change) or
// through the writer in the other formats.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"
#include "molsys/mdatomgroup.h"
#include "numeric/mdcore_records.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"

namespace {

// the 64 header bytes of the open input file, as stored
bool readHeader(FILE* fp, unsigned char* head)
{
    return fseeko(fp, 0, SEEK_SET) == 0 && fread(head, 1, CmdTrjIo::KIVEL_HEADER_BYTES, fp) ==
                                                (size_t)CmdTrjIo::KIVEL_HEADER_BYTES;
}

// The cell of a frame's a, b, c, alpha, beta, gamma for a DCD or
// per-frame header: right angles give an orthorhombic cell, the angles of a
// truncated octahedron with equal edges that cell; any other, or none,
// leaves the cell unset (frames without a cell record).
void frameCell(const float* abc, CmdCrystalUnit* cell)
{
    const double v[6] = {abc[0], abc[1], abc[2], abc[3], abc[4], abc[5]};
    const auto all = [&](double angle) {
        return std::fabs(v[3] - angle) < 1e-3 && std::fabs(v[4] - angle) < 1e-3 && std::fabs(v[5] - angle) < 1e-3;
    };
    const bool edges = v[0] > 0.0 && v[1] > 0.0 && v[2] > 0.0;
    const double octa = std::acos(-1.0 / 3.0) * mdconst::kDegPerRad;
    if (edges && all(90.0))
        cell->Init(5, v);
    else if (edges && all(octa) && std::fabs(v[0] - v[1]) < 1e-4 && std::fabs(v[0] - v[2]) < 1e-4)
        cell->Init(6, v);
    else
        cell->Init(-1, v);
}

}  // namespace

void CmdTrjIo::RecentreFrame(const CmdPSF_AtomGroup& centre, const std::vector<CmdPSF_AtomGroup>& imggroups,
                             const tmdtrj_target_& target, const int* map)
{
    double c[3];
    centre.GetMassCenter(target.x, target.mass, map, c);
    const long long n3 = 3LL * target.natoms;
    for (long long k = 0; k < n3; k += 3) {
        target.x[k] -= c[0];
        target.x[k + 1] -= c[1];
        target.x[k + 2] -= c[2];
    }
    if (!target.cell || !target.cell->IsValid() || imggroups.empty()) return;
    std::vector<tmdcore_atomgroup_> views = CmdPSF_AtomGroup::Views(imggroups);
    // every group comes in whole from any distance; the centre of each
    // group's bounding box (no masses) decides, as in the engine's own
    // wrapping, so that no molecule reaches further out of the cell than
    // half its extent
    target.cell->Image2Cell((int)views.size(), views.data(), target.x, nullptr, map);
}

bool CmdTrjIo::TrjOut(const CmdString& name, const tmdtrj_window_& window, const tmdtrj_rewrite_& how,
                      const CmdCtrlPara* stop)
{
    return Rewrite(name, window, how, nullptr, nullptr, nullptr, stop);
}

bool CmdTrjIo::TrjOutTransCenter(const CmdString& name, const tmdtrj_window_& window, const tmdtrj_rewrite_& how,
                                 const CmdPSF_AtomGroup& centre, const std::vector<CmdPSF_AtomGroup>& imggroups,
                                 const tmdtrj_target_& target, const CmdCtrlPara* stop)
{
    return Rewrite(name, window, how, &centre, &imggroups, &target, stop);
}

bool CmdTrjIo::Rewrite(const CmdString& name, const tmdtrj_window_& window, const tmdtrj_rewrite_& how,
                       const CmdPSF_AtomGroup* centre, const std::vector<CmdPSF_AtomGroup>* imggroups,
                       const tmdtrj_target_* target, const CmdCtrlPara* stop)
{
    const bool own = how.itrjfmt == 0;
    std::vector<int> identity;
    const int* map = target ? target->o2n : nullptr;
    if (target && !map) {
        identity.resize((size_t)target->natoms);
        for (int k = 0; k < target->natoms; k++) identity[(size_t)k] = k;
        map = identity.data();
    }
    // the writer's settings: every frame handed to it is due
    CmdCtrlPara para;
    para.itrjfmt = how.itrjfmt;
    para.frqtrj = how.frqtrj > 0 ? (int)how.frqtrj : 1;
    para.timestep = how.timestep;
    para.bflushtrj = false;
    CmdTrjOutFile out;
    bool opened = false, failed = false;
    long long written = 0;
    // the steps and times of the frames written: a DCD holds one step
    // interval and one time per step for all of them
    std::vector<long> steps;
    std::vector<double> times;
    std::vector<float> record;
    std::vector<double> x;
    CmdCrystalUnit framecell;
    tmdtrj_walk_ walk;
    walk.onfile = [&](const CmdString&, int) {
        if (opened || failed || !CsysUtility::isFullFunction()) return;
        if (!out.Open(name, CsysUtility::m_mainargv.backup)) {
            failed = true;
            return;
        }
        opened = true;
        // the own format continues behind the input's header; DCD writes
        // its own header records before the first frame
        m_bfirstframe = how.itrjfmt == 1;
        unsigned char head[KIVEL_HEADER_BYTES];
        if (own && (!readHeader(m_fp, head) || !out.Write(head, sizeof(head)))) failed = true;
    };
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        if (failed) return (int)tmdtrj_walk_::STOP;
        if (how.frqtrj > 0 && fr.step % how.frqtrj != 0) return (int)tmdtrj_walk_::GO;
        const float time = how.timestep > 0.0 ? (float)((double)fr.step * how.timestep) : fr.time;
        const long long n3 = 3LL * fr.natoms;
        if (centre) {
            LoadFrame(fr, *target);
            RecentreFrame(*centre, *imggroups, *target, map);
        }
        // The header of a DCD is written with the first frame, so it starts
        // with that frame's time per step, or with a default run's 2 fs when
        // the first frame is step 0.  FinishDcdHeader puts the right one
        // into a regular file at the end; a stream that cannot seek keeps it.
        if (written == 0 && para.timestep <= 0.0) para.timestep = fr.step != 0 ? time / (double)fr.step : 0.002;
        if (how.itrjfmt == 1) {
            steps.push_back(fr.step);
            times.push_back(time);
        }
        written++;
        if (!opened) return (int)tmdtrj_walk_::GO;
        bool ok;
        if (own) {
            // the frame as stored, with the recentred coordinates and its time
            record.resize((size_t)(n3 + 13));
            std::memcpy(record.data(), fr.values, (size_t)(n3 + 13) * sizeof(float));
            if (centre)
                for (int i = 0; i < fr.natoms; i++)
                    for (int d = 0; d < 3; d++) record[3LL * i + d] = (float)target->x[3LL * map[i] + d];
            record[n3 + 7] = time;
            ok = out.Write(record.data(), (size_t)(12LL * fr.natoms + KIVEL_FRAME_EXTRA));
            if (!ok)
                CsysUtility::errorp("** failed to write trajectory file \"%s\"%s\n", name.c_str(),
                                    CsysUtility::ErrorCause(out.Error()).c_str());
        } else {
            const double* xyz = nullptr;
            const CmdCrystalUnit* cell = &framecell;
            if (centre) {
                xyz = target->x;
                if (target->cell) cell = target->cell;
            } else {
                x.assign(fr.values, fr.values + n3);
                xyz = x.data();
            }
            if (!centre || !target->cell) frameCell(fr.values + n3, &framecell);
            const int ndf = how.ndegfree > 0 ? how.ndegfree : 3 * fr.natoms;
            ok = WriteTrjFrame(fr.step, 0.0, fr.natoms, xyz, centre ? map : nullptr, *cell, ndf, para, out.Stream(),
                               &time);
            if (!ok) out.MarkFailed();
        }
        if (!ok) {
            failed = true;
            return (int)tmdtrj_walk_::STOP;
        }
        return (int)tmdtrj_walk_::GO;
    };
    const tmdtrj_walkcount_ c =
        WalkFrames(window, target ? target->natoms : 0, target ? target->whose : "the first input file", stop, walk);
    m_bfirstframe = true;
    if (!failed && c.taken > 0 && written == 0) {
        CsysUtility::logpfs("** no frame of the time window has a step that is a multiple of frqtrj=%ld: nothing "
                            "written to %s\n",
                            how.frqtrj, name.c_str());
        failed = true;
    }
    if (c.taken == 0 && !c.stopped) failed = true;  // the walk said why
    if (how.itrjfmt == 1 && opened && !failed) {
        // Readers give frame k the time (first step + k x interval) x time
        // per step: the interval of the first two frames, the time per step
        // of the last frame (its time has the most digits).
        const size_t nw = steps.size();
        const long interval = nw > 1 ? steps[1] - steps[0] : para.frqtrj;
        double delta = how.timestep > 0.0 ? how.timestep
                                          : (nw > 0 && steps[nw - 1] != 0 ? times[nw - 1] / (double)steps[nw - 1]
                                                                          : para.timestep);
        if (!(delta > 0.0)) delta = para.timestep;  // frames without times (a minimization's)
        bool uneven = interval <= 0;
        for (size_t k = 0; k < nw && !uneven; k++)
            uneven = steps[k] != steps[0] + (long)k * interval ||
                     std::fabs(times[k] - (double)steps[k] * delta) > std::fmax(1e-5, 1e-6 * std::fabs(times[k]));
        if (!FinishDcdHeader(out.Stream(), interval, delta)) {
            CsysUtility::errorp("** failed to write trajectory file \"%s\"%s\n", name.c_str(),
                                CsysUtility::ErrorCause(out.Error()).c_str());
            failed = true;
        }
        if (uneven && !failed)
            CsysUtility::logpfs("* the frames written to %s are not evenly spaced in step and time, which a DCD "
                                "cannot hold: readers give frame k the time (%ld + k x %ld) x %g ps\n",
                                name.c_str(), nw > 0 ? steps[0] : 0L, interval, delta);
    }
    m_dcdstream = nullptr;
    if (failed) {
        out.Abandon();
        return false;
    }
    if (opened && !out.Close()) return false;
    CsysUtility::logpf("total %lld of %lld frames saved to file %s\n", written, c.inrange, name.c_str());
    return true;
}
