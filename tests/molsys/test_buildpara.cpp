// Parameter assignment of a molecular system against a force field: the
// indices it writes, the message and the stop at the first record it cannot
// serve, the report of atoms left without type.  The comparison on the real
// systems of the shared data is in test_buildpara_crosscheck.cpp.
//
// The small system is written here by hand; its force field is the
// hand-written CHARMM-format pair tests/forcefield/data/mini.rtf and
// mini.prm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys_testutil.h"

using molsystest::LogCapture;

namespace {

std::string ffFixture(const std::string& name)
{
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));       // tests/molsys
    here = here.substr(0, here.find_last_of('/'));       // tests
    return here + "/forcefield/data/" + name;
}

bool has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

void loadMini(CdaZuro* ff)
{
    LogCapture log;
    ASSERT_TRUE(ff->ReadTopsCharmm(ffFixture("mini.rtf").c_str(), false)) << log.text();
    ASSERT_TRUE(ff->ReadRaraCharmmPara(ffFixture("mini.prm").c_str(), false)) << log.text();
}

// A peptide stretch C(-1) N HN CA HA C O N(+1) CA(+1) with the types of
// mini.rtf; each term kind is present and every term has an entry in
// mini.prm.
void makeSystem(CmdPSF* psf)
{
    struct {
        const char* name;
        const char* type;
        int resid;
    } atoms[] = {{"C", "C", 1},  {"N", "NH1", 2}, {"HN", "HN", 2}, {"CA", "CT1", 2}, {"HA", "HA", 2},
                 {"C", "C", 2},  {"O", "O", 2},   {"N", "NH1", 3}, {"CA", "CT1", 3}};
    for (const auto& a : atoms) {
        CmdPSF_Atom r;
        r.m_name = a.name;
        r.m_typename = a.type;
        r.m_resname = "ALA";
        r.m_segname = "P";
        r.m_resid = a.resid;
        r.m_index = psf->GetAtomCount();
        const double p[3] = {1.0 * r.m_index, 0.5, -0.25};
        r.SetCrd(p);
        psf->m_atoms.push_back(r);
    }
    // bond 4 (CA-C) has two entries in mini.prm, bond 5 is C-O
    const int bonds[][2] = {{0, 1}, {1, 2}, {1, 3}, {3, 4}, {3, 5}, {5, 6}, {5, 7}, {7, 8}};
    for (const auto& b : bonds) psf->m_bonds.push_back(CmdPSF_Bond(b[0], b[1]));
    // angle 1 is C-N-HN; angle 5 (CA-C-O) carries a Urey-Bradley term
    const int angls[][3] = {{0, 1, 3}, {0, 1, 2}, {2, 1, 3}, {1, 3, 5}, {4, 3, 5},
                            {3, 5, 6}, {3, 5, 7}, {6, 5, 7}, {5, 7, 8}, {1, 3, 4}};
    for (const auto& a : angls) psf->m_angls.push_back(CmdPSF_Angl(a[0], a[1], a[2]));
    // 0 and 1 through the X-CT1-NH1-X wildcard; 2 through X-CT1-C-X; 3 the
    // two-term CT1-C-NH1-CT1 entry; 4 the single O-C-NH1-CT1 entry
    const int dihes[][4] = {{0, 1, 3, 5}, {2, 1, 3, 5}, {1, 3, 5, 7}, {3, 5, 7, 8}, {6, 5, 7, 8}};
    for (const auto& d : dihes) psf->m_dihes.push_back(CmdPSF_Dihe(d[0], d[1], d[2], d[3]));
    // 0 the exact NH1-C-CT1-HN entry; 1 through O-X-X-C (ends reversed)
    psf->m_imprs.push_back(CmdPSF_Impr(1, 0, 3, 2));
    psf->m_imprs.push_back(CmdPSF_Impr(5, 3, 7, 6));
    psf->m_cmaps.push_back(CmdPSF_Cmap(0, 1, 3, 5, 1, 3, 5, 7));
}

// How far an assignment got: the first record of each list that is still
// unassigned (the list length when all are assigned).
struct Reach {
    int atoms, bonds, angls, dihes, imprs, cmaps;
};

