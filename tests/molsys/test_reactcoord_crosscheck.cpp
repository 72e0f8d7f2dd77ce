// Cross-check of reaction coordinates and restraints on real systems of
// ../shared/data (aa20_vac and adk) with independent tools run through
// /usr/bin/python3 (rc_crosscheck.py, rc_openmm.py beside this file):
//  - the value of every kind against MDAnalysis: mass centres, calc_bonds,
//    calc_angles and calc_dihedrals of the centres, rms.rmsd with
//    superposition (fit group = RMSD group) or align.rotation_matrix on the
//    fit group applied to another group, their difference for drmsd,
//    principal_axes() up to sign, and numpy for the unweighted spreads and
//    the line, plane and spherical kinds;
//  - the energy of every kind against its formula in numpy, in its energy
//    slot, with the per-residue and per-atom forms summed over the system;
//  - a dist restraint against OpenMM's CustomCentroidBondForce (mass
//    weights), energy and force on every atom.
// Skipped when ../shared, MDAnalysis or OpenMM is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "molsys/mdpsf.h"
#include "molsys/mdreactcoord.h"
#include "molsys/mdreactcoord_declare.h"
#include "molsys_testutil.h"

namespace {

// Agreement required, relative with a floor of 1:
const double MDA_TOL = 1e-8;      // MDAnalysis values computed in double precision
const double MDA_F32_TOL = 1e-6;  // calc_bonds/angles/dihedrals convert the centres to single precision
const double NUMPY_TOL = 1e-10;   // the same formula evaluated by numpy
const double OPENMM_TOL = 1e-9;   // OpenMM's Reference platform, double precision

const char* const PYTHON = "/usr/bin/python3";

bool fileExists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b))); }

// the folder of this file, where the two scripts are
std::string here()
{
    const std::string f = __FILE__;
    const size_t slash = f.rfind('/');
    return slash == std::string::npos ? std::string(".") : f.substr(0, slash);
}

// What the reference script wrote: the system, its groups and the lines to check.
struct Reference {
    CmdPSF psf;
    std::map<std::string, CmdPSF_AtomGroup> groups;
    std::vector<std::string> lines;
    std::vector<double> x, r1, r2, m;
    std::vector<int> map;
};

// 0: read; 77: a tool or the data is missing; else a failure
int loadReference(const std::string& system, Reference* ref)
{
    const std::string shared = TAVIR_SHARED_DIR;
    if (!fileExists(shared + "/data/" + system)) return 77;
    molsystest::ScratchFile out("rc_ref.txt");
    const std::string cmd = std::string(PYTHON) + " " + here() + "/rc_crosscheck.py " + system + " " + shared +
                            " " + out.path() + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    if (rc != 0) return WIFEXITED(rc) && WEXITSTATUS(rc) == 77 ? 77 : 1;
    std::istringstream in(out.read());
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        w >> word;
        if (word == "atom") {
            CmdPSF_Atom a;
            double p[3];
            w >> a.m_mass >> p[0] >> p[1] >> p[2] >> a.m_ref1.x >> a.m_ref1.y >> a.m_ref1.z >> a.m_ref2.x >> a.m_ref2.y >>
                a.m_ref2.z;
            std::string seg;
            w >> seg >> a.m_resid;
            a.SetCrd(p);
            a.m_segname = seg.c_str();
            a.m_index = ref->psf.GetAtomCount();
            ref->psf.m_atoms.push_back(a);
        } else if (word == "group") {
            std::string name;
            int n = 0;
            w >> name >> n;
            CmdPSF_AtomGroup g;
            for (int k = 0, a = 0; k < n && (w >> a); ++k) g.Add(a);
            ref->groups[name] = g;
        } else if (word != "atoms") {
            ref->lines.push_back(line);
        }
    }
    ref->psf.m_bRef1 = ref->psf.m_bRef2 = true;
    const int n = ref->psf.GetAtomCount();
    ref->x.resize(3 * (size_t)n);
    ref->r1.resize(3 * (size_t)n);
    ref->r2.resize(3 * (size_t)n);
    ref->m.resize((size_t)n);
    ref->map.resize((size_t)n);
    ref->psf.GetCoordinates(ref->x.data());
    ref->psf.GetCoordinatesRef1(ref->r1.data());
    ref->psf.GetCoordinatesRef2(ref->r2.data());
    ref->psf.GetMasses(ref->m.data());
    for (int k = 0; k < n; ++k) ref->map[(size_t)k] = k;
    return n > 0 ? 0 : 1;
}

