// Every CHARMM PSF, CHARMM CRD and PDB file of the shared data
// (../shared/data, real systems copied from public repositories, see its
// README) loads, and gives what ParmEd, an independent reader, gives for
// the same file: atom count, charge and mass sums and the term counts of
// each PSF; atom count, coordinate sums and the first and last atom names
// of each CRD and PDB.  ParmEd runs through /usr/bin/python3 with the
// helper parmed_structure.py beside this file.
//
// PSFs with numeric type codes need the topology file whose MASS numbers
// they use (named in each system's README); X-PLOR PSFs need the types
// their names refer to.  Besides the counts, every atom must come out with
// a type whose mass is the atom's mass, which a wrong resolution of codes
// or names would break.
//
// The two larger water boxes of the size-scaling set are made like the
// smallest one (same tool, same layouts), which ParmEd checks; they are
// checked against the counts their README gives, to keep the test short.
//
// Skipped when ../shared or ParmEd is missing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"
#include "read_testutil.h"

using molsystest::LogCapture;

namespace {

// Sums over the same numbers in the same order: only the last bits may
// differ (ParmEd parses through Python floats, which are C doubles).
const double SUM_RTOL = 1e-12;  // relative, with a floor of 1
// PSF masses against the MASS lines of the topology (both 3 to 5 decimals)
const double MASS_TOL = 1e-3;   // amu

bool close(double a, double b, double rtol)
{
    return std::fabs(a - b) <= rtol * std::max(std::max(std::fabs(a), std::fabs(b)), 1.0);
}

struct PsfFile {
    const char* path;                // relative to the shared data
    std::vector<const char*> tops;   // read in order before it; empty: see makeFF
    std::vector<const char*> extra;  // types added by hand (name, 1.008 amu)
};

// The types a PSF needs.  The RTF that tip125's numeric codes come from is
// not in the shared data; its README names the two codes (58 OT, 4 HT).
bool makeFF(const std::string& data, const PsfFile& p, CdaZuro* ff)
{
    if (p.tops.empty()) {
        readtest::addType(ff, "OT", 58, 15.9994);
        readtest::addType(ff, "HT", 4, 1.008);
        return true;
    }
    // The result of a topology read also covers its residue templates (some
    // name types of files not read here); only the MASS records matter, and
    // a type that is missing fails the PSF read.
    bool append = false;
    for (const char* t : p.tops) {
        ff->ReadTopsCharmm((data + "/" + t).c_str(), append);
        append = true;
    }
    for (const char* t : p.extra) readtest::addType(ff, t, CdaZuro_AtomType::DAZURO_NOCHARMMID, 1.008);
    return true;
}

const std::vector<PsfFile>& psfFiles()
{
    static const char* const PROT36 = "aa20_vac/top_all36_prot.rtf";
    static const char* const WATER36 = "ala3_solv/from-stream/toppar_water_ions.rtf";
    static const char* const PROT22 = "ala_ala_ala/top_all22_prot.inp";
    static const std::vector<PsfFile> files = {
        {"aa20_vac/step1_pdbreader.psf", {PROT36}},
        {"adk/adk.psf", {"adk/top_all27_prot_na.rtf"}},
        {"ala2_vac/step1_pdbreader.psf", {PROT36}},
        {"ala3_solv/ala3_solv.psf", {"ala3_solv/top_all36_prot.rtf", WATER36}},
        {"ala_ala_ala/ala_ala_ala.psf", {PROT22}},
        {"ala_ala_ala/ala_ala_ala.xpsf", {PROT22}},
        {"ala_ala_ala/ala_ala_ala.vpsf", {PROT22}},
        // par_all36_cgenff.prm holds a non-ASCII byte in its head, which
        // the text reader refuses; the two hydrogen types chl1 takes from
        // it are added by hand
        {"chl1/chl1.psf",
         {"chl1/par_all36_lipid.prm", "chl1/from-stream/toppar_all36_lipid_cholesterol.rtf"},
         {"HGA1", "HGA2"}},
        {"dhfr_jac_charmm22/source/5dhfr_cube.psf", {"dhfr_jac_charmm22/source/top_all22_prot.inp"}},
        {"dhfr_jac_charmm22/derived/dhfr_jac_cmap.psf", {"dhfr_jac_charmm22/source/top_all22_prot.inp"}},
        {"ins_code_ext_psf/1a2c_ins_code.psf", {"ins_code_ext_psf/top_all36_prot.rtf", WATER36}},
        {"tip125_triclinic/tip125_tric_C36.psf", {}},
        {"tip3p_box/waterbox-3-site-tip3p.psf", {WATER36}},
        {"waterbox_tip3p_scaling/water3k.psf", {"dhfr_jac_charmm22/source/top_all22_prot.inp"}},
    };
    return files;
}

const std::vector<const char*>& crdFiles()
{
    static const std::vector<const char*> files = {
        "aa20_vac/step1_pdbreader.crd",        "adk/adk_open.crd",
        "ala2_vac/step1_pdbreader.crd",        "ala3_solv/ala3_solv.crd",
        "ala_ala_ala/ala_ala_ala.crd",         "chl1/chl1.crd",
        "dhfr_jac_charmm22/derived/dhfr_jac.crd", "dhfr_jac_charmm22/derived/dhfr_jac_equil.crd",
        "waterbox_tip3p_scaling/water3k_equil.crd",
    };
    return files;
}

const std::vector<const char*>& pdbFiles()
{
    static const std::vector<const char*> files = {
        "aa20_vac/step1_pdbreader.pdb", "ala2_vac/step1_pdbreader.pdb",     "ala_ala_ala/ala_ala_ala.pdb",
        "ala_ala_ala/ala_ala_ala_vmd.pdb", "dhfr_jac_charmm22/source/5dhfr_cube.pdb",
        "tip3p_box/waterbox-3-site.pdb",
    };
    return files;
}

// PSF and CRD of one system in the same atom order.
const std::vector<std::pair<const char*, const char*>>& psfCrdPairs()
{
    static const std::vector<std::pair<const char*, const char*>> pairs = {
        {"adk/adk.psf", "adk/adk_open.crd"},
        {"ala_ala_ala/ala_ala_ala.psf", "ala_ala_ala/ala_ala_ala.crd"},
        {"ala2_vac/step1_pdbreader.psf", "ala2_vac/step1_pdbreader.crd"},
        {"aa20_vac/step1_pdbreader.psf", "aa20_vac/step1_pdbreader.crd"},
        {"ala3_solv/ala3_solv.psf", "ala3_solv/ala3_solv.crd"},
        {"chl1/chl1.psf", "chl1/chl1.crd"},
        {"dhfr_jac_charmm22/derived/dhfr_jac_cmap.psf", "dhfr_jac_charmm22/derived/dhfr_jac.crd"},
        {"waterbox_tip3p_scaling/water3k.psf", "waterbox_tip3p_scaling/water3k_equil.crd"},
    };
    return pairs;
}

std::string sharedData() { return std::string(TAVIR_SHARED_DIR) + "/data"; }

// ParmEd's lines for the files, in order; the exit status in *status.
std::vector<std::string> runParmEd(const std::vector<std::string>& args, int* status)
{
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    std::string cmd = "/usr/bin/python3 '" + here + "/parmed_structure.py'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return lines;
    }
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), p)) {
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
    }
    const int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return lines;
}

