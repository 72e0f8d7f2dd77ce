// The reciprocal Ewald energy of real solvated systems against an
// independent engine: ../shared/data/<system>/reference-energies.json gives
// "elec_reciprocal", OpenMM's reciprocal-space energy (its Reference
// platform, double precision) at kappa 0.34 /A, order-5 B-splines and the
// grid listed there.  For these neutral boxes that figure is the k-space sum
// plus the self term, so it is compared with EwKsum + EwSelf at the same
// kappa, order and grid.  Charges come from the PSF, coordinates from the
// CRD or PDB, through the program's own readers.
//
// Same algorithm, same grid, same order, same moduli rule for an odd order:
// only rounding and the engines' summation orders differ (measured: 6e-14
// relative for both boxes), so 1e-11 relative.
//
// Skipped when ../shared is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "pme_testutil.h"

namespace {

const double REF_RTOL = 1e-11;

std::string sharedData() { return std::string(TAVIR_SHARED_DIR) + "/data"; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The numbers after the first occurrence of "key": in the JSON text
// (one number, or the members of a [...] list).
std::vector<double> jsonNumbers(const std::string& text, const std::string& key)
{
    std::vector<double> v;
    size_t p = text.find("\"" + key + "\":");
    if (p == std::string::npos) return v;
    p += key.size() + 3;
    const char* s = text.c_str() + p;
    while (*s == ' ' || *s == '\n') s++;
    const bool list = *s == '[';
    if (list) s++;
    for (;;) {
        while (*s == ' ' || *s == '\n' || *s == ',') s++;
        char* end = nullptr;
        const double d = std::strtod(s, &end);
        if (end == s) break;
        v.push_back(d);
        s = end;
        if (!list) break;
    }
    return v;
}

struct System {
    const char* name;
    const char* psf;
    std::vector<const char*> tops;  // types of the PSF
    const char* crd;                // CHARMM CRD, or null
    const char* pdb;                // PDB, or null
};

bool loadSystem(const System& s, pmetest::Charges* c)
{
    const std::string data = sharedData();
    tavirtest::LogCapture log;
    CdaZuro ff;
    bool append = false;
    for (const char* t : s.tops) {
        if (!ff.ReadTopsCharmm((data + "/" + t).c_str(), append)) return false;
        append = true;
    }
    CmdPSF psf;
    if (!CmdPSF_Reader(psf).LoadCharmmPSF((data + "/" + s.psf).c_str(), &ff)) return false;
    if (s.crd) {
        if (!CmdPSF_Reader(psf).LoadCoordinatesCharmmFmt((data + "/" + s.crd).c_str())) return false;
    } else {
        CmdPSF coords;
        if (!CmdPSF_Reader(coords).LoadPDBFile(CmdString((data + "/" + s.pdb).c_str()), false, 0)) return false;
        // the PDB names the waters HOH/O: its order is the PSF's
        if (psf.AssignCoordinates(&coords, true, true) != psf.GetAtomCount()) return false;
    }
    for (const CmdPSF_Atom& a : psf.m_atoms) {
        c->q.push_back(a.m_charge);
        c->x.push_back(a.m_crd.x);
        c->x.push_back(a.m_crd.y);
        c->x.push_back(a.m_crd.z);
    }
    return true;
}

class PmeRealData : public ::testing::TestWithParam<System>
{
protected:
    void SetUp() override
    {
        if (!tavirtest::fileexists(sharedData() + "/README.md"))
            GTEST_SKIP() << "shared data not found at " << sharedData();
    }
};

}  // namespace

TEST_P(PmeRealData, ReciprocalEnergyAgreesWithOpenMM)
{
    const System& s = GetParam();
    const std::string json = readFile(sharedData() + "/" + s.name + "/reference-energies.json");
    const std::vector<double> ref = jsonNumbers(json, "elec_reciprocal");
    const std::vector<double> box = jsonNumbers(json, "box");
    const std::vector<double> grid = jsonNumbers(json, "grid");
    const std::vector<double> kappa = jsonNumbers(json, "alpha_per_angstrom");
    const std::vector<double> order = jsonNumbers(json, "pme_spline_order");
    ASSERT_EQ(ref.size(), 1u);
    ASSERT_EQ(box.size(), 6u);
    ASSERT_EQ(grid.size(), 3u);
    ASSERT_EQ(kappa.size(), 1u);
    ASSERT_EQ(order.size(), 1u);
    const std::vector<double> net = jsonNumbers(json, "net_charge");
    ASSERT_EQ(net.size(), 1u);
    ASSERT_EQ(net[0], 0.0) << "the comparison holds for neutral boxes";

    pmetest::Charges c;
    ASSERT_TRUE(loadSystem(s, &c));
    CmdCrystalUnit cell;
    ASSERT_TRUE(cell.Init("orth", box.data()));
    CmdCore_PME pme;
    ASSERT_TRUE(pme.Setup((int)grid[0], (int)grid[1], (int)grid[2], kappa[0], (int)order[0], c.n(), true));
    std::vector<double> g(c.x.size(), 0.0);
    double vir[9];
    ASSERT_TRUE(pme.do_pme_arrays(c.x.data(), c.q.data(), c.n(), cell, c.net(), 1.0, g.data(), vir, 0, c.n()));
    double ksum, self;
    pme.GetEnergy(&ksum, &self, nullptr, nullptr);
    const double ours = ksum + self;
    std::printf("%s: EwKsum %.10f EwSelf %.10f sum %.10f, OpenMM %.10f, relative difference %.3g\n", s.name, ksum,
                self, ours, ref[0], std::fabs(ours - ref[0]) / std::fabs(ref[0]));
    EXPECT_LE(std::fabs(ours - ref[0]), REF_RTOL * std::fabs(ref[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, PmeRealData,
    ::testing::Values(System{"tip3p_box", "tip3p_box/waterbox-3-site-tip3p.psf",
                             {"ala3_solv/from-stream/toppar_water_ions.rtf"}, nullptr,
                             "tip3p_box/waterbox-3-site.pdb"},
                      System{"ala3_solv", "ala3_solv/ala3_solv.psf",
                             {"ala3_solv/top_all36_prot.rtf", "ala3_solv/from-stream/toppar_water_ions.rtf"},
                             "ala3_solv/ala3_solv.crd", nullptr}),
    [](const ::testing::TestParamInfo<System>& info) { return std::string(info.param.name); });
