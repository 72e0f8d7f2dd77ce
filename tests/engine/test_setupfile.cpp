// The system setup file of the engine: save, load, save gives the same
// bytes; a loaded engine has the arrays, tables, groups and settings of the
// saved one; a re-sorted engine writes the file of an unsorted one; damaged
// or unsupported files are refused with a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/mdcore.h"
#include "engine/mdctrlpara.h"
#include "engine_testutil.h"
#include "mdcore_testutil.h"

using namespace enginetest;

namespace {

std::string saveSetup(const CmdCore& core, const CmdCtrlPara& cp)
{
    FILE* fp = tmpfile();
    EXPECT_TRUE(core.SaveSetup(cp, fp));
    rewind(fp);
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

bool loadSetup(CmdCore* core, CmdCtrlPara* cp, const std::string& bytes, std::string* log = nullptr)
{
    FILE* fp = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), fp);
    rewind(fp);
    LogCapture cap;
    const bool ok = core->LoadSetup(fp, cp);
    fclose(fp);
    if (log) *log = cap.text();
    return ok;
}

class SetupFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeWater(m_psf, m_ff);
        m_psf.m_shakepairs = {{0, 1, 0.9572 * 0.9572}, {0, 2, 0.9572 * 0.9572}};
        m_psf.m_bRef2 = true;
        m_psf.m_atoms[3].m_ref2.y = -2.5;
        m_psf.m_atoms[3].m_imove = 1;
        m_cp.bshake = true;
        m_cp.nbcutoff = 8, m_cp.swcutoff = 6, m_cp.nblcutoff = 9;
        m_cp.timestep = 0.002;
        m_cp.trjfile = "run.trj";
        LogCapture log;
        ASSERT_TRUE(m_core.InitSystem(&m_psf, &m_ff, m_cp)) << log.text();
        ASSERT_TRUE(m_core.BuildMDSystem(&m_psf, &m_ff, m_cp)) << log.text();
        const double cell[6] = {20, 20, 20, 90, 90, 90};
        ASSERT_TRUE(m_core.m_cell.Init(0, cell));
        CmdCouplingNose g;
        g.m_qmass = 50.0;
        g.m_tref = 310.0;
        g.m_group.m_atoms = {0, 1, 2};
        g.m_state[1] = 0.25;
        m_core.m_nosegroups.push_back(g);
        m_core.m_centergroup.m_atoms = {0};
        m_core.m_curstep = 40;
        for (size_t k = 0; k < m_core.m_vx_new.size(); k++) m_core.m_vx_new[k] = 0.001 * (double)k;
        m_core.m_bvelnew_initiated = true;
    }
    CmdPSF m_psf;
    CdaZuro m_ff;
    CmdCtrlPara m_cp;
    CmdCore m_core;
};

// Reverses the engine's internal atom order, as a spatial re-sort would
// permute it.
void reverseAtoms(CmdCore& c)
{
    const int n = c.GetAtomCount();
    std::vector<int> perm((size_t)n);  // old internal -> new internal
    for (int i = 0; i < n; i++) perm[(size_t)i] = n - 1 - i;
    auto per = [&](std::vector<double>& v, int w) {
        if (v.empty()) return;
        std::vector<double> o(v);
        for (int i = 0; i < n; i++)
            for (int d = 0; d < w; d++) v[(size_t)perm[(size_t)i] * w + d] = o[(size_t)i * w + d];
    };
    per(c.m_x, 3), per(c.m_vx, 3), per(c.m_vx_new, 3), per(c.m_xref1, 3), per(c.m_xref2, 3);
    per(c.m_mass, 1), per(c.m_charge, 1), per(c.m_weight, 1), per(c.m_amass, 1);
    std::vector<int> f(c.m_ifixed), n2o(c.m_listsN2O);
    for (int i = 0; i < n; i++) {
        c.m_ifixed[(size_t)perm[(size_t)i]] = f[(size_t)i];
        c.m_listsN2O[(size_t)perm[(size_t)i]] = n2o[(size_t)i];
    }
    for (int i = 0; i < n; i++) c.m_listsO2N[(size_t)c.m_listsN2O[(size_t)i]] = i;
    int ignored = 0;
    c.m_shake.Resort(perm.data(), n, &ignored);
    c.m_nonbondterms.PermuteAtoms(perm.data(), n);
}

}  // namespace

