// Patches and mutations on peptides built from the hand-written templates
// of tests/molsys/data/templates.rtf: terminal patches with their retyping,
// deletions and insertions, their atoms placed where a file a build read
// had them; a patch applied twice or naming atoms that are missing, or
// adding atoms it does not bond to the residue (refused, nothing changed);
// names of the previous and of the next residue; two-residue patches
// (disulfide, and one between residues of the wrong kinds; a link adding
// an atom to each residue, the first residue before the second in the atom
// list); mutation keeping coordinates and every
// cross term, and one that cannot be linked; and the failures that change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "forcefield/dazuro.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"
#include "molsys/mdreactcoord.h"
#include "molsys_testutil.h"
#include "template_testutil.h"

using molsystest::LogCapture;
using templtest::addReadAtom;
using templtest::find;

namespace {

class Patches : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(templtest::loadTemplates(&m_ff)); }

    void chain(CmdPSF* p, const std::vector<const char*>& names, const char* seg = "P")
    {
        for (size_t k = 0; k < names.size(); ++k)
            ASSERT_FALSE(CmdPSF_Editor(*p).AddResidue(seg, (int)k + 1, names[k], &m_ff).isEmpty()) << names[k];
    }
    // every atom at a distinct position, so that copies can be traced
    static void place(CmdPSF* p)
    {
        for (int k = 0; k < p->GetAtomCount(); ++k) {
            const double xyz[3] = {1.0 * k, 2.0 * k, 3.0 * k};
            p->m_atoms[(size_t)k].SetCrd(xyz);
        }
    }
    static void expectGraphTerms(const CmdPSF& p)
    {
        EXPECT_EQ(templtest::angles(p), templtest::graphAngles(p));
        EXPECT_EQ(templtest::dihedrals(p), templtest::graphDihedrals(p));
    }

    CdaZuro m_ff;
};

TEST_F(Patches, TerminalPatchesRetypeDeleteAndInsert)
{
    CmdPSF p;
    chain(&p, {"ALA", "GLY", "ALA"});
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 1, "NTER", &m_ff));
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 3, "CTER", &m_ff));
    EXPECT_FALSE(log.has("**")) << log.text();
    EXPECT_EQ(find(p, "P", 1, "HN"), -1);
    EXPECT_EQ(find(p, "P", 3, "O"), -1);
    // the new atoms right after their residue's last atom, typed, no position
    EXPECT_EQ(find(p, "P", 1, "HT1"), 9);
    EXPECT_EQ(find(p, "P", 1, "HT3"), 11);
    EXPECT_EQ(find(p, "P", 2, "N"), 12);
    const CmdPSF_Atom& ht = p.m_atoms[9];
    EXPECT_STREQ(ht.m_resname.c_str(), "ALA");
    EXPECT_STREQ(ht.m_typename.c_str(), "HC");
    EXPECT_DOUBLE_EQ(ht.m_mass, 1.008);
    EXPECT_FALSE(ht.IsCrdInitiated());
    const CmdPSF_Atom& n = p.m_atoms[(size_t)find(p, "P", 1, "N")];
    EXPECT_STREQ(n.m_typename.c_str(), "NH3");
    EXPECT_EQ(n.m_itype, m_ff.GetTypeAtom("NH3"));
    EXPECT_DOUBLE_EQ(n.m_charge, -0.30);
    EXPECT_DOUBLE_EQ(p.m_atoms[(size_t)find(p, "P", 1, "HA")].m_charge, 0.10);
    double q = 0;
    for (const CmdPSF_Atom& a : p.m_atoms) q += a.m_charge;
    EXPECT_NEAR(q, 0.0, 1e-12);
    expectGraphTerms(p);
    // the terms of the deleted atoms went, the patch's improper came
    EXPECT_EQ(templtest::impropers(p).count(templtest::Term{templtest::Key("P", 3, "OT1"), templtest::Key("P", 3, "CA"),
                                                            templtest::Key("P", 3, "OT2"), templtest::Key("P", 3, "C")}),
              1u);
    EXPECT_EQ(p.GetImprCount(), 4 + 1);
}

