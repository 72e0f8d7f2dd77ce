// The Ewald grid divided among the processes in slabs of x-planes, checked
// against the same grid held whole by one process.  Each rank owns a block
// of atoms and sees only the positions of its own atoms and of its receive
// list (every other position is NaN), so a list that misses an atom shows
// as a wrong sum or a failed evaluation.  Run on 1 rank and under mpirun on
// 2, 3 and 4 ranks (4 ranks: more than the three x-planes of the last case
// below, and an empty slab with the five-plane case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "numeric/mdcrystalunit.h"
#include "pme_testutil.h"

using namespace pmetest;

namespace {

// Message passing is started by the environment of test_pme_mpi.cpp, which
// shares this program.

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double TOL = 1e-10;  // relative, floor 1: the same sums in another order

struct Case {
    const char* name;
    const char* lattice;
    double p[6];
    int nx, ny, nz, order;
    bool charged;
    double margin;  // A; atoms move by up to this after the lists are built
};

const Case CASES[] = {
    {"orthorhombic order 6", "orth", {24, 26, 28, 90, 90, 90}, 24, 25, 27, 6, false, 1.0},
    {"octahedron odd order 5, charged", "octa", {30, 0, 0, 0, 0, 0}, 20, 24, 25, 5, true, 1.5},
    {"octahedron order 4, five x-planes", "octa", {26, 0, 0, 0, 0, 0}, 5, 12, 14, 4, false, 0.4},
    {"order 3, three x-planes, margin wider than the grid", "orth", {18, 19, 20, 90, 90, 90}, 3, 10, 11, 3, true, 40.0},
};

const double KAPPA = 0.31;

CmdCrystalUnit MakeCell(const Case& k)
{
    CmdCrystalUnit cell;
    cell.Init(k.lattice, k.p);
    return cell;
}

Charges MakeCharges(const CmdCrystalUnit& cell, bool charged, int n = 240)
{
    double H[9];
    cell.GetXtlABCMatrix(H);
    return RandomCharges(n, H, charged, 777);
}

// Moves every atom by a fixed pseudo-random vector of length up to d.
void Shake(Charges& c, double d)
{
    for (int i = 0; i < c.n(); i++)
        for (int a = 0; a < 3; a++)
            c.x[3 * (size_t)i + a] += d / std::sqrt(3.0) * std::sin(1.7 * i + 2.3 * a + 0.5);
}

int Rank() { return CmpiUtility::GetNodeID(); }
int Ranks() { return CmpiUtility::GetNumNodes(); }

void Blocks(int n, std::vector<int>& starts, std::vector<int>& ends)
{
    starts.assign((size_t)Ranks(), 0);
    ends.assign((size_t)Ranks(), 0);
    for (int j = 0; j < Ranks(); j++) CmpiUtility::GetIstartIendI(n, &starts[(size_t)j], &ends[(size_t)j], j);
}

struct Full {
    double ksum = 0, self = 0, vir[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> grad;
};

// The whole grid on this process alone.
Full OneProcess(const Charges& c, const CmdCrystalUnit& cell, const Case& k)
{
    CmdCore_PME pme;
    Full f;
    EXPECT_TRUE(pme.Setup(k.nx, k.ny, k.nz, KAPPA, k.order, c.n(), true));
    EXPECT_FALSE(pme.IsSlabDivided());
    f.grad.assign(3 * (size_t)c.n(), 0.0);
    EXPECT_TRUE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, f.grad.data(), f.vir, 0, c.n()));
    pme.GetEnergy(&f.ksum, &f.self, nullptr, nullptr);
    return f;
}

// Positions this rank may see: its own atoms and its receive list.
std::vector<double> Visible(const CmdCore_PME& pme, const Charges& c, int first, int end)
{
    std::vector<double> x(c.x.size(), NaN);
    for (int i = first; i < end; i++)
        for (int a = 0; a < 3; a++) x[3 * (size_t)i + a] = c.x[3 * (size_t)i + a];
    for (int k = 0; k < pme.GetNumRecvAtoms(); k++) {
        const int i = pme.m_lists.m_recvatomslist[(size_t)k];
        for (int a = 0; a < 3; a++) x[3 * (size_t)i + a] = c.x[3 * (size_t)i + a];
    }
    return x;
}

