// The reference of a run's neighbour lists as a state file carries it.
#include "engine/mdlistreference.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"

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
    for (int t = 0; t < natoms; t++)
        for (int d = 0; d < 3; d++) m_x[3 * (size_t)t + d] = x[3 * (size_t)o2n[t] + d];
    m_cell = cell;
    m_updates = updates;
    m_held = true;
}

bool CmdListReference::Write(FILE* fp) const
{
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
    std::vector<double> x(3 * (size_t)std::max(natoms, 0));
    const long left = CsysUtility::BytesLeft(fp);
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
    if (celltype != -1 && (!m_cell.Init(celltype, p) || !m_cell.IsValid())) {
        CsysUtility::logpfs("** the list reference block of the state file is damaged: its cell (type %d) cannot be "
                            "set up\n",
                            celltype);
        m_cell = CmdCrystalUnit();
        return false;
    }
    m_updates = updates;
    m_x.swap(x);
    m_held = true;
    return true;
}
