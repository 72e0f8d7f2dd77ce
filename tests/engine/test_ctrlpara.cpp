// Run-control parameters: defaults, names, the cutoff check and the
// run-control block of the system setup file (layout, round trips in both
// byte orders, damaged blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/mdctrlpara.h"
#include "engine_testutil.h"

using enginetest::LogCapture;
using enginetest::ReadWhole;
using enginetest::ScratchDir;
using enginetest::WriteWhole;

namespace {

// Values are compared exactly, with no tolerance, so a default that changes in its last digit
// fails here. The table covers the numeric fields; file names, skip flags, the state of a field
// and the run state are checked one by one after it.
TEST(CtrlParaDefaults, FreshRecordHoldsTheDefaultTable)
{
    CmdCtrlPara p;
    struct Row {
        const char* name;
        double got, want;
    };
// The macro turns the field name into the row's label and casts both sides to double. Bools,
// 32-bit ints and doubles all survive that cast exactly, so one table can hold the three kinds.
#define R(f, v) {#f, (double)p.f, (double)(v)}
    const Row rows[] = {
        R(divX, 1.0), R(divY, 1.0), R(divZ, 1.0), R(nblcutoff, 14.0), R(nbcutoff, 10.0),
        R(swcutoff, 8.0), R(eps, 1.0), R(nb14fact, 1.0), R(itypeele, 1), R(kapa, 0.34),
        R(nfftx, -1), R(nffty, -1), R(nfftz, -1), R(bsorder, 6), R(bflushlog, 1),
        R(bflushene, 1), R(bflushtrj, 1), R(btablook, 1), R(bnbopt, 1), R(itabnppan, 100),
        R(nnbopt, 5), R(frqresortcrd, -1), R(frqstopRT, -1), R(bshake, 0), R(shaketype, 1),
        R(shaketol, 1e-6), R(shakescale, 1.0), R(shakemaxite, 500), R(shake2para, 1),
        R(iintegrationtype, 0), R(iensembletype, 0), R(itcouplingtype, -1),
        R(ipcouplingtype, 0), R(pmass[0], 0), R(pmass[1], 0), R(pmass[2], 0), R(pmass[3], 0),
        R(pmass[4], 0), R(pmass[5], 0), R(pgamma, 20.0), R(pxx, 1.0), R(pyy, 1.0), R(pzz, 1.0),
        R(tmass, 2000.0), R(tbath, 300.0), R(tref, 300.0), R(tinit, 300.0), R(tfinal, 300.0),
        R(timestep, 0.002), R(timeTcoup, 0.1), R(ncycnose, 10), R(tolnosescal, 1e-5),
        R(nstep, 1000000.0), R(nprint, 1000), R(frqrst, 10000), R(frqcrd, 1000),
        R(frqene, 1000), R(lngfric, 10.0), R(irandgs, 0), R(irandseed, 314159),
        R(irandtype, 0), R(sdhstep, 0.02), R(sdtolE, 0), R(sdtolF, 0), R(sdtolHstep, 0),
        R(frqtrj, 10000), R(itrjfmt, 0), R(nstepnewtrjfile, 0), R(blambdyn, 0),
        R(masslambda, 1000.0), R(reftlambda, 300.0), R(betalambda, 50.0),
        R(bperiodiclambda, 0), R(nbsoft, 0.0), R(centergroupdrifttol, 1.0), R(brestart, 0),
        R(bdomaindecompose, 1), R(bfftdecompose, 0), R(frqredivide, 5),
        R(exelectronicfield0.m_voltage, 0), R(exelectronicfield1.m_voltage, 0),
        R(exelectronicfield2.m_voltage, 0), R(exelectronicfield0.m_len_buff, 1.0),
    };
#undef R
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
    EXPECT_TRUE(p.trjfile.isEmpty());
    EXPECT_TRUE(p.rstfile.isEmpty());
    EXPECT_TRUE(p.enefile.isEmpty());
    // With voltage 0 a field does not count as set. The block tests depend on this: such a field
    // is saved as a lone presence byte of 0.
    EXPECT_FALSE(p.exelectronicfield0.IsOk());
    for (int i = 0; i < ENESKIP_COUNT; i++) EXPECT_FALSE(p.beneskip[i]) << i;
    EXPECT_FALSE(p.IsStopRequested());
    EXPECT_FALSE(p.IsMDRunning());
}

// The flags are set before they are cleared, because they are already false in a new record and
// clearing alone would prove nothing.
TEST(CtrlParaDefaults, ResetEneSkipSetsAllThirteenFlags)
{
    CmdCtrlPara p;
    p.ResetEneSkip(true);
    for (int i = 0; i < ENESKIP_COUNT; i++) EXPECT_TRUE(p.beneskip[i]) << i;
    EXPECT_TRUE(p.beneskip[ENESKIP_NBIMG]);
    EXPECT_TRUE(p.beneskip[ENESKIP_PME]);
    p.ResetEneSkip(false);
    for (int i = 0; i < ENESKIP_COUNT; i++) EXPECT_FALSE(p.beneskip[i]) << i;
}

TEST(CtrlParaNames, NamesForTheLog)
{
    CmdCtrlPara p;
    // Each row pairs a pointer to an int field of the shared record p with a pointer to the getter
    // that reads it. Rows with values outside the known codes pin the fallback, which differs by
    // getter: "old", "NVT" and "Leapfrog", but an empty string for the two coupling names and
    // "unk" for the trajectory format.
    struct Case {
        int* field;
        int value;
        CmdString (CmdCtrlPara::*get)() const;
        const char* want;
    } cases[] = {
        {&p.irandtype, 1, &CmdCtrlPara::GetRandType, "new"},
        {&p.irandtype, 0, &CmdCtrlPara::GetRandType, "old"},
        {&p.irandtype, 2, &CmdCtrlPara::GetRandType, "old"},
        {&p.ipcouplingtype, 0, &CmdCtrlPara::GetPcoupingName, "Langevin Piston"},
        {&p.ipcouplingtype, 1, &CmdCtrlPara::GetPcoupingName, ""},
        {&p.itcouplingtype, 0, &CmdCtrlPara::GetTcoupingName, "Langevin"},
        {&p.itcouplingtype, 1, &CmdCtrlPara::GetTcoupingName, "Nose-Hoover"},
        {&p.itcouplingtype, 2, &CmdCtrlPara::GetTcoupingName, "Berendsen"},
        {&p.itcouplingtype, 3, &CmdCtrlPara::GetTcoupingName, ""},
        {&p.itcouplingtype, -1, &CmdCtrlPara::GetTcoupingName, ""},
        {&p.iensembletype, 1, &CmdCtrlPara::GetEnsembleName, "NPT"},
        {&p.iensembletype, 2, &CmdCtrlPara::GetEnsembleName, "NVE"},
        {&p.iensembletype, 0, &CmdCtrlPara::GetEnsembleName, "NVT"},
        {&p.iensembletype, 7, &CmdCtrlPara::GetEnsembleName, "NVT"},
        {&p.iintegrationtype, 1, &CmdCtrlPara::GetIntegratorType, "Verlet"},
        {&p.iintegrationtype, 2, &CmdCtrlPara::GetIntegratorType, "VVerlet"},
        {&p.iintegrationtype, 0, &CmdCtrlPara::GetIntegratorType, "Leapfrog"},
        {&p.iintegrationtype, -3, &CmdCtrlPara::GetIntegratorType, "Leapfrog"},
        {&p.itrjfmt, 0, &CmdCtrlPara::GetTrjFormat, "Kivel"},
        {&p.itrjfmt, 1, &CmdCtrlPara::GetTrjFormat, "CHARMM"},
        {&p.itrjfmt, 2, &CmdCtrlPara::GetTrjFormat, "unk"},
    };
    for (const Case& c : cases) {
        *c.field = c.value;
        // The getter returns a temporary string. It lives until the end of the full expression, so
        // the pointer from c_str() is still valid while the comparison runs.
        EXPECT_STREQ((p.*c.get)().c_str(), c.want) << "value " << c.value;
    }
}

// Each broken rule has one "**" line that names the value and the rule, and
// nothing is changed: the command that asked fails with its settings as
// they were.  Warnings pass.
TEST(CtrlParaCutoff, ChecksWithoutRepairing)
{
    // c, l and s are nbcutoff, nblcutoff and swcutoff. The limits are inclusive: with c = 12, l =
    // 13 passes and 12.5 fails; with c = 10, s = 9.5 passes and 9.6 fails. The kapa warning shows
    // erfc(kapa * nbcutoff), for 0.25 * 10 erfc(2.5) = 0.000406952, and is expected where itypeele
    // is 0 but not where it is 1.
    struct Case {
        double c, l, s;
        int itypeele;
        double kapa;
        bool ok;
        const char* log;
    } cases[] = {
        {10, 14, 8, 1, 0.34, true, ""},
        {3, 14, 2, 1, 0.34, false,
         "** nonbond: nbcutoff=3 is too short: the nonbonded cutoff is at least 4 A; the settings stay as they "
         "were\n"},
        {12, 12.5, 8, 1, 0.34, false,
         "** nonbond: nblcutoff=12.5 does not reach 1 A beyond nbcutoff=12 (give 13 or more); the settings stay as "
         "they were\n"},
        {12, 13, 8, 1, 0.34, true, ""},
        {10, 14, 9.5, 1, 0.34, true, ""},
        {10, 14, 9.6, 1, 0.34, false,
         "** nonbond: swcutoff=9.6 does not start 0.5 A inside nbcutoff=10 (give 9.5 or less); the settings stay as "
         "they were\n"},
        {10, 14, 11, 1, 0.34, false,
         "** nonbond: swcutoff=11 does not start 0.5 A inside nbcutoff=10 (give 9.5 or less); the settings stay as "
         "they were\n"},
        // every broken rule is named, each once
        {3, 3.5, 3, 1, 0.34, false,
         "** nonbond: nbcutoff=3 is too short: the nonbonded cutoff is at least 4 A; the settings stay as they "
         "were\n"
         "** nonbond: nblcutoff=3.5 does not reach 1 A beyond nbcutoff=3 (give 4 or more); the settings stay as "
         "they were\n"
         "** nonbond: swcutoff=3 does not start 0.5 A inside nbcutoff=3 (give 2.5 or less); the settings stay as "
         "they were\n"},
        {25, 30, 20, 1, 0.34, true, "* 25 too large nonbonded cutoff\n"},
        {10, 14, 8, 0, 0.25, true,
         "* bad real space cutoff kapa=0.25 residue of erfc(kapa*cutoff)=0.000406952\n"},
        {10, 14, 8, 0, 0.34, true, ""},
        // a cutoff electrostatics run is not warned about kapa
        {10, 14, 8, 1, 0.25, true, ""},
    };
    for (const Case& k : cases) {
        // A new record and a new log for each case keep settings and messages of one case out of
        // the next, which the exact comparison of the log text needs.
        CmdCtrlPara p;
        p.nbcutoff = k.c;
        p.nblcutoff = k.l;
        p.swcutoff = k.s;
        p.itypeele = k.itypeele;
        p.kapa = k.kapa;
        LogCapture log;
        EXPECT_EQ(p.CheckCutoffSetup(), k.ok) << k.log;
        // The inputs are compared after the check in the accepted cases too, so a check that
        // rounds or clamps a cutoff fails here even when it returns the right answer.
        EXPECT_EQ(p.nbcutoff, k.c);
        EXPECT_EQ(p.nblcutoff, k.l);
        EXPECT_EQ(p.swcutoff, k.s);
        EXPECT_EQ(log.text(), k.log);
    }
}

// ---------------------------------------------------------------- block

// Item sizes of a run-control block as laid out in the file, in order: 1, 4
// and 8 are a flag, an int32 and a double, a negative size -k is k bytes of
// text.  Written from the layout table, independently of the code.
std::vector<int> BlockItems(bool pme, const std::vector<int>& namelens, const bool fields[3])
{
    // The magic text, block size and version take 16 bytes, then come five doubles and itypeele.
    // The common part therefore ends at byte 60, where the PME fields start if there are any.
    std::vector<int> v = {-8, 4, 4, 8, 8, 8, 8, 8, 4};
    // kapa, the three grid sizes and bsorder add 24 bytes, so each later item of a PME block lies
    // 24 bytes further on than in a cutoff block.
    if (pme) v.insert(v.end(), {8, 4, 4, 4, 4});
    v.insert(v.end(), {1, 1, 1, 1, 1, 4, 4, 4, 4, 1, 4, 8, 8, 4, 1, 4, 4, 4, 4});
    // These eleven doubles are the six piston masses, pgamma, pxx, pyy, pzz and tmass; the six
    // after them run from tbath to timeTcoup. They start at byte 123 without PME, which puts
    // pgamma at 123 + 48 = 171.
    v.insert(v.end(), 11, 8);
    v.insert(v.end(), 6, 8);
    v.insert(v.end(), {4, 8, 8, 4, 4, 4, 4, 8, 4, 4, 4, 8, 8, 8, 8, 4, 4, 4});
    for (int n : namelens) {
        v.push_back(4);
        // An empty name has its length word and no text, so it still takes 4 bytes.
        if (n > 0) v.push_back(-n);
    }
    v.insert(v.end(), {1, 8, 8, 8, 1, 8});
    for (int i = 0; i < 3; i++) {
        // The presence byte is there for each of the three fields, set or not. The eight doubles,
        // 64 bytes, follow it just when the field is present: start point, end point, buffer
        // length and voltage.
        v.push_back(1);
        if (fields[i]) v.insert(v.end(), 8, 8);
    }
    return v;
}

size_t ItemBytes(const std::vector<int>& items)
{
    size_t n = 0;
    // Text sizes are negative in the list, so the sum needs the absolute value.
    for (int k : items) n += (size_t)std::abs(k);
    return n;
}

// The same block as a machine of the other byte order writes it.
std::string Swapped(std::string data, const std::vector<int>& items)
{
    size_t pos = 0;
    for (int k : items) {
        // Text has a negative size and is passed over: the magic is -8, not 8, and keeps its byte
        // order, as does a name of 4 or 8 characters. One-byte flags need no swap. The data must
        // be at least as long as the items add up to; bytes after them stay as they are.
        if (k == 4 || k == 8) std::reverse(data.begin() + (long)pos, data.begin() + (long)pos + k);
        pos += (size_t)std::abs(k);
    }
    return data;
}

// Copies the bytes out because the items are packed: itabnppan, for one, lies at the odd offset
// 65, where reading through a cast pointer could be misaligned. The caller must keep off +
// sizeof(T) within the string, since nothing checks it.
template <class T> T At(const std::string& s, size_t off)
{
    T v;
    std::memcpy(&v, s.data() + off, sizeof(T));
    return v;
}

// Overwrites bytes in place and does not lengthen the string, so the same bound on off holds as
// for At. T decides how many bytes change, which is why callers name it.
template <class T> void Put(std::string& s, size_t off, T v) { std::memcpy(&s[off], &v, sizeof(T)); }

// Uses EXPECT throughout because the fatal ASSERT macros need a function returning void. After a
// failed open it returns an empty string, and after a failed save whatever reached the file, so
// callers that rely on the size check it themselves.
std::string SaveBlock(const CmdCtrlPara& p, const std::string& path)
{
    FILE* fp = fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    if (!fp) return "";
    EXPECT_TRUE(p.SaveSetup(fp));
    // Buffered data may reach the file no earlier than the close, so a late write error shows up
    // in this result.
    EXPECT_EQ(fclose(fp), 0);
    return ReadWhole(path);
}

// Loads data (and what follows it) into p; gives the int32 that follows the
// block, or -1 when the load failed or nothing follows.
bool LoadBlock(CmdCtrlPara& p, const std::string& path, const std::string& data, bool swap,
               int* after = nullptr)
{
    EXPECT_TRUE(WriteWhole(path, data));
    FILE* fp = fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    if (!fp) return false;
    // The stream stays open after the load because its position is part of what is tested: the
    // next read must start just behind the block.
    const bool ok = p.LoadSetup(fp, swap);
    if (after) {
        *after = -1;
        // The trailing number is read raw in the byte order of the host and is not swapped, even
        // when the block is. A short read may leave part of the number behind, so the marker -1 is
        // put back.
        if (ok && fread(after, 4, 1, fp) != 1) *after = -1;
    }
    fclose(fp);
    return ok;
}

// Every saved field set away from its default; PME on, two file names, one
// field present and one with a voltage too small to count.
void SetEverySavedField(CmdCtrlPara& p)
{
    // Neighbouring fields of one type get different values, so two fields exchanged in the save or
    // the load do not go unnoticed.
    p.nblcutoff = 15.5; p.nbcutoff = 11.25; p.swcutoff = 9.125; p.eps = 2.5; p.nb14fact = 0.8333;
    p.itypeele = 0; p.kapa = 0.3125; p.nfftx = 48; p.nffty = 50; p.nfftz = 54; p.bsorder = 4;
    p.bflushlog = false; p.bflushene = false; p.bflushtrj = false; p.btablook = false;
    p.bnbopt = false; p.itabnppan = 250; p.nnbopt = 7; p.frqresortcrd = 200; p.frqstopRT = 300;
    p.bshake = true; p.shaketype = 2; p.shaketol = 1e-9; p.shakescale = 0.9; p.shakemaxite = 750;
    p.shake2para = false; p.iintegrationtype = 2; p.iensembletype = 1; p.itcouplingtype = 1;
    p.ipcouplingtype = 3;
    // The six masses become 100 to 105, all different, so that a wrong index or order shows.
    for (int i = 0; i < 6; i++) p.pmass[i] = 100.0 + i;
    p.pgamma = 25.0; p.pxx = 1.1; p.pyy = 1.2; p.pzz = 1.3; p.tmass = 1500.0; p.tbath = 310.0;
    p.tref = 311.0; p.tinit = 312.0; p.tfinal = 313.0; p.timestep = 0.001; p.timeTcoup = 0.2;
    p.ncycnose = 12; p.tolnosescal = 1e-6; p.nstep = 123456789.0; p.nprint = 10; p.frqrst = 20;
    p.frqcrd = 30; p.frqene = 40; p.lngfric = 5.5; p.irandgs = 3; p.irandseed = -271828;
    p.irandtype = 1; p.sdhstep = 0.05; p.sdtolE = 1e-4; p.sdtolF = 1e-3; p.sdtolHstep = 1e-7;
    p.frqtrj = 500; p.itrjfmt = 1; p.nstepnewtrjfile = 100000; p.trjfile = "out/run1.trj";
    p.rstfile = ""; p.enefile = "energies/run one.ene"; p.blambdyn = true; p.masslambda = 900.0;
    p.reftlambda = 290.0; p.betalambda = 45.0; p.bperiodiclambda = true;
    p.centergroupdrifttol = 2.25;
    // The voltage 1e-11 is below what counts as set, so this field is saved as absent although its
    // points and buffer length are filled in. The next one, with 0.5, is saved in full.
    p.exelectronicfield0.Init(CmdXYZCoord(1.0, 2.0, 3.0), CmdXYZCoord(4.0, 5.0, 6.0), 0.5, 1e-11);
    p.exelectronicfield1.Init(CmdXYZCoord(0.1, -0.2, 0.3), CmdXYZCoord(0.0, 0.0, 40.7), 2.0, 0.5);
}

// The two records agree on every saved field.
void ExpectSavedEqual(const CmdCtrlPara& a, const CmdCtrlPara& b)
{
// Doubles are compared exactly, since a binary round trip must return the same bits. Fields that
// the block does not carry, such as divX and nbsoft, are left out here, and the electric fields
// have their own comparison because an absent one is not loaded.
#define S(f) EXPECT_EQ(a.f, b.f) << #f
    S(nblcutoff); S(nbcutoff); S(swcutoff); S(eps); S(nb14fact); S(itypeele); S(kapa); S(nfftx);
    S(nffty); S(nfftz); S(bsorder); S(bflushlog); S(bflushene); S(bflushtrj); S(btablook);
    S(bnbopt); S(itabnppan); S(nnbopt); S(frqresortcrd); S(frqstopRT); S(bshake); S(shaketype);
    S(shaketol); S(shakescale); S(shakemaxite); S(shake2para); S(iintegrationtype);
    S(iensembletype); S(itcouplingtype); S(ipcouplingtype); S(pmass[0]); S(pmass[1]);
    S(pmass[2]); S(pmass[3]); S(pmass[4]); S(pmass[5]); S(pgamma); S(pxx); S(pyy); S(pzz);
    S(tmass); S(tbath); S(tref); S(tinit); S(tfinal); S(timestep); S(timeTcoup); S(ncycnose);
    S(tolnosescal); S(nstep); S(nprint); S(frqrst); S(frqcrd); S(frqene); S(lngfric);
    S(irandgs); S(irandseed); S(irandtype); S(sdhstep); S(sdtolE); S(sdtolF); S(sdtolHstep);
    S(frqtrj); S(itrjfmt); S(nstepnewtrjfile); S(blambdyn); S(masslambda); S(reftlambda);
    S(betalambda); S(bperiodiclambda); S(centergroupdrifttol);
#undef S
    EXPECT_STREQ(a.trjfile.c_str(), b.trjfile.c_str());
    EXPECT_STREQ(a.rstfile.c_str(), b.rstfile.c_str());
    EXPECT_STREQ(a.enefile.c_str(), b.enefile.c_str());
}

void ExpectFieldEqual(const CmdElectronicField& a, const CmdElectronicField& b)
{
    EXPECT_EQ(a.m_pos_start.x, b.m_pos_start.x);
    EXPECT_EQ(a.m_pos_start.y, b.m_pos_start.y);
    EXPECT_EQ(a.m_pos_start.z, b.m_pos_start.z);
    EXPECT_EQ(a.m_pos_end.x, b.m_pos_end.x);
    EXPECT_EQ(a.m_pos_end.y, b.m_pos_end.y);
    EXPECT_EQ(a.m_pos_end.z, b.m_pos_end.z);
    EXPECT_EQ(a.m_len_buff, b.m_len_buff);
    EXPECT_EQ(a.m_voltage, b.m_voltage);
}

// Pins the byte offset of chosen items in a block without PME, empty names and no fields. The
// other tests of this group round-trip through the same code and would miss a layout changed alike
// in save and load; these fixed numbers would not.
TEST(CtrlParaBlock, DefaultBlockLayout)
{
    ScratchDir dir;
    CmdCtrlPara p;
    LogCapture log;
    const std::string d = SaveBlock(p, dir / "par.bin");
    ASSERT_EQ(d.size(), 10240u);
    const bool nofields[3] = {false, false, false};
    // Checks the hand-written item list against a fixed sum: 405 bytes up to the end of
    // centergroupdrifttol, plus three presence bytes. The swapped tests rest on this list.
    EXPECT_EQ(ItemBytes(BlockItems(false, {0, 0, 0}, nofields)), 408u);
    EXPECT_EQ(d.substr(0, 8), "TAVIRPAR");
    EXPECT_EQ(At<int>(d, 8), 10240);
    EXPECT_EQ(At<int>(d, 12), 0);
    EXPECT_EQ(At<double>(d, 16), 14.0);   // nblcutoff
    EXPECT_EQ(At<double>(d, 24), 10.0);   // nbcutoff
    EXPECT_EQ(At<double>(d, 32), 8.0);    // swcutoff
    EXPECT_EQ(At<int>(d, 56), 1);         // itypeele, no PME fields after it
    for (int i = 60; i < 65; i++) EXPECT_EQ(d[(size_t)i], 1) << i;  // the flush, table and opt flags
    EXPECT_EQ(At<int>(d, 65), 100);       // itabnppan
    EXPECT_EQ(At<int>(d, 73), -1);        // frqresortcrd
    EXPECT_EQ(d[81], 0);                  // bshake
    EXPECT_EQ(At<double>(d, 86), 1e-6);   // shaketol
    EXPECT_EQ(At<int>(d, 102), 500);      // shakemaxite
    EXPECT_EQ(At<int>(d, 115), -1);       // itcouplingtype
    EXPECT_EQ(At<double>(d, 171), 20.0);  // pgamma after the six piston masses
    EXPECT_EQ(At<double>(d, 251), 0.1);   // timeTcoup
    EXPECT_EQ(At<double>(d, 271), 1e6);   // nstep
    EXPECT_EQ(At<int>(d, 307), 314159);   // irandseed
    EXPECT_EQ(At<double>(d, 315), 0.02);  // sdhstep
    EXPECT_EQ(At<int>(d, 347), 10000);    // frqtrj
    EXPECT_EQ(At<int>(d, 359), 0);        // three empty names
    EXPECT_EQ(At<int>(d, 363), 0);
    EXPECT_EQ(At<int>(d, 367), 0);
    EXPECT_EQ(At<double>(d, 372), 1000.0);  // masslambda
    EXPECT_EQ(At<double>(d, 397), 1.0);     // centergroupdrifttol
    // Starts at the first presence byte, so one search covers the three zero bytes at 405 to 407
    // and the filler up to byte 10240.
    EXPECT_EQ(d.find_first_not_of('\0', 405), std::string::npos);  // absent fields, then zeros
    EXPECT_EQ(log.text(), "");
}

// The same saved bytes are loaded once as written and once with each number reversed, into a
// record whose unsaved fields have been moved away from their defaults.
TEST(CtrlParaBlock, RoundTripNativeAndSwapped)
{
    ScratchDir dir;
    CmdCtrlPara src;
    SetEverySavedField(src);
    LogCapture log;
    const std::string d = SaveBlock(src, dir / "par.bin");
    ASSERT_EQ(d.size(), 10240u);
    const bool fields[3] = {false, true, false};
    const std::vector<int> items =
        BlockItems(true, {src.trjfile.len(), 0, src.enefile.len()}, fields);
    // 429 bytes with PME, the names, three presence bytes and one field
    EXPECT_EQ(ItemBytes(items), 429u + 12 + 20 + 3 + 64);
    EXPECT_EQ(d.find_first_not_of('\0', ItemBytes(items)), std::string::npos);
    // The explicit length 4 is needed: without it the string would end at the first zero byte. The
    // tail is joined on after the swap, so it reads as 7 in both passes on a little-endian host.
    const std::string tail("\x07\x00\x00\x00", 4);

    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "native");
        const std::string data = (swap ? Swapped(d, items) : d) + tail;
        // Guards the test itself: if the swap changed nothing, the second pass would just repeat
        // the first.
        if (swap) EXPECT_NE(data.substr(0, 10240), d);
        CmdCtrlPara dst;
        // fields the block does not carry keep their values
        dst.divX = 3.5;
        dst.nbsoft = 0.7;
        dst.brestart = true;
        dst.bdomaindecompose = false;
        dst.frqredivide = 9;
        dst.beneskip[ENESKIP_CMAP] = true;
        dst.exelectronicfield0.Init(CmdXYZCoord(-1.0, 0.0, 0.0), CmdXYZCoord(1.0, 0.0, 0.0), 0.25, 3.0);
        // A copy taken before the load, to show that an absent field leaves the one in the record
        // alone instead of clearing it.
        CmdElectronicField kept = dst.exelectronicfield0;
        int after = 0;
        ASSERT_TRUE(LoadBlock(dst, dir / "in.bin", data, swap, &after));
        EXPECT_EQ(after, 7);  // the block ends where its size says
        ExpectSavedEqual(src, dst);
        ExpectFieldEqual(src.exelectronicfield1, dst.exelectronicfield1);
        ExpectFieldEqual(kept, dst.exelectronicfield0);  // absent in the file: kept
        EXPECT_FALSE(dst.exelectronicfield2.IsOk());
        EXPECT_EQ(dst.divX, 3.5);
        EXPECT_EQ(dst.nbsoft, 0.7);
        EXPECT_TRUE(dst.brestart);
        EXPECT_FALSE(dst.bdomaindecompose);
        EXPECT_EQ(dst.frqredivide, 9);
        EXPECT_TRUE(dst.beneskip[ENESKIP_CMAP]);
    }
    EXPECT_EQ(log.text(), "");
}

