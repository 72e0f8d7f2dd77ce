// Residues, segments and whole systems from templates: a peptide grown
// residue by residue gets exactly the angles and dihedrals of its bond
// graph and one cross term per inner residue; segments of a read system
// (gaps, a residue without template, a lower-case name); the indexed
// generation against the full scan; free residue numbers and segment
// names; the build that keeps the old system when it fails, and that says
// when a file lists a segment against its numbering.  Templates:
// tests/molsys/data/templates.rtf (written by hand).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdpsf_termindex.h"
#include "molsys_testutil.h"
#include "template_testutil.h"

using molsystest::LogCapture;
using templtest::addReadAtom;
using templtest::find;

namespace {

class Templates : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(templtest::loadTemplates(&m_ff)); }

    // residues 1..n of segment P, in order, with the short form
    void chain(CmdPSF* p, const std::vector<const char*>& names)
    {
        for (size_t k = 0; k < names.size(); ++k)
            ASSERT_FALSE(CmdPSF_Editor(*p).AddResidue("P", (int)k + 1, names[k], &m_ff).isEmpty()) << names[k];
    }

    CdaZuro m_ff;
};

TEST_F(Templates, PeptideGrownResidueByResidueMatchesItsBondGraph)
{
    CmdPSF p;
    LogCapture log;
    chain(&p, {"ALA", "GLY", "CYS", "ALA", "ALA"});
    // names of the neighbours that are absent (first and last residue) are
    // not reported, and nothing else fails to resolve
    EXPECT_FALSE(log.has("failed")) << log.text();
    EXPECT_EQ(p.GetAtomCount(), 10 + 7 + 11 + 10 + 10);
    EXPECT_EQ(templtest::angles(p), templtest::graphAngles(p));
    EXPECT_EQ(templtest::dihedrals(p), templtest::graphDihedrals(p));
    // a peptide link per pair, an improper pair per linked residue pair
    EXPECT_EQ(p.GetBondCount(), 9 + 6 + 10 + 9 + 9 + 4);
    EXPECT_EQ(p.GetImprCount(), 2 * 4);
    // the cross terms of the inner residues, each once
    const std::multiset<templtest::Term> maps = templtest::cmaps(p);
    EXPECT_EQ(maps.size(), 3u);
    EXPECT_EQ(std::set<templtest::Term>(maps.begin(), maps.end()).size(), 3u);
    EXPECT_EQ(p.m_cmaps[0].m_atoms[0], find(p, "P", 1, "C"));
    // typed from the force field, no coordinates
    const CmdPSF_Atom& n = p.m_atoms[(size_t)find(p, "P", 2, "N")];
    EXPECT_STREQ(n.m_typename.c_str(), "NH1");
    EXPECT_DOUBLE_EQ(n.m_mass, 14.007);
    EXPECT_DOUBLE_EQ(n.m_charge, -0.47);
    EXPECT_EQ(n.m_itype, m_ff.GetTypeAtom("NH1"));
    EXPECT_FALSE(n.IsCrdInitiated());
}

TEST_F(Templates, InsertingAResidueLinksBothNeighboursAndTheirCrossTerms)
{
    CmdPSF inOrder, inserted;
    chain(&inOrder, {"ALA", "ALA", "GLY", "ALA", "ALA"});
    for (int r : {1, 2, 4, 5}) CmdPSF_Editor(inserted).AddResidue("P", r, "ALA", &m_ff);
    LogCapture log;
    const CmdPSF_Residue v = CmdPSF_Editor(inserted).AddResidue("P", 3, "gly", &m_ff);
    ASSERT_FALSE(v.isEmpty());
    // appended after every other atom, named as the template spells it
    EXPECT_EQ(v.m_atoms[0], 40);
    EXPECT_STREQ(inserted.m_atoms[40].m_resname.c_str(), "GLY");
    EXPECT_EQ(templtest::bonds(inserted), templtest::bonds(inOrder));
    EXPECT_EQ(templtest::angles(inserted), templtest::angles(inOrder));
    EXPECT_EQ(templtest::dihedrals(inserted), templtest::dihedrals(inOrder));
    EXPECT_EQ(templtest::impropers(inserted), templtest::impropers(inOrder));
    // residue 2's map (needs 3), 3's own, and 4's (needs 3 and 5)
    EXPECT_EQ(templtest::cmaps(inserted), templtest::cmaps(inOrder));
}

