// Probe points: residues near a point, potential-map points and their table.
#include "engine/mdprobes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mdnumtext.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "base/predef.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"

namespace coreprobe {

// ------------------------------------------------------- residues near a point

std::vector<tnear_> FindNears(const double* x, const double* mass, const int* o2n, int natoms, const CmdPSF* psf,
                              const CmdXYZCoord& point, double radius, bool contiguous)
{
    std::vector<tnear_> out;
    std::vector<int> all((size_t)std::max(natoms, 0));
    // The grouping takes a list of system indices; the identity list hands it the whole system.
    for (int a = 0; a < natoms; ++a) all[(size_t)a] = a;
    for (const CmdPSF_AtomGroup& g : psf->GetGroupsByResid(all, contiguous)) {
        // An empty group has no first atom for g[0] to name.
        if (g.size() == 0) continue;
        // The group holds system indices while x and mass are in internal order, so o2n has to go
        // along.
        const CmdXYZCoord d = g.GetMassCenter(x, mass, o2n) - point;
        const double r = std::sqrt(d.Dot(d));
        if (r < radius) out.push_back({r, g[0]});
    }
    return out;
}

void LogNears(const std::vector<tnear_>& nears, const CmdPSF* psf)
{
    for (const tnear_& n : nears) CsysUtility::logpf(" dist=%10.3f %s\n", n.dist, psf->GetAtomResidDesc(n.first).c_str());
}

// ------------------------------------------------------------------ grid

bool GridPoints(const CmdXYZCoord& start, const CmdXYZCoord& end, const CmdXYZCoord& stride, int counts[3],
                std::vector<double>* pts)
{
    const double s0[3] = {start.x, start.y, start.z}, e0[3] = {end.x, end.y, end.z};
    const double h[3] = {stride.x, stride.y, stride.z};
    const char axes[3] = {'x', 'y', 'z'};
    // Kept as a double because the product of three counts, each up to 1e8, could overflow an
    // integer.
    double total = 1.0;
    for (int d = 0; d < 3; ++d) {
        bool bad = !(std::isfinite(s0[d]) && std::isfinite(e0[d]) && std::isfinite(h[d]));
        double n = 1.0;
        // A stride of practically zero skips the division and leaves n at 1, so the axis stays at
        // its start whatever the end is.
        if (!bad && std::fabs(h[d]) > MACEPSILONd) {
            // negative when the stride points away from the end
            const double q = (e0[d] - s0[d]) / h[d];
            // The quotient is bounded before it is converted to int. The negated form refuses
            // everything that does not pass both comparisons.
            bad = !(q >= 0.0 && q < kMaxPoints);
            // The added one is the start point: from 0 to 1 by 0.25 gives q = 4 and 5 points, end
            // included; by 0.3 it gives q = 3.33 and 4 points, the last at 0.9.
            if (!bad) n = std::trunc(q) + 1.0;
        }
        total *= n;
        // The limit is tested after each axis, so the message names the axis that exceeds it: 1000
        // points on each axis pass x and y (1e6) and fail at z (1e9).
        if (bad || total > kMaxPoints) {
            CsysUtility::logpf("** Invalid %c direction range and stride\n", axes[d]);
            return false;
        }
        counts[d] = (int)n;
    }
    pts->clear();
    pts->reserve((size_t)3 * (size_t)total);
    for (int i = 0; i < counts[0]; ++i)
        for (int j = 0; j < counts[1]; ++j)
            for (int k = 0; k < counts[2]; ++k) {
                // Each coordinate is computed from its index and not by adding strides up, so
                // rounding errors do not accumulate along an axis.
                pts->push_back(s0[0] + i * h[0]);
                pts->push_back(s0[1] + j * h[1]);
                pts->push_back(s0[2] + k * h[2]);
            }
    return true;
}

// ----------------------------------------------------------- points file

namespace {

// three numbers, separated by blanks, tabs or commas, optionally in
// parentheses; nothing else on the line.  Each is read whole, as the files
// write numbers (base/mdnumtext.h): "1.5.2", "1abc", hexadecimal numbers,
// nan and inf are refused, never read in part.  False, with *why, for a
// line that is no point.
bool parsePoint(CmdString line, double v[3], std::string* why)
{
    // Commas and tabs become blanks, and the splitting below skips runs of blanks, so "1,2,3" and
    // "1, 2, 3" give the same words.
    line.replace(",", " ", true);
    line.replace("\t", " ", true);
    line.trim();
    // The trim has to come first, or an outer blank would hide a parenthesis from these tests.
    if (line.len() > 0 && line[0] == '(') line.removeleft(1);
    if (line.isEndWith(')')) line.removelast(1);
    std::vector<std::string> words;
    const std::string t(line.c_str());
    // After the last word b is npos; the next search from there finds nothing and ends the loop.
    for (size_t a = t.find_first_not_of(' '); a != std::string::npos; a = t.find_first_not_of(' ', a)) {
        const size_t b = t.find(' ', a);
        words.push_back(t.substr(a, b == std::string::npos ? std::string::npos : b - a));
        a = b;
    }
    // At most three words are converted, since v has room for three. The count is tested
    // afterwards, so "1 x" complains about x, while "1 2 3 4" complains about 4 numbers.
    for (size_t k = 0; k < words.size() && k < 3; ++k)
        if (ReadRealField(words[k], &v[k]) != NUM_OK) {
            *why = "\"" + words[k] + "\" is not a number";
            return false;
        }
    if (words.size() != 3) {
        *why = std::to_string(words.size()) + " numbers where a point has 3";
        return false;
    }
    return true;
}

}  // namespace

bool ReadPointsFile(const CmdString& path, std::vector<double>* pts)
{
    // The list is emptied before anything can fail, but a later bad line leaves the points read so
    // far in it; callers may use it only after true.
    pts->clear();
    if (!CsysUtility::IsFileExist(path.c_str())) {
        CsysUtility::logpfs("** no file %s foune\n", path.c_str());
        return false;
    }
    CmdTxtFile file;
    if (!file.Open(path)) {
        CsysUtility::logpfs("** failed to open file %s for reading\n", path.c_str());
        return false;
    }
    CmdString line;
    long lineno = 0;  // of the line in hand, from 1
    file.GetFirstLine(&line);
    for (; !file.eof(); file.GetNextLine(&line)) {
        ++lineno;
        line.trimleft();
        if (line.len() == 0 || line[0] == '#') continue;
        double v[3];
        const int nread = (int)(pts->size() / 3);
        std::string why;
        if (!parsePoint(line, v, &why)) {
            // the count of points read before the line, then the line itself
            CsysUtility::logpfs("** invalid coordinate at line %d: %s (line %ld of %s)\n", nread, why.c_str(), lineno,
                                path.c_str());
            return false;
        }
        if (nread + 1 > kMaxPoints) {
            CsysUtility::logpfs("** too many points in file %s\n", path.c_str());
            return false;
        }
        pts->insert(pts->end(), v, v + 3);
    }
    // Asked after the loop so that a read that broke off is not taken for a shorter but complete
    // list.
    if (file.Failed()) {
        CsysUtility::logpfs("** failed to open file %s for reading\n", path.c_str());
        return false;
    }
    if (pts->empty()) {
        CsysUtility::logpfs("** no points found in file %s\n", path.c_str());
        return false;
    }
    return true;
}

bool MapPoints(const CmdString& infile, const CmdXYZCoord& start, const CmdXYZCoord& end, const CmdXYZCoord& stride,
               std::vector<double>* pts)
{
    // A refused file ends the call; there is no fallback to the grid settings.
    if (infile.isNotEmpty()) {
        if (!ReadPointsFile(infile, pts)) return false;
    } else {
        int n[3];
        if (!GridPoints(start, end, stride, n, pts)) return false;
        CsysUtility::logpf("Total %dx%dx%d grids\n", n[0], n[1], n[2]);
    }
    CsysUtility::logpf("Total %d points\n", (int)(pts->size() / 3));
    return true;
}

// ---------------------------------------------- probes on top of atoms

namespace {

// CoincidentProbes looks at most one cell to either side of an atom, so tol must not be larger
// than this edge.
const double kCell = 1.0;           // Angstrom: cells of the probe lookup
// Adding 2^20 maps the cell numbers -1048576 to 1048575 onto 0 to 2097151, which just fit in 21
// bits.
const int64_t kOff = (int64_t)1 << 20;

// Packs three cell numbers of 21 bits into one non-negative 63-bit key. The point (0.5, -0.5, 2.3)
// lies in cells 0, -1 and 2, stored as 1048576, 1048575 and 1048578.
int64_t cellKey(double x, double y, double z, int dx, int dy, int dz)
{
    const double c[3] = {x, y, z};
    const int dd[3] = {dx, dy, dz};
    int64_t key = 0;
    for (int d = 0; d < 3; ++d) {
        double f = std::floor(c[d] / kCell) + dd[d];
        // Points beyond the range share the outermost cell. That only adds candidates, as the
        // caller still tests the true distance.
        f = std::min(std::max(f, (double)-kOff), (double)(kOff - 1));
        key = (key << 21) | ((int64_t)f + kOff);
    }
    return key;
}

}  // namespace

std::vector<std::pair<int, int>> CoincidentProbes(const std::vector<double>& probes, const double* x, int natoms,
                                                  const CmdCrystalUnit* cell, double tol)
{
    std::vector<std::pair<int, int>> hits;
    const int np = (int)(probes.size() / 3);
    // The early return also protects the box below, which starts from the first probe.
    if (np == 0 || natoms <= 0) return hits;
    std::vector<std::pair<int64_t, int>> keys((size_t)np);
    double lo[3] = {probes[0], probes[1], probes[2]}, hi[3] = {lo[0], lo[1], lo[2]};
    for (int p = 0; p < np; ++p) {
        const double* q = &probes[(size_t)3 * p];
        keys[(size_t)p] = {cellKey(q[0], q[1], q[2], 0, 0, 0), p};
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], q[d]);
            hi[d] = std::max(hi[d], q[d]);
        }
    }
    // Sorting brings the probes of one cell together, which the binary search below depends on.
    std::sort(keys.begin(), keys.end());
    const bool periodic = cell && cell->IsValid();
    const int T = periodic ? cell->GetNumImgTrans() : 0;
    const double* tr = periodic ? cell->GetImgTransMat() : nullptr;
    // Here t = -1 stands for the atom itself and 0 to T - 1 for its images, so without a valid
    // cell the loop runs once per atom.
    for (int a = 0; a < natoms; ++a)
        for (int t = -1; t < T; ++t) {
            double y[3];
            for (int d = 0; d < 3; ++d) y[d] = x[3 * a + d] + (t < 0 ? 0.0 : tr[3 * t + d]);
            bool inside = true;
            // Whatever lies outside the probes' box widened by tol cannot be a hit, which spares
            // most far atoms and images the lookup.
            for (int d = 0; d < 3; ++d) inside = inside && y[d] >= lo[d] - tol && y[d] <= hi[d] + tol;
            if (!inside) continue;
            // a neighbour cell only where y lies within tol of its face:
            // one lookup for almost every atom instead of 27
            int from[3], to[3];
            for (int d = 0; d < 3; ++d) {
                // f is the position within the cell, from 0 to 1 A. With tol = 0.1, y = 3.05 gives
                // f = 0.05 and searches cells 2 and 3; y = 3.5 searches cell 3 alone.
                const double f = y[d] - std::floor(y[d] / kCell) * kCell;
                from[d] = f < tol ? -1 : 0;
                to[d] = kCell - f < tol ? 1 : 0;
            }
            for (int dx = from[0]; dx <= to[0]; ++dx)
                for (int dy = from[1]; dy <= to[1]; ++dy)
                    for (int dz = from[2]; dz <= to[2]; ++dz) {
                        const int64_t key = cellKey(y[0], y[1], y[2], dx, dy, dz);
                        // Probe indices start at 0, so the pair with -1 sorts before every entry
                        // of this key and the search lands on the first one.
                        auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(key, -1));
                        for (; it != keys.end() && it->first == key; ++it) {
                            const double* q = &probes[(size_t)3 * it->second];
                            const double r2 = (q[0] - y[0]) * (q[0] - y[0]) + (q[1] - y[1]) * (q[1] - y[1]) +
                                              (q[2] - y[2]) * (q[2] - y[2]);
                            if (r2 < tol * tol) hits.push_back({it->second, a});
                        }
                    }
        }
    // Sorting puts the probes in ascending order and makes equal pairs adjacent for unique. A pair
    // can occur twice when two images of an atom are close to one probe, or when clamping gives
    // neighbouring cells the same key.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    return hits;
}