// Source and target differ in kapa and nfftx, so the test would notice if these were saved or
// reset. The load does change itypeele from 0 to 1, yet the PME settings of the target stay for a
// later use.
TEST(CtrlParaBlock, CutoffBlockLeavesThePmeFieldsAlone)
{
    ScratchDir dir;
    CmdCtrlPara src;  // cutoff electrostatics: no PME fields in the block
    src.kapa = 0.2;
    src.nfftx = 10;
    const std::string d = SaveBlock(src, dir / "par.bin");
    CmdCtrlPara dst;
    dst.itypeele = 0;
    dst.kapa = 0.31;
    dst.nfftx = 64;
    dst.nffty = 72;
    dst.nfftz = 80;
    dst.bsorder = 8;
    ASSERT_TRUE(LoadBlock(dst, dir / "in.bin", d, false));
    EXPECT_EQ(dst.itypeele, 1);
    EXPECT_EQ(dst.kapa, 0.31);
    EXPECT_EQ(dst.nfftx, 64);
    EXPECT_EQ(dst.nffty, 72);
    EXPECT_EQ(dst.nfftz, 80);
    EXPECT_EQ(dst.bsorder, 8);
}

TEST(CtrlParaBlock, BlockSizeLimits)
{
    ScratchDir dir;
    CmdCtrlPara src;
    const std::string d = SaveBlock(src, dir / "par.bin");
    // Cut to the 408 bytes of data, without filler, so that each case can add the filler its own
    // size asks for.
    const std::string data = d.substr(0, 408);
    struct Case {
        int size;
        bool ok;
    } cases[] = {{255, false}, {256, true}, {10240, true}, {1024000, true}, {1024001, false}, {-5, false}};
    for (const Case& c : cases) {
        std::string blk = data;
        // Offset 8 is the size word behind the magic. Sizes from 256 to 1024000 are accepted, both
        // ends included.
        Put<int>(blk, 8, c.size);
        // The comparison is made in int, so -5 adds no filler; the cast to size_t is reached with
        // positive numbers alone. For 10240 it adds 9832 zeros. For 256 it adds none, and the load
        // still reads all 408 data bytes, then finds 42.
        if (c.size > 408) blk.append((size_t)c.size - 408, '\0');
        blk += std::string("\x2a\x00\x00\x00", 4);
        CmdCtrlPara dst;
        LogCapture log;
        int after = 0;
        EXPECT_EQ(LoadBlock(dst, dir / "in.bin", blk, false, &after), c.ok) << c.size;
        if (c.ok) {
            // a size below the data leaves the file where the data end
            EXPECT_EQ(after, 42) << c.size;
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_EQ(log.text(), "** invalid block size " + std::to_string(c.size) + "\n");
        }
    }
}