TEST_F(Templates, CrossTermOfThePreviousResidueIsCompletedOnceAndReportedWithItsContext)
{
    CmdPSF p;
    chain(&p, {"ALA", "ALA"});
    // residue 3 missing: residue 2's map cannot close; adding 4 names it
    // (its previous residue, 3, is absent, so nothing links)
    LogCapture log;
    CmdPSF_Editor(p).AddResidue("P", 4, "ALA", &m_ff);
    EXPECT_EQ(p.GetCmapCount(), 0);
    EXPECT_FALSE(log.has("failed")) << log.text();
    // adding 3 closes 2's and 3's maps, and 4's needs 5: silent
    CmdPSF_Editor(p).AddResidue("P", 3, "ALA", &m_ff);
    EXPECT_EQ(p.GetCmapCount(), 2);
    EXPECT_FALSE(log.has("failed")) << log.text();
    // a template with an atom the residue lacks: with the residue before
    // the previous one known, each unresolved name gets its line
    CmdPSF q;
    chain(&q, {"ALA", "ALA"});
    q.m_atoms[(size_t)find(q, "P", 2, "CA")].m_name = "CX";
    LogCapture log2;
    CmdPSF_Editor(q).AddResidue("P", 3, "ALA", &m_ff);
    // the improper to residue 3 names it once, residue 2's map twice
    EXPECT_EQ(log2.count("** failed to locate atom CA of residue P 2 ALA (named CA in ALA)\n"), 3) << log2.text();
    EXPECT_EQ(q.GetCmapCount(), 0);
}

TEST_F(Templates, UnknownTypeGetsNoMassAndParameterAssignmentReportsIt)
{
    CmdPSF p;
    ASSERT_FALSE(CmdPSF_Editor(p).AddResidue("X", 1, "XUK", &m_ff).isEmpty());
    EXPECT_EQ(p.m_atoms[0].m_mass, 0.0);
    EXPECT_EQ(p.m_atoms[0].m_itype, -1);
    EXPECT_DOUBLE_EQ(p.m_atoms[1].m_mass, 12.011);
    LogCapture log;
    EXPECT_FALSE(p.BuildPara(&m_ff));
    EXPECT_TRUE(log.has("no atom type \"QQ\"")) << log.text();
}

TEST_F(Templates, NoTemplateNoForceFieldNoAtoms)
{
    CmdPSF p;
    LogCapture log;
    EXPECT_TRUE(CmdPSF_Editor(p).AddResidue("P", 1, "NOPE", &m_ff).isEmpty());
    EXPECT_TRUE(log.has("** failed to find residue type for NOPE\n"));
    EXPECT_TRUE(CmdPSF_Editor(p).AddResidue("P", 1, "ALA", nullptr).isEmpty());
    EXPECT_TRUE(log.has("** no force field loaded\n"));
    EXPECT_EQ(p.GetAtomCount(), 0);
}

// One segment of a read system, built.
struct SegmentCase {
    const char* what;
    std::vector<std::pair<int, const char*>> residues;  // number, name
    bool ok;
    int atoms;
    int links;          // peptide bonds C-N between residues
    const char* line;   // a line the build must log, or ""
};

TEST_F(Templates, SegmentsOfAReadSystem)
{
    const SegmentCase cases[] = {
        {"in order", {{1, "ALA"}, {2, "GLY"}, {3, "ALA"}}, true, 27, 2, ""},
        {"gap in the numbering", {{1, "ALA"}, {2, "ALA"}, {4, "ALA"}}, true, 30, 1, ""},
        {"lower-case name", {{1, "ala"}, {2, "gly"}}, true, 17, 1, ""},
        {"no template mid-segment", {{1, "ALA"}, {2, "UNK"}, {3, "ALA"}}, false, 10, 0,
         "** failed to add residue P 2 UNK\n"},
        {"empty segment", {}, false, 0, 0, ""},
    };
    for (const SegmentCase& c : cases) {
        CmdPSF read, built;
        for (const auto& r : c.residues) {
            addReadAtom(&read, "P", r.first, r.second, "N", 1.0 * r.first);
            addReadAtom(&read, "P", r.first, r.second, "C", 1.0 * r.first + 0.5);
        }
        CmdPSF_Segment seg = read.GetSegment("P");
        LogCapture log;
        EXPECT_EQ(CmdPSF_Editor(built).AddSegment(&read, &seg, &m_ff), c.ok) << c.what;
        EXPECT_EQ(built.GetAtomCount(), c.atoms) << c.what;
        int links = 0;
        for (const CmdPSF_Bond& b : built.m_bonds)
            if (built.m_atoms[(size_t)b.m_i].m_resid != built.m_atoms[(size_t)b.m_j].m_resid) ++links;
        EXPECT_EQ(links, c.links) << c.what;
        if (*c.line) EXPECT_TRUE(log.has(c.line)) << c.what << "\n" << log.text();
        for (const CmdPSF_Atom& a : built.m_atoms) EXPECT_TRUE(a.m_resname == "ALA" || a.m_resname == "GLY");
    }
}

