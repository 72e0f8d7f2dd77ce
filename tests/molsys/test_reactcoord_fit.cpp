// The rigid-body fit behind the RMSD kinds: rigid motions come back as
// their rotation with RMSD 0 (also a half turn about a principal axis, where
// an iterative torque search stalls), equal sets give the identity, massless
// atoms count as equal weights, mirror images are fitted by a proper
// rotation, and the fit is a minimum of the RMSD.  The structures are made
// here from a fixed-seed generator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "molsys/mdreactcoord.h"
#include "rc_testutil.h"

namespace {

using namespace rctest;

const double PI = 3.141592653589793;

double det3(const double r[9])
{
    return r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) + r[2] * (r[3] * r[7] - r[4] * r[6]);
}

// x = R ref + t for every atom
void moveRigidly(Frame* f, const double r[9], const double t[3])
{
    for (int i = 0; i < f->n; ++i) apply(r, t, &f->ref1[3 * i], &f->x[3 * i]);
}

double rmsdAll(const Frame& f, const double* mass, tmdrc_fit_* fit)
{
    const CmdPSF_AtomGroup all = range(0, f.n);
    return CmdReactCoord::rigidrmsdlist(f.ref1.data(), f.x.data(), all.GetDataBuffer(), f.n, all.GetDataBuffer(), f.n,
                                        f.map.data(), mass, fit, true, false, false);
}

TEST(ReactCoordFit, RigidMotionGivesItsRotationAndRmsdZero)
{
    const double axes[3][3] = {{0.0, 0.0, 1.0}, {0.6, 0.0, 0.8}, {0.48, 0.6, 0.64}};
    const double angles[3] = {0.3, -2.0, 3.0};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        Frame f = randomFrame(25, 11 + c);
        double r[9];
        const double t[3] = {1.5, -7.0, 0.25};
        rotation(axes[c], angles[c], r);
        moveRigidly(&f, r, t);
        tmdrc_fit_ fit;
        EXPECT_LT(rmsdAll(f, f.m.data(), &fit), 1e-10);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(fit.rot[k], r[k], 1e-12) << k;
        // the fitted reference lands on the current positions
        for (int i = 0; i < f.n; ++i) {
            double p[3] = {f.ref1[3 * i] + fit.t1[0], f.ref1[3 * i + 1] + fit.t1[1], f.ref1[3 * i + 2] + fit.t1[2]};
            double y[3];
            apply(fit.rot, fit.t2, p, y);
            for (int d = 0; d < 3; ++d) EXPECT_NEAR(y[d], f.x[3 * i + d], 1e-10);
        }
    }
}

// A set whose spread has the principal axes x, y and z: every sign pattern
// of two points, equal masses.  Turned by 180 degrees about z its
// correlation matrix is symmetric and carries no torque.
TEST(ReactCoordFit, HalfTurnAboutAPrincipalAxisIsFound)
{
    Frame f = randomFrame(16, 3);
    const double base[2][3] = {{1.0, 2.0, 3.0}, {2.0, 0.5, 1.3}};
    for (int i = 0; i < 16; ++i) {
        const double* b = base[i / 8];
        f.ref1[3 * i] = (i & 1) ? b[0] : -b[0];
        f.ref1[3 * i + 1] = (i & 2) ? b[1] : -b[1];
        f.ref1[3 * i + 2] = (i & 4) ? b[2] : -b[2];
        f.m[(size_t)i] = 12.0;
    }
    // the turned set is the set itself with its atoms exchanged, so the
    // identity leaves a large RMSD
    const double z[3] = {0.0, 0.0, 1.0};
    double r[9];
    rotation(z, PI, r);
    const double t[3] = {4.0, 5.0, 6.0};
    moveRigidly(&f, r, t);
    tmdrc_fit_ fit;
    EXPECT_LT(rmsdAll(f, f.m.data(), &fit), 1e-10);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(fit.rot[k], r[k], 1e-12) << k;
}

TEST(ReactCoordFit, EqualSetsGiveTheIdentity)
{
    Frame f = randomFrame(12, 5);
    f.x = f.ref1;
    tmdrc_fit_ fit;
    EXPECT_LT(rmsdAll(f, f.m.data(), &fit), 1e-12);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(fit.rot[k], (k % 4 == 0) ? 1.0 : 0.0, 1e-14) << k;
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(fit.t1[d], -fit.t2[d], 1e-12);
}

