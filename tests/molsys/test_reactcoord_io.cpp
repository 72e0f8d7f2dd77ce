// Records of restraints and reaction coordinates: setup, state and text
// forms read back to the same fields (reals to the last bit), a setup record
// written in the other byte order, the own system file with its [RESTRAINT]
// and [REACTCOORD] sections, files with six-digit reals, and a table of
// damaged records (bad counts, indices outside the system, cut files,
// unknown kinds), each refused with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdtxtfile.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdreactcoord.h"
#include "molsys_testutil.h"
#include "rc_testutil.h"
#include "write_testutil.h"

namespace {

using namespace rctest;
using molsystest::LogCapture;
using molsystest::ScratchFile;

// A restraint of every kind the restrain command makes, with awkward reals.
std::vector<CmdReactCoord> sampleRestraints()
{
    // The order matters to other tests: entry 0 is a dist with a stored reference and entry 1 a
    // zcom without one, and both are picked by index.
    std::vector<CmdReactCoord> v;
    const int kinds[] = {CmdReactCoord::RC_DIST, CmdReactCoord::RC_ZCOM, CmdReactCoord::RC_ANGLE, CmdReactCoord::RC_DIHE,
                         CmdReactCoord::RC_RMSD, CmdReactCoord::RC_DRMSD, CmdReactCoord::RC_ZRANGE,
                         CmdReactCoord::RC_ZWALL, CmdReactCoord::RC_RBLOCK, CmdReactCoord::RC_RWALL,
                         CmdReactCoord::RC_POS, CmdReactCoord::RC_DIST2LINE, CmdReactCoord::RC_DIST2PLANE};
    int k = 0;
    for (int kind : kinds) {
        CmdReactCoord rc;
        rc.m_itype = kind;
        const int ng = kind == CmdReactCoord::RC_ANGLE ? 3 : kind == CmdReactCoord::RC_DIHE ? 4 : 2;
        // The indices stay within 0..7 for up to four groups (g = 3 gives 3, 6, 4), so a system of
        // eight atoms is the smallest that accepts all the samples.
        for (int g = 0; g < ng; ++g) rc.m_groups.push_back(group({g, g + 3, 7 - g}));
        // A third has no finite binary or decimal form, so a writer that drops digits gives a
        // different double on reading.
        rc.m_kforce = 1.0 / 3.0 + k;
        // Entries 1, 4, 7 and 10 go without a reference, so both the short and the long record
        // layouts are written.
        rc.m_bRefSet = (k % 3) != 1;
        rc.m_refval = 0.1 + 0.2 * k;
        // For k = 0 this is 1e-300, far below what a fixed number of decimals can hold. From k = 1
        // on the tiny part is lost in rounding and the value is k itself.
        rc.m_upper = 1e-300 + k;
        for (int d = 0; d < 3; ++d) {
            rc.m_P[d] = std::sqrt(2.0 + d + k);
            rc.m_Q[d] = -std::exp(1.0 + d);
        }
        if (kind == CmdReactCoord::RC_POS) rc.m_bRefPos = rc.m_bRefSet;
        v.push_back(rc);
        ++k;
    }
    return v;
}

// A steered distance with every stored text filled in. The save points run from 1 to 5 in steps of
// 1, which makes five of them; the state test relies on that count.
CmdReactCoord sampleCoordinate()
{
    CmdReactCoord rc;
    rc.m_itype = CmdReactCoord::RC_DIST;
    rc.m_groups = {group({0, 1}), group({5})};
    rc.m_name = "d1";
    rc.m_bSteered = true;
    rc.m_isteermode = 1;
    rc.m_steerforce = 0.1;
    rc.m_kforce = 123.456789012345;
    rc.m_velocity = -1.0 / 7.0;
    rc.m_posstart = 2.25;
    rc.m_posend = 9.75;
    rc.m_target = 8.5;
    rc.m_reportfrq = 10;
    rc.m_reportfmt = 1;
    rc.m_reportfile = "rep.bin";
    rc.m_dwellstride = 5000;
    rc.m_dwellequil = 100;
    rc.m_dwellgather = 200;
    rc.m_pmffile = "pmf.out";
    LogCapture quiet;
    EXPECT_TRUE(rc.InitSaveState(0, 1.0, 5.0, 1.0, 0.1, CmdString("st")));
    return rc;
}

// Every field the records carry.
void expectSameDefinition(const CmdReactCoord& a, const CmdReactCoord& b, bool restraint)
{
    // The exact comparisons of reals are intended, since the records must return the same bits.
    // The ASSERT checks leave this helper only, so a calling test carries on after a mismatch in
    // size.
    EXPECT_EQ(a.m_itype, b.m_itype);
    ASSERT_EQ(a.m_groups.size(), b.m_groups.size());
    for (size_t g = 0; g < a.m_groups.size(); ++g) EXPECT_EQ(a.m_groups[g].m_atoms, b.m_groups[g].m_atoms);
    EXPECT_EQ(a.m_kforce, b.m_kforce);
    if (restraint) {
        EXPECT_EQ(a.m_bRefSet, b.m_bRefSet);
        EXPECT_EQ(a.m_bRefPos, b.m_bRefPos);
        // The line and plane kinds need their point and direction even without a reference value,
        // so P and Q are stored for them too. For other kinds without a reference the two vectors
        // are not in the record, and comparing them would fail.
        const bool geometry = a.m_bRefSet || a.m_itype == CmdReactCoord::RC_DIST2LINE ||
                              a.m_itype == CmdReactCoord::RC_DIST2PLANE;
        if (a.m_bRefSet) {
            EXPECT_EQ(a.m_refval, b.m_refval);
            EXPECT_EQ(a.m_upper, b.m_upper);
        }
        if (geometry)
            for (int d = 0; d < 3; ++d) {
                EXPECT_EQ(a.m_P[d], b.m_P[d]);
                EXPECT_EQ(a.m_Q[d], b.m_Q[d]);
            }
        EXPECT_STREQ(b.m_name.c_str(), "");  // names are not stored
        return;
    }
    EXPECT_STREQ(a.m_name.c_str(), b.m_name.c_str());
    EXPECT_EQ(a.m_bSteered, b.m_bSteered);
    EXPECT_EQ(a.m_isteermode, b.m_isteermode);
    EXPECT_EQ(a.m_steerforce, b.m_steerforce);
    EXPECT_EQ(a.m_velocity, b.m_velocity);
    EXPECT_EQ(a.m_posstart, b.m_posstart);
    EXPECT_EQ(a.m_posend, b.m_posend);
    EXPECT_EQ(a.m_target, b.m_target);
    EXPECT_EQ(a.m_reportfrq, b.m_reportfrq);
    EXPECT_EQ(a.m_reportfmt, b.m_reportfmt);
    EXPECT_STREQ(a.m_reportfile.c_str(), b.m_reportfile.c_str());
    EXPECT_STREQ(a.m_pmffile.c_str(), b.m_pmffile.c_str());
    EXPECT_EQ(a.m_dwellstride, b.m_dwellstride);
    EXPECT_EQ(a.m_dwellequil, b.m_dwellequil);
    EXPECT_EQ(a.m_dwellgather, b.m_dwellgather);
    EXPECT_EQ(a.m_savestart, b.m_savestart);
    EXPECT_EQ(a.m_savestep, b.m_savestep);
    EXPECT_EQ(a.m_savetol, b.m_savetol);
    EXPECT_STREQ(a.m_savebase.c_str(), b.m_savebase.c_str());
    // The sizes are checked first because the loop indexes both lists. Only the file names belong
    // to the setup; the best value and the reach count of a point travel in the state record.
    ASSERT_EQ(a.m_savestate.size(), b.m_savestate.size());
    for (size_t s = 0; s < a.m_savestate.size(); ++s)
        EXPECT_STREQ(a.m_savestate[s].filename.c_str(), b.m_savestate[s].filename.c_str());
}

// Returns the whole content from the start, wherever the stream stood. The flush and rewind are
// needed because a stream may not go straight from writing to reading. The stream is left at its
// end and still belongs to the caller.
std::string fileBytes(FILE* fp)
{
    std::string s;
    std::fflush(fp);
    std::rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    return s;
}

// The caller must close the stream, which also removes the temporary file. Empty input gives an
// empty file, the case of a record cut at byte 0.
FILE* fileWith(const std::string& bytes)
{
    FILE* fp = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::rewind(fp);
    return fp;
}

// The restraint and named flags choose the layout, and nothing in the calls here detects it on
// reading, so loadSetup must be given the same pair.
std::string setupBytes(const CmdReactCoord& rc, bool restraint, bool named = false)
{
    FILE* fp = std::tmpfile();
    EXPECT_TRUE(rc.SaveSetup(fp, "restraint", restraint, named));
    const std::string s = fileBytes(fp);
    std::fclose(fp);
    return s;
}

// The default of eight atoms fits the highest index, 7, used by the sample groups. A smaller
// natoms makes the same bytes invalid.
bool loadSetup(const std::string& bytes, bool swap, bool restraint, CmdReactCoord* out, int natoms = 8,
               bool named = false)
{
    FILE* fp = fileWith(bytes);
    const bool ok = out->LoadSetup(fp, "restraint", swap, restraint, natoms, named);
    std::fclose(fp);
    return ok;
}

// The same record with every number in the other byte order, walked by its
// layout.
class Swapper
{
public:
    // The input is in this machine's byte order and is walked once from the front. The caller must
    // name the fields in the order they were stored, because the bytes alone do not tell a number
    // from text.
    explicit Swapper(const std::string& in) : m_in(in), m_at(0) {}
    void ints(int n) { copy(n, 4); }
    void reals(int n) { copy(n, 8); }
    // Looks at the next integer without moving on, so a count can be used before its bytes are
    // turned round. Texts of any length precede some integers, so they may be unaligned, and
    // memcpy reads them without needing alignment.
    int peekInt() const
    {
        int32_t v;
        std::memcpy(&v, m_in.data() + m_at, 4);
        return v;
    }
    // A text is a four-byte length followed by that many characters. Only the length has a byte
    // order; the characters are copied as they are.
    void text()
    {
        const int n = peekInt();
        ints(1);
        m_out.append(m_in, m_at, (size_t)(n > 0 ? n : 0));
        m_at += (size_t)(n > 0 ? n : 0);
    }
    // The layout is a group count, then for each group its atom count, its indices and a text. An
    // empty group ends after its count, so reading a text there would put the walk out of step.
    void groups()
    {
        const int ng = peekInt();
        ints(1);
        for (int g = 0; g < ng; ++g) {
            const int n = peekInt();
            ints(1);
            if (n > 0) {
                ints(n);
                text();
            }
        }
    }
    std::string out() const { return m_out; }

private:
    // Reverses the bytes within each number and keeps the numbers in their order: a four-byte 1
    // stored as 01 00 00 00 comes out as 00 00 00 01.
    void copy(int n, int size)
    {
        for (int k = 0; k < n; ++k) {
            for (int b = size - 1; b >= 0; --b) m_out.push_back(m_in[m_at + (size_t)b]);
            m_at += (size_t)size;
        }
    }
    std::string m_in, m_out;
    // Offset in m_in of the next byte not yet copied; each step moves it by exactly the bytes it
    // used.
    size_t m_at;
};

TEST(ReactCoordRecords, SetupRecordsReadBack)
{
    LogCapture log;
    for (const CmdReactCoord& rc : sampleRestraints()) {
        SCOPED_TRACE(rc.GetType().c_str());
        CmdReactCoord back;
        ASSERT_TRUE(loadSetup(setupBytes(rc, true), false, true, &back)) << log.text();
        expectSameDefinition(rc, back, true);
    }
    const CmdReactCoord rc = sampleCoordinate();
    CmdReactCoord back;
    // With restraint false on both sides the longer reaction-coordinate layout is used, which does
    // carry the name and the steering fields.
    ASSERT_TRUE(loadSetup(setupBytes(rc, false), false, false, &back)) << log.text();
    expectSameDefinition(rc, back, false);
    EXPECT_NE(log.text().find(" loading RC dist\n"), std::string::npos);
    EXPECT_NE(log.text().find(" loading restrain dist2plane\n"), std::string::npos);

    // the named restraint form (setup files of the later version) ends
    // with the name, with or without a stored reference
    for (CmdReactCoord named : {sampleRestraints()[0], sampleRestraints()[1]}) {
        named.m_name = "apart";
        const std::string bytes = setupBytes(named, true, true);
        // The name adds a four-byte length and the five characters of "apart"; no terminating zero
        // is stored.
        EXPECT_EQ(bytes.size(), setupBytes(named, true).size() + 4 + 5);
        CmdReactCoord again;
        ASSERT_TRUE(loadSetup(bytes, false, true, &again, 8, true)) << log.text();
        EXPECT_STREQ(again.m_name.c_str(), "apart");
        EXPECT_EQ(again.m_bRefSet, named.m_bRefSet);
    }
}

TEST(ReactCoordRecords, SetupRecordOfTheOtherByteOrder)
{
    LogCapture log;
    for (const CmdReactCoord& rc : sampleRestraints()) {
        SCOPED_TRACE(rc.GetType().c_str());
        // A restraint record holds the groups, the kind as text, the force constant and a flag. A
        // nonzero flag is followed by eight reals: the reference, the upper value and three each
        // for P and Q.
        Swapper s(setupBytes(rc, true));
        s.groups();
        s.text();
        s.reals(1);
        // The flag must be read before ints(1) moves past it, since it decides whether the eight
        // reals follow.
        const int flag = s.peekInt();
        s.ints(1);
        if (flag != 0) s.reals(8);
        CmdReactCoord back;
        ASSERT_TRUE(loadSetup(s.out(), true, true, &back)) << log.text();
        expectSameDefinition(rc, back, true);
    }
    const CmdReactCoord rc = sampleCoordinate();
    // The calls below spell out the layout that SaveSetup writes for a coordinate, so a field
    // added or moved there needs the same change here. Bytes the walk does not reach are missing
    // from the output, and the load then fails as for a cut record.
    Swapper s(setupBytes(rc, false));
    s.groups();
    s.text();
    s.ints(2);
    s.reals(6);
    s.ints(2);
    s.text();
    s.text();
    s.ints(3);
    s.text();
    s.reals(4);
    s.text();
    s.ints(1);
    CmdReactCoord back;
    ASSERT_TRUE(loadSetup(s.out(), true, false, &back)) << log.text();
    expectSameDefinition(rc, back, false);
}

TEST(ReactCoordRecords, StateRecordsReadBack)
{
    LogCapture log;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CmdReactCoord rc = sampleCoordinate();
        // The mode decides the layout of the state record, so it is set before saving here and
        // again on the receiving object before loading.
        rc.m_isteermode = mode;
        rc.m_bsteered_started = true;
        rc.m_istep_steered_started = 1234;
        rc.m_posstart = 0.3;
        rc.m_work = -17.25;
        rc.m_dwellic = -5;
        rc.m_icurstepsteered = 999;
        rc.m_dwellFsum = 1.0 / 3.0;
        rc.m_dwellFsum2 = 2.5;
        rc.m_dwellPMF = 0.7;
        rc.m_dwellPMFc = 0.1;
        // The two lists have different lengths, one of them zero, so each must be stored with a
        // count of its own.
        rc.m_dwellF = {1, 2, 3.5};
        rc.m_dwellF2 = {};
        rc.m_savestate[2].best = 3.02;
        rc.m_savestate[2].nreach = 2;
        FILE* fp = std::tmpfile();
        ASSERT_TRUE(rc.SaveState(fp));
        const std::string bytes = fileBytes(fp);
        std::fclose(fp);
        // a constant-force record starts with the dwell countdown
        int32_t first;
        std::memcpy(&first, bytes.data(), 4);
        // The other mode begins with the started flag, 1 here, so the two layouts already differ
        // in their first four bytes.
        EXPECT_EQ(first, mode == 1 ? 1 : -5);
        CmdReactCoord back = sampleCoordinate();
        back.m_isteermode = mode;
        fp = fileWith(bytes);
        ASSERT_TRUE(back.LoadState(fp, false));
        std::fclose(fp);
        // The constant-force record holds neither the started flag nor the work. After loading it
        // both keep the values of a fresh coordinate, false and 0.
        EXPECT_EQ(back.m_bsteered_started, mode == 1);
        EXPECT_EQ(back.m_work, mode == 1 ? -17.25 : 0.0);
        EXPECT_EQ(back.m_dwellic, -5);
        EXPECT_EQ(back.m_icurstepsteered, 999);
        EXPECT_EQ(back.m_dwellFsum, 1.0 / 3.0);
        EXPECT_EQ(back.m_dwellF, rc.m_dwellF);
        EXPECT_TRUE(back.m_dwellF2.empty());
        EXPECT_EQ(back.m_savestate[2].best, 3.02);
        EXPECT_EQ(back.m_savestate[2].nreach, 2);
        // a coordinate with four points refuses a record that lists five
        CmdReactCoord four = sampleCoordinate();
        four.m_isteermode = mode;
        // The save points come from the setup and not from the state record, so their number must
        // already agree when the state is read.
        four.m_savestate.pop_back();
        fp = fileWith(bytes);
        EXPECT_FALSE(four.LoadState(fp, false));
        std::fclose(fp);
        EXPECT_NE(log.text().find("* #savestate found  5 !=  4 required\n"), std::string::npos);
    }
}

