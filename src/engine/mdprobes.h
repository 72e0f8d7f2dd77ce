// Probe points around the engine's atoms: the residues near a point, and the
// points of a potential map (a regular grid or a points file), their check
// against the atoms and the table of potentials.
//
// Everything here works on flat arrays (positions 3 per atom, Angstrom, in
// the engine's internal order; the map from system index to internal index),
// so that the engine's own operations and the query commands share it.
#ifndef TAVIR_MDPROBES_H
#define TAVIR_MDPROBES_H

#include <vector>

#include "base/mdstring.h"
#include "numeric/mdxyzcoord.h"

class CmdPSF;
class CmdCrystalUnit;

namespace coreprobe {

// kcal/(mol e) to volts
constexpr double kVoltPerKcal = 0.04336306966851807;
// most probe points of one map (grid or file)
constexpr double kMaxPoints = 1e8;

// A residue near a point: the distance of its mass centre (Angstrom) and
// its first atom (system index).
struct tnear_ {
    double dist;
    int first;
};

// The residues of the system (grouped by residue number within a segment;
// contiguous: a residue is a run of consecutive atoms) whose mass centre,
// from the positions x and masses mass at internal index o2n[a], lies
// strictly closer than radius to point; plain distances, no periodic
// images; in residue order.  natoms is the system's atom count.
std::vector<tnear_> FindNears(const double* x, const double* mass, const int* o2n, int natoms, const CmdPSF* psf,
                              const CmdXYZCoord& point, double radius, bool contiguous);
// " dist=%10.3f %s\n" per residue, with its segment, number and name.
void LogNears(const std::vector<tnear_>& nears, const CmdPSF* psf);

// Points of a grid from start by stride per axis while not beyond end:
// x outermost, z innermost; counts[3] receives the points per axis.  An
// axis with |stride| <= 2^-52 has one point.  False, with "** Invalid %c
// direction range and stride", for a stride that points away from end, a
// value that is not a number, or a grid of more than kMaxPoints points.
bool GridPoints(const CmdXYZCoord& start, const CmdXYZCoord& end, const CmdXYZCoord& stride, int counts[3],
                std::vector<double>* pts);

// Points of a text file, one "x y z" a line (blanks, tabs or commas between
// the numbers, optionally in parentheses); blank lines and lines starting
// with "#" are skipped.  False with the message of the failure: missing
// file, unreadable file, a line that is not three finite numbers (named by
// the count of points read before it), no points, too many points.
bool ReadPointsFile(const CmdString& path, std::vector<double>* pts);

// The points of a potential map: those of the points file when one is
// named (the grid settings unused), else those of the grid; logs "Total
// %dx%dx%d grids" (grid only) and "Total %d points".  False after the
// message of a refused grid or file.
bool MapPoints(const CmdString& infile, const CmdXYZCoord& start, const CmdXYZCoord& end, const CmdXYZCoord& stride,
               std::vector<double>* pts);

// Probes closer than tol (Angstrom) to an atom or to an image of an atom
// under the cell (when it is valid): pairs of probe index and atom index
// (internal order), probes ascending.
std::vector<std::pair<int, int>> CoincidentProbes(const std::vector<double>& probes, const double* x, int natoms,
                                                  const CmdCrystalUnit* cell, double tol);

// The potential table: one line "%g %g %g %g" per point, x, y, z and the
// potential (kcal/mol/e) in volts.  With a path the table replaces the file
// (written under a temporary name and renamed on success); when the file
// cannot be opened, or without a path, the table goes to the log.  False,
// reported, when a write to the file fails.
bool WriteVoltageTable(const CmdString& path, const std::vector<double>& pts, const std::vector<double>& pot);

}  // namespace coreprobe

#endif