// The reference of each system is made once for all its tests.
int cachedReference(const std::string& system, Reference* ref)
{
    static std::map<std::string, std::pair<int, Reference>> cache;
    auto it = cache.find(system);
    if (it == cache.end()) {
        std::pair<int, Reference> entry;
        entry.first = loadReference(system, &entry.second);
        it = cache.emplace(system, entry).first;
    }
    *ref = it->second.second;
    return it->second.first;
}

class ReactCoordCrossCheck : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        const int rc = cachedReference(GetParam(), &m_ref);
        if (rc == 77) GTEST_SKIP() << "../shared/data/" << GetParam() << " or MDAnalysis for " << PYTHON << " missing";
        ASSERT_EQ(rc, 0) << "reference script failed";
    }
    Reference m_ref;
};

TEST_P(ReactCoordCrossCheck, ValuesAndEnergiesOfEveryKind)
{
    int checked = 0;
    for (const std::string& line : m_ref.lines) {
        std::istringstream w(line);
        std::string head, kind, g[4], cls, slot;
        w >> head;
        if (head != "check") continue;
        CmdReactCoord rc;
        double vmda = 0, vnp = 0, e = 0;
        w >> kind >> g[0] >> g[1] >> g[2] >> g[3] >> rc.m_refval >> rc.m_upper >> rc.m_kforce >> rc.m_P[0] >> rc.m_P[1] >>
            rc.m_P[2] >> rc.m_Q[0] >> rc.m_Q[1] >> rc.m_Q[2] >> vmda >> cls >> vnp >> e >> slot;
        SCOPED_TRACE(line.substr(0, 40));
        ASSERT_TRUE(rc.SetType(CmdString(kind.c_str())));
        for (const std::string& name : g)
            if (name != "-") rc.m_groups.push_back(m_ref.groups.at(name));
        rc.m_bRefSet = true;
        rc.m_bRefPos = kind == "pos";
        CmdReactCoord value(rc);
        const double v = value.CalcValue(m_ref.x.data(), m_ref.m.data(), m_ref.map.data(), m_ref.r1.data(), m_ref.r2.data());
        EXPECT_TRUE(near(v, vmda, cls == "f32" ? MDA_F32_TOL : MDA_TOL)) << v << " MDAnalysis " << vmda;
        EXPECT_TRUE(near(v, vnp, NUMPY_TOL)) << v << " numpy " << vnp;
        const double energy =
            rc.DoRestrainForce(1, 0, nullptr, m_ref.x.data(), m_ref.m.data(), m_ref.map.data(), m_ref.r1.data(), m_ref.r2.data());
        EXPECT_TRUE(near(energy, e, NUMPY_TOL)) << energy << " numpy " << e;
        EXPECT_EQ(rc.isInternalTerm(), slot == "Ei");
        ++checked;
    }
    EXPECT_EQ(checked, 33);
}

TEST_P(ReactCoordCrossCheck, PrincipalAxisUpToSign)
{
    for (const std::string& line : m_ref.lines) {
        std::istringstream w(line);
        std::string head, name;
        double ax[3];
        w >> head;
        if (head != "paxis") continue;
        w >> name >> ax[0] >> ax[1] >> ax[2];
        CmdReactCoord rc;
        rc.m_itype = CmdReactCoord::RC_PAXIS;
        rc.m_groups = {m_ref.groups.at(name)};
        EXPECT_EQ(rc.CalcValue(m_ref.x.data(), m_ref.m.data(), m_ref.map.data(), nullptr, nullptr), 0.0);
        const double sign = rc.m_results[3] * ax[0] + rc.m_results[4] * ax[1] + rc.m_results[5] * ax[2] < 0 ? -1.0 : 1.0;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rc.m_results[3 + k], sign * ax[k], MDA_TOL) << k;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rc.m_results[6 + k], std::acos(rc.m_results[3 + k]) * 57.29577951308232, 1e-9);
        return;
    }
    FAIL() << "no principal axis in the reference";
}

