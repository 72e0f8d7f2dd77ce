// Restraints in a periodic cell.  The engine wraps molecules (and may split
// a restraint group) into the cell; a restraint declared on whole, unwrapped
// positions must keep its energy and forces whatever cell vectors the atoms
// were moved by.  Each case compares the periodic evaluation of a moved
// structure with the evaluation without a cell of the whole one, and the
// periodic forces with central differences of the periodic energy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "molsys/mdbondgraph.h"
#include "molsys/mdreactcoord.h"
#include "numeric/mdcrystalunit.h"
#include "rc_testutil.h"
#include "common/testutil.h"

namespace {

using namespace rctest;

const double PERIODIC_TOL = 1e-9;  // the same geometry reached through cell vectors
const double kOctaAngle = 109.47122063449069;

CmdCrystalUnit makeCell(const char* type, double a, double b, double c, double angle)
{
    CmdCrystalUnit cell;
    const double p[6] = {a, b, c, angle, angle, angle};
    EXPECT_TRUE(cell.Init(type, p)) << type;
    return cell;
}

// Four small molecules of four atoms (1.2 A apart along a zigzag), placed
// near each other but with molecule 0 across the cell wall at x = a/2 when the
// cell centre is the origin; unequal masses; REF1/REF2 near the positions.
Frame fourMolecules(double a)
{
    Frame f = randomFrame(16, 7, 1.0);
    const double origin[4][3] = {{0.5 * a - 1.5, 0.5, 0.3}, {0.5 * a - 6.0, 2.0, -1.0},
                                 {0.5 * a - 7.0, -3.0, 2.5}, {0.5 * a - 2.0, -4.5, -2.0}};
    Lcg r(11);
    for (int mol = 0; mol < 4; ++mol)
        for (int k = 0; k < 4; ++k) {
            const int i = 4 * mol + k;
            const double p[3] = {origin[mol][0] + 1.2 * k, origin[mol][1] + 0.8 * (k % 2),
                                 origin[mol][2] + 0.3 * k};
            for (int d = 0; d < 3; ++d) {
                f.x[3 * i + d] = p[d];
                f.ref1[3 * i + d] = p[d] + r.range(-0.8, 0.8);
                f.ref2[3 * i + d] = p[d] + r.range(-0.8, 0.8);
            }
        }
    return f;
}

CmdReactCoord restraint(int kind, std::vector<CmdPSF_AtomGroup> groups, double ref, double k = 3.0)
{
    CmdReactCoord rc;
    rc.m_itype = kind;
    rc.m_groups = std::move(groups);
    rc.m_refval = ref;
    rc.m_upper = ref + 2.0;
    rc.m_bRefSet = true;
    rc.m_kforce = k;
    return rc;
}

// Every restraint whose value the cell must not change, on the four molecules.
std::vector<CmdReactCoord> restraints()
{
    using RC = CmdReactCoord;
    const CmdPSF_AtomGroup m0 = range(0, 4), m1 = range(4, 8), m2 = range(8, 12), m3 = range(12, 16);
    std::vector<RC> v;
    RC pos = restraint(RC::RC_POS, {m0}, 0.0);
    pos.m_P[0] = 8.3;  // declared on unwrapped positions: across the wall
    pos.m_P[1] = 1.0;
    pos.m_P[2] = -0.2;
    pos.m_bRefPos = true;
    v.push_back(pos);
    v.push_back(restraint(RC::RC_DIST, {m0, m1}, 3.0));
    v.push_back(restraint(RC::RC_ZCOM, {m3, m0}, 1.0));
    v.push_back(restraint(RC::RC_XCOM, {m1, m0}, 2.0));
    v.push_back(restraint(RC::RC_ANGLE, {m1, m0, m3}, 1.2));
    v.push_back(restraint(RC::RC_DIHE, {m2, m1, m0, m3}, 0.4));
    for (int kind : {RC::RC_RRANGE, RC::RC_RBLOCK}) {
        RC r = restraint(kind, {m0}, kind == RC::RC_RRANGE ? 1.0 : 4.0, 2.0);
        r.m_upper = kind == RC::RC_RRANGE ? 2.0 : 9.0;
        r.m_Q[0] = 6.0;  // the origin of the r-kinds, also beyond the wall
        r.m_Q[1] = -1.0;
        r.m_Q[2] = 0.5;
        v.push_back(r);
    }
    RC wall = restraint(RC::RC_RWALL, {m0}, 1.0, 0.5);
    wall.m_upper = 12.0;
    wall.m_P[0] = 3.0;
    for (int d = 0; d < 3; ++d) wall.m_Q[d] = pos.m_P[d] - 1.0;
    v.push_back(wall);
    v.push_back(restraint(RC::RC_RMSD, {m0, m0}, 0.1));
    v.push_back(restraint(RC::RC_RMSD, {m0, m1}, 0.2));
    v.push_back(restraint(RC::RC_DRMSD, {range(0, 8), m0}, 0.05));
    return v;
}

double periodicEnergy(const CmdReactCoord& rc, const Frame& f, const std::vector<double>& x,
                      const CmdCrystalUnit* cell, std::vector<double>* grad = nullptr)
{
    CmdReactCoord c(rc);
    if (grad) grad->assign(x.size(), 0.0);
    return c.DoRestrainForce(1, 0, grad ? grad->data() : nullptr, x.data(), f.m.data(), f.map.data(),
                             f.ref1.data(), f.ref2.data(), cell);
}

void moveAtom(const CmdCrystalUnit& cell, std::vector<double>* x, int atom, int i, int j, int k)
{
    const int s[3] = {i, j, k};
    double t[3];
    cell.F2O(s, t);
    for (int d = 0; d < 3; ++d) (*x)[(size_t)(3 * atom + d)] += t[d];
}

// The structures a run may present: a molecule moved whole by a cell
// vector, far (several cell vectors), split atom by atom, and every atom
// wrapped into the cell as the engine's wrapping could leave it.
std::vector<std::vector<double>> movedCopies(const CmdCrystalUnit& cell, const Frame& f)
{
    std::vector<std::vector<double>> out;
    std::vector<double> x = f.x;
    for (int a = 0; a < 4; ++a) moveAtom(cell, &x, a, -1, 0, 0);
    out.push_back(x);
    x = f.x;
    for (int a = 4; a < 8; ++a) moveAtom(cell, &x, a, 2, -3, 1);
    out.push_back(x);
    x = f.x;
    moveAtom(cell, &x, 2, -1, 0, 0);
    moveAtom(cell, &x, 3, -1, 1, 0);
    moveAtom(cell, &x, 9, 0, 0, -1);
    out.push_back(x);
    x = f.x;
    cell.Image2Cell(f.n, x.data());
    out.push_back(x);
    return out;
}

struct CellCase {
    const char* what;
    CmdCrystalUnit cell;
};

std::vector<CellCase> cells()
{
    return {{"orthorhombic", makeCell("orth", 20.0, 22.0, 24.0, 90.0)},
            {"truncated octahedron", makeCell("octa", 26.0, 26.0, 26.0, kOctaAngle)}};
}

TEST(RestraintPeriodic, MovedByCellVectorsKeepsTheWholeValue)
{
    for (const CellCase& cc : cells()) {
        SCOPED_TRACE(cc.what);
        const Frame f = fourMolecules(cc.cell.GetA());
        const std::vector<std::vector<double>> copies = movedCopies(cc.cell, f);
        int kindIndex = 0;
        for (const CmdReactCoord& rc : restraints()) {
            SCOPED_TRACE(testing::Message() << "restraint " << kindIndex++ << " kind " << rc.m_itype);
            std::vector<double> g0, gw, g;
            const double e0 = periodicEnergy(rc, f, f.x, nullptr, &g0);
            // whole and in a large cell: the same as without a cell
            EXPECT_TRUE(near(periodicEnergy(rc, f, f.x, &cc.cell, &gw), e0, PERIODIC_TOL));
            EXPECT_GT(std::fabs(e0), 1e-3);  // every case has a force to compare
            for (size_t c = 0; c < copies.size(); ++c) {
                SCOPED_TRACE(testing::Message() << "moved copy " << c);
                const double e = periodicEnergy(rc, f, copies[c], &cc.cell, &g);
                EXPECT_TRUE(near(e, e0, PERIODIC_TOL)) << e << " vs " << e0;
                for (size_t k = 0; k < g.size(); ++k) EXPECT_TRUE(near(g[k], g0[k], PERIODIC_TOL)) << k;
            }
        }
    }
}

TEST(RestraintPeriodic, ForcesMatchFiniteDifferencesOnSplitGroups)
{
    const CellCase cc = cells()[1];
    const Frame f = fourMolecules(cc.cell.GetA());
    const std::vector<double> x = movedCopies(cc.cell, f).back();
    for (const CmdReactCoord& rc : restraints()) {
        // the RMSD gradient holds the fit fixed: exact only when the fit
        // group is the RMSD group
        const bool rmsd = rc.m_itype == CmdReactCoord::RC_RMSD || rc.m_itype == CmdReactCoord::RC_DRMSD;
        if (rmsd && rc.m_groups[0].m_atoms != rc.m_groups[1].m_atoms) continue;
        SCOPED_TRACE(testing::Message() << "kind " << rc.m_itype);
        std::vector<double> g, xs = x;
        periodicEnergy(rc, f, x, &cc.cell, &g);
        const double h = 1e-5;
        for (size_t k = 0; k < x.size(); ++k) {
            xs[k] = x[k] + h;
            const double ep = periodicEnergy(rc, f, xs, &cc.cell);
            xs[k] = x[k] - h;
            const double em = periodicEnergy(rc, f, xs, &cc.cell);
            xs[k] = x[k];
            EXPECT_TRUE(near(g[k], (ep - em) / (2.0 * h), FD_TOL)) << k << ": " << g[k];
        }
    }
}

TEST(RestraintPeriodic, NoCellOrAnUnsetCellChangesNothing)
{
    const CmdCrystalUnit unset;
    const CmdCrystalUnit cell = cells()[0].cell;
    const Frame f = fourMolecules(cell.GetA());
    std::vector<double> x = f.x;
    for (int a = 0; a < 4; ++a) moveAtom(cell, &x, a, 1, 0, 0);
    for (const CmdReactCoord& rc : restraints()) {
        SCOPED_TRACE(testing::Message() << "kind " << rc.m_itype);
        std::vector<double> g1, g2;
        EXPECT_EQ(periodicEnergy(rc, f, x, &unset, &g1), periodicEnergy(rc, f, x, nullptr, &g2));
        EXPECT_EQ(g1, g2);
    }
}

TEST(RestraintPeriodic, MinimumImageOfFarDisplacements)
{
    for (const CellCase& cc : cells()) {
        SCOPED_TRACE(cc.what);
        const double half = 0.5 * cc.cell.GetMinBoxLength();
        const double base[3] = {0.3 * half, -0.2 * half, 0.1 * half};
        for (int i = -3; i <= 3; i += 3)
            for (int j = -2; j <= 2; j += 2) {
                const int s[3] = {i, j, 1};
                double t[3], d[3];
                cc.cell.F2O(s, t);
                for (int k = 0; k < 3; ++k) d[k] = base[k] + t[k];
                CmdReactCoord::minimumImage(cc.cell, d);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], base[k], 1e-10) << i << " " << j;
            }
    }
}

