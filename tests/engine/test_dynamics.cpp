// Dynamics of the engine on a two-atom harmonic fixture built in the test
// (written by hand: carbon and oxygen masses, one bond k = 100 kcal/mol/A^2,
// b0 = 1.2 A, stretched to 1.3 A): the leap-frog update computed by hand,
// the Langevin factors and random forces, Nose-Hoover, fixed atoms, the run
// settings a run refuses, the step bookkeeping of a run and its stop, and
// the temperature without degrees of freedom.  Every case runs on a team
// of one thread and, in tavir_mt, of three: more threads than atoms, so
// that the per-atom loops meet empty ranges and must still cover each atom
// exactly once.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "mdcore_testutil.h"
#include "threads/omputility.h"

using namespace enginetest;
using tavirtest::NearRel;

namespace {

const double kAkma = 20.454828284385908;
const double kB = 0.001987191;
const double kK = 100.0, kB0 = 1.2;
const double kMass[2] = {12.011, 15.999};

// dE/dx of the bond k (r - b0)^2 for the two atoms at x (6 values)
void bondGradient(const double* x, double* g)
{
    double d[3], r2 = 0;
    for (int c = 0; c < 3; c++) {
        d[c] = x[3 + c] - x[c];
        r2 += d[c] * d[c];
    }
    const double r = std::sqrt(r2), f = 2 * kK * (r - kB0) / r;
    for (int c = 0; c < 3; c++) {
        g[3 + c] = f * d[c];
        g[c] = -f * d[c];
    }
}

class Dynamics : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        omp_set_dynamic(0);
        CompUtility::m_nthrds = GetParam();
        m_ff.m_bonds.emplace_back();
        m_ff.m_bonds.back().m_k = kK;
        m_ff.m_bonds.back().m_b0 = kB0;
        addAtom(m_psf, 0.1, -0.2, 0.3, kMass[0], 0.0);
        addAtom(m_psf, 1.4, -0.2, 0.3, kMass[1], 0.0);
        m_psf.m_bonds.emplace_back(0, 1);
        m_psf.m_bonds.back().m_itype = 0;
        Plain(m_cp);
    }
    void TearDown() override { CompUtility::m_nthrds = 1; }
    // NVE without thermostat, 1 fs, no restart file, no step lines
    static void Plain(CmdCtrlPara& p)
    {
        p.iensembletype = 2;
        p.itcouplingtype = 3;
        p.timestep = 0.001;
        p.rstfile = "";
        p.nprint = 0;
    }
    void Build()
    {
        LogCapture log;
        ASSERT_TRUE(m_core.InitSystem(&m_psf, &m_ff, m_cp)) << log.text();
        ASSERT_TRUE(m_core.BuildMDSystem(&m_psf, &m_ff, m_cp)) << log.text();
    }
    // on-step velocities of the two atoms, A per AKMA time
    void SetVelocities(const std::vector<double>& v) { m_core.m_vx = v; }
    std::vector<double> Pos() const { return std::vector<double>(m_core.m_x.begin(), m_core.m_x.begin() + 6); }

    GlobalsGuard m_guard;
    CmdPSF m_psf;
    CdaZuro m_ff;
    CmdCtrlPara m_cp;
    CmdCore m_core;
};

void expectNear(const std::vector<double>& want, const double* got, double tol, const char* what)
{
    for (size_t k = 0; k < want.size(); k++) EXPECT_TRUE(NearRel(want[k], got[k], tol)) << what << " " << k;
}

}  // namespace

