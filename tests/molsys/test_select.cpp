// The atom-selection language on a small hand-made system
// (select_testutil.h): operators and their lack of precedence, prefixes,
// quoting, every keyword family, ranges, positions, clusters, and the
// messages of expressions that fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/selectexpr.h"
#include "molsys_testutil.h"
#include "select_testutil.h"

namespace {

using seltest::range;
using seltest::select;

const std::vector<int> FAIL = {-1};

struct Case {
    const char* text;
    std::vector<int> expected;  // FAIL when the selection fails
    const char* message;        // a line the log must hold (null: none checked)
};

class SelectTest : public ::testing::Test
{
protected:
    void SetUp() override { seltest::makeSmallSystem(&psf); }

    void run(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            molsystest::LogCapture log;
            EXPECT_EQ(select(psf, c.text), c.expected) << "selection: " << c.text << "\n" << log.text();
            if (c.message) EXPECT_NE(log.text().find(c.message), std::string::npos)
                << "selection: " << c.text << " should log " << c.message << "\nlog:\n" << log.text();
        }
    }

    CmdPSF psf;
};

TEST_F(SelectTest, NamesPatternsAndCase)
{
    run({
        {"name CA CB", {1, 2, 5, 13}, nullptr},
        {"NAME ca", {1, 5, 13}, nullptr},
        {"type CA", {1, 5, 13}, nullptr},  // the atom name, not the force-field type
        // upper-case AND is no operator: CA, AND, resid and 1 are four patterns
        {"name CA AND resid 1", {1, 5, 9, 13}, nullptr},
        {"name H?", {3, 6, 11, 12}, nullptr},
        {"name H*", {3, 6, 11, 12}, nullptr},
        {"name H\\*", {}, nullptr},          // literal star: no atom is named H*
        {"resname L*", {7, 8, 9}, nullptr},
        {"segid B", range(7, 12), nullptr},
        {"chainid c", {13, 14}, nullptr},
        {"res B 5", {10, 11, 12}, nullptr},
        {"residue b 1", {7, 8, 9}, nullptr},
        {"atom A 1 CA", {1}, nullptr},
    });
}

TEST_F(SelectTest, OperatorsApplyLeftToRight)
{
    run({
        {"name CA or name N and resid 2", {4, 5}, nullptr},          // (CA or N) and 2
        {"name CA or (name N and resid 2)", {1, 4, 5, 13}, nullptr},
        {"name CA || name N && resid 2", {4, 5}, nullptr},
        {"name CA .or. name N .and. resid 1", {0, 1, 13}, nullptr},
        {"segid A and resid 2 or segid C", {4, 5, 6, 13, 14}, nullptr},
        {"(segid A) and (resid 2)", {4, 5, 6}, nullptr},
        {"name CA and or name N", FAIL, "error selection expr: \"name CA and or name N\""},
        {"name CA and", FAIL, "error selection expr: \"name CA and\""},
        {"and name CA", FAIL, "error selection expr: \"and name CA\""},
    });
}

TEST_F(SelectTest, PrefixesQuotesAndBlanks)
{
    const std::vector<int> notCA = {0, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14};
    run({
        {"!name CA", notCA, nullptr},
        {"NOT name CA", notCA, nullptr},
        {".not.name CA", notCA, nullptr},
        {"notname CA", FAIL, "* Unknown keyword: notname"},
        // a prefix reaches to the next operator only
        {"not name CA and resid 1", {0, 2, 3, 7, 8, 9}, nullptr},
        {"byres name HN", {4, 5, 6}, nullptr},
        {".byres.(name CB)", {0, 1, 2, 3}, nullptr},
        // the blank belongs to "byres ": this is one word, not a prefix
        {"byres(name CA)", FAIL, "* No enough arguments in keyword: byres(name CA)"},
        {"byseg name OH2", range(7, 12), nullptr},
        {".byseg.(name X)", {13, 14}, nullptr},
        {"not byres name CA", {7, 8, 9, 10, 11, 12, 14}, nullptr},
        {"\"name CA\"", {1, 5, 13}, nullptr},
        {"\"\"name CA\"\"", {1, 5, 13}, nullptr},
        {"name\tCA", {1, 5, 13}, nullptr},
        {"  ( name CA )  ", {1, 5, 13}, nullptr},
        {"!", FAIL, "error selection expr: \"!\""},
    });
}

