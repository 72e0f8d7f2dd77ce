// Restraints evaluated by the MD engine on a real protein (aa20_vac of
// ../shared/data, loaded by the script commands), against independent
// references and against the engine's own energy:
//  - every kind, one restraint at a time, lands in its slot (RestraintEi or
//    RestraintEe, the other slot untouched) with the energy numpy computes
//    from the formula (tests/molsys/rc_crosscheck.py), 1e-10 relative; the
//    per-residue and per-atom forms summed the same way;
//  - the engine's gradient of every kind with a force equals central
//    differences of the engine's energy on every atom (the spreading by
//    mass fraction included), 1e-6 relative to the largest component; RMSD
//    kinds only with fit group = RMSD group, where the fixed-fit gradient is
//    exact; zrgy and rgy have energy and no force;
//  - a dist restraint's forces equal OpenMM's CustomCentroidBondForce
//    (tests/molsys/rc_openmm.py).
// The other energy terms are skipped, so that the engine's energy is the
// restraints' alone.  The atoms are evaluated at the positions the
// reference script wrote (MDAnalysis's), REF1 and REF2 as it made them.
// Skipped when ../shared, MDAnalysis or OpenMM is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mdcore.h"
#include "forcefield/dazuro.h"
#include "interp/cmd_testutil.h"
#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord.h"
#include "molsys/mdreactcoord_declare.h"

namespace {

const double NUMPY_TOL = 1e-10;   // the same formula evaluated by numpy
const double FD_TOL = 1e-6;       // analytic gradient against central differences
const double OPENMM_TOL = 1e-9;   // OpenMM's Reference platform, double precision
const double FD_STEP = 1e-5;      // A
const char* const PYTHON = "/usr/bin/python3";

bool near(double a, double b, double tol)
{
    return std::fabs(a - b) <= tol * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

bool fileExists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// tests/molsys, where the reference scripts are
std::string molsysDir()
{
    const std::string data = TAVIR_TEST_DATA;  // tests/data
    return data.substr(0, data.find_last_of('/')) + "/molsys";
}

std::string sharedSystem() { return std::string(TAVIR_SHARED_DIR) + "/data/aa20_vac"; }

// What rc_crosscheck.py wrote for aa20_vac.
struct Reference {
    int rc = 1;  // 0 read, 77 missing tool or data
    std::vector<double> x, r1, r2, m;
    std::map<std::string, CmdPSF_AtomGroup> groups;
    std::vector<std::string> checks, perres;
};

const Reference& reference()
{
    static Reference ref;
    static bool done = false;
    if (done) return ref;
    done = true;
    if (!fileExists(sharedSystem())) {
        ref.rc = 77;
        return ref;
    }
    const std::string out = "/tmp/tavir_rc_engine_" + std::to_string(getpid()) + ".txt";
    const std::string cmd = std::string(PYTHON) + " " + molsysDir() + "/rc_crosscheck.py aa20_vac " +
                            TAVIR_SHARED_DIR + " " + out + " >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    if (st != 0) {
        ref.rc = WIFEXITED(st) && WEXITSTATUS(st) == 77 ? 77 : 1;
        return ref;
    }
    std::istringstream in(cmdtest::ReadFile(out));
    std::remove(out.c_str());
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        w >> word;
        if (word == "atom") {
            double v[10];
            for (double& d : v) w >> d;
            ref.m.push_back(v[0]);
            ref.x.insert(ref.x.end(), v + 1, v + 4);
            ref.r1.insert(ref.r1.end(), v + 4, v + 7);
            ref.r2.insert(ref.r2.end(), v + 7, v + 10);
        } else if (word == "group") {
            std::string name;
            int n = 0, a = 0;
            w >> name >> n;
            CmdPSF_AtomGroup g;
            for (int k = 0; k < n && (w >> a); ++k) g.Add(a);
            ref.groups[name] = g;
        } else if (word == "check") {
            ref.checks.push_back(line);
        } else if (word == "perres") {
            ref.perres.push_back(line);
        }
    }
    ref.rc = ref.m.empty() ? 1 : 0;
    return ref;
}