class ReadRealData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!readtest::fileExists(sharedData() + "/README.md"))
            GTEST_SKIP() << "shared data not found at " << sharedData();
    }
};

}  // namespace

TEST_F(ReadRealData, EveryFileLoadsAsParmEdReadsIt)
{
    const std::string data = sharedData();
    std::vector<std::string> args;
    for (const PsfFile& p : psfFiles()) args.push_back("psf:" + data + "/" + p.path);
    for (const char* c : crdFiles()) args.push_back("crd:" + data + "/" + c);
    for (const char* c : pdbFiles()) args.push_back("pdb:" + data + "/" + c);
    int status = 0;
    const std::vector<std::string> ref = runParmEd(args, &status);
    if (status == 77) GTEST_SKIP() << "ParmEd (python3-parmed) is not installed";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ref.size(), args.size());

    size_t line = 0;
    for (const PsfFile& p : psfFiles()) {
        SCOPED_TRACE(p.path);
        std::istringstream in(ref[line++]);
        std::string kind;
        int natom, nbond, nangl, ndihe, nimpr, ncmap;
        double q, m;
        in >> kind >> natom >> q >> m >> nbond >> nangl >> ndihe >> nimpr >> ncmap;
        ASSERT_EQ(kind, "psf");
        CdaZuro ff;
        CmdPSF psf;
        {
            LogCapture log;
            ASSERT_TRUE(makeFF(data, p, &ff)) << log.text();
            ASSERT_TRUE(psf.LoadCharmmPSF((data + "/" + p.path).c_str(), &ff)) << log.text();
        }
        EXPECT_EQ(psf.GetAtomCount(), natom);
        EXPECT_TRUE(close(psf.GetTotalCharge(), q, SUM_RTOL)) << psf.GetTotalCharge() << " vs " << q;
        EXPECT_TRUE(close(psf.GetTotalMass(), m, SUM_RTOL)) << psf.GetTotalMass() << " vs " << m;
        EXPECT_EQ(psf.GetBondCount(), nbond);
        EXPECT_EQ(psf.GetAnglCount(), nangl);
        EXPECT_EQ(psf.GetDiheCount(), ndihe);
        EXPECT_EQ(psf.GetImprCount(), nimpr);
        EXPECT_EQ(psf.GetCmapCount(), ncmap);
        int wrong = 0;
        for (const CmdPSF_Atom& a : psf.m_atoms) {
            if (a.m_itype < 0 || a.m_itype >= (int)ff.m_atomtypes.size() ||
                !(ff.m_atomtypes[(size_t)a.m_itype].m_name == a.m_typename) ||
                std::fabs(ff.m_atomtypes[(size_t)a.m_itype].m_mass - a.m_mass) > MASS_TOL)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "atoms whose type does not fit their mass";
    }
    for (const char* c : crdFiles()) {
        SCOPED_TRACE(c);
        std::istringstream in(ref[line++]);
        std::string kind, first, last;
        int natom;
        double sx, sy, sz;
        in >> kind >> natom >> sx >> sy >> sz >> first >> last;
        ASSERT_EQ(kind, "crd");
        CmdPSF psf;
        ASSERT_TRUE(psf.LoadCharmmCrd((data + "/" + c).c_str(), false));
        ASSERT_EQ(psf.GetAtomCount(), natom);
        double s[3] = {0, 0, 0};
        for (const CmdPSF_Atom& a : psf.m_atoms) {
            s[0] += a.m_crd.x;
            s[1] += a.m_crd.y;
            s[2] += a.m_crd.z;
        }
        EXPECT_TRUE(close(s[0], sx, SUM_RTOL) && close(s[1], sy, SUM_RTOL) && close(s[2], sz, SUM_RTOL))
            << s[0] << " " << s[1] << " " << s[2] << " vs " << sx << " " << sy << " " << sz;
        EXPECT_STREQ(psf.m_atoms.front().m_name.c_str(), first.c_str());
        EXPECT_STREQ(psf.m_atoms.back().m_name.c_str(), last.c_str());
    }
    for (const char* c : pdbFiles()) {
        SCOPED_TRACE(c);
        std::istringstream in(ref[line++]);
        std::string kind, first, last;
        int natom;
        double sx, sy, sz;
        in >> kind >> natom >> sx >> sy >> sz >> first >> last;
        ASSERT_EQ(kind, "pdb");
        CmdPSF psf;
        ASSERT_TRUE(psf.LoadPDBFile(CmdString((data + "/" + c).c_str()), false, 0));
        ASSERT_EQ(psf.GetAtomCount(), natom);
        double s[3] = {0, 0, 0};
        for (const CmdPSF_Atom& a : psf.m_atoms) {
            s[0] += a.m_crd.x;
            s[1] += a.m_crd.y;
            s[2] += a.m_crd.z;
        }
        EXPECT_TRUE(close(s[0], sx, SUM_RTOL) && close(s[1], sy, SUM_RTOL) && close(s[2], sz, SUM_RTOL))
            << s[0] << " " << s[1] << " " << s[2] << " vs " << sx << " " << sy << " " << sz;
        EXPECT_STREQ(psf.m_atoms.front().m_name.c_str(), first.c_str());
        EXPECT_STREQ(psf.m_atoms.back().m_name.c_str(), last.c_str());
    }
}

