// What the trajectory commands share: the input-file, window and result
// words, the report of a named input list, the window lines, and the frame
// target, that is where the frames of an analysis are loaded.
//
// The frame target is the engine's arrays when an engine of the system's
// atom count exists (trjhook below), and otherwise a working copy of the
// molecular system's coordinates, masses, cell and reference sets, so that
// an analysis needs no engine and leaves the system's own coordinates as
// they were.
#ifndef TAVIR_CMD_TRJ_COMMON_H
#define TAVIR_CMD_TRJ_COMMON_H

#include <vector>

#include "base/mdstring.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"

class CmdCmd;
class CmdPSF;

namespace trjcmd {

// The words every trajectory analysis shares.
struct tinput_ {
    std::vector<CmdString> files;  // input trajectories named by the command
    tmdtrj_window_ window;
    CmdString output;              // result file; empty: the log
};

// Word i against intrjfile, intrj, infile (and, with extra, trjfile; with
// trj also trj), timestart, timeend, timestride and, with output, output.
bool InputWord(CmdCmd* c, int i, tinput_* in, bool extra, bool trj, bool output);
// Named files replace g_trj's input list, which is then reported.
void UseInputFiles(const tinput_& in);
// The three window lines after a command's header line.
void LogWindow(const tmdtrj_window_& w);

// Where an analysis loads its frames (see the file comment).
class Target {
public:
    // False, with the standard message, without a system of atoms, and
    // when an engine holds another atom count than the system.
    bool Make(const CmdPSF* psf);
    bool IsEngine() const { return m_engine; }
    tmdtrj_target_ t;

private:
    bool m_engine = false;
    std::vector<double> m_x, m_mass, m_ref1, m_ref2;
    std::vector<int> m_o2n;
    CmdCrystalUnit m_cell;
};

// Runs the analysis of a command under its named timer of the timing report.
class Timed {
public:
    explicit Timed(const char* name);
    ~Timed();

private:
    const char* m_name;
};

// The result of a step that only the file-writing process could judge,
// handed to every process of a shared run.
bool Agree(bool ok);

}  // namespace trjcmd

// ------------------------------------------------------------ the engine
// What the trajectory commands ask of the MD engine, in one place.
namespace trjhook {

// The engine's arrays as a frame target, when the engine holds atoms; the
// frames loaded there leave its neighbour data to be rebuilt.
bool EngineTarget(tmdtrj_target_* t);

// the engine's degrees of freedom (DCD header of a rewrite); without an
// engine 3 per atom
int DegreesOfFreedom(int natoms);

// The energy of the frame just loaded into the engine at the step:
// "Potential" (kcal/mol) and the density.  The forced neighbour-list update
// (DoHeuristicUpdate(step, false, true, true)) comes first once the engine
// has nonbonded terms.
bool FrameEnergy(long step, double* potential);
// the engine's energy table into the log
void PrintEnergyTable();

// The electrostatic potential of the engine's charges at n points
// (kcal/mol/e) and its gradient (3n, null: not wanted;
// CmdCore::CalcVoltageAtPoints with g_mdcp);
// the forced neighbour-list update comes first once the engine has
// nonbonded terms.
bool VoltageAtPoints(int n, const double* xyz, double* pot, double* grad);

}  // namespace trjhook

#endif