Reach reach(const CmdPSF& psf)
{
    auto firstAtom = [&]() {
        for (int k = 0; k < psf.GetAtomCount(); k++)
            if (psf.m_atoms[k].m_itype < 0) return k;
        return psf.GetAtomCount();
    };
    auto first = [](const auto& list, const std::function<bool(size_t)>& set) {
        for (size_t k = 0; k < list.size(); k++)
            if (!set(k)) return (int)k;
        return (int)list.size();
    };
    Reach r;
    r.atoms = firstAtom();
    r.bonds = first(psf.m_bonds, [&](size_t k) { return psf.m_bonds[k].m_itype >= 0; });
    r.angls = first(psf.m_angls, [&](size_t k) { return psf.m_angls[k].m_itype >= 0; });
    r.dihes = first(psf.m_dihes, [&](size_t k) { return !psf.m_dihes[k].m_itypes.empty(); });
    r.imprs = first(psf.m_imprs, [&](size_t k) { return !psf.m_imprs[k].m_itypes.empty(); });
    r.cmaps = first(psf.m_cmaps, [&](size_t k) { return psf.m_cmaps[k].m_itype >= 0; });
    return r;
}

// Removes the entries of one list of the force field for which pred holds.
template <class T, class P>
void erase(std::vector<T>& list, P pred)
{
    size_t n = list.size();
    for (size_t k = n; k > 0; k--)
        if (pred(list[k - 1])) list.erase(list.begin() + (long)(k - 1));
    ASSERT_LT(list.size(), n) << "the edit removed nothing";
}

bool is(const CmdPSF_TypeName& name, const char* text)
{
    return name == CmdPSF_TypeName(text);
}

}  // namespace

TEST(BuildPara, AssignsEveryAtomAndTerm)
{
    CdaZuro ff;
    ASSERT_NO_FATAL_FAILURE(loadMini(&ff));
    CmdPSF psf;
    makeSystem(&psf);
    LogCapture log;
    ASSERT_TRUE(psf.BuildPara(&ff)) << log.text();
    EXPECT_EQ(log.text(), "");

    const struct {
        const char* type;
        double radius;  // Rmin/2 of the NONBONDED line, A
    } atoms[] = {{"C", 2.0},  {"NH1", 1.85}, {"HN", 0.2245}, {"CT1", 2.0}, {"HA", 1.32},
                 {"C", 2.0},  {"O", 1.70},   {"NH1", 1.85},  {"CT1", 2.0}};
    for (int k = 0; k < 9; k++) {
        EXPECT_EQ(psf.m_atoms[k].m_itype, ff.GetTypeAtom(atoms[k].type)) << k;
        EXPECT_DOUBLE_EQ(psf.m_atoms[k].m_radius, atoms[k].radius) << k;
    }
    // CA-C: the later of two entries
    const CdaZuro_Bond& cac = ff.m_bonds[psf.m_bonds[4].m_itype];
    EXPECT_DOUBLE_EQ(cac.m_k, 251.0);
    const CdaZuro_Angl& cao = ff.m_angls[psf.m_angls[5].m_itype];
    EXPECT_TRUE(cao.HasUreyBradley());
    EXPECT_DOUBLE_EQ(cao.m_kub, 20.0);
    EXPECT_FALSE(ff.m_angls[psf.m_angls[1].m_itype].HasUreyBradley());

    const std::vector<std::vector<const char*>> dihe = {
        {"X", "CT1", "NH1", "X"}, {"X", "CT1", "NH1", "X"}, {"X", "CT1", "C", "X"},
        {"CT1", "C", "NH1", "CT1"}, {"O", "C", "NH1", "CT1"}};
    const size_t nterms[] = {1, 1, 1, 2, 1};
    for (size_t k = 0; k < dihe.size(); k++) {
        ASSERT_EQ(psf.m_dihes[k].m_itypes.size(), nterms[k]) << k;
        for (int e : psf.m_dihes[k].m_itypes) {
            const CdaZuro_Dihe& d = ff.m_dihes[e];
            EXPECT_TRUE(is(d.m_type1, dihe[k][0]) && is(d.m_type2, dihe[k][1]) && is(d.m_type3, dihe[k][2]) &&
                        is(d.m_type4, dihe[k][3]))
                << k;
        }
    }
    EXPECT_DOUBLE_EQ(ff.m_dihes[psf.m_dihes[3].m_itypes[1]].m_n, 2);  // the terms in file order
    ASSERT_EQ(psf.m_imprs[0].m_itypes.size(), 1u);
    EXPECT_DOUBLE_EQ(ff.m_imprs[psf.m_imprs[0].m_itypes[0]].m_k, 21.0);   // exact beats the wildcard
    EXPECT_DOUBLE_EQ(ff.m_imprs[psf.m_imprs[1].m_itypes[0]].m_k, 120.0);  // O X X C
    EXPECT_EQ(psf.m_cmaps[0].m_itype, 0);

    EXPECT_EQ(psf.CheckBadAtoms(&ff), 0);
    EXPECT_EQ(log.text(), "");

    // typed atoms without any bonded term
    CmdPSF bare;
    bare.m_atoms = psf.m_atoms;
    for (auto& a : bare.m_atoms) a.m_itype = -1;
    EXPECT_TRUE(bare.BuildPara(&ff));
    EXPECT_EQ(reach(bare).atoms, 9);
}

