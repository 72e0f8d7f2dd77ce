// The reference of a run's neighbour lists as a state file carries it.
#include "engine/mdlistreference.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"

// Read begins with this call, so a block that is refused later leaves no earlier reference in
// force.
void CmdListReference::Clear()
{
    m_held = false;
    m_updates = 0;
    m_cell = CmdCrystalUnit();
    m_x.clear();
}

void CmdListReference::Take(int natoms, const double* x, const int* o2n, const CmdCrystalUnit& cell, int updates)
{
    m_x.resize(3 * (size_t)natoms);
    // Atom t comes from place o2n[t] of the internal order: with o2n[0] = 5, x[15..17] goes to
    // m_x[0..2]. Kept in topology order, the reference does not depend on how the engine arranges
    // its atoms.
    for (int t = 0; t < natoms; t++)
        for (int d = 0; d < 3; d++) m_x[3 * (size_t)t + d] = x[3 * (size_t)o2n[t] + d];
    m_cell = cell;
    m_updates = updates;
    m_held = true;
}

bool CmdListReference::Write(FILE* fp) const
{
    // Without a valid cell the six zeros are still written, so the block has a fixed size of 4 +
    // 48 + 24n bytes, 24052 for 1000 atoms.
    double p[6] = {0, 0, 0, 0, 0, 0};
    if (m_cell.IsValid()) m_cell.GetXCell(p);
    return CsysUtility::fwrite(&m_updates, 4, 1, fp, "list updates of the list reference") &&
           CsysUtility::fwrite(p, 8, 6, fp, "cell of the list reference") &&
           CsysUtility::fwrite(m_x.data(), 8, m_x.size(), fp, "positions of the list reference");
}

bool CmdListReference::Read(FILE* fp, bool swap, int natoms, int celltype)
{
    Clear();
    int updates = 0;
    double p[6];
    // A negative count would turn into a huge size_t, so it is taken as zero atoms.
    std::vector<double> x(3 * (size_t)std::max(natoms, 0));
    const long left = CsysUtility::BytesLeft(fp);
    // Checking the length up front gives one clear message for a short file. A negative left skips
    // the test and leaves it to the reads to fail.
    if (left >= 0 && (double)left < 4.0 + 48.0 + 8.0 * (double)x.size()) {
        CsysUtility::logpfs("** the list reference block of the state file is cut short: the file ends inside the "
                            "block of %d atoms\n",
                            natoms);
        return false;
    }
    if (!CsysUtility::fread(&updates, 1, fp, swap, "list updates of the list reference") ||
        !CsysUtility::fread(p, 6, fp, swap, "cell of the list reference") ||
        (!x.empty() && !CsysUtility::fread(x.data(), x.size(), fp, swap, "positions of the list reference")))
        return false;
    bool finite = updates >= 0;
    for (double v : p) finite = finite && std::isfinite(v);
    for (double v : x) finite = finite && std::isfinite(v);
    if (!finite) {
        CsysUtility::logpfs("** the list reference block of the state file is damaged: a count, a cell length or a "
                            "position that is no number\n");
        return false;
    }
    // With type -1 the six numbers are read but not used, and m_cell stays as Clear left it.
    if (celltype != -1 && (!m_cell.Init(celltype, p) || !m_cell.IsValid())) {
        CsysUtility::logpfs("** the list reference block of the state file is damaged: its cell (type %d) cannot be "
                            "set up\n",
                            celltype);
        // Init may already have changed the cell, so it is reset before the refusal.
        m_cell = CmdCrystalUnit();
        return false;
    }
    m_updates = updates;
    m_x.swap(x);
    // Set only after all checks have passed, since IsHeld and Fits rely on it.
    m_held = true;
    return true;
}

bool CmdListReference::NearPositions(const std::vector<double>& x, const char* file) const
{
    // With no reference held, a different atom count or no atoms there is nothing to compare,
    // which is not treated as damage.
    if (!m_held || m_x.size() != x.size() || x.empty()) return true;
    double reach = 0.0;
    if (m_cell.IsValid()) {
        double p[6];
        m_cell.GetXCell(p);
        // A cell of 60, 50 and 40 A gives a reach of 300 A.
        reach = 2.0 * (p[0] + p[1] + p[2]);
    } else {
        // Without a cell the widest axis counts: atoms spanning 30, 12 and 8 A give 60 A.
        for (int d = 0; d < 3; d++) {
            double lo = x[(size_t)d], hi = lo;
            for (size_t i = (size_t)d; i < x.size(); i += 3) {
                lo = std::min(lo, x[i]);
                hi = std::max(hi, x[i]);
            }
            reach = std::max(reach, 2.0 * (hi - lo));
        }
    }
    // A single atom has no extent, so without this floor the smallest move would be refused.
    reach = std::max(reach, 20.0);
    for (size_t t = 0; 3 * t < x.size(); t++) {
        const double* r = &m_x[3 * t];
        const double* q = &x[3 * t];
        const double dist = std::sqrt((r[0] - q[0]) * (r[0] - q[0]) + (r[1] - q[1]) * (r[1] - q[1]) +
                                      (r[2] - q[2]) * (r[2] - q[2]));
        if (dist <= reach) continue;
        const CmdString name =
            file && *file ? CmdString().format("the state file \"%s\"", file) : CmdString("the state file");
        CsysUtility::logpfs("** the list reference block of %s is damaged: atom %d stands at %g %g %g A there, %g A "
                            "from its position in the state (%g %g %g A), farther than any run moves it (%g A); "
                            "nothing was loaded\n",
                            name.c_str(), (int)t + 1, r[0], r[1], r[2], dist, q[0], q[1], q[2], reach);
        return false;
    }
    return true;
}
