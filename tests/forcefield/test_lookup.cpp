// Parameter lookup by atom types: which entry wins, wildcards, multi-term
// dihedrals, the resolution of type names and its error report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fftest_util.h"
#include "forcefield/dazuro.h"

namespace {

// A force field with the atom types CT1, CT2, CT3, NH1, HA, C, O.
void addTypes(CdaZuro& ff)
{
    // The order fixes the type positions, CT1 0, CT2 1, CT3 2, NH1 3, HA 4, C 5, O 6.
    // ArrayInterfaceChecksPositions passes these numbers directly, so reordering the names would
    // break it.
    const char* names[] = {"CT1", "CT2", "CT3", "NH1", "HA", "C", "O"};
    for (const char* n : names) ff.AddParaType(n, 12.0, 0, 0, 0);
}

// Parses one parameter line and appends it. The entry holds type names only; they get their type
// positions in CheckAndBuild_para, which therefore has to run before a lookup. A failed assertion
// leaves just this helper: the entry is not added and the calling test goes on.
template <class T>
void add(std::vector<T>& list, const char* line)
{
    T e;
    ASSERT_TRUE(e.set(CmdString(line), CmdString())) << line;
    list.push_back(e);
}

// Lets an expected list be written inside an EXPECT macro: the parentheses of the call protect the
// commas, which bare braces would not.
std::vector<int> V(std::initializer_list<int> l)
{
    return std::vector<int>(l);
}

}  // namespace

TEST(FFLookup, LaterBondWinsInEitherOrder)
{
    CdaZuro ff;
    addTypes(ff);
    add(ff.m_bonds, "CT1 CT2 100 1.5");
    add(ff.m_bonds, "CT2 CT1 200 1.6");
    add(ff.m_bonds, "CT1 CT3 300 1.7");
    ASSERT_TRUE(ff.CheckAndBuild_para());
    const int ct1 = ff.GetTypeAtom("CT1"), ct2 = ff.GetTypeAtom("ct2");
    // Entries 0 and 1 describe the same bond in opposite order. Both match the query, and the
    // later one is returned whichever way round the types are asked for.
    EXPECT_EQ(ff.GetTypeBond(ct1, ct2), 1);
    EXPECT_EQ(ff.GetTypeBond(ct2, ct1), 1);
    EXPECT_EQ(ff.GetTypeBond(ct2, ct2), -1);
    // An unresolved name in an entry is also stored as -1, so two such values must not count as
    // equal.
    EXPECT_EQ(ff.GetTypeBond(-1, ct2), -1);  // an atom without type matches nothing
}

TEST(FFLookup, AngleCentreAndEnds)
{
    CdaZuro ff;
    addTypes(ff);
    add(ff.m_angls, "NH1 CT1 C 50 107");
    add(ff.m_angls, "C CT1 NH1 51 108");
    add(ff.m_angls, "CT1 NH1 C 52 120");
    ASSERT_TRUE(ff.CheckAndBuild_para());
    const int n = ff.GetTypeAtom("NH1"), ct1 = ff.GetTypeAtom("CT1"), c = ff.GetTypeAtom("C");
    // The ends may be swapped but the centre may not: entries 0 and 1 are the same angle and the
    // later wins, while entry 2 has NH1 in the middle and is a different one.
    EXPECT_EQ(ff.GetTypeAngl(n, ct1, c), 1);
    EXPECT_EQ(ff.GetTypeAngl(c, ct1, n), 1);
    EXPECT_EQ(ff.GetTypeAngl(ct1, n, c), 2);
    EXPECT_EQ(ff.GetTypeAngl(n, c, ct1), -1);  // wrong centre
}

TEST(FFLookup, DihedralExactRunBeatsWildcard)
{
    CdaZuro ff;
    addTypes(ff);
    add(ff.m_dihes, "X CT1 CT1 X 0.2 3 0");
    add(ff.m_dihes, "CT1 CT1 CT1 CT1 0.1 1 0");
    add(ff.m_dihes, "CT1 CT1 CT1 CT1 0.2 2 180");
    add(ff.m_dihes, "CT1 CT1 CT1 CT1 0.3 3 0");
    ASSERT_TRUE(ff.CheckAndBuild_para());
    const int ct1 = ff.GetTypeAtom("CT1"), ct2 = ff.GetTypeAtom("CT2");
    // All four entries match CT1-CT1-CT1-CT1. The three exact terms are returned together and in
    // list order, and the wildcard at 0 is not added to them.
    EXPECT_EQ(ff.GetTypeDihe(ct1, ct1, ct1, ct1), V({1, 2, 3}));
    // CT2 at the ends rules out the exact entries, so the wildcard is used.
    EXPECT_EQ(ff.GetTypeDihe(ct2, ct1, ct1, ct2), V({0}));
    // X stands for the end atoms only; the middle pair CT2-CT1 matches none of the entries.
    EXPECT_TRUE(ff.GetTypeDihe(ct1, ct2, ct1, ct1).empty());
}

