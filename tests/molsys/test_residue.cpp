// Residue and segment views: forming residues, the residue and segment kind
// tests, residue lookups, coordinate assignment by names, the system's
// residue lookups and the views of an atom group.  Small systems made in
// the tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_residue.h"
#include "molsys_testutil.h"

namespace {

void add(CmdPSF* psf, const char* seg, int resid, const char* resname, const char* name, double x = 0.0)
{
    CmdPSF_Atom a;
    a.m_segname = seg;
    a.m_resid = resid;
    a.m_resname = resname;
    a.m_name = name;
    a.m_crd.x = x;
    a.m_index = psf->GetAtomCount();
    psf->m_atoms.push_back(a);
}

// one residue per name, numbered 1, 2, ... in segment S
void addResidues(CmdPSF* psf, const std::vector<const char*>& names)
{
    int r = 1;
    for (const char* n : names) add(psf, "S", r++, n, "X");
}

std::vector<int> atomsOf(const CmdPSF_AtomGroup& g) { return g.m_atoms; }

}  // namespace

TEST(Residue, ResiduesOfASegmentByNumber)
{
    CmdPSF psf;
    const int nums[5] = {5, 5, 3, 3, 7};
    for (int k = 0; k < 5; ++k) add(&psf, "A", nums[k], "ALA", "X");
    CmdPSF_Segment seg = psf.GetSegment("A");
    ASSERT_EQ(seg.m_residues.size(), 3u);
    EXPECT_EQ(seg.m_residues[0].m_resid, 3);
    EXPECT_EQ(atomsOf(seg.m_residues[0].m_atoms), (std::vector<int>{2, 3}));
    EXPECT_EQ(seg.m_residues[1].m_resid, 5);
    EXPECT_EQ(atomsOf(seg.m_residues[1].m_atoms), (std::vector<int>{0, 1}));
    EXPECT_EQ(atomsOf(seg.m_residues[2].m_atoms), (std::vector<int>{4}));
    EXPECT_EQ(seg.GetFirstResideSeq(), 3);
    EXPECT_EQ(seg.GetLastResidueSeq(), 7);
    EXPECT_EQ(seg.BuildResidues(&psf), 5);  // the atom count
    EXPECT_EQ(seg.GetResidueCount(&psf), 3);
}

TEST(Residue, OneNumberIsOneResidueNamedAfterItsFirstAtom)
{
    CmdPSF psf;
    add(&psf, "A", 4, "ALA", "N");
    add(&psf, "A", 4, "GLY", "CA");
    CmdPSF_Segment seg = psf.GetSegment("a");  // names match without case
    ASSERT_EQ(seg.m_residues.size(), 1u);
    EXPECT_STREQ(seg.m_residues[0].m_resname.c_str(), "ALA");
    EXPECT_EQ(seg.m_residues[0].GetAtomCount(), 2);
    EXPECT_EQ(seg.m_residues[0].GetLastAtomIndex(), 1);
}

TEST(Residue, SettleTakesSegmentAndNumberOnly)
{
    CmdPSF_Atom a, b, c;
    a.m_segname = "A";
    a.m_resid = 1;
    b = a;
    b.m_resname = "OTHER";
    c = a;
    c.m_resid = 2;
    CmdPSF_Residue r;
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.GetLastAtomIndex(), -1);
    EXPECT_TRUE(r.Settle(&a, 0));
    EXPECT_TRUE(r.Settle(&b, 1));
    EXPECT_FALSE(r.Settle(&c, 2));
    CmdPSF_Segment s;
    c.m_segname = "B";
    EXPECT_TRUE(s.Settle(&a, 0));
    EXPECT_FALSE(s.Settle(&c, 2));
    EXPECT_EQ(s.GetAtomCount(), 1);
}