TEST_F(SelectTest, WholeTextTests)
{
    run({
        {"all", range(0, 14), nullptr},
        {"ALL", range(0, 14), nullptr},
        {"none", {}, nullptr},
        {"hydrogen", {3, 6, 11, 12}, nullptr},
        {"heavy atoms", {0, 1, 2, 4, 5, 7, 8, 9, 10, 13}, nullptr},
        {"heavyatom", {0, 1, 2, 4, 5, 7, 8, 9, 10, 13}, nullptr},
        {"unset", {14}, nullptr},
        {"init", range(0, 13), nullptr},
        {"HASCOORD", range(0, 13), nullptr},
        // the "or" inside a word is no operator, in any case
        {"nocoord", {14}, nullptr},
        {"NOCOORD", {14}, nullptr},
    });
}

TEST_F(SelectTest, RangesOfNumbers)
{
    run({
        {"resid <5", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14}, nullptr},
        {"resid 5:3", {}, nullptr},
        {"resid 1 3 5:7", {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13}, nullptr},
        {"resid >1", {4, 5, 6, 10, 11, 12, 14}, nullptr},
        {"resid >=2", {4, 5, 6, 10, 11, 12, 14}, nullptr},
        {"resid =5", {10, 11, 12}, nullptr},
        {"mass 12", {7, 8}, nullptr},
        {"mass <12", {3, 6, 7, 8, 11, 12, 14}, nullptr},   // "<" reads as "<="
        {"mass >12", {0, 1, 2, 4, 5, 7, 8, 9, 10, 13}, nullptr},
        {"mass 12.011", {1, 2, 5, 13}, nullptr},
        {"mass 1:2 15.999:16", {3, 6, 9, 10, 11, 12}, nullptr},
        {"q <0", {0, 2, 4, 7, 8, 9, 10, 13, 14}, nullptr},
        {"charge 0.417", {11, 12}, nullptr},
        {"weight 1", range(0, 14), nullptr},
        {"BFACTOR >-1", range(0, 14), nullptr},
        {"TEMPFACTOR >0", {}, nullptr},
        {"bfactor >0", {}, nullptr},
        {"bfactor >-1 and name CA", {1, 5, 13}, nullptr},
        {"tempfactor >0 or name CA", {1, 5, 13}, nullptr},
        {"COORDX 0:5", range(0, 6), nullptr},
        {"x 0:5", range(0, 6), nullptr},
        {"y <-0.5", {3}, nullptr},
        {"z 0", range(0, 13), nullptr},
        {"coordx 0:5", range(0, 6), nullptr},
        {"mass <=", FAIL, "* error range in keyword: mass"},
        {"resid 3:", FAIL, "* error range in keyword: resid"},
        // a word without a number is refused rather than guessed at
        {"mass abc", FAIL, "* error range in keyword: mass"},
        {"resid 1:x", FAIL, "* error range in keyword: resid"},
    });
}