TEST(FFLookup, MultiTermRunsAndOrientation)
{
    CdaZuro ff;
    addTypes(ff);
    // a run that starts the list; the same types again later as one term
    add(ff.m_dihes, "CT1 CT2 CT3 NH1 1 1 0");
    add(ff.m_dihes, "CT1 CT2 CT3 NH1 2 2 0");
    // The two terms have the same periodicity of 3, and both are kept: a run is formed by equal
    // types in neighbouring entries, whatever the numbers are.
    add(ff.m_dihes, "HA CT2 CT3 HA 0.1 3 0");
    add(ff.m_dihes, "HA CT2 CT3 HA 0.2 3 0");
    ASSERT_TRUE(ff.CheckAndBuild_para());
    const int ct1 = ff.GetTypeAtom("CT1"), ct2 = ff.GetTypeAtom("CT2"), ct3 = ff.GetTypeAtom("CT3"),
              nh1 = ff.GetTypeAtom("NH1"), ha = ff.GetTypeAtom("HA");
    EXPECT_EQ(ff.GetTypeDihe(ct1, ct2, ct3, nh1), V({0, 1}));
    // The reversed query finds the same run, still in list order and not turned round.
    EXPECT_EQ(ff.GetTypeDihe(nh1, ct3, ct2, ct1), V({0, 1}));
    EXPECT_EQ(ff.GetTypeDihe(ha, ct2, ct3, ha), V({2, 3}));

    add(ff.m_dihes, "CT1 CT2 CT3 NH1 3 3 0");  // after other entries: alone
    // written reversed: not the same run as the one before it
    add(ff.m_dihes, "HA CT3 CT2 HA 0.5 1 0");
    add(ff.m_dihes, "HA CT2 CT3 HA 0.6 2 0");
    // The entries added since the first call have no type positions yet, so the list has to be
    // resolved again.
    ASSERT_TRUE(ff.CheckAndBuild_para());
    // The last match is entry 4, and its neighbour before it has other types, so the run is that
    // one term. The earlier run 0, 1 is replaced, not extended.
    EXPECT_EQ(ff.GetTypeDihe(ct1, ct2, ct3, nh1), V({4}));
    // Entry 5 would match the query when read backwards, but it is written in the opposite order
    // to entry 6 and so does not join its run.
    EXPECT_EQ(ff.GetTypeDihe(ha, ct2, ct3, ha), V({6}));
}

TEST(FFLookup, ImproperWildcards)
{
    CdaZuro ff;
    addTypes(ff);
    // In impropers the wildcards take the two middle places, while in dihedrals they take the
    // ends.
    add(ff.m_imprs, "O X X C 120 0 0");
    add(ff.m_imprs, "NH1 X X HA 20 0 0");
    add(ff.m_imprs, "NH1 C CT1 HA 21 0 0");
    ASSERT_TRUE(ff.CheckAndBuild_para());
    const int o = ff.GetTypeAtom("O"), c = ff.GetTypeAtom("C"), ct1 = ff.GetTypeAtom("CT1"),
              ct2 = ff.GetTypeAtom("CT2"), nh1 = ff.GetTypeAtom("NH1"), ha = ff.GetTypeAtom("HA");
    EXPECT_EQ(ff.GetTypeImpr(o, ct1, nh1, c), V({0}));
    // The wildcard entry also matches with its ends swapped, C first and O last.
    EXPECT_EQ(ff.GetTypeImpr(c, ct2, ct1, o), V({0}));
    EXPECT_EQ(ff.GetTypeImpr(nh1, c, ct1, ha), V({2}));  // exact beats the wildcard
    EXPECT_EQ(ff.GetTypeImpr(nh1, ct1, c, ha), V({1}));
    // Reading the query backwards gives NH1 C CT1 HA, which is entry 2 exactly.
    EXPECT_EQ(ff.GetTypeImpr(ha, ct1, c, nh1), V({2}));  // reversed exact
    EXPECT_EQ(ff.GetTypeImpr(ha, c, ct1, nh1), V({1}));  // not a reversal: the wildcard
    EXPECT_TRUE(ff.GetTypeImpr(nh1, c, ct1, o).empty());
}

