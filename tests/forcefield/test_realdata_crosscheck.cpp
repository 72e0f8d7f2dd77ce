// The real CHARMM force fields of ../shared/data against ParmEd: what was
// read agrees with ParmEd's reading of the same files
// (tests/crosscheck/ffcounts.py, run with /usr/bin/python3).
#include <gtest/gtest.h>

#include <string>

#include "realdata_testutil.h"

using namespace ffreal;

// Writes what was read from the CHARMM files back out in the program's own format and passes that
// file, with the original files, to a Python script that compares the two. The script's exit
// status is the verdict: 0 is agreement, 77 skips the test, and another value fails with the
// script's output as the message. Parameters are compared system by system, templates for four
// chosen topology files, and one of these is also checked against fixed counts.
TEST(FFRealData, ParametersAgreeWithParmEd)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir();
    if (!havePython()) GTEST_SKIP() << "/usr/bin/python3 not found";
    fftest::ScratchDir dir;
    for (const System& s : systems()) {
        CdaZuro ff;
        std::string why;
        // A system that does not load is recorded as a failure, but the loop goes on so that the
        // others are still compared.
        if (!load(data, s, ff, &why)) {
            ADD_FAILURE() << s.folder << " does not load: " << why.substr(0, 2000);
            continue;
        }
        // The same scratch file is written anew for each system, so the script must run before the
        // next pass.
        const std::string own = dir / "params.ffp";
        {
            fftest::LogCapture log;
            ASSERT_TRUE(ff.WriteRara(own.c_str()));
        }
        // ParmEd reads the topology files and the parameter files as they are
        std::string cmd = "/usr/bin/python3 '" + script() + "' '" + own + "'";
        const std::string d = data + "/" + s.folder + "/";
        // Entries of tops that isTopology rejects are left out of the command, while the parameter
        // files are all passed.
        for (const char* f : s.tops)
            if (isTopology(f)) cmd += " '" + d + f + "'";
        for (const char* f : s.pars) cmd += " '" + d + f + "'";
        std::string out;
        const int rc = run(cmd, &out);
        // GTEST_SKIP returns from the test, so the systems after this one are not compared either.
        if (rc == 77) GTEST_SKIP() << out;
        EXPECT_EQ(rc, 0) << s.folder << "\n" << out;
    }
}

TEST(FFRealData, TemplatesAgreeWithParmEd)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir();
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
        // With --top the script is given a template file instead of a parameter file; the
        // program's own file again comes before the CHARMM one.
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
    // The sum runs over residues and patches together, so an entry lost from a single template
    // changes it.
    size_t nic = 0;
    for (const auto& r : ff.m_residues) nic += r.m_ics.size();
    for (const auto& r : ff.m_presidues) nic += r.m_ics.size();
    EXPECT_EQ(nic, 480u);
}
