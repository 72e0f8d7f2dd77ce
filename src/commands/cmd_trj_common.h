// What the trajectory commands share: the input-file, window and result
// words, the report of a named input list, the window lines, and the frame
// target, that is where the frames of an analysis are loaded.
//
// The frame target is the engine's arrays when an engine of the system's
// atom count exists (HOOK below), and otherwise a working copy of the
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

// ----------------------------------------------------------- engine hooks
// What the trajectory commands ask of the MD engine.  The engine is not
// part of the program yet: every hook answers as for no engine, and each
// names the engine calls it stands for (HOOK), to be wired when the engine
// provides them.
namespace trjhook {

// False until the engine is wired: trjene and calc volt refuse to run.
const bool kEngineWired = false;

// HOOK: the engine's arrays as a frame target, when g_core holds atoms:
//   t->natoms = g_core->GetAtomCount(); t->x = g_core->m_x;
//   t->mass = g_core->m_mass; t->o2n = g_core->m_listsO2N;
//   t->cell = &g_core->m_box; t->ref1 = g_core->m_xref1 (null when the
//   engine was built without REF1); t->ref2 = g_core->m_xref2;
//   t->whose = "the engine".
inline bool EngineTarget(tmdtrj_target_* /*t*/) { return false; }

// HOOK: the engine's degrees of freedom (DCD header of a rewrite):
//   g_core->m_ndegfree.  Without an engine: 3 per atom.
inline int DegreesOfFreedom(int natoms) { return 3 * natoms; }

// HOOK: the energy of the frame just loaded into the engine:
//   g_core->DoHeuristicUpdate(step, false, true, true);
//   g_core->DoEnergy(step); g_core->CalcDensity();
//   *potential = the energy table's "Potential" entry.
inline bool FrameEnergy(long /*step*/, double* /*potential*/) { return false; }
// HOOK: the engine's energy table into the log: g_core->Print(...).
inline void PrintEnergyTable() {}

// HOOK: the electrostatic potential of the engine's charges at n points
// (kcal/mol/e), CmdCore::CalcVoltageAtPoints(n, xyz, pot, grad) after
// g_core->DoHeuristicUpdate(0, true, true, true).  That member is the
// array function of force/mdvoltage.h on the engine's own arrays:
//   tvoltage_settings_ s; s.cutoff = g_mdcp.nbcutoff; s.eps = g_mdcp.eps;
//   s.ewald = g_mdcp.itypeele == 0; s.kapa = g_mdcp.kapa;
//   s.netcharge = the engine's net charge;
//   CalcVoltageAtPoints(natoms, m_x, m_charge, m_box, s, &m_pme, n, xyz, pot, grad)
// with, in a run of several processes sharing the grid, the reciprocal
// share of every process summed (CmpiUtility summation over pot and grad
// of the reciprocal part) before the real part is added.
inline bool VoltageAtPoints(int /*n*/, const double* /*xyz*/, double* /*pot*/, double* /*grad*/) { return false; }

}  // namespace trjhook

#endif