// One restraint per residue (or per atom) over the whole system, declared on
// the current positions and evaluated at the REF2 positions.
TEST_P(ReactCoordCrossCheck, PerResidueAndPerAtomForms)
{
    int checked = 0;
    for (const std::string& line : m_ref.lines) {
        std::istringstream w(line);
        std::string head, kind, apply;
        w >> head;
        if (head != "perres") continue;
        tmdrc_declare_ o;
        double e = 0;
        w >> kind >> apply >> o.refval >> o.upper >> o.swcutoff >> o.kforce >> o.origin.x >> o.origin.y >> o.origin.z >>
            o.linept.x >> o.linept.y >> o.linept.z >> o.linevec.x >> o.linevec.y >> o.linevec.z >> e;
        SCOPED_TRACE(kind + " per " + apply);
        o.kindword = kind.c_str();
        o.applyto = apply.c_str();
        o.group[0] = "all";
        o.refgiven = kind == "dist2line" || kind == "dist2plane";
        o.verbose = false;
        m_ref.psf.m_restraints.clear();
        {
            molsystest::LogCapture quiet;
            ASSERT_TRUE(CmdReactCoordDeclare::Restrain(&m_ref.psf, o)) << quiet.text();
        }
        double sum = 0.0;
        for (CmdReactCoord& rc : m_ref.psf.m_restraints)
            sum += rc.DoRestrainForce(1, 0, nullptr, m_ref.r2.data(), m_ref.m.data(), m_ref.map.data(), nullptr, nullptr);
        EXPECT_TRUE(near(sum, e, NUMPY_TOL)) << sum << " numpy " << e;
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}

TEST_P(ReactCoordCrossCheck, DistRestraintAgainstOpenMM)
{
    const CmdPSF_AtomGroup& a = m_ref.groups.at("A");
    const CmdPSF_AtomGroup& b = m_ref.groups.at("D");
    const double k = 12.5, r0 = 3.0;
    molsystest::ScratchFile in("omm_in.txt"), out("omm_out.txt");
    {
        std::ofstream f(in.path());
        f.precision(17);
        f << k << " " << r0 << "\n" << m_ref.psf.GetAtomCount() << "\n";
        for (int i = 0; i < m_ref.psf.GetAtomCount(); ++i)
            f << m_ref.m[(size_t)i] << " " << m_ref.x[3 * (size_t)i] << " " << m_ref.x[3 * (size_t)i + 1] << " "
              << m_ref.x[3 * (size_t)i + 2] << "\n";
        for (const CmdPSF_AtomGroup* g : {&a, &b}) {
            f << g->size();
            for (int v : g->m_atoms) f << " " << v;
            f << "\n";
        }
    }
    const std::string cmd =
        std::string(PYTHON) + " " + here() + "/rc_openmm.py " + in.path() + " " + out.path() + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "OpenMM for " << PYTHON << " missing";
    ASSERT_EQ(rc, 0) << cmd;
    std::istringstream res(out.read());
    double eomm = 0;
    res >> eomm;

    CmdReactCoord d;
    d.m_itype = CmdReactCoord::RC_DIST;
    d.m_groups = {a, b};
    d.m_kforce = k;
    d.m_refval = r0;
    d.m_bRefSet = true;
    std::vector<double> grad(m_ref.x.size(), 0.0);
    const double e = d.DoRestrainForce(1, 0, grad.data(), m_ref.x.data(), m_ref.m.data(), m_ref.map.data(), nullptr, nullptr);
    EXPECT_GT(e, 1.0);
    EXPECT_TRUE(near(e, eomm, OPENMM_TOL)) << e << " OpenMM " << eomm;
    double fmax = 0.0;
    std::vector<double> f(grad.size());
    for (double& v : f) res >> v;
    for (double v : f) fmax = std::fmax(fmax, std::fabs(v));
    for (size_t i = 0; i < f.size(); ++i)
        EXPECT_LE(std::fabs(-grad[i] - f[i]), OPENMM_TOL * std::fmax(1.0, fmax)) << "coordinate " << i;
}

INSTANTIATE_TEST_SUITE_P(SharedSystems, ReactCoordCrossCheck, ::testing::Values("aa20_vac", "adk"));

}  // namespace
