// Placement of domain centres by repulsion and steepest descent.
#include "engine/mddomaindividing.h"

#include <algorithm>
#include <cmath>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "numeric/mdcrystalunit.h"

namespace {

// Exponent for the cube roots that init takes with std::pow.
const double kThird = 0.3333333333333333;
const int kReach = 2;  // cells searched on each side: the block is 5 x 5 x 5

// Every point of the cells within kReach of the cell of p (clipped to the
// grid; nothing when p lies further outside), cell by cell, ascending
// within a cell.
template <class F> void forBlock(const CmdCore_CubicGrids& g, const double* p, F f)
{
    int dim[3];
    g.GetDimensions(dim, dim + 1, dim + 2);
    int lo[3], hi[3];
    for (int d = 0; d < 3; ++d) {
        // The cell number is kept in 64 bits until the range test has passed; only then is the
        // cast to int sure to fit. With 10 cells, a point in cell -2 still searches cell 0, while
        // one in cell -3 finds nothing.
        const int64_t c = g.GetRawCell(p[d], d);
        if (c < -kReach || c > dim[d] - 1 + kReach) return;
        lo[d] = std::max((int)c - kReach, 0);
        hi[d] = std::min((int)c + kReach, dim[d] - 1);
    }
    // The entries are point indices sorted by cell, so one run from the first cell of a z row to
    // the end of its last covers the whole row.
    const int* e = g.GetEntries();
    for (int ix = lo[0]; ix <= hi[0]; ++ix)
        for (int iy = lo[1]; iy <= hi[1]; ++iy) {
            // the cells of one z row are contiguous
            const int end = g.GetCellEnd(g.GetCellIndex(ix, iy, hi[2]));
            for (int j = g.GetCellBegin(g.GetCellIndex(ix, iy, lo[2])); j < end; ++j) f(e[j]);
        }
}

}  // namespace

// ------------------------------------------------------------ the class

CmdDomainDividing::CmdDomainDividing()
    : m_n(0), m_cutoff(0.0), m_rms(0.0), m_rmean(0.0), m_rmin(0.0), m_rmax(0.0)
{
}

CmdDomainDividing::~CmdDomainDividing() {}

// Sets the centres out on a cubic lattice as the starting point of the descent. With a bad count
// or cell it returns with nothing changed, so m_n stays 0 in a fresh object, which is what build
// tests.
void CmdDomainDividing::init(int n, const CmdCrystalUnit* cell)
{
    if (n <= 0 || !cell || !cell->IsValid()) return;
    m_n = n;
    const CmdXYZCoord c = cell->GetBoxCenter();
    // The edge of a cube holding one domain's share of the volume: 8000 for 8 domains gives 10,
    // and so a first cutoff of 20.
    const double d = std::pow(cell->GetVolume() / n, kThird);
    const int T = cell->GetNumImgTrans();
    // Leaves room for one copy of the centres per image translation behind the n real ones; the
    // descent works on the first n only, and build fills the rest.
    m_xdomain.assign((size_t)3 * n * (T + 1), 0.0);
    m_dxdomain.assign((size_t)3 * n, 0.0);
    m_rdomain.assign((size_t)n, 0.0);
    m_idomain.assign((size_t)n, -1);
    m_cutoff = 2.0 * d;
    // Centres per row along y and z; whatever does not fit into k * k per layer goes into further
    // layers along x. For 10 domains k is 2, and centre 9 sits at layer 2, row 0, place 1.
    int k = (int)std::pow((double)n, kThird);
    if (k < 1) k = 1;
    for (int j = 0; j < n; ++j) {
        double* p = &m_xdomain[(size_t)3 * j];
        p[0] = (j / (k * k) + 0.5) * d - c.x;
        p[1] = ((j % (k * k)) / k + 0.5) * d - c.y;
        p[2] = (j % k + 0.5) * d - c.z;
    }
}

void CmdDomainDividing::wrapAndGrid(const CmdCrystalUnit* cell)
{
    cell->Image2Cell(m_n, m_xdomain.data());
    // Cells half the cutoff wide make the two cells that forBlock searches on each side span the
    // full cutoff. The grid goes stale as soon as centres move, so doenergy and calcnr rebuild it
    // before they call ForPairs.
    m_grid.BuildPointGrid(m_n, m_xdomain.data(), 0.5 * m_cutoff);
}

