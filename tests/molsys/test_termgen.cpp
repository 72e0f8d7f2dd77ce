// Angles and dihedrals generated from bonds, the declared-versus-implied
// check, and the canonical order of dihedrals and impropers.  The small
// cases are hand-made chains whose expected terms follow from the pairing
// rules; the real systems (../shared/data, CHARMM PSFs of proteins in
// vacuum, term counts from the oracle's reference-energies.json) check that
// regenerating every angle and dihedral from the bonds alone gives back
// exactly the lists CHARMM wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys_testutil.h"
#include "read_testutil.h"

using molsystest::LogCapture;

namespace {

CmdPSF atoms(int n)
{
    CmdPSF psf;
    for (int k = 0; k < n; ++k) molsystest::addAtom(&psf, {1.0 * k, 0, 0, 12.0, 0.0, 1.7, "S", 1});
    return psf;
}

typedef std::vector<std::vector<int>> Terms;

Terms anglesOf(const CmdPSF& psf)
{
    Terms t;
    for (const CmdPSF_Angl& a : psf.m_angls) t.push_back({a.m_i, a.m_j, a.m_k});
    return t;
}

Terms dihesOf(const CmdPSF& psf)
{
    Terms t;
    for (const CmdPSF_Dihe& d : psf.m_dihes) t.push_back({d.m_i, d.m_j, d.m_k, d.m_l});
    return t;
}

Terms imprsOf(const CmdPSF& psf)
{
    Terms t;
    for (const CmdPSF_Impr& d : psf.m_imprs) t.push_back({d.m_i, d.m_j, d.m_k, d.m_l});
    return t;
}

// a chain 0-1-...-(n-1) built bond by bond with generation
CmdPSF generatedChain(int n)
{
    CmdPSF psf = atoms(n);
    for (int k = 0; k + 1 < n; ++k) CmdPSF_Editor(psf).AddBond(k, k + 1, true);
    return psf;
}

}  // namespace

// Bonds 1-2 and 3-4, then 2-3: angle 1-2-3 (from bond 1-2) and 4-3-2 (from
// bond 3-4) in that order, then dihedral 4-3-2-1, which sorts to 1-2-3-4.
TEST(TermGen, AddBondBridgingTwoBonds)
{
    CmdPSF psf = atoms(5);
    psf.m_bonds = {CmdPSF_Bond(1, 2), CmdPSF_Bond(3, 4)};
    CmdPSF_Editor(psf).AddBond(2, 3, true);
    ASSERT_EQ(psf.GetBondCount(), 3);
    EXPECT_EQ(psf.m_bonds[2].m_i, 2);
    EXPECT_EQ(psf.m_bonds[2].m_j, 3);
    EXPECT_EQ(psf.m_bonds[2].m_itype, -1);
    EXPECT_EQ(anglesOf(psf), (Terms{{1, 2, 3}, {4, 3, 2}}));
    for (const CmdPSF_Angl& a : psf.m_angls) EXPECT_EQ(a.m_itype, -1);
    EXPECT_EQ(dihesOf(psf), (Terms{{4, 3, 2, 1}}));
    EXPECT_TRUE(psf.m_dihes[0].m_itypes.empty());
    psf.SortDihes();
    EXPECT_EQ(dihesOf(psf), (Terms{{1, 2, 3, 4}}));
}

TEST(TermGen, AddBondWithoutGenerationOnlyAddsTheBond)
{
    CmdPSF psf = generatedChain(4);
    const Terms angls = anglesOf(psf), dihes = dihesOf(psf);
    CmdPSF_Editor(psf).AddBond(3, 0, false);
    EXPECT_EQ(psf.GetBondCount(), 4);
    EXPECT_EQ(anglesOf(psf), angls);
    EXPECT_EQ(dihesOf(psf), dihes);
}