TEST_F(Patches, SamePatchTwiceFailsAndChangesNothing)
{
    CmdPSF p;
    chain(&p, {"ALA", "ALA"});
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 1, "NTER", &m_ff));
    p.m_atoms[(size_t)find(p, "P", 1, "N")].m_charge = 9.0;
    const CmdPSF once(p);
    LogCapture log;
    // the atom it deletes is gone already: applied again it would build on
    // a residue that is no longer what it was made for
    EXPECT_FALSE(CmdPSF_Editor(p).PatchResidue("P", 1, "NTER", &m_ff));
    EXPECT_TRUE(log.has("** no atom HN found in residue P 1 ALA\n")) << log.text();
    EXPECT_TRUE(log.has("** patch NTER not applied to residue P 1: 1 of the atoms it names are missing\n"))
        << log.text();
    EXPECT_EQ(p.GetAtomCount(), once.GetAtomCount());
    EXPECT_EQ(templtest::bonds(p), templtest::bonds(once));
    EXPECT_EQ(templtest::angles(p), templtest::angles(once));
    EXPECT_EQ(templtest::dihedrals(p), templtest::dihedrals(once));
    EXPECT_EQ(templtest::impropers(p), templtest::impropers(once));
    EXPECT_DOUBLE_EQ(p.m_atoms[(size_t)find(p, "P", 1, "N")].m_charge, 9.0);
}

TEST_F(Patches, NamesOfThePreviousResidue)
{
    // on the first residue every '-' name is reported, and nothing changes
    CmdPSF p;
    chain(&p, {"ALA", "ALA"});
    const int nb = p.GetBondCount(), na = p.GetAnglCount(), nd = p.GetDiheCount(), ni = p.GetImprCount();
    LogCapture log;
    EXPECT_FALSE(CmdPSF_Editor(p).PatchResidue("P", 1, "PREV", &m_ff));
    // each names the residue it was looked for in
    EXPECT_EQ(log.count("** failed to locate atom C of residue P 0, which is absent (named -C in PREV)\n"), 4)
        << log.text();
    EXPECT_EQ(log.count("** failed to locate atom O of residue P 0, which is absent (named -O in PREV)\n"), 1);
    EXPECT_TRUE(log.has("** patch PREV not applied to residue P 1: 5 of the atoms it names are missing\n"));
    EXPECT_EQ(p.GetBondCount(), nb);
    EXPECT_EQ(p.GetAnglCount(), na);
    EXPECT_EQ(p.GetDiheCount(), nd);
    EXPECT_EQ(p.GetImprCount(), ni);
    // on the second they resolve: the new bond with its generated terms,
    // the written ones already present, each with a note (no "**" line: the
    // patch succeeds)
    LogCapture log2;
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 2, "PREV", &m_ff));
    EXPECT_TRUE(log2.has("* angle -C N CA is already present in residue P 2 ALA: not added again\n")) << log2.text();
    EXPECT_TRUE(log2.has("* dihedral -O -C N HN is already present in residue P 2 ALA: not added again\n"));
    EXPECT_TRUE(log2.has("* improper N -C CA HN is already present in residue P 2 ALA: not added again\n"));
    EXPECT_FALSE(log2.has("**")) << log2.text();
    EXPECT_EQ(p.GetBondCount(), nb + 1);
    expectGraphTerms(p);
}

// '+' names resolve in the residue after the patched one, in every term
// section (an acetyl cap's cross term reaches the next residue's N); on
// the last residue of a chain they are reported, but for the cross term,
// which is left out silently as a residue's own is.
TEST_F(Patches, NamesOfTheNextResidue)
{
    CmdPSF p;
    chain(&p, {"ALA", "ALA"});
    const CmdPSF before(p);
    LogCapture log;
    EXPECT_FALSE(CmdPSF_Editor(p).PatchResidue("P", 2, "NEXT", &m_ff));
    EXPECT_EQ(log.count("** failed to locate atom HN of residue P 3, which is absent (named +HN in NEXT)\n"), 1)
        << log.text();
    EXPECT_EQ(log.count("** failed to locate atom N of residue P 3, which is absent (named +N in NEXT)\n"), 1);
    EXPECT_TRUE(log.has("** patch NEXT not applied to residue P 2: 2 of the atoms it names are missing\n"));
    EXPECT_EQ(p.GetBondCount(), before.GetBondCount());
    EXPECT_EQ(templtest::cmaps(p), templtest::cmaps(before));

    LogCapture log2;
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 1, "NEXT", &m_ff)) << log2.text();
    EXPECT_FALSE(log2.has("**")) << log2.text();
    EXPECT_TRUE(log2.has("* improper C CA +N O is already present in residue P 1 ALA: not added again\n"));
    EXPECT_TRUE(p.isBondExist(find(p, "P", 1, "O"), find(p, "P", 2, "HN")));
    EXPECT_EQ(p.GetBondCount(), before.GetBondCount() + 1);
    std::multiset<templtest::Term> want = templtest::cmaps(before);
    templtest::Term cap;
    for (const char* n : {"HA", "N", "CA", "C", "N", "CA", "C"}) cap.push_back(templtest::key(p, find(p, "P", 1, n)));
    cap.push_back(templtest::key(p, find(p, "P", 2, "N")));
    want.insert(cap);
    EXPECT_EQ(templtest::cmaps(p), want);
    expectGraphTerms(p);
}