// A PSF and the CRD of the same system name the same atoms in the same
// order: segment, residue number and atom name agree atom by atom.
TEST_F(ReadRealData, PsfAndCrdOfOneSystemAgree)
{
    const std::string data = sharedData();
    for (const auto& pc : psfCrdPairs()) {
        SCOPED_TRACE(pc.first);
        const PsfFile* pf = nullptr;
        for (const PsfFile& p : psfFiles())
            if (std::string(p.path) == pc.first) pf = &p;
        ASSERT_NE(pf, nullptr);
        CdaZuro ff;
        CmdPSF psf, crd;
        {
            LogCapture log;
            ASSERT_TRUE(makeFF(data, *pf, &ff));
            ASSERT_TRUE(psf.LoadCharmmPSF((data + "/" + pc.first).c_str(), &ff)) << log.text();
            ASSERT_TRUE(crd.LoadCharmmCrd((data + "/" + pc.second).c_str(), false)) << log.text();
        }
        ASSERT_EQ(psf.GetAtomCount(), crd.GetAtomCount());
        int differ = 0;
        for (int k = 0; k < psf.GetAtomCount(); ++k) {
            const CmdPSF_Atom &a = psf.m_atoms[(size_t)k], &b = crd.m_atoms[(size_t)k];
            if (!(a.m_segname == b.m_segname) || a.m_resid != b.m_resid || !(a.m_name == b.m_name) ||
                !(a.m_resname == b.m_resname))
                ++differ;
        }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(psf.GetSegmentCount(), crd.GetSegmentCount());
        EXPECT_EQ(psf.GetResidueCount(), crd.GetResidueCount());
    }
}

