// The energy command and the building of the engine, run as scripts inside
// the test process on two waters written by hand (tests/commands/data/
// water*.msf, types and parameters of tests/forcefield/data/mini.*): the
// energy against the hand-computed value, one build for two evaluations,
// the printed potential equal to pottot, and every refusal with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdelectronicfield.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"

namespace {

// tests/commands (the build names tests/data; tests change folder, so the
// path must be absolute)
std::string here()
{
    const std::string tests = TAVIR_TEST_DATA;
    return tests.substr(0, tests.find_last_of('/')) + "/commands";
}

std::string data(const std::string& name) { return here() + "/data/" + name; }

std::string forceField()
{
    const std::string ff = here() + "/../forcefield/data/";
    return "loadrtf file=" + ff + "mini.rtf\nloadprm file=" + ff + "mini.prm\n";
}

std::string loadWater(const char* name = "water2.msf") { return "loadmsf file=" + data(name) + "\n"; }

// Bonds (OT-HT 450, 0.9572 A) and angles (HT-OT-HT 55, 104.52 degrees) of
// water2.msf, from its coordinates as written, kcal/mol.
const double kWaterBonds = 1.9743895963943374;
const double kWaterAngles = 0.845419581604842;

// the number after "## Potential:" in the log
double printedPotential(const std::string& log)
{
    const size_t at = log.rfind("## Potential: ");
    return at == std::string::npos ? -1e300 : std::strtod(log.c_str() + at + 14, nullptr);
}

// The nonbonded terms are left out (skipene): these tests are about the
// building of the engine and what reaches it, on the bonded terms computed
// by hand; test_nonbond_cmds.cpp and the cross-checks test the others.
class Energy : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        m_shake = g_mdcp.bshake;
        m_shaketol = g_mdcp.shaketol;
        m_voltage = g_mdcp.exelectronicfield0.m_voltage;
        for (int k : {ENESKIP_NB, ENESKIP_NB14, ENESKIP_EWEX, ENESKIP_PME}) g_mdcp.beneskip[k] = true;
    }
    void TearDown() override
    {
        g_mdcp.ResetEneSkip(false);
        g_mdcp.bshake = m_shake;
        g_mdcp.shaketol = m_shaketol;
        g_mdcp.exelectronicfield0.m_voltage = m_voltage;
        cmdtest::ReleaseObjects();
        cmdtest::CmdTest::TearDown();
    }
    bool m_shake = false;
    double m_shaketol = 1e-6;
    double m_voltage = 0.0;
};

}  // namespace

TEST_F(Energy, TwoEvaluationsBuildTheEngineOnce)
{
    std::string log;
    ASSERT_TRUE(Run(forceField() + loadWater() + "energy\ncalcenergy type=any\n", &log)) << log;
    EXPECT_EQ(log.find(" mdcore initiated\n"), log.rfind(" mdcore initiated\n")) << log;
    EXPECT_NE(log.find(" mdcore initiated\n"), std::string::npos);
    EXPECT_NE(log.find(" done buildCore\n"), std::string::npos);
    EXPECT_NE(log.find(" done mdinit\n"), std::string::npos);
    const double pot = std::atof(Var("pottot").c_str());
    EXPECT_TRUE(tavirtest::NearRel(kWaterBonds + kWaterAngles, pot, 1e-12)) << log;
    // "%.8g" of the same number
    EXPECT_TRUE(tavirtest::NearRel(pot, printedPotential(log), 1e-8)) << log;
    EXPECT_EQ(std::atof(Var("potele").c_str()), 0.0);
    // the table: the present slots, three to a line (Temperature and
    // Kinetic are present since the initial velocities of the build)
    EXPECT_NE(log.find("       Bond=   1.97439       Angle=   0.84542   Potential=   2.81981 \n"
                       "Temperature=   0.00000     Kinetic=   0.00000 \n"),
              std::string::npos)
        << log;
    ASSERT_NE(g_core, nullptr);
    EXPECT_TRUE(g_core->IsBuilt());
    EXPECT_EQ(g_core->GetAtomCount(), 6);
}

TEST_F(Energy, AliasesAndUnknownWords)
{
    std::string log;
    // a word no key takes fails the command before it evaluates anything
    EXPECT_FALSE(Run(forceField() + loadWater() + "doenergy nonsense\n", &log)) << log;
    EXPECT_NE(log.find("** unknown or bad arguments: nonsense "), std::string::npos) << log;
    EXPECT_EQ(log.find("## Potential: "), std::string::npos);
}

