// Cross-check of the group geometry with MDAnalysis (an independent reader
// and inertia tensor, run through /usr/bin/python3): mass centre, principal
// moments and principal axes of three groups of adenylate kinase
// (../shared/data/adk: adk.psf for the masses, adk_open.crd for the
// coordinates).  The files are read here with the atom-line parsers of the
// standard PSF and CRD layouts.  Skipped when ../shared or MDAnalysis is
// missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"

namespace {

// Agreement required with the independent tool.  MDAnalysis holds positions
// in single precision (about 1e-6 A here), which bounds what can agree.
const double MOMENT_RTOL = 1e-7;  // relative, with a floor of 1 amu*A^2
const double CENTRE_TOL = 1e-6;   // Angstrom
const double AXIS_TOL = 1e-6;     // sine of the angle between matching axes

const char* const PYTHON = "/usr/bin/python3";

using molsystest::readCrd;
using molsystest::readPsfAtoms;

struct Reference {
    int natoms;
    double centre[3];
    double moments[3];  // ascending
    double axes[3][3];  // axis k for moment k
};

const char* const SCRIPT =
    "import sys, warnings\n"
    "warnings.simplefilter('ignore')\n"
    "import numpy as np\n"
    "import MDAnalysis as mda\n"
    "u = mda.Universe(sys.argv[1], sys.argv[2])\n"
    "for sel in ('all', 'name CA', 'resid 30:59'):\n"
    "    g = u.select_atoms(sel)\n"
    "    w = np.linalg.eigvalsh(g.moment_of_inertia())\n"
    "    ax = g.principal_axes()[::-1]\n"
    "    vals = [len(g)] + list(g.center_of_mass()) + list(w) + list(ax.flatten())\n"
    "    print(' '.join('%.17g' % v for v in vals))\n";

TEST(PrincipalAxesCrossCheck, AdenylateKinaseAgainstMDAnalysis)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string dir = tavirtest::sharedDataDir() + "/adk";
    if (std::system((std::string(PYTHON) + " -W ignore -c 'import MDAnalysis' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "MDAnalysis for " << PYTHON << " is not installed";

    CmdPSF psf;
    ASSERT_TRUE(readPsfAtoms(dir + "/adk.psf", &psf));
    ASSERT_EQ(psf.GetAtomCount(), 3341);
    ASSERT_TRUE(readCrd(dir + "/adk_open.crd", &psf));

    molsystest::ScratchFile script("axes.py"), out("axes.txt");
    script.write(SCRIPT);
    const std::string cmd = std::string(PYTHON) + " " + script.path() + " " + dir + "/adk.psf " + dir +
                            "/adk_open.crd > " + out.path() + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::istringstream ref(out.read());

    CmdPSF_AtomGroup groups[3];
    groups[0].SetAll(&psf);
    for (int k = 0; k < psf.GetAtomCount(); ++k) {
        if (psf.m_atoms[k].m_name == "CA") groups[1].Add(k);
        if (psf.m_atoms[k].m_resid >= 30 && psf.m_atoms[k].m_resid <= 59) groups[2].Add(k);
    }
    for (const CmdPSF_AtomGroup& g : groups) {
        Reference r;
        ref >> r.natoms;
        for (double& v : r.centre) ref >> v;
        for (double& v : r.moments) ref >> v;
        for (auto& axis : r.axes)
            for (double& v : axis) ref >> v;
        ASSERT_TRUE(ref) << "reference output incomplete";
        ASSERT_EQ(g.GetAtomCount(), r.natoms);

        const CmdXYZCoord c = g.GetMassCenter(&psf);
        EXPECT_NEAR(c.x, r.centre[0], CENTRE_TOL);
        EXPECT_NEAR(c.y, r.centre[1], CENTRE_TOL);
        EXPECT_NEAR(c.z, r.centre[2], CENTRE_TOL);
        CmdXYZCoord axes[3];
        double moments[3];
        g.GetPrincipalAxes(&psf, &axes[0], &axes[1], &axes[2], moments);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(tavirtest::NearRel(r.moments[k], moments[k], MOMENT_RTOL))
                << "moment " << k << " of a group of " << r.natoms;
            const CmdXYZCoord ra(r.axes[k][0], r.axes[k][1], r.axes[k][2]);
            CmdXYZCoord cross = axes[k];
            cross.Cross(ra);
            EXPECT_LE(cross.Length(), AXIS_TOL) << "axis " << k << " of a group of " << r.natoms;
        }
    }
}

}  // namespace