// The source differs from the defaults in each saved field, so a loader that stored values as it
// read them would be caught. The last case lacks a single filler byte and must still leave the
// record untouched.
TEST(CtrlParaBlock, TruncatedBlockIsRefusedAndChangesNothing)
{
    ScratchDir dir;
    CmdCtrlPara src;
    SetEverySavedField(src);
    const std::string d = SaveBlock(src, dir / "par.bin");
    // The cuts fall inside or just before the named item of the PME layout. The trajectory name's
    // length is at 383 and its text at 387 to 399, so 385 cuts the length and 392 the text. The
    // data end at 528, so 540 is already in the filler.
    struct Case {
        size_t keep;
        const char* msg;
    } cases[] = {
        {0, "* failed to locate ctrlpara header\n"},
        {7, "* failed to locate ctrlpara header\n"},
        {10,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "nblocksize, "},
        {14,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "iversion, "},
        {20,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "nblcutoff, "},
        {60,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "kapa, "},
        {300,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "nstep, "},
        {385,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "length of the trajectory file name, "},
        {392,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "trajectory file name, "},
        {470,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "exelectronicfield1.m_pos_start, "},
        {540,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "ctrlpara filler, "},
        {10239,
         "** the run-control block (TAVIRPAR) of the setup file ends before its "
         "ctrlpara filler, "},
    };
    for (const Case& c : cases) {
        CmdCtrlPara dst;
        LogCapture log;
        EXPECT_FALSE(LoadBlock(dst, dir / "in.bin", d.substr(0, c.keep), false)) << c.keep;
        const std::string text = log.text();
        EXPECT_NE(text.find(c.msg), std::string::npos) << c.keep << ": " << text;
        CmdCtrlPara fresh;
        ExpectSavedEqual(fresh, dst);
        EXPECT_FALSE(dst.exelectronicfield1.IsOk());
    }
}

