// The probe points of a potential map (calc volt): a regular grid or the
// points listed in a text file, x, y, z per point in Angstrom.
#ifndef TAVIR_MDCALCPOINTS_H
#define TAVIR_MDCALCPOINTS_H

#include <vector>

#include "base/mdstring.h"
#include "numeric/mdxyzcoord.h"

class CmdCalcPoints {
public:
    // the most points a map may have
    static const long long kMaxPoints = 100000000;

    // The grid from the start corner S by the spacing D towards E: on each
    // axis one point when |D| <= 2^-52, else int((E - S) / D) + 1 points,
    // S + (i Dx, j Dy, k Dz) with i slowest.  Logs "Total %dx%dx%d grids".
    // False, with "** Invalid x direction range and stride" (y, z), when an
    // axis has E below S with a positive spacing or gives no point at all,
    // and when the grid would exceed kMaxPoints.
    static bool Grid(const CmdXYZCoord& S, const CmdXYZCoord& E, const CmdXYZCoord& D, std::vector<double>* xyz);

    // The points of a text file, three numbers a line; blank lines and
    // lines beginning with "#" (after leading blanks) are skipped.  False,
    // with a "** " message, when the file is missing or unreadable, a line
    // holds no three numbers ("** invalid coordinate at line %d", the
    // points read before it), there is no point or more than kMaxPoints.
    static bool ReadFile(const CmdString& name, std::vector<double>* xyz);
};

#endif