// Every number a selection takes is read whole, as the files write numbers:
// each form the file readers refuse, in each kind of number word (integer
// and real ranges, either end of a range, the coordinates and the cutoff of
// the geometric keywords), fails the leaf naming the word; the forms that
// are right keep selecting what they did, and a residue ID with an
// insertion code stays a residue, not a number.
TEST_F(SelectTest, NumberWordsAreReadWhole)
{
    const char* const bad[] = {"0x10", "0xC", "0x1p-10", "1.5.2", "1abc", "1e", "1-2", "nan", "inf", "-inf", "1e999"};
    // the selection with the word in its place (%s), and the message's head
    const struct {
        const char* form;
        const char* head;
    } places[] = {
        {"resid %s", "* error range in keyword: resid: \""},
        {"resid 1:%s", "* error range in keyword: resid: \""},
        {"resid >=%s", "* error range in keyword: resid: \""},
        {"atomi %s", "* error range in keyword: atomi: \""},
        {"iseg %s in (name CA)", "* error range in keyword: iseg: \""},
        {"mass %s", "* error range in keyword: mass: \""},
        {"mass %s:16", "* error range in keyword: mass: \""},
        {"x <%s", "* error range in keyword: x: \""},
        {"topoint %s 0 0 cut 5", "* bad arguments in keyword: topoint: \""},
        {"toplane 1 0 0 %s cutoff 1", "* bad arguments in keyword: toplane: \""},
        {"topoint 0 0 0 cut %s", "* bad arguments in keyword: topoint: \""},
        {"around (name CA) cutoff %s", "* bad arguments in keyword: around: \""},
        {"inrangercut 0 0 -1 3 2 1 %s", "* bad arguments in keyword: inrangercut: \""},
    };
    for (const auto& p : places)
        for (const char* b : bad) {
            char text[128];
            snprintf(text, sizeof(text), p.form, b);
            const std::string message = std::string(p.head) + b + "\" is not a number";
            molsystest::LogCapture log;
            const std::vector<int> got = select(psf, text);
            // a letter after a residue number is an insertion code: 1e is
            // the residue 1e (none here), not a number
            const std::string form(p.form);
            if ((form == "resid %s" || form == "resid 1:%s") && std::string(b) == "1e") {
                EXPECT_NE(got, FAIL) << text << "\n" << log.text();
                continue;
            }
            EXPECT_EQ(got, FAIL) << text << "\n" << log.text();
            EXPECT_NE(log.text().find(message), std::string::npos) << text << " should log " << message << "\n"
                                                                   << log.text();
        }
    // the right forms select as their plain spelling does
    const struct {
        const char* form;
        const char* plain;
    } same[] = {
        {"resid +5", "resid 5"},
        {"resid -3:+5", "resid <=5"},
        {"mass 1.2011e1", "mass 12.011"},
        {"mass 1E0:2 15.999:1.6E+1", "mass 1:2 15.999:16"},
        {"x -5e-1:.5e1", "x -0.5:5"},
        {"atomi +0:9", "atomi 0:9"},
        {"topoint 0 0 0 cut 16E-1", "topoint 0 0 0 cut 1.6"},
        {"topoint 0.0 -0 +0 cut 1.6", "topoint 0 0 0 cut 1.6"},
        {"around (name CA) cutoff 5E0", "around (name CA) cutoff 5"},
    };
    for (const auto& c : same) {
        molsystest::LogCapture log;
        const std::vector<int> got = select(psf, c.form);
        EXPECT_NE(got, FAIL) << c.form << "\n" << log.text();
        EXPECT_FALSE(got.empty()) << c.form;
        EXPECT_EQ(got, select(psf, c.plain)) << c.form;
    }
    run({
        {"resid 14A", {}, nullptr},  // a residue ID: none of that code here
        {"around (name CA) cutoff 0", FAIL, "* bad arguments in keyword: around: the cutoff \"0\" is not above 0"},
        {"mass <=", FAIL, "* error range in keyword: mass: \"<=\" is not a number"},
    });
}