TEST_F(Templates, BuildTakesCoordinatesByNameAndKeepsTheOldSystemWhenItFails)
{
    CmdPSF p;
    addReadAtom(&p, "A", 1, "ALA", "N", 1.0, 2.0, 3.0);
    addReadAtom(&p, "A", 1, "ALA", "XX", 9.0);  // no such template atom: dropped
    addReadAtom(&p, "A", 1, "ALA", "CA", 4.0);
    addReadAtom(&p, "B", 7, "TIP3", "OH2", 5.0);
    p.m_atoms[0].m_weight = 0.5;
    p.m_atoms[0].m_bfactor = 7.0;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).Build(&p, &m_ff));
    EXPECT_TRUE(log.has(" building segment A\n") && log.has(" building segment B\n"));
    EXPECT_EQ(p.GetAtomCount(), 13);
    const CmdPSF_Atom& n = p.m_atoms[(size_t)find(p, "A", 1, "N")];
    EXPECT_EQ(n.m_crd.x, 1.0);
    EXPECT_EQ(n.m_crd.z, 3.0);
    EXPECT_EQ(n.m_weight, 0.5);
    EXPECT_EQ(n.m_bfactor, 7.0);
    EXPECT_EQ(p.m_atoms[(size_t)find(p, "A", 1, "CA")].m_crd.x, 4.0);
    EXPECT_FALSE(p.m_atoms[(size_t)find(p, "A", 1, "HN")].IsCrdInitiated());
    EXPECT_EQ(find(p, "A", 1, "XX"), -1);
    EXPECT_EQ(p.GetAnglCount(), 14 + 1);  // ALA's own and TIP3's written one

    // a residue without a template in the second segment: nothing changes
    CmdPSF q;
    addReadAtom(&q, "A", 1, "ALA", "N", 1.0);
    addReadAtom(&q, "B", 1, "ALA", "N", 2.0);
    addReadAtom(&q, "B", 2, "UNK", "N", 3.0);
    const double cell[6] = {30, 30, 30, 90, 90, 90};
    ASSERT_TRUE(q.SetupPBCBox("cubic", cell));
    q.m_imggroups.push_back(CmdPSF_AtomGroup(std::vector<int>{0, 1}));
    q.m_clusters.push_back(CmdPSF_AtomGroup(std::vector<int>{2}));
    q.m_clusters.back().SetName("last");
    EXPECT_FALSE(CmdPSF_Editor(q).Build(&q, &m_ff));
    EXPECT_TRUE(log.has("** failed to add residue B 2 UNK\n"));
    EXPECT_EQ(q.GetAtomCount(), 3);
    EXPECT_EQ(q.GetBondCount(), 0);
    EXPECT_TRUE(q.m_box.IsValid());
    EXPECT_EQ(q.m_imggroups.size(), 1u);
    EXPECT_EQ(q.m_clusters.size(), 1u);

    // an empty system builds to an empty system, silently
    CmdPSF e;
    LogCapture quiet;
    EXPECT_TRUE(CmdPSF_Editor(e).Build(&e, &m_ff));
    EXPECT_EQ(e.GetAtomCount(), 0);
    EXPECT_FALSE(quiet.has("building"));
}

// Residues are linked by ascending number; a segment that the file lists
// against its numbering is linked the other way round, and the build says
// so (once per segment), while a segment in order is silent.
TEST_F(Templates, BuildSaysWhenAFileListsASegmentAgainstItsNumbering)
{
    CmdPSF p;
    for (int r : {3, 2, 1}) addReadAtom(&p, "B", r, "ALA", "CA", 1.0 * r);
    for (int r : {1, 2}) addReadAtom(&p, "A", r, "ALA", "CA", 1.0 * r);
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).Build(&p, &m_ff));
    EXPECT_EQ(log.count("* segment B: residue 2 follows residue 3 in the file, but residues are linked in ascending "
                        "number (1 to 3), not in file order;"),
              1)
        << log.text();
    EXPECT_FALSE(log.has("* segment A")) << log.text();
    // 1-2 and 2-3 linked by number all the same
    EXPECT_TRUE(p.isBondExist(find(p, "B", 1, "C"), find(p, "B", 2, "N")));
    EXPECT_TRUE(p.isBondExist(find(p, "B", 2, "C"), find(p, "B", 3, "N")));
}

