// Editing the topology by selections: deleting atoms and terms, adding
// bonds, moving a block of atoms and sorting the lists.
//
//   delete [atom] select=...                      atoms with every term touching them
//   delete bond select=... select=...             bonds and the terms built on them
//   delete angle|dihe4|impr4 select=... (3 or 4)  one term per atom combination
//   delete dihedral select=... select=...         dihedrals about a central bond
//   delete improper select=...                    impropers by their central atom
//   addbond select=... select=...                 atom j of one with atom j of the other
//   mvatomidx select=... pos=<index>
//   sorttop [atom] [bond] [angle] [dihedral] [improper] [cmap]   (flags, all on)
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_editor.h"

// =================================================================== delete

namespace {

// The parsed words of one delete command. The selections fill sel in the order they are typed, and
// that order decides which atom of a term each group stands for.
struct tdelete_opts_ {
    CmdString type = "atom";
    CmdString sel[4];
};

const CmdKeyTable<tdelete_opts_> kDeleteKeys(
    "delete", {
                  {"type|cmd", &tdelete_opts_::type, "atom", "what is removed (also as the first word)"},
                  {"select", CmdKeyTo<tdelete_opts_, CmdString>{[](tdelete_opts_& o, const CmdString& s) {
                       cmdutil::AddSelection(o.sel, s);
                   }},
                   "", "the atoms; the next select= the next group"},
              });

// One kind of removal: the type words, the selections it needs and the
// message when one of them is missing.
struct tdelete_kind_ {
    // The accepted spellings; a null second entry means that there is only one.
    const char* words[2];
    // How many entries of sel this kind reads, from 1 to 4.
    int nsel;
    // Empty for the kinds that need one selection, because cmd_delete has already refused a
    // missing first selection with its own message.
    const char* missing;
};

// The position in this table is the kind number that removeTerms switches on: 0 atoms, 1 bonds, 2
// angles, 3 dihe4, 4 dihedral, 5 impr4, 6 improper. A new row belongs at the end, together with
// its own case, or the existing numbers shift.
const tdelete_kind_ kDeleteKinds[] = {
    {{"atom", nullptr}, 1, ""},
    {{"connect", "bond"}, 2, " ** bond deleting operation need two select argument\n"},
    {{"angl", "angle"}, 3, " ** angle deleting operation need 3 select argument\n"},
    {{"dihe4", nullptr}, 4, " ** dihe4 deleting operation need 4 select argument\n"},
    {{"dihedral", "dihe"}, 2, " ** dihe4 deleting operation need 2 select argument\n"},
    {{"impr4", nullptr}, 4, " ** impr4 deleting operation need 4 select argument\n"},
    {{"improper", "impr"}, 1, ""},
};

// Returns the row number, or -1 for an unknown word. The null check has to precede the comparison,
// since some rows have an empty second word.
int findDeleteKind(const CmdString& type)
{
    for (int k = 0; k < (int)(sizeof(kDeleteKinds) / sizeof(kDeleteKinds[0])); ++k)
        for (const char* w : kDeleteKinds[k].words)
            if (w && type.isSameNoCase(w)) return k;
    return -1;
}

// Returns the number of atoms or terms removed.
int removeTerms(int kind, const std::vector<int>* l)
{
    // One set of counters is handed to each editor call by address and read after the loops, so
    // the log shows one total for the command and not a line per combination.
    int nb = 0, na = 0, nd = 0, ni = 0, nc = 0;
    // The loops try each combination of one atom from each group, so 2 atoms in the first and 3 in
    // the second make 6 calls. The cost is the product of the group sizes, which matters for the
    // kinds with three or four groups.
    switch (kind) {
    case 1:
        for (int a : l[0])
            for (int b : l[1])
                CmdPSF_Editor(*g_psf).DeleteBond(a, b, true, true, true, true, true, &nb, &na, &nd, &ni, &nc);
        CsysUtility::logpf(" total %d bonds removed\n", nb);
        CsysUtility::logpf(" total %d angles removed\n", na);
        CsysUtility::logpf(" total %d dihedrals removed\n", nd);
        CsysUtility::logpf(" total %d improper dihedrals removed\n", ni);
        CsysUtility::logpf(" total %d cross terms removed\n", nc);
        // The terms lost with the bonds count too, so the caller sees any change to the topology
        // and not just the bonds.
        return nb + na + nd + ni + nc;
    case 2:
        for (int a : l[0])
            for (int b : l[1])
                for (int c : l[2]) CmdPSF_Editor(*g_psf).DeleteAngle(a, b, c, &na);
        CsysUtility::logpf(" total %d angles removed\n", na);
        return na;
    // Kinds 3 and 5 share the four nested loops and differ only in the editor call and the
    // counter. The unused counter stays 0, which lets the return below simply add the two.
    case 3:
    case 5:
        for (int a : l[0])
            for (int b : l[1])
                for (int c : l[2])
                    for (int d : l[3]) {
                        if (kind == 3) CmdPSF_Editor(*g_psf).DeleteDihe(a, b, c, d, &nd);
                        else CmdPSF_Editor(*g_psf).DeleteImpr(a, b, c, d, &ni);
                    }
        if (kind == 3) CsysUtility::logpf(" total %d dihedrals removed\n", nd);
        else CsysUtility::logpf(" total %d improper dihedrals removed\n", ni);
        return nd + ni;
    // Two groups name the central bond only, so the two outer atoms of a dihedral are left open,
    // unlike kind 3, which names all four.
    case 4:
        for (int a : l[0])
            for (int b : l[1]) CmdPSF_Editor(*g_psf).DeleteDihe(a, b, &nd);
        CsysUtility::logpf(" total %d dihedrals removed\n", nd);
        return nd;
    case 6:
        for (int a : l[0]) CmdPSF_Editor(*g_psf).DeleteImpr(a, &ni);
        CsysUtility::logpf(" total %d improper dihedrals removed\n", ni);
        return ni;
    // Kind 0, the atoms. They go in a single call with the whole list, because removing them one
    // at a time would shift the indices still waiting in it.
    default:
        return CmdPSF_Editor(*g_psf).DeleteAtoms(l[0], true) ? (int)l[0].size() : 0;
    }
}

}  // namespace