TEST_F(Patches, DisulfideBetweenTwoCysteines)
{
    CmdPSF p;
    chain(&p, {"CYS", "ALA", "CYS"});
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 1, "P", 3, "DISU", &m_ff));
    EXPECT_EQ(find(p, "P", 1, "HG1"), -1);
    EXPECT_EQ(find(p, "P", 3, "HG1"), -1);
    const int s1 = find(p, "P", 1, "SG"), s3 = find(p, "P", 3, "SG");
    EXPECT_TRUE(p.isBondExist(s1, s3));
    EXPECT_STREQ(p.m_atoms[(size_t)s1].m_typename.c_str(), "SM");
    EXPECT_DOUBLE_EQ(p.m_atoms[(size_t)find(p, "P", 3, "CB")].m_charge, -0.10);
    expectGraphTerms(p);
    EXPECT_EQ(p.GetCmapCount(), 1);
}

TEST_F(Patches, TwoResiduePatchAddsToEachResidueAfterItsLastAtom)
{
    CmdPSF p;
    chain(&p, {"ALA", "GLY", "ALA"});
    place(&p);
    const CmdXYZCoord n3 = p.m_atoms[(size_t)find(p, "P", 3, "N")].m_crd;
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 1, "P", 3, "LNK2", &m_ff));
    EXPECT_FALSE(log.has("**")) << log.text();
    // X1 ends residue 1 (residue 2 and 3 shift by one), X2 ends residue 3
    const int x1 = find(p, "P", 1, "X1"), x2 = find(p, "P", 3, "X2");
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(x2, p.GetAtomCount() - 1);
    EXPECT_STREQ(p.m_atoms[(size_t)x2].m_resname.c_str(), "ALA");
    EXPECT_EQ(p.m_atoms[(size_t)find(p, "P", 3, "N")].m_crd.x, n3.x);
    // the bonds join the atoms their names mean, also in the shifted residue
    EXPECT_TRUE(p.isBondExist(x1, find(p, "P", 1, "CA")));
    EXPECT_TRUE(p.isBondExist(x2, find(p, "P", 3, "CA")));
    EXPECT_TRUE(p.isBondExist(x1, x2));
    expectGraphTerms(p);
}

TEST_F(Patches, MutationKeepsSharedAtomsAndEveryCrossTerm)
{
    CmdPSF p;
    chain(&p, {"ALA", "ALA", "ALA", "ALA", "ALA"});
    place(&p);
    const CmdPSF before(p);
    const int ca = find(p, "P", 3, "CA");
    p.m_atoms[(size_t)ca].m_weight = 0.25;
    p.m_atoms[(size_t)ca].m_bfactor = 3.5;
    ASSERT_TRUE(CmdPSF_Editor(p).MutateResidue("P", 3, "GLY", &m_ff));
    EXPECT_EQ(p.GetAtomCount(), 47);
    // at the old residue's place in the atom list, linked to both neighbours
    EXPECT_EQ(find(p, "P", 3, "N"), find(before, "P", 3, "N"));
    EXPECT_EQ(find(p, "P", 4, "N"), find(before, "P", 4, "N") - 3);
    EXPECT_TRUE(p.isBondExist(find(p, "P", 2, "C"), find(p, "P", 3, "N")));
    EXPECT_TRUE(p.isBondExist(find(p, "P", 3, "C"), find(p, "P", 4, "N")));
    const CmdPSF_Atom& nca = p.m_atoms[(size_t)find(p, "P", 3, "CA")];
    EXPECT_EQ(nca.m_crd.x, before.m_atoms[(size_t)ca].m_crd.x);
    EXPECT_EQ(nca.m_weight, 0.25);
    EXPECT_EQ(nca.m_bfactor, 3.5);
    EXPECT_FALSE(p.m_atoms[(size_t)find(p, "P", 3, "HA1")].IsCrdInitiated());
    expectGraphTerms(p);
    // the maps of residues 2, 3 and 4, each once
    EXPECT_EQ(p.GetCmapCount(), 3);
    const std::multiset<templtest::Term> maps = templtest::cmaps(p);
    EXPECT_EQ(std::set<templtest::Term>(maps.begin(), maps.end()).size(), 3u);

    // a kind that cannot be linked to its neighbours (their links name
    // atoms it lacks) is refused, and the residue stays as it was
    const CmdPSF gly(p);
    LogCapture log;
    EXPECT_FALSE(CmdPSF_Editor(p).MutateResidue("P", 3, "TIP3", &m_ff));
    EXPECT_TRUE(log.has("** failed to locate atom N of residue P 3 TIP3 (named +N in ALA)\n")) << log.text();
    EXPECT_TRUE(log.has("** residue P 3 GLY not mutated to TIP3: its links name atoms that residue P 2 or P 4 lacks"))
        << log.text();
    EXPECT_EQ(p.GetAtomCount(), gly.GetAtomCount());
    EXPECT_EQ(find(p, "P", 3, "OH2"), -1);
    EXPECT_EQ(find(p, "P", 3, "CA"), find(gly, "P", 3, "CA"));
    EXPECT_EQ(p.m_atoms[(size_t)find(p, "P", 3, "CA")].m_crd.x, before.m_atoms[(size_t)ca].m_crd.x);
    EXPECT_EQ(templtest::bonds(p), templtest::bonds(gly));
    EXPECT_EQ(templtest::impropers(p), templtest::impropers(gly));
    EXPECT_EQ(templtest::cmaps(p), templtest::cmaps(gly));
}