TEST_P(Dynamics, LeapFrogByHand)
{
    Build();
    const double dt = m_cp.timestep * kAkma;
    EXPECT_EQ(m_core.m_dt, dt);
    EXPECT_EQ(m_core.m_ndegf, 6);  // no cell: every global motion free
    const std::vector<double> v0 = {0.01, -0.02, 0.005, -0.004, 0.012, 0.0};
    SetVelocities(v0);
    std::vector<double> x = Pos(), g(6);

    // first step: half steps back and forth from the on-step velocities
    m_core.DoEnergy(m_cp, 0, CmdCore::Eval::DynamicsStep);
    bondGradient(x.data(), g.data());
    expectNear(g, m_core.m_grad, 1e-12, "gradient");
    m_core.InitLeapFrog(m_cp, 0);
    std::vector<double> vprev(6), vnew(6);
    for (int k = 0; k < 6; k++) {
        const double a = dt * g[k] / kMass[k / 3];
        vprev[k] = v0[k] + 0.5 * a;
        vnew[k] = v0[k] - 0.5 * a;
    }
    expectNear(vprev, m_core.m_vx_prev.data(), 1e-13, "v(-dt/2)");
    expectNear(vnew, m_core.m_vx_new.data(), 1e-13, "v(+dt/2)");
    std::vector<double> want(6);
    for (int k = 0; k < 6; k++) want[k] = x[k] + dt * vnew[k];
    expectNear(want, m_core.m_x.data(), 1e-14, "x(dt)");
    expectNear(v0, m_core.m_vx.data(), 1e-13, "reported v(0)");
    m_core.m_bvelnew_initiated = true;

    // three plain steps: v_new = v_prev - dt G / m, x += dt v_new, the
    // reported velocity the mean of the half steps
    for (int step = 1; step <= 3; step++) {
        x = Pos();
        m_core.DoEnergy(m_cp, step, CmdCore::Eval::DynamicsStep);
        bondGradient(x.data(), g.data());
        m_core.DoLeapFrogProp(m_cp, step);
        std::vector<double> vn(6), mean(6);
        double ke = 0;
        for (int k = 0; k < 6; k++) {
            vn[k] = vnew[k] - dt * g[k] / kMass[k / 3];
            want[k] = x[k] + dt * vn[k];
            mean[k] = 0.5 * (vnew[k] + vn[k]);
            ke += 0.5 * kMass[k / 3] * mean[k] * mean[k];
        }
        expectNear(vnew, m_core.m_vx_prev.data(), 1e-13, "v_prev");
        expectNear(vn, m_core.m_vx_new.data(), 1e-12, "v_new");
        expectNear(want, m_core.m_x.data(), 1e-14, "x");
        expectNear(mean, m_core.m_vx.data(), 1e-12, "reported v");
        EXPECT_TRUE(NearRel(ke, m_core.m_ene[ENE_KINETIC], 1e-12));
        EXPECT_TRUE(NearRel(2 * ke / (6 * kB), m_core.m_ene[ENE_TEMPERATURE], 1e-12));
        vnew = vn;
    }
}

TEST_P(Dynamics, LangevinFactorsAndRandomForces)
{
    m_psf.m_atoms[1].m_friction = 5.0;  // 1/ps; atom 0 has none
    m_cp.iensembletype = 0;
    m_cp.itcouplingtype = 0;
    m_cp.tref = 300;
    Build();
    const double dt = m_cp.timestep * kAkma, g = 5.0 * m_cp.timestep;
    // no friction: the plain factors and no random force
    EXPECT_DOUBLE_EQ(m_core.m_ScalFacDx[0], dt / kMass[0]);
    EXPECT_EQ(m_core.m_ScalFacPreV[0], 1.0);
    EXPECT_EQ(m_core.m_ScalFacV[0], 0.5);
    EXPECT_EQ(m_core.m_ScalFacRanForce[0], 0.0);
    EXPECT_DOUBLE_EQ(m_core.m_ScalFacDx[1], dt / (1 + 0.5 * g) / kMass[1]);
    EXPECT_DOUBLE_EQ(m_core.m_ScalFacPreV[1], (1 - 0.5 * g) / (1 + 0.5 * g));
    EXPECT_DOUBLE_EQ(m_core.m_ScalFacV[1], 0.5 * std::sqrt(1 + 0.5 * g));
    EXPECT_DOUBLE_EQ(m_core.m_ScalFacRanForce[1], std::sqrt(2 * 300 * kB * kMass[1] * g) / dt);

    std::vector<double> g0(6);
    bondGradient(Pos().data(), g0.data());
    // energy and minimization evaluations draw nothing and add nothing
    const CmdRandomMach before = m_core.m_random;
    m_core.DoEnergy(m_cp, 0);
    expectNear(g0, m_core.m_grad, 1e-12, "no random force");
    EXPECT_EQ(m_core.m_random.GenRanNum(0), CmdRandomMach(before).GenRanNum(0));
    // dynamics: atom 0 (scale 0) gets nothing, atom 1 a force of the scale;
    // one pair of mobile atoms takes 4 + 2 numbers
    CmdRandomMach expect = m_core.m_random;
    m_core.DoEnergy(m_cp, 0, CmdCore::Eval::DynamicsStep);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(m_core.m_grad[c], g0[c], 1e-12);
    double u[6];
    for (double& x : u) x = expect.GenRanNum(m_cp.irandgs);
    const double f = m_core.m_ScalFacRanForce[1], r = std::sqrt(-2 * std::log(u[4])) * f;
    const double R[3] = {std::sqrt(-2 * std::log(u[2])) * std::sin(6.283185307179586 * u[3]) * f,
                         r * std::cos(6.283185307179586 * u[5]), r * std::sin(6.283185307179586 * u[5])};
    for (int c = 0; c < 3; c++) EXPECT_NEAR(m_core.m_grad[3 + c] - g0[3 + c], R[c], 1e-9 * f);
    EXPECT_EQ(m_core.m_random.GenRanNum(m_cp.irandgs), expect.GenRanNum(m_cp.irandgs));
}

