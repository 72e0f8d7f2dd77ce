// The real CHARMM force fields of ../shared/data: every topology and
// parameter file loads.  The agreement with ParmEd's reading of the same
// files is in test_realdata_crosscheck.cpp.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "realdata_testutil.h"

using namespace ffreal;

TEST(FFRealData, ListCoversEveryForceFieldFile)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir();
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
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir();
    for (const System& s : systems()) {
        CdaZuro ff;
        std::string why;
        EXPECT_TRUE(load(data, s, ff, &why)) << s.folder << ": " << why.substr(0, 3000);
    }
}
