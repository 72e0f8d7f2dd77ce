// Time series over trajectories: one quantity (or one per residue)
// evaluated on every taken frame.
#include <vector>

#include "base/mdsysutility.h"
#include "molsys/mdreactcoord.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjresult.h"

// Loads each taken frame into the target's arrays and evaluates every coordinate of rcs there,
// writing one line per coordinate, so two coordinates over 100 taken frames give 200 lines,
// grouped by frame.
long long CmdTrjIo::TrjCalc(const tmdtrj_window_& window, const tmdtrj_target_& target,
                            std::vector<CmdReactCoord>* rcs, CmdTrjResult* out, const CmdCtrlPara* stop)
{
    std::vector<int> identity;
    const int* map = target.o2n;
    // CalcValue gets an index array even when o2n is null; topology atom i then maps to i.
    if (!map) {
        identity.resize((size_t)target.natoms);
        for (int k = 0; k < target.natoms; k++) identity[(size_t)k] = k;
        map = identity.data();
    }
    tmdtrj_walk_ walk;
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        LoadFrame(fr, target);
        const double t = fr.time;
        for (CmdReactCoord& rc : *rcs) {
            const double v = rc.CalcValue(target.x, target.mass, map, target.ref1, target.ref2, target.cell);
            if (rc.m_nresult <= 0) {
                out->printf("%.3f %.8g  #step %ld\n", t, v, fr.step);
                continue;
            }
            out->printf("%.3f ", t);
            // At most nine values are printed: a count of 12 gives m_results[0] to m_results[8].
            for (int k = 0; k < rc.m_nresult && k < 9; k++) out->printf("%.8g ", rc.m_results[k]);
            out->printf("#step %ld\n", fr.step);
        }
        return (int)tmdtrj_walk_::GO;
    };
    const tmdtrj_walkcount_ c = WalkFrames(window, target.natoms, target.whose, stop, walk);
    CsysUtility::logpf("Total %lld frames processed\n", c.taken);
    // A stop requested after the last frame was looked at cuts nothing, so no note is added.
    if (c.cut) out->NoteStopped("trjcalc", c.taken, c.frames);
    return c.taken;
}
