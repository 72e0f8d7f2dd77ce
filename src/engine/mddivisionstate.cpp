// The division of a parallel run as a state file carries it.
#include "engine/mddivisionstate.h"

#include <cmath>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "engine/mddomaindecompose.h"

namespace {

// the most processes a block may name
const int kMaxProcs = 1 << 20;

// Gives false in every case, so that a failed check in Read can log its reason and leave in a
// single return statement.
bool damaged(const char* what)
{
    CsysUtility::logpfs("** the division block of the state file is damaged: %s\n", what);
    return false;
}

// fewer bytes left in the file than the block announces (nprocs 0: before
// its process count)
bool cutShort(int nprocs, int natoms)
{
    CmdString of;
    if (nprocs > 0) of.format(" of %d processes and %d atoms", nprocs, natoms);
    CsysUtility::logpfs("** the division block of the state file is cut short: the file ends inside the block%s\n",
                        of.c_str());
    return false;
}

// the file holds at least `bytes` more (true where its length is unknown)
bool holds(FILE* fp, double bytes)
{
    // The sizes come in as double because the counts are not checked against the file yet: 4 bytes
    // for each of two billion atoms would not fit an int.
    const long left = CsysUtility::BytesLeft(fp);
    return left < 0 || bytes <= (double)left;
}

// n + 1 faces from 0 to 1, each within 0..1 (the faces a run moved are in
// order but for rounding, which the division takes as it comes)
bool facesHold(const double* f, int n)
{
    // The end faces are compared exactly: equalFaces and cutShares both yield exactly 0 and 1
    // there, and Rebalance moves inner faces only.
    if (f[0] != 0.0 || f[n] != 1.0) return false;
    // The range test is negated as a whole so that a NaN, which fails both comparisons, is refused
    // too.
    for (int k = 1; k < n; k++)
        if (!(f[k] >= 0.0 && f[k] <= 1.0)) return false;
    return true;
}

}  // namespace

// A process count of 0 is what IsEmpty looks at; Read starts from this state and comes back to it
// when the faces turn out bad.
void CmdDivisionState::Clear()
{
    m_nprocs = 0;
    m_ends.clear();
    m_order.clear();
    m_grid = false;
    m_nx = m_ny = m_nz = 1;
    m_facex.clear();
    m_facey.clear();
    m_facez.clear();
}

// Copies everything it is given: ends must hold nprocs entries and n2o natoms entries.
void CmdDivisionState::Take(int nprocs, const int* ends, int natoms, const int* n2o, const CmdDomainDecompose& grid)
{
    m_nprocs = nprocs;
    m_ends.assign(ends, ends + nprocs);
    m_order.assign(n2o, n2o + natoms);
    // The grid is kept only if its boxes number exactly nprocs, the condition Read puts on a grid
    // flagged in the file. A 2 x 3 x 2 grid is kept for 12 processes; for 8 the division is held
    // without a grid and its face lists stay empty.
    m_grid = grid.m_binitiated && grid.m_nx * grid.m_ny * grid.m_nz == nprocs;
    m_nx = grid.m_nx;
    m_ny = grid.m_ny;
    m_nz = grid.m_nz;
    m_facex = m_grid ? grid.m_facex : std::vector<double>();
    m_facey = m_grid ? grid.m_facey : std::vector<double>();
    m_facez = m_grid ? grid.m_facez : std::vector<double>();
}

void CmdDivisionState::InstallGrid(CmdDomainDecompose* grid) const
{
    if (!m_grid) return;
    // Marks the grid as chosen, so that a later init without force returns at once and leaves
    // these faces in place.
    grid->m_binitiated = true;
    // The block carries no offset, so the process numbers of an installed grid begin at 0.
    grid->m_offset = 0;
    grid->m_nx = m_nx;
    grid->m_ny = m_ny;
    grid->m_nz = m_nz;
    grid->m_facex = m_facex;
    grid->m_facey = m_facey;
    grid->m_facez = m_facez;
}

// The && chain stops at the first write that fails, and the faces are tried only after everything
// before them has gone out. The order of the items is the one Read expects.
bool CmdDivisionState::Write(FILE* fp) const
{
    // The flag goes out as a 4-byte integer, since the size of a bool is not fixed by the
    // language.
    const int grid = m_grid ? 1 : 0;
    bool ok = CsysUtility::fwrite(&m_nprocs, 4, 1, fp, "number of processes of the division") &&
              CsysUtility::fwrite(m_ends.data(), 4, m_ends.size(), fp, "blocks of the division") &&
              CsysUtility::fwrite(m_order.data(), 4, m_order.size(), fp, "order of the division") &&
              CsysUtility::fwrite(&grid, 4, 1, fp, "domain grid flag");
    if (ok && m_grid) {
        const int dims[3] = {m_nx, m_ny, m_nz};
        ok = CsysUtility::fwrite(dims, 4, 3, fp, "domain grid") &&
             CsysUtility::fwrite(m_facex.data(), 8, m_facex.size(), fp, "domain faces") &&
             CsysUtility::fwrite(m_facey.data(), 8, m_facey.size(), fp, "domain faces") &&
             CsysUtility::fwrite(m_facez.data(), 8, m_facez.size(), fp, "domain faces");
    }
    return ok;
}

