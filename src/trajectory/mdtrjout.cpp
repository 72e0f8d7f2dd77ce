// Rewriting trajectories: cuts and strides copied frame by frame, and
// recentred frames written through the writer in any of its formats.
#include <cstring>
#include <vector>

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

// Image groups as the cell's wrapping takes them: views of the groups'
// index lists, which must outlive the views.
std::vector<tmdcore_atomgroup_> groupViews(const std::vector<CmdPSF_AtomGroup>& groups)
{
    std::vector<tmdcore_atomgroup_> v;
    v.reserve(groups.size());
    for (const CmdPSF_AtomGroup& g : groups) {
        tmdcore_atomgroup_ r;
        r.count = g.size();
        r.atoms = const_cast<int*>(g.GetDataBuffer());
        v.push_back(r);
    }
    return v;
}

}  // namespace

bool CmdTrjIo::TrjOut(const CmdString& name, const tmdtrj_window_& window, const CmdCtrlPara* stop)
{
    CmdTrjOutFile out;
    bool opened = false, failed = false;
    long long saved = 0;
    tmdtrj_walk_ walk;
    walk.onfile = [&](const CmdString&, int) {
        if (opened || failed || !CsysUtility::isFullFunction()) return;
        unsigned char head[KIVEL_HEADER_BYTES];
        if (!out.Open(name, CsysUtility::m_mainargv.backup)) {
            failed = true;
            return;
        }
        opened = true;
        if (!readHeader(m_fp, head) || !out.Write(head, sizeof(head))) failed = true;
    };
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        if (failed) return (int)tmdtrj_walk_::STOP;
        if (!opened) return (int)tmdtrj_walk_::GO;
        if (!out.Write(fr.values, (size_t)(12LL * fr.natoms + KIVEL_FRAME_EXTRA))) {
            CsysUtility::logpfs("disk run out off space!!!!\n");
            failed = true;
            return (int)tmdtrj_walk_::STOP;
        }
        saved++;
        return (int)tmdtrj_walk_::GO;
    };
    const tmdtrj_walkcount_ c = WalkFrames(window, 0, "the first input file", stop, walk);
    if (failed) {
        out.Abandon();
        return false;
    }
    if (opened && !out.Close()) return false;
    CsysUtility::logpf("total %lld of %lld frames saved to file %s\n", saved, c.inrange, name.c_str());
    return true;
}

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
    std::vector<tmdcore_atomgroup_> views = groupViews(imggroups);
    // a group far outside comes in one image translation per pass in a
    // cell that is not right-angled; the centre of each group's bounding
    // box (no masses) decides, as in the engine's own wrapping, so that no
    // molecule reaches further out of the cell than half its extent
    for (int pass = 0; pass < 20; pass++)
        if (target.cell->Image2Cell((int)views.size(), views.data(), target.x, nullptr, map) <= 0) break;
}

bool CmdTrjIo::TrjOutTransCenter(const CmdString& name, const tmdtrj_window_& window, const CmdPSF_AtomGroup& centre,
                                 const std::vector<CmdPSF_AtomGroup>& imggroups, const tmdtrj_target_& target,
                                 int ndegfree, const CmdCtrlPara& para, const CmdCtrlPara* stop)
{
    std::vector<int> identity;
    const int* map = target.o2n;
    if (!map) {
        identity.resize((size_t)target.natoms);
        for (int k = 0; k < target.natoms; k++) identity[(size_t)k] = k;
        map = identity.data();
    }
    CmdCrystalUnit nocell;
    const CmdCrystalUnit& cell = target.cell ? *target.cell : nocell;
    CmdTrjOutFile out;
    bool opened = false, failed = false;
    long long saved = 0;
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
        m_bfirstframe = para.itrjfmt == 1;
        unsigned char head[KIVEL_HEADER_BYTES];
        if (para.itrjfmt == 0 && (!readHeader(m_fp, head) || !out.Write(head, sizeof(head)))) failed = true;
    };
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        if (failed) return (int)tmdtrj_walk_::STOP;
        LoadFrame(fr, target);
        RecentreFrame(centre, imggroups, target, map);
        const bool due = para.frqtrj > 0 && fr.step % para.frqtrj == 0;
        if (!opened || !due) return (int)tmdtrj_walk_::GO;
        if (!WriteTrjFrame(fr.step, para.timestep, target.natoms, target.x, map, cell, ndegfree, para,
                           out.Stream())) {
            out.MarkFailed();
            failed = true;
            return (int)tmdtrj_walk_::STOP;
        }
        saved++;
        return (int)tmdtrj_walk_::GO;
    };
    const tmdtrj_walkcount_ c = WalkFrames(window, target.natoms, target.whose, stop, walk);
    m_bfirstframe = true;
    // a DCD rewrite's header gets the count and steps of its frames
    if (opened && !failed && !FinishDcdHeader(out.Stream())) {
        CsysUtility::logpfs("** failed to write trajectory file \"%s\"\n", name.c_str());
        failed = true;
    }
    m_dcdstream = nullptr;
    if (failed) {
        out.Abandon();
        return false;
    }
    if (opened && !out.Close()) return false;
    CsysUtility::logpf("total %lld of %lld frames saved to file %s\n", saved, c.inrange, name.c_str());
    return true;
}