void ExpectSame(const Full& a, const Full& b, const char* what)
{
    EXPECT_LE(RelDiff(a.ksum, b.ksum), TOL) << what << ": reciprocal " << a.ksum << " vs " << b.ksum;
    EXPECT_LE(RelDiff(a.self, b.self), TOL) << what << ": self " << a.self << " vs " << b.self;
    for (int k = 0; k < 9; k++) EXPECT_LE(RelDiff(a.vir[k], b.vir[k]), TOL) << what << ": virial " << k;
    ASSERT_EQ(a.grad.size(), b.grad.size());
    int bad = 0;
    for (size_t i = 0; i < a.grad.size(); i++)
        if (!(RelDiff(a.grad[i], b.grad[i]) <= TOL) && bad++ < 5)
            ADD_FAILURE() << what << ": gradient " << i << " " << a.grad[i] << " vs " << b.grad[i];
}

// Does an atom of plane g reach process j's slab after moving up to e
// planes?  Written from the spline's support, independently of the lists.
bool Reaches(int g, int e, int order, int x0, int count, int nx)
{
    for (int s = -e; s <= e; s++)
        for (int p = 0; p < order; p++) {
            const int plane = (((g + s + 1 - order / 2 + p) % nx) + nx) % nx;
            if (plane >= x0 && plane < x0 + count) return true;
        }
    return false;
}

// Charges and positions of the 855-water box of ../shared (PSF charges, PDB
// coordinates, through the program's own readers).
bool LoadWaterBox(Charges* c)
{
    const std::string data = tavirtest::sharedDataDir();
    tavirtest::LogCapture log;
    CdaZuro ff;
    if (!ff.ReadTopsCharmm((data + "/ala3_solv/from-stream/toppar_water_ions.rtf").c_str(), false)) return false;
    CmdPSF psf, coords;
    if (!CmdPSF_Reader(psf).LoadCharmmPSF((data + "/tip3p_box/waterbox-3-site-tip3p.psf").c_str(), &ff)) return false;
    if (!CmdPSF_Reader(coords).LoadPDBFile(CmdString((data + "/tip3p_box/waterbox-3-site.pdb").c_str()), false, 0))
        return false;
    // the PDB names the waters HOH/O: its order is the PSF's
    if (psf.AssignCoordinates(&coords, true, true) != psf.GetAtomCount()) return false;
    for (const CmdPSF_Atom& a : psf.m_atoms) {
        c->q.push_back(a.m_charge);
        c->x.insert(c->x.end(), {a.m_crd.x, a.m_crd.y, a.m_crd.z});
    }
    return true;
}

// Summed shares of a divided evaluation over even blocks: the energies, the
// virial and every own atom's gradient, gathered on every rank.
Full Divided(CmdCore_PME& pme, const Charges& c, const CmdCrystalUnit& cell, double margin, const Charges& listed)
{
    std::vector<int> starts, ends;
    Blocks(c.n(), starts, ends);
    const int first = starts[(size_t)Rank()], end = ends[(size_t)Rank()];
    Full got;
    EXPECT_TRUE(pme.BuildExchangeLists(listed.x.data(), c.n(), starts.data(), ends.data(), cell, margin));
    const std::vector<double> x = Visible(pme, c, first, end);
    std::vector<double> share(3 * (size_t)c.n(), 0.0);
    EXPECT_TRUE(pme.do_pme_arrays(x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, share.data(), got.vir, first, end));
    EXPECT_TRUE(pme.ReturnGradients(share.data()));
    pme.GetEnergy(&got.ksum, &got.self, nullptr, nullptr);
    got.grad.assign(share.size(), 0.0);
    for (int i = first; i < end; i++)
        for (int a = 0; a < 3; a++) got.grad[3 * (size_t)i + a] = share[3 * (size_t)i + a];
    CmpiUtility::MpiAllSummation(got.grad.data(), (int)got.grad.size());
    double e[11] = {got.ksum, got.self};
    for (int v = 0; v < 9; v++) e[2 + v] = got.vir[v];
    CmpiUtility::MpiAllSummation(e, 11);
    got.ksum = e[0];
    got.self = e[1];
    for (int v = 0; v < 9; v++) got.vir[v] = e[2 + v];
    return got;
}

}  // namespace