TEST(Residue, AminoAcidTest)
{
    struct {
        const char* resname;
        std::vector<const char*> names;
        bool amino;
    } cases[] = {
        {"ALA", {"HB1"}, true},                 // by name, without a backbone
        {"xyz", {"C", "N", "O", "CA"}, true},  // by its backbone
        {"XYZ", {"C", "N", "CA"}, false},
        {"hsd", {"N", "CA", "C", "O", "CB"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resname);
        CmdPSF psf;
        for (const char* n : c.names) add(&psf, "A", 1, c.resname, n);
        CmdPSF_Residue r = psf.GetResidue("A", 1);
        EXPECT_EQ(r.isAnimoAcid(&psf), c.amino);
        EXPECT_FALSE(r.isNucleicAcid(&psf));
    }
}

TEST(Residue, SegmentKinds)
{
    struct {
        std::vector<const char*> residues;
        int kind;
        const char* text;
    } cases[] = {
        {{"ALA", "GLY", "HOH"}, CmdPSF_Segment::SEGPROTEIN, "Protein"},
        {{"ALA", "HOH"}, CmdPSF_Segment::SEGUNKNOWN, "Unknown"},  // one half is not more than half
        {{"GUA", "CYT", "THY"}, CmdPSF_Segment::SEGDNA, "DNA"},
        {{"gua", "cyt", "ura"}, CmdPSF_Segment::SEGRNA, "RNA"},
        {{"GUA", "CYT"}, CmdPSF_Segment::SEGUNKNOWN, "Unknown"},
        {{"GUA", "THY", "URA"}, CmdPSF_Segment::SEGDNA, "DNA"},
        {{"ALA", "GUA"}, CmdPSF_Segment::SEGUNKNOWN, "Unknown"},
    };
    for (const auto& c : cases) {
        CmdPSF psf;
        addResidues(&psf, c.residues);
        CmdPSF_Segment seg;
        for (int k = 0; k < psf.GetAtomCount(); ++k) seg.Settle(&psf.m_atoms[(size_t)k], k);
        // the kind tests form the residues themselves
        EXPECT_EQ(seg.GetSegmentType(&psf), c.kind) << c.residues[0];
        EXPECT_EQ(std::string(seg.GetSegmentTypeStr(&psf).c_str()), c.text);
    }
    CmdPSF_Segment empty;
    CmdPSF psf;
    EXPECT_EQ(empty.GetSegmentType(&psf), CmdPSF_Segment::SEGUNKNOWN);
    EXPECT_EQ(empty.GetFirstResideSeq(), -1);
}

// Residues that share a number are told apart by their insertion codes, in
// the order of their first atoms (1H ... 1A before 1, 14 before 14A), as the
// PSF of ../shared/data/ins_code_ext_psf numbers them; the chain runs
// through them.
TEST(Residue, InsertionCodesKeepResiduesApart)
{
    CmdPSF psf;
    const struct {
        int resid;
        char icode;
        const char* name;
    } ids[] = {{1, 'H', "THR"}, {1, 'G', "PHE"}, {1, 0, "CYS"}, {2, 0, "GLY"}, {14, 0, "ALA"},
               {14, 'A', "GLY"}, {14, 'B', "GLY"}, {15, 0, "SER"}, {17, 0, "VAL"}};
    for (const auto& r : ids) {
        for (const char* n : {"N", "CA"}) {
            add(&psf, "P", r.resid, r.name, n);
            psf.m_atoms.back().m_icode = r.icode;
        }
    }
    // an atom of 1H listed again later still joins its residue
    add(&psf, "P", 1, "THR", "C");
    psf.m_atoms.back().m_icode = 'H';
    CmdPSF_Segment seg = psf.GetSegment("P");
    std::vector<std::string> order;
    for (const CmdPSF_Residue& r : seg.m_residues) order.push_back(r.GetResidText().c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"1H", "1G", "1", "2", "14", "14A", "14B", "15", "17"}));
    EXPECT_EQ(seg.m_residues[0].GetAtomCount(), 3);
    EXPECT_EQ(psf.GetResidueCount(), 9);
    EXPECT_EQ(seg.GetResidue(14, "GLY", 0, 'B'), 6);
    EXPECT_EQ(seg.GetResidue(14, "GLY", 0), -1);
    // a residue given by segment and number is the one without a code
    EXPECT_STREQ(psf.GetResidue("P", 1).m_resname.c_str(), "CYS");
    EXPECT_EQ(psf.GetResidue("P", 1, 'G').GetAtomCount(), 2);
    EXPECT_FALSE(psf.isInSameResidue(0, 2));
    EXPECT_TRUE(psf.isInSameResidue(0, 18));
    EXPECT_STREQ(psf.GetAtomResidDesc(10).c_str(), "P 14A GLY");
    // neighbours in the chain, across the codes; 15 and 17 are not linked
    const auto neighbours = [&](int atom) {
        CmdPSF_Residue prev, next;
        psf.GetChainNeighbours(psf.GetResidue(atom), &prev, &next);
        return std::string(prev.isEmpty() ? "-" : prev.GetResidText().c_str()) + " " +
               (next.isEmpty() ? "-" : next.GetResidText().c_str());
    };
    EXPECT_EQ(neighbours(0), "- 1G");
    EXPECT_EQ(neighbours(2), "1H 1");
    EXPECT_EQ(neighbours(4), "1G 2");
    EXPECT_EQ(neighbours(8), "- 14A");
    EXPECT_EQ(neighbours(14), "14B -");
    EXPECT_EQ(neighbours(16), "- -");
    // renumbered, the residues drop their codes
    CmdPSF_AtomGroup(std::vector<int>{0, 2, 4, 8, 10, 12}).ResortResSeq(&psf, 1);
    EXPECT_EQ(psf.m_atoms[2].m_resid, 2);
    EXPECT_EQ(psf.m_atoms[2].m_icode, 0);
    EXPECT_EQ(psf.m_atoms[12].m_resid, 6);
    EXPECT_EQ(psf.m_atoms[12].m_icode, 0);
}