TEST(ReactCoordFit, MasslessAtomsCountAsEqualWeights)
{
    const Frame f = randomFrame(15, 7);
    const std::vector<double> zero((size_t)f.n, 0.0);
    tmdrc_fit_ a, b;
    const double ra = rmsdAll(f, zero.data(), &a), rb = rmsdAll(f, nullptr, &b);
    EXPECT_DOUBLE_EQ(ra, rb);
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(a.rot[k], b.rot[k]);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(a.t2[k], b.t2[k]);
    // with masses the answer differs: the weights are really used
    tmdrc_fit_ c;
    EXPECT_GT(std::fabs(rmsdAll(f, f.m.data(), &c) - ra), 1e-6);
}

TEST(ReactCoordFit, MirrorImageIsFittedByAProperRotation)
{
    Frame f = randomFrame(20, 9);
    for (int i = 0; i < f.n; ++i) {
        f.x[3 * i] = f.ref1[3 * i];
        f.x[3 * i + 1] = f.ref1[3 * i + 1];
        f.x[3 * i + 2] = -f.ref1[3 * i + 2];
    }
    tmdrc_fit_ fit;
    EXPECT_GT(rmsdAll(f, f.m.data(), &fit), 0.1);
    EXPECT_NEAR(det3(fit.rot), 1.0, 1e-12);
}

// The closed-form fit is a minimum: any small extra turn raises the RMSD.
TEST(ReactCoordFit, FitMinimisesTheRmsd)
{
    const Frame f = randomFrame(30, 13);
    tmdrc_fit_ fit;
    const double best = rmsdAll(f, f.m.data(), &fit);
    const CmdPSF_AtomGroup all = range(0, f.n);
    const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& a : axes)
        for (double angle : {-1e-3, 1e-3}) {
            double d[9], r[9];
            rotation(a, angle, d);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    r[3 * i + j] = d[3 * i] * fit.rot[j] + d[3 * i + 1] * fit.rot[3 + j] + d[3 * i + 2] * fit.rot[6 + j];
            tmdrc_fit_ turned = fit;
            for (int k = 0; k < 9; ++k) turned.rot[k] = r[k];
            const double v = CmdReactCoord::rigidrmsdlist(f.ref1.data(), f.x.data(), nullptr, 0, all.GetDataBuffer(),
                                                          f.n, f.map.data(), f.m.data(), &turned, false, false, false);
            EXPECT_GT(v, best);
        }
}

TEST(ReactCoordFit, FewAtomsAndFlags)
{
    Frame f = randomFrame(6, 17);
    const CmdPSF_AtomGroup one = group({2});
    tmdrc_fit_ fit;
    CmdReactCoord::rigidfitlist(f.ref1.data(), f.x.data(), one.GetDataBuffer(), 1, f.map.data(), f.m.data(), &fit,
                                false, false);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(fit.rot[k], (k % 4 == 0) ? 1.0 : 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fit.t1[k] + fit.t2[k], 0.0);
    // the same-centre flag puts both centres at the current one
    const CmdPSF_AtomGroup all = range(0, f.n);
    CmdReactCoord::rigidfitlist(f.ref1.data(), f.x.data(), all.GetDataBuffer(), f.n, f.map.data(), f.m.data(), &fit,
                                true, false);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(fit.t1[k], -fit.t2[k]);
    // no rotation: translations only
    CmdReactCoord::rigidfitlist(f.ref1.data(), f.x.data(), all.GetDataBuffer(), f.n, f.map.data(), f.m.data(), &fit,
                                false, true);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(fit.rot[k], (k % 4 == 0) ? 1.0 : 0.0);
    double cx[3];
    CmdReactCoord::rigidgetcenterlist(f.x.data(), f.m.data(), all.GetDataBuffer(), f.n, f.map.data(), cx);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(fit.t2[k], cx[k]);
}

// The index map: atoms stored in another order give the same RMSD.
TEST(ReactCoordFit, IndexMapIsFollowed)
{
    const Frame f = randomFrame(10, 21);
    Frame g = f;
    for (int i = 0; i < f.n; ++i) {
        const int j = f.n - 1 - i;  // internal index of topology atom i
        g.map[(size_t)i] = j;
        g.m[(size_t)j] = f.m[(size_t)i];
        for (int d = 0; d < 3; ++d) {
            g.x[3 * j + d] = f.x[3 * i + d];
            g.ref1[3 * j + d] = f.ref1[3 * i + d];
        }
    }
    tmdrc_fit_ a, b;
    EXPECT_NEAR(rmsdAll(f, f.m.data(), &a), rmsdAll(g, g.m.data(), &b), 1e-13);
}

}  // namespace
