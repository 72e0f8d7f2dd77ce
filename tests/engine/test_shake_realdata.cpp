// SHAKE on the real solvated systems of the shared data (ala3_solv: Ala3,
// TIP3P and ions; tip3p_box: 855 TIP3P): bonds to hydrogen and the H-H bond
// of every water held at the force field's lengths.  The coordinates are
// shaken by up to 0.05 A per component and corrected against the original
// ones as reference; every pair must then satisfy |d^2 - r^2| < 2 tau d^2
// (tau = 1e-6), each group's mass-weighted centre must stay, and atoms
// without constraints must not move.  Skipped without the shared data.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine/mdshake.h"
#include "engine_testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "threads/omputility.h"

using enginetest::LogCapture;

namespace {

const double TAU = 1e-6;  // relative tolerance of a constrained distance

struct RealSystem {
    const char* folder;
    const char* psf;
    const char* coords;  // CHARMM CRD, or PDB in the PSF's atom order
    int waters;
};

const char* const WATER_RTF = "ala3_solv/from-stream/toppar_water_ions.rtf";
const char* const WATER_PRM = "ala3_solv/from-stream/toppar_water_ions.prm";

// The system with parameters assigned and coordinates in place.
bool load(const RealSystem& r, CdaZuro* ff, CmdPSF* psf)
{
    const std::string data = tavirtest::sharedDataDir() + "/";
    const std::string d = data + r.folder + "/";
    const bool protein = std::string(r.folder) == "ala3_solv";
    LogCapture log;
    if (protein && !ff->ReadTopsCharmm((d + "top_all36_prot.rtf").c_str(), false)) return false;
    if (!ff->ReadTopsCharmm((data + WATER_RTF).c_str(), protein)) return false;
    if (protein && !ff->ReadRaraCharmmPara((d + "par_all36_prot.prm").c_str(), false)) return false;
    if (!ff->ReadRaraCharmmPara((data + WATER_PRM).c_str(), protein)) return false;
    if (!CmdPSF_Reader(*psf).LoadCharmmPSF((d + r.psf).c_str(), ff) || !psf->BuildPara(ff)) return false;
    const std::string c = d + r.coords;
    if (c.substr(c.size() - 4) == ".crd") return CmdPSF_Reader(*psf).LoadCoordinatesCharmmFmt(c.c_str());
    CmdPSF pdb;
    if (!CmdPSF_Reader(pdb).LoadPDBFile(CmdString(c.c_str()), false, 0) || pdb.GetAtomCount() != psf->GetAtomCount())
        return false;
    for (int k = 0; k < pdb.GetAtomCount(); ++k) psf->m_atoms[(size_t)k].m_crd = pdb.m_atoms[(size_t)k].m_crd;
    return true;
}

const std::vector<RealSystem>& systems()
{
    static const std::vector<RealSystem> s = {
        {"ala3_solv", "ala3_solv.psf", "ala3_solv.crd", 901},
        {"tip3p_box", "waterbox-3-site-tip3p.psf", "waterbox-3-site.pdb", 855},
    };
    return s;
}

}  // namespace