// Each rank owns a block of atoms; the lists are built, the atoms move by up
// to the margin, and the summed energies, virial and every atom's gradient
// equal one process's.
TEST(PmeSlabs, DividedGridGivesTheOneProcessResult)
{
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.name);
        const CmdCrystalUnit cell = MakeCell(k);
        ASSERT_TRUE(cell.IsValid());
        Charges c0 = MakeCharges(cell, k.charged);
        Charges c = c0;
        Shake(c, k.margin);
        const Full ref = OneProcess(c, cell, k);

        CmdCore_PME pme;
        pme.SetSlabDivision(true);
        EXPECT_EQ(pme.IsSlabDivided(), Ranks() > 1);
        ASSERT_TRUE(pme.Setup(k.nx, k.ny, k.nz, KAPPA, k.order, c.n(), true));
        const Full got = Divided(pme, c, cell, k.margin, c0);
        ExpectSame(got, ref, k.name);
    }
}

// The real water box (order 5, 96^3, kappa 0.34 /A): the summed reciprocal
// and self energies equal the independent engine's reciprocal energy, and
// every atom's gradient equals one process's.
TEST(PmeSlabs, WaterBoxAgreesWithOneProcessAndOpenMM)
{
    if (!tavirtest::haveSharedData()) GTEST_SKIP() << "shared data not found at " << tavirtest::sharedDataDir();
    Charges c;
    ASSERT_TRUE(LoadWaterBox(&c));
    ASSERT_EQ(c.n(), 2565);
    const Case k{"tip3p_box", "cubic", {30, 30, 30, 90, 90, 90}, 96, 96, 96, 5, false, 1.0};
    const CmdCrystalUnit cell = MakeCell(k);
    const double kappa = 0.34, openmm = -56788.78176670998;  // reference-energies.json, elec_reciprocal
    Full ref;
    {
        CmdCore_PME one;
        ASSERT_TRUE(one.Setup(96, 96, 96, kappa, 5, c.n(), true));
        ref.grad.assign(c.x.size(), 0.0);
        ASSERT_TRUE(one.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, 0.0, 1.0, ref.grad.data(), ref.vir, 0,
                                      c.n()));
        one.GetEnergy(&ref.ksum, &ref.self, nullptr, nullptr);
    }
    CmdCore_PME pme;
    pme.SetSlabDivision(true);
    ASSERT_TRUE(pme.Setup(96, 96, 96, kappa, 5, c.n(), true));
    const Full got = Divided(pme, c, cell, 1.0, c);
    ExpectSame(got, ref, k.name);
    EXPECT_LE(std::fabs(got.ksum + got.self - openmm), 1e-11 * std::fabs(openmm)) << got.ksum + got.self;
}

