// Cross-checks on adenylate kinase (../shared/data/adk: adk.psf for charges
// and masses, adk_open.crd for positions) against numpy and MDAnalysis,
// run through /usr/bin/python3, which read the files themselves:
//  - external fields with atoms in all five regions (a diagonal field with
//    buffers, a field running down z, a plain one): the energy equals the
//    piecewise energy summed in numpy (max(1e-6 relative, 2e-5)), every
//    atom's gradient equals numpy's and a central difference of the energy
//    (1e-6 relative), energy and gradient are continuous at the borders;
//  - the residue search of printnear: the residues and distances whose
//    mass centre MDAnalysis finds within the radius, in residue order.
// Skipped when ../shared or MDAnalysis is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "engine/mdctrlpara.h"
#include "engine/mdelectronicfield.h"
#include "engine/mdprobes.h"
#include "molsys/mdpsf.h"
#include "molsys/molsys_testutil.h"

namespace {

const char* const PYTHON = "/usr/bin/python3";
const double ENERGY_RTOL = 1e-6, ENERGY_ATOL = 2e-5;  // kcal/mol
const double GRAD_RTOL = 1e-6;                       // relative, floor 1e-3 kcal/mol/A
const double DIST_TOL = 1e-5;                        // A: MDAnalysis holds positions in single precision

using molsystest::readCrd;
using molsystest::readPsfAtoms;

bool haveMDAnalysis()
{
    return std::system((std::string(PYTHON) + " -W ignore -c 'import MDAnalysis' >/dev/null 2>&1").c_str()) == 0;
}

struct Adk {
    CmdPSF psf;
    std::vector<double> x, q, m;
    std::string dir;
    bool load()
    {
        dir = tavirtest::sharedDataDir() + "/adk";
        if (!readPsfAtoms(dir + "/adk.psf", &psf) || !readCrd(dir + "/adk_open.crd", &psf)) return false;
        for (const CmdPSF_Atom& a : psf.m_atoms) {
            x.insert(x.end(), {a.m_crd.x, a.m_crd.y, a.m_crd.z});
            q.push_back(a.m_charge);
            m.push_back(a.m_mass);
        }
        return psf.GetAtomCount() == 3341;
    }
};

// start, end, buffer, voltage, dielectric
struct FieldDef {
    double a[3], b[3], buff, volt, eps;
};
const FieldDef FIELDS[] = {
    {{-12.0, 0.0, 0.0}, {10.0, 8.0, 12.0}, 5.0, 1.5, 1.0},   // diagonal, buffers
    {{0.0, 0.0, 30.0}, {0.0, 0.0, 0.0}, 3.0, -0.8, 2.0},      // down z, buffers
    {{-5.0, -40.0, 0.0}, {5.0, 20.0, 0.0}, 0.0, 2.0, 1.0},    // no buffers
};

// The piecewise energy in numpy, from the charges MDAnalysis reads and the
// positions of the CRD text: per field its energy, the atoms in each of the five regions and
// the gradient of every atom.
const char* const FIELD_SCRIPT = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
import numpy as np
import MDAnalysis as mda
u = mda.Universe(sys.argv[1], sys.argv[2])
q = u.atoms.charges.astype(np.float64)
# MDAnalysis keeps positions in single precision; the CRD text in double
lines = [l for l in open(sys.argv[2]) if not l.startswith('*')]
x = np.array([l.split()[4:7] for l in lines[1:1 + int(lines[0].split()[0])]], float)
assert np.allclose(x, u.atoms.positions, atol=1e-4)
fields = [l.split() for l in open(sys.argv[3])]
for f in fields:
    a, b = np.array(f[0:3], float), np.array(f[3:6], float)
    buff, volt, eps = float(f[6]), float(f[7]), float(f[8])
    d = b - a; L = np.linalg.norm(d); uu = d / L
    k = int(np.argmax(np.abs(d) > 1e-10)); sgn = np.sign(d[k])
    bb = buff if buff > 1e-10 else 0.0; fr = bb / L
    F = 23.060550065009178 * volt / eps * q
    t = (x - a) @ uu; s = np.abs(t)
    c = a[k] + t * uu[k]                                # deciding coordinate of the projection
    before = sgn * (c - a[k]) < 0
    beyond = ~before & (sgn * (c - b[k]) > 0)
    inside = ~before & ~beyond
    sbuf = inside & (bb > 0) & (sgn * (c - (a[k] + bb * uu[k])) < 0)
    ebuf = inside & (bb > 0) & ~sbuf & (sgn * (c - (b[k] - bb * uu[k])) > 0)
    mid = inside & ~sbuf & ~ebuf
    E = np.zeros_like(q); g = np.zeros_like(q)
    E[before] = F[before] * fr / 2
    if bb > 0:
        E[sbuf] = F[sbuf] * fr / 2 * (1 + (s[sbuf] / bb) ** 2); g[sbuf] = F[sbuf] * fr * s[sbuf] / bb ** 2
        r = (L - s[ebuf]) / bb
        E[ebuf] = F[ebuf] * (1 - fr / 2 * (1 + r ** 2)); g[ebuf] = F[ebuf] * fr * (L - s[ebuf]) / bb ** 2
    E[mid] = F[mid] * s[mid] / L; g[mid] = F[mid] / L
    E[beyond] = F[beyond] * (1 - fr / 2)
    print('%.17g %d %d %d %d %d' % (E.sum(), before.sum(), sbuf.sum(), mid.sum(), ebuf.sum(), beyond.sum()))
    for gi in g:
        print('%.17g %.17g %.17g' % tuple(gi * uu))
)PY";