TEST(ShakeRealData, BondsToHydrogenAndRigidWatersHoldAfterAPass)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    for (const RealSystem& r : systems()) {
        SCOPED_TRACE(r.folder);
        CdaZuro ff;
        CmdPSF psf;
        ASSERT_TRUE(load(r, &ff, &psf));
        const int n = psf.GetAtomCount();
        CmdPSF_AtomGroup h;
        ASSERT_TRUE(h.Set(CmdString("hydrogen"), &psf));
        LogCapture log;
        ASSERT_GT(psf.AddShakeInvolveBond(&h, &ff, true), 0);

        // every bond with a light atom, the water H-H bonds among them
        int withH = 0;
        for (const CmdPSF_Bond& b : psf.m_bonds)
            if (psf.m_atoms[(size_t)b.m_i].m_mass < 2.5 || psf.m_atoms[(size_t)b.m_j].m_mass < 2.5) ++withH;
        ASSERT_EQ((int)psf.m_shakepairs.size(), withH);

        CmdShake s;
        ASSERT_TRUE(s.Init0(&psf.m_shakepairs, n));
        if (r.waters == n / 3) EXPECT_EQ(s.GetNumGroups(), r.waters);
        EXPECT_GE(s.GetNumGroups(), r.waters);

        std::vector<double> xc(3 * (size_t)n), invmass((size_t)n);
        std::vector<int> fixed((size_t)n, 0);
        for (int a = 0; a < n; ++a) {
            const CmdXYZCoord& p = psf.m_atoms[(size_t)a].m_crd;
            xc[3 * (size_t)a] = p.x;
            xc[3 * (size_t)a + 1] = p.y;
            xc[3 * (size_t)a + 2] = p.z;
            invmass[(size_t)a] = 1.0 / psf.m_atoms[(size_t)a].m_mass;
        }
        std::mt19937 gen(2024);
        std::uniform_real_distribution<double> shake(-0.05, 0.05);
        std::vector<double> x = xc;
        for (double& v : x) v += shake(gen);
        const std::vector<double> before = x;

        s.DoShakeByGroup(n, x.data(), xc.data(), invmass.data(), fixed.data(), nullptr, false, nullptr, nullptr,
                         nullptr);
        EXPECT_EQ(s.GetLastUnconverged(), 0);
        EXPECT_EQ(log.text().find("shake pair"), std::string::npos) << log.text().substr(0, 500);

        int bad = 0;
        for (const tshake_pair_& p : s.GetPairs()) {
            double r2 = 0;
            for (int c = 0; c < 3; ++c) r2 += std::pow(x[3 * (size_t)p.i + c] - x[3 * (size_t)p.j + c], 2);
            if (!(std::fabs(p.length - r2) < 2 * TAU * p.length)) ++bad;
        }
        EXPECT_EQ(bad, 0) << "of " << s.GetNumPairs() << " pairs";

        // SHAKE moves atoms by equal and opposite impulses: each group's
        // mass-weighted centre stays; atoms outside the groups stay put
        std::vector<char> inGroup((size_t)n, 0);
        double worst = 0;
        for (int g = 0; g < s.GetNumGroups(); ++g) {
            double shift[3] = {0, 0, 0};
            for (int k = s.GetGroupAtomIndex()[(size_t)g]; k < s.GetGroupAtomIndex()[(size_t)g + 1]; ++k) {
                const int a = s.GetGroupAtoms()[(size_t)k];
                inGroup[(size_t)a] = 1;
                for (int c = 0; c < 3; ++c)
                    shift[c] += (x[3 * (size_t)a + c] - before[3 * (size_t)a + c]) / invmass[(size_t)a];
            }
            for (double v : shift) worst = std::max(worst, std::fabs(v));
        }
        EXPECT_LT(worst, 1e-10);
        for (int a = 0; a < n; ++a)
            if (!inGroup[(size_t)a])
                for (int c = 0; c < 3; ++c) ASSERT_EQ(x[3 * (size_t)a + c], before[3 * (size_t)a + c]) << a;
    }
}

// The H-H distance of TIP3P from its angle by the law of cosines equals the
// H-H bond length of the same parameter file (1.5139 A, to its last digit).
TEST(ShakeRealData, WaterAngleReferenceByTheLawOfCosines)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    CdaZuro ff;
    CmdPSF psf;
    ASSERT_TRUE(load(systems()[1], &ff, &psf));
    CmdPSF_AtomGroup h;
    ASSERT_TRUE(h.Set(CmdString("hydrogen"), &psf));
    LogCapture log;
    ASSERT_EQ(psf.AddShakeInvolveAngle(&h, &ff, true), 855);
    const double b = 0.9572, theta = 104.52 * 0.017453292519943295;
    const double want = std::sqrt(2 * b * b * (1 - std::cos(theta)));
    for (const tshake_pair_& p : psf.m_shakepairs) {
        ASSERT_EQ(p.j - p.i, 1) << p.i;  // H1 and H2 of one water
        ASSERT_NEAR(p.length, want, 1e-12);
    }
    EXPECT_NEAR(want, 1.5139, 5e-5);
}

