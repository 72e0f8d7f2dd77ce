// The domain grid of a parallel run: its dimensions, the process of every
// atom and the processes of the boxes around a process's own.
#include "engine/mddomaindecompose.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "numeric/mdcrystalunit.h"

namespace {

// n + 1 equal faces from 0 to 1
void equalFaces(double* f, int n)
{
    // Dividing k by n, rather than adding up 1 / n, makes the last face exactly 1.
    for (int k = 0; k <= n; k++) f[k] = (double)k / n;
}

}  // namespace

// Starts as a single box without any faces. Until init or an installed division sets m_binitiated,
// the methods that use the faces return early.
CmdDomainDecompose::CmdDomainDecompose()
    : m_nx(1), m_ny(1), m_nz(1), m_binitiated(false), m_offset(0), m_nRoverlapMax(0), m_nSoverlapMax(0)
{
}

CmdDomainDecompose::~CmdDomainDecompose() {}

// Collects the prime factors in ascending order and then brings them to exactly three. For 60 the
// list is 2, 2, 3, 5; the two smallest merge into 4, which leaves 3, 4, 5. A count below 1 is
// treated as 1 and gives 1, 1, 1.
void CmdDomainDecompose::Factorize(int n, int* s, int* m, int* l)
{
    static const int kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
    std::vector<int> f;
    int rest = std::max(n, 1);
    if (rest != 1) {
        // A pass divides by each prime at most once, so repeated factors take further passes: 8 is
        // used up after three, and the fourth changes nothing and ends the loop.
        for (;;) {
            const int before = rest;
            for (int p : kPrimes)
                if (rest % p == 0) {
                    rest /= p;
                    f.insert(std::upper_bound(f.begin(), f.end(), p), p);
                }
            if (rest == before) break;
        }
        // What is left has no prime factor up to 47 and joins the list whole: 106 gives 2 and 53,
        // padded to 1, 2, 53.
        if (rest != 1) f.insert(std::upper_bound(f.begin(), f.end(), rest), rest);
    }
    while (f.size() < 3) f.insert(f.begin(), 1);
    // The product goes back at its sorted place, so the front two stay the smallest: 2, 2, 2, 2, 2
    // becomes 2, 2, 2, 4 and then 2, 4, 4.
    while (f.size() > 3) {
        const int prod = f[0] * f[1];
        f.erase(f.begin(), f.begin() + 2);
        f.insert(std::upper_bound(f.begin(), f.end(), prod), prod);
    }
    *s = f[0];
    *m = f[1];
    *l = f[2];
}

// The strict orders of the three edges are tested first, then the ties. Edges 50, 80, 60 meet b >
// c > a, so factors 2, 3, 4 give the grid 2 x 4 x 3.
void CmdDomainDecompose::AssignAxes(int s, int m, int l, double a, double b, double c, int* nx, int* ny, int* nz)
{
    // The ties left to this default are a = b < c, where c rightly gets the largest factor, and a
    // = c > b, where b gets the smallest.
    int x = m, y = s, z = l;  // a = b = c, and the cases that share it
    if (a > b && b > c) x = l, y = m, z = s;
    else if (a > c && c > b) x = l, y = s, z = m;
    else if (b > a && a > c) x = m, y = l, z = s;
    else if (b > c && c > a) x = s, y = l, z = m;
    else if (c > a && a > b) x = m, y = s, z = l;
    else if (c > b && b > a) x = s, y = m, z = l;
    else if (a == b && c < a) x = m, y = l, z = s;
    else if (a == c && b > a) x = m, y = l, z = s;
    else if (b == c && a > b) x = l, y = m, z = s;
    else if (b == c && a < b) x = s, y = m, z = l;
    *nx = x;
    *ny = y;
    *nz = z;
}

