// The real CHARMM force fields of ../shared/data: every topology and
// parameter file loads.  The agreement with ParmEd's reading of the same
// files is in test_realdata_crosscheck.cpp.
#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

#include "realdata_testutil.h"

using namespace ffreal;

// Checks the table returned by systems() against the shared data folder. The files it names are
// compared with what find reports there, and each system is then loaded into a fresh CdaZuro.
// Systems that name files under from-stream/ are loaded a second time with those names replaced by
// the .str files, and both results are compared entry by entry or by count. The tests share no
// state and skip when the shared data is absent.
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
    // Because of the cd, find prints paths relative to the data folder, which is the form of the
    // names in listed. Stream files (.str) are not searched for.
    ASSERT_EQ(run("cd '" + data + "' && find . -name '*.rtf' -o -name '*.inp' -o -name '*.prm'", &out), 0);
    size_t start = 0;
    int nfiles = 0;
    // Each pass takes one line of the output. For "./adk/x.prm" p is 11, so substr(2, 9) gives
    // "adk/x.prm".
    for (size_t p = out.find('\n'); p != std::string::npos; p = out.find('\n', start)) {
        const std::string f = out.substr(start + 2, p - start - 2);  // without "./"
        start = p + 1;
        nfiles++;
        EXPECT_TRUE(listed.count(f)) << f << " is read by no system of this test";
    }
    // Without this, a search that found nothing would pass, as the loop would check no name.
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

// Every system that reads the parts of a stream file (from-stream/) loads the
// same force field from the stream file itself: the same atom types with
// their numbers and masses, templates and parameter entries.
TEST(FFRealData, StreamFilesLoadAsTheirParts)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir();
    const std::string part = "from-stream/";
    int nstreams = 0;
    for (const System& s : systems()) {
        System whole = s;
        std::vector<std::string> names;  // keeps the substituted names alive
        // streamOf hands out pointers into these strings, and a reallocation would leave them
        // dangling. Each file adds at most one name, so this capacity is never exceeded.
        names.reserve(s.tops.size() + s.pars.size());
        // Turns "from-stream/abc.rtf" into "abc.str" and returns other names unchanged. An .rtf
        // and a .prm part of one stream both become the same .str name.
        auto streamOf = [&](const char* f) {
            std::string n = f;
            if (n.compare(0, part.size(), part) != 0) return f;
            n = n.substr(part.size());
            names.push_back(n.substr(0, n.find_last_of('.')) + ".str");
            return names.back().c_str();
        };
        for (const char*& f : whole.tops) f = streamOf(f);
        for (const char*& f : whole.pars) f = streamOf(f);
        // Nothing was substituted, so both loads would read the same files.
        if (names.empty()) continue;
        nstreams++;
        SCOPED_TRACE(s.folder);
        CdaZuro a, b;
        std::string why;
        ASSERT_TRUE(load(data, s, a, &why)) << why.substr(0, 3000);
        ASSERT_TRUE(load(data, whole, b, &why)) << why.substr(0, 3000);
        // The sizes are asserted because the loop indexes both lists with k; it also requires the
        // same order of entries.
        ASSERT_EQ(a.m_atomtypes.size(), b.m_atomtypes.size());
        for (size_t k = 0; k < a.m_atomtypes.size(); k++) {
            EXPECT_STREQ(a.m_atomtypes[k].m_name.c_str(), b.m_atomtypes[k].m_name.c_str());
            EXPECT_EQ(a.m_atomtypes[k].m_charmmid, b.m_atomtypes[k].m_charmmid);
            EXPECT_EQ(a.m_atomtypes[k].m_mass, b.m_atomtypes[k].m_mass);
        }
        ASSERT_EQ(a.m_residues.size(), b.m_residues.size());
        for (size_t k = 0; k < a.m_residues.size(); k++) {
            EXPECT_STREQ(a.m_residues[k].m_name.c_str(), b.m_residues[k].m_name.c_str());
            EXPECT_EQ(a.m_residues[k].m_atoms.size(), b.m_residues[k].m_atoms.size());
            EXPECT_EQ(a.m_residues[k].m_ibonds, b.m_residues[k].m_ibonds);
        }
        // From here on only the numbers of entries are compared, not their values.
        EXPECT_EQ(a.m_presidues.size(), b.m_presidues.size());
        EXPECT_EQ(a.m_bonds.size(), b.m_bonds.size());
        EXPECT_EQ(a.m_angls.size(), b.m_angls.size());
        EXPECT_EQ(a.m_dihes.size(), b.m_dihes.size());
        EXPECT_EQ(a.m_imprs.size(), b.m_imprs.size());
        EXPECT_EQ(a.m_cmaps.size(), b.m_cmaps.size());
        EXPECT_EQ(a.m_vdws.size(), b.m_vdws.size());
        EXPECT_EQ(a.m_vdwpairs.size(), b.m_vdwpairs.size());
    }
    // Keeps the test from passing when few or no systems name stream parts.
    EXPECT_GE(nstreams, 3);
}