TEST_F(SetupFileTest, SaveLoadSaveGivesTheSameBytes)
{
    const std::string a = saveSetup(m_core, m_cp);
    ASSERT_EQ(a.substr(0, 8), "TAVIRMDS");
    CmdCore loaded;
    CmdCtrlPara cp;  // other settings: the file's replace them
    std::string log;
    ASSERT_TRUE(loadSetup(&loaded, &cp, a, &log)) << log;
    EXPECT_NE(log.find(" #atoms: 4"), std::string::npos) << log;
    EXPECT_EQ(saveSetup(loaded, cp), a);

    EXPECT_EQ(cp.nbcutoff, 8.0);
    EXPECT_EQ(cp.trjfile, CmdString("run.trj"));
    EXPECT_TRUE(loaded.IsBuilt());
    EXPECT_EQ(loaded.m_curstep, 40.0);
    EXPECT_EQ(loaded.m_ndegf, m_core.m_ndegf);
    EXPECT_EQ(loaded.m_mass, m_core.m_mass);
    EXPECT_EQ(loaded.m_xref2, m_core.m_xref2);
    EXPECT_FALSE(loaded.m_bref1);
    EXPECT_EQ(loaded.m_ifixed[3], 1);
    EXPECT_TRUE(loaded.HasAtomFixed());
    EXPECT_EQ(loaded.m_shake.GetNumPairs(), 2);
    EXPECT_EQ(loaded.m_shake.m_tol, m_core.m_shake.m_tol);
    ASSERT_EQ(loaded.m_nosegroups.size(), 1u);
    EXPECT_EQ(loaded.m_nosegroups[0].m_qmass, 50.0);
    EXPECT_EQ(loaded.m_nosegroups[0].m_state[1], 0.25);
    EXPECT_EQ(loaded.m_centergroup.m_atoms, std::vector<int>{0});
    EXPECT_EQ(loaded.m_cell.m_type, 0);
    EXPECT_EQ(loaded.m_nImgGroups, m_core.m_nImgGroups);
    EXPECT_EQ(loaded.m_bondterms.m_nbonds, 2);
    for (int i = 0; i < 4; i++) EXPECT_EQ(loaded.m_listsN2O[(size_t)i], i);
    EXPECT_EQ(loaded.m_vx_new, m_core.m_vx_new);
    EXPECT_EQ(std::vector<double>(loaded.m_x.begin(), loaded.m_x.begin() + 12),
              std::vector<double>(m_core.m_x.begin(), m_core.m_x.begin() + 12));
}

TEST_F(SetupFileTest, LoadedEngineGivesTheSameEnergy)
{
    CmdCore loaded;
    CmdCtrlPara cp;
    ASSERT_TRUE(loadSetup(&loaded, &cp, saveSetup(m_core, m_cp)));
    const double want = m_core.DoEnergy(m_cp, 0);
    EXPECT_EQ(loaded.DoEnergy(cp, 0), want);
    for (int k = 0; k < 12; k++) EXPECT_EQ(loaded.m_grad[k], m_core.m_grad[k]) << k;
}

TEST_F(SetupFileTest, ResortedEngineWritesTheSameFile)
{
    const std::string a = saveSetup(m_core, m_cp);
    reverseAtoms(m_core);
    ASSERT_EQ(m_core.m_listsN2O[0], 3);
    EXPECT_EQ(saveSetup(m_core, m_cp), a);
}

TEST_F(SetupFileTest, ByteReversedRunControlAndCountsAreRead)
{
    // the whole-file byte-reversed copy is made by the independent reader of
    // the cross-check; here the stamp alone: a stamp of neither order fails
    std::string a = saveSetup(m_core, m_cp);
    const double bad = 3.0;
    memcpy(&a[8], &bad, 8);
    CmdCore loaded;
    CmdCtrlPara cp;
    std::string log;
    EXPECT_FALSE(loadSetup(&loaded, &cp, a, &log));
    EXPECT_NE(log.find("no proper machine stamp"), std::string::npos) << log;
}