TEST(FFLookup, VdwPairsAndCmap)
{
    CdaZuro ff;
    addTypes(ff);
    add(ff.m_vdws, "CT1 0 -0.02 2.27");
    add(ff.m_vdws, "CT1 0 -0.03 2.28");
    add(ff.m_vdwpairs, "O HA -0.1 3.0");
    CdaZuro_Cmap cm;
    // A map is eight type names, the grid size and then size times size values: 4 gives the 16
    // numbers appended below.
    std::string text = "C NH1 CT1 C NH1 CT1 C NH1 4";
    for (int k = 0; k < 16; k++) text += " 1";
    ASSERT_TRUE(cm.set(CmdString(text.c_str()), CmdString()));
    ff.m_cmaps.push_back(cm);
    ASSERT_TRUE(ff.CheckAndBuild_para());
    const int ct1 = ff.GetTypeAtom("CT1"), o = ff.GetTypeAtom("O"), ha = ff.GetTypeAtom("HA"),
              c = ff.GetTypeAtom("C"), n = ff.GetTypeAtom("NH1");
    // Both entries are for CT1, and the later one is returned, as with bonds.
    EXPECT_EQ(ff.GetTypeVdw(ct1), 1);
    EXPECT_EQ(ff.GetTypeVdw(o), -1);
    EXPECT_EQ(ff.GetTypeVdwp(ha, o), 0);
    EXPECT_EQ(ff.GetTypeCmap(c, n, ct1, c, n, ct1, c, n), 0);
    EXPECT_EQ(ff.GetTypeCmap(n, c, ct1, n, c, ct1, n, c), 0);  // all eight reversed
    // Seven of the eight types agree and only the last differs, which is enough to reject the map.
    EXPECT_EQ(ff.GetTypeCmap(c, n, ct1, c, n, ct1, c, c), -1);
}

TEST(FFLookup, ResolutionReportsUnknownNames)
{
    // Opened outside the inner block, so it collects the messages of both force fields used in
    // this test.
    fftest::LogCapture log;
    {
        CdaZuro ff;  // no atom types at all: nothing resolves, an error
        add(ff.m_bonds, "CT1 CT2 100 1.5");
        add(ff.m_dihes, "X CT1 CT1 X 0.2 3 0");
        EXPECT_FALSE(ff.CheckAndBuild_para());
        // one line per name: CT1 of the bond and twice of the dihedral
        EXPECT_TRUE(log.has("Unknown type name CT1 in bondtypes and 2 more places\n")) << log.text();
        EXPECT_TRUE(log.has("Unknown type name CT2 in bondtypes\n"));
        EXPECT_TRUE(log.has("Total 2 error found on checking parameters\n"));
        EXPECT_EQ(ff.m_bonds.size(), 1u);  // nothing is removed
    }
    CdaZuro ff;
    addTypes(ff);
    add(ff.m_dihes, "ZZ CT1 CT1 CT1 0.2 3 0");  // end name: reported, not counted
    add(ff.m_imprs, "X CT1 CT1 O 1 0 0");       // X at an improper end is a type name
    add(ff.m_vdwpairs, "OCL SOD -0.1 3.0");     // types of a force field not loaded
    // Unknown names at the end of a dihedral or improper, or in a pair, are reported but do not
    // make the call fail, unlike the unknown bond and centre types above.
    EXPECT_TRUE(ff.CheckAndBuild_para());
    EXPECT_TRUE(log.has("Unknown type name ZZ in dihetypes\n"));
    EXPECT_TRUE(log.has("Unknown type name X in imprtypes\n"));
    EXPECT_TRUE(log.has("Unknown type name SOD in vdwpairs\n"));
    EXPECT_TRUE(log.has("* 2 parameter entries name atom types that are not loaded; they are ignored\n"));
    const int ct1 = ff.GetTypeAtom("CT1");
    EXPECT_EQ(ff.m_dihes[0].m_itype1, -1);
    // The unresolved end must not act like the wildcard X, although the other three types fit the
    // query.
    EXPECT_TRUE(ff.GetTypeDihe(ct1, ct1, ct1, ct1).empty());  // never matches
}

