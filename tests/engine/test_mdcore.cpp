// The engine object and its energy evaluation on a small system built in the
// test: filling, index lists, transfers with the system, the energy table,
// skip flags, fixed atoms and the printed table.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "mdcore_testutil.h"

using namespace enginetest;
using tavirtest::NearRel;

namespace {

// The printed table of an engine, through a temporary file.
std::string printed(const CmdCore& core)
{
    return tavirtest::printedText([&](FILE* fp) { core.PrintEnergy(fp); });
}

// Each test gets a fresh system, force field, control block and engine. SetUp only prepares the
// water and its parameters; filling is a separate step, so that a test can first change atoms,
// cell or control values that the engine copies when it is filled.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { makeWater(m_psf, m_ff); }
    // InitSystem has to come before BuildMDSystem. A failed ASSERT leaves only this helper, not
    // the calling test, so the lines after a failed Fill still run.
    void Fill()
    {
        LogCapture log;
        ASSERT_TRUE(m_core.InitSystem(&m_psf, &m_ff, m_cp)) << log.text();
        ASSERT_TRUE(m_core.BuildMDSystem(&m_psf, &m_ff, m_cp)) << log.text();
    }
    CmdPSF m_psf;
    CdaZuro m_ff;
    CmdCtrlPara m_cp;
    CmdCore m_core;
};

}  // namespace

TEST(Engine, FreshEngineIsEmpty)
{
    CmdCore core;
    CmdCtrlPara cp;
    EXPECT_EQ(core.GetAtomCount(), 0);
    EXPECT_EQ(core.GetTotalMass(), 0.0);
    EXPECT_EQ(core.GetTotalCharge(), 0.0);
    // The raw field starts at -1e10 while GetTotalCharge gives 0, so the two are not
    // interchangeable before a fill.
    EXPECT_EQ(core.m_netcharge, -1e10);
    EXPECT_FALSE(core.IsBuilt());
    // The virial has no storage of its own: it is a window into the energy table from slot 39 on,
    // so writing one writes the other.
    EXPECT_EQ(core.m_virial, core.m_ene + 39);
    // A marker value: DoEnergy must return before it clears the table, or the 7 would be lost.
    core.m_ene[6] = 7.0;
    EXPECT_EQ(core.DoEnergy(cp, 0), 0.0);
    EXPECT_EQ(core.m_ene[6], 7.0);  // an empty engine changes nothing
    EXPECT_EQ(printed(core), "");
}

TEST(Engine, EmptyOrMissingSystemIsRefused)
{
    CmdCore core;
    CmdCtrlPara cp;
    CdaZuro ff;
    LogCapture log;
    EXPECT_FALSE(core.InitSystem(nullptr, &ff, cp));
    CmdPSF empty;
    EXPECT_FALSE(core.InitSystem(&empty, &ff, cp));
    EXPECT_TRUE(log.has("No enough memory for mdCore\n"));
    EXPECT_EQ(core.GetAtomCount(), 0);
    EXPECT_TRUE(core.m_x.empty());
    // A build after a refused InitSystem must fail too, and leave the engine unbuilt.
    EXPECT_FALSE(core.BuildMDSystem(&empty, &ff, cp));
    EXPECT_FALSE(core.IsBuilt());
}

