// Helpers of the trajectory tests: the settings a test changes, frame
// descriptions for the independent Python reader and writer (trjfiles.py
// beside this file), and a runner for it.
#ifndef TAVIR_TEST_TRJ_TESTUTIL_H
#define TAVIR_TEST_TRJ_TESTUTIL_H

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/testutil.h"
#include "numeric/mdcrystalunit.h"

namespace trjtest {

using tavirtest::GlobalsGuard;
using tavirtest::LogCapture;
using tavirtest::ScratchDir;

const char* const PYTHON = "/usr/bin/python3";


// One frame as a test gives it: positions (Angstrom) in topology order, the
// step, the time step for the own format's time, the cell.
struct FrameDesc {
    long step = 0;
    double dt = 0.0;
    const CmdCrystalUnit* cell = nullptr;  // null: an unset cell
    std::vector<double> xyz;
};

// Seeded, irregular positions: frame f, atom i, 17 significant digits matter.
inline std::vector<double> positions(int natoms, int f)
{
    std::vector<double> x(3 * (size_t)natoms);
    for (int i = 0; i < natoms; i++)
        for (int k = 0; k < 3; k++)
            x[3 * i + k] = 25.0 * std::sin(0.37 * (i + 1) * (k + 2) + 1.3 * f) + 0.001 * f * (k - 1) + 1e-9 * i;
    return x;
}

// The description file of trjfiles.py for the frames; extra lines go first.
inline bool writeDesc(const std::string& path, int natoms, const std::vector<FrameDesc>& frames,
                      const std::string& extra = "")
{
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) return false;
    fprintf(fp, "natoms %d\n%s", natoms, extra.c_str());
    CmdCrystalUnit unset;
    for (const FrameDesc& f : frames) {
        const CmdCrystalUnit& c = f.cell ? *f.cell : unset;
        fprintf(fp, "frame %ld %.17g\ncell", f.step, f.dt);
        for (int k = 0; k < 6; k++) fprintf(fp, " %.17g", c.m_xcell[k]);
        fprintf(fp, "\nshape %d %d", c.IsValid() ? 1 : 0, c.m_type);
        for (int k = 0; k < 6; k++) fprintf(fp, " %.17g", c.m_xtlabc[k]);
        fprintf(fp, "\n");
        for (size_t i = 0; i + 2 < f.xyz.size(); i += 3)
            fprintf(fp, "xyz %.17g %.17g %.17g\n", f.xyz[i], f.xyz[i + 1], f.xyz[i + 2]);
    }
    return fclose(fp) == 0;
}

// Runs trjfiles.py with the arguments; its output into *out, its exit status
// returned (-1 when it could not run).
inline int runTrjFiles(const std::string& args, std::string* out)
{
    // the tests folder from its data folder: absolute, whatever the
    // working directory of the test
    std::string here = TAVIR_TEST_DATA;
    here = here.substr(0, here.find_last_of('/')) + "/trajectory";
    const std::string cmd = std::string(PYTHON) + " -W ignore '" + here + "/trjfiles.py' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    out->clear();
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out->append(buf, n);
    const int rc = pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline bool havePython() { return tavirtest::fileexists(PYTHON); }

inline bool haveMDAnalysis()
{
    return havePython() &&
           std::system((std::string(PYTHON) + " -W ignore -c 'import MDAnalysis' >/dev/null 2>&1").c_str()) == 0;
}

inline std::string sharedData() { return std::string(TAVIR_SHARED_DIR) + "/data"; }

// Frames of the given steps and time step (ps), each at the given positions
// (one vector of 3 per atom per frame) and cell.
inline std::vector<FrameDesc> framesAt(const std::vector<long>& steps, double dt,
                                       const std::vector<std::vector<double>>& xyz,
                                       const CmdCrystalUnit* cell = nullptr)
{
    std::vector<FrameDesc> v;
    for (size_t k = 0; k < steps.size(); k++) {
        FrameDesc f;
        f.step = steps[k];
        f.dt = dt;
        f.cell = cell;
        f.xyz = xyz[k < xyz.size() ? k : xyz.size() - 1];
        v.push_back(f);
    }
    return v;
}

// Writes an own-format file through trjfiles.py (the independent writer);
// extra lines go to its description first (a "tail HEX" damages the end).
inline bool writeKivel(const std::string& path, int natoms, const std::vector<FrameDesc>& frames,
                       const std::string& extra = "")
{
    if (!writeDesc(path + ".desc", natoms, frames, extra)) return false;
    std::string out;
    if (runTrjFiles("write-kivel '" + path + "' '" + path + ".desc'", &out) == 0) return true;
    fprintf(stderr, "%s\n", out.c_str());
    return false;
}

}  // namespace trjtest

#endif