// Text form: reals come back to the last bit, through the own system file too.
TEST(ReactCoordRecords, TextFormReadsBackExactly)
{
    writetest::WriterSetup writer;
    LogCapture log;
    CmdPSF psf;
    // Eight atoms cover the indices 0..7 of the sample groups. With fewer, reading the restraints
    // back would fail on an index out of range. The integer division spreads the atoms over
    // residues 1, 1, 1, 2, 2, 2, 3, 3.
    for (int a = 0; a < 8; ++a)
        molsystest::addAtom(&psf, {0.1 * a, 1.0 / (a + 1), -2.0 * a, 1.0 + a, 0.0, 1.0, "A", 1 + a / 3});
    psf.m_restraints = sampleRestraints();
    psf.m_reactcoords = {sampleCoordinate()};
    ScratchFile f("rc.msf");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteTavirMSF(CmdString(f.path()), nullptr));
    const std::string text = f.read();
    EXPECT_NE(text.find("[RESTRAINT]\ndist\n2\n"), std::string::npos);
    // This is the force constant of the first sample, 1/3. Sixteen digits are enough here to read
    // back the same double.
    EXPECT_NE(text.find("\n0.3333333333333333\n"), std::string::npos);
    CmdPSF back;
    ASSERT_TRUE(CmdPSF_Reader(back).LoadTavirMSF(f.path())) << log.text();
    // The lists must have equal length before the loop indexes them in step.
    ASSERT_EQ(back.m_restraints.size(), psf.m_restraints.size());
    for (size_t k = 0; k < psf.m_restraints.size(); ++k) {
        SCOPED_TRACE(psf.m_restraints[k].GetType().c_str());
        expectSameDefinition(psf.m_restraints[k], back.m_restraints[k], true);
    }
    ASSERT_EQ(back.m_reactcoords.size(), 1u);
    expectSameDefinition(psf.m_reactcoords[0], back.m_reactcoords[0], false);
    // written again, the file is the same
    ScratchFile g("rc2.msf");
    ASSERT_TRUE(CmdPSF_Writer(back).WriteTavirMSF(CmdString(g.path()), nullptr));
    EXPECT_EQ(writetest::stamp(g.read()), writetest::stamp(text));
}