TEST_P(Dynamics, NoseHooverWithoutIterationScalesOnce)
{
    m_cp.iensembletype = 0;
    m_cp.itcouplingtype = 1;
    m_cp.ncycnose = 0;
    m_cp.tmass = 50;
    m_cp.tref = 300;
    Build();
    EXPECT_EQ(m_core.m_coupling.m_massT, 50.0);
    SetVelocities({0.01, -0.02, 0.005, -0.004, 0.012, 0.0});
    m_core.m_coupling.m_vT = 1e-4;
    m_core.DoEnergy(m_cp, 0, CmdCore::Eval::DynamicsStep);
    m_core.InitLeapFrog(m_cp, 0);  // no thermostat at the first step
    const double vT0 = m_core.m_coupling.m_vT;
    EXPECT_EQ(vT0, 1e-4);
    m_core.m_bvelnew_initiated = true;
    const std::vector<double> vold(m_core.m_vx_new.begin(), m_core.m_vx_new.end());
    const std::vector<double> x = Pos();
    m_core.DoEnergy(m_cp, 1, CmdCore::Eval::DynamicsStep);
    std::vector<double> g(6);
    bondGradient(x.data(), g.data());
    const double dt = m_core.m_dt;
    std::vector<double> vfree(6), onstep(6);
    double s2 = 0;
    for (int k = 0; k < 6; k++) {
        vfree[k] = vold[k] - dt * g[k] / kMass[k / 3];
        onstep[k] = 0.5 * (vold[k] + vfree[k]);
        s2 += kMass[k / 3] * onstep[k] * onstep[k];
    }
    m_core.DoLeapFrogProp(m_cp, 1);
    const double fT = s2 - kB * 300 * m_core.m_ndegf;
    const double vT = vT0 + dt * fT / 50.0, s = 0.5 * dt * vT;
    std::vector<double> want(6), wantx(6);
    for (int k = 0; k < 6; k++) {
        want[k] = vfree[k] * (1 - s);
        wantx[k] = x[k] + dt * want[k];
    }
    EXPECT_TRUE(NearRel(vT, m_core.m_coupling.m_vT, 1e-12));
    EXPECT_TRUE(NearRel(dt * vT, m_core.m_coupling.m_xT, 1e-12));
    expectNear(want, m_core.m_vx_new.data(), 1e-12, "v_new");
    expectNear(wantx, m_core.m_x.data(), 1e-14, "x");
}