class RestraintEngine : public cmdtest::CmdTest {
protected:
    void SetUp() override
    {
        cmdtest::CmdTest::SetUp();
        const Reference& ref = reference();
        if (ref.rc == 77) GTEST_SKIP() << sharedSystem() << " or MDAnalysis for " << PYTHON << " missing";
        ASSERT_EQ(ref.rc, 0) << "reference script failed";
        for (int k = 0; k < ENESKIP_COUNT; k++) g_mdcp.beneskip[k] = true;
        const std::string d = sharedSystem();
        std::string log;
        ASSERT_TRUE(Run("loadrtf file=" + d + "/top_all36_prot.rtf\nloadprm file=" + d +
                            "/par_all36m_prot.prm\nloadpsf file=" + d + "/step1_pdbreader.psf fmt=charmm\nloadcrd file=" +
                            d + "/step1_pdbreader.crd fmt=charmm seq\n",
                        &log))
            << log;
        ASSERT_EQ(g_psf->GetAtomCount(), (int)ref.m.size());
        Place(ref.x);
        for (int i = 0; i < g_psf->GetAtomCount(); ++i) {
            CmdPSF_Atom& a = g_psf->m_atoms[(size_t)i];
            ASSERT_NEAR(a.m_mass, ref.m[(size_t)i], 1e-6);
            a.m_mass = ref.m[(size_t)i];  // the masses numpy used
            a.m_ref1 = CmdXYZCoord(&ref.r1[3 * (size_t)i]);
            a.m_ref2 = CmdXYZCoord(&ref.r2[3 * (size_t)i]);
        }
        g_psf->m_bRef1 = g_psf->m_bRef2 = true;
        ASSERT_TRUE(Run("build core\n", &log)) << log;
        ASSERT_TRUE(g_core != nullptr);
    }
    void TearDown() override
    {
        g_mdcp.ResetEneSkip(false);
        cmdtest::ReleaseObjects();
        cmdtest::CmdTest::TearDown();
    }
    // positions (topology order) into the system
    static void Place(const std::vector<double>& x)
    {
        for (int i = 0; i < g_psf->GetAtomCount(); ++i) g_psf->m_atoms[(size_t)i].SetCrd(&x[3 * (size_t)i]);
    }
    // the engine's restraints replaced; one evaluation; its two slots
    static void Evaluate(double* ei, double* ee)
    {
        g_core->DoEnergy(g_mdcp, 0.0);
        *ei = g_core->m_ene[ENE_RESTRAINTEI];
        *ee = g_core->m_ene[ENE_RESTRAINTEE];
    }
    // topology atom a, coordinate k of the engine
    static double& Coord(int a, int k) { return g_core->m_x[3 * (size_t)g_core->m_listsO2N[(size_t)a] + k]; }
    static double Grad(int a, int k) { return g_core->m_grad[3 * (size_t)g_core->m_listsO2N[(size_t)a] + k]; }
    // the engine's gradient of its restraints against central differences
    // of its energy on every atom; the largest deviation, relative to the
    // largest component (at least 1)
    static double WorstGradientError(std::string* where)
    {
        const int n = g_core->GetAtomCount();
        g_core->DoEnergy(g_mdcp, 0.0);
        std::vector<double> ga(3 * (size_t)n);
        double gmax = 1.0;
        for (int a = 0; a < n; ++a)
            for (int k = 0; k < 3; ++k) {
                ga[3 * (size_t)a + k] = Grad(a, k);
                gmax = std::fmax(gmax, std::fabs(Grad(a, k)));
            }
        double worst = 0.0;
        for (int a = 0; a < n; ++a)
            for (int k = 0; k < 3; ++k) {
                double& c = Coord(a, k);
                const double c0 = c;
                c = c0 + FD_STEP;
                const double ep = g_core->DoEnergy(g_mdcp, 0.0);
                c = c0 - FD_STEP;
                const double em = g_core->DoEnergy(g_mdcp, 0.0);
                c = c0;
                const double err = std::fabs((ep - em) / (2 * FD_STEP) - ga[3 * (size_t)a + k]) / gmax;
                if (err > worst) {
                    worst = err;
                    *where = "atom " + std::to_string(a) + " coordinate " + std::to_string(k);
                }
            }
        return worst;
    }
};