TEST_F(EngineTest, FillingCopiesAtomsAndMakesIdentityLists)
{
    // These changes must precede Fill, which copies the fixed flags and the reference positions
    // into the engine.
    m_psf.m_atoms[1].m_imove = 1;
    m_psf.m_bRef1 = true;
    m_psf.m_atoms[2].m_ref1.x = 7.5;
    Fill();
    const int n = m_core.GetAtomCount();
    ASSERT_EQ(n, 4);
    // One vector holds three blocks of 4 atoms x 3 coordinates: positions from 0, gradient from
    // 12, image gradient from 24. m_grad and m_gradimg point into it, so a reallocation of m_x
    // would leave both dangling.
    ASSERT_EQ(m_core.m_x.size(), 36u);
    EXPECT_EQ(m_core.m_grad, m_core.m_x.data() + 12);
    EXPECT_EQ(m_core.m_gradimg, m_core.m_x.data() + 24);
    for (int i = 0; i < n; i++) {
        // The two lists are inverse to each other, whatever the order; the next two checks add
        // that the order here is the identity.
        EXPECT_EQ(m_core.m_listsO2N[(size_t)m_core.m_listsN2O[(size_t)i]], i);
        EXPECT_EQ(m_core.m_listsN2O[(size_t)i], i);
        EXPECT_EQ(m_core.m_listsR[(size_t)i], i);
    }
    EXPECT_EQ(m_core.m_x[3], 1.0);
    EXPECT_EQ(m_core.m_ifixed[1], 1);
    EXPECT_TRUE(m_core.HasAtomFixed());
    EXPECT_EQ(m_core.m_amass[3], 0.0);  // massless particle
    // m_amass holds inverse masses, with 0 standing in where the mass is 0 and no inverse exists.
    // The total mass below is summed from the plain masses.
    EXPECT_DOUBLE_EQ(m_core.m_amass[1], 1 / 1.008);
    EXPECT_TRUE(NearRel(15.9994 + 2 * 1.008, m_core.m_totmass, 1e-15));
    EXPECT_NEAR(m_core.m_netcharge, 0.0, 1e-15);
    EXPECT_TRUE(m_core.m_bref1);
    EXPECT_EQ(m_core.m_xref1[6], 7.5);
    EXPECT_TRUE(m_core.m_xref2.empty());
    // bond-connected image groups: the water and the lone particle
    EXPECT_EQ(m_core.m_nImgGroups, 2);
    EXPECT_EQ(m_core.m_nImgGroupsData, 4);
    EXPECT_EQ(m_core.m_ImgGroups[0].count, 3);
    EXPECT_EQ(m_core.m_iastarts[0], 0);
    // The end is exclusive: atoms 0 to 3 give start 0 and end 4.
    EXPECT_EQ(m_core.m_iaends[0], 4);
    // One of four atoms is fixed, which leaves 3 x 3 = 9; the massless particle counts like the
    // others.
    EXPECT_EQ(m_core.CalcNumDegreeFreedomFull(), 9);
    EXPECT_TRUE(m_core.IsBuilt());
}

TEST_F(EngineTest, LambdaDynamicsTakesAkmaTime)
{
    m_cp.blambdyn = true;
    m_cp.masslambda = 20.0;
    m_cp.betalambda = 5.0;
    m_cp.reftlambda = 300.0;
    m_cp.timestep = 0.002;
    Fill();
    const CmdLambdaDyn& l = m_core.m_lambdyn;
    EXPECT_TRUE(l.m_bEnabled);
    ASSERT_EQ(l.m_nlambdas, 2);
    EXPECT_EQ(l.m_tbath, 300.0);
    // gamma dt = friction (1/ps) x time step (ps): the engine hands the class
    // the step in AKMA units, which it converts back
    const double dtAkma = 0.002 * 20.454828284385908, c = 5.0 * 0.002, d = 1 + 0.5 * c;
    // With these numbers c = 0.01 and d = 1.005, so the expected value is 0.0409097 / 20.1, about
    // 0.0020353. A step left in ps would be too small by a factor of about 20.
    EXPECT_TRUE(NearRel(dtAkma / (d * 20.0), l.m_Gamma[2], 1e-8));
    // Default control values leave lambda dynamics off, and InitSystem alone settles this without
    // a build.
    CmdCore off;
    CmdCtrlPara cp;
    LogCapture log;
    ASSERT_TRUE(off.InitSystem(&m_psf, &m_ff, cp));
    EXPECT_FALSE(off.m_lambdyn.m_bEnabled);
}

TEST_F(EngineTest, EnergySumsThePresentTerms)
{
    Fill();
    const double pot = m_core.DoEnergy(m_cp, 0);
    EXPECT_TRUE(NearRel(waterBonds(), m_core.m_ene[ENE_BOND], 1e-13));
    EXPECT_TRUE(NearRel(waterAngle(), m_core.m_ene[ENE_ANGLE], 1e-13));
    EXPECT_TRUE(NearRel(waterUrey(), m_core.m_ene[ENE_UREY], 1e-13));
    EXPECT_TRUE(NearRel(waterBonds() + waterAngle() + waterUrey(), pot, 1e-13));
    EXPECT_EQ(m_core.m_ene[ENE_POTENTIAL], pot);
    // Temperature and Kinetic are present since the initial velocities of
    // the build; an evaluation clears their values
    for (int k = 0; k < ENE_NSLOTS; k++)
        EXPECT_EQ(m_core.m_bene[k], k == ENE_BOND || k == ENE_ANGLE || k == ENE_UREY || k == ENE_POTENTIAL ||
                                        k == ENE_TEMPERATURE || k == ENE_KINETIC)
            << k;
    EXPECT_EQ(m_core.m_ene[ENE_KINETIC], 0.0);
    // the gradient sums to zero and the lone particle feels nothing
    for (int c = 0; c < 3; c++) {
        double s = 0;
        // Bonded terms depend only on relative positions, so their gradients must cancel over the
        // atoms on each axis.
        for (int i = 0; i < 4; i++) s += m_core.m_grad[3 * i + c];
        EXPECT_NEAR(s, 0.0, 1e-12);
        EXPECT_EQ(m_core.m_grad[9 + c], 0.0);
    }
    EXPECT_TRUE(NearRel(pot, m_core.DoEnergy(m_cp, 1), 1e-15));  // a second evaluation starts from zero

    // every term skipped: the potential is 0, the slots stay present at 0
    m_cp.ResetEneSkip(true);
    EXPECT_EQ(m_core.DoEnergy(m_cp, 2), 0.0);
    // The presence flag says that the system has the term, not that the last evaluation computed
    // it.
    EXPECT_TRUE(m_core.m_bene[ENE_BOND]);
    EXPECT_EQ(m_core.m_ene[ENE_BOND], 0.0);
    for (int k = 0; k < 12; k++) EXPECT_EQ(m_core.m_grad[k], 0.0);
    // All flags are cleared first so that Urey is the only term left out.
    m_cp.ResetEneSkip(false);
    m_cp.beneskip[ENESKIP_UREY] = true;
    EXPECT_TRUE(NearRel(waterBonds() + waterAngle(), m_core.DoEnergy(m_cp, 3), 1e-13));
}