// The engine's restraints (one with the reference it took at its first
// evaluation) and reaction coordinates travel in the file: the loaded engine
// has them and evaluates them to the same energy and gradient; a record
// whose atom lies beyond the engine is refused.
TEST_F(SetupFileTest, RestraintsAndCoordinatesTravel)
{
    CmdReactCoord d;
    d.m_itype = CmdReactCoord::RC_DIST;
    d.m_groups.resize(2);
    d.m_groups[0].m_atoms = {0, 1};
    d.m_groups[1].m_atoms = {2};  // atom 3 has no mass
    d.m_kforce = 4.0;  // no reference: taken at the first evaluation
    CmdReactCoord p;
    p.m_itype = CmdReactCoord::RC_ZRANGE;
    p.m_groups.resize(1);
    p.m_groups[0].m_atoms = {1, 2};
    p.m_kforce = 3.0;
    p.m_refval = 5.0, p.m_upper = 6.0, p.m_bRefSet = true;
    CmdReactCoord r;
    r.m_itype = CmdReactCoord::RC_RGY;
    r.m_groups.resize(1);
    r.m_groups[0].m_atoms = {0, 1, 2, 3};
    r.m_name = "rg";
    m_core.m_restraints = {d, p};
    m_core.m_reactcoords = {r};
    {
        LogCapture quiet;
        m_core.DoEnergy(m_cp, 0);
    }
    ASSERT_TRUE(m_core.m_restraints[0].m_bRefSet);
    for (int k = 0; k < 3; k++) m_core.m_x[3 * (size_t)m_core.m_listsO2N[2] + k] += 0.3;  // off the reference
    const double want = m_core.DoEnergy(m_cp, 0);
    EXPECT_GT(m_core.m_ene[ENE_RESTRAINTEI], 0.0);
    EXPECT_GT(m_core.m_ene[ENE_RESTRAINTEE], 0.0);
    const std::string a = saveSetup(m_core, m_cp);
    CmdCore loaded;
    CmdCtrlPara cp;
    std::string log;
    ASSERT_TRUE(loadSetup(&loaded, &cp, a, &log)) << log;
    EXPECT_NE(log.find(" loading restrain dist\n"), std::string::npos) << log;
    ASSERT_EQ(loaded.m_restraints.size(), 2u);
    ASSERT_EQ(loaded.m_reactcoords.size(), 1u);
    EXPECT_EQ(loaded.m_restraints[0].m_refval, m_core.m_restraints[0].m_refval);
    EXPECT_EQ(loaded.m_reactcoords[0].m_name, CmdString("rg"));
    EXPECT_EQ(saveSetup(loaded, cp), a);
    EXPECT_EQ(loaded.DoEnergy(cp, 0), want);
    EXPECT_EQ(loaded.m_ene[ENE_RESTRAINTEI], m_core.m_ene[ENE_RESTRAINTEI]);
    EXPECT_EQ(loaded.m_ene[ENE_RESTRAINTEE], m_core.m_ene[ENE_RESTRAINTEE]);
    EXPECT_EQ(loaded.m_reactcoords[0].m_value, m_core.m_reactcoords[0].m_value);
    for (int k = 0; k < 12; k++) EXPECT_EQ(loaded.m_grad[k], m_core.m_grad[k]) << k;

    // the first restraint's second group holds atom 2: atom 4 is refused
    const size_t ctrl = 20 + 10240;
    const size_t atom = ctrl + 68 + 4 + 4 + (4 + 8 + 4) + 4;
    int32_t v = 0;
    memcpy(&v, &a[atom], 4);
    ASSERT_EQ(v, 2);
    std::string bad = a;
    v = 4;
    memcpy(&bad[atom], &v, 4);
    CmdCore refused;
    EXPECT_FALSE(loadSetup(&refused, &cp, bad, &log));
    EXPECT_NE(log.find("**"), std::string::npos) << log;
}

// Unsupported or damaged files: each refused with its message.
TEST_F(SetupFileTest, UnsupportedAndDamagedFilesAreRefused)
{
    const std::string a = saveSetup(m_core, m_cp);
    const size_t ctrl = 20 + 10240;  // frame head and run-control block
    auto withI32 = [&](size_t at, int32_t v) {
        std::string s = a;
        memcpy(&s[at], &v, 4);
        return s;
    };
    // the state block's Nose-Hoover count raised above the engine's one group
    std::string moreNose = a.substr(0, a.size() - 8 - 32);
    const int32_t two = 2, zero = 0;
    moreNose.append((const char*)&two, 4).append(64, '\0').append((const char*)&zero, 4);
    const size_t stateStart = a.rfind("TAVIRRST");
    struct tcase_ {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"wrong magic", "TAVIRXYZ" + a.substr(8), "not a valid TAVIR setup file"},
        {"atom count negative", withI32(ctrl, -1), "** bad number of atoms"},
        {"atom count huge", withI32(ctrl, 2147483647), "** bad number of atoms"},
        {"cell type 3", withI32(ctrl + 16, 3), "** bad type of PBC unit cell"},
        {"restraint count negative", withI32(ctrl + 68, -1), "** bad number of restraints in setup file: -1"},
        {"restraint count huge", withI32(ctrl + 68, 2147483647), "** bad number of restraints"},
        // after it the centre group: count 1, atom 0, its name (empty)
        {"coordinate count huge", withI32(ctrl + 68 + 16, 1 << 30), "** bad number of reactcoord"},
        {"without the state block", a.substr(0, stateStart), "without its closing state block"},
        {"state for another atom count", withI32(stateStart + 16, 5), "# of atoms is 5 != 4 required"},
        {"more Nose-Hoover groups in the state", moreNose, "Nose-Hoover group states for 1 groups"},
        {"run-control text length huge",
         withI32(20 + 8 + 8 + 44 + 5 + 16 + 26 + 16 + 88 + 48 + 20 + 16 + 20 + 32 + 12, 2147483647),
         "ends before its trajectory file name"},
    };
    for (tcase_& c : cases) {
        CmdCore loaded;
        CmdCtrlPara cp;
        std::string log;
        EXPECT_FALSE(loadSetup(&loaded, &cp, c.bytes, &log)) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
    }
}