// Hands visit the two indices and the position to use for i. Pairs inside the cell come first,
// each once thanks to j > i; then centre i is shifted by each translation flagged in half and
// paired with the centres around it. The block reaches beyond the cutoff in places, so visit must
// test the distance itself.
template <class Visit> void CmdDomainDividing::ForPairs(const CmdCrystalUnit* cell, Visit visit)
{
    for (int i = 0; i < m_n; ++i) {
        forBlock(m_grid, &m_xdomain[(size_t)3 * i], [&](int j) {
            if (j > i) visit(i, j, &m_xdomain[(size_t)3 * i]);
        });
    }
    const int T = cell->GetNumImgTrans();
    const double* tr = cell->GetImgTransMat();
    const bool* half = cell->GetImgTransB();
    for (int i = 0; i < m_n; ++i)
        for (int t = 0; t < T; ++t) {
            if (!half[t]) continue;
            double p[3];
            for (int d = 0; d < 3; ++d) p[d] = m_xdomain[(size_t)3 * i + d] + tr[3 * t + d];
            // There is no j > i here: the image of i is a different point for every j, and j may
            // be i itself, a centre meeting its own image.
            forBlock(m_grid, p, [&](int j) { visit(i, j, p); });
        }
}

// Adds cutoff / r over the pairs within the cutoff and leaves in m_dxdomain the negative gradient,
// the direction that lowers the energy. With cutoff 20 and r = 10 a pair adds 2 to the energy and
// pushes each centre away from the other with 0.2.
double CmdDomainDividing::doenergy(const CmdCrystalUnit* cell)
{
    if (m_n <= 0) return 0.0;
    wrapAndGrid(cell);
    SetZero(m_dxdomain.data(), (int)m_dxdomain.size());
    const double cut2 = m_cutoff * m_cutoff;
    double e = 0.0;
    ForPairs(cell, [&](int i, int j, const double* pi) {
        double* xj = &m_xdomain[(size_t)3 * j];
        double s[3] = {pi[0] - xj[0], pi[1] - xj[1], pi[2] - xj[2]};
        double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
        // The limit is on the square, so it means closer than 1e-5, where the divisions by r below
        // would blow up. The shift stays in the stored coordinates.
        if (r2 < 1e-10) {
            // coinciding centres have no direction to part in: give them one
            xj[0] += 0.1;
            s[0] = pi[0] - xj[0];
            // The y and z parts are below 1e-5 here, so the shift along x alone makes up the new
            // square, about 0.01.
            r2 = s[0] * s[0];
        }
        if (r2 >= cut2) return;
        const double r = std::sqrt(r2);
        e += m_cutoff / r;
        const double h = -(m_cutoff / r) / r2;
        for (int d = 0; d < 3; ++d) {
            // Equal and opposite parts go to the two centres; when a centre meets its own image
            // they cancel, so only the energy is affected.
            m_dxdomain[(size_t)3 * j + d] += h * s[d];
            m_dxdomain[(size_t)3 * i + d] -= h * s[d];
        }
    });
    return e;
}

// Finds the nearest neighbour of every centre, images included, and then the mean, extremes and
// scatter of those distances. A centre that meets no other in the searched block keeps the
// starting value: its index stays -1 and its distance becomes 1e5.
void CmdDomainDividing::calcnr(const CmdCrystalUnit* cell)
{
    if (m_n <= 0) return;
    wrapAndGrid(cell);
    std::fill(m_rdomain.begin(), m_rdomain.end(), 1e10);  // squared until the end
    std::fill(m_idomain.begin(), m_idomain.end(), -1);
    ForPairs(cell, [&](int i, int j, const double* pi) {
        const double* xj = &m_xdomain[(size_t)3 * j];
        const double q = (pi[0] - xj[0]) * (pi[0] - xj[0]) + (pi[1] - xj[1]) * (pi[1] - xj[1]) +
                         (pi[2] - xj[2]) * (pi[2] - xj[2]);
        if (q < m_rdomain[(size_t)i]) {
            m_rdomain[(size_t)i] = q;
            m_idomain[(size_t)i] = j;
        }
        // ForPairs names a pair once, so both of its centres have to be updated from the one
        // visit.
        if (q < m_rdomain[(size_t)j]) {
            m_rdomain[(size_t)j] = q;
            m_idomain[(size_t)j] = i;
        }
    });
    m_rmean = 0.0;
    m_rmin = 10000.0;
    m_rmax = 0.0;
    for (double& r : m_rdomain) {
        r = std::sqrt(r);
        m_rmean += r;
        m_rmin = std::min(m_rmin, r);
        m_rmax = std::max(m_rmax, r);
    }
    m_rmean /= m_n;
    double v = 0.0;
    for (double r : m_rdomain) v += (r - m_rmean) * (r - m_rmean);
    // The standard deviation of the distances: 9 and 11 have a mean of 10 and give 1.
    m_rms = std::sqrt(v / m_n);
}