// A mutated residue that ended its chain ends it again with the same
// terminal patch (OT1 and OT2, HT1-HT3, the net charge), and what was set on its atoms passes to the atoms of the
// same names: a restraint's group, a SHAKE pair whose atoms keep their
// types and bond (not CA-HA of an ALA made GLY, whose HA is gone), a
// cluster that held the whole residue (it holds the whole new one), the
// fixed flag.  Pairs and restraints elsewhere follow their atoms.
TEST_F(Patches, MutationKeepsTerminalPatchAndWhatWasSetOnItsAtoms)
{
    CmdPSF p;
    chain(&p, {"ALA", "ALA", "ALA"});
    place(&p);
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 1, "NTER", &m_ff));
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 3, "CTER", &m_ff));
    auto at = [&p](int r, const char* n) { return find(p, "P", r, n); };
    auto charge = [&p]() {
        double q = 0.0;
        for (const CmdPSF_Atom& a : p.m_atoms) q += a.m_charge;
        return q;
    };
    const double q0 = charge();
    CmdReactCoord pos;
    ASSERT_TRUE(pos.SetType(CmdString("pos")));
    pos.m_groups.push_back(CmdPSF_AtomGroup(std::vector<int>{at(3, "N"), at(3, "CA"), at(3, "C"), at(3, "CB")}));
    p.m_restraints.push_back(pos);
    p.m_shakepairs.push_back(tshake_pair_{at(3, "N"), at(3, "HN"), 1.0});
    p.m_shakepairs.push_back(tshake_pair_{at(3, "CA"), at(3, "HA"), 1.1});
    p.m_shakepairs.push_back(tshake_pair_{at(2, "N"), at(2, "HN"), 1.0});
    p.m_shakepairs.push_back(tshake_pair_{at(1, "N"), at(1, "HT1"), 1.04});
    std::vector<int> whole;
    for (int k = 0; k < p.GetAtomCount(); ++k)
        if (p.m_atoms[(size_t)k].m_resid == 3) whole.push_back(k);
    p.m_clusters.push_back(CmdPSF_AtomGroup(whole));
    p.m_atoms[(size_t)at(3, "CA")].m_imove = 1;

    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).MutateResidue("P", 3, "GLY", &m_ff)) << log.text();
    ASSERT_TRUE(CmdPSF_Editor(p).MutateResidue("P", 1, "CYS", &m_ff)) << log.text();
    EXPECT_TRUE(log.has(" P 3 GLY, the last residue of its chain as ALA was, patched with CTER\n")) << log.text();
    EXPECT_TRUE(log.has(" P 1 CYS, the first residue of its chain as ALA was, patched with NTER\n")) << log.text();
    EXPECT_TRUE(log.has("* P 3 GLY: 1 of its SHAKE pairs went with the atoms of the old kind and 2 hydrogen atoms of GLY "
                        "are in no pair; repeat the shake command (with append) to constrain them\n"))
        << log.text();
    EXPECT_FALSE(log.has("**")) << log.text();
    for (const char* n : {"OT1", "OT2"}) EXPECT_GE(at(3, n), 0) << n;
    for (const char* n : {"HT1", "HT2", "HT3"}) EXPECT_GE(at(1, n), 0) << n;
    EXPECT_EQ(at(3, "O"), -1);
    EXPECT_EQ(at(1, "HN"), -1);
    // the templates are neutral: the patches give the net charge
    EXPECT_NEAR(charge(), q0, 1e-9);
    expectGraphTerms(p);

    ASSERT_EQ(p.m_restraints.size(), 1u);
    EXPECT_EQ(p.m_restraints[0].m_groups[0].m_atoms, (std::vector<int>{at(3, "N"), at(3, "CA"), at(3, "C")}));
    std::set<std::pair<int, int>> pairs;
    for (const tshake_pair_& q : p.m_shakepairs) pairs.insert(std::make_pair(q.i, q.j));
    EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{
                         {at(3, "N"), at(3, "HN")}, {at(2, "N"), at(2, "HN")}, {at(1, "N"), at(1, "HT1")}}));
    ASSERT_EQ(p.m_clusters.size(), 1u);
    std::vector<int> held = p.m_clusters[0].m_atoms, now;
    for (int k = 0; k < p.GetAtomCount(); ++k)
        if (p.m_atoms[(size_t)k].m_resid == 3) now.push_back(k);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, now);
    EXPECT_EQ(p.m_atoms[(size_t)at(3, "CA")].m_imove, 1);
    EXPECT_EQ(p.m_atoms[(size_t)at(3, "N")].m_imove, 0);
}