TEST(FFLookup, AtomTypesByNameAndMassNumber)
{
    CdaZuro ff;
    ff.AddParaType("CT1", 12.011, 0, 0, 0);
    ff.AddParaType("ct1", 99.0, 0, 0, 0);  // a duplicate name: the first wins
    CdaZuro_AtomType t;
    // The leading 7 is the type number from the topology, which is kept apart from the position in
    // the list.
    ASSERT_TRUE(t.setByCharmmTop(CmdString("7 HA 1.008 H"), CmdString()));
    ff.m_atomtypes.push_back(t);
    EXPECT_EQ(ff.GetTypeAtom("CT1"), 0);
    EXPECT_DOUBLE_EQ(ff.GetTypeAtomMass("Ct1"), 12.011);
    EXPECT_DOUBLE_EQ(ff.GetTypeAtomMass("NONE"), -1);
    // The number from the MASS line is returned, not the list position, which is 2 for HA.
    EXPECT_EQ(ff.GetTypeAtomCharmm("HA"), 7);
    EXPECT_EQ(ff.GetTypeAtomCharmm("CT1"), -1);  // not from a MASS line
    CmdPSF_TypeName name("keep");
    EXPECT_TRUE(ff.AssignAtomTypeByCharmmTypeID(7, &name));
    EXPECT_STREQ(name.c_str(), "HA");
    name = "keep";
    // No type has the number 8, so the call fails and the name passed in stays as it was.
    EXPECT_FALSE(ff.AssignAtomTypeByCharmmTypeID(8, &name));
    EXPECT_STREQ(name.c_str(), "keep");
    CdaZuro empty;
    EXPECT_FALSE(empty.AssignAtomTypeByCharmmTypeID(1, &name));
}

TEST(FFLookup, ArrayInterfaceChecksPositions)
{
    fftest::LogCapture log;
    CdaZuro ff;
    addTypes(ff);
    double K[2] = {100, 200}, b0[2] = {1.5, 1.6};
    // The arrays hold positions in the type list and are read in pairs: 0-1 is CT1-CT2 and 1-2 is
    // CT2-CT3.
    long t1[2] = {0, 1}, t2[2] = {1, 2};
    ASSERT_TRUE(ff.SetParaBond(2, K, b0, t1, t2, 0));
    ASSERT_EQ(ff.m_bonds.size(), 2u);
    EXPECT_STREQ(ff.m_bonds[1].m_type2.c_str(), "CT3");
    long bad[2] = {0, 7};  // position 7 is past the 7 types
    // The first pair, 0-0, would be acceptable, yet nothing is added: one bad position rejects the
    // whole call.
    EXPECT_FALSE(ff.SetParaBond(2, K, b0, t1, bad, 0));
    EXPECT_TRUE(log.has("outside the 7 atom types in SetParaBond"));
    EXPECT_EQ(ff.m_bonds.size(), 2u);  // unchanged
    // The same arrays were accepted with 0 as the last argument, so it is the -1 that is refused.
    EXPECT_FALSE(ff.SetParaBond(2, K, b0, t1, t2, -1));
    double th[1] = {107};
    long a1[1] = {3}, a2[1] = {0}, a3[1] = {5};
    ASSERT_TRUE(ff.SetParaAngl(1, K, th, a1, a2, a3, 0));
    // The arguments have no place for m_kub, and it is set to -1, not to zero.
    EXPECT_DOUBLE_EQ(ff.m_angls[0].m_kub, -1);
    // A count of zero is a valid call that adds nothing.
    ASSERT_TRUE(ff.SetParaImpr(0, K, th, a1, a2, a3, a3, 0));
    EXPECT_TRUE(ff.m_imprs.empty());
    ASSERT_TRUE(ff.CheckAndBuild_para());
    // The positions 3, 0, 5 are NH1, CT1 and C, the types the angle was stored with.
    EXPECT_EQ(ff.GetTypeAngl(3, 0, 5), 0);
}