void CmdDomainDividing::DoMinimizeSteepDescent(const CmdCrystalUnit* cell, int steps, double hstep, double tolE,
                                               double tolF, double tolH)
{
    if (m_n <= 0) return;
    double h = hstep, eprev = 0.0;
    for (int step = 0; step <= steps; ++step) {
        const double e = doenergy(cell);
        // Halved every time and multiplied by 2.4 below if the energy fell, so the step grows by a
        // fifth on success and halves otherwise. A first step of 0.1 is used as 0.05, then as 0.06
        // or 0.025. A move that raised the energy is not taken back.
        h *= 0.5;
        double s = 0.0;
        for (double f : m_dxdomain) s += f * f;
        // At step 0 there is no earlier energy to compare with, as eprev is only a placeholder.
        if (step >= 1) {
            if (e < eprev) h *= 2.4;
            if (std::fabs(e - eprev) < tolE) {
                CsysUtility::logp("Energy tolerance reached at step %d\n", step);
                break;
            }
        }
        const double g = std::sqrt(s / (3.0 * m_n));
        if (g < tolF) {
            CsysUtility::logp("Gradient tolerance reached at step %d\n", step);
            break;
        }
        if (h < tolH) {
            CsysUtility::logp("Step size tolerance reached at step %d\n", step);
            break;
        }
        // Dividing by g, the root mean square of the gradient, makes h the root mean square
        // displacement per coordinate; the test avoids dividing by zero when all forces cancel.
        if (g > 1e-10)
            for (size_t k = 0; k < m_dxdomain.size(); ++k) m_xdomain[k] += h / g * m_dxdomain[k];
        eprev = e;
    }
    // The loop may end on a move, so the centres are wrapped and their distances measured anew.
    calcnr(cell);
}

bool CmdDomainDividing::DoMinimizeSteepDescent1(const CmdCrystalUnit* cell, int rounds, double spread, int steps,
                                                double hstep, double tolE, double tolF, double tolH)
{
    if (m_n <= 0) return false;
    DoMinimizeSteepDescent(cell, steps, hstep, tolE, tolF, tolH);
    calcnr(cell);
    // The cutoff shapes both the energy and the search grid, so each change of it calls for
    // another descent: first 1.5 times the largest nearest distance, then 1.5 times the mean in
    // every round.
    m_cutoff = 1.5 * m_rmax;
    DoMinimizeSteepDescent(cell, steps, hstep, tolE, tolF, tolH);
    calcnr(cell);
    // Distances from 9 to 11 around a mean of 10 have a spread of 0.2. The loop is skipped, and
    // the result is true, if the spread is already small enough.
    for (int i = 0; (m_rmax - m_rmin) / m_rmean > spread; ++i) {
        m_cutoff = 1.5 * m_rmean;
        // The starting step shrinks with the rounds: the whole hstep, then a half, then a third.
        DoMinimizeSteepDescent(cell, steps, hstep / (i + 1), tolE, tolF, tolH);
        calcnr(cell);
        CsysUtility::logp("####### icccc=%d rmean: %g rmin: %g rmax: %g cutoff: %g rms: %g\n", i, m_rmean, m_rmin,
                          m_rmax, m_cutoff, m_rms);
        // Tested after the round's descent, so with rounds = 3 the fourth round is the last.
        if (m_rms < 0.001 || i + 1 > rounds) return false;
    }
    return true;
}

