// The zero fills on the thread team.  A fill of n entries writes nothing
// when n < 1, and otherwise leaves every entry zero and its neighbours
// untouched, on any team and however the range divides.  The operations of
// the structure, path, matrix and domain code (placement, and the boxes
// around a process) that clear a work array do so through the fill: a
// table runs each on a team of one and on a team of three, and both give
// the same result, with the same fills (the lengths of the arrays, in the
// order the operation clears them), each cut into the team's blocks.  The structure rows use the 20-residue peptide of the
// shared data (327 atoms, 332 bonds; parameters and topology from its
// folder) and are skipped, with a message, without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/mdsysutility.h"
#include "bias/mdfourierpath.h"
#include "common/testutil.h"
#include "engine/mddomaindecompose.h"
#include "engine/mddomaindividing.h"
#include "forcefield/dazuro.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_files.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/numint2.h"
#include "numeric/nummatrixutility.h"
#include "threads/omputility.h"
#include "threads/team.h"

using tavirtest::LogCapture;

namespace {

typedef std::pair<int, int> Block;

// While one is on, every fill of base/ is noted (its length and the blocks
// it was cut into) and then done by the runner the thread layer installed.
class FillRecorder {
public:
    struct Fill {
        int n;
        std::vector<Block> blocks;  // in ascending order
    };
    FillRecorder() { s_self = this; }
    ~FillRecorder()
    {
        off();
        s_self = nullptr;
    }
    void on()
    {
        if (!m_on) m_team = SetFillRunner(&run);
        m_on = true;
    }
    void off()
    {
        if (m_on) SetFillRunner(m_team);
        m_on = false;
    }
    std::vector<Fill> fills;

private:
    struct Ctx {
        tfill_block_ block;
        void* p;
        Fill* fill;
        std::mutex* mu;
    };
    static void run(int n, tfill_block_ block, void* p)
    {
        FillRecorder* r = s_self;
        r->fills.push_back(Fill{n, {}});
        Ctx c{block, p, &r->fills.back(), &r->m_mu};
        ASSERT_NE(r->m_team, nullptr) << "the thread layer lends no team to the fills";
        r->m_team(n, &note, &c);
        std::sort(c.fill->blocks.begin(), c.fill->blocks.end());
    }
    static void note(void* ctx, int first, int end)
    {
        Ctx* c = static_cast<Ctx*>(ctx);
        {
            std::lock_guard<std::mutex> g(*c->mu);
            c->fill->blocks.push_back(Block(first, end));
        }
        c->block(c->p, first, end);
    }
    static FillRecorder* s_self;
    tfill_runner_ m_team = nullptr;
    bool m_on = false;
    std::mutex m_mu;
};

FillRecorder* FillRecorder::s_self = nullptr;

// the non-empty blocks of 0..n-1 on a team of T
std::vector<Block> teamBlocks(int n, int T)
{
    std::vector<Block> b;
    for (int t = 0; t < T; t++) {
        int first = 0, end = 0;
        CompUtility::GetIstartIendI(n, &first, &end, t);
        if (first < end) b.push_back(Block(first, end));
    }
    return b;
}

// ------------------------------------------------------------ the fill

// Guard entries on both sides of the range stay as they were.
template <class T>
void checkFill(int team, int n, T poison)
{
    SCOPED_TRACE("team " + std::to_string(team) + ", n " + std::to_string(n));
    const size_t len = (size_t)std::max(n, 0) + 2;
    std::unique_ptr<T[]> a(new T[len]);
    std::fill(a.get(), a.get() + len, poison);
    SetZero(a.get() + 1, n);
    EXPECT_EQ(a[0], poison);
    EXPECT_EQ(a[len - 1], poison);
    for (int i = 1; i <= n; i++) ASSERT_EQ(a[(size_t)i], T()) << i;
}

TEST(FillsOnTheTeam, EveryEntryZeroAndNothingElseWhateverTheDivision)
{
    // teams larger than the range, ranges that divide evenly and those that
    // do not, a block of one and blocks that differ by one
    for (int team : {1, 2, 3, 4, 7}) {
        Team tm(team);
        for (int n : {1, 2, 3, 5, 6, 7, 10, 1001}) {
            checkFill<double>(team, n, 7.5);
            checkFill<bool>(team, n, true);
            checkFill<uint64_t>(team, n, ~(uint64_t)0);
        }
        // a length below 1 writes nothing
        double d[3] = {1.0, 2.0, 3.0};
        bool b[3] = {true, true, true};
        uint64_t w[3] = {5, 6, 7};
        for (int n : {0, -1, -1000}) {
            SetZero(d, n);
            SetZero(b, n);
            SetZero(w, n);
        }
        EXPECT_EQ(std::vector<double>(d, d + 3), std::vector<double>({1.0, 2.0, 3.0}));
        EXPECT_TRUE(b[0] && b[1] && b[2]);
        EXPECT_EQ(std::vector<uint64_t>(w, w + 3), std::vector<uint64_t>({5, 6, 7}));
        // the several-array form clears each array, all of the length given
        std::vector<double> x(12, 1.0), y(12, 2.0), z(12, 3.0);
        CsysUtility::SetZero(x.data(), y.data(), z.data(), 11);
        for (const std::vector<double>* v : {&x, &y, &z}) {
            EXPECT_EQ(std::count(v->begin(), v->end(), 0.0), 11);
            EXPECT_NE(v->back(), 0.0);
        }
    }
}

// ------------------------------------------------------- the operations

struct Peptide {
    bool ok = false;
    CdaZuro ff;
    CmdPSF psf;
};

Peptide& peptide()
{
    static Peptide p;
    static bool tried = false;
    if (tried) return p;
    tried = true;
    if (!tavirtest::haveSharedData()) return p;
    const std::string dir = tavirtest::sharedDataDir() + "/aa20_vac/";
    LogCapture quiet;
    p.ok = p.ff.ReadTopsCharmm((dir + "top_all36_prot.rtf").c_str(), false) &&
           p.ff.ReadRaraCharmmPara((dir + "par_all36m_prot.prm").c_str(), true) &&
           CmdPSF_Reader(p.psf).LoadCharmmPSF((dir + "step1_pdbreader.psf").c_str(), &p.ff) &&
           CmdPSF_Reader(p.psf).LoadCoordinatesCharmmFmt((dir + "step1_pdbreader.crd").c_str()) &&
           p.psf.BuildPara(&p.ff);
    return p;
}

// What an operation leaves, flattened into doubles
typedef std::vector<double> Result;

void addCoords(const CmdPSF& p, Result* r)
{
    for (const CmdPSF_Atom& a : p.m_atoms) {
        r->push_back(a.IsCrdInitiated() ? 1.0 : 0.0);
        r->insert(r->end(), {a.m_crd.x, a.m_crd.y, a.m_crd.z});
    }
}

void addGroups(const std::vector<CmdPSF_AtomGroup>& groups, Result* r)
{
    r->push_back((double)groups.size());
    for (const CmdPSF_AtomGroup& g : groups) {
        r->push_back(-1.0 - g.size());
        for (int k = 0; k < g.size(); k++) r->push_back(g[(unsigned)k]);
    }
}

std::vector<int> allAtoms(const CmdPSF& p)
{
    std::vector<int> v((size_t)p.GetAtomCount());
    for (size_t k = 0; k < v.size(); k++) v[k] = (int)k;
    return v;
}

CmdPSF_AtomGroup residues(const CmdPSF& p, int from, int to)
{
    CmdPSF_AtomGroup g;
    for (int k = 0; k < p.GetAtomCount(); k++)
        if (p.m_atoms[(size_t)k].m_resid >= from && p.m_atoms[(size_t)k].m_resid <= to) g.Add(k);
    return g;
}

// the stdout of f (the path code prints its progress there)
template <class F> void quietly(F&& f)
{
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    ::testing::internal::GetCapturedStdout();
}

// A path of D = 3 dimensions, T = 8 sine terms and K = 10 knots from A to B,
// its knots on the straight line.
void makePath(CmdFourierPath* p)
{
    ASSERT_TRUE(p->InitDimension(3, 8, 10, true));
    const double a[3] = {0.0, 1.0, -1.0}, b[3] = {3.0, -2.0, 2.0}, k[3] = {1.0, 2.0, 3.0};
    p->SetStateAQ(a);
    p->SetStateBQ(b);
    p->SetKforce(k);
    p->InitKnotsCoordinates();
}

void addPath(const CmdFourierPath& p, Result* r)
{
    for (const std::vector<double>* v :
         {&p.m_coefs, &p.m_knots, &p.m_knotForces, &p.m_knotCounts, &p.m_knotWeights, &p.m_knotMetrics})
        r->insert(r->end(), v->begin(), v->end());
}

// samples on a bent line from A to B
std::vector<double> pathSamples(int count)
{
    std::vector<double> s;
    for (int m = 1; m <= count; m++) {
        const double l = (double)m / (count + 1);
        s.insert(s.end(), {3.0 * l, 1.0 - 3.0 * l + 0.4 * std::sin(3.1 * l), -1.0 + 3.0 * l - 0.3 * l * (1 - l)});
    }
    return s;
}

// a knot path for the update rules: every interior knot has samples and a
// mean force across the line
void samplePathKnots(CmdFourierPath* p)
{
    const double m[9] = {1.0, 0.1, 0.0, 0.1, 1.0, 0.0, 0.0, 0.0, 1.0};
    for (int i = 1; i < 10; i++) {
        const double f[3] = {0.0, 0.5 + 0.05 * i, -0.3};
        for (int s = 0; s < 4; s++) p->AddKnotsForce(f, (i + 0.1 * s) / 10.0, 1.0, 0.0, true, m);
    }
}

// a matrix of r x c entries with distinct values
std::vector<double> matrix(int r, int c, double seed)
{
    std::vector<double> a((size_t)r * c);
    for (size_t k = 0; k < a.size(); k++) a[k] = std::sin(seed + 1.7 * (double)k);
    return a;
}

struct Op {
    const char* name;
    bool peptide;
    // runs the operation with the recorder on around it; the lengths of the
    // fills it should make, in order, into *lengths
    std::function<Result(FillRecorder&, std::vector<int>* lengths)> run;
};

const int kPath[] = {3 * 8, 11 * 3, 11, 11, 11 * 9};  // coefficients, then the four knot accumulators
const int kBins = 8 + 1;                              // grid weights and deviation sums of one dimension

std::vector<Op> operations()
{
    std::vector<Op> ops;
    // ---- matrices: the result is poisoned first, so that any entry the
    // fill missed shows
    ops.push_back({"MatrixMul2d", false, [](FillRecorder& rec, std::vector<int>* len) {
                       const std::vector<double> a = matrix(5, 4, 0.3), b = matrix(4, 7, 1.1);
                       Result c(35, std::numeric_limits<double>::quiet_NaN());
                       rec.on();
                       CnumMatrixUtility().MatrixMul2d(c.data(), a.data(), 5, 4, b.data(), 4, 7);
                       rec.off();
                       *len = {35};
                       return c;
                   }});
    ops.push_back({"MatrixMul2dFormerSymm", false, [](FillRecorder& rec, std::vector<int>* len) {
                       const std::vector<double> s = matrix(1, 21, 0.7), b = matrix(6, 6, 2.0);
                       Result c(36, std::numeric_limits<double>::quiet_NaN());
                       rec.on();
                       CnumMatrixUtility().MatrixMul2dFormerSymm(c.data(), s.data(), b.data(), 6);
                       rec.off();
                       *len = {36};
                       return c;
                   }});
    ops.push_back({"MatrixMul2dLaterSymm", false, [](FillRecorder& rec, std::vector<int>* len) {
                       const std::vector<double> a = matrix(6, 6, 0.2), s = matrix(1, 21, 1.4);
                       Result c(36, std::numeric_limits<double>::quiet_NaN());
                       rec.on();
                       CnumMatrixUtility().MatrixMul2dLaterSymm(c.data(), a.data(), s.data(), 6);
                       rec.off();
                       *len = {36};
                       return c;
                   }});
    // ---- the Fourier path
    ops.push_back({"InitDimension", false, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdFourierPath p;
                       rec.on();
                       EXPECT_TRUE(p.InitDimension(3, 8, 10, true));
                       rec.off();
                       *len = std::vector<int>(std::begin(kPath), std::end(kPath));
                       Result r;
                       addPath(p, &r);
                       return r;
                   }});
    ops.push_back({"ResetKnotsForces", false, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdFourierPath p;
                       makePath(&p);
                       samplePathKnots(&p);
                       rec.on();
                       p.ResetKnotsForces();
                       rec.off();
                       *len = std::vector<int>(std::begin(kPath) + 1, std::end(kPath));
                       Result r;
                       addPath(p, &r);
                       return r;
                   }});
    ops.push_back({"CalculateFourierPath", false, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdFourierPath p;
                       makePath(&p);
                       const std::vector<double> s = pathSamples(23);
                       rec.on();
                       p.CalculateFourierPath(s.data(), 23);
                       rec.off();
                       *len = std::vector<int>(6, kBins);  // two per dimension
                       Result r;
                       addPath(p, &r);
                       return r;
                   }});
    ops.push_back({"CalcFourierSinSeries", false, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdFourierPath p;
                       makePath(&p);
                       const std::vector<double> s = pathSamples(23);
                       for (int m = 0; m < 23; m++) p.AddRawPathData(&s[3 * (size_t)m]);
                       rec.on();
                       quietly([&] { p.CalcFourierSinSeries(); });
                       rec.off();
                       *len = std::vector<int>(4, kBins);  // the first dimension is the abscissa
                       Result r;
                       addPath(p, &r);
                       return r;
                   }});
    for (int rule : {20, 22}) {
        ops.push_back({rule == 20 ? "MinimizePathv20" : "MinimizePathv22", false,
                       [rule](FillRecorder& rec, std::vector<int>* len) {
                           CmdFourierPath p;
                           makePath(&p);
                           p.SetEndsFixed(true);
                           samplePathKnots(&p);
                           rec.on();
                           quietly([&] {
                               if (rule == 20)
                                   p.MinimizePathv20(5, 2.0, 0.05, 0.0, nullptr, true);
                               else
                                   p.MinimizePathv22(5, 2.0, 0.05, 0.0, nullptr, true);
                           });
                           rec.off();
                           // the accumulators once the knots moved, then the
                           // bins of the path rebuilt on them
                           *len = std::vector<int>(std::begin(kPath) + 1, std::end(kPath));
                           len->insert(len->end(), 6, kBins);
                           Result r;
                           addPath(p, &r);
                           return r;
                       }});
    }
    // ---- the domain centres, moved off their lattice
    ops.push_back({"CmdDomainDividing::doenergy", false, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdCrystalUnit cell;
                       const double abc[6] = {31.0, 29.0, 33.0, 90.0, 90.0, 90.0};
                       EXPECT_TRUE(cell.Init("orth", abc));
                       CmdDomainDividing d;
                       d.init(27, &cell);
                       for (size_t k = 0; k < 81; k++) d.m_xdomain[k] += 1.5 * std::sin(0.9 * (double)k);
                       d.SetCutoff(14.0);
                       rec.on();
                       const double e = d.doenergy(&cell);
                       rec.off();
                       *len = {81};
                       Result r(1, e);
                       r.insert(r.end(), d.m_dxdomain.begin(), d.m_dxdomain.end());
                       return r;
                   }});
    ops.push_back({"CmdDomainDecompose::SetupNeighbouringNodes", false, [](FillRecorder& rec, std::vector<int>* len) {
                       // 3 x 1 x 1 boxes, a reach of 3 boxes along x and 2
                       // along y and z: 50 neighbours on either side
                       CmdCrystalUnit cell;
                       const double abc[6] = {30.0, 20.0, 20.0, 90.0, 90.0, 90.0};
                       EXPECT_TRUE(cell.Init("orth", abc));
                       CmdDomainDecompose d;
                       d.init(true, &cell, 3, 0, -1, -1, -1, false);
                       rec.on();
                       EXPECT_TRUE(d.SetupNeighbouringNodes(&cell, 22.0, 1));
                       rec.off();
                       *len = {50, 50};
                       Result r(d.m_rnodes.begin(), d.m_rnodes.end());
                       r.insert(r.end(), d.m_snodes.begin(), d.m_snodes.end());
                       r.insert(r.end(), d.m_Roverlap.get(), d.m_Roverlap.get() + d.m_rnodes.size());
                       r.insert(r.end(), d.m_Soverlap.get(), d.m_Soverlap.get() + d.m_snodes.size());
                       return r;
                   }});
    // ---- the molecular system
    ops.push_back({"CmdPSF_AtomGroup::GetVolume", true, [](FillRecorder& rec, std::vector<int>* len) {
                       const CmdPSF& p = peptide().psf;
                       const CmdPSF_AtomGroup g = residues(p, 1, 20);
                       rec.on();
                       const double v = g.GetVolume(&p, 0.7, 1.4);
                       rec.off();
                       // the grid's cells at 64 marks a word
                       CmdXYZCoord lo, hi;
                       g.GetExtension(&lo, &hi, &p);
                       const double ext[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
                       long cells = 1;
                       for (double e : ext) cells *= (long)((e + 10.0) / 0.7 + 1.0);
                       *len = {(int)((cells + 63) / 64)};
                       return Result(1, v);
                   }});
    ops.push_back({"MoveAtomBlock (mvatomidx)", true, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdPSF p = peptide().psf;
                       const CmdPSF_AtomGroup g = residues(p, 7, 9);
                       rec.on();
                       EXPECT_TRUE(CmdPSF_Editor(p).MoveAtomBlock(g.m_atoms, 3));
                       rec.off();
                       *len = {p.GetAtomCount()};
                       Result r;
                       addCoords(p, &r);
                       return r;
                   }});
    ops.push_back({"RemoveOverlappingResidues (resolveresidueoverlap)", true,
                   [](FillRecorder& rec, std::vector<int>* len) {
                       CmdPSF p = peptide().psf;
                       const std::vector<int> all = allAtoms(p);
                       std::vector<CnumInt2> pairs;
                       p.GetCloseContactsAmong(&all, 2.6, true, &pairs, false);
                       EXPECT_FALSE(pairs.empty());
                       *len = {p.GetAtomCount()};
                       LogCapture quiet;
                       rec.on();
                       const int nres = CmdPSF_Editor(p).RemoveOverlappingResidues(pairs);
                       rec.off();
                       Result r(1, nres);
                       addCoords(p, &r);
                       return r;
                   }});
    for (int kind = 0; kind < 4; kind++) {
        static const char* names[] = {"AddShakeInvolveBond (one group)", "AddShakeInvolveBond (two groups)",
                                      "AddShakeInvolveAngle (one group)", "AddShakeInvolveAngle (two groups)"};
        ops.push_back({names[kind], true, [kind](FillRecorder& rec, std::vector<int>* len) {
                           CmdPSF p = peptide().psf;
                           const CmdPSF_AtomGroup g1 = residues(p, 3, 8), g2 = residues(p, 6, 12);
                           const bool two = kind % 2 == 1, bonds = kind < 2;
                           rec.on();
                           if (bonds)
                               two ? p.AddShakeInvolveBond(&g1, &g2, nullptr, false)
                                   : p.AddShakeInvolveBond(&g1, nullptr, false);
                           else
                               two ? p.AddShakeInvolveAngle(&g1, &g2, nullptr, false)
                                   : p.AddShakeInvolveAngle(&g1, nullptr, false);
                           rec.off();
                           *len = std::vector<int>(two ? 2 : 1, p.GetAtomCount());
                           Result r;
                           for (const tshake_pair_& s : p.m_shakepairs) r.insert(r.end(), {(double)s.i, (double)s.j, s.length});
                           EXPECT_GT(r.size(), 0u);
                           return r;
                       }});
    }
    ops.push_back({"BuildCoords", true, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdPSF p = peptide().psf;
                       CdaZuro& ff = peptide().ff;
                       // the hydrogens of residues 4 to 6, moved away
                       CmdPSF_AtomGroup g;
                       for (int k : residues(p, 4, 6).m_atoms)
                           if (p.m_atoms[(size_t)k].IsHydrogen()) {
                               g.Add(k);
                               p.m_atoms[(size_t)k].m_crd += CmdXYZCoord(3.0, -2.0, 1.0);
                           }
                       LogCapture quiet;
                       rec.on();
                       CmdPSF_Editor(p).BuildCoords(&ff, &g);
                       rec.off();
                       *len = {p.GetAtomCount()};
                       Result r;
                       addCoords(p, &r);
                       return r;
                   }});
    ops.push_back({"BuildUnknownCoords", true, [](FillRecorder& rec, std::vector<int>* len) {
                       CmdPSF p = peptide().psf;
                       CdaZuro& ff = peptide().ff;
                       for (CmdPSF_Atom& a : p.m_atoms)
                           if (a.IsHydrogen() && a.m_resid % 3 == 1) a.ResetCoordinates();
                       LogCapture quiet;
                       rec.on();
                       CmdPSF_Editor(p).BuildUnknownCoords(&ff, true);
                       rec.off();
                       *len = {p.GetAtomCount()};
                       Result r;
                       addCoords(p, &r);
                       return r;
                   }});
    for (bool pbc : {false, true}) {
        ops.push_back({pbc ? "doSelectAround_withPBC" : "doSelectAround", true,
                       [pbc](FillRecorder& rec, std::vector<int>* len) {
                           CmdPSF p = peptide().psf;
                           const double abc[6] = {22.0, 24.0, 26.0, 90.0, 90.0, 90.0};
                           EXPECT_TRUE(p.m_box.Init("orth", abc));
                           const std::vector<int> g = residues(p, 10, 10).m_atoms;
                           std::unique_ptr<bool[]> flags(new bool[(size_t)p.GetAtomCount()]);
                           std::fill(flags.get(), flags.get() + p.GetAtomCount(), true);
                           rec.on();
                           pbc ? p.doSelectAround_withPBC(&g, 7.0, flags.get()) : p.doSelectAround(&g, 7.0, flags.get());
                           rec.off();
                           *len = {p.GetAtomCount()};
                           return Result(flags.get(), flags.get() + p.GetAtomCount());
                       }});
    }
    for (int kind = 0; kind < 3; kind++) {
        static const char* names[] = {"GetGroupsByResid", "BuildClusterGroupsByResid", "BuildImgGroupsByResid"};
        ops.push_back({names[kind], true, [kind](FillRecorder& rec, std::vector<int>* len) {
                           CmdPSF p = peptide().psf;
                           // every atom but those of residue 5, in an order that
                           // splits residues into runs
                           std::vector<int> list;
                           for (int k : allAtoms(p))
                               if (p.m_atoms[(size_t)k].m_resid != 5) list.push_back((k * 37) % p.GetAtomCount());
                           Result r;
                           rec.on();
                           for (bool sorted : {false, true}) {
                               if (kind == 0) addGroups(p.GetGroupsByResid(list, sorted), &r);
                               if (kind == 1) p.BuildClusterGroupsByResid(list, sorted, sorted);
                               if (kind == 2) p.BuildImgGroupsByResid(list, sorted, sorted);
                           }
                           rec.off();
                           if (kind == 1) addGroups(p.m_csgroups, &r);
                           if (kind == 2) addGroups(p.m_imggroups, &r);
                           *len = std::vector<int>(2, p.GetAtomCount());
                           return r;
                       }});
    }
    for (bool whole : {false, true}) {
        ops.push_back({whole ? "BuildImgGroupsByBonds (all atoms)" : "BuildImgGroupsByBonds (a list)", true,
                       [whole](FillRecorder& rec, std::vector<int>* len) {
                           CmdPSF p = peptide().psf;
                           // the chain cut between residues 10 and 11: two groups
                           for (size_t b = 0; b < p.m_bonds.size(); b++) {
                               const int ri = p.m_atoms[(size_t)p.m_bonds[b].m_i].m_resid;
                               const int rj = p.m_atoms[(size_t)p.m_bonds[b].m_j].m_resid;
                               if (std::min(ri, rj) == 10 && std::max(ri, rj) == 11) {
                                   p.m_bonds.erase(p.m_bonds.begin() + (long)b);
                                   break;
                               }
                           }
                           std::vector<int> list;
                           for (int k = p.GetAtomCount() - 1; k >= 0; k -= 5) list.push_back(k);
                           rec.on();
                           whole ? p.BuildImgGroupsByBonds() : (void)p.BuildImgGroupsByBonds(list, false);
                           rec.off();
                           *len = {p.GetAtomCount(), (int)p.m_bonds.size()};
                           Result r;
                           addGroups(p.m_imggroups, &r);
                           EXPECT_EQ(p.m_imggroups.size(), 2u);
                           return r;
                       }});
    }
    return ops;
}