// A caller that holds every position on every rank gets the one-process
// result on every rank, probe potentials and gradients summed over ranks.
TEST(PmeSlabs, ReplicatedCallAndProbesSumOverTheProcesses)
{
    for (const Case& k : {CASES[1], CASES[2]}) {
        SCOPED_TRACE(k.name);
        const CmdCrystalUnit cell = MakeCell(k);
        const Charges c = MakeCharges(cell, k.charged);
        const double pts[12] = {0.5, 1.0, 2.0, 11.0, -3.0, 7.5, 30.0, 12.0, 4.0, -20.0, 9.0, 15.0};
        const double ones[4] = {1, 1, 1, 1};
        double pot0[4], grad0[12], pot[4], grad[12];
        Full ref;
        {
            CmdCore_PME one;
            ASSERT_TRUE(one.Setup(k.nx, k.ny, k.nz, KAPPA, k.order, c.n(), true));
            tpme_probes_ pr{4, pts, ones, pot0, grad0};
            ref.grad.assign(3 * (size_t)c.n(), 0.0);
            ASSERT_TRUE(one.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, ref.grad.data(), ref.vir,
                                          0, c.n(), &pr));
            one.GetEnergy(&ref.ksum, &ref.self, nullptr, nullptr);
        }
        CmdCore_PME pme;
        pme.SetSlabDivision(true);
        ASSERT_TRUE(pme.Setup(k.nx, k.ny, k.nz, KAPPA, k.order, c.n(), true));
        tpme_probes_ pr{4, pts, ones, pot, grad};
        Full got;
        got.grad.assign(3 * (size_t)c.n(), 0.0);
        ASSERT_TRUE(pme.do_pme_replicated(c.x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, got.grad.data(), got.vir,
                                          &pr));
        pme.GetEnergy(&got.ksum, &got.self, nullptr, nullptr);
        ExpectSame(got, ref, k.name);
        for (int i = 0; i < 4; i++) EXPECT_LE(RelDiff(pot[i], pot0[i]), TOL) << "probe " << i;
        for (int i = 0; i < 12; i++) EXPECT_LE(RelDiff(grad[i], grad0[i]), TOL) << "probe gradient " << i;
        // the engine's own lists survive the replicated call
        EXPECT_EQ(pme.GetNumRecvAtoms(), 0);

        // the mode switched on an object already set up, and off again,
        // without a new set-up: the plans follow
        CmdCore_PME sw;
        ASSERT_TRUE(sw.Setup(k.nx, k.ny, k.nz, KAPPA, k.order, c.n(), true));
        for (bool on : {true, false}) {
            sw.SetSlabDivision(on);
            EXPECT_EQ(sw.IsSlabDivided(), on && Ranks() > 1);
            Full again;
            again.grad.assign(3 * (size_t)c.n(), 0.0);
            ASSERT_TRUE(sw.do_pme_replicated(c.x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, again.grad.data(),
                                             again.vir));
            sw.GetEnergy(&again.ksum, &again.self, nullptr, nullptr);
            ExpectSame(again, ref, on ? "switched on" : "switched off");
        }
    }
}