TEST_P(Dynamics, FixedAtomKeepsPositionAndVelocities)
{
    m_psf.m_atoms[0].m_imove = 1;
    Build();
    EXPECT_EQ(m_core.m_ndegf, 3);  // 3 mobile coordinates, all motions free
    const std::vector<double> x0 = Pos();
    for (int k = 0; k < 3; k++) EXPECT_EQ(m_core.m_vx[k], 0.0);
    m_core.DoEnergy(m_cp, 0, CmdCore::Eval::DynamicsStep);
    m_core.InitLeapFrog(m_cp, 0);
    m_core.m_bvelnew_initiated = true;
    for (int step = 1; step < 20; step++) {
        m_core.DoEnergy(m_cp, step, CmdCore::Eval::DynamicsStep);
        m_core.DoLeapFrogProp(m_cp, step);
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(m_core.m_x[k], x0[k]);
        EXPECT_EQ(m_core.m_vx_new[k], 0.0);
        EXPECT_EQ(m_core.m_vx_prev[k], 0.0);
    }
    EXPECT_NE(m_core.m_x[3], x0[3]);
}

TEST_P(Dynamics, NoDegreesOfFreedomGivesNoTemperature)
{
    m_psf.m_atoms[0].m_imove = 1;
    m_psf.m_atoms[1].m_imove = 1;
    Build();
    EXPECT_EQ(m_core.m_ndegf, 0);
    m_core.CalcKineticEnergy(false);
    EXPECT_EQ(m_core.m_ene[ENE_TEMPERATURE], 0.0);
    double c[3], V[3], L[3], M = -1;
    LogCapture log;
    m_core.CalcMassCenter(2, m_core.m_x.data(), m_core.m_vx.data(), m_core.m_mass.data(), c, V, L, &M);
    EXPECT_EQ(M, 0.0);
    for (int d = 0; d < 3; d++) EXPECT_TRUE(c[d] == 0.0 && V[d] == 0.0 && L[d] == 0.0);
}