TEST_F(EngineTest, FixedAtomsKeepNoGradient)
{
    m_psf.m_atoms[0].m_imove = 1;
    Fill();
    m_core.DoEnergy(m_cp, 0);
    for (int c = 0; c < 3; c++) EXPECT_EQ(m_core.m_grad[c], 0.0);
    // The bond to the fixed atom still acts on its free partner; only the fixed atom's own
    // gradient is cleared.
    EXPECT_NE(m_core.m_grad[3], 0.0);
    // fixing every atom of a term removes the term
    m_psf.m_atoms[1].m_imove = m_psf.m_atoms[2].m_imove = 1;
    // The engine works on its own copy of the fixed flags, so a change in the PSF counts only
    // after this call.
    ASSERT_TRUE(m_core.UpdateAtomFixed(&m_psf));
    EXPECT_EQ(m_core.DoEnergy(m_cp, 0), 0.0);
    EXPECT_EQ(m_core.CalcNumDegreeFreedomFull(), 3);
    // fixed atoms hold the system: no overall motion is taken out
    for (bool& f : m_core.m_bfreeTR) f = false;
    m_psf.m_atoms[3].m_imove = 1;
    ASSERT_TRUE(m_core.UpdateAtomFixed(&m_psf));
    for (bool f : m_core.m_bfreeTR) EXPECT_TRUE(f);
    // With every m_bfreeTR flag true nothing is subtracted, so 0 stays 0. Once the flags are
    // false, the overall motions are subtracted from 0 and the negative count becomes 1.
    EXPECT_EQ(m_core.m_ndegf, 0);  // every atom fixed
    // a count below 0 is 1
    for (bool& f : m_core.m_bfreeTR) f = false;
    EXPECT_EQ(m_core.CalcNumDegreeFreedomFull(), 1);
}

TEST_F(EngineTest, CellGivesVolumeAndDensity)
{
    const double box[6] = {20, 20, 20, 90, 90, 90};
    ASSERT_TRUE(m_psf.m_box.Init("cubic", box));
    Fill();
    m_core.DoEnergy(m_cp, 0);
    EXPECT_TRUE(NearRel(8000.0, m_core.m_ene[ENE_VOLUME], 1e-14));
    m_core.CalcDensity();
    // The mass is 18.0154, so the expected density is 18.0154 / 4817.71, about 0.00374.
    EXPECT_TRUE(NearRel(m_core.m_totmass / (0.602214199 * 8000.0), m_core.m_ene[ENE_DENSITY], 1e-14));
    // CalcDensity writes the value without marking the slot as present.
    EXPECT_FALSE(m_core.m_bene[ENE_DENSITY]);
    // A volume this close to zero must not be divided by: the old density, here the marker 3, is
    // kept.
    m_core.m_ene[ENE_VOLUME] = 1e-10;
    m_core.m_ene[ENE_DENSITY] = 3.0;
    m_core.CalcDensity();
    EXPECT_EQ(m_core.m_ene[ENE_DENSITY], 3.0);
}

TEST_F(EngineTest, TransfersCheckTheAtomCounts)
{
    Fill();
    m_psf.m_atoms[1].m_crd.x = 1.25;
    ASSERT_TRUE(m_core.UpdateCoord(&m_psf, false));
    EXPECT_EQ(m_core.m_x[3], 1.25);
    m_core.m_x[4] = -2.0;
    ASSERT_TRUE(m_core.CopyCoord2PSF(&m_psf, false));
    EXPECT_EQ(m_psf.m_atoms[1].m_crd.y, -2.0);

    // A copy one atom short; each of the three transfers must refuse it, logging the shared count
    // line and then its own message.
    CmdPSF other = m_psf;
    other.m_atoms.pop_back();
    LogCapture log;
    EXPECT_FALSE(m_core.UpdateCoord(&other, true));
    EXPECT_FALSE(m_core.CopyCoord2PSF(&other, true));
    EXPECT_FALSE(m_core.UpdateAtomFixed(&other));
    EXPECT_EQ(log.count("the # of atoms in mdcore != the # of atoms in PSF\n"), 3);
    EXPECT_TRUE(log.has("** coordinates updating failed\n"));
    EXPECT_TRUE(log.has("** failed to swap coordinates from core to PSF\n"));
    EXPECT_TRUE(log.has("** atom fixed updating failed\n"));
}