// ---------------------------------------------- groups whole along bonds

// A chain of 16 residues of 4 atoms, 1.25 A apart along x (about 80 A long,
// longer than the smaller cells), zigzag in y; and a probe atom 10 A beside
// the chain's middle.  An atom order is a map from the template's atom t to
// its index in the system; the bonds follow the atoms.
struct Chain {
    static const int kResidues = 16, kAtoms = 4 * kResidues;
    std::vector<int> index;  // template atom -> system index (the probe: kAtoms)
    std::vector<double> x, m;
    std::vector<int> map;
    CmdBondGraph bonds;
    CmdPSF_AtomGroup chain, probe;

    explicit Chain(const std::vector<int>& order) : index(order)
    {
        const int n = kAtoms + 1;
        x.assign(3 * (size_t)n, 0.0);
        m.assign((size_t)n, 0.0);
        map.resize((size_t)n);
        std::iota(map.begin(), map.end(), 0);
        std::vector<int> ij;
        for (int t = 0; t < n; ++t) {
            const int i = t < kAtoms ? index[(size_t)t] : kAtoms;
            const double p[3] = {t < kAtoms ? -40.0 + 1.25 * t : 1.0, t < kAtoms ? 0.8 * (t % 2) : 10.0,
                                 t < kAtoms ? 0.3 * (t % 3) : 0.5};
            for (int d = 0; d < 3; ++d) x[3 * (size_t)i + (size_t)d] = p[d];
            m[(size_t)i] = t == kAtoms ? 35.45 : (t % 4 == 0 ? 14.0 : 12.0);
            if (t > 0 && t < kAtoms) {
                ij.push_back(index[(size_t)t - 1]);
                ij.push_back(i);
            }
        }
        bonds.Build(n, ij);
        // the selection's order: ascending system index
        std::vector<int> atoms(index.begin(), index.begin() + kAtoms);
        std::sort(atoms.begin(), atoms.end());
        chain = CmdPSF_AtomGroup(atoms);
        probe.Add(kAtoms);
    }
};

