// The record of the patches applied in the own topology file (MSF): it
// reads back as written (one and two residues, an insertion code), only the
// records whose residues hold their names are written, a file without it
// reads as before, and a record the atoms do not bear out fails the load
// naming the line.
//
// Fixture (tests/molsys/data): water_groups.msf, one water W1 1 TIP3.
#include <gtest/gtest.h>

#include <string>

#include "base/mdstring.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"
#include "read_testutil.h"
#include "write_testutil.h"

using molsystest::LogCapture;
using molsystest::ScratchFile;
using readtest::fixture;
using readtest::readFile;
using readtest::replaceOnce;

namespace {

tpatch_record_ record(const char* patch, const char* seg, int resid, char icode, const char* resname)
{
    tpatch_record_ r{};
    r.patch = patch;
    r.res[0] = tresidue_id_{CmdPSF_TypeName(seg), resid, icode};
    r.resname[0] = resname;
    return r;
}

// The fixture's water as two residues, W1 1 and W1 1A, with records on them.
CmdPSF patchedWaters()
{
    CmdPSF psf;
    EXPECT_TRUE(CmdPSF_Reader(psf).LoadTavirMSF(fixture("water_groups.msf").c_str()));
    psf.m_atoms[2].m_icode = 'A';
    psf.m_patches.push_back(record("ONE", "W1", 1, 0, "TIP3"));
    tpatch_record_ two = record("TWO", "W1", 1, 0, "TIP3");
    two.two = true;
    two.res[1] = tresidue_id_{CmdPSF_TypeName("W1"), 1, 'A'};
    two.resname[1] = "TIP3";
    psf.m_patches.push_back(two);
    // a residue since renamed: its record is not its any more
    psf.m_patches.push_back(record("GONE", "W1", 1, 0, "SPC"));
    return psf;
}

std::string written(const CmdPSF& psf)
{
    writetest::WriterSetup guard;
    ScratchFile f("out.msf");
    EXPECT_TRUE(CmdPSF_Writer(psf).WriteTavirMSF(CmdString(f.path()), nullptr));
    return readFile(f.path());
}

bool load(CmdPSF* psf, const std::string& text)
{
    ScratchFile f("t.msf");
    f.write(text);
    return CmdPSF_Reader(*psf).LoadTavirMSF(f.path());
}

}  // namespace

TEST(PatchRecords, MsfKeepsTheRecordsTheResiduesBear)
{
    const std::string text = written(patchedWaters());
    EXPECT_NE(text.find("[PATCHES]          2\nONE W1 1 TIP3\nTWO W1 1 TIP3 W1 1A TIP3\n\n"), std::string::npos)
        << text;
    CmdPSF back;
    ASSERT_TRUE(load(&back, text));
    ASSERT_EQ(back.m_patches.size(), 2u);
    const tpatch_record_& two = back.m_patches[1];
    EXPECT_STREQ(back.m_patches[0].patch.c_str(), "ONE");
    EXPECT_FALSE(back.m_patches[0].two);
    EXPECT_STREQ(two.patch.c_str(), "TWO");
    EXPECT_TRUE(two.two);
    EXPECT_EQ(two.res[1].resid, 1);
    EXPECT_EQ(two.res[1].icode, 'A');
    EXPECT_STREQ(two.resname[1].c_str(), "TIP3");
    // and written again the same
    EXPECT_EQ(written(back).substr(text.find("[ATOMS]")), text.substr(text.find("[ATOMS]")));

    // a system without records: no section, and the file reads as before
    CmdPSF plain;
    ASSERT_TRUE(CmdPSF_Reader(plain).LoadTavirMSF(fixture("water_groups.msf").c_str()));
    EXPECT_EQ(written(plain).find("[PATCHES]"), std::string::npos);
    EXPECT_TRUE(plain.m_patches.empty());
}

TEST(PatchRecords, ARecordTheAtomsDoNotBearFailsTheLoad)
{
    const std::string text = written(patchedWaters());
    // a record given twice, counted as three
    const std::string twice = replaceOnce(
        replaceOnce(text, "[PATCHES]          2\nONE W1 1 TIP3\n", "[PATCHES] 3\nONE W1 1 TIP3\nONE W1 1 TIP3\n"),
        " patches=2 ", " patches=3 ");
    const struct {
        const char* what;
        std::string from, to;
        std::string message;
        const std::string* base;
    } cases[] = {
        {"a residue the atoms lack", "ONE W1 1 TIP3", "ONE W1 2 TIP3", "has a bad patch record at line"},
        {"a residue of another name", "ONE W1 1 TIP3", "ONE W1 1 SPC", "has a bad patch record at line"},
        {"another insertion code", "W1 1A TIP3\n", "W1 1B TIP3\n", "has a bad patch record at line"},
        {"a residue ID that is none", "ONE W1 1 TIP3", "ONE W1 1x2 TIP3", "has a bad patch record at line"},
        {"a residue half written", "ONE W1 1 TIP3", "ONE W1 1 TIP3 W1", "has a bad patch record at line"},
        {"a count above the records", "[PATCHES]          2", "[PATCHES] 3", "ends its patch records at line"},
        {"a count below the records", "[PATCHES]          2", "[PATCHES] 1", "holds more patch records than its count"},
        {"a record given twice", "", "", "ONE W1 1 TIP3\": it repeats a record before it (the record of line", &twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& base = c.base ? *c.base : text;
        ASSERT_NE(base.find(c.from), std::string::npos);
        CmdPSF psf;
        LogCapture log;
        EXPECT_FALSE(load(&psf, c.from.empty() ? base : replaceOnce(base, c.from, c.to)));
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
}