bool CmdCmd::cmd_delete()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    tdelete_opts_ o;
    // LeadingWord runs first, as the argument, and may set the type from a bare word; Read then
    // starts at the word it returned.
    kDeleteKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.type));
    // Checked before the type is looked up, because each kind needs at least the first selection.
    if (o.sel[0].isEmpty()) {
        CsysUtility::logpf(" ** deleting operation need select argument\n");
        CsysUtility::logpf(" for example:  delete type=atom select=\"resname tip*\"\n");
        return false;
    }
    std::vector<int> lists[4];
    if (!cmdutil::Select(g_psf, o.sel[0], &lists[0])) return false;
    const int kind = findDeleteKind(o.type);
    // Must be settled before the loop below, which uses kind as a subscript into the table.
    if (kind < 0) {
        CsysUtility::logpfs("** unknown subcommand %s\n", o.type.c_str());
        return false;
    }
    // Starts at 1 because the first group is already resolved. All groups are resolved before
    // anything is removed, so a missing or bad later selection leaves the topology as it was.
    for (int s = 1; s < kDeleteKinds[kind].nsel; ++s) {
        if (o.sel[s].isEmpty()) {
            CsysUtility::logpf("%s", kDeleteKinds[kind].missing);
            return false;
        }
        if (!cmdutil::Select(g_psf, o.sel[s], &lists[s])) return false;
    }
    // Only atom deletion gets this message. For the other kinds an empty list just makes the loops
    // in removeTerms run zero times.
    if (kind == 0 && lists[0].empty()) {
        // not a failure: a script may delete what may not be there (waters near a solute)
        CsysUtility::logpf("* no atom matches \"%s\": nothing deleted\n", o.sel[0].c_str());
        return true;
    }
    // an engine goes stale only when something went
    if (removeTerms(kind, lists) > 0) enginehook::RemindRebuild();
    return true;
}

// ================================================================== addbond