// the atom orders: as the templates give them, the first residue moved to
// the end of the list (as an edit that appends a residue's atoms leaves
// it), reversed, and shuffled
std::vector<std::pair<const char*, std::vector<int>>> chainOrders()
{
    const int n = Chain::kAtoms;
    std::vector<int> tmpl((size_t)n), moved((size_t)n), reversed((size_t)n), shuffled((size_t)n);
    std::iota(tmpl.begin(), tmpl.end(), 0);
    for (int t = 0; t < n; ++t) {
        moved[(size_t)t] = t < 4 ? n - 4 + t : t - 4;
        reversed[(size_t)t] = n - 1 - t;
    }
    shuffled = tmpl;
    Lcg r(5);
    for (int k = n - 1; k > 0; --k) std::swap(shuffled[(size_t)k], shuffled[(size_t)(r.uniform() * (k + 1))]);
    return {{"template order", tmpl}, {"first residue at the end", moved}, {"reversed", reversed},
            {"shuffled", shuffled}};
}

double chainDistance(const Chain& c, const std::vector<double>& x, const CmdCrystalUnit* cell)
{
    CmdReactCoord rc;
    rc.m_itype = CmdReactCoord::RC_DIST;
    rc.m_groups = {c.chain, c.probe};
    rc.BindBonds(c.bonds);
    return rc.CalcValue(x.data(), c.m.data(), c.map.data(), nullptr, nullptr, cell);
}