TEST_F(Energy, AnotherSystemSizeBuildsAnew)
{
    std::string log;
    ASSERT_TRUE(Run(forceField() + loadWater() + "energy\n" + loadWater("water1.msf") + "energy\n", &log)) << log;
    size_t n = 0;
    for (size_t p = log.find(" mdcore initiated\n"); p != std::string::npos; p = log.find(" mdcore initiated\n", p + 1))
        n++;
    EXPECT_EQ(n, 2u) << log;
    EXPECT_EQ(g_core->GetAtomCount(), 3);
}

// build core makes a new engine every time; energy then uses it
TEST_F(Energy, BuildCoreMakesTheEngine)
{
    std::string log;
    ASSERT_TRUE(Run(forceField() + loadWater() + "build core timestep=0.002\nenergy\n", &log)) << log;
    EXPECT_EQ(log.find(" mdcore initiated\n"), log.rfind(" mdcore initiated\n")) << log;
    EXPECT_TRUE(tavirtest::NearRel(kWaterBonds + kWaterAngles, std::atof(Var("pottot").c_str()), 1e-12));
    ASSERT_TRUE(Run("build core\n", &log)) << log;
    EXPECT_NE(log.find(" mdcore initiated\n"), std::string::npos) << log;
    EXPECT_TRUE(g_core->IsBuilt());
    EXPECT_FALSE(Run(loadWater("water2_nocrd.msf") + "build core\n", &log));
    EXPECT_NE(log.find("** there are 2 atoms missing coordinates\n"), std::string::npos) << log;
    // in a cell too, the missing coordinates are the cause, not the cell's size
    EXPECT_FALSE(Run("cell type=cubic a=12\nbuild core\n", &log));
    EXPECT_NE(log.find("** there are 2 atoms missing coordinates\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("cell this small"), std::string::npos) << log;
}

// With SHAKE on, the built engine holds the pairs and its start positions
// satisfy them: the constrained O-H bonds carry no energy.
TEST_F(Energy, ShakePairsReachTheBuiltEngine)
{
    std::string log;
    ASSERT_TRUE(Run(forceField() + loadWater() + "shake bondH tol=1e-10\nenergy\n", &log)) << log;
    ASSERT_TRUE(g_core->IsShakeEnabled());
    EXPECT_EQ(g_core->m_shake.GetNumPairs(), 4);
    EXPECT_NE(log.find("setup SHAKE\n"), std::string::npos) << log;
    EXPECT_LT(g_core->m_ene[ENE_BOND], 1e-12);
    const double* x = g_core->m_x.data();
    const double d = std::sqrt(std::pow(x[3] - x[0], 2) + std::pow(x[4] - x[1], 2) + std::pow(x[5] - x[2], 2));
    EXPECT_NEAR(d, 0.9572, 1e-8);
}

TEST_F(Energy, NewCoordinatesReachTheEngine)
{
    std::string log;
    ASSERT_TRUE(Run(forceField() + loadWater() + "energy\nsavecrd w.crd fmt=chm\n", &log)) << log;
    // the first O-H bond made ideal in the file: loadcrd hands the new
    // positions to the engine, which is not built again
    std::string crd = cmdtest::ReadFile(m_dir / "w.crd");
    ASSERT_NE(crd.find("0.9872000000"), std::string::npos) << crd;
    crd.replace(crd.find("0.9872000000"), 12, "0.9572000000");
    cmdtest::WriteFile(m_dir / "w.crd", crd);
    ASSERT_TRUE(Run("loadcrd w.crd fmt=chm\nenergy\n", &log)) << log;
    EXPECT_TRUE(tavirtest::NearRel(kWaterBonds - 450.0 * 0.03 * 0.03 + kWaterAngles,
                                   std::atof(Var("pottot").c_str()), 1e-9))
        << log;
    EXPECT_EQ(log.find(" mdcore initiated\n"), std::string::npos) << log;
}

// The building and editing commands reach a built engine of the same size:
// a moved atom is given to it, frozen atoms are fixed in it.
TEST_F(Energy, EditedAtomsReachTheEngine)
{
    std::string log;
    ASSERT_TRUE(Run(forceField() + loadWater() + "energy\n"
                    "atom translate select=\"resid 1 and name H1\" vector=-0.03,0,0\nenergy\n",
                    &log))
        << log;
    EXPECT_TRUE(tavirtest::NearRel(kWaterBonds - 450.0 * 0.03 * 0.03 + kWaterAngles,
                                   std::atof(Var("pottot").c_str()), 1e-9))
        << log;
    ASSERT_TRUE(Run("atom freeze select=\"resid 1\"\nenergy\ncopycoord tomsf\n", &log)) << log;
    EXPECT_TRUE(g_core->HasAtomFixed());
    EXPECT_TRUE(tavirtest::NearRel(450.0 * (std::pow(0.9 - 0.9572, 2) + std::pow(0.97 - 0.9572, 2)) +
                                       55.0 * std::pow((110 - 104.52) * 3.141592653589793 / 180, 2),
                                   std::atof(Var("pottot").c_str()), 1e-5))
        << log;
    EXPECT_NEAR(g_psf->m_atoms[1].m_crd.x, 0.9572, 1e-12);
    EXPECT_EQ(log.find(" mdcore initiated\n"), std::string::npos) << log;
}

// Restraints declared on the system are evaluated by the engine, whether
// declared before it was built or after: the distance of the two oxygens (5
// A, reference 4, k 10) into RestraintEi, the z range of the second oxygen
// (z = 0 below [1, 2], k 4) into RestraintEe, both 1/2 k d^2.
TEST_F(Energy, RestraintsJoinThePotential)
{
    const std::string dist =
        "restrain dist group1=\"resid 1 and name OH2\" group2=\"resid 2 and name OH2\" ref=4 k=10\n";
    const std::string range = "restrain zrange select=\"resid 2 and name OH2\" pos=1 end=2 k=4\n";
    for (int declaredFirst = 0; declaredFirst < 2; declaredFirst++) {
        SCOPED_TRACE(declaredFirst ? "declared before the build" : "declared after the build");
        std::string log;
        const std::string script = declaredFirst ? forceField() + loadWater() + dist + range + "energy\n"
                                                 : forceField() + loadWater() + "energy\n" + dist + range + "energy\n";
        ASSERT_TRUE(Run(script, &log)) << log;
        ASSERT_EQ(g_core->m_restraints.size(), 2u);
        EXPECT_TRUE(tavirtest::NearRel(5.0, g_core->m_ene[ENE_RESTRAINTEI], 1e-12));
        EXPECT_TRUE(tavirtest::NearRel(2.0, g_core->m_ene[ENE_RESTRAINTEE], 1e-12));
        EXPECT_TRUE(tavirtest::NearRel(kWaterBonds + kWaterAngles + 7.0, std::atof(Var("pottot").c_str()), 1e-12));
        EXPECT_NE(log.rfind("RestraintEi="), std::string::npos) << log;
        const double gx = g_core->m_grad[0];
        ASSERT_TRUE(Run("restrain clear\nenergy\n", &log)) << log;
        EXPECT_TRUE(g_core->m_restraints.empty());
        EXPECT_EQ(g_core->m_ene[ENE_RESTRAINTEI], 0.0);
        // the restraint pulls the first oxygen toward the second, 5 A along
        // +x: dE/dx = k (r - r0) (x1 - x2)/r = -10
        EXPECT_TRUE(tavirtest::NearRel(-10.0, gx - g_core->m_grad[0], 1e-10));
        TearDown();
        SetUp();
    }
}

// A reference taken at the first evaluation (a dist without ref and init
// off, a pos without init) stays fixed through a rebuilt engine and a
// released one: after moving the second oxygen 1 A along x the energy is
// 1/2 k 1^2 for each, not 0 from references taken again.
TEST_F(Energy, TakenReferencesOutliveANewEngine)
{
    const std::string declare =
        "restrain dist group1=\"resid 1 and name OH2\" group2=\"resid 2 and name OH2\" init=off k=10\n"
        "restrain pos group1=\"resid 2 and name OH2\" k=4\n";
    for (const char* renew : {"build core\n", "release core\n"}) {
        SCOPED_TRACE(renew);
        std::string log;
        ASSERT_TRUE(Run(forceField() + loadWater() + declare + "energy\n", &log)) << log;
        EXPECT_EQ(g_core->m_ene[ENE_RESTRAINTEI] + g_core->m_ene[ENE_RESTRAINTEE], 0.0);
        ASSERT_TRUE(Run(std::string(renew) + "atom translate select=\"resid 2 and name OH2\" vector=1,0,0\nenergy\n", &log))
            << log;
        EXPECT_TRUE(tavirtest::NearRel(5.0, g_core->m_ene[ENE_RESTRAINTEI], 1e-10)) << log;
        EXPECT_TRUE(tavirtest::NearRel(2.0, g_core->m_ene[ENE_RESTRAINTEE], 1e-10)) << log;
        EXPECT_EQ(log.find(".....set #"), std::string::npos) << log;
        TearDown();
        SetUp();
    }
}

// An external field adds its term to the evaluation (the same energy the
// field gives on the system's own arrays), and the queries read the engine.
TEST_F(Energy, FieldsAndQueriesReachTheEngine)
{
    std::string log;
    ASSERT_TRUE(Run(forceField() + loadWater() + "addelectronicfield start=-1,0,0 end=9,0,0 voltage=2\nenergy\n"
                    "tell pot\n",
                    &log))
        << log;
    std::vector<double> x, q;
    for (const CmdPSF_Atom& a : g_psf->m_atoms) {
        x.insert(x.end(), {a.m_crd.x, a.m_crd.y, a.m_crd.z});
        q.push_back(a.m_charge);
    }
    std::vector<double> grad(x.size(), 0.0);
    bool present = false;
    const double field = DoExternalFields(g_mdcp, x.data(), q.data(), grad.data(), 0, 6, &present);
    ASSERT_TRUE(present);
    EXPECT_NE(field, 0.0);
    EXPECT_TRUE(g_core->m_bene[ENE_EXEFE]);
    EXPECT_TRUE(tavirtest::NearRel(field, g_core->m_ene[ENE_EXEFE], 1e-12));
    EXPECT_TRUE(tavirtest::NearRel(kWaterBonds + kWaterAngles + field, std::atof(Var("pottot").c_str()), 1e-12));
    EXPECT_EQ(Var("pot"), Var("pottot"));
    // without a system the total mass is the engine's
    delete g_psf;
    g_psf = nullptr;
    ASSERT_TRUE(Run("tell totmass\n", &log)) << log;
    EXPECT_TRUE(tavirtest::NearRel(2 * (15.9994 + 2 * 1.008), std::atof(Var("totmass").c_str()), 1e-12));
}

TEST_F(Energy, RefusalsWithTheirMessages)
{
    cmdtest::WriteFile(m_dir / "badtype.msf", [] {
        std::string s = cmdtest::ReadFile(data("water1.msf"));
        s.replace(s.find("       HT    -0.164966"), 9, "       HA");
        return s;
    }());
    const struct {
        const char* what;
        std::string script;
        const char* message;
    } cases[] = {
        {"nothing loaded", "energy\n", "** energy: no molecular system and no MD engine"},
        {"no force field", loadWater() + "energy\n", "** no force field loaded"},
        {"missing coordinates", forceField() + loadWater("water2_nocrd.msf") + "energy\n",
         "** there are 2 atoms missing coordinates\n"},
        {"missing bond parameter", forceField() + "loadmsf file=badtype.msf\nenergy\n",
         "no bond type \"OT\" -- \"HA\" found in FF parameters"},
    };
    for (const auto& c : cases) {
        std::string log;
        bool aborted = false;
        EXPECT_FALSE(Run(c.script, &log, &aborted)) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ":\n" << log;
        EXPECT_EQ(log.find("## Potential"), std::string::npos) << c.what;
        if (g_core) EXPECT_FALSE(g_core->IsBuilt()) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(Energy, UnbuiltEngineIsBuiltAfresh)
{
    std::string log;
    EXPECT_FALSE(Run(forceField() + loadWater("water2_nocrd.msf") + "energy\n", &log));
    ASSERT_NE(g_core, nullptr);
    EXPECT_FALSE(g_core->IsBuilt());
    // the same atom count with every coordinate: a new engine is built
    ASSERT_TRUE(Run(loadWater() + "energy\n", &log)) << log;
    EXPECT_NE(log.find(" mdcore initiated\n"), std::string::npos) << log;
    EXPECT_TRUE(g_core->IsBuilt());
    // with the system released, an unbuilt engine is not evaluated
    g_core->InitSystem(g_psf, g_ffPara, g_mdcp);
    delete g_psf;
    g_psf = nullptr;
    EXPECT_FALSE(Run("energy\n", &log));
    EXPECT_NE(log.find("** energy: the MD engine is not built"), std::string::npos) << log;
}