// One check line of the reference as a restraint.
struct Check {
    CmdReactCoord rc;
    std::string kind, fit, calc, slot;
    double energy = 0.0;
};

Check parseCheck(const std::string& line)
{
    const Reference& ref = reference();
    Check c;
    std::istringstream w(line);
    std::string head, g[4], cls;
    double vmda = 0, vnp = 0;
    w >> head >> c.kind >> g[0] >> g[1] >> g[2] >> g[3] >> c.rc.m_refval >> c.rc.m_upper >> c.rc.m_kforce >>
        c.rc.m_P[0] >> c.rc.m_P[1] >> c.rc.m_P[2] >> c.rc.m_Q[0] >> c.rc.m_Q[1] >> c.rc.m_Q[2] >> vmda >> cls >> vnp >>
        c.energy >> c.slot;
    c.rc.SetType(CmdString(c.kind.c_str()));
    for (const std::string& name : g)
        if (name != "-") c.rc.m_groups.push_back(ref.groups.at(name));
    c.fit = g[0];
    c.calc = g[1];
    c.rc.m_bRefSet = true;
    c.rc.m_bRefPos = c.kind == "pos";
    return c;
}

TEST_F(RestraintEngine, EveryKindInItsSlotWithTheNumpyEnergy)
{
    int checked = 0;
    for (const std::string& line : reference().checks) {
        const Check c = parseCheck(line);
        SCOPED_TRACE(line.substr(0, 40));
        g_core->m_restraints = {c.rc};
        double ei = 0, ee = 0;
        Evaluate(&ei, &ee);
        const bool internal = c.slot == "Ei";
        EXPECT_TRUE(near(internal ? ei : ee, c.energy, NUMPY_TOL)) << (internal ? ei : ee) << " numpy " << c.energy;
        EXPECT_EQ(internal ? ee : ei, 0.0);
        EXPECT_TRUE(g_core->m_bene[internal ? ENE_RESTRAINTEI : ENE_RESTRAINTEE]);
        EXPECT_TRUE(near(g_core->m_ene[ENE_POTENTIAL], c.energy, NUMPY_TOL));
        ++checked;
    }
    EXPECT_EQ(checked, 33);
}

TEST_F(RestraintEngine, EveryForceEqualsDifferencesOfTheEnergy)
{
    int checked = 0;
    for (const std::string& line : reference().checks) {
        const Check c = parseCheck(line);
        // the fixed-fit gradient is exact only when the fit group is the RMSD group
        if ((c.kind == "rmsd" || c.kind == "drmsd") && c.fit != c.calc) continue;
        SCOPED_TRACE(line.substr(0, 40));
        g_core->m_restraints = {c.rc};
        if (c.kind == "zrgy" || c.kind == "rgy") {  // energy, no force
            g_core->DoEnergy(g_mdcp, 0.0);
            EXPECT_GT(g_core->m_ene[ENE_RESTRAINTEI], 0.0);
            for (int a = 0; a < g_core->GetAtomCount(); ++a)
                for (int k = 0; k < 3; ++k) ASSERT_EQ(Grad(a, k), 0.0);
            continue;
        }
        std::string where;
        EXPECT_LE(WorstGradientError(&where), FD_TOL) << where;
        ++checked;
    }
    EXPECT_EQ(checked, 27);
}