// The setup file holds an atom as fixed (1) or free (0), and so does the
// engine: a system atom with another move flag (-1, the lone pair of a
// CHARMM file; 2) builds no engine, so no file is saved that the loader
// refuses.  The fixed atom of the fixture travels (SaveLoadSave).
TEST(SetupFileFlags, OnlyFixedOrFreeAtomsBuildAnEngine)
{
    for (int flag : {-1, 2}) {
        CmdPSF psf;
        CdaZuro ff;
        makeWater(psf, ff);
        psf.m_atoms[1].m_imove = flag;
        CmdCore core;
        CmdCtrlPara cp;
        LogCapture log;
        EXPECT_FALSE(core.InitSystem(&psf, &ff, cp)) << flag;
        EXPECT_TRUE(log.has("has the move flag " + std::to_string(flag) + ", where 0 (free) or 1 (fixed) is due"))
            << log.text();
        EXPECT_EQ(log.has("lone pair"), flag == -1);
        EXPECT_EQ(core.GetAtomCount(), 0);
    }
}

TEST_F(SetupFileTest, AtomsInNoImageGroupAreGroupedOnLoad)
{
    // a file whose image groups leave atoms out (groups made before atoms
    // were added): the loaded engine groups those atoms by its bonds, a
    // molecule bonded to a grouped atom joining that atom's group
    using Lists = std::vector<std::vector<int>>;
    struct tcase_ {
        Lists saved, loaded;
        const char* line;  // "" for none
    };
    const tcase_ cases[] = {
        {{{0, 1, 2}, {3}}, {{0, 1, 2}, {3}}, ""},
        {{{0, 1, 2}}, {{0, 1, 2}, {3}}, "1 atoms in no image group: 1 image groups added, one per bond-connected molecule\n"},
        {{}, {{0, 1, 2}, {3}}, "4 atoms in no image group: 2 image groups added, one per bond-connected molecule\n"},
        {{{3}, {2}},
         {{3}, {2, 0, 1}},
         "2 atoms in no image group: 0 image groups added, one per bond-connected molecule; 2 atoms joined the groups "
         "of the molecules they are bonded to\n"},
    };
    for (const tcase_& c : cases) {
        m_core.m_ImgGroupsData.clear();
        for (const std::vector<int>& g : c.saved)
            m_core.m_ImgGroupsData.insert(m_core.m_ImgGroupsData.end(), g.begin(), g.end());
        m_core.m_nImgGroups = (int)c.saved.size();
        m_core.m_nImgGroupsData = (int)m_core.m_ImgGroupsData.size();
        m_core.m_ImgGroups.clear();
        int at = 0;
        for (const std::vector<int>& g : c.saved) {
            m_core.m_ImgGroups.push_back({(int)g.size(), m_core.m_ImgGroupsData.data() + at});
            at += (int)g.size();
        }
        CmdCore loaded;
        CmdCtrlPara cp;
        std::string log;
        ASSERT_TRUE(loadSetup(&loaded, &cp, saveSetup(m_core, m_cp), &log)) << log;
        Lists got;
        for (int g = 0; g < loaded.m_nImgGroups; g++)
            got.emplace_back(loaded.m_ImgGroups[(size_t)g].atoms,
                             loaded.m_ImgGroups[(size_t)g].atoms + loaded.m_ImgGroups[(size_t)g].count);
        EXPECT_EQ(got, c.loaded);
        EXPECT_EQ(loaded.m_nImgGroupsData, 4);
        if (*c.line)
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("in no image group"), std::string::npos) << log;
    }
}
