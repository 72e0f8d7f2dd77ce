// Particle-mesh Ewald on the thread team, on a made-up fixture (no shared
// data): random charges with a net charge in a skewed cell, on a grid with
// fewer x planes and y rows than the largest team.  Splines, spreading and
// the transforms run by planes and rows that any thread may take, so every
// team gives the gradient, energies and virial of one thread bit for bit;
// a coordinate that is not finite fails the evaluation on any team with the
// atom named and nothing added to the gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "force/mdnbkernel.h"
#include "force/mdpme.h"
#include "threads/omputility.h"
#include "threads/team.h"

using tavirtest::LogCapture;

namespace {

struct Fixture {
    std::vector<double> x, q;
    double R[9];  // inverse shape of a skewed cell, 1/A
    double volume;
    double net = 0.0;
};

// 400 atoms in a cell of edges about 20 A with off-diagonal terms; charges
// in -1..1 (a net charge of some e), every 7th atom without charge.
Fixture makeFixture()
{
    Fixture f;
    std::mt19937 gen(34);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = 400;
    for (int j = 0; j < n; j++) {
        for (int c = 0; c < 3; c++) f.x.push_back(10.0 * u(gen) + 2.0);
        f.q.push_back(j % 7 == 0 ? 0.0 : u(gen));
        f.net += f.q.back();
    }
    // rows: the cell's reciprocal vectors of a = (20, 0, 0), b = (3, 19, 0),
    // c = (-2, 4, 21)
    const double a[3] = {20, 0, 0}, b[3] = {3, 19, 0}, c[3] = {-2, 4, 21};
    auto cross = [](const double* u, const double* v, double* w) {
        w[0] = u[1] * v[2] - u[2] * v[1];
        w[1] = u[2] * v[0] - u[0] * v[2];
        w[2] = u[0] * v[1] - u[1] * v[0];
    };
    double bc[3], ca[3], ab[3];
    cross(b, c, bc);
    cross(c, a, ca);
    cross(a, b, ab);
    f.volume = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
    for (int k = 0; k < 3; k++) {
        f.R[k] = bc[k] / f.volume;
        f.R[3 + k] = ca[k] / f.volume;
        f.R[6 + k] = ab[k] / f.volume;
    }
    return f;
}

struct Out {
    std::vector<double> grad;
    double vir[9];
    double ksum, self;
};

// form: the kernel form of splines, spreading and gathering
bool evaluate(const Fixture& f, int team, int form, Out* o, std::string* log)
{
    Team t(team);
    LogCapture capture;
    const int form0 = nbk_form();
    nbk_set_form(form);
    CmdCore_PME pme;
    pme.UseVectorGrid(form != NBK_PORTABLE);
    const int n = (int)f.q.size();
    o->grad.assign(3 * (size_t)n, 0.0);
    const bool ok = pme.Setup(5, 6, 9, 0.35, 5, n, true) &&
                    pme.do_pme_shape(f.x.data(), f.q.data(), n, f.R, f.volume, f.net, 1.0, o->grad.data(), o->vir, 0,
                                     n);
    pme.GetEnergy(&o->ksum, &o->self, nullptr, nullptr);
    *log = capture.text();
    nbk_set_form(form0);
    return ok;
}

}  // namespace

TEST(PmeTeam, EveryTeamGivesTheResultOfOneThreadBitForBit)
{
    const Fixture f = makeFixture();
    // every kernel form the processor runs
    for (int form = NBK_PORTABLE; form <= nbk_cpu_form(); form++) {
        SCOPED_TRACE(nbk_form_name(form));
        Out one;
        std::string log;
        ASSERT_TRUE(evaluate(f, 1, form, &one, &log)) << log;
        EXPECT_NE(log.find("net charge"), std::string::npos) << log;
        EXPECT_NE(one.ksum, 0.0);
        for (int t : {2, 3, 8}) {
            SCOPED_TRACE("team of " + std::to_string(t));
            Out r;
            ASSERT_TRUE(evaluate(f, t, form, &r, &log)) << log;
            EXPECT_EQ(r.ksum, one.ksum);
            EXPECT_EQ(r.self, one.self);
            for (int k = 0; k < 9; k++) EXPECT_EQ(r.vir[k], one.vir[k]) << "virial " << k;
            EXPECT_TRUE(r.grad == one.grad);
        }
    }
}

TEST(PmeTeam, ANonFiniteCoordinateFailsOnEveryTeamAndAddsNothing)
{
    Fixture f = makeFixture();
    f.x[3 * 250 + 1] = std::numeric_limits<double>::quiet_NaN();
    f.x[3 * 300] = std::numeric_limits<double>::infinity();
    for (int t : {1, 3, 8}) {
        SCOPED_TRACE("team of " + std::to_string(t));
        Out r;
        std::string log;
        EXPECT_FALSE(evaluate(f, t, nbk_form(), &r, &log));
        EXPECT_NE(log.find("** PME: atom 251 has a coordinate that is not a finite number"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("atom 301"), std::string::npos) << log;
        for (double g : r.grad) ASSERT_EQ(g, 0.0);
    }
}