// Renaming a segment or renumbering residues must not put two residues
// into one.
TEST(Residue, RenamingThatFusesResidues)
{
    CmdPSF psf;
    add(&psf, "A", 1, "ALA", "N");
    add(&psf, "A", 2, "GLY", "N");
    add(&psf, "B", 1, "SER", "N");
    add(&psf, "B", 5, "THR", "N");
    add(&psf, "C", 2, "VAL", "N");
    add(&psf, "C", 2, "LYS", "N");
    psf.m_atoms.back().m_icode = 'A';
    add(&psf, "C", 2, "LYS", "CA");
    psf.m_atoms.back().m_icode = 'A';
    int a = -1, b = -1;
    // a segment name, or a residue number (without code)
    auto seg = [&](std::vector<int> atoms, const char* name) {
        a = b = -1;
        const CmdPSF_TypeName n(name);
        return psf.RenameFusesResidues(atoms, &n, nullptr, &a, &b);
    };
    auto num = [&](std::vector<int> atoms, int resid) {
        a = b = -1;
        return psf.RenameFusesResidues(atoms, nullptr, &resid, &a, &b);
    };
    // B's residue 1 into A, which has a residue 1
    EXPECT_TRUE(seg({2, 3}, "A"));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    // residue 5 alone fits; so does renaming B to a name not in use, or A
    // to its own name in other case
    EXPECT_FALSE(seg({3}, "A"));
    EXPECT_FALSE(seg({2, 3}, "E"));
    EXPECT_FALSE(seg({0, 1}, "a"));
    // two renamed segments that share a number
    EXPECT_TRUE(seg({1, 4}, "D"));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 4);
    // B 5 renumbered onto B 1; onto a free number, or its own, it fits
    EXPECT_TRUE(num({3}, 1));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_FALSE(num({3}, 7));
    EXPECT_FALSE(num({3}, 5));
    // C 2A renumbered 2 drops its code and meets C 2; both to 9 are one
    EXPECT_TRUE(num({5, 6}, 2));
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 5);
    EXPECT_FALSE(num({5, 6}, 3));
    EXPECT_TRUE(num({4, 5, 6}, 9));
}

TEST(Residue, FindingAResidueWrapsAround)
{
    CmdPSF psf;
    addResidues(&psf, {"ALA", "GLY", "SER", "THR"});
    CmdPSF_Segment seg = psf.GetSegment("S");
    EXPECT_EQ(seg.GetResidue(1, "ALA", 2), 0);
    EXPECT_EQ(seg.GetResidue(3, "ser", 0), 2);
    EXPECT_EQ(seg.GetResidue(3, "GLY", 0), -1);  // number and name must both match
    EXPECT_EQ(seg.GetResidue(9, "ALA", 0), -1);
    CmdPSF_Segment never;
    never.Settle(&psf.m_atoms[0], 0);
    EXPECT_EQ(never.GetFirstResideSeq(), -1);  // residues not formed
}