// A file written with six significant digits still loads.
TEST(ReactCoordRecords, SixDigitTextLoads)
{
    // In order: the kind, three groups of one atom each, the force constant, the reference flag,
    // the line with reference and upper value, and six geometry numbers.
    const std::string body = "angle\n3\n1\n         0\n1\n         1\n1\n         2\n5.2\n1\n1.5708 0\n0 0 0 0 0 0\n";
    ScratchFile f("six.txt");
    {
        FILE* fp = std::fopen(f.path(), "w");
        std::fputs(("[RESTRAINT]\n" + body).c_str(), fp);
        std::fclose(fp);
    }
    CmdTxtFile file;
    ASSERT_TRUE(file.Open(f.path()));
    CmdString line;
    // Takes the section heading, so that the record reader starts on the line with the kind.
    file.GetFirstLine(&line);
    CmdReactCoord rc;
    ASSERT_TRUE(rc.LoadFromTxt(&file, true, 3));
    EXPECT_EQ(rc.m_itype, CmdReactCoord::RC_ANGLE);
    // Six digits are all the file has, so the value must equal the double nearest to 1.5708, not a
    // more precise angle.
    EXPECT_EQ(rc.m_refval, 1.5708);
    EXPECT_EQ(rc.m_kforce, 5.2);
}

