// The real systems of ../shared/data as the reader tests see them: the PSF,
// CRD and PDB files with the topology files their types need, the fixture
// that skips without the shared data, and ParmEd's reading of the files
// (parmed_structure.py beside this file, through /usr/bin/python3).
#ifndef TAVIR_TEST_MOLSYS_READ_REALDATA_TESTUTIL_H
#define TAVIR_TEST_MOLSYS_READ_REALDATA_TESTUTIL_H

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

namespace readreal {

using molsystest::LogCapture;

// Sums over the same numbers in the same order: only the last bits may
// differ (ParmEd parses through Python floats, which are C doubles).
inline const double SUM_RTOL = 1e-12;  // relative, with a floor of 1
// PSF masses against the MASS lines of the topology (both 3 to 5 decimals)
inline const double MASS_TOL = 1e-3;   // amu

struct PsfFile {
    const char* path;                // relative to the shared data
    std::vector<const char*> tops;   // read in order before it; empty: see makeFF
    std::vector<const char*> extra;  // types added by hand (name, 1.008 amu)
};

// The types a PSF needs.  The RTF that tip125's numeric codes come from is
// not in the shared data; its README names the two codes (58 OT, 4 HT).
inline bool makeFF(const std::string& data, const PsfFile& p, CdaZuro* ff)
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

inline const std::vector<PsfFile>& psfFiles()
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

inline const std::vector<const char*>& crdFiles()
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

inline const std::vector<const char*>& pdbFiles()
{
    static const std::vector<const char*> files = {
        "aa20_vac/step1_pdbreader.pdb", "ala2_vac/step1_pdbreader.pdb",     "ala_ala_ala/ala_ala_ala.pdb",
        "ala_ala_ala/ala_ala_ala_vmd.pdb", "dhfr_jac_charmm22/source/5dhfr_cube.pdb",
        "tip3p_box/waterbox-3-site.pdb",
    };
    return files;
}

// PSF and CRD of one system in the same atom order.
inline const std::vector<std::pair<const char*, const char*>>& psfCrdPairs()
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

using tavirtest::sharedDataDir;

// ParmEd's lines for the files, in order; the exit status in *status.
inline std::vector<std::string> runParmEd(const std::vector<std::string>& args, int* status)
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
        TAVIR_SKIP_WITHOUT_SHARED_DATA();
    }
};

}  // namespace readreal

#endif