bool CmdDomainDecompose::init(bool force, const CmdCrystalUnit* cell, int n, int offset, int nx, int ny, int nz,
                              bool report)
{
    // Keeping an initiated grid also keeps faces that Rebalance has moved or a state file has
    // installed; going on would reset them to equal boxes.
    if (!force && m_binitiated) return true;
    m_binitiated = true;
    m_offset = offset;
    // Dimensions that are not all positive or do not multiply to n are passed over without a
    // message, and the grid is chosen below instead.
    if (nx > 0 && ny > 0 && nz > 0 && nx * ny * nz == n) {
        m_nx = nx;
        m_ny = ny;
        m_nz = nz;
        if (report) CsysUtility::logpf("## domain decomposing dimensions %d %d %d\n", m_nx, m_ny, m_nz);
        ResetFaces();
        return true;
    }
    // The cube root is rounded to the nearest integer and then checked exactly, so a rounding
    // error in cbrt does no harm. 27 gives 3 and passes; 12 gives 2, whose cube is 8, and goes on
    // to be factorised as 2, 2, 3.
    const int k = (int)std::lround(std::cbrt((double)std::max(n, 1)));
    if (k * k * k == n) {
        m_nx = m_ny = m_nz = k;
    } else {
        int s, m, l;
        Factorize(n, &s, &m, &l);
        AssignAxes(s, m, l, cell->GetXTLA(), cell->GetXTLB(), cell->GetXTLC(), &m_nx, &m_ny, &m_nz);
    }
    if (report) CsysUtility::logpf("## domain decompose dimension %d %d %d\n", m_nx, m_ny, m_nz);
    ResetFaces();
    return true;
}

// Lays out the face arrays as the other methods index them: the row of slab a begins at a * (ny +
// 1), and that of column c = ix * ny + iy at c * (nz + 1). It must run after every change of the
// dimensions, since it also sets the lengths.
void CmdDomainDecompose::ResetFaces()
{
    m_facex.assign((size_t)m_nx + 1, 0.0);
    m_facey.assign((size_t)m_nx * (m_ny + 1), 0.0);
    m_facez.assign((size_t)m_nx * m_ny * (m_nz + 1), 0.0);
    equalFaces(&m_facex[0], m_nx);
    for (int a = 0; a < m_nx; a++) equalFaces(&m_facey[(size_t)a * (m_ny + 1)], m_ny);
    for (int c = 0; c < m_nx * m_ny; c++) equalFaces(&m_facez[(size_t)c * (m_nz + 1)], m_nz);
}

namespace {

// the box of fraction s between the faces f[0..n] (0 below, n - 1 above)
inline int boxOf(double s, const double* f, int n)
{
    // Counts the inner faces at or below s; the end faces are left out of the search, which
    // confines the result to 0..n - 1. With faces 0, 0.25, 0.5, 0.75, 1 a fraction of 0.5 gives
    // box 2, 1.2 gives box 3 and -0.1 gives box 0.
    return (int)(std::upper_bound(f + 1, f + n, s) - (f + 1));
}

const int kBins = 256;  // histogram bins along an axis of the cell

inline int binOf(double s)
{
    // The limits are applied before the cast to int: a fraction of 1.0 gives 256 and is put in bin
    // 255, and anything below 0 goes to bin 0.
    const double b = std::floor(s * kBins);
    return b < 0.0 ? 0 : (b >= kBins ? kBins - 1 : (int)b);
}

// n + 1 faces cutting the weight histogram h (kBins bins of [0, 1]) into n
// equal shares, each face placed inside its bin as if the bin's weight lay
// evenly over it
void cutShares(const double* h, int n, double* f)
{
    double total = 0.0;
    for (int b = 0; b < kBins; b++) total += h[b];
    // Without weight there are no shares to cut, and equal faces are returned; the negated test
    // catches a NaN total as well.
    if (!(total > 0.0)) {
        equalFaces(f, n);
        return;
    }
    f[0] = 0.0;
    f[n] = 1.0;
    int b = 0;
    double below = 0.0;  // weight of the bins before b
    // The targets rise with k, so b and below carry on from one face to the next and the bins are
    // passed once. With weight 1 in bin 0, 3 in bin 1 and n = 2, the target is 2: bin 0 is passed,
    // a third of bin 1 is needed, and the face lands at (1 + 1/3) / 256.
    for (int k = 1; k < n; k++) {
        const double target = total * k / n;
        while (b < kBins - 1 && below + h[b] < target) below += h[b++];
        const double part = h[b] > 0.0 ? std::min(1.0, std::max(0.0, (target - below) / h[b])) : 0.0;
        // The bound by the previous face keeps the faces from descending, which the binary search
        // in boxOf relies on.
        f[k] = std::max(f[k - 1], std::min(1.0, (b + part) / kBins));
    }
}

}  // namespace