TEST(FillsOnTheTeam, OperationsGiveOneThreadsResultsOnATeamOfThree)
{
    const bool havePeptide = peptide().ok;
    int skipped = 0;
    for (const Op& op : operations()) {
        SCOPED_TRACE(op.name);
        if (op.peptide && !havePeptide) {
            skipped++;
            continue;
        }
        Result one;
        for (int team : {1, 3}) {
            Team tm(team);
            FillRecorder rec;
            std::vector<int> lengths;
            const Result r = op.run(rec, &lengths);
            std::vector<int> got;
            for (const FillRecorder::Fill& f : rec.fills) {
                got.push_back(f.n);
                EXPECT_EQ(f.blocks, teamBlocks(f.n, team)) << "team " << team << ", a fill of " << f.n;
            }
            EXPECT_EQ(got, lengths) << "team " << team;
            if (team == 1) {
                one = r;
                continue;
            }
            ASSERT_EQ(r.size(), one.size());
            for (size_t k = 0; k < r.size(); k++)
                ASSERT_TRUE(r[k] == one[k] || (std::isnan(r[k]) && std::isnan(one[k])))
                    << "entry " << k << ": " << r[k] << " on three threads, " << one[k] << " on one";
        }
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " operations on the peptide not run: shared data not found at "
                     << tavirtest::sharedDataDir();
}

}  // namespace