TEST(SelectInsertionCodes, RangesRunInTheSegmentsOrderCodesIncluded)
{
    // one atom per residue, written by hand: segment P 1H 1G 1 13 14 14A 14B
    // 14C 15 (the file's order: 1H and 1G before 1), segment Q 14 14B 16
    CmdPSF psf;
    const struct {
        const char* seg;
        int resid;
        char icode;
    } res[] = {{"P", 1, 'H'},  {"P", 1, 'G'},  {"P", 1, 0},  {"P", 13, 0}, {"P", 14, 0}, {"P", 14, 'A'},
               {"P", 14, 'B'}, {"P", 14, 'C'}, {"P", 15, 0}, {"Q", 14, 0}, {"Q", 14, 'B'}, {"Q", 16, 0}};
    for (const auto& r : res) {
        seltest::addAtom(&psf, {r.seg, r.resid, "GLY", "CA", 12.011, 0.0, 0.0, 0.0, 0.0, true});
        psf.m_atoms.back().m_icode = r.icode;
    }
    struct RangeCase {
        const char* text;
        std::vector<int> expected;
    };
    const RangeCase cases[] = {
        {"resid 14A:14C", {5, 6, 7}},          // not 14 and 14A-14C, as the number range 14 would
        {"resid 14A 14B 14C", {5, 6, 7, 10}},  // residue IDs: Q's 14B too
        {"resid 1G:1", {1, 2}},                // codes in the segment's order, not the alphabet's
        {"resid 1H:1G", {0, 1}},
        {"resid 13:14B", {3, 4, 5, 6, 9, 10}},  // a bare number takes every code of it
        {"resid 14B:16", {6, 7, 8, 10, 11}},
        {"resid 14:14C", {4, 5, 6, 7}},         // Q has no 14C to end at: none of its 14s
        {"resid 14A:15 and segid Q", {}},       // Q has no 14A: nothing of its 14s, and no 15
        {"resid 14A:16 and segid Q", {11}},
        {"resid 14C:14A", {}},
        {"resid 14", {4, 5, 6, 7, 9, 10}},
        {"resid 13:14", {3, 4, 5, 6, 7, 9, 10}},
        {"resid >14A", FAIL},  // a code the number form cannot hold is refused, not dropped
        {"resid 14A:x", FAIL},
        {"resid 14a:", FAIL},
    };
    for (const RangeCase& c : cases) {
        molsystest::LogCapture log;
        EXPECT_EQ(select(psf, c.text), c.expected) << "selection: " << c.text << "\n" << log.text();
        if (c.expected == FAIL) EXPECT_NE(log.text().find("* error range in keyword: resid"), std::string::npos);
    }
}

TEST_F(SelectTest, PositionsInCandidateLists)
{
    run({
        {"atomi 0:9", range(0, 9), nullptr},
        {"atomindex >=13", {13, 14}, nullptr},
        {"atomi 1 in (name CA)", {5}, nullptr},
        {"iseg 0 in (name CA)", {1, 5}, nullptr},
        {"iseg >=1", range(7, 14), nullptr},
        {"iseg 7", {}, nullptr},
        {"ires 1", {4, 5, 6}, nullptr},
        {"ires 2:3 in (mass >1.5)", {7, 8, 9, 10}, nullptr},
        {"residuei >=5", {14}, nullptr},
        {"iseg 1 2 3", FAIL, "* bad iseg expressionbad subkeyword"},
        {"iseg 0 in (foo bar)", FAIL, "* Unknown keyword: foo"},
        {"atomi x", FAIL, "* error range in keyword: atomi"},
    });
}

TEST_F(SelectTest, GeometricKeywords)
{
    run({
        {"topoint 0 0 0 cut 1.6", {0, 1}, nullptr},
        {"point 1.5 0 0 radius 1.01", {1, 3}, nullptr},
        {"toline 0 0 0 1 0 0 cutoff 0.5", {0, 1, 4, 5, 7, 8, 10, 11, 13}, nullptr},
        {"toline 0 0 0 0 0 0 cutoff 5", {}, nullptr},  // zero direction
        {"toplane 1 0 0 -1.5 cutoff 0.1", {1, 2, 3}, nullptr},
        // the plane x = 3 and 3x + 4y = 15 with normals of any length
        {"toplane 2 0 0 -6 cutoff 1.6", range(1, 6), nullptr},
        {"toplane 0.5 0 0 -1.5 cutoff 1.6", range(1, 6), nullptr},
        {"toplane 3 4 0 -15 cutoff 0.35", {5}, nullptr},
        {"toplane 0 0 0 1 cutoff 5", {}, nullptr},  // zero normal
        {"inrange 0 0 -1 3 2 1", {0, 1, 2}, nullptr},  // upper bounds exclusive
        {"inrangercut 0 0 -1 3 2 1 1.1", {0, 1, 2, 3, 4, 6}, nullptr},
        {"around (resname LIG) cutoff 5", {10, 11, 12}, nullptr},
        {"around resname LIG cut 5", {10, 11, 12}, nullptr},
        {"around (resname XXX) cutoff 5", {}, nullptr},
        {"byres around (name C2) cutoff 3.6", range(7, 12), nullptr},
        {"topoint 0 0 0 within 5", FAIL, "* bad arguments in keyword: topoint"},
        {"topoint 0 0", FAIL, "* No enough arguments in keyword: topoint"},
        {"topoint 0 zero 0 cut 5", FAIL, "* bad arguments in keyword: topoint"},
        {"around (name CA) cutoff -5", FAIL, "* bad arguments in keyword: around"},
        {"around cutoff 5", FAIL, "* No enough arguments in keyword: around"},
        {"around (foo bar) cutoff 5", FAIL, "* Unknown keyword: foo"},
    });
}