// Shifts the cell's centre to 0.5: in a rectangular cell with an edge of 40 centred at 0, a
// coordinate of 10 gives 0.75. Nothing is wrapped, so a point outside the cell gets a fraction
// below 0 or above 1, which boxOf and binOf bring to the nearest end.
void CmdDomainDecompose::Fractions(const CmdCrystalUnit* cell, const double* p, double* s)
{
    double c[3];
    cell->GetBoxCenter(c);
    if (cell->IsRectangularBox()) {
        const double L[3] = {cell->GetA(), cell->GetB(), cell->GetC()};
        for (int d = 0; d < 3; d++) s[d] = (p[d] - c[d]) / L[d] + 0.5;
        return;
    }
    double inv[9];
    cell->GetXtlInvMatrix(inv);
    const double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    for (int d = 0; d < 3; d++) s[d] = inv[3 * d] * r[0] + inv[3 * d + 1] * r[1] + inv[3 * d + 2] * r[2] + 0.5;
}

bool CmdDomainDecompose::MakeDividing(const CmdCrystalUnit* cell, int* procOf, int first, int end,
                                      const double* x) const
{
    if (!m_binitiated || !cell || !cell->IsValid()) return false;
    for (int i = first; i < end; i++) {
        // Positions count from the first atom of the range, whereas procOf is indexed by the
        // atom's number itself.
        const double* p = x + 3 * (size_t)(i - first);
        // A NaN compares false with every face and would otherwise land unnoticed in the last box.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            CsysUtility::logpfs("** atom %d has a coordinate that is not a number: the atoms cannot be divided\n",
                                i + 1);
            return false;
        }
        double s[3];
        Fractions(cell, p, s);
        // The axes must be taken in this order: the second axis uses the faces of the slab just
        // found, the third those of the column.
        const int ix = boxOf(s[0], &m_facex[0], m_nx);
        const int iy = boxOf(s[1], &m_facey[(size_t)ix * (m_ny + 1)], m_ny);
        const int iz = boxOf(s[2], &m_facez[((size_t)ix * m_ny + iy) * (m_nz + 1)], m_nz);
        // The third axis runs fastest: in a 2 x 3 x 2 grid, box (1, 2, 0) is number 1 * 6 + 2 * 2
        // + 0 = 10. walkOffsets undoes this numbering.
        procOf[i] = m_offset + ix * m_ny * m_nz + iy * m_nz + iz;
    }
    return true;
}