// A bond added again brings its angles and dihedrals again; the new angles
// pair with each other and with their older equals, so one dihedral comes
// three times.
TEST(TermGen, AddBondTwiceDuplicatesTerms)
{
    CmdPSF psf = generatedChain(4);
    ASSERT_EQ(anglesOf(psf), (Terms{{0, 1, 2}, {1, 2, 3}}));
    ASSERT_EQ(dihesOf(psf), (Terms{{0, 1, 2, 3}}));
    CmdPSF_Editor(psf).AddBond(1, 2, true);
    EXPECT_EQ(psf.GetBondCount(), 4);
    EXPECT_EQ(anglesOf(psf), (Terms{{0, 1, 2}, {1, 2, 3}, {0, 1, 2}, {3, 2, 1}}));
    EXPECT_EQ(dihesOf(psf), (Terms{{0, 1, 2, 3}, {3, 2, 1, 0}, {0, 1, 2, 3}, {0, 1, 2, 3}}));
    psf.SortDihes();
    EXPECT_EQ(dihesOf(psf), (Terms(4, {0, 1, 2, 3})));
}

// A three-membered ring gives its angles but no dihedral: the outer atoms
// of every candidate coincide.
TEST(TermGen, TriangleGivesNoDihedral)
{
    CmdPSF psf = atoms(3);
    CmdPSF_Editor(psf).AddBond(0, 1, true);
    CmdPSF_Editor(psf).AddBond(1, 2, true);
    CmdPSF_Editor(psf).AddBond(2, 0, true);
    EXPECT_EQ(psf.GetAnglCount(), 3);
    EXPECT_EQ(psf.GetDiheCount(), 0);
}