TEST(Residue, SystemLookups)
{
    CmdPSF psf;
    add(&psf, "A", 1, "ALA", "N");
    add(&psf, "A", 1, "ALA", "CA");
    add(&psf, "A", 2, "GLY", "N");
    add(&psf, "B", 1, "HOH", "OH2");
    add(&psf, "A", 2, "GLY", "CA");

    CmdPSF_Residue r1 = psf.GetResidue("A", 1), r2 = psf.GetResidue(4);
    EXPECT_EQ(atomsOf(r2.m_atoms), (std::vector<int>{2, 4}));
    EXPECT_STREQ(r2.m_resname.c_str(), "GLY");
    EXPECT_TRUE(psf.GetResidue("A", 9).isEmpty());
    EXPECT_TRUE(psf.GetResidue(99).isEmpty());
    EXPECT_EQ(psf.GetSegment("A").GetAtomCount(), 4);
    EXPECT_EQ(psf.GetSegment("Z").GetAtomCount(), 0);

    EXPECT_EQ(psf.GetAtomIn(r2, "ca"), 4);
    EXPECT_EQ(psf.GetAtomIn(r2, "CB"), -1);
    EXPECT_EQ(psf.GetAtomIn(&r1, &r2, "1CA"), 1);
    EXPECT_EQ(psf.GetAtomIn(&r1, &r2, "2N"), 2);
    EXPECT_EQ(psf.GetAtomIn(&r1, &r2, "CA"), -1);
    EXPECT_EQ(psf.GetAtomIn(nullptr, &r2, "1CA"), -1);
    EXPECT_EQ(psf.GetAtomIn(&r2, &r1, nullptr, "-N"), 0);
    EXPECT_EQ(psf.GetAtomIn(&r1, nullptr, &r2, "+CA"), 4);
    EXPECT_EQ(psf.GetAtomIn(&r1, nullptr, &r2, "CA"), 1);
    EXPECT_EQ(psf.GetAtomIn(&r1, nullptr, &r2, "-N"), -1);
    EXPECT_EQ(psf.GetAtomIn(nullptr, &r1, &r2, "N"), -1);

    std::vector<CmdPSF_Atom> atoms = r1.GetAtoms(&psf);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(CmdPSF_Residue::GetAtomIn(atoms, "CA"), 1);
    EXPECT_EQ(CmdPSF_Residue::GetAtomIn(atoms, "C"), -1);
}

// Positions, B-factor and weight go over by atom names; the set flag and
// everything else stay.
TEST(Residue, CoordinateAssignmentByNames)
{
    CmdPSF src, dst;
    add(&src, "A", 1, "ALA", "N", 1.0);
    add(&src, "A", 1, "ALA", "CA", 2.0);
    add(&src, "A", 1, "ALA", "CA", 99.0);  // only the first of a name counts
    add(&src, "A", 2, "GLY", "N", 3.0);
    add(&src, "B", 1, "HOH", "OH2", 4.0);
    src.m_atoms[1].m_bfactor = 7.5;
    src.m_atoms[1].m_weight = 0.25;
    add(&dst, "A", 1, "ALA", "CA");
    add(&dst, "A", 1, "ALA", "CB");
    add(&dst, "A", 2, "GLY", "N");
    add(&dst, "B", 1, "HOH", "OH2");
    for (CmdPSF_Atom& a : dst.m_atoms) a.ResetCoordinates();

    {
        CmdPSF d(dst);
        EXPECT_EQ(d.GetResidue("A", 1).AssignCoordinates(src.GetResidue("A", 1).GetAtoms(&src), &d), 1);
        EXPECT_EQ(d.m_atoms[0].m_crd.x, 2.0);
        EXPECT_EQ(d.m_atoms[0].m_bfactor, 7.5);
        EXPECT_EQ(d.m_atoms[0].m_weight, 0.25);
        EXPECT_FALSE(d.m_atoms[0].m_bCrdSet);
        EXPECT_FALSE(d.m_atoms[1].IsCrdInitiated());
    }
    {
        CmdPSF d(dst);
        EXPECT_EQ(d.GetResidue("A", 2).AssignCoordinates(src.GetResidue("A", 2), &src, &d), 1);
        EXPECT_EQ(d.m_atoms[2].m_crd.x, 3.0);
    }
    {
        CmdPSF d(dst);
        std::vector<CmdPSF_Segment> from;
        src.GetSegments(&from);
        EXPECT_EQ(d.GetSegment("A").AssignCoordinates(&src, from[0], &d), 2);
        EXPECT_EQ(d.m_atoms[2].m_crd.x, 3.0);
        EXPECT_EQ(d.GetSegment("B").AssignCoordinates(&src, from, &d), 1);
        EXPECT_EQ(d.m_atoms[3].m_crd.x, 4.0);
        EXPECT_EQ(d.GetSegment("C").AssignCoordinates(&src, from, &d), 0);
        CmdPSF_Segment unformed;  // no residue list: nothing to assign
        unformed.Settle(&d.m_atoms[0], 0);
        EXPECT_EQ(unformed.AssignCoordinates(&src, from[0], &d), 0);
    }
}