// Dynamics at 2 fs with bonds to hydrogen and rigid waters constrained:
// on tip3p_box after every step of leap-frog and of velocity Verlet every
// constrained
// distance satisfies |d^2 - r^2| < 2 tau d^2, no SHAKE pass is left
// unconverged and the energy stays finite.  Starts from 300 K Gaussian
// velocities, so that the first steps already pull the constraints apart.
// PME on a coarse grid and a 10 A cut-off keep the test quick.  The same on
// a team of 3 threads (SHAKE groups and atoms split among them), which
// ends within 1e-5 A of one thread.
TEST(ShakeRealData, DynamicsKeepsEveryConstraintAfterEveryStep)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    // tip3p_box only: the ala3_solv coordinates are unrelaxed (van der Waals
    // energy above 15000 kcal/mol) and fly apart in dynamics without a
    // minimization first
    const double box[3] = {30.0, 30.0, 30.0};
    for (int integ : {0, 2}) {
        std::vector<double> one;
        for (int team : {1, 3}) {
            const RealSystem& r = systems()[1];
            SCOPED_TRACE(std::string(r.folder) + (integ == 0 ? " leap-frog" : " velocity Verlet") + ", team of " +
                         std::to_string(team));
            omp_set_dynamic(0);
            CompUtility::m_nthrds = team;
            struct OneThreadAgain {
                ~OneThreadAgain() { CompUtility::m_nthrds = 1; }
            } again;
            enginetest::GlobalsGuard guard;
            CdaZuro ff;
            CmdPSF psf;
            ASSERT_TRUE(load(r, &ff, &psf));
            const double c[6] = {box[0], box[1], box[2], 90, 90, 90};
            ASSERT_TRUE(psf.m_box.Init("orth", c));
            CmdPSF_AtomGroup h;
            ASSERT_TRUE(h.Set(CmdString("hydrogen"), &psf));
            CmdCtrlPara cp;
            cp.itypeele = 0;
            cp.nfftx = cp.nffty = cp.nfftz = 32;
            cp.kapa = 0.34;
            cp.bsorder = 4;
            cp.nbcutoff = 10.0;
            cp.swcutoff = 8.0;
            cp.nblcutoff = 12.0;
            cp.iensembletype = 2;
            cp.itcouplingtype = 3;
            cp.iintegrationtype = integ;
            cp.timestep = 0.002;
            cp.rstfile = "";
            cp.nprint = 0;
            cp.bshake = true;
            CmdCore core;
            {
                LogCapture log;
                ASSERT_GT(psf.AddShakeInvolveBond(&h, &ff, true), 0);
                ASSERT_TRUE(core.InitSystem(&psf, &ff, cp) && core.BuildMDSystem(&psf, &ff, cp)) << log.text();
            }
            ASSERT_TRUE(core.IsShakeEnabled());
            const int n = psf.GetAtomCount();
            std::mt19937 gen(15);
            std::normal_distribution<double> gauss(0.0, 1.0);
            for (int a = 0; a < n; ++a)
                for (int k = 0; k < 3; ++k)
                    core.m_vx[3 * (size_t)a + k] = gauss(gen) * std::sqrt(0.001987191 * 300.0 * core.m_amass[(size_t)a]);
            for (int step = 0; step < 10; ++step) {
                LogCapture log;
                ASSERT_TRUE(core.DoMD(cp, core.m_curstep)) << log.text().substr(0, 2000);
                EXPECT_EQ(log.text().find("not converged"), std::string::npos) << step;
                int bad = 0;
                for (const tshake_pair_& p : core.m_shake.GetPairs()) {
                    double r2 = 0;
                    for (int k = 0; k < 3; ++k)
                        r2 += std::pow(core.m_x[3 * (size_t)p.i + k] - core.m_x[3 * (size_t)p.j + k], 2);
                    if (!(std::fabs(p.length - r2) < 2 * TAU * p.length)) ++bad;
                }
                ASSERT_EQ(bad, 0) << "step " << step << " of " << core.m_shake.GetNumPairs() << " pairs";
                ASSERT_TRUE(std::isfinite(core.m_ene[ENE_POTENTIAL]));
            }
            std::vector<double> x(3 * (size_t)n);  // topology order
            for (int a = 0; a < n; ++a)
                for (int k = 0; k < 3; ++k)
                    x[3 * (size_t)a + k] = core.m_x[3 * (size_t)core.m_listsO2N[(size_t)a] + k];
            if (team == 1) {
                one = x;
                continue;
            }
            double worst = 0.0;
            for (size_t k = 0; k < one.size(); ++k) worst = std::max(worst, std::fabs(x[k] - one[k]));
            EXPECT_LT(worst, 1e-5);
        }
    }
}
