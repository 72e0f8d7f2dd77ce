// The probe points of a potential map (see the header).
#include "trajectory/mdcalcpoints.h"

#include <cmath>

#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "base/predef.h"

// Builds the list of probe points as one flat array of doubles, x, y, z per point, either from a
// regular grid or from a text file. Both ways log a message and return false on bad input, and
// both hold the list to kMaxPoints points. The grid is checked completely before the output is
// touched, so a refused grid leaves the old contents. The file reader clears the output first and
// may leave the points read so far when it fails.
bool CmdCalcPoints::Grid(const CmdXYZCoord& S, const CmdXYZCoord& E, const CmdXYZCoord& D, std::vector<double>* xyz)
{
    static const char* const kBad[3] = {"** Invalid x direction range and stride\n",
                                        "** Invalid y direction range and stride\n",
                                        "** Invalid z direction range and stride\n"};
    const double s[3] = {S.x, S.y, S.z}, e[3] = {E.x, E.y, E.z}, d[3] = {D.x, D.y, D.z};
    long long count[3];
    double total = 1.0;
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(s[a]) || !std::isfinite(e[a]) || !std::isfinite(d[a]) ||
            (d[a] > MACEPSILONd && e[a] < s[a])) {
            CsysUtility::logpf("%s", kBad[a]);
            return false;
        }
        // a spacing that walks away from the end gives no point: refused
        // before anything is sized by it
        const double c = std::fabs(d[a]) <= MACEPSILONd ? 1.0 : std::trunc((e[a] - s[a]) / d[a]) + 1.0;
        if (!(c >= 1.0)) {
            CsysUtility::logpf("%s", kBad[a]);
            return false;
        }
        total *= c;
        // Capped before the cast, since converting a double too large for long long is undefined.
        // Every factor is at least 1, so a capped count also pushes total over the limit and never
        // reaches the loops.
        count[a] = c <= (double)kMaxPoints ? (long long)c : kMaxPoints + 1;
    }
    if (!(total <= (double)kMaxPoints)) {
        CsysUtility::logpfs("** the grid would hold %g points, more than %lld\n", total, kMaxPoints);
        return false;
    }
    CsysUtility::logpf("Total %lldx%lldx%lld grids\n", count[0], count[1], count[2]);
    xyz->clear();
    xyz->reserve(3 * (size_t)total);
    for (long long i = 0; i < count[0]; i++)
        for (long long j = 0; j < count[1]; j++)
            for (long long k = 0; k < count[2]; k++) {
                // Computed from the index, not by repeated adding, so rounding errors do not build
                // up along an axis.
                xyz->push_back(s[0] + (double)i * d[0]);
                xyz->push_back(s[1] + (double)j * d[1]);
                xyz->push_back(s[2] + (double)k * d[2]);
            }
    return true;
}

bool CmdCalcPoints::ReadFile(const CmdString& name, std::vector<double>* xyz)
{
    xyz->clear();
    if (!CsysUtility::IsFileExist(name.c_str())) {
        CsysUtility::logpfs("** no file %s foune\n", name.c_str());
        return false;
    }
    CmdTxtFile f;
    if (!f.Open(name)) {
        CsysUtility::logpfs("** failed to open file %s for reading\n", name.c_str());
        return false;
    }
    CmdString line;
    for (bool got = f.GetFirstLine(&line); got; got = f.GetNextLine(&line)) {
        line.trimleft();
        if (line.isEmpty() || line.c_str()[0] == '#') continue;
        double p[3];
        const long long npoints = (long long)(xyz->size() / 3);
        if (!line.toReal3(&p[0], &p[1], &p[2]) || !std::isfinite(p[0]) || !std::isfinite(p[1]) ||
            !std::isfinite(p[2])) {
            CsysUtility::logpfs("** invalid coordinate at line %lld\n", npoints);
            return false;
        }
        // Tested before the insert, so a file with exactly kMaxPoints points is accepted.
        if (npoints >= kMaxPoints) {
            CsysUtility::logpfs("** file %s holds more than %lld points\n", name.c_str(), kMaxPoints);
            return false;
        }
        xyz->insert(xyz->end(), p, p + 3);
    }
    // A read error may end the loop just as the end of the file does; without this test a
    // truncated list would pass as complete.
    if (f.Failed()) {
        CsysUtility::logpfs("** failed on reading file %s\n", name.c_str());
        return false;
    }
    if (xyz->empty()) {
        CsysUtility::logpfs("** no points found in file %s\n", name.c_str());
        return false;
    }
    return true;
}