// A source whose residue numbers are known modulo 10000 (a PDB file's four
// columns): residues numbered 10000 or more that no source residue matches
// take the residue whose number agrees modulo 10000, in order, each source
// residue once; residues matched by their own numbers keep theirs.
TEST(Residue, CoordinateAssignmentModuloWrap)
{
    CmdPSF src, dst;
    // as written: 9999 and its successors wrapped to 0, 1; residue 5 beside
    // residues 20006 and 20007 written as 6 and 7; residue 3 beside 10003,
    // of which the file holds only one (3)
    add(&src, "A", 9999, "ALA", "N", 1.0);
    add(&src, "A", 0, "GLY", "N", 2.0);
    add(&src, "A", 1, "SER", "N", 3.0);
    add(&src, "B", 5, "HOH", "OH2", 4.0);
    add(&src, "B", 6, "HOH", "OH2", 5.0);
    add(&src, "B", 7, "HOH", "OH2", 6.0);
    add(&src, "C", 3, "HOH", "OH2", 7.0);
    add(&dst, "A", 9999, "ALA", "N");
    add(&dst, "A", 10000, "GLY", "N");
    add(&dst, "A", 10001, "SER", "N");
    add(&dst, "B", 5, "HOH", "OH2");
    add(&dst, "B", 20006, "HOH", "OH2");
    add(&dst, "B", 20007, "HOH", "OH2");
    add(&dst, "C", 3, "HOH", "OH2");
    add(&dst, "C", 10003, "HOH", "OH2");
    for (CmdPSF_Atom& a : dst.m_atoms) a.ResetCoordinates();
    std::vector<CmdPSF_Segment> from;
    src.GetSegments(&from);
    {
        CmdPSF d(dst);
        int nwrapped = 0;
        EXPECT_EQ(d.GetSegment("A").AssignCoordinates(&src, from, &d, 10000, &nwrapped), 3);
        EXPECT_EQ(d.GetSegment("B").AssignCoordinates(&src, from, &d, 10000, &nwrapped), 3);
        EXPECT_EQ(d.GetSegment("C").AssignCoordinates(&src, from, &d, 10000, &nwrapped), 1);
        EXPECT_EQ(nwrapped, 4);
        const double want[] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
        for (int k = 0; k < 7; ++k) EXPECT_EQ(d.m_atoms[(size_t)k].m_crd.x, want[k]) << k;
        EXPECT_FALSE(d.m_atoms[7].IsCrdInitiated());  // residue 3's coordinates are its own
    }
    {
        // numbers held whole (a CRD file): only equal numbers match
        CmdPSF d(dst);
        EXPECT_EQ(d.GetSegment("A").AssignCoordinates(&src, from, &d), 1);
        EXPECT_EQ(d.GetSegment("B").AssignCoordinates(&src, from, &d), 1);
    }
    {
        // the whole system, with the line that says so
        CmdPSF d(dst);
        molsystest::LogCapture log;
        EXPECT_EQ(d.AssignCoordinates(&src, false, false, false, 10000), 7);
        EXPECT_NE(log.text().find("* 4 residues numbered 10000 or more took the coordinates of the file's residue of "
                                  "the same name whose number agrees modulo 10000"),
                  std::string::npos)
            << log.text();
    }
}

TEST(Residue, ViewsOfAnAtomGroup)
{
    CmdPSF psf;
    add(&psf, "A", 2, "ALA", "N");
    add(&psf, "B", 1, "HOH", "OH2");
    add(&psf, "A", 1, "GLY", "N");
    add(&psf, "B", 5, "HOH", "OH2");
    add(&psf, "A", 7, "SER", "N");
    add(&psf, "B", 6, "HOH", "OH2");

    CmdPSF_AtomGroup g(std::vector<int>{0, 1, 2, 3, 4, 5});
    std::vector<CmdPSF_Segment> segs(3);  // emptied first
    EXPECT_EQ(g.BuildSegments(&psf, &segs), 2);
    EXPECT_STREQ(segs[0].m_segname.c_str(), "A");
    EXPECT_EQ(atomsOf(segs[0].m_atoms), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(segs[0].m_residues.size(), 3u);

    std::vector<CmdPSF_Residue> res(1);  // appended to
    g.BuildResidues(&psf, &res);
    ASSERT_EQ(res.size(), 7u);
    EXPECT_EQ(res[1].m_resid, 1);
    EXPECT_STREQ(res[1].m_resname.c_str(), "GLY");
    EXPECT_EQ(res[4].m_resid, 1);
    EXPECT_STREQ(res[4].m_segname.c_str(), "B");

    // only the group's atoms take part
    CmdPSF_AtomGroup part(std::vector<int>{5, 4});
    EXPECT_EQ(part.BuildSegments(&psf, &segs), 2);
    EXPECT_STREQ(segs[0].m_segname.c_str(), "B");

    g.ResortResSeq(&psf, 1);
    const int want[6] = {2, 1, 1, 2, 3, 3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(psf.m_atoms[(size_t)k].m_resid, want[k]) << k;
}