TEST_F(EngineTest, ReferenceSetsAndSteps)
{
    Fill();
    EXPECT_FALSE(m_core.m_bref2);
    m_core.CopyCoord2Ref2();
    EXPECT_TRUE(m_core.m_bref2);
    EXPECT_EQ(m_core.m_xref2[3], 1.0);
    m_core.m_x[3] = 2.0;
    // A second call overwrites the existing reference set with the current positions.
    m_core.CopyCoord2Ref2();
    EXPECT_EQ(m_core.m_xref2[3], 2.0);

    EXPECT_TRUE(m_core.ResetStartStep());
    EXPECT_FALSE(m_core.m_bvelnew_initiated);
    m_core.m_curstep = 500;
    // From step 500 the reset moves the count into m_stepstart, restarts m_curstep at 0 and sets
    // the velocity flag, which the first call above left false.
    m_core.ResetStartStep();
    EXPECT_TRUE(m_core.m_bvelnew_initiated);
    EXPECT_EQ(m_core.m_stepstart, 500.0);
    EXPECT_EQ(m_core.m_curstep, 0.0);
}

// ------------------------------------------------------- the energy table

TEST(EngineTable, NamesAndElectrostatics)
{
    EXPECT_STREQ(CmdCore::getEneTermName(6).c_str(), "Bond");
    EXPECT_STREQ(CmdCore::getEneTermName(10).c_str(), "ImprDihe");
    EXPECT_STREQ(CmdCore::getEneTermName(29).c_str(), "Potential");
    EXPECT_STREQ(CmdCore::getEneTermName(38).c_str(), "Kinetic");
    // Numbers outside the table and slots without a name, such as 39 and 47 in the virial, get a
    // placeholder name.
    for (int k : {-1, 39, 47, 55, 56}) EXPECT_STREQ(CmdCore::getEneTermName(k).c_str(), "UNKN");
    CmdCore core;
    const int slots[] = {ENE_ELE, ENE_EWKSUM, ENE_EWSELF, ENE_EWCHAR, ENE_EWUTIL, ENE_EWEXCL, ENE_ELE14, ENE_VDW};
    double v = 1.0;
    // Powers of two make each sum show which slots went in. The first five give 1+2+4+8+16 = 31;
    // true adds 32 and 64 for 127; the 128 of the van der Waals slot must never appear.
    for (int s : slots) {
        core.m_ene[s] = v;
        v *= 2;
    }
    EXPECT_EQ(core.GetEnergyEle(false), 31.0);
    EXPECT_EQ(core.GetEnergyEle(true), 127.0);
}

TEST(EngineTable, ThreeEntriesToALine)
{
    CmdCore core;
    // Printing goes by the presence flags alone, so an engine without atoms can print a table.
    core.m_bene[ENE_BOND] = core.m_bene[ENE_ANGLE] = core.m_bene[ENE_DIHEDRAL] = core.m_bene[ENE_POTENTIAL] = true;
    core.m_ene[ENE_BOND] = 1.5;
    core.m_ene[ENE_ANGLE] = -12.25;
    core.m_ene[ENE_DIHEDRAL] = 123.0;
    core.m_ene[ENE_POTENTIAL] = 112.25;
    // names right-aligned in 9 columns, values in 3 + 8 columns, 5 decimals
    EXPECT_EQ(printed(core),
              "     Bond=     1.50000     Angle=   -12.25000  Dihedral=   123.00000 \n"
              "Potential=   112.25000 \n");
    core.m_bene[ENE_POTENTIAL] = false;
    // The name column is as wide as the longest name present: 9 with Potential, 8 once Dihedral is
    // the longest. Exactly three entries end in one line break, with no empty line after them.
    EXPECT_EQ(printed(core), "    Bond=     1.50000    Angle=   -12.25000 Dihedral=   123.00000 \n");
    // too wide for the fixed form: the exponent form
    core.m_ene[ENE_ANGLE] = -3e20;
    // A single value that is too wide switches every entry to the exponent form, not just its own.
    EXPECT_EQ(printed(core),
              "    Bond=   1.50000000e+00    Angle=  -3.00000000e+20 Dihedral=   1.23000000e+02 \n");
}