namespace {

// A pair already bonded (also by an earlier pair of the same command) or an
// atom bonded to itself: the command adds nothing.
bool pairsAreNew(const CmdPSF_AtomGroup& g1, const CmdPSF_AtomGroup& g2)
{
    // Relies on both groups having the same size, which selectionGroups ensures. All pairs are
    // examined before the first bond is added, so a refusal leaves the topology unchanged.
    for (int j = 0; j < g1.size(); ++j) {
        const int a = g1[(unsigned)j], b = g2[(unsigned)j];
        if (a == b) {
            CsysUtility::logpfs("** cannot bond atom %s to itself\n", g_psf->GetAtomDesc(a, false).c_str());
            return false;
        }
        // Looks at the bonds the system has now; pairs given earlier in the same command are not
        // among them yet and need the loop below.
        bool dup = g_psf->isBondExist(a, b);
        // Compares with the earlier pairs in both directions, since a bond has none. If the first
        // group is 5, 9 and the second is 9, 5, the second pair 9-5 matches the earlier 5-9 and
        // the command is refused.
        for (int k = 0; k < j && !dup; ++k)
            dup = (g1[(unsigned)k] == a && g2[(unsigned)k] == b) || (g1[(unsigned)k] == b && g2[(unsigned)k] == a);
        if (dup) {
            CsysUtility::logpfs("** bond %s -- %s already exists\n", g_psf->GetAtomDesc(a, false).c_str(),
                                g_psf->GetAtomDesc(b, false).c_str());
            return false;
        }
    }
    return true;
}

// Fills both groups and succeeds only when they are non-empty and equally long, which is what
// pairing atom j with atom j needs.
bool selectionGroups(const CmdString& s1, const CmdString& s2, CmdPSF_AtomGroup* g1, CmdPSF_AtomGroup* g2)
{
    // A false from Set is reported as a bad expression. A good expression that matches nothing
    // passes here and is caught by the size test.
    if (!g1->Set(s1, g_psf)) {
        CsysUtility::logpfs("** invalid first selection expr: %s\n", s1.c_str());
        return false;
    }
    if (!g2->Set(s2, g_psf)) {
        CsysUtility::logpfs("** invalid section selection expr: %s\n", s2.c_str());
        return false;
    }
    // The tests form a chain, so only the first problem is reported, and an empty group is named
    // as such and not as a mismatch.
    const char* msg = nullptr;
    if (g1->size() == 0)
        msg = " ** no atoms in first selection\n";
    else if (g2->size() == 0)
        msg = " ** no atoms in second selection\n";
    else if (g1->size() != g2->size())
        msg = " ** number of atoms in two selection are mismatch\n";
    if (msg) CsysUtility::logpfs("%s", msg);
    return msg == nullptr;
}

}  // namespace

namespace {

// The two selection texts; atom j of the first is bonded to atom j of the second, so it matters
// which is which.
struct taddbond_opts_ {
    CmdString s1, s2;
};

// into the first of the two that is still empty; a third is refused
bool addBondAtom(taddbond_opts_& o, const CmdString& s)
{
    // The choice depends on what is already filled, not on a count of keys. After atom1=A, a
    // select=B therefore goes to s2. A false return tells the key table that the word was not
    // accepted.
    CmdString* target = o.s1.isEmpty() ? &o.s1 : (o.s2.isEmpty() ? &o.s2 : nullptr);
    if (target) *target = s;
    return target != nullptr;
}

// The select key goes through addBondAtom because its target changes from one use to the next,
// while atom1 and atom2 each have a fixed field and overwrite it when repeated.
const CmdKeyTable<taddbond_opts_> kAddbondKeys("addbond", {
                                                              {"select|atom", CmdKeyIf<taddbond_opts_>{addBondAtom}, "",
                                                               "the first atoms, then the second"},
                                                              {"atom1", &taddbond_opts_::s1, "", "the first atoms"},
                                                              {"atom2", &taddbond_opts_::s2, "", "the second atoms"},
                                                          });

// The block to move and its target index. The -1 stands for "not given" and is repeated as the
// default text in the table below.
struct tmoveatom_opts_ {
    CmdString select;
    int pos = -1;
};

const CmdKeyTable<tmoveatom_opts_> kMvatomidxKeys("mvatomidx",
                                                  {
                                                      {"select", &tmoveatom_opts_::select, "", "the atoms moved"},
                                                      {"pos|ipos", &tmoveatom_opts_::pos, "-1",
                                                       "the index they move to"},
                                                  });

// All flags start on, so a bare sorttop sorts everything and a flag is only needed to leave a list
// out.
struct tsort_opts_ {
    bool atom = true, bond = true, angle = true, dihe = true, impr = true, cmap = true;
};

const CmdKeyTable<tsort_opts_> kSorttopKeys("sorttop",
                                            {
                                                {"atom", &tsort_opts_::atom, "on", "sort the atoms"},
                                                {"bond", &tsort_opts_::bond, "on", "sort the bonds"},
                                                {"angle|angl", &tsort_opts_::angle, "on", "sort the angles"},
                                                {"dihedral|dihe", &tsort_opts_::dihe, "on", "sort the dihedrals"},
                                                {"improper|impr", &tsort_opts_::impr, "on", "sort the impropers"},
                                                {"cmap", &tsort_opts_::cmap, "on", "sort the CMAP terms"},
                                            });

}  // namespace