// The lists against the spline's support: an atom is sent to exactly the
// processes whose slab it reaches after moving up to e planes, e =
// floor(d/s) + 1 with s the spacing of the x-planes; windows wrap at both
// ends; fractional coordinate 1 is plane 0; empty slabs get nothing.
TEST(PmeSlabs, ListWindowsFollowTheSplineSupport)
{
    // a truncated octahedron: the first cell vector is not along x
    const double p[6] = {24, 0, 0, 0, 0, 0};
    CmdCrystalUnit cell;
    ASSERT_TRUE(cell.Init("octa", p));
    double H[9], R[9];
    cell.GetXtlABCMatrix(H);
    cell.GetXtlInvMatrix(R);
    const double rowlen = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
    for (int order : {4, 5}) {
        for (int nx : {5, 16}) {
            const double spacing = 1.0 / (nx * rowlen);  // between neighbouring x-planes, A
            const int P = Ranks(), me = Rank();
            // three atoms per plane (start, middle, just below the next), then
            // fractional coordinates 1 and -1e-17 along the first cell vector
            Charges c;
            for (int g = 0; g < nx; g++)
                for (double f : {0.0, 0.5, 0.999999})
                    for (int a = 0; a < 3; a++) c.x.push_back(H[3 * a] * (g + f) / nx + 0.3 * H[3 * a + 1]);
            for (double u : {1.0, -1e-17})
                for (int a = 0; a < 3; a++) c.x.push_back(H[3 * a] * u + 0.2 * H[3 * a + 2]);
            c.q.assign(c.x.size() / 3, 0.1);
            const int n = c.n();
            EXPECT_EQ(CmdCore_PME::SlabPlane(R, &c.x[3 * (size_t)(n - 2)], nx), 0);
            EXPECT_EQ(CmdCore_PME::SlabPlane(R, &c.x[3 * (size_t)(n - 1)], nx), 0);

            CmdCore_PME pme;
            pme.SetSlabDivision(true);
            ASSERT_TRUE(pme.Setup(nx, 8, 8, KAPPA, order, n, true));
            std::vector<int> assign((size_t)n, -1);
            ASSERT_TRUE(pme.MakeDividing(c.x.data(), n, assign.data(), cell));
            // owner of plane 0 takes fractional 1; empty slabs get no atom
            EXPECT_EQ(assign[(size_t)(n - 2)], assign[0]);
            EXPECT_EQ(assign[(size_t)(n - 1)], assign[0]);
            for (int i = 0; i < n; i++) {
                int x0, cnt;
                pme.GetSlabPlanes(assign[(size_t)i], &x0, &cnt);
                const int g = CmdCore_PME::SlabPlane(R, &c.x[3 * (size_t)i], nx);
                EXPECT_TRUE(g >= x0 && g < x0 + cnt) << "atom " << i << " plane " << g;
            }
            if (!pme.IsSlabDivided()) {  // one process: nothing to send
                std::vector<int> all0 = {0}, alln = {n};
                ASSERT_TRUE(pme.BuildExchangeLists(c.x.data(), n, all0.data(), alln.data(), cell, 1.0));
                EXPECT_EQ(pme.GetNumRecvAtoms() + pme.GetNumSendAtoms(), 0);
                continue;
            }
            for (double d : {0.0, 2.2 * spacing}) {
                const int e = (int)std::floor(d / spacing) + 1;
                // even blocks of the plane-ordered atoms: plane 0 on the first
                // rank, plane nx - 1 on the last, so both ends wrap
                std::vector<int> starts, ends;
                Blocks(n, starts, ends);
                ASSERT_TRUE(pme.BuildExchangeLists(c.x.data(), n, starts.data(), ends.data(), cell, d));
                for (int j = 0; j < P; j++) {
                    int x0, cnt;
                    pme.GetSlabPlanes(j, &x0, &cnt);
                    std::vector<int> want;
                    for (int i = starts[(size_t)me]; i < ends[(size_t)me] && j != me; i++)
                        if (Reaches(CmdCore_PME::SlabPlane(R, &c.x[3 * (size_t)i], nx), e, order, x0, cnt, nx))
                            want.push_back(i);
                    const int s = pme.m_lists.m_sendatomlistIs[(size_t)j];
                    const std::vector<int> got(pme.m_lists.m_sendatomslist.begin() + s,
                                               pme.m_lists.m_sendatomslist.begin() + s + pme.m_lists.m_nsendatoms[(size_t)j]);
                    EXPECT_EQ(got, want) << "order " << order << " nx " << nx << " e " << e << " to " << j;
                    if (cnt == 0) EXPECT_TRUE(got.empty());
                    // what this rank receives from j lies in j's block
                    for (int k = 0; k < pme.m_lists.m_nrecvatoms[(size_t)j]; k++) {
                        const int i = pme.m_lists.m_recvatomslist[(size_t)(pme.m_lists.m_recvatomlistIs[(size_t)j] + k)];
                        EXPECT_TRUE(i >= starts[(size_t)j] && i < ends[(size_t)j]) << i;
                    }
                }
            }
        }
    }
}

// The plane ranges of all processes tile the grid; more processes than
// x-planes leave some slabs empty, and the evaluation still works (the
// first test's five-plane case).
TEST(PmeSlabs, SlabTableTilesTheGrid)
{
    CmdCore_PME pme;
    pme.SetSlabDivision(true);
    ASSERT_TRUE(pme.Setup(3, 6, 7, KAPPA, 3, 10, true));
    int next = 0, empty = 0;
    for (int j = 0; j < Ranks(); j++) {
        int x0, cnt;
        pme.GetSlabPlanes(j, &x0, &cnt);
        if (cnt == 0) {
            empty++;
            continue;
        }
        EXPECT_EQ(x0, next) << "rank " << j;
        next = x0 + cnt;
    }
    EXPECT_EQ(next, 3);
    if (Ranks() > 3) EXPECT_GT(empty, 0);
}