// Edits keep the links a chain has, whatever its numbers.  A chain of four
// (NTER ... CTER) numbered along its links, against them (4 3 2 1), with a
// gap (1 2 4 5), and a residue linked to nothing after a C terminus (a
// copy's first residue): the second residue of the chain made GLY has the
// bonds, impropers and cross terms of the chain built with a GLY there and
// numbered the same way, and a residue added by number next to an atom
// linked already is refused, naming it.  A patch's '-' names resolve in
// the residue linked before (the PREV bond joins the chain's first C).
TEST_F(Patches, EditsKeepTheLinksTheChainHas)
{
    struct Layout {
        const char* what;
        int (*number)(int);  // chain position (1-4) -> residue number
        int add;             // a number to add a residue at
        const char* refusal;
    } layouts[] = {
        {"along", [](int k) { return k; }, 5,
         "** atom C of residue P 4 ALA ends its chain: a patch bonded OT"},
        {"against", [](int k) { return 5 - k; }, 5, "** atom C of residue P 4 ALA is linked to atom N of residue P 3 "
                                                    "GLY already\n"},
        {"gap", [](int k) { return k < 3 ? k : k + 1; }, 3,
         "** atom C of residue P 2 GLY is linked to atom N of residue P 4 ALA already\n"},
    };
    auto build = [this](CmdPSF* p, const char* second, int (*number)(int)) {
        chain(p, {"ALA", second, "ALA", "ALA"});
        ASSERT_TRUE(CmdPSF_Editor(*p).PatchResidue("P", 1, "NTER", &m_ff));
        ASSERT_TRUE(CmdPSF_Editor(*p).PatchResidue("P", 4, "CTER", &m_ff));
        place(p);
        // renumbered from the top down, over numbers no residue holds
        for (CmdPSF_Atom& a : p->m_atoms) a.m_resid += 100;
        for (CmdPSF_Atom& a : p->m_atoms) a.m_resid = number(a.m_resid - 100);
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        CmdPSF p, want;
        build(&p, "ALA", l.number);
        build(&want, "GLY", l.number);
        LogCapture log;
        ASSERT_TRUE(CmdPSF_Editor(p).MutateResidue("P", l.number(2), "GLY", &m_ff)) << log.text();
        EXPECT_FALSE(log.has("**")) << log.text();
        EXPECT_EQ(templtest::bonds(p), templtest::bonds(want));
        EXPECT_EQ(templtest::impropers(p), templtest::impropers(want));
        EXPECT_EQ(templtest::cmaps(p), templtest::cmaps(want));
        expectGraphTerms(p);

        const CmdPSF mutated(p);
        LogCapture added;
        EXPECT_TRUE(CmdPSF_Editor(p).AddResidue("P", l.add, "ALA", &m_ff).isEmpty());
        EXPECT_TRUE(added.has(l.refusal)) << added.text();
        EXPECT_EQ(templtest::bonds(p), templtest::bonds(mutated));

        LogCapture patched;
        ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", l.number(3), "PREV", &m_ff)) << patched.text();
        EXPECT_TRUE(p.isBondExist(find(p, "P", l.number(2), "C"), find(p, "P", l.number(3), "HA")));
    }

    // linked to nothing, it stays so: mutated without a link to the
    // residue numbered before it, whose C a terminal patch ended
    CmdPSF p;
    chain(&p, {"ALA", "ALA"});
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 2, "CTER", &m_ff));
    ASSERT_FALSE(CmdPSF_Editor(p).AddResidue("P", 3, "ALA", nullptr, nullptr, nullptr, &m_ff).isEmpty());
    const CmdPSF alone(p);
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).MutateResidue("P", 3, "GLY", &m_ff)) << log.text();
    EXPECT_FALSE(log.has("**")) << log.text();
    const int n3 = find(p, "P", 3, "N"), c2 = find(p, "P", 2, "C");
    EXPECT_FALSE(p.isBondExist(c2, n3));
    EXPECT_EQ(p.GetBondCount(), alone.GetBondCount() - 3);  // GLY: HA1, HA2 for HA, CB, HB1-3
    expectGraphTerms(p);
}

