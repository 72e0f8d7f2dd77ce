// What the trajectory commands share: the input-file, window and result
// words, the report of a named input list, the window lines, and the frame
// target, that is where the frames of an analysis are loaded.
//
// The frame target is the engine's arrays when an engine of the system's
// atoms exists (trjhook below), and otherwise a working copy of the
// molecular system's coordinates, masses, cell and reference sets, so that
// an analysis needs no engine.  Either way an analysis leaves the
// coordinates as they were: the dispatcher puts back what its frames moved.
#ifndef TAVIR_CMD_TRJ_COMMON_H
#define TAVIR_CMD_TRJ_COMMON_H

#include <vector>

#include "base/mdstring.h"
#include "commands/cmd_common.h"
#include "interp/mdcmdkeys.h"
#include "numeric/mdcrystalunit.h"
#include "trajectory/mdtrjio.h"
#include "trajectory/mdtrjquantity.h"

class CmdCmd;
class CmdPSF;

namespace trjcmd {

// The words every trajectory analysis shares.
struct tinput_ {
    std::vector<CmdString> files;  // input trajectories named by the command
    tmdtrj_window_ window;
    CmdString output;              // result file; empty: the log
};

// The rows of the words every trajectory analysis shares, for the options
// T of a command (a tinput_ among its bases): intrjfile, intrj, infile (and,
// with extra, trjfile; with trj also trj), each naming one more file in
// the order given, timestart, timeend, timestride and, with output, output.
template <class T>
std::vector<CmdKey<T>> InputKeys(bool extra, bool trj, bool output)
{
    using file = CmdKeyTo<T, CmdString>;
    using time = CmdKeyTo<T, double>;
    void (*add)(T&, const CmdString&) = [](T& o, const CmdString& f) { o.files.push_back(f); };
    std::vector<CmdKey<T>> keys;
    if (trj) keys.push_back({"trj", file{add}, "", "one more input trajectory"});
    if (extra) keys.push_back({"trjfile", file{add}, "", "one more input trajectory"});
    keys.push_back({"intrjfile|intrj|infile", file{add}, "the trjin list", "one more input trajectory"});
    keys.push_back({"timestart", time{[](T& o, const double& t) { o.window.timestart = t; }}, "the first frame",
                    "time of the first frame used, ps"});
    keys.push_back({"timeend", time{[](T& o, const double& t) { o.window.timeend = t; }}, "the last frame",
                    "time of the last frame used, ps"});
    keys.push_back({"timestride", time{[](T& o, const double& t) { o.window.timestride = t; }}, "every frame",
                    "time between the frames used, ps"});
    if (output) keys.push_back({"output", &T::output, "the log", "result file"});
    return keys;
}

// The rows of the quantity words of calc and trjcalc (T has a
// tmdtrj_quantity_ among its bases); trjcalc also names groups 1 and 2
// reference and target.
template <class T>
std::vector<CmdKey<T>> QuantityKeys(bool trj)
{
    using group = CmdKeyTo<T, CmdString>;
    std::vector<CmdKey<T>> keys = {
        {trj ? "command|cmd|type" : "type|command|cmd", &T::kind, "", "the quantity (also as the first word)",
         CmdTrjQuantity::KindWords(!trj)},
        {"mark|name", &T::mark, "calccc", "name of the working coordinate"},
        {"select", group{[](T& o, const CmdString& s) { cmdutil::AddSelection(o.group, s); }}, "",
         "the next group not yet given"},
        {trj ? "group1|reference|ref" : "group1", group{[](T& o, const CmdString& s) { o.group[0] = s; }}, "",
         "group 1"},
        {trj ? "group2|target|tar" : "group2", group{[](T& o, const CmdString& s) { o.group[1] = s; }}, "", "group 2"},
        {"group3", group{[](T& o, const CmdString& s) { o.group[2] = s; }}, "", "group 3"},
        {"group4", group{[](T& o, const CmdString& s) { o.group[3] = s; }}, "", "group 4"},
        {"verbose", &T::verbose, "off", "list the atoms of every group"},
        {"groupfit|fitgroup", group{[](T& o, const CmdString& s) { o.group[0] = s; }}, "",
         "the group fitted (group 1)"},
        {"groupcalc|calcgroup", group{[](T& o, const CmdString& s) { o.group[1] = s; }}, "",
         "the group measured (group 2)"},
        {"method", &T::method, "", "residue (resid): one principal axis per residue", "residue|resid"},
        {"sorted", &T::sorted, "on", "a residue's atoms follow each other in the selection"},
        {"origin|lineorg|point|pos", &T::point, "0,0,0", "a point of the line or plane, A (x,y,z)"},
        {"linevec|linev|normal|vec", &T::direction, "0,0,0", "direction of the line, normal of the plane (x,y,z)"},
    };
    return keys;
}

// The quantity word of trjcalc (calc false) or calc: a word that names no
// quantity, or none at all, fails the command before it acts ("** trjcalc
// rgyy: the quantity takes zrgy, ... (did you mean rgy?)", CmdBadValue).
void CheckKind(const char* command, const CmdString& kind, bool calc);
// Named files replace g_trj's input list, which is then reported.  A named
// file that cannot be opened is named in a "*" line and left out; false
// (after a "**" line) when none of them can be opened.
bool UseInputFiles(const tinput_& in);
// The three window lines after a command's header line.
void LogWindow(const tmdtrj_window_& w);

// Where an analysis loads its frames (see the file comment).
class Target {
public:
    // The engine's arrays when its atoms are the system's, else copies of
    // the system's own; false, with the standard message, without a system
    // of atoms.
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

// An analysis that read no frame fails (its frame walk said why), unless a
// stop request ended it; a negative count is a failure of the analysis.
bool ReadSome(long long frames);

// The result of a step that only the file-writing process could judge,
// handed to every process of a shared run.
bool Agree(bool ok);

}  // namespace trjcmd

// ------------------------------------------------------------ the engine
// What the trajectory commands ask of the MD engine, in one place.
namespace trjhook {

// The engine's arrays as a frame target, when the engine holds atoms and
// they are the system's (or no system is loaded); the frames loaded there
// leave its neighbour data to be rebuilt.
bool EngineTarget(tmdtrj_target_* t);

// the engine's degrees of freedom (DCD header of a rewrite); without an
// engine 3 per atom
int DegreesOfFreedom(int natoms);

// The energy of the frame just loaded into the engine at the step:
// "Potential" (kcal/mol) and the density.  The forced neighbour-list update
// (DoHeuristicUpdate(step, true, true, true): the image groups wrapped into
// the cell first) comes first once the engine has nonbonded terms.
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