TEST(CtrlParaBlock, DamagedValuesAreRefused)
{
    ScratchDir dir;
    CmdCtrlPara src;
    const std::string d = SaveBlock(src, dir / "par.bin");
    // Offsets are those of the cutoff layout: 16 is nblcutoff, 243 timestep, 363 and 367 the
    // lengths of the second and third name. One column of doubles serves both kinds of damage, as
    // the integers used fit a double exactly.
    struct Case {
        const char* what;
        size_t off;
        bool asdouble;
        double value;
        const char* msg;
    } cases[] = {
        {"magic", 0, false, 0x41414141, "* failed to locate ctrl para header\n"},
        {"NaN cutoff", 16, true, std::numeric_limits<double>::quiet_NaN(), "** invalid value nan of nblcutoff"},
        {"infinite time step", 243, true, HUGE_VAL, "** invalid value inf of timestep"},
        {"negative name length", 363, false, -5, "** invalid length -5 of the restart file name"},
        {"huge name length", 367, false, 2000000000, "ends before its energy profile name, "},
    };
    for (const Case& c : cases) {
        std::string blk = d;
        if (c.asdouble) Put<double>(blk, c.off, c.value);
        else Put<int>(blk, c.off, (int)c.value);
        CmdCtrlPara dst;
        // 99 is neither the default nor the value in the block, so the check below catches a
        // record that was reset to its defaults as well as one that was partly loaded.
        dst.nblcutoff = 99.0;
        LogCapture log;
        EXPECT_FALSE(LoadBlock(dst, dir / "in.bin", blk, false)) << c.what;
        EXPECT_NE(log.text().find(c.msg), std::string::npos) << c.what << ": " << log.text();
        EXPECT_EQ(dst.nblcutoff, 99.0) << c.what;
    }
    // the PME grid sizes (at bytes 68, 72, 76 of a PME block) are held to
    // the rule of the nonbond command; sizes to be chosen are no sizes
    src.itypeele = 0;
    const std::string pme = SaveBlock(src, dir / "pme.bin");
    // The accepted 1024 * 1024 * 1024 is 1073741824 points and the refused 1025 * 1024 * 1024 is
    // 1074790400. Sizes of -1 and 0 stay out of the product: otherwise the 0 in {-1, 0,
    // 2147483647} would hide the huge third size, which must be refused.
    struct Grid {
        int n[3];
        bool ok;
    } grids[] = {{{2147483647, 20, 20}, false}, {{1025, 1024, 1024}, false}, {{1024, 1024, 1024}, true},
                 {{-1, 2147483647, 2147483647}, false}, {{-1, 0, 2147483647}, false}, {{-1, 0, 1048576}, true}};
    for (const Grid& g : grids) {
        std::string blk = pme;
        for (int a = 0; a < 3; a++) Put<int>(blk, 68 + 4 * (size_t)a, g.n[a]);
        CmdCtrlPara dst;
        dst.nfftx = 7;
        LogCapture log;
        EXPECT_EQ(LoadBlock(dst, dir / "in.bin", blk, false), g.ok) << g.n[0] << " " << g.n[1];
        // An accepted grid is stored as it stands, -1 included; a refused one leaves the 7 set
        // before the load.
        EXPECT_EQ(dst.nfftx, g.ok ? g.n[0] : 7);
        EXPECT_EQ(log.has("** PME grid "), !g.ok) << log.text();
    }
}