// Edits that would build a wrong structure fail and change nothing: a
// residue added after a C-terminal patch (the improper of the previous
// residue names its deleted O, while the bond to +N would give its carboxyl
// carbon a fourth bond), a disulfide between a cysteine and a residue
// without a thiol, terminal patches where the chain goes on, and a cap on
// an end a patch closed already.
TEST_F(Patches, EditsWhoseAtomsAreMissingChangeNothing)
{
    struct Case {
        const char* what;
        std::vector<const char*> residues;
        bool (*prepare)(CmdPSF*, CdaZuro*);
        bool (*edit)(CmdPSF*, CdaZuro*);
        std::vector<const char*> lines;
    } cases[] = {
        {"residue after a C terminus", {"ALA", "ALA"},
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 2, "CTER", f); },
         [](CmdPSF* s, CdaZuro* f) { return !CmdPSF_Editor(*s).AddResidue("P", 3, "GLY", f).isEmpty(); },
         {"** failed to locate atom O of residue P 2 ALA (named O in ALA)\n",
          "** residue P 3 GLY not added: 1 of its links name atoms missing in residue P 2 ALA, whose chain patch "
          "CTER ended there; to extend a chain, add its residues before patching its end (or build the chain again "
          "without the end patch, add, then patch the new end)\n"}},
        {"disulfide to an alanine", {"CYS", "GLY", "ALA"}, nullptr,
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 1, "P", 3, "DISU", f); },
         {"** no atom 2SG found in residue P 3 ALA\n", "** no atom 2HG1 found in residue P 3 ALA\n",
          "** patch DISU not applied to residue P 1 and P 3: 2 of the atoms it names are missing\n"}},
        // a one-residue patch follows the same rule: CG, OD1 and OD2 are
        // bonded to nothing of an alanine, HD2 only to OD2
        {"protonation of a carboxyl an alanine lacks", {"ALA", "ALA"}, nullptr,
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 2, "PROT", f); },
         {"** no atom CG found in residue P 2 ALA\n", "** no atom HD2 found in residue P 2 ALA\n",
          "** patch PROT not applied to residue P 2: 4 of the atoms it names are missing\n"}},
        // a term naming an atom of the second residue names that residue
        {"link to a residue without the atom", {"ALA", "GLY", "ALA"},
         [](CmdPSF* s, CdaZuro*) {
             s->m_atoms[(size_t)find(*s, "P", 3, "CA")].m_name = "CX";
             return true;
         },
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 1, "P", 3, "LNK2", f); },
         {"** failed to locate atom CA of residue P 3 ALA (named 2CA in LNK2)\n"}},
        // a terminal patch on a residue linked on the side it ends
        {"C-terminal patch inside a chain", {"ALA", "ALA", "ALA"}, nullptr,
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 2, "CTER", f); },
         {"** patch CTER not applied to residue P 2 ALA: it ends a chain at atom C, which is bonded to residue P 3 "
          "ALA (a terminal patch goes on the last residue of a chain)\n"}},
        {"N-terminal patch inside a chain", {"ALA", "GLY", "ALA"}, nullptr,
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 2, "NTER", f); },
         {"** patch NTER not applied to residue P 2 GLY: it ends a chain at atom N, which is bonded to residue P 1 "
          "ALA (a terminal patch goes on the first residue of a chain)\n"}},
        // a cap that keeps the link atom (as 3TER keeps O3'): the link
        // would give C a fourth bond
        {"residue after a cap on the link atom", {"ALA", "ALA"},
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 2, "CTH", f); },
         [](CmdPSF* s, CdaZuro* f) { return !CmdPSF_Editor(*s).AddResidue("P", 3, "GLY", f).isEmpty(); },
         {"** atom C of residue P 2 ALA ends its chain: a patch bonded HC1 to it\n",
          "** residue P 3 GLY not added: a terminal patch ends the chain where it would be linked"}},
        // a second cap on an end a cap closed already (as 3PHO after 3TER):
        // C would have more bonds than any template gives its type
        {"cap on a carboxylate", {"ALA", "ALA"},
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 2, "CTER", f); },
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 2, "CTH", f); },
         {"** patch CTH not applied to residue P 2 ALA: atom C of residue P 2 ALA would have 4 bonds, more than its "
          "type C has in any residue template (3); it is bonded already to OT"}},
    };
    for (const Case& c : cases) {
        CmdPSF p;
        chain(&p, c.residues);
        place(&p);
        if (c.prepare) ASSERT_TRUE(c.prepare(&p, &m_ff)) << c.what;
        const CmdPSF before(p);
        LogCapture log;
        EXPECT_FALSE(c.edit(&p, &m_ff)) << c.what;
        for (const char* l : c.lines) EXPECT_TRUE(log.has(l)) << c.what << ": " << l << "\n" << log.text();
        ASSERT_EQ(p.GetAtomCount(), before.GetAtomCount()) << c.what;
        for (int k = 0; k < p.GetAtomCount(); ++k) {
            const CmdPSF_Atom &a = p.m_atoms[(size_t)k], &b = before.m_atoms[(size_t)k];
            EXPECT_TRUE(a.m_name == b.m_name && a.m_typename == b.m_typename && a.m_charge == b.m_charge &&
                        a.m_crd.IsEqual(b.m_crd))
                << c.what << " atom " << k;
        }
        EXPECT_EQ(templtest::bonds(p), templtest::bonds(before)) << c.what;
        EXPECT_EQ(templtest::angles(p), templtest::angles(before)) << c.what;
        EXPECT_EQ(templtest::dihedrals(p), templtest::dihedrals(before)) << c.what;
        EXPECT_EQ(templtest::impropers(p), templtest::impropers(before)) << c.what;
        EXPECT_EQ(templtest::cmaps(p), templtest::cmaps(before)) << c.what;
    }
}