// Works in three rounds of histogram, sum over the processes and new faces, each round sorting the
// atoms by the faces the previous one has moved. All processes must enter it with the same grid,
// faces and step, because the sums are collective and their lengths follow from the grid.
void CmdDomainDecompose::Rebalance(const CmdCrystalUnit* cell, int n, const double* x, const double* w, double step)
{
    if (!m_binitiated || !cell || !cell->IsValid()) return;
    std::vector<double> s(3 * (size_t)std::max(n, 0));
    for (int i = 0; i < n; i++) Fractions(cell, x + 3 * (size_t)i, &s[3 * (size_t)i]);
    std::vector<double> h;
    // the slabs along the first axis
    h.assign(kBins, 0.0);
    for (int i = 0; i < n; i++) h[(size_t)binOf(s[3 * (size_t)i])] += w[i];
    CmpiUtility::MpiAllSummation(h.data(), kBins);
    // Tested on the summed histogram, so that all processes return here together; a test on a
    // process's own weights could leave the others waiting in the next sum.
    double total = 0.0;
    for (double v : h) total += v;
    if (!(total > 0.0)) return;
    // each face moves the given part of the way to where the weights put it
    std::vector<double> cut;
    // Only the inner faces move: a face at 0.5 whose share puts it at 0.3 goes to 0.4 with step
    // 0.5. A slab or column without weight is drawn towards equal faces, which is what cutShares
    // returns for it.
    auto place = [&](const double* hist, int nb, double* f) {
        cut.resize((size_t)nb + 1);
        cutShares(hist, nb, cut.data());
        for (int k = 1; k < nb; k++) f[k] += step * (cut[(size_t)k] - f[k]);
    };
    place(h.data(), m_nx, &m_facex[0]);
    // the columns of every slab
    std::vector<int> ix((size_t)std::max(n, 0)), iy((size_t)std::max(n, 0));
    h.assign((size_t)m_nx * kBins, 0.0);
    for (int i = 0; i < n; i++) {
        // Uses the slab faces just moved, so the columns are balanced for the atoms the slab will
        // hold from now on.
        ix[(size_t)i] = boxOf(s[3 * (size_t)i], &m_facex[0], m_nx);
        h[(size_t)ix[(size_t)i] * kBins + binOf(s[3 * (size_t)i + 1])] += w[i];
    }
    CmpiUtility::MpiAllSummation(h.data(), (int)h.size());
    for (int a = 0; a < m_nx; a++) place(&h[(size_t)a * kBins], m_ny, &m_facey[(size_t)a * (m_ny + 1)]);
    // the boxes of every column
    h.assign((size_t)m_nx * m_ny * kBins, 0.0);
    for (int i = 0; i < n; i++) {
        const int a = ix[(size_t)i];
        iy[(size_t)i] = boxOf(s[3 * (size_t)i + 1], &m_facey[(size_t)a * (m_ny + 1)], m_ny);
        h[((size_t)a * m_ny + iy[(size_t)i]) * kBins + binOf(s[3 * (size_t)i + 2])] += w[i];
    }
    // One sum covers the histograms of all columns, kBins values for each in the order of the
    // column number.
    CmpiUtility::MpiAllSummation(h.data(), (int)h.size());
    for (int c = 0; c < m_nx * m_ny; c++) place(&h[(size_t)c * kBins], m_nz, &m_facez[(size_t)c * (m_nz + 1)]);
}

// ------------------------------------------------------ neighbouring boxes

// visit(process, recorded) for every offset (dx, dy, dz) of the reach from
// box c, dz fastest, (0, 0, 0) left out: recorded is true when the
// offset's opposite was not on the record yet (the offset then goes on
// it); the walk stops when visit returns true.
template <class Visit> void CmdDomainDecompose::walkOffsets(int c, const int* reach, Visit visit) const
{
    const int wx = 2 * reach[0] + 1, wy = 2 * reach[1] + 1, wz = 2 * reach[2] + 1;
    std::vector<char> record((size_t)wx * wy * wz, 0);
    auto slot = [&](int dx, int dy, int dz) {
        // Shifts each offset by the reach to make the index non-negative: for a reach of 1 on
        // every axis, (-1, -1, -1) is slot 0, the centre 13 and (1, 1, 1) slot 26.
        return ((size_t)(dx + reach[0]) * wy + (size_t)(dy + reach[1])) * wz + (size_t)(dz + reach[2]);
    };
    // The remainder of a negative number is negative in C++, hence the second step: -1 among 4
    // boxes gives -1, then 3.
    auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    const int ix = c / (m_ny * m_nz), iy = (c / m_nz) % m_ny, iz = c % m_nz;
    for (int dx = -reach[0]; dx <= reach[0]; dx++)
        for (int dy = -reach[1]; dy <= reach[1]; dy++)
            for (int dz = -reach[2]; dz <= reach[2]; dz++) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                // The opposite of an offset ahead of the centre comes later in the walk, so the
                // first half is recorded and the second is not: 13 and 13 offsets for a reach of
                // 1.
                const bool recorded = !record[slot(-dx, -dy, -dz)];
                if (recorded) record[slot(dx, dy, dz)] = 1;
                const int p = m_offset + wrap(ix + dx, m_nx) * m_ny * m_nz + wrap(iy + dy, m_ny) * m_nz +
                              wrap(iz + dz, m_nz);
                if (visit(p, recorded)) return;
            }
}