// The data alone exceed 10240 bytes here, so there is no filler. Saving logs a message but still
// succeeds, and the load must find the end of the data in both byte orders.
TEST(CtrlParaBlock, LongNamesOverflowTheBlockAndStillLoad)
{
    ScratchDir dir;
    CmdCtrlPara src;
    src.trjfile = std::string(6000, 't').c_str();
    src.enefile = (std::string(5000, 'e') + ".ene").c_str();
    // A negative voltage counts as set just like a positive one, and a buffer length of 0 does not
    // make the field absent.
    src.exelectronicfield2.Init(CmdXYZCoord(0.0, 0.0, -10.0), CmdXYZCoord(0.0, 0.0, 10.0), 0.0, -0.25);
    std::string d;
    {
        LogCapture log;
        d = SaveBlock(src, dir / "par.bin");
        EXPECT_EQ(log.text(), "ctrlpara header overflow, please extend the size of header by somehow\n");
    }
    // 405 bytes up to the last fixed item, the texts of 6000 and 5004 characters, three presence
    // bytes and one field give 11476.
    EXPECT_EQ(d.size(), 405u + 6000 + 5004 + 3 + 64);
    for (bool swap : {false, true}) {
        const bool fields[3] = {false, false, true};
        const std::string data =
            (swap ? Swapped(d, BlockItems(false, {6000, 0, 5004}, fields)) : d) + std::string("\x05\x00\x00\x00", 4);
        CmdCtrlPara dst;
        int after = 0;
        ASSERT_TRUE(LoadBlock(dst, dir / "in.bin", data, swap, &after));
        EXPECT_EQ(after, 5);
        ExpectSavedEqual(src, dst);
        ExpectFieldEqual(src.exelectronicfield2, dst.exelectronicfield2);
    }
}

// Opening the full device works and writing to it fails, so this reaches the error path of the
// save without filling a disk.
TEST(CtrlParaBlock, FailedWriteIsReported)
{
    tavirtest::DeviceNodes dev;
    TAVIR_SKIP_WITHOUT_DEVICE_NODES(dev);
    FILE* fp = fopen(dev.full().c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    // This must come before any other operation on the stream, as the C standard requires of
    // setvbuf.
    setvbuf(fp, nullptr, _IONBF, 0);  // unbuffered: the first item fails
    CmdCtrlPara p;
    LogCapture log;
    EXPECT_FALSE(p.SaveSetup(fp));
    fclose(fp);
    // The text after the colon is the system's message for the failed write. The exact match also
    // shows that the failure is reported once and not again for each later item.
    EXPECT_EQ(log.text(), "** failed on writing MD control parameter: No space left on device\n");
}

}  // namespace