// The 12k and 48k water boxes: 3 atoms, 2 bonds and 1 angle per water, no
// net charge, and the CRD in the same atom order as the PSF.
TEST_F(ReadRealData, LargeWaterBoxesLoad)
{
    const std::string data = sharedData();
    const struct {
        const char* stem;
        int nwater;
    } boxes[] = {{"water12k", 3936}, {"water48k", 15731}};
    CdaZuro ff;
    {
        LogCapture log;
        ff.ReadTopsCharmm((data + "/dhfr_jac_charmm22/source/top_all22_prot.inp").c_str(), false);
    }
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.stem);
        const std::string stem = data + "/waterbox_tip3p_scaling/" + b.stem;
        CmdPSF psf, crd;
        ASSERT_TRUE(psf.LoadCharmmPSF((stem + ".psf").c_str(), &ff));
        ASSERT_TRUE(crd.LoadCharmmCrd((stem + "_equil.crd").c_str(), false));
        EXPECT_EQ(psf.GetAtomCount(), 3 * b.nwater);
        EXPECT_EQ(psf.GetBondCount(), 2 * b.nwater);
        EXPECT_EQ(psf.GetAnglCount(), b.nwater);
        EXPECT_EQ(psf.GetDiheCount() + psf.GetImprCount() + psf.GetCmapCount(), 0);
        EXPECT_NEAR(psf.GetTotalCharge(), 0.0, 1e-9);
        EXPECT_EQ(psf.GetResidueCount(), b.nwater);
        ASSERT_EQ(crd.GetAtomCount(), psf.GetAtomCount());
        int differ = 0;
        for (int k = 0; k < psf.GetAtomCount(); ++k)
            if (!(psf.m_atoms[(size_t)k].m_name == crd.m_atoms[(size_t)k].m_name) ||
                psf.m_atoms[(size_t)k].m_resid != crd.m_atoms[(size_t)k].m_resid ||
                !(psf.m_atoms[(size_t)k].m_segname == crd.m_atoms[(size_t)k].m_segname))
                ++differ;
        EXPECT_EQ(differ, 0);
    }
}