bool CmdCmd::cmd_addbond()
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    taddbond_opts_ o;
    kAddbondKeys.Read(this, &o);
    const CmdString &s1 = o.s1, &s2 = o.s2;
    // Both texts are required before any selection is evaluated.
    if (s1.isEmpty() || s2.isEmpty()) {
        CsysUtility::logpfs(" ** selection need select argument\n");
        CsysUtility::logpfs(" for example:  atom <cmd> ... select=\"type H*\"\n");
        return false;
    }
    CmdPSF_AtomGroup g1, g2;
    // The order matters: selectionGroups fills the groups and makes their sizes equal, and only
    // then may pairsAreNew index both with the same j.
    if (!selectionGroups(s1, s2, &g1, &g2) || !pairsAreNew(g1, g2)) return false;
    for (int j = 0; j < g1.size(); ++j) {
        // The counts are taken again before each bond, so the two differences logged below belong
        // to this bond alone. If there were 40 angles before and 43 after, 3 are reported.
        const int na = g_psf->GetAnglCount(), nd = g_psf->GetDiheCount();
        const int a = g1[(unsigned)j], b = g2[(unsigned)j];
        // The pairs are added one by one, so a later pair meets the bonds of the earlier ones and
        // can form angles and dihedrals with them.
        CmdPSF_Editor(*g_psf).AddBond(a, b, true);
        CsysUtility::logpf("Add bond %s %s\n", g_psf->GetAtomDesc(a, false).c_str(),
                           g_psf->GetAtomDesc(b, false).c_str());
        CsysUtility::logpf("   %d angles added\n", g_psf->GetAnglCount() - na);
        CsysUtility::logpf("   %d dihedrals added\n", g_psf->GetDiheCount() - nd);
    }
    return true;
}

// ================================================================ mvatomidx

bool CmdCmd::cmd_moveatomidx()
{
    tmoveatom_opts_ o;
    kMvatomidxKeys.Read(this, &o);
    const CmdString& select = o.select;
    const int pos = o.pos;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    CmdPSF_AtomGroup g;
    g.Set(select, g_psf);
    // An empty group stops here, before the editor is asked to move anything.
    if (g.size() == 0) {
        CsysUtility::logpfs("** no atom selected\n");
        return false;
    }
    // The editor judges the position, and its false is passed on as the command's failure. A pos
    // that was not given arrives as -1.
    if (!CmdPSF_Editor(*g_psf).MoveAtomBlock(g.m_atoms, pos)) {
        CsysUtility::logpfs("** invalid position to move\n");
        return false;
    }
    // Moving atoms changes their indices, so an engine built earlier no longer matches the system.
    // The reminder comes only after a successful move.
    enginehook::RemindRebuild();
    return true;
}

// ================================================================== sorttop

bool CmdCmd::cmd_sorttop()
{
    tsort_opts_ o;
    kSorttopKeys.Read(this, &o);
    const bool atom = o.atom, bond = o.bond, angle = o.angle, dihe = o.dihe, impr = o.impr, cmap = o.cmap;
    if (!cmdutil::HaveSystem(g_psf)) return false;
    // The atoms come first, because sorting them can change the indices the terms refer to; a term
    // list sorted earlier might no longer be in order.
    if (atom) CmdPSF_Editor(*g_psf).SortAtoms();
    if (bond) g_psf->SortBonds();
    if (angle) g_psf->SortAngles();
    if (dihe) g_psf->SortDihes();
    if (impr) g_psf->SortImprs();
    if (cmap) g_psf->SortCmap();
    // Given on each run that reaches this point, whether or not a sort changed anything or any
    // flag was left on.
    enginehook::RemindRebuild();
    return true;
}