TEST_F(SelectTest, UnknownAndShortKeywords)
{
    run({
        {"foo bar", FAIL, "* Unknown keyword: foo"},
        {"x", FAIL, "* No enough arguments in keyword: x"},
        {"res B", FAIL, "* Wrong arguments in keyword: res"},
        {"atom A 1", FAIL, "* Wrong arguments in keyword: atom"},
        {"atom A 9 CA", FAIL, "* Wrong Atom expression"},
    });
}

TEST_F(SelectTest, AtomNeedsExactlyOneMatch)
{
    seltest::addAtom(&psf, {"A", 1, "ALA", "CA", 12.011, 0.0, 9.0, 9.0, 9.0, true});
    run({{"atom A 1 CA", FAIL, "* Wrong Atom expression"}});
}

TEST_F(SelectTest, UserClustersByName)
{
    CmdPSF_AtomGroup all, expr, core;
    all.Add(0);
    all.SetName("all");
    expr.Add(0);
    expr.SetName("name CA");
    core.Add(1);
    core.Add(2);
    core.SetName("Ring");
    psf.m_clusters = {all, expr, core};
    run({
        {"all", range(0, 14), nullptr},            // the whole-text test comes first
        {"name CA", {0}, nullptr},                 // the cluster comes before keywords
        {"ring or name N", {0, 1, 2, 4}, nullptr},
        {"not RING", {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, nullptr},
    });
}

TEST_F(SelectTest, FailureMessagesFollowTheTree)
{
    molsystest::LogCapture log;
    EXPECT_EQ(select(psf, "name CA or (resid 1 and foo bar)"), FAIL);
    EXPECT_NE(log.text().find("Invalid atom selection expr: foo bar\n* Unknown keyword: foo\n"), std::string::npos)
        << log.text();

    molsystest::LogCapture log2;
    EXPECT_EQ(select(psf, "name CA or (name N and)"), FAIL);
    EXPECT_NE(log2.text().find("error selection expr: \"name N and\"\n"
                               "error selection expr: \"name CA or (name N and)\"\n"
                               "* empty selection expr: name CA or (name N and)\n"),
              std::string::npos)
        << log2.text();
}

TEST_F(SelectTest, EmptyTextFailsWithoutMessageOfTheParser)
{
    molsystest::LogCapture log;
    CSelectExpr root;
    EXPECT_FALSE(root.SetExpr(CmdString("   "), nullptr));
    EXPECT_EQ(log.text(), "");

    std::vector<int> out = {7};
    EXPECT_FALSE(psf.doSelect(CmdString(""), &out));
    EXPECT_EQ(out, std::vector<int>{7});
    EXPECT_NE(log.text().find("* empty selection expr: \n"), std::string::npos) << log.text();
}

TEST_F(SelectTest, DoSelectAppends)
{
    std::vector<int> out;
    ASSERT_TRUE(psf.doSelect(CmdString("name CA"), &out));
    ASSERT_TRUE(psf.doSelect(CmdString("name CA"), &out));
    EXPECT_EQ(out, (std::vector<int>{1, 5, 13, 1, 5, 13}));
    EXPECT_EQ(psf.doSelect(CmdString("resid 2")), (std::vector<int>{4, 5, 6, 14}));
    molsystest::LogCapture log;
    EXPECT_TRUE(psf.doSelect(CmdString("foo bar")).empty());
}

TEST_F(SelectTest, GroupSetFromExpression)
{
    CmdPSF_AtomGroup g;
    g.Add(3);
    g.SetName("keep");
    EXPECT_TRUE(g.Set(CmdString(""), &psf));   // empty text: unchanged
    EXPECT_EQ(g.m_atoms, std::vector<int>{3});
    EXPECT_TRUE(g.Set(CmdString("segid C"), &psf));
    EXPECT_EQ(g.m_atoms, (std::vector<int>{13, 14}));
    EXPECT_EQ(g.m_name, CmdString("keep"));
    molsystest::LogCapture log;
    EXPECT_FALSE(g.Set(CmdString("name CA and"), &psf));
    EXPECT_TRUE(g.m_atoms.empty());
    EXPECT_NE(log.text().find("* empty selection expr: name CA and\n"), std::string::npos) << log.text();
}

TEST_F(SelectTest, OnlyTheRootKeepsFlags)
{
    CSelectExpr root;
    ASSERT_TRUE(root.SetExpr(CmdString("name CA or (resid 2 and not name N)"), nullptr));
    ASSERT_EQ(root.m_children.size(), 2u);
    EXPECT_EQ(root.m_operators.size(), 1u);
    ASSERT_TRUE(root.Calc(&psf));
    ASSERT_NE(root.GetFlags(), nullptr);
    for (const CSelectExpr& c : root.m_children) EXPECT_EQ(c.GetFlags(), nullptr);
    const unsigned char* f = root.GetFlags();
    std::vector<int> got;
    for (int k = 0; k < psf.GetAtomCount(); k++)
        if (f[k]) got.push_back(k);
    EXPECT_EQ(got, (std::vector<int>{1, 5, 6, 13, 14}));
}

TEST_F(SelectTest, DeepNestingFailsCleanly)
{
    molsystest::LogCapture log;
    const std::string deep = std::string(5000, '(') + "name CA" + std::string(5000, ')');
    EXPECT_EQ(select(psf, deep), FAIL);
    const std::string nots = std::string(5000, '!') + "name CA";
    EXPECT_EQ(select(psf, nots), FAIL);
    std::string around = "name CA";
    for (int k = 0; k < 100; k++) around = "around " + around + " cutoff 1";
    EXPECT_EQ(select(psf, around), FAIL);
    // a modest depth still works
    EXPECT_EQ(select(psf, "((((name CA))))"), (std::vector<int>{1, 5, 13}));
    EXPECT_EQ(select(psf, "!!name CA"), (std::vector<int>{1, 5, 13}));
}

TEST_F(SelectTest, EmptySystemSelectsNothing)
{
    CmdPSF empty;
    EXPECT_EQ(select(empty, "all"), std::vector<int>{});
    EXPECT_EQ(select(empty, "around (all) cutoff 3"), std::vector<int>{});
    EXPECT_EQ(select(empty, "iseg 0"), std::vector<int>{});
}

TEST_F(SelectTest, PrintexprDumpsTheTree)
{
    molsystest::LogCapture log;
    CSelectExpr root;
    ASSERT_TRUE(root.SetExpr(CmdString("name CA or not name N"), nullptr));
    root.printexpr(0);
    const std::string t = log.text();
    EXPECT_NE(t.find(" 0, 2, org_expr: name CA or not name N \n       name CA or not name N\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("  1, 1, org_expr: not name N \n        not ( name N )\n"), std::string::npos) << t;
    EXPECT_NE(t.find("   2, 0, org_expr: name N \n"), std::string::npos) << t;
}

}  // namespace