// A patch adds a chain of atoms when the chain is bonded into the residue,
// whatever the order in which the patch lists them.
TEST_F(Patches, OneResiduePatchAddsAChainBondedIntoItsResidue)
{
    CmdPSF p;
    chain(&p, {"ALA", "ALA"});
    LogCapture log;
    ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue("P", 1, "CAPN", &m_ff)) << log.text();
    EXPECT_FALSE(log.has("**")) << log.text();
    EXPECT_TRUE(p.isBondExist(find(p, "P", 1, "CY"), find(p, "P", 1, "N")));
    EXPECT_TRUE(p.isBondExist(find(p, "P", 1, "CAY"), find(p, "P", 1, "HY1")));
    expectGraphTerms(p);
}

// The atoms a build from a file did not find in the residue templates
// (the terminal atoms that only patches define) take the file's places
// when a patch adds them to their residue; the others stay aside.  They
// follow their residues when the segment is renumbered (as a strand listed
// against its numbering must be) or renamed; those of a residue split by a
// renumbering go.
TEST_F(Patches, AtomsAddedByAPatchTakeTheirPlacesInTheFileABuildRead)
{
    CmdPSF file;
    const char* first[] = {"N", "HT1", "HT2", "HT3", "CA", "HA", "CB", "HB1", "HB2", "HB3", "C", "O"};
    const char* last[] = {"N", "HN", "CA", "HA", "CB", "HB1", "HB2", "HB3", "C", "OT1", "OT2", "XX"};
    // positions 0.36 A apart along a line: each atom within reach of every
    // atom bonded to it, as in a structure (a file's atom far from all its
    // partners is another atom of that name, and does not take its place)
    for (int k = 0; k < 12; ++k) addReadAtom(&file, "P", 1, "ALA", first[k], 1.0 + 0.3 * k, 0.5, -0.2 * k);
    for (int k = 0; k < 12; ++k) addReadAtom(&file, "P", 2, "ALA", last[k], 20.0 + 0.3 * k, 1.5, 0.2 * k);
    file.m_atoms[3].m_bfactor = 12.5;
    LogCapture log;
    CmdPSF built;
    ASSERT_TRUE(CmdPSF_Editor(built).Build(&file, &m_ff));
    EXPECT_TRUE(log.has(" 6 atoms of the file are in no residue template (the first: P 1 ALA HT1);")) << log.text();
    EXPECT_EQ(built.m_spareatoms.size(), 6u);

    struct Case {
        const char* what;
        const char* seg;
        int shift;  // added to the residue numbers
        void (*edit)(CmdPSF*);
    } cases[] = {
        {"as built", "P", 0, [](CmdPSF*) {}},
        {"renumbered from 11", "P", 10,
         [](CmdPSF* s) {
             std::vector<int> all;
             for (int k = 0; k < s->GetAtomCount(); ++k) all.push_back(k);
             CmdPSF_AtomGroup(all).ResortResSeq(s, 11);
         }},
        {"segment renamed", "Q", 0,
         [](CmdPSF* s) {
             const std::vector<tresidue_id_> before = s->GetResidueIds();
             for (CmdPSF_Atom& a : s->m_atoms) a.m_segname = "Q";
             s->FollowSpareAtoms(before);
         }},
    };
    for (const Case& c : cases) {
        CmdPSF p(built);
        c.edit(&p);
        ASSERT_EQ(p.m_spareatoms.size(), 6u) << c.what;
        LogCapture patched;
        ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue(c.seg, 1 + c.shift, "NTER", &m_ff)) << c.what;
        ASSERT_TRUE(CmdPSF_Editor(p).PatchResidue(c.seg, 2 + c.shift, "CTER", &m_ff)) << c.what;
        EXPECT_TRUE(patched.has(" 3 atoms added by patch NTER take the positions the file gave them\n"))
            << c.what << patched.text();
        EXPECT_TRUE(patched.has(" 2 atoms added by patch CTER take the positions the file gave them\n")) << c.what;
        for (int k = 0; k < file.GetAtomCount(); ++k) {
            const CmdPSF_Atom& f = file.m_atoms[(size_t)k];
            const int a = find(p, c.seg, f.m_resid + c.shift, f.m_name.c_str());
            if (f.m_name == "XX") {
                EXPECT_EQ(a, -1);
                continue;
            }
            ASSERT_GE(a, 0) << c.what << " " << f.m_name.c_str();
            EXPECT_TRUE(p.m_atoms[(size_t)a].m_crd.IsEqual(f.m_crd)) << c.what << " " << f.m_resid << " "
                                                                     << f.m_name.c_str();
            EXPECT_EQ(p.m_atoms[(size_t)a].m_bfactor, f.m_bfactor) << f.m_name.c_str();
        }
        EXPECT_EQ(p.GetUnassignedCoordsCount(nullptr), 0) << c.what;
        // used up; the atom no patch adds stays aside, with its residue
        ASSERT_EQ(p.m_spareatoms.size(), 1u) << c.what;
        EXPECT_STREQ(p.m_spareatoms[0].m_name.c_str(), "XX");
        EXPECT_EQ(p.m_spareatoms[0].m_resid, 2 + c.shift) << c.what;
        EXPECT_STREQ(p.m_spareatoms[0].m_segname.c_str(), c.seg) << c.what;
    }

    // the first atom alone numbered 5: residue 1 is split, its file atoms go
    CmdPSF split(built);
    const std::vector<tresidue_id_> before = split.GetResidueIds();
    split.m_atoms[0].m_resid = 5;
    split.FollowSpareAtoms(before);
    ASSERT_EQ(split.m_spareatoms.size(), 3u);
    for (const CmdPSF_Atom& a : split.m_spareatoms) EXPECT_EQ(a.m_resid, 2) << a.m_name.c_str();
}