TEST(TermGen, DihedralsForAngleRanges)
{
    // angles 0-1-2, 1-2-3 are old; 2-3-4 and 3-4-5 new
    CmdPSF psf = atoms(6);
    psf.m_angls = {CmdPSF_Angl(0, 1, 2), CmdPSF_Angl(1, 2, 3), CmdPSF_Angl(2, 3, 4), CmdPSF_Angl(3, 4, 5)};
    struct Case {
        int s, e;
        bool among;
        Terms want;
    };
    const std::vector<Case> cases = {
        {2, 4, true, {{2, 3, 4, 5}, {1, 2, 3, 4}}},
        {2, 4, false, {{1, 2, 3, 4}}},
        {2, 2, true, {}},
        {3, 2, true, {}},
        // an end beyond the list stops at the list's end
        {3, 99, true, {{2, 3, 4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.s << " " << c.e << " " << c.among);
        CmdPSF p = psf;
        CmdPSF_Editor(p).BuildDihedralsForAngles(c.s, c.e, c.among);
        EXPECT_EQ(dihesOf(p), c.want);
    }
    std::vector<CmdPSF_Dihe> all = {CmdPSF_Dihe(9, 9, 9, 9)};
    psf.BuildDihesFromAngls(psf.m_angls, all);
    EXPECT_EQ(all.size(), 3u);
}

TEST(TermGen, SortDihedralsAndImpropers)
{
    CmdPSF psf = atoms(10);
    psf.m_dihes = {CmdPSF_Dihe(9, 5, 4, 2), CmdPSF_Dihe(1, 2, 3, 4), CmdPSF_Dihe(2, 4, 5, 9)};
    psf.m_dihes[0].m_itypes = {7};
    psf.SortDihes();
    EXPECT_EQ(dihesOf(psf), (Terms{{1, 2, 3, 4}, {2, 4, 5, 9}, {2, 4, 5, 9}}));
    // the type list moved with its dihedral
    EXPECT_TRUE(psf.m_dihes[1].m_itypes == std::vector<int>{7} || psf.m_dihes[2].m_itypes == std::vector<int>{7});

    psf.m_imprs = {CmdPSF_Impr(7, 3, 2, 1), CmdPSF_Impr(2, 9, 0, 1), CmdPSF_Impr(2, 8, 0, 1)};
    psf.SortImprs();
    EXPECT_EQ(imprsOf(psf), (Terms{{2, 8, 0, 1}, {2, 9, 0, 1}, {7, 3, 2, 1}}));

    CmdPSF empty;
    empty.SortDihes();
    empty.SortImprs();
    EXPECT_EQ(empty.GetDiheCount(), 0);
}

TEST(TermGen, CheckWarnings)
{
    struct Case {
        const char* what;
        void (*edit)(CmdPSF*);
        std::string log;
    };
    const std::vector<Case> cases = {
        {"generated", [](CmdPSF*) {}, ""},
        {"angle twice",
         [](CmdPSF* p) { p->m_angls.push_back(CmdPSF_Angl(2, 1, 0)); },
         "* Warning: There are #1 duplicate angles in declaration\n"
         "* Warning: There are #2 angles, but only 3 declared\n"},
        {"dihedral twice",
         [](CmdPSF* p) { p->m_dihes.push_back(CmdPSF_Dihe(3, 2, 1, 0)); },
         "* Warning: There are #1 duplicate dihedrals in declaration\n"
         "* Warning: There are #1 dihedrals, but only 2 declared\n"},
        {"angle missing", [](CmdPSF* p) { p->m_angls.pop_back(); },
         "* Warning: There are #2 angles, but only 1 declared\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdPSF psf = generatedChain(4);
        c.edit(&psf);
        LogCapture log;
        psf.BuildRealAnglDiheAndCheck();
        EXPECT_EQ(log.text(), c.log);
    }
}

// ------------------------------------------------------------ real systems

namespace {


// counts of the oracle's first reference run: "topology": {..., "key": n, ...}
// The count key of the first run's "topology" object; -1 when absent.
int topologyCount(const tavirtest::Json& json, const char* key)
{
    const tavirtest::Json* top = json.findFirst("topology");
    const tavirtest::Json* v = top ? top->get(key) : nullptr;
    return v && v->kind == tavirtest::Json::Number ? (int)v->number : -1;
}

Terms canonicalAngles(const std::vector<CmdPSF_Angl>& v)
{
    Terms t;
    for (CmdPSF_Angl a : v) {
        a.Sort();
        t.push_back({a.m_i, a.m_j, a.m_k});
    }
    std::sort(t.begin(), t.end());
    return t;
}

Terms canonicalDihes(CmdPSF psf)
{
    psf.SortDihes();
    return dihesOf(psf);
}

}  // namespace

TEST(TermGenRealData, RegeneratedFromBondsAsCharmmWrote)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string data = tavirtest::sharedDataDir();
    struct Sys {
        const char* dir;
        const char* psf;
        const char* top;
    };
    const std::vector<Sys> systems = {
        {"ala_ala_ala", "ala_ala_ala.psf", "ala_ala_ala/top_all22_prot.inp"},
        {"ala2_vac", "step1_pdbreader.psf", "aa20_vac/top_all36_prot.rtf"},
        {"aa20_vac", "step1_pdbreader.psf", "aa20_vac/top_all36_prot.rtf"},
        {"adk", "adk.psf", "adk/top_all27_prot_na.rtf"},
    };
    for (const Sys& s : systems) {
        SCOPED_TRACE(s.dir);
        tavirtest::Json json;
        std::string err;
        ASSERT_TRUE(tavirtest::readJsonFile(data + "/" + s.dir + "/reference-energies.json", &json, &err)) << err;
        const int nangl = topologyCount(json, "angles"), ndihe = topologyCount(json, "dihedrals");
        ASSERT_GT(nangl, 0);
        ASSERT_GT(ndihe, 0);

        CdaZuro ff;
        CmdPSF psf;
        {
            LogCapture log;
            ff.ReadTopsCharmm((data + "/" + s.top).c_str(), false);
            ASSERT_TRUE(psf.LoadCharmmPSF((data + "/" + s.dir + "/" + s.psf).c_str(), &ff)) << log.text();
        }
        ASSERT_EQ(psf.GetAnglCount(), nangl);
        ASSERT_EQ(psf.GetDiheCount(), ndihe);
        {
            LogCapture log;
            psf.BuildRealAnglDiheAndCheck();
            EXPECT_EQ(log.text(), "");
        }

        CmdPSF gen = psf;
        gen.m_bonds.clear();
        gen.m_angls.clear();
        gen.m_dihes.clear();
        for (const CmdPSF_Bond& b : psf.m_bonds) CmdPSF_Editor(gen).AddBond(b.m_i, b.m_j, true);
        EXPECT_EQ(gen.GetAnglCount(), nangl);
        EXPECT_EQ(gen.GetDiheCount(), ndihe);
        EXPECT_TRUE(canonicalAngles(gen.m_angls) == canonicalAngles(psf.m_angls));
        EXPECT_TRUE(canonicalDihes(gen) == canonicalDihes(psf));
    }
}