// A coordinate that is not a number on one rank stops every rank (no rank
// waits in a transform the others never enter).
TEST(PmeSlabs, BadCoordinateOnOneRankFailsAll)
{
    const Case& k = CASES[0];
    const CmdCrystalUnit cell = MakeCell(k);
    Charges c = MakeCharges(cell, false);
    CmdCore_PME pme;
    pme.SetSlabDivision(true);
    ASSERT_TRUE(pme.Setup(k.nx, k.ny, k.nz, KAPPA, k.order, c.n(), true));
    std::vector<int> starts, ends;
    Blocks(c.n(), starts, ends);
    ASSERT_TRUE(pme.BuildExchangeLists(c.x.data(), c.n(), starts.data(), ends.data(), cell, 1.0));
    const int last = Ranks() - 1;
    if (Rank() == last) c.x[3 * (size_t)(ends[(size_t)last] - 1)] = NaN;
    std::vector<double> g(3 * (size_t)c.n(), 0.0);
    EXPECT_FALSE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, g.data(), nullptr,
                                   starts[(size_t)Rank()], ends[(size_t)Rank()]));
    // and the next evaluation with good positions works
    if (Rank() == last) c.x[3 * (size_t)(ends[(size_t)last] - 1)] = 1.0;
    EXPECT_TRUE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, g.data(), nullptr,
                                  starts[(size_t)Rank()], ends[(size_t)Rank()]));
    // with the positions agreed finite the grid goes ahead without an
    // agreement of its own; a value every process shares and none can use
    // (here the dielectric constant) still fails every process alike
    for (const double eps : {0.0, 1.0}) {
        pme.SetPositionsAgreedFinite(true);
        EXPECT_EQ(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, c.net(), eps, g.data(), nullptr,
                                    starts[(size_t)Rank()], ends[(size_t)Rank()]),
                  eps > 0.0);
    }
}

// What the slab division cannot place is refused with a message, on every
// rank alike: no cell (vacuum), a coordinate that is not a number, a
// negative margin.
TEST(PmeSlabs, DivisionRefusesWhatItCannotPlace)
{
    const Case& k = CASES[0];
    const CmdCrystalUnit cell = MakeCell(k);
    Charges c = MakeCharges(cell, false, 20);
    CmdCore_PME pme;
    pme.SetSlabDivision(true);
    ASSERT_TRUE(pme.Setup(k.nx, k.ny, k.nz, KAPPA, k.order, c.n(), true));
    std::vector<int> assign((size_t)c.n(), -1), starts, ends;
    Blocks(c.n(), starts, ends);
    const CmdCrystalUnit vacuum;
    {
        tavirtest::LogCapture log;
        EXPECT_FALSE(pme.MakeDividing(c.x.data(), c.n(), assign.data(), vacuum));
        EXPECT_NE(log.text().find("** the FFT division needs a valid periodic cell"), std::string::npos);
    }
    // one process builds no lists and checks nothing there
    const bool divided = pme.IsSlabDivided();
    {
        tavirtest::LogCapture log;
        EXPECT_EQ(pme.BuildExchangeLists(c.x.data(), c.n(), starts.data(), ends.data(), cell, -1.0), !divided);
        EXPECT_EQ(log.text().find("** PME lists:") != std::string::npos, divided);
        EXPECT_EQ(pme.GetNumRecvAtoms() + pme.GetNumSendAtoms(), 0);
    }
    c.x[4] = NaN;
    {
        tavirtest::LogCapture log;
        EXPECT_FALSE(pme.MakeDividing(c.x.data(), c.n(), assign.data(), cell));
        EXPECT_NE(log.text().find("atom 2 has a coordinate that is not a finite number"), std::string::npos);
    }
    // only the owner reads the atom, and every rank answers false
    EXPECT_EQ(pme.BuildExchangeLists(c.x.data(), c.n(), starts.data(), ends.data(), cell, 1.0), !divided);
}