TEST_F(Patches, FailuresChangeNothing)
{
    CmdPSF p;
    chain(&p, {"ALA", "ALA"});
    const CmdPSF before(p);
    struct Case {
        const char* what;
        bool (*run)(CmdPSF*, CdaZuro*);
        const char* line;
    } cases[] = {
        {"no residue", [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 9, "NTER", f); },
         "** failed to locate residue P 9\n"},
        {"no patch", [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 1, "NOPE", f); },
         "** failed to locate residue type NOPE in force field\n"},
        {"no second residue",
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).PatchResidue("P", 1, "Q", 1, "DISU", f); },
         "** failed to locate residue Q 1\n"},
        {"no force field", [](CmdPSF* s, CdaZuro*) { return CmdPSF_Editor(*s).PatchResidue("P", 1, "NTER", nullptr); },
         "** no force field loaded\n"},
        {"mutation of no residue",
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).MutateResidue("P", 7, "GLY", f); },
         "** no residue P 7 found\n"},
        {"mutation to no template",
         [](CmdPSF* s, CdaZuro* f) { return CmdPSF_Editor(*s).MutateResidue("P", 1, "NOPE", f); },
         "** failed to find residue type for NOPE\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(c.run(&p, &m_ff)) << c.what;
        EXPECT_TRUE(log.has(c.line)) << c.what << "\n" << log.text();
        EXPECT_EQ(p.GetAtomCount(), before.GetAtomCount()) << c.what;
        EXPECT_EQ(templtest::bonds(p), templtest::bonds(before)) << c.what;
        EXPECT_EQ(templtest::dihedrals(p), templtest::dihedrals(before)) << c.what;
    }
}

}  // namespace
