// Energies of the frames of a trajectory, evaluated by the engine the
// frames are loaded into.
#include "base/mdsysutility.h"
#include "trajectory/mdtrjio.h"

// Loads each taken frame into the target's arrays before calling energy, which is handed only the
// step and so depends on that load; print, when given, runs after the potential is logged.
long long CmdTrjIo::TrjEne(const tmdtrj_window_& window, const tmdtrj_target_& target,
                           const std::function<bool(long, double*)>& energy, const std::function<void()>& print,
                           const CmdCtrlPara* stop)
{
    long long done = 0;
    bool failed = false;
    tmdtrj_walk_ walk;
    walk.onframe = [&](const tmdtrj_frame_& fr) {
        LoadFrame(fr, target);
        double potential = 0.0;
        if (!energy(fr.step, &potential)) {
            // STOP ends the walk across all files; the total still logs the frames evaluated
            // before, but the caller gets -1.
            failed = true;
            return (int)tmdtrj_walk_::STOP;
        }
        CsysUtility::logpf("\n##step= %ld time= %.3f ps Potential: %.8g kcal/mol\n", fr.step, (double)fr.time,
                           potential);
        if (print) print();
        done++;
        return (int)tmdtrj_walk_::GO;
    };
    WalkFrames(window, target.natoms, target.whose, stop, walk);
    CsysUtility::logpf("Total %lld frames processed\n", done);
    return failed ? -1 : done;
}