void CmdDomainDividing::print() const
{
    for (int j = 0; j < m_n; ++j) {
        const double* p = &m_xdomain[(size_t)3 * j];
        const double* f = &m_dxdomain[(size_t)3 * j];
        CsysUtility::logpf("domain %d %12g %12g %12g, dx %12g %12g %12g\n", j, p[0], p[1], p[2], f[0], f[1], f[2]);
    }
    for (int j = 0; j < m_n; ++j)
        CsysUtility::logpf("domain %d closed-neighbour is %d dist= %g\n", j, m_idomain[(size_t)j],
                           m_rdomain[(size_t)j]);
    CsysUtility::logpf("####### rmean: %g rmin: %g rmax: %g cutoff: %g rms: %g\n", m_rmean, m_rmin, m_rmax, m_cutoff,
                       m_rms);
}

// The order matters: init places the centres, the main node spreads them, the broadcasts make them
// equal everywhere, and only then are the image copies and the assignment grid made from them.
// MakeDividing needs all of it.
bool CmdDomainDividing::build(const CmdCrystalUnit* cell, int n, int rounds, double spread, int steps, double hstep,
                              double tolE, double tolF, double tolH)
{
    init(n, cell);
    if (m_n <= 0) return false;
    bool ok = true;
    if (CmpiUtility::IsParallel()) {
        int iok = 0;
        if (CmpiUtility::IsMainNode()) {
            iok = DoMinimizeSteepDescent1(cell, rounds, spread, steps, hstep, tolE, tolF, tolH) ? 1 : 0;
            print();
        }
        // Only the n real centres are sent, as every process derives the images itself below. All
        // processes must make these broadcasts in the same order and with the same lengths.
        CmpiUtility::MpiBcast(m_xdomain.data(), 3 * m_n, 0);
        // m_rmax sets the cell size of the assignment grid and so must be equal on all processes.
        // The per-centre distances and m_rms are not sent and are filled on the main node alone.
        double stats[4] = {m_cutoff, m_rmean, m_rmax, m_rmin};
        CmpiUtility::MpiBcast(stats, 4, 0);
        m_cutoff = stats[0];
        m_rmean = stats[1];
        m_rmax = stats[2];
        m_rmin = stats[3];
        CmpiUtility::MpiBcast(&iok, 1, 0);
        // A descent that missed its spread does not stop the build: the grid below is still made,
        // and only the returned value tells of it.
        ok = iok != 0;
    } else {
        // the lattice stays; its distances size the assignment grid
        calcnr(cell);
    }
    const int T = cell->GetNumImgTrans();
    const double* tr = cell->GetImgTransMat();
    // Copy i of translation m sits at index m * n + i, so the remainder by n gives back the
    // domain: with 8 domains, index 19 is a copy of centre 3.
    for (int m = 1; m <= T; ++m)
        for (int i = 0; i < m_n; ++i)
            for (int d = 0; d < 3; ++d)
                m_xdomain[(size_t)3 * (m * m_n + i) + d] = m_xdomain[(size_t)3 * i + d] + tr[3 * (m - 1) + d];
    m_gridall.BuildPointGrid((T + 1) * m_n, m_xdomain.data(), m_rmax);
    return ok;
}

// Gives each atom to its nearest centre, where an image counts for the domain it was copied from.
// On false, the atoms before the failing one already have their entries in procOf.
bool CmdDomainDividing::MakeDividing(int* procOf, int natoms, const double* x) const
{
    for (int a = 0; a < natoms; ++a) {
        const double* p = x + 3 * a;
        int best = -1;
        double bestd = 0.0;
        forBlock(m_gridall, p, [&](int j) {
            const double* q = &m_xdomain[(size_t)3 * j];
            const double d2 = (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                              (p[2] - q[2]) * (p[2] - q[2]);
            // The strict comparison lets the first centre met win a tie, which makes the outcome
            // depend on the grid's order and not on chance.
            if (best < 0 || d2 < bestd) {
                best = j;
                bestd = d2;
            }
        });
        // No centre lay in the cells searched around the atom, or the atom lies too far outside
        // the grid for any search.
        if (best < 0) {
            CsysUtility::debugp("I have no idea which node to go for atom %d, please check your system setup\n", a);
            return false;
        }
        procOf[a] = best % m_n;
    }
    return true;
}