// Damaged binary records: each is refused with its message, never read past.
TEST(ReactCoordRecords, DamagedSetupRecords)
{
    const CmdReactCoord good = sampleRestraints()[0];  // dist over atoms 0 3 7 / 1 4 6
    const std::string bytes = setupBytes(good, true);
    // Overwrites four bytes of a fresh copy. Offset 0 is the group count, 4 the atom count of the
    // first group, and 8, 12 and 16 its indices 0, 3 and 7; an 8 at offset 12 thus replaces the 3.
    auto withInt = [&](size_t at, int32_t v) {
        std::string s = bytes;
        std::memcpy(&s[at], &v, 4);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int natoms;
        const char* message;
    } cases[] = {
        {"negative group count", withInt(0, -1), 8, "** bad restraint record: -1 atom groups\n"},
        {"huge group count", withInt(0, 1 << 30), 8, "** bad restraint record: 1073741824 atom groups\n"},
        {"huge atom count", withInt(4, 1 << 30), 8, "atoms stored for a system of 8 atoms\n"},
        {"atom index out of range", withInt(12, 8), 8, "atom index 8 outside 0..7\n"},
        {"index beyond a smaller system", bytes, 6, "atom index 7 outside 0..5\n"},
        {"unknown kind", [&] {
             std::string s = bytes;
             const size_t at = s.find("dist");
             // The replacement has four letters like the word it replaces, so the stored length
             // stays right and the kind itself is what gets refused.
             s.replace(at, 4, "dost");
             return s;
         }(), 8, "** unknown rc type dost\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CmdReactCoord rc;
        EXPECT_FALSE(loadSetup(c.bytes, false, true, &rc, c.natoms));
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    // every cut of the record fails cleanly
    for (const bool restraint : {true, false}) {
        const std::string full = restraint ? bytes : setupBytes(sampleCoordinate(), false);
        // The loop stops one byte short of the full record, which would load. At n = 0 the file is
        // empty.
        for (size_t n = 0; n < full.size(); ++n) {
            LogCapture log;
            CmdReactCoord rc;
            EXPECT_FALSE(loadSetup(full.substr(0, n), false, restraint, &rc)) << "cut at " << n;
        }
    }
    // a state record cut anywhere, or with a false length, is refused
    CmdReactCoord rc = sampleCoordinate();
    // This mode fixes the byte offset used further down; in the constant-force layout the same
    // offset would hit another field.
    rc.m_isteermode = 1;
    rc.m_dwellF = {1, 2};
    FILE* fp = std::tmpfile();
    ASSERT_TRUE(rc.SaveState(fp));
    const std::string state = fileBytes(fp);
    std::fclose(fp);
    for (size_t n = 0; n < state.size(); ++n) {
        LogCapture log;
        // Starting from a copy of the saved coordinate keeps the mode and the number of save
        // points right, so the cut is the one reason for a refusal.
        CmdReactCoord back = rc;
        fp = fileWith(state.substr(0, n));
        EXPECT_FALSE(back.LoadState(fp, false)) << "cut at " << n;
        std::fclose(fp);
    }
    std::string huge = state;
    // 1 << 29 is 536870912. Times eight bytes per real this is 2 to the 32nd, so a byte count kept
    // in 32 bits would wrap to 0; the count has to be judged before any memory is sized by it.
    const int32_t big = 1 << 29;
    // The offset is 4 + 24 + 8 + 32 = 68: one integer, three eight-byte values, two integers and
    // four reals come before the list.
    std::memcpy(&huge[4 + 8 * 3 + 4 * 2 + 8 * 4], &big, 4);  // length of m_dwellF
    LogCapture log;
    fp = fileWith(huge);
    EXPECT_FALSE(rc.LoadState(fp, false));
    std::fclose(fp);
    EXPECT_NE(log.text().find("** bad rc state record: dwell force count 536870912\n"), std::string::npos) << log.text();
}

TEST(ReactCoordRecords, DamagedTextRecords)
{
    // The valid form of the record; its first part is used at the end of this test for a section
    // that breaks off.
    const std::string good = "dist\n2\n1\n         0\n1\n         1\n10\n1\n0.9572 0\n0 0 0 0 0 0\n";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"unknown kind", "dost\n2\n", "** unknown kind dost of a restraint record (line 2 of \""},
        {"negative group count", "dist\n-2\n", "** bad restraint record: -2 atom groups (line 3 of \""},
        {"group count not a number", "dist\ntwo\n",
         "** bad group count line in a restraint record: \"two\" (line 3 of \""},
        {"short group", "dist\n2\n3\n         0\n",
         "** bad atom group 3 atoms required, 1 found (count in line 4 of \""},
        {"index out of range", "dist\n2\n1\n         0\n1\n         9\n10\n1\n0 0\n0 0 0 0 0 0\n",
         "** atom index 9 out of range in a restraint record (the group ending at line 7 of \""},
        {"reference line of one number", "dist\n2\n1\n         0\n1\n         1\n10\n1\n0.9572\n",
         "** bad reference line in a restraint record: \"0.9572\" (line 10 of \""},
        {"file ends early", "dist\n2\n1\n         0\n1\n         1\n10\n1\n0.9572 0\n",
         "** the restraint record ends before its geometry line (\""},
        {"missing group", "dist\n1\n1\n         0\n10\n0\n", "needs atom groups it does not have\n"},
        {"line without direction", "dist2line\n1\n1\n         0\n10\n2\n1 0\n0 0 0 0 0 0\n",
         "line direction or plane normal of no length\n"},
        // numbers in the one form of the program's text files: no C
        // hexadecimal, no "inf" or "nan", nothing after the number
        {"force constant in hexadecimal", "dist\n2\n1\n         0\n1\n         1\n0x2\n",
         "** bad force constant line in a restraint record: \"0x2\" (line 8 of \""},
        {"force constant nan", "dist\n2\n1\n         0\n1\n         1\nnan\n",
         "** bad force constant line in a restraint record: \"nan\" (line 8 of \""},
        {"reference 1.2.3", "dist\n2\n1\n         0\n1\n         1\n10\n1\n1.2.3 0\n",
         "** bad reference line in a restraint record: \"1.2.3 0\" (line 10 of \""},
        {"group count in hexadecimal", "dist\n0x2\n",
         "** bad group count line in a restraint record: \"0x2\" (line 3 of \""},
    };
    ScratchFile f("bad.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* fp = std::fopen(f.path(), "w");
        std::fputs(("[RESTRAINT]\n" + c.text).c_str(), fp);
        std::fclose(fp);
        CmdTxtFile file;
        ASSERT_TRUE(file.Open(f.path()));
        CmdString line;
        file.GetFirstLine(&line);
        LogCapture log;
        CmdReactCoord rc;
        // The system has four atoms here, so indices 0 and 1 pass and the 9 of the out-of-range
        // case does not.
        EXPECT_FALSE(rc.LoadFromTxt(&file, true, 4));
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    }
    // and through the system file: the load fails with the section's message
    CmdPSF psf;
    molsystest::addAtoms(&psf, {{0, 0, 0, 1, 0, 1, "A", 1}, {1, 0, 0, 1, 0, 1, "A", 1}});
    writetest::WriterSetup writer;
    ScratchFile m("sys.msf");
    ASSERT_TRUE(CmdPSF_Writer(psf).WriteTavirMSF(CmdString(m.path()), nullptr));
    std::string text = m.read();
    const size_t at = text.find("[END]");
    ASSERT_NE(at, std::string::npos);
    // Thirty characters end inside the atom line of the second group. Placed directly before the
    // end mark, the section runs into it instead of giving the missing index.
    text.insert(at, "[RESTRAINT]\n" + good.substr(0, 30));
    {
        FILE* fp = std::fopen(m.path(), "w");
        std::fputs(text.c_str(), fp);
        std::fclose(fp);
    }
    LogCapture log;
    CmdPSF back;
    EXPECT_FALSE(CmdPSF_Reader(back).LoadTavirMSF(m.path()));
    EXPECT_NE(log.text().find("** failed on loading restraint: the [RESTRAINT] section of line "), std::string::npos)
        << log.text();
}

TEST(ReactCoordRecords, CopiesNeverCarryAnOpenFile)
{
    LogCapture log;
    std::vector<CmdReactCoord> list(1);
    // From here the list element owns the stream, so the test does not close it itself.
    list[0].m_fpreport.Adopt(std::tmpfile(), CmdString("report_rc.out"));
    const CmdReactCoord copy = list[0];
    EXPECT_EQ(copy.m_fpreport.Get(), nullptr);
    // The copy made above must not have taken the stream away, and this pointer is kept to compare
    // after the list has grown. A vector moves its elements on growth only if their move cannot
    // throw; otherwise it would copy them, and a copy holds no file.
    FILE* open = list[0].m_fpreport.Get();
    // a growing list moves its elements, and the file goes with them
    for (int k = 0; k < 20; ++k) list.emplace_back();
    EXPECT_EQ(list[0].m_fpreport.Get(), open);
    // Growth destroys the emptied elements in the old storage, and these must not close the
    // stream.
    EXPECT_EQ(log.count("closed properly"), 0);
    list.clear();
    // Clearing destroys 21 elements, of which one holds the stream, so the closing message appears
    // once.
    EXPECT_EQ(log.count("file \"report_rc.out\" closed properly\n"), 1);
}

}  // namespace