std::string runPython(const char* script, const std::vector<std::string>& args, const std::string& tag)
{
    tavirtest::ScratchDir tmp;
    const std::string py = tmp / (tag + ".py"), out = tmp / (tag + ".out");
    tavirtest::writefile(py, script);
    std::string cmd = std::string(PYTHON) + " " + py;
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " > " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "";
    return tavirtest::readfile(out);
}

TEST(QueriesCrossCheck, ElectricFieldsOnAdkAgainstNumpy)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    if (!haveMDAnalysis()) GTEST_SKIP() << "MDAnalysis for " << PYTHON << " is not installed";
    Adk adk;
    ASSERT_TRUE(adk.load());
    const int n = adk.psf.GetAtomCount();
    tavirtest::ScratchDir tmp;
    std::string defs;
    for (const FieldDef& f : FIELDS) {
        char line[256];
        snprintf(line, sizeof(line), "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", f.a[0], f.a[1],
                 f.a[2], f.b[0], f.b[1], f.b[2], f.buff, f.volt, f.eps);
        defs += line;
    }
    tavirtest::writefile(tmp / "fields.txt", defs);
    std::istringstream ref(runPython(FIELD_SCRIPT, {adk.dir + "/adk.psf", adk.dir + "/adk_open.crd",
                                                    tmp / "fields.txt"}, "fields"));
    CmdCtrlPara cp;
    CmdElectronicField* slots[3] = {&cp.exelectronicfield0, &cp.exelectronicfield1, &cp.exelectronicfield2};
    double etotal = 0.0;
    std::vector<double> gtotal((size_t)3 * n, 0.0);
    for (int k = 0; k < 3; ++k) {
        const FieldDef& fd = FIELDS[k];
        CmdElectronicField f;
        f.Init(CmdXYZCoord(fd.a), CmdXYZCoord(fd.b), fd.buff, fd.volt);
        slots[k]->Init(CmdXYZCoord(fd.a), CmdXYZCoord(fd.b), fd.buff, fd.volt);
        double eref = 0.0;
        int regions[5];
        ref >> eref >> regions[0] >> regions[1] >> regions[2] >> regions[3] >> regions[4];
        ASSERT_TRUE(ref) << "reference output incomplete";
        if (k < 2)
            for (int r = 0; r < 5; ++r) EXPECT_GT(regions[r], 0) << "field " << k << " region " << r;
        std::vector<double> g((size_t)3 * n, 0.0);
        const double e = f.doForce(adk.x.data(), adk.q.data(), g.data(), 0, n, fd.eps);
        EXPECT_NEAR(e, eref, std::max(ENERGY_RTOL * std::fabs(eref), ENERGY_ATOL)) << "field " << k;
        etotal += e;
        int bad = 0;
        for (int i = 0; i < n; ++i) {
            // each atom's own energy, differentiated centrally
            double gi[3];
            for (int d = 0; d < 3; ++d) {
                double gref = 0.0;
                ref >> gref;
                const double tol = GRAD_RTOL * std::max(std::fabs(gref), 1e-3);
                std::vector<double> xp(adk.x.begin() + 3 * i, adk.x.begin() + 3 * i + 3), xm = xp;
                const double h = 1e-6;
                xp[(size_t)d] += h;
                xm[(size_t)d] -= h;
                double scratch[3] = {0.0, 0.0, 0.0};
                const double ep = f.doForce(xp.data(), &adk.q[(size_t)i], scratch, 0, 1, fd.eps);
                const double em = f.doForce(xm.data(), &adk.q[(size_t)i], scratch, 0, 1, fd.eps);
                gi[d] = g[(size_t)3 * i + d];
                if (std::fabs(gi[d] - gref) > tol) ++bad;
                if (std::fabs(gi[d] - (ep - em) / (2.0 * h)) > std::max(tol, 1e-7)) ++bad;
                gtotal[(size_t)3 * i + d] += gi[d];
            }
        }
        EXPECT_EQ(bad, 0) << "field " << k << ": gradient components off";
        // continuity at the four borders, along the axis from the start point
        const CmdXYZCoord a(fd.a), b(fd.b);
        CmdXYZCoord u = b - a;
        const double L = u.Length();
        u *= 1.0 / L;
        const double b0 = fd.buff > 1e-10 ? fd.buff : 0.0;
        for (double s : {0.0, b0, L - b0, L}) {
            const double eps = 1e-9;
            CmdXYZCoord lo = u, hi = u, glo, ghi;
            lo *= s - eps;
            hi *= s + eps;
            const double el = f.PotentialAt(a + lo, fd.eps, &glo), eh = f.PotentialAt(a + hi, fd.eps, &ghi);
            EXPECT_NEAR(el, eh, 1e-7) << "field " << k << " border " << s;
            // without buffers the field itself starts and ends abruptly
            if (b0 > 0.0) EXPECT_NEAR((glo - ghi).Length(), 0.0, 1e-6) << "field " << k << " border " << s;
        }
    }
    // the three together as one evaluation adds them up (slot ExEFE)
    std::vector<double> g((size_t)3 * n, 0.0);
    bool present = false;
    cp.eps = 1.0;
    slots[1]->Init(CmdXYZCoord(FIELDS[1].a), CmdXYZCoord(FIELDS[1].b), FIELDS[1].buff, FIELDS[1].volt / 2.0);
    EXPECT_NEAR(DoExternalFields(cp, adk.x.data(), adk.q.data(), g.data(), 0, n, &present), etotal, 1e-9);
    EXPECT_TRUE(present);
    for (int i = 0; i < 3 * n; ++i) ASSERT_NEAR(g[(size_t)i], gtotal[(size_t)i], 1e-12) << i;
}