// Each row takes away what one record needs, on a system whose every index
// was assigned before; the row's message is the only one, the records
// before the failing one are assigned and every later one is back at -1.
// Every row except the last also breaks the CMAP term, which the stop at
// the first failure must leave unreported.
TEST(BuildPara, FirstFailureIsReportedAndEndsTheAssignment)
{
    const char* const CMAPMSG = "Error #0, no Cmap type";
    struct Row {
        const char* what;
        std::function<void(CmdPSF&, CdaZuro&)> edit;
        const char* message;
        Reach reached;
    };
    const std::vector<Row> rows = {
        {"unknown atom type, twice",
         [](CmdPSF& p, CdaZuro&) {
             p.m_atoms[4].m_typename = "ZZZ";
             p.m_atoms[6].m_typename = "ZZZ";
         },
         "*Error, #4, no atom type \"ZZZ\" found in FF parameters\n", {4, 0, 0, 0, 0, 0}},
        {"atom type without van der Waals entry",
         [](CmdPSF& p, CdaZuro& f) {
             f.AddParaType("HX", 1.008, 0, 0, 0);
             p.m_atoms[4].m_typename = "HX";
         },
         "** no VdW type for atom 4 type HX\n", {5, 0, 0, 0, 0, 0}},
        {"bond", [](CmdPSF&, CdaZuro& f) { erase(f.m_bonds, [](const CdaZuro_Bond& e) { return is(e.m_type1, "C") && is(e.m_type2, "O"); }); },
         "Error #5, no bond type \"C\" -- \"O\" found in FF parameters for atom C and O\n", {9, 5, 0, 0, 0, 0}},
        {"angle",
         [](CmdPSF&, CdaZuro& f) { erase(f.m_angls, [](const CdaZuro_Angl& e) {
                 return is(e.m_type1, "HN") && is(e.m_type2, "NH1") && is(e.m_type3, "C");
             }); },
         "Error #1, no angle type \"C\" -- \"NH1\" -- \"HN\" found in FF parameters\n", {9, 8, 1, 0, 0, 0}},
        {"dihedral",
         [](CmdPSF&, CdaZuro& f) {
             erase(f.m_dihes, [](const CdaZuro_Dihe& e) { return is(e.m_type2, "CT1") && is(e.m_type3, "C"); });
         },
         "Error #2, no dihedral type \"NH1\" -- \"CT1\" -- \"C\" -- \"NH1\" found in FF parameters\n",
         {9, 8, 10, 2, 0, 0}},
        {"improper",
         [](CmdPSF&, CdaZuro& f) {
             erase(f.m_imprs, [](const CdaZuro_Impr& e) { return is(e.m_type1, "O") && is(e.m_type4, "C"); });
         },
         "Error #1, no improper dihedral type \"C\" -- \"CT1\" -- \"NH1\" -- \"O\" found in FF parameters\n",
         {9, 8, 10, 5, 1, 0}},
        {"cross term", [](CmdPSF&, CdaZuro& f) { f.m_cmaps.clear(); },
         "Error #0, no Cmap type \"C\" -- \"NH1\" -- \"CT1\" -- \"C\" -- \"NH1\" -- \"CT1\" -- \"C\" -- \"NH1\" found "
         "in FF parameters\n* the topology gave the system cross terms (CMAP) that the parameter files loaded have no "
         "CMAP entry for: load the parameter file with the CMAP section of the force field (loadprm ... append), or, "
         "to go without CMAP, build the system from a copy of the topology without its CMAP lines\n",
         {9, 8, 10, 5, 2, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CdaZuro ff;
        ASSERT_NO_FATAL_FAILURE(loadMini(&ff));
        CmdPSF psf;
        makeSystem(&psf);
        ASSERT_TRUE(psf.BuildPara(&ff));
        const double radius4 = psf.m_atoms[4].m_radius;
        row.edit(psf, ff);
        const bool last = std::string(row.message).find(CMAPMSG) == 0;
        if (!last) ff.m_cmaps.clear();

        LogCapture log;
        EXPECT_FALSE(psf.BuildPara(&ff));
        const std::string text = log.text();
        EXPECT_EQ(text, row.message);
        if (!last) EXPECT_FALSE(has(text, CMAPMSG));
        const Reach r = reach(psf);
        EXPECT_EQ(r.atoms, row.reached.atoms);
        EXPECT_EQ(r.bonds, row.reached.bonds);
        EXPECT_EQ(r.angls, row.reached.angls);
        EXPECT_EQ(r.dihes, row.reached.dihes);
        EXPECT_EQ(r.imprs, row.reached.imprs);
        EXPECT_EQ(r.cmaps, row.reached.cmaps);
        // nothing after the failing record keeps an earlier index
        for (int k = r.atoms; k < psf.GetAtomCount(); k++) EXPECT_EQ(psf.m_atoms[k].m_itype, -1) << k;
        for (size_t k = r.bonds; k < psf.m_bonds.size(); k++) EXPECT_EQ(psf.m_bonds[k].m_itype, -1) << k;
        for (size_t k = r.angls; k < psf.m_angls.size(); k++) EXPECT_EQ(psf.m_angls[k].m_itype, -1) << k;
        for (size_t k = r.dihes; k < psf.m_dihes.size(); k++) EXPECT_TRUE(psf.m_dihes[k].m_itypes.empty()) << k;
        for (size_t k = r.imprs; k < psf.m_imprs.size(); k++) EXPECT_TRUE(psf.m_imprs[k].m_itypes.empty()) << k;
        if (row.reached.atoms == 5) {
            // the type is set, the radius is not
            EXPECT_EQ(psf.m_atoms[4].m_itype, ff.GetTypeAtom("HX"));
            EXPECT_DOUBLE_EQ(psf.m_atoms[4].m_radius, radius4);
        }
    }
}

TEST(BuildPara, NoForceFieldTouchesNothing)
{
    CdaZuro ff;
    ASSERT_NO_FATAL_FAILURE(loadMini(&ff));
    CmdPSF psf;
    makeSystem(&psf);
    ASSERT_TRUE(psf.BuildPara(&ff));
    LogCapture log;
    EXPECT_FALSE(psf.BuildPara(nullptr));
    EXPECT_EQ(log.text(), "");
    CdaZuro empty;
    EXPECT_FALSE(psf.BuildPara(&empty));
    EXPECT_EQ(log.text(), "Probability no FF parameters loaded yet!!!\n");
    const Reach r = reach(psf);
    EXPECT_EQ(r.atoms, 9);
    EXPECT_EQ(r.cmaps, 1);
}

TEST(BuildPara, CheckBadAtomsReportsWhatTheAssignmentLeft)
{
    CdaZuro ff;
    ASSERT_NO_FATAL_FAILURE(loadMini(&ff));
    CmdPSF psf;
    makeSystem(&psf);
    LogCapture log;
    // never assigned: every atom
    EXPECT_EQ(psf.CheckBadAtoms(&ff), 9);
    EXPECT_EQ(countOf(log.text(), " *no FF type for atom "), 9);
    EXPECT_TRUE(has(log.text(), " *no FF type for atom 0 ( P      1 ALA C 0.000 0.500 -0.250)\n")) << log.text();

    ff.AddParaType("HX", 1.008, 0, 0, 0);
    psf.m_atoms[2].m_typename = "HX";
    EXPECT_FALSE(psf.BuildPara(&ff));
    LogCapture after;
    EXPECT_EQ(psf.CheckBadAtoms(&ff), 7);  // atom 2 without vdW entry, atoms 3 to 8 without type
    EXPECT_EQ(countOf(after.text(), " *no VdW type for atom 2 ( P      2 ALA HN 2.000 0.500 -0.250)\n"), 1)
        << after.text();
    EXPECT_EQ(countOf(after.text(), " *no FF type for atom "), 6);
    EXPECT_FALSE(has(after.text(), "atom 1 "));
}