bool CmdDomainDecompose::SetupNeighbouringNodes(const CmdCrystalUnit* cell, double cutoff)
{
    return SetupNeighbouringNodes(cell, cutoff, CmpiUtility::GetNodeID());
}

bool CmdDomainDecompose::SetupNeighbouringNodes(const CmdCrystalUnit* cell, double cutoff, int rank)
{
    // every neighbour listed walks the (2 reach + 1)^3 offsets again: a
    // reach beyond this many boxes (far beyond the grid of any run) is
    // refused rather than walked for hours
    const double kMaxReach = 16.0;
    const int self = rank - m_offset;
    if (!m_binitiated || !cell || !cell->IsValid() || self < 0 || self >= m_nx * m_ny * m_nz) return false;
    const double edge[3] = {cell->GetXTLA(), cell->GetXTLB(), cell->GetXTLC()};
    const int boxes[3] = {m_nx, m_ny, m_nz};
    int reach[3];
    for (int d = 0; d < 3; d++) {
        // The cutoff measured in equal boxes: 20 along an edge of 60 cut into 4 gives 1.33, hence
        // a reach of 2.
        const double r = cutoff / edge[d] * boxes[d];
        if (!(cutoff >= 0.0 && r >= 0.0 && r < kMaxReach)) return false;  // also a cutoff that is no number
        reach[d] = (int)r + 1;
    }

    // The old lists are dropped only now that every check has passed, so a false return leaves
    // them as they were.
    m_rnodes.clear();
    m_snodes.clear();
    walkOffsets(self, reach, [&](int p, bool recorded) {
        // Returning false lets the walk cover the whole reach. With two boxes on an axis, the
        // offsets -1 and 1 lead to the same process, which is then listed on both sides.
        if (p != rank) (recorded ? m_rnodes : m_snodes).push_back(p);
        return false;
    });
    const int nr = (int)m_rnodes.size(), ns = (int)m_snodes.size();
    // The flags are reallocated only when the list outgrows them, so the array can be longer than
    // the list; just the first nr entries are cleared and valid.
    if (nr > m_nRoverlapMax) {
        m_Roverlap.reset(new bool[(size_t)nr]);
        m_nRoverlapMax = nr;
    }
    if (ns > m_nSoverlapMax) {
        m_Soverlap.reset(new bool[(size_t)ns]);
        m_nSoverlapMax = ns;
    }
    SetZero(m_Roverlap.get(), nr);
    SetZero(m_Soverlap.get(), ns);
    // Repeats the walk as the neighbour would make it and stops at the first recorded offset that
    // leads back to this process.
    for (int i = 0; i < nr; i++)
        walkOffsets(m_rnodes[(size_t)i] - m_offset, reach, [&](int p, bool recorded) {
            if (!recorded || p != rank) return false;
            m_Roverlap[(size_t)i] = true;
            return true;
        });
    // The same from the other side: here only offsets that were not recorded count.
    for (int i = 0; i < ns; i++)
        walkOffsets(m_snodes[(size_t)i] - m_offset, reach, [&](int p, bool recorded) {
            if (recorded || p != rank) return false;
            m_Soverlap[(size_t)i] = true;
            return true;
        });
    return true;
}