const char* const NEAR_SCRIPT = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
import numpy as np
import MDAnalysis as mda
u = mda.Universe(sys.argv[1], sys.argv[2])
p = np.array([float(v) for v in sys.argv[3:6]])
for radius in sys.argv[6:]:
    for r in u.residues:
        d = np.linalg.norm(r.atoms.center_of_mass() - p)
        if d < float(radius):
            print(r.atoms[0].index, '%.10f' % d)
    print(-1, 0)
)PY";

TEST(QueriesCrossCheck, ResiduesNearAPointAgainstMDAnalysis)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    if (!haveMDAnalysis()) GTEST_SKIP() << "MDAnalysis for " << PYTHON << " is not installed";
    Adk adk;
    ASSERT_TRUE(adk.load());
    std::vector<int> o2n((size_t)adk.psf.GetAtomCount());
    for (size_t i = 0; i < o2n.size(); ++i) o2n[i] = (int)i;
    const CmdXYZCoord point(-3.7, 9.6, 14.3);
    std::istringstream ref(runPython(NEAR_SCRIPT, {adk.dir + "/adk.psf", adk.dir + "/adk_open.crd", "-3.7", "9.6",
                                                   "14.3", "8", "15"}, "near"));
    for (double radius : {8.0, 15.0}) {
        const auto hits = coreprobe::FindNears(adk.x.data(), adk.m.data(), o2n.data(), adk.psf.GetAtomCount(),
                                               &adk.psf, point, radius, true);
        size_t k = 0;
        int first = 0;
        double d = 0.0;
        while ((ref >> first >> d) && first >= 0) {
            ASSERT_LT(k, hits.size()) << "radius " << radius;
            EXPECT_EQ(hits[k].first, first);
            EXPECT_NEAR(hits[k].dist, d, DIST_TOL);
            ++k;
        }
        EXPECT_GT(k, 3u);
        EXPECT_EQ(k, hits.size()) << "radius " << radius;
    }
}

}  // namespace