// One restraint per residue (or per atom) over the whole system, declared on
// the reference positions and evaluated at the REF2 positions.
TEST_F(RestraintEngine, PerResidueAndPerAtomForms)
{
    const Reference& ref = reference();
    int checked = 0;
    for (const std::string& line : ref.perres) {
        std::istringstream w(line);
        std::string head, kind, apply;
        tmdrc_declare_ o;
        double e = 0;
        w >> head >> kind >> apply >> o.refval >> o.upper >> o.swcutoff >> o.kforce >> o.origin.x >> o.origin.y >>
            o.origin.z >> o.linept.x >> o.linept.y >> o.linept.z >> o.linevec.x >> o.linevec.y >> o.linevec.z >> e;
        SCOPED_TRACE(kind + " per " + apply);
        o.kindword = kind.c_str();
        o.applyto = apply.c_str();
        o.group[0] = "all";
        o.refgiven = kind == "dist2line" || kind == "dist2plane";
        o.verbose = false;
        Place(ref.x);
        g_psf->m_restraints.clear();
        {
            cmdtest::LogCapture quiet;
            ASSERT_TRUE(CmdReactCoordDeclare::Restrain(g_psf, o)) << quiet.text();
        }
        Place(ref.r2);
        // the engine takes the system's restraints, then (as the engine of
        // that system) its positions
        g_core->UpdateRestrains(g_psf);
        ASSERT_TRUE(g_core->UpdateCoord(g_psf, false));
        double ei = 0, ee = 0;
        Evaluate(&ei, &ee);
        EXPECT_TRUE(near(ee, e, NUMPY_TOL)) << ee << " numpy " << e;
        EXPECT_EQ(ei, 0.0);
        std::string where;
        EXPECT_LE(WorstGradientError(&where), FD_TOL) << where;
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}

TEST_F(RestraintEngine, DistAgainstOpenMM)
{
    const Reference& ref = reference();
    const CmdPSF_AtomGroup& a = ref.groups.at("A");
    const CmdPSF_AtomGroup& b = ref.groups.at("D");
    const double k = 12.5, r0 = 3.0;
    const int n = (int)ref.m.size();
    {
        std::ofstream f("omm_in.txt");
        f.precision(17);
        f << k << " " << r0 << "\n" << n << "\n";
        for (int i = 0; i < n; ++i)
            f << ref.m[(size_t)i] << " " << ref.x[3 * (size_t)i] << " " << ref.x[3 * (size_t)i + 1] << " "
              << ref.x[3 * (size_t)i + 2] << "\n";
        for (const CmdPSF_AtomGroup* g : {&a, &b}) {
            f << g->size();
            for (int v : g->m_atoms) f << " " << v;
            f << "\n";
        }
    }
    const std::string cmd = std::string(PYTHON) + " " + molsysDir() + "/rc_openmm.py omm_in.txt omm_out.txt >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    if (WIFEXITED(st) && WEXITSTATUS(st) == 77) GTEST_SKIP() << "OpenMM for " << PYTHON << " missing";
    ASSERT_EQ(st, 0) << cmd;
    std::istringstream res(cmdtest::ReadFile("omm_out.txt"));
    double eomm = 0;
    res >> eomm;
    CmdReactCoord d;
    d.m_itype = CmdReactCoord::RC_DIST;
    d.m_groups = {a, b};
    d.m_kforce = k;
    d.m_refval = r0;
    d.m_bRefSet = true;
    g_core->m_restraints = {d};
    double ei = 0, ee = 0;
    Evaluate(&ei, &ee);
    EXPECT_GT(ei, 1.0);
    EXPECT_TRUE(near(ei, eomm, OPENMM_TOL)) << ei << " OpenMM " << eomm;
    std::vector<double> f(3 * (size_t)n);
    double fmax = 0.0;
    for (double& v : f) {
        res >> v;
        fmax = std::fmax(fmax, std::fabs(v));
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::fabs(-Grad(i, c) - f[3 * (size_t)i + c]), OPENMM_TOL * std::fmax(1.0, fmax))
                << "atom " << i << " coordinate " << c;
}

}  // namespace