TEST(ReactCoordWhole, ChainCentreIndependentOfAtomOrderAndWrapping)
{
    const std::vector<int> tmpl = chainOrders()[0].second;
    const Chain whole(tmpl);
    // the value of the chain as built, without a cell
    const double want = chainDistance(whole, whole.x, nullptr);
    EXPECT_GT(want, 9.0);
    struct { const char* what; CmdCrystalUnit cell; } cells[] = {
        {"cubic 80", makeCell("cubic", 80, 80, 80, 90)}, {"cubic 60", makeCell("cubic", 60, 60, 60, 90)},
        {"cubic 52", makeCell("cubic", 52, 52, 52, 90)}, {"octahedron 52", makeCell("octa", 52, 52, 52, kOctaAngle)}};
    for (const auto& cc : cells)
        for (const auto& order : chainOrders()) {
            SCOPED_TRACE(testing::Message() << cc.what << ", " << order.first);
            const Chain c(order.second);
            EXPECT_TRUE(near(chainDistance(c, c.x, &cc.cell), want, PERIODIC_TOL)) << chainDistance(c, c.x, &cc.cell);
            // every atom wrapped into the cell on its own, as other tools
            // write the coordinates
            std::vector<double> wrapped = c.x;
            cc.cell.Image2Cell(Chain::kAtoms + 1, wrapped.data());
            EXPECT_TRUE(near(chainDistance(c, wrapped, &cc.cell), want, PERIODIC_TOL));
        }
}

TEST(ReactCoordWhole, GroupOfUnbondedPartsHalfACellApartIsReportedOnce)
{
    const CmdCrystalUnit cell = makeCell("cubic", 20, 20, 20, 90);
    // atoms 0-1 and 2-3: two molecules, the second 9.5 A along x and 4 A
    // along y from the first's centre (more than half the cell, 10 A)
    Frame f = randomFrame(4, 3, 1.0);
    const double p[4][3] = {{-5.0, 0, 0}, {-4.0, 0, 0}, {5.0, 4.0, 0}, {6.0, 4.0, 0}};
    for (int i = 0; i < 4; ++i)
        for (int d = 0; d < 3; ++d) f.x[3 * i + d] = p[i][d];
    CmdBondGraph bonds;
    bonds.Build(4, {0, 1, 2, 3});
    CmdReactCoord rc;
    rc.m_itype = CmdReactCoord::RC_ZRANGE;
    rc.m_name = "both";
    rc.m_groups = {range(0, 4)};
    // copies made before and after the first evaluation (the system's list
    // and the engine's) are the same coordinate: nothing more to say
    CmdReactCoord before(rc);
    rc.BindBonds(bonds);
    tavirtest::LogCapture log;
    for (int k = 0; k < 2; ++k) rc.CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr, &cell);
    CmdReactCoord after(rc);
    for (CmdReactCoord* c : {&before, &after}) {
        c->BindBonds(bonds);
        c->CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr, &cell);
    }
    EXPECT_EQ(log.count("cannot be made whole in the cell"), 1) << log.text();
    EXPECT_TRUE(log.has("* zrange both: group 1 (4 atoms) cannot be made whole in the cell: atom 2 lies")) << log.text();
    // one molecule of the same size is whole along its bonds: nothing to say
    bonds.Build(4, {0, 1, 1, 2, 2, 3});
    CmdReactCoord one(rc);
    one.m_wholetold = std::make_shared<bool>(false);
    one.BindBonds(bonds);
    tavirtest::LogCapture log2;
    one.CalcValue(f.x.data(), f.m.data(), f.map.data(), nullptr, nullptr, &cell);
    EXPECT_FALSE(log2.has("cannot be made whole")) << log2.text();
}

}  // namespace
