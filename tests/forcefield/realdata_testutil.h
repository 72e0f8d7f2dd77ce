// The real CHARMM force fields of ../shared/data as the force-field tests
// read them: the systems with their files, a loader and a command runner.
#ifndef TAVIR_TEST_FORCEFIELD_REALDATA_TESTUTIL_H
#define TAVIR_TEST_FORCEFIELD_REALDATA_TESTUTIL_H

#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fftest_util.h"
#include "forcefield/dazuro.h"

namespace ffreal {

struct System {
    const char* folder;
    std::vector<const char*> tops;  // topology reads, in order (MASS records first)
    std::vector<const char*> pars;  // parameter reads, in order
};

// The systems with their files in the order of their READMEs; chl1 keeps its
// MASS records in the ATOMS sections of its parameter files, which the
// topology reader takes for them.  The same list stands in ffcounts.py.
inline const std::vector<System>& systems()
{
    static const std::vector<System> s = {
        {"aa20_vac", {"top_all36_prot.rtf"}, {"par_all36m_prot.prm"}},
        {"adk", {"top_all27_prot_na.rtf"}, {"par_all27_prot_na.prm"}},
        {"ala2_vac", {"top_all36_prot.rtf"}, {"par_all36m_prot.prm"}},
        {"ala3_solv",
         {"top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"},
         {"par_all36_prot.prm", "from-stream/toppar_water_ions.prm"}},
        {"ala_ala_ala", {"top_all22_prot.inp"}, {"par_all22_prot.inp"}},
        {"chl1",
         {"par_all36_lipid.prm", "par_all36_cgenff.prm", "from-stream/toppar_all36_lipid_cholesterol.rtf"},
         {"par_all36_lipid.prm", "par_all36_cgenff.prm", "from-stream/toppar_all36_lipid_cholesterol.prm"}},
        {"dhfr_jac_charmm22/source", {"top_all22_prot.inp"}, {"par_all22_prot.inp"}},
        {"ins_code_ext_psf",
         {"top_all36_prot.rtf", "from-stream/toppar_water_ions.rtf"},
         {"par_all36m_prot.prm", "from-stream/toppar_water_ions.prm"}},
    };
    return s;
}

inline bool isTopology(const std::string& f)
{
    return f.size() > 4 && (f.compare(f.size() - 4, 4, ".rtf") == 0 || f.compare(f.size() - 4, 4, ".inp") == 0);
}

// Loads one system; false (with the log in *why) when a read fails.
inline bool load(const std::string& data, const System& sys, CdaZuro& ff, std::string* why)
{
    fftest::LogCapture log;
    const std::string d = data + "/" + sys.folder + "/";
    for (size_t k = 0; k < sys.tops.size(); k++)
        if (!ff.ReadTopsCharmm((d + sys.tops[k]).c_str(), k > 0)) {
            *why = std::string(sys.tops[k]) + ":\n" + log.text();
            return false;
        }
    for (size_t k = 0; k < sys.pars.size(); k++)
        if (!ff.ReadRaraCharmmPara((d + sys.pars[k]).c_str(), k > 0)) {
            *why = std::string(sys.pars[k]) + ":\n" + log.text();
            return false;
        }
    return true;
}

// Runs a command; its exit status, and its output in *out.
inline int run(const std::string& cmd, std::string* out)
{
    out->clear();
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out->append(buf, n);
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline bool havePython()
{
    struct stat st;
    return stat("/usr/bin/python3", &st) == 0;
}

inline std::string script()
{
    return fftest::testsdir() + "/crosscheck/ffcounts.py";
}

}  // namespace ffreal

#endif