// ------------------------------------------------------------ the table

namespace {

void tableToLog(const std::vector<double>& pts, const std::vector<double>& pot)
{
    // The loop follows pot, so pts must hold three coordinates for each potential. A potential of
    // 10 kcal/mol/e is printed as 0.433631.
    for (size_t p = 0; p < pot.size(); ++p)
        CsysUtility::logp("%g %g %g %g\n", pts[3 * p], pts[3 * p + 1], pts[3 * p + 2], pot[p] * kVoltPerKcal);
}

}  // namespace

bool WriteVoltageTable(const CmdString& path, const std::vector<double>& pts, const std::vector<double>& pot)
{
    if (path.isEmpty()) {
        tableToLog(pts, pot);
        return true;
    }
    CsysOutFile out;
    // A file that cannot be opened sends the table to the log and still returns true, so true does
    // not prove that the file was written.
    if (!out.Open(path.c_str(), CsysUtility::m_mainargv.backup, true)) {
        tableToLog(pts, pot);
        return true;
    }
    for (size_t p = 0; p < pot.size(); ++p)
        if (std::fprintf(out.fp(), "%g %g %g %g\n", pts[3 * p], pts[3 * p + 1], pts[3 * p + 2], pot[p] * kVoltPerKcal) <
            0) {
            // A negative result from fprintf is a failed write. It is recorded through fail() and
            // the loop stops, leaving the report to the one place after Commit.
            out.fail();
            break;
        }
    // Commit has to be tested even when each fprintf succeeded, since buffered output may fail
    // only when it is flushed.
    if (!out.Commit()) {
        CsysUtility::errorp("** failed on writing file \"%s\"%s\n", path.c_str(),
                            CsysUtility::ErrorCause(out.error()).c_str());
        return false;
    }
    return true;
}

}  // namespace coreprobe