TEST_P(Dynamics, RunSettingsThatCannotRunAreRefused)
{
    Build();
    struct Case {
        const char* what;
        void (*set)(CmdCtrlPara&);
        const char* message;
    } cases[] = {
        {"time step", [](CmdCtrlPara& p) { p.timestep = 0; }, "the time step must be positive"},
        {"Verlet", [](CmdCtrlPara& p) { p.iintegrationtype = 1; }, "the integrator Verlet does not move the atoms"},
        // a code of no kind (a damaged setup file) ran as leap-frog without coupling
        {"integrator code 7", [](CmdCtrlPara& p) { p.iintegrationtype = 7; },
         "the integrator code of the run-control parameters is none of"},
        {"integrator code -1", [](CmdCtrlPara& p) { p.iintegrationtype = -1; },
         "the integrator code of the run-control parameters is none of"},
        {"velocity Verlet with Langevin",
         [](CmdCtrlPara& p) {
             p.iintegrationtype = 2;
             p.itcouplingtype = 0;
         },
         "the Langevin thermostat needs the leap-frog integrator"},
        {"NPT without a cell", [](CmdCtrlPara& p) { p.iensembletype = 1; },
         "constant pressure (NPT) needs a valid periodic cell"},
        {"Berendsen time",
         [](CmdCtrlPara& p) {
             p.iensembletype = 0;
             p.itcouplingtype = 2;
             p.timeTcoup = 0;
         },
         "the Berendsen coupling time ttcoup must be positive"},
        {"Nose-Hoover mass",
         [](CmdCtrlPara& p) {
             p.iensembletype = 0;
             p.itcouplingtype = 1;
             p.tmass = -1;
         },
         "the Nose-Hoover thermostat mass tmass must be positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdCtrlPara cp;
        Plain(cp);
        c.set(cp);
        const std::vector<double> x = Pos();
        LogCapture log;
        EXPECT_FALSE(m_core.DoMD(cp, 10));
        EXPECT_TRUE(log.has(std::string("** cannot run dynamics: ") + c.message)) << log.text();
        EXPECT_EQ(Pos(), x);
        EXPECT_EQ(m_core.m_curstep, 0.0);
        EXPECT_FALSE(cp.IsMDRunning());
    }
}

TEST_P(Dynamics, StepBookkeepingOfRuns)
{
    ScratchDir dir;
    m_cp.rstfile = (dir / "b.rst").c_str();
    m_cp.frqrst = 20;
    m_cp.frqene = 1;
    m_cp.enefile = (dir / "b.ene").c_str();
    Build();
    std::vector<long> evaluated;
    {
        LogCapture log;
        ASSERT_TRUE(m_core.DoMD(m_cp, 100)) << log.text();
        EXPECT_TRUE(log.has("<<Running 101 steps simulation with timestep 0.001 ps\n"));
        EXPECT_TRUE(log.has("Initiating first step leapflog ......\n"));
        for (int s : {21, 41, 61, 81}) EXPECT_TRUE(log.has("<< Saving restart point/state at " + std::to_string(s) + " step\n")) << s;
        EXPECT_EQ(log.count("<< Saving restart point/state at"), 4);
        EXPECT_TRUE(log.has("<< Saving system state at 101 step to restart file"));
    }
    EXPECT_EQ(m_core.m_curstep, 101.0);
    EXPECT_TRUE(m_core.m_bvelnew_initiated);
    {
        LogCapture log;
        ASSERT_TRUE(m_core.DoMD(m_cp, 150));
        EXPECT_TRUE(log.has("<<Running 50 steps simulation"));
        EXPECT_FALSE(log.has("Initiating first step"));
        EXPECT_TRUE(log.has("<< Saving system state at 151 step"));
    }
    EXPECT_EQ(m_core.m_curstep, 151.0);
    // a last step below the current one runs nothing; equal to it, one step
    {
        LogCapture log;
        const std::vector<double> x = Pos();
        ASSERT_TRUE(m_core.DoMD(m_cp, 100));
        EXPECT_EQ(Pos(), x);
        EXPECT_EQ(m_core.m_curstep, 151.0);
        EXPECT_FALSE(log.has("<<Running")) << log.text();
        ASSERT_TRUE(m_core.DoMD(m_cp, 151));
        EXPECT_NE(Pos(), x);
        EXPECT_EQ(m_core.m_curstep, 152.0);
    }
    // a run without a restart file names none
    {
        m_cp.rstfile = "";
        LogCapture log;
        ASSERT_TRUE(m_core.DoMD(m_cp, 155));
        EXPECT_FALSE(log.has("Saving system state")) << log.text();
    }
}

TEST_P(Dynamics, StopRequestFinishesTheStep)
{
    ScratchDir dir;
    m_cp.rstfile = (dir / "s.rst").c_str();
    m_cp.frqrst = 1000;
    m_cp.frqtrj = 1;
    m_cp.trjfile = "unused";
    Build();
    // the trajectory hook stands in for the signal handler at step 57
    long frames = 0;
    const CmdCtrlPara& cp = m_cp;
    m_core.m_trjout.write = [&frames, &cp](const CmdCtrlPara&, long step, double) {
        frames++;
        if (step == 57) cp.SetStopRequest(true);
        return true;
    };
    LogCapture log;
    ASSERT_TRUE(m_core.DoMD(m_cp, 1000));
    EXPECT_EQ(frames, 58);
    EXPECT_EQ(m_core.m_curstep, 57.0);
    EXPECT_TRUE(log.has("<< Saving system state at 58 step to restart file"));
    EXPECT_TRUE(m_cp.IsStopRequested());
    EXPECT_FALSE(m_cp.IsMDRunning());
    FILE* fp = fopen(m_cp.rstfile.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    double step = -1;
    EXPECT_TRUE(m_core.LoadState(fp, false, false, true, &step, m_cp.iintegrationtype));
    fclose(fp);
    EXPECT_EQ(step, 58.0);
    m_cp.SetStopRequest(false);
}

TEST_P(Dynamics, VelocityVerletStartsAtStepOne)
{
    m_cp.iintegrationtype = 2;
    m_cp.frqtrj = 1;
    m_cp.trjfile = "unused";
    Build();
    SetVelocities({0.01, -0.02, 0.005, -0.004, 0.012, 0.0});
    std::vector<long> steps;
    m_core.m_trjout.write = [&steps](const CmdCtrlPara&, long step, double) {
        steps.push_back(step);
        return true;
    };
    LogCapture log;
    ASSERT_TRUE(m_core.DoMD(m_cp, 200));
    // the loop starts at step 1; step 0 (done by the start) has its frame
    // as under leap-frog, from the positions the run starts with
    ASSERT_EQ(steps.size(), 201u);
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps[1], 1);
    EXPECT_EQ(m_core.m_curstep, 201.0);
    // velocity Verlet conserves the energy of the stretched bond closely
    const double e = m_core.m_ene[ENE_POTENTIAL] + m_core.m_ene[ENE_KINETIC];
    const double e0 = kK * 0.01 + 0.5 * (kMass[0] * (1e-4 + 4e-4 + 2.5e-5) + kMass[1] * (1.6e-5 + 1.44e-4));
    EXPECT_NEAR(e, e0, 1e-2 * e0);
}

namespace {

struct tminline_ {
    int step;
    double pot, hstep;
};

// the "##minstep=" lines of a log
std::vector<tminline_> minSteps(const std::string& log)
{
    std::vector<tminline_> out;
    size_t p = 0;
    while ((p = log.find("##minstep=", p)) != std::string::npos) {
        tminline_ m{};
        double dpot = 0, fres = 0;
        if (sscanf(log.c_str() + p, "##minstep= %d Pot= %lf dPot= %lf Fres= %lf hstep= %lf", &m.step, &m.pot, &dpot,
                   &fres, &m.hstep) == 5)
            out.push_back(m);
        p += 10;
    }
    return out;
}

}  // namespace

// Plain steepest descent on the stretched bond, followed by hand along the
// bond: every iteration halves h, a lower energy multiplies it by 2.4; both
// atoms move h sqrt(3) along their gradient (the residual is the rms of the
// six gradient components), so the bond shortens by 2 sqrt(3) h.
TEST_P(Dynamics, MinimizerStepLengthsByHand)
{
    m_cp.nprint = 1;
    Build();
    LogCapture log;
    ASSERT_TRUE(m_core.DoMinimizeSteepDescent(m_cp, false, false, 8, 0.02, 0, 0, 0, 0.2, 1));
    const std::vector<tminline_> got = minSteps(log.text());
    ASSERT_EQ(got.size(), 9u) << log.text();
    double r = 1.3, h = 0.02, eprev = 0;
    for (int k = 0; k <= 8; k++) {
        const double e = kK * (r - kB0) * (r - kB0);
        h *= 0.5;
        if (k > 0 && e < eprev) h *= 2.4;
        EXPECT_EQ(got[(size_t)k].step, k);
        EXPECT_NEAR(got[(size_t)k].pot, e, 1e-5) << k;
        EXPECT_TRUE(NearRel(got[(size_t)k].hstep, 2 * h, 1e-6)) << k << " " << got[(size_t)k].hstep;
        r -= (r > kB0 ? 1 : -1) * 2 * std::sqrt(3.0) * h;
        eprev = e;
    }
    EXPECT_FALSE(m_cp.IsMDRunning());
}

// The fuse form undoes a step that changes the energy by more than the
// fraction; the Monte-Carlo form is reproducible from its seed and rejects
// some rises.  Neither ends above the start.
TEST_P(Dynamics, MinimizerFuseAndMonteCarlo)
{
    const double e0 = kK * 0.1 * 0.1;
    struct Case {
        bool mc, fuse;
        const char* mark;
    } cases[] = {{false, true, "energy change exceed 20.0% changing, restore to last good state"},
                 {true, false, "Monte Carlo Move rejected"}};
    for (const Case& c : cases) {
        std::vector<double> first;
        for (int run = 0; run < 2; run++) {
            CmdCore core;
            LogCapture log;
            ASSERT_TRUE(core.InitSystem(&m_psf, &m_ff, m_cp));
            ASSERT_TRUE(core.BuildMDSystem(&m_psf, &m_ff, m_cp));
            ASSERT_TRUE(core.DoMinimizeSteepDescent(m_cp, c.mc, c.fuse, 30, 0.5, 0, 0, 0, 0.2, 4711));
            EXPECT_TRUE(log.has(c.mark)) << c.mark;
            const double* x = core.m_x.data();
            const double r = std::fabs(x[3] - x[0]);
            EXPECT_LT(kK * (r - kB0) * (r - kB0), e0) << c.mark;
            const std::vector<double> pos(x, x + 6);
            if (run == 0) first = pos;
            else EXPECT_EQ(pos, first) << c.mark;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Teams, Dynamics, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return "threads" + std::to_string(i.param); });