// A build links what it can: a residue that lacks the atoms its
// neighbour's links name (a water numbered after a peptide) is built
// unlinked, with a note for each link left out and no "**" line.
TEST_F(Templates, BuildLeavesOutWithANoteTheLinksANeighbourCannotTake)
{
    CmdPSF p;
    addReadAtom(&p, "A", 1, "ALA", "CA", 1.0);
    addReadAtom(&p, "A", 2, "TIP3", "OH2", 5.0);
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).Build(&p, &m_ff));
    EXPECT_TRUE(log.has("* failed to locate atom N of residue A 2 TIP3 (named +N in ALA): the term is left out\n"))
        << log.text();
    EXPECT_FALSE(log.has("**")) << log.text();
    for (const CmdPSF_Bond& b : p.m_bonds) EXPECT_EQ(p.m_atoms[(size_t)b.m_i].m_resid, p.m_atoms[(size_t)b.m_j].m_resid);
}

TEST_F(Templates, FreeResidueNumbersAndSegmentNames)
{
    CmdPSF p;
    for (int r : {0, -3}) addReadAtom(&p, "ION", r, "SOD", "SOD", 0.0);
    addReadAtom(&p, "ION000", 4, "SOD", "SOD", 0.0);
    addReadAtom(&p, "W", 7, "TIP3", "OH2", 0.0);
    EXPECT_EQ(p.GetUnunsedIRes("ION"), 1);
    EXPECT_EQ(p.GetUnunsedIRes("w"), 8);
    EXPECT_EQ(p.GetUnunsedIRes("NONE"), 1);
    EXPECT_STREQ(p.GetUnusedSegname(CmdString("ION")).c_str(), "ION001");
    EXPECT_STREQ(p.GetUnusedSegname(CmdString("SOLV")).c_str(), "SOLV");
    // a long base is cut so that the counter fits the eight characters
    addReadAtom(&p, "WATERBOX", 1, "TIP3", "OH2", 0.0);
    EXPECT_STREQ(p.GetUnusedSegname(CmdString("WATERBOX")).c_str(), "WATER000");
}

// The indexed generation appends what the full scan appends, in its order,
// on random bond graphs with repeated and degenerate bonds.
TEST(TermIndex, GenerationEqualsTheFullScan)
{
    std::srand(7);
    for (int trial = 0; trial < 20; ++trial) {
        CmdPSF a;
        const int natoms = 12 + trial;
        for (int k = 0; k < natoms; ++k) addReadAtom(&a, "R", 1, "X", "A", 0.0);
        CmdPSF b(a);
        CmdPSF_TermIndex index;
        for (int step = 0; step < 30; ++step) {
            const int nb = a.GetBondCount(), na = a.GetAnglCount();
            const int newBonds = 1 + std::rand() % 3;
            for (int k = 0; k < newBonds; ++k) {
                const CmdPSF_Bond bond(std::rand() % natoms, std::rand() % natoms);
                a.m_bonds.push_back(bond);
                b.m_bonds.push_back(bond);
            }
            const bool among = (step % 2) == 0;
            CmdPSF_Editor(a).BuildAnglesForBonds(nb, a.GetBondCount(), among);
            CmdPSF_Editor(b).BuildAnglesForBonds(nb, b.GetBondCount(), among, &index);
            CmdPSF_Editor(a).BuildDihedralsForAngles(na, a.GetAnglCount(), !among);
            CmdPSF_Editor(b).BuildDihedralsForAngles(na, b.GetAnglCount(), !among, &index);
        }
        ASSERT_EQ(a.GetAnglCount(), b.GetAnglCount());
        ASSERT_EQ(a.GetDiheCount(), b.GetDiheCount());
        for (int k = 0; k < a.GetAnglCount(); ++k)
            ASSERT_TRUE(a.m_angls[(size_t)k].m_i == b.m_angls[(size_t)k].m_i &&
                        a.m_angls[(size_t)k].m_j == b.m_angls[(size_t)k].m_j &&
                        a.m_angls[(size_t)k].m_k == b.m_angls[(size_t)k].m_k);
        for (int k = 0; k < a.GetDiheCount(); ++k)
            ASSERT_TRUE(a.m_dihes[(size_t)k].m_i == b.m_dihes[(size_t)k].m_i &&
                        a.m_dihes[(size_t)k].m_j == b.m_dihes[(size_t)k].m_j &&
                        a.m_dihes[(size_t)k].m_k == b.m_dihes[(size_t)k].m_k &&
                        a.m_dihes[(size_t)k].m_l == b.m_dihes[(size_t)k].m_l);
    }
}

}  // namespace