// The counts, block ends and order are read into locals and handed to the members only at the end;
// the faces go straight into members and are cleared again on failure. A false return therefore
// leaves the object empty.
bool CmdDivisionState::Read(FILE* fp, bool swap, int natoms)
{
    Clear();
    int P = 0;
    if (!holds(fp, 4.0)) return cutShort(0, natoms);
    if (!CsysUtility::fread(&P, 1, fp, swap, "number of processes of the division")) return false;
    if (P < 1 || P > kMaxProcs) return damaged("the number of processes");
    // Covers the P block ends, the natoms order entries and the grid flag in one test before
    // anything is allocated: 4 processes and 1000 atoms need 4 * 1005 = 4020 bytes.
    if (!holds(fp, 4.0 * ((double)P + natoms + 1))) return cutShort(P, natoms);
    std::vector<int> ends((size_t)P), order((size_t)natoms);
    if (!CsysUtility::fread(ends.data(), (unsigned long)P, fp, swap, "blocks of the division") ||
        (natoms > 0 && !CsysUtility::fread(order.data(), (unsigned long)natoms, fp, swap, "order of the division")))
        return false;
    // The ends may repeat but not fall, so a process may own no atoms: for 10 atoms the ends 3, 3,
    // 10 pass, while 3, 2, 10 are refused.
    for (int p = 0; p < P; p++)
        if (ends[(size_t)p] < (p ? ends[(size_t)p - 1] : 0) || ends[(size_t)p] > natoms)
            return damaged("a block end");
    if (ends[(size_t)P - 1] != natoms) return damaged("the last block end");
    // The order has natoms entries; if each is in range and none occurs twice, every atom occurs
    // once and the order is a permutation.
    std::vector<char> seen((size_t)natoms, 0);
    for (int t : order) {
        if (t < 0 || t >= natoms || seen[(size_t)t]) return damaged("the order");
        seen[(size_t)t] = 1;
    }
    int grid = 0;
    if (!CsysUtility::fread(&grid, 1, fp, swap, "domain grid flag")) return false;
    if (grid != 0 && grid != 1) return damaged("the domain grid flag");
    if (grid == 1) {
        int dims[3] = {0, 0, 0};
        if (!holds(fp, 12.0)) return cutShort(P, natoms);
        if (!CsysUtility::fread(dims, 3, fp, swap, "domain grid")) return false;
        if (dims[0] < 1 || dims[1] < 1 || dims[2] < 1 || (long)dims[0] * dims[1] * dims[2] != P)
            return damaged("the domain grid");
        // Counts the faces of all three axes: a 2 x 3 x 2 grid has 3 + 2 * 4 + 6 * 3 = 29 of them,
        // or 232 bytes.
        const long nf = (dims[0] + 1L) + (long)dims[0] * (dims[1] + 1) + (long)dims[0] * dims[1] * (dims[2] + 1);
        if (!holds(fp, 8.0 * nf)) return cutShort(P, natoms);
        m_facex.resize((size_t)dims[0] + 1);
        m_facey.resize((size_t)dims[0] * (dims[1] + 1));
        m_facez.resize((size_t)dims[0] * dims[1] * (dims[2] + 1));
        if (!CsysUtility::fread(m_facex.data(), m_facex.size(), fp, swap, "domain faces") ||
            !CsysUtility::fread(m_facey.data(), m_facey.size(), fp, swap, "domain faces") ||
            !CsysUtility::fread(m_facez.data(), m_facez.size(), fp, swap, "domain faces")) {
            Clear();
            return false;
        }
        // Every slab and every column has its own row of faces, each running from 0 to 1, so each
        // row is checked by itself; the loops end at the first bad one.
        bool faces = facesHold(m_facex.data(), dims[0]);
        for (int a = 0; faces && a < dims[0]; a++) faces = facesHold(&m_facey[(size_t)a * (dims[1] + 1)], dims[1]);
        for (int c = 0; faces && c < dims[0] * dims[1]; c++)
            faces = facesHold(&m_facez[(size_t)c * (dims[2] + 1)], dims[2]);
        if (!faces) {
            Clear();
            return damaged("the domain faces");
        }
        m_grid = true;
        m_nx = dims[0];
        m_ny = dims[1];
        m_nz = dims[2];
    }
    // Reached only when all checks have passed; from here on IsEmpty is false.
    m_nprocs = P;
    m_ends.swap(ends);
    m_order.swap(order);
    return true;
}