// The rule "the LAST matching entry wins, in either atom order" for the
// kinds the tests above do not cover, and a multi-term improper run that
// starts the list.
TEST(FFLookup, LaterEntryWinsForTheOtherKinds)
{
    // One case of the table: fill adds the entries, look runs the queries with the resolved type
    // positions, and expect lists the entry indexes they must return. The text in what identifies
    // the row when it fails.
    struct Row {
        const char* what;
        std::function<void(CdaZuro&)> fill;
        std::function<std::vector<int>(const CdaZuro&, int ct1, int ct2, int c, int o, int nh1, int ha)> look;
        std::vector<int> expect;
    };
    // The rows capture this helper by reference, so it has to outlive the loop that calls them.
    auto cmap = [](CdaZuro& ff, const char* types) {
        std::string text = std::string(types) + " 4";
        for (int k = 0; k < 16; k++) text += " 1";
        CdaZuro_Cmap cm;
        ASSERT_TRUE(cm.set(CmdString(text.c_str()), CmdString()));
        ff.m_cmaps.push_back(cm);
    };
    const std::vector<Row> rows = {
        {"NBFIX pair written reversed",
         [](CdaZuro& ff) {
             add(ff.m_vdwpairs, "O HA -0.1 3.0");
             add(ff.m_vdwpairs, "HA O -0.2 3.1");
         },
         [](const CdaZuro& ff, int, int, int, int o, int, int ha) {
             // Both query orders go into one list, so expecting 1 twice shows that the later entry
             // wins from either side.
             return V({ff.GetTypeVdwp(o, ha), ff.GetTypeVdwp(ha, o)});
         },
         V({1, 1})},
        {"CMAP written reversed",
         [&](CdaZuro& ff) {
             cmap(ff, "C NH1 CT1 C NH1 CT1 C NH1");
             cmap(ff, "NH1 C CT1 NH1 C CT1 NH1 C");
         },
         [](const CdaZuro& ff, int ct1, int, int c, int, int n, int) {
             return V({ff.GetTypeCmap(c, n, ct1, c, n, ct1, c, n), ff.GetTypeCmap(n, c, ct1, n, c, ct1, n, c)});
         },
         V({1, 1})},
        {"wildcard dihedral with its middle reversed",
         [](CdaZuro& ff) {
             // With X at both ends the two lines cover the same dihedrals. The query CT1-CT2 fits
             // entry 0 as written and entry 1 only when reversed, and still the later one has to
             // win.
             add(ff.m_dihes, "X CT1 CT2 X 0.1 3 0");
             add(ff.m_dihes, "X CT2 CT1 X 0.2 3 0");
         },
         [](const CdaZuro& ff, int ct1, int ct2, int, int, int nh1, int ha) {
             return ff.GetTypeDihe(ha, ct1, ct2, nh1);
         },
         V({1})},
        {"wildcard improper with its ends reversed",
         [](CdaZuro& ff) {
             // The query from O to C fits entry 0 directly and entry 1 backwards; being later
             // counts for more than the written direction.
             add(ff.m_imprs, "O X X C 100 0 0");
             add(ff.m_imprs, "C X X O 120 0 0");
         },
         [](const CdaZuro& ff, int ct1, int ct2, int c, int o, int, int) { return ff.GetTypeImpr(o, ct1, ct2, c); },
         V({1})},
        {"two-term improper at the head of the list",
         [](CdaZuro& ff) {
             // The run begins at index 0, so collecting its terms has to stop at the start of the
             // list. The query is reversed too, and both terms must still come back in list order.
             add(ff.m_imprs, "NH1 C CT1 HA 20 0 0");
             add(ff.m_imprs, "NH1 C CT1 HA 1.5 2 180");
             add(ff.m_imprs, "O X X C 120 0 0");
         },
         [](const CdaZuro& ff, int ct1, int, int c, int, int nh1, int ha) { return ff.GetTypeImpr(ha, ct1, c, nh1); },
         V({0, 1})},
    };
    for (const Row& row : rows) {
        // A fresh force field for each row, so that entries of one case cannot win in another.
        CdaZuro ff;
        addTypes(ff);
        row.fill(ff);
        ASSERT_TRUE(ff.CheckAndBuild_para()) << row.what;
        // The positions must be passed in the order look declares them; all are plain int, so a
        // swap would compile and query the wrong types.
        const std::vector<int> got = row.look(ff, ff.GetTypeAtom("CT1"), ff.GetTypeAtom("CT2"), ff.GetTypeAtom("C"),
                                              ff.GetTypeAtom("O"), ff.GetTypeAtom("NH1"), ff.GetTypeAtom("HA"));
        EXPECT_EQ(got, row.expect) << row.what;
    }
}
