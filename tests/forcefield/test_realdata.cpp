// The real CHARMM force fields of ../shared/data: every topology and
// parameter file loads, and what was read agrees with ParmEd's reading of
// the same files (tests/crosscheck/ffcounts.py, run with /usr/bin/python3).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <set>
#include <string>
#include <vector>

#include "fftest_util.h"
#include "forcefield/dazuro.h"

namespace {

struct System {
    const char* folder;
    std::vector<const char*> tops;  // topology reads, in order (MASS records first)
    std::vector<const char*> pars;  // parameter reads, in order
};

// The systems with their files in the order of their READMEs; chl1 keeps its
// MASS records in the ATOMS sections of its parameter files, which the
// topology reader takes for them.  The same list stands in ffcounts.py.
const std::vector<System>& systems()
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

bool isTopology(const std::string& f)
{
    return f.size() > 4 && (f.compare(f.size() - 4, 4, ".rtf") == 0 || f.compare(f.size() - 4, 4, ".inp") == 0);
}

// Loads one system; false (with the log in *why) when a read fails.
bool load(const std::string& data, const System& sys, CdaZuro& ff, std::string* why)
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
int run(const std::string& cmd, std::string* out)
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

bool havePython()
{
    struct stat st;
    return stat("/usr/bin/python3", &st) == 0;
}

std::string script()
{
    return fftest::testsdir() + "/crosscheck/ffcounts.py";
}

}  // namespace

TEST(FFRealData, ListCoversEveryForceFieldFile)
{
    const std::string data = fftest::shareddata();
    if (data.empty()) GTEST_SKIP() << "../shared/data not found";
    std::set<std::string> listed;
    for (const System& s : systems()) {
        for (const char* f : s.tops) listed.insert(std::string(s.folder) + "/" + f);
        for (const char* f : s.pars) listed.insert(std::string(s.folder) + "/" + f);
    }
    std::string out;
    ASSERT_EQ(run("cd '" + data + "' && find . -name '*.rtf' -o -name '*.inp' -o -name '*.prm'", &out), 0);
    size_t start = 0;
    int nfiles = 0;
    for (size_t p = out.find('\n'); p != std::string::npos; p = out.find('\n', start)) {
        const std::string f = out.substr(start + 2, p - start - 2);  // without "./"
        start = p + 1;
        nfiles++;
        EXPECT_TRUE(listed.count(f)) << f << " is read by no system of this test";
    }
    EXPECT_GT(nfiles, 20);
}

TEST(FFRealData, EveryFileLoads)
{
    const std::string data = fftest::shareddata();
    if (data.empty()) GTEST_SKIP() << "../shared/data not found";
    for (const System& s : systems()) {
        CdaZuro ff;
        std::string why;
        EXPECT_TRUE(load(data, s, ff, &why)) << s.folder << ": " << why.substr(0, 3000);
    }
}

TEST(FFRealData, ParametersAgreeWithParmEd)
{
    const std::string data = fftest::shareddata();
    if (data.empty()) GTEST_SKIP() << "../shared/data not found";
    if (!havePython()) GTEST_SKIP() << "/usr/bin/python3 not found";
    fftest::ScratchDir dir;
    for (const System& s : systems()) {
        CdaZuro ff;
        std::string why;
        if (!load(data, s, ff, &why)) {
            ADD_FAILURE() << s.folder << " does not load: " << why.substr(0, 2000);
            continue;
        }
        const std::string own = dir / "params.ffp";
        {
            fftest::LogCapture log;
            ASSERT_TRUE(ff.WriteRara(own.c_str()));
        }
        // ParmEd reads the topology files and the parameter files as they are
        std::string cmd = "/usr/bin/python3 '" + script() + "' '" + own + "'";
        const std::string d = data + "/" + s.folder + "/";
        for (const char* f : s.tops)
            if (isTopology(f)) cmd += " '" + d + f + "'";
        for (const char* f : s.pars) cmd += " '" + d + f + "'";
        std::string out;
        const int rc = run(cmd, &out);
        if (rc == 77) GTEST_SKIP() << out;
        EXPECT_EQ(rc, 0) << s.folder << "\n" << out;
    }
}

TEST(FFRealData, TemplatesAgreeWithParmEd)
{
    const std::string data = fftest::shareddata();
    if (data.empty()) GTEST_SKIP() << "../shared/data not found";
    if (!havePython()) GTEST_SKIP() << "/usr/bin/python3 not found";
    fftest::ScratchDir dir;
    const char* files[] = {"aa20_vac/top_all36_prot.rtf", "adk/top_all27_prot_na.rtf",
                           "ala_ala_ala/top_all22_prot.inp", "ala3_solv/top_all36_prot.rtf"};
    for (const char* f : files) {
        CdaZuro ff;
        {
            fftest::LogCapture log;
            ASSERT_TRUE(ff.ReadTopsCharmm((data + "/" + f).c_str(), false)) << log.text();
            ASSERT_TRUE(ff.WriteTop((dir / "t.top").c_str()));
        }
        std::string out;
        const int rc = run("/usr/bin/python3 '" + script() + "' --top '" + (dir / "t.top") + "' '" + data + "/" + f + "'",
                           &out);
        if (rc == 77) GTEST_SKIP() << out;
        EXPECT_EQ(rc, 0) << f << "\n" << out;
    }
    // the 24 residues and 24 patches of the CHARMM36 protein topology with
    // their internal-coordinate tables
    CdaZuro ff;
    fftest::LogCapture log;
    ASSERT_TRUE(ff.ReadTopsCharmm((data + "/aa20_vac/top_all36_prot.rtf").c_str(), false));
    EXPECT_EQ(ff.m_residues.size(), 24u);
    EXPECT_EQ(ff.m_presidues.size(), 24u);
    size_t nic = 0;
    for (const auto& r : ff.m_residues) nic += r.m_ics.size();
    for (const auto& r : ff.m_presidues) nic += r.m_ics.size();
    EXPECT_EQ(nic, 480u);
}
